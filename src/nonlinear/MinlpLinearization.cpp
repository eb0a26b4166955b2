#include "nonlinear/MinlpLinearization.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>

#include "model/BModel.h"
#include "model/NodeKinds.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "presolve/Preprocessor.h"
#include "presolve/actions/rewriters/Constraintifier.h"
#include "presolve/actions/finders/CumulativeFinder.h"
#include "presolve/actions/rewriters/DomainConverter.h"
#include "presolve/actions/rewriters/DuplicatesRemover.h"
#include "presolve/actions/finders/IndicatorFinder.h"
#include "presolve/actions/rewriters/IntervalConverter.h"
#include "presolve/actions/simplifiers/LightDffSimplifier.h"
#include "presolve/actions/finders/ListAdjSumExtractor.h"
#include "presolve/actions/finders/ListAdjSumFinder.h"
#include "presolve/actions/bounds/NaturallyDefinedCalculator.h"
#include "presolve/actions/rewriters/NodeRemover.h"
#include "presolve/actions/finders/PivotDetector.h"
#include "presolve/actions/simplifiers/RangeParentsSimplifier.h"
#include "presolve/actions/rewriters/Reorderer.h"
#include "presolve/actions/simplifiers/VariableTypeSimplifier.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/OrphanTaggedRangeReformulator.h"
#include "presolve/linearization/SchedulingReformulator.h"
#include "presolve/linearization/SetReformulator.h"
#include "presolve/routing/RoutingReformulator.h"
#include "solver/parameters/BParameters.h"
#include "solver/parameters/ParameterHandles.h"

namespace vorlan {

namespace {

// Which decision kinds the graph holds.
struct MinlpDecisionKinds {
  bool set = false;
  bool list = false;
  bool interval = false;
  bool any() const noexcept { return set || list || interval; }
};

MinlpDecisionKinds scanMinlpDecisionKinds(const PDag& dag) {
  MinlpDecisionKinds kinds;
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    const NodeKind type = dag.type(i);
    kinds.set = kinds.set || type == kind::kSet;
    kinds.list = kinds.list || type == kind::kList;
    kinds.interval = kinds.interval || type == kind::kInterval;
  }
  return kinds;
}

bool isCollectionOrIntervalDecision(const BModel& model, std::uint32_t m) {
  if (m == kNoNode || m >= model.expressionCount() || !operatorDescriptor(model.op(m)).isDecision) return false;
  const ExprType type = model.type(m);
  return type == ExprType::UnorderedCollection || type == ExprType::OrderedCollection || type == ExprType::Interval;
}

bool isLinearizationLiteral(const LinearizationState& state, std::uint32_t node) {
  return state.setData().elementOf(node).has_value() || state.schedulingData().literalOf(node).node >= 0 ||
         state.schedulingData().isOrderLiteral(node) || state.routingRecord().permutationArcVar(node).node >= 0;
}

bool isIntervalDecision(const BModel& model, std::uint32_t m) {
  return m != kNoNode && m < model.expressionCount() && operatorDescriptor(model.op(m)).isDecision &&
         model.type(m) == ExprType::Interval;
}

// An interval decision whose range went to two bound nodes is read back
// from them; one whose bound the graph dropped cannot be.
bool losesIntervalBound(const LinearizationState& state, const BModel& model) {
  for (const auto& range : state.taggedRanges().ranges()) {
    if (isIntervalDecision(model, range->expression) && (range->lower == kNoNode || range->upper == kNoNode)) {
      return true;
    }
  }
  return false;
}

bool isCollectionExpression(const BModel& model, std::uint32_t m) {
  if (m == kNoNode || m >= model.expressionCount()) return false;
  const ExprType type = model.type(m);
  return type == ExprType::UnorderedCollection || type == ExprType::OrderedCollection;
}

// The number of values of a list or set decision's domain (its first
// operand); 0 for any other expression.
std::size_t collectionDomainSize(const BModel& model, std::uint32_t m) {
  if (!operatorDescriptor(model.op(m)).isDecision || model.operandCount(m) == 0) return 0;
  const std::uint32_t size = model.operandAt(m, 0);
  if (model.op(size) != op::kConst) return 0;
  const std::int64_t n = model.intValue(size);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace

bool holdsUnlinearizedDecision(const PDag& dag, const BModel& model, const LinearizationState* state) {
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    if (dag.testFlag(i, PNodeFlag::MarkedForRemoval)) continue;
    const NodeKind type = dag.type(i);
    if (type == kind::kSet || type == kind::kList || type == kind::kInterval) return true;
    if (!isCollectionOrIntervalDecision(model, dag.modelIndex(i))) continue;
    // A literal made for an element or a fact of the decision carries the
    // decision's model expression; it is its linearized form, not the
    // decision left over.
    if (state != nullptr && isLinearizationLiteral(*state, i)) continue;
    return true;
  }
  return false;
}

void reportLinearizationLinks(LinearizationExprLinks& links, const Preprocessor& preprocessor,
                              const LinearizationState& state) {
  if (state.failed()) {
    links.failed = true;
    links.failureDetail = state.failureDetail();
  }
  preprocessor.exportNodeMap(links.nodeMap);
  const PDag& dag = preprocessor.pdag();
  const BModel& model = preprocessor.model();
  const SchedulingLinearizationData& scheduling = state.schedulingData();
  for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
    // Every literal of the scheduling linearization, under the list it
    // speaks of.
    if (const SchedulingLiteralLink link = scheduling.literalOf(i); link.node >= 0 && link.expression >= 0) {
      const auto key = static_cast<std::uint32_t>(link.expression);
      links.schedulingLinks[key].push_back(
          {key, {static_cast<std::uint32_t>(link.value), static_cast<std::uint32_t>(link.node)}});
    }
    if (scheduling.isOrderLiteral(i)) {
      if (const SchedulingOrderLink link = scheduling.orderOf(i); link.node >= 0 && link.expression >= 0) {
        const auto key = static_cast<std::uint32_t>(link.expression);
        links.schedulingLinks[key].push_back({key,
                                              {static_cast<std::uint32_t>(link.before),
                                               static_cast<std::uint32_t>(link.after),
                                               static_cast<std::uint32_t>(link.node)}});
      }
    }
    const std::uint32_t m = dag.modelIndex(i);
    if (!isCollectionExpression(model, m)) continue;
    const SchedulingLiteralLink literal = scheduling.literalOf(i);
    if (literal.node >= 0) {
      links.collectionDecisionLinks[m].push_back(
          {m, {static_cast<std::uint32_t>(literal.value), static_cast<std::uint32_t>(literal.node)}});
    }
    if (scheduling.isOrderLiteral(i)) {
      const SchedulingOrderLink order = scheduling.orderOf(i);
      links.schedulingRecords[m].push_back({m,
                                            {static_cast<std::uint32_t>(order.before),
                                             static_cast<std::uint32_t>(order.after),
                                             static_cast<std::uint32_t>(order.node)}});
    }
    if (const std::optional<std::int64_t> element = state.setData().elementOf(i); element && *element >= 0) {
      std::vector<std::uint32_t>& slots = links.elementNodes[m];
      if (slots.empty()) slots.assign(collectionDomainSize(model, m), kNoNode);
      const auto k = static_cast<std::size_t>(*element);
      if (k >= slots.size()) slots.resize(k + 1, kNoNode);
      slots[k] = i;
    }
  }
  links.stateLinks = state.links();
  for (const auto& [m, elements] : state.setData().requiredElements()) {
    if (m < 0) continue;
    std::vector<std::uint32_t> sorted;
    for (const std::int32_t e : elements) {
      if (e >= 0) sorted.push_back(static_cast<std::uint32_t>(e));
    }
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::uint32_t>& fixed = links.stateLinks[static_cast<std::uint32_t>(m)];
    for (const std::uint32_t e : sorted) {
      if (std::find(fixed.begin(), fixed.end(), e) == fixed.end()) fixed.push_back(e);
    }
  }
  // The arcs of each linearized permutation, under its list's model
  // expression as {list, {origin, destination, variable}} in variable
  // order; the closing node is the list's domain size.
  std::vector<LinkedVariable> arcs;
  for (const auto& [node, arc] : state.routingRecord().listener().permutationArcVars()) {
    if (arc.a >= 0 && arc.b >= 0 && arc.c >= 0 && arc.node >= 0 && std::uint32_t(arc.node) < dag.nodeCount()) {
      arcs.push_back(arc);
    }
  }
  std::sort(arcs.begin(), arcs.end(), [](const LinkedVariable& x, const LinkedVariable& y) { return x.node < y.node; });
  for (const LinkedVariable& arc : arcs) {
    const auto list = static_cast<std::uint32_t>(arc.a);
    links.permutationLinks[list].push_back(
        {list, {static_cast<std::uint32_t>(arc.b), static_cast<std::uint32_t>(arc.c), static_cast<std::uint32_t>(arc.node)}});
  }
  // The arcs of each linearized fleet, in variable order, under the model
  // expression of every list of the fleet as {list, {origin, destination,
  // variable}}; the depot is the fleet's item count.
  std::vector<LinkedVariable> fleetArcs;
  for (const auto& [node, arc] : state.routingRecord().listener().arcVars()) {
    if (arc.a >= 0 && arc.b >= 0 && arc.c >= 0 && arc.node >= 0 && std::uint32_t(arc.node) < dag.nodeCount()) {
      fleetArcs.push_back(arc);
    }
  }
  std::sort(fleetArcs.begin(), fleetArcs.end(),
            [](const LinkedVariable& x, const LinkedVariable& y) { return x.node < y.node; });
  for (const auto& [structure, lists] : state.routingRecord().listsOfStructure()) {
    for (const std::int32_t list : lists) {
      if (list < 0) continue;
      const auto m = static_cast<std::uint32_t>(list);
      for (const LinkedVariable& arc : fleetArcs) {
        if (arc.a != structure) continue;
        links.routingLinks[m].push_back(
            {m, {static_cast<std::uint32_t>(arc.b), static_cast<std::uint32_t>(arc.c), static_cast<std::uint32_t>(arc.node)}});
      }
    }
  }
  // The assignments of each fleet of distinct trucks, in variable order,
  // under the model expression of their list as {list, {customer,
  // variable}}.
  std::vector<LinkedVariable> assignments;
  for (const auto& [node, assignment] : state.routingRecord().listener().assignmentVars()) {
    if (assignment.b >= 0 && assignment.c >= 0 && assignment.node >= 0 &&
        std::uint32_t(assignment.node) < dag.nodeCount()) {
      assignments.push_back(assignment);
    }
  }
  std::sort(assignments.begin(), assignments.end(),
            [](const LinkedVariable& x, const LinkedVariable& y) { return x.node < y.node; });
  for (const LinkedVariable& assignment : assignments) {
    const auto list = static_cast<std::uint32_t>(assignment.b);
    links.vehicleAssignmentLinks[list].push_back(
        {list, {static_cast<std::uint32_t>(assignment.c), static_cast<std::uint32_t>(assignment.node)}});
  }
  links.routingCounts = state.routingCounts();
  for (const LinearizationState::Triple& triple : state.triples()) links.triples[triple.key] = triple;
  // A linearized range is read back from its two bound nodes.
  for (const auto& range : state.taggedRanges().ranges()) {
    links.triples[range->expression] = LinearizationState::Triple{range->expression, range->lower, range->upper};
  }
}

std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> linearizedIntervalBounds(
    const LinearizationTripleTable& triples, const BModel& model) {
  std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> bounds;
  for (const auto& [key, triple] : triples) {
    if (!isIntervalDecision(model, key) || triple.second == kNoNode || triple.third == kNoNode) continue;
    bounds.emplace(key, std::make_pair(triple.second, triple.third));
  }
  return bounds;
}

void ExprLinksReporter::run(LinearizationState& state) {
  // A list, set or interval decision that no reformulator linearized makes
  // the model one the DFF cannot hold.
  if (holdsUnlinearizedDecision(*dag_, preprocessor_->model(), &state)) state.markFailed(false);
  if (losesIntervalBound(state, preprocessor_->model())) state.markFailed(false);
  reportLinearizationLinks(*links_, *preprocessor_, state);
}

bool appendMinlpLinearizationActions(Preprocessor& preprocessor, const BParameters& parameters,
                                     LinearizationExprLinks& links) {
  const MinlpDecisionKinds kinds = scanMinlpDecisionKinds(preprocessor.pdag());
  const bool collectionsOrIntervals = kinds.any();
  PActionGroup<void, void>& actions = preprocessor.actions();

  if (parameters.get(param::minlpPresolvePivotPatterns)) {
    actions.emplace<PivotDetector>(parameters.get(param::pivotingLevel));
  }
  if (parameters.get(param::indicatorFinderEnabled)) actions.emplace<IndicatorFinder>();
  for (int pass = 0; pass < 3; ++pass) actions.emplace<LightDffSimplifier>();
  actions.emplace<ListAdjSumExtractor>();
  actions.emplace<ListAdjSumFinder>();
  if (kinds.interval) {
    actions.emplace<IntervalConverter>();
    actions.emplace<RangeParentsSimplifier>();
    actions.emplace<CumulativeFinder>();
  }
  actions.emplace<NodeRemover>();
  actions.emplace<NaturallyDefinedCalculator>();
  DomainConverter& converter = actions.emplace<DomainConverter>();
  if (!parameters.get(param::minlpConvertContains)) converter.skipContainsFor({kind::kSet});
  actions.emplace<RangeParentsSimplifier>();
  const std::int32_t threads = parameters.get(param::nbThreads);
  actions.emplace<DuplicatesRemover>(static_cast<std::uint32_t>(threads > 0 ? threads : 0));
  if (collectionsOrIntervals) actions.emplace<Reorderer>();

  // The size limits are read now; the count-union limit is an integer
  // handed over as a double.
  const std::int32_t minlp = parameters.get(param::minlp);
  const auto countUnionLimit = static_cast<double>(parameters.get(param::maxLinearizeCountUnionSumDomainSize));
  auto& group = preprocessor.addGroup<LinearizationState>("Linearization");
  group.emplace<OrphanTaggedRangeReformulator>();
  group.emplace<SchedulingReformulator>(parameters.get(param::maxSchedulingReformulationSize), double{countUnionLimit});
  group.emplace<RoutingReformulator>(parameters.get(param::maxRoutingReformulationSize),
                                     parameters.get(param::maxHeterogeneousRoutingReformulationSize),
                                     double{countUnionLimit});
  group.emplace<SetReformulator>(minlp < 2, parameters.get(param::variadicOperatorUnrollerMaxRange),
                                 parameters.get(param::maxSetReformulationNbSet),
                                 parameters.get(param::maxSetReformulationSetDomainsSum), double{countUnionLimit});
  group.emplace<ExprLinksReporter>(preprocessor, links);

  actions.emplace<VariableTypeSimplifier>(parameters.get(param::preprocessBoolToInt));
  actions.emplace<Constraintifier>();
  if (!collectionsOrIntervals) actions.emplace<Reorderer>();
  return collectionsOrIntervals;
}

}  // namespace vorlan
