// The close pipeline of the local solver, driven with scripted fakes of the
// model preprocessor and of the engine environments installed through the
// engine registry's scoped overrides.
#include "solver/local/BCorvane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ActionProgress.h"
#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "model/BModel.h"
#include "model/BObjectiveBounds.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/EngineRegistry.h"
#include "solver/tasks/InapplicableEnvironment.h"
#include "solver/ModelPreprocessor.h"
#include "solver/PreprocessingPlan.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_corvane_close_test {

// The script every fake preprocessor of a test follows, and the calls they
// record. Preprocessors are numbered in creation order: #1 is the close's,
// #2 the private one of the warnings pass.
struct PreprocessorScript {
  std::uint32_t infeasibility = 0;
  std::optional<std::int64_t> bound;  // proved bound of objective 0
  bool incomplete = false;
  std::optional<NanRisk> risk;
  std::int64_t failable = 0;
  int failingRun = 0;  // number of the preprocessor whose run throws; 0 none
  std::function<void()> duringRun;  // called at the start of every run
  std::vector<bool> stopSeen;       // per run: the stop flag read after duringRun

  // Doubles as the source of preprocessor numbers: the fake's constructor increments it first, so
  // the first one gets 1. A test that closes several times and checks numbers sets it back to 0
  // before each close.
  int created = 0;
  std::vector<std::string> calls;
  // Keyed by preprocessor number. A second append by the same number overwrites the plan, so a
  // test sees the last one.
  std::map<int, PreprocessingPlan> plans;
};

// Keeps no results of its own beyond the converted flag: each answer is read from the shared
// script at call time, so a test can change the script between two closes without installing a new
// factory.
class FakePreprocessor final : public ModelPreprocessor {
public:
  explicit FakePreprocessor(PreprocessorScript& script) : script_(script), id_(++script.created) {}

  // Turns false after a conversion or after being the target of a copy. The pipeline can then tell
  // that the graph is already there, and the recorded calls show whether it converted twice.
  bool graphEmpty() const override { return !converted_; }
  void convert(const ConversionRequest& request) override {
    converted_ = true;
    record(request.wholeModel ? "convert whole model" : "convert subset");
  }
  // A source that holds no graph converts first, so the target never counts as converted from an
  // empty source. The cast relies on the fixture's factory, which makes only fakes.
  void copyTo(ModelPreprocessor& other) override {
    if (!converted_) convert(ConversionRequest{});
    auto& target = static_cast<FakePreprocessor&>(other);
    target.converted_ = true;
    record("copy to #" + std::to_string(target.id_));
  }
  void markConstraintsAndObjectivesFailable() override { record("mark failable"); }
  void appendActions(const PreprocessingPlan& plan) override {
    record("append");
    script_.plans[id_] = plan;
  }
  void setStopFlag(const std::atomic<bool>* flag) noexcept override { stopFlag_ = flag; }
  // The order matters. The hook runs before the flag is read, so a stop made by the hook shows in
  // stopSeen; the flag is read before the throw, so a failing run leaves its entry too. A run that
  // succeeds counts as one progress step.
  void run(ActionProgress& progress) override {
    record("run");
    if (script_.duringRun) script_.duringRun();
    script_.stopSeen.push_back(stopFlag_ != nullptr && stopFlag_->load());
    if (script_.failingRun == id_) throw PreprocessorError("The presolve failed.");
    progress.total += 1;
    progress.stepDone();
  }
  bool incomplete() const override { return script_.incomplete; }
  std::optional<NanRisk> findNanRisk() const override { return script_.risk; }
  std::int64_t failableCount() const override { return script_.failable; }
  // Starts from a full reset, so an objective without a scripted bound keeps the reset value,
  // which the tests read back as kIntMinusInfinity for objective 0.
  void exportBounds(BDualBounds& bounds) const override {
    record("export bounds");
    bounds.resetToInfinity();
    bounds.setInfeasibility(script_.infeasibility);
    if (script_.bound) bounds.setInt(0, *script_.bound);
  }

private:
  // Const so that the const overrides can record as well: it writes through the script reference,
  // not into this object.
  void record(const std::string& call) const { script_.calls.push_back("#" + std::to_string(id_) + " " + call); }

  PreprocessorScript& script_;
  int id_;
  bool converted_ = false;
  const std::atomic<bool>* stopFlag_ = nullptr;
};

// The script of one fake engine.
struct EngineScript {
  // Lets a test write EngineScript ls{"ls"} and set the other fields later. The fakes hold a
  // reference to the script, so it must outlive the environments built from it.
  explicit EngineScript(std::string name) : tag(std::move(name)) {}

  std::string tag;
  std::optional<std::int64_t> bound;  // proved bound of objective 0
  std::uint32_t infeasibility = 0;
  bool failingPreprocess = false;
  // Raised by the environment's constructor and lowered by its destructor, so 0 after a failed
  // close or an open proves that the environments were deleted and not just dropped from the list.
  int alive = 0;  // environments of this engine not yet deleted
};

// An environment whose preprocessing takes two progress steps and whose
// dual bounds are scripted.
class FakeEnvironment final : public InapplicableEnvironment {
public:
  // The call list is the one the fake preprocessors write to, which lets a test check how
  // preprocessor runs and environment steps interleave.
  FakeEnvironment(EngineScript& script, std::vector<std::string>& calls) : script_(script), calls_(calls) {
    ++script_.alive;
  }
  ~FakeEnvironment() override { --script_.alive; }

  const std::string& tag() const { return script_.tag; }

  // The call is recorded before the failure, and the failure comes before any progress is counted.
  // The two steps done one by one give the progress test a halfway event inside the environment's
  // share.
  void preprocess(ModelPreprocessor&, ActionProgress& progress) override {
    calls_.push_back(script_.tag + " preprocess");
    if (script_.failingPreprocess) throw PreprocessorError("The engine failed.");
    progress.total += 2;
    progress.stepDone();
    progress.stepDone();
  }
  void dualBounds(BDualBounds& bounds) const override {
    bounds.resetToInfinity();
    bounds.setInfeasibility(script_.infeasibility);
    if (script_.bound) bounds.setInt(0, *script_.bound);
  }

private:
  EngineScript& script_;
  std::vector<std::string>& calls_;
};

// The texts of the progress-line events written to a colour console: one
// entry per event, empty for the event that ends the phase.
std::vector<std::string> progressEvents(const std::string& console) {
  // A carriage return followed by the terminal sequence that erases the whole line. The console
  // puts it before every progress text, so it serves as the separator between events.
  const std::string erase = "\r\x1b[2K";
  std::vector<std::string> events;
  // Text before the first separator is skipped. For separator, "A", separator, the result is {"A",
  // ""}: the last separator has nothing after it and gives the empty entry.
  for (std::size_t at = console.find(erase); at != std::string::npos;) {
    const std::size_t from = at + erase.size();
    const std::size_t next = console.find(erase, from);
    // Without a further separator the entry runs to the end of the text, and the npos stored in
    // the position then ends the loop.
    events.push_back(console.substr(from, next == std::string::npos ? std::string::npos : next - from));
    at = next;
  }
  return events;
}

// Gives each test a solver with two outputs, a plain log and a colour console, and fakes in place
// of the real preprocessors. Engines are added by the tests that need them.
class BCorvaneCloseTest : public ::testing::Test {
protected:
  BCorvaneCloseTest()
      : preprocessors_([this](BModel&) { return std::make_unique<FakePreprocessor>(script); }) {
    solver.setLogWriter(&RecordingWriter::write, &log, static_cast<std::int32_t>(ColourMode::None));
    // Full colour is needed here: progressEvents looks for the erase sequences, which the plain
    // log is not used for.
    solver.logger().addTarget(&console, ColourMode::Full);
  }
  ~BCorvaneCloseTest() override { solver.logger().removeTarget(&console); }

  BModel& model() { return solver.model(); }

  // A minimised integer decision in [0, 10] made an objective.
  std::uint32_t addObjective() {
    // The two operands are the lower and upper bound, in that order. As the objective is
    // minimised, a proved bound is a lower bound, and a larger one is tighter.
    const std::uint32_t x = model().createExpression(op::kInt);
    model().addOperand(x, model().intConstant(0));
    model().addOperand(x, model().intConstant(10));
    model().addObjective(x, ObjectiveDirection::Minimize);
    return x;
  }

  // Installs a fake environment for `engine` following `engineScript`.
  void addEngine(Engine engine, EngineScript& engineScript) {
    // The engine script is captured by reference and read when a close builds the environment. A
    // test whose script is a local variable has to reopen the solver before the script goes out of
    // scope if an environment is still alive.
    engines_.push_back(std::make_unique<ScopedEnvironmentFactory>(engine, [this, &engineScript](BCorvane&) {
      return std::make_unique<FakeEnvironment>(engineScript, script.calls);
    }));
  }

  std::vector<std::string> environmentTags() {
    std::vector<std::string> tags;
    for (const std::unique_ptr<Environment>& e : solver.environments()) {
      // Valid as long as each environment in the solver came from addEngine; a real environment in
      // the list would make this cast undefined.
      tags.push_back(static_cast<const FakeEnvironment&>(*e).tag());
    }
    return tags;
  }

  std::int64_t dualBound() const { return solver.solution()->dualBounds().intCell(0); }
  std::uint32_t inconsistencies() const { return solver.solution()->dualBounds().infeasibility(); }

  // Members are destroyed in reverse order: the engine factories first, then the solver, and only
  // then the console, the log and the script that the solver and its fakes refer to. Keep the
  // solver declared after them.
  PreprocessorScript script;
  ScopedPreprocessorFactory preprocessors_;
  RecordingWriter log;
  std::stringbuf console;
  BCorvane solver;
  std::vector<std::unique_ptr<ScopedEnvironmentFactory>> engines_;
};

TEST_F(BCorvaneCloseTest, WithoutEnginesACloseLeavesTheCommonBoundsInTheBestSolution) {
  struct Case {
    std::optional<std::int64_t> proved;
    std::uint32_t infeasibility;
    std::int64_t stored;
  };
  // The last case pairs a bound of 4 with an infeasibility of 1: both have to arrive, so an
  // infeasibility must not wipe the bound.
  for (const Case c : {Case{std::nullopt, 0, kIntMinusInfinity}, Case{4, 0, 4}, Case{4, 1, 4}}) {
    // A fresh script also sets the creation count to 0, so the preprocessor of each round is #1
    // again and its calls start from an empty list.
    script = PreprocessorScript{};
    script.bound = c.proved;
    script.infeasibility = c.infeasibility;
    // The objective survives the reopening at the end of a round, so it is added in the first
    // round only.
    if (model().objectives().empty()) addObjective();
    solver.close();

    EXPECT_EQ(solver.state(), VnState::Stopped);
    EXPECT_TRUE(model().closed());
    ASSERT_NE(solver.solution(), nullptr);
    EXPECT_EQ(dualBound(), c.stored);
    EXPECT_EQ(inconsistencies(), c.infeasibility);
    EXPECT_TRUE(solver.environments().empty());
    // The default warning level runs no warnings pass, which is why there is no #2 in the calls
    // below and the share drops to 0.
    EXPECT_EQ(solver.warningsShare(), 0u);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"#1 append", "#1 convert whole model", "#1 run",
                                                      "#1 export bounds"}));
    EXPECT_EQ(script.plans.at(1), commonPreprocessingPlan(solver.parameters()));
    solver.open();
  }
}

// A stop during a close reaches the preprocessors through their stop flag;
// the next close starts without it.
TEST_F(BCorvaneCloseTest, AStopDuringTheCloseRaisesThePreprocessorsStopFlag) {
  addObjective();
  // Level 2 adds the warnings pass, so a close makes two runs and stopSeen gets two entries, one
  // per preprocessor.
  solver.parameters().setInt("warningLevel", 2);
  script.duringRun = [this] { solver.stop(); };
  solver.close();
  EXPECT_EQ(script.stopSeen, (std::vector<bool>{true, true}));
  solver.open();
  // The level stays at 2, so the second close again makes two runs. Clearing the hook and the
  // record leaves only what a leftover stop from the first close would show.
  script.duringRun = nullptr;
  script.stopSeen.clear();
  solver.close();
  EXPECT_EQ(script.stopSeen, (std::vector<bool>{false, false}));
}

TEST_F(BCorvaneCloseTest, EnvironmentsFollowTheEngineOrderAndTheirParameters) {
  EngineScript bb{"bb"}, scheduling{"scheduling"}, minlp{"minlp"}, nlp{"nlp"}, vrp{"vrp"}, ls{"ls"};
  addEngine(Engine::Ls, ls);  // registration order does not matter
  addEngine(Engine::Vrp, vrp);
  addEngine(Engine::Nlp, nlp);
  addEngine(Engine::Minlp, minlp);
  addEngine(Engine::Scheduling, scheduling);
  addEngine(Engine::Bb, bb);
  addObjective();

  struct Case {
    std::map<std::string, std::int32_t> parameters;
    std::vector<std::string> built;
  };
  const Case cases[] = {
      {{}, {"bb", "scheduling", "minlp", "nlp", "vrp", "ls"}},
      {{{"bb", 0}, {"ls", 0}, {"nlp", 2}}, {"scheduling", "minlp", "nlp", "vrp"}},
      {{{"minlp", -1}}, {"bb", "scheduling", "nlp", "vrp", "ls"}},
      {{{"bb", 0}, {"scheduling", 0}, {"minlp", 0}, {"nlp", 0}, {"vrp", 0}, {"ls", 0}}, {}},
  };
  for (const Case& c : cases) {
    for (const char* engine : {"bb", "scheduling", "minlp", "nlp", "vrp", "ls"}) {
      // Every engine parameter is written in each round, which undoes the previous case. In the
      // cases below 1 and 2 build the environment, 0 and -1 do not.
      solver.parameters().setInt(engine, c.parameters.count(engine) != 0 ? c.parameters.at(engine) : 1);
    }
    script.calls.clear();
    // The expected steps name #1, so the numbering has to restart for each close.
    script.created = 0;
    solver.close();
    EXPECT_EQ(environmentTags(), c.built);
    // Step 0 is the common preprocessing, then one step per environment.
    std::vector<std::string> steps = {"#1 run", "#1 export bounds"};
    for (const std::string& tag : c.built) steps.push_back(tag + " preprocess");
    // Only the order of the runs and the environment steps is under test here, so the set-up calls
    // of the preprocessor are taken out before the comparison.
    std::erase_if(script.calls, [](const std::string& call) {
      return call.find("append") != std::string::npos || call.find("convert") != std::string::npos;
    });
    EXPECT_EQ(script.calls, steps);
    solver.open();
    EXPECT_TRUE(solver.environments().empty());
  }
}

TEST_F(BCorvaneCloseTest, MergedBoundsKeepTheBestBoundAndTheLargestInfeasibility) {
  struct Proof {
    std::optional<std::int64_t> bound;
    std::uint32_t infeasibility = 0;
  };
  struct Case {
    Proof common, first, second;
    std::int64_t bound;
    std::uint32_t infeasibility;
  };
  // In the fourth case the bounds are none, 3 and 2, so 3 wins as the largest, while the
  // infeasibility is the largest of 0, 0 and 1. The bound and the infeasibility may come from
  // different sources.
  const Case cases[] = {
      {{5}, {7}, {6}, 7, 0},
      {{8}, {7}, {}, 8, 0},
      {{}, {}, {}, kIntMinusInfinity, 0},
      {{}, {3}, {2, 1}, 3, 1},
      // Infeasibility proved by the common preprocessing stays, whatever the
      // environments report.
      {{5, 1}, {9}, {}, 9, 1},
  };
  // The names follow the engine order: Minlp is built before Ls, so "first" reports before
  // "second".
  EngineScript first{"first"}, second{"second"};
  addEngine(Engine::Minlp, first);
  addEngine(Engine::Ls, second);
  addObjective();
  for (const Case& c : cases) {
    script.bound = c.common.bound;
    script.infeasibility = c.common.infeasibility;
    first.bound = c.first.bound;
    first.infeasibility = c.first.infeasibility;
    second.bound = c.second.bound;
    second.infeasibility = c.second.infeasibility;
    solver.close();
    EXPECT_EQ(dualBound(), c.bound);
    EXPECT_EQ(inconsistencies(), c.infeasibility);
    solver.open();
  }
}

TEST_F(BCorvaneCloseTest, ProgressEventsSplitThePhaseBetweenTheWarningsPassAndTheSteps) {
  struct Case {
    std::int32_t warningLevel;
    std::vector<std::string> events;
  };
  // With the pass, 90 % is left for two steps of 45 %. The common step ends at 10 + 45 = 55; the
  // environment's first half step adds 22.5, giving 77.5, shown as 78. The pass closes its own
  // phase, hence the empty event in the middle.
  const Case cases[] = {
      // No warnings pass: the loop takes the whole phase, its two steps
      // (the common one and one environment) half each.
      {1,
       {"Preprocess model 0%", "Preprocess model 50%", "Preprocess model 50%", "Preprocess model 75%",
        "Preprocess model 100%", "Preprocess model 100%", ""}},
      // The warnings pass takes the first 10 %.
      {2,
       {"Preprocess model 0%", "Preprocess model 10%", "", "Preprocess model 10%", "Preprocess model 55%",
        "Preprocess model 55%", "Preprocess model 78%", "Preprocess model 100%", "Preprocess model 100%", ""}},
  };
  EngineScript ls{"ls"};
  addEngine(Engine::Ls, ls);
  addObjective();
  for (const Case& c : cases) {
    // Each case needs a new solver because a skipped pass sets the warnings share to 0 for the
    // later closes of that solver. The model is shared, so the objective is added once.
    BCorvane fresh(nullptr, &model());
    fresh.setLogWriter(&RecordingWriter::write, &log, static_cast<std::int32_t>(ColourMode::None));
    std::stringbuf events;
    fresh.logger().addTarget(&events, ColourMode::Full);
    fresh.parameters().setInt("warningLevel", c.warningLevel);
    fresh.close();
    // The buffer is declared after the solver and is destroyed before it, so the logger has to let
    // go of it first.
    fresh.logger().removeTarget(&events);
    EXPECT_EQ(progressEvents(events.str()), c.events) << "warningLevel " << c.warningLevel;
  }
}

TEST_F(BCorvaneCloseTest, OnceAPassWasSkippedTheWarningsShareStaysZero) {
  addObjective();
  EXPECT_EQ(solver.warningsShare(), BCorvane::kDefaultWarningsShare);
  solver.close();
  EXPECT_EQ(solver.warningsShare(), 0u);
  solver.open();

  solver.parameters().setInt("warningLevel", 2);
  solver.close();
  // The pass does run this time, but with a share of 0: its events stay at 0 % and the steps after
  // it still cover the whole phase.
  EXPECT_EQ(solver.warningsShare(), 0u);
  // The console holds both closes. The first four entries belong to the close without a pass, the
  // next three to the warnings pass of the second close, and the last four to its common step.
  EXPECT_EQ(progressEvents(console.str()),
            (std::vector<std::string>{"Preprocess model 0%", "Preprocess model 100%", "Preprocess model 100%", "",
                                      "Preprocess model 0%", "Preprocess model 0%", "", "Preprocess model 0%",
                                      "Preprocess model 100%", "Preprocess model 100%", ""}));
}

TEST_F(BCorvaneCloseTest, VerbosePreprocessingTracesItsStepsAndSendsNoEvents) {
  struct Case {
    std::int32_t verbosity;
    bool events;
    std::string traces;
  };
  // Events and traces exclude each other: verbosity 0 gives only events, while 1 and 3 give only
  // the same two trace lines.
  const Case cases[] = {
      {0, true, ""},
      {1, false, "<pp...> Run warnings preprocessing\n<pp...> Run common preprocessing\n"},
      {3, false, "<pp...> Run warnings preprocessing\n<pp...> Run common preprocessing\n"},
  };
  addObjective();
  for (const Case& c : cases) {
    BCorvane fresh(nullptr, &model());
    RecordingWriter traces;
    fresh.setLogWriter(&RecordingWriter::write, &traces, static_cast<std::int32_t>(ColourMode::None));
    std::stringbuf events;
    fresh.logger().addTarget(&events, ColourMode::Full);
    fresh.parameters().setInt("warningLevel", 2);
    fresh.parameters().setInt("preprocessingVerbosity", c.verbosity);
    fresh.close();
    fresh.logger().removeTarget(&events);
    EXPECT_EQ(traces.joined(), c.traces) << "verbosity " << c.verbosity;
    EXPECT_EQ(!events.str().empty(), c.events) << "verbosity " << c.verbosity;
  }
}

TEST_F(BCorvaneCloseTest, TheWarningsPassRunsTheWarningsPlanOnACopy) {
  addObjective();
  solver.parameters().setInt("warningLevel", 2);
  script.failable = 3;
  solver.close();

  // The model is converted once, on #1. The failable marks and the warnings plan go to the copy,
  // and #1 gets its own plan only after the pass has ended, so the graph used for the bounds
  // carries neither.
  EXPECT_EQ(script.calls, (std::vector<std::string>{
                              "#1 convert whole model", "#1 copy to #2", "#2 mark failable", "#2 append",
                              "#2 run",  // the copy holds the converted graph already
                              "#1 append", "#1 run", "#1 export bounds"}));
  EXPECT_EQ(script.plans.at(2), warningsPreprocessingPlan(solver.parameters()));
  EXPECT_EQ(script.plans.at(1), commonPreprocessingPlan(solver.parameters()));
  // The pass took place, so the share keeps its default, unlike after a close that skipped it.
  EXPECT_EQ(solver.warningsShare(), BCorvane::kDefaultWarningsShare);
  EXPECT_EQ(solver.stats().getLlong("nbFailableConstraintsAndObjectives"), 3);
  EXPECT_FALSE(solver.stats().getBool("incompleteFailabilityInference"));
}

TEST_F(BCorvaneCloseTest, ANanRiskIsWarnedUnlessTheCreditsRanOut) {
  const std::uint32_t x = addObjective();
  model().setName(x, "profit");
  const std::uint32_t cap = model().createExpression(op::kLeq);
  model().addOperand(cap, x);
  model().addOperand(cap, model().intConstant(5));
  model().setName(cap, "cap");
  model().addConstraint(cap);
  const std::string riskOn = "Warning: A risk of \"Not a Number\" error on ";
  const std::string advice = " was identified. Please make sure that this expression will always be well-defined.";
  const auto ix = std::to_string(x), icap = std::to_string(cap);

  struct Case {
    bool incomplete;
    NanRisk risk;
    std::string warning;
  };
  // As the expected texts show, the first flag of a risk picks "objective" or "constraint", the
  // first number names that expression, the second its cause, with -1 for no cause, and the last
  // flag adds "itself".
  const Case cases[] = {
      {false, {true, int(x), int(x), true},
       riskOn + "objective (expression #" + ix + "): profit" + advice + " The probable cause is expression #" + ix +
           ": profit itself.\n"},
      {false, {false, int(cap), int(x), false},
       riskOn + "constraint (expression #" + icap + "): cap" + advice + " The probable cause is expression #" + ix +
           ": profit.\n"},
      {false, {false, int(cap), -1, false}, riskOn + "constraint (expression #" + icap + "): cap" + advice + "\n"},
      // A root replaced by a node of the pass's own names no expression.
      {false, {true, -1, int(x), false}, ""},
      {true, {true, int(x), int(x), true}, ""},
  };
  for (const Case& c : cases) {
    BCorvane fresh(nullptr, &model());
    RecordingWriter out;
    fresh.setLogWriter(&RecordingWriter::write, &out, static_cast<std::int32_t>(ColourMode::None));
    fresh.parameters().setInt("warningLevel", 2);
    // Needed for the message about used-up credits in the incomplete case. At this level the other
    // cases write nothing besides their warning.
    fresh.parameters().setInt("builderVerbosity", 1);
    script.incomplete = c.incomplete;
    script.risk = c.risk;
    fresh.close();
    EXPECT_EQ(out.joined(), c.incomplete ? "<build> All credits used for warning analysis, warning printing disabled\n"
                                         : c.warning);
    EXPECT_EQ(fresh.stats().getBool("incompleteFailabilityInference"), c.incomplete);
  }
}

TEST_F(BCorvaneCloseTest, AFailedCloseLeavesTheSolverModelingAndTheFixedModelClosesAgain) {
  EngineScript ls{"ls"};
  addEngine(Engine::Ls, ls);
  struct Case {
    const char* where;
    std::int32_t warningLevel;
    std::function<void(bool broken)> fault;  // breaks or mends the pipeline at `where`
    std::string message;
  };
  // The first fault has nothing to break: the round starts without an objective, and mending adds
  // one. The failing run number is 2 for the warnings pass, whose preprocessor is created second,
  // and 1 for the common preprocessing.
  const Case cases[] = {
      {"model close", 1, [this](bool broken) { if (!broken) addObjective(); },
       "At least one objective is required in the model."},
      {"warnings pass", 2, [this](bool broken) { script.failingRun = broken ? 2 : 0; }, "The presolve failed."},
      {"common preprocessing", 1, [this](bool broken) { script.failingRun = broken ? 1 : 0; },
       "The presolve failed."},
      {"environment", 1, [&ls](bool broken) { ls.failingPreprocess = broken; }, "The engine failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    BCorvane& s = solver;
    // Takes away the objective left by the round before, so each round starts from an empty list
    // and the "model close" case really has none.
    if (!model().objectives().empty()) model().removeObjectiveAt(0);
    if (std::string(c.where) != "model close") addObjective();
    s.parameters().setInt("warningLevel", c.warningLevel);
    c.fault(true);
    // The faults pick a preprocessor by number, so counting has to restart or the scripted failure
    // would hit no run.
    script.created = 0;

    // Stands for a context the caller had installed. The close must put it back both when it
    // throws and when it succeeds.
    TraceContext host;
    ScopedTraceContext hostContext(&host);
    try {
      s.close();
      ADD_FAILURE() << "the close did not fail";
    } catch (const VorlanError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    EXPECT_EQ(currentTraceContext(), &host);
    EXPECT_EQ(s.state(), VnState::Modeling);
    EXPECT_FALSE(model().closed());
    EXPECT_TRUE(s.environments().empty());
    // In the last case the environment exists when its preprocessing throws, so this checks that
    // the failed close deletes it.
    EXPECT_EQ(ls.alive, 0);

    c.fault(false);
    script.created = 0;
    s.close();
    EXPECT_EQ(currentTraceContext(), &host);
    EXPECT_EQ(s.state(), VnState::Stopped);
    EXPECT_TRUE(model().closed());
    EXPECT_EQ(environmentTags(), std::vector<std::string>{"ls"});
    // Brings the model back to a state the next round can change and deletes the environment that
    // refers to the local script.
    s.open();
  }
}

TEST_F(BCorvaneCloseTest, TheStepEvaluationSettingsReachTheModel) {
  addObjective();
  solver.parameters().setBool("builderStepEvalEnabled", false);
  // The setting is an int while the model's field compares as unsigned, hence the 7u below. Both
  // values are read after the close, which is what passes them on.
  solver.parameters().setInt("builderStepEvalMinSize", 7);
  solver.close();
  EXPECT_FALSE(model().stepEvalEnabled);
  EXPECT_EQ(model().stepEvalMinSize, 7u);
}

TEST_F(BCorvaneCloseTest, OpenDeletesTheEnvironmentsAndTheNextCloseRebuildsThem) {
  EngineScript ls{"ls"};
  addEngine(Engine::Ls, ls);
  addObjective();
  script.bound = 6;
  solver.close();
  const BSolution* best = solver.solution();
  EXPECT_EQ(ls.alive, 1);

  solver.open();
  EXPECT_EQ(ls.alive, 0);
  EXPECT_TRUE(solver.environments().empty());
  EXPECT_EQ(solver.solution(), best);  // the best solution stays

  // Without a bound in the second close, a 6 left over from the first one would show up in the
  // check of the dual bound.
  script.bound.reset();
  solver.close();
  EXPECT_EQ(ls.alive, 1);
  EXPECT_EQ(environmentTags(), std::vector<std::string>{"ls"});
  EXPECT_EQ(solver.solution(), best);
  EXPECT_EQ(dualBound(), kIntMinusInfinity);  // re-initialised, then what this close proved
  solver.open();  // the environment refers to `ls`: release it before `ls` goes
  EXPECT_EQ(ls.alive, 0);
}

}  // namespace
}  // namespace vorlan
