// Aggregates of per-element constants over a list or a set, and `if` nodes.
//
// sum(x, i => c[i]), min, max and distinct values over a collection x whose
// per-element value c[i] is known at translation time become one engine
// expression over x's engine variable and the constant array of the values
// of the elements 0 .. n-1 of x's universe. Three operand shapes are read,
// tried in this order, the first that matches deciding:
//   - a direct lookup i => A[i] into a constant array whose length is x's
//     domain size (the array is used as it is);
//   - an affine lookup i => a * E(i) + b, E a chain of lookups into
//     constant tables indexed by i (each value computed);
//   - the element itself, alone or plus a constant: i => i + b, and the
//     aggregate_* nodes over x alone.
//
// A conditional if(count(x) > 0, min(x, ...), c) and its mirrored forms are
// the collection minimum (or maximum) with the value c for the empty
// collection, the engine expression's result being absent exactly then.
// Any other `if` is a plain conditional.
#include <cstdint>
#include <span>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/AffinePatterns.h"
#include "presolve/patterns/TableMatchers.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/integer/SIntegerIfExpr.h"
#include "scheduling/translation/SAggregatePatterns.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_aggregates {

enum class Shape : std::uint8_t { None, Lookup, Affine, Identity };

// The first of the three operand shapes that matches the aggregate node;
// the context holds its captures.
Shape shapeOf(PNode node, PMatcherContext& context) {
  if (matchLookupFunctionOperands(node, context)) return Shape::Lookup;
  context = aggregateContextAt(node);
  if (makeAffineLookupOperandsPattern().match(node, context)) return Shape::Affine;
  context = aggregateContextAt(node);
  if (makeAggregateOperandsPattern().match(node, context)) return Shape::Identity;
  return Shape::None;
}

// The engine variable of a collection operand: the list variable of a list
// decision, the set variable of any other collection-valued node.
struct Collection {
  SListVar* list = nullptr;
  SSetVar* set = nullptr;
  std::uint32_t size = 0;

  bool valid() const { return list != nullptr || set != nullptr; }
};

Collection collectionOf(const SchedulingTranslator& t, PNode node) {
  Collection c;
  if (node.isEmpty() || !t.hasNodeObject(node)) return c;
  if (node.type() == kind::kList) {
    c.list = t.listVarOf(node);
    if (c.list != nullptr) c.size = c.list->domain.size();
  } else {
    c.set = t.setVarOf(node);
    if (c.set != nullptr) c.size = c.set->universeSize();
  }
  return c;
}

// Every value lies in [0, cap]; a negative cap admits nothing.
bool withinDistinctCap(const std::vector<std::int64_t>& values, std::int64_t cap) {
  for (const std::int64_t v : values) {
    if (v < 0 || v > cap) return false;
  }
  return true;
}

// An index leaf that is no term: a boolean or integer constant, negative
// meaning none.
std::int64_t constantIndexValue(PNode node) { return intConstantValue(node); }

// The values of an affine lookup body = coef * E(i) + offset for the
// elements 0 .. n-1; false when the body is not affine in E with a non-zero
// coefficient, the lookup is not read through the argument, or an element
// has no value.
bool affineValues(const PMatcherContext& context, std::uint32_t n, std::vector<std::int64_t>& values) {
  const PNode argument = context.capture(aggregate_slots::kArrayOrArgument);
  const PNode chain = context.capture(aggregate_slots::kChainOrSum);
  const PNode body = context.capture(aggregate_slots::kBodyOrArgument);
  if (argument.isEmpty() || chain.isEmpty() || body.isEmpty()) return false;
  std::int64_t coef = 1;
  std::int64_t offset = 0;
  if (!affineOf(body, chain, coef, offset) || coef == 0) return false;
  const AtSumMatch<std::int64_t> lookup(chain, {TermRange{argument, 0, static_cast<std::int64_t>(n)}},
                                        &constantIndexValue, &intConstantValue);
  if (!lookup.valid()) return false;
  values.clear();
  values.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int64_t index = i;
    const std::int64_t e = lookup.evaluate(std::span<const std::int64_t>(&index, 1));
    if (e == kIntUndefined) return false;
    values.push_back(addInt64Saturated(multiplyInt64Saturated(e, coef), offset));
  }
  return true;
}

// The values of the identity shape: offset + i, the offset the constant
// part of the captured sum (0 without one); false for an undefined offset.
bool identityValues(const PMatcherContext& context, std::uint32_t n, std::vector<std::int64_t>& values) {
  std::int64_t offset = 0;
  const PNode sum = context.capture(aggregate_slots::kChainOrSum);
  if (!sum.isEmpty()) offset = sum.getIntValue();
  if (offset == kIntUndefined) return false;
  values.clear();
  values.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) values.push_back(addInt64Saturated(offset, static_cast<std::int64_t>(i)));
  return true;
}

// The engine values of a direct lookup's array as integers.
std::vector<std::int64_t> arrayValues(const SConstantArray<long long>& a) {
  return std::vector<std::int64_t>(a.values.begin(), a.values.end());
}

// The bounds of a constant array node, as integers, lie in [0, cap] (or
// are empty).
bool arrayBoundsWithinCap(PNode array, std::int64_t cap) {
  const Int64Interval b = toIntInterval(array.getBounds());
  if (b.lo > b.hi) return true;
  return cap >= 0 && b.lo >= 0 && b.hi <= cap;
}

SIntegerVar* createExtremum(SModel& m, const Collection& c, SConstantArray<long long>* a, bool max) {
  if (c.list != nullptr) return max ? m.createListMax(c.list, a) : m.createListMin(c.list, a);
  return max ? m.createSetMax(c.set, a) : m.createSetMin(c.set, a);
}

SIntegerVar* integerVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  auto* var = static_cast<SVar*>(object);
  return var->type() == SVarType::Integer ? static_cast<SIntegerVar*>(var) : nullptr;
}

// The conditional form of an `if` node, tried in order; the context holds
// the captures of the form that matched.
bool matchConditionalForm(PNode node, PMatcherContext& context) {
  return matchIfLookupAggregate(node, context) || matchIfAffineAggregate(node, context) ||
         matchIfAggregate(node, context);
}

}  // namespace translator_aggregates

SVar* SchedulingTranslator::translateCollectionAggregate(PNode node, SAggregateKind aggregate, bool present) {
  using translator_aggregates::Shape;
  PMatcherContext context = aggregateContextAt(node);
  const Shape shape = translator_aggregates::shapeOf(node, context);
  if (shape == Shape::None) return nullptr;
  const translator_aggregates::Collection c =
      translator_aggregates::collectionOf(*this, context.capture(aggregate_slots::kCollection));
  if (!c.valid()) return nullptr;
  const bool distinct = aggregate == SAggregateKind::Distinct;
  const std::int64_t cap = settings_.setExprsMaxSize;
  SConstantArray<long long>* array = nullptr;
  if (shape == Shape::Lookup) {
    const PNode a = context.capture(aggregate_slots::kArrayOrArgument);
    if (!hasNodeObject(a)) return nullptr;
    array = constantIntArrayOf(a);
    // Every element of the universe needs its value.
    if (array == nullptr || array->size() < static_cast<std::int32_t>(c.size)) return nullptr;
    if (distinct && !translator_aggregates::withinDistinctCap(translator_aggregates::arrayValues(*array), cap)) {
      return nullptr;
    }
  } else {
    std::vector<std::int64_t> values;
    const bool computed = shape == Shape::Affine ? translator_aggregates::affineValues(context, c.size, values)
                                                 : translator_aggregates::identityValues(context, c.size, values);
    if (!computed) return nullptr;
    if (distinct && !translator_aggregates::withinDistinctCap(values, cap)) return nullptr;
    array = constantIntArrayFor(values);
  }
  SModel& m = model();
  switch (aggregate) {
    case SAggregateKind::Sum:
      return c.list != nullptr ? m.createListSum(c.list, array) : m.createSetSum(c.set, array);
    case SAggregateKind::Distinct:
      return c.list != nullptr ? m.createListDistinct(c.list, array) : m.createSetDistinct(c.set, array);
    case SAggregateKind::Min:
    case SAggregateKind::Max: {
      SIntegerVar* r = translator_aggregates::createExtremum(m, c, array, aggregate == SAggregateKind::Max);
      if (present) r->setPresent();
      return r;
    }
  }
  return nullptr;
}

bool SchedulingTranslator::scheduleAggregateOperands(PNode node) {
  using translator_aggregates::Shape;
  PMatcherContext context = aggregateContextAt(node);
  const Shape shape = translator_aggregates::shapeOf(node, context);
  if (shape == Shape::None) return false;
  if (!scheduleNode(context.capture(aggregate_slots::kCollection))) return false;
  if (shape == Shape::Lookup) return scheduleNode(context.capture(aggregate_slots::kArrayOrArgument));
  return true;
}

bool SchedulingTranslator::scheduleDistinctOperands(PNode node) {
  using translator_aggregates::Shape;
  PMatcherContext context = aggregateContextAt(node);
  const Shape shape = translator_aggregates::shapeOf(node, context);
  if (shape == Shape::None) return false;
  if (shape == Shape::Lookup) {
    const PNode array = context.capture(aggregate_slots::kArrayOrArgument);
    if (!translator_aggregates::arrayBoundsWithinCap(array, settings_.setExprsMaxSize)) return false;
    return scheduleNode(context.capture(aggregate_slots::kCollection)) && scheduleNode(array);
  }
  return scheduleNode(context.capture(aggregate_slots::kCollection));
}

bool SchedulingTranslator::scheduleIfOperands(PNode node) {
  PMatcherContext context = aggregateContextAt(node);
  if (matchIfLookupAggregate(node, context)) {
    if (scheduleNode(context.capture(aggregate_slots::kCollection)) &&
        scheduleNode(context.capture(aggregate_slots::kArrayOrArgument))) {
      return true;
    }
  } else if (matchIfAffineAggregate(node, context) || matchIfAggregate(node, context)) {
    if (scheduleNode(context.capture(aggregate_slots::kCollection))) return true;
  }
  return scheduleAllOperands(node);
}

SObject* SchedulingTranslator::translateIf(PNode node) {
  PMatcherContext context = aggregateContextAt(node);
  SModel& m = model();
  if (translator_aggregates::matchConditionalForm(node, context)) {
    const PNode aggregate = context.capture(aggregate_slots::kAggregate);
    const std::int64_t fallback = context.capture(aggregate_slots::kDefault).getIntValue();
    const NodeKind k = aggregate.type();
    const bool max = k == kind::kFunMax || k == kind::kAggregateMax;
    SIntegerVar* extremum = translator_aggregates::integerVar(
        translateCollectionAggregate(aggregate, max ? SAggregateKind::Max : SAggregateKind::Min, false));
    if (extremum == nullptr) return nullptr;
    return m.createEnumValueExpr(extremum, fallback);
  }
  // A plain conditional. A branch that may fail has no engine value.
  if (node.operandCount() != 3) return nullptr;
  if (node.operand(1).isFailable() || node.operand(2).isFailable()) return nullptr;
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (!hasNodeObject(node.operand(i))) return nullptr;
  }
  SIntegerVar* c = translator_aggregates::integerVar(integerVarOf(node.operand(0)));
  if (c == nullptr) return nullptr;
  if (node.subValueType() == subvalue::kFloat) {
    SFloatVar* a = floatVarOf(node.operand(1));
    SFloatVar* b = floatVarOf(node.operand(2));
    if (a == nullptr || b == nullptr) return nullptr;
    return m.createFloatIf(c, a, b);
  }
  SIntegerVar* a = translator_aggregates::integerVar(integerVarOf(node.operand(1)));
  SIntegerVar* b = translator_aggregates::integerVar(integerVarOf(node.operand(2)));
  if (a == nullptr || b == nullptr) return nullptr;
  requireBooleanVar(*c);
  if (c->isPresent()) {
    if (c->getMin() == 1) return a;
    if (c->getMax() == 0) return b;
  }
  return m.addExpression(m.create<SIntegerIfExpr>(c, a, b));
}

}  // namespace vorlan
