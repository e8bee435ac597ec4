-- The database collector_ingest fills from the collector's "out" files: one database per project,
-- for every host the project's out files come from.
-- Times are seconds since 1970 (UTC) as the records carry them; sizes are bytes except where a
-- column says KiB; CPU and elapsed times are seconds. NULL is "the records did not say".
-- Hosts are known by their id at the project (the "hostid" record); 0 stands for a file whose
-- process had not surveyed its host yet. A collector run outside a client (standalone, "-t")
-- writes fixed host facts instead of its host's (host id 1, processor "cpu", 5 and 4 CPUs): each
-- of its out files is a host of its own, with the negative of the file's id as host id and
-- standalone = 1, so that test runs on many machines do not merge into one host.

-- Version 2 added the outcome columns at the end of the task table, version 3 the standalone
-- column of the host table; collector_ingest adds them to an older database when it opens it
-- (database.cc).
PRAGMA user_version = 3;

-- One row per out file loaded, whatever its path: a longer copy of a file loaded before (the same
-- bytes, more of them) continues that row and adds only what follows; an identical copy changes
-- nothing.
CREATE TABLE IF NOT EXISTS source_file (
  file_id           INTEGER PRIMARY KEY,
  path              TEXT NOT NULL,     -- absolute path of the copy loaded last
  size              INTEGER NOT NULL,  -- bytes loaded: up to the end of the last whole line
  sha256            TEXT NOT NULL,     -- SHA-256 (hex) of those bytes
  first_line_sha256 TEXT NOT NULL,     -- SHA-256 of the first line, to find earlier copies
  host_id           INTEGER,           -- host of its records
  lines             INTEGER NOT NULL,  -- whole lines read
  rejected_lines    INTEGER NOT NULL,  -- lines skipped as damaged (reported when loaded)
  loaded_at         INTEGER NOT NULL   -- time of the last load that added to it
);
CREATE INDEX IF NOT EXISTS source_file_first_line ON source_file(first_line_sha256);

-- Every copy of an out file that was loaded: loading any of them again adds nothing. (A shorter
-- copy never loaded itself, loaded after a longer one, cannot be told from a file of its own.)
CREATE TABLE IF NOT EXISTS source_copy (
  file_id   INTEGER NOT NULL REFERENCES source_file(file_id),
  path      TEXT NOT NULL,
  size      INTEGER NOT NULL,  -- bytes in whole lines
  sha256    TEXT NOT NULL,
  loaded_at INTEGER NOT NULL,
  PRIMARY KEY (sha256, size)
);

-- One row per host, as its latest survey described it.
CREATE TABLE IF NOT EXISTS host (
  host_id      INTEGER PRIMARY KEY,
  p_model      TEXT,     -- processor model as the client reports it
  client_cpus  INTEGER,  -- processors the client counts
  os_cpus      INTEGER,  -- processors the system counts
  measured_mhz INTEGER,  -- processor clock the collector measured at its latest start
  first_seen   INTEGER,  -- first and last cycle time in its records
  last_seen    INTEGER,
  standalone   INTEGER NOT NULL DEFAULT 0  -- 1: the out file of a run outside a client ("-t")
);

-- Display devices of each host ("edd" records): a PCI id and the device's name.
CREATE TABLE IF NOT EXISTS display_device (
  host_id   INTEGER NOT NULL,
  device_id TEXT NOT NULL,  -- PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx
  name      TEXT NOT NULL,  -- empty where the host had no pci.ids
  PRIMARY KEY (host_id, device_id, name)
);

-- GPUs of each host, as the client's coprocessor description gives them ("GPU" records).
CREATE TABLE IF NOT EXISTS gpu (
  host_id       INTEGER NOT NULL,
  vendor        TEXT NOT NULL,     -- NVIDIA, ATI, intel_gpu, ...
  device_index  INTEGER NOT NULL,
  name          TEXT,
  target        INTEGER,           -- -1 where the vendor has no target code
  compute_units INTEGER,
  clock_mhz     INTEGER,
  PRIMARY KEY (host_id, vendor, device_index)
);

-- One row per run of a collector process: from a process start to the next one in its file.
CREATE TABLE IF NOT EXISTS collector_run (
  run_id           INTEGER PRIMARY KEY,
  file_id          INTEGER NOT NULL REFERENCES source_file(file_id),
  start_line       INTEGER NOT NULL,  -- line of its "method 3" record in the file, from 1
  host_id          INTEGER,
  pid              INTEGER,
  start_clock      TEXT,              -- HH:MM:SS, the host's local time at the start
  measured_mhz     INTEGER,
  planned_seconds  INTEGER,           -- planned cycles x seconds per cycle
  credit_per_cycle REAL,
  planned_cycles   INTEGER,
  first_cycle      INTEGER,           -- cycle numbers this process wrote
  last_cycle       INTEGER,
  cycles           INTEGER NOT NULL DEFAULT 0,
  first_time       INTEGER,           -- first and last cycle time in its task records
  last_time        INTEGER,
  ended            INTEGER NOT NULL DEFAULT 0,  -- 1 when it wrote the end-of-run records
  UNIQUE (file_id, start_line)
);

-- One row per project per host, from the "active_project" and "projet" records.
CREATE TABLE IF NOT EXISTS project_host (
  host_id         INTEGER NOT NULL,
  project         TEXT NOT NULL,  -- the project's name
  url             TEXT,           -- its master URL
  project_host_id TEXT,           -- the host's id at that project
  measured_mhz    INTEGER,
  first_seen      INTEGER,
  last_seen       INTEGER,
  PRIMARY KEY (host_id, project)
);

-- One row per task of a host, whatever number of files or restarts it was seen in.
CREATE TABLE IF NOT EXISTS task (
  task_id            INTEGER PRIMARY KEY,
  host_id            INTEGER NOT NULL,
  project            TEXT NOT NULL,
  name               TEXT NOT NULL,  -- the result name; workunit + "_?" for a task whose closing
                                     -- records came without their run record
  workunit           TEXT,
  application        TEXT,
  friendly_name      TEXT,
  platform           TEXT,
  plan_class         TEXT,
  p_model            TEXT,           -- processor model as the task's records carry it
  resources          TEXT,           -- the client's text, "1 CPUs", "0.5 CPUs + 1 NVIDIA GPU"
  received           INTEGER,
  deadline           INTEGER,
  input_bytes        REAL,
  output_bytes       REAL,
  cpu_time           REAL,           -- final CPU time
  elapsed_time       REAL,           -- final elapsed time
  peak_working_set   REAL,           -- largest working set sample, bytes
  peak_slot_disk_kib REAL,           -- largest slot disk sample, KiB
  cycles_run         INTEGER,        -- cycles it ran, weighted by its CPU share
  first_seen         INTEGER,        -- first and last cycle time of a record about it
  last_seen          INTEGER,
  status             TEXT NOT NULL,  -- 'closed': its closing records were read;
                                     -- 'running': still running when its last run ended;
                                     -- 'seen': neither (yet);
                                     -- 'unseen': never tracked, known from its "unseen" record
                                     -- alone (the client had ended it between two cycles, or
                                     -- reported it before the collector saw it; "-a" only):
                                     -- received, deadline and sizes are the client's, the
                                     -- final times in the outcome columns
  closing_records    INTEGER NOT NULL DEFAULT 0,  -- sets of closing records read (a restart
                                                  -- or an overlapping file may repeat them)
  -- How the task ended as the client tells it, from its "outcome" record (a tracked task that
  -- did not end uploaded, or was gone before its final values were captured) or its "unseen"
  -- record; written only by a collector run with "-a". NULL where there was none: a task that
  -- ended uploaded has its values in the columns above.
  outcome_state        INTEGER,  -- the client's state: 3 compute error, 5 uploaded, 6 aborted,
                                 -- 7 upload failed; NULL when known from the history
  exit_status          INTEGER,  -- the client's exit status (negative for its own errors)
  outcome_cpu_time     REAL,     -- final CPU time as the client tells it
  outcome_elapsed_time REAL,     -- final elapsed time as the client tells it
  outcome_source       TEXT,     -- where they were found: 'state' (client_state.xml), 'list'
                                 -- (its task list), 'history' (its reported tasks), 'none'
                                 -- (the client no longer knew the task: the four above NULL)
  UNIQUE (host_id, project, name)
);
CREATE INDEX IF NOT EXISTS task_application ON task(project, application);

-- The samples of each task, one per cycle it was sampled in, from its closing records.
CREATE TABLE IF NOT EXISTS task_sample (
  task_id             INTEGER NOT NULL REFERENCES task(task_id),
  seq                 INTEGER NOT NULL,  -- 0 for the first sample
  working_set         REAL,              -- bytes
  cpu_time            REAL,              -- CPU time so far
  checkpoint_cpu_time REAL,              -- CPU time at the last checkpoint
  slot_disk_kib       REAL,
  PRIMARY KEY (task_id, seq)
) WITHOUT ROWID;

-- Tasks each host received per application since the last report ("New_wu" records).
CREATE TABLE IF NOT EXISTS new_tasks (
  host_id       INTEGER NOT NULL,
  project       TEXT NOT NULL,
  application   TEXT NOT NULL,
  friendly_name TEXT NOT NULL,
  reported      INTEGER NOT NULL,  -- time of the report
  count         INTEGER NOT NULL,
  PRIMARY KEY (host_id, project, application, friendly_name, reported)
);

-- Size of each application's files on each host ("Dl_app" records), the latest seen.
CREATE TABLE IF NOT EXISTS app_download (
  host_id       INTEGER NOT NULL,
  project       TEXT NOT NULL,
  application   TEXT NOT NULL,
  friendly_name TEXT NOT NULL,
  bytes         REAL,
  seen          INTEGER,
  PRIMARY KEY (host_id, project, application, friendly_name)
);
