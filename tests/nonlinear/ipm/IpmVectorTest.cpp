/*
 * Checks the interior-point vector types for layout, norms, axpy, step lengths, swap and copy, and
 * also the free function withinBounds. Expected results come from sums of block counts, plain
 * loops or small hand-worked cases. Block counts travel as a Counts row, and describe turns rows
 * and value lists into trace text, so that a failure inside a loop names its input. fill writes
 * entries through the index operator, and the swap and copy tests read them back with values().
 * The random tests use fixed seeds, so the order of their draws decides which inputs are tried.
 */
#include "nonlinear/ipm/IpmVector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan {
namespace ipm_vector_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Counts {
  // Positional order matters, since the rows below are braced lists: the row {5, 2, 4, 1, 2} means
  // n=5, mE=2, mI=4, nL=1, nU=2.
  std::uint64_t n, mE, mI, nL, nU;
};

// Holds the empty layout, each block alone, and mixtures. With a single non-empty block, an offset
// that adds a wrong count cannot be hidden by the others.
const std::vector<Counts> kLayouts = {
    {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 2, 0, 0, 0}, {0, 0, 3, 0, 0}, {0, 0, 0, 4, 0},
    {0, 0, 0, 0, 5}, {3, 1, 1, 3, 3}, {5, 2, 4, 1, 2}, {2, 0, 7, 2, 0}, {6, 3, 0, 6, 6},
};

std::string describe(const Counts& c) {
  std::ostringstream out;
  out << "n=" << c.n << " mE=" << c.mE << " mI=" << c.mI << " nL=" << c.nL << " nU=" << c.nU;
  return out.str();
}

std::string describe(const std::vector<double>& v) {
  std::ostringstream out;
  // Seventeen significant digits let a double be restored exactly from the printed text.
  out.precision(17);
  for (const double x : v) out << x << ' ';
  return out.str();
}

void fill(IpmVector& v, const std::vector<double>& values) {
  // A failed ASSERT leaves only fill, not the calling test, so on a size mismatch the vector stays
  // unfilled and the test runs on.
  ASSERT_EQ(v.size(), values.size());
  for (std::uint64_t i = 0; i < values.size(); ++i) v[i] = values[i];
}

// Advances the caller's generator, so adding or reordering calls changes every later input drawn
// from the same seed.
std::vector<double> randomValues(std::mt19937_64& rng, std::uint64_t size) {
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  std::vector<double> out(size);
  for (double& x : out) x = value(rng);
  return out;
}

TEST(IpmVectorTest, BlockLayoutsFollowTheCounts) {
  for (const Counts& c : kLayouts) {
    SCOPED_TRACE(describe(c));
    const IpmDecisionsVector x(c.n);
    EXPECT_EQ(x.size(), c.n);
    EXPECT_EQ(x.nbDecisions(), c.n);

    const IpmSlacksVector s(c.mI, c.nL, c.nU);
    EXPECT_EQ(s.size(), c.mI + c.nL + c.nU);
    EXPECT_EQ(s.nbInequalitySlacks(), c.mI);
    EXPECT_EQ(s.nbLowerSlacks(), c.nL);
    EXPECT_EQ(s.nbUpperSlacks(), c.nU);
    // Equalities have no slack, so mE does not enter here. For mI=4, nL=1, nU=2 the lower slacks
    // start at 4, the upper at 5, and the size is 7.
    EXPECT_EQ(s.lowerStart(), c.mI);
    EXPECT_EQ(s.upperStart(), c.mI + c.nL);

    const IpmMultipliersVector y(c.mE, c.mI, c.nL, c.nU);
    EXPECT_EQ(y.size(), c.mE + c.mI + c.nL + c.nU);
    EXPECT_EQ(y.inequalityStart(), c.mE);
    EXPECT_EQ(y.lowerStart(), c.mE + c.mI);
    EXPECT_EQ(y.upperStart(), c.mE + c.mI + c.nL);

    const IpmSearchDirection d(c.n, c.mE, c.mI, c.nL, c.nU);
    // Inequalities and bounds count twice, once as multipliers and once as slacks, while
    // equalities have multipliers only. The row {5, 2, 4, 1, 2} gives 5 + 2 + 2 * 7 = 21, with the
    // slacks starting at 14.
    EXPECT_EQ(d.size(), c.n + c.mE + 2 * (c.mI + c.nL + c.nU));
    EXPECT_EQ(d.nbDecisions(), c.n);
    EXPECT_EQ(d.nbEqualities(), c.mE);
    EXPECT_EQ(d.nbInequalities(), c.mI);
    EXPECT_EQ(d.nbLowerBounds(), c.nL);
    EXPECT_EQ(d.nbUpperBounds(), c.nU);
    EXPECT_EQ(d.multipliersStart(), c.n);
    EXPECT_EQ(d.inequalityMultipliersStart(), c.n + c.mE);
    EXPECT_EQ(d.lowerMultipliersStart(), c.n + c.mE + c.mI);
    EXPECT_EQ(d.upperMultipliersStart(), c.n + c.mE + c.mI + c.nL);
    EXPECT_EQ(d.slacksStart(), c.n + c.mE + c.mI + c.nL + c.nU);
    EXPECT_EQ(d.lowerSlacksStart(), d.slacksStart() + c.mI);
    EXPECT_EQ(d.upperSlacksStart(), d.lowerSlacksStart() + c.nL);
    // The multiplier part of a direction lines up with a multipliers
    // vector, the slack part with a slacks vector.
    EXPECT_EQ(d.slacksStart() - d.multipliersStart(), y.size());
    EXPECT_EQ(d.size() - d.slacksStart(), s.size());
    for (const IpmVector* v : std::vector<const IpmVector*>{&x, &s, &y, &d})
      EXPECT_EQ(v->values(), std::vector<double>(v->size(), 0.0));
  }
}

TEST(IpmVectorTest, NormsAndAxpyMatchPlainLoops) {
  std::mt19937_64 rng(20261219);
  for (int round = 0; round < 200; ++round) {
    // Sizes run from 0 to 39, so empty vectors can occur here too.
    const std::uint64_t size = rng() % 40;
    const std::vector<double> a = randomValues(rng, size);
    const std::vector<double> b = randomValues(rng, size);
    const std::vector<double> c = randomValues(rng, size);
    const double factor = std::uniform_real_distribution<double>(-3.0, 3.0)(rng);
    SCOPED_TRACE("a: " + describe(a) + "\nb: " + describe(b) + "\nc: " + describe(c));
    IpmVector v(size), x(size), y(size);
    fill(v, a);
    fill(x, b);
    fill(y, c);

    double squares = 0.0, largest = 0.0, absolutes = 0.0;
    for (const double e : a) {
      squares += e * e;
      largest = std::max(largest, std::fabs(e));
      absolutes += std::fabs(e);
    }
    // The sums may differ in their last bits with the order of additions, so they are compared
    // within a few units in the last place. The maximum merely selects an entry and must match
    // exactly.
    EXPECT_DOUBLE_EQ(v.euclideanNorm(), std::sqrt(squares));
    EXPECT_EQ(v.maxNorm(), largest);
    EXPECT_DOUBLE_EQ(v.oneNorm(), absolutes);
    EXPECT_FALSE(v.hasNonFinite());

    v.setAxpy(factor, x, y);
    // Exact equality needs setAxpy to round as this expression does; fusing the multiply and add
    // on one side only could change the last bit.
    for (std::uint64_t i = 0; i < size; ++i) EXPECT_EQ(v[i], factor * b[i] + c[i]) << "index " << i;
  }
}

TEST(IpmVectorTest, EmptyVectorsHaveZeroNorms) {
  const IpmVector v;
  EXPECT_EQ(v.euclideanNorm(), 0.0);
  EXPECT_EQ(v.maxNorm(), 0.0);
  EXPECT_EQ(v.oneNorm(), 0.0);
  EXPECT_FALSE(v.hasNonFinite());
}

TEST(IpmVectorTest, HasNonFiniteFindsEveryKind) {
  // The non-finite entry stands first in some rows and last in another, so neither stopping early
  // nor letting a later finite entry reset the answer would pass.
  const std::vector<std::vector<double>> cases = {{-kInf}, {kInf}, {kNaN}, {1.0, 2.0, -kInf}, {kNaN, 0.0}};
  for (const std::vector<double>& values : cases) {
    IpmVector v(values.size());
    fill(v, values);
    EXPECT_TRUE(v.hasNonFinite()) << describe(values);
  }
}

TEST(IpmVectorTest, MaxNormOfANaNEntryIsNaN) {
  IpmVector v(3);
  // A plain std::max(largest, std::fabs(e)) loop keeps its old value when e is NaN and would
  // return 5 here, so maxNorm must carry the NaN through explicitly.
  fill(v, {1.0, kNaN, 5.0});
  EXPECT_TRUE(std::isnan(v.maxNorm()));
}

TEST(IpmVectorTest, AxpyRefusesShortOperands) {
  IpmVector v(3), longer(4), shorter(2);
  v.setAxpy(2.0, longer, longer);  // only the first three entries are read
  try {
    v.setAxpy(2.0, longer, shorter);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    // The exact text is compared, so rewording the exception message breaks this test.
    EXPECT_STREQ(e.what(), "setAxpy: the operands are shorter than the target vector.");
  }
}

TEST(IpmVectorTest, WithinBoundsTable) {
  struct Case {
    std::uint64_t count;
    std::vector<double> lower, upper, x;
    double tol;
    bool expected;
  };
  // The edge rows use 0.25, which is exact in binary, so 0 - 0.25 and 1 + 0.25 hit the limits
  // without rounding. The NaN row needs a test that accepts only when the comparisons hold, as a
  // NaN is neither below nor above a limit.
  const std::vector<Case> cases = {
      {0, {}, {}, {}, 0.0, true},
      {0, {1.0}, {0.0}, {5.0}, 0.0, true},
      {2, {0.0, 1.0}, {1.0, 2.0}, {0.5, 1.5}, 0.0, true},
      {1, {0.0}, {1.0}, {-0.25}, 0.25, true},  // exactly at lower - tol
      {1, {0.0}, {1.0}, {1.25}, 0.25, true},   // exactly at upper + tol
      {1, {0.0}, {1.0}, {-0.5}, 0.25, false},
      {1, {0.0}, {1.0}, {1.5}, 0.25, false},
      {2, {0.0, 0.0}, {1.0, 1.0}, {0.5, 3.0}, 0.0, false},
      {1, {0.0, 0.0}, {1.0, 1.0}, {0.5, 3.0}, 0.0, true},  // the failing index is past count
      {1, {-kInf}, {kInf}, {1e300}, 0.0, true},
      {1, {0.0}, {1.0}, {kNaN}, 0.0, false},
  };
  // data() of an empty vector may be null, so with a count of 0 withinBounds must not read through
  // the pointers.
  for (const Case& c : cases)
    EXPECT_EQ(withinBounds(c.count, c.lower.data(), c.upper.data(), c.x.data(), c.tol), c.expected)
        << "x: " << describe(c.x) << " tol " << c.tol;
}

// The fraction-to-the-boundary bound by a plain loop.
double stepOracle(const std::vector<double>& v, const std::vector<double>& d) {
  // Starting at 1 caps the result at the full step: v=2, d=-4 gives 0.5, while v=2, d=-1 gives 2
  // and leaves alpha at 1.
  double alpha = 1.0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (d[i] < 0.0) alpha = std::min(alpha, std::fabs(v[i] / d[i]));
  return alpha;
}

TEST(IpmVectorTest, MaxStepMatchesPlainLoops) {
  std::mt19937_64 rng(4711);
  std::uniform_real_distribution<double> positive(0.0, 5.0);
  std::uniform_real_distribution<double> direction(-20.0, 10.0);
  for (int round = 0; round < 300; ++round) {
    // Braced initializers are evaluated left to right, so the five draws reach the same fields on
    // every run. Any block may come out empty.
    const Counts c{rng() % 4, rng() % 4, rng() % 5, rng() % 5, rng() % 5};
    IpmSearchDirection d(c.n, c.mE, c.mI, c.nL, c.nU);
    for (std::uint64_t i = 0; i < d.size(); ++i) d[i] = direction(rng);
    IpmSlacksVector s(c.mI, c.nL, c.nU);
    for (std::uint64_t i = 0; i < s.size(); ++i) s[i] = positive(rng);
    IpmMultipliersVector y(c.mE, c.mI, c.nL, c.nU);
    for (std::uint64_t i = 0; i < y.size(); ++i) y[i] = positive(rng);
    SCOPED_TRACE(describe(c) + "\nd: " + describe(d.values()) + "\ns: " + describe(s.values()) +
                 "\ny: " + describe(y.values()));

    const std::vector<double> ds(d.values().begin() + d.slacksStart(), d.values().end());
    EXPECT_EQ(s.maxStep(d), stepOracle(s.values(), ds));
    // Equality multipliers are left out because they never limit the step. Both slices then hold
    // mI + nL + nU entries in the same block order.
    const std::vector<double> yBounded(y.values().begin() + c.mE, y.values().end());
    const std::vector<double> dyBounded(d.values().begin() + d.inequalityMultipliersStart(),
                                        d.values().begin() + d.slacksStart());
    EXPECT_EQ(y.maxStep(d), stepOracle(yBounded, dyBounded));
  }
}

TEST(IpmVectorTest, MaxStepEdgeCases) {
  {  // no slacks at all
    const IpmSlacksVector s;
    // The layout has three decisions and one equality, so all four falling entries lie outside the
    // slack part.
    IpmSearchDirection d(3, 1, 0, 0, 0);
    fill(d, {-1.0, -1.0, -1.0, -1.0});
    EXPECT_EQ(s.maxStep(d), 1.0);
  }
  {  // only equality multipliers: free, never limit
    IpmMultipliersVector y(2, 0, 0, 0);
    fill(y, {0.0, 1.0});
    // The first entry is the decision. If the equality multipliers counted, the one at 0 moving by
    // -100 would force the step to 0.
    IpmSearchDirection d(1, 2, 0, 0, 0);
    fill(d, {-5.0, -100.0, -100.0});
    EXPECT_EQ(y.maxStep(d), 1.0);
  }
  {  // NaN direction does not limit; zero slack with a decreasing direction gives 0
    IpmSlacksVector s(1, 1, 1);
    fill(s, {1.0, 2.0, 0.0});
    // Three multiplier entries precede the slack moves NaN, -4 and 0, so only the slack 2 moving
    // by -4 limits the step, to 2 / 4 = 0.5.
    IpmSearchDirection d(0, 0, 1, 1, 1);
    fill(d, {0.0, 0.0, 0.0, kNaN, -4.0, 0.0});
    EXPECT_EQ(s.maxStep(d), 0.5);
    d[d.upperSlacksStart()] = -1.0;
    EXPECT_EQ(s.maxStep(d), 0.0);
  }
  {  // a zero inequality multiplier moving down stops the step
    IpmMultipliersVector y(1, 1, 1, 0);
    fill(y, {3.0, 0.0, 1.0});
    IpmSearchDirection d(1, 1, 1, 1, 0);
    fill(d, {0.0, -9.0, -2.0, -0.5, 0.0, 0.0});
    EXPECT_EQ(y.maxStep(d), 0.0);
    // The equality multiplier 3 moving by -9 would give 1/3 if it counted, so the full step below
    // also shows that it is ignored.
    d[d.inequalityMultipliersStart()] = 1.0;
    EXPECT_EQ(y.maxStep(d), 1.0);  // z_L = 1 moving by -0.5 allows the full step
  }
}

TEST(IpmVectorTest, MaxStepRefusesAMismatchedDirection) {
  // Two inequality slacks face a direction laid out for one, which must be refused before any
  // entry is paired.
  const IpmSlacksVector s(2, 0, 0);
  const IpmSearchDirection d(1, 0, 1, 0, 0);
  try {
    (void)s.maxStep(d);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "maxStep: the search direction does not match the vector's layout.");
  }
}

TEST(IpmVectorTest, SwapAndCopyExchangeValuesAndCounts) {
  // Lengths and counts both differ, so a swap that moved the values but not the counts would leave
  // wrong offsets behind.
  IpmSlacksVector s1(1, 2, 0), s2(0, 1, 1);
  fill(s1, {1.0, 2.0, 3.0});
  fill(s2, {4.0, 5.0});
  s1.swap(s2);
  EXPECT_EQ(s1.values(), (std::vector<double>{4.0, 5.0}));
  EXPECT_EQ(s1.nbInequalitySlacks(), 0u);
  EXPECT_EQ(s1.nbUpperSlacks(), 1u);
  EXPECT_EQ(s2.values(), (std::vector<double>{1.0, 2.0, 3.0}));
  EXPECT_EQ(s2.nbLowerSlacks(), 2u);
  // After the swap s2 holds the longer layout, so this assignment must grow s1 from two entries to
  // three and bring the counts along.
  s1 = s2;
  EXPECT_EQ(s1.values(), s2.values());
  EXPECT_EQ(s1.nbInequalitySlacks(), 1u);
  EXPECT_EQ(s1.upperStart(), 3u);

  IpmMultipliersVector y1(1, 0, 0, 1), y2(0, 1, 1, 1);
  fill(y1, {1.0, 2.0});
  fill(y2, {3.0, 4.0, 5.0});
  y1.swap(y2);
  EXPECT_EQ(y1.values(), (std::vector<double>{3.0, 4.0, 5.0}));
  EXPECT_EQ(y1.nbEqualities(), 0u);
  EXPECT_EQ(y1.upperStart(), 2u);
  EXPECT_EQ(y2.nbEqualities(), 1u);
  EXPECT_EQ(y2.upperStart(), 1u);
  y2 = y1;
  EXPECT_EQ(y2.values(), y1.values());
  EXPECT_EQ(y2.lowerStart(), 1u);

  // The sizes are 1 + 1 + 2 * 3 = 8 and 2 + 2 * 1 = 4. Index 3 of d2 is its single lower slack,
  // the last entry.
  IpmSearchDirection d1(1, 1, 1, 1, 1), d2(2, 0, 0, 1, 0);
  d1[0] = 7.0;
  d2[3] = 8.0;
  d1.swap(d2);
  EXPECT_EQ(d1.size(), 4u);
  EXPECT_EQ(d1[3], 8.0);
  EXPECT_EQ(d1.slacksStart(), 3u);
  EXPECT_EQ(d1.lowerSlacksStart(), 3u);
  EXPECT_EQ(d1.upperSlacksStart(), 4u);
  EXPECT_EQ(d2.size(), 8u);
  EXPECT_EQ(d2[0], 7.0);
  EXPECT_EQ(d2.upperSlacksStart(), 7u);
  d1 = d2;
  EXPECT_EQ(d1.values(), d2.values());
  EXPECT_EQ(d1.inequalityMultipliersStart(), 2u);
  EXPECT_EQ(d1.nbUpperBounds(), 1u);
}

TEST(IpmVectorTest, IterateCopiesItsThreeVectors) {
  IpmIterate a{IpmDecisionsVector(2), IpmSlacksVector(1, 0, 1), IpmMultipliersVector(1, 1, 0, 1)};
  fill(a.x, {1.0, 2.0});
  fill(a.s, {3.0, 4.0});
  fill(a.y, {5.0, 6.0, 7.0});
  IpmIterate b = a;
  // Changing a after the copy would show up in b if the two shared storage.
  a.x[0] = -1.0;
  a.s[0] = -3.0;
  a.y[0] = -5.0;
  EXPECT_EQ(b.x.values(), (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(b.s.values(), (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(b.y.values(), (std::vector<double>{5.0, 6.0, 7.0}));
  EXPECT_EQ(b.s.nbUpperSlacks(), 1u);
  EXPECT_EQ(b.y.nbInequalities(), 1u);
  b = a;
  EXPECT_EQ(b.x[0], -1.0);
  EXPECT_EQ(b.y[0], -5.0);
}

}  // namespace ipm_vector_test
}  // namespace vorlan
