#include "tools/ingest/file_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "outfile/out_reader.h"
#include "tools/ingest/record_store.h"
#include "tools/ingest/sha256.h"

namespace collector::ingest {

namespace {

// What the loader reads a file in. A line longer than a chunk is gathered by the reader's line
// splitter, up to the longest record it reads (outfile::kLongestRecord).
constexpr size_t kChunk = 1 << 20;

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A load of the same lineage of bytes done before.
struct EarlierLoad {
  int64_t file_id = 0;
  uint64_t size = 0;
  uint64_t lines = 0;
  std::string sha256;
};

LoadReport failed(std::string error) {
  LoadReport report;
  report.outcome = LoadReport::Outcome::kFailed;
  report.error = std::move(error);
  return report;
}

LoadReport not_out_file(std::string why) {
  LoadReport report;
  report.outcome = LoadReport::Outcome::kNotOutFile;
  report.error = std::move(why);
  return report;
}

// The first line with its line feed; nothing when the file holds no whole line, or none within
// the longest record the reader reads.
std::optional<std::string> first_line(FILE* f, std::string& chunk) {
  std::string line;
  while (line.size() <= outfile::kLongestRecord) {
    size_t got = fread(chunk.data(), 1, chunk.size(), f);
    if (got == 0) return std::nullopt;
    std::string_view bytes(chunk.data(), got);
    size_t end = bytes.find('\n');
    if (end != std::string_view::npos) return line.append(bytes.substr(0, end + 1));
    line.append(bytes);
  }
  return std::nullopt;
}

// Of the earlier loads whose first line is this file's, the longest whose bytes this file starts
// with; *read says whether the file could be read.
std::optional<EarlierLoad> earlier_load_of(FILE* f, std::vector<EarlierLoad> candidates,
                                           std::string& chunk, Status* read) {
  rewind(f);
  Sha256 hash;
  uint64_t offset = 0;
  std::optional<EarlierLoad> found;
  size_t next = 0;  // candidates are in increasing size
  while (next < candidates.size()) {
    size_t got = fread(chunk.data(), 1, chunk.size(), f);
    if (got == 0) break;
    std::string_view bytes(chunk.data(), got);
    while (!bytes.empty() && next < candidates.size()) {
      uint64_t want = candidates[next].size - offset;
      size_t take = static_cast<size_t>(std::min<uint64_t>(want, bytes.size()));
      hash.update(bytes.substr(0, take));
      offset += take;
      bytes.remove_prefix(take);
      if (offset == candidates[next].size) {
        if (hash.hex() == candidates[next].sha256) found = candidates[next];
        ++next;
      }
    }
  }
  if (ferror(f)) *read = Status::from_errno(errno ? errno : EIO);
  return found;
}

Status loads_with_first_line(Database& db, SourceStatements& sql, const std::string& first_hash,
                             std::vector<EarlierLoad>* loads) {
  Statement& query = sql.loads_with_first_line;
  query.bind(":first_line_sha256", std::string_view(first_hash));
  int step;
  while ((step = query.step()) == SQLITE_ROW) {
    loads->push_back({query.integer(0), static_cast<uint64_t>(query.integer(1)),
                      static_cast<uint64_t>(query.integer(2)), query.text(3)});
  }
  query.reset();
  return step == SQLITE_DONE ? Status() : Status(step, db.message());
}

void note_problem(LoadReport& report, std::string problem) {
  ++report.rejected;
  if (report.problems.size() < kProblemsShown) report.problems.push_back(std::move(problem));
}

// The hash of the file's first size bytes.
std::optional<std::string> hash_of_first(FILE* f, uint64_t size, std::string& chunk) {
  rewind(f);
  Sha256 hash;
  while (size > 0) {
    size_t got = fread(chunk.data(), 1, static_cast<size_t>(std::min<uint64_t>(size, kChunk)), f);
    if (got == 0) return std::nullopt;
    hash.update(std::string_view(chunk.data(), got));
    size -= got;
  }
  return hash.hex();
}

// A copy with these bytes was loaded before: a shorter copy of a file continued since.
bool copy_loaded(SourceStatements& sql, uint64_t size, const std::string& sha256) {
  Statement& query = sql.copy_loaded;
  bool found = query.bind(":sha256", std::string_view(sha256))
                   .bind(":size", static_cast<int64_t>(size))
                   .step() == SQLITE_ROW;
  query.reset();
  return found;
}

// The row of a file first loaded; its sizes and hash are written once its lines are.
std::optional<int64_t> new_source_file(Database& db, SourceStatements& sql, const std::string& path,
                                       const std::string& first_hash, int64_t now) {
  if (sql.insert_file.bind(":path", std::string_view(path))
          .bind(":first_line_sha256", std::string_view(first_hash))
          .bind(":now", now)
          .run() != SQLITE_DONE) {
    return std::nullopt;
  }
  return db.last_insert_rowid();
}

// What the reading of a file's lines found: the whole lines to count as loaded and their hash.
struct ReadLines {
  uint64_t lines = 0;
  uint64_t size = 0;
  std::string sha256;
  uint64_t rejected_in_all = 0;  // damaged lines in the whole file, those loaded before included
};

// The records of one file as the reader hands them over: the first must open a process run,
// or the file is no out file; damaged ones are counted and the fresh of them reported; the others
// go to the store.
class OutFileRecords {
 public:
  // The lines after loaded_lines are fresh; damaged lines are noted in report.
  OutFileRecords(RecordStore& store, uint64_t loaded_lines, LoadReport& report)
      : store_(store), loaded_lines_(loaded_lines), report_(report) {}

  void take(outfile::Record&& record, uint64_t line) {
    if (first_record_) {
      first_record_ = false;
      is_out_file_ = opens_out_file(record, line);
    }
    if (!is_out_file_) return;
    bool fresh = line > loaded_lines_;
    if (const auto* rejected = std::get_if<outfile::Rejected>(&record)) {
      ++rejected_in_all_;
      if (fresh) note_problem(report_, std::to_string(line) + ": " + rejected->reason);
      return;
    }
    store_.take(record, line, fresh);
  }

  // Until the first record showed otherwise.
  bool is_out_file() const { return is_out_file_; }
  uint64_t rejected_in_all() const { return rejected_in_all_; }

 private:
  // Every out file opens with the record of its process start; otherwise the report's error
  // says what its first line is.
  bool opens_out_file(const outfile::Record& record, uint64_t line) {
    if (line == 1 && std::holds_alternative<outfile::ProcessStart>(record)) return true;
    const auto* rejected = std::get_if<outfile::Rejected>(&record);
    report_.error = "line 1 is no process start record" +
                    (rejected ? " (" + rejected->reason + ")" : std::string());
    return false;
  }

  RecordStore& store_;
  uint64_t loaded_lines_;
  LoadReport& report_;
  bool first_record_ = true;
  bool is_out_file_ = true;
  uint64_t rejected_in_all_ = 0;
};

// The hash of a file's whole lines, fed its bytes as they are read: a line still being written
// is not loaded yet, so its bytes count once its line feed is read.
class WholeLinesHash {
 public:
  void update(std::string_view bytes) {
    size_t last_feed = bytes.rfind('\n');
    if (last_feed == std::string_view::npos) {
      running_.update(bytes);
      return;
    }
    running_.update(bytes.substr(0, last_feed + 1));
    whole_ = running_;
    running_.update(bytes.substr(last_feed + 1));
  }
  std::string hex() const { return whole_.hex(); }

 private:
  Sha256 running_, whole_;
};

// Hands the lines of bytes to the reader, one past the longest record as rejected, and keeps in
// *held_offset where the lines start that the reader holds back, once it begins to hold them.
void read_lines(std::string_view bytes, outfile::LineSplitter& splitter, outfile::OutReader& reader,
                uint64_t* held_offset) {
  splitter.feed(bytes, [&](std::string_view line, uint64_t number, bool too_long) {
    if (too_long) {
      reader.reject_line(number, outfile::too_long_reason(splitter.longest()));
      return;
    }
    reader.read_line(line, number);
    if (reader.held_since() == number) *held_offset = splitter.whole_bytes() - line.size() - 1;
  });
}

// A task's closing records at the very end, from line held on (at byte held_offset), without
// their run record: the file was copied while the collector wrote them. They are loaded with the
// rest of them, from a longer copy, so read counts only the lines before them; the report says
// they wait.
Status leave_out_cut_task(FILE* f, outfile::OutReader& reader, uint64_t held, uint64_t held_offset,
                          std::string& chunk, LoadReport& report, ReadLines* read) {
  reader.drop_held();
  report.deferred_first = held;
  report.deferred_last = read->lines;
  read->lines = held - 1;
  read->size = held_offset;
  std::optional<std::string> prefix_hash = hash_of_first(f, read->size, chunk);
  if (!prefix_hash) return Status::from_errno(errno ? errno : EIO);
  read->sha256 = *prefix_hash;
  return Status();
}

// Reads the file's records into the store, the lines after loaded_lines as fresh ones, noting
// damaged lines in report. The report of a file that is not loaded, or nothing.
std::optional<LoadReport> read_records(File& f, RecordStore& store, uint64_t loaded_lines,
                                       std::string& chunk, LoadReport& report, ReadLines* read) {
  OutFileRecords records(store, loaded_lines, report);
  outfile::OutReader reader(
      [&](outfile::Record&& record, uint64_t line) { records.take(std::move(record), line); });
  rewind(f.get());
  outfile::LineSplitter splitter;
  uint64_t held_offset = 0;  // where the lines the reader holds start
  WholeLinesHash whole;
  while (records.is_out_file() && store.status().ok()) {
    size_t got = fread(chunk.data(), 1, chunk.size(), f.get());
    if (got == 0) break;
    whole.update(std::string_view(chunk.data(), got));
    read_lines(std::string_view(chunk.data(), got), splitter, reader, &held_offset);
  }
  if (ferror(f.get())) return failed(strerror(errno ? errno : EIO));
  if (!records.is_out_file()) return not_out_file(report.error);
  read->lines = splitter.lines();
  read->size = splitter.whole_bytes();
  read->sha256 = whole.hex();
  if (std::optional<uint64_t> held = reader.held_since()) {
    Status left_out = leave_out_cut_task(f.get(), reader, *held, held_offset, chunk, report, read);
    if (!left_out.ok()) return failed(left_out.message());
  }
  reader.finish();
  if (splitter.pending_bytes() > 0) {
    note_problem(report, std::to_string(splitter.lines() + 1) +
                             ": cut short: no line feed at the end (not loaded)");
  }
  read->rejected_in_all = records.rejected_in_all();
  return std::nullopt;
}

// Says in source_file how far the file is loaded, and keeps this copy's bytes in source_copy.
int record_load(SourceStatements& sql, int64_t file_id, const std::string& path,
                const ReadLines& read, std::optional<int64_t> host_id, int64_t now) {
  int status = sql.update_file.bind(":file_id", file_id)
                   .bind(":path", std::string_view(path))
                   .bind(":size", static_cast<int64_t>(read.size))
                   .bind(":sha256", std::string_view(read.sha256))
                   .bind(":lines", static_cast<int64_t>(read.lines))
                   .bind(":rejected_lines", static_cast<int64_t>(read.rejected_in_all))
                   .bind(":host", host_id)
                   .bind(":now", now)
                   .run();
  if (status != SQLITE_DONE) return status;
  return sql.insert_copy.bind(":file_id", file_id)
      .bind(":path", std::string_view(path))
      .bind(":size", static_cast<int64_t>(read.size))
      .bind(":sha256", std::string_view(read.sha256))
      .bind(":now", now)
      .run();
}

LoadReport unchanged() {
  LoadReport report;
  report.outcome = LoadReport::Outcome::kUnchanged;
  return report;
}

// The load of one file in a savepoint of its own: whatever fails, nothing of the file stays.
LoadReport load_in_savepoint(Database& db, LoadStatements& sql, const std::string& path,
                             int64_t now, std::string& chunk) {
  File f(fopen(path.c_str(), "rb"));
  if (!f) return failed(strerror(errno));
  std::optional<std::string> first = first_line(f.get(), chunk);
  if (!first) return not_out_file("no whole line in it");
  Sha256 first_hash;
  first_hash.update(*first);

  Transaction savepoint = Transaction::savepoint(db, "load_file");
  if (!savepoint.began().ok()) return failed(savepoint.began().message());
  std::vector<EarlierLoad> candidates;
  Status looked_up = loads_with_first_line(db, sql.source, first_hash.hex(), &candidates);
  if (!looked_up.ok()) return failed(looked_up.message());
  Status read_before;
  std::optional<EarlierLoad> earlier;
  if (!candidates.empty()) earlier = earlier_load_of(f.get(), candidates, chunk, &read_before);
  if (!read_before.ok()) return failed(read_before.message());
  // The same bytes and no more: nothing to add, and no need to read them again.
  struct stat about;
  if (earlier && fstat(fileno(f.get()), &about) == 0 &&
      static_cast<uint64_t>(about.st_size) == earlier->size) {
    return unchanged();
  }
  std::optional<int64_t> file_id =
      earlier ? earlier->file_id : new_source_file(db, sql.source, path, first_hash.hex(), now);
  if (!file_id) return failed(db.message());

  LoadReport report;
  RecordStore store(db.handle(), sql.records, *file_id);
  ReadLines read;
  uint64_t loaded_lines = earlier ? earlier->lines : 0;
  if (std::optional<LoadReport> not_loaded =
          read_records(f, store, loaded_lines, chunk, report, &read)) {
    return *not_loaded;
  }
  store.finish();
  if (!store.status().ok()) return failed(store.status().message());
  if ((earlier && read.size == earlier->size) || copy_loaded(sql.source, read.size, read.sha256)) {
    report.outcome = LoadReport::Outcome::kUnchanged;
    return report;
  }
  if (record_load(sql.source, *file_id, path, read, store.host_id(), now) != SQLITE_DONE) {
    return failed(db.message());
  }
  if (Status committed = savepoint.commit(); !committed.ok()) return failed(committed.message());
  report.outcome = LoadReport::Outcome::kLoaded;
  report.first_line = loaded_lines + 1;
  report.last_line = read.lines;
  return report;
}

}  // namespace

SourceStatements::SourceStatements(sqlite3* db)
    : loads_with_first_line(db,
                            "SELECT file_id, size, lines, sha256 FROM source_file "
                            "WHERE first_line_sha256 = :first_line_sha256 ORDER BY size"),
      copy_loaded(db, "SELECT 1 FROM source_copy WHERE sha256 = :sha256 AND size = :size"),
      insert_file(
          db,
          "INSERT INTO source_file (path, size, sha256, first_line_sha256, lines, "
          "rejected_lines, loaded_at) VALUES (:path, 0, '', :first_line_sha256, 0, 0, :now)"),
      update_file(db,
                  "UPDATE source_file SET path = :path, size = :size, sha256 = :sha256, "
                  "lines = :lines, rejected_lines = :rejected_lines, host_id = :host, "
                  "loaded_at = :now WHERE file_id = :file_id"),
      insert_copy(db,
                  "INSERT INTO source_copy (file_id, path, size, sha256, loaded_at) "
                  "VALUES (:file_id, :path, :size, :sha256, :now)") {}

BatchLoader::BatchLoader(Database& db)
    : db_(db),
      statements_{RecordStatements(db.handle()), SourceStatements(db.handle())},
      chunk_(kChunk, '\0') {}

std::vector<Loaded> BatchLoader::add(const std::string& path, int64_t now) {
  if (!batch_) {
    // The batch holds the write lock: two loads of copies of one file cannot both take it for
    // new, and another load waits for one batch at most.
    Transaction batch = Transaction::begin(db_, Transaction::Lock::kImmediate);
    if (!batch.began().ok()) return {{path, failed(batch.began().message())}};
    batch_.emplace(std::move(batch));
    opened_ = std::chrono::steady_clock::now();
  }
  pending_.push_back({path, load_in_savepoint(db_, statements_, path, now, chunk_)});
  if (pending_.size() >= kBatchFiles || std::chrono::steady_clock::now() - opened_ >= kBatchTime) {
    return finish();
  }
  return {};
}

std::vector<Loaded> BatchLoader::finish() {
  Status committed = batch_ ? batch_->commit() : Status();
  if (!committed.ok()) {
    std::string error = "the commit failed: " + committed.message();
    batch_->rollback();
    for (Loaded& loaded : pending_) {
      if (loaded.report.outcome != LoadReport::Outcome::kLoaded) continue;
      LoadReport not_loaded = failed(error);
      not_loaded.problems = std::move(loaded.report.problems);
      not_loaded.rejected = loaded.report.rejected;
      loaded.report = std::move(not_loaded);
    }
  }
  batch_.reset();
  return std::move(pending_);
}

LoadReport load_file(Database& db, const std::string& path, int64_t now) {
  BatchLoader batch(db);
  std::vector<Loaded> done = batch.add(path, now);
  if (done.empty()) done = batch.finish();
  return done.front().report;
}

}  // namespace collector::ingest
