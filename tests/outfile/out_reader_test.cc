// The reader of "out" files: every record of the catalogue as the collector formats it, the
// grouping of a task's closing records, the delai that belongs to the next resources record, and
// damaged lines.
#include "outfile/out_reader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "text/records.h"

namespace collector::outfile {
namespace {

// Joins the six parts with slashes and never drops an empty one, so a missing part stays visible
// by its place: an identity without platform and plan class reads "[p/Proj/app/App//]".
std::string identity_text(const Identity& i) {
  return "[" + i.p_model + "/" + i.project + "/" + i.application + "/" + i.friendly_name + "/" +
         i.platform + "/" + i.plan_class + "]";
}

// One line of text per record, with every field, to compare whole. Real values in real_form:
// "%g" reads like the records, "%.17g" tells every double apart.
struct Describe {
  // With "%g" only six significant digits reach the text: 10.066280 shows as 10.0663 and 15713280
  // as 1.57133e+07. A difference beyond the sixth digit therefore passes a comparison in this
  // form.
  const char* real_form = "%g";

  // An absent value becomes "-", which keeps it apart from a zero ("0") and from an empty string
  // (nothing at all). The buffer suits the two "%g" forms, as "%.17g" takes at most 24 characters;
  // a "%f" of the largest double needs over 300, and snprintf would cut it to 63.
  std::string opt(const std::optional<double>& v) const {
    if (!v) return "-";
    char text[64];
    snprintf(text, sizeof text, real_form, *v);
    return text;
  }
  // The overload is chosen by the member's own optional type, so whole numbers print with all
  // their digits whatever real_form is.
  std::string opt(const std::optional<int64_t>& v) const { return v ? std::to_string(*v) : "-"; }
  // Joins the values with commas and gives empty text for an empty list. Testing text.empty() is
  // enough to find the first element, because opt returns at least one character, "-" for an
  // absent value.
  template <typename T>
  std::string list(const std::vector<T>& values) const {
    std::string text;
    for (const auto& v : values) text += (text.empty() ? "" : ",") + opt(v);
    return text;
  }
  // Shared by the outcome and the unseen record, so that the same end values read the same in
  // both. The source goes through outcome_source_word, which makes the expected strings check that
  // word too.
  std::string end_text(const TaskEndValues& e) const {
    return "state=" + opt(e.state) + " exit=" + opt(e.exit_status) + " cpu=" + opt(e.cpu_time) +
           " elapsed=" + opt(e.elapsed_time) + " source=" + outcome_source_word(e.source);
  }

  // std::visit needs an overload for each alternative of Record, so a new kind of record does not
  // compile here until it has a line of its own. The operators are not const: a Describe has to be
  // passed as a copy or a temporary, not as a const object.
  std::string operator()(const ProcessStart& r) {
    return "start " + r.clock + " " + std::to_string(r.pid) + " " + std::to_string(r.mhz);
  }
  std::string operator()(const RunLength& r) { return "length " + std::to_string(r.seconds); }
  std::string operator()(const CreditPerCycle& r) {
    // The explicit optional is needed: a plain double converts equally well to either opt
    // overload, and the call would be ambiguous.
    return "credit " + opt(std::optional<double>(r.credit)) + " " +
           std::to_string(r.planned_cycles);
  }
  std::string operator()(const CycleStart& r) {
    return "cycle " + r.clock + " " + std::to_string(r.pid) + " " + std::to_string(r.number);
  }
  std::string operator()(const HostId& r) { return "hostid " + std::to_string(r.host_id); }
  // Strings go in unquoted, so an empty one shows only as two spaces in a row: an empty model with
  // two zero counts reads "processor  0 0".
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
  // The word "first" or "again" comes from first_sight alone and the two times are printed apart
  // from it, so a first sight without any times still shows, as "first - -".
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
  // Describes a whole group of closing lines as one record. The last number, records, says how
  // many lines were merged, which catches a line that was dropped or counted into the wrong group
  // even when the values agree. Task and work unit print empty when no line of the group named
  // them, as in "closed 1797514299  wu= ".
  std::string operator()(const TaskClosed& r) {
    std::string cpu;
    // Each sample is a pair written "cpu|checkpoint", with commas between pairs, so 0|0 followed
    // by 1|0 reads "0|0,1|0".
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
  // In the record's line the two sizes stand before the source word. Here they follow it, because
  // end_text keeps the end values together; an expected string thus ends "source=list in=16384
  // out=-".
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
  // Without resources the text ends in a space after the cycle count, and the expected strings
  // have to keep that space.
  std::string operator()(const TaskRunningAtEnd& r) {
    return "running " + std::to_string(r.time) + " " + r.task + " " + identity_text(r.identity) +
           " " + opt(r.cycles_run) + " " + r.resources;
  }
  std::string operator()(const ActiveAtEnd& r) {
    return "activetask " + identity_text(r.identity) + " " + r.resources;
  }
  // The reason is printed whole, so the tests fix the exact wording of each rejection.
  std::string operator()(const Rejected& r) { return "REJECTED " + r.reason; }
};

// Reads a text in one go and returns the records in the order the reader hands them over, each
// prefixed with the line number it reports. For a group of closing records that is the group's
// first line, for a task seen it is the line of its resources record and not of the delai before
// it. The order is not always that of the numbers, as a too long line inside a group shows.
std::vector<std::string> read_all(const std::string& text, size_t longest = kLongestRecord,
                                  Describe describe = {}) {
  std::vector<std::string> records;
  // The callback holds describe by reference, which is fine because it is used only while this
  // call runs, and the parameter is a copy that its non-const operators may be called on.
  read_out_text(
      text,
      [&](Record&& record, uint64_t line) {
        records.push_back(std::to_string(line) + ": " + std::visit(describe, record));
      },
      longest);
  return records;
}

// Formats twice: the first snprintf only measures, the second fills a string of exactly that size
// and puts its terminating zero where std::string keeps its own. Nothing checks the values against
// the format, so each must have the exact type the format reads: a 64-bit time as int64_t, text as
// a char pointer and not a std::string.
std::string printed(const char* format, auto... values) {
  std::string text(snprintf(nullptr, 0, format, values...), '\0');
  snprintf(text.data(), text.size() + 1, format, values...);
  return text;
}

// Five fields between semicolons give the six parts of an Identity, since "science|Science" holds
// both the application and its friendly name.
const std::string kIdentity = "AMD EPYC;Sandbox;science|Science;x86_64-pc-linux-gnu;mt";
// What identity_text makes of kIdentity. The two constants have to change together.
const std::string kIdentityText = "[AMD EPYC/Sandbox/science/Science/x86_64-pc-linux-gnu/mt]";
// Typed int64_t because it goes through the variable arguments of printed at the width the time
// formats read; other tests pass INT64_MAX in the same place.
const int64_t kTime = 1797514299;

// Each record as the collector's own formats write it, with the values composed as the tracking
// passes compose them.
TEST(OutReader, ReadsEveryRecordOfTheCatalogueAsTheCollectorFormatsIt) {
  // The order of the lines matters here. The deadline record is directly followed by its resources
  // record, and the seven lines from kUpload to kTaskRunWithResources stand together so that they
  // form one group. Moving another record between them would split the group and change the line
  // numbers expected below. The temporary strings behind c_str() live until the whole expression
  // ends, after printed has copied them.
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
  // The time field that starts most lines, with its separator: "1797514299;".
  const std::string t = std::to_string(kTime) + ";";
  // Eight lines that make four groups or records: conso and run (1, 2), an upload alone (3), an
  // upload and a duree (4, 5), the cycle line (6), and a download and run (7, 8). The two uploads
  // carry different sizes and times, so a value that leaked from one group to the next would show.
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
  // The second upload says 2.5 for the cpu time but the group reads cpu=3: the duree line's value
  // takes its place. The last group has a full identity although a download line names only
  // project and application, so the identity is that of the run line. Its work unit stays empty
  // because neither of its lines carries one.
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

// A delai names a project and an application but no task, so its place in the file is all that
// ties it to one: the very next line has to be a resources record of the same application. Any
// other line makes it a rejected record, and a later resources record does not pick it up.
TEST(OutReader, ADelaiBelongsToTheResourcesRecordRightAfterIt) {
  const std::string t = std::to_string(kTime) + ";";
  // The times differ from one delai to the next (100 and 200, 300 and 400, 500 and 600), so that a
  // pair kept too long and given to a later task would show in that task's line.
  std::string out =
      // Resources changed: no delai.
      t + "resources;a_0;" + kIdentity + ";1 CPUs\n" +
      // A delai followed by something else names no task.
      t + "delai;Sandbox;science|Science;;100;200\n" + "13:31:00 (6193): cycle2\n" +
      // A delai of another application is not this task's.
      t + "delai;Other;app|App;;100;200\n" + t + "resources;b_0;" + kIdentity + ";1 CPUs\n" +
      // The delai and its task.
      t + "delai;Sandbox;science|Science;;300;400\n" + t + "resources;c_0;" + kIdentity +
      ";1 CPUs\n" +
      // A delai followed by a task's closing records names none of them, nor the resources
      // record after them.
      t + "delai;Sandbox;science|Science;;500;600\n" + t + "duree|d;" + kIdentity +
      ";3.000000;4.000000;\n" + t + "resources;d_0;" + kIdentity + ";1 CPUs\n";
  std::vector<std::string> expected = {
      "1: seen 1797514299 a_0 " + kIdentityText + " 1 CPUs again - -",
      "2: REJECTED delai record without its resources record",
      "3: cycle 13:31:00 6193 2",
      "4: REJECTED delai record without its resources record",
      "5: seen 1797514299 b_0 " + kIdentityText + " 1 CPUs again - -",
      "7: seen 1797514299 c_0 " + kIdentityText + " 1 CPUs first 300 400",
      "8: REJECTED delai record without its resources record",
      "9: closed 1797514299  wu=d " + kIdentityText +
          " in=- out=- cpu=3 elapsed=4 ws= check= disk= cycles=- res= records=1",
      "10: seen 1797514299 d_0 " + kIdentityText + " 1 CPUs again - -",
  };
  EXPECT_EQ(read_all(out), expected);
}

// Lines no collector writes are rejected one by one, with their line numbers, and end whatever
// group was open; the lines around them read as usual.
TEST(OutReader, RejectsDamagedLinesAndReadsTheOthers) {
  const std::string t = std::to_string(kTime) + ";";
  // Many cases are one step away from a sound line. The duree line lacks only its final ";",
  // New_wu lacks the "|" between the two application names, "AMD;EPYC" shifts the fields by one,
  // and "Upload" differs from the known word by its capital letter.
  struct Case {
    // A std::string and not a char pointer, because one case holds a zero byte. That case gives
    // its length, 14, explicitly; without it the string would stop at the zero byte after 12
    // characters, and the control bytes would never reach the reader.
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
  // The members are given by position, in the order identity_text prints them.
  const Identity identity{"AMD EPYC", "Sandbox", "science", "Science", "x86_64-pc-linux-gnu", "mt"};
  // A task known from the client's history alone: no platform nor plan class; and one whose
  // project and application the collector could not name.
  const Identity from_history{"AMD EPYC", "Sandbox", "science", "Science", "", ""};
  // In a line this is "AMD EPYC;;|;;": the "|" stays even when both application names are empty,
  // since a field without it does not fit.
  const Identity unnamed{"AMD EPYC", "", "", "", "", ""};
  // Time and task name are fixed to those in outcome_head, so a case lists only what varies. The
  // declared return type turns the result into a Record, which lets one table hold outcomes,
  // unseen tasks and rejections.
  auto outcome = [&](const Identity& i, std::optional<int64_t> state,
                     std::optional<int64_t> exit_status, std::optional<double> cpu,
                     std::optional<double> elapsed, OutcomeSource source) -> Record {
    return TaskOutcome{kTime, "sci_4_0", i, {state, exit_status, cpu, elapsed, source}};
  };
  // The parameters follow the order of the line except for the source: the line has it last, after
  // the two sizes, while here it is part of the end values.
  auto unseen = [&](const Identity& i, std::optional<int64_t> received,
                    std::optional<int64_t> deadline, TaskEndValues end, std::optional<double> input,
                    std::optional<double> output) -> Record {
    return TaskUnseen{kTime, "sci_9_0", i, received, deadline, end, input, output};
  };
  auto damaged = [](const char* reason) -> Record { return Rejected{reason}; };
  // Ends with the separator after the identity, so a case adds exactly five fields: state, exit
  // status, cpu time, elapsed time and source. Four separators and a word, ";;;;none", are
  // therefore a complete record with no values.
  const std::string outcome_head = t + "outcome;sci_4_0;" + kIdentity + ";";
  // Nine fields follow this one: received, deadline, state, exit status, cpu time, elapsed time,
  // input size, output size and source. Eight separators and "none" make the emptiest sound
  // record. That case expects a TaskEndValues made with {}, so it also fixes that the default
  // source is the one written "none".
  const std::string unseen_head = t + "unseen;sci_9_0;" + kIdentity + ";";
  using S = OutcomeSource;
  // The damaged numbers show how strict the reading is: a whole number may have no decimals, so
  // "1.5" and "1797514254.000000" fail, and a real one may not be "nan", "12,5", "0x10" or "16
  // KB". Source words are compared with their case, so "History" fails too.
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
    // Collected as values and not through read_all, because text in "%g" form would hide small
    // differences in the numbers.
    read_out_text(c.line + "\n", [&](Record&& record, uint64_t line) {
      read.emplace_back(std::move(record), line);
    });
    // An assertion that ends the test, since the lines below use read[0], which does not exist
    // when nothing was read.
    ASSERT_EQ(read.size(), 1u) << c.line;
    EXPECT_EQ(read[0].second, 1u) << c.line;
    // Compared as text first, for a message that can be read. It is not enough alone: 12.345678
    // prints as 12.3457, as would any close value. For rejections this is the comparison that
    // checks the reason.
    EXPECT_EQ(std::visit(Describe{}, read[0].first), std::visit(Describe{}, c.expected)) << c.line;
    // Checks that both are the same kind of record, which std::get below relies on: it throws when
    // asked for another alternative.
    EXPECT_EQ(read[0].first.index(), c.expected.index()) << c.line;
    // Compares the members themselves, so the doubles must be equal to the last bit and not just
    // to six digits.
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
  // Task a has its run line before the outcome, so its group is already closed by then. Task b has
  // its outcome between the conso and the run line, which splits its closing records in two.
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

// The writer's every record form at the limits of its values and lengths reads back to the
// values written: 32-bit ints at both limits, 64-bit times, the largest double in "%f" and "%g",
// empty fields wherever a format has a "%s", and sample lists of a long-running task.
TEST(OutReader, EveryRecordFormAtItsLimitsReadsBackToItsValues) {
  // Kept as text because they are written into lines and compared with printed values, and not
  // calculated with.
  const std::string max64 = "9223372036854775807", min64 = "-9223372036854775808";
  const int32_t max32 = INT32_MAX, min32 = INT32_MIN;
  // Ends in ";", which leaves the plan class empty. Whatever follows must bring its own separator:
  // id + ";5" has an empty plan class and then 5, while id + "5" would make 5 the plan class.
  const std::string id = "p;Proj;app|App;x86_64-pc-linux-gnu;";
  const std::string id_text = "[p/Proj/app/App/x86_64-pc-linux-gnu/]";
  // A task sampled 10000 times: "conso" samples at both 64-bit limits, "check" pairs of them, and
  // "occupation" in every "%g" form.
  constexpr int kSamples = 10000;
  // Two sets built side by side: the names with _text hold the fields written to the lines, the
  // others the text Describe should give after reading them.
  std::string ws_text, check_text, disk_text, ws, check, disk;
  const char* disk_forms[] = {"0", "0.25", "123.5", "1.04858e+06", "1.79769e+308", "1e-05"};
  // Same order and length as disk_forms, as both are indexed with i % 6. These are the values in
  // "%.17g" form, where a decimal that no double holds exactly shows its nearest one: 1e-05 reads
  // as 1.0000000000000001e-05.
  const char* disk_read[] = {
      "0", "0.25", "123.5", "1048580", "1.7976900000000001e+308", "1.0000000000000001e-05"};
  for (int i = 0; i < kSamples; ++i) {
    bool top = i % 2 == 0;
    ws_text += ";" + (top ? max64 : min64);
    // The samples are held as doubles, which cannot hold 9223372036854775807. It rounds up by one
    // to 2 to the power 63, so both limits show the same digits and differ only in sign.
    ws += std::string(i ? "," : "") + (top ? "9.2233720368547758e+18" : "-9.2233720368547758e+18");
    // With 41 characters a pair, the 10000 pairs make this the longest line of the test, about
    // 410000 bytes, still far below the default bound of 67108864.
    check_text += ";" + min64 + "|" + max64;
    check += std::string(i ? "," : "") + "-9.2233720368547758e+18|9.2233720368547758e+18";
    disk_text += std::string(";") + disk_forms[i % 6];
    disk += std::string(i ? "," : "") + disk_read[i % 6];
  }
  // 309 digits, a point and six zeros. It has to read back to exactly DBL_MAX, which a reader that
  // keeps only some of the digits would miss.
  const std::string largest = printed("%f", DBL_MAX);
  const std::string largest_read = "1.7976931348623157e+308";
  struct Case {
    std::string lines;
    std::vector<std::string> read;
  };
  // Some cases fix rules beyond the limits. A processor model may itself contain ";", with the two
  // counts taken from the end of the line. A delai with an empty friendly name still belongs to a
  // resources record with the same project and application. A size of 0 reads as "in=0", unlike an
  // absent one, "-".
  const Case cases[] = {
      {printed(records::kMethod, "23:59:59 (2147483647):", max32),
       {"1: start 23:59:59 2147483647 2147483647"}},
      {printed(records::kMethod, "00:00:00 (0):", min32), {"1: start 00:00:00 0 -2147483648"}},
      {printed(records::kRunLength, min32), {"1: length -2147483648"}},
      {printed(records::kCredit, DBL_MAX, max32), {"1: credit " + largest_read + " 2147483647"}},
      {printed(records::kCredit, 0.0, min32), {"1: credit 0 -2147483648"}},
      {printed(records::kCycle, "00:00:00 (1):", max32), {"1: cycle 00:00:00 1 2147483647"}},
      {printed(records::kHostId, min32), {"1: hostid -2147483648"}},
      {printed(records::kProcessor, "Xeon; 8 cores;;", max32, min32),
       {"1: processor Xeon; 8 cores;; 2147483647 -2147483648"}},
      {printed(records::kProcessor, "", 0, 0), {"1: processor  0 0"}},
      {printed(records::kDisplayDevice, "", ""), {"1: edd  "}},
      {printed(records::kGpu, "", min32, "", -1, max32, 0),
       {"1: gpu  -2147483648  -1 2147483647 0"}},
      {printed(records::kDeadline, INT64_MAX, "Proj", "app", "App", min64.c_str(), max64.c_str()) +
           printed(records::kResources, INT64_MAX, "t_0", id.c_str(), ""),
       {"2: seen 9223372036854775807 t_0 " + id_text + "  first " + min64 + " " + max64}},
      {printed(records::kDeadline, INT64_MIN, "Proj", "app", "", "", "") +
           printed(records::kResources, INT64_MIN, "t_0", id.c_str(), "0.5 CPUs + 1 NVIDIA GPU"),
       {"2: seen -9223372036854775808 t_0 " + id_text + " 0.5 CPUs + 1 NVIDIA GPU first - -"}},
      {printed(records::kActiveProject, INT64_MIN, "", "", min32, max32, ""),
       {"1: active_project -9223372036854775808   -2147483648 2147483647 "}},
      {printed(records::kProject, "", ""), {"1: projet  "}},
      {printed(records::kUpload, INT64_MAX, (id + ";" + largest + ";0.000000").c_str()) +
           printed(records::kDownload, INT64_MAX,
                   ("Proj;app|App;" + largest + ";;" + largest).c_str()) +
           printed(records::kConso, INT64_MAX, "w", (id + ws_text).c_str()) +
           printed(records::kCheck, INT64_MAX, "w", (id + check_text).c_str()) +
           printed(records::kOccupation, INT64_MAX, (id + disk_text).c_str()) +
           printed(records::kDuree, INT64_MAX, "w", (id + ";" + largest + ";0.000000").c_str()) +
           printed(records::kTaskRunWithResources, INT64_MAX, "t_0", id.c_str(), max32, ""),
       {"1: closed 9223372036854775807 t_0 wu=w " + id_text + " in=" + largest_read +
        " out=" + largest_read + " cpu=" + largest_read + " elapsed=0 ws=" + ws +
        " check=" + check + " disk=" + disk + " cycles=2147483647 res= records=7"}},
      {printed(records::kDownload, 0, "Proj;app|;0.000000;") +
           printed(records::kTaskRun, 0, "t_0", id.c_str(), min32),
       {"1: closed 0 t_0 wu= " + id_text +
        " in=0 out=- cpu=- elapsed=- ws= check= disk= "
        "cycles=-2147483648 res= records=2"}},
      {printed(records::kOutcome, INT64_MAX, "t_0", id.c_str(), "", "", "", "", "none"),
       {"1: outcome 9223372036854775807 t_0 " + id_text +
        " state=- exit=- cpu=- elapsed=- source=none"}},
      {printed(records::kOutcome, INT64_MIN, "t_0", id.c_str(), "7", std::to_string(min32).c_str(),
               largest.c_str(), "0.000000", "list"),
       {"1: outcome -9223372036854775808 t_0 " + id_text +
        " state=7 exit=-2147483648 cpu=" + largest_read + " elapsed=0 source=list"}},
      {printed(records::kUnseen, INT64_MAX, "t_0", "p;Proj;app|App;;", min64.c_str(), max64.c_str(),
               "", std::to_string(max32).c_str(), "0.000000", largest.c_str(), "", largest.c_str(),
               "history"),
       {"1: unseen 9223372036854775807 t_0 [p/Proj/app/App//] received=" + min64 +
        " deadline=" + max64 + " state=- exit=2147483647 cpu=0 elapsed=" + largest_read +
        " source=history in=- out=" + largest_read}},
      {printed(records::kNewTasks, INT64_MIN, "Proj;app|App", max32),
       {"1: new -9223372036854775808 Proj app App 2147483647"}},
      {printed(records::kApplicationDownload, INT64_MAX, ("Proj;app|;" + largest).c_str()),
       {"1: dl_app 9223372036854775807 Proj app  " + largest_read}},
      {printed(records::kRunTotalWithResources, INT64_MAX, ("t_0;" + id).c_str(), min32, "1 CPUs"),
       {"1: running 9223372036854775807 t_0 " + id_text + " -2147483648 1 CPUs"}},
      {printed(records::kRunTotal, INT64_MIN, ("t_0;" + id).c_str(), max32),
       {"1: running -9223372036854775808 t_0 " + id_text + " 2147483647 "}},
      {printed(records::kActiveTask, (id + ";").c_str()), {"1: activetask " + id_text + " "}},
  };
  // The form with 17 digits is needed here, since "%g" would show DBL_MAX and its neighbours
  // alike. The failure message is cut to 200 characters because the sampled task's lines run to
  // hundreds of thousands.
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.lines, kLongestRecord, Describe{"%.17g"}), c.read)
        << c.lines.substr(0, 200);
  }
}

// A line past the bound is reported and skipped alone: the closing records of its task around
// it, and a delai waiting for its resources record, are read as if it were not there.
TEST(OutReader, ALineTooLongIsSkippedAloneAndTheTasksOtherRecordsStay) {
  const std::string t = std::to_string(kTime) + ";";
  const std::string conso = t + "conso|a;" + kIdentity + ";1;2;3;4;5;6;7;8;9;10;11;12\n";
  // A line is too long once it has this many bytes, its line feed not counted. The conso line has
  // 101, exactly the bound; the next longest, the duree line, has 93. Lengthening another line of
  // this text to 101 bytes or more would get it skipped too.
  const size_t longest = conso.size() - 1;  // the conso line, and no shorter one, is too long
  std::string out = t + "upload;" + kIdentity + ";10.000000;1.500000\n" + t +
                    "download;Sandbox;science|Science;16384.000000;mt;1.500000\n" + conso + t +
                    "check|a;" + kIdentity + ";1|0;2|1\n" + t + "occupation;" + kIdentity +
                    ";4;8\n" + t + "duree|a;" + kIdentity + ";3.000000;4.000000;\n" + t +
                    "run;a_0;" + kIdentity + ";2;\n" + t + "delai;Sandbox;science|Science;;5;6\n" +
                    conso + t + "resources;b_0;" + kIdentity + ";1 CPUs\n";
  std::vector<std::string> expected = {
      "3: REJECTED line of " + std::to_string(longest) + " bytes or more",
      "1: closed 1797514299 a_0 wu=a " + kIdentityText +
          " in=16384 out=10 cpu=3 elapsed=4 ws= check=1|0,2|1 disk=4,8 cycles=2 res= records=6",
      "9: REJECTED line of " + std::to_string(longest) + " bytes or more",
      "10: seen 1797514299 b_0 " + kIdentityText + " 1 CPUs first 5 6",
  };
  EXPECT_EQ(read_all(out, longest), expected);
  // 67108864 is 64 times 1024 times 1024. The reason without an argument and a LineSplitter
  // without one both have to use the default bound, or the message would name a length other than
  // the one applied.
  EXPECT_EQ(too_long_reason(), "line of 67108864 bytes or more");
  EXPECT_EQ(LineSplitter().longest(), kLongestRecord);
}

// "hostid;2" fits its form, yet it could be the beginning of a longer number such as 24. Only the
// line feed proves that a line is whole, so the last one is rejected and not read as host 2.
TEST(OutReader, ALastLineWithoutItsLineFeedWasCutShort) {
  std::vector<std::string> expected = {
      "1: hostid 1",
      "2: REJECTED cut short: no line feed at the end",
  };
  EXPECT_EQ(read_all("hostid;1\nhostid;2"), expected);
}

// Fed in pieces of any size, the lines and the bytes they hold come out the same; a line one byte
// short of the bound is whole, one at the bound only counted.
TEST(LineSplitter, CutsPiecesIntoTheSameLinesWhateverTheirSize) {
  struct Case {
    size_t longest;
    std::vector<size_t> pieces;
  };
  // The sizes cover a feed of single bytes, pieces that end inside lines, and one piece that holds
  // everything. With the bound 16 the text has 60 bytes, so 4096 takes it at once; with 100000 it
  // has 200028, and pieces of 4096 cut each long line into about 25 parts.
  const Case cases[] = {{16, {1, 2, 7, 4096}}, {100000, {1, 4096, 1 << 20}}};
  for (const Case& c : cases) {
    // One byte below the bound, the longest line that still comes out with its content.
    const std::string whole(c.longest - 1, 'w');
    const std::string text =
        "first\n\nthird line\n" + whole + "\n" + std::string(c.longest, 'y') + "\nlast, cut";
    for (size_t piece : c.pieces) {
      // A new splitter for each piece size, because it carries the unfinished line, the line
      // number and the byte counts from one feed to the next.
      LineSplitter splitter(c.longest);
      std::vector<std::string> lines;
      // The last piece may be shorter than the others; substr stops at the end of the text.
      for (size_t at = 0; at < text.size(); at += piece) {
        splitter.feed(std::string_view(text).substr(at, piece),
                      [&](std::string_view line, uint64_t number, bool too_long) {
                        lines.push_back(std::to_string(number) + " " +
                                        (too_long ? "TOO LONG" : std::string(line)));
                      });
      }
      std::vector<std::string> expected = {"1 first", "2 ", "3 third line", "4 " + whole,
                                           "5 TOO LONG"};
      EXPECT_EQ(lines, expected) << c.longest << " " << piece;
      // The 9 bytes left out are those of "last, cut". All others count, including the line feeds
      // and the content of the too long line: 51 of 60 bytes with the bound 16. Together with the
      // pending bytes this accounts for all that was fed.
      EXPECT_EQ(splitter.whole_bytes(), text.size() - 9) << piece;
      EXPECT_EQ(splitter.pending_bytes(), 9u) << piece;
    }
  }
}

}  // namespace
}  // namespace collector::outfile
