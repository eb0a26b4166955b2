// Translation of the membership tests, find, index_of, interval containment
// and the reads of a list's elements.
//
// Membership of a constant value in a list or set decision reads first what
// the condenser knows about the collection (values it must or cannot hold,
// an optional interval standing for the membership) before building an
// engine expression. contains is recognised in three shapes, tried in
// order: a collection and a constant, a constant array and a scalar, an
// interval (or a range) and a scalar. find and family_contains combine the
// memberships of a family's members; the reads of a list are its first
// element, its last one and the element at a scalar position.
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Pattern.h"
#include "scheduling/constraints/intervals/SIntervalContainsCt.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/translation/SShapeMatchers.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_membership {

SIntegerVar* asIntegerVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != SVarType::Integer) return nullptr;
  return static_cast<SIntegerVar*>(object);
}

SIntervalVar* asIntervalVar(SObject* object) {
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != SVarType::Interval) return nullptr;
  return static_cast<SIntervalVar*>(object);
}

// The bounds are exactly [1, 1]: a constraint of the model.
bool constraintForm(PNode node) { return node.lower() == 1.0 && node.upper() == 1.0; }

// The node's lower bound rounded up is 0 or more: the value is defined.
bool definedValue(PNode node) { return std::ceil(node.lower()) >= 0.0; }

// The condenser's collection variable of a list or set decision, or null
// when the condenser has none for the node.
const SCondenser::CollectionVar* condensedCollection(const SCondenser& condenser, PNode collection) {
  try {
    if (collection.type() == kind::kList) return &condenser.listVars[condenser.listVarIndex(collection)];
    if (collection.type() == kind::kSet) return &condenser.setVars[condenser.setVarIndex(collection)];
  } catch (const std::out_of_range&) {
    // A collection the condenser never met: nothing is known about it.
  }
  return nullptr;
}

// Every value lies in exactly one member of the family.
bool uniqueOccurrence(PNode family) {
  const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(family.domain());
  if (domain == nullptr) return false;
  const DoubleInterval g = domain->globalOccurrence();
  return g.lo == 1.0 && g.hi == 1.0;
}

// The disjunction of the literals; false for none.
SIntegerVar* disjunction(SModel& m, const std::vector<SIntegerVar*>& literals) {
  if (literals.empty()) return m.getIntegerConstant(0);
  if (literals.size() == 1) return literals.front();
  if (literals.size() == 2) return m.createOr(literals[0], literals[1]);
  return m.createSetOr(literals);
}

}  // namespace translator_membership

SIntegerVar* SchedulingTranslator::containsValue(PNode collection, std::int64_t v) {
  namespace tm = translator_membership;
  SModel& m = model();
  if (v < 0) return m.getIntegerConstant(0);
  if (const SCondenser::CollectionVar* var = tm::condensedCollection(condenser_, collection)) {
    if (var->isExcluded(v)) return m.getIntegerConstant(0);
    if (var->isRequired(v)) return m.getIntegerConstant(1);
    if (v <= std::numeric_limits<std::int32_t>::max()) {
      const std::int64_t k = condenser_.firstIntervalOfElement(collection, static_cast<std::int32_t>(v));
      if (k != -1) {
        if (SIntervalVar* interval = intervalVarOf(static_cast<std::uint32_t>(k))) {
          if (interval->isAbsent()) return m.getIntegerConstant(0);
          if (interval->isPresent()) return m.getIntegerConstant(1);
          return interval->makePresenceVar();
        }
      }
    }
  }
  if (!hasNodeObject(collection)) return nullptr;
  if (SListVar* list = listVarOf(collection)) return m.createListContains(list, v);
  if (SSetVar* set = setVarOf(collection)) return m.createSetContains(set, v);
  return nullptr;
}

SIntegerVar* SchedulingTranslator::translateContains(PNode node) {
  namespace tm = translator_membership;
  SModel& m = model();
  PMatcherContext match;
  if (matchContainsCollectionConstant(node, match)) {
    return containsValue(match.capture(1), match.capture(2).getIntValue());
  }
  if (matchContainsConstantArray(node, match)) {
    const PNode array = match.capture(1);
    const PNode value = match.capture(2);
    if (!hasNodeObject(array) || !hasNodeObject(value)) return nullptr;
    SConstantArray<long long>* a = constantIntArrayOf(array);
    SIntegerVar* x = tm::asIntegerVar(integerVarOf(value));
    if (a == nullptr || x == nullptr) return nullptr;
    if (tm::constraintForm(node)) {
      m.postArrayContains(a, x);
      return m.getIntegerConstant(1);
    }
    return m.createArrayContains(a, x);
  }
  if (matchContainsIntervalValue(node, match)) {
    const PNode interval = match.capture(1);
    const PNode value = match.capture(2);
    const bool constantRange = isConstantRange(interval);
    const Int64Interval bounds = toIntInterval(interval.getBounds());
    if (value.type() == kind::kConstant) {
      const std::int64_t b = value.getIntValue();
      if (constantRange) return m.getIntegerConstant(bounds.lo <= b && b <= bounds.hi ? 1 : 0);
      SIntervalVar* x = hasNodeObject(interval) ? tm::asIntervalVar(engineObjectOf(interval)) : nullptr;
      return x == nullptr ? nullptr : m.createIntervalContainsConstant(x, b);
    }
    SIntegerVar* x = hasNodeObject(value) ? tm::asIntegerVar(integerVarOf(value)) : nullptr;
    if (x == nullptr) return nullptr;
    if (constantRange) {
      if (tm::constraintForm(node)) {
        x->setRange(bounds.lo, bounds.hi);
        return m.getIntegerConstant(1);
      }
      return m.createAnd(m.createGreaterOrEqualConstant(x, bounds.lo), m.createLessOrEqualConstant(x, bounds.hi));
    }
    SIntervalVar* a = hasNodeObject(interval) ? tm::asIntervalVar(engineObjectOf(interval)) : nullptr;
    return a == nullptr ? nullptr : m.createIntervalContainsInteger(a, x);
  }
  return nullptr;
}

// One literal per member of the family, in order; empty when one of them
// cannot be built.
std::vector<SIntegerVar*> SchedulingTranslator::familyMemberships(PNode family, std::int64_t v) {
  std::vector<SIntegerVar*> literals;
  literals.reserve(family.operandCount());
  for (std::uint32_t i = 0; i < family.operandCount(); ++i) {
    SIntegerVar* literal = containsValue(family.operand(i), v);
    if (literal == nullptr) return {};
    literals.push_back(literal);
  }
  return literals;
}

SIntegerVar* SchedulingTranslator::translateFamilyContains(PNode node) {
  if (node.operandCount() != 2 || node.operand(1).type() != kind::kConstant) return nullptr;
  const PNode family = node.operand(0);
  const std::vector<SIntegerVar*> literals = familyMemberships(family, node.operand(1).getIntValue());
  if (literals.size() != family.operandCount()) return nullptr;
  return translator_membership::disjunction(model(), literals);
}

SIntegerVar* SchedulingTranslator::translateFind(PNode node) {
  if (node.operandCount() != 2 || node.operand(1).type() != kind::kConstant) return nullptr;
  const PNode family = node.operand(0);
  const std::vector<SIntegerVar*> literals = familyMemberships(family, node.operand(1).getIntValue());
  if (literals.size() != family.operandCount()) return nullptr;
  std::vector<std::int64_t> positions(literals.size());
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<std::int64_t>(i);
  SModel& m = model();
  SIntegerVar* e = m.createFind(literals, positions, translator_membership::uniqueOccurrence(family));
  // A defined value needs a member holding v: without any candidate the
  // absent result fails the engine model, as the node's bounds require.
  if (translator_membership::definedValue(node)) e->setPresent();
  return m.createEnumValueExpr(e, -1);
}

SIntegerVar* SchedulingTranslator::translateIndexOf(PNode node) {
  if (node.operandCount() != 2) return nullptr;
  const PNode list = node.operand(0);
  const PNode value = node.operand(1);
  if (value.type() != kind::kConstant || value.subValueType() == subvalue::kFloat) return nullptr;
  SListVar* l = hasNodeObject(list) ? listVarOf(list) : nullptr;
  if (l == nullptr) return nullptr;
  SModel& m = model();
  const std::int64_t a = value.getIntValue();
  if (a < 0 || a >= static_cast<std::int64_t>(l->domain.size())) return m.getIntegerConstant(-1);
  SIntegerVar* e = m.createIndexOf(l, a);
  if (!translator_membership::definedValue(node)) return m.createEnumValueExpr(e, -1);
  e->setPresent();
  return e;
}

SIntegerVar* SchedulingTranslator::translateFunAnd(PNode node) {
  if (node.operandCount() != 2) return nullptr;
  const PNode range = node.operand(0);
  if (!isConstantRange(range) || range.operand(0).getIntValue() < range.operand(1).getIntValue()) return nullptr;
  return model().getIntegerConstant(1);
}

SIntegerVar* SchedulingTranslator::translateIntervalContains(PNode node) {
  namespace tm = translator_membership;
  if (node.operandCount() != 2) return nullptr;
  SIntervalVar* a = hasNodeObject(node.operand(0)) ? tm::asIntervalVar(engineObjectOf(node.operand(0))) : nullptr;
  SIntervalVar* b = hasNodeObject(node.operand(1)) ? tm::asIntervalVar(engineObjectOf(node.operand(1))) : nullptr;
  if (a == nullptr || b == nullptr) return nullptr;
  SModel& m = model();
  if (!tm::constraintForm(node)) return m.createIntervalContainsInterval(a, b);
  SIntegerVar* holds = m.getIntegerConstant(1);
  if (b->isAbsent()) return holds;
  const SIntervalDomain& da = a->domain;
  const SIntervalDomain& db = b->domain;
  if (a->isAbsent() || db.startMax < da.startMin || da.endMax < db.endMin || da.lengthMax < db.lengthMin) {
    b->setAbsent();
    return holds;
  }
  if (b->isPresent()) {
    a->setPresent();
    if (da.startMax <= db.startMin && db.endMax <= da.endMin) return holds;
  }
  m.addConstraint(m.create<SIntervalContainsCt>(a, b));
  return holds;
}

SIntegerVar* SchedulingTranslator::translateListAt(PNode node, bool& matched) {
  namespace tm = translator_membership;
  matched = true;
  SModel& m = model();
  PMatcherContext match;
  SIntegerVar* result = nullptr;
  const bool first = matchListFirst(node, match);
  if (first || matchListLast(node, match)) {
    SListVar* l = hasNodeObject(match.capture(1)) ? listVarOf(match.capture(1)) : nullptr;
    if (l == nullptr) return nullptr;
    result = first ? m.createListFirst(l) : m.createListLast(l);
  } else if (matchListElement(node, match)) {
    SListVar* l = hasNodeObject(match.capture(1)) ? listVarOf(match.capture(1)) : nullptr;
    SIntegerVar* i = hasNodeObject(match.capture(2)) ? tm::asIntegerVar(integerVarOf(match.capture(2))) : nullptr;
    if (l == nullptr || i == nullptr) return nullptr;
    // An index that can only be negative, or only at least the number of
    // the list's values, designates no element.
    if (i->getMax() < 0 || i->getMin() >= static_cast<std::int64_t>(l->domain.size())) return nullptr;
    result = m.createListAt(l, i);
  } else {
    matched = false;
    return nullptr;
  }
  result->setPresent();
  return result;
}

bool SchedulingTranslator::scheduleListAtOperands(PNode node, bool& matched) {
  matched = true;
  PMatcherContext match;
  if (matchListFirst(node, match) || matchListLast(node, match)) return scheduleNode(match.capture(1));
  if (matchListElement(node, match)) return scheduleAllOperands(node);
  matched = false;
  return false;
}

}  // namespace vorlan
