// Finalised kernel models of set and list decisions with many parents, for
// the tests of their propagators: rows name their kind, value type,
// bounds, children, coefficient row (a const_array's constants), constant
// and descriptor; constraints sit at level 0, the parents of objective i at
// level i + 1. Contexts are built as the search's engine: the factory's
// handler for every kind it has one for, a recomputing stand-in for the
// queries it lacks and always for intersections (whose stand-in counts the
// common values, a number the tests compare), the engine initialised.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_collection_propagator {

inline constexpr std::uint8_t kBool = KernelDag::kBooleanType;
inline constexpr std::uint8_t kInt = KernelDag::kIntegerType;
inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct Row {
  NodeKind kind;
  std::uint8_t valueType = kInt;
  double lo = -kInf;
  double hi = kInf;
  std::vector<NodeIndex> children = {};
  std::vector<double> coefficients = {};
  double constant = 0;
  std::function<std::unique_ptr<NodeStructure>()> structure = {};
  bool constraint = false;
};

inline Row setRow(NodeIndex node, std::uint32_t n) {
  return {kind::kSet, kInt, 0, 0, {}, {}, 0, [=]() -> std::unique_ptr<NodeStructure> {
            auto s = std::make_unique<NodeSetStructure>();
            s->node = node;
            s->domainSize = n;
            s->minSize = 0;
            s->maxSize = n;
            return s;
          }};
}
inline Row listRow(NodeIndex node, std::uint32_t n) {
  return {kind::kList, kInt, 0, 0, {}, {}, 0, [=]() -> std::unique_ptr<NodeStructure> {
            auto s = std::make_unique<NodeListStructure>();
            s->node = node;
            s->domainSize = n;
            s->minSize = 0;
            s->maxSize = n;
            return s;
          }};
}
inline Row constantRow(double c) { return {kind::kConstant, kInt, c, c, {}, {}, c}; }
inline Row constArrayRow(std::vector<double> values) {
  return {kind::kConstArray, kInt, -kInf, kInf, {}, std::move(values)};
}
// A parent of `kind` over `children`, boolean for contains.
inline Row queryRow(NodeKind k, std::vector<NodeIndex> children, bool constraint = false) {
  const bool boolean = k == kind::kContains;
  return {k, boolean ? kBool : kInt, boolean ? 0 : -kInf, boolean ? 1 : kInf, std::move(children), {}, 0, {},
          constraint};
}
inline Row sumRow(std::vector<NodeIndex> children) { return {kind::kSum, kInt, -kInf, kInf, std::move(children)}; }

// Every node but the objectives may be undefined (at parents past the end
// of a list); a failable objective would be checked at level 0.
inline std::unique_ptr<KernelDag> kernelOf(const std::vector<Row>& rows, const std::vector<NodeIndex>& objectives,
                                           const PropagatorSettings& settings = {}) {
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    b.kinds.push_back(row.kind);
    b.valueTypes.push_back(row.valueType);
    b.lowerBounds.push_back(row.lo);
    b.upperBounds.push_back(row.hi);
    b.children.emplace_back();
    for (NodeIndex c : row.children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    for (double c : row.coefficients) b.coefficients.back().push_back(c);
    b.constantValues.push_back(row.constant);
    b.keepMarks.push_back(row.constraint ? 1 : 0);
    if (row.constraint) b.constraints.push_back(i);
    b.structures.push_back(row.structure ? row.structure() : nullptr);
  }
  for (NodeIndex o : objectives) {
    b.objectives.push_back(o);
    b.objectiveDirections.push_back(0);
  }
  b.nbPriorities = static_cast<std::uint32_t>(objectives.size());
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  for (NodeIndex i = 0; i < rows.size(); ++i) b.failable.set(i);
  for (NodeIndex o : objectives) b.failable.reset(o);
  b.propagatorSettings = settings;
  return std::make_unique<KernelDag>(std::move(b));
}

// The decision child of a query (its first set or list child).
inline NodeIndex decisionChild(const KernelDag& kernel, NodeIndex node) {
  for (NodeIndex c : kernel.childrenOf(node)) {
    if (kernel.kind[c] == kind::kSet || kernel.kind[c] == kind::kList) return c;
  }
  return kernel.child(node, 0);
}

// contains(C, v) (0 or 1), count(C), index_of(L, v) (-1 when absent) and
// intersection(C, A) (the number of distinct values of the constant array
// A in C), recomputed from the decision's tentative state at every
// evaluation. It reads nothing of childModified, so it shows whether the
// engine evaluates it whenever its value may change.
class RecomputingQuery final : public NodeValue<long long> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  double computeTValue(Dag& dag, NodeIndex node) override {
    const KernelDag& kernel = dag.kernel();
    const NodeIndex c = decisionChild(kernel, node);
    const bool isSet = kernel.kind[c] == kind::kSet;
    const auto* set = isSet ? &static_cast<const NodeSetVar&>(dag.handler(c)) : nullptr;
    const auto* list = isSet ? nullptr : &static_cast<const NodeListVar&>(dag.handler(c));
    const auto member = [&](std::int64_t v) {
      if (isSet) return v >= 0 && v < set->domainSize() && set->isTentativeMember(static_cast<std::uint32_t>(v));
      return list->tentativePositionOf(v) >= 0;
    };
    switch (kernel.kind[node]) {
      case kind::kCount:
        return isSet ? static_cast<double>(set->tentativeCount()) : static_cast<double>(list->tentativeLength());
      case kind::kContains: return member(toInt64Saturated(dag.tValue(kernel.child(node, 1)))) ? 1 : 0;
      case kind::kIndexOf:
        return static_cast<double>(list->tentativePositionOf(toInt64Saturated(dag.tValue(kernel.child(node, 1)))));
      default: {
        const NodeIndex array = kernel.child(node, 0) == c ? kernel.child(node, 1) : kernel.child(node, 0);
        std::vector<std::int64_t> seen;
        for (double w : kernel.coefficientsOf(array)) {
          const std::int64_t v = toInt64Saturated(w);
          bool repeated = false;
          for (std::int64_t s : seen) repeated = repeated || s == v;
          if (!repeated && member(v)) seen.push_back(v);
        }
        return static_cast<double>(seen.size());
      }
    }
  }
};

// The search's engine over `kernel`, with the stand-in for intersections
// and where the factory has no handler.
inline std::unique_ptr<Dag> contextOf(const KernelDag& kernel) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) {
    const NodeKind k = kernel.kind[node];
    if (k != kind::kIntersection && (hasNodeHandler(k) || hasArrayHandler(k))) {
      createNode(*dag, node);
    } else {
      dag->emplaceHandler<RecomputingQuery>(node);
    }
  }
  dag->commitEngine().initialize(*dag);
  return dag;
}

// The nodes of `nodes` the engine marked in the current move.
inline std::vector<NodeIndex> dirtyAmong(const Dag& dag, const std::vector<NodeIndex>& nodes) {
  std::vector<NodeIndex> out;
  for (NodeIndex n : nodes) {
    if (dag.isDirty(n)) out.push_back(n);
  }
  return out;
}

}  // namespace vorlan::testing_collection_propagator
