/*
 * Checks the search loop on a twelve-item knapsack small enough for results to be worked out by
 * hand. The tests build a context, put small scripted elements in the heuristic's pool, repairers
 * or initializers, and attach strategies that dictate outcomes and callbacks that stop the run or
 * act on a tick. They then compare counters, recorded strategy calls, trace text, generator state
 * and node values. Elements and loop share one context and one random generator, so a draw or a
 * change left pending by an element shows in the final state.
 */
#include "localsearch/search/Heuristic.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/OracleFixture.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/kernel/evaluation/Transaction.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveStatistics.h"
#include "localsearch/moves/repair/Repairer.h"
#include "localsearch/search/DefaultStrategies.h"
#include "localsearch/search/HeuristicFixture.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace heuristic_test {

using namespace testing_oracle;
using namespace testing_search;

// A knapsack of twelve items that must hold at least three of them: the
// all-zero start violates the count.
constexpr std::uint32_t kItems = 12;
// Nodes after the items: the weight sum, the item count, the value sum.
constexpr NodeIndex kWeight = kItems;
// The value sum is node 14: the item count sits between it and the weight sum, at node 13. These
// constants depend on the order in which `knapsack` pushes its rows.
constexpr NodeIndex kValue = kItems + 2;

// Two rows are constraints through their bounds and the trailing `true`: the weight sum may not
// exceed 165 and the count must be at least 3. With no item taken the weight is fine and the count
// is not, so one constraint is violated at the start. Items 0, 1 and 2 together weigh 83 and are
// worth 198, a feasible state that several tests use.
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

// A search context over the knapsack whose base layer's parent is the best
// solution, and a heuristic over it.
struct Search {
  // Members are built in declaration order, which the later ones need: the context takes the
  // kernel and the address of `best`, and the heuristic takes the context, the generator and
  // `best`. Moving `random` below `heuristic` would hand over a generator that is not yet
  // constructed.
  explicit Search(std::uint32_t seed = 7) : random(seed) {}
  KernelDag kernel = knapsack();
  RootSolution best{kernel};
  Dag dag{kernel, &best, DagSettings{}};
  RandomGenerator random;
  Heuristic heuristic{dag, random, best};
};

// Flips the given items (no draw), or changes nothing when there is none.
class FlipItems final : public Move {
public:
  // `rate` is the move's initial weight in the pool: a rate of 2 gives it two entries in the draw
  // list, and 0 gives none.
  FlipItems(Heuristic& heuristic, std::vector<NodeIndex> items, int rate = 1)
      : Move(rate, &heuristic.dag(), &heuristic.random(), false), items_(std::move(items)) {
    name_ = "FlipItems";
  }
  bool apply(HeuristicPulsar*) override {
    for (NodeIndex item : items_) flipBoolean(item);
    // Returning false for an empty list tells the loop that the move did not apply, which it
    // records as infeasible. Tests use this to get iterations that leave the state alone.
    return !items_.empty();
  }

private:
  std::vector<NodeIndex> items_;
};

template <class T, class... Args>
T& addTo(Pool& pool, Args&&... args) {
  auto element = std::make_unique<T>(std::forward<Args>(args)...);
  // The reference is taken before the pointer is moved, since the pool owns the element
  // afterwards. It stays usable as long as the pool keeps that element.
  T& added = *element;
  pool.add(std::move(element));
  // Rebuilding after each insertion puts the new element in the draw list right away, so a test
  // can call `run` without a further step.
  pool.rebuildDrawList();
  return added;
}

// Flips k items drawn with the move's generator (an item may come twice).
class FlipMove final : public Move {
public:
  FlipMove(Heuristic& heuristic, unsigned k) : Move(1, &heuristic.dag(), &heuristic.random(), false), k_(k) {
    name_ = makeMoveName(k, "Flip");
  }
  bool apply(HeuristicPulsar*) override {
    // These draws come from the generator that the loop also uses, so each attempt advances it by
    // more than the loop's own draw. When k is 2 and the same item comes twice, the second flip
    // undoes the first.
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
    // Violated commits made before the first feasible one are not breaches. `reached` is never
    // cleared, so it keeps standing for "some earlier commit was feasible".
    if (reached && !feasible) ++breaches;
    reached = reached || feasible;
  }
  bool reached = false;
  int breaches = 0;
};

// Runs the same seeded search twice with the default strategies and moves of one and two flips.
// The first round stores its decisions and generator state for the second to match, and both
// rounds check the final context against a rebuilt one.
TEST(HeuristicTest, SearchOnAKnapsackReachesFeasibilityKeepsItAndImproves) {
  std::vector<std::pair<NodeIndex, double>> firstDecisions;
  std::uint32_t firstState = 0;
  for (int round = 0; round < 2; ++round) {
    Search s(2026);
    // The search has to start violated, otherwise reaching feasibility would prove nothing.
    ASSERT_GT(s.dag.commitEngine().nbViolatedConstraints(), 0u);
    FeasibilityWatch watch;
    s.dag.addCommitListener(&watch);
    DefaultStrategies strategies(s.heuristic);
    addTo<FlipMove>(s.heuristic.pool(), s.heuristic, 1u);
    addTo<FlipMove>(s.heuristic.pool(), s.heuristic, 2u);
    StopAfter stop(s.heuristic, 3000);
    s.heuristic.addCallback(&stop);
    s.heuristic.run();

    EXPECT_TRUE(watch.reached);
    EXPECT_EQ(watch.breaches, 0);
    EXPECT_EQ(s.dag.commitEngine().nbViolatedConstraints(), 0u);
    EXPECT_GT(s.dag.value(kValue), 0);
    EXPECT_EQ(s.heuristic.pool().totalAttempts(), 3000u);
    EXPECT_EQ(s.heuristic.nbIterations(), 3000u);
    // The search may end on a state worse than one it met earlier, so the best value is only
    // bounded from below by the committed one.
    EXPECT_GE(s.best.snapshot().objectiveValues[0], s.dag.value(kValue));
    // The committed state is the one a context built from scratch on the
    // same decisions has.
    Reference reference(s.kernel);
    const Dag& full = reference.rebuild(decisionsOf(s.dag, false));
    for (NodeIndex n = 0; n < s.kernel.nbNodes; ++n) {
      // Values are compared bit for bit, without a tolerance, so a rounding drift in the
      // incremental evaluation would show. `tValue` must match as well, because nothing is pending
      // once the run is over.
      EXPECT_TRUE(sameBits(s.dag.value(n), full.value(n)) && sameBits(s.dag.tValue(n), full.value(n))) << "n" << n;
      EXPECT_EQ(s.dag.commitEngine().violationPartition().blockOf(n),
                full.commitEngine().violationPartition().blockOf(n));
    }
    EXPECT_EQ(summaryDifference(s.dag.commitEngine().committedSummary(), full.commitEngine().committedSummary()), "");
    // A seed replays the same search.
    if (round == 0) {
      firstDecisions = decisionsOf(s.dag, false);
      // Equal decisions could come about by chance; an equal generator state also shows that both
      // rounds ended at the same point of the random sequence.
      firstState = s.random.state();
    } else {
      EXPECT_EQ(decisionsOf(s.dag, false), firstDecisions);
      EXPECT_EQ(s.random.state(), firstState);
    }
  }
}

// The moves flip nothing and draw nothing, so the loop alone can advance the generator. A draw is
// made when the list has more than one entry: a single element of rate 2 fills two entries and
// costs ten draws in ten iterations, while rates 0 and 1 leave one entry and cost none.
TEST(HeuristicTest, TheLoopDrawsOneEntryPerIterationAndNoneFromASingleEntry) {
  struct Case {
    std::vector<int> rates;
    std::uint32_t steps;  // generator steps made by 10 iterations
  };
  const Case cases[] = {{{1}, 0}, {{2}, 10}, {{1, 1}, 10}, {{0, 1}, 0}};
  for (const Case& c : cases) {
    Search s(77);
    for (int rate : c.rates) addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{}, rate);
    StopAfter stop(s.heuristic, 10);
    s.heuristic.addCallback(&stop);
    s.heuristic.run();
    EXPECT_EQ(s.heuristic.nbIterations(), 10u);
    EXPECT_EQ(s.heuristic.nbMoveAttempts(), 10u);
    RandomGenerator expected(77);
    // The expected state comes from a second generator with the same seed, stepped by hand as many
    // times as the loop should have drawn.
    for (std::uint32_t i = 0; i < c.steps; ++i) expected.next();
    EXPECT_EQ(s.random.state(), expected.state()) << c.rates.size() << " elements";
  }
}

TEST(HeuristicTest, ARunEndsWhenThePoolHasNothingToDraw) {
  Search s(5);
  // The pool is empty here. The run still completes its initialization, then requests its own stop
  // instead of looping.
  s.heuristic.run();
  EXPECT_TRUE(s.heuristic.isStopRequested());
  EXPECT_TRUE(s.heuristic.isInitialized());
  EXPECT_EQ(s.heuristic.nbIterations(), 0u);
  // Weights that start at zero stay empty after a rebuild.
  addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{}, 0);
  s.heuristic.run();
  EXPECT_EQ(s.heuristic.nbIterations(), 0u);
  EXPECT_EQ(s.heuristic.nbMoveAttempts(), 0u);
  // The state still equals the seed, so neither run drew a number.
  EXPECT_EQ(s.random.state(), 5u);
}

// Lowers every weight of the pool to zero, as an adaptive selector may.
class ZeroWeights final : public HeuristicStrategy {
public:
  explicit ZeroWeights(Pool& pool) : pool_(pool) {}
  // Lowering the rates alone would leave the old entries in the list. The rebuild empties it at
  // the start of each iteration, so the loop has to recover before it can draw.
  void startIteration() override {
    for (std::size_t i = 0; i < pool_.size(); ++i) pool_.at(i).statistics().rate = 0;
    pool_.rebuildDrawList();
  }

private:
  Pool& pool_;
};

// Both elements have their current weight set to zero in each iteration, yet six iterations must
// still make six attempts. That works only if the loop falls back on the initial weights 2 and 3.
TEST(HeuristicTest, ADrawListEmptiedByZeroWeightsIsRebuiltFromTheInitialWeights) {
  Search s(31);
  FlipItems& a = addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{}, 2);
  FlipItems& b = addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{}, 3);
  ZeroWeights zero(s.heuristic.pool());
  s.heuristic.addStrategy(&zero);
  StopAfter stop(s.heuristic, 6);
  s.heuristic.addCallback(&stop);
  s.heuristic.run();
  EXPECT_EQ(s.heuristic.nbMoveAttempts(), 6u);
  // How the six attempts split between the two elements depends on the draws, so just their sum is
  // checked.
  EXPECT_EQ(a.statistics().period.attempts + b.statistics().period.attempts, 6u);
  // Two entries for the first element and three for the second, the initial weights again.
  EXPECT_EQ(s.heuristic.pool().drawList().size(), 5u);
  // One draw among the five entries per iteration.
  RandomGenerator expected(31);
  for (int i = 0; i < 6; ++i) expected.next();
  EXPECT_EQ(s.random.state(), expected.state());
}

TEST(HeuristicTest, AMoveThatChangesNothingIsInfeasibleAndAsksNoStrategy) {
  Search s;
  FlipItems& move = addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{});
  ScriptedStrategy strategy;
  // The strategy would accept any move it is asked about, so an infeasible result can only come
  // from the loop's own handling of a move that returned false.
  strategy.move = {true, MoveOutcome::Accepted};
  s.heuristic.addStrategy(&strategy);
  StopAfter stop(s.heuristic, 1);
  s.heuristic.addCallback(&stop);
  s.heuristic.run();
  EXPECT_EQ(s.heuristic.nbIterations(), 1u);
  EXPECT_EQ(move.statistics().period.attempts, 1u);
  EXPECT_EQ(move.statistics().period.infeasible, 1u);
  EXPECT_TRUE(strategy.entries("decideMove").empty());
  EXPECT_TRUE(strategy.entries("on").empty());
  EXPECT_TRUE(strategy.entries("after").empty());
}

// Each case runs one move that flips items 0 and 4. A strategy that handles the move ends the
// questioning, so the second is asked only when the first declines; if both decline, the move is
// rejected. Both are notified once with the final outcome in all three cases, including a strategy
// that was never asked.
TEST(HeuristicTest, TheFirstStrategyThatHandlesAMoveDecidesAndEveryStrategyIsTold) {
  struct Case {
    bool firstHandles;
    bool secondHandles;
    MoveOutcome expected;
    std::size_t secondAsked;
  };
  const Case cases[] = {
      {true, true, MoveOutcome::Accepted, 0},
      {false, true, MoveOutcome::Improved, 1},
      {false, false, MoveOutcome::Rejected, 1},
  };
  for (const Case& c : cases) {
    Search s;
    FlipItems& move = addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{0, 4});
    ScriptedStrategy first, second;
    first.move = {c.firstHandles, MoveOutcome::Accepted};
    second.move = {c.secondHandles, MoveOutcome::Improved};
    s.heuristic.addStrategy(&first);
    s.heuristic.addStrategy(&second);
    StopAfter stop(s.heuristic, 1);
    s.heuristic.addCallback(&stop);
    s.heuristic.run();
    const std::string name = outcomeName(c.expected);
    SCOPED_TRACE(name);
    EXPECT_EQ(second.entries("decideMove").size(), c.secondAsked);
    for (const ScriptedStrategy* strategy : {&first, &second}) {
      EXPECT_EQ(strategy->entries("beforeMove").size(), 1u);
      EXPECT_EQ(strategy->entries("onMoveDecided"), std::vector<std::string>{"onMoveDecided:" + name});
      EXPECT_EQ(strategy->entries("afterMove"), std::vector<std::string>{"afterMove:" + name});
    }
    EXPECT_EQ(move.statistics().period.attempts, 1u);
    const double kept = keepsChange(c.expected) ? 1 : 0;
    // Two items still violate the count of three, so whether the flips stay depends on the
    // scripted outcome and not on feasibility. A rejected move must leave both the committed and
    // the pending value at 0.
    EXPECT_EQ(s.dag.value(0), kept);
    EXPECT_EQ(s.dag.value(4), kept);
    EXPECT_EQ(s.dag.tValue(4), kept);
  }
}

TEST(HeuristicTest, ABetterCommittedStateBecomesTheBestSolution) {
  Search s;
  // Items 0, 1 and 2 fill the count: the state becomes feasible.
  addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{0, 1, 2});
  ScriptedStrategy strategy;
  strategy.move = {true, MoveOutcome::Improved};
  s.heuristic.addStrategy(&strategy);
  StopAfter stop(s.heuristic, 1);
  s.heuristic.addCallback(&stop);
  s.heuristic.run();
  // One iteration was run, but the best is recorded under 0: the number is that of the iteration
  // in which it was found, counted from zero.
  EXPECT_EQ(s.heuristic.bestIteration(), 0u);
  EXPECT_EQ(s.dag.commitEngine().nbViolatedConstraints(), 0u);
  for (std::uint32_t k = 0; k < 3; ++k) EXPECT_EQ(s.best.decisionValue(k), 1.0) << k;
  EXPECT_EQ(s.best.decisionValue(3), 0.0);
  EXPECT_EQ(s.best.snapshot().objectiveValues[0], 92 + 57 + 49);
  // Feasible again: the level went back up to the objective's.
  EXPECT_EQ(s.dag.optimizedPriority(), 1u);
}

// Starting at level 1, each case asks for level 0. `Keep` refuses the change when the strategy
// handles the request, but the same answer is ignored when it does not, and the change goes
// through. The trace line needs a verbosity of at least 2, which is why the case with verbosity 1
// changes the level silently.
TEST(HeuristicTest, APriorityChangeFollowsTheFirstStrategyThatHandlesIt) {
  struct Case {
    bool handles;
    PriorityAnswer answer;
    std::int32_t verbosity;
    std::uint32_t level;  // after asking for level 0
    const char* trace;
  };
  const Case cases[] = {
      {true, PriorityAnswer::Keep, 2, 1, ""},
      {false, PriorityAnswer::Keep, 2, 0, "<ls...> Change optimized priority to 0 (dag is infeasible)\n"},
      {true, PriorityAnswer::ChangeOnly, 1, 0, ""},
      {true, PriorityAnswer::ChangeAndReload, 3, 0,
       "<ls...> Change optimized priority to 0 (dag is infeasible)\n"},
  };
  for (const Case& c : cases) {
    Search s;
    FlipItems& move = addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{});
    // One attempt is recorded by hand so that a period reset can be seen: the counter drops from 1
    // to 0 when the level changes and stays at 1 when it is kept.
    move.statistics().record(MoveOutcome::Rejected);
    ScriptedStrategy strategy;
    strategy.handlesPriority = c.handles;
    strategy.priorityAnswer = c.answer;
    s.heuristic.addStrategy(&strategy);
    LsTrace trace(c.verbosity);
    s.heuristic.changeOptimizedPriority(0);
    EXPECT_EQ(s.dag.optimizedPriority(), c.level);
    EXPECT_EQ(trace.text(), c.trace);
    EXPECT_EQ(strategy.entries("decidePriorityChange").size(), 1u);
    // A new level starts a new period.
    EXPECT_EQ(move.statistics().period.attempts, c.level == 1 ? 1u : 0u);
  }
}

TEST(HeuristicTest, APriorityChangeIsTracedWithTheFeasibilityOfTheCommittedSolution) {
  Search s;
  ASSERT_EQ(s.dag.optimizedPriority(), 1u);
  // Three items satisfy the count, and the commit matters because the trace reports the committed
  // solution. Both lines must therefore say feasible, even the one for a move down to level 0.
  for (NodeIndex item : {0, 1, 2}) s.dag.setScalarValue(item, 1);
  s.dag.commit();
  LsTrace trace(2);
  s.heuristic.changeOptimizedPriority(0);
  s.heuristic.changeOptimizedPriority(1);
  EXPECT_EQ(trace.text(),
            "<ls...> Change optimized priority to 0 (dag is feasible)\n"
            "<ls...> Change optimized priority to 1 (dag is feasible)\n");
}

// The run commits items 0, 1 and 2 and so makes them the best solution. The reload can then be
// observed only if the context has moved away from it, which the test does by hand after the run.
TEST(HeuristicTest, AnAnswerToReloadBringsTheBestSolutionBackOnceInitialized) {
  Search s;
  addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{0, 1, 2});
  ScriptedStrategy strategy;
  strategy.move = {true, MoveOutcome::Improved};
  strategy.handlesPriority = true;
  strategy.priorityAnswer = PriorityAnswer::ChangeAndReload;
  s.heuristic.addStrategy(&strategy);
  StopAfter stop(s.heuristic, 1);
  s.heuristic.addCallback(&stop);
  s.heuristic.run();
  ASSERT_EQ(s.best.decisionValue(0), 1.0);
  // A worse committed state, then a change of level: the best comes back.
  s.dag.setScalarValue(0, 0);
  // Without item 0 the count is 2 and the constraint is violated again. The commit goes past the
  // strategies, so `best` still holds the three items.
  s.dag.commit();
  s.heuristic.changeOptimizedPriority(0);
  EXPECT_EQ(s.dag.value(0), 1.0);
  EXPECT_EQ(s.dag.commitEngine().nbViolatedConstraints(), 0u);
}

// Overwrites one node value and expects the run to stop at the first check. The iteration is
// counted before its check: with a threshold of 0 the counter already reads 1 at the failure, and
// with 3 the first two iterations pass unchecked.
TEST(HeuristicTest, NodeChecksFindACorruptedNodeAfterItsDump) {
  struct Case {
    std::uint64_t firstChecked;
    std::uint64_t failsAt;  // iterations counted when the check fails
  };
  for (const Case& c : {Case{0, 1}, Case{3, 3}}) {
    Search s;
    addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{});
    s.heuristic.setCheckEnabled(true);
    s.heuristic.setFirstCheckedIteration(c.firstChecked);
    StopAfter stop(s.heuristic, 10);
    s.heuristic.addCallback(&stop);
    // No item is taken, so the weight sum should be 0. Writing 999 straight into the node bypasses
    // evaluation, and the move flips nothing that would cause it to be evaluated again.
    s.dag.values(kWeight).value = 999;
    LsTrace trace(1);
    try {
      s.heuristic.run();
      // `FAIL` records the failure and returns from the test, so a run that ends normally does not
      // go on to the checks below.
      FAIL() << "no error";
    } catch (const KernelError& e) {
      EXPECT_STREQ(e.what(), "Error in check of node.");
    }
    EXPECT_EQ(s.heuristic.nbIterations(), c.failsAt);
    EXPECT_NE(trace.text().find("Id= " + std::to_string(kWeight)), std::string::npos) << trace.text();
  }
}

// Each accepted move toggles items 1 and 7, so the weight sum goes from 0 to 116 and back. Checks
// run along with these commits and must find the stored values equal to the recomputed ones.
TEST(HeuristicTest, NodeChecksPassOnAConsistentContext) {
  Search s(3);
  addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{1, 7});
  ScriptedStrategy strategy;
  strategy.move = {true, MoveOutcome::Accepted};
  s.heuristic.addStrategy(&strategy);
  s.heuristic.setCheckEnabled(true);
  StopAfter stop(s.heuristic, 5);
  s.heuristic.addCallback(&stop);
  EXPECT_NO_THROW(s.heuristic.run());
  EXPECT_EQ(s.heuristic.nbIterations(), 5u);
}

// Sets the given items to 1 when there are any.
class SetItems final : public Repairer {
public:
  SetItems(Dag& dag, std::string name, std::vector<NodeIndex> items)
      : Repairer(std::move(name)), dag_(dag), items_(std::move(items)) {}
  bool apply(HeuristicPulsar*) override {
    bool changed = false;
    // The call stands on the left of `||` so that it is made for each item. With `changed` first,
    // short-circuiting would skip the remaining items after the first change.
    for (NodeIndex item : items_) changed = dag_.setScalarValue(item, 1) || changed;
    return changed;
  }

private:
  Dag& dag_;
  std::vector<NodeIndex> items_;
};

// Three repairers run in turn, each on what the previous ones left. The first raises the count to
// 2, which is still a violation, the second changes nothing, and the third reaches 3 and clears
// it. One decision then covers the whole phase: a rejection undoes all three, leaves the
// constraint violated and sends the search down to level 0.
TEST(HeuristicTest, TheRepairPhaseIsDecidedAndTracedAtLevelThree) {
  struct Case {
    MoveOutcome outcome;
    std::uint32_t violatedAfter;
    const char* trace;
  };
  const Case cases[] = {
      {MoveOutcome::Accepted, 0,
       "<ls...> Repair dag : \n"
       "<ls...> \tFillTwo : 1 nodes was violated, now there are 1\n"
       "<ls...> \tNothing : 1 nodes was violated, now there are 1\n"
       "<ls...> \tFillThird : 1 nodes was violated, now there are 0\n"
       "<ls...> \tDecision : accepted\n"},
      {MoveOutcome::Rejected, 1,
       "<ls...> Repair dag : \n"
       "<ls...> \tFillTwo : 1 nodes was violated, now there are 1\n"
       "<ls...> \tNothing : 1 nodes was violated, now there are 1\n"
       "<ls...> \tFillThird : 1 nodes was violated, now there are 0\n"
       "<ls...> \tDecision : rejected\n"
       "<ls...> Change optimized priority to 0 (dag is infeasible)\n"},
  };
  for (const Case& c : cases) {
    Search s;
    s.heuristic.repairers().push_back(std::make_unique<SetItems>(s.dag, "FillTwo", std::vector<NodeIndex>{0, 1}));
    s.heuristic.repairers().push_back(std::make_unique<SetItems>(s.dag, "Nothing", std::vector<NodeIndex>{}));
    s.heuristic.repairers().push_back(std::make_unique<SetItems>(s.dag, "FillThird", std::vector<NodeIndex>{2}));
    ScriptedStrategy strategy;
    strategy.repair = {true, c.outcome};
    s.heuristic.addStrategy(&strategy);
    {
      LsTrace trace(3);
      // The pool is empty, so the run stops after the repair phase and the trace holds nothing
      // from moves.
      s.heuristic.run();
      EXPECT_EQ(trace.text(), c.trace);
    }
    EXPECT_EQ(s.heuristic.nbRepairerRuns(), 3u);
    EXPECT_EQ(s.dag.commitEngine().nbViolatedConstraints(), c.violatedAfter);
    // The phase must end back on the base transaction, whichever way it was decided.
    EXPECT_EQ(s.dag.currentSolution(), s.dag.baseTransaction());
    const std::string name = outcomeName(c.outcome);
    EXPECT_EQ(strategy.entries("onRepairDecided"), std::vector<std::string>{"onRepairDecided:" + name});
    EXPECT_EQ(strategy.entries("afterRepair"), std::vector<std::string>{"afterRepair:" + name});
  }
}

// A repair phase needs both conditions. The first call has a violation but no repairer; the second
// has a repairer but a feasible committed state, so item 5 stays at 0 and no strategy is asked.
TEST(HeuristicTest, NoRepairPhaseWithoutRepairerOrViolation) {
  Search s;
  ScriptedStrategy strategy;
  s.heuristic.addStrategy(&strategy);
  LsTrace trace(3);
  s.heuristic.repairDag();
  EXPECT_TRUE(strategy.entries("decideRepair").empty());
  for (NodeIndex item : {0, 1, 2}) s.dag.setScalarValue(item, 1);
  s.dag.commit();
  s.heuristic.repairers().push_back(std::make_unique<SetItems>(s.dag, "FillMore", std::vector<NodeIndex>{5}));
  s.heuristic.repairDag();
  EXPECT_TRUE(strategy.entries("decideRepair").empty());
  EXPECT_EQ(s.dag.value(5), 0.0);
  EXPECT_EQ(trace.text(), "");
}

// A sequence of two flips, each committed into the sequence's own
// transaction; optionally pulses between them, or fails after the first.
class TwoFlipSequence final : public PoolElement {
public:
  TwoFlipSequence(Dag& dag, NodeIndex first, NodeIndex second)
      : dag_(dag), transaction_(dag), items_{first, second} {}

  // Stacks the element's own transaction on the current solution and leaves it there on return,
  // whether the result is true or false. `onOutcome` has to follow to merge or undo it and to pop
  // it, so each `apply` needs one matching `onOutcome`.
  bool apply(HeuristicPulsar* pulsar) override {
    transaction_.saveObjectiveValues();
    // The parent is read before this transaction becomes the current one; in the other order it
    // would become its own parent.
    transaction_.setParent(dag_.currentSolution());
    dag_.setCurrentSolution(&transaction_);
    for (int stage = 0; stage < 2; ++stage) {
      // The first flip is already committed into the transaction at this point, so returning false
      // does not undo it; the rollback in `onOutcome` does.
      if (stage == 1 && failAfterFirst) return false;
      if (stage == 1 && pulse) pulsar->pulse();
      // The value is read again at each stage, so it includes what the stage before committed. The
      // new value must be evaluated before the commit.
      dag_.setScalarValue(items_[stage], 1 - dag_.value(items_[stage]));
      dag_.evaluateUpToLevel({dag_.optimizedPriority(), false});
      dag_.commit();
    }
    return true;
  }
  std::string name() const override { return "TwoFlips"; }
  ModifierKind kind() const override { return ModifierKind::Sequence; }
  void resetPeriod() override { statistics_.resetPeriod(); }
  MoveStatistics& statistics() override { return statistics_; }
  bool isSuspendable() const override { return false; }
  double ratio() const override { return 1; }
  double bonus() const override { return 1; }
  std::uint64_t minAttemptsToDecrease() const override { return 10; }
  std::uint64_t minAttemptsToSuspend() const override { return 0; }
  // Settles the transaction first and pops it afterwards, for failed attempts too. `endedAttempts`
  // counts each call, while the statistics change only when `record` is set.
  void onOutcome(MoveOutcome outcome, bool record) override {
    ++endedAttempts;
    if (record) statistics_.record(outcome);
    if (keepsChange(outcome)) {
      transaction_.commitChanges();
    } else {
      transaction_.rollbackChanges();
    }
    dag_.popTransaction();
  }
  void printStatistics(std::ostream&) override {}

  bool amplifiable = true;
  bool failAfterFirst = false;
  bool pulse = false;
  int endedAttempts = 0;

private:
  Dag& dag_;
  Transaction transaction_;
  NodeIndex items_[2];
  MoveStatistics statistics_{1};
};

// The four cases differ in who ends the attempt. An unhandled sequence is still put to the
// strategy once and then rejected, although the scripted outcome is an acceptance. A failed one is
// recorded as infeasible without any question. Both flips stay or vanish together.
TEST(HeuristicTest, ASequenceIsDecidedOnItsCommittedTransaction) {
  struct Case {
    const char* name;
    bool fail;
    bool handles;
    MoveOutcome outcome;     // recorded
    std::size_t decisions;   // decideSequence calls
  };
  const Case cases[] = {
      {"accepted", false, true, MoveOutcome::Accepted, 1},
      {"rejected", false, true, MoveOutcome::Rejected, 1},
      {"unhandled", false, false, MoveOutcome::Rejected, 1},
      {"failed", true, true, MoveOutcome::Infeasible, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Search s;
    TwoFlipSequence& sequence = addTo<TwoFlipSequence>(s.heuristic.pool(), s.dag, 3, 8);
    sequence.failAfterFirst = c.fail;
    ScriptedStrategy strategy;
    strategy.sequence = {c.handles, MoveOutcome::Accepted};
    if (!c.fail && c.handles) strategy.sequence.outcome = c.outcome;
    s.heuristic.addStrategy(&strategy);
    StopAfter stop(s.heuristic, 1);
    s.heuristic.addCallback(&stop);
    s.heuristic.run();
    EXPECT_EQ(s.heuristic.nbSequenceAttempts(), 1u);
    EXPECT_EQ(sequence.endedAttempts, 1);
    // The expected counters are filled by the same kind of `record` call, so the table needs to
    // name just the outcome and not which counter it raises.
    MoveCounters expected;
    expected.record(c.outcome);
    EXPECT_EQ(sequence.statistics().period.attempts, 1u);
    EXPECT_EQ(sequence.statistics().period.accepted, expected.accepted);
    EXPECT_EQ(sequence.statistics().period.infeasible, expected.infeasible);
    EXPECT_EQ(strategy.entries("decideSequence").size(), c.decisions);
    EXPECT_EQ(strategy.entries("afterSequence").size(), c.decisions);
    const double kept = keepsChange(c.outcome) ? 1 : 0;
    EXPECT_EQ(s.dag.value(3), kept);
    EXPECT_EQ(s.dag.value(8), kept);
    EXPECT_EQ(s.dag.currentSolution(), s.dag.baseTransaction());
  }
}

// The pulse comes between the two flips, when the first is already in the sequence's transaction.
// A stop requested there must end the attempt as infeasible without a decision, and item 3 must
// return to 0.
TEST(HeuristicTest, AStopDuringASequenceRollsItBackAndEndsTheRun) {
  Search s;
  TwoFlipSequence& sequence = addTo<TwoFlipSequence>(s.heuristic.pool(), s.dag, 3, 8);
  sequence.pulse = true;
  ScriptedStrategy strategy;
  strategy.sequence = {true, MoveOutcome::Accepted};
  s.heuristic.addStrategy(&strategy);
  OnTick stopper([&] { s.heuristic.stop(); });
  s.heuristic.addCallback(&stopper);
  s.heuristic.run();
  EXPECT_EQ(s.heuristic.nbSequenceAttempts(), 1u);
  EXPECT_EQ(s.heuristic.nbIterations(), 1u);  // the tick
  EXPECT_EQ(sequence.statistics().period.infeasible, 1u);
  EXPECT_TRUE(strategy.entries("decideSequence").empty());
  EXPECT_EQ(s.dag.value(3), 0.0);
  EXPECT_EQ(s.dag.currentSolution(), s.dag.baseTransaction());
}

// Flips an item, then pulses.
class PulsingMove final : public Move {
public:
  explicit PulsingMove(Heuristic& heuristic) : Move(1, &heuristic.dag(), &heuristic.random(), false) {
    name_ = "Pulsing";
  }
  // The flip is still pending when the pulse runs the callbacks, so a callback that commits would
  // take it along unless it rolls back first.
  bool apply(HeuristicPulsar* pulsar) override {
    flipBoolean(6);
    pulsar->pulse();
    return true;
  }
};

// The first attempt is interrupted by the callback's commit and leaves no statistics; the second
// runs undisturbed and is accepted. A pulse counts as an iteration too, so the limit of four
// iterations leaves room for just two attempts.
TEST(HeuristicTest, ACommitDuringATickInterruptsTheMoveWithoutOutcome) {
  Search s;
  PulsingMove& move = addTo<PulsingMove>(s.heuristic.pool(), s.heuristic);
  ScriptedStrategy strategy;
  strategy.move = {true, MoveOutcome::Accepted};
  s.heuristic.addStrategy(&strategy);
  int ticks = 0;
  // The first tick loads a received change (item 9): drops the pending
  // flip, commits, and so interrupts the move.
  OnTick receiver([&] {
    // Only the first tick acts. Repeating the change on later ticks would interrupt the second
    // attempt as well.
    if (++ticks > 1) return;
    // Dropping the pending flip first keeps item 6 out of the commit that brings item 9 in.
    s.dag.rollback();
    s.dag.setScalarValue(9, 1);
    s.dag.evaluateUpToLevel({s.dag.optimizedPriority(), false});
    s.dag.commit();
  });
  s.heuristic.addCallback(&receiver);
  StopAfter stop(s.heuristic, 4);
  s.heuristic.addCallback(&stop);
  s.heuristic.run();
  EXPECT_EQ(s.heuristic.nbMoveAttempts(), 2u);
  EXPECT_EQ(move.statistics().period.attempts, 1u);  // the interrupted one counts nothing
  EXPECT_EQ(strategy.entries("decideMove").size(), 1u);
  EXPECT_EQ(s.dag.value(9), 1.0);
  // Item 6 was rolled back in the first attempt, so this 1 comes from the second, accepted one.
  EXPECT_EQ(s.dag.value(6), 1.0);
}

// Sets its items to 1 in the loop's transaction; starts from a given
// solution only when told.
class SetItemsInitializer final : public Initializer {
public:
  SetItemsInitializer(Dag& dag, std::vector<NodeIndex> items, bool fromInitial)
      : Initializer("SetItems", &dag), items_(std::move(items)), fromInitial_(fromInitial) {}
  bool apply(HeuristicPulsar*) override {
    bool changed = false;
    for (NodeIndex item : items_) changed = dag().setScalarValue(item, 1) || changed;
    return changed;
  }
  bool acceptsInitialSolution() const override { return fromInitial_; }

private:
  std::vector<NodeIndex> items_;
  bool fromInitial_;
};

// Each initializer gets one pass, since the heuristic was not told to start from an initial
// solution, even though the first one accepts it. Items 0, 1 and 2 give a feasible state worth 92
// + 57 + 49 = 198; item 4 alone leaves the count at 1 and is reported with its measure instead.
TEST(HeuristicTest, InitializersRunFromTheEmptySolutionAndAreTraced) {
  Search s;
  s.heuristic.initializers().push_back(
      std::make_unique<SetItemsInitializer>(s.dag, std::vector<NodeIndex>{0, 1, 2}, true));
  s.heuristic.initializers().push_back(std::make_unique<SetItemsInitializer>(s.dag, std::vector<NodeIndex>{4}, false));
  ScriptedStrategy strategy;
  strategy.initializer = {true, MoveOutcome::Improved};
  s.heuristic.addStrategy(&strategy);
  LsTrace trace(3);
  s.heuristic.run();
  EXPECT_EQ(s.heuristic.nbInitializerRuns(), 2u);
  EXPECT_EQ(s.heuristic.nbIterations(), 2u);
  EXPECT_EQ(strategy.entries("afterInitializer"),
            (std::vector<std::string>{"afterInitializer:improvement", "afterInitializer:improvement"}));
  // The second pass started from the empty solution: only item 4 is set.
  EXPECT_EQ(s.dag.value(4), 1.0);
  EXPECT_EQ(s.dag.value(0), 0.0);
  // The second measure is read from the context after the run. It matches the trace because the
  // pool is empty and nothing changes the state after the last pass.
  EXPECT_EQ(trace.text(),
            "<ls...> Change optimized priority to 0 (dag is infeasible)\n"
            "<ls...> SetItems from empty solution : dag is feasible, Obj = (198)\n"
            "<ls...> \tDecision : improvement\n"
            "<ls...> SetItems from empty solution : dag is infeasible, Measure = " +
                s.dag.commitEngine().committedSummary().toString() +
                "\n"
                "<ls...> \tDecision : improvement\n");
}

// An initializer that changes nothing (no item to set, or its items
// already set) is not applicable: its pass is neither decided by the
// strategies nor reported accepted, whatever they would say.
TEST(HeuristicTest, AnInitializerThatChangesNothingIsNeverAccepted) {
  const struct {
    const char* name;
    MoveOutcome scripted;
  } cases[] = {{"scripted improvement", MoveOutcome::Improved}, {"scripted acceptance", MoveOutcome::Accepted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Search s;
    s.heuristic.initializers().push_back(std::make_unique<SetItemsInitializer>(s.dag, std::vector<NodeIndex>{}, false));
    ScriptedStrategy strategy;
    strategy.initializer = {true, c.scripted};
    s.heuristic.addStrategy(&strategy);
    LsTrace trace(3);
    s.heuristic.run();
    EXPECT_EQ(s.heuristic.nbInitializerRuns(), 1u);
    // Strategies are not asked, but they still hear of the pass afterwards, with the outcome
    // infeasible.
    EXPECT_TRUE(strategy.entries("decideInitializer").empty());
    EXPECT_EQ(strategy.entries("afterInitializer"), std::vector<std::string>{"afterInitializer:infeasible"});
    EXPECT_NE(trace.text().find("SetItems from empty solution : dag is "), std::string::npos) << trace.text();
    EXPECT_NE(trace.text().find("\tDecision : infeasible\n"), std::string::npos) << trace.text();
    EXPECT_EQ(trace.text().find("\tDecision : accepted"), std::string::npos) << trace.text();
    EXPECT_EQ(trace.text().find("\tDecision : improvement"), std::string::npos) << trace.text();
  }
}

// Loads item 0 as the task's initial solution.
class InitialSolution final : public HeuristicCallback {
public:
  explicit InitialSolution(Dag& dag) : dag_(dag) {}
  // Sets the value without committing it; what becomes of the change is left to the loop that made
  // the call.
  void loadInitialSolution() override {
    ++loads;
    dag_.setScalarValue(0, 1);
  }
  int loads = 0;

private:
  Dag& dag_;
};

// Three passes come from two initializers: the one that accepts an initial solution runs from the
// empty and from the loaded one, the other from the empty one only. The solution is loaded once,
// for the single pass that needs it.
TEST(HeuristicTest, InitializersThatAcceptItAlsoStartFromTheInitialSolution) {
  Search s;
  s.heuristic.setStartFromInitialSolution(true);
  s.heuristic.initializers().push_back(std::make_unique<SetItemsInitializer>(s.dag, std::vector<NodeIndex>{4}, true));
  s.heuristic.initializers().push_back(std::make_unique<SetItemsInitializer>(s.dag, std::vector<NodeIndex>{5}, false));
  InitialSolution initial(s.dag);
  s.heuristic.addCallback(&initial);
  ScriptedStrategy strategy;
  strategy.initializer = {true, MoveOutcome::Rejected};
  s.heuristic.addStrategy(&strategy);
  LsTrace trace(3);
  s.heuristic.run();
  EXPECT_EQ(initial.loads, 1);
  EXPECT_EQ(s.heuristic.nbInitializerRuns(), 3u);
  EXPECT_EQ(strategy.entries("decideInitializer").size(), 3u);
  // Item 0 alone gives a count of 1, so the loaded solution is itself infeasible, and adding item
  // 4 only brings the count to 2.
  EXPECT_NE(trace.text().find("<ls...> SetItems from infeasible initial solution : dag is infeasible, Measure = ("),
            std::string::npos)
      << trace.text();
  // Every pass was rejected: nothing stays.
  for (NodeIndex item : {0, 4, 5}) EXPECT_EQ(s.dag.value(item), 0.0) << item;
  EXPECT_EQ(s.dag.currentSolution(), s.dag.baseTransaction());
}

// Sets item 7, then pulses.
class PulsingInitializer final : public Initializer {
public:
  explicit PulsingInitializer(Dag& dag) : Initializer("Pulsing", &dag) {}
  bool apply(HeuristicPulsar* pulsar) override {
    // Setting the item before the pulse gives a stop something to undo.
    dag().setScalarValue(7, 1);
    pulsar->pulse();
    return true;
  }
  bool acceptsInitialSolution() const override { return false; }
};

// A stop inside the first initializer prevents the second one and the pool's move from running.
// The heuristic still counts as initialized, the interrupted pass is not put to the strategies,
// and item 7 goes back to 0.
TEST(HeuristicTest, AStopDuringAnInitializerEndsTheInitialization) {
  Search s;
  s.heuristic.initializers().push_back(std::make_unique<PulsingInitializer>(s.dag));
  s.heuristic.initializers().push_back(std::make_unique<SetItemsInitializer>(s.dag, std::vector<NodeIndex>{4}, false));
  addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{1});
  ScriptedStrategy strategy;
  strategy.initializer = {true, MoveOutcome::Accepted};
  s.heuristic.addStrategy(&strategy);
  OnTick stopper([&] { s.heuristic.stop(); });
  s.heuristic.addCallback(&stopper);
  s.heuristic.run();
  EXPECT_TRUE(s.heuristic.isInitialized());
  EXPECT_EQ(s.heuristic.nbInitializerRuns(), 1u);
  EXPECT_EQ(s.heuristic.nbMoveAttempts(), 0u);
  EXPECT_TRUE(strategy.entries("decideInitializer").empty());
  EXPECT_EQ(s.dag.value(7), 0.0);
  EXPECT_EQ(s.dag.currentSolution(), s.dag.baseTransaction());
}

// A pool element of a kind the loop does not apply.
class OtherKindElement final : public PoolElement {
public:
  bool apply(HeuristicPulsar*) override {
    ++applied;
    return true;
  }
  std::string name() const override { return "Other"; }
  // This kind is what makes the loop pass the element over; the loop applies moves and sequences
  // from the pool.
  ModifierKind kind() const override { return ModifierKind::Repairer; }
  void resetPeriod() override { statistics_.resetPeriod(); }
  MoveStatistics& statistics() override { return statistics_; }
  bool isSuspendable() const override { return false; }
  double ratio() const override { return 1; }
  double bonus() const override { return 1; }
  std::uint64_t minAttemptsToDecrease() const override { return 50; }
  std::uint64_t minAttemptsToSuspend() const override { return 0; }
  void onOutcome(MoveOutcome, bool) override { ++outcomes; }
  void printStatistics(std::ostream&) override {}

  int applied = 0;
  int outcomes = 0;

private:
  MoveStatistics statistics_{1};
};

// Each draw still uses up an iteration, so the limit of three ends the run. The element is neither
// applied nor given an outcome, and it raises neither attempt counter.
TEST(HeuristicTest, ElementsOfOtherKindsAreDrawnButNotApplied) {
  Search s;
  OtherKindElement& other = addTo<OtherKindElement>(s.heuristic.pool());
  StopAfter stop(s.heuristic, 3);
  s.heuristic.addCallback(&stop);
  s.heuristic.run();
  EXPECT_EQ(s.heuristic.nbIterations(), 3u);
  EXPECT_EQ(other.applied, 0);
  EXPECT_EQ(other.outcomes, 0);
  EXPECT_EQ(s.heuristic.nbMoveAttempts() + s.heuristic.nbSequenceAttempts(), 0u);
}

// The context is built by hand instead of through `Search` because it has to outlive the heuristic
// for the lists to be inspected afterwards. An entry left behind would point to a destroyed
// object.
TEST(HeuristicTest, ThePulsarLeavesTheContextListsWithTheHeuristic) {
  const KernelDag kernel = knapsack();
  RootSolution best(kernel);
  Dag dag(kernel, &best, DagSettings{});
  RandomGenerator random(1);
  // The sizes are taken as a baseline so that the test does not depend on how many listeners the
  // context has of its own.
  const std::size_t commitListeners = dag.commitEngine().commitListeners().size();
  const std::size_t priorityListeners = dag.priorityListeners().size();
  {
    Heuristic heuristic(dag, random, best);
    EXPECT_EQ(dag.commitEngine().commitListeners().size(), commitListeners + 1);
    EXPECT_EQ(dag.priorityListeners().size(), priorityListeners + 1);
  }
  EXPECT_EQ(dag.commitEngine().commitListeners().size(), commitListeners);
  EXPECT_EQ(dag.priorityListeners().size(), priorityListeners);
}

TEST(HeuristicTest, PrintWritesTheStateAndTheIterations) {
  Search s;
  std::ostringstream os;
  s.heuristic.print(os);
  // Nothing has run, so the iteration count is 0 and the two texts describe the starting state.
  EXPECT_EQ(os.str(), "Obj = " + s.dag.committedObjectivesText() + "\nMeasure = " +
                          s.dag.commitEngine().committedSummary().toString() + "\nNbIter = 0\n");
}

// The same seeded run is traced at verbosity 3 and 4, and the table must appear in the second
// only.
TEST(HeuristicTest, TheMoveStatsTableEndsARunAboveLevelThree) {
  for (const std::int32_t verbosity : {3, 4}) {
    Search s(11);
    addTo<FlipItems>(s.heuristic.pool(), s.heuristic, std::vector<NodeIndex>{1});
    StopAfter stop(s.heuristic, 20);
    s.heuristic.addCallback(&stop);
    std::string text;
    {
      LsTrace trace(verbosity);
      s.heuristic.run();
      text = trace.text();
    }
    std::ostringstream table;
    // The pool's statistics have not changed since the run ended, so printing them now gives the
    // same table that the run traced.
    s.heuristic.pool().printStatistics(table);
    std::string expected;
    std::istringstream lines(table.str());
    // The trace prefixes each line, so the expected text is rebuilt the same way; `getline` drops
    // the newline, which is added back.
    for (std::string line; std::getline(lines, line);) expected += "<ls...> " + line + "\n";
    const bool found = text.find(expected) != std::string::npos;
    EXPECT_EQ(found, verbosity == 4) << text;
    // An empty expected text would be found in any trace. Requiring the move's name in it makes
    // sure that the table has content to look for.
    EXPECT_NE(expected.find("FlipItems"), std::string::npos);
  }
}

}  // namespace
}  // namespace vorlan
