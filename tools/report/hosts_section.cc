/*
 * Splits the hosts of the loaded data into the project's own and the standalone runs, and builds
 * one HTML section from the two lists. The lists hold pointers into data.hosts, so nothing is
 * copied and the data must stay unchanged while the section is built. The project's hosts feed
 * both a plot and a table, and the standalone runs a smaller table after them. Facts a host lacks
 * come out as "-".
 */
#include "tools/report/hosts_section.h"

#include <algorithm>
#include <vector>

#include "tools/report/html_text.h"
#include "tools/report/page_table.h"
#include "tools/report/svg_plot.h"

namespace collector::report {

namespace {

// Vendor and name are escaped here because table_html writes its cells as they are. Parts that are
// missing are left out: a GPU with no more than its vendor and index 0 reads "vendor #0".
std::string gpu_text(const GpuRow& g) {
  std::string text = escape_html(g.vendor) + " #" + std::to_string(g.device_index);
  if (g.name) text += " " + escape_html(*g.name);
  if (g.compute_units) text += ", " + std::to_string(*g.compute_units) + " compute units";
  if (g.clock_mhz) text += ", " + std::to_string(*g.clock_mhz) + " MHz";
  return text;
}

std::string hosts_plot(const std::vector<const HostRow*>& hosts) {
  // The sort and the cut work on a copy of the list, since the table must show every host in the
  // order of the data.
  std::vector<const HostRow*> busiest = hosts;
  // A stable sort keeps hosts with equal counts in the order given, so the same data puts the same
  // hosts in the plot.
  std::stable_sort(busiest.begin(), busiest.end(), [](const HostRow* a, const HostRow* b) {
    return a->tasks_observed > b->tasks_observed;
  });
  // Only a longer list is resized: resize would fill a shorter one up with null pointers, which
  // the loop below dereferences.
  if (busiest.size() > kPlottedHosts) busiest.resize(kPlottedHosts);
  BarPlot plot;
  plot.id = "plot-hosts";
  plot.value_label = "tasks observed";
  plot.segment_names = {"tasks"};
  for (const HostRow* h : busiest) {
    std::string label = "host " + std::to_string(h->host_id);
    if (h->p_model) label += ": " + *h->p_model;
    plot.rows.push_back({label, {static_cast<double>(h->tasks_observed)}});
  }
  return draw_bar_plot(plot);
}

std::string hosts_table(const std::vector<const HostRow*>& hosts) {
  std::vector<std::vector<std::string>> rows;
  for (const HostRow* h : hosts) {
    std::string devices, gpus;
    for (const DisplayDeviceRow& d : h->display_devices) {
      // The break goes before every device but the first. Each device adds some text, if only
      // "(unnamed)", so an empty string further down means that the host has no device.
      if (!devices.empty()) devices += "<br>";
      devices += (d.name.empty() ? std::string("(unnamed)") : escape_html(d.name)) + " <small>" +
                 escape_html(d.device_id) + "</small>";
    }
    for (const GpuRow& g : h->gpus) gpus += (gpus.empty() ? "" : "<br>") + gpu_text(g);
    rows.push_back({std::to_string(h->host_id), text_or_dash(h->p_model), integer(h->client_cpus),
                    integer(h->os_cpus), integer(h->measured_mhz), utc_time(h->first_seen),
                    utc_time(h->last_seen), std::to_string(h->tasks_observed),
                    devices.empty() ? "-" : devices, gpus.empty() ? "-" : gpus});
  }
  // Headings, cells and numeric flags are matched by position: a new column needs its entry at the
  // same place in all three.
  return table_html(
      "hosts-table",
      {"Host", "Processor", "CPUs (client)", "CPUs (system)", "Measured MHz", "First seen (UTC)",
       "Last seen (UTC)", "Tasks observed", "Display devices", "GPUs"},
      rows, {true, false, true, true, true, false, false, true, false, false});
}

std::string standalone_html(const std::vector<const HostRow*>& runs) {
  std::vector<std::vector<std::string>> rows;
  for (const HostRow* h : runs) {
    // The stored host id is negative: host_text turns -7 into "standalone run 7", so this column
    // is text and not flagged numeric.
    rows.push_back({host_text(h->host_id, true), text_or_dash(h->p_model), integer(h->client_cpus),
                    integer(h->os_cpus), integer(h->measured_mhz), utc_time(h->first_seen),
                    utc_time(h->last_seen), std::to_string(h->tasks_observed)});
  }
  return "<h3>Standalone runs (collector -t)</h3>\n<p>Runs of the collector outside a client, "
         "for tests: each out file is a run of its own, numbered by the file's id in the "
         "database, with the fixed host facts such a run writes rather than its machine's. "
         "Their tasks are in the plots above.</p>\n" +
         table_html("standalone-table",
                    {"Run", "Processor", "CPUs (client)", "CPUs (system)", "Measured MHz",
                     "First seen (UTC)", "Last seen (UTC)", "Tasks observed"},
                    rows, {false, false, true, true, true, false, false, true});
}

}  // namespace

std::string hosts_html(const ReportData& data) {
  std::string out = section_open("hosts", "Hosts",
                                 "Tasks observed on each host (the plot shows the " +
                                     std::to_string(kPlottedHosts) +
                                     " hosts with the most), its processor as its latest survey "
                                     "described it, its display devices and GPUs.");
  std::vector<const HostRow*> hosts, standalone;
  // read_hosts delivers the ids in ascending order, so runs 4 and 9, stored as -4 and -9, arrive
  // as 9, 4.
  for (const HostRow& h : data.hosts) (h.standalone ? standalone : hosts).push_back(&h);
  // By their out file's id: the host ids are its negatives.
  std::reverse(standalone.begin(), standalone.end());
  if (hosts.empty()) {
    // When there are test runs, the note speaks of the project's hosts, as a table of runs still
    // follows.
    out += empty_note(standalone.empty() ? "no hosts" : "no hosts of the project");
  } else {
    out += hosts_plot(hosts) + hosts_table(hosts);
  }
  if (!standalone.empty()) out += standalone_html(standalone);
  return out + "</section>\n";
}

}  // namespace collector::report
