// The frame of the primal heuristics: the fixed-interval test, the timer,
// the candidate values, the protocol of execute (trace lines, reported
// solutions, best-value statistic, domain restored, stop request,
// exceptions) and the fixing primitives, with a fix-and-propagate
// heuristic of the tests' own on small integer models.
#include "nonlinear/minlp/heuristics/PrimalHeuristic.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "HeuristicTestSupport.h"
#include "core/RoundingModeGuard.h"
#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/tightening/FBBTStructure.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"

namespace vorlan::primal_heuristic_test {

using heuristic_test_support::kInf;
using heuristic_test_support::RecordingListener;
using heuristic_test_support::HeuristicSetup;
using heuristic_test_support::TraceLines;

// NaN compares unequal even to itself, so a stored NaN has to be checked with std::isnan and not
// with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixes the binaries, then the other variables, to the start point's
// values rounded to integers, and reports the fixed point. In `Mode::Bare`
// it reports the start point untouched; in `Mode::Throw` it fixes the first
// binary and throws.
class FixAndPropagate final : public PrimalHeuristic {
public:
  enum class Mode { Fix, Bare, Throw };

  FixAndPropagate(HeuristicSetup& setup, Mode mode = Mode::Fix)
      : PrimalHeuristic(*setup.dffSolution, setup.model(), setup.random, setup.statistics()), mode(mode) {
    name = "FixAndPropagate";
  }

  bool isEnabled() override { return enabled; }
  bool reportsFactoredSolution() const override { return true; }
  double* bestValueStatistic() override { return &statistics->primal.roundPropag; }

  // Collects the rounded targets of all variables first and then hands them to fixAll in one go,
  // so the targets come from the start point and not from bounds changed by propagation.
  bool run() override {
    ++runs;
    // Taken before the first fixing. Because the vector is empty until then, tests also use it as
    // evidence that the run was entered.
    boundsSeenInRun = model->domain.upperBounds;
    if (mode == Mode::Bare) return true;
    std::vector<std::uint64_t> order = binaryVariables;
    order.insert(order.end(), otherVariables.begin(), otherVariables.end());
    targets.clear();
    // Rounds halves upwards: 1.2 gives floor(1.7) = 1 and 2.5 gives 3. Targets are appended in the
    // same order as the variables, because fixAll matches the two lists by position.
    for (const std::uint64_t v : order) targets.push_back(std::floor(solution.values[v] + 0.5));
    if (mode == Mode::Throw) {
      // One real fixing is made before throwing, so the domain differs from its root state when
      // the exception passes through execute.
      fixVariable(order[0], targets[0], model->domain.lowerBounds[order[0]], model->domain.upperBounds[order[0]]);
      throw std::runtime_error("run failed");
    }
    // On failure the solution is left as it was and the run reports no point.
    if (!fixAll(order, targets)) return false;
    // After a successful fixAll the variables are fixed, so the lower bounds alone give the point.
    // They include values that propagation chose instead of the targets.
    solution.values = model->domain.lowerBounds;
    return true;
  }

  Mode mode;
  // Read through isEnabled by runPrimalHeuristic. The other tests call execute directly and leave
  // it at true.
  bool enabled = true;
  int runs = 0;
  std::vector<double> boundsSeenInRun;
};

SolverSolution startAt(std::vector<double> values) {
  SolverSolution start;
  start.values = std::move(values);
  return start;
}

// The number of ticks depends on the propagation work done, so the expected line is built from the
// heuristic's own counters and has to be requested after execute.
std::string ticksLine(const PrimalHeuristic& h) {
  std::ostringstream line;
  line << "Ticks : " << h.ticks << ", iters : " << h.iters << "\n";
  return line.str();
}

struct FixedCase {
  double lower;
  double upper;
  bool fixed;
};

// The tolerance grows with the size of the bounds: a width of 1e-4 counts as fixed at 1e6, while
// 1e-9 does not at 0. NaN bounds are not fixed. Two infinite bounds are, although their difference
// is NaN, so the width alone cannot decide.
TEST(PrimalHeuristicTest, FixedIntervalTest) {
  const FixedCase cases[] = {
      {2.0, 2.0, true},       {3.0, 3.0 + 1e-12, true}, {0.0, 1e-17, true},  {0.0, 1e-9, false},
      {1e6, 1e6 + 1e-4, true}, {1e6, 1e6 + 1e-2, false}, {-1.0, 1.0, false}, {kNaN, kNaN, false},
      {0.0, kNaN, false},     {kInf, kInf, true},
  };
  for (const FixedCase& c : cases) {
    EXPECT_EQ(isFixedInterval(c.lower, c.upper), c.fixed) << "[" << c.lower << ", " << c.upper << "]";
  }
}

TEST(PrimalHeuristicTest, ScopedTimerAccumulatesOrKeepsTheMaximum) {
  std::int64_t total = 5;
  {
    ScopedTimer timer(total);
    // The first stop adds the elapsed time to the total. A second stop must add nothing, or an
    // early stop followed by another would count the same interval twice.
    timer.stop();
    const std::int64_t once = total;
    timer.stop();
    EXPECT_EQ(total, once);
  }
  // The elapsed time may be measured as zero, so the total is only required not to fall below its
  // start value of 5.
  EXPECT_GE(total, 5);
  // In maximum mode the target changes only for a longer duration. This value is far above what an
  // empty scope takes, so it has to stay.
  std::int64_t largest = 1000000000000;
  { ScopedTimer timer(largest, true); }
  EXPECT_EQ(largest, 1000000000000);
  // An undefined total stays undefined in maximum mode; the measured time does not replace it.
  std::int64_t undefined = ScopedTimer::kUndefined;
  { ScopedTimer timer(undefined, true); }
  EXPECT_EQ(undefined, ScopedTimer::kUndefined);
}

struct CandidateCase {
  const char* name;
  std::uint64_t variable;
  double target;
  double lower;
  double upper;
  std::vector<double> expected;
};

// A binary gets its target and then 1 minus the target. Other variables get the target, the lower
// bound, the upper bound and finally 0, where duplicates are dropped and 0 is left out if the
// range excludes it. For target 1 in [-2, 5] this gives 1, -2, 5, 0; for target 4 in [1, 5] it
// gives 4, 1, 5.
TEST(PrimalHeuristicTest, CandidateValues) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  // y becomes a general integer in [-2, 5] for the non-binary cases.
  setup.model().domain.lowerBounds[3] = -2.0;
  setup.model().domain.upperBounds[3] = 5.0;
  FixAndPropagate h(setup);
  const CandidateCase cases[] = {
      {"binary", 0, 0.3, 0.0, 1.0, {0.3, 0.7}},
      {"binary at 1", 1, 1.0, 0.0, 1.0, {1.0, 0.0}},
      {"inside", 3, 1.0, -2.0, 5.0, {1.0, -2.0, 5.0, 0.0}},
      {"at zero", 3, 0.0, -2.0, 5.0, {0.0, -2.0, 5.0}},
      {"at the lower bound", 3, -2.0, -2.0, 5.0, {-2.0, 5.0, 0.0}},
      {"positive range", 3, 4.0, 1.0, 5.0, {4.0, 1.0, 5.0}},
  };
  for (const CandidateCase& c : cases) {
    // The order matters as well as the content, because fixVariable keeps the first candidate that
    // works. The list is not rounded either: a binary target of 0.3 gives 0.3 and 0.7.
    EXPECT_EQ(h.candidateValues(c.variable, c.target, c.lower, c.upper), c.expected) << c.name;
  }
}

TEST(PrimalHeuristicTest, ConstructionSplitsTheVariables) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FixAndPropagate h(setup);
  EXPECT_EQ(h.binaryVariables, (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(h.otherVariables, (std::vector<std::uint64_t>{3}));
  // Infinity stands for no solution found yet, as the objective is minimised.
  EXPECT_EQ(h.value, kInf);
  EXPECT_EQ(h.rootDomain.upperBounds, setup.model().domain.upperBounds);
  // The heuristic uses the model's own propagation engine, not a copy, so flags set on one are
  // seen by the other.
  EXPECT_EQ(h.fbbt, setup.model().fbbt.get());
}

TEST(PrimalHeuristicTest, SuccessfulRunReportsTheFixedPoint) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  model.setTraceLevel(7);
  TraceLines trace(model);
  RecordingListener listener(*setup.dffSolution, kInf);
  setup.handler().addCallback(&listener);
  const std::vector<double> lower = model.domain.lowerBounds;
  const std::vector<double> upper = model.domain.upperBounds;
  FixAndPropagate h(setup);
  // Links the heuristic to the solution handler. Without a registered callback the reported point
  // would not be evaluated and the value would stay as the heuristic set it.
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  // The counter is compared with its value before the run, so the test does not depend on what the
  // setup has counted already.
  const std::int64_t feasibleBefore = setup.statistics().bb.feasible;

  // b0 = 1 makes the packing row fix b1 and b2 to 0; y then takes 1 first.
  h.execute(startAt({1.0, 1.0, 1.0, 1.2}));

  EXPECT_EQ(h.runs, 1);
  EXPECT_EQ(h.value, -4.0);
  EXPECT_EQ(setup.statistics().primal.roundPropag, -4.0);
  EXPECT_GT(h.ticks, 0u);
  // Fixing with propagation alone solves no relaxation, so no iterations are counted.
  EXPECT_EQ(h.iters, 0u);
  ASSERT_EQ(listener.received.size(), 1u);
  // The start point asked for 1 in all three binaries, but the listener receives the propagated
  // point. There y = 1 is enough, since b0 = 1 already supplies the other unit of y + b0 >= 2.
  EXPECT_EQ(listener.received[0], (std::vector<double>{1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(setup.statistics().bb.feasible, feasibleBefore + 1);
  const std::vector<std::string> expected = {"##### Running FixAndPropagate\n",
                                             "Done FixAndPropagate, success with v = -4\n", ticksLine(h)};
  EXPECT_EQ(trace.lines, expected);
  // The run changed the domain; execute put it back.
  EXPECT_NE(h.boundsSeenInRun, std::vector<double>());
  EXPECT_EQ(model.domain.lowerBounds, lower);
  EXPECT_EQ(model.domain.upperBounds, upper);
  EXPECT_TRUE(model.domain.consistent);
  // The handler holds a pointer to this local listener, which is destroyed before the setup, so it
  // has to be unregistered first.
  setup.handler().removeCallback(&listener);
}

TEST(PrimalHeuristicTest, FailedFixingsEndInFail) {
  HeuristicSetup setup(heuristic_test_support::contradictoryDff());
  FactoredModel& model = setup.model();
  // The contradiction must not be visible before the run. Otherwise the failure below would not
  // come from the fixings.
  ASSERT_TRUE(model.domain.consistent);
  model.setTraceLevel(7);
  TraceLines trace(model);
  const std::vector<double> upper = model.domain.upperBounds;
  FixAndPropagate h(setup);
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  h.execute(startAt({0.0, 0.0}));
  EXPECT_EQ(h.value, kInf);
  EXPECT_EQ(setup.statistics().primal.roundPropag, kInf);
  // A failed run hands no point to the handler, so nothing is evaluated.
  EXPECT_EQ(setup.handler().nbEvaluated, 0u);
  const std::vector<std::string> expected = {"##### Running FixAndPropagate\n", "Done FixAndPropagate, fail\n",
                                             ticksLine(h)};
  EXPECT_EQ(trace.lines, expected);
  EXPECT_EQ(model.domain.upperBounds, upper);
  // The failed fixings made the domain inconsistent; restoring it has to bring back the flag as
  // well as the bounds.
  EXPECT_TRUE(model.domain.consistent);
}

TEST(PrimalHeuristicTest, ViolatedSolutionIsASuccessWithInfiniteValue) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  model.setTraceLevel(7);
  TraceLines trace(model);
  // Acts as the best value of an earlier run. The rejected solution has value infinity, which is
  // no improvement, so 12 must survive.
  setup.statistics().primal.roundPropag = 12.0;
  FixAndPropagate h(setup, FixAndPropagate::Mode::Bare);
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  // y + b0 >= 2 fails at the origin.
  h.execute(startAt({0.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(h.value, kInf);
  EXPECT_EQ(setup.statistics().primal.roundPropag, 12.0);
  EXPECT_EQ(setup.handler().nbRejected, 1u);
  ASSERT_EQ(trace.lines.size(), 4u);
  EXPECT_EQ(trace.lines[0], "##### Running FixAndPropagate\n");
  EXPECT_EQ(trace.lines[1], "Solution rejected by the model check : 1 violations, max 2\n");
  // Success here means that run returned true. The model check rejected the point, which shows
  // only in the infinite value.
  EXPECT_EQ(trace.lines[2], "Done FixAndPropagate, success with v = inf\n");
  // Bare mode returns before any fixing, so there is no propagation to count.
  EXPECT_EQ(trace.lines[3], "Ticks : 0, iters : 0\n");
}

TEST(PrimalHeuristicTest, NaNValueIsStored) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FixAndPropagate h(setup, FixAndPropagate::Mode::Bare);
  // No callback: the value stays what the heuristic set.
  h.value = kNaN;
  h.execute(startAt({1.0, 0.0, 0.0, 1.0}));
  EXPECT_TRUE(std::isnan(setup.statistics().primal.roundPropag));
}

TEST(PrimalHeuristicTest, StopRequestSkipsTheRun) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  model.setTraceLevel(7);
  TraceLines trace(model);
  FixAndPropagate h(setup);
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  // The request is made after construction, so it is execute that has to check it before it writes
  // a trace line, starts the timer or calls run.
  model.requestStop();
  const std::int64_t primalTime = setup.statistics().time.primal;
  h.execute(startAt({1.0, 1.0, 1.0, 1.0}));
  EXPECT_EQ(h.runs, 0);
  EXPECT_TRUE(trace.lines.empty());
  EXPECT_EQ(setup.statistics().time.primal, primalTime);
  EXPECT_EQ(setup.statistics().primal.roundPropag, kInf);
  EXPECT_EQ(setup.handler().nbEvaluated, 0u);
}

TEST(PrimalHeuristicTest, QuietBelowTraceLevelSeven) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  setup.model().setTraceLevel(6);
  TraceLines trace(setup.model());
  FixAndPropagate h(setup);
  PrimalHeuristicSolutionCallback callback(h, setup.handler());
  h.callbacks.push_back(&callback);
  h.execute(startAt({1.0, 1.0, 1.0, 1.0}));
  // The trace level affects the output alone: the run still finds the same solution value.
  EXPECT_EQ(h.value, -4.0);
  EXPECT_TRUE(trace.lines.empty());
}

TEST(PrimalHeuristicTest, ExceptionLeavesTheDomainAndRoundingRestored) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  const std::vector<double> upper = model.domain.upperBounds;
  FixAndPropagate h(setup, FixAndPropagate::Mode::Throw);
  // Upward rounding differs from the usual rounding to nearest, so the check below tells restoring
  // the caller's mode apart from resetting to the default.
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  EXPECT_THROW(h.execute(startAt({1.0, 1.0, 1.0, 1.0})), std::runtime_error);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  EXPECT_EQ(model.domain.upperBounds, upper);
  // Shows that the exception came from inside run, after the bounds were recorded, and not from an
  // earlier step of execute.
  EXPECT_NE(h.boundsSeenInRun, std::vector<double>());
}

TEST(PrimalHeuristicTest, FixVariableTriesTheCandidatesInOrder) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  FixAndPropagate h(setup);
  // y = 0 forces b0 = 2: inconsistent, undone; y = 3 (the upper bound, the
  // second candidate) is kept.
  ASSERT_TRUE(h.fixVariable(3, 0.0, 0.0, 3.0));
  EXPECT_EQ(model.domain.lowerBounds[3], 3.0);
  EXPECT_EQ(model.domain.upperBounds[3], 3.0);
  EXPECT_TRUE(model.domain.consistent);
  // The rejected candidate y = 0 and the accepted y = 3 both leave the checkpoint empty, so the
  // next fixVariable starts with nothing to undo from this one.
  EXPECT_TRUE(h.checkpoint.changedVariables().empty());
  // b0 = 1 keeps the packing row; b1 then fails at 1 and succeeds at 0.
  ASSERT_TRUE(h.fixVariable(0, 1.0, 0.0, 1.0));
  // Propagation from b0 = 1 has already set b1 to 0, so candidate 1 contradicts the domain, and
  // candidate 0 agrees with it.
  ASSERT_TRUE(h.fixVariable(1, 1.0, 0.0, 1.0));
  EXPECT_EQ(model.domain.upperBounds[1], 0.0);
  EXPECT_EQ(model.domain.upperBounds[2], 0.0);
  // Goes back to the copy taken when the heuristic was constructed, which undoes all three fixings
  // at once and not just the last.
  h.restoreRootDomain();
  EXPECT_EQ(model.domain.upperBounds, h.rootDomain.upperBounds);
  EXPECT_EQ(model.domain.lowerBounds, h.rootDomain.lowerBounds);
}

TEST(PrimalHeuristicTest, FixVariableFailsOnAStopRequest) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FixAndPropagate h(setup);
  setup.model().requestStop();
  // The same fixing succeeds in the test above on an equal model, so the stop request is what
  // makes it fail.
  EXPECT_FALSE(h.fixVariable(0, 1.0, 0.0, 1.0));
}

TEST(PrimalHeuristicTest, FixAllSkipsFixedVariablesAndClampsTargets) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  FixAndPropagate h(setup);
  // Target 7 for y is clamped to 3; b1 is fixed already and skipped.
  model.domain.upperBounds[1] = 0.0;
  // The target 1 for b1 contradicts its fixed value 0, but the variable is passed over and its
  // target never tried, so this is no failure. With y at 3 the row y + b0 >= 2 holds, and b0 can
  // take its target 0.
  ASSERT_TRUE(h.fixAll({1, 3, 0}, {1.0, 7.0, 0.0}));
  EXPECT_EQ(model.domain.lowerBounds[3], 3.0);
  EXPECT_EQ(model.domain.upperBounds[0], 0.0);
  EXPECT_EQ(model.domain.lowerBounds[1], 0.0);
}

TEST(PrimalHeuristicTest, SavedDomainComesBack) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FactoredModel& model = setup.model();
  FixAndPropagate h(setup);
  ASSERT_TRUE(h.fixVariable(0, 1.0, 0.0, 1.0));
  // At this point b0 = 1 has been propagated and y has the range [1, 3]. This state, not the root
  // domain, is what must come back.
  h.saveDomain();
  model.domain.objectiveUpperBound = -5.0;
  ASSERT_TRUE(h.fixVariable(3, 3.0, 1.0, 3.0));
  h.restoreSavedDomain();
  EXPECT_EQ(model.domain.lowerBounds[0], 1.0);
  EXPECT_EQ(model.domain.lowerBounds[3], 1.0);
  EXPECT_EQ(model.domain.upperBounds[3], 3.0);
  // The objective cutoff belongs to the saved state too, so the -5 set after saving is discarded
  // together with the fixing of y.
  EXPECT_EQ(model.domain.objectiveUpperBound, h.savedDomain.objectiveUpperBound);
  EXPECT_NE(model.domain.objectiveUpperBound, -5.0);
}

// Records the order in which the callbacks are called.
class OrderCallback final : public PrimalHeuristicSolutionCallback {
public:
  OrderCallback(PrimalHeuristic& h, SolutionHandler& handler, std::vector<std::string>& log, std::string tag)
      : PrimalHeuristicSolutionCallback(h, handler), log(&log), tag(std::move(tag)) {}
  // Does not call the base class, so the handler never checks the point. The objective written
  // here is what the heuristic takes as its value.
  void onFactoredSolution(const std::vector<double>& values, double*, ViolationStatistics*, double* dffObjective,
                          std::uint64_t* violations) override {
    log->push_back(tag + " factored " + std::to_string(values.size()));
    // The output pointers are optional, so each is tested before it is written.
    if (dffObjective != nullptr) *dffObjective = 1.5;
    if (violations != nullptr) *violations = 0;
  }
  void onDffSolution(const std::vector<double>& values, double*, std::uint64_t*) override {
    log->push_back(tag + " dff " + std::to_string(values.size()));
  }
  // Both callbacks write to one log owned by the test, which is what makes their relative order
  // visible.
  std::vector<std::string>* log;
  std::string tag;
};

TEST(PrimalHeuristicTest, CallbacksAreCalledInRegistrationOrder) {
  HeuristicSetup setup(heuristic_test_support::knapsackDff());
  FixAndPropagate h(setup, FixAndPropagate::Mode::Bare);
  std::vector<std::string> log;
  OrderCallback first(h, setup.handler(), log, "first");
  OrderCallback second(h, setup.handler(), log, "second");
  h.callbacks = {&first, &second};
  // Notifies outside execute and passes no output pointers. The 2 values against the 4 of the
  // model's point keep the two kinds of entry apart in the log.
  h.notifyDffSolution({1.0, 2.0}, nullptr, nullptr);
  h.execute(startAt({1.0, 0.0, 0.0, 1.0}));
  EXPECT_EQ(log, (std::vector<std::string>{"first dff 2", "second dff 2", "first factored 4", "second factored 4"}));
  // The objective written by the callbacks becomes the heuristic's value and from there the
  // best-value statistic, without an evaluation by the handler.
  EXPECT_EQ(h.value, 1.5);
  EXPECT_EQ(setup.statistics().primal.roundPropag, 1.5);
}

}  // namespace vorlan::primal_heuristic_test

namespace vorlan::primal_heuristic_test {

TEST(PrimalHeuristicTest, RunPrimalHeuristicFollowsTheCallingOrder) {
  for (const bool enabled : {false, true}) {
    HeuristicSetup setup(heuristic_test_support::knapsackDff());
    setup.model().setTraceLevel(7);
    TraceLines trace(setup.model());
    RecordingListener listener(*setup.dffSolution, kInf);
    setup.handler().addCallback(&listener);
    FixAndPropagate h(setup);
    // The flag must be set before the call, because runPrimalHeuristic asks isEnabled and skips
    // the whole run when it is false.
    h.enabled = enabled;
    runPrimalHeuristic(h, setup.handler(), startAt({1.0, 1.0, 1.0, 1.0}));
    // The test registers no callback itself. An empty list afterwards, together with the solution
    // received by the listener, shows that the helper adds one for the run and removes it again.
    EXPECT_TRUE(h.callbacks.empty()) << enabled;
    EXPECT_EQ(h.runs, enabled ? 1 : 0);
    // The three lines are the start, the result and the counters; a disabled heuristic writes
    // none.
    EXPECT_EQ(trace.lines.size(), enabled ? 3u : 0u);
    EXPECT_EQ(listener.received.size(), enabled ? 1u : 0u);
    // The listener lives for one pass of the loop, so it is unregistered before the pass ends.
    setup.handler().removeCallback(&listener);
  }
}

}  // namespace vorlan::primal_heuristic_test
