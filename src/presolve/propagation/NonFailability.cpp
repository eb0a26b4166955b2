// Downward propagation of non-failability: a node known not to fail cannot
// have operands whose failure would make it fail. Kind by kind, the
// operands concerned lose their failable flag (the graph tells its domain
// listeners once per operand whose flag actually changes), and interval
// operands that the node reads as present are marked present.
//
// The kinds fall into a few groups: those that fail whenever an operand
// fails; `if`, which evaluates one branch; the reductions over a function,
// which only surely evaluate what they iterate; the interval readers, which
// fail on an absent interval; and the kinds whose operands may fail without
// the node failing (function bodies, arrays that are read lazily, external
// calls), for which nothing follows.
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

void makeNonFailable(PNode operand) { operand.setFailable(false); }

// The interval's void range narrowed to [0, 0]; listeners told on change.
void markPresent(PNode operand) {
  if (auto* domain = dynamic_cast<IntervalDomain*>(operand.domain())) domain->requirePresent(operand);
}

bool isIntervalValued(PNode node) { return nodeValueTypeOf(node.type()) == NodeValueType::Interval; }

void allOperands(PNode node) {
  for (const PNode operand : node.operands()) makeNonFailable(operand);
}

void firstOperands(PNode node, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count && i < node.operandCount(); ++i) makeNonFailable(node.operand(i));
}

void ifBranches(PNode node) {
  if (node.operandCount() < 3) return;
  const PNode condition = node.operand(0);
  makeNonFailable(condition);
  const DoubleInterval c = condition.getBounds();
  if (c.lo == 1 && c.hi == 1) makeNonFailable(node.operand(1));
  if (c.lo == 0 && c.hi == 0) makeNonFailable(node.operand(2));
}

void intervalReader(PNode node) {
  for (const PNode operand : node.operands()) {
    makeNonFailable(operand);
    if (isIntervalValued(operand)) markPresent(operand);
  }
}

void intervalContains(PNode node) {
  firstOperands(node, 2);
  if (node.operandCount() >= 2) markPresent(node.operand(1));
}

// A sort of one plain array needs every element of that array.
void sortedArray(PNode node) {
  firstOperands(node, 1);
  if (node.operandCount() != 1) return;
  const PNode array = node.operand(0);
  if (array.type() != kind::kArray) return;
  const auto* domain = dynamic_cast<const ArrayDomain*>(array.domain());
  if (domain != nullptr && domain->failableSubChild()) allOperands(array);
}

// The arrays are read only when the interval surely covers a position.
void compactAggregate(PNode node) {
  firstOperands(node, 1);
  if (node.operandCount() == 0) return;
  const auto* domain = dynamic_cast<const IntervalDomain*>(node.operand(0).domain());
  if (domain == nullptr || domain->isEmpty()) return;
  if (!domain->bounds().count().contains(0)) allOperands(node);
}

}  // namespace

void PNode::propagateNonFailability() const {
  if (isFailable()) return;
  using namespace kind;
  switch (type()) {
    case kIf:
      return ifBranches(*this);
    case kIntervalEq:
    case kStart:
    case kEnd:
    case kLength:
    case kBefore:
      return intervalReader(*this);
    case kFunSum:
    case kAggregateSum:
    case kFunProduct:
    case kAggregateProduct:
    case kFunMin:
    case kAggregateMin:
    case kFunMax:
    case kAggregateMax:
    case kFunAnd:
    case kAggregateAnd:
    case kFunOr:
    case kAggregateOr:
    case kFunXor:
    case kAggregateXor:
    case kFunArray:
    case kPureFunArray:
    case kArrayFunArray:
    case kFunCumulative:
    case kFunState:
    case kFunDistinct:
    case kFunHull:
      return firstOperands(*this, 1);
    case kIntervalContains:
      return intervalContains(*this);
    case kSort:
      return sortedArray(*this);
    case kCompactArraySum:
    case kCompactArrayAnd:
    case kCompactArrayOr:
      return compactAggregate(*this);
    case kBoolean:
    case kInteger:
    case kFloat:
    case kAbs:
    case kAnd:
    case kConstant:
    case kDistance:
    case kEq:
    case kGeq:
    case kGt:
    case kLeq:
    case kLt:
    case kNeq:
    case kMax:
    case kMin:
    case kModulo:
    case kNot:
    case kOr:
    case kProduct:
    case kScalarMax:
    case kScalarMin:
    case kScalarSum:
    case kSum:
    case kXor:
    case kAt:
    case kDoubleDivide:
    case kDoubleEq:
    case kDoubleGeq:
    case kDoubleGt:
    case kDoubleLeq:
    case kDoubleLt:
    case kDoubleNeq:
    case kDoubleCeil:
    case kDoubleFloor:
    case kDoubleRound:
    case kDoubleSqrt:
    case kDoubleLog:
    case kDoubleExp:
    case kDoublePow:
    case kDoubleCos:
    case kDoubleSin:
    case kDoubleTan:
    case kPiecewise:
    case kList:
    case kSet:
    case kCount:
    case kIndexOf:
    case kPartition:
    case kDisjoint:
    case kRange:
    case kContains:
    case kFamilyContains:
    case kCover:
    case kFind:
    case kCollectionFamily:
    case kAtScalarArray:
    case kAtFunArray:
    case kAtArrayOfArrays:
    case kAtList:
    case kAtSet:
    case kCompactArrayMin:
    case kCompactArrayMax:
    case kInterval:
    case kAtInterval:
    case kAtIntervalArray:
    case kPresence:
    case kDistinct:
    case kIntersection:
    case kIntervalIntersection:
    case kHull:
    case kUnion:
      return allOperands(*this);
    default:
      // Arrays, function bodies and arguments, calls, external functions,
      // compact arrays, profiles, interval arrays, stock: their operands
      // may fail without the node failing.
      return;
  }
}

}  // namespace vorlan
