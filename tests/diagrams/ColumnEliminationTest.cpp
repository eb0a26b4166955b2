/*
 * Drives the column elimination loop: compile a diagram, solve a flow on it, report the bound,
 * refine the conflicts on the flow's paths, repeat. The first tests use a Fixture whose solver and
 * diagram replay scripted answers, so a test decides how a step ends and then reads the state, the
 * listener log, trace lines and files. Others let the loop create its own solver from a kind
 * number. The last ones run real solvers on random instances, removing conflicts first by deleting
 * arcs and then with the real refiner, and compare the final bound with an enumeration.
 */
#include "diagrams/ColumnElimination.h"
#include "diagrams/DecisionDiagramRefiner.h"

#include "diagrams/DiagramTestPrograms.h"
#include "diagrams/TraceLines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace vorlan::column_elimination_test {

using diagram_test::IntDiagram;
using diagram_test::IntState;
using diagram_test::IntStateEqual;
using diagram_test::IntStateHash;
using diagram_test::ScriptedProgram;
using Loop = ColumnEliminationLoop<IntState, int>;
using Path = DiagramPath<IntState, int>;
using DiagramBase = DecisionDiagramBase<IntState, IntStateHash, IntStateEqual, int>;
using Bound = std::pair<double, double>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Root 0 reaches terminal 9 through 1 (labels 1 then 3) or 2 (labels 2 then
// 4): 4 nodes, 4 arcs, capacity 1 each.
ScriptedProgram diamondProgram() {
  ScriptedProgram program;
  program.root = 0;
  program.layers = 2;
  // A move is label, target state and cost. The path 0-1-9 costs 1 + 1 = 2 and 0-2-9 costs 2 + 1 =
  // 3, so a real solver has to arrive at 2.
  program.moves[0] = {{1, 1, 1.0}, {2, 2, 2.0}};
  program.moves[1] = {{3, 9, 1.0}};
  program.moves[2] = {{4, 9, 1.0}};
  program.terminals[9] = true;
  program.capacityOfLabel = [](int) { return 1; };
  return program;
}

// A diagram whose refinement answers are scripted (false once the script is
// exhausted) and whose compilation result can be forced.
class ScriptedDiagram : public IntDiagram {
 public:
  // DiagramBase is a virtual base, so the most derived class has to construct it; the initialiser
  // inside IntDiagram is not used for this object.
  explicit ScriptedDiagram(ScriptedProgram* program) : DiagramBase(nullptr), IntDiagram(program, nullptr) {}

  bool refine(std::vector<Path>& paths) override {
    // Keeps a copy, so a test can compare the paths later, whatever becomes of the caller's
    // vector.
    refinedPaths.push_back(paths);
    const size_t call = refineCalls++;
    // The running past the script's end answers false, which means nothing was refined. A fixture
    // without answers therefore reaches Optimal in its first step if the flow is solved and whole.
    return call < refineAnswers.size() && refineAnswers[call];
  }
  int compile() override {
    ++compileCalls;
    // A forced result builds no diagram at all; without one the real compilation runs and may
    // itself report that it was stopped.
    return forcedCompile ? *forcedCompile : IntDiagram::compile();
  }

  std::vector<bool> refineAnswers;
  size_t refineCalls = 0;
  std::vector<std::vector<Path>> refinedPaths;
  int compileCalls = 0;
  std::optional<int> forcedCompile;
};

// A flow solver that plays a script of (status, value, fractional): a
// Solved or InProgress run records the diagram's first root-to-terminal path,
// with flow 1 or, when fractional, 0.5. Past the script's end it repeats its
// last entry. Ticks its listeners once per run.
class ScriptedFlow : public AbstractFlowSolver<IntState, int> {
 public:
  struct Run {
    FlowStatus status;
    double value;
    bool fractional;
  };

  ScriptedFlow(IntDiagram& diagram, std::vector<Run> script)
      : AbstractFlowSolver(diagram, 1), graphDiagram(&diagram), script(std::move(script)) {}

  double objectiveValue() override { return current().value; }
  double arcFlow(int32_t) override { return 0.0; }
  FlowStatus run() override {
    // Counted before the tick, so a listener called from inside the solve already sees a run count
    // above 0, and current() picks this run's entry.
    ++runs;
    tickListeners();
    const Run& r = current();
    if (r.status == FlowStatus::Solved || r.status == FlowStatus::InProgress) {
      Path path;
      int32_t node = graphDiagram->root();
      while (node != graphDiagram->terminal()) {
        int32_t arc = -1;
        // A node before the terminal needs an out-arc; without one, arc would stay -1 and be
        // passed to target().
        graphDiagram->forEachOutArc(node, [&arc](int32_t a) {
          arc = a;
          return true;
        });
        const int32_t to = graphDiagram->target(arc);
        // The step points at the diagram's own states, so the diagram must outlive the solution
        // that holds the path.
        path.push_back({&graphDiagram->state(node), &graphDiagram->state(to), graphDiagram->label(arc), node, to, arc});
        node = to;
      }
      // The solver is built for a flow of 1, so a path carrying 0.5 makes the solution fractional.
      solution_.addPath(std::move(path), r.fractional ? 0.5 : 1.0);
    }
    return r.status;
  }

  // Run 1 reads entry 0; with three entries, run 5 reads min(4, 2) = 2, the last. Before the first
  // run the subtraction wraps to the largest size_t, which also gives the last entry. The script
  // must not be empty.
  const Run& current() const { return script[std::min<size_t>(static_cast<size_t>(runs) - 1, script.size() - 1)]; }
  size_t listenerCount() const { return listeners_.size(); }

  IntDiagram* graphDiagram;
  std::vector<Run> script;
  int runs = 0;
};

// Records every call, by listener, in one shared log; onTick runs on every
// tick.
class RecordingListener : public VrpColElimCallback<IntState, int> {
 public:
  RecordingListener(std::string name, std::vector<std::string>* log) : name(std::move(name)), log(log) {}
  void tick() override {
    ++ticks;
    // Logged before the hook runs, so the tick is on record even when the hook stops the loop.
    log->push_back(name + ":tick");
    if (onTick) onTick();
  }
  void newBound(Bound bound) override {
    bounds.push_back(bound);
    log->push_back(name + ":bound");
  }
  void synchronize() override { log->push_back(name + ":synchronize"); }
  void incumbentFlow(std::optional<FlowSolution<IntState, int>>&) override { log->push_back(name + ":incumbent"); }

  std::string name;
  std::vector<std::string>* log;
  // The first value of a pair is the loop's collection bound, the second the bound from the flow.
  std::vector<Bound> bounds;
  int ticks = 0;
  std::function<void()> onTick;
};

// The arc ids of paths, for comparisons.
std::vector<std::vector<int32_t>> arcsOf(const std::vector<Path>& paths) {
  // The order of the paths and of their steps is kept, so two results are equal only if both agree
  // in order too.
  std::vector<std::vector<int32_t>> arcs;
  for (const Path& path : paths) {
    arcs.emplace_back();
    for (const auto& step : path) arcs.back().push_back(step.arc);
  }
  return arcs;
}

// A fresh directory made current for the test's lifetime (the loop writes
// DOT files under bare names).
class TempWorkingDirectory {
 public:
  TempWorkingDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlan-colelim-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, hence the writable string. On
    // failure the constructor throws before the working directory has changed, so there is nothing
    // to undo.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~TempWorkingDirectory() {
    // Leaves the directory before deleting it, so the process is never left standing in a removed
    // one. The working directory belongs to the whole process, so two of these objects must not
    // overlap on different threads.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  std::set<std::string> files() const {
    // A set, since the order in which a directory is listed is unspecified.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) names.insert(entry.path().filename().string());
    return names;
  }
  std::string read(const std::string& name) const {
    // A file that cannot be opened reads as an empty string, and a check that some text is absent
    // would then pass. The names from files() therefore need checking as well.
    std::ifstream in(path_ / name);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// A diagram, a loop on it with a scripted flow solver, and one listener.
struct Fixture {
  explicit Fixture(std::vector<ScriptedFlow::Run> script, std::vector<bool> refineAnswers = {})
      : program(diamondProgram()), diagram(&program), loop(&diagram, diagramDotWriter(static_cast<DiagramBase&>(diagram))),
        listener("a", &log) {
    diagram.refineAnswers = std::move(refineAnswers);
    // The loop calls this later, when it first needs a solver, so the script is captured by value.
    // The captured this ties the lambda to the fixture's address: a Fixture must not be copied or
    // moved.
    loop.flowSolverFactory = [this, script](Loop&) {
      ++factoryCalls;
      auto solver = std::make_unique<ScriptedFlow>(diagram, script);
      // The loop will own the solver; this plain pointer is taken before ownership passes on and
      // is good only as long as the loop keeps that solver.
      flow = solver.get();
      return solver;
    };
    loop.addListener(&listener);
  }
  // Listeners also tick during compilation, when no solver exists yet; that counts as 0 runs.
  int runs() const { return flow == nullptr ? 0 : flow->runs; }

  // The order of these members matters: the diagram is built from the program and the loop from
  // the diagram. In reverse, the loop and the solver it owns go before the diagram they point
  // into.
  ScriptedProgram program;
  ScriptedDiagram diagram;
  Loop loop;
  std::vector<std::string> log;
  RecordingListener listener;
  ScriptedFlow* flow = nullptr;
  int factoryCalls = 0;
};

ScriptedFlow::Run solved(double value, bool fractional = false) { return {FlowStatus::Solved, value, fractional}; }

TEST(ColumnEliminationLoop, ReportsOnlyBoundsThatImprove) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values;
    std::vector<double> reported;
    double best;
  };
  const std::vector<Case> cases = {
      {{10.0, 10.0, 12.5}, {10.0, 12.5}, 12.5},
      {{5.0, 3.0, 7.0, 6.0}, {5.0, 7.0}, 7.0},
      {{nan, 2.0, nan}, {2.0}, 2.0},
  };
  for (const Case& c : cases) {
    std::vector<ScriptedFlow::Run> script;
    for (double v : c.values) script.push_back(solved(v));
    // Refinement succeeds in every step, so the loop never reaches a final state before all values
    // have been played.
    Fixture f(script, std::vector<bool>(c.values.size(), true));
    TraceLines trace(2, 0);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(f.loop.step(), LoopState::Refined);
    std::vector<double> reported;
    // Traced for 5, 3, 7, 6: 3 does not beat 5, 7 does, 6 does not beat 7, so 5 and 7 are
    // reported. A NaN is neither reported nor kept as the best.
    for (const Bound& b : f.listener.bounds) reported.push_back(b.second);
    EXPECT_EQ(reported, c.reported) << "values starting " << c.values[0];
    EXPECT_EQ(f.loop.bestBound, c.best);
    EXPECT_EQ(f.loop.iteration, c.values.size());
    EXPECT_EQ(f.factoryCalls, 1) << "one solver for the loop's whole life";
    size_t improvedLines = 0;
    // rfind with position 0 can match only at the start of the line, so this tests for a prefix;
    // the result adds 0 or 1.
    for (const std::string& line : trace.lines()) improvedLines += line.rfind("Column elimination: Improved best bound: ", 0) == 0;
    EXPECT_EQ(improvedLines, c.reported.size());
  }
  // Played again with a fresh fixture to pin the exact text and the exact order of calls, where
  // the second solve repeats the value 10.
  Fixture f({solved(10.0), solved(10.0), solved(12.5)}, {true, true, true});
  TraceLines trace(2, 0);
  for (int i = 0; i < 3; ++i) f.loop.step();
  EXPECT_EQ(trace.count("Column elimination: Improved best bound: 10.000000"), 1u);
  EXPECT_EQ(trace.count("Column elimination: Improved best bound: 12.500000"), 1u);
  // The compiler ticks once per expanded node (3), then per iteration:
  // synchronize, the solver's tick, a bound on the first and third only, the
  // loop's tick before refining.
  const std::vector<std::string> expected = {"a:tick", "a:tick", "a:tick",
                                             "a:synchronize", "a:tick", "a:bound", "a:tick",
                                             "a:synchronize", "a:tick", "a:tick",
                                             "a:synchronize", "a:tick", "a:bound", "a:tick"};
  EXPECT_EQ(f.log, expected);
}

TEST(ColumnEliminationLoop, BoundPairStartsWithTheCollectionBound) {
  Fixture f({solved(7.5)});
  f.loop.collectionBound = 3;
  EXPECT_EQ(f.loop.step(), LoopState::Optimal);
  EXPECT_EQ(f.listener.bounds, (std::vector<Bound>{{3.0, 7.5}}));
}

TEST(ColumnEliminationLoop, TraceLinesFollowTheSelectedChannel) {
  const std::string improved = "Column elimination: Improved best bound: 7.500000";
  const std::string size = "Column elimination: Current DD size: 4 nodes and 4 arcs";
  const std::string compiled = "Column elimination: Initial DD compilation completed (4 nodes, 4 arcs)";
  struct Case {
    int32_t channel;
    int vrpVerbosity;
    int schedulingVerbosity;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {0, 1, 9, {}},
      {0, 2, 0, {compiled, improved}},
      {0, 3, 0, {compiled, improved, size}},
      {1, 9, 4, {}},
      {1, 0, 5, {compiled, improved}},
      {1, 0, 6, {compiled, improved, size}},
      {2, 9, 9, {}},
  };
  for (const Case& c : cases) {
    Fixture f({solved(7.5)});
    f.loop.traceChannel = c.channel;
    // Channel 0 follows the first verbosity and prints from 2 on, with the size line from 3;
    // channel 1 follows the second, with 5 and 6. Channel 2 prints nothing even at 9. The
    // verbosity of the channel not selected has no influence.
    TraceLines trace(c.vrpVerbosity, c.schedulingVerbosity);
    f.loop.step();
    EXPECT_EQ(trace.lines(), c.lines) << "channel " << c.channel << " verbosities " << c.vrpVerbosity << ' '
                                      << c.schedulingVerbosity;
  }
}

TEST(ColumnEliminationLoop, DumpsTheDiagramAroundEachSolve) {
  {
    TempWorkingDirectory dir;
    Fixture f({solved(1.0), solved(2.0)}, {true, false});
    f.loop.dumpDiagrams = true;
    EXPECT_EQ(f.loop.step(), LoopState::Refined);
    // The diagram is written once after compilation and then before and after each solve, numbered
    // by iteration from 1.
    EXPECT_EQ(dir.files(), (std::set<std::string>{"initial_dd.dot", "dd_1.dot", "dd_1_sol.dot"}));
    EXPECT_EQ(f.loop.step(), LoopState::Optimal);
    EXPECT_EQ(dir.files(), (std::set<std::string>{"initial_dd.dot", "dd_1.dot", "dd_1_sol.dot", "dd_2.dot",
                                                  "dd_2_sol.dot"}));
    EXPECT_EQ(dir.read("initial_dd.dot").find("darkgreen"), std::string::npos);
    EXPECT_EQ(dir.read("dd_1.dot").find("darkgreen"), std::string::npos);
    // The arcs of the solution's path are highlighted.
    std::ostringstream expected;
    // The comparison works after the step because the scripted refine changes no arcs: the diagram
    // is still the one that was dumped.
    static_cast<const DiagramBase&>(f.diagram).writeDot(expected, &f.flow->solution());
    EXPECT_EQ(dir.read("dd_2_sol.dot"), expected.str());
    EXPECT_NE(dir.read("dd_2_sol.dot").find("darkgreen"), std::string::npos);
  }
  {
    TempWorkingDirectory dir;
    Fixture f({solved(1.0), solved(2.0)}, {true, false});
    f.loop.run();
    EXPECT_TRUE(dir.files().empty()) << "nothing is written without the flag";
  }
  {
    TempWorkingDirectory dir;
    Fixture f({{FlowStatus::Infeasible, 0.0, false}});
    f.loop.dumpDiagrams = true;
    EXPECT_EQ(f.loop.step(), LoopState::Infeasible);
    // An infeasible flow has no paths to highlight, so the file for the solution is missing while
    // the one before the solve is there.
    EXPECT_EQ(dir.files(), (std::set<std::string>{"initial_dd.dot", "dd_1.dot"}));
  }
}

TEST(ColumnEliminationLoop, CompilationThatDoesNotCompleteEndsTheLoopSilently) {
  struct Case {
    std::optional<int> forced;  // empty: a real compilation stopped before it starts
    LoopState state;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {std::nullopt, LoopState::Stopped, {"Column elimination: Initial DD compilation interrupted"}},
      {2, LoopState::Stopped, {"Column elimination: Initial DD compilation interrupted"}},
      {3, LoopState::Stopped, {"Column elimination: Initial DD compilation interrupted (max DD size exceeded)"}},
      {4, LoopState::Infeasible, {}},
  };
  for (const Case& c : cases) {
    TempWorkingDirectory dir;
    Fixture f({solved(1.0)});
    f.loop.dumpDiagrams = true;
    f.diagram.forcedCompile = c.forced;
    // The real compilation meets the stop before it expands its first node and returns 2, the same
    // code as the forced case below it, which value_or(2) relies on.
    if (!c.forced) f.diagram.stop();
    TraceLines trace(3, 0);
    EXPECT_EQ(f.loop.step(), c.state);
    EXPECT_EQ(f.diagram.status, c.forced.value_or(2));
    EXPECT_EQ(trace.lines(), c.lines);
    // No node was expanded, so there are no compiler ticks. Result 4 reports no infinite bound
    // either, unlike an infeasible flow; only the loop's state tells the caller.
    EXPECT_TRUE(f.log.empty()) << "no listener call";
    EXPECT_EQ(f.loop.flowSolver, nullptr);
    EXPECT_EQ(f.factoryCalls, 0);
    EXPECT_TRUE(dir.files().empty());
    // The outcome is final: a second step returns the same state without compiling again.
    EXPECT_EQ(f.loop.step(), c.state);
    EXPECT_EQ(f.diagram.compileCalls, 1) << "compiled once";
    EXPECT_EQ(f.program.expansions, 0);
  }
}

TEST(ColumnEliminationLoop, InfeasibleFlowReportsAnInfiniteBoundOnce) {
  Fixture f({{FlowStatus::Infeasible, 0.0, false}});
  std::vector<std::string> log;
  RecordingListener second("b", &log);
  f.loop.addListener(&second);
  TraceLines trace(2, 0);
  EXPECT_EQ(f.loop.step(), LoopState::Infeasible);
  for (const RecordingListener* l : {&f.listener, &second}) {
    // The 0 is the collection bound, which was not set here; infinity says that no path can carry
    // the flow.
    EXPECT_EQ(l->bounds, (std::vector<Bound>{{0.0, kInf}}));
  }
  EXPECT_EQ(trace.count("Column elimination: Flow problem was found infeasible"), 1u);
  EXPECT_EQ(f.diagram.refineCalls, 0u);
  EXPECT_EQ(f.loop.step(), LoopState::Infeasible);
  EXPECT_EQ(f.runs(), 1) << "a final state calls nothing";
  EXPECT_EQ(f.listener.bounds.size(), 1u);
}

TEST(ColumnEliminationLoop, EndStateOfAnIterationFollowsFlowAndRefinement) {
  struct Case {
    ScriptedFlow::Run run;
    bool refined;
    int32_t acceptFractional;
    LoopState state;
  };
  const std::vector<Case> cases = {
      {solved(1.0), true, 0, LoopState::Refined},
      {solved(1.0, true), true, 1, LoopState::Refined},
      {solved(1.0), false, 0, LoopState::Optimal},
      {solved(1.0, true), false, 0, LoopState::Unsettled},
      {solved(1.0, true), false, 1, LoopState::Optimal},
      {solved(1.0, true), false, 2, LoopState::Unsettled},
      {{FlowStatus::InProgress, 1.0, false}, false, 1, LoopState::Unsettled},
      {{FlowStatus::InProgress, 1.0, false}, true, 0, LoopState::Refined},
      {{FlowStatus::Interrupted, 1.0, false}, true, 0, LoopState::Stopped},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Fixture f({c.run}, {c.refined});
    f.loop.acceptFractional = c.acceptFractional;
    // A successful refinement gives Refined whether the flow is whole, fractional or unfinished.
    // Without one, a solved whole flow is Optimal, and a solved fractional one only if
    // acceptFractional is exactly 1: the value 2 leaves it Unsettled. An unfinished run stays
    // Unsettled even with a whole flow.
    EXPECT_EQ(f.loop.step(), c.state) << "case " << i;
    EXPECT_EQ(f.loop.state, c.state) << "case " << i;
    if (c.run.status == FlowStatus::Interrupted) {
      EXPECT_TRUE(f.listener.bounds.empty()) << "an interrupted solve reports nothing";
      EXPECT_EQ(f.diagram.refineCalls, 0u);
    } else {
      ASSERT_EQ(f.diagram.refinedPaths.size(), 1u) << "case " << i;
      EXPECT_EQ(arcsOf(f.diagram.refinedPaths[0]), arcsOf(f.flow->solution().paths)) << "refine sees the flow's paths";
    }
  }
  // Unsettled and Refined solve again with the same solver; Optimal is final.
  Fixture f({{FlowStatus::InProgress, 1.0, false}, solved(2.0, true), solved(3.0)});
  // No refinement is scripted, so it fails in all three rounds: the unfinished run and the half
  // flow leave the loop Unsettled, and the whole flow of the third run ends it.
  EXPECT_EQ(f.loop.run(), LoopState::Optimal);
  EXPECT_EQ(f.runs(), 3);
  EXPECT_EQ(f.factoryCalls, 1);
  EXPECT_EQ(f.loop.step(), LoopState::Optimal);
  EXPECT_EQ(f.runs(), 3);
}

TEST(ColumnEliminationLoop, StopDuringASolvedRunReportsTheBoundAndSkipsRefinement) {
  Fixture f({solved(4.0)}, {true});
  // Stops from inside the solve (the solver's tick).
  f.listener.onTick = [&f] {
    // The three compiler ticks come first, with runs() still 0. Stopping there would end the loop
    // before any solve, so the guard waits for the tick from inside run().
    if (f.runs() > 0) f.loop.stop();
  };
  EXPECT_EQ(f.loop.step(), LoopState::Stopped);
  // The solve still finished, so its bound is valid and goes out; only the refinement, which would
  // have answered true, is left out.
  EXPECT_EQ(f.listener.bounds, (std::vector<Bound>{{0.0, 4.0}}));
  EXPECT_EQ(f.diagram.refineCalls, 0u);
  EXPECT_TRUE(f.flow->stopRequested()) << "the stop reaches the solver";
  EXPECT_TRUE(f.diagram.stopRequested()) << "and the diagram";
  // A stop before a step ends it before any solve.
  Fixture g({solved(4.0)});
  g.loop.stop();
  EXPECT_EQ(g.loop.step(), LoopState::Stopped);
  EXPECT_EQ(g.runs(), 0);
}

TEST(ColumnEliminationLoop, ListenersAndUpperBoundReachTheSolverWhenItIsCreated) {
  Fixture f({solved(1.0)}, {true});
  std::vector<std::string> log;
  RecordingListener second("b", &log);
  f.loop.addListener(&second);
  // Set after the loop was built but before its first step. The solver does not exist until that
  // step, so the listeners and the bound must be handed over when it is created.
  f.loop.upperBound = 17.0;
  f.loop.step();
  ASSERT_NE(f.flow, nullptr);
  EXPECT_EQ(f.flow->listenerCount(), 2u);
  EXPECT_EQ(f.flow->upperBound(), std::optional<double>(17.0));
  EXPECT_EQ(f.listener.ticks, 5) << "3 compiler ticks, the solver's and the loop's";
  EXPECT_EQ(second.ticks, 5);
  RecordingListener third("c", &log);
  f.loop.addListener(&third);
  EXPECT_EQ(f.flow->listenerCount(), 3u) << "a later listener joins the existing solver";
  EXPECT_EQ(f.diagram.listeners.size(), 3u);
}

TEST(ColumnEliminationLoop, FlowSolverKindOutsideTheRangeStopsTheLoop) {
  for (const int32_t kind : {-1, 6, 42}) {
    ScriptedProgram program = diamondProgram();
    ScriptedDiagram diagram(&program);
    Loop loop(&diagram);
    // No factory is set in this test, so the loop picks the solver from this number itself.
    loop.flowSolverKind = kind;
    loop.flowAmount = 1;
    TraceLines trace(1, 0);
    EXPECT_EQ(loop.step(), LoopState::Stopped) << "kind " << kind;
    EXPECT_EQ(loop.flowSolver, nullptr);
    // The kind is turned down before an iteration is counted, and the message already appears at
    // verbosity 1, below the 2 that the progress lines need.
    EXPECT_EQ(loop.iteration, 0u);
    EXPECT_EQ(trace.count("Column elimination: unsupported flow solver kind " + std::to_string(kind) +
                          " (expected 0 to 5)"),
              1u);
    EXPECT_EQ(loop.step(), LoopState::Stopped);
  }
}

TEST(ColumnEliminationLoop, KindCreatesItsFlowSolverWhichSolvesTheDiagram) {
  using Subgradient = SubgradientMethod<IntState, int>;
  using Mip = MipFlow<IntState, int>;
  struct Case {
    int32_t kind;
    bool mip;
    bool integer;
    bool minMax;
  };
  // The diamond has 4 arcs: kinds 4 and 5 take the integer MIP flow.
  const std::vector<Case> cases = {{0, false, false, false}, {1, true, true, false}, {2, true, false, false},
                                   {3, true, false, true},   {4, true, true, false},  {5, true, true, false}};
  for (const Case& c : cases) {
    ScriptedProgram program = diamondProgram();
    ScriptedDiagram diagram(&program);
    Loop loop(&diagram);
    loop.flowSolverKind = c.kind;
    loop.flowAmount = 1;
    loop.collectionBound = 2;
    loop.traceChannel = 1;
    // One step is enough: this diagram has no refinement answers, so a solved whole flow is final
    // at once.
    const LoopState end = loop.step();
    ASSERT_NE(loop.flowSolver, nullptr) << "kind " << c.kind;
    if (!c.mip) {
      EXPECT_NE(dynamic_cast<Subgradient*>(loop.flowSolver.get()), nullptr) << "kind " << c.kind;
    } else {
      const auto* mip = dynamic_cast<Mip*>(loop.flowSolver.get());
      ASSERT_NE(mip, nullptr) << "kind " << c.kind;
      EXPECT_EQ(mip->options().integer, c.integer) << "kind " << c.kind;
      EXPECT_EQ(mip->options().minMax, c.minMax) << "kind " << c.kind;
      EXPECT_EQ(mip->options().channel, 1);
      // The loop passes its own collection bound and trace channel on to the solver; both were set
      // to values other than their defaults of 0.
      EXPECT_EQ(mip->collectionBound(), 2u);
    }
    // A min-max objective needs makespan constraints, which the diamond
    // lacks; every other solver finds the cheaper path 0-1-9.
    if (c.minMax) continue;
    EXPECT_EQ(end, LoopState::Optimal) << "kind " << c.kind;
    EXPECT_NEAR(loop.bestBound, 2.0, 1e-9) << "kind " << c.kind;
  }
}

TEST(ChooseFlowSolver, KindAndDiagramSizeSelectTheSolver) {
  using M = FlowSolverChoice::Method;
  // The fields are the method, then whether the flow must be integer, then whether the objective
  // is min-max.
  const FlowSolverChoice subgradient{M::Subgradient, false, false};
  const FlowSolverChoice integerMip{M::Mip, true, false};
  struct Case {
    int32_t kind;
    unsigned arcs;
    FlowSolverChoice choice;
  };
  const std::vector<Case> cases = {
      {0, 5, subgradient},
      {0, 1'000'000, subgradient},
      {1, 1'000'000, integerMip},
      {2, 5, {M::Mip, false, false}},
      {3, 5, {M::Mip, false, true}},
      {4, 0, integerMip},
      {4, 10'000, integerMip},
      {4, 10'001, subgradient},
      {5, 10'001, integerMip},
      {5, 25'000, integerMip},
      {5, 25'001, subgradient},
      {-1, 5, {}},
      {6, 5, {}},
  };
  for (const Case& c : cases) {
    // The limits are inclusive: kind 4 keeps the integer MIP up to 10,000 arcs and kind 5 up to
    // 25,000, and one arc more switches to the subgradient method. Kinds 0 and 1 ignore the size.
    // Kinds outside 0 to 5 give the default choice.
    EXPECT_EQ(chooseFlowSolver(c.kind, c.arcs), c.choice) << "kind " << c.kind << " arcs " << c.arcs;
  }
}

// ---- the loop with the real subgradient solver ------------------------------

// A layered program whose arcs with a forbidden label stand for conflicts:
// refining removes every forbidden arc of the given paths (their columns
// disappear; no conflict-free path is lost).
class ForbiddingDiagram : public IntDiagram {
 public:
  ForbiddingDiagram(ScriptedProgram* program, std::set<int> forbidden)
      : DiagramBase(nullptr), IntDiagram(program, nullptr), forbidden(std::move(forbidden)) {}

  bool refine(std::vector<Path>& paths) override {
    // Paths may share an arc, and the set makes sure it is removed only once. Removal waits until
    // all paths have been read, since their steps refer to the diagram.
    std::set<int32_t> arcs;
    for (const Path& path : paths) {
      for (const auto& step : path) {
        if (forbidden.count(step.label) != 0) arcs.insert(step.arc);
      }
    }
    for (int32_t arc : arcs) removeArc(arc);
    // False means that the paths hold no forbidden label, which lets the loop accept them as the
    // final answer.
    return !arcs.empty();
  }

  std::set<int> forbidden;
};

// Runs the loop with a flow-solver kind on the program's diagram and checks
// it against the cheapest root-to-terminal label sequence without a
// forbidden label (enumerated on the compiled diagram); true when there is
// one.
bool checkElimination(ScriptedProgram& program, const std::set<int>& forbidden, int32_t kind) {
  ForbiddingDiagram diagram(&program, forbidden);
  Loop loop(&diagram);
  loop.flowSolverKind = kind;
  loop.flowAmount = 1;
  std::vector<std::string> log;
  RecordingListener listener("a", &log);
  loop.addListener(&listener);
  EXPECT_EQ(diagram.compile(), 1);
  // The field holds the result of a compilation, which the loop otherwise stores itself; 1 stands
  // for a completed one. Compiling by hand gives access to the paths before the loop runs.
  diagram.status = 1;
  std::vector<int> prefix;
  std::vector<std::pair<std::vector<int>, double>> paths;
  // Must come before run(): refinement deletes arcs, and the enumeration needs the full diagram.
  diagram_test::enumeratePaths(diagram, diagram.root(), diagram.terminal(), prefix, 0.0, paths);
  double best = kInf;
  for (const auto& [labels, cost] : paths) {
    bool clean = true;
    for (int l : labels) clean = clean && forbidden.count(l) == 0;
    if (clean) best = std::min(best, cost);
  }

  const LoopState end = loop.run();
  if (best == kInf) {
    EXPECT_EQ(end, LoopState::Infeasible);
    EXPECT_FALSE(listener.bounds.empty());
    // EXPECT_FALSE does not end the function, and back() on an empty vector is undefined.
    if (!listener.bounds.empty()) {
      EXPECT_EQ(listener.bounds.back(), (Bound{0.0, kInf}));
    }
    return false;
  }
  EXPECT_EQ(end, LoopState::Optimal);
  EXPECT_NEAR(loop.bestBound, best, 1e-9);
  if (end == LoopState::Optimal) {
    for (const auto& step : loop.flowSolver->solution().paths.at(0)) EXPECT_EQ(forbidden.count(step.label), 0u);
  }
  double largest = -kInf;
  // Removing only forbidden arcs keeps every conflict-free path in the diagram, so a solve's
  // minimum cannot exceed the cheapest of them. The bounds rise to that cost and never pass it.
  for (const Bound& bound : listener.bounds) largest = std::max(largest, bound.second);
  EXPECT_NEAR(largest, best, 1e-9) << "no bound above the optimum reaches the listeners";
  return true;
}

TEST(ColumnEliminationLoop, EliminationReachesTheBestConflictFreePath) {
  // A fixed seed gives the same instances on every run, so a failure can be repeated.
  std::mt19937 rng(20261231);
  int optimal = 0;
  int infeasible = 0;
  for (int instance = 0; instance < 40; ++instance) {
    const int layers = 2 + static_cast<int>(rng() % 3);
    const int width = 2 + static_cast<int>(rng() % 3);
    ScriptedProgram program;
    program.root = 0;
    // The move from the last layer into the terminal is one more decision. With 2 layers a path
    // has 3 arcs.
    program.layers = static_cast<unsigned>(layers + 1);
    program.capacityOfLabel = [](int) { return 1; };
    // Far above the other state numbers: 4 layers of width 4 end at 1 + 3 * 4 + 3 = 16.
    const int terminal = 1000;
    program.terminals[terminal] = true;
    std::set<int> forbidden;
    int label = 0;
    std::ostringstream describe;
    auto addMove = [&](int from, int to) {
      const double cost = static_cast<double>(1 + rng() % 20);
      // The label is new for every move, so a forbidden label stands for one move only, and
      // forbidding it does not touch others.
      program.moves[from].push_back({++label, to, cost});
      const bool bad = rng() % 3 == 0;
      if (bad) forbidden.insert(label);
      describe << ' ' << from << "->" << to << '(' << cost << (bad ? ",x" : "") << ')';
    };
    // States: 0 the root, 1 + l * width + j the j-th state of layer l.
    for (int j = 0; j < width; ++j) addMove(0, 1 + j);
    for (int l = 0; l + 1 < layers; ++l) {
      for (int j = 0; j < width; ++j) {
        for (int k = 0; k < width; ++k) {
          // The move to the same position in the next layer is always added, so no state is a dead
          // end and only forbidden labels can make an instance infeasible.
          if (rng() % 2 == 0 || k == j) addMove(1 + l * width + j, 1 + (l + 1) * width + k);
        }
      }
    }
    for (int j = 0; j < width; ++j) addMove(1 + (layers - 1) * width + j, terminal);

    for (const int32_t kind : {0, 1}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " instance " + std::to_string(instance) + ":" + describe.str());
      (checkElimination(program, forbidden, kind) ? optimal : infeasible) += 1;
    }
  }
  // Both outcomes have to occur, otherwise one branch of the check would have gone untested.
  EXPECT_GT(optimal, 0);
  EXPECT_GT(infeasible, 0);
}

}  // namespace vorlan::column_elimination_test

namespace vorlan::column_elimination_test {

// ---- the loop with the real refiner -----------------------------------------

// A prize-collecting route: leave the depot, visit customers, return. A
// customer's arc costs the distance minus its prize, so revisiting a
// profitable customer would pay. The compiled diagram forgets which
// customers were visited (a state is the depth and the last customer), so
// its paths may revisit; a revisit is the conflict, and refinement records
// the revisited customer in the split states' masks.
struct TourState {
  bool atEnd = false;
  int depth = 0;
  int last = 0;           // 0 at the depot
  uint32_t visited = 0;   // customers known to be visited (all of them in exact states)
  // Compares all four members, so states that differ only in their mask stay separate nodes.
  // Refinement depends on this to split them.
  bool operator==(const TourState&) const = default;
};
struct TourStateHash {
  size_t operator()(const TourState& s) const {
    // Mixes the same members that equality compares. For mask 2, depth 1, last 1 and not at the
    // end: ((2 * 131 + 1) * 31 + 1) * 2 = 16308.
    return ((static_cast<size_t>(s.visited) * 131u + static_cast<size_t>(s.depth)) * 31u +
            static_cast<size_t>(s.last)) * 2u + (s.atEnd ? 1u : 0u);
  }
};
struct TourStateEqual {
  bool operator()(const TourState& a, const TourState& b) const { return a == b; }
};
using TourPath = DiagramPath<TourState, int>;

// Labels: a customer 1..n, or 0 for the return to the depot.
class TourProgram : public AbstractDynamicProgram<TourState, int>,
                    public AbstractDynamicProgramRefiner<TourState, int, int> {
 public:
  // Customer c has prize c - 1 in the list, while row and column 0 of the distances are the depot,
  // so the matrix is one larger than the prize list.
  TourProgram(std::vector<double> prizes, std::vector<std::vector<double>> distance)
      : prizes(std::move(prizes)), distance(std::move(distance)) {}

  int customers() const { return static_cast<int>(prizes.size()); }
  TourState rootState() override { return {}; }
  bool isTerminal(const TourState& s) override { return s.atEnd; }
  void forEachLabel(const TourState& s, const std::function<void(int)>& visit, unsigned) override {
    if (s.depth < customers()) {
      for (int c = 1; c <= customers(); ++c) {
        // Bit c stands for customer c. In a relaxed state the mask is 0, so only an immediate
        // repeat is ruled out: 1-2-1 remains possible until refinement has recorded customer 1.
        if (c != s.last && (s.visited >> c & 1u) == 0) visit(c);
      }
    }
    // The return is offered only after a customer, so the empty tour is no path; bruteForce leaves
    // it out too.
    if (s.last != 0) visit(0);
  }
  // The relaxed successor: the visited customers are forgotten.
  TourState transition(const TourState& s, int label) override {
    // Depth and last customer are reset, so all tours end in one and the same terminal state.
    if (label == 0) return TourState{true, 0, 0, 0};
    return TourState{false, s.depth + 1, label, 0};
  }
  double cost(const TourState& from, int label, const TourState&) override {
    // With distance 4 and prize 10 the arc costs -6, and the return earns no prize. Since the
    // prize is counted at every visit, a revisit lowers the cost of a path.
    return label == 0 ? distance[from.last][0] : distance[from.last][label] - prizes[label - 1];
  }
  unsigned nbLayers() override { return static_cast<unsigned>(customers() + 1); }

  ConflictRecord checkTransition(const TourState& state, int label, const TourPath& path, const Filter& filter) override {
    ConflictRecord conflict;
    if (label == 0 || (state.visited >> label & 1u) == 0) return conflict;
    // A restricted filter asks about one customer only; a revisit of another one is then not
    // reported.
    if (filter.restricted && filter.type != label) return conflict;
    conflict.found = true;
    conflict.type = label;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i].label == label) {
        // The earliest step with this label. On the path 1-2-1 the conflict is customer 1 and
        // first is 0.
        conflict.first = static_cast<uint32_t>(i);
        break;
      }
    }
    return conflict;
  }
  TourState refinedTransition(const TourState& from, int label, const TourState& to, const ConflictRecord& conflict) override {
    if (label == 0) return TourState{true, 0, 0, 0};
    // Without a conflict this is the exact successor: the mask gains the customer just visited,
    // which lets checkTransition notice a later revisit.
    if (!conflict.found) return TourState{false, from.depth + 1, label, from.visited | (1u << label)};
    TourState refined = to;
    const uint32_t bit = 1u << conflict.type;
    // Only the conflict's customer is added to the target's mask. For customer 2 the bit is 4: the
    // arc with label 2 sets it, and a following arc with label 3 carries it on from the source
    // state. Other customers stay forgotten, so no more states are split than this conflict needs.
    if (label == conflict.type || (from.visited & bit) != 0) refined.visited |= bit;
    return refined;
  }

  // The cheapest elementary tour with at least one customer, by enumeration.
  double bruteForce() const {
    double best = kInf;
    std::vector<int> route;
    std::function<void(uint32_t, int, double)> extend = [&](uint32_t used, int last, double cost) {
      // Every non-empty prefix of a route is also closed into a tour, as visiting all customers is
      // not required.
      if (last != 0) best = std::min(best, cost + distance[last][0]);
      for (int c = 1; c <= customers(); ++c) {
        if ((used >> c & 1u) != 0) continue;
        // Uses the same arc cost as cost(), otherwise the result could not be compared with the
        // loop's bound.
        extend(used | (1u << c), c, cost + distance[last][c] - prizes[c - 1]);
      }
    };
    extend(0, 0, 0.0);
    return best;
  }

  std::vector<double> prizes;
  std::vector<std::vector<double>> distance;
};

class TourDiagram : public DecisionDiagramCompiler<TourState, TourStateHash, TourStateEqual, int>,
                    public DecisionDiagramRefiner<TourState, TourStateHash, TourStateEqual, int, int> {
  using Base = DecisionDiagramBase<TourState, TourStateHash, TourStateEqual, int>;
  using Compiler = DecisionDiagramCompiler<TourState, TourStateHash, TourStateEqual, int>;
  using Refiner = DecisionDiagramRefiner<TourState, TourStateHash, TourStateEqual, int, int>;

 public:
  // One program serves both sides: the compiler uses its transitions, the refiner its conflict
  // checks. Base is virtual, so both share one graph, and this class must construct it.
  explicit TourDiagram(TourProgram* program) : Base(nullptr), Compiler(program, nullptr), Refiner(program) {}
  // This and the next method give no answer; the test reads the paths from the flow solver
  // instead.
  bool extractSolution(const FlowSolution<TourState, int>&, DiagramSolution&) override { return false; }
  void solutionLabels(const std::vector<int32_t>&, unsigned, std::vector<int>&) const override {}
};

TEST(ColumnEliminationLoop, RefinementEliminatesRevisitingToursUntilTheBestTour) {
  std::mt19937 rng(31122026);
  int refinedInstances = 0;
  for (int instance = 0; instance < 30; ++instance) {
    const int n = 3 + static_cast<int>(rng() % 3);
    std::vector<double> prizes;
    std::vector<std::vector<double>> distance(static_cast<size_t>(n + 1), std::vector<double>(static_cast<size_t>(n + 1)));
    std::ostringstream describe;
    for (int c = 0; c < n; ++c) prizes.push_back(static_cast<double>(5 + rng() % 20));
    for (int i = 0; i <= n; ++i) {
      // The two directions between a pair of places are drawn separately, so the distances need
      // not be symmetric.
      for (int j = 0; j <= n; ++j) distance[static_cast<size_t>(i)][static_cast<size_t>(j)] = i == j ? 0.0 : static_cast<double>(1 + rng() % 10);
    }
    describe << "prizes";
    for (double p : prizes) describe << ' ' << p;
    describe << " distances";
    for (const auto& row : distance) {
      describe << " |";
      for (double d : row) describe << ' ' << d;
    }
    TourProgram program(prizes, distance);
    const double best = program.bruteForce();
    for (const int32_t kind : {0, 1}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + " instance " + std::to_string(instance) + ": " + describe.str());
      // A new diagram for each kind, since refinement changes it; the program itself keeps no
      // state between runs.
      TourDiagram diagram(&program);
      ColumnEliminationLoop<TourState, int> loop(&diagram);
      loop.flowSolverKind = kind;
      loop.flowAmount = 1;
      ASSERT_EQ(loop.run(), LoopState::Optimal);
      // Elementary tours are never removed, so once the cheapest path has no revisit its cost is
      // the enumerated optimum.
      EXPECT_NEAR(loop.bestBound, best, 1e-9);
      const auto& paths = loop.flowSolver->solution().paths;
      ASSERT_EQ(paths.size(), 1u);
      std::set<int> seen;
      for (const auto& step : paths[0]) {
        // Label 0 is the return to the depot and not a customer.
        if (step.label != 0) {
          EXPECT_TRUE(seen.insert(step.label).second) << "customer " << step.label << " revisited";
        }
      }
      // More than one iteration means that the first solution on the relaxed diagram was not yet
      // final.
      refinedInstances += loop.iteration > 1;
    }
  }
  EXPECT_GT(refinedInstances, 0) << "some instances need refinement";
}

}  // namespace vorlan::column_elimination_test
