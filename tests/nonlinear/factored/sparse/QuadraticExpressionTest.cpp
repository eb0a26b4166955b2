/*
 * Checks sums, products, pruning and accumulators of QuadraticExpression in two ways. Fixed cases
 * build their operands with make and compare the outcome with a result worked by hand, mostly
 * through expectExpression. Random cases draw operands and a point, then compare evaluate of the
 * result with the same value computed from the operands alone, and isNormalised checks the key
 * order. The random generators have fixed seeds, and the operands are put into the trace, so a
 * failing round can be turned into a fixed case.
 */
#include "nonlinear/factored/sparse/QuadraticExpression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace vorlan {
namespace quadratic_expression_test {

using LinearTerms = std::vector<QuadraticExpression::LinearTerm>;
using QuadraticTerms = std::vector<QuadraticExpression::QuadraticTerm>;

// Seventeen significant digits are enough to restore a double exactly, so operands copied from a
// failure message reproduce the same arithmetic.
std::string describe(const QuadraticExpression& e) {
  std::ostringstream s;
  s.precision(17);
  s << "const " << e.constant << " lin";
  for (const auto& t : e.linearTerms) s << " (" << t.variable << ", " << t.coefficient << ")";
  s << " quad";
  for (const auto& q : e.quadraticTerms) s << " (" << q.i << ", " << q.j << ", " << q.coefficient << ")";
  return s.str();
}

// Stores the terms just as listed. Order, repeated keys and pairs with i > j survive, which the
// normalize and addScaled cases need as input.
QuadraticExpression make(double constant, LinearTerms linear, QuadraticTerms quadratic = {}) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  return e;
}

// Compares without tolerance and in storage order, so {3, 1} before {1, 2} differs from the sorted
// list. The hand-written cases use coefficients whose sums and products are exact in binary.
void expectExpression(const QuadraticExpression& got, const QuadraticExpression& want) {
  SCOPED_TRACE("got  " + describe(got) + "\nwant " + describe(want));
  EXPECT_EQ(got.constant, want.constant);
  EXPECT_EQ(got.linearTerms, want.linearTerms);
  EXPECT_EQ(got.quadraticTerms, want.quadraticTerms);
}

// Normalised means linear variables strictly ascending, pairs with i <= j, and pairs strictly
// ascending by i and then j. For example (0, 2) comes before (1, 1). Zero coefficients are allowed
// and an empty expression passes.
bool isNormalised(const QuadraticExpression& e) {
  for (std::size_t k = 1; k < e.linearTerms.size(); ++k) {
    // Negating "less than" rejects equal neighbours as well as descending ones, so a duplicate
    // variable fails too.
    if (!(e.linearTerms[k - 1].variable < e.linearTerms[k].variable)) return false;
  }
  // Starts at 0, unlike the linear loop, because the first pair has no predecessor but must still
  // satisfy i <= j.
  for (std::size_t k = 0; k < e.quadraticTerms.size(); ++k) {
    const auto& q = e.quadraticTerms[k];
    if (q.i > q.j) return false;
    if (k > 0) {
      const auto& p = e.quadraticTerms[k - 1];
      if (!(p.i < q.i || (p.i == q.i && p.j < q.j))) return false;
    }
  }
  return true;
}

// A random unsorted expression over n variables, pairs in either order,
// repeated keys likely.
QuadraticExpression randomExpression(std::mt19937_64& rng, std::uint64_t n, int maxTerms, bool quadratic) {
  // The range includes both ends, so n must be at least 1: with n = 0 the unsigned n - 1 would
  // wrap to the largest value.
  std::uniform_int_distribution<std::uint64_t> var(0, n - 1);
  std::uniform_int_distribution<int> count(0, maxTerms);
  std::uniform_real_distribution<double> coef(-3.0, 3.0);
  QuadraticExpression e;
  e.constant = coef(rng);
  for (int k = count(rng); k > 0; --k) e.addTerm(var(rng), coef(rng));
  if (quadratic) {
    // Pushed directly so that pairs with i > j can occur. The braces evaluate left to right, so i,
    // j and the coefficient leave the generator in that order.
    for (int k = count(rng); k > 0; --k) e.quadraticTerms.push_back({var(rng), var(rng), coef(rng)});
  }
  return e;
}

// A normalised random expression (sorted, no duplicate keys).
QuadraticExpression randomNormalised(std::mt19937_64& rng, std::uint64_t n, int maxTerms, bool quadratic) {
  // May end up with fewer terms than were drawn, since repeated keys are summed into one. Operands
  // of the merge functions and accumulators come from here, sorted.
  QuadraticExpression e = randomExpression(rng, n, maxTerms, quadratic);
  e.normalize();
  return e;
}

// Coordinates below 2 in magnitude, with coefficients of at most 3, keep values small enough for
// the absolute tolerances used in the random tests.
std::vector<double> randomPoint(std::mt19937_64& rng, std::uint64_t n) {
  std::uniform_real_distribution<double> value(-2.0, 2.0);
  std::vector<double> x(n);
  for (double& v : x) v = value(rng);
  return x;
}

// ---------------------------------------------------------------------------
// Sorted insertion and merging

TEST(QuadraticExpressionTest, AddQuadraticTermOrdersThePairAndSums) {
  QuadraticExpression e;
  // The pair (5, 3) is stored as (3, 5). The second call names it the other way round and must
  // reach the same entry, giving 2 + 1 = 3 rather than a second term.
  e.addQuadraticTerm(2.0, 5, 3);
  expectExpression(e, make(0.0, {}, {{3, 5, 2.0}}));
  e.addQuadraticTerm(1.0, 3, 5);
  expectExpression(e, make(0.0, {}, {{3, 5, 3.0}}));
}

TEST(QuadraticExpressionTest, SortedInsertionCoversEveryPlace) {
  struct Case {
    const char* name;
    std::uint64_t variable;
    double coefficient;
    LinearTerms want;
  };
  // The gaps between the even variables leave room for a new index at every position, and four
  // entries give places that are neither first nor last.
  const LinearTerms start = {{2, 1.0}, {4, 1.0}, {6, 1.0}, {8, 1.0}};
  // In the last case 1 + (-1) leaves the entry {6, 0.0}: insertion keeps a cancelled term, and
  // dropping it is a separate step.
  const Case cases[] = {
      {"after the last", 9, 5.0, {{2, 1.0}, {4, 1.0}, {6, 1.0}, {8, 1.0}, {9, 5.0}}},
      {"on the last", 8, 5.0, {{2, 1.0}, {4, 1.0}, {6, 1.0}, {8, 6.0}}},
      {"before the first", 1, 5.0, {{1, 5.0}, {2, 1.0}, {4, 1.0}, {6, 1.0}, {8, 1.0}}},
      {"on the first", 2, 5.0, {{2, 6.0}, {4, 1.0}, {6, 1.0}, {8, 1.0}}},
      {"inside, new", 5, 5.0, {{2, 1.0}, {4, 1.0}, {5, 5.0}, {6, 1.0}, {8, 1.0}}},
      {"inside, existing", 6, -1.0, {{2, 1.0}, {4, 1.0}, {6, 0.0}, {8, 1.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadraticExpression e = make(0.0, start);
    e.addLinearTerm(c.coefficient, c.variable);
    EXPECT_EQ(e.linearTerms, c.want);
  }
  // An empty list has no last or first term to compare with, so it is checked apart from the
  // table.
  QuadraticExpression empty;
  empty.addLinearTerm(2.0, 7);
  EXPECT_EQ(empty.linearTerms, (LinearTerms{{7, 2.0}}));
}

TEST(QuadraticExpressionTest, MergeLinearTermsCoversEveryShortcut) {
  struct Case {
    const char* name;
    LinearTerms self;
    LinearTerms other;
    double x;
    LinearTerms want;
  };
  // Each expected list is self + x * other. In "interleaved", variable 1 gives 1 + 2 * 3 = 7,
  // variable 2 is new with 2 * 1 = 2, and variable 4 keeps 1. In "remainders", 5 and 7 from the
  // other side must land between 1 and 9, so the rest of neither list can simply be appended.
  const Case cases[] = {
      {"interleaved", {{1, 1}, {4, 1}}, {{1, 3}, {2, 1}}, 2.0, {{1, 7}, {2, 2}, {4, 1}}},
      {"other empty", {{1, 1}}, {}, 2.0, {{1, 1}}},
      {"this empty", {}, {{1, 3}, {2, 1}}, 2.0, {{1, 6}, {2, 2}}},
      {"this empty, x = 1", {}, {{1, 3}, {2, 1}}, 1.0, {{1, 3}, {2, 1}}},
      {"single term", {{1, 1}, {4, 1}}, {{3, 2}}, -1.0, {{1, 1}, {3, -2}, {4, 1}}},
      {"all after", {{1, 1}, {2, 1}}, {{5, 1}, {6, 2}}, 3.0, {{1, 1}, {2, 1}, {5, 3}, {6, 6}}},
      {"all before", {{5, 1}, {6, 1}}, {{1, 1}, {2, 2}}, 3.0, {{1, 3}, {2, 6}, {5, 1}, {6, 1}}},
      {"remainders", {{1, 1}, {9, 1}}, {{0, 1}, {1, 1}, {5, 1}, {7, 1}}, 2.0, {{0, 2}, {1, 3}, {5, 2}, {7, 2}, {9, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QuadraticExpression e = make(0.0, c.self);
    e.mergeLinearTerms(c.x, make(0.0, c.other));
    EXPECT_EQ(e.linearTerms, c.want);
  }
}

TEST(QuadraticExpressionTest, MergeQuadraticTermsMergesOnThePair) {
  QuadraticExpression e = make(1.0, {}, {{0, 1, 1.0}, {2, 2, 1.0}});
  // Only (0, 1) is shared and becomes 1 + 2 * 1 = 3. The new pair (1, 3) must go before (2, 2),
  // and the constant is not scaled.
  e.mergeQuadraticTerms(2.0, {{0, 0, 1.0}, {0, 1, 1.0}, {1, 3, 1.0}});
  expectExpression(e, make(1.0, {}, {{0, 0, 2.0}, {0, 1, 3.0}, {1, 3, 2.0}, {2, 2, 1.0}}));
}

TEST(QuadraticExpressionTest, AddProductWithVariable) {
  QuadraticExpression e = make(0.0, {{0, 1.0}}, {{0, 4, 1.0}});
  // (2 + 3 x1 + 5 x6) * x4
  e.addProductWithVariable(make(2.0, {{1, 3.0}, {6, 5.0}}), 4);
  // The constant 2 turns into the linear term 2 x4. Variable 6 is larger than 4, so its product is
  // stored as (4, 6), while variable 1 gives (1, 4).
  expectExpression(e, make(0.0, {{0, 1.0}, {4, 2.0}}, {{0, 4, 1.0}, {1, 4, 3.0}, {4, 6, 5.0}}));
}

// ---------------------------------------------------------------------------
// Products

TEST(QuadraticExpressionTest, SquareOfAnAffineExpression) {
  QuadraticExpression e = make(1.0, {{1, 2.0}, {2, 3.0}});
  e.square();
  // The cross term 2 * 2 * 3 = 12 is held once under (1, 2), not split over (1, 2) and (2, 1). A
  // diagonal entry holds the plain square, such as 2 * 2 = 4.
  expectExpression(e, make(1.0, {{1, 4.0}, {2, 6.0}}, {{1, 1, 4.0}, {1, 2, 12.0}, {2, 2, 9.0}}));
  QuadraticExpression c = make(-3.0, {});
  c.square();
  expectExpression(c, make(9.0, {}));
}

TEST(QuadraticExpressionTest, MultiplyTwoAffineExpressions) {
  QuadraticExpression e = make(2.0, {{1, 1.0}});
  e.multiply(make(1.0, {{1, 1.0}, {2, 1.0}}));
  // (2 + x1)(1 + x1 + x2): x1 collects 2 * 1 from one constant and 1 * 1 from the other, giving 3,
  // while x2 gets only 2 * 1.
  expectExpression(e, make(2.0, {{1, 3.0}, {2, 2.0}}, {{1, 1, 1.0}, {1, 2, 1.0}}));
}

TEST(QuadraticExpressionTest, MultiplyByAConstantEitherSide) {
  // An operand that already has quadratic terms is multiplied only by a pure constant here, so the
  // degree stays at two. Both orders are tried because the constant may be the object or the
  // argument.
  QuadraticExpression quadratic = make(1.0, {{0, 2.0}}, {{0, 1, 3.0}});
  quadratic.multiply(make(-2.0, {}));
  expectExpression(quadratic, make(-2.0, {{0, -4.0}}, {{0, 1, -6.0}}));
  QuadraticExpression constant = make(3.0, {});
  constant.multiply(make(1.0, {{0, 2.0}}, {{0, 1, 3.0}}));
  expectExpression(constant, make(3.0, {{0, 6.0}}, {{0, 1, 9.0}}));
}

// The product of random affine expressions against the product of their
// values; the result is normalised.
TEST(QuadraticExpressionTest, MultiplyAndSquareMatchTheValuesOnRandomExpressions) {
  // The raw sequence of this engine is fixed by the standard, but the distributions drawn from it
  // are not, so the operands may differ between standard libraries.
  std::mt19937_64 rng(20261220);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t n = 1 + rng() % 8;
    // Both factors are affine, since a product of higher degree could not be held in linear and
    // quadratic terms.
    const QuadraticExpression a = randomNormalised(rng, n, 6, false);
    const QuadraticExpression b = randomNormalised(rng, n, 6, false);
    const std::vector<double> x = randomPoint(rng, n);
    SCOPED_TRACE("a " + describe(a) + "\nb " + describe(b));
    // The products work in place, so they run on copies and leave a and b intact for the reference
    // value.
    QuadraticExpression product = a;
    product.multiply(b);
    EXPECT_TRUE(isNormalised(product)) << describe(product);
    // Each factor is at most 3 + 6 * 3 * 2 = 39 in magnitude, so the product stays below 1600,
    // where neighbouring doubles are about 2e-13 apart. The tolerance leaves room for some tens of
    // such steps.
    EXPECT_NEAR(product.evaluate(x), a.evaluate(x) * b.evaluate(x), 1e-11);
    QuadraticExpression squared = a;
    squared.square();
    EXPECT_TRUE(isNormalised(squared)) << describe(squared);
    EXPECT_NEAR(squared.evaluate(x), a.evaluate(x) * a.evaluate(x), 1e-11);
  }
}

// ---------------------------------------------------------------------------
// normalize, addScaled and mergeScaled against dense evaluation

TEST(QuadraticExpressionTest, NormalizeAndAddScaledKeepTheValueOnRandomExpressions) {
  std::mt19937_64 rng(7031);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t n = 1 + rng() % 10;
    QuadraticExpression sum = randomExpression(rng, n, 8, true);
    std::vector<QuadraticExpression> parts;
    std::vector<double> factors;
    // Counts down to 0 inclusive, so there are 1 to 4 parts. The last one, at k == 0, gets the
    // factor exactly 1.0, which a random draw would hardly produce.
    for (int k = static_cast<int>(rng() % 4); k >= 0; --k) {
      parts.push_back(randomExpression(rng, n, 8, true));
      factors.push_back(k == 0 ? 1.0 : std::uniform_real_distribution<double>(-2.0, 2.0)(rng));
    }
    const std::vector<double> x = randomPoint(rng, n);
    // Taken before the loop changes sum. The reference then grows from the values of the parts and
    // does not depend on addScaled.
    double want = sum.evaluate(x);
    std::ostringstream instance;
    instance << "start " << describe(sum);
    for (std::size_t k = 0; k < parts.size(); ++k) {
      instance << "\n+ " << factors[k] << " * " << describe(parts[k]);
      want += factors[k] * parts[k].evaluate(x);
      sum.addScaled(factors[k], parts[k]);
    }
    SCOPED_TRACE(instance.str());
    // The value is checked before normalize and again after it, so a failure shows which of the
    // two steps changed it.
    EXPECT_NEAR(sum.evaluate(x), want, 1e-11);
    const std::uint64_t terms = sum.termCount();
    sum.normalize();
    EXPECT_TRUE(isNormalised(sum)) << describe(sum);
    EXPECT_LE(sum.termCount(), terms);
    // Capacity equal to size means normalize has to give back spare storage. A change that only
    // shortens the vectors keeps the values right but fails here.
    EXPECT_EQ(sum.linearTerms.capacity(), sum.linearTerms.size());
    EXPECT_EQ(sum.quadraticTerms.capacity(), sum.quadraticTerms.size());
    EXPECT_NEAR(sum.evaluate(x), want, 1e-11);
  }
}

TEST(QuadraticExpressionTest, MergeScaledEqualsAddScaledThenNormalize) {
  std::mt19937_64 rng(99);
  for (int round = 0; round < 300; ++round) {
    const std::uint64_t n = 1 + rng() % 10;
    const QuadraticExpression a = randomNormalised(rng, n, 8, true);
    const QuadraticExpression b = randomNormalised(rng, n, 8, true);
    // Every fifth round uses exactly 1.0, so a path chosen for the unit factor is run too.
    const double x = round % 5 == 0 ? 1.0 : std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    SCOPED_TRACE("a " + describe(a) + "\nb " + describe(b) + "\nx " + std::to_string(x));
    QuadraticExpression merged = a;
    merged.mergeScaled(x, b);
    QuadraticExpression appended = a;
    appended.addScaled(x, b);
    appended.normalize();
    EXPECT_TRUE(isNormalised(merged)) << describe(merged);
    // The loops below use one index for both vectors, so unequal sizes must stop the test. Equal
    // sizes also mean that both routes treat cancelled terms alike.
    ASSERT_EQ(merged.linearTerms.size(), appended.linearTerms.size());
    ASSERT_EQ(merged.quadraticTerms.size(), appended.quadraticTerms.size());
    for (std::size_t k = 0; k < merged.linearTerms.size(); ++k) {
      EXPECT_EQ(merged.linearTerms[k].variable, appended.linearTerms[k].variable);
      // Keys must agree exactly, while coefficients get a small tolerance because the two routes
      // may round differently.
      EXPECT_NEAR(merged.linearTerms[k].coefficient, appended.linearTerms[k].coefficient, 1e-14);
    }
    for (std::size_t k = 0; k < merged.quadraticTerms.size(); ++k) {
      EXPECT_EQ(merged.quadraticTerms[k].i, appended.quadraticTerms[k].i);
      EXPECT_EQ(merged.quadraticTerms[k].j, appended.quadraticTerms[k].j);
      EXPECT_NEAR(merged.quadraticTerms[k].coefficient, appended.quadraticTerms[k].coefficient, 1e-14);
    }
    EXPECT_NEAR(merged.constant, appended.constant, 1e-14);
  }
}

TEST(QuadraticExpressionTest, AddScaledAppendsInOrder) {
  QuadraticExpression e = make(1.0, {{3, 1.0}});
  e.addScaled(2.0, make(0.5, {{1, 1.0}}, {{2, 0, 3.0}}));
  // Nothing is sorted or reoriented: variable 1 stays behind variable 3 and the pair stays (2, 0).
  // The constant is 1 + 2 * 0.5 = 2.
  expectExpression(e, make(2.0, {{3, 1.0}, {1, 2.0}}, {{2, 0, 6.0}}));
  e.addScaled(1.0, make(1.0, {{0, -1.0}}));
  expectExpression(e, make(3.0, {{3, 1.0}, {1, 2.0}, {0, -1.0}}, {{2, 0, 6.0}}));
}

// ---------------------------------------------------------------------------
// Pruning and queries

TEST(QuadraticExpressionTest, NormalizeKeepsZeroSumsUntilPruned) {
  // (1, 0) and (0, 1) are one key once ordered, so 2 - 2 leaves a zero entry, as does 1 - 1 for
  // variable 2. Only the later pruning call removes them.
  QuadraticExpression e = make(0.0, {{2, 1.0}, {2, -1.0}}, {{1, 0, 2.0}, {0, 1, -2.0}, {1, 1, 1.0}});
  e.normalize();
  expectExpression(e, make(0.0, {{2, 0.0}}, {{0, 1, 0.0}, {1, 1, 1.0}}));
  e.removeSmallTerms(1e-12);
  expectExpression(e, make(0.0, {}, {{1, 1, 1.0}}));
}

TEST(QuadraticExpressionTest, RemoveSmallLinearTerms) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Against a threshold of 0.5, 0.4 goes and -0.6 stays because magnitude counts. The constant 0.3
  // is below it as well and becomes 0.
  QuadraticExpression e = make(0.3, {{0, 0.4}, {1, 0.5}, {2, nan}, {3, -0.6}}, {{0, 0, 0.1}});
  QuadraticExpression kept = e;
  // A zero threshold has to leave the constant and all four terms in place.
  kept.removeSmallLinearTerms(0.0);
  EXPECT_EQ(kept.constant, 0.3);
  EXPECT_EQ(kept.linearTerms.size(), 4u);
  e.removeSmallLinearTerms(0.5);
  EXPECT_EQ(e.constant, 0.0);
  ASSERT_EQ(e.linearTerms.size(), 3u);
  EXPECT_EQ(e.linearTerms[0], (QuadraticExpression::LinearTerm{1, 0.5}));  // a coefficient equal to the threshold stays
  EXPECT_EQ(e.linearTerms[1].variable, 2u);                                 // NaN stays
  // NaN is unequal to itself, so this entry is checked field by field and not by comparing the
  // whole list.
  EXPECT_TRUE(std::isnan(e.linearTerms[1].coefficient));
  EXPECT_EQ(e.linearTerms[2], (QuadraticExpression::LinearTerm{3, -0.6}));
  EXPECT_EQ(e.quadraticTerms.size(), 1u);  // quadratic terms untouched
}

TEST(QuadraticExpressionTest, RemoveZeroLinearTermsAndClearing) {
  // Zeros of both signs go, but 1e-300 stays: the test is for exact zero, without a tolerance.
  QuadraticExpression e = make(2.0, {{0, 0.0}, {1, -0.0}, {2, 1e-300}}, {{0, 0, 1.0}});
  e.removeZeroLinearTerms();
  EXPECT_EQ(e.linearTerms, (LinearTerms{{2, 1e-300}}));
  QuadraticExpression affine = e;
  affine.clearAffine();
  expectExpression(affine, make(0.0, {}, {{0, 0, 1.0}}));
  e.clear();
  EXPECT_TRUE(e.empty());
  // Clearing has to release the storage, not just set the size to 0.
  EXPECT_EQ(e.quadraticTerms.capacity(), 0u);
}

TEST(QuadraticExpressionTest, IsSingleVariable) {
  struct Case {
    QuadraticExpression e;
    bool want;
  };
  // A coefficient of 3 still counts as a single variable. A constant, a second linear term or a
  // quadratic term each rules it out.
  const Case cases[] = {
      {make(0.0, {{7, 3.0}}), true},
      {make(1.0, {{7, 1.0}}), false},
      {make(0.0, {{7, 1.0}, {8, 1.0}}), false},
      {make(0.0, {{7, 1.0}}, {{7, 7, 1.0}}), false},
      {make(0.0, {}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.e.isSingleVariable(), c.want) << describe(c.e);
  QuadraticExpression e;
  // The arguments are coefficient, variable and constant, so this sets 2 x4 - 1.
  e.setAffine(2.0, 4, -1.0);
  expectExpression(e, make(-1.0, {{4, 2.0}}));
  e.addVariable(1);
  // The new variable 1 is appended behind variable 4, so the list is no longer sorted.
  expectExpression(e, make(-1.0, {{4, 2.0}, {1, 1.0}}));
}

// ---------------------------------------------------------------------------
// Accumulators

TEST(QuadraticExpressionTest, LinearAccumulatorEmitsCancelledTerms) {
  LinearAccumulator acc(10);
  // add returns the running constant: 1.5, then 1.5 + 0.5 = 2. Variable 3 cancels to 0 but was
  // touched, so it is still emitted.
  EXPECT_EQ(acc.add(1.0, make(1.5, {{3, 1.0}})), 1.5);
  EXPECT_EQ(acc.add(1.0, make(0.5, {{3, -1.0}})), 2.0);
  QuadraticExpression e;
  acc.flush(e);
  expectExpression(e, make(2.0, {{3, 0.0}}));
  QuadraticExpression again;
  acc.flush(again);  // reset: nothing left
  expectExpression(again, make(0.0, {}));
}

// Dense and sparse accumulators fed the same expressions emit identical
// expressions, equal to the normalised sum of addScaled; both the sorted and
// the scanning emission are exercised (few and many touched indices).
TEST(QuadraticExpressionTest, AccumulatorsMatchTheNormalisedSumOnRandomExpressions) {
  std::mt19937_64 rng(4242);
  for (int round = 0; round < 200; ++round) {
    const std::uint64_t n = 1 + rng() % 12;
    // With at most 12 variables, 2 terms touch few indices and 30 terms touch many.
    const int maxTerms = round % 2 == 0 ? 2 : 30;
    DenseQuadraticAccumulator dense(n);
    SparseQuadraticAccumulator sparse(n);
    QuadraticExpression reference;
    std::ostringstream instance;
    for (int uses = 0; uses < 2; ++uses) {  // the second use checks the reset
      reference.clear();
      for (int k = static_cast<int>(rng() % 5); k >= 0; --k) {
        QuadraticExpression e = randomNormalised(rng, n, maxTerms, true);
        const double x = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
        instance << "\n+ " << x << " * " << describe(e);
        dense.add(x, e);
        sparse.add(x, e);
        reference.addScaled(x, e);
      }
      // normalize keeps zero sums, which lets the term counts below be compared with accumulators
      // that also emit cancelled terms.
      reference.normalize();
      QuadraticExpression fromDense;
      QuadraticExpression fromSparse;
      dense.flush(fromDense);
      sparse.flush(fromSparse);
      SCOPED_TRACE("n " + std::to_string(n) + instance.str());
      // This comparison is exact, so both accumulators must round alike. A change to the summation
      // of one needs the same change in the other.
      expectExpression(fromDense, fromSparse);
      EXPECT_TRUE(isNormalised(fromDense)) << describe(fromDense);
      ASSERT_EQ(fromDense.linearTerms.size(), reference.linearTerms.size());
      ASSERT_EQ(fromDense.quadraticTerms.size(), reference.quadraticTerms.size());
      const std::vector<double> point = randomPoint(rng, n);
      EXPECT_NEAR(fromDense.evaluate(point), reference.evaluate(point), 1e-11);
      EXPECT_NEAR(fromDense.constant, reference.constant, 1e-13);
    }
  }
}

TEST(QuadraticExpressionTest, RemoveLinearTermAtEveryPlace) {
  const LinearTerms five{{1, 1.0}, {3, 3.0}, {5, 5.0}, {7, 7.0}, {9, 9.0}};
  struct Case {
    const char* name;
    LinearTerms terms;
    std::uint64_t variable;
    LinearTerms want;
  };
  // The odd variables 1 to 9 leave 4 absent between entries, and 0 and 10 absent outside them.
  // Lists of one and two terms check the smallest searches.
  const Case cases[] = {
      {"first", five, 1, {{3, 3.0}, {5, 5.0}, {7, 7.0}, {9, 9.0}}},
      {"last", five, 9, {{1, 1.0}, {3, 3.0}, {5, 5.0}, {7, 7.0}}},
      {"middle", five, 5, {{1, 1.0}, {3, 3.0}, {7, 7.0}, {9, 9.0}}},
      {"second", five, 3, {{1, 1.0}, {5, 5.0}, {7, 7.0}, {9, 9.0}}},
      {"next to last", five, 7, {{1, 1.0}, {3, 3.0}, {5, 5.0}, {9, 9.0}}},
      {"absent inside", five, 4, five},
      {"absent above", five, 10, five},
      {"absent below", five, 0, five},
      {"only term", {{2, -1.0}}, 2, {}},
      {"only term, absent", {{2, -1.0}}, 3, {{2, -1.0}}},
      {"second of two", {{2, -1.0}, {4, 1.0}}, 4, {{2, -1.0}}},
      {"absent from two", {{2, -1.0}, {4, 1.0}}, 3, {{2, -1.0}, {4, 1.0}}},
      {"empty", {}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pair (0, 1) must survive even when the linear term of variable 1 is removed, as in the
    // case "first".
    QuadraticExpression e = make(1.5, c.terms, {{0, 1, 2.0}});
    e.removeLinearTerm(c.variable);
    expectExpression(e, make(1.5, c.want, {{0, 1, 2.0}}));
  }
}

TEST(QuadraticExpressionTest, RemoveLinearTermMatchesAFilterOnRandomExpressions) {
  std::mt19937_64 rng(135001);
  for (int round = 0; round < 500; ++round) {
    LinearTerms terms;
    for (std::uint64_t v = 0; v < 40; ++v) {
      // Variables are visited in ascending order, so the list is sorted without duplicates. The
      // coefficient v + 0.5 identifies its term and is never zero.
      if (rng() % 3 == 0) terms.push_back({v, static_cast<double>(v) + 0.5});
    }
    // Draws 0 to 41 while terms use 0 to 39, so 40 and 41 are absent above the last term.
    const std::uint64_t variable = rng() % 42;
    LinearTerms want = terms;
    // A plain filter over all terms serves as reference and does not depend on the order of the
    // list.
    std::erase_if(want, [&](const QuadraticExpression::LinearTerm& t) { return t.variable == variable; });
    QuadraticExpression e = make(0.0, terms);
    SCOPED_TRACE(describe(e) + ", removing " + std::to_string(variable));
    e.removeLinearTerm(variable);
    ASSERT_EQ(e.linearTerms, want);
  }
}

}  // namespace quadratic_expression_test
}  // namespace vorlan
