/*
 * Checks the text form, index remapping, hash and negation of ConstantMatrix on matrices with
 * known entries. The hash tests call computeHash on both sides before equals compares them.
 * Negation clears the hashed flag, so the hash counts as stale until computeHash runs again.
 */
#include "core/ConstantMatrix.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace vorlan {
namespace constant_matrix_test {

ConstantMatrix filled(std::size_t n) {
  ConstantMatrix m(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Gives each entry its own value: row 2 of filled(3) is 6, 7, 8.
    for (std::size_t j = 0; j < n; ++j) m.rows[i][j] = static_cast<std::int64_t>(i * n + j);
  }
  return m;
}

TEST(ConstantMatrixTest, Texts) {
  EXPECT_EQ(ConstantMatrix(0).toText(), " constantMatrix()");

  ConstantMatrix m(2);
  m.rows = {{1, 2}, {3, 4}};
  EXPECT_EQ(m.toText(), " constantMatrix(\n       [[1, 2]\n        [3, 4]])");

  m.remap = {1, 0, 1};
  EXPECT_EQ(m.toText(), " constantMatrix(\n       [1, 0, 1],\n       [[1, 2]\n        [3, 4]])");
  // Both indices go through remap: (0, 2) becomes rows[1][1], which is 4, and (1, 0) becomes
  // rows[0][1], which is 2.
  EXPECT_EQ(m.at(0, 2), 4);
  EXPECT_EQ(m.at(1, 0), 2);
}

TEST(ConstantMatrixTest, LargeMatricesAreElided) {
  const std::string text = filled(40).toText();
  // 31 values per row, then ", ...".
  EXPECT_NE(text.find("[[0, 1, 2, "), std::string::npos);
  EXPECT_NE(text.find(", 30, ...]\n"), std::string::npos);
  EXPECT_EQ(text.find(", 31,"), std::string::npos);
  // 31 rows (the last shown starts with 30 * 40 = 1200), then three "..." lines.
  EXPECT_NE(text.find("\n        [1200, 1201, "), std::string::npos);
  EXPECT_EQ(text.find("[1240,"), std::string::npos);
  const std::string tail = "]\n        ...\n        ...\n        ...])";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(ConstantMatrixTest, HashOfEmptyMatrixAndEquality) {
  ConstantMatrix empty(0);
  empty.computeHash();
  EXPECT_TRUE(empty.hashed);
  EXPECT_EQ(empty.hash, 0xe6546b64ULL);

  ConstantMatrix a = filled(3), b = filled(3);
  a.computeHash();
  b.computeHash();
  EXPECT_TRUE(a.equals(b));

  b.rows[2][1] = -1;
  b.computeHash();
  EXPECT_FALSE(a.equals(b));

  ConstantMatrix c = filled(3);
  // An identity remap, so lookups give the same values, yet the matrix must count as different.
  c.remap = {0, 1, 2};
  c.computeHash();
  EXPECT_NE(c.hash, a.hash);  // the remapping flag is part of the hash
  EXPECT_FALSE(a.equals(c));
}

TEST(ConstantMatrixTest, NegateTwiceRestoresEntriesAndLeavesHashStale) {
  ConstantMatrix m = filled(4);
  m.rows[0][0] = std::numeric_limits<std::int64_t>::max();
  // This value has no positive counterpart in 64 bits. Two negations must still restore it;
  // saturating on the first would end one too high.
  m.rows[1][1] = std::numeric_limits<std::int64_t>::min();
  const auto original = m.rows;
  m.computeHash();
  m.negate();
  EXPECT_FALSE(m.hashed);
  EXPECT_EQ(m.rows[0][1], -1);
  EXPECT_EQ(m.rows[0][0], -std::numeric_limits<std::int64_t>::max());
  m.negate();
  EXPECT_FALSE(m.hashed);
  EXPECT_EQ(m.rows, original);
}

}  // namespace
}  // namespace vorlan
