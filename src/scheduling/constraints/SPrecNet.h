// The precedence network of an engine model: the time points of intervals
// and integer variables as the nodes of a simple temporal network, the
// precedences between them as its arcs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "presolve/Stn.h"
#include "scheduling/constraints/SPrecNetNodes.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerVar;
class SIntervalVar;

class SPrecNet final : public SConstraint {
 public:
  explicit SPrecNet(SModel& owner) noexcept : SConstraint(owner) {}

  int classCode() const override { return 5; }
  bool isDynamic() const override { return true; }
  // "c" + id; verbose: the listed arcs, one entry each (none yet).
  std::string print(bool verbose) const override;

  // Network operations are called only while set.
  std::uint8_t active = 0;
  // Owned; a node's position equals its number in the temporal network.
  std::vector<std::unique_ptr<SPrecNetNode>> nodes;
  std::vector<std::unique_ptr<SPrecNetArc>> arcs;
  Stn<std::int64_t> network;

  // --- arc factories
  // Each makes an arc with no ends, appends it to the owned arc list and
  // returns it; the caller registers it at once with network.addArc, which
  // keeps the owned list and the graph's list parallel. A delay of 0 gives
  // the plain class, any other the constant class holding it.
  SPrecNetArc* addFullArc(std::int64_t d);
  // A precedence between present nodes.
  SPrecNetArc* addFullListedArc(std::int64_t d);
  SPrecNetArc* addFullArcOpposite(std::int64_t d) { return addFullListedArc(d); }
  // A precedence with an end whose presence is open.
  SPrecNetArc* addGeneralArc(std::int64_t d);
  // One of the four arcs tying two equal intervals.
  SPrecNetArc* addGeneralEqualityArc();
  SPrecNetArc* newGeneralArc() { return addGeneralEqualityArc(); }
  SPrecNetArc* addGeneralInternalArc();
  SPrecNetArc* addOnTargetListedArc();
  SPrecNetArc* addOnTargetEqualityArc();
  SPrecNetArc* addOnTargetArc(std::int64_t d);
  SPrecNetArc* addOnSourceEqualityArc();
  SPrecNetArc* addOnSourceArc(std::int64_t d);
  // Takes ownership of an arc built by its user (variable-delay and
  // positional arcs); the same registration rule applies.
  SPrecNetArc* adoptArc(std::unique_ptr<SPrecNetArc> arc);
  // The listeners of the variable-delay arcs, x being the delay variable of
  // the arc at arcIndex: in lazy mode one local push from each end of the
  // arc, otherwise the arc's length grew when x's minimum rose (x's maximum
  // fell for the opposite arc).
  void propagateArcVarMin(SIntegerVar* x, std::uint32_t arcIndex);
  void propagateArcVarMax(SIntegerVar* x, std::uint32_t arcIndex);
  // --- structural queries
  // None of these changes a bound. Arc lists are read in insertion order.

  // The weakly connected components of the graph, arcs taken both ways
  // whatever their activity or the presence of their ends: each list starts
  // with its node of least index, then follows a depth-first walk (a popped
  // node's unvisited targets, then its unvisited sources).
  std::vector<std::vector<SPrecNetNode*>> weakComponents() const;
  // Writes every owned node's group and groupCount. Nodes are taken by
  // increasing key (the arcs beyond an interval's own length arc: incoming
  // ones for a start, outgoing ones for an end, the larger count for other
  // nodes; a key of 0 counts as -1), ties in owned-list order; an ungrouped
  // node opens a group holding itself and every ungrouped node reachable
  // from it forward, then backward, through ungrouped nodes.
  void computeGroups();
  // The pairs (earlier, later) of intervals linked by an arc of length >= 0
  // from the end of the first to the start of the second, neither absent,
  // one pair per such arc, in node then arc order. Appended to the lists.
  void collectEndStartPairs(std::vector<SIntervalVar*>& firsts, std::vector<SIntervalVar*>& seconds) const;
  // out[i]: the longest path from node i to the node of an interval marked
  // with sflag::kMark, over backward-active arcs and nodes not absent; 0
  // when no marked interval is reachable or every such path is negative,
  // +oo when a path is unbounded.
  void computeTails(std::vector<std::int64_t>& out);
  // out[i]: the longest path from node r to node i (forward-active arcs,
  // nodes not absent), -oo when there is none. Entry >= 0: i is at least at r.
  void distancesFrom(const SPrecNetNode& r, std::vector<std::int64_t>& out);
  // out[i]: the longest path from node i to node r (backward-active arcs,
  // nodes not absent), -oo when there is none. Entry >= 0: i is at most at r.
  void distancesTo(const SPrecNetNode& r, std::vector<std::int64_t>& out);

  // Number of node groups written by computeGroups.
  std::uint32_t groupCount = 0;
};

}  // namespace vorlan
