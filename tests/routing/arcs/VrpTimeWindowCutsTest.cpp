/*
 * Tests the separators that derive cuts from time windows, and the arc bounder that uses them.
 * Small hand-made models fix the exact borders of feasibility, while random instances are compared
 * with a full enumeration of their feasible solutions. An LP point is a map from arcs to values,
 * filled by adding weighted routes and turned into a support graph; a separator reads that graph
 * and puts its cuts into the pool of the host. Customers are numbered from 0 and the depot is node
 * n.
 */
#include "routing/arcs/VrpTimeWindowCuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "routing/arcs/VrpArcCutPool.h"
#include "routing/arcs/VrpArcsBounderEngine.h"
#include "routing/arcs/VrpCutSeparator.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/arcs/VrpReachability.h"
#include "routing/arcs/VrpSupportGraph.h"
#include "routing/vrp/TimeWindowInstances.h"

namespace vorlan {
namespace vrp_time_window_cuts_test {

using tw_instances::makeTwInstance;
using tw_instances::TwOptions;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Collects the cuts of every separator built on it in one pool. Setting stopped makes the
// separators see a stop request.
class Host final : public VrpCutSeparatorHost {
public:
  bool isStopped() const override { return stopped; }
  void tick() override {}
  VrpCutPool& cutPool() override { return pool; }
  bool latenessCutsEnabled() const override { return true; }

  VrpCutPool pool;
  bool stopped = false;
};

using ArcValues = std::map<std::pair<std::uint32_t, std::uint32_t>, double>;

VrpSupportGraph graphOf(std::uint32_t n, const ArcValues& values) {
  std::vector<std::pair<VrpArc, double>> arcs;
  for (const auto& [arc, x] : values)
    if (x >= VrpSupportGraph::kMinValue) arcs.push_back({VrpArc{arc.first, arc.second}, x});
  VrpSupportGraph graph(n);
  graph.build(n, arcs);
  return graph;
}

// Adds weight w to each arc of the routes, including both depot legs. Values accumulate, so an arc
// shared by two mixed solutions of weights 0.4 and 0.6 ends at 1. An empty route would add the arc
// from the depot to itself, which the graph does not accept.
void addRoutes(ArcValues& x, std::uint32_t n, const std::vector<std::vector<std::uint32_t>>& routes, double w) {
  for (const std::vector<std::uint32_t>& r : routes) {
    std::uint32_t previous = n;
    for (std::uint32_t c : r) {
      x[{previous, c}] += w;
      previous = c;
    }
    x[{previous, n}] += w;
  }
}

// A model with explicit tables, in the no-lateness mode.
struct Explicit {
  // The model points into these vectors, so they must stay unchanged while it is in use. The
  // travel table covers customers only, n entries per row; the depot legs are in out and in.
  std::vector<double> travel, out, in;
  VrpModel model;
  Explicit(std::vector<double> t, std::vector<double> o, std::vector<double> i, std::vector<TimeWindow> windows,
           double horizon)
      : travel(std::move(t)), out(std::move(o)), in(std::move(i)) {
    // The size of windows is read here, before the vector is moved into the model further down.
    model.setNbCustomers(static_cast<std::uint32_t>(windows.size()));
    VrpModel::TruckType type;
    type.depotIndex = model.nbCustomers();
    type.nbTrucks = 3;
    model.truckTypes.push_back(type);
    model.nbTrucks_ = 3;
    model.hasTimeWindows_ = true;
    model.noLatenessMode = true;
    model.travelMatrix = travel.data();
    model.depotTravelTimes = out.data();
    model.returnTravelTimes = in.data();
    model.timeWindows = std::move(windows);
    model.horizon = horizon;
    model.finalize();
  }
};

// The feasibility test is free to reorder the customers, whereas the lateness is that of the path
// exactly as given.
TEST(VrpTimeWindowCutsTest, OneRouteTestCases) {
  // Windows that follow each other in number order: feasible sorted.
  Explicit chain({0, 1, 1, 1, 0, 1, 1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {{0, 10, 2}, {10, 20, 2}, {20, 30, 2}}, 100);
  // Passed out of order on purpose: only the sequence 0, 1, 2 is on time.
  EXPECT_TRUE(isOneRouteFeasible(chain.model, {2, 0, 1}));
  EXPECT_EQ(pathLateness(chain.model, {0, 1, 2}), 0.0);
  // Only the order 2, 1, 0 fits.
  Explicit reversed({0, 1, 1, 1, 0, 1, 1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {{20, 30, 2}, {10, 20, 2}, {0, 10, 2}}, 100);
  EXPECT_TRUE(isOneRouteFeasible(reversed.model, {0, 1, 2}));
  // In the given order customer 0 ends at 22, so customer 1 is reached at 23 and ends at 25, past
  // its due time of 20.
  EXPECT_GT(pathLateness(reversed.model, {0, 1, 2}), 0.0);
  // A and B: ready 0, due 5, service 3, one unit apart: neither order fits.
  Explicit pair({0, 1, 1, 0}, {1, 1}, {1, 1}, {{0, 5, 3}, {0, 5, 3}}, 100);
  // Whichever goes first ends at 3, and the other is reached at 4 and ends at 7, past 5. Alone,
  // either one fits.
  EXPECT_FALSE(isOneRouteFeasible(pair.model, {0, 1}));
  EXPECT_TRUE(isOneRouteFeasible(pair.model, {1}));
}

// The quick rejection counts |S| - 1 arcs: three customers of service 1
// within [0, 5] joined by arcs of 1 fit exactly (1 + 1 + 1 + 1 + 1 = 5).
TEST(VrpTimeWindowCutsTest, TheQuickRejectionKeepsATightFeasibleSet) {
  // Counting three arcs instead of two would give 3 + 3 = 6 and reject the set. The depot leg of 1
  // must stay out of the sum for the same reason.
  Explicit e({0, 1, 1, 1, 0, 1, 1, 1, 0}, {1, 1, 1}, {1, 1, 1}, {{0, 5, 1}, {0, 5, 1}, {0, 5, 1}}, 100);
  EXPECT_TRUE(isOneRouteFeasible(e.model, {0, 1, 2}));
}

TEST(VrpTimeWindowCutsTest, APathOfLatenessZeroGivesNoTournamentCut) {
  // 0 then 1 ends exactly at 1's due time.
  Explicit e({0, 2, 2, 0}, {1, 1}, {1, 1}, {{0, 10, 3}, {0, 5, 0}}, 100);
  // Customer 0 ends at 3 and the arc takes 2, so customer 1 is reached at 5, which still counts as
  // on time.
  ASSERT_EQ(pathLateness(e.model, {0, 1}), 0.0);
  Host host;
  VrpFindImpossibleSequenceCuts separator(host, e.model);
  ArcValues x;
  addRoutes(x, 2, {{0, 1}}, 1.0);
  EXPECT_EQ(separator.separate(graphOf(2, x)), 0u);
}

// One more unit of travel than in the test above makes customer 1 end at 6, one past its due time.
// The opposite order remains feasible, so the cut must forbid this sequence and not the pair as
// such.
TEST(VrpTimeWindowCutsTest, ALatePairDrivenByTheLpGivesATournamentCut) {
  Explicit e({0, 3, 3, 0}, {1, 1}, {1, 1}, {{0, 10, 3}, {0, 5, 0}}, 100);
  Host host;
  VrpFindImpossibleSequenceCuts separator(host, e.model);
  ArcValues x;
  addRoutes(x, 2, {{0, 1}}, 1.0);
  ASSERT_EQ(separator.separate(graphOf(2, x)), 1u);
  EXPECT_EQ(host.pool.cut(0).type(), VrpCutType::Tournament);
  // The LP uses the arc 0 -> 1 at value 1, so an upper bound of 0 is violated.
  EXPECT_EQ(host.pool.cut(0).upperBound(), 0.0);
}

TEST(VrpTimeWindowCutsTest, ReachabilityEdgeCases) {
  // Customer 0 closes at 5; the LP reaches it only after customer 1 (ready
  // 50), over an arc of no time-feasible path.
  Explicit e({0, 1, 1, 0}, {1, 1}, {1, 1}, {{0, 5, 0}, {50, 60, 0}}, 100);
  {
    Host host;
    VrpFindReachabilityCuts separator(host, e.model);
    ArcValues x;
    addRoutes(x, 2, {{1, 0}}, 1.0);
    // The point sends nothing over the direct depot arc to customer 0, the one way to reach it on
    // time, so the requirement of one unit is violated.
    EXPECT_GE(separator.separate(graphOf(2, x)), 1u);
    ASSERT_NE(separator.data(), nullptr);
    const std::vector<VrpArc>& to0 = separator.data()->arcsToCustomer(0);
    // Node 2 is the depot. The arc 1 -> 0 is missing because service at 1 cannot begin before 50,
    // long after customer 0 has closed at 5.
    EXPECT_EQ(to0, (std::vector<VrpArc>{{2, 0}}));
    bool found = false;
    for (std::size_t k = 0; k < host.pool.size(); ++k) {
      // This separator alone feeds the pool, so a cut of another class would be an error.
      const auto* cut = dynamic_cast<const VrpReachabilityCut*>(&host.pool.cut(k));
      ASSERT_NE(cut, nullptr);
      if (cut->arcs() == std::vector<VrpArc>{{2, 0}}) {
        found = true;
        EXPECT_EQ(cut->count(), 1u);
      }
    }
    EXPECT_TRUE(found);
  }
  {
    // Both customers served straight from the depot and back: every
    // problem is trivial, nothing is solved.
    Host host;
    VrpFindReachabilityCuts separator(host, e.model);
    ArcValues x;
    // Each customer already receives one unit over its direct depot arc, which belongs to its
    // list, so no violation can exist.
    addRoutes(x, 2, {{0}, {1}}, 1.0);
    EXPECT_EQ(separator.separate(graphOf(2, x)), 0u);
    EXPECT_EQ(separator.solvedProblems(), 0u);
  }
  {
    // Beyond 1500 customers no data is built.
    const std::uint32_t n = 1501;
    // The model has no travel tables and is not finalized, so the size limit has to apply before
    // the tables are read.
    VrpModel big;
    big.setNbCustomers(n);
    big.hasTimeWindows_ = true;
    big.noLatenessMode = true;
    Host host;
    VrpFindReachabilityCuts separator(host, big);
    VrpSupportGraph graph(n);
    graph.build(n, {});
    EXPECT_EQ(separator.separate(graph), 0u);
    EXPECT_EQ(separator.data(), nullptr);
  }
}

// Each customer of these instances can be served by a route of its own, so both direct depot arcs
// must be in its lists.
TEST(VrpTimeWindowCutsTest, EveryStoredArcListHoldsItsDirectDepotArc) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 20; ++trial) {
    TwOptions o;
    o.nbCustomers = 6;
    o.horizon = 200;
    auto inst = makeTwInstance(o, rng);
    VrpReachabilityData data(inst->model);
    const auto never = [] { return false; };
    // The gap matrix comes first, then the arc lists. Both take a stop callback, and with one that
    // never fires both have to report completion.
    ASSERT_TRUE(data.computeGapMatrix(never));
    ASSERT_TRUE(data.computeArcLists(never));
    const std::uint32_t n = inst->model.nbCustomers();
    for (std::uint32_t c = 0; c < n; ++c) {
      const std::vector<VrpArc>& to = data.arcsToCustomer(c);
      const std::vector<VrpArc>& from = data.arcsFromCustomer(c);
      EXPECT_NE(std::find(to.begin(), to.end(), VrpArc{n, c}), to.end());
      EXPECT_NE(std::find(from.begin(), from.end(), VrpArc{c, n}), from.end());
      // Sorted by tail, then by head.
      EXPECT_TRUE(std::is_sorted(to.begin(), to.end(), [](const VrpArc& a, const VrpArc& b) {
        return a.tail != b.tail ? a.tail < b.tail : a.head < b.head;
      }));
    }
  }
}

// A stop while the data is built leaves the separator without data.
TEST(VrpTimeWindowCutsTest, AStopWhileBuildingDiscardsTheData) {
  // The same model and point give a cut in the edge cases above, so the zero below is due to the
  // stop and not to a lack of violations.
  Explicit e({0, 1, 1, 0}, {1, 1}, {1, 1}, {{0, 5, 0}, {50, 60, 0}}, 100);
  Host host;
  host.stopped = true;
  VrpFindReachabilityCuts separator(host, e.model);
  ArcValues x;
  addRoutes(x, 2, {{1, 0}}, 1.0);
  EXPECT_EQ(separator.separate(graphOf(2, x)), 0u);
  EXPECT_EQ(separator.data(), nullptr);
}

// Random route sets, feasible or not, mixed with random weights: the
// fractional points the separators see.
ArcValues randomPoint(std::uint32_t n, std::uint32_t trucks, std::mt19937& rng) {
  ArcValues x;
  const int mixes = 1 + static_cast<int>(rng() % 3);
  std::vector<double> weights(static_cast<std::size_t>(mixes));
  double total = 0;
  // Draws the weights and sums them in one pass. The 0.2 keeps a solution from fading out of the
  // mix, and dividing by the total later makes the weights add up to 1, so each customer has
  // inflow 1.
  for (double& w : weights) total += (w = 0.2 + std::uniform_real_distribution<double>(0, 1)(rng));
  for (double w : weights) {
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), rng);
    const std::uint32_t routes = 1 + static_cast<std::uint32_t>(rng() % trucks);
    std::vector<std::vector<std::uint32_t>> set(routes);
    // The first customers of the shuffled order open one route each and the rest join at random,
    // so no route is empty. This needs routes <= n, which holds for the callers' 4 to 6 customers
    // and at most 4 trucks.
    for (std::uint32_t k = 0; k < n; ++k) set[k < routes ? k : rng() % routes].push_back(order[k]);
    addRoutes(x, n, set, w / total);
  }
  return x;
}

// Every cut of the four time-window separators holds for every feasible
// route set of small random instances in the no-lateness mode.
TEST(VrpTimeWindowCutsTest, OracleEveryCutHoldsForEveryFeasibleSolution) {
  std::mt19937 rng(20261231);
  std::map<VrpCutType, int> produced;
  for (int trial = 0; trial < 120; ++trial) {
    // The options repeat with different periods, so tight windows, an infinite horizon, capacity
    // and the metric setting meet in varying combinations.
    TwOptions o;
    o.nbCustomers = 4 + static_cast<std::uint32_t>(trial % 3);
    o.nbTrucks = 2 + static_cast<std::uint32_t>(trial % 3);
    o.metric = trial % 2 == 0;
    o.integerTimes = trial % 4 != 3;
    o.readySpread = 60;
    o.windowWidth = trial % 3 == 0 ? 6 : 25;
    o.horizon = trial % 5 == 0 ? kInf : 140;
    o.capacity = trial % 4 == 1 ? 8 : 0;
    auto inst = makeTwInstance(o, rng);
    VrpModel& m = inst->model;
    // These calls change the model, so they precede both the enumeration and the separators;
    // otherwise cuts and solutions would refer to different data.
    m.tightenReadyTimes();
    m.boundHorizon();
    m.enableNoLatenessMode();
    SCOPED_TRACE(inst->describe());
    const std::uint32_t n = m.nbCustomers();

    // All feasible solutions as arc values of 0 or 1, kept so that each cut can be tested against
    // each of them.
    std::vector<std::map<std::pair<std::uint32_t, std::uint32_t>, double>> solutions;
    tw_instances::forEachFeasibleSolution(m, [&](const std::vector<std::vector<std::uint32_t>>& routes) {
      ArcValues x;
      addRoutes(x, n, routes, 1.0);
      solutions.push_back(std::move(x));
    });

    Host host;
    VrpFindExactTwCapacityCuts exact(host, m);
    VrpFindImpossibleSequenceCuts sequences(host, m);
    VrpFindApproximateTwCapacityCuts approximate(host, m);
    VrpFindReachabilityCuts reachability(host, m);
    // The counts returned are ignored because the pool keeps the cuts of all four rounds. The
    // separators live across the rounds, so whatever they carry over between points is tested as
    // well.
    for (int round = 0; round < 4; ++round) {
      const VrpSupportGraph graph = graphOf(n, randomPoint(n, o.nbTrucks, rng));
      exact.separate(graph);
      sequences.separate(graph);
      approximate.separate(graph);
      reachability.separate(graph);
    }
    for (std::size_t k = 0; k < host.pool.size(); ++k) {
      const VrpCut& cut = host.pool.cut(k);
      ++produced[cut.type()];
      for (std::size_t s = 0; s < solutions.size(); ++s) {
        const ArcValues& x = solutions[s];
        // An arc missing from the map is unused in this solution and counts as 0.
        const double value = cut.evaluate([&](VrpArc a) {
          const auto it = x.find({a.tail, a.head});
          return it == x.end() ? 0.0 : it->second;
        });
        std::ostringstream arcs;
        cut.forEachArc([&](VrpArc a) { arcs << " (" << a.tail << "," << a.head << ")"; });
        // Both sides are checked whatever the type: a value outside either bound means that the
        // cut removes a feasible solution.
        EXPECT_GE(value, cut.lowerBound() - 1e-9) << "cut " << k << " type " << static_cast<int>(cut.type())
                                                  << " solution " << s << " arcs" << arcs.str();
        EXPECT_LE(value, cut.upperBound() + 1e-9) << "cut " << k << " type " << static_cast<int>(cut.type())
                                                  << " solution " << s << " arcs" << arcs.str();
      }
    }
  }
  // The oracle is not vacuous: each family was exercised.
  EXPECT_GT(produced[VrpCutType::Tournament], 0);
  EXPECT_GT(produced[VrpCutType::Reachability], 0);
  EXPECT_GT(produced[VrpCutType::Capacity], 0);
}

// The arc bounder with the time-window families on (told of the optimum on
// time first) never bounds above the enumerated optimum.
TEST(VrpTimeWindowCutsTest, OracleTheBounderWithTimeWindowCutsStaysBelowTheOptimum) {
  std::mt19937 rng(777);
  int withCuts = 0;
  for (int trial = 0; trial < 24; ++trial) {
    TwOptions o;
    o.nbCustomers = 5 + static_cast<std::uint32_t>(trial % 2);
    o.nbTrucks = 3;
    o.metric = true;
    o.readySpread = 70;
    o.windowWidth = trial % 2 == 0 ? 10 : 30;
    o.horizon = 160;
    o.capacity = trial % 3 == 0 ? 9 : 0;
    auto inst = makeTwInstance(o, rng);
    VrpModel& m = inst->model;
    m.tightenReadyTimes();
    m.boundHorizon();
    m.enableNoLatenessMode();
    SCOPED_TRACE(inst->describe());
    double best = kInf;
    std::int64_t bestRoutes = 0;
    tw_instances::forEachFeasibleSolution(m, [&](const std::vector<std::vector<std::uint32_t>>& routes) {
      double cost = 0;
      for (const std::vector<std::uint32_t>& r : routes) cost += m.routeCost(r, 0);
      // Strict comparison keeps the first of several equally cheap solutions, and its route count
      // is stored along with its cost.
      if (cost < best) {
        best = cost;
        bestRoutes = static_cast<std::int64_t>(routes.size());
      }
    });
    // Without a feasible solution there is no optimum to compare with, so the trial is skipped.
    if (best == kInf) continue;
    VrpArcsBounderEngine engine(m, 1);
    // Reported before the run, with the number of routes of that same solution. The bound may come
    // up to this cost but not pass it by more than 1e-6.
    engine.onExternalSolution(0, bestRoutes, best);
    engine.run();
    EXPECT_LE(engine.bound(), best + 1e-6);
    // Counts trials rather than cuts, hence the break. The final check fails if no trial had a
    // time-window cut, as the comparison would then say nothing about these families.
    for (std::size_t k = 0; k < engine.cutPool().size(); ++k)
      if (engine.cutPool().cut(k).origin() == VrpCutOrigin::TimeWindows) {
        ++withCuts;
        break;
      }
  }
  EXPECT_GT(withCuts, 0);
}

}  // namespace vrp_time_window_cuts_test
}  // namespace vorlan
