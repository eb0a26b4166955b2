// Operand rules and evaluation of the interval operators.
//
// An operand whose interval value is missing altogether reads as the
// undefined interval, like one with an undefined bound: every operator here
// gives its undefined result for it rather than failing.
#include "model/operators/IntervalOperators.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "model/BArray.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr BInterval kUndefinedInterval{kIntUndefined, kIntUndefined};
constexpr BInterval kAbsentInterval{kIntPlusInfinity, kIntMinusInfinity};

// The interval value of operand i of expr; the undefined interval when the
// operand has none.
BInterval operandInterval(BSolutionPropagator& evaluator, std::uint32_t expr, std::uint32_t i) {
  const BInterval* interval = evaluator.intervalValue(evaluator.model().operandAt(expr, i));
  return interval != nullptr ? *interval : kUndefinedInterval;
}

// What `read` gives of a present interval; undefined for an undefined or
// absent one, which has no start, end or length.
template <std::int64_t (*read)(const BInterval&)>
void readInterval(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BInterval v = operandInterval(evaluator, expr, 0);
  evaluator.setIntValue(expr, v.isUndefined() || v.end < v.start ? kIntUndefined : read(v));
}

std::int64_t startOf(const BInterval& v) { return v.start; }
std::int64_t endOf(const BInterval& v) { return v.end; }

// end - start of a present interval (end >= start), exact in 64 unsigned
// bits even between the infinities; a length at or beyond the largest value
// is plus infinity rather than a wrapped negative number.
std::int64_t lengthOf(const BInterval& v) {
  const std::uint64_t d = static_cast<std::uint64_t>(v.end) - static_cast<std::uint64_t>(v.start);
  return d >= static_cast<std::uint64_t>(kIntPlusInfinity) ? kIntPlusInfinity : static_cast<std::int64_t>(d);
}

// Boolean: 0 for an absent interval, which is a valid answer, not undefined.
void presence(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BInterval v = operandInterval(evaluator, expr, 0);
  evaluator.setIntValue(expr, v.isUndefined() ? kIntUndefined : v.end < v.start ? 0 : 1);
}

// The smallest interval holding every present interval added. An undefined
// interval makes the hull undefined for good; absent ones are skipped, and
// when none is present the hull is the canonical absent interval.
class HullFold {
public:
  void add(const BInterval& v) {
    if (undefined_) return;
    if (v.isUndefined()) {
      undefined_ = true;
    } else if (v.end >= v.start) {
      lo_ = std::min(lo_, v.start);
      hi_ = std::max(hi_, v.end);
    }
  }
  bool undefined() const noexcept { return undefined_; }
  BInterval result() const noexcept { return undefined_ ? kUndefinedInterval : BInterval{lo_, hi_}; }

private:
  std::int64_t lo_ = kIntPlusInfinity;
  std::int64_t hi_ = kIntMinusInfinity;
  bool undefined_ = false;
};

void hullOperands(BSolutionPropagator& evaluator, std::uint32_t expr) {
  HullFold fold;
  const std::uint32_t n = evaluator.model().operandCount(expr);
  for (std::uint32_t j = 0; j < n && !fold.undefined(); ++j) fold.add(operandInterval(evaluator, expr, j));
  evaluator.setIntervalValue(expr, fold.result());
}

// An array without value, or whose elements are not intervals, is undefined.
void hullElements(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BArray* array = evaluator.arrayValue(evaluator.model().operandAt(expr, 0));
  const BIntervalArray* intervals = array != nullptr ? array->asIntervalArray() : nullptr;
  if (intervals == nullptr) {
    evaluator.setIntervalValue(expr, kUndefinedInterval);
    return;
  }
  HullFold fold;
  for (std::uint32_t i = 0; i < intervals->count() && !fold.undefined(); ++i) {
    fold.add(intervals->get(i));
    if ((i + 1) % kInterruptPollPeriod == 0) throwIfInterrupted();
  }
  evaluator.setIntervalValue(expr, fold.result());
}

// The iteration cannot stop early: once undefined, later values are
// computed and ignored, which leaves the result as it is.
void hullLambda(BSolutionPropagator& evaluator, std::uint32_t expr) {
  HullFold fold;
  using Iteration = BSolutionPropagator::Iteration;
  const Iteration r = evaluator.iterateLambda(expr, [&](std::uint32_t body) {
    const BInterval* v = evaluator.intervalValue(body);
    fold.add(v != nullptr ? *v : kUndefinedInterval);
  });
  evaluator.setIntervalValue(expr, r == Iteration::Undefined ? kUndefinedInterval
                                   : r == Iteration::Empty   ? kAbsentInterval
                                                             : fold.result());
}

// One interval operand, read into an integer or boolean.
OperandRule intervalReader(ExprType result, EvaluateFn evaluate) {
  return OperandRule(1, 1, maskOf(ExprType::Interval), 0, 0, result).withEvaluate(evaluate);
}

}  // namespace

OpStart::OpStart() : Operator(op::kStart, "start") {
  addRule(intervalReader(ExprType::Int, readInterval<startOf>));
}

OpEnd::OpEnd() : Operator(op::kEnd, "end") { addRule(intervalReader(ExprType::Int, readInterval<endOf>)); }

OpLength::OpLength() : Operator(op::kLength, "length") {
  addRule(intervalReader(ExprType::Int, readInterval<lengthOf>));
}

OpPresence::OpPresence() : Operator(op::kPresence, "presence") {
  addRule(intervalReader(ExprType::Bool, presence));
}

OpHull::OpHull() : Operator(op::kHull, "hull") {
  constexpr TypeMask kInterval = maskOf(ExprType::Interval);
  addRule(OperandRule(0, kUnbounded, kInterval, kInterval, kInterval, ExprType::Interval).withEvaluate(hullOperands));
  addRule(OperandRule(1, 1, maskOf(ExprType::IntervalArray), 0, 0, ExprType::Interval)
              .withChecker(std::make_unique<HullOperatorChecker>())
              .withEvaluate(hullElements));
  // In the checker position the lambda check does not take part in choosing
  // the rule: any iterable with a function takes this rule, and a bad lambda
  // is then reported against it.
  addRule(OperandRule(2, 2, masks::kIterable, maskOf(ExprType::Function), 0, ExprType::Interval)
              .withChecker(std::make_unique<IterableLambdaDiscriminator>(kInterval))
              .withEvaluate(hullLambda));
}

void HullOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) == 0) return;
  const std::uint32_t array = model.operandAt(expr, 0);
  if (model.op(array) == op::kArray) return;
  throw BuilderError("Operand 0 of " + model.displayName(expr) +
                     " must be a fixed size array. Operator provided: " + operatorName(model.op(array)) + ".");
}

void registerIntervalOperators(OperatorRegistry& registry) {
  static const OpStart startOp;
  static const OpEnd endOp;
  static const OpLength lengthOp;
  static const OpPresence presenceOp;
  static const OpHull hullOp;
  registry.add(startOp);
  registry.add(endOp);
  registry.add(lengthOp);
  registry.add(presenceOp);
  registry.add(hullOp);
}

}  // namespace vorlan
