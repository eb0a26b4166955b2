// The constant tables of the engine model: arrays of integers or doubles,
// square matrices, step functions and piecewise-linear functions. Each is
// an immutable copy of its input owned by the model; the expressions that
// read them query them through the operations below.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/engine/SConstant.h"
#include "scheduling/engine/SValues.h"

namespace vorlan {

// "k" and the object id: the short text of every constant.
std::string constantShortName(const SObject& constant);
// The opening of a constant's line in the model listing: the short name,
// and the alignment padding when verbose.
std::string constantHead(const SObject& constant, bool verbose);

// n values (64-bit integers or doubles), their least and greatest value
// ([1, -1] when there is none) and, once asked, the positions sorted by
// value.
template <class T>
class SConstantArray final : public SConstant {
 public:
  SConstantArray(SModel& model, const std::vector<T>& values);

  SConstantType constantType() const override;
  // Short: "k<id>"; verbose: the short text, the padding, then
  // "constant_array([v0, v1, ...])".
  std::string print(bool verbose) const override;

  std::int32_t size() const noexcept { return count; }
  T at(std::int32_t i) const noexcept { return values[static_cast<std::size_t>(i)]; }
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
  // Throws SError when the abscissas are not strictly ascending, when one
  // is not finite, or when a value is undefined.
  SConstantFunction(SModel& model, const SStepFunction& function);

  SConstantType constantType() const override { return SConstantType::Function; }
  // Short: "k<id>"; verbose: the short text, the padding, then
  // "constant_function(" and the steps "[x0,x1):v0, ..." then ")".
  std::string print(bool verbose) const override;

  // The abscissa closing the domain (0 for an empty function).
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

// A constant piecewise-linear function through the points (xs[i], ys[i]),
// xs non-decreasing; defined over [xs[0], xs[m - 1]].
class SConstantPiecewise final : public SConstant {
 public:
  // Throws SError when the vectors differ in length, when there are fewer
  // than two points, when an abscissa is NaN or when the abscissas
  // decrease.
  SConstantPiecewise(SModel& model, const std::vector<double>& xs, const std::vector<double>& ys);

  SConstantType constantType() const override { return SConstantType::Piecewise; }
  // Short: "k<id>"; verbose: "piecewise(" and the points "(x, y)".
  std::string print(bool verbose) const override;

  std::int32_t size() const noexcept { return static_cast<std::int32_t>(xs.size()); }
  // The segment whose left breakpoint is the last one <= x: 0 below the
  // second breakpoint, m - 2 at or beyond the next-to-last one.
  std::int32_t segmentIndex(double x) const noexcept;
  // The value of segment i at x, interpolated from its left end and from
  // its right end, as the range [lower, upper] of the two results; a flat
  // segment (or one of zero width) gives its value; crossing results, or a
  // NaN, give [1, -1].
  SFloatRange valueRange(std::int32_t i, double x) const noexcept;
  // The least and greatest ordinate over the breakpoints i to j (inclusive,
  // clamped to the table); [1, -1] when the span is empty.
  SFloatRange valueHull(std::int32_t i, std::int32_t j) const noexcept;
  // True when x lies in [xs[0], xs[m - 1]].
  bool inDomain(double x) const noexcept;

  std::vector<double> xs;
  std::vector<double> ys;
};

}  // namespace vorlan
