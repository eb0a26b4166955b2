// Two measures over the bounds of a factored model's variables: the
// logarithm of the volume of the variable box, printed and compared by the
// presolve and the branch and bound as their progress measure, and the
// in-place intersection of an interval with another, used for the
// objective bounds.
#pragma once

#include <utility>
#include <vector>

namespace vorlan {

// The sum over the variables of log(max(1e-9, upper[i] - lower[i])), added
// with compensated summation and computed in round-to-nearest whatever the
// caller's rounding mode (restored on return). A width below 1e-9 counts as
// 1e-9, so fixed variables weigh log(1e-9) each instead of -infinity. A NaN,
// +infinity or -infinity result is reported as +infinity; no variables give
// 0. `lower` and `upper` have the same length.
double logVolume(const std::vector<double>& lower, const std::vector<double>& upper);

// The sum over the variables of upper[i] - lower[i], as a (value, error)
// pair whose error part is 0, for the callers that carry compensated sums.
// A width of +infinity or -infinity is skipped, so that unbounded variables
// leave the sum finite; a NaN width is added and makes the sum NaN. Plain
// additions in the caller's rounding mode; no variables give (0, 0).
// `lower` and `upper` have the same length.
std::pair<double, double> spanSum(const std::vector<double>& lower, const std::vector<double>& upper);

// Intersects `interval` ([first, second]) with [lo, hi] in place:
// second = min(second, hi) and first = min(max(first, lo), new second),
// every minimum and maximum being NaN when either argument is NaN. The
// result keeps first <= second: an empty intersection collapses to the
// single point new second.
void intersectInterval(std::pair<double, double>& interval, double lo, double hi);

}  // namespace vorlan
