/*
 * Checks the row s q(x) + sum a_i (x_i - L_i)(x_i - U_i) <= 0, where s is -1 when the row is
 * negated and 1 otherwise. Each case builds q with prepared(), wraps it with bounds in a
 * relaxation, sets the perturbation a and compares values, texts, scaling factors or booked scores
 * with numbers worked out independently. The perturbation has one entry per quadratic variable of
 * q, not per model variable. resetWorkspace() sizes and zeroes it, so the tests that evaluate or
 * record a violation call it before they assign their own values.
 */
#include "nonlinear/minlp/SparseQuadraticRelaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/QuadraticExpression.h"
#include "nonlinear/factored/SparseQuadraticFunction.h"
#include "nonlinear/minlp/BranchingStatistics.h"

namespace vorlan {
namespace sparse_quadratic_relaxation_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the function and runs prepare() on it, so that callers get its list of quadratic
// variables filled in. The position map has one entry per variable and starts out as kNoPosition
// throughout, so `n` must exceed the largest index in the terms.
SparseQuadraticFunction prepared(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                                 std::vector<QuadraticExpression::QuadraticTerm> quadratic, std::uint64_t n) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  SparseQuadraticFunction f(e);
  std::vector<std::uint64_t> sortSpace(f.nbQuadratic + 1);
  std::vector<std::uint64_t> positionMap(n, SparseQuadraticFunction::kNoPosition);
  f.prepare(sortSpace, positionMap);
  return f;
}

// Treats two NaNs as equal, which == does not; otherwise the match is exact.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(SparseQuadraticRelaxationTest, ResetWorkspaceSizesByTheFunctionsVariables) {
  // Quadratic variables 0 and 2, linear-only variables 1 and 4.
  SparseQuadraticFunction q = prepared(2, {{1, 1}, {4, -1}}, {{0, 2, 3}, {2, 2, 1}}, 5);
  const std::vector<double> lower(5, 0.0), upper(5, 1.0);
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  // Wrong sizes and nonzero values go in first, so the checks show that the reset both resizes and
  // clears.
  relaxation.perturbation = {7, 7, 7, 7, 7};
  relaxation.auxiliary = {1};
  relaxation.resetWorkspace();
  EXPECT_EQ(relaxation.perturbation, (std::vector<double>{0, 0}));
  EXPECT_EQ(relaxation.auxiliary, (std::vector<double>{0, 0}));
  // Four entries match the function's distinct variables 0, 1, 2 and 4, not the five variables of
  // the model.
  EXPECT_EQ(relaxation.gradientWork.size(), 4u);
  EXPECT_FALSE(relaxation.negated);
}

// The value against a long-double computation of s q(x) + sum a_i (x_i -
// L_i)(x_i - U_i) on random functions, perturbations and points.
TEST(SparseQuadraticRelaxationTest, EvaluationMatchesDirectComputation) {
  // The fixed seed makes a failing instance number reproducible.
  std::mt19937_64 generator(4013);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<std::uint64_t> variable(0, 5);
  for (int instance = 0; instance < 300; ++instance) {
    std::vector<QuadraticExpression::LinearTerm> linear;
    std::vector<QuadraticExpression::QuadraticTerm> quadratic;
    for (std::uint64_t v = 0; v < 6; ++v) {
      if (unit(generator) < 0.0) linear.push_back({v, 10 * unit(generator)});
    }
    for (int t = 0; t < 4; ++t) {
      std::uint64_t i = variable(generator), j = variable(generator);
      // Terms are kept in the form i <= j, each pair once, and are sorted below before the
      // function is built.
      if (i > j) std::swap(i, j);
      bool duplicate = false;
      for (const auto& term : quadratic) duplicate = duplicate || (term.i == i && term.j == j);
      if (!duplicate) quadratic.push_back({i, j, 10 * unit(generator)});
    }
    std::sort(quadratic.begin(), quadratic.end(),
              [](const auto& a, const auto& b) { return std::pair(a.i, a.j) < std::pair(b.i, b.j); });
    SparseQuadraticFunction q = prepared(5 * unit(generator), linear, quadratic, 6);
    std::vector<double> lower(6), upper(6), x(6);
    for (int v = 0; v < 6; ++v) {
      // Boxes are 1 to 3 wide. The point is drawn from [-4, 4] independently of them, so it can
      // lie outside, where (x - L)(x - U) is positive instead of negative.
      lower[v] = 3 * unit(generator);
      upper[v] = lower[v] + 2 + unit(generator);
      x[v] = 4 * unit(generator);
    }
    SparseQuadraticRelaxation relaxation(q, lower, upper, unit(generator) < 0.0);
    relaxation.resetWorkspace();
    // About a quarter of the entries are zero and the rest take either sign. The loop relies on
    // the reset above having given the vector its size.
    for (double& a : relaxation.perturbation) a = unit(generator) < -0.5 ? 0.0 : 3 * unit(generator);
    long double direct = q.constant;
    for (std::uint64_t k = 0; k < q.nbLinear; ++k) {
      direct += static_cast<long double>(q.linearCoefficients[k]) * x[q.linearVariables[k]];
    }
    for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
      direct += static_cast<long double>(q.quadCoefficients[t]) * x[q.quadFirst[t]] * x[q.quadSecond[t]];
    }
    // The sign flips before the perturbation terms are added: negation applies to q alone, and the
    // perturbation keeps its own sign.
    if (relaxation.negated) direct = -direct;
    // Bounds the magnitudes that enter the sum, so the tolerance grows with possible cancellation.
    // Since |x| is at most 4, a linear term is at most 4 |c| and a quadratic one 16 |c|.
    long double size = std::fabs(q.constant) + 1;
    for (std::uint64_t i = 0; i < q.nbQuadraticVariables; ++i) {
      // Entry i of the perturbation belongs to the model variable listed at position i, which need
      // not be variable i.
      const std::uint64_t v = q.variables[i];
      const long double term = static_cast<long double>(relaxation.perturbation[i]) *
                               (static_cast<long double>(x[v]) - lower[v]) *
                               (static_cast<long double>(x[v]) - upper[v]);
      direct += term;
      size += std::fabs(term);
    }
    for (const double c : q.linearCoefficients) size += std::fabs(c) * 4;
    for (const double c : q.quadCoefficients) size += std::fabs(c) * 16;
    ASSERT_NEAR(relaxation.evaluate(x), static_cast<double>(direct), 1e-14 * static_cast<double>(size))
        << "instance " << instance << ": " << relaxation.toString();
  }
}

// Doubles near 1e16 are 2 apart, so a plain 1e16 + 1 rounds back to 1e16 and the 1 is lost once
// -1e16 is added. Getting exactly 1 requires the rounding error to be carried along until the
// constant is in.
TEST(SparseQuadraticRelaxationTest, EvaluationAddsTheConstantWithoutLoss) {
  // 1e16 + x0^2 - 1e16 at x0 = 1 with a zero perturbation.
  SparseQuadraticFunction q = prepared(1e16, {{1, -1e16}}, {{0, 0, 1}}, 2);
  const std::vector<double> lower = {0, 0}, upper = {2, 2};
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  relaxation.resetWorkspace();
  EXPECT_EQ(relaxation.evaluate({1, 1}), 1.0);
  relaxation.negated = true;
  EXPECT_EQ(relaxation.evaluate({1, 1}), -1.0);
  // a (x - L)(x - U) = 2 (1 - 0)(1 - 2) = -2 added to -1.
  relaxation.perturbation = {2};
  EXPECT_EQ(relaxation.evaluate({1, 1}), -3.0);
}

// Zero entries print nothing, and a negative one keeps the plus sign, as in " + -1.5 * ...". A
// bound is printed with its sign turned, so -2 becomes (x4+2) and 0 becomes (x4+0).
TEST(SparseQuadraticRelaxationTest, Texts) {
  // 5 + 2 x3 - x1 x4: quadratic variables 1 and 4.
  SparseQuadraticFunction q = prepared(5, {{3, 2}}, {{1, 4, -1}}, 5);
  // Only the bounds of variables 1 and 4 reach the text. Variable 4 has [-2, 0], to cover a
  // negative and a zero bound.
  std::vector<double> lower = {0, 1, 0, 0, -2}, upper = {0, 5, 0, 0, 0};
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  relaxation.resetWorkspace();
  struct Case {
    bool negated;
    std::vector<double> perturbation;
    std::string body, perturbationText;
  };
  const std::vector<Case> cases = {
      {false, {0, 0}, "5 + 2 x3 - x1 x4", ""},
      {false, {2, 0}, "5 + 2 x3 - x1 x4 + 2 * (x1-1) * (x1-5)", " + 2 * (x1-1) * (x1-5)"},
      {true, {0, 0.5}, "-(5 + 2 x3 - x1 x4) + 0.5 * (x4+2) * (x4+0)", " + 0.5 * (x4+2) * (x4+0)"},
      {true, {-1.5, 1.0 / 3.0}, "-(5 + 2 x3 - x1 x4) + -1.5 * (x1-1) * (x1-5) + 0.333333 * (x4+2) * (x4+0)",
       " + -1.5 * (x1-1) * (x1-5) + 0.333333 * (x4+2) * (x4+0)"},
  };
  for (const Case& c : cases) {
    relaxation.negated = c.negated;
    relaxation.perturbation = c.perturbation;
    EXPECT_EQ(relaxation.perturbationText(), c.perturbationText);
    EXPECT_EQ(relaxation.bodyText(), c.body);
    // The full text is the body followed by the comparison with 0, whether or not the row is
    // negated.
    EXPECT_EQ(relaxation.toString(), c.body + " <= 0");
  }
  // A single perturbation term on variable 3 with bounds 1 and 5.
  SparseQuadraticFunction square = prepared(0, {}, {{3, 3, 1}}, 4);
  const std::vector<double> low = {0, 0, 0, 1}, high = {0, 0, 0, 5};
  SparseQuadraticRelaxation single(square, low, high);
  // The only entry belongs to variable 3, so the printed bounds must come from index 3, not from
  // index 0.
  single.perturbation = {2};
  EXPECT_EQ(single.perturbationText(), " + 2 * (x3-1) * (x3-5)");
  // With no constant and no linear part the body keeps its leading " + ".
  EXPECT_EQ(single.toString(), " + x3 x3 + 2 * (x3-1) * (x3-5) <= 0");
}

// The maximum runs over linear, quadratic and perturbation coefficients by magnitude. The constant
// 100 is left out: with a = (-4, 1) the result is max(3, 2, 4, 1) = 4. A NaN among the
// coefficients or the perturbation must come through, even beside a larger number such as 5.
TEST(SparseQuadraticRelaxationTest, MaxAbsCoefficient) {
  SparseQuadraticFunction q = prepared(100, {{2, -3}}, {{0, 1, 2}}, 3);
  SparseQuadraticFunction nanQ = prepared(0, {{2, kNaN}}, {{0, 1, 2}}, 3);
  const std::vector<double> lower(3, 0.0), upper(3, 1.0);
  struct Case {
    SparseQuadraticFunction* function;
    std::vector<double> perturbation;
    double expected;
  };
  const std::vector<Case> cases = {
      {&q, {0, 0}, 3}, {&q, {-4, 1}, 4}, {&q, {0.5, 2.5}, 3}, {&q, {1, kNaN}, kNaN}, {&nanQ, {5, 0}, kNaN},
  };
  for (const Case& c : cases) {
    SparseQuadraticRelaxation relaxation(*c.function, lower, upper);
    relaxation.perturbation = c.perturbation;
    EXPECT_TRUE(sameNumber(relaxation.maxAbsCoefficient(), c.expected))
        << relaxation.toString() << ": " << relaxation.maxAbsCoefficient();
  }
}

// 2 x0 x1 + 3 x2 over x0 in [1, 2], x1 in [-1, 3], x2 in [0, 1]: the ranges
// of the partial derivatives are [-2, 6] (x0), [2, 4] (x1) and [3, 3] (x2),
// so s = 1 + 0 + 4 + 9 = 14.
TEST(SparseQuadraticRelaxationTest, ScalingFactorByMode) {
  // Mode 1 divides by the largest magnitude. Mode 2 divides by the larger of that and sqrt(s),
  // where s is 1 plus the square of the smallest magnitude in each derivative range; [-2, 6]
  // contains 0 and adds nothing. Mode 3 divides by the square root of smallest times largest
  // magnitude, leaving out zero perturbations: 2, 3, 5 give sqrt(2 * 5) = sqrt(10). Other modes
  // give 1.
  SparseQuadraticFunction q = prepared(7, {{2, 3}}, {{0, 1, 2}}, 3);
  const std::vector<double> lower = {1, -1, 0}, upper = {2, 3, 1};
  struct Case {
    int mode;
    std::vector<double> perturbation;
    double expected;
  };
  const std::vector<Case> cases = {
      {1, {-5, 0}, 0.2},
      {1, {0, 0}, 1.0 / 3.0},
      {2, {-5, 0}, 0.2},  // the largest coefficient beats sqrt(14)
      {2, {-1, 0.5}, 1.0 / std::sqrt(14.0)},
      {2, {kNaN, 0}, kNaN},
      {3, {-5, 0}, 1.0 / std::sqrt(10.0)},  // magnitudes 2, 3, 5
      {3, {0.5, 0}, 1.0 / std::sqrt(1.5)},  // magnitudes 2, 3, 0.5
      {3, {0, 0}, 1.0 / std::sqrt(6.0)},
      {3, {kNaN, 0}, kNaN},
      {0, {-5, 0}, 1},
      {4, {-5, 0}, 1},
  };
  for (const Case& c : cases) {
    SparseQuadraticRelaxation relaxation(q, lower, upper);
    relaxation.perturbation = c.perturbation;
    NlpParameters parameters;
    parameters.alQuadraticScaling = c.mode;
    // Starts with two entries, too few for mode 2, so that the growth to six is covered as well.
    std::vector<double> work(2, 0.0);
    const double factor = relaxation.scalingFactor(parameters, lower, upper, work);
    // The NaN cases need sameNumber, since a difference with NaN fails any tolerance.
    EXPECT_TRUE(sameNumber(factor, c.expected) || std::fabs(factor - c.expected) <= 1e-15 * c.expected)
        << "mode " << c.mode << " " << relaxation.toString() << ": " << factor;
    if (c.mode == 2) {
      EXPECT_EQ(work, std::vector<double>(6, 0.0)) << "work grown and left zero";
    }
  }
}

struct ViolationCase {
  std::string name;
  bool negated;
  std::vector<double> point;
  // Increments on top of the starting scores, not final values.
  double score0, score1;  // scores of slots 0 and 1
};

// q = x0^2 + x1^2 - 1 with a = (1, 3) over [-2, 2]^2; variable 0 books on
// slot 1 and variable 1 on slot 0.
TEST(SparseQuadraticRelaxationTest, RecordViolationSharesTheNormalisedViolation) {
  // The violation of s q without the perturbation is divided by sqrt(1 + |gradient|^2): at (1, 1)
  // that is 1 / sqrt(1 + 4 + 4) = 1 / 3. Each variable gets the share its own perturbation term
  // has in P, here -3 / -12 = 0.25 for variable 0 and 0.75 for variable 1. At (2, -2) q is 7, but
  // P is 0, so there is nothing to share and the scores stay.
  const std::vector<ViolationCase> cases = {
      // q = 1, P = -3 - 9 = -12, gradient (2, 2): e = 1 / 3.
      {"violated", false, {1, 1}, 0.75 / 3.0, 0.25 / 3.0},
      // -q = 0.5, P = -3.75 - 11.25 = -15, gradient (1, 1): e = 0.5 / sqrt(3).
      {"violated when negated", true, {0.5, 0.5}, 0.75 * 0.5 / std::sqrt(3.0), 0.25 * 0.5 / std::sqrt(3.0)},
      {"satisfied", false, {0.5, 0.5}, 0, 0},
      {"satisfied when negated", true, {1, 1}, 0, 0},
      {"on the row", false, {1, 0}, 0, 0},
      {"no perturbation at the bounds", false, {2, -2}, 0, 0},
  };
  for (const ViolationCase& c : cases) {
    SparseQuadraticFunction q = prepared(-1, {}, {{0, 0, 1}, {1, 1, 1}}, 2);
    const std::vector<double> lower = {-2, -2}, upper = {2, 2};
    SparseQuadraticRelaxation relaxation(q, lower, upper, c.negated);
    relaxation.resetWorkspace();
    // Assigned after the reset, which would zero it.
    relaxation.perturbation = {1, 3};
    BranchingStatistics statistics(2);
    // The crossed slots expose a mix-up of variable index and slot; the identity map would hide
    // it.
    statistics.slotOfVariable = {1, 0};
    // Nonzero starting scores show that the shares are added, not stored over them.
    statistics.scores = {10, 20};
    relaxation.recordViolation(statistics, c.point);
    EXPECT_NEAR(statistics.scores[0], 10 + c.score0, 1e-15) << c.name;
    EXPECT_NEAR(statistics.scores[1], 20 + c.score1, 1e-15) << c.name;
    // Only the scores are booked.
    EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 0})) << c.name;
    // The extremes still hold their starting infinities, as no violation has been entered there.
    EXPECT_EQ(statistics.maxViolation, (std::vector<double>{-kInf, -kInf})) << c.name;
    EXPECT_EQ(statistics.minViolation, (std::vector<double>{kInf, kInf})) << c.name;
  }
}

// A factor that would be infinite or zero without any NaN in the data
// leaves the row at its own scale.
TEST(SparseQuadraticRelaxationTest, DegenerateScalingFactorsAreOne) {
  // A zero coefficient counts as the smallest magnitude in mode 3, unlike a zero perturbation, so
  // the product is 0 and the plain factor would be infinite.
  SparseQuadraticFunction zeroLinear = prepared(0, {{2, 0.0}}, {{0, 1, 2}}, 3);
  SparseQuadraticFunction zeroQuadratic = prepared(0, {}, {{0, 0, 0.0}}, 3);
  // 1e-200 * 1e-200 underflows to 0, which would make the factor infinite although both
  // coefficients are nonzero.
  SparseQuadraticFunction tiny = prepared(0, {{2, 1e-200}}, {{0, 1, 1e-200}}, 3);
  // 1e200 * 1e200 overflows to infinity, which would make the factor 0 and wipe out the row.
  SparseQuadraticFunction huge = prepared(0, {{2, 1e200}}, {{0, 1, 1e200}}, 3);
  const std::vector<double> lower = {1, -1, 0}, upper = {2, 3, 1};
  struct Case {
    std::string name;
    SparseQuadraticFunction* function;
    int mode;
    std::vector<double> perturbation;
  };
  const std::vector<Case> cases = {
      {"zero linear coefficient, mode 3", &zeroLinear, 3, {1, 0}},
      {"only zero coefficients, mode 1", &zeroQuadratic, 1, {0}},
      {"only zero coefficients, mode 3", &zeroQuadratic, 3, {0}},
      {"underflowing product, mode 3", &tiny, 3, {0, 0}},
      {"overflowing product, mode 3", &huge, 3, {0, 0}},
  };
  for (const Case& c : cases) {
    SparseQuadraticRelaxation relaxation(*c.function, lower, upper);
    relaxation.perturbation = c.perturbation;
    NlpParameters parameters;
    parameters.alQuadraticScaling = c.mode;
    std::vector<double> work;
    // The comparison is exact because 1 is the fallback itself. NaN data are different: there the
    // factor stays NaN, as the cases by mode expect.
    EXPECT_EQ(relaxation.scalingFactor(parameters, lower, upper, work), 1.0) << c.name;
  }
}

}  // namespace sparse_quadratic_relaxation_test
}  // namespace vorlan
