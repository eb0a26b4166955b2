/*
 * Keeps one interval per function argument in two parallel vectors and draws points from them. The
 * constructor and reset fill the vectors from the function's bounds, reduce narrows them in place,
 * and applyTo and the random draws read them. All draws advance the same generator state, held by
 * pointer, so the order and number of draws decide which points follow. A problem without a
 * function gives a box with no ranges, but randomSolutionPoint requires a function.
 */
#include "blackbox/BbSearchBox.h"

#include <algorithm>
#include <cstdint>

#include "blackbox/BbFunction.h"
#include "blackbox/BbProblem.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kRandomSolutionDraws = 50;

std::uint32_t stepBoxGenerator(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

}  // namespace

double bbDrawFloat(std::uint32_t& state, double lo, double hi) {
  const std::uint64_t s = stepBoxGenerator(state);
  // The product stays below 2^63, so 64 bits hold it. With s = 2^31 the quotient rounds to 0.5,
  // and the range [2, 6] gives 2 - 0.5 * (2 - 6) = 4. The largest s gives 2147483646 / 2147483647,
  // which single precision rounds to 1.
  const double u = static_cast<double>(static_cast<float>(static_cast<double>((s * 2147483647u) >> 32) / 2147483647.0));
  const double value = lo - u * (lo - hi);
  // u may round up to 1, and lo - (lo - hi) is not always hi: a value that
  // steps past a bound by a rounding error would be refused by the
  // bound-checking setters, so it is brought back onto the bound.
  if (lo <= hi) return std::clamp(value, lo, hi);
  // Reversed bounds end here because std::clamp requires lo <= hi; the pair 1, -1 with u = 0.5
  // gives 0.
  return value;
}

std::int64_t bbDrawInteger(std::uint32_t& state, std::int64_t lo, std::int64_t hi) {
  if (lo >= hi) return lo;
  // Unsigned: hi - lo overflows int64 for wide ranges.
  const auto n = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo) + 1);
  if (n <= 1) return lo;
  // Scales the state to [0, n) without a modulo: n = 10 and s = 2^31 give offset 5.
  const std::uint64_t offset = (std::uint64_t{n} * stepBoxGenerator(state)) >> 32;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lo) + offset);
}

BbSearchBox::BbSearchBox(BbProblem& problem, std::uint32_t* generatorState)
    : problem(&problem), generatorState(generatorState) {
  reset();
}

void BbSearchBox::reset() {
  const BbFunction* function = problem->function();
  lower.clear();
  upper.clear();
  if (function != nullptr) {
    for (std::size_t i = 0; i < function->argumentLower.size(); ++i) {
      // A NaN bound also fails this comparison and yields the empty pair.
      const bool ordered = function->argumentUpper[i] >= function->argumentLower[i];
      lower.push_back(ordered ? function->argumentLower[i] : 1.0);
      upper.push_back(ordered ? function->argumentUpper[i] : -1.0);
    }
  }
  reduced = false;
}

void BbSearchBox::reduce(double factor) {
  const BbFunction* function = problem->function();
  if (function == nullptr || function->bestIndex >= function->validPoints.size()) {
    throw VorlanError("The search box cannot be reduced without a best feasible point.");
  }
  const FunctionPoint& best = *function->validPoints[function->bestIndex];
  for (std::size_t i = 0; i < lower.size(); ++i) {
    // The width is that of the current box, so repeated calls compound, while clipping uses the
    // function's own bounds. Factor 0.5 on [0, 10] gives h = 2.5, and a best coordinate of 9 gives
    // [6.5, 10].
    const double h = factor / 2 * (upper[i] - lower[i]);
    // An integer range [0, 3] with factor 0.5 has h = 0.75 and keeps its full width.
    if (function->argumentKinds[i] != kBbFloatArgument && !(h >= 1.0)) continue;
    const bool ordered = function->argumentUpper[i] >= function->argumentLower[i];
    const double argumentLower = ordered ? function->argumentLower[i] : 1.0;
    const double argumentUpper = ordered ? function->argumentUpper[i] : -1.0;
    const double c = best.coordinates.at(i);
    lower[i] = std::max(argumentLower, c - h);
    upper[i] = std::min(argumentUpper, c + h);
  }
  reduced = true;
}

void BbSearchBox::applyTo(BModel& model) const {
  if (!reduced) return;
  const std::vector<std::uint32_t>& arguments = problem->argumentExpressions();
  for (std::size_t i = 0; i < arguments.size() && i < lower.size(); ++i) {
    const std::uint32_t e = arguments[i];
    if (model.operandCount(e) != 2) continue;
    if (model.op(e) == op::kFloat) {
      const bool empty = upper[i] < lower[i];
      model.setOperand(e, 0, model.doubleConstant(empty ? 1.0 : lower[i]));
      model.setOperand(e, 1, model.doubleConstant(empty ? -1.0 : upper[i]));
    } else if (model.op(e) == op::kInt) {
      // Rounding inwards keeps the integers inside the box: [2.3, 5.8] becomes 3 to 5, while [2.2,
      // 2.9] becomes 3 to 2 and so the empty pair.
      std::int64_t lo = ceilToInt64(lower[i]);
      std::int64_t hi = floorToInt64(upper[i]);
      if (lo > hi) {
        lo = 1;
        hi = -1;
      }
      model.setOperand(e, 0, model.intConstant(lo));
      model.setOperand(e, 1, model.intConstant(hi));
    }
  }
}

FunctionPoint BbSearchBox::randomFunctionPoint() {
  const BbFunction* function = problem->function();
  FunctionPoint point;
  point.coordinates.reserve(lower.size());
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (function->argumentKinds[i] == kBbFloatArgument) {
      point.coordinates.push_back(bbDrawFloat(*generatorState, lower[i], upper[i]));
    } else {
      const std::int64_t v = bbDrawInteger(*generatorState, toInt64Saturated(lower[i]), toInt64Saturated(upper[i]));
      point.coordinates.push_back(static_cast<double>(v));
    }
  }
  return point;
}

SolutionPoint BbSearchBox::randomSolutionPoint() {
  SolutionPoint result;
  result.status = kPointNotAssessed;
  for (std::uint32_t draw = 0; draw < kRandomSolutionDraws; ++draw) {
    const FunctionPoint p = randomFunctionPoint();
    // A repeated point still uses up a draw, but leaves the result of an earlier draw in place.
    if (!problem->function()->isAlreadyEvaluated(p)) result = problem->toAssessedSolutionPoint(p);
    if (result.status == kPointFeasible) break;
  }
  return result;
}

}  // namespace vorlan
