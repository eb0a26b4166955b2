// The sparse LDL^T kernels against dense references: a dense LDL^T without
// pivoting in the same elimination order, a dense Gaussian elimination with
// partial pivoting for the solution, and binary128 (or long double)
// residuals for the double-double path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/linalg/CompressedColumnMatrix.h"
#include "nonlinear/linalg/DoubleDouble.h"
#include "nonlinear/linalg/LdlKernels.h"

namespace vorlan {
namespace ldl_kernels_oracle_test {

using Dense = std::vector<std::vector<double>>;

#if defined(__SIZEOF_FLOAT128__)
using Wide = __float128;
#else
using Wide = long double;
#endif

// The diagonal entry goes in even when it is zero, so each column holds at least one entry;
// eliminationTree refuses an empty column. Entries are emitted column by column with ascending
// rows, which is the sorted input for which the ordering reports 0 rather than 1.
CompressedColumnMatrix upperOf(const Dense& a) {
  const auto n = static_cast<std::int32_t>(a.size());
  std::vector<std::int32_t> rows, cols;
  std::vector<double> values;
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i <= j; ++i) {
      if (a[i][j] != 0.0 || i == j) {
        rows.push_back(i);
        cols.push_back(j);
        values.push_back(a[i][j]);
      }
    }
  }
  return CompressedColumnMatrix(n, n, static_cast<std::int64_t>(values.size()), rows.data(),
                                cols.data(), values.data());
}

// Seventeen significant digits are enough to read each double back exactly, so a failure message
// is sufficient to rebuild the matrix.
std::string describe(const Dense& a) {
  std::ostringstream out;
  out.precision(17);
  out << "matrix of order " << a.size() << ":\n";
  for (const auto& row : a) {
    for (double v : row) out << v << ' ';
    out << '\n';
  }
  return out.str();
}

// Dense LDL^T without pivoting; L unit lower (diagonal not used).
bool denseLdl(Dense a, Dense& l, std::vector<double>& d) {
  // The matrix is taken by value because it is overwritten by its Schur complements. For {{4, 2},
  // {2, 3}}: d0 = 4, L10 = 2 / 4 = 0.5, and the trailing entry becomes 3 - 0.5 * 2 = 2 = d1.
  const std::size_t n = a.size();
  l.assign(n, std::vector<double>(n, 0.0));
  d.assign(n, 0.0);
  for (std::size_t k = 0; k < n; ++k) {
    d[k] = a[k][k];
    // Stops before the division by the pivot; d then holds the pivots up to and including the zero
    // one.
    if (d[k] == 0.0) return false;
    for (std::size_t i = k + 1; i < n; ++i) l[i][k] = a[i][k] / d[k];
    // Both triangles of the trailing block are updated, since later steps read column k below the
    // diagonal and row k to its right.
    for (std::size_t i = k + 1; i < n; ++i) {
      for (std::size_t j = k + 1; j < n; ++j) a[i][j] -= l[i][k] * a[k][j];
    }
  }
  return true;
}

// Dense Gaussian elimination with partial pivoting.
std::vector<double> denseSolve(Dense a, std::vector<double> b) {
  const std::size_t n = a.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    // Picks the largest entry of the column at or below row k. This reference chooses its own row
    // order and so shares no pivots with the sparse factor it is compared to.
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
    }
    std::swap(a[k], a[pivot]);
    std::swap(b[k], b[pivot]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  }
  std::vector<double> x(n);
  // The test runs before the decrement, so the unsigned k goes from n - 1 down to 0 without
  // wrapping round.
  for (std::size_t k = n; k-- > 0;) {
    double s = b[k];
    for (std::size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
    x[k] = s / a[k][k];
  }
  return x;
}

enum class Family { PositiveDefinite, DominantIndefinite, QuasiDefinite };

struct Instance {
  Dense a;
  // The number of positive pivots. By Sylvester's law of inertia it is the same for each symmetric
  // elimination order, so it can be fixed before the ordering is known.
  std::int32_t expectedPositive = 0;
};

// Random sparse symmetric matrices that factorize without pivoting in any
// order: positive definite ones (B^T B + I from a sparse B), strictly
// diagonally dominant ones with diagonal entries of both signs (elimination
// keeps dominance and the sign of every diagonal entry, so the inertia is
// that of the diagonal), and quasi-definite [H A^T; A -G] with H and G
// positive definite (n_H positive pivots in every order).
Instance randomInstance(std::mt19937& rng, std::int32_t n, Family family) {
  // All draws come from the caller's generator, so an instance depends on the seed and on each
  // draw made before it; adding or moving one changes the matrices that follow.
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double density = 0.05 + 0.25 * unit(rng);
  Instance inst;
  Dense& a = inst.a;
  a.assign(n, std::vector<double>(n, 0.0));
  switch (family) {
    case Family::PositiveDefinite: {
      Dense b(n, std::vector<double>(n, 0.0));
      for (auto& row : b) {
        for (double& v : row) {
          // Half the density, because a row of B with m nonzeros couples all m of its columns and
          // makes the product denser than B.
          if (unit(rng) < density / 2) v = uniform(rng);
        }
      }
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) {
          // Entries (i, j) and (j, i) sum the same products in the same order, so the result is
          // symmetric to the last bit.
          for (std::int32_t k = 0; k < n; ++k) a[i][j] += b[k][i] * b[k][j];
        }
        // The shift bounds the eigenvalues below by 0.5 in exact arithmetic, even if B has empty
        // columns.
        a[i][i] += 0.5;
      }
      inst.expectedPositive = n;
      break;
    }
    case Family::DominantIndefinite: {
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i + 1; j < n; ++j) {
          if (unit(rng) < density) a[i][j] = a[j][i] = uniform(rng);
        }
      }
      for (std::int32_t i = 0; i < n; ++i) {
        double off = 0.0;
        for (std::int32_t j = 0; j < n; ++j) off += j == i ? 0.0 : std::fabs(a[i][j]);
        const bool positive = rng() % 2 == 0;
        // The margin over the off-diagonal sum is at least 0.1, which makes the dominance strict.
        // With off = 0.7, a draw of 0.4 and a negative sign the entry is -1.2.
        a[i][i] = (positive ? 1.0 : -1.0) * (off + 0.1 + unit(rng));
        inst.expectedPositive += positive ? 1 : 0;
      }
      break;
    }
    case Family::QuasiDefinite: {
      // The upper block takes the extra row of an odd order: n = 5 gives three positive and two
      // negative pivots, and n = 1 gives a single positive one.
      const std::int32_t h = (n + 1) / 2;
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = i + 1; j < n; ++j) {
          if (unit(rng) < density) a[i][j] = a[j][i] = uniform(rng);
        }
      }
      for (std::int32_t i = 0; i < n; ++i) {
        double off = 0.0;
        const bool top = i < h;
        for (std::int32_t j = 0; j < n; ++j) {
          // Only the blocks' own couplings count for their definiteness.
          if (j != i && (j < h) == top) off += std::fabs(a[i][j]);
        }
        a[i][i] = (top ? 1.0 : -1.0) * (off + 0.01 + unit(rng));
      }
      inst.expectedPositive = h;
      break;
    }
  }
  return inst;
}

Dense permutedDense(const Dense& a, const std::vector<std::int32_t>& p) {
  // p[k] is the original index placed at position k, so p = (2, 0, 1) gives b[0][1] = a[2][0].
  const std::size_t n = a.size();
  Dense b(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) b[i][j] = a[p[i]][p[j]];
  }
  return b;
}

// order[k] is the original index eliminated at step k, and inverse undoes it. parent, counts and
// total describe the permuted matrix, not the input; a negative total means the tree was refused.
struct Pipeline {
  std::vector<std::int32_t> order, inverse, positionMap, parent, counts;
  CompressedColumnMatrix permuted;
  std::int32_t orderingResult = 0, total = 0;
};

Pipeline analyse(const CompressedColumnMatrix& c) {
  Pipeline s;
  s.orderingResult = fillReducingOrdering(c, s.order);
  // After a failed ordering the natural order stands in, so the later steps still get a full
  // permutation, while orderingResult keeps the code for the caller to check.
  if (s.orderingResult < 0) {
    s.order.resize(static_cast<std::size_t>(c.nbCols));
    std::iota(s.order.begin(), s.order.end(), 0);
  }
  s.inverse.assign(s.order.size(), 0);
  // An order of (2, 0, 1) gives the inverse (1, 2, 0).
  for (std::size_t k = 0; k < s.order.size(); ++k) s.inverse[s.order[k]] = static_cast<std::int32_t>(k);
  // The permutation wants the inverse, from original index to position, while solveLdl is later
  // given the order itself.
  permuteUpperTriangle(c, s.inverse, s.permuted, s.positionMap);
  s.total = eliminationTree(s.permuted, s.parent, s.counts);
  return s;
}

TEST(LdlKernelsOracleTest, RandomMatricesMatchDenseFactorAndSolve) {
  std::mt19937 rng(20261219);
  int checked = 0;
  for (std::int32_t n = 1; n <= 60; ++n) {
    for (Family family : {Family::PositiveDefinite, Family::DominantIndefinite, Family::QuasiDefinite}) {
      const Instance inst = randomInstance(rng, n, family);
      const Dense& a = inst.a;
      const auto c = upperOf(a);
      const Pipeline s = analyse(c);
      ASSERT_EQ(s.orderingResult, 0) << describe(a);
      ASSERT_GE(s.total, 0) << describe(a);
      LdlFactor f;
      const std::int32_t positive = factorizeLdl(s.permuted, s.parent, s.counts, f);
      ASSERT_EQ(positive, inst.expectedPositive) << describe(a);

      // The same factor, densely, in the same order.
      const Dense pa = permutedDense(a, s.order);
      // The pivots and L depend on the elimination order, so the dense factor must be built from
      // the matrix permuted by the same order.
      Dense l;
      std::vector<double> d;
      ASSERT_TRUE(denseLdl(pa, l, d)) << describe(a);
      // Pivots grow and shrink with the entries of the matrix, so their tolerance is taken
      // relative to the largest entry.
      double scale = 0.0;
      for (const auto& row : a) {
        for (double v : row) scale = std::max(scale, std::fabs(v));
      }
      for (std::int32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(f.diagonal[k], d[k], 1e-11 * scale) << "pivot " << k << '\n' << describe(a);
        EXPECT_DOUBLE_EQ(f.inverseDiagonal[k], 1.0 / f.diagonal[k]);
      }
      Dense sparseL(n, std::vector<double>(n, 0.0));
      for (std::int32_t j = 0; j < n; ++j) {
        ASSERT_EQ(f.columnStarts[j + 1] - f.columnStarts[j], s.counts[j]);
        for (std::int32_t p = f.columnStarts[j]; p < f.columnStarts[j + 1]; ++p) {
          ASSERT_GT(f.rowIndices[p], j);
          // Positions that are not stored stay zero here, so a nonzero of the dense L outside the
          // sparse pattern shows up as a difference below.
          sparseL[f.rowIndices[p]][j] = f.values[p];
        }
      }
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < i; ++j) {
          // Any dense nonzero lies in the predicted pattern.
          EXPECT_NEAR(sparseL[i][j], l[i][j], 1e-10 * std::max(1.0, std::fabs(l[i][j])))
              << "L(" << i << ',' << j << ")\n" << describe(a);
        }
      }

      // The solve against dense elimination, and its residual.
      std::vector<double> b(n);
      for (double& v : b) v = std::uniform_real_distribution<double>(-5.0, 5.0)(rng);
      const std::vector<double> reference = denseSolve(a, b);
      // solveLdl overwrites its first argument, so x starts as a copy of b. Both are in original
      // numbering; the permutation is applied inside from s.order.
      std::vector<double> x = b, work(n);
      solveLdl(x, work, f, s.order);
      double xNorm = 0.0, bNorm = 0.0, rNorm = 0.0, gap = 0.0, refNorm = 0.0;
      for (std::int32_t i = 0; i < n; ++i) {
        // Summing in the wider type keeps the rounding of the check itself from hiding a small
        // residual.
        Wide row = 0;
        for (std::int32_t j = 0; j < n; ++j) row += static_cast<Wide>(a[i][j]) * x[j];
        rNorm = std::max(rNorm, std::fabs(static_cast<double>(row - b[i])));
        xNorm = std::max(xNorm, std::fabs(x[i]));
        bNorm = std::max(bNorm, std::fabs(b[i]));
        gap = std::max(gap, std::fabs(x[i] - reference[i]));
        refNorm = std::max(refNorm, std::fabs(reference[i]));
      }
      // A backward error: scale * n bounds the largest row sum of |A|, so the quotient stays near
      // rounding level for a good solve whatever the conditioning.
      EXPECT_LT(rNorm / (scale * n * xNorm + bNorm), 1e-14) << describe(a);
      EXPECT_LT(gap / std::max(1.0, refNorm), 1e-9) << describe(a);

      // The extended factor agrees with the double one to double precision.
      LdlExtendedFactor e;
      ASSERT_EQ(factorizeLdlExtended(s.permuted, s.parent, s.counts, e), positive) << describe(a);
      ASSERT_EQ(e.rowIndices, f.rowIndices);
      for (std::int32_t k = 0; k < n; ++k) {
        EXPECT_NEAR(e.diagonal[k].hi, f.diagonal[k], 1e-11 * scale) << describe(a);
      }
      ++checked;
    }
  }
  // Sixty orders times three families; a loop shortened by an edit would show here.
  EXPECT_EQ(checked, 180);
}

// The Hilbert matrix of order 12 scaled by lcm(1..23) so that every entry is
// an integer and the matrix, the solution (1, 2, ..., 12) and the right-hand
// side are all exact in double; its condition number is about 1.7e16.
TEST(LdlKernelsOracleTest, ExtendedPrecisionShrinksTheHilbertResidual) {
  const std::int32_t n = 12;
  double lcm = 1.0;
  // The least common multiple is built up in 64-bit integers. Its final value, 5354228880, is far
  // below 2^53, so holding it in a double loses nothing.
  for (int k = 2; k <= 2 * n - 1; ++k) lcm = std::lcm(static_cast<std::int64_t>(lcm), k);
  Dense a(n, std::vector<double>(n));
  std::vector<double> solution(n), b(n, 0.0);
  for (std::int32_t i = 0; i < n; ++i) solution[i] = i + 1;
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      a[i][j] = lcm / (i + j + 1);
      ASSERT_EQ(a[i][j], std::floor(a[i][j]));
      // The sums stay exact as well: the largest is row 0, where each term equals lcm, giving 12 *
      // 5354228880, about 6.4e10.
      b[i] += a[i][j] * solution[j];
    }
  }
  const auto c = upperOf(a);
  const Pipeline s = analyse(c);
  ASSERT_GE(s.total, 0);

  LdlFactor f;
  // Only success is asked for, not n positive pivots: at this conditioning rounding in double may
  // turn a tiny pivot negative. The extended factor below must find all n positive.
  ASSERT_GE(factorizeLdl(s.permuted, s.parent, s.counts, f), 0);
  std::vector<double> x = b, work(n);
  solveLdl(x, work, f, s.order);

  LdlExtendedFactor e;
  ASSERT_EQ(factorizeLdlExtended(s.permuted, s.parent, s.counts, e), n);
  std::vector<DoubleDouble> y(n);
  // The extended solve is put together by hand: gather b in elimination order, solve with L, scale
  // by the inverse pivots, solve with L^T, then scatter back to original numbering. Each step
  // needs the result of the one before.
  for (std::int32_t i = 0; i < n; ++i) y[i] = {b[s.order[i]], 0.0};
  forwardSolveExtended(e, y);
  for (std::int32_t i = 0; i < n; ++i) y[i] *= e.inverseDiagonal[i];
  backwardSolveExtended(e, y);
  std::vector<DoubleDouble> xx(n);
  for (std::int32_t i = 0; i < n; ++i) xx[s.order[i]] = y[i];

  Wide plainResidual = 0, extendedResidual = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    Wide plain = -static_cast<Wide>(b[i]), extended = -static_cast<Wide>(b[i]);
    for (std::int32_t j = 0; j < n; ++j) {
      plain += static_cast<Wide>(a[i][j]) * static_cast<Wide>(x[j]);
      // The two parts are widened before they are added, because hi + lo in double would round
      // back to hi and drop the extra digits being measured.
      extended += static_cast<Wide>(a[i][j]) * (static_cast<Wide>(xx[j].hi) + static_cast<Wide>(xx[j].lo));
    }
    plainResidual = std::max(plainResidual, plain < 0 ? -plain : plain);
    extendedResidual = std::max(extendedResidual, extended < 0 ? -extended : extended);
  }
  // Without this, two zero residuals would meet the ratio test below and show no gain at all.
  EXPECT_GT(plainResidual, 0);
  EXPECT_LE(100 * extendedResidual, plainResidual)
      << "plain " << static_cast<double>(plainResidual) << ", extended "
      << static_cast<double>(extendedResidual);
  // The extended solution is close to the true one despite the conditioning.
  for (std::int32_t i = 0; i < n; ++i) {
    // Comparing hi is enough, as lo lies far below the tolerance.
    EXPECT_NEAR(xx[i].hi, solution[i], 1e-6) << i;
  }
}

}  // namespace ldl_kernels_oracle_test
}  // namespace vorlan
