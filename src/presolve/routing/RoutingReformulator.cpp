/*
 * Turns the routing and permutation structures found in a presolve graph into linear form, then
 * clears away what that leaves unused. Control starts in run: one matcher pass fills the match
 * lists, two detections read them, and the reformulators then rewrite the graph while sharing one
 * set of obsolete nodes. Float conversion and removal come last, in that order, because removal
 * renumbers the graph and the earlier steps hold nodes by index. The helpers in the detail
 * namespace serve these last two steps.
 */
#include "presolve/routing/RoutingReformulator.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <set>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "model/NodeKinds.h"
#include "presolve/actions/linearizations/LinearizationState.h"
#include "presolve/actions/PActionError.h"
#include "presolve/graph/NodeListener.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/RoutingGraphOperations.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/routing/PermutationReformulator.h"
#include "presolve/routing/RoutingHeterogeneousReformulator.h"
#include "presolve/routing/RoutingHomogeneity.h"
#include "presolve/routing/RoutingHomogeneousReformulator.h"
#include "presolve/routing/RoutingPatterns.h"

namespace vorlan {

namespace routing_reformulator_detail {

// Doubles as the stop test of the float conversion: a node that is already float is neither
// converted nor walked through.
bool isIntOrBool(PNode node) {
  const SubValueType s = node.subValueType();
  return s == subvalue::kBool || s == subvalue::kInt;
}

bool isFloatConvertible(NodeKind k) {
  return k == kind::kMax || k == kind::kMin || k == kind::kProduct || k == kind::kScalarMax ||
         k == kind::kScalarMin || k == kind::kScalarSum || k == kind::kSum;
}

// Float parents are left out, since nothing above them has to change on this node's account. A
// parent reached from several nodes is pushed several times; the caller tests it again when it
// pops it.
void pushIntOrBoolParents(PNode node, std::vector<PNode>& stack) {
  for (const PNode parent : parentsOf(node)) {
    if (isIntOrBool(parent)) stack.push_back(parent);
  }
}

// The second removal round keeps nodes of these kinds, even without parents, unless they were
// asked for as seeds.
bool isDecision(NodeKind k) {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kInterval;
}

// Keeps the last renumbering of the graph.
class RemovalRenumbering final : public NodeListener {
public:
  void added(PNode) override {}
  void removed(PNode) override {}
  void typeChanged(PNode, NodeKind, SubValueType) override {}
  void replaced(PNode, PNode) override {}
  // Copied because the map is read after removeNodes has returned.
  void renumbered(const std::vector<std::uint32_t>& renumbering) override { map = renumbering; }

  // New index by old index; empty as long as no renumbering was reported.
  std::vector<std::uint32_t> map;
};

// Removes `nodes`, a linearized list among them first unbound from its
// model decision (its arcs now carry the decision's value: unbound, its
// removal does not tell the preprocessor that the decision went away
// empty). The node indices of `follow` are renumbered with the graph
// (kNoNode for a node removed).
void removeUnbound(PDag& dag, const std::vector<PNode>& nodes, const std::vector<std::uint32_t>& linearizedLists,
                   std::initializer_list<std::vector<std::uint32_t>*> follow) {
  if (nodes.empty()) return;
  for (const PNode node : nodes) {
    if (node.type() == kind::kList &&
        std::find(linearizedLists.begin(), linearizedLists.end(), node.index) != linearizedLists.end()) {
      dag.setModelIndex(node.index, kNoNode);
    }
  }
  // The recorder lives on this stack frame, so it has to be detached on the throwing path as well,
  // or the graph would keep a pointer to a dead object.
  RemovalRenumbering recorder;
  dag.addListener(&recorder);
  try {
    removeNodes(dag, nodes);
  } catch (...) {
    dag.removeListener(&recorder);
    throw;
  }
  dag.removeListener(&recorder);
  // Without a reported renumbering the old indices still hold, and the followed vectors stay as
  // they are.
  if (recorder.map.empty()) return;
  for (std::vector<std::uint32_t>* indices : follow) {
    // With the map {0, kNoNode, 1}, index 2 becomes 1, index 1 becomes kNoNode, and index 3, past
    // the end, becomes kNoNode too.
    for (std::uint32_t& i : *indices) i = i < recorder.map.size() ? recorder.map[i] : kNoNode;
  }
}

}  // namespace routing_reformulator_detail

PermutationRuleMatches RoutingMatchLists::permutationMatches() const {
  PermutationRuleMatches m;
  m.lists = permutationLists;
  m.precedences = listPrecedences;
  // The slots run opposite ways: permutations take slot 1 of the distances but slot 0 of the
  // lateness, and run gives the other slot of each to the fleet detection. Swapping one would feed
  // a detection the wrong list form.
  m.distances = customerDistances[1];
  m.returnArcs = permutationReturnArcs;
  m.toDepot = permutationToDepot;
  m.fromDepot = permutationFromDepot;
  m.lateness = customerLateness[0];
  m.returnLateness = permutationTimeWindows;
  // The third list, upToCount, is left out here; it goes to the fleet detection.
  m.capacities = incrementalCapacities.allValues;
  m.capacitiesAt = incrementalCapacities.atPosition;
  return m;
}

// This only registers the rules; the lists fill when the caller runs the matcher. Some rules share
// a destination: two of them append to incrementalCapacities, and the last two calls receive both
// slots of their arrays.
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
  // Decided before any size is computed, so the limit does not bind a homogeneous fleet.
  if (homogeneous) return FleetFormulation::Homogeneous;
  // n·n·k < 2^96: exact in 128 bits.
  const unsigned __int128 size = static_cast<unsigned __int128>(n) * n * k;
  // The sign test must come first: a negative limit cast to unsigned would become huge and admit
  // every size, whereas here it rules the heterogeneous form out. The bound is inclusive: n = 100
  // and k = 5 give 50000, which a limit of 50000 accepts and 49999 refuses.
  if (heterogeneousLimit >= 0 && size <= static_cast<unsigned __int128>(heterogeneousLimit)) {
    return FleetFormulation::Heterogeneous;
  }
  return FleetFormulation::None;
}

// One table that is not uniform is enough for a no; a structure with none of these descriptors
// gives true.
bool sharesFleetData(const RoutingProblemData& structure) {
  for (const ItemSumDescriptor& c : structure.itemSums) {
    if (!c.upperBounds.uniform || !c.lowerBounds.uniform) return false;
  }
  for (const ArcDistanceDescriptor& d : structure.arcDistances) {
    if (!d.distances.uniform) return false;
  }
  for (const DepotDistanceDescriptor& d : structure.depotDistances) {
    if (!d.fromDepot.uniform || !d.toDepot.uniform) return false;
  }
  for (const TimeWindowDescriptor& t : structure.timeWindows) {
    if (!t.travelTimes.uniform || !t.toDepotTimes.uniform || !t.fromDepotTimes.uniform) return false;
  }
  return true;
}

void propagateFloatConversion(const std::map<std::uint32_t, PermutationMatch>& permutations) {
  namespace d = routing_reformulator_detail;
  std::vector<PNode> stack;
  for (const auto& [id, permutation] : permutations) {
    for (const TimeWindowRecord& record : permutation.timeWindows) {
      // Only the parents are queued for the sum, while the return lateness below is queued itself
      // as well.
      if (record.hasLatenessSum && !record.latenessSum.isEmpty()) d::pushIntOrBoolParents(record.latenessSum, stack);
      if (record.hasReturn && !record.returnLateness.isEmpty()) {
        stack.push_back(record.returnLateness);
        // Its parents are queued directly because a return lateness that is already float is
        // skipped when popped, and they would then not be reached through it.
        d::pushIntOrBoolParents(record.returnLateness, stack);
      }
    }
  }
  while (!stack.empty()) {
    const PNode node = stack.back();
    stack.pop_back();
    // A node queued twice, for instance below two converted parents' common ancestor, is float by
    // its second pop and is dropped here. This also ends the walk.
    if (!d::isIntOrBool(node)) continue;
    const NodeKind type = node.type();
    if (!d::isFloatConvertible(type)) {
      throw PActionError("Linearization failed, node conversion could not be propagated");
    }
    convertToFloat(node, type);
    // Conversion climbs one level at a time: for a max under a sum, the max is converted first,
    // then queues the sum, and the climb ends where the parents are float.
    d::pushIntOrBoolParents(node, stack);
  }
}

// Works in two rounds, with the graph renumbered in between. The first takes what the cleaner
// accepts from the seeds; the second counts parent slots to take the rest.
void removeObsoleteNodes(PDag& dag, const PNodeRemovalSet& nodesToRemove, const std::set<std::uint32_t>& linearizedLists,
                         std::span<const PNode> looseFunctions) {
  namespace d = routing_reformulator_detail;
  if (nodesToRemove.empty() && looseFunctions.empty()) return;
  const std::vector<PNode> seeds(nodesToRemove.begin(), nodesToRemove.end());
  PDagCleaner cleaner;
  cleaner.collectFromSet(dag, seeds);
  // Indexed by the numbering before the first removal, so it may only be read until removeUnbound
  // runs.
  std::vector<bool> removed(dag.nodeCount(), false);
  for (const PNode node : cleaner.output()) removed[node.index] = true;
  // What the first round leaves: seeds kept only because they may fail
  // (the reads of the list along a tour, the bodies of the sums it
  // replaced) and the function nodes the rewrites cut loose. Nothing reads
  // them once their parents are gone, so a second round takes them.
  std::vector<std::uint32_t> leftSeeds;
  for (const PNode seed : seeds) {
    if (!removed[seed.index]) leftSeeds.push_back(seed.index);
  }
  std::vector<std::uint32_t> loose;
  for (const PNode f : looseFunctions) {
    if (!removed[f.index]) loose.push_back(f.index);
  }
  std::vector<std::uint32_t> lists(linearizedLists.begin(), linearizedLists.end());
  // The lists are renumbered along with the seeds and functions, so that the second round still
  // recognises a linearized list under its new index and unbinds it.
  d::removeUnbound(dag, cleaner.output(), lists, {&leftSeeds, &loose, &lists});

  // The second round: from the parentless ones down, a node goes once
  // every parent slot it fills belongs to a node gone. Objectives,
  // constraints, tagged nodes and decisions other than a seed stay.
  const std::uint32_t count = dag.nodeCount();
  std::vector<bool> seed(count, false);
  for (const std::uint32_t i : leftSeeds) {
    if (i != kNoNode) seed[i] = true;
  }
  const auto mayGo = [&](PNode x) {
    if (x.isObjective() || x.isConstraint() || x.isTagged()) return false;
    return seed[x.index] || !d::isDecision(x.type());
  };
  // Counts slots, not distinct parents: an operand that fills two slots of one removed node starts
  // at 2 and drops to 0 as that node's operands are walked.
  std::vector<std::uint64_t> remaining(count, 0);
  std::vector<bool> gone(count, false);
  std::vector<std::uint32_t> queue;
  for (std::uint32_t i = 0; i < count; ++i) remaining[i] = dag.node(i).parentCount();
  // The test on gone keeps a node that is both a left seed and a loose function from being queued
  // twice.
  const auto start = [&](std::uint32_t i) {
    if (i == kNoNode || remaining[i] != 0 || gone[i] || !mayGo(dag.node(i))) return;
    gone[i] = true;
    queue.push_back(i);
  };
  for (const std::uint32_t i : leftSeeds) start(i);
  for (const std::uint32_t i : loose) start(i);
  std::vector<PNode> second;
  // The queue grows inside the loop, hence the index and the size read again on each turn. A node
  // enters it only after the nodes that read it.
  for (std::size_t q = 0; q < queue.size(); ++q) {
    const PNode x = dag.node(queue[q]);
    second.push_back(x);
    for (std::uint32_t k = 0; k < x.operandCount(); ++k) {
      const std::uint32_t o = x.operand(k).index;
      // The first test keeps the unsigned count from wrapping below zero.
      if (remaining[o] > 0 && --remaining[o] == 0 && !gone[o] && mayGo(dag.node(o))) {
        gone[o] = true;
        queue.push_back(o);
      }
    }
  }
  bool complete = true;
  // Only seeds decide success. A loose function that something still reads simply stays, without
  // an error.
  for (const std::uint32_t i : leftSeeds) complete = complete && i != kNoNode && gone[i];
  // Nothing is followed this time because no index is used after this removal.
  d::removeUnbound(dag, second, lists, {});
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
    // A function node without parents at this point is not recorded, so being parentless at the
    // end does not get it removed.
    if (graph.type(i) == kind::kFunction && graph.node(i).parentCount() != 0) readFunctions.push_back(graph.node(i));
  }

  RoutingDetection detection;
  // Comes before the collectors, which attach their terms to the problems registered here.
  detection.registerProblems(lists.partitions, maxRoutingReformulationSize_);
  // What the model attaches to each fleet; the family precedences count
  // only pairs the collectors before them recorded.
  detection.collectItemSums(lists.capacities);
  detection.collectUsedRouteTerms(lists.nbTrucksUsed);
  // Slot 0 holds the open routes; the tours over every value go to the permutation detection
  // through permutationMatches.
  detection.collectArcDistanceSums(lists.customerDistances[0]);
  detection.collectDepotDistanceSums(lists.depotDistances);
  detection.collectLatenessSums(lists.customerLateness[1], lists.returnLateness);
  detection.collectSameRouteOnLists(lists.listPairs);
  detection.collectSameRouteOnFamily(lists.familyPairs);
  detection.collectPrecedenceOnLists(lists.listPrecedences);
  detection.collectPrecedenceOnFamily(lists.familyPrecedences);
  detection.collectItemPositions(lists.customerPositions);
  detection.collectIncrementalCapacities(lists.incrementalCapacities.upToCount);

  std::map<std::uint32_t, PermutationMatch> permutations;
  // The detection writes its results into permutations, which has to stay alive for the loops
  // further down.
  PermutationDetection permutationDetection(lists.permutationMatches(), permutations, maxRoutingReformulationSize_,
                                            [](PNode root) { return isOverestimateSafe(root); });
  permutationDetection.buildMatches();

  // Each fleet to its formulation; a fleet without one keeps its lists.
  std::set<std::uint32_t> linearizedLists;
  RoutingNodeWalk walk;
  for (const auto& [index, structure] : detection.problems) {
    const FleetFormulation formulation =
        chooseFleetFormulation(structure.fitsHomogeneousReformulation(walk), structure.nbItems, structure.nbRoutes,
                               maxHeterogeneousRoutingReformulationSize_);
    // Recorded for None too, so the map has an entry for every detected structure.
    fleetFormulations_[index] = formulation;
    if (formulation == FleetFormulation::Homogeneous) {
      RoutingHomogeneousReformulator reformulator(preprocessor(), graph, nodesToRemove_);
      reformulator.run(state, structure);
      ++state.routingCounts().homogeneousFleet;
    } else if (formulation == FleetFormulation::Heterogeneous) {
      RoutingHeterogeneousReformulator reformulator(preprocessor(), graph, structure, nodesToRemove_,
                                                    maxLinearizeCountUnionSumDomainSize_);
      reformulator.run(state, structure);
      ++state.routingCounts().heterogeneousFleet;
    } else {
      // Skipping the insertion below keeps the lists of this fleet out of the set of lists to
      // unbind.
      continue;
    }
    for (const PNode list : structure.lists) linearizedLists.insert(list.index);
  }

  for (const auto& [id, permutation] : permutations) {
    PermutationReformulator reformulator(preprocessor(), graph, permutation.list.index,
                                         static_cast<std::uint32_t>(permutation.n), nodesToRemove_);
    reformulator.run(state, permutation);
    ++state.routingCounts().permutation;
    ++permutationCount_;
  }

  // Runs after the permutation reformulators, whose rewritten time expressions it starts from, and
  // before removal, which would make the recorded node indices stale.
  propagateFloatConversion(permutations);
  for (const auto& [id, permutation] : permutations) linearizedLists.insert(permutation.list.index);
  removeObsoleteNodes(graph, nodesToRemove_, linearizedLists, readFunctions);
}

}  // namespace vorlan
