#include "tracking/usage_accounting.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

#include "filesys.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

// The default floating-point form of the standard streams: %g with six significant digits.
std::string stream_form(double value) {
  char text[64];
  snprintf(text, sizeof text, "%g", value);
  return text;
}

// Appends one sample piece to a task's accumulated text, which starts with its identity text.
void append_sample(TextTable& table, const std::string& task_name, const std::string& identity,
                   const std::string& piece) {
  auto entry = table.find(task_name);
  if (entry == table.end()) {
    table[task_name] = identity + ";" + piece;
  } else {
    entry->second += ";" + piece;
  }
}

}  // namespace

std::string slots_directory(const Collector& c) {
  // Standalone, the collector's working folder is not a slot of the observed client.
  if (c.settings.standalone) return c.settings.boinc_dir + "/slots";
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return std::string();
  std::string cwd = buffer;
  for (char& ch : cwd) {
    if (ch == '\\') ch = '/';
  }
  size_t cut = cwd.rfind('/');
  return cut == std::string::npos ? std::string() : cwd.substr(0, cut);
}

void account_executing_task(Collector& c, const RESULT& r, const std::string& slot_text) {
  TrackingState& t = c.tables;
  const std::string& name = c.task.result_name;
  const std::string identity = t.Result[name];
  t.Run[run_key(t, name)] += c.correction_factor;

  if (t.Ecart_releve.find(name) == t.Ecart_releve.end()) {
    t.Ecart_releve[name] = (r.elapsed_time + r.estimated_cpu_time_remaining) / 1000.0;
    t.Prochain_releve[name] = 0.0;
  }
  if (!(static_cast<double>(c.now_time) > t.Prochain_releve[name])) return;
  t.Prochain_releve[name] = c.now_time + t.Ecart_releve[name];

  std::string slots = slots_directory(c);
  if (!slots.empty()) {
    double size = 0.0;
    dir_size((slots + "/" + slot_text).c_str(), size, true);
    append_sample(t.Occupation, name, identity, stream_form(size / 1024));
  }
  append_sample(t.Conso, name, identity, decimal_truncated(r.working_set_size_smoothed));
  append_sample(
      t.Check, name, identity,
      decimal_truncated(r.current_cpu_time) + "|" + decimal_truncated(r.checkpoint_cpu_time));
}

}  // namespace collector
