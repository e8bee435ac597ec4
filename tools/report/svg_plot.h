// Inline SVG drawing for the report page: a strip plot with a box per row, a scatter plot with
// its diagonal, and horizontal bars. Each returns one <svg> element carrying the id given and
// class "plot"; values are in the caller's units, labels are escaped here.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace collector::report {

// Up to about target_count round values (1, 2 or 5 times a power of ten apart) covering
// [lo, hi]; the first is at or below lo and the last at or above hi.
std::vector<double> axis_ticks(double lo, double hi, int target_count);

struct StripRow {
  std::string label;
  std::vector<double> values;
};

struct StripPlot {
  std::string id;
  std::string value_label;          // axis title, with its unit
  std::vector<StripRow> rows;       // one row of dots and one box each, top to bottom
  std::optional<double> reference;  // a value drawn as a dashed line (1 for efficiency)
  bool from_zero = true;            // the axis starts at 0 unless a value is below
};

struct ScatterPlot {
  std::string id;
  std::string x_label;
  std::string y_label;
  std::vector<std::pair<double, double>> points;
  bool diagonal = false;  // y = x, on axes that then share one scale
};

struct BarRow {
  std::string label;
  std::vector<double> segments;  // stacked left to right, one per segment name
};

struct BarPlot {
  std::string id;
  std::string value_label;
  std::vector<std::string> segment_names;  // the legend
  std::vector<BarRow> rows;
};

std::string draw_strip_plot(const StripPlot& plot);
std::string draw_scatter_plot(const ScatterPlot& plot);
std::string draw_bar_plot(const BarPlot& plot);

}  // namespace collector::report
