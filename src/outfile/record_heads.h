// The text that opens each record, taken from the collector's own record formats
// (text/records.h) so that the reader recognises exactly what the writer writes. A timed record's
// head follows its time and ";" ("resources", "conso|"); a message record's follows the message
// prefix ("cycle"); the others open the line ("hostid;", "Activetask\t").
#pragma once

#include <string_view>

#include "text/records.h"

namespace collector::outfile::heads {

// The literal text of a format after its leading conversion (the cycle time and its ";", or the
// message prefix and its blank), up to the next conversion.
constexpr std::string_view head_of(std::string_view format) {
  constexpr std::string_view kTime = "%" PRId64 ";";
  constexpr std::string_view kMessage = "%s ";
  if (format.substr(0, kTime.size()) == kTime) {
    format.remove_prefix(kTime.size());
  } else if (format.substr(0, kMessage.size()) == kMessage) {
    format.remove_prefix(kMessage.size());
  }
  return format.substr(0, format.find_first_of("%\n"));
}

// The second field of a timed record: its head without the ";" that ends the field.
constexpr std::string_view tag_of(std::string_view format) {
  std::string_view head = head_of(format);
  return head.back() == ';' ? head.substr(0, head.size() - 1) : head;
}

constexpr std::string_view process_start() { return head_of(records::kMethod); }
constexpr std::string_view cycle() { return head_of(records::kCycle); }
constexpr std::string_view run_length() { return head_of(records::kRunLength); }
constexpr std::string_view credit() { return head_of(records::kCredit); }
constexpr std::string_view host_id() { return head_of(records::kHostId); }
constexpr std::string_view processor() { return head_of(records::kProcessor); }
constexpr std::string_view display_device() { return head_of(records::kDisplayDevice); }
constexpr std::string_view gpu() { return head_of(records::kGpu); }
constexpr std::string_view project_url() { return head_of(records::kProject); }
constexpr std::string_view active_task() { return head_of(records::kActiveTask); }

constexpr std::string_view resources() { return tag_of(records::kResources); }
constexpr std::string_view delai() { return tag_of(records::kDeadline); }
constexpr std::string_view active_project() { return tag_of(records::kActiveProject); }
constexpr std::string_view upload() { return tag_of(records::kUpload); }
constexpr std::string_view download() { return tag_of(records::kDownload); }
constexpr std::string_view conso() { return tag_of(records::kConso); }
constexpr std::string_view check() { return tag_of(records::kCheck); }
constexpr std::string_view occupation() { return tag_of(records::kOccupation); }
constexpr std::string_view duree() { return tag_of(records::kDuree); }
constexpr std::string_view run() { return tag_of(records::kTaskRun); }
constexpr std::string_view new_tasks() { return tag_of(records::kNewTasks); }
constexpr std::string_view application_download() { return tag_of(records::kApplicationDownload); }

// The four "run" records share their tag; the reader tells them apart by their fields.
static_assert(tag_of(records::kTaskRunWithResources) == run() &&
              tag_of(records::kRunTotal) == run() &&
              tag_of(records::kRunTotalWithResources) == run());
// The closing records of a task that carry its workunit name after "|".
static_assert(conso().back() == '|' && check().back() == '|' && duree().back() == '|');

}  // namespace collector::outfile::heads
