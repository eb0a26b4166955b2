// Handler of constant nodes: the value is the node's extra word read as a
// double, set once at init and never changed by a move.
#pragma once

#include "localsearch/kernel/scalar/NodeValue.h"

namespace vorlan {

class NodeConstant final : public NodeValue<double> {
public:
  // A constant has no children.
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;
  void init(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
};

}  // namespace vorlan
