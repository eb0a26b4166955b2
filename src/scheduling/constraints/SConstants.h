// The constant tables of the engine model: arrays of integers or doubles,
// square matrices, step functions and piecewise-linear functions. Each is
// an immutable copy of its input owned by the model; the expressions that
// read them query them through the operations below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/variables/SValues.h"

namespace vorlan {

// The tag letter of a constant type: "A" array, "M" matrix, "F" step
// function, "W" interval set, "P" piecewise function.
char constantTag(SConstantType type) noexcept;
// The tag letter followed by the object id: the short text of a constant.
std::string constantShortName(const SConstant& constant);
// The opening of a constant's line in the model listing: the short name,
// and the alignment padding when verbose.
std::string constantHead(const SConstant& constant, bool verbose);
// Doubles as the constant prints write them: the stream's default form.
std::string constantDoubleText(double v);

// The most items a constant print lists before it writes "...".
inline constexpr std::size_t kConstantPrintItems = 31;

// n values (64-bit integers or doubles), their least and greatest value
// ([1, -1] when there is none) and, once asked, the positions sorted by
// value.
template <class T>
class SConstantArray final : public SConstant {
 public:
  SConstantArray(SModel& model, const std::vector<T>& values);

  SConstantType constantType() const override;
  // Short: "A<id>"; verbose: the short text, the padding, then
  // "constant_array(v0, v1, ...)", at most 31 values and then "...".
  std::string print(bool verbose) const override;

  std::int32_t size() const noexcept { return count; }
  T at(std::int32_t i) const noexcept { return values[static_cast<std::size_t>(i)]; }
  // [least, greatest] of the values; [1, -1] when there is none (NaN
  // entries of a double array take no part).
  std::pair<T, T> valueRange() const noexcept { return {minValue, maxValue}; }
  // On the first call only: the positions ordered by ascending value, equal
  // values in position order, and the values in that order. Later calls
  // return at once, so expressions over one array share the order.
  void prepareSortedIndex();
  bool hasSortedIndex() const noexcept { return sortedReady; }

  std::int32_t count;
  std::vector<T> values;
  T minValue;
  T maxValue;
  bool sortedReady = false;
  std::vector<std::int32_t> sortedIndex;
  std::vector<T> sortedValues;
};

extern template class SConstantArray<long long>;
extern template class SConstantArray<double>;

// The input of a constant step function: breakpoints (x, value) by
// ascending x. Breakpoint i gives the value over [x_i, x_(i+1)); the last
// breakpoint's x closes the domain and its value is not read.
struct SStepFunction {
  std::vector<std::pair<std::int64_t, std::int64_t>> breakpoints;
};

// A position and the function's value there, as the range queries answer.
struct SStepValue {
  std::int64_t position;
  std::int64_t value;
  friend bool operator==(const SStepValue&, const SStepValue&) = default;
};

// A constant step function over [0, L), L the last breakpoint's x.
class SConstantFunction final : public SConstant {
 public:
  // Throws SError with fewer than two breakpoints (no step), when the
  // abscissas are not strictly ascending, when one is not finite, or when a
  // value is undefined.
  SConstantFunction(SModel& model, const SStepFunction& function);

  SConstantType constantType() const override { return SConstantType::Function; }
  // Short: "F<id>"; verbose: the short text, the padding, then
  // "constant_function(", the steps "{x, v}" separated by spaces (at most
  // 31, then "..."), ", ", the closing abscissa and ")".
  std::string print(bool verbose) const override;

  // The abscissa closing the domain.
  std::int64_t horizon() const noexcept;
  // The index i of the breakpoint with x_i <= x < x_(i+1); -1 outside
  // [x_0, L) and for x < 0.
  std::int32_t findStep(std::int64_t x) const noexcept;
  // The first position of [a, b) reaching the least value there, and that
  // value; (-1, +oo) when a or b is undefined, a < 0, a >= b or b > L.
  SStepValue minOver(std::int64_t a, std::int64_t b) const noexcept;
  // The mirror: the greatest value; (-1, -oo) in the same cases.
  SStepValue maxOver(std::int64_t a, std::int64_t b) const noexcept;
  // The sum of the function over [a, b), saturated to the infinities; 0
  // when b < a; undefined when a or b is undefined or [a, b] leaves [0, L]
  // (or meets a position before the first breakpoint).
  std::int64_t integral(std::int64_t a, std::int64_t b) const noexcept;
  // For a function that is never negative, with no work outside its steps:
  // the earliest e with work over [t, e) at least w (t when w <= 0, +oo when
  // t is undefined or that much work never accumulates), and the latest s
  // with work over [s, t) at least w (t when w <= 0, -oo when none).
  std::int64_t endForArea(std::int64_t t, std::int64_t w) const noexcept;
  std::int64_t startForArea(std::int64_t t, std::int64_t w) const noexcept;

  std::vector<std::pair<std::int64_t, std::int64_t>> breakpoints;
  // The values of the steps (every breakpoint but the last).
  std::vector<std::int64_t> stepValues;
  // Least and greatest step value ([1, -1] without a step).
  std::int64_t minValue;
  std::int64_t maxValue;

 private:
  template <bool Least>
  SStepValue extremeOver(std::int64_t a, std::int64_t b) const noexcept;
};

// Range minimum and maximum over a vector of doubles in constant time.
// Each position keeps two 64-bit words: bit k of minMask[i] is set when
// position i - k holds a value smaller than every later one up to i (a
// strict suffix minimum; ties keep the later position), maxMask likewise
// for the maxima. Runs of up to 64 positions are answered from the words
// of their last position; longer runs add a sparse table over the full
// blocks of 64 positions.
class RangeMinMaxTable {
 public:
  RangeMinMaxTable() = default;
  explicit RangeMinMaxTable(const std::vector<double>& input);

  // [min, max] over the positions l to r (inclusive, 0 <= l <= r < n);
  // a NaN in the run may leave the answer empty.
  SFloatRange query(std::int32_t l, std::int32_t r) const noexcept;
  std::size_t size() const noexcept { return values.size(); }

  struct Masks {
    std::uint64_t minMask = 0;
    std::uint64_t maxMask = 0;
  };

  std::vector<double> values;
  std::vector<Masks> masks;
  // levels[k][j]: the hull of the full blocks j to j + 2^k - 1.
  std::vector<std::vector<SFloatRange>> levels;

 private:
  // The hull over [l, r] with r - l < 64, from the words of r.
  SFloatRange shortQuery(std::int32_t l, std::int32_t r) const noexcept;
};

// A constant piecewise-linear function through the points (xs[i], ys[i]),
// xs non-decreasing (two equal abscissas make a jump); defined over
// [xs[0], xs[n - 1]]. Segment s runs from point s to point s + 1.
class SConstantPiecewise final : public SConstant {
 public:
  // Throws SError when the vectors differ in length, when there are fewer
  // than two points, when an abscissa is NaN or when the abscissas
  // decrease.
  SConstantPiecewise(SModel& model, const std::vector<double>& xs, const std::vector<double>& ys);

  SConstantType constantType() const override { return SConstantType::Piecewise; }
  // Short: "P<id>"; verbose: "constant_piecewise((x0,y0), (x1,y1), ...)",
  // at most 31 points and then ", ...".
  std::string print(bool verbose) const override;

  std::int32_t size() const noexcept { return static_cast<std::int32_t>(xs.size()); }
  // The segment whose left point is the last one <= x among 0 .. n - 2:
  // 0 below the second point, n - 2 at or beyond the next-to-last one; at
  // a jump the segment after it.
  std::int32_t segmentIndex(double x) const noexcept;
  // The value of segment s at x as [rounded down, rounded up] under the
  // downward rounding mode the engine runs with; a flat segment (or a NaN
  // ordinate) gives [y0, y0]; [1, -1] when the ends cross.
  SFloatRange valueRange(std::int32_t s, double x) const noexcept;
  // The first segment t >= s, not vertical, whose ordinate range meets
  // [lo, hi]; the segment count n - 1 when none does (s itself when s is
  // at or past the count).
  std::int32_t nextMeetingSegment(std::int32_t s, SFloatRange range) const noexcept;
  // The mirror: the last such segment t <= s; -1 when none.
  std::int32_t previousMeetingSegment(std::int32_t s, SFloatRange range) const noexcept;
  // The abscissas of segment s whose values lie in [lo, hi], widened
  // outward by the rounding; [x0, x1] on a flat segment; [1, -1] when the
  // ends cross.
  SFloatRange argumentRange(std::int32_t s, SFloatRange range) const noexcept;
  // The least and greatest ordinate over the points i to j (inclusive,
  // clamped to the table); [1, -1] when the span is empty.
  SFloatRange valueHull(std::int32_t i, std::int32_t j) const noexcept;
  // True when xs[n - 1] >= xs[0] and x lies in [xs[0], xs[n - 1]].
  bool inDomain(double x) const noexcept;

  std::vector<double> xs;
  std::vector<double> ys;
  RangeMinMaxTable table;
};

}  // namespace vorlan
