/*
 * Makes one pass over the tasks, keeping the closed ones and sorting them into drawn points,
 * per-application tallies and counts of what cannot be drawn. The plot, its notes and the summary
 * come from the tasks that have all three times; the detailed table lists every closed task,
 * whatever it lacks. Shares, lateness and allowed hours all rest on the same difference of two
 * optional times, so a missing time carries through as no value.
 */
#include "tools/report/turnaround.h"

#include <map>
#include <vector>

#include "tools/report/distribution.h"
#include "tools/report/html_text.h"
#include "tools/report/page_table.h"
#include "tools/report/svg_plot.h"

namespace collector::report {

namespace {

constexpr double kHour = 3600.0;
// Shares run over decades (a few seconds against a week is 1e-5): three significant digits
// keep each readable where fixed decimals would write 0.000.
constexpr int kShareDigits = 3;

// The result is negative when to lies before from; callers check the sign where it matters.
std::optional<int64_t> seconds_between(const std::optional<int64_t>& from,
                                       const std::optional<int64_t>& to) {
  if (!from || !to) return std::nullopt;
  return *to - *from;
}

std::optional<double> allowed_hours(const TaskRow& t) {
  auto allowed = seconds_between(t.received, t.deadline);
  if (!allowed) return std::nullopt;
  return static_cast<double>(*allowed) / kHour;
}

// Compares the two durations rather than the share, so it also answers where no time was allowed:
// received and deadline at 1000 and last seen at 1300 gives 300 > 0, late. Last seen exactly at
// the deadline is not late.
bool past_deadline(const TaskRow& t) {
  auto turnaround = seconds_between(t.received, t.last_seen);
  auto allowed = seconds_between(t.received, t.deadline);
  return turnaround && allowed && *turnaround > *allowed;
}

// The figures of one application. A task can add to late without adding a share, so late is not
// bounded by the number of shares.
struct Tally {
  std::vector<double> shares;
  size_t late = 0;
};

// What the plot leaves out or puts on its edge, said under it.
struct Undrawn {
  size_t zero_share = 0;       // on the bottom edge
  size_t nothing_allowed = 0;  // deadline at or before received: no share
  size_t seen_before = 0;      // last seen before received: a negative share
};

std::string undrawn_notes(const Undrawn& u) {
  std::string out;
  auto note = [&](size_t count, const char* what) {
    if (count > 0)
      out += "<p class=\"note\">" + std::string(what) + counted(count, "task", "tasks") + ".</p>\n";
  };
  note(u.zero_share,
       "On the bottom edge as open circles, a share of 0 (last seen when received): ");
  note(u.nothing_allowed, "Not drawn, no time allowed (deadline at or before received): ");
  note(u.seen_before, "Not drawn, last seen before received: ");
  return out;
}

// The Tasks column counts shares, not closed tasks. An application whose tasks all lacked a usable
// share keeps its row, with 0 and dashes.
std::string summary_table(const std::map<std::string, Tally>& by_application) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& [label, tally] : by_application) {
    Distribution d = summarize(tally.shares);
    bool any = !tally.shares.empty();
    rows.push_back({escape_html(label), std::to_string(tally.shares.size()),
                    any ? significant(d.median, kShareDigits) : "-",
                    any ? significant(d.max, kShareDigits) : "-", std::to_string(tally.late)});
  }
  return table_html("summary-turnaround",
                    {"Application", "Tasks", "Median share of the allowed time", "Largest share",
                     "Past the deadline"},
                    rows, {false, true, true, true, true});
}

// Cells are computed from the rows when the table is built, through the same helpers as the plot,
// so both show the same share for a task.
std::string figures_table(const std::vector<const TaskRow*>& closed) {
  std::vector<Column> columns = task_identity_columns();
  columns.push_back({"Received (UTC)", [](const TaskRow& t) { return utc_time(t.received); }});
  columns.push_back({"Deadline (UTC)", [](const TaskRow& t) { return utc_time(t.deadline); }});
  columns.push_back({"Last seen (UTC)", [](const TaskRow& t) { return utc_time(t.last_seen); }});
  columns.push_back(
      {"Turnaround (s)",
       [](const TaskRow& t) { return integer(seconds_between(t.received, t.last_seen)); }, true});
  columns.push_back(
      {"Allowed (h)", [](const TaskRow& t) { return fixed(allowed_hours(t), 2); }, true});
  columns.push_back(
      {"Share of the allowed time",
       [](const TaskRow& t) { return significant(share_of_allowed(t), kShareDigits); }, true});
  return task_table("figures-turnaround", closed, columns);
}

}  // namespace

std::optional<double> share_of_allowed(const TaskRow& t) {
  auto turnaround = seconds_between(t.received, t.last_seen);
  auto allowed = seconds_between(t.received, t.deadline);
  // Requiring a positive allowed time avoids a division by zero and leaves the sign of the share
  // to the turnaround alone.
  if (!turnaround || !allowed || *allowed <= 0) return std::nullopt;
  return static_cast<double>(*turnaround) / static_cast<double>(*allowed);
}

std::string turnaround_html(const ReportData& data) {
  std::string out =
      section_open("turnaround", "Turnaround against the deadline",
                   "Closed tasks: the time from receiving a task to the last cycle that saw it, as "
                   "a share of the time its deadline allowed (deadline - received), against that "
                   "allowed time, both on logarithmic axes. Dots above the dashed line at 1 were "
                   "still on the host after their deadline.");
  if (data.tasks.empty()) return out + empty_note("no tasks") + "</section>\n";
  ScatterPlot plot;
  plot.id = "plot-turnaround";
  plot.x_label = "allowed: deadline - received (hours)";
  plot.y_label = "share of the allowed time: (last seen - received) / allowed";
  plot.y_reference = 1.0;
  // Points into data.tasks, so that vector must stay unchanged until the table below is written.
  std::vector<const TaskRow*> closed;
  std::map<std::string, Tally> by_application;
  Undrawn undrawn;
  for (const TaskRow& t : data.tasks) {
    if (!is_closed(t)) continue;
    closed.push_back(&t);
    if (!seconds_between(t.received, t.last_seen) || !seconds_between(t.received, t.deadline)) {
      continue;
    }
    // Taking the reference creates the entry, so an application appears in the summary even if
    // none of its tasks gets past the checks below.
    Tally& tally = by_application[label_of(t)];
    // Counted before the exits below, so a late task with no allowed time is still included.
    tally.late += past_deadline(t);
    std::optional<double> share = share_of_allowed(t);
    // All three times are known here, so a missing share can only mean that the deadline was at or
    // before received.
    if (!share) {
      ++undrawn.nothing_allowed;
      continue;
    }
    if (*share < 0) {
      ++undrawn.seen_before;
      continue;
    }
    tally.shares.push_back(*share);
    // A share of 0 is counted for the note but still tallied and plotted, as the scatter plot
    // draws it on its bottom edge.
    undrawn.zero_share += *share == 0;
    // The hours exist and are positive once there is a share, as the logarithmic x axis needs. A
    // week allowed and 6048 seconds of turnaround give the point (168, 0.01).
    plot.points.push_back({*allowed_hours(t), *share});
  }
  if (by_application.empty()) {
    out += empty_note(closed.empty() ? "no closed tasks"
                                     : "no closed task with its received time and deadline");
  } else {
    out += plot.points.empty() ? empty_note("no closed task with a share to draw")
                               : draw_scatter_plot(plot);
    out += undrawn_notes(undrawn) + summary_table(by_application);
  }
  if (!closed.empty()) out += figures_table(closed);
  return out + "</section>\n";
}

}  // namespace collector::report
