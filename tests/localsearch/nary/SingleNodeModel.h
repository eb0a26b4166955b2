// Kernels of one n-ary node over its own decisions, for the hand-made cases
// of the template handlers' tests: the children (boolean, integer or float
// decisions by their value type, within their bounds) come first, the node
// last as the objective, and every node may be undefined without a
// violation.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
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

// A search context over the last node of a kernel, initialised on the
// children's values. Moves go by hand in the commit engine's order: set()
// per changed child, evaluate(), then commit() or rollback().
struct BuiltNode {
  template <class Child>
  BuiltNode(KernelDag k, const std::vector<Child>& children)
      : kernel(std::move(k)), dag(kernel, nullptr, DagSettings{}) {
    initialiseOn(dag, children);
  }
  BuiltNode(const BuiltNode&) = delete;
  BuiltNode& operator=(const BuiltNode&) = delete;

  NodeIndex node() const { return kernel.nbNodes - 1; }
  Node& handler() const { return dag.handler(node()); }
  void set(std::uint32_t position, double x) {
    dag.values(position).tValue = x;
    handler().childModified(dag, node(), position, position);
    changed.push_back(position);
  }
  void evaluate() { handler().evaluate(dag, node()); }
  void commit() {
    for (std::uint32_t p : changed) {
      dag.values(p).value = dag.values(p).tValue;
      handler().childCommitted(dag, node(), p, p);
    }
    handler().commit(dag, node());
    changed.clear();
  }
  void rollback() {
    for (std::uint32_t p : changed) dag.values(p).tValue = dag.values(p).value;
    handler().rollback(dag, node());
    changed.clear();
  }
  // The increase (decrease) candidates in the handler's order.
  std::vector<std::uint32_t> members(bool increase) const {
    std::vector<std::uint32_t> out;
    const std::uint32_t count = increase ? handler().nbIncreaseCandidates(dag, node())
                                         : handler().nbDecreaseCandidates(dag, node());
    for (std::uint32_t k = 0; k < count; ++k) {
      out.push_back(increase ? handler().increaseCandidateAt(dag, node(), k)
                             : handler().decreaseCandidateAt(dag, node(), k));
    }
    return out;
  }

  KernelDag kernel;
  mutable Dag dag;  // some const readers (a dump) take the context by reference
  std::vector<std::uint32_t> changed;
};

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
