/*
 * Checks a sparse matrix kept as a list of triplets against a slow dense reference. Random
 * matrices with repeats, stored zeros and entries on both sides of the diagonal are expanded by
 * denseOf, and denseProduct multiplies the expansion while computing the error bound within which
 * the sparse products must agree. Sorting, merging and moving entries to the upper triangle are
 * compared exactly instead, which relies on repeats being summed in storage order on both sides.
 * Hand-written tables cover the edge cases, and fixed seeds make a failure repeatable.
 */
#include "nonlinear/linalg/SparseTripletMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {
namespace sparse_triplet_matrix_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Dense = std::vector<std::vector<double>>;

// Random entries of an n x m matrix with repeated positions and explicit
// zeros. When symmetric (n == m), most entries lie in the upper triangle and
// a few below it.
SparseTripletMatrix randomTriplets(RandomGenerator& rng, std::int32_t n, std::int32_t m,
                                   bool symmetric) {
  SparseTripletMatrix t;
  t.nbRows = n;
  t.nbCols = m;
  // For a 1 x 1 matrix 2 * n * m / 3 is 0, so count is 1 or 2; for 50 x 50 it lies between 1 and
  // 1668. The list is never empty, so the empty matrix needs tests of its own.
  const std::uint32_t count = 1 + rng.below(static_cast<std::uint32_t>(2 * n * m / 3 + 2));
  for (std::uint32_t k = 0; k < count; ++k) {
    std::int32_t i = static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(n)));
    std::int32_t j = static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(m)));
    // About one in five of the entries drawn below the diagonal stays there, so the symmetric
    // methods also meet entries outside the upper triangle.
    if (symmetric && j < i && rng.below(5) != 0) std::swap(i, j);
    const double value = rng.below(8) == 0 ? 0.0 : rng.uniform(-10.0, 10.0);
    t.add(i, j, value);
    if (rng.below(6) == 0) t.add(i, j, rng.uniform(-1.0, 1.0));  // a repeat
  }
  return t;
}

// The full matrix the triplets stand for, general or symmetric.
Dense denseOf(const SparseTripletMatrix& t, bool symmetric) {
  Dense d(static_cast<std::size_t>(t.nbRows), std::vector<double>(static_cast<std::size_t>(t.nbCols), 0.0));
  for (std::size_t k = 0; k < t.entryCount(); ++k) {
    const auto i = static_cast<std::size_t>(t.rows[k]);
    const auto j = static_cast<std::size_t>(t.cols[k]);
    // Adding in storage order matters: the exact comparisons after a merge hold only if both sides
    // round the same sums in the same order.
    d[i][j] += t.values[k];
    // An off-diagonal entry counts at both positions, a diagonal one once: (0,1,5) puts 5 at
    // [0][1] and at [1][0], while (1,1,3) adds 3 a single time.
    if (symmetric && i != j) d[j][i] += t.values[k];
  }
  return d;
}

std::string describe(const SparseTripletMatrix& t) {
  std::ostringstream out;
  out << t.nbRows << " x " << t.nbCols << ":";
  for (std::size_t k = 0; k < t.entryCount(); ++k) {
    out << " (" << t.rows[k] << "," << t.cols[k] << "," << t.values[k] << ")";
  }
  return out.str();
}

std::vector<double> randomVector(RandomGenerator& rng, std::size_t n) {
  std::vector<double> v(n);
  for (double& x : v) x = rng.uniform(-3.0, 3.0);
  return v;
}

// Dense product with a bound on the rounding error of any summation order.
void denseProduct(const Dense& d, const std::vector<double>& x, bool transposed,
                  std::vector<double>& y, std::vector<double>& bound) {
  const std::size_t n = d.size();
  // The column count is read from the first row, so a matrix without rows must be caught before
  // d[0] is touched.
  const std::size_t m = n == 0 ? 0 : d[0].size();
  y.assign(transposed ? m : n, 0.0);
  bound.assign(y.size(), 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      // One loop serves both products: the transposed one reads x by row and adds into y by
      // column, so x and y swap lengths.
      const std::size_t out = transposed ? j : i;
      const double in = transposed ? x[i] : x[j];
      y[out] += d[i][j] * in;
      bound[out] += std::fabs(d[i][j] * in);
    }
  }
  // The bound scales with the absolute terms, not with the result, because cancellation hides the
  // size of the error. Terms 10 and -10 give y = 0 but a bound of 1e-13 * 21 = 2.1e-12. The added
  // 1 keeps the bound above zero for a row without terms.
  for (double& b : bound) b = 1e-13 * (b + 1.0);
}

TEST(SparseTripletMatrixTest, ProductsMatchDenseOracle) {
  RandomGenerator rng(20261219);
  for (std::int32_t n = 1; n <= 50; ++n) {
    for (int round = 0; round < 3; ++round) {
      const SparseTripletMatrix sym = randomTriplets(rng, n, n, true);
      const Dense dense = denseOf(sym, true);
      const std::vector<double> x = randomVector(rng, static_cast<std::size_t>(n));
      // The output starts with values that are not the answer, so a product that adds to y instead
      // of overwriting it fails. The other outputs below are prefilled for the same reason.
      std::vector<double> y(static_cast<std::size_t>(n), 99.0);
      sym.symmetricProduct(x, y);
      std::vector<double> expected, bound;
      denseProduct(dense, x, false, expected, bound);
      ASSERT_EQ(y.size(), expected.size());
      double form = 0.0, formBound = 0.0;
      for (std::size_t i = 0; i < y.size(); ++i) {
        EXPECT_NEAR(y[i], expected[i], bound[i]) << "row " << i << " of " << describe(sym);
        form += x[i] * expected[i];
        // Dividing by 1e-13 undoes the scaling in denseProduct and gives back one plus the sum of
        // the row's absolute terms. The tolerance of the form thus follows the size of the numbers
        // added, even when they cancel.
        formBound += std::fabs(x[i]) * (bound[i] / 1e-13);
      }
      EXPECT_NEAR(sym.symmetricQuadraticForm(x), form, 1e-12 * (formBound + 1.0)) << describe(sym);

      const std::int32_t m = 1 + static_cast<std::int32_t>(rng.below(50));
      const SparseTripletMatrix jac = randomTriplets(rng, n, m, false);
      const Dense denseJac = denseOf(jac, false);
      const std::vector<double> v = randomVector(rng, static_cast<std::size_t>(m));
      std::vector<double> jv(static_cast<std::size_t>(n), -1.0);
      jac.product(v, jv);
      denseProduct(denseJac, v, false, expected, bound);
      for (std::size_t i = 0; i < jv.size(); ++i) {
        EXPECT_NEAR(jv[i], expected[i], bound[i]) << "row " << i << " of " << describe(jac);
      }
      const std::vector<double> w = randomVector(rng, static_cast<std::size_t>(n));
      std::vector<double> jtw(static_cast<std::size_t>(m), 5.0);
      jac.transposedProduct(w, jtw);
      denseProduct(denseJac, w, true, expected, bound);
      for (std::size_t j = 0; j < jtw.size(); ++j) {
        EXPECT_NEAR(jtw[j], expected[j], bound[j]) << "column " << j << " of " << describe(jac);
      }
    }
  }
}

TEST(SparseTripletMatrixTest, SortAndMergeAndUpperTriangleKeepTheMatrix) {
  RandomGenerator rng(7);
  for (std::int32_t n = 1; n <= 50; ++n) {
    const SparseTripletMatrix original = randomTriplets(rng, n, n, true);
    const Dense dense = denseOf(original, true);

    SparseTripletMatrix merged;
    merged.assign(original);
    merged.sortAndMerge();
    EXPECT_EQ(merged.nbRows, n);
    EXPECT_EQ(merged.nbCols, n);
    ASSERT_EQ(merged.rows.size(), merged.values.size());
    ASSERT_EQ(merged.cols.size(), merged.values.size());
    for (std::size_t k = 1; k < merged.entryCount(); ++k) {
      // The strict comparison proves two things at once: entries are sorted by row and then
      // column, and no position occurs twice.
      const bool ordered = merged.rows[k - 1] < merged.rows[k] ||
                           (merged.rows[k - 1] == merged.rows[k] && merged.cols[k - 1] < merged.cols[k]);
      EXPECT_TRUE(ordered) << "entry " << k << " of " << describe(merged);
    }
    // Repeats at one position are summed in their input order, as the dense
    // copy of the stored entries does: the merged entries are the same
    // matrix exactly.
    EXPECT_EQ(denseOf(merged, false), denseOf(original, false)) << describe(original);

    SparseTripletMatrix upper;
    upper.assign(original);
    upper.makeUpperTriangle();
    for (std::size_t k = 0; k < upper.entryCount(); ++k) EXPECT_LE(upper.rows[k], upper.cols[k]);
    // The values must keep their order, so only row and column may be exchanged. That is also why
    // the dense copies can be compared without a tolerance: each cell receives the same numbers in
    // the same sequence.
    EXPECT_EQ(upper.values, original.values);
    EXPECT_EQ(denseOf(upper, true), dense);
    SparseTripletMatrix twice;
    twice.assign(upper);
    // Applied to entries already in the upper triangle, the call must change nothing.
    twice.makeUpperTriangle();
    EXPECT_EQ(twice.rows, upper.rows);
    EXPECT_EQ(twice.cols, upper.cols);
  }
}

struct Entry {
  std::int32_t row, col;
  double value;
};

SparseTripletMatrix fromEntries(std::int64_t n, const std::vector<Entry>& entries) {
  SparseTripletMatrix t;
  t.nbRows = n;
  t.nbCols = n;
  for (const Entry& e : entries) t.add(e.row, e.col, e.value);
  return t;
}

TEST(SparseTripletMatrixTest, SortAndMergeEdgeCases) {
  struct Case {
    const char* name;
    std::vector<Entry> input;
    std::vector<Entry> expected;
  };
  // The inputs are small integers and halves, whose sums are exact in a double, so exact
  // comparison is sound. The zero-sum case fixes that merging never drops a position: 3 and -3 at
  // (0,2) leave a stored 0.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"reverse order", {{2, 2, 1}, {1, 2, 2}, {1, 0, 3}, {0, 1, 4}}, {{0, 1, 4}, {1, 0, 3}, {1, 2, 2}, {2, 2, 1}}},
      {"repeats summed", {{1, 1, 1.5}, {0, 1, 2}, {1, 1, 2.5}}, {{0, 1, 2}, {1, 1, 4}}},
      {"a zero sum stays", {{0, 2, 3}, {0, 2, -3}, {1, 1, 0}}, {{0, 2, 0}, {1, 1, 0}}},
      {"below the diagonal kept apart", {{1, 0, 1}, {0, 1, 1}}, {{0, 1, 1}, {1, 0, 1}}},
  };
  for (const Case& c : cases) {
    SparseTripletMatrix t = fromEntries(3, c.input);
    t.sortAndMerge();
    ASSERT_EQ(t.entryCount(), c.expected.size()) << c.name;
    for (std::size_t k = 0; k < c.expected.size(); ++k) {
      EXPECT_EQ(t.rows[k], c.expected[k].row) << c.name << " entry " << k;
      EXPECT_EQ(t.cols[k], c.expected[k].col) << c.name << " entry " << k;
      EXPECT_EQ(t.values[k], c.expected[k].value) << c.name << " entry " << k;
    }
  }
}

TEST(SparseTripletMatrixTest, SymmetricProductAndFormEdgeCases) {
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    std::vector<double> x;
    std::vector<double> expectedY;
    double expectedForm;
  };
  // With x = {1, 2}, the entry (0,1,5) gives y[0] = 5 * 2 = 10 and y[1] = 5 * 1 = 5, and the form
  // is 1 * 10 + 2 * 5 = 20. When (1,0,1) is stored as well, the two add up to an entry of 6, which
  // gives {12, 6} and 24.
  const std::vector<Case> cases = {
      {"empty", {}, {1, 2}, {0, 0}, 0},
      {"diagonal counted once", {{0, 0, 2}, {1, 1, 3}}, {1, 2}, {2, 6}, 14},
      {"off-diagonal at both positions", {{0, 1, 5}}, {1, 2}, {10, 5}, 20},
      {"out of the triangle", {{1, 0, 5}}, {1, 2}, {10, 5}, 20},
      {"entry and mirror both stored", {{0, 1, 5}, {1, 0, 1}}, {1, 2}, {12, 6}, 24},
      {"explicit zero", {{0, 1, 0}, {0, 0, 0}}, {1, 2}, {0, 0}, 0},
  };
  for (const Case& c : cases) {
    const SparseTripletMatrix t = fromEntries(2, c.entries);
    std::vector<double> y = {7, 7};
    t.symmetricProduct(c.x, y);
    EXPECT_EQ(y, c.expectedY) << c.name;
    EXPECT_EQ(t.symmetricQuadraticForm(c.x), c.expectedForm) << c.name;
  }
  // A NaN entry reaches the rows it touches only.
  const SparseTripletMatrix withNaN = fromEntries(3, {{0, 1, kNaN}, {2, 2, 1}});
  std::vector<double> y(3, 0.0);
  withNaN.symmetricProduct({1, 1, 1}, y);
  EXPECT_TRUE(std::isnan(y[0]));
  EXPECT_TRUE(std::isnan(y[1]));
  EXPECT_EQ(y[2], 1.0);
  // The form is one sum over the whole matrix, so a single NaN entry spoils it, unlike the
  // product, where row 2 stays finite.
  EXPECT_TRUE(std::isnan(withNaN.symmetricQuadraticForm({1, 1, 1})));
}

// The shape is not square, so mixing up the two output lengths shows: product fills nbRows = 2
// values and transposedProduct nbCols = 3, replacing the old 4s although there is no entry to add.
TEST(SparseTripletMatrixTest, ProductsOfAnEmptyMatrixAreZeroOfTheOutputLength) {
  SparseTripletMatrix t;
  t.nbRows = 2;
  t.nbCols = 3;
  std::vector<double> y = {4, 4};
  t.product({1, 2, 3}, y);
  EXPECT_EQ(y, (std::vector<double>{0, 0}));
  std::vector<double> z = {4, 4, 4};
  t.transposedProduct({1, 2}, z);
  EXPECT_EQ(z, (std::vector<double>{0, 0, 0}));
}

TEST(SparseTripletMatrixTest, HasNonFinite) {
  struct Case {
    std::vector<double> values;
    bool expected;
  };
  // 1e308 is close to the largest double yet finite and must not be reported; -kInf stands between
  // finite values so that a look at the first or last value alone is not enough.
  const std::vector<Case> cases = {
      {{}, false}, {{0, 1, -2, 1e308}, false}, {{1, kNaN}, true}, {{kInf}, true}, {{3, -kInf, 1}, true},
  };
  for (const Case& c : cases) {
    SparseTripletMatrix t;
    t.nbRows = t.nbCols = 1;
    for (double v : c.values) t.add(0, 0, v);
    EXPECT_EQ(t.hasNonFinite(), c.expected) << c.values.size();
  }
}

TEST(SparseTripletMatrixTest, AssignAndReserve) {
  SparseTripletMatrix source = fromEntries(4, {{0, 3, 1}, {2, 2, -1}});
  // Making the column count differ from the row count shows whether assign copies the two
  // dimensions separately.
  source.nbCols = 5;
  SparseTripletMatrix target = fromEntries(2, {{1, 1, 9}});
  target.assign(source);
  EXPECT_EQ(target.rows, source.rows);
  EXPECT_EQ(target.cols, source.cols);
  EXPECT_EQ(target.values, source.values);
  EXPECT_EQ(target.nbRows, 4);
  EXPECT_EQ(target.nbCols, 5);
  // Assigning a matrix to itself must keep its entries; clearing the target before reading the
  // source would lose them.
  target.assign(target);
  EXPECT_EQ(target.entryCount(), 2u);

  SparseTripletMatrix reserved;
  reserved.reserve(40);
  EXPECT_GE(reserved.rows.capacity(), 40u);
  EXPECT_GE(reserved.cols.capacity(), 40u);
  EXPECT_GE(reserved.values.capacity(), 40u);
  EXPECT_EQ(reserved.entryCount(), 0u);
}

TEST(SparseTripletMatrixTest, CopyConstructionCopiesEntriesAndDimensions) {
  SparseTripletMatrix source = fromEntries(3, {{0, 2, 1.5}, {1, 1, -2}, {0, 2, 4}});
  source.nbCols = 7;
  const SparseTripletMatrix copy(source);
  // The source is changed after the copy, both in place and by growing, so arrays shared between
  // the two would show up in the checks below. The repeated position (0,2) must also survive,
  // since copying does not merge.
  source.values[0] = 99.0;
  source.rows.push_back(2);
  EXPECT_EQ(copy.rows, (std::vector<std::int32_t>{0, 1, 0}));
  EXPECT_EQ(copy.cols, (std::vector<std::int32_t>{2, 1, 2}));
  EXPECT_EQ(copy.values, (std::vector<double>{1.5, -2, 4}));
  EXPECT_EQ(copy.nbRows, 3);
  EXPECT_EQ(copy.nbCols, 7);
}

}  // namespace sparse_triplet_matrix_test
}  // namespace vorlan
