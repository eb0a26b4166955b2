// The precedence network of an engine model: the time points of intervals
// and integer variables as the nodes of a simple temporal network, the
// precedences between them as its arcs.
//
// The network keeps every node's bounds consistent with every active arc
// S -> T of length L: T.min >= S.min + L forward, S.max <= T.max - L
// backward. Variables call it directly from their change notification, so
// precedence reasoning happens inside the notification and not through the
// model's delayed buckets. A full propagation (component by component, in
// topological order forward and in reverse order backward) runs first and
// whenever many arcs changed; otherwise the work starts from the nodes that
// changed. Bounds of optional nodes are conditional on presence: a node
// whose bounds cross or that lies on a positive cycle is made absent, and a
// conflict arises only when it cannot be.
//
// What the network asks of its nodes is the temporal network's node
// contract: lowerBound/upperBound are the time bounds, isIgnored answers
// whether the node is absent, setLowerBound/setUpperBound narrow and answer
// false only when the variable behind the node failed, and onInconsistent is
// the node's own-cycle operation (absence, or false on a conflict).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "presolve/Interval.h"
#include "presolve/Stn.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/SObject.h"

namespace vorlan {

class SIntegerVar;

class SPrecNet final : public SConstraint {
 public:
  using Graph = Stn<std::int64_t>;
  static constexpr std::uint32_t kUnset = 0xFFFFFFFF;
  static constexpr std::int64_t kUndefined = kIntUndefined;

  explicit SPrecNet(SModel& owner) noexcept : SConstraint(owner) {}
  // Destroys the arcs, then the nodes, then the graph.
  ~SPrecNet() override;

  int classCode() const override { return 5; }
  bool isDynamic() const override { return true; }
  // "c" + id; verbose: one entry per listed arc, in node order then list
  // order, each "c" + id, the model's padding and the arc's text, separated
  // by a line break and " P ".
  std::string print(bool verbose) const override;
  void save() override;
  // Drops the nodes and arcs added since the last save (graph and owned
  // lists); nothing when none was added.
  void restore() override;
  // Attaches every arc (node order, then list order) and sets active.
  void attach() override;
  // The full propagation when there is a node.
  void initialPropagation() override;
  void delayedPropagation() override { initialPropagation(); }
  // Releases spare capacity of the graph and the owned lists.
  void compact();

  // Forward relaxation from a node whose lower bound rose (or whose
  // variable became present); false on a failure.
  bool propagateMin(SPrecNetNode* node);
  // Backward relaxation from a node whose upper bound fell.
  bool propagateMax(SPrecNetNode* node);
  // One hop, lazy mode: raises node i's lower bound from its in-arcs and
  // lowers its upper bound from its out-arcs; the setters' answers are not
  // used.
  void pullBounds(std::uint32_t index);
  // One hop, lazy mode: lowers the upper bounds of node i's predecessors and
  // raises the lower bounds of its successors.
  void pushBounds(std::uint32_t index);
  // A length arc of an interval changed: when active, forward from its
  // source, then backward from its target (answers ignored).
  void arcChanged(SPrecNetArc* arc);
  // A variable-delay arc changed: its ends become seeds, then the full or
  // incremental propagation runs (when active and not empty).
  void onArcLengthChanged(SPrecNetArc* arc);
  // Whether an arc change now runs the incremental propagation: no full
  // propagation pending and more than four nodes per seed.
  bool prefersIncremental() const noexcept;

  // Both sweeps over the components; false on a failure or an inconsistent
  // graph. Clears the seeds and the pending flag in every case.
  bool propagateFull();
  // Relaxations from the seeds (forward seeds first); false on a failure.
  bool propagateIncremental();
  // The passes of one component (with its path counters).
  bool propagateComponentForward(std::uint32_t component);
  bool propagateComponentBackward(std::uint32_t component);

  // Network operations are called only while set.
  std::uint8_t active = 0;
  // Owned; a node's position equals its number in the temporal network.
  std::vector<std::unique_ptr<SPrecNetNode>> nodes;
  std::vector<std::unique_ptr<SPrecNetArc>> arcs;
  Graph network;
  std::uint32_t groupCount = 0;
  // Lengths of the owned lists at the last save; kUnset when none.
  std::uint32_t savedNodeCount = kUnset;
  std::uint32_t savedArcCount = kUnset;
  // Work done: arcs examined by every relaxation, and full propagations run.
  std::uint64_t arcRelaxations = 0;
  std::uint64_t fullPropagations = 0;

 private:
  template <bool kForward>
  static std::int64_t bound(const Graph::Node* node) {
    return kForward ? node->lowerBound() : node->upperBound();
  }
  // What an arc of the given length offers its far end: the undefined value
  // when the length or the sum is undefined (it then improves nothing).
  template <bool kForward>
  static std::int64_t offer(std::int64_t from, std::int64_t length) {
    if (length == kUndefined) return kUndefined;
    return saturatingAdd(from, kForward ? length : -length);
  }
  template <bool kForward>
  static bool improves(std::int64_t g, std::int64_t current) {
    return g != kUndefined && (kForward ? current < g : g < current);
  }
  // The other end of the interval whose time point the node is, else null.
  // An interval narrows its other end itself (along its length arcs) when
  // one end moves: the passes count that as one more step of the walk, so
  // that a positive cycle through intervals is found however the interval
  // propagates inside.
  static Graph::Node* intervalSibling(Graph::Node* node);
  template <bool kForward>
  bool relaxFrom(SPrecNetNode* origin);
  template <bool kForward>
  bool componentPass(std::uint32_t component);
  void enqueue(Graph::Node* node);
  Graph::Node* dequeue();
  void clearQueue();
  void resetCounters();

  // FIFO work queue of the relaxations; queued_[i] when node i is in it.
  std::deque<Graph::Node*> queue_;
  std::vector<std::uint8_t> queued_;
  // Improvements in a row inside the node's component, by node index (all
  // zero between passes; counted_ lists the non-zero entries).
  std::vector<std::int32_t> counters_;
  std::vector<std::uint32_t> counted_;
  // The values a relaxation gave its nodes, by node index, where
  // labelled_[i] is set (labelledList_ lists them); cleared after each.
  std::vector<std::int64_t> labels_;
  std::vector<std::uint8_t> labelled_;
  std::vector<std::uint32_t> labelledList_;

 public:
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

 public:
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

  // Ordering queries: whether every member lies on one side of interval x.
  // A member passes when it is absent, when its bounds show it and its
  // presence implies x's (for an interval member: x is present, or x is not
  // absent, the member is not present and its presence implies x's), or
  // when a longest path of the network shows it: from x's start (entry >= 0:
  // at least at it, > 0: after it) or to x's end (entry >= 0: at most at it,
  // > 0: before it). Paths are computed only when some member fails on its
  // bounds, and then once. An empty list passes. Interval members:
  //   allStartNotBefore  start(m) >= start(x)    bounds: m.startMin >= x.startMax
  //   allStartAfter      start(m) >  start(x)    bounds: m.startMin >  x.startMax
  //   allEndNotAfter     end(m)   <= end(x)      bounds: m.endMax   <= x.endMin
  //   allEndBefore       end(m)   <  end(x)      bounds: m.endMax   <  x.endMin
  //   allEndAfterStart   end(m)   >  start(x)    bounds: m.endMin   >  x.startMax
  //   allStartBeforeEnd  start(m) <  end(x)      bounds: m.startMax <  x.endMin
  bool allStartNotBefore(const SIntervalVar& x, const std::vector<SIntervalVar*>& members);
  bool allStartAfter(const SIntervalVar& x, const std::vector<SIntervalVar*>& members);
  bool allEndNotAfter(const SIntervalVar& x, const std::vector<SIntervalVar*>& members);
  bool allEndBefore(const SIntervalVar& x, const std::vector<SIntervalVar*>& members);
  bool allEndAfterStart(const SIntervalVar& x, const std::vector<SIntervalVar*>& members);
  bool allStartBeforeEnd(const SIntervalVar& x, const std::vector<SIntervalVar*>& members);
  // Integer members (a member without a node passes by absence or bounds):
  //   allValuesNotBefore  m >= start(x)   bounds: m.min >= x.startMax
  //   allValuesAfter      m >  start(x)   bounds: m.min >  x.startMax
  //   allValuesNotAfter   m <= end(x)     bounds: m.max <= x.endMin
  //   allValuesBefore     m <  end(x)     bounds: m.max <  x.endMin
  bool allValuesNotBefore(const SIntervalVar& x, const std::vector<SIntegerVar*>& members);
  bool allValuesAfter(const SIntervalVar& x, const std::vector<SIntegerVar*>& members);
  bool allValuesNotAfter(const SIntervalVar& x, const std::vector<SIntegerVar*>& members);
  bool allValuesBefore(const SIntervalVar& x, const std::vector<SIntegerVar*>& members);
};

}  // namespace vorlan
