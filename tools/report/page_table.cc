/*
 * Puts together the HTML that the sections share. For a table of tasks, task_table calls each
 * column's cell function on each task it lists and passes the finished rows to table_html, which
 * adds the markup and escapes nothing. Escaping is therefore up to whoever makes a cell or
 * heading, as the identity columns show.
 */
#include "tools/report/page_table.h"

#include "tools/report/html_text.h"
#include "tools/report/task_figures.h"

namespace collector::report {

std::string table_html(const std::string& id, const std::vector<std::string>& headings,
                       const std::vector<std::vector<std::string>>& rows,
                       const std::vector<bool>& numeric) {
  std::string out = "<table id=\"" + id + "\">\n<tr>";
  for (const std::string& h : headings) out += "<th>" + h + "</th>";
  out += "</tr>\n";
  for (const auto& row : rows) {
    out += "<tr>";
    for (size_t i = 0; i < row.size(); ++i) {
      // A row with more cells than there are flags gets plain cells for the rest instead of a read
      // past the end.
      out += (i < numeric.size() && numeric[i]) ? "<td class=\"n\">" : "<td>";
      out += row[i] + "</td>";
    }
    out += "</tr>\n";
  }
  return out + "</table>\n";
}

std::string task_table(const std::string& id, const std::vector<const TaskRow*>& tasks,
                       const std::vector<Column>& columns) {
  std::vector<std::string> headings;
  std::vector<bool> numeric;
  // Headings and flags are filled in the same pass as one another and in the order the cells
  // follow, so an index means the same column throughout table_html.
  for (const Column& c : columns) headings.push_back(c.heading), numeric.push_back(c.numeric);
  std::vector<std::vector<std::string>> rows;
  for (const TaskRow* t : tasks) {
    if (rows.size() == kMostTableRows) break;
    std::vector<std::string> row;
    for (const Column& c : columns) row.push_back(c.cell(*t));
    rows.push_back(std::move(row));
  }
  // Counts the tasks handed in, not the rows listed: for 2500 tasks the summary says 2500, and the
  // note below "The first 2000 of 2500".
  std::string summary = "Figures of each task (" + std::to_string(tasks.size()) + ")";
  std::string rest;
  if (tasks.size() > rows.size()) {
    rest = "<p class=\"empty\">The first " + std::to_string(rows.size()) + " of " +
           std::to_string(tasks.size()) +
           " tasks; the others are in the database's task table.</p>\n";
  }
  // 30 tasks start open, 31 folded. The std::string is needed because two C strings can't be
  // joined with +.
  return std::string(tasks.size() <= kOpenTableRows ? "<details open>" : "<details>") +
         "<summary>" + summary + "</summary>\n" + table_html(id, headings, rows, numeric) + rest +
         "</details>\n";
}

std::vector<Column> task_identity_columns() {
  return {
      {"Application", [](const TaskRow& t) { return escape_html(label_of(t)); }},
      {"Host", [](const TaskRow& t) { return host_text(t.host_id, t.on_standalone_host); }, true},
      {"Task", [](const TaskRow& t) { return escape_html(t.name); }}};
}

std::string empty_note(const std::string& text) { return "<p class=\"empty\">" + text + "</p>\n"; }

std::string section_open(const std::string& id, const std::string& title,
                         const std::string& intro) {
  // The section is left open: the caller appends its content and the closing tag, as hosts_html
  // does.
  return "<section id=\"" + id + "\">\n<h2>" + title + "</h2>\n<p>" + intro + "</p>\n";
}

bool is_closed(const TaskRow& t) { return t.status == "closed"; }

std::string label_of(const TaskRow& t) {
  // read_samples keys the lives by this same label, so a task's label also finds its application's
  // bins.
  return application_label(t.project, t.application, t.friendly_name);
}

std::string host_text(int64_t host_id, bool standalone) {
  // The flag decides, not the sign of the id: with it set, -7 gives "standalone run 7".
  return standalone ? "standalone run " + std::to_string(-host_id) : std::to_string(host_id);
}

std::string counted(size_t count, const std::string& one, const std::string& many) {
  // Zero takes the plural: "0 hosts".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace collector::report
