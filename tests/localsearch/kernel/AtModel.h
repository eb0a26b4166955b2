// Finalised kernel models written as one row per node, for the tests of
// the indexing and stock handlers: rows name their kind, value type,
// bounds, children, coefficient row (a const_array's constants) and
// descriptor. Contexts are built bare (handlers by the node factory unless
// a test puts its own, initialised in node order, children first) or as
// the search context's engine (every handler by the factory, the engine
// initialised).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_at {

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;

using StructureMaker = std::function<std::unique_ptr<NodeStructure>()>;

struct Row {
  NodeKind kind;
  std::uint8_t valueType = kInt;
  double lo = 0;
  double hi = 10;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  StructureMaker structure = {};
  bool constraint = false;
};

// `objective` (minimized) may be none (~0): the model then has no objective.
inline std::unique_ptr<KernelDag> kernelOf(const std::vector<Row>& rows, NodeIndex objective = ~NodeIndex{0}) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    testing_engine::appendRowColumns(b, i, row);
    b.structures.push_back(row.structure ? row.structure() : nullptr);
  }
  if (objective != ~NodeIndex{0}) {
    b.objectives = {objective};
    b.objectiveDirections = {0};
  }
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  return std::make_unique<KernelDag>(std::move(b));
}

inline StructureMaker stockLevels(std::vector<double> lower, std::vector<double> upper) {
  return [=]() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<NodeStockStructure>();
    s->lowerBounds = lower;
    s->upperBounds = upper;
    std::tie(s->treeSize, s->firstLeaf) = NodeStockStructure::treeShape(upper.size());
    return s;
  };
}

inline StructureMaker compactRuns(std::vector<NodeCompactArrayStructure::Run> runs) {
  return [=]() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<NodeCompactArrayStructure>();
    s->runs = runs;
    return s;
  };
}

inline StructureMaker listDomain(NodeIndex node, std::uint32_t n) {
  return [=]() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<NodeListStructure>();
    s->node = node;
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    return s;
  };
}

// A bare context: `place` may put a handler of its own at a node (true
// when it did); the others get the factory's. Nodes are initialised in
// node order after the decisions' values `values` (node, value) are set.
struct BareContext {
  using Placer = std::function<bool(Dag&, NodeIndex)>;

  explicit BareContext(const std::vector<Row>& rows, const Placer& place = {},
                       const std::vector<std::pair<NodeIndex, double>>& values = {})
      : kernel(kernelOf(rows)), dag(*kernel) {
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) {
      if (!place || !place(dag, i)) createNode(dag, i);
    }
    for (const auto& [node, v] : values) dag.values(node) = ValuePair{v, v};
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) dag.handler(i).init(dag, i);
  }

  // Sets a node's pair and re-initialises every node above it.
  void set(NodeIndex node, double v) {
    dag.values(node) = ValuePair{v, v};
    for (NodeIndex i = node + 1; i < kernel->nbNodes; ++i) dag.handler(i).init(dag, i);
  }

  std::unique_ptr<KernelDag> kernel;
  Dag dag;
};

}  // namespace vorlan::testing_at
