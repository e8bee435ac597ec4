// Turnaround as a share of the time the deadline allowed, against that time, on logarithmic
// axes: seconds against a week and hours against a day side by side, a late task above the
// deadline's line, a share of 0 on the bottom edge, and a task given no time left out of the
// plot but counted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/report/report_fixture.h"

namespace collector::report {
namespace {

using report_test::count_of;
using report_test::page_of;
using report_test::table_rows;

// The texts of an element's <text> children, in order: the tick labels and the axis titles.
std::vector<std::string> svg_texts(const std::string& page, const std::string& id) {
  std::vector<std::string> texts;
  size_t at = page.find("<svg id=\"" + id + "\"");
  size_t end = page.find("</svg>", at);
  while ((at = page.find("<text ", at)) < end) {
    at = page.find('>', at) + 1;
    texts.push_back(page.substr(at, page.find("</text>", at) - at));
  }
  return texts;
}

std::vector<std::string> notes_of(const std::string& page) {
  std::vector<std::string> notes;
  const std::string open = "<p class=\"note\">";
  for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    notes.push_back(page.substr(at, page.find("</p>", at) - at));
  }
  return notes;
}

// Received at 1765000000 (2025-12-06 05:46:40): 15 s against 7 days, 2 h against 1 day, 3 h
// against 2 h (late), 0 s against 1 day, and 1 h against a deadline at the time received.
const char* const kTurnarounds = R"SQL(
INSERT INTO task (host_id, project, name, application, friendly_name, status, received,
                  deadline, last_seen) VALUES
 (1, 'P', 'a_0', 'app', 'App', 'closed', 1765000000, 1765000000 + 604800, 1765000000 + 15),
 (1, 'P', 'b_0', 'app', 'App', 'closed', 1765000000, 1765000000 + 86400, 1765000000 + 7200),
 (1, 'P', 'c_0', 'app', 'App', 'closed', 1765000000, 1765000000 + 7200, 1765000000 + 10800),
 (1, 'P', 'd_0', 'app', 'App', 'closed', 1765000000, 1765000000 + 86400, 1765000000),
 (1, 'P', 'e_0', 'app', 'App', 'closed', 1765000000, 1765000000, 1765000000 + 3600);
)SQL";

TEST(ReportTurnaround, SharesOfTheAllowedTimeOnDecades) {
  const std::string page = page_of(kTurnarounds);
  EXPECT_EQ(table_rows(page, "figures-turnaround"),
            (std::vector<std::string>{
                "Application|Host|Task|Received (UTC)|Deadline (UTC)|Last seen (UTC)|Turnaround "
                "(s)|Allowed (h)|Share of the allowed time",
                "P: App (app)|1|a_0|2025-12-06 05:46:40|2025-12-13 05:46:40|2025-12-06 "
                "05:46:55|15|168.00|2.48e-05",
                "P: App (app)|1|b_0|2025-12-06 05:46:40|2025-12-07 05:46:40|2025-12-06 "
                "07:46:40|7200|24.00|0.0833",
                "P: App (app)|1|c_0|2025-12-06 05:46:40|2025-12-06 07:46:40|2025-12-06 "
                "08:46:40|10800|2.00|1.5",
                "P: App (app)|1|d_0|2025-12-06 05:46:40|2025-12-07 05:46:40|2025-12-06 "
                "05:46:40|0|24.00|0",
                "P: App (app)|1|e_0|2025-12-06 05:46:40|2025-12-06 05:46:40|2025-12-06 "
                "06:46:40|3600|0.00|-"}));
  // The median of 0, 2.48e-05, 0.0833 and 1.5; late: the 1.5 and the task given no time.
  EXPECT_EQ(table_rows(page, "summary-turnaround"),
            (std::vector<std::string>{
                "Application|Tasks|Median share of the allowed time|Largest share|Past the "
                "deadline",
                "P: App (app)|4|0.0417|1.5|2"}));
  // Allowed from 2 to 168 hours, shares from 2.48e-05 to 1.5: whole decades around both.
  EXPECT_EQ(svg_texts(page, "plot-turnaround"),
            (std::vector<std::string>{"1", "10", "100", "1000", "1e-5", "1e-4", "0.001", "0.01",
                                      "0.1", "1", "10", "allowed: deadline - received (hours)",
                                      "share of the allowed time: (last seen - received) / "
                                      "allowed"}));
  EXPECT_EQ(4u, count_of(page, "<circle "));
  // The share of 0 at 24 h: log10(24) / 3 decades of the 540 pixels from x = 80, on the bottom
  // edge (y = 465).
  EXPECT_EQ(1u, count_of(page, "<circle cx=\"328.4\" cy=\"465.0\" r=\"3\" class=\"zero\"/>"));
  // The deadline's line: the share 1, one decade of six below the top (y = 15).
  EXPECT_EQ(1u, count_of(page,
                         "<line x1=\"80.0\" y1=\"90.0\" x2=\"620.0\" y2=\"90.0\" "
                         "class=\"reference\"/>"));
  EXPECT_EQ(notes_of(page),
            (std::vector<std::string>{
                "On the bottom edge as open circles, a share of 0 (last seen when received): 1 "
                "task.",
                "Not drawn, no time allowed (deadline at or before received): 1 task."}));
}

// Only tasks given no time, and one last seen before it was received (a host's clock set
// back): nothing to draw, said so, and those past their deadline still counted late.
TEST(ReportTurnaround, TasksWithoutAShareAreCountedButNotDrawn) {
  const std::string page = page_of(
      "INSERT INTO task (host_id, project, name, application, status, received, deadline, "
      "last_seen) VALUES (1, 'P', 'a_0', 'app', 'closed', 100, 100, 160),"
      "(1, 'P', 'b_0', 'app', 'closed', 100, 50, 160),"
      "(1, 'P', 'c_0', 'app', 'closed', 100, 200, 90);");
  EXPECT_EQ(0u, count_of(page, "<svg id=\"plot-turnaround\""));
  EXPECT_EQ(1u, count_of(page, "<p class=\"empty\">no closed task with a share to draw</p>"));
  EXPECT_EQ(table_rows(page, "summary-turnaround"),
            (std::vector<std::string>{"Application|Tasks|Median share of the allowed "
                                      "time|Largest share|Past the deadline",
                                      "P: app|0|-|-|2"}));
  EXPECT_EQ(notes_of(page),
            (std::vector<std::string>{
                "Not drawn, no time allowed (deadline at or before received): 2 tasks.",
                "Not drawn, last seen before received: 1 task."}));
}

}  // namespace
}  // namespace collector::report
