// The node classes the between walk cannot pass: arrays read as a whole,
// sorting, function arguments, external functions and families, constants,
// and the sum over a compact array's range (whose prefix-sum search is not
// available). Their handlers end the walk with a failure. The handlers of
// every other class live with the rules of their family
// (BetweenScalarHandlers.cpp, BetweenStructureHandlers.cpp).
#include "localsearch/moves/targeting/TargetingVisitors.h"

namespace vorlan {

#define VORLAN_REFUSED_NODE_CLASSES(X)                                                                   \
  X(NodeCompactArray) X(NodeAtFunArray) X(NodeAtArray<NodeIndex>) X(NodeAtArray<double>) X(NodeSort)      \
  X(NodeArrayFunArray) X(NodeFunArgArray) X(NodeFunArg) X(NodeExternal) X(NodeCollectionFamily) X(NodeFind) \
  X(NodeAt<4>) X(NodeConstArray<double>) X(NodeValueArray) X(NodeConstArray<NodeIndex>)                   \
  X(NodeFamilyContains) X(NodeConstant) X(NodeNaryReference)                                              \
  X(NodeCompactArrayAggregate<CompactArraySumEvaluator>)

#define VORLAN_DEFINE_FAILING_VISIT(T) \
  void FindBetweenVisitor::visit(T&, NodeIndex) { fail(); }
VORLAN_REFUSED_NODE_CLASSES(VORLAN_DEFINE_FAILING_VISIT)
#undef VORLAN_DEFINE_FAILING_VISIT
#undef VORLAN_REFUSED_NODE_CLASSES

}  // namespace vorlan
