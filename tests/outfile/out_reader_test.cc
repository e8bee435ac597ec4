// The reader of "out" files: every record of the catalogue as the collector formats it, the
// grouping of a task's closing records, the delai that belongs to the next resources record, and
// damaged lines.
#include "outfile/out_reader.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "text/records.h"

namespace collector::outfile {
namespace {

std::string opt(const std::optional<double>& v) {
  if (!v) return "-";
  char text[64];
  snprintf(text, sizeof text, "%g", *v);
  return text;
}
std::string opt(const std::optional<int64_t>& v) { return v ? std::to_string(*v) : "-"; }

std::string identity_text(const Identity& i) {
  return "[" + i.p_model + "/" + i.project + "/" + i.application + "/" + i.friendly_name + "/" +
         i.platform + "/" + i.plan_class + "]";
}

template <typename T>
std::string list(const std::vector<T>& values) {
  std::string text;
  for (const auto& v : values) text += (text.empty() ? "" : ",") + opt(v);
  return text;
}

std::string end_text(const TaskEndValues& e) {
  return "state=" + opt(e.state) + " exit=" + opt(e.exit_status) + " cpu=" + opt(e.cpu_time) +
         " elapsed=" + opt(e.elapsed_time) + " source=" + outcome_source_word(e.source);
}

// One line of text per record, with every field, to compare whole.
struct Describe {
  std::string operator()(const ProcessStart& r) {
    return "start " + r.clock + " " + std::to_string(r.pid) + " " + std::to_string(r.mhz);
  }
  std::string operator()(const RunLength& r) { return "length " + std::to_string(r.seconds); }
  std::string operator()(const CreditPerCycle& r) {
    return "credit " + opt(std::optional<double>(r.credit)) + " " +
           std::to_string(r.planned_cycles);
  }
  std::string operator()(const CycleStart& r) {
    return "cycle " + r.clock + " " + std::to_string(r.pid) + " " + std::to_string(r.number);
  }
  std::string operator()(const HostId& r) { return "hostid " + std::to_string(r.host_id); }
  std::string operator()(const Processor& r) {
    return "processor " + r.model + " " + std::to_string(r.client_cpus) + " " +
           std::to_string(r.os_cpus);
  }
  std::string operator()(const DisplayDevice& r) { return "edd " + r.device_id + " " + r.name; }
  std::string operator()(const Gpu& r) {
    return "gpu " + r.vendor + " " + std::to_string(r.index) + " " + r.name + " " +
           std::to_string(r.target) + " " + std::to_string(r.compute_units) + " " +
           std::to_string(r.clock_mhz);
  }
  std::string operator()(const TaskSeen& r) {
    return "seen " + std::to_string(r.time) + " " + r.task + " " + identity_text(r.identity) + " " +
           r.resources + (r.first_sight ? " first " : " again ") + opt(r.received) + " " +
           opt(r.deadline);
  }
  std::string operator()(const ProjectActive& r) {
    return "active_project " + std::to_string(r.time) + " " + r.project + " " + r.p_model + " " +
           std::to_string(r.cpus) + " " + std::to_string(r.mhz) + " " + r.project_host_id;
  }
  std::string operator()(const ProjectUrl& r) { return "projet " + r.url + " " + r.project; }
  std::string operator()(const TaskClosed& r) {
    std::string cpu;
    for (const CpuSample& s : r.cpu) {
      cpu += (cpu.empty() ? "" : ",") + opt(s.cpu_time) + "|" + opt(s.checkpoint_cpu_time);
    }
    return "closed " + std::to_string(r.time) + " " + r.task + " wu=" + r.workunit + " " +
           identity_text(r.identity) + " in=" + opt(r.input_bytes) + " out=" + opt(r.output_bytes) +
           " cpu=" + opt(r.cpu_time) + " elapsed=" + opt(r.elapsed_time) +
           " ws=" + list(r.working_set) + " check=" + cpu + " disk=" + list(r.slot_disk_kib) +
           " cycles=" + opt(r.cycles_run) + " res=" + r.resources +
           " records=" + std::to_string(r.records);
  }
  std::string operator()(const TaskOutcome& r) {
    return "outcome " + std::to_string(r.time) + " " + r.task + " " + identity_text(r.identity) +
           " " + end_text(r.end);
  }
  std::string operator()(const TaskUnseen& r) {
    return "unseen " + std::to_string(r.time) + " " + r.task + " " + identity_text(r.identity) +
           " received=" + opt(r.received) + " deadline=" + opt(r.deadline) + " " + end_text(r.end) +
           " in=" + opt(r.input_bytes) + " out=" + opt(r.output_bytes);
  }
  std::string operator()(const NewTasks& r) {
    return "new " + std::to_string(r.time) + " " + r.project + " " + r.application + " " +
           r.friendly_name + " " + std::to_string(r.count);
  }
  std::string operator()(const ApplicationDownload& r) {
    return "dl_app " + std::to_string(r.time) + " " + r.project + " " + r.application + " " +
           r.friendly_name + " " + opt(r.bytes);
  }
  std::string operator()(const TaskRunningAtEnd& r) {
    return "running " + std::to_string(r.time) + " " + r.task + " " + identity_text(r.identity) +
           " " + opt(r.cycles_run) + " " + r.resources;
  }
  std::string operator()(const ActiveAtEnd& r) {
    return "activetask " + identity_text(r.identity) + " " + r.resources;
  }
  std::string operator()(const Rejected& r) { return "REJECTED " + r.reason; }
};

std::vector<std::string> read_all(const std::string& text) {
  std::vector<std::string> records;
  read_out_text(text, [&](Record&& record, uint64_t line) {
    records.push_back(std::to_string(line) + ": " + std::visit(Describe{}, record));
  });
  return records;
}

std::string printed(const char* format, auto... values) {
  char text[4096];
  snprintf(text, sizeof text, format, values...);
  return text;
}

const std::string kIdentity = "AMD EPYC;Sandbox;science|Science;x86_64-pc-linux-gnu;mt";
const std::string kIdentityText = "[AMD EPYC/Sandbox/science/Science/x86_64-pc-linux-gnu/mt]";
const int64_t kTime = 1797514299;

// Each record as the collector's own formats write it, with the values composed as the tracking
// passes compose them.
TEST(OutReader, ReadsEveryRecordOfTheCatalogueAsTheCollectorFormatsIt) {
  std::string out =
      printed(records::kMethod, "13:30:54 (6193):", 2447) + printed(records::kRunLength, 120) +
      printed(records::kCredit, 7.0, 24) + printed(records::kCycle, "13:30:54 (6193):", 1) +
      printed(records::kHostId, 4242) + printed(records::kProcessor, "AMD EPYC", 4, 2) +
      printed(records::kDisplayDevice, "PCI\\VEN_1234&DEV_1111&SUBSYS_11001af4&REV_02",
              "QEMU Virtual Video") +
      printed(records::kGpu, "NVIDIA", 0, "GeForce GTX 1080", -1, 20, 1733) +
      printed(records::kDeadline, kTime, "Sandbox", "science", "Science", "1797514254",
              "1798119054") +
      printed(records::kResources, kTime, "sci_4_0", kIdentity.c_str(), "2 CPUs") +
      printed(records::kActiveProject, kTime, "Sandbox", "AMD EPYC", 4, 2446, "4242") +
      printed(records::kProject, "http://127.0.0.1:57171/sbx/", "Sandbox") +
      printed(records::kUpload, kTime, (kIdentity + ";26000.000000;10.066280").c_str()) +
      printed(records::kDownload, kTime, "Sandbox;science|Science;16384.000000;mt;10.066280") +
      printed(records::kConso, kTime, "sci_4", (kIdentity + ";0;10475520;15713280").c_str()) +
      printed(records::kCheck, kTime, "sci_4", (kIdentity + ";0|0;1|0;9|9").c_str()) +
      printed(records::kOccupation, kTime, (kIdentity + ";5.95312;6.42676;6.44141").c_str()) +
      printed(records::kDuree, kTime, "sci_4", (kIdentity + ";10.066280;37.313216").c_str()) +
      printed(records::kTaskRunWithResources, kTime, "sci_4_0", kIdentity.c_str(), 4, "2 CPUs") +
      printed(records::kOutcome, kTime, "sci_4_0", kIdentity.c_str(), "3", "-161", "10.066280",
              "37.313216", "state") +
      printed(records::kUnseen, kTime, "sci_9_0", kIdentity.c_str(), "1797514254", "1798119054",
              "6", "203", "0.000000", "0.000000", "16384.000000", "", "list") +
      printed(records::kNewTasks, kTime, "Sandbox;science|Science", 16) +
      printed(records::kApplicationDownload, kTime, "Sandbox;science|Science;302368.000000") +
      printed(records::kRunTotalWithResources, kTime, ("sci_5_0;" + kIdentity).c_str(), 6,
              "1 CPUs") +
      printed(records::kRunTotal, kTime, ("sci_6_0;" + kIdentity).c_str(), 3) +
      printed(records::kActiveTask, (kIdentity + ";1 CPUs").c_str());

  std::vector<std::string> expected = {
      "1: start 13:30:54 6193 2447",
      "2: length 120",
      "3: credit 7 24",
      "4: cycle 13:30:54 6193 1",
      "5: hostid 4242",
      "6: processor AMD EPYC 4 2",
      "7: edd PCI\\VEN_1234&DEV_1111&SUBSYS_11001af4&REV_02 QEMU Virtual Video",
      "8: gpu NVIDIA 0 GeForce GTX 1080 -1 20 1733",
      "10: seen 1797514299 sci_4_0 " + kIdentityText + " 2 CPUs first 1797514254 1798119054",
      "11: active_project 1797514299 Sandbox AMD EPYC 4 2446 4242",
      "12: projet http://127.0.0.1:57171/sbx/ Sandbox",
      "13: closed 1797514299 sci_4_0 wu=sci_4 " + kIdentityText +
          " in=16384 out=26000 cpu=10.0663 elapsed=37.3132 ws=0,1.04755e+07,1.57133e+07"
          " check=0|0,1|0,9|9 disk=5.95312,6.42676,6.44141 cycles=4 res=2 CPUs records=7",
      "20: outcome 1797514299 sci_4_0 " + kIdentityText +
          " state=3 exit=-161 cpu=10.0663 elapsed=37.3132 source=state",
      "21: unseen 1797514299 sci_9_0 " + kIdentityText +
          " received=1797514254 deadline=1798119054 state=6 exit=203 cpu=0 elapsed=0 source=list"
          " in=16384 out=-",
      "22: new 1797514299 Sandbox science Science 16",
      "23: dl_app 1797514299 Sandbox science Science 302368",
      "24: running 1797514299 sci_5_0 " + kIdentityText + " 6 1 CPUs",
      "25: running 1797514299 sci_6_0 " + kIdentityText + " 3 ",
      "26: activetask " + kIdentityText + " 1 CPUs",
  };
  EXPECT_EQ(read_all(out), expected);
}

// The closing records of one task may lack any of their kinds; a kind that comes again, or any
// other line, starts the next group.
TEST(OutReader, GroupsClosingRecordsUntilTheirRunRecordOrAnotherLine) {
  const std::string t = std::to_string(kTime) + ";";
  std::string out =
      // Only the samples and the run record, written without resources.
      t + "conso|a;" + kIdentity + ";1;2\n" + t + "run;a_0;" + kIdentity + ";2;\n" +
      // An upload, then the upload of another task: the first closes without a run record.
      t + "upload;" + kIdentity + ";10.000000;1.500000\n" + t + "upload;" + kIdentity +
      ";20.000000;2.500000\n" + t + "duree|b;" + kIdentity + ";3.000000;4.000000;\n" +
      // A cycle record ends the second group.
      "13:31:00 (6193): cycle2\n" +
      // Closed without its final capture: the download record ends after the input bytes.
      t + "download;Sandbox;science|Science;16384.000000;\n" + t + "run;c_0;" + kIdentity + ";3;\n";
  std::vector<std::string> expected = {
      "1: closed 1797514299 a_0 wu=a " + kIdentityText +
          " in=- out=- cpu=- elapsed=- ws=1,2 check= disk= cycles=2 res= records=2",
      "3: closed 1797514299  wu= " + kIdentityText +
          " in=- out=10 cpu=1.5 elapsed=- ws= check= disk= cycles=- res= records=1",
      "4: closed 1797514299  wu=b " + kIdentityText +
          " in=- out=20 cpu=3 elapsed=4 ws= check= disk= cycles=- res= records=2",
      "6: cycle 13:31:00 6193 2",
      "7: closed 1797514299 c_0 wu= " + kIdentityText +
          " in=16384 out=- cpu=- elapsed=- ws= check= disk= cycles=3 res= records=2",
  };
  EXPECT_EQ(read_all(out), expected);
}

TEST(OutReader, ADelaiBelongsToTheResourcesRecordRightAfterIt) {
  const std::string t = std::to_string(kTime) + ";";
  std::string out =
      // Resources changed: no delai.
      t + "resources;a_0;" + kIdentity + ";1 CPUs\n" +
      // A delai followed by something else names no task.
      t + "delai;Sandbox;science|Science;;100;200\n" + "13:31:00 (6193): cycle2\n" +
      // A delai of another application is not this task's.
      t + "delai;Other;app|App;;100;200\n" + t + "resources;b_0;" + kIdentity + ";1 CPUs\n" +
      // The delai and its task.
      t + "delai;Sandbox;science|Science;;300;400\n" + t + "resources;c_0;" + kIdentity +
      ";1 CPUs\n";
  std::vector<std::string> expected = {
      "1: seen 1797514299 a_0 " + kIdentityText + " 1 CPUs again - -",
      "2: REJECTED delai record without its resources record",
      "3: cycle 13:31:00 6193 2",
      "4: REJECTED delai record without its resources record",
      "5: seen 1797514299 b_0 " + kIdentityText + " 1 CPUs again - -",
      "7: seen 1797514299 c_0 " + kIdentityText + " 1 CPUs first 300 400",
  };
  EXPECT_EQ(read_all(out), expected);
}

// Lines no collector writes are rejected one by one, with their line numbers, and end whatever
// group was open; the lines around them read as usual.
TEST(OutReader, RejectsDamagedLinesAndReadsTheOthers) {
  const std::string t = std::to_string(kTime) + ";";
  struct Case {
    std::string line;
    std::string reason;
  } cases[] = {
      {"", "empty line"},
      {std::string("13:31:00 (61\0\x01", 14), "not text: control byte"},
      {"1797514299;resources;a_0;AMD;EPYC;Sandbox;science|Science;x86;;1 CPUs",
       "resources record: fields do not fit"},
      {t + "resources;a_0;AMD EPYC;Sandbox;science;x86;;1 CPUs",
       "resources record: fields do not fit"},
      {t + "upload;" + kIdentity + ";26000.000000", "upload record: fields do not fit"},
      {t + "duree|x;" + kIdentity + ";1.0;2.0", "duree record: fields do not fit"},
      {t + "run;" + kIdentity + ";4;", "run record: fields do not fit"},
      {t + "New_wu;Sandbox;science;3", "New_wu record: fields do not fit"},
      {t + "Dl_app;Sandbox;science|Science;1.0", "Dl_app record: fields do not fit"},
      {t + "active_project;Sandbox;AMD;four;2446;4242", "active_project record: fields do not fit"},
      {t + "outcome;a_0;" + kIdentity + ";3;-161;1.000000;2.000000",
       "outcome record: fields do not fit"},
      {t + "unseen;a_0;" + kIdentity + ";1;2;3;4;5;6;7;8;state;",
       "unseen record: fields do not fit"},
      {t + "Upload;x", "unknown record"},
      {"13:30:54 (6193): cycle", "unknown message record"},
      {"13:30:54 (6193): Erreur reception cc_status", "unknown message record"},
      {"hostid;42x", "hostid record: fields do not fit"},
      {"p_model;AMD;4", "p_model record: fields do not fit"},
      {"GPU;NVIDIA;zero;GTX;-1;20;1733", "GPU record: fields do not fit"},
      {"Longueur_wu;", "Longueur_wu record: fields do not fit"},
      {"Credit_cycle;7.000000", "Credit_cycle record: fields do not fit"},
      {"Activetask\t" + kIdentity, "Activetask record: fields do not fit"},
      {"<html><body>not an out file</body></html>", "unknown record"},
      {"17975142", "unknown record"},
  };
  for (const Case& c : cases) {
    std::string out = t + "conso|a;" + kIdentity + ";1\n" + c.line + "\nhostid;7\n";
    std::vector<std::string> expected = {
        "1: closed 1797514299  wu=a " + kIdentityText +
            " in=- out=- cpu=- elapsed=- ws=1 check= disk= cycles=- res= records=1",
        "2: REJECTED " + c.reason,
        "3: hostid 7",
    };
    EXPECT_EQ(read_all(out), expected) << c.line;
  }
}

// The records of every task with its outcome (written with "-a"), sound and damaged, each read
// on its own into exact values.
TEST(OutReader, ReadsOutcomeAndUnseenRecordsIntoTheirValues) {
  const std::string t = std::to_string(kTime) + ";";
  const Identity identity{"AMD EPYC", "Sandbox", "science", "Science", "x86_64-pc-linux-gnu", "mt"};
  // A task known from the client's history alone: no platform nor plan class; and one whose
  // project and application the collector could not name.
  const Identity from_history{"AMD EPYC", "Sandbox", "science", "Science", "", ""};
  const Identity unnamed{"AMD EPYC", "", "", "", "", ""};
  auto outcome = [&](const Identity& i, std::optional<int64_t> state,
                     std::optional<int64_t> exit_status, std::optional<double> cpu,
                     std::optional<double> elapsed, OutcomeSource source) -> Record {
    return TaskOutcome{kTime, "sci_4_0", i, {state, exit_status, cpu, elapsed, source}};
  };
  auto unseen = [&](const Identity& i, std::optional<int64_t> received,
                    std::optional<int64_t> deadline, TaskEndValues end, std::optional<double> input,
                    std::optional<double> output) -> Record {
    return TaskUnseen{kTime, "sci_9_0", i, received, deadline, end, input, output};
  };
  auto damaged = [](const char* reason) -> Record { return Rejected{reason}; };
  const std::string outcome_head = t + "outcome;sci_4_0;" + kIdentity + ";";
  const std::string unseen_head = t + "unseen;sci_9_0;" + kIdentity + ";";
  using S = OutcomeSource;
  struct Case {
    std::string line;
    Record expected;
  } cases[] = {
      // outcome: each source
      {outcome_head + "3;-161;12.345678;40.500000;state",
       outcome(identity, 3, -161, 12.345678, 40.5, S::kState)},
      {outcome_head + "7;0;1.000000;2.000000;list", outcome(identity, 7, 0, 1.0, 2.0, S::kList)},
      {outcome_head + ";203;0.500000;0.000000;history",
       outcome(identity, std::nullopt, 203, 0.5, 0.0, S::kHistory)},
      {outcome_head + ";;;;none",
       outcome(identity, std::nullopt, std::nullopt, std::nullopt, std::nullopt, S::kNone)},
      {t + "outcome;sci_4_0;AMD EPYC;Sandbox;science|Science;;;6;0;3.000000;4.000000;state",
       outcome(from_history, 6, 0, 3.0, 4.0, S::kState)},
      // unseen: each source
      {unseen_head + "1797514254;1798119054;3;-161;12.345678;40.500000;16384.000000;"
                     "26000.000000;state",
       unseen(identity, 1797514254, 1798119054, {3, -161, 12.345678, 40.5, S::kState}, 16384.0,
              26000.0)},
      {unseen_head + "1797514254;1798119054;6;203;0.000000;0.000000;;;list",
       unseen(identity, 1797514254, 1798119054, {6, 203, 0.0, 0.0, S::kList}, std::nullopt,
              std::nullopt)},
      {t + "unseen;sci_9_0;AMD EPYC;Sandbox;science|Science;;;;;;-161;3.000000;4.000000;;;history",
       unseen(from_history, std::nullopt, std::nullopt, {std::nullopt, -161, 3.0, 4.0, S::kHistory},
              std::nullopt, std::nullopt)},
      {t + "unseen;sci_9_0;AMD EPYC;;|;;;;;;0;1.000000;2.000000;;;history",
       unseen(unnamed, std::nullopt, std::nullopt, {std::nullopt, 0, 1.0, 2.0, S::kHistory},
              std::nullopt, std::nullopt)},
      {unseen_head + ";;;;;;;;none",
       unseen(identity, std::nullopt, std::nullopt, {}, std::nullopt, std::nullopt)},
      // damaged: too few or too many fields (a ";" in a name shifts them), a number that is not
      // one, a source the collector does not write, no task name, no "app|friendly"
      {outcome_head + "3;-161;12.345678;40.500000", damaged("outcome record: fields do not fit")},
      {outcome_head + "3;-161;12.345678;40.500000;state;",
       damaged("outcome record: fields do not fit")},
      {t + "outcome;sci_4_0;AMD;EPYC;Sandbox;science|Science;x86_64-pc-linux-gnu;mt;3;0;1.0;2.0;"
           "state",
       damaged("outcome record: fields do not fit")},
      {outcome_head + "three;0;1.000000;2.000000;state",
       damaged("outcome record: fields do not fit")},
      {outcome_head + "3;1.5;1.000000;2.000000;state",
       damaged("outcome record: fields do not fit")},
      {outcome_head + "3;0;12,5;2.000000;state", damaged("outcome record: fields do not fit")},
      {outcome_head + "3;0;1.000000;nan;state", damaged("outcome record: fields do not fit")},
      {outcome_head + "3;0;1.000000;2.000000;client", damaged("outcome record: fields do not fit")},
      {outcome_head + "3;0;1.000000;2.000000;", damaged("outcome record: fields do not fit")},
      {t + "outcome;;" + kIdentity + ";3;0;1.000000;2.000000;state",
       damaged("outcome record: fields do not fit")},
      {t + "outcome;sci_4_0;AMD EPYC;Sandbox;science;x86_64-pc-linux-gnu;mt;3;0;1.0;2.0;state",
       damaged("outcome record: fields do not fit")},
      {unseen_head + "1797514254;1798119054;3;0;1.000000;2.000000;1.000000;state",
       damaged("unseen record: fields do not fit")},
      {unseen_head + "1797514254;1798119054;3;0;1.000000;2.000000;1.000000;2.000000;state;",
       damaged("unseen record: fields do not fit")},
      {unseen_head + "1797514254.000000;1798119054;3;0;1.000000;2.000000;;;state",
       damaged("unseen record: fields do not fit")},
      {unseen_head + "1797514254;soon;3;0;1.000000;2.000000;;;state",
       damaged("unseen record: fields do not fit")},
      {unseen_head + "1797514254;1798119054;3;0;1.000000;2.000000;16 KB;;state",
       damaged("unseen record: fields do not fit")},
      {unseen_head + "1797514254;1798119054;3;0;1.000000;2.000000;;0x10;state",
       damaged("unseen record: fields do not fit")},
      {unseen_head + "1797514254;1798119054;3;0;1.000000;2.000000;;;History",
       damaged("unseen record: fields do not fit")},
      {"x;outcome;sci_4_0;" + kIdentity + ";3;0;1.000000;2.000000;state",
       damaged("unknown record")},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<Record, uint64_t>> read;
    read_out_text(c.line + "\n", [&](Record&& record, uint64_t line) {
      read.emplace_back(std::move(record), line);
    });
    ASSERT_EQ(read.size(), 1u) << c.line;
    EXPECT_EQ(read[0].second, 1u) << c.line;
    EXPECT_EQ(std::visit(Describe{}, read[0].first), std::visit(Describe{}, c.expected)) << c.line;
    EXPECT_EQ(read[0].first.index(), c.expected.index()) << c.line;
    if (const auto* got = std::get_if<TaskOutcome>(&read[0].first)) {
      EXPECT_TRUE(*got == std::get<TaskOutcome>(c.expected)) << c.line;
    }
    if (const auto* got = std::get_if<TaskUnseen>(&read[0].first)) {
      EXPECT_TRUE(*got == std::get<TaskUnseen>(c.expected)) << c.line;
    }
  }
}

// An outcome follows the closing records of its task, but is no part of them: it ends a group
// left open without its run record, and comes as a record of its own.
TEST(OutReader, AnOutcomeIsARecordOfItsOwnBesideTheClosingRecords) {
  const std::string t = std::to_string(kTime) + ";";
  std::string out = t + "duree|a;" + kIdentity + ";3.000000;4.000000;\n" + t + "run;a_0;" +
                    kIdentity + ";2;\n" + t + "outcome;a_0;" + kIdentity +
                    ";3;1;3.000000;4.000000;state\n" + t + "conso|b;" + kIdentity + ";1\n" + t +
                    "outcome;b_0;" + kIdentity + ";;;;;none\n" + t + "run;b_0;" + kIdentity +
                    ";2;\n";
  std::vector<std::string> expected = {
      "1: closed 1797514299 a_0 wu=a " + kIdentityText +
          " in=- out=- cpu=3 elapsed=4 ws= check= disk= cycles=2 res= records=2",
      "3: outcome 1797514299 a_0 " + kIdentityText + " state=3 exit=1 cpu=3 elapsed=4 source=state",
      "4: closed 1797514299  wu=b " + kIdentityText +
          " in=- out=- cpu=- elapsed=- ws=1 check= disk= cycles=- res= records=1",
      "5: outcome 1797514299 b_0 " + kIdentityText + " state=- exit=- cpu=- elapsed=- source=none",
      "6: closed 1797514299 b_0 wu= " + kIdentityText +
          " in=- out=- cpu=- elapsed=- ws= check= disk= cycles=2 res= records=1",
  };
  EXPECT_EQ(read_all(out), expected);
}

TEST(OutReader, ALineTooLongForARecordIsRejectedWithoutBeingKept) {
  std::string out = "hostid;1\n" + std::string(kLongestRecord, 'x') + "\nhostid;2\n";
  std::vector<std::string> expected = {
      "1: hostid 1",
      "2: REJECTED line of 100000 bytes or more",
      "3: hostid 2",
  };
  EXPECT_EQ(read_all(out), expected);
}

TEST(OutReader, ALastLineWithoutItsLineFeedWasCutShort) {
  std::vector<std::string> expected = {
      "1: hostid 1",
      "2: REJECTED cut short: no line feed at the end",
  };
  EXPECT_EQ(read_all("hostid;1\nhostid;2"), expected);
}

// Fed in pieces of any size, the lines and the bytes they hold come out the same.
TEST(LineSplitter, CutsPiecesIntoTheSameLinesWhateverTheirSize) {
  const std::string text =
      "first\n\nthird line\n" + std::string(kLongestRecord + 5, 'y') + "\nlast, cut";
  for (size_t piece : {1, 2, 7, 4096, 1 << 20}) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size(); at += piece) {
      splitter.feed(std::string_view(text).substr(at, piece), [&](std::string_view line,
                                                                  uint64_t number, bool too_long) {
        lines.push_back(std::to_string(number) + " " + (too_long ? "TOO LONG" : std::string(line)));
      });
    }
    std::vector<std::string> expected = {"1 first", "2 ", "3 third line", "4 TOO LONG"};
    EXPECT_EQ(lines, expected) << piece;
    EXPECT_EQ(splitter.whole_bytes(), text.size() - 9) << piece;
    EXPECT_EQ(splitter.pending_bytes(), 9u) << piece;
  }
}

}  // namespace
}  // namespace collector::outfile
