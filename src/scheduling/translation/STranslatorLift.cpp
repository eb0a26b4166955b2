// Model bounds and lifting: the bounds presolve established for a node are
// copied onto the engine variable that stands for it, and a node the engine
// cannot express is replaced by a free engine variable over those bounds
// (the engine then solves a relaxation in which that node is unconstrained).
#include "scheduling/translation/SchedulingTranslator.h"

#include <ostream>

#include "core/TraceContext.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/PDataSetManagerTable.h"
#include "presolve/graph/PDag.h"
#include "scheduling/engine/variables/SFloatVar.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"

namespace vorlan {

namespace translator_lift {

// The engine variable of the given type behind an object, or null.
template <class V>
V* variableOfType(SObject* object, SVarType type) {
  // The order matters: the object may be cast to SVar to read its type only once its category says
  // it is a variable.
  if (object == nullptr || object->category() != SCategory::Variable) return nullptr;
  if (static_cast<SVar*>(object)->type() != type) return nullptr;
  return static_cast<V*>(object);
}

// Null when the node has no domain or one of another kind; both callers handle that case.
const IntervalDomain* intervalDomainOf(PNode node) { return dynamic_cast<const IntervalDomain*>(node.domain()); }

// Exact comparison, false when either end is NaN.
bool isPoint(DoubleInterval x, double v) { return x.lo == v && x.hi == v; }

}  // namespace translator_lift

// With narrow false the variable is recorded untouched. Otherwise its bounds are narrowed first,
// either on request through always or because the node carries restriction or keep marks.
void SchedulingTranslator::recordTranslation(PNode node, SObject* variable, bool narrow, bool always) {
  if (narrow && (always || node.restrictionMarks() != 0 || node.keepMarks() != 0)) {
    restrictToModelBounds(node, variable);
  }
  recordNodeObject(node, variable);
}

// Narrows by node type and silently does nothing when the engine object is not a variable of the
// matching kind, so a caller cannot tell from here whether the bounds were applied.
void SchedulingTranslator::restrictToModelBounds(PNode node, SObject* variable) {
  using translator_lift::variableOfType;
  switch (nodeValueTypeOf(node.type())) {
    case NodeValueType::Scalar: {
      const DoubleInterval bounds = node.getBounds();
      if (node.subValueType() == subvalue::kFloat) {
        // Float bounds are passed on as they are, while those of integer and boolean nodes are
        // converted to an integer range first.
        if (auto* x = variableOfType<SFloatVar>(variable, SVarType::Float)) x->setRange(bounds.lo, bounds.hi);
      } else if (auto* x = variableOfType<SIntegerVar>(variable, SVarType::Integer)) {
        const Int64Interval range = toIntInterval(bounds);
        x->setRange(range.lo, range.hi);
      }
      return;
    }
    case NodeValueType::Interval: {
      auto* a = variableOfType<SIntervalVar>(variable, SVarType::Interval);
      const IntervalDomain* domain = translator_lift::intervalDomainOf(node);
      if (a == nullptr || domain == nullptr) return;
      const IntervalBounds& d = domain->bounds();
      // void_ is the range of the truth value "absent". [1, 1] makes the interval absent, and its
      // start, end and length ranges no longer matter; [0, 0] makes it present; [0, 1] leaves
      // presence open and still narrows the three ranges.
      if (translator_lift::isPoint(d.void_, 1.0)) {
        a->setAbsent();
        return;
      }
      if (translator_lift::isPoint(d.void_, 0.0)) a->setPresent();
      const Int64Interval start = toIntInterval(d.start);
      const Int64Interval end = toIntInterval(d.end);
      const Int64Interval length = toIntInterval(d.length);
      a->setStartRange(start.lo, start.hi);
      a->setEndRange(end.lo, end.hi);
      a->setLengthRange(length.lo, length.hi);
      return;
    }
    case NodeValueType::Set: {
      auto* s = variableOfType<SSetVar>(variable, SVarType::Set);
      const auto* domain = dynamic_cast<const CountableSetDomain*>(node.domain());
      if (s == nullptr || domain == nullptr || node.checkDomain()) return;
      const Int64Interval count = toIntInterval(domain->count());
      // A fixed set is represented by the constant of its required count, an open one by its count
      // variable. The range is applied to either, so a count of [4, 6] is also imposed on a set
      // fixed at 3 elements.
      SIntegerVar* size = s->isFixed() ? model().getIntegerConstant(s->requiredCount) : s->countVar();
      size->setRange(count.lo, count.hi);
      return;
    }
    // Lists end up here too: their variables receive no bounds from this method.
    default:
      return;
  }
}

// Builds the replacement without checking that the node may be lifted and without recording it;
// liftOrStop does both around this call. A node that is neither an interval nor a float becomes an
// integer variable or constant.
SObject* SchedulingTranslator::liftNode(PNode node) {
  if (settings_.verbosity >= 2) {
    if (std::ostream* os = trace(TraceChannel::Scheduling, 0)) *os << "Lifting node:" << node.toString() << std::endl;
  }
  ++liftedCount;
  // Cumulative function nodes are also remembered individually, besides being counted.
  if (node.type() == kind::kFunCumulative) liftedCapacities.push_back(node);
  SModel& m = model();
  if (nodeValueTypeOf(node.type()) == NodeValueType::Interval) {
    // Without an interval domain the variable gets the full bounds, the widest relaxation. void_
    // is not read on this path, so a known presence is not carried over.
    IntervalBounds d = IntervalBounds::full();
    if (const IntervalDomain* domain = translator_lift::intervalDomainOf(node)) d = domain->bounds();
    const Int64Interval start = toIntInterval(d.start);
    const Int64Interval end = toIntInterval(d.end);
    const Int64Interval length = toIntInterval(d.length);
    return m.createIntervalVar(false, start.lo, start.hi, end.lo, end.hi, length.lo, length.hi);
  }
  const DoubleInterval bounds = node.getBounds();
  if (node.subValueType() == subvalue::kFloat) {
    // A single possible value needs no variable: bounds [2.5, 2.5] give the constant 2.5.
    if (bounds.lo == bounds.hi) return m.getFloatConstant(bounds.lo);
    return m.createFloatVar(false, bounds.lo, bounds.hi);
  }
  const Int64Interval range = toIntInterval(bounds);
  // Compared after the conversion, so the test is on the integer range and not on the double
  // bounds.
  if (range.lo == range.hi) return m.getIntegerConstant(range.lo);
  return m.createIntegerVar(false, range.lo, range.hi);
}

// True means the node now has an engine object recorded. On false nothing was recorded and the
// stop has been traced, so the caller must not look for an object of this node.
bool SchedulingTranslator::liftOrStop(PNode node) {
  if (canLift(node)) {
    recordNodeObject(node, liftNode(node));
    return true;
  }
  traceStop(node);
  return false;
}

}  // namespace vorlan
