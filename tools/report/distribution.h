// Summaries of a set of values for the plots and the tables under them: count, extremes and
// quartiles for the box plots, the 10th and 90th percentiles and the median for the bands, in
// the units of the values handed in.
#pragma once

#include <cstddef>
#include <vector>

namespace collector::report {

struct Distribution {
  size_t count = 0;
  double min = 0;
  double q1 = 0;
  double median = 0;
  double q3 = 0;
  double max = 0;
};

// Quartiles by linear interpolation between the closest ranks (R's type 7, numpy's default),
// so that the figures can be checked with any common tool. All zero for no values.
Distribution summarize(std::vector<double> values);

struct Spread {
  size_t count = 0;
  double p10 = 0;
  double median = 0;
  double p90 = 0;
};

// The same interpolation; all zero for no values.
Spread spread_of(std::vector<double> values);

}  // namespace collector::report
