/*
 * Checks a linear function, kept as a constant plus parallel vectors of indices and coefficients,
 * for its arithmetic, its term edits and its use with variable boxes. Rows are built term by term
 * through addTerm, changed or queried by one operation, then read back as pairs and compared with
 * exact equality wherever the arithmetic permits it. Fixed behaviour is written as tables of named
 * cases, the name being printed on failure. Random rows are instead held against an independent
 * reference: an exact summation, or a walk over the corners of the box. The tests share no mutable
 * state, and each random one seeds its own engine.
 */
#include "nonlinear/factored/sparse/SparseLinearFunction.h"

#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace vorlan::SparseLinearFunctionTest {

constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is bad input in some tables, but in the fixVariables table it marks a variable that stays
// free. It compares unequal even to itself, so a result expected to be NaN is tested with
// std::isnan, not EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Terms go in exactly as listed, neither sorted nor merged, so a table can hand over unsorted rows
// and repeated variables. Going through addTerm rather than filling the vectors directly keeps
// nbTerms in step with them.
SparseLinearFunction makeFunction(double constant, const std::vector<std::pair<std::uint64_t, double>>& terms) {
  SparseLinearFunction f;
  f.constant = constant;
  for (const auto& [v, a] : terms) f.addTerm(v, a);
  return f;
}

// Reads by the length of the vectors, not by nbTerms, which is why the tests that edit terms
// compare nbTerms separately.
std::vector<std::pair<std::uint64_t, double>> termsOf(const SparseLinearFunction& f) {
  std::vector<std::pair<std::uint64_t, double>> terms;
  for (std::size_t i = 0; i < f.indices.size(); ++i) terms.push_back({f.indices[i], f.coefficients[i]});
  return terms;
}

// The point is indexed by variable, so it must reach past the largest index in the row. Seventeen
// significant digits are enough to recover each double exactly from a failure message.
std::string describe(const SparseLinearFunction& f, const std::vector<double>& point) {
  std::ostringstream out;
  out.precision(17);
  out << "c = " << f.constant << ";";
  for (std::size_t i = 0; i < f.indices.size(); ++i) {
    out << " " << f.coefficients[i] << " * x" << f.indices[i] << " (x = " << point[f.indices[i]] << ")";
  }
  return out.str();
}

// The exact sum of doubles as a list of non-overlapping partials, smallest
// first (Shewchuk's expansion arithmetic, as in msum/fsum).
std::vector<double> exactPartials(const std::vector<double>& values) {
  // For 1e16, 1, -1e16 the list goes {1e16}, then {1, 1e16}, since 1e16 + 1 rounds to 1e16 and
  // leaves 1 as the low part. Adding -1e16 carries the 1 through once more, cancels the large
  // partial and ends with {1, 0}, the exact sum.
  std::vector<double> partials;
  for (double x : values) {
    std::size_t kept = 0;
    for (double y : partials) {
      // The formula for low recovers the rounding error exactly only when x is the larger in
      // magnitude, hence the swap.
      if (std::abs(x) < std::abs(y)) std::swap(x, y);
      const double high = x + y;
      const double low = y - (high - x);
      // Writing into the vector being walked is fine here: y is a copy, and kept never passes the
      // element just read because each step stores at most one value. Zero parts are dropped,
      // which keeps the list short.
      if (low != 0.0) partials[kept++] = low;
      x = high;
    }
    partials.resize(kept);
    partials.push_back(x);
  }
  return partials;
}

// result minus the exact sum of `values`, to a few ulps of the difference.
double errorAgainstExact(double result, std::vector<double> values) {
  // With -result among the addends the partials stand for exact minus result, so no rounded exact
  // sum is ever formed and subtracted. The sign is turned round on return.
  values.push_back(-result);
  const std::vector<double> partials = exactPartials(values);
  double difference = 0.0;
  for (double p : partials) difference += p;  // non-overlapping: nearly exact
  return -difference;
}

// The terms of c + sum a_i x_i as the function adds them: products rounded.
std::vector<double> addends(const SparseLinearFunction& f, const std::vector<double>& point, bool withConstant) {
  // Using the rounded products as addends means only the errors of the summation are measured, not
  // those of the multiplications. Leaving out the constant gives the reference for dot.
  std::vector<double> values;
  if (withConstant) values.push_back(f.constant);
  for (std::size_t i = 0; i < f.indices.size(); ++i) values.push_back(f.coefficients[i] * point[f.indices[i]]);
  return values;
}

// Random rows with heavy cancellation: magnitudes over 2^-20 .. 2^40 and a
// constant close to minus the rounded sum, so the value is tiny compared
// with its terms.
TEST(SparseLinearFunctionTest, EvaluateAndDotMatchTheExactSumOnRandomRows) {
  // The fixed seed repeats the same rows from run to run. The standard fixes the engine's sequence
  // but not the algorithms of the distributions, so another standard library may draw different
  // rows.
  std::mt19937_64 random(4011);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-20, 40);
  constexpr double kEps = std::numeric_limits<double>::epsilon();
  for (int instance = 0; instance < 400; ++instance) {
    // At least one variable is needed, since the indices are drawn modulo this count. With 0 to 39
    // terms over 1 to 30 variables, empty rows and repeated variables both occur.
    const std::size_t variables = 1 + random() % 30;
    std::vector<double> point(variables);
    for (double& x : point) x = std::ldexp(unit(random), exponent(random));
    SparseLinearFunction f;
    const std::size_t terms = random() % 40;
    for (std::size_t k = 0; k < terms; ++k) f.addTerm(random() % variables, std::ldexp(unit(random), exponent(random)));
    double naive = 0.0;
    for (std::size_t i = 0; i < terms; ++i) naive += f.coefficients[i] * point[f.indices[i]];
    // On even instances the constant cancels the plain sum, so what remains is about the size of
    // that sum's own rounding error. Odd instances keep an unrelated constant.
    f.constant = instance % 2 == 0 ? -naive : std::ldexp(unit(random), exponent(random));
    SCOPED_TRACE(describe(f, point));

    const std::vector<double> all = addends(f, point, true);
    double magnitude = 0.0;
    for (double p : all) magnitude += std::abs(p);
    const double value = f.evaluate(point);
    // Taking the measured error away from the computed value gives the exact sum to within
    // rounding, which is good enough to scale the bound.
    const double exactValue = value - errorAgainstExact(value, all);
    // The first part allows for rounding the final result; the second is of order eps squared
    // times the sum of magnitudes. A plain sum may be off by order eps times that magnitude, so it
    // would not fit under this bound when the terms cancel.
    const double bound = 2 * kEps * std::abs(exactValue) + 4 * static_cast<double>(all.size() * all.size()) * kEps * kEps * magnitude;
    EXPECT_LE(std::abs(errorAgainstExact(value, all)), bound) << "evaluate " << value;

    const std::vector<double> products = addends(f, point, false);
    const double product = f.dot(point);
    const double exactProduct = product - errorAgainstExact(product, products);
    // The magnitude still includes the constant, which only loosens this bound a little. With no
    // terms the size factor is 0 and so is the exact sum, so dot must return exactly 0.
    const double productBound = 2 * kEps * std::abs(exactProduct) +
                                4 * static_cast<double>(products.size() * products.size()) * kEps * kEps * magnitude;
    EXPECT_LE(std::abs(errorAgainstExact(product, products)), productBound) << "dot " << product;
  }
}

TEST(SparseLinearFunctionTest, CompensationKeepsWhatAPlainSumLoses) {
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16 and the plain sum ends at 0.
  // evaluate has to carry the lost 1 to the end.
  const SparseLinearFunction f = makeFunction(1e16, {{0, 1.0}, {1, -1.0}});
  const std::vector<double> point{1.0, 1e16};
  double plain = f.constant;
  plain += 1.0;
  plain -= 1e16;
  EXPECT_EQ(plain, 0.0);
  EXPECT_EQ(f.evaluate(point), 1.0);
  // dot leaves the constant out: 1 * 1 + (-1) * (-1) = 2, with no trace of the 1e16.
  EXPECT_EQ(f.dot(std::vector<double>{1.0, -1.0}), 2.0);
}

struct NonFiniteCase {
  const char* name;
  double constant;
  std::vector<std::pair<std::uint64_t, double>> terms;
  std::vector<double> point;
  double value;  // expected evaluate
  double dot;    // expected dot
};

TEST(SparseLinearFunctionTest, ValuesThatAreNotFiniteReadAsPlusInfinity) {
  // NaN, minus infinity and plus infinity must all read as +inf, so a row that cannot be computed
  // never looks like a small value. In "inf minus inf" the products overflow to +inf and -inf,
  // whose sum is NaN. In "large but finite" evaluate has to start from the constant: -1e308 +
  // 1e308 + 1e308 stays in range, while dot sums 2e308 and overflows.
  const std::vector<NonFiniteCase> cases{
      {"no terms", 3.5, {}, {}, 3.5, 0.0},
      {"no terms, NaN constant", kNaN, {}, {}, kInf, 0.0},
      {"no terms, -inf constant", -kInf, {}, {}, kInf, 0.0},
      {"overflow upwards", 0.0, {{0, 1e308}, {1, 1e308}}, {1.0, 1.0}, kInf, kInf},
      {"overflow downwards", 0.0, {{0, -1e308}, {1, -1e308}}, {1.0, 1.0}, kInf, kInf},
      {"inf minus inf", 1.0, {{0, 1e308}, {1, -1e308}}, {2.0, 2.0}, kInf, kInf},
      {"NaN coefficient", 0.0, {{0, kNaN}}, {1.0}, kInf, kInf},
      {"zero times infinity", 0.0, {{0, 0.0}}, {kInf}, kInf, kInf},
      {"large but finite", -1e308, {{0, 1e308}, {1, 1e308}}, {1.0, 1.0}, 1e308, kInf},
  };
  for (const NonFiniteCase& c : cases) {
    const SparseLinearFunction f = makeFunction(c.constant, c.terms);
    EXPECT_EQ(f.evaluate(c.point), c.value) << c.name;
    EXPECT_EQ(f.dot(c.point), c.dot) << c.name;
  }
}

struct CanonicalizeCase {
  const char* name;
  double constant;
  std::vector<std::pair<std::uint64_t, double>> terms;
  double epsilon;
  double expectedConstant;
  std::vector<std::pair<std::uint64_t, double>> expectedTerms;
};

TEST(SparseLinearFunctionTest, CanonicalizeSortsMergesAndDrops) {
  // The comparison with epsilon is strict: a coefficient of exactly 1e-10 stays, and with epsilon
  // 0 even a zero coefficient stays, though its duplicates are still merged. Merging comes before
  // dropping, so 2 and -2 on x3 vanish together. The constant follows the same threshold, which
  // turns 5e-11 and -5e-11 into 0.
  const std::vector<CanonicalizeCase> cases{
      {"merged pair cancels", 5e-11, {{3, 2.0}, {1, 1.0}, {3, -2.0}}, 1e-10, 0.0, {{1, 1.0}}},
      {"zero epsilon keeps zeros", 4.0, {{2, 0.0}, {1, 3.0}, {2, 0.0}}, 0.0, 4.0, {{1, 3.0}, {2, 0.0}}},
      {"runs summed", -2.0, {{5, 1.0}, {2, 1.0}, {5, 2.0}, {2, 0.5}}, 1e-10, -2.0, {{2, 1.5}, {5, 3.0}}},
      {"epsilon itself is kept", -5e-11, {{0, 1e-10}, {4, -1e-11}}, 1e-10, 0.0, {{0, 1e-10}}},
      {"empty", 7.0, {}, 1e-10, 7.0, {}},
  };
  for (const CanonicalizeCase& c : cases) {
    SparseLinearFunction f = makeFunction(c.constant, c.terms);
    f.canonicalize(c.epsilon);
    EXPECT_EQ(f.constant, c.expectedConstant) << c.name;
    EXPECT_EQ(termsOf(f), c.expectedTerms) << c.name;
    EXPECT_EQ(f.nbTerms, c.expectedTerms.size()) << c.name;
  }
}

// canonicalize by the rule of the presolve's rewrites, against the full
// function on random rows whose coefficients lie around the threshold, over
// variables from narrow to 1e12 wide: a term is left out only when its
// coefficient and its whole value over the box are small; the rewritten
// function lies at or below the full one at every corner of the box, and
// by no more than the returned range.
TEST(SparseLinearFunctionTest, CanonicalizeByTheRuleKeepsTheSmallestValueOfWhatItLeavesOut) {
  std::mt19937_64 rng(7310021);
  // The values lie on both sides of the 1e-10 threshold and on it. Two terms of 5.1e-19 on one
  // variable matter as well: over a reach of 1e12 each is worth 5.1e-7, below the 1e-6 tolerance,
  // but merged they are worth 1.02e-6 and must stay.
  const double coefficients[] = {0.0, 1e-19, 5.1e-19, 1e-13, 5e-11, 1e-10, 3e-7, 1.0};
  const double reaches[] = {1.0, 10.0, 1e4, 2.2e11, 1e12};
  for (int round = 0; round < 500; ++round) {
    const int n = 1 + static_cast<int>(rng() % 3);
    std::vector<double> lower(4), upper(4);
    for (int v = 0; v < 4; ++v) {
      const double reach = reaches[rng() % 5];
      // Narrow boxes are placed far from zero to separate a term's value from its variation. Over
      // [1e12 - 1, 1e12] a coefficient of 1e-13 varies by only 1e-13 but is worth about 0.1, so it
      // must be kept.
      const double width = std::vector<double>{0.0, 1.0, 3.0, reach}[rng() % 4];
      lower[v] = rng() % 2 == 0 ? reach - width : -reach;
      // The cap matters when the width exceeds the room: with reach 1, lower -1 and width 3 the
      // upper bound is 1, not 2.
      upper[v] = std::min(reach, lower[v] + width);
    }
    SparseLinearFunction full = makeFunction(rng() % 2 == 0 ? 0.0 : 0.5, {});
    for (int t = 0; t < n; ++t) {
      full.addTerm(rng() % 4, (rng() % 2 == 0 ? -1.0 : 1.0) * coefficients[rng() % 8]);
    }
    std::ostringstream text;
    text.precision(17);
    text << "c = " << full.constant << ";";
    for (std::size_t i = 0; i < full.indices.size(); ++i) {
      text << " " << full.coefficients[i] << " x" << full.indices[i] << " in [" << lower[full.indices[i]] << ", "
           << upper[full.indices[i]] << "]";
    }
    SCOPED_TRACE(text.str());
    // The rule holds pointers to this round's bound vectors, so they must outlive the canonicalize
    // call that reads them.
    NegligibleTermRule rule;
    rule.threshold = 1e-10;
    rule.feasibility = 1e-6;
    rule.lower = &lower;
    rule.upper = &upper;
    // Epsilon 0 merges duplicates without dropping anything, giving the summed coefficients on
    // which the rule has to decide.
    SparseLinearFunction merged = full;
    merged.canonicalize(0.0);
    SparseLinearFunction rewritten = full;
    // Take -5e-11 x over [0, 1e4], which is left out because it is worth at most 5e-7. To stay
    // below the full function at x = 1e4 the constant must fall by 5e-7, and at x = 0 the
    // rewritten function is then 5e-7 too low, which the returned range has to cover.
    const double range = rewritten.canonicalize(rule);
    // What stays: every term of a coefficient at the threshold or above, or
    // whose value reaches the tolerance.
    for (std::size_t i = 0; i < merged.indices.size(); ++i) {
      const std::uint64_t v = merged.indices[i];
      const double a = merged.coefficients[i];
      const bool stays = a != 0.0 && (std::fabs(a) >= 1e-10 ||
                                      std::fabs(a) * std::max(std::fabs(lower[v]), std::fabs(upper[v])) >= 1e-6);
      const bool kept = std::find(rewritten.indices.begin(), rewritten.indices.end(), v) != rewritten.indices.end();
      EXPECT_EQ(kept, stays) << "x" << v;
    }
    // Every corner of the box, as a long double sum.
    for (int corner = 0; corner < 16; ++corner) {
      std::vector<double> x(4);
      for (int v = 0; v < 4; ++v) x[v] = (corner >> v) & 1 ? upper[v] : lower[v];
      long double exact = full.constant;
      for (std::size_t i = 0; i < full.indices.size(); ++i) {
        exact += static_cast<long double>(full.coefficients[i]) * x[full.indices[i]];
      }
      long double written = rewritten.constant;
      for (std::size_t i = 0; i < rewritten.indices.size(); ++i) {
        written += static_cast<long double>(rewritten.coefficients[i]) * x[rewritten.indices[i]];
      }
      // The slack grows with the value, since corner sums can reach about 1e12, and the added 1
      // keeps it positive when the exact value is 0.
      const long double rounding = 1e-15L * (1.0L + std::fabs(exact));
      EXPECT_LE(written, exact + rounding) << "corner " << corner;
      EXPECT_GE(written, exact - range - rounding) << "corner " << corner;
    }
  }
}

TEST(SparseLinearFunctionTest, SortTermsOrdersByIndexWithoutMerging) {
  SparseLinearFunction f = makeFunction(1.0, {{4, 1.0}, {0, -2.0}, {4, 3.0}, {2, 5.0}});
  f.sortTerms();
  EXPECT_EQ(f.indices, (std::vector<std::uint64_t>{0, 2, 4, 4}));
  EXPECT_EQ(f.nbTerms, 4u);
  EXPECT_EQ(f.coefficients[0], -2.0);
  EXPECT_EQ(f.coefficients[1], 5.0);
  // The two x4 terms may come out in either order, so only their sum, 1 + 3, is checked.
  EXPECT_EQ(f.coefficients[2] + f.coefficients[3], 4.0);
}

struct FixCase {
  const char* name;
  double constant;
  std::vector<std::pair<std::uint64_t, double>> terms;
  // Indexed by variable, not by term: a number fixes that variable, NaN leaves it free.
  std::vector<double> values;
  double expectedConstant;
  std::vector<std::pair<std::uint64_t, double>> expectedTerms;
};

TEST(SparseLinearFunctionTest, FixVariablesFoldsNumbersIntoTheConstant) {
  // In the first case 3 * 10 and -1 * 2 join the constant: 1 + 30 - 2 = 29. Free terms keep their
  // order, even when unsorted. The fold needs the same compensation as evaluate, or 1e16 + 1 -
  // 1e16 would give 0, and a fold that ends at either infinity leaves +inf as the constant.
  const std::vector<FixCase> cases{
      {"two of four fixed", 1.0, {{0, 2.0}, {1, 3.0}, {2, 4.0}, {3, -1.0}}, {kNaN, 10.0, kNaN, 2.0}, 29.0,
       {{0, 2.0}, {2, 4.0}}},
      {"nothing fixed", 1.5, {{1, 3.0}, {0, 2.0}}, {kNaN, kNaN}, 1.5, {{1, 3.0}, {0, 2.0}}},
      {"compensated fold", 1e16, {{0, 1.0}, {1, -1.0}}, {1.0, 1e16}, 1.0, {}},
      {"overflow reads +inf", 0.0, {{0, 1e308}, {1, 1e308}}, {10.0, kNaN}, kInf, {{1, 1e308}}},
      {"minus infinity reads +inf", 0.0, {{0, -1e308}, {1, -1e308}}, {1.0, 1.0}, kInf, {}},
  };
  for (const FixCase& c : cases) {
    SparseLinearFunction f = makeFunction(c.constant, c.terms);
    f.fixVariables(c.values);
    EXPECT_EQ(f.constant, c.expectedConstant) << c.name;
    EXPECT_EQ(termsOf(f), c.expectedTerms) << c.name;
    EXPECT_EQ(f.nbTerms, c.expectedTerms.size()) << c.name;
  }
}

TEST(SparseLinearFunctionTest, TermEditsKeepTheCountWithTheVectors) {
  SparseLinearFunction f = makeFunction(2.0, {{1, 1.0}, {3, -4.0}, {7, 0.5}});
  // Scaling covers the constant too, so the function as a whole is multiplied: 2 becomes -4.
  f.scale(-2.0);
  EXPECT_EQ(f.constant, -4.0);
  EXPECT_EQ(termsOf(f), (std::vector<std::pair<std::uint64_t, double>>{{1, -2.0}, {3, 8.0}, {7, -1.0}}));
  f.removeTerm(3);
  EXPECT_EQ(termsOf(f), (std::vector<std::pair<std::uint64_t, double>>{{1, -2.0}, {7, -1.0}}));
  EXPECT_EQ(f.nbTerms, 2u);
  f.removeTerm(5);  // no term of x5: nothing changes
  EXPECT_EQ(f.nbTerms, 2u);
  f.addTerm(0, 6.0);  // appended, not sorted in
  EXPECT_EQ(f.indices, (std::vector<std::uint64_t>{1, 7, 0}));
  EXPECT_EQ(f.nbTerms, 3u);
  // A copy owns its terms: adding to it must leave the source at three.
  SparseLinearFunction copy = f;
  copy.addTerm(9, 1.0);
  EXPECT_EQ(f.nbTerms, 3u);
  EXPECT_EQ(copy.nbTerms, 4u);
  copy = f;
  EXPECT_EQ(termsOf(copy), termsOf(f));
}

TEST(SparseLinearFunctionTest, CoefficientMeasures) {
  EXPECT_EQ(makeFunction(9.0, {}).maxAbsCoefficient(), 0.0);
  EXPECT_EQ(makeFunction(9.0, {}).coefficientNorm(), 0.0);
  // The constant 100 enters neither measure: the largest magnitude is |-4| = 4 and the norm is
  // sqrt(9 + 16) = 5.
  const SparseLinearFunction f = makeFunction(100.0, {{0, 3.0}, {1, -4.0}});
  EXPECT_EQ(f.maxAbsCoefficient(), 4.0);
  EXPECT_EQ(f.coefficientNorm(), 5.0);
  // Every ordered comparison with NaN is false, so a running maximum built on plain comparisons
  // can lose a NaN when a larger number follows. Placing it in the middle and at the front, with 5
  // after it, checks that it survives.
  EXPECT_TRUE(std::isnan(makeFunction(0.0, {{0, 1.0}, {1, kNaN}, {2, 5.0}}).maxAbsCoefficient()));
  EXPECT_TRUE(std::isnan(makeFunction(0.0, {{0, kNaN}, {1, 5.0}}).maxAbsCoefficient()));
}

struct TextCase {
  const char* name;
  std::vector<std::pair<std::uint64_t, double>> terms;
  const char* text;
};

TEST(SparseLinearFunctionTest, TermsToStringWritesSignsMagnitudesAndVariables) {
  // Each term brings its own leading space and sign, even the first, and a magnitude of 1 is not
  // written. Only positive coefficients get a plus, so zero prints as " - 0 x0". Numbers carry six
  // significant digits, hence 1.23457e+06 for 1234567.
  const std::vector<TextCase> cases{
      {"unit coefficients", {{1, 1.0}, {2, 1.0}}, " + x1 + x2"},
      {"scaled", {{3, 2.0}, {5, -1.0}}, " + 2 x3 - x5"},
      {"zero", {{0, 0.0}}, " - 0 x0"},
      {"six digits", {{4, -0.1234567}, {6, 1234567.0}}, " - 0.123457 x4 + 1.23457e+06 x6"},
      {"none", {}, ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(makeFunction(0.0, c.terms).termsToString(), c.text) << c.name;
}

// The three vectors must have equal length, one entry per variable. The consistent flag is not
// reset here, so each test starts from a fresh domain.
void setBox(FactoredDomain& domain, const std::vector<double>& lower, const std::vector<double>& upper,
            const std::vector<bool>& integer) {
  domain.lowerBounds = lower;
  domain.upperBounds = upper;
  domain.integer = integer;
  domain.nonzero.assign(lower.size(), false);
}

std::string describeBox(const SparseLinearFunction& f, const FactoredDomain& domain) {
  std::ostringstream out;
  out.precision(17);
  out << "c = " << f.constant << ";";
  for (std::size_t i = 0; i < f.indices.size(); ++i) out << " " << f.coefficients[i] << " * x" << f.indices[i];
  out << "; box";
  for (std::size_t v = 0; v < domain.lowerBounds.size(); ++v) {
    out << " [" << domain.lowerBounds[v] << ", " << domain.upperBounds[v] << "]";
  }
  return out.str();
}

// Activity bounds of random rows (repeated variables included, where the
// bounds are those of independent terms) against the extremes over the
// corners of the terms' boxes; the bounds without one variable against the
// same row with that term removed.
TEST(SparseLinearFunctionTest, ActivityBoundsMatchTheExtremesOverTheBoxCorners) {
  std::mt19937_64 random(2711);
  std::uniform_real_distribution<double> coefficient(-5.0, 5.0);
  for (int instance = 0; instance < 300; ++instance) {
    const std::size_t n = 1 + random() % 5;
    FactoredDomain domain;
    std::vector<double> lower(n), upper(n);
    for (std::size_t v = 0; v < n; ++v) {
      // The cast to int comes before the subtraction because the remainder is unsigned and would
      // wrap for draws below 5. Lower bounds lie in -5 to 5 and widths in 0 to 5, with width 0
      // giving a fixed variable.
      lower[v] = static_cast<double>(static_cast<int>(random() % 11) - 5);
      upper[v] = lower[v] + static_cast<double>(random() % 6);
    }
    setBox(domain, lower, upper, std::vector<bool>(n, false));
    SparseLinearFunction f;
    // Quarters throughout: every sum is exact, so both sides agree to the bit.
    f.constant = std::round(coefficient(random) * 4) / 4;
    // Distinct increasing indices, so that the corners of the box are the
    // corners of the terms.
    for (std::size_t v = 0; v < n; ++v) {
      if (random() % 4 != 0) f.addTerm(v, std::round(coefficient(random) * 4) / 4);
    }
    SCOPED_TRACE(describeBox(f, domain));
    double lowest = kInf;
    double highest = -kInf;
    // One bit per term rather than per variable: bit i moves the variable of term i to its upper
    // bound. With at most five terms there are no more than 32 corners, and an empty row still
    // gets one, at which both extremes equal the constant.
    for (std::uint64_t corner = 0; corner < (std::uint64_t{1} << f.nbTerms); ++corner) {
      std::vector<double> point = lower;
      for (std::size_t i = 0; i < f.nbTerms; ++i) {
        if ((corner >> i) & 1) point[f.indices[i]] = upper[f.indices[i]];
      }
      lowest = std::min(lowest, f.evaluate(point));
      highest = std::max(highest, f.evaluate(point));
    }
    const auto [amin, amax] = f.computeActivityBounds(domain);
    EXPECT_EQ(amin, lowest);
    EXPECT_EQ(amax, highest);
    for (std::uint64_t v : f.indices) {
      // The term is removed from a copy, so the full row is still there for the next variable.
      SparseLinearFunction without = f;
      without.removeTerm(v);
      const auto expected = without.computeActivityBounds(domain);
      const auto actual = f.computeActivityBoundsWithout(domain, v);
      EXPECT_EQ(actual.first, expected.first) << "without x" << v;
      EXPECT_EQ(actual.second, expected.second) << "without x" << v;
    }
  }
}

TEST(SparseLinearFunctionTest, TightenVariableBoundsFromARangeAndTheActivity) {
  // 2 x0 - x1 + 1 in [-3, 1] over x0, x1 in [0, 10]: activity [-9, 21].
  FactoredDomain domain;
  setBox(domain, {0.0, 0.0}, {10.0, 10.0}, {false, false});
  SparseLinearFunction f = makeFunction(1.0, {{0, 2.0}, {1, -1.0}});
  // The activity counts the constant: the lowest value is 0 - 10 + 1 = -9 and the highest 20 - 0 +
  // 1 = 21. The range passed on below is therefore one for the whole function, constant included.
  const auto activity = f.computeActivityBounds(domain);
  EXPECT_EQ(activity, (SparseLinearFunction::Activity{-9.0, 21.0}));
  f.tightenVariableBounds(domain, {-3.0, 1.0}, activity);
  // x0: lower 10 + (-3 - 21) / 2 = -2 (nothing), upper 0 + (1 + 9) / 2 = 5;
  // x1: lower 10 + (1 + 9) / -1 = 0 (nothing), upper 0 + (-3 - 21) / -1 = 24 (nothing).
  EXPECT_TRUE(domain.consistent);
  EXPECT_EQ(domain.lowerBounds, (std::vector<double>{0.0, 0.0}));
  EXPECT_EQ(domain.upperBounds, (std::vector<double>{5.0, 10.0}));

  // The activity pair is not updated between terms: x0 + x1 in [6, 6]
  // over [0, 4]^2 raises both lower bounds to 2.
  FactoredDomain square;
  setBox(square, {0.0, 0.0}, {4.0, 4.0}, {false, false});
  const SparseLinearFunction sum = makeFunction(0.0, {{0, 1.0}, {1, 1.0}});
  // The activity is [0, 8], so each lower bound becomes 4 + (6 - 8) / 1 = 2. The upper candidates,
  // 0 + (6 - 0) / 1 = 6, are looser than 4 and change nothing.
  sum.tightenVariableBounds(square, {6.0, 6.0}, sum.computeActivityBounds(square));
  EXPECT_EQ(square.lowerBounds, (std::vector<double>{2.0, 2.0}));
  EXPECT_EQ(square.upperBounds, (std::vector<double>{4.0, 4.0}));
}

struct DomainQueryCase {
  const char* name;
  double constant;
  std::vector<std::pair<std::uint64_t, double>> terms;
  bool integralActivity;
  bool setPacking;
};

TEST(SparseLinearFunctionTest, IntegralActivityAndSetPackingRows) {
  // x0, x1 binary; x2 integer in [0, 5]; x3 continuous in [0, 1].
  FactoredDomain domain;
  setBox(domain, {0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 5.0, 1.0}, {true, true, true, false});
  // A set packing row needs constant -1, unit coefficients and binary variables, which a row
  // without terms meets trivially. Integral activity needs integer coefficients on integer
  // variables and ignores the constant. The value 2^52 + 1 guards the integer test: adding 0.5 to
  // it rounds up to the next even integer, so a check by floor(a + 0.5) would wrongly call it
  // fractional.
  const std::vector<DomainQueryCase> cases{
      {"set packing", -1.0, {{0, 1.0}, {1, 1.0}}, true, true},
      {"no terms, constant -1", -1.0, {}, true, true},
      {"constant not -1", -2.0, {{0, 1.0}, {1, 1.0}}, true, false},
      {"coefficient 2", -1.0, {{0, 2.0}, {1, 1.0}}, true, false},
      {"integer but not binary", -1.0, {{0, 1.0}, {2, 1.0}}, true, false},
      {"continuous variable", -1.0, {{0, 1.0}, {3, 1.0}}, false, false},
      {"fractional coefficient", 0.5, {{0, 1.5}, {2, -3.0}}, false, false},
      {"fractional constant ignored", 0.5, {{0, 4.0}, {2, -3.0}}, true, false},
      {"odd integer above 2^52", 0.0, {{2, 4503599627370497.0}}, true, false},
  };
  for (const DomainQueryCase& c : cases) {
    const SparseLinearFunction f = makeFunction(c.constant, c.terms);
    EXPECT_EQ(f.hasIntegralActivity(domain), c.integralActivity) << c.name;
    EXPECT_EQ(f.isSetPackingRow(domain), c.setPacking) << c.name;
  }
}

}  // namespace vorlan::SparseLinearFunctionTest
