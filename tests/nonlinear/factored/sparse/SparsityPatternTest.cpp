#include "nonlinear/factored/sparse/SparsityPattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

namespace vorlan {
namespace sparsity_pattern_test {

using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(SparsityPatternTest, AddEntryStampsInCallOrder) {
  for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{41}}) {
    SparsityPattern pattern(0, start);
    EXPECT_EQ(pattern.entryCount(), 0u);
    EXPECT_EQ(pattern.nextStamp(), start);
    pattern.addEntry(2, 1);
    pattern.addEntry(0, 0);
    pattern.addEntry(2, 1);  // a repeated entry gets its own stamp
    using Entry = SparsityPattern::Entry;
    const std::vector<Entry> expected = {{2, 1, start}, {0, 0, start + 1}, {2, 1, start + 2}};
    EXPECT_EQ(std::vector<Entry>(pattern.entries().begin(), pattern.entries().end()), expected);
    EXPECT_EQ(pattern.entryCount(), 3u);
    EXPECT_EQ(pattern.nextStamp(), start + 3);
  }
}

TEST(SparsityPatternTest, BothOrdersOfAPairShareOneEntry) {
  SparsityPattern pattern(3);
  pattern.addEntry(2, 1);
  pattern.addEntry(1, 2);
  pattern.addEntry(1, 1);
  pattern.finalize();
  EXPECT_EQ(pattern.nbEntries(), 2u);
  EXPECT_EQ(pattern.entryLower(), (std::vector<std::uint64_t>{1, 1}));
  EXPECT_EQ(pattern.entryUpper(), (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(pattern.stampToEntry(), (std::vector<std::uint64_t>{1, 1, 0}));
  EXPECT_EQ(pattern.diagonalEntries(), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(pattern.entryValues(), (std::vector<double>{0.0, 0.0}));
  EXPECT_TRUE(pattern.entries().empty());
  EXPECT_EQ(pattern.entryCount(), 0u);
  // Value phase: 3 at stamp 0, 4 at stamp 1, 5 at stamp 2.
  pattern.beginValues();
  pattern.addValue(3.0);
  pattern.addValue(4.0);
  pattern.addValue(5.0);
  EXPECT_EQ(pattern.cursor(), 3u);
  EXPECT_EQ(pattern.entryValues(), (std::vector<double>{5.0, 7.0}));
  pattern.beginValues();
  EXPECT_EQ(pattern.cursor(), 0u);
  EXPECT_EQ(pattern.entryValues(), (std::vector<double>{0.0, 0.0}));
}

// Random contributors add random pairs; after finalize every unordered pair
// is held once, sorted, and the value phase gives the dense sums. Contributors
// with weight 0 skip their values and still advance the cursor, so the later
// ones stay aligned.
TEST(SparsityPatternTest, FinalizeHoldsEachPairOnceAndValuesLandOnTheirEntries) {
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 200; ++round) {
    const std::uint64_t n = 1 + rng() % 8;
    const std::uint64_t firstStamp = round % 3 == 0 ? 5 : 0;
    std::uniform_int_distribution<std::uint64_t> var(0, n - 1);
    struct Contributor {
      Pairs pairs;
      std::vector<double> values;
      bool skipped;
    };
    std::vector<Contributor> contributors(1 + rng() % 6);
    std::ostringstream instance;
    instance << "n " << n;
    SparsityPattern pattern(n, firstStamp);
    for (Contributor& c : contributors) {
      c.skipped = rng() % 3 == 0;
      instance << "\ncontributor" << (c.skipped ? " (weight 0)" : "") << ":";
      for (int k = static_cast<int>(rng() % 6); k > 0; --k) {
        c.pairs.emplace_back(var(rng), var(rng));
        c.values.push_back(static_cast<double>(rng() % 100) - 50.0);
        instance << " (" << c.pairs.back().first << ", " << c.pairs.back().second << ") " << c.values.back();
        pattern.addEntry(c.pairs.back().first, c.pairs.back().second);
      }
    }
    SCOPED_TRACE(instance.str());
    pattern.finalize();
    std::map<std::pair<std::uint64_t, std::uint64_t>, double> dense;
    for (const Contributor& c : contributors) {
      for (std::size_t k = 0; k < c.pairs.size(); ++k) {
        const auto key = std::minmax(c.pairs[k].first, c.pairs[k].second);
        dense[key] += c.skipped ? 0.0 : c.values[k];
      }
    }
    ASSERT_EQ(pattern.nbEntries(), dense.size());
    std::uint64_t entry = 0;
    std::vector<std::uint64_t> diagonal;
    for (const auto& [key, value] : dense) {  // std::map order: (lower, upper) sorted
      EXPECT_EQ(pattern.entryLower()[entry], key.first);
      EXPECT_EQ(pattern.entryUpper()[entry], key.second);
      if (key.first == key.second) diagonal.push_back(entry);
      ++entry;
    }
    EXPECT_EQ(pattern.diagonalEntries(), diagonal);
    std::uint64_t stamp = firstStamp;
    for (const Contributor& c : contributors) {
      for (const auto& [i, j] : c.pairs) {
        const std::uint64_t e = pattern.stampToEntry()[stamp++];
        EXPECT_EQ(pattern.entryLower()[e], std::min(i, j));
        EXPECT_EQ(pattern.entryUpper()[e], std::max(i, j));
      }
    }
    pattern.beginValues();
    pattern.setCursor(firstStamp);
    for (const Contributor& c : contributors) {
      if (c.skipped) {
        pattern.skipValues(c.values.size());
      } else {
        for (const double v : c.values) pattern.addValue(v);
      }
    }
    EXPECT_EQ(pattern.cursor(), pattern.nextStamp());
    entry = 0;
    for (const auto& [key, value] : dense) EXPECT_EQ(pattern.entryValues()[entry++], value);
  }
}

// One diagonal entry per variable, then the off-diagonal entry (0, 1).
SparseHessian hessianWithDiagonal(const std::vector<double>& diagonal, double offDiagonal) {
  SparseHessian h;
  h.pattern = SparsityPattern(diagonal.size());
  for (std::uint64_t v = 0; v < diagonal.size(); ++v) h.pattern.addEntry(v, v);
  h.pattern.addEntry(1, 0);
  h.pattern.finalize();
  h.pattern.beginValues();
  for (const double d : diagonal) h.pattern.addValue(d);
  h.pattern.addValue(offDiagonal);
  return h;
}

TEST(SparsityPatternTest, RegularizeDiagonalReplacesNonPositiveValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SparseHessian h = hessianWithDiagonal({0.0, -2.0, nan, 0.5}, -3.0);
  // entries: (0,0) (0,1) (1,1) (2,2) (3,3)
  SparseHessian kept = h;
  kept.regularizeDiagonal(true);
  EXPECT_EQ(kept.pattern.entryValues()[1], -3.0);
  EXPECT_EQ(kept.pattern.entryValues()[2], -2.0);
  EXPECT_TRUE(std::isnan(kept.pattern.entryValues()[3]));
  h.regularizeDiagonal(false);
  EXPECT_EQ(h.pattern.entryValues(), (std::vector<double>{1.0, -3.0, 1.0, 1.0, 0.5}));
}

// Contributors that added fewer diagonal pairs than variables: only the
// diagonal entries that exist are regularised (no write past them).
TEST(SparsityPatternTest, RegularizeDiagonalWithMissingDiagonalPairs) {
  SparseHessian h;
  h.pattern = SparsityPattern(3);
  h.pattern.addEntry(2, 2);
  h.pattern.addEntry(0, 1);
  h.pattern.finalize();
  h.pattern.beginValues();
  h.pattern.addValue(-1.0);
  h.pattern.addValue(-4.0);
  h.regularizeDiagonal(false);
  EXPECT_EQ(h.pattern.entryValues(), (std::vector<double>{-4.0, 1.0}));
}

TEST(SparsityPatternTest, ShiftDiagonalTouchesOnlyDiagonalEntries) {
  SparseHessian h = hessianWithDiagonal({1.0, 2.0}, 5.0);
  h.shiftDiagonal(0.1);
  EXPECT_EQ(h.pattern.entryValues(), (std::vector<double>{1.1, 5.0, 2.1}));
}

TEST(SparsityPatternTest, ExportTripletsWritesTheUpperIndexAsRow) {
  SparseHessian h = hessianWithDiagonal({1.0, 2.0, 3.0}, 5.0);
  h.tripletRows.assign(6, 99);
  h.tripletColumns.assign(6, 99);
  h.tripletValues.assign(6, -1.0);
  h.extraCount = 4;
  h.exportTriplets();
  EXPECT_EQ(h.nbTriplets, 4u);
  EXPECT_EQ(h.extraCount, 7u);
  EXPECT_EQ(h.tripletRows, (std::vector<std::uint64_t>{0, 1, 1, 2, 99, 99}));
  EXPECT_EQ(h.tripletColumns, (std::vector<std::uint64_t>{0, 0, 1, 2, 99, 99}));
  EXPECT_EQ(h.tripletValues, (std::vector<double>{1.0, 5.0, 2.0, 3.0, -1.0, -1.0}));
  const SparseHessian empty;
  EXPECT_EQ(empty.pattern.dimension(), 0u);
  EXPECT_TRUE(empty.tripletRows.empty());
}

}  // namespace sparsity_pattern_test
}  // namespace vorlan
