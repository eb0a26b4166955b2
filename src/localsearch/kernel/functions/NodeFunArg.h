// Handler of a scalar argument of a function body: its value pair is
// written by whoever binds the argument, and the handler leaves it alone.
#pragma once

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeFunArg final : public NodeValue<double> {
public:
  // An argument has no children.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  // Always true: the bound value has nothing to be recomputed from.
  bool isCorrectlyCommitted(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  // Does nothing: the binder sets the value pair.
  void init(Dag& dag, NodeIndex node) override;
  // The bound tentative value, so evaluate leaves it unchanged.
  double computeTValue(Dag& dag, NodeIndex node) override;
};

}  // namespace vorlan
