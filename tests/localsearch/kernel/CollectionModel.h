// Evaluation contexts over one collection decision (node 0, domain 0 .. n - 1,
// with needed and forbidden values) and one integer decision as objective
// (node 1), for the tests of the list and set decisions. The context is built
// bare (no solution layer), its handlers by the node factory and its engine
// initialised as the search context's is.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_collection {

// Node 0 of kind `collectionKind`, described by a `Structure`.
template <typename Structure>
std::unique_ptr<KernelDag> collectionKernel(NodeKind collectionKind, std::uint32_t n, std::vector<std::int64_t> needed,
                                            std::vector<std::int64_t> forbidden,
                                            std::vector<NodeIndex> collectionChildren) {
  KernelDagBuilder b;
  b.kinds = {collectionKind, kind::kInteger};
  b.valueTypes = {KernelDag::kIntegerType, KernelDag::kIntegerType};
  b.lowerBounds = {0, 0};
  b.upperBounds = {0, 10};
  b.children.resize(2);
  for (NodeIndex c : collectionChildren) b.children[0].push_back(c);
  b.objectives = {1};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(2);
  auto structure = std::make_unique<Structure>();
  structure->node = 0;
  structure->domainSize = n;
  structure->minSize = 0;
  structure->maxSize = n;
  structure->neededValues = std::move(needed);
  structure->forbiddenValues = std::move(forbidden);
  b.structures.push_back(std::move(structure));
  return std::make_unique<KernelDag>(std::move(b));
}

inline std::unique_ptr<KernelDag> listKernel(std::uint32_t n, std::vector<std::int64_t> needed = {},
                                             std::vector<std::int64_t> forbidden = {},
                                             std::vector<NodeIndex> listChildren = {}) {
  return collectionKernel<NodeListStructure>(kind::kList, n, std::move(needed), std::move(forbidden),
                                             std::move(listChildren));
}

inline std::unique_ptr<KernelDag> setKernel(std::uint32_t n, std::vector<std::int64_t> required = {},
                                            std::vector<std::int64_t> forbidden = {},
                                            std::vector<NodeIndex> setChildren = {}) {
  return collectionKernel<NodeSetStructure>(kind::kSet, n, std::move(required), std::move(forbidden),
                                            std::move(setChildren));
}

// A bare context over `kernel`: every handler made, the engine initialised.
inline std::unique_ptr<Dag> engineContext(const KernelDag& kernel) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->commitEngine().initialize(*dag);
  return dag;
}

// The kernel and the bare context over it, in that order of construction.
struct CollectionModel {
  explicit CollectionModel(std::unique_ptr<KernelDag> k) : kernel(std::move(k)), dag(engineContext(*kernel)) {}

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

struct ListModel : CollectionModel {
  static constexpr NodeIndex kList = 0;

  explicit ListModel(std::uint32_t n, std::vector<std::int64_t> needed = {}, std::vector<std::int64_t> forbidden = {})
      : CollectionModel(listKernel(n, std::move(needed), std::move(forbidden))) {}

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
};

struct SetModel : CollectionModel {
  static constexpr NodeIndex kSet = 0;

  explicit SetModel(std::uint32_t n, std::vector<std::int64_t> required = {}, std::vector<std::int64_t> forbidden = {})
      : CollectionModel(setKernel(n, std::move(required), std::move(forbidden))) {}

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
};

// Records what a context tells its collection listeners, as "+decision:value"
// for an added value and "-decision:value" for a removed one.
struct RecordingListener final : CollectionModificationListener {
  std::vector<std::string> events;
  void elementAdded(NodeIndex decision, std::int64_t element) override {
    events.push_back("+" + std::to_string(decision) + ":" + std::to_string(element));
  }
  void elementRemoved(NodeIndex decision, std::int64_t element) override {
    events.push_back("-" + std::to_string(decision) + ":" + std::to_string(element));
  }
};

// The first violation count of a list or set decision that differs from the
// count `instance` makes over the plain collections, or "". The tentative
// count is the committed one until the move is evaluated.
template <class Decision, class Instance, class Plain>
std::string violationDifference(const Decision& decision, const Instance& instance, const Plain& tentative,
                                const Plain& committed, bool evaluated) {
  std::ostringstream os;
  if (decision.committedViolation() != instance.violation(committed)) {
    os << "committed violation " << decision.committedViolation() << ", expected " << instance.violation(committed);
    return os.str();
  }
  const std::int64_t expected = evaluated ? instance.violation(tentative) : instance.violation(committed);
  if (decision.tentativeViolation() != expected) {
    os << "tentative violation " << decision.tentativeViolation() << ", expected " << expected;
    return os.str();
  }
  return "";
}

}  // namespace vorlan::testing_collection
