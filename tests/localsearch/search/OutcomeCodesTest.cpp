/*
 * Checks the trace text of the four move outcomes and the bookkeeping that follows from recording
 * one. outcomeName turns an outcome into its text or throws a KernelError, while
 * MoveStatistics::record feeds the counters and the attempt markers. Small tables of expected
 * results drive most of the checks.
 */
#include "localsearch/search/OutcomeCodes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/Errors.h"
#include "localsearch/moves/MoveStatistics.h"

namespace vorlan {
namespace outcome_codes_test {

TEST(OutcomeCodesTest, EveryOutcomeHasItsTraceName) {
  const struct {
    MoveOutcome outcome;
    const char* name;
  } cases[] = {
      {MoveOutcome::Rejected, "rejected"},
      {MoveOutcome::Infeasible, "infeasible"},
      {MoveOutcome::Accepted, "accepted"},
      {MoveOutcome::Improved, "improvement"},
  };
  for (const auto& c : cases) EXPECT_STREQ(outcomeName(c.outcome), c.name);
}

TEST(OutcomeCodesTest, AnUnknownCodeThrows) {
  // Two numbers that belong to no outcome, one of them negative. The message has to carry the
  // signed number, as in "Unknown exit code -1".
  for (const int code : {4, -1}) {
    try {
      outcomeName(static_cast<MoveOutcome>(code));
      FAIL() << "no error for " << code;
    } catch (const KernelError& e) {
      EXPECT_EQ(std::string(e.what()), "Unknown exit code " + std::to_string(code));
    }
  }
}

// The effect of one more outcome on statistics that already hold an
// improvement at attempt 1 and an acceptance at attempt 2.
TEST(OutcomeCodesTest, RecordingMovesTheLastMarkersOnlyForKeptChanges) {
  const struct {
    MoveOutcome outcome;
    std::uint64_t lastImproved;
    std::uint64_t lastAccepted;
  } cases[] = {
      {MoveOutcome::Rejected, 1, 2},
      {MoveOutcome::Infeasible, 1, 2},
      {MoveOutcome::Accepted, 1, 3},
      {MoveOutcome::Improved, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(outcomeName(c.outcome));
    // Built anew for each case, so the outcome under test is attempt 3: a rejection leaves the
    // markers at 1 and 2, while an improvement moves both to 3.
    MoveStatistics statistics(1);
    statistics.record(MoveOutcome::Improved);
    statistics.record(MoveOutcome::Accepted);
    statistics.record(c.outcome);
    EXPECT_EQ(statistics.period.attempts, 3u);
    EXPECT_EQ(statistics.lastImprovementAttempt, c.lastImproved);
    EXPECT_EQ(statistics.lastAcceptanceAttempt, c.lastAccepted);
  }
}

TEST(OutcomeCodesTest, AnImprovementOnFreshStatisticsCountsEverywhere) {
  MoveStatistics statistics(5);
  statistics.record(MoveOutcome::Improved);
  // An improvement is an acceptance as well, and a single record call reaches both sets of
  // counters.
  for (const MoveCounters* counters : {&statistics.period, &statistics.window}) {
    EXPECT_EQ(counters->attempts, 1u);
    EXPECT_EQ(counters->accepted, 1u);
    EXPECT_EQ(counters->improved, 1u);
    EXPECT_EQ(counters->rejected + counters->infeasible, 0u);
  }
  EXPECT_EQ(statistics.lastImprovementAttempt, 1u);
  EXPECT_EQ(statistics.lastAcceptanceAttempt, 1u);
}

}  // namespace
}  // namespace vorlan
