// The records of a flow run and the decomposition of arc flows into paths
// and cycles, driven by a solver whose arc flows the test sets by hand.
#include "diagrams/FlowSolver.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "diagrams/FlowTestSupport.h"

namespace vorlan {
namespace flow_solver_test {

using flow_test::Built;
using flow_test::Instance;

// Reports the flows it is given (by instance arc number) and decomposes them.
class FixedFlowSolver : public AbstractFlowSolver<flow_test::TestState, int> {
 public:
  // Flows are listed by instance arc number but stored by diagram arc id, because the two
  // numberings may differ. A list shorter than the instance leaves the remaining arcs at zero; a
  // longer one would index past `arcIds`.
  FixedFlowSolver(Built& built, std::vector<double> flows, int decompositions = 1)
      : AbstractFlowSolver<flow_test::TestState, int>(built.diagram, 1), decompositions_(decompositions) {
    for (size_t j = 0; j < flows.size(); ++j) flows_[built.diagram.arcIds[j]] = flows[j];
  }
  double objectiveValue() override { return 0; }
  // The `count` test keeps a lookup from inserting an entry, which `operator[]` would do for an
  // arc without a flow.
  double arcFlow(int32_t arc) override { return flows_.count(arc) != 0 ? flows_[arc] : 0; }
  // Calls the base class's decomposition directly, with no optimisation before it, so a test sees
  // exactly what the decomposition makes of the given flows. Repeating the call within one run
  // shows whether it records a path twice.
  FlowStatus run() override {
    for (int i = 0; i < decompositions_; ++i) decomposePaths();
    return FlowStatus::Solved;
  }

 private:
  std::map<int32_t, double> flows_;
  int decompositions_;
};

// An arc's position in `arcs` becomes its instance number and its label, so the order of the list
// fixes the numbers the tests expect. Costs and capacities are the same for every arc, and there
// are no constraints.
Instance make(int nodes, int root, int terminal, std::vector<std::pair<int, int>> arcs) {
  Instance instance;
  instance.nodes = nodes;
  instance.root = root;
  instance.terminal = terminal;
  for (auto [from, to] : arcs) instance.arcs.push_back({from, to, 1.0, 5, {}});
  return instance;
}

// The instance arc numbers of a path, through the labels.
std::vector<int> labelsOf(const DiagramPath<flow_test::TestState, int>& path) {
  std::vector<int> labels;
  for (const PathArc<flow_test::TestState, int>& arc : path) labels.push_back(arc.label);
  return labels;
}

TEST(FlowSolutionTest, FractionalFlagFollowsTheRecordedFlows) {
  struct Case {
    std::vector<double> flows;
    bool fractional;
  };
  // The values bracket the integrality tolerance: 2.0000005 is 5e-7 away from 2 and still counts
  // as whole, while 1.00001 is 1e-5 away from 1 and does not. Two halves stay fractional although
  // they sum to 1, since each path flow is judged alone, and the last case shows that a later path
  // can set the flag.
  const Case cases[] = {
      {{1.0}, false}, {{2.0000005}, false}, {{0.5}, true}, {{0.5, 0.5}, true}, {{3.0, 0.9999995}, false},
      {{2.0, 1.00001}, true},
  };
  for (const Case& c : cases) {
    FlowSolution<flow_test::TestState, int> solution;
    for (double x : c.flows) solution.addPath({PathArc<flow_test::TestState, int>{nullptr, nullptr, 0, 0, 1, 7}}, x);
    EXPECT_EQ(solution.fractional, c.fractional) << "first flow " << c.flows.front();
    EXPECT_EQ(solution.paths.size(), c.flows.size());
    EXPECT_EQ(solution.pathFlows, c.flows);
    EXPECT_EQ(solution.usedArcs.size(), 1u) << "the same arc in two paths is one used arc";
  }
}

TEST(FlowSolutionTest, ConstraintClassesHaveTheirKindBoundAndUnitCoefficients) {
  // The unit classes take only the initial multiplier; the K classes take the bound first.
  const Exactly1FlowConstraint<flow_test::TestState, int> exactly1(2.5);
  const ExactlyKFlowConstraint<flow_test::TestState, int> exactly3(3, 0);
  const LessEqual1FlowConstraint<flow_test::TestState, int> atMost1(0);
  const LessEqualKFlowConstraint<flow_test::TestState, int> atMost4(4, 1);
  const FlowConstraint<flow_test::TestState, int>* all[] = {&exactly1, &exactly3, &atMost1, &atMost4};
  const FlowConstraintKind kinds[] = {FlowConstraintKind::Exactly, FlowConstraintKind::Exactly,
                                      FlowConstraintKind::LessEqual, FlowConstraintKind::LessEqual};
  const int32_t bounds[] = {1, 3, 1, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(all[i]->kind, kinds[i]);
    EXPECT_EQ(all[i]->bound(), bounds[i]);
    // States, position and label all vary here, so a coefficient that depended on one of them
    // would show.
    for (int s = -2; s < 3; ++s) EXPECT_EQ(all[i]->coefficient(flow_test::TestState{s}, s + 5, 3 * s, flow_test::TestState{-s}), 1);
  }
  EXPECT_EQ(exactly1.initialMultiplier, 2.5);
}

TEST(PathDecompositionTest, NoFlowRecordsNoPath) {
  Built built(make(3, 0, 2, {{0, 1}, {1, 2}}));
  // The second set of flows is positive but tiny: 1e-7 per arc must count as no flow, not as a
  // path with a negligible amount.
  for (const std::vector<double>& flows : {std::vector<double>{0, 0}, std::vector<double>{1e-7, 1e-7}}) {
    FixedFlowSolver solver(built, flows);
    EXPECT_EQ(solver.solve(), FlowStatus::Solved);
    EXPECT_TRUE(solver.solution().paths.empty());
    EXPECT_TRUE(solver.solution().usedArcs.empty());
    EXPECT_FALSE(solver.solution().fractional);
  }
}

TEST(PathDecompositionTest, ParallelHalfPathsAreBothRecordedAndFractional) {
  // 0 -> 1 -> 3 and 0 -> 2 -> 3, half a unit each.
  Built built(make(4, 0, 3, {{0, 1}, {1, 3}, {0, 2}, {2, 3}}));
  // Each path carries the smallest flow along its arcs, here 0.5. Together they send one whole
  // unit, yet the solution is fractional because neither path is whole.
  FixedFlowSolver solver(built, {0.5, 0.5, 0.5, 0.5});
  solver.solve();
  const auto& solution = solver.solution();
  ASSERT_EQ(solution.paths.size(), 2u);
  EXPECT_EQ(solution.pathFlows, (std::vector<double>{0.5, 0.5}));
  EXPECT_TRUE(solution.fractional);
  EXPECT_EQ(solution.usedArcs.size(), 4u);
  // Out-arcs come most recently added first: 0 -> 2 leads.
  EXPECT_EQ(labelsOf(solution.paths[0]), (std::vector<int>{2, 3}));
  EXPECT_EQ(labelsOf(solution.paths[1]), (std::vector<int>{0, 1}));
}

TEST(PathDecompositionTest, NearlyEqualAmountsFollowTheFirstOutArc) {
  // 0 -> 1 carries a hair more than 0 -> 2, but 0 -> 2 comes first in
  // out-arc order and the difference is within the tolerance.
  Built built(make(4, 0, 3, {{0, 1}, {1, 3}, {0, 2}, {2, 3}}));
  // The amounts differ by 1e-10. A plain comparison for the larger flow would take 0 -> 1 first
  // and swap the two recorded paths.
  FixedFlowSolver solver(built, {0.3000000001, 0.3000000001, 0.3, 0.3});
  solver.solve();
  const auto& solution = solver.solution();
  ASSERT_EQ(solution.paths.size(), 2u);
  EXPECT_EQ(labelsOf(solution.paths[0]), (std::vector<int>{2, 3}));
  EXPECT_DOUBLE_EQ(solution.pathFlows[0], 0.3);
  EXPECT_EQ(labelsOf(solution.paths[1]), (std::vector<int>{0, 1}));
}

TEST(PathDecompositionTest, CycleTouchingAPathIsInsertedBeforeTheArcItTouches) {
  // Path 0 -> 1 -> 2 -> 3 with one unit; cycle 1 -> 4 -> 1 with half a unit
  // touches node 1, the from-node of the path's second arc.
  Built built(make(5, 0, 3, {{0, 1}, {1, 2}, {2, 3}, {1, 4}, {4, 1}}));
  // The cycle's half unit is absorbed: it gets no path of its own, the path keeps its flow of 1,
  // and the solution is not marked fractional even though arcs 3 and 4 carry 0.5.
  FixedFlowSolver solver(built, {1, 1, 1, 0.5, 0.5});
  solver.solve();
  const auto& solution = solver.solution();
  ASSERT_EQ(solution.paths.size(), 1u);
  // Arc 0 reaches node 1, arcs 3 and 4 go round 1 -> 4 -> 1, and arcs 1 and 2 then finish the way
  // to node 3.
  EXPECT_EQ(labelsOf(solution.paths[0]), (std::vector<int>{0, 3, 4, 1, 2}));
  EXPECT_EQ(solution.pathFlows, (std::vector<double>{1.0}));
  EXPECT_FALSE(solution.fractional);
  EXPECT_EQ(solution.usedArcs.size(), 5u);
  // The spliced path is still a walk.
  const auto& path = solution.paths[0];
  for (size_t i = 1; i < path.size(); ++i) EXPECT_EQ(path[i].fromNode, path[i - 1].toNode);
}

TEST(PathDecompositionTest, IsolatedCycleBecomesAPathRepeatingItsFirstArc) {
  Built built(make(4, 0, 1, {{0, 1}, {2, 3}, {3, 2}}));
  // The cycle 2 -> 3 -> 2 shares no node with the path 0 -> 1, so there is nowhere to splice it
  // in.
  FixedFlowSolver solver(built, {1, 0.25, 0.25});
  solver.solve();
  const auto& solution = solver.solution();
  ASSERT_EQ(solution.paths.size(), 2u);
  EXPECT_EQ(labelsOf(solution.paths[0]), (std::vector<int>{0}));
  const auto& cycle = solution.paths[1];
  ASSERT_EQ(cycle.size(), 3u);
  // Two distinct arcs plus the repeated first one make three entries. Which of the two arcs leads
  // is left open, so only the shape is checked.
  EXPECT_EQ(cycle.front().arc, cycle.back().arc);
  EXPECT_NE(cycle[0].arc, cycle[1].arc);
  EXPECT_EQ(solution.pathFlows[1], 0.25);
  EXPECT_TRUE(solution.fractional);
}

TEST(PathDecompositionTest, DecomposingTwiceRecordsOnce) {
  Built built(make(3, 0, 2, {{0, 1}, {1, 2}}));
  // The two units stay together as one path of flow 2 instead of two paths of flow 1, and the
  // second decomposition in the same run adds nothing to it.
  FixedFlowSolver solver(built, {2, 2}, 2);
  solver.solve();
  ASSERT_EQ(solver.solution().paths.size(), 1u);
  EXPECT_EQ(solver.solution().pathFlows[0], 2.0);
  // A second solve starts from an empty solution.
  solver.solve();
  EXPECT_EQ(solver.solution().paths.size(), 1u);
}

TEST(PathDecompositionTest, AfterStopNothingIsRecorded) {
  Built built(make(3, 0, 2, {{0, 1}, {1, 2}}));
  FixedFlowSolver solver(built, {1, 1});
  solver.solve();
  EXPECT_EQ(solver.solution().paths.size(), 1u);
  // The stop outlasts the call and applies to the next solve. The arc flows are still 1, so the
  // empty result comes from the stop, and it also shows that the first solve's path has been
  // cleared.
  solver.stop();
  solver.solve();
  EXPECT_TRUE(solver.solution().paths.empty());
  EXPECT_TRUE(solver.solution().usedArcs.empty());
}

}  // namespace flow_solver_test
}  // namespace vorlan
