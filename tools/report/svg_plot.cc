/*
 * Turns plot descriptions into SVG text. Each draw function first goes over its values to find
 * their range, lets axis_ticks or decade_ticks widen it to round ends, builds a Scale from the
 * outer ticks, and then appends elements in painting order, where a later one covers an earlier
 * one. Labels and ids arrive as plain text and are escaped by the small helpers at the top. Most
 * colours come from the page's style sheet through class names; only the bars and their legend
 * carry their own.
 */
#include "tools/report/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/report/distribution.h"
#include "tools/report/html_text.h"

namespace collector::report {

namespace {

// Pixel layout shared by the row plots (strip and bars): labels on the left, values along x.
constexpr double kWidth = 960;
// Values start at this x and labels end 10 pixels before it, so the values have the pixels from
// 300 to 930.
constexpr double kLabelWidth = 300;
constexpr double kRightMargin = 30;
constexpr double kRowHeight = 32;
// Room under the rows for the tick labels, 16 pixels below the axis, and the axis title, 38 below.
constexpr double kAxisHeight = 50;
constexpr size_t kLabelBytes = 40;
// Beyond this many dots a row draws every n-th value only: the box still summarizes all of
// them, and a page with a hundred thousand circles would take the browser seconds to draw.
constexpr size_t kMaxDotsPerRow = 500;
// Up to this many dots are drawn over the box, more go under it.
constexpr size_t kDotsOverBox = 50;

// The colours are picked with s % 5, so a change in their number has to be made there too; a sixth
// segment repeats the first colour.
const char* const kPalette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#b07aa1"};

std::string px(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

// Maps a value linearly to pixels: with lo 0, hi 2, from 300 and to 930, the value 1 lands on 615.
// The ends lo and hi must differ, or the division fails. The pixel end may be the smaller one, as
// on y axes, where pixels count downwards. Some callers fill the members by position, so their
// order matters.
struct Scale {
  double lo = 0;
  double hi = 1;
  double from = 0;  // pixels
  double to = 1;
  double operator()(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// One infinite value would stretch the scale without end, and a NaN has no place on it.
std::vector<double> finite_only(const std::vector<double>& values) {
  std::vector<double> out;
  for (double v : values) {
    if (std::isfinite(v)) out.push_back(v);
  }
  return out;
}

std::string svg_open(const std::string& id, double width, double height) {
  return "<svg id=\"" + escape_html(id) + "\" class=\"plot\" width=\"" + px(width) +
         "\" height=\"" + px(height) + "\" viewBox=\"0 0 " + px(width) + " " + px(height) +
         "\" role=\"img\">\n";
}

// Only text is escaped. The argument extra goes into the tag as it is and has to begin with a
// space.
std::string text_at(double x, double y, const std::string& anchor, const std::string& text,
                    const std::string& extra = "") {
  return "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" text-anchor=\"" + anchor + "\"" + extra +
         ">" + escape_html(text) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& style) {
  return "<line x1=\"" + px(x1) + "\" y1=\"" + px(y1) + "\" x2=\"" + px(x2) + "\" y2=\"" + px(y2) +
         "\" " + style + "/>\n";
}

// Vertical grid lines and tick labels of a value axis along x, under the rows.
std::string x_axis(const Scale& x, const std::vector<double>& ticks, double top, double bottom,
                   const std::string& title) {
  std::string out;
  for (double t : ticks) {
    out += line(x(t), top, x(t), bottom, "class=\"grid\"");
    out += text_at(x(t), bottom + 16, "middle", tick_text(t));
  }
  out += line(x.from, bottom, x.to, bottom, "class=\"axis\"");
  out += text_at((x.from + x.to) / 2, bottom + 38, "middle", title, " class=\"axis-title\"");
  return out;
}

// Carries the full label in a title element, which browsers show on hovering, because the visible
// text may be shortened. The 4 pixels lower the baseline so that the text sits about the middle of
// the row.
std::string row_label(double y, const std::string& label) {
  return "<text x=\"" + px(kLabelWidth - 10) + "\" y=\"" + px(y + 4) +
         "\" text-anchor=\"end\"><title>" + escape_html(label) + "</title>" +
         escape_html(shortened(label, kLabelBytes)) + "</text>\n";
}

// The scale runs from the first tick to the last, not from lo to hi; the ticks enclose both, so
// every value within that range falls inside the plot.
Scale value_scale(double lo, double hi, std::vector<double>* ticks) {
  *ticks = axis_ticks(lo, hi, 8);
  Scale s;
  s.lo = ticks->front();
  s.hi = ticks->back();
  s.from = kLabelWidth;
  s.to = kWidth - kRightMargin;
  return s;
}

// A tick of a plot with two axes: its position in the axis's own units, and its label.
struct Tick {
  // On a logarithmic axis this is the exponent, since the scale there works on logarithms.
  double at;
  std::string label;
};

// The plotting area of a plot with two axes, in pixels.
struct Frame {
  double left, right, top, bottom;
};

// The grid, the tick labels, the two axes and their titles (y's turned along its axis).
std::string two_axes(const Frame& f, const Scale& x, const Scale& y,
                     const std::vector<Tick>& xticks, const std::vector<Tick>& yticks,
                     const std::string& x_title, const std::string& y_title) {
  std::string out;
  for (const Tick& t : xticks) {
    out += line(x(t.at), f.top, x(t.at), f.bottom, "class=\"grid\"");
    out += text_at(x(t.at), f.bottom + 16, "middle", t.label);
  }
  for (const Tick& t : yticks) {
    out += line(f.left, y(t.at), f.right, y(t.at), "class=\"grid\"");
    out += text_at(f.left - 6, y(t.at) + 4, "end", t.label);
  }
  out += line(f.left, f.bottom, f.right, f.bottom, "class=\"axis\"");
  out += line(f.left, f.top, f.left, f.bottom, "class=\"axis\"");
  out += text_at((f.left + f.right) / 2, f.bottom + 38, "middle", x_title, " class=\"axis-title\"");
  // Written at the origin and placed by the transform alone: it is turned first and then moved to
  // the middle of the axis, 14 pixels from the left edge. Coordinates of its own would be turned
  // along with it.
  out += text_at(0, 0, "middle", y_title,
                 " class=\"axis-title\" transform=\"translate(14 " + px((f.top + f.bottom) / 2) +
                     ") rotate(-90)\"");
  return out;
}

std::vector<Tick> decade_marks(const std::vector<int>& exponents) {
  std::vector<Tick> ticks;
  for (int e : exponents) ticks.push_back({static_cast<double>(e), decade_text(e)});
  return ticks;
}

}  // namespace

// Takes the step from 1, 2, 5 or 10 times a power of ten, the first that is not below the exact
// share. For 0 to 37 with a target of 8 the share is 4.625, the step 5, and the ticks run from 0
// to 40. The target is a guide, not a limit: this example has nine ticks.
std::vector<double> axis_ticks(double lo, double hi, int target_count) {
  // One end that is not finite discards both.
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  if (hi < lo) std::swap(lo, hi);
  // A single value needs some width, or the step would be 0: 50 becomes 45 to 55, and 0 becomes 0
  // to 1.
  if (hi == lo) {
    double pad = lo == 0 ? 1 : std::fabs(lo) * 0.1;
    lo -= lo == 0 ? 0 : pad;
    hi += pad;
  }
  if (target_count < 1) target_count = 1;
  double raw = (hi - lo) / target_count;
  double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double normalized = raw / magnitude;
  double step = (normalized <= 1 ? 1 : normalized <= 2 ? 2 : normalized <= 5 ? 5 : 10) * magnitude;
  // Rounds outwards, so that the first tick is at or below lo and the last at or above hi.
  double first = std::floor(lo / step);
  double last = std::ceil(hi / step);
  std::vector<double> ticks;
  // Multiples of the step rather than repeated additions, so that 0.1 steps stay round.
  for (double k = first; k <= last && ticks.size() < 100; k += 1) ticks.push_back(k * step);
  // Callers take the first and the last tick as the ends of a Scale, which must differ.
  if (ticks.size() < 2) ticks.push_back((last + 1) * step);
  return ticks;
}

// Works in two passes: all rows share one scale, so their range has to be known before anything is
// drawn.
std::string draw_strip_plot(const StripPlot& plot) {
  std::vector<std::vector<double>> rows;
  // The infinities give way to the first value. Starting lo at 0 instead keeps zero on the axis.
  double lo = plot.from_zero ? 0 : INFINITY;
  double hi = -INFINITY;
  for (const StripRow& row : plot.rows) {
    rows.push_back(finite_only(row.values));
    for (double v : rows.back()) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  // Widens the range to the reference, so that its line is inside the plot even when all values
  // lie to one side.
  if (plot.reference) lo = std::min(lo, *plot.reference), hi = std::max(hi, *plot.reference);
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  std::vector<double> ticks;
  Scale x = value_scale(lo, hi, &ticks);
  double top = 10;
  double bottom = top + kRowHeight * static_cast<double>(rows.size());
  std::string out = svg_open(plot.id, kWidth, bottom + kAxisHeight);
  // The stripes come first, so that grid, dots and boxes are painted over them.
  for (size_t i = 0; i < rows.size(); ++i) {
    double y0 = top + kRowHeight * static_cast<double>(i);
    if (i % 2 == 1) {
      out += "<rect class=\"stripe\" x=\"" + px(x.from) + "\" y=\"" + px(y0) + "\" width=\"" +
             px(x.to - x.from) + "\" height=\"" + px(kRowHeight) + "\"/>\n";
    }
  }
  out += x_axis(x, ticks, top, bottom, plot.value_label);
  if (plot.reference) {
    out += line(x(*plot.reference), top, x(*plot.reference), bottom, "class=\"reference\"");
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    double mid = top + kRowHeight * (static_cast<double>(i) + 0.5);
    out += row_label(mid, plot.rows[i].label);
    // A row without finite values keeps its label and its height, so the rows below stay level
    // with their stripes.
    if (rows[i].empty()) continue;
    std::string dots = "<g class=\"dots\">\n";
    // Division rounded up: 500 values give a stride of 1 and are all drawn, 501 give 2 and 251
    // dots.
    size_t stride = (rows[i].size() + kMaxDotsPerRow - 1) / kMaxDotsPerRow;
    for (size_t j = 0; j < rows[i].size(); j += stride) {
      // A fixed scatter across the row's height, the same on every run, so that equal values
      // stay visible as several dots; the first sits on the row's middle.
      double jitter = (static_cast<double>((j * 7 + 8) % 17) / 16.0 - 0.5) * kRowHeight * 0.6;
      dots +=
          "<circle cx=\"" + px(x(rows[i][j])) + "\" cy=\"" + px(mid + jitter) + "\" r=\"3\"/>\n";
    }
    dots += "</g>\n";
    Distribution d = summarize(rows[i]);
    double half = kRowHeight * 0.3;
    std::string box = "<g class=\"box\">\n";
    box += line(x(d.min), mid, x(d.max), mid, "");
    box += line(x(d.min), mid - half / 2, x(d.min), mid + half / 2, "");
    box += line(x(d.max), mid - half / 2, x(d.max), mid + half / 2, "");
    // At least one pixel wide, so that the box can still be seen when both quartiles are equal.
    box += "<rect x=\"" + px(x(d.q1)) + "\" y=\"" + px(mid - half) + "\" width=\"" +
           px(std::max(1.0, x(d.q3) - x(d.q1))) + "\" height=\"" + px(2 * half) + "\"/>\n";
    box += line(x(d.median), mid - half, x(d.median), mid + half, "class=\"median\"");
    box += "</g>\n";
    // A few dots go over the box, each one visible; many would hide it, so they go under.
    out += rows[i].size() <= kDotsOverBox ? box + dots : dots + box;
  }
  out += "</svg>\n";
  return out;
}

// Returns exponents, not values: 3 to 250 gives 0, 1, 2, 3, an axis from 1 to 1000.
std::vector<int> decade_ticks(double lo, double hi) {
  // Written as a negation so that NaN is caught along with zero and negative values, none of which
  // has a usable logarithm. The infinite lo and zero hi of a plot without points end up here and
  // give an axis from 1 to 10.
  if (!(lo > 0) || !std::isfinite(lo)) lo = 1;
  if (!(hi > 0) || !std::isfinite(hi)) hi = lo;
  if (hi < lo) std::swap(lo, hi);
  // A value that is a power of ten is its own tick, whatever the last bit of its logarithm.
  int first = static_cast<int>(std::floor(std::log10(lo) + 1e-9));
  int last = static_cast<int>(std::ceil(std::log10(hi) - 1e-9));
  // A range within one power of ten still gets a full decade, so the scale has two different ends.
  if (last <= first) last = first + 1;
  std::vector<int> ticks;
  for (int e = first; e <= last; ++e) ticks.push_back(e);
  return ticks;
}

// Short powers are written out, from 0.001 to 1000; 10000 becomes 1e4.
std::string decade_text(int exponent) {
  if (exponent >= -3 && exponent <= 3) return tick_text(std::pow(10.0, exponent));
  return "1e" + std::to_string(exponent);
}

std::string draw_scatter_plot(const ScatterPlot& plot) {
  constexpr double width = 640, height = 520, left = 80, right = 20, top = 15, bottom_pad = 55;
  std::vector<std::pair<double, double>> points;
  double xlo = INFINITY, xhi = 0, ylo = INFINITY, yhi = 0;
  // Starts the range at the reference, which keeps its line inside the plot. It must be above
  // zero, as its logarithm is taken below.
  if (plot.y_reference) ylo = yhi = *plot.y_reference;
  for (const auto& [px_value, py_value] : plot.points) {
    if (!std::isfinite(px_value) || !std::isfinite(py_value)) continue;
    // An x of zero has no place on a logarithmic axis and drops the point; a y of zero is kept and
    // drawn on the bottom line.
    if (!(px_value > 0) || py_value < 0) continue;
    points.push_back({px_value, py_value});
    xlo = std::min(xlo, px_value), xhi = std::max(xhi, px_value);
    // A zero must not reach ylo, where decade_ticks would replace it by 1 and lose the real lower
    // end.
    if (py_value > 0) ylo = std::min(ylo, py_value), yhi = std::max(yhi, py_value);
  }
  std::vector<int> xticks = decade_ticks(xlo, xhi);
  std::vector<int> yticks = decade_ticks(ylo, yhi);
  double bottom = height - bottom_pad;
  // Positions along each axis are the values' logarithms.
  Scale x{static_cast<double>(xticks.front()), static_cast<double>(xticks.back()), left,
          width - right};
  // Runs from bottom to top, because SVG's y grows downwards.
  Scale y{static_cast<double>(yticks.front()), static_cast<double>(yticks.back()), bottom, top};
  std::string out = svg_open(plot.id, width, height);
  out += two_axes({left, width - right, top, bottom}, x, y, decade_marks(xticks),
                  decade_marks(yticks), plot.x_label, plot.y_label);
  if (plot.y_reference) {
    double ry = y(std::log10(*plot.y_reference));
    out += line(left, ry, width - right, ry, "class=\"reference\"");
  }
  out += "<g class=\"dots\">\n";
  for (const auto& [vx, vy] : points) {
    std::string cy = vy > 0 ? px(y(std::log10(vy))) : px(bottom);
    // The class zero lets the style sheet draw these dots hollow, apart from real values at the
    // lowest decade.
    out += "<circle cx=\"" + px(x(std::log10(vx))) + "\" cy=\"" + cy + "\" r=\"3\"" +
           (vy > 0 ? "" : " class=\"zero\"") + "/>\n";
  }
  out += "</g>\n</svg>\n";
  return out;
}

std::string draw_bar_plot(const BarPlot& plot) {
  double hi = 0;
  for (const BarRow& row : plot.rows) {
    double total = 0;
    for (double v : row.segments) {
      // The same test as in the drawing loop below, so the longest bar is exactly as long as the
      // scale was made for.
      if (std::isfinite(v) && v > 0) total += v;
    }
    hi = std::max(hi, total);
  }
  std::vector<double> ticks;
  Scale x = value_scale(0, hi > 0 ? hi : 1, &ticks);
  // One kind of segment needs no legend, and the rows then move up by its height.
  double legend = plot.segment_names.size() > 1 ? 24 : 0;
  double top = 10 + legend;
  double bottom = top + kRowHeight * static_cast<double>(plot.rows.size());
  std::string out = svg_open(plot.id, kWidth, bottom + kAxisHeight);
  if (legend > 0) {
    double lx = x.from;
    for (size_t s = 0; s < plot.segment_names.size(); ++s) {
      out += "<rect x=\"" + px(lx) + "\" y=\"6\" width=\"12\" height=\"12\" fill=\"" +
             kPalette[s % 5] + "\"/>\n";
      out += text_at(lx + 16, 16, "start", plot.segment_names[s]);
      // The text's width is not known here, so 8 pixels are allowed for each byte: "running" moves
      // the next entry 80 pixels on.
      lx += 24 + 8 * static_cast<double>(plot.segment_names[s].size());
    }
  }
  out += x_axis(x, ticks, top, bottom, plot.value_label);
  for (size_t i = 0; i < plot.rows.size(); ++i) {
    double mid = top + kRowHeight * (static_cast<double>(i) + 0.5);
    out += row_label(mid, plot.rows[i].label);
    double start = 0;
    for (size_t s = 0; s < plot.rows[i].segments.size(); ++s) {
      double v = plot.rows[i].segments[s];
      // Skips the segment but not its number, so the colours of those after it still match the
      // legend.
      if (!std::isfinite(v) || v <= 0) continue;
      out += "<rect class=\"bar\" x=\"" + px(x(start)) + "\" y=\"" + px(mid - kRowHeight * 0.3) +
             "\" width=\"" + px(x(start + v) - x(start)) + "\" height=\"" + px(kRowHeight * 0.6) +
             "\" fill=\"" + kPalette[s % 5] + "\"/>\n";
      start += v;
    }
    // Writes the total of the segments drawn just behind the end of the bar; a row without any
    // shows 0 at the axis.
    out += text_at(x(start) + 4, mid + 4, "start", tick_text(start));
  }
  out += "</svg>\n";
  return out;
}

// Draws the points in the order given, so they have to come sorted by x, which runs from 0 to 1 as
// a share of the whole.
std::string draw_band_plot(const BandPlot& plot) {
  constexpr double width = 370, height = 230, left = 55, right = 22, top = 10, bottom_pad = 48;
  double hi = 0;
  for (const BandPoint& p : plot.points) {
    for (double v : {p.low, p.middle, p.high}) {
      if (std::isfinite(v)) hi = std::max(hi, v);
    }
  }
  // Begins at 0 whatever the lowest value; when nothing is above 0 the axis runs from 0 to 1.
  std::vector<double> yticks = axis_ticks(0, hi, 4);
  double bottom = height - bottom_pad;
  Scale x{0, 1, left, width - right};
  Scale y{yticks.front(), yticks.back(), bottom, top};
  std::vector<Tick> xmarks, ymarks;
  for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) xmarks.push_back({t, tick_text(t * 100) + "%"});
  for (double t : yticks) ymarks.push_back({t, tick_text(t)});
  std::string out = svg_open(plot.id, width, height);
  out += two_axes({left, width - right, top, bottom}, x, y, xmarks, ymarks, plot.x_label,
                  plot.y_label);
  std::string band, middle, dots;
  // The outline goes along the high values from left to right and returns along the low ones from
  // right to left. Without the reversal the polygon would cross itself.
  for (const BandPoint& p : plot.points) band += px(x(p.x)) + "," + px(y(p.high)) + " ";
  for (auto p = plot.points.rbegin(); p != plot.points.rend(); ++p) {
    band += px(x(p->x)) + "," + px(y(p->low)) + " ";
  }
  for (const BandPoint& p : plot.points) {
    middle += px(x(p.x)) + "," + px(y(p.middle)) + " ";
    dots += "<circle cx=\"" + px(x(p.x)) + "\" cy=\"" + px(y(p.middle)) + "\" r=\"2\"/>\n";
  }
  // Band, then line, then dots, so that the middle values stay visible on top.
  out += "<polygon class=\"band\" points=\"" + band + "\"/>\n";
  out += "<polyline class=\"middle\" points=\"" + middle + "\"/>\n";
  out += "<g class=\"middles\">\n" + dots + "</g>\n</svg>\n";
  return out;
}

}  // namespace collector::report
