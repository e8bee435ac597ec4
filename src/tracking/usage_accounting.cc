/*
 * Adds one cycle to an executing task's run value and, when a sample is due, appends its slot
 * size, working set and CPU times to per-task texts. The run value grows on every call, before the
 * due check can return early. Sampling state is kept per task name in the tracking tables.
 */
#include "tracking/usage_accounting.h"

#include "text/text.h"
#include "tracking/task_text.h"

namespace collector {

namespace {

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

void account_executing_task(Disk& disk, const CycleFacts& cycle, TrackingState& t,
                            const std::string& name, const RESULT& r) {
  const std::string identity = t.Result[name];
  t.Run[run_key(t, name)] += cycle.correction_factor;

  if (t.Ecart_releve.find(name) == t.Ecart_releve.end()) {
    // Set at first sight only, so later estimates don't change the spacing: 600 s elapsed plus
    // 9400 s remaining gives a sample every 10 s.
    t.Ecart_releve[name] = (r.elapsed_time + r.estimated_cpu_time_remaining) / 1000.0;
    // Zero makes the first sample due at once.
    t.Prochain_releve[name] = 0.0;
  }
  if (!(static_cast<double>(cycle.now) > t.Prochain_releve[name])) return;
  t.Prochain_releve[name] = cycle.now + t.Ecart_releve[name];

  // Without a slots directory only this sample is skipped, so Occupation can hold fewer pieces
  // than Conso and Check.
  if (!cycle.slots_dir.empty()) {
    // A slot that cannot be read counts as empty.
    double size = disk.tree_size(cycle.slots_dir + "/" + std::to_string(r.slot)).value_or(0.0);
    append_sample(t.Occupation, name, identity, stream_form(size / 1024));
  }
  append_sample(t.Conso, name, identity, decimal_truncated(r.working_set_size_smoothed));
  append_sample(
      t.Check, name, identity,
      decimal_truncated(r.current_cpu_time) + "|" + decimal_truncated(r.checkpoint_cpu_time));
}

}  // namespace collector
