/*
 * Checks the row types SparseQuadraticEq and SparseQuadraticIneq, from values and derivatives to
 * structural queries and presolve operations. Expected derivatives come from independent formulas
 * on the original QuadraticExpression and from finite differences. The derivative tests keep a
 * fixed order: prepareFor, evaluate(x), computeDerivatives(x), then the add and get calls, which
 * read what the row holds for that point. Sparse Hessians take two phases: rows append index pairs
 * to a SparsityPattern, finalize merges them, and a HessianValueCursor then walks the entries in
 * the same order to add the values. fromPattern expands the stored triangle again so that it can
 * be compared with a full matrix.
 */
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredDomain.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparsityPattern.h"
#include "nonlinear/minlp/branching/DirectionTracker.h"

#include "../RelationTestSupport.h"

namespace vorlan {
namespace sparse_quadratic_constraint_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Matrix = std::vector<std::vector<double>>;

using relation_test_support::fillDomain;
using relation_test_support::make;
using relation_test_support::prepareFor;

// A random normalised quadratic row over n variables (diagonal terms
// likely), its instance text for failure messages.
QuadraticExpression randomRow(std::mt19937_64& rng, std::uint64_t n) {
  // The bounds are inclusive and unsigned, so n must be at least 1: n = 0 would wrap n - 1 to the
  // largest 64-bit value. The tests draw n as 1 + rng() % 6.
  std::uniform_int_distribution<std::uint64_t> var(0, n - 1);
  std::uniform_real_distribution<double> coef(-4.0, 4.0);
  QuadraticExpression e;
  e.constant = coef(rng);
  // Between 0 and 4 linear terms are drawn and a variable may come up more than once, so purely
  // quadratic rows occur as well as rows with repeated terms to combine.
  for (int k = static_cast<int>(rng() % 5); k > 0; --k) e.addTerm(var(rng), coef(rng));
  for (int k = static_cast<int>(1 + rng() % 7); k > 0; --k) {
    const std::uint64_t i = var(rng);
    // One draw in three forces a square. Otherwise the second index is drawn on its own, so it can
    // be smaller than i or even equal to it.
    e.quadraticTerms.push_back({i, rng() % 3 == 0 ? i : var(rng), coef(rng)});
  }
  // The raw pairs come in either order and may repeat, while the derivative test below expects
  // getHessian to report row <= column.
  e.normalize();
  return e;
}

std::string describe(const QuadraticExpression& e, const std::vector<double>& x) {
  std::ostringstream s;
  // Seventeen significant digits identify a double uniquely, so a failing point can be typed back
  // in exactly. The precision applies to the values of x only, because toString returns finished
  // text with its own shorter number format.
  s.precision(17);
  s << SparseQuadraticFunction(e).toString() << "\nat x =";
  for (const double v : x) s << " " << v;
  return s.str();
}

// The symbolic derivatives of the expression: gradient by variable and the
// full Hessian (2q on the diagonal, q in both off-diagonal halves).
std::vector<double> symbolicGradient(const QuadraticExpression& e, const std::vector<double>& x) {
  // A square needs no case of its own: with i == j both updates below hit the same entry and add
  // up to 2 q x_i. For 3 x0^2 at x0 = 2 that is 6 + 6 = 12.
  std::vector<double> g(x.size(), 0.0);
  for (const auto& t : e.linearTerms) g[t.variable] += t.coefficient;
  for (const auto& q : e.quadraticTerms) {
    g[q.i] += q.coefficient * x[q.j];
    g[q.j] += q.coefficient * x[q.i];
  }
  return g;
}

Matrix symbolicHessian(const QuadraticExpression& e, std::uint64_t n) {
  Matrix h(n, std::vector<double>(n, 0.0));
  for (const auto& q : e.quadraticTerms) {
    // Without this split the else branch would add q twice to the diagonal, which happens to be
    // right as well; the explicit 2q keeps the rule visible.
    if (q.i == q.j) {
      h[q.i][q.i] += 2.0 * q.coefficient;
    } else {
      h[q.i][q.j] += q.coefficient;
      h[q.j][q.i] += q.coefficient;
    }
  }
  return h;
}

// The full matrix S + S^T of a finalised pattern's values.
Matrix fromPattern(const SparsityPattern& p, std::uint64_t n) {
  Matrix m(n, std::vector<double>(n, 0.0));
  for (std::uint64_t k = 0; k < p.nbEntries(); ++k) {
    const std::uint64_t lo = p.entryLower()[k];
    const std::uint64_t up = p.entryUpper()[k];
    const double v = p.entryValues()[k];
    // The pattern keeps one triangle with q, not 2q, on its diagonal, so S + S^T doubles the
    // diagonal entry. A stored 3 at (0, 0), from 3 x0^2, becomes the second derivative 6.
    if (lo == up) {
      m[lo][lo] += 2.0 * v;
    } else {
      m[lo][up] += v;
      m[up][lo] += v;
    }
  }
  return m;
}

// The size is taken from want, so got must have at least as many rows and columns. EXPECT_NEAR
// does not stop the loop, and one call therefore reports all differing places.
void expectMatrixNear(const Matrix& got, const Matrix& want, double tolerance, const char* what) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    for (std::size_t j = 0; j < want.size(); ++j) {
      EXPECT_NEAR(got[i][j], want[i][j], tolerance) << what << " at (" << i << ", " << j << ")";
    }
  }
}

Matrix toMatrix(const DenseMatrix& d) {
  Matrix m(d.dimension, std::vector<double>(d.dimension));
  for (std::uint64_t i = 0; i < d.dimension; ++i) {
    // Reading through at(i, j) keeps the comparison independent of how DenseMatrix lays out its
    // values.
    for (std::uint64_t j = 0; j < d.dimension; ++j) m[i][j] = d.at(i, j);
  }
  return m;
}

// Gradients and Hessians of random quadratic rows, in every storage form,
// against central finite differences (exact up to rounding for a
// quadratic) and the symbolic derivatives.
TEST(SparseQuadraticConstraintTest, DerivativesMatchFiniteDifferencesAndSymbolicForms) {
  // The seed is fixed, so repeated runs see the same instances. The engine's sequence is set by
  // the C++ standard but the mapping of the uniform distributions is not, so another standard
  // library may draw other rows.
  std::mt19937_64 rng(1618);
  std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
  for (int round = 0; round < 200; ++round) {
    const std::uint64_t n = 1 + rng() % 6;
    const QuadraticExpression e = randomRow(rng, n);
    std::vector<double> x(n);
    for (double& v : x) v = coordinate(rng);
    SCOPED_TRACE(describe(e, x));
    SparseQuadraticIneq row(e);
    // The derivative and pattern calls below all come after this preparation for n variables,
    // which has to match the length of x.
    prepareFor(row, n);
    const double value = row.evaluate(x);
    // The tolerance grows with the value but never falls below 1e-12: a value of 50 allows 5e-11,
    // a value of 0.01 still allows 1e-12. This keeps near-cancelling rows from failing on a purely
    // relative bound.
    EXPECT_NEAR(value, e.evaluate(x), 1e-12 * std::max(1.0, std::fabs(value)));
    // The derivatives are taken at the point that was just evaluated. The test repeats this pair
    // of calls whenever it moves to another point.
    row.computeDerivatives(x);

    // Gradient: uncompensated, compensated and copied forms.
    std::vector<double> g(n, 0.0);
    // The call adds into g, so g has to start at zero for the result to be the gradient itself.
    row.addScaledGradientUncompensated(g, 1.0);
    const std::vector<double> symbolic = symbolicGradient(e, x);
    // A central difference has no truncation error on a quadratic, which leaves rounding. Values
    // stay near 150 at most (4 + 4 * 8 + 7 * 16 = 148), where doubles are about 3e-14 apart;
    // divided by 2h = 2e-4 that is about 1.4e-10, well below the 1e-7 allowed.
    const double h = 1e-4;
    for (std::uint64_t v = 0; v < n; ++v) {
      std::vector<double> up = x;
      std::vector<double> down = x;
      up[v] += h;
      down[v] -= h;
      const double fd = (row.evaluate(up) - row.evaluate(down)) / (2.0 * h);
      EXPECT_NEAR(g[v], fd, 1e-7) << "d/dx" << v;
      EXPECT_NEAR(g[v], symbolic[v], 1e-12) << "d/dx" << v;
    }
    // The loop above left the row evaluated at a shifted point. Both calls are repeated at x so
    // that the gradient forms read next belong to x.
    row.evaluate(x);
    row.computeDerivatives(x);
    std::vector<CompensatedPair> acc(n);
    row.addScaledGradient(acc, -2.0);
    // The value of a compensated pair is sum plus error, so reading sum alone would ignore the
    // correction. The weight -2 shows that both size and sign of the factor are applied.
    for (std::uint64_t v = 0; v < n; ++v) EXPECT_NEAR(acc[v].sum + acc[v].error, -2.0 * symbolic[v], 1e-12);
    std::vector<std::uint64_t> indices;
    std::vector<double> values;
    row.getGradient(&indices, &values);
    // This has to stop the test on failure, because the loop below uses indices and values side by
    // side.
    ASSERT_EQ(indices.size(), row.nbVariables());
    // A set drops repeats, so equal sizes mean that no variable is listed twice: {0, 2, 0} would
    // give 2 against 3.
    EXPECT_EQ(std::set<std::uint64_t>(indices.begin(), indices.end()).size(), indices.size());
    // Exact equality is justified here: g was accumulated from zero with weight 1, which changes
    // no bit of the entries that getGradient copies.
    for (std::size_t a = 0; a < indices.size(); ++a) EXPECT_EQ(values[a], g[indices[a]]);

    // Hessian: dense, sparse through the pattern, product, triples, and the
    // finite differences of the gradient.
    const double s = 1.5;
    const Matrix H = symbolicHessian(e, n);
    Matrix sH = H;
    for (auto& r : sH) {
      for (double& v : r) v *= s;
    }
    // The Hessian calls add to their target, so the matrix starts as n * n zeros.
    DenseMatrix dense{n, std::vector<double>(n * n, 0.0)};
    row.addScaledHessianDense(dense, s);
    expectMatrixNear(toMatrix(dense), sH, 1e-12, "dense Hessian");
    SparsityPattern pattern(n);
    row.addHessianPattern(pattern);
    // Before finalize the count covers entries as they were appended. It has to agree with
    // nbHessianEntries, the number by which the row moves the cursor in the value phase.
    EXPECT_EQ(pattern.entryCount(), row.nbHessianEntries());
    // Positions of the merged entries are settled here, so the cursor is taken only afterwards.
    pattern.finalize();
    HessianValueCursor cursor = pattern.valueCursor();
    row.addScaledHessianValues(cursor, s);
    // One step per appended entry is the contract that lets several rows share a cursor; a row
    // that stops short would shift the values of its successors.
    EXPECT_EQ(cursor.entry, row.nbHessianEntries());
    expectMatrixNear(fromPattern(pattern, n), sH, 1e-12, "sparse Hessian");
    std::vector<double> direction(n);
    for (double& v : direction) v = coordinate(rng);
    std::vector<double> product(n, 0.0);
    row.addScaledHessianProduct(direction, product, s);
    for (std::uint64_t i = 0; i < n; ++i) {
      double want = 0.0;
      for (std::uint64_t j = 0; j < n; ++j) want += sH[i][j] * direction[j];
      EXPECT_NEAR(product[i], want, 1e-12) << "H v at " << i;
    }
    std::vector<std::uint64_t> hr;
    std::vector<std::uint64_t> hc;
    std::vector<double> hv;
    row.getHessian(&hr, &hc, &hv);
    Matrix fromTriples(n, std::vector<double>(n, 0.0));
    for (std::size_t k = 0; k < hr.size(); ++k) {
      EXPECT_LE(hr[k], hc[k]);
      // The triples carry the term coefficient q on the diagonal as well, hence the doubling. They
      // are unscaled and are compared with H, not with sH.
      if (hr[k] == hc[k]) {
        fromTriples[hr[k]][hr[k]] += 2.0 * hv[k];
      } else {
        fromTriples[hr[k]][hc[k]] += hv[k];
        fromTriples[hc[k]][hr[k]] += hv[k];
      }
    }
    expectMatrixNear(fromTriples, H, 1e-12, "Hessian triples");
    for (std::uint64_t j = 0; j < n; ++j) {
      std::vector<double> up = x;
      std::vector<double> down = x;
      up[j] += h;
      down[j] -= h;
      std::vector<double> gUp(n, 0.0);
      std::vector<double> gDown(n, 0.0);
      // The row holds one gradient at a time, so each shifted point needs its own evaluate and
      // computeDerivatives before the gradient is added to its own zeroed vector.
      row.evaluate(up);
      row.computeDerivatives(up);
      row.addScaledGradientUncompensated(gUp, 1.0);
      row.evaluate(down);
      row.computeDerivatives(down);
      row.addScaledGradientUncompensated(gDown, 1.0);
      for (std::uint64_t i = 0; i < n; ++i) {
        // The difference over x_j gives column j of the Hessian, which ties computeDerivatives to
        // the second derivatives without using either Hessian routine.
        EXPECT_NEAR((gUp[i] - gDown[i]) / (2.0 * h), H[i][j], 1e-7) << "d2/dx" << i << "dx" << j;
      }
    }

    // Penalty Hessian g g^T: dense, sparse and product.
    row.evaluate(x);
    row.computeDerivatives(x);
    Matrix ggT(n, std::vector<double>(n));
    for (std::uint64_t i = 0; i < n; ++i) {
      for (std::uint64_t j = 0; j < n; ++j) ggT[i][j] = s * symbolic[i] * symbolic[j];
    }
    DenseMatrix penaltyDense{n, std::vector<double>(n * n, 0.0)};
    row.addScaledPenaltyHessianDense(penaltyDense, s);
    // Entries of g g^T are products of two gradient entries and can be far larger than those of H,
    // so the tolerance is ten times wider than above.
    expectMatrixNear(toMatrix(penaltyDense), ggT, 1e-11, "dense penalty Hessian");
    SparsityPattern penaltyPattern(n);
    row.addPenaltyHessianPattern(penaltyPattern);
    EXPECT_EQ(penaltyPattern.entryCount(), row.nbPenaltyHessianEntries());
    penaltyPattern.finalize();
    EXPECT_EQ(penaltyPattern.nbEntries(), row.nbPenaltyHessianEntries());  // distinct variables: no pair twice
    HessianValueCursor penaltyCursor = penaltyPattern.valueCursor();
    row.addScaledPenaltyHessianValues(penaltyCursor, s);
    EXPECT_EQ(penaltyCursor.entry, row.nbPenaltyHessianEntries());
    // fromPattern doubles the diagonal, so agreement here requires the stored diagonal entry to be
    // half of s g_i^2, while an off-diagonal entry holds the full s g_i g_j.
    expectMatrixNear(fromPattern(penaltyPattern, n), ggT, 1e-11, "sparse penalty Hessian");
    std::vector<double> penaltyProduct(n, 0.0);
    row.addScaledPenaltyHessianProduct(direction, penaltyProduct, s);
    for (std::uint64_t i = 0; i < n; ++i) {
      double want = 0.0;
      for (std::uint64_t j = 0; j < n; ++j) want += ggT[i][j] * direction[j];
      EXPECT_NEAR(penaltyProduct[i], want, 1e-11) << "g g^T v at " << i;
    }
  }
}

// Several rows share one pattern, as in a model: each (min, max) pair is
// held once, and in the value phase a row whose weight is 0 skips its
// values (or adds zeros), still advancing the cursor by its entry count so
// that the rows after it land on their own entries.
TEST(SparseQuadraticConstraintTest, SharedPatternHoldsEachPairOnceAndZeroWeightsKeepTheCursorAligned) {
  std::mt19937_64 rng(2718);
  for (int round = 0; round < 100; ++round) {
    const std::uint64_t n = 1 + rng() % 6;
    std::vector<QuadraticExpression> expressions;
    std::vector<std::unique_ptr<SparseQuadraticConstraint>> rows;
    std::vector<double> weights;
    std::ostringstream instance;
    for (int k = static_cast<int>(1 + rng() % 4); k > 0; --k) {
      expressions.push_back(randomRow(rng, n));
      // Equalities and inequalities are mixed behind the base pointer, so the shared pattern is
      // filled through the common interface.
      if (rng() % 2 == 0) {
        rows.push_back(std::make_unique<SparseQuadraticEq>(expressions.back()));
      } else {
        rows.push_back(std::make_unique<SparseQuadraticIneq>(expressions.back()));
      }
      prepareFor(*rows.back(), n);
      // About one row in three gets weight 0, which is the case that could leave the cursor
      // misaligned.
      weights.push_back(rng() % 3 == 0 ? 0.0 : std::uniform_real_distribution<double>(-2.0, 2.0)(rng));
      instance << "\nweight " << weights.back() << ": " << rows.back()->toString();
    }
    SCOPED_TRACE("n " + std::to_string(n) + instance.str());
    std::vector<double> x(n);
    for (double& v : x) v = std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
    SparsityPattern pattern(n);
    std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
    for (const auto& row : rows) {
      // Each row appends its Hessian entries first and its penalty entries second. The value phase
      // below has to follow the same order, since the cursor identifies entries by their position
      // alone.
      row->addHessianPattern(pattern);
      row->addPenaltyHessianPattern(pattern);
      std::vector<std::uint64_t> r;
      std::vector<std::uint64_t> c;
      row->getHessian(&r, &c, nullptr);
      // minmax maps (3, 1) and (1, 3) to the same pair, and the set then keeps one of them. This
      // is the reference for what finalize should merge.
      for (std::size_t k = 0; k < r.size(); ++k) pairs.insert(std::minmax(r[k], c[k]));
      std::vector<std::uint64_t> vars;
      row->getGradient(&vars, nullptr);
      for (const std::uint64_t a : vars) {
        // The inner loop also reaches a == b, so the diagonal pair of each variable is included,
        // as g g^T requires.
        for (const std::uint64_t b : vars) pairs.insert(std::minmax(a, b));
      }
    }
    pattern.finalize();
    ASSERT_EQ(pattern.nbEntries(), pairs.size());
    std::uint64_t k = 0;
    // The set iterates by lower index and then by upper index, so this also checks the storage
    // order of the pattern, for example (0, 0), (0, 2), (1, 1).
    for (const auto& [lo, up] : pairs) {
      EXPECT_EQ(pattern.entryLower()[k], lo);
      EXPECT_EQ(pattern.entryUpper()[k], up);
      ++k;
    }
    Matrix want(n, std::vector<double>(n, 0.0));
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Matrix H = symbolicHessian(expressions[r], n);
      const std::vector<double> g = symbolicGradient(expressions[r], x);
      for (std::uint64_t i = 0; i < n; ++i) {
        // A row's weight multiplies both of its parts, because the value phase passes the same
        // factor to the Hessian and to the penalty Hessian.
        for (std::uint64_t j = 0; j < n; ++j) want[i][j] += weights[r] * (H[i][j] + g[i] * g[j]);
      }
    }
    for (const bool skipZeroWeights : {true, false}) {
      // The second pass reuses the finalised pattern. The values have to start from zero again, or
      // they would come out as twice want.
      pattern.beginValues();
      HessianValueCursor cursor = pattern.valueCursor();
      for (std::size_t r = 0; r < rows.size(); ++r) {
        rows[r]->evaluate(x);
        rows[r]->computeDerivatives(x);
        // The first pass skips rows of weight 0 and the second adds their zeros. Both must produce
        // the same matrix and the same final cursor.
        if (weights[r] == 0.0 && skipZeroWeights) {
          rows[r]->skipHessianValues(cursor);
          rows[r]->skipPenaltyHessianValues(cursor);
        } else {
          rows[r]->addScaledHessianValues(cursor, weights[r]);
          rows[r]->addScaledPenaltyHessianValues(cursor, weights[r]);
        }
      }
      // The cursor counts appended entries including those merged away, so it ends at the
      // pattern's next stamp and not at nbEntries.
      EXPECT_EQ(cursor.entry, pattern.nextStamp());
      expectMatrixNear(fromPattern(pattern, n), want, 1e-10, skipZeroWeights ? "skipped" : "zero-weighted");
    }
  }
}

// Overflow reads as violated: a residual that is infinite or NaN comes
// back as +infinity, which no equality or inequality accepts.
TEST(SparseQuadraticConstraintTest, OverflowReadsAsViolated) {
  struct Case {
    const char* name;
    QuadraticExpression e;
    std::vector<double> x;
  };
  // In the first case 1e308 + 1e308 exceeds the largest double, about 1.8e308. The negative case
  // matters for inequalities, since a residual of -infinity would pass "<= tolerance". In "inf -
  // inf" the products at x = 10 are already infinite with opposite signs, and their sum is NaN.
  const Case cases[] = {
      {"sum overflows", make(0.0, {{0, 1e308}, {1, 1e308}}), {1.0, 1.0}},
      {"negative overflow", make(0.0, {{0, -1e308}, {1, -1e308}}), {1.0, 1.0}},
      {"inf - inf", make(0.0, {{0, 1e308}, {1, -1e308}}, {{0, 1, 1e308}}), {10.0, 10.0}},
      {"square overflows", make(-1.0, {}, {{0, 0, 1e308}}), {-10.0, 0.0}},
      {"constant NaN", make(std::numeric_limits<double>::quiet_NaN(), {{0, 1.0}}), {0.0, 0.0}},
  };
  const double tolerance = 1e-6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SparseQuadraticEq eq(c.e);
    SparseQuadraticIneq ineq(c.e);
    prepareFor(eq, 2);
    prepareFor(ineq, 2);
    const double r = eq.evaluate(c.x);
    EXPECT_EQ(r, kInf);
    // Written as a negated "<=" and not as ">", because each comparison with NaN is false: a NaN
    // residual would also count as violated in this form.
    EXPECT_FALSE(std::fabs(r) <= tolerance);  // the equality is violated
    EXPECT_EQ(ineq.evaluate(c.x), kInf);
    EXPECT_FALSE(ineq.evaluate(c.x) <= tolerance);
  }
  // Large but finite values are kept.
  SparseQuadraticEq fine(make(-1e300, {{0, 1e300}}));
  // The terms 1e300 and -1e300 are huge but finite and cancel exactly, so a large magnitude alone
  // must not trigger the infinity.
  prepareFor(fine, 1);
  EXPECT_EQ(fine.evaluate({1.0}), 0.0);
}

// ---------------------------------------------------------------------------
// Structure and presolve operations

TEST(SparseQuadraticConstraintTest, StructuralQueries) {
  SparseQuadraticEq linearEq(make(1.0, {{0, 1.0}, {2, 2.0}}));
  SparseQuadraticIneq linearIneq(make(1.0, {{0, 1.0}, {2, 2.0}}));
  prepareFor(linearEq, 3);
  prepareFor(linearIneq, 3);
  FactoredDomain domain;
  fillDomain(domain, {0, 0, 0}, {1, 1, 1}, {true, true, true});
  for (const SparseQuadraticConstraint* c : {static_cast<const SparseQuadraticConstraint*>(&linearEq),
                                             static_cast<const SparseQuadraticConstraint*>(&linearIneq)}) {
    EXPECT_TRUE(c->isLinear());
    EXPECT_TRUE(c->isConvex());
    EXPECT_FALSE(c->isMilpRepresentable(domain));
    EXPECT_FALSE(c->isMonotone(domain));
    // The size comes out as the number of terms plus one: two linear terms give 3 here, and the
    // row with one linear and two quadratic terms below gives 4.
    EXPECT_EQ(c->size(), 3u);
    EXPECT_EQ(c->nbVariables(), 2u);
    EXPECT_EQ(c->nbHessianEntries(), 0u);
    // Two variables have 2 * 3 / 2 = 3 pairs in the upper triangle including the diagonal. The
    // product cost of 4 below is two per variable, as g g^T v needs no pairs.
    EXPECT_EQ(c->nbPenaltyHessianEntries(), 3u);
    EXPECT_EQ(c->hessianProductCost(), 0u);
    EXPECT_EQ(c->penaltyHessianProductCost(), 4u);
    EXPECT_TRUE(c->isValid());
  }
  // The row is x3 + x0 x1 + 2 x1^2. It touches x0, x1 and x3 but not x2, so it has 3 variables in
  // a model of 4 and 3 * 4 / 2 = 6 penalty entries.
  SparseQuadraticEq eq(make(0.0, {{3, 1.0}}, {{0, 1, 1.0}, {1, 1, 2.0}}));
  prepareFor(eq, 4);
  EXPECT_FALSE(eq.isLinear());
  EXPECT_FALSE(eq.isConvex());
  EXPECT_EQ(eq.size(), 4u);
  EXPECT_EQ(eq.nbVariables(), 3u);
  EXPECT_EQ(eq.nbHessianEntries(), 2u);
  EXPECT_EQ(eq.nbPenaltyHessianEntries(), 6u);
  EXPECT_EQ(eq.hessianProductCost(), 2u);
  EXPECT_EQ(eq.penaltyHessianProductCost(), 6u);
  struct Curvature {
    double minEigenvalue;
    bool convex;
  };
  // The convexity test tolerates a slightly negative eigenvalue, down to and including -1.5e-8.
  // The next double below that is rejected, and so is NaN.
  for (const Curvature c : {Curvature{-1e-9, true}, Curvature{-1e-7, false}, Curvature{-kInf, false}, Curvature{0.0, true},
                           Curvature{-1.5e-8, true}, Curvature{std::nextafter(-1.5e-8, -1.0), false},
                           Curvature{std::numeric_limits<double>::quiet_NaN(), false}}) {
    SparseQuadraticIneq ineq(make(0.0, {}, {{0, 0, 1.0}}));
    ineq.minEigenvalue = c.minEigenvalue;
    EXPECT_EQ(ineq.isConvex(), c.convex) << c.minEigenvalue;
  }
  SparseQuadraticIneq flagged(make(0.0, {{0, 1.0}}));
  EXPECT_FALSE(flagged.isObjectiveBound);
  flagged.isObjectiveBound = true;
  const SparseQuadraticIneq copy = flagged;
  EXPECT_TRUE(copy.isObjectiveBound);
}

TEST(SparseQuadraticConstraintTest, NormalizeRescalesOnlyAboveTheLimit) {
  struct Case {
    double constant;
    double coefficient;
    double wantScale;
  };
  // The limit applies to magnitudes and lies somewhere between 4.5e15 and 9e15. Either the
  // quadratic coefficient or the constant can exceed it, and the whole row is then halved. Halving
  // is exact, so the checks need no tolerance.
  const Case cases[] = {{1.0, 9e15, 0.5}, {1.0, 4.5e15, 1.0}, {-9e15, 1.0, 0.5}, {1.0, 1.0, 1.0}};
  FactoredDomain domain;
  fillDomain(domain, {0, 0}, {1, 1}, {false, false});
  for (const Case& c : cases) {
    SparseQuadraticEq row(make(c.constant, {{0, 2.0}}, {{0, 1, c.coefficient}}));
    row.normalize(domain);
    EXPECT_EQ(row.constant, c.constant * c.wantScale) << c.coefficient;
    EXPECT_EQ(row.linearCoefficients[0], 2.0 * c.wantScale) << c.coefficient;
    EXPECT_EQ(row.quadCoefficients[0], c.coefficient * c.wantScale) << c.coefficient;
  }
  SparseQuadraticEq nan(make(std::numeric_limits<double>::quiet_NaN(), {{0, 1e20}}));
  nan.normalize(domain);
  // A NaN constant leaves the row unscaled, although 1e20 alone is above the limit.
  EXPECT_EQ(nan.linearCoefficients[0], 1e20);
}

TEST(SparseQuadraticConstraintTest, InferIntegrality) {
  struct Case {
    const char* name;
    QuadraticExpression e;
    std::vector<bool> integer;
    std::vector<bool> want;
  };
  // A continuous variable can be derived as integer if it is the only one left and its coefficient
  // divides the rest. In 2 x1 + 4 x2 - 6 = 0, x1 = 3 - 2 x2 is integral; in 2 x1 + 3 x2 = 0, x1 =
  // -1.5 x2 need not be. A product counts as integral only if both factors are.
  const Case cases[] = {
      {"2 x1 + 4 x2 - 6 = 0", make(-6.0, {{1, 2.0}, {2, 4.0}}), {true, false, true}, {true, true, true}},
      {"2 x1 + 3 x2 = 0", make(0.0, {{1, 2.0}, {2, 3.0}}), {true, false, true}, {true, false, true}},
      {"x1 + 0.5 x2", make(0.0, {{1, 1.0}, {2, 0.5}}), {true, false, true}, {true, false, true}},
      {"-x1 + 3 x0 x2 + 1", make(1.0, {{1, -1.0}}, {{0, 2, 3.0}}), {true, false, true}, {true, true, true}},
      {"2 x1 + 3 x0 x2", make(0.0, {{1, 2.0}}, {{0, 2, 3.0}}), {true, false, true}, {true, false, true}},
      {"2 x1 + 4 x0 x2 + 2", make(2.0, {{1, 2.0}}, {{0, 2, 4.0}}), {true, false, true}, {true, true, true}},
      {"x1 + x0 x2, x2 continuous", make(0.0, {{1, 1.0}}, {{0, 2, 1.0}}), {true, false, false}, {true, false, false}},
      {"x1 + x2, both continuous", make(0.0, {{1, 1.0}, {2, 1.0}}), {true, false, false}, {true, false, false}},
      {"x1 + 0.5 = 0", make(0.5, {{1, 1.0}}), {false, false, false}, {false, false, false}},
      {"all integer already", make(1.0, {{1, 1.0}}), {true, true, true}, {true, true, true}},
      {"0 x1 + x2", make(0.0, {{1, 0.0}, {2, 1.0}}), {true, false, true}, {true, false, true}},
      // 3000000001 does not fit a 32-bit integer: no divisibility argument.
      {"2 x1 + 3000000001", make(3000000001.0, {{1, 2.0}}), {true, false, true}, {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SparseQuadraticEq eq(c.e);
    FactoredDomain domain;
    fillDomain(domain, {0, 0, 0}, {9, 9, 9}, c.integer);
    eq.inferIntegrality(domain);
    EXPECT_EQ(domain.integer, c.want);
    SparseQuadraticIneq ineq(c.e);
    FactoredDomain unchanged;
    fillDomain(unchanged, {0, 0, 0}, {9, 9, 9}, c.integer);
    // An inequality only bounds the variable and does not fix its value, so the flags must stay as
    // they were.
    ineq.inferIntegrality(unchanged);
    EXPECT_EQ(unchanged.integer, c.integer);
  }
}

TEST(SparseQuadraticConstraintTest, PrintedRows) {
  const QuadraticExpression e = make(5.0, {{3, 2.0}}, {{1, 4, -1.0}});
  EXPECT_EQ(SparseQuadraticIneq(e).toString(), "-5 >=  + 2 x3 - x1 x4");
  EXPECT_EQ(SparseQuadraticEq(e).toString(), "-5 ==  + 2 x3 - x1 x4");
  // The constant is printed negated on the left side; a zero constant must read "0" and not "-0".
  EXPECT_EQ(SparseQuadraticEq(make(0.0, {{0, 1.0}})).toString(), "0 ==  + x0");
}

TEST(SparseQuadraticConstraintTest, RenumberingSlotsReachTheFunction) {
  SparseQuadraticIneq row(make(1.0, {{0, 1.0}, {1, 1.0}}, {{0, 1, 2.0}}));
  // The map sends both variables to index 0. The second argument is a threshold for dropping small
  // merged coefficients and removes nothing here.
  row.mergeVariables({0, 0}, 1e-12);  // x0 + x1 + 2 x0 x1 -> 2 x0 + 2 x0^2
  EXPECT_EQ(row.linearVariables, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(row.linearCoefficients, (std::vector<double>{2.0}));
  EXPECT_EQ(row.quadFirst, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(row.quadSecond, (std::vector<std::uint64_t>{0}));
  // The entry holds index, scale and offset. Expanding 1 + 2 (y1 + 2) + 2 (y1 + 2)^2 gives the
  // constant 1 + 4 + 8 = 13, the linear coefficient 2 + 8 = 10 and the square 2 y1^2.
  row.substituteVariables({{1, 1.0, 2.0}}, 0.0);  // x0 = y1 + 2
  EXPECT_EQ(row.constant, 1.0 + 4.0 + 8.0);
  EXPECT_EQ(row.linearVariables, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(row.linearCoefficients, (std::vector<double>{2.0 + 8.0}));
  row.permuteVariables({0, 0});
  EXPECT_EQ(row.quadFirst, (std::vector<std::uint64_t>{0}));
  // After the permutation only index 0 occurs in the row, so a map with a single entry is enough.
  row.renumberVariables({3});
  EXPECT_EQ(row.linearVariables, (std::vector<std::uint64_t>{3}));
}

// x^2 - 4 <= 0 through the tracker of a model: with x in [1, 3] the
// derivative lies in [2, 6] and "nothing known" becomes "locked up"; with x
// in [-1, 3] it becomes "locked both", the variable queued once. The
// equality records nothing.
TEST(SparseQuadraticConstraintTest, PropagateLocksThroughTheModelsTracker) {
  struct Case {
    double lower;
    std::uint16_t want;
  };
  for (const Case c : {Case{1.0, DirectionTracker::kLockedUp}, Case{-1.0, DirectionTracker::kLockedBoth}}) {
    SCOPED_TRACE(c.lower);
    NlpParameters parameters;
    FactoredModel model(parameters);
    const std::uint64_t x = model.addFloatVariable(c.lower, 3.0);
    DirectionTracker tracker(model);
    tracker.reset();
    SparseQuadraticIneq ineq(make(-4.0, {}, {{x, x, 1.0}}));
    prepareFor(ineq, 1);
    ineq.propagateLocks(tracker, 0);
    // The repeated call finds the code already set, so it must not queue the variable a second
    // time.
    ineq.propagateLocks(tracker, 0);
    EXPECT_EQ(tracker.codes[x], c.want);
    EXPECT_EQ(tracker.queue, std::deque<std::uint64_t>{x});
    DirectionTracker untouched(model);
    untouched.reset();
    SparseQuadraticEq eq(make(-4.0, {}, {{x, x, 1.0}}));
    prepareFor(eq, 1);
    eq.propagateLocks(untouched, 0);
    EXPECT_EQ(untouched.codes[x], DirectionTracker::kNoLock);
    EXPECT_TRUE(untouched.queue.empty());
  }
}

TEST(SparseQuadraticConstraintTest, ScalingFactorReadsTheQuadraticMode) {
  SparseQuadraticIneq row(make(0.0, {{0, 4.0}}, {{0, 1, 2.0}}));
  prepareFor(row, 2);
  NlpParameters parameters;
  std::vector<double> work;
  for (const int mode : {1, 3, 0}) {
    parameters.alQuadraticScaling = mode;
    // Only the quadratic mode changes in this loop. A row that read the linear mode would return
    // the same factor for all three values.
    parameters.alLinearScaling = 1;
    EXPECT_DOUBLE_EQ(row.scalingFactor(parameters, {0.0, 0.0}, {1.0, 1.0}, work),
                     row.SparseQuadraticFunction::scalingFactor(mode, {0.0, 0.0}, {1.0, 1.0}, work));
  }
  EXPECT_DOUBLE_EQ(row.violationScale({0.0, 9.0}), 9.0);
}

}  // namespace sparse_quadratic_constraint_test
}  // namespace vorlan
