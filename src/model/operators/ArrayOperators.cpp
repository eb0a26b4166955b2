// Typing of array, at and stepArray.
//
// An array expression is typed by its operands when it lists its elements,
// and by its lambda's body when it maps a lambda over an interval or a list.
// A recursive lambda (element, previous result) gets its body type as a
// fixed point: the body is typed with a guess for the previous result, and
// retyped with the body's type until the two agree. at is typed by comparing
// its number of indices with the dimensions of the array it reads.
//
// The step-array check reads the constant values behind its operands. A
// stepArray may itself be such an operand, so nested step arrays are built
// bottom-up with an explicit stack.
#include "model/operators/ArrayOperators.h"

#include <algorithm>
#include <cmath>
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
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kBoolArrays = maskOf(ExprType::BoolArray, ExprType::BoolArrayN);
constexpr TypeMask kIntArrays = maskOf(ExprType::IntArray, ExprType::IntArrayN);
constexpr TypeMask kDoubleArrays = maskOf(ExprType::DoubleArray, ExprType::DoubleArrayN);
constexpr TypeMask kIntervalArrays = maskOf(ExprType::IntervalArray, ExprType::IntervalArrayN);
// What an array expression may map a lambda over.
constexpr TypeMask kLambdaIterables = maskOf(ExprType::Interval, ExprType::OrderedCollection);
constexpr TypeMask kFunction = maskOf(ExprType::Function);

bool isLambdaArray(BModelPropagator& propagator, std::uint32_t e) {
  return propagator.model().op(e) == op::kArray && propagator.isLambdaOverIterable(e);
}

std::string signedText(std::uint32_t n, std::int64_t delta) { return std::to_string(std::int64_t{n} + delta); }

// --- constant array values of the step-array check ---

// A double read as an integer: NaN is the undefined integer, values beyond
// the 64-bit range saturate, others are truncated toward zero.
std::int64_t doubleToInt(double x) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (std::isnan(x)) return std::numeric_limits<std::int64_t>::min();
  if (x >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  if (x <= -kTwo63) return std::numeric_limits<std::int64_t>::min() + 1;
  return static_cast<std::int64_t>(x);
}

// The elements of a constant array as segments of equal values: segment k
// holds the elements [starts_[k], starts_[k + 1]); starts_.back() is the
// element count. A step array keeps one segment per step, so reading it
// never expands it.
class ConstantValues {
public:
  explicit ConstantValues(bool isDouble) : double_(isDouble) {}

  bool isDouble() const noexcept { return double_; }
  std::int64_t count() const noexcept { return starts_.back(); }

  // Appends `length` (>= 1) elements of value v; a value equal to the last
  // segment's extends it.
  void append(std::int64_t length, std::int64_t v) {
    if (!ints_.empty() && ints_.back() == v) {
      starts_.back() += length;
    } else {
      ints_.push_back(v);
      starts_.push_back(starts_.back() + length);
    }
  }
  void append(std::int64_t length, double v) {
    if (!doubles_.empty() && doubles_.back() == v) {
      starts_.back() += length;
    } else {
      doubles_.push_back(v);
      starts_.push_back(starts_.back() + length);
    }
  }

  // Precondition: 0 <= i < count().
  std::int64_t getInt(std::int64_t i) const {
    const std::size_t k = segmentOf(i);
    return double_ ? doubleToInt(doubles_[k]) : ints_[k];
  }
  double getDouble(std::int64_t i) const {
    const std::size_t k = segmentOf(i);
    return double_ ? doubles_[k] : static_cast<double>(ints_[k]);
  }

  // Every segment is one element long and each value is below the next
  // (a NaN compares false and fails).
  bool strictlyAscending() const {
    const std::size_t m = starts_.size() - 1;
    for (std::size_t k = 0; k < m; ++k) {
      if (starts_[k + 1] - starts_[k] != 1) return false;
      if (k > 0 && !(double_ ? doubles_[k - 1] < doubles_[k] : ints_[k - 1] < ints_[k])) return false;
    }
    return true;
  }

private:
  std::size_t segmentOf(std::int64_t i) const {
    const auto it = std::upper_bound(starts_.begin() + 1, starts_.end(), i);
    return static_cast<std::size_t>(it - (starts_.begin() + 1));
  }

  bool double_;
  std::vector<std::int64_t> starts_{0};
  std::vector<std::int64_t> ints_;
  std::vector<double> doubles_;
};

using MaybeValues = std::optional<ConstantValues>;

// The values of a constArray, or of an array expression listing constants.
MaybeValues listedValues(BModelPropagator& propagator, std::uint32_t e) {
  const BModel& model = propagator.model();
  if (model.op(e) == op::kConstArray) {
    const TypeMask type = maskOf(propagator.typeOf(e));
    if ((type & kDoubleArrays) != 0) {
      const auto* data = dynamic_cast<const BDoubleConstArrayData*>(model.data(e));
      if (data == nullptr) return std::nullopt;
      ConstantValues values(true);
      for (std::uint32_t i = 0; i < data->size(); ++i) values.append(1, (*data)[i]);
      return values;
    }
    if ((type & (kBoolArrays | kIntArrays)) != 0) {
      const auto* data = dynamic_cast<const BIntConstArrayData*>(model.data(e));
      if (data == nullptr) return std::nullopt;
      ConstantValues values(false);
      for (std::uint32_t i = 0; i < data->size(); ++i) values.append(1, (*data)[i]);
      return values;
    }
    return std::nullopt;
  }
  if (model.op(e) != op::kArray) return std::nullopt;
  const std::uint32_t n = model.operandCount(e);
  bool anyDouble = false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t c = model.operandAt(e, i);
    if (model.op(c) != op::kConst) return std::nullopt;
    anyDouble = anyDouble || model.type(c) == ExprType::Double;
  }
  ConstantValues values(anyDouble);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t c = model.operandAt(e, i);
    const bool isDouble = model.type(c) == ExprType::Double;
    if (anyDouble) {
      values.append(1, isDouble ? model.doubleValue(c) : static_cast<double>(model.intValue(c)));
    } else {
      values.append(1, model.intValue(c));
    }
  }
  return values;
}

// A stepArray that holds constant arrays builds a step array from them.
bool isStepSource(BModelPropagator& propagator, std::uint32_t e) {
  const BModel& model = propagator.model();
  return model.op(e) == op::kStepArray && model.operandCount(e) == 2 && propagator.isArray(model.operandAt(e, 0)) &&
         propagator.isArray(model.operandAt(e, 1));
}

// Segment i has value values[i] and ends at breakpoint i. Nothing when the
// lengths differ or the breakpoints do not start at 1 and ascend strictly
// (a stepArray whose own check failed).
MaybeValues buildSteps(const MaybeValues& breakpoints, const MaybeValues& values, bool isDouble) {
  if (!breakpoints || !values || breakpoints->count() != values->count()) return std::nullopt;
  const std::int64_t n = breakpoints->count();
  if (n > 0 && (breakpoints->getInt(0) < 1 || !breakpoints->strictlyAscending())) return std::nullopt;
  ConstantValues steps(isDouble);
  std::int64_t previous = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t b = breakpoints->getInt(i);
    // Doubles truncated to equal integers give empty segments.
    if (b > previous) {
      if (isDouble) {
        steps.append(b - previous, values->getDouble(i));
      } else {
        steps.append(b - previous, values->getInt(i));
      }
      previous = b;
    }
  }
  return steps;
}

// The constant array value of e: a constArray, an array of constants, or a
// stepArray over such values (nested step arrays resolved bottom-up).
MaybeValues constantValuesOf(BModelPropagator& propagator, std::uint32_t e) {
  const BModel& model = propagator.model();
  std::unordered_map<std::uint32_t, MaybeValues> built;
  std::vector<std::uint32_t> stack{e};
  while (!stack.empty()) {
    const std::uint32_t h = stack.back();
    if (built.contains(h)) {
      stack.pop_back();
      continue;
    }
    if (!isStepSource(propagator, h)) {
      built.emplace(h, listedValues(propagator, h));
      stack.pop_back();
      continue;
    }
    const std::uint32_t b = model.operandAt(h, 0);
    const std::uint32_t v = model.operandAt(h, 1);
    const std::size_t height = stack.size();
    if (!built.contains(b)) stack.push_back(b);
    if (!built.contains(v)) stack.push_back(v);
    if (stack.size() > height) continue;
    const TypeMask valueType = maskOf(propagator.typeOf(v));
    MaybeValues steps;
    if ((valueType & kDoubleArrays) != 0) {
      steps = buildSteps(built.at(b), built.at(v), true);
    } else if ((valueType & (kBoolArrays | kIntArrays)) != 0) {
      steps = buildSteps(built.at(b), built.at(v), false);
    }
    built.emplace(h, std::move(steps));
    stack.pop_back();
  }
  return std::move(built.at(e));
}

// --- at ---

struct AtShape {
  std::uint32_t dimensions;  // of operand 0
  std::uint32_t indices;
  std::uint32_t operands;
};

AtShape atShape(BModelPropagator& propagator, std::uint32_t e) {
  const std::uint32_t n = propagator.model().operandCount(e);
  if (n == 0) return {0, 0, 0};
  return {propagator.dimensions(propagator.model().operandAt(e, 0)), n - 1, n};
}

void throwAtShape(BModelPropagator& propagator, std::uint32_t e, const AtShape& shape) {
  throw BuilderError(propagator.model().displayName(e) + " is applied to an array of dimension " +
                     std::to_string(shape.dimensions) + " hence it must have between 2 and " +
                     std::to_string(std::uint64_t{shape.dimensions} + 1) + " operands instead of " +
                     std::to_string(shape.operands) + ".");
}

bool isPartialAt(const AtShape& s) { return s.indices >= 1 && s.indices < s.dimensions; }
bool isFullAt(const AtShape& s) { return s.operands > 0 && s.indices == s.dimensions; }

// Accepted body types of the lambda forms of array (mapped, recursive, and
// recursive with an initial value), with the array type each gives.
struct LambdaForm {
  TypeMask body;
  ExprType result;
};
constexpr LambdaForm kLambdaForms[] = {
    {maskOf(ExprType::Bool), ExprType::BoolArray},
    {masks::kIntegral, ExprType::IntArray},
    {masks::kNumeric, ExprType::DoubleArray},
    {maskOf(ExprType::BoolArray), ExprType::BoolArrayN},
    {maskOf(ExprType::BoolArray, ExprType::IntArray), ExprType::IntArrayN},
    {maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray), ExprType::DoubleArrayN},
};

// Element kinds of at on arrays: operand 0's mask, element and
// one-dimensional and multi-dimensional partial results.
struct ArrayKind {
  TypeMask arrays;
  ExprType element;
  ExprType oneDimensional;
  ExprType multiDimensional;
};
constexpr ArrayKind kArrayKinds[] = {
    {kBoolArrays, ExprType::Bool, ExprType::BoolArray, ExprType::BoolArrayN},
    {kIntArrays, ExprType::Int, ExprType::IntArray, ExprType::IntArrayN},
    {kDoubleArrays, ExprType::Double, ExprType::DoubleArray, ExprType::DoubleArrayN},
    {kIntervalArrays, ExprType::Interval, ExprType::IntervalArray, ExprType::IntervalArrayN},
};

}  // namespace

// --- descriptors ---

OpArray::OpArray() : Operator(op::kArray, "array") {
  addRule(OperandRule(0, kUnbounded, maskOf(ExprType::Bool), maskOf(ExprType::Bool), maskOf(ExprType::Bool),
                      ExprType::BoolArray));
  addRule(OperandRule(0, kUnbounded, masks::kIntegral, masks::kIntegral, masks::kIntegral, ExprType::IntArray));
  addRule(OperandRule(0, kUnbounded, masks::kNumeric, masks::kNumeric, masks::kNumeric, ExprType::DoubleArray));
  addRule(OperandRule(0, kUnbounded, maskOf(ExprType::Interval), maskOf(ExprType::Interval),
                      maskOf(ExprType::Interval), ExprType::IntervalArray));
  // Arrays of arrays; each kind also accepts the kinds it widens.
  const TypeMask nested[] = {kBoolArrays, kBoolArrays | kIntArrays, kBoolArrays | kIntArrays | kDoubleArrays,
                             kIntervalArrays};
  const ExprType nestedResult[] = {ExprType::BoolArrayN, ExprType::IntArrayN, ExprType::DoubleArrayN,
                                   ExprType::IntervalArrayN};
  for (int k = 0; k < 4; ++k) {
    addRule(OperandRule(1, kUnbounded, nested[k], nested[k], nested[k], nestedResult[k])
                .withChecker(std::make_unique<SameArrayDimensionChecker>()));
  }
  const TypeMask list = maskOf(ExprType::OrderedCollection);
  const TypeMask set = maskOf(ExprType::UnorderedCollection);
  addRule(OperandRule(1, kUnbounded, list, list, list, ExprType::OrderedFamily)
              .withChecker(std::make_unique<SameDomainChecker>(op::kList)));
  addRule(OperandRule(1, kUnbounded, set, set, set, ExprType::UnorderedFamily)
              .withChecker(std::make_unique<SameDomainChecker>(op::kSet)));
  for (const LambdaForm& form : kLambdaForms) {
    addRule(OperandRule(2, 2, kLambdaIterables, kFunction, 0, form.result)
                .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(form.body)));
  }
  for (const LambdaForm& form : kLambdaForms) {
    addRule(OperandRule(2, 2, kLambdaIterables, kFunction, 0, form.result)
                .withDiscriminator(std::make_unique<RecursiveLambdaDiscriminator>(form.body)));
  }
  for (const LambdaForm& form : kLambdaForms) {
    addRule(OperandRule(3, 3, kLambdaIterables, kFunction, form.body, form.result)
                .withDiscriminator(std::make_unique<RecursiveLambdaDiscriminator>(form.body)));
  }
}

std::uint32_t OpArray::dimensions(BModelPropagator& propagator, std::uint32_t expr) const {
  // Walks down nested array expressions in a loop; any other expression
  // answers through its own operator.
  const BModel& model = propagator.model();
  std::uint32_t levels = 0;
  std::uint32_t e = expr;
  while (model.op(e) == op::kArray) {
    ++levels;
    const std::uint32_t n = model.operandCount(e);
    if (n == 0) return levels;
    if (!propagator.isLambdaOverIterable(e)) {
      e = model.operandAt(e, 0);
    } else if (n >= 3) {
      e = model.operandAt(e, 2);  // the initial value
    } else {
      const std::uint32_t lambda = model.operandAt(e, 1);
      const std::uint32_t lambdaOperands = model.operandCount(lambda);
      if (lambdaOperands == 0) return levels;  // refused by the close
      e = model.operandAt(lambda, lambdaOperands - 1);
    }
  }
  return levels + propagator.dimensions(e);
}

OpAt::OpAt() : Operator(op::kAt, "at") {
  const TypeMask integral = masks::kIntegral;
  addRule(OperandRule(2, 2, maskOf(ExprType::OrderedCollection), integral, 0, ExprType::Int));
  addRule(OperandRule(2, 2, maskOf(ExprType::OrderedFamily), integral, 0, ExprType::OrderedCollection));
  addRule(OperandRule(3, 3, maskOf(ExprType::OrderedFamily), integral, integral, ExprType::Int));
  addRule(OperandRule(2, 2, maskOf(ExprType::UnorderedFamily), integral, 0, ExprType::UnorderedCollection));
  for (const ArrayKind& kind : kArrayKinds) {
    addRule(OperandRule(2, kUnbounded, kind.arrays, integral, integral, ExprType::Untyped)
                .withDiscriminator(std::make_unique<PartialArrayAtDiscriminator>())
                .withReturnPolicy(
                    std::make_unique<PartialArrayReturnPolicy>(kind.oneDimensional, kind.multiDimensional)));
  }
  for (const ArrayKind& kind : kArrayKinds) {
    addRule(OperandRule(2, kUnbounded, kind.arrays, integral, integral, kind.element)
                .withDiscriminator(std::make_unique<FullArrayAtDiscriminator>()));
  }
  precedence = 0;
  associativity = Associativity::Left;
}

std::uint32_t OpAt::dimensions(BModelPropagator& propagator, std::uint32_t expr) const {
  if (!propagator.isArray(expr)) return 0;
  const AtShape shape = atShape(propagator, expr);
  // An array-typed at took a partial rule, so indices < dimensions.
  return shape.dimensions > shape.indices ? shape.dimensions - shape.indices : 0;
}

OpStepArray::OpStepArray() : Operator(op::kStepArray, "stepArray") {
  const TypeMask breakpoints = maskOf(ExprType::BoolArray, ExprType::IntArray);
  const TypeMask values[] = {maskOf(ExprType::BoolArray), maskOf(ExprType::BoolArray, ExprType::IntArray),
                             maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray)};
  const ExprType results[] = {ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray};
  for (int k = 0; k < 3; ++k) {
    addRule(OperandRule(2, 2, breakpoints, values[k], 0, results[k])
                .withChecker(std::make_unique<StepArrayOperatorChecker>()));
  }
}

std::uint32_t OpStepArray::dimensions(BModelPropagator&, std::uint32_t) const { return 1; }

// --- rule objects ---

void SameArrayDimensionChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  const std::uint32_t n = model.operandCount(expr);
  std::uint32_t previous = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint32_t operand = model.operandAt(expr, k);
    if (isLambdaArray(propagator, operand) && inMask(masks::kArrayN, propagator.typeOf(operand))) {
      throw BuilderError("Operand " + std::to_string(k) + " of " + model.displayName(expr) +
                         " cannot be a multi-dimensional array generated by a lambda function.");
    }
    const std::uint32_t dims = propagator.dimensions(operand);
    if (k > 0 && dims != previous) {
      throw BuilderError("Operand " + std::to_string(k) + " of " + model.displayName(expr) +
                         " must be an array of dimension " + std::to_string(previous) + " (as previous operands)" +
                         " but an array of dimension " + std::to_string(dims) + " was found.");
    }
    previous = dims;
  }
}

ExprType RecursiveLambdaDiscriminator::bodyType(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  const std::uint32_t lambda = model.operandAt(expr, 1);
  const std::uint32_t element = model.operandAt(lambda, 0);
  const std::uint32_t previous = model.operandAt(lambda, 1);
  const std::uint32_t body = model.operandAt(lambda, 2);
  const ExprType elementType = elementTypeOf(propagator.typeOf(model.operandAt(expr, 0)));
  ExprType guess;
  if (model.operandCount(expr) >= 3) {
    guess = propagator.typeOf(model.operandAt(expr, 2));
  } else {
    const bool scalarBody = (operatorDescriptor(model.op(body)).resultTypes & masks::kNumeric) != 0;
    guess = scalarBody ? ExprType::Bool : ExprType::BoolArray;
  }
  // Each round either settles or moves to a type not tried yet, so there are
  // at most as many rounds as types; coming back to a tried type is a cycle
  // with no fixed point.
  TypeMask tried = 0;
  for (;;) {
    tried |= maskOf(guess);
    ExprType returned;
    {
      TypeScope scope(propagator, lambda);
      propagator.setInferredType(element, elementType);
      propagator.setInferredType(previous, guess);
      propagator.inferType(body);
      returned = propagator.typeOf(body);
    }
    if (returned == guess) return returned;
    if (inMask(tried, returned)) return ExprType::Untyped;
    guess = returned;
  }
}

bool RecursiveLambdaDiscriminator::test(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) < 2) return true;
  const std::uint32_t lambda = model.operandAt(expr, 1);
  if (model.op(lambda) != op::kLambdaFunction || model.operandCount(lambda) != 3) return false;
  return inMask(returnTypes_, bodyType(propagator, expr));
}

void RecursiveLambdaDiscriminator::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) < 2) return;
  const std::uint32_t lambda = model.operandAt(expr, 1);
  if (model.op(lambda) != op::kLambdaFunction) {
    throw BuilderError("Operand 1 of " + model.displayName(expr) +
                       " must be a lambda function. Operator provided: " + operatorName(model.op(lambda)) + ".");
  }
  if (model.operandCount(lambda) != 3) {
    throw BuilderError("Operand 1 of " + model.displayName(expr) + " must be a function with exactly 2 arguments but " +
                       signedText(model.operandCount(lambda), -1) + " provided.");
  }
  const ExprType body = bodyType(propagator, expr);
  if (!inMask(returnTypes_, body)) {
    throw BuilderError("The function " + model.displayName(lambda) + " must return a value of type " +
                       typeListText(returnTypes_) + ". Type returned: " + typeListText(maskOf(body)) + ".");
  }
}

bool PartialArrayAtDiscriminator::test(BModelPropagator& propagator, std::uint32_t expr) const {
  return isPartialAt(atShape(propagator, expr));
}

void PartialArrayAtDiscriminator::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const AtShape shape = atShape(propagator, expr);
  if (!isPartialAt(shape)) throwAtShape(propagator, expr, shape);
}

bool FullArrayAtDiscriminator::test(BModelPropagator& propagator, std::uint32_t expr) const {
  return isFullAt(atShape(propagator, expr));
}

void FullArrayAtDiscriminator::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const AtShape shape = atShape(propagator, expr);
  if (!isFullAt(shape)) throwAtShape(propagator, expr, shape);
}

ExprType PartialArrayReturnPolicy::resultType(BModelPropagator& propagator, std::uint32_t expr) const {
  const AtShape shape = atShape(propagator, expr);
  return shape.dimensions == shape.operands ? oneDimensionalType_ : multiDimensionalType_;
}

TypeMask PartialArrayReturnPolicy::resultTypes() const {
  return maskOf(oneDimensionalType_) | maskOf(multiDimensionalType_);
}

void StepArrayOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  const std::string name = model.displayName(expr);
  if (model.operandCount(expr) < 2) return;  // the operand count check reports it
  const MaybeValues breakpoints = constantValuesOf(propagator, model.operandAt(expr, 0));
  const MaybeValues values = constantValuesOf(propagator, model.operandAt(expr, 1));
  if (!breakpoints || !values) throw BuilderError("Operands 0 and 1 of " + name + " must be constArrays.");
  if (breakpoints->count() == 0) throw BuilderError("Operand 0 of " + name + " must contain at least one value.");
  if (values->count() == 0) throw BuilderError("Operand 1 of " + name + " must contain at least one value.");
  if (breakpoints->count() != values->count()) {
    throw BuilderError("Operands 0 and 1 of " + name + " must be two arrays of same length.");
  }
  const std::int64_t first = breakpoints->getInt(0);
  if (first < 1) {
    throw BuilderError("Operand 0 of " + name + " must have a striclty positive first value. Value provided : " +
                       std::to_string(first) + ".");
  }
  if (!breakpoints->strictlyAscending()) {
    throw BuilderError("Operand 0 of " + name + " must have striclty ascending operands.");
  }
}

bool hasConstantArrayValue(BModelPropagator& propagator, std::uint32_t expr) {
  return constantValuesOf(propagator, expr).has_value();
}

// --- registration ---

void registerArrayOperators(OperatorRegistry& registry) {
  static const OpArray array;
  static const OpAt at;
  static const OpStepArray stepArray;
  registry.add(array);
  registry.add(at);
  registry.add(stepArray);
}

}  // namespace vorlan
