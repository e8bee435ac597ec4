-- The database collector_ingest fills from the collector's "out" files, in a project's own
-- MariaDB server: the same tables, columns, keys and meaning as the SQLite database of schema.sql,
-- whose comments say what each column holds; a test (tests/mariadb/schema_test.cc) keeps the two
-- alike. The comments here say what MariaDB needs beyond that.
--
-- Types: BIGINT where SQLite has INTEGER (64 bits, as SQLite's), DOUBLE where it has REAL, and
-- for TEXT, LONGTEXT: an out record may be 64 MiB long (outfile::kLongestRecord), and TEXT holds
-- only 65,535 bytes. A text column that is part of a key or an index is a VARCHAR, since InnoDB
-- keys only columns of a stated length; each length is stated where it is declared, and a key
-- stays within InnoDB's 3,072 bytes (a utf8mb4 character counts four, a VARCHAR's length two).
-- The SQLite table's surrogate keys (file_id, run_id, task_id: INTEGER PRIMARY KEY, numbered
-- by SQLite when a row comes without one) are AUTO_INCREMENT.
--
-- Text is utf8mb4 compared byte for byte (utf8mb4_nopad_bin), as SQLite compares TEXT: "Einstein"
-- and "einstein" are two projects, and so are "a" and "a " (a PAD SPACE collation, even
-- utf8mb4_bin, would take them for one key). Unlike SQLite, MariaDB refuses text that is not
-- UTF-8.
--
-- The REFERENCES of schema.sql are comments here: SQLite does not enforce them (foreign_keys is
-- off), and InnoDB would, making each loader's order of inserts matter.
--
-- A column whose name is a keyword of MariaDB's (source_file.lines) is quoted `so`, which SQLite
-- reads as well: the statements both databases share quote it the same way.
--
-- Engine InnoDB: transactions, and row locks for several loaders at once.
-- (schema.sql's version, PRAGMA user_version, has no counterpart yet.)

-- source_file, source_copy: a SHA-256 is 64 hex digits.
CREATE TABLE IF NOT EXISTS source_file (
  file_id           BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  path              LONGTEXT NOT NULL,
  size              BIGINT NOT NULL,
  sha256            LONGTEXT NOT NULL,
  first_line_sha256 VARCHAR(64) NOT NULL,
  host_id           BIGINT,
  `lines`           BIGINT NOT NULL,
  rejected_lines    BIGINT NOT NULL,
  loaded_at         BIGINT NOT NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
CREATE INDEX IF NOT EXISTS source_file_first_line ON source_file(first_line_sha256);

CREATE TABLE IF NOT EXISTS source_copy (
  file_id   BIGINT NOT NULL,  -- REFERENCES source_file(file_id)
  path      LONGTEXT NOT NULL,
  size      BIGINT NOT NULL,
  sha256    VARCHAR(64) NOT NULL,
  loaded_at BIGINT NOT NULL,
  PRIMARY KEY (sha256, size)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

CREATE TABLE IF NOT EXISTS host (
  host_id      BIGINT NOT NULL PRIMARY KEY,
  p_model      LONGTEXT,
  client_cpus  BIGINT,
  os_cpus      BIGINT,
  measured_mhz BIGINT,
  first_seen   BIGINT,
  last_seen    BIGINT,
  standalone   BIGINT NOT NULL DEFAULT 0
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- device_id: PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx&REV_xx is 44 characters; 128 leaves room for
-- the longer ids Windows gives some devices. name: a device's name from pci.ids, whose longest
-- names are about 100 characters; 255 as BOINC's own name fields.
CREATE TABLE IF NOT EXISTS display_device (
  host_id   BIGINT NOT NULL,
  device_id VARCHAR(128) NOT NULL,
  name      VARCHAR(255) NOT NULL,
  PRIMARY KEY (host_id, device_id, name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- vendor: the client's coprocessor type, a char[256] in BOINC's COPROC.
CREATE TABLE IF NOT EXISTS gpu (
  host_id       BIGINT NOT NULL,
  vendor        VARCHAR(255) NOT NULL,
  device_index  BIGINT NOT NULL,
  name          LONGTEXT,
  target        BIGINT,
  compute_units BIGINT,
  clock_mhz     BIGINT,
  PRIMARY KEY (host_id, vendor, device_index)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

CREATE TABLE IF NOT EXISTS collector_run (
  run_id           BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  file_id          BIGINT NOT NULL,  -- REFERENCES source_file(file_id)
  start_line       BIGINT NOT NULL,
  host_id          BIGINT,
  pid              BIGINT,
  start_clock      LONGTEXT,
  measured_mhz     BIGINT,
  planned_seconds  BIGINT,
  credit_per_cycle DOUBLE,
  planned_cycles   BIGINT,
  first_cycle      BIGINT,
  last_cycle       BIGINT,
  cycles           BIGINT NOT NULL DEFAULT 0,
  first_time       BIGINT,
  last_time        BIGINT,
  ended            BIGINT NOT NULL DEFAULT 0,
  UNIQUE (file_id, start_line)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- project: the project's name as the client has it, a char[256] in BOINC's PROJECT.
CREATE TABLE IF NOT EXISTS project_host (
  host_id         BIGINT NOT NULL,
  project         VARCHAR(255) NOT NULL,
  url             LONGTEXT,
  project_host_id LONGTEXT,
  measured_mhz    BIGINT,
  first_seen      BIGINT,
  last_seen       BIGINT,
  PRIMARY KEY (host_id, project)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- name: a result's name, varchar(254) in BOINC's server (result.name), or a workunit's name,
-- varchar(254) too (workunit.name), with "_?" after it: 256. application: app.name, varchar(254).
CREATE TABLE IF NOT EXISTS task (
  task_id              BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,
  host_id              BIGINT NOT NULL,
  project              VARCHAR(255) NOT NULL,
  name                 VARCHAR(256) NOT NULL,
  workunit             LONGTEXT,
  application          VARCHAR(254),
  friendly_name        LONGTEXT,
  platform             LONGTEXT,
  plan_class           LONGTEXT,
  p_model              LONGTEXT,
  resources            LONGTEXT,
  received             BIGINT,
  deadline             BIGINT,
  input_bytes          DOUBLE,
  output_bytes         DOUBLE,
  cpu_time             DOUBLE,
  elapsed_time         DOUBLE,
  peak_working_set     DOUBLE,
  peak_slot_disk_kib   DOUBLE,
  cycles_run           BIGINT,
  first_seen           BIGINT,
  last_seen            BIGINT,
  status               LONGTEXT NOT NULL,
  closing_records      BIGINT NOT NULL DEFAULT 0,
  outcome_state        BIGINT,
  exit_status          BIGINT,
  outcome_cpu_time     DOUBLE,
  outcome_elapsed_time DOUBLE,
  outcome_source       LONGTEXT,
  UNIQUE (host_id, project, name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
CREATE INDEX IF NOT EXISTS task_application ON task(project, application);

CREATE TABLE IF NOT EXISTS task_sample (
  task_id             BIGINT NOT NULL,  -- REFERENCES task(task_id)
  seq                 BIGINT NOT NULL,
  working_set         DOUBLE,
  cpu_time            DOUBLE,
  checkpoint_cpu_time DOUBLE,
  slot_disk_kib       DOUBLE,
  PRIMARY KEY (task_id, seq)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

-- friendly_name: app.user_friendly_name, varchar(254) in BOINC's server. The key is 3,070 bytes:
-- 763 characters of 4 bytes, three lengths of 2, two BIGINTs.
CREATE TABLE IF NOT EXISTS new_tasks (
  host_id       BIGINT NOT NULL,
  project       VARCHAR(255) NOT NULL,
  application   VARCHAR(254) NOT NULL,
  friendly_name VARCHAR(254) NOT NULL,
  reported      BIGINT NOT NULL,
  count         BIGINT NOT NULL,
  PRIMARY KEY (host_id, project, application, friendly_name, reported)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;

CREATE TABLE IF NOT EXISTS app_download (
  host_id       BIGINT NOT NULL,
  project       VARCHAR(255) NOT NULL,
  application   VARCHAR(254) NOT NULL,
  friendly_name VARCHAR(254) NOT NULL,
  bytes         DOUBLE,
  seen          BIGINT,
  PRIMARY KEY (host_id, project, application, friendly_name)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_nopad_bin;
