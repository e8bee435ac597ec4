// Writes the records of one out file into the database, inside the transaction the loader holds:
// tasks, hosts, projects and the collector's runs merged by their keys, samples and counts added.
// A load that continues a file read before reads it again from its start, to know which host
// and which run of the collector each new line belongs to, and writes only its new lines.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "outfile/out_records.h"
#include "tools/ingest/database.h"

namespace collector::ingest {

// The statements a store writes with, prepared once for all the files of a load.
struct RecordStatements {
  explicit RecordStatements(sqlite3* db);
  // Ok, or the first statement that did not prepare: SQLite's code and message, and the SQL.
  Status prepared;

  Statement insert_run;
  Statement update_run;
  Statement insert_host;
  Statement update_processor;
  Statement update_host_mhz;
  Statement update_host_times;
  Statement insert_display_device;
  Statement insert_gpu;
  Statement upsert_project_active;
  Statement upsert_project_url;
  Statement upsert_task_seen;
  Statement upsert_task_closed;
  Statement upsert_task_running;
  Statement upsert_task_outcome;
  Statement upsert_task_unseen;
  Statement insert_sample;
  Statement insert_new_tasks;
  Statement upsert_app_download;
};

// One process of the collector as its file tells it, counted over the whole file.
struct CollectorRun {
  uint64_t start_line = 0;
  std::string clock;
  int64_t pid = 0;
  int64_t mhz = 0;
  std::optional<int64_t> host_id;
  std::optional<int64_t> planned_seconds;
  std::optional<double> credit_per_cycle;
  std::optional<int64_t> planned_cycles;
  std::optional<int64_t> first_cycle, last_cycle;
  int64_t cycles = 0;
  std::optional<int64_t> first_time, last_time;
  bool ended = false;
};
// The first and last cycle time a host was seen at.
struct SeenTimes {
  int64_t first = 0, last = 0;
};

class RecordStore {
 public:
  RecordStore(sqlite3* db, RecordStatements& statements, int64_t file_id);

  // One record read from the file, starting on line. fresh is false for the lines an earlier load
  // of the file has written: they only say which host and run the next lines belong to.
  void take(const outfile::Record& record, uint64_t line, bool fresh);
  // Writes what the store counted over the whole file: the runs of the collector and the times
  // each host was seen.
  void finish();

  // Ok until a write failed; then SQLite's code and message. The store writes nothing after.
  const Status& status() const { return status_; }
  std::optional<int64_t> host_id() const { return host_id_; }

 private:
  // Follows the record and writes it when fresh.
  void take_now(const outfile::Record& record, uint64_t line, bool fresh);
  // The hostid record held back (see held_survey_) as the host it names, now that the record
  // after it (fresh or not) shows whether the run was outside a client.
  void take_held_survey(const outfile::Record& next, bool fresh);
  // Adds the host's row when missing, marked standalone when it is this file's run outside a
  // client.
  void insert_host(int64_t id);
  // Keeps the first failed step's code and SQLite's message; a row or the end is no failure.
  void check(int step);
  void note_time(int64_t time);
  int64_t host() const { return host_id_.value_or(0); }
  void write_run(const CollectorRun& run);
  // Follows a record (fresh or not) by its kind: what tells the host and the run of the lines
  // after it, and what the run counts, one short function each.
  void follow(const outfile::ProcessStart& start, uint64_t line, bool fresh);
  void follow(const outfile::HostId& id, uint64_t line, bool fresh);
  void follow(const outfile::RunLength& length, uint64_t line, bool fresh);
  void follow(const outfile::CreditPerCycle& credit, uint64_t line, bool fresh);
  void follow(const outfile::CycleStart& cycle, uint64_t line, bool fresh);
  // The records a run writes as it ends mark it ended; the others tell the run nothing.
  template <typename Kind>
  void follow(const Kind&, uint64_t line, bool fresh);
  // Writes a fresh record (from line) by its kind, one short function each.
  void store(const outfile::Record& record, uint64_t line);
  void write(const outfile::HostId& id, uint64_t line);
  void write(const outfile::Processor& processor, uint64_t line);
  void write(const outfile::DisplayDevice& device, uint64_t line);
  void write(const outfile::Gpu& gpu, uint64_t line);
  void write(const outfile::ProjectActive& active, uint64_t line);
  void write(const outfile::ProjectUrl& url, uint64_t line);
  void write(const outfile::TaskSeen& seen, uint64_t line);
  void write(const outfile::TaskClosed& closed, uint64_t line);
  void write(const outfile::TaskRunningAtEnd& running, uint64_t line);
  void write(const outfile::TaskOutcome& outcome, uint64_t line);
  void write(const outfile::TaskUnseen& unseen, uint64_t line);
  void write(const outfile::NewTasks& news, uint64_t line);
  void write(const outfile::ApplicationDownload& download, uint64_t line);
  // The records that only tell the run and host of the lines after them (take counts them).
  template <typename Counted>
  void write(const Counted&, uint64_t) {}
  void write_samples(const outfile::TaskClosed& closed, int64_t task_id);

  sqlite3* db_;
  int64_t file_id_;
  Status status_;
  std::optional<int64_t> host_id_;
  // A run outside a client writes "hostid;1", as the first host of a project may: the processor
  // record right after it tells the two apart. The line of a "hostid;1" waiting for it.
  std::optional<uint64_t> held_survey_;
  // The host of this file's runs outside a client, once one was read: the negative of its id.
  std::optional<int64_t> standalone_host_;
  std::optional<CollectorRun> run_;
  std::vector<CollectorRun> runs_;
  std::map<int64_t, SeenTimes> host_times_;

  RecordStatements& sql_;
};

}  // namespace collector::ingest
