/*
 * Checks how target bins are chosen for packing moves. A context is built from item weights, a
 * number of bins and a capacity, assign lays items into the bins, and then a target list or a
 * targeter working on that list is asked for one more target. Success appends an entry whose index
 * names the bin, so the tests read the last entry, and failure appends nothing. Where chance is
 * involved, the tests repeat the call and look at the set or frequency of bins drawn; where there
 * is one candidate, they check that the random state has not moved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/PackingFixture.h"
#include "localsearch/collections/packing/PackingTargeters.h"

namespace vorlan::packing_targets_test {

using testing_packing::PackingContext;
using testing_packing::uniformBinPacking;
using Contents = std::vector<std::vector<std::int64_t>>;

// Items 0 .. n - 1 weigh 1 .. n.
std::vector<double> risingWeights(std::uint32_t n) {
  std::vector<double> w;
  for (std::uint32_t i = 0; i < n; ++i) w.push_back(i + 1);
  return w;
}

// With a single bin there is nothing to choose, so the random state must be the same before and
// after. A needless draw would shift the random sequence for whatever follows.
TEST(PackingTargetsTest, AddRandomOnOneBinAppendsZeroWithoutADraw) {
  PackingContext ctx(uniformBinPacking({1, 2}, 1, 10));
  PackingTargetList& list = ctx.packing().targets();
  const std::uint32_t state = ctx.rng().state();
  ASSERT_TRUE(list.addRandom(ctx.utils()));
  ASSERT_EQ(list.targets().size(), 1u);
  EXPECT_EQ(list.targets()[0].index, 0u);
  EXPECT_EQ(list.targets()[0].utils, &ctx.utils());
  EXPECT_EQ(ctx.rng().state(), state);
  // The targeter works on the list it is given, so its target appears as the last entry of that
  // same list.
  RandomPackingTargeter targeter(list);
  EXPECT_TRUE(targeter.addTarget(ctx.utils()));
  EXPECT_EQ(list.targets().back().index, 0u);
  EXPECT_EQ(ctx.rng().state(), state);
}

// At first all four bins are empty, and each of the three calls returns false and leaves the list
// empty. Once bin 2 holds both items it is the sole candidate and is taken without a draw.
TEST(PackingTargetsTest, AddNonEmptyWithOneNonEmptyBinTakesItWithoutADraw) {
  PackingContext ctx(uniformBinPacking({1, 2}, 4, 10));
  PackingTargetList& list = ctx.packing().targets();
  EXPECT_FALSE(list.addNonEmpty(ctx.utils()));
  EXPECT_FALSE(list.addSmallestNonEmpty(ctx.utils()));
  EXPECT_FALSE(list.addSmallNonEmpty(ctx.utils()));
  EXPECT_TRUE(list.targets().empty());
  ctx.assign({{}, {}, {0, 1}});
  const std::uint32_t state = ctx.rng().state();
  ASSERT_TRUE(list.addNonEmpty(ctx.utils()));
  EXPECT_EQ(list.targets().back().index, 2u);
  EXPECT_EQ(ctx.rng().state(), state);
}

// Collects the bins chosen over many rounds. The list is cleared before each call, so the last
// entry read is the one just added; the rounds are many so that each possible bin shows up.
std::set<std::uint32_t> drawn(PackingTargetList& list, std::uint32_t rounds, const auto& add) {
  std::set<std::uint32_t> out;
  for (std::uint32_t r = 0; r < rounds; ++r) {
    list.targets().clear();
    EXPECT_TRUE(add());
    out.insert(list.targets().back().index);
  }
  return out;
}

TEST(PackingTargetsTest, SmallNonEmptyDrawsAmongTheFiveLeastLoaded) {
  PackingContext ctx(uniformBinPacking(risingWeights(7), 8, 100));
  Contents c(8);
  // Bin b gets item 6 - b of weight 7 - b: bin 0 holds weight 7 and bin 6 weight 1. Bin 7 stays
  // empty and would be the least loaded if empty bins counted.
  for (std::uint32_t b = 0; b < 7; ++b) c[b] = {6 - static_cast<std::int64_t>(b)};
  ctx.assign(c);
  PackingTargetList& list = ctx.packing().targets();
  // Loads 7 .. 1: the five least loaded are bins 6, 5, 4, 3, 2.
  EXPECT_EQ(drawn(list, 300, [&] { return list.addSmallNonEmpty(ctx.utils()); }),
            (std::set<std::uint32_t>{2, 3, 4, 5, 6}));
  std::uint32_t smallest = 0;
  ASSERT_TRUE(ctx.utils().firstNonEmpty(smallest));
  list.targets().clear();
  ASSERT_TRUE(list.addSmallestNonEmpty(ctx.utils()));
  EXPECT_EQ(list.targets().back().index, 6u);
  // The list is not cleared in between: the new target goes behind the earlier one, which is why
  // the last entry is read.
  ASSERT_TRUE(list.addLargest(ctx.utils()));
  EXPECT_EQ(list.targets().back().index, 0u);
}

// The draw is among at most five bins. With seven non-empty bins of loads 1 to 7, bins 2 to 6
// (loads 3 to 7) come up and the two lightest never do; with three or one, all non-empty bins are
// candidates.
TEST(PackingTargetsTest, BigNonEmptyTargeterDrawsAmongTheLargest) {
  struct Case {
    std::uint32_t nonEmpty;
    std::set<std::uint32_t> expected;
  };
  // Bin b holds item b (load b + 1) for b below nonEmpty; the rest is empty.
  for (const Case& c : {Case{3, {0, 1, 2}}, Case{7, {2, 3, 4, 5, 6}}, Case{1, {0}}}) {
    SCOPED_TRACE(c.nonEmpty);
    PackingContext ctx(uniformBinPacking(risingWeights(7), 9, 100));
    Contents contents(9);
    for (std::uint32_t b = 0; b < c.nonEmpty; ++b) contents[b] = {static_cast<std::int64_t>(b)};
    ctx.assign(contents);
    PackingTargetList& list = ctx.packing().targets();
    BigNonEmptyPackingTargeter targeter(list);
    EXPECT_EQ(drawn(list, 300, [&] { return targeter.addTarget(ctx.utils()); }), c.expected);
  }
}

TEST(PackingTargetsTest, SmallestAndBiggestTargeters) {
  PackingContext ctx(uniformBinPacking(risingWeights(4), 4, 100));
  PackingTargetList& list = ctx.packing().targets();
  SmallestNonEmptyPackingTargeter smallest(list);
  BiggestPackingTargeter biggest(list);
  EXPECT_FALSE(smallest.addTarget(ctx.utils()));
  // The loads are 4, 0, 3 and 2, with item 1 lying in two bins. Bin 3 is the lightest that is not
  // empty and bin 0 the heaviest.
  ctx.assign({{3}, {}, {0, 1}, {1}});
  ASSERT_TRUE(smallest.addTarget(ctx.utils()));
  EXPECT_EQ(list.targets().back().index, 3u);
  // Asking for a target related to bin 0 gives the same lightest bin as asking without one.
  ASSERT_TRUE(smallest.addRelatedTarget(ctx.utils(), 0));
  EXPECT_EQ(list.targets().back().index, 3u);
  ASSERT_TRUE(biggest.addTarget(ctx.utils()));
  EXPECT_EQ(list.targets().back().index, 0u);
}

TEST(PackingTargetsTest, RandomFamilyUtilityOfSetsOnly) {
  PackingContext ctx(uniformBinPacking({1, 2}, 3, 10));
  PackingTargetList& list = ctx.packing().targets();
  EXPECT_EQ(list.randomFamilyUtility(0), &ctx.utils());
  // Callers have to expect a null pointer: 0 gives the context's own utility, 1 gives none.
  EXPECT_EQ(list.randomFamilyUtility(1), nullptr);
}

// Bins 0 .. 7 over three items; bin 3 (the given one) holds item 0, bin 5
// item 1 (weight 2) and bin 7 item 2 (weight 9). The candidates' indices
// lie past the three weights: the choice compares the bins' loads.
TEST(PackingTargetsTest, BigNeighbourPrefersTheMoreLoadedBin) {
  PackingContext ctx(uniformBinPacking({1, 2, 9}, 8, 20));
  ctx.assign({{}, {}, {}, {0}, {}, {1}, {}, {2}});
  PackingTargetList& list = ctx.packing().targets();
  std::map<std::uint32_t, std::uint32_t> counts;
  constexpr std::uint32_t kRounds = 1000;
  for (std::uint32_t r = 0; r < kRounds; ++r) {
    list.targets().clear();
    ASSERT_TRUE(list.addBigNeighbour(ctx.utils(), 3));
    ++counts[list.targets().back().index];
  }
  // Just two bins may come up, 5 and 7: the given bin 3 is left out although it is not empty, and
  // so are the empty ones.
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts.count(3), 0u);
  // An even choice would give bin 7 about 500 of the 1000 rounds and one in proportion to the
  // loads 9 and 2 about 818. The bound of 850 asks for a stronger pull than either, while bin 5
  // must still appear.
  EXPECT_GT(counts[7], kRounds * 85 / 100);
  EXPECT_GT(counts[5], 0u);
}

// Fails with all bins empty, and again when the given bin 0 is the one non-empty bin. Given the
// empty bin 2 instead, bin 0 is a valid neighbour and is taken.
TEST(PackingTargetsTest, BigNeighbourNeedsAnotherNonEmptyBin) {
  PackingContext ctx(uniformBinPacking({1, 2}, 4, 20));
  PackingTargetList& list = ctx.packing().targets();
  EXPECT_FALSE(list.addBigNeighbour(ctx.utils(), 0));
  ctx.assign({{0, 1}});
  EXPECT_FALSE(list.addBigNeighbour(ctx.utils(), 0));
  BigNonEmptyPackingTargeter targeter(list);
  EXPECT_FALSE(targeter.addRelatedTarget(ctx.utils(), 0));
  EXPECT_TRUE(list.targets().empty());
  ASSERT_TRUE(list.addBigNeighbour(ctx.utils(), 2));
  EXPECT_EQ(list.targets().back().index, 0u);
}

TEST(PackingTargetsTest, RelatedTargetsAreOtherMembersOfTheFamily) {
  PackingContext ctx(uniformBinPacking(risingWeights(4), 5, 20));
  ctx.assign({{0}, {}, {1}, {}, {}});
  PackingTargetList& list = ctx.packing().targets();
  std::uint32_t related = 0;
  std::uint32_t relatedNonEmpty = 0;
  for (std::uint32_t r = 0; r < 50; ++r) {
    // The picker lives in the move structure and outlasts the calls, so it is reset before each of
    // the three to give them the same start.
    ctx.moveStructure().picker().reset();
    list.targets().clear();
    // This call may fail, so a success is counted and not asserted; when it succeeds the target
    // must not be the given bin 0.
    if (list.addRelated(ctx.utils(), 0)) {
      ++related;
      EXPECT_NE(list.targets().back().index, 0u);
    }
    ctx.moveStructure().picker().reset();
    list.targets().clear();
    // The only other non-empty bin is 2.
    if (list.addRelatedNonEmpty(ctx.utils(), 0)) {
      ++relatedNonEmpty;
      EXPECT_EQ(list.targets().back().index, 2u);
    }
    ctx.moveStructure().picker().reset();
    list.targets().clear();
    // Unlike the two calls before, this one has to succeed each time. In return it may hand back
    // the given bin 0 itself, as that bin is non-empty too.
    ASSERT_TRUE(list.addRelatedNonEmptyOrNonEmpty(ctx.utils(), 0));
    EXPECT_TRUE(list.targets().back().index == 0u || list.targets().back().index == 2u);
  }
  // More than half of the 50 rounds must succeed; otherwise the checks inside the branches could
  // pass without having run.
  EXPECT_GT(related, 25u);
  EXPECT_GT(relatedNonEmpty, 25u);
}

}  // namespace vorlan::packing_targets_test
