/*
 * Checks how step results merge and how a failure cuts a sequence short, with a table that drives
 * combine and the |= operator side by side and a small routine that records the steps it ran
 * before an early return.
 */
#include "core/Outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlan {
namespace outcome_test {

TEST(OutcomeTest, CombineKeepsTheMostSignificant) {
  struct Case {
    Outcome a, b, expected;
  };
  // The pairs fix the ranking, lowest first: Unchanged, Changed, Stopped, Infeasible. The higher
  // one stands on either side, so a merge that just took its left or right operand would fail.
  const Case cases[] = {
      {Outcome::Unchanged, Outcome::Unchanged, Outcome::Unchanged},
      {Outcome::Unchanged, Outcome::Changed, Outcome::Changed},
      {Outcome::Changed, Outcome::Unchanged, Outcome::Changed},
      {Outcome::Changed, Outcome::Stopped, Outcome::Stopped},
      {Outcome::Infeasible, Outcome::Changed, Outcome::Infeasible},
      {Outcome::Stopped, Outcome::Infeasible, Outcome::Infeasible},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(combine(c.a, c.b), c.expected) << int(c.a) << " with " << int(c.b);
    Outcome accumulated = c.a;
    accumulated |= c.b;
    EXPECT_EQ(accumulated, c.expected);
  }
  EXPECT_FALSE(failed(Outcome::Unchanged));
  EXPECT_FALSE(failed(Outcome::Changed));
  EXPECT_TRUE(failed(Outcome::Stopped));
  EXPECT_TRUE(failed(Outcome::Infeasible));
}

// A routine of three steps that records which ran: the check stops at the
// first failure and returns it; otherwise the changes accumulate.
Outcome runSteps(const std::vector<Outcome>& steps, std::vector<int>& ran) {
  Outcome result = Outcome::Unchanged;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Recorded before the check, so the failing step is in the list too: {Changed, Infeasible,
    // Changed} leaves 0 and 1.
    ran.push_back(static_cast<int>(i));
    // The merged value is tested, not the step alone; an earlier Changed cannot hide a failure
    // because failures rank higher.
    VORLAN_CHECK(result |= steps[i]);
  }
  return result;
}

TEST(OutcomeTest, CheckReturnsTheFirstFailure) {
  std::vector<int> ran;
  EXPECT_EQ(runSteps({Outcome::Changed, Outcome::Infeasible, Outcome::Changed}, ran), Outcome::Infeasible);
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));
  ran.clear();
  EXPECT_EQ(runSteps({Outcome::Unchanged, Outcome::Changed, Outcome::Unchanged}, ran), Outcome::Changed);
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  ran.clear();
  EXPECT_EQ(runSteps({Outcome::Stopped, Outcome::Changed}, ran), Outcome::Stopped);
  EXPECT_EQ(ran, (std::vector<int>{0}));
  EXPECT_EQ(changedIf(true), Outcome::Changed);
  EXPECT_EQ(changedIf(false), Outcome::Unchanged);
}

}  // namespace
}  // namespace vorlan
