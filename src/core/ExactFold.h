// The exact sum of doubles added one by one, rounded once when read. A fold
// at nearest in the order the terms come depends on that order where they
// cancel: -317375727219.93036 - 952127181659.79102 + 1269502908879.7214 is
// 0 at nearest and 2^-14 exactly, which a row's window of 2e-6 tells
// apart. The parts are kept as a nonoverlapping expansion (two-sum steps,
// zeros dropped, smallest part first) in the caller's buffer; a part that
// is not finite, or a step that overflows, leaves the plain sum to stand
// for the value. Under round-to-nearest (the caller's mode).
#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

namespace vorlan {

class ExactFold {
public:
  explicit ExactFold(std::vector<double>& parts) : parts_(parts) { parts_.clear(); }

  void add(double x) {
    plain_ += x;
    if (!exact_) return;
    if (!std::isfinite(x)) {
      exact_ = false;
      return;
    }
    double q = x;
    std::size_t kept = 0;
    for (const double part : parts_) {
      const double sum = q + part;
      const double bv = sum - q;
      const double error = (q - (sum - bv)) + (part - bv);
      q = sum;
      if (error != 0.0) parts_[kept++] = error;
    }
    parts_.resize(kept);
    if (!std::isfinite(q)) {
      exact_ = false;
      return;
    }
    if (q != 0.0) parts_.push_back(q);
  }

  // The parts added from the smallest up: the exact sum within one unit in
  // its last place; the plain sum when a part was not finite.
  double value() const {
    if (!exact_) return plain_;
    double total = 0.0;
    for (const double part : parts_) total += part;
    return total;
  }

  // Whether the parts hold the exact sum (no part or step was past the
  // doubles).
  bool exact() const noexcept { return exact_; }
  // The sign of the exact sum (-1, 0 or 1), that of its largest part;
  // meaningful only while exact().
  int sign() const noexcept {
    if (parts_.empty()) return 0;
    return parts_.back() > 0.0 ? 1 : -1;
  }

private:
  std::vector<double>& parts_;
  double plain_ = 0.0;
  bool exact_ = true;
};

}  // namespace vorlan
