// Inline SVG drawing for the report page: a strip plot with a box per row, a scatter plot on
// logarithmic axes, horizontal bars, and a median line in its band over a share from 0 to 1.
// Each returns one <svg> element carrying the id given and class "plot"; values are in the
// caller's units, labels are escaped here.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace collector::report {

// Up to about target_count round values (1, 2 or 5 times a power of ten apart) covering
// [lo, hi]; the first is at or below lo and the last at or above hi.
std::vector<double> axis_ticks(double lo, double hi, int target_count);

// The powers of ten (their exponents) from the one at or below lo to the one at or above hi,
// two at least; lo and hi positive.
std::vector<int> decade_ticks(double lo, double hi);

// 10 to the power exponent as an axis label: "0.001" to "1000", "1e-5" and "1e6" beyond.
std::string decade_text(int exponent);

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

// Points on logarithmic axes, each spanning the decades of its values. A point needs a positive
// x; a y of 0 is drawn on the bottom edge as an open circle (a log axis has no 0); a point with
// a negative or infinite value is not drawn.
struct ScatterPlot {
  std::string id;
  std::string x_label;
  std::string y_label;
  std::vector<std::pair<double, double>> points;
  std::optional<double> y_reference;  // a y drawn as a dashed line across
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

// One x of a band plot: the middle value drawn as a line through the points, the band from
// low to high.
struct BandPoint {
  double x = 0;  // from 0 to 1
  double low = 0;
  double middle = 0;
  double high = 0;
};

struct BandPlot {
  std::string id;
  std::string x_label;  // the x axis is a share, its ticks written as percents
  std::string y_label;
  std::vector<BandPoint> points;  // by x; the y axis runs from 0 to the highest
};

std::string draw_strip_plot(const StripPlot& plot);
std::string draw_scatter_plot(const ScatterPlot& plot);
std::string draw_bar_plot(const BarPlot& plot);
std::string draw_band_plot(const BandPlot& plot);

}  // namespace collector::report
