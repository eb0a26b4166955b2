// Handler of integer and float decisions. The value is set from outside
// (a loaded solution, or a move through the commit engine) before init or
// evaluate runs; init clamps it into the bounds.
#pragma once

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeValueVariable final : public NodeValue<double> {
public:
  // Accepts any children row.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // The value-node test, and the value lies within the bounds up to the
  // closeness tolerance 1e-6.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Clamps the loaded value into [minBound, maxBound] (NaN stays NaN) and
  // copies it to tValue.
  void init(Dag& dag, NodeIndex node) override;
  // The tentative value, so evaluate leaves it unchanged.
  double computeTValue(Dag& dag, NodeIndex node) override;
};

}  // namespace vorlan
