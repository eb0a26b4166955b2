#include "routing/colgen/BidirectionalLabeling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "routing/colgen/BucketGraph.h"
#include "routing/colgen/PricingCallback.h"
#include "routing/colgen/PricingTestData.h"
#include "routing/colgen/RouteFunctions.h"
#include "routing/colgen/VrpColGenSolver.h"

namespace vorlan {
namespace bidir_labeling_test {

using pricing_test_data::kInf;

// Records what the labeling reports; may stop it at a given tick or once
// a given number of paths has been reported.
struct RecordingCallback : RcspFullCallback {
  std::vector<std::pair<std::vector<std::int32_t>, double>> paths;
  std::vector<double> bounds;
  std::uint64_t ticks = 0;
  std::uint64_t stopAtTick = 0;    // 0: never
  std::size_t enoughAfter = 0;     // 0: never

  bool tick() override { return ++ticks == stopAtTick; }
  void newPath(const std::vector<std::int32_t>& path, double reducedCost) override {
    paths.emplace_back(path, reducedCost);
  }
  void finalBound(double value) override { bounds.push_back(value); }
  bool enoughPaths() override { return enoughAfter != 0 && paths.size() >= enoughAfter; }
};

enum class Mode { bidirectional, symmetric, lateness };

// Arc costs averaged over both directions minus half of each end's dual,
// with the depot arcs of a customer equal both ways, so that a route and
// its reverse cost the same; a few customer pairs forbidden both ways.
inline std::vector<double> symmetricReducedCosts(const VrpModel& model, std::mt19937& rng) {
  const std::uint32_t n = model.nbCustomers();
  const std::uint32_t nv = n + 2;
  std::uniform_real_distribution<double> dualOf(30.0, 160.0);
  std::vector<double> duals(n);
  for (double& d : duals) d = dualOf(rng);
  std::vector<double> rc(static_cast<std::size_t>(nv) * nv, kInf);
  const auto at = [nv, &rc](std::uint32_t u, std::uint32_t w) -> double& { return rc[u * nv + w]; };
  for (std::uint32_t c = 0; c < n; ++c) {
    const double depot = (model.depotArcCost(0, c) + model.returnArcCost(0, c)) / 2 - duals[c] / 2;
    at(0, c + 2) = depot;
    at(c + 2, 1) = depot;
    for (std::uint32_t d = c + 1; d < n; ++d) {
      if (rng() % 10 == 0) continue;
      const double cost = (model.arcCost(0, c, d) + model.arcCost(0, d, c)) / 2 - (duals[c] + duals[d]) / 2;
      at(c + 2, d + 2) = cost;
      at(d + 2, c + 2) = cost;
    }
  }
  return rc;
}

struct OracleCase {
  Mode mode;
  std::uint32_t customers;
  bool timeWindows;
  bool elementary;
  std::uint32_t ngSize;
  std::uint32_t rankOneCuts;
  std::uint32_t subsetRowCuts;
  double budget;  // lateness mode only
  double weight;
  // Arcs back into the source and out of the sink left open (the
  // symmetric reading has those at the cost of their reverse arcs).
  bool openDepotArcs;
};

std::string modeName(Mode m) {
  return m == Mode::bidirectional ? "bidirectional" : m == Mode::symmetric ? "symmetric" : "lateness";
}

void PrintTo(const OracleCase& c, std::ostream* os) {
  *os << modeName(c.mode) << " customers=" << c.customers << " tw=" << c.timeWindows << " elementary=" << c.elementary
      << " ng=" << c.ngSize << " r1=" << c.rankOneCuts << " sr=" << c.subsetRowCuts << " budget=" << c.budget
      << " weight=" << c.weight << " openDepotArcs=" << c.openDepotArcs;
}

class BidirectionalLabelingOracleTest : public ::testing::TestWithParam<OracleCase> {};

// Under random duals and cuts, a run that is never stopped proves the
// minimum reduced cost of the enumerated ng-routes (elementary routes when
// the neighbourhoods are full), every reported path is one of those routes
// at its own reduced cost, and the reported costs decrease strictly down
// to the bound.
TEST_P(BidirectionalLabelingOracleTest, FinalBoundEqualsEnumeratedMinimum) {
  const OracleCase oc = GetParam();
  std::mt19937 rng(6271u * oc.customers + 97u * oc.ngSize + 13u * oc.rankOneCuts + 7u * static_cast<unsigned>(oc.mode) +
                   (oc.timeWindows ? 3u : 0u));
  std::size_t nbPaths = 0;
  std::size_t lateBest = 0;  // rounds whose best route is late
  for (int round = 0; round < 8; ++round) {
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = oc.customers;
    o.timeWindows = oc.timeWindows;
    const auto inst = vrp_instances::makeVrpInstance(o, rng);
    const VrpModel& model = inst->model;
    double total = 0;
    for (const double d : model.capacityConstraints[0].demands) total += d;
    const double capacity = std::floor(total * (oc.elementary ? 0.55 : 0.4));
    const std::uint32_t nv = oc.customers + 2;
    RcspBucketGraph graph(nv, 25, pricing_test_data::modelProfile(model, capacity, oc.timeWindows));
    std::vector<double> rcData = oc.mode == Mode::symmetric ? symmetricReducedCosts(model, rng)
                                                             : pricing_test_data::randomReducedCosts(model, rng);
    if (oc.openDepotArcs) {
      for (std::uint32_t v = 2; v < nv; ++v) {
        rcData[v * nv + 0] = rcData[0 * nv + v];
        rcData[1 * nv + v] = rcData[v * nv + 1];
      }
      rcData[1 * nv + 0] = rcData[0] = rcData[nv + 1] = -1000;
    }
    const RcspCostMatrix rc(rcData);
    const auto cuts = pricing_test_data::randomCuts(oc.customers, oc.rankOneCuts, oc.subsetRowCuts, rng);
    const PricingCutTables tables = pricing_test_data::tablesOf(cuts, nv);
    const auto ng = pricing_test_data::randomNg(oc.customers, oc.ngSize, oc.elementary, rng);

    RcspBidirectionalLabeling labeling(graph, oc.mode == Mode::symmetric, rc, ng, &tables);
    const double budget = oc.mode == Mode::lateness ? oc.budget : 0.0;
    const double weight = oc.mode == Mode::lateness ? oc.weight : 0.0;
    labeling.setMaxLateness(budget);
    labeling.setLatenessWeight(weight);
    RecordingCallback cb;
    ASSERT_TRUE(labeling.solve(cb));

    const auto expected =
        pricing_test_data::enumerateRoutes(model, capacity, oc.timeWindows, budget, rc, tables, weight, ng);
    const std::string context = modeName(oc.mode) + " round " + std::to_string(round) + "\n" + inst->text() +
                                cuts.text() + pricing_test_data::matrixText(rc);
    ASSERT_FALSE(std::isinf(expected.best)) << context;
    ASSERT_EQ(cb.bounds.size(), 1u) << context;
    ASSERT_NEAR(cb.bounds[0], expected.best, 1e-9) << context;
    EXPECT_EQ(labeling.best(), cb.bounds[0]);
    ASSERT_FALSE(cb.paths.empty()) << context;
    EXPECT_EQ(cb.paths.back().second, cb.bounds[0]);
    EXPECT_EQ(cb.paths.back().first, labeling.bestRoute());
    for (std::size_t p = 0; p < cb.paths.size(); ++p) {
      const auto& [path, cost] = cb.paths[p];
      if (p > 0) {
        EXPECT_LT(cost, cb.paths[p - 1].second) << context;
      }
      ASSERT_GE(path.size(), 3u) << context;
      EXPECT_EQ(path.front(), 0) << context;
      // Symmetric joins return to the source; every other path ends at the
      // sink.
      if (oc.mode == Mode::symmetric) {
        EXPECT_TRUE(path.back() == 0 || path.back() == 1) << context;
      } else {
        EXPECT_EQ(path.back(), 1) << context;
      }
      std::vector<std::uint32_t> customers;
      for (std::size_t i = 1; i + 1 < path.size(); ++i) {
        ASSERT_GE(path[i], 2) << context;
        customers.push_back(static_cast<std::uint32_t>(path[i] - 2));
      }
      const auto it = expected.costs.find(customers);
      ASSERT_NE(it, expected.costs.end()) << "path " << p << "\n" << context;
      EXPECT_NEAR(it->second, cost, 1e-9) << context;
    }
    nbPaths += cb.paths.size();
    if (oc.timeWindows) {
      std::vector<std::uint32_t> customers;
      const auto& route = labeling.bestRoute();
      for (std::size_t i = 1; i + 1 < route.size(); ++i) customers.push_back(static_cast<std::uint32_t>(route[i] - 2));
      if (routeLateness(customers, model) > 0) ++lateBest;
    }
    // The ticks: at least one after every pair of components.
    EXPECT_GE(cb.ticks, graph.components().size());
    if (oc.mode == Mode::bidirectional) {
      EXPECT_GT(labeling.backwardLabelCount(), 0u);
    } else {
      EXPECT_EQ(labeling.backwardLabelCount(), 0u);
    }
  }
  EXPECT_GT(nbPaths, 0u);
  // The budget is used: some best routes are late (never without it).
  if (oc.mode == Mode::lateness) {
    EXPECT_GT(lateBest, 0u);
  } else {
    EXPECT_EQ(lateBest, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BidirectionalLabelingOracleTest,
    ::testing::Values(OracleCase{Mode::bidirectional, 9, false, true, 0, 0, 0, 0, 0, false},
                      OracleCase{Mode::bidirectional, 9, false, true, 0, 6, 6, 0, 0, false},
                      OracleCase{Mode::bidirectional, 8, false, false, 2, 0, 0, 0, 0, false},
                      OracleCase{Mode::bidirectional, 7, false, false, 3, 6, 6, 0, 0, false},
                      OracleCase{Mode::bidirectional, 9, true, true, 0, 4, 4, 0, 0, false},
                      OracleCase{Mode::bidirectional, 8, true, false, 2, 2, 2, 0, 0, false},
                      OracleCase{Mode::symmetric, 9, false, true, 0, 0, 0, 0, 0, false},
                      OracleCase{Mode::symmetric, 8, false, false, 2, 4, 4, 0, 0, false},
                      OracleCase{Mode::symmetric, 7, false, false, 3, 6, 6, 0, 0, false},
                      OracleCase{Mode::lateness, 9, true, true, 0, 2, 2, 60.0, -0.5, false},
                      OracleCase{Mode::lateness, 7, true, false, 2, 2, 2, 400.0, -0.25, false},
                      OracleCase{Mode::lateness, 8, true, false, 3, 0, 0, 15.0, -3.0, false},
                      OracleCase{Mode::lateness, 8, true, true, 0, 2, 2, 100.0, 0.0, false},
                      OracleCase{Mode::bidirectional, 8, false, false, 2, 3, 3, 0, 0, true},
                      OracleCase{Mode::bidirectional, 7, true, false, 2, 2, 2, 0, 0, true},
                      OracleCase{Mode::symmetric, 8, false, false, 2, 3, 3, 0, 0, true},
                      OracleCase{Mode::lateness, 7, true, false, 2, 2, 2, 60.0, -0.5, true}));

// A hand-made graph over customers with one capacity resource.
struct SmallGraph {
  std::uint32_t nv;
  std::unique_ptr<RcspBucketGraph> graph;
  std::vector<double> rc;
  std::vector<PricingBitset> ng;

  SmallGraph(std::vector<double> demands, double capacity) : nv(static_cast<std::uint32_t>(demands.size()) + 2) {
    RcspResourceSpec cap;
    cap.kind = RcspResourceKind::capacity;
    cap.limit = capacity;
    cap.consumption.assign(nv, 0.0);
    for (std::size_t c = 0; c < demands.size(); ++c) cap.consumption[c + 2] = demands[c];
    graph = std::make_unique<RcspBucketGraph>(nv, 10, std::vector<RcspResourceSpec>{cap});
    rc.assign(static_cast<std::size_t>(nv) * nv, kInf);
    ng.assign(nv, PricingBitset(nv));
    for (std::uint32_t v = 2; v < nv; ++v)
      for (std::uint32_t w = 2; w < nv; ++w) ng[v].set(w);
  }
  double& arc(std::uint32_t u, std::uint32_t w) { return rc[u * nv + w]; }
};

// Minimum over the elementary routes of a small graph (no cuts).
inline double smallGraphMinimum(SmallGraph& s, const std::vector<double>& demands, double capacity) {
  double best = kInf;
  std::vector<bool> used(s.nv, false);
  const auto recurse = [&](auto&& self, std::uint32_t last, double load, double cost) -> void {
    if (last != 0 && !std::isinf(s.arc(last, 1))) best = std::min(best, cost + s.arc(last, 1));
    for (std::uint32_t v = 2; v < s.nv; ++v) {
      if (used[v] || std::isinf(s.arc(last, v)) || load + demands[v - 2] > capacity) continue;
      used[v] = true;
      self(self, v, load + demands[v - 2], cost + s.arc(last, v));
      used[v] = false;
    }
  };
  recurse(recurse, 0, 0.0, 0.0);
  return best;
}

// Customers without demand share their buckets, so a bucket of the current
// component receives labels after it was processed (0, 3 then 2) and must
// be processed again: the only cheap route continues from there with the
// forward labels (customer 4 is past the midpoint, where the backward
// labels stop).
TEST(BidirectionalLabelingTest, BucketFilledAfterProcessingIsProcessedAgain) {
  const std::vector<double> demands = {0, 0, 6, 0};
  SmallGraph s(demands, 10);
  for (std::uint32_t u = 0; u < s.nv; ++u)
    for (std::uint32_t w = 2; w < s.nv; ++w)
      if (u != w && u != 1) s.arc(u, w) = 5;
  for (std::uint32_t v = 2; v < s.nv; ++v) s.arc(v, 1) = 5;
  s.arc(0, 3) = -1;
  s.arc(3, 2) = -10;
  s.arc(2, 5) = -1;
  s.arc(5, 4) = -1;
  s.arc(4, 1) = -1;
  const double expected = smallGraphMinimum(s, demands, 10);
  ASSERT_EQ(expected, -14.0);
  RcspBidirectionalLabeling labeling(*s.graph, false, RcspCostMatrix(s.rc), s.ng, nullptr);
  RecordingCallback cb;
  labeling.solve(cb);
  ASSERT_EQ(cb.bounds.size(), 1u);
  EXPECT_EQ(cb.bounds[0], expected);
  EXPECT_EQ(labeling.bestRoute(), (std::vector<std::int32_t>{0, 3, 2, 5, 4, 1}));
}

// Two single-customer routes of the same minimum cost (the demands allow
// one customer per route): only the first found is reported.
TEST(BidirectionalLabelingTest, EqualCostPathsAreReportedOnce) {
  for (const bool symmetric : {false, true}) {
    SmallGraph s({6, 6}, 10);
    for (const std::uint32_t v : {2u, 3u}) {
      s.arc(0, v) = -2.5;
      s.arc(v, 1) = -2.5;
    }
    s.arc(2, 3) = s.arc(3, 2) = -100;  // cheap but never within capacity
    RcspBidirectionalLabeling labeling(*s.graph, symmetric, RcspCostMatrix(s.rc), s.ng, nullptr);
    RecordingCallback cb;
    labeling.solve(cb);
    ASSERT_EQ(cb.paths.size(), 1u) << symmetric;
    EXPECT_EQ(cb.paths[0].second, -5.0);
    ASSERT_EQ(cb.paths[0].first.size(), 3u);
    EXPECT_EQ(cb.paths[0].first[0], 0);
    ASSERT_EQ(cb.bounds.size(), 1u);
    EXPECT_EQ(cb.bounds[0], -5.0);
  }
}

// Without any feasible route the run still completes and reports +infinity.
TEST(BidirectionalLabelingTest, NoRouteReportsInfiniteBound) {
  struct NoRouteCase {
    std::vector<double> demands;
    bool depotArcs;
    bool symmetric;
  };
  const NoRouteCase cases[] = {{{12, 15}, true, false}, {{3, 4, 5}, false, false}, {{12, 15}, true, true}};
  for (const NoRouteCase& nc : cases) {
    SmallGraph s(nc.demands, 10);
    for (std::uint32_t v = 2; v < s.nv; ++v) {
      if (nc.depotArcs) s.arc(0, v) = s.arc(v, 1) = -50;
      for (std::uint32_t w = 2; w < s.nv; ++w)
        if (w != v) s.arc(v, w) = -10;
    }
    RcspBidirectionalLabeling labeling(*s.graph, nc.symmetric, RcspCostMatrix(s.rc), s.ng, nullptr);
    RecordingCallback cb;
    labeling.solve(cb);
    EXPECT_TRUE(cb.paths.empty());
    ASSERT_EQ(cb.bounds.size(), 1u);
    EXPECT_EQ(cb.bounds[0], kInf);
    EXPECT_TRUE(labeling.bestRoute().empty());
  }
}

// The instances of the oracle, for the stopping rules.
struct StopFixture {
  std::unique_ptr<vrp_instances::VrpInstance> inst;
  double capacity = 0;
  std::unique_ptr<RcspBucketGraph> graph;
  std::vector<double> rcData;
  std::vector<PricingBitset> ng;
  double best = kInf;

  explicit StopFixture(std::uint32_t seed) {
    std::mt19937 rng(seed);
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 8;
    inst = vrp_instances::makeVrpInstance(o, rng);
    double total = 0;
    for (const double d : inst->model.capacityConstraints[0].demands) total += d;
    capacity = std::floor(total * 0.5);
    graph = std::make_unique<RcspBucketGraph>(10, 25, pricing_test_data::modelProfile(inst->model, capacity, false));
    rcData = pricing_test_data::randomReducedCosts(inst->model, rng);
    ng = pricing_test_data::randomNg(8, 0, true, rng);
    best = pricing_test_data::enumerateRoutes(inst->model, capacity, false, 0.0, RcspCostMatrix(rcData),
                                              PricingCutTables(), 0.0, ng)
               .best;
  }
};

// enoughPaths answering true ends the run after the first improving path,
// without a final bound.
TEST(BidirectionalLabelingTest, EnoughPathsStopsAfterFirstReport) {
  for (const std::uint32_t seed : {11u, 12u, 13u}) {
    const StopFixture f(seed);
    for (const bool symmetric : {false, true}) {
      RcspBidirectionalLabeling labeling(*f.graph, symmetric, RcspCostMatrix(f.rcData), f.ng, nullptr);
      RecordingCallback cb;
      cb.enoughAfter = 1;
      EXPECT_TRUE(labeling.solve(cb));
      ASSERT_EQ(cb.paths.size(), 1u);
      EXPECT_TRUE(cb.bounds.empty());
      EXPECT_EQ(labeling.best(), cb.paths[0].second);
      EXPECT_EQ(labeling.bestRoute(), cb.paths[0].first);
      EXPECT_GE(cb.paths[0].second, f.best - 1e-9);
    }
  }
}

// A stop from tick ends the run at once: no further tick, no final bound,
// and the best path is the last one reported. Letting more ticks pass
// never reports a worse path.
TEST(BidirectionalLabelingTest, TickStopEndsRunWithoutBound) {
  const StopFixture f(21u);
  RcspBidirectionalLabeling full(*f.graph, false, RcspCostMatrix(f.rcData), f.ng, nullptr);
  RecordingCallback all;
  full.solve(all);
  ASSERT_EQ(all.bounds.size(), 1u);
  ASSERT_NEAR(all.bounds[0], f.best, 1e-9);
  ASSERT_GT(all.ticks, 4u);
  double previous = kInf;
  for (const std::uint64_t stop : {std::uint64_t{1}, std::uint64_t{2}, all.ticks / 2, all.ticks - 1, all.ticks}) {
    RcspBidirectionalLabeling labeling(*f.graph, false, RcspCostMatrix(f.rcData), f.ng, nullptr);
    RecordingCallback cb;
    cb.stopAtTick = stop;
    labeling.solve(cb);
    EXPECT_EQ(cb.ticks, stop);
    EXPECT_TRUE(cb.bounds.empty()) << stop;
    // The same run up to the stop: a prefix of the full run's reports.
    ASSERT_LE(cb.paths.size(), all.paths.size());
    for (std::size_t p = 0; p < cb.paths.size(); ++p) EXPECT_EQ(cb.paths[p], all.paths[p]);
    const double reached = cb.paths.empty() ? kInf : cb.paths.back().second;
    EXPECT_EQ(labeling.best(), reached);
    EXPECT_LE(reached, previous);
    previous = reached;
  }
}

// Arc costs far beyond any integer range stay finite and exact: a 1e300
// cost on every depot arc, or on those of one customer only.
TEST(BidirectionalLabelingTest, HugeArcCostsStayFinite) {
  for (const bool everyCustomer : {true, false}) {
    for (const bool symmetric : {false, true}) {
      std::mt19937 rng(404u);
      vrp_instances::VrpInstanceOptions o;
      o.nbCustomers = 7;
      const auto inst = vrp_instances::makeVrpInstance(o, rng);
      double total = 0;
      for (const double d : inst->model.capacityConstraints[0].demands) total += d;
      const double capacity = std::floor(total * 0.5);
      RcspBucketGraph graph(9, 25, pricing_test_data::modelProfile(inst->model, capacity, false));
      std::vector<double> rcData = symmetric ? symmetricReducedCosts(inst->model, rng)
                                             : pricing_test_data::randomReducedCosts(inst->model, rng);
      for (std::uint32_t v = 2; v < 9; ++v) {
        if (!everyCustomer && v != 4) continue;
        rcData[0 * 9 + v] = 1e300;
        if (symmetric) rcData[v * 9 + 1] = 1e300;
      }
      const auto ng = pricing_test_data::randomNg(7, 0, true, rng);
      const RcspCostMatrix rc(rcData);
      const double expected =
          pricing_test_data::enumerateRoutes(inst->model, capacity, false, 0.0, rc, PricingCutTables(), 0.0, ng).best;
      RcspBidirectionalLabeling labeling(graph, symmetric, rc, ng, nullptr);
      RecordingCallback cb;
      labeling.solve(cb);
      ASSERT_EQ(cb.bounds.size(), 1u);
      EXPECT_TRUE(std::isfinite(cb.bounds[0]));
      if (everyCustomer) {
        EXPECT_GE(cb.bounds[0], 1e299);
        EXPECT_DOUBLE_EQ(cb.bounds[0], expected);
      } else {
        EXPECT_LT(cb.bounds[0], 1e299);
        EXPECT_NEAR(cb.bounds[0], expected, 1e-9);
      }
      for (const auto& path : cb.paths) EXPECT_FALSE(std::isnan(path.second));
    }
  }
}

// Through the column-generation pricing callback: the completed run's
// bound reaches the callback, the improving paths become pending columns
// in the order found, and the solver's stop or fifty pending columns end
// the run without a bound.
TEST(BidirectionalLabelingTest, ReportsThroughColgenPricingCallback) {
  struct CallbackCase {
    std::size_t pendingBefore;
    bool stopRequested;
  };
  const CallbackCase cases[] = {{0, false}, {49, false}, {0, true}};
  for (const CallbackCase& cc : cases) {
    const StopFixture f(31u);
    const RcspCostMatrix rc(f.rcData);
    const auto expected =
        pricing_test_data::enumerateRoutes(f.inst->model, f.capacity, false, 0.0, rc, PricingCutTables(), 0.0, f.ng);
    ASSERT_LT(expected.best, -1.0);
    VrpColGenSolver solver(f.inst->model, 1e-4, 0);
    solver.pendingColumns.resize(cc.pendingBefore);
    solver.stopRequested = cc.stopRequested;
    VrpColgenPricingCallback callback(&solver, 0, nullptr);
    RcspBidirectionalLabeling labeling(*f.graph, false, rc, f.ng, nullptr);
    labeling.solve(callback);
    const std::string where = "pending " + std::to_string(cc.pendingBefore) + " stop " + std::to_string(cc.stopRequested);
    if (cc.stopRequested) {
      EXPECT_EQ(callback.finalBoundValue, -kInf) << where;
      EXPECT_TRUE(solver.pendingColumns.empty()) << where;
      continue;
    }
    if (cc.pendingBefore == 49) {
      EXPECT_EQ(callback.finalBoundValue, -kInf) << where;
      ASSERT_EQ(solver.pendingColumns.size(), 50u) << where;
      const auto it = expected.costs.find(solver.pendingColumns.back().customers);
      ASSERT_NE(it, expected.costs.end());
      EXPECT_LE(it->second, VrpColgenPricingCallback::kImprovingReducedCost);
      continue;
    }
    EXPECT_NEAR(callback.finalBoundValue, expected.best, 1e-9) << where;
    ASSERT_FALSE(solver.pendingColumns.empty());
    double previous = kInf;
    for (const VrpColgenColumn& column : solver.pendingColumns) {
      EXPECT_EQ(column.truckType, 0);
      const auto it = expected.costs.find(column.customers);
      ASSERT_NE(it, expected.costs.end());
      EXPECT_LE(it->second, VrpColgenPricingCallback::kImprovingReducedCost);
      EXPECT_LT(it->second, previous);
      previous = it->second;
    }
    EXPECT_NEAR(previous, expected.best, 1e-9);
  }
}

}  // namespace bidir_labeling_test
}  // namespace vorlan
