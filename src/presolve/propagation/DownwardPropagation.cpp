// Dispatch of the downward rules by node kind.
//
// The rule is chosen from the kind alone; several kinds share one (the
// integer and double forms of a comparison, the `at` kinds), and the sums
// and scalar extrema split by the node's sub value type. Every rule narrows
// operands only through the bound setters and domain operations, so the
// calling calculator hears of each change from its listeners, and reports
// Infeasible as soon as a range it writes comes out empty.
#include "presolve/graph/PDag.h"
#include "presolve/propagation/DownwardRules.h"

namespace vorlan {

namespace {

bool isFloatNode(PNode node) { return node.subValueType() == subvalue::kFloat; }

}  // namespace

PropagationResult PNode::propagateOperandBounds() const {
  using namespace kind;
  switch (type()) {
    case kAbs:
    case kAnd:
    case kOr:
    case kNot:
    case kEq:
    case kDoubleEq:
    case kNeq:
    case kDoubleNeq:
    case kGeq:
    case kDoubleGeq:
    case kGt:
    case kDoubleGt:
    case kLeq:
    case kDoubleLeq:
    case kLt:
    case kDoubleLt:
    case kIf:
    case kMax:
    case kMin:
    case kModulo:
    case kProduct:
    case kDoubleDivide:
    case kDoubleFloor:
    case kDoubleCeil:
    case kDoubleRound:
    case kDoubleSqrt:
    case kDoubleLog:
    case kDoubleExp:
    case kDoublePow:
    case kPiecewise:
      return propagateScalarKindDown(*this);
    case kSum:
      return isFloatNode(*this) ? propagateSumFloat() : propagateSumInt();
    case kScalarSum:
      return isFloatNode(*this) ? propagateScalarSumFloat() : propagateScalarSumInt();
    case kScalarMin:
      return isFloatNode(*this) ? propagateScalarMinFloat() : propagateScalarMinInt();
    case kScalarMax:
      return isFloatNode(*this) ? propagateScalarMaxFloat() : propagateScalarMaxInt();
    case kIntervalEq:
    case kAt:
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
    case kStart:
    case kEnd:
    case kLength:
    case kBefore:
    case kAtInterval:
    case kAtIntervalArray:
    case kPresence:
    case kIntersection:
    case kIntervalIntersection:
    case kHull:
    case kUnion:
      return propagateDomainKindDown(*this);
    case kCompactArraySum:
    case kCompactArrayMin:
    case kCompactArrayMax:
    case kCompactArrayAnd:
    case kCompactArrayOr:
      return propagateCompactArrayKindDown(*this);
    default:
      // Decisions, constants, arrays, function bodies, external functions,
      // profiles and the kinds whose value says nothing about its operands.
      return PropagationResult::Consistent;
  }
}

}  // namespace vorlan
