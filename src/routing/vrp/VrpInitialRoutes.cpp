/*
 * Builds starting routes for a routing model by greedy insertion, and can repair a set of routes
 * that uses more trucks than there are. Construction opens routes from the fixed start pieces,
 * then places the fixed end pieces and then the free customers, an item going in only once its
 * outside predecessors stand on routes. Items are appended at the end of a route, so load, time
 * and owner are kept as running values. A failed construction gives an empty result. The repair is
 * a separate step on finished routes and may insert at any position.
 */
#include "routing/vrp/VrpInitialRoutes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/UnionFind.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

namespace {

constexpr double kRouteTolerance = 1e-6;
constexpr double kRouteInf = std::numeric_limits<double>::infinity();
// List numbers are unsigned 32-bit, so the list fields here are 64-bit signed to leave room for
// this marker.
constexpr std::int64_t kNoList = -1;

// Only free customers become items of customerItems, and the repair declines a model that has any
// other kind.
bool isFreeCustomer(const VrpModel& m, std::uint32_t c) {
  return !m.fixedFirst[c] && !m.fixedLast[c] && !m.fixedPredecessor[c] && !m.fixedSuccessor[c];
}

const std::vector<double>& capacitiesOf(const VrpModel& m, std::uint32_t t) {
  // The shared empty vector lets the function return a reference even when the type's format index
  // is out of range.
  static const std::vector<double> kNone;
  const std::uint32_t f = m.truckTypes[t].formatIndex;
  return f < m.truckFormats.size() ? m.truckFormats[f].capacities : kNone;
}

// A missing format or entry means no limit: against infinity the check in incrementalFits passes.
double incrementalCapacityOf(const VrpModel& m, std::uint32_t t, std::size_t i) {
  const std::uint32_t f = m.truckTypes[t].formatIndex;
  if (f >= m.truckFormats.size() || i >= m.truckFormats[f].incrementalCapacities.size()) return kRouteInf;
  return m.truckFormats[f].incrementalCapacities[i];
}

// A fixed piece with the truck list that owns it.
struct OwnedPiece {
  std::uint32_t truckType = 0;
  std::int64_t list = kNoList;
  VrpRoute customers;
};

// Only the front customer of a list's fixed starts is read; the rest of the piece comes from the
// fixedSuccessor links. Start 3 with links 3 to 5 and 5 to 8 gives {3, 5, 8}. Lists without a
// fixed start yield no piece.
std::vector<OwnedPiece> ownedStartRoutes(const VrpModel& m) {
  std::vector<OwnedPiece> pieces;
  const std::size_t limit = m.nbCustomers();
  for (std::uint32_t t = 0; t < m.truckTypes.size(); ++t) {
    const VrpModel::TruckType& type = m.truckTypes[t];
    for (const std::uint32_t list : type.truckLists) {
      const auto it = type.fixedStarts.find(list);
      if (it == type.fixedStarts.end() || it->second.empty()) continue;
      OwnedPiece piece{t, list, {it->second.front()}};
      // Bounded by n so that a cycle in the fixed links cannot loop.
      while (piece.customers.size() <= limit && m.fixedSuccessor[piece.customers.back()])
        piece.customers.push_back(m.fixedSuccessor[piece.customers.back()]->customer);
      pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

// Mirror of ownedStartRoutes: the walk goes backwards from the last customer, so the piece is
// gathered back to front and must be reversed into driving order. End 9 with predecessors 7 and
// then 4 is gathered as {9, 7, 4} and returned as {4, 7, 9}.
std::vector<OwnedPiece> ownedEndSequences(const VrpModel& m) {
  std::vector<OwnedPiece> pieces;
  const std::size_t limit = m.nbCustomers();
  for (std::uint32_t t = 0; t < m.truckTypes.size(); ++t) {
    const VrpModel::TruckType& type = m.truckTypes[t];
    for (const std::uint32_t list : type.truckLists) {
      const auto it = type.fixedEnds.find(list);
      if (it == type.fixedEnds.end() || it->second.empty()) continue;
      OwnedPiece piece{t, list, {it->second.front()}};
      while (piece.customers.size() <= limit && m.fixedPredecessor[piece.customers.back()])
        piece.customers.push_back(m.fixedPredecessor[piece.customers.back()]->customer);
      std::reverse(piece.customers.begin(), piece.customers.end());
      pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

bool listHasFixedStart(const VrpModel& m, std::uint32_t t, std::int64_t list) {
  // Must precede the cast below, which would turn -1 into a huge list number.
  if (list == kNoList) return false;
  const auto& starts = m.truckTypes[t].fixedStarts;
  const auto it = starts.find(static_cast<std::uint32_t>(list));
  return it != starts.end() && !it->second.empty();
}

// Customers that are appended together, in this order, to one route. The sequence is never empty,
// since place reads its front, and items with smaller keys are placed earlier.
struct Item {
  double key = 0;
  VrpRoute sequence;
  std::int64_t list = kNoList;  // the truck list owning a fixed end piece
};

// Equal keys are ordered by customer numbers, so the result does not depend on how the items were
// collected. The keys are compared exactly, because a tolerance would not give the consistent
// ordering a sort needs.
void sortItems(std::vector<Item>& items) {
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.sequence < b.sequence;
  });
}

// The state of a route after its last customer, which lets an append be judged without rescanning
// the route. remaining falls with each item and has one entry per capacity of the truck format;
// runningLoad rises and has one entry per incremental constraint. In time mode, time is when
// service at the last customer ends.
struct RouteState {
  VrpRoute customers;
  std::vector<double> remaining;
  std::vector<double> runningLoad;
  double time = 0;
  std::int64_t owner = kNoList;  // the truck list whose fixed pieces the route carries
};

// Where a customer was placed: truck type and route, or type -1.
struct Placement {
  std::int64_t truckType = -1;
  std::size_t route = 0;
};

// Builder for a single run. groups_ and placed_ must agree: a placed customer's entry names the
// route that holds it. Routes are only added at the back of a group, so those indices stay valid
// until run hands the routes out.
class GreedyInsertion {
public:
  GreedyInsertion(const VrpModel& model, bool timeMode)
      : m_(model), timeMode_(timeMode), n_(model.nbCustomers()), placed_(model.nbCustomers()) {}

  VrpRouteGroups run();

private:
  // In time mode candidates are ranked by timing, otherwise by score; truckType -1 means that
  // nothing has been found yet.
  struct Choice {
    std::int64_t truckType = -1;
    std::int64_t route = -1;  // -1: a new route
    SequenceLateness timing;
    double score = kRouteInf;
  };

  bool startFixedRoutes();
  std::vector<Item> customerItems() const;
  std::vector<Item> endPieceItems() const;
  bool ready(const Item& item) const;
  bool place(const Item& item);
  bool skipTruckType(std::uint32_t t, std::uint32_t f) const;
  std::vector<std::uint32_t> outsidePredecessors(const Item& item) const;
  bool precedencesKept(const std::vector<std::uint32_t>& outside, std::int64_t t, std::int64_t r) const;
  bool ownerAccepts(const Item& item, std::uint32_t t, const RouteState* route) const;
  bool incrementalFits(std::uint32_t t, const std::vector<double>& running, const VrpRoute& sequence) const;
  bool onTime(const SequenceLateness& timing, const VrpRoute& sequence) const;
  bool beats(const Choice& candidate, const Choice& best) const;
  std::vector<double> demandOf(const VrpRoute& sequence) const;
  void append(const Item& item, std::uint32_t t, std::size_t r, const std::vector<double>& demand, double time);

  const VrpModel& m_;
  bool timeMode_;
  std::uint32_t n_;
  std::vector<std::vector<RouteState>> groups_;
  std::vector<Placement> placed_;
};

// The result has one entry per capacity constraint whatever the truck format, which is why the
// loops that subtract it from remaining are bounded by both sizes.
std::vector<double> GreedyInsertion::demandOf(const VrpRoute& sequence) const {
  std::vector<double> demand(m_.capacityConstraints.size(), 0.0);
  for (std::size_t i = 0; i < demand.size(); ++i)
    for (const std::uint32_t c : sequence) demand[i] += m_.capacityConstraints[i].demands[c];
  return demand;
}

// Turns the fixed start pieces into routes and replays their loads and times. False means that a
// piece misses a due time although lateness is ruled out. Loads are subtracted unchecked, so
// remaining can start below zero; capacitySlackScore then turns away even an item without demand.
bool GreedyInsertion::startFixedRoutes() {
  groups_.assign(m_.truckTypes.size(), {});
  for (OwnedPiece& piece : ownedStartRoutes(m_)) {
    RouteState state;
    state.owner = piece.list;
    state.customers = std::move(piece.customers);
    groups_[piece.truckType].push_back(std::move(state));
  }
  // In time mode every truck exists from the start, so unused trucks compete with used ones on
  // lateness. Otherwise a route is opened only when no existing one accepts an item.
  if (timeMode_)
    for (std::uint32_t t = 0; t < groups_.size(); ++t)
      while (groups_[t].size() < m_.truckTypes[t].nbTrucks) groups_[t].emplace_back();
  const bool hardTimes = m_.hasTimeWindows() && m_.noLatenessMode;
  for (std::uint32_t t = 0; t < groups_.size(); ++t) {
    for (std::size_t r = 0; r < groups_[t].size(); ++r) {
      RouteState& route = groups_[t][r];
      route.remaining = capacitiesOf(m_, t);
      route.runningLoad.assign(m_.incrementalCapacityConstraints.size(), 0.0);
      const std::vector<double> demand = demandOf(route.customers);
      for (std::size_t i = 0; i < route.remaining.size() && i < demand.size(); ++i) route.remaining[i] -= demand[i];
      double time = 0;
      // Index n_, one past the last customer, is the depot.
      std::uint32_t previous = n_;
      for (const std::uint32_t c : route.customers) {
        for (std::size_t i = 0; i < route.runningLoad.size(); ++i)
          route.runningLoad[i] += m_.incrementalCapacityConstraints[i].demands[c];
        placed_[c] = Placement{t, r};
        // Loads and placements are recorded above in either case; only the clock is skipped when
        // nothing will read it.
        if (!timeMode_ && !hardTimes) continue;
        const TimeWindow& w = m_.timeWindows[c];
        // The due time bounds the end of service: arriving at 10 with ready time 12 and service
        // time 5 gives 17, and 17 is what gets compared.
        time = std::max(w.readyTime, time + m_.travelTime(previous, c)) + w.serviceTime;
        previous = c;
        if (hardTimes && time > w.dueTime && !approxEqual(time, w.dueTime, kRouteTolerance)) return false;
      }
      route.time = time;
    }
  }
  return true;
}

// Free customers tied by precedences go in as one item, in a precedence
// order (smallest number first among the ready ones), so that they share a
// route whose capacity was judged for all of them; the item's key is the
// smallest due-time key, or the summed relative demand. A component with a
// cycle stays apart, customer by customer.
std::vector<Item> GreedyInsertion::customerItems() const {
  UnionFind components(n_);
  for (std::uint32_t b = 0; b < n_; ++b) {
    if (!isFreeCustomer(m_, b)) continue;
    // Only direct links between free customers join them. A predecessor with a fixed position
    // stays outside the item and is dealt with by ready and precedencesKept.
    m_.successors[b].forEachSet([&](std::uint32_t c) {
      if (isFreeCustomer(m_, c)) components.unite(b, c);
    });
  }
  std::vector<std::vector<std::uint32_t>> members(n_);
  // Visiting c in ascending order keeps each group sorted, which the selection below relies on to
  // take the smallest ready number first.
  for (std::uint32_t c = 0; c < n_; ++c)
    if (isFreeCustomer(m_, c)) members[components.find(c)].push_back(c);
  std::vector<Item> items;
  // In time mode the key is the latest start of service, so due time 50 with service time 8 gives
  // 42 and urgent customers come first. Otherwise it is a negated demand, so large customers come
  // first.
  const auto keyOf = [&](std::uint32_t c) {
    const TimeWindow& w = m_.timeWindows[c];
    return timeMode_ ? w.dueTime - w.serviceTime : relativeDemand(m_, c);
  };
  for (std::uint32_t root = 0; root < n_; ++root) {
    const std::vector<std::uint32_t>& group = members[root];
    if (group.empty()) continue;
    VrpRoute order;
    std::vector<bool> done(group.size(), false);
    // Each pass emits the first customer with no pending predecessor in the group and then
    // restarts from the front. Group {2, 5, 7} with 5 and 7 both before 2 gives 5, 7, 2. A pass
    // that emits nothing ends the loop, either because all are done or because a cycle blocks the
    // rest.
    for (bool progress = true; progress;) {
      progress = false;
      for (std::size_t k = 0; k < group.size(); ++k) {
        if (done[k]) continue;
        bool waits = false;
        for (std::size_t q = 0; q < group.size() && !waits; ++q)
          waits = !done[q] && q != k && m_.predecessors[group[k]].test(group[q]);
        if (waits) continue;
        done[k] = true;
        order.push_back(group[k]);
        progress = true;
        break;
      }
    }
    // A cycle was found, so the partial order is dropped. As single items its customers wait for
    // each other and are never ready, and run ends without routes.
    if (order.size() != group.size()) {
      for (const std::uint32_t c : group) items.push_back(Item{keyOf(c), {c}, kNoList});
      continue;
    }
    // The minimum needs infinity as its start and the sum needs zero. Keys -0.3 and -0.2 add up to
    // -0.5, so a heavy group sorts ahead of its single members.
    double key = timeMode_ ? kRouteInf : 0.0;
    for (const std::uint32_t c : order) key = timeMode_ ? std::min(key, keyOf(c)) : key + keyOf(c);
    items.push_back(Item{key, std::move(order), kNoList});
  }
  sortItems(items);
  return items;
}

std::vector<Item> GreedyInsertion::endPieceItems() const {
  std::vector<Item> items;
  for (OwnedPiece& piece : ownedEndSequences(m_)) {
    double key = 0;
    if (timeMode_) {
      // The piece that tolerates the least delay gets the smallest key and is placed first.
      key = sequenceStartSlack(m_, piece.customers);
    } else {
      for (const std::uint32_t c : piece.customers) key += relativeDemand(m_, c);
    }
    items.push_back(Item{key, std::move(piece.customers), piece.list});
  }
  sortItems(items);
  return items;
}

// A predecessor inside the item does not block it, whatever its position there;
// outsidePredecessors checks the order. Customers of fixed starts count as placed from the
// beginning.
bool GreedyInsertion::ready(const Item& item) const {
  bool allPlaced = true;
  for (const std::uint32_t c : item.sequence) {
    m_.predecessors[c].forEachSet([&](std::uint32_t p) {
      if (placed_[p].truckType >= 0) return;
      if (std::find(item.sequence.begin(), item.sequence.end(), p) == item.sequence.end()) allPlaced = false;
    });
  }
  return allPlaced;
}

// Only positions before k count as inside. A predecessor standing later in the item is therefore
// reported as outside, and since it is not placed yet, precedencesKept refuses every route for the
// item. A predecessor shared by two customers is listed twice, which merely repeats a check.
std::vector<std::uint32_t> GreedyInsertion::outsidePredecessors(const Item& item) const {
  std::vector<std::uint32_t> outside;
  for (std::size_t k = 0; k < item.sequence.size(); ++k) {
    const auto earlier = item.sequence.begin() + static_cast<std::ptrdiff_t>(k);
    m_.predecessors[item.sequence[k]].forEachSet([&](std::uint32_t p) {
      if (std::find(item.sequence.begin(), earlier, p) == earlier) outside.push_back(p);
    });
  }
  return outside;
}

// An absent fixing rules nothing out; a present one must name type t, also when it comes from the
// link to a fixed neighbour.
bool GreedyInsertion::skipTruckType(std::uint32_t t, std::uint32_t f) const {
  if (m_.fixedFirst[f] && *m_.fixedFirst[f] != t) return true;
  if (m_.fixedLast[f] && *m_.fixedLast[f] != t) return true;
  if (m_.fixedPredecessor[f] && m_.fixedPredecessor[f]->truckType != t) return true;
  if (m_.fixedSuccessor[f] && m_.fixedSuccessor[f]->truckType != t) return true;
  return m_.truckTypes[t].incompatibleCustomers.contains(f);
}

// Every predecessor of the item's customers that is not earlier in the
// item (`outside`) stands on route r of type t (r = -1: a new route, so
// there must be none).
bool GreedyInsertion::precedencesKept(const std::vector<std::uint32_t>& outside, std::int64_t t, std::int64_t r) const {
  for (const std::uint32_t p : outside) {
    // Being on the same route is enough: items go to the end, so whatever is already there comes
    // before them.
    const Placement& where = placed_[p];
    if (r < 0 || where.truckType != t || where.route != static_cast<std::size_t>(r)) return false;
  }
  return true;
}

// A fixed last piece goes to its own truck's route when that truck has a
// fixed start, else to a route no truck's pieces claim yet; free customers
// go anywhere.
bool GreedyInsertion::ownerAccepts(const Item& item, std::uint32_t t, const RouteState* route) const {
  if (item.list == kNoList) return true;
  // The route of a truck with a fixed start has existed since startFixedRoutes, so a new route
  // (null) is never right for its end piece.
  if (listHasFixedStart(m_, t, item.list)) return route != nullptr && route->owner == item.list;
  return route == nullptr || route->owner == kNoList;
}

// The limit holds after each customer and not just for the total. With load 4, demands 5 and then
// -3 against a capacity of 8 fail at 9, although the sum would be 6. An empty running vector
// stands for a new route with no load.
bool GreedyInsertion::incrementalFits(std::uint32_t t, const std::vector<double>& running,
                                      const VrpRoute& sequence) const {
  for (std::size_t i = 0; i < m_.incrementalCapacityConstraints.size(); ++i) {
    const double capacity = incrementalCapacityOf(m_, t, i);
    double load = i < running.size() ? running[i] : 0.0;
    for (const std::uint32_t c : sequence) {
      load += m_.incrementalCapacityConstraints[i].demands[c];
      if (load > capacity && !approxEqual(load, capacity, kRouteTolerance)) return false;
    }
  }
  return true;
}

// In the no-lateness mode a placement must meet every due time and still
// reach the depot by the horizon.
bool GreedyInsertion::onTime(const SequenceLateness& timing, const VrpRoute& sequence) const {
  if (!(m_.hasTimeWindows() && m_.noLatenessMode)) return true;
  if (!(timing.lateness <= kRouteTolerance)) return false;
  // The start time plus the duration is the end of service at the last customer, to which the trip
  // home is added.
  const double back = timing.startTime + timing.duration + m_.travelTime(sequence.back(), n_);
  return back <= m_.horizon || approxEqual(back, m_.horizon, kRouteTolerance);
}

// Comparisons are strict, so on a tie the candidate met first stays: the lower truck type, then
// the lower route index. In time mode duration matters only between equal latenesses.
bool GreedyInsertion::beats(const Choice& candidate, const Choice& best) const {
  if (best.truckType < 0) return true;
  if (!timeMode_) return candidate.score < best.score;
  if (candidate.timing.lateness != best.timing.lateness) return candidate.timing.lateness < best.timing.lateness;
  return candidate.timing.duration < best.timing.duration;
}

// Checks no limits itself; place must have judged the item first. The given time replaces the
// route's clock. An end piece claims the route for its truck list, after which ownerAccepts
// refuses the end pieces of other lists.
void GreedyInsertion::append(const Item& item, std::uint32_t t, std::size_t r, const std::vector<double>& demand,
                             double time) {
  RouteState& route = groups_[t][r];
  for (const std::uint32_t c : item.sequence) {
    route.customers.push_back(c);
    placed_[c] = Placement{t, r};
    for (std::size_t i = 0; i < route.runningLoad.size(); ++i)
      route.runningLoad[i] += m_.incrementalCapacityConstraints[i].demands[c];
  }
  for (std::size_t i = 0; i < route.remaining.size() && i < demand.size(); ++i) route.remaining[i] -= demand[i];
  route.time = time;
  if (item.list != kNoList) route.owner = item.list;
}

// Tries the existing routes first and considers a new one only when none of them accepts the item.
// If the types that could carry it have no truck left, the first of them gets a surplus route, so
// a group can outgrow its truck count. False means that no type can take the item at all.
bool GreedyInsertion::place(const Item& item) {
  const std::uint32_t f = item.sequence.front();
  const std::vector<double> demand = demandOf(item.sequence);
  const std::vector<std::uint32_t> outside = outsidePredecessors(item);
  Choice best;
  for (std::uint32_t t = 0; t < groups_.size(); ++t) {
    if (skipTruckType(t, f)) continue;
    const std::vector<double>& cap = capacitiesOf(m_, t);
    for (std::size_t r = 0; r < groups_[t].size(); ++r) {
      const RouteState& route = groups_[t][r];
      // On an empty route the depot takes the place of the last customer.
      const std::uint32_t last = route.customers.empty() ? n_ : route.customers.back();
      if (!m_.canAppend(t, last, f)) continue;
      Choice candidate{t, static_cast<std::int64_t>(r), {}, capacitySlackScore(cap, route.remaining, demand)};
      // Written as a negated comparison so that a NaN score, as from 0 / 0 with a zero capacity,
      // is refused too. In time mode the score serves only as this filter.
      if (!(candidate.score < kRouteInf)) continue;
      if (!ownerAccepts(item, t, &route) || !precedencesKept(outside, t, static_cast<std::int64_t>(r)) ||
          !incrementalFits(t, route.runningLoad, item.sequence))
        continue;
      if (timeMode_) {
        candidate.timing = sequenceLateness(m_, last, route.time, item.sequence);
        if (!onTime(candidate.timing, item.sequence)) continue;
      }
      if (beats(candidate, best)) best = candidate;
    }
  }
  std::int64_t fallback = -1;
  if (best.truckType < 0) {
    for (std::uint32_t t = 0; t < groups_.size(); ++t) {
      if (skipTruckType(t, f) || !m_.canServe(t, f)) continue;
      const std::vector<double>& cap = capacitiesOf(m_, t);
      // A new truck has everything left, so its capacities also serve as the remaining amounts.
      Choice candidate{t, -1, {}, capacitySlackScore(cap, cap, demand)};
      if (!(candidate.score < kRouteInf)) continue;
      if (!ownerAccepts(item, t, nullptr) || !precedencesKept(outside, t, -1) || !incrementalFits(t, {}, item.sequence))
        continue;
      if (groups_[t].size() < m_.truckTypes[t].nbTrucks) {
        if (timeMode_) {
          candidate.timing = sequenceLateness(m_, n_, 0, item.sequence);
          if (!onTime(candidate.timing, item.sequence)) {
            if (fallback < 0) fallback = t;
            continue;
          }
        }
        if (beats(candidate, best)) best = candidate;
      } else if (fallback < 0) {
        fallback = t;
      }
    }
  }
  double time = kRouteInf;  // a fallback route is judged infinitely late from now on
  if (best.truckType < 0) {
    if (fallback < 0) return false;
    // best.route is still -1 here, so the code below opens a new route.
    best.truckType = fallback;
  } else {
    time = best.timing.startTime + best.timing.duration;
  }
  const auto t = static_cast<std::uint32_t>(best.truckType);
  std::size_t r = 0;
  if (best.route < 0) {
    RouteState fresh;
    fresh.remaining = capacitiesOf(m_, t);
    fresh.runningLoad.assign(m_.incrementalCapacityConstraints.size(), 0.0);
    // Growing the group may move its routes in memory, so append is given an index and looks the
    // route up itself.
    groups_[t].push_back(std::move(fresh));
    r = groups_[t].size() - 1;
  } else {
    r = static_cast<std::size_t>(best.route);
  }
  append(item, t, r, demand, time);
  return true;
}

// End pieces go before free customers: a piece whose truck has a fixed start can go on that one
// route only and must find its capacity there unspent.
VrpRouteGroups GreedyInsertion::run() {
  if (!startFixedRoutes()) return {};
  std::vector<Item> order = endPieceItems();
  for (Item& item : customerItems()) order.push_back(std::move(item));
  // An item waits until the predecessors of its customers are placed; each
  // placement may release waiting items, taken in their original order.
  std::vector<Item> waiting;
  for (Item& item : order) {
    if (!ready(item)) {
      waiting.push_back(std::move(item));
      continue;
    }
    if (!place(item)) return {};
    // Restarts from the front after each release, because one placement can free an item that was
    // passed over. If A waits for B and B for C, placing C releases B, and the next pass releases
    // A.
    for (bool progress = true; progress;) {
      progress = false;
      for (std::size_t w = 0; w < waiting.size(); ++w) {
        if (!ready(waiting[w])) continue;
        const Item released = std::move(waiting[w]);
        waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(w));
        if (!place(released)) return {};
        progress = true;
        break;
      }
    }
  }
  if (!waiting.empty()) return {};  // a cycle of precedences
  VrpRouteGroups result(groups_.size());
  for (std::size_t t = 0; t < groups_.size(); ++t) {
    for (RouteState& route : groups_[t]) {
      // In time mode the order must stay as it was judged, since the arrival times depend on it.
      if (!timeMode_) nearestNeighbourReorder(m_, route.customers);
      // Trucks that received nothing stay in the result as empty routes.
      result[t].push_back(std::move(route.customers));
    }
  }
  return result;
}

}  // namespace

// Padding goes behind the fixed pieces, so these keep the first indices of their group. A type
// with more pieces than trucks is not cut down.
VrpRouteGroups fixedStartRoutes(const VrpModel& model, bool pad) {
  VrpRouteGroups groups(model.truckTypes.size());
  for (OwnedPiece& piece : ownedStartRoutes(model)) groups[piece.truckType].push_back(std::move(piece.customers));
  if (pad)
    for (std::size_t t = 0; t < groups.size(); ++t)
      while (groups[t].size() < model.truckTypes[t].nbTrucks) groups[t].emplace_back();
  return groups;
}

// The sequences come ordered by truck type and then by truck list, but which truck owns each one
// is no longer visible.
std::vector<VrpRoute> fixedEndSequences(const VrpModel& model) {
  std::vector<VrpRoute> pieces;
  for (OwnedPiece& piece : ownedEndSequences(model)) pieces.push_back(std::move(piece.customers));
  return pieces;
}

// Sums the shares of capacity still unused after taking the demand, so a lower score is a tighter
// fit. Capacities 10 and 20 with 6 and 10 remaining and demands 4 and 5 give 0.2 + 0.25 = 0.45. A
// demand that does not fit gives infinity. The first two vectors need at least as many entries as
// demand.
double capacitySlackScore(const std::vector<double>& capacities, const std::vector<double>& remaining,
                          const std::vector<double>& demand) {
  double score = 0;
  for (std::size_t i = 0; i < demand.size(); ++i) {
    if (demand[i] > remaining[i] && !approxEqual(demand[i], remaining[i], kRouteTolerance)) return kRouteInf;
    score += (remaining[i] - demand[i]) / capacities[i];
  }
  return score;
}

// startTime is when the vehicle leaves startNode. Leaving at 10 with travel 5, ready time 20,
// service 4 and due time 22 ends service at 24: lateness 2, duration 14. The duration includes
// waiting but not the trip back to the depot, and lateness is summed over the customers. An empty
// sequence gives zero for both.
SequenceLateness sequenceLateness(const VrpModel& model, std::uint32_t startNode, double startTime,
                                  const VrpRoute& sequence) {
  double time = startTime;
  double lateness = 0;
  std::uint32_t previous = startNode;
  for (const std::uint32_t c : sequence) {
    const TimeWindow& w = model.timeWindows[c];
    time = std::max(w.readyTime, time + model.travelTime(previous, c)) + w.serviceTime;
    lateness += std::max(0.0, time - w.dueTime);
    previous = c;
  }
  return SequenceLateness{lateness, time - startTime, startTime};
}

// Needs a non-empty sequence. elapsed adds up service and travel without waiting, and the smallest
// margin wins. Say the first customer has window 10 to 40 and service 5, and the second has travel
// 10, service 5 and due time 45: the margins are 30 and 45 - 20 = 25. With horizon 100 and a trip
// home of 15 the last margin is 65, so the result is 25.
double sequenceStartSlack(const VrpModel& model, const VrpRoute& sequence) {
  const std::uint32_t f = sequence.front();
  double elapsed = model.timeWindows[f].serviceTime;
  double slack = model.timeWindows[f].dueTime - model.timeWindows[f].readyTime;
  for (std::size_t k = 1; k < sequence.size(); ++k) {
    const std::uint32_t c = sequence[k];
    elapsed += model.travelTime(sequence[k - 1], c) + model.timeWindows[c].serviceTime;
    slack = std::min(slack, model.timeWindows[c].dueTime - elapsed);
  }
  return std::min(slack, model.horizon - (elapsed + model.travelTime(sequence.back(), model.nbCustomers())));
}

// Negated so that an ascending sort puts large customers first: demands of 3 out of 10 and 5 out
// of 20 give -0.55. The capacities are those of the constraints, not of a truck format.
double relativeDemand(const VrpModel& model, std::uint32_t customer) {
  double sum = 0;
  for (const CapacityConstraint& cc : model.capacityConstraints) sum += cc.demands[customer] / cc.truckCapacity;
  return -sum;
}

// Reorders the stretch from the first to the last free customer and leaves what lies before and
// after it in place. Costs are taken from truck type 0 whatever type drives the route, hence the
// return when there are no types.
void nearestNeighbourReorder(const VrpModel& model, VrpRoute& route) {
  std::size_t first = route.size();
  std::size_t last = 0;
  for (std::size_t k = 0; k < route.size(); ++k) {
    if (!isFreeCustomer(model, route[k])) continue;
    if (first == route.size()) first = k;
    last = k;
  }
  if (first == route.size() || model.truckTypes.empty()) return;
  // A copy is needed because the stretch is overwritten while customers are still being chosen
  // from it.
  std::vector<std::uint32_t> pool(route.begin() + static_cast<std::ptrdiff_t>(first),
                                  route.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  std::uint32_t previous = first == 0 ? model.nbCustomers() : route[first - 1];
  for (std::size_t k = first; k <= last; ++k) {
    std::size_t best = pool.size();
    double bestCost = kRouteInf;
    for (std::size_t p = 0; p < pool.size(); ++p) {
      // A customer waits for its predecessors still in the pool.
      const bool waits = std::any_of(pool.begin(), pool.end(),
                                     [&](std::uint32_t q) { return model.predecessors[pool[p]].test(q); });
      if (waits) continue;
      const double cost = model.arcCost(0, previous, pool[p]);
      // The first candidate is taken at any cost, so an infinite cost is not mistaken for a
      // precedence cycle below. Equal costs go to the smaller customer number.
      if (best == pool.size() || cost < bestCost || (cost == bestCost && pool[p] < pool[best])) {
        best = p;
        bestCost = cost;
      }
    }
    if (best == pool.size()) best = 0;  // a precedence cycle: keep the pool order
    route[k] = pool[best];
    previous = pool[best];
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(best));
  }
}

// Empty routes give no column, and a failed construction gives an empty list.
std::vector<VrpColumn> initialColumns(const VrpModel& model, bool timeMode) {
  const VrpRouteGroups groups = buildInitialRoutes(model, timeMode);
  std::vector<VrpColumn> columns;
  for (std::size_t t = 0; t < groups.size(); ++t)
    for (const VrpRoute& route : groups[t])
      if (!route.empty()) columns.push_back(VrpColumn{static_cast<std::uint32_t>(t), route, -kRouteInf});
  return columns;
}

namespace {

// Regret insertion of `loose` into the routes of `routes` (one group per
// truck type, padded with empty routes up to each type's truck count):
// at each step the customer whose best place beats its place on any other
// route by most (one with a single admissible route first) goes to that
// best place. The cheapest place of every customer on every route is kept
// and recomputed only for the route that changed. False when a customer
// has no admissible place left.
class RegretInsertion {
public:
  // The routes are changed in place, also when run fails, so the caller should pass a copy it can
  // discard. run neither adds nor removes routes, which keeps the slots valid.
  RegretInsertion(const VrpModel& model, VrpRouteGroups& routes)
      : m_(model), n_(model.nbCustomers()), routes_(routes),
        punctual_(model.hasTimeWindows() && (model.noLatenessMode || model.latenessForbidden)) {
    for (std::uint32_t t = 0; t < routes_.size(); ++t)
      for (std::size_t r = 0; r < routes_[t].size(); ++r) slots_.push_back({t, r});
  }

  bool run(std::vector<std::uint32_t> loose) {
    // Row i belongs to loose[i] and column k to slots_[k], so rows and customers must be erased
    // together.
    std::vector<std::vector<Place>> places(loose.size(), std::vector<Place>(slots_.size()));
    for (std::size_t i = 0; i < loose.size(); ++i)
      for (std::size_t k = 0; k < slots_.size(); ++k) places[i][k] = cheapest(loose[i], k);
    while (!loose.empty()) {
      std::size_t chosen = loose.size();
      std::size_t chosenSlot = 0;
      double chosenRegret = -kRouteInf;
      double chosenCost = kRouteInf;
      for (std::size_t i = 0; i < loose.size(); ++i) {
        double best = kRouteInf;
        double second = kRouteInf;
        std::size_t slot = slots_.size();
        for (std::size_t k = 0; k < slots_.size(); ++k) {
          const double cost = places[i][k].increase;
          // Tracks the two lowest increases in one pass: 7, 3, 5 end with best 3 and second 5, a
          // regret of 2.
          if (cost < best) {
            second = best;
            best = cost;
            slot = k;
          } else if (cost < second) {
            second = cost;
          }
        }
        if (slot == slots_.size()) return false;
        // With a single admissible route the regret is infinite, which puts the customer ahead of
        // those with alternatives. Among several such customers the cheapest insertion goes first.
        const double regret = second == kRouteInf ? kRouteInf : second - best;
        if (regret > chosenRegret || (regret == chosenRegret && best < chosenCost)) {
          chosen = i;
          chosenSlot = slot;
          chosenRegret = regret;
          chosenCost = best;
        }
      }
      const Slot& where = slots_[chosenSlot];
      VrpRoute& route = routes_[where.type][where.route];
      // Has to happen before the erasures below, which shift the rows that chosen refers to.
      route.insert(route.begin() + static_cast<std::ptrdiff_t>(places[chosen][chosenSlot].position), loose[chosen]);
      loose.erase(loose.begin() + static_cast<std::ptrdiff_t>(chosen));
      places.erase(places.begin() + static_cast<std::ptrdiff_t>(chosen));
      // The load and the positions of this one route have changed, so only its column is out of
      // date.
      for (std::size_t i = 0; i < loose.size(); ++i) places[i][chosenSlot] = cheapest(loose[i], chosenSlot);
    }
    return true;
  }

private:
  struct Slot {
    std::uint32_t type = 0;
    std::size_t route = 0;
  };
  // The default, an infinite increase, means that the route has no admissible position.
  struct Place {
    double increase = kRouteInf;
    std::size_t position = 0;
  };

  // Adds the load up from the whole route on each call. A truck format with fewer capacities than
  // the model has constraints accepts nobody.
  bool fitsLoad(std::uint32_t t, const VrpRoute& route, std::uint32_t c) const {
    const std::vector<double>& capacities = capacitiesOf(m_, t);
    for (std::size_t i = 0; i < m_.capacityConstraints.size(); ++i) {
      if (i >= capacities.size()) return false;
      double load = m_.capacityConstraints[i].demands[c];
      for (const std::uint32_t v : route) load += m_.capacityConstraints[i].demands[v];
      if (load > capacities[i] && !approxEqual(load, capacities[i], kRouteTolerance)) return false;
    }
    return true;
  }

  // Judges the whole route from the depot at time 0, because an insertion also delays the
  // customers after it. The route must not be empty.
  bool onTime(const VrpRoute& route) const {
    const SequenceLateness timing = sequenceLateness(m_, n_, 0, route);
    if (!(timing.lateness <= kRouteTolerance)) return false;
    const double back = timing.startTime + timing.duration + m_.travelTime(route.back(), n_);
    return back <= m_.horizon || approxEqual(back, m_.horizon, kRouteTolerance);
  }

  // The cheapest admissible position of c on the route of slot k: within
  // the capacities and the admissible arcs, and on time when punctual.
  Place cheapest(std::uint32_t c, std::size_t k) const {
    const Slot& where = slots_[k];
    const VrpRoute& route = routes_[where.type][where.route];
    Place best;
    if (!m_.canServe(where.type, c) || !fitsLoad(where.type, route, c)) return best;
    // An empty route counts as free, so the first customer is charged the full cost of its trip.
    // Later insertions cost the difference: from 40 to 46 is an increase of 6.
    const double before = route.empty() ? 0.0 : m_.routeCost(route, where.type);
    VrpRoute candidate;
    for (std::size_t p = 0; p <= route.size(); ++p) {
      const std::uint32_t previous = p == 0 ? n_ : route[p - 1];
      const std::uint32_t next = p == route.size() ? n_ : route[p];
      if (m_.isArcForbidden(where.type, previous, c, 0) || m_.isArcForbidden(where.type, c, next, 0)) continue;
      candidate = route;
      candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(p), c);
      if (punctual_ && !onTime(candidate)) continue;
      const double increase = m_.routeCost(candidate, where.type) - before;
      // On equal cost the earliest position stays, and an infinite increase never counts as a
      // place.
      if (increase < best.increase) best = Place{increase, p};
    }
    return best;
  }

  const VrpModel& m_;
  std::uint32_t n_;
  VrpRouteGroups& routes_;
  bool punctual_;
  std::vector<Slot> slots_;
};

}  // namespace

// True when no type exceeds its truck count, either from the outset or after the repair. groups is
// replaced only on success and then holds no empty routes; on failure it is left as it was.
bool dissolveExtraRoutes(const VrpModel& model, VrpRouteGroups& groups) {
  const std::uint32_t n = model.nbCustomers();
  bool extra = false;
  for (std::size_t t = 0; t < groups.size() && t < model.truckTypes.size(); ++t)
    extra = extra || groups[t].size() > model.truckTypes[t].nbTrucks;
  if (!extra) return true;
  // The insertion costs some n^2 L^2 route evaluations (L customers per
  // route) when it starts from empty trucks.
  constexpr std::uint32_t kMaxCustomers = 500;
  // The insertion checks loads, arcs and times but neither precedences nor incremental capacities,
  // so models with these are declined, as are those with fixed customers below.
  if (n > kMaxCustomers || groups.size() > model.truckTypes.size() || model.nbPrecedences > 0 ||
      !model.incrementalCapacityConstraints.empty())
    return false;
  for (std::uint32_t c = 0; c < n; ++c)
    if (!isFreeCustomer(model, c)) return false;
  // First each type keeps its longest routes and the customers of the
  // others are inserted; when that fails, every customer is inserted into
  // empty trucks.
  for (const bool keepLongest : {true, false}) {
    // Each attempt needs a new copy, since a failed one leaves its routes half filled.
    VrpRouteGroups routes = groups;
    std::vector<std::uint32_t> loose;
    for (std::size_t t = 0; t < routes.size(); ++t) {
      std::vector<VrpRoute>& group = routes[t];
      std::stable_sort(group.begin(), group.end(),
                       [](const VrpRoute& a, const VrpRoute& b) { return a.size() > b.size(); });
      // Routes of 6, 4 and 2 customers with two trucks: the first attempt keeps 6 and 4 and
      // loosens 2 customers, the second loosens all 12.
      const std::size_t keep = keepLongest ? std::min<std::size_t>(group.size(), model.truckTypes[t].nbTrucks) : 0;
      for (std::size_t r = keep; r < group.size(); ++r) loose.insert(loose.end(), group[r].begin(), group[r].end());
      group.resize(keep);
      // Adds empty routes up to the truck count, so unused trucks can receive customers as well.
      group.resize(model.truckTypes[t].nbTrucks);
    }
    if (!RegretInsertion(model, routes).run(std::move(loose))) continue;
    for (std::vector<VrpRoute>& group : routes)
      group.erase(std::remove_if(group.begin(), group.end(), [](const VrpRoute& r) { return r.empty(); }), group.end());
    groups = std::move(routes);
    return true;
  }
  return false;
}

// A type may come back with more routes than trucks, which dissolveExtraRoutes can try to mend.
VrpRouteGroups buildInitialRoutes(const VrpModel& model, bool timeMode) {
  return GreedyInsertion(model, timeMode).run();
}

}  // namespace vorlan
