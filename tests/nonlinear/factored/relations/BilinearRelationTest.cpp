/*
 * Checks the relation z = x * y, from index handling and bound propagation to derivatives,
 * branching statistics, direction locks and linear relaxation rows. Propagation tests put the
 * factors at variables 0 and 1 and the result at 2; derivative and relaxation tests put the result
 * at 0. Bounds are tightened under upward rounding, and the outcome is compared with hand-computed
 * boxes and, for random boxes, with exact products in higher precision. Derivative and sparse
 * value calls take no point and work from what an earlier evaluation stored, so the order of calls
 * matters there.
 */
#include "nonlinear/factored/relations/BilinearRelation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"
#include "nonlinear/minlp/relaxations/RelaxationRowLists.h"

#include "../RelationTestSupport.h"

namespace vorlan {
namespace bilinear_relation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

using relation_test_support::Var;
using relation_test_support::boundsText;
using relation_test_support::makeDomain;

// The constructor sorts the factors, and each operation that changes indices must restore that
// order, because later code may rely on factor1 being the smaller index.
TEST(BilinearRelationTest, FactorsAreKeptInIncreasingOrder) {
  const BilinearRelation r(0, 7, 2);
  EXPECT_EQ(r.factor1, 2u);
  EXPECT_EQ(r.factor2, 7u);
  EXPECT_EQ(r.result, 0u);
  EXPECT_EQ(r.toString(), "x0 = x2 * x7");

  // Entry v is the new index of variable v; only entries 0, 2 and 7 matter for this relation.
  const std::vector<std::uint64_t> map = {5, 9, 4, 0, 0, 0, 0, 1};
  for (int operation = 0; operation < 3; ++operation) {
    // Each operation starts from a fresh relation, so all three must reach the same result
    // independently.
    BilinearRelation s(0, 7, 2);
    if (operation == 0) s.renumberVariables(map);
    if (operation == 1) s.permuteVariables(map);
    if (operation == 2) s.mergeVariables(map, 0.5);
    // x2 -> 4 and x7 -> 1: the factors swap.
    EXPECT_EQ(s.factor1, 1u) << operation;
    EXPECT_EQ(s.factor2, 4u) << operation;
    EXPECT_EQ(s.result, 5u) << operation;
    EXPECT_EQ(s.toString(), "x5 = x1 * x4") << operation;
  }
  BilinearRelation s(5, 1, 2);
  // An entry for the factor x1 must leave the relation's variables as they were.
  s.substituteVariables({{1, 2.0, 3.0}}, 0.0);
  EXPECT_EQ(s.toString(), "x5 = x1 * x2");
}

TEST(BilinearRelationTest, StructureAndCounts) {
  const BilinearRelation r(2, 0, 1);
  // Going through the base class reference checks the overrides that generic code would reach.
  const FactoredConstraint& c = r;
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c.nbVariables(), 3u);
  EXPECT_FALSE(c.isLinear());
  EXPECT_FALSE(c.isConvex());
  EXPECT_TRUE(c.isValid());
  // The only nonzero second derivative is the mixed one of the two factors, stored once and used
  // twice in a product. The penalty term couples all three variables, which gives the 6 entries of
  // one triangle of a 3 x 3 matrix.
  EXPECT_EQ(c.nbHessianEntries(), 1u);
  EXPECT_EQ(c.nbPenaltyHessianEntries(), 6u);
  EXPECT_EQ(c.hessianProductCost(), 2u);
  EXPECT_EQ(c.penaltyHessianProductCost(), 6u);
  const NlpParameters parameters;
  std::vector<double> work;
  EXPECT_EQ(c.scalingFactor(parameters, {-1, -1, -1}, {1, 1, 1}, work), 1.0);
  // The scale is the magnitude of the result, but at least 1, so z = -0.25 gives 1 and z = -40
  // gives 40.
  EXPECT_EQ(c.violationScale({0, 0, -0.25}), 1.0);
  EXPECT_EQ(c.violationScale({0, 0, -40}), 40.0);
  const auto domain = makeDomain({{-1, 1}, {-1, 1}, {-1, 1}});
  EXPECT_FALSE(c.isMonotone(*domain));
}

// One factor must be integer with bounds exactly [0, 1]; the other may then be any bounded
// variable. Integrality alone is not enough, as [0, 2] and [-1, 1] show, and neither is a
// continuous [0, 1].
TEST(BilinearRelationTest, MilpRepresentableWithOneBinaryFactor) {
  struct Case {
    Var x, y;
    bool representable;
  };
  const std::vector<Case> cases = {
      {{0, 1, true}, {-5.5, 3}, true},
      {{-2, 7}, {0, 1, true}, true},
      {{0, 1, false}, {0, 1, false}, false},  // continuous [0, 1]
      {{0, 2, true}, {-1, 1, true}, false},
      {{0, 1, true}, {0, 1, true}, true},
  };
  for (const Case& c : cases) {
    const auto domain = makeDomain({c.x, c.y, {-kInf, kInf}});
    EXPECT_EQ(BilinearRelation(2, 0, 1).isMilpRepresentable(*domain), c.representable)
        << c.x.lo << " " << c.x.hi << " " << c.y.lo << " " << c.y.hi;
  }
}

TEST(BilinearRelationTest, ComputeValueSolvesForAnyVariable) {
  struct Case {
    std::uint64_t variable;
    std::vector<double> point, expected;
  };
  const std::vector<Case> cases = {
      {2, {3, -4, 0}, {3, -4, -12}},
      {0, {0, -4, 10}, {-2.5, -4, 10}},
      {1, {4, 0, 10}, {4, 2.5, 10}},
      {0, {0, 0, 10}, {-kInf, 0, 10}},  // no guard: 10 / -0
  };
  const auto domain = makeDomain({{-kInf, kInf}, {-kInf, kInf}, {-kInf, kInf}});
  for (const Case& c : cases) {
    BilinearRelation r(2, 0, 1);
    std::vector<double> point = c.point;
    // The sign of zero decides the sign of the infinite quotient. The table can still list 0 in
    // the expected point, because -0.0 and 0 compare equal.
    if (c.variable == 0 && c.point[1] == 0) point[1] = -0.0;
    r.computeValue(point, c.variable, *domain);
    EXPECT_EQ(point, c.expected) << c.variable;
  }
}

// One integer factor proves nothing about the product, for example 1 * 0.5, so both flags are
// needed.
TEST(BilinearRelationTest, IntegralFactorsMakeAnIntegralResult) {
  struct Case {
    bool x, y, z;
  };
  for (const Case& c : std::vector<Case>{{true, true, true}, {true, false, false}, {false, true, false}}) {
    const auto domain = makeDomain({{0, 5, c.x}, {0, 5, c.y}, {0, 25}});
    BilinearRelation(2, 0, 1).inferIntegrality(*domain);
    EXPECT_EQ(domain->integer[2], c.z) << c.x << c.y;
  }
}

// Only the signs of the bounds are used, and a new end is 0. With z >= 0.5 and x in [0, 2], y
// rises to 0, although division would give 0.25. Going back from z needs a strict sign: if z may
// be 0, then x = 0 permits y = -3, so y keeps its bounds.
TEST(BilinearRelationTest, SignPropagation) {
  struct Case {
    std::string name;
    std::vector<Var> before;  // x, y, z
    std::vector<Var> after;
  };
  const std::vector<Case> cases = {
      {"x >= 0, y <= 0: z <= 0", {{0, 2}, {-3, 0}, {-10, 10}}, {{0, 2}, {-3, 0}, {-10, 0}}},
      {"x, y >= 0: z >= 0", {{0, 2}, {1, 3}, {-10, 10}}, {{0, 2}, {1, 3}, {0, 10}}},
      {"x, y <= 0: z >= 0", {{-2, 0}, {-3, -1}, {-10, 10}}, {{-2, 0}, {-3, -1}, {0, 10}}},
      {"z > 0, x >= 0: y >= 0", {{0, 2}, {-3, 3}, {0.5, 10}}, {{0, 2}, {0, 3}, {0.5, 10}}},
      {"z >= 0 touching 0, x >= 0: nothing on y", {{0, 2}, {-3, 3}, {0, 10}}, {{0, 2}, {-3, 3}, {0, 10}}},
      {"z < 0, x <= 0: y >= 0", {{-2, 0}, {-3, 3}, {-10, -1}}, {{-2, 0}, {0, 3}, {-10, -1}}},
      {"z < 0, x >= 0: y <= 0", {{0, 2}, {-3, 3}, {-10, -1}}, {{0, 2}, {-3, 0}, {-10, -1}}},
      {"z > 0, y <= 0: x <= 0", {{-2, 2}, {-3, -1}, {1, 10}}, {{-2, 0}, {-3, -1}, {1, 10}}},
      {"z < 0, y >= 0: x <= 0", {{-2, 2}, {1, 3}, {-5, -1}}, {{-2, 0}, {1, 3}, {-5, -1}}},
      {"all signs open", {{-2, 2}, {-3, 3}, {-5, 5}}, {{-2, 2}, {-3, 3}, {-5, 5}}},
  };
  for (const Case& c : cases) {
    const auto domain = makeDomain(c.before);
    BilinearRelation(2, 0, 1).propagateSigns(*domain);
    for (std::size_t v = 0; v < 3; ++v) {
      EXPECT_EQ(domain->lowerBounds[v], c.after[v].lo) << c.name << ": x" << v;
      EXPECT_EQ(domain->upperBounds[v], c.after[v].hi) << c.name << ": x" << v;
    }
  }
}

TEST(BilinearRelationTest, SignPropagationKeepsNanBounds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Both factors are nonnegative, which would raise z's lower end to 0 if it were not NaN.
  const auto domain = makeDomain({{0, 2}, {1, 3}, {nan, 10}});
  BilinearRelation(2, 0, 1).propagateSigns(*domain);
  EXPECT_TRUE(std::isnan(domain->lowerBounds[2]));
}

// One box before and after tightening. Contradictory cases leave the expected box empty, and only
// the ends of the expected intervals are compared, not their flags.
struct PropagationCase {
  std::string name;
  std::vector<Var> before;  // x, y, z
  std::vector<Var> after;
  bool consistent;
};

// Checks each end twice: it must not cut into the exact interval, and it must stay close to it.
// The first check alone would accept a propagation that does nothing.
void runPropagationCases(const std::vector<PropagationCase>& cases) {
  for (const PropagationCase& c : cases) {
    const auto domain = makeDomain(c.before);
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      BilinearRelation(2, 0, 1).tightenBounds(*domain);
    }
    EXPECT_EQ(domain->consistent, c.consistent) << c.name << ": " << boundsText(*domain);
    // This also keeps the loop below from indexing the empty expected box.
    if (!c.consistent) continue;
    for (std::size_t v = 0; v < 3; ++v) {
      // Outward rounding may leave an end a few units in the last place
      // outside the exact value, never inside it.
      const double lo = c.after[v].lo, hi = c.after[v].hi;
      EXPECT_LE(domain->lowerBounds[v], lo) << c.name << ": x" << v << " " << boundsText(*domain);
      EXPECT_GE(domain->upperBounds[v], hi) << c.name << ": x" << v << " " << boundsText(*domain);
      // Infinite ends need plain equality, because the difference of two equal infinities is NaN
      // and would fail a distance check.
      if (std::isfinite(lo)) {
        // The tolerance is absolute up to magnitude 1 and relative above it, so an end of 8 may be
        // off by 3.2e-15.
        EXPECT_NEAR(domain->lowerBounds[v], lo, 4e-16 * std::max(1.0, std::fabs(lo))) << c.name;
      } else {
        EXPECT_EQ(domain->lowerBounds[v], lo) << c.name;
      }
      if (std::isfinite(hi)) {
        EXPECT_NEAR(domain->upperBounds[v], hi, 4e-16 * std::max(1.0, std::fabs(hi))) << c.name;
      } else {
        EXPECT_EQ(domain->upperBounds[v], hi) << c.name;
      }
    }
  }
}

// Traces forward and backward steps by hand. Forward, [1, 2] * [3, 4] gives [3, 8]; backward, z <=
// 4 and y >= 3 limit x to 4/3. An integer z with product range [1.5, 5] is rounded inward to [2,
// 5].
TEST(BilinearRelationTest, BoundPropagationExamples) {
  // Where y in [-1, 1] divides z in [1, 2], x must be <= -1 or >= 1. A box [-10, 10] meets both
  // parts, so their hull changes nothing; [0.5, 10] meets only the positive part and becomes [1,
  // 10].
  runPropagationCases({
      {"forward", {{1, 2}, {3, 4}, {-kInf, kInf}}, {{1, 2}, {3, 4}, {3, 8}}, true},
      // The y step divides by x's bounds from before the x step.
      {"backward on x", {{1, 2}, {3, 4}, {3, 4}}, {{1, 4.0 / 3}, {3, 4}, {3, 4}}, true},
      {"z = 0 with x nonzero fixes y", {{1, 2, false, true}, {-3, 5}, {0, 0}}, {{1, 2}, {0, 0}, {0, 0}}, true},
      {"z = 0 with y nonzero fixes x", {{-3, 5}, {1, 2, false, true}, {0, 0}}, {{0, 0}, {1, 2}, {0, 0}}, true},
      {"z = 0, x nonzero, y away from 0", {{1, 2, false, true}, {1, 2}, {0, 0}}, {}, false},
      // Division by an interval holding 0: the hull of both sides.
      {"divisor holds 0, both sides", {{-10, 10}, {-1, 1}, {1, 2}}, {{-10, 10}, {-1, 1}, {1, 2}}, true},
      {"divisor holds 0, one side", {{0.5, 10}, {-1, 1}, {1, 2}}, {{1, 10}, {0.1, 1}, {1, 2}}, true},
      {"numerator and divisor hold 0", {{-3, 7}, {-1, 2}, {-1, 1}}, {{-3, 7}, {-1, 2}, {-1, 1}}, true},
      {"sign of the quotient", {{-5, 5}, {2, 4}, {-8, -2}}, {{-4, -0.5}, {2, 4}, {-8, -2}}, true},
      {"empty quotient", {{1, 2}, {1, 2}, {10, 20}}, {}, false},
      {"integer result", {{1, 2}, {1.5, 2.5}, {-kInf, kInf, true}}, {{1, 2}, {1.5, 2.5}, {2, 5}}, true},
  });
}

// A factor whose divisor interval reaches 0 can take any value far from 0:
// z = 1 = 1e40 * 1e-40 lies inside x free, y in [-1, 1], z in [1, 2], so
// x keeps both infinite bounds instead of being clipped at 1 / 5e-32; a
// divisor side thinner than 5e-32 still counts.
TEST(BilinearRelationTest, QuotientThroughZeroKeepsHugeQuotients) {
  // For the huge x, y = z / x lies between 1 / 1e41 and 2 / 1e39. In the last case the thin side
  // allows x >= 1 / 1e-33 = 1e33, which still meets the upper end 2e33; dropping that side would
  // wrongly cut x to at most -1.
  runPropagationCases({
      {"x free", {{-kInf, kInf}, {-1, 1}, {1, 2}}, {{-kInf, kInf}, {-1, 1}, {1, 2}}, true},
      {"x huge", {{1e39, 1e41}, {-1, 1}, {1, 2}}, {{1e39, 1e41}, {1e-41, 2e-39}, {1, 2}}, true},
      {"thin positive side", {{-kInf, kInf}, {-1, 1e-33}, {1, 2}}, {{-kInf, kInf}, {-1, 1e-33}, {1, 2}}, true},
      {"thin positive side, x bounded", {{-10, 2e33}, {-1, 1e-33}, {1, 2}}, {{-10, 2e33}, {-1, 1e-33}, {1, 2}},
       true},
  });
}

// Exact comparisons of a double bound with a product or quotient of two
// doubles: the product of two doubles is exact in binary128.
using Exact = __float128;

// b <= n / d exactly (d != 0).
bool atMostQuotient(double b, double n, double d) {
  // Multiplying by d avoids a rounded division but reverses the comparison for negative d. For b =
  // -3, n = 6, d = -2 the product is 6, and 6 >= 6 confirms -3 <= -3.
  const Exact bd = static_cast<Exact>(b) * static_cast<Exact>(d);
  return d > 0 ? bd <= static_cast<Exact>(n) : bd >= static_cast<Exact>(n);
}
bool atLeastQuotient(double b, double n, double d) {
  const Exact bd = static_cast<Exact>(b) * static_cast<Exact>(d);
  return d > 0 ? bd >= static_cast<Exact>(n) : bd <= static_cast<Exact>(n);
}

// A random finite end: a few significant digits or a full random double.
double randomEnd(std::mt19937_64& rng, bool positive) {
  // Positive draws start at 0.01, which keeps divisors well away from 0.
  std::uniform_real_distribution<double> u(positive ? 0.01 : -9.0, 9.0);
  double x = u(rng);
  if (positive && x <= 0) x = 0.5;
  return x;
}

// Under rounding toward +infinity every computed end lies outside the
// exact one: the forward step against the exact corner products, the
// backward steps (divisors away from 0) against the exact corner quotients.
TEST(BilinearRelationTest, OutwardRoundingOracle) {
  // The fixed seed makes every run test the same boxes.
  std::mt19937_64 rng(31337);
  int tightenedEnds = 0;
  for (int t = 0; t < 20000; ++t) {
    const bool positive = t % 2 == 0;
    Var vars[3];
    for (int v = 0; v < 3; ++v) {
      double a = randomEnd(rng, positive), b = randomEnd(rng, positive);
      if (a > b) std::swap(a, b);
      vars[v] = {a, b};
    }
    // Every third box leaves z free, so that the forward product shows up in z instead of being
    // hidden by z's own bounds.
    if (t % 3 == 0) vars[2] = {-kInf, kInf};
    // Divisors away from 0 keep the exact quotients finite.
    for (int v = 0; v < 2; ++v) {
      // The old upper end is at least 0 here, so the new one is at least 1 and the interval stays
      // ordered.
      if (vars[v].lo <= 0 && vars[v].hi >= 0) vars[v] = {0.25, vars[v].hi + 1};
    }
    const auto domain = makeDomain({vars[0], vars[1], vars[2]});
    {
      RoundingModeGuard upward(RoundingModeGuard::kUpward);
      BilinearRelation(2, 0, 1).tightenBounds(*domain);
    }
    // Random boxes can be contradictory, and then there are no ends to judge.
    if (!domain->consistent) continue;
    const double* lo = domain->lowerBounds.data();
    const double* hi = domain->upperBounds.data();
    std::ostringstream box;
    // Seventeen significant digits let a failing box be reproduced exactly.
    box.precision(17);
    for (const Var& v : vars) box << "[" << v.lo << ", " << v.hi << "] ";
    const std::string where = box.str() + "-> " + boundsText(*domain);

    // vars still holds the box from before the propagation. A product over a box takes its
    // extremes at the corners, so four products are enough.
    const double xs[2] = {vars[0].lo, vars[0].hi}, ys[2] = {vars[1].lo, vars[1].hi};
    // An end passes if it did not move inward, or if it lies on the outer side of every exact
    // corner value. Both conditions are needed, since an untouched end may lie well inside the
    // product's range.
    bool zLowSound = lo[2] <= vars[2].lo, zHighSound = hi[2] >= vars[2].hi;
    bool zLowBelowAll = true, zHighAboveAll = true;
    for (const double x : xs) {
      for (const double y : ys) {
        const Exact p = static_cast<Exact>(x) * static_cast<Exact>(y);
        zLowBelowAll = zLowBelowAll && static_cast<Exact>(lo[2]) <= p;
        zHighAboveAll = zHighAboveAll && static_cast<Exact>(hi[2]) >= p;
      }
    }
    EXPECT_TRUE(zLowSound || zLowBelowAll) << "z lower end inside: " << where;
    EXPECT_TRUE(zHighSound || zHighAboveAll) << "z upper end inside: " << where;

    // x from z (as propagated) over y's bounds, y from z over x's original
    // bounds.
    const double zs[2] = {lo[2], hi[2]};
    for (int v = 0; v < 2; ++v) {
      // Each factor is checked against the other factor's original bounds, matching the divisors
      // the propagation uses.
      const double* divisors = v == 0 ? ys : xs;
      bool lowBelowAll = true, highAboveAll = true;
      for (const double n : zs) {
        for (int k = 0; k < 2; ++k) {
          lowBelowAll = lowBelowAll && atMostQuotient(lo[v], n, divisors[k]);
          highAboveAll = highAboveAll && atLeastQuotient(hi[v], n, divisors[k]);
        }
      }
      EXPECT_TRUE(lo[v] <= vars[v].lo || lowBelowAll) << "x" << v << " lower end inside: " << where;
      EXPECT_TRUE(hi[v] >= vars[v].hi || highAboveAll) << "x" << v << " upper end inside: " << where;
      tightenedEnds += (lo[v] > vars[v].lo) + (hi[v] < vars[v].hi);
    }
    // Stops at the first failing box, so one defect does not print thousands of messages.
    if (testing::Test::HasFailure()) return;
  }
  // Without this count the test would also pass if tightening did nothing, because unmoved ends
  // are accepted.
  EXPECT_GT(tightenedEnds, 5000);
}

// The call narrows x to the part that n / d can reach. A divisor [0, 4] under [1, 2] gives x >=
// 1/4 with no upper limit. With n and d both starting at 1e-13, only the sign is used and x starts
// at 0. A numerator that counts as 0 within tolerance, over a divisor across 0, leaves x
// unchanged.
TEST(BilinearRelationTest, IntersectWithQuotient) {
  struct Case {
    std::string name;
    DoubleInterval x, n, d, expected;
  };
  const std::vector<Case> cases = {
      {"plain", {-100, 100}, {2, 6}, {1, 2}, {1, 6}},
      {"negative divisor", {-100, 100}, {2, 6}, {-2, -1}, {-6, -1}},
      {"both hold 0", {-3, 3}, {-1, 1}, {-1, 1}, {-3, 3}},
      {"numerator near 0 within tolerance", {-3, 3}, {1e-13, 1}, {-1, 1}, {-3, 3}},
      {"sign rule only", {-3, 3}, {1e-13, 1}, {1e-13, 1}, {0, 3}},
      {"divisor touching 0 from above", {-100, 100}, {1, 2}, {0, 4}, {0.25, 100}},
      {"divisor touching 0 from below", {-100, 100}, {1, 2}, {-4, 0}, {-100, -0.25}},
      {"both sides empty", {-1, 1}, {10, 20}, {-1, 1}, DoubleInterval::empty()},
      {"divisor 0", {-1, 1}, {10, 20}, {0, 0}, DoubleInterval::empty()},
  };
  RoundingModeGuard upward(RoundingModeGuard::kUpward);
  for (const Case& c : cases) {
    // x is a copy because the call narrows it in place.
    DoubleInterval x = c.x, d = c.d;
    intersectWithQuotient(x, c.n, d);
    // Emptiness is tested as a property, so the ends of an empty result do not matter.
    if (c.expected.isEmpty()) {
      EXPECT_TRUE(x.isEmpty()) << c.name << " [" << x.lo << ", " << x.hi << "]";
    } else {
      EXPECT_EQ(x.lo, c.expected.lo) << c.name;
      EXPECT_EQ(x.hi, c.expected.hi) << c.name;
    }
  }
}

// The residual is result minus product, here 5 + 6 = 11, the opposite orientation to the absolute
// value relation. Its gradient is (-x2, -x1, 1) = (3, -2, 1), listed as factor1, factor2, result.
TEST(BilinearRelationTest, ValuesAndDerivatives) {
  BilinearRelation r(0, 1, 2);  // x0 = x1 * x2
  const std::vector<double> point = {5, 2, -3};
  EXPECT_EQ(r.evaluate(point), 5 - (-6));
  r.computeDerivatives(point);
  std::vector<std::uint64_t> indices;
  // The vector starts with four stale values, so getGradient must replace the content and its
  // length and not append.
  std::vector<double> values = {1, 2, 3, 4};
  r.getGradient(&indices, &values);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{1, 2, 0}));
  EXPECT_EQ(values, (std::vector<double>{3, -2, 1}));
  std::vector<double> g(3, 0.0);
  // The accumulating calls write by variable index, so the result's entry comes first here: 2 *
  // (1, 3, -2).
  r.addScaledGradientUncompensated(g, 2);
  EXPECT_EQ(g, (std::vector<double>{2, 6, -4}));
  std::vector<CompensatedPair> acc(3);
  r.addScaledGradient(acc, 2);
  EXPECT_EQ(acc[0].sum, 2);
  EXPECT_EQ(acc[1].sum, 6);
  EXPECT_EQ(acc[2].sum, -4);

  std::vector<std::uint64_t> rows, columns;
  std::vector<double> hessian;
  r.getHessian(&rows, &columns, &hessian);
  EXPECT_EQ(rows, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(columns, (std::vector<std::uint64_t>{2}));
  EXPECT_EQ(hessian, (std::vector<double>{-1}));

  const std::vector<double> v = {1, 10, 100};
  std::vector<double> out(3, 0.0);
  // The only curvature is -1 between x1 and x2, so out[1] = 2 * -1 * 100 and out[2] = 2 * -1 * 10.
  r.addScaledHessianProduct(v, out, 2);
  EXPECT_EQ(out, (std::vector<double>{0, -200, -20}));
  std::vector<double> penalty(3, 0.0);
  r.addScaledPenaltyHessianProduct(v, penalty, 2);
  // g = (1, 3, -2) on (x0, x1, x2); g . v = 1 + 30 - 200 = -169; out = 2 g (g . v).
  EXPECT_EQ(penalty, (std::vector<double>{-338, -1014, 676}));

  DenseMatrix h{3, std::vector<double>(9, 0.0)};
  // The dense form fills both mirrored entries, whereas getHessian lists the pair once.
  r.addScaledHessianDense(h, 2);
  EXPECT_EQ(h.values, (std::vector<double>{0, 0, 0, 0, 0, -2, 0, -2, 0}));
  DenseMatrix p{3, std::vector<double>(9, 0.0)};
  // The penalty part is only the outer product 2 g g^T, with the diagonal 2, 18, 8; the curvature
  // of the relation itself is added by the separate Hessian call.
  r.addScaledPenaltyHessianDense(p, 2);
  EXPECT_EQ(p.values, (std::vector<double>{2, 6, -4, 6, 18, -12, -4, -12, 8}));
}

// The values are written in the same order in which the patterns were registered, so the two must
// change together. The pair (1, 2) appears twice, once for the Hessian and once for the penalty,
// and both entries are kept.
TEST(BilinearRelationTest, PatternsAndSparseValues) {
  BilinearRelation r(0, 1, 2);
  r.evaluate({5, 2, -3});
  SparsityPattern pattern;
  r.addHessianPattern(pattern);
  r.addPenaltyHessianPattern(pattern);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {{1, 2}, {1, 1}, {2, 2}, {0, 0},
                                                                          {1, 2}, {1, 0}, {2, 0}};
  ASSERT_EQ(pattern.entries().size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(pattern.entries()[k].row, expected[k].first) << k;
    EXPECT_EQ(pattern.entries()[k].column, expected[k].second) << k;
  }
  // Maps the k-th registered entry to its slot in values; the identity makes the write order
  // visible.
  std::vector<std::uint64_t> positions = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<double> values(9, 0.0);
  HessianValueCursor cursor{0, &positions, &values};
  r.addScaledHessianValues(cursor, 2);
  r.addScaledPenaltyHessianValues(cursor, 2);
  EXPECT_EQ(cursor.entry, 7u);
  // xv = 2, yv = -3: -w, then 9 w / 2, 4 w / 2, w / 2, xv yv w, -yv w, -xv w.
  EXPECT_EQ(values, (std::vector<double>{-2, 9, 4, 1, -12, 6, -4, 0, 0}));
  r.skipHessianValues(cursor);
  EXPECT_EQ(cursor.entry, 8u);
  // The cursor ends at 14, past the nine positions, so skipping has to move the counter without
  // touching any value.
  r.skipPenaltyHessianValues(cursor);
  EXPECT_EQ(cursor.entry, 14u);
}

// At (7, 2, 3) the violation |7 - 6| = 1 is booked in full on each factor and not on the result.
TEST(BilinearRelationTest, RecordViolationBooksOnBothFactors) {
  BranchingStatistics statistics(3);
  const BilinearRelation r(0, 1, 2);
  r.recordViolation(statistics, {7, 2, 3});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 1, 1}));
  // The call also stores the point's values in the relation, although the relation is const.
  EXPECT_EQ(r.factor1Value, 2);
  EXPECT_EQ(r.resultValue, 7);
  // A satisfied point is booked too: the sums stay, but the minimum drops to 0.
  r.recordViolation(statistics, {6, 2, 3});
  EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(statistics.minViolation[1], 0.0);
  EXPECT_EQ(statistics.maxViolation[2], 1.0);
}

// The signs of the factors decide whether directions are equal or opposite, as for the absolute
// value, and an interval across 0 locks everything. A z bound tighter than the product, such as 5
// against 8, locks everything as well. A NaN bound changes nothing here, whereas the absolute
// value relation locks both variables.
TEST(BilinearRelationTest, LockPropagation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<Var> bounds;  // x, y, z
    std::vector<std::uint16_t> before, after;
    std::deque<std::uint64_t> queue;
  };
  // The queue also fixes the visiting order: for x, y >= 0 with only x set, z is reached before y,
  // hence {2, 1}. For x <= 0, y >= 0 the code of y passes to z, but x keeps 2 within this call.
  const std::vector<Case> cases = {
      {"z tighter than the product", {{1, 2}, {3, 4}, {3, 5}}, {2, 2, 2}, {3, 3, 3}, {0, 1, 2}},
      {"z and x fixed at 0", {{0, 0}, {-1, 1}, {0, 0}}, {2, 2, 2}, {2, 2, 2}, {}},
      {"x locked both ways", {{1, 2}, {3, 4}, {3, 8}}, {3, 2, 0}, {3, 3, 3}, {1, 2}},
      {"y locked both ways", {{1, 2}, {3, 4}, {3, 8}}, {1, 3, 2}, {3, 3, 3}, {0, 2}},
      {"a sign crosses 0", {{-1, 2}, {3, 4}, {-4, 8}}, {2, 2, 2}, {3, 3, 3}, {0, 1, 2}},
      {"x, y >= 0: both same", {{1, 2}, {3, 4}, {3, 8}}, {1, 2, 2}, {1, 1, 1}, {2, 1}},
      {"x >= 0, y <= 0", {{1, 2}, {-4, -3}, {-8, -3}}, {0, 2, 2}, {0, 1, 1}, {2, 1}},
      {"x <= 0, y >= 0", {{-2, -1}, {3, 4}, {-8, -3}}, {2, 0, 2}, {2, 0, 1}, {2}},
      {"x, y <= 0: both opposite", {{-2, -1}, {-4, -3}, {3, 8}}, {2, 2, 0}, {1, 1, 0}, {0, 1}},
      {"NaN bound", {{nan, 2}, {3, 4}, {3, 8}}, {1, 2, 2}, {1, 2, 2}, {}},
  };
  NlpParameters parameters;
  FactoredModel model(parameters);
  for (int v = 0; v < 3; ++v) model.addFloatVariable(0, 1);
  for (const Case& c : cases) {
    for (std::size_t v = 0; v < 3; ++v) {
      model.domain.lowerBounds[v] = c.bounds[v].lo;
      model.domain.upperBounds[v] = c.bounds[v].hi;
    }
    DirectionTracker& tracker = *model.directionTracker;
    tracker.reset();
    tracker.codes = c.before;
    BilinearRelation(2, 0, 1).propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes, c.after) << c.name;
    EXPECT_EQ(tracker.queue, c.queue) << c.name;
  }
}

// Builds c1 * x1 + c2 * x2 + c3 * x0 + c0 <= 0, in the variable order expected from a relation
// with result 0 and factors 1 and 2.
Relax3 row(double c1, double c2, double c3, double c0) {
  Relax3 r;
  r.firstVar = 1;
  r.secondVar = 2;
  r.thirdVar = 0;
  r.firstCoef = c1;
  r.secondCoef = c2;
  r.thirdCoef = c3;
  r.constant = c0;
  return r;
}

void expectRows(const std::vector<Relax3>& rows, const std::vector<Relax3>& expected, const std::string& name) {
  // A size mismatch leaves this helper before the loop could index past the shorter list.
  ASSERT_EQ(rows.size(), expected.size()) << name;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].firstVar, expected[k].firstVar) << name << " row " << k;
    EXPECT_EQ(rows[k].secondVar, expected[k].secondVar) << name << " row " << k;
    EXPECT_EQ(rows[k].thirdVar, expected[k].thirdVar) << name << " row " << k;
    // Equality treats -0.0 and 0 as the same, so the signed zeros in the tables do not matter.
    EXPECT_EQ(rows[k].firstCoef, expected[k].firstCoef) << name << " row " << k;
    EXPECT_EQ(rows[k].secondCoef, expected[k].secondCoef) << name << " row " << k;
    EXPECT_EQ(rows[k].thirdCoef, expected[k].thirdCoef) << name << " row " << k;
    EXPECT_EQ(rows[k].constant, expected[k].constant) << name << " row " << k;
    EXPECT_EQ(rows[k].scale, 1.0) << name << " row " << k;
  }
}

// Two rows bound z from below and two from above. For x in [-1, 2], y in [3, 5] the first is z >=
// 5x + 2y - 10, built from both upper ends. Two binary factors send the rows to the static list;
// with at most one, the rows follow the current bounds and go to the bound list.
TEST(BilinearRelationTest, McCormickRowsGoToTheListTheirValidityCalls) {
  struct Case {
    std::string name;
    Var x, y;
    bool binary;
    std::vector<Relax3> rows;
  };
  const std::vector<Case> cases = {
      {"binary factors", {0, 1, true}, {0, 1, true}, true,
       {row(1, 1, -1, -1), row(0, 0, -1, -0.0), row(-0.0, -1, 1, 0), row(-1, -0.0, 1, 0)}},
      {"general box", {-1, 2}, {3, 5}, false,
       {row(5, 2, -1, -10), row(3, -1, -1, 3), row(-3, -2, 1, 6), row(-5, 1, 1, -5)}},
      {"one binary factor", {0, 1, true}, {-2, 2}, false,
       {row(2, 1, -1, -2), row(-2, 0, -1, -0.0), row(2, -1, 1, -2), row(-2, -0.0, 1, 0)}},
  };
  for (const Case& c : cases) {
    const auto domain = makeDomain({{-kInf, kInf}, c.x, c.y});
    BilinearRelation r(0, 1, 2);
    RelaxationRowLists lists;
    lists.staticRelax3.resize(1);  // rows written earlier stay in place
    lists.staticRelax3Count = 1;
    r.reserveRelaxation(lists, *domain);
    EXPECT_EQ(r.binaryFactors, c.binary) << c.name;
    // Both fill calls run in every case, and the one that does not apply must add nothing.
    r.addRelaxationRows(lists, *domain);
    r.addBoundRelaxationRows(lists, *domain);
    const std::vector<Relax3>& written = c.binary ? lists.staticRelax3 : lists.boundRelax3;
    const std::uint64_t count = c.binary ? lists.staticRelax3Count : lists.boundRelax3Count;
    const std::vector<Relax3> tail(written.begin() + (c.binary ? 1 : 0), written.end());
    expectRows(tail, c.rows, c.name);
    // The count covers the earlier row too: five for binary factors, four in the bound list
    // otherwise.
    EXPECT_EQ(count, written.size()) << c.name;
    EXPECT_EQ((c.binary ? lists.boundRelax3 : lists.staticRelax3).size(), c.binary ? 0u : 1u) << c.name;
    EXPECT_EQ(lists.boundRelax2.size() + lists.staticRelax2.size(), 0u) << c.name;
  }
}

}  // namespace bilinear_relation_test
}  // namespace vorlan
