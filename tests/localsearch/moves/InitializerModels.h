// Kernel models of collections tied by partition, disjoint and cover
// constraints for the initializer tests, and a search context over one with
// the collection structure record, the occurrence tracker and the
// collection move structure the initializers work with.
//
// A model is a number of collection arrays (each a collection family over
// its own k sets or lists of one value domain), each collection with an
// optional size bound (a count node over it whose upper bound is the
// bound), then the constraints over the arrays, then the objective: the
// sum of the arrays' member counts, minimized.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_init {

struct ArraySpec {
  ArraySpec() = default;
  ArraySpec(std::uint32_t k_, std::uint32_t n_, bool lists_ = false, std::vector<std::int32_t> caps_ = {})
      : k(k_), n(n_), lists(lists_), caps(std::move(caps_)) {}

  std::uint32_t k = 2;             // collections
  std::uint32_t n = 4;             // values 0 .. n - 1
  bool lists = false;              // lists instead of sets
  std::vector<std::int32_t> caps;  // per collection; -1 or missing: no count node
};

struct ConstraintSpec {
  ConstraintSpec(NodeKind kind_, std::uint32_t array_, double lo_ = 1, bool inObjective_ = false)
      : kind(kind_), array(array_), lo(lo_), inObjective(inObjective_) {}

  NodeKind kind;
  std::uint32_t array;
  double lo;         // 1: a hard constraint
  bool inObjective;  // a node of the objective's sum instead of a listed constraint
};

struct ModelSpec {
  std::vector<ArraySpec> arrays;
  std::vector<ConstraintSpec> constraints;

  std::string describe() const {
    std::ostringstream os;
    for (const ArraySpec& a : arrays) {
      os << (a.lists ? "lists" : "sets") << " k=" << a.k << " n=" << a.n << " caps=";
      for (std::int32_t c : a.caps) os << c << ' ';
      os << "; ";
    }
    for (const ConstraintSpec& c : constraints) os << "kind " << int(c.kind) << " on " << c.array << "; ";
    return os.str();
  }
};

// Node ids of a built model.
struct ModelNodes {
  std::vector<std::vector<NodeIndex>> collections;  // by array
  std::vector<NodeIndex> arrays;                    // the family nodes
  std::vector<NodeIndex> constraints;
  NodeIndex objective = 0;
};

struct BuiltModel {
  std::unique_ptr<KernelDag> kernel;
  ModelNodes nodes;
};

inline BuiltModel buildModel(const ModelSpec& spec) {
  using testing_engine::kInf;
  KernelDagBuilder b;
  BuiltModel built;
  ModelNodes& nodes = built.nodes;
  NodeIndex next = 0;
  auto push = [&](NodeKind k, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children,
                  bool constraint, std::unique_ptr<NodeStructure> structure) {
    const NodeIndex node = testing_kernel::appendKernelRow(
        b, {k, type, lo, hi, std::move(children), {}, 0, std::move(structure), constraint});
    next = node + 1;
    return node;
  };
  std::vector<NodeIndex> objectiveTerms;
  for (const ArraySpec& a : spec.arrays) {
    std::vector<NodeIndex> members;
    for (std::uint32_t j = 0; j < a.k; ++j) {
      std::unique_ptr<NodeCollectionStructure> c;
      if (a.lists) {
        c = std::make_unique<NodeListStructure>();
      } else {
        c = std::make_unique<NodeSetStructure>();
      }
      c->node = next;
      c->domainSize = a.n;
      c->minSize = 0;
      c->maxSize = a.n;
      members.push_back(push(a.lists ? kind::kList : kind::kSet, KernelDag::kIntegerType, 0, 0, {}, false,
                             std::move(c)));
    }
    for (std::uint32_t j = 0; j < a.k; ++j) {
      const std::int32_t cap = j < a.caps.size() ? a.caps[j] : -1;
      if (cap < 0) continue;
      push(kind::kCount, KernelDag::kIntegerType, 0, cap, {members[j]}, false, nullptr);
    }
    auto family = std::make_unique<NodeCollectionFamilyStructure>();
    family->node = next;
    family->nbValues = a.n;
    nodes.arrays.push_back(
        push(kind::kCollectionFamily, KernelDag::kIntegerType, 0, 0, members, false, std::move(family)));
    objectiveTerms.push_back(push(kind::kCount, KernelDag::kIntegerType, 0, kInf, {nodes.arrays.back()}, false,
                                  nullptr));
    nodes.collections.push_back(members);
  }
  for (const ConstraintSpec& c : spec.constraints) {
    const NodeIndex node = push(c.kind, KernelDag::kBooleanType, c.lo, 1, {nodes.arrays[c.array]},
                                !c.inObjective, nullptr);
    nodes.constraints.push_back(node);
    if (c.inObjective) objectiveTerms.push_back(node);
  }
  // Without collections the objective reads one integer decision.
  if (objectiveTerms.empty()) {
    objectiveTerms.push_back(push(kind::kInteger, KernelDag::kIntegerType, 0, 3, {}, false, nullptr));
  }
  nodes.objective = push(kind::kSum, KernelDag::kIntegerType, -kInf, kInf, objectiveTerms, false, nullptr);
  b.objectives = {nodes.objective};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(next);
  built.kernel = std::make_unique<KernelDag>(std::move(b));
  return built;
}

// The search context over a model with the structures of the collection
// moves; `prepare` may fix values in the record before the move structure
// is built.
struct InitContext {
  explicit InitContext(const ModelSpec& modelSpec, std::uint32_t seed = 1,
                       const std::function<void(CollectionVarFixedFields&, const ModelNodes&)>& prepare = {})
      : spec(modelSpec), built(buildModel(modelSpec)), kernel(*built.kernel), nodes(built.nodes), best(kernel),
        dag(kernel, &best, DagSettings{}), random(seed), fixedFields(kernel, {}, {}) {
    if (prepare) prepare(fixedFields, nodes);
    tracker = std::make_unique<OccurrenceTracker>(fixedFields, dag);
    tracker->reset();
    // As in a task, the move structure exists only over collection decisions.
    if (kernel.aggregate(KernelAggregate::ListAndSetDecisions).count() > 0) {
      structure = std::make_unique<CollectionVarMoveStructure>(dag, fixedFields, *tracker, nullptr, random);
    }
  }

  // The tentative content of a collection: set members ascending, list
  // elements in order.
  std::vector<std::uint32_t> content(NodeIndex collection) const {
    std::vector<std::uint32_t> out;
    if (kernel.isSet(collection)) {
      const auto& set = static_cast<const NodeSetVar&>(dag.handler(collection));
      for (std::uint32_t v = 0; v < set.domainSize(); ++v) {
        if (set.isTentativeMember(v)) out.push_back(v);
      }
    } else {
      const auto& list = static_cast<const NodeListVar&>(dag.handler(collection));
      for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) {
        out.push_back(static_cast<std::uint32_t>(list.tentativeElementAt(p)));
      }
    }
    return out;
  }

  // For each value of array a, the number of its collections holding it.
  std::vector<std::uint32_t> holders(std::uint32_t a) const {
    std::vector<std::uint32_t> count(spec.arrays[a].n, 0);
    for (NodeIndex c : nodes.collections[a]) {
      for (std::uint32_t v : content(c)) ++count[v];
    }
    return count;
  }

  void put(NodeIndex collection, const std::vector<std::uint32_t>& values) {
    for (std::uint32_t v : values) {
      if (kernel.isSet(collection)) {
        dag.addSetElement(collection, v);
      } else {
        dag.appendListElement(collection, v);
      }
    }
  }

  ModelSpec spec;
  BuiltModel built;
  const KernelDag& kernel;
  const ModelNodes& nodes;
  RootSolution best;
  Dag dag;
  RandomGenerator random;
  CollectionVarFixedFields fixedFields;
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<CollectionVarMoveStructure> structure;
};

}  // namespace vorlan::testing_init
