// Derivative checks shared by the relaxation row tests: the gradient and
// Hessian of a constraint against central finite differences of its value,
// and every storage form of its derivatives (accumulators, dense, sparse
// values through a pattern, products, outer products) against them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"

namespace vorlan {
namespace relaxation_derivative_checks {

using Matrix = std::vector<std::vector<double>>;

// constant + linear + quadratic over n variables, prepared.
inline SparseQuadraticFunction prepared(double constant, std::vector<QuadraticExpression::LinearTerm> linear,
                                        std::vector<QuadraticExpression::QuadraticTerm> quadratic, std::uint64_t n) {
  QuadraticExpression e;
  e.constant = constant;
  e.linearTerms = std::move(linear);
  e.quadraticTerms = std::move(quadratic);
  SparseQuadraticFunction f(e);
  // One entry more than there are quadratic terms, so the scratch space is not empty even for a
  // purely linear function. The position map below has one entry per variable, so n must exceed
  // the largest variable index in the terms.
  std::vector<std::uint64_t> sortSpace(f.nbQuadratic + 1);
  std::vector<std::uint64_t> positionMap(n, SparseQuadraticFunction::kNoPosition);
  f.prepare(sortSpace, positionMap);
  return f;
}

// Spreads the row's sparse gradient over the coordinates of p. The row is evaluated before its
// derivatives are computed, and it stays at p afterwards, which checkDerivativeForms relies on.
// Entries are summed, so an index listed twice adds up and a variable the row does not use keeps
// 0.
inline std::vector<double> gradientAt(FactoredConstraint& row, const std::vector<double>& p) {
  row.evaluate(p);
  row.computeDerivatives(p);
  std::vector<std::uint64_t> indices;
  std::vector<double> values;
  row.getGradient(&indices, &values);
  std::vector<double> g(p.size(), 0.0);
  for (std::size_t k = 0; k < indices.size(); ++k) g[indices[k]] += values[k];
  return g;
}

// Column i: the central difference of f along coordinate i.
template <class F>
Matrix differences(const std::vector<double>& p, F f) {
  Matrix columns;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // The step grows with the coordinate: 1e-5 while |p[i]| is at most 1, but 4e-5 at p[i] = 4.
    const double h = 1e-5 * std::max(1.0, std::fabs(p[i]));
    std::vector<double> up = p, down = p;
    up[i] += h;
    down[i] -= h;
    const std::vector<double> a = f(up), b = f(down);
    std::vector<double> column(a.size());
    // Dividing by up[i] - down[i] rather than 2h uses the step really taken once p[i] + h and p[i]
    // - h have been rounded.
    for (std::size_t k = 0; k < a.size(); ++k) column[k] = (a[k] - b[k]) / (up[i] - down[i]);
    columns.push_back(column);
  }
  return columns;
}

// The tolerance is relative to b, the expected side, where its entry exceeds 1 in magnitude, and
// absolute below that: at 1e-13 an expected 50 allows 5e-12. A size mismatch returns from this
// function only, so the caller goes on to its next check.
inline void expectClose(const Matrix& a, const Matrix& b, double tolerance, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(a[i].size(), b[i].size()) << what;
    for (std::size_t j = 0; j < a[i].size(); ++j) {
      EXPECT_NEAR(a[i][j], b[i][j], tolerance * std::max(1.0, std::fabs(b[i][j])))
          << what << ", entry (" << i << ", " << j << ")";
    }
  }
}

// The symmetric matrix of pattern entries and sparse values (one triangle,
// diagonal at half value).
inline Matrix fromPattern(const SparsityPattern& pattern, const std::vector<double>& values, std::uint64_t n) {
  // Entry k of the pattern pairs with values[k]. Values 1.5 at (0, 0) and 4 at (0, 1) give 3 on
  // the diagonal and 4 on both sides of it; repeated positions add up.
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::size_t k = 0; k < pattern.entries().size(); ++k) {
    const auto& e = pattern.entries()[k];
    if (e.row == e.column) {
      m[e.row][e.row] += 2 * values[k];
    } else {
      m[e.row][e.column] += values[k];
      m[e.column][e.row] += values[k];
    }
  }
  return m;
}

// hessian: the row's true Hessian at p, as the caller reads it from the
// row's triples (their convention differs by kind); checked against
// differences of the gradient, then every other form against it. w is the
// weight passed to the weighted operations.
inline void checkDerivativeForms(FactoredConstraint& row, const std::vector<double>& p, const Matrix& hessian,
                                 double w, const std::string& where) {
  const std::uint64_t n = p.size();
  const Matrix fdGradient = differences(p, [&](const std::vector<double>& q) {
    return std::vector<double>{row.evaluate(q)};
  });
  // Column j holds the change of the whole gradient along x_j, so the second derivative by x_i and
  // x_j is read from fdHessian[j][i].
  const Matrix fdHessian = differences(p, [&](const std::vector<double>& q) { return gradientAt(row, q); });
  // The differences above left the row at shifted points, and the accumulating calls below take no
  // point of their own, so the row has to return to p first.
  const std::vector<double> g = gradientAt(row, p);  // leaves the caches at p
  for (std::uint64_t i = 0; i < n; ++i) {
    EXPECT_NEAR(g[i], fdGradient[i][0], 1e-6 * std::max(1.0, std::fabs(g[i]))) << where << ": d/dx" << i;
    for (std::uint64_t j = 0; j < n; ++j) {
      EXPECT_NEAR(hessian[i][j], fdHessian[j][i], 1e-5 * std::max(1.0, std::fabs(hessian[i][j])))
          << where << ": d2/dx" << i << "dx" << j;
    }
  }
  Matrix wh(n, std::vector<double>(n)), wgg(n, std::vector<double>(n));
  std::vector<double> wg(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    wg[i] = w * g[i];
    for (std::uint64_t j = 0; j < n; ++j) {
      wh[i][j] = w * hessian[i][j];
      wgg[i][j] = w * g[i] * g[j];
    }
  }
  std::vector<double> plain(n, 0.0);
  row.addScaledGradientUncompensated(plain, w);
  expectClose({plain}, {wg}, 1e-14, where + ": uncompensated gradient");
  std::vector<CompensatedPair> acc(n);
  row.addScaledGradient(acc, w);
  std::vector<double> sums(n);
  for (std::uint64_t i = 0; i < n; ++i) sums[i] = acc[i].sum + acc[i].error;
  expectClose({sums}, {wg}, 1e-14, where + ": compensated gradient");

  // Both triangles are read, so a dense form that filled only one would fail against the full
  // symmetric reference.
  const auto denseOf = [n](const DenseMatrix& m) {
    Matrix rows(n, std::vector<double>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = 0; j < n; ++j) rows[i][j] = m.at(i, j);
    }
    return rows;
  };
  DenseMatrix dense{n, std::vector<double>(n * n, 0.0)};
  row.addScaledHessianDense(dense, w);
  expectClose(denseOf(dense), wh, 1e-13, where + ": dense Hessian");
  DenseMatrix outer{n, std::vector<double>(n * n, 0.0)};
  row.addScaledPenaltyHessianDense(outer, w);
  expectClose(denseOf(outer), wgg, 1e-13, where + ": dense outer product");

  std::vector<double> v(n);
  // Gives 0.5, -1.25, 3, 1.25, 5.5 for five variables: unequal, nonzero and of both signs, so a
  // swapped or dropped column shows in the product.
  for (std::uint64_t i = 0; i < n; ++i) v[i] = 0.5 + static_cast<double>(i) * 1.25 - (i % 2 ? 3.0 : 0.0);
  std::vector<double> hv(n, 0.0), ggv(n, 0.0), product(n, 0.0), outerProduct(n, 0.0);
  for (std::uint64_t i = 0; i < n; ++i) {
    for (std::uint64_t j = 0; j < n; ++j) {
      hv[i] += wh[i][j] * v[j];
      ggv[i] += wgg[i][j] * v[j];
    }
  }
  row.addScaledHessianProduct(v, product, w);
  expectClose({product}, {hv}, 1e-12, where + ": Hessian product");
  row.addScaledPenaltyHessianProduct(v, outerProduct, w);
  expectClose({outerProduct}, {ggv}, 1e-12, where + ": outer product times vector");

  for (const bool penalty : {false, true}) {
    SparsityPattern pattern;
    if (penalty) {
      row.addPenaltyHessianPattern(pattern);
    } else {
      row.addHessianPattern(pattern);
    }
    const std::uint64_t entries = penalty ? row.nbPenaltyHessianEntries() : row.nbHessianEntries();
    // A wrong count ends the check here, because the positions and values below are sized by it
    // and then read by pattern index.
    ASSERT_EQ(pattern.entries().size(), entries) << where;
    std::vector<std::uint64_t> positions(entries);
    // With the identity map the k-th value lands in values[k], beside pattern entry k, which is
    // the pairing fromPattern expects.
    for (std::uint64_t k = 0; k < entries; ++k) positions[k] = k;
    std::vector<double> values(entries, 0.0);
    HessianValueCursor cursor{0, &positions, &values};
    if (penalty) {
      row.addScaledPenaltyHessianValues(cursor, w);
    } else {
      row.addScaledHessianValues(cursor, w);
    }
    EXPECT_EQ(cursor.entry, entries) << where;
    // Skipping must move the cursor exactly as far as writing does. It runs before the values are
    // compared, so anything it wrote there would show as well.
    HessianValueCursor skipped{0, &positions, &values};
    if (penalty) {
      row.skipPenaltyHessianValues(skipped);
    } else {
      row.skipHessianValues(skipped);
    }
    EXPECT_EQ(skipped.entry, entries) << where;
    expectClose(fromPattern(pattern, values, n), penalty ? wgg : wh, 1e-13,
                where + (penalty ? ": sparse outer product" : ": sparse Hessian"));
  }
}

}  // namespace relaxation_derivative_checks
}  // namespace vorlan
