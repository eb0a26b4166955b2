// Evaluation contexts over finalised models with list decisions, ranges,
// functions and adjacent sums, written as one row per node, for the tests
// of the adjacent sum and of ranges.
//
// Every list row gets a list descriptor over the domain 0 .. n - 1. The
// context is bare (no solution layer); its handlers are the node factory's
// unless the test puts its own; the function bodies are compiled and the
// engine initialised as in the search context.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_adj_sum {

using testing_engine::kInf;
using testing_engine::ModelRow;

// One objective, minimized: the last row. Lists range over 0 .. n - 1.
inline std::unique_ptr<KernelDag> kernelOf(const std::vector<ModelRow>& rows, std::uint32_t n,
                                           const std::vector<NodeIndex>& failable = {}) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const ModelRow& row = rows[i];
    testing_engine::appendRowColumns(b, i, row);
    b.constantValues.push_back(row.constant);
    std::unique_ptr<NodeStructure> structure;
    if (row.kind == kind::kList) {
      auto list = std::make_unique<NodeListStructure>();
      list->node = i;
      list->domainSize = n;
      list->minSize = 0;
      list->maxSize = n;
      structure = std::move(list);
    }
    b.structures.push_back(std::move(structure));
  }
  b.objectives = {static_cast<NodeIndex>(rows.size() - 1)};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  for (NodeIndex i : failable) b.failable.set(i);
  return std::make_unique<KernelDag>(std::move(b));
}

// Fills a slot with the test's own handler; false to take the factory's.
using CustomHandlers = std::function<bool(Dag&, NodeIndex)>;

inline std::unique_ptr<Dag> engineContext(const KernelDag& kernel, const CustomHandlers& custom = {}) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    if (custom && custom(*dag, node)) continue;
    createNode(*dag, node);
  }
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  return dag;
}

// Makes the tentative list `elements` (values of the domain) and commits.
inline void commitList(Dag& dag, NodeIndex list, const std::vector<std::int64_t>& elements) {
  dag.truncateList(list, static_cast<std::uint32_t>(elements.size()));
  for (std::size_t i = 0; i < elements.size(); ++i) {
    dag.setListElement(list, static_cast<std::uint32_t>(i), static_cast<double>(elements[i]));
  }
  dag.commit();
}

}  // namespace vorlan::testing_adj_sum
