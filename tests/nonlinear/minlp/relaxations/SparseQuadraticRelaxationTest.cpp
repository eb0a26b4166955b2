/*
 * Tests the row s q(x) + sum a_i (x_i - L_i)(x_i - U_i) <= 0, where s is -1 for a negated row and
 * 1 otherwise. Tests prepare q, wrap it with bounds and set the weights a_i in perturbation, one
 * per quadratic variable in the order of q.variables. resetWorkspace sizes and zeroes these
 * weights, so it has to run before they are set. The first tests compare values, texts, scaling
 * factors and scores with hand-worked or long double results; later ones use the row through
 * FactoredConstraint, and the last adds squared penalty rows to it.
 */
#include "nonlinear/minlp/relaxations/SparseQuadraticRelaxation.h"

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

#include "RelaxationDerivativeChecks.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/minlp/branching/BranchingStatistics.h"
#include "nonlinear/minlp/ObjectivePenaltyRecord.h"

// LAPACK's eigenvalue routine for symmetric matrices, declared by hand. Fortran takes its
// arguments by address, and the two trailing lengths belong to the character arguments jobz and
// uplo.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t jobzLength,
                       std::size_t uploLength);

namespace vorlan {
namespace sparse_quadratic_relaxation_test {

using relaxation_derivative_checks::prepared;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Exact equality in which NaN matches NaN, so that an expected NaN can stand in a table of cases;
// EXPECT_EQ would reject it, as NaN compares unequal to itself.
bool sameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

TEST(SparseQuadraticRelaxationTest, ResetWorkspaceSizesByTheFunctionsVariables) {
  // Quadratic variables 0 and 2, linear-only variables 1 and 4.
  SparseQuadraticFunction q = prepared(2, {{1, 1}, {4, -1}}, {{0, 2, 3}, {2, 2, 1}}, 5);
  const std::vector<double> lower(5, 0.0), upper(5, 1.0);
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  // Stale contents of the wrong sizes, five and one entries, show that the reset both resizes and
  // clears: two zeros are expected, for variables 0 and 2.
  relaxation.perturbation = {7, 7, 7, 7, 7};
  relaxation.auxiliary = {1};
  relaxation.resetWorkspace();
  EXPECT_EQ(relaxation.perturbation, (std::vector<double>{0, 0}));
  EXPECT_EQ(relaxation.auxiliary, (std::vector<double>{0, 0}));
  // One entry for each variable that q uses, 0, 1, 2 and 4; variable 3 occurs in no term and gets
  // none.
  EXPECT_EQ(relaxation.gradientWork.size(), 4u);
  EXPECT_FALSE(relaxation.negated);
}

// The value against a long-double computation of s q(x) + sum a_i (x_i -
// L_i)(x_i - U_i) on random functions, perturbations and points.
TEST(SparseQuadraticRelaxationTest, EvaluationMatchesDirectComputation) {
  // The seed fixes the engine's sequence, but standard libraries may map it to different reals and
  // integers, so the expected value is computed from the drawn data for each instance.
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
      // Terms are kept with i <= j, which lets the search below recognise x2 x1 as a repeat of x1
      // x2. Repeats are dropped, so an instance can have fewer than four terms.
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
      lower[v] = 3 * unit(generator);
      upper[v] = lower[v] + 2 + unit(generator);
      // Boxes are 1 to 3 wide with a lower bound in [-3, 3], while points range over [-4, 4].
      // Points outside the box are therefore common, and there (x - L)(x - U) is positive.
      x[v] = 4 * unit(generator);
    }
    SparseQuadraticRelaxation relaxation(q, lower, upper, unit(generator) < 0.0);
    relaxation.resetWorkspace();
    // About a quarter of the weights are zero and the rest lie in [-3, 3]. Negative weights are
    // fine here, since only the arithmetic of the value is tested and not the underestimation.
    for (double& a : relaxation.perturbation) a = unit(generator) < -0.5 ? 0.0 : 3 * unit(generator);
    long double direct = q.constant;
    for (std::uint64_t k = 0; k < q.nbLinear; ++k) {
      direct += static_cast<long double>(q.linearCoefficients[k]) * x[q.linearVariables[k]];
    }
    for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
      direct += static_cast<long double>(q.quadCoefficients[t]) * x[q.quadFirst[t]] * x[q.quadSecond[t]];
    }
    // The sign covers q with its constant but not the perturbation terms, so it has to be applied
    // before they are added.
    if (relaxation.negated) direct = -direct;
    // Bounds the magnitudes that enter the sum, because rounding errors follow the terms and not
    // the possibly cancelled result. With |x| at most 4, a linear term is at most 4 |c| and a
    // quadratic one at most 16 |c|.
    long double size = std::fabs(q.constant) + 1;
    for (std::uint64_t i = 0; i < q.nbQuadraticVariables; ++i) {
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

TEST(SparseQuadraticRelaxationTest, EvaluationAddsTheConstantWithoutLoss) {
  // 1e16 + x0^2 - 1e16 at x0 = 1 with a zero perturbation.
  SparseQuadraticFunction q = prepared(1e16, {{1, -1e16}}, {{0, 0, 1}}, 2);
  const std::vector<double> lower = {0, 0}, upper = {2, 2};
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  relaxation.resetWorkspace();
  // Doubles near 1e16 are 2 apart, so 1e16 + 1 rounds back to 1e16. A plain sum that met the 1
  // before the two large terms cancelled would return 0.
  EXPECT_EQ(relaxation.evaluate({1, 1}), 1.0);
  relaxation.negated = true;
  EXPECT_EQ(relaxation.evaluate({1, 1}), -1.0);
  // a (x - L)(x - U) = 2 (1 - 0)(1 - 2) = -2 added to -1.
  relaxation.perturbation = {2};
  EXPECT_EQ(relaxation.evaluate({1, 1}), -3.0);
}

TEST(SparseQuadraticRelaxationTest, Texts) {
  // 5 + 2 x3 - x1 x4: quadratic variables 1 and 4.
  SparseQuadraticFunction q = prepared(5, {{3, 2}}, {{1, 4, -1}}, 5);
  // Weight 0 belongs to variable 1 with bounds [1, 5] and weight 1 to variable 4 with bounds [-2,
  // 0]; the bounds of the other variables must not appear in the texts.
  std::vector<double> lower = {0, 1, 0, 0, -2}, upper = {0, 5, 0, 0, 0};
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  relaxation.resetWorkspace();
  struct Case {
    bool negated;
    std::vector<double> perturbation;
    std::string body, perturbationText;
  };
  // A zero weight leaves no text. Bounds are printed with their sign turned, so 1 gives (x1-1), -2
  // gives (x4+2) and 0 gives (x4+0). A negative weight keeps the joining plus, as in + -1.5, and
  // 1/3 is cut to six digits.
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
    EXPECT_EQ(relaxation.toString(), c.body + " <= 0");
  }
  // A single perturbation term on variable 3 with bounds 1 and 5.
  SparseQuadraticFunction square = prepared(0, {}, {{3, 3, 1}}, 4);
  const std::vector<double> low = {0, 0, 0, 1}, high = {0, 0, 0, 5};
  SparseQuadraticRelaxation single(square, low, high);
  // One weight is enough although the function spans four variables, because only variable 3 is
  // quadratic. With a zero constant the body starts directly with the sign of its first term,
  // hence the leading blank in the expected text.
  single.perturbation = {2};
  EXPECT_EQ(single.perturbationText(), " + 2 * (x3-1) * (x3-5)");
  EXPECT_EQ(single.toString(), " + x3 x3 + 2 * (x3-1) * (x3-5) <= 0");
}

TEST(SparseQuadraticRelaxationTest, MaxAbsCoefficient) {
  SparseQuadraticFunction q = prepared(100, {{2, -3}}, {{0, 1, 2}}, 3);
  SparseQuadraticFunction nanQ = prepared(0, {{2, kNaN}}, {{0, 1, 2}}, 3);
  const std::vector<double> lower(3, 0.0), upper(3, 1.0);
  struct Case {
    SparseQuadraticFunction* function;
    std::vector<double> perturbation;
    double expected;
  };
  // The constant 100 does not count, and weights count by magnitude, so -4 gives 4. A NaN has to
  // survive whether it comes last, after a weight of 1, or first, before a weight of 5; a maximum
  // built on plain comparisons can lose it in one of these orders.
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
  SparseQuadraticFunction q = prepared(7, {{2, 3}}, {{0, 1, 2}}, 3);
  const std::vector<double> lower = {1, -1, 0}, upper = {2, 3, 1};
  struct Case {
    int mode;
    std::vector<double> perturbation;
    double expected;
  };
  // Mode 1 divides by the largest magnitude, 5 in the first case. Mode 2 divides by the larger of
  // that and sqrt(s): 5 beats 3.74, but 3 does not. The 0, 4 and 9 in s are the squares of the
  // smallest magnitude in each range, 0 for [-2, 6] as it contains zero. Mode 3 divides by the
  // root of smallest times largest magnitude, 2 * 5 = 10, and ignores zero weights. Modes 0 and 4
  // leave the factor at 1.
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
    // Starts too short, so mode 2 has to enlarge it to six entries, two for each of the three
    // variables. It must come back zeroed, in the NaN case too.
    std::vector<double> work(2, 0.0);
    const double factor = relaxation.scalingFactor(parameters, lower, upper, work);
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
  // Amounts expected on top of the starting scores 10 and 20. They are ordered by slot and not by
  // variable, so score0 is the share of variable 1.
  double score0, score1;  // scores of slots 0 and 1
};

// q = x0^2 + x1^2 - 1 with a = (1, 3) over [-2, 2]^2; variable 0 books on
// slot 1 and variable 1 on slot 0.
TEST(SparseQuadraticRelaxationTest, RecordViolationSharesTheNormalisedViolation) {
  // The violation is divided by sqrt(1 + |gradient|^2) and split in proportion to each variable's
  // part of P. For (1, 1) that is 1 / sqrt(1 + 8) = 1/3, with shares 3/12 for variable 0 and 9/12
  // for variable 1. At (2, -2) the form is violated, q = 7, but both parts of P are zero, so there
  // is nothing to split and the scores stay as they are.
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
    relaxation.perturbation = {1, 3};
    BranchingStatistics statistics(2);
    // Crossed on purpose of the check: a score booked by variable index instead of through the
    // slot would land on the wrong entry, and the unequal weights 1 and 3 make that visible.
    statistics.slotOfVariable = {1, 0};
    statistics.scores = {10, 20};
    relaxation.recordViolation(statistics, c.point);
    EXPECT_NEAR(statistics.scores[0], 10 + c.score0, 1e-15) << c.name;
    EXPECT_NEAR(statistics.scores[1], 20 + c.score1, 1e-15) << c.name;
    // Only the scores are booked.
    EXPECT_EQ(statistics.violationSum, (std::vector<double>{0, 0})) << c.name;
    EXPECT_EQ(statistics.maxViolation, (std::vector<double>{-kInf, -kInf})) << c.name;
    EXPECT_EQ(statistics.minViolation, (std::vector<double>{kInf, kInf})) << c.name;
  }
}

// A factor that would be infinite or zero without any NaN in the data
// leaves the row at its own scale.
TEST(SparseQuadraticRelaxationTest, DegenerateScalingFactorsAreOne) {
  SparseQuadraticFunction zeroLinear = prepared(0, {{2, 0.0}}, {{0, 1, 2}}, 3);
  SparseQuadraticFunction zeroQuadratic = prepared(0, {}, {{0, 0, 0.0}}, 3);
  SparseQuadraticFunction tiny = prepared(0, {{2, 1e-200}}, {{0, 1, 1e-200}}, 3);
  SparseQuadraticFunction huge = prepared(0, {{2, 1e200}}, {{0, 1, 1e200}}, 3);
  const std::vector<double> lower = {1, -1, 0}, upper = {2, 3, 1};
  struct Case {
    std::string name;
    SparseQuadraticFunction* function;
    int mode;
    std::vector<double> perturbation;
  };
  // A zero coefficient makes the largest magnitude or the product of extremes zero, and its
  // inverse infinite. In mode 3 a zero linear coefficient does count, unlike a zero weight:
  // skipping it would give 1 / sqrt(1 * 2) instead of 1. For tiny, 1e-200 * 1e-200 underflows to
  // 0; for huge, 1e200 * 1e200 overflows to infinity, whose inverse is 0.
  const std::vector<Case> cases = {
      {"zero linear coefficient, mode 3", &zeroLinear, 3, {1, 0}},
      {"only zero coefficients, mode 1", &zeroQuadratic, 1, {0}},
      {"only zero coefficients, mode 3", &zeroQuadratic, 3, {0}},
      {"underflowing product, mode 3", &tiny, 3, {0, 0}},
      {"overflowing product, mode 3", &huge, 3, {0, 0}},
  };
  for (const Case& c : cases) {
    SparseQuadraticRelaxation relaxation(*c.function, lower, upper);
    // The weights are assigned without resetWorkspace, so each case has to supply one per
    // quadratic variable itself: two for x0 x1, one for x0^2.
    relaxation.perturbation = c.perturbation;
    NlpParameters parameters;
    parameters.alQuadraticScaling = c.mode;
    std::vector<double> work;
    EXPECT_EQ(relaxation.scalingFactor(parameters, lower, upper, work), 1.0) << c.name;
  }
}

// --- the relaxation as a row of the convex relaxation ---

using relaxation_derivative_checks::Matrix;

// A random function over n variables: about half of them linear, a few
// quadratic terms (squares and products), sorted and without duplicates.
SparseQuadraticFunction randomFunction(std::mt19937_64& generator, std::uint64_t n, int terms) {
  // The order of the draws decides the instances of every test that shares its generator with this
  // function, so an extra draw changes all that follow. Coefficients lie in [-5, 5] with both
  // signs, which gives convex, concave and indefinite forms.
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<std::uint64_t> variable(0, n - 1);
  std::vector<QuadraticExpression::LinearTerm> linear;
  std::vector<QuadraticExpression::QuadraticTerm> quadratic;
  for (std::uint64_t v = 0; v < n; ++v) {
    if (unit(generator) < 0.0) linear.push_back({v, 5 * unit(generator)});
  }
  for (int t = 0; t < terms; ++t) {
    std::uint64_t i = variable(generator), j = variable(generator);
    if (i > j) std::swap(i, j);
    bool duplicate = false;
    for (const auto& term : quadratic) duplicate = duplicate || (term.i == i && term.j == j);
    if (!duplicate) quadratic.push_back({i, j, 5 * unit(generator)});
  }
  std::sort(quadratic.begin(), quadratic.end(),
            [](const auto& a, const auto& b) { return std::pair(a.i, a.j) < std::pair(b.i, b.j); });
  return prepared(3 * unit(generator), linear, quadratic, n);
}

// The Hessian the relaxation states through its triples: coefficients of
// the form, so a diagonal value is half its Hessian entry.
Matrix hessianOfTriples(const FactoredConstraint& row, std::uint64_t n) {
  Matrix h(n, std::vector<double>(n, 0.0));
  std::vector<std::uint64_t> rows, columns;
  std::vector<double> values;
  row.getHessian(&rows, &columns, &values);
  EXPECT_EQ(rows.size(), values.size());
  EXPECT_EQ(columns.size(), values.size());
  // Several triples can name the same position: a term c x4^2 and the weight a of variable 4 both
  // fall on (4, 4). Adding them up gives the Hessian entry 2 (c + a), where assignment would keep
  // only one of them.
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (rows[k] == columns[k]) {
      h[rows[k]][rows[k]] += 2 * values[k];
    } else {
      h[rows[k]][columns[k]] += values[k];
      h[columns[k]][rows[k]] += values[k];
    }
  }
  return h;
}

// s q(x) with q's constant, in long double.
long double formValue(const SparseQuadraticFunction& q, bool negated, const std::vector<double>& x) {
  long double value = q.constant;
  for (std::uint64_t k = 0; k < q.nbLinear; ++k) {
    value += static_cast<long double>(q.linearCoefficients[k]) * x[q.linearVariables[k]];
  }
  for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
    value += static_cast<long double>(q.quadCoefficients[t]) * x[q.quadFirst[t]] * x[q.quadSecond[t]];
  }
  return negated ? -value : value;
}

// The largest magnitude among q's terms at x, the constant and 1.
double formMagnitude(const SparseQuadraticFunction& q, const std::vector<double>& x) {
  // Scales tolerances by the largest term instead of the sum, which can cancel to almost nothing
  // while its rounding error does not. Starting at 1 or more keeps the tolerance positive when all
  // terms vanish.
  double m = std::max(1.0, std::fabs(q.constant));
  for (std::uint64_t k = 0; k < q.nbLinear; ++k) {
    m = std::max(m, std::fabs(q.linearCoefficients[k] * x[q.linearVariables[k]]));
  }
  for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
    m = std::max(m, std::fabs(q.quadCoefficients[t] * x[q.quadFirst[t]] * x[q.quadSecond[t]]));
  }
  return m;
}

TEST(SparseQuadraticRelaxationTest, Slots) {
  // 5 + 2 x3 - x1 x4 + x4^2: quadratic variables 1 and 4, linear-only 3.
  SparseQuadraticFunction q = prepared(5, {{3, 2}}, {{1, 4, -1}, {4, 4, 1}}, 5);
  const std::vector<double> lower(5, -1.0), upper(5, 1.0);
  for (const bool negated : {false, true}) {
    SparseQuadraticRelaxation relaxation(q, lower, upper, negated);
    relaxation.resetWorkspace();
    const FactoredConstraint& row = relaxation;
    EXPECT_EQ(row.size(), 1u + 2u + 2u + 1u);
    EXPECT_EQ(row.nbVariables(), 3u);
    EXPECT_FALSE(row.isLinear());
    // Holds at the zero weights left by the reset too, although -x1 x4 + x4^2 is indefinite, so
    // the answer does not tell whether the current weights are large enough.
    EXPECT_TRUE(row.isConvex());
    EXPECT_TRUE(row.isValid());
    // Two quadratic terms and two weighted variables. The square x4^2 and the weight of variable 4
    // keep separate entries, though both lie on the same diagonal position.
    EXPECT_EQ(row.nbHessianEntries(), 2u + 2u);
    // The outer product of the gradient couples all three variables of the row, linear-only x3
    // included: one triangle with its diagonal has 3 * 4 / 2 = 6 entries.
    EXPECT_EQ(row.nbPenaltyHessianEntries(), 6u);
    const std::vector<double> point = {0, 3, 0, -7, 2};
    EXPECT_EQ(row.violationScale(point), q.violationScale(point));
  }
}

// q = -x^2 on [0, 2] with w = 1: -x^2 + (x - 0)(x - 2) = -2x, so -2 at
// x = 1, a zero Hessian and a constant gradient.
TEST(SparseQuadraticRelaxationTest, ConcaveSquareBecomesLinear) {
  SparseQuadraticFunction q = prepared(0, {}, {{0, 0, -1}}, 1);
  const std::vector<double> lower = {0}, upper = {2};
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  relaxation.resetWorkspace();
  relaxation.perturbation = {1};
  FactoredConstraint& row = relaxation;
  const std::vector<double> x = {1};
  EXPECT_EQ(row.evaluate(x), -2.0);
  row.computeDerivatives(x);
  // The form contributes -2x = -2 and the perturbation 2x - 2 = 0 at x = 1. These small integers
  // are exact in double, so the test can ask for equality.
  EXPECT_EQ(relaxation.gradientWork, (std::vector<double>{-2}));
  DenseMatrix dense{1, {0.0}};
  row.addScaledHessianDense(dense, 1.0);
  // The square contributes -2 and the weight 2 * 1 to the same diagonal entry, which cancel
  // exactly.
  EXPECT_EQ(dense.values, (std::vector<double>{0.0}));
  std::vector<double> product = {0};
  row.addScaledHessianProduct({3}, product, 1.0);
  EXPECT_EQ(product, (std::vector<double>{0}));
  EXPECT_EQ(row.toString(), " - x0 x0 + 1 * (x0+0) * (x0-2) <= 0");
}

// With zero weights the relaxation is the form (or its negation): value and
// gradient of s q.
TEST(SparseQuadraticRelaxationTest, ZeroWeightsGiveTheFormItself) {
  std::mt19937_64 generator(77);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int instance = 0; instance < 200; ++instance) {
    SparseQuadraticFunction q = randomFunction(generator, 5, 4);
    std::vector<double> lower(5), upper(5), x(5);
    for (int v = 0; v < 5; ++v) {
      lower[v] = -2 + unit(generator);
      upper[v] = 2 + unit(generator);
      x[v] = 2 * unit(generator);
    }
    const bool negated = unit(generator) < 0.0;
    SparseQuadraticRelaxation relaxation(q, lower, upper, negated);
    // Leaves the weights at zero, which is the case under test; the random bounds must then have
    // no influence on value or gradient.
    relaxation.resetWorkspace();
    FactoredConstraint& row = relaxation;
    const double value = row.evaluate(x);
    EXPECT_NEAR(value, static_cast<double>(formValue(q, negated, x)), 1e-14 * formMagnitude(q, x))
        << relaxation.toString();
    row.computeDerivatives(x);
    q.computeGradient(x);
    // Both gradients are indexed by position among the variables q uses, not by variable index, so
    // the loop can be shorter than the five coordinates of x.
    for (std::uint64_t p = 0; p < q.nbVariables; ++p) {
      EXPECT_NEAR(relaxation.gradientWork[p], negated ? -q.gradient[p] : q.gradient[p], 1e-13)
          << relaxation.toString() << ", position " << p;
    }
  }
}

// The row is quadratic, so central differences have no truncation error, and what the tolerances
// absorb is rounding. This lets the points lie anywhere in [-4, 4], outside the box too, since the
// derivative formulas do not depend on the bounds being respected.
TEST(SparseQuadraticRelaxationTest, DerivativesMatchFiniteDifferences) {
  std::mt19937_64 generator(515);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int instance = 0; instance < 300; ++instance) {
    SparseQuadraticFunction q = randomFunction(generator, 5, 5);
    std::vector<double> lower(5), upper(5), x(5);
    for (int v = 0; v < 5; ++v) {
      lower[v] = 3 * unit(generator);
      upper[v] = lower[v] + 1 + unit(generator) + 1;
      x[v] = 4 * unit(generator);
    }
    SparseQuadraticRelaxation relaxation(q, lower, upper, unit(generator) < 0.0);
    relaxation.resetWorkspace();
    for (double& w : relaxation.perturbation) w = unit(generator) < -0.5 ? 0.0 : 3 * (unit(generator) + 1);
    FactoredConstraint& row = relaxation;
    row.evaluate(x);
    row.computeDerivatives(x);
    // The triples are read as an argument, before the checks start moving the row to other points.
    // The weight lies in [-2, 2], so negative multiples are covered as well.
    relaxation_derivative_checks::checkDerivativeForms(row, x, hessianOfTriples(row, 5), 2 * unit(generator),
                                                       relaxation.toString() + " at instance " +
                                                           std::to_string(instance));
    // A failed ASSERT inside the helper returns only from the helper. Leaving here keeps one
    // broken instance from being followed by the output of hundreds more.
    if (testing::Test::HasFailure()) return;
  }
}

// Underestimation: inside the box the relaxation is at most s q, so it holds
// at every point of the box where the row s q <= 0 holds.
TEST(SparseQuadraticRelaxationTest, RelaxationHoldsAtFeasiblePointsOfItsBox) {
  std::mt19937_64 generator(8080);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uint64_t feasible = 0;
  for (int instance = 0; instance < 500; ++instance) {
    SparseQuadraticFunction q = randomFunction(generator, 4, 5);
    std::vector<double> lower(4), upper(4);
    for (int v = 0; v < 4; ++v) {
      lower[v] = 10 * unit(generator);
      upper[v] = lower[v] + 5 * (unit(generator) + 1);
    }
    SparseQuadraticRelaxation relaxation(q, lower, upper, unit(generator) < 0.0);
    relaxation.resetWorkspace();
    // Weights run from 0 to 40 and are not negative, which the property needs: inside the box (x -
    // L)(x - U) is at most 0, so a weight of 3 on [0, 2] at x = 1 adds -3, whereas a weight of -3
    // would raise the value above the form.
    for (double& w : relaxation.perturbation) w = unit(generator) < -0.5 ? 0.0 : 20 * (unit(generator) + 1);
    for (int s = 0; s < 400; ++s) {
      std::vector<double> x(4);
      for (int v = 0; v < 4; ++v) {
        // About one coordinate in ten is put on a bound, where its perturbation term is zero. With
        // all quadratic variables there, relaxation and form coincide and the inequality is tight.
        x[v] = unit(generator) < -0.8 ? (unit(generator) < 0 ? lower[v] : upper[v])
                                      : lower[v] + (upper[v] - lower[v]) * (unit(generator) + 1) / 2;
      }
      const double value = relaxation.evaluate(x);
      const double form = static_cast<double>(formValue(q, relaxation.negated, x));
      double magnitude = formMagnitude(q, x);
      for (std::uint64_t i = 0; i < q.nbQuadraticVariables; ++i) {
        const std::uint64_t v = q.variables[i];
        // The perturbation terms can dwarf the form: weight 40 at the middle of a box 10 wide
        // gives -1000, so they have to enter the scale of the rounding tolerance.
        magnitude = std::max(magnitude, std::fabs(relaxation.perturbation[i] * (x[v] - lower[v]) * (x[v] - upper[v])));
      }
      ASSERT_LE(value, form + 1e-12 * magnitude) << relaxation.toString() << " at instance " << instance;
      if (form <= 0) {
        ++feasible;
        ASSERT_LE(value, 1e-9 * magnitude) << relaxation.toString() << " at instance " << instance;
      }
    }
  }
  // More than a quarter of the 500 * 400 sampled points must satisfy the form, otherwise the check
  // inside the condition above would have tested little.
  EXPECT_GT(feasible, 50000u);
}

// The eigenvalues of a dense symmetric matrix, increasing.
std::vector<double> symmetricEigenvalues(std::vector<double> m, int n) {
  // The matrix is taken by value because dsyev overwrites it. Only its upper triangle is used, and
  // as it is symmetric, row or column storage makes no difference. The routine returns the
  // eigenvalues in ascending order, so callers take front() as the smallest.
  std::vector<double> values(static_cast<std::size_t>(n));
  int lwork = -1, info = 0;
  double size = 0;
  // A work length of -1 only asks for the best workspace size, returned in size; the second call
  // does the computation.
  dsyev_("N", "U", &n, m.data(), &n, values.data(), &size, &lwork, &info, 1, 1);
  lwork = static_cast<int>(size);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsyev_("N", "U", &n, m.data(), &n, values.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return values;
}

// Weights of at least half the negated smallest eigenvalue of s Q's Hessian
// on every quadratic variable make the relaxation's dense Hessian positive
// semidefinite.
TEST(SparseQuadraticRelaxationTest, WeightsFromTheSmallestEigenvalueMakeTheHessianConvex) {
  std::mt19937_64 generator(3131);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int instance = 0; instance < 200; ++instance) {
    const int n = 6;
    SparseQuadraticFunction q = randomFunction(generator, n, 8);
    const std::vector<double> lower(n, -1.0), upper(n, 2.0);
    SparseQuadraticRelaxation relaxation(q, lower, upper, unit(generator) < 0.0);
    relaxation.resetWorkspace();
    const FactoredConstraint& row = relaxation;
    DenseMatrix form{static_cast<std::uint64_t>(n), std::vector<double>(n * n, 0.0)};
    // Taken while the weights are still zero, so this is the Hessian of s q alone. No point is
    // evaluated first, because the Hessian of a quadratic row is the same everywhere.
    row.addScaledHessianDense(form, 1.0);
    const double smallest = symmetricEigenvalues(form.values, n).front();
    // A weight a adds 2a to its diagonal entry, so a smallest eigenvalue of -6 needs weights of 3.
    // A form without negative eigenvalues gets zero weights, and the factor just above 1 leaves a
    // little room for rounding.
    for (double& w : relaxation.perturbation) w = std::max(0.0, -smallest / 2) * (1 + 1e-12);
    DenseMatrix convexified{static_cast<std::uint64_t>(n), std::vector<double>(n * n, 0.0)};
    row.addScaledHessianDense(convexified, 1.0);
    // Variables outside the quadratic part have zero rows, so the bound
    // holds on the whole matrix.
    EXPECT_GE(symmetricEigenvalues(convexified.values, n).front(), -1.5e-8 * std::max(1.0, std::fabs(smallest)))
        << relaxation.toString();
  }
}

SparseLinearEq linearRow(double constant, std::vector<std::uint64_t> indices, std::vector<double> coefficients) {
  SparseLinearEq row;
  row.constant = constant;
  // The count has to be read before the indices are moved away on the next line.
  row.nbTerms = indices.size();
  row.indices = std::move(indices);
  row.coefficients = std::move(coefficients);
  return row;
}

TEST(SparseQuadraticRelaxationTest, ObjectiveValueWithPenalty) {
  // x0^2 - 3 x0 x1 + x1 + 4, weights (0.5, 2) on [-1, 3] x [0, 2].
  SparseQuadraticFunction q = prepared(4, {{1, 1}}, {{0, 0, 1}, {0, 1, -3}}, 3);
  const std::vector<double> lower = {-1, 0, 0}, upper = {3, 2, 0};
  SparseQuadraticRelaxation relaxation(q, lower, upper);
  relaxation.resetWorkspace();
  relaxation.perturbation = {0.5, 2};
  const SparseLinearEq first = linearRow(-1, {0, 1}, {1, 1});  // x0 + x1 - 1
  const SparseLinearEq second = linearRow(2, {0}, {-2});       // 2 - 2 x0
  const std::vector<double> x = {1.5, 0.25, 0};
  // s q without its constant plus the perturbations:
  // 2.25 - 1.125 + 0.25 + 0.5 (2.5)(-1.5) + 2 (0.25)(-1.75) = -1.375.
  const double withoutConstant = -1.375;

  ObjectivePenaltyRecord record;
  record.relaxation = &relaxation;
  EXPECT_EQ(record.rho, 0.0);
  EXPECT_TRUE(std::isnan(record.smallestEigenvalue) && std::isnan(record.largestEigenvalue));
  // The value leaves out the constant 4 of the form, which evaluate includes: -1.375 here against
  // 2.625 there.
  CompensatedPair value = record.valueWithPenalty(x);
  EXPECT_EQ(value.sum + value.error, withoutConstant) << "no rows";
  EXPECT_EQ(relaxation.evaluate(x), withoutConstant + 4);

  // The record holds the addresses of the rows, so they have to live as long as it is used.
  record.penaltyRows = {&first, &second};
  value = record.valueWithPenalty(x);
  EXPECT_EQ(value.sum + value.error, withoutConstant) << "rho 0";
  // The row values are filled in even at rho 0: 1.5 + 0.25 - 1 = 0.75 and 2 - 2 * 1.5 = -1.
  EXPECT_EQ(record.penaltyValues, (std::vector<double>{0.75, -1}));

  // The penalty is rho times the sum of the squared row values, with no factor of one half. The
  // stored row values stay unscaled by rho.
  record.rho = 2;
  value = record.valueWithPenalty(x);
  // 2 (0.5625 + 1) = 3.125.
  EXPECT_EQ(value.sum + value.error, withoutConstant + 3.125);
  EXPECT_EQ(record.penaltyValues, (std::vector<double>{0.75, -1}));

  // Cancellation between the penalty and the form is carried exactly:
  // 1e16 x0 against a penalty of 1e16 and more.
  SparseQuadraticFunction big = prepared(0, {{0, -1e16}}, {{1, 1, 1}}, 2);
  const std::vector<double> bigLower = {0, 0}, bigUpper = {2, 2};
  SparseQuadraticRelaxation bigRelaxation(big, bigLower, bigUpper);
  bigRelaxation.resetWorkspace();
  const SparseLinearEq unit = linearRow(0, {0}, {1e8});  // 1e8 x0
  ObjectivePenaltyRecord bigRecord;
  bigRecord.relaxation = &bigRelaxation;
  bigRecord.penaltyRows = {&unit};
  bigRecord.rho = 1;
  // The penalty (1e8)^2 = 1e16 cancels the linear term and leaves x1^2 = 1. In plain double
  // arithmetic -1e16 + 1 rounds to -1e16 and the result would be 0, so the small part has to be
  // carried in the error half of the pair.
  value = bigRecord.valueWithPenalty({1, 1});  // -1e16 + 1 + 1e16
  EXPECT_EQ(value.sum + value.error, 1.0);
}

}  // namespace sparse_quadratic_relaxation_test
}  // namespace vorlan
