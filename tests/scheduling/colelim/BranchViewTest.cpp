// The branch views of the scheduling decision diagram: capacities and costs
// under the model, and the flow bound they give read by two flow solvers.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <random>
#include <sstream>
#include <algorithm>
#include <vector>

#include "DiagramTestSupport.h"
#include "diagrams/FlowMip.h"
#include "diagrams/FlowNetworkSimplex.h"
#include "scheduling/engine/variables/SListVar.h"

namespace vorlan::scheduling {
namespace branch_view_test {

using diagram_test::Job;
using diagram_test::OneMachine;
using diagram_test::FlexibleJob;
using diagram_test::TwoMachines;

SchedulingState jobState(int k, int j) { return SchedulingState{kSchedulingJobState, k, j, 0, std::nullopt, std::nullopt}; }

// The arc from the node of state from to the node of state to.
int32_t arcBetween(const SchedulingDecisionDiagram& d, const SchedulingState& from, const SchedulingState& to) {
  const int32_t u = d.findNode(from);
  const int32_t v = d.findNode(to);
  int32_t found = -1;
  d.forEachOutArc(u, [&](int32_t arc) {
    if (d.target(arc) != v) return false;
    found = arc;
    return true;
  });
  return found;
}

// A tree whose every node applies one function after re-propagating.
class DecidingTree final : public SchedulingBranchNodes {
 public:
  DecidingTree(SModel& model, std::function<void()> decide) : model_(&model), decide_(std::move(decide)) {}
  bool applyNode(std::uint32_t) override {
    model_->propagateFromScratch(true);
    decide_();
    return model_->conflict == nullptr;
  }

 private:
  SModel* model_;
  std::function<void()> decide_;
};

// The same diagram without its flow rows: the pure min-cost flow, which
// the network simplex solves directly and the LP states column by column.
class WithoutRows final : public AbstractDecisionDiagramView<SchedulingState, SchedulingLabel> {
 public:
  explicit WithoutRows(AbstractDecisionDiagram<SchedulingState, SchedulingLabel>* wrapped)
      : AbstractDecisionDiagramView(wrapped), table_(this, nullptr, &wrapped->graph()) {
    table_.arcConstraints.resize(static_cast<std::size_t>(wrapped->graph().maxArcId() + 1));
  }
  FlowConstraintTable<SchedulingState, SchedulingLabel>& flowConstraints() override { return table_; }
  const FlowConstraintTable<SchedulingState, SchedulingLabel>& flowConstraints() const override { return table_; }

 private:
  FlowConstraintTable<SchedulingState, SchedulingLabel> table_;
};

const SchedulingState kOpened{kSchedulingOpenedState, 0, 0, 0, std::nullopt, std::nullopt};

// Weights 1, 2, 3, releases 0, 1, 0, lengths 2, 3, 4, loose deadlines. A
// job arc costs the job's weight times its earliest completion through the
// arc, never below its node's earliest completion.
TEST(SchedulingBranchViewTest, CostsAndCapacitiesOfAHandCase) {
  OneMachine m({{0, 2, 30, 1}, {1, 3, 30, 2}, {0, 4, 30, 3}});
  ASSERT_NE(m.problem, nullptr);
  ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
  const SchedulingDecisionDiagram& d = *m.diagram;
  struct Case {
    SchedulingState from;
    SchedulingState to;
    double cost;
  };
  const Case cases[] = {
      {kOpened, jobState(1, 0), 1 * 2.0},
      {kOpened, jobState(1, 1), 2 * 4.0},
      {kOpened, jobState(1, 2), 3 * 4.0},
      {jobState(1, 0), jobState(2, 1), 2 * 5.0},   // 2 + 3
      {jobState(1, 2), jobState(2, 1), 2 * 7.0},   // 4 + 3
      {jobState(1, 1), jobState(2, 0), 1 * 6.0},   // 4 + 2
      {jobState(1, 2), jobState(2, 0), 1 * 6.0},   // 4 + 2
      {jobState(2, 0), jobState(3, 2), 3 * 10.0},  // 6 + 4 from the node's earliest 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    const int32_t arc = arcBetween(d, c.from, c.to);
    ASSERT_GE(arc, 0);
    EXPECT_EQ(m.root->capacity(arc), 1);
    EXPECT_DOUBLE_EQ(m.root->cost(arc), c.cost);
  }
  const int32_t open = arcBetween(d, d.state(d.root()), kOpened);
  ASSERT_GE(open, 0);
  EXPECT_EQ(m.root->capacity(open), 1);
  EXPECT_DOUBLE_EQ(m.root->cost(open), 0.0);

  // Job 2 ranked first: only its arc leaves the opened node, the close arc
  // there is refused, nothing leaves the other first-job nodes, and arcs
  // that lost their capacity keep their cost.
  const SchedulingContext& context = m.context;
  DecidingTree tree(m.model, [&context] { requireSequence(context, 0, 2, -1); });
  SchedulingDecisionDiagramBranchView ranked(tree, 1, *m.shared);
  ASSERT_EQ(ranked.compile(), SchedulingDecisionDiagramBranchView::kEvaluated);
  EXPECT_EQ(rankedCount(context, 0), 1u);
  EXPECT_EQ(rankedPosition(context, 0, 2), std::optional<std::uint32_t>(0));
  EXPECT_EQ(ranked.capacity(arcBetween(d, kOpened, jobState(1, 2))), 1);
  EXPECT_EQ(ranked.capacity(arcBetween(d, kOpened, jobState(1, 0))), 0);
  EXPECT_EQ(ranked.capacity(arcBetween(d, kOpened, jobState(1, 1))), 0);
  EXPECT_EQ(ranked.capacity(arcBetween(d, jobState(1, 2), jobState(2, 1))), 1);
  const int32_t cut = arcBetween(d, jobState(1, 0), jobState(2, 1));
  EXPECT_EQ(ranked.capacity(cut), 0);
  EXPECT_DOUBLE_EQ(ranked.cost(cut), 10.0);
  EXPECT_EQ(ranked.capacity(arcBetween(d, jobState(1, 1), jobState(2, 2))), 0);
  // The second node of job 2 is no longer reachable.
  EXPECT_EQ(ranked.capacity(arcBetween(d, jobState(1, 0), jobState(2, 2))), 0);
}

// On random single machines the relaxed root view's min-cost flow has the
// same value read by the network simplex (capacity map) and by the LP
// (per-arc capacities); with the exactly-once rows the LP bound is no lower
// and never above the brute-force optimum.
TEST(SchedulingBranchViewTest, NetworkSimplexAndLinearProgramAgreeOnTheRelaxedDiagram) {
  std::mt19937 rng(777);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 3 + trial % 4;
    const std::vector<Job> jobs = diagram_test::randomJobs(rng, n);
    SCOPED_TRACE(diagram_test::describe(jobs));
    OneMachine m(jobs);
    ASSERT_NE(m.problem, nullptr);
    ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
    LemonFlow<SchedulingState, SchedulingLabel> network(*m.root, 1);
    ASSERT_EQ(network.solve(), FlowStatus::Solved);
    WithoutRows pure(m.root.get());
    MipFlow<SchedulingState, SchedulingLabel> linear(pure, 1, 0, MipFlowOptions{false, false, -1});
    ASSERT_EQ(linear.solve(), FlowStatus::Solved);
    EXPECT_NEAR(network.objectiveValue(), linear.objectiveValue(), 1e-6);

    MipFlow<SchedulingState, SchedulingLabel> covering(*m.root, 1, 0, MipFlowOptions{false, false, -1});
    ASSERT_EQ(covering.solve(), FlowStatus::Solved);
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (const auto& [order, ends] : diagram_test::allOrders(jobs)) {
      if (ends) optimum = std::min(optimum, diagram_test::weightedCompletion(jobs, order, *ends));
    }
    EXPECT_GE(covering.objectiveValue(), network.objectiveValue() - 1e-6);
    EXPECT_LE(covering.objectiveValue(), static_cast<double>(optimum) + 1e-6);
  }
}

// Ticks; asks a view to stop at tick stopAt.
class StoppingListener final : public VrpColElimCallback<SchedulingState, SchedulingLabel> {
 public:
  StoppingListener(AbstractDecisionDiagram<SchedulingState, SchedulingLabel>* view, unsigned stopAt)
      : view_(view), stopAt_(stopAt) {}
  void tick() override {
    if (++ticks == stopAt_) view_->stop();
  }
  void newBound(std::pair<double, double>) override {}
  void synchronize() override {}
  void incumbentFlow(std::optional<SchedulingFlowSolution>&) override {}
  unsigned ticks = 0;

 private:
  AbstractDecisionDiagram<SchedulingState, SchedulingLabel>* view_;
  unsigned stopAt_;
};

const std::vector<Job> kFourJobs = {{0, 2, 12, 1}, {1, 3, 12, 2}, {0, 1, 12, 1}, {2, 2, 12, 3}};

// The diagram is compiled by the first evaluation and only then; a branch
// whose decisions conflict answers 4 and leaves the shared view as the last
// evaluation left it.
TEST(SchedulingBranchViewTest, CompiledOnceAndConflictingDecisions) {
  OneMachine m(kFourJobs);
  ASSERT_NE(m.problem, nullptr);
  EXPECT_EQ(m.diagram->status, 0);
  ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
  EXPECT_EQ(m.diagram->status, SchedulingDecisionDiagram::kFiltered);
  EXPECT_EQ(m.shared->evaluationCount, 1u);
  const unsigned nodes = m.diagram->nbNodes();
  ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
  EXPECT_EQ(m.diagram->nbNodes(), nodes);
  EXPECT_EQ(m.shared->evaluationCount, 2u);
  EXPECT_TRUE(m.shared->pathValues.empty());  // weighted completion: no makespan adjustment

  const SchedulingContext& context = m.context;
  DecidingTree tree(m.model, [&context] {
    requireSequence(context, 0, 0, -1);
    requireSequence(context, 0, 1, -1);  // another job first: conflict
  });
  SchedulingDecisionDiagramBranchView both(tree, 1, *m.shared);
  EXPECT_EQ(both.compile(), SchedulingDecisionDiagramBranchView::kConflict);
  EXPECT_EQ(m.shared->evaluationCount, 2u);
}

// Sequence decisions on the list of the machine: a job required first is
// ranked; a job forbidden right after the last ranked one leaves the
// candidates but may come later; forbidden right after an unranked job,
// nothing changes; forbidden right after the job it follows, a conflict.
TEST(SchedulingBranchViewTest, SequenceDecisions) {
  OneMachine m(kFourJobs);
  ASSERT_NE(m.problem, nullptr);
  const SchedulingContext& context = m.context;
  const SListDomain& list = m.problem->resources[0].constraint->list->domain;
  const auto element = [&](std::size_t job) { return m.problem->positionOfJob(0, job); };

  forbidSequence(context, 0, 1, 0);  // 0 not ranked: kept until it is
  EXPECT_EQ(m.model.conflict, nullptr);
  EXPECT_TRUE(list.isCandidate(element(1)));
  requireSequence(context, 0, 0, -1);
  ASSERT_EQ(m.model.conflict, nullptr);
  EXPECT_FALSE(list.isCandidate(element(1)));
  EXPECT_EQ(rankedCount(context, 0), 1u);
  EXPECT_EQ(rankedPosition(context, 0, 0), std::optional<std::uint32_t>(0));
  EXPECT_EQ(rankedPosition(context, 0, 1), std::nullopt);
  forbidSequence(context, 0, 1, 0);
  ASSERT_EQ(m.model.conflict, nullptr);
  EXPECT_FALSE(list.isCandidate(element(1)));
  EXPECT_FALSE(list.isAbsent(element(1)));
  requireSequence(context, 0, 2, 0);  // 2 right after 0
  ASSERT_EQ(m.model.conflict, nullptr);
  EXPECT_EQ(rankedPosition(context, 0, 2), std::optional<std::uint32_t>(1));
  forbidSequence(context, 0, 2, 0);
  EXPECT_NE(m.model.conflict, nullptr);
}

// The first occurrence, resource by resource, that leaves its member's
// domain names the violated job.
TEST(SchedulingBranchViewTest, ViolatedJobOfOccurrenceLists) {
  OneMachine m(kFourJobs);  // releases 0, 1, 0, 2; lengths 2, 3, 1, 2; deadlines 12
  ASSERT_NE(m.problem, nullptr);
  const SchedulingContext& context = m.context;
  EXPECT_EQ(startMin(context, 1, 0), 1);
  EXPECT_EQ(endMax(context, 3, 0), 12);
  EXPECT_EQ(lengthMin(context, 1, 0), 3);
  EXPECT_FALSE(isAbsent(context, 1, 0));
  const JobOccurrence fits{0, 0, -1, 0, 2, true};
  const JobOccurrence early{1, 0, 0, 0, 3, false};  // start 0 below 1
  const JobOccurrence late{3, 0, 1, 11, 13, false};  // end 13 above 12
  struct Case {
    std::vector<std::vector<JobOccurrence>> lists;
    std::optional<std::uint32_t> job;
  };
  const Case cases[] = {
      {{{fits}}, std::nullopt},
      {{{fits, early, late}}, 1u},
      {{{fits, late, early}}, 3u},
      {{{}, {late}}, 3u},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findViolatedJob(context, c.lists), c.job);
}

// A stop requested during the diagram's compilation, or during a later
// evaluation, ends the evaluation with 2.
TEST(SchedulingBranchViewTest, StopEndsTheEvaluation) {
  OneMachine compiling(kFourJobs);
  ASSERT_NE(compiling.problem, nullptr);
  StoppingListener early(compiling.root.get(), 1);
  compiling.root->addListener(&early);
  EXPECT_EQ(compiling.evaluate(), SchedulingDecisionDiagramBranchView::kStopped);
  EXPECT_EQ(compiling.diagram->status, kDiagramStopped);

  OneMachine later(kFourJobs);
  ASSERT_EQ(later.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
  StoppingListener stopper(later.root.get(), 1);
  later.root->addListener(&stopper);
  EXPECT_EQ(later.evaluate(), SchedulingDecisionDiagramBranchView::kStopped);
  EXPECT_GE(stopper.ticks, 1u);
}

// With a makespan objective the costs of a path reach the earliest
// completion of each of its job nodes, and the cheapest path of a feasible
// order costs at most its makespan: the min-max LP bound never exceeds the
// brute-force optimum.
TEST(SchedulingBranchViewTest, MakespanCostsReachTheCompletions) {
  std::mt19937 rng(5150);
  for (int trial = 0; trial < 16; ++trial) {
    const int n = 3 + trial % 3;
    const std::vector<Job> jobs = diagram_test::randomJobs(rng, n);
    SCOPED_TRACE(diagram_test::describe(jobs));
    OneMachine m(jobs, true);
    ASSERT_NE(m.problem, nullptr);
    ASSERT_TRUE(m.problem->isMakespan);
    ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
    EXPECT_EQ(m.shared->pathValues.size(), static_cast<std::size_t>(m.diagram->graph().maxNodeId() + 1));
    std::map<std::vector<int>, double> cheapest;
    for (const SchedulingPath& path : diagram_test::distinctJobPaths(*m.diagram, *m.root)) {
      double cost = 0.0;
      for (const SchedulingPathArc& step : path) {
        cost += m.root->cost(step.arc);
        if (step.label.type != kSchedulingJobLabel) continue;
        const double earliest = static_cast<double>(m.shared->nodeInfos[static_cast<std::size_t>(step.toNode)].earliestEnd);
        EXPECT_GE(cost, earliest - 1e-9);
      }
      const std::vector<int> order = diagram_test::jobsOf(path);
      auto [it, inserted] = cheapest.emplace(order, cost);
      if (!inserted) it->second = std::min(it->second, cost);
    }
    std::int64_t optimum = std::numeric_limits<std::int64_t>::max();
    for (const auto& [order, ends] : diagram_test::allOrders(jobs)) {
      if (!ends) continue;
      optimum = std::min(optimum, ends->back());
      const auto found = cheapest.find(order);
      ASSERT_NE(found, cheapest.end()) << diagram_test::describe(order);
      EXPECT_LE(found->second, static_cast<double>(ends->back()) + 1e-9) << diagram_test::describe(order);
    }
    MipFlow<SchedulingState, SchedulingLabel> minMax(*m.root, 1, 0, MipFlowOptions{false, true, -1});
    ASSERT_EQ(minMax.solve(), FlowStatus::Solved);
    EXPECT_LE(minMax.objectiveValue(), static_cast<double>(optimum) + 1e-6);
  }
}

// The best weighted completion over every assignment and every order per
// machine.
std::int64_t flexibleOptimum(const std::vector<FlexibleJob>& jobs) {
  const std::size_t n = jobs.size();
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    std::int64_t total = 0;
    for (int r = 0; r < 2; ++r) {
      std::vector<int> order;
      for (std::size_t j = 0; j < n; ++j) {
        if (((mask >> j) & 1u) == static_cast<unsigned>(r)) order.push_back(static_cast<int>(j));
      }
      std::int64_t machineBest = std::numeric_limits<std::int64_t>::max();
      do {
        std::int64_t t = 0;
        std::int64_t value = 0;
        for (int j : order) {
          const FlexibleJob& job = jobs[static_cast<std::size_t>(j)];
          t = std::max(t, job.release) + job.length[r];
          value += job.weight * t;
        }
        machineBest = std::min(machineBest, value);
      } while (std::next_permutation(order.begin(), order.end()));
      total += machineBest;
    }
    best = std::min(best, total);
  }
  return best;
}

// Two machines, one flow unit each: the two flow solvers agree on the
// relaxed bound, and the covering LP lies between it and the optimum.
TEST(SchedulingBranchViewTest, TwoMachinesWithAlternatives) {
  std::mt19937 rng(8086);
  std::uniform_int_distribution<int> release(0, 4);
  std::uniform_int_distribution<int> length(1, 4);
  std::uniform_int_distribution<int> weight(1, 3);
  for (int trial = 0; trial < 12; ++trial) {
    const int n = 3 + trial % 3;
    std::vector<FlexibleJob> jobs(static_cast<std::size_t>(n));
    std::ostringstream text;
    for (FlexibleJob& j : jobs) {
      j.release = release(rng);
      j.length[0] = length(rng);
      j.length[1] = length(rng);
      j.weight = weight(rng);
      text << "(r " << j.release << ", p " << j.length[0] << "/" << j.length[1] << ", w " << j.weight << ") ";
    }
    SCOPED_TRACE(text.str());
    TwoMachines m(jobs);
    ASSERT_NE(m.problem, nullptr);
    ASSERT_EQ(m.problem->nbResources(), 2u);
    ASSERT_EQ(m.problem->nbJobs(), static_cast<std::size_t>(n));
    m.root->status = m.root->compile();
    ASSERT_EQ(m.root->status, SchedulingDecisionDiagramBranchView::kEvaluated);
    LemonFlow<SchedulingState, SchedulingLabel> network(*m.root, 2);
    ASSERT_EQ(network.solve(), FlowStatus::Solved);
    WithoutRows pure(m.root.get());
    MipFlow<SchedulingState, SchedulingLabel> linear(pure, 2, 0, MipFlowOptions{false, false, -1});
    ASSERT_EQ(linear.solve(), FlowStatus::Solved);
    EXPECT_NEAR(network.objectiveValue(), linear.objectiveValue(), 1e-6);
    MipFlow<SchedulingState, SchedulingLabel> covering(*m.root, 2, 0, MipFlowOptions{false, false, -1});
    ASSERT_EQ(covering.solve(), FlowStatus::Solved);
    EXPECT_GE(covering.objectiveValue(), network.objectiveValue() - 1e-6);
    EXPECT_LE(covering.objectiveValue(), static_cast<double>(flexibleOptimum(jobs)) + 1e-6);
  }
}

}  // namespace branch_view_test
}  // namespace vorlan::scheduling
