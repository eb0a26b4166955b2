#include "routing/colgen/OneDirectionalLabeling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/Labels.h"
#include "routing/colgen/PricingTestData.h"

namespace vorlan {
namespace one_dir_labeling_test {

using pricing_test_data::kInf;
using vrp_instances::makeVrpInstance;
using vrp_instances::VrpInstanceOptions;

// Counts the processed buckets; asks for a stop at tick number stopAt (1
// based) when it is positive.
class CountingTick final : public RcspTickCallback {
public:
  explicit CountingTick(int stopAtTick = 0) : stopAt(stopAtTick) {}
  bool tick() override {
    ++ticks;
    return stopAt > 0 && ticks >= stopAt;
  }
  int stopAt = 0;
  int ticks = 0;
};

std::string routeListText(const std::vector<RcspRoute>& routes) {
  std::ostringstream os;
  for (const RcspRoute& r : routes) {
    os << " [";
    for (const std::int32_t v : r.vertices) os << v << " ";
    os << "] " << r.reducedCost << "\n";
  }
  return os.str();
}

// A random pricing case over a generated model: the first capacity and,
// when asked, the time windows as resources, random duals and, when
// acyclic, only arcs from a customer to customers of higher index.
struct RandomCase {
  std::unique_ptr<vrp_instances::VrpInstance> inst;
  double capacity = 0;
  bool withTime = false;
  std::vector<double> rc;
  std::unique_ptr<RcspBucketGraph> graph;
  pricing_test_data::RandomCuts cuts;
  PricingCutTables tables;
  std::vector<PricingBitset> elementary;

  RandomCase(std::uint32_t n, bool time, bool acyclic, std::uint32_t bucketCount, std::uint32_t nbCuts,
             std::mt19937& rng)
      : withTime(time) {
    VrpInstanceOptions o;
    o.nbCustomers = n;
    o.timeWindows = time;
    o.noLateness = time;
    o.optionalVisits = true;
    o.capacitySlack = 2.5;
    inst = makeVrpInstance(o, rng);
    const VrpModel& m = inst->model;
    capacity = m.truckFormats[m.truckTypes[0].formatIndex].capacities[0];
    graph = std::make_unique<RcspBucketGraph>(n + 2, bucketCount,
                                              pricing_test_data::modelProfile(m, capacity, time));
    rc = pricing_test_data::randomReducedCosts(m, rng);
    if (acyclic)
      for (std::uint32_t c = 0; c < n; ++c)
        for (std::uint32_t d = 0; d < c; ++d) rc[(c + 2) * (n + 2) + d + 2] = kInf;
    cuts = pricing_test_data::randomCuts(n, nbCuts, nbCuts, rng);
    tables = pricing_test_data::tablesOf(cuts, n + 2);
    elementary = pricing_test_data::randomNg(n, 0, true, rng);
  }

  RcspCostMatrix matrix() const { return RcspCostMatrix(rc); }
  pricing_test_data::EnumeratedRoutes enumerate(double budget, double weight) const {
    return pricing_test_data::enumerateRoutes(inst->model, capacity, withTime, budget, matrix(), tables, weight,
                                              elementary);
  }
  std::string text() const {
    return inst->text() + "rc:\n" + pricing_test_data::matrixText(matrix()) + cuts.text();
  }
};

// Every route runs from the source to the sink over distinct customers, is
// a route the enumeration found (so it is feasible) with the same reduced
// cost, is a feasible single route for the independent checker, appears
// once, and the list is ascending.
void expectValidRoutes(const RandomCase& rcase, const pricing_test_data::EnumeratedRoutes& all,
                       const std::vector<RcspRoute>& routes, const std::string& where) {
  std::set<std::vector<std::int32_t>> seen;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    const RcspRoute& r = routes[i];
    ASSERT_GE(r.vertices.size(), 3u) << where;
    EXPECT_EQ(r.vertices.front(), 0) << where;
    EXPECT_EQ(r.vertices.back(), 1) << where;
    EXPECT_TRUE(seen.insert(r.vertices).second) << "route found twice" << where << routeListText(routes);
    std::vector<std::uint32_t> customers;
    for (std::size_t k = 1; k + 1 < r.vertices.size(); ++k)
      customers.push_back(static_cast<std::uint32_t>(r.vertices[k] - 2));
    const auto found = all.costs.find(customers);
    ASSERT_NE(found, all.costs.end()) << "not a feasible elementary route" << where << routeListText(routes);
    EXPECT_NEAR(r.reducedCost, found->second, 1e-9 * (1 + std::fabs(found->second))) << where;
    EXPECT_EQ(vrp_instances::checkRoutes(*rcase.inst, {{customers}}), "") << where << routeListText(routes);
    if (i > 0) {
      EXPECT_LE(routes[i - 1].reducedCost, r.reducedCost) << where << routeListText(routes);
    }
  }
}

// Without cuts and with arcs only towards higher customers, a label's
// visited set cannot block any completion of another label at the same
// vertex, so the dominance of the full mode is exact and its best route is
// the cheapest elementary route.
TEST(RcspBucketLabeling, FullModeFindsTheCheapestRouteOnAcyclicArcs) {
  std::mt19937 rng(4501);
  int compared = 0;
  for (int round = 0; round < 60; ++round) {
    const std::uint32_t n = 3 + static_cast<std::uint32_t>(round % 6);
    const bool time = round % 2 == 1;
    const std::uint32_t buckets = round % 3 == 0 ? 1u : (round % 3 == 1 ? 4u : 25u);
    const RandomCase rcase(n, time, true, buckets, 0, rng);
    const std::string where = "\nround " + std::to_string(round) + " buckets " + std::to_string(buckets) + "\n" +
                              rcase.text();
    const auto all = rcase.enumerate(0.0, 0.0);
    RcspBucketLabeling labeling(*rcase.graph, rcase.matrix(), &rcase.tables, 0.0, 0.0);
    CountingTick tick;
    ASSERT_FALSE(labeling.runHeuristic(tick)) << where;
    expectValidRoutes(rcase, all, labeling.routes(), where);
    if (!labeling.routes().empty()) {
      EXPECT_GE(labeling.routes().front().reducedCost, all.best - 1e-9) << where;
    }
    ASSERT_FALSE(labeling.runFull(tick)) << where;
    expectValidRoutes(rcase, all, labeling.routes(), where);
    if (all.costs.empty()) {
      EXPECT_TRUE(labeling.routes().empty()) << where;
      continue;
    }
    ASSERT_FALSE(labeling.routes().empty()) << where;
    EXPECT_NEAR(labeling.routes().front().reducedCost, all.best, 1e-9 * (1 + std::fabs(all.best))) << where;
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

// With cycles, cuts and lateness the labelings are heuristics: every route
// they return is still a true elementary route with its exact reduced cost,
// and none beats the cheapest one.
TEST(RcspBucketLabeling, RoutesAreFeasibleWithExactReducedCosts) {
  std::mt19937 rng(4502);
  std::size_t negative = 0;
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t n = 3 + static_cast<std::uint32_t>(round % 6);
    const bool time = round % 2 == 0;
    const std::uint32_t buckets = round % 4 == 0 ? 9u : 25u;
    const RandomCase rcase(n, time, false, buckets, static_cast<std::uint32_t>(round % 3), rng);
    // Lateness priced on half of the rounds with time windows.
    const double budget = time && round % 4 == 2 ? 40.0 : 0.0;
    const double weight = budget > 0 ? -1.5 : 0.0;
    const std::string where = "\nround " + std::to_string(round) + " budget " + std::to_string(budget) + "\n" +
                              rcase.text();
    const auto all = rcase.enumerate(budget, weight);
    for (const bool full : {false, true}) {
      RcspBucketLabeling labeling(*rcase.graph, rcase.matrix(), &rcase.tables, budget, weight);
      CountingTick tick;
      ASSERT_FALSE(full ? labeling.runFull(tick) : labeling.runHeuristic(tick)) << where;
      if (budget > 0) {
        // The independent checker rejects late routes of a model whose
        // lateness is priced; check against the enumeration only.
        for (const RcspRoute& r : labeling.routes()) {
          std::vector<std::uint32_t> customers;
          for (std::size_t k = 1; k + 1 < r.vertices.size(); ++k)
            customers.push_back(static_cast<std::uint32_t>(r.vertices[k] - 2));
          const auto found = all.costs.find(customers);
          ASSERT_NE(found, all.costs.end()) << where << routeListText(labeling.routes());
          EXPECT_NEAR(r.reducedCost, found->second, 1e-9 * (1 + std::fabs(found->second))) << where;
        }
      } else {
        expectValidRoutes(rcase, all, labeling.routes(), where);
      }
      for (std::size_t i = 1; i < labeling.routes().size(); ++i)
        EXPECT_LE(labeling.routes()[i - 1].reducedCost, labeling.routes()[i].reducedCost) << where;
      if (!labeling.routes().empty()) {
        EXPECT_GE(labeling.routes().front().reducedCost, all.best - 1e-9) << where;
      }
      for (const RcspRoute& r : labeling.routes()) negative += r.reducedCost < 0 ? 1 : 0;
    }
  }
  EXPECT_GT(negative, 0u);
}

// A reduced cost of 1e300 stays a finite, allowed arc: the labeling keeps
// every sum finite and still orders the routes by their true costs. On
// odd rounds every departure is huge, so every route is.
TEST(RcspBucketLabeling, HugeFiniteCostsStayFinite) {
  std::mt19937 rng(4503);
  for (int round = 0; round < 12; ++round) {
    const std::uint32_t n = 4 + static_cast<std::uint32_t>(round % 4);
    RandomCase rcase(n, round % 4 >= 2, true, 25, 0, rng);
    const std::uint32_t nv = n + 2;
    const bool allHuge = round % 2 == 1;
    for (std::uint32_t c = 0; c < n; ++c)
      if (allHuge || c == 0) rcase.rc[0 * nv + c + 2] = 1e300;
    rcase.rc[2 * nv + 3] = 1e300;
    const std::string where = "\nround " + std::to_string(round) + "\n" + rcase.text();
    const auto all = rcase.enumerate(0.0, 0.0);
    for (const bool full : {false, true}) {
      RcspBucketLabeling labeling(*rcase.graph, rcase.matrix(), &rcase.tables, 0.0, 0.0);
      CountingTick tick;
      ASSERT_FALSE(full ? labeling.runFull(tick) : labeling.runHeuristic(tick)) << where;
      expectValidRoutes(rcase, all, labeling.routes(), where);
      ASSERT_FALSE(labeling.routes().empty()) << where;
      for (const RcspRoute& r : labeling.routes()) {
        EXPECT_TRUE(std::isfinite(r.reducedCost)) << where;
        if (allHuge) {
          EXPECT_GT(r.reducedCost, 1e299) << where;
        }
      }
      if (full) {
        EXPECT_NEAR(labeling.routes().front().reducedCost, all.best, 1e-9 * (1 + std::fabs(all.best))) << where;
      }
    }
  }
}

// A stop ends the run at the processed bucket where it is asked: no tick
// follows, and the routes found so far are left in the order they were
// found (on this case some stop point leaves them out of order).
TEST(RcspBucketLabeling, StopEndsTheRunAndLeavesRoutesUnsorted) {
  std::mt19937 rng(4504);
  const RandomCase rcase(7, false, false, 25, 0, rng);
  for (const bool full : {false, true}) {
    RcspBucketLabeling complete(*rcase.graph, rcase.matrix(), &rcase.tables, 0.0, 0.0);
    CountingTick all;
    ASSERT_FALSE(full ? complete.runFull(all) : complete.runHeuristic(all));
    std::multiset<double> completeCosts;
    for (const RcspRoute& r : complete.routes()) completeCosts.insert(r.reducedCost);
    bool unsortedSeen = false;
    for (int stopAt = 1; stopAt <= all.ticks; ++stopAt) {
      RcspBucketLabeling labeling(*rcase.graph, rcase.matrix(), &rcase.tables, 0.0, 0.0);
      CountingTick tick(stopAt);
      ASSERT_TRUE(full ? labeling.runFull(tick) : labeling.runHeuristic(tick));
      EXPECT_EQ(tick.ticks, stopAt);
      // The stopped run is a prefix of the complete one.
      EXPECT_LE(labeling.routes().size(), complete.routes().size());
      for (std::size_t i = 1; i < labeling.routes().size(); ++i)
        unsortedSeen = unsortedSeen || labeling.routes()[i - 1].reducedCost > labeling.routes()[i].reducedCost;
    }
    EXPECT_TRUE(unsortedSeen) << (full ? "full" : "heuristic") << rcase.text();
  }
}

// Three customers of demand 1 and a capacity of 10, one bucket per vertex,
// so the heuristic keeps one label per vertex.
struct TinyGraph {
  std::vector<double> rc = std::vector<double>(25, kInf);
  std::unique_ptr<RcspBucketGraph> graph;
  RankOnePattern pattern = pricing_test_data::makePattern(3, 2, {1, 0, 0}, {0, 0, 0, 0, 0});
  VrpColgenRankOneCut cut;
  PricingCutTables tables;

  explicit TinyGraph(std::uint32_t buckets) {
    RcspResourceSpec cap;
    cap.kind = RcspResourceKind::capacity;
    cap.limit = 10;
    cap.consumption = {0, 0, 1, 1, 1};
    graph = std::make_unique<RcspBucketGraph>(5, buckets, std::vector<RcspResourceSpec>{cap});
  }
  double& at(std::uint32_t u, std::uint32_t w) { return rc[u * 5 + w]; }
  // A subset-row cut over the three customers that costs `penalty` each
  // time a route visits two of them.
  void addSubsetRow(double penalty) {
    cut.pattern = &pattern;
    cut.members = {2, 3, 4};
    cut.memory = PricingBitset(5);
    for (const std::uint32_t v : cut.members) cut.memory.set(v);
    tables = buildPricingCutTables(5, {}, {}, {&cut}, {penalty});
  }
  // Position of bucket 0 of vertex v in the component order.
  std::size_t order(std::uint32_t v) const {
    std::size_t k = 0;
    for (const auto& component : graph->components())
      for (const RcspBucketRef& ref : component) {
        if (ref == RcspBucketRef{v, 0}) return k;
        ++k;
      }
    return k;
  }
};

struct ReplacementCase {
  double penalty;
  std::vector<std::vector<std::int32_t>> routes;  // x and y stand for the first and second processed customer
  std::vector<double> costs;
  std::size_t labels;
  int ticks;
};

// The customer processed first (x) is improved by the one processed after
// it (y): the cheaper label replaces x's label and x's bucket is processed
// again; with a cut penalty the new label is no cheaper and is dropped.
TEST(RcspBucketLabeling, HeuristicReplacesAndReopensOrDropsAtOnce) {
  const std::vector<ReplacementCase> cases = {
      // routes: 0 y x 1 (-11) and 0 x 1 (-1); labels: root, x, y, x->sink,
      // y->x, y->x->sink; ticks: source, x, y, x again, sink.
      {0.0, {{0, 'y', 'x', 1}, {0, 'x', 1}}, {-11, -1}, 6, 5},
      // The penalty 20 makes 0 y x cost 9 >= -1: dropped, x stays settled.
      {20.0, {{0, 'x', 1}}, {-1}, 4, 4},
  };
  for (const ReplacementCase& c : cases) {
    TinyGraph t(1);
    // Customers 2 and 4 form a cycle of buckets; the component order
    // decides which is processed first.
    const std::uint32_t x = t.order(2) < t.order(4) ? 2 : 4;
    const std::uint32_t y = x == 2 ? 4 : 2;
    t.at(0, x) = -1;
    t.at(0, y) = -1;
    t.at(y, x) = -10;
    t.at(x, y) = 5;
    t.at(x, 1) = 0;
    t.at(y, 1) = 0;
    t.addSubsetRow(c.penalty);
    RcspBucketLabeling labeling(*t.graph, RcspCostMatrix(t.rc), &t.tables, 0.0, 0.0);
    CountingTick tick;
    ASSERT_FALSE(labeling.runHeuristic(tick));
    const std::string where = "penalty " + std::to_string(c.penalty) + routeListText(labeling.routes());
    ASSERT_EQ(labeling.routes().size(), c.routes.size()) << where;
    for (std::size_t i = 0; i < c.routes.size(); ++i) {
      std::vector<std::int32_t> expected = c.routes[i];
      for (std::int32_t& v : expected) v = v == 'x' ? static_cast<std::int32_t>(x) : v == 'y' ? static_cast<std::int32_t>(y) : v;
      EXPECT_EQ(labeling.routes()[i].vertices, expected) << where;
      EXPECT_DOUBLE_EQ(labeling.routes()[i].reducedCost, c.costs[i]) << where;
    }
    EXPECT_EQ(labeling.storedLabelCount(), c.labels) << where;
    EXPECT_EQ(tick.ticks, c.ticks) << where;
  }
}

// Two paths reach customer 4 with equal cost and equal load: both modes
// keep only the first, so one route reaches the sink. Sink labels are
// routes whatever their sign.
TEST(RcspBucketLabeling, EqualLabelsKeepTheFirst) {
  for (const std::uint32_t buckets : {1u, 5u}) {
    for (const bool full : {false, true}) {
      TinyGraph t(buckets);
      t.at(0, 2) = -1;
      t.at(0, 3) = -1;
      t.at(2, 4) = -2;
      t.at(3, 4) = -2;
      t.at(4, 1) = 7;
      RcspBucketLabeling labeling(*t.graph, RcspCostMatrix(t.rc), nullptr, 0.0, 0.0);
      CountingTick tick;
      ASSERT_FALSE(full ? labeling.runFull(tick) : labeling.runHeuristic(tick));
      ASSERT_EQ(labeling.routes().size(), 1u) << routeListText(labeling.routes());
      EXPECT_DOUBLE_EQ(labeling.routes()[0].reducedCost, 4.0);
      EXPECT_EQ(labeling.routes()[0].vertices.size(), 4u);
      EXPECT_EQ(labeling.storedLabelCount(), 5u) << "root, 2, 3, one label at 4, sink";
    }
  }
}

// The full mode starts from scratch each time: a second run on the same
// labeling gives the same routes and labels.
TEST(RcspBucketLabeling, FullModeResetsBetweenRuns) {
  std::mt19937 rng(4505);
  const RandomCase rcase(6, true, false, 25, 1, rng);
  RcspBucketLabeling labeling(*rcase.graph, rcase.matrix(), &rcase.tables, 0.0, 0.0);
  CountingTick tick;
  ASSERT_FALSE(labeling.runHeuristic(tick));
  ASSERT_FALSE(labeling.runFull(tick));
  const std::vector<RcspRoute> first = labeling.routes();
  const std::size_t labels = labeling.storedLabelCount();
  ASSERT_FALSE(labeling.runFull(tick));
  ASSERT_EQ(labeling.routes().size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(labeling.routes()[i].vertices, first[i].vertices);
    EXPECT_EQ(labeling.routes()[i].reducedCost, first[i].reducedCost);
  }
  EXPECT_EQ(labeling.storedLabelCount(), labels);
}

}  // namespace one_dir_labeling_test
}  // namespace vorlan
