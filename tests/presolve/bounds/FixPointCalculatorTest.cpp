#include "presolve/bounds/FixPointCalculator.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <string>

#include "presolve/bounds/BoundsCalculatorState.h"
#include "presolve/bounds/BoundsTestSupport.h"
#include "presolve/graph/PDagWeightedSize.h"

namespace vorlan {
namespace fix_point_calculator_test {

using bounds_test::Fixture;
using bounds_test::sameBounds;
using bounds_test::TraceCapture;

constexpr FixPointCalculatorSettings kDefaults{1000, 4, 25, 20000000};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// x, y, z in [0, 10]; s1 = x + y in [15, 20]; s2 = x + z in [0, 8]. Only
// a second visit of s1 after s2 narrowed x gives y >= 7.
struct TwoSums {
  explicit TwoSums(Fixture& f)
      : x(f.integer(0, 10)), y(f.integer(0, 10)), z(f.integer(0, 10)), s1(f.sum({x, y}, {15, 20})),
        s2(f.sum({x, z}, {0, 8})) {}
  PNode x, y, z, s1, s2;
};

TEST(FixPointCalculatorTest, TheQueueIsWorkedOffUntilNothingChanges) {
  Fixture f;
  const TwoSums g(f);
  BoundsCalculatorState state(f.preprocessor);
  state.push(g.s1.index);
  TraceCapture capture(4);
  FixPointCalculator(f.dag(), kDefaults).run(state);
  EXPECT_TRUE(sameBounds(g.x, {5, 8})) << g.x.toString();
  EXPECT_TRUE(sameBounds(g.y, {7, 10})) << g.y.toString();
  EXPECT_TRUE(sameBounds(g.z, {0, 3})) << g.z.toString();
  EXPECT_TRUE(sameBounds(g.s2, {5, 8})) << g.s2.toString();
  EXPECT_TRUE(state.queueEmpty());
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_TRUE(contains(capture.handler.text, "Fix point reached (")) << capture.handler.text;
  EXPECT_FALSE(f.preprocessor.incompleteFailabilityInference());
}

TEST(FixPointCalculatorTest, AnEmptyQueueReachesTheFixPointAtOnce) {
  Fixture f;
  const TwoSums g(f);
  BoundsCalculatorState state(f.preprocessor);
  TraceCapture capture(4);
  FixPointCalculator(f.dag(), kDefaults).run(state);
  EXPECT_TRUE(sameBounds(g.x, {0, 10}));
  EXPECT_TRUE(contains(capture.handler.text, "Fix point reached (1000 credit remaining)")) << capture.handler.text;
}

// The credits: the larger of the floor and the multiple of the weighted
// size, and the at-engine's multiple capped by its maximum.
TEST(FixPointCalculatorTest, TheCreditsFollowTheWeightedSize) {
  struct Case {
    FixPointCalculatorSettings settings;
    std::string lines;
  };
  // Weighted size of TwoSums: 3 leaves + 2 sums of 2 operands = 3 + 6 = 9.
  const Case cases[] = {
      {{1000, 4, 25, 20000000}, "AtFailableEngine max credit = 225\n<pp...> Fix point max credit = 1000\n"},
      {{10, 4, 25, 100}, "AtFailableEngine max credit = 100\n<pp...> Fix point max credit = 36\n"},
      {{0, 0, 0, 0}, "AtFailableEngine max credit = 0\n<pp...> Fix point max credit = 0\n"},
  };
  for (const Case& c : cases) {
    Fixture f;
    const TwoSums g(f);
    ASSERT_EQ(weightedSize(f.dag(), 1), 9u);
    BoundsCalculatorState state(f.preprocessor);
    TraceCapture capture(4);
    FixPointCalculator(f.dag(), c.settings).run(state);
    EXPECT_TRUE(contains(capture.handler.text, c.lines)) << capture.handler.text;
  }
}

// A node the credit cannot pay for stays queued: the fix point is not
// reached, and the failability inference is marked incomplete.
TEST(FixPointCalculatorTest, ANodeLeftForLackOfCreditMeansTheFixPointIsNotReached) {
  Fixture f;
  const TwoSums g(f);
  BoundsCalculatorState state(f.preprocessor);
  state.push(g.s1.index);
  TraceCapture capture(4);
  FixPointCalculator(f.dag(), FixPointCalculatorSettings{0, 0, 25, 20000000}).run(state);
  EXPECT_TRUE(sameBounds(g.x, {0, 10})) << g.x.toString();
  EXPECT_EQ(state.queueSize(), 1u);
  EXPECT_TRUE(contains(capture.handler.text, "Fix point not reached (1 nodes still in queue)"))
      << capture.handler.text;
  EXPECT_FALSE(contains(capture.handler.text, "Fix point reached (")) << capture.handler.text;
  EXPECT_TRUE(f.preprocessor.incompleteFailabilityInference());
}

// A credit of 5 pays for the visit of s1 (cost 3) and one more: the run
// stops with the rest of the work queued.
TEST(FixPointCalculatorTest, TheCreditEndsTheRunPartWay) {
  Fixture f;
  const TwoSums g(f);
  BoundsCalculatorState state(f.preprocessor);
  state.push(g.s1.index);
  TraceCapture capture(4);
  FixPointCalculator(f.dag(), FixPointCalculatorSettings{5, 0, 25, 20000000}).run(state);
  EXPECT_TRUE(sameBounds(g.x, {5, 10})) << g.x.toString();
  EXPECT_TRUE(sameBounds(g.y, {5, 10})) << g.y.toString();
  EXPECT_FALSE(state.queueEmpty());
  EXPECT_TRUE(contains(capture.handler.text, "Fix point not reached (")) << capture.handler.text;
  EXPECT_TRUE(f.preprocessor.incompleteFailabilityInference());
}

TEST(FixPointCalculatorTest, AStopRequestLeavesTheWorkQueuedAndTheBoundsSound) {
  Fixture f;
  const TwoSums g(f);
  BoundsCalculatorState state(f.preprocessor);
  state.push(g.s1.index);
  f.stop = true;
  TraceCapture capture(4);
  FixPointCalculator(f.dag(), kDefaults).run(state);
  EXPECT_TRUE(sameBounds(g.x, {0, 10})) << g.x.toString();
  EXPECT_EQ(state.queueSize(), 1u);
  EXPECT_TRUE(contains(capture.handler.text, "Fix point not reached (1 nodes still in queue)"))
      << capture.handler.text;
  EXPECT_TRUE(f.preprocessor.incompleteFailabilityInference());
}

// s = x with x in [0, 3] and s in [5, 6]: s admits no value. The loop ends
// there, without a line and without the incomplete notice.
TEST(FixPointCalculatorTest, AnInconsistentNodeEndsTheRunSilently) {
  Fixture f;
  const PNode x = f.integer(0, 3);
  const PNode s = f.sum({x}, {5, 6});
  const PNode other = f.integer(0, 1);
  BoundsCalculatorState state(f.preprocessor);
  state.push(s.index);
  state.push(other.index);
  TraceCapture capture(4);
  FixPointCalculator(f.dag(), kDefaults).run(state);
  EXPECT_TRUE(s.isInconsistent()) << s.toString();
  EXPECT_FALSE(contains(capture.handler.text, "Fix point reached (")) << capture.handler.text;
  EXPECT_FALSE(contains(capture.handler.text, "Fix point not reached (")) << capture.handler.text;
  EXPECT_TRUE(state.inQueue(other.index));
  EXPECT_FALSE(f.preprocessor.incompleteFailabilityInference());
}

}  // namespace
}  // namespace vorlan
