// Typing and evaluation of array, at and stepArray.
//
// An array that lists its elements evaluates to a view over its operands'
// values, copying nothing; one built by a lambda to a new array filled one
// use of the lambda at a time. at over listed elements follows its indices
// through the expressions themselves, so only the selected element is ever
// evaluated.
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

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/NumericHelpers.h"
#include "core/StepFunction.h"
#include "model/BArray.h"
#include "model/BConstantArray.h"
#include "model/BDynamicArray.h"
#include "model/BExpressionData.h"
#include "model/BGetterArray.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/BOperandsArray.h"
#include "model/BSolutionPropagator.h"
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
constexpr TypeMask kFunctionOperand = maskOf(ExprType::Function);
// The most elements an array value can count.
constexpr std::uint64_t kMaxArrayCount = std::numeric_limits<std::uint32_t>::max();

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
  EvaluateFn evaluate;  // mapped and recursive alike
};
// Defined with the evaluation functions below.
void evaluateLambdaInts(BSolutionPropagator& evaluator, std::uint32_t e);
void evaluateLambdaDoubles(BSolutionPropagator& evaluator, std::uint32_t e);
void evaluateLambdaArrays(BSolutionPropagator& evaluator, std::uint32_t e);
constexpr LambdaForm kLambdaForms[] = {
    {maskOf(ExprType::Bool), ExprType::BoolArray, evaluateLambdaInts},
    {masks::kIntegral, ExprType::IntArray, evaluateLambdaInts},
    {masks::kNumeric, ExprType::DoubleArray, evaluateLambdaDoubles},
    {maskOf(ExprType::BoolArray), ExprType::BoolArrayN, evaluateLambdaArrays},
    {maskOf(ExprType::BoolArray, ExprType::IntArray), ExprType::IntArrayN, evaluateLambdaArrays},
    {maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray), ExprType::DoubleArrayN,
     evaluateLambdaArrays},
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


// --- evaluation: operand views ---

template <typename T>
void evaluateOperandsView(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  // Inside a lambda body the operands' values change per use: a copy taken
  // by clone must not follow them.
  evaluator.setArrayValue(e, std::make_unique<BOperandsArray<T>>(evaluator, model.isArgumentDependent(e),
                                                                 model.record(e).operands(), model.operandCount(e)));
}

// --- evaluation: lambda arrays ---

// The lambda of a lambda array: element argument, previous-result argument
// (kNoExpression for a mapped lambda) and body.
struct LambdaParts {
  std::uint32_t lambda;
  std::uint32_t element;
  std::uint32_t previous;
  std::uint32_t body;
};

LambdaParts lambdaPartsOf(const BModel& model, std::uint32_t e) {
  const std::uint32_t lambda = model.operandAt(e, 1);
  const std::uint32_t n = model.operandCount(lambda);
  return {lambda, model.operandAt(lambda, 0), n >= 3 ? model.operandAt(lambda, 1) : kNoExpression,
          model.operandAt(lambda, n - 1)};
}

// The type a recursive lambda's previous result takes: one element of the
// array expression's type.
ExprType previousResultType(ExprType arrayType) {
  switch (arrayType) {
    case ExprType::BoolArrayN:
      return ExprType::BoolArray;
    case ExprType::IntArrayN:
      return ExprType::IntArray;
    case ExprType::DoubleArrayN:
      return ExprType::DoubleArray;
    default:
      return elementTypeOf(arrayType);
  }
}

// Calls each(v) for the values of the iterable operand in order: the
// integers of an interval [start, end), the elements of a list. False, and
// no call, when the iterable has no value: an absent list, an interval with
// an undefined bound, or one longer than an array can count.
template <typename Each>
bool forEachIterableValue(BSolutionPropagator& evaluator, std::uint32_t iterable, Each each) {
  std::uint64_t ticks = 0;
  const auto tick = [&ticks] {
    if (++ticks % kInterruptPollPeriod == 0) throwIfInterrupted();
  };
  if (evaluator.typeOf(iterable) == ExprType::Interval) {
    const BInterval* interval = evaluator.intervalValue(iterable);
    if (interval == nullptr || interval->isUndefined()) return false;
    const std::int64_t start = interval->start;
    const std::int64_t end = interval->end;
    if (end > start && static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start) > kMaxArrayCount) {
      return false;
    }
    // v < end <= INT64_MAX, so ++v never overflows.
    for (std::int64_t v = start; v < end; ++v, tick()) each(v);
    return true;
  }
  const BCollection* list = evaluator.collectionValue(iterable);
  if (list == nullptr) return false;
  for (std::uint32_t i = 0; i < list->count(); ++i, tick()) each(list->get(i));
  return true;
}

// One use of the lambda of array expression e per iterable value: binds the
// element, lets bindPrevious(previous) bind the previous result of a
// recursive lambda, evaluates the body and calls read(body) before the use's
// value scope closes. The body is typed once, with the element an integer
// and the previous result of type previousType. False when the iterable has
// no value.
template <typename BindPrevious, typename Read>
bool runLambdaArray(BSolutionPropagator& evaluator, std::uint32_t e, ExprType previousType, BindPrevious bindPrevious,
                    Read read) {
  const LambdaParts parts = lambdaPartsOf(evaluator.model(), e);
  BModelPropagator& types = evaluator.types();
  TypeScope typeScope(types, parts.lambda);
  types.setInferredType(parts.element, ExprType::Int);
  if (parts.previous != kNoExpression) types.setInferredType(parts.previous, previousType);
  types.inferType(parts.body);
  return forEachIterableValue(evaluator, evaluator.model().operandAt(e, 0), [&](std::int64_t v) {
    ValueScope valueScope(evaluator, parts.lambda);
    evaluator.setIntValue(parts.element, v);
    evaluator.markEvaluated(parts.element);
    if (parts.previous != kNoExpression) {
      bindPrevious(parts.previous);
      evaluator.markEvaluated(parts.previous);
    }
    evaluator.evaluate(parts.body);
    read(parts.body);
  });
}

bool hasInitialValue(const BModel& model, std::uint32_t e) { return model.operandCount(e) >= 3; }

// Mapped and recursive integers: each body value read as an integer; the
// previous result starts at 0 or at the initial value.
void evaluateLambdaInts(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  std::int64_t previous = hasInitialValue(model, e) ? evaluator.readInteger(model.operandAt(e, 2)) : 0;
  std::vector<std::int64_t> values;
  const bool defined = runLambdaArray(
      evaluator, e, previousResultType(evaluator.typeOf(e)),
      [&](std::uint32_t argument) { evaluator.setIntValue(argument, previous); },
      [&](std::uint32_t body) {
        previous = evaluator.readInteger(body);
        values.push_back(previous);
      });
  evaluator.setArrayValue(e, defined ? std::make_unique<BIntDynamicArray>(true, std::move(values)) : nullptr);
}

// As evaluateLambdaInts with doubles, starting at 0.0 or the initial value.
void evaluateLambdaDoubles(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  double previous = hasInitialValue(model, e) ? evaluator.readDouble(model.operandAt(e, 2)) : 0.0;
  std::vector<double> values;
  const bool defined = runLambdaArray(
      evaluator, e, previousResultType(evaluator.typeOf(e)),
      [&](std::uint32_t argument) { evaluator.setDoubleValue(argument, previous); },
      [&](std::uint32_t body) {
        previous = evaluator.readDouble(body);
        values.push_back(previous);
      });
  evaluator.setArrayValue(e, defined ? std::make_unique<BDoubleDynamicArray>(true, std::move(values)) : nullptr);
}

// Element i of an array of zeros, which costs no storage however long.
struct ZeroGetter {
  std::int64_t operator()(std::uint32_t) const { return 0; }
};

// The previous result a two-operand recursive array lambda starts from:
// zeros of the body's static length (none when it is unknown), doubles
// when the array's elements are double arrays.
std::unique_ptr<BArray> zeroArrayFor(BSolutionPropagator& evaluator, std::uint32_t e) {
  const LambdaParts parts = lambdaPartsOf(evaluator.model(), e);
  std::int64_t length = 0;
  if (!constantArrayLength(evaluator.types(), parts.body, length)) length = 0;
  // A step array may be longer than an array can count.
  const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(length, kMaxArrayCount));
  if (evaluator.typeOf(e) == ExprType::DoubleArrayN) {
    return std::make_unique<BDoubleGetterArray<ZeroGetter>>(ZeroGetter{}, count);
  }
  return std::make_unique<BIntGetterArray<ZeroGetter>>(ZeroGetter{}, count);
}

// Mapped and recursive arrays: each element a copy of the body's array
// (absent stays absent); a recursive lambda gets a copy of the element
// before as its previous result.
void evaluateLambdaArrays(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  const LambdaParts parts = lambdaPartsOf(model, e);
  std::unique_ptr<BArray> zeros;
  const BArray* previous = nullptr;
  if (parts.previous != kNoExpression) {
    if (hasInitialValue(model, e)) {
      previous = evaluator.arrayValue(model.operandAt(e, 2));
    } else {
      zeros = zeroArrayFor(evaluator, e);
      previous = zeros.get();
    }
  }
  auto result = std::make_unique<BArrayDynamicArray>(true);
  const bool defined = runLambdaArray(
      evaluator, e, previousResultType(evaluator.typeOf(e)),
      [&](std::uint32_t argument) { evaluator.setArrayValue(argument, previous ? previous->clone() : nullptr); },
      [&](std::uint32_t body) {
        const BArray* value = evaluator.arrayValue(body);
        result->add(value != nullptr ? value->clone() : nullptr);
        // Owned by the result, which keeps its elements in place.
        previous = result->get(result->count() - 1);
      });
  evaluator.setArrayValue(e, defined ? std::move(result) : nullptr);
}

// --- evaluation: stepArray ---

void evaluateStepArray(BSolutionPropagator& evaluator, std::uint32_t e) {
  evaluator.setArrayValue(e, constantArrayOf(evaluator.types(), e));
}

// --- evaluation: at ---

bool inRange(std::int64_t index, std::uint32_t count) { return index >= 0 && index < std::int64_t{count}; }

// The undefined value of e's type.
void storeUndefined(BSolutionPropagator& evaluator, std::uint32_t e) {
  const ExprType t = evaluator.typeOf(e);
  if (inMask(masks::kArray | masks::kCollection | masks::kFamily, t)) {
    evaluator.clearContainerValue(e);
  } else if (t == ExprType::Interval) {
    evaluator.setIntervalValue(e, BInterval{kIntUndefined, kIntUndefined});
  } else if (t == ExprType::Double) {
    evaluator.setDoubleValue(e, std::numeric_limits<double>::quiet_NaN());
  } else if (inMask(masks::kIntegral, t)) {
    evaluator.setIntValue(e, kIntUndefined);
  }
}

// at(list, k): element k, undefined for an absent list or k out of range.
void evaluateListElement(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  const BCollection* list = evaluator.collectionValue(model.operandAt(e, 0));
  const std::int64_t k = evaluator.readInteger(model.operandAt(e, 1));
  evaluator.setIntValue(e, list != nullptr && inRange(k, list->count()) ? list->get(static_cast<std::uint32_t>(k))
                                                                        : kIntUndefined);
}

// Where the indices of at expression e lead through the `array`
// expressions that list operand 0's elements: `expr` is the expression
// reached and `next` the first index not consumed (the operand count when
// all were); expr is kNoExpression when an index was out of range. Only for
// an array-typed operand 0 that is not a lambda array, with every index
// evaluated.
struct ListedTarget {
  std::uint32_t expr;
  std::uint32_t next;
};

ListedTarget followListedIndices(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  const std::uint32_t n = model.operandCount(e);
  std::uint32_t current = model.operandAt(e, 0);
  std::uint32_t j = 1;
  for (; j < n && model.op(current) == op::kArray && !evaluator.types().isLambdaOverIterable(current); ++j) {
    const std::int64_t k = evaluator.readInteger(model.operandAt(e, j));
    if (!inRange(k, model.operandCount(current))) return {kNoExpression, j};
    current = model.operandAt(current, static_cast<std::uint32_t>(k));
  }
  return {current, j};
}

bool readsListedElements(BSolutionPropagator& evaluator, std::uint32_t e) {
  const std::uint32_t array = evaluator.model().operandAt(e, 0);
  return evaluator.types().isArray(array) && !isLambdaArray(evaluator.types(), array);
}

// Stores the value of expression x as e's value, converted to e's type.
void storeValueOf(BSolutionPropagator& evaluator, std::uint32_t e, std::uint32_t x) {
  const ExprType t = evaluator.typeOf(e);
  if (inMask(masks::kArray | masks::kFamily, t)) {
    const BArray* array = evaluator.arrayValue(x);
    evaluator.setArrayValue(e, array != nullptr ? array->clone() : nullptr);
  } else if (inMask(masks::kCollection, t)) {
    const BCollection* collection = evaluator.collectionValue(x);
    evaluator.setCollectionValue(e, collection != nullptr ? collection->clone() : nullptr);
  } else if (t == ExprType::Interval) {
    const BInterval* interval = evaluator.intervalValue(x);
    evaluator.setIntervalValue(e, interval != nullptr ? *interval : BInterval{kIntUndefined, kIntUndefined});
  } else if (t == ExprType::Double) {
    evaluator.setDoubleValue(e, evaluator.readDouble(x));
  } else if (inMask(masks::kIntegral, t)) {
    evaluator.setIntValue(e, evaluator.readInteger(x));
  }
}

// The rest of the general at once the container is a value: from `array`
// (null when absent), the indices from operand j on.
void accessValue(BSolutionPropagator& evaluator, std::uint32_t e, const BArray* array, std::uint32_t j) {
  const BModel& model = evaluator.model();
  const std::uint32_t n = model.operandCount(e);
  const auto index = [&](std::uint32_t i) { return evaluator.readInteger(model.operandAt(e, i)); };
  for (; j < n && array != nullptr && array->elementType() == PublicType::Array; ++j) {
    const std::int64_t k = index(j);
    array = inRange(k, array->count()) ? array->asArrayArray()->get(static_cast<std::uint32_t>(k)) : nullptr;
  }
  if (array == nullptr) {
    storeUndefined(evaluator, e);
    return;
  }
  if (j == n) {
    evaluator.setArrayValue(e, array->clone());
    return;
  }
  const std::int64_t k = index(j);
  const bool found = inRange(k, array->count());
  const auto at = static_cast<std::uint32_t>(found ? k : 0);
  switch (array->elementType()) {
    case PublicType::Collection: {
      const BCollection* c = found ? array->asCollectionArray()->get(at) : nullptr;
      if (j + 1 < n) {
        const std::int64_t m = index(j + 1);
        evaluator.setIntValue(
            e, c != nullptr && inRange(m, c->count()) ? c->get(static_cast<std::uint32_t>(m)) : kIntUndefined);
      } else {
        evaluator.setCollectionValue(e, c != nullptr ? c->clone() : nullptr);
      }
      break;
    }
    case PublicType::Interval:
      evaluator.setIntervalValue(e, found ? array->asIntervalArray()->get(at) : BInterval{kIntUndefined, kIntUndefined});
      break;
    case PublicType::Double:
      evaluator.setDoubleValue(e, found ? array->asDoubleArray()->get(at) : std::numeric_limits<double>::quiet_NaN());
      break;
    case PublicType::Int: {
      const std::int64_t v = found ? array->asIntArray()->get(at) : kIntUndefined;
      if (inMask(masks::kIntegral, evaluator.typeOf(e))) {
        evaluator.setIntValue(e, v);
      } else {
        // An int sub-array of a double array: the undefined integer stays
        // undefined rather than becoming -2^63.
        evaluator.setDoubleValue(e, v == kIntUndefined ? std::numeric_limits<double>::quiet_NaN()
                                                       : static_cast<double>(v));
      }
      break;
    }
    default:
      break;
  }
}

// The general at. Over listed elements it reads the element expression the
// indices select (the only one the collector asked to evaluate) and goes on
// through its value when indices remain; otherwise it walks operand 0's
// value.
void evaluateGeneralAt(BSolutionPropagator& evaluator, std::uint32_t e) {
  const BModel& model = evaluator.model();
  if (!readsListedElements(evaluator, e)) {
    accessValue(evaluator, e, evaluator.arrayValue(model.operandAt(e, 0)), 1);
    return;
  }
  const ListedTarget target = followListedIndices(evaluator, e);
  if (target.expr == kNoExpression) {
    storeUndefined(evaluator, e);
  } else if (target.next == model.operandCount(e)) {
    storeValueOf(evaluator, e, target.expr);
  } else {
    // Indices left past a listed array that is not an `array` of listed
    // elements (a step array, a call, a partial at): go on through its value.
    accessValue(evaluator, e, evaluator.arrayValue(target.expr), target.next);
  }
}

}  // namespace

// --- descriptors ---

OpArray::OpArray() : Operator(op::kArray, "array") {
  addRule(OperandRule(0, kUnbounded, maskOf(ExprType::Bool), maskOf(ExprType::Bool), maskOf(ExprType::Bool),
                      ExprType::BoolArray)
              .withEvaluate(evaluateOperandsView<std::int64_t>));
  addRule(OperandRule(0, kUnbounded, masks::kIntegral, masks::kIntegral, masks::kIntegral, ExprType::IntArray)
              .withEvaluate(evaluateOperandsView<std::int64_t>));
  addRule(OperandRule(0, kUnbounded, masks::kNumeric, masks::kNumeric, masks::kNumeric, ExprType::DoubleArray)
              .withEvaluate(evaluateOperandsView<double>));
  addRule(OperandRule(0, kUnbounded, maskOf(ExprType::Interval), maskOf(ExprType::Interval),
                      maskOf(ExprType::Interval), ExprType::IntervalArray)
              .withEvaluate(evaluateOperandsView<BInterval>));
  // Arrays of arrays; each kind also accepts the kinds it widens.
  const TypeMask nested[] = {kBoolArrays, kBoolArrays | kIntArrays, kBoolArrays | kIntArrays | kDoubleArrays,
                             kIntervalArrays};
  const ExprType nestedResult[] = {ExprType::BoolArrayN, ExprType::IntArrayN, ExprType::DoubleArrayN,
                                   ExprType::IntervalArrayN};
  for (int k = 0; k < 4; ++k) {
    addRule(OperandRule(1, kUnbounded, nested[k], nested[k], nested[k], nestedResult[k])
                .withChecker(std::make_unique<SameArrayDimensionChecker>())
                .withEvaluate(evaluateOperandsView<const BArray*>));
  }
  const TypeMask list = maskOf(ExprType::OrderedCollection);
  const TypeMask set = maskOf(ExprType::UnorderedCollection);
  addRule(OperandRule(1, kUnbounded, list, list, list, ExprType::OrderedFamily)
              .withChecker(std::make_unique<SameDomainChecker>(op::kList))
              .withEvaluate(evaluateOperandsView<const BCollection*>));
  addRule(OperandRule(1, kUnbounded, set, set, set, ExprType::UnorderedFamily)
              .withChecker(std::make_unique<SameDomainChecker>(op::kSet))
              .withEvaluate(evaluateOperandsView<const BCollection*>));
  for (const LambdaForm& form : kLambdaForms) {
    addRule(OperandRule(2, 2, kLambdaIterables, kFunctionOperand, 0, form.result)
                .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(form.body))
                .withEvaluate(form.evaluate));
  }
  for (const LambdaForm& form : kLambdaForms) {
    addRule(OperandRule(2, 2, kLambdaIterables, kFunctionOperand, 0, form.result)
                .withDiscriminator(std::make_unique<RecursiveLambdaDiscriminator>(form.body))
                .withEvaluate(form.evaluate));
  }
  for (const LambdaForm& form : kLambdaForms) {
    addRule(OperandRule(3, 3, kLambdaIterables, kFunctionOperand, form.body, form.result)
                .withDiscriminator(std::make_unique<RecursiveLambdaDiscriminator>(form.body))
                .withEvaluate(form.evaluate));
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
  addRule(OperandRule(2, 2, maskOf(ExprType::OrderedCollection), integral, 0, ExprType::Int)
              .withEvaluate(evaluateListElement));
  addRule(OperandRule(2, 2, maskOf(ExprType::OrderedFamily), integral, 0, ExprType::OrderedCollection)
              .withEvaluate(evaluateGeneralAt));
  addRule(OperandRule(3, 3, maskOf(ExprType::OrderedFamily), integral, integral, ExprType::Int)
              .withEvaluate(evaluateGeneralAt));
  addRule(OperandRule(2, 2, maskOf(ExprType::UnorderedFamily), integral, 0, ExprType::UnorderedCollection)
              .withEvaluate(evaluateGeneralAt));
  for (const ArrayKind& kind : kArrayKinds) {
    addRule(OperandRule(2, kUnbounded, kind.arrays, integral, integral, ExprType::Untyped)
                .withDiscriminator(std::make_unique<PartialArrayAtDiscriminator>())
                .withReturnPolicy(
                    std::make_unique<PartialArrayReturnPolicy>(kind.oneDimensional, kind.multiDimensional))
                .withEvaluate(evaluateGeneralAt));
  }
  for (const ArrayKind& kind : kArrayKinds) {
    addRule(OperandRule(2, kUnbounded, kind.arrays, integral, integral, kind.element)
                .withDiscriminator(std::make_unique<FullArrayAtDiscriminator>())
                .withEvaluate(evaluateGeneralAt));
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

void OpAt::collectOperands(OperandCollector& collector, std::uint32_t expr) const {
  BSolutionPropagator& evaluator = collector.evaluator();
  const BModel& model = evaluator.model();
  const std::uint32_t n = model.operandCount(expr);
  if (n == 0 || !readsListedElements(evaluator, expr)) {
    Operator::collectOperands(collector, expr);
    return;
  }
  // The indices first: the element they select is known once they are.
  bool pending = false;
  for (std::uint32_t j = 1; j < n; ++j) {
    const std::uint32_t index = model.operandAt(expr, j);
    if (!evaluator.isEvaluated(index)) {
      collector.add(index);
      pending = true;
    }
  }
  if (pending) return;
  const ListedTarget target = followListedIndices(evaluator, expr);
  if (target.expr != kNoExpression) collector.add(target.expr);
}

OpStepArray::OpStepArray() : Operator(op::kStepArray, "stepArray") {
  const TypeMask breakpoints = maskOf(ExprType::BoolArray, ExprType::IntArray);
  const TypeMask values[] = {maskOf(ExprType::BoolArray), maskOf(ExprType::BoolArray, ExprType::IntArray),
                             maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray)};
  const ExprType results[] = {ExprType::BoolArray, ExprType::IntArray, ExprType::DoubleArray};
  for (int k = 0; k < 3; ++k) {
    addRule(OperandRule(2, 2, breakpoints, values[k], 0, results[k])
                .withChecker(std::make_unique<StepArrayOperatorChecker>())
                .withEvaluate(evaluateStepArray));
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

std::optional<ExprType> settleRecursiveType(ExprType guess, const std::function<ExprType(ExprType)>& typeBody) {
  for (std::uint32_t round = 0; round < kMaxRecursiveTypeRounds; ++round) {
    const ExprType returned = typeBody(guess);
    if (returned == guess) return returned;
    guess = returned;
  }
  return std::nullopt;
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
  const std::optional<ExprType> settled = settleRecursiveType(guess, [&](ExprType previousType) {
    TypeScope scope(propagator, lambda);
    propagator.setInferredType(element, elementType);
    propagator.setInferredType(previous, previousType);
    propagator.inferType(body);
    return propagator.typeOf(body);
  });
  if (!settled) {
    throw BuilderError("The type returned by the function " + model.displayName(lambda) + " of " +
                       model.displayName(expr) + " does not settle: it still changed after " +
                       std::to_string(kMaxRecursiveTypeRounds) +
                       " rounds of typing its body with its previous result.");
  }
  return *settled;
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
