// Fuzz target: the command line, as words split at NUL bytes of the input, read as a client's
// and checked as a person's.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "run/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words = {"collector"};
  std::string word;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word.push_back(static_cast<char>(data[i]));
    }
  }
  words.push_back(word);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  collector::RunSettings settings;
  collector::parse_command_line(static_cast<int>(words.size()), argv.data(), settings);
  collector::Status checked =
      collector::check_typed_values(static_cast<int>(words.size()), argv.data());
  // A line the check lets through reads, the client's way, as values within their ranges: both
  // readings took the same words as the same options' values.
  if (checked.ok() &&
      (settings.cycle_period < 0 || settings.cycle_target < 0 || settings.gui_rpc_port < 0 ||
       settings.gui_rpc_port > 65535 || !std::isfinite(settings.credit_per_cycle))) {
    __builtin_trap();
  }
  (void)collector::asks_for_help(static_cast<int>(words.size()), argv.data());
  return 0;
}
