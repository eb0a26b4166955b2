/*
 * Checks the arithmetic that rules use to compare, round, move and share out an excess. The
 * comparisons and splits are called directly with plain numbers, while rounding, slack and moves
 * need a bench for bounds, node types and the committed values. Slack says how far a term may
 * drop, a split divides the excess into shares, and the move functions turn a share into a new
 * node value. Integer and double variants are checked side by side because they differ in
 * tolerance and rounding.
 */
#include "localsearch/rules/scalar/RuleTermMoves.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/rules/scalar/LinearRuleModel.h"

namespace vorlan {
namespace rule_term_moves_test {

using testing_linear_rule::LinearBench;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2^63 is exact as a double, while the largest 64-bit integer, 2^63 - 1, is not; that makes this
// the first double out of range.
constexpr double kTwo63 = 9223372036854775808.0;

// The integer comparisons first cut both operands to 64-bit integers, toward zero and saturating,
// so 1e19 and 2e19 compare equal. A NaN on either side makes all three answers false, so a failed
// leq must not be read as greater.
TEST(RuleTermMovesTest, IntegerComparisons) {
  struct Case {
    double a, b;
    bool leq, less, greater;
  };
  const Case cases[] = {
      {0.7, 0, true, false, false},       // truncated to 0
      {-0.7, 0, true, false, false},      // toward zero
      {1.2, 1, true, false, false},
      {2, 1.9, false, false, true},
      {1, 2, true, true, false},
      {kNaN, 0, false, false, false},
      {0, kNaN, false, false, false},
      {1e19, 2e19, true, false, false},   // both saturate at 2^63 - 1
      {kInf, kTwo63, true, false, false},
      {-kInf, -1e19, true, false, false}, // both at -2^63 + 1
      {-1e19, 0, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(lessOrEqualInt64(c.a, c.b), c.leq);
    EXPECT_EQ(lessInt64(c.a, c.b), c.less);
    EXPECT_EQ(greaterInt64(c.a, c.b), c.greater);
  }
  // The double comparisons work with a tolerance instead: a difference of 5e-7 counts as equal,
  // one of 1e-5 does not.
  EXPECT_TRUE(RuleArithmetic<double>::leq(5e-7, 0));
  EXPECT_FALSE(RuleArithmetic<double>::less(0, 5e-7));
  EXPECT_FALSE(RuleArithmetic<double>::greater(5e-7, 0));
  EXPECT_TRUE(RuleArithmetic<double>::greater(1e-5, 0));
  EXPECT_FALSE(RuleArithmetic<double>::leq(kNaN, 0));
}

// An integer node in [0, 10] (node 0), a float node in [-1.5, 2.5] (node 1).
TEST(RuleTermMovesTest, RoundAndClamp) {
  LinearBench lb({{0, 10, 5, 5}, {-1.5, 2.5, 0, 0, true}}, true);
  const KernelDag& kernel = lb.bench.kernel;
  // The sign of coef picks the rounding side so that the term never ends above its target: a
  // target of 3.5 becomes 3 for coefficient 1 and 4 for coefficient -1, as -4 <= -3.5.
  struct Case {
    NodeIndex node;
    double coef, target, expected;
  };
  const Case cases[] = {
      {0, 1, 3.9999999, 4},   // floor(3.9999999 + 1e-6) = 4
      {0, 1, 3.999, 3},
      {0, 1, 3.5, 3},
      {0, -1, 3.5, 4},
      {0, -1, 4.0000001, 4},  // ceil(4.0000001 - 1e-6) = 4
      {0, 2, -3, 0},          // clamped at the lower bound
      {0, -2, 12.5, 10},      // clamped at the upper bound
      {0, 1, kNaN, kNaN},
      {0, 1, 1e19, kNaN},     // no integer: undefined
      {0, -1, -kInf, kNaN},
      {1, 1, 0.3, 0.3},       // a float is only clamped
      {1, 1, 3, 2.5},
      {1, -1, -7, -1.5},
      {1, 1, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "node " << c.node << " coef " << c.coef << " target " << c.target);
    const double r = roundAndClamp(kernel, c.node, c.coef, c.target);
    // NaN is unequal to itself, so the undefined results need their own check.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r));
    } else {
      EXPECT_EQ(r, c.expected);
    }
  }
}

// Node 0: integer [0, 10], committed 5; node 1 float [0, 4], committed 2.
TEST(RuleTermMovesTest, SlackFollowsTheMoveAndTheFloatSwitch) {
  // Slack is measured in units of the left side, that is the distance times the size of the
  // coefficient. An integer lowered to 4 with coefficient -3 has slack 0, while the float at 2 may
  // rise to 4 and yields 3 * 2 = 6.
  struct Case {
    const char* name;
    double t0;
    bool floatsAllowed;
    double coef;
    double slack0, slack1;
  };
  const Case cases[] = {
      {"untouched, positive coefficient: distance to the lower bound", 5, true, 2, 10, 4},
      {"untouched, negative coefficient: distance to the upper bound", 5, true, -1, 5, 2},
      {"raised by the move: may not fall", 6, true, 1, 0, 2},
      {"raised by the move: may rise", 6, true, -1, 4, 2},
      {"lowered by the move: may not rise", 4, true, -3, 0, 6},
      {"at the lower bound: no room to fall", 0, true, 1, 0, 2},
      {"floats may not move", 5, false, 1, 5, 0},
      {"a coefficient of 0", 5, true, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LinearBench lb({{0, 10, 5, c.t0}, {0, 4, 2, 2, true}}, c.floatsAllowed);
    // No rule is needed here; the network is started empty, just to supply move directions and the
    // float switch.
    lb.bench.start({});
    lb.applyMove();
    EXPECT_EQ(termSlack(*lb.bench.network, 0, c.coef), c.slack0);
    EXPECT_EQ(termSlack(*lb.bench.network, 1, c.coef), c.slack1);
  }
}

TEST(RuleTermMovesTest, MovesReportWhetherTheValueChanged) {
  LinearBench lb({{0, 10, 5, 5}, {0, 4, 2, 2, true}}, true);
  lb.bench.start({});
  RulesNetwork& network = *lb.bench.network;
  // A positive coefficient pushes its node to the lower bound and a negative one to the upper
  // bound, since both make the term as small as it can be.
  EXPECT_TRUE(pushToBound(network, 0, 1));
  EXPECT_EQ(lb.bench.t(0), 0);
  EXPECT_FALSE(pushToBound(network, 0, 1));
  EXPECT_TRUE(pushToBound(network, 0, -1));
  EXPECT_EQ(lb.bench.t(0), 10);
  // The shift of 5 is divided by the coefficient 2. Rounding down to 7 lowers the term by 6, so at
  // least the requested amount is gained.
  EXPECT_TRUE(shiftTerm(network, 0, 2, 5));  // 10 - 2.5 rounds down to 7
  EXPECT_EQ(lb.bench.t(0), 7);
  EXPECT_TRUE(shiftTerm(network, 1, -2, -1));  // a float takes 2 - 0.5 exactly
  EXPECT_EQ(lb.bench.t(1), 1.5);
  // An undefined target leaves the value alone and reports no change, as does 7.2 below, which
  // rounds to the 7 already held.
  EXPECT_FALSE(assignRounded(network, 0, 1, kNaN));
  EXPECT_EQ(lb.bench.t(0), 7);
  EXPECT_FALSE(assignRounded(network, 0, 1, 7.2));
  // An integer 0 and -0 are one value.
  EXPECT_TRUE(pushToBound(network, 0, 1));
  EXPECT_FALSE(lb.bench.dag.assignValue(0, -0.0));
  lb.bench.dag.rollback();
  EXPECT_EQ(lb.bench.t(0), 5);
  EXPECT_EQ(lb.bench.t(1), 2);
}

TEST(RuleTermMovesTest, SplitsShareTheWholeExcess) {
  for (const double e : {1.0, 2.0, 3.0, 7.0, 100.0}) {
    for (std::uint32_t way = 0; way < 13; ++way) {
      SCOPED_TRACE(testing::Message() << "e " << e << " way " << way);
      // The seed differs for each way, so the ways that draw do not all see the same numbers.
      RandomGenerator random(way * 31 + 5);
      const std::array<double, 3> l = splitInThreeWay<long long>(random, e, way);
      // Exact equality is fair here: the shares are small whole numbers, which doubles add without
      // error. The double splits below get a relative tolerance.
      EXPECT_EQ(l[0] + l[1] + l[2], e);
      for (const double s : l) {
        EXPECT_EQ(s, std::floor(s));
        EXPECT_GE(s, 0);  // a negative share would move its term the wrong way
      }
      const std::array<double, 3> d = splitInThreeWay<double>(random, e, way);
      for (const double s : d) EXPECT_GE(s, 0);
      EXPECT_NEAR(d[0] + d[1] + d[2], e, 1e-9 * e);
    }
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
      RandomGenerator random(seed);
      const auto [p, q] = splitInTwo<long long>(random, e);
      EXPECT_EQ(p + q, e);
      EXPECT_GE(p, 0);
      EXPECT_GE(q, 0);
    }
  }
  // Way 9 of an excess of 2 is (1, 1, 0); halves round up.
  RandomGenerator random(1);
  EXPECT_EQ(splitInThreeWay<long long>(random, 2, 9), (std::array<double, 3>{1, 1, 0}));
  // The half of 3 is 2, leaving 1 for the other share. NaN and 1e300 have no 64-bit integer, so
  // their half is undefined.
  EXPECT_EQ(splitHalf(3), 2);
  EXPECT_EQ(splitHalf(2), 1);
  EXPECT_TRUE(std::isnan(splitHalf(kNaN)));
  EXPECT_TRUE(std::isnan(splitHalf(1e300)));
}

// An excess at or beyond 2^63 saturates before the draw: the random share
// is an integer in [1, 2^63 - 1].
TEST(RuleTermMovesTest, RandomSharesOfHugeExcesses) {
  for (const double e : {kTwo63, 1e19, 1e300, kInf}) {
    for (std::uint32_t seed = 0; seed < 10; ++seed) {
      SCOPED_TRACE(testing::Message() << "e " << e << " seed " << seed);
      RandomGenerator random(seed);
      const double r = splitRandom(random, e);
      EXPECT_GE(r, 1);
      EXPECT_LT(r, kTwo63);
      EXPECT_EQ(r, std::floor(r));
      for (std::uint32_t way = 10; way < 13; ++way) {
        // These ways draw random shares. For an infinite excess the remainder is still infinite
        // and fails the range test, which is why two shares are required to pass and not three.
        const std::array<double, 3> s = splitInThreeWay<long long>(random, e, way);
        int nbDrawn = 0;
        for (const double x : s) {
          if (x >= 1 && x < kTwo63 && x == std::floor(x)) ++nbDrawn;
        }
        EXPECT_GE(nbDrawn, 2);  // r1 and r2; the rest holds what is left
      }
    }
  }
  // Small excesses take the share 1 without a draw.
  RandomGenerator random(3);
  // An unchanged state proves that the shares below were fixed without using up a random number,
  // which keeps later draws the same.
  const std::uint32_t state = random.state();
  EXPECT_EQ(splitRandom(random, 2), 1);
  EXPECT_EQ(splitRandom(random, 2.9), 1);
  EXPECT_EQ(random.state(), state);
  // Covers a small limit, one wider than 32 bits and one next to the top of the signed range; the
  // result must stay strictly below each.
  for (std::uint64_t n : {std::uint64_t{5}, std::uint64_t{1} << 40, (std::uint64_t{1} << 63) - 2}) {
    for (int i = 0; i < 20; ++i) EXPECT_LT(drawBelow(random, n), n);
  }
}

}  // namespace rule_term_moves_test
}  // namespace vorlan
