/*
 * Tests the four dial-a-ride list moves and the factory rows that build them. Small instances on a
 * line, with travel that can be worked out by hand, pin down single decisions such as masked
 * routes, empty points and windows. Random metric instances then compare each applied move with
 * recomputed travel and brute-force scans. Harness wraps the fixture: routes are assigned or built
 * greedily, a move changes the lists and reports what it did through its last... accessors, and
 * the change is committed or rolled back before the next one. The factory test uses a separate
 * Task that fills a pool and applies no move.
 */
#include "localsearch/moves/routing/DarpMoves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/DarpFixture.h"
#include "localsearch/lists/DarpStructure.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace darp_moves_test {

using testing_darp::DarpFixture;
using testing_darp::DarpInstance;
using testing_darp::Request;
using Route = std::vector<std::int64_t>;
using Routes = std::vector<Route>;

// Serves as window end, ride bound and horizon of the line instances. Their coordinates stay at 13
// or below, so none of these limits is reached.
constexpr double kWide = 1000;

std::string text(const Routes& routes) {
  std::ostringstream os;
  for (std::size_t r = 0; r < routes.size(); ++r) {
    os << " route " << r << ":";
    for (const std::int64_t v : routes[r]) os << " " << v;
    os << "\n";
  }
  return os.str();
}

// Values on a line at the given coordinates, the depot at 0, travel the
// distance along the line: wide windows, no service, capacity 10, ride
// bounds that never bind.
DarpInstance lineInstance(const std::vector<double>& x, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs,
                          std::uint32_t nbRoutes) {
  DarpInstance d;
  d.nbValues = static_cast<std::uint32_t>(x.size());
  d.nbRoutes = nbRoutes;
  d.matrix.assign(d.nbValues, std::vector<double>(d.nbValues, 0));
  // Coordinates 10 and 11, for example, give a matrix entry of 1 and depot legs of 10 and 11 in
  // both directions.
  for (std::uint32_t a = 0; a < d.nbValues; ++a) {
    for (std::uint32_t b = 0; b < d.nbValues; ++b) d.matrix[a][b] = std::abs(x[a] - x[b]);
    d.start.push_back(std::abs(x[a]));
    d.end.push_back(std::abs(x[a]));
    d.earliest.push_back(0);
    d.latestEnd.push_back(kWide);
    d.service.push_back(0);
  }
  // Each request has load 1 and the tests here pass at most four of them, so the capacity of 10
  // cannot bind.
  for (const auto& [p, q] : pairs) d.requests.push_back(Request{p, q, 1, kWide});
  d.capacity = 10;
  d.horizon = kWide;
  return d;
}

// A random instance with a metric travel time (Manhattan distance over
// integer points, the depot in the middle): windows, unit service, loads 1
// or 2 against capacity 3, ride bounds a little above the direct ride.
DarpInstance metricInstance(std::mt19937& rng, std::uint32_t nbRequests, std::uint32_t nbRoutes) {
  DarpInstance d;
  d.nbValues = 2 * nbRequests;
  d.nbRoutes = nbRoutes;
  std::uniform_int_distribution<int> coordinate(0, 20);
  std::vector<std::pair<int, int>> points;
  for (std::uint32_t v = 0; v < d.nbValues; ++v) points.emplace_back(coordinate(rng), coordinate(rng));
  const std::pair<int, int> depot{10, 10};
  // Manhattan distance obeys the triangle inequality, so taking a value out of a route never makes
  // its travel longer.
  const auto dist = [](std::pair<int, int> a, std::pair<int, int> b) {
    return static_cast<double>(std::abs(a.first - b.first) + std::abs(a.second - b.second));
  };
  d.matrix.assign(d.nbValues, std::vector<double>(d.nbValues, 0));
  for (std::uint32_t a = 0; a < d.nbValues; ++a) {
    for (std::uint32_t b = 0; b < d.nbValues; ++b) d.matrix[a][b] = dist(points[a], points[b]);
    d.start.push_back(dist(depot, points[a]));
    d.end.push_back(dist(points[a], depot));
    // A window opens at 0 to 60 and closes 30 to 150 later, so at 210 at the latest, which is
    // below the horizon of 300.
    const double e = std::uniform_int_distribution<int>(0, 60)(rng);
    d.earliest.push_back(e);
    d.latestEnd.push_back(e + std::uniform_int_distribution<int>(30, 150)(rng));
    d.service.push_back(1);
  }
  for (std::uint32_t r = 0; r < nbRequests; ++r) {
    Request q;
    q.pickup = 2 * r;
    q.delivery = 2 * r + 1;
    // Against capacity 3, two requests of load 2 cannot be on board together, while a 1 and a 2
    // just fit.
    q.load = 1 + static_cast<double>(rng() % 2);
    // The bound exceeds the direct ride by 1 plus a slack of 5 to 60: a direct distance of 12
    // gives a bound between 18 and 73.
    q.maxRide = d.matrix[q.pickup][q.delivery] + 1 + std::uniform_int_distribution<int>(5, 60)(rng);
    d.requests.push_back(q);
  }
  d.capacity = 3;
  d.horizon = 300;
  return d;
}

// Travel of a route recomputed from the instance: depot to the first
// value, value to value, last value to the depot.
double travelOf(const DarpInstance& d, const Route& r) {
  // An unused route costs nothing, and front() and back() need at least one value. For values at
  // 10 and 11 the result is 10 + 11 + 1 = 22; with a single value only the two depot legs count.
  if (r.empty()) return 0;
  double t = d.start[static_cast<std::size_t>(r.front())] + d.end[static_cast<std::size_t>(r.back())];
  for (std::size_t i = 1; i < r.size(); ++i) {
    t += d.matrix[static_cast<std::size_t>(r[i - 1])][static_cast<std::size_t>(r[i])];
  }
  return t;
}

double totalTravel(const DarpInstance& d, const Routes& routes) {
  double t = 0;
  for (const Route& r : routes) t += travelOf(d, r);
  return t;
}

// The test-side harness: the fixture, its routes as vectors and the four
// moves.
struct Harness {
  explicit Harness(DarpInstance instance, std::uint32_t seed = 1) : f(std::move(instance), seed) {}

  Routes contents() const {
    Routes out;
    for (std::uint32_t i = 0; i < f.instance().nbRoutes; ++i) out.push_back(f.content(i));
    return out;
  }
  // Turns the list node reported by a move back into a route index. An unknown node fails the test
  // without stopping it, and the 0 returned lets the caller go on indexing its vectors.
  std::uint32_t indexOf(NodeIndex list) const {
    for (std::uint32_t i = 0; i < f.instance().nbRoutes; ++i) {
      if (f.route(i) == list) return i;
    }
    ADD_FAILURE() << "list " << list << " is no route";
    return 0;
  }
  // Takes the route as a plain vector, so the greedy construction and the brute-force scans can
  // ask about candidates that no list holds.
  bool feasible(const Route& r) { return f.darp().checkRoute(f.dag(), std::span<const std::int64_t>(r)); }
  void commit() {
    f.dag().evaluateUpToLevel(EvaluationRequest{f.kernel().nbPriorities, false});
    f.dag().commit();
  }

  // "" when every request lies whole in one route, pick-up first, and every
  // route passes the structure's exact check.
  std::string violation(const Routes& routes) {
    std::ostringstream os;
    const auto locate = [&](std::uint32_t v, std::int64_t& route, std::int64_t& position) {
      // Both stay -1 when the value is in no route.
      route = -1;
      position = -1;
      for (std::size_t r = 0; r < routes.size(); ++r) {
        const auto it = std::find(routes[r].begin(), routes[r].end(), static_cast<std::int64_t>(v));
        if (it == routes[r].end()) continue;
        route = static_cast<std::int64_t>(r);
        position = it - routes[r].begin();
      }
    };
    for (const Request& q : f.instance().requests) {
      std::int64_t rp = 0;
      std::int64_t pp = 0;
      std::int64_t rd = 0;
      std::int64_t pd = 0;
      locate(q.pickup, rp, pp);
      locate(q.delivery, rd, pd);
      // A request absent from all routes has -1 everywhere and passes, which is needed because
      // buildGreedy may leave a request out. If only one half is missing, the routes differ (-1
      // against r) and the request is reported. Equal routes with the pick-up behind the delivery
      // are reported as well.
      if (rp != rd || pp > pd) os << "request " << q.pickup << " -> " << q.delivery << " broken; ";
    }
    for (std::size_t r = 0; r < routes.size(); ++r) {
      if (!feasible(routes[r])) os << "route " << r << " fails the exact check; ";
    }
    return os.str();
  }

  // Each request in turn at its cheapest feasible place over all routes
  // (left out when it has none); commits the result.
  void buildGreedy() {
    Routes routes(f.instance().nbRoutes);
    for (const Request& q : f.instance().requests) {
      double best = std::numeric_limits<double>::infinity();
      std::optional<std::pair<std::size_t, Route>> choice;
      for (std::size_t r = 0; r < routes.size(); ++r) {
        const Route& base = routes[r];
        for (std::size_t i = 0; i <= base.size(); ++i) {
          // Both i and k are positions in base, and k starts at i so that the delivery can
          // directly follow the pick-up.
          for (std::size_t k = i; k <= base.size(); ++k) {
            Route s = base;
            // The delivery goes in first, while k still counts positions of base; the pick-up at i
            // <= k then pushes it one place back. With base {7, 8} and i = k = 1, the route
            // becomes {7, d, 8} and then {7, p, d, 8}.
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(k), q.delivery);
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), q.pickup);
            const double cost = travelOf(f.instance(), s) - travelOf(f.instance(), base);
            // The cost is compared first, so the exact check runs only for candidates that would
            // win. The strict comparison keeps the first of several equally cheap places.
            if (cost < best && feasible(s)) {
              best = cost;
              choice.emplace(r, std::move(s));
            }
          }
        }
      }
      // Without a feasible place the routes stay as they are, and the request is simply not
      // served.
      if (choice) routes[choice->first] = std::move(choice->second);
    }
    f.assign(routes);
  }

  DarpFixture f;
};

// The cheapest relocation of a request of route `source` into another
// route, over every position pair the exact check accepts.
double bruteForceRelocate(Harness& h, const Routes& routes, std::size_t source) {
  const DarpInstance& d = h.f.instance();
  const DarpData& data = h.f.data();
  // Stays infinite when no relocation is feasible, so comparing it with the delta of a move that
  // did apply would fail.
  double best = std::numeric_limits<double>::infinity();
  const Route& r = routes[source];
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (!data.pickup(r[i])) continue;
    const auto g = std::find(r.begin(), r.end(), data.partnerOf(r[i]));
    // Only whole requests count: the partner has to be in this route and behind the pick-up.
    if (g == r.end() || g < r.begin() + static_cast<std::ptrdiff_t>(i)) continue;
    Route without = r;
    // The delivery has the higher position and is erased first, so that index i still points at
    // the pick-up.
    without.erase(without.begin() + (g - r.begin()));
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    // What the source route saves. It does not depend on the target, so it is worked out once and
    // taken off each insertion cost below.
    const double gain = travelOf(d, r) - travelOf(d, without);
    for (std::size_t t = 0; t < routes.size(); ++t) {
      if (t == source) continue;
      const Route& base = routes[t];
      for (std::size_t a = 0; a <= base.size(); ++a) {
        for (std::size_t b = a; b <= base.size(); ++b) {
          Route s = base;
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(b), data.partnerOf(r[i]));
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(a), r[i]);
          if (!h.feasible(s)) continue;
          best = std::min(best, travelOf(d, s) - travelOf(d, base) - gain);
        }
      }
    }
  }
  return best;
}

// The cheapest reordering of a window of three values of a route, the
// window ending before the last value, keeping requests in order and
// passing the exact check.
double bruteForceReorder(Harness& h, const Route& r) {
  const DarpData& data = h.f.data();
  double best = std::numeric_limits<double>::infinity();
  // At least one value must remain behind the window, hence 4 and not 3: five values give the
  // windows starting at 0 and 1, three values give none. The sum on the left avoids subtracting
  // from an unsigned size, which would wrap around for short routes.
  for (std::size_t g = 0; g + 4 <= r.size(); ++g) {
    for (const auto& perm : MoveListDarpR4Opt::kPermutations) {
      Route s = r;
      // Place j of the window takes the value that stood at perm[j]: with (1, 2, 0), the window
      // {a, b, c} becomes {b, c, a}. Reading from r rather than s keeps values already overwritten
      // available.
      for (std::size_t j = 0; j < 3; ++j) s[g + j] = r[g + perm[j]];
      bool ordered = true;
      for (std::size_t a = g; a < g + 3; ++a) {
        for (std::size_t b = a + 1; b < g + 3; ++b) {
          // Looking at pairs inside the window is enough, since a partner outside it stays on the
          // same side of all three values.
          if (data.delivery(s[a]) && data.partnerOf(s[a]) == s[b]) ordered = false;
        }
      }
      if (!ordered || !h.feasible(s)) continue;
      best = std::min(best, travelOf(h.f.instance(), s) - travelOf(h.f.instance(), r));
    }
  }
  return best;
}

// Load on board after each position of a route.
std::vector<double> loadsOf(const DarpData& data, const Route& r) {
  // Running sum of the load changes. An entry of 0 marks a point where the vehicle is empty: a
  // request of load 1 served directly gives {1, 0}.
  std::vector<double> out;
  double s = 0;
  for (const std::int64_t v : r) {
    s += data.loadDelta[static_cast<std::size_t>(v)];
    out.push_back(s);
  }
  return out;
}

// ---------------------------------------------------------------------------

TEST(DarpMovesTest, EveryMoveHasTheSelectionRatioOfATenth) {
  Harness h(lineInstance({1, 2}, {{0, 1}}, 2));
  const MoveListDarpRelocate relocate("MoveListDarpRelocate", 3, h.f.lists());
  const MoveListDarpExchange exchange("MoveListDarpExchange", 3, h.f.lists());
  const MoveListDarp2OptStar twoOpt("MoveListDarp2OptStar", 3, h.f.lists());
  const MoveListDarpR4Opt reorder("MoveListDarp4Opt", 3, h.f.lists());
  for (const Move* m : std::initializer_list<const Move*>{&relocate, &exchange, &twoOpt, &reorder}) {
    EXPECT_DOUBLE_EQ(m->ratio(), 0.1) << m->name();
  }
}

struct ReorderCase {
  const char* name;
  Route route;
  bool applies;
  Route after;
  double delta;
};

// Values 2 .. 5 serve no request; 0 picks up what 1 delivers.
TEST(DarpMovesTest, R4OptReordersOnlyWindowsBeforeTheLastValue) {
  const std::vector<double> x = {9, 1, 1, 9, 5, 12};
  // In the second row {2, 3, 4, 5} visits 1, 9, 5 and 12 and travels 1 + 8 + 4 + 7 + 12 = 32,
  // while {2, 4, 3, 5} travels 1 + 4 + 4 + 3 + 12 = 24, hence -8. In the third row both orders
  // travel 40, hence the tie.
  const ReorderCase cases[] = {
      {"three values are never reordered", {2, 3, 4}, false, {}, 0},
      {"four values: the first window only, best order", {2, 3, 4, 5}, true, {2, 4, 3, 5}, -8},
      // (1, 2, 0) would save 16 but delivers before the pick-up; the best
      // feasible order is a tie and is proposed all the same.
      {"a delivery before its pick-up is refused", {0, 1, 4, 5}, true, {0, 4, 1, 5}, 0},
  };
  for (const ReorderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(lineInstance(x, {{0, 1}}, 1));
    h.f.assign({c.route});
    MoveListDarpR4Opt move("MoveListDarp4Opt", 3, h.f.lists());
    // Four values leave a single window, so each attempt must arrive at the same order; the
    // rollback at the end of the loop brings the start back for the next one.
    for (int attempt = 0; attempt < 5; ++attempt) {
      ASSERT_EQ(move.apply(nullptr), c.applies);
      if (c.applies) {
        EXPECT_EQ(h.f.content(0), c.after);
        EXPECT_EQ(move.lastWindow(), 0u);
        EXPECT_DOUBLE_EQ(move.lastDelta(), c.delta);
      } else {
        EXPECT_EQ(h.f.content(0), c.route);
      }
      h.f.dag().rollback();
    }
  }
}

struct MaskCase {
  const char* name;
  std::vector<std::uint32_t> closed;
  std::uint32_t target;
  double delta;
};

// Route 0 holds the request 0 -> 1; route 1 holds value 2 right next to it,
// route 2 is empty. Relocating into route 1 costs 2, into route 2 22; the
// request's removal saves 22.
TEST(DarpMovesTest, RelocateNeverTargetsAMaskedCollection) {
  // Route 1 travels 10 + 10 = 20 with value 2 alone and 10 + 0 + 1 + 11 = 22 with the request
  // added, hence the cost of 2; an empty route pays the full 22. The expected deltas are therefore
  // 2 - 22 = -20 and 22 - 22 = 0.
  const MaskCase cases[] = {
      {"no mask: the cheapest route", {}, 1, -20},
      {"the cheapest route masked: the next one", {1}, 2, 0},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(lineInstance({10, 11, 10}, {{0, 1}}, 3));
    h.f.assign({{0, 1}, {2}, {}});
    std::vector<NodeIndex> closed;
    for (const std::uint32_t r : c.closed) closed.push_back(h.f.route(r));
    h.f.lists().context().setClosedCollections(closed);
    MoveListDarpRelocate move("MoveListDarpRelocate", 3, h.f.lists());
    int applied = 0;
    // One call is allowed to propose nothing, so the test makes 40 and asks for at least one
    // success. The target and the delta are checked on each success.
    for (int attempt = 0; attempt < 40; ++attempt) {
      if (move.apply(nullptr)) {
        ++applied;
        EXPECT_EQ(move.lastSource(), h.f.route(0));
        EXPECT_EQ(move.lastInsertion().route, static_cast<std::int64_t>(h.f.route(c.target)));
        EXPECT_DOUBLE_EQ(move.lastDelta(), c.delta);
        EXPECT_EQ(h.f.content(0), Route{});
      }
      h.f.dag().rollback();
      // The next attempt needs the request back in route 0, so a failed rollback ends the test
      // here.
      ASSERT_EQ(h.f.content(0), (Route{0, 1}));
    }
    EXPECT_GT(applied, 0);
  }
}

// The exchange reads every other route, masked or not: with the only other
// route masked, the two requests still trade places.
TEST(DarpMovesTest, ExchangeIgnoresTheMask) {
  Harness h(lineInstance({10, 11, 12, 13}, {{0, 1}, {2, 3}}, 2));
  h.f.assign({{0, 1}, {2, 3}});
  const std::vector<NodeIndex> closed = {h.f.route(1)};
  h.f.lists().context().setClosedCollections(closed);
  MoveListDarpExchange move("MoveListDarpExchange", 3, h.f.lists());
  ASSERT_TRUE(move.apply(nullptr));
  EXPECT_EQ(h.contents(), (Routes{{2, 3}, {0, 1}}));
  EXPECT_EQ(move.lastProposal().other, h.f.route(1));
  // The routes travel 10 + 1 + 11 = 22 and 12 + 1 + 13 = 26. Trading the requests swaps these two
  // figures, and the total stays 48.
  EXPECT_DOUBLE_EQ(move.lastDelta(), 0);
}

struct TwoOptCase {
  const char* name;
  Routes routes;
  bool applies;
  Routes after;
};

// Requests 0 -> 1, 2 -> 3, 4 -> 5 and 6 -> 7: the vehicle is empty after
// every delivery.
TEST(DarpMovesTest, TwoOptStarCutsOnlyAtEmptyPointsInsideTwoRoutes) {
  const std::vector<double> x = {1, 2, 3, 4, 5, 6, 7, 8};
  // In the first row route 0 can be cut after value 1, but route 1 is empty only after its last
  // value, which leaves no tail to swap. In the last row the cuts fall after 1 and after 5, and
  // the tails {6, 7} and {2, 3} change places.
  const TwoOptCase cases[] = {
      {"the other empty point ends its route", {{0, 1, 2, 3}, {4, 5}}, false, {}},
      {"both empty points in one route", {{0, 1, 2, 3}, {}}, false, {}},
      {"tails after two inner empty points", {{0, 1, 6, 7}, {4, 5, 2, 3}}, true, {{0, 1, 2, 3}, {4, 5, 6, 7}}},
  };
  for (const TwoOptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(lineInstance(x, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, 2));
    h.f.assign(c.routes);
    MoveListDarp2OptStar move("MoveListDarp2OptStar", 3, h.f.lists());
    ASSERT_EQ(move.apply(nullptr), c.applies);
    // Rows that do not apply leave `after` empty, so they are compared with the start routes,
    // which must be untouched.
    EXPECT_EQ(h.contents(), c.applies ? c.after : c.routes);
    h.f.dag().rollback();
  }
}

// Fixed seed, random metric instances: after every applied move every
// request lies whole in one route with its pick-up first, every route
// passes the exact check, the move's computed change equals the change of
// the total travel recomputed from the lists, and each move's own
// promise holds (relocate: the best target of a brute-force scan; exchange:
// the incoming request at the outgoing one's positions; 2-opt*: tails
// swapped after empty points; R4-opt: one window reordered as well as a
// brute-force scan can). A call that proposes nothing leaves the lists as
// they were.
TEST(DarpMovesTest, OracleOnRandomInstances) {
  std::mt19937 rng(20261228);
  int applied[4] = {0, 0, 0, 0};
  for (int instance = 0; instance < 40; ++instance) {
    // Gives 3 to 8 requests over 2 to 4 routes, so there is always a second route for the moves
    // that need one.
    const std::uint32_t nbRequests = 3 + static_cast<std::uint32_t>(rng() % 6);
    const std::uint32_t nbRoutes = 2 + static_cast<std::uint32_t>(rng() % 3);
    DarpInstance generated = metricInstance(rng, nbRequests, nbRoutes);
    // The harness seed is drawn from the same generator as the instance, so the whole run follows
    // from the one seed above.
    Harness h(std::move(generated), static_cast<std::uint32_t>(rng()));
    const DarpInstance& d = h.f.instance();
    const DarpData& data = h.f.data();
    h.buildGreedy();
    // Starting without violations lets any violation found later be put down to the move just
    // applied.
    ASSERT_EQ(h.violation(h.contents()), "") << d << text(h.contents());

    MoveListDarpRelocate relocate("MoveListDarpRelocate", 3, h.f.lists());
    MoveListDarpExchange exchange("MoveListDarpExchange", 3, h.f.lists());
    MoveListDarp2OptStar twoOpt("MoveListDarp2OptStar", 3, h.f.lists());
    MoveListDarpR4Opt reorder("MoveListDarp4Opt", 3, h.f.lists());
    DarpMove* moves[4] = {&relocate, &exchange, &twoOpt, &reorder};

    for (int step = 0; step < 60; ++step) {
      const Routes before = h.contents();
      const std::size_t which = rng() % 4;
      DarpMove& move = *moves[which];
      const std::string where = "instance " + std::to_string(instance) + " step " + std::to_string(step) + " " +
                                move.name() + "\n" + d.describe() + " before\n" + text(before);
      if (!move.apply(nullptr)) {
        ASSERT_EQ(h.contents(), before) << where;
        h.f.dag().rollback();
        continue;
      }
      ++applied[which];
      const Routes after = h.contents();
      const std::string at = where + " after\n" + text(after);
      ASSERT_EQ(h.violation(after), "") << at;
      ASSERT_NEAR(totalTravel(d, after) - totalTravel(d, before), move.lastDelta(), 1e-6) << at;

      if (which == 0) {
        const std::size_t source = h.indexOf(relocate.lastSource());
        // The scan runs on the routes as they were before the move, and only from the source the
        // move reports: what is checked is the best request and target for that source, not the
        // best relocation overall.
        EXPECT_NEAR(relocate.lastDelta(), bruteForceRelocate(h, before, source), 1e-6) << at;
      } else if (which == 1) {
        const MoveListDarpExchange::Proposal& p = exchange.lastProposal();
        const std::size_t other = h.indexOf(p.other);
        // The other route held the request that the proposal inserts elsewhere. The outgoing pair
        // takes over exactly its two places and nothing else in that route may change: {4, 2, 3,
        // 5} giving up 2 -> 3 for 0 -> 1 becomes {4, 0, 1, 5}.
        Route expected = before[other];
        ASSERT_EQ(expected.at(p.otherPickupPosition), p.insertion.pickup) << at;
        ASSERT_EQ(expected.at(p.otherDeliveryPosition), p.insertion.delivery) << at;
        expected[p.otherPickupPosition] = p.outgoingPickup;
        expected[p.otherDeliveryPosition] = p.outgoingDelivery;
        EXPECT_EQ(after[other], expected) << at;
        EXPECT_EQ(data.partnerOf(p.outgoingPickup), p.outgoingDelivery) << at;
      } else if (which == 2) {
        const std::size_t a = h.indexOf(twoOpt.lastFirstRoute());
        const std::size_t b = h.indexOf(twoOpt.lastSecondRoute());
        const std::uint32_t ta = twoOpt.lastFirstTail();
        const std::uint32_t tb = twoOpt.lastSecondTail();
        ASSERT_NE(a, b) << at;
        // ta and tb are the first positions of the tails. These ranges make each head and each
        // tail hold at least one value, and they keep the reads at ta - 1 and tb - 1 below inside
        // the routes.
        ASSERT_TRUE(ta >= 1 && ta < before[a].size() && tb >= 1 && tb < before[b].size()) << at;
        // The load after the last value of the head. The loads are whole numbers, so the running
        // sum is exact and can be compared with 0 directly.
        EXPECT_EQ(loadsOf(data, before[a])[ta - 1], 0) << at;
        EXPECT_EQ(loadsOf(data, before[b])[tb - 1], 0) << at;
        // Each expected route is its own head followed by the other's tail: {0, 1, 6, 7} and {4,
        // 5, 2, 3} with ta = tb = 2 give {0, 1, 2, 3} and {4, 5, 6, 7}.
        Route ea(before[a].begin(), before[a].begin() + ta);
        ea.insert(ea.end(), before[b].begin() + tb, before[b].end());
        Route eb(before[b].begin(), before[b].begin() + tb);
        eb.insert(eb.end(), before[a].begin() + ta, before[a].end());
        EXPECT_EQ(after[a], ea) << at;
        EXPECT_EQ(after[b], eb) << at;
      } else {
        const std::size_t r = h.indexOf(reorder.lastRoute());
        const std::uint32_t g = reorder.lastWindow();
        // The window covers g to g + 2, so position g + 3 must exist: the last value of the route
        // never takes part.
        ASSERT_LT(g + 3, before[r].size()) << at;
        for (std::size_t p = 0; p < before[r].size(); ++p) {
          if (p < g || p >= g + 3) {
            EXPECT_EQ(after[r][p], before[r][p]) << at;
          }
        }
        EXPECT_NEAR(reorder.lastDelta(), bruteForceReorder(h, before[r]), 1e-6) << at;
      }

      // Mixing commits and rollbacks makes later steps start both from routes the moves have
      // changed and from restored ones.
      if (rng() % 2 == 0) {
        h.commit();
      } else {
        h.f.dag().rollback();
        ASSERT_EQ(h.contents(), before) << at;
      }
    }
  }
  // Without this, a move that never proposed anything would pass the loop above without being
  // checked.
  for (int k = 0; k < 4; ++k) EXPECT_GT(applied[k], 0) << "move " << k << " never applied";
}

// ---------------------------------------------------------------------------
// Factory rows.

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::Tie;
using testing_collections::tiedModel;
using Lines = std::vector<std::string>;

// A task's factory over a collection model whose routing structure holds
// dial-a-ride data, active or not, before the list move structure is
// built.
struct Task {
  Task(CollectionModel model, bool darpActive) : context(std::move(model)), fields(context.kernel(), {}, {}), routing(fields) {
    parameters.registerParameters();
    if (darpActive) {
      // The models of the factory test all have eight values. Raising the two flags is enough
      // here, since the pool is only listed and no move is applied.
      routing.darpData().reset(8);
      routing.darpData().active = routing.darpData().hasRideTimes = true;
    }
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
  }
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }

  // The dial-a-ride moves of the pool, name and weight; and whether they
  // close the pool.
  Lines darpMoves(bool& last) {
    Lines lines;
    // Turns false once some other element follows a dial-a-ride move, and stays true when the pool
    // holds none. Elements in front of the first one do not matter.
    last = true;
    for (std::size_t i = 0; i < pool.size(); ++i) {
      PoolElement& e = pool.at(i);
      // Selects by type and not by name, so a dial-a-ride move under an unexpected name would
      // still show up in the comparison.
      if (dynamic_cast<DarpMove*>(&e) != nullptr) {
        lines.push_back(e.name() + " w" + std::to_string(e.statistics().initialRate));
      } else if (!lines.empty()) {
        last = false;
      }
    }
    return lines;
  }

  // Later members are built from earlier ones: fields from context, routing from fields, and
  // structures from context, basicFields and random. Reordering them would use members before they
  // are constructed.
  CollectionContext context;
  CollectionVarFixedFields fields;
  RoutingStructure routing;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random{5};
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// A single list without count or family, so the moves that work on two routes have no second one.
CollectionModel oneList() {
  CollectionModel m;
  m.nbValues = 8;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

struct FactoryCase {
  const char* name;
  std::function<CollectionModel()> model;
  bool active;
  std::function<void(BParameters&)> configure;
  Lines expected;
};

TEST(DarpMovesTest, FactoryAddsTheRowsInOrderOnlyWithActiveData) {
  const auto partition = [] { return tiedModel(3, 8, Tie::Partition, std::nullopt, true); };
  const auto familyOnly = [] { return tiedModel(2, 8, Tie::None, std::nullopt, true); };
  // The vectors are compared element by element, so the order of the rows in the pool is checked
  // together with the names and weights.
  const Lines all = {"MoveListDarpRelocate w3", "MoveListDarpExchange w3", "MoveListDarp2OptStar w3",
                     "MoveListDarp4Opt w3"};
  // The partition makes the difference for 2-opt*: two routes in a family without it get the other
  // three moves. The row with its own weights also switches one move off, which shows that the
  // remaining ones keep their order.
  const FactoryCase cases[] = {
      {"inactive data: none", partition, false, {}, {}},
      {"three routes under a partition: all four", partition, true, {}, all},
      {"no partition: no 2-opt*", familyOnly, true, {},
       {"MoveListDarpRelocate w3", "MoveListDarpExchange w3", "MoveListDarp4Opt w3"}},
      {"one route: only R4-opt", oneList, true, {}, {"MoveListDarp4Opt w3"}},
      {"each row reads its own gate and weight", partition, true,
       [](BParameters& p) {
         p.setInt("moveListDarpRelocateWeight", 5);
         p.setBool("moveListDarpExchangeEnabled", false);
         p.setInt("moveListDarp2OptStarWeight", 7);
         p.setInt("moveListDarpR4OptWeight", 2);
       },
       {"MoveListDarpRelocate w5", "MoveListDarp2OptStar w7", "MoveListDarp4Opt w2"}},
      {"every gate off", partition, true,
       [](BParameters& p) {
         p.setBool("moveListDarpRelocateEnabled", false);
         p.setBool("moveListDarpExchangeEnabled", false);
         p.setBool("moveListDarp2OptStarEnabled", false);
         p.setBool("moveListDarpR4OptEnabled", false);
       },
       {}},
  };
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(c.model(), c.active);
    // Parameters have to be set before addListMoves, which reads the gates and weights while it
    // fills the pool.
    if (c.configure) c.configure(task.parameters);
    task.factory().addListMoves(task.pool);
    bool last = false;
    EXPECT_EQ(task.darpMoves(last), c.expected);
    EXPECT_TRUE(last);
  }
}

}  // namespace darp_moves_test
}  // namespace vorlan
