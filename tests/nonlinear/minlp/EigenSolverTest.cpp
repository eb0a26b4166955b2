#include "nonlinear/minlp/EigenSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/hooks/StopCallback.h"

namespace vorlan {
namespace eigen_solver_test {

struct Term {
  std::uint64_t first;
  std::uint64_t second;
  double coefficient;
};

// The solver's answer for the terms, passed as three parallel lists.
double smallest(EigenSolver& solver, const std::vector<Term>& terms, double sign = 1.0) {
  std::vector<std::uint64_t> first;
  std::vector<std::uint64_t> second;
  std::vector<double> coefficients;
  for (const Term& t : terms) {
    first.push_back(t.first);
    second.push_back(t.second);
    coefficients.push_back(t.coefficient);
  }
  return solver.smallestEigenvalue(first, second, coefficients, sign);
}

std::string describe(const std::vector<Term>& terms) {
  std::ostringstream out;
  out.precision(17);
  for (const Term& t : terms) out << " (" << t.first << ", " << t.second << ", " << t.coefficient << ")";
  return out.str();
}

// Whether the dense symmetric matrix (row-major, n x n) is positive
// definite: a plain Cholesky factorisation succeeds.
bool positiveDefinite(std::vector<double> a, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    double d = a[j * n + j];
    for (std::size_t k = 0; k < j; ++k) d -= a[j * n + k] * a[j * n + k];
    if (!(d > 0.0)) return false;
    d = std::sqrt(d);
    a[j * n + j] = d;
    for (std::size_t i = j + 1; i < n; ++i) {
      double s = a[i * n + j];
      for (std::size_t k = 0; k < j; ++k) s -= a[i * n + k] * a[j * n + k];
      a[i * n + j] = s / d;
    }
  }
  return true;
}

// Q of the terms over the variables 0 .. n - 1, row-major.
std::vector<double> denseForm(const std::vector<Term>& terms, std::size_t n) {
  std::vector<double> q(n * n, 0.0);
  for (const Term& t : terms) {
    if (t.first == t.second) {
      q[t.first * n + t.first] += t.coefficient;
    } else {
      q[t.first * n + t.second] += 0.5 * t.coefficient;
      q[t.second * n + t.first] += 0.5 * t.coefficient;
    }
  }
  return q;
}

std::vector<double> shifted(std::vector<double> q, std::size_t n, double shift) {
  for (std::size_t i = 0; i < n; ++i) q[i * n + i] -= shift;
  return q;
}

struct Case {
  const char* name;
  std::vector<Term> terms;
  double expected;
};

TEST(EigenSolverTest, SmallestEigenvalueOfSmallForms) {
  const std::vector<Case> cases = {
      {"no quadratic term", {}, 0.0},
      {"single square", {{4, 4, -3.0}}, -3.0},
      {"diagonal", {{0, 0, 2.0}, {1, 1, 5.0}, {2, 2, 1.0}}, 1.0},
      // x0^2 + 2 x0 x1 + x1^2 = (x0 + x1)^2: eigenvalues 0 and 2.
      {"perfect square", {{0, 0, 1.0}, {0, 1, 2.0}, {1, 1, 1.0}}, 0.0},
      // x0 * x1 alone: Q = [[0, 1/2], [1/2, 0]], eigenvalues -1/2 and 1/2.
      {"bilinear", {{0, 1, 1.0}}, -0.5},
      {"bilinear named backwards", {{1, 0, 1.0}}, -0.5},
      // 2 x0^2 + 2 x0 x1 + 3 x1^2: Q = [[2, 1], [1, 3]], eigenvalues (5 -+ sqrt(5)) / 2.
      {"two by two", {{0, 0, 2.0}, {0, 1, 2.0}, {1, 1, 3.0}}, (5.0 - std::sqrt(5.0)) / 2.0},
      {"repeated terms add up", {{3, 3, 1.0}, {3, 3, 1.0}}, 2.0},
      {"far variables", {{100, 100, 7.0}, {100, 250, 0.0}, {250, 250, 9.0}}, 7.0},
  };
  EigenSolver solver(10);
  for (const Case& c : cases) {
    EXPECT_NEAR(smallest(solver, c.terms), c.expected, 1e-12) << c.name;
  }
  // The negated form gives minus the largest eigenvalue.
  EXPECT_NEAR(smallest(solver, cases[6].terms, -1.0), -(5.0 + std::sqrt(5.0)) / 2.0, 1e-12);
}

TEST(EigenSolverTest, NonFiniteCoefficientsAndStopsGiveNaN) {
  EigenSolver solver(3);
  EXPECT_TRUE(std::isnan(smallest(solver, {{0, 1, std::nan("")}})));
  EXPECT_TRUE(std::isnan(smallest(solver, {{0, 0, INFINITY}, {1, 1, 1.0}})));
  // The solver is usable again after a rejected form.
  EXPECT_DOUBLE_EQ(smallest(solver, {{0, 0, 4.0}}), 4.0);

  int asked = 0;
  StopCallback<void> stop(&solver, [&asked] { return ++asked >= 2; });
  EXPECT_DOUBLE_EQ(smallest(solver, {{0, 0, 4.0}}), 4.0);
  EXPECT_TRUE(std::isnan(smallest(solver, {{0, 0, 4.0}})));
  EXPECT_TRUE(std::isnan(smallest(solver, {})));
  EXPECT_EQ(asked, 3);
}

TEST(EigenSolverTest, BlocksAreSolvedApartAndLargeOnesBounded) {
  EigenSolver solver(0);
  // Two blocks: {x0, x1} with eigenvalues 0.5 and 1.5, {x7} at 0.75.
  EXPECT_NEAR(smallest(solver, {{7, 7, 0.75}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}}), 0.5, 1e-12);
  EXPECT_NEAR(smallest(solver, {{7, 7, 0.25}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}}), 0.25, 1e-12);
  // A chain of 2500 variables, 3 x_i^2 + x_i x_(i+1), is one block beyond
  // the dense limit: its Gershgorin bound 3 - 1/2 - 1/2 = 2 lies below the
  // true smallest eigenvalue 3 - cos(pi / 2501).
  std::vector<Term> chain;
  const std::uint64_t n = 2500;
  ASSERT_GT(n, EigenSolver::kDenseLimit);
  for (std::uint64_t i = 0; i < n; ++i) {
    chain.push_back({i, i, 3.0});
    if (i + 1 < n) chain.push_back({i, i + 1, 1.0});
  }
  EXPECT_EQ(smallest(solver, chain), 2.0);
  chain.push_back({n + 10, n + 10, 1.5});
  EXPECT_EQ(smallest(solver, chain), 1.5);
  // 200000 squares: 200000 blocks of one variable, no large matrix.
  std::vector<Term> squares;
  for (std::uint64_t i = 0; i < 200000; ++i) squares.push_back({i, i, static_cast<double>(i % 7) - 3.0});
  EXPECT_EQ(smallest(solver, squares), -3.0);
  EXPECT_EQ(smallest(solver, squares, -1.0), -3.0);
}

// Oracle: lambda is the smallest eigenvalue of Q exactly when Q - (lambda - d) I
// is positive definite and Q - (lambda + d) I is not, for a small d.
TEST(EigenSolverTest, SmallestEigenvalueOracleOnRandomForms) {
  std::mt19937_64 rng(20261220);
  std::uniform_int_distribution<int> sizeOf(1, 9);
  std::uniform_real_distribution<double> coefficient(-5.0, 5.0);
  std::bernoulli_distribution present(0.45);
  EigenSolver solver(4);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = static_cast<std::size_t>(sizeOf(rng));
    std::vector<Term> terms;
    for (std::uint64_t i = 0; i < n; ++i) {
      terms.push_back({i, i, coefficient(rng)});  // every variable read
      for (std::uint64_t j = i + 1; j < n; ++j) {
        if (present(rng)) terms.push_back(rng() % 2 == 0 ? Term{i, j, coefficient(rng)} : Term{j, i, coefficient(rng)});
      }
    }
    const double lambda = smallest(solver, terms);
    ASSERT_TRUE(std::isfinite(lambda)) << describe(terms);
    const std::vector<double> q = denseForm(terms, n);
    const double d = 1e-8 * (1.0 + std::fabs(lambda)) * static_cast<double>(n);
    EXPECT_TRUE(positiveDefinite(shifted(q, n, lambda - d), n)) << "n = " << n << describe(terms);
    EXPECT_FALSE(positiveDefinite(shifted(q, n, lambda + d), n)) << "n = " << n << describe(terms);
  }
}

}  // namespace eigen_solver_test
}  // namespace vorlan
