// Operand rules and evaluation of the collection queries.
//
// Every query reads its operands' stored values and answers with an integer
// or a boolean; an operand without value gives the undefined integer, never
// a read through an absent object. Positions and counts are 64-bit: a step
// array may describe far more elements than its 32-bit count() reports, and
// is scanned by its steps, never element by element.
#include "model/operators/CollectionQueryOperators.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/Errors.h"
#include "model/BArray.h"
#include "model/BConstantArray.h"
#include "model/BInterval.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/BSolutionPropagator.h"
#include "model/OperatorCodes.h"
#include "model/RuleObjects.h"
#include "model/operators/ArrayOperators.h"
#include "model/operators/Registration.h"

namespace vorlan {

namespace {

constexpr TypeMask kInterval = maskOf(ExprType::Interval);
constexpr TypeMask kOrdered = maskOf(ExprType::OrderedCollection);
constexpr TypeMask kUnordered = maskOf(ExprType::UnorderedCollection);

OperandRule unaryRule(TypeMask operand, ExprType result, EvaluateFn evaluate) {
  return OperandRule(1, 1, operand, 0, 0, result).withEvaluate(evaluate);
}

OperandRule binaryRule(TypeMask operand0, TypeMask operand1, ExprType result, EvaluateFn evaluate) {
  return OperandRule(2, 2, operand0, operand1, 0, result).withEvaluate(evaluate);
}

std::int64_t asBoolean(bool b) { return b ? 1 : 0; }

// The stored interval of e, or null when it has none or a bound is undefined.
const BInterval* definedInterval(const BSolutionPropagator& evaluator, std::uint32_t e) {
  const BInterval* interval = evaluator.intervalValue(e);
  return interval == nullptr || interval->isUndefined() ? nullptr : interval;
}

// The number of integers of [start, end), 0 when end <= start. The
// difference of two 64-bit values may not fit in one: it is taken unsigned
// and saturates to plus infinity, so an interval with infinite bounds counts
// as infinitely many values.
std::int64_t intervalSize(std::int64_t start, std::int64_t end) {
  if (end <= start) return 0;
  const std::uint64_t size = static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start);
  return size >= static_cast<std::uint64_t>(kIntPlusInfinity) ? kIntPlusInfinity : static_cast<std::int64_t>(size);
}

// The full number of elements of an array value: a step array's count()
// stops at 32 bits, the end of its step function does not.
std::int64_t arrayLength(const BArray& array) {
  if (const BStepArray<std::int64_t>* steps = array.asIntStepArray()) return steps->steps().end();
  if (const BStepArray<double>* steps = array.asDoubleStepArray()) return steps->steps().end();
  return array.count();
}

// Whether some non-empty step of the function has a value that reads as v
// (doubles truncated as arrayElementAsInt reads them).
template <typename T>
bool someStepEquals(const StepFunction<T>& steps, std::int64_t v) {
  const auto& pairs = steps.pairs();
  for (std::size_t k = 0; k + 1 < pairs.size(); ++k) {
    if (pairs[k + 1].position <= pairs[k].position) continue;
    if constexpr (std::is_same_v<T, double>) {
      if (toInt64Saturated(pairs[k].value) == v) return true;
    } else {
      if (pairs[k].value == v) return true;
    }
  }
  return false;
}

bool arrayHolds(const BArray& array, std::int64_t v) {
  if (const BStepArray<std::int64_t>* steps = array.asIntStepArray()) return someStepEquals(steps->steps(), v);
  if (const BStepArray<double>* steps = array.asDoubleStepArray()) return someStepEquals(steps->steps(), v);
  const std::uint32_t n = array.count();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (arrayElementAsInt(array, i) == v) return true;
  }
  return false;
}

// The collections of a family in order, a null entry for one without value;
// false when the family has no value. A family built by an `array`
// expression is read straight from its operands, which are its elements:
// no copy, and its own stored value is not needed.
bool familyCollections(BSolutionPropagator& evaluator, std::uint32_t family, std::vector<const BCollection*>& out) {
  const BModel& model = evaluator.model();
  out.clear();
  if (model.op(family) == op::kArray) {
    const std::uint32_t n = model.operandCount(family);
    out.reserve(n);
    for (std::uint32_t j = 0; j < n; ++j) out.push_back(evaluator.collectionValue(model.operandAt(family, j)));
    return true;
  }
  const BArray* value = evaluator.arrayValue(family);
  const BCollectionArray* collections = value == nullptr ? nullptr : value->asCollectionArray();
  if (collections == nullptr) return false;
  const std::uint32_t n = collections->count();
  out.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) out.push_back(collections->get(i));
  return true;
}

// --- count ---

void countInterval(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BInterval* interval = definedInterval(evaluator, evaluator.model().operandAt(expr, 0));
  evaluator.setIntValue(expr, interval == nullptr ? kIntUndefined : intervalSize(interval->start, interval->end));
}

void countArray(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BArray* array = evaluator.arrayValue(evaluator.model().operandAt(expr, 0));
  evaluator.setIntValue(expr, array == nullptr ? kIntUndefined : arrayLength(*array));
}

void countCollection(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BCollection* collection = evaluator.collectionValue(evaluator.model().operandAt(expr, 0));
  evaluator.setIntValue(expr, collection == nullptr ? kIntUndefined : std::int64_t{collection->count()});
}

void countFamily(BSolutionPropagator& evaluator, std::uint32_t expr) {
  std::vector<const BCollection*> collections;
  const bool defined = familyCollections(evaluator, evaluator.model().operandAt(expr, 0), collections);
  evaluator.setIntValue(expr, defined ? static_cast<std::int64_t>(collections.size()) : kIntUndefined);
}

// --- indexOf, contains, find ---

// Sets expr to answer(container, v) for the container `read` gives for the
// first operand and the integer v of the second; undefined when either is.
template <class Read, class Answer>
void evaluateWithValue(BSolutionPropagator& evaluator, std::uint32_t expr, Read read, Answer answer) {
  const BModel& model = evaluator.model();
  const auto* container = read(evaluator, model.operandAt(expr, 0));
  const std::int64_t v = evaluator.readInteger(model.operandAt(expr, 1));
  if (container == nullptr || v == kIntUndefined) {
    evaluator.setIntValue(expr, kIntUndefined);
    return;
  }
  evaluator.setIntValue(expr, answer(*container, v));
}

const BCollection* collectionOperand(BSolutionPropagator& evaluator, std::uint32_t operand) {
  return evaluator.collectionValue(operand);
}

const BArray* arrayOperand(BSolutionPropagator& evaluator, std::uint32_t operand) {
  return evaluator.arrayValue(operand);
}

void indexOfList(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluateWithValue(evaluator, expr, collectionOperand, [](const BCollection& list, std::int64_t v) {
    std::int64_t position = -1;
    for (std::uint32_t i = 0; i < list.count() && position < 0; ++i) {
      if (list.get(i) == v) position = i;
    }
    return position;
  });
}

void containsInInterval(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluateWithValue(evaluator, expr, definedInterval, [](const BInterval& interval, std::int64_t v) {
    return asBoolean(interval.start <= v && v < interval.end);
  });
}

void containsInCollection(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluateWithValue(evaluator, expr, collectionOperand,
                    [](const BCollection& collection, std::int64_t v) { return asBoolean(collection.contains(v)); });
}

void containsInArray(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluateWithValue(evaluator, expr, arrayOperand,
                    [](const BArray& array, std::int64_t v) { return asBoolean(arrayHolds(array, v)); });
}

// The position of the first collection holding v, passing over those
// without value; -1 when none does.
std::int64_t firstHolder(const std::vector<const BCollection*>& collections, std::int64_t v) {
  for (std::size_t i = 0; i < collections.size(); ++i) {
    if (collections[i] != nullptr && collections[i]->contains(v)) return static_cast<std::int64_t>(i);
  }
  return -1;
}

// Sets expr to answer(p) for the position p of the first collection of the
// family (first operand) holding the integer of the second operand;
// undefined when either is.
template <class Answer>
void evaluateFirstHolder(BSolutionPropagator& evaluator, std::uint32_t expr, Answer answer) {
  const BModel& model = evaluator.model();
  const std::int64_t v = evaluator.readInteger(model.operandAt(expr, 1));
  std::vector<const BCollection*> collections;
  if (v == kIntUndefined || !familyCollections(evaluator, model.operandAt(expr, 0), collections)) {
    evaluator.setIntValue(expr, kIntUndefined);
    return;
  }
  evaluator.setIntValue(expr, answer(firstHolder(collections, v)));
}

void containsInFamily(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluateFirstHolder(evaluator, expr, [](std::int64_t position) { return asBoolean(position >= 0); });
}

// Whether interval b lies inside interval a. An absent b is no interval to
// place; an empty but present b inside a is contained.
void intervalInInterval(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const BInterval* a = definedInterval(evaluator, model.operandAt(expr, 0));
  const BInterval* b = definedInterval(evaluator, model.operandAt(expr, 1));
  if (a == nullptr || b == nullptr || b->end < b->start) {
    evaluator.setIntValue(expr, kIntUndefined);
    return;
  }
  const bool aPresent = a->start <= a->end;
  evaluator.setIntValue(expr, asBoolean(aPresent && a->start <= b->start && b->end <= a->end));
}

void findInFamily(BSolutionPropagator& evaluator, std::uint32_t expr) {
  evaluateFirstHolder(evaluator, expr, [](std::int64_t position) { return position; });
}

// --- coverage ---

// Coverage bounds of an operator: how many of the collections each value of
// the range must belong to.
struct CoverageBounds {
  std::uint32_t least;
  std::uint32_t greatest;  // kUnbounded: no limit
};

constexpr CoverageBounds kDisjointBounds{0, 1};
constexpr CoverageBounds kPartitionBounds{1, 1};
constexpr CoverageBounds kCoverBounds{1, kUnbounded};

template <const CoverageBounds& kBounds>
void coverFamily(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const std::uint32_t family = model.operandAt(expr, 0);
  std::vector<const BCollection*> collections;
  // The range is that of the family's collection decisions; a family not
  // built from decisions has none to test against.
  if (model.op(family) != op::kArray || model.operandCount(family) == 0 ||
      !familyCollections(evaluator, family, collections)) {
    evaluator.setIntValue(expr, kIntUndefined);
    return;
  }
  const std::uint32_t n = evaluator.types().collectionDomainSize(model.operandAt(family, 0));
  evaluator.setIntValue(expr, asBoolean(coverageTest(collections, n, kBounds.least, kBounds.greatest)));
}

template <const CoverageBounds& kBounds>
void coverOperands(BSolutionPropagator& evaluator, std::uint32_t expr) {
  const BModel& model = evaluator.model();
  const std::uint32_t count = model.operandCount(expr);
  std::vector<const BCollection*> collections;
  collections.reserve(count);
  for (std::uint32_t j = 0; j < count; ++j) collections.push_back(evaluator.collectionValue(model.operandAt(expr, j)));
  const std::uint32_t n = evaluator.types().collectionDomainSize(model.operandAt(expr, 0));
  evaluator.setIntValue(expr, asBoolean(coverageTest(collections, n, kBounds.least, kBounds.greatest)));
}

// The rules shared by the three coverage tests: one family, or collection
// decisions of one kind and one domain size.
template <const CoverageBounds& kBounds>
void addCoverageRules(Operator& descriptor) {
  descriptor.addRule(unaryRule(masks::kFamily, ExprType::Bool, coverFamily<kBounds>));
  descriptor.addRule(OperandRule(1, kUnbounded, kOrdered, kOrdered, kOrdered, ExprType::Bool)
                         .withChecker(std::make_unique<SameDomainChecker>(op::kList))
                         .withEvaluate(coverOperands<kBounds>));
  descriptor.addRule(OperandRule(1, kUnbounded, kUnordered, kUnordered, kUnordered, ExprType::Bool)
                         .withChecker(std::make_unique<SameDomainChecker>(op::kSet))
                         .withEvaluate(coverOperands<kBounds>));
}

}  // namespace

OpCount::OpCount() : Operator(op::kCount, "count") {
  addRule(unaryRule(kInterval, ExprType::Int, countInterval));
  addRule(unaryRule(masks::kArray, ExprType::Int, countArray));
  addRule(unaryRule(masks::kCollection, ExprType::Int, countCollection));
  addRule(unaryRule(masks::kFamily, ExprType::Int, countFamily));
}

OpIndexOf::OpIndexOf() : Operator(op::kIndexOf, "indexOf") {
  addRule(binaryRule(kOrdered, masks::kIntegral, ExprType::Int, indexOfList));
}

OpContains::OpContains() : Operator(op::kContains, "contains") {
  addRule(binaryRule(kInterval, masks::kIntegral, ExprType::Bool, containsInInterval));
  addRule(binaryRule(masks::kCollection, masks::kIntegral, ExprType::Bool, containsInCollection));
  addRule(binaryRule(maskOf(ExprType::BoolArray, ExprType::IntArray), masks::kIntegral, ExprType::Bool,
                     containsInArray)
              .withChecker(std::make_unique<ContainsOperatorChecker>()));
  addRule(binaryRule(masks::kFamily, masks::kIntegral, ExprType::Bool, containsInFamily));
  addRule(binaryRule(kInterval, kInterval, ExprType::Bool, intervalInInterval));
}

OpFind::OpFind() : Operator(op::kFind, "find") {
  addRule(binaryRule(masks::kFamily, masks::kIntegral, ExprType::Int, findInFamily));
}

OpPartition::OpPartition() : OpSetAlgebra(op::kPartition, "partition") { addCoverageRules<kPartitionBounds>(*this); }

OpDisjoint::OpDisjoint() : OpSetAlgebra(op::kDisjoint, "disjoint") { addCoverageRules<kDisjointBounds>(*this); }

OpCover::OpCover() : OpSetAlgebra(op::kCover, "cover") { addCoverageRules<kCoverBounds>(*this); }

bool coverageTest(const std::vector<const BCollection*>& collections, std::uint32_t n, std::uint32_t least,
                  std::uint32_t greatest) {
  std::vector<std::uint32_t> counters(n, 0);
  for (const BCollection* c : collections) {
    if (c == nullptr) continue;
    for (std::uint32_t i = 0; i < c->count(); ++i) {
      const std::int64_t v = c->get(i);
      // Decisions of range n hold only values of the range; anything else is
      // no value the test is about.
      if (v >= 0 && v < std::int64_t{n}) ++counters[static_cast<std::size_t>(v)];
    }
  }
  for (const std::uint32_t count : counters) {
    if (count < least || (greatest != kUnbounded && count > greatest)) return false;
  }
  return true;
}

void ContainsOperatorChecker::check(BModelPropagator& propagator, std::uint32_t expr) const {
  const BModel& model = propagator.model();
  if (model.operandCount(expr) == 0 || constantArrayOf(propagator, model.operandAt(expr, 0)) != nullptr) return;
  throw BuilderError("Operand 0 of " + model.displayName(expr) + " must be a constant array.");
}

void registerCollectionQueryOperators(OperatorRegistry& registry) {
  static const OpCount countOp;
  static const OpIndexOf indexOfOp;
  static const OpContains containsOp;
  static const OpFind findOp;
  static const OpPartition partitionOp;
  static const OpDisjoint disjointOp;
  static const OpCover coverOp;
  registry.add(countOp);
  registry.add(indexOfOp);
  registry.add(containsOp);
  registry.add(findOp);
  registry.add(partitionOp);
  registry.add(disjointOp);
  registry.add(coverOp);
}

}  // namespace vorlan
