#include "scheduling/search/strategies/SSearchLSPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/decisions/SDec.h"
#include "scheduling/search/decisions/SDecGraph.h"
#include "scheduling/search/strategies/PlanChecks.h"

namespace vorlan::scheduling {
namespace ssearch_ls_plan_test {

// A decision graph filled by hand: node i holds the start decision of
// interval i (and, when asked, its end decision); the last node is final.
struct PlanFixture {
  explicit PlanFixture(int movable, bool withEnds = false) {
    SDecGraph& g = *model.decGraph;
    for (int i = 0; i < movable; ++i) {
      SIntervalVar* x = model.createIntervalVar(true, 0, 100, 0, 200, 1, 10);
      intervals.push_back(x);
      SDecNode* n = node();
      add(n, std::make_unique<SIntervalSDec>(x));
      if (withEnds) add(n, std::make_unique<SIntervalEDec>(x));
    }
    (void)g;
  }

  SDecNode* node() {
    SDecGraph& g = *model.decGraph;
    auto n = std::make_unique<SDecNode>();
    n->index = static_cast<std::uint32_t>(g.nodes.size());
    g.nodes.push_back(std::move(n));
    return g.nodes.back().get();
  }
  SDec* add(SDecNode* n, std::unique_ptr<SDec> d) {
    SDecGraph& g = *model.decGraph;
    d->index = static_cast<std::uint32_t>(g.decisions.size());
    d->node = n;
    n->decisions.push_back(d.get());
    g.decisions.push_back(std::move(d));
    return g.decisions.back().get();
  }
  void edge(int from, int to) {
    SDecGraph& g = *model.decGraph;
    g.addEdge(g.nodes[static_cast<std::size_t>(from)].get(), g.nodes[static_cast<std::size_t>(to)].get());
  }
  SSearchLS::Plan build() {
    SDecNode* last = node();
    add(last, std::make_unique<SFixSoftDec>());
    SSearchLS::Plan plan;
    plan.build(*model.decGraph);
    return plan;
  }

  // A solution entry of interval i, present with the given start minimum.
  SIntervalDomain& entry(SSolution& s, int i, std::int64_t startMin) {
    if (s.intervals.size() < model.intervalVars.size()) s.intervals.resize(model.intervalVars.size());
    SIntervalDomain& e = s.intervals[intervals[static_cast<std::size_t>(i)]->intervalIndex];
    e.present = 1;
    e.startMin = startMin;
    return e;
  }

  SModel model;
  std::vector<SIntervalVar*> intervals;
};

using plan_checks::planFault;

// The node indices in plan order.
std::vector<std::uint32_t> order(const SSearchLS::Plan& plan) { return plan_checks::nodeOrder(plan); }

TEST(SSearchLSPlanTest, BuildCopiesTheGraphInOrder) {
  PlanFixture f(3, true);
  f.add(f.model.decGraph->nodes[1].get(), std::make_unique<SIntervalPDec>(f.intervals[1]));
  const SSearchLS::Plan plan = f.build();
  EXPECT_EQ(plan.positionCount, 4u);
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(plan.multiDecisionNodes, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(plan.planEntries[1].decisions, f.model.decGraph->nodes[1]->decisions);
  EXPECT_EQ(plan.sortKeys.size(), 3u);
  EXPECT_EQ(plan.waitingCounts.size(), 3u);
  EXPECT_EQ(planFault(plan), "");
}

TEST(SSearchLSPlanTest, OnlyTheFinalNodeStaysAsItIs) {
  PlanFixture f(0);
  SSearchLS::Plan plan = f.build();
  EXPECT_EQ(plan.positionCount, 1u);
  EXPECT_TRUE(plan.sortKeys.empty());
  EXPECT_TRUE(plan.waitingCounts.empty());
  plan.repairOrder();
  plan.sortByBounds(f.model, 0);
  plan.sortBySolution(SSolution(), 0);
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(planFault(plan), "");
}

TEST(SSearchLSPlanTest, MovePositionShiftsTheEntriesBetween) {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
    std::string result;
  };
  // Nodes A..G are 0..6 (G is the final node, never moved here).
  const std::vector<Case> cases = {
      {2, 5, "ABDEFCG"}, {5, 2, "ABFCDEG"}, {3, 3, "ABCDEFG"}, {0, 1, "BACDEFG"}, {5, 0, "FABCDEG"},
  };
  for (const Case& c : cases) {
    PlanFixture f(6);
    SSearchLS::Plan plan = f.build();
    plan.movePosition(c.from, c.to);
    std::string text;
    for (std::uint32_t i : order(plan)) text += static_cast<char>('A' + i);
    EXPECT_EQ(text, c.result) << c.from << " -> " << c.to;
    EXPECT_EQ(planFault(plan), "");
  }
  PlanFixture f(6);
  SSearchLS::Plan plan = f.build();
  plan.swapPositions(1, 4);
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{0, 4, 2, 3, 1, 5, 6}));
  plan.swapPositions(2, 2);
  EXPECT_EQ(planFault(plan), "");
}

TEST(SSearchLSPlanTest, RepairPutsASwappedNodeJustBehindItsPredecessor) {
  // Chain 1 -> 3; other nodes free.
  PlanFixture f(6);
  f.edge(1, 3);
  SSearchLS::Plan plan = f.build();
  plan.repairOrder();
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  plan.swapPositions(1, 3);  // 0 3 2 1 4 5
  plan.repairOrder();
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{0, 2, 1, 3, 4, 5, 6}));
  EXPECT_EQ(planFault(plan), "");
}

// Arcs 1 -> 2 -> 3 -> 1 form a cycle no ready rule resolves: those
// positions follow the others in their old order.
TEST(SSearchLSPlanTest, PositionsInACycleFollowInTheirOldOrder) {
  PlanFixture f(5);
  f.edge(1, 2);
  f.edge(2, 3);
  f.edge(3, 1);
  f.edge(0, 4);
  SSearchLS::Plan plan = f.build();
  plan.swapPositions(0, 4);  // 4 1 2 3 0
  plan.repairOrder();
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{0, 4, 1, 2, 3, 5}));
  EXPECT_EQ(planFault(plan), "");
  plan.swapPositions(2, 4);  // 0 4 3 2 1
  plan.repairOrder();
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{0, 4, 3, 2, 1, 5}));
  EXPECT_EQ(planFault(plan), "");
}

// Random acyclic graphs and random moves: the repair always gives a
// permutation in which every arc points forward, and an order that
// already holds is left unchanged.
TEST(SSearchLSPlanTest, RepairOracleOnRandomGraphs) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 9);
    PlanFixture f(n);
    std::ostringstream text;
    std::vector<std::pair<int, int>> arcs;
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        if (rng() % 3 == 0) {
          f.edge(i, j);
          arcs.emplace_back(i, j);
          text << i << "->" << j << " ";
        }
      }
    }
    SSearchLS::Plan plan = f.build();
    for (int move = 0; move < 5; ++move) {
      const auto a = static_cast<std::uint32_t>(rng() % static_cast<unsigned>(n));
      const auto b = static_cast<std::uint32_t>(rng() % static_cast<unsigned>(n));
      if (rng() % 2 == 0) {
        plan.swapPositions(a, b);
      } else {
        plan.movePosition(a, b);
      }
      text << "| " << a << "," << b << " ";
      plan.repairOrder();
      ASSERT_EQ(planFault(plan), "") << text.str();
      for (const auto& [i, j] : arcs) {
        ASSERT_LT(plan.positionOfNode[static_cast<std::size_t>(i)], plan.positionOfNode[static_cast<std::size_t>(j)])
            << text.str();
      }
      const std::vector<std::uint32_t> before = order(plan);
      plan.repairOrder();
      ASSERT_EQ(order(plan), before) << text.str();
    }
  }
}

// Six positions, the first three sorted by a solution; positions 3 and 4
// stay and the final node stays last.
TEST(SSearchLSPlanTest, SortBySolutionSortsTheFirstEntriesOnly) {
  PlanFixture f(5);
  SSearchLS::Plan plan = f.build();
  SSolution s;
  const std::int64_t startOf[5] = {20, 5, 12, 1, 0};
  for (int i = 0; i < 5; ++i) f.entry(s, i, startOf[i]).endMin = startOf[i] + 3;
  plan.sortBySolution(s, 3);
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{1, 2, 0, 3, 4, 5}));
  EXPECT_EQ(planFault(plan), "");
}

TEST(SSearchLSPlanTest, SortKeepsTiesAndPutsAbsentLast) {
  PlanFixture f(5);
  SSearchLS::Plan plan = f.build();
  plan.swapPositions(0, 3);  // 3 1 2 0 4
  SSolution s;
  for (int i = 0; i < 5; ++i) f.entry(s, i, 7);
  SIntervalDomain& absent = f.entry(s, 1, 0);
  absent.present = 0;
  absent.absent = 1;
  f.entry(s, 4, 9);
  plan.sortBySolution(s, 5);
  // Equal keys 7 keep their order 3 2 0; 4 (key 9) after them; absent 1 last.
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{3, 2, 0, 4, 1, 5}));
  EXPECT_EQ(planFault(plan), "");
  EXPECT_TRUE(std::isinf(plan.sortKeys.back().second));
}

TEST(SSearchLSPlanTest, SortOrdersDecisionsWithinAnEntry) {
  PlanFixture f(2);
  // Entry 0: presence (no key), end, start, in this order.
  SDecNode* n0 = f.model.decGraph->nodes[0].get();
  n0->decisions.clear();
  SIntervalVar* x = f.intervals[0];
  // Entry 0: an integer without a time point (no key), the presence, the
  // end and the start of one interval, and a time point, in this order.
  SIntegerRangeVar* plain = f.model.createIntegerVar(false, 0, 9);
  SIntegerRangeVar* point = f.model.createIntegerVar(false, 0, 99);
  point->ensurePrecNetNode();
  SDec* other = f.add(n0, std::make_unique<SIntegerVDec>(plain));
  SDec* presence = f.add(n0, std::make_unique<SIntervalPDec>(x));
  SDec* end = f.add(n0, std::make_unique<SIntervalEDec>(x));
  SDec* start = f.add(n0, std::make_unique<SIntervalSDec>(x));
  SDec* timed = f.add(n0, std::make_unique<SIntegerVDec>(point));
  SSearchLS::Plan plan = f.build();
  SSolution s;
  f.entry(s, 0, 30).endMin = 40;
  f.entry(s, 1, 35);
  s.integers.resize(f.model.integerVars.size());
  s.integers[point->integerIndex].min = 33;
  s.integers[plain->integerIndex].min = 0;
  plan.sortBySolution(s, 2);
  ASSERT_EQ(order(plan), (std::vector<std::uint32_t>{0, 1, 2}));
  // The presence keys like a start (30) and keeps its place before it; the
  // time point (33) and the end (40) follow; no key goes last.
  EXPECT_EQ(plan.planEntries[0].decisions, (std::vector<SDec*>{presence, start, timed, end, other}));
  EXPECT_EQ(plan.sortKeys[0].second, 30.0);
  EXPECT_EQ(plan.sortKeys[1].second, 35.0);
  // The bounds give the current minima: the interval's 0 and 0, the point's 0.
  plan.sortByBounds(f.model, 2);
  EXPECT_EQ(plan.planEntries[0].decisions, (std::vector<SDec*>{presence, start, timed, end, other}));
  EXPECT_EQ(plan.sortKeys[0].second, 0.0);
}

// The same by the model's bounds: the current start minima.
TEST(SSearchLSPlanTest, SortByBoundsReadsTheCurrentDomains) {
  PlanFixture f(4);
  SSearchLS::Plan plan = f.build();
  const std::int64_t startOf[4] = {9, 3, 6, 0};
  for (int i = 0; i < 4; ++i) f.intervals[static_cast<std::size_t>(i)]->domain.startMin = startOf[i];
  f.intervals[3]->domain.absent = 1;
  plan.sortByBounds(f.model, 4);
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{1, 2, 0, 3, 4}));
  EXPECT_EQ(planFault(plan), "");
}

// A sort never breaks the graph's order: an arc 0 -> 1 holds against
// solution values that say otherwise.
TEST(SSearchLSPlanTest, SortIsFollowedByTheRepair) {
  PlanFixture f(3);
  f.edge(0, 1);
  SSearchLS::Plan plan = f.build();
  SSolution s;
  const std::int64_t startOf[3] = {10, 1, 5};
  for (int i = 0; i < 3; ++i) f.entry(s, i, startOf[i]);
  plan.sortBySolution(s, 3);
  // Sorted 1 2 0, then 1 waits for 0: 2 0 1.
  EXPECT_EQ(order(plan), (std::vector<std::uint32_t>{2, 0, 1, 3}));
  EXPECT_EQ(planFault(plan), "");
}

}  // namespace ssearch_ls_plan_test
}  // namespace vorlan::scheduling
