/*
 * Improves a routing solution by one round of ruin and recreate followed by local search. Clusters
 * of customers are taken out and put back one at a time at their cheapest place, then each move is
 * tried on the customers recorded as promising, until a pass changes nothing or the pass limit is
 * reached. Moves only describe a change as runs of existing routes; the engine applies it to the
 * solution at once, before the next search reads positions, loads and arcs. The run's promising
 * list, change history and route selector listen to the solution, so they must be registered
 * before the first change and removed before they go out of scope.
 */
#include "localsearch/routing/IlsEngine.h"

#include <algorithm>
#include <limits>

#include "core/NumericHelpers.h"

namespace vorlan {

// Differences within the tolerance do not count as gains; otherwise rounding could let two moves
// undo each other again and again.
bool ilsImproving(double v) noexcept { return v < 0 && !approxEqual(v, 0, 1e-6); }

bool ilsBetter(double v, double w) noexcept { return v < w && !approxEqual(v, w, 1e-6); }

// Must be called before the first search of each run, since the pointers refer to objects that
// live only that long. The stamps are cleared because they relate to the previous run's history,
// and the new one starts its own count.
void IlsMove::startRun(IlsUpdateHistoryStructure& history, IlsSelectorStructure& selector, IlsSolution& solution) {
  history_ = &history;
  selector_ = &selector;
  solution_ = &solution;
  std::fill(stamps_.begin(), stamps_.end(), 0u);
}

// Moves the k customers starting at c next to one of c's neighbours, or into an empty route. The
// empty route is priced first and sets the mark to beat. The first neighbour that beats it is
// taken without looking for a better one further down the list.
std::optional<RouteChanges> IlsRelocate::findImprovement(IlsNode& c) {
  IlsRoute* routePtr = c.route;
  if (routePtr == nullptr) return std::nullopt;
  IlsRoute& R = *routePtr;
  const std::uint32_t p = c.position;
  const std::uint32_t m = R.size();
  const std::uint32_t k = k_;
  // Positions 0 and m - 1 hold the depot, so the block must end by m - 2. With m = 5 and k = 2, p
  // = 2 is the last start that fits.
  if (p + k > m - 1) return std::nullopt;
  const IlsNode* pred = R.nodes[p - 1];
  const IlsNode* last = R.nodes[p + k - 1];
  const std::uint32_t n = data_->depot;
  // The change in length from closing the gap the block leaves. If the arcs around it measure 4
  // and 6 and the direct link 7, rem is 7 - 4 - 6 = -3. Every insertion below adds its own cost to
  // this.
  const double rem = d(pred, R.nodes[p + k]) - R.arcs[p - 1] - R.arcs[p + k - 1];
  // loads holds running totals along the route, so the block's load is a difference of two
  // entries.
  const double loadS = R.loads[p + k - 1] - R.loads[p - 1];

  double e0 = 0;
  std::optional<std::uint32_t> emptyRoute;
  if (const std::optional<std::uint32_t> e = selector_->pickEmptyRoute();
      e && loadS <= data_->capacities[*e]) {
    const double h = d(n, c.id) + d(last->id, n) + rem;
    if (ilsImproving(h)) {
      e0 = h;
      emptyRoute = e;
    }
  }
  IlsRoute* chosen = nullptr;
  std::uint32_t chosenT = 0;
  for (const IlsNeighbour& nb : (*neighbourLists_)[c.id]) {
    IlsNode& nbNode = solution_->customers()[nb.customer];
    IlsRoute* U = nbNode.route;
    if (U == nullptr || unchangedSince(c.id, *U)) continue;
    const std::uint32_t q = nbNode.position;
    if (U == &R) {
      // A neighbour inside the moved block cannot serve as an anchor. Within the same route the
      // total load does not change, hence the capacity test only for other routes.
      if (p <= q && q <= p + k - 1) continue;
    } else if (U->load() + loadS > cap(*U)) {
      continue;
    }
    std::uint32_t t = q + 1;
    double E = 0;
    // With t == p in the same route the block would go back where it was. The formula would be
    // wrong there too, as it would subtract an arc that rem has already removed, so E stays 0.
    if (!(U == &R && t == p)) {
      E = d(last, U->nodes[t]) + nb.distance + rem - U->arcs[q];
      // Resetting to 0 means that the alternative below must be a real gain, not merely less bad
      // than this one.
      if (!ilsImproving(E)) E = 0;
    }
    // Neighbours are customers, so inserting after them never reaches the place right behind the
    // starting depot. That place is tried here, before a neighbour that comes first in its route.
    if (U->nodes[q - 1]->isDepot) {
      const double J = d(U->nodes[q - 1], &c) + d(last, &nbNode) + rem - U->arcs[q - 1];
      if (ilsBetter(J, E)) {
        E = J;
        t = q;
      }
    }
    // e0 is 0 or the gain of the empty route, so this single test demands an improvement in both
    // cases.
    if (ilsBetter(E, e0)) {
      chosen = U;
      chosenT = t;
      break;
    }
  }
  if (chosen == nullptr) {
    if (!emptyRoute) return std::nullopt;
    chosen = &solution_->routes()[*emptyRoute];
    chosenT = 1;
  }
  const std::uint32_t t = chosenT;
  RouteChanges changes;
  if (chosen == &R) {
    // Runs are half-open and index the route as it stands before the change. With m = 7, p = 2, k
    // = 1 and t = 5 the new order is 0 1, 3 4, 2, 5 6. In the other branch, p = 4 and t = 2 give 0
    // 1, 4, 2 3, 5 6.
    if (t >= p) {
      changes.push_back({&R,
                         {RouteSegment::run(R, 0, p), RouteSegment::run(R, p + k, t), RouteSegment::run(R, p, p + k),
                          RouteSegment::run(R, t, m)}});
    } else {
      changes.push_back({&R,
                         {RouteSegment::run(R, 0, t), RouteSegment::run(R, p, p + k), RouteSegment::run(R, t, p),
                          RouteSegment::run(R, p + k, m)}});
    }
  } else {
    IlsRoute& U = *chosen;
    changes.push_back({&R, {RouteSegment::run(R, 0, p), RouteSegment::run(R, p + k, m)}});
    // Both changes cite positions in the old R, so they have to be applied together as one set.
    changes.push_back(
        {&U, {RouteSegment::run(U, 0, t), RouteSegment::run(R, p, p + k), RouteSegment::run(U, t, U.size())}});
  }
  return changes;
}

// Swaps k1_ customers starting at c with k2_ starting at a neighbour in another route, and returns
// the first swap that shortens the total. Pairs within one route are left out, because the gain
// treats the four cut arcs as belonging to two separate routes.
std::optional<RouteChanges> IlsExchangeInter::findImprovement(IlsNode& c) {
  IlsRoute* routePtr = c.route;
  if (routePtr == nullptr) return std::nullopt;
  IlsRoute& R = *routePtr;
  const std::uint32_t p = c.position;
  const std::uint32_t m = R.size();
  if (p + k1_ > m - 1) return std::nullopt;
  const IlsNode* pred = R.nodes[p - 1];
  const IlsNode* l1 = R.nodes[p + k1_ - 1];
  const IlsNode* s1 = R.nodes[p + k1_];
  const double loadS1 = R.loads[p + k1_ - 1] - R.loads[p - 1];
  for (const IlsNeighbour& nb : (*neighbourLists_)[c.id]) {
    IlsNode& nbNode = solution_->customers()[nb.customer];
    IlsRoute* uPtr = nbNode.route;
    if (uPtr == nullptr || uPtr == &R || unchangedSince(c.id, *uPtr)) continue;
    IlsRoute& U = *uPtr;
    const std::uint32_t q = nbNode.position;
    if (q + k2_ > U.size() - 1) return std::nullopt;
    const IlsNode* l2 = U.nodes[q + k2_ - 1];
    const IlsNode* p2 = U.nodes[q - 1];
    const IlsNode* s2 = U.nodes[q + k2_];
    const double loadS2 = U.loads[q + k2_ - 1] - U.loads[q - 1];
    if (R.load() - loadS1 + loadS2 > cap(R) || U.load() - loadS2 + loadS1 > cap(U)) continue;
    // Four new links minus the four old ones. The neighbour takes the place of c rather than
    // standing beside it, so nb.distance plays no part. New links of 3, 4, 2 and 5 against old
    // ones of 6, 5, 4 and 3 give 14 - 18 = -4.
    const double gain = d(pred, &nbNode) + d(l2, s1) + d(p2, &c) + d(l1, s2) - R.arcs[p - 1] - R.arcs[p + k1_ - 1] -
                        U.arcs[q - 1] - U.arcs[q + k2_ - 1];
    if (!ilsImproving(gain)) continue;
    RouteChanges changes;
    changes.push_back(
        {&R, {RouteSegment::run(R, 0, p), RouteSegment::run(U, q, q + k2_), RouteSegment::run(R, p + k1_, m)}});
    changes.push_back({&U,
                       {RouteSegment::run(U, 0, q), RouteSegment::run(R, p, p + k1_),
                        RouteSegment::run(U, q + k2_, U.size())}});
    return changes;
  }
  return std::nullopt;
}

// Cuts both routes, one after c and the other after the neighbour, and exchanges what follows.
// Only one arc per route is replaced, so the gain needs four lengths whatever the size of the
// tails.
std::optional<RouteChanges> IlsSwapTails::findImprovement(IlsNode& c) {
  IlsRoute* routePtr = c.route;
  if (routePtr == nullptr) return std::nullopt;
  IlsRoute& R = *routePtr;
  const std::uint32_t p = c.position;
  const std::uint32_t m = R.size();
  const IlsNode* s = R.nodes[p + 1];
  const double prefixR = R.loads[p];
  const double tailR = R.load() - prefixR;
  for (const IlsNeighbour& nb : (*neighbourLists_)[c.id]) {
    IlsNode& nbNode = solution_->customers()[nb.customer];
    IlsRoute* uPtr = nbNode.route;
    if (uPtr == nullptr || uPtr == &R || unchangedSince(c.id, R)) continue;
    IlsRoute& U = *uPtr;
    const std::uint32_t q = nbNode.position;
    const std::uint32_t g = U.size();
    const double prefixU = U.loads[q];
    const double tailU = U.load() - prefixU;
    // Each route keeps its load up to the cut and takes over the other's remainder, both read from
    // the running totals.
    if (prefixR + tailU > cap(R) || prefixU + tailR > cap(U)) continue;
    const double gain = d(&c, U.nodes[q + 1]) + d(&nbNode, s) - U.arcs[q] - R.arcs[p];
    if (!ilsImproving(gain)) continue;
    RouteChanges changes;
    RouteChange toR{&R, {RouteSegment::run(R, 0, p + 1)}};
    // The exchanged run stops short of the depot, and each route then gets its own closing depot
    // node back. A tail without customers would be an empty run and is left out.
    if (q + 1 < g - 1) toR.segments.push_back(RouteSegment::run(U, q + 1, g - 1));
    toR.segments.push_back(RouteSegment::run(R, m - 1, m));
    RouteChange toU{&U, {RouteSegment::run(U, 0, q + 1)}};
    if (p + 1 < m - 1) toU.segments.push_back(RouteSegment::run(R, p + 1, m - 1));
    toU.segments.push_back(RouteSegment::run(U, g - 1, g));
    changes.push_back(std::move(toR));
    changes.push_back(std::move(toU));
    return changes;
  }
  return std::nullopt;
}

// Takes out up to k customers in clusters, each a random seed followed by its neighbours, and
// returns them for reinsertion. The solution is changed only once, at the end, so routes and
// positions stay valid while customers are being picked.
std::vector<IlsNode*> IlsPerturbation::ruin(IlsSolution& solution, RandomGenerator& rng) {
  const std::uint32_t k =
      minRemoved >= maxRemoved ? minRemoved : minRemoved + rng.below(maxRemoved - minRemoved + 1);
  std::vector<IlsNode*> removed;
  const std::uint32_t n = data_->customerCount;
  if (k == 0 || n == 0) return removed;
  std::vector<bool> isRemoved(n, false);
  std::vector<bool> touched(data_->routeCount, false);
  // Customers in no route are left alone: there is nothing to take them
  // out of.
  const auto take = [&](std::uint32_t customer) {
    IlsNode& node = solution.customers()[customer];
    if (isRemoved[customer] || node.route == nullptr) return;
    isRemoved[customer] = true;
    touched[node.route->id] = true;
    removed.push_back(&node);
  };
  // Limiting the attempts to k guarantees an end when seeds repeat or are in no route, at the
  // price of sometimes removing fewer than k.
  for (std::uint32_t attempt = 0; attempt < k && removed.size() < k; ++attempt) {
    const std::uint32_t seed = rng.below(n);
    if (isRemoved[seed]) continue;
    take(seed);
    if (removed.size() >= k) break;
    for (const IlsNeighbour& nb : (*neighbourLists_)[seed]) {
      if (removed.size() >= k) break;
      take(nb.customer);
    }
  }
  RouteChanges changes;
  for (std::uint32_t r = 0; r < data_->routeCount; ++r) {
    if (!touched[r]) continue;
    IlsRoute& route = solution.routes()[r];
    const std::uint32_t m = route.size();
    RouteChange change{&route, {}};
    std::uint32_t a = 0;
    // Collects the stretches between removed customers. In a route of 7 nodes with 2 and 3
    // removed, the runs are [0, 2) and [4, 7), and nothing is added between the two. The loop
    // skips both depots, so the closing run below is never empty.
    for (std::uint32_t j = 1; j + 1 < m; ++j) {
      if (!isRemoved[route.nodes[j]->id]) continue;
      if (j > a) change.segments.push_back(RouteSegment::run(route, a, j));
      a = j + 1;
    }
    change.segments.push_back(RouteSegment::run(route, a, m));
    changes.push_back(std::move(change));
  }
  if (!changes.empty()) solution.applyChanges(changes);
  return removed;
}

// Returns the route and the position before which v costs least, or nothing when no place fits.
// Unlike the relocation move it goes through the whole neighbour list, and the empty route is just
// the first candidate.
std::optional<std::pair<std::uint32_t, std::uint32_t>> IlsPerturbation::bestInsertion(IlsSolution& solution,
                                                                                      const IlsNode& v) {
  const double w = data_->demands[v.id];
  const std::uint32_t n = data_->depot;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> best;
  double cost = std::numeric_limits<double>::max();
  // The selector is set only while a run is in progress.
  if (selector_ != nullptr) {
    if (const std::optional<std::uint32_t> e = selector_->pickEmptyRoute(); e && w <= data_->capacities[*e]) {
      best = std::pair{*e, 1u};
      cost = distance_->distance(n, v.id) + distance_->distance(v.id, n);
    }
  }
  for (const IlsNeighbour& nb : (*neighbourLists_)[v.id]) {
    const IlsNode& nbNode = solution.customers()[nb.customer];
    const IlsRoute* U = nbNode.route;
    if (U == nullptr || U->load() + w > data_->capacities[U->id]) continue;
    const std::uint32_t q = nbNode.position;
    // The added length: with 3 from the neighbour to v, 4 from v to the next node and an old arc
    // of 5, the insertion costs 2. An infinite or NaN value fails the test below and is never
    // chosen.
    const double f = distance_->distance(v.id, U->nodes[q + 1]->id) + nb.distance - U->arcs[q];
    if (f < cost && !approxEqual(f, cost, 1e-6)) {
      best = std::pair{U->id, q + 1};
      cost = f;
    }
  }
  return best;
}

bool IlsPerturbation::recreate(IlsSolution& solution, const std::vector<IlsNode*>& removed) {
  for (IlsNode* v : removed) {
    // Each insertion is applied before the next customer is priced, so later ones can join those
    // just placed and see the updated loads. On failure the earlier insertions stay in the
    // solution and the remaining customers are in no route.
    const auto at = bestInsertion(solution, *v);
    if (!at) return false;
    IlsRoute& R = solution.routes()[at->first];
    const std::uint32_t t = at->second;
    solution.applyChanges(
        {RouteChange{&R, {RouteSegment::run(R, 0, t), RouteSegment::single(*v), RouteSegment::run(R, t, R.size())}}});
  }
  return true;
}

// The order of moves_ is the order in which they are tried on a customer. The exchanges and the
// tail swap need two routes, so they are left out when there is only one. A negative pass limit
// becomes 0, which leaves just ruin and recreate.
IlsEngine::IlsEngine(const IlsData& data, const IlsDistance& distance,
                     const std::vector<std::vector<IlsNeighbour>>& neighbours, std::int32_t maxPasses)
    : data_(&data), perturbation_(data, distance, neighbours), maxPasses_(std::max(0, maxPasses)) {
  moves_.push_back(std::make_unique<IlsRelocate>(data, distance, neighbours, 1));
  moves_.push_back(std::make_unique<IlsRelocate>(data, distance, neighbours, 2));
  if (data.routeCount > 1) {
    moves_.push_back(std::make_unique<IlsExchangeInter>(data, distance, neighbours, 1, 1));
    moves_.push_back(std::make_unique<IlsExchangeInter>(data, distance, neighbours, 2, 1));
    moves_.push_back(std::make_unique<IlsExchangeInter>(data, distance, neighbours, 2, 2));
    moves_.push_back(std::make_unique<IlsSwapTails>(data, distance, neighbours));
  }
}

namespace ils_detail {

void shuffle(std::vector<std::uint32_t>& values, RandomGenerator& rng) {
  const std::size_t size = values.size();
  // Each place draws from the values not yet fixed, itself included: with 5 values, i = 1 swaps
  // with one of the places 1 to 4. Writing i + 1 < size avoids the underflow of size - 1 on an
  // empty vector.
  for (std::size_t i = 0; i + 1 < size; ++i) {
    const std::size_t j = rng.below(static_cast<std::uint32_t>(size - i));
    std::swap(values[i], values[i + j]);
  }
}

}  // namespace ils_detail

// Answers false only when a removed customer finds no place; finding no improvement still gives
// true.
bool IlsEngine::iterate(IlsSolution& solution, RandomGenerator& rng, IlsTicker& ticker,
                        IlsPromisingStructure& promising, IlsUpdateHistoryStructure& history) {
  const std::uint32_t before = history.changeCount;
  std::vector<IlsNode*> removed = perturbation_.ruin(solution, rng);
  // Shuffles the removed customers, because the order of insertion decides which of them get the
  // scarce places.
  for (std::size_t i = 0; i + 1 < removed.size(); ++i) {
    const std::size_t j = rng.below(static_cast<std::uint32_t>(removed.size() - i));
    std::swap(removed[i], removed[i + j]);
  }
  if (!perturbation_.recreate(solution, removed)) return false;
  if (history.changeCount == before) return true;
  // Holds indices into the promising list rather than the customers, since that list can grow
  // while moves are applied.
  std::vector<std::uint32_t> order(promising.promising.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::int32_t pass = 1; pass <= maxPasses_; ++pass) {
    const std::uint32_t c0 = history.changeCount;
    ils_detail::shuffle(order, rng);
    // The length is fixed for the pass. Customers that become promising during it are appended to
    // order afterwards and get their turn in the next pass.
    const std::size_t known = order.size();
    for (std::size_t i = 0; i < known; ++i) {
      IlsNode& node = solution.customers()[promising.promising[order[i]]];
      for (const std::unique_ptr<IlsMove>& move : moves_) {
        std::optional<RouteChanges> result = move->findImprovement(node);
        // The stamp is set before the result is applied, so the changes this move makes come after
        // it. The next move then searches the solution as already updated.
        move->stamp(node.id);
        if (result) solution.applyChanges(*result);
      }
    }
    for (std::size_t i = order.size(); i < promising.promising.size(); ++i) {
      order.push_back(static_cast<std::uint32_t>(i));
    }
    ticker.tick();
    // A whole pass without a change means that further passes have nothing new to start from.
    if (history.changeCount == c0) break;
  }
  return true;
}

// Wires the run's listeners, moves and selector together, runs one iteration and reports which
// routes it touched. The report is filled in even when the iteration fails.
bool IlsEngine::run(IlsSolution& solution, RandomGenerator& rng, IlsTicker& ticker,
                    const std::vector<bool>& allowedRoutes, std::vector<bool>& changedRoutes) {
  IlsPromisingStructure promising(data_->customerCount);
  IlsUpdateHistoryStructure history(data_->routeCount);
  IlsSelectorStructure selector(solution, allowedRoutes, rng);
  solution.addListener(promising);
  solution.addListener(history);
  solution.addListener(selector);
  perturbation_.setSelector(&selector);
  for (const std::unique_ptr<IlsMove>& move : moves_) move->startRun(history, selector, solution);
  // Needed on both the normal and the exception path: the listeners are locals of this call, and
  // the solution and the perturbation outlive them. The changed routes are read here, while the
  // history still exists.
  const auto finish = [&] {
    solution.removeListener(promising);
    solution.removeListener(history);
    solution.removeListener(selector);
    perturbation_.setSelector(nullptr);
    changedRoutes.assign(data_->routeCount, false);
    for (std::uint32_t r = 0; r < data_->routeCount; ++r) changedRoutes[r] = history.lastChange[r] != 0;
  };
  bool result = false;
  try {
    result = iterate(solution, rng, ticker, promising, history);
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

}  // namespace vorlan
