/*
 * Turns a node's kind, read from the kernel model, into a concrete handler object placed in the
 * dag, through one large switch. Many cases name the handler class directly; the rest first look
 * at the node's value type, its child count, the indexed operand or the dag's settings. Two
 * predicates tell in advance whether the switch has a case for a kind, one for the array kinds and
 * one for the others, and they need no dag. The three lists are kept by hand and must agree: a
 * kind added to the switch must also enter exactly one predicate. A kind with no case ends in a
 * KernelError.
 */
#include "localsearch/kernel/dag/NodeFactory.h"

#include <algorithm>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeAggregate.h"
#include "localsearch/kernel/scalar/NodeArithmetic.h"
#include "localsearch/kernel/arrays/NodeArrayFunction.h"
#include "localsearch/kernel/arrays/NodeArrays.h"
#include "localsearch/kernel/arrays/NodeAt.h"
#include "localsearch/kernel/arrays/NodeAtArray.h"
#include "localsearch/kernel/scalar/NodeBooleanVar.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeCollectionQueries.h"
#include "localsearch/kernel/arrays/NodeCompactArrayAggregate.h"
#include "localsearch/kernel/scalar/NodeComparison.h"
#include "localsearch/kernel/scalar/NodeConstant.h"
#include "localsearch/kernel/intervals/NodeCumul.h"
#include "localsearch/kernel/collections/NodeDistinct.h"
#include "localsearch/kernel/scalar/NodeExternal.h"
#include "localsearch/kernel/dag/NodeFamilyQueries.h"
#include "localsearch/kernel/functions/NodeFunArg.h"
#include "localsearch/kernel/functions/NodeFunArray.h"
#include "localsearch/kernel/functions/NodeFunHull.h"
#include "localsearch/kernel/functions/NodeFunCumulative.h"
#include "localsearch/kernel/functions/NodeFunState.h"
#include "localsearch/kernel/functions/NodeFunNary.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/intervals/NodeIntervalReaders.h"
#include "localsearch/kernel/intervals/NodeIntervalVar.h"
#include "localsearch/kernel/collections/NodeIntersection.h"
#include "localsearch/kernel/collections/NodeListAdjSum.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/scalar/NodeMath.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/collections/NodeSort.h"
#include "localsearch/kernel/intervals/NodeStock.h"
#include "localsearch/kernel/collections/NodeUnion.h"
#include "localsearch/kernel/scalar/NodeValueVariable.h"
#include "localsearch/nary/NodeAndOr.h"
#include "localsearch/nary/NodeDoubleScalarSumTemplate.h"
#include "localsearch/nary/NodeHullTemplate.h"
#include "localsearch/nary/NodeProduct.h"
#include "localsearch/nary/NodeScalarMinMaxTemplate.h"
#include "localsearch/nary/NodeScalarSumTemplate.h"
#include "localsearch/nary/NodeXorTemplate.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The kind defines a function or evaluates one (calls, function arrays,
// folds of a function over a collection).
bool needsFunctionEvaluation(NodeKind k) noexcept {
  switch (k) {
    case kind::kFunction: case kind::kArrayFunction: case kind::kIntervalFunction:
    case kind::kScalarFunCall: case kind::kArrayFunCall: case kind::kIntervalFunCall:
    case kind::kFunArray: case kind::kPureFunArray: case kind::kArrayFunArray: case kind::kListAdjSum:
    case kind::kFunSum: case kind::kFunProduct: case kind::kFunMin: case kind::kFunMax:
    case kind::kFunAnd: case kind::kFunOr: case kind::kFunXor:
    case kind::kFunCumulative: case kind::kFunState: case kind::kFunDistinct: case kind::kFunHull:
      return true;
    default:
      return false;
  }
}

// Looks at the value type stored for the node itself, not at its children, so the model must have
// settled that type before createNode runs. It matters where one kind covers both number types: a
// sum marked kFloatType gets a double handler, and a sum with another value type takes the integer
// branch.
bool isFloat(const Dag& dag, NodeIndex node) noexcept {
  return dag.kernel().valueType[node] == KernelDag::kFloatType;
}

}  // namespace

// The cases here and those of hasArrayHandler do not overlap, and together they are the cases of
// createNode. The default label turns a forgotten kind into a silent false, so a new case in
// createNode has to be added by hand here or there. The reverse slip, a kind listed here without a
// case in createNode, passes this test and then throws when the node is built.
bool hasNodeHandler(NodeKind k) noexcept {
  switch (k) {
    case kind::kBoolean: case kind::kInteger: case kind::kFloat: case kind::kConstant: case kind::kFunArg:
    case kind::kList: case kind::kSet: case kind::kRange: case kind::kFunction: case kind::kScalarFunCall:
    case kind::kListAdjSum: case kind::kIntervalFunCall: case kind::kInterval:
    case kind::kStart: case kind::kEnd: case kind::kLength: case kind::kPresence: case kind::kBefore:
    case kind::kIntervalEq: case kind::kIntervalContains: case kind::kAtInterval: case kind::kIntervalFunction:
    case kind::kIntervalIntersection: case kind::kHull: case kind::kFunHull:
    case kind::kEq: case kind::kGeq: case kind::kGt: case kind::kLeq: case kind::kLt: case kind::kNeq:
    case kind::kDoubleEq: case kind::kDoubleGeq: case kind::kDoubleGt: case kind::kDoubleLeq: case kind::kDoubleLt:
    case kind::kDoubleNeq:
    case kind::kAbs: case kind::kDistance: case kind::kIf: case kind::kModulo: case kind::kNot:
    case kind::kDoubleDivide: case kind::kDoubleCeil: case kind::kDoubleFloor: case kind::kDoubleRound:
    case kind::kDoubleSqrt: case kind::kDoubleLog: case kind::kDoubleExp: case kind::kDoublePow:
    case kind::kDoubleCos: case kind::kDoubleSin: case kind::kDoubleTan: case kind::kPiecewise:
    case kind::kSum: case kind::kScalarSum: case kind::kAnd: case kind::kOr: case kind::kProduct:
    case kind::kMin: case kind::kMax: case kind::kScalarMax: case kind::kScalarMin: case kind::kXor:
    case kind::kAt: case kind::kStock:
    case kind::kUnion: case kind::kDistinct: case kind::kFunDistinct:
    case kind::kContains: case kind::kCount: case kind::kIndexOf:
    case kind::kSort:
    case kind::kIntersection:
    case kind::kExternal: case kind::kExternalEval: case kind::kArrayExternal: case kind::kArrayExternalEval:
    case kind::kCollectionFamily: case kind::kFind: case kind::kFamilyContains: case kind::kPartition:
    case kind::kDisjoint: case kind::kCover:
    case kind::kArrayFunction: case kind::kArrayFunArg: case kind::kArrayFunCall:
    case kind::kFunArray: case kind::kPureFunArray: case kind::kArrayFunArray:
    case kind::kAggregateSum: case kind::kAggregateProduct: case kind::kAggregateMin: case kind::kAggregateMax:
    case kind::kAggregateAnd: case kind::kAggregateOr: case kind::kAggregateXor:
    case kind::kFunSum: case kind::kFunProduct: case kind::kFunMin: case kind::kFunMax:
    case kind::kFunAnd: case kind::kFunOr: case kind::kFunXor:
    case kind::kCompactArraySum: case kind::kCompactArrayMin: case kind::kCompactArrayMax:
    case kind::kCompactArrayAnd: case kind::kCompactArrayOr:
    case kind::kIntCumul: case kind::kIntervalCumul: case kind::kStepCumul:
    case kind::kFunCumulative: case kind::kFunState:
      return true;
    default:
      return false;
  }
}

// Kept apart from hasNodeHandler so that a caller can treat arrays on their own terms:
// kCompactArray is answered here, whereas the folds over it, such as kCompactArraySum, count as
// ordinary nodes there. To learn whether createNode can build a kind at all, a caller must ask
// both.
bool hasArrayHandler(NodeKind k) noexcept {
  switch (k) {
    case kind::kConstArray: case kind::kIntervalArray: case kind::kArrayOfArrays: case kind::kArray:
    case kind::kCompactArray:
    case kind::kAtScalarArray: case kind::kAtList: case kind::kAtSet: case kind::kAtArrayOfArrays:
    case kind::kAtIntervalArray: case kind::kAtFunArray:
      return true;
    default:
      return false;
  }
}

// Each path either returns the new handler or throws, so the caller needs no null test. The choice
// depends on the node's kind, value type and children, which must therefore be final by now: a
// later change in the model would leave a handler of the wrong class in place. The handler's own
// checkChildren and init are separate steps that this switch does not call.
Node& createNode(Dag& dag, NodeIndex node) {
  // A std::uint8_t promotes to int in std::to_string, so the error texts below show the kind as a
  // number and not as a character.
  const std::uint8_t k = dag.kernel().kind[node];
  switch (k) {
    case kind::kBoolean: return dag.emplaceHandler<NodeBooleanVar>(node);
    // Both number kinds share one class. The node index is the only argument, so the class itself
    // does not encode whether the variable is integer or float.
    case kind::kInteger:
    case kind::kFloat: return dag.emplaceHandler<NodeValueVariable>(node);
    case kind::kConstant: return dag.emplaceHandler<NodeConstant>(node);
    case kind::kFunArg: return dag.emplaceHandler<NodeFunArg>(node);
    case kind::kList: return dag.emplaceHandler<NodeListVar>(node);
    case kind::kSet: return dag.emplaceHandler<NodeSetVar>(node);
    case kind::kRange: return dag.emplaceHandler<NodeRange>(node);
    case kind::kIntervalFunCall: return dag.emplaceHandler<NodeIntervalFunCall>(node);
    case kind::kInterval: return dag.emplaceHandler<NodeIntervalVar>(node);
    case kind::kStart: return dag.emplaceHandler<NodeStart>(node);
    case kind::kEnd: return dag.emplaceHandler<NodeEnd>(node);
    case kind::kLength: return dag.emplaceHandler<NodeLength>(node);
    case kind::kPresence: return dag.emplaceHandler<NodePresence>(node);
    case kind::kBefore: return dag.emplaceHandler<NodeBefore>(node);
    case kind::kIntervalEq: return dag.emplaceHandler<NodeIntervalEq>(node);
    case kind::kIntervalContains: return dag.emplaceHandler<NodeIntervalContains>(node);
    case kind::kAtInterval: return dag.emplaceHandler<NodeAtInterval>(node);
    case kind::kIntervalFunction: return dag.emplaceHandler<NodeIntervalFunction>(node);
    case kind::kIntervalIntersection:
      // Other child counts are the n-ary intersection's, not built here.
      if (dag.kernel().nbChildren(node) == 2) return dag.emplaceHandler<NodeBinaryIntervalIntersection>(node);
      // Reached for child counts other than 2: a node with 0, 1, 3 or more children goes through
      // the template factory. A pair has already returned above with its dedicated class.
      return createIntervalIntersectionTemplate(dag, node);
    // Unlike the intersection, a hull of 2 children has no class of its own here and goes through
    // the template as well.
    case kind::kHull: return createHullTemplate(dag, node);
    case kind::kFunHull: return dag.emplaceHandler<NodeFunHull>(node);
    case kind::kFunction: return dag.emplaceHandler<NodeFunction>(node);
    case kind::kScalarFunCall: return dag.emplaceHandler<NodeFunCall>(node);
    case kind::kListAdjSum: return dag.emplaceHandler<NodeListAdjSum>(node);

    // The operand type has to come from the kind. isFloat could not supply it, because it reads
    // the value type of the comparison node, whose own result is a truth value whatever its
    // operands are.
    case kind::kEq: return dag.emplaceHandler<NodeEq<long long>>(node);
    case kind::kGeq: return dag.emplaceHandler<NodeGeq<long long>>(node);
    case kind::kGt: return dag.emplaceHandler<NodeGt<long long>>(node);
    case kind::kLeq: return dag.emplaceHandler<NodeLeq<long long>>(node);
    case kind::kLt: return dag.emplaceHandler<NodeLt<long long>>(node);
    case kind::kNeq: return dag.emplaceHandler<NodeNeq<long long>>(node);
    // The same six class templates over double operands. Pairs such as kLeq and kDoubleLeq must
    // stay matched, since nothing later in this function would notice a comparison built for the
    // wrong operand type.
    case kind::kDoubleEq: return dag.emplaceHandler<NodeEq<double>>(node);
    case kind::kDoubleGeq: return dag.emplaceHandler<NodeGeq<double>>(node);
    case kind::kDoubleGt: return dag.emplaceHandler<NodeGt<double>>(node);
    case kind::kDoubleLeq: return dag.emplaceHandler<NodeLeq<double>>(node);
    case kind::kDoubleLt: return dag.emplaceHandler<NodeLt<double>>(node);
    case kind::kDoubleNeq: return dag.emplaceHandler<NodeNeq<double>>(node);

    case kind::kAbs: return dag.emplaceHandler<NodeAbs>(node);
    case kind::kDistance: return dag.emplaceHandler<NodeDistance>(node);
    case kind::kIf: return dag.emplaceHandler<NodeIf>(node);
    case kind::kModulo: return dag.emplaceHandler<NodeModulo>(node);
    case kind::kNot: return dag.emplaceHandler<NodeNot>(node);
    // From here to kDoubleTan the classes take no type argument, so these kinds have no integer
    // twin to choose between.
    case kind::kDoubleDivide: return dag.emplaceHandler<NodeDivide>(node);
    case kind::kDoubleCeil: return dag.emplaceHandler<NodeCeil>(node);
    case kind::kDoubleFloor: return dag.emplaceHandler<NodeFloor>(node);
    case kind::kDoubleRound: return dag.emplaceHandler<NodeRound>(node);

    case kind::kDoubleSqrt: return dag.emplaceHandler<NodeSqrt>(node);
    case kind::kDoubleLog: return dag.emplaceHandler<NodeLog>(node);
    case kind::kDoubleExp: return dag.emplaceHandler<NodeExp>(node);
    case kind::kDoublePow: return dag.emplaceHandler<NodePow>(node);
    case kind::kDoubleCos: return dag.emplaceHandler<NodeCos>(node);
    case kind::kDoubleSin: return dag.emplaceHandler<NodeSin>(node);
    case kind::kDoubleTan: return dag.emplaceHandler<NodeTan>(node);
    case kind::kPiecewise: return dag.emplaceHandler<NodePiecewise>(node);

    // One kind serves integer and double sums, so the value type picks the factory function. A
    // function is called instead of emplaceHandler because the concrete class also depends on the
    // child count and cannot be named at this point.
    case kind::kSum:
      if (!isFloat(dag, node)) return createSumTemplate(dag, node);
      return createDoubleSumTemplate(dag, node);
    case kind::kScalarSum:
      if (!isFloat(dag, node)) return createScalarSumTemplate(dag, node);
      return createDoubleScalarSumTemplate(dag, node);
    // The result is a truth value, so no value type is consulted; the child count alone is left
    // for the factory to resolve.
    case kind::kAnd: return createAndTemplate(dag, node);
    case kind::kOr: return createOrTemplate(dag, node);
    // The value type of the product decides, not that of its factors: isFloat looks at this node
    // alone.
    case kind::kProduct:
      if (!isFloat(dag, node)) return createProductTemplate(dag, node);
      return createDoubleProductTemplate(dag, node);
    // From here to kXor the value type is not consulted: one factory per kind serves the node
    // whether it is integer or float.
    case kind::kMin: return createMinTemplate(dag, node);
    case kind::kMax: return createMaxTemplate(dag, node);
    case kind::kScalarMax: return createScalarMaxTemplate(dag, node);
    case kind::kScalarMin: return createScalarMinTemplate(dag, node);
    case kind::kXor: return createXorTemplate(dag, node);

    // The two constant arrays share a template and differ in what an element is: a number held as
    // double here, a NodeId for the intervals below.
    case kind::kConstArray: return dag.emplaceHandler<NodeConstArray<double>>(node);
    case kind::kIntervalArray: return dag.emplaceHandler<NodeConstArray<NodeId>>(node);
    case kind::kArrayOfArrays: return dag.emplaceHandler<NodeArrayOfArrays>(node);
    case kind::kArray: return dag.emplaceHandler<NodeValueArray>(node);
    case kind::kCompactArray: return dag.emplaceHandler<NodeCompactArray>(node);
    case kind::kCompactArraySum: return dag.emplaceHandler<NodeCompactArraySum>(node);
    case kind::kCompactArrayMin: return dag.emplaceHandler<NodeCompactArrayMin>(node);
    case kind::kCompactArrayMax: return dag.emplaceHandler<NodeCompactArrayMax>(node);
    case kind::kCompactArrayAnd: return dag.emplaceHandler<NodeCompactArrayAnd>(node);
    case kind::kCompactArrayOr: return dag.emplaceHandler<NodeCompactArrayOr>(node);
    case kind::kIntCumul: return dag.emplaceHandler<NodeIntCumul>(node);
    case kind::kIntervalCumul: return dag.emplaceHandler<NodeIntervalCumul>(node);
    case kind::kStepCumul: return dag.emplaceHandler<NodeStepCumul>(node);
    case kind::kFunCumulative: return dag.emplaceHandler<NodeFunCumulative>(node);
    case kind::kFunState: return dag.emplaceHandler<NodeFunState>(node);

    case kind::kAt:
      // atVariantFor returns a run-time number while NodeAt takes it as a template argument, so
      // each value needs a case of its own to become a class. Variant 3 is built by the default
      // label, which means that a new number returned by atVariantFor would silently become
      // NodeAt<3> until a case is added here.
      switch (atVariantFor(dag.kernel(), node)) {
        case 0: return dag.emplaceHandler<NodeAt<0>>(node);
        case 1: return dag.emplaceHandler<NodeAt<1>>(node);
        case 2: return dag.emplaceHandler<NodeAt<2>>(node);
        case 4: return dag.emplaceHandler<NodeAt<4>>(node);
        default: return dag.emplaceHandler<NodeAt<3>>(node);
      }
    case kind::kStock: return dag.emplaceHandler<NodeStock>(node);
    // Receives the whole collectionThresholds group, whereas kFunDistinct and kIntersection below
    // pick single fields out of it. A new threshold in the group therefore reaches the union
    // without a change on this line, but not the other two.
    case kind::kUnion: return dag.emplaceHandler<NodeUnion>(node, dag.settings().collectionThresholds);
    case kind::kDistinct: return dag.emplaceHandler<NodeDistinct>(node);
    // The size limit is handed over as a signed number, so it is capped at the largest
    // std::int64_t before the cast. A setting of 1000 passes unchanged; the largest std::uint64_t
    // becomes 9223372036854775807, where a bare cast would turn it into -1, a limit below every
    // size. The explicit template argument of std::min makes both operands unsigned, so that they
    // can be compared at all.
    case kind::kFunDistinct:
      return dag.emplaceHandler<NodeFunDistinct>(
          node, static_cast<std::int64_t>(std::min<std::uint64_t>(dag.settings().collectionThresholds.maxSizeIterableBitSet,
                                                                  std::numeric_limits<std::int64_t>::max())));
    case kind::kSort: return dag.emplaceHandler<NodeSort>(node);

    case kind::kContains: return dag.emplaceHandler<NodeContains>(node);
    case kind::kCount: return dag.emplaceHandler<NodeCount>(node);
    case kind::kIndexOf: return dag.emplaceHandler<NodeListIndexOf>(node);
    // The two limits are passed by position, the size limit first and the complexity threshold
    // second, so this order must follow the constructor of NodeIntersection.
    case kind::kIntersection:
      return dag.emplaceHandler<NodeIntersection>(node, dag.settings().collectionThresholds.maxSizeIterableBitSet,
                                                  dag.settings().collectionThresholds.containsComplexityThreshold);

    // The external function is represented by one class whether it yields a scalar or an array.
    // That difference, and the number type, show up only in the two evaluation kinds below.
    case kind::kExternal:
    case kind::kArrayExternal: return dag.emplaceHandler<NodeExternal>(node);
    // An evaluation has a typed result, so the type is resolved here: double for a float node,
    // long long otherwise. The array form below splits the same way, on the value type recorded
    // for the array node.
    case kind::kExternalEval:
      if (isFloat(dag, node)) return dag.emplaceHandler<NodeExternalEval<double>>(node);
      return dag.emplaceHandler<NodeExternalEval<long long>>(node);
    case kind::kArrayExternalEval:
      if (isFloat(dag, node)) return dag.emplaceHandler<NodeExternalArrayEval<double>>(node);
      return dag.emplaceHandler<NodeExternalArrayEval<long long>>(node);
    // Grouped by the element type of the result, not by the container that is read: scalar arrays,
    // lists and sets all use the double instance.
    case kind::kAtScalarArray:
    case kind::kAtList:
    case kind::kAtSet: return dag.emplaceHandler<NodeAtArray<double>>(node);
    // The element type is NodeId here, the same choice as for kIntervalArray above.
    case kind::kAtArrayOfArrays:
    case kind::kAtIntervalArray: return dag.emplaceHandler<NodeAtArray<NodeId>>(node);
    case kind::kAtFunArray: return dag.emplaceHandler<NodeAtFunArray>(node);
    // The five family queries that follow find this handler through their first child with a
    // dynamic_cast to NodeCollectionFamily. Building an unrelated class for this kind would leave
    // them with a null family.
    case kind::kCollectionFamily: return dag.emplaceHandler<NodeCollectionFamily>(node);
    case kind::kFind: return dag.emplaceHandler<NodeFind>(node);
    case kind::kFamilyContains: return dag.emplaceHandler<NodeFamilyContains>(node);
    case kind::kPartition: return dag.emplaceHandler<NodePartition>(node);
    case kind::kDisjoint: return dag.emplaceHandler<NodeDisjoint>(node);
    case kind::kCover: return dag.emplaceHandler<NodeCover>(node);

    case kind::kFunArray: return dag.emplaceHandler<NodeFunArray>(node);
    case kind::kPureFunArray: return dag.emplaceHandler<NodePureFunArray>(node);
    case kind::kArrayFunArray: return dag.emplaceHandler<NodeArrayFunArray>(node);
    case kind::kArrayFunction: return dag.emplaceHandler<NodeArrayFunction>(node);
    // Mind the word order when searching: the kind is kArrayFunArg, the class NodeFunArgArray.
    case kind::kArrayFunArg: return dag.emplaceHandler<NodeFunArgArray>(node);
    case kind::kArrayFunCall: return dag.emplaceHandler<NodeArrayFunCall>(node);

    // Only the sum is split by value type in this group. Product, min, max and the logical folds
    // have one class each, so the value type has no influence on which handler they get.
    case kind::kAggregateSum:
      if (isFloat(dag, node)) return dag.emplaceHandler<NodeAggregateSum<double>>(node);
      return dag.emplaceHandler<NodeAggregateSum<long long>>(node);
    case kind::kAggregateProduct: return dag.emplaceHandler<NodeAggregateProduct>(node);
    case kind::kAggregateMin: return dag.emplaceHandler<NodeAggregateMin>(node);
    case kind::kAggregateMax: return dag.emplaceHandler<NodeAggregateMax>(node);
    case kind::kAggregateAnd: return dag.emplaceHandler<NodeAggregateAnd>(node);
    case kind::kAggregateOr: return dag.emplaceHandler<NodeAggregateOr>(node);
    case kind::kAggregateXor: return dag.emplaceHandler<NodeAggregateXor>(node);

    // Follows the aggregate group above fold by fold, again with the sum alone split by type. A
    // change in how one group selects its handlers probably belongs in the other too.
    case kind::kFunSum:
      if (isFloat(dag, node)) return dag.emplaceHandler<NodeFunSum<double>>(node);
      return dag.emplaceHandler<NodeFunSum<long long>>(node);
    case kind::kFunProduct: return dag.emplaceHandler<NodeFunProduct>(node);
    case kind::kFunMin: return dag.emplaceHandler<NodeFunMin>(node);
    case kind::kFunMax: return dag.emplaceHandler<NodeFunMax>(node);
    case kind::kFunAnd: return dag.emplaceHandler<NodeFunAnd>(node);
    case kind::kFunOr: return dag.emplaceHandler<NodeFunOr>(node);
    case kind::kFunXor: return dag.emplaceHandler<NodeFunXor>(node);

    default:
      if (needsFunctionEvaluation(k)) {
        throw KernelError("Unsupported function type (" + std::to_string(k) + ") for node " + std::to_string(node) +
                          ": functions cannot be evaluated by the local search yet.");
      }
      // Gives both numbers needed to find the node in the model: kind 200 at node 17 reads
      // "Unknown or unsupported type (200) for node 17". No return follows the switch, because
      // each case returns and the default throws.
      throw KernelError("Unknown or unsupported type (" + std::to_string(k) + ") for node " + std::to_string(node));
  }
}

}  // namespace vorlan
