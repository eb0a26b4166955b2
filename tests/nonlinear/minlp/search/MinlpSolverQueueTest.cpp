// The objective loop of the mixed-integer solver and its queue, driven by
// scripted stages and configurations: lexicographic objectives, statuses,
// bounds, incumbents, stops, outside solutions and the crossover to a MIP
// configuration, each with the exact trace lines.
#include "nonlinear/minlp/search/MinlpSolverQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/HandBuiltDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/MinlpCallback.h"
#include "nonlinear/minlp/MinlpSolver.h"

namespace vorlan::minlp_solver_queue_test {

using hand_built_dff::HandNode;
using hand_built_dff::HandObjective;
using Lines = std::vector<std::string>;

// Stands for "no solution yet" on a minimised objective and, negated, on a maximised one; the
// trace prints it as inf or -inf.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Serves as a junk input and as a start value that no equality check can match, because NaN
// compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Text form of a vector, such as "[5, 30]". Seventeen significant digits tell any two different
// doubles apart, and two NaN entries give the same text, so vectors holding NaN can be compared
// through it where operator== would fail.
std::string describe(const std::vector<double>& values) {
  std::ostringstream out;
  out.precision(17);
  out << '[';
  for (std::size_t i = 0; i < values.size(); ++i) out << (i == 0 ? "" : ", ") << values[i];
  out << ']';
  return out.str();
}

// The task side: keeps every trace text and event, may offer a DFF
// solution to every request.
class Recorder final : public MinlpCallback {
public:
  // The solver holds a plain pointer to the recorder from here until the destructor, so a recorder
  // must be destroyed before its solver. Receivers are asked in the order in which they
  // registered, which the start solution test relies on.
  explicit Recorder(MinlpSolver& solver) : solver_(&solver) { solver_->addCallback(this); }
  ~Recorder() override { solver_->removeCallback(this); }

  void onTick() override { ++ticks; }
  void onNewSolution() override { events.push_back("solution"); }
  void onNewDualBound() override { events.push_back("bound"); }
  void onTrace(const char* text) override { lines.push_back(text); }
  void onSolutionRequest(const std::vector<double>& targets, std::optional<std::vector<double>>& out) override {
    // The request is logged before it is answered, so a receiver without an offer still shows that
    // it was asked. The targets arrive in each objective's own sense, not in minimisation form.
    events.push_back("request " + describe(targets));
    // Without an offer the output is left untouched, which lets the next receiver be asked.
    if (offer) out = offer;
  }

  int ticks = 0;
  Lines lines;
  Lines events;
  std::optional<std::vector<double>> offer;

private:
  MinlpSolver* solver_;
};

// A model a MIP can represent (none of its relations is nonlinear), or one
// it cannot (y = exp(x)).
std::unique_ptr<FactoredModel> makeModel(NlpParameters& parameters, bool mipRepresentable) {
  auto model = std::make_unique<FactoredModel>(parameters);
  if (!mipRepresentable) {
    const std::uint64_t x = model->addFloatVariable(-1.0, 1.0);
    const std::uint64_t y = model->addFloatVariable(0.0, 3.0);
    // Over x in [-1, 1] the exponential runs from about 0.37 to 2.72, inside y's range [0, 3], so
    // the bounds alone do not make the model infeasible.
    model->addUnaryRelation(y, x, UnaryKind::Exp);
  }
  return model;
}

// A configuration whose three operations log their call and run the
// script given for them.
class ScriptedConfiguration final : public MinlpConfiguration {
public:
  using Step = std::function<void(ScriptedConfiguration&)>;

  // The log is kept by pointer and written to by the destructor, so it must outlive the
  // configuration. The model may be null when no step and no stage reads it.
  ScriptedConfiguration(std::string name, std::unique_ptr<FactoredModel> model, Lines& log)
      : MinlpConfiguration(std::move(model)), name_(std::move(name)), log_(&log) {}
  // Logging the destruction lets the tests check when the queue deletes a configuration, and in
  // which order relative to the stages.
  ~ScriptedConfiguration() override { log_->push_back("delete " + name_); }

  std::string name() const override { return name_; }
  void initialize() override { run("initialize", onInitialize); }
  void build() override { run("build", onBuild); }
  void solve() override { run("solve", onSolve); }

  Step onInitialize, onBuild, onSolve;

private:
  void run(const std::string& what, const Step& step) {
    // The suffix records whether a callback was attached at the moment of the call. In the
    // expected logs initialize and solve run linked to the queue while build does not, so a stop
    // or an incumbent raised through callbacks has a receiver only in the first two.
    log_->push_back(name_ + " " + what + (callbacks().empty() ? "" : " (linked)"));
    // Steps are optional: calling an empty std::function would throw, so an unscripted operation
    // only logs its name.
    if (step) step(*this);
  }

  std::string name_;
  Lines* log_;
};

// What the stages create: a configuration of a slot and its script.
enum class Slot { Mip, Linear, Quadratic };

// A script is a recipe, not a configuration: its steps are copied into a new object each time the
// first stage runs, so one script can serve several runs of the queue.
struct ConfigurationScript {
  Slot slot = Slot::Linear;
  bool mipRepresentable = false;
  ScriptedConfiguration::Step onInitialize, onBuild, onSolve;
};

// These names are part of the expected text, both in the call log and in trace lines such as
// "Enabling Minlp linear config".
const char* slotName(Slot slot) {
  switch (slot) {
    case Slot::Mip:
      return "Mip";
    case Slot::Linear:
      return "Minlp linear";
    default:
      return "Minlp quadratic";
  }
}

// Stages that create the scripted configurations, log every stage and run
// the roots the way the solve stage does: each active configuration's
// solve with its link to the queue.
class ScriptedStages final : public MinlpQueueStages {
public:
  ScriptedStages(NlpParameters& parameters, Lines& log) : parameters_(&parameters), log_(&log) {}

  void buildConfigurations(MinlpSolverQueue& queue) override {
    log_->push_back("stage build configurations");
    // The map is set before the hook runs, because some hooks request an outside solution at once
    // and that answer is translated through the map.
    queue.setVariableMap(variableMap);
    if (onBuildConfigurations) onBuildConfigurations(queue);
    // Configurations are created in script order, and that order carries over to the enabling
    // lines and to the initialize calls. A second run of this stage for the same objective gets
    // new objects, as the earlier ones have been deleted by then.
    for (const ConfigurationScript& script : scripts) {
      auto configuration = std::make_unique<ScriptedConfiguration>(
          slotName(script.slot), makeModel(*parameters_, script.mipRepresentable), *log_);
      configuration->onInitialize = script.onInitialize;
      configuration->onBuild = script.onBuild;
      configuration->onSolve = script.onSolve;
      // The address is taken before the move: afterwards the unique_ptr is empty, while
      // enableConfiguration still needs to name the object the queue now owns.
      ScriptedConfiguration* raw = configuration.get();
      if (script.slot == Slot::Mip) queue.setMipConfiguration(std::move(configuration));
      if (script.slot == Slot::Linear) queue.setLinearConfiguration(std::move(configuration));
      if (script.slot == Slot::Quadratic) queue.setQuadraticConfiguration(std::move(configuration));
      queue.enableConfiguration(raw);
    }
  }
  void classifyAfterInit(MinlpSolverQueue&) override { log_->push_back("stage after init"); }
  void classifyAfterBuild(MinlpSolverQueue&) override { log_->push_back("stage after build"); }
  void solveRoots(MinlpSolverQueue& queue) override {
    log_->push_back("stage roots");
    // The loop walks a copy of the active list, because a solve may retire its configuration and
    // so change the queue's own list during the iteration.
    for (Configuration* configuration : std::vector<Configuration*>(queue.activeConfigurations())) {
      // The copy can be out of date: a configuration disabled by an earlier solve in this loop
      // must not be started.
      if (!queue.isActive(configuration)) continue;
      // The link lives for one iteration. It carries the configuration's stop codes and its
      // retirement to the queue, and without it a call such as notifyStop(0) inside the solve
      // would reach nobody.
      ConfigurationCallback link(*configuration, queue);
      configuration->solve();
      if (queue.shouldStop() || queue.activeConfigurations().empty()) break;
    }
    // Deletion waits until the loop is over, since the copied list holds plain pointers to the
    // configurations.
    queue.deleteInactiveConfigurations();
  }
  void runBranchAndBound(MinlpSolverQueue& queue) override {
    log_->push_back("stage branch and bound");
    if (onBranchAndBound) onBranchAndBound(queue);
  }
  // Takes ownership of the linear configuration and hands only its model on. The old object dies
  // when the caller's argument goes away, after the new one has been built, which gives the log
  // order "convert Minlp linear", "delete Minlp linear".
  std::unique_ptr<Configuration> convertToMipConfiguration(std::unique_ptr<MinlpConfiguration> linear) override {
    log_->push_back("convert " + linear->name());
    auto mip = std::make_unique<ScriptedConfiguration>("Mip", linear->releaseFactoredModel(), *log_);
    // Only the solve is scripted: the replacement joins after the initialize and build stages, so
    // in the expected log its first call is "Mip solve".
    mip->onSolve = mipSolve;
    return mip;
  }

  std::vector<ConfigurationScript> scripts;
  // One entry per variable of the factored model, naming the DFF node whose value it takes. With
  // {1, kNoDffNode, 0}, a DFF solution {8, 3, 5, 1} becomes {3, NaN, 8}.
  std::vector<std::uint64_t> variableMap;
  std::function<void(MinlpSolverQueue&)> onBuildConfigurations, onBranchAndBound;
  ScriptedConfiguration::Step mipSolve;

private:
  NlpParameters* parameters_;
  Lines* log_;
};

// One Float node per objective shape (its own node unless `node` names an
// earlier one), plus the extra nodes a test asks for.
struct ObjectiveShape {
  bool minimize = true;
  double lower = 0.0;
  double upper = 100.0;
  bool integer = false;
  std::uint64_t node = kDffNone;  // kDffNone: a node of its own
};

// Builds the graph with the objectives' own nodes first and the extra nodes behind them. Operands
// of extra nodes and constraint entries must therefore count the objective nodes: with one
// objective and three extras, the last extra is node 3.
LightDff objectivesDff(const std::vector<ObjectiveShape>& shapes, std::vector<HandNode> extra = {},
                       const std::vector<std::uint64_t>& constraints = {}) {
  std::vector<HandNode> nodes;
  std::vector<HandObjective> objectives;
  for (const ObjectiveShape& shape : shapes) {
    // A shape that names a node adds only an objective. Its bounds and integer flag are ignored,
    // as the earlier node already has its own.
    if (shape.node != kDffNone) {
      objectives.push_back({shape.node, shape.minimize});
      continue;
    }
    // The objective must be pushed before its node, because the current size is the index the node
    // is about to get.
    objectives.push_back({nodes.size(), shape.minimize});
    nodes.push_back({shape.integer ? DffNodeType::Int : DffNodeType::Float, shape.lower, shape.upper});
    nodes.back().integer = shape.integer;
  }
  nodes.insert(nodes.end(), extra.begin(), extra.end());
  return hand_built_dff::handBuiltDff(nodes, constraints, objectives);
}

// The solver over a graph, with the recorder, the scripted stages and a
// log of configuration and stage calls. Verbosity 2 unless changed.
struct Fixture {
  explicit Fixture(LightDff graph) : dff(std::move(graph)), random(5) {
    // Several expectations are computed from this limit, such as the cutoff 10 + 1e-4 * 10. A test
    // that needs a looser gap overrides it before running.
    context.parameters.gapLimit = 1e-4;
    // The pieces are built one on top of the other: the solver refers to graph, context and
    // generator, the recorder registers with the solver, and the stages are handed to the solver
    // last.
    solver.emplace(dff, context, random);
    solver->setVerbosity(2);
    recorder.emplace(*solver);
    stages.emplace(context.parameters, log);
    solver->setQueueStages(&*stages);
  }
  explicit Fixture(const std::vector<ObjectiveShape>& shapes) : Fixture(objectivesDff(shapes)) {}

  // A step that writes `values` (node, value) into the working solution and
  // reports it as an incumbent through the queue.
  static ScriptedConfiguration::Step incumbent(MinlpSolverQueue*& queue, std::map<std::uint64_t, double> values) {
    // The pointer is captured by reference because it is still null when a test creates the step;
    // it is set once the first stage runs. The values are copied, so a temporary map may be
    // passed.
    return [&queue, values](ScriptedConfiguration&) {
      // The working solution takes raw node values, so a maximised objective is written with its
      // own sign and not negated.
      for (const auto& [node, value] : values) queue->workingSolution().values[node] = value;
      queue->onNewIncumbent();
    };
  }

  // Keeps the running queue reachable from the scripts.
  void captureQueue() {
    // Replaces the first stage's hook. A test that needs a hook of its own must store the queue
    // itself, as the presolve test does. The pointer may be used only while runObjectiveQueue is
    // running, since the queue ends with that call.
    stages->onBuildConfigurations = [this](MinlpSolverQueue& q) { queue = &q; };
  }

  // Declaration order matters here, since members are destroyed in reverse: the stages go before
  // the log they write to, the recorder before the solver it unregisters from, and the solver
  // before the graph, context and generator it was given.
  LightDff dff;
  MinlpContext context;
  RandomGenerator random;
  std::optional<MinlpSolver> solver;
  std::optional<Recorder> recorder;
  Lines log;
  std::optional<ScriptedStages> stages;
  MinlpSolverQueue* queue = nullptr;
};

// The three lines that open an objective. Solution and bound are passed as the expected text in
// the objective's own sense, so a maximised objective without a solution starts at "-inf".
Lines startLines(std::uint32_t k, const std::string& solution, const std::string& bound, bool fast = false) {
  return {std::string(fast ? "Starting fast solve of objective " : "Starting solve of objective ") +
              std::to_string(k) + "\n",
          "Initial  solution : " + solution + "\n", "Initial     bound : " + bound + "\n"};
}

// The five lines that close an objective, the blank one included. Other tests count on that
// number: the status is the fourth line from the end, and the last five are cut off to look at
// what lies between.
Lines endLines(std::uint32_t k, const std::string& status, const std::string& solution, const std::string& bound,
               bool fast = false) {
  return {std::string(fast ? "Ended fast solve of objective " : "Ended solve of objective ") + std::to_string(k) +
              "\n",
          "Status         : " + status + "\n", "Final solution : " + solution + "\n",
          "Final    bound : " + bound + "\n", "\n"};
}

// Joins blocks of expected lines in order, so a test can compare the whole trace in one check and
// an extra or missing line anywhere fails it.
Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// --- One objective ----------------------------------------------------------------

TEST(MinlpSolverQueueTest, SingleObjectiveClosedByItsConfiguration) {
  Fixture f({{true, 0.0, 100.0}});
  f.context.parameters.dualStrategy = 1;  // no crossover
  f.captureQueue();
  ConfigurationScript linear;
  // The incumbent comes first, so the second offer has a best value to be capped against: 9 is cut
  // to 5, solution and bound meet, and the run stops as OPT. Offered before the incumbent, 9 would
  // have had no cap of 5.
  linear.onSolve = [&f](ScriptedConfiguration&) {
    f.queue->workingSolution().values[0] = 5.0;
    f.queue->onNewIncumbent();
    f.queue->updateBound(4.0);
    f.queue->updateBound(9.0);  // beyond the best value: stops at 5
  };
  f.stages->scripts = {linear};
  f.solver->runObjectiveQueue(0);

  EXPECT_EQ(f.solver->status(), kObjectiveStatusOptimal);
  EXPECT_EQ(f.context.statistics.bb.status, "OPT");
  EXPECT_EQ(f.solver->objectiveDualBounds(), (std::vector<double>{5.0}));
  EXPECT_EQ(f.solver->ownBestObjectives(), (std::vector<double>{5.0}));
  EXPECT_EQ(f.solver->incumbentValues(), (std::vector<double>{5.0}));
  EXPECT_EQ(f.recorder->lines, concat({startLines(0, "inf", "0"),
                                       {"Enabling Minlp linear config\n", "Internal stop received (OPT)\n"},
                                       endLines(0, "OPT", "5", "5")}));
  // The start request goes out before the search, with target inf because nothing is known yet.
  // Each of the two accepted bounds gives its own event, including the capped one.
  EXPECT_EQ(f.recorder->events, (Lines{"request [inf]", "solution", "bound", "bound"}));
  // The objective closes during the roots, so the branch and bound stage does not appear, and the
  // configuration is deleted after its solve.
  EXPECT_EQ(f.log, (Lines{"stage build configurations", "Minlp linear initialize (linked)", "stage after init",
                          "Minlp linear build", "stage after build", "stage roots", "Minlp linear solve (linked)",
                          "delete Minlp linear"}));
  // The queue's callbacks are gone with it: the solver is reachable only by
  // the recorder.
  EXPECT_EQ(f.solver->nbCallbacks(), 1u);
}

TEST(MinlpSolverQueueTest, TraceLinesFollowTheVerbosity) {
  // (verbosity, lines): 0 silent; 1 the objective's own lines; 2 adds the
  // configuration list; 3 adds the improvements.
  const std::vector<std::pair<std::int64_t, Lines>> cases = {
      {0, {}},
      {1, concat({startLines(0, "inf", "0"), endLines(0, "ERROR", "8", "0")})},
      {2, concat({startLines(0, "inf", "0"), {"Enabling Minlp linear config\n"}, endLines(0, "ERROR", "8", "0")})},
      {3, concat({startLines(0, "inf", "0"),
                  {"Enabling Minlp linear config\n", "Best solution improved from inf to 8\n"},
                  endLines(0, "ERROR", "8", "0")})},
  };
  for (const auto& [verbosity, expected] : cases) {
    Fixture f({{true, 0.0, 100.0}});
    f.solver->setVerbosity(verbosity);
    f.context.parameters.dualStrategy = 1;
    f.captureQueue();
    ConfigurationScript linear;
    // The script finds 8 but leaves the bound at 0 and records no stop reason. The run therefore
    // ends as ERROR with the solution kept, and since no "Internal stop received" line appears,
    // the levels differ only by their own lines.
    linear.onSolve = Fixture::incumbent(f.queue, {{0, 8.0}});
    f.stages->scripts = {linear};
    f.solver->runObjectiveQueue(0);
    EXPECT_EQ(f.recorder->lines, expected) << verbosity;
    EXPECT_EQ(f.context.statistics.bb.status, "ERROR") << verbosity;
  }
}

TEST(MinlpSolverQueueTest, QueueCallbackAnswersFromTheSolver) {
  // Objective 0 is maximised, so its normalized values are the negated raw ones; objective 1 is
  // minimised and is only carried along, as the run is for objective 0.
  Fixture f({{false, -100.0, 100.0}, {true, 0.0, 10.0}});
  f.context.parameters.dualStrategy = 1;
  f.captureQueue();
  ConfigurationScript linear;
  linear.onSolve = [&f](ScriptedConfiguration&) {
    MinlpSolverQueue& q = *f.queue;
    EXPECT_FALSE(q.hasPrimal());
    EXPECT_EQ(q.bestValue(), kInf);
    q.workingSolution().values[0] = 30.0;
    q.workingSolution().values[1] = 4.0;
    q.onNewIncumbent();
    EXPECT_TRUE(q.hasPrimal());
    EXPECT_EQ(q.bestValue(), -30.0);  // normalized
    // Starts with the wrong size and a wrong value, so the check shows that the call replaces the
    // content instead of appending to it.
    std::vector<double> best = {1.0};
    q.bestObjectiveValues(&best);
    EXPECT_EQ(best, (std::vector<double>{30.0, 4.0}));  // raw
    // A null target must be accepted as "nothing wanted"; reaching the next line is the whole
    // check.
    q.bestObjectiveValues(nullptr);
    // Normalized offers: -60 is an upper bound of 60 on the maximised
    // objective.
    q.updateBound(-60.0);
    // The offer is moved outward by the feasibility tolerance, relative.
    EXPECT_EQ(f.solver->objectiveDualBounds(),
              (std::vector<double>{-relaxedDualBound(-60.0, f.context.parameters.epsilonFeas), 0.0}));
  };
  f.stages->scripts = {linear};
  f.solver->runObjectiveQueue(0);
  // The request shows the raw starting values, -inf for the maximised objective and inf for the
  // minimised one. Reading values through the queue gives no events; only the incumbent and the
  // bound do.
  EXPECT_EQ(f.recorder->events, (Lines{"request [-inf, inf]", "solution", "bound"}));
}

// A stop reason recorded by a configuration (or none) gives the objective
// its status; the first reason wins.
struct StatusCase {
  std::string name;
  // Both objects are passed because they number their reasons differently. A configuration's code
  // is first translated to a queue reason, and the recorded status is that reason plus one: code 3
  // becomes reason 1 and status 2 (TIME), while reason 3 given to the queue directly becomes
  // status 4 (MODEL).
  std::function<void(ScriptedConfiguration&, MinlpSolverQueue&)> solve;
  std::uint16_t status;
  std::string statusName;
};

TEST(MinlpSolverQueueTest, StatusesFollowTheFirstStopReason) {
  // Reasons 0 to 6 are recorded and 7 is ignored, which leaves status 0. An unknown configuration
  // code is not ignored: 7 becomes reason 4 and ends as DUAL, the same status as when the last
  // configuration retires.
  const std::vector<StatusCase> cases = {
      {"nothing recorded", [](ScriptedConfiguration&, MinlpSolverQueue&) {}, 0, "ERROR"},
      {"optimal code", [](ScriptedConfiguration& c, MinlpSolverQueue&) { c.notifyStop(0); }, 1, "OPT"},
      {"infeasible code", [](ScriptedConfiguration& c, MinlpSolverQueue&) { c.notifyStop(1); }, 3, "INCONS"},
      {"tree code", [](ScriptedConfiguration& c, MinlpSolverQueue&) { c.notifyStop(2); }, 6, "BB_INCONS"},
      {"stopped code", [](ScriptedConfiguration& c, MinlpSolverQueue&) { c.notifyStop(3); }, 2, "TIME"},
      {"unknown code", [](ScriptedConfiguration& c, MinlpSolverQueue&) { c.notifyStop(7); }, 5, "DUAL"},
      {"last one retires", [](ScriptedConfiguration& c, MinlpSolverQueue&) { c.retire("solve ended"); }, 5, "DUAL"},
      {"queue reason 3", [](ScriptedConfiguration&, MinlpSolverQueue& q) { q.notifyStop(3); }, 4, "MODEL"},
      {"queue reason 6", [](ScriptedConfiguration&, MinlpSolverQueue& q) { q.notifyStop(6); }, 7, "SKIP_FAST_MODE"},
      {"queue reason 7 ignored", [](ScriptedConfiguration&, MinlpSolverQueue& q) { q.notifyStop(7); }, 0, "ERROR"},
      {"first wins",
       [](ScriptedConfiguration& c, MinlpSolverQueue&) {
         // Infeasible comes before optimal here, so the result is INCONS; if the last reason
         // counted, the status would be 1 (OPT).
         c.notifyStop(1);
         c.notifyStop(0);
       },
       3, "INCONS"},
  };
  for (const StatusCase& test : cases) {
    Fixture f({{true, 0.0, 100.0}});
    f.context.parameters.dualStrategy = 1;
    f.captureQueue();
    ConfigurationScript linear;
    // The queue pointer is read when the step runs, not when the lambda is made, because it is
    // null at this point.
    linear.onSolve = [&f, &test](ScriptedConfiguration& c) { test.solve(c, *f.queue); };
    f.stages->scripts = {linear};
    f.solver->runObjectiveQueue(0);
    EXPECT_EQ(f.solver->status(), test.status) << test.name;
    EXPECT_EQ(f.context.statistics.bb.status, test.statusName) << test.name;
    const Lines& lines = f.recorder->lines;
    // Guards the index below: with fewer than four lines, size() - 4 would wrap around to a huge
    // unsigned value.
    ASSERT_GE(lines.size(), 5u) << test.name;
    EXPECT_EQ(lines[lines.size() - 4], "Status         : " + test.statusName + "\n") << test.name;
    // Status 0 means that no reason was recorded, and then no internal stop line may appear.
    // Otherwise exactly one is expected, also in the case that calls notifyStop twice.
    const bool recorded = test.status != 0;
    const std::string internal = "Internal stop received (" + test.statusName + ")\n";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), internal), recorded ? 1 : 0) << test.name;
  }
}

TEST(MinlpSolverQueueTest, ModelFailureInTheFirstStageEndsTheRun) {
  Fixture f({{true, 0.0, 100.0}});
  // Reason 3 is raised straight on the queue, before a configuration exists. The run must check
  // for a stop right after this stage, so no "stage after init" follows in the log, yet the
  // closing lines are still written.
  f.stages->onBuildConfigurations = [](MinlpSolverQueue& q) { q.notifyStop(3); };
  f.solver->runObjectiveQueue(0);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusModel);
  EXPECT_EQ(f.log, (Lines{"stage build configurations"}));
  EXPECT_EQ(f.recorder->lines, concat({startLines(0, "inf", "0"), {"Internal stop received (MODEL)\n"},
                                       endLines(0, "MODEL", "inf", "0")}));
}

TEST(MinlpSolverQueueTest, TreeExhaustedWithAnIncumbentDeclaresItOptimal) {
  // The two strategies differ in what an exhausted tree proves. With 1 the incumbent 7 is declared
  // optimal and the bound drops from 50 to 7; with 0 the bound stays at 50. The status is
  // BB_INCONS in both.
  for (const int dualStrategy : {1, 0}) {
    Fixture f({{false, -50.0, 50.0}});
    f.context.parameters.dualStrategy = dualStrategy;
    f.captureQueue();
    ConfigurationScript linear;
    linear.onSolve = [&f](ScriptedConfiguration& c) {
      f.queue->workingSolution().values[0] = 7.0;
      f.queue->onNewIncumbent();
      c.notifyStop(2);
    };
    f.stages->scripts = {linear};
    f.solver->runObjectiveQueue(0);
    EXPECT_EQ(f.solver->status(), kObjectiveStatusTreeInconsistent) << dualStrategy;
    const std::string bound = dualStrategy == 0 ? "50" : "7";
    Lines expected = concat({startLines(0, "-inf", "50"),
                             {"Enabling Minlp linear config\n", "Internal stop received (BB_INCONS)\n"}});
    // This line prints the normalized value, so the maximised 7 shows as -7, while the closing
    // lines print it raw as 7.
    if (dualStrategy != 0) expected.push_back("Declaring incons optimal with v = -7\n");
    expected = concat({expected, endLines(0, "BB_INCONS", "7", bound)});
    EXPECT_EQ(f.recorder->lines, expected) << dualStrategy;
    EXPECT_EQ(f.solver->objectiveDualBounds()[0], dualStrategy == 0 ? 50.0 : 7.0);
  }
}

// A presolve point the model refuses proves nothing: every configuration
// that reports one leaves, and the objective is searched again with the
// presolve off (on again afterwards). A second refusal ends the objective
// open, never inconsistent.
TEST(MinlpSolverQueueTest, APresolvePointTheModelRefusesIsSearchedAgainWithoutPresolve) {
  struct Case {
    const char* name;
    bool refusedWithoutPresolve;
    std::uint16_t status;
    Lines runs;  // the presolve switch of each run of the stages
  };
  const std::vector<Case> cases = {
      {"solved without presolve", false, kObjectiveStatusOptimal, {"presolve on", "presolve off"}},
      {"refused again", true, kObjectiveStatusDual, {"presolve on", "presolve off"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({{true, 0.0, 100.0}});
    f.context.parameters.dualStrategy = 1;
    Lines runs;
    // Runs once per pass through the stages, so the list shows both how often the objective was
    // searched and how the switch stood each time.
    f.stages->onBuildConfigurations = [&f, &runs](MinlpSolverQueue& q) {
      f.queue = &q;
      runs.push_back(f.context.parameters.minlpPresolveEnabled ? "presolve on" : "presolve off");
    };
    const ScriptedConfiguration::Step refuse = [&f, &c](ScriptedConfiguration& configuration) {
      // With presolve off, the case that expects success returns here and goes on to its solve;
      // the other case falls through and refuses a second time.
      if (!f.context.parameters.minlpPresolveEnabled && !c.refusedWithoutPresolve) return;
      // The refusal is sent to the attached callbacks directly, in place of a real presolve. It
      // works from initialize because the configuration is linked to the queue during that call.
      for (Configuration::Callback* callback : configuration.callbacks())
        callback->onPresolvePointRejected(configuration);
    };
    ConfigurationScript linear;
    linear.onInitialize = refuse;
    linear.onSolve = [&f](ScriptedConfiguration&) {
      f.queue->workingSolution().values[0] = 5.0;
      f.queue->onNewIncumbent();
      f.queue->updateBound(5.0);
    };
    // The copy takes the refusing initialize step along, so both configurations leave in the first
    // pass. Nothing is left to search with then, which is what leads to the second pass.
    ConfigurationScript quadratic = linear;
    quadratic.slot = Slot::Quadratic;
    f.stages->scripts = {linear, quadratic};
    f.solver->runObjectiveQueue(0);

    EXPECT_EQ(f.solver->status(), c.status);
    EXPECT_EQ(runs, c.runs);
    // The switch is turned off only for the repeated search; left off, it would change the
    // searches of later objectives.
    EXPECT_TRUE(f.context.parameters.minlpPresolveEnabled);
    const Lines& lines = f.recorder->lines;
    const std::string left = "Disabling Minlp linear config : presolve point rejected by the model check\n";
    const std::string again = "Presolve point rejected by the model check: searching again without presolve\n";
    // The linear configuration leaves in the first pass in both cases, and once more in the second
    // pass when the refusal repeats, which makes two.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), left), c.refusedWithoutPresolve ? 2 : 1);
    // One repetition is the limit: the message appears once even when the second pass is refused
    // too, so the search cannot go round forever.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), again), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("Internal stop received (INCONS)\n")), 0);
  }
}

// --- Lexicographic objectives -----------------------------------------------------

TEST(MinlpSolverQueueTest, LaterObjectiveWaitsForTheEarlierOnesToClose) {
  Fixture f({{true, 0.0, 100.0}, {false, 0.0, 100.0}});
  f.context.parameters.dualStrategy = 1;
  f.captureQueue();
  ConfigurationScript linear;
  // Both objectives get a value, but the bound of objective 0 stays at 0 against a best value of
  // 5, so its gap remains open.
  linear.onSolve = Fixture::incumbent(f.queue, {{0, 5.0}, {1, 20.0}});
  f.stages->scripts = {linear};
  f.solver->runObjectiveQueue(0);  // 5 found, bound 0: open
  ASSERT_EQ(f.solver->status(), kObjectiveStatusError);
  f.recorder->lines.clear();
  f.log.clear();

  f.solver->runObjectiveQueue(1);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusDual);
  // The refusal comes before a queue is set up: no stage is logged, and the trace holds the
  // opening lines and the reason but not the five closing lines.
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.recorder->lines, concat({startLines(1, "20", "100"),
                                       {"Obj 0 is not closed, aborting MINLP solve of obj 1\n",
                                        "Internal stop received (DUAL)\n"}}));
  // A refused objective keeps the status name of the last ended one.
  EXPECT_EQ(f.context.statistics.bb.status, "ERROR");

  // Closing objective 0 opens objective 1, whose context knows the closed
  // prefix and the earlier values; requests carry them as targets.
  f.solver->setObjectiveDualBound(0, 5.0);
  f.recorder->lines.clear();
  std::optional<std::vector<double>> answer;
  // Changing the stored script is enough, because the next run creates its configuration from it.
  f.stages->scripts[0].onSolve = [&f, &answer](ScriptedConfiguration&) {
    EXPECT_EQ(f.queue->objectiveContext().nbKnownObjectives, 1u);
    EXPECT_EQ(f.queue->objectiveContext().optimalValues, (std::vector<double>{5.0, 20.0}));
    EXPECT_EQ(f.queue->objectiveContext().objectiveBounds, (std::vector<double>{5.0, 100.0}));
    // The target is given in minimisation form. For the maximised objective 1, -30 becomes the raw
    // 30, and the closed objective 0 contributes its value 5, so receivers see "[5, 30]". The
    // trace line prints the normalized -30.
    f.queue->requestSolution(-30.0, answer);
  };
  f.solver->runObjectiveQueue(1);
  EXPECT_EQ(f.solver->currentObjective(), 1u);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusError);
  // The recorder has no offer, so the answer stays empty although the request did reach it.
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(f.recorder->events.back(), "request [5, 30]");
  EXPECT_EQ(f.recorder->lines, concat({startLines(1, "20", "100"),
                                       {"Enabling Minlp linear config\n", "Requesting solution. Target -30\n"},
                                       endLines(1, "ERROR", "20", "100")}));
}

TEST(MinlpSolverQueueTest, EarlierObjectiveWithoutANumberIsOpen) {
  // Objective 0's best value is NaN: its gap cannot be measured, so
  // objective 1 is not searched.
  Fixture f({{true, 0.0, 100.0}, {true, 0.0, 100.0}});
  // The values are set directly, without a run of objective 0. A NaN makes an ordered comparison
  // false, so the gap check has to treat this case as open; otherwise objective 1 would be
  // searched behind an objective whose value is unknown.
  f.solver->setOwnBestObjectives({kNaN, 5.0});
  f.solver->runObjectiveQueue(1);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusDual);
  EXPECT_TRUE(f.log.empty());
  EXPECT_EQ(f.recorder->lines, concat({startLines(1, "5", "0"),
                                       {"Obj 0 is not closed, aborting MINLP solve of obj 1\n",
                                        "Internal stop received (DUAL)\n"}}));
}

TEST(MinlpSolverQueueTest, FastSolveSkipsTheEarlierObjectiveCheck) {
  Fixture f({{true, 0.0, 100.0}, {true, 0.0, 100.0}});
  // In this mode objective 1 goes ahead although objective 0 has neither a solution nor a closed
  // gap. There are no scripts, so the list stays empty and the run ends after the first stage as
  // ERROR, with the "fast" wording in its lines.
  f.context.parameters.fastBoundsMode = true;
  f.solver->runObjectiveQueue(1);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusError);
  EXPECT_EQ(f.log, (Lines{"stage build configurations"}));
  EXPECT_EQ(f.recorder->lines,
            concat({startLines(1, "inf", "0", true), endLines(1, "ERROR", "inf", "0", true)}));
}

TEST(MinlpSolverQueueTest, ObjectiveOnAnEarlierNodeIsAnsweredWithoutSearch) {
  for (const bool secondMinimized : {true, false}) {
    // The last field makes objective 1 point at node 0, the node of objective 0. The zero bounds
    // given here are not used; the shared node keeps [0, 100].
    Fixture f({{true, 0.0, 100.0}, {secondMinimized, 0.0, 0.0, false, 0}});
    f.context.parameters.dualStrategy = 1;
    f.captureQueue();
    ConfigurationScript linear;
    linear.onSolve = [&f](ScriptedConfiguration&) {
      f.queue->workingSolution().values[0] = 5.0;
      f.queue->onNewIncumbent();
      f.queue->updateBound(5.0);
    };
    f.stages->scripts = {linear};
    f.solver->runObjectiveQueue(0);
    ASSERT_EQ(f.solver->status(), kObjectiveStatusOptimal);
    f.recorder->lines.clear();
    f.log.clear();

    // Objective 0 is closed at 5, so its twin on the same node can be answered from it whichever
    // way it is optimised, without running a stage.
    f.solver->runObjectiveQueue(1);
    EXPECT_EQ(f.solver->status(), kObjectiveStatusOptimal) << secondMinimized;
    EXPECT_TRUE(f.log.empty()) << secondMinimized;
    // Minimised: objective 0's bound; maximised: objective 0's best value.
    // Both are 5 here, from the dual side of each.
    EXPECT_NEAR(f.solver->objectiveDualBounds()[1], 5.0, 1e-5) << secondMinimized;
    // The opening line is written before the answer is found, so it still shows the side of [0,
    // 100] that matches the sense: the lower end for minimising, the upper end for maximising.
    const std::string initialBound = secondMinimized ? "0" : "100";
    EXPECT_EQ(f.recorder->lines, concat({startLines(1, "5", initialBound),
                                         {"Obj 1 is already solved (at pos 0)\n", "Obj 1 is already solved\n",
                                          "Internal stop received (OPT)\n"}}))
        << secondMinimized;
  }
}

TEST(MinlpSolverQueueTest, MaximizedTwinTakesTheBestValueNotTheBound) {
  // Objective 0 has best 5 and bound 3 within a loose gap limit; its
  // maximised twin gets bound 5 (the best value), not 3.
  Fixture f({{true, 0.0, 100.0}, {false, 0.0, 0.0, false, 0}});
  // Loose enough for 5 against 3 to count as closed. With the fixture's 1e-4, objective 0 would be
  // open and objective 1 would be refused instead of answered.
  f.context.parameters.gapLimit = 0.5;
  f.solver->setOwnBestObjectives({5.0, 5.0});
  f.solver->setObjectiveDualBound(0, 3.0);
  // False means that there is nothing left to search and the status is already set. Calling this
  // step directly checks the result without creating a queue.
  EXPECT_FALSE(f.solver->prepareObjective(1));
  EXPECT_EQ(f.solver->objectiveDualBounds()[1], 5.0);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusOptimal);
}

// --- Bounds and incumbents ----------------------------------------------------------

// Random offers of proven bounds (at most the instance's optimum z, or
// junk: infinities, huge values, NaN) and of solutions (at least z) through
// the queue, in minimisation form: the dual bound only rises and never
// passes the best value.
TEST(MinlpSolverQueueTest, DualBoundOnlyRisesAndStaysBelowTheBestValue) {
  // The fixed seed makes the runs repeatable with a given standard library. One generator serves
  // all the instances, so adding or removing a draw changes every case that follows.
  std::mt19937 rng(20261220);
  for (int instance = 0; instance < 40; ++instance) {
    const bool minimize = instance % 2 == 0;
    // Converts between raw and normalized values, and works in both directions because it is its
    // own inverse: a normalized 30 on a maximised objective is the raw -30.
    const double s = minimize ? 1.0 : -1.0;
    Fixture f({{minimize, -1000.0, 1000.0}});
    f.solver->setVerbosity(0);
    f.context.parameters.dualStrategy = 1;
    f.captureQueue();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // The optimum lies in [-500, 500]. Solutions go up to z + 400 and proven bounds down to z -
    // 400, so the generated values stay within 900 of zero and inside the node's [-1000, 1000].
    const double z = std::round(1000.0 * unit(rng) - 500.0);  // normalized optimum
    std::ostringstream history;
    history << "z " << z << (minimize ? " min" : " max");
    ConfigurationScript linear;
    linear.onSolve = [&](ScriptedConfiguration&) {
      double lastBound = s * f.solver->objectiveDualBounds()[0];
      for (int step = 0; step < 60; ++step) {
        const int kind = static_cast<int>(rng() % 4);
        // One draw in four is a solution, one in four is junk, and the remaining two are valid
        // bounds below z.
        if (kind == 0) {
          const double v = z + std::round(400.0 * unit(rng));
          history << " sol " << v;
          f.queue->workingSolution().values[0] = s * v;
          f.queue->onNewIncumbent();
        } else {
          // Positive infinity and 1e40 would pass z if they were believed. Before the first
          // incumbent no finite best value can cap them, so the queue has to discard them by their
          // size.
          const double junk[] = {kInf, -kInf, 1e40, -1e40, kNaN};
          const double x = kind == 1 ? junk[rng() % 5] : z - 400.0 * unit(rng);
          history << " bound " << x;
          f.queue->updateBound(x);
        }
        const double bound = s * f.solver->objectiveDualBounds()[0];
        const double best = s * f.solver->bestObjectiveValue(0);
        // Three rules are checked after each step: the bound never falls, never passes the best
        // value found, and never passes the true optimum z. The last is the strictest, since the
        // best value may still be far above z.
        ASSERT_GE(bound, lastBound) << "instance " << instance << ": " << history.str();
        ASSERT_LE(bound, best) << "instance " << instance << ": " << history.str();
        ASSERT_LE(bound, z) << "instance " << instance << ": " << history.str();
        lastBound = bound;
      }
    };
    f.stages->scripts = {linear};
    f.solver->runObjectiveQueue(0);
    // An ASSERT inside the lambda only returns from the lambda, so the run carries on after it.
    // This check repeats the failure at the level of the test, with the full history of offers.
    EXPECT_FALSE(HasFatalFailure()) << history.str();
  }
}

TEST(MinlpSolverQueueTest, IncumbentsAreTakenOnlyWhenBetterOutsideFastSolve) {
  for (const bool fast : {false, true}) {
    Fixture f({{true, 0.0, 100.0}});
    f.solver->setVerbosity(3);
    f.context.parameters.fastBoundsMode = fast;
    f.context.parameters.dualStrategy = 1;
    f.captureQueue();
    ConfigurationScript linear;
    linear.onSolve = [&f](ScriptedConfiguration&) {
      // Outside a fast solve 40 and 30 are taken, 60 is worse and NaN is no number. In a fast
      // solve 40, 60 and 30 each give an event, NaN still does not, and the last number stays.
      // Both modes thus end at 30 with different counts.
      for (const double v : {40.0, 60.0, kNaN, 30.0}) {
        f.queue->workingSolution().values[0] = v;
        f.queue->onNewIncumbent();
      }
    };
    f.stages->scripts = {linear};
    f.solver->runObjectiveQueue(0);
    const Lines& lines = f.recorder->lines;
    // Cuts off the three opening lines and the enabling line at the front, and the five closing
    // lines at the back, which leaves the improvement lines.
    const Lines improved(lines.begin() + 4, lines.end() - 5);
    if (fast) {
      EXPECT_EQ(f.solver->ownBestObjectives()[0], 30.0);
      EXPECT_EQ(std::count(f.recorder->events.begin(), f.recorder->events.end(), "solution"), 3);
      EXPECT_TRUE(improved.empty());
    } else {
      EXPECT_EQ(f.solver->ownBestObjectives()[0], 30.0);
      EXPECT_EQ(std::count(f.recorder->events.begin(), f.recorder->events.end(), "solution"), 2);
      EXPECT_EQ(improved, (Lines{"Best solution improved from inf to 40\n", "Best solution improved from 40 to 30\n"}));
    }
  }
}

TEST(MinlpSolverQueueTest, IncumbentParameterIsAnOutsideValueThatCapsTheBound) {
  // Maximised, outside value 12: the search's 10 is worse and not taken.
  Fixture f({{false, -100.0, 100.0}});
  // An outside value counts as the best known one but not as a found solution. It appears in the
  // opening lines and as the target of the start request, while the solver's own best stays at
  // -inf even after the search reports 10.
  f.context.parameters.incumbent = 12.0;
  f.context.parameters.dualStrategy = 1;
  f.captureQueue();
  ConfigurationScript linear;
  linear.onSolve = Fixture::incumbent(f.queue, {{0, 10.0}});
  f.stages->scripts = {linear};
  f.solver->runObjectiveQueue(0);
  EXPECT_EQ(f.solver->externalBestObjectives(), (std::vector<double>{12.0}));
  EXPECT_EQ(f.solver->ownBestObjectives(), (std::vector<double>{-kInf}));
  EXPECT_EQ(f.solver->objectiveDualBounds(), (std::vector<double>{100.0}));
  EXPECT_EQ(f.solver->status(), kObjectiveStatusError);
  EXPECT_EQ(f.recorder->events, (Lines{"request [12]"}));
  EXPECT_EQ(f.recorder->lines, concat({startLines(0, "12", "100"), {"Enabling Minlp linear config\n"},
                                       endLines(0, "ERROR", "12", "100")}));

  // Minimised, outside value -5 below the node's lower bound 0: the bound
  // is capped to it, which closes the objective before any search.
  Fixture g({{true, 0.0, 100.0}});
  g.context.parameters.incumbent = -5.0;
  g.solver->runObjectiveQueue(0);
  // The bound was 0 from the node and is lowered to -5, because a dual bound may not lie above a
  // known value. The opening line already shows -5, so this happens before the trace starts.
  EXPECT_EQ(g.solver->objectiveDualBounds(), (std::vector<double>{-5.0}));
  EXPECT_EQ(g.solver->status(), kObjectiveStatusOptimal);
  EXPECT_TRUE(g.log.empty());
  EXPECT_EQ(g.recorder->lines, concat({startLines(0, "-5", "-5"), {"Obj 0 is already solved\n",
                                                                    "Internal stop received (OPT)\n"}}));

  // Left at NaN, nothing changes.
  Fixture h({{false, -100.0, 100.0}});
  // True means that the objective still has to be searched, the opposite of the twin objective
  // answered without a search.
  EXPECT_TRUE(h.solver->prepareObjective(0));
  EXPECT_EQ(h.solver->externalBestObjectives(), (std::vector<double>{-kInf}));
  EXPECT_EQ(h.solver->objectiveDualBounds(), (std::vector<double>{100.0}));
}

// --- Cutoff -------------------------------------------------------------------------

TEST(MinlpSolverQueueTest, CutoffOfIntegerAndContinuousObjectives) {
  // The expected cutoff is in minimisation form, while the best value is raw: an integer maximised
  // objective with best 10 has the cutoff -10.
  struct Case {
    bool integer;
    bool minimize;
    double best;
    bool fast;
    double cutoff;
  };
  // An integer objective uses its best value as it is. A continuous one adds the gap margin: 10
  // gives 10.001, the raw -250 when maximising gives 250.025, and at 0 the margin is 1e-4 itself
  // rather than zero. At 3e17 the integer case gets the margin as well. A fast solve or a missing
  // solution gives infinity.
  const std::vector<Case> cases = {
      {true, true, 10.0, false, 10.0},       {false, true, 10.0, false, 10.0 + 1e-4 * 10.0},
      {true, true, 0.0, false, 0.0},         {false, true, 0.0, false, 1e-4},
      {true, false, 10.0, false, -10.0},     {false, false, -250.0, false, 250.0 + 1e-4 * 250.0},
      {true, true, 3e17, false, 3e17 + 1e-4 * 3e17}, {false, true, 10.0, true, kInf},
      {true, true, kInf, false, kInf},
  };
  for (const Case& c : cases) {
    // The range is this wide so that 3e17 is a possible value of the objective.
    Fixture f({{c.minimize, -1e18, 1e18, c.integer}});
    f.context.parameters.fastBoundsMode = c.fast;
    // Infinity here stands for no solution at all, so the solver is left as it starts.
    if (c.best != kInf) f.solver->setOwnBestObjectives({c.best});
    // If the hook never ran, the NaN would remain and fail the comparison for every expected
    // value.
    double cutoff = kNaN;
    f.stages->onBuildConfigurations = [&](MinlpSolverQueue& q) { cutoff = q.cutoff(); };
    f.solver->runObjectiveQueue(0);
    EXPECT_EQ(cutoff, c.cutoff) << "integer " << c.integer << " minimize " << c.minimize << " best " << c.best
                                << " fast " << c.fast;
  }
}

// --- Stops --------------------------------------------------------------------------

TEST(MinlpSolverQueueTest, ExternalStopEndsTheObjectiveAndEveryLaterOne) {
  Fixture f({{true, 0.0, 100.0}, {true, 0.0, 100.0}});
  f.context.parameters.dualStrategy = 1;
  ConfigurationScript first;
  // The stop arrives in the middle of a stage, from the first of two configurations, which shows
  // that the flag is read between configurations and not only between stages.
  first.onInitialize = [&f](ScriptedConfiguration&) { f.solver->externalStop(); };
  f.stages->scripts = {first, {Slot::Quadratic, false, {}, {}, {}}};
  f.solver->runObjectiveQueue(0);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusTime);
  // The stop cuts the initialization short: the second configuration is
  // never initialized and no later stage runs.
  EXPECT_EQ(f.log, (Lines{"stage build configurations", "Minlp linear initialize (linked)", "delete Minlp quadratic",
                          "delete Minlp linear"}));
  EXPECT_EQ(f.recorder->lines,
            concat({startLines(0, "inf", "0"),
                    {"Enabling Minlp linear config\n", "Enabling Minlp quadratic config\n", "External stop received\n",
                     "Internal stop received (TIME)\n"},
                    endLines(0, "TIME", "inf", "0")}));

  // The flag is never cleared: objective 1 stops before any queue exists
  // (in fast mode, where the open objective 0 does not refuse it).
  f.recorder->lines.clear();
  f.log.clear();
  f.context.parameters.fastBoundsMode = true;
  f.solver->runObjectiveQueue(1);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusTime);
  EXPECT_TRUE(f.log.empty());
  // The stop is seen before a queue exists, so the closing lines are missing, just as for a
  // refused objective.
  EXPECT_EQ(f.recorder->lines, concat({startLines(1, "inf", "0", true), {"Internal stop received (TIME)\n"}}));
}

TEST(MinlpSolverQueueTest, GapClosedDuringBuildEndsTheRunBeforeTheNextStage) {
  Fixture f({{true, 0.0, 100.0}});
  f.context.parameters.dualStrategy = 1;
  f.captureQueue();
  ConfigurationScript linear;
  // The value 0 equals the node's lower bound, so the gap closes without a bound being offered.
  linear.onBuild = [&f](ScriptedConfiguration&) {
    f.queue->workingSolution().values[0] = 0.0;
    f.queue->onNewIncumbent();
  };
  f.stages->scripts = {linear, {Slot::Quadratic, false, {}, {}, {}}};
  f.solver->runObjectiveQueue(0);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusOptimal);
  // The quadratic configuration was initialized but is not built, and "stage after build" is
  // missing: the closed gap is noticed straight after the first build.
  EXPECT_EQ(f.log, (Lines{"stage build configurations", "Minlp linear initialize (linked)",
                          "Minlp quadratic initialize (linked)", "stage after init", "Minlp linear build",
                          "delete Minlp quadratic", "delete Minlp linear"}));
  EXPECT_EQ(f.recorder->lines,
            concat({startLines(0, "inf", "0"),
                    {"Enabling Minlp linear config\n", "Enabling Minlp quadratic config\n",
                     "Internal stop received (OPT)\n"},
                    endLines(0, "OPT", "0", "0")}));
}

TEST(MinlpSolverQueueTest, EmptyListEndsTheRunWithoutNotice) {
  Fixture f({{true, 0.0, 100.0}});
  // Nothing is enabled and no reason is raised. An empty list ends the run by itself, before the
  // stage that follows initialization, and the status stays at ERROR because nothing was proven.
  f.stages->onBuildConfigurations = [](MinlpSolverQueue&) {};
  f.solver->runObjectiveQueue(0);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusError);
  EXPECT_EQ(f.log, (Lines{"stage build configurations"}));
}

// --- Outside solutions --------------------------------------------------------------

// Graph: objective node 0 = Float [0, 100]; node 1 Float [-10, 10]; node 2
// = node 1 <= 5 (a constraint).
LightDff outsideDff(bool lifted = false) {
  // The objective is node 0, so these become node 1 (the variable), node 2 (the constant 5) and
  // node 3 (the comparison). The operands {1, 2} and the constraint {3} use that numbering.
  std::vector<HandNode> extra = {{DffNodeType::Float, -10.0, 10.0},
                                 {DffNodeType::Cte, 5.0, 5.0, {}, {5.0}},
                                 {DffNodeType::Leq, 0.0, 1.0, {1, 2}}};
  if (lifted) extra[0].lifted = true;
  return objectivesDff({{true, 0.0, 100.0}}, extra, {3});
}

// The offer has one value per DFF node, while the expected answer has one per variable of the
// factored model. An empty answer means that the offer was refused or could not be translated.
struct OutsideCase {
  std::string name;
  std::vector<double> offer;
  bool lifted;
  bool fast;
  std::optional<std::vector<double>> expected;
  Lines lines;
};

TEST(MinlpSolverQueueTest, OutsideSolutionsAreMappedToTheFactoredModel) {
  // The objective value 8 misses the target 7 and is still returned, so the target is passed on
  // but not enforced here. In the violated case 6 <= 5 fails although the offer claims 1 for the
  // comparison node, so the claimed value does not save it.
  const std::vector<OutsideCase> cases = {
      {"feasible", {8.0, 3.0, 5.0, 1.0}, false, false, std::vector<double>{3.0, kNaN, 8.0},
       {"Requesting solution. Target 7\n", "Solution feasible in DFF with value 8\n"}},
      {"violated", {8.0, 6.0, 5.0, 1.0}, false, false, std::nullopt,
       {"Requesting solution. Target 7\n", "DFF solution has NaN or feasibility violations : no solution in FM\n"}},
      {"wrong size", {8.0, 3.0}, false, false, std::nullopt,
       {"Requesting solution. Target 7\n", "No solution in the DFF\n"}},
      {"infinite objective", {kInf, 3.0, 5.0, 1.0}, false, false, std::nullopt,
       {"Requesting solution. Target 7\n", "DFF solution has degenerate obj : no solution in FM\n"}},
      {"lifted", {8.0, 3.0, 5.0, 1.0}, true, false, std::nullopt,
       {"Requesting solution. Target 7\n", "Dual search not complete : no solution in the FM\n"}},
      {"fast", {8.0, 3.0, 5.0, 1.0}, false, true, std::nullopt, {"Requesting solution. Target 7\n"}},
  };
  for (const OutsideCase& test : cases) {
    Fixture f(outsideDff(test.lifted));
    f.context.parameters.fastBoundsMode = test.fast;
    f.recorder->offer = test.offer;
    // The middle variable has no DFF node and becomes NaN. The other two swap their order, which
    // would expose a map read in the wrong direction.
    f.stages->variableMap = {1, kNoDffNode, 0};
    Lines queueLines;
    // Starts filled on purpose: a refused offer must clear the answer, or a caller would take the
    // old content for a solution.
    std::optional<std::vector<double>> answer = std::vector<double>{-1.0};
    f.stages->onBuildConfigurations = [&](MinlpSolverQueue& q) {
      // The opening lines have already been traced by now, so only the lines added by this request
      // are compared.
      const std::size_t before = f.recorder->lines.size();
      q.requestSolution(7.0, answer);
      queueLines.assign(f.recorder->lines.begin() + static_cast<std::ptrdiff_t>(before), f.recorder->lines.end());
    };
    f.solver->runObjectiveQueue(0);
    EXPECT_EQ(queueLines, test.lines) << test.name;
    ASSERT_EQ(answer.has_value(), test.expected.has_value()) << test.name;
    if (answer) {
      // Compared as text because the expected vector holds a NaN, which would make a direct
      // comparison false.
      EXPECT_EQ(describe(*answer), describe(*test.expected)) << test.name;
    }
  }
}

TEST(MinlpSolverQueueTest, DegenerateNodeAndHugeValuesOfAnOutsideSolution) {
  // Node 1 is free here (no constraint): an infinite value there is only
  // caught when the map reads it; a huge finite one is clamped.
  Fixture f(objectivesDff({{true, 0.0, 100.0}}, {{DffNodeType::Float, -kInf, kInf}}));
  // The free node comes first in the factored model, so the value under test is the first entry of
  // each answer and the objective 8 the second.
  f.stages->variableMap = {1, 0};
  std::vector<std::optional<std::vector<double>>> answers;
  f.stages->onBuildConfigurations = [&](MinlpSolverQueue& q) {
    // Only the true infinity is refused. The finite 1e40 and -1e40 are kept and cut to 1e32 and
    // -1e32, so they are still usable as values of the model.
    for (const double v : {kInf, 1e40, -1e40}) {
      f.recorder->offer = std::vector<double>{8.0, v};
      std::optional<std::vector<double>> answer;
      q.requestSolution(7.0, answer);
      answers.push_back(answer);
    }
  };
  f.solver->runObjectiveQueue(0);
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_FALSE(answers[0].has_value());
  EXPECT_EQ(answers[1], (std::vector<double>{1e32, 8.0}));
  EXPECT_EQ(answers[2], (std::vector<double>{-1e32, 8.0}));
  EXPECT_EQ(std::count(f.recorder->lines.begin(), f.recorder->lines.end(),
                       "DFF solution has degenerate node : no solution in FM\n"),
            1);
}

TEST(MinlpSolverQueueTest, StartSolutionComesFromTheFirstReceiverThatHasOne) {
  Fixture f({{true, 0.0, 100.0}});
  // Registered after the fixture's own recorder, which has no offer, so the expected order is:
  // asked in vain, answers with 42, not asked. Both are declared after the fixture and leave
  // before its solver does.
  Recorder second(*f.solver);
  Recorder third(*f.solver);
  second.offer = std::vector<double>{42.0};
  third.offer = std::vector<double>{43.0};
  std::optional<std::vector<double>> start;
  f.stages->onBuildConfigurations = [&](MinlpSolverQueue& q) { start = q.startValues(); };
  f.solver->runObjectiveQueue(0);
  EXPECT_EQ(start, (std::vector<double>{42.0}));
  EXPECT_EQ(f.recorder->events, (Lines{"request [inf]"}));
  EXPECT_EQ(second.events, (Lines{"request [inf]"}));
  EXPECT_TRUE(third.events.empty());
}

// --- Crossover to MILP --------------------------------------------------------------

struct CrossoverCase {
  std::string name;
  int dualStrategy;
  bool fast;
  bool lifted;
  bool quadratic;
  bool representable;
  bool crossover;
};

TEST(MinlpSolverQueueTest, CrossoverToMilpReplacesTheLinearConfiguration) {
  // The switch happens with strategies 3 and 0. Each later row changes one condition from the
  // first row and prevents it: strategy 1, a fast solve, a lifted node, a quadratic configuration
  // beside the linear one, or a model with a nonlinear relation.
  const std::vector<CrossoverCase> cases = {
      {"default strategy", 3, false, false, false, true, true},
      {"strategy 0", 0, false, false, false, true, true},
      {"strategy 1", 1, false, false, false, true, false},
      {"fast solve", 3, true, false, false, true, false},
      {"lifted nodes", 3, false, true, false, true, false},
      {"quadratic present", 3, false, false, true, true, false},
      {"not representable", 3, false, false, false, false, false},
  };
  for (const CrossoverCase& test : cases) {
    std::vector<HandNode> extra;
    // The last flag marks the node as lifted. It is not part of an objective or a constraint; its
    // presence in the graph is enough.
    if (test.lifted) extra.push_back({DffNodeType::Float, 0.0, 1.0, {}, {}, false, 0, false, true});
    Fixture f(objectivesDff({{true, 0.0, 100.0}}, extra));
    f.context.parameters.dualStrategy = test.dualStrategy;
    f.context.parameters.fastBoundsMode = test.fast;
    f.stages->scripts = {{Slot::Linear, test.representable, {}, {}, {}}};
    if (test.quadratic) f.stages->scripts.push_back({Slot::Quadratic, false, {}, {}, {}});
    Configuration* mipSeen = nullptr;
    // Read during branch and bound because the configuration is deleted before the run returns.
    // After that the pointer may only be compared with null, not followed.
    f.stages->onBranchAndBound = [&](MinlpSolverQueue& q) { mipSeen = q.mipConfiguration(); };
    f.solver->runObjectiveQueue(0);
    const Lines& lines = f.recorder->lines;
    const bool dropped =
        std::count(lines.begin(), lines.end(), "Disabling Minlp linear config : crossover to MILP\n") == 1;
    const bool enabled = std::count(lines.begin(), lines.end(), "Enabling Mip config\n") == 1;
    EXPECT_EQ(dropped, test.crossover) << test.name;
    EXPECT_EQ(enabled, test.crossover) << test.name;
    EXPECT_EQ(mipSeen != nullptr, test.crossover) << test.name;
    if (test.crossover) {
      // The linear configuration is initialized and built first, then converted and deleted before
      // the roots. Its replacement goes straight to its solve and lives until the end of the run.
      EXPECT_EQ(f.log, (Lines{"stage build configurations", "Minlp linear initialize (linked)", "stage after init",
                              "Minlp linear build", "stage after build", "convert Minlp linear", "delete Minlp linear",
                              "stage roots", "Mip solve (linked)", "stage branch and bound", "delete Mip"}))
          << test.name;
    }
    if (test.lifted) {
      // Preparing an objective on a graph with lifted nodes also turns these heuristics off, by
      // writing to the shared parameters.
      EXPECT_EQ(f.context.parameters.minlpPrimalHeuristics, 0) << test.name;
    }
  }
}

TEST(MinlpSolverQueueTest, MilpAfterCrossoverClosesTheObjective) {
  Fixture f({{true, 0.0, 100.0}});
  f.captureQueue();
  f.stages->scripts = {{Slot::Linear, true, {}, {}, {}}};
  // No strategy is set here, so the default one leads to the crossover, and this step runs as the
  // solve of the configuration created by it.
  f.stages->mipSolve = [&f](ScriptedConfiguration& c) {
    f.queue->workingSolution().values[0] = 12.0;
    f.queue->onNewIncumbent();
    f.queue->updateBound(12.0);
    c.retire("solve ended");
  };
  f.solver->runObjectiveQueue(0);
  EXPECT_EQ(f.solver->status(), kObjectiveStatusOptimal);
  // The retirement of the last configuration is the first stop reason recorded, hence DUAL in the
  // trace. The closing status is OPT all the same, because solution and bound meet at 12 when the
  // objective ends.
  EXPECT_EQ(f.recorder->lines,
            concat({startLines(0, "inf", "0"),
                    {"Enabling Minlp linear config\n", "Disabling Minlp linear config : crossover to MILP\n",
                     "Enabling Mip config\n", "Disabling Mip config : solve ended\n",
                     "Internal stop received (DUAL)\n"},
                    endLines(0, "OPT", "12", "12")}));
}

// --- Queue fan-out and configuration list -------------------------------------------

// A queue callback with fixed answers.
class FixedAnswers final : public MinlpSolverQueue::Callback {
public:
  // Registers itself while it is constructed, so the order of declaration is the order in which
  // the queue asks. The queue keeps a plain pointer until the destructor removes it.
  FixedAnswers(MinlpSolverQueue& queue, double best, double cut, bool stop, bool primal, Lines& log)
      : queue_(&queue), best_(best), cut_(cut), stop_(stop), primal_(primal), log_(&log) {
    queue_->addCallback(this);
  }
  ~FixedAnswers() override { queue_->removeCallback(this); }
  bool shouldStop() override {
    // Each question is logged, which shows whether the queue stops asking after the first positive
    // answer.
    log_->push_back("asked");
    return stop_;
  }
  void stop(std::uint32_t reason) override { log_->push_back("stop " + std::to_string(reason)); }
  double bestValue() override { return best_; }
  double cutoff() override { return cut_; }
  void newDualBound(double) override {}
  void copyBestObjectiveValues(std::vector<double>*) override {}
  bool hasPrimal() override { return primal_; }
  void newIncumbent() override {}
  void requestSolution(const std::vector<double>&, std::optional<std::vector<double>>&) override {}

private:
  MinlpSolverQueue* queue_;
  double best_, cut_;
  bool stop_, primal_;
  Lines* log_;
};

TEST(MinlpSolverQueueTest, FanOutAsksEveryCallback) {
  LightDff dff = objectivesDff({{true, 0.0, 1.0}});
  MinlpContext context;
  RandomGenerator random(1);
  DffSolution working(dff);
  DffObjectiveContext objective;
  objective.dff = &dff;
  // The queue is built without a solver and without stages (the null argument), so its answers
  // come from the registered callbacks alone.
  MinlpSolverQueue queue(context, random, working, objective, nullptr);
  Lines log;
  // With no callback the queue falls back to neutral answers: an infinite best value, no solution
  // and no wish to stop.
  EXPECT_EQ(queue.bestValue(), kInf);
  EXPECT_FALSE(queue.hasPrimal());
  EXPECT_FALSE(queue.shouldStop());
  {
    FixedAnswers a(queue, 5.0, 6.0, true, false, log);
    FixedAnswers b(queue, 3.0, kNaN, false, true, log);
    FixedAnswers c(queue, 4.0, 2.0, false, false, log);
    // The best value is the smallest of 5, 3 and 4, which is right because the callbacks answer in
    // minimisation form.
    EXPECT_EQ(queue.bestValue(), 3.0);
    // The NaN of b replaces the running 6 and c's 2 does not compare below it.
    EXPECT_TRUE(std::isnan(queue.cutoff()));
    EXPECT_TRUE(queue.hasPrimal());
    // The first callback already says yes, yet the log below shows three questions: the queue asks
    // them all and does not stop early.
    EXPECT_TRUE(queue.shouldStop());
    queue.notifyStop(4);
    EXPECT_EQ(log, (Lines{"asked", "asked", "asked", "stop 4", "stop 4", "stop 4"}));
  }
  EXPECT_EQ(queue.nbCallbacks(), 0u);
}

TEST(MinlpSolverQueueTest, ConfigurationListMaintenance) {
  LightDff dff = objectivesDff({{true, 0.0, 1.0}});
  MinlpContext context;
  RandomGenerator random(1);
  DffSolution working(dff);
  DffObjectiveContext objective;
  objective.dff = &dff;
  // Declared before the queue: the configurations it owns log into them.
  Lines lines, log, stops;
  MinlpSolverQueue queue(context, random, working, objective, nullptr);
  // Enabling and disabling lines appear from level 2 on, so a lower level would leave the expected
  // trace empty.
  queue.setTraceLevel(2);
  struct Sink final : Traceable::Callback {
    // The base class is given the queue as owner, which is how its lines get here. The sink is
    // declared after the queue and is destroyed before it.
    Sink(Traceable* owner, Lines& out) : Traceable::Callback(owner), out_(&out) {}
    void trace(const std::string& text) override { out_->push_back(text); }
    void trace(const char* text) override { out_->push_back(text); }
    Lines* out_;
  } sink(&queue, lines);
  // Receives the stops the queue sends out; its infinite values and negative answers keep it from
  // influencing anything else.
  FixedAnswers answers(queue, kInf, kInf, false, false, stops);
  auto linear = std::make_unique<ScriptedConfiguration>("Minlp linear", nullptr, log);
  auto quadratic = std::make_unique<ScriptedConfiguration>("Minlp quadratic", nullptr, log);
  // Plain pointers are kept because ownership moves to the queue below. The one to the quadratic
  // configuration must not be followed after deleteInactiveConfigurations.
  Configuration* l = linear.get();
  Configuration* q = quadratic.get();
  queue.setLinearConfiguration(std::move(linear));
  queue.setQuadraticConfiguration(std::move(quadratic));
  queue.enableConfiguration(l);
  queue.enableConfiguration(q);
  // Dropping takes the configuration off the active list and traces the reason, but it sends no
  // stop. The object stays alive until the inactive ones are deleted.
  queue.dropConfiguration(q, "problem is a LP");
  EXPECT_EQ(queue.activeConfigurations(), (std::vector<Configuration*>{l}));
  queue.deleteInactiveConfigurations();
  // Deleting the object must also clear its slot, or the queue would hand out a pointer to
  // something gone. The active linear configuration keeps its slot.
  EXPECT_EQ(queue.quadraticConfiguration(), nullptr);
  EXPECT_EQ(queue.linearConfiguration(), l);
  EXPECT_EQ(log, (Lines{"delete Minlp quadratic"}));
  // This empties the active list, and the given reason 4 goes to the callbacks. It is the only
  // entry in the stop log, so the earlier drop added none.
  queue.disableConfiguration(l, "linear is better", 4);
  EXPECT_TRUE(queue.activeConfigurations().empty());
  EXPECT_EQ(stops, (Lines{"stop 4"}));
  EXPECT_EQ(lines, (Lines{"Enabling Minlp linear config\n", "Enabling Minlp quadratic config\n",
                          "Disabling Minlp quadratic config : problem is a LP\n",
                          "Disabling Minlp linear config : linear is better\n"}));
  // The translation from configuration codes to queue reasons that the status cases depend on:
  // optimal 0 to 0, infeasible 1 to 2, tree exhausted 2 to 5 and stopped 3 to 1. The unknown code
  // 7 falls back to 4, which ends as DUAL.
  EXPECT_EQ(ConfigurationCallback::queueReason(0), 0u);
  EXPECT_EQ(ConfigurationCallback::queueReason(1), 2u);
  EXPECT_EQ(ConfigurationCallback::queueReason(2), 5u);
  EXPECT_EQ(ConfigurationCallback::queueReason(3), 1u);
  EXPECT_EQ(ConfigurationCallback::queueReason(7), 4u);
}

}  // namespace vorlan::minlp_solver_queue_test
