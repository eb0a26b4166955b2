// Operand scheduling: which nodes must be translated before a node itself,
// requested through scheduleNode (which pushes them on the translation
// stack). The answer depends on the node's kind and, for several kinds, on
// its shape: a shape the engine expresses directly needs only some
// operands, and a shape it cannot express at all is refused so that the
// walk lifts the node or stops.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Pattern.h"
#include "scheduling/translation/SShapeMatchers.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace translator_operands {

bool isIntSubValue(PNode node) {
  return node.subValueType() == subvalue::kBool || node.subValueType() == subvalue::kInt;
}

// A boolean or integer constant node.
bool isIntConstant(PNode node) { return node.type() == kind::kConstant && isIntSubValue(node); }

// The kinds whose translation reads every operand.
bool readsAllOperands(NodeKind k) {
  if (k == 3 || k == 4) return true;
  if (k >= 6 && k <= 9) return true;
  if (k >= 11 && k <= 25) return true;
  if (k >= 30 && k <= 42) return true;
  if (k >= 44 && k <= 46) return true;
  if (k >= 114 && k <= 117) return true;
  switch (k) {
    case 51:
    case 60:
    case 84:
    case 121:
    case 125:
    case 126:
      return true;
    default:
      return false;
  }
}

}  // namespace translator_operands

bool SchedulingTranslator::scheduleAllOperands(PNode node) {
  const std::uint32_t count = node.operandCount();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!scheduleNode(node.operand(i))) return false;
  }
  return true;
}

bool SchedulingTranslator::scheduleElementInterval(PNode collection, std::int32_t element) {
  const NodeKind k = collection.type();
  if (k != kind::kList && k != kind::kSet) return true;
  const std::int64_t index = condenser_.firstIntervalOfElement(collection, element);
  if (index < 0) return true;
  const SCondenser::IntervalVar& var = condenser_.intervalVars[static_cast<std::size_t>(index)];
  if (var.absent != 0 || var.key.node.isEmpty()) return true;
  return scheduleNode(var.key.node);
}

bool SchedulingTranslator::scheduleContainsOperands(PNode node) {
  PMatcherContext match;
  if (matchContainsCollectionConstant(node, match)) {
    const std::int64_t k = match.capture(2).getIntValue();
    if (k < 0) return true;
    const PNode collection = match.capture(1);
    if (!scheduleNode(collection)) return false;
    // No collection has an element beyond the 32-bit range.
    if (k > std::numeric_limits<std::int32_t>::max()) return true;
    return scheduleElementInterval(collection, static_cast<std::int32_t>(k));
  }
  if (matchContainsConstantArray(node, match)) {
    // A constant array is always translatable: the answer does not matter.
    (void)scheduleNode(match.capture(1));
    const PNode value = match.capture(2);
    return value.type() == kind::kConstant || scheduleNode(value);
  }
  if (matchContainsIntervalValue(node, match)) {
    const PNode interval = match.capture(1);
    const PNode value = match.capture(2);
    if (!isConstantRange(interval) && !scheduleNode(interval)) return false;
    return value.type() == kind::kConstant || scheduleNode(value);
  }
  return false;
}

bool SchedulingTranslator::scheduleOperands(PNode node) {
  using namespace translator_operands;
  if (!isTranslatable(node)) return true;
  if (isCapturedNode(node)) {
    for (const PNode read : capturingNodeOf(node)->read) {
      if (!scheduleNode(read)) return false;
    }
    return true;
  }
  const NodeKind k = node.type();
  switch (k) {
    case kind::kConstant:
    case kind::kConstArray:
    case kind::kFunAnd:
    case kind::kCompactArray:
      return true;
    case kind::kIf:
      return scheduleIfOperands(node);
    case kind::kFunSum:
    case kind::kAggregateSum:
    case kind::kFunMin:
    case kind::kAggregateMin:
    case kind::kFunMax:
    case kind::kAggregateMax:
      return scheduleAggregateOperands(node);
    case kind::kFunDistinct:
      return scheduleDistinctOperands(node);
    case kind::kDoublePow: {
      if (node.operandCount() != 2) return false;
      const PNode x = node.operand(0);
      const PNode y = node.operand(1);
      if (x.type() == kind::kConstant) {
        // c^y with c >= 0 and y >= 0 only.
        if (x.value() < 0.0) return false;
        const DoubleInterval b = y.getBounds();
        if (b.lo <= b.hi && b.lo < 0.0) return false;
        return scheduleNode(y);
      }
      if (y.type() == kind::kConstant) return scheduleNode(x);
      // x^y for a surely positive x only.
      if (!(x.lower() > 0.0)) return false;
      return scheduleNode(x) && scheduleNode(y);
    }
    case kind::kAt:
      if (node.subValueType() == subvalue::kFloat) return canTranslateFloatAt(node);
      return canTranslateIntegerAt(node);
    case kind::kAtInterval:
      return canTranslateIntervalAt(node);
    case kind::kPiecewise:
      if (node.operandCount() < 3) return false;
      return scheduleNode(node.operand(2));
    case kind::kIndexOf:
      if (node.operandCount() != 2 || node.operand(1).type() != kind::kConstant) return false;
      return scheduleNode(node.operand(0));
    case kind::kFind: {
      if (node.operandCount() != 2 || !isIntConstant(node.operand(1))) return false;
      const PNode family = node.operand(0);
      for (std::uint32_t i = 0; i < family.operandCount(); ++i) {
        if (!scheduleNode(family.operand(i))) return false;
      }
      return true;
    }
    case kind::kFamilyContains: {
      if (node.operandCount() != 2 || !isIntConstant(node.operand(1))) return false;
      const double value = node.operand(1).value();
      // No member holds a negative element.
      if (std::isnan(value) || value < 0.0) return true;
      const std::int64_t k64 = node.operand(1).getIntValue();
      const bool inRange = k64 <= std::numeric_limits<std::int32_t>::max();
      const PNode family = node.operand(0);
      for (std::uint32_t i = 0; i < family.operandCount(); ++i) {
        const PNode member = family.operand(i);
        if (!scheduleNode(member)) return false;
        if (inRange && !scheduleElementInterval(member, static_cast<std::int32_t>(k64))) return false;
      }
      return true;
    }
    case kind::kContains:
      return scheduleContainsOperands(node);
    case kind::kExternalEval:
      // Operand 0 is the function, read from its data set; the arguments
      // are scalars, lists, sets or intervals.
      for (std::uint32_t i = 1; i < node.operandCount(); ++i) {
        const PNode argument = node.operand(i);
        const NodeValueType valueType = nodeValueTypeOf(argument.type());
        const bool scalar = valueType == NodeValueType::Scalar &&
                            (isIntSubValue(argument) || argument.subValueType() == subvalue::kFloat);
        if (!scalar && valueType != NodeValueType::List && valueType != NodeValueType::Set &&
            valueType != NodeValueType::Interval) {
          return false;
        }
        if (!scheduleNode(argument)) return false;
      }
      return true;
    case kind::kIntersection:
    case kind::kUnion: {
      if (node.operandCount() != 2) return false;
      const Int64Interval size = toIntInterval(node.getBounds());
      if (size.lo > size.hi) return scheduleAllOperands(node);
      const std::int64_t cap = settings_.setExprsMaxSize;
      if (cap < 0 || size.lo < 0 || size.hi > cap) return false;
      return scheduleAllOperands(node);
    }
    case kind::kPartition:
    case kind::kDisjoint:
    case kind::kCover: {
      // Only the posted constraint form is translated.
      if (node.lower() != 1.0 || node.upper() != 1.0 || node.operandCount() < 1) return false;
      const PNode collections = node.operand(0);
      for (std::uint32_t i = 0; i < collections.operandCount(); ++i) {
        if (!scheduleNode(collections.operand(i))) return false;
      }
      return true;
    }
    default:
      break;
  }
  if (readsAllOperands(k)) return scheduleAllOperands(node);
  // Every other kind has no engine form in this build.
  return false;
}

}  // namespace vorlan
