// Compensated summation of doubles.
//
// Keeps the rounding error of each addition (two-sum) in a compensation
// term that is folded into the next additions, so that a long sum depends
// little on the order of its terms: 1e16 + 1 - 1e16 gives 1 and 0.1 + 0.2 +
// 0.3 gives 0.6. The value is the running sum alone; the compensation is not
// added at the end. `errorMagnitude` accumulates the size of the errors the
// compensation itself could not keep, for callers that want to know how far
// the sum may be off.
#pragma once

#include <cmath>

namespace vorlan {

class ExactSum {
public:
  void add(double x) noexcept {
    const double t = sum_ + x;
    if (std::isnan(t) || std::isinf(t)) {
      sum_ = t;  // the compensation means nothing past an infinity or NaN
      return;
    }
    const double s = sum_ + x;
    const double bp = s - sum_;
    const double e1 = (sum_ - (s - bp)) + (x - bp);
    const double c1 = compensation_ + e1;
    const double bp2 = c1 - compensation_;
    const double e2 = (compensation_ - (c1 - bp2)) + (e1 - bp2);
    sum_ = s + c1;
    compensation_ = c1 - (sum_ - s);
    if (e2 != 0) errorMagnitude_ += std::fabs(e2);
  }

  // Restarts the sum at `start`, with no compensation and no error.
  void reset(double start) noexcept {
    sum_ = start;
    compensation_ = 0;
    errorMagnitude_ = 0;
  }

  double value() const noexcept { return sum_; }
  // The part of the exact total that the running sum could not hold.
  double compensation() const noexcept { return compensation_; }
  double errorMagnitude() const noexcept { return errorMagnitude_; }

private:
  double sum_ = 0;
  double compensation_ = 0;
  double errorMagnitude_ = 0;
};

}  // namespace vorlan
