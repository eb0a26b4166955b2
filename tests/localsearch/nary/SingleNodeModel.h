// Kernels of one n-ary node over its own decisions, for the hand-made cases
// of the template handlers' tests: the children (boolean, integer or float
// decisions by their value type, within their bounds) come first, the node
// last as the objective, and every node may be undefined without a
// violation.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/NodeFactory.h"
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

// The message building the search context over `kernel` raises; empty
// when it builds.
inline std::string contextError(const KernelDag& kernel) {
  try {
    Dag dag(kernel, nullptr, DagSettings{});
    return "";
  } catch (const KernelError& e) {
    return e.what();
  }
}

// The message the factory's handler of `node` raises from its check in a
// bare context; empty when it accepts its children.
inline std::string checkMessage(const KernelDag& kernel, NodeIndex node) {
  Dag dag(kernel);
  Node& h = createNode(dag, node);
  try {
    h.checkChildren(dag, node);
    return "";
  } catch (const KernelError& e) {
    return e.what();
  }
}

}  // namespace vorlan::testing_single_node
