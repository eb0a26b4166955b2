// Kernel models with list or set decisions for the list- and set-solution
// tests, readers of a context's committed lists and sets and of a layer's
// stored sets, and what those tests share around them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/ListDecisionReads.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/SetSolution.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_collection_layers {

// Node 0 an integer decision in [0, 3], node 1 its sum (the objective,
// minimized), then one decision of kind `collectionKind` per structure:
// nodes 2, 3, ... at collection positions 0, 1, ...
inline KernelDag makeCollectionKernel(NodeKind collectionKind,
                                      std::vector<std::unique_ptr<NodeCollectionStructure>> collections) {
  KernelDagBuilder b;
  const auto n = static_cast<NodeIndex>(2 + collections.size());
  b.kinds = {kind::kInteger, kind::kSum};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {3, 3};
  b.children.resize(2);
  b.children[1].push_back(0);
  b.structures.resize(n);
  for (std::size_t i = 0; i < collections.size(); ++i) {
    const auto node = static_cast<NodeIndex>(2 + i);
    b.kinds.push_back(collectionKind);
    b.valueTypes.push_back(KernelDag::kIntegerType);
    b.lowerBounds.push_back(0);
    b.upperBounds.push_back(0);
    b.children.emplace_back();
    collections[i]->node = node;
    b.structures[node] = std::move(collections[i]);
  }
  b.failable.resize(n);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

struct ListShape {
  std::uint32_t domainSize;
  std::vector<std::int64_t> needed = {};
  std::vector<std::int64_t> forbidden = {};
};

// The model above with one list decision per shape.
inline KernelDag makeListKernel(const std::vector<ListShape>& lists) {
  std::vector<std::unique_ptr<NodeCollectionStructure>> structures;
  for (const ListShape& shape : lists) {
    auto structure = std::make_unique<NodeListStructure>();
    structure->domainSize = shape.domainSize;
    structure->neededValues = shape.needed;
    structure->forbiddenValues = shape.forbidden;
    structures.push_back(std::move(structure));
  }
  return makeCollectionKernel(kind::kList, std::move(structures));
}

// The model above with one set decision per domain size.
inline KernelDag makeSetKernel(const std::vector<std::uint32_t>& domains) {
  std::vector<std::unique_ptr<NodeCollectionStructure>> structures;
  for (std::uint32_t domainSize : domains) {
    auto structure = std::make_unique<NodeSetStructure>();
    structure->domainSize = domainSize;
    structures.push_back(std::move(structure));
  }
  return makeCollectionKernel(kind::kSet, std::move(structures));
}

// `values` between `open` and `close`, separated by ", ".
template <typename T>
std::string bracketed(const std::vector<T>& values, const char* open, const char* close) {
  std::ostringstream os;
  os << open;
  for (std::size_t i = 0; i < values.size(); ++i) os << (i > 0 ? ", " : "") << values[i];
  os << close;
  return os.str();
}

inline std::vector<double> committedList(const Dag& dag, NodeIndex list) {
  std::vector<double> out;
  for (std::uint32_t i = 0; i < committedListLength(dag, list); ++i) out.push_back(committedListElement(dag, list, i));
  return out;
}

// Element by element, NaN equal to NaN.
inline bool sameList(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && a[i] != b[i])) return false;
  }
  return true;
}

inline std::string listText(const std::vector<double>& values) { return bracketed(values, "[", "]"); }

using Members = std::vector<std::uint32_t>;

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

inline std::string setText(const Members& members) { return bracketed(members, "{", "}"); }

// Makes `t` the context's current solution, over the one it had, its
// objective values saved.
inline void push(Dag& dag, Transaction& t) {
  t.saveObjectiveValues();
  t.setParent(dag.currentSolution());
  dag.setCurrentSolution(&t);
}

// Records what the context tells its collection listeners.
struct EventLog final : CollectionModificationListener {
  std::vector<std::int64_t> events;  // +v added, -(v + 1) removed
  void elementAdded(NodeIndex, std::int64_t v) override { events.push_back(v); }
  void elementRemoved(NodeIndex, std::int64_t v) override { events.push_back(-(v + 1)); }
};

}  // namespace vorlan::testing_collection_layers
