// The members of vorlan.VorlanOptimizer, vorlan.VnPhase and
// vorlan.VnInconsistency, read by programs that see the fixture's active
// optimizer as their global `o`.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/runtime/VClass.h"
#include "solver/attributes/BAttributes.h"
#include "solver/local/BPhase.h"
#include "solver/local/EngineRegistry.h"
#include "solver/local/InconsistencyCalculator.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedPhases.h"

namespace vorlan::optimizer_test {
namespace optimizer_members_test {

// Evaluates expressions of small modeling programs against a live optimizer and compares the
// resulting text, in which a refused call appears as a string starting with "error: ". Each test
// loads a program, usually one that reaches the fixture's optimizer through the global `o`, then
// alternates between script calls and direct C++ access to the same solver. States such as Running
// are forced from the C++ side, so the state rules can be checked without a solve in progress. The
// functions of a program leave values in its globals, and later expressions of the same test read
// them, so the order of the steps within a test matters.
constexpr const char* kInvalid = "error: Cannot call this method on an object that is no longer valid.";
// These texts are compared whole, so a changed message must be changed here as well.
constexpr const char* kStoppedOnly =
    "error: This method is only allowed in state Stopped (the model must be closed and the solver must be "
    "stopped).";
constexpr const char* kPausedOrStoppedOnly =
    "error: This method is only allowed in states Paused or Stopped (the model must be closed and the solver "
    "must be paused or stopped).";
constexpr const char* kModelingOrStoppedOnly =
    "error: This method is only allowed in states Modeling or Stopped (the model must not be closed or the "
    "solver must be stopped).";
// The widest of the state rules used here: it admits Modeling, Paused and Stopped. Reads such as
// nbPhases follow it, while changes such as createPhase follow the Modeling or Stopped rule, so a
// callback, which runs in Paused, can read phases but not add one.
constexpr const char* kNotWhileRunning =
    "error: This method cannot be called in state Running (the model must not be closed or the solver must "
    "be paused or stopped).";
constexpr const char* kUnknownType = "error: A valid callback type is expected but 'FOO' was found.";
constexpr const char* kNoString = "error: 'String' is expected for agument #0 but 'int' was provided.";

// One expression and the exact text it must give, either its value or its error.
struct Case {
  std::string expression;
  std::string result;
};

class OptimizerMembersTest : public OptimizerFixture {
protected:
  // The limits are set before any test body runs, so every later `o.solve()` is bounded. They
  // apply to the fixture's solver only, not to optimizers that a program makes with
  // `vorlan.create()`.
  OptimizerMembersTest() { limitSolves(solver()); }

  // Loads `source` with the global `o` bound to the active optimizer.
  VModule& program(std::string_view source) {
    // The global is bound after the load, so the programs mention `o` only inside function bodies.
    VModule& m = load("m", source);
    setGlobal(m, "o", Value::fromReference(optimizer.get()));
    return m;
  }
  // The cases run in list order in one module, so the side effects of a case are seen by those
  // after it. A mismatch is reported with its expression and the remaining cases still run.
  void expectCases(VModule& m, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(evaluate(m, c.expression), c.result) << c.expression;
  }
  // Every solve of these tests is silent and ends after one second or 1,000
  // iterations.
  static void limitSolves(BSolver& s) {
    BAttributes* parameters = apiCheckedParameters(&s);
    apiCheckedSetIntAttribute(parameters, "verbosity", 0);
    apiCheckedSetIntAttribute(parameters, "timeLimit", 1);
    apiCheckedSetLlongAttribute(parameters, "iterationLimit", 1000);
  }
  // Runs `action` with the solver in state `state`, as a solve would.
  template <class F>
  void inState(VnState state, F&& action) {
    // Only the state changes; no solve runs. The switch is a scoped object, so the previous state
    // is back once the action has returned, and the steps after each use depend on that.
    const BSolver::StateSwitch during(solver(), state);
    action();
  }
};

// x, y: booleans; maximize x + y; one constraint x + y <= 1.
constexpr const char* kModel =
    "function build() {\n"
    "  x <- bool(); y <- bool();\n"
    "  constraint x + y <= 1;\n"
    "  maximize x + y;\n"
    "}\n";

TEST_F(OptimizerMembersTest, StateFollowsTheSolverFromModelingToStopped) {
  // `run()` keeps the first state in `s` before it builds the model, since the solve at its end
  // leaves the solver Stopped.
  VModule& m = program(std::string(kModel) +
                       "function run() {\n"
                       "  s = o.state; build(); o.model.close(); o.solve();\n"
                       "  return s + \", \" + o.state;\n"
                       "}\n");
  EXPECT_EQ(evaluate(m, "o.state"), "MODELING");
  EXPECT_EQ(evaluate(m, "run()"), "MODELING, STOPPED");
  // The solver is Stopped at this point, so the forced states cannot be mistaken for what the
  // program left behind.
  inState(VnState::Paused, [&] { EXPECT_EQ(evaluate(m, "o.state"), "PAUSED"); });
  inState(VnState::Running, [&] { EXPECT_EQ(evaluate(m, "o.state"), "RUNNING"); });
}

TEST_F(OptimizerMembersTest, SolveNeedsAStoppedSolverAndMovesTheGenerationFirst) {
  // The model is built but not closed, so the solver is still in Modeling and a solve must be
  // refused.
  VModule& m = program(kModel);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Taken before the four calls below, which together move the generation by one: `solve()` counts
  // although it is refused, while `solve(1)`, `computeInconsistency()` and `stop()` leave it
  // alone.
  const std::uint64_t before = optimizer->handle().generation();
  expectCases(m, {
                     {"o.solve()", kStoppedOnly},
                     {"o.solve(1)", "error: 0 argument(s) were expected but 1 were provided."},
                     {"o.computeInconsistency()", kStoppedOnly},
                     {"o.stop()", "nil"},
                 });
  // The refused solve moved it; the count error came before.
  EXPECT_EQ(optimizer->handle().generation(), before + 1);
  // Two of these three calls move the generation, which takes it from before + 1 to before + 3;
  // reading the state adds nothing.
  expectCases(m, {{"o.model.close()", "nil"}, {"o.solve()", "nil"}, {"o.state", "STOPPED"}});
  // close, then solve.
  EXPECT_EQ(optimizer->handle().generation(), before + 3);
}

// Children are made at the first read under the state rule of their checked
// access, then kept.
// Children are made at the first read under the state rule of their checked
// access, then kept.
TEST_F(OptimizerMembersTest, ChildObjectsAreMadeOnceUnderTheirStateRules) {
  // Both functions store the children in the globals `p`, `s` and `t`, so the later expressions
  // and the C++ checks can compare against the very objects that were made first.
  VModule& m = program(std::string(kModel) +
                       "function keepParam() { p = o.param; return p == o.param; }\n"
                       "function keepResults() {\n"
                       "  s = o.solution; t = o.statistics;\n"
                       "  return (s == o.solution) + \" \" + (t == o.statistics);\n"
                       "}\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  expectCases(m, {
                     {"o.model == o.model", "true"},
                     {"o.solution", kPausedOrStoppedOnly},
                     {"o.statistics", kPausedOrStoppedOnly},
                 });
  // This has to come before `keepParam()`: only while no parameter object exists yet does the read
  // go through the checked access that refuses Running.
  inState(VnState::Running, [&] { EXPECT_EQ(evaluate(m, "o.param"), kNotWhileRunning); });
  EXPECT_EQ(evaluate(m, "keepParam()"), "true");
  // Made before, the parameters are handed out during a solve.
  inState(VnState::Running, [&] { EXPECT_EQ(evaluate(m, "o.param == p"), "true"); });
  // Closing the model is enough to reach Stopped, so the solution and the statistics can be made
  // without a solve.
  expectCases(m, {{"o.model.close()", "nil"}, {"keepResults()", "true true"}});
  // Once made, the solution and the statistics are returned in any state.
  inState(VnState::Running,
          [&] { EXPECT_EQ(evaluate(m, "(o.solution == s) + \" \" + (o.statistics == t)"), "true true"); });
  // The class pointers show that each property gives an object of its own native class, which the
  // equality tests above cannot tell.
  EXPECT_EQ(value(m, "p").get().referenceClass(), &vorlan->vnClass(VnClass::Param));
  EXPECT_EQ(value(m, "s").get().referenceClass(), &vorlan->vnClass(VnClass::Solution));
  EXPECT_EQ(value(m, "t").get().referenceClass(), &vorlan->vnClass(VnClass::Statistics));
  // The program and the C++ side must see one and the same model object, so this compares
  // addresses.
  EXPECT_EQ(value(m, "o.model").get().asReference(), &optimizer->model());
}

TEST_F(OptimizerMembersTest, PhasesAreWrappedOnceAndKeptAtTheirIndex) {
  // `p0` and `p1` stay as globals. `walk()` compares every phase with `p0`, so exactly one entry
  // of its text can be true as long as each index has its own object.
  VModule& m = program(std::string(kModel) +
                       "function two() { p0 = o.createPhase(); p1 = o.createPhase(); return o.nbPhases; }\n"
                       "function walk() {\n"
                       "  q = \"\"; for [k, p in o.phases] q = q + k + \":\" + (p == p0) + \" \";\n"
                       "  return q;\n"
                       "}\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // The cases on the empty collection come first because `two()` then adds the phases at index 0
  // and 1. Comparing index 0 with `p1` rules out one object being returned for every index.
  expectCases(m, {
                     {"o.nbPhases", "0"},
                     {"o.phases.count()", "0"},
                     {"o.phases[0]", "error: Phase with index 0 does not exist. The collection is empty."},
                     {"two()", "2"},
                     {"o.phases[0] == p0", "true"},
                     {"o.phases[1] == p1", "true"},
                     {"o.phases[0] == p1", "false"},
                 });
  // A phase the program did not create is wrapped at its first read, once.
  apiCheckedAddPhase(&solver());
  apiCheckedAddPhase(&solver());
  // Two phases come from `two()` and two from the direct calls, which makes four, so index 4 is
  // the first one refused. `walk()` also reads index 3 for the first time and wraps it there.
  expectCases(m, {
                     {"o.phases.count()", "4"},
                     {"o.phases[2] == o.phases[2]", "true"},
                     {"walk()", "0:true 1:false 2:false 3:false "},
                     {"o.phases[4]",
                      "error: Phase with index 4 does not exist. Only indices from 0 to 3 are currently "
                      "allowed."},
                     {"o.createPhase(0)", "error: 0 argument(s) were expected but 1 were provided."},
                     {"o.phases == o.phases", "true"},
                 });
  // All four phases are wrapped by now. Counting them or turning one into text still asks the
  // solver and is refused, while an index lookup finds the stored object.
  inState(VnState::Running, [&] {
    expectCases(m, {
                       {"o.nbPhases", kNotWhileRunning},
                       {"o.phases.count()", kNotWhileRunning},
                       // A phase wrapped before is handed out as it is.
                       {"o.phases[0] == p0", "true"},
                       {"o.phases[2] == o.phases[2]", "true"},
                       {"o.createPhase()", kNotWhileRunning},
                       {"\"\" + p0", kNotWhileRunning},
                   });
  });
  // Paused (inside a callback) reads phases but adds none.
  inState(VnState::Paused, [&] {
    expectCases(m, {{"o.nbPhases", "4"}, {"o.createPhase()", kModelingOrStoppedOnly}});
  });
  // Creating a phase is allowed again in Stopped. The left side must be evaluated first, since
  // index 4 does not exist until `createPhase()` has run.
  expectCases(m,
              {{"o.model.close()", "nil"}, {"o.createPhase() == o.phases[4]", "true"}, {"o.nbPhases", "5"}});
}

TEST_F(OptimizerMembersTest, PhasePropertiesConvertThenForwardToTheAttributes) {
  // Each assignment sits in a function so that it can be evaluated as a call, with its error
  // coming back as text.
  VModule& m = program(std::string(kModel) +
                       "function make() { build(); p = o.createPhase(); }\n"
                       "function setTime(v) { p.timeLimit = v; }\n"
                       "function setIterations(v) { p.iterationLimit = v; }\n"
                       "function setObjective(v) { p.optimizedObjective = v; }\n"
                       "function setEnabled(v) { p.enabled = v; }\n");
  ASSERT_EQ(evaluate(m, "make()"), "nil");
  // An assignment's error, or else what is read after it.
  const struct {
    // The time limit is held to the 32-bit range, so 3000000000 is refused because it exceeds
    // 2147483647, yet the iteration limit accepts the same number. A boolean passes as an integer,
    // with false read back as 0, and 0 or 1 passes as a boolean while 2 does not.
    std::string assignment;  // empty: read only
    std::string read;
    std::string result;
  } cases[] = {
      {"", "p.timeLimit", "2147483647"},
      {"", "\"\" + p", "no time limit, no iteration limit, optimized objective = 0"},
      {"setTime(5)", "p.timeLimit", "5"},
      {"setTime(3.5)", "", "error: An integer is expected but 'double' was found."},
      {"setTime(3000000000)", "", "error: The given integer is out of bounds."},
      {"setTime(-1)", "", "error: timeLimit must be positive."},
      {"setIterations(3000000000)", "p.iterationLimit", "3000000000"},
      {"setIterations(nil)", "", "error: An integer is expected but 'nil' was found."},
      {"setObjective(1)", "",
       "error: Objective with index 1 does not exist. Only indices from 0 to 0 are currently allowed."},
      {"setObjective(false)", "p.optimizedObjective", "0"},
      {"setEnabled(2)", "", "error: A boolean is expected but 'int' was found."},
      {"setEnabled(0)", "p.enabled", "false"},
      {"", "\"\" + p", "phase disabled"},
      {"setEnabled(1)", "\"\" + p",
       "time limit = 5 sec, iteration limit = 3000000000, optimized objective = 0"},
  };
  // The rows run in order on one phase, and a refused assignment must leave the earlier value in
  // place. The limit of 5 set by `setTime(5)` is therefore still in the text of the last row,
  // after three refused assignments and a disabling.
  for (const auto& c : cases) {
    const std::string assigned = c.assignment.empty() ? "" : evaluate(m, c.assignment);
    EXPECT_EQ(c.read.empty() ? assigned : evaluate(m, c.read), c.result) << c.assignment << " / " << c.read;
  }
  inState(VnState::Running, [&] {
    expectCases(m, {
                       {"p.timeLimit", kNotWhileRunning},
                       {"setTime(1)", kModelingOrStoppedOnly},
                   });
  });
  // Read from the solver itself, this shows that the property wrote to the real phase. The refused
  // `setTime(1)` did not reach it.
  EXPECT_EQ(solver().phase(0).params().timeLimit(), 5);
}

TEST_F(OptimizerMembersTest, CallbackTypesAndFunctionsAreChecked) {
  VModule& m = program("function f() {}\n");
  // Type names are case-sensitive, as "display" shows. Adding refuses a nil callback with an
  // error, whereas removing nil, or a function not registered for that type, just answers false.
  // The last case finds `f` under DISPLAY only, so asking for PHASE_ENDED removes nothing.
  expectCases(m, {
                     {"o.addCallback(\"FOO\", f)", kUnknownType},
                     {"o.addCallback(\"display\", f)",
                      "error: A valid callback type is expected but 'display' was found."},
                     {"o.addCallback(\"DISPLAY\", 3)",
                      "error: A valid callback is expected but 'int' was found."},
                     {"o.addCallback(\"DISPLAY\", nil)",
                      "error: A valid callback is expected but 'nil' was found."},
                     {"o.addCallback(2, f)", kNoString},
                     {"o.addCallback(\"DISPLAY\")",
                      "error: 2 argument(s) were expected but 1 were provided."},
                     {"o.removeCallback(\"FOO\", f)", kUnknownType},
                     {"o.removeCallback(\"DISPLAY\", nil)", "false"},
                     {"o.removeCallback(\"DISPLAY\", f)", "false"},
                     {"o.addCallback(\"DISPLAY\", f)", "nil"},
                     {"o.removeCallback(\"PHASE_ENDED\", f)", "false"},
                 });
  // Exactly one registration: none of the refused calls above left an entry in the solver.
  ASSERT_EQ(solver().callbacks().size(), 1u);
  EXPECT_EQ(solver().callbacks()[0].type, VnCallbackType::Display);
}

// Which leading arguments a function receives depends on the parameters it
// declares; other callables receive both.
TEST_F(OptimizerMembersTest, CallbacksReceiveTheOptimizerAndTheTypeAsFarAsDeclared) {
  // Every function appends to `trace`, so its final text shows both the order of the calls and the
  // arguments each one received.
  VModule& m = program(
      "function none() { trace = trace + \"none \"; }\n"
      "function one(x) { trace = trace + \"one:\" + (x == o) + \" \"; }\n"
      "function two(x, t) { trace = trace + \"two:\" + (x == o) + \",\" + t + \" \"; }\n"
      "function register() {\n"
      "  trace = \"\";\n"
      "  o.addCallback(\"PHASE_STARTED\", none);\n"
      "  o.addCallback(\"PHASE_STARTED\", one);\n"
      "  o.addCallback(\"TIME_TICKED\", two);\n"
      "  o.addCallback(\"ITERATION_TICKED\", function(x, t) { trace = trace + \"lambda:\" + t + \" \"; });\n"
      "}\n"
      "function watchState() { o.addCallback(\"PHASE_ENDED\", function() { trace = o.state; }); }\n");
  ASSERT_EQ(evaluate(m, "register()"), "nil");
  // Callbacks are fired directly, without a solve. PHASE_STARTED has two of them, and they must
  // run in the order of registration, `none` before `one`.
  solver().fireCallbacks(VnCallbackType::PhaseStarted);
  solver().fireCallbacks(VnCallbackType::TimeTicked);
  solver().fireCallbacks(VnCallbackType::IterationTicked);
  EXPECT_EQ(evaluate(m, "trace"), "none one:true two:true,TIME_TICKED lambda:ITERATION_TICKED ");
  // The state during a callback is Paused, and the previous one comes back.
  ASSERT_EQ(evaluate(m, "watchState()"), "nil");
  // The callback overwrites `trace` with the state it sees, which is Paused. The expression below
  // then reads the state once more after the dispatch has ended.
  solver().fireCallbacks(VnCallbackType::PhaseEnded);
  EXPECT_EQ(evaluate(m, "trace + \" \" + o.state"), "PAUSED MODELING");
}

TEST_F(OptimizerMembersTest, RemovingAFunctionRemovesEachOfItsRegistrationsForTheType) {
  // `counter` adds 1 and `other` adds 100, so the value of `n` tells how often each of them ran.
  VModule& m = program(
      "function counter() { n = n + 1; }\n"
      "function other() { n = n + 100; }\n"
      "function register() {\n"
      "  n = 0;\n"
      "  o.addCallback(\"DISPLAY\", counter); o.addCallback(\"DISPLAY\", other);\n"
      "  o.addCallback(\"DISPLAY\", counter); o.addCallback(\"PHASE_ENDED\", counter);\n"
      "}\n");
  ASSERT_EQ(evaluate(m, "register()"), "nil");
  // `counter` is registered twice for DISPLAY and runs twice: 1 + 100 + 1 = 102.
  solver().fireCallbacks(VnCallbackType::Display);
  EXPECT_EQ(evaluate(m, "n"), "102");
  // One removal takes both DISPLAY registrations of `counter`, so the second finds nothing and
  // answers false.
  expectCases(m, {{"o.removeCallback(\"DISPLAY\", counter)", "true"},
                  {"o.removeCallback(\"DISPLAY\", counter)", "false"}});
  // DISPLAY now runs `other` alone, giving 202, and PHASE_ENDED still runs `counter`, giving 203.
  // Removal is thus limited to the function and the type that were named.
  solver().fireCallbacks(VnCallbackType::Display);
  solver().fireCallbacks(VnCallbackType::PhaseEnded);
  EXPECT_EQ(evaluate(m, "n"), "203");
  ASSERT_EQ(solver().callbacks().size(), 2u);
  EXPECT_EQ(solver().callbacks()[0].type, VnCallbackType::Display);
  EXPECT_EQ(solver().callbacks()[1].type, VnCallbackType::PhaseEnded);
  // The records hold their functions until they are removed.
  const HeldValue count = value(m, "counter");
  // The test holds a reference of its own, so the function stays alive and its count can be read
  // after the removal. A drop of exactly one is the reference of the PHASE_ENDED record.
  const std::uint32_t held = count.get().asReference()->refCount();
  EXPECT_EQ(evaluate(m, "o.removeCallback(\"PHASE_ENDED\", counter)"), "true");
  EXPECT_EQ(count.get().asReference()->refCount(), held - 1);
}

// Registration and removal follow the solver's states; a refused
// registration keeps its record, which a removal then hands to the solver.
TEST_F(OptimizerMembersTest, CallbackRegistrationFollowsTheSolverStates) {
  VModule& m = program("function f() {}\n");
  // The removal is refused in Paused too, and it must not lose the record either.
  inState(VnState::Paused, [&] {
    expectCases(m, {{"o.addCallback(\"DISPLAY\", f)", kModelingOrStoppedOnly},
                    {"o.removeCallback(\"DISPLAY\", f)", kModelingOrStoppedOnly}});
  });
  EXPECT_TRUE(solver().callbacks().empty());
  // The solver's list is empty here, yet the first removal answers true because the record of the
  // refused registration is still there. The second finds none.
  expectCases(m, {{"o.removeCallback(\"DISPLAY\", f)", "true"},
                  {"o.removeCallback(\"DISPLAY\", f)", "false"}});
}

// What a callback throws leaves the solver's dispatch as it was thrown: an
// error of a native as itself, a value the machine throws as that value.
TEST_F(OptimizerMembersTest, AnErrorOfACallbackReachesTheSolversDispatch) {
  // A map is accepted at registration, unlike nil or an integer, and fails only when the solver
  // calls it. The other callback fails because `createPhase()` is not allowed in Paused.
  VModule& m = program(
      "function register() {\n"
      "  o.addCallback(\"DISPLAY\", function() { return o.createPhase(); });\n"
      "  o.addCallback(\"PHASE_STARTED\", {});\n"
      "}\n");
  ASSERT_EQ(evaluate(m, "register()"), "nil");
  // The prefix tells how the error arrived: "error: " for a C++ exception, "thrown: " for a bare
  // value of the machine. A dispatch that throws nothing gives a text that matches neither
  // expectation.
  const auto fireError = [&](VnCallbackType type) -> std::string {
    try {
      solver().fireCallbacks(type);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    } catch (const Value& thrown) {
      return "thrown: " + text(thrown);
    }
    return "(no error)";
  };
  EXPECT_EQ(fireError(VnCallbackType::Display), kModelingOrStoppedOnly);
  // The switch to Paused must be undone when the callback throws as well, or the solver would be
  // left Paused.
  EXPECT_EQ(solver().state(), VnState::Modeling);
  EXPECT_EQ(fireError(VnCallbackType::PhaseStarted),
            "error: Value of type 'Map' is not a function and is not callable.");
  EXPECT_EQ(solver().state(), VnState::Modeling);
}

// A solve fires the registered callbacks with the solver paused; an error
// of one ends the solve and reaches the program.
TEST_F(OptimizerMembersTest, ASolveCallsTheProgramsCallbacks) {
  // `phases` records the type and the state, and `shown` the number of phases, which may be read
  // in Paused.
  VModule& m = program(std::string(kModel) +
                       "function phases(x, t) { trace = trace + t + \":\" + x.state + \" \"; }\n"
                       "function shown(x) { trace = trace + \"shown:\" + x.nbPhases + \" \"; }\n"
                       "function run() {\n"
                       "  build(); trace = \"\";\n"
                       "  o.addCallback(\"PHASE_STARTED\", phases); o.addCallback(\"PHASE_ENDED\", phases);\n"
                       "  o.addCallback(\"DISPLAY\", shown);\n"
                       "  o.createPhase(); o.model.close(); o.solve();\n"
                       "  return trace;\n"
                       "}\n"
                       "function failing() {\n"
                       "  o.addCallback(\"DISPLAY\", function() { o.createPhase(); });\n"
                       "  o.solve();\n"
                       "}\n");
  // The single phase starts and ends once, and DISPLAY fires twice between the two.
  EXPECT_EQ(evaluate(m, "run()"), "PHASE_STARTED:PAUSED shown:1 shown:1 PHASE_ENDED:PAUSED ");
  // Adding the failing callback is allowed because the first solve left the solver Stopped. Its
  // error ends the second solve, after which the state must be Stopped again.
  expectCases(m, {{"failing()", kModelingOrStoppedOnly}, {"o.state", "STOPPED"}});
}

// Callbacks fired on two solver threads at once enter the machine one at a
// time: every increment of both counters is kept.
TEST_F(OptimizerMembersTest, CallbacksOnSeveralThreadsTakeTheModelersLock) {
  // An increment reads a global and then writes it, so two threads inside the machine together
  // could lose updates. There are no phases, so `tick` adds 0 + 1 each time, and it also calls a
  // native property from within the callback.
  VModule& m = program(
      "function display(x, t) { shown = shown + 1; }\n"
      "function tick(x) { ticked = ticked + x.nbPhases + 1; }\n"
      "function register() {\n"
      "  shown = 0; ticked = 0;\n"
      "  o.addCallback(\"DISPLAY\", display); o.addCallback(\"TIME_TICKED\", tick);\n"
      "}\n");
  // Registration is finished before either thread starts, so the threads only fire callbacks.
  // Overlapping switches can show them just Modeling or Paused, and `nbPhases` is allowed in both.
  ASSERT_EQ(evaluate(m, "register()"), "nil");
  constexpr int kRounds = 20000;
  std::thread displays([&] {
    for (int i = 0; i < kRounds; ++i) solver().fireCallbacks(VnCallbackType::Display);
  });
  std::thread ticks([&] {
    for (int i = 0; i < kRounds; ++i) solver().fireCallbacks(VnCallbackType::TimeTicked);
  });
  // Both threads must have ended before the state is set and the counters are read.
  displays.join();
  ticks.join();
  // Each firing switched the state to Paused and back, in an order the two
  // threads chose: set it again.
  solver().exchangeState(VnState::Modeling);
  EXPECT_EQ(evaluate(m, "shown + \" \" + ticked"), std::to_string(kRounds) + " " + std::to_string(kRounds));
}

// The solver must not call the records of an optimizer object that is gone.
TEST_F(OptimizerMembersTest, AnOptimizerObjectTakesItsRegistrationsAlong) {
  // `x` keeps the model while `p = nil` gives up the program's last reference to the optimizer
  // object, so the model and its solver outlive the object that held the registration.
  VModule& m = program(
      "use vorlan;\n"
      "function make() {\n"
      "  n = 0; p = vorlan.create(); x = p.model;\n"
      "  p.addCallback(\"DISPLAY\", function() { n = n + 1; });\n"
      "  p = nil;\n"
      "  return x;\n"
      "}\n");
  // Holding the returned model keeps its solver reachable for the checks below.
  const HeldValue model = value(m, "make()");
  BSolver& other = static_cast<VModel*>(model.get().asReference())->solver();
  EXPECT_TRUE(other.callbacks().empty());
  // With the list empty, firing calls nothing and `n` stays 0.
  other.fireCallbacks(VnCallbackType::Display);
  EXPECT_EQ(evaluate(m, "n"), "0");
}

TEST_F(OptimizerMembersTest, AWithBlockMakesTheOptimizerActiveThenDeletesIt) {
  // `inner`, `q` and `s` keep references to the optimizer and two of its children past the end of
  // the block, so the test can use them after the deletion. `nested()` counts the decisions that
  // each of two nested optimizers received.
  VModule& m = program(
      "use vorlan;\n"
      "function run() {\n"
      "  with (p = vorlan.create()) {\n"
      "    inner = p; x <- bool();\n"
      "    decisions = p.model.nbDecisions;\n"
      "    q = p.param; s = p.model;\n"
      "  }\n"
      "  return decisions;\n"
      "}\n"
      "function nested() {\n"
      "  with (a = vorlan.create()) {\n"
      "    with (b = vorlan.create()) { y <- bool(); inB = b.model.nbDecisions; }\n"
      "    z <- bool(); z2 <- bool(); inA = a.model.nbDecisions;\n"
      "  }\n"
      "  return inB + \" \" + inA;\n"
      "}\n");
  // Counted before the block, so that the comparison after it shows that the deleted optimizer
  // left no native resource registered.
  const std::size_t resources = modeler.nativeResourceCount();
  EXPECT_EQ(evaluate(m, "run()"), "1");
  EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());
  // The variable `x` went to the optimizer of the block; the fixture's model has gained no
  // expression.
  EXPECT_EQ(model().expressionCount(), 0u);
  EXPECT_EQ(modeler.nativeResourceCount(), resources);
  // Holding a reference does not keep the optimizer usable: the end of the block deletes it, and
  // the calls are then refused.
  expectCases(m, {
                     {"inner.solve()", kInvalid},
                     {"inner.state", kInvalid},
                     {"inner.nbPhases", kInvalid},
                     {"inner.phases", kInvalid},
                     {"inner.createPhase()", kInvalid},
                     {"inner.computeInconsistency()", kInvalid},
                     {"inner.stop()", kInvalid},
                     {"inner.saveEnvironment(\"a.vnb\")", kInvalid},
                     {"inner.addCallback(\"DISPLAY\", run)", kInvalid},
                     {"inner.removeCallback(\"DISPLAY\", run)", kInvalid},
                     {"inner.param", kInvalid},
                     {"inner.solution", kInvalid},
                     {"\"\" + inner", kInvalid},
                     // Children already made are still handed out, and refuse.
                     {"inner.model == s", "true"},
                     {"s.nbDecisions", kInvalid},
                     {"q.timeLimit", kInvalid},
                 });
  // `b` receives `y`, and `a` receives `z` and `z2`, giving 1 and 2. The end of the inner block
  // must therefore make `a` active again, not the fixture's optimizer.
  EXPECT_EQ(evaluate(m, "nested()"), "1 2");
  EXPECT_EQ(vorlan->activeOptimizer(), optimizer.get());
  EXPECT_EQ(model().expressionCount(), 0u);
}

// The modeler's tests link no presolve: this search reports the model's
// constraints as the core.
class ConstraintsAsCore final : public InconsistencyCalculator {
public:
  // Both arguments are kept as references, so the model and the core vector must outlive the
  // search.
  ConstraintsAsCore(const BModel& model, std::vector<std::int32_t>& core) : model_(model), core_(core) {}
  void run() override {
    // The vector belongs to the caller and may hold an earlier core; clearing it first keeps the
    // causes from piling up.
    core_.clear();
    for (const std::uint32_t c : model_.constraints()) core_.push_back(static_cast<std::int32_t>(c));
  }
  // `run()` is a single pass over the constraints, so there is nothing to interrupt.
  void stop() override {}
  void display() override {}

private:
  const BModel& model_;
  std::vector<std::int32_t>& core_;
};

TEST_F(OptimizerMembersTest, AnInconsistencyCoreNamesItsCausesWhileStopped) {
  // The constraints contradict each other: x + y >= 2 needs both booleans at 1, while `c2` needs x
  // at 0. `build()` also closes the model, because the search is allowed in Stopped only.
  VModule& m = program(
      "function build() {\n"
      "  x <- bool(); y <- bool();\n"
      "  c1 <- x + y >= 2; c2 <- x == 0;\n"
      "  constraint c1; constraint c2;\n"
      "  maximize y;\n"
      "  o.model.close();\n"
      "}\n"
      "function compute() { i = o.computeInconsistency(); return i == o.computeInconsistency(); }\n");
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // This has to be checked before the factory below is registered.
  EXPECT_EQ(evaluate(m, "compute()"), "error: No inconsistency search is registered.");
  // The factory stays registered for as long as this object lives, so it is a named local that
  // lasts to the end of the test.
  const ScopedInconsistencySearchFactory search(
      [](BModel& model, std::vector<std::int32_t>& core) -> std::unique_ptr<InconsistencyCalculator> {
        return std::make_unique<ConstraintsAsCore>(model, core);
      });
  // `compute()` stores the result in `i` and checks that a second call returns the same object.
  // The causes come in the order of the model's constraints, `c1` and then `c2`.
  expectCases(m, {
                     {"compute()", "true"},
                     {"i.nbCauses", "2"},
                     {"i.causes.count()", "2"},
                     {"(i.causes[0].index == c1.index) + \" \" + (i.causes[1].index == c2.index)",
                      "true true"},
                     {"i.causes[2]",
                      "error: Cause with index 2 does not exist. Only indices from 0 to 1 are currently "
                      "allowed."},
                 });
  // The first call, with no buffer, only asks for the length; the second fills a string of that
  // size.
  std::string text(static_cast<std::size_t>(apiCheckedInconsistencyToString(&solver(), nullptr, 0)), '\0');
  apiCheckedInconsistencyToString(&solver(), text.data(), static_cast<std::int32_t>(text.size()));
  // Without this check the comparison below would also pass if both texts were empty.
  EXPECT_NE(text, "");
  EXPECT_EQ(evaluate(m, "\"\" + i"), text);
  // A cause handed out is exposed: operators build new expressions over it.
  EXPECT_TRUE(apiCheckedIsExposed(&solver(), indexOf(value(m, "c1").get())));
  // Opening the model returns the solver to Modeling, and the object `i` made earlier must then
  // refuse its reads as well.
  expectCases(m, {
                     {"o.model.open()", "nil"},
                     {"i.nbCauses", kStoppedOnly},
                     {"i.causes[0]", kStoppedOnly},
                     {"o.computeInconsistency()", kStoppedOnly},
                 });
  // The core is the solver's: the object reads it at every access.
  solver().inconsistency().expressions.clear();
  // The model is still open. Forcing Stopped lets the read pass the state rule, so that it reaches
  // the emptied core.
  solver().exchangeState(VnState::Stopped);
  EXPECT_EQ(evaluate(m, "i.causes[0]"), "error: Cause with index 0 does not exist. The collection is empty.");
  // Puts back the state that fits the open model before the fixture is torn down.
  solver().exchangeState(VnState::Modeling);
}

TEST_F(OptimizerMembersTest, TheTextOfTheOptimizerIsItsSolveHeader) {
  VModule& m = program(kModel);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // Asks for the length first and then fills the string, so the expected text comes from the
  // solver and is not written out here.
  std::string text(static_cast<std::size_t>(apiCheckedOptimizerToString(&solver(), nullptr, 0)), '\0');
  apiCheckedOptimizerToString(&solver(), text.data(), static_cast<std::int32_t>(text.size()));
  ASSERT_NE(text, "");
  EXPECT_EQ(evaluate(m, "\"\" + o"), text);
  // The text is a checked read like the others, so it is refused during a solve.
  inState(VnState::Running, [&] { EXPECT_EQ(evaluate(m, "\"\" + o"), kNotWhileRunning); });
}

TEST_F(OptimizerMembersTest, EnvironmentFilesNeedAFileName) {
  VModule& m = program(kModel);
  // The number of arguments, their type and their content are each refused with an error of their
  // own. No case gets as far as a file, so the test needs none on disk.
  expectCases(m, {
                     {"o.saveEnvironment(3)", kNoString},
                     {"o.loadEnvironment()", "error: 1 argument(s) were expected but 0 were provided."},
                     {"o.saveEnvironment(\"\")", "error: Argument filename cannot be an empty string."},
                     {"o.loadEnvironment(\"\")", "error: Argument filename cannot be an empty string."},
                 });
}

}  // namespace
}  // namespace vorlan::optimizer_test
