// The tree's bounds, solutions and callbacks: lower-bound refinement and
// its publication, the column generation's callback object, external
// solutions, the initial solution and the arc costs given to the forest
// bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "routing/bcp/BcpTestSupport.h"
#include "routing/bcp/BranchCutPriceSolver.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/vrp/VrpInitialRoutes.h"
#include "routing/vrp/VrpInstances.h"

namespace vorlan {
namespace bcp_bounds_test {

using bcp_test_support::makeInstance;
using bcp_test_support::RecordingCallback;
using bcp_test_support::SolverFixture;
// Stands for "no bound yet" on both sides of the tree, and also for the lower bound of a node
// proved infeasible.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Each row gets a fresh solver, because the bound, the stop reason and the recorded publications
// all carry over from one refineLowerBound call to the next. The tree's fields are written
// directly, so the instance itself plays no part in the expected values.
TEST(BcpBoundsTest, RefineLowerBoundCases) {
  struct Case {
    const char* name;
    double lower, upper, closed;
    // Lower bound of the one node put in the queue; empty means the queue stays empty.
    std::optional<double> queueTop;
    double x;
    double expectedLower;
    // The single value the callbacks must receive; empty means they must hear nothing, even where
    // the tree's own bound rises.
    std::optional<double> published;
    bool error;
  };
  // The value taken is the smallest of x, the closed bound and the queue top: x = 7 with a closed
  // bound of 5 gives 5, and with a queue top of 3 gives 3. Near the upper bound the two results
  // differ: the tree stores 100 + 1e-5 unchanged, while the callbacks get 100. One unit above, at
  // 101, the bounds cross, so the old value 2 stays and the solver stops with an error.
  const Case cases[] = {
      {"closed bound caps the value", -kInf, kInf, 5, std::nullopt, 7, 5, 5.0, false},
      {"queue top caps the value", -kInf, kInf, kInf, 3.0, 7, 3, 3.0, false},
      {"plain raise", 2, kInf, kInf, std::nullopt, 7, 7, 7.0, false},
      {"not higher", 8, kInf, kInf, std::nullopt, 7, 8, std::nullopt, false},
      {"equal within tolerance", 7, kInf, kInf, std::nullopt, 7 + 1e-7, 7, std::nullopt, false},
      {"at the upper bound within tolerance", 2, 100, kInf, std::nullopt, 100 + 1e-5, 100 + 1e-5, 100.0, false},
      {"crossing", 2, 100, kInf, std::nullopt, 101, 2, std::nullopt, true},
      {"huge bound kept, not reported", 2, kInf, kInf, std::nullopt, 1e32, 1e32, std::nullopt, false},
      {"NaN proves nothing", 2, kInf, kInf, std::nullopt, kNan, 2, std::nullopt, false},
      {"NaN closed bound proves nothing", 2, kInf, kNan, std::nullopt, 7, 2, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SolverFixture f(makeInstance(5, 1, false, 5));
    VrpBranchCutPriceSolver& s = *f.solver;
    s.lowerBound = c.lower;
    s.upperBound = c.upper;
    s.closedLowerBound = c.closed;
    if (c.queueTop.has_value()) {
      BcpNode& node = s.nodeStore.newNode();
      // Set before the push, so the node already carries its bound when it enters the queue.
      node.lowerBound = *c.queueTop;
      s.pushNode(node);
    }
    // The call runs inside traceVrp so that the messages it prints can be searched below.
    const std::string text = vrp_instances::traceVrp(2, [&] { s.refineLowerBound(c.x); });
    // An exact comparison also catches NaN: a NaN that reached the bound would equal nothing, so
    // the two NaN rows would fail here.
    EXPECT_EQ(s.lowerBound, c.expectedLower) << c.name;
    if (c.published.has_value()) {
      ASSERT_EQ(f.recorder.bounds.size(), 1u) << c.name;
      // The bound is the second of the pair; the first is zero in every published row.
      EXPECT_EQ(f.recorder.bounds[0], std::make_pair(0.0, *c.published)) << c.name;
    } else {
      EXPECT_TRUE(f.recorder.bounds.empty()) << c.name;
    }
    EXPECT_EQ(s.reason(), c.error ? BcpStopReason::ERROR : BcpStopReason::RUNNING) << c.name;
    if (c.error) {
      EXPECT_NE(text.find("<vrp..> Error: bounds are crossing: lb=101, ub=100\n"), std::string::npos) << text;
    }
    // Applies to every row that moves the bound, including the 1e32 one, which is logged although
    // the callbacks are not told.
    if (c.expectedLower != c.lower) {
      EXPECT_NE(text.find("BCP solver global lower bound refined  to "), std::string::npos) << c.name << text;
    }
  }
}

// The largest bound already reported has to live apart from lowerBound, since resetTree clears
// only the latter. Here 10 is published, 8 after the reset is stored silently, and 12 is published
// again because it exceeds 10.
TEST(BcpBoundsTest, ReportedBoundNeverFallsAcrossResets) {
  SolverFixture f(makeInstance(5, 1, false, 5));
  VrpBranchCutPriceSolver& s = *f.solver;
  s.refineLowerBound(10);
  s.resetTree();
  EXPECT_EQ(s.lowerBound, -kInf);
  s.refineLowerBound(8);
  EXPECT_EQ(s.lowerBound, 8);  // the tree's own bound restarts ...
  s.refineLowerBound(12);
  // ... but the callbacks saw 10 and then 12 only.
  ASSERT_EQ(f.recorder.bounds.size(), 2u);
  EXPECT_EQ(f.recorder.bounds[0].second, 10);
  EXPECT_EQ(f.recorder.bounds[1].second, 12);
}

// An improvement of 1e-6 must be dropped, not stored, which is why the second check compares
// exactly with 50.
TEST(BcpBoundsTest, UpperBoundRefinement) {
  SolverFixture f(makeInstance(5, 1, false, 5));
  VrpBranchCutPriceSolver& s = *f.solver;
  s.refineUpperBound(50);
  EXPECT_EQ(s.upperBound, 50);
  s.refineUpperBound(50 - 1e-6);  // within the tolerance: kept
  EXPECT_EQ(s.upperBound, 50);
  s.refineUpperBound(40);
  EXPECT_EQ(s.upperBound, 40);
}

TEST(BcpBoundsTest, ColumnGenerationBoundsRaiseTheNodeAndTheTree) {
  SolverFixture f(makeInstance(5, 1, false, 5));
  VrpBranchCutPriceSolver& s = *f.solver;
  VrpColgenCallback& cb = s.colgenCallback;
  BcpNode& node = s.nodeStore.newNode();
  // The callback object applies dual bounds to currentNode, so it has to be set before the first
  // call.
  s.currentNode = &node;
  s.lowerBound = 20;
  // With the tree at 20 and the upper bound at 30, the calls below cover a value under the tree's
  // bound, one between the two and one that meets the upper bound.
  s.upperBound = 30;

  cb.onDualBounds({0, 20 - 1e-3});  // just below the tree's bound: the node only
  EXPECT_EQ(node.lowerBound, 20 - 1e-3);
  EXPECT_EQ(s.lowerBound, 20);
  EXPECT_TRUE(f.recorder.bounds.empty());

  cb.onDualBounds({0, 10});  // a node bound never falls
  EXPECT_EQ(node.lowerBound, 20 - 1e-3);

  cb.onDualBounds({0, 25});
  EXPECT_EQ(node.lowerBound, 25);
  EXPECT_EQ(s.lowerBound, 25);
  EXPECT_FALSE(s.colgen.stopRequested);
  ASSERT_EQ(f.recorder.bounds.size(), 1u);
  EXPECT_EQ(f.recorder.bounds[0].second, 25);

  // The node must keep 25. Had NaN been stored, the equality check would fail, since NaN compares
  // equal to nothing.
  cb.onDualBounds({0, kNan});
  EXPECT_EQ(node.lowerBound, 25);

  // Meeting the upper bound stops only the column generation of this node. The tree bound rises to
  // 30 as well, and equal bounds are not crossing ones, so the tree goes on running.
  cb.onDualBounds({0, 30});  // reaches the upper bound: the node cannot improve
  EXPECT_TRUE(s.colgen.stopRequested);
  EXPECT_EQ(s.lowerBound, 30);
  EXPECT_EQ(s.reason(), BcpStopReason::RUNNING);
}

TEST(BcpBoundsTest, InfeasibilityClosesTheNodeAndErrorsStopTheTree) {
  SolverFixture f(makeInstance(5, 1, false, 5));
  VrpBranchCutPriceSolver& s = *f.solver;
  VrpColgenCallback& cb = s.colgenCallback;
  BcpNode& node = s.nodeStore.newNode();
  node.lowerBound = 4;
  s.currentNode = &node;
  cb.onNodeInfeasible();
  // An infinite bound is how a node is closed; the tree keeps running because this says nothing
  // about other nodes.
  EXPECT_EQ(node.lowerBound, kInf);
  EXPECT_EQ(s.reason(), BcpStopReason::RUNNING);

  // A second node is needed because the first already has an infinite bound and could not show
  // that an error leaves a finite one alone.
  BcpNode& other = s.nodeStore.newNode();
  other.lowerBound = 4;
  s.currentNode = &other;
  s.lowerBound = 4;
  cb.onError();
  // An error proves nothing about the node: its bound stays, the tree stops.
  EXPECT_EQ(other.lowerBound, 4);
  EXPECT_EQ(s.reason(), BcpStopReason::ERROR);
  EXPECT_TRUE(s.stopRequested);
  EXPECT_TRUE(s.colgen.stopRequested);
  EXPECT_TRUE(s.shouldStop());
  // Asked again after shouldStop, which must not replace the error with another stop reason.
  EXPECT_EQ(s.reason(), BcpStopReason::ERROR);
  // The infinite bound of the infeasible node must stay inside the tree and not be published as a
  // global bound.
  for (const auto& b : f.recorder.bounds) EXPECT_LT(b.second, kInf);
}

TEST(BcpBoundsTest, TickAndMessagesReachTheSolverCallbacks) {
  SolverFixture f(makeInstance(5, 1, false, 5));
  VrpBranchCutPriceSolver& s = *f.solver;
  RecordingCallback second;
  // The list holds plain pointers, so the object must stay alive while the solver can still call
  // it.
  s.callbacks.push_back(&second);
  s.colgenCallback.tick();
  s.colgenCallback.processMessages();
  EXPECT_EQ(f.recorder.ticks, 1);
  EXPECT_EQ(second.ticks, 1);
  EXPECT_EQ(f.recorder.messages, 1);
  EXPECT_EQ(second.messages, 1);
  // A stop raised before the column generation cleared its flag comes back
  // at its next tick.
  s.stopRequested = true;
  s.colgen.stopRequested = false;
  s.colgenCallback.tick();
  EXPECT_TRUE(s.colgen.stopRequested);
}

TEST(BcpBoundsTest, IntegralSolutionsAreStoredOnlyWhenAccepted) {
  SolverFixture f(makeInstance(6, 1, false, 4));
  VrpBranchCutPriceSolver& s = *f.solver;
  BcpNode& node = s.nodeStore.newNode();
  s.currentNode = &node;
  std::vector<VrpRoute> routes;
  // The brute force fills routes with an optimal solution; the assertion after it makes sure the
  // instance has one at all.
  const double optimum = cvrp_oracles::bruteForceOptimum(f.model(), &routes);
  ASSERT_LT(optimum, kInf);
  VrpSolution good{{routes}, 1, true};
  VrpSolution missing = good;
  missing.routes[0].back().pop_back();  // a customer left out
  // The incomplete solution goes first, while the node is still empty; after a good one, a wrongly
  // accepted solution would be harder to tell apart.
  s.colgenCallback.onSolution(missing);
  EXPECT_FALSE(node.solution.has_value());
  EXPECT_EQ(node.solutionValue, kInf);
  s.colgenCallback.onSolution(good);
  ASSERT_TRUE(node.solution.has_value());
  EXPECT_EQ(node.solution->routes, good.routes);
  EXPECT_NEAR(node.solutionValue, computeRoutesCost(good, f.model()), 1e-9);
  // Storing and reporting are separate steps: the recorder holds exactly one solution after this
  // call, so onSolution did not report its own.
  s.publishSolution(node);
  ASSERT_EQ(f.recorder.solutions.size(), 1u);
  EXPECT_EQ(f.recorder.solutions[0].routes, good.routes);
}

// A callback whose handling of a published solution feeds a new truck limit
// back into the tree, as the routing task does when it publishes: the limit
// drops the running node's stored solution while the callback still reads
// the solution it was handed.
class RefiningCallback final : public VrpColgenCallback {
public:
  explicit RefiningCallback(VrpBranchCutPriceSolver& s) : solver(s) {}
  void tick() override {}
  void onDualBounds(std::pair<double, double>) override {}
  void processMessages() override {}
  void onSolution(const VrpSolution& s) override {
    // Must come before the copy below: the limit change clears the node's solution, so the copy is
    // right only if publishSolution handed over something that does not live in the node.
    solver.applyExternalSolution(0.0, static_cast<std::int64_t>(solver.model->nbTrucks()), 1e9);
    received = s;
  }
  bool getExternalSolution(VrpSolution&) override { return false; }
  void onNodeInfeasible() override {}
  void onError() override {}

  VrpBranchCutPriceSolver& solver;
  // Left empty until a solution arrives, so the test can tell a missing call from a wrong
  // solution.
  std::optional<VrpSolution> received;
};

TEST(BcpBoundsTest, APublishedSolutionOutlivesTheLimitChangeItsPublicationCauses) {
  SolverFixture f(makeInstance(6, 1, false, 4));
  VrpBranchCutPriceSolver& s = *f.solver;
  BcpNode& node = s.nodeStore.newNode();
  s.currentNode = &node;
  std::vector<VrpRoute> routes;
  ASSERT_LT(cvrp_oracles::bruteForceOptimum(f.model(), &routes), kInf);
  const VrpSolution good{{routes}, 1, true};
  s.colgenCallback.onSolution(good);
  ASSERT_TRUE(node.solution.has_value());
  ASSERT_LT(f.model().nbTrucks(), s.truckLimit);  // the feed lowers the limit
  RefiningCallback refining(s);
  // Placed in front of the recorder, so the node's solution is already gone when the recorder gets
  // its turn; the recorder must still see the full routes.
  s.callbacks.insert(s.callbacks.begin(), &refining);
  s.publishSolution(node);
  EXPECT_FALSE(node.solution.has_value());  // dropped under the new limit
  ASSERT_TRUE(refining.received.has_value());
  EXPECT_EQ(refining.received->routes, good.routes);
  ASSERT_EQ(f.recorder.solutions.size(), 1u);
  EXPECT_EQ(f.recorder.solutions[0].routes, good.routes);
  // The callback is destroyed before the solver, so its pointer is taken out of the list first.
  s.callbacks.erase(s.callbacks.begin());
}

TEST(BcpBoundsTest, BestExternalSolutionWinsAndTiesKeepTheFirst) {
  std::mt19937 rng(5);
  SolverFixture f(cvrp_oracles::makeOracleCvrp(7, rng));
  VrpBranchCutPriceSolver& s = *f.solver;
  std::vector<VrpRoute> routes;
  ASSERT_LT(cvrp_oracles::bruteForceOptimum(f.model(), &routes), kInf);
  const VrpSolution best{{routes}, 1, true};
  VrpSolution mirrored = best;  // the same cost on symmetric distances
  // Reversing the order within each route yields different routes at an equal cost, which makes it
  // visible which of two tied offers was kept.
  for (VrpRoute& r : mirrored.routes[0]) std::reverse(r.begin(), r.end());
  const VrpSolution worse{buildInitialRoutes(f.model(), false), 1, true};
  ASSERT_TRUE(f.model().isFeasible(worse));
  // The gap must exceed a rounding difference, or the "better" rows would turn into ties.
  ASSERT_GT(computeRoutesCost(worse, f.model()), computeRoutesCost(best, f.model()) + 1e-6);
  VrpSolution rejected = best;
  rejected.routes[0].front().push_back(rejected.routes[0].front().front());  // a customer twice

  struct Case {
    const char* name;
    std::optional<VrpSolution> first, second;
    // Points at one of the solutions above; null means that no solution may come back.
    const VrpSolution* expected;
  };
  // Both tie rows are needed: with one order alone, a rule that keeps the last offer or prefers
  // certain routes could pass.
  const Case cases[] = {
      {"better second", worse, best, &best},
      {"better first", best, worse, &best},
      {"tie keeps the first", mirrored, best, &mirrored},
      {"tie keeps the first, swapped", best, mirrored, &best},
      {"rejected solution skipped", rejected, std::nullopt, nullptr},
      {"rejected then good", rejected, mirrored, &mirrored},
      {"nothing offered", std::nullopt, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    RecordingCallback one, two;
    one.offer = c.first;
    two.offer = c.second;
    s.callbacks = {&one, &two};
    std::optional<VrpSolution> out;
    s.fetchExternalSolution(out);
    // Both callbacks are asked exactly once, even when the first already offers the best solution.
    // These counts are checked before getExternalSolution below asks them again.
    EXPECT_EQ(one.externalRequests, 1) << c.name;
    EXPECT_EQ(two.externalRequests, 1) << c.name;
    if (c.expected == nullptr) {
      EXPECT_FALSE(out.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(out.has_value()) << c.name;
    EXPECT_EQ(out->routes, c.expected->routes) << c.name;
    // The column generation asks through the callback object.
    VrpSolution viaColgen;
    EXPECT_TRUE(s.colgenCallback.getExternalSolution(viaColgen)) << c.name;
    EXPECT_EQ(viaColgen.routes, c.expected->routes) << c.name;
  }
}

TEST(BcpBoundsTest, InitialSolutionSeedsColumnsAndIsReportedWhenItFits) {
  for (const double slack : {1.6, 0.6}) {
    std::mt19937 rng(17);
    vrp_instances::VrpInstanceOptions o;
    o.nbCustomers = 8;
    o.trucksPerType = 2;
    o.capacitySlack = slack;  // below 1: the fleet cannot carry the demand
    auto instance = vrp_instances::makeVrpInstance(o, rng);
    // Built from the model before the instance moves into the fixture; from then on the model is
    // reached through f.
    const VrpRouteGroups groups = buildInitialRoutes(instance->model, false);
    ASSERT_FALSE(groups.empty());
    std::size_t nonEmpty = 0;
    for (const auto& g : groups)
      for (const VrpRoute& r : g) nonEmpty += r.empty() ? 0 : 1;
    SolverFixture f(std::move(instance));
    f.solver->initializeSolution();
    EXPECT_TRUE(f.solver->consistent);
    // One column per non-empty route is queued even if the routes need more trucks than the fleet
    // has, so the column generation has a start in both runs.
    EXPECT_EQ(f.solver->colgen.pendingColumns.size(), nonEmpty) << "slack " << slack;
    const bool fits = nonEmpty <= f.model().nbTrucks();
    // With too few trucks the routes are still useful as columns, but they are no solution and
    // must not be reported.
    ASSERT_EQ(f.recorder.solutions.size(), fits ? 1u : 0u) << "slack " << slack;
    if (fits) {
      EXPECT_TRUE(f.model().isFeasible(f.recorder.solutions[0]));
    }
  }
}

// The arc costs of the forest bound must underestimate every route that
// respects the lateness limit: for each route of up to three customers whose
// lateness is at most L, the sum of its arc costs is at most its cost for
// every truck type.
TEST(BcpBoundsTest, ArcCostsWithLatenessUnderestimateEveryRouteWithinTheLimit) {
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    auto instance = makeInstance(6, 2, true, seed);
    // Taken before the move, since the failure messages need the instance text afterwards.
    const std::string where = instance->text();
    SolverFixture f(std::move(instance));
    VrpBranchCutPriceSolver& s = *f.solver;
    const VrpModel& m = f.model();
    const std::uint32_t n = m.nbCustomers();
    for (const double limit : {kInf, 50.0, 5.0, 0.0}) {
      s.latenessBound = limit;
      std::int32_t blocked = 0;
      for (std::uint32_t a = 0; a <= n; ++a)
        for (std::uint32_t b = 0; b <= n; ++b)
          if (a != b && s.arcCostWithLateness(a, b) == kInf) ++blocked;
      // Without a limit no arc may be ruled out, so an infinite cost here would be an arc wrongly
      // blocked.
      if (limit == kInf) {
        EXPECT_EQ(blocked, 0) << where;
      }
      std::vector<std::uint32_t> route;
      const auto check = [&] {
        // Index n is the depot, which opens and closes each sequence.
        std::vector<std::uint32_t> nodes = {n};
        nodes.insert(nodes.end(), route.begin(), route.end());
        nodes.push_back(n);
        const double lateness = sequenceTiming(nodes, m).second;
        // Routes later than the limit are outside the claim, so their arcs may be overpriced or
        // blocked.
        if (lateness > limit + 1e-9) return;
        double sum = 0;
        // A blocked arc makes the sum infinite, so the comparison below also fails if an arc of an
        // allowed route was ruled out.
        for (std::size_t k = 1; k < nodes.size(); ++k) sum += s.arcCostWithLateness(nodes[k - 1], nodes[k]);
        // The arc costs do not depend on the truck type, so they have to stay below the cheapest
        // type as well.
        for (std::uint32_t t = 0; t < m.nbTruckTypes(); ++t)
          EXPECT_LE(sum, m.routeCost(route, t) + 1e-9)
              << where << " limit " << limit << " lateness " << lateness << " type " << t;
      };
      // Enumerates every ordered route of one, two or three distinct customers: n + n(n-1) +
      // n(n-1)(n-2) routes, which is 156 for n = 6.
      for (std::uint32_t i = 0; i < n; ++i) {
        route = {i};
        check();
        for (std::uint32_t j = 0; j < n; ++j) {
          if (j == i) continue;
          route = {i, j};
          check();
          for (std::uint32_t k = 0; k < n; ++k) {
            if (k == i || k == j) continue;
            route = {i, j, k};
            check();
          }
        }
      }
    }
  }
}

}  // namespace bcp_bounds_test
}  // namespace vorlan
