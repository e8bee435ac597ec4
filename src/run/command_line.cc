// The scan keeps its historical quirk: once an option took the next word as its value, the
// remaining option tests of the same pass look at that value word, so "-p -c 30" sets the port
// from "-c" (0) and then reads "-c 30" as the period. Deployed work units rely on the command
// lines they were given, so the quirk stays. Both readings of the values (a client's, a
// person's) go through the same scan, so they always agree on which word is which option's.
#include "run/command_line.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "text/text.h"

namespace collector {

const char kUsage[] =
    "usage: collector [-p port] [-c seconds] [-n cycles] [-g credit] [-t boinc_data_dir] [-a]\n"
    "  -p port            GUI RPC port of the local client (31416)\n"
    "  -c seconds         seconds between cycles (60)\n"
    "  -n cycles          planned cycles (180)\n"
    "  -g credit          credit per cycle, only reported (7.0)\n"
    "  -t boinc_data_dir  run standalone against the client whose data folder this is\n"
    "  -a                 also write one unseen record for each task the client ran that the\n"
    "                     collector never tracked, and one outcome record for each tracked task\n"
    "                     that did not end uploaded\n"
    "  -h, --help         print this text and exit\n"
    "Standalone (-t) the values and the folders are checked first: what is wrong is said on\n"
    "standard error, with exit status 2. A standalone run that never reached the client\n"
    "exits with status 3.\n";

namespace {

enum Option { kPort, kPeriod, kCount, kCredit, kDir };
const char* const kOptionWords[] = {"-p", "-c", "-n", "-g", "-t"};

// An option the scan found, with the word it took as its value; nullptr when the option was the
// last word.
struct OptionValue {
  Option option;
  const char* value;
};

std::vector<OptionValue> scan_options(int argc, const char* const* argv) {
  std::vector<OptionValue> found;
  int cursor = 0;
  while (cursor < argc) {
    for (int option = kPort; option <= kDir; ++option) {
      if (cursor >= argc || strcmp(argv[cursor], kOptionWords[option]) != 0) continue;
      if (cursor + 1 >= argc) {
        found.push_back({static_cast<Option>(option), nullptr});
        break;
      }
      ++cursor;
      found.push_back({static_cast<Option>(option), argv[cursor]});
    }
    ++cursor;
  }
  return found;
}

// A word that is a whole number from low to high and nothing else: no blank before or after,
// no unit after it.
bool whole_number_within(const char* word, int64_t low, int64_t high) {
  if (*word == '\0' || isspace(static_cast<unsigned char>(*word))) return false;
  char* end;
  errno = 0;
  long long value = strtoll(word, &end, 10);
  return *end == '\0' && errno == 0 && value >= low && value <= high;
}

// A word that is a finite number and nothing else.
bool finite_number(const char* word) {
  if (*word == '\0' || isspace(static_cast<unsigned char>(*word))) return false;
  char* end;
  double value = strtod(word, &end);
  return *end == '\0' && std::isfinite(value);
}

// What each option needs, as the refusal says it.
const char* const kNeeds[] = {
    "a port number from 0 to 65535",
    "a whole number of seconds from 0 to 2147483647",
    "a whole number of cycles from 0 to 2147483647",
    "a number of credits",
    "the BOINC data folder",
};
constexpr const char* kRefusedValue = "%s needs %s, not \"%s\"";
constexpr const char* kMissingValue = "%s needs %s, and nothing follows it";

bool value_fits(Option option, const char* value) {
  switch (option) {
    case kPort:
      return whole_number_within(value, 0, 65535);
    case kPeriod:
    case kCount:
      return whole_number_within(value, 0, INT32_MAX);
    case kCredit:
      return finite_number(value);
    case kDir:
      return true;  // the folder itself is checked where it is opened
  }
  return false;
}

}  // namespace

bool asks_for_help(int argc, const char* const* argv) {
  for (int word = 1; word < argc; ++word) {
    if (strcmp(argv[word], "-h") == 0 || strcmp(argv[word], "--help") == 0) return true;
  }
  return false;
}

void parse_command_line(int argc, const char* const* argv, RunSettings& settings) {
  for (int word = 0; word < argc; ++word) {
    if (strcmp(argv[word], "-a") == 0) settings.all_tasks = true;
  }
  for (const OptionValue& found : scan_options(argc, argv)) {
    if (found.value == nullptr) continue;  // no value word: the option is ignored
    switch (found.option) {
      case kPort:
        settings.gui_rpc_port = parse_int32(found.value);
        break;
      case kPeriod:
        settings.cycle_period = parse_int32(found.value);
        break;
      case kCount:
        settings.cycle_target = parse_int32(found.value);
        break;
      case kCredit:
        settings.credit_per_cycle = atof(found.value);
        break;
      case kDir:
        settings.boinc_dir = found.value;
        settings.standalone = true;
        break;
    }
  }
}

Status check_typed_values(int argc, const char* const* argv) {
  for (const OptionValue& found : scan_options(argc, argv)) {
    const char* word = kOptionWords[found.option];
    if (found.value == nullptr) {
      return Status(EINVAL, format_text(kMissingValue, word, kNeeds[found.option]));
    }
    if (!value_fits(found.option, found.value)) {
      return Status(EINVAL, format_text(kRefusedValue, word, kNeeds[found.option], found.value));
    }
  }
  return Status();
}

}  // namespace collector
