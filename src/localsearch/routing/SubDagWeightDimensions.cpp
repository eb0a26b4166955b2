#include "localsearch/routing/DimensionElements.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/CollectionData.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/SubDagEvaluationContext.h"
#include "localsearch/kernel/SubDagFunction.h"
#include "localsearch/kernel/SubDagFunctionBuilder.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace subdag_weight {

constexpr double kTolerance = 1e-6;

bool isConstraintNode(const KernelDag& kernel, NodeIndex node) {
  return node < kernel.constraintIndex.size() && kernel.constraintIndex[node] >= 0;
}

}  // namespace subdag_weight

// --- Unrooted sub-DAG functions

DimensionValue UnrootedSubDagFixedFields::evaluateOutputs(Dag& dag, std::span<const std::int64_t> content, double x,
                                                          const OutputCheck* check) const {
  DimensionValue result;
  if (function == nullptr) return result;
  const KernelDag& k = dag.kernel();
  const std::vector<NodeIndex>& roots = function->roots;
  // The dimension's own outputs when it checks them, else the roots: both
  // name the same outputs in the same order.
  const std::vector<NodeIndex>& nodes =
      check != nullptr && check->outputs != nullptr && check->outputs->size() == roots.size() ? *check->outputs
                                                                                             : roots;
  const std::uint32_t level = dag.optimizedPriority();
  const auto skipped = [&](std::size_t i) { return nodes[i] < k.priority.size() && k.priority[nodes[i]] > level; };
  // A node shared by several outputs is computed in the share of the first
  // one, so every output up to the last one counted is run, skipped ones
  // included, for the later ones to read fresh values.
  std::size_t end = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!skipped(i)) end = i + 1;
  }
  if (end == 0) return result;

  CompiledSubDagFunction* f = dag.subDagContext().getOrCompileSubDagFunction(*function);
  UndefinableVector<double> elements;
  elements.values.reserve(content.size());
  for (const std::int64_t e : content) elements.values.push_back(static_cast<double>(e));
  const CollectionData<double> view = CollectionData<double>::ofVector(VectorFields<double>{&elements});
  const double extra = x;
  if (f != nullptr) {
    if (f->parameterCount() >= 1) f->bindArgument(0, static_cast<const CollectionDataBase*>(&view));
    if (f->parameterCount() >= 2) f->bindArgument(1, &extra);
  }
  const auto outputCount = f != nullptr ? f->outputCount() : 0u;

  for (std::size_t i = 0; i < end; ++i) {
    // A function that could not be compiled, or that lacks the output,
    // leaves it undefined.
    const double v =
        i < outputCount ? f->evaluate(static_cast<std::uint32_t>(i), nullptr) : std::numeric_limits<double>::quiet_NaN();
    if (skipped(i)) continue;
    const NodeIndex node = nodes[i];
    if (subdag_weight::isConstraintNode(k, node)) {
      // A constraint holds only at exactly 1 (NaN included in the rest).
      if (v != 1.0) ++result.violations;
      continue;
    }
    if (std::isnan(v)) {
      ++result.undefined;
      continue;
    }
    if (check != nullptr && check->labels != nullptr && i < check->labels->size() &&
        (*check->labels)[i] < check->labelThreshold) {
      // Outputs feeding a constraint or a more important objective may not
      // get worse than in the committed solution.
      const double committed = dag.value(node);
      if (v > committed && !approxEqual(v, committed, subdag_weight::kTolerance)) {
        ++result.violations;
        return result;
      }
    }
    result.cost += v;
  }
  return result;
}

bool UnrootedSubDagFixedFields::hasTwoPureListReads(SubDagFunctionBuilder& builder) const {
  if (function == nullptr || function->parameters.empty()) return false;
  const KernelDag& k = builder.model();
  const NodeIndex list = function->parameters[0];
  std::vector<NodeIndex> examined;
  for (const NodeIndex node : function->order) {
    const NodeKind kindOfNode = k.kind[node];
    if (kindOfNode != kind::kFunArray && kindOfNode != kind::kPureFunArray) continue;
    if (k.nbChildren(node) < 2) continue;
    const NodeIndex lambda = k.child(node, 1);
    if (std::find(examined.begin(), examined.end(), lambda) != examined.end()) continue;
    examined.push_back(lambda);
    const SubDagFunctionDefinition* body = k.functionDefinition(lambda);
    if (body == nullptr || k.nbChildren(lambda) < 2) continue;
    const NodeIndex argument = k.child(lambda, 0);
    std::optional<std::uint64_t> remembered;
    for (const NodeIndex read : body->order) {
      if (k.kind[read] != kind::kAt || k.valueType[read] != KernelDag::kIntegerType) continue;
      if (k.nbChildren(read) < 2 || k.child(read, 0) != list) continue;
      builder.reset();
      builder.addParameter(argument);
      builder.addParameter(list);
      builder.addRoot(read);
      std::unique_ptr<SubDagFunctionDefinition> position = builder.makeDefinition();
      position->computeFreeVariables(k);
      if (!position->freeVariables.empty()) continue;
      // Reads compare by shape, so that two nodes reading the same
      // position count once.
      position->computeRootHashes(k);
      const std::uint64_t signature = position->rootHashes.empty() ? position->hash : position->rootHashes[0];
      if (!remembered) {
        remembered = signature;
      } else if (*remembered != signature) {
        return true;
      }
    }
  }
  return false;
}

// Running the compiled function over a route is not built yet: no sub-DAG
// dimension is ever detected, and a hand-built one contributes nothing.
DimensionValue SubDagDimensionFixedFields::evaluate(Dag& /*dag*/, NodeIndex /*list*/,
                                                    std::span<const std::int64_t> /*content*/,
                                                    const RoutingDimensions& /*registry*/) const {
  return {};
}

DimensionValue SubDagDimensionFixedFields::evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/,
                                                           const RoutingDimensions& /*registry*/) const {
  return {};
}

// Searching the extra decision's value is not built yet.
bool SubDagDimensionFixedFields::adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/,
                                                      NodeIndex /*list*/, const RoutingDimensions& /*registry*/) {
  return false;
}

// Weighing a route against its capacity is not built yet: no weight
// dimension is ever detected, and a hand-built one contributes nothing.
DimensionValue PickUpAndDeliveryWeightFixedFields::evaluate(Dag& /*dag*/, NodeIndex /*list*/,
                                                            std::span<const std::int64_t> /*content*/,
                                                            const RoutingDimensions& /*registry*/) const {
  return {};
}

DimensionValue PickUpAndDeliveryWeightFixedFields::evaluateCurrent(Dag& /*dag*/, NodeIndex /*list*/,
                                                                   const RoutingDimensions& /*registry*/) const {
  return {};
}

// A weight dimension owns no decision to set.
bool PickUpAndDeliveryWeightFixedFields::adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/,
                                                              NodeIndex /*list*/,
                                                              const RoutingDimensions& /*registry*/) {
  return false;
}

// The weight tables are not built yet: every weight dimension keeps a null
// table.
void RoutingDimensions::buildWeightTables(Dag& /*dag*/) {}

}  // namespace vorlan
