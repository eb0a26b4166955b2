// Single-machine instances for the tests of the scheduling decision
// diagram: the engine model (one no-overlap constraint, release dates,
// deadlines, a weighted-completion objective), the column-elimination
// pieces over it (problem, dynamic program, diagram, shared view, root
// branch view), and brute force over job orders.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scheduling/colelim/ScheduleToPaths.h"
#include "scheduling/colelim/SchedulingDDBranchView.h"
#include "scheduling/colelim/SchedulingDDProblem.h"
#include "scheduling/colelim/SchedulingDecisionDiagram.h"
#include "scheduling/colelim/SchedulingDynamicProgram.h"
#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/constraints/disjunctive/SDisjointCt.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"

namespace vorlan::scheduling::diagram_test {

struct Job {
  std::int64_t release = 0;
  std::int64_t processing = 1;
  std::int64_t deadline = 100;
  std::int64_t weight = 1;
};

inline std::string describe(const std::vector<Job>& jobs) {
  std::ostringstream out;
  for (const Job& j : jobs) {
    out << "(r " << j.release << ", p " << j.processing << ", d " << j.deadline << ", w " << j.weight << ") ";
  }
  return out.str();
}

inline std::string describe(const std::vector<int>& order) {
  std::ostringstream out;
  for (int j : order) out << j << ' ';
  return out.str();
}

// Releases 0..4, processing 1..3, weights 1..3; deadlines tight enough that
// some orders may miss one, not checked to let any order fit.
inline std::vector<Job> randomJobsUnchecked(std::mt19937& rng, int n) {
  std::uniform_int_distribution<int> release(0, 4);
  std::uniform_int_distribution<int> processing(1, 3);
  std::uniform_int_distribution<int> weight(1, 3);
  std::vector<Job> jobs(static_cast<std::size_t>(n));
  std::int64_t total = 0;
  for (Job& j : jobs) {
    j.release = release(rng);
    j.processing = processing(rng);
    j.weight = weight(rng);
    total += j.processing;
  }
  std::uniform_int_distribution<int> slack(0, static_cast<int>(total));
  for (Job& j : jobs) j.deadline = j.release + j.processing + slack(rng) + 2;
  return jobs;
}

// The semi-active schedule of an order: each job as early as its release
// and the machine allow. Empty when a job misses its deadline.
// setups (empty: none): setups[a][b] at least between the end of a and the
// start of b when b comes right after a.
using Setups = std::vector<std::vector<std::int64_t>>;

inline std::optional<std::vector<std::int64_t>> semiActiveEnds(const std::vector<Job>& jobs,
                                                               const std::vector<int>& order,
                                                               const Setups& setups = {}) {
  std::vector<std::int64_t> ends;
  std::int64_t t = 0;
  int previous = -1;
  for (int i : order) {
    const Job& j = jobs[static_cast<std::size_t>(i)];
    const std::int64_t ready =
        previous < 0 || setups.empty()
            ? t
            : t + setups[static_cast<std::size_t>(previous)][static_cast<std::size_t>(i)];
    t = std::max(ready, j.release) + j.processing;
    if (t > j.deadline) return std::nullopt;
    ends.push_back(t);
    previous = i;
  }
  return ends;
}

inline std::int64_t weightedCompletion(const std::vector<Job>& jobs, const std::vector<int>& order,
                                       const std::vector<std::int64_t>& ends) {
  std::int64_t value = 0;
  for (std::size_t k = 0; k < order.size(); ++k) value += jobs[static_cast<std::size_t>(order[k])].weight * ends[k];
  return value;
}

// Every order of the jobs, each with its semi-active ends when it fits.
inline std::map<std::vector<int>, std::optional<std::vector<std::int64_t>>> allOrders(const std::vector<Job>& jobs,
                                                                                       const Setups& setups = {}) {
  std::map<std::vector<int>, std::optional<std::vector<std::int64_t>>> orders;
  std::vector<int> order(jobs.size());
  std::iota(order.begin(), order.end(), 0);
  do {
    orders[order] = semiActiveEnds(jobs, order, setups);
  } while (std::next_permutation(order.begin(), order.end()));
  return orders;
}

// randomJobsUnchecked drawn again until some order fits.
inline std::vector<Job> randomJobs(std::mt19937& rng, int n, const Setups& setups = {}) {
  while (true) {
    std::vector<Job> jobs = randomJobsUnchecked(rng, n);
    for (const auto& entry : allOrders(jobs, setups)) {
      if (entry.second) return jobs;
    }
  }
}

// The branch tree of a lone root node: re-propagates and applies nothing.
class RootOnlyTree final : public SchedulingBranchNodes {
 public:
  explicit RootOnlyTree(SModel& model) : model_(&model) {}
  bool applyNode(std::uint32_t) override { return model_->propagateFromScratch(true); }

 private:
  SModel* model_;
};

// One machine with the jobs (three or more: two would make a disjunctive
// pair, not a no-overlap constraint), minimising the weighted sum of the
// ends, and the column-elimination pieces over it.
class OneMachine {
 public:
  // makespan: minimise the largest end instead.
  // setups: the transition times of the machine (none when empty).
  explicit OneMachine(const std::vector<Job>& jobs, bool makespan = false, const Setups& setups = {}) : jobs(jobs) {
    std::int64_t horizon = 0;
    for (const Job& j : jobs) horizon = std::max(horizon, j.deadline);
    std::vector<SIntegerVar*> terms;
    for (const Job& j : jobs) {
      SIntervalVar* interval =
          model.createIntervalVar(false, j.release, horizon, 0, j.deadline, j.processing, j.processing);
      intervals.push_back(interval);
      SIntegerVar* end = model.createIntervalEnd(interval);
      terms.push_back(makespan ? end : model.createTimesConstant(end, j.weight));
    }
    model.objective->addTerm(0, makespan ? model.createMaxPresent(terms) : model.createSum(terms));
    SConstantMatrix* matrix = setups.empty() ? nullptr : model.create<SConstantMatrix>(setups);
    model.postDisjoint(intervals, matrix, nullptr, nullptr);
    model.close();
    problem = SchedulingProblem::detect(model, 1u << 30);
    if (problem == nullptr) return;
    context = SchedulingContext{&model, problem.get()};
    program = std::make_unique<SchedulingDynamicProgram>(*problem, context);
    diagram = std::make_unique<SchedulingDecisionDiagram>(*problem, *program);
    shared = std::make_unique<SchedulingDecisionDiagramBranchViewHelper>(*problem, context, *diagram, *program, false);
    tree = std::make_unique<RootOnlyTree>(model);
    root = std::make_unique<SchedulingDecisionDiagramBranchView>(*tree, 0, *shared);
  }

  // The job the problem numbers j is the interval created j-th: single
  // intervals are numbered by increasing object index.
  std::size_t jobOf(std::size_t i) const { return problem->jobOfInterval.at(intervals[i]); }

  // Evaluates the root view; its status.
  int evaluate() {
    root->status = root->compile();
    return root->status;
  }

  std::vector<Job> jobs;
  SModel model;
  std::vector<SIntervalVar*> intervals;
  std::unique_ptr<SchedulingProblem> problem;
  SchedulingContext context;
  std::unique_ptr<SchedulingDynamicProgram> program;
  std::unique_ptr<SchedulingDecisionDiagram> diagram;
  std::unique_ptr<SchedulingDecisionDiagramBranchViewHelper> shared;
  std::unique_ptr<RootOnlyTree> tree;
  std::unique_ptr<SchedulingDecisionDiagramBranchView> root;
};

// Jobs that run on either of two machines (an alternative of one member
// per machine, lengths by machine), minimising the weighted ends of the
// masters.
struct FlexibleJob {
  std::int64_t release = 0;
  std::int64_t length[2] = {1, 1};
  std::int64_t weight = 1;
};

class TwoMachines {
 public:
  // Each machine's no-overlap constraint over its members, whatever their
  // number.
  explicit TwoMachines(const std::vector<FlexibleJob>& jobs) {
    const std::int64_t horizon = 200;
    std::vector<SIntegerVar*> terms;
    std::vector<SIntervalVar*> members[2];
    for (const FlexibleJob& j : jobs) {
      SIntervalVar* master = model.createIntervalVar(false, j.release, horizon, 0, horizon, 0, horizon);
      std::vector<SIntervalVar*> alternatives;
      for (int r = 0; r < 2; ++r) {
        SIntervalVar* member =
            model.createIntervalVar(true, j.release, horizon, 0, horizon, j.length[r], j.length[r]);
        members[r].push_back(member);
        alternatives.push_back(member);
      }
      model.postAlternative(master, alternatives);
      terms.push_back(model.createTimesConstant(model.createIntervalEnd(master), j.weight));
    }
    for (int r = 0; r < 2; ++r) {
      SDisjointCt* ct = model.create<SDisjointCt>(members[r], nullptr, nullptr, nullptr);
      model.constraints.push_back(ct);
      model.disjoints.push_back(ct);
    }
    model.objective->addTerm(0, model.createSum(terms));
    model.close();
    problem = SchedulingProblem::detect(model, 1u << 30);
    if (problem == nullptr) return;
    context = SchedulingContext{&model, problem.get()};
    program = std::make_unique<SchedulingDynamicProgram>(*problem, context);
    diagram = std::make_unique<SchedulingDecisionDiagram>(*problem, *program);
    shared = std::make_unique<SchedulingDecisionDiagramBranchViewHelper>(*problem, context, *diagram, *program, false);
    tree = std::make_unique<RootOnlyTree>(model);
    root = std::make_unique<SchedulingDecisionDiagramBranchView>(*tree, 0, *shared);
  }

  int evaluate() {
    root->status = root->compile();
    return root->status;
  }

  SModel model;
  std::unique_ptr<SchedulingProblem> problem;
  SchedulingContext context;
  std::unique_ptr<SchedulingDynamicProgram> program;
  std::unique_ptr<SchedulingDecisionDiagram> diagram;
  std::unique_ptr<SchedulingDecisionDiagramBranchViewHelper> shared;
  std::unique_ptr<RootOnlyTree> tree;
  std::unique_ptr<SchedulingDecisionDiagramBranchView> root;
};

// Every root-to-terminal path of the diagram over arcs of nonzero capacity
// in view, whose jobs are pairwise distinct (at most limit paths).
inline std::vector<SchedulingPath> distinctJobPaths(const SchedulingDecisionDiagram& d,
                                                    const AbstractDecisionDiagram<SchedulingState, SchedulingLabel>& view,
                                                    std::size_t limit = 1000000) {
  std::vector<SchedulingPath> paths;
  SchedulingPath current;
  std::set<int> used;
  const lemon::ListDigraph& g = d.graph();
  std::function<void(int32_t)> walk = [&](int32_t node) {
    if (paths.size() >= limit) return;
    if (node == d.terminal()) {
      paths.push_back(current);
      return;
    }
    for (lemon::ListDigraph::OutArcIt a(g, g.nodeFromId(node)); a != lemon::INVALID; ++a) {
      const int32_t arc = g.id(a);
      if (view.capacity(arc) == 0) continue;
      const SchedulingLabel label = d.label(arc);
      if (label.type == kSchedulingJobLabel && used.count(label.index) != 0) continue;
      const int32_t target = g.id(g.target(a));
      current.push_back(SchedulingPathArc{&d.state(node), &d.state(target), label, node, target, arc});
      if (label.type == kSchedulingJobLabel) used.insert(label.index);
      walk(target);
      if (label.type == kSchedulingJobLabel) used.erase(label.index);
      current.pop_back();
    }
  };
  if (d.isLiveNode(d.root())) walk(d.root());
  return paths;
}

// The jobs of a path in order.
inline std::vector<int> jobsOf(const SchedulingPath& path) {
  std::vector<int> jobs;
  for (const SchedulingPathArc& step : path) {
    if (step.label.type == kSchedulingJobLabel) jobs.push_back(step.label.index);
  }
  return jobs;
}

// The schedule of an order on resource 0 as the input of pathsFromSequences.
inline ResourceSequences sequencesOf(const std::vector<int>& order, const std::vector<std::int64_t>& ends) {
  ResourceSequences lists(1);
  for (std::size_t k = 0; k < order.size(); ++k) lists[0].push_back(ScheduledJob{order[k], ends[k]});
  return lists;
}

}  // namespace vorlan::scheduling::diagram_test

namespace vorlan::scheduling::diagram_test {

// Refines the root view of m with every path of distinct jobs until a
// refinement changes nothing, re-evaluating the view after each change;
// the number of refinements that changed the diagram, or -1 when
// maxRounds were not enough or an evaluation failed.
template <class Instance>
int refineToTheEnd(Instance& m, int maxRounds = 5000) {
  if (m.evaluate() != SchedulingDecisionDiagramBranchView::kEvaluated) return -1;
  for (int round = 0; round < maxRounds; ++round) {
    std::vector<SchedulingPath> paths = distinctJobPaths(*m.diagram, *m.root);
    if (!m.root->refine(paths)) return round;
    if (m.evaluate() != SchedulingDecisionDiagramBranchView::kEvaluated) return -1;
  }
  return -1;
}

}  // namespace vorlan::scheduling::diagram_test
