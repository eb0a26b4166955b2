/*
 * Tests a trust-region step of an interior-point method from its parts up to the whole. The first
 * tests check small helpers against hand-computed tables; the next compare the projection and
 * multiplier solves with dense references that are built here by applying the scaled operator to
 * unit vectors. The subproblem tests then take random blocks and check the normal step, the
 * projection and the tangential step for length, slack limits and linearised rows. The last group
 * runs computeStep on small models, where the caller moves the iterate after an accepted step and
 * evaluates again before the next one, while the step object carries radius, penalty and
 * multipliers from call to call.
 */
#include "nonlinear/ipm/TrustRegionStep.h"

#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace trust_region_step_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Seventeen significant digits are enough to read back the same double, so a vector copied from a
// failure message reproduces the failing input exactly.
std::string describe(const std::vector<double>& v) {
  std::ostringstream out;
  out.precision(17);
  for (const double x : v) out << x << ' ';
  return out.str();
}

// The loop runs over the length of a, so b must be at least as long. Empty vectors give 0, which
// lets the adjoint test run on a block that has no rows.
double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

double norm(const std::vector<double>& a) { return std::sqrt(dot(a, a)); }

// A random constraint block: Jacobian, slacks and bound lists.
struct RandomBlock {
  // The number of decision variables, which is also the number of Jacobian columns. A step vector
  // starts with these n entries and continues with one entry per slack.
  std::int64_t n = 0;
  // Equality rows come first in the Jacobian and have no slack; the mI inequality rows follow.
  // Code that turns a row index into a slack index therefore subtracts mE.
  std::int64_t mE = 0;
  std::int64_t mI = 0;
  SparseTripletMatrix jacobian;
  // Ascending indices of the variables that have a lower bound, without duplicates. Bound number k
  // of this list owns slack mI + k; the slacks of the upper list start at mI + lower.size().
  std::vector<std::int64_t> lower;
  std::vector<std::int64_t> upper;
  // Ordered as inequality slacks, lower-bound slacks, upper-bound slacks. The three lengths must
  // agree with mI and the two lists, because the operator throws when they do not match.
  IpmSlacksVector slacks;

  // Writes out what is needed to rebuild the block by hand. The tests stream it into their
  // messages, since a random case can't otherwise be recognised after a failure.
  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    out << "n=" << n << " mE=" << mE << " mI=" << mI << " J:";
    for (std::size_t k = 0; k < jacobian.entryCount(); ++k)
      out << " (" << jacobian.rows[k] << "," << jacobian.cols[k] << "," << jacobian.values[k] << ")";
    out << " L:";
    for (const auto j : lower) out << ' ' << j;
    out << " U:";
    for (const auto j : upper) out << ' ' << j;
    out << " s: " << describe(slacks.values());
    return out.str();
  }
};

// Fills a block from rng: Jacobian first, then the bound lists, then the slacks. The draws share
// one generator with the calling test, so an extra draw here changes each later block and vector
// of that test as well. n must be at least 1 when there are rows, because of the remainder by n.
RandomBlock makeBlock(std::mt19937_64& rng, std::int64_t n, std::int64_t mE, std::int64_t mI, double density) {
  RandomBlock block;
  block.n = n;
  block.mE = mE;
  block.mI = mI;
  // Magnitudes away from 0 keep the rows well conditioned.
  std::uniform_real_distribution<double> magnitude(0.25, 2.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto value = [&](std::mt19937_64& g) { return (unit(g) < 0.5 ? -1.0 : 1.0) * magnitude(g); };
  block.jacobian.nbRows = mE + mI;
  block.jacobian.nbCols = n;
  // The draw comes before the test on j, so a random number is used up even where the entry is
  // forced. Position (r, r % n) is kept whatever the draw, so no row is empty: with n = 3, row 4
  // has an entry in column 1. Each position is visited once, so no position is repeated.
  for (std::int64_t r = 0; r < mE + mI; ++r)
    for (std::int64_t j = 0; j < n; ++j)
      if (unit(rng) < density || j == r % n)
        block.jacobian.add(static_cast<std::int32_t>(r), static_cast<std::int32_t>(j), value(rng));
  // The two bounds are drawn independently, so a variable may have none, one or both. Going
  // through j in order keeps both lists ascending.
  for (std::int64_t j = 0; j < n; ++j) {
    if (unit(rng) < 0.6) block.lower.push_back(j);
    if (unit(rng) < 0.5) block.upper.push_back(j);
  }
  // The slack vector can be sized only now, when the lengths of both bound lists are known.
  block.slacks = IpmSlacksVector(static_cast<std::uint64_t>(mI), block.lower.size(), block.upper.size());
  // Slacks start at 0.05 and not at 0: the tests divide mu by them, and the projection matrix
  // contains their inverse squares, at most 1 / 0.0025 = 400 here.
  std::uniform_real_distribution<double> slack(0.05, 3.0);
  for (std::uint64_t i = 0; i < block.slacks.size(); ++i) block.slacks[i] = slack(rng);
  return block;
}

std::vector<double> randomVector(std::mt19937_64& rng, std::size_t size) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(size);
  for (double& x : v) x = value(rng);
  return v;
}

// Checks the operator row by row against written-out products. An equality row is J dx, an
// inequality row J dx + s d, a lower-bound row s d - dx_j and an upper-bound row s d + dx_j, where
// d is the step entry of that row's slack. The step has 3 + 1 + 2 + 1 = 7 entries and there are 2
// + 2 + 1 = 5 rows.
TEST(TrustRegionStepTest, ScaledOperatorRowsFollowTheirDefinition) {
  // n = 3; one equality row, one inequality row; L = {0, 2}, U = {1}.
  SparseTripletMatrix jacobian;
  jacobian.nbRows = 2;
  jacobian.nbCols = 3;
  jacobian.add(0, 0, 1.0);
  jacobian.add(0, 2, -2.0);
  jacobian.add(1, 1, 3.0);
  jacobian.add(1, 1, 0.5);  // repeated positions act as their sum
  const std::vector<std::int64_t> lower = {0, 2};
  const std::vector<std::int64_t> upper = {1};
  IpmSlacksVector s(1, 2, 1);
  s[0] = 2.0;
  s[1] = 0.5;
  s[2] = 4.0;
  s[3] = 0.25;
  const ScaledConstraintOperator op(jacobian, s, 3, 1, lower, upper);
  ASSERT_EQ(op.stepSize(), 7);
  ASSERT_EQ(op.rowCount(), 5);
  // The first three values are the variable steps, the other four belong to the slacks in their
  // storage order. Row 2, for the lower bound on variable 0, takes slack entry 20 and variable
  // entry 1: 0.5 * 20 - 1 = 9.
  const std::vector<double> d = {1.0, 2.0, 3.0, 10.0, 20.0, 30.0, 40.0};
  std::vector<double> out;
  op.apply(d, out);
  const std::vector<double> expected = {1.0 - 6.0, 3.5 * 2.0 + 2.0 * 10.0, 0.5 * 20.0 - 1.0, 4.0 * 30.0 - 3.0,
                                        0.25 * 40.0 + 2.0};
  ASSERT_EQ(out.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(out[i], expected[i]) << "row " << i;

  // Distinct magnitudes and mixed signs make a swapped row or a lost sign visible. Entry 1 of the
  // result collects -3.5 from the inequality row and -4 from the upper bound on variable 1, hence
  // -7.5.
  const std::vector<double> y = {1.0, -1.0, 2.0, 3.0, -4.0};
  std::vector<double> back;
  op.applyTransposed(y, back);
  const std::vector<double> expectedBack = {1.0 - 2.0, -3.5 - 4.0, -2.0 - 3.0, 2.0 * -1.0, 0.5 * 2.0, 4.0 * 3.0,
                                            0.25 * -4.0};
  ASSERT_EQ(back.size(), expectedBack.size());
  for (std::size_t i = 0; i < expectedBack.size(); ++i) EXPECT_DOUBLE_EQ(back[i], expectedBack[i]) << "entry " << i;
  // ||J||_F^2 = 1 + 4 + 9 + 0.25, slacks 4 + 0.25 + 16 + 0.0625, three bound rows.
  EXPECT_NEAR(op.frobeniusNorm(), std::sqrt(14.25 + 20.3125 + 3.0), 1e-15);
}

// For a matching pair, (A d) . v equals d . (A^T v) for arbitrary d and v. This ties
// applyTransposed to apply without forming a matrix, over shapes with no rows, one kind of row and
// both kinds.
TEST(TrustRegionStepTest, ScaledOperatorAndItsTransposeAreAdjoint) {
  std::mt19937_64 rng(61105);
  struct Shape {
    std::int64_t n, mE, mI;
  };
  const std::vector<Shape> shapes = {{1, 0, 0}, {3, 1, 0}, {4, 0, 2}, {6, 2, 3}, {10, 3, 5}, {25, 5, 10}};
  for (const Shape& shape : shapes) {
    for (int trial = 0; trial < 20; ++trial) {
      const RandomBlock block = makeBlock(rng, shape.n, shape.mE, shape.mI, 0.3);
      const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
      const std::vector<double> d = randomVector(rng, static_cast<std::size_t>(op.stepSize()));
      const std::vector<double> v = randomVector(rng, static_cast<std::size_t>(op.rowCount()));
      std::vector<double> ad;
      std::vector<double> atv;
      op.apply(d, ad);
      op.applyTransposed(v, atv);
      // The difference is measured relative to the product once that exceeds 1 and absolutely
      // below it, so a product near 0 doesn't ask for more digits than rounding leaves.
      const double lhs = dot(ad, v);
      const double rhs = dot(d, atv);
      EXPECT_NEAR(lhs, rhs, 1e-12 * std::max(1.0, std::abs(lhs)))
          << block.text() << "\nd: " << describe(d) << "\nv: " << describe(v);
    }
  }
}

// Applying the operator to unit vector j gives column j. The squared column norms add up to the
// squared Frobenius norm, which gives a reference that doesn't use frobeniusNorm itself.
TEST(TrustRegionStepTest, FrobeniusNormMatchesTheDenseOperator) {
  std::mt19937_64 rng(7);
  for (int trial = 0; trial < 10; ++trial) {
    const RandomBlock block = makeBlock(rng, 5, 2, 2, 0.4);
    const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
    double sum = 0.0;
    std::vector<double> unit(static_cast<std::size_t>(op.stepSize()), 0.0);
    std::vector<double> column;
    for (std::size_t j = 0; j < unit.size(); ++j) {
      unit[j] = 1.0;
      op.apply(unit, column);
      sum += dot(column, column);
      // The entry must go back to 0 before the next column. Otherwise the next product would be
      // the sum of two columns.
      unit[j] = 0.0;
    }
    // makeBlock puts at most one entry at a position, so ||J||_F is the
    // Frobenius norm of the dense Jacobian.
    EXPECT_NEAR(op.frobeniusNorm(), std::sqrt(sum), 1e-12) << block.text();
  }
}

TEST(TrustRegionStepTest, ScaledOperatorRefusesMismatchedBoundLists) {
  SparseTripletMatrix jacobian;
  const std::vector<std::int64_t> lower = {0};
  const std::vector<std::int64_t> upper;
  // Two lower-bound slacks are declared while the list names one bound, which is the mismatch
  // under test. If construction succeeds, FAIL ends the test; the message is compared as a whole,
  // so a change of its wording has to be made here too.
  const IpmSlacksVector s(0, 2, 0);
  try {
    const ScaledConstraintOperator op(jacobian, s, 2, 0, lower, upper);
    FAIL() << "expected an exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The slack blocks do not match the bound lists.");
  }
}

// One row of the table for boundaryInterval: the start point u, the direction v, the sphere radius
// and the interval of t expected for the points u + t v.
struct BoundaryCase {
  std::vector<double> u;
  std::vector<double> v;
  double radius;
  // True asks for the interval on the whole line, which may contain negative t or t above 1. False
  // asks for its part within [0, 1], and nothing if that part is empty.
  bool raw;
  std::optional<std::pair<double, double>> expected;
};

// The ends of the interval are the roots of (v.v) t^2 + 2 (u.v) t + (u.u - r^2) = 0. For u = (1,
// 0), v = (4, 0), r = 2 this is 16 t^2 + 8 t - 3 = 0, with t = (-8 - 16) / 32 = -0.75 and t = (-8
// + 16) / 32 = 0.25. A zero direction has no roots and depends on whether the start lies inside.
TEST(TrustRegionStepTest, BoundaryIntervalTable) {
  using P = std::pair<double, double>;
  const std::vector<BoundaryCase> cases = {
      // From the centre along a unit vector: roots -2 and 2.
      {{0.0, 0.0}, {1.0, 0.0}, 2.0, true, P{-2.0, 2.0}},
      {{0.0, 0.0}, {1.0, 0.0}, 2.0, false, P{0.0, 1.0}},
      // Half a radius inside the sphere, a long direction: exit at 0.25.
      {{1.0, 0.0}, {4.0, 0.0}, 2.0, true, P{-0.75, 0.25}},
      {{1.0, 0.0}, {4.0, 0.0}, 2.0, false, P{0.0, 0.25}},
      // A negative inner product.
      {{1.0, 0.0}, {-4.0, 0.0}, 2.0, true, P{-0.25, 0.75}},
      // A line that misses the sphere.
      {{0.0, 3.0}, {1.0, 0.0}, 2.0, true, std::nullopt},
      {{0.0, 3.0}, {1.0, 0.0}, 2.0, false, std::nullopt},
      // Both roots behind the start: none unless raw.
      {{5.0, 0.0}, {1.0, 0.0}, 2.0, false, std::nullopt},
      {{5.0, 0.0}, {1.0, 0.0}, 2.0, true, P{-7.0, -3.0}},
      // Both roots beyond 1: none unless raw.
      {{-5.0, 0.0}, {1.0, 0.0}, 2.0, false, std::nullopt},
      // Outside, entering within the segment.
      {{-3.0, 0.0}, {4.0, 0.0}, 2.0, false, P{0.25, 1.0}},
      // A zero direction inside the sphere: the whole line.
      {{0.5, 0.0}, {0.0, 0.0}, 2.0, true, P{-kInf, kInf}},
      {{0.5, 0.0}, {0.0, 0.0}, 2.0, false, P{0.0, 1.0}},
      // A zero direction outside: none.
      {{3.0, 0.0}, {0.0, 0.0}, 2.0, true, std::nullopt},
      // On the sphere, tangent direction: a double root at 0.
      {{2.0, 0.0}, {0.0, 1.0}, 2.0, true, P{0.0, 0.0}},
      // Three dimensions, diagonal: ||(1,1,1) t|| = 3 at t = sqrt(3).
      {{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, 3.0, true, P{-std::sqrt(3.0), std::sqrt(3.0)}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const BoundaryCase& c = cases[k];
    const auto got = boundaryInterval(c.u, c.v, c.radius, c.raw);
    // This has to be an ASSERT: the values are dereferenced below, so a case that wrongly has or
    // lacks an interval must end the test here.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "case " << k;
    if (!got) continue;
    // Each pair holds the value found and the value expected, first for the lower end and then for
    // the upper. Infinite ends are compared for equality, because the difference of two equal
    // infinities is NaN and says nothing about closeness.
    for (const auto& [g, e] : {std::make_pair(got->first, c.expected->first), std::make_pair(got->second, c.expected->second)}) {
      if (std::isinf(e))
        EXPECT_EQ(g, e) << "case " << k;
      else
        EXPECT_NEAR(g, e, 1e-14) << "case " << k;
    }
  }
}

TEST(TrustRegionStepTest, BoundaryIntervalRootsLieOnTheSphere) {
  std::mt19937_64 rng(3);
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<double> u = randomVector(rng, 4);
    const std::vector<double> v = randomVector(rng, 4);
    // The radius lies between 0.1 and about 2.1, while ||u|| can reach 2. Start points inside and
    // outside the sphere are therefore both possible, and so are lines that miss it.
    const double radius = 0.1 + 2.0 * std::abs(randomVector(rng, 1)[0]);
    const auto got = boundaryInterval(u, v, radius, true);
    const double b = dot(u, v);
    // A quarter of the discriminant of the quadratic in t. Its sign tells whether the line reaches
    // the sphere, so it decides whether an interval must come back. When u lies inside, u.u - r^2
    // is negative and the line reaches the sphere whatever v is.
    const double disc = b * b - (dot(u, u) - radius * radius) * dot(v, v);
    ASSERT_EQ(got.has_value(), disc >= 0.0) << describe(u) << " / " << describe(v) << " r=" << radius;
    if (!got) continue;
    EXPECT_LE(got->first, got->second);
    // Putting both roots back into u + t v checks them without repeating the root formula.
    for (const double t : {got->first, got->second}) {
      std::vector<double> point(4);
      for (std::size_t i = 0; i < 4; ++i) point[i] = u[i] + t * v[i];
      EXPECT_NEAR(norm(point), radius, 1e-10) << describe(u) << " / " << describe(v) << " t=" << t;
    }
  }
}

// One row of the table for slackStepInterval: start u, direction p, and limits that u + t p must
// not go below in the entries after the first n.
struct SlackCase {
  std::vector<double> u;
  std::vector<double> p;
  std::int64_t n;
  // One limit per slack entry: limits[i] applies to entry n + i. Its length is therefore u.size()
  // - n.
  std::vector<double> limits;
  bool clip;
  std::optional<std::pair<double, double>> expected;
};

// A component with negative p bounds t from above and one with positive p bounds it from below, in
// both cases at (limit - u) / p. With p = (-1, -2) and limits (-0.8, -0.4) the upper bounds are
// 0.8 and 0.2, and the smaller one counts. Components that don't move add no bound, and if the
// largest lower bound exceeds the smallest upper bound there is no interval.
TEST(TrustRegionStepTest, SlackStepIntervalTable) {
  using P = std::pair<double, double>;
  const std::vector<SlackCase> cases = {
      // One decision entry (ignored), two slack components.
      // Decreasing slack 0 hits -0.5 at t = 0.5; slack 1 increases.
      {{9.0, 0.0, 0.0}, {-9.0, -1.0, 1.0}, 1, {-0.5, -0.5}, true, P{0.0, 0.5}},
      {{9.0, 0.0, 0.0}, {-9.0, -1.0, 1.0}, 1, {-0.5, -0.5}, false, P{-0.5, 0.5}},
      // No slack moves: unrestricted, clipped to [0, 1].
      {{0.0, 0.0}, {1.0, 0.0}, 1, {-0.5}, false, P{-kInf, kInf}},
      {{0.0, 0.0}, {1.0, 0.0}, 1, {-0.5}, true, P{0.0, 1.0}},
      // The start violates a limit and the direction repairs it past 1.
      {{-3.0}, {1.0}, 0, {-0.995}, true, std::nullopt},
      {{-3.0}, {1.0}, 0, {-0.995}, false, P{3.0 - 0.995, kInf}},
      // Crossing ends: one component needs t >= 2, another t <= 1.
      {{-2.0, 0.0}, {1.0, -1.0}, 0, {0.0, -1.0}, false, std::nullopt},
      // Upper end negative.
      {{-1.0}, {-1.0}, 0, {-0.5}, true, std::nullopt},
      // Per-component limits.
      {{0.0, 0.0}, {-1.0, -2.0}, 0, {-0.8, -0.4}, true, P{0.0, 0.2}},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const SlackCase& c = cases[k];
    const auto got = slackStepInterval(c.u, c.p, c.n, c.limits, c.clip);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << "case " << k;
    if (!got) continue;
    for (const auto& [g, e] : {std::make_pair(got->first, c.expected->first), std::make_pair(got->second, c.expected->second)}) {
      if (std::isinf(e))
        EXPECT_EQ(g, e) << "case " << k;
      else
        EXPECT_NEAR(g, e, 1e-15) << "case " << k;
    }
  }
}

// Pins the defaults. Later tests build on them without setting them: a failed trial is expected to
// leave radius 0.5 and a very bad one 0.1, both from a start at 1, and the lower limit of 1e-12
// appears as a number in their tables.
TEST(TrustRegionStepTest, FieldsStartAtTheirDefaults) {
  TrustRegionStep step;
  EXPECT_EQ(step.radius, 1.0);
  EXPECT_EQ(step.penalty, 1.0);
  EXPECT_EQ(step.multipliers.size(), 0u);
  EXPECT_EQ(step.feasibilityThreshold, 1e-6);
  EXPECT_EQ(step.minRadius, 1e-12);
  EXPECT_EQ(step.penaltyMargin, 0.1);
  EXPECT_EQ(step.veryGoodRatio, 0.9);
  EXPECT_EQ(step.goodRatio, 0.3);
  EXPECT_EQ(step.acceptRatio, 1e-8);
  EXPECT_EQ(step.expansionFactor, 8.0);
  // No callback has been attached to this object, so nothing asks it to stop.
  EXPECT_FALSE(step.checkStop());
}

struct RadiusCase {
  double radius;
  double ratio;
  double stepNorm;
  double expected;
};

// When the ratio is at least goodRatio, the new radius is the larger of the old one and a multiple
// of the step length, so a good but short step cannot shrink it: ratio 0.9 with length 0.1 gives
// max(1, 0.8) = 1. Below acceptRatio the radius shrinks, to a half or, for clearly negative
// ratios, to a tenth. A NaN ratio ends up with the halving.
TEST(TrustRegionStepTest, RadiusRuleTable) {
  const std::vector<RadiusCase> cases = {
      {1.0, 0.95, 0.5, 4.0},    // very good: 8 * ||d||
      {1.0, 0.9, 0.1, 1.0},     // very good, but 8 * ||d|| is smaller
      {1.0, 0.9, 0.2, 1.6},     // exactly veryGoodRatio counts as very good
      {1.0, 0.5, 0.75, 1.5},    // good: 2 * ||d||
      {1.0, 0.3, 0.25, 1.0},    // exactly goodRatio, 2 * ||d|| smaller
      {1.0, 0.1, 5.0, 1.0},     // acceptable: unchanged
      {1.0, 1e-8, 5.0, 1.0},    // exactly acceptRatio: unchanged
      {1.0, 0.0, 5.0, 0.5},     // below acceptRatio: halved
      {1.0, -0.7, 5.0, 0.5},    // -0.7: halved
      {1.0, -0.8, 5.0, 0.1},    // -0.8: a tenth
      {2.0, -100.0, 5.0, 0.2},  // far below: a tenth
      {1.0, std::numeric_limits<double>::quiet_NaN(), 5.0, 0.5},
  };
  for (const RadiusCase& c : cases) {
    // A new object per row, so that the radius left by one case doesn't become the start of the
    // next.
    TrustRegionStep step;
    step.radius = c.radius;
    step.updateRadius(c.ratio, c.stepNorm);
    EXPECT_NEAR(step.radius, c.expected, 1e-15) << "ratio " << c.ratio << " norm " << c.stepNorm;
  }
}

// One row of the table for predictedReduction. q is the model's change of the barrier objective,
// where negative is an improvement; the two norms are the constraint norm now and the one the
// linearised rows predict after the step.
struct PenaltyCase {
  double penalty;
  double q;
  double currentNorm;
  double linearisedNorm;
  double expectedPenalty;
  double expectedPred;
};

// With vpred = currentNorm - linearisedNorm, cut off at 0, the prediction is penalty * vpred - q.
// If q is positive, the penalty is first raised to at least q / ((1 - penaltyMargin) * vpred). In
// the third row that is 0.9 / (0.9 * 0.5) = 2, and the prediction becomes 2 * 0.5 - 0.9 = 0.1, so
// it stays positive in spite of the worse objective.
TEST(TrustRegionStepTest, PredictedReductionAndPenaltyTable) {
  const std::vector<PenaltyCase> cases = {
      // q < 0: no penalty change; pred = 1 * 0.5 + 2.
      {1.0, -2.0, 1.0, 0.5, 1.0, 2.5},
      // q > 0, penalty large enough already: 10 >= 1 / (0.9 * 0.5).
      {10.0, 1.0, 1.0, 0.5, 10.0, 4.0},
      // q > 0: the penalty rises to q / (0.9 vpred); pred = 0.1 q / 0.9.
      {1.0, 0.9, 1.0, 0.5, 2.0, 0.1},
      // No linearised decrease: vpred 0, pred = -q, no penalty change.
      {1.0, 3.0, 1.0, 2.0, 1.0, -3.0},
      // vpred at 1e-16 is too small to raise the penalty.
      {1.0, 1.0, 1.0 + 1e-16, 1.0, 1.0, -1.0},
  };
  for (const PenaltyCase& c : cases) {
    TrustRegionStep step;
    step.penalty = c.penalty;
    const double pred = step.predictedReduction(c.q, c.currentNorm, c.linearisedNorm);
    EXPECT_NEAR(step.penalty, c.expectedPenalty, 1e-12) << "q " << c.q;
    EXPECT_NEAR(pred, c.expectedPred, 1e-12) << "q " << c.q;
  }
  TrustRegionStep step;
  step.penalty = 3.0;
  // A NaN model value yields the fixed prediction -1 and not NaN, and the penalty stays as it was.
  // The penalty lasts across steps, so a NaN stored in it would spoil each later merit value.
  EXPECT_EQ(step.predictedReduction(std::numeric_limits<double>::quiet_NaN(), 2.0, 1.0), -1.0);
  EXPECT_EQ(step.penalty, 3.0);
}

// The merit is f - mu * sum(log s) + penalty * ||c||, with the Euclidean norm unsquared: (3, -4)
// contributes 2 * 5 = 10. The slacks are powers of e, so the logarithms are 0, 1 and -2 and their
// sum of -1 raises the merit by 0.5.
TEST(TrustRegionStepTest, BarrierMeritAddsTheBarrierAndThePenaltyTerm) {
  IpmVector s(3);
  s[0] = 1.0;
  s[1] = std::exp(1.0);
  s[2] = std::exp(-2.0);
  IpmVector c(2);
  c[0] = 3.0;
  c[1] = -4.0;
  // 7 - 0.5 * (0 + 1 - 2) + 2 * 5.
  EXPECT_NEAR(barrierMerit(7.0, 0.5, s, 2.0, c), 7.0 + 0.5 + 10.0, 1e-14);
  // Without slacks and rows both extra terms vanish and the result must equal f exactly.
  const IpmVector empty;
  EXPECT_EQ(barrierMerit(-1.5, 0.5, empty, 2.0, empty), -1.5);
}

// Dense Gaussian elimination with partial pivoting: the solution of A x = b
// (A row-major, order m).
std::vector<double> denseSolve(std::vector<double> a, std::vector<double> b) {
  // Both arguments are taken by value because the elimination overwrites them; callers can go on
  // using their matrix. The matrix must be nonsingular and hold m * m entries, with m given by the
  // length of b.
  const std::size_t m = b.size();
  for (std::size_t k = 0; k < m; ++k) {
    // Looks for the largest remaining entry in column k. The systems built here contain entries as
    // small as the regularisation, and dividing by one of those would multiply the rounding errors
    // of the reference solution.
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < m; ++i)
      if (std::abs(a[i * m + k]) > std::abs(a[pivot * m + k])) pivot = i;
    for (std::size_t j = 0; j < m; ++j) std::swap(a[k * m + j], a[pivot * m + j]);
    // The right-hand side must follow the row exchange, or its entries would belong to other
    // equations. When the pivot is already in place, both swaps exchange a value with itself.
    std::swap(b[k], b[pivot]);
    for (std::size_t i = k + 1; i < m; ++i) {
      const double factor = a[i * m + k] / a[k * m + k];
      for (std::size_t j = k; j < m; ++j) a[i * m + j] -= factor * a[k * m + j];
      b[i] -= factor * b[k];
    }
  }
  std::vector<double> x(m);
  // The counter is unsigned, so the test and the decrement are combined: the body sees m - 1 down
  // to 0 and the loop ends before k is used after wrapping. An empty system skips the body.
  for (std::size_t k = m; k-- > 0;) {
    double sum = b[k];
    for (std::size_t j = k + 1; j < m; ++j) sum -= a[k * m + j] * x[j];
    x[k] = sum / a[k * m + k];
  }
  return x;
}

// The operator as a dense row-major matrix (rowCount x stepSize).
std::vector<double> denseOperator(const ScaledConstraintOperator& op) {
  // Builds the matrix column by column through apply alone. The dense references thus rest on the
  // operator, which the first tests check against written-out rows.
  const std::size_t rows = static_cast<std::size_t>(op.rowCount());
  const std::size_t cols = static_cast<std::size_t>(op.stepSize());
  std::vector<double> dense(rows * cols, 0.0);
  std::vector<double> unit(cols, 0.0);
  std::vector<double> column;
  for (std::size_t j = 0; j < cols; ++j) {
    unit[j] = 1.0;
    op.apply(unit, column);
    for (std::size_t i = 0; i < rows; ++i) dense[i * cols + j] = column[i];
    unit[j] = 0.0;
  }
  return dense;
}

// The solution of [[I, A^T], [A^, -D]] (w, lambda) = (r, q), dense.
std::pair<std::vector<double>, std::vector<double>> denseProjection(const ScaledConstraintOperator& op, double deltaC,
                                                                    const std::vector<double>& r,
                                                                    const std::vector<double>& q) {
  // Solves the full system, with the slack part and the bound rows left in. solveProjectionSystem
  // works with a smaller matrix from which those have been eliminated, so agreement between the
  // two checks the elimination and the recovery of the dropped unknowns.
  const std::size_t rows = static_cast<std::size_t>(op.rowCount());
  const std::size_t cols = static_cast<std::size_t>(op.stepSize());
  const std::size_t constraintRows = static_cast<std::size_t>(op.nbEqualities() + op.nbInequalities());
  const std::vector<double> a = denseOperator(op);
  const std::size_t m = rows + cols;
  std::vector<double> k(m * m, 0.0);
  // The unknowns are ordered as the step entries first and the multipliers after them, so
  // multiplier i has index cols + i in rows and columns.
  for (std::size_t j = 0; j < cols; ++j) k[j * m + j] = 1.0;
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) {
      // Each operator entry goes in twice, as A^ below the identity and mirrored as its transpose
      // beside it.
      k[(cols + i) * m + j] = a[i * cols + j];
      k[j * m + cols + i] = a[i * cols + j];
    }
  // The regularisation acts on equality and inequality rows only; bound rows keep a zero diagonal.
  // Those rows are independent through their own positive slack entries, so the matrix can still
  // be solved.
  for (std::size_t i = 0; i < constraintRows; ++i) k[(cols + i) * m + cols + i] = -deltaC;
  std::vector<double> rhs(r);
  rhs.insert(rhs.end(), q.begin(), q.end());
  const std::vector<double> x = denseSolve(k, rhs);
  return {std::vector<double>(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(cols)),
          std::vector<double>(x.begin() + static_cast<std::ptrdiff_t>(cols), x.end())};
}

// The matrix has order n + mE + mI = 4: slack steps and bound rows don't appear, because they are
// eliminated into the diagonal. A bound with slack s adds 1 / s^2 to its variable and an
// inequality row gets -s^2. The order of the entries is part of the expectation, as the index
// lists are compared whole.
TEST(TrustRegionStepTest, ProjectionMatrixEntriesInOrder) {
  // n = 2, one equality and one inequality row, L = {1}, U = {0, 1}.
  SparseTripletMatrix jacobian;
  jacobian.nbRows = 2;
  jacobian.nbCols = 2;
  jacobian.add(0, 1, 5.0);
  jacobian.add(1, 0, -1.0);
  IpmSlacksVector s(1, 1, 2);
  s[0] = 3.0;
  s[1] = 0.5;
  s[2] = 2.0;
  s[3] = 1e200;  // its square overflows
  IpmRegularization regularization;
  regularization.deltaC = 1e-8;
  const SparseTripletMatrix k = buildProjectionMatrix(jacobian, s, regularization, 2, 1, {1}, {0, 1});
  EXPECT_EQ(k.nbRows, 4);
  EXPECT_EQ(k.nbCols, 4);
  // Entries 0 and 1 are the unit diagonal, 2 to 4 the bounds, 5 and 6 the Jacobian, 7 the
  // inequality slack, and 8 and 9 the regularisation. Row never exceeds column, so this is the
  // upper triangle. Repeated positions act as their sum: (3, 3) is -9 - 1e-8 and (1, 1) is 1 + 4
  // plus the tiny last bound.
  const std::vector<std::int32_t> rows = {0, 1, 1, 0, 1, 1, 0, 3, 2, 3};
  const std::vector<std::int32_t> cols = {0, 1, 1, 0, 1, 2, 3, 3, 2, 3};
  // The bound slack 0.5 gives 1 / 0.25 = 4 and slack 2 gives 1 / 4 = 0.25. For 1e200 the square is
  // infinite and 2^52 takes its place, so the entry is small but finite and nonzero.
  const std::vector<double> values = {1.0, 1.0, 4.0, 0.25, 1.0 / 4503599627370496.0, 5.0, -1.0, -9.0, -1e-8, -1e-8};
  ASSERT_EQ(k.rows, rows);
  ASSERT_EQ(k.cols, cols);
  ASSERT_EQ(k.values.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(k.values[i], values[i]) << "entry " << i;

  // An overflowing inequality slack gives -2^52.
  IpmSlacksVector huge(1, 0, 0);
  huge[0] = 1e300;
  SparseTripletMatrix row;
  row.nbRows = 1;
  row.nbCols = 1;
  row.add(0, 0, 1.0);
  const SparseTripletMatrix k2 = buildProjectionMatrix(row, huge, regularization, 1, 0, {}, {});
  // The four entries are the unit diagonal, the Jacobian entry, the slack term and the
  // regularisation, which puts the slack term at index 2.
  ASSERT_EQ(k2.entryCount(), 4u);
  EXPECT_EQ(k2.values[2], -4503599627370496.0);
}

TEST(TrustRegionStepTest, ProjectionSystemMatchesTheDenseAugmentedSystem) {
  std::mt19937_64 rng(2024);
  struct Shape {
    std::int64_t n, mE, mI;
  };
  const std::vector<Shape> shapes = {{1, 0, 0}, {3, 1, 0}, {4, 0, 2}, {6, 2, 3}, {8, 3, 4}};
  for (const Shape& shape : shapes) {
    for (int trial = 0; trial < 10; ++trial) {
      const RandomBlock block = makeBlock(rng, shape.n, shape.mE, shape.mI, 0.4);
      const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
      IpmRegularization regularization;
      regularization.deltaC = 1e-6;
      const SparseTripletMatrix k =
          buildProjectionMatrix(block.jacobian, block.slacks, regularization, block.n, block.mE, block.lower, block.upper);
      const std::vector<double> r = randomVector(rng, static_cast<std::size_t>(op.stepSize()));
      const std::vector<double> q = randomVector(rng, static_cast<std::size_t>(op.rowCount()));
      // Solver and counters are new in each trial. The counts below can then be compared with 1
      // and 2, and no factor from the previous block is present.
      IpmLinearSolver solver;
      IpmStatistics statistics;
      const ProjectionSolution got = solveProjectionSystem(r, q, block.slacks, block.n, block.mE, block.lower,
                                                           block.upper, solver, k, statistics);
      ASSERT_EQ(got.code, 0) << block.text();
      const auto [w, lambda] = denseProjection(op, regularization.deltaC, r, q);
      ASSERT_EQ(got.w.size(), w.size());
      ASSERT_EQ(got.lambda.size(), lambda.size());
      for (std::size_t i = 0; i < w.size(); ++i)
        EXPECT_NEAR(got.w[i], w[i], 1e-8 * std::max(1.0, std::abs(w[i]))) << block.text() << " w" << i;
      for (std::size_t i = 0; i < lambda.size(); ++i)
        EXPECT_NEAR(got.lambda[i], lambda[i], 1e-8 * std::max(1.0, std::abs(lambda[i])))
            << block.text() << " lambda" << i;
      // A solve may run in double or in extended precision, so the two counters are added and the
      // test doesn't depend on which one was used.
      EXPECT_EQ(statistics.factorizationsDouble + statistics.factorizationsExtended, 1u);
      EXPECT_EQ(statistics.solvesDouble + statistics.solvesExtended, 1u);
      // A second solve with the same matrix reuses the factor.
      const ProjectionSolution again = solveProjectionSystem(r, q, block.slacks, block.n, block.mE, block.lower,
                                                             block.upper, solver, k, statistics);
      ASSERT_EQ(again.code, 0);
      EXPECT_EQ(statistics.factorizationsDouble + statistics.factorizationsExtended, 1u);
      EXPECT_EQ(statistics.solvesDouble + statistics.solvesExtended, 2u);
    }
  }
}

// A stop predicate that answers true, for the solver's stop poll.
class AlwaysStop final : public Stoppable::Callback {
public:
  explicit AlwaysStop(Stoppable* owner) : Stoppable::Callback(owner) {}
  void check() override { stopOwner(); }
};

// The three result codes of solveProjectionSystem are 0 for solved, 1 for a failed factorization
// and 2 for a stop. In the last two cases the vectors keep their full lengths and hold zeros, so a
// caller can index them without looking at the code first.
TEST(TrustRegionStepTest, ProjectionSystemReportsStopAndFailure) {
  std::mt19937_64 rng(5);
  const RandomBlock block = makeBlock(rng, 3, 1, 1, 0.5);
  IpmRegularization regularization;
  const SparseTripletMatrix k =
      buildProjectionMatrix(block.jacobian, block.slacks, regularization, block.n, block.mE, block.lower, block.upper);
  // Each inequality row and each bound owns one slack. The step length is therefore n +
  // slacks.size() and the number of rows mE + slacks.size(), without an operator being built here.
  const std::vector<double> r(static_cast<std::size_t>(block.n) + block.slacks.size(), 1.0);
  const std::vector<double> q(static_cast<std::size_t>(block.mE) + block.slacks.size(), 1.0);
  {
    IpmLinearSolver solver;
    // Declared after the solver, so it is destroyed before the solver whose address it was given.
    const AlwaysStop stop(&solver);
    IpmStatistics statistics;
    const ProjectionSolution got =
        solveProjectionSystem(r, q, block.slacks, block.n, block.mE, block.lower, block.upper, solver, k, statistics);
    EXPECT_EQ(got.code, 2);
    EXPECT_EQ(got.w, std::vector<double>(r.size(), 0.0));
  }
  {
    // A NaN in the matrix fails both factorizations.
    SparseTripletMatrix broken = k;
    // Entry 0 is the unit diagonal of the first variable, so the factorization meets the NaN
    // whatever the random block looks like.
    broken.values[0] = std::numeric_limits<double>::quiet_NaN();
    IpmLinearSolver solver;
    IpmStatistics statistics;
    const ProjectionSolution got = solveProjectionSystem(r, q, block.slacks, block.n, block.mE, block.lower,
                                                         block.upper, solver, broken, statistics);
    EXPECT_EQ(got.code, 1);
    EXPECT_EQ(got.lambda, std::vector<double>(q.size(), 0.0));
    // A failed solve safeguards the multipliers in every mode.
    IpmVector g(static_cast<std::size_t>(block.n));
    const double mu = 0.01;
    // The last argument is the mode. Mode 1 returns the raw multipliers after a successful solve,
    // but here the solve fails, so the zeros go through the safeguard. Slacks are at most 3, hence
    // mu / s is at least 0.0033 and the minimum with 0.001 is 0.001 for each bound-type entry.
    const IpmMultipliersVector guarded = leastSquaresMultipliers(broken, solver, g, mu, block.slacks, block.n,
                                                                 block.mE, block.lower, block.upper, statistics, 1);
    for (std::size_t k = 0; k < static_cast<std::size_t>(block.mE); ++k) EXPECT_EQ(guarded[k], 0.0);
    for (std::size_t i = 0; i < block.slacks.size(); ++i)
      EXPECT_EQ(guarded[static_cast<std::size_t>(block.mE) + i], std::min(mu / block.slacks[i], 0.001));
  }
}

// The least-squares multipliers from the dense normal equations
// (A^ A^T + D) lambda = A^ (-g, mu).
std::vector<double> denseLeastSquaresMultipliers(const ScaledConstraintOperator& op, double deltaC,
                                                 const std::vector<double>& g, double mu) {
  // Forms A^ A^T explicitly, which squares the condition number of A^. That is acceptable for
  // these small blocks and makes a reference independent of the augmented system.
  const std::size_t rows = static_cast<std::size_t>(op.rowCount());
  const std::size_t cols = static_cast<std::size_t>(op.stepSize());
  const std::size_t constraintRows = static_cast<std::size_t>(op.nbEqualities() + op.nbInequalities());
  const std::vector<double> a = denseOperator(op);
  std::vector<double> normal(rows * rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t k = 0; k < rows; ++k)
      for (std::size_t j = 0; j < cols; ++j) normal[i * rows + k] += a[i * cols + j] * a[k * cols + j];
  for (std::size_t i = 0; i < constraintRows; ++i) normal[i * rows + i] += deltaC;
  // The vector is filled with mu and then its first n entries are overwritten by -g, which leaves
  // mu in the slack entries. The result is (-g, mu).
  std::vector<double> r(cols, mu);
  for (std::size_t j = 0; j < g.size(); ++j) r[j] = -g[j];
  std::vector<double> rhs(rows, 0.0);
  for (std::size_t i = 0; i < rows; ++i)
    for (std::size_t j = 0; j < cols; ++j) rhs[i] += a[i * cols + j] * r[j];
  return denseSolve(normal, rhs);
}

TEST(TrustRegionStepTest, LeastSquaresMultipliersMatchTheDenseNormalEquations) {
  std::mt19937_64 rng(11);
  const double mu = 0.1;
  // With a larger regularisation the factorization is well conditioned and
  // the agreement tight; with the engine's starting value the tiny pivots of
  // the equality rows cost accuracy, and no refinement is made here.
  struct Regime {
    double deltaC;
    double tolerance;
  };
  for (const Regime regime : {Regime{1e-4, 1e-10}, Regime{1e-10, 1e-6}}) {
    for (int trial = 0; trial < 30; ++trial) {
      // The remainders run through n from 2 to 7, 0 to 2 equalities and 0 to 3 inequalities in
      // changing combinations, including blocks with no rows, where bounds alone determine the
      // multipliers.
      const RandomBlock block = makeBlock(rng, 2 + trial % 6, trial % 3, trial % 4, 0.4);
      const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
      IpmRegularization regularization;
      regularization.deltaC = regime.deltaC;
      const SparseTripletMatrix k =
          buildProjectionMatrix(block.jacobian, block.slacks, regularization, block.n, block.mE, block.lower, block.upper);
      const std::vector<double> gValues = randomVector(rng, static_cast<std::size_t>(block.n));
      IpmVector g(gValues.size());
      for (std::size_t j = 0; j < gValues.size(); ++j) g[j] = gValues[j];
      const std::vector<double> expected = denseLeastSquaresMultipliers(op, regularization.deltaC, gValues, mu);
      IpmLinearSolver solver;
      IpmStatistics statistics;
      const IpmMultipliersVector got = leastSquaresMultipliers(k, solver, g, mu, block.slacks, block.n, block.mE,
                                                               block.lower, block.upper, statistics, 1);
      ASSERT_EQ(got.size(), expected.size());
      EXPECT_EQ(got.nbEqualities(), static_cast<std::uint64_t>(block.mE));
      EXPECT_EQ(got.nbInequalities(), static_cast<std::uint64_t>(block.mI));
      EXPECT_EQ(got.nbLowerBounds(), block.lower.size());
      EXPECT_EQ(got.nbUpperBounds(), block.upper.size());
      for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(got[i], expected[i], regime.tolerance * std::max(1.0, std::abs(expected[i])))
            << block.text() << " deltaC " << regime.deltaC << " entry " << i;

      // Mode 0 safeguards the bound-type multipliers.
      const IpmMultipliersVector guarded = leastSquaresMultipliers(k, solver, g, mu, block.slacks, block.n, block.mE,
                                                                   block.lower, block.upper, statistics, 0);
      for (std::size_t i = 0; i < expected.size(); ++i) {
        double want = got[i];
        // Equality multipliers may have either sign and are left alone. The others belong to
        // slacks and should be positive, and slack i - mE goes with multiplier i.
        if (i >= static_cast<std::size_t>(block.mE)) {
          const double si = block.slacks[i - static_cast<std::size_t>(block.mE)];
          // Small positive values are capped at mu / s, and zero or negative ones are replaced by
          // min(mu / s, 0.001). Values above min(1e-4, mu) stay as they are, even if mu / s is
          // smaller.
          if (want > 0.0 && want <= std::min(1e-4, mu))
            want = std::min(mu / si, want);
          else if (want <= 0.0)
            want = std::min(mu / si, 0.001);
        }
        EXPECT_EQ(guarded[i], want) << block.text() << " entry " << i;
      }
    }
  }
}

// One row of the safeguard table: the raw multiplier to be produced, the slack and mu that go with
// it, and the value expected after the safeguard.
struct SafeguardCase {
  double value;
  double slack;
  double mu;
  double expected;
};

// Runs the safeguard on both sides of its limits. The solver returns the raw value, so the test
// has to find a gradient that leads to it; mode 1 then confirms that value and mode 0 shows what
// the safeguard makes of it.
TEST(TrustRegionStepTest, MultiplierSafeguardTable) {
  // One variable with a lower bound only, no rows: A^ = [-1, s], so lambda
  // solves (1 + s^2) lambda = g + mu s. Choose g to produce each value.
  const std::vector<SafeguardCase> cases = {
      {5e-5, 1.0, 0.1, 5e-5},     // small positive, mu/s larger: kept
      {5e-5, 1e4, 0.1, 1e-5},     // small positive, mu/s smaller: mu/s
      {0.5, 1e4, 0.1, 0.5},       // above min(1e-4, mu): kept
      {-2.0, 1.0, 0.1, 0.001},    // negative: min(mu/s, 0.001)
      {-2.0, 1e3, 0.1, 1e-4},     // negative: mu/s smaller
      {2e-5, 1.0, 1e-5, 2e-5},    // above min(1e-4, mu) = mu: kept
      {0.0, 2.0, 0.1, 0.001},     // zero counts as not positive
  };
  for (const SafeguardCase& c : cases) {
    SparseTripletMatrix jacobian;
    jacobian.nbCols = 1;
    IpmSlacksVector s(0, 1, 0);
    s[0] = c.slack;
    const std::vector<std::int64_t> lower = {0};
    IpmRegularization regularization;
    const SparseTripletMatrix k = buildProjectionMatrix(jacobian, s, regularization, 1, 0, lower, {});
    IpmVector g(1);
    // The equation for lambda solved for g. For value 5e-5, slack 1 and mu 0.1 this gives 5e-5 * 2
    // - 0.1 = -0.0999.
    g[0] = c.value * (1.0 + c.slack * c.slack) - c.mu * c.slack;
    IpmLinearSolver solver;
    IpmStatistics statistics;
    const IpmMultipliersVector raw = leastSquaresMultipliers(k, solver, g, c.mu, s, 1, 0, lower, {}, statistics, 1);
    // If the raw value were off, the guarded result might come from a branch other than the one
    // the row is meant for. The test therefore ends here and doesn't go on to judge the safeguard.
    ASSERT_NEAR(raw[0], c.value, 1e-9 * std::max(1.0, std::abs(c.value)));
    const IpmMultipliersVector guarded = leastSquaresMultipliers(k, solver, g, c.mu, s, 1, 0, lower, {}, statistics, 0);
    EXPECT_NEAR(guarded[0], c.expected, 1e-9 * std::max(1.0, std::abs(c.expected))) << "value " << c.value;
  }
}

// A diagonally dominant Hessian: positive definite when convex, otherwise
// with a negative diagonal.
void fillHessian(std::mt19937_64& rng, std::int64_t n, bool convex, IpmHessianMatrix& h) {
  // A row has at most two off-diagonal entries of size up to 0.3, together at most 0.6, while the
  // diagonal is at least n >= 1. The diagonal therefore dominates and its sign fixes the sign of
  // the eigenvalues: positive definite when convex, negative definite otherwise.
  std::uniform_real_distribution<double> off(-0.3, 0.3);
  std::uniform_real_distribution<double> diag(1.0, 3.0);
  for (std::int64_t j = 0; j < n; ++j) {
    const double d = diag(rng) * static_cast<double>(n);
    h.entries().add(static_cast<std::int32_t>(j), static_cast<std::int32_t>(j), convex ? d : -d);
    // Position (j, j + 1) is stored once and stands for its mirror image too. The last variable
    // has no right neighbour, so n = 1 gives a single diagonal entry.
    if (j + 1 < n) h.entries().add(static_cast<std::int32_t>(j), static_cast<std::int32_t>(j + 1), off(rng));
  }
}

// Multipliers with the layout of a block: zero on the equalities, positive
// or negative bound-type entries.
IpmMultipliersVector makeMultipliers(std::mt19937_64& rng, const RandomBlock& block) {
  IpmMultipliersVector y(static_cast<std::uint64_t>(block.mE), static_cast<std::uint64_t>(block.mI),
                         block.lower.size(), block.upper.size());
  // The range reaches below 0 on purpose: about a fifth of the bound-type multipliers come out
  // negative, so the subproblem also meets values that no safeguard has treated.
  std::uniform_real_distribution<double> value(-0.5, 2.0);
  for (std::uint64_t k = static_cast<std::uint64_t>(block.mE); k < y.size(); ++k) y[k] = value(rng);
  return y;
}

// Everything a subproblem refers to.
struct SubproblemSetup {
  // Declared ahead of y, because members are initialised in the order of declaration and
  // makeMultipliers reads the sizes of this block.
  RandomBlock block;
  IpmRegularization regularization;
  // Computed from block and regularization in the constructor and not linked to them afterwards. A
  // test that changes deltaC must build it again before it makes a subproblem.
  SparseTripletMatrix projection;
  IpmLinearSolver solver;
  IpmStatistics statistics;
  IpmHessianMatrix hessian;
  IpmMultipliersVector y;
  // Has no callback attached, so the conjugate-gradient iterations of these tests aren't
  // interrupted.
  Stoppable stopper;
  double mu = 0.1;

  // The generator is used for the block, then the multipliers, then the Hessian. The object must
  // outlive a TrustRegionSubproblem made from it, as the tests keep using its counters and
  // matrices through that subproblem.
  SubproblemSetup(std::mt19937_64& rng, std::int64_t n, std::int64_t mE, std::int64_t mI, bool convex)
      : block(makeBlock(rng, n, mE, mI, 0.4)), hessian(n), y(makeMultipliers(rng, block)) {
    fillHessian(rng, n, convex, hessian);
    projection = buildProjectionMatrix(block.jacobian, block.slacks, regularization, block.n, block.mE, block.lower,
                                       block.upper);
  }
};

// Returns ||c + A^ v||, the constraint norm the linearisation predicts after the step v. With v =
// 0 it is ||c||, the value a useful normal step has to get below.
double linearisedNorm(const ScaledConstraintOperator& op, const std::vector<double>& c, const std::vector<double>& v) {
  std::vector<double> av;
  op.apply(v, av);
  for (std::size_t k = 0; k < av.size(); ++k) av[k] += c[k];
  return norm(av);
}

// Each block is tried with four radii from 100 down to 0.01, so the same step is seen unrestricted
// and cut. The result must lower the linearised norm, stay inside the radius and keep the slack
// entries above the limit.
TEST(TrustRegionStepTest, NormalStepReducesTheLinearisedInfeasibilityInsideItsRadius) {
  std::mt19937_64 rng(39);
  struct Shape {
    std::int64_t n, mE, mI;
  };
  const std::vector<Shape> shapes = {{2, 1, 0}, {4, 1, 2}, {6, 2, 3}, {10, 3, 4}};
  int shortened = 0;
  for (const Shape& shape : shapes) {
    for (int trial = 0; trial < 15; ++trial) {
      SubproblemSetup setup(rng, shape.n, shape.mE, shape.mI, true);
      const RandomBlock& block = setup.block;
      const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
      const TrustRegionSubproblem sub(op, setup.solver, setup.projection, setup.regularization.deltaC,
                                      setup.statistics, setup.hessian, setup.y, setup.mu, setup.stopper);
      const std::vector<double> c = randomVector(rng, static_cast<std::size_t>(op.rowCount()));
      const double cNorm = norm(c);
      for (const double radius : {100.0, 1.0, 0.1, 0.01}) {
        // The third argument is the lower limit for the slack entries, -0.4975, half of the -0.995
        // that the tangential test below allows for the complete step. The normal step so leaves
        // room for the tangential one.
        const auto [v, code] = sub.normalStep(c, radius, -0.4975);
        ASSERT_EQ(code, 0) << block.text();
        ASSERT_EQ(v.size(), static_cast<std::size_t>(op.stepSize()));
        const double reduced = linearisedNorm(op, c, v);
        EXPECT_LT(reduced, cNorm) << block.text() << "\nc: " << describe(c) << " radius " << radius;
        EXPECT_LE(norm(v), radius * (1.0 + 1e-12)) << block.text() << " radius " << radius;
        for (std::size_t i = static_cast<std::size_t>(block.n); i < v.size(); ++i)
          EXPECT_GE(v[i], -0.4975 - 1e-12) << block.text() << " radius " << radius << " slack " << i;
        // Not worse than the Cauchy step cut to the same radius.
        std::vector<double> cauchy = sub.cauchyNormalStep(c);
        const double cauchyNorm = norm(cauchy);
        if (cauchyNorm > radius)
          for (double& x : cauchy) x *= radius / cauchyNorm;
        bool cauchyAdmissible = true;
        for (std::size_t i = static_cast<std::size_t>(block.n); i < cauchy.size(); ++i)
          cauchyAdmissible = cauchyAdmissible && cauchy[i] >= -0.4975;
        // The scaled Cauchy step may break the slack limit. It is then not admissible itself and
        // the normal step doesn't have to match it.
        if (cauchyAdmissible) {
          EXPECT_LE(reduced, linearisedNorm(op, c, cauchy) * (1.0 + 1e-9) + 1e-9 * cNorm) << block.text();
        }
        // A step clearly shorter than the radius was not cut by it. If no slack sits on its limit
        // either, nothing restricted the step, and it should satisfy the linearised rows almost
        // exactly.
        if (norm(v) < radius * (1.0 - 1e-9)) {
          // An interior Newton step solves the linearised rows.
          bool slackLimited = false;
          for (std::size_t i = static_cast<std::size_t>(block.n); i < v.size(); ++i)
            slackLimited = slackLimited || v[i] <= -0.4975 + 1e-12;
          if (!slackLimited) {
            EXPECT_LT(reduced, 1e-6 * std::max(1.0, cNorm)) << block.text() << " radius " << radius;
          }
        } else {
          ++shortened;
        }
      }
    }
  }
  // Guards the test itself: at least one step must have reached its radius, or the cut steps would
  // have gone unchecked.
  EXPECT_GT(shortened, 0);
}

TEST(TrustRegionStepTest, NewtonNormalStepIsTheLeastNormSolution) {
  std::mt19937_64 rng(41);
  for (int trial = 0; trial < 20; ++trial) {
    SubproblemSetup setup(rng, 5, 1 + trial % 2, 2, true);
    const RandomBlock& block = setup.block;
    const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
    const TrustRegionSubproblem sub(op, setup.solver, setup.projection, setup.regularization.deltaC,
                                    setup.statistics, setup.hessian, setup.y, setup.mu, setup.stopper);
    const std::vector<double> c = randomVector(rng, static_cast<std::size_t>(op.rowCount()));
    const auto [v, code] = sub.newtonNormalStep(c);
    ASSERT_EQ(code, 0);
    // Dense: v = -A^T (A A^T + D)^-1 c. The factorization without pivoting
    // meets the tiny regularisation pivots of the equality rows: agreement
    // to about 1e-6.
    const auto [w, lambda] = denseProjection(op, setup.regularization.deltaC,
                                             std::vector<double>(static_cast<std::size_t>(op.stepSize()), 0.0), c);
    for (std::size_t i = 0; i < v.size(); ++i)
      EXPECT_NEAR(v[i], -w[i], 1e-6 * std::max(1.0, std::abs(w[i]))) << block.text() << " entry " << i;
    EXPECT_LT(linearisedNorm(op, c, v), 1e-6 * std::max(1.0, norm(c))) << block.text();
  }
}

TEST(TrustRegionStepTest, NullSpaceProjectionRefinesAtMostFourSolves) {
  std::mt19937_64 rng(4);
  struct Regime {
    std::int64_t mE, mI;
    double deltaC;
    std::uint64_t expectedSolves;
  };
  // Bound rows only carry no regularisation: one solve is exact. A large
  // deltaC keeps A^ w = D lambda away from 0: all four solves are made.
  const std::vector<Regime> regimes = {{0, 0, 1e-10, 1}, {1, 2, 1e-2, 4}, {2, 0, 1e-2, 4}};
  for (const Regime& regime : regimes) {
    for (int trial = 0; trial < 5; ++trial) {
      SubproblemSetup setup(rng, 5, regime.mE, regime.mI, true);
      // The new deltaC is used three times: here, in the matrix built next and in the subproblem's
      // constructor. They must agree, since the refinement and the dense reference are judged
      // against the same regularised system.
      setup.regularization.deltaC = regime.deltaC;
      setup.projection = buildProjectionMatrix(setup.block.jacobian, setup.block.slacks, setup.regularization,
                                               setup.block.n, setup.block.mE, setup.block.lower, setup.block.upper);
      const RandomBlock& block = setup.block;
      const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
      const TrustRegionSubproblem sub(op, setup.solver, setup.projection, regime.deltaC, setup.statistics,
                                      setup.hessian, setup.y, setup.mu, setup.stopper);
      const std::vector<double> r = randomVector(rng, static_cast<std::size_t>(op.stepSize()));
      const auto [w, code] = sub.projectOntoNullSpace(r);
      ASSERT_EQ(code, 0);
      // The counters start at 0 in each setup and this is the first solve, so their sum is the
      // number of solves of this single projection.
      EXPECT_EQ(setup.statistics.solvesDouble + setup.statistics.solvesExtended, regime.expectedSolves)
          << block.text();
      // The refined answer is the regularised projection.
      const auto dense = denseProjection(op, regime.deltaC, r,
                                         std::vector<double>(static_cast<std::size_t>(op.rowCount()), 0.0));
      for (std::size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(w[i], dense.first[i], 1e-10) << block.text();
      // projectionResidual is ||A^ w|| / (||w|| ||A^||_F).
      std::vector<double> aw;
      op.apply(w, aw);
      EXPECT_NEAR(sub.projectionResidual(w), norm(aw) / (norm(w) * op.frobeniusNorm()), 1e-15);
      if (regime.expectedSolves == 1) {
        EXPECT_LE(sub.projectionResidual(w), 1e-12);
      }
    }
  }
  // A zero vector has no relative residual: the quotient would be 0 / 0. The method returns 0 for
  // it, so a projection that vanishes counts as exact.
  SubproblemSetup setup(rng, 3, 1, 0, true);
  const ScaledConstraintOperator op(setup.block.jacobian, setup.block.slacks, setup.block.n, setup.block.mE,
                                    setup.block.lower, setup.block.upper);
  const TrustRegionSubproblem sub(op, setup.solver, setup.projection, setup.regularization.deltaC, setup.statistics,
                                  setup.hessian, setup.y, setup.mu, setup.stopper);
  EXPECT_EQ(sub.projectionResidual(std::vector<double>(static_cast<std::size_t>(op.stepSize()), 0.0)), 0.0);
}

// Smaller is better: the tests require the value at v + t not to exceed the value at v. The
// function serves to give that reading a name at the call sites.
double barrierModel(const TrustRegionSubproblem& sub, const IpmVector& g, const std::vector<double>& d) {
  return sub.modelDecrease(g, d);
}

// Takes a real normal step first and then asks for the tangential step on top of it, as a complete
// step would. Convex and nonconvex Hessians are mixed, so the iteration can end by convergence, at
// the sphere or at a slack limit.
TEST(TrustRegionStepTest, TangentialStepStaysInTheNullSpaceAndTheRadius) {
  std::mt19937_64 rng(105);
  struct Shape {
    std::int64_t n, mE, mI;
    bool convex;
  };
  const std::vector<Shape> shapes = {{3, 1, 0, true}, {5, 1, 2, true}, {8, 2, 3, true},
                                     {6, 1, 2, false}, {12, 3, 4, true}, {12, 3, 4, false}};
  // The projections refine the regularised system, whose solutions satisfy
  // A^ w = D lambda: the null-space accuracy follows deltaC.
  struct Regime {
    double deltaC;
    double tolerance;
  };
  for (const Regime regime : {Regime{1e-12, 1e-10}, Regime{1e-10, 1e-8}})
  for (const Shape& shape : shapes) {
    for (int trial = 0; trial < 10; ++trial) {
      SubproblemSetup setup(rng, shape.n, shape.mE, shape.mI, shape.convex);
      setup.regularization.deltaC = regime.deltaC;
      setup.projection = buildProjectionMatrix(setup.block.jacobian, setup.block.slacks, setup.regularization,
                                               setup.block.n, setup.block.mE, setup.block.lower, setup.block.upper);
      const RandomBlock& block = setup.block;
      const ScaledConstraintOperator op(block.jacobian, block.slacks, block.n, block.mE, block.lower, block.upper);
      const TrustRegionSubproblem sub(op, setup.solver, setup.projection, setup.regularization.deltaC,
                                      setup.statistics, setup.hessian, setup.y, setup.mu, setup.stopper);
      const std::vector<double> gValues = randomVector(rng, static_cast<std::size_t>(block.n));
      IpmVector g(gValues.size());
      for (std::size_t j = 0; j < gValues.size(); ++j) g[j] = 10.0 * gValues[j];
      const std::vector<double> c = randomVector(rng, static_cast<std::size_t>(op.rowCount()));
      for (const double radius : {10.0, 1.0, 0.2}) {
        // The normal step may use 0.8 of the radius. What remains is at least sqrt(1 - 0.64) = 0.6
        // of it, so the tangential step isn't starved.
        const std::vector<double> v = sub.normalStep(c, 0.8 * radius, -0.4975).first;
        const std::vector<double> t = sub.tangentialStep(g, v, radius, -1);
        ASSERT_EQ(t.size(), v.size());
        const double tNorm = norm(t);
        // The length left for t when v and t are orthogonal: ||v||^2 + ||t||^2 must not exceed
        // radius^2. The maximum with 0 keeps rounding from putting a negative number under the
        // root.
        const double region = std::sqrt(std::max(0.0, radius * radius - dot(v, v)));
        EXPECT_LE(tNorm, region * (1.0 + 1e-10)) << block.text() << " radius " << radius;
        std::vector<double> at;
        op.apply(t, at);
        EXPECT_LE(norm(at), regime.tolerance * std::max(1.0, tNorm) * op.frobeniusNorm())
            << block.text() << " radius " << radius << " deltaC " << regime.deltaC;
        // The slack entries of a step are relative to the slack. The limit -0.995 on v + t
        // therefore leaves at least 0.005 of the current slack, which keeps the new one positive.
        for (std::size_t i = static_cast<std::size_t>(block.n); i < t.size(); ++i)
          EXPECT_GE(v[i] + t[i], -0.995 - 1e-12) << block.text() << " radius " << radius << " slack " << i;
        // The step does not increase the barrier model.
        std::vector<double> d = v;
        for (std::size_t i = 0; i < d.size(); ++i) d[i] += t[i];
        EXPECT_LE(barrierModel(sub, g, d), barrierModel(sub, g, v) + 1e-12 * std::max(1.0, std::abs(barrierModel(sub, g, v))))
            << block.text() << " radius " << radius;
      }
    }
  }
}

// The point on the limit has length 0.995 * sqrt(2), about 1.41, well inside both radii. It is
// therefore the slack limit and not the sphere that determines the result.
TEST(TrustRegionStepTest, TangentialStepStopsAtTheSlackLimit) {
  // One variable with a lower bound, slack 1: the null space is dx = d~. A
  // steep gradient towards the bound puts the conjugate-gradient minimiser
  // far past the limit d~ >= -0.995; the step returned stops at the limit.
  for (const double radius : {1000.0, 5.0}) {
    SparseTripletMatrix jacobian;
    jacobian.nbCols = 1;
    IpmSlacksVector s(0, 1, 0);
    s[0] = 1.0;
    const std::vector<std::int64_t> lower = {0};
    const std::vector<std::int64_t> none;
    const ScaledConstraintOperator op(jacobian, s, 1, 0, lower, none);
    IpmRegularization regularization;
    const SparseTripletMatrix projection = buildProjectionMatrix(jacobian, s, regularization, 1, 0, lower, none);
    IpmLinearSolver solver;
    IpmStatistics statistics;
    IpmHessianMatrix hessian(1);
    hessian.entries().add(0, 0, 1.0);
    IpmMultipliersVector y(0, 0, 1, 0);
    y[0] = 0.1;
    Stoppable stopper;
    const TrustRegionSubproblem sub(op, solver, projection, regularization.deltaC, statistics, hessian, y, 0.1,
                                    stopper);
    IpmVector g(1);
    g[0] = 100.0;
    // The normal step is zero, so the full radius and the full limit of -0.995 are available to
    // the tangential step.
    const std::vector<double> t = sub.tangentialStep(g, {0.0, 0.0}, radius, -1);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[1], -0.995, 1e-9) << "radius " << radius;
    EXPECT_NEAR(t[0], t[1], 1e-9) << "radius " << radius;
    // No tolerance here, unlike the closeness check above: the returned step may fall slightly
    // short of the limit but must not pass it.
    EXPECT_GE(t[1], -0.995);
    EXPECT_LE(norm(t), radius);
  }
}

// With H = -I the model falls without bound along a descent direction, so the first iteration must
// go to the sphere. For n = 2 the gradient is (0.5, 1.5) with length 1.581, and a radius of 3
// gives the step (-0.949, -2.846).
TEST(TrustRegionStepTest, NegativeCurvatureOnTheFirstIterationEndsOnTheBoundary) {
  // No rows and no bounds: the null space is everything; H = -I.
  for (const std::int64_t n : {1, 2, 5}) {
    SparseTripletMatrix jacobian;
    jacobian.nbCols = n;
    const IpmSlacksVector s;
    const std::vector<std::int64_t> none;
    const ScaledConstraintOperator op(jacobian, s, n, 0, none, none);
    IpmRegularization regularization;
    const SparseTripletMatrix projection = buildProjectionMatrix(jacobian, s, regularization, n, 0, none, none);
    IpmLinearSolver solver;
    IpmStatistics statistics;
    IpmHessianMatrix hessian(n);
    for (std::int64_t j = 0; j < n; ++j)
      hessian.entries().add(static_cast<std::int32_t>(j), static_cast<std::int32_t>(j), -1.0);
    const IpmMultipliersVector y;
    Stoppable stopper;
    const TrustRegionSubproblem sub(op, solver, projection, regularization.deltaC, statistics, hessian, y, 0.1,
                                    stopper);
    IpmVector g(static_cast<std::size_t>(n));
    // Unequal entries keep the gradient off the diagonal direction, so the direction check below
    // would notice components that were mixed up.
    for (std::int64_t j = 0; j < n; ++j) g[static_cast<std::size_t>(j)] = 0.5 + static_cast<double>(j);
    const std::vector<double> v(static_cast<std::size_t>(n), 0.0);
    const std::vector<double> t = sub.tangentialStep(g, v, 3.0, -1);
    EXPECT_NEAR(norm(t), 3.0, 1e-12) << "n " << n;
    // Along the steepest descent direction -g.
    const double gNorm = g.euclideanNorm();
    for (std::int64_t j = 0; j < n; ++j)
      EXPECT_NEAR(t[static_cast<std::size_t>(j)], -3.0 * g[static_cast<std::size_t>(j)] / gNorm, 1e-12);
  }
}

// A quadratic program behind the model interface, with an optional poison:
// at points whose first variable exceeds poisonAbove the objective becomes
// poisonValue (an infinity, or a finite penalty that makes steps bad).
class PoisonedModel final : public IpmPresolvedModel {
public:
  // The bounds are copied into the base class and again into inner_, since both need them. c and b
  // go to inner_ alone and can be moved. The base is built first, so moving the bounds there would
  // leave nothing for inner_.
  PoisonedModel(const SparseTripletMatrix& q, std::vector<double> c, const SparseTripletMatrix& a,
                std::vector<double> b, std::int64_t mE, std::int64_t mI, std::vector<double> lower,
                std::vector<double> upper)
      : IpmPresolvedModel(mE, mI, lower, upper), inner_(q, std::move(c), 0.0, a, std::move(b), mE, mI, lower, upper) {}

  // The comparison with x[0] is strict. The default of infinity thus switches the poison off, and
  // 0 leaves the start point x0 = 0 of farMinimum() unharmed while a trial point with x0 > 0 is
  // hit.
  double poisonAbove = std::numeric_limits<double>::infinity();
  double poisonValue = std::numeric_limits<double>::infinity();
  // Where the poison goes: the objective, the first residual or the first
  // gradient entry.
  enum class Target { Objective, Residual, Gradient };
  Target target = Target::Objective;

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override {
    inner_.constraintValues(x, s, c);
    // The true residuals are computed first and one entry is overwritten afterwards, so the others
    // stay correct. The output pointer and its size are tested because the caller may pass null
    // and a program may have no rows.
    if (target == Target::Residual && c != nullptr && c->size() > 0 && x[0] > poisonAbove) (*c)[0] = poisonValue;
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override {
    inner_.objectiveValue(x, out);
    if (target == Target::Objective && out != nullptr && x.size() > 0 && x[0] > poisonAbove) *out = poisonValue;
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics& statistics) const override {
    inner_.objectiveGradient(x, g, statistics);
    // Damages the gradient at the trial point while the objective and the residuals there stay
    // finite, so a step that checked only those two would miss it.
    if (target == Target::Gradient && x[0] > poisonAbove) g[0] = poisonValue;
  }
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian,
                          IpmStatistics& statistics) const override {
    inner_.constraintJacobian(x, jacobian, statistics);
  }
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics& statistics) const override {
    inner_.lagrangianHessian(x, y, hessian, statistics);
  }
  double sourceObjective(double f) const override { return f; }
  // Describes the quadratic program inside. The poison doesn't change this answer, so the step is
  // given a convex model whose values suddenly jump.
  bool isConvex() const override { return true; }
  bool isConvexQuadratic() const override { return true; }
  double optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override {
    return inner_.optimalBound(x, y);
  }
  double dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override {
    return inner_.dualityMeasure(x, y);
  }
  void unscaleDecisions(IpmDecisionsVector&) const override {}
  IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const override { return x; }
  IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const override { return y; }

private:
  IpmPresolvedQPModel inner_;
};

// A small program description and the point the steps start from.
struct Program {
  // The upper triangle of the symmetric matrix: an entry off the diagonal is given once and counts
  // for both positions.
  SparseTripletMatrix q;
  std::vector<double> c;
  SparseTripletMatrix a;
  // Right-hand sides in the order of the rows: the first mE rows mean a.x = b and the following mI
  // rows a.x <= b, as the slack b - a.x in StepRun shows.
  std::vector<double> b;
  std::int64_t mE = 0;
  std::int64_t mI = 0;
  // Infinite entries mean that the variable has no such bound; it then has neither a slack nor a
  // multiplier.
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<double> start;
};

// The iterate, its evaluation and the objects a step needs.
struct StepRun {
  std::unique_ptr<PoisonedModel> model;
  IpmDecisionsVector x;
  IpmSlacksVector s;
  // Starts with zeros for the equality rows and mu / s for the others, so that each slack times
  // its multiplier equals mu.
  IpmMultipliersVector y;
  double f = 0.0;
  IpmMultipliersVector c;
  IpmDecisionsVector g;
  SparseTripletMatrix jacobian;
  IpmHessianMatrix hessian;
  IpmLinearSolver solver;
  IpmStatistics statistics;
  IpmRegularization regularization;
  double mu = 0.1;

  // Sets the point, then the slacks that fit it, then the multipliers from those slacks, and
  // evaluates last. The start must lie strictly inside the inequalities and bounds: a slack of 0
  // would make mu / s infinite.
  explicit StepRun(const Program& p)
      : model(std::make_unique<PoisonedModel>(p.q, p.c, p.a, p.b, p.mE, p.mI, p.lower, p.upper)),
        hessian(static_cast<std::int64_t>(p.c.size())) {
    x = model->makeDecisions();
    for (std::size_t j = 0; j < p.start.size(); ++j) x[j] = p.start[j];
    // Exact slacks for the inequality rows and the bounds.
    s = model->makeSlacks();
    // Holds the products a.x. They are summed over the triplets, so repeated positions add up here
    // as they do elsewhere.
    std::vector<double> rows(static_cast<std::size_t>(p.mE + p.mI), 0.0);
    for (std::size_t k = 0; k < p.a.entryCount(); ++k)
      rows[static_cast<std::size_t>(p.a.rows[k])] += p.a.values[k] * x[static_cast<std::size_t>(p.a.cols[k])];
    for (std::int64_t i = 0; i < p.mI; ++i)
      s[static_cast<std::size_t>(i)] = p.b[static_cast<std::size_t>(p.mE + i)] - rows[static_cast<std::size_t>(p.mE + i)];
    // Continues behind the inequality slacks. The lower bounds must be taken before the upper ones
    // to match the storage order of the slack vector.
    std::size_t k = static_cast<std::size_t>(p.mI);
    for (const std::int64_t j : model->lowerIndices()) s[k++] = x[static_cast<std::size_t>(j)] - p.lower[static_cast<std::size_t>(j)];
    for (const std::int64_t j : model->upperIndices()) s[k++] = p.upper[static_cast<std::size_t>(j)] - x[static_cast<std::size_t>(j)];
    y = model->makeMultipliers();
    for (std::size_t i = 0; i < s.size(); ++i) y[static_cast<std::size_t>(p.mE) + i] = mu / s[i];
    evaluate();
  }

  // Recomputes the values and derivatives at the current x, s and y. It must follow each change of
  // these, because step() passes the stored results on and doesn't evaluate the current point.
  void evaluate() {
    c = model->makeMultipliers();
    g = model->makeDecisions();
    jacobian.nbRows = model->nbEqualities() + model->nbInequalities();
    jacobian.nbCols = model->nbVariables();
    const std::int32_t code = model->evaluate(x, s, y, &f, c, g, &jacobian, &hessian.entries(), statistics);
    // An ASSERT needs a function returning void, which a constructor isn't, so the check sits
    // here. A failure ends this method but not the test that called it.
    ASSERT_EQ(code, 0);
  }

  // Returns the step without moving x or s. A test that accepts the step adds it itself and calls
  // evaluate() before asking for the next one.
  TrustRegionStepResult step(TrustRegionStep& step, std::int32_t multiplierMode = 0) {
    return step.computeStep(*model, solver, hessian, jacobian, mu, f, g, x, s, y, c, regularization, statistics,
                            multiplierMode, -1);
  }
};

// min 0.5 x.Q.x + c.x with Q = [[2, 0.5, 0], [0.5, 1, 0], [0, 0, 1]],
// c = (-1, -2, 0.5), x0 + x1 + x2 = 1, x0 - x2 <= 0.5, 0 <= x0 <= 2,
// x1 >= -1; started off the equality.
Program convexQp() {
  Program p;
  p.q.nbRows = p.q.nbCols = 3;
  // With the mirrored 0.5 the leading block has determinant 2 * 1 - 0.25 = 1.75 and the last
  // diagonal entry is 1, so the matrix is positive definite and the minimiser unique.
  p.q.add(0, 0, 2.0);
  p.q.add(0, 1, 0.5);
  p.q.add(1, 1, 1.0);
  p.q.add(2, 2, 1.0);
  p.c = {-1.0, -2.0, 0.5};
  p.a.nbRows = 2;
  p.a.nbCols = 3;
  p.a.add(0, 0, 1.0);
  p.a.add(0, 1, 1.0);
  p.a.add(0, 2, 1.0);
  p.a.add(1, 0, 1.0);
  p.a.add(1, 2, -1.0);
  p.b = {1.0, 0.5};
  p.mE = 1;
  p.mI = 1;
  p.lower = {0.0, -1.0, -kInf};
  p.upper = {2.0, kInf, kInf};
  // Violates the equality row by 0.5 + 0.3 + 0.1 - 1 = -0.1, so normal steps are needed. The
  // margins are strictly positive: 0.1 for the inequality row, 0.5 and 1.3 for the lower bounds
  // and 1.5 for the upper one.
  p.start = {0.5, 0.3, 0.1};
  return p;
}

// The minimiser of the barrier problem of convexQp() for barrier parameter
// mu: Newton's method on its optimality conditions (the objective minus mu
// times the logarithms of the four inequality and bound margins, subject to
// the equality row), started from x.
std::vector<double> convexQpBarrierOptimum(std::vector<double> x, double mu) {
  // Each margin is offsets[k] + margins[k].x: 0.5 - x0 + x2, x0, 1 + x1 and 2 - x0. They repeat
  // the data of convexQp() as literals, so a change there has to be made here as well. x must
  // start with positive margins.
  const std::vector<std::vector<double>> margins = {{-1.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {-1.0, 0.0, 0.0}};
  const std::vector<double> offsets = {0.5, 0.0, 1.0, 2.0};
  const double q[3][3] = {{2.0, 0.5, 0.0}, {0.5, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  const double lin[3] = {-1.0, -2.0, 0.5};
  double lambda = 0.0;
  // The number of iterations is fixed and there is no convergence test. Once converged, further
  // Newton steps change the point only by rounding.
  for (int iteration = 0; iteration < 100; ++iteration) {
    std::vector<double> grad(3);
    std::vector<double> hess(9, 0.0);
    for (int i = 0; i < 3; ++i) {
      grad[static_cast<std::size_t>(i)] = lin[i];
      for (int j = 0; j < 3; ++j) {
        grad[static_cast<std::size_t>(i)] += q[i][j] * x[static_cast<std::size_t>(j)];
        hess[static_cast<std::size_t>(i * 3 + j)] = q[i][j];
      }
    }
    for (std::size_t k = 0; k < margins.size(); ++k) {
      const double margin = offsets[k] + dot(margins[k], x);
      for (std::size_t i = 0; i < 3; ++i) {
        // The term -mu log(margin) adds -mu m / margin to the gradient and mu m m^T / margin^2 to
        // the Hessian, where m is the gradient of the margin.
        grad[i] -= mu * margins[k][i] / margin;
        for (std::size_t j = 0; j < 3; ++j) hess[i * 3 + j] += mu * margins[k][i] * margins[k][j] / (margin * margin);
      }
    }
    // [[H, a], [a^T, 0]] (dx, dlambda) = -(grad + a lambda, a.x - 1), a = (1, 1, 1).
    std::vector<double> k(16, 0.0);
    std::vector<double> rhs(4);
    for (std::size_t i = 0; i < 3; ++i) {
      for (std::size_t j = 0; j < 3; ++j) k[i * 4 + j] = hess[i * 3 + j];
      k[i * 4 + 3] = 1.0;
      k[3 * 4 + i] = 1.0;
      rhs[i] = -(grad[i] + lambda);
    }
    // The equality row is part of the Newton system, so a start off the row is brought onto it. A
    // full step meets the row up to rounding, a shortened one reduces the residual by its
    // fraction.
    rhs[3] = -(x[0] + x[1] + x[2] - 1.0);
    const std::vector<double> step = denseSolve(k, rhs);
    // Halve the step until the margins stay positive.
    double alpha = 1.0;
    // Tests the margins at x + a * step. The current x has positive margins, so halving reaches an
    // admissible length for a finite step.
    const auto inside = [&](double a) {
      for (std::size_t m = 0; m < margins.size(); ++m) {
        double margin = offsets[m];
        for (std::size_t i = 0; i < 3; ++i) margin += margins[m][i] * (x[i] + a * step[i]);
        if (!(margin > 0.0)) return false;
      }
      return true;
    };
    while (!inside(alpha)) alpha *= 0.5;
    for (std::size_t i = 0; i < 3; ++i) x[i] += alpha * step[i];
    // The multiplier moves by the same fraction as x, because both parts belong to one Newton
    // direction.
    lambda += alpha * step[3];
  }
  return x;
}

// Plays the outer loop of a solver with a fixed barrier parameter, once for each multiplier mode.
// Besides the descent at each accepted step it checks the final point twice: by its optimality
// conditions and against a minimiser computed separately.
TEST(TrustRegionStepTest, RepeatedStepsDriveTheBarrierMeritDownOnAConvexQp) {
  for (const std::int32_t multiplierMode : {0, 1}) {
    StepRun run(convexQp());
    TrustRegionStep step;
    int accepted = 0;
    int veryGood = 0;
    bool converged = false;
    for (int iteration = 0; iteration < 200; ++iteration) {
      const TrustRegionStepResult result = run.step(step, multiplierMode);
      ASSERT_LE(result.status, 3) << "iteration " << iteration;
      EXPECT_GE(step.radius, step.minRadius);
      // Status 3 is a rejected trial: the step is zero and the iterate stays. Going round again
      // still makes progress, because the step object has kept the smaller radius.
      if (result.status == 3) {
        for (std::uint64_t i = 0; i < result.step.size(); ++i) ASSERT_EQ(result.step[i], 0.0);
        continue;
      }
      ++accepted;
      if (result.status == 0) ++veryGood;
      // Both merits use the penalty as it is after the step. computeStep may have raised it, and a
      // merit formed with the old value could not be compared with the new one.
      const double before = barrierMerit(run.f, run.mu, run.s, step.penalty, run.c);
      const double after = barrierMerit(result.objective, run.mu, result.slacks, step.penalty, result.residuals);
      EXPECT_LT(after, before + 1e-13 * std::max(1.0, std::abs(before))) << "iteration " << iteration;
      // The step vector moves x and s to the reported trial point.
      const std::size_t n = run.x.size();
      ASSERT_EQ(result.step.size(), n + run.s.size());
      for (std::size_t j = 0; j < n; ++j) run.x[j] += result.step[j];
      for (std::size_t i = 0; i < run.s.size(); ++i) {
        EXPECT_NEAR(run.s[i] + result.step[n + i], result.slacks[i], 1e-14 * std::max(1.0, result.slacks[i]));
        EXPECT_GT(result.slacks[i], 0.0);
      }
      // The slacks are taken from the result and not from the sum of s and the step, which differs
      // by rounding. The point then is the one whose residuals were reported.
      run.s = result.slacks;
      IpmMultipliersVector residuals = run.model->makeMultipliers();
      run.model->constraintValues(run.x, run.s, &residuals);
      for (std::uint64_t k = 0; k < residuals.size(); ++k)
        EXPECT_NEAR(residuals[k], result.residuals[k], 1e-12) << "iteration " << iteration << " row " << k;
      // The multipliers held by the step object go into the next evaluation, where the Hessian of
      // the Lagrangian takes them as an argument.
      run.y = step.multipliers;
      run.evaluate();
      if (result.step.euclideanNorm() < 1e-8) {
        converged = true;
        break;
      }
    }
    EXPECT_TRUE(converged);
    EXPECT_GT(accepted, 3);
    // A limit on the number of accepted steps: a method that crawled to the same point with tiny
    // steps would pass the descent checks but fail here.
    EXPECT_LT(accepted, 30);
    EXPECT_GT(veryGood, 0);
    // Below the feasibility threshold no normal step is taken, so the rows
    // keep what is left of their residual.
    EXPECT_LE(run.c.maxNorm(), step.feasibilityThreshold);
    // The point solves the barrier problem: (-g, mu) lies in the range of A^T.
    const MultiplierEstimate estimate = step.estimateMultipliers(*run.model, run.solver, run.jacobian, run.mu, run.g,
                                                                 run.s, run.regularization, run.statistics, 1);
    ASSERT_EQ(estimate.status, 0);
    const ScaledConstraintOperator op(run.jacobian, run.s, 3, 1, run.model->lowerIndices(), run.model->upperIndices());
    // Forms (-g, mu) and compares it with A^T lambda. When the two agree, lambda solves the
    // stationarity conditions and x minimises the barrier problem along the rows.
    std::vector<double> residual(static_cast<std::size_t>(op.stepSize()), run.mu);
    for (std::size_t j = 0; j < 3; ++j) residual[j] = -run.g[j];
    std::vector<double> atl;
    op.applyTransposed(estimate.multipliers.values(), atl);
    for (std::size_t j = 0; j < residual.size(); ++j)
      EXPECT_NEAR(residual[j], atl[j], 1e-7) << "mode " << multiplierMode << " entry " << j;
    // The estimate is also stored in the step object, in this call with mode 1, so the two must be
    // identical whichever mode the loop used.
    EXPECT_EQ(estimate.multipliers.values(), step.multipliers.values());
    // The barrier minimiser found by Newton's method on its own optimality
    // conditions (the rows are met within the feasibility threshold only).
    const std::vector<double> optimum = convexQpBarrierOptimum({0.5, 0.3, 0.2}, run.mu);
    for (std::size_t j = 0; j < 3; ++j)
      EXPECT_NEAR(run.x[j], optimum[j], 1e-5) << "mode " << multiplierMode << " variable " << j;
  }
}

// min 0.005 ||x||^2 - 10 x0 without bounds; optionally with the row
// x0 - x1 = b, met within 1e-6 at the start x = 0.
Program farMinimum(bool withRow) {
  // Without the row the minimiser lies at x0 = 10 / 0.01 = 1000, far outside the radii used here.
  // The step therefore runs into the sphere, and the curvature hardly matters along the way.
  Program p;
  p.q.nbRows = p.q.nbCols = 2;
  p.q.add(0, 0, 0.01);
  p.q.add(1, 1, 0.01);
  p.c = {-10.0, 0.0};
  p.a.nbCols = 2;
  if (withRow) {
    p.a.nbRows = 1;
    p.a.add(0, 0, 1.0);
    p.a.add(0, 1, -1.0);
    // At x = 0 the residual is 0 - (-1e-6) = 1e-6, equal to the default feasibility threshold. The
    // tests so meet the limiting case in which the row still counts as satisfied.
    p.b = {-1e-6};
    p.mE = 1;
  }
  p.lower = {-kInf, -kInf};
  p.upper = {kInf, kInf};
  p.start = {0.0, 0.0};
  return p;
}

TEST(TrustRegionStepTest, FeasiblePointLeavesTheWholeRadiusToTheTangentialStep) {
  for (const bool withRow : {false, true}) {
    StepRun run(farMinimum(withRow));
    ASSERT_LE(run.c.maxNorm(), 1e-6);
    TrustRegionStep step;
    // Differs from the default of 1, so that a step of length 2 can only come from this setting.
    step.radius = 2.0;
    const TrustRegionStepResult result = run.step(step);
    ASSERT_LE(result.status, 1) << "row " << withRow;
    // No normal step: the step is tangential, in the null space, and uses
    // the full radius (a normal step would have had 0.8 of it).
    EXPECT_NEAR(result.step.euclideanNorm(), 2.0, 1e-12) << "row " << withRow;
    // A step in the null space has equal components, about 1.414 each, and leaves the residual at
    // its starting value of 1e-6. A normal step would have reduced it.
    if (withRow) {
      EXPECT_NEAR(result.step[0] - result.step[1], 0.0, 1e-12);
      EXPECT_NEAR(result.residuals[0], 1e-6, 1e-12);
    }
    EXPECT_GT(result.step[0], 0.0);
    EXPECT_NEAR(step.radius, 16.0, 1e-12);  // a very good step: 8 * ||d||
  }
}

struct FailureCase {
  double radius;
  double expectedRadius;
};

TEST(TrustRegionStepTest, InfiniteTrialObjectiveFailsAndHalvesTheRadius) {
  // The radius is halved but not taken below 1e-12: 1.5e-12 would become 7.5e-13 and is raised to
  // the limit, and a radius already at the limit stays there.
  const std::vector<FailureCase> cases = {{1.0, 0.5}, {3e-12, 1.5e-12}, {1.5e-12, 1e-12}, {1e-12, 1e-12}};
  for (const FailureCase& c : cases) {
    StepRun run(farMinimum(false));
    // The objective falls in the direction of x0, so the trial has x0 > 0 and is poisoned, while
    // the evaluation of the start at x0 = 0 stays finite.
    run.model->poisonAbove = 0.0;
    TrustRegionStep step;
    step.radius = c.radius;
    const TrustRegionStepResult result = run.step(step);
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.objective, kInf);
    // After a failure the vectors are empty, unlike after a rejection, where the step is zero but
    // has its full length. A caller must look at the status before indexing them.
    EXPECT_EQ(result.step.size(), 0u);
    EXPECT_EQ(result.slacks.size(), 0u);
    EXPECT_EQ(result.residuals.size(), 0u);
    EXPECT_DOUBLE_EQ(step.radius, c.expectedRadius) << "radius " << c.radius;
  }
  // A NaN objective, a non-finite residual or gradient entry at the trial
  // point fail the same way.
  using Target = PoisonedModel::Target;
  const std::vector<std::pair<Target, double>> poisons = {
      {Target::Objective, std::numeric_limits<double>::quiet_NaN()},
      {Target::Residual, kInf},
      {Target::Residual, std::numeric_limits<double>::quiet_NaN()},
      {Target::Gradient, -kInf},
      {Target::Gradient, std::numeric_limits<double>::quiet_NaN()}};
  for (const auto& [target, value] : poisons) {
    // The variant with the row is needed here, since poisoning the first residual requires a row.
    StepRun run(farMinimum(true));
    run.model->poisonAbove = 0.0;
    run.model->poisonValue = value;
    run.model->target = target;
    TrustRegionStep step;
    const TrustRegionStepResult result = run.step(step);
    EXPECT_EQ(result.status, 4) << "target " << static_cast<int>(target) << " value " << value;
    // The objective is reported as infinite even where only a residual or a gradient entry was bad
    // and the objective itself was finite.
    EXPECT_EQ(result.objective, kInf);
    EXPECT_EQ(result.step.size(), 0u);
    EXPECT_EQ(step.radius, 0.5) << "target " << static_cast<int>(target);
  }
}

TEST(TrustRegionStepTest, BadTrialIsRejectedWithAZeroStepAndATenthOfTheRadius) {
  StepRun run(farMinimum(false));
  run.model->poisonAbove = 0.0;
  // A large finite value takes the path of an ordinary bad step and not that of a failed
  // evaluation. The model predicts a gain of about 10 at radius 1 and the merit rises by 1e6, so
  // the ratio is near -100000 and the radius falls to a tenth.
  run.model->poisonValue = 1e6;
  TrustRegionStep step;
  const TrustRegionStepResult result = run.step(step);
  EXPECT_EQ(result.status, 3);
  ASSERT_EQ(result.step.size(), 2u);
  EXPECT_EQ(result.step[0], 0.0);
  EXPECT_EQ(result.step[1], 0.0);
  // The value at the rejected trial is still reported, although the step is zero and the iterate
  // stays where it was.
  EXPECT_EQ(result.objective, 1e6);
  EXPECT_DOUBLE_EQ(step.radius, 0.1);
  // Repeated rejections never take the radius below its limit.
  for (int k = 0; k < 20; ++k) EXPECT_EQ(run.step(step).status, 3);
  // Eleven further tenths would reach 1e-12 from 0.1, and the remaining rejections must not go
  // lower. The comparison is exact because the radius is set to the limit itself there.
  EXPECT_EQ(step.radius, 1e-12);
}

// Acceptance needs a ratio strictly above the threshold. The radius rule treats equality
// differently: at exactly 1e-8 it leaves the radius unchanged, so such a step is rejected without
// shrinking the region. NaN fails the comparison and is rejected too.
TEST(TrustRegionStepTest, RatioEqualToTheAcceptanceThresholdRejects) {
  TrustRegionStep step;
  EXPECT_FALSE(step.accepts(step.acceptRatio));
  EXPECT_FALSE(step.accepts(0.0));
  EXPECT_FALSE(step.accepts(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(step.accepts(std::nextafter(step.acceptRatio, 1.0)));
  step.acceptRatio = 0.25;
  EXPECT_FALSE(step.accepts(0.25));
  EXPECT_TRUE(step.accepts(0.2500001));
}

TEST(TrustRegionStepTest, PendingStopGivesStatusFiveAndKeepsTheMultipliers) {
  StepRun run(convexQp());
  TrustRegionStep step;
  // Gives the step object multipliers that can be recognised, so that an overwritten or cleared
  // vector would show in the comparisons below.
  step.multipliers = run.y;
  // Attached to the step object and not to the linear solver, so this tests the step's own stop
  // check.
  const AlwaysStop stop(&step);
  const TrustRegionStepResult result = run.step(step);
  EXPECT_EQ(result.status, 5);
  EXPECT_EQ(result.objective, kInf);
  EXPECT_EQ(result.step.size(), 0u);
  EXPECT_EQ(result.slacks.size(), 0u);
  EXPECT_EQ(step.radius, 1.0);
  const MultiplierEstimate estimate = step.estimateMultipliers(*run.model, run.solver, run.jacobian, run.mu, run.g,
                                                               run.s, run.regularization, run.statistics, 0);
  EXPECT_EQ(estimate.status, 1);
  EXPECT_EQ(estimate.multipliers.values(), run.y.values());
  EXPECT_EQ(step.multipliers.values(), run.y.values());
  // The stop has to be noticed before the first linear solve, in computeStep as well as in
  // estimateMultipliers.
  EXPECT_EQ(run.statistics.solvesDouble + run.statistics.solvesExtended, 0u);
}

// min 2 (x0^2 + x1^2 - 1) - x0 subject to x0^2 + x1^2 = 1: tangential
// steps along the circle leave it quadratically (the Maratos effect).
class CircleModel final : public IpmPresolvedModel {
public:
  // One equality row and two variables without bounds, so there are no slacks and the barrier term
  // of the merit is zero.
  CircleModel() : IpmPresolvedModel(1, 0, {-kInf, -kInf}, {kInf, kInf}) {}

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector&, IpmMultipliersVector* c) const override {
    if (c != nullptr) (*c)[0] = x[0] * x[0] + x[1] * x[1] - 1.0;
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override {
    if (out != nullptr) *out = 2.0 * (x[0] * x[0] + x[1] * x[1] - 1.0) - x[0];
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics&) const override {
    g[0] = 4.0 * x[0] - 1.0;
    g[1] = 4.0 * x[1];
  }
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian, IpmStatistics&) const override {
    jacobian.add(0, 0, 2.0 * x[0]);
    jacobian.add(0, 1, 2.0 * x[1]);
  }
  void lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics&) const override {
    // The Hessian of f + y c, where both f and c have multiples of the identity. At the minimiser
    // (1, 0) the gradient (3, 0) and the row (2, 0) give y = -1.5, and the Hessian becomes 4 - 3 =
    // 1 times the identity.
    hessian.add(0, 0, 4.0 + 2.0 * y[0]);
    hessian.add(1, 1, 4.0 + 2.0 * y[0]);
  }
  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return false; }
  bool isConvexQuadratic() const override { return false; }
  // This problem isn't convex, so the model offers neither a lower bound nor a gap and returns the
  // infinities that claim nothing.
  double optimalBound(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return -kInf; }
  double dualityMeasure(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return kInf; }
  void unscaleDecisions(IpmDecisionsVector&) const override {}
  IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const override { return x; }
  IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const override { return y; }
};

// From angle theta the tangential step has length sin(theta). At theta = 0.3 it is about 0.296,
// which leaves the circle by 0.087 and gains 0.087 in x0. The objective changes by 2 * 0.087 -
// 0.087 = +0.087, so the merit rises although the step heads for the solution. A correction back
// to the circle can turn this into descent.
TEST(TrustRegionStepTest, SecondOrderCorrectionRescuesATangentialStepOffTheCircle) {
  // On the circle at angle theta, with the optimal multiplier -3/2 (H = I).
  int corrected = 0;
  for (const double theta : {0.3, 0.6, 1.0, 2.0}) {
    CircleModel model;
    IpmDecisionsVector x(2);
    x[0] = std::cos(theta);
    x[1] = std::sin(theta);
    const IpmSlacksVector s;
    IpmMultipliersVector y(1, 0, 0, 0);
    y[0] = -1.5;
    double f = 0.0;
    IpmMultipliersVector c(1, 0, 0, 0);
    IpmDecisionsVector g(2);
    SparseTripletMatrix jacobian;
    jacobian.nbRows = 1;
    jacobian.nbCols = 2;
    IpmHessianMatrix hessian(2);
    IpmStatistics statistics;
    ASSERT_EQ(model.evaluate(x, s, y, &f, c, g, &jacobian, &hessian.entries(), statistics), 0);
    ASSERT_LT(std::abs(c[0]), 1e-15);
    IpmLinearSolver solver;
    const IpmRegularization regularization;
    TrustRegionStep step;
    // Wide enough that the full tangential step fits, so the radius doesn't shorten it and hide
    // the effect.
    step.radius = 10.0;
    const TrustRegionStepResult result = step.computeStep(model, solver, hessian, jacobian, 0.1, f, g, x, s, y, c,
                                                          regularization, statistics, 0, -1);
    ASSERT_LE(result.status, 3) << "theta " << theta;
    // Status 2 marks a step accepted after the correction. The other angles may be accepted or
    // rejected directly; the count after the loop demands at least one corrected step.
    if (result.status != 2) continue;
    ++corrected;
    // The correction pulls the point back towards the circle, the merit
    // falls, and the radius keeps its value.
    IpmDecisionsVector xPlus = x;
    xPlus[0] += result.step[0];
    xPlus[1] += result.step[1];
    IpmMultipliersVector cPlus(1, 0, 0, 0);
    model.constraintValues(xPlus, s, &cPlus);
    // Compared exactly: the reported residual must come from the corrected point itself and not
    // from a linear prediction of it.
    EXPECT_EQ(cPlus[0], result.residuals[0]) << "theta " << theta;
    double fPlus = 0.0;
    model.objectiveValue(xPlus, &fPlus);
    EXPECT_EQ(fPlus, result.objective);
    EXPECT_LT(barrierMerit(result.objective, 0.1, s, step.penalty, result.residuals),
              barrierMerit(f, 0.1, s, step.penalty, c))
        << "theta " << theta;
    EXPECT_EQ(step.radius, 10.0) << "theta " << theta;
  }
  EXPECT_GT(corrected, 0);
}

TEST(TrustRegionStepTest, ConjugateGradientIterationLimitAndStopPolls) {
  // No rows and no bounds: the tangential step is plain conjugate gradients
  // on g.t + t.H.t / 2 with a diagonal H of distinct entries.
  const std::int64_t n = 40;
  SparseTripletMatrix jacobian;
  jacobian.nbCols = n;
  const IpmSlacksVector s;
  const std::vector<std::int64_t> none;
  const ScaledConstraintOperator op(jacobian, s, n, 0, none, none);
  const IpmRegularization regularization;
  const SparseTripletMatrix projection = buildProjectionMatrix(jacobian, s, regularization, n, 0, none, none);
  IpmLinearSolver solver;
  IpmStatistics statistics;
  IpmHessianMatrix hessian(n);
  IpmVector g(static_cast<std::size_t>(n));
  for (std::int64_t j = 0; j < n; ++j) {
    hessian.entries().add(static_cast<std::int32_t>(j), static_cast<std::int32_t>(j), 1.0 + static_cast<double>(j * j));
    g[static_cast<std::size_t>(j)] = 1.0;
  }
  const IpmMultipliersVector y;
  const std::vector<double> v(static_cast<std::size_t>(n), 0.0);

  // One iteration: the Cauchy point t = -(g.g / g.H.g) g.
  {
    Stoppable stopper;
    const TrustRegionSubproblem sub(op, solver, projection, 0.0, statistics, hessian, y, 0.1, stopper);
    // The last argument limits the iterations and -1 means no limit. The radius 1e6 is far larger
    // than the steps here, so the sphere plays no part.
    const std::vector<double> t = sub.tangentialStep(g, v, 1e6, 1);
    double gHg = 0.0;
    // The sum is 40 + 20540 = 20580, so each entry of the step is -40 / 20580, about -0.00194.
    for (std::int64_t j = 0; j < n; ++j) gHg += 1.0 + static_cast<double>(j * j);
    for (std::size_t j = 0; j < t.size(); ++j) EXPECT_NEAR(t[j], -static_cast<double>(n) / gHg, 1e-14);
  }
  // Unlimited: iterates until the squared gradient g + H t falls below
  // 0.01 min(sqrt(rho0), rho0) with rho0 = ||g||^2 = n.
  {
    Stoppable stopper;
    const TrustRegionSubproblem sub(op, solver, projection, 0.0, statistics, hessian, y, 0.1, stopper);
    const std::vector<double> t = sub.tangentialStep(g, v, 1e6, -1);
    double residual = 0.0;
    for (std::size_t j = 0; j < t.size(); ++j) {
      // Entry j of the gradient g + H t, with g = 1 and the diagonal 1 + j^2. It is computed
      // afresh from t and not taken from the recurrence of the iteration.
      const double r = 1.0 + (1.0 + static_cast<double>(j * j)) * t[j];
      residual += r * r;
    }
    // rho0 is 40 and thus larger than its root, so the minimum is sqrt(40) and the bound is about
    // 0.063.
    EXPECT_LT(residual, 0.01 * std::sqrt(static_cast<double>(n)));
    const std::vector<double> one = sub.tangentialStep(g, v, 1e6, 1);
    EXPECT_LT(sub.modelDecrease(g, t), sub.modelDecrease(g, one));
  }
  // A stop request at the first poll (the tenth iteration) ends the
  // iteration there with ten iterations' worth of progress.
  {
    Stoppable stopper;
    // Counts its calls and requests the stop at the first one. If the iteration went on to a later
    // poll, the counter would exceed 1.
    struct CountingStop final : Stoppable::Callback {
      explicit CountingStop(Stoppable* owner) : Stoppable::Callback(owner) {}
      int checks = 0;
      void check() override {
        ++checks;
        stopOwner();
      }
    } counting(&stopper);
    const TrustRegionSubproblem sub(op, solver, projection, 0.0, statistics, hessian, y, 0.1, stopper);
    const std::vector<double> stopped = sub.tangentialStep(g, v, 1e6, -1);
    EXPECT_EQ(counting.checks, 1);
    // The other stopper has already been told to stop, so the comparison run needs one of its own.
    Stoppable quiet;
    const TrustRegionSubproblem ten(op, solver, projection, 0.0, statistics, hessian, y, 0.1, quiet);
    const std::vector<double> tenIterations = ten.tangentialStep(g, v, 1e6, 10);
    // Exact equality is meant: the stopped run and the run limited to ten iterations carry out the
    // same arithmetic and differ only in what ends them.
    EXPECT_EQ(stopped, tenIterations);
  }
}

}  // namespace trust_region_step_test
}  // namespace vorlan
