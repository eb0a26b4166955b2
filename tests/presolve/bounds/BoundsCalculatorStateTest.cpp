/*
 * Checks the state shared by the bound calculators and the single-node steps their passes are made
 * of. The state holds the graph's levels, a queue without duplicates and a failability inference,
 * and it passes stop requests and incomplete inferences between the calculators and the
 * preprocessor. A BoundsCalculatorListener feeds the queue with changes for as long as it lives.
 * The last tests call forwardRefresh, backwardPush and stopTest directly on small sums.
 */
#include "presolve/bounds/BoundsCalculatorState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/bounds/BoundPasses.h"
#include "presolve/bounds/FailabilityEngines.h"
#include "presolve/bounds/FixPointCalculator.h"
#include "presolve/bounds/BoundsTestSupport.h"

namespace vorlan {
namespace bounds_calculator_state_test {

using bounds_test::Fixture;
using bounds_test::kInf;
using bounds_test::sameBounds;
using bounds_test::TraceCapture;

// Popping removes the nodes in queue order, so a test can compare the sequence, and the state's
// queue is empty afterwards.
std::vector<std::uint32_t> drain(BoundsCalculatorState& state) {
  std::vector<std::uint32_t> out;
  while (!state.queueEmpty()) out.push_back(state.pop());
  return out;
}

TEST(BoundsCalculatorStateTest, AnEmptyGraphGivesNoLevelsAndEveryCalculatorReturnsAtOnce) {
  Fixture f;
  BoundsCalculatorState state(f.preprocessor);
  EXPECT_EQ(state.levels().levelCount(), 0u);
  EXPECT_TRUE(state.queueEmpty());
  // Has to be in place before the calculators run, since the fix point is checked through its
  // trace text.
  TraceCapture capture(4);
  RefineBoundsCalculator(f.dag()).run(state);
  InferBoundsCalculator(f.dag(), true).run(state);
  // The first setting is the credit. An empty graph spends none of it, hence the 1000 remaining in
  // the expected message.
  FixPointCalculator(f.dag(), FixPointCalculatorSettings{1000, 4, 25, 20000000}).run(state);
  EXPECT_TRUE(state.queueEmpty());
  EXPECT_EQ(f.dag().nodeCount(), 0u);
  EXPECT_NE(capture.handler.text.find("Fix point reached (1000 credit remaining)"), std::string::npos)
      << capture.handler.text;
  EXPECT_FALSE(f.preprocessor.incompleteFailabilityInference());
}

// x and y under s = x + y: the node changed twice and the parent shared by
// two changed operands are queued once, in the order of the changes.
TEST(BoundsCalculatorStateTest, AChangedNodeAndItsParentsAreQueuedOnce) {
  Fixture f;
  const PNode x = f.integer(0, 10);
  const PNode y = f.integer(0, 10);
  const PNode s = f.sum({x, y});
  BoundsCalculatorState state(f.preprocessor);
  {
    BoundsCalculatorListener listener(state);
    x.setBounds({1, 10});
    x.setBounds({2, 10});
    y.setBounds({0, 9});
    y.setBounds({0, 9});  // no change, no notice
  }
  // The first change of x queues x and its parent s, and the second adds nothing. The change of y
  // then adds only y, because s is still waiting.
  EXPECT_EQ(drain(state), (std::vector<std::uint32_t>{x.index, s.index, y.index}));
  // Popping also clears a node's mark, so a later change can queue it again.
  for (const PNode n : {x, y, s}) EXPECT_FALSE(state.inQueue(n.index));
}

TEST(BoundsCalculatorStateTest, FailabilityChangesAreQueuedAndNothingAfterTheListenerLeaves) {
  Fixture f;
  const PNode x = f.integer(0, 10);
  const PNode s = f.sum({x});
  BoundsCalculatorState state(f.preprocessor);
  {
    BoundsCalculatorListener listener(state);
    x.setFailable(true);
  }
  EXPECT_EQ(drain(state), (std::vector<std::uint32_t>{x.index, s.index}));
  // The listener went out of scope with the block above, so neither this change of bounds nor the
  // next change of failability may reach the queue.
  x.setBounds({3, 4});
  s.setFailable(true);
  EXPECT_TRUE(state.queueEmpty());
  EXPECT_TRUE(f.dag().domainListeners().empty());
}

TEST(BoundsCalculatorStateTest, ClearingTheQueueResetsTheBitsToTheNodeCount) {
  Fixture f;
  const PNode x = f.integer(0, 1);
  BoundsCalculatorState state(f.preprocessor);
  state.push(x.index);
  state.push(x.index);
  EXPECT_EQ(state.queueSize(), 1u);
  const PNode late = f.integer(0, 1);  // made after the state: the bits grow
  state.push(late.index);
  EXPECT_TRUE(state.inQueue(late.index));
  // Clearing has to reset the mark of the late node too, although its index lies beyond the node
  // count the state began with.
  state.clearQueue();
  EXPECT_TRUE(state.queueEmpty());
  EXPECT_FALSE(state.inQueue(x.index));
  EXPECT_FALSE(state.inQueue(late.index));
}

TEST(BoundsCalculatorStateTest, AnIncompleteInferenceSetsThePreprocessorMarkForGood) {
  Fixture f;
  f.integer(0, 1);
  {
    BoundsCalculatorState state(f.preprocessor);
    // Building the state registers one listener on its own inference, and that listener carries
    // the notices on to the preprocessor.
    ASSERT_EQ(state.inference().failabilityListeners().size(), 1u);
    EXPECT_FALSE(f.preprocessor.incompleteFailabilityInference());
    notifyInferenceIncomplete(state.inference());
    notifyInferenceIncomplete(state.inference());
    EXPECT_TRUE(f.preprocessor.incompleteFailabilityInference());
  }
  // Checked after the state is gone: the mark belongs to the preprocessor and outlives the state
  // that set it.
  EXPECT_TRUE(f.preprocessor.incomplete());
}

TEST(BoundsCalculatorStateTest, TheStopFlagOfThePreprocessorIsSeen) {
  Fixture f;
  BoundsCalculatorState state(f.preprocessor);
  EXPECT_FALSE(state.stopRequested());
  // Raised after the state was built, so the state must look at the flag on each request and not
  // keep its first value.
  f.stop = true;
  EXPECT_TRUE(state.stopRequested());
}

TEST(BoundsCalculatorStateTest, TheForwardRefreshIntersectsWithTheOperandsRange) {
  // The node's own bounds are cut with [1, 7]: [5, 20] becomes [5, 7], while [8, 9] has nothing in
  // common with it and ends up empty, written here as {1, -1}.
  struct Case {
    DoubleInterval own;
    DoubleInterval expected;
  };
  // x in [0, 3], y in [1, 4]: x + y in [1, 7].
  const Case cases[] = {
      {{-kInf, kInf}, {1, 7}},
      {{5, 20}, {5, 7}},
      {{8, 9}, {1, -1}},
  };
  // The steps are called without a sweep around them, so the test sets downward rounding itself,
  // and the guard restores the former mode.
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  for (const Case& c : cases) {
    Fixture f;
    const PNode s = f.sum({f.integer(0, 3), f.integer(1, 4)}, c.own);
    forwardRefresh(s);
    EXPECT_TRUE(sameBounds(s, c.expected)) << s.toString();
    // The sum is non-failable, so the stop test holds exactly where the refresh left it empty.
    EXPECT_EQ(stopTest(s), c.expected.isEmpty()) << s.toString();
  }
}

TEST(BoundsCalculatorStateTest, TheBackwardPushNarrowsOperands) {
  Fixture f;
  const PNode x = f.integer(0, 10);
  const PNode y = f.integer(0, 10);
  const PNode s = f.sum({x, y}, {15, 20});
  RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  SupersetFamilyCache cache;
  // Each operand must make up what the other cannot: 15 - 10 = 5 at least. The upper end gives 20
  // - 0 = 20, which is above 10 and changes nothing.
  backwardPush(s, cache, true);
  EXPECT_TRUE(sameBounds(x, {5, 10})) << x.toString();
  EXPECT_TRUE(sameBounds(y, {5, 10})) << y.toString();
}

TEST(BoundsCalculatorStateTest, OnlyANonFailableEmptyNodeStopsAPass) {
  Fixture f;
  const PNode x = f.integer(1, -1);
  EXPECT_TRUE(stopTest(x));
  x.setFailable(true);
  EXPECT_FALSE(stopTest(x));
}

}  // namespace
}  // namespace vorlan
