// The HTML pieces the report's sections share: a table of figures, a folded table of tasks
// with one column per figure, the sentence that stands where there is nothing to draw, and how
// a task's application and host are named. Cells are HTML, escaped where they hold text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/report/report_data.h"

namespace collector::report {

// Raw tables longer than this start folded, so that the plots stay one scroll apart.
inline constexpr size_t kOpenTableRows = 30;
// A project's database holds tens of thousands of tasks: the page lists the first of them in
// each raw table and leaves the rest to the database, so that a browser still opens it.
inline constexpr size_t kMostTableRows = 2000;

// One column of a task table: its heading and the cell's HTML (escaped where it holds text).
struct Column {
  std::string heading;
  std::function<std::string(const TaskRow&)> cell;
  bool numeric = false;
};

std::string table_html(const std::string& id, const std::vector<std::string>& headings,
                       const std::vector<std::vector<std::string>>& rows,
                       const std::vector<bool>& numeric);

// The tasks' figures, the first kMostTableRows of them, folded when longer than
// kOpenTableRows.
std::string task_table(const std::string& id, const std::vector<const TaskRow*>& tasks,
                       const std::vector<Column>& columns);

// Application, host and task name: the first columns of every task table.
std::vector<Column> task_identity_columns();

std::string empty_note(const std::string& text);

// The opening of a section of the page: its id, its heading and the paragraph under it (HTML).
std::string section_open(const std::string& id, const std::string& title, const std::string& intro);

bool is_closed(const TaskRow& t);

// The application as the page names it (application_label).
std::string label_of(const TaskRow& t);

// A host of the project by its id; a run outside a client as "standalone run N", N its out
// file's id (collector_ingest stores it as host -N).
std::string host_text(int64_t host_id, bool standalone);

// "1 host", "2 hosts": a count with its noun.
std::string counted(size_t count, const std::string& one, const std::string& many);

}  // namespace collector::report
