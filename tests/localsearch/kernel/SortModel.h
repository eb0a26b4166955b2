// Evaluation contexts over finalised models written as one row per node,
// for the tests of the sort node. List and set rows get a descriptor over
// the domain 0 .. domain - 1; a const_array row holds its constants as its
// coefficients. An integer decision is appended as the minimized
// objective. The context is bare (no solution layer), every handler the
// node factory's; the function bodies are compiled and the engine
// initialised as in the search context.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/collections/NodeSort.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/solution/ValueSource.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_sort {

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr std::uint8_t kFloat = KernelDag::kFloatType;
inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Row {
  NodeKind kind;
  std::uint8_t valueType = kInt;
  double lo = -kInf;
  double hi = kInf;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  double constant = 0;      // a constant's value, a sum's constant term
  std::uint32_t domain = 0;  // lists and sets: values 0 .. domain - 1
  bool constraint = false;
};

inline std::unique_ptr<KernelDag> kernelOf(std::vector<Row> rows, const std::vector<NodeIndex>& failable = {}) {
  rows.push_back({kind::kInteger, kInt, 0, 1});
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    testing_engine::appendRowColumns(b, i, row);
    b.constantValues.push_back(row.constant);
    std::unique_ptr<NodeCollectionStructure> structure;
    if (row.kind == kind::kList) structure = std::make_unique<NodeListStructure>();
    if (row.kind == kind::kSet) structure = std::make_unique<NodeSetStructure>();
    if (structure) {
      structure->node = i;
      structure->domainSize = row.domain;
      structure->minSize = 0;
      structure->maxSize = row.domain;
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

inline std::unique_ptr<Dag> engineContext(const KernelDag& kernel) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->subDagContext().compileFunctionBodies();
  dag->commitEngine().initialize(*dag);
  return dag;
}

struct SortModel {
  explicit SortModel(const std::vector<Row>& rows, const std::vector<NodeIndex>& failable = {})
      : kernel(kernelOf(rows, failable)), dag(engineContext(*kernel)) {}

  NodeSort& sort(NodeIndex node) const { return static_cast<NodeSort&>(dag->handler(node)); }
  const CollectionData<double>& view(NodeIndex node) const { return *collectionDataOf<double>(*dag, node); }

  // The current value as its readers see it.
  std::vector<double> current(NodeIndex node) const {
    std::vector<double> out;
    view(node).forEachTentative([&out](double x) { out.push_back(x); });
    return out;
  }
  bool currentUndefined(NodeIndex node) const { return ValueSource::isUndefined(view(node)); }

  void evaluate() const { dag->evaluateUpToLevel(EvaluationRequest{1, false}); }

  // Makes the tentative set `members` (tentatively, no commit).
  void placeSet(NodeIndex set, const std::vector<std::int64_t>& members) const {
    dag->clearSet(set);
    for (std::int64_t v : members) dag->addSetElement(set, static_cast<double>(v));
  }
  void placeList(NodeIndex list, const std::vector<std::int64_t>& elements) const {
    dag->truncateList(list, static_cast<std::uint32_t>(elements.size()));
    for (std::size_t i = 0; i < elements.size(); ++i) {
      dag->setListElement(list, static_cast<std::uint32_t>(i), static_cast<double>(elements[i]));
    }
  }
  void commitSet(NodeIndex set, const std::vector<std::int64_t>& members) const {
    placeSet(set, members);
    evaluate();
    dag->commit();
  }
  void commitList(NodeIndex list, const std::vector<std::int64_t>& elements) const {
    placeList(list, elements);
    evaluate();
    dag->commit();
  }

  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
};

// Rows of a key function of one argument of type `argumentType`, appended
// at `first`: the argument, then the body rows made by `body` (which gets
// the argument's index and the index of its own first row and returns its
// rows, the last one the body), then the function. Returns the function's
// index.
template <class Body>
NodeIndex appendKey(std::vector<Row>& rows, std::uint8_t argumentType, std::uint8_t keyType, const Body& body) {
  const auto argument = static_cast<NodeIndex>(rows.size());
  rows.push_back({kind::kFunArg, argumentType});
  const std::vector<Row> bodyRows = body(argument, static_cast<NodeIndex>(rows.size()));
  for (const Row& r : bodyRows) rows.push_back(r);
  const auto function = static_cast<NodeIndex>(rows.size());
  rows.push_back({kind::kFunction, keyType, -kInf, kInf, {argument, static_cast<NodeIndex>(rows.size() - 1)}});
  return function;
}

}  // namespace vorlan::testing_sort
