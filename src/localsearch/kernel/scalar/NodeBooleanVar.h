// Handler of boolean decisions. The value is set from outside before init
// or evaluate runs; a decision fixed by its bounds takes that value at init.
//
// Its decision finders offer the node itself when its committed value can
// move in the wanted direction and it is not already modified in the
// current move.
#pragma once

#include "localsearch/kernel/scalar/NodeBoolean.h"

namespace vorlan {

class NodeBooleanVar final : public NodeBoolean {
public:
  // A decision has no children.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The boolean test, and minBound <= value <= maxBound exactly.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // Not when dirty or at 0 (at 1, for increasing); a NaN value passes.
  bool findDecreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findIncreasingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  bool findChangingDecision(Dag& dag, std::uint32_t& randomState, NodeIndex& decision, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Bounds [b, b] force the value b; otherwise tValue := value.
  void init(Dag& dag, NodeIndex node) override;
  // The tentative value, so evaluate leaves it unchanged.
  double computeTValue(Dag& dag, NodeIndex node) override;
};

}  // namespace vorlan
