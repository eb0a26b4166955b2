/*
 * Checks the sparse LDL^T kernels one stage at a time on small matrices whose results are known
 * exactly or can be rebuilt by a plain dense method. Data takes the same path as in real use: a
 * dense matrix becomes an upper triangle in compressed columns, eliminationTree derives parents
 * and column counts from it, and the factorizations and solves work from those. Further tests
 * cover the symmetric permutation, compare the ordering with direct calls to AMD, and pin down the
 * double-double arithmetic under the extended factor. The return codes are part of what is tested:
 * -1 for a refused tree or pivot, -2 for an invalid pattern in the ordering, -3 for a requested
 * stop.
 */
#include "nonlinear/linalg/LdlKernels.h"

#include <gtest/gtest.h>

#include <amd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/linalg/CompressedColumnMatrix.h"

namespace vorlan {
namespace ldl_kernels_test {

using Dense = std::vector<std::vector<double>>;
using Pattern = std::vector<std::vector<bool>>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The upper triangle of a dense symmetric matrix, nonzeros only, plus every
// diagonal entry (zero or not) when keepDiagonal is set.
CompressedColumnMatrix upperOf(const Dense& a, bool keepDiagonal = true) {
  const auto n = static_cast<std::int32_t>(a.size());
  std::vector<std::int32_t> rows, cols;
  std::vector<double> values;
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = 0; i <= j; ++i) {
      // With keepDiagonal off, {{1, 1}, {1, 0}} yields just (0, 0) and (0, 1), which lets a test
      // leave out a diagonal entry.
      if (a[i][j] != 0.0 || std::isnan(a[i][j]) || (i == j && keepDiagonal)) {
        rows.push_back(i);
        cols.push_back(j);
        values.push_back(a[i][j]);
      }
    }
  }
  return CompressedColumnMatrix(n, n, static_cast<std::int64_t>(values.size()), rows.data(),
                                cols.data(), values.data());
}

// Sets the fields directly and checks nothing, so that malformed starts and row indices reach the
// kernels as written.
CompressedColumnMatrix fromColumns(std::int32_t n, std::vector<std::int32_t> starts,
                                   std::vector<std::int32_t> rows, std::vector<double> values) {
  CompressedColumnMatrix c;
  c.nbRows = n;
  c.nbCols = n;
  c.columnStarts = std::move(starts);
  c.rowIndices = std::move(rows);
  c.values = std::move(values);
  return c;
}

std::vector<std::int32_t> identity(std::int32_t n) {
  std::vector<std::int32_t> p(static_cast<std::size_t>(n));
  std::iota(p.begin(), p.end(), 0);
  return p;
}

// When total is negative the factorization was not run, and positive keeps its initial 0. Tests
// that could meet that case must look at total as well.
struct Analysed {
  std::vector<std::int32_t> parent, counts;
  std::int32_t total = 0;
  LdlFactor factor;
  std::int32_t positive = 0;
};

Analysed analyseAndFactorize(const CompressedColumnMatrix& c) {
  Analysed r;
  // The tree comes first because the factorization takes its parents and column counts as input.
  r.total = eliminationTree(c, r.parent, r.counts);
  if (r.total >= 0) r.positive = factorizeLdl(c, r.parent, r.counts, r.factor);
  return r;
}

std::string describe(const Dense& a) {
  std::ostringstream out;
  out.precision(17);
  for (const auto& row : a) {
    for (double v : row) out << v << ' ';
    out << '\n';
  }
  return out.str();
}

// --- Elimination tree -------------------------------------------------------

struct TreeFailureCase {
  const char* name;
  std::int32_t n;
  std::vector<std::int32_t> starts, rows;
};

TEST(LdlKernelsTest, EliminationTreeRefusesEmptyColumnsAndLowerEntries) {
  // The rows "above" are larger indices, that is, entries below the diagonal: in the third case
  // column 1 holds rows 1 and 2, and in the fourth column 0 holds rows 0 and 1. Each case has one
  // defect, so a -1 can be traced to it.
  const std::vector<TreeFailureCase> cases = {
      {"empty middle column", 3, {0, 1, 1, 3}, {0, 0, 2}},
      {"empty last column", 2, {0, 1, 1}, {0}},
      {"row above its column", 3, {0, 1, 3, 4}, {0, 1, 2, 2}},
      {"row above the diagonal in column 0", 2, {0, 2, 3}, {0, 1, 1}},
      {"negative row", 2, {0, 1, 2}, {0, -1}},
  };
  for (const auto& c : cases) {
    const auto m = fromColumns(c.n, c.starts, c.rows, std::vector<double>(c.rows.size(), 1.0));
    std::vector<std::int32_t> parent, counts;
    EXPECT_EQ(eliminationTree(m, parent, counts), -1) << c.name;
  }
}

TEST(LdlKernelsTest, DiagonalMatrixGivesRootsOnly) {
  const Dense a = {{2, 0, 0, 0}, {0, -3, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 0.125}};
  const auto r = analyseAndFactorize(upperOf(a));
  EXPECT_EQ(r.total, 0);
  // A parent of -1 marks a root; without couplings each column is one.
  EXPECT_EQ(r.parent, std::vector<std::int32_t>(4, -1));
  EXPECT_EQ(r.counts, std::vector<std::int32_t>(4, 0));
  EXPECT_EQ(r.positive, 3);
  EXPECT_EQ(r.factor.diagonal, (std::vector<double>{2, -3, 5, 0.125}));
  // The exact comparison works because each expected value is written as the same correctly
  // rounded quotient, 1 / d.
  EXPECT_EQ(r.factor.inverseDiagonal, (std::vector<double>{0.5, 1.0 / -3.0, 1.0 / 5.0, 8.0}));
}

// Dense symbolic elimination: the pattern of L (strictly below the diagonal)
// of a symmetric pattern factorized in its given order.
Pattern symbolicFill(Pattern p) {
  // Eliminating k couples all of its later neighbours with one another. With edges 0-1 and 0-2,
  // step 0 adds 1-2. Diagonal positions may get set too, so callers should read only entries
  // strictly below the diagonal.
  const std::size_t n = p.size();
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t i = k + 1; i < n; ++i) {
      if (!p[i][k]) continue;
      for (std::size_t j = k + 1; j < n; ++j) {
        if (p[j][k]) p[i][j] = p[j][i] = true;
      }
    }
  }
  return p;
}

TEST(LdlKernelsTest, TreeAndCountsMatchTheFilledPatternOfL) {
  std::mt19937 rng(104);
  for (int trial = 0; trial < 120; ++trial) {
    // Orders run from 1 to 30 and densities from 0.02 to 0.317, so both nearly diagonal and
    // heavily filled patterns turn up.
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 30);
    const double density = 0.02 + 0.3 * (rng() % 100) / 100.0;
    Dense a(n, std::vector<double>(n, 0.0));
    Pattern pattern(n, std::vector<bool>(n, false));
    std::uniform_real_distribution<double> value(0.1, 1.0);
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = i + 1; j < n; ++j) {
        if (std::uniform_real_distribution<double>(0, 1)(rng) < density) {
          // Negative couplings under a dominant positive diagonal make each update push an
          // off-diagonal entry further below zero. With mixed signs an entry could cancel, and the
          // nonzero check on L further down would not hold.
          a[i][j] = a[j][i] = -value(rng);
          pattern[i][j] = pattern[j][i] = true;
        }
      }
    }
    for (std::int32_t i = 0; i < n; ++i) {
      a[i][i] = 1.0;
      // The diagonal ends up as 1 plus the absolute sum of its row, so dominance is strict and all
      // n pivots are positive.
      for (std::int32_t j = 0; j < n; ++j) a[i][i] += std::fabs(j == i ? 0.0 : a[i][j]);
    }
    const auto r = analyseAndFactorize(upperOf(a));
    ASSERT_GT(r.positive, 0) << describe(a);
    const Pattern filled = symbolicFill(pattern);
    std::int32_t total = 0;
    for (std::int32_t j = 0; j < n; ++j) {
      std::vector<std::int32_t> expected;
      for (std::int32_t i = j + 1; i < n; ++i) {
        if (filled[i][j]) expected.push_back(i);
      }
      total += static_cast<std::int32_t>(expected.size());
      EXPECT_EQ(r.counts[j], static_cast<std::int32_t>(expected.size())) << "column " << j << '\n' << describe(a);
      // The parent of a column is the first row below the diagonal in its filled pattern, or -1 if
      // there is none.
      EXPECT_EQ(r.parent[j], expected.empty() ? -1 : expected.front()) << "column " << j;
      // The stored rows are compared without sorting, so this also requires them to be ascending
      // within each column.
      const std::vector<std::int32_t> got(r.factor.rowIndices.begin() + r.factor.columnStarts[j],
                                          r.factor.rowIndices.begin() + r.factor.columnStarts[j + 1]);
      EXPECT_EQ(got, expected) << "column " << j << '\n' << describe(a);
      // Diagonally dominant M-matrices never cancel: every predicted entry is
      // a true nonzero of L.
      for (std::int32_t p = r.factor.columnStarts[j]; p < r.factor.columnStarts[j + 1]; ++p) {
        EXPECT_NE(r.factor.values[p], 0.0);
      }
    }
    EXPECT_EQ(r.total, total);
    EXPECT_EQ(r.positive, n);
  }
}

TEST(LdlKernelsTest, EliminationTreeAsksTheStopBeforeEveryThousandthColumn) {
  // The three orders lie just below, at and well past the interval, and give 0, 1 and 2 questions.
  for (std::int32_t n : {999, 1000, 2500}) {
    std::vector<std::int32_t> starts(n + 1), rows(n);
    for (std::int32_t k = 0; k < n; ++k) {
      // A diagonal pattern: column k holds only row k, so L has no entries below its diagonal and
      // the expected total is 0.
      starts[k + 1] = k + 1;
      rows[k] = k;
    }
    const auto m = fromColumns(n, starts, rows, std::vector<double>(n, 1.0));
    std::vector<std::int32_t> parent, counts;
    int asked = 0;
    // The comma expression counts the call and then answers false, so the run goes on to its end.
    EXPECT_EQ(eliminationTree(m, parent, counts, [&] { return ++asked, false; }), 0);
    EXPECT_EQ(asked, n / 1000) << n;
    // A stop that says yes has an effect only if it is asked: at 999 columns the run still
    // finishes with 0, while from 1000 on it returns -3.
    EXPECT_EQ(eliminationTree(m, parent, counts, [] { return true; }), n < 1000 ? 0 : -3) << n;
  }
}

// --- Numeric factorization ---------------------------------------------------

TEST(LdlKernelsTest, NegativeOneByOneHasNoPositivePivot) {
  const auto c = upperOf(Dense{{-4.0}});
  const auto r = analyseAndFactorize(c);
  EXPECT_EQ(r.positive, 0);
  EXPECT_EQ(r.factor.diagonal, std::vector<double>{-4.0});
  EXPECT_EQ(r.factor.inverseDiagonal, std::vector<double>{-0.25});
  LdlExtendedFactor e;
  EXPECT_EQ(factorizeLdlExtended(c, r.parent, r.counts, e), 0);
  EXPECT_EQ(e.diagonal[0], (DoubleDouble{-4.0, 0.0}));
  // The reciprocal of a power of two is exact, so the low part must be exactly zero.
  EXPECT_EQ(e.inverseDiagonal[0], (DoubleDouble{-0.25, 0.0}));
}

struct FailingPivotCase {
  const char* name;
  Dense a;
};

TEST(LdlKernelsTest, ZeroAndNonFinitePivotsFail) {
  // In the second case L21 = 2 / 4 = 0.5 and the last pivot is 1 - 0.5 * 2 = 0. In the last one
  // 1e300 / 1e-300 overflows to infinity, which carries over into the second pivot. The cases
  // place the bad pivot both first and last, so the check has to cover each position.
  const std::vector<FailingPivotCase> cases = {
      {"last pivot cancels", {{1, 2}, {2, 4}}},
      {"last of two cancels after scaling", {{4, 2}, {2, 1}}},
      {"last of three cancels", {{2, 2, 0}, {2, 3, 1}, {0, 1, 1}}},
      {"zero first pivot", {{0, 1}, {1, 1}}},
      {"NaN diagonal", {{1, 0}, {0, kNaN}}},
      {"infinite diagonal", {{kInf, 1}, {1, 1}}},
      {"NaN coupling", {{1, kNaN}, {kNaN, 1}}},
      {"overflowing update", {{1e-300, 1e300}, {1e300, 1}}},
  };
  for (const auto& c : cases) {
    const auto m = upperOf(c.a);
    std::vector<std::int32_t> parent, counts;
    // The tree depends on the pattern alone, and upperOf keeps zero diagonals, so it must succeed
    // here. That leaves the numeric phase as the source of the -1 below.
    ASSERT_GE(eliminationTree(m, parent, counts), 0) << c.name;
    LdlFactor f;
    EXPECT_EQ(factorizeLdl(m, parent, counts, f), -1) << c.name;
    LdlExtendedFactor e;
    EXPECT_EQ(factorizeLdlExtended(m, parent, counts, e), -1) << c.name;
  }
}

TEST(LdlKernelsTest, LastPivotOfThreeCancelsExactly) {
  // D = (2, 1, 0) with L21 = L32 = 1: every step is exact in binary, so the
  // singular last pivot comes out as an exact zero.
  const Dense a = {{2, 2, 0}, {2, 3, 1}, {0, 1, 1}};
  const auto r = analyseAndFactorize(upperOf(a));
  EXPECT_EQ(r.positive, -1);
  // The failing pivot is stored before the factorization returns, so a caller can see which value
  // stopped it.
  EXPECT_EQ(r.factor.diagonal, (std::vector<double>{2.0, 1.0, 0.0}));
  EXPECT_EQ(r.factor.values, (std::vector<double>{1.0, 1.0}));
}

TEST(LdlKernelsTest, MissingDiagonalEntryReadsAsZero) {
  // Column 1 holds only the entry (0, 1): D = (1, 0 - 1).
  const auto c = upperOf(Dense{{1, 1}, {1, 0}}, false);
  // Confirms that the diagonal entry was really left out. Column 1 still holds (0, 1), so it is
  // not empty and the tree accepts it.
  ASSERT_EQ(c.rowIndices.size(), 2u);
  const auto r = analyseAndFactorize(c);
  EXPECT_EQ(r.positive, 1);
  EXPECT_EQ(r.factor.diagonal, (std::vector<double>{1.0, -1.0}));
}

TEST(LdlKernelsTest, EmptyMatrix) {
  const CompressedColumnMatrix c;
  // The outputs start with stale contents, so the checks show that they are cleared and not merely
  // left alone.
  std::vector<std::int32_t> parent{7}, counts{7}, order{7};
  EXPECT_EQ(fillReducingOrdering(c, order), 0);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(eliminationTree(c, parent, counts), 0);
  EXPECT_TRUE(parent.empty());
  LdlFactor f;
  EXPECT_EQ(factorizeLdl(c, parent, counts, f), 0);
  // Column starts hold one more element than there are columns, so even an order of zero has a
  // single 0.
  EXPECT_EQ(f.columnStarts, std::vector<std::int32_t>{0});
  LdlExtendedFactor e;
  EXPECT_EQ(factorizeLdlExtended(c, parent, counts, e), 0);
}

TEST(LdlKernelsTest, FactorizationAsksTheStopBeforeEveryHundredThousandthUpdate) {
  // A dense order of 460 makes 460 * 459 / 2 = 105570 row updates.
  const std::int32_t n = 460;
  // The 459 couplings of a row add up to 0.459, below the diagonal of 1, so the matrix is positive
  // definite and all n pivots are positive.
  Dense a(n, std::vector<double>(n, 0.001));
  for (std::int32_t i = 0; i < n; ++i) a[i][i] = 1.0;
  const auto c = upperOf(a);
  std::vector<std::int32_t> parent, counts;
  // The count lies between one and two intervals of 100000, which is why exactly one question is
  // expected below.
  ASSERT_EQ(eliminationTree(c, parent, counts), 105570);
  int asked = 0;
  LdlFactor f;
  EXPECT_EQ(factorizeLdl(c, parent, counts, f, [&] { return ++asked, false; }), n);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(factorizeLdl(c, parent, counts, f, [] { return true; }), -3);
  LdlExtendedFactor e;
  // The counter is shared by both factorizations and has to start again for the second.
  asked = 0;
  EXPECT_EQ(factorizeLdlExtended(c, parent, counts, e, [&] { return ++asked, false; }), n);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(factorizeLdlExtended(c, parent, counts, e, [] { return true; }), -3);
}

// --- Solve --------------------------------------------------------------------

TEST(LdlKernelsTest, SolveWithTheIdentityPermutationIsThePlainSolve) {
  const Dense a = {{4, 1, 0, 2}, {1, -3, 1, 0}, {0, 1, 5, 1}, {2, 0, 1, 6}};
  // The diagonal has one negative entry, so the solve is tested on an indefinite factor.
  const auto r = analyseAndFactorize(upperOf(a));
  ASSERT_GE(r.positive, 0);
  const std::vector<double> b0 = {1.0, -2.0, 0.5, 3.0};
  // The plain solve, written out from the factor.
  std::vector<double> plain = b0;
  const auto& f = r.factor;
  // Forward solve by columns: when column j is reached, plain[j] has had all its updates and can
  // be eliminated from the rows below.
  for (std::int32_t j = 0; j < 4; ++j) {
    for (std::int32_t p = f.columnStarts[j]; p < f.columnStarts[j + 1]; ++p) {
      plain[f.rowIndices[p]] -= f.values[p] * plain[j];
    }
  }
  for (std::int32_t j = 0; j < 4; ++j) plain[j] *= f.inverseDiagonal[j];
  // Column j of L is row j of L^T, so the same storage serves the backward solve. It must run from
  // the last column down, because each value needs those after it.
  for (std::int32_t j = 3; j >= 0; --j) {
    for (std::int32_t p = f.columnStarts[j]; p < f.columnStarts[j + 1]; ++p) {
      plain[j] -= f.values[p] * plain[f.rowIndices[p]];
    }
  }
  std::vector<double> b = b0, work(4);
  solveLdl(b, work, f, identity(4));
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(b[i], plain[i], 1e-15 * std::fabs(plain[i])) << i;
    // The product with the original matrix does not use the factor, so it would catch an error
    // shared by both solves.
    double row = 0.0;
    for (int j = 0; j < 4; ++j) row += a[i][j] * b[j];
    EXPECT_NEAR(row, b0[i], 1e-14) << i;
  }
}

TEST(LdlKernelsTest, SolveUndoesThePermutation) {
  // The factor F = diag(3, 1, 2) with the order P = (1, 2, 0) solves
  // A = P^T F P = diag(2, 3, 1).
  const auto c = upperOf(Dense{{3, 0, 0}, {0, 1, 0}, {0, 0, 2}});
  // The matrix is diagonal, so the factor is known exactly and only the handling of the order is
  // under test.
  const auto r = analyseAndFactorize(c);
  ASSERT_EQ(r.positive, 3);
  std::vector<double> b = {1.0, 4.0, 9.0}, work(3);
  // Step k of the factor belongs to original index P[k]: pivot 3 goes with index 1, pivot 1 with
  // index 2 and pivot 2 with index 0. A solve using the inverse order instead would divide the
  // wrong entries.
  solveLdl(b, work, r.factor, std::vector<std::int32_t>{1, 2, 0});
  // Equality is exact even if the solve multiplies by inverse pivots: 4 is a power of two, so 4 *
  // (1 / 3) rounds to the same double as 4 / 3, and the other two inverses are exact.
  EXPECT_EQ(b, (std::vector<double>{1.0 / 2.0, 4.0 / 3.0, 9.0 / 1.0}));
}

// --- Permutation ---------------------------------------------------------------

TEST(LdlKernelsTest, PermuteUpperTriangleIsPAPTransposed) {
  std::mt19937 rng(39);
  for (int trial = 0; trial < 100; ++trial) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(rng() % 25);
    // Triplets in any order, with some entries below the diagonal that the
    // permutation must skip.
    std::vector<std::int32_t> rows, cols;
    std::vector<double> values;
    Dense a(n, std::vector<double>(n, 0.0));
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = 0; j < n; ++j) {
        // Diagonal entries are always kept, and about a quarter of the others in both triangles.
        if (rng() % 4 != 0 && i != j) continue;
        // The values are whole numbers of at least 1, so they can be compared exactly and a zero
        // in the dense copies can only mean an absent entry.
        const double v = static_cast<double>(rng() % 1000) + 1.0;
        rows.push_back(i);
        cols.push_back(j);
        values.push_back(v);
        // The dense reference takes only entries on or above the diagonal; a lower entry that
        // slipped through the permutation would make the two matrices differ.
        if (i <= j) a[i][j] = a[j][i] = v;
      }
    }
    const CompressedColumnMatrix c(n, n, static_cast<std::int64_t>(values.size()), rows.data(),
                                   cols.data(), values.data());
    std::vector<std::int32_t> p = identity(n);
    std::shuffle(p.begin(), p.end(), rng);
    std::vector<std::int32_t> pinv(n);
    // p lists original indices by position, and pinv gives the position of each original index,
    // which is the form the permutation takes.
    for (std::int32_t k = 0; k < n; ++k) pinv[p[k]] = k;
    CompressedColumnMatrix permuted;
    std::vector<std::int32_t> map;
    permuteUpperTriangle(c, pinv, permuted, map);
    ASSERT_EQ(map.size(), c.rowIndices.size());
    EXPECT_EQ(permuted.nbCols, n);
    EXPECT_EQ(permuted.columnStarts.front(), 0);
    Dense b(n, std::vector<double>(n, 0.0));
    for (std::int32_t j = 0; j < n; ++j) {
      for (std::int32_t q = permuted.columnStarts[j]; q < permuted.columnStarts[j + 1]; ++q) {
        const std::int32_t i = permuted.rowIndices[q];
        // An entry whose two positions swap order must be stored transposed to stay in the upper
        // triangle.
        ASSERT_LE(i, j);
        b[i][j] = b[j][i] = permuted.values[q];
      }
    }
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = 0; j < n; ++j) {
        // Position i of the result holds original index p[i], so both subscripts go through p.
        // Nothing is computed, hence the exact comparison.
        EXPECT_EQ(b[i][j], a[p[i]][p[j]]) << "trial " << trial << " at " << i << ',' << j;
      }
    }
    // The map sends every upper entry to its place and keeps input order
    // within each target column; lower entries get -1.
    std::vector<std::int32_t> lastInColumn(n, -1);
    for (std::int32_t j = 0; j < n; ++j) {
      for (std::int32_t q = c.columnStarts[j]; q < c.columnStarts[j + 1]; ++q) {
        const std::int32_t i = c.rowIndices[q];
        if (i > j) {
          EXPECT_EQ(map[q], -1);
          continue;
        }
        // The later of the two positions gives the column and the earlier one the row. With pinv =
        // (2, 0, 1), entry (0, 1) goes to column 2, row 0.
        const std::int32_t target = std::max(pinv[i], pinv[j]);
        ASSERT_GE(map[q], permuted.columnStarts[target]);
        ASSERT_LT(map[q], permuted.columnStarts[target + 1]);
        EXPECT_EQ(permuted.rowIndices[map[q]], std::min(pinv[i], pinv[j]));
        EXPECT_EQ(permuted.values[map[q]], c.values[q]);
        // Strictly increasing slots prove two things: input order is kept within a column, and no
        // two entries share a slot.
        EXPECT_GT(map[q], lastInColumn[target]);
        lastInColumn[target] = map[q];
      }
    }
  }
}

// --- Ordering -------------------------------------------------------------------

CompressedColumnMatrix gridLaplacian(std::int32_t w, std::int32_t h) {
  const std::int32_t n = w * h;
  Dense a(n, std::vector<double>(n, 0.0));
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      // Grid points are numbered row by row, so the neighbour to the right is k + 1 and the one in
      // the next row is k + w. The bounds checks keep the last point of a row from being joined to
      // the first of the next.
      const std::int32_t k = y * w + x;
      a[k][k] = 4.0;
      if (x + 1 < w) a[k][k + 1] = a[k + 1][k] = -1.0;
      if (y + 1 < h) a[k][k + w] = a[k + w][k] = -1.0;
    }
  }
  return upperOf(a);
}

// Index 0 is a hub coupled to all the others, which have no further couplings. Eliminating it
// first would fill the whole matrix, while eliminating the leaves first causes no fill.
CompressedColumnMatrix arrow(std::int32_t n) {
  Dense a(n, std::vector<double>(n, 0.0));
  for (std::int32_t i = 0; i < n; ++i) {
    a[i][i] = n;
    a[0][i] = a[i][0] = 1.0;
  }
  return upperOf(a);
}

// The seed is a parameter, so each pattern can be repeated by itself. The values are all 1, as
// just the positions matter to an ordering.
CompressedColumnMatrix randomPattern(std::int32_t n, double density, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Dense a(n, std::vector<double>(n, 0.0));
  for (std::int32_t i = 0; i < n; ++i) {
    a[i][i] = 1.0;
    for (std::int32_t j = i + 1; j < n; ++j) {
      if (std::uniform_real_distribution<double>(0, 1)(rng) < density) a[i][j] = a[j][i] = 1.0;
    }
  }
  return upperOf(a);
}

// Both triangles of the symmetric matrix whose upper triangle c holds.
CompressedColumnMatrix fullPatternOf(const CompressedColumnMatrix& c) {
  std::vector<std::int32_t> rows, cols;
  for (std::int32_t j = 0; j < c.nbCols; ++j) {
    for (std::int32_t p = c.columnStarts[j]; p < c.columnStarts[j + 1]; ++p) {
      rows.push_back(c.rowIndices[p]);
      cols.push_back(j);
      // Diagonal entries are not mirrored, since that would list them twice.
      if (c.rowIndices[p] != j) {
        rows.push_back(j);
        cols.push_back(c.rowIndices[p]);
      }
    }
  }
  const std::vector<double> ones(rows.size(), 1.0);
  return CompressedColumnMatrix(c.nbCols, c.nbCols, static_cast<std::int64_t>(rows.size()),
                                rows.data(), cols.data(), ones.data());
}

std::vector<std::int32_t> libraryOrder(const CompressedColumnMatrix& c, int& status) {
  // The extra element keeps the buffer nonempty even for an order of zero; it is cut off again
  // before the result is returned.
  std::vector<int> p(static_cast<std::size_t>(c.nbCols) + 1);
  double control[AMD_CONTROL];
  double info[AMD_INFO];
  // amd_order reads its settings from control, so the defaults must be filled in first.
  amd_defaults(control);
  status = amd_order(c.nbCols, c.columnStarts.data(), c.rowIndices.data(), p.data(), control, info);
  p.resize(static_cast<std::size_t>(c.nbCols));
  return {p.begin(), p.end()};
}

TEST(LdlKernelsTest, OrderingIsTheLibrarysMinimumDegreeOrder) {
  const std::vector<std::pair<const char*, CompressedColumnMatrix>> cases = {
      {"grid 7x6", gridLaplacian(7, 6)},
      {"grid 15x15", gridLaplacian(15, 15)},
      {"arrow 30", arrow(30)},
      {"arrow 400 (dense row)", arrow(400)},
      {"random 40", randomPattern(40, 0.1, 1)},
      {"random 120", randomPattern(120, 0.03, 2)},
  };
  for (const auto& [name, c] : cases) {
    std::vector<std::int32_t> order;
    EXPECT_EQ(fillReducingOrdering(c, order), 0) << name;
    int status = 0;
    // An exact match, not just equal fill: a change of settings or of tie-breaking in the kernel's
    // call would show here.
    EXPECT_EQ(order, libraryOrder(c, status)) << name;
    EXPECT_EQ(status, AMD_OK) << name;
    std::vector<std::int32_t> sorted = order;
    // Sorting an order must give 0 to n - 1, which shows that it has no repeated or missing index.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, identity(c.nbCols)) << name;
    // The library orders the pattern of A + A^T: the upper triangle alone
    // gives the order of the full symmetric pattern.
    EXPECT_EQ(order, libraryOrder(fullPatternOf(c), status)) << name;
  }
  // The arrow's hub is eliminated among the last two (a tie with the last
  // leaf), never early.
  std::vector<std::int32_t> order;
  ASSERT_EQ(fillReducingOrdering(arrow(30), order), 0);
  // Positions run from 0 to 29, so 28 and 29 are the last two. Once a single leaf is left, hub and
  // leaf both have degree 1 and either may go first.
  EXPECT_GE(std::find(order.begin(), order.end(), 0) - order.begin(), 28);
}

TEST(LdlKernelsTest, OrderingResultCodes) {
  // Unsorted rows within a column: done, reported as jumbled.
  const auto jumbled = fromColumns(3, {0, 1, 3, 6}, {0, 1, 0, 2, 0, 1}, std::vector<double>(6, 1.0));
  std::vector<std::int32_t> order;
  EXPECT_EQ(fillReducingOrdering(jumbled, order), 1);
  int status = 0;
  // A result of 1 still comes with a usable order, the same one AMD gives.
  EXPECT_EQ(order, libraryOrder(jumbled, status));
  EXPECT_EQ(status, AMD_OK_BUT_JUMBLED);
  // A row index out of range and malformed column starts are invalid.
  EXPECT_EQ(fillReducingOrdering(fromColumns(2, {0, 1, 2}, {0, 5}, {1, 1}), order), -2);
  // The starts drop from 2 to 1, which would give column 1 a negative length; the next case has
  // two starts where two columns need three.
  EXPECT_EQ(fillReducingOrdering(fromColumns(2, {0, 2, 1}, {0, 1}, {1, 1}), order), -2);
  EXPECT_EQ(fillReducingOrdering(fromColumns(2, {0, 1}, {0}, {1}), order), -2);
  // A pattern without entries is valid.
  EXPECT_EQ(fillReducingOrdering(fromColumns(3, {0, 0, 0, 0}, {}, {}), order), 0);
  // The stop is asked once the ordering returns, and wins over its result.
  int asked = 0;
  EXPECT_EQ(fillReducingOrdering(arrow(5), order, [&] { return ++asked, false; }), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(fillReducingOrdering(arrow(5), order, [] { return true; }), -3);
  // The same bad row index gave -2 above; with a stop that says yes the answer is -3.
  EXPECT_EQ(fillReducingOrdering(fromColumns(2, {0, 1, 2}, {0, 5}, {1, 1}), order,
                                 [] { return true; }),
            -3);
}

// --- Double-double -----------------------------------------------------------------

// The reference arithmetic: binary128 holds every exact sum and product of
// the doubles drawn below.
#if defined(__SIZEOF_FLOAT128__)
using Wide = __float128;
constexpr bool kHaveWide = true;
#else
using Wide = long double;
// long double may have too few digits to hold the exact products, so the comparison with wider
// arithmetic is skipped in this case.
constexpr bool kHaveWide = false;
#endif
// The bound leaves room for the few rounding errors of a double-double operation, near 2^-106
// each, while the rounding of binary128, near 2^-113, stays well below it.
constexpr double kWideRelative = 0x1p-100;

// Each part is widened before the addition; a sum in double would lose lo.
Wide wide(const DoubleDouble& a) { return static_cast<Wide>(a.hi) + static_cast<Wide>(a.lo); }

double relativeGap(const DoubleDouble& got, Wide want) {
  const Wide gap = wide(got) - want;
  const Wide scale = want < 0 ? -want : want;
  const Wide g = gap < 0 ? -gap : gap;
  // With a wanted value of zero there is nothing to divide by, so the absolute gap is returned.
  return scale == 0 ? static_cast<double>(g) : static_cast<double>(g / scale);
}

// True when lo is too small to change hi in a rounded double sum, which makes hi the nearest
// double to the pair's value.
bool normalised(const DoubleDouble& a) { return a.hi + a.lo == a.hi; }

struct ExactCase {
  const char* name;
  DoubleDouble got;
  DoubleDouble want;
};

TEST(LdlKernelsTest, DoubleDoubleExactCases) {
  // 2^-60 is the square of 2^-30: (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60, whose last term does not fit
  // in a double beside the 1 and must turn up in lo.
  const double e30 = 0x1p-30, e60 = 0x1p-60;
  // In the tie, 1 + 2^-53 lies halfway between two doubles and rounds to the even one, 1.0,
  // leaving the whole addend in lo. The second renormalize case passes the smaller part first, so
  // that function may not rely on the order of its arguments.
  const std::vector<ExactCase> cases = {
      {"twoSum keeps the tiny addend", DoubleDouble::twoSum(1.0, e60), {1.0, e60}},
      {"twoSum of a rounding tie", DoubleDouble::twoSum(1.0, 0x1p-53), {1.0, 0x1p-53}},
      {"twoSum exact", DoubleDouble::twoSum(0.5, 0.25), {0.75, 0.0}},
      {"twoProd of (1+2^-30)^2", DoubleDouble::twoProd(1.0 + e30, 1.0 + e30), {1.0 + 2 * e30, e60}},
      {"twoProd of (1+2^-30)(1-2^-30)", DoubleDouble::twoProd(1.0 + e30, 1.0 - e30), {1.0, -e60}},
      {"renormalize", DoubleDouble::renormalize(1.0, 1.0), {2.0, 0.0}},
      {"renormalize keeps the sum", DoubleDouble::renormalize(0x1p-60, 1.0), {1.0, 0x1p-60}},
      {"sum cancels the high parts", DoubleDouble{1.0, e60} + DoubleDouble{-1.0, 0.0}, {e60, 0.0}},
      {"difference", DoubleDouble{1.0, e60} - DoubleDouble{1.0, -e60}, {2 * e60, 0.0}},
      {"product carries the low parts", DoubleDouble{1.0, e60} * DoubleDouble{3.0, 0.0},
       {3.0, 3 * e60}},
      {"product of (1+2^-30)^2 as pairs", DoubleDouble{1.0 + e30, 0.0} * DoubleDouble{1.0 + e30, 0.0},
       {1.0 + 2 * e30, e60}},
      {"reciprocal of a power of two", reciprocal({4.0, 0.0}), {0.25, 0.0}},
      {"negation", -DoubleDouble{1.0, -e60}, {-1.0, e60}},
      {"abs of a negative pair", absolute(DoubleDouble{-2.0, e60}), {2.0, -e60}},
      {"abs of a zero with a negative low part", absolute(DoubleDouble{0.0, -e60}), {0.0, e60}},
  };
  for (const auto& c : cases) {
    // Both parts are compared exactly, because the expected pairs can be represented without
    // rounding.
    EXPECT_EQ(c.got.hi, c.want.hi) << c.name;
    EXPECT_EQ(c.got.lo, c.want.lo) << c.name;
  }
}

TEST(LdlKernelsTest, DoubleDoubleAgreesWithWiderArithmetic) {
  if (!kHaveWide) GTEST_SKIP() << "no binary128 arithmetic on this compiler";
  std::mt19937_64 rng(113);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-20, 20);
  auto draw = [&] {
    const double hi = std::ldexp(mantissa(rng), exponent(rng));
    // The low part is at most 2^-60 of the high one, below half a unit in its last place.
    // Renormalizing makes the operands proper pairs, as the operators' results must be too.
    return DoubleDouble::renormalize(hi, hi * 0x1p-60 * mantissa(rng));
  };
  for (int trial = 0; trial < 2000; ++trial) {
    const DoubleDouble a = draw(), b = draw();
    const double x = a.hi, y = b.hi;
    const DoubleDouble s = DoubleDouble::twoSum(x, y), p = DoubleDouble::twoProd(x, y);
    // twoSum and twoProd are error-free transformations, so their two parts must add up to the
    // exact result and no tolerance is given.
    EXPECT_TRUE(wide(s) == static_cast<Wide>(x) + static_cast<Wide>(y)) << x << ' ' << y;
    EXPECT_TRUE(wide(p) == static_cast<Wide>(x) * static_cast<Wide>(y)) << x << ' ' << y;
    const DoubleDouble sum = a + b, diff = a - b, prod = a * b, inv = reciprocal(a);
    const Wide wa = wide(a), wb = wide(b);
    // Cancellation in a sum loses relative accuracy against the operands only.
    const Wide size = (wa < 0 ? -wa : wa) + (wb < 0 ? -wb : wb);
    // This and the next check bound the signed error from both sides.
    EXPECT_LE(static_cast<double>((wide(sum) - (wa + wb)) / size), kWideRelative);
    EXPECT_GE(static_cast<double>((wide(sum) - (wa + wb)) / size), -kWideRelative);
    EXPECT_LE(static_cast<double>((wide(diff) - (wa - wb)) / size), kWideRelative);
    EXPECT_GE(static_cast<double>((wide(diff) - (wa - wb)) / size), -kWideRelative);
    // Products and reciprocals have no such cancellation, so their error is measured against the
    // result itself.
    EXPECT_LE(relativeGap(prod, wa * wb), kWideRelative) << a.hi << ' ' << b.hi;
    EXPECT_LE(relativeGap(inv, 1 / wa), kWideRelative) << a.hi << ' ' << a.lo;
    for (const DoubleDouble& r : {sum, diff, prod, inv}) EXPECT_TRUE(normalised(r));
  }
}

struct OrderCase {
  DoubleDouble a, b;
  bool less, equal;
};

TEST(LdlKernelsTest, DoubleDoubleComparesHighPartsFirst) {
  // The low part counts only when the high parts are equal. The third case shows it: {2, -1} adds
  // up to 1, less than 1 + 0.5e-16, yet it ranks as the larger because 2 > 1.
  const std::vector<OrderCase> cases = {
      {{1.0, 1e-20}, {1.0, 0.0}, false, false},
      {{1.0, -1e-20}, {1.0, 0.0}, true, false},
      {{1.0, 0.5e-16}, {2.0, -1.0}, true, false},
      {{2.0, -1e-16}, {1.0, 1e-16}, false, false},
      {{-3.0, 0.0}, {-3.0, 0.0}, false, true},
      {{0.0, 0.0}, {-0.0, 0.0}, false, true},
      {{-2.23e-16, 0.0}, {0.0, -1e-40}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a < c.b, c.less) << c.a.hi << ',' << c.a.lo << " vs " << c.b.hi << ',' << c.b.lo;
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.hi << ',' << c.a.lo;
    // Exactly one of less, equal and greater must hold for these pairs, none of which holds a NaN.
    EXPECT_EQ(c.a > c.b, !c.less && !c.equal) << c.a.hi << ',' << c.a.lo;
  }
  const DoubleDouble nan{kNaN, 0.0}, one{1.0, 0.0};
  // A NaN makes each comparison false, equality with itself included, so code that tests a pivot
  // cannot treat "not less" as "greater or equal".
  EXPECT_FALSE(nan < one);
  EXPECT_FALSE(nan > one);
  EXPECT_FALSE(nan == nan);
  EXPECT_FALSE(isFinite(nan));
  // An infinite low part alone is enough to make the pair not finite.
  EXPECT_FALSE(isFinite(DoubleDouble{1.0, kInf}));
  EXPECT_TRUE(isZero(DoubleDouble{-0.0, 0.0}));
  // Both parts must be zero: a tiny low part beside a zero high part still counts as a value, and
  // its sign decides isPositive on the next line.
  EXPECT_FALSE(isZero(DoubleDouble{0.0, 1e-300}));
  EXPECT_TRUE(isPositive(DoubleDouble{0.0, 1e-300}));
  EXPECT_FALSE(isPositive(DoubleDouble{1e-300, -0.0} * DoubleDouble{-1.0, 0.0}));
}

}  // namespace ldl_kernels_test
}  // namespace vorlan
