// The branch-cut-price tree: its candidate types, the node queue, the stop
// reasons and their precedence, restarts, the external stop, and whole runs
// on small generated CVRPs against the brute-force optimum.
#include "routing/bcp/BranchCutPriceSolver.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "routing/VrpBcpBounderEngine.h"
#include "routing/bcp/BcpTestSupport.h"
#include "routing/colgen/CvrpOracles.h"
#include "routing/vrp/VrpInstances.h"

namespace vorlan {
namespace bcp_solver_test {

using bcp_test_support::makeInstance;
using bcp_test_support::RecordingCallback;
using bcp_test_support::SolverFixture;
// Drives the tree solver at three levels: single steps on hand-set state, stops and errors
// injected while a run works, and whole runs. The step tests write bounds, flags and reasons
// straight into the solver and then call one or two of its methods. The run tests act from inside
// the tick hook, where the solver is busy, and read the recorder afterwards. Trace text captured
// by traceVrp serves as a second witness beside the solver's fields. In a reported bound pair the
// second value is the lower bound, and infinity there means proven infeasible.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(BranchCutPriceSolverTest, CandidateTypesFollowSymmetryAndTruckTypes) {
  struct Case {
    std::uint32_t types;
    bool timeWindows;
  };
  for (const Case c : {Case{1, false}, Case{1, true}, Case{2, false}, Case{2, true}}) {
    SolverFixture f(makeInstance(7, c.types, c.timeWindows, 11));
    const VrpBranchCutPriceSolver& s = *f.solver;
    // These types are expected in every case; the others depend on the model. Two truck types with
    // time windows add both pairs, which gives the full range 0 to 8.
    std::set<std::int32_t> expected = {2, 3, 4, 7, 8};
    // Symmetry is read back from the solver rather than assumed. Only the time window cases pin
    // its value, further down.
    if (!s.colgen.symmetricPricing) expected.insert({0, 1});
    if (c.types > 1) expected.insert({5, 6});
    std::set<std::int32_t> got;
    for (const auto& [type, count] : s.candidateTypes) {
      got.insert(type);
      EXPECT_EQ(count, 5) << "type " << type;
    }
    EXPECT_EQ(got, expected) << "types " << c.types << " time windows " << c.timeWindows;
    // A symmetric CVRP prices undirected; time windows never do.
    if (c.timeWindows) {
      EXPECT_FALSE(s.colgen.symmetricPricing);
    }
  }
}

TEST(BranchCutPriceSolverTest, ConstructionState) {
  SolverFixture tw(makeInstance(7, 1, true, 3, 2));
  EXPECT_EQ(tw.solver->latenessBound, kInf);
  EXPECT_EQ(tw.solver->truckLimit, 7u);  // the larger of 2 trucks and 7 customers
  SolverFixture plain(makeInstance(5, 2, false, 3, 4));
  EXPECT_EQ(plain.solver->latenessBound, 0.0);
  // Two types with 4 trucks each make 8 trucks, more than the 5 customers, so here the fleet sets
  // the limit.
  EXPECT_EQ(plain.solver->truckLimit, 8u);
  EXPECT_EQ(plain.solver->reason(), BcpStopReason::RUNNING);
  EXPECT_EQ(plain.solver->lowerBound, -kInf);
  EXPECT_EQ(plain.solver->upperBound, kInf);
  // The state starts as the seed that the fixture puts into its settings.
  EXPECT_EQ(plain.solver->rngState, 7u);
  // The callback object is registered with the column generation once.
  EXPECT_EQ(std::count(plain.solver->colgen.callbacks.begin(), plain.solver->colgen.callbacks.end(),
                       &plain.solver->colgenCallback),
            1);
}

TEST(BranchCutPriceSolverTest, StopReasonNames) {
  // Codes 8 and 99 share one fallback text, so a name alone does not tell them apart.
  const std::vector<std::pair<std::uint16_t, std::string>> names = {
      {0, "RUNNING"}, {1, "OPT"},     {2, "TIME"},  {3, "INCONS"},      {4, "ITERLIMIT"},
      {5, "MEMORY"},  {6, "RESTART"}, {7, "ERROR"}, {8, "XXXXXXXXXXX"}, {99, "XXXXXXXXXXX"}};
  for (const auto& [code, name] : names) EXPECT_EQ(bcpStopReasonName(static_cast<BcpStopReason>(code)), name);
}

TEST(BranchCutPriceSolverTest, QueuePopsSmallestBoundFirstAndTracesRoots) {
  SolverFixture f(makeInstance(5, 1, false, 5));
  VrpBranchCutPriceSolver& s = *f.solver;
  std::mt19937 rng(42);
  std::vector<double> bounds;
  const std::string text = vrp_instances::traceVrp(3, [&] {
    BcpNode& root = s.nodeStore.newNode();
    // Above any bound the other nodes can draw (0 to 19), so the root goes in first and has to
    // come out last.
    root.lowerBound = 50;
    s.pushNode(root);
    bounds.push_back(50);
    for (int i = 0; i < 40; ++i) {
      BcpNode& node = s.nodeStore.newNode();
      // The root above keeps the flag it was created with; clearing it here is what leaves the
      // root suffix out of this node's trace lines.
      node.isRoot = false;
      // Forty draws from 20 values must repeat some.
      node.lowerBound = static_cast<double>(rng() % 20);  // many ties
      bounds.push_back(node.lowerBound);
      s.pushNode(node);
    }
    std::vector<double> popped;
    while (!s.openNodes.empty()) popped.push_back(s.popNode().lowerBound);
    // Only bound values are compared, so the order among equal bounds is left open, while a lost
    // or doubled node would still show.
    std::sort(bounds.begin(), bounds.end());
    EXPECT_EQ(popped, bounds);
  });
  EXPECT_NE(text.find("BCP solver added node with id = 0 (root node)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BCP solver popped node with id = 0 (root node)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BCP solver added node with id = 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("BCP solver popped node with id = 1\n"), std::string::npos) << text;
}

TEST(BranchCutPriceSolverTest, ShouldStopPrecedence) {
  struct Case {
    const char* name;
    bool consistent;
    double lower, upper;
    BcpStopReason before;
    bool stopFlag;
    std::uint64_t iterations;
    bool storeFull;
    bool stops;
    BcpStopReason after;
    const char* line;  // expected at verbosity 2
  };
  // The largest signed 32-bit value. A double holds it exactly, so the cast back to an integer in
  // the iteration row loses nothing.
  const double big = 2'147'483'647;
  // Several rows set competing conditions, and the winner shows the order. The closed gap also
  // carries ERROR and a stop flag and still ends as OPT; ERROR in turn beats the stop flag, and
  // the stop flag beats RESTART. Inconsistency stops the solver only while the upper bound is
  // infinite: with an upper bound of 10 the same flag lets it go on.
  const Case cases[] = {
      {"inconsistent", false, 1, kInf, BcpStopReason::ERROR, true, 0, false, true, BcpStopReason::INCONS,
       "inconsistent state with no solution found"},
      {"inconsistent with solution and gap", false, 1, 10, BcpStopReason::RUNNING, false, 0, false, false,
       BcpStopReason::RUNNING, nullptr},
      {"gap closed over error", true, 10, 10, BcpStopReason::ERROR, true, 0, false, true, BcpStopReason::OPT,
       "optimal solution found"},
      {"error", true, 1, 10, BcpStopReason::ERROR, true, 0, false, true, BcpStopReason::ERROR, "solver is on error"},
      {"empty queue", true, 1, 10, BcpStopReason::EMPTY_QUEUE, true, 0, false, true, BcpStopReason::EMPTY_QUEUE,
       "solver has an empty queue and a feasible solution but is not opt, possible numerical errors"},
      {"stop over restart", true, 1, 10, BcpStopReason::RESTART, true, 0, false, true, BcpStopReason::TIME,
       "stop received"},
      {"iteration limit", true, 1, 10, BcpStopReason::RUNNING, false, static_cast<std::uint64_t>(big), false, true,
       BcpStopReason::ITERLIMIT, "iteration limit reached"},
      {"node limit", true, 1, 10, BcpStopReason::RUNNING, false, 0, true, true, BcpStopReason::MEMORY,
       "max nodes reached"},
      {"restart alone", true, 1, 10, BcpStopReason::RESTART, false, 0, false, false, BcpStopReason::RESTART, nullptr},
      {"running", true, -kInf, kInf, BcpStopReason::RUNNING, false, 0, false, false, BcpStopReason::RUNNING, nullptr},
  };
  for (const Case& c : cases) {
    // The stop test rewrites the reason, so each row needs a fresh solver.
    SolverFixture f(makeInstance(5, 1, false, 5));
    VrpBranchCutPriceSolver& s = *f.solver;
    s.consistent = c.consistent;
    s.lowerBound = c.lower;
    s.upperBound = c.upper;
    s.setReason(c.before);
    s.stopRequested = c.stopFlag;
    s.iterations = c.iterations;
    if (c.storeFull) {
      // Two nodes fill a store limited to 2. They are never pushed, so it is the store and not the
      // queue that triggers the limit.
      s.nodeStore.maxNodes = 2;
      s.nodeStore.newNode();
      s.nodeStore.newNode();
    }
    bool stops = false;
    const std::string text = vrp_instances::traceVrp(2, [&] { stops = s.shouldStop(); });
    EXPECT_EQ(stops, c.stops) << c.name;
    EXPECT_EQ(s.reason(), c.after) << c.name;
    if (c.line != nullptr) {
      // Equality, not a search: at this verbosity the stop line must be the whole output, which
      // also rules out a second reason being printed.
      EXPECT_EQ(text, std::string("<vrp..> BCP solver need to stop: ") + c.line + "\n") << c.name;
    } else {
      EXPECT_EQ(text.find("need to stop"), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST(BranchCutPriceSolverTest, EmptyQueueOutcomes) {
  struct Case {
    const char* name;
    double lower, upper, closed;
    bool stops;
    BcpStopReason after;
    double lowerAfter;
    const char* line;  // the stop test's line at verbosity 2
  };
  // With closed nodes at 90 and an incumbent of 100 the bound rises from 80 to 90 and a gap
  // remains. With no finite closed bound it rises to the incumbent, 100, and the gap is closed.
  // With neither, it stays at 80 and the state becomes inconsistent.
  const Case cases[] = {
      // Closed nodes below the incumbent and no open node: the gap stays.
      {"open gap", 80, 100, 90, true, BcpStopReason::EMPTY_QUEUE, 90,
       "solver has an empty queue and a feasible solution but is not opt, possible numerical errors"},
      // Every closed node is at or above the incumbent: it is optimal.
      {"closed above the incumbent", 80, 100, kInf, true, BcpStopReason::OPT, 100, "optimal solution found"},
      {"no incumbent", 80, kInf, kInf, true, BcpStopReason::INCONS, 80, "inconsistent state with no solution found"},
  };
  for (const Case& c : cases) {
    SolverFixture f(makeInstance(5, 1, false, 5));
    VrpBranchCutPriceSolver& s = *f.solver;
    s.lowerBound = c.lower;
    s.upperBound = c.upper;
    s.closedLowerBound = c.closed;
    bool stops = false;
    const std::string text = vrp_instances::traceVrp(2, [&] {
      // This has to come first: it moves the lower bound and notes the empty queue, and the stop
      // test then judges that state.
      s.refineFromQueue();
      stops = s.shouldStop();
    });
    EXPECT_EQ(stops, c.stops) << c.name;
    EXPECT_EQ(s.reason(), c.after) << c.name;
    EXPECT_EQ(s.lowerBound, c.lowerAfter) << c.name;
    EXPECT_NE(text.find("<vrp..> BCP solver node stack is empty\n"), std::string::npos) << c.name << text;
    EXPECT_NE(text.find(std::string("<vrp..> BCP solver need to stop: ") + c.line + "\n"), std::string::npos)
        << c.name << text;
  }
  // With an open node the bound comes from the queue's top.
  SolverFixture f(makeInstance(5, 1, false, 5));
  BcpNode& node = f.solver->nodeStore.newNode();
  node.lowerBound = 42;
  f.solver->pushNode(node);
  f.solver->refineFromQueue();
  EXPECT_EQ(f.solver->lowerBound, 42);
  EXPECT_EQ(f.solver->reason(), BcpStopReason::RUNNING);
}

TEST(BranchCutPriceSolverTest, FirstStopReasonIsKept) {
  SolverFixture f(makeInstance(5, 1, false, 5));
  VrpBranchCutPriceSolver& s = *f.solver;
  const std::string text = vrp_instances::traceVrp(1, [&] {
    s.requestStop(BcpStopReason::TIME);
    // The second request must neither replace the reason nor print a line; the exact trace
    // comparison below covers the latter.
    s.requestStop(BcpStopReason::ERROR);
  });
  EXPECT_EQ(s.reason(), BcpStopReason::TIME);
  EXPECT_TRUE(s.stopRequested);
  // The stop has to reach the column generation too, which tests its own flag.
  EXPECT_TRUE(s.colgen.stopRequested);
  EXPECT_EQ(text, "<vrp..> BCP solver has received an internal stop (TIME)\n");
}

TEST(BranchCutPriceSolverTest, GapTestTicksAndStopsAsOptimal) {
  SolverFixture f(makeInstance(5, 1, false, 5), 0.01);
  VrpBranchCutPriceSolver& s = *f.solver;
  // The gap is 0.5 on 100, about 0.005 in relative terms: inside the limit of 0.01 here and
  // outside the 0.001 used below. An absolute gap of 0.5 would fail both.
  s.lowerBound = 99.5;
  s.upperBound = 100;
  EXPECT_TRUE(s.isStopRequested());
  // The query is not free of side effects: one call gives the callbacks one tick.
  EXPECT_EQ(f.recorder.ticks, 1);
  EXPECT_EQ(s.reason(), BcpStopReason::OPT);
  SolverFixture g(makeInstance(5, 1, false, 5), 0.001);
  g.solver->lowerBound = 99.5;
  g.solver->upperBound = 100;
  EXPECT_FALSE(g.solver->isStopRequested());
  EXPECT_EQ(g.solver->reason(), BcpStopReason::RUNNING);
}

TEST(BranchCutPriceSolverTest, ExternalStopIsQuietAndEndsTheRunWithTime) {
  auto instance = makeInstance(7, 1, false, 21);
  VrpSolverSettings settings;
  VrpBcpBounderEngine engine(instance->model, settings);
  RecordingCallback recorder;
  engine.solver().callbacks.push_back(&recorder);
  const std::string text = vrp_instances::traceVrp(1, [&] {
    // Stopping before the run starts checks that the run does not clear the request on entry.
    engine.stop();
    engine.run();
  });
  EXPECT_EQ(engine.solver().reason(), BcpStopReason::TIME);
  EXPECT_EQ(text.find("internal stop ("), std::string::npos) << text;
  EXPECT_NE(text.find("<vrp..> BCP solver has received an external stop\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<vrp..> BCP solver need to stop: stop received\n"), std::string::npos) << text;
  // The run ends at its first stop test, with the tree emptied.
  EXPECT_TRUE(engine.solver().openNodes.empty());
  EXPECT_TRUE(engine.solver().nodeStore.empty());
  // A stop proves nothing about feasibility, so an infinite lower bound must not be reported.
  for (const auto& b : recorder.bounds) EXPECT_LT(b.second, kInf);
}

TEST(BranchCutPriceSolverTest, StopDuringTheRunReachesTheColumnGeneration) {
  // The stop arrives on a tick of the first node's evaluation: the column
  // generation must see it although the tree cleared its flag before.
  auto instance = makeInstance(9, 1, false, 8);
  VrpSolverSettings settings;
  VrpBcpBounderEngine engine(instance->model, settings);
  RecordingCallback recorder;
  recorder.onTick = [&] {
    // The equality makes the stop fire once, in the middle of the run, rather than on every later
    // tick.
    if (recorder.ticks == 3) engine.stop();
  };
  engine.solver().callbacks.push_back(&recorder);
  engine.run();
  EXPECT_EQ(engine.solver().reason(), BcpStopReason::TIME);
}

TEST(BranchCutPriceSolverTest, StopFromAnotherThreadEndsTheRunWithTime) {
  // The task's thread waits, inside a tick of the run, until the other
  // thread's stop has returned: the stop lands while the run works.
  std::mt19937 rng(404);
  auto instance = cvrp_oracles::makeOracleCvrp(9, rng);
  VrpSolverSettings settings;
  settings.gapLimit = 1e-6;
  VrpBcpBounderEngine engine(instance->model, settings);
  // Without rank-one cuts the root relaxation is weaker, which leaves the run more work to be
  // interrupted in.
  engine.solver().colgen.maxRankOneCuts = 0;
  RecordingCallback recorder;
  // Both flags are shared between two threads that spin on them, so they have to be atomic.
  std::atomic<bool> go{false};
  std::atomic<bool> stopped{false};
  recorder.onTick = [&] {
    if (recorder.ticks != 4) return;
    // Set before the wait: the other thread calls stop only after it sees this, so the reverse
    // order would leave both waiting forever.
    go = true;
    while (!stopped) std::this_thread::yield();
  };
  engine.solver().callbacks.push_back(&recorder);
  std::thread stopper([&] {
    while (!go) std::this_thread::yield();
    engine.stop();
    stopped = true;
  });
  engine.run();
  // Read before the line below forces the flag to true; otherwise the assertion could not detect a
  // run that ended before its fourth tick.
  const bool stoppedInRun = go;
  go = true;  // a run that ended before the tick must not leave the thread waiting
  // Joined ahead of the assertion, because a failed ASSERT returns from the test and destroying a
  // joinable std::thread terminates the program.
  stopper.join();
  ASSERT_TRUE(stoppedInRun);
  EXPECT_EQ(engine.solver().reason(), BcpStopReason::TIME);
  EXPECT_TRUE(engine.solver().quiet);
}

TEST(BranchCutPriceSolverTest, RestartRebuildsFromRootZeroSeededWithTheExternalSolution) {
  SolverFixture f(makeInstance(6, 1, false, 4));
  VrpBranchCutPriceSolver& s = *f.solver;
  // Fills the solver with leftovers for the restart to clear: three nodes, a branching decision
  // and finite bounds.
  for (int i = 0; i < 3; ++i) s.pushNode(s.nodeStore.newNode());
  auto decision = std::make_unique<VrpBcpArcBranching>(0, 1, true);
  s.decisions.push_back(std::move(decision));
  s.lowerBound = 12;
  s.closedLowerBound = 15;
  s.upperBound = 40;
  s.setReason(BcpStopReason::RESTART);
  std::vector<VrpRoute> routes;
  cvrp_oracles::bruteForceOptimum(f.model(), &routes);
  VrpSolution offered;
  // The outer list has one entry per truck type, here a single one holding all the routes.
  offered.routes = {routes};
  offered.nbTruckTypes = 1;
  offered.valid = true;
  // Has to be in place before restart, which asks the callbacks for a solution to seed the
  // columns.
  f.recorder.offer = offered;
  s.restart();
  ASSERT_EQ(s.openNodes.size(), 1u);
  // Numbering begins again: the three earlier nodes had already used the first ids.
  EXPECT_EQ(s.openNodes[0]->id, 0u);
  EXPECT_TRUE(s.openNodes[0]->isRoot);
  EXPECT_EQ(s.nodeStore.size(), 1u);
  EXPECT_TRUE(s.decisions.empty());
  EXPECT_EQ(s.lowerBound, -kInf);
  EXPECT_EQ(s.closedLowerBound, kInf);
  // The incumbent's value survives, since it does not depend on the tree, while both lower bounds
  // are reset with the nodes that gave them.
  EXPECT_EQ(s.upperBound, 40);
  EXPECT_EQ(s.reason(), BcpStopReason::RUNNING);
  // Must hold before the loop, which indexes both lists by the same position.
  ASSERT_EQ(s.colgen.pendingColumns.size(), routes.size());
  for (std::size_t r = 0; r < routes.size(); ++r) EXPECT_EQ(s.colgen.pendingColumns[r].customers, routes[r]);
}

TEST(BranchCutPriceSolverTest, NoInitialRoutesEndsInconsistent) {
  auto instance = makeInstance(6, 1, false, 9);
  // A customer heavier than every truck: no route can take it.
  instance->model.capacityConstraints[0].demands[2] = 1e9;
  SolverFixture f(std::move(instance));
  f.solver->run();
  EXPECT_FALSE(f.solver->consistent);
  // back() on an empty vector is undefined, so this check has to end the test on failure.
  ASSERT_FALSE(f.recorder.bounds.empty());
  EXPECT_EQ(f.recorder.bounds.back(), std::make_pair(0.0, kInf));
  // No solution was found, so the upper bound is infinite and the stop test turns the lost
  // consistency into INCONS, as in the first row of the precedence table.
  EXPECT_TRUE(f.solver->shouldStop());
  EXPECT_EQ(f.solver->reason(), BcpStopReason::INCONS);
}

TEST(BranchCutPriceSolverTest, ProvedInfeasibleRootEndsInconsistent) {
  // The fleet cannot carry the demand, though every customer fits a truck:
  // the initial routes need more trucks than there are, and only the
  // column generation's infeasibility proof closes the root.
  std::mt19937 rng(17);
  vrp_instances::VrpInstanceOptions o;
  o.nbCustomers = 7;
  o.trucksPerType = 2;
  o.capacitySlack = 0.6;
  SolverFixture f(vrp_instances::makeVrpInstance(o, rng), 1e-6);
  const std::string text = vrp_instances::traceVrp(3, [&] { f.solver->run(); });
  EXPECT_EQ(f.solver->reason(), BcpStopReason::INCONS) << text;
  EXPECT_NE(text.find("(with id = 0) is infeasible"), std::string::npos) << text;
  EXPECT_NE(text.find("BCP solver has no integer solution, registering inconsistency"), std::string::npos) << text;
  EXPECT_TRUE(f.recorder.solutions.empty());
  ASSERT_FALSE(f.recorder.bounds.empty());
  EXPECT_EQ(f.recorder.bounds.back(), std::make_pair(0.0, kInf));
}

TEST(BranchCutPriceSolverTest, ColumnGenerationErrorEndsTheRunWithTheLastProvenBound) {
  std::mt19937 rng(99);
  // The generator lives outside the loop, so the three error positions also meet different
  // instances.
  for (const std::int32_t errorTick : {1, 5, 20}) {
    auto instance = cvrp_oracles::makeOracleCvrp(8, rng);
    const double optimum = cvrp_oracles::bruteForceOptimum(instance->model);
    SolverFixture f(std::move(instance), 1e-6);
    f.solver->colgen.maxRankOneCuts = 0;
    VrpBranchCutPriceSolver* solver = f.solver.get();
    f.recorder.onTick = [&f, solver, errorTick] {
      // Reports the error through the solver's own column generation callback, from within a tick,
      // so the solver meets it in the middle of its work.
      if (f.recorder.ticks == errorTick) solver->colgenCallback.onError();
    };
    f.solver->run();
    EXPECT_EQ(f.solver->reason(), BcpStopReason::ERROR) << "tick " << errorTick;
    for (const auto& b : f.recorder.bounds) {
      // Bounds reported before the error still have to be valid, so none may exceed the optimum.
      EXPECT_LE(b.second, optimum + 1e-6) << "tick " << errorTick;
      EXPECT_LT(b.second, kInf) << "tick " << errorTick;
    }
    // An error is no proof of infeasibility and must not be recorded as one.
    EXPECT_TRUE(f.solver->consistent);
  }
}

TEST(BranchCutPriceSolverTest, RunsAgainAfterAnExternalSolutionChangedTheLimits) {
  std::mt19937 rng(31);
  auto instance = cvrp_oracles::makeOracleCvrp(7, rng);
  std::vector<VrpRoute> routes;
  const double optimum = cvrp_oracles::bruteForceOptimum(instance->model, &routes);
  auto settings = std::make_unique<VrpSolverSettings>();
  settings->gapLimit = 1e-6;
  VrpBcpBounderEngine engine(instance->model, *settings);
  RecordingCallback recorder;
  engine.solver().callbacks.push_back(&recorder);
  engine.run();
  ASSERT_EQ(engine.solver().reason(), BcpStopReason::OPT);
  // The first external solution brings the truck limit down to the fleet:
  // the engine answers that the limits changed, and the task runs it again.
  // The master resynchronises on the solution the task offers.
  recorder.offer = VrpSolution{{routes}, 1, true};
  // A precondition of the next check: the limit starts as the larger of trucks and customers, so
  // it can only fall to the fleet if there are fewer trucks.
  ASSERT_LT(instance->model.nbTrucks(), instance->model.nbCustomers());
  // The value lies 10 above the optimum just proven and replaces it as upper bound, so the second
  // run has to reach the optimum again by itself.
  EXPECT_FALSE(engine.onExternalSolution(0, static_cast<std::int64_t>(routes.size()), optimum + 10));
  EXPECT_EQ(engine.solver().upperBound, optimum + 10);
  engine.run();
  EXPECT_EQ(engine.solver().reason(), BcpStopReason::OPT);
  EXPECT_NEAR(engine.solver().upperBound, optimum, 1e-6);
}

TEST(BranchCutPriceSolverTest, ChangedLimitsDropTheRunningNodesSolution) {
  SolverFixture f(makeInstance(6, 1, false, 4));
  VrpBranchCutPriceSolver& s = *f.solver;
  BcpNode& node = s.nodeStore.newNode();
  // Makes the node look as if it were being evaluated, with a solution of its own, when the
  // external one arrives.
  s.currentNode = &node;
  std::vector<VrpRoute> routes;
  cvrp_oracles::bruteForceOptimum(f.model(), &routes);
  node.solution = VrpSolution{{routes}, 1, true};
  node.solutionValue = 100;
  // The fixture has 6 customers and 3 trucks, so the limit falls from 6 to 3. The node's solution
  // was found under the old limit and goes, together with its value.
  EXPECT_TRUE(s.applyExternalSolution(0, 3, 500) == false);  // the truck limit falls to the fleet
  EXPECT_FALSE(node.solution.has_value());
  EXPECT_EQ(node.solutionValue, kInf);
}

// Whole runs: a generated CVRP is solved to optimality; the upper bound is
// the brute-force optimum, no reported bound exceeds it and the reported
// bounds never fall. Every other instance runs without rank-one cuts, so
// that roots stay fractional and the branching is exercised.
TEST(BranchCutPriceSolverTest, SolvesSmallCvrpsToTheBruteForceOptimum) {
  std::mt19937 rng(2026);
  std::uint64_t branched = 0;
  for (std::uint32_t round = 0; round < 40; ++round) {
    // Cycles through 6 to 9 customers. The odd rounds, which run without cuts, therefore always
    // have 7 or 9.
    const std::uint32_t n = 6 + round % 4;
    auto instance = cvrp_oracles::makeOracleCvrp(n, rng);
    const double optimum = cvrp_oracles::bruteForceOptimum(instance->model);
    // The optimum and the text are taken while instance still owns the model; the move into the
    // fixture leaves it null.
    const std::string where = "round " + std::to_string(round) + "\n" + instance->text();
    SolverFixture f(std::move(instance), 1e-6);
    if (round % 2 == 1) f.solver->colgen.maxRankOneCuts = 0;  // weaker roots: more branching
    f.solver->run();
    VrpBranchCutPriceSolver& s = *f.solver;
    // A generated instance may have no feasible solution. The brute force then returns infinity,
    // and the remaining checks, the branching count among them, are skipped.
    if (optimum == kInf) {
      EXPECT_EQ(s.reason(), BcpStopReason::INCONS) << where;
      continue;
    }
    EXPECT_EQ(s.reason(), BcpStopReason::OPT) << where;
    EXPECT_NEAR(s.upperBound, optimum, 1e-6) << where;
    double highest = -kInf;
    for (const auto& b : f.recorder.bounds) {
      EXPECT_LE(b.second, optimum + 1e-6) << where;
      EXPECT_GE(b.second, highest) << where << " reported bounds must not fall";
      highest = std::max(highest, b.second);
    }
    // The tolerance grows with the cost because the gap limit is relative: an optimum of 250
    // allows a difference of 0.00025.
    EXPECT_NEAR(highest, optimum, 1e-6 * std::max(1.0, optimum)) << where;
    bool reachedOptimum = false;
    for (const VrpSolution& sol : f.recorder.solutions) {
      EXPECT_TRUE(f.model().isFeasible(sol)) << where;
      // The cost is computed again from the routes, so a reported solution is judged independently
      // of the solver's own bound.
      const double cost = computeRoutesCost(sol, f.model());
      EXPECT_GE(cost, optimum - 1e-6) << where;
      // One reported solution at the optimum is enough; earlier ones may cost more.
      reachedOptimum = reachedOptimum || std::fabs(cost - optimum) <= 1e-6;
    }
    EXPECT_TRUE(reachedOptimum) << where;
    EXPECT_TRUE(s.openNodes.empty());
    // Counts runs with at least one tree iteration, not nodes. A total of zero would mean that the
    // test never exercised the branching.
    branched += s.iterations > 0 ? 1 : 0;
  }
  // Without rank-one cuts some roots stay fractional: the branching is used.
  EXPECT_GT(branched, 0u);
}

}  // namespace bcp_solver_test
}  // namespace vorlan
