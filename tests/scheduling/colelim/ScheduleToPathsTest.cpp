// Schedules as paths of the scheduling decision diagram: a schedule the
// diagram holds gives its path, one it does not hold gives nothing.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "DiagramTestSupport.h"

namespace vorlan::scheduling {
namespace schedule_to_paths_test {

using diagram_test::Job;
using diagram_test::OneMachine;

TEST(ScheduleToPathsTest, ScheduleOfTheDiagramGivesItsPath) {
  OneMachine m({{0, 2, 9, 1}, {0, 3, 9, 1}, {0, 4, 9, 1}});
  ASSERT_NE(m.problem, nullptr);
  ASSERT_EQ(m.diagram->compile(), SchedulingDecisionDiagram::kFiltered);
  SchedulingFlowSolution out;
  ASSERT_TRUE(m.diagram->pathsFromSequences(diagram_test::sequencesOf({2, 0, 1}, {4, 6, 9}), out));
  ASSERT_EQ(out.paths.size(), 1u);
  ASSERT_EQ(out.pathFlows, std::vector<double>{1.0});
  EXPECT_FALSE(out.fractional);
  const SchedulingPath& path = out.paths[0];
  const std::vector<SchedulingLabel> labels = {{kSchedulingOpenLabel, 0}, {kSchedulingJobLabel, 2},
                                               {kSchedulingJobLabel, 0},  {kSchedulingJobLabel, 1},
                                               {kSchedulingCloseLabel, 0}, {kSchedulingTerminalLabel, 0}};
  ASSERT_EQ(path.size(), labels.size());
  EXPECT_EQ(path.front().fromNode, m.diagram->root());
  EXPECT_EQ(path.back().toNode, m.diagram->terminal());
  for (std::size_t i = 0; i < path.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "step " << i);
    EXPECT_EQ(path[i].label, labels[i]);
    EXPECT_EQ(m.diagram->label(path[i].arc), labels[i]);
    EXPECT_EQ(m.diagram->source(path[i].arc), path[i].fromNode);
    EXPECT_EQ(m.diagram->target(path[i].arc), path[i].toNode);
    EXPECT_EQ(path[i].from, &m.diagram->state(path[i].fromNode));
    EXPECT_EQ(path[i].to, &m.diagram->state(path[i].toNode));
    if (i > 0) {
      EXPECT_EQ(path[i].fromNode, path[i - 1].toNode);
    }
    EXPECT_EQ(out.usedArcs.count(path[i].arc), 1u);
  }
  EXPECT_EQ(out.usedArcs.size(), labels.size());

  // The same order ending after every window is no path of the diagram.
  EXPECT_FALSE(m.diagram->pathsFromSequences(diagram_test::sequencesOf({2, 0, 1}, {4, 6, 10}), out));
  EXPECT_TRUE(out.paths.empty());
  EXPECT_TRUE(out.usedArcs.empty());
}

// Refined to the end, the diagram holds the feasible orders with their
// semi-active ends and none of the orders that miss a deadline: those give
// failure and an empty record, so no flow starts from a path the diagram
// does not have.
TEST(ScheduleToPathsTest, ScheduleAbsentFromARefinedDiagramFails) {
  std::mt19937 rng(99);
  int absentSeen = 0;
  for (int trial = 0; trial < 12; ++trial) {
    const int n = 3 + trial % 3;
    const std::vector<Job> jobs = diagram_test::randomJobs(rng, n);
    SCOPED_TRACE(diagram_test::describe(jobs));
    OneMachine m(jobs);
    ASSERT_NE(m.problem, nullptr);
    ASSERT_GE(diagram_test::refineToTheEnd(m), 0);
    for (const auto& [order, ends] : diagram_test::allOrders(jobs)) {
      SCOPED_TRACE(diagram_test::describe(order));
      std::vector<std::int64_t> times;
      if (ends) {
        times = *ends;
      } else {
        // The order as early as it goes, deadlines ignored.
        std::int64_t t = 0;
        for (int j : order) {
          t = std::max(t, jobs[static_cast<std::size_t>(j)].release) + jobs[static_cast<std::size_t>(j)].processing;
          times.push_back(t);
        }
      }
      SchedulingFlowSolution out;
      const bool held = m.diagram->pathsFromSequences(diagram_test::sequencesOf(order, times), out);
      EXPECT_EQ(held, ends.has_value());
      if (held) {
        EXPECT_EQ(out.paths.size(), 1u);
      } else {
        ++absentSeen;
        EXPECT_TRUE(out.paths.empty());
        EXPECT_TRUE(out.pathFlows.empty());
        EXPECT_TRUE(out.usedArcs.empty());
      }
    }
  }
  EXPECT_GT(absentSeen, 0);
}

// Lengths 1, 2, 3 from time 0: the relaxed third node of job 1 has the
// earliest end 5 (through a repeated job) while the order 2, 0, 1 ends it at
// 6, so refinement splits that node into the windows [5, 5] and [6, ...]. A
// job ending exactly at the split time follows the arc into the second one.
TEST(ScheduleToPathsTest, EndAtTheSplitTimeFollowsTheLaterWindow) {
  OneMachine m({{0, 1, 20, 1}, {0, 2, 20, 1}, {0, 3, 20, 1}});
  ASSERT_NE(m.problem, nullptr);
  ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
  const SchedulingState third{kSchedulingJobState, 3, 1, 0, std::nullopt, std::nullopt};
  const int32_t before = m.diagram->findNode(third);
  ASSERT_GE(before, 0);
  ASSERT_EQ(m.diagram->nodeInfo(before).earliestEnd, 5);
  std::vector<SchedulingPath> paths = diagram_test::distinctJobPaths(*m.diagram, *m.root);
  ASSERT_TRUE(m.root->refine(paths));
  EXPECT_LT(m.diagram->findNode(third), 0);
  SchedulingFlowSolution out;
  ASSERT_TRUE(m.diagram->pathsFromSequences(diagram_test::sequencesOf({2, 0, 1}, {3, 4, 6}), out));
  ASSERT_EQ(out.paths.size(), 1u);
  const SchedulingPath& path = out.paths[0];
  ASSERT_EQ(path.size(), 6u);
  const SchedulingState& last = *path[3].to;
  EXPECT_EQ(last.lastJob, 1);
  EXPECT_EQ(last.optionalA, std::optional<std::int64_t>(6));
  ASSERT_TRUE(last.optionalB.has_value());
  EXPECT_GE(*last.optionalB, 6);
}

}  // namespace schedule_to_paths_test
}  // namespace vorlan::scheduling
