/*
 * Checks that a pattern keeps its entries in the order they were added, unsorted, and that the
 * stamps count up by one from the constructor's second argument.
 */
#include "nonlinear/factored/SparsityPattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>


namespace vorlan {
namespace sparsity_pattern_test {

TEST(SparsityPatternTest, AddEntryStampsInCallOrder) {
  // The start of 41 tells a stamp from an entry's position, which coincide from 0.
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

}  // namespace sparsity_pattern_test
}  // namespace vorlan
