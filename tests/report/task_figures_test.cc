// The CPUs read from the client's resources text, the efficiency made from them, application
// names, quartiles, axis ticks and the page's text forms.
#include "tools/report/task_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tools/report/distribution.h"
#include "tools/report/html_text.h"
#include "tools/report/svg_plot.h"

namespace collector::report {
namespace {

// A count is used only when the whole text before "CPUs" reads as a number. "1.2.3 CPUs" gives 1,
// not 1.2, and the GPU part of "4 CPUs + 0.5 AMD/ATI GPUs" is ignored. Missing, empty or
// unreadable text falls back to 1, which cpu_efficiency can still divide by.
TEST(ReportFigures, CpusFromResourcesTakesTheNumberBeforeCpus) {
  struct Case {
    std::optional<std::string> resources;
    double cpus;
  } cases[] = {
      {"1 CPUs", 1},
      {"2 CPUs", 2},
      {"0.01 CPUs", 0.01},
      {"0.5 CPUs + 1 NVIDIA GPU", 0.5},
      {"4 CPUs + 0.5 AMD/ATI GPUs", 4},
      {"1 CPU", 1},
      {"16 CPUs", 16},
      {"1 NVIDIA GPU", 1},  // no CPU count: the client runs it on one
      {"CPUs", 1},
      {"", 1},
      {". CPUs", 1},
      {"1.2.3 CPUs", 1},
      {std::nullopt, 1},
  };
  for (const Case& c : cases) {
    // NULL is printed as "(NULL)" so that a failure tells it from the empty text.
    EXPECT_EQ(c.cpus, cpus_from_resources(c.resources)) << c.resources.value_or("(NULL)");
  }
}

// 90 s of CPU time over 100 s on 2 CPUs is 90 / (100 * 2) = 0.45. Results above 1 are kept, not
// cut to 1. A missing time, or a zero in either factor of the divisor, gives no value.
TEST(ReportFigures, CpuEfficiencyDividesByElapsedTimesCpus) {
  struct Case {
    std::optional<double> cpu_time;
    std::optional<double> elapsed_time;
    double cpus;
    std::optional<double> efficiency;
  } cases[] = {
      {90, 100, 2, 0.45},
      {3000, 3600, 1, 3000.0 / 3600},
      {45, 100, 0.5, 0.9},
      {250, 100, 1, 2.5},  // a multithreaded task sent as one CPU
      {std::nullopt, 100, 1, std::nullopt},
      {90, std::nullopt, 1, std::nullopt},
      {90, 0, 1, std::nullopt},
      {90, 100, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Optionals are compared here, so a result of 0 does not pass for a missing one. In the
    // message, -1 marks a missing time.
    EXPECT_EQ(c.efficiency, cpu_efficiency(c.cpu_time, c.elapsed_time, c.cpus))
        << c.cpu_time.value_or(-1) << " " << c.elapsed_time.value_or(-1) << " " << c.cpus;
  }
}

// The application in parentheses is added only when a friendly name is there and differs from it;
// an empty friendly name counts as none.
TEST(ReportFigures, ApplicationLabelNamesProjectAndApplication) {
  struct Case {
    std::optional<std::string> application, friendly_name;
    std::string label;
  } cases[] = {
      {"science", "Science app", "P: Science app (science)"},
      {"science", "science", "P: science"},
      {"science", std::nullopt, "P: science"},
      {"science", "", "P: science"},
      {std::nullopt, "Science app", "P: Science app"},
      {std::nullopt, std::nullopt, "P: (application not recorded)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.label, application_label("P", c.application, c.friendly_name));
  }
}

// A quartile lies at rank p * (count - 1) of the sorted values, interpolated between neighbours:
// for 10 and 100, q1 is 10 + 0.25 * 90 = 32.5. Input may come in any order. No values give all
// zeros, so only the count tells that from real zeros.
TEST(ReportFigures, SummarizeQuartilesBetweenRanks) {
  struct Case {
    std::vector<double> values;
    std::vector<double> figures;  // count, min, q1, median, q3, max
  } cases[] = {
      {{}, {0, 0, 0, 0, 0, 0}},
      {{7}, {1, 7, 7, 7, 7, 7}},
      {{100, 10}, {2, 10, 32.5, 55, 77.5, 100}},
      {{4, 1, 3, 2}, {4, 1, 1.75, 2.5, 3.25, 4}},
      {{5, 1, 3, 2, 4}, {5, 1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    Distribution d = summarize(c.values);
    EXPECT_EQ(c.figures, (std::vector<double>{static_cast<double>(d.count), d.min, d.q1, d.median,
                                              d.q3, d.max}));
  }
}

// The ends are multiples of the step at or beyond the range: -3 to 7 in steps of 2 runs from -4 to
// 8. The 5 passed below is a target, not a limit, as that case has seven ticks. A range of no
// width is widened, so the axis still has a length.
TEST(ReportFigures, AxisTicksRoundStepsCoveringTheRange) {
  struct Case {
    double lo, hi;
    std::vector<std::string> ticks;
  } cases[] = {
      {0, 1, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {0, 0.95, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {0, 100, {"0", "20", "40", "60", "80", "100"}},
      {0, 0, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
      {-3, 7, {"-4", "-2", "0", "2", "4", "6", "8"}},
      {50, 50, {"44", "46", "48", "50", "52", "54", "56"}},
      {0, 2.5e9, {"0", "5e+08", "1e+09", "1.5e+09", "2e+09", "2.5e+09"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> ticks;
    for (double t : axis_ticks(c.lo, c.hi, 5)) ticks.push_back(tick_text(t));
    EXPECT_EQ(c.ticks, ticks) << c.lo << " " << c.hi;
  }
}

// The lower end rounds down and the upper end up to a power of ten: 2 to 168 becomes 1 to 1000. At
// least two ticks come back, even for a single value.
TEST(ReportFigures, DecadeTicksCoverTheRangeInWholePowersOfTen) {
  struct Case {
    double lo, hi;
    std::vector<std::string> ticks;
  } cases[] = {
      {2, 168, {"1", "10", "100", "1000"}},
      {2.48e-5, 1.5, {"1e-5", "1e-4", "0.001", "0.01", "0.1", "1", "10"}},
      {1, 1, {"1", "10"}},           // one value: one decade from it
      {100, 1000, {"100", "1000"}},  // powers of ten are their own ticks
      {0.001, 0.001, {"0.001", "0.01"}},
      {3e6, 2e4, {"1e4", "1e5", "1e6", "1e7"}},  // either order
      {0, 0, {"1", "10"}},                       // no positive value: the decade of 1
  };
  for (const Case& c : cases) {
    std::vector<std::string> ticks;
    // The ticks are exponents, not values: 3 becomes "1000" and 4 becomes "1e4".
    for (int e : decade_ticks(c.lo, c.hi)) ticks.push_back(decade_text(e));
    EXPECT_EQ(c.ticks, ticks) << c.lo << " " << c.hi;
  }
}

TEST(ReportFigures, HtmlTextEscapesAndFormats) {
  EXPECT_EQ("a&amp;b&lt;c&gt;d&quot;e&#39;f", escape_html("a&b<c>d\"e'f"));
  // The literal is split because a hex escape takes every hex digit after it: the "de" of "del"
  // would join \x7f. Tabs stay; other control characters become "?".
  EXPECT_EQ("tab\there?bell?del", escape_html("tab\there\abell\x7f"
                                              "del"));
  EXPECT_EQ("Évil", escape_html("Évil"));
  EXPECT_EQ("0.450", fixed(0.45, 3));
  EXPECT_EQ("-", fixed(std::nan(""), 3));
  EXPECT_EQ("-", fixed(std::optional<double>(), 2));
  EXPECT_EQ("-", integer(std::nullopt));
  // Trailing zeros are dropped here, unlike in fixed, which pads 0.45 to "0.450".
  EXPECT_EQ("2.48e-05", significant(15.0 / 604800, 3));
  EXPECT_EQ("0.0833", significant(7200.0 / 86400, 3));
  EXPECT_EQ("1.5", significant(1.5, 3));
  // Zero is a figure and prints as such; the dash is for missing or non-finite values.
  EXPECT_EQ("0", significant(0.0, 3));
  EXPECT_EQ("-", significant(std::nullopt, 3));
  EXPECT_EQ("-", significant(INFINITY, 3));
  EXPECT_EQ("1970-01-01 00:00:00", utc_time(0));
  EXPECT_EQ("2025-12-06 05:46:40", utc_time(1765000000));
  EXPECT_EQ("-", utc_time(std::nullopt));
  EXPECT_EQ("-", text_or_dash(std::nullopt));
  EXPECT_EQ("abc", shortened("abc", 3));
  // The limit counts the bytes kept, and the ellipsis comes on top of it.
  EXPECT_EQ("ab\xe2\x80\xa6", shortened("abcd", 2));
  // "é" is two bytes: a cut inside it backs off to before it.
  EXPECT_EQ("a\xe2\x80\xa6", shortened("a\xc3\xa9z", 2));
}

}  // namespace
}  // namespace collector::report
