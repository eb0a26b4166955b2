// Filtering of the scheduling decision diagram: the node windows it computes
// against hand values and against every feasible schedule, and its stop.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include "DiagramTestSupport.h"

namespace vorlan::scheduling {
namespace filter_test {

using diagram_test::Job;
using diagram_test::OneMachine;

SchedulingState jobState(int k, int j) { return SchedulingState{kSchedulingJobState, k, j, 0, std::nullopt, std::nullopt}; }

// Ticks; asks the diagram to stop at tick stopAt (0: never).
class CountingListener final : public VrpColElimCallback<SchedulingState, SchedulingLabel> {
 public:
  CountingListener(SchedulingDecisionDiagram* diagram, unsigned stopAt) : diagram_(diagram), stopAt_(stopAt) {}
  void tick() override {
    ++ticks;
    if (ticks == stopAt_) diagram_->stop();
  }
  void newBound(std::pair<double, double>) override {}
  void synchronize() override {}
  void incumbentFlow(std::optional<SchedulingFlowSolution>&) override {}
  unsigned ticks = 0;

 private:
  SchedulingDecisionDiagram* diagram_;
  unsigned stopAt_;
};

// Three jobs released at 0 of lengths 2, 3 and 4, all due by 9. The
// relaxed node (k, j) holds every sequence of k jobs ending with j; its
// window follows the merge rules: earliest from the best predecessor, latest
// from the best successor below the deadline.
TEST(SchedulingDiagramFilterTest, WindowsOfAHandCase) {
  OneMachine m({{0, 2, 9, 1}, {0, 3, 9, 1}, {0, 4, 9, 1}});
  ASSERT_NE(m.problem, nullptr);
  ASSERT_EQ(m.diagram->compile(), SchedulingDecisionDiagram::kFiltered);
  struct Case {
    int k;
    int j;
    std::int64_t earliest;
    std::int64_t latest;
  };
  const Case cases[] = {
      {1, 0, 2, 4}, {1, 1, 3, 4}, {1, 2, 4, 4},  // first: p_j; latest 9 - p_i - p_i' at best
      {2, 0, 5, 6}, {2, 1, 5, 7}, {2, 2, 6, 7},  // second: min p_i + p_j; max 9 - p_i
      {3, 0, 7, 9}, {3, 1, 8, 9}, {3, 2, 9, 9},  // last: 9 at the latest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "node (" << c.k << ", " << c.j << ")");
    const int32_t node = m.diagram->findNode(jobState(c.k, c.j));
    ASSERT_GE(node, 0);
    EXPECT_EQ(m.diagram->nodeInfo(node).earliestEnd, c.earliest);
    EXPECT_EQ(m.diagram->nodeInfo(node).latestEnd, c.latest);
  }
  // 3 open/close/terminal arcs, 3 first jobs, 6 second, 6 third, 3 closes.
  EXPECT_EQ(m.diagram->nbArcs(), 1u + 3u + 6u + 6u + 3u + 1u);
}

// On random instances with deadlines, every feasible order is a path of the
// filtered diagram whose job nodes' windows hold every completion time the
// order allows: from its semi-active schedule to its right-shifted one.
TEST(SchedulingDiagramFilterTest, WindowsHoldEveryCompletionOfEveryFeasibleOrder) {
  std::mt19937 rng(20270101);
  for (int trial = 0; trial < 40; ++trial) {
    const int n = 3 + trial % 4;
    const std::vector<Job> jobs = diagram_test::randomJobs(rng, n);
    SCOPED_TRACE(diagram_test::describe(jobs));
    OneMachine m(jobs);
    ASSERT_NE(m.problem, nullptr);
    for (int i = 0; i < n; ++i) ASSERT_EQ(m.jobOf(static_cast<std::size_t>(i)), static_cast<std::size_t>(i));
    ASSERT_EQ(m.diagram->compile(), SchedulingDecisionDiagram::kFiltered);
    for (const auto& [order, ends] : diagram_test::allOrders(jobs)) {
      if (!ends) continue;
      SCOPED_TRACE(diagram_test::describe(order));
      std::vector<std::int64_t> latest(order.size());
      for (std::size_t k = order.size(); k-- > 0;) {
        const Job& job = jobs[static_cast<std::size_t>(order[k])];
        latest[k] = k + 1 == order.size()
                        ? job.deadline
                        : std::min(job.deadline, latest[k + 1] - jobs[static_cast<std::size_t>(order[k + 1])].processing);
      }
      for (std::size_t k = 0; k < order.size(); ++k) {
        const int32_t node = m.diagram->findNode(jobState(static_cast<int>(k) + 1, order[k]));
        ASSERT_GE(node, 0) << "position " << k;
        const SchedulingNodeInfo& info = m.diagram->nodeInfo(node);
        EXPECT_LE(info.earliestEnd, (*ends)[k]) << "position " << k;
        EXPECT_GE(info.latestEnd, latest[k]) << "position " << k;
      }
      SchedulingFlowSolution paths;
      EXPECT_TRUE(m.diagram->pathsFromSequences(diagram_test::sequencesOf(order, *ends), paths));
    }
  }
}

// A stop noticed at the filter's first check leaves the graph as compiled;
// the same diagram filtered to the end loses arcs.
TEST(SchedulingDiagramFilterTest, StopBeforeThePassesLeavesTheCompiledGraph) {
  const std::vector<Job> jobs = {{0, 2, 6, 1}, {1, 3, 9, 2}, {0, 1, 3, 1}, {2, 2, 12, 3}};
  OneMachine raw(jobs);
  ASSERT_NE(raw.problem, nullptr);
  CountingListener counter(raw.diagram.get(), 0);
  raw.diagram->addListener(&counter);
  ASSERT_EQ(raw.diagram->SchedulingDiagramCompiler::compile(), kDiagramCompleted);
  const unsigned compileTicks = counter.ticks;
  const unsigned compiledArcs = raw.diagram->nbArcs();

  OneMachine stopped(jobs);
  CountingListener stopper(stopped.diagram.get(), compileTicks + 1);
  stopped.diagram->addListener(&stopper);
  EXPECT_EQ(stopped.diagram->compile(), SchedulingDecisionDiagram::kFilterStopped);
  EXPECT_EQ(stopped.diagram->nbArcs(), compiledArcs);

  OneMachine filtered(jobs);
  EXPECT_EQ(filtered.diagram->compile(), SchedulingDecisionDiagram::kFiltered);
  EXPECT_LT(filtered.diagram->nbArcs(), compiledArcs);
}

}  // namespace filter_test
}  // namespace vorlan::scheduling
