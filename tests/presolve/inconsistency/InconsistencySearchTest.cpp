#include "presolve/inconsistency/InconsistencySearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "presolve/convert/PConverter.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PDagWeightedSize.h"
#include "presolve/inconsistency/InconsistencyTestSupport.h"

namespace vorlan {
namespace inconsistency_search_test {

using iis_test::BuilderTrace;
using iis_test::searchCore;
using iis_test::TwoSidedModel;

using Build = std::function<void(ModelBuilder&)>;

// The model `build` makes, closed, converted into a graph of its own.
struct Converted {
  explicit Converted(const Build& build) {
    build(b);
    b.model.close();
    PConverter::convert(b.model, dag);
  }
  ModelBuilder b;
  PDag dag;
};

// x + 1 <= y and y + 1 <= x over integer (or float) decisions in [0, m]:
// bounds propagation needs about m steps to see the contradiction.
struct PingPong {
  std::uint32_t x = 0, y = 0, c0 = 0, c1 = 0;
  void build(ModelBuilder& b, double m, bool integer) {
    x = integer ? b.intDecision(0, static_cast<std::int64_t>(m)) : b.floatDecision(0, m);
    y = integer ? b.intDecision(0, static_cast<std::int64_t>(m)) : b.floatDecision(0, m);
    const std::uint32_t one = integer ? b.integer(1) : b.real(1.0);
    c0 = b.node(op::kLeq, {b.node(op::kSum, {x, one}), y});
    c1 = b.node(op::kLeq, {b.node(op::kSum, {y, one}), x});
    b.model.addConstraint(c0);
    b.model.addConstraint(c1);
    b.model.addObjective(x, ObjectiveDirection::Minimize);
  }
};

TEST(InconsistencySearchTest, AConstraintFalseInTheConvertedGraphIsTheWholeCore) {
  ModelBuilder b;
  const std::uint32_t x = b.intDecision(0, 10);
  b.model.addConstraint(b.node(op::kGeq, {x, b.integer(2)}));
  const std::uint32_t never = b.integer(0);
  b.model.addConstraint(never);
  b.model.addObjective(x, ObjectiveDirection::Minimize);
  b.model.close();
  BuilderTrace trace(2);
  std::vector<std::int32_t> core;
  const auto search = createInconsistencySearch(b.model, core);
  search->run();
  EXPECT_EQ(core, std::vector<std::int32_t>{static_cast<std::int32_t>(never)});
  EXPECT_EQ(search->setSize(), 1);
  EXPECT_EQ(search->necessaryCount(), 1);
  EXPECT_EQ(trace.handler.text, "<build> Search simple inconsistency\n");
}

// Nothing to prove, or nothing propagation can prove: the fast detection
// ends the search with an empty core.
TEST(InconsistencySearchTest, WhatPropagationCannotSeeGivesNoCore) {
  struct Case {
    const char* label;
    Build build;
  };
  const Case cases[] = {
      {"feasible",
       [](ModelBuilder& b) {
         const std::uint32_t x = b.intDecision(0, 10);
         b.model.addConstraint(b.node(op::kGeq, {x, b.integer(7)}));
         b.model.addObjective(x, ObjectiveDirection::Minimize);
       }},
      {"three pairwise different booleans",
       [](ModelBuilder& b) {
         const std::uint32_t x = b.intDecision(0, 1), y = b.intDecision(0, 1), z = b.intDecision(0, 1);
         for (const auto& [u, v] : {std::pair{x, y}, std::pair{y, z}, std::pair{x, z}}) {
           b.model.addConstraint(b.node(op::kNeq, {u, v}));
         }
         b.model.addObjective(x, ObjectiveDirection::Minimize);
       }},
      {"contradiction beyond the credit, float decisions",
       [](ModelBuilder& b) { PingPong().build(b, 1e6, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModelBuilder b;
    c.build(b);
    b.model.close();
    BuilderTrace trace(1);
    std::vector<std::int32_t> core;
    const auto search = createInconsistencySearch(b.model, core);
    search->run();
    EXPECT_TRUE(core.empty());
    EXPECT_EQ(search->setSize(), 0);
    EXPECT_EQ(trace.handler.text, "<build> Search simple inconsistency\n<build> Detect Fast consistency\n");
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  }
}

// Each propagation gets ten times the weighted size of the graph, at least
// 200; the temporal network joins after four times, at least 100.
TEST(InconsistencySearchTest, TheCreditsFollowTheWeightedSize) {
  for (const int padding : {0, 40}) {
    SCOPED_TRACE(padding);
    TwoSidedModel m(padding);
    PDag dag;
    PConverter::convert(m.b.model, dag);
    std::vector<PNode> result;
    const InconsistencySearch search(dag, result);
    const std::uint64_t size = weightedSize(dag, 1);
    EXPECT_EQ(search.propagationCredit(), std::max<std::uint64_t>(200, 10 * size));
    EXPECT_EQ(search.stnTrigger(), std::max<std::uint64_t>(100, 4 * size));
    if (padding == 0) {
      EXPECT_EQ(search.propagationCredit(), 200u);
    } else {
      EXPECT_GT(search.stnTrigger(), 100u);
    }
  }
}

// Bounds propagation would need a million steps; the temporal network,
// built once the propagation spent its trigger credit, sees the positive
// cycle at once.
TEST(InconsistencySearchTest, TheTemporalNetworkProvesWhatBoundsCannotReach) {
  PingPong p;
  Converted g([&p](ModelBuilder& b) { p.build(b, 1e6, true); });
  std::vector<PNode> result;
  InconsistencySearch search(g.dag, result);
  search.run();
  std::vector<std::uint32_t> core;
  for (const PNode n : result) core.push_back(n.modelIndex());
  std::sort(core.begin(), core.end());
  EXPECT_EQ(core, (std::vector<std::uint32_t>{p.c0, p.c1}));
  EXPECT_TRUE(search.networkTried());
  EXPECT_FALSE(search.networkUseless());
}

TEST(InconsistencySearchTest, ANetworkWithoutNodeIsNotBuiltAgain) {
  Converted g([](ModelBuilder& b) { PingPong().build(b, 1e6, false); });
  std::vector<PNode> result;
  InconsistencySearch search(g.dag, result);
  search.run();
  EXPECT_TRUE(result.empty());
  EXPECT_TRUE(search.networkTried());
  EXPECT_TRUE(search.networkUseless());
}

// u <= v / 2 and v <= u hold only at 0, which float bounds approach by
// halving: switched on, they use up the credit of every propagation and
// bring the temporal network in. Their nodes come first in the graph, so
// they are switched on first; the network must not assert the integer
// contradiction whose constraints are still switched off then.
TEST(InconsistencySearchTest, TheNetworkAssertsOnlyTheConstraintsSwitchedOn) {
  PingPong p;
  Converted g([&p](ModelBuilder& b) {
    p.build(b, 1e6, true);
    const std::uint32_t u = b.floatDecision(0, 1000), v = b.floatDecision(0, 1000);
    b.model.addConstraint(b.node(op::kLeq, {u, b.node(op::kProd, {v, b.real(0.5)})}));
    b.model.addConstraint(b.node(op::kLeq, {v, u}));
  });
  std::vector<PNode> result;
  InconsistencySearch search(g.dag, result);
  search.run();
  std::vector<std::uint32_t> core;
  for (const PNode n : result) core.push_back(n.modelIndex());
  std::sort(core.begin(), core.end());
  EXPECT_EQ(core, (std::vector<std::uint32_t>{p.c0, p.c1}));
  EXPECT_TRUE(search.networkTried());
}

// The graph is left relaxed but whole: every constraint keeps its flag and
// its place in the constraint list.
TEST(InconsistencySearchTest, TheGraphKeepsItsConstraints) {
  TwoSidedModel m(3);
  PDag dag;
  PConverter::convert(m.b.model, dag);
  const std::vector<std::uint32_t> constraints = dag.constraints();
  std::vector<PNode> result;
  InconsistencySearch search(dag, result);
  search.run();
  EXPECT_EQ(result.size(), 2u);
  EXPECT_EQ(dag.constraints(), constraints);
  for (const std::uint32_t c : constraints) EXPECT_TRUE(dag.node(c).isConstraint()) << dag.node(c).toString();
  EXPECT_NO_THROW(dag.checkInvariants());
}

// The run clears the search's flags, not the stop request: a stop asked
// before the run ends it after the first round.
TEST(InconsistencySearchTest, AStopAskedBeforeTheRunStillTakesEffect) {
  TwoSidedModel m(12);
  std::vector<std::int32_t> core;
  const auto search = createInconsistencySearch(m.b.model, core);
  search->stop();
  search->run();
  EXPECT_GT(core.size(), 2u);
  EXPECT_NE(std::find(core.begin(), core.end(), static_cast<std::int32_t>(m.c0)), core.end());
  EXPECT_NE(std::find(core.begin(), core.end(), static_cast<std::int32_t>(m.c1)), core.end());
  EXPECT_EQ(search->stepCount(), 2);  // the simple search and one round
}

}  // namespace
}  // namespace vorlan
