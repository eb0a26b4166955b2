/*
 * Compiles a small routing diagram and checks how `pathsOfSolution` turns the routes of a solution
 * into diagram paths. Each route becomes a list of labels through the diagram's `labelsOfRoute`
 * hook, and the labels are followed arc by arc from the root. A route whose labels cannot all be
 * followed yields no path, while the others each get a flow of one. The fixture replays every
 * expected route on the diagram itself, so arcs, nodes and state pointers are compared as well as
 * labels.
 */
#include "diagrams/SolutionTracing.h"

#include "diagrams/DiagramTestPrograms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlan::solution_tracing_test {

using diagram_test::RouteLabel;
using diagram_test::RouteLabelKind;
using diagram_test::RouteState;
using diagram_test::RoutingDiagram;
using diagram_test::RoutingProgram;

// Three customers of demands 2, 2, 3 and a vehicle of capacity 5: every
// route within capacity is in the diagram, {1, 2, 3} (demand 7) is not.
class SolutionTracingFixture : public ::testing::Test {
 protected:
  SolutionTracingFixture()
      : program({2, 2, 3}, 5, std::vector<std::vector<double>>(4, std::vector<double>{0.0, 1.0, 2.0, 3.0})),
        d(&program, &program) {
    d.labelsOfRoute = RoutingProgram::routeLabels;
    d.status = d.compile();
  }

  // Checks that a traced path follows the diagram along the route's labels.
  void expectPathOfRoute(const DiagramPath<RouteState, RouteLabel>& path, const std::vector<int32_t>& route) {
    std::vector<RouteLabel> labels;
    RoutingProgram::routeLabels(route, 0, labels);
    ASSERT_EQ(path.size(), labels.size());
    // `at` is the node reached so far; each step must leave from it, which proves the arcs are
    // connected and not merely labelled correctly.
    int32_t at = d.root();
    for (size_t i = 0; i < path.size(); ++i) {
      EXPECT_EQ(path[i].label, labels[i]);
      EXPECT_EQ(path[i].fromNode, at);
      // Addresses are compared, not values: a path must point at the diagram's own states, so an
      // equal copy would fail.
      EXPECT_EQ(path[i].from, &d.state(at));
      EXPECT_EQ(d.source(path[i].arc), at);
      EXPECT_EQ(d.label(path[i].arc), labels[i]);
      at = d.target(path[i].arc);
      EXPECT_EQ(path[i].toNode, at);
      EXPECT_EQ(path[i].to, &d.state(at));
    }
    EXPECT_EQ(at, d.terminal());
  }

  // Must stay declared before `d`, whose constructor receives its address; members are initialised
  // in declaration order.
  RoutingProgram program;
  RoutingDiagram d;
};

TEST_F(SolutionTracingFixture, RoutesInTheDiagramBecomePathsOfFlowOne) {
  ASSERT_EQ(d.status, kDiagramCompleted);
  struct Case {
    std::string name;
    DiagramSolution solution;
    std::vector<std::vector<int32_t>> traced;  // the routes that yield paths, in order
  };
  // Solutions nest as vehicles, routes, customers. Route {3, 2} has demand 3 + 2 = 5 and just
  // fits, while {1, 2, 3} needs 7 and is dropped whole, without leaving a partial path or
  // affecting the next vehicle's {2, 1}.
  const std::vector<Case> cases = {
      {"empty solution", {}, {}},
      {"empty routes only", {{{}, {}}, {}}, {}},
      {"one route per vehicle", {{{1, 3}}, {{2}}}, {{1, 3}, {2}}},
      {"several routes of one vehicle, empty ones skipped", {{{3, 2}, {}, {1}}}, {{3, 2}, {1}}},
      {"a route beyond capacity leaves the diagram", {{{1, 2, 3}}, {{2, 1}}}, {{2, 1}}},
      {"a route through an unknown customer", {{{4}, {3}}}, {{3}}},
      {"a repeated customer leaves the diagram", {{{1, 1}}}, {}},
  };
  for (const Case& c : cases) {
    FlowSolution<RouteState, RouteLabel> out;
    out.fractional = true;  // cleared first
    // This leftover path would show up in the path count and flows if the output were not cleared.
    out.addPath({}, 0.5);
    pathsOfSolution(d, c.solution, out);
    ASSERT_EQ(out.paths.size(), c.traced.size()) << c.name;
    EXPECT_EQ(out.pathFlows, std::vector<double>(c.traced.size(), 1.0)) << c.name;
    EXPECT_FALSE(out.fractional) << c.name;
    tsl::hopscotch_set<int32_t> arcs;
    for (size_t i = 0; i < c.traced.size(); ++i) {
      expectPathOfRoute(out.paths[i], c.traced[i]);
      for (const auto& step : out.paths[i]) arcs.insert(step.arc);
    }
    EXPECT_EQ(out.usedArcs, arcs) << c.name;
  }
}

// A walk may stop short of the terminal; at a node with two arcs of one label
// the one added last is followed.
TEST_F(SolutionTracingFixture, FollowsTheLastAddedArcOfALabel) {
  const int32_t first = d.findOutArcByLabel(d.root(), RouteLabel{RouteLabelKind::Customer, 1});
  ASSERT_GE(first, 0);
  bool created = false;
  const int32_t elsewhere = d.findOrCreateNode(RouteState{false, 1, 0b1110, 4}, created);
  const int32_t second = d.addArc(d.root(), elsewhere, RouteLabel{RouteLabelKind::Customer, 1}, 0.0);
  // Emits customer labels only, so the walk for route {1} is a single step and ends at
  // `elsewhere`, short of the terminal.
  d.labelsOfRoute = [](const std::vector<int32_t>& route, unsigned, std::vector<RouteLabel>& labels) {
    for (int32_t c : route) labels.push_back({RouteLabelKind::Customer, c});
  };
  FlowSolution<RouteState, RouteLabel> out;
  pathsOfSolution(d, DiagramSolution{{{1}}}, out);
  ASSERT_EQ(out.paths.size(), 1u);
  ASSERT_EQ(out.paths[0].size(), 1u);
  EXPECT_EQ(out.paths[0][0].arc, second);
  EXPECT_EQ(out.paths[0][0].toNode, elsewhere);
  EXPECT_NE(out.paths[0][0].toNode, d.terminal());
}

}  // namespace vorlan::solution_tracing_test
