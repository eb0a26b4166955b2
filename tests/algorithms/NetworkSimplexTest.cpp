// Network simplex: the problem's bookkeeping, the documented small cases,
// caching and warm starts, the crash forest against brute-force distances,
// and optimal costs against LEMON's network simplex on random networks.
#include "algorithms/NetworkSimplex.h"

#include <gtest/gtest.h>

// GCC 12 with sanitizers sees LEMON's default-constructed graph records as
// maybe uninitialized where they are inlined into this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan {
namespace network_simplex_test {

using Status = NetworkSimplex::Status;
using ArcId = NetworkSimplex::ArcId;
using ArcKind = NetworkSimplex::ArcKind;

// Counts pivots; stops the run at `stopAt` pivots (a limit for every solve).
class CountingCallback : public NetworkSimplex::Callback {
 public:
  // The count is not reset between runs, so a callback passed to several runs limits their pivots
  // together. The default of a million turns a solve that would cycle into an Interrupted status
  // instead of a hanging test.
  explicit CountingCallback(int64_t stopAt = 1000000) : stopAt_(stopAt) {}
  // Counts before comparing, so a limit of 1 asks for the stop at the first pivot.
  bool onPivot() override { return ++pivots >= stopAt_; }
  int64_t pivots = 0;

 private:
  int64_t stopAt_;
};

// Takes effect only in a run that pivots at least once; a run answered from the cache or refused
// before pivoting would not throw.
class ThrowingCallback : public NetworkSimplex::Callback {
 public:
  bool onPivot() override { throw std::runtime_error("stop requested"); }
};

// Sums over the problem's own arcs at their current costs; flow on the solver's artificial arcs is
// left out. Call it after a run, since a cost changed in between would be paired with the old
// flow.
double totalCost(const NetworkSimplex& solver) {
  double sum = 0.0;
  for (uint32_t a = 0; a < solver.problem().arcCount(); ++a) sum += solver.problem().cost(a) * solver.flow(a);
  return sum;
}

// Independent of the solver's own bookkeeping: bounds and demands hold.
bool flowsFeasible(const NetworkSimplex& solver) {
  const auto& p = solver.problem();
  // Inflow minus outflow of each node. A positive demand therefore marks a receiver: in diamond()
  // node 2 has demand 5 and must end with a net of 5, node 0 with -5.
  std::vector<double> net(p.nodeCount(), 0.0);
  for (uint32_t a = 0; a < p.arcCount(); ++a) {
    const double f = solver.flow(a);
    if (f < p.lower(a) - 1e-6 || f > p.upper(a) + 1e-6) return false;
    // An arc from a node to itself, which randomProblem can draw, adds and subtracts the same flow
    // and leaves the net unchanged.
    net[p.head(a)] += f;
    net[p.tail(a)] -= f;
  }
  for (uint32_t i = 0; i < p.nodeCount(); ++i) {
    if (std::fabs(net[i] - p.demand(i)) > 1e-6) return false;
  }
  return true;
}

// Prints the arcs in the argument order of addArc, so a failing random network can be rebuilt by
// hand as a small case.
std::string describe(const NetworkSimplex::Problem& p) {
  std::ostringstream out;
  out << p.nodeCount() << " nodes, demands:";
  for (uint32_t i = 0; i < p.nodeCount(); ++i) out << ' ' << p.demand(i);
  out << "\narcs (tail head lower upper cost):";
  for (uint32_t a = 0; a < p.arcCount(); ++a) {
    out << "\n  " << p.tail(a) << ' ' << p.head(a) << ' ' << p.lower(a) << ' ' << p.upper(a) << ' ' << p.cost(a);
  }
  return out.str();
}

// Optimal cost by LEMON's network simplex; nullopt when infeasible.
std::optional<double> lemonOptimum(const NetworkSimplex::Problem& p) {
  using Graph = lemon::SmartDigraph;
  Graph g;
  std::vector<Graph::Node> nodes;
  // Keeps LEMON's nodes in index order, so that nodes[i] stands for node i of the problem when
  // arcs and supplies are translated.
  for (uint32_t i = 0; i < p.nodeCount(); ++i) nodes.push_back(g.addNode());
  // The arc maps are attached to the graph before it has arcs; LEMON extends them as arcs are
  // added.
  Graph::ArcMap<int64_t> lower(g), upper(g), cost(g);
  Graph::NodeMap<int64_t> supply(g);
  // The sign flips because LEMON counts what a node sends out as positive, while a demand here is
  // positive where flow arrives: demand -5 becomes supply 5.
  for (uint32_t i = 0; i < p.nodeCount(); ++i) supply[nodes[i]] = -std::llround(p.demand(i));
  for (uint32_t a = 0; a < p.arcCount(); ++a) {
    const auto arc = g.addArc(nodes[p.tail(a)], nodes[p.head(a)]);
    // Rounding loses nothing for integral data, such as randomProblem's. A problem with fractional
    // bounds or costs would be compared against a different network.
    lower[arc] = std::llround(p.lower(a));
    upper[arc] = std::llround(p.upper(a));
    cost[arc] = std::llround(p.cost(a));
  }
  lemon::NetworkSimplex<Graph, int64_t, int64_t> oracle(g);
  oracle.lowerMap(lower).upperMap(upper).costMap(cost).supplyMap(supply);  // balanced: GEQ is equality
  // An unbounded result would become nullopt too. With the finite upper bounds of randomProblem it
  // cannot occur, so there nullopt means infeasible.
  if (oracle.run() != decltype(oracle)::OPTIMAL) return std::nullopt;
  return static_cast<double>(oracle.totalCost());
}

// A random network with integral data, balanced demands and bounded arcs.
NetworkSimplex::Problem randomProblem(std::mt19937& rng, uint32_t maxNodes, uint32_t maxArcs, int maxWidth = 8) {
  // At least two nodes and, below, at least one arc: applyRandomChanges needs an arc to choose
  // from.
  std::uniform_int_distribution<uint32_t> nodeCount(2, maxNodes);
  const uint32_t n = nodeCount(rng);
  const uint32_t m = std::uniform_int_distribution<uint32_t>(1, maxArcs)(rng);
  NetworkSimplex::Problem p(n, m);
  std::uniform_int_distribution<int> demand(-6, 6);
  int sum = 0;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const int d = demand(rng);
    sum += d;
    p.addNode(d);
  }
  // The last node takes whatever balances the others: after demands 3, -5 and 1 the sum is -1 and
  // this node gets 1. Without it nearly every network would be infeasible for its unbalanced
  // demands alone.
  p.addNode(-sum);
  std::uniform_int_distribution<uint32_t> node(0, n - 1);
  std::uniform_int_distribution<int> lower(0, 3), width(0, maxWidth), cost(-4, 10);
  for (uint32_t a = 0; a < m; ++a) {
    // Drawn first because both bounds use it. The width is added to it and is never negative, so
    // the arcs start out valid; a width of 0 makes a fixed arc.
    const int lo = lower(rng);
    p.addArc(node(rng), node(rng), lo, lo + width(rng), cost(rng));
  }
  return p;
}

// One to three changes: bounds (sometimes invalid), costs, a new node with
// two arcs, or a new arc; half the time an invalid arc is repaired first.
void applyRandomChanges(std::mt19937& rng, NetworkSimplex::Problem& p, int maxWidth) {
  // The range is taken once, so arcs added during this call are not picked by its later changes,
  // only by a later call. The problem must already have an arc, or the upper end would wrap
  // around.
  std::uniform_int_distribution<uint32_t> arc(0, p.arcCount() - 1);
  std::uniform_int_distribution<int> kind(0, 9), cost(-4, 10), lower(0, 3), width(-1, maxWidth);
  // The repaired arc gets bounds from 0 to between 1 and 10. Without such repairs, arcs made
  // invalid would pile up and keep most later runs infeasible, leaving few optima to compare.
  if (!p.invalidArcs().empty() && kind(rng) < 5) p.setBounds(*p.invalidArcs().begin(), 0, 1 + kind(rng));
  // The ten values of kind give one change in four cases (0, 3, 6, 9) and two or three changes in
  // three cases each.
  const int changes = 1 + kind(rng) % 3;
  for (int k = 0; k < changes; ++k) {
    // Of ten equally likely values four change bounds, four change a cost, one adds a node and one
    // adds an arc.
    const int what = kind(rng);
    if (what < 4) {
      const int lo = lower(rng);
      // A width of -1 puts the upper bound below the lower, such as [2, 1], which makes the arc
      // invalid.
      p.setBounds(arc(rng), lo, lo + width(rng));
    } else if (what < 8) {
      p.setCost(arc(rng), cost(rng));
    } else if (what == 8) {
      // Zero demand keeps the network balanced, so the new node does not by itself make the
      // problem infeasible.
      const uint32_t node = p.addNode(0);
      // Stops at node - 1, so neither of the two arcs can join the new node to itself.
      std::uniform_int_distribution<uint32_t> other(0, node - 1);
      p.addArc(node, other(rng), 0, 5, cost(rng));
      p.addArc(other(rng), node, 0, 5, cost(rng));
    } else {
      // Built here rather than at the top so that nodes added by earlier changes can be chosen.
      // The new arc's upper bound is at least 3 and its lower at most 3, so it is never invalid.
      std::uniform_int_distribution<uint32_t> node(0, p.nodeCount() - 1);
      p.addArc(node(rng), node(rng), lower(rng), 3 + lower(rng), cost(rng));
    }
  }
}

// ---------------------------------------------------------------- problem

TEST(NetworkSimplexTest, ProblemClassifiesArcsAndKeepsTotals) {
  // The constructor's counts create nothing: the first addNode and the first addArc still return
  // index 0.
  NetworkSimplex::Problem p(3, 3);
  EXPECT_EQ(p.addNode(-4), 0u);
  EXPECT_EQ(p.addNode(1), 1u);
  EXPECT_EQ(p.addNode(3), 2u);
  EXPECT_EQ(p.addArc(0, 1, 2, 5, 1), 0u);           // normal
  // A width of 5e-7 lies below the tolerance, so the arc counts as fixed although its bounds
  // differ.
  EXPECT_EQ(p.addArc(1, 2, 1, 1.0000005, 1), 1u);   // fixed
  EXPECT_EQ(p.addArc(0, 2, 4, 3, 1), 2u);           // invalid
  EXPECT_FALSE(p.fixed(0));
  EXPECT_TRUE(p.fixed(1));
  EXPECT_TRUE(p.fixed(2));
  EXPECT_EQ(p.invalidArcs(), std::unordered_set<uint32_t>{2});
  // Sums upper minus lower over the arcs that are not invalid: 3 from arc 0 and 5e-7 from arc 1.
  // The width of -1 of arc 2 is left out.
  EXPECT_DOUBLE_EQ(p.totalCapacity(), 3 + 0.0000005);
  EXPECT_DOUBLE_EQ(p.totalDemand(), 0);
  EXPECT_DOUBLE_EQ(p.totalAbsDemand(), 8);
  // The balance is the demand left once each arc carries its lower bound: outgoing lower bounds
  // are added and incoming ones subtracted. The invalid arc's lower bound of 4 counts as well.
  EXPECT_DOUBLE_EQ(p.balance(0), -4 + 2 + 4);
  EXPECT_DOUBLE_EQ(p.balance(1), 1 - 2 + 1);
  EXPECT_DOUBLE_EQ(p.balance(2), 3 - 1 - 4);
  EXPECT_EQ(p.outArcs(0), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(p.inArcs(2), (std::vector<uint32_t>{1, 2}));

  p.setBounds(2, 1, 3);  // repaired: normal again, lower moved by -3
  EXPECT_TRUE(p.invalidArcs().empty());
  EXPECT_FALSE(p.fixed(2));
  EXPECT_DOUBLE_EQ(p.balance(0), -4 + 2 + 1);
  EXPECT_DOUBLE_EQ(p.balance(2), 3 - 1 - 1);
  EXPECT_DOUBLE_EQ(p.totalCapacity(), 5 + 0.0000005);
  p.setBounds(0, 2, 2);
  EXPECT_TRUE(p.fixed(0));
  // setCost returns new minus old cost even when the change is too small to be stored. The cost
  // stays 1, which is why the next call, to 4, returns exactly 3.
  EXPECT_NEAR(p.setCost(1, 1.0000001), 1e-7, 1e-12);
  EXPECT_DOUBLE_EQ(p.cost(1), 1);
  EXPECT_DOUBLE_EQ(p.setCost(1, 4), 3);
  EXPECT_DOUBLE_EQ(p.cost(1), 4);
}

TEST(NetworkSimplexTest, ChangesBelowTheToleranceLeaveTheProblemClean) {
  NetworkSimplex::Problem p(2, 1);
  p.addNode(-1);
  p.addNode(1);
  p.addArc(0, 1, 0, 4, 1);
  NetworkSimplex solver(p);
  CountingCallback callback;
  ASSERT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_FALSE(solver.problem().dirty());
  solver.problem().setCost(0, 1 + 5e-7);
  // Each bound moves by 5e-7, inward, just as the cost did above; the upper bound's move by 1
  // further down is what marks the problem dirty.
  solver.problem().setBounds(0, 5e-7, 4 - 5e-7);
  EXPECT_FALSE(solver.problem().dirty());
  solver.problem().setBounds(0, 0, 5);
  EXPECT_TRUE(solver.problem().dirty());
}

TEST(NetworkSimplexTest, UnknownNodesAndArcsAreRefused) {
  NetworkSimplex::Problem p(2, 1);
  p.addNode(0);
  p.addNode(0);
  try {
    // Nodes 0 and 1 exist, so 2 is the first index out of range.
    p.addArc(0, 2, 0, 1, 0);
    FAIL() << "an arc to node 2 was accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Node 2 of a new arc is not in the network, which has 2 nodes.");
  }
  try {
    // The message's count of 0 arcs also shows that the refused addArc left nothing behind.
    p.setBounds(0, 0, 1);
    FAIL() << "bounds of arc 0 were accepted";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "Arc 0 is not in the network, which has 0 arcs.");
  }
  EXPECT_THROW(p.setCost(3, 1), std::out_of_range);
}

// ---------------------------------------------------------------- small cases

struct TwoNodeCase {
  const char* name;
  double lower, upper, cost;
  Status status;
  double flow;  // checked when optimal
};

// Keeps ctest's test names short.
void PrintTo(const TwoNodeCase& c, std::ostream* out) { *out << c.name; }

class NetworkSimplexTwoNodeTest : public ::testing::TestWithParam<TwoNodeCase> {};

TEST_P(NetworkSimplexTwoNodeTest, SendsTheDemandOrReportsInfeasible) {
  const TwoNodeCase& c = GetParam();
  NetworkSimplex::Problem p(2, 1);
  p.addNode(-5);
  p.addNode(5);
  p.addArc(0, 1, c.lower, c.upper, c.cost);
  NetworkSimplex solver(p);
  CountingCallback callback;
  EXPECT_EQ(solver.run(&callback), c.status);
  // Infeasible is a result like Optimal, so hasResult holds for every case in the table.
  EXPECT_TRUE(solver.hasResult());
  EXPECT_EQ(solver.status(), c.status);
  EXPECT_TRUE(solver.treeConsistent());
  if (c.status == Status::Optimal) {
    EXPECT_DOUBLE_EQ(solver.flow(0), c.flow);
    EXPECT_DOUBLE_EQ(totalCost(solver), c.flow * c.cost);
  }
}

// With one arc the demand alone fixes the flow at 5, so LowerBound's negative cost draws no more
// over it. Narrow can carry only 3 of the 5, and LowerAboveDemand would have to carry at least 6.
INSTANTIATE_TEST_SUITE_P(Cases, NetworkSimplexTwoNodeTest,
                         ::testing::Values(TwoNodeCase{"Wide", 0, 10, 2, Status::Optimal, 5},
                                           TwoNodeCase{"Narrow", 0, 3, 2, Status::Infeasible, 0},
                                           TwoNodeCase{"LowerBound", 2, 10, -1, Status::Optimal, 5},
                                           TwoNodeCase{"Fixed", 5, 5, 7, Status::Optimal, 5},
                                           TwoNodeCase{"LowerAboveDemand", 6, 9, 1, Status::Infeasible, 0}),
                         [](const ::testing::TestParamInfo<TwoNodeCase>& info) { return std::string(info.param.name); });

// The demands sum to 0.00001, while the arc has room for either amount. A count of 0 pivots shows
// that the sum is checked before any pivot.
TEST(NetworkSimplexTest, UnbalancedDemandsAreInfeasibleWithoutPivoting) {
  NetworkSimplex::Problem p(2, 1);
  p.addNode(-5);
  p.addNode(5.00001);
  p.addArc(0, 1, 0, 10, 1);
  NetworkSimplex solver(p);
  CountingCallback callback;
  EXPECT_EQ(solver.run(&callback), Status::Infeasible);
  EXPECT_EQ(callback.pivots, 0);
}

TEST(NetworkSimplexTest, InvalidArcKeepsEveryRunInfeasibleUntilRepaired) {
  NetworkSimplex::Problem p(3, 2);
  p.addNode(-2);
  p.addNode(0);
  p.addNode(2);
  p.addArc(0, 1, 0, 4, 1);
  p.addArc(1, 2, 3, 1, 1);  // lower above upper
  NetworkSimplex solver(p);
  CountingCallback callback;
  EXPECT_EQ(solver.run(&callback), Status::Infeasible);
  // The changed cost makes the problem differ from the one last answered, so the next run has to
  // notice the invalid arc again.
  solver.problem().setCost(0, 2);
  EXPECT_EQ(solver.run(&callback), Status::Infeasible);
  // The callback was shared by both runs, so neither of them pivoted.
  EXPECT_EQ(callback.pivots, 0);
  solver.problem().setBounds(1, 0, 3);
  EXPECT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_DOUBLE_EQ(solver.flow(1), 2);
  EXPECT_DOUBLE_EQ(totalCost(solver), 2 * 2 + 2 * 1);
  EXPECT_TRUE(solver.treeConsistent());
}

TEST(NetworkSimplexTest, FixedArcIsNeverPriced) {
  // The fixed arc would pay to carry flow around the cycle, but stays at 2.
  NetworkSimplex::Problem p(2, 3);
  p.addNode(0);
  p.addNode(0);
  // Its 2 units must return over arc 1. A further unit around these two arcs would earn 9, while
  // one over arcs 2 and 1 would cost 4, so arc 2 stays empty.
  p.addArc(0, 1, 2, 2, -10);
  p.addArc(1, 0, 0, 8, 1);
  p.addArc(0, 1, 0, 8, 3);
  NetworkSimplex solver(p);
  CountingCallback callback;
  ASSERT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_DOUBLE_EQ(solver.flow(0), 2);
  EXPECT_DOUBLE_EQ(solver.flow(1), 2);
  EXPECT_DOUBLE_EQ(solver.flow(2), 0);
  EXPECT_EQ(solver.arcState({ArcKind::Regular, 0}), NetworkSimplex::kAtLower);
}

TEST(NetworkSimplexTest, NegativeCycleIsSaturated) {
  NetworkSimplex::Problem p(3, 3);
  for (int i = 0; i < 3; ++i) p.addNode(0);
  // One unit around the cycle costs -3 + 1 + 1 = -1, so the flow grows until the tightest arc,
  // this one at 4, is full: 4 units give -4. The lower bound of arc 1 already rules out zero flow.
  p.addArc(0, 1, 0, 4, -3);
  p.addArc(1, 2, 1, 6, 1);
  p.addArc(2, 0, 0, 5, 1);
  NetworkSimplex solver(p);
  CountingCallback callback;
  ASSERT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_DOUBLE_EQ(solver.flow(0), 4);
  EXPECT_DOUBLE_EQ(totalCost(solver), -4);
  EXPECT_TRUE(flowsFeasible(solver));
}

// ---------------------------------------------------------------- runs

NetworkSimplex::Problem diamond() {
  // 0 sends 5 to 2, over 0->1->2 (cost 2 per unit) or directly (cost 5).
  NetworkSimplex::Problem p(3, 3);
  p.addNode(-5);
  p.addNode(0);
  p.addNode(5);
  p.addArc(0, 1, 0, 10, 1);
  p.addArc(1, 2, 0, 10, 1);
  p.addArc(0, 2, 0, 10, 5);
  return p;
}

TEST(NetworkSimplexTest, RerunWithoutChangeServesTheCachedStatus) {
  NetworkSimplex solver(diamond());
  CountingCallback first;
  ASSERT_EQ(solver.run(&first), Status::Optimal);
  // Shows that this problem needs pivots, without which the zero count of the second run would
  // prove nothing.
  EXPECT_GT(first.pivots, 0);
  CountingCallback second;
  EXPECT_EQ(solver.run(&second), Status::Optimal);
  EXPECT_EQ(second.pivots, 0);
  EXPECT_DOUBLE_EQ(totalCost(solver), 10);
}

TEST(NetworkSimplexTest, InterruptedRunResumesOnTheNextRun) {
  NetworkSimplex solver(diamond());
  CountingCallback stopAtFirst(1);
  EXPECT_EQ(solver.run(&stopAtFirst), Status::Interrupted);
  EXPECT_EQ(stopAtFirst.pivots, 1);
  EXPECT_EQ(solver.status(), Status::Interrupted);
  // The stop comes in the middle of a solve, yet the tree must be whole, because the next run may
  // start from it.
  EXPECT_TRUE(solver.treeConsistent());
  CountingCallback callback;
  EXPECT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_DOUBLE_EQ(totalCost(solver), 10);
  EXPECT_TRUE(solver.treeConsistent());
}

TEST(NetworkSimplexTest, CallbackExceptionPassesThroughAndTheNextRunSolves) {
  NetworkSimplex solver(diamond());
  CountingCallback callback;
  ASSERT_EQ(solver.run(&callback), Status::Optimal);
  // Now 1 per unit against 2 over node 1, so the next run must pivot to bring the direct arc in,
  // and that pivot reaches the throwing callback.
  solver.problem().setCost(2, 1);  // the direct arc becomes the cheaper route
  ThrowingCallback thrower;
  EXPECT_THROW(solver.run(&thrower), std::runtime_error);
  // The earlier Optimal must not survive the exception, or the next run could serve a stale answer
  // from the cache.
  EXPECT_EQ(solver.status(), Status::Interrupted);
  EXPECT_TRUE(solver.treeConsistent());
  EXPECT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_DOUBLE_EQ(totalCost(solver), 5);
  EXPECT_DOUBLE_EQ(solver.flow(2), 5);
}

TEST(NetworkSimplexTest, InfeasibleRunThenRepairedBoundSolves) {
  NetworkSimplex::Problem p(2, 1);
  p.addNode(-5);
  p.addNode(5);
  p.addArc(0, 1, 0, 3, 2);
  NetworkSimplex solver(p);
  CountingCallback callback;
  ASSERT_EQ(solver.run(&callback), Status::Infeasible);
  EXPECT_EQ(solver.run(&callback), Status::Infeasible);  // cached
  // The changed bound must discard the cached Infeasible; the arc now has room for all 5 units.
  solver.problem().setBounds(0, 0, 10);
  EXPECT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_DOUBLE_EQ(solver.flow(0), 5);
}

TEST(NetworkSimplexTest, LoweredTreeArcIsCappedAndItsNodeHungUnderTheRoot) {
  NetworkSimplex solver(diamond());
  CountingCallback callback;
  ASSERT_EQ(solver.run(&callback), Status::Optimal);
  ASSERT_DOUBLE_EQ(solver.flow(1), 5);
  // An arc strictly between its bounds is a tree arc; find the node it hangs.
  uint32_t below = 0;
  // Tree node 0 is the root and node i of the problem is tree node i + 1, so the search starts at
  // 1 and 0 can mean not found.
  for (uint32_t w = 1; w < solver.treeNodeCount(); ++w) {
    if (solver.treeArc(w) == ArcId{ArcKind::Regular, 1}) below = w;
  }
  ASSERT_NE(below, 0u);

  solver.problem().setBounds(1, 0, 3);
  // Called directly so that the repaired tree can be inspected before run pivots the artificial
  // flow away.
  solver.repairTree();
  EXPECT_EQ(solver.arcState({ArcKind::Regular, 1}), NetworkSimplex::kAtUpper);
  EXPECT_DOUBLE_EQ(solver.arcFlow({ArcKind::Regular, 1}), 3);
  EXPECT_EQ(solver.parent(below), 0u);
  const ArcId hung = solver.treeArc(below);
  // The node now hangs by an artificial arc numbered like its problem node, below - 1. It carries
  // the 5 - 3 = 2 units that the capped arc no longer can.
  EXPECT_NE(hung.kind, ArcKind::Regular);
  EXPECT_EQ(hung.index, below - 1);
  EXPECT_DOUBLE_EQ(solver.arcFlow(hung), 2);

  EXPECT_EQ(solver.run(&callback), Status::Optimal);
  // The cheap path is filled to its new limit of 3 and the remaining 2 units go directly: 3 * 2 +
  // 2 * 5 = 16.
  EXPECT_DOUBLE_EQ(solver.flow(1), 3);
  EXPECT_DOUBLE_EQ(solver.flow(2), 2);
  EXPECT_DOUBLE_EQ(totalCost(solver), 3 * 2 + 2 * 5);
  EXPECT_TRUE(solver.treeConsistent());
}

TEST(NetworkSimplexTest, AddedNodesAndArcsAreSolvedOnTheNextRun) {
  NetworkSimplex solver(diamond());
  CountingCallback callback;
  ASSERT_EQ(solver.run(&callback), Status::Optimal);
  // The two new demands cancel, which keeps the network balanced. Their path through node 1 shares
  // no arc with the old flow, so its 2 units at cost 2 simply add 4.
  const uint32_t source = solver.problem().addNode(-2);
  const uint32_t sink = solver.problem().addNode(2);
  solver.problem().addArc(source, 1, 0, 5, 1);
  solver.problem().addArc(1, sink, 0, 5, 1);
  EXPECT_EQ(solver.run(&callback), Status::Optimal);
  EXPECT_DOUBLE_EQ(totalCost(solver), 10 + 4);
  EXPECT_TRUE(flowsFeasible(solver));
  EXPECT_TRUE(solver.treeConsistent());
}

// ---------------------------------------------------------------- pricing

TEST(NetworkSimplexTest, BlockSearchReturnsTheEligibleArcsOfOneBlockAndResumesThere) {
  // 30 arcs of negative cost at their lower bounds under zero potentials:
  // all eligible except the fixed ones (every fifth). Blocks hold 10 arcs.
  NetworkSimplex::Problem p(2, 30);
  p.addNode(0);
  p.addNode(0);
  // Arc 1 costs -2 and each later arc one less. Equal bounds of 0 make arcs 0, 5, 10 and so on
  // fixed.
  for (uint32_t a = 0; a < 30; ++a) p.addArc(0, 1, 0, a % 5 == 0 ? 0 : 4, -1.0 - a);
  const NetworkSimplex solver(p);
  NetworkSimplex::BlockSearch rule(solver);
  const auto indices = [](const std::vector<NetworkSimplex::Candidate>& candidates) {
    std::vector<uint32_t> out;
    for (const auto& c : candidates) out.push_back(c.arc.index);
    return out;
  };
  std::vector<NetworkSimplex::Candidate> candidates;
  // The same vector is passed to each call without clearing; a call replaces its contents. Of ten
  // arcs scanned two are fixed, so eight come back.
  rule.findCandidates(candidates);
  EXPECT_EQ(indices(candidates), (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 8, 9}));
  EXPECT_DOUBLE_EQ(candidates[0].violation.value, 2);  // minus the reduced cost
  rule.findCandidates(candidates);  // resumes at arc 10, which ended the block
  EXPECT_EQ(indices(candidates), (std::vector<uint32_t>{11, 12, 13, 14, 16, 17, 18, 19}));
  rule.findCandidates(candidates);  // the block wraps around and ends on arc 0
  EXPECT_EQ(indices(candidates), (std::vector<uint32_t>{21, 22, 23, 24, 26, 27, 28, 29}));
  // Three blocks of 10 cover the 30 arcs once, so the fourth call lists the first block again.
  rule.findCandidates(candidates);
  EXPECT_EQ(indices(candidates), (std::vector<uint32_t>{1, 2, 3, 4, 6, 7, 8, 9}));
}

// ---------------------------------------------------------------- crash start

TEST(NetworkSimplexTest, CrashListIsEmptyWithoutSendingNodes) {
  NetworkSimplex::Problem p(3, 2);
  p.addNode(0);
  p.addNode(0);
  p.addNode(0);
  p.addArc(0, 1, 0, 1, 1);
  p.addArc(1, 2, 0, 1, 1);
  // Starts with an entry so that the test sees the list being emptied, not merely left alone.
  std::vector<uint32_t> arcs{7};
  NetworkSimplex(p).shortestPathArcs(arcs);
  EXPECT_TRUE(arcs.empty());
}

TEST(NetworkSimplexTest, CrashListIsAShortestPathForestFromTheSenders) {
  std::mt19937 rng(17);
  for (int round = 0; round < 300; ++round) {
    NetworkSimplex::Problem p = randomProblem(rng, 9, 25);
    for (uint32_t a = 0; a < p.arcCount(); ++a) p.setCost(a, std::fabs(p.cost(a)));  // Dijkstra's domain
    const uint32_t n = p.nodeCount();
    // Bellman-Ford from every sender over the arcs that are not fixed.
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> best(n, inf);
    for (uint32_t i = 0; i < n; ++i) {
      if (p.demand(i) < -1e-6) best[i] = 0;
    }
    // A shortest path has at most n - 1 arcs, so n passes settle all distances. A tail not yet
    // reached stands at infinity and cannot improve its head.
    for (uint32_t pass = 0; pass < n; ++pass) {
      for (uint32_t a = 0; a < p.arcCount(); ++a) {
        if (!p.fixed(a) && best[p.tail(a)] + p.cost(a) < best[p.head(a)]) best[p.head(a)] = best[p.tail(a)] + p.cost(a);
      }
    }
    std::vector<uint32_t> arcs;
    NetworkSimplex(p).shortestPathArcs(arcs);
    std::vector<double> reached(n, inf);
    for (uint32_t i = 0; i < n; ++i) {
      if (p.demand(i) < -1e-6) reached[i] = 0;
    }
    double previous = 0;
    // Replays the list in order. A tail must already be reached and a head must not be, which
    // gives each node at most one incoming arc and keeps senders as roots: a forest.
    for (uint32_t a : arcs) {
      ASSERT_FALSE(p.fixed(a)) << describe(p);
      ASSERT_LT(reached[p.tail(a)], inf) << describe(p);
      ASSERT_EQ(reached[p.head(a)], inf) << "node reached twice\n" << describe(p);
      reached[p.head(a)] = reached[p.tail(a)] + p.cost(a);
      ASSERT_GE(reached[p.head(a)], previous) << "nodes not reached in distance order\n" << describe(p);
      previous = reached[p.head(a)];
    }
    // Also catches a node missing from the list, which would stay at infinity. Exact comparison
    // works because the costs are small integers.
    EXPECT_EQ(reached, best) << describe(p);
  }
}

// ---------------------------------------------------------------- oracles

struct RandomFamily {
  uint32_t maxNodes, maxArcs;
  int maxWidth, rounds;
  // Bounds on how many rounds end optimal, so that a change to the generator cannot leave the
  // comparison with almost no optima or no infeasible networks.
  int minOptimal, maxOptimal;  // the generator gives both outcomes
};

TEST(NetworkSimplexTest, OptimumEqualsLemonOnRandomNetworks) {
  const RandomFamily families[] = {{10, 30, 12, 2000, 300, 1800}, {60, 300, 30, 100, 20, 90}};
  std::mt19937 rng(2024);
  for (const RandomFamily& family : families) {
    int optimal = 0;
    for (int round = 0; round < family.rounds; ++round) {
      const NetworkSimplex::Problem p = randomProblem(rng, family.maxNodes, family.maxArcs, family.maxWidth);
      NetworkSimplex solver(p);
      CountingCallback callback;
      const Status status = solver.run(&callback);
      const std::optional<double> expected = lemonOptimum(p);
      // Comes before the comparison, where an interrupted run on an infeasible network would
      // otherwise pass as agreement.
      ASSERT_NE(status, Status::Interrupted) << describe(p);
      ASSERT_EQ(status == Status::Optimal, expected.has_value()) << describe(p);
      ASSERT_TRUE(solver.treeConsistent()) << describe(p);
      if (!expected) continue;
      ++optimal;
      ASSERT_TRUE(flowsFeasible(solver)) << describe(p);
      // Costs are compared, not flows, since several flows can share the optimal cost.
      ASSERT_NEAR(totalCost(solver), *expected, 1e-6) << describe(p);
    }
    EXPECT_GE(optimal, family.minOptimal);
    EXPECT_LE(optimal, family.maxOptimal);
  }
}

// Random bound, cost and size changes: the warm run answers as a cold one.
TEST(NetworkSimplexTest, WarmRunsEqualColdRunsUnderRandomChanges) {
  const RandomFamily families[] = {{14, 50, 20, 200, 1500, 5000}, {60, 250, 30, 40, 200, 1000}};
  std::mt19937 rng(99);
  for (const RandomFamily& family : families) {
    int warmOptimal = 0;
    int warmStarts = 0;
    for (int instance = 0; instance < family.rounds; ++instance) {
      NetworkSimplex warm(randomProblem(rng, family.maxNodes, family.maxArcs, family.maxWidth));
      // Shared by the first run and the 25 warm and 25 cold ones, so the pivot limit covers all 51
      // runs of an instance.
      CountingCallback callback;
      Status previous = warm.run(&callback);
      for (int step = 0; step < 25; ++step) {
        applyRandomChanges(rng, warm.problem(), family.maxWidth);
        const Status status = warm.run(&callback);
        // Counts the runs that followed an optimal one, whatever they end with themselves;
        // previous must be read before it is overwritten.
        if (previous == Status::Optimal) ++warmStarts;
        previous = status;
        // Built from the changed problem alone, without the warm solver's tree, so it answers
        // independently of the earlier steps.
        NetworkSimplex cold(warm.problem());
        const Status coldStatus = cold.run(&callback);
        ASSERT_NE(status, Status::Interrupted) << describe(warm.problem());
        ASSERT_EQ(status, coldStatus) << describe(warm.problem());
        if (status != Status::Optimal) continue;
        ++warmOptimal;
        ASSERT_TRUE(warm.treeConsistent()) << describe(warm.problem());
        ASSERT_TRUE(flowsFeasible(warm)) << describe(warm.problem());
        ASSERT_NEAR(totalCost(warm), totalCost(cold), 1e-6) << describe(warm.problem());
      }
    }
    EXPECT_GE(warmOptimal, family.minOptimal);
    // Without this minimum the test could pass while hardly any run had started from an optimal
    // tree. The first family makes 200 * 25 = 5000 steps, of which at least 1500 must.
    EXPECT_GE(warmStarts, family.minOptimal);
  }
}

}  // namespace
}  // namespace vorlan
