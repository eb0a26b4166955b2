// An evaluation context over one list decision (node 0, domain 0 .. n - 1,
// with needed and forbidden values) and one integer decision as objective
// (node 1), for the tests of the list decision. The context is built bare
// (no solution layer), its handlers by the node factory and its engine
// initialised as the search context's is.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/NodeFactory.h"
#include "localsearch/kernel/NodeListVar.h"
#include "localsearch/kernel/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_list {

inline std::unique_ptr<KernelDag> listKernel(std::uint32_t n, std::vector<std::int64_t> needed = {},
                                             std::vector<std::int64_t> forbidden = {},
                                             std::vector<NodeIndex> listChildren = {}) {
  KernelDagBuilder b;
  b.kinds = {kind::kList, kind::kInteger};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {0, 10};
  b.children.resize(2);
  for (NodeIndex c : listChildren) b.children[0].push_back(c);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(2);
  auto structure = std::make_unique<NodeListStructure>();
  structure->node = 0;
  structure->domainSize = n;
  structure->minSize = 0;
  structure->maxSize = n;
  structure->neededValues = std::move(needed);
  structure->forbiddenValues = std::move(forbidden);
  b.structures.push_back(std::move(structure));
  return std::make_unique<KernelDag>(std::move(b));
}

struct ListModel {
  static constexpr NodeIndex kList = 0;

  explicit ListModel(std::uint32_t n, std::vector<std::int64_t> needed = {}, std::vector<std::int64_t> forbidden = {})
      : kernel(listKernel(n, std::move(needed), std::move(forbidden))), dag(engineContext(*kernel)) {}

  static std::unique_ptr<Dag> engineContext(const KernelDag& kernel) {
    auto dag = std::make_unique<Dag>(kernel);
    for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
    dag->commitEngine().initialize(*dag);
    return dag;
  }

  NodeListVar& list() const { return static_cast<NodeListVar&>(dag->handler(kList)); }

  // Makes the committed list `elements` in one move.
  void commitList(const std::vector<std::int64_t>& elements) {
    dag->truncateList(kList, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) {
      dag->setListElement(kList, static_cast<std::uint32_t>(i), static_cast<double>(elements[i]));
    }
    dag->commit();
  }

  // The tentative (committed) list read position by position, undefined
  // elements as INT64_MIN.
  std::vector<std::int64_t> tentative() const {
    std::vector<std::int64_t> out;
    for (std::uint32_t p = 0; p < list().tentativeLength(); ++p) out.push_back(asInteger(list().tentativeElementAt(p)));
    return out;
  }
  std::vector<std::int64_t> committed() const {
    std::vector<std::int64_t> out;
    for (std::uint32_t p = 0; p < list().committedLength(); ++p) out.push_back(asInteger(list().committedElementAt(p)));
    return out;
  }
  static std::int64_t asInteger(double x) {
    return x == x ? static_cast<std::int64_t>(x) : std::numeric_limits<std::int64_t>::min();
  }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

}  // namespace vorlan::testing_list
