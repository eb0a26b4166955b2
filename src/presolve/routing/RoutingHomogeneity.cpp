/*
 * Decides whether a routing problem may take the formulation that shares one set of arcs between
 * its routes. fitsHomogeneousReformulation hands the recorded terms and constraints to a
 * RoutingNodeWalk, which goes down their operands until isImpliedByRouting rejects a node, and it
 * also asks that the per-route tables be uniform. The problem's lists serve as stop nodes, so the
 * walk does not look below them. The walk keeps its marks after a run and clears them at the start
 * of the next, so one object can serve the whole test.
 */
#include "presolve/routing/RoutingHomogeneity.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include "presolve/Interval.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/Reformulator.h"
#include "presolve/routing/RoutingStructureRules.h"

namespace vorlan {

namespace routing_homogeneity_detail {

bool isListValued(PNode node) { return !node.isEmpty() && nodeValueTypeOf(node.type()) == NodeValueType::List; }

// The node's bounds hold `expected` (an empty node interval holds nothing).
bool holds(PNode node, Int64Interval expected) {
  const Int64Interval bounds = toIntInterval(node.getBounds());
  return !bounds.isEmpty() && bounds.lo <= expected.lo && expected.hi <= bounds.hi;
}

}  // namespace routing_homogeneity_detail

bool isImpliedByRouting(PNode node, const RoutingProblemData& problem) {
  namespace d = routing_homogeneity_detail;
  const NodeKind k = node.type();
  if (k == kind::kCount && node.operandCount() >= 1 && d::isListValued(node.operand(0))) {
    // With a count range of [2, 5], a count bounded by [0, 10] passes, while one bounded by [3,
    // 10] adds a restriction of its own and does not.
    return problem.countRange.isEmpty() || d::holds(node, problem.countRange);
  }
  if (k == kind::kIndexOf && node.operandCount() >= 2 && node.operand(1).type() == kind::kConstant &&
      d::isListValued(node.operand(0))) {
    const std::int64_t item = routing_rules::rangeConstantValue(node.operand(1));
    // An item outside the problem's items has no position to compare with.
    if (item < 0 || item >= std::int64_t(problem.nbItems) ||
        std::uint64_t(item) >= problem.positionIntervals.size()) {
      return false;
    }
    const Int64Interval position = problem.positionIntervals[std::size_t(item)];
    Int64Interval expected = Int64Interval::empty();
    const NodeKind holder = node.operand(0).type();
    if (holder == kind::kList) {
      // A plain list may miss the item, which index_of reports as -1. For positions [0, 4] the
      // node must admit [-1, 4]; bounds of [0, 4] would force the item into this very list, which
      // the routing does not imply.
      if (position.hi >= -1) expected = Int64Interval{-1, position.hi};
    } else if (holder == kind::kAtList) {
      expected = position;
    }
    // Another kind of list-valued holder leaves the expected range empty and passes.
    return expected.isEmpty() || d::holds(node, expected);
  }
  return (node.restrictionMarks() & 3u) == 0 && (node.keepMarks() & 3u) == 0;
}

bool RoutingNodeWalk::visit(PNode node) {
  if (node.index >= visited_.size()) visited_.resize(std::size_t(node.index) + 1, false);
  if (visited_[node.index]) return false;
  visited_[node.index] = true;
  visitedList_.push_back(node.index);
  return true;
}

bool RoutingNodeWalk::blocks(PNode node, const RoutingProblemData& problem) const {
  return node.isConstraint() || node.isObjective() || !isImpliedByRouting(node, problem);
}

PNode RoutingNodeWalk::run(std::span<const PNode> roots, std::span<const PNode> stopNodes,
                           const RoutingProblemData& problem) {
  // The visited list names the marks of the last run, so clearing costs what that run reached and
  // not the size of the graph.
  for (const std::uint32_t i : visitedList_) {
    if (i < visited_.size()) visited_[i] = false;
  }
  visitedList_.clear();
  stack_.clear();
  PDag* graph = nullptr;
  for (const PNode root : roots) graph = root.isEmpty() ? graph : root.dag;
  // With no root but null ones there is no graph to walk and nothing that could block.
  if (graph == nullptr) return PNode{};
  visited_.resize(graph->nodeCount(), false);

  // Stop nodes first: a root among them (a list under an item sum) is
  // neither tested nor expanded either.
  for (const PNode stop : stopNodes) {
    if (!stop.isEmpty()) visit(stop);
  }
  for (const PNode root : roots) {
    if (root.isEmpty() || !visit(root)) continue;
    if (blocks(root, problem)) return root;
    stack_.push_back(root);
  }
  while (!stack_.empty()) {
    const PNode node = stack_.back();
    stack_.pop_back();
    const std::uint32_t count = node.operandCount();
    for (std::uint32_t i = 0; i < count; ++i) {
      const PNode operand = node.operand(i);
      if (!visit(operand)) continue;
      if (blocks(operand, problem)) return operand;
      stack_.push_back(operand);
    }
  }
  return PNode{};
}

// The nodes themselves are not tested: a constraint passed as a root would block at once, so
// recorded constraints are walked from their operands.
PNode RoutingNodeWalk::runFromOperands(std::span<const PNode> nodes, std::span<const PNode> stopNodes,
                                       const RoutingProblemData& problem) {
  std::vector<PNode> roots;
  for (const PNode node : nodes) {
    const std::uint32_t count = node.operandCount();
    for (std::uint32_t i = 0; i < count; ++i) roots.push_back(node.operand(i));
  }
  return run(roots, stopNodes, problem);
}

bool RoutingProblemData::fitsHomogeneousReformulation(RoutingNodeWalk& walk) const {
  const auto clear = [&](std::span<const PNode> roots) { return walk.run(roots, lists, *this).isEmpty(); };
  const auto clearBelow = [&](std::span<const PNode> nodes) {
    return walk.runFromOperands(nodes, lists, *this).isEmpty();
  };
  for (const TimeWindowDescriptor& w : timeWindows) {
    if (!clear(w.latenessTerms) || !clear(w.returnTerms)) return false;
    // Without returns there are no travel times back to the depot.
    if (!w.travelTimes.uniform || !w.fromDepotTimes.uniform || (w.hasDepotDue && !w.toDepotTimes.uniform)) {
      return false;
    }
  }
  for (const ArcDistanceDescriptor& a : arcDistances) {
    if (!clear(a.terms) || !a.distances.uniform) return false;
  }
  for (const DepotDistanceDescriptor& a : depotDistances) {
    if (!clear(a.terms) || !a.fromDepot.uniform || !a.toDepot.uniform) return false;
  }
  for (const ItemSumDescriptor& s : itemSums) {
    // A route without its sum (the presolve dropped a limit its load never
    // reaches) is not limited like the others.
    std::set<std::uint32_t> summed;
    for (const PNode sum : s.sumNodes) {
      // A sum that has a reader, or is itself a constraint or an objective, is used beyond its own
      // bounds, and load rows would not stand in for that use.
      if (sum.parentCount() != 0 || sum.isConstraint() || sum.isObjective()) return false;
      // The first operand is taken as the list the sum belongs to; the loop below then looks for a
      // list without a sum.
      if (sum.operandCount() > 0) summed.insert(sum.operand(0).index);
    }
    for (const PNode list : lists) {
      if (!summed.contains(list.index)) return false;
    }
    if (!clearBelow(s.sumNodes) || !s.upperBounds.uniform || !s.lowerBounds.uniform) return false;
  }
  for (const IncrementalCapacityRecord& r : incrementalCapacities) {
    if (!clearBelow(r.constraintNodes)) return false;
  }
  return clear(usedRouteIndicators) && clearBelow(sameRouteConstraints) && clearBelow(precedenceConstraints);
}

PNode addNonFailableNode(Reformulator& reformulator, NodeKind kind, SubValueType subValueType) {
  const PNode node = reformulator.dag().addNode(kind, subValueType);
  if (node.isFailable()) node.setFailable(false);
  return node;
}

}  // namespace vorlan
