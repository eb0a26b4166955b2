// Piecewise-constant functions over the non-negative integers, built once
// by appending segments left to right and then only read.
//
// A function is the ordered list of its breakpoints: pair k holds the value
// on [position_k, position_{k+1}); the last pair is a sentinel whose position
// is the end of the last segment and whose value (0) holds beyond it. Next
// to each pair sits the area (sum of value times length) of every segment
// before it, so range sums need no scan, and the range of the segment values
// is kept up to date. Step arrays of the model and the presolve's area
// searches read these lists directly.
//
// Integer functions live in the integer value space (NumericHelpers.h):
// areas multiply and add with saturation. Double functions read the length's
// reserved integer codes as NaN and the infinities.
//
// Header-only: the model library uses it and must not link the presolve.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/NumericHelpers.h"

namespace vorlan {

template <typename T>
class StepFunction {
  static_assert(std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>,
                "step functions hold doubles or 64-bit integers");

public:
  struct Pair {
    std::int64_t position;
    T value;
    friend bool operator==(const Pair&, const Pair&) = default;
  };

  // Minimum and maximum of the segment values; empty when min > max.
  struct ValueRange {
    T min;
    T max;
    bool empty() const noexcept { return !(min <= max); }
    friend bool operator==(const ValueRange&, const ValueRange&) = default;
  };

  static constexpr ValueRange kEmptyRange{T(1), T(-1)};

  // The function that is `initial` everywhere, with no segment yet (so the
  // value range is empty). The first appended segment replaces `initial`.
  explicit StepFunction(T initial) : pairs_{Pair{0, initial}}, runningSums_{T(0)} {}

  // Appends the segment of value x and length n > 0 after the last one. A
  // value equal to the previous segment's extends that segment instead, so no
  // two consecutive segments hold the same value. Positions saturate at
  // the integer infinity.
  void appendSegment(T x, std::int64_t n) {
    const T area = segmentArea(x, n);
    if (pairs_.size() >= 2 && pairs_[pairs_.size() - 2].value == x) {
      pairs_.back().position = addInt64Saturated(pairs_.back().position, n);
      runningSums_.back() = addArea(runningSums_.back(), area);
    } else {
      pairs_.back().value = x;
      pairs_.push_back(Pair{addInt64Saturated(pairs_.back().position, n), T(0)});
      runningSums_.push_back(addArea(runningSums_.back(), area));
    }
    widenRange(x);
  }

  // The value of the last pair whose position is at most p: the value at p
  // for 0 <= p < end(), 0 from end() on. A negative p gives the first
  // segment's value. Binary search narrows long lists; the last 64 pairs are
  // scanned, which is faster on short ranges.
  T valueAt(std::int64_t p) const noexcept {
    std::size_t lo = 0;  // pairs_[lo].position <= p, or lo == 0
    std::size_t hi = pairs_.size();
    while (hi - lo > kLinearScanLength) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (pairs_[mid].position <= p) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    while (lo + 1 < hi && pairs_[lo + 1].position <= p) ++lo;
    return pairs_[lo].value;
  }

  // The position where the last segment ends.
  std::int64_t end() const noexcept { return pairs_.back().position; }

  const std::vector<Pair>& pairs() const noexcept { return pairs_; }
  // runningSums()[k]: the area of the segments before pair k.
  const std::vector<T>& runningSums() const noexcept { return runningSums_; }
  const ValueRange& valueRange() const noexcept { return valueRange_; }

  friend bool operator==(const StepFunction&, const StepFunction&) = default;

private:
  static constexpr std::size_t kLinearScanLength = 64;

  static T segmentArea(T x, std::int64_t n) noexcept {
    if constexpr (std::is_same_v<T, double>) {
      return x * int64ToDouble(n);
    } else {
      return multiplyInt64Saturated(x, n);
    }
  }

  static T addArea(T sum, T area) noexcept {
    if constexpr (std::is_same_v<T, double>) {
      return sum + area;
    } else {
      return addInt64Saturated(sum, area);
    }
  }

  void widenRange(T x) noexcept {
    if constexpr (std::is_same_v<T, double>) {
      if (std::isnan(x)) {
        valueRange_ = kEmptyRange;
        return;
      }
    }
    if (valueRange_.empty()) {
      valueRange_ = ValueRange{x, x};
    } else {
      if (x < valueRange_.min) valueRange_.min = x;
      if (x > valueRange_.max) valueRange_.max = x;
    }
  }

  std::vector<Pair> pairs_;      // positions ascending, pairs_[0].position == 0
  std::vector<T> runningSums_;   // one per pair, runningSums_[0] == 0
  ValueRange valueRange_ = kEmptyRange;
};

}  // namespace vorlan
