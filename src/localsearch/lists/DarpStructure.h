// The dial-a-ride tables of one task, kept current on commits: per route
// the load after each value, the points where the vehicle is empty and the
// earliest and latest service start of every value, with the exact route
// checks and the best insertion of a request that the dial-a-ride moves
// use.
//
// Routes are the list decisions of the kernel model, read through their
// tentative content; a route's tables are recomputed lazily, when a move
// reads a route whose bit in dirtyRoutes is set. Commits set the bits of
// the lists they changed. A route refreshed while the current move has
// changed it gets its bit set, so that a rolled-back edit never leaves
// tables that disagree with the committed content.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class DarpData;
class ListMoveStructure;
class NodeListVar;

// The values of a route: the tentative content of a list decision, or a
// plain sequence of values.
class DarpRouteView {
public:
  DarpRouteView() = default;
  explicit DarpRouteView(const NodeListVar& list) noexcept : list_(&list) {}
  explicit DarpRouteView(std::span<const std::int64_t> values) noexcept : values_(values) {}

  std::uint32_t size() const noexcept;
  // The value at position i < size().
  std::int64_t operator[](std::uint32_t i) const noexcept;

private:
  const NodeListVar* list_ = nullptr;
  std::span<const std::int64_t> values_;
};

// A route made of a head route's positions 0 .. lastHead followed by a tail
// route's positions firstTail .. end (lastHead = -1: no head value).
struct CrossedRoute {
  DarpRouteView head;
  DarpRouteView tail;
  std::int64_t lastHead = -1;
  std::uint32_t firstTail = 0;

  std::uint32_t size() const noexcept;
  std::int64_t operator[](std::uint32_t i) const noexcept;
};

class DarpStructure final : public CommitListener {
public:
  // A startTimes entry of a value the exact check has not scheduled yet.
  static constexpr double kUnscheduled = std::numeric_limits<double>::quiet_NaN();

  // Sizes the per-value tables when the routing structure's dial-a-ride
  // data is active; every route starts dirty. The owner registers the
  // structure among its Dag's commit listeners.
  explicit DarpStructure(ListMoveStructure& owner);
  DarpStructure(const DarpStructure&) = delete;
  DarpStructure& operator=(const DarpStructure&) = delete;

  // Whether the dial-a-ride data is inactive.
  bool empty() const noexcept;
  const DarpData& data() const noexcept { return *data_; }
  Dag& dag() const noexcept { return *dag_; }
  ListMoveStructure& owner() const noexcept { return *owner_; }

  // Marks the list decisions the committed move changed dirty (active data
  // only); the second notification does nothing.
  void beforeCommit(Dag& dag) override;
  void afterCommit(Dag& dag) override;

  // The route's position among the list decisions.
  std::uint32_t routeIndex(NodeIndex route) const;
  bool isDirty(NodeIndex route) const;
  // Recomputes the route's loads, empty points and earliest and latest
  // starts from its tentative content.
  void refreshRoute(NodeIndex route);
  void refreshIfDirty(NodeIndex route);
  // refreshIfDirty for every list decision of the optimized priority level.
  void refreshDirtyRoutes();

  // The cached earliest start of v, 0 when v is outside the table.
  double forwardTimeOf(std::int64_t v) const noexcept;
  // The cached tables read at a route end (-1): load 0, earliest start 0,
  // latest start the horizon.
  double loadOf(std::int64_t v) const noexcept;
  double backwardTimeOf(std::int64_t v) const noexcept;

  // The exact feasibility of a sequence of values as one route: capacity
  // on every prefix, then the schedule against the time windows, the
  // horizon and, with ride times, the ride-time bounds. Precedence inside
  // a request is not checked here.
  bool checkRoute(const Dag& dag, std::span<const std::int64_t> sequence);
  bool checkRoute(const Dag& dag, const DarpRouteView& sequence);
  bool checkCrossedCapacity(const CrossedRoute& route) const;
  bool checkCrossedRoute(const Dag& dag, const CrossedRoute& route);

  std::vector<std::uint64_t> dirtyRoutes;  // one bit per list decision, by position
  std::vector<double> load;                // load on board after each value
  std::vector<bool> emptyAfter;            // load after the value is exactly 0
  std::vector<double> forwardTime;         // earliest service start
  std::vector<double> backwardTime;        // latest service start keeping the rest feasible
  std::vector<double> startTimes;          // scratch of the exact check, by value + 1; 0: the route start

private:
  template <class Sequence>
  bool checkCapacity(const Sequence& sequence) const;
  template <class Sequence>
  bool checkSchedule(const Dag& dag, const Sequence& sequence);
  template <class Sequence>
  bool forwardCheck(const Dag& dag, const Sequence& sequence, std::uint32_t j, double& arrival) const;
  template <class Sequence>
  bool latestStartAt(const Dag& dag, const Sequence& sequence, std::uint32_t j, double& start) const;

  Dag* dag_;
  ListMoveStructure* owner_;
  const DarpData* data_;
};

// The best insertion of a request into a route.
struct DarpInsertion {
  std::int64_t route = -1;  // the list decision, -1 for none
  std::int64_t pickup = -1;
  std::int64_t delivery = -1;
  std::uint32_t pickupPosition = 0;  // before the value at this position of the route without the request
  std::uint32_t deliveryPosition = 0;  // the same numbering; equal to pickupPosition: right after the pick-up
  double cost = std::numeric_limits<double>::infinity();

  bool found() const noexcept { return route >= 0; }
};

// Finds the cheapest feasible positions of a request in a route, by the
// detour cost, below a bound. Applying the result means inserting the
// delivery at deliveryPosition, then the pick-up at pickupPosition.
class DarpPairInsertion {
public:
  explicit DarpPairInsertion(DarpStructure& structure) : structure_(&structure) {}

  // Refreshes the route when dirty, then scans every pick-up position i and
  // delivery position k >= i with the cached tables, running the exact
  // check only for candidates that pass them and beat the best cost so far.
  // None when no insertion costs less than `bound`.
  DarpInsertion findBest(NodeIndex route, std::int64_t pickup, std::int64_t delivery, double bound);
  // The same over a given route content whose tables the structure holds.
  DarpInsertion findBest(NodeIndex route, const DarpRouteView& values, std::int64_t pickup, std::int64_t delivery,
                         double bound);

  DarpStructure& structure() const noexcept { return *structure_; }

private:
  // Fills the working sequence with the route, the pick-up before position
  // i and the delivery before position k.
  void buildSequence(std::uint32_t i, std::uint32_t k);

  DarpStructure* structure_;
  std::vector<std::int64_t> sequence_;
  double bestCost_ = std::numeric_limits<double>::infinity();
  std::uint32_t bestPickupPosition_ = 0;
  std::uint32_t bestDeliveryPosition_ = 0;
  std::int64_t pickup_ = -1;
  std::int64_t delivery_ = -1;
  NodeIndex route_ = 0;
  double bound_ = 0.0;
  DarpRouteView values_;
};

}  // namespace vorlan
