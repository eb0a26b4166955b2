// Typing of array, at and stepArray.
//
// An array expression is typed by its operands when it lists its elements,
// and by its lambda's body when it maps a lambda over an interval or a list.
// A recursive lambda (element, previous result) gets its body type as a
// fixed point: the body is typed with a guess for the previous result, and
// retyped with the body's type until the two agree. at is typed by comparing
// its number of indices with the dimensions of the array it reads.
//
// Several checks need the values the model alone fixes: the step-array
// check here, scalar, piecewise and contains. They all read them through
// constantArrayOf, which builds nested step arrays bottom-up with an
// explicit stack. A step array may describe far more elements than memory
// holds, so tests of order walk its steps, never its elements.
#include "model/operators/ArrayOperators.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/Errors.h"
#include "model/BArray.h"
#include "model/BConstantArray.h"
#include "model/BExpressionData.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/Registration.h"
#include "presolve/StepFunction.h"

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

// --- constant array values ---

// The elements of a constant array as numbers; null for other element kinds.
const BNumberArray* numbersOf(const BArray& array) {
  if (const BIntArray* ints = array.asIntArray()) return ints;
  return array.asDoubleArray();
}

// The full length of an array value: a step array's count stops at 32 bits,
// its step function's end does not.
std::int64_t lengthOf(const BArray& array) {
  if (const auto* steps = array.asIntStepArray()) return steps->steps().end();
  if (const auto* steps = array.asDoubleStepArray()) return steps->steps().end();
  return array.count();
}

// Calls visit(value, length) for the runs of `array` in order until it
// returns false: one run per step of a step array, one per element
// otherwise. Returns whether every run was visited.
template <typename T, typename Visit>
bool forEachRun(const ArrayClassOf<T>& array, const BStepArray<T>* steps, Visit visit) {
  if (steps != nullptr) {
    const auto& pairs = steps->steps().pairs();
    for (std::size_t k = 0; k + 1 < pairs.size(); ++k) {
      if (!visit(pairs[k].value, pairs[k + 1].position - pairs[k].position)) return false;
    }
    return true;
  }
  const std::uint32_t n = array.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!visit(array.get(i), std::int64_t{1})) return false;
  }
  return true;
}

template <typename T>
bool isNaN(T value) {
  if constexpr (std::is_same_v<T, double>) {
    return std::isnan(value);
  } else {
    return false;
  }
}

template <typename T>
bool runsInOrder(const ArrayClassOf<T>& array, const BStepArray<T>* steps, ElementOrder order) {
  const bool strict = order == ElementOrder::StrictlyAscending;
  bool first = true;
  T previous{};
  return forEachRun<T>(array, steps, [&](T value, std::int64_t length) {
    // Inside a run each element follows an equal one (a NaN is unequal).
    if (length > 1 && (strict || isNaN(value))) return false;
    if (!first && !(strict ? previous < value : previous <= value)) return false;
    first = false;
    previous = value;
    return true;
  });
}

// The constant array of a constArray or of an `array` of constants.
std::unique_ptr<BArray> listedArrayOf(const BModel& model, std::uint32_t e) {
  if (model.op(e) == op::kConstArray) {
    if (const auto* ints = dynamic_cast<const BIntConstArrayData*>(model.data(e))) {
      return std::make_unique<BConstantArray<std::int64_t>>(*ints);
    }
    if (const auto* doubles = dynamic_cast<const BDoubleConstArrayData*>(model.data(e))) {
      return std::make_unique<BConstantArray<double>>(*doubles);
    }
    return nullptr;
  }
  if (model.op(e) != op::kArray) return nullptr;
  bool anyDouble = false;
  for (std::uint32_t i = 0; i < model.operandCount(e); ++i) {
    const std::uint32_t c = model.operandAt(e, i);
    if (model.op(c) != op::kConst) return nullptr;
    anyDouble = anyDouble || model.type(c) == ExprType::Double;
  }
  if (anyDouble) return std::make_unique<BConstOperandsArray<double>>(model, e);
  return std::make_unique<BConstOperandsArray<std::int64_t>>(model, e);
}

// Only these step arrays have a constant array value.
bool isStepOverArrays(BModelPropagator& propagator, std::uint32_t e) {
  const BModel& model = propagator.model();
  return model.op(e) == op::kStepArray && model.operandCount(e) == 2 && propagator.isArray(model.operandAt(e, 0)) &&
         propagator.isArray(model.operandAt(e, 1));
}

// Segment i holds values[i] and ends at breakpoint i (the first starts at
// 0). Null unless the breakpoints start at 1 or more and ascend strictly, as
// the stepArray check demands. Such breakpoints are one element per step,
// so n stays the size of stored data and reading n values is no expansion.
template <typename T>
std::unique_ptr<BArray> buildStepArray(const BArray& breakpoints, const BArray& values) {
  const std::int64_t n = lengthOf(breakpoints);
  const BNumberArray* b = numbersOf(breakpoints);
  const BNumberArray* v = numbersOf(values);
  if (b == nullptr || v == nullptr || n != lengthOf(values) || n > std::numeric_limits<std::uint32_t>::max()) {
    return nullptr;
  }
  if (n > 0 && (b->getInt(0) < 1 || !elementsInOrder(breakpoints, ElementOrder::StrictlyAscending))) {
    return nullptr;
  }
  StepFunction<T> steps(T(0));
  std::int64_t previous = 0;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
    const std::int64_t end = b->getInt(i);
    if (end <= previous) continue;  // double breakpoints truncated to one integer
    if constexpr (std::is_same_v<T, double>) {
      steps.appendSegment(v->getDouble(i), end - previous);
    } else {
      steps.appendSegment(v->getInt(i), end - previous);
    }
    previous = end;
  }
  return std::make_unique<BStepArray<T>>(std::move(steps));
}

// The step array of stepArray expression s, whose step-array operands are
// already in `built`.
std::unique_ptr<BArray> stepArrayOf(BModelPropagator& propagator, std::uint32_t s,
                                    const std::unordered_map<std::uint32_t, std::unique_ptr<BArray>>& built) {
  const BModel& model = propagator.model();
  std::unique_ptr<BArray> listed[2];
  const BArray* operands[2];
  for (std::uint32_t j = 0; j < 2; ++j) {
    const std::uint32_t x = model.operandAt(s, j);
    if (isStepOverArrays(propagator, x)) {
      operands[j] = built.at(x).get();
    } else {
      listed[j] = listedArrayOf(model, x);
      operands[j] = listed[j].get();
    }
    if (operands[j] == nullptr) return nullptr;
  }
  const TypeMask valueType = maskOf(propagator.typeOf(model.operandAt(s, 1)));
  if ((valueType & kDoubleArrays) != 0) return buildStepArray<double>(*operands[0], *operands[1]);
  if ((valueType & (kBoolArrays | kIntArrays)) != 0) return buildStepArray<std::int64_t>(*operands[0], *operands[1]);
  return nullptr;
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
  const std::unique_ptr<BArray> breakpoints = constantArrayOf(propagator, model.operandAt(expr, 0));
  const std::unique_ptr<BArray> values = constantArrayOf(propagator, model.operandAt(expr, 1));
  if (!breakpoints || !values) throw BuilderError("Operands 0 and 1 of " + name + " must be constArrays.");
  const std::int64_t n = lengthOf(*breakpoints);
  if (n == 0) throw BuilderError("Operand 0 of " + name + " must contain at least one value.");
  if (lengthOf(*values) == 0) throw BuilderError("Operand 1 of " + name + " must contain at least one value.");
  if (n != lengthOf(*values)) throw BuilderError("Operands 0 and 1 of " + name + " must be two arrays of same length.");
  // Constant arrays hold integers or doubles.
  const std::int64_t first = numbersOf(*breakpoints)->getInt(0);
  if (first < 1) {
    throw BuilderError("Operand 0 of " + name + " must have a striclty positive first value. Value provided : " +
                       std::to_string(first) + ".");
  }
  if (!elementsInOrder(*breakpoints, ElementOrder::StrictlyAscending)) {
    throw BuilderError("Operand 0 of " + name + " must have striclty ascending operands.");
  }
}

// --- constant array values ---

std::unique_ptr<BArray> constantArrayOf(BModelPropagator& propagator, std::uint32_t expr) {
  if (!isStepOverArrays(propagator, expr)) return listedArrayOf(propagator.model(), expr);
  // Step arrays may take either operand from another step array: they are
  // built innermost first from an explicit stack, each once (null when it
  // has no value), so deep nesting needs no recursion.
  const BModel& model = propagator.model();
  std::unordered_map<std::uint32_t, std::unique_ptr<BArray>> built;
  std::vector<std::uint32_t> pending{expr};
  while (!pending.empty()) {
    const std::uint32_t s = pending.back();
    if (built.contains(s)) {
      pending.pop_back();
      continue;
    }
    bool ready = true;
    for (std::uint32_t j = 0; j < 2; ++j) {
      const std::uint32_t x = model.operandAt(s, j);
      if (isStepOverArrays(propagator, x) && !built.contains(x)) {
        pending.push_back(x);
        ready = false;
      }
    }
    if (!ready) continue;
    built.emplace(s, stepArrayOf(propagator, s, built));
    pending.pop_back();
  }
  return std::move(built.at(expr));
}

bool constantArrayLength(BModelPropagator& propagator, std::uint32_t expr, std::int64_t& length) {
  const BModel& model = propagator.model();
  if (model.op(expr) == op::kArray && !isLambdaArray(propagator, expr)) {
    length = model.operandCount(expr);
    return true;
  }
  const std::unique_ptr<BArray> value = constantArrayOf(propagator, expr);
  if (!value) return false;
  length = lengthOf(*value);
  return true;
}

bool elementsInOrder(const BArray& array, ElementOrder order) {
  if (const BIntArray* ints = array.asIntArray()) {
    return runsInOrder<std::int64_t>(*ints, array.asIntStepArray(), order);
  }
  if (const BDoubleArray* doubles = array.asDoubleArray()) {
    return runsInOrder<double>(*doubles, array.asDoubleStepArray(), order);
  }
  return false;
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
