/*
 * Feeds the cut separator small hand-built and random points and checks the cuts that land in the
 * pool of a stub host. Each point is a map from arc to value, which graphOf turns into the support
 * graph that separate reads; evaluate then applies a returned cut to the same map, so violation is
 * measured against the input itself. allRouteSets enumerates the capacity-feasible integer
 * solutions of a small model, and a valid cut has to hold on each of them. Most tests build a
 * fresh Host, so pool contents come from that test's own calls.
 */
#include "routing/arcs/VrpCutSeparator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diagrams/TraceLines.h"
#include "routing/arcs/ArcLpTestSupport.h"
#include "routing/arcs/VrpArcCutPool.h"
#include "routing/arcs/VrpCuts.h"
#include "routing/arcs/VrpSupportGraph.h"

namespace vorlan {
namespace vrp_cut_separator_test {

using arc_lp_test_support::Route;
using arc_lp_test_support::RouteSet;
using arc_lp_test_support::TableModel;

// Stands in for the separator's owner: cuts go into its public pool, and the tests set its flags
// directly before they call separate.
class Host final : public VrpCutSeparatorHost {
public:
  bool isStopped() const override { return stopped; }
  void tick() override {
    ++ticks;
    // Zero turns the tick limit off. With a limit of 3 the third tick sets stopped, and nothing
    // here clears it again.
    if (stopAtTick > 0 && ticks >= stopAtTick) stopped = true;
  }
  VrpCutPool& cutPool() override { return pool; }
  bool latenessCutsEnabled() const override { return lateness; }

  VrpCutPool pool;
  bool stopped = false;
  bool lateness = false;
  int ticks = 0;
  int stopAtTick = 0;
};

using ArcValues = std::map<std::pair<std::uint32_t, std::uint32_t>, double>;

VrpSupportGraph graphOf(std::uint32_t n, const ArcValues& values) {
  std::vector<std::pair<VrpArc, double>> arcs;
  // Values below the graph's threshold are dropped before the build. The map iterates by tail,
  // then head, so the arcs are passed in the same order on every run.
  for (const auto& [arc, x] : values)
    if (x >= VrpSupportGraph::kMinValue) arcs.push_back({VrpArc{arc.first, arc.second}, x});
  VrpSupportGraph graph(n);
  graph.build(n, arcs);
  return graph;
}

// The arc values of route sets with the given weights (the depot is n).
ArcValues pointOf(std::uint32_t n, const std::vector<std::pair<RouteSet, double>>& weighted) {
  ArcValues x;
  // Weights add up on arcs shared by several routes. With depot 4, route {0, 1} at weight 0.5 adds
  // 0.5 to (4, 0), (0, 1) and (1, 4), so mixing route sets gives a fractional point.
  for (const auto& [routes, w] : weighted) {
    for (const Route& r : routes) {
      std::uint32_t previous = n;
      for (const std::uint32_t c : r) {
        x[{previous, c}] += w;
        previous = c;
      }
      x[{previous, n}] += w;
    }
  }
  return x;
}

double evaluate(const VrpCut& cut, const ArcValues& x) {
  // Looks up with find because the map is const; an arc that is absent counts as zero. Values too
  // small for the support graph still count here.
  return cut.evaluate([&x](VrpArc a) {
    const auto it = x.find({a.tail, a.head});
    return it == x.end() ? 0.0 : it->second;
  });
}

std::vector<double> uniformCosts(std::uint32_t n) {
  // A square table by tail and head with the depot as its last row and column. Equal costs off the
  // diagonal make it symmetric.
  std::vector<double> cost((n + 1) * (n + 1), 10.0);
  for (std::uint32_t i = 0; i <= n; ++i) cost[i * (n + 1) + i] = 0;
  return cost;
}

// A cover over both arcs of a 2-cycle has upper bound 1. At 0.5 per arc the sum is 1.0 and merely
// meets it; at 0.6 it is 1.2 and exceeds it.
TEST(VrpCutSeparatorTest, TwoCyclesAboveOneUnitGiveTwoEqualCoverCuts) {
  struct Case {
    double each;
    std::uint32_t cuts;
  };
  for (const Case c : {Case{0.5, 0}, Case{0.6, 2}}) {
    SCOPED_TRACE(c.each);
    TableModel m(4, uniformCosts(4), {1, 1, 1, 1}, 10, 4);
    Host host;
    VrpCutSeparator separator(host, m.model);
    const ArcValues x = {{{0, 1}, c.each}, {{1, 0}, c.each}, {{4, 0}, 1}, {{1, 4}, 1}, {{4, 2}, 1}, {{2, 3}, 1}, {{3, 4}, 1}};
    separator.separate(graphOf(4, x), 100);
    EXPECT_EQ(separator.lastCoverCuts(), c.cuts);
    // The bound c.cuts limits the checks to the expected covers, which must come first in the
    // pool; with none expected the loop does not run.
    for (std::size_t k = 0; k < host.pool.size() && k < c.cuts; ++k) {
      const VrpCut& cut = host.pool.cut(k);
      EXPECT_EQ(cut.type(), VrpCutType::Cover);
      EXPECT_EQ(cut.origin(), VrpCutOrigin::Integrity);
      EXPECT_TRUE(cut.containsArc({0, 1}) && cut.containsArc({1, 0}));
      EXPECT_GT(evaluate(cut, x), cut.upperBound());
    }
  }
}

TEST(VrpCutSeparatorTest, FeasibleIntegralRoutesGiveNoCut) {
  TableModel m(5, uniformCosts(5), {3, 4, 2, 5, 1}, 8, 3);
  Host host;
  VrpCutSeparator separator(host, m.model);
  // The three routes carry 7, 7 and 1 against a capacity of 8, and use exactly the 3 trucks, so
  // the point is a feasible solution that no valid cut may exclude.
  const ArcValues x = pointOf(5, {{{{0, 1}, {2, 3}, {4}}, 1.0}});
  EXPECT_EQ(separator.separate(graphOf(5, x), 100), 0u);
  EXPECT_EQ(host.pool.size(), 0u);
}

TEST(VrpCutSeparatorTest, OneComponentReachingTheDepotNeedsItsVehiclesAlone) {
  // Four customers of demand 3 and trucks of capacity 6: the customers
  // alone need 2 vehicles, but a single route leaves the depot.
  TableModel m(4, uniformCosts(4), {3, 3, 3, 3}, 6, 3);
  Host host;
  VrpCutSeparator separator(host, m.model);
  const ArcValues x = pointOf(4, {{{{0, 1, 2, 3}}, 1.0}});
  EXPECT_EQ(separator.separate(graphOf(4, x), 100), 1u);
  ASSERT_EQ(host.pool.size(), 1u);
  const VrpCut& cut = host.pool.cut(0);
  ASSERT_EQ(cut.type(), VrpCutType::Capacity);
  EXPECT_EQ(cut.lowerBound(), 2.0);
  EXPECT_EQ(separator.lastConnexityCuts(), 1u);
  EXPECT_EQ(separator.lastPackageCuts(), 0u) << "the package does not run after a cheap cut";
  // One unit enters the customer set where a total demand of 12 over capacity 6 requires 2.
  EXPECT_LT(evaluate(cut, x), cut.lowerBound());
}

TEST(VrpCutSeparatorTest, EdgeListsFromASupportGraph) {
  const VrpSupportGraph graph = graphOf(3, {{{3, 0}, 1.0}, {{0, 1}, 0.5}, {{1, 0}, 0.25}, {{1, 3}, 0.75}, {{0, 3}, 0.5}});
  VrpEdgeList edges;
  // Node numbers shift up by one, so customer 0 becomes 1 and depot 3 becomes 4, and index 0 of
  // each array is padding.
  edgeListFromSupportGraph(edges, graph);
  // Outgoing lists by node: 0 -> 1, 0 -> 3; 1 -> 0, 1 -> 3; 3 -> 0.
  EXPECT_EQ(edges.tails, (std::vector<std::int32_t>{0, 1, 1, 2}));
  EXPECT_EQ(edges.heads, (std::vector<std::int32_t>{0, 2, 4, 4}));
  // Opposite arcs merge into one undirected edge: 0.5 + 0.25 = 0.75 between customers 0 and 1, and
  // 1.0 + 0.5 = 1.5 between customer 0 and the depot. An empty graph keeps only the padding entry.
  EXPECT_EQ(edges.values, (std::vector<double>{0.0, 0.75, 1.5, 0.75}));
  edgeListFromSupportGraph(edges, graphOf(3, {}));
  EXPECT_EQ(edges.edgeCount(), 0);
  EXPECT_EQ(edges.tails.size(), 1u);
}

TEST(VrpCutSeparatorTest, TheTimingReportPrintsSecondsAtVerbosityTwo) {
  TableModel m(2, uniformCosts(2), {1, 1}, 5, 2);
  Host host;
  VrpCutSeparator separator(host, m.model);
  // The timer holds microseconds: 1500 is printed as 0.0015 seconds.
  separator.setTimer(VrpCutSeparator::kComb, 1500);
  {
    // The inner block ends this capture before the next one starts at verbosity 2.
    TraceLines quiet(1, 0);
    separator.printStats();
    EXPECT_TRUE(quiet.lines().empty());
  }
  TraceLines lines(2, 0);
  separator.printStats();
  const std::vector<std::string> expected = {
      "Cuts Stats: ",
      " timeInConnexityCapacityCuts: 0 ; ",
      " timeInGreedyCapacityCuts: 0 ; ",
      " timeInExactTwCapacityCuts: 0 ; ",
      " timeInApproximateTwCapacityCuts: 0 ; ",
      " timeInImpossibleSequenceCuts: 0 ; ",
      " timeInReachabilityCuts: 0 ; ",
      " timeInCvrpsepCapacityCuts: 0 ; ",
      " timeInCombCuts: 0.0015 ; ",
  };
  EXPECT_EQ(lines.lines(), expected);
}

TEST(VrpCutSeparatorTest, AStopLeavesOnlyTheCutsAlreadyAdded) {
  TableModel m(4, uniformCosts(4), {3, 3, 3, 3}, 6, 3);
  Host host;
  // Stopped before the first call. The same model and point give one capacity cut when the host is
  // running, so an empty pool is due to the stop.
  host.stopped = true;
  VrpCutSeparator separator(host, m.model);
  const ArcValues x = pointOf(4, {{{{0, 1, 2, 3}}, 1.0}});
  EXPECT_EQ(separator.separate(graphOf(4, x), 100), 0u);
  EXPECT_EQ(host.pool.size(), 0u);
}

// Soft windows allow late routes, which the time-window cuts exclude: the
// families stay off outside the no-lateness mode, said once.
TEST(VrpCutSeparatorTest, TheTimeWindowFamiliesStayOffWithSoftWindows) {
  TableModel m(3, uniformCosts(3), {1, 1, 1}, 5, 3);
  m.model.hasTimeWindows_ = true;
  Host host;
  host.lateness = true;
  VrpCutSeparator separator(host, m.model);
  TraceLines lines(2, 0);
  const ArcValues x = pointOf(3, {{{{0, 1, 2}}, 1.0}});
  separator.separate(graphOf(3, x), 100);
  // The second call checks that the message is not repeated.
  separator.separate(graphOf(3, x), 100);
  EXPECT_EQ(lines.count("Cut separation: no time-window cuts outside the no-lateness mode"), 1u);
  EXPECT_EQ(separator.timer(VrpCutSeparator::kReachability), 0u);
}

// Every route set of at most `trucks` routes within the capacity.
std::vector<RouteSet> allRouteSets(const TableModel& m) {
  std::vector<RouteSet> all;
  RouteSet current;
  std::vector<double> loads;
  // Places customer c into every position of every route built from smaller customers, or into a
  // new route. Removing the largest customer leads back to one smaller set, so no route set
  // appears twice. Two customers with ample capacity and two trucks give {1, 0}, {0, 1} and
  // {0}{1}. The lambda receives itself as a parameter in order to recurse.
  const auto walk = [&](auto&& self, std::uint32_t c) -> void {
    if (c == m.n) {
      all.push_back(current);
      return;
    }
    for (std::size_t r = 0; r < current.size(); ++r) {
      if (loads[r] + m.demands[c] > m.capacity + 1e-9) continue;
      loads[r] += m.demands[c];
      for (std::size_t pos = 0; pos <= current[r].size(); ++pos) {
        // Routes are reached by index each time, since a deeper call may push onto current and
        // reallocate it. Every insertion is undone after the call, which keeps current and loads
        // in step.
        current[r].insert(current[r].begin() + static_cast<std::ptrdiff_t>(pos), c);
        self(self, c + 1);
        current[r].erase(current[r].begin() + static_cast<std::ptrdiff_t>(pos));
      }
      loads[r] -= m.demands[c];
    }
    // If the trucks cannot take all the customers, no branch reaches the end and the result is
    // empty, so callers must allow for that.
    if (current.size() < m.model.nbTrucks() && m.demands[c] <= m.capacity + 1e-9) {
      current.push_back(Route{c});
      loads.push_back(m.demands[c]);
      self(self, c + 1);
      current.pop_back();
      loads.pop_back();
    }
  };
  walk(walk, 0);
  return all;
}

TEST(VrpCutSeparatorTest, TheClassicCombIsFoundWhenNothingCheaperIs) {
  // One truck, customers 0..4 and the depot 5 of the classic comb: the
  // handle {0, 1, 2} and the triangle {3, 4, depot} at half a unit per
  // edge, the teeth {0, 3}, {1, 4}, {2, depot} at one unit, each edge's
  // value split over its two directions. Every degree is one and every
  // capacity holds; the comb x(delta-(H)) + sum x(delta-(T)) >= 5 fails by
  // half a unit.
  TableModel m(5, uniformCosts(5), {1, 1, 1, 1, 1}, 10, 1);
  ArcValues x;
  const auto edge = [&x](std::uint32_t a, std::uint32_t b, double v) {
    x[{a, b}] += v / 2;
    x[{b, a}] += v / 2;
  };
  edge(0, 1, 0.5);
  edge(1, 2, 0.5);
  edge(0, 2, 0.5);
  edge(3, 4, 0.5);
  edge(4, 5, 0.5);
  edge(3, 5, 0.5);
  edge(0, 3, 1.0);
  edge(1, 4, 1.0);
  edge(2, 5, 1.0);
  Host host;
  VrpCutSeparator separator(host, m.model);
  EXPECT_EQ(separator.separate(graphOf(5, x), 100), 1u);
  EXPECT_EQ(separator.lastCombCuts(), 1u);
  ASSERT_EQ(host.pool.size(), 1u);
  const VrpCut& comb = host.pool.cut(0);
  ASSERT_EQ(comb.type(), VrpCutType::Comb);
  EXPECT_EQ(comb.lowerBound(), 5.0);
  // The handle is entered by half of each of three unit edges, 1.5 in total. Each tooth is crossed
  // by four edges of 0.5, half of that inward, giving 1.0 per tooth, and 1.5 + 3.0 = 4.5.
  EXPECT_NEAR(evaluate(comb, x), 4.5, 1e-12);
  // With one truck these are all the orders of the five customers, so the bound is checked on
  // every tour.
  for (const RouteSet& tour : allRouteSets(m)) EXPECT_GE(evaluate(comb, pointOf(5, {{tour, 1.0}})), 5.0 - 1e-9);

  // A limit of 0 expensive cuts leaves the comb search out.
  Host limited;
  VrpCutSeparator second(limited, m.model);
  EXPECT_EQ(second.separate(graphOf(5, x), 0), 0u);
}

// The validity oracle: on random small CVRPs, points mixing feasible route
// sets with overloaded routes, subtours and random noise, every cut the
// separator returns holds for every feasible route set, and the point
// violates it.
TEST(VrpCutSeparatorTest, EverySeparatedCutHoldsForEveryFeasibleRouteSet) {
  // The fixed seed makes runs repeatable with one standard library; distributions and shuffle may
  // draw differently in another.
  std::mt19937 rng(31122026);
  std::map<VrpCutType, int> found;
  for (int trial = 0; trial < 120; ++trial) {
    std::uniform_int_distribution<std::uint32_t> sizeDist(4, 6), demandDist(1, 6);
    const std::uint32_t n = sizeDist(rng);
    std::vector<double> demands(n);
    for (double& d : demands) d = demandDist(rng);
    const double capacity = 8 + demandDist(rng);
    std::uniform_int_distribution<std::uint32_t> trucksDist(2, 4);
    TableModel m(n, arc_lp_test_support::randomCosts(n, true, rng), demands, capacity, trucksDist(rng));
    SCOPED_TRACE("trial " + std::to_string(trial) + "\n" + m.text());
    const std::vector<RouteSet> feasible = allRouteSets(m);
    // Too few trucks for the total demand leaves nothing to mix, and the index range below would
    // wrap around at size minus one.
    if (feasible.empty()) continue;

    // A fractional point: half a feasible route set, a quarter of another,
    // and a quarter of one route through every customer (usually
    // overloaded) or of disjoint subtours.
    std::uniform_int_distribution<std::size_t> pick(0, feasible.size() - 1);
    // The three weights sum to 1, so before the extra 2-cycle every customer has one unit entering
    // and one leaving.
    std::vector<std::pair<RouteSet, double>> weighted = {{feasible[pick(rng)], 0.5}, {feasible[pick(rng)], 0.25}};
    RouteSet odd;
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t c = 0; c < n; ++c) order[c] = c;
    std::shuffle(order.begin(), order.end(), rng);
    if (trial % 2 == 0) {
      odd.push_back(order);
    } else {
      // Splits the order in two, for example 2 and 3 customers when n is 5; pointOf then links
      // each part to the depot.
      odd.push_back({order.begin(), order.begin() + n / 2});
      odd.push_back({order.begin() + n / 2, order.end()});
    }
    weighted.push_back({odd, 0.25});
    ArcValues x = pointOf(n, weighted);
    if (trial % 3 == 0) {
      // Subtours among customers with no depot link.
      x[{order[0], order[1]}] += 0.6;
      // The two arcs now carry at least 1.2 together, more than the 1 a cover over them allows.
      x[{order[1], order[0]}] += 0.6;
    }

    Host host;
    VrpCutSeparator separator(host, m.model);
    separator.separate(graphOf(n, x), 100);
    for (std::size_t k = 0; k < host.pool.size(); ++k) {
      const VrpCut& cut = host.pool.cut(k);
      ++found[cut.type()];
      const double atPoint = evaluate(cut, x);
      // Either side may be broken: covers fail at their upper bound, capacity cuts at their lower
      // one. The margin here is wider than the 1e-9 granted to feasible sets, so rounding does not
      // pass for a violation.
      EXPECT_TRUE(atPoint < cut.lowerBound() - 1e-7 || atPoint > cut.upperBound() + 1e-7)
          << "cut " << k << " is not violated: " << atPoint << " in [" << cut.lowerBound() << ", " << cut.upperBound()
          << "]";
      for (const RouteSet& routes : feasible) {
        const double v = evaluate(cut, pointOf(n, {{routes, 1.0}}));
        ASSERT_GE(v, cut.lowerBound() - 1e-9) << "cut " << k << " cuts off a feasible route set";
        ASSERT_LE(v, cut.upperBound() + 1e-9) << "cut " << k << " cuts off a feasible route set";
      }
    }
  }
  // Guards against a run that passes because nothing was separated. Combs are not required, as
  // random points need not produce one.
  EXPECT_GT(found[VrpCutType::Cover], 0);
  EXPECT_GT(found[VrpCutType::Capacity], 0);
}

}  // namespace vrp_cut_separator_test
}  // namespace vorlan
