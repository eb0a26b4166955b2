// Kernel models of closed models for the tests: the model converted by the
// preprocessor into its graph, the node standing for each model expression,
// the kernel model taken from the graph, and the handlers of a kernel set
// up and re-evaluated in an evaluation context, children before parents.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "presolve/graph/PDag.h"
#include "solver/ModelPreprocessor.h"

namespace vorlan::testing_kernel {

// A closed model converted into the preprocessor's graph, with the map from
// model expressions to graph nodes (kNoNode where no node stands for one).
// The node indices are those of the kernel model built from the graph.
struct ConvertedModel {
  explicit ConvertedModel(BModel& model) {
    if (!model.closed()) model.close();
    preprocessor = std::make_unique<Preprocessor>(model);
    preprocessor->convert(ConversionRequest{});
    preprocessor->exportNodeMap(nodeOf);
  }
  PDag& graph() { return preprocessor->pdag(); }
  // Empties the graph into a kernel model.
  std::unique_ptr<KernelDag> kernel(std::int32_t maxPriority = 8) {
    return std::make_unique<KernelDag>(takeKernelColumns(graph(), maxPriority));
  }

  std::unique_ptr<Preprocessor> preprocessor;
  std::vector<std::uint32_t> nodeOf;
};

// Creates the handler of every scalar node through the node factory and
// initialises the handlers rank by rank, so that every child holds its
// value before its parents compute theirs. A decision keeps the value
// written into its value pair beforehand (clamped into its bounds by its
// handler). Nodes of other value classes (constant arrays read in place by
// their parents) get no handler.
inline void initialiseInRankOrder(Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  for (NodeIndex i = 0; i < kernel.nbNodes; ++i) {
    if (kernel.valueClass[i] == 0) createNode(dag, i).checkChildren(dag, i);
  }
  for (const std::vector<NodeIndex>& rank : kernel.nodesByRank) {
    for (NodeIndex i : rank) {
      if (kernel.valueClass[i] == 0) dag.handler(i).init(dag, i);
    }
  }
}

// A move over every node at once: evaluates every scalar node rank by rank
// from the tentative values written into the decisions' value pairs, then
// commits them all. As the commit engine does, a node is told of each child
// position whose value changed (childModified before its evaluation,
// childCommitted before its commit), so incremental handlers follow.
// Precondition: initialiseInRankOrder ran.
inline void reevaluateInRankOrder(Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  // NaN always differs, and so do -0 and +0.
  const auto differs = [](double a, double b) {
    return std::isnan(a) || std::isnan(b) || a != b || std::signbit(a) != std::signbit(b);
  };
  std::vector<bool> changed(kernel.nbNodes, false);
  for (const std::vector<NodeIndex>& rank : kernel.nodesByRank) {
    for (NodeIndex i : rank) {
      if (kernel.valueClass[i] != 0) continue;
      for (std::uint32_t p = 0; p < kernel.nbChildren(i); ++p) {
        const NodeIndex c = kernel.child(i, p);
        if (changed[c]) dag.handler(i).childModified(dag, i, p, c);
      }
      dag.handler(i).evaluate(dag, i);
      changed[i] = differs(dag.value(i), dag.tValue(i));
    }
  }
  for (const std::vector<NodeIndex>& rank : kernel.nodesByRank) {
    for (NodeIndex i : rank) {
      if (kernel.valueClass[i] != 0) continue;
      for (std::uint32_t p = 0; p < kernel.nbChildren(i); ++p) {
        const NodeIndex c = kernel.child(i, p);
        if (changed[c]) dag.handler(i).childCommitted(dag, i, p, c);
      }
      dag.handler(i).commit(dag, i);
    }
  }
}

}  // namespace vorlan::testing_kernel
