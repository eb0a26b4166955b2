/*
 * Retypes decisions in place in one walk over the graph, in the direction boolToInt_ selects.
 */
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"

#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

void VariableTypeSimplifier::run() {
  const std::uint32_t n = dag_->nodeCount();
  for (std::uint32_t i = 0; i < n; ++i) {
    const PNode node = dag_->node(i);
    if (boolToInt_) {
      if (node.type() == kind::kBoolean) resetNodeWith(node, kind::kInteger, subvalue::kInt, nullptr);
    } else if (node.type() == kind::kInteger && node.lower() == 0 && node.upper() == 1) {
      // Both bounds must match: a decision already narrowed to [0, 0] or [1, 1] stays an integer.
      resetNodeWith(node, kind::kBoolean, subvalue::kBool, nullptr);
    }
  }
}

}  // namespace vorlan
