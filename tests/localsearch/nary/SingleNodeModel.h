// Kernels of one n-ary node over its own decisions, for the hand-made cases
// of the template handlers' tests: the children (boolean, integer or float
// decisions by their value type, within their bounds) come first, the node
// last as the objective, and every node may be undefined without a
// violation.
#pragma once

#include <utility>
#include <vector>

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/KernelDag.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_single_node {

// `node` over every child (its own children list is appended to); a child
// has lo, hi and type.
template <class Child>
KernelDag kernelOver(const std::vector<Child>& children, testing_engine::ModelRow node) {
  std::vector<testing_engine::ModelRow> rows;
  for (const Child& c : children) {
    node.children.push_back(static_cast<NodeIndex>(rows.size()));
    const NodeKind k = c.type == KernelDag::kBooleanType   ? kind::kBoolean
                       : c.type == KernelDag::kIntegerType ? kind::kInteger
                                                           : kind::kFloat;
    rows.push_back({k, c.type, c.lo, c.hi});
  }
  rows.push_back(std::move(node));
  KernelDag kernel = testing_engine::buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1);
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) kernel.failable.set(n);
  return kernel;
}

// Gives the children their values (committed and tentative) and
// initialises the context through its commit engine.
template <class Child>
void initialiseOn(Dag& dag, const std::vector<Child>& children) {
  for (NodeIndex i = 0; i < children.size(); ++i) dag.values(i) = ValuePair{children[i].value, children[i].value};
  dag.commitEngine().initialize(dag);
}

}  // namespace vorlan::testing_single_node
