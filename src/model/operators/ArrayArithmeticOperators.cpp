// Operand rules and checkers of scalar and piecewise.
//
// Both operators need arrays whose shape the model alone fixes. piecewise
// reads the elements of its two constant arrays at check time; scalar only
// needs lengths, which a step array knows from its last breakpoint. Step
// arrays may take their breakpoints from other step arrays, so the lengths of
// nested ones are computed with an explicit stack, each step array once.
#include "model/operators/ArrayArithmeticOperators.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/Errors.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kNumberArrays = maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray);
constexpr TypeMask kIntegerArrays = maskOf(ExprType::BoolArray, ExprType::IntArray);

// A double read as an integer: NaN is undefined and values beyond the 64-bit
// range are the integer infinities, so no conversion overflows.
std::int64_t doubleToInt(double x) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (x != x) return std::numeric_limits<std::int64_t>::min();
  if (x >= kTwoTo63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTwoTo63) return std::numeric_limits<std::int64_t>::min() + 1;
  return static_cast<std::int64_t>(x);
}

// The elements of a constant array known from the model alone: the values a
// constArray stores, or the constants an array expression lists (read as
// doubles as soon as one of them is a double).
class ConstantView {
public:
  static std::optional<ConstantView> of(const BModel& model, std::uint32_t e) {
    ConstantView view(model, e);
    if (model.op(e) == op::kConstArray) {
      view.ints_ = dynamic_cast<const BIntConstArrayData*>(model.data(e));
      view.doubles_ = dynamic_cast<const BDoubleConstArrayData*>(model.data(e));
      if (view.ints_ == nullptr && view.doubles_ == nullptr) return std::nullopt;
      view.holdsDoubles_ = view.doubles_ != nullptr;
      return view;
    }
    if (model.op(e) != op::kArray) return std::nullopt;
    for (std::uint32_t i = 0; i < model.operandCount(e); ++i) {
      const std::uint32_t x = model.operandAt(e, i);
      if (model.op(x) != op::kConst) return std::nullopt;
      if (model.type(x) == ExprType::Double) view.holdsDoubles_ = true;
    }
    return view;
  }

  std::uint32_t size() const {
    if (ints_ != nullptr) return ints_->size();
    if (doubles_ != nullptr) return doubles_->size();
    return model_.operandCount(expr_);
  }
  bool holdsDoubles() const { return holdsDoubles_; }

  // Precondition for both: i < size().
  std::int64_t intAt(std::uint32_t i) const {
    if (ints_ != nullptr) return (*ints_)[i];
    if (doubles_ != nullptr) return doubleToInt((*doubles_)[i]);
    const std::uint32_t x = model_.operandAt(expr_, i);
    return model_.type(x) == ExprType::Double ? doubleToInt(model_.doubleValue(x)) : model_.intValue(x);
  }
  double doubleAt(std::uint32_t i) const {
    if (ints_ != nullptr) return static_cast<double>((*ints_)[i]);
    if (doubles_ != nullptr) return (*doubles_)[i];
    const std::uint32_t x = model_.operandAt(expr_, i);
    return model_.type(x) == ExprType::Double ? model_.doubleValue(x) : static_cast<double>(model_.intValue(x));
  }

  // Non-decreasing, compared as integers or as doubles (a NaN fails).
  bool isSorted() const {
    for (std::uint32_t i = 1; i < size(); ++i) {
      const bool inOrder = holdsDoubles_ ? doubleAt(i - 1) <= doubleAt(i) : intAt(i - 1) <= intAt(i);
      if (!inOrder) return false;
    }
    return true;
  }

private:
  ConstantView(const BModel& model, std::uint32_t e) : model_(model), expr_(e) {}

  const BModel& model_;
  std::uint32_t expr_;
  const BIntConstArrayData* ints_ = nullptr;
  const BDoubleConstArrayData* doubles_ = nullptr;
  bool holdsDoubles_ = false;
};

// Length of a constant array value and its last element read as an integer
// (meaningful when the length is positive).
struct ArrayTail {
  std::int64_t length = 0;
  std::int64_t last = 0;
};

// The lengths of constant array values, step arrays included. A step array
// over breakpoints B and values V of one length n holds B[n - 1] elements and
// ends with V[n - 1]; B ascends from at least 1 once the step array passed its
// own check, which its typing ran before any expression above it is checked.
class ConstantArrayTails {
public:
  explicit ConstantArrayTails(BModelPropagator& propagator) : propagator_(propagator) {}

  std::optional<ArrayTail> of(std::uint32_t e) {
    if (!isStepOverArrays(e)) return direct(e);
    std::vector<std::uint32_t> stack{e};
    while (!stack.empty()) {
      const std::uint32_t s = stack.back();
      bool ready = true;
      for (std::uint32_t j = 0; j < 2; ++j) {
        const std::uint32_t x = propagator_.model().operandAt(s, j);
        if (isStepOverArrays(x) && steps_.count(x) == 0) {
          stack.push_back(x);
          ready = false;
        }
      }
      if (!ready) continue;
      steps_.emplace(s, combine(s));
      stack.pop_back();
    }
    return steps_.at(e);
  }

private:
  // Only these step arrays have a constant array value.
  bool isStepOverArrays(std::uint32_t e) const {
    const BModel& model = propagator_.model();
    return model.op(e) == op::kStepArray && model.operandCount(e) == 2 &&
           propagator_.isArray(model.operandAt(e, 0)) && propagator_.isArray(model.operandAt(e, 1));
  }

  std::optional<ArrayTail> direct(std::uint32_t e) const {
    const auto view = ConstantView::of(propagator_.model(), e);
    if (!view) return std::nullopt;
    const std::uint32_t n = view->size();
    return ArrayTail{n, n == 0 ? 0 : view->intAt(n - 1)};
  }

  std::optional<ArrayTail> tailOf(std::uint32_t e) const {
    return isStepOverArrays(e) ? steps_.at(e) : direct(e);
  }

  std::optional<ArrayTail> combine(std::uint32_t s) const {
    const BModel& model = propagator_.model();
    const auto breakpoints = tailOf(model.operandAt(s, 0));
    const auto values = tailOf(model.operandAt(s, 1));
    if (!breakpoints || !values || breakpoints->length != values->length) return std::nullopt;
    if (breakpoints->length == 0) return ArrayTail{};
    if (breakpoints->last < 0) return std::nullopt;  // never built from checked breakpoints
    return ArrayTail{breakpoints->last, values->last};
  }

  BModelPropagator& propagator_;
  std::unordered_map<std::uint32_t, std::optional<ArrayTail>> steps_;
};

// The length of an array operand of scalar when the model alone fixes it.
std::optional<std::int64_t> staticArrayLength(BModelPropagator& propagator, std::uint32_t e) {
  const BModel& model = propagator.model();
  switch (model.op(e)) {
    case op::kConstArray:
      if (const auto view = ConstantView::of(model, e)) return view->size();
      return std::nullopt;
    case op::kArray:
      if (propagator.isLambdaOverIterable(e)) return std::nullopt;
      return model.operandCount(e);
    case op::kStepArray: {
      if (model.operandCount(e) != 2 ||
          !inMask(maskOf(ExprType::IntArray, ExprType::DoubleArray), propagator.typeOf(model.operandAt(e, 1)))) {
        return std::nullopt;
      }
      const auto tail = ConstantArrayTails(propagator).of(e);
      if (!tail) return std::nullopt;
      return tail->length;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void ScalarOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) != 2) return;
  const auto left = staticArrayLength(propagator, model.operandAt(expr, 0));
  const auto right = staticArrayLength(propagator, model.operandAt(expr, 1));
  if (!left || !right) {
    throw BuilderError("Operands of expression " + model.displayName(expr) + " must be static arrays.");
  }
  if (*left != *right) {
    throw BuilderError("Operands of expression " + model.displayName(expr) +
                       " must be two arrays with the same number of elements.");
  }
}

void PiecewiseOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) < 2) return;  // the operand count is the rule check's to report
  const std::string name = model.displayName(expr);
  const auto breakpoints = ConstantView::of(model, model.operandAt(expr, 0));
  const auto values = ConstantView::of(model, model.operandAt(expr, 1));
  if (!breakpoints || !values) {
    throw BuilderError("Operands 0 and 1 of " + name +
                       " must be constArrays or one-dimensional arrays filled only with constants.");
  }
  if (breakpoints->size() != values->size()) {
    throw BuilderError("Operands 0 and 1 of " + name + " must be two arrays of same length.");
  }
  if (breakpoints->size() < 2) throw BuilderError("Operand 0 of " + name + " must contain at least two values.");
  if (values->size() < 2) throw BuilderError("Operand 1 of " + name + " must contain at least two values.");
  if (!breakpoints->isSorted()) {
    throw BuilderError("Operand 0 of " + name + " must be an array sorted in ascending order.");
  }
}

OpScalar::OpScalar() : Operator(op::kScalar, "scalar") {
  addRule(OperandRule(2, 2, kIntegerArrays, kIntegerArrays, 0, ExprType::Int)
              .withChecker(std::make_unique<ScalarOperatorChecker>()));
  addRule(OperandRule(2, 2, kNumberArrays, kNumberArrays, 0, ExprType::Double)
              .withChecker(std::make_unique<ScalarOperatorChecker>()));
}

OpPiecewise::OpPiecewise() : Operator(op::kPiecewise, "piecewise") {
  addRule(OperandRule(3, 3, kNumberArrays, kNumberArrays, masks::kNumeric, ExprType::Double)
              .withChecker(std::make_unique<PiecewiseOperatorChecker>()));
}

void registerArrayArithmeticOperators(OperatorRegistry& registry) {
  static const OpScalar scalar;
  static const OpPiecewise piecewise;
  registry.add(scalar);
  registry.add(piecewise);
}

}  // namespace vorlan
