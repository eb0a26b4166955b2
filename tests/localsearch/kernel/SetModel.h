// An evaluation context over one set decision (node 0, domain 0 .. n - 1,
// with required and forbidden values) and one integer decision as objective
// (node 1), for the tests of the set decision. The context is built bare
// (no solution layer), its handlers by the node factory and its engine
// initialised as the search context's is.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/NodeFactory.h"
#include "localsearch/kernel/NodeSetVar.h"
#include "localsearch/kernel/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_set {

inline std::unique_ptr<KernelDag> setKernel(std::uint32_t n, std::vector<std::int64_t> required = {},
                                            std::vector<std::int64_t> forbidden = {},
                                            std::vector<NodeIndex> setChildren = {}) {
  KernelDagBuilder b;
  b.kinds = {kind::kSet, kind::kInteger};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {0, 10};
  b.children.resize(2);
  for (NodeIndex c : setChildren) b.children[0].push_back(c);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(2);
  auto structure = std::make_unique<NodeSetStructure>();
  structure->node = 0;
  structure->domainSize = n;
  structure->minSize = 0;
  structure->maxSize = n;
  structure->neededValues = std::move(required);
  structure->forbiddenValues = std::move(forbidden);
  b.structures.push_back(std::move(structure));
  return std::make_unique<KernelDag>(std::move(b));
}

struct SetModel {
  static constexpr NodeIndex kSet = 0;

  explicit SetModel(std::uint32_t n, std::vector<std::int64_t> required = {}, std::vector<std::int64_t> forbidden = {})
      : kernel(setKernel(n, std::move(required), std::move(forbidden))), dag(engineContext(*kernel)) {}

  static std::unique_ptr<Dag> engineContext(const KernelDag& kernel) {
    auto dag = std::make_unique<Dag>(kernel);
    for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
    dag->commitEngine().initialize(*dag);
    return dag;
  }

  NodeSetVar& set() const { return static_cast<NodeSetVar&>(dag->handler(kSet)); }

  // Makes the committed set `members` in one move.
  void commitSet(const std::vector<std::int64_t>& members) {
    dag->clearSet(kSet);
    for (std::int64_t v : members) dag->addSetElement(kSet, static_cast<double>(v));
    dag->commit();
  }

  // The tentative (committed) members, ascending, read value by value.
  std::vector<std::int64_t> tentative() const {
    std::vector<std::int64_t> out;
    for (std::uint32_t v = 0; v < set().domainSize(); ++v) {
      if (set().isTentativeMember(v)) out.push_back(v);
    }
    return out;
  }
  std::vector<std::int64_t> committed() const {
    std::vector<std::int64_t> out;
    for (std::uint32_t v = 0; v < set().domainSize(); ++v) {
      if (set().isCommittedMember(v)) out.push_back(v);
    }
    return out;
  }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

}  // namespace vorlan::testing_set
