/*
 * Checks the value, gradient and Hessian kernels of an objective made of a quadratic form, box
 * perturbation terms and a weighted sum of squared row residuals, against hand-computed numbers,
 * finite differences and LAPACK eigenvalues. The helpers turn the triplet, sparse and dense
 * Hessian outputs into full symmetric matrices that can be compared entry by entry, and Instance
 * supplies random problems. The value call leaves the row residuals inside the objective and the
 * gradient reads them, so value, prepareDerivatives and gradient normally run in that order at one
 * point. The last two tests pin down this dependence, the final one with deliberately different
 * points.
 */
#include "nonlinear/minlp/relaxations/ObjectiveRelaxation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"

#include "RelaxationDerivativeChecks.h"

// LAPACK's symmetric eigenvalue routine, called through the Fortran convention: scalars go by
// pointer, and the lengths of the two character arguments follow at the end by value.
extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda,
                       double* w, double* work, const int* lwork, int* info, std::size_t jobzLength,
                       std::size_t uploLength);

namespace vorlan {
namespace objective_relaxation_test {

using relaxation_derivative_checks::expectClose;
using relaxation_derivative_checks::fromPattern;
using relaxation_derivative_checks::Matrix;
using relaxation_derivative_checks::prepared;

// The row stands for constant + sum of coefficients[k] * x[indices[k]]; for example (-1, {0, 1},
// {1, 2}) is x0 + 2 x1 - 1. Both vectors must have the same length.
SparseLinearEq linearRow(double constant, std::vector<std::uint64_t> indices, std::vector<double> coefficients) {
  SparseLinearEq row;
  row.constant = constant;
  // The count is taken before the move on the next line empties the argument.
  row.nbTerms = indices.size();
  row.indices = std::move(indices);
  row.coefficients = std::move(coefficients);
  return row;
}

// Collapses the compensated result to one double. The call is not a pure read: it also replaces
// the cached residuals of the penalty rows, which later gradient calls use.
double valueOf(ObjectiveRelaxation& objective, const std::vector<double>& x) {
  const CompensatedPair pair = objective.value(x);
  return pair.sum + pair.error;
}

// The gradient by the order the kernels require: value, derivatives, then
// the plain accumulation.
std::vector<double> gradientOf(ObjectiveRelaxation& objective, const std::vector<double>& x) {
  objective.value(x);
  objective.prepareDerivatives(x);
  // The kernel adds into its argument, so the buffer has to start at zero.
  std::vector<double> g(x.size(), 0.0);
  objective.addGradientPlain(g);
  return g;
}

Matrix denseHessian(const ObjectiveRelaxation& objective, std::uint64_t n) {
  // The kernel accumulates as well, so a buffer that is not zeroed would show up in the result.
  DenseMatrix dense{n, std::vector<double>(n * n, 0.0)};
  objective.addDenseHessian(dense);
  Matrix m(n, std::vector<double>(n));
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = 0; j < n; ++j) m[i][j] = dense.at(i, j);
  }
  return m;
}

// The symmetric matrix the triplets stand for: coefficients of the form, a
// diagonal one half its Hessian entry.
Matrix tripletHessian(const ObjectiveRelaxation& objective, std::uint64_t n) {
  std::vector<std::uint64_t> rows, columns;
  std::vector<double> values;
  objective.hessianTriplets(&rows, &columns, &values);
  EXPECT_EQ(rows.size(), values.size());
  EXPECT_EQ(columns.size(), values.size());
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < values.size(); ++k) {
    // Triplets must lie in the upper triangle. The mirroring below relies on it: an entry given in
    // both triangles would be counted twice.
    EXPECT_LE(rows[k], columns[k]);
    if (rows[k] == columns[k]) {
      // Several triplets may hit one diagonal entry, hence the sum. With form coefficient 1,
      // perturbation weight 0.5 and penalty part 2 on x0^2, the entry becomes 2 * (1 + 0.5 + 2) =
      // 7.
      m[rows[k]][rows[k]] += 2 * values[k];
    } else {
      m[rows[k]][columns[k]] += values[k];
      m[columns[k]][rows[k]] += values[k];
    }
  }
  return m;
}

// The matrix of the sparse values, one per pattern stamp (one triangle,
// diagonal halved), read back through the pattern's pending pairs.
Matrix sparseHessian(const ObjectiveRelaxation& objective, std::uint64_t n) {
  SparsityPattern pattern(n);
  objective.addHessianPattern(pattern);
  EXPECT_EQ(pattern.entryCount(), objective.countHessianEntries());
  std::vector<std::uint64_t> positions(pattern.entryCount());
  // The identity map gives each stamp its own slot, so repeated pairs stay apart until fromPattern
  // combines them. The values must therefore come in exactly the order in which the pattern was
  // stamped.
  for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = k;
  std::vector<double> values(pattern.entryCount(), 0.0);
  HessianValueCursor cursor{0, &positions, &values};
  objective.addSparseHessian(cursor);
  // The cursor has to end just past the last stamp. A kernel that writes fewer or more values than
  // it stamped would shift the entries of whatever shares the cursor after it.
  EXPECT_EQ(cursor.entry, pattern.entryCount());
  return fromPattern(pattern, values, n);
}

// Eigenvalues of the symmetric matrix, ascending, by DSYEV.
std::vector<double> eigenvalues(const Matrix& m) {
  const int order = static_cast<int>(m.size());
  std::vector<double> a(m.size() * m.size());
  for (std::size_t i = 0; i < m.size(); ++i) {
    // DSYEV expects column-major storage, so entry (i, j) goes to i + j * order.
    for (std::size_t j = 0; j < m.size(); ++j) a[i + j * m.size()] = m[i][j];
  }
  // DSYEV needs a workspace of at least 3 * order - 1.
  const int lwork = 3 * order + 1;
  std::vector<double> values(m.size()), work(static_cast<std::size_t>(lwork));
  int info = 0;
  // "N" asks for eigenvalues only and "U" reads the upper triangle; the copy in a is overwritten.
  // An empty matrix would be rejected, since the leading dimension must be at least 1, so callers
  // handle order 0 themselves.
  dsyev_("N", "U", &order, a.data(), &order, values.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return values;
}

// A random objective over n variables with its box, perturbation and
// penalty rows (over any variables, constants included).
struct Instance {
  static constexpr std::uint64_t n = 6;
  SparseQuadraticFunction q;
  std::vector<double> lower, upper;
  // attach hands out pointers to these elements, so the vector must not grow or move while an
  // objective still uses them.
  std::vector<SparseLinearEq> rows;
  std::string text;

  // The draws come from the caller's generator in a fixed sequence. Adding, dropping or reordering
  // one changes every later instance of a seeded test.
  Instance(std::mt19937_64& generator, int nbRows) {
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<std::uint64_t> variable(0, n - 1);
    std::vector<QuadraticExpression::LinearTerm> linear;
    std::vector<QuadraticExpression::QuadraticTerm> quadratic;
    for (std::uint64_t v = 0; v < n; ++v) {
      // True with probability 0.6, since unit is uniform on [-1, 1); the linear variables come out
      // ascending and distinct.
      if (unit(generator) < 0.2) linear.push_back({v, 5 * unit(generator)});
    }
    for (int t = 0; t < 6; ++t) {
      std::uint64_t i = variable(generator), j = variable(generator);
      // Pairs are stored with i <= j, so (3, 1) and (1, 3) count as the same product in the
      // duplicate check below. Up to six distinct terms remain, squares included.
      if (i > j) std::swap(i, j);
      bool duplicate = false;
      for (const auto& term : quadratic) duplicate = duplicate || (term.i == i && term.j == j);
      if (!duplicate) quadratic.push_back({i, j, 4 * unit(generator)});
    }
    std::sort(quadratic.begin(), quadratic.end(),
              [](const auto& a, const auto& b) { return std::pair(a.i, a.j) < std::pair(b.i, b.j); });
    q = prepared(3 * unit(generator), linear, quadratic, n);
    for (std::uint64_t v = 0; v < n; ++v) {
      lower.push_back(2 * unit(generator));
      // The width lies between 0.5 and 4.5, so no box is empty or degenerate.
      upper.push_back(lower.back() + 0.5 + 2 * (unit(generator) + 1));
    }
    for (int r = 0; r < nbRows; ++r) {
      std::vector<std::uint64_t> indices;
      std::vector<double> coefficients;
      for (std::uint64_t v = 0; v < n; ++v) {
        if (unit(generator) < 0.0) {
          indices.push_back(v);
          coefficients.push_back(3 * unit(generator));
        }
      }
      // A row without terms would be a bare constant, and the convexity test takes the last term
      // of its row, so one variable is forced in.
      if (indices.empty()) {
        indices.push_back(variable(generator));
        coefficients.push_back(1.5);
      }
      rows.push_back(linearRow(unit(generator), indices, coefficients));
    }
    std::ostringstream out;
    out << q.toString() << " on";
    for (std::uint64_t v = 0; v < n; ++v) out << " [" << lower[v] << ", " << upper[v] << "]";
    for (const SparseLinearEq& row : rows) out << "; penalised " << row.toString();
    text = out.str();
  }

  std::vector<double> pointIn(std::mt19937_64& generator) const {
    std::vector<double> x(n);
    for (std::uint64_t v = 0; v < n; ++v) x[v] = std::uniform_real_distribution<double>(lower[v], upper[v])(generator);
    return x;
  }

  // q(x), constant included, in long double.
  long double objectiveAt(const std::vector<double>& x) const {
    long double value = q.constant;
    for (std::uint64_t k = 0; k < q.nbLinear; ++k) {
      value += static_cast<long double>(q.linearCoefficients[k]) * x[q.linearVariables[k]];
    }
    for (std::uint64_t t = 0; t < q.nbQuadratic; ++t) {
      value += static_cast<long double>(q.quadCoefficients[t]) * x[q.quadFirst[t]] * x[q.quadSecond[t]];
    }
    return value;
  }

  void attach(ObjectiveRelaxation& objective, double rho) const {
    // Clearing first lets one objective be attached again without keeping the earlier rows.
    objective.penalty.penaltyRows.clear();
    for (const SparseLinearEq& row : rows) objective.penalty.penaltyRows.push_back(&row);
    objective.penalty.rho = rho;
  }
};

TEST(ObjectiveRelaxationTest, ConstructionPointsThePenaltyAtTheRelaxation) {
  SparseQuadraticFunction q = prepared(1, {{2, 1}}, {{0, 1, 2}}, 3);
  const std::vector<double> lower(3, 0.0), upper(3, 1.0);
  ObjectiveRelaxation objective(q, lower, upper);
  // The penalty refers to the relaxation inside the same objective, so the addresses are compared,
  // not the contents.
  EXPECT_EQ(objective.penalty.relaxation, &objective.relaxation);
  EXPECT_EQ(objective.penalty.rho, 0.0);
  EXPECT_FALSE(objective.relaxation.negated);
  // The function is held by address, so q has to outlive the objective.
  EXPECT_EQ(objective.relaxation.function, &q);
  // One weight per variable that occurs in a quadratic term: x0 and x1 here, while x2 is only
  // linear. The gradient workspace below covers all three variables.
  EXPECT_EQ(objective.relaxation.perturbation, (std::vector<double>{0, 0}));
  EXPECT_EQ(objective.relaxation.gradientWork.size(), 3u);
}

// x0^2 - 3 x0 x1 + x1 + 4 with weights (0.5, 2) on [-1, 3] x [0, 2] x [0, 3],
// penalised rows x0 + x1 - 1 and 2 - 2 x2, rho 2: every kernel by hand.
TEST(ObjectiveRelaxationTest, KernelsOnAHandExample) {
  SparseQuadraticFunction q = prepared(4, {{1, 1}}, {{0, 0, 1}, {0, 1, -3}}, 3);
  const std::vector<double> lower = {-1, 0, 0}, upper = {3, 2, 3};
  ObjectiveRelaxation objective(q, lower, upper);
  objective.relaxation.perturbation = {0.5, 2};
  const SparseLinearEq first = linearRow(-1, {0, 1}, {1, 1});
  const SparseLinearEq second = linearRow(2, {2}, {-2});
  objective.penalty.penaltyRows = {&first, &second};
  objective.penalty.rho = 2;
  const std::vector<double> x = {1.5, 0.25, 0};

  // Form 1.375, perturbation -1.875 - 0.875, penalty 2 (0.5625 + 4).
  EXPECT_EQ(valueOf(objective, x), 7.75);
  // The raw residuals are cached without the weight: 1.5 + 0.25 - 1 = 0.75 and 2 - 2 * 0 = 2.
  EXPECT_EQ(objective.penalty.penaltyValues, (std::vector<double>{0.75, 2}));

  objective.prepareDerivatives(x);
  std::vector<double> plain(3, 0.0);
  objective.addGradientPlain(plain);
  // Relaxation (2.75, -6.5, 0), penalty 4 * 0.75 * (1, 1, 0) + 4 * 2 * (0, 0, -2).
  EXPECT_EQ(plain, (std::vector<double>{5.75, -3.5, -16}));
  std::vector<CompensatedPair> accumulator(3);
  objective.addGradient(accumulator);
  // Exact equality is justified because the inputs and intermediate results are short binary
  // fractions, so nothing is rounded.
  for (std::size_t v = 0; v < 3; ++v) EXPECT_EQ(accumulator[v].sum + accumulator[v].error, plain[v]) << v;

  // The outputs start with a stray 9 to show that the call replaces old contents instead of
  // appending to them.
  std::vector<std::uint64_t> rows = {9}, columns = {9};
  std::vector<double> values = {9};
  objective.hessianTriplets(&rows, &columns, &values);
  // The order is the form's terms, then the perturbation diagonal, then the upper triangle of each
  // penalty row in turn. Repeated positions such as (0, 0) are not merged.
  EXPECT_EQ(rows, (std::vector<std::uint64_t>{0, 0, 0, 1, 0, 0, 1, 2}));
  EXPECT_EQ(columns, (std::vector<std::uint64_t>{0, 1, 0, 1, 0, 1, 1, 2}));
  // A row contributes rho c^2 on the diagonal and 2 rho ci cj off it. The first row gives 2, 4, 2
  // and the second 2 * (-2)^2 = 8.
  EXPECT_EQ(values, (std::vector<double>{1, -3, 0.5, 2, 2, 4, 2, 8}));
  std::vector<double> onlyValues;
  // Null index outputs are allowed, so values can be refreshed for a structure that is already
  // known.
  objective.hessianTriplets(nullptr, nullptr, &onlyValues);
  EXPECT_EQ(onlyValues, values);

  SparsityPattern pattern(3);
  objective.addHessianPattern(pattern);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  for (const auto& e : pattern.entries()) pairs.emplace_back(e.row, e.column);
  const std::vector<std::pair<std::uint64_t, std::uint64_t>> expectedPairs = {
      {0, 0}, {0, 1}, {0, 0}, {1, 1}, {0, 0}, {0, 1}, {1, 1}, {2, 2}};
  EXPECT_EQ(pairs, expectedPairs);
  EXPECT_EQ(objective.countHessianEntries(), 8u);

  std::vector<std::uint64_t> positions = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<double> sparse(8, 0.0);
  HessianValueCursor cursor{0, &positions, &sparse};
  objective.addSparseHessian(cursor);
  EXPECT_EQ(sparse, (std::vector<double>{1, -3, 0.5, 2, 2, 4, 2, 8}));

  // Full second derivatives: entry (0, 1) is -3 + 4 = 1, entry (1, 1) is 2 * (2 + 2) = 8 and entry
  // (2, 2) is 2 * 8 = 16.
  const Matrix expected = {{7, 1, 0}, {1, 8, 0}, {0, 0, 16}};
  EXPECT_EQ(denseHessian(objective, 3), expected);
}

// Value against long double, gradient against differences of the value,
// Hessian against differences of the gradient, and the triplet, sparse and
// dense Hessians against each other, on random objectives with penalties.
TEST(ObjectiveRelaxationTest, DerivativesAgreeWithDifferencesOnRandomObjectives) {
  std::mt19937_64 generator(6113);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  constexpr std::uint64_t n = Instance::n;
  for (int instance = 0; instance < 200; ++instance) {
    // The number of penalty rows cycles through 0 to 3, so the case without rows is covered too.
    Instance data(generator, instance % 4);
    ObjectiveRelaxation objective(data.q, data.lower, data.upper);
    // About one weight in five is exactly zero; the others are spread over [0, 4).
    for (double& a : objective.relaxation.perturbation) a = unit(generator) < -0.6 ? 0.0 : 2 * (unit(generator) + 1);
    data.attach(objective, instance % 5 == 0 ? 0.0 : 3 * (unit(generator) + 1));
    const std::string where = "instance " + std::to_string(instance) + ": " + data.text;
    const std::vector<double> x = data.pointIn(generator);

    // The objective's value leaves out the constant of q, so the reference drops it as well.
    long double direct = data.objectiveAt(x) - data.q.constant;
    for (std::uint64_t i = 0; i < data.q.nbQuadraticVariables; ++i) {
      // Perturbation weights are indexed by position among the quadratic variables, and
      // variables[i] maps that position to the variable itself.
      const std::uint64_t v = data.q.variables[i];
      direct += static_cast<long double>(objective.relaxation.perturbation[i]) * (x[v] - data.lower[v]) *
                (x[v] - data.upper[v]);
    }
    for (const SparseLinearEq& row : data.rows) {
      long double r = row.constant;
      for (std::uint64_t k = 0; k < row.nbTerms; ++k) r += static_cast<long double>(row.coefficients[k]) * x[row.indices[k]];
      direct += objective.penalty.rho * r * r;
    }
    ASSERT_NEAR(valueOf(objective, x), static_cast<double>(direct), 1e-12 * (1 + std::fabs(static_cast<double>(direct))))
        << where;

    const std::vector<double> g = gradientOf(objective, x);
    std::vector<CompensatedPair> accumulator(n);
    // This must come before the difference loop: the residuals still belong to x here, whereas the
    // evaluations below overwrite them.
    objective.addGradient(accumulator);
    Matrix fdGradient(1, std::vector<double>(n)), fdHessian(n, std::vector<double>(n));
    for (std::uint64_t v = 0; v < n; ++v) {
      const double h = 1e-4;
      std::vector<double> up = x, down = x;
      up[v] += h;
      down[v] -= h;
      // Central differences have no truncation error on a quadratic, so only rounding, magnified
      // by 1 / (2h), separates them from the kernels.
      fdGradient[0][v] = (valueOf(objective, up) - valueOf(objective, down)) / (2 * h);
      const std::vector<double> gUp = gradientOf(objective, up), gDown = gradientOf(objective, down);
      for (std::uint64_t w = 0; w < n; ++w) fdHessian[w][v] = (gUp[w] - gDown[w]) / (2 * h);
      EXPECT_NEAR(accumulator[v].sum + accumulator[v].error, g[v], 1e-13 * std::max(1.0, std::fabs(g[v])))
          << where << ": compensated gradient " << v;
    }
    expectClose({g}, fdGradient, 1e-6, where + ": gradient");
    const Matrix dense = denseHessian(objective, n);
    expectClose(dense, fdHessian, 1e-6, where + ": dense Hessian");
    expectClose(tripletHessian(objective, n), dense, 1e-13, where + ": triplet Hessian");
    expectClose(sparseHessian(objective, n), dense, 1e-13, where + ": sparse Hessian");
    // Hessian products, weighted, against the dense Hessian.
    const double weight = instance % 3 == 0 ? 1.0 : 2 * unit(generator);
    Matrix products(1, std::vector<double>(n)), fromDense(1, std::vector<double>(n, 0.0));
    std::vector<double> v(n);
    for (double& e : v) e = unit(generator);
    // The product is added to products[0], which starts at zero, and uses the full Hessian, not
    // the halved-diagonal form of the triplets.
    objective.addHessianTimesVector(v, products[0], weight);
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = 0; j < n; ++j) fromDense[0][i] += weight * dense[i][j] * v[j];
    }
    expectClose(products, fromDense, 1e-12, where + ": Hessian product");
  }
}

// With the weights DSYEV gives (a_i = max(0, -lambda_min) of the form's
// matrix on its quadratic variables), the relaxation is convex and lies
// below the objective on the box; with a penalty it does so wherever the
// penalised row holds.
TEST(ObjectiveRelaxationTest, ConvexifyingWeightsUnderestimateOnTheBox) {
  std::mt19937_64 generator(8081);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  constexpr std::uint64_t n = Instance::n;
  int pointsOnTheRow = 0;
  for (int instance = 0; instance < 150; ++instance) {
    Instance data(generator, instance % 2);
    ObjectiveRelaxation objective(data.q, data.lower, data.upper);
    const std::uint64_t m = data.q.nbQuadraticVariables;
    // The form's symmetric matrix on the quadratic variables: half the
    // Hessian of q.
    Matrix form(m, std::vector<double>(m, 0.0));
    for (std::uint64_t t = 0; t < data.q.nbQuadratic; ++t) {
      // Positions among the quadratic variables, not variable numbers, because the matrix is m by
      // m.
      const std::uint64_t i = data.q.quadFirstPositions[t], j = data.q.quadSecondPositions[t];
      const double c = data.q.quadCoefficients[t];
      if (i == j) {
        form[i][i] += c;
      } else {
        // An off-diagonal coefficient is split over both halves: 2 x0 x1 becomes [[0, 1], [1, 0]]
        // with eigenvalues -1 and 1, so the weight is 1 and the shifted matrix [[1, 1], [1, 1]]
        // has smallest eigenvalue 0.
        form[i][j] += c / 2;
        form[j][i] += c / 2;
      }
    }
    const double smallest = m == 0 ? 0.0 : eigenvalues(form).front();
    // Adding a (x - l)(x - u) shifts the diagonal of the form by a, and the term is at most zero
    // inside the box. The tiny factor leaves room for rounding in the computed eigenvalue.
    for (double& a : objective.relaxation.perturbation) a = std::max(0.0, -smallest) * (1 + 1e-12);
    data.attach(objective, 2 * (unit(generator) + 1));
    const std::string where = "instance " + std::to_string(instance) + ": " + data.text;

    const Matrix hessian = denseHessian(objective, n);
    double scale = 1.0;
    for (const auto& row : hessian) {
      for (const double h : row) scale = std::max(scale, std::fabs(h));
    }
    // The smallest eigenvalue is often zero in exact arithmetic, so a small negative result
    // relative to the largest entry is accepted.
    EXPECT_GE(eigenvalues(hessian).front(), -1e-12 * scale) << where;

    for (int k = 0; k < 20; ++k) {
      std::vector<double> x = data.pointIn(generator);
      if (!data.rows.empty()) {
        // Solve the row for its last variable; keep the point if it stays
        // in the box.
        const SparseLinearEq& row = data.rows.front();
        const std::uint64_t last = row.indices.back();
        double rest = row.constant;
        for (std::uint64_t t = 0; t + 1 < row.nbTerms; ++t) rest += row.coefficients[t] * x[row.indices[t]];
        // The row's indices are distinct, so rest does not depend on x[last]. For 1 + 2 x0 - 4 x3
        // with x0 = 0.5, rest is 2 and x3 = 0.5, which makes the residual zero and removes the
        // penalty.
        x[last] = -rest / row.coefficients.back();
        // Written as a negated range check so that a NaN is skipped as well.
        if (!(x[last] >= data.lower[last] && x[last] <= data.upper[last])) continue;
        ++pointsOnTheRow;
      }
      // The constant is added back because the exact objective includes it.
      const double relaxed = valueOf(objective, x) + data.q.constant;
      const double exact = static_cast<double>(data.objectiveAt(x));
      EXPECT_LE(relaxed, exact + 1e-9 * (1 + std::fabs(exact))) << where << " at point " << k;
    }
  }
  // Points that leave the box are skipped, so this makes sure that enough of them were really
  // compared.
  EXPECT_GT(pointsOnTheRow, 100);
}

// A zero weight adds nothing to the value and the gradient but refreshes
// the residuals; the gradient follows the residuals of the last value call,
// so the order value, derivatives, gradient at one point gives the
// gradient there whatever was evaluated before.
TEST(ObjectiveRelaxationTest, ResidualCacheAndCallOrder) {
  SparseQuadraticFunction q = prepared(0, {{1, 1}}, {{0, 0, 1}}, 2);
  const std::vector<double> lower = {-2, -2}, upper = {2, 2};
  const SparseLinearEq row = linearRow(-1, {0, 1}, {1, 2});  // x0 + 2 x1 - 1
  struct Case {
    const char* name;
    double rho;
    std::vector<double> before;  // the point evaluated first
    double value;                // at (1, 1), without the constant
    std::vector<double> gradient;
  };
  // At (1, 1): x0^2 + x1 = 2, residual 2; gradient (2, 1) + 4 rho (1, 2).
  const Case cases[] = {
      {"zero weight", 0.0, {0, 0}, 2.0, {2, 1}},
      {"weight 1 after another point", 1.0, {-1, 0.5}, 6.0, {6, 9}},
      {"weight 0.5 after the same point", 0.5, {1, 1}, 4.0, {4, 5}},
  };
  for (const Case& c : cases) {
    ObjectiveRelaxation objective(q, lower, upper);
    objective.penalty.penaltyRows = {&row};
    objective.penalty.rho = c.rho;
    // Leaves residuals of another point in the cache. For (-1, 0.5) the residual is -1; if it
    // survived, the gradient at (1, 1) would be (2, 1) - 2 (1, 2) = (0, -3) instead of (6, 9).
    objective.value(c.before);
    objective.prepareDerivatives(c.before);
    EXPECT_EQ(valueOf(objective, {1, 1}), c.value) << c.name;
    // Holds for rho = 0 too: the residual 1 + 2 - 1 = 2 is stored even though it adds nothing to
    // the value.
    EXPECT_EQ(objective.penalty.penaltyValues, (std::vector<double>{2})) << c.name;
    objective.prepareDerivatives({1, 1});
    std::vector<double> g(2, 0.0);
    objective.addGradientPlain(g);
    EXPECT_EQ(g, c.gradient) << c.name;
  }
}

// A stale residual is what the gradient reads: derivatives at a point whose
// value was not taken keep the penalty part of the last value call.
TEST(ObjectiveRelaxationTest, GradientReadsTheResidualsOfTheLastValueCall) {
  SparseQuadraticFunction q = prepared(0, {}, {{0, 0, 1}}, 1);
  const std::vector<double> lower = {-2}, upper = {2};
  const SparseLinearEq row = linearRow(0, {0}, {1});  // x0
  ObjectiveRelaxation objective(q, lower, upper);
  objective.penalty.penaltyRows = {&row};
  objective.penalty.rho = 1;
  objective.value({1});
  // Only the form's part moves to 0.5. Had the residual been refreshed as well, the gradient would
  // be 1 + 2 * 0.5 = 2.
  objective.prepareDerivatives({0.5});
  std::vector<double> g(1, 0.0);
  objective.addGradientPlain(g);
  // 2 * 0.5 from the form at 0.5, 2 * 1 * 1 from the residual at 1.
  EXPECT_EQ(g, (std::vector<double>{3}));
}

}  // namespace objective_relaxation_test
}  // namespace vorlan
