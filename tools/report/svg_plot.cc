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
constexpr double kLabelWidth = 300;
constexpr double kRightMargin = 30;
constexpr double kRowHeight = 32;
constexpr double kAxisHeight = 50;
constexpr size_t kLabelBytes = 40;
// Beyond this many dots a row draws every n-th value only: the box still summarizes all of
// them, and a page with a hundred thousand circles would take the browser seconds to draw.
constexpr size_t kMaxDotsPerRow = 500;
constexpr size_t kDotsOverBox = 50;

const char* const kPalette[] = {"#4e79a7", "#f28e2b", "#59a14f", "#e15759", "#b07aa1"};

std::string px(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  return buffer;
}

struct Scale {
  double lo = 0;
  double hi = 1;
  double from = 0;  // pixels
  double to = 1;
  double operator()(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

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

std::string row_label(double y, const std::string& label) {
  return "<text x=\"" + px(kLabelWidth - 10) + "\" y=\"" + px(y + 4) +
         "\" text-anchor=\"end\"><title>" + escape_html(label) + "</title>" +
         escape_html(shortened(label, kLabelBytes)) + "</text>\n";
}

Scale value_scale(double lo, double hi, std::vector<double>* ticks) {
  *ticks = axis_ticks(lo, hi, 8);
  Scale s;
  s.lo = ticks->front();
  s.hi = ticks->back();
  s.from = kLabelWidth;
  s.to = kWidth - kRightMargin;
  return s;
}

}  // namespace

std::vector<double> axis_ticks(double lo, double hi, int target_count) {
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  if (hi < lo) std::swap(lo, hi);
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
  double first = std::floor(lo / step);
  double last = std::ceil(hi / step);
  std::vector<double> ticks;
  // Multiples of the step rather than repeated additions, so that 0.1 steps stay round.
  for (double k = first; k <= last && ticks.size() < 100; k += 1) ticks.push_back(k * step);
  if (ticks.size() < 2) ticks.push_back((last + 1) * step);
  return ticks;
}

std::string draw_strip_plot(const StripPlot& plot) {
  std::vector<std::vector<double>> rows;
  double lo = plot.from_zero ? 0 : INFINITY;
  double hi = -INFINITY;
  for (const StripRow& row : plot.rows) {
    rows.push_back(finite_only(row.values));
    for (double v : rows.back()) lo = std::min(lo, v), hi = std::max(hi, v);
  }
  if (plot.reference) lo = std::min(lo, *plot.reference), hi = std::max(hi, *plot.reference);
  if (!std::isfinite(lo) || !std::isfinite(hi)) lo = 0, hi = 1;
  std::vector<double> ticks;
  Scale x = value_scale(lo, hi, &ticks);
  double top = 10;
  double bottom = top + kRowHeight * static_cast<double>(rows.size());
  std::string out = svg_open(plot.id, kWidth, bottom + kAxisHeight);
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
    if (rows[i].empty()) continue;
    std::string dots = "<g class=\"dots\">\n";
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

std::string draw_scatter_plot(const ScatterPlot& plot) {
  constexpr double width = 640, height = 520, left = 80, right = 20, top = 15, bottom_pad = 55;
  std::vector<std::pair<double, double>> points;
  for (const auto& p : plot.points) {
    if (std::isfinite(p.first) && std::isfinite(p.second)) points.push_back(p);
  }
  double xlo = 0, xhi = -INFINITY, ylo = 0, yhi = -INFINITY;
  for (const auto& p : points) {
    xlo = std::min(xlo, p.first), xhi = std::max(xhi, p.first);
    ylo = std::min(ylo, p.second), yhi = std::max(yhi, p.second);
  }
  if (!std::isfinite(xhi)) xhi = 1;
  if (!std::isfinite(yhi)) yhi = 1;
  if (plot.diagonal) {
    xlo = ylo = std::min(xlo, ylo);
    xhi = yhi = std::max(xhi, yhi);
  }
  std::vector<double> xticks = axis_ticks(xlo, xhi, 6);
  std::vector<double> yticks = plot.diagonal ? xticks : axis_ticks(ylo, yhi, 6);
  double bottom = height - bottom_pad;
  Scale x{xticks.front(), xticks.back(), left, width - right};
  Scale y{yticks.front(), yticks.back(), bottom, top};
  std::string out = svg_open(plot.id, width, height);
  for (double t : xticks) {
    out += line(x(t), top, x(t), bottom, "class=\"grid\"");
    out += text_at(x(t), bottom + 16, "middle", tick_text(t));
  }
  for (double t : yticks) {
    out += line(left, y(t), width - right, y(t), "class=\"grid\"");
    out += text_at(left - 6, y(t) + 4, "end", tick_text(t));
  }
  out += line(left, bottom, width - right, bottom, "class=\"axis\"");
  out += line(left, top, left, bottom, "class=\"axis\"");
  out += text_at((left + width - right) / 2, bottom + 40, "middle", plot.x_label,
                 " class=\"axis-title\"");
  out += text_at(0, 0, "middle", plot.y_label,
                 " class=\"axis-title\" transform=\"translate(18 " + px((top + bottom) / 2) +
                     ") rotate(-90)\"");
  if (plot.diagonal) {
    double lo = xticks.front(), hi = xticks.back();
    out += line(x(lo), y(lo), x(hi), y(hi), "class=\"reference\"");
  }
  out += "<g class=\"dots\">\n";
  for (const auto& p : points) {
    out += "<circle cx=\"" + px(x(p.first)) + "\" cy=\"" + px(y(p.second)) + "\" r=\"3\"/>\n";
  }
  out += "</g>\n</svg>\n";
  return out;
}

std::string draw_bar_plot(const BarPlot& plot) {
  double hi = 0;
  for (const BarRow& row : plot.rows) {
    double total = 0;
    for (double v : row.segments) {
      if (std::isfinite(v) && v > 0) total += v;
    }
    hi = std::max(hi, total);
  }
  std::vector<double> ticks;
  Scale x = value_scale(0, hi > 0 ? hi : 1, &ticks);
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
      if (!std::isfinite(v) || v <= 0) continue;
      out += "<rect class=\"bar\" x=\"" + px(x(start)) + "\" y=\"" + px(mid - kRowHeight * 0.3) +
             "\" width=\"" + px(x(start + v) - x(start)) + "\" height=\"" + px(kRowHeight * 0.6) +
             "\" fill=\"" + kPalette[s % 5] + "\"/>\n";
      start += v;
    }
    out += text_at(x(start) + 4, mid + 4, "start", tick_text(start));
  }
  out += "</svg>\n";
  return out;
}

}  // namespace collector::report
