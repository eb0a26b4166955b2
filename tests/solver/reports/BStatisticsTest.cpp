/*
 * Checks a statistics container that answers a name from its own counters, from values computed on
 * reading, or from the attribute containers of the solver's tasks. The fixture joins one such
 * container to a fake source with a single task, so tests can steer it through its setters,
 * through the source or through that task. Percentages follow the raw counters, and the running
 * time follows the source. Raises and aggregations build on the values left by earlier calls,
 * until a reset starts them afresh.
 */
#include "solver/reports/BStatistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Errors.h"
#include "solver/parameters/BParameters.h"
#include "solver/SolverTestSupport.h"

namespace vorlan {
namespace b_statistics_test {

// Tasks' statistics containers and a running time, as a local solver would
// report them.
struct FakeSource : StatisticsSource {
  std::vector<BAttributes*> tasks;
  std::int32_t seconds = 0;
  void taskStatistics(std::vector<BAttributes*>& containers) const override { containers = tasks; }
  std::int32_t runningTime() const override { return seconds; }
};

// The listing test compares whole vectors, so the order of these names counts as much as their
// presence.
const std::vector<std::string> kListedAlways = {
    "nbIterations",         "nbMoves",               "nbAcceptedMoves",        "nbImprovingMoves",
    "nbInfeasibleMoves",    "nbRejectedMoves",       "percentAcceptedMoves",   "percentImprovingMoves",
    "percentInfeasibleMoves", "percentRejectedMoves", "runningTime",
};

class BStatisticsTest : public ::testing::Test {
protected:
  BStatisticsTest() {
    // nbIterations is also a counter of the statistics while taskOnly is not, so a lookup shows
    // which part answered: 0 from the counter, 999 from the task.
    task.addLlong("nbIterations", 999).addLlong("taskOnly", 5);
    source.tasks = {&task};
  }
  TestSolver solver;
  BMapAttributes task{nullptr};
  FakeSource source;
  // Built last because it is given the solver and the address of the source; keep it below both.
  BStatistics stats{solver, &source};
};

TEST_F(BStatisticsTest, BeforeAnySolveEverythingIsZero) {
  BStatistics bare(solver, nullptr);
  for (const char* counter : {"nbIterations", "nbMoves", "nbAcceptedMoves", "nbImprovingMoves", "nbInfeasibleMoves",
                              "nbRejectedMoves", "nbFailableConstraintsAndObjectives"}) {
    EXPECT_EQ(bare.getLlong(counter), 0) << counter;
    // Read-only does not stop the setters: other tests write nbMoves with setLlong and read the
    // new value back.
    EXPECT_TRUE(bare.isReadOnly(counter)) << counter;
    EXPECT_FALSE(bare.isSet(counter)) << counter;
  }
  EXPECT_EQ(bare.getInt("runningTime"), 0);
  for (const char* percent :
       {"percentAcceptedMoves", "percentImprovingMoves", "percentInfeasibleMoves", "percentRejectedMoves"}) {
    // With no moves at all the share is 0.0; a plain 0 / 0 would give NaN, which equals nothing
    // and would fail here.
    EXPECT_EQ(bare.getDouble(percent), 0.0) << percent;
    EXPECT_TRUE(bare.isReadOnly(percent)) << percent;
  }
  EXPECT_FALSE(bare.getBool("incompleteFailabilityInference"));
  EXPECT_EQ(bare.getOwner(), &solver);
}

TEST_F(BStatisticsTest, ComputedValuesFollowTheCountersAndTheSource) {
  stats.setLlong("nbMoves", 40);
  stats.setLlong("nbAcceptedMoves", 10);
  stats.setLlong("nbRejectedMoves", 30);
  source.seconds = 12;
  // 10 of 40 moves are 25 percent and 30 of 40 are 75, both exact in a double, so plain equality
  // is enough.
  EXPECT_EQ(stats.getDouble("percentAcceptedMoves"), 25.0);
  EXPECT_EQ(stats.getDouble("percentRejectedMoves"), 75.0);
  EXPECT_EQ(stats.getDouble("percentImprovingMoves"), 0.0);
  EXPECT_EQ(stats.getInt("runningTime"), 12);
  EXPECT_TRUE(stats.isSet("nbMoves"));
  EXPECT_EQ(stats.valueToString("percentAcceptedMoves"), "25");
}

TEST_F(BStatisticsTest, NamesAreLookedUpInPartOrder) {
  EXPECT_EQ(stats.getLlong("nbIterations"), 0);  // the counter hides the task's own
  EXPECT_EQ(stats.getLlong("taskOnly"), 5);
  EXPECT_TRUE(stats.isDefined("nbFailableConstraintsAndObjectives"));
  EXPECT_FALSE(stats.isDefined("nowhere"));
  try {
    stats.getLlong("nowhere");
    FAIL() << "an unknown statistic was read";
  } catch (const ApiError& e) {
    EXPECT_STREQ(e.what(), "The attribute or parameter 'nowhere' doesn't exist.");
  }
  // Writes use the same lookup as reads: no earlier part has this name, so the 6 lands in the
  // task's own container.
  stats.setLlong("taskOnly", 6);
  EXPECT_EQ(task.getLlong("taskOnly"), 6);
}

TEST_F(BStatisticsTest, AdvancedNamesAreListedOnlyWhenStoppedAndEnabled) {
  struct Case {
    VnState state;
    bool enabled;
    bool advancedListed;
  };
  const Case cases[] = {
      {VnState::Modeling, true, false},
      {VnState::Stopped, false, false},
      {VnState::Paused, true, false},
      {VnState::Stopped, true, true},
  };
  // The task's names are appended without removing duplicates, so nbIterations is expected twice:
  // as a counter and as the task's own.
  std::vector<std::string> withAdvanced = kListedAlways;
  for (const char* name : {"nbFailableConstraintsAndObjectives", "incompleteFailabilityInference", "nbIterations",
                           "taskOnly"}) {
    withAdvanced.push_back(name);
  }
  for (const Case& c : cases) {
    // One statistics object serves all four rows, so the listing has to consult the state and the
    // parameter at each call.
    solver.exchangeState(c.state);
    solver.parameters().setBool("advancedStatsEnabled", c.enabled);
    std::vector<std::string> names;
    stats.getNames(names);
    EXPECT_EQ(names, c.advancedListed ? withAdvanced : kListedAlways)
        << static_cast<int>(c.state) << " " << c.enabled;
  }
}

TEST_F(BStatisticsTest, ResetClearsTheCountersOnly) {
  stats.setLlong("nbMoves", 7);
  stats.setLlong("nbFailableConstraintsAndObjectives", 3);
  stats.resetCounters();
  EXPECT_EQ(stats.getLlong("nbMoves"), 0);
  EXPECT_FALSE(stats.isSet("nbMoves"));
  EXPECT_EQ(stats.getLlong("nbFailableConstraintsAndObjectives"), 3);
}

TEST_F(BStatisticsTest, CountersOnlyRiseAlsoUnderConcurrentRaises) {
  EXPECT_TRUE(stats.raiseCounter("nbIterations", 250));
  EXPECT_FALSE(stats.raiseCounter("nbIterations", 100));  // a restarted task's lower count
  EXPECT_EQ(stats.getLlong("nbIterations"), 250);
  EXPECT_TRUE(stats.isSet("nbIterations"));

  constexpr int kThreads = 4;
  constexpr std::int64_t kSteps = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run; the other
    // captures outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (std::int64_t i = 0; i < kSteps; ++i) {
        // No two threads offer the same value: with 4 threads, thread 1 raises to 1, 5, 9 and so
        // on.
        stats.raiseCounter("nbMoves", i * kThreads + t);
        EXPECT_GE(stats.getLlong("nbMoves"), i * kThreads + t);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // The largest value offered is thread 3's last one, 1999 * 4 + 3 = 7999, whatever the
  // interleaving.
  EXPECT_EQ(stats.getLlong("nbMoves"), (kSteps - 1) * kThreads + kThreads - 1);
}

TEST_F(BStatisticsTest, AggregationTakesTheLargestIterationCountAndSumsTheMoves) {
  BMapAttributes a(nullptr);
  BMapAttributes b(nullptr);
  BMapAttributes silent(nullptr);  // defines none of the counters
  a.addLlong("nbIterations", 100).addLlong("nbMoves", 10).addLlong("nbAcceptedMoves", 10);
  b.addLlong("nbIterations", 250).addLlong("nbMoves", 30).addLlong("nbAcceptedMoves", 20);
  silent.addLlong("other", 1);
  // The container without counters stands in the middle, so b is counted only if the aggregation
  // goes on past it.
  stats.aggregate({&a, &silent, &b});
  EXPECT_EQ(stats.getLlong("nbIterations"), 250);
  EXPECT_EQ(stats.getLlong("nbMoves"), 40);
  EXPECT_EQ(stats.getLlong("nbAcceptedMoves"), 30);
  EXPECT_DOUBLE_EQ(stats.getDouble("percentAcceptedMoves"), 75.0);
  // No task reports these: left as they were, and not set.
  EXPECT_EQ(stats.getLlong("nbRejectedMoves"), 0);
  EXPECT_FALSE(stats.isSet("nbRejectedMoves"));
}

TEST_F(BStatisticsTest, AggregationNeverLowersACounter) {
  BMapAttributes a(nullptr);
  a.addLlong("nbIterations", 500).addLlong("nbMoves", 50);
  stats.aggregate({&a});
  a.setLlong("nbIterations", 20);  // the task restarted its own count
  a.setLlong("nbMoves", 5);
  stats.aggregate({&a});
  EXPECT_EQ(stats.getLlong("nbIterations"), 500);
  EXPECT_EQ(stats.getLlong("nbMoves"), 50);
  // Without this reset the counters would stay at 500 and 50, since 20 and 5 are lower.
  stats.resetCounters();  // a new solve
  stats.aggregate({&a});
  EXPECT_EQ(stats.getLlong("nbIterations"), 20);
  EXPECT_EQ(stats.getLlong("nbMoves"), 5);
}

TEST_F(BStatisticsTest, StatisticsHaveNoListeners) {
  BAbstractAttributesListener listener;
  EXPECT_FALSE(stats.addListener(&listener));
  EXPECT_FALSE(stats.removeListener(&listener));
}

TEST_F(BStatisticsTest, TheSolverOwnsInstalledStatistics) {
  solver.setStatistics(std::make_unique<BStatistics>(solver, nullptr));
  ASSERT_NE(solver.statistics(), nullptr);
  EXPECT_EQ(solver.statistics()->getInt("runningTime"), 0);
}

}  // namespace
}  // namespace vorlan
