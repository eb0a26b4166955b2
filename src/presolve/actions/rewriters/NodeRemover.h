// The action that deletes dead nodes from the presolve graph.
//
// Simplifiers leave nodes behind when they replace or reset others: nodes
// that no surviving node uses, that are neither objectives nor binding
// constraints, and whose value says nothing beyond what their own operands
// imply. The remover seeds the cascade cleaner with every node of the graph
// (PDagCleaner::collectRemovable), so that removal starts at every
// parentless node and walks down breadth-first, and removes what it
// collects in one compaction.
#pragma once

#include <string>

#include "presolve/actions/PAction.h"

namespace vorlan {

class PDag;

class NodeRemover final : public PAction<void> {
public:
  // `dag` is not owned and must outlive the action.
  explicit NodeRemover(PDag& dag) noexcept : dag_(&dag) {}

  // Removes every node the cleaner lets go, in the order collected (each
  // after all of its parents), under rounding toward minus infinity
  // (restored on return, also by exception). The node listeners hear of
  // each removal; the remaining nodes are renumbered in order. The
  // decision listener's refusals propagate.
  void run() override;
  std::string name() const override { return "NodeRemover"; }

private:
  PDag* dag_;
};

}  // namespace vorlan
