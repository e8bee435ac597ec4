#include "run/startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "boinc_api.h"
#include "filesys.h"
#include "run/command_line.h"
#include "store/cache_file.h"
#include "store/checkpoint_file.h"
#include "store/client_dirs.h"

namespace collector {

namespace {

constexpr const char* kInitialisation = "%s initialisation\n";
constexpr const char* kInitFailed = "%s boinc_init returned %d\n";
constexpr const char* kOutputOpenFailed = "%s output open failed:\n";
constexpr const char* kResolvedName = "%s resolved name %s, retval %s\n";
constexpr const char* kOutputCutFailed = "%s output cut failed: %s\n";
constexpr const char* kMethodRecord = "%s method 3;%d\n";
constexpr const char* kRunLengthRecord = "Longueur_wu;%d\n";
constexpr const char* kCreditRecord = "Credit_cycle;%f;%d\n";

std::string resolve(const char* logical_name) {
  char physical[512];
  boinc_resolve_filename(logical_name, physical, sizeof physical);
  return physical;
}

// The length of the first size bytes of the file up to and with their last line feed (0 when
// they have none), or -1 when they cannot be read.
off_t whole_lines_length(int fd, off_t size) {
  char block[4096];
  off_t end = size;
  while (end > 0) {
    off_t start = std::max<off_t>(0, end - static_cast<off_t>(sizeof block));
    ssize_t got = pread(fd, block, static_cast<size_t>(end - start), start);
    if (got != end - start) return -1;
    const void* feed = memrchr(block, '\n', static_cast<size_t>(got));
    if (feed != nullptr) return start + (static_cast<const char*>(feed) - block) + 1;
    end = start;
  }
  return 0;
}

// Every flush ends with a whole record, so an output file that does not end with a line feed was
// cut inside a flush by a crash. Its last line was never a whole record, and the cycle that was
// writing it runs again from the checkpoint; left in place, it would have the first record of
// this start glued to it. Returns 0 or the errno of the failed step; a file that is not there
// yet is nothing to cut.
int cut_partial_last_line(const std::string& path) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  errno = 0;
  off_t size = lseek(fd, 0, SEEK_END);
  off_t kept = size < 0 ? -1 : whole_lines_length(fd, size);
  int status = 0;
  if (kept < 0) {
    status = errno != 0 ? errno : EIO;  // a short read sets none
  } else if (kept < size && ftruncate(fd, kept) != 0) {
    status = errno;
  }
  close(fd);
  return status;
}

// A restart appends to the output file; a fresh start (no checkpoint) truncates it. A
// checkpoint that cannot be read gives a fresh start's counters, but the output is still
// appended to, so that nothing already observed is lost.
int open_output_and_restore_counters(Collector& c) {
  FILE* checkpoint = boinc_fopen(c.settings.checkpoint_path.c_str(), "r");
  int status;
  if (checkpoint) {
    int cut_status = cut_partial_last_line(c.settings.output_path);
    if (cut_status != 0) {
      diag(c.platform, kOutputCutFailed, c.platform.msg_prefix().c_str(), strerror(cut_status));
    }
    status = c.out.open(c.settings.output_path, "ab");
    if (!read_checkpoint(checkpoint, c.cycle_count, c.last_cycle_time, c.run_start_time)) {
      c.cycle_count = c.last_cycle_time = c.run_start_time = 0;
    }
    fclose(checkpoint);
  } else {
    status = c.out.open(c.settings.output_path, "wb");
  }
  return status;
}

void restore_tables(Collector& c) {
  FILE* cache = boinc_fopen(c.settings.cache_path.c_str(), "r");
  if (!cache) return;
  read_cache(cache, c.tables);
  fclose(cache);
}

}  // namespace

void clear_run_tables(TrackingState& tables) {
  tables.Active_project.clear();
  tables.Dl_app.clear();
  tables.Project.clear();
  tables.App.clear();
  tables.Platform.clear();
  tables.New_wu.clear();
}

int start_up(Collector& c, int argc, const char* const* argv) {
  Platform& p = c.platform;
  parse_command_line(argc, argv, c.settings);
  diag(p, kInitialisation, p.msg_prefix().c_str());

  int init_status = p.boinc_init();
  if (init_status != 0) {
    diag(p, kInitFailed, p.msg_prefix().c_str(), init_status);
    return init_status;
  }
  if (!c.settings.standalone) {
    p.get_init_data(c.init_data);
    c.settings.boinc_dir = derive_boinc_dir_from_cwd();
  }

  c.settings.output_path = resolve("out");
  c.settings.checkpoint_path = resolve("checkpoint");
  if (c.settings.standalone) {
    c.settings.cache_path = "cache";
    c.settings.coproc_path = "coproc.txt";
  } else {
    c.settings.cache_path = std::string(c.init_data.project_dir) + "/cache";
    c.settings.coproc_path = std::string(c.init_data.boinc_dir) + "/slots/" +
                             std::to_string(c.init_data.slot) + "/coproc.txt";
  }

  int open_status = open_output_and_restore_counters(c);
  if (open_status != 0) {
    diag(p, kOutputOpenFailed, p.msg_prefix().c_str());
    diag(p, kResolvedName, p.msg_prefix().c_str(), c.settings.output_path.c_str(),
         strerror(open_status));
    perror("open");
    return 1;
  }
  remove_stale_cache_temps(c.settings.cache_path);
  restore_tables(c);

  c.run_start_time = p.now();
  if (c.tables.Last_new_wu == 0) c.tables.Last_new_wu = c.run_start_time;

  c.out.printf(kMethodRecord, p.msg_prefix().c_str(), p.measure_cpu_mhz());
  c.out.printf(kRunLengthRecord,
               static_cast<int32_t>(static_cast<uint32_t>(c.settings.cycle_target) *
                                    static_cast<uint32_t>(c.settings.cycle_period)));
  c.out.printf(kCreditRecord, c.settings.credit_per_cycle, c.settings.cycle_target);
  c.out.flush();

  if (c.cycle_count == 0) clear_run_tables(c.tables);
  return kStartedUp;
}

}  // namespace collector
