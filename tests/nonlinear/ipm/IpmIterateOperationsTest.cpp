/*
 * Exercises the operations that start, move, test and measure an interior-point iterate made of
 * decisions x, slacks s and multipliers y. Small points are built block by block, sent through a
 * warm start, a shift, a step or a check, and compared with values worked out by hand. One rule
 * links s and y throughout: slack k pairs with the multiplier k places after the equality block,
 * so several tests use a nonempty equality block to catch a wrong offset. Situations that differ
 * in one edge case are rows of a table, run in a loop under a named trace.
 */
#include "nonlinear/ipm/IpmIterateOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {
namespace ipm_iterate_operations_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// This is 2^-52, so its powers used here are exact powers of two: eps^(1/4) = 2^-13, eps^(1/2) =
// 2^-26 and eps^(3/4) = 2^-39.
constexpr double kEps = 2.220446049250313e-16;

// The length must match the vector's layout. ASSERT_EQ leaves just this helper, so after a
// mismatch the failure is recorded but the calling test runs on with the vector unfilled.
void fill(IpmVector& v, const std::vector<double>& values) {
  ASSERT_EQ(v.size(), values.size());
  for (std::size_t k = 0; k < values.size(); ++k) v[k] = values[k];
}

std::vector<double> valuesOf(const IpmVector& v) { return v.values(); }

// The values are given flat in block order: s holds inequality, lower and upper slacks, y holds
// equality multipliers followed by those same three blocks. So s needs mI + nL + nU values and y
// needs mE more.
IpmIterate makeIterate(const std::vector<double>& x, std::uint64_t mI, std::uint64_t nL, std::uint64_t nU,
                       const std::vector<double>& s, std::uint64_t mE, const std::vector<double>& y) {
  IpmIterate it{IpmDecisionsVector(x.size()), IpmSlacksVector(mI, nL, nU), IpmMultipliersVector(mE, mI, nL, nU)};
  fill(it.x, x);
  fill(it.s, s);
  fill(it.y, y);
  return it;
}

// Exact comparison is fair because -52 is divisible by 4, which leaves each result a representable
// power of two; the inverse square root is 2^26 = 67108864.
TEST(IpmIterateOperationsTest, EpsilonConstantsArePowersOfTheMachineEpsilon) {
  EXPECT_EQ(kIpmEpsQuarter, std::pow(kEps, 0.25));
  EXPECT_EQ(kIpmEpsHalf, std::sqrt(kEps));
  EXPECT_EQ(kIpmEpsThreeQuarters, std::pow(kEps, 0.75));
  EXPECT_EQ(kIpmInvEpsHalf, 1.0 / std::sqrt(kEps));
}

TEST(IpmIterateOperationsTest, WarmStartLiftsClipsAndShifts) {
  // Model: n = 2, m_E = 1, m_I = 1, n_L = 1, n_U = 0. The given point has two
  // equality multipliers, so its bound part starts one entry later.
  const IpmIterate given = makeIterate({3.0, -4.0}, 1, 1, 0, {0.3, 2.0}, 2, {1e9, 7.0, 0.5, 3.0});
  // The order is n, m_E, m_I, n_L, n_U. One equality is requested where the given point has two,
  // so the multiplier 7 must be dropped instead of being read as the inequality multiplier.
  const IpmBlockSizes sizes{2, 1, 1, 1, 0};
  const IpmIterate start = makeWarmStartIterate(sizes, given);
  EXPECT_EQ(valuesOf(start.x), (std::vector<double>{3.0, -4.0}));
  EXPECT_EQ(start.s.nbInequalitySlacks(), 1u);
  EXPECT_EQ(start.s.nbLowerSlacks(), 1u);
  EXPECT_EQ(start.s.nbUpperSlacks(), 0u);
  EXPECT_EQ(start.y.nbEqualities(), 1u);
  EXPECT_EQ(start.y.nbInequalities(), 1u);
  EXPECT_EQ(start.y.nbLowerBounds(), 1u);
  EXPECT_EQ(start.y.nbUpperBounds(), 0u);
  // The equality multiplier is clipped and not shifted.
  EXPECT_EQ(start.y[0], 67108864.0);
  // Slacks (0.3, 2) -> (1, 2) and multipliers (0.5, 3) -> (1, 3), both moved
  // by eps^(1/4), then by p/(2 sum z) and p/(2 sum s) with p = sum s_k z_k.
  EXPECT_NEAR(start.s[0], 1.8751754765398516, 1e-14);
  // With q = 2^-13 the sums are p = (1+q)^2 + (2+q)(3+q) = 7.000855 and sum z = 4.000244, so the
  // slacks move by p/8.000488 = 0.875053 after the first shift q.
  EXPECT_NEAR(start.s[1], 2.8751754765398516, 1e-14);
  EXPECT_NEAR(start.y[1], 2.166836209871061, 1e-14);
  EXPECT_NEAR(start.y[2], 4.166836209871061, 1e-14);
}

// The clip is symmetric at 2^26: -1e12 and -67108864.5, which is just half a unit outside, both
// land on -67108864, while 5 passes through. Without slacks there is nothing to shift.
TEST(IpmIterateOperationsTest, WarmStartClipsNegativeEqualityMultipliersAndKeepsSmallOnes) {
  const IpmIterate given = makeIterate({0.0}, 0, 0, 0, {}, 3, {-1e12, 5.0, -67108864.5});
  const IpmIterate start = makeWarmStartIterate({1, 3, 0, 0, 0}, given);
  EXPECT_EQ(valuesOf(start.y), (std::vector<double>{-67108864.0, 5.0, -67108864.0}));
  EXPECT_EQ(start.s.size(), 0u);
}

// A given point may have more entries than the model needs but not fewer: here x is one short in
// the first call and the inequality slacks are one short in the second.
TEST(IpmIterateOperationsTest, WarmStartRefusesAShorterGivenPoint) {
  const IpmIterate given = makeIterate({1.0}, 1, 0, 0, {1.0}, 0, {1.0});
  EXPECT_THROW(makeWarmStartIterate({2, 0, 1, 0, 0}, given), std::invalid_argument);
  EXPECT_THROW(makeWarmStartIterate({1, 0, 2, 0, 0}, given), std::invalid_argument);
}

// A slack and multiplier block of equal length, with the first of the two shifts that each is
// expected to receive.
struct ShiftCase {
  const char* name;
  std::vector<double> s;
  std::vector<double> z;
  // The larger of eps^(1/4) and -1.5 times the smallest entry: a smallest slack of -2 gives 3.
  double deltaS;
  double deltaZ;
};

// In the negative slack case the first shift turns s into (1, 4) and z into (1+q, 1+q) with q =
// eps^(1/4). The second then adds 5(1+q) / (4(1+q)) = 1.25 to the slacks, giving 2.25 and 5.25.
TEST(IpmIterateOperationsTest, ShiftMovesByTheFloorOrByOneAndAHalfTheMostNegativeEntry) {
  const std::vector<ShiftCase> cases = {
      {"all large: the floor, never 0", {10.0, 20.0}, {5.0, 7.0}, kIpmEpsQuarter, kIpmEpsQuarter},
      {"negative slack", {-2.0, 1.0}, {1.0, 1.0}, 3.0, kIpmEpsQuarter},
      {"negative multiplier", {1.0, 4.0}, {0.5, -4.0}, kIpmEpsQuarter, 6.0},
      {"zeros", {0.0}, {0.0}, kIpmEpsQuarter, kIpmEpsQuarter},
  };
  for (const ShiftCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t count = c.s.size();
    IpmSlacksVector s(count, 0, 0);
    IpmMultipliersVector y(1, count, 0, 0);
    fill(s, c.s);
    // A marker in the single equality entry. It is negative, so a shift that took it for a bound
    // multiplier would compute a larger deltaZ and also overwrite it.
    y[0] = -9.0;
    for (std::uint64_t k = 0; k < count; ++k) y[1 + k] = c.z[k];
    shiftStartingPoint(s, y);
    // The second shift is built from the pairs as they stand after the first one, so both deltas
    // are added before the product and the sums are taken.
    double product = 0.0, sumS = 0.0, sumZ = 0.0;
    for (std::uint64_t k = 0; k < count; ++k) {
      product += (c.s[k] + c.deltaS) * (c.z[k] + c.deltaZ);
      sumS += c.s[k] + c.deltaS;
      sumZ += c.z[k] + c.deltaZ;
    }
    for (std::uint64_t k = 0; k < count; ++k) {
      // The slacks are moved by a quotient over the multiplier sum and the multipliers by one over
      // the slack sum; swapping the two denominators would still give positive values but not
      // these.
      EXPECT_NEAR(s[k], c.s[k] + c.deltaS + product / (2.0 * sumZ), 1e-13) << "k=" << k;
      EXPECT_NEAR(y[1 + k], c.z[k] + c.deltaZ + product / (2.0 * sumS), 1e-13) << "k=" << k;
      EXPECT_GT(s[k], 0.0);
      EXPECT_GT(y[1 + k], 0.0);
    }
    EXPECT_EQ(y[0], -9.0);  // equality multipliers untouched
  }
}

// With no pairs both sums are zero, and p / (2 sum) would be 0/0. The equality multipliers,
// including the negative one, must come back unchanged.
TEST(IpmIterateOperationsTest, ShiftWithoutSlacksChangesNothing) {
  IpmSlacksVector s;
  IpmMultipliersVector y(2, 0, 0, 0);
  fill(y, {-3.0, 0.0});
  shiftStartingPoint(s, y);
  EXPECT_EQ(valuesOf(y), (std::vector<double>{-3.0, 0.0}));
}

struct StepCase {
  const char* name;
  std::vector<double> s;  // blocks (mI = 2, nL = 1, nU = 1)
  std::vector<double> y;  // blocks (mE = 1, mI = 2, nL = 1, nU = 1)
  // Whether the one-time push has already happened before the step; it blocks a second push even
  // when mu is below the threshold.
  bool pushDone;
  double mu;
  std::vector<double> expectedS;
  std::vector<double> expectedY;
  bool expectedPushDone;
};

// A nonzero value over zero is an infinite ratio, and its denominator is raised to eps^(3/4): the
// multiplier for an inequality pair, the slack for a bound pair. The push is separate and needs mu
// strictly below the threshold; it adds eps^(1/4) to tiny entries. Here 1e-9 is pushed and 2e-8 is
// not, with eps^(1/2) = 1.49e-8 lying between them. A zero equality multiplier is left alone by
// both.
TEST(IpmIterateOperationsTest, ApplyStepLiftsInfiniteRatiosAndPushesOnce) {
  constexpr double t = 1e-3;  // pushMuThreshold
  constexpr double e34 = kIpmEpsThreeQuarters;
  constexpr double e14 = kIpmEpsQuarter;
  const std::vector<StepCase> cases = {
      {"zero inequality multiplier", {1.0, 2.0, 3.0, 4.0}, {0.0, 0.0, 5.0, 6.0, 7.0}, false, 1.0,
       {1.0, 2.0, 3.0, 4.0}, {0.0, e34, 5.0, 6.0, 7.0}, false},
      {"zero bound slack", {1.0, 2.0, 0.0, 4.0}, {0.0, 1.0, 5.0, 6.0, 7.0}, false, 1.0,
       {1.0, 2.0, e34, 4.0}, {0.0, 1.0, 5.0, 6.0, 7.0}, false},
      {"zero upper slack, zero equality multiplier", {1.0, 2.0, 3.0, 0.0}, {0.0, 1.0, 5.0, 6.0, 7.0}, true, 0.0,
       {1.0, 2.0, 3.0, e34}, {0.0, 1.0, 5.0, 6.0, 7.0}, true},
      {"0/0 pairs left as they are", {0.0, 2.0, 0.0, 4.0}, {0.0, 0.0, 5.0, 0.0, 7.0}, true, 1.0,
       {0.0, 2.0, 0.0, 4.0}, {0.0, 0.0, 5.0, 0.0, 7.0}, true},
      {"push below the threshold", {1e-9, 2.0, 3.0, 1e-12}, {0.0, 1.0, 1e-10, 6.0, 2e-8}, false, 1e-4,
       {1e-9 + e14, 2.0, 3.0, 1e-12 + e14}, {0.0, 1.0, 1e-10 + e14, 6.0, 2e-8}, true},
      {"no push at the threshold", {1e-9, 2.0, 3.0, 1e-12}, {0.0, 1.0, 1e-10, 6.0, 2e-8}, false, t,
       {1e-9, 2.0, 3.0, 1e-12}, {0.0, 1.0, 1e-10, 6.0, 2e-8}, false},
      {"no second push", {1e-9, 2.0, 3.0, 1e-12}, {0.0, 1.0, 1e-10, 6.0, 2e-8}, true, 1e-4,
       {1e-9, 2.0, 3.0, 1e-12}, {0.0, 1.0, 1e-10, 6.0, 2e-8}, true},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    IpmStepResult step;
    step.iterate = makeIterate({1.0, 2.0}, 2, 1, 1, c.s, 1, c.y);
    // The receiving vectors start empty and must take over the block layout of the step as well as
    // its values.
    IpmDecisionsVector x;
    IpmSlacksVector s;
    IpmMultipliersVector y;
    bool pushDone = c.pushDone;
    applyIpmStep(x, s, y, step, pushDone, c.mu, t);
    EXPECT_EQ(valuesOf(x), (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(s.nbInequalitySlacks(), 2u);
    EXPECT_EQ(s.nbLowerSlacks(), 1u);
    EXPECT_EQ(s.nbUpperSlacks(), 1u);
    EXPECT_EQ(y.nbEqualities(), 1u);
    EXPECT_EQ(y.nbUpperBounds(), 1u);
    EXPECT_EQ(valuesOf(s), c.expectedS);
    EXPECT_EQ(valuesOf(y), c.expectedY);
    EXPECT_EQ(pushDone, c.expectedPushDone);
  }
}

// The push counts as done once mu is below the threshold, even with no entries to push. The
// receivers start with other sizes on purpose, so leftovers of the old layout would show.
TEST(IpmIterateOperationsTest, ApplyStepWithoutSlacksStillMarksThePushDone) {
  IpmStepResult step;
  step.iterate = makeIterate({5.0}, 0, 0, 0, {}, 1, {2.0});
  IpmDecisionsVector x(3);
  IpmSlacksVector s(1, 1, 1);
  IpmMultipliersVector y(0, 1, 1, 1);
  bool pushDone = false;
  applyIpmStep(x, s, y, step, pushDone, 0.0, 1e-3);
  EXPECT_TRUE(pushDone);
  EXPECT_EQ(valuesOf(x), (std::vector<double>{5.0}));
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(valuesOf(y), (std::vector<double>{2.0}));
}

// A 0/0 ratio is NaN and not infinite, so the step does not lift the pair, and pushDone = true
// rules out the push as well. The zero slack then fails the check even though the iterate is not
// an initial one.
TEST(IpmIterateOperationsTest, ZeroOverZeroPairFailsTheNextCheck) {
  IpmStepResult step;
  step.iterate = makeIterate({1.0}, 1, 0, 0, {0.0}, 0, {0.0});
  IpmDecisionsVector x;
  IpmSlacksVector s;
  IpmMultipliersVector y;
  bool pushDone = true;
  applyIpmStep(x, s, y, step, pushDone, 1.0, 1e-3);
  std::string message;
  EXPECT_FALSE(checkIterate(x, s, y, false, &message));
  EXPECT_EQ(message, "primal bounds not strictly satisfied");
}

struct CheckCase {
  const char* name;
  std::vector<double> x;
  std::vector<double> s;  // blocks (mI = 1, nL = 1, nU = 0)
  std::vector<double> y;  // blocks (mE = 1, mI = 1, nL = 1, nU = 0)
  // Turns on the sign test of the bound and inequality multipliers; slacks are tested for sign
  // either way.
  bool initial;
  std::optional<std::string> message;
};

// The order is slack signs, multiplier signs for an initial point, then finiteness of x, s and y.
// NaN fails a comparison with zero, so a NaN slack gets the sign message, whereas an infinite
// slack is positive and is caught later by the finiteness test.
TEST(IpmIterateOperationsTest, CheckIterateReportsTheFirstFailure) {
  const std::vector<CheckCase> cases = {
      {"valid", {1.0, 2.0}, {1.0, 2.0}, {-5.0, 1.0, 2.0}, true, std::nullopt},
      {"zero slack", {1.0, 2.0}, {0.0, 2.0}, {-5.0, 1.0, 2.0}, true, "primal bounds not strictly satisfied"},
      {"negative slack before a NaN x", {kNaN, 2.0}, {1.0, -1.0}, {-5.0, 1.0, 2.0}, false,
       "primal bounds not strictly satisfied"},
      {"NaN slack: the sign message", {1.0, 2.0}, {kNaN, 2.0}, {-5.0, 1.0, 2.0}, false,
       "primal bounds not strictly satisfied"},
      {"zero multiplier, initial", {1.0, 2.0}, {1.0, 2.0}, {-5.0, 0.0, 2.0}, true,
       "dual bounds not strictly satisfied"},
      {"NaN multiplier, initial", {1.0, 2.0}, {1.0, 2.0}, {-5.0, 1.0, kNaN}, true,
       "dual bounds not strictly satisfied"},
      {"negative multiplier after a step: no sign test", {1.0, 2.0}, {1.0, 2.0}, {-5.0, -1.0, 2.0}, false,
       std::nullopt},
      {"infinite x", {1.0, -kInf}, {1.0, 2.0}, {-5.0, 1.0, 2.0}, true, "x has NaN or Inf values"},
      {"infinite slack", {1.0, 2.0}, {kInf, 2.0}, {-5.0, 1.0, 2.0}, true, "s has NaN or Inf values"},
      {"NaN equality multiplier", {1.0, 2.0}, {1.0, 2.0}, {kNaN, 1.0, 2.0}, true, "y has NaN or Inf values"},
      {"NaN bound multiplier after a step", {1.0, 2.0}, {1.0, 2.0}, {1.0, 1.0, kNaN}, false,
       "y has NaN or Inf values"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const IpmIterate it = makeIterate(c.x, 1, 1, 0, c.s, 1, c.y);
    // The preset text shows that a passing check leaves the caller's message untouched.
    std::string message = "previous message";
    const bool ok = checkIterate(it.x, it.s, it.y, c.initial, &message);
    EXPECT_EQ(ok, !c.message.has_value());
    EXPECT_EQ(message, c.message.value_or("previous message"));
    EXPECT_EQ(checkIterate(it.x, it.s, it.y, c.initial), ok);  // without a message record
  }
}

// Tests over zero pairs hold vacuously, the equality multipliers -1 and 0 do not count, and the
// mean is defined as 0 instead of 0/0.
TEST(IpmIterateOperationsTest, AnIterateWithoutSlacksPassesTheSignTests) {
  const IpmIterate it = makeIterate({1.0}, 0, 0, 0, {}, 2, {-1.0, 0.0});
  EXPECT_TRUE(checkIterate(it.x, it.s, it.y, true));
  EXPECT_TRUE(boundMultipliersPositive(it.y));
  EXPECT_EQ(meanComplementarity(it.s, it.y), 0.0);
}

// J's row 0 belongs to the equality multiplier 3 and row 1 to the inequality multiplier -2. Lower
// bound multipliers are subtracted and upper ones added; variable 2 has both. The inputs are
// binary fractions, so the sums are exact.
TEST(IpmIterateOperationsTest, LagrangianGradientAddsJacobianTermsAndBoundMultipliers) {
  // n = 3, m_E = 1, m_I = 1, L = {0, 2}, U = {2}.
  IpmDecisionsVector g(3);
  fill(g, {1.0, 2.0, 3.0});
  SparseTripletMatrix J;
  J.nbRows = 2;
  J.nbCols = 3;
  J.add(0, 0, 2.0);
  J.add(0, 2, -1.0);
  J.add(1, 1, 4.0);
  J.add(1, 2, 0.5);
  J.add(1, 1, 1.0);  // repeated position: summed
  IpmMultipliersVector y(1, 1, 2, 1);
  fill(y, {3.0, -2.0, 0.25, 0.5, 0.125});
  const IpmDecisionsVector r = lagrangianGradient(g, J, y, {0, 2}, {2});
  // r0 = 1 + 3*2 - 0.25; r1 = 2 + (-2)*(4+1); r2 = 3 + 3*(-1) + (-2)*0.5 - 0.5 + 0.125
  EXPECT_EQ(valuesOf(r), (std::vector<double>{6.75, -8.0, -1.375}));
  EXPECT_EQ(r.nbDecisions(), 3u);
}

// Row 1 of J has no multiplier when y holds a single entry, and bound index 2 lies outside two
// variables; both would read or write past a block.
TEST(IpmIterateOperationsTest, LagrangianGradientRefusesEntriesOutsideTheBlocks) {
  IpmDecisionsVector g(2);
  IpmMultipliersVector y(1, 0, 0, 0);
  SparseTripletMatrix J;
  J.add(1, 0, 1.0);
  EXPECT_THROW(lagrangianGradient(g, J, y, {}, {}), std::invalid_argument);
  IpmMultipliersVector yL(0, 0, 1, 0);
  EXPECT_THROW(lagrangianGradient(g, SparseTripletMatrix{}, yL, {2}, {}), std::invalid_argument);
}

// The pairs begin after the two equality multipliers: 2 * 0.5 + 3 * 1 + 4 * (-0.25) = 3, divided
// by 3 pairs. A negative multiplier enters with its sign.
TEST(IpmIterateOperationsTest, MeanComplementarityPairsSlacksWithTheBoundPart) {
  IpmSlacksVector s(1, 1, 1);
  fill(s, {2.0, 3.0, 4.0});
  IpmMultipliersVector y(2, 1, 1, 1);
  fill(y, {100.0, 200.0, 0.5, 1.0, -0.25});
  EXPECT_EQ(meanComplementarity(s, y), (1.0 + 3.0 - 1.0) / 3.0);
}

// The test is a strict comparison with zero: NaN fails it, while 1e-300 and infinity pass. NaN in
// the equality block has no influence.
TEST(IpmIterateOperationsTest, BoundMultipliersPositiveIgnoresTheEqualityBlock) {
  struct Case {
    std::vector<double> y;  // blocks (mE = 2, mI = 1, nL = 1)
    bool positive;
  };
  const std::vector<Case> table = {
      {{-1.0, 0.0, 1.0, 2.0}, true},
      {{-1.0, 0.0, 0.0, 2.0}, false},
      {{-1.0, 0.0, 1.0, -1e-300}, false},
      {{-1.0, 0.0, kNaN, 2.0}, false},
      {{kNaN, kNaN, 1e-300, kInf}, true},
  };
  for (const Case& c : table) {
    IpmMultipliersVector y(2, 1, 1, 0);
    fill(y, c.y);
    EXPECT_EQ(boundMultipliersPositive(y), c.positive) << c.y[2] << ' ' << c.y[3];
  }
}

// The block sizes must travel with the values, since offsets such as lowerStart are derived from
// them: after the swap p has no equalities and one inequality, so its lower block starts at 1.
TEST(IpmIterateOperationsTest, SwapsExchangeValuesAndBlockSizes) {
  IpmSlacksVector a(1, 2, 0), b(0, 0, 1);
  fill(a, {1.0, 2.0, 3.0});
  fill(b, {9.0});
  a.swap(b);
  EXPECT_EQ(valuesOf(a), (std::vector<double>{9.0}));
  EXPECT_EQ(a.nbUpperSlacks(), 1u);
  EXPECT_EQ(a.nbInequalitySlacks(), 0u);
  EXPECT_EQ(valuesOf(b), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(b.nbLowerSlacks(), 2u);
  IpmMultipliersVector p(1, 0, 0, 0), q(0, 1, 1, 1);
  fill(p, {4.0});
  fill(q, {5.0, 6.0, 7.0});
  p.swap(q);
  EXPECT_EQ(valuesOf(p), (std::vector<double>{5.0, 6.0, 7.0}));
  EXPECT_EQ(p.nbEqualities(), 0u);
  EXPECT_EQ(p.lowerStart(), 1u);
  EXPECT_EQ(q.nbEqualities(), 1u);
  EXPECT_EQ(q.nbUpperBounds(), 0u);
}

}  // namespace ipm_iterate_operations_test
}  // namespace vorlan
