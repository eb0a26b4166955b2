// Queries over the step functions of compact arrays that the compact-array
// rules, the suspended interval chains and the moves ask when they look for
// the nearest place where an aggregate of an array element is in range.
//
// A compact array element is held as its run table: runs (x_k, v_k) sorted
// by start, closed by a pair whose start is the array length L, and the
// prefix sums F(x_k) at each run start. Segment k (k below the closing
// pair) covers the integer positions [x_k, x_{k+1}) with value v_k. For an
// integer t in [x_0, L], F(t) is the sum of the values before t, linear
// inside each segment, so a window sum is two look-ups and a threshold on
// a sum is solved inside one segment by a division.
//
// Run look-ups are binary while more than 64 runs remain in the search
// window, then linear: tables are usually short, and a linear tail on a
// short table is faster than halving it. Nothing here allocates.
//
// Positions are integers of the value space (kIntUndefined undefined, the
// infinities saturated); results that are positions come back as doubles,
// +inf or -inf when there is none and NaN when the element does not exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class NodeCompactArrayStructure;

class CompactArraySteps {
public:
  explicit CompactArraySteps(const NodeCompactArrayStructure& array) noexcept : array_(&array) {}

  // The array length L (0 for an empty table) and the number of segments.
  std::int64_t length() const noexcept;
  std::size_t nbSegments() const noexcept;
  std::int64_t segmentStart(std::size_t k) const noexcept;
  double segmentValue(std::size_t k) const noexcept;
  // The segment holding position p; nbSegments() when p lies outside
  // [x_0, L).
  std::size_t segmentAt(std::int64_t p) const noexcept;
  // F(t) for x_0 <= t <= L.
  double prefix(std::int64_t t) const noexcept;
  // Some value is negative: the prefix sums are not monotone.
  bool hasNegativeValue() const noexcept;

  // The sum over [a, b): 0 when b <= a, NaN when either is undefined or
  // the span leaves [0, L].
  double sum(std::int64_t a, std::int64_t b) const noexcept;
  // The first integer t >= a with sum(a, t) >= w: a when w <= 0; +inf when
  // a is undefined, outside [0, L), or when no such t <= L exists.
  double forward(std::int64_t a, double w) const noexcept;
  // The last integer t <= b with sum(t, b) >= w: b when w <= 0; -inf when b
  // is undefined, outside (0, L], or when no such t >= 0 exists.
  double backward(std::int64_t b, double w) const noexcept;
  // The smallest (largest) value over [a, b); +inf (-inf) when a or b is
  // undefined, a < 0, a >= b or b > L. The scan stops at the overall
  // extreme; NaN values take no part.
  double minimum(std::int64_t a, std::int64_t b) const noexcept;
  double maximum(std::int64_t a, std::int64_t b) const noexcept;

  // Window searches for the min and max rules: a span of `span` positions
  // whose values all lie in [lo, hi] (NaN values never do).
  // The smallest window start at or after the end of the segment holding
  // a, the window inside the array; none when a lies outside [0, L).
  std::optional<std::int64_t> forwardWindow(std::int64_t a, std::int64_t span, double lo, double hi) const noexcept;
  // The largest window end at or before the start of the segment holding
  // a (a = L counts as held by the closing pair), the window inside the
  // array; none when a lies outside [0, L] or in the first segment.
  std::optional<std::int64_t> backwardWindow(std::int64_t a, std::int64_t span, double lo, double hi) const noexcept;
  // Run searches for the "and" and "or" rules over 0/1 elements whose
  // neighbouring segments differ, so that a span of value t lies inside one
  // segment of value t: the first start (last end) of a span of `span`
  // positions equal to t, found as for the windows above.
  std::optional<std::int64_t> forwardRun(std::int64_t a, std::int64_t span, double t) const noexcept;
  std::optional<std::int64_t> backwardRun(std::int64_t a, std::int64_t span, double t) const noexcept;

private:
  template <bool IsMin>
  double extreme(std::int64_t a, std::int64_t b) const noexcept;
  // The closing pair's index: the number of segments.
  std::size_t closing() const noexcept;

  const NodeCompactArrayStructure* array_;
};

// The run table of element `arrayIndex` of an aggregate node (operand
// arrayIndex + 2); null when arrayIndex is NaN, negative, not below the
// operand count minus 2, or the operand holds no run table.
const NodeCompactArrayStructure* compactArrayElement(const KernelDag& kernel, NodeIndex node,
                                                     double arrayIndex) noexcept;

// The step-function sums of a "compact_array_sum" node over the element
// `arrayIndex`, with a and b truncated toward zero into the value space.
// compactArraySum: 0 when not present or a >= b, NaN for an invalid element
// or a span leaving the array, else the sum over [a, b).
double compactArraySum(const KernelDag& kernel, NodeIndex node, double a, double b, bool present,
                       double arrayIndex) noexcept;
// The first integer time t >= a at which the sum over [a, t) reaches w;
// +inf when it never does, NaN for an invalid element.
double compactArrayForward(const KernelDag& kernel, NodeIndex node, double a, double w, double arrayIndex) noexcept;
// The last integer time t <= b from which the sum over [t, b) reaches w;
// -inf when none does, NaN for an invalid element.
double compactArrayBackward(const KernelDag& kernel, NodeIndex node, double b, double w, double arrayIndex) noexcept;

}  // namespace vorlan
