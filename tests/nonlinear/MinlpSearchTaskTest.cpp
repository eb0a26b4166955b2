// The mixed-integer task's pure decisions: when the fast-bound passes run,
// when a fast solve is skipped, which parameters bind one another, whether
// an external solution is better, when the task asks the bus for a
// solution, and how a received dual bound is merged.
#include "nonlinear/MinlpSearchTask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace minlp_search_task_test {

// Checks the decision rules of the mixed-integer search as plain functions and small state
// objects, so no model is built and no search is run. Most tests walk a table of cases, with a
// trace message naming the failing row. Two subjects carry state between calls, the fast-bound
// schedule and the history of objective values, so their assertions depend on the order in which
// they stand. The other rules are judged from their arguments alone, with infinities and NaN
// standing for values not yet known.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so a NaN result has to be checked with isnan instead of
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The objectives before which a pass runs when every objective is open at
// its turn.
std::vector<std::uint32_t> passesOver(bool enabled, std::uint64_t nbObjectives, std::uint32_t asked) {
  // The schedule advances its threshold whenever it grants a pass, so each call starts from a
  // fresh one and asks in increasing order.
  FastBoundSchedule schedule(enabled, nbObjectives);
  std::vector<std::uint32_t> passes;
  for (std::uint32_t i = 0; i < asked; ++i) {
    if (schedule.passBefore(i)) passes.push_back(i);
  }
  return passes;
}

TEST(MinlpSearchTaskTest, FastBoundPassesRunBeforeObjectivesAtDoublingSteps) {
  struct Case {
    bool enabled;
    std::uint64_t nbObjectives;
    std::vector<std::uint32_t> passes;
  };
  // After pass number p (from 0) at objective i the threshold becomes i + 2^p: 0 + 1 = 1, 1 + 2 =
  // 3, 3 + 4 = 7, 7 + 8 = 15. With 20 objectives the next one, 31, is out of range. A single
  // objective gets no pass, and the two largest counts keep just the pass before objective 0.
  const std::vector<Case> cases = {
      {true, 1, {}},
      {true, 3, {0, 1}},
      {true, 8, {0, 1, 3, 7}},
      {true, 20, {0, 1, 3, 7, 15}},
      {true, 1001, {0}},
      {true, 5000, {0}},
      {false, 8, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "objectives " << c.nbObjectives << " enabled " << c.enabled);
    // Capping at 40 keeps the large cases short, yet still covers indices 1, 3, 7, 15 and 31,
    // where doubling steps would have granted further passes.
    const auto asked = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.nbObjectives, 40));
    EXPECT_EQ(passesOver(c.enabled, c.nbObjectives, asked), c.passes);
  }
}

// An objective skipped because it was closed moves the threshold only when
// a later one is asked past it.
TEST(MinlpSearchTaskTest, AClosedObjectiveDefersThePassToTheNextOpenOne) {
  FastBoundSchedule schedule(true, 8);
  EXPECT_TRUE(schedule.passBefore(0));
  // Objectives 1 and 2 are closed at their turn: not asked.
  EXPECT_TRUE(schedule.passBefore(3));  // c = 1 < 3 becomes 3
  EXPECT_EQ(schedule.threshold(), 5u);  // 3 + 2^1
  // A refused question changes nothing: 5 is still granted next, and the exponent then used is 2
  // because two passes had run, not three questions.
  EXPECT_FALSE(schedule.passBefore(4));
  EXPECT_TRUE(schedule.passBefore(5));
  EXPECT_EQ(schedule.threshold(), 9u);  // 5 + 2^2
}

TEST(MinlpSearchTaskTest, AFastSolveIsSkippedOnlyWhenTheEarlierObjectivesDidNotMove) {
  // The history's length sets how many leading objectives are compared; the third value below goes
  // from 100 to -3 without effect.
  std::vector<double> history(2, kNaN);
  EXPECT_FALSE(updateFastBoundHistory(history, {5.0, 7.0, 100.0}));  // NaN never equals
  EXPECT_EQ(history, (std::vector<double>{5.0, 7.0}));
  EXPECT_TRUE(updateFastBoundHistory(history, {5.0, 7.0 + 1e-6, -3.0}));  // within 2e-6 relative
  // 7.1 is more than 1e-2 away from 7 relatively. The new values are stored even though the answer
  // is false, so the next call compares with them.
  EXPECT_FALSE(updateFastBoundHistory(history, {5.0, 7.1}));
  EXPECT_EQ(history, (std::vector<double>{5.0, 7.1}));
  std::vector<double> infinite(1, kNaN);
  EXPECT_FALSE(updateFastBoundHistory(infinite, {kInf}));
  // Equal infinities must count as unmoved, although their difference is NaN and would fail a test
  // on the tolerance alone.
  EXPECT_TRUE(updateFastBoundHistory(infinite, {kInf}));  // no solution yet, twice
}

TEST(MinlpSearchTaskTest, ParametersThatBindOneAnother) {
  struct Case {
    std::int32_t strongBranching;
    bool branchSpecialPoints;
    bool bbUseSolvers;
    std::int32_t dbbtLevel;
    bool expectedSpecialPoints;
    std::int32_t expectedDbbt;
  };
  // A nonzero strongBranching turns branchSpecialPoints off. Without bbUseSolvers, dbbtLevel 2, 3
  // and -1 all become 1 while 0 and 1 stay; with it, 2 is kept.
  const std::vector<Case> cases = {
      {2, true, true, 2, false, 2},   {0, true, true, 2, true, 2},    {0, true, false, 2, true, 1},
      {0, true, false, -1, true, 1},  {0, true, false, 0, true, 0},   {0, true, false, 1, true, 1},
      {1, false, false, 3, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "strongBranching " << c.strongBranching << " bbUseSolvers " << c.bbUseSolvers
                                    << " dbbtLevel " << c.dbbtLevel);
    BParameters parameters{nullptr};
    parameters.registerParameters();
    parameters.setInt("strongBranching", c.strongBranching);
    parameters.setBool("branchSpecialPoints", c.branchSpecialPoints);
    parameters.setBool("bbUseSolvers", c.bbUseSolvers);
    parameters.setInt("dbbtLevel", c.dbbtLevel);
    NlpParameters record;
    // The expectations read the record, which receives the adjusted values.
    readNormalizedMinlpParameters(parameters, record);
    EXPECT_EQ(record.branchSpecialPoints, c.expectedSpecialPoints);
    EXPECT_EQ(record.dbbtLevel, c.expectedDbbt);
    EXPECT_EQ(record.bbUseSolvers, c.bbUseSolvers);
  }
}

TEST(MinlpSearchTaskTest, AnExternalSolutionIsBetterOnTheFirstObjectiveThatIsNotClose) {
  // The three vectors run in parallel, one entry per objective in priority order.
  struct Case {
    std::vector<double> external;
    std::vector<double> best;
    std::vector<bool> minimize;
    bool better;
  };
  const double t = 1e-4;  // close: within 2e-4 relatively
  // 10.001 against 10 is a relative gap of about 1e-4, inside 2e-4, so objective 0 ties even
  // though the external value is slightly worse, and 3 against 4 on objective 1 decides.
  const std::vector<Case> cases = {
      {{9.0}, {10.0}, {true}, true},
      {{11.0}, {10.0}, {true}, false},
      {{11.0}, {10.0}, {false}, true},
      {{9.0}, {10.0}, {false}, false},
      {{10.001}, {10.0}, {true}, false},          // close: the values tie
      {{10.001, 3.0}, {10.0, 4.0}, {true, true}, true},   // decided on objective 1
      {{10.0, 5.0}, {10.0, 4.0}, {true, false}, true},
      {{10.0, 4.0}, {10.0, 4.0}, {true, true}, false},    // all equal
      {{9.0}, {kInf}, {true}, true},                      // no best solution yet
      {{kNaN, 3.0}, {10.0, 4.0}, {true, true}, true},     // a NaN decides nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "external " << testing::PrintToString(c.external) << " best "
                                    << testing::PrintToString(c.best));
    EXPECT_EQ(isExternalSolutionBetter(c.external, c.best, c.minimize, t), c.better);
  }
}

TEST(MinlpSearchTaskTest, WithoutAHeldSolutionAtMostThreeRequestsArePosted) {
  // The defaults matter here: external solutions have to be on and none held, or even the first
  // count would be refused.
  SolutionRequestState state;
  state.receivedFeasible = true;
  std::vector<bool> asked;
  for (std::int64_t count = 0; count < 5; ++count) {
    state.requestCount = count;
    asked.push_back(shouldRequestSolution(state));
  }
  EXPECT_EQ(asked, (std::vector<bool>{true, true, true, false, false}));
}

TEST(MinlpSearchTaskTest, TheRequestRules) {
  struct Case {
    std::string name;
    bool useExternal;
    bool lifted;
    bool receivedFeasible;
    bool holds;
    std::vector<double> heldGaps;
    std::vector<double> receivedGaps;
    bool request;
  };
  // With a solution held, the first objective whose held gap is still open decides. 0.1 to 0.05
  // gains only 0.05 but halves the gap, so it asks; 0.5 to 0.45 does neither. The 0.1 case sits on
  // the edge: in doubles 0.5 - 0.4 falls just under 0.1, while 0.4 + 0.1 gives 0.5.
  const std::vector<Case> cases = {
      {"external solutions off", false, false, true, false, {}, {}, false},
      {"lifted first objective", true, true, true, false, {}, {}, false},
      {"nothing feasible received", true, false, false, false, {}, {}, false},
      {"no held solution", true, false, true, false, {}, {}, true},
      {"received closes the gap", true, false, true, true, {0.5}, {0.0}, true},
      {"received better by 0.1", true, false, true, true, {0.5}, {0.4}, true},
      {"received better by half", true, false, true, true, {0.1}, {0.05}, true},
      {"received hardly better", true, false, true, true, {0.5}, {0.45}, false},
      {"held closes objective 0, objective 1 decides", true, false, true, true, {0.0, 0.5}, {0.3, 0.2}, true},
      {"held closes every objective", true, false, true, true, {0.0, 0.0}, {0.0, 0.0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolutionRequestState state;
    state.useExternalSolutions = c.useExternal;
    state.firstObjectiveLifted = c.lifted;
    state.receivedFeasible = c.receivedFeasible;
    state.holdsExternal = c.holds;
    state.heldGaps = c.heldGaps;
    state.receivedGaps = c.receivedGaps;
    state.requestCount = 10;  // beyond the blind cap: only the gaps decide
    // Without a held solution the cap of three requests applies, and a count of 10 would hide the
    // rule under test.
    if (!c.holds) state.requestCount = 0;
    EXPECT_EQ(shouldRequestSolution(state), c.request);
  }
}

// A received proven bound raises the bound, never past the best primal
// value, and never lowers it.
TEST(MinlpSearchTaskTest, AReceivedDualBoundNeverPassesTheBestPrimalValue) {
  struct Case {
    double current;
    double received;
    double best;
    bool minimize;
    double merged;
  };
  // When maximising, everything mirrors: the bound moves down, so 20 becomes 15, ignores 25, and
  // stops at the best value 10 when 5 arrives. An infinite or NaN best value limits nothing, and a
  // NaN received bound is ignored.
  const std::vector<Case> cases = {
      {3.0, 5.0, 10.0, true, 5.0},    {3.0, 2.0, 10.0, true, 3.0},   {3.0, 12.0, 10.0, true, 10.0},
      {3.0, 5.0, kInf, true, 5.0},    {20.0, 15.0, 10.0, false, 15.0}, {20.0, 25.0, 10.0, false, 20.0},
      {20.0, 5.0, 10.0, false, 10.0}, {3.0, kNaN, 10.0, true, 3.0},  {3.0, 5.0, kNaN, true, 5.0},
      {-kInf, 4.0, 10.0, true, 4.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " " << c.received << " " << c.best << " " << c.minimize);
    EXPECT_EQ(mergeReceivedDualBound(c.current, c.received, c.best, c.minimize), c.merged);
  }
  EXPECT_TRUE(std::isnan(mergeReceivedDualBound(kNaN, 5.0, 10.0, true)));  // a NaN bound stays
}

TEST(MinlpSearchTaskTest, AnObjectiveIsClosedOnlyWithFiniteValuesWithinTheGap) {
  // The difference 0.0005 is 5e-5 of 10, within 1e-4; the 0.01 below is 1e-3 and stays open.
  EXPECT_TRUE(objectiveClosed(10.0, 10.0005, 1e-4));
  EXPECT_FALSE(objectiveClosed(10.0, 10.01, 1e-4));
  // Against 0 a purely relative gap would be 1, so near zero the absolute difference 5e-5 has to
  // count.
  EXPECT_TRUE(objectiveClosed(0.00005, 0.0, 1e-4));
  // Unlike in the history test, equal infinities do not match here: no finite value means nothing
  // is proven.
  EXPECT_FALSE(objectiveClosed(kInf, kInf, 1e-4));
  EXPECT_FALSE(objectiveClosed(5.0, kNaN, 1e-4));
}

}  // namespace minlp_search_task_test
}  // namespace vorlan
