// The iteration manager's rules on their own: which mode each try of an
// iteration gets, when the run stops for want of new points, and when the
// search box is shrunk. Checked against a direct reading of the rule table,
// iteration by iteration, and on the solution record's log text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "blackbox/BbOptimizer.h"

namespace vorlan {
namespace bb_iteration_manager_test {

// The modes the rules give to the tries of one iteration, up to and
// including STOP, then ends the iteration.
std::vector<BbMode> triesOfIteration(BbIterationManager& manager) {
  // A correct iteration yields 52 modes, namely 51 tries and the STOP. The guard of 100 ends the
  // loop if STOP never comes, and the caller's comparison then fails instead of the test hanging.
  std::vector<BbMode> modes;
  for (int guard = 0; guard < 100; ++guard) {
    modes.push_back(manager.nextMode());
    if (modes.back() == BbMode::STOP) break;
  }
  // Ending the iteration advances its number and resets the tries, so consecutive calls walk
  // through consecutive iterations.
  manager.endIteration();
  return modes;
}

// The table read directly: the first try, the local one when it applies,
// then random tries while tries <= 50, then STOP.
std::vector<BbMode> expectedTries(bool objectiveOnFunction, bool local, std::uint32_t iteration, std::uint32_t period) {
  std::vector<BbMode> modes;
  if (!objectiveOnFunction)
    modes.push_back(BbMode::CONSTRAINED_OPTIMIZE);
  else
    modes.push_back(iteration % period == period - 1 ? BbMode::GLOBAL_DIVERSIFY : BbMode::OPTIMIZE);
  // The first try is already counted. It is global when the iteration is the last of its period:
  // with period 5, 4 % 5 = 4 qualifies. With period 1 the remainder is always 0, so each iteration
  // starts globally.
  std::uint32_t tries = 1;
  if (local && objectiveOnFunction) {
    modes.push_back(BbMode::LOCAL_DIVERSIFY);
    tries = 2;
  }
  // Starting from 1 this adds 50 random tries, and from 2 it adds 49. Either way 51 tries precede
  // STOP, so the local try replaces a random one.
  while (tries <= 50) {
    modes.push_back(BbMode::RANDOM_DIVERSIFY);
    ++tries;
  }
  modes.push_back(BbMode::STOP);
  return modes;
}

struct RuleCase {
  bool objectiveOnFunction;
  bool local;
  std::int64_t period;           // as the parameter gives it
  std::uint32_t effectivePeriod;  // as the rules read it
};

TEST(BbIterationManagerTest, ModeRulesFollowTheTableOverTwentyIterations) {
  // The periods 0 and -4 are both read as 1, which keeps the modulo in the rules defined.
  const RuleCase cases[] = {
      {true, false, 5, 5}, {true, true, 5, 5},  {false, true, 5, 5}, {false, false, 3, 3},
      {true, true, 1, 1},  {true, false, 0, 1}, {true, true, -4, 1}, {true, false, 2, 2},
  };
  for (const RuleCase& c : cases) {
    // The arguments 100, 4 and 0.75 only feed the box reduction rule, which this test does not ask
    // for.
    BbIterationManager manager(c.objectiveOnFunction, c.local, 100, 4, 0.75, c.period);
    EXPECT_EQ(manager.diversificationPeriod, c.effectivePeriod);
    EXPECT_EQ(manager.mode, BbMode::STOP);
    for (std::uint32_t it = 0; it < 20; ++it) {
      // Asserted rather than expected, because the modes that follow are computed from this
      // iteration number.
      ASSERT_EQ(manager.iteration, it);
      EXPECT_EQ(triesOfIteration(manager), expectedTries(c.objectiveOnFunction, c.local, it, c.effectivePeriod))
          << "objectiveOnFunction " << c.objectiveOnFunction << " local " << c.local << " period " << c.period
          << " iteration " << it;
    }
  }
}

TEST(BbIterationManagerTest, PeriodFiveBeginsIterationsFourNineAndFourteenWithAGlobalDiversification) {
  BbIterationManager manager(true, true, 100, 4, 0.75, 5);
  std::vector<std::uint32_t> global;
  for (std::uint32_t it = 0; it < 16; ++it) {
    // Only one try is taken before the iteration ends, so the pattern found here shows that the
    // period counts iterations and not tries.
    const BbMode first = manager.nextMode();
    if (first == BbMode::GLOBAL_DIVERSIFY) global.push_back(it);
    else EXPECT_EQ(first, BbMode::OPTIMIZE) << it;
    EXPECT_EQ(manager.tries, 1u);
    manager.endIteration();
  }
  EXPECT_EQ(global, (std::vector<std::uint32_t>{4, 9, 14}));
}

TEST(BbIterationManagerTest, WithoutObjectiveOnTheFunctionEveryFirstTryIsConstrainedAndNoneLocal) {
  // Local tries are switched on and period 5 would make iterations 4 and 9 global; neither may
  // have an effect once the objective is not on the function.
  BbIterationManager manager(false, true, 100, 4, 0.75, 5);
  for (std::uint32_t it = 0; it < 12; ++it) {
    const std::vector<BbMode> modes = triesOfIteration(manager);
    EXPECT_EQ(modes.front(), BbMode::CONSTRAINED_OPTIMIZE);
    for (BbMode m : modes) {
      EXPECT_NE(m, BbMode::LOCAL_DIVERSIFY);
      EXPECT_NE(m, BbMode::OPTIMIZE);
      EXPECT_NE(m, BbMode::GLOBAL_DIVERSIFY);
    }
  }
}

TEST(BbIterationManagerTest, TriesCountUpToFiftyOneThenStop) {
  BbIterationManager manager(true, false, 100, 4, 0.75, 5);
  // The counter already includes the try just handed out, so it reads 1 after the first call and
  // 51 after the last one.
  for (std::uint32_t t = 1; t <= 51; ++t) {
    const BbMode m = manager.nextMode();
    EXPECT_EQ(m, t == 1 ? BbMode::OPTIMIZE : BbMode::RANDOM_DIVERSIFY) << t;
    EXPECT_EQ(manager.tries, t);
  }
  EXPECT_EQ(manager.nextMode(), BbMode::STOP);
  EXPECT_EQ(manager.mode, BbMode::STOP);
  // STOP is not counted as a try, so the counter stays at 51 however often it is returned.
  EXPECT_EQ(manager.tries, 51u);
  // Still STOP when asked again, and a new iteration starts afresh.
  EXPECT_EQ(manager.nextMode(), BbMode::STOP);
  manager.endIteration();
  EXPECT_EQ(manager.tries, 0u);
  EXPECT_EQ(manager.iteration, 1u);
  EXPECT_EQ(manager.nextMode(), BbMode::OPTIMIZE);
}

struct BoxCase {
  std::uint32_t budget;
  std::uint32_t pointsNeeded;
  double reductionIteration;
  std::uint32_t period;  // expected R
};

TEST(BbIterationManagerTest, TheBoxRuleFiresOnceAtIterationR) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The period is the truncated product of (budget - points needed) and the reduction iteration.
  // For 10, 3 and 0.5 this is 7 * 0.5 = 3.5, hence 3. A budget below the points needed, a negative
  // factor and NaN all give 0.
  const BoxCase cases[] = {
      {100, 4, 0.75, 72},  // trunc(96 * 0.75)
      {100, 4, 0.0, 0},    {3, 4, 0.75, 0},  // budget below the initial points
      {10, 3, 0.5, 3},     // trunc(3.5)
      {49, 0, 1.0, 49},    {20, 4, -1.0, 0}, {20, 4, nan, 0},
  };
  for (const BoxCase& c : cases) {
    BbIterationManager manager(true, false, c.budget, c.pointsNeeded, c.reductionIteration, 5);
    EXPECT_EQ(manager.reductionPeriod, c.period) << c.budget << " " << c.pointsNeeded << " " << c.reductionIteration;
    // A period of 0 makes the rule fire at iteration 1, not at iteration 0.
    const std::uint32_t expectedAt = c.period == 0 ? 1 : c.period;
    std::vector<std::uint32_t> fired;
    // Running past three times R would reveal a rule that repeats at multiples of it: for R = 72
    // the loop goes on to iteration 221, beyond 144 and 216.
    for (std::uint32_t it = 0; it <= 3 * expectedAt + 5; ++it) {
      ASSERT_EQ(manager.iteration, it);
      if (manager.boxRuleFires()) fired.push_back(it);
      manager.endIteration();
    }
    EXPECT_EQ(fired, (std::vector<std::uint32_t>{expectedAt})) << "R " << c.period;
    // The flag is still set long after the rule fired.
    EXPECT_TRUE(manager.reduced);
  }
}

TEST(BbIterationManagerTest, AHugeReductionPeriodSaturates) {
  // The product is about ten times the largest 32-bit value. It has to be clamped before
  // conversion, since converting an out-of-range double to an integer is undefined in C++.
  BbIterationManager manager(true, false, std::numeric_limits<std::uint32_t>::max(), 0, 10.0, 5);
  EXPECT_EQ(manager.reductionPeriod, std::numeric_limits<std::uint32_t>::max());
}

TEST(BbIterationManagerTest, ConfigureRestartsTheCounters) {
  BbIterationManager manager(true, true, 100, 4, 0.75, 5);
  // These calls leave the manager in iteration 1 with one try taken, so the zeros checked below
  // can only come from configure.
  manager.nextMode();
  manager.endIteration();
  manager.nextMode();
  manager.newSolutionRegistered = true;
  manager.configure(false, false, 10, 2, 0.5, 3);
  EXPECT_EQ(manager.iteration, 0u);
  EXPECT_EQ(manager.tries, 0u);
  EXPECT_EQ(manager.mode, BbMode::STOP);
  EXPECT_FALSE(manager.reduced);
  EXPECT_FALSE(manager.newSolutionRegistered);
  // The new arguments give (10 - 2) * 0.5 = 4.
  EXPECT_EQ(manager.reductionPeriod, 4u);
  EXPECT_EQ(manager.diversificationPeriod, 3u);
  EXPECT_EQ(manager.nextMode(), BbMode::CONSTRAINED_OPTIMIZE);
  // Configuring a second time must replace the rules; adding to the earlier ones would raise these
  // counts.
  EXPECT_EQ(manager.modeRules.size(), 5u);
  EXPECT_EQ(manager.boxRules.size(), 1u);
}

TEST(BbSolutionRecordTest, TextListsPointValuesAndViolations) {
  // Coordinates print in their short form, such as 1 and 2.5, while objective values carry six
  // decimals.
  BbSolutionRecord record;
  record.violationCount = 0;
  record.objectiveValues = {1.5, -2.0};
  record.point = SolutionPoint({1.0, 2.5, 3.0});
  EXPECT_EQ(record.text(),
            "New solution registered\n  Solution point: (1, 2.5, 3)\n  Solution value: (1.500000, -2.000000)\n"
            "  Nb violations: 0");

  BbSolutionRecord empty;
  empty.violationCount = 2;
  EXPECT_EQ(empty.text(), "New solution registered\n  Solution point: ()\n  Solution value: ()\n  Nb violations: 2");

  // The violation count is left at its initial value here, which prints as 4294967295, the largest
  // unsigned 32-bit number. The value 0.1234567 is rounded to 0.123457.
  BbSolutionRecord none;
  none.objectiveValues = {0.1234567};
  EXPECT_EQ(none.text(),
            "New solution registered\n  Solution point: ()\n  Solution value: (0.123457)\n  Nb violations: 4294967295");
}

}  // namespace bb_iteration_manager_test
}  // namespace vorlan
