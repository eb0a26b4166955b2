/*
 * Checks conversion of triplets to compressed columns, joining of column blocks, symmetric row
 * norms and symmetric scaling. Random triplets go through build, and the result is compared with a
 * dense matrix summed straight from the same triplets, so the expected side does not depend on the
 * compressed code. Tables of small cases pin down merging, empty shapes, non-finite values and the
 * exact exception texts. The random symmetric tests store the upper triangle only and read a lower
 * position through its mirror. Each random test seeds its own generator with a constant, so a
 * failure repeats, but adding or reordering a draw changes all later instances of that test.
 */
#include "nonlinear/linalg/CompressedColumnMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {
namespace compressed_column_matrix_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using Dense = std::vector<std::vector<double>>;

// Needs n and m of at least 1, as both are used as bounds for a draw. The count runs from 0 to n *
// m + 1, so a 1 x 1 matrix gets 0 to 2 passes and empty as well as overfull lists occur. A pass
// can add two entries, so count is not the final entry count.
SparseTripletMatrix randomTriplets(RandomGenerator& rng, std::int32_t n, std::int32_t m,
                                   bool upper) {
  SparseTripletMatrix t;
  t.nbRows = n;
  t.nbCols = m;
  const std::uint32_t count = rng.below(static_cast<std::uint32_t>(n * m + 2));
  for (std::uint32_t k = 0; k < count; ++k) {
    std::int32_t i = static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(n)));
    std::int32_t j = static_cast<std::int32_t>(rng.below(static_cast<std::uint32_t>(m)));
    // Mirrors a lower position into the upper triangle, so (3, 1) becomes (1, 3). This is in range
    // only for a square matrix, which is why callers that pass upper use m equal to n.
    if (upper && j < i) std::swap(i, j);
    // About one value in eight is an explicit zero, which the conversion has to store like another
    // entry.
    const double value = rng.below(8) == 0 ? 0.0 : rng.uniform(-10.0, 10.0);
    t.add(i, j, value);
    // A direct repeat of the position just added. Repeats that lie far apart in the list come from
    // the random positions themselves.
    if (rng.below(5) == 0) t.add(i, j, rng.uniform(-1.0, 1.0));
  }
  return t;
}

// The reference for the conversion. Repeated positions are added one by one from 0.0 in list
// order, and since rounding depends on that order, exact comparison works only while the
// conversion adds in the same order.
Dense denseOfTriplets(const SparseTripletMatrix& t) {
  Dense d(static_cast<std::size_t>(t.nbRows), std::vector<double>(static_cast<std::size_t>(t.nbCols), 0.0));
  for (std::size_t k = 0; k < t.entryCount(); ++k) {
    d[static_cast<std::size_t>(t.rows[k])][static_cast<std::size_t>(t.cols[k])] += t.values[k];
  }
  return d;
}

// Adds rather than assigns, so a row stored twice in a column would still give the right dense
// value. Comparing dense copies therefore cannot replace expectWellFormed, which rejects such a
// pair.
Dense denseOf(const CompressedColumnMatrix& a) {
  Dense d(static_cast<std::size_t>(a.nbRows), std::vector<double>(static_cast<std::size_t>(a.nbCols), 0.0));
  for (std::size_t j = 0; j < static_cast<std::size_t>(a.nbCols); ++j) {
    for (std::int32_t p = a.columnStarts[j]; p < a.columnStarts[j + 1]; ++p) {
      d[static_cast<std::size_t>(a.rowIndices[static_cast<std::size_t>(p)])][j] +=
          a.values[static_cast<std::size_t>(p)];
    }
  }
  return d;
}

// Prints the entries in list order with repeats unmerged, because that order affects both merging
// and rounding.
std::string describe(const SparseTripletMatrix& t) {
  std::ostringstream out;
  out << t.nbRows << " x " << t.nbCols << ":";
  for (std::size_t k = 0; k < t.entryCount(); ++k) {
    out << " (" << t.rows[k] << "," << t.cols[k] << "," << t.values[k] << ")";
  }
  return out.str();
}

// The format's invariants: column starts, strictly increasing rows in range.
void expectWellFormed(const CompressedColumnMatrix& a, const std::string& context) {
  // Fatal, because the reads of back() and of element j + 1 below need nbCols + 1 elements. A
  // matrix without columns still has the single start 0.
  ASSERT_EQ(a.columnStarts.size(), static_cast<std::size_t>(a.nbCols) + 1) << context;
  EXPECT_EQ(a.columnStarts[0], 0) << context;
  // The last start closes the last column, so it has to equal the number of stored entries.
  EXPECT_EQ(static_cast<std::size_t>(a.columnStarts.back()), a.values.size()) << context;
  EXPECT_EQ(a.rowIndices.size(), a.values.size()) << context;
  for (std::size_t j = 0; j < static_cast<std::size_t>(a.nbCols); ++j) {
    // With a first start of 0, starts that never decrease and a last start equal to the entry
    // count, each p in the loop below is a valid position.
    ASSERT_LE(a.columnStarts[j], a.columnStarts[j + 1]) << context;
    for (std::int32_t p = a.columnStarts[j]; p < a.columnStarts[j + 1]; ++p) {
      const std::int32_t row = a.rowIndices[static_cast<std::size_t>(p)];
      EXPECT_GE(row, 0) << context;
      EXPECT_LT(row, a.nbRows) << context;
      // The first entry of a column has no predecessor to compare with. Rows may drop from one
      // column to the next, as in the joined rows 0, 0, 1, 0, 2 further down, where 1 is followed
      // by 0.
      if (p > a.columnStarts[j]) {
        // Strictly less, so this also rules out a repeat that was left unmerged.
        EXPECT_LT(a.rowIndices[static_cast<std::size_t>(p - 1)], row) << context << " column " << j;
      }
    }
  }
}

CompressedColumnMatrix build(const SparseTripletMatrix& t) {
  return CompressedColumnMatrix(static_cast<std::int32_t>(t.nbRows), static_cast<std::int32_t>(t.nbCols),
                                static_cast<std::int64_t>(t.entryCount()), t.rows.data(),
                                t.cols.data(), t.values.data());
}

TEST(CompressedColumnMatrixTest, ConversionMatchesDenseOracle) {
  RandomGenerator rng(4242);
  // Starts as a 3 x 3 matrix without entries and is then refilled in each round. Sizes go up and
  // down between rounds, so data left over from a larger matrix would show in the comparisons
  // below. With a count of 0 the null arrays are never needed.
  CompressedColumnMatrix reused(3, 3, 0, nullptr, nullptr, nullptr);
  for (std::int32_t n = 1; n <= 50; ++n) {
    for (const bool upper : {true, false}) {
      // Upper rounds must be square for the mirroring in randomTriplets. The other rounds take 1
      // to 50 columns independently of n, which gives both wide and tall shapes.
      const std::int32_t m = upper ? n : 1 + static_cast<std::int32_t>(rng.below(50));
      const SparseTripletMatrix t = randomTriplets(rng, n, m, upper);
      const CompressedColumnMatrix a = build(t);
      expectWellFormed(a, describe(t));
      EXPECT_EQ(a.nbRows, n);
      EXPECT_EQ(a.nbCols, m);
      // Repeats are summed in input order, as the dense copy does.
      EXPECT_EQ(denseOf(a), denseOfTriplets(t)) << describe(t);
      // Refilling an existing matrix gives the same matrix.
      buildCompressedColumns(reused, a.nbRows, a.nbCols, static_cast<std::int64_t>(t.entryCount()),
                             t.rows.data(), t.cols.data(), t.values.data());
      // Whole vectors are compared, lengths included, so arrays that were not shortened on a
      // refill fail too.
      EXPECT_EQ(reused.columnStarts, a.columnStarts);
      EXPECT_EQ(reused.rowIndices, a.rowIndices);
      EXPECT_EQ(reused.values, a.values);
    }
  }
}

TEST(CompressedColumnMatrixTest, ConversionEdgeCases) {
  struct Case {
    const char* name;
    std::int32_t nbRows, nbCols;
    std::vector<std::int32_t> rows, cols;
    std::vector<double> values;
    // Expected column starts, one more than nbCols, and the expected row of each stored entry.
    std::vector<std::int32_t> starts, rowIndices;
    std::vector<double> expectedValues;
  };
  // In the first row, the entries are 2 at (0, 1), 3 at (1, 0) and 4 at (0, 1). Column 0 gets 3 in
  // row 1 and column 1 gets 2 + 4 = 6 in row 0, hence starts 0, 1, 2, rows 1, 0 and values 3, 6.
  // In the cancelling row, 2 - 2 = 0 remains a stored entry, so the pattern depends on positions
  // alone and not on values.
  const std::vector<Case> cases = {
      {"repeat merged", 2, 2, {0, 1, 0}, {1, 0, 1}, {2, 3, 4}, {0, 1, 2}, {1, 0}, {3, 6}},
      {"no entries", 3, 2, {}, {}, {}, {0, 0, 0}, {}, {}},
      {"no rows", 0, 3, {}, {}, {}, {0, 0, 0, 0}, {}, {}},
      {"no columns", 4, 0, {}, {}, {}, {0}, {}, {}},
      {"rows increase in a column", 3, 1, {2, 0, 1}, {0, 0, 0}, {1, 2, 3}, {0, 3}, {0, 1, 2}, {2, 3, 1}},
      {"explicit zeros kept", 2, 2, {1, 0, 1}, {1, 0, 1}, {0, 0, -0.5}, {0, 1, 2}, {0, 1}, {0, -0.5}},
      {"a cancelling repeat stays", 1, 1, {0, 0}, {0, 0}, {2, -2}, {0, 1}, {0}, {0}},
      {"out of the upper triangle kept in place", 2, 2, {1}, {0}, {7}, {0, 1, 1}, {1}, {7}},
  };
  for (const Case& c : cases) {
    // For the cases without entries data() may return null, so a count of 0 has to be accepted
    // with such pointers.
    CompressedColumnMatrix a(c.nbRows, c.nbCols, static_cast<std::int64_t>(c.values.size()), c.rows.data(),
                             c.cols.data(), c.values.data());
    EXPECT_EQ(a.nbRows, c.nbRows) << c.name;
    EXPECT_EQ(a.nbCols, c.nbCols) << c.name;
    EXPECT_EQ(a.columnStarts, c.starts) << c.name;
    EXPECT_EQ(a.rowIndices, c.rowIndices) << c.name;
    EXPECT_EQ(a.values, c.expectedValues) << c.name;
  }
  // A NaN entry is kept and poisons only its own position.
  const std::vector<std::int32_t> rows = {0, 0, 1};
  const std::vector<std::int32_t> cols = {0, 0, 1};
  const std::vector<double> values = {kNaN, 1, 2};
  // The two entries at (0, 0) merge to NaN + 1, which is NaN, and the entry at (1, 1) stays 2, so
  // two values remain.
  const CompressedColumnMatrix withNaN(2, 2, 3, rows.data(), cols.data(), values.data());
  ASSERT_EQ(withNaN.values.size(), 2u);
  // NaN compares unequal to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(withNaN.values[0]));
  EXPECT_EQ(withNaN.values[1], 2.0);
}

TEST(CompressedColumnMatrixTest, IndicesOutsideTheDimensionsAreRefused) {
  struct Case {
    std::int32_t row, col;
    const char* message;
  };
  // The dimensions are 2 x 3, so row 2 and column 3 are the first indices past the end. The
  // negative rows show that the lower bound is tested as well.
  const std::vector<Case> cases = {
      {2, 0, "compressed columns: entry 1 at (2, 0) lies outside 2 x 3"},
      {0, 3, "compressed columns: entry 1 at (0, 3) lies outside 2 x 3"},
      {-1, 0, "compressed columns: entry 1 at (-1, 0) lies outside 2 x 3"},
      {0, -4, "compressed columns: entry 1 at (0, -4) lies outside 2 x 3"},
  };
  for (const Case& c : cases) {
    // Entry 0 at (0, 0) is valid, so the "entry 1" in the messages is the zero-based position of
    // the offending entry in the list.
    const std::vector<std::int32_t> rows = {0, c.row};
    const std::vector<std::int32_t> cols = {0, c.col};
    const std::vector<double> values = {1, 1};
    CompressedColumnMatrix target;
    try {
      buildCompressedColumns(target, 2, 3, 2, rows.data(), cols.data(), values.data());
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test through the framework.
      ADD_FAILURE() << "accepted " << c.message;
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  CompressedColumnMatrix target;
  try {
    // The count is 0, so the negative dimension alone must cause the refusal, and no array is
    // needed.
    buildCompressedColumns(target, 2, -1, 0, nullptr, nullptr, nullptr);
    ADD_FAILURE() << "accepted a negative dimension";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "compressed columns: negative dimension or entry count");
  }
  // Refused before any entry is read.
  try {
    // 2^31 = 2147483648 is one more than the largest 32-bit signed integer. The arrays are null,
    // so the count has to be checked before they are touched.
    buildCompressedColumns(target, 2, 2, std::int64_t{1} << 31, nullptr, nullptr, nullptr);
    ADD_FAILURE() << "accepted 2^31 entries";
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "compressed columns: more entries than 32-bit positions hold");
  }
}

TEST(CompressedColumnMatrixTest, SymmetricOperationsRefuseMismatchedLengths) {
  const std::vector<std::int32_t> rows = {0}, cols = {1};
  const std::vector<double> values = {2};
  struct Case {
    std::int32_t nbRows, nbCols;
    std::size_t length;
  };
  // A square matrix gets a vector that is too short and one that is too long. The two rectangular
  // matrices get a length equal to their column count, so a check of the length against nbCols
  // alone would let them pass. The single entry at (0, 1) fits all these shapes, so construction
  // succeeds.
  const std::vector<Case> cases = {{2, 2, 1}, {2, 2, 3}, {2, 3, 3}, {3, 2, 2}};
  for (const Case& c : cases) {
    CompressedColumnMatrix a(c.nbRows, c.nbCols, 1, rows.data(), cols.data(), values.data());
    std::vector<double> v(c.length);
    // Both functions have to refuse the same input with the same text.
    for (int which = 0; which < 2; ++which) {
      try {
        if (which == 0) {
          symmetricRowMaxNorms(a, v);
        } else {
          equilibrateSymmetric(a, v, 1e-8);
        }
        ADD_FAILURE() << c.nbRows << " x " << c.nbCols << " with " << c.length;
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "symmetric matrix: not square or vector length differs from its order");
      }
    }
  }
}

TEST(CompressedColumnMatrixTest, ConcatenateColumnsJoinsTwoBlocks) {
  // A: columns 0 and 1 of a 3 x 3 upper triangle; B: column 2, its rows
  // already numbered in the joined space.
  const std::vector<std::int32_t> aRows = {0, 0, 1}, aCols = {0, 1, 1};
  const std::vector<double> aValues = {1, 2, 3};
  const CompressedColumnMatrix a(3, 2, 3, aRows.data(), aCols.data(), aValues.data());
  // Column numbers of B are local to B: its column 0 becomes column 2 of the joined matrix. Its
  // rows are not renumbered, so both blocks have 3 rows.
  const std::vector<std::int32_t> bRows = {0, 2}, bCols = {0, 0};
  const std::vector<double> bValues = {4, 5};
  const CompressedColumnMatrix b(3, 1, 2, bRows.data(), bCols.data(), bValues.data());
  const CompressedColumnMatrix joined = concatenateColumns(a, b);
  EXPECT_EQ(joined.nbRows, 3);
  EXPECT_EQ(joined.nbCols, 3);
  // The starts of A are 0, 1, 3. The starts of B are 0, 2 and move up by the 3 entries of A, which
  // adds the end 5.
  EXPECT_EQ(joined.columnStarts, (std::vector<std::int32_t>{0, 1, 3, 5}));
  EXPECT_EQ(joined.rowIndices, (std::vector<std::int32_t>{0, 0, 1, 0, 2}));
  EXPECT_EQ(joined.values, (std::vector<double>{1, 2, 3, 4, 5}));
  expectWellFormed(joined, "joined");

  // Joining two default matrices still has to give the single start 0 that a matrix without
  // columns needs.
  const CompressedColumnMatrix empty = concatenateColumns(CompressedColumnMatrix{}, CompressedColumnMatrix{});
  EXPECT_EQ(empty.nbCols, 0);
  EXPECT_EQ(empty.columnStarts, (std::vector<std::int32_t>{0}));
}

TEST(CompressedColumnMatrixTest, RowMaxNormsMatchDenseOracle) {
  RandomGenerator rng(99);
  for (std::int32_t n = 1; n <= 50; ++n) {
    const SparseTripletMatrix t = randomTriplets(rng, n, n, true);
    const CompressedColumnMatrix a = build(t);
    const Dense d = denseOfTriplets(t);
    // A norm is never negative, so a -1 left in w reveals a row that was not written. Rows without
    // entries have to become 0.
    std::vector<double> w(static_cast<std::size_t>(n), -1.0);
    symmetricRowMaxNorms(a, w);
    for (std::size_t i = 0; i < w.size(); ++i) {
      double expected = 0.0;
      for (std::size_t j = 0; j < w.size(); ++j) {
        // Only the upper triangle of d is filled, so the smaller index is taken as the row: entry
        // (2, 0) is read from d[0][2].
        expected = std::max(expected, std::fabs(d[std::min(i, j)][std::max(i, j)]));
      }
      // Exact equality is fair because a maximum of magnitudes picks a stored value and does no
      // rounding.
      EXPECT_EQ(w[i], expected) << "row " << i << " of " << describe(t);
    }
  }
  const std::vector<std::int32_t> rows = {0, 1}, cols = {1, 2};
  // NaN sits at (0, 1) and minus infinity at (1, 2). Row 1 meets both and has to report NaN, while
  // row 2 meets only the infinity. A bare std::max(x, NaN) returns x, so NaN needs care in such a
  // loop.
  const std::vector<double> values = {kNaN, -kInf};
  const CompressedColumnMatrix a(3, 3, 2, rows.data(), cols.data(), values.data());
  std::vector<double> w(3);
  symmetricRowMaxNorms(a, w);
  EXPECT_TRUE(std::isnan(w[0]));
  EXPECT_TRUE(std::isnan(w[1]));
  EXPECT_EQ(w[2], kInf);
}

// diag(d) A0 diag(d), the matrix the scaling must leave.
void expectScaledCopy(const CompressedColumnMatrix& a0, const CompressedColumnMatrix& a,
                      const std::vector<double>& d, const std::string& context) {
  // Fatal, because the loop reads a0.values at positions taken from a. Scaling must leave the
  // pattern as it was.
  ASSERT_EQ(a.values.size(), a0.values.size());
  for (std::size_t j = 0; j < static_cast<std::size_t>(a.nbCols); ++j) {
    for (std::int32_t p = a.columnStarts[j]; p < a.columnStarts[j + 1]; ++p) {
      const auto at = static_cast<std::size_t>(p);
      const double expected = d[static_cast<std::size_t>(a.rowIndices[at])] * a0.values[at] * d[j];
      // The tolerance is relative to the expected value, which allows for rounding in the scaling.
      // For an expected 0 it is 0 too, so a stored zero has to stay exactly zero.
      EXPECT_NEAR(a.values[at], expected, 1e-12 * std::fabs(expected)) << context << " column " << j;
    }
  }
}

TEST(CompressedColumnMatrixTest, EquilibrationCases) {
  struct Case {
    const char* name;
    std::int32_t n;
    std::vector<std::int32_t> rows, cols;
    std::vector<double> values;
    double tolerance;
    // In the cases below, 0 goes with a scaling that met the tolerance, 1 with the run of a
    // hundred passes and 2 with NaN or infinite entries.
    std::int32_t expectedResult;
    std::vector<double> expectedD;  // empty: not checked exactly
  };
  // In the diagonal row, 4 needs the factor 1 / sqrt(4) = 0.5 and 0.25 needs 2, since 0.5 * 4 *
  // 0.5 = 1 and 2 * 0.25 * 2 = 1. These are powers of two, so d can be compared exactly. In the
  // first row each row maximum is already 1, so d stays all ones.
  const std::vector<Case> cases = {
      {"norms already 1", 3, {0, 0, 1, 2}, {0, 1, 2, 2}, {1, -1, 1, 0.5}, 1e-10, 0, {1, 1, 1}},
      {"empty", 0, {}, {}, {}, 1e-10, 0, {}},
      {"diagonal", 2, {0, 1}, {0, 1}, {4, 0.25}, 1e-10, 0, {0.5, 2}},
      {"zero row and column", 3, {0, 0, 2}, {0, 2, 2}, {16, 4, 1}, 1e-9, 0, {}},
      {"hundred passes, finite", 2, {0, 0, 1}, {0, 1, 1}, {1e6, 1, 1e-6}, -1, 1, {}},
      {"NaN entry", 2, {0, 1}, {1, 1}, {kNaN, 1}, 1e-8, 2, {}},
      {"infinite entry", 2, {0, 1}, {0, 1}, {kInf, 1}, 1e-8, 2, {}},
  };
  for (const Case& c : cases) {
    const CompressedColumnMatrix a0(c.n, c.n, static_cast<std::int64_t>(c.values.size()), c.rows.data(),
                                    c.cols.data(), c.values.data());
    // The scaling works in place, so a0 keeps the unscaled values for expectScaledCopy.
    CompressedColumnMatrix a = a0;
    // Filled with zeros to show that d is output only: used as starting factors, they would wipe
    // out the matrix.
    std::vector<double> d(static_cast<std::size_t>(c.n), 0.0);
    EXPECT_EQ(equilibrateSymmetric(a, d, c.tolerance), c.expectedResult) << c.name;
    if (!c.expectedD.empty()) {
      EXPECT_EQ(d, c.expectedD) << c.name;
    }
    // After result 2 the matrix holds non-finite values, for which a comparison within a tolerance
    // means nothing. Result 1 is still checked, since d and the matrix must agree after an
    // unfinished run too.
    if (c.expectedResult != 2) expectScaledCopy(a0, a, d, c.name);
  }
  // The zero row keeps its scaling 1 while the others are scaled.
  const std::vector<std::int32_t> rows = {0, 0, 2}, cols = {0, 2, 2};
  const std::vector<double> values = {16, 4, 1};
  // Row and column 1 have no entries. The others can reach norm 1, for example with d = (0.25, 1,
  // 1): 0.25 * 16 * 0.25 = 1, 0.25 * 4 * 1 = 1 and 1 stays 1.
  CompressedColumnMatrix a(3, 3, 3, rows.data(), cols.data(), values.data());
  std::vector<double> d(3);
  ASSERT_EQ(equilibrateSymmetric(a, d, 1e-9), 0);
  EXPECT_EQ(d[1], 1.0);
  std::vector<double> w(3);
  symmetricRowMaxNorms(a, w);
  EXPECT_NEAR(w[0], 1.0, 1e-8);
  EXPECT_EQ(w[1], 0.0);
  EXPECT_NEAR(w[2], 1.0, 1e-8);
}

TEST(CompressedColumnMatrixTest, EquilibrationOracle) {
  RandomGenerator rng(31337);
  for (std::int32_t n = 1; n <= 50; ++n) {
    SparseTripletMatrix t = randomTriplets(rng, n, n, true);
    // Spreads the magnitudes over about twelve powers of ten. Each list entry gets its own factor,
    // repeats included, and explicit zeros stay zero.
    for (double& v : t.values) v *= std::pow(10.0, rng.uniform(-6.0, 6.0));
    const CompressedColumnMatrix a0 = build(t);
    CompressedColumnMatrix a = a0;
    std::vector<double> d(static_cast<std::size_t>(n));
    const std::int32_t result = equilibrateSymmetric(a, d, 1e-8);
    ASSERT_EQ(result, 0) << describe(t);
    expectScaledCopy(a0, a, d, describe(t));
    std::vector<double> w(static_cast<std::size_t>(n));
    symmetricRowMaxNorms(a, w);
    for (double wi : w) {
      // A row whose norm is 0 cannot be scaled to 1, so it is left out.
      if (wi != 0.0) {
        // The bound is ten times the tolerance passed to the scaling.
        EXPECT_NEAR(wi, 1.0, 1e-7) << describe(t);
      }
    }
  }
}

}  // namespace compressed_column_matrix_test
}  // namespace vorlan
