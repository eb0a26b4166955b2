// Finalised kernel models with intersection nodes, written as one row per
// node (see AtModel.h), and contexts over them: every intersection node
// gets a handler with the limits the test gives it (by default those of
// the search parameters' defaults), every other node the factory's; the
// engine is initialised as the search context's is. An integer decision is
// appended as the objective.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeIntersection.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_intersection {

using testing_at::kBool;
using testing_at::kFloat;
using testing_at::kInt;
using testing_at::Row;
using testing_at::StructureMaker;

inline StructureMaker setDomain(NodeIndex node, std::uint32_t n) {
  return [=]() -> std::unique_ptr<NodeStructure> {
    auto s = std::make_unique<NodeSetStructure>();
    s->node = node;
    s->domainSize = n;
    s->minSize = 0;
    s->maxSize = n;
    return s;
  };
}

// The limits of one intersection node; the defaults are the search
// parameters' ("maxSizeIterableBitSet", "containsComplexityThreshold").
struct Limits {
  std::uint64_t maxSizeIterableBitSet = 500000;
  std::uint64_t containsThreshold = 300;
};

// The kernel of `rows` plus an integer objective; `failable` may be
// undefined without being violated.
inline std::unique_ptr<KernelDag> kernelOf(std::vector<Row> rows, const std::vector<NodeIndex>& failable = {}) {
  rows.push_back({kind::kInteger, kInt, 0, 1});
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    testing_engine::appendRowColumns(b, i, rows[i]);
    b.structures.push_back(rows[i].structure ? rows[i].structure() : nullptr);
  }
  b.objectives = {static_cast<NodeIndex>(rows.size() - 1)};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  for (NodeIndex n : failable) b.failable.set(n);
  return std::make_unique<KernelDag>(std::move(b));
}

struct IntersectionContext {
  explicit IntersectionContext(std::vector<Row> rows, const std::map<NodeIndex, Limits>& limits = {},
                               const std::vector<NodeIndex>& failable = {})
      : kernel(kernelOf(std::move(rows), failable)), dag(std::make_unique<Dag>(*kernel)) {
    for (NodeIndex i = 0; i < kernel->nbNodes; ++i) {
      if (kernel->kind[i] != kind::kIntersection) {
        createNode(*dag, i);
        continue;
      }
      const auto it = limits.find(i);
      const Limits l = it != limits.end() ? it->second : Limits{};
      dag->emplaceHandler<NodeIntersection>(i, l.maxSizeIterableBitSet, l.containsThreshold);
    }
    dag->commitEngine().initialize(*dag);
  }

  NodeIntersection& intersection(NodeIndex i) const { return static_cast<NodeIntersection&>(dag->handler(i)); }
  NodeIntersectionEval::Kind strategyOf(NodeIndex i) const { return intersection(i).strategy()->kind(); }

  // The node's tentative (committed) elements in the view's order.
  std::vector<double> tentative(NodeIndex i) const {
    std::vector<double> out;
    intersection(i).view().forEachTentative([&](double x) { out.push_back(x); });
    return out;
  }
  std::vector<double> committed(NodeIndex i) const {
    std::vector<double> out;
    intersection(i).view().forEachCommitted([&](double x) { out.push_back(x); });
    return out;
  }

  // Makes the committed set `members` in one move.
  void commitSet(NodeIndex set, const std::vector<std::int64_t>& members) {
    dag->clearSet(set);
    for (std::int64_t v : members) dag->addSetElement(set, static_cast<double>(v));
    dag->commit();
  }
  // Makes the committed list `elements` in one move.
  void commitList(NodeIndex list, const std::vector<std::int64_t>& elements) {
    writeList(list, elements);
    dag->commit();
  }
  // Makes the tentative list `elements`.
  void writeList(NodeIndex list, const std::vector<std::int64_t>& elements) {
    dag->truncateList(list, 0);
    dag->truncateList(list, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t p = 0; p < elements.size(); ++p) {
      dag->setListElement(list, static_cast<std::uint32_t>(p), static_cast<double>(elements[p]));
    }
  }
  void evaluate() { dag->evaluateUpToLevel({kernel->nbPriorities, false}); }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

}  // namespace vorlan::testing_intersection
