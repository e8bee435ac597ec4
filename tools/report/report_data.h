// Reading collector_ingest's database for the report: one read-only pass over its tasks and
// hosts into plain rows, and over the tasks' samples into bins per application. Times are
// seconds since 1970 (UTC), sizes bytes, CPU and elapsed times seconds, as the database holds
// them; an empty optional is a NULL.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/sql_db.h"
#include "tools/report/sample_bins.h"

namespace collector::report {

// The application of the collector's own task. The collector runs as a task of the client it
// observes, so its records name that task among the others; scripts/package.sh gives it this
// name in a project (the project's project.xml and its apps/collector/ folder).
inline constexpr const char* kCollectorApplication = "collector";

struct TaskRow {
  int64_t task_id = 0;
  int64_t host_id = 0;
  std::string project;
  std::string name;
  std::optional<std::string> application;
  std::optional<std::string> friendly_name;
  std::optional<std::string> resources;
  std::optional<int64_t> received;
  std::optional<int64_t> deadline;
  std::optional<int64_t> first_seen;
  std::optional<int64_t> last_seen;
  std::optional<double> input_bytes;
  std::optional<double> output_bytes;
  std::optional<double> cpu_time;
  std::optional<double> elapsed_time;
  std::optional<double> peak_working_set;
  std::string status;  // 'closed', 'running', 'seen' or 'unseen'
  // How the task ended as the client told it (outcome and unseen records, a collector run with
  // "-a"); all empty for a database made before these columns.
  std::optional<int64_t> outcome_state;
  std::optional<int64_t> exit_status;
  std::optional<std::string> outcome_source;
  bool on_standalone_host = false;  // its host is a run outside a client ("-t")
};

struct DisplayDeviceRow {
  std::string device_id;
  std::string name;
};

struct GpuRow {
  std::string vendor;
  int64_t device_index = 0;
  std::optional<std::string> name;
  std::optional<int64_t> compute_units;
  std::optional<int64_t> clock_mhz;
};

struct HostRow {
  int64_t host_id = 0;
  std::optional<std::string> p_model;
  std::optional<int64_t> client_cpus;
  std::optional<int64_t> os_cpus;
  std::optional<int64_t> measured_mhz;
  std::optional<int64_t> first_seen;
  std::optional<int64_t> last_seen;
  bool standalone = false;     // the out file of a run outside a client ("-t"); host id -file id
  int64_t tasks_observed = 0;  // the collector's own tasks left out
  std::vector<DisplayDeviceRow> display_devices;
  std::vector<GpuRow> gpus;
};

struct ReportData {
  // The tasks observed, every application but the collector's: by project, application, host,
  // name.
  std::vector<TaskRow> tasks;
  // The collector's own tasks (application kCollectorApplication): by host, first seen, name.
  std::vector<TaskRow> collector_tasks;
  std::vector<HostRow> hosts;  // by host id: those surveyed and those only named by a task
  // The samples of the tasks observed, by application as application_label names it.
  std::map<std::string, LifeBins> lives;
};

// Reads db into data, in one read transaction: the same state of the database throughout,
// whatever loaders commit meanwhile. False, with a one-line reason in error that begins with
// db_name, when the database lacks the tables and columns the report reads. A database made
// before the host's standalone column (schema version 3) reads as one without standalone runs,
// one made before the outcome columns (version 2) as one without outcomes.
bool read_report_data(sql::Connection& db, const std::string& db_name, ReportData* data,
                      std::string* error);

// Opens the database db_argument names read-only (sql_db.h's open_database: a mysql:// URL with
// its password from defaults_file, or a SQLite file, one in WAL mode included) and reads it as
// read_report_data does. False, with a one-line reason in error, when it cannot be opened or
// read.
bool load_report_data(const std::string& db_argument, const std::string& defaults_file,
                      ReportData* data, std::string* error);
// A SQLite file, or a MariaDB database whose password is in MariaDB's default option files.
inline bool load_report_data(const std::string& db_argument, ReportData* data, std::string* error) {
  return load_report_data(db_argument, "", data, error);
}

}  // namespace collector::report
