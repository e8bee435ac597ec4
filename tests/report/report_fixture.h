// Test helpers for collector_report: a database made from collector_ingest's schema plus a few
// rows written for one behaviour each, the page drawn from it, running the built program, and
// reading back one table of the page as rows of "|"-separated cells (the cells' HTML, escaping
// and all).
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_paths.h"
#include "tools/report/report_data.h"
#include "tools/report/report_page.h"

namespace collector::report_test {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs sql (several statements) on the database at path, creating it; "" or the error.
inline std::string execute_sql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    error = "cannot open " + path;
  } else {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      error = message ? message : "failed";
    }
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return error;
}

inline std::string schema_sql() { return read_file(source_dir() + "/tools/ingest/schema.sql"); }

// Two hosts of a project "Sandbox" with a 1-CPU and a 2-CPU application, and a project whose
// names carry every character HTML must escape. Received at 1765000000 (2025-12-06 05:46:40).
// Two science tasks have samples, 4 (sci_1_0) and 8 (sci_5_0, its third without a working
// set). The collector's own task (collector_1_0) runs on host 11 from before the first cycle
// of any other row to after the last, with a sample far above every other: it is in no figure
// of the tasks observed.
inline const char* fixture_rows() {
  return R"SQL(
INSERT INTO host VALUES (11, 'Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz', 12, 12, 3192,
                         1765000000, 1765086400, 0);
INSERT INTO host VALUES (12, 'AMD <Ryzen> & "Co" ''x''', 8, 16, NULL, 1765000000, 1765010000, 0);
INSERT INTO display_device VALUES (11, 'PCI\VEN_10DE&DEV_1B80&SUBSYS_33011462&REV_A1',
                                   'GP104 [GeForce GTX 1080]');
INSERT INTO gpu VALUES (11, 'NVIDIA', 0, 'NVIDIA GeForce GTX 1080', 61, 20, 1733);
INSERT INTO task (task_id, host_id, project, name, application, friendly_name, resources,
                  received, deadline, input_bytes, output_bytes, cpu_time, elapsed_time,
                  peak_working_set, first_seen, last_seen, status) VALUES
 (1, 11, 'Sandbox', 'sci_1_0', 'science', 'Science app', '1 CPUs', 1765000000, 1765086400,
  1048576, 2097152, 3000, 3600, 104857600, 1765000060, 1765003600, 'closed'),
 (2, 11, 'Sandbox', 'mt_1_0', 'science_mt', 'Science app (mt)', '2 CPUs', 1765000000,
  1765007200, 524288, NULL, 90, 100, 52428800, 1765000060, 1765010800, 'closed'),
 (3, 12, 'Sandbox', 'sci_2_0', 'science', 'Science app', '0.5 CPUs + 1 NVIDIA GPU', NULL, NULL,
  NULL, NULL, 45, 100, NULL, 1765000060, 1765000200, 'closed'),
 (4, 12, 'Sandbox', 'sci_3_0', 'science', 'Science app', '1 CPUs', 1765000000, 1765086400,
  1048576, NULL, NULL, NULL, 1048576, 1765000060, 1765009000, 'running'),
 (5, 11, 'Sandbox', 'mt_2_0', 'science_mt', 'Science app (mt)', '2 CPUs', 1765003000,
  1765086400, 524288, NULL, NULL, NULL, NULL, 1765003060, 1765003060, 'seen'),
 (6, 12, 'Sandbox', 'sci_4_0', 'science', 'Science app', '1 CPUs', 1765000000, 1765086400,
  1048576, NULL, NULL, NULL, NULL, 1765000060, 1765000120, 'closed'),
 (7, 12, 'Proj<&">', 'task<&"''>', 'evil<b>', 'Évil "app" & <co>', NULL, 1765000000,
  1765000000 + 36000, 2097152, 1048576, 50, 100, 2097152, 1765000060, 1765009000, 'closed'),
 (8, 11, 'Sandbox', 'sci_5_0', 'science', 'Science app', '0.01 CPUs', 1765000000, 1765086400,
  1048576, 1048576, 1, 100, 10485760, 1765000060, 1765001800, 'closed'),
 (9, 11, 'Sandbox', 'collector_1_0', 'collector', 'Collector', '0.01 CPUs', 1764999000,
  1765604000, NULL, 4096, 36, 90000, 1048576000, 1764999000, 1765090000, 'closed');
INSERT INTO task_sample VALUES
 (1, 0, 10485760, 10, 10, 1024), (1, 1, 20971520, 20, 20, 2048),
 (1, 2, 31457280, 30, 30, 3072), (1, 3, 41943040, 40, 40, 4096),
 (8, 0, 5242880, 5, 5, 512), (8, 1, 10485760, 10, 10, 1024), (8, 2, NULL, 15, 15, 1536),
 (8, 3, 20971520, 20, 20, 2048), (8, 4, 26214400, 25, 25, 2560),
 (8, 5, 31457280, 30, 30, 3072), (8, 6, 36700160, 35, 35, 3584),
 (8, 7, 41943040, 40, 40, 4096),
 (9, 0, 1048576000, 36, 36, 1048576);
)SQL";
}

// The header every page of the tests is drawn with: 1800000000 is 2027-01-15 08:00:00 UTC.
inline const report::PageHeader kHeader{"/data/proj<1>.sqlite", 1800000000};

// The report's reading of a database of the schema and these rows.
inline report::ReportData data_of(const std::string& rows_sql) {
  TempDir dir;
  std::string db = dir.file("project.sqlite");
  EXPECT_EQ("", execute_sql(db, schema_sql() + rows_sql));
  report::ReportData data;
  std::string error;
  EXPECT_TRUE(report::load_report_data(db, &data, &error)) << error;
  EXPECT_EQ("", error);
  return data;
}

inline std::string page_of(const std::string& rows_sql) {
  return report::render_report_page(data_of(rows_sql), kHeader);
}

// The rows of the table with this id, header row first, cells separated by "|"; empty when the
// page has no such table.
inline std::vector<std::string> table_rows(const std::string& html, const std::string& id) {
  std::vector<std::string> rows;
  size_t start = html.find("<table id=\"" + id + "\">");
  if (start == std::string::npos) return rows;
  size_t end = html.find("</table>", start);
  std::string table = html.substr(start, end - start);
  size_t at = 0;
  while ((at = table.find("<tr>", at)) != std::string::npos) {
    size_t row_end = table.find("</tr>", at);
    std::string row = table.substr(at + 4, row_end - at - 4);
    std::string cells;
    size_t cell = 0;
    while ((cell = row.find("<t", cell)) != std::string::npos) {
      size_t open_end = row.find('>', cell) + 1;
      bool heading = row.compare(cell, 3, "<th") == 0;
      size_t close = row.find(heading ? "</th>" : "</td>", open_end);
      if (!cells.empty()) cells += "|";
      cells += row.substr(open_end, close - open_end);
      cell = close + 5;
    }
    rows.push_back(cells);
    at = row_end;
  }
  return rows;
}

// The texts of the page's "nothing to draw" sentences, in page order.
inline std::vector<std::string> empty_notes(const std::string& html) {
  std::vector<std::string> notes;
  const std::string open = "<p class=\"empty\">";
  size_t at = 0;
  while ((at = html.find(open, at)) != std::string::npos) {
    at += open.size();
    notes.push_back(html.substr(at, html.find("</p>", at) - at));
  }
  return notes;
}

inline size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs command through the shell; its exit status, or -1 when it did not exit.
inline int run_status(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace collector::report_test
