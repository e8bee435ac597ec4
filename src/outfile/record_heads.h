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

// The heads of the records that open their line or follow the message prefix.
constexpr std::string_view kProcessStart = head_of(records::kMethod);
constexpr std::string_view kCycle = head_of(records::kCycle);
constexpr std::string_view kRunLength = head_of(records::kRunLength);
constexpr std::string_view kCredit = head_of(records::kCredit);
constexpr std::string_view kHostId = head_of(records::kHostId);
constexpr std::string_view kProcessor = head_of(records::kProcessor);
constexpr std::string_view kDisplayDevice = head_of(records::kDisplayDevice);
constexpr std::string_view kGpu = head_of(records::kGpu);
constexpr std::string_view kProjectUrl = head_of(records::kProject);
constexpr std::string_view kActiveTask = head_of(records::kActiveTask);

// The tags of the timed records.
constexpr std::string_view kResources = tag_of(records::kResources);
constexpr std::string_view kDelai = tag_of(records::kDeadline);
constexpr std::string_view kActiveProject = tag_of(records::kActiveProject);
constexpr std::string_view kUpload = tag_of(records::kUpload);
constexpr std::string_view kDownload = tag_of(records::kDownload);
constexpr std::string_view kConso = tag_of(records::kConso);
constexpr std::string_view kCheck = tag_of(records::kCheck);
constexpr std::string_view kOccupation = tag_of(records::kOccupation);
constexpr std::string_view kDuree = tag_of(records::kDuree);
constexpr std::string_view kRun = tag_of(records::kTaskRun);
constexpr std::string_view kNewTasks = tag_of(records::kNewTasks);
constexpr std::string_view kApplicationDownload = tag_of(records::kApplicationDownload);
constexpr std::string_view kOutcome = tag_of(records::kOutcome);
constexpr std::string_view kUnseen = tag_of(records::kUnseen);

// The ";" a format writes between its fields, those inside its "%s" conversions not counted.
constexpr size_t separators_of(std::string_view format) {
  size_t separators = 0;
  for (char c : format) separators += c == ';';
  return separators;
}

// The four "run" records share their tag; the reader tells them apart by their fields.
static_assert(tag_of(records::kTaskRunWithResources) == kRun &&
              tag_of(records::kRunTotal) == kRun &&
              tag_of(records::kRunTotalWithResources) == kRun);
// The closing records of a task that carry its workunit name after "|".
static_assert(kConso.back() == '|' && kCheck.back() == '|' && kDuree.back() == '|');
// The records of every task with its outcome are none of the closing records of a task, which
// the reader recognises by their tags or the start of them.
static_assert(kOutcome != kUnseen && kOutcome != kRun && kUnseen != kRun &&
              kOutcome.substr(0, kConso.size()) != kConso &&
              kOutcome.substr(0, kCheck.size()) != kCheck &&
              kOutcome.substr(0, kDuree.size()) != kDuree &&
              kUnseen.substr(0, kConso.size()) != kConso &&
              kUnseen.substr(0, kCheck.size()) != kCheck &&
              kUnseen.substr(0, kDuree.size()) != kDuree);

}  // namespace collector::outfile::heads
