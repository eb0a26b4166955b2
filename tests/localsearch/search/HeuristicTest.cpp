#include "localsearch/search/Heuristic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "core/TraceContext.h"
#include "localsearch/kernel/CommitListener.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/TestPoolElement.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace {

using namespace testing_oracle;

// A knapsack of twelve items that must hold at least three of them: the
// all-zero start violates the count.
constexpr std::uint32_t kItems = 12;
constexpr NodeIndex kWeight = kItems;
constexpr NodeIndex kCount = kItems + 1;
constexpr NodeIndex kValue = kItems + 2;

KernelDag knapsack() {
  const double weights[kItems] = {23, 31, 29, 44, 53, 38, 63, 85, 89, 82, 12, 17};
  const double values[kItems] = {92, 57, 49, 68, 60, 43, 67, 84, 87, 72, 11, 30};
  std::vector<ModelRow> rows(kItems, ModelRow{kind::kBoolean, kBool, 0, 1});
  ModelRow weight{kind::kScalarSum, kInt, 0, 165, {}, {}, 0, true};
  ModelRow count{kind::kSum, kInt, 3, kInf, {}, {}, 0, true};
  ModelRow value{kind::kScalarSum, kInt, -kInf, kInf};
  for (NodeIndex i = 0; i < kItems; ++i) {
    weight.children.push_back(i);
    weight.coefficients.push_back(weights[i]);
    count.children.push_back(i);
    value.children.push_back(i);
    value.coefficients.push_back(values[i]);
  }
  rows.push_back(weight);
  rows.push_back(count);
  rows.push_back(value);
  return buildKernel(rows, {{kValue, 1}}, 1);
}

// Flips k items drawn with the move's generator (an item may come twice).
class FlipMove final : public Move {
public:
  FlipMove(Heuristic& heuristic, unsigned k) : Move(1, &heuristic.dag(), &heuristic.random(), false), k_(k) {
    name_ = makeMoveName(k, "Flip");
  }
  bool apply(HeuristicPulsar*) override {
    for (unsigned i = 0; i < k_; ++i) flipBoolean(random().below(kItems));
    return true;
  }

private:
  unsigned k_;
};

// Counts the commits that leave a feasible state for a violated one.
class FeasibilityWatch final : public CommitListener {
public:
  void beforeCommit(Dag&) override {}
  void afterCommit(Dag& dag) override {
    const bool feasible = dag.commitEngine().nbViolatedConstraints() == 0;
    if (reached && !feasible) ++breaches;
    reached = reached || feasible;
  }
  bool reached = false;
  int breaches = 0;
};

TEST(HeuristicTest, SearchOnAKnapsackReachesFeasibilityKeepsItAndImproves) {
  const KernelDag kernel = knapsack();
  Dag dag(kernel, nullptr, DagSettings{});
  ASSERT_GT(dag.commitEngine().nbViolatedConstraints(), 0u);
  FeasibilityWatch watch;
  dag.addCommitListener(&watch);
  Heuristic heuristic(dag, 2026);
  heuristic.pool().add(std::make_unique<FlipMove>(heuristic, 1));
  heuristic.pool().add(std::make_unique<FlipMove>(heuristic, 2));

  EXPECT_EQ(heuristic.run(3000), 3000u);

  EXPECT_TRUE(watch.reached);
  EXPECT_EQ(watch.breaches, 0);
  EXPECT_EQ(dag.commitEngine().nbViolatedConstraints(), 0u);
  EXPECT_GT(dag.value(kValue), 0);
  EXPECT_EQ(heuristic.pool().totalAttempts(), 3000u);
  EXPECT_EQ(heuristic.iterations(), 3000u);
  // The committed state is the one a context built from scratch on the same
  // decisions has.
  Reference reference(kernel);
  const Dag& full = reference.rebuild(decisionsOf(dag, false));
  for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
    EXPECT_TRUE(sameBits(dag.value(n), full.value(n)) && sameBits(dag.tValue(n), full.value(n))) << "n" << n;
    EXPECT_EQ(dag.commitEngine().violationPartition().blockOf(n), full.commitEngine().violationPartition().blockOf(n));
  }
  EXPECT_EQ(summaryDifference(dag.commitEngine().committedSummary(), full.commitEngine().committedSummary()), "");
  // One draw of the loop per attempt, then one per flipped item.
  RandomGenerator replay(2026);
  const std::uint64_t steps = 3000 + heuristic.pool().at(0).statistics().period.attempts +
                              2 * heuristic.pool().at(1).statistics().period.attempts;
  for (std::uint64_t i = 0; i < steps; ++i) replay.next();
  EXPECT_EQ(heuristic.random().state(), replay.state());
  // A seed replays the same search (the best value is 309).
  EXPECT_EQ(heuristic.random().state(), 3620181851u);
  EXPECT_EQ(dag.value(kValue), 307);
}

TEST(HeuristicTest, TheLoopDrawsOneEntryPerAttemptAndNoneFromASingleEntry) {
  struct Case {
    std::vector<std::uint32_t> rates;
    std::uint32_t steps;  // generator steps made by 10 attempts
  };
  const Case cases[] = {{{1}, 0}, {{2}, 10}, {{1, 1}, 10}, {{0, 1}, 0}};
  const KernelDag kernel = knapsack();
  for (const Case& c : cases) {
    Dag dag(kernel, nullptr, DagSettings{});
    Heuristic heuristic(dag, 77);
    for (std::uint32_t rate : c.rates) addElement(heuristic.pool(), {.rate = rate});
    EXPECT_EQ(heuristic.run(10), 10u);
    RandomGenerator expected(77);
    for (std::uint32_t i = 0; i < c.steps; ++i) expected.next();
    EXPECT_EQ(heuristic.random().state(), expected.state()) << c.rates.size() << " elements";
  }
}

TEST(HeuristicTest, TheLoopEndsWhenNothingCanBeDrawn) {
  const KernelDag kernel = knapsack();
  Dag dag(kernel, nullptr, DagSettings{});
  Heuristic heuristic(dag, 5);
  EXPECT_EQ(heuristic.run(100), 0u);
  addElement(heuristic.pool(), {.rate = 0});
  EXPECT_EQ(heuristic.run(100), 0u);
  EXPECT_EQ(heuristic.random().state(), 5u);
}

// A pool element of another kind than a move.
class OtherKindElement final : public PoolElement {
public:
  bool apply(HeuristicPulsar*) override { return true; }
  std::string name() const override { return "2-Stages"; }
  ModifierKind kind() const override { return ModifierKind::Sequence; }
  void resetPeriod() override { statistics_.resetPeriod(); }
  MoveStatistics& statistics() override { return statistics_; }
  bool isSuspendable() const override { return false; }
  double ratio() const override { return 1; }
  double bonus() const override { return 1; }
  std::uint64_t minAttemptsToDecrease() const override { return 50; }
  std::uint64_t minAttemptsToSuspend() const override { return 0; }
  void onOutcome(MoveOutcome, bool) override {}
  void printStatistics(std::ostream&) override {}

private:
  MoveStatistics statistics_{1};
};

TEST(HeuristicTest, OnlyMovesAreRun) {
  const KernelDag kernel = knapsack();
  Dag dag(kernel, nullptr, DagSettings{});
  Heuristic heuristic(dag, 5);
  heuristic.pool().add(std::make_unique<OtherKindElement>());
  try {
    heuristic.run(1);
    FAIL() << "no error";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "The search loop runs moves only, not 2-Stages");
  }
}

class TextHandler final : public TraceHandler {
public:
  void write(const char* text, std::int32_t length) override { text_.append(text, static_cast<std::size_t>(length)); }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

TEST(HeuristicTest, AChangeOfOptimizedPriorityIsLoggedAndStartsNewPeriods) {
  const KernelDag kernel = knapsack();
  for (const std::int32_t verbosity : {1, 2}) {
    Dag dag(kernel, nullptr, DagSettings{});
    Heuristic heuristic(dag, 9);
    TestPoolElement& element = addElement(heuristic.pool(), {.rate = 1});
    heuristic.run(4);
    ASSERT_EQ(element.statistics().period.attempts, 4u);
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    {
      ScopedTraceContext installed(&context);
      heuristic.setOptimizedPriority(1);  // unchanged: L at set-up
      EXPECT_EQ(element.statistics().period.attempts, 4u);
      heuristic.setOptimizedPriority(0);
    }
    EXPECT_EQ(dag.optimizedPriority(), 0u);
    EXPECT_EQ(element.statistics().period.attempts, 0u);
    EXPECT_EQ(handler.text(), verbosity < 2 ? "" : "<ls...> Change optimized priority to 0 (dag is infeasible)\n");
  }
}

TEST(HeuristicTest, TheMoveStatsTableEndsARunAboveLevelThree) {
  const KernelDag kernel = knapsack();
  for (const std::int32_t verbosity : {3, 4}) {
    Dag dag(kernel, nullptr, DagSettings{});
    Heuristic heuristic(dag, 11);
    heuristic.pool().add(std::make_unique<FlipMove>(heuristic, 1));
    TextHandler handler;
    TraceContext context;
    context.channel(TraceChannel::Ls) = {verbosity, &handler};
    {
      ScopedTraceContext installed(&context);
      heuristic.run(20);
    }
    std::ostringstream table;
    heuristic.pool().printStatistics(table);
    std::string expected;
    std::istringstream lines(table.str());
    for (std::string line; std::getline(lines, line);) expected += "<ls...> " + line + "\n";
    EXPECT_EQ(handler.text(), verbosity < 4 ? "" : expected);
    if (verbosity == 4) {
      EXPECT_NE(expected.find("1-Flip"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace vorlan
