#include "tools/ingest/file_loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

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
// with.
std::optional<EarlierLoad> earlier_load_of(FILE* f, std::vector<EarlierLoad> candidates,
                                           std::string& chunk, int* error) {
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
  if (ferror(f)) *error = errno ? errno : EIO;
  return found;
}

std::vector<EarlierLoad> loads_with_first_line(Database& db, const std::string& first_hash,
                                               int* status) {
  Statement query(db.handle(),
                  "SELECT file_id, size, lines, sha256 FROM source_file "
                  "WHERE first_line_sha256 = ?1 ORDER BY size");
  query.bind(1, std::string_view(first_hash));
  std::vector<EarlierLoad> loads;
  int step;
  while ((step = query.step()) == SQLITE_ROW) {
    loads.push_back({query.integer(0), static_cast<uint64_t>(query.integer(1)),
                     static_cast<uint64_t>(query.integer(2)), query.text(3)});
  }
  if (step != SQLITE_DONE) *status = step;
  return loads;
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
bool copy_loaded(Database& db, uint64_t size, const std::string& sha256) {
  Statement query(db.handle(), "SELECT 1 FROM source_copy WHERE sha256 = ?1 AND size = ?2");
  query.bind(1, std::string_view(sha256)).bind(2, static_cast<int64_t>(size));
  return query.step() == SQLITE_ROW;
}

// The load of one file in a savepoint of its own: whatever fails, nothing of the file stays.
LoadReport load_in_savepoint(Database& db, RecordStatements& statements, const std::string& path,
                             int64_t now, std::string& chunk) {
  File f(fopen(path.c_str(), "rb"));
  if (!f) return failed(strerror(errno));
  std::optional<std::string> first = first_line(f.get(), chunk);
  if (!first) return not_out_file("no whole line in it");
  Sha256 first_hash;
  first_hash.update(*first);

  if (db.exec("SAVEPOINT load_file") != SQLITE_OK) return failed(db.message());
  auto abandon = [&](LoadReport report) {
    db.exec("ROLLBACK TO load_file; RELEASE load_file");
    return report;
  };

  int status = SQLITE_OK;
  std::vector<EarlierLoad> candidates = loads_with_first_line(db, first_hash.hex(), &status);
  if (status != SQLITE_OK) return abandon(failed(db.message()));
  int read_error = 0;
  std::optional<EarlierLoad> earlier;
  if (!candidates.empty()) earlier = earlier_load_of(f.get(), candidates, chunk, &read_error);
  if (read_error) return abandon(failed(strerror(read_error)));
  // The same bytes and no more: nothing to add, and no need to read them again.
  struct stat about;
  if (earlier && fstat(fileno(f.get()), &about) == 0 &&
      static_cast<uint64_t>(about.st_size) == earlier->size) {
    LoadReport report;
    report.outcome = LoadReport::Outcome::kUnchanged;
    return abandon(report);
  }

  int64_t file_id;
  if (earlier) {
    file_id = earlier->file_id;
  } else {
    Statement insert(db.handle(),
                     "INSERT INTO source_file (path, size, sha256, first_line_sha256, lines, "
                     "rejected_lines, loaded_at) VALUES (?1, 0, '', ?2, 0, 0, ?3)");
    insert.bind(1, std::string_view(path)).bind(2, std::string_view(first_hash.hex())).bind(3, now);
    if (insert.run() != SQLITE_DONE) return abandon(failed(db.message()));
    file_id = sqlite3_last_insert_rowid(db.handle());
  }
  uint64_t loaded_lines = earlier ? earlier->lines : 0;

  LoadReport report;
  RecordStore store(db.handle(), statements, file_id);
  bool is_out_file = true;
  bool first_record = true;
  uint64_t rejected_in_all = 0;
  outfile::OutReader reader([&](outfile::Record&& record, uint64_t line) {
    if (first_record) {
      first_record = false;
      // Every out file opens with the record of its process start.
      if (line != 1 || !std::holds_alternative<outfile::ProcessStart>(record)) {
        is_out_file = false;
        const auto* rejected = std::get_if<outfile::Rejected>(&record);
        report.error = "line 1 is no process start record" +
                       (rejected ? " (" + rejected->reason + ")" : std::string());
      }
    }
    if (!is_out_file) return;
    bool fresh = line > loaded_lines;
    if (const auto* rejected = std::get_if<outfile::Rejected>(&record)) {
      ++rejected_in_all;
      if (fresh) note_problem(report, std::to_string(line) + ": " + rejected->reason);
      return;
    }
    store.take(record, line, fresh);
  });

  rewind(f.get());
  outfile::LineSplitter splitter;
  uint64_t held_offset = 0;  // where the lines the reader holds start
  Sha256 running, whole;
  while (is_out_file && store.status() == SQLITE_OK) {
    size_t got = fread(chunk.data(), 1, chunk.size(), f.get());
    if (got == 0) break;
    std::string_view bytes(chunk.data(), got);
    // The hash covers whole lines only: a line still being written is not loaded yet.
    size_t last_feed = bytes.rfind('\n');
    if (last_feed != std::string_view::npos) {
      running.update(bytes.substr(0, last_feed + 1));
      whole = running;
      running.update(bytes.substr(last_feed + 1));
    } else {
      running.update(bytes);
    }
    splitter.feed(bytes, [&](std::string_view line, uint64_t number, bool too_long) {
      if (too_long) {
        reader.reject_line(number, outfile::too_long_reason(splitter.longest()));
        return;
      }
      reader.read_line(line, number);
      if (reader.held_since() == number) held_offset = splitter.whole_bytes() - line.size() - 1;
    });
  }
  if (ferror(f.get())) return abandon(failed(strerror(errno ? errno : EIO)));
  if (!is_out_file) return abandon(not_out_file(report.error));
  // A task's closing records at the very end, without their run record: the file was copied
  // while the collector wrote them. They are loaded with the rest of them, from a longer copy.
  uint64_t lines = splitter.lines();
  uint64_t size = splitter.whole_bytes();
  std::string whole_hash = whole.hex();
  if (std::optional<uint64_t> held = reader.held_since()) {
    reader.drop_held();
    note_problem(report, std::to_string(*held) + "-" + std::to_string(lines) +
                             ": the records of a task cut short at the end (not loaded)");
    lines = *held - 1;
    size = held_offset;
    std::optional<std::string> prefix_hash = hash_of_first(f.get(), size, chunk);
    if (!prefix_hash) return abandon(failed(strerror(errno ? errno : EIO)));
    whole_hash = *prefix_hash;
  }
  reader.finish();
  store.finish();
  if (store.status() != SQLITE_OK) return abandon(failed(store.error()));

  if (splitter.pending_bytes() > 0) {
    note_problem(report, std::to_string(splitter.lines() + 1) +
                             ": cut short: no line feed at the end (not loaded)");
  }
  if ((earlier && size == earlier->size) || copy_loaded(db, size, whole_hash)) {
    report.outcome = LoadReport::Outcome::kUnchanged;
    return abandon(report);
  }

  Statement update(db.handle(),
                   "UPDATE source_file SET path = ?2, size = ?3, sha256 = ?4, lines = ?5, "
                   "rejected_lines = ?6, host_id = ?7, loaded_at = ?8 WHERE file_id = ?1");
  update.bind(1, file_id)
      .bind(2, std::string_view(path))
      .bind(3, static_cast<int64_t>(size))
      .bind(4, std::string_view(whole_hash))
      .bind(5, static_cast<int64_t>(lines))
      .bind(6, static_cast<int64_t>(rejected_in_all))
      .bind(7, store.host_id())
      .bind(8, now);
  if (update.run() != SQLITE_DONE) return abandon(failed(db.message()));
  Statement copy(db.handle(),
                 "INSERT INTO source_copy (file_id, path, size, sha256, loaded_at) "
                 "VALUES (?1, ?2, ?3, ?4, ?5)");
  copy.bind(1, file_id)
      .bind(2, std::string_view(path))
      .bind(3, static_cast<int64_t>(size))
      .bind(4, std::string_view(whole_hash))
      .bind(5, now);
  if (copy.run() != SQLITE_DONE) return abandon(failed(db.message()));
  if (db.exec("RELEASE load_file") != SQLITE_OK) return abandon(failed(db.message()));
  report.outcome = LoadReport::Outcome::kLoaded;
  report.first_line = loaded_lines + 1;
  report.last_line = lines;
  return report;
}

}  // namespace

BatchLoader::BatchLoader(Database& db) : db_(db), statements_(db.handle()), chunk_(kChunk, '\0') {}

BatchLoader::~BatchLoader() { finish(); }

std::vector<Loaded> BatchLoader::add(const std::string& path, int64_t now) {
  if (!open_) {
    // The batch holds the write lock: two loads of copies of one file cannot both take it for
    // new, and another load waits for one batch at most.
    if (db_.exec("BEGIN IMMEDIATE") != SQLITE_OK) return {{path, failed(db_.message())}};
    open_ = true;
    opened_ = std::chrono::steady_clock::now();
  }
  pending_.push_back({path, load_in_savepoint(db_, statements_, path, now, chunk_)});
  if (pending_.size() >= kBatchFiles || std::chrono::steady_clock::now() - opened_ >= kBatchTime) {
    return finish();
  }
  return {};
}

std::vector<Loaded> BatchLoader::finish() {
  if (open_ && db_.exec("COMMIT") != SQLITE_OK) {
    std::string error = "the commit failed: " + db_.message();
    db_.exec("ROLLBACK");
    for (Loaded& loaded : pending_) {
      if (loaded.report.outcome != LoadReport::Outcome::kLoaded) continue;
      LoadReport not_loaded = failed(error);
      not_loaded.problems = std::move(loaded.report.problems);
      not_loaded.rejected = loaded.report.rejected;
      loaded.report = std::move(not_loaded);
    }
  }
  open_ = false;
  return std::move(pending_);
}

LoadReport load_file(Database& db, const std::string& path, int64_t now) {
  BatchLoader batch(db);
  std::vector<Loaded> done = batch.add(path, now);
  if (done.empty()) done = batch.finish();
  return done.front().report;
}

}  // namespace collector::ingest
