// The report page in Debian's chromium, headless and off the network: the DOM it builds has the
// title and every plot, the screenshot is a PNG of the window's size, and chromium reports no
// page error (console message, uncaught exception, or a load the page's policy blocked).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tests/report/report_fixture.h"
#include "tools/report/report_page.h"

namespace collector {
namespace {

using report_test::count_of;
using report_test::execute_sql;
using report_test::fixture_rows;
using report_test::read_file;
using report_test::run_status;
using report_test::schema_sql;

const char* const kChromium = "/usr/bin/chromium";

struct BrowserRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Chromium probes the network as it starts (name lookups, a route check towards a public
// address) whatever its flags say. In a network namespace of its own it has no network at all;
// where namespaces are not allowed, the flags below still keep it from resolving any name.
std::string network_jail() {
  for (const char* prefix : {"unshare -n", "unshare -rn"}) {
    if (run_status(std::string(prefix) + " true > /dev/null 2>&1") == 0) {
      return std::string(prefix) + " ";
    }
  }
  return "";
}

// Runs chromium on the page with one more flag (--dump-dom or --screenshot=...). Every feature
// that would reach the network is turned off, and the profile lives in the test's folder.
BrowserRun run_chromium(const TempDir& dir, const std::string& page, const std::string& flag,
                        const std::string& tag) {
  std::string command =
      "timeout 120 " + network_jail() + kChromium +
      " --headless --no-sandbox --disable-gpu --no-first-run --no-default-browser-check"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --disable-domain-reliability --no-pings --disable-default-apps --disable-extensions"
      " --disable-client-side-phishing-detection --dns-prefetch-disable"
      " --disable-features=AsyncDns,DnsOverHttps,NetworkTimeServiceQuerying,OptimizationHints,"
      "Translate,MediaRouter,AutofillServerCommunication"
      " '--host-resolver-rules=MAP * ~NOTFOUND'"
      " --user-data-dir=" +
      dir.file("profile") +
      // Console messages, uncaught exceptions and blocked loads reach stderr only with logging.
      " --enable-logging=stderr --v=0 --window-size=1200,4000 " + flag + " file://" + page + " > " +
      dir.file(tag + ".out") + " 2> " + dir.file(tag + ".err");
  BrowserRun run;
  run.status = run_status(command);
  run.out = read_file(dir.file(tag + ".out"));
  run.err = read_file(dir.file(tag + ".err"));
  return run;
}

// The lines of chromium's stderr that report an error of the page itself; its own complaints
// about the machine (no D-Bus, no GPU device) are not the page's.
std::vector<std::string> page_errors(const std::string& err) {
  std::vector<std::string> errors;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    // Chromium's notes on its own resources (the fallback font of its built-in pages, under a
    // busy machine's "slow network") are not the page's.
    const bool browser_own = line.find("chrome://resources/") != std::string::npos;
    for (const char* mark :
         {":CONSOLE", "Uncaught", "Content Security Policy", "Failed to load", "net::ERR_"}) {
      if (!browser_own && line.find(mark) != std::string::npos) {
        errors.push_back(line);
        break;
      }
    }
    start = end + 1;
  }
  return errors;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

class ReportBrowser : public testing::Test {
 protected:
  void SetUp() override {
    if (access(kChromium, X_OK) != 0) {
      GTEST_SKIP() << kChromium << " is missing: scripts/install-deps.sh installs it";
    }
  }
};

TEST_F(ReportBrowser, ReportPageRendersEveryPlotWithoutPageErrors) {
  TempDir dir;
  ASSERT_EQ("", execute_sql(dir.file("project.sqlite"), schema_sql() + fixture_rows()));
  ASSERT_EQ(0, run_status(report_program() + " --db " + dir.file("project.sqlite") + " --html " +
                          dir.file("report.html")));

  BrowserRun dom = run_chromium(dir, dir.file("report.html"), "--dump-dom", "dom");
  EXPECT_EQ(0, dom.status);
  EXPECT_EQ("", joined(page_errors(dom.err)));
  EXPECT_EQ(1u, count_of(dom.out, "<title>Collector report</title>"));
  EXPECT_EQ(10u, count_of(dom.out, "<svg "));
  for (const char* id : report::kPlotIds) {
    EXPECT_EQ(1u, count_of(dom.out, std::string("<svg id=\"") + id + "\" class=\"plot\"")) << id;
  }
  // The fixture's samples: the three plots over the life of the one application that has them,
  // each a band and its median line.
  for (const char* id :
       {"plot-life-3-working-set", "plot-life-3-cpu-time", "plot-life-3-slot-disk"}) {
    EXPECT_EQ(1u, count_of(dom.out, std::string("<svg id=\"") + id + "\" class=\"plot\"")) << id;
  }
  EXPECT_EQ(3u, count_of(dom.out, "<polygon class=\"band\""));
  EXPECT_EQ(3u, count_of(dom.out, "<polyline class=\"middle\""));
  // The hostile names stay text in the browser's DOM too: no element was made of them.
  EXPECT_EQ(0u, count_of(dom.out, "<b>"));
  EXPECT_EQ(0u, count_of(dom.out, "<co>"));

  BrowserRun shot =
      run_chromium(dir, dir.file("report.html"), "--screenshot=" + dir.file("page.png"), "shot");
  EXPECT_EQ(0, shot.status);
  EXPECT_EQ("", joined(page_errors(shot.err)));
  std::string png = read_file(dir.file("page.png"));
  ASSERT_GE(png.size(), 24u);
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), png.substr(0, 8));
  // IHDR: width and height, big-endian, right after the signature and the chunk header.
  auto be32 = [&](size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(png[at])) << 24) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8) |
           static_cast<uint32_t>(static_cast<unsigned char>(png[at + 3]));
  };
  EXPECT_EQ("IHDR", png.substr(12, 4));
  EXPECT_EQ(1200u, be32(16));
  EXPECT_EQ(4000u, be32(20));
}

// The check above must see a page's errors when there are some: a page under the same policy
// as the report's, that tries a load and throws.
TEST_F(ReportBrowser, PageErrorsOfABrokenPageAreSeen) {
  TempDir dir;
  {
    std::ofstream page(dir.file("broken.html"));
    page << "<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\" "
            "content=\"default-src 'none'; script-src 'unsafe-inline'\"><title>broken</title>"
            "</head><body><img src=\"http://127.0.0.1:9/x.png\">"
            "<script>not_a_function();</script></body></html>\n";
  }
  BrowserRun dom = run_chromium(dir, dir.file("broken.html"), "--dump-dom", "dom");
  EXPECT_EQ(0, dom.status);
  std::vector<std::string> errors = page_errors(dom.err);
  ASSERT_EQ(2u, errors.size()) << joined(errors);
  EXPECT_NE(std::string::npos, errors[0].find("Loading the image 'http://127.0.0.1:9/x.png'"))
      << errors[0];
  EXPECT_NE(std::string::npos,
            errors[1].find("\"Uncaught ReferenceError: not_a_function is not defined\""))
      << errors[1];
}

}  // namespace
}  // namespace collector
