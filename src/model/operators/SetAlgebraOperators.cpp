// Operand rules and evaluation of union, intersection, distinct and sort.
//
// The collection results hold each value once; union, intersection and
// distinct track the values met in a hash set, so each element costs
// constant expected time. Their operands are walked by runs of equal
// values: a step array, which may describe far more elements than fit in
// memory, costs its number of steps. Sort materialises its result and so
// takes arrays whose length fits an array value. Any undefined operand,
// element or lambda value makes the result undefined (no value, or the
// undefined interval).
#include "core/Interrupt.h"
#include "model/operators/SetAlgebraOperators.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numeric>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/BArray.h"
#include "model/BCollection.h"
#include "model/BConstantArray.h"
#include "model/BDynamicArray.h"
#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/SegmentAnalysis.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kBoolArray = maskOf(ExprType::BoolArray);
constexpr TypeMask kIntegralArray = maskOf(ExprType::BoolArray, ExprType::IntArray);
constexpr TypeMask kDoubleArray = maskOf(ExprType::DoubleArray);
constexpr TypeMask kFunction = maskOf(ExprType::Function);
// Operands whose elements are integers, held as 64-bit values.
constexpr TypeMask kCountable = kIntegralArray | masks::kCollection;

// --- walking the values of an operand ---

// Calls visit(v) for the values of countable operand e in order until it
// returns false: once per run of equal values of a step array, once per
// element otherwise (the undefined integer for an undefined element).
// Returns false when e has no value.
template <typename Visit>
bool walkValues(BSolutionPropagator& evaluator, std::uint32_t e, Visit visit) {
  if (evaluator.types().isCollection(e)) {
    const BCollection* c = evaluator.collectionValue(e);
    if (c == nullptr) return false;
    for (std::uint32_t i = 0; i < c->count(); ++i) {
      if (!visit(c->get(i))) break;
    }
    return true;
  }
  const BArray* a = evaluator.arrayValue(e);
  if (a == nullptr) return false;
  if (const BStepArray<std::int64_t>* steps = a->asIntStepArray()) {
    const auto& pairs = steps->steps().pairs();
    for (std::size_t k = 0; k + 1 < pairs.size(); ++k) {
      if (pairs[k + 1].position > pairs[k].position && !visit(pairs[k].value)) break;
    }
    return true;
  }
  for (std::uint32_t i = 0; i < a->count(); ++i) {
    if (!visit(arrayElementAsInt(*a, i))) break;
  }
  return true;
}

// The values of a collection result, each once, in the order they were
// first added.
class DistinctValues {
public:
  // False when v was met before.
  bool add(std::int64_t v) {
    if (!seen_.insert(v).second) return false;
    values_.push_back(v);
    return true;
  }
  bool contains(std::int64_t v) const { return seen_.contains(v); }
  std::unique_ptr<BCollection> release() { return std::make_unique<BDynamicCollection>(std::move(values_)); }

private:
  std::unordered_set<std::int64_t> seen_;
  std::vector<std::int64_t> values_;
};

// Adds the values of e to `values`; false when e or one of its values is
// undefined.
bool addValues(BSolutionPropagator& evaluator, std::uint32_t e, DistinctValues& values) {
  bool defined = true;
  const bool present = walkValues(evaluator, e, [&](std::int64_t v) {
    if (v == kIntUndefined) return defined = false;
    values.add(v);
    return true;
  });
  return present && defined;
}

// --- union, intersection, distinct ---

void unionOfValues(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  DistinctValues values;
  for (std::uint32_t j = 0; j < model.operandCount(expr); ++j) {
    if (!addValues(evaluator, model.operandAt(expr, j), values)) {
      evaluator.setCollectionValue(expr, nullptr);
      return;
    }
  }
  evaluator.setCollectionValue(expr, values.release());
}

// The overlap of all operands, not normalised: operands that do not meet
// give an absent interval with end < start.
void intersectIntervals(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  constexpr BInterval kUndefined{kIntUndefined, kIntUndefined};
  constexpr BInterval kAbsent{kIntPlusInfinity, kIntMinusInfinity};
  BInterval result{kIntMinusInfinity, kIntPlusInfinity};
  for (std::uint32_t j = 0; j < model.operandCount(expr); ++j) {
    const BInterval* operand = evaluator.intervalValue(model.operandAt(expr, j));
    if (operand == nullptr || operand->isUndefined()) {
      result = kUndefined;
      break;
    }
    if (operand->end < operand->start) {
      result = kAbsent;
      break;
    }
    result.start = std::max(result.start, operand->start);
    result.end = std::min(result.end, operand->end);
  }
  evaluator.setIntervalValue(expr, result);
}

// The values of operand 1 also held by operand 0, each once, in the order
// of operand 1.
void commonValues(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  DistinctValues first;
  if (!addValues(evaluator, model.operandAt(expr, 0), first)) {
    evaluator.setCollectionValue(expr, nullptr);
    return;
  }
  DistinctValues common;
  bool defined = true;
  const bool present = walkValues(evaluator, model.operandAt(expr, 1), [&](std::int64_t v) {
    if (v == kIntUndefined) return defined = false;
    if (first.contains(v)) common.add(v);
    return true;
  });
  evaluator.setCollectionValue(expr, present && defined ? common.release() : nullptr);
}

void distinctValues(BSolutionPropagator& evaluator, std::uint32_t expr) {
  DistinctValues values;
  const bool defined = addValues(evaluator, evaluator.model().operandAt(expr, 0), values);
  evaluator.setCollectionValue(expr, defined ? values.release() : nullptr);
}

// The distinct values of the lambda over the iterable, in order of first
// occurrence. A long interval is walked by the segments of the lambda's
// value where the analysis finds them: a value repeated along a segment
// adds nothing after its first point.
void distinctLambdaValues(BSolutionPropagator& evaluator, std::uint32_t expr) {
  DistinctValues values;
  bool defined = true;
  const auto visit = [&](std::uint32_t body) {
    const std::int64_t v = evaluator.readInteger(body);
    if (v == kIntUndefined) {
      defined = false;
    } else if (defined) {
      values.add(v);
    }
  };
  const std::uint32_t iterable = evaluator.model().operandAt(expr, 0);
  if (evaluator.typeOf(iterable) == ExprType::Interval) {
    const BInterval* interval = evaluator.intervalValue(iterable);
    if (interval != nullptr && !interval->isUndefined() && interval->start < interval->end) {
      SegmentAnalysis analysis(evaluator, expr);
      if (analysis.usable()) {
        analysis.forEachSegment([&](std::int64_t, std::uint32_t body) { visit(body); });
        evaluator.setCollectionValue(expr, defined ? values.release() : nullptr);
        return;
      }
    }
  }
  const auto outcome = evaluator.iterateLambda(expr, visit);
  defined = defined && outcome != BSolutionPropagator::Iteration::Undefined;
  evaluator.setCollectionValue(expr, defined ? values.release() : nullptr);
}

// --- sort ---

// The elements of a sortable operand in order, as integers or doubles; false
// when it has no value, or when it is longer than an array value can hold.
template <typename T>
bool elementsOf(BSolutionPropagator& evaluator, std::uint32_t e, std::vector<T>& out) {
  if (evaluator.types().isCollection(e)) {
    const BCollection* c = evaluator.collectionValue(e);
    if (c == nullptr) return false;
    out.resize(c->count());
    for (std::uint32_t i = 0; i < c->count(); ++i) out[i] = static_cast<T>(c->get(i));
    return true;
  }
  const BArray* a = evaluator.arrayValue(e);
  if (a == nullptr) return false;
  // A step array's count() stops at 32 bits; its full length may not.
  const BStepArray<std::int64_t>* intSteps = a->asIntStepArray();
  const BStepArray<double>* doubleSteps = a->asDoubleStepArray();
  if ((intSteps != nullptr && intSteps->steps().end() > a->count()) ||
      (doubleSteps != nullptr && doubleSteps->steps().end() > a->count())) {
    return false;
  }
  out.resize(a->count());
  for (std::uint32_t i = 0; i < a->count(); ++i) {
    if constexpr (std::is_same_v<T, double>) {
      out[i] = arrayElementAsDouble(*a, i);
    } else {
      out[i] = arrayElementAsInt(*a, i);
    }
  }
  return true;
}

bool isUndefinedKey(std::int64_t v) { return v == kIntUndefined; }
bool isUndefinedKey(double x) { return std::isnan(x); }

template <typename T>
std::unique_ptr<BArray> arrayOf(std::vector<T> values) {
  if constexpr (std::is_same_v<T, double>) {
    return std::make_unique<BDoubleDynamicArray>(true, std::move(values));
  } else {
    return std::make_unique<BIntDynamicArray>(true, std::move(values));
  }
}

// Ascending, stable: with doubles -0.0 and 0.0 are equal and keep their
// order.
template <typename T>
void sortValues(BSolutionPropagator& evaluator, std::uint32_t expr) {
  std::vector<T> values;
  if (!elementsOf(evaluator, evaluator.model().operandAt(expr, 0), values) ||
      std::any_of(values.begin(), values.end(), [](T v) { return isUndefinedKey(v); })) {
    evaluator.setArrayValue(expr, nullptr);
    return;
  }
  std::stable_sort(values.begin(), values.end());
  evaluator.setArrayValue(expr, arrayOf(std::move(values)));
}

// The key of each element, from one use of the lambda per element; false
// when a key is undefined.
template <typename T, typename Key>
bool lambdaKeys(BSolutionPropagator& evaluator, std::uint32_t lambda, const std::vector<T>& elements,
                std::vector<Key>& keys) {
  keys.resize(elements.size());
  bool defined = true;
  for (std::size_t i = 0; i < elements.size() && defined; ++i) {
    if (i % kInterruptPollPeriod == 0) throwIfInterrupted();
    evaluator.applyLambda(lambda, elements[i], [&](std::uint32_t body) {
      if constexpr (std::is_same_v<Key, double>) {
        keys[i] = evaluator.readDouble(body);
      } else {
        keys[i] = evaluator.readInteger(body);
      }
      defined = !isUndefinedKey(keys[i]);
    });
  }
  return defined;
}

// The elements ordered by their keys; the positions are sorted, never the
// keys. Equal keys keep the operand's order, except in an unordered
// collection, whose order means nothing: there the smaller value comes
// first, so the result does not depend on it.
template <typename T, typename Key>
std::unique_ptr<BArray> orderByKeys(const std::vector<T>& elements, const std::vector<Key>& keys, bool unordered) {
  std::vector<std::size_t> positions(elements.size());
  std::iota(positions.begin(), positions.end(), std::size_t{0});
  std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a] < keys[b]) return true;
    if (keys[b] < keys[a] || !unordered) return false;
    return elements[a] < elements[b];
  });
  std::vector<T> sorted;
  sorted.reserve(elements.size());
  for (const std::size_t p : positions) sorted.push_back(elements[p]);
  return arrayOf(std::move(sorted));
}

// Sort by the keys the lambda (operand 1) gives the elements of operand 0;
// T is the element type, the key type follows the body's type.
template <typename T>
void sortByKey(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const std::uint32_t source = model.operandAt(expr, 0);
  const std::uint32_t lambda = model.operandAt(expr, 1);
  std::vector<T> elements;
  if (!elementsOf(evaluator, source, elements)) {
    evaluator.setArrayValue(expr, nullptr);
    return;
  }
  const bool unordered = evaluator.typeOf(source) == ExprType::UnorderedCollection;
  std::unique_ptr<BArray> result;
  {
    // The argument takes the type the lambda was checked with: a bool
    // array's elements stay booleans.
    LambdaTypeScope guard = std::is_same_v<T, double>
                                ? openDoubleLambdaScope(evaluator, lambda)
                                : openIntLambdaScope(evaluator, lambda, elementTypeOf(evaluator.typeOf(source)));
    if (guard.bodyType() == ExprType::Double) {
      std::vector<double> keys;
      if (lambdaKeys(evaluator, lambda, elements, keys)) result = orderByKeys(elements, keys, unordered);
    } else {
      std::vector<std::int64_t> keys;
      if (lambdaKeys(evaluator, lambda, elements, keys)) result = orderByKeys(elements, keys, unordered);
    }
  }
  evaluator.setArrayValue(expr, std::move(result));
}

// Sort keys: the lambda's body must be numeric. The discriminator takes part
// in choosing the rule.
OperandRule sortByKeyRule(TypeMask sorted, ExprType result, EvaluateFn evaluate) {
  return OperandRule(2, 2, sorted, kFunction, 0, result)
      .withDiscriminator(std::make_unique<IterableLambdaDiscriminator>(masks::kNumeric))
      .withEvaluate(evaluate);
}

}  // namespace

OpUnion::OpUnion() : Operator(op::kUnion, "union") {
  addRule(OperandRule(0, kUnbounded, kCountable, kCountable, kCountable, ExprType::UnorderedCollection)
              .withEvaluate(unionOfValues));
}

OpIntersection::OpIntersection() : Operator(op::kIntersection, "intersection") {
  constexpr TypeMask kInterval = maskOf(ExprType::Interval);
  addRule(OperandRule(1, kUnbounded, kInterval, kInterval, kInterval, ExprType::Interval)
              .withEvaluate(intersectIntervals));
  addRule(OperandRule(2, 2, kCountable, kCountable, 0, ExprType::UnorderedCollection).withEvaluate(commonValues));
}

OpDistinct::OpDistinct() : Operator(op::kDistinct, "distinct") {
  addRule(OperandRule(1, 1, kCountable, 0, 0, ExprType::UnorderedCollection).withEvaluate(distinctValues));
  // Checker position: any iterable with a function takes this rule, and a
  // lambda of the wrong form or type is reported against it.
  addRule(OperandRule(2, 2, masks::kIterable, kFunction, 0, ExprType::UnorderedCollection)
              .withChecker(std::make_unique<IterableLambdaDiscriminator>(masks::kIntegral))
              .withEvaluate(distinctLambdaValues));
}

OpSort::OpSort() : Operator(op::kSort, "sort") {
  addRule(OperandRule(1, 1, kBoolArray, 0, 0, ExprType::BoolArray).withEvaluate(sortValues<std::int64_t>));
  addRule(OperandRule(1, 1, kIntegralArray, 0, 0, ExprType::IntArray).withEvaluate(sortValues<std::int64_t>));
  addRule(OperandRule(1, 1, kDoubleArray, 0, 0, ExprType::DoubleArray).withEvaluate(sortValues<double>));
  addRule(OperandRule(1, 1, masks::kCollection, 0, 0, ExprType::IntArray).withEvaluate(sortValues<std::int64_t>));
  addRule(sortByKeyRule(kBoolArray, ExprType::BoolArray, sortByKey<std::int64_t>));
  addRule(sortByKeyRule(kIntegralArray, ExprType::IntArray, sortByKey<std::int64_t>));
  addRule(sortByKeyRule(kDoubleArray, ExprType::DoubleArray, sortByKey<double>));
  addRule(sortByKeyRule(masks::kCollection, ExprType::IntArray, sortByKey<std::int64_t>));
}

std::uint32_t OpSort::dimensions(BModelPropagator&, std::uint32_t) const { return 1; }

void registerSetAlgebraOperators(OperatorRegistry& registry) {
  static const OpUnion unionOp;
  static const OpIntersection intersectionOp;
  static const OpDistinct distinctOp;
  static const OpSort sortOp;
  registry.add(unionOp);
  registry.add(intersectionOp);
  registry.add(distinctOp);
  registry.add(sortOp);
}

}  // namespace vorlan
