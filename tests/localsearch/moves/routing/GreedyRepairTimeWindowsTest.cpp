// The quick time-window tests of the greedy repairer on cached route
// timings, against a full evaluation of the route's lateness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/KernelRows.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/lists/RouteScheduleCache.h"
#include "localsearch/moves/routing/ListDestroyRepairMove.h"
#include "localsearch/moves/routing/RoutingRepairers.h"
#include "localsearch/routing/DimensionElements.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/LatenessModel.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "model/NodeKinds.h"

namespace vorlan::greedy_repair_time_windows_test {

using testing_distances::MatrixDistance;
using testing_lateness::RouteInstance;
using testing_lateness::RouteModel;
using Route = std::vector<std::int64_t>;

constexpr double kOnTime = 1e-6;

// A random time-windowed instance over n elements: integer travel times,
// depot legs, windows and service durations, lateness per visit and, when
// `home`, at the return after the horizon.
RouteInstance randomInstance(std::mt19937& rng, std::uint32_t n, bool home) {
  const auto draw = [&rng](int lo, int hi) { return static_cast<double>(lo + static_cast<int>(rng() % (hi - lo + 1))); };
  RouteInstance in;
  in.nbElements = n;
  in.matrix.assign(n, std::vector<double>(n, 0.0));
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) in.matrix[a][b] = a == b ? 0.0 : draw(1, 30);
    in.startDist.push_back(draw(1, 30));
    in.endDist.push_back(draw(1, 30));
    const double opens = draw(0, 150);
    in.earliest.push_back(opens);
    in.due.push_back(opens + draw(5, 90));
    in.service.push_back(draw(0, 12));
  }
  in.perVisit = true;
  in.home = home;
  in.horizon = home ? draw(150, 320) : testing_lateness::kNaN;
  return in;
}

std::string text(const Route& route) {
  std::ostringstream os;
  os << "[";
  for (std::size_t i = 0; i < route.size(); ++i) os << (i > 0 ? " " : "") << route[i];
  return os.str() + "]";
}

// The lateness of `route`, evaluated from scratch.
double lateness(RouteModel& m, const Route& route) {
  return m.lateness->evaluate(*m.dag, m.list, route, *m.registry).cost;
}

Route inserted(Route route, std::int64_t x, std::uint32_t p) {
  route.insert(route.begin() + p, x);
  return route;
}

// A schedule cache over the model's only list, with fresh timings.
RouteScheduleCache freshCache(RouteModel& m) {
  RouteScheduleCache cache;
  cache.dag = m.dag.get();
  cache.dimensions = m.registry.get();
  cache.earliestEnds.resize(1);
  cache.latestStarts.resize(1);
  cache.latenessOfList.push_back(m.lateness);
  const auto n = static_cast<std::uint32_t>(
      static_cast<const NodeListVar&>(m.dag->handler(m.list)).tentativeLength());
  cache.updateEarliestEnds(0, 0);
  cache.updateLatestStarts(0, n);
  return cache;
}

// An on-time route: the elements in random order, each appended when the
// route stays on time.
Route onTimeRoute(std::mt19937& rng, RouteModel& m, std::uint32_t n) {
  Route order(n);
  for (std::uint32_t v = 0; v < n; ++v) order[v] = v;
  std::shuffle(order.begin(), order.end(), rng);
  Route route;
  for (const std::int64_t v : order) {
    Route longer = route;
    longer.push_back(v);
    if (lateness(m, longer) <= kOnTime && rng() % 4 != 0) route = longer;
  }
  return route;
}

// Oracle on random instances (fixed seed): on an on-time route, the quick
// test accepts x at p exactly when the route with x inserted there is on
// time, and every position the window pruning cuts off is one where it is
// late; no on-time insertion is lost.
TEST(GreedyRepairTimeWindowsTest, QuickTestsAgreeWithTheFullEvaluation) {
  std::mt19937 rng(20270101);
  int accepted = 0;
  int rejected = 0;
  int pruned = 0;
  for (int instance = 0; instance < 150; ++instance) {
    const std::uint32_t n = 4 + static_cast<std::uint32_t>(rng() % 6);
    const RouteInstance in = randomInstance(rng, n, instance % 2 == 0);
    RouteModel m(in);
    const Route route = onTimeRoute(rng, m, n);
    if (route.empty() || route.size() == n) continue;
    m.setRoute(route);
    const RouteScheduleCache cache = freshCache(m);
    const TimedRouteView view{m.dag.get(), &cache, m.lateness, m.list, 0};
    SCOPED_TRACE(in.describe() + "route " + text(route));
    for (std::int64_t x = 0; x < n; ++x) {
      if (std::find(route.begin(), route.end(), x) != route.end()) continue;
      const auto size = static_cast<std::uint32_t>(route.size());
      const auto [first, last] = view.pruneRange(x, 0, size);
      ASSERT_LE(first, last);
      ASSERT_LE(last, size);
      for (std::uint32_t p = 0; p <= size; ++p) {
        SCOPED_TRACE(testing::Message() << "x " << x << " at " << p);
        const bool onTime = lateness(m, inserted(route, x, p)) <= kOnTime;
        EXPECT_EQ(view.canInsert(x, p), onTime);
        if (p < first || p > last) {
          ++pruned;
          EXPECT_FALSE(onTime);
        }
        (onTime ? accepted : rejected) += 1;
      }
    }
  }
  // The instances exercise both answers and the pruning.
  EXPECT_GT(accepted, 100);
  EXPECT_GT(rejected, 100);
  EXPECT_GT(pruned, 50);
}

// The timings kept up to date around each insertion and removal equal the
// timings computed afresh for the new content.
TEST(GreedyRepairTimeWindowsTest, UpdatedTimingsEqualFreshOnes) {
  std::mt19937 rng(4411);
  for (int instance = 0; instance < 60; ++instance) {
    const std::uint32_t n = 3 + static_cast<std::uint32_t>(rng() % 6);
    const RouteInstance in = randomInstance(rng, n, instance % 2 == 1);
    RouteModel m(in);
    Route route;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (rng() % 3 != 0) route.push_back(v);
    }
    std::shuffle(route.begin(), route.end(), rng);
    m.setRoute(route);
    RouteScheduleCache cache = freshCache(m);
    const TimedRouteView view{m.dag.get(), &cache, m.lateness, m.list, 0};
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(in.describe() + "route " + text(route));
      Route missing;
      for (std::int64_t v = 0; v < n; ++v) {
        if (std::find(route.begin(), route.end(), v) == route.end()) missing.push_back(v);
      }
      const bool insert = !missing.empty() && (route.empty() || rng() % 2 == 0);
      std::uint32_t p = 0;
      if (insert) {
        p = static_cast<std::uint32_t>(rng() % (route.size() + 1));
        route.insert(route.begin() + p, missing[rng() % missing.size()]);
      } else {
        p = static_cast<std::uint32_t>(rng() % route.size());
        route.erase(route.begin() + p);
      }
      m.setRoute(route);
      view.update(cache, p);
      const RouteScheduleCache fresh = freshCache(m);
      EXPECT_EQ(cache.earliestEnds[0], fresh.earliestEnds[0]) << (insert ? "insert at " : "remove at ") << p;
      EXPECT_EQ(cache.latestStarts[0], fresh.latestStarts[0]) << (insert ? "insert at " : "remove at ") << p;
    }
  }
}

// Under home lateness the cache's last earliest end holds the return to the
// depot; a value appended behind the last visit starts from the end of that
// visit's service, so a window the return leg would miss is still met.
TEST(GreedyRepairTimeWindowsTest, AppendingStartsFromTheLastServiceNotTheReturn) {
  RouteInstance in;
  in.nbElements = 2;
  in.matrix = {{0, 5}, {5, 0}};
  in.startDist = {10, 10};
  in.endDist = {50, 1};
  in.earliest = {0, 0};
  in.due = {100, 30};
  in.service = {5, 5};
  in.perVisit = true;
  in.home = true;
  in.horizon = 1000;
  RouteModel m(in);
  m.setRoute({0});
  const RouteScheduleCache cache = freshCache(m);
  // Visit 0 ends at 15; the cache keeps 15 + 50 for the return.
  EXPECT_EQ(cache.earliestEnds[0], std::vector<double>{65});
  const TimedRouteView view{m.dag.get(), &cache, m.lateness, m.list, 0};
  EXPECT_EQ(view.earliestServiceEnd(0), 15);
  // 1 after 0: starts at 20, ends at 25, due 30.
  EXPECT_EQ(lateness(m, {0, 1}), 0);
  EXPECT_TRUE(view.canInsert(1, 1));
  EXPECT_EQ(view.pruneRange(1, 0, 1), std::make_pair(0u, 1u));
}

// ---------------------------------------------------------------------------
// The repairer on time-windowed routing

// Customers at random points of a 100 x 100 square, the depot in its
// middle; Euclidean travel times (so that a removal never delays a
// route), windows that each customer meets on a route of its own, service
// durations, and a horizon for the return under home lateness.
struct Vrptw {
  std::uint32_t n = 0;
  std::uint32_t k = 0;
  std::vector<std::vector<double>> travel;
  std::vector<double> depot;
  std::vector<double> earliest;
  std::vector<double> due;
  std::vector<double> service;
  double horizon = 0;
  // The kernel model bounds the travel times below by 0; without that bound
  // the repairer may not assume non-negative times.
  bool boundedTravel = true;

  static Vrptw random(std::mt19937& rng, std::uint32_t n, std::uint32_t k, bool tight) {
    Vrptw w;
    w.n = n;
    w.k = k;
    std::vector<double> x(n);
    std::vector<double> y(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      x[i] = static_cast<double>(rng() % 100);
      y[i] = static_cast<double>(rng() % 100);
    }
    w.travel.assign(n, std::vector<double>(n, 0.0));
    for (std::uint32_t a = 0; a < n; ++a) {
      for (std::uint32_t b = 0; b < n; ++b) w.travel[a][b] = std::hypot(x[a] - x[b], y[a] - y[b]);
      w.depot.push_back(std::hypot(x[a] - 50.0, y[a] - 50.0));
      w.service.push_back(static_cast<double>(rng() % 11));
      w.earliest.push_back(static_cast<double>(rng() % 200));
      const double width = static_cast<double>(tight ? 5 + rng() % 40 : 30 + rng() % 150);
      w.due.push_back(std::max(w.depot[a], w.earliest[a]) + w.service[a] + width);
    }
    w.horizon = 600;
    return w;
  }
  std::string describe() const {
    std::ostringstream os;
    os << n << " customers, " << k << " routes, horizon " << horizon << "\n";
    for (std::uint32_t v = 0; v < n; ++v) {
      os << "  " << v << ": depot " << depot[v] << " window [" << earliest[v] << ", " << due[v] << "] service "
         << service[v] << "\n";
    }
    return os.str();
  }
};

// The kernel nodes of the time-window data, filled while the kernel model
// is built.
struct WindowNodes {
  NodeIndex earliest = 0;
  NodeIndex due = 0;
  NodeIndex service = 0;
  NodeIndex depot = 0;
  NodeIndex matrix = 0;
  NodeIndex perVisit = 0;
  NodeIndex home = 0;
};

// k list routes under a partition of the customers (unit loads, no
// capacity bound that matters), one lateness dimension over shared time
// windows on every route, the travel times as the routing distance with
// complete neighbour lists, and the destroy-and-repair structure.
struct VrptwHarness {
  VrptwHarness(const Vrptw& w, std::uint32_t seed)
      : instance(w),
        context(model(w, nodes), seed),
        ends(context.kernel().nbListDecisions()),
        routing(attach(context.record(), ends)),
        lists(withWindows(routing, context, nodes, w, lateness), context.moveStructure()) {
    auto matrix = std::make_unique<MatrixDistance>(w.travel, w.depot, w.depot);
    distance = matrix.get();
    candidates = std::make_unique<CandidateLists>(*distance);
    const std::uint32_t id = routing.distances().addDistance(std::move(matrix));
    for (std::uint32_t b = 0; b < context.nbBins(); ++b) routing.distances().mapListToDistance(context.bin(b), id);
    testing_lists::buildAllPairCandidates(*candidates, context.dag(), *distance, seed);
    structure = std::make_unique<RoutingDestroyRepairStructure>(lists, BlinkSettings{});
  }

  static testing_packing::BinPackingModel model(const Vrptw& w, WindowNodes& nodes) {
    testing_packing::BinPackingModel m;
    m.weights.assign(w.n, 1.0);
    m.capacities.assign(w.k, static_cast<double>(w.n));
    m.lists = true;
    m.extraRows = [&w, &nodes](KernelDagBuilder& b) {
      using testing_kernel::appendKernelRow;
      using testing_kernel::KernelRow;
      constexpr double kInf = testing_lateness::kInf;
      const auto array = [&b](const std::vector<double>& values) {
        return appendKernelRow(
            b, KernelRow{kind::kConstArray, KernelDag::kFloatType, 0, kInf, {}, values, 0, nullptr, false});
      };
      nodes.earliest = array(w.earliest);
      nodes.due = array(w.due);
      nodes.service = array(w.service);
      nodes.depot = array(w.depot);
      std::vector<NodeIndex> rows;
      for (const std::vector<double>& row : w.travel) rows.push_back(array(row));
      nodes.matrix = appendKernelRow(b, KernelRow{kind::kArrayOfArrays, KernelDag::kFloatType,
                                                  w.boundedTravel ? 0 : -kInf, kInf, rows, {}, 0, nullptr, false});
      const auto output = [&b] {
        return appendKernelRow(b, KernelRow{kind::kFloat, KernelDag::kFloatType, 0, 0, {}, {}, 0, nullptr, false});
      };
      nodes.perVisit = output();
      nodes.home = output();
    };
    return m;
  }
  static const CollectionVarFixedFields& attach(CollectionVarFixedFields& fields, ListFixedEnds& ends) {
    fields.listFixedEnds = &ends;
    return fields;
  }
  // Registers the time windows before the list move structure reads the
  // lateness of every list.
  static RoutingStructure& withWindows(RoutingStructure& routing, testing_packing::PackingContext& context,
                                       const WindowNodes& nodes, const Vrptw& w, LatenessFixedFields*& lateness) {
    RoutingDimensions& registry = routing.dimensions();
    auto ad = std::make_unique<ArrayDistancesFixedFields>();
    ad->matrix = nodes.matrix;
    ad->startDistArray = nodes.depot;
    ad->endDistArray = nodes.depot;
    auto* distances = static_cast<ArrayDistancesFixedFields*>(registry.addOrMerge(std::move(ad)));
    auto tw = std::make_unique<TimeWindowsFixedFields>();
    tw->earliestStartArray = nodes.earliest;
    tw->latestEndArray = nodes.due;
    tw->durationArray = nodes.service;
    tw->arrayDistances = distances;
    auto* windows = static_cast<TimeWindowsFixedFields*>(registry.addOrMerge(std::move(tw)));
    auto la = std::make_unique<LatenessFixedFields>();
    la->perVisitLatenessNode = nodes.perVisit;
    la->homeLatenessNode = nodes.home;
    la->timeWindows = windows;
    la->horizon = w.horizon;
    lateness = static_cast<LatenessFixedFields*>(registry.addOrMerge(std::move(la)));
    for (std::uint32_t b = 0; b < context.nbBins(); ++b) registry.attach(context.bin(b), *lateness);
    registry.linkToBases();
    registry.setUpTimeLags();
    return routing;
  }

  Route route(std::uint32_t b) {
    const auto& l = static_cast<const NodeListVar&>(context.dag().handler(context.bin(b)));
    Route out;
    for (std::uint32_t p = 0; p < l.tentativeLength(); ++p) out.push_back(static_cast<std::int64_t>(l.tentativeElementAt(p)));
    return out;
  }
  std::vector<Route> routes() {
    std::vector<Route> out;
    for (std::uint32_t b = 0; b < context.nbBins(); ++b) out.push_back(route(b));
    return out;
  }
  void setRoutes(const std::vector<Route>& routes) {
    Dag& dag = context.dag();
    for (std::uint32_t b = 0; b < routes.size(); ++b) {
      dag.clearList(context.bin(b));
      for (const std::int64_t v : routes[b]) dag.appendListElement(context.bin(b), static_cast<double>(v));
    }
    context.commit();
  }
  double lateOf(std::uint32_t b, const Route& r) {
    return lateness->evaluate(context.dag(), context.bin(b), r, routing.dimensions()).cost;
  }
  std::unique_ptr<MoveListDestroyRepair> move(std::uint32_t destroyer) {
    DestroyRepairDescriptor d{"MoveListDR_test", &structure->destroyer(destroyer), &structure->repairer(1), 80, 0.031};
    return std::make_unique<MoveListDestroyRepair>(d, lists, 1, 0);
  }

  const Vrptw& instance;
  WindowNodes nodes;
  testing_packing::PackingContext context;
  ListFixedEnds ends;
  RoutingStructure routing;
  LatenessFixedFields* lateness = nullptr;
  ListMoveStructure lists;
  MatrixDistance* distance = nullptr;
  std::unique_ptr<CandidateLists> candidates;
  std::unique_ptr<RoutingDestroyRepairStructure> structure;
};

std::string text(const std::vector<Route>& routes) {
  std::string out;
  for (const Route& r : routes) out += text(r);
  return out;
}

// Oracle on random time-windowed instances (fixed seed) under the seven
// blink moves: the repairer tests positions on the cached timings and
// prunes positions (not when the travel times may be negative), and every successful attempt leaves each customer in
// exactly one route and every route on time, which holds only when the
// quick tests never accept a late position and the timings follow every
// tentative insertion and removal.
TEST(GreedyRepairTimeWindowsTest, RepairsKeepEveryRouteOnTime) {
  std::mt19937 rng(20270102);
  std::uint32_t successes = 0;
  std::uint64_t timedTests = 0;
  std::uint64_t pruned = 0;
  for (int instance = 0; instance < 10; ++instance) {
    const std::uint32_t n = 8 + static_cast<std::uint32_t>(rng() % 10);
    Vrptw w = Vrptw::random(rng, n, n / 2 + 2, instance % 2 == 0);
    w.boundedTravel = instance % 5 != 4;
    VrptwHarness h(w, static_cast<std::uint32_t>(rng()));
    // An on-time start: each customer at the end of the first route that
    // stays on time with it.
    std::vector<Route> start(w.k);
    bool placed = true;
    for (std::uint32_t v = 0; v < n && placed; ++v) {
      placed = false;
      for (std::uint32_t b = 0; b < w.k && !placed; ++b) {
        Route longer = start[b];
        longer.push_back(v);
        if (h.lateOf(b, longer) <= kOnTime) {
          start[b] = longer;
          placed = true;
        }
      }
    }
    if (!placed) continue;
    SCOPED_TRACE(w.describe() + "start " + text(start));
    h.setRoutes(start);
    ASSERT_TRUE(h.context.dag().isFeasible());
    std::vector<std::unique_ptr<MoveListDestroyRepair>> moves;
    for (std::uint32_t d = 0; d < RoutingDestroyRepairStructure::kNbDestroyers; ++d) {
      if (h.structure->destroyer(d).isApplicable()) moves.push_back(h.move(d));
    }
    ASSERT_FALSE(moves.empty());
    auto& repairer = static_cast<GreedyInsertWithBlinksRepairer&>(h.structure->repairer(1));
    for (int attempt = 0; attempt < 120; ++attempt) {
      MoveListDestroyRepair& move = *moves[static_cast<std::size_t>(attempt) % moves.size()];
      const std::vector<Route> before = h.routes();
      if (!move.apply(nullptr)) {
        h.context.rollback();
        ASSERT_EQ(h.routes(), before);
        continue;
      }
      ++successes;
      EXPECT_TRUE(repairer.sharedTimeWindows());
      EXPECT_EQ(repairer.nonNegativeTimes(), w.boundedTravel);
      // Random, far and close first, by packing weight, by window slack.
      EXPECT_EQ(repairer.orderingCount(), 5u);
      const std::vector<Route> after = h.routes();
      std::vector<int> seen(n, 0);
      for (std::uint32_t b = 0; b < after.size(); ++b) {
        for (const std::int64_t v : after[b]) ++seen[static_cast<std::size_t>(v)];
        ASSERT_LE(h.lateOf(b, after[b]), kOnTime) << move.name() << ": " << text(before) << " -> " << text(after);
      }
      for (std::uint32_t v = 0; v < n; ++v) ASSERT_EQ(seen[v], 1) << move.name() << " customer " << v;
      if (rng() % 2 == 0) {
        h.context.commit();
      } else {
        h.context.rollback();
        ASSERT_EQ(h.routes(), before);
      }
    }
    timedTests += repairer.timedTests();
    pruned += repairer.prunedPositions();
    // Nothing is cut off unless the times are known to be non-negative.
    if (!w.boundedTravel) {
      EXPECT_EQ(repairer.prunedPositions(), 0u);
    }
  }
  EXPECT_GT(successes, 100u);
  EXPECT_GT(timedTests, 1000u);
  EXPECT_GT(pruned, 100u);
}

}  // namespace vorlan::greedy_repair_time_windows_test
