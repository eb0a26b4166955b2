#include "presolve/routing/RoutingReformulator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/LinearizationState.h"
#include "presolve/actions/PActionError.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/RoutingGraphOperations.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/PermutationReformulator.h"
#include "presolve/routing/RoutingPatterns.h"

namespace vorlan {

namespace routing_reformulator_detail {

bool isIntOrBool(PNode node) {
  const SubValueType s = node.subValueType();
  return s == subvalue::kBool || s == subvalue::kInt;
}

bool isFloatConvertible(NodeKind k) {
  return k == kind::kMax || k == kind::kMin || k == kind::kProduct || k == kind::kScalarMax ||
         k == kind::kScalarMin || k == kind::kScalarSum || k == kind::kSum;
}

void pushIntOrBoolParents(PNode node, std::vector<PNode>& stack) {
  for (const PNode parent : parentsOf(node)) {
    if (isIntOrBool(parent)) stack.push_back(parent);
  }
}

// The size range of a list's collection domain as integers (ceil of the
// low end, floor of the high end, each with the usual tolerance); empty
// without a collection domain.
Int64Interval listSizeRange(PNode list) {
  const auto* domain = dynamic_cast<const CollectionDomain*>(list.domain());
  if (domain == nullptr) return Int64Interval::empty();
  const DoubleInterval count = domain->count();
  if (!(count.lo <= count.hi)) return Int64Interval::empty();
  return {ceilToInt64(count.lo), floorToInt64(count.hi)};
}

}  // namespace routing_reformulator_detail

PermutationRuleMatches RoutingMatchLists::permutationMatches() const {
  PermutationRuleMatches m;
  m.lists = permutationLists;
  m.precedences = listPrecedences;
  m.distances = customerDistances[1];
  m.returnArcs = permutationReturnArcs;
  m.toDepot = permutationToDepot;
  m.fromDepot = permutationFromDepot;
  m.lateness = customerLateness[0];
  m.returnLateness = permutationTimeWindows;
  m.capacities = incrementalCapacities.allValues;
  m.capacitiesAt = incrementalCapacities.atPosition;
  return m;
}

void addRoutingReformulationRules(PMatcher& matcher, RoutingMatchLists& lists) {
  addListPartitionRule(matcher, lists.partitions);
  addCapacityRule(matcher, lists.capacities);
  addNbTrucksUsedRule(matcher, lists.nbTrucksUsed);
  addDepotDistanceRule(matcher, lists.depotDistances);
  addReturnLatenessRule(matcher, lists.returnLateness);
  addListPrecedenceRule(matcher, lists.listPrecedences);
  addFamilyPrecedenceRule(matcher, lists.familyPrecedences);
  addListPairRule(matcher, lists.listPairs);
  addFamilyPairRule(matcher, lists.familyPairs);
  addCustomerPositionRule(matcher, lists.customerPositions);
  addIncrementalCapacityRule(matcher, lists.incrementalCapacities);
  addPermutationListRule(matcher, lists.permutationLists);
  addPermutationFromDepotDistanceRule(matcher, lists.permutationFromDepot);
  addPermutationToDepotDistanceRule(matcher, lists.permutationToDepot);
  addPermutationTimeWindowsRule(matcher, lists.permutationTimeWindows);
  addPermutationReturnArcRule(matcher, lists.permutationReturnArcs);
  addIncrementalCapacityAtRule(matcher, lists.incrementalCapacities);
  addCustomerDistanceRule(matcher, lists.customerDistances);
  addCustomerLatenessRule(matcher, lists.customerLateness);
}

FleetFormulation chooseFleetFormulation(bool homogeneous, std::uint32_t n, std::uint32_t k,
                                        std::int64_t heterogeneousLimit) noexcept {
  if (homogeneous) return FleetFormulation::Homogeneous;
  // n·n·k < 2^96: exact in 128 bits.
  const unsigned __int128 size = static_cast<unsigned __int128>(n) * n * k;
  if (heterogeneousLimit >= 0 && size <= static_cast<unsigned __int128>(heterogeneousLimit)) {
    return FleetFormulation::Heterogeneous;
  }
  return FleetFormulation::None;
}

bool sharesFleetData(const RoutingStructure& structure) {
  for (const CapacityInfo& c : structure.capacityConstraints) {
    if (!c.capacity.uniform || !c.minLoad.uniform) return false;
  }
  for (const CustomerDistanceInfo& d : structure.customerDistances) {
    if (!d.distances.uniform) return false;
  }
  for (const DepotDistanceInfo& d : structure.depotDistances) {
    if (!d.fromDepot.uniform || !d.toDepot.uniform) return false;
  }
  for (const TimeWindowInfo& t : structure.timeWindows) {
    if (!t.travelTimes.uniform || !t.toDepotTimes.uniform || !t.fromDepotTimes.uniform) return false;
  }
  return true;
}

void registerRoutingProblems(RoutingDetection& detection, std::span<const PartitionMatch> partitions,
                             std::int32_t sizeLimit) {
  namespace d = routing_reformulator_detail;
  std::int32_t id = 0;
  for (const PartitionMatch& match : partitions) {
    if (match.lists.empty()) continue;
    const std::uint32_t n = collectionDomainSize(match.lists.front());
    if (sizeLimit < 0 || std::int64_t(n) > std::int64_t(sizeLimit)) continue;
    // A list already in a structure (or named twice) withdraws the match.
    bool withdrawn = false;
    std::vector<PNode>& recorded = detection.problemLists[id];
    for (const PNode list : match.lists) {
      if (detection.listProblem.count(list.index) != 0) {
        withdrawn = true;
        break;
      }
      detection.listProblem[list.index] = id;
      recorded.push_back(list);
    }
    if (withdrawn) {
      for (const PNode list : recorded) detection.listProblem.erase(list.index);
      detection.problemLists.erase(id);
      continue;
    }
    detection.itemCounts[id] = n;
    detection.registerProblemLists(std::uint32_t(id));
    detection.familyProblem.emplace(match.family.index, id);

    RoutingStructure structure;
    structure.index = id;
    structure.nbCustomers = n;
    structure.nbTrucks = std::uint32_t(match.lists.size());
    structure.lists = match.lists;
    structure.partitionNode = match.partition;
    std::int64_t lo = n;
    std::int64_t hi = 0;
    for (const PNode list : match.lists) {
      const Int64Interval size = d::listSizeRange(list);
      if (size.isEmpty()) continue;
      lo = std::min(lo, size.lo);
      hi = std::max(hi, size.hi);
    }
    structure.listSizeRange = hi < lo ? Int64Interval::empty() : Int64Interval{lo, hi};
    const Int64Interval position = hi - 1 < 0 ? Int64Interval::empty() : Int64Interval{0, hi - 1};
    structure.customerPositionRanges.assign(n, position);
    detection.problems.emplace(id, std::move(structure));
    ++id;
  }
}

void propagateFloatConversion(const std::map<std::uint32_t, PermutationMatch>& permutations) {
  namespace d = routing_reformulator_detail;
  std::vector<PNode> stack;
  for (const auto& [id, permutation] : permutations) {
    for (const TimeWindowRecord& record : permutation.timeWindows) {
      if (record.hasLatenessSum && !record.latenessSum.isEmpty()) d::pushIntOrBoolParents(record.latenessSum, stack);
      if (record.hasReturn && !record.returnLateness.isEmpty()) {
        stack.push_back(record.returnLateness);
        d::pushIntOrBoolParents(record.returnLateness, stack);
      }
    }
  }
  while (!stack.empty()) {
    const PNode node = stack.back();
    stack.pop_back();
    if (!d::isIntOrBool(node)) continue;
    const NodeKind type = node.type();
    if (!d::isFloatConvertible(type)) {
      throw PActionError("Linearization failed, node conversion could not be propagated");
    }
    convertToFloat(node, type);
    d::pushIntOrBoolParents(node, stack);
  }
}

void removeObsoleteNodes(PDag& dag, const PNodeRemovalSet& nodesToRemove, const std::set<std::uint32_t>& linearizedLists,
                         std::span<const PNode> looseFunctions) {
  if (nodesToRemove.empty() && looseFunctions.empty()) return;
  const std::vector<PNode> seeds(nodesToRemove.begin(), nodesToRemove.end());
  PDagCleaner cleaner;
  const bool complete = cleaner.collectFromSet(dag, seeds);
  std::vector<PNode> removed = cleaner.output();
  // The bodies of the sums the rewrites replaced by arc sums: nothing reads
  // them any more, and a function node may fail, which keeps it out of the
  // set's collection. They go with what only they use.
  std::vector<PNode> loose;
  for (const PNode f : looseFunctions) {
    if (f.parentCount() == 0 && !f.isObjective() && !f.isConstraint()) loose.push_back(f);
  }
  if (!loose.empty()) {
    PDagCleaner bodies;
    bodies.collectRemovable(dag, loose);
    removed.insert(removed.end(), bodies.output().begin(), bodies.output().end());
  }
  // A linearized list stands for its model decision no more: its arcs do.
  // Unbound, its removal does not tell the preprocessor that the decision
  // went away empty.
  for (const PNode node : removed) {
    if (node.type() == kind::kList && linearizedLists.count(node.index) != 0) dag.setModelIndex(node.index, kNoNode);
  }
  removeNodes(dag, removed);
  if (!complete) throw PActionError("Some nodes could not be removed");
}

void RoutingReformulator::run(LinearizationState& state) {
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  PDag& graph = dag();
  fleetFormulations_.clear();
  permutationCount_ = 0;

  // Matching only reads the graph.
  RoutingMatchLists lists;
  {
    PMatcher matcher(graph);
    addRoutingReformulationRules(matcher, lists);
    matcher.matchAll();
  }

  // The function nodes read now: those the rewrites cut loose go at the end.
  std::vector<PNode> readFunctions;
  for (std::uint32_t i = 0; i < graph.nodeCount(); ++i) {
    if (graph.type(i) == kind::kFunction && graph.node(i).parentCount() != 0) readFunctions.push_back(graph.node(i));
  }

  RoutingDetection detection;
  registerRoutingProblems(detection, lists.partitions, maxRoutingReformulationSize_);

  std::map<std::uint32_t, PermutationMatch> permutations;
  PermutationDetection permutationDetection(lists.permutationMatches(), permutations, maxRoutingReformulationSize_,
                                            [](PNode root) { return isOverestimateSafe(root); });
  permutationDetection.buildMatches();

  // The fleet formulations are not part of this build: whatever the
  // choice, a structure keeps its lists and nothing is counted.
  for (const auto& [index, structure] : detection.problems) {
    fleetFormulations_[index] =
        chooseFleetFormulation(sharesFleetData(structure), structure.nbCustomers, structure.nbTrucks,
                               maxHeterogeneousRoutingReformulationSize_);
  }

  for (const auto& [id, permutation] : permutations) {
    PermutationReformulator reformulator(preprocessor(), graph, permutation.list.index,
                                         static_cast<std::uint32_t>(permutation.n), nodesToRemove_);
    reformulator.run(state, permutation);
    ++state.routingCounts().permutation;
    ++permutationCount_;
  }

  propagateFloatConversion(permutations);
  std::set<std::uint32_t> linearizedLists;
  for (const auto& [id, permutation] : permutations) linearizedLists.insert(permutation.list.index);
  removeObsoleteNodes(graph, nodesToRemove_, linearizedLists, readFunctions);
}

}  // namespace vorlan
