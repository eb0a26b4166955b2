/*
 * Checks how a move's counters follow the outcomes recorded for it. An attempt is counted in the
 * period and the window at once, and reaches the totals only when resetPeriod() closes the period.
 * The first tests compare the five counters and the two attempt markers after short sequences of
 * outcomes. The last one runs a recording thread against a reader of sinceStart(), which has to
 * see closed periods and the open one as a single consistent count.
 */
#include "localsearch/moves/MoveStatistics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace vorlan {
namespace move_statistics_test {

struct RecordCase {
  // Kept as an int so that the table can hold values outside the enumeration, such as 5 and -1.
  // Those count as attempts and nothing else.
  int outcome;
  MoveCounters expected;  // period and window alike
  // Both markers hold the number of the attempt within the period, counted from 1, and 0 if there
  // was none. An improvement as second attempt sets both to 2.
  std::uint64_t lastImprovement;
  std::uint64_t lastAcceptance;
};

// After one earlier rejection, so that the markers show the attempt count.
const RecordCase kRecordCases[] = {
    {0, {2, 0, 0, 2, 0}, 0, 0},
    {1, {2, 0, 0, 1, 1}, 0, 0},
    {2, {2, 1, 0, 1, 0}, 0, 2},
    {3, {2, 1, 1, 1, 0}, 2, 2},
    {5, {2, 0, 0, 1, 0}, 0, 0},
    {-1, {2, 0, 0, 1, 0}, 0, 0},
};

void expectCounters(const MoveCounters& actual, const MoveCounters& expected) {
  EXPECT_EQ(actual.attempts, expected.attempts);
  EXPECT_EQ(actual.accepted, expected.accepted);
  EXPECT_EQ(actual.improved, expected.improved);
  EXPECT_EQ(actual.rejected, expected.rejected);
  EXPECT_EQ(actual.infeasible, expected.infeasible);
}

TEST(MoveStatisticsTest, RecordCountsByOutcome) {
  for (const RecordCase& c : kRecordCases) {
    SCOPED_TRACE(c.outcome);
    MoveStatistics s(4);
    s.record(MoveOutcome::Rejected);
    s.record(static_cast<MoveOutcome>(c.outcome));
    expectCounters(s.period, c.expected);
    expectCounters(s.window, c.expected);
    // The totals stay empty because no period has been closed yet.
    expectCounters(s.total, {});
    EXPECT_EQ(s.lastImprovementAttempt, c.lastImprovement);
    EXPECT_EQ(s.lastAcceptanceAttempt, c.lastAcceptance);
  }
}

TEST(MoveStatisticsTest, ImprovementCountsAsAcceptedAttempt) {
  MoveStatistics s(1);
  s.record(MoveOutcome::Improved);
  expectCounters(s.period, {1, 1, 1, 0, 0});
  EXPECT_EQ(s.lastImprovementAttempt, 1u);
  EXPECT_EQ(s.lastAcceptanceAttempt, 1u);
}

TEST(MoveStatisticsTest, ResetPeriodClosesThePeriod) {
  MoveStatistics s(3);
  EXPECT_EQ(s.rate, 3u);
  EXPECT_EQ(s.initialRate, 3u);
  s.record(MoveOutcome::Improved);
  s.record(MoveOutcome::Infeasible);
  s.rate = 7;
  s.disabled = true;
  s.suspended = true;
  s.score = 0.25;
  s.reward = 12;
  // The first period closes with two attempts and the second with one, so the totals add up to 3.
  // The rate returns from 7 to its initial 3.
  s.resetPeriod();
  s.record(MoveOutcome::Rejected);
  s.resetPeriod();
  expectCounters(s.total, {3, 1, 1, 1, 1});
  expectCounters(s.period, {});
  expectCounters(s.window, {});
  EXPECT_EQ(s.rate, 3u);
  EXPECT_EQ(s.lastImprovementAttempt, 0u);
  EXPECT_EQ(s.lastAcceptanceAttempt, 0u);
  EXPECT_FALSE(s.disabled);
  EXPECT_FALSE(s.suspended);
  EXPECT_EQ(s.score, 0.0);
  EXPECT_EQ(s.reward, 0.0);
}

// Another thread reads the counts over all periods while the search thread
// records attempts and closes periods: every reading counts each attempt at
// most once (never more than were recorded, never less than an earlier
// reading), and the last one counts every attempt.
TEST(MoveStatisticsTest, AReaderSeesEveryClosingPeriodWhole) {
  constexpr std::uint64_t kPeriods = 3000;
  constexpr std::uint64_t kPerPeriod = 5;
  constexpr std::uint64_t kAttempts = kPeriods * kPerPeriod;
  MoveStatistics s(1);
  std::atomic<bool> done{false};
  std::atomic<bool> reading{false};
  std::thread search([&] {
    // A loaded machine could otherwise run the whole search before the
    // reader's first look.
    while (!reading.load()) std::this_thread::yield();
    for (std::uint64_t p = 0; p < kPeriods; ++p) {
      // With i = 0, 2, 4 accepted and 1, 3 rejected, each period adds three acceptances and two
      // rejections.
      for (std::uint64_t i = 0; i < kPerPeriod; ++i) s.record(i % 2 == 0 ? MoveOutcome::Accepted : MoveOutcome::Rejected);
      s.resetPeriod();
    }
    done = true;
  });
  std::uint64_t lastAttempts = 0;
  std::uint64_t readings = 0;
  bool forward = true;
  bool bounded = true;
  // Releases the search thread, which waits for this flag before it records anything.
  reading = true;
  do {
    const std::uint64_t attempts = s.sinceStart(&MoveCounters::attempts);
    const std::uint64_t accepted = s.sinceStart(&MoveCounters::accepted);
    // Violations are gathered in flags and asserted once after the loop, not at each of its many
    // readings.
    forward = forward && attempts >= lastAttempts;
    bounded = bounded && attempts <= kAttempts && accepted <= kPeriods * 3;
    lastAttempts = attempts;
    ++readings;
  } while (!done.load());
  // After the join nothing is recorded any more, so the exact totals and the plain period counters
  // can be read without a race.
  search.join();
  EXPECT_TRUE(forward) << "a reading counted a period twice, then once";
  EXPECT_TRUE(bounded) << "a reading counted more attempts than were recorded";
  EXPECT_GT(readings, 0u);
  EXPECT_EQ(s.sinceStart(&MoveCounters::attempts), kAttempts);
  EXPECT_EQ(s.sinceStart(&MoveCounters::accepted), kPeriods * 3);
  EXPECT_EQ(s.sinceStart(&MoveCounters::rejected), kPeriods * 2);
  EXPECT_EQ(s.sinceStart(&MoveCounters::improved), 0u);
  expectCounters(s.period, {});
}

}  // namespace
}  // namespace vorlan
