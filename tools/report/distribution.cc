/*
 * Sorts a copy of the values and reads the extremes and quantiles off it; the one interpolating
 * helper needs a sorted, non-empty vector.
 */
#include "tools/report/distribution.h"

#include <algorithm>
#include <cmath>

namespace collector::report {

namespace {

double quantile(const std::vector<double>& sorted, double q) {
  // For four values and q = 0.25 the rank is 0.75: three quarters of the way from sorted[0] to
  // sorted[1].
  double rank = q * static_cast<double>(sorted.size() - 1);
  size_t below = static_cast<size_t>(std::floor(rank));
  // With a single value there is no next rank, so above stays on it.
  size_t above = std::min(below + 1, sorted.size() - 1);
  double fraction = rank - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

}  // namespace

Distribution summarize(std::vector<double> values) {
  Distribution d;
  // Without this return, size() - 1 in quantile would wrap around.
  if (values.empty()) return d;
  std::sort(values.begin(), values.end());
  d.count = values.size();
  d.min = values.front();
  d.max = values.back();
  d.q1 = quantile(values, 0.25);
  d.median = quantile(values, 0.5);
  d.q3 = quantile(values, 0.75);
  return d;
}

Spread spread_of(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.count = values.size();
  s.p10 = quantile(values, 0.1);
  s.median = quantile(values, 0.5);
  s.p90 = quantile(values, 0.9);
  return s;
}

}  // namespace collector::report
