/*
 * Runs whole solves of a local solver and checks what they leave behind: log, callbacks, tasks,
 * monitors, states and errors. Most tests build a Solve, which holds a small model already closed
 * without presolve, then add phases, parameters and scripted environments and call solve(). The
 * environments record the calls they get and the tasks they create, and the tasks run a function
 * given by the test. Some tests call a single step, such as checkPhases or computeThreads,
 * directly on the solver. A model that has to be changed further is built open and closed later.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/ConsoleLogger.h"
#include "core/Errors.h"
#include "core/Interrupt.h"
#include "core/TraceContext.h"
#include "model/BFunctionData.h"
#include "model/BModel.h"
#include "model/BSolution.h"
#include "model/OperatorCodes.h"
#include "solver/local/BCorvane.h"
#include "solver/attributes/BMapAttributes.h"
#include "solver/parameters/BParameters.h"
#include "solver/local/BPhase.h"
#include "solver/reports/BSolutionSynchronizer.h"
#include "solver/tasks/BbTask.h"
#include "solver/tasks/LsTask.h"
#include "solver/tasks/MinlpTask.h"
#include "solver/tasks/NlpTask.h"
#include "solver/tasks/SchedulingTask.h"
#include "solver/SolveTestSupport.h"
#include "solver/SolverTestSupport.h"
#include "solver/tasks/TaskGroup.h"
#include "solver/tasks/VrpTask.h"
#include "solver/monitors/ClusterMonitor.h"
#include "solver/monitors/DisplayMonitor.h"
#include "solver/monitors/GapThresholdsMonitor.h"
#include "solver/monitors/LimitMonitors.h"
#include "solver/monitors/PhaseMonitors.h"
#include "solver/monitors/SolutionBoxMonitor.h"
#include "solver/monitors/SynchroMonitor.h"
#include "solver/monitors/TickMonitors.h"

namespace vorlan {
namespace b_corvane_solve_test {

using namespace solvetest;
using namespace std::chrono_literals;

// A local solver over `objectives` minimised decisions d0, d1, ... in
// [0, 10] (at least one decision) with the constraint d0 >= 1, its log
// captured, counting 2 physical cores; closed unless asked otherwise.
struct Solve {
  explicit Solve(int objectives = 1, bool close = true) {
    // Fixes the core count so that thread and worker numbers do not depend on the machine that
    // runs the test.
    solver.setCoreCount(2);
    solver.setLogWriter(&RecordingWriter::write, &log, static_cast<std::int32_t>(ColourMode::None));
    BModel& m = solver.model();
    // With 0 objectives there is still one decision, because the constraint below needs d0; the
    // model then has no objective and cannot close.
    for (int i = 0; i < std::max(objectives, 1); ++i) decisions.push_back(decision());
    const std::uint32_t atLeastOne = m.createExpression(op::kGeq);
    m.addOperand(atLeastOne, decisions[0]);
    m.addOperand(atLeastOne, m.intConstant(1));
    m.addConstraint(atLeastOne);
    for (int i = 0; i < objectives; ++i) m.addObjective(decisions[i], ObjectiveDirection::Minimize);
    // Tests that remove objectives or add functions pass false, since they have to change the
    // model first.
    if (close) closeWithoutPresolve(solver);
  }

  // Appends a phase at the end of the solver's list. The returned reference lets the caller set
  // further limits on it.
  BPhase& phase(std::int32_t objective, bool enabled = true) {
    BPhase& p = solver.addPhase();
    p.params().setInt("optimizedObjective", objective);
    p.params().setBool("enabled", enabled);
    return p;
  }
  std::vector<std::string> warnings() const { return warningsIn(log.joined()); }

  // Declared before the solver, which writes to it through its address, so it is destroyed after
  // the solver.
  RecordingWriter log;
  BCorvane solver;
  std::vector<std::uint32_t> decisions;

private:
  std::uint32_t decision() {
    BModel& m = solver.model();
    // An integer decision takes its lower bound and then its upper bound as operands.
    const std::uint32_t e = m.createExpression(op::kInt);
    m.addOperand(e, m.intConstant(0));
    m.addOperand(e, m.intConstant(10));
    return e;
  }
};

// Records each callback with the solver's state during the call, and
// calls vn_interrupt from the callbacks of `interruptAt`.
struct CallbackJournal {
  // The defaulted comparison lets a test compare the whole list of calls with an expected one.
  struct Call {
    VnCallbackType type;
    VnState state;
    bool operator==(const Call&) const = default;
  };

  // The solver keeps the address of this journal as callback data, so the journal must stay where
  // it is for as long as a solve can run.
  void registerOn(BSolver& solver) {
    solver.addCallback(VnCallbackType::SolveStarted, &CallbackJournal::record, this);
    solver.addCallback(VnCallbackType::SolveEnded, &CallbackJournal::record, this);
  }
  // Static because the solver takes a plain function and a data pointer; the journal comes back
  // through the latter. The call is recorded before the interruption is requested, so a callback
  // that interrupts is still counted.
  static void record(BSolver* solver, VnCallbackType type, void* data) {
    auto* journal = static_cast<CallbackJournal*>(data);
    journal->calls.push_back({type, solver->state()});
    if (journal->steps != nullptr) journal->steps->push_back(type == VnCallbackType::SolveStarted ? "start" : "end");
    if (journal->interruptAt == type) requestInterrupt("halted by the host", &journal->interruptData);
  }

  std::vector<Call> calls;
  // Optional second record, shared with other writers, for tests that check the order of callbacks
  // against other steps.
  std::vector<std::string>* steps = nullptr;
  std::optional<VnCallbackType> interruptAt;
  // Its value does not matter: the test compares its address with the data pointer carried by the
  // error.
  int interruptData = 0;
};

// The data of an external function whose pre-solve check writes in a
// journal, or fails with a BuilderError.
class CheckedFunctionData final : public BFunctionData {
public:
  CheckedFunctionData(std::vector<std::string>& journal, std::string name, bool fails = false)
      : journal_(journal), name_(std::move(name)), fails_(fails) {}
  ExprType returnType() const override { return ExprType::Int; }
  // Writes its entry before it fails, so the journal shows that the check was reached even when it
  // throws.
  void validate() override {
    journal_.push_back("validate " + name_);
    if (fails_) throw BuilderError("Evaluation point for function " + name_ + " is invalid.");
  }
  // The copy holds a reference to the same journal, so checks made on a cloned model are recorded
  // in the same list.
  std::unique_ptr<BExpressionData> clone() const override { return std::make_unique<CheckedFunctionData>(*this); }

private:
  std::vector<std::string>& journal_;
  std::string name_;
  bool fails_;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(BCorvaneSolveTest, AClosedModelWithoutEnginesSolvesEndToEnd) {
  Solve s;
  s.phase(0);
  // Raised to 12 before the solve to show that the counter is reset: it has to read 0 afterwards.
  s.solver.stats().raiseCounter("nbMoves", 12);
  ASSERT_EQ(s.solver.state(), VnState::Stopped);

  s.solver.solve();

  EXPECT_EQ(s.solver.state(), VnState::Stopped);
  const std::string log = s.log.joined();
  // No engine moves d0, so the solve performs no iterations and ends on a solution that breaks d0
  // >= 1. That is why the violated expressions are part of the expected log.
  for (const char* part : {"Model:  expressions = ", "Param:", "Phases:", "  Phase 0: ", "[objective direction ]:",
                           "0 iterations performed in 0 seconds", "Infeasible solution: ",
                           "Main violated expressions:"}) {
    EXPECT_TRUE(contains(log, part)) << part << "\nin:\n" << log;
  }
  EXPECT_LT(log.find("Param:"), log.find("iterations performed"));
  EXPECT_TRUE(s.warnings().empty());
  EXPECT_EQ(s.solver.stats().getLlong("nbMoves"), 0);  // the counters restart with the solve
  EXPECT_EQ(s.solver.stats().getInt("runningTime"), 0);
  EXPECT_TRUE(s.solver.tasks().empty());
  EXPECT_NE(s.solver.taskGroup(), nullptr);
  EXPECT_NE(s.solver.synchronizer(), nullptr);
  // The same number as in the list of the monitor order test further down, which also has an
  // enabled phase. A monitor added to the solve changes both.
  EXPECT_EQ(s.solver.monitors().size(), 22u);
}

TEST(BCorvaneSolveTest, ASecondSolveReplacesTheSolveObjectsAndOpenDeletesThem) {
  Solve s;
  ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
  engine.creates = 1;
  s.solver.solve();
  const TaskGroup* firstGroup = s.solver.taskGroup();
  const BSolutionSynchronizer* firstSynchronizer = s.solver.synchronizer();
  ASSERT_EQ(s.solver.tasks().size(), 1u);
  // One run and one initial solution per task. The list of created tasks grows over the solves, so
  // index 0 stays the task of the first one.
  EXPECT_EQ(engine.created[0]->runs, 1);
  EXPECT_EQ(engine.created[0]->initialSolutions, 1);

  s.solver.solve();
  EXPECT_EQ(engine.calls.size(), 2u);
  ASSERT_EQ(s.solver.tasks().size(), 1u);
  // The solver's list holds the second solve's task alone, the one the engine created last.
  EXPECT_EQ(s.solver.tasks()[0].get(), engine.created[1]);
  EXPECT_NE(s.solver.taskGroup(), firstGroup);
  EXPECT_NE(s.solver.synchronizer(), firstSynchronizer);

  s.solver.open();
  EXPECT_EQ(s.solver.taskGroup(), nullptr);
  EXPECT_EQ(s.solver.synchronizer(), nullptr);
  EXPECT_TRUE(s.solver.tasks().empty());
  EXPECT_TRUE(s.solver.monitors().empty());
  // Clients of the bus belong to the solve objects, so none may stay registered once open() has
  // deleted those.
  EXPECT_EQ(s.solver.messageBus().clientCount(), 0u);
}

TEST(BCorvaneSolveTest, TheStepsRunInOrder) {
  // Left open so that the two external functions can still be added before the close.
  Solve s(1, false);
  std::vector<std::string> steps;
  BModel& m = s.solver.model();
  m.addFunctionExpression(std::make_unique<CheckedFunctionData>(steps, "f"));
  m.addFunctionExpression(std::make_unique<CheckedFunctionData>(steps, "g"));
  closeWithoutPresolve(s.solver);
  CallbackJournal callbacks;
  // Callbacks, function checks, environment reports and the task's run all write to this one list,
  // which makes their relative order visible.
  callbacks.steps = &steps;
  callbacks.registerOn(s.solver);
  ScriptedEnvironment& first = addEnvironment(s.solver, "first", &steps);
  addEnvironment(s.solver, "second", &steps);
  first.creates = 1;
  first.script = [&steps](ScriptedEngineTask& task) {
    steps.push_back("run, initial solution " + std::to_string(task.initialSolutions));
  };

  s.solver.solve();

  // The checks follow the order in which the functions were added, and the reports the order of
  // the environments. The 1 in the run entry shows that the initial solution arrived before the
  // task started. Only the first environment creates a task, so there is one run.
  const std::vector<std::string> expected = {"start",        "validate f",    "validate g",
                                             "report first", "report second", "run, initial solution 1",
                                             "end"};
  EXPECT_EQ(steps, expected);
}

TEST(BCorvaneSolveTest, CallbacksRunPausedAroundARunningSolve) {
  Solve s;
  CallbackJournal callbacks;
  callbacks.registerOn(s.solver);
  // Starts at a value that the check below rejects, so the test fails if the task's function is
  // not called.
  VnState stateDuringSearch = VnState::Modeling;
  ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
  engine.creates = 1;
  engine.script = [&](ScriptedEngineTask&) { stateDuringSearch = s.solver.state(); };

  s.solver.solve();

  using Call = CallbackJournal::Call;
  // Both callbacks see Paused, while the task in between sees Running: the solve leaves the
  // running state for the length of each callback.
  const std::vector<Call> expected = {{VnCallbackType::SolveStarted, VnState::Paused},
                                      {VnCallbackType::SolveEnded, VnState::Paused}};
  EXPECT_EQ(callbacks.calls, expected);
  EXPECT_EQ(stateDuringSearch, VnState::Running);
  EXPECT_EQ(s.solver.state(), VnState::Stopped);
}

TEST(BCorvaneSolveTest, AnInterruptionFromACallbackEndsTheSolveWithItsMessageAndData) {
  // The two cases differ in what has happened by then: an interruption at the start comes before
  // any task runs, one at the end after the search is over.
  for (const VnCallbackType at : {VnCallbackType::SolveStarted, VnCallbackType::SolveEnded}) {
    SCOPED_TRACE(static_cast<int>(at));
    Solve s;
    CallbackJournal callbacks;
    callbacks.interruptAt = at;
    callbacks.registerOn(s.solver);
    ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
    engine.creates = 1;

    try {
      s.solver.solve();
      ADD_FAILURE() << "the solve was not interrupted";
    } catch (const InterruptionError& error) {
      EXPECT_STREQ(error.what(), "halted by the host");
      EXPECT_EQ(error.data(), &callbacks.interruptData);
    }

    ASSERT_EQ(callbacks.calls.size(), 2u);  // the end callbacks fire once, also after an interruption
    EXPECT_EQ(callbacks.calls[1].type, VnCallbackType::SolveEnded);
    const int expectedRuns = at == VnCallbackType::SolveStarted ? 0 : 1;
    // An interruption at the start can leave the engine without any task, so an empty list counts
    // as 0 runs.
    EXPECT_EQ(engine.created.empty() ? 0 : engine.created[0]->runs.load(), expectedRuns);
    EXPECT_EQ(s.solver.state(), VnState::Stopped);
  }
}

// Each failing step ends the solve: the end callbacks fire once, the state
// and the thread's trace context come back, and the failure reaches the
// caller unchanged.
TEST(BCorvaneSolveTest, AFailingStepEndsTheSolveAfterTheEndCallbacks) {
  struct Case {
    const char* name;
    std::function<void(Solve&, std::vector<std::string>&)> prepare;  // on the open model
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a phase optimizing an objective the model lost",
       [](Solve& s, std::vector<std::string>&) {
         // The phase is given objective 1 while the model still has two. Removing it afterwards
         // leaves only index 0, and the solve is the first to notice.
         s.phase(1);
         s.solver.model().removeObjectiveAt(1);
       },
       "Objective with index 1 does not exist. Only indices from 0 to 0 are currently allowed."},
      {"a file to dump the environment to",
       [](Solve& s, std::vector<std::string>&) { s.solver.parameters().setString("dumpFile", "model.vnm"); },
       "Saving an environment is not available: no file format is registered."},
      {"an inconsistency core asked for",
       [](Solve& s, std::vector<std::string>&) { s.solver.parameters().setBool("iis", true); },
       "No inconsistency search is registered."},
      {"an external function whose evaluation points do not fit",
       [](Solve& s, std::vector<std::string>& journal) {
         s.solver.model().addFunctionExpression(std::make_unique<CheckedFunctionData>(journal, "f", true));
       },
       "Evaluation point for function f is invalid."},
      {"an engine whose task fails",
       [](Solve& s, std::vector<std::string>&) {
         ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
         // Two tasks throw the same error, yet the caller gets a single exception with the
         // engine's own message.
         engine.creates = 2;
         engine.script = [](ScriptedEngineTask&) { throw std::runtime_error("engine failure"); };
       },
       "engine failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solve s(2, false);
    std::vector<std::string> journal;
    c.prepare(s, journal);
    // The scripted environments are taken out for the close, which sets up the solver's list
    // itself, and put back before the solve. In the cases that add none, an empty list makes the
    // same trip.
    std::vector<std::unique_ptr<Environment>> environments = std::move(s.solver.environments());
    closeWithoutPresolve(s.solver);
    s.solver.environments() = std::move(environments);
    CallbackJournal callbacks;
    callbacks.registerOn(s.solver);
    // Installed as the current context of the thread, so the check at the end shows that a failing
    // solve restores it.
    TraceContext outer;
    ScopedTraceContext scope(&outer);

    // Stays in place if nothing is thrown, so the comparison below fails with a readable text.
    std::string message = "(no failure)";
    try {
      s.solver.solve();
    } catch (const std::exception& error) {
      message = error.what();
    }

    EXPECT_EQ(message, c.message);
    EXPECT_EQ(callbacks.calls.size(), 2u);
    EXPECT_EQ(s.solver.state(), VnState::Stopped);
    EXPECT_EQ(currentTraceContext(), &outer);
  }
}

TEST(BCorvaneSolveTest, EveryAdvancedParameterAskedForThatDoesNotExistIsWarnedAbout) {
  Solve s;
  s.solver.parameters().noteUndefined("zigzagLevel");
  s.solver.parameters().noteUndefined("annealingSpeed");
  s.solver.solve();
  // The names were noted in the opposite order, so the warnings come sorted by name.
  const std::vector<std::string> expected = {"The advanced parameter \"annealingSpeed\" does not exist.",
                                             "The advanced parameter \"zigzagLevel\" does not exist."};
  EXPECT_EQ(s.warnings(), expected);

  Solve quiet;
  quiet.solver.parameters().noteUndefined("zigzagLevel");
  quiet.solver.parameters().setInt("warningLevel", 0);
  // Calls the step directly, without a solve, so no other step could have written or held back a
  // warning.
  quiet.solver.warnUnknownParameters();
  EXPECT_TRUE(quiet.warnings().empty());
}

TEST(BCorvaneSolveTest, PhaseChecksWarnAboutPhasesThatCannotWorkAsWritten) {
  struct PhaseSpec {
    std::int32_t objective;
    bool enabled = true;
    std::int32_t timeLimit = -1;  // -1: none
  };
  struct Case {
    const char* name;
    int objectives;
    std::vector<PhaseSpec> phases;
    std::vector<std::string> warnings;
  };
  // Common end of the warnings about phases that share an objective; each case puts the range of
  // phases in front.
  const std::string same = " focus on the same objective, which means they are equivalent to a single phase with "
                           "cumulated duration. Specify different optimized objective if phases are intended to "
                           "have different behaviors.";
  // Equal objectives are grouped whether or not the phases are enabled: {2}, {2, disabled}, {1}
  // names "Phase 0 to 1", and phase 2 is compared with the disabled phase 1 just before it. A
  // limit after an unlimited phase is reported once, at the first such phase, though two follow.
  // With three objectives and one phase on objective 0, objectives 1 through 2 are reported as
  // unused.
  const std::vector<Case> cases = {
      {"no phase", 3, {}, {}},
      {"every phase disabled", 3, {{0, false}, {1, false}}, {}},
      {"one phase per objective", 2, {{0}, {1}}, {}},
      {"a limit after an unlimited phase",
       2,
       {{0}, {1, true, 5}, {1, true, 5}},
       {"Phase 1 has a time or iteration limit, whereas the previous phase had none. Its limits and those of the "
        "next phases will never be considered.",
        "Phase 1 to 2" + same}},
      {"the last objective of the last enabled phase starts at 0",
       2,
       {{0, false}, {0, false}, {1}},
       {"Phase 0 to 1" + same}},
      {"an objective going backwards, the disabled phase before named",
       3,
       {{2}, {2, false}, {1}},
       {"Phase 2 has optimized objective 1, whereas phase 1 has optimized objective 2. It is recommended that "
        "phases progress monotonically in terms of objectives.",
        "Phase 0 to 1" + same}},
      {"objectives no phase reaches",
       3,
       {{0}},
       {"All objectives after objective 0 are not used in any phase and will therefore be discarded. This affects "
        "objectives 1 through 2."}},
      {"one objective for every phase", 1, {{0}, {0}, {0}}, {"Phase 0 to 2" + same}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solve s(c.objectives);
    for (const PhaseSpec& spec : c.phases) {
      BPhase& phase = s.phase(spec.objective, spec.enabled);
      // A negative limit leaves the parameter untouched, so the phase counts as unlimited.
      if (spec.timeLimit >= 0) phase.params().setInt("timeLimit", spec.timeLimit);
    }
    // Called without a solve, so the expected list holds the phase warnings and nothing else.
    s.solver.checkPhases();
    EXPECT_EQ(s.warnings(), c.warnings);
  }
}

TEST(BCorvaneSolveTest, PhaseChecksRefuseAnObjectiveTheModelDoesNotHave) {
  Solve lost(2, false);
  // The index is valid when the phase is created and stops being so with the removal on the next
  // line.
  lost.phase(1);
  lost.solver.model().removeObjectiveAt(1);
  try {
    lost.solver.checkPhases();
    ADD_FAILURE() << "no error";
  } catch (const ApiError& error) {
    EXPECT_STREQ(error.what(), "Objective with index 1 does not exist. Only indices from 0 to 0 are currently allowed.");
  }

  Solve none(0, false);  // a model without objectives cannot close
  none.solver.addPhase();  // its objective defaults to the last one: -1
  try {
    none.solver.checkPhases();
    ADD_FAILURE() << "no error";
  } catch (const ApiError& error) {
    EXPECT_STREQ(error.what(), "Objective with index -1 does not exist. The collection is empty.");
  }

  // The same model without objectives, but the phase is disabled, so its impossible objective is
  // not looked at.
  Solve disabled(0, false);
  disabled.solver.addPhase().params().setBool("enabled", false);
  EXPECT_NO_THROW(disabled.solver.checkPhases());
}

TEST(BCorvaneSolveTest, WarningsAreSilentAtWarningLevelZero) {
  Solve s(3);
  s.solver.parameters().setInt("warningLevel", 0);
  // Going from objective 2 back to 0 would be warned about at a higher level, so the silence comes
  // from the level.
  s.phase(2);
  s.phase(0);
  s.solver.checkPhases();
  EXPECT_TRUE(s.warnings().empty());
}

TEST(BCorvaneSolveTest, TheThreadBudgetFollowsTheStrategyTheCoresAndTheEnvironments) {
  // The inputs of the thread budget. A 0 for nbThreads or nbTasks leaves the choice to the solver.
  struct Case {
    const char* name;
    std::int32_t strategy;
    std::int32_t nbThreads;
    std::int32_t nbTasks;
    std::int32_t minNbThreads;
    std::uint32_t cores;
    std::vector<bool> applicable;  // one environment each
    ThreadBudget expected;
    std::vector<std::string> warnings;
  };
  const std::string designed = "Vorlan Optimizer is designed to run on at least 4 threads. ";
  // Automatic (1): 2 cores and 3 applicable environments give 2 threads and 3 tasks; 4 cores and 1
  // environment give 4 and 4, as there are no fewer tasks than threads unless asked for. Fixed
  // (0): nbThreads wins when set, otherwise the larger of the cores and the minimum, so 2 cores
  // with a minimum of 4 give 4. Tasks then equal threads: asking for 9 tasks on 8 cores still
  // gives 8.
  const std::vector<Case> cases = {
      {"automatic: the cores, a task per applicable environment", 1, 0, 0, 4, 2, {true, true, true}, {2, 3}, {}},
      {"automatic: inapplicable environments do not count", 1, 0, 0, 4, 4, {true, false}, {4, 4}, {}},
      {"automatic: no more threads than cores", 1, 8, 0, 4, 2, {}, {2, 2}, {}},
      {"automatic: the task count asked for", 1, 1, 5, 4, 4, {true}, {1, 5}, {}},
      {"fixed: fewer threads than the minimum asked for",
       0, 2, 0, 4, 8, {true}, {2, 2},
       {designed + "Limiting the number of threads to 2 may cause a significant loss in performance."}},
      {"fixed: fewer cores than the minimum",
       0, 0, 0, 4, 2, {}, {4, 4},
       {designed + "Your system has only 2 physical cores, which may cause a significant loss in performance."}},
      {"fixed: enough threads asked for on too few cores",
       0, 6, 0, 4, 2, {}, {6, 6},
       {designed + "Your system has only 2 physical cores, which may cause a significant loss in performance."}},
      {"fixed: the cores when they reach the minimum", 0, 0, 9, 4, 8, {true}, {8, 8}, {}},
      {"fixed: no minimum", 0, 0, 0, 0, 2, {}, {2, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solve s;
    BParameters& p = s.solver.parameters();
    p.setInt("taskAllocationStrategy", c.strategy);
    p.setInt("nbThreads", c.nbThreads);
    p.setInt("nbTasks", c.nbTasks);
    p.setInt("minNbThreads", c.minNbThreads);
    s.solver.setCoreCount(c.cores);
    // One environment per entry; its flag decides whether it counts towards the automatic number
    // of tasks.
    for (const bool applicable : c.applicable) addEnvironment(s.solver, "engine").applicable = applicable;

    const ThreadBudget budget = s.solver.computeThreads();

    EXPECT_EQ(budget.threads, c.expected.threads);
    EXPECT_EQ(budget.tasks, c.expected.tasks);
    EXPECT_EQ(s.warnings(), c.warnings);
  }
}

TEST(BCorvaneSolveTest, TheMachineCountsAtLeastOneCoreAndNoMoreThanItsProcessors) {
  BCorvane solver;
  EXPECT_GE(solver.coreCount(), 1u);
  // hardware_concurrency may return 0 when the number is unknown, so the upper limit is raised to
  // 1 to agree with the check above.
  EXPECT_LE(solver.coreCount(), std::max(1u, std::thread::hardware_concurrency()));
  solver.setCoreCount(3);
  EXPECT_EQ(solver.coreCount(), 3u);
}

// The environments share the task budget in list order: each may take its
// reserved tasks plus what is left; what one takes beyond its reservation
// leaves the budget, what it leaves of it joins the budget.
TEST(BCorvaneSolveTest, EnvironmentsCreateTheirTasksWithinTheBudget) {
  // What one environment reserves and how many tasks it then makes of what it is offered.
  struct EnvironmentSpec {
    std::uint32_t reserved;
    std::int64_t creates;  // -1: all it may
  };
  struct Case {
    const char* name;
    std::uint32_t budget;
    std::vector<EnvironmentSpec> environments;
    std::vector<std::vector<ScriptedEnvironment::Call>> calls;
  };
  using Call = ScriptedEnvironment::Call;
  // The first number of a call is what the environment may create. In the first case 4 tasks minus
  // 1 reserved leave 3: the first environment may take 3 and takes 2, leaving 1; the second gets
  // its 1 plus that 1, so 2, and takes 1; the third takes the last one; the fourth is not called.
  // In the last case each reservation is honoured although the budget is 1, so two tasks are
  // created.
  const std::vector<Case> cases = {
      {"shared budget, one reservation",
       4,
       {{0, 2}, {1, 1}, {0, -1}, {0, -1}},
       {{Call{3, 4}}, {Call{2, 2}}, {Call{1, 1}}, {}}},
      {"an unused reservation returns to the budget", 2, {{1, 0}, {0, -1}}, {{Call{2, 2}}, {Call{2, 2}}}},
      {"reservations beyond the budget", 1, {{1, 1}, {1, 1}, {0, -1}}, {{Call{1, 1}}, {Call{1, 1}}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solve s;
    // An explicit task count becomes the budget, whatever the number of cores and environments.
    s.solver.parameters().setInt("nbTasks", static_cast<std::int32_t>(c.budget));
    std::vector<ScriptedEnvironment*> environments;
    for (const EnvironmentSpec& spec : c.environments) {
      ScriptedEnvironment& environment = addEnvironment(s.solver, "engine");
      environment.reserved = spec.reserved;
      environment.creates = spec.creates;
      environments.push_back(&environment);
    }

    s.solver.solve();

    std::size_t created = 0;
    for (std::size_t i = 0; i < environments.size(); ++i) {
      EXPECT_EQ(environments[i]->calls, c.calls[i]) << "environment " << i;
      created += environments[i]->created.size();
    }
    // Has to hold before the loop below indexes both lists up to this number.
    ASSERT_EQ(s.solver.tasks().size(), created);
    const TaskGroup& group = *s.solver.taskGroup();
    ASSERT_EQ(group.tasks().size(), created);
    // The group holds plain pointers to the tasks the solver owns, in the same order, which is the
    // order of the environments.
    for (std::size_t i = 0; i < created; ++i) EXPECT_EQ(group.tasks()[i], s.solver.tasks()[i].get());
    // Two workers, from the two cores set by Solve, even when more tasks than that share them in
    // time slices.
    EXPECT_EQ(group.nbWorkers(), 2u);
    EXPECT_EQ(group.schedulerKind(), SchedulerKind::TimeSlices);
    EXPECT_EQ(group.slice(), 50000u);
  }
}

TEST(BCorvaneSolveTest, TheMonitorsOfANormalSolveComeInOrderAndReachTheGroup) {
  Solve s(2);
  s.solver.parameters().setInt("timeLimit", 100);
  s.solver.parameters().setLlong("floatsRepairIterationLimit", 777);
  // The third phase is disabled and has a long time limit and a short iteration limit, so counting
  // it by mistake would change both sums checked below.
  for (const auto& [time, iterations, enabled] : {std::tuple{3, 10, true}, {4, 40, true}, {50, 5, false}}) {
    BPhase& phase = s.phase(1, enabled);
    phase.params().setInt("timeLimit", time);
    phase.params().setLlong("iterationLimit", iterations);
  }

  s.solver.solve();

  // The position matters: the checks below pick monitors by index, 0 and 1 for the local search
  // ticks and 15 to 17 for the limits. A monitor inserted before them shifts these indexes.
  const std::vector<std::type_index> expected = {
      typeid(ClusterMonitor<TimeTickMonitor, LsTask>),  typeid(ClusterMonitor<TimeTickMonitor, LsTask>),
      typeid(ClusterMonitor<TimeTickMonitor, MinlpTask>), typeid(ClusterMonitor<TimeTickMonitor, NlpTask>),
      typeid(ClusterMonitor<TimeTickMonitor, VrpTask>), typeid(ClusterMonitor<TimeTickMonitor, SchedulingTask>),
      typeid(ClusterMonitor<TimeTickMonitor, BbTask>),  typeid(ClusterMonitor<DisplayMonitor, LsTask>),
      typeid(ClusterMonitor<DisplayMonitor, LsTask>),   typeid(ClusterMonitor<DisplayMonitor, MinlpTask>),
      typeid(ClusterMonitor<DisplayMonitor, NlpTask>),  typeid(ClusterMonitor<DisplayMonitor, VrpTask>),
      typeid(ClusterMonitor<DisplayMonitor, SchedulingTask>), typeid(ClusterMonitor<DisplayMonitor, BbTask>),
      typeid(IterationTickMonitor),                      typeid(TimeLimitMonitor),
      typeid(IterationLimitMonitor),                     typeid(FloatsRepairIterationLimitMonitor),
      typeid(BoundsMonitor),                             typeid(SynchroMonitor<LsTask>),
      typeid(SolutionBoxMonitor),                        typeid(MultiPhaseMonitor)};
  const auto& monitors = s.solver.monitors();
  ASSERT_EQ(monitors.size(), expected.size());
  // The group must refer to the very objects the solver owns, so pointers are compared and not
  // only types.
  const std::vector<TaskMonitor*>& registered = s.solver.taskGroup()->monitors();
  ASSERT_EQ(registered.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& monitor = *monitors[i];  // typeid of a plain reference: no call in its operand
    EXPECT_EQ(std::type_index(typeid(monitor)), expected[i]) << "monitor " << i;
    EXPECT_EQ(registered[i], monitors[i].get()) << "monitor " << i;
  }
  // The sums over the enabled phases, below the solve's own limits.
  EXPECT_EQ(static_cast<TimeLimitMonitor&>(*monitors[15]).timeLimit(), 7);
  // 10 + 40 from the enabled phases. The time limit above is 3 + 4 = 7, which is below the 100 set
  // for the solve.
  EXPECT_EQ(static_cast<IterationLimitMonitor&>(*monitors[16]).iterationLimit(), 50);
  EXPECT_EQ(static_cast<IterationLimitMonitor&>(*monitors[17]).iterationLimit(), 777);

  // The floats-repair clusters of local search come first, then those
  // without.
  using LsTicks = ClusterMonitor<TimeTickMonitor, LsTask>;
  // A task that is never run: it exists to be shown to the clusters, and the answer of
  // hasFloatsRepairer is the only one that differs between the two objects made from it.
  struct Repairing final : public LsTask {
    Repairing(BCorvane& solver, bool repairs) : LsTask(solver, solver.messageBus()), repairs_(repairs) {}
    void run() override {}
    void stop() override {}
    void receiveInitialSolution(BSolution&) override {}
    void receiveSolution(const BDecisions&, const BPrimalBounds&) override {}
    void publishSolution() override {}
    std::int64_t iterationCount() const override { return 0; }
    bool countsIterations() const override { return false; }
    void setOptimizedObjective(std::int32_t) override {}
    bool isAutoPhase() const override { return false; }
    void display() override {}
    BAttributes& statistics() override { return stats_; }
    int compare(const LsTask&) const override { return 0; }
    void synchronise(LsTask&) override {}
    bool hasFloatsRepairer() const override { return repairs_; }
    bool repairs_;
    BMapAttributes stats_{nullptr};
  };
  const Repairing repairing(s.solver, true);
  const Repairing plain(s.solver, false);
  // Each task is taken by exactly one of the two clusters, so a local search task is not monitored
  // twice and none is left out.
  EXPECT_TRUE(static_cast<LsTicks&>(*monitors[0]).accepts(repairing));
  EXPECT_FALSE(static_cast<LsTicks&>(*monitors[0]).accepts(plain));
  EXPECT_FALSE(static_cast<LsTicks&>(*monitors[1]).accepts(repairing));
  EXPECT_TRUE(static_cast<LsTicks&>(*monitors[1]).accepts(plain));
}

TEST(BCorvaneSolveTest, WithoutAnEnabledPhaseTheAutomaticPhasesRun) {
  // A phase list that is empty and one that holds only a disabled phase have to lead to the same
  // monitor.
  for (const bool disabledPhase : {false, true}) {
    Solve s(2);
    if (disabledPhase) s.phase(1, false);
    s.solver.solve();
    // The phase monitor comes last in the list, also in the solve with enabled phases, where it is
    // the MultiPhaseMonitor.
    const auto& last = *s.solver.monitors().back();
    EXPECT_EQ(std::type_index(typeid(last)), std::type_index(typeid(AutoPhaseMonitor)));
  }
}

TEST(BCorvaneSolveTest, TheInitialSolutionGoesToEveryTaskAndIsAnnounced) {
  struct Case {
    const char* name;
    std::vector<std::size_t> given;  // decisions with a value
    std::string announcement;
  };
  const std::vector<Case> cases = {
      {"none", {}, ""},
      {"partial", {1}, "Info: A partial initial solution has been provided.\n"},
      {"complete", {0, 1}, "Info: A complete initial solution has been provided.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solve s(2);
    // 3 lies within [0, 10] and meets d0 >= 1. The partial case sets d1 only, so d0 is left
    // without a given value.
    for (const std::size_t d : c.given) s.solver.solution()->setIntChecked(s.decisions[d], 3);
    ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
    engine.creates = 2;
    s.solver.solve();
    for (ScriptedEngineTask* task : engine.created) {
      // Exactly one per task, also when no value was given: the initial solution is then still
      // handed over, just not announced.
      EXPECT_EQ(task->initialSolutions, 1);
    }
    const std::string log = s.log.joined();
    // Without given values no line with "Info: " may appear at all, so an announcement of the
    // wrong kind is caught too.
    EXPECT_EQ(contains(log, "Info: "), !c.announcement.empty()) << log;
    if (!c.announcement.empty()) {
      EXPECT_TRUE(contains(log, c.announcement)) << log;
    }
  }
}

TEST(BCorvaneSolveTest, TheFinalCheckRunsWhenEnabled) {
  for (const bool enabled : {false, true}) {
    Solve s;
    s.solver.parameters().setBool("finalCheckEnabled", enabled);
    s.solver.solve();
    // The text is searched with its line breaks, so the two messages must follow each other
    // directly, with nothing logged between them.
    EXPECT_EQ(contains(s.log.joined(), "\nChecking solution...\nChecked.\n"), enabled);
  }
}

TEST(BCorvaneSolveTest, TheBestSolutionReportsEveryObjectiveAfterTheSolve) {
  Solve s(2);
  // Leaves the solution with one objective although the model has two; the solve has to bring the
  // count back to that of the model.
  s.solver.solution()->setObjectiveCount(1);
  s.solver.solve();
  EXPECT_EQ(s.solver.solution()->objectiveCount(), 2u);
}

TEST(BCorvaneSolveTest, ASolveWithoutTasksEndsAtOnceWhateverItsTimeLimit) {
  Solve s;
  s.solver.parameters().setInt("timeLimit", 60);
  // The environment is there but does not apply, so the solve gets no task and has nothing to wait
  // for.
  addEnvironment(s.solver, "inapplicable").applicable = false;
  const auto start = std::chrono::steady_clock::now();
  s.solver.solve();
  // Waiting for the limit would take all of it; half of it only catches
  // that, however loaded the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

// Runs as a SolveStarted callback, at a point where the first solve has no task group yet that a
// stop could be passed on to.
void stopSolver(BSolver* solver, VnCallbackType, void*) { solver->stop(); }

TEST(BCorvaneSolveTest, AStopBeforeTheGroupExistsStillEndsTheSolve) {
  Solve s;
  s.solver.addCallback(VnCallbackType::SolveStarted, &stopSolver, nullptr);
  ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
  engine.creates = 2;
  // The tasks return only once a stop reaches them, so a stop that got lost would keep the solve
  // from ending.
  engine.script = [](ScriptedEngineTask& task) { task.runUntilStopped(); };
  for (int solve = 0; solve < 2; ++solve) {  // the second one with the first one's group in place
    s.solver.solve();
    EXPECT_EQ(s.solver.state(), VnState::Stopped);
    for (const auto& task : s.solver.tasks()) {
      // Every task must have been told to stop, although the request came before the task existed.
      EXPECT_GT(static_cast<ScriptedEngineTask&>(*task).stops, 0);
    }
  }
}

// What the SolveStarted callback saw of the set-up interrupt, having
// stopped the solve first when asked to.
struct SetUpWitness {
  bool stopFirst = false;
  bool raisedAtStart = false;
};

void witnessSetUp(BSolver* solver, VnCallbackType, void* data) {
  auto* witness = static_cast<SetUpWitness*>(data);
  // The stop has to come before the reading, since the test asks whether the interrupt reflects it
  // at once.
  if (witness->stopFirst) solver->stop();
  // The callback receives the base type. The cast holds because it is registered on the BCorvane
  // of a Solve.
  witness->raisedAtStart = static_cast<BCorvane*>(solver)->setUpInterrupt().raised();
}

// The set-up interrupt is raised during a solve by a stop or by the time
// limit counted from the solve's start, and never outside a solve.
TEST(BCorvaneSolveTest, TheSetUpInterruptFollowsTheStopAndTheLimitOfTheSolve) {
  struct Case {
    const char* label;
    std::int32_t timeLimit;  // -1: none
    bool stop;
    bool raised;
  };
  // A limit of 0 has already passed when the callback runs, while 100 is still far off. In the
  // last case the interrupt can therefore only come from the stop.
  const Case cases[] = {
      {"no limit, no stop", -1, false, false},
      {"a limit ahead", 100, false, false},
      {"a limit of 0", 0, false, true},
      {"a stop", 100, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Solve s;
    if (c.timeLimit >= 0) s.solver.parameters().setInt("timeLimit", c.timeLimit);
    SetUpWitness witness;
    witness.stopFirst = c.stop;
    s.solver.addCallback(VnCallbackType::SolveStarted, &witnessSetUp, &witness);
    // Checked before and after the solve, also in the cases that raise it, so neither an old stop
    // nor a limit of 0 shows outside a solve.
    EXPECT_FALSE(s.solver.setUpInterrupt().raised());
    s.solver.solve();
    EXPECT_EQ(witness.raisedAtStart, c.raised);
    EXPECT_FALSE(s.solver.setUpInterrupt().raised());
  }
}

TEST(BCorvaneSolveTest, AStopBetweenSolvesIsNotKeptForTheNextOne) {
  Solve s;
  ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
  engine.creates = 1;
  engine.script = [](ScriptedEngineTask& task) {
    // Gives control back many times, so a stop kept from before would have the chance to reach the
    // task while it runs.
    for (int i = 0; i < 100; ++i) task.yield();
  };
  s.solver.solve();
  s.solver.stop();
  s.solver.solve();
  // The last created task belongs to the second solve, the one that follows the stop.
  EXPECT_EQ(engine.created.back()->stops, 0);
}

// Stops from another thread at random moments of the solve, from its first
// step to the running search: none is lost, none touches a deleted object.
TEST(BCorvaneSolveTest, AStopAtAnyMomentOfASolveEndsIt) {
  Solve s;
  // Keeps the 300 solves from filling the log.
  s.solver.parameters().setInt("verbosity", 0);
  ScriptedEnvironment& engine = addEnvironment(s.solver, "engine");
  engine.creates = 2;
  engine.script = [](ScriptedEngineTask& task) { task.runUntilStopped(); };
  // The fixed seed gives the same delays in every run; how the two threads interleave still
  // varies.
  std::mt19937 random(20240611);
  // Values from -200 to 0 all become a wait of 0, which is about one third of the draws. These
  // stops hit the first steps of the solve, the longer ones the set-up or the search.
  std::uniform_int_distribution<int> delay(-200, 400);  // microseconds; below 0: none
  for (int iteration = 0; iteration < 300; ++iteration) {
    const std::chrono::microseconds wait(std::max(delay(random), 0));
    // Waits for the solve to leave the Stopped state before it stops it. A stop sent earlier would
    // fall between two solves and be dropped, and the tasks, which run until stopped, would then
    // not end.
    std::thread stopper([&s, wait] {
      while (s.solver.state() == VnState::Stopped) std::this_thread::yield();
      if (wait.count() > 0) std::this_thread::sleep_for(wait);
      s.solver.stop();
    });
    ASSERT_NO_THROW(s.solver.solve()) << "iteration " << iteration;
    // The thread must be finished before the next round, or its stop could land in the following
    // solve.
    stopper.join();
    ASSERT_EQ(s.solver.state(), VnState::Stopped);
  }
}

}  // namespace
}  // namespace vorlan
