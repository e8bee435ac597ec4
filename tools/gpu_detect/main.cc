// gpu_detect: describes the host's graphics processors for the collector. It reads the BOINC
// client's coproc_info.xml and rewrites "coproc.txt" in its working directory, one "GPU" record
// per device (empty when there is none or the file cannot be read). It always exits with 0; the
// collector starts it with no argument, and "--help" tells a person at a terminal what it does.
#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "platform/file_calls.h"
#include "platform/gpu_description.h"
#include "text/usage.h"

namespace {

constexpr const char* kUsage =
    "usage: gpu_detect\n"
    "Run by the collector in its slot: reads the BOINC client's coproc_info.xml (the data folder\n"
    "init_data.xml names, else ../..) and writes one \"GPU\" record per device into coproc.txt in\n"
    "the working folder (empty when there is none). Exit status 0.\n";
constexpr const char* kOutputName = "coproc.txt";
constexpr const char* kOutputTempName = "coproc.txt.tmp";

// The client's data directory: the one init_data.xml names when the client left it in the
// working directory, else two levels up, since a task runs in <data dir>/slots/<n>.
std::string client_data_dir() {
  pugi::xml_document init_data;
  if (init_data.load_file("init_data.xml")) {
    const char* boinc_dir = init_data.child("app_init_data").child_value("boinc_dir");
    if (boinc_dir[0] != '\0') return boinc_dir;
  }
  return "../..";
}

// Written under a temporary name and renamed, so the collector never reads half a file. The
// rename replaces the coproc.txt of an earlier start, which the C library's rename refuses to do
// on Windows.
void write_output(const std::string& text) {
  FILE* file = fopen(kOutputTempName, "wb");
  if (file == nullptr) return;
  const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
  if (fclose(file) != 0 || !written) {
    remove(kOutputTempName);
    return;
  }
  if (collector::replace_path(kOutputTempName, kOutputName) != 0) remove(kOutputTempName);
}

}  // namespace

int main(int argc, char** argv) {
  if (collector::asks_for_help(argc, argv)) return collector::print_help(kUsage);
  if (argc > 1) {
    return collector::usage_error("gpu_detect", std::string("unknown argument ") + argv[1], kUsage);
  }
  std::string text;
  pugi::xml_document coproc_info;
  const std::string path = client_data_dir() + "/coproc_info.xml";
  if (coproc_info.load_file(path.c_str())) text = collector::describe_gpus(coproc_info);
  write_output(text);
  return 0;
}
