#include "localsearch/routing/DimensionElements.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/Node.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionBuilder.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace subdag_weight {

constexpr NodeIndex kAbsent = DimensionElementFixedFields::kAbsent;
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

  CompiledSubDagFunction* f = dag.subDagContext().tryCompileSubDagFunction(*function);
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

// --- Sub-DAG dimensions

namespace subdag_weight {

// The tentative content of a list decision (empty without a list handler).
std::vector<std::int64_t> currentContent(const Dag& dag, NodeIndex list) {
  std::vector<std::int64_t> content;
  if (list == kAbsent || list >= dag.kernel().nbNodes || !dag.kernel().isList(list)) return content;
  const Node* handler = dag.handlerOrNull(list);
  if (handler == nullptr) return content;
  const auto& node = static_cast<const NodeListVar&>(*handler);
  content.reserve(node.tentativeLength());
  for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) {
    const double e = node.tentativeElementAt(p);
    // An undefined hole holds no element.
    if (!std::isnan(e)) content.push_back(static_cast<std::int64_t>(e));
  }
  return content;
}

// R is at least as good as S: fewer violations, or as many and fewer
// undefined outputs, or as many of both and a cost not above S's (up to
// the tolerance).
bool atLeastAsGood(const DimensionValue& r, const DimensionValue& s) {
  if (r.violations != s.violations) return r.violations < s.violations;
  if (r.undefined != s.undefined) return r.undefined < s.undefined;
  return r.cost <= s.cost || approxEqual(r.cost, s.cost, kTolerance);
}

// R is strictly better than S, costs compared without tolerance.
bool strictlyBetter(const DimensionValue& r, const DimensionValue& s) {
  if (r.violations != s.violations) return r.violations < s.violations;
  if (r.undefined != s.undefined) return r.undefined < s.undefined;
  return r.cost < s.cost;
}

// The bisections stop once the interval is narrower than this.
constexpr double kWidth = 0.1;

bool wideEnough(double a, double b) {
  const double w = b - a;
  return w != 0 && !(std::fabs(w) < kWidth);
}

}  // namespace subdag_weight

// Evaluated with the extra decision at its tentative value, which is what
// the route is evaluated with in the model.
DimensionValue SubDagDimensionFixedFields::evaluate(Dag& dag, NodeIndex /*list*/,
                                                    std::span<const std::int64_t> content,
                                                    const RoutingDimensions& /*registry*/) const {
  if (unrootedFunction == nullptr) return {};
  const double x = extraVariable != subdag_weight::kAbsent ? dag.tValue(extraVariable) : 0.0;
  return unrootedFunction->evaluateOutputs(dag, content, x);
}

DimensionValue SubDagDimensionFixedFields::evaluateCurrent(Dag& dag, NodeIndex /*list*/,
                                                           const RoutingDimensions& /*registry*/) const {
  DimensionValue result;
  const KernelDag& k = dag.kernel();
  const std::uint32_t level = dag.optimizedPriority();
  for (const NodeIndex node : outputs) {
    if (node >= k.nbNodes || k.priority[node] > level) continue;
    const double v = dag.tValue(node);
    if (subdag_weight::isConstraintNode(k, node)) {
      if (v != 1.0) ++result.violations;
    } else if (std::isnan(v)) {
      ++result.undefined;
    } else {
      result.cost += v;
    }
  }
  return result;
}

bool SubDagDimensionFixedFields::adjustExtraVariables(Dag& dag, RandomGenerator& random, NodeIndex list,
                                                      const RoutingDimensions& /*registry*/) {
  using namespace subdag_weight;
  if (extraVariable == kAbsent) return false;
  // Every other request only.
  if (random.below(2) != 0) return false;
  if (unrootedFunction == nullptr) return false;
  const KernelDag& k = dag.kernel();
  const double lb = k.minBound[extraVariable];
  const double ub = k.maxBound[extraVariable];
  // Halving an unbounded interval never narrows it: nothing to search.
  if (!std::isfinite(lb) || !std::isfinite(ub) || lb > ub) return false;
  const double cur = dag.tValue(extraVariable);

  const std::vector<std::int64_t> content = currentContent(dag, list);
  const UnrootedSubDagFixedFields::OutputCheck check{&outputs, &outputLabels, labelThreshold};
  const auto F = [&](double x) { return unrootedFunction->evaluateOutputs(dag, content, x, &check); };

  const DimensionValue atLb = F(lb);
  const DimensionValue atCur = F(cur);
  const DimensionValue atUb = F(ub);
  if (atLb.violations > 0) {
    dag.setDecisionWithinBounds(extraVariable, lb);
    return true;
  }

  // The largest value without violations, when the upper bound has some.
  double g = ub;
  DimensionValue best = atUb;
  if (atUb.violations > 0) {
    double lo = lb;
    double hi = ub;
    DimensionValue good = atLb;
    while (wideEnough(lo, hi)) {
      const double mid = (lo + hi) / 2;
      const DimensionValue r = F(mid);
      if (r.violations > 0) {
        hi = mid;
      } else {
        lo = mid;
        good = r;
      }
    }
    g = lo;
    best = good;
  }

  // The smallest value as good as that one.
  double c = lb;
  double sc = atLb.cost;
  if (!approxEqual(sc, best.cost, kTolerance)) {
    while (wideEnough(c, g)) {
      const double mid = (c + g) / 2;
      const DimensionValue r = F(mid);
      if (atLeastAsGood(r, best)) {
        g = mid;
        best = r;
      } else {
        c = mid;
        sc = r.cost;
      }
      if (approxEqual(sc, best.cost, kTolerance)) break;
    }
  }

  if (!strictlyBetter(best, atCur)) return false;
  dag.setDecisionWithinBounds(extraVariable, g);
  return true;
}

// --- Pick-up and delivery weights

DimensionValue PickUpAndDeliveryWeightFixedFields::evaluate(Dag& dag, NodeIndex /*list*/,
                                                            std::span<const std::int64_t> content,
                                                            const RoutingDimensions& /*registry*/) const {
  // While every constraint holds, the loads do too.
  if (content.empty() || dag.isFeasible()) return {};
  if (weightTable == nullptr || std::isnan(capacity)) return {};
  const std::vector<double>& table = *weightTable;
  double total = 0.0;
  for (const std::int64_t e : content) {
    if (e >= 0 && static_cast<std::uint64_t>(e) < table.size()) total += table[static_cast<std::size_t>(e)];
  }
  // An undefined weight leaves the load constraint violated.
  if (std::isnan(total)) return {0.0, 1, 0};
  const double excess = std::max(0.0, total - capacity);
  return {excess, excess > 0 ? 1 : 0, 0};
}

DimensionValue PickUpAndDeliveryWeightFixedFields::evaluateCurrent(Dag& dag, NodeIndex list,
                                                                   const RoutingDimensions& registry) const {
  const NodeIndex weighed = weighedList != subdag_weight::kAbsent ? weighedList : list;
  const std::vector<std::int64_t> content = subdag_weight::currentContent(dag, weighed);
  return evaluate(dag, subdag_weight::kAbsent, content, registry);
}

// A weight dimension owns no decision to set.
bool PickUpAndDeliveryWeightFixedFields::adjustExtraVariables(Dag& /*dag*/, RandomGenerator& /*random*/,
                                                              NodeIndex /*list*/,
                                                              const RoutingDimensions& /*registry*/) {
  return false;
}

void PickUpAndDeliveryWeightFixedFields::buildWeightTable(const KernelDag& kernel, Dag& dag,
                                                          RoutingDimensions& registry) {
  if (weightRoot == subdag_weight::kAbsent || weightParameter == subdag_weight::kAbsent ||
      weighedList == subdag_weight::kAbsent) {
    return;
  }
  const auto* list = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(weighedList));
  if (list == nullptr) return;
  SubDagFunctionBuilderFromParams builder(kernel);
  builder.reset();
  builder.addParameter(weightParameter);
  builder.addRoot(weightRoot);
  std::unique_ptr<SubDagFunctionDefinition> definition = builder.makeDefinition();
  CompiledSubDagFunction* f = dag.subDagContext().getOrCompileSubDagFunction(*definition);
  std::vector<double> table;
  table.reserve(list->domainSize);
  double element = 0.0;
  for (std::uint32_t x = 0; x < list->domainSize; ++x) {
    element = static_cast<double>(x);
    if (f == nullptr || f->outputCount() == 0) {
      table.push_back(std::numeric_limits<double>::quiet_NaN());
      continue;
    }
    if (f->parameterCount() >= 1) f->bindArgument(0, &element);
    table.push_back(f->evaluate(0, nullptr));
  }
  weightTable = nullptr;
  for (const auto& existing : registry.weightTables()) {
    // Element by element: NaN is never equal.
    if (existing->size() == table.size() && std::equal(table.begin(), table.end(), existing->begin())) {
      weightTable = existing.get();
      break;
    }
  }
  if (weightTable == nullptr) weightTable = registry.addWeightTable(std::move(table));
  registry.keepWeightFunction(std::move(definition));
}

void RoutingDimensions::buildWeightTables(Dag& dag) {
  if (kernel_ == nullptr) return;
  for (const auto& [list, dimensions] : listDimensions_) {
    for (DimensionFixedFields* d : dimensions) {
      if (d->kind() != DimensionElementFixedFields::kPickUpAndDeliveryWeight) continue;
      static_cast<PickUpAndDeliveryWeightFixedFields*>(d)->buildWeightTable(*kernel_, dag, *this);
    }
  }
}

}  // namespace vorlan
