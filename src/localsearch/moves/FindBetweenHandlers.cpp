// The between-targeting handlers of each node class: how a target on a
// node becomes a target on one of its children, or a decision reached.
//
// A class whose handler ends the walk with fail() cannot be targeted.
#include "localsearch/moves/TargetingVisitors.h"

namespace vorlan {

#define VORLAN_DEFINE_FAILING_VISIT(T) \
  void FindBetweenVisitor::visit(T&, NodeIndex) { fail(); }
VORLAN_TARGETED_NODE_CLASSES(VORLAN_DEFINE_FAILING_VISIT)
#undef VORLAN_DEFINE_FAILING_VISIT

}  // namespace vorlan
