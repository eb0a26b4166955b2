/*
 * Checks the iterated local search engine at three levels: its tolerance helpers and move count,
 * each move on its own, and whole iterations. The larger tests share one path: a seeded generator
 * makes a random instance, its distances go into a MatrixDistance, initial routes are built into
 * an IlsSolution, and the search then changes that solution. The checks after each change depend
 * on those routes being in place before the engine or the moves start. Two small listeners count
 * what happens during a run, so a test can tell ruin and recreate from the work of the moves.
 */
#include "localsearch/routing/IlsEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/routing/IlsTestInstances.h"

namespace vorlan::ils_engine_test {

using testing_ils::Instance;
using testing_ils::MatrixDistance;

class CountingTicker final : public IlsTicker {
public:
  void tick() override { ++ticks; }
  int ticks = 0;
};

// Counts the change sets and those holding a single node (the
// reinsertions of the recreate step; the moves only move runs).
class ChangeCounter final : public IlsCommitListener {
public:
  // Returns at the first single node, so a change set adds at most one to withSingle however many
  // such segments it holds.
  void onRouteChanges(const RouteChanges& changes) override {
    ++sets;
    for (const RouteChange& c : changes) {
      for (const RouteSegment& s : c.segments) {
        if (s.node != nullptr) {
          ++withSingle;
          return;
        }
      }
    }
  }
  int sets = 0;
  int withSingle = 0;
};

// A change in cost must be below -2e-6 to count as a gain. The bound itself is excluded: -2e-6 is
// rejected and -2.1e-6 accepted.
TEST(IlsEngineTest, GainsWithinTheToleranceAreNotImprovements) {
  struct Case {
    double v;
    bool improving;
  };
  for (const Case& c : {Case{-2e-6, false}, Case{-1.9e-6, false}, Case{-2.1e-6, true}, Case{-1, true}, Case{0, false},
                        Case{1e-3, false}}) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(ilsImproving(c.v), c.improving);
  }
  // The same tolerance applies between two totals: 5.0 against 5.000001 differs by only 1e-6 and
  // is no better, while 5.0 against 5.1 is.
  EXPECT_FALSE(ilsBetter(5.0, 5.0 + 1e-6));
  EXPECT_TRUE(ilsBetter(5.0, 5.1));
}

TEST(IlsEngineTest, ASingleRouteHasOnlyTheTwoRelocations) {
  std::mt19937 rng(3);
  Instance one = testing_ils::randomInstance(rng, 10, 1);
  one.data.capacities = {1e9};
  MatrixDistance distance(one.matrix);
  // Moves that need a second route are left out here; with two routes the count is six, as many as
  // the oracle test below builds by hand.
  EXPECT_EQ(IlsEngine(one.data, distance, one.neighbours, 15).moveCount(), 2u);
  Instance two = testing_ils::randomInstance(rng, 10, 2);
  EXPECT_EQ(IlsEngine(two.data, distance, two.neighbours, 15).moveCount(), 6u);
  // A negative pass limit is read as zero.
  EXPECT_EQ(IlsEngine(two.data, distance, two.neighbours, -3).maxPasses(), 0);
}

TEST(IlsEngineTest, WithoutPassesAnIterationIsRuinAndRecreateOnly) {
  for (const std::int32_t passes : {0, 15}) {
    SCOPED_TRACE(passes);
    int ticks = 0;
    // Change sets left after taking off the ruin and the reinsertions. For example, 9 sets of
    // which 5 hold a single node give 9 - 1 - 5 = 3 sets from the moves.
    int moveSets = 0;
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
      std::mt19937 gen(seed);
      const Instance inst = testing_ils::randomInstance(gen, 30, 4);
      SCOPED_TRACE(inst.text);
      MatrixDistance distance(inst.matrix);
      IlsSolution s(inst.data, distance);
      const auto routes = testing_ils::initialRoutes(gen, inst);
      for (std::uint32_t r = 0; r < routes.size(); ++r) s.buildRoute(r, routes[r]);
      IlsEngine engine(inst.data, distance, inst.neighbours, passes);
      RandomGenerator rng(seed);
      CountingTicker ticker;
      ChangeCounter counter;
      // Attached once the initial routes are built, so the counts cover the run alone.
      s.addListener(counter);
      std::vector<bool> allowed(inst.data.routeCount, true);
      std::vector<bool> changed;
      // A run that does not complete is left out of the sums, because the subtraction below
      // assumes one ruin set and a finished recreate step.
      if (!engine.run(s, rng, ticker, allowed, changed)) continue;
      s.removeListener(counter);
      ticks += ticker.ticks;
      // The ruin set, then one reinsertion per removed customer, then the
      // moves' improvements.
      moveSets += counter.sets - 1 - counter.withSingle;
      testing_ils::expectConsistent(s, inst, true);
    }
    if (passes == 0) {
      EXPECT_EQ(ticks, 0);
      EXPECT_EQ(moveSets, 0);
    } else {
      // Only the sums over the 20 seeds must be positive, since a single run may find nothing to
      // improve.
      EXPECT_GT(ticks, 0);
      EXPECT_GT(moveSets, 0);
    }
  }
}

// Every change set a move proposes shortens the routes by at least one
// unit (the distances are integers), keeps every customer in one route and
// every route within its capacity.
TEST(IlsEngineTest, OracleEveryMoveImprovementShortensTheRoutesAndKeepsThemFeasible) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 gen(seed);
    // Gives 10 to 60 customers and, below, 2 to 8 routes, so moves between routes have a partner.
    const std::uint32_t n = 10 + gen() % 51;
    const std::uint32_t routes = 2 + gen() % 7;
    const Instance inst = testing_ils::randomInstance(gen, n, routes);
    SCOPED_TRACE(inst.text);
    MatrixDistance distance(inst.matrix);
    IlsSolution s(inst.data, distance);
    const auto initial = testing_ils::initialRoutes(gen, inst);
    for (std::uint32_t r = 0; r < initial.size(); ++r) s.buildRoute(r, initial[r]);
    IlsUpdateHistoryStructure history(routes);
    std::vector<bool> allowed(routes, true);
    RandomGenerator rng(seed);
    IlsSelectorStructure selector(s, allowed, rng);
    // Both must listen before the touch below, or they would miss its changes.
    s.addListener(history);
    s.addListener(selector);
    std::vector<std::unique_ptr<IlsMove>> moves;
    moves.push_back(std::make_unique<IlsRelocate>(inst.data, distance, inst.neighbours, 1));
    moves.push_back(std::make_unique<IlsRelocate>(inst.data, distance, inst.neighbours, 2));
    moves.push_back(std::make_unique<IlsExchangeInter>(inst.data, distance, inst.neighbours, 1, 1));
    moves.push_back(std::make_unique<IlsExchangeInter>(inst.data, distance, inst.neighbours, 2, 1));
    moves.push_back(std::make_unique<IlsExchangeInter>(inst.data, distance, inst.neighbours, 2, 2));
    moves.push_back(std::make_unique<IlsSwapTails>(inst.data, distance, inst.neighbours));
    // Touch every route so that the stamps let every neighbour be seen.
    RouteChanges touch;
    // Each route is replaced by its own full run, which reports a change without altering the
    // order of customers.
    for (IlsRoute& r : s.routes()) touch.push_back(RouteChange{&r, {RouteSegment::run(r, 0, r.size())}});
    s.applyChanges(touch);
    for (auto& move : moves) move->startRun(history, selector, s);
    int applied = 0;
    for (int step = 0; step < 2000; ++step) {
      IlsNode& c = s.customers()[gen() % n];
      IlsMove& move = *moves[gen() % moves.size()];
      std::optional<RouteChanges> result = move.findImprovement(c);
      // Stamped whether or not a gain was found, and before the result is applied, so the changes
      // from this step come after the stamp.
      move.stamp(c.id);
      if (!result) continue;
      const double before = testing_ils::totalLength(s);
      s.applyChanges(*result);
      ++applied;
      EXPECT_LE(testing_ils::totalLength(s), before - 1) << "step " << step;
      testing_ils::expectConsistent(s, inst, true);
      // Later steps build on this state, so going on after a failure would only repeat it.
      if (::testing::Test::HasFailure()) return;
    }
    // Guards against passing merely because no move ever proposed anything.
    EXPECT_GT(applied, 0);
  }
}

// Whole iterations: after each, completed or not, every customer is in
// exactly one route when it completed, and the reported routes are the
// ones whose content differs.
TEST(IlsEngineTest, OracleIterationsKeepEveryCustomerInOneRouteAndReportTheChangedRoutes) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 gen(seed);
    const std::uint32_t n = 10 + gen() % 51;
    const std::uint32_t routes = 2 + gen() % 7;
    const Instance inst = testing_ils::randomInstance(gen, n, routes);
    SCOPED_TRACE(inst.text);
    MatrixDistance distance(inst.matrix);
    IlsSolution s(inst.data, distance);
    const auto initial = testing_ils::initialRoutes(gen, inst);
    for (std::uint32_t r = 0; r < initial.size(); ++r) s.buildRoute(r, initial[r]);
    // One engine serves all 100 iterations, so whatever it keeps from one run to the next is
    // tested too.
    IlsEngine engine(inst.data, distance, inst.neighbours, 15);
    RandomGenerator rng(seed);
    CountingTicker ticker;
    std::vector<bool> allowed(routes, true);
    for (int iteration = 0; iteration < 100; ++iteration) {
      // The snapshot serves both to check the unflagged routes and to restore the flagged ones.
      std::vector<std::vector<std::int64_t>> before;
      for (std::uint32_t r = 0; r < routes; ++r) before.push_back(s.routeCustomers(r));
      std::vector<bool> changed;
      const bool done = engine.run(s, rng, ticker, allowed, changed);
      // Fatal, because the loops below index the flags by route.
      ASSERT_EQ(changed.size(), routes);
      // The run must detach its own listeners even when it does not complete.
      EXPECT_EQ(s.listenerCount(), 0u);
      for (std::uint32_t r = 0; r < routes; ++r) {
        if (!changed[r]) {
          EXPECT_EQ(s.routeCustomers(r), before[r]) << "route " << r;
        }
      }
      if (done) {
        testing_ils::expectConsistent(s, inst, true);
      } else {
        // Put the routes back as a caller does.
        for (std::uint32_t r = 0; r < routes; ++r) {
          // Restoring the flagged routes is enough, as the others were just found equal to their
          // snapshot. The next iteration then starts from a full solution.
          if (changed[r]) s.buildRoute(r, before[r]);
        }
        testing_ils::expectConsistent(s, inst, true);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace vorlan::ils_engine_test
