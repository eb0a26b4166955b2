// The k-opt move over list decisions that model routes: a Lin-Kernighan
// style step that removes k arcs of one route, or of several routes of one
// collection family, and reconnects the pieces with k new arcs drawn from
// the candidate neighbours of the items, so that the sum of route lengths
// measured by the list's distance does not grow.
//
// A route is either a cyclic tour (a single list whose distance has no
// route-end terms: the last item is followed by the first) or a path from a
// start depot to an end depot (the depot is written -1). With a depot,
// items may move between the routes of a family, routes may empty and empty
// lists may receive a route.
//
// One application:
// 1. picks a list (the collection candidate picker), its distance and the
//    distance's candidate lists; without them the move never applies;
// 2. searches an alternating path: breakpoint 0 is a random item (or the
//    depot), odd depths remove an arc at the previous breakpoint, even
//    depths add an arc to a candidate neighbour; the running gain (removed
//    minus added lengths) must never fall below 0, nor after the closing
//    arc;
// 3. turns the breakpoints into new routes (a walk over the pieces of the
//    old routes and the new arcs), refuses separate cycles (plain
//    variants) or completes them (bridge variants: the cycle, or a random
//    new route, is cut open and spliced into another route or opened into a
//    route of its own), assigns a list to every new route, refuses a
//    reconnection that changes nothing, that breaks a size limit, a value
//    table or a fixed list end, and finally checks the exact gain of the
//    new routes (segments walked backwards and arcs used against their
//    direction are measured as they are used, so an asymmetric distance is
//    judged by what the routes really cost);
// 4. writes the accepted routes into the lists through the insertion
//    helper, rewriting in each list only the range between its first and
//    last changed segment. Nothing is written before a reconnection is
//    accepted.
//
// The work of one application (tried arcs, evaluated items twice, packed
// items per hundred) is bounded by the enumeration budget; the pulsar is
// called whenever the work has grown by more than 99 since the last pulse,
// and its interruption passes through.
//
// When every new route's list has route dimensions (times, loads, route
// functions), the reconnection must also not make them worse: fewer
// violated dimension constraints, or as many and fewer undefined values, or
// as many of both and a dimension cost that does not grow. A route whose
// list has no dimension makes this test neutral.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/moves/Move.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceStructures.h"

namespace vorlan {

class CandidateLists;
class CollectionCandidatePicker;
class DistanceFixedFields;
class ListMoveStructure;
class NodeCollectionFamily;
class NodeListVar;

// A route the current attempt touches: its list, its item count when first
// met and the list's handler (read-only during the search).
struct KOptRoute {
  NodeIndex list = 0;
  std::uint32_t count = 0;
  const NodeListVar* node = nullptr;
  std::uint8_t assigned = 0;
};

// One end of an arc: a position of a touched route (by its index among the
// attempt's route records), or the depot (route -1, position -1).
struct KOptBreakpoint {
  std::int32_t route = -1;
  std::int32_t position = -1;

  bool isDepot() const noexcept { return route < 0; }
  bool operator==(const KOptBreakpoint& o) const noexcept { return route == o.route && position == o.position; }
};

// An arc of the reconnection: a new arc, a surviving depot arc or the
// surviving closing arc of a cyclic tour. `cost` is the length the gain
// counted for it, from a to b; `taken` is set when the walk uses it and
// `reversed` when it walked it from b to a.
struct KOptArc {
  KOptBreakpoint a;
  KOptBreakpoint b;
  double cost = 0.0;
  bool taken = false;
  bool reversed = false;
};

// A piece of one old route walked from `first` to `second` (second below
// first when walked backwards); its items are those between the two
// positions, inclusive, in walking order.
struct KOptSegment {
  KOptBreakpoint first;
  KOptBreakpoint second;

  std::int32_t route() const noexcept { return first.route; }
  bool forward() const noexcept { return second.position >= first.position; }
  std::uint32_t length() const noexcept {
    const std::int32_t d = second.position - first.position;
    return static_cast<std::uint32_t>((d < 0 ? -d : d) + 1);
  }
};

class MoveKOpt final : public Move {
public:
  // `structure` must outlive the move; the Dag and the generator are those
  // of its collection move structure. `plain` 1: plain k-opt, 0: bridge
  // variant; `sameListNeighbors` 1: new arcs from an item only go to its
  // candidates in its own list.
  MoveKOpt(std::string name, int statisticsValue, std::int32_t targetingPercent, std::uint32_t k,
           std::int32_t enumerationBudget, std::int32_t neighborhoodLimit, std::int32_t plain,
           std::int32_t sameListNeighbors, ListMoveStructure& structure);

  // search, then writeAccepted.
  bool apply(HeuristicPulsar* pulsar) override;
  // An application up to the accepted reconnection, without writing it:
  // true when one was accepted (lastGain and lastPath then describe it).
  bool search(HeuristicPulsar* pulsar);
  // Writes the reconnection the last search accepted, once; nothing when
  // it accepted none. The lists must not have changed in between.
  void writeAccepted();
  // The reconnection the last search accepted and writeAccepted has not
  // written, as whole lists read from the lists as they stand: the touched
  // lists left without a route and, route by route, its list and items in
  // order. Both empty when nothing waits to be written.
  void acceptedRoutes(std::vector<NodeIndex>& emptied,
                      std::vector<std::pair<NodeIndex, std::vector<std::uint32_t>>>& routes) const;
  // The adaptive selector weighs this move at a fifth of a plain move.
  double ratio() const override { return 0.2; }

  std::uint32_t k() const noexcept { return k_; }
  std::int32_t targetingPercent() const noexcept { return targetingPercent_; }
  std::int32_t enumerationBudget() const noexcept { return enumerationBudget_; }
  std::int32_t neighborhoodLimit() const noexcept { return neighborhoodLimit_; }
  bool plain() const noexcept { return plain_ != 0; }
  bool sameListNeighbors() const noexcept { return sameListNeighbors_ != 0; }

  // The distance gain (old length minus new length of the touched routes)
  // of the last application that returned true; never negative.
  double lastGain() const noexcept { return lastGain_; }
  // The work the last application spent.
  std::uint64_t lastWork() const noexcept { return work(); }
  // The items (-1 for the depot) of the alternating path of the last
  // application that returned true, breakpoint 0 first: 2k of them, 2k + 4
  // when a bridge completed it.
  const std::vector<std::int64_t>& lastPath() const noexcept { return lastPath_; }

private:
  // The rewrite of one route's list: positions [start, end) of the list
  // receive values_[valueBegin, valueEnd).
  struct RouteWrite {
    NodeIndex list = 0;
    bool reorder = false;  // the route permutes its own list's items
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t valueBegin = 0;
    std::uint32_t valueEnd = 0;
  };
  struct RemovedArc {
    std::int32_t route;
    std::int32_t key;  // the arc between positions key and key + 1 (-1 / count: the depot)
  };

  // --- Search.
  bool removeAt(std::uint32_t depth, double gain);
  bool tryRemoval(std::uint32_t depth, double gain, std::int32_t route, std::int32_t key);
  bool removeFromDepot(std::uint32_t depth, double gain, bool startSide);
  bool afterRemoval(std::uint32_t depth, double gain);
  bool addAt(std::uint32_t depth, double gain);
  bool sampleAndTry(std::uint32_t depth, double gain, std::int64_t excluded);
  bool tryItem(std::uint32_t depth, double gain, std::int64_t item);
  bool closeAt(double gain);

  // --- Reconnection.
  bool reconnect(double gain);
  bool bridgeStep(double gain);
  bool bridgeFrom(double gain);
  bool bridgeRemoveAtW(double gain, bool towardsPredecessor);
  bool bridgeClose(double gain);
  void buildArcs(std::uint32_t nbPathArcs);
  void walk();
  bool walkSubTour();
  void walkFrom(KOptBreakpoint entry, std::vector<KOptSegment>& out, bool cyclicStart);
  std::int32_t takeArcAt(const KOptBreakpoint& end);
  KOptSegment segmentFrom(const KOptBreakpoint& entry) const;
  bool assignLists();
  bool changesSomething() const;
  bool evaluate(double gain);
  DimensionValue dimensionChange();
  bool checkRoutes();
  bool checkRouteItems();
  bool touchedListsPlaced(std::uint64_t placed) const;
  // The item at `offset` of new route `route`, read from the old lists.
  std::uint32_t routeItemAt(std::size_t route, std::uint32_t offset) const;
  double exactGainCorrection();
  void writeBack();

  // --- Helpers.
  std::int32_t recordOf(NodeIndex list);
  // The list decision holding the item in the current mode (-1 when none)
  // and its position there.
  std::int64_t listOfItem(std::int64_t item, std::int64_t& position) const;
  std::int64_t itemAt(const KOptBreakpoint& b) const;
  double dist(std::int64_t from, std::int64_t to) const;
  double dist(const KOptBreakpoint& from, const KOptBreakpoint& to) const { return dist(itemAt(from), itemAt(to)); }
  bool isRemoved(std::int32_t route, std::int32_t key) const;
  bool isCyclic() const noexcept { return !hasDepot_; }
  std::uint64_t work() const noexcept { return arcsTried_ + 2ull * itemsEvaluated_ + itemsPacked_ / 100; }
  bool budgetSpent() const noexcept { return stop_ || work() >= static_cast<std::uint64_t>(enumerationBudget_); }
  void countArc();
  void countPacked(std::uint32_t items);
  void pulseIfDue();

  // Construction parameters.
  std::int32_t targetingPercent_;
  std::uint32_t k_;
  std::int32_t enumerationBudget_;
  std::int32_t neighborhoodLimit_;
  std::int32_t plain_;
  std::int32_t sameListNeighbors_;
  ListMoveStructure* structure_;
  CollectionCandidatePicker* picker_;

  // The attempt.
  std::vector<KOptRoute> routes_;
  std::vector<std::int32_t> recordOfPosition_;  // by collection position, -1 when none
  std::vector<KOptBreakpoint> breakpoints_;     // 2k + 4
  std::vector<std::vector<std::uint32_t>> samples_;  // one per depth
  std::vector<RemovedArc> removed_;
  std::uint32_t collection_ = ~0u;    // the family node (multi-route mode)
  std::uint32_t singleList_ = ~0u;    // the list (single-route mode)
  std::vector<NodeIndex> familyLists_;
  const NodeCollectionFamily* family_ = nullptr;  // the family's handler (multi-route mode)
  bool ownersExact_ = false;     // the family's committed owners are the tentative ones
  bool valuesUnshared_ = false;  // no item lies in two lists the attempt may touch
  std::int32_t itemCount_ = 0;
  bool hasDepot_ = false;
  const DistanceFixedFields* distance_ = nullptr;
  // distance_ as the move reads it.
  DistanceReader reader_;
  const CandidateLists* candidates_ = nullptr;

  // The reconnection.
  std::vector<std::int32_t> touched_;
  std::vector<KOptArc> arcs_;
  std::vector<KOptSegment> segments_;            // the new routes' segments, route after route
  std::vector<std::uint32_t> routeStarts_;       // offsets into segments_, one more than routes
  std::vector<NodeIndex> newRouteLists_;
  std::vector<NodeIndex> usedLists_;
  std::vector<KOptSegment> subTour_;
  std::vector<KOptSegment> chosenRoute_;
  const std::vector<KOptSegment>* bridged_ = nullptr;
  std::vector<std::uint32_t> bridgeSample_;
  std::vector<std::uint32_t> bridgeOrder_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> bridgeArcs_;
  std::vector<double> bridgeLengths_;
  std::vector<std::uint32_t> stamps_;
  std::uint32_t epoch_ = 0;
  std::vector<std::uint32_t> values_;
  std::vector<std::int64_t> routeContent_;  // one new route's items, for its dimensions
  std::vector<RouteWrite> writes_;
  std::vector<std::uint32_t> routeValues_;
  ValueWorkSet workSet_;
  bool walkBroken_ = false;

  // Counters and outcome.
  std::uint64_t arcsTried_ = 0;
  std::uint64_t itemsEvaluated_ = 0;
  std::uint64_t itemsPacked_ = 0;
  std::uint64_t lastPulseWork_ = 0;
  HeuristicPulsar* pulsar_ = nullptr;
  bool found_ = false;
  bool stop_ = false;
  double lastGain_ = 0.0;
  std::vector<std::int64_t> lastPath_;
  bool bridgedUsed_ = false;  // the accepted reconnection has the bridge arcs
  double acceptedGain_ = 0.0;
  bool pendingWrite_ = false;
};

}  // namespace vorlan
