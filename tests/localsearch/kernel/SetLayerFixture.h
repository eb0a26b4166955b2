// Kernel models with set decisions for the set-solution tests, and readers
// of a context's committed sets and of a layer's stored sets.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/NodeSetVar.h"
#include "localsearch/kernel/NodeStructures.h"
#include "localsearch/kernel/SetSolution.h"
#include "localsearch/kernel/Solution.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_set_layers {

using Members = std::vector<std::uint32_t>;

// Node 0 an integer decision in [0, 3], node 1 its sum (the objective,
// minimized), then one set decision per domain size: nodes 2, 3, ... at
// collection positions 0, 1, ...
inline KernelDag makeSetKernel(const std::vector<std::uint32_t>& domains) {
  KernelDagBuilder b;
  const auto n = static_cast<NodeIndex>(2 + domains.size());
  b.kinds = {kind::kInteger, kind::kSum};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {3, 3};
  b.children.resize(2);
  b.children[1].push_back(0);
  b.structures.resize(n);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    const auto node = static_cast<NodeIndex>(2 + i);
    b.kinds.push_back(kind::kSet);
    b.valueTypes.push_back(KernelDag::kIntegerType);
    b.lowerBounds.push_back(0);
    b.upperBounds.push_back(0);
    b.children.emplace_back();
    auto structure = std::make_unique<NodeSetStructure>();
    structure->node = node;
    structure->domainSize = domains[i];
    b.structures[node] = std::move(structure);
  }
  b.failable.resize(n);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

inline const NodeSetVar& setOf(const Dag& dag, NodeIndex node) {
  return static_cast<const NodeSetVar&>(dag.handler(node));
}

// The committed members of a context's set, ascending.
inline Members committedSet(const Dag& dag, NodeIndex node) {
  Members out;
  const NodeSetVar& set = setOf(dag, node);
  for (std::uint32_t v = 0; v < set.domainSize(); ++v) {
    if (set.isCommittedMember(v)) out.push_back(v);
  }
  return out;
}

inline LoadableSetSolution& storedSetOf(LoadableSolution& layer, NodeIndex node) {
  return *asLoadableSet(layer.nodeSolution(node));
}

// The members a layer stores, ascending.
inline Members storedSet(LoadableSolution& layer, NodeIndex node) {
  Members out;
  const KernelBitset& bits = storedSetOf(layer, node).members();
  for (std::uint32_t v = 0; v < bits.bitCount; ++v) {
    if (bits.test(v)) out.push_back(v);
  }
  return out;
}

// Makes a layer store exactly `members`, value by value.
inline void storeSet(LoadableSolution& layer, NodeIndex node, const Members& members) {
  LoadableSetSolution& set = storedSetOf(layer, node);
  const std::uint32_t n = set.members().bitCount;
  for (std::uint32_t v = 0; v < n; ++v) {
    const bool wanted = std::find(members.begin(), members.end(), v) != members.end();
    set.toggle(v, set.isMember(v), wanted);
  }
}

inline std::string setText(const Members& members) {
  std::ostringstream os;
  os << "{";
  for (std::size_t i = 0; i < members.size(); ++i) os << (i > 0 ? ", " : "") << members[i];
  os << "}";
  return os.str();
}

}  // namespace vorlan::testing_set_layers
