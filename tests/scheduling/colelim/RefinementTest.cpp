// Conflict refinement of the scheduling decision diagram: the split
// windows, and the diagram refined to the end against brute force.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <utility>
#include <algorithm>
#include <vector>

#include "DiagramTestSupport.h"

namespace vorlan::scheduling {
namespace refinement_test {

using diagram_test::Job;
using diagram_test::OneMachine;

TEST(SchedulingRefinementTest, SplitWindows) {
  struct Case {
    std::int64_t lo, hi, time;
    std::int64_t a0, b0, a1, b1;
  };
  const Case cases[] = {
      {3, 9, 5, 3, 4, 5, 9},  // inside: [lo, t - 1] and [t, hi]
      {3, 9, 9, 3, 8, 9, 9},
      {3, 9, 3, 3, 3, 4, 9},  // at lo: [t, t] and [t + 1, hi]
      {3, 9, 1, 1, 1, 2, 9},  // below lo
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.lo << ", " << c.hi << "] at " << c.time);
    const auto windows = splitWindows(c.lo, c.hi, c.time);
    EXPECT_EQ(windows.first, std::make_pair(c.a0, c.b0));
    EXPECT_EQ(windows.second, std::make_pair(c.a1, c.b1));
  }
  // The replacement states keep every field and bound the last job's end.
  const SchedulingState state{kSchedulingJobState, 2, 1, 0, std::nullopt, std::nullopt};
  SchedulingNodeInfo info(3);
  info.earliestEnd = 3;
  info.latestEnd = 9;
  std::vector<SchedulingState> replacements;
  splitRanges(state, info, SchedulingConflict{0, 5, 0, 1}, [&](const SchedulingState& s) { replacements.push_back(s); });
  ASSERT_EQ(replacements.size(), 2u);
  EXPECT_TRUE(SchedulingStateEqual{}(replacements[0], SchedulingState{kSchedulingJobState, 2, 1, 0, 3, 4}));
  EXPECT_TRUE(SchedulingStateEqual{}(replacements[1], SchedulingState{kSchedulingJobState, 2, 1, 0, 5, 9}));
  // A window left empty gives no state.
  replacements.clear();
  info.latestEnd = 4;
  splitRanges(state, info, SchedulingConflict{0, 5, 0, 1}, [&](const SchedulingState& s) { replacements.push_back(s); });
  ASSERT_EQ(replacements.size(), 1u);
  EXPECT_EQ(replacements[0].optionalB, std::optional<std::int64_t>(4));
}

// Refined with every path of distinct jobs until no path has a conflict,
// the diagram's paths covering every job once are exactly the orders that
// meet every deadline, and the cheapest path of each order costs the
// weighted completion of its semi-active schedule. A last refinement finds
// nothing and changes nothing.
// Every other instance has transition times between jobs (distances of
// points on a line, so that they satisfy the triangle inequality).
TEST(SchedulingRefinementTest, RefinedToTheEndThePathsAreTheFeasibleOrders) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 24; ++trial) {
    const int n = 3 + trial % 4;
    diagram_test::Setups setups;
    if (trial % 2 == 1) {
      std::uniform_int_distribution<int> point(0, 3);
      std::vector<std::int64_t> x(static_cast<std::size_t>(n));
      for (std::int64_t& p : x) p = point(rng);
      setups.assign(x.size(), std::vector<std::int64_t>(x.size(), 0));
      for (std::size_t a = 0; a < x.size(); ++a) {
        for (std::size_t b = 0; b < x.size(); ++b) setups[a][b] = x[a] > x[b] ? x[a] - x[b] : x[b] - x[a];
      }
    }
    const std::vector<Job> jobs = diagram_test::randomJobs(rng, n, setups);
    std::ostringstream instance;
    instance << diagram_test::describe(jobs);
    for (const auto& row : setups) {
      instance << "| ";
      for (std::int64_t v : row) instance << v << ' ';
    }
    SCOPED_TRACE(instance.str());
    OneMachine m(jobs, false, setups);
    ASSERT_NE(m.problem, nullptr);
    for (std::size_t a = 0; a < setups.size(); ++a) {
      for (std::size_t b = 0; b < setups.size(); ++b) ASSERT_EQ(m.problem->setupTime(0, a, b), setups[a][b]);
    }
    const int rounds = diagram_test::refineToTheEnd(m);
    ASSERT_GE(rounds, 0);

    std::map<std::vector<int>, double> cheapest;
    for (const SchedulingPath& path : diagram_test::distinctJobPaths(*m.diagram, *m.root)) {
      const std::vector<int> order = diagram_test::jobsOf(path);
      if (static_cast<int>(order.size()) != n) continue;
      double cost = 0.0;
      for (const SchedulingPathArc& step : path) cost += m.root->cost(step.arc);
      auto [it, inserted] = cheapest.emplace(order, cost);
      if (!inserted) it->second = std::min(it->second, cost);
    }
    std::set<std::vector<int>> feasible;
    for (const auto& [order, ends] : diagram_test::allOrders(jobs, setups)) {
      if (!ends) continue;
      feasible.insert(order);
      SCOPED_TRACE(diagram_test::describe(order));
      const auto found = cheapest.find(order);
      ASSERT_NE(found, cheapest.end()) << "a feasible order is no path";
      EXPECT_DOUBLE_EQ(found->second, static_cast<double>(diagram_test::weightedCompletion(jobs, order, *ends)));
    }
    for (const auto& entry : cheapest) {
      EXPECT_EQ(feasible.count(entry.first), 1u) << "an order missing a deadline is a path: "
                                                 << diagram_test::describe(entry.first);
    }

    const unsigned nodes = m.diagram->nbNodes();
    const unsigned arcs = m.diagram->nbArcs();
    std::vector<SchedulingPath> paths = diagram_test::distinctJobPaths(*m.diagram, *m.root);
    EXPECT_FALSE(m.root->refine(paths));
    EXPECT_EQ(m.diagram->nbNodes(), nodes);
    EXPECT_EQ(m.diagram->nbArcs(), arcs);
  }
}

// Under a makespan objective the cost test is skipped on paths that end no
// later than the costliest path, so refinement stops short of exact costs;
// it must still keep every feasible order, at a cost no higher than its
// makespan.
TEST(SchedulingRefinementTest, RefinedUnderAMakespanKeepsEveryFeasibleOrder) {
  std::mt19937 rng(2718);
  for (int trial = 0; trial < 12; ++trial) {
    const int n = 3 + trial % 3;
    const std::vector<Job> jobs = diagram_test::randomJobs(rng, n);
    SCOPED_TRACE(diagram_test::describe(jobs));
    OneMachine m(jobs, true);
    ASSERT_NE(m.problem, nullptr);
    ASSERT_TRUE(m.problem->isMakespan);
    ASSERT_GE(diagram_test::refineToTheEnd(m), 0);
    std::map<std::vector<int>, double> cheapest;
    for (const SchedulingPath& path : diagram_test::distinctJobPaths(*m.diagram, *m.root)) {
      double cost = 0.0;
      for (const SchedulingPathArc& step : path) cost += m.root->cost(step.arc);
      auto [it, inserted] = cheapest.emplace(diagram_test::jobsOf(path), cost);
      if (!inserted) it->second = std::min(it->second, cost);
    }
    for (const auto& [order, ends] : diagram_test::allOrders(jobs)) {
      if (!ends) continue;
      SCOPED_TRACE(diagram_test::describe(order));
      SchedulingFlowSolution out;
      EXPECT_TRUE(m.diagram->pathsFromSequences(diagram_test::sequencesOf(order, *ends), out));
      const auto found = cheapest.find(order);
      ASSERT_NE(found, cheapest.end());
      EXPECT_LE(found->second, static_cast<double>(ends->back()) + 1e-9);
    }
  }
}

// Lengths 1, 2, 3 from time 0: the relaxed node of job 0 second merges the
// end 3 (after job 1) and 4 (after job 2), so the order 2, 0, 1 finds job 1
// cheaper than it is. Splitting removes the node it splits: every path
// through it is stale afterwards and is not refined in the same call.
TEST(SchedulingRefinementTest, PathsThroughASplitNodeAreStale) {
  OneMachine m({{0, 1, 20, 1}, {0, 2, 20, 1}, {0, 3, 20, 1}});
  ASSERT_NE(m.problem, nullptr);
  ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
  std::vector<SchedulingPath> paths = diagram_test::distinctJobPaths(*m.diagram, *m.root);
  ASSERT_FALSE(paths.empty());
  for (const SchedulingPath& path : paths) EXPECT_FALSE(m.shared->pathIsStale(path));
  ASSERT_TRUE(m.root->refine(paths));
  EXPECT_EQ(m.root->status, 0);  // evaluated again on next use
  int stale = 0;
  for (const SchedulingPath& path : paths) stale += m.shared->pathIsStale(path) ? 1 : 0;
  EXPECT_GT(stale, 0);
}

// Only job nodes are split: the opened node of a resource has no last job
// whose completion a window could bound.
TEST(SchedulingRefinementTest, OnlyJobNodesAreSplit) {
  OneMachine m({{0, 1, 20, 1}, {0, 2, 20, 1}, {0, 3, 20, 1}});
  ASSERT_NE(m.problem, nullptr);
  ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
  const SchedulingDecisionDiagram& d = *m.diagram;
  const int32_t open = d.findOutArcByLabel(d.root(), SchedulingLabel{kSchedulingOpenLabel, 0});
  ASSERT_GE(open, 0);
  const SchedulingPathArc step{&d.state(d.root()), &d.state(d.target(open)), d.label(open), d.root(), d.target(open), open};
  const unsigned nodes = d.nbNodes();
  EXPECT_FALSE(m.diagram->splitNode(step, SchedulingConflict{0, kSchedulingTimeMin, 0, 1}));
  EXPECT_EQ(d.nbNodes(), nodes);
  // A job node splits into its two windows and goes.
  const SchedulingState first{kSchedulingJobState, 1, 2, 0, std::nullopt, std::nullopt};
  const int32_t node = d.findNode(first);
  ASSERT_GE(node, 0);
  const SchedulingNodeInfo& window = d.nodeInfo(node);
  ASSERT_EQ(window.earliestEnd, 3);
  const int32_t arc = d.findOutArcByLabel(d.target(open), SchedulingLabel{kSchedulingJobLabel, 2});
  ASSERT_GE(arc, 0);
  const SchedulingPathArc into{&d.state(d.target(open)), &d.state(node), d.label(arc), d.target(open), node, arc};
  const std::int64_t hi = window.latestEnd;
  EXPECT_TRUE(m.diagram->splitNode(into, SchedulingConflict{0, 4, 1, 1}));
  EXPECT_LT(d.findNode(first), 0);
  EXPECT_GE(d.findNode(SchedulingState{kSchedulingJobState, 1, 2, 0, 3, 3}), 0);
  EXPECT_GE(d.findNode(SchedulingState{kSchedulingJobState, 1, 2, 0, 4, hi}), 0);
  EXPECT_EQ(d.nbNodes(), nodes + 1);
}

// With dumps on, every refinement writes the diagram to
// dd_<evaluations>_conflict.dot in the working directory, the arcs at which
// conflicts were found in red and the other arcs of the paths in green.
TEST(SchedulingRefinementTest, ConflictDumpNamesTheEvaluation) {
  char pattern[] = "/tmp/vorlan_conflict_dump_XXXXXX";
  const char* directory = mkdtemp(pattern);
  ASSERT_NE(directory, nullptr);
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(directory);
  {
    OneMachine m({{0, 1, 20, 1}, {0, 2, 20, 1}, {0, 3, 20, 1}});
    ASSERT_NE(m.problem, nullptr);
    m.shared->dumpEnabled = true;
    ASSERT_EQ(m.evaluate(), SchedulingDecisionDiagramBranchView::kEvaluated);
    std::vector<SchedulingPath> paths = diagram_test::distinctJobPaths(*m.diagram, *m.root);
    EXPECT_TRUE(m.root->refine(paths));
    std::ifstream in("dd_1_conflict.dot");
    ASSERT_TRUE(in.good());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.rfind("digraph {", 0), 0u);
    EXPECT_NE(text.find("color=red"), std::string::npos);
    EXPECT_NE(text.find("color=darkgreen"), std::string::npos);
  }
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(directory);
}

// Two machines, every job on either: refined to the end, each sequence of
// distinct jobs on a machine is a path of that machine, and its cheapest
// path costs the weighted completion of the sequence run as early as it
// goes there; no path is cheaper than its sequence.
TEST(SchedulingRefinementTest, RefinedToTheEndTwoMachinePathsCostTheirSchedules) {
  std::mt19937 rng(1999);
  std::uniform_int_distribution<int> release(0, 3);
  std::uniform_int_distribution<int> length(1, 3);
  std::uniform_int_distribution<int> weight(1, 3);
  for (int trial = 0; trial < 8; ++trial) {
    const int n = 3 + trial % 2;
    std::vector<diagram_test::FlexibleJob> jobs(static_cast<std::size_t>(n));
    std::ostringstream text;
    for (diagram_test::FlexibleJob& j : jobs) {
      j.release = release(rng);
      j.length[0] = length(rng);
      j.length[1] = length(rng);
      j.weight = weight(rng);
      text << "(r " << j.release << ", p " << j.length[0] << "/" << j.length[1] << ", w " << j.weight << ") ";
    }
    SCOPED_TRACE(text.str());
    diagram_test::TwoMachines m(jobs);
    ASSERT_NE(m.problem, nullptr);
    ASSERT_GE(diagram_test::refineToTheEnd(m), 0);
    std::map<std::pair<int, std::vector<int>>, double> cheapest;
    for (const SchedulingPath& path : diagram_test::distinctJobPaths(*m.diagram, *m.root)) {
      double cost = 0.0;
      for (const SchedulingPathArc& step : path) cost += m.root->cost(step.arc);
      auto [it, inserted] = cheapest.emplace(std::make_pair(path.front().label.index, diagram_test::jobsOf(path)), cost);
      if (!inserted) it->second = std::min(it->second, cost);
    }
    std::size_t sequences = 0;
    for (int r = 0; r < 2; ++r) {
      for (unsigned mask = 0; mask < (1u << n); ++mask) {
        std::vector<int> order;
        for (int j = 0; j < n; ++j) {
          if ((mask >> j) & 1u) order.push_back(j);
        }
        do {
          ++sequences;
          std::int64_t t = 0;
          std::int64_t value = 0;
          for (int j : order) {
            const diagram_test::FlexibleJob& job = jobs[static_cast<std::size_t>(j)];
            t = std::max(t, job.release) + job.length[r];
            value += job.weight * t;
          }
          SCOPED_TRACE(testing::Message() << "machine " << r << ": " << diagram_test::describe(order));
          const auto found = cheapest.find({r, order});
          ASSERT_NE(found, cheapest.end());
          EXPECT_DOUBLE_EQ(found->second, static_cast<double>(value));
        } while (std::next_permutation(order.begin(), order.end()));
      }
    }
    EXPECT_EQ(cheapest.size(), sequences);
  }
}

}  // namespace refinement_test
}  // namespace vorlan::scheduling
