// What a task's first sight measures, on an in-memory disk that can refuse to measure any file:
// the size of its input files (Download, File) and of its application's files (Dl_app), with the
// exact table values and diagnostics.
#include "tracking/first_sight.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "client/client_state.h"
#include "client/rpc_gateway.h"
#include "store/report_file.h"
#include "support/download_values.h"
#include "support/fake_disk.h"
#include "support/fake_platform.h"
#include "support/status_printer.h"

namespace collector {
namespace {

constexpr const char* kDir = "/data/projects/127.0.0.1_proj";
constexpr const char* kNoInputSize = "PFX: Erreur assignation taille wu\n";
constexpr const char* kNoApplicationSize = "PFX: Erreur assignation taille application\n";

std::string in_dir(const std::string& name) { return std::string(kDir) + "/" + name; }

using Files = std::vector<std::pair<std::string, size_t>>;
using Names = std::vector<std::string>;

class FirstSightTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(out_.open(disk_, "out", true), Status());
    task_.result_name = "wu1_0";
    task_.project_url = "http://127.0.0.1/proj/";
    task_.project_name = "Proj";
    task_.wu_name = "wu1";
    task_.app_name = "app";
    task_.app_friendly_name = "App";
    tables_.App["app"] = "App";
  }

  // Files of the project folder, and those of them whose size cannot be had (a permission
  // error on a file that is there).
  void on_disk(const Files& files, const Names& unmeasurable = {}) {
    for (const auto& [name, size] : files) disk_.files[in_dir(name)] = std::string(size, 'x');
    for (const std::string& name : unmeasurable) {
      disk_.fail(FakeDisk::Call::kFileSize, in_dir(name), EACCES);
    }
  }

  void record_input(const Names& input_files) {
    Services s = services();
    record_input_size(s, tables_, task_, input_files, kDir);
  }

  void record_application(const Names& file_names) {
    Services s = services();
    record_application_size(s, tables_, task_, file_names, kDir);
  }

  std::string out() {
    EXPECT_EQ(out_.flush(), Status());
    return disk_.files["out"];
  }

  Services services() { return Services{platform_, disk_, gateway_, client_, out_, boinc_dir_}; }

  FakePlatform platform_;
  FakeDisk disk_;
  // Never asked: measuring files needs no client.
  RpcGateway gateway_{platform_, 31416};
  ClientState client_;
  ReportFile out_;
  std::string boinc_dir_ = "/data";
  TrackingState tables_;
  TaskNames task_;
};

// ---- Input files

struct InputCase {
  const char* what;
  Files files;
  Names unmeasurable;
  RealTable known_files;       // File before the first sight
  const char* known_download;  // Download[N] before the first sight, or nullptr
  Names input_files;
  const char* download;  // Download[N] afterwards, or nullptr
  RealTable file_sizes;  // File afterwards
  const char* diagnostics;
};

// Lets gtest name the case in its messages.
void PrintTo(const InputCase& k, std::ostream* os) { *os << k.what; }

class InputSizeTest : public FirstSightTest, public ::testing::WithParamInterface<InputCase> {};

TEST_P(InputSizeTest, InputFilesAreAccountedOnce) {
  const InputCase& k = GetParam();
  on_disk(k.files, k.unmeasurable);
  tables_.File = k.known_files;
  if (k.known_download) tables_.Download["wu1_0"] = awaiting_download(k.known_download);

  record_input(k.input_files);
  EXPECT_EQ(tables_.Download, (k.download ? DownloadTable{{"wu1_0", awaiting_download(k.download)}}
                                          : DownloadTable{}));
  EXPECT_EQ(tables_.File, k.file_sizes);
  EXPECT_EQ(platform_.diagnostics_text(), k.diagnostics);
  EXPECT_EQ(out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputSizeTest,
    ::testing::Values(
        InputCase{"inputs add up",
                  {{"in_a", 100}, {"in_b", 250}},
                  {},
                  {},
                  nullptr,
                  {"in_a", "in_b"},
                  "Proj;app|App;350.000000;",
                  {{in_dir("in_a"), 100.0}, {in_dir("in_b"), 250.0}},
                  ""},
        InputCase{"no input file", {}, {}, {}, nullptr, {}, "Proj;app|App;0.000000;", {}, ""},
        // Another task sharing the input has it accounted: its size, not the one on disk now,
        // stays, and this task's size leaves it out.
        InputCase{"a shared input counts for its first task only",
                  {{"in_a", 999}, {"in_b", 250}},
                  {},
                  {{in_dir("in_a"), 100.0}},
                  nullptr,
                  {"in_a", "in_b"},
                  "Proj;app|App;250.000000;",
                  {{in_dir("in_a"), 100.0}, {in_dir("in_b"), 250.0}},
                  ""},
        // Measured under the client's own name, remembered under its one-line name.
        InputCase{"a name with a tab",
                  {{"in\ta", 10}},
                  {},
                  {},
                  nullptr,
                  {"in\ta"},
                  "Proj;app|App;10.000000;",
                  {{in_dir("in a"), 10.0}},
                  ""},
        // The files measured before the one that failed stay accounted.
        InputCase{"an input that cannot be measured",
                  {{"in_a", 100}, {"in_b", 250}},
                  {"in_b"},
                  {},
                  nullptr,
                  {"in_a", "in_b"},
                  nullptr,
                  {{in_dir("in_a"), 100.0}},
                  kNoInputSize},
        InputCase{"an input that is not there",
                  {{"in_a", 100}},
                  {},
                  {},
                  nullptr,
                  {"in_a", "in_b"},
                  nullptr,
                  {{in_dir("in_a"), 100.0}},
                  kNoInputSize},
        // A first sight retried after it was cut short measures nothing again.
        InputCase{"a task with its input size",
                  {},
                  {},
                  {{in_dir("in_a"), 100.0}},
                  "Proj;app|App;350.000000;",
                  {"in_a", "in_b"},
                  "Proj;app|App;350.000000;",
                  {{in_dir("in_a"), 100.0}},
                  ""}));

// ---- Application files

struct ApplicationCase {
  const char* what;
  Files files;
  Names unmeasurable;
  Names file_names;
  const char* dl_app;  // Dl_app's entry afterwards; nullptr for none, with the diagnostic
};

// Lets gtest name the case in its messages.
void PrintTo(const ApplicationCase& k, std::ostream* os) { *os << k.what; }

class ApplicationSizeTest : public FirstSightTest,
                            public ::testing::WithParamInterface<ApplicationCase> {};

TEST_P(ApplicationSizeTest, TheFilesOfTheVersionAddUp) {
  const ApplicationCase& k = GetParam();
  on_disk(k.files, k.unmeasurable);

  record_application(k.file_names);
  EXPECT_EQ(tables_.Dl_app, (k.dl_app ? TextTable{{"app", k.dl_app}} : TextTable{}));
  EXPECT_EQ(platform_.diagnostics_text(), k.dl_app ? "" : kNoApplicationSize);
  EXPECT_EQ(out(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ApplicationSizeTest,
    ::testing::Values(
        ApplicationCase{"files add up",
                        {{"app_7.bin", 100}, {"lib_7.so", 250}},
                        {},
                        {"app_7.bin", "lib_7.so"},
                        "Proj;app|App;350.000000"},
        // Unlike an input file, an application file that is missing is no failure.
        ApplicationCase{"a file not there counts as nothing",
                        {{"app_7.bin", 100}},
                        {},
                        {"app_7.bin", "lib_7.so"},
                        "Proj;app|App;100.000000"},
        ApplicationCase{"a file that cannot be measured counts as nothing",
                        {{"app_7.bin", 100}, {"lib_7.so", 250}},
                        {"lib_7.so"},
                        {"app_7.bin", "lib_7.so"},
                        "Proj;app|App;100.000000"},
        ApplicationCase{"measured under the client's own name",
                        {{"odd\tname.bin", 64}},
                        {},
                        {"odd\tname.bin"},
                        "Proj;app|App;64.000000"},
        ApplicationCase{"no file named", {}, {}, {}, nullptr},
        ApplicationCase{"no file there", {}, {}, {"app_7.bin"}, nullptr},
        ApplicationCase{
            "none can be measured", {{"app_7.bin", 100}}, {"app_7.bin"}, {"app_7.bin"}, nullptr},
        ApplicationCase{"empty files",
                        {{"app_7.bin", 0}, {"lib_7.so", 0}},
                        {},
                        {"app_7.bin", "lib_7.so"},
                        nullptr}));

// An entry is never replaced: a later version's files, there or not, are not looked at.
TEST_F(FirstSightTest, AnApplicationIsMeasuredOnce) {
  on_disk({{"app_7.bin", 100}, {"app_8.bin", 1000}});
  record_application({"app_7.bin"});
  record_application({"app_8.bin"});
  record_application({"not_there"});
  EXPECT_EQ(tables_.Dl_app, (TextTable{{"app", "Proj;app|App;100.000000"}}));
  EXPECT_EQ(platform_.diagnostics_text(), "");
}

// A zero total makes no entry, so that the next version seen measures again.
TEST_F(FirstSightTest, AZeroTotalIsTriedAgain) {
  record_application({"app_7.bin"});
  record_application({"app_7.bin"});
  EXPECT_TRUE(tables_.Dl_app.empty());
  on_disk({{"app_7.bin", 100}});
  record_application({"app_7.bin"});
  EXPECT_EQ(tables_.Dl_app, (TextTable{{"app", "Proj;app|App;100.000000"}}));
  EXPECT_EQ(platform_.diagnostics_text(), std::string(kNoApplicationSize) + kNoApplicationSize);
}

}  // namespace
}  // namespace collector
