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
// (Each head below is a constant worked out by the compiler, not at each line read.)
constexpr std::string_view tag_of(std::string_view format) {
  std::string_view head = head_of(format);
  return head.back() == ';' ? head.substr(0, head.size() - 1) : head;
}

constexpr std::string_view process_start() {
  constexpr std::string_view head = head_of(records::kMethod);
  return head;
}
constexpr std::string_view cycle() {
  constexpr std::string_view head = head_of(records::kCycle);
  return head;
}
constexpr std::string_view run_length() {
  constexpr std::string_view head = head_of(records::kRunLength);
  return head;
}
constexpr std::string_view credit() {
  constexpr std::string_view head = head_of(records::kCredit);
  return head;
}
constexpr std::string_view host_id() {
  constexpr std::string_view head = head_of(records::kHostId);
  return head;
}
constexpr std::string_view processor() {
  constexpr std::string_view head = head_of(records::kProcessor);
  return head;
}
constexpr std::string_view display_device() {
  constexpr std::string_view head = head_of(records::kDisplayDevice);
  return head;
}
constexpr std::string_view gpu() {
  constexpr std::string_view head = head_of(records::kGpu);
  return head;
}
constexpr std::string_view project_url() {
  constexpr std::string_view head = head_of(records::kProject);
  return head;
}
constexpr std::string_view active_task() {
  constexpr std::string_view head = head_of(records::kActiveTask);
  return head;
}

constexpr std::string_view resources() {
  constexpr std::string_view head = tag_of(records::kResources);
  return head;
}
constexpr std::string_view delai() {
  constexpr std::string_view head = tag_of(records::kDeadline);
  return head;
}
constexpr std::string_view active_project() {
  constexpr std::string_view head = tag_of(records::kActiveProject);
  return head;
}
constexpr std::string_view upload() {
  constexpr std::string_view head = tag_of(records::kUpload);
  return head;
}
constexpr std::string_view download() {
  constexpr std::string_view head = tag_of(records::kDownload);
  return head;
}
constexpr std::string_view conso() {
  constexpr std::string_view head = tag_of(records::kConso);
  return head;
}
constexpr std::string_view check() {
  constexpr std::string_view head = tag_of(records::kCheck);
  return head;
}
constexpr std::string_view occupation() {
  constexpr std::string_view head = tag_of(records::kOccupation);
  return head;
}
constexpr std::string_view duree() {
  constexpr std::string_view head = tag_of(records::kDuree);
  return head;
}
constexpr std::string_view run() {
  constexpr std::string_view head = tag_of(records::kTaskRun);
  return head;
}
constexpr std::string_view new_tasks() {
  constexpr std::string_view head = tag_of(records::kNewTasks);
  return head;
}
constexpr std::string_view application_download() {
  constexpr std::string_view head = tag_of(records::kApplicationDownload);
  return head;
}
constexpr std::string_view outcome() {
  constexpr std::string_view head = tag_of(records::kOutcome);
  return head;
}
constexpr std::string_view unseen() {
  constexpr std::string_view head = tag_of(records::kUnseen);
  return head;
}

// The ";" a format writes between its fields, those inside its "%s" conversions not counted.
constexpr size_t separators_of(std::string_view format) {
  size_t separators = 0;
  for (char c : format) separators += c == ';';
  return separators;
}

// The four "run" records share their tag; the reader tells them apart by their fields.
static_assert(tag_of(records::kTaskRunWithResources) == run() &&
              tag_of(records::kRunTotal) == run() &&
              tag_of(records::kRunTotalWithResources) == run());
// The closing records of a task that carry its workunit name after "|".
static_assert(conso().back() == '|' && check().back() == '|' && duree().back() == '|');
// The records of every task with its outcome are none of the closing records of a task, which
// the reader recognises by their tags or the start of them.
static_assert(outcome() != unseen() && outcome() != run() && unseen() != run() &&
              outcome().substr(0, conso().size()) != conso() &&
              outcome().substr(0, check().size()) != check() &&
              outcome().substr(0, duree().size()) != duree() &&
              unseen().substr(0, conso().size()) != conso() &&
              unseen().substr(0, check().size()) != check() &&
              unseen().substr(0, duree().size()) != duree());

}  // namespace collector::outfile::heads
