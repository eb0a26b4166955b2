// The branch-and-refine engine on a toy problem: choose one of k options,
// each an arc from the root to the terminal with its cost; some options are
// "no solution" (the tree branches them away: the child forbids the
// option). The engine must end at the cheapest acceptable option, publish
// only bounds at or below it, and end infeasible when none is acceptable.
#include "scheduling/colelim/BranchAndRefine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "diagrams/DecisionDiagramView.h"
#include "diagrams/DiagramTestPrograms.h"

namespace vorlan::scheduling {
namespace branch_and_refine_test {

using diagram_test::IntDiagram;
using diagram_test::IntState;
using diagram_test::ScriptedProgram;

class TraceSink final : public TraceHandler {
 public:
  // Appends by the given length and so does not depend on a terminating zero.
  void write(const char* text, std::int32_t length) override { received.append(text, static_cast<std::size_t>(length)); }
  // Cuts the first eight characters off each line, so tests compare the message without what is
  // printed before it. A shorter line is kept whole.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(received);
    for (std::string line; std::getline(in, line);) out.push_back(line.size() >= 8 ? line.substr(8) : line);
    return out;
  }
  std::string received;
};

// A node of the toy tree: the diagram with some options forbidden
// (capacity 0).
class OptionView final : public AbstractDecisionDiagramView<IntState, int> {
 public:
  // The views share one diagram, but each has its own capacity map. A LEMON arc map stays attached
  // to its graph and grows as arcs are added, so it can be created before the diagram is compiled.
  OptionView(IntDiagram& diagram, std::set<int> forbidden)
      : AbstractDecisionDiagramView<IntState, int>(&diagram), forbidden(std::move(forbidden)), capacities_(diagram.graph()) {}

  int capacity(int32_t arc) const override { return capacities_[graph().arcFromId(arc)]; }
  const lemon::ListDigraph::ArcMap<int>& capacityMap() const override { return capacities_; }
  // No path ever needs refining here, so the engine's outcome depends on flows and branching
  // alone.
  bool refine(std::vector<Path>&) override { return false; }
  int compile() override {
    ++evaluations;
    // The shared diagram must be compiled first, since its arcs and labels are read below. Any
    // result other than 1 is passed on and leaves the capacities as they were.
    const int s = AbstractDecisionDiagramView<IntState, int>::compile();
    if (s != 1) return s;
    forEachArc([this](int32_t arc) {
      // Forbidding an option sets its capacity to 0 in this view alone; the arc stays in the
      // shared graph for the other nodes.
      capacities_[graph().arcFromId(arc)] = forbidden.count(label(arc)) != 0 ? 0 : wrapped_->capacity(arc);
      return false;
    });
    return 1;
  }

  // Read during compile, so a change takes effect only at the next compile.
  std::set<int> forbidden;
  int evaluations = 0;

 private:
  lemon::ListDigraph::ArcMap<int> capacities_;
};

class OptionTree final : public FlowBranchingConstraintTree<IntState, int> {
 public:
  OptionTree(IntDiagram& diagram, std::set<int> notSolutions) : diagram_(diagram), notSolutions_(std::move(notSolutions)) {
    nodes.push_back(std::make_unique<OptionView>(diagram, std::set<int>{}));
  }
  // The label of the first arc on the first path is the chosen option. Returning false accepts the
  // flow as a solution; otherwise one child inherits the node's forbidden options plus this one.
  // If 1 and 2 are no solutions, the nodes forbid {}, then {1}, then {1, 2}.
  bool branch(uint32_t node, const FlowSolution<IntState, int>& flow, const AddChild& addChild) override {
    ++branchCalls;
    int chosen = flow.paths.at(0).at(0).label;
    if (notSolutions_.count(chosen) == 0) return false;
    std::set<int> forbidden = nodes[node]->forbidden;
    forbidden.insert(chosen);
    nodes.push_back(std::make_unique<OptionView>(diagram_, forbidden));
    // The child is stored before it is announced, so nodeView can already answer for its number.
    addChild(static_cast<uint32_t>(nodes.size() - 1));
    return true;
  }
  AbstractDecisionDiagram<IntState, int>& nodeView(uint32_t node) override { return *nodes.at(node); }

  // Held by pointer, so references handed out by nodeView stay valid when the vector grows.
  std::vector<std::unique_ptr<OptionView>> nodes;
  int branchCalls = 0;

 private:
  IntDiagram& diagram_;
  std::set<int> notSolutions_;
};

class RecordingCallback final : public BranchAndRefineCallback<IntState, int> {
 public:
  void tick() override {
    ++ticks;
    // Stops at one exact tick; the default 0 turns this off. The engine pointer must be set for a
    // stop or a cutoff to have any effect.
    if (stopAtTick > 0 && ticks == stopAtTick && engine != nullptr) engine->stop();
  }
  // Keeps the second value of the pair, which is the one the tests compare with the optimum.
  void newBound(std::pair<double, double> bound) override { bounds.push_back(bound.second); }
  void synchronize() override {
    ++iterationStarts;
    // Runs at each synchronize call, so the cutoff is offered again and again; the engine has to
    // accept repeats.
    if (upperBoundToSet && engine != nullptr) engine->setUpperBound(*upperBoundToSet);
  }
  void incumbentFlow(std::optional<FlowSolution<IntState, int>>&) override {}
  void onSolution(const BranchAndRefineNode& node, const FlowSolution<IntState, int>& flow) override {
    solutions.emplace_back(node.bound, flow.paths.at(0).at(0).label);
  }

  BranchAndRefine<IntState, int>* engine = nullptr;
  int ticks = 0;
  int stopAtTick = 0;
  int iterationStarts = 0;
  std::optional<double> upperBoundToSet;
  std::vector<double> bounds;
  std::vector<std::pair<double, int>> solutions;
};

// Options 1..k from value 0 to the terminal value 9, with their costs.
struct OptionProblem {
  explicit OptionProblem(const std::vector<double>& costs) {
    program.root = 0;
    program.layers = 1;
    program.terminals[9] = true;
    program.capacityOfLabel = [](int) { return 1; };
    for (std::size_t i = 0; i < costs.size(); ++i) {
      // Labels start at 1 while costs are indexed from 0, so option i has costs[i - 1]. The arcs
      // all lead to value 9, which makes a path a single choice.
      program.moves[0].push_back({static_cast<int>(i + 1), 9, costs[i]});
    }
    diagram = std::make_unique<IntDiagram>(&program, &program);
  }
  // The diagram keeps pointers to the program. Declared first, the program is destroyed last, and
  // moving this struct would leave those pointers behind.
  ScriptedProgram program;
  std::unique_ptr<IntDiagram> diagram;
};

BranchAndRefineSettings lpSettings() {
  BranchAndRefineSettings s;
  s.flowSolverKind = 2;
  s.exactOnSuccess = 1;
  s.traceChannel = 1;
  return s;
}

// The step limit turns an engine that never finishes into a failed status check instead of a
// hanging test. A status of kFeasible is not final, so stepping goes on from there.
BranchAndRefineStatus runToEnd(BranchAndRefine<IntState, int>& engine, int maxSteps = 1000) {
  for (int i = 0; i < maxSteps && !isFinal(engine.status()); ++i) engine.runStep();
  return engine.status();
}

TEST(BranchAndRefineTest, BestFirstEndsAtTheCheapestAcceptableOptionOnRandomInstances) {
  std::mt19937 rng(20240611);
  for (int trial = 0; trial < 40; ++trial) {
    const int k = 1 + static_cast<int>(rng() % 6);
    std::vector<double> costs;
    std::set<int> notSolutions;
    for (int i = 1; i <= k; ++i) {
      // Whole costs from 0 to 19 make ties likely, so some instances have several cheapest
      // options.
      costs.push_back(static_cast<double>(rng() % 20));
      if (rng() % 2 == 0) notSolutions.insert(i);
    }
    std::ostringstream text;
    text << "costs";
    for (double c : costs) text << " " << c;
    text << ", not solutions";
    for (int o : notSolutions) text << " " << o;
    SCOPED_TRACE(text.str());
    std::optional<double> optimum;
    for (int i = 1; i <= k; ++i) {
      // Finds the expected result by trying every option; it stays empty when all of them are no
      // solutions.
      if (notSolutions.count(i) == 0 && (!optimum || costs[static_cast<std::size_t>(i - 1)] < *optimum)) {
        optimum = costs[static_cast<std::size_t>(i - 1)];
      }
    }
    OptionProblem p(costs);
    OptionTree tree(*p.diagram, notSolutions);
    BranchAndRefine<IntState, int> engine(tree, 1, 0, lpSettings());
    RecordingCallback callback;
    engine.callbacks.push_back(&callback);
    const BranchAndRefineStatus end = runToEnd(engine);
    if (!optimum) {
      EXPECT_EQ(end, BranchAndRefineStatus::kInfeasible);
      EXPECT_TRUE(callback.solutions.empty());
      // Bounds from option costs are at most 19 and are allowed here. A huge value would mean that
      // the bound of an empty problem was published.
      for (double b : callback.bounds) EXPECT_LT(b, 1e9) << "a bound was published for an infeasible problem";
      continue;
    }
    EXPECT_EQ(end, BranchAndRefineStatus::kClosed);
    ASSERT_TRUE(engine.incumbentValue().has_value());
    EXPECT_DOUBLE_EQ(*engine.incumbentValue(), *optimum);
    // Nodes are taken by lowest bound, so the first accepted option is already the cheapest. With
    // costs 3, 5, 7 and option 1 refused, the child's bound 5 is accepted and 7 is never tried.
    ASSERT_EQ(callback.solutions.size(), 1u);
    EXPECT_DOUBLE_EQ(callback.solutions[0].first, *optimum);
    // On a tie either option may be chosen, so its acceptability is checked and not its number.
    EXPECT_EQ(notSolutions.count(callback.solutions[0].second), 0u);
    ASSERT_FALSE(callback.bounds.empty());
    for (std::size_t i = 0; i < callback.bounds.size(); ++i) {
      EXPECT_LE(callback.bounds[i], *optimum + 1e-9) << "bound " << i;
      if (i > 0) {
        // Bounds must rise strictly: with costs 4 and 4 and option 1 refused, root and child share
        // the bound 4, which may be published once.
        EXPECT_GT(callback.bounds[i], callback.bounds[i - 1]) << "bound " << i;
      }
    }
    EXPECT_DOUBLE_EQ(callback.bounds.back(), *optimum);
    EXPECT_EQ(engine.openNodeCount(), 0u);
    // Once closed, further steps change nothing.
    EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kClosed);
  }
}

TEST(BranchAndRefineTest, RootWithoutFeasibleFlowIsDroppedAndTheNextStepEndsInfeasible) {
  OptionProblem p({3, 4});
  OptionTree tree(*p.diagram, {});
  // Set before the root is compiled, so both arcs get capacity 0 and no flow reaches the terminal.
  tree.nodes[0]->forbidden = {1, 2};
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {5, &sink};
  ScopedTraceContext scope(&context);
  BranchAndRefine<IntState, int> engine(tree, 1, 0, lpSettings());
  RecordingCallback callback;
  engine.callbacks.push_back(&callback);
  // Dropping the root empties the queue, but the step still reports running; the next step finds
  // nothing open and ends the search.
  EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kRunning);
  EXPECT_EQ(engine.openNodeCount(), 0u);
  const std::vector<std::string> first = sink.lines();
  // Searches all lines, since the step may trace others around this one.
  EXPECT_NE(std::find(first.begin(), first.end(), "Column elimination: Flow problem was found infeasible"), first.end())
      << sink.received;
  EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kInfeasible);
  const std::vector<std::string> all = sink.lines();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), "Branch-and-refine: No feasible solution was found") << sink.received;
  EXPECT_TRUE(callback.bounds.empty());
  EXPECT_TRUE(callback.solutions.empty());
  EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kInfeasible);
}

TEST(BranchAndRefineTest, AStopInTheFirstIterationPostsNoBound) {
  // The stop comes at the first tick (the flow solver's model building),
  // or later within the first iteration.
  for (int stopAt = 1; stopAt <= 3; ++stopAt) {
    SCOPED_TRACE("stop at tick " + std::to_string(stopAt));
    OptionProblem p({3, 4, 5});
    OptionTree tree(*p.diagram, {});
    BranchAndRefine<IntState, int> engine(tree, 1, 0, lpSettings());
    RecordingCallback callback;
    callback.engine = &engine;
    // The three options are all acceptable, so without the stop the first iteration would find a
    // solution; an early bound or incumbent would show up below.
    callback.stopAtTick = stopAt;
    engine.callbacks.push_back(&callback);
    EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kInterrupted);
    EXPECT_TRUE(callback.bounds.empty());
    EXPECT_TRUE(callback.solutions.empty());
    EXPECT_FALSE(engine.incumbentValue().has_value());
    // A further step must not resume the search or publish what the stopped one had computed.
    EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kInterrupted);
    EXPECT_TRUE(callback.bounds.empty());
  }
}

TEST(BranchAndRefineTest, AStopBeforeTheFirstStepEndsInterrupted) {
  OptionProblem p({3, 4});
  OptionTree tree(*p.diagram, {});
  BranchAndRefine<IntState, int> engine(tree, 1, 0, lpSettings());
  RecordingCallback callback;
  engine.callbacks.push_back(&callback);
  // The request is made while no step is running and must be remembered until the first one.
  engine.stop();
  EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kInterrupted);
  EXPECT_TRUE(callback.bounds.empty());
}

TEST(BranchAndRefineTest, ANodeWhoseBoundExceedsTheUpperBoundIsDroppedSilently) {
  // Option 1 costs 3 but is no solution; its child's bound 12.5 lies above
  // the cutoff 12 of an outside schedule, so the child is dropped.
  OptionProblem p({3, 12.5});
  OptionTree tree(*p.diagram, {1});
  TraceSink sink;
  TraceContext context;
  context.channel(TraceChannel::Scheduling) = {4, &sink};
  ScopedTraceContext scope(&context);
  BranchAndRefine<IntState, int> engine(tree, 1, 0, lpSettings());
  RecordingCallback callback;
  callback.engine = &engine;
  // Handed to the engine during synchronize, so it is in force before the child's flow is judged.
  callback.upperBoundToSet = 12;
  engine.callbacks.push_back(&callback);
  EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kRunning);  // the root branches
  EXPECT_EQ(engine.openNodeCount(), 1u);
  EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kRunning);  // the child is dropped
  EXPECT_EQ(engine.openNodeCount(), 0u);
  EXPECT_TRUE(callback.solutions.empty());
  ASSERT_TRUE(engine.upperBound().has_value());
  EXPECT_DOUBLE_EQ(*engine.upperBound(), 12);
  // A higher cutoff is not kept.
  engine.setUpperBound(20);
  EXPECT_DOUBLE_EQ(*engine.upperBound(), 12);
  // The cutoff came from outside and no flow was accepted under it, so the search ends as
  // infeasible and not as closed.
  EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kInfeasible);
  for (double b : callback.bounds) EXPECT_LE(b, 12.5);
}

TEST(BranchAndRefineTest, AcceptedSolutionIsFeasibleWhileABetterNodeIsOpenAndOptimalWithinTheTolerance) {
  struct Case {
    double openBound;
    BranchAndRefineStatus expected;
  };
  // Option 1 (cost openBound) is no solution: the root branches into child
  // A (option 1 forbidden: 10) and child B (options 1 and 2 forbidden: 50),
  // both queued with the root's bound openBound. A is taken first and its
  // flow accepted at 10 while B waits with openBound.
  const Case cases[] = {{9.99999, BranchAndRefineStatus::kClosed}, {9.9999, BranchAndRefineStatus::kFeasible}};
  for (const Case& c : cases) {
    SCOPED_TRACE("open bound " + std::to_string(c.openBound));
    OptionProblem p({c.openBound, 10.0, 50.0});
    class TwoChildren final : public FlowBranchingConstraintTree<IntState, int> {
     public:
      explicit TwoChildren(IntDiagram& d) : d_(d) { nodes.push_back(std::make_unique<OptionView>(d, std::set<int>{})); }
      bool branch(uint32_t node, const FlowSolution<IntState, int>& flow, const AddChild& addChild) override {
        const int chosen = flow.paths.at(0).at(0).label;
        // Only option 1 branches; A chooses option 2 and B option 3, and both would be accepted.
        if (chosen != 1) return false;
        (void)node;
        // A is added before B. Their bounds are equal, so the test relies on the engine taking the
        // first one added.
        nodes.push_back(std::make_unique<OptionView>(d_, std::set<int>{1}));
        addChild(static_cast<uint32_t>(nodes.size() - 1));
        nodes.push_back(std::make_unique<OptionView>(d_, std::set<int>{1, 2}));
        addChild(static_cast<uint32_t>(nodes.size() - 1));
        return true;
      }
      AbstractDecisionDiagram<IntState, int>& nodeView(uint32_t node) override { return *nodes.at(node); }
      std::vector<std::unique_ptr<OptionView>> nodes;

     private:
      IntDiagram& d_;
    } tree(*p.diagram);
    BranchAndRefine<IntState, int> engine(tree, 1, 0, lpSettings());
    RecordingCallback callback;
    engine.callbacks.push_back(&callback);
    EXPECT_EQ(engine.runStep(), BranchAndRefineStatus::kRunning);
    EXPECT_EQ(engine.openNodeCount(), 2u);
    // The root branched in the first step, so this one evaluates A and accepts 10; the status then
    // depends on the bound B still carries.
    EXPECT_EQ(engine.runStep(), c.expected);
    ASSERT_EQ(callback.solutions.size(), 1u);
    EXPECT_DOUBLE_EQ(callback.solutions[0].first, 10.0);
    if (c.expected == BranchAndRefineStatus::kFeasible) {
      // Child B's flow (50) is above the incumbent: the engine closes.
      EXPECT_EQ(runToEnd(engine), BranchAndRefineStatus::kClosed);
      // The final bound is the incumbent's 10, not B's 50, as a bound above a known solution would
      // be wrong.
      EXPECT_DOUBLE_EQ(callback.bounds.back(), 10.0);
    }
  }
}

TEST(BranchAndRefineTest, IterationsAreCountedAcrossNodesAndEveryNodeIsEvaluatedWhenTaken) {
  OptionProblem p({1, 2, 3, 4});
  OptionTree tree(*p.diagram, {1, 2, 3});
  BranchAndRefine<IntState, int> engine(tree, 1, 0, lpSettings());
  EXPECT_EQ(runToEnd(engine), BranchAndRefineStatus::kClosed);
  EXPECT_DOUBLE_EQ(*engine.incumbentValue(), 4);
  // The nodes forbid {}, {1}, {1, 2} and {1, 2, 3} and take one iteration each, so the counter
  // must run on from node to node to reach 4.
  EXPECT_EQ(engine.columnElimination().iteration, 4u);
  ASSERT_EQ(tree.nodes.size(), 4u);
  // A second compile of a node would raise its count to 2, and a node that was queued but never
  // taken would stay at 0.
  for (const auto& view : tree.nodes) EXPECT_EQ(view->evaluations, 1);
}

}  // namespace branch_and_refine_test
}  // namespace vorlan::scheduling
