/*
 * Keeps load and time tables for dial-a-ride routes and uses them to find the cheapest place for a
 * pick-up and its delivery. A commit sets the bit of each list it changed, and a reader that finds
 * the bit set recomputes that route's tables. The insertion search refreshes the route first,
 * discards positions with the tables, and hands the remaining ones to an exact check of capacity
 * and schedule. That check writes into the shared startTimes scratch, so two checks on one
 * structure must not overlap.
 */
#include "localsearch/lists/DarpStructure.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/RouteScheduleCache.h"
#include "localsearch/routing/DarpData.h"

namespace vorlan {

namespace {

// The bits of dirtyRoutes are numbered by this category, both when a commit sets them and when a
// reader tests them.
const NodeCategory& darpRouteCategory(const Dag& dag) { return dag.kernel().category(KernelCategory::ListDecisions); }

}  // namespace

// --- Views

std::uint32_t DarpRouteView::size() const noexcept {
  return list_ != nullptr ? list_->tentativeLength() : static_cast<std::uint32_t>(values_.size());
}

std::int64_t DarpRouteView::operator[](std::uint32_t i) const noexcept {
  // Without a list the view reads a span it does not own, so the storage behind the span must
  // outlive the view.
  if (list_ != nullptr) return static_cast<std::int64_t>(list_->tentativeElementAt(i));
  return values_[i];
}

std::uint32_t CrossedRoute::size() const noexcept {
  // Guards the unsigned subtraction: a firstTail at or past the tail's end gives an empty tail
  // instead of a huge size.
  const std::uint32_t tailSize = tail.size() > firstTail ? tail.size() - firstTail : 0;
  const std::uint32_t headSize = lastHead >= 0 ? static_cast<std::uint32_t>(lastHead + 1) : 0;
  return headSize + tailSize;
}

std::int64_t CrossedRoute::operator[](std::uint32_t i) const noexcept {
  const std::uint32_t headSize = lastHead >= 0 ? static_cast<std::uint32_t>(lastHead + 1) : 0;
  // With lastHead = 1 and firstTail = 3, positions 0 and 1 read the head and position 2 reads
  // tail[3 + (2 - 2)] = tail[3].
  return i < headSize ? head[i] : tail[firstTail + (i - headSize)];
}

// --- Structure

DarpStructure::DarpStructure(ListMoveStructure& owner)
    : dag_(&owner.dag()), owner_(&owner), data_(&owner.routing().darpData()) {
  const std::uint32_t routes = darpRouteCategory(*dag_).count();
  // Rounds up to whole 64-bit words: 70 routes take (70 + 63) / 64 = 2 words. The bits past the
  // last route are set too, but no route reads them.
  dirtyRoutes.assign((routes + 63) / 64, ~std::uint64_t{0});
  if (data_->active) {
    const std::uint32_t n = data_->valueCount;
    load.assign(n, 0.0);
    emptyAfter.assign(n, true);
    forwardTime.assign(n, 0.0);
    backwardTime.assign(n, data_->horizon);
    startTimes.assign(std::size_t{n} + 1, kUnscheduled);
  }
}

bool DarpStructure::empty() const noexcept { return data_->empty(); }

void DarpStructure::beforeCommit(Dag& dag) {
  if (!data_->active) return;
  const NodeCategory& lists = darpRouteCategory(dag);
  for (const NodeIndex node : dag.commitEngine().modifiedDecisions()) {
    if (!lists.containsNode(node)) continue;
    const std::uint32_t i = lists.indexOf(node);
    // A list past the end of the bitmap has no bit to set; isDirty answers true for it, so
    // refreshIfDirty recomputes it on each call.
    if (i / 64 < dirtyRoutes.size()) dirtyRoutes[i / 64] |= std::uint64_t{1} << (i % 64);
  }
}

void DarpStructure::afterCommit(Dag& /*dag*/) {}

std::uint32_t DarpStructure::routeIndex(NodeIndex route) const { return darpRouteCategory(*dag_).indexOf(route); }

bool DarpStructure::isDirty(NodeIndex route) const {
  const std::uint32_t i = routeIndex(route);
  return i / 64 >= dirtyRoutes.size() || ((dirtyRoutes[i / 64] >> (i % 64)) & 1U) != 0;
}

// The tables follow the route's tentative content. While the current move
// has changed the route that content may still be rolled back, so the bit
// is set and the next reader recomputes.
void DarpStructure::refreshRoute(NodeIndex route) {
  const DarpData& data = *data_;
  const std::uint32_t i = routeIndex(route);
  if (data.active && !load.empty()) {
    const DarpRouteView values(static_cast<const NodeListVar&>(dag_->handler(route)));
    const std::uint32_t k = values.size();
    double s = 0.0;
    double t = 0.0;
    std::int64_t previous = -1;
    for (std::uint32_t p = 0; p < k; ++p) {
      const std::int64_t v = values[p];
      // A skipped value leaves `previous` alone, so the next one is timed straight from the last
      // value that is in the table.
      if (!data.inTable(v)) continue;
      const auto x = static_cast<std::size_t>(v);
      // Deltas +2, +1, -2, -1 give loads 2, 3, 1, 0, and emptyAfter holds for the last value
      // alone.
      s += data.loadDelta[x];
      load[x] = s;
      emptyAfter[x] = s == 0;
      t = data.forwardStep(*dag_, t, previous, v);
      forwardTime[x] = t;
      previous = v;
    }
    // The latest start of a value depends on the one after it, so this needs its own scan from the
    // end, beginning at the horizon with -1 as the route end.
    t = data.horizon;
    std::int64_t next = -1;
    for (std::uint32_t p = k; p-- > 0;) {
      const std::int64_t v = values[p];
      if (!data.inTable(v)) continue;
      t = data.backwardStep(*dag_, t, next, v);
      backwardTime[static_cast<std::size_t>(v)] = t;
      next = v;
    }
  }
  if (i / 64 >= dirtyRoutes.size()) return;
  const std::uint64_t bit = std::uint64_t{1} << (i % 64);
  if (dag_->isDirty(route)) {
    dirtyRoutes[i / 64] |= bit;
  } else {
    dirtyRoutes[i / 64] &= ~bit;
  }
}

void DarpStructure::refreshIfDirty(NodeIndex route) {
  if (isDirty(route)) refreshRoute(route);
}

void DarpStructure::refreshDirtyRoutes() {
  const NodeCategory& lists = darpRouteCategory(*dag_);
  const std::uint32_t count = lists.countAt(dag_->optimizedPriority());
  for (std::uint32_t i = 0; i < count; ++i) refreshIfDirty(lists.at(i));
}

double DarpStructure::forwardTimeOf(std::int64_t v) const noexcept {
  return v >= 0 && static_cast<std::uint64_t>(v) < forwardTime.size() ? forwardTime[static_cast<std::size_t>(v)]
                                                                       : 0.0;
}

double DarpStructure::loadOf(std::int64_t v) const noexcept {
  return v >= 0 && static_cast<std::uint64_t>(v) < load.size() ? load[static_cast<std::size_t>(v)] : 0.0;
}

double DarpStructure::backwardTimeOf(std::int64_t v) const noexcept {
  return v >= 0 && static_cast<std::uint64_t>(v) < backwardTime.size() ? backwardTime[static_cast<std::size_t>(v)]
                                                                        : data_->horizon;
}

// --- Exact checks

template <class Sequence>
bool DarpStructure::checkCapacity(const Sequence& sequence) const {
  // Tests each prefix, not just the final sum, because a route that ends empty can overload on the
  // way: with capacity 3, deltas +2, +2, -2, -2 fail at the second value with 4.
  const DarpData& data = *data_;
  double s = 0.0;
  const std::uint32_t k = sequence.size();
  for (std::uint32_t p = 0; p < k; ++p) {
    const std::int64_t v = sequence[p];
    if (!data.inTable(v)) return false;
    s += data.loadDelta[static_cast<std::size_t>(v)];
    if (!(data.capacity >= s)) return false;
  }
  return true;
}

// The earliest schedule from position j on, the values before j starting
// at their fixed starts: false when a window, a ride-time bound whose
// pick-up start is known, or the horizon is missed; else `arrival` is the
// earliest return to the route end.
template <class Sequence>
bool DarpStructure::forwardCheck(const Dag& dag, const Sequence& sequence, std::uint32_t j, double& arrival) const {
  const DarpData& data = *data_;
  const std::uint32_t k = sequence.size();
  // For j > 0 the start of the value at j - 1 must already be fixed in startTimes. For j = 0, d is
  // -1 and slot 0 supplies the route start.
  std::int64_t d = j == 0 ? -1 : sequence[j - 1];
  double t = startTimes[static_cast<std::size_t>(d + 1)];
  for (std::uint32_t p = j; p < k; ++p) {
    const std::int64_t b = sequence[p];
    const auto x = static_cast<std::size_t>(b);
    t = data.forwardStep(dag, t, d, b);
    if (!(t <= data.latestStart[x])) return false;
    if (data.isDelivery[x] && data.partner[x] >= 0) {
      const auto pick = static_cast<std::size_t>(data.partner[x]);
      const double m = startTimes[pick + 1];
      // A pick-up starting at 10 with maxRide 30 requires its delivery to start by 40. A NaN start
      // means the pick-up is not fixed yet, so the bound is passed over here and applied in the
      // rounds after it is fixed.
      if (!std::isnan(m) && !(t <= m + data.maxRide[pick])) return false;
    }
    d = b;
  }
  arrival = data.forwardStep(dag, t, d, -1);
  return arrival <= data.horizon;
}

// The latest start of the value at position j that delays neither the
// earliest return nor a later window or known ride-time bound.
template <class Sequence>
bool DarpStructure::latestStartAt(const Dag& dag, const Sequence& sequence, std::uint32_t j, double& start) const {
  const DarpData& data = *data_;
  double r = 0.0;
  // Besides rejecting hopeless tails, the forward scan sets r to the earliest return. The backward
  // scan takes that as its deadline, so moving starts later cannot lengthen the route.
  if (!forwardCheck(dag, sequence, j, r)) return false;
  std::int64_t d = -1;
  for (std::uint32_t p = sequence.size(); p-- > j;) {
    const std::int64_t c = sequence[p];
    const auto x = static_cast<std::size_t>(c);
    // Here r is the start of the following value, or the return in the first step. With r = 100,
    // travel 10 and service 5, c must start by 85, and a latestStart of 80 lowers this to 80.
    double t = r - data.travel(dag, c, d) - data.service[x];
    t = route_times::minOf(t, data.latestStart[x]);
    if (data.isDelivery[x] && data.partner[x] >= 0) {
      const auto pick = static_cast<std::size_t>(data.partner[x]);
      const double m = startTimes[pick + 1];
      if (!std::isnan(m)) t = route_times::minOf(t, m + data.maxRide[pick]);
    }
    // The value cannot start before its window opens, so a latest start below that leaves no
    // schedule.
    if (!(data.earliest[x] <= t)) return false;
    r = t;
    d = c;
  }
  start = r;
  return true;
}

// Without ride times one forward and one backward scan decide; with them
// the values are fixed one after another at their latest starts, so that
// every delivery sees its pick-up's chosen start.
template <class Sequence>
bool DarpStructure::checkSchedule(const Dag& dag, const Sequence& sequence) {
  const DarpData& data = *data_;
  const std::uint32_t k = sequence.size();
  if (k == 0) return true;
  if (startTimes.size() != std::size_t{data.valueCount} + 1) startTimes.assign(std::size_t{data.valueCount} + 1, 0.0);
  startTimes[0] = 0.0;
  // Entries of values outside the sequence may hold an earlier check's
  // starts: the partners are cleared too, so that a request split between
  // routes never reads them.
  for (std::uint32_t p = 0; p < k; ++p) {
    const std::int64_t v = sequence[p];
    if (!data.inTable(v)) return false;
    // Clearing happens for the whole sequence before any start is fixed, since the first round
    // already looks up the partners of all deliveries in it.
    startTimes[static_cast<std::size_t>(v + 1)] = kUnscheduled;
    const std::int64_t w = data.partner[static_cast<std::size_t>(v)];
    if (w >= 0) startTimes[static_cast<std::size_t>(w + 1)] = kUnscheduled;
  }
  for (std::uint32_t j = 0; j < k; ++j) {
    double t = 0.0;
    if (!latestStartAt(dag, sequence, j, t)) return false;
    startTimes[static_cast<std::size_t>(sequence[j] + 1)] = t;
    // Round 0 scans the whole route from its start, which settles feasibility when no ride-time
    // bound links two values. With ride times each further round rescans the rest, so the cost
    // grows with the square of the length.
    if (!data.hasRideTimes) break;
  }
  return true;
}

bool DarpStructure::checkRoute(const Dag& dag, std::span<const std::int64_t> sequence) {
  return checkRoute(dag, DarpRouteView(sequence));
}

bool DarpStructure::checkRoute(const Dag& dag, const DarpRouteView& sequence) {
  if (!data_->active) return false;
  // Capacity goes first: it is a single pass over the loads and spares the costlier schedule check
  // for overloaded sequences.
  return checkCapacity(sequence) && checkSchedule(dag, sequence);
}

bool DarpStructure::checkCrossedCapacity(const CrossedRoute& route) const {
  return data_->active && checkCapacity(route);
}

bool DarpStructure::checkCrossedRoute(const Dag& dag, const CrossedRoute& route) {
  // Tests the schedule alone. A caller that wants the same answer as checkRoute must also call
  // checkCrossedCapacity.
  return data_->active && checkSchedule(dag, route);
}

// --- Best insertion of a request

DarpInsertion DarpPairInsertion::findBest(NodeIndex route, std::int64_t pickup, std::int64_t delivery, double bound) {
  DarpStructure& s = *structure_;
  s.refreshIfDirty(route);
  return findBest(route, DarpRouteView(static_cast<const NodeListVar&>(s.dag().handler(route))), pickup, delivery,
                  bound);
}

DarpInsertion DarpPairInsertion::findBest(NodeIndex route, const DarpRouteView& values, std::int64_t pickup,
                                          std::int64_t delivery, double bound) {
  DarpStructure& s = *structure_;
  const DarpData& data = s.data();
  const Dag& dag = s.dag();
  // buildSequence reads the route and the request from these members, so they must be set before
  // the scan starts.
  route_ = route;
  values_ = values;
  pickup_ = pickup;
  delivery_ = delivery;
  bound_ = bound;
  bestCost_ = bound;
  bool found = false;
  if (!data.active || !data.inTable(pickup) || !data.inTable(delivery)) return {};
  const std::uint32_t n = values.size();
  const double dP = data.loadDelta[static_cast<std::size_t>(pickup)];
  const double dD = data.loadDelta[static_cast<std::size_t>(delivery)];
  // i = n places the pick-up after the last value, with -1 standing for the route end as its
  // successor.
  for (std::uint32_t i = 0; i <= n; ++i) {
    const std::int64_t prev = i > 0 ? values[i - 1] : -1;
    const std::int64_t next = i < n ? values[i] : -1;
    const double c = data.detour(dag, prev, pickup, next);
    if (!(c <= bound)) continue;
    double f = s.loadOf(prev) + dP;
    if (!(f <= data.capacity)) continue;
    const double start = prev >= 0 ? s.forwardTimeOf(prev) : 0.0;
    double h = data.forwardStep(dag, start, prev, pickup);
    // Compares the earliest start the pick-up can have after prev with the latest one that still
    // lets next be served in time. If even this fails, no delivery position is tried for i.
    if (!(h <= data.backwardStep(dag, s.backwardTimeOf(next), next, pickup))) continue;
    std::int64_t m = pickup;
    for (std::uint32_t k = i; k <= n; ++k) {
      const std::int64_t o = k < n ? values[k] : -1;
      const double t = data.detour(dag, m, delivery, o) + c;
      if (t < bound && t < bestCost_) {
        if (!(dD + f <= data.capacity)) break;
        // The tables only filter here; the sequence is built and checked exactly just for
        // candidates that already beat the best cost.
        if (data.forwardStep(dag, h, m, delivery) <= data.backwardStep(dag, s.backwardTimeOf(o), o, delivery)) {
          buildSequence(i, k);
          if (s.checkRoute(dag, std::span<const std::int64_t>(sequence_))) {
            bestCost_ = t;
            bestPickupPosition_ = i;
            bestDeliveryPosition_ = k;
            found = true;
          }
        }
      }
      if (o < 0) break;
      f += data.inTable(o) ? data.loadDelta[static_cast<std::size_t>(o)] : 0.0;
      // From here the request rides past o before its delivery. If that overloads the vehicle at
      // o, each larger k overloads it there too, so the scan for this i ends: capacity 4, load 3
      // and a delta of 2 give 5.
      if (!(f <= data.capacity)) break;
      h = data.forwardStep(dag, h, m, o);
      // The same holds for time: once o starts later than its latest start, a delivery placed
      // further on cannot repair it.
      if (!(h <= s.backwardTimeOf(o))) break;
      m = o;
    }
  }
  // bestCost_ equals the bound when nothing was accepted and the positions may come from an
  // earlier call, so the flag decides.
  if (!found) return {};
  DarpInsertion result;
  result.route = static_cast<std::int64_t>(route);
  result.pickup = pickup;
  result.delivery = delivery;
  result.pickupPosition = bestPickupPosition_;
  result.deliveryPosition = bestDeliveryPosition_;
  result.cost = bestCost_;
  return result;
}

void DarpPairInsertion::buildSequence(std::uint32_t i, std::uint32_t k) {
  const std::uint32_t n = values_.size();
  sequence_.clear();
  sequence_.reserve(std::size_t{n} + 2);
  for (std::uint32_t p = 0; p <= n; ++p) {
    // The pick-up is pushed before the delivery, so i = k puts them side by side in that order.
    // For route 7, 8 with i = 1 and k = 2 the result is 7, pick-up, 8, delivery; the loop runs to
    // p = n to allow insertion at the end.
    if (p == i) sequence_.push_back(pickup_);
    if (p == k) sequence_.push_back(delivery_);
    if (p < n) sequence_.push_back(values_[p]);
  }
}

}  // namespace vorlan
