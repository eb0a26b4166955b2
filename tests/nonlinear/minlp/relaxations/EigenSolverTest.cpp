#include "nonlinear/minlp/relaxations/EigenSolver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/minlp/ObjectivePenaltyRecord.h"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t jobzLength,
                       std::size_t uploLength);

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

// ---------------------------------------------------------------------------
// Form service: descriptors of a prepared form, a shift and a penalty.

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A penalty row: (model variable, coefficient) pairs.
using Row = std::vector<std::pair<std::uint64_t, double>>;

// A form with its optional shift and penalty, over model variables.
struct FormCase {
  std::vector<Term> terms;
  std::vector<double> shift;  // empty: none
  std::vector<Row> rows;
  double rho = 0.0;
  bool penaltyOnly = false;
};

FormCase formCase(std::vector<Term> terms, std::vector<double> shift = {}, std::vector<Row> rows = {},
                  double rho = 0.0, bool penaltyOnly = false) {
  FormCase c;
  c.terms = std::move(terms);
  c.shift = std::move(shift);
  c.rows = std::move(rows);
  c.rho = rho;
  c.penaltyOnly = penaltyOnly;
  return c;
}

std::string describe(const FormCase& c) {
  std::ostringstream out;
  out.precision(17);
  out << "terms" << describe(c.terms) << "\nshift";
  for (const double d : c.shift) out << ' ' << d;
  out << "\nrho " << c.rho << (c.penaltyOnly ? " penalty only" : "") << "\nrows";
  for (const Row& r : c.rows) {
    out << " [";
    for (const auto& [v, a] : r) out << " (" << v << ", " << a << ")";
    out << " ]";
  }
  return out.str();
}

// The prepared form, the penalty rows and record, and a descriptor over
// them (members stay put: the descriptor points at them).
struct FormSetup {
  explicit FormSetup(const FormCase& c) {
    QuadraticExpression e;
    for (const Term& t : c.terms) e.addQuadraticTerm(t.coefficient, t.first, t.second);
    e.normalize();
    form = SparseQuadraticFunction(e);
    std::uint64_t top = 1;
    for (const Term& t : c.terms) top = std::max({top, t.first + 1, t.second + 1});
    std::vector<std::uint64_t> sortSpace(form.nbQuadratic + 1);
    std::vector<std::uint64_t> positionMap(top, SparseQuadraticFunction::kNoPosition);
    form.prepare(sortSpace, positionMap);
    shift = c.shift;
    for (const Row& r : c.rows) {
      SparseLinearFunction f;
      for (const auto& [v, a] : r) {
        f.indices.push_back(v);
        f.coefficients.push_back(a);
      }
      f.nbTerms = f.indices.size();
      rows.emplace_back(f);
    }
    for (const SparseLinearEq& row : rows) record.penaltyRows.push_back(&row);
    record.rho = c.rho;
    descriptor.form = &form;
    descriptor.shift = shift.empty() ? nullptr : &shift;
    descriptor.penalty = c.rows.empty() && c.rho == 0.0 ? nullptr : &record;
    descriptor.penaltyOnly = c.penaltyOnly;
  }
  FormSetup(const FormSetup&) = delete;
  FormSetup& operator=(const FormSetup&) = delete;

  SparseQuadraticFunction form;
  std::vector<double> shift;
  std::vector<SparseLinearEq> rows;
  ObjectivePenaltyRecord record;
  EigenFormDescriptor descriptor;
};

// M of the case on the form's quadratic variables (in increasing order),
// column-major, assembled from its definition: Q scaled by formSign, the
// shift, then weight * r r^T per row (weight -1 in penalty-only mode, which
// leaves Q and the shift out).
std::vector<double> assemble(const FormCase& c, const std::vector<std::uint64_t>& variables, double formSign,
                             double weight) {
  const std::size_t n = variables.size();
  auto local = [&variables](std::uint64_t v) {
    return static_cast<std::size_t>(std::lower_bound(variables.begin(), variables.end(), v) - variables.begin());
  };
  std::vector<double> m(n * n, 0.0);
  if (!c.penaltyOnly) {
    for (const Term& t : c.terms) {
      const std::size_t i = local(t.first);
      const std::size_t j = local(t.second);
      m[i + j * n] += 0.5 * formSign * t.coefficient;
      m[j + i * n] += 0.5 * formSign * t.coefficient;
    }
    for (std::size_t p = 0; p < c.shift.size(); ++p) m[p + p * n] += c.shift[p];
  }
  for (const Row& r : c.rows) {
    for (const auto& [v, a] : r) {
      for (const auto& [w, b] : r) m[local(v) + local(w) * n] += (c.penaltyOnly ? -1.0 : weight) * a * b;
    }
  }
  return m;
}

// All eigenvalues of the column-major symmetric matrix, ascending, by DSYEV.
std::vector<double> lapackEigenvalues(std::vector<double> m, std::size_t n) {
  const int order = static_cast<int>(n);
  const int lwork = 3 * order + 1;
  std::vector<double> values(n);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  int info = 0;
  dsyev_("N", "U", &order, m.data(), &order, values.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return values;
}

// max |(M v - lambda v)_i| over the form's variables, v read from the
// model-indexed eigenvector.
double residual(const std::vector<double>& m, const std::vector<std::uint64_t>& variables,
                const std::vector<double>& eigenvector, double lambda) {
  const std::size_t n = variables.size();
  double worst = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    double r = -lambda * eigenvector[variables[i]];
    for (std::size_t j = 0; j < n; ++j) r += m[i + j * n] * eigenvector[variables[j]];
    worst = std::max(worst, std::fabs(r));
  }
  return worst;
}

std::vector<std::uint64_t> quadraticVariables(const SparseQuadraticFunction& f) {
  return {f.variables.begin(), f.variables.begin() + static_cast<std::ptrdiff_t>(f.nbQuadraticVariables)};
}

struct EdgeCase {
  const char* name;
  FormCase form;
  double smallest;
  double largest;
};

TEST(EigenSolverTest, FormEdgeCases) {
  const std::vector<EdgeCase> cases = {
      {"no quadratic term", formCase({}), 0.0, 0.0},
      {"x^2 - y^2", formCase({{0, 0, 1.0}, {1, 1, -1.0}}), -1.0, 1.0},
      {"x * y", formCase({{0, 1, 1.0}}), -0.5, 0.5},
      // R = (1, 1): R^T R = [[1, 1], [1, 1]], eigenvalues 0 and 2.
      {"penalty only", formCase({{0, 1, 1.0}}, {}, {{{0, 1.0}, {1, 1.0}}}, 0.0, true), -2.0, 2.0},
      // x * y + diag(1/2, 1/2): eigenvalues 0 and 1; the largest sees
      // -Q + diag(1/2, 1/2), the shift applied unchanged: 1 / 2 + 1 / 2.
      {"shift", formCase({{0, 1, 1.0}}, {0.5, 0.5}), 0.0, 0.0},
      // x^2 + 2 (x + y)^2 - y^2: [[3, 2], [2, 1]], eigenvalues 2 -+ sqrt(5).
      // The largest keeps the penalty (as -rho R^T R on the negated form):
      // decided on the negated rho it would drop out and give Q's 1.
      {"penalty", formCase({{0, 0, 1.0}, {1, 1, -1.0}}, {}, {{{0, 1.0}, {1, 1.0}}}, 2.0),
       2.0 - std::sqrt(5.0),
       2.0 + std::sqrt(5.0)},
      // rho = 0: no penalty.
      {"zero rho", formCase({{0, 0, 1.0}, {1, 1, -1.0}}, {}, {{{0, 1.0}, {1, 1.0}}}, 0.0), -1.0, 1.0},
  };
  for (const EdgeCase& c : cases) {
    FormSetup s(c.form);
    EigenSolver solver;
    solver.resize(2);
    EXPECT_NEAR(solver.smallestEigenvalue(s.descriptor), c.smallest, 1e-12) << c.name;
    EXPECT_FALSE(solver.lastWasIterative()) << c.name;
    const std::vector<double> coefficients = s.form.quadCoefficients;
    EXPECT_NEAR(solver.largestEigenvalue(s.descriptor), c.largest, 1e-12) << c.name;
    // Form and record restored.
    EXPECT_EQ(s.form.quadCoefficients, coefficients) << c.name;
    EXPECT_EQ(s.record.rho, c.form.rho) << c.name;
  }
  // x^2 - y^2: the eigenvector of -1 is (0, +-1).
  FormSetup s(cases[1].form);
  EigenSolver solver(2);
  EXPECT_EQ(solver.smallestEigenvalue(s.descriptor), -1.0);
  ASSERT_GE(solver.eigenvector().size(), 2u);
  EXPECT_NEAR(solver.eigenvector()[0], 0.0, 1e-15);
  EXPECT_NEAR(std::fabs(solver.eigenvector()[1]), 1.0, 1e-15);
  EXPECT_FALSE(s.descriptor.usePenalty);
  // The penalty flag is set by the computation.
  FormSetup penalised(cases[5].form);
  EXPECT_NEAR(solver.smallestEigenvalue(penalised.descriptor), 2.0 - std::sqrt(5.0), 1e-12);
  EXPECT_TRUE(penalised.descriptor.usePenalty);
  FormSetup zero(cases[6].form);
  zero.descriptor.usePenalty = true;
  EXPECT_NEAR(solver.smallestEigenvalue(zero.descriptor), -1.0, 1e-12);
  EXPECT_FALSE(zero.descriptor.usePenalty);
}

TEST(EigenSolverTest, DenseMatrixOfAForm) {
  // 2 x1^2 + 3 x1 x4 - x4^2 on model variables 1 and 4, shift (1, 2),
  // penalty 2 (x1 - 2 x4)^2.
  const FormCase c = formCase({{1, 1, 2.0}, {1, 4, 3.0}, {4, 4, -1.0}}, {1.0, 2.0}, {{{1, 1.0}, {4, -2.0}}}, 2.0);
  FormSetup s(c);
  s.descriptor.usePenalty = true;
  EigenSolver solver(5);
  solver.buildDenseMatrix(s.descriptor);
  EXPECT_EQ(solver.denseMatrix(), (std::vector<double>{2.0 + 1.0 + 2.0, 1.5 - 4.0, 1.5 - 4.0, -1.0 + 2.0 + 8.0}));
  s.descriptor.penaltyOnly = true;
  solver.buildDenseMatrix(s.descriptor);
  EXPECT_EQ(solver.denseMatrix(), (std::vector<double>{-1.0, 2.0, 2.0, -4.0}));
  // The eigenvector of a dense computation lives at the model's indices,
  // zero elsewhere: -R^T R has the eigenvector (1, -2) / sqrt(5) of -5.
  EXPECT_NEAR(solver.denseSmallestEigenvalue(s.descriptor), -5.0, 1e-12);
  ASSERT_EQ(solver.eigenvector().size(), 5u);
  const double sign = solver.eigenvector()[1] > 0.0 ? 1.0 : -1.0;
  EXPECT_NEAR(sign * solver.eigenvector()[1], 1.0 / std::sqrt(5.0), 1e-12);
  EXPECT_NEAR(sign * solver.eigenvector()[4], -2.0 / std::sqrt(5.0), 1e-12);
  for (const std::size_t v : {0u, 2u, 3u}) EXPECT_EQ(solver.eigenvector()[v], 0.0);
}

TEST(EigenSolverTest, NonFiniteDataGivesNaN) {
  const std::vector<std::pair<const char*, FormCase>> cases = {
      {"coefficient", formCase({{0, 0, 1.0}, {0, 1, kInfinity}})},
      {"shift", formCase({{0, 0, 1.0}, {1, 1, 1.0}}, {1.0, std::nan("")})},
      {"rho", formCase({{0, 0, 1.0}}, {}, {{{0, 1.0}}}, kInfinity)},
      {"penalty coefficient", formCase({{0, 0, 1.0}}, {}, {{{0, std::nan("")}}}, 1.0)},
  };
  for (const auto& [name, c] : cases) {
    FormSetup s(c);
    EigenSolver solver(2);
    EXPECT_TRUE(std::isnan(solver.smallestEigenvalue(s.descriptor))) << name;
    EXPECT_TRUE(std::isnan(solver.smallestEigenvalueBound(s.descriptor))) << name;
  }
  // A form whose terms changed since it was prepared.
  FormSetup s(formCase({{0, 0, 1.0}}));
  s.form.prepared = false;
  EigenSolver solver(2);
  EXPECT_TRUE(std::isnan(solver.smallestEigenvalue(s.descriptor)));
}

// The start vector of the iteration: entries d = 2u - 1 moved 0.1 away
// from 0, u from the linear congruential generator (1 at construction)
// scaled to [0, 1) in single precision, normalised. The identity stops at
// its start, so its eigenvector is the start vector; the next call goes on
// with the generator.
std::vector<double> startVectors(std::size_t n, int calls) {
  std::uint32_t state = 1;
  std::vector<double> x(n);
  for (int call = 0; call < calls; ++call) {
    double norm = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      state = state * 1664525u + 1013904223u;
      const std::uint64_t scaled = (static_cast<std::uint64_t>(state) * 2147483647ull) >> 32;
      const double u = static_cast<float>(static_cast<double>(scaled) / 2147483647.0);
      x[i] = 2.0 * u - 1.0 >= 0.0 ? 2.0 * u - 1.0 + 0.1 : 2.0 * u - 1.0 - 0.1;
      norm += x[i] * x[i];
    }
    for (double& d : x) d /= std::sqrt(norm);
  }
  return x;
}

TEST(EigenSolverTest, IterationStartsFromTheGeneratorsVectors) {
  const std::size_t n = 150;
  FormCase identity;
  for (std::uint64_t i = 0; i < n; ++i) identity.terms.push_back({i, i, 1.0});
  FormSetup s(identity);
  EigenSolver solver;
  solver.resize(n);
  EXPECT_EQ(solver.nbVariables(), n);
  for (int call = 1; call <= 3; ++call) {
    EXPECT_NEAR(solver.smallestEigenvalue(s.descriptor), 1.0 / (1.0 + 1.5e-8) - 1.5e-8, 1e-15);
    ASSERT_TRUE(solver.lastWasIterative());
    const std::vector<double> expected = startVectors(n, call);
    for (std::size_t i = 0; i < n; ++i) ASSERT_NEAR(solver.eigenvector()[i], expected[i], 1e-15) << call << ' ' << i;
    // Resizing keeps the generator going.
    solver.resize(n);
  }
}

TEST(EigenSolverTest, StopRequestBeforeADenseComputationGivesMinusInfinity) {
  FormSetup s(formCase({{0, 0, 3.0}, {1, 1, 1.0}}));
  EigenSolver solver(2);
  int asked = 0;
  StopCallback<void> stop(&solver, [&asked] { return ++asked >= 2; });
  EXPECT_EQ(solver.smallestEigenvalue(s.descriptor), 1.0);
  EXPECT_EQ(solver.smallestEigenvalue(s.descriptor), -kInfinity);
  EXPECT_EQ(solver.largestEigenvalue(s.descriptor), kInfinity);
  EXPECT_EQ(solver.smallestEigenvalueBound(s.descriptor), -kInfinity);
}

// A random form over the model variables 2k + 1, k < n (every one read by
// a square term), each pair present with the given probability; variant 0
// plain, 1 shifted, 2 penalised (rho > 0), 3 penalty-only.
FormCase randomForm(std::mt19937_64& rng, std::size_t n, double pairProbability, int variant) {
  std::uniform_real_distribution<double> coefficient(-5.0, 5.0);
  std::bernoulli_distribution present(pairProbability);
  FormCase c;
  auto variable = [](std::size_t k) { return static_cast<std::uint64_t>(2 * k + 1); };
  for (std::size_t i = 0; i < n; ++i) {
    double d = coefficient(rng);
    if (d == 0.0) d = 1.0;
    c.terms.push_back({variable(i), variable(i), d});
  }
  if (pairProbability * static_cast<double>(n) > 8.0) {
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = i + 1; j < n; ++j) {
        if (present(rng)) c.terms.push_back({variable(i), variable(j), coefficient(rng)});
      }
    }
  } else {
    // Sparse: about pairProbability * n * n / 2 pairs drawn at random.
    std::uniform_int_distribution<std::size_t> any(0, n - 1);
    const auto count = static_cast<std::size_t>(pairProbability * static_cast<double>(n * n) / 2.0);
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = any(rng);
      const std::size_t j = any(rng);
      if (i != j) c.terms.push_back({variable(std::min(i, j)), variable(std::max(i, j)), coefficient(rng)});
    }
  }
  if (variant == 1) {
    std::uniform_real_distribution<double> shift(0.0, 3.0);
    for (std::size_t i = 0; i < n; ++i) c.shift.push_back(shift(rng));
  }
  if (variant >= 2) {
    std::uniform_int_distribution<std::size_t> any(0, n - 1);
    std::uniform_int_distribution<int> rowCount(1, 3);
    std::uniform_int_distribution<std::size_t> rowLength(1, std::min<std::size_t>(n, 5));
    const int count = rowCount(rng);
    for (int r = 0; r < count; ++r) {
      std::vector<std::size_t> picked;
      const std::size_t length = rowLength(rng);
      while (picked.size() < length) {
        const std::size_t k = any(rng);
        if (std::find(picked.begin(), picked.end(), k) == picked.end()) picked.push_back(k);
      }
      Row row;
      for (const std::size_t k : picked) row.emplace_back(variable(k), coefficient(rng));
      c.rows.push_back(row);
    }
    c.rho = variant == 2 ? std::uniform_real_distribution<double>(0.1, 4.0)(rng) : 0.0;
    c.penaltyOnly = variant == 3;
  }
  return c;
}

// Oracle on 260 forms of 1 to 60 variables, which go to the dense method:
// the smallest and the largest eigenvalue equal DSYEV's on the assembled
// matrix to 1e-8 relative, the eigenvector is a unit eigenvector, and the
// bound equals the value.
TEST(EigenSolverTest, DenseMethodOracle) {
  std::mt19937_64 rng(20261220);
  std::uniform_int_distribution<std::size_t> sizeOf(1, 60);
  std::uniform_real_distribution<double> probability(0.0, 1.0);
  EigenSolver solver;
  solver.resize(121);
  for (int round = 0; round < 260; ++round) {
    const std::size_t n = sizeOf(rng);
    const FormCase c = randomForm(rng, n, probability(rng), round % 4);
    FormSetup s(c);
    const std::vector<std::uint64_t> variables = quadraticVariables(s.form);
    ASSERT_EQ(variables.size(), n) << describe(c);
    const std::vector<double> m = assemble(c, variables, 1.0, c.rho);
    const std::vector<double> values = lapackEigenvalues(m, n);
    const double smallest = solver.smallestEigenvalue(s.descriptor);
    ASSERT_FALSE(solver.lastWasIterative());
    EXPECT_NEAR(smallest, values.front(), 1e-8 * (1.0 + std::fabs(values.front()))) << describe(c);
    double norm = 0.0;
    for (const std::uint64_t v : variables) norm += solver.eigenvector()[v] * solver.eigenvector()[v];
    EXPECT_NEAR(norm, 1.0, 1e-12) << describe(c);
    EXPECT_LE(residual(m, variables, solver.eigenvector(), smallest), 1e-9 * (1.0 + std::fabs(values.back())))
        << describe(c);
    EXPECT_EQ(solver.smallestEigenvalueBound(s.descriptor), smallest) << describe(c);
    // The largest: -Q, the shift unchanged and -rho R^T R, negated.
    const std::vector<double> negated = lapackEigenvalues(assemble(c, variables, -1.0, -c.rho), n);
    const double largest = solver.largestEigenvalue(s.descriptor);
    EXPECT_NEAR(largest, -negated.front(), 1e-8 * (1.0 + std::fabs(negated.front()))) << describe(c);
  }
}

// Oracle on 40 sparse forms of 150 to 400 variables, which go to the
// iterative method. Its answer is a Rayleigh quotient lowered by the
// margin: for DSYEV's smallest eigenvalue lambda of the assembled matrix
// and s = 1 + |lambda| it is never below lambda - 1.5e-8 s, the lowered
// value, beyond rounding (1e-12 s; the quotient is an upper bound of
// lambda), and at most kIterativeDistance s above it (the documented
// distance of the answer): the gradient test stops within about
// 1.5e-9 s of an eigenvector, and the quotient's error is of the order of
// the square of that distance. The final iterate is a unit eigenvector to
// 1e-7 s; the bound is never above lambda and no further below it than the
// answer.
constexpr double kIterativeDistance = 1e-10;

TEST(EigenSolverTest, IterativeMethodOracle) {
  std::mt19937_64 rng(20261221);
  std::uniform_int_distribution<std::size_t> sizeOf(150, 400);
  std::uniform_real_distribution<double> probability(0.002, 0.05);
  EigenSolver solver;
  solver.resize(801);
  for (int round = 0; round < 40; ++round) {
    const std::size_t n = sizeOf(rng);
    const FormCase c = randomForm(rng, n, probability(rng), round % 4);
    FormSetup s(c);
    const std::vector<std::uint64_t> variables = quadraticVariables(s.form);
    ASSERT_EQ(variables.size(), n) << describe(c);
    const std::vector<double> m = assemble(c, variables, 1.0, c.rho);
    const double lambda = lapackEigenvalues(m, n).front();
    const double scale = 1.0 + std::fabs(lambda);
    const double value = solver.smallestEigenvalue(s.descriptor);
    ASSERT_TRUE(solver.lastWasIterative()) << describe(c);
    const double lowered = lambda - EigenSolver::kIterativeMargin * scale;
    EXPECT_GE(value, lowered - 1e-12 * scale) << describe(c);
    EXPECT_LE(value, lowered + kIterativeDistance * scale) << describe(c);
    double norm = 0.0;
    for (const std::uint64_t v : variables) norm += solver.eigenvector()[v] * solver.eigenvector()[v];
    EXPECT_NEAR(norm, 1.0, 1e-12) << describe(c);
    EXPECT_LE(residual(m, variables, solver.eigenvector(), value), 1e-7 * scale) << describe(c);
    const double bound = solver.smallestEigenvalueBound(s.descriptor);
    EXPECT_LE(bound, lambda + 1e-12 * scale) << describe(c);
    EXPECT_GE(bound, lambda - EigenSolver::kIterativeMargin * scale - 1e-12 * scale) << describe(c);
  }
}

// The iterative answer is an upper bound: started orthogonal to the only
// negative eigenvector it never sees it. Over 200 variables, M = I - 2 u u^T
// with u in the plane of x_0 and x_1 orthogonal to the start vector: the
// start is an eigenvector of eigenvalue 1, the gradient vanishes at once,
// and the iterative answer says convex while the smallest eigenvalue is -1.
// The bound does not.
TEST(EigenSolverTest, IterativeAnswerNeverDecidesConvexity) {
  const std::size_t n = 200;
  FormCase identity;
  for (std::uint64_t i = 0; i < n; ++i) identity.terms.push_back({i, i, 1.0});
  // The start vector of a fresh solver, read off the identity (whose start
  // is at once its answer).
  FormSetup first(identity);
  EigenSolver probe(n);
  EXPECT_NEAR(probe.smallestEigenvalue(first.descriptor), 1.0, 3.1e-8);
  ASSERT_TRUE(probe.lastWasIterative());
  const double a = probe.eigenvector()[1];
  const double b = -probe.eigenvector()[0];
  const double length = std::sqrt(a * a + b * b);
  const double u0 = a / length;
  const double u1 = b / length;
  FormCase reflected = identity;
  reflected.terms[0].coefficient = 1.0 - 2.0 * u0 * u0;
  reflected.terms[1].coefficient = 1.0 - 2.0 * u1 * u1;
  reflected.terms.push_back({0, 1, -4.0 * u0 * u1});
  FormSetup s(reflected);
  EigenSolver solver(n);
  const double value = solver.smallestEigenvalue(s.descriptor);
  ASSERT_TRUE(solver.lastWasIterative());
  EXPECT_GT(value, 0.99);  // the quotient of the start vector
  // A fresh solver starts from the same vector: its iterative answer says
  // convex again, the block bound does not.
  EigenSolver decider(n);
  EXPECT_NEAR(decider.smallestEigenvalueBound(s.descriptor), -1.0, 1e-12);
  // The next start vector is not orthogonal to u: the iteration finds -1.
  EXPECT_NEAR(solver.smallestEigenvalue(s.descriptor), -1.0, 3.1e-8);
}

// A stop request ends the iterative method with its current quotient, an
// upper bound that may claim convexity; the bound answers NaN then.
TEST(EigenSolverTest, StoppedIterationIsNotAConvexityAnswer) {
  // 300 squares, all 1 but x_0^2 at -1e-3, chained by small products.
  FormCase c;
  for (std::uint64_t i = 0; i < 300; ++i) {
    c.terms.push_back({i, i, i == 0 ? -1e-3 : 1.0});
    if (i + 1 < 300) c.terms.push_back({i, i + 1, 1e-3});
  }
  FormSetup s(c);
  EigenSolver solver(300);
  StopCallback<void> stop(&solver, [] { return true; });
  const double value = solver.smallestEigenvalue(s.descriptor);
  ASSERT_TRUE(solver.lastWasIterative());
  EXPECT_GT(value, 0.5);  // the start vector's quotient: "convex"
  EXPECT_TRUE(std::isnan(solver.smallestEigenvalueBound(s.descriptor)));
}

}  // namespace eigen_solver_test
}  // namespace vorlan
