// How the CSV export writes the columns: the client's resources text read into numbers, times as
// UTC dates, byte counts as whole numbers, and the table of typed columns against the schema.
#include "tools/ingest/csv_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingest/table_rows.h"
#include "sandbox/file_text.h"
#include "support/temp_dir.h"
#include "tools/ingest/csv_export.h"

namespace collector::ingest {
namespace {

std::string resources_row(std::string_view text) {
  TaskResources read = read_resources(text);
  auto number = [](const std::optional<double>& value) {
    return value ? testing::PrintToString(*value) : std::string("-");
  };
  return number(read.cpus) + "|" + number(read.gpus) + "|" + read.gpu_kind;
}

TEST(CsvColumns, ResourcesTextReadsAsTheClientWritesIt) {
  struct Case {
    const char* text;
    const char* read;  // cpus|gpus|kind, "-" for none
  } cases[] = {
      // The collector's own text when the client gave none, and the client's CPU forms.
      {"1 CPUs", "1|0|"},
      {"0.01 CPUs", "0.01|0|"},
      {"1 CPU", "1|0|"},
      {"4 CPUs", "4|0|"},
      {"0.333 CPUs", "0.333|0|"},
      {"1e+03 CPUs", "1000|0|"},
      // One GPU, a share of one or several, and the devices of a scheduled task.
      {"0.5 CPUs + 1 NVIDIA GPU", "0.5|1|NVIDIA"},
      {"1 CPU + 1 AMD/ATI GPU", "1|1|AMD/ATI"},
      {"0.2 CPUs + 1 Intel GPU", "0.2|1|Intel"},
      {"1 CPU + 1 intel_gpu GPU", "1|1|intel_gpu"},
      {"0.5 CPUs + 0.5 NVIDIA GPUs", "0.5|0.5|NVIDIA"},
      {"1 CPU + 2 AMD/ATI GPUs", "1|2|AMD/ATI"},
      {"0.5 CPUs + 1 NVIDIA GPU (device 1)", "0.5|1|NVIDIA"},
      {"1 CPU + 2 NVIDIA GPUs (devices 0, 1)", "1|2|NVIDIA"},
      // Another kind of coprocessor, by the client's name for it.
      {"1 CPU + 1 Miner ASIC", "1|1|Miner ASIC"},
      {"1 CPU + 2 Miner ASICs", "1|2|Miner ASIC"},
      // A GPU the host no longer has: the client says no count.
      {"1 CPU + NVIDIA GPU (missing)", "1|-|NVIDIA"},
      {"0.5 CPUs + intel_gpu GPU (missing)", "0.5|-|intel_gpu"},
      // Text in no form the client writes says nothing.
      {"", "-|-|"},
      {" ", "-|-|"},
      {"CPUs", "-|-|"},
      {"1CPUs", "-|-|"},
      {"1 CPUsX", "-|-|"},
      {"one CPU", "-|-|"},
      {"-1 CPUs", "-|-|"},
      {"+1 CPUs", "-|-|"},
      {"nan CPUs", "-|-|"},
      {"inf CPUs", "-|-|"},
      {"0x10 CPUs", "-|-|"},
      {"1 CPUs + ", "-|-|"},
      {"1 CPUs + 1", "-|-|"},
      {"1 CPUs + x NVIDIA GPU", "-|-|"},
      {"1 CPUs - 1 NVIDIA GPU", "-|-|"},
      {"1 CPU + GPU (missing)", "-|-|"},
      {"\xc3\x28 CPUs", "-|-|"},
  };
  for (const Case& c : cases) EXPECT_EQ(resources_row(c.text), c.read) << '"' << c.text << '"';
}

// Each typed column is one of the schema, of the type its kind reads: a column renamed or
// retyped in schema.sql fails here rather than being written as stored without a word.
TEST(CsvColumns, EveryTypedColumnIsInTheSchemaWithItsType) {
  TempDir dir;
  Database db = open_db(dir.file("db.sqlite"));
  std::vector<std::string> found, expected;
  for (size_t i = 0; i < kTypedColumnCount; ++i) {
    const TypedColumn& typed = kTypedColumns[i];
    std::string declared = rows(db, std::string("SELECT type FROM pragma_table_info('") +
                                        typed.table + "') WHERE name = '" + typed.column + "'")
                               .at(0);
    found.push_back(std::string(typed.table) + "." + typed.column + " " + declared);
    const char* type = typed.kind == ColumnKind::kTime    ? "INTEGER"
                       : typed.kind == ColumnKind::kBytes ? "REAL"
                                                          : "TEXT";
    expected.push_back(std::string(typed.table) + "." + typed.column + " " + type);
  }
  EXPECT_EQ(found, expected);
}

// Rows written into the database as the loader stores them, and the CSV lines they become.
TEST(CsvColumns, TimesAndByteCountsAsTheExportWritesThem) {
  TempDir dir;
  Database db = open_db(dir.file("db.sqlite"));
  ASSERT_EQ(db.exec(R"(
    INSERT INTO app_download VALUES
      (1, 'P', 'epoch', 'A', 1099511627776.0, 0),
      (1, 'P', 'past_2038', 'A', 15713280.0, 2147483649),
      (1, 'P', 'unknown', 'A', NULL, NULL),
      (1, 'P', 'before_1970', 'A', 0.0, -1),
      (1, 'P', 'past_9999', 'A', 2.4, 253402300800),
      (1, 'P', 'last_of_9999', 'A', 3.6, 253402300799);
    INSERT INTO task (host_id, project, name, resources, received, deadline, input_bytes,
                      peak_working_set, status)
    VALUES (-3, 'P', 't1', '1 CPU + 2 NVIDIA GPUs (devices 0, 1)', 1797596233, 1798201033,
            250.0, 4552704.0, 'closed'),
           (-3, 'P', 't2', NULL, NULL, NULL, NULL, NULL, 'unseen');)"),
            SQLITE_OK)
      << db.message();
  std::string error;
  ASSERT_TRUE(write_csv(db, dir.file("csv"), &error)) << error;
  EXPECT_EQ(read_file(dir.file("csv/app_download.csv")),
            "host_id,project,application,friendly_name,bytes,seen\n"
            "1,P,before_1970,A,0,1969-12-31T23:59:59Z\n"
            "1,P,epoch,A,1099511627776,1970-01-01T00:00:00Z\n"
            "1,P,last_of_9999,A,4,9999-12-31T23:59:59Z\n"
            "1,P,past_2038,A,15713280,2038-01-19T03:14:09Z\n"
            "1,P,past_9999,A,2,\n"
            "1,P,unknown,A,,\n");
  EXPECT_EQ(read_file(dir.file("csv/task.csv")),
            "task_id,host_id,project,name,workunit,application,friendly_name,platform,plan_class,"
            "p_model,resources,resource_cpus,resource_gpus,resource_gpu_kind,received,deadline,"
            "input_bytes,output_bytes,cpu_time,elapsed_time,peak_working_set,peak_slot_disk_kib,"
            "cycles_run,first_seen,last_seen,status,closing_records,outcome_state,exit_status,"
            "outcome_cpu_time,outcome_elapsed_time,outcome_source\n"
            "1,-3,P,t1,,,,,,,\"1 CPU + 2 NVIDIA GPUs (devices 0, 1)\",1,2,NVIDIA,"
            "2026-12-18T12:17:13Z,2026-12-25T12:17:13Z,250,,,,4552704,,,,,closed,0,,,,,\n"
            "2,-3,P,t2,,,,,,,,,,,,,,,,,,,,,,unseen,0,,,,,\n");
}

}  // namespace
}  // namespace collector::ingest
