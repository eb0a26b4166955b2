/*
 * Checks the per-bin loads, element counts, orderings and subset search that the packing utilities
 * keep for a set of bins. Tests build a PackingContext from a bin packing model, change bin
 * contents through assign or through graph edits followed by commit, then read the utility back.
 * Smaller tests pin exact results by hand, while the randomized ones compare against a brute-force
 * search or a recount from the bins. Order matters around orderStale: reading collectionsInOrder
 * brings a stale order up to date, so staleness has to be sampled before that read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/PackingFixture.h"

namespace vorlan::collection_packing_utils_test {

using testing_packing::BinPackingModel;
using testing_packing::PackingContext;
using testing_packing::uniformBinPacking;
using Contents = std::vector<std::vector<std::int64_t>>;

std::vector<std::uint32_t> toVector(AbstractCollectionPackingUtils::Range r) { return {r.begin(), r.end()}; }

TEST(CollectionPackingUtilsTest, AllEmptyHasNoSmallestNonEmpty) {
  PackingContext ctx(uniformBinPacking({3, 4, 5}, 4, 10));
  AbstractCollectionPackingUtils& u = ctx.utils();
  // The value 99 is a sentinel: a failed firstNonEmpty must return false and leave its output
  // argument untouched.
  std::uint32_t index = 99;
  EXPECT_FALSE(u.firstNonEmpty(index));
  EXPECT_EQ(index, 99u);
  EXPECT_EQ(u.emptyCount(), 4u);
  EXPECT_EQ(toVector(u.emptyCollections()).size(), 4u);
  EXPECT_TRUE(u.nonEmptyCollections().empty());
}

TEST(CollectionPackingUtilsTest, EqualLoadAndCountPutsTheLargerIndexFirst) {
  PackingContext ctx(uniformBinPacking({3, 3, 1, 2}, 4, 10));
  // Bin 1 is empty and comes first. Bins 0 and 2 tie on load 3 and count 1, so the larger index 2
  // precedes 0; bin 3 has the same load 3 but two items (1 + 2), which puts it last.
  ctx.assign({{0}, {}, {1}, {2, 3}});
  AbstractCollectionPackingUtils& u = ctx.utils();
  // Bins 0 and 2 weigh 3 with one item; bin 3 weighs 3 with two.
  EXPECT_EQ(toVector(u.collectionsInOrder()), (std::vector<std::uint32_t>{1, 2, 0, 3}));
  std::uint32_t first = 0;
  ASSERT_TRUE(u.firstNonEmpty(first));
  EXPECT_EQ(first, 2u);
  EXPECT_EQ(u.lastInOrder(), 3u);
}

TEST(CollectionPackingUtilsTest, EmptiedBinGetsLoadZeroAndJoinsTheEmptyPrefix) {
  PackingContext ctx(uniformBinPacking({3, 4, 5}, 3, 10));
  ctx.assign({{0}, {1}, {2}});
  CollectionPackingUtils<long long>& u = ctx.intUtils();
  EXPECT_EQ(u.emptyCount(), 0u);
  // Item 1 moves from bin 1 to bin 2, so bin 1 drops to load 0 and bin 2 rises to 4 + 5 = 9. Both
  // the old and the new bin of a moved item must be updated by one commit.
  ctx.assign({{0}, {}, {1, 2}});
  EXPECT_EQ(u.load(1), 0);
  EXPECT_EQ(u.load(2), 9);
  EXPECT_EQ(u.emptyCount(), 1u);
  EXPECT_EQ(toVector(u.emptyCollections()), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(toVector(u.nonEmptyCollections()), (std::vector<std::uint32_t>{0, 2}));
}

// A commit reverses the loads of the first `changed` bins (out of six),
// each of which then moves in the order.
TEST(CollectionPackingUtilsTest, LargeCommitsLeaveTheOrderStaleUntilItsNextRead) {
  struct Case {
    std::uint32_t changed;
    bool stale;
  };
  // With six bins, four changed bins still leave the order current after the commit, while five or
  // six leave it stale. These cases pin both sides of that switch.
  for (const Case c : {Case{4, false}, Case{5, true}, Case{6, true}}) {
    SCOPED_TRACE(c.changed);
    // Item i weighs i + 1; bin b starts with item b.
    PackingContext ctx(uniformBinPacking({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 6, 100));
    ctx.assign({{0}, {1}, {2}, {3}, {4}, {5}});
    AbstractCollectionPackingUtils& u = ctx.utils();
    EXPECT_EQ(toVector(u.collectionsInOrder()), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
    // Only the first `changed` bins are written.
    Contents next(c.changed);
    // Item 11 - b weighs 12 - b, so with four changed bins the loads become 12, 11, 10, 9, 5, 6
    // and the expected order is 4, 5, 3, 2, 1, 0.
    for (std::uint32_t b = 0; b < c.changed; ++b) next[b] = {11 - b};
    ctx.assign(next);
    // This has to come before the read of collectionsInOrder below, which clears the stale state.
    EXPECT_EQ(u.orderStale(), c.stale);
    std::vector<std::uint32_t> expected(6);
    for (std::uint32_t b = 0; b < 6; ++b) expected[b] = b;
    // Comparing loads alone is enough here because the six loads are distinct in each case, so no
    // tie rule comes into play.
    std::sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
      return ctx.intUtils().load(a) < ctx.intUtils().load(b);
    });
    EXPECT_EQ(toVector(u.collectionsInOrder()), expected);
    EXPECT_FALSE(u.orderStale());
  }
}

TEST(CollectionPackingUtilsTest, BestFitSubsetTable) {
  PackingContext ctx(uniformBinPacking({1}, 2, 10));
  const CollectionPackingUtils<long long>& u = ctx.intUtils();
  struct Case {
    std::vector<long long> weights;
    long long capacity;
    std::int32_t depth;
    long long total;
    std::vector<std::uint32_t> chosen;
  };
  // Chosen entries are positions in the weights, compared in order. For weights 4, 3, 2 and
  // capacity 5 both depths find 3 + 2 = 5, but depth 5 lists {1, 2} and depth 0 lists {2, 1}.
  // Weights that all exceed the capacity, or no weights at all, give total 0 and an empty choice.
  const std::vector<Case> cases = {
      {{4, 3, 2}, 5, 5, 5, {1, 2}},
      {{4, 3, 2}, 5, 0, 5, {2, 1}},
      {{4, 3, 2}, 0, 0, 0, {}},
      {{9, 3, 2}, 6, 5, 5, {1, 2}},
      {{9, 3, 2}, 6, 0, 5, {2, 1}},
      {{2, 2, 2}, 5, 5, 4, {1, 2}},
      {{7}, 5, 5, 0, {}},
      {{}, 5, 5, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> chosen;
    // The second argument is the last index, not the size. The cast to a signed type comes before
    // the subtraction so that an empty list passes -1 instead of wrapping around.
    const long long total = u.bestFitSubset(c.capacity, static_cast<std::int64_t>(c.weights.size()) - 1,
                                            std::span<const long long>(c.weights), chosen, c.depth);
    EXPECT_EQ(total, c.total) << "capacity " << c.capacity << " depth " << c.depth;
    EXPECT_EQ(chosen, c.chosen) << "capacity " << c.capacity << " depth " << c.depth;
  }
}

TEST(CollectionPackingUtilsTest, BestFitSubsetIsExactOnSmallSets) {
  PackingContext ctx(uniformBinPacking({1}, 2, 10));
  const CollectionPackingUtils<long long>& u = ctx.intUtils();
  std::mt19937 rng(5);
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = 1 + rng() % 6;
    std::vector<long long> w(n);
    for (long long& x : w) x = 1 + static_cast<long long>(rng() % 20);
    const long long capacity = static_cast<long long>(rng() % 40);
    long long best = 0;
    // Each mask is one subset of the n weights, at most 64 for n up to 6. The empty subset has sum
    // 0 and fits any capacity drawn here, so best starts from a reachable value.
    for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
      long long s = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if ((mask >> i) & 1u) s += w[i];
      }
      if (s <= capacity) best = std::max(best, s);
    }
    std::vector<std::uint32_t> chosen;
    const long long total =
        u.bestFitSubset(capacity, static_cast<std::int64_t>(n) - 1, std::span<const long long>(w), chosen, 5);
    // Several subsets can reach the same best sum, so the test does not fix which one is chosen;
    // it only requires that the reported positions add up to the reported total.
    long long sum = 0;
    for (std::uint32_t i : chosen) sum += w[i];
    EXPECT_EQ(total, best) << "round " << round;
    EXPECT_EQ(sum, total) << "round " << round;
  }
}

TEST(CollectionPackingUtilsTest, CompareWeightsTable) {
  PackingContext ctx(uniformBinPacking({1.5, 2.5, 1.5}, 2, 10, true));
  PackingWeights<double> table = ctx.floatUtils().weightTable();
  // The NaN lands at index 3 of a local copy of the weight table, and a second utility is built
  // over that copy.
  table.weights.push_back(std::numeric_limits<double>::quiet_NaN());
  const CollectionPackingUtils<double> u(ctx.dag(), ctx.record(), table);
  struct Case {
    std::uint32_t a, b;
    int expected;
  };
  // Ordinary weights compare as -1, 0 or 1. With a NaN on either side the result is 1, even for
  // index 3 against itself, so the comparison is not antisymmetric there and a caller cannot read
  // 1 as strictly heavier.
  for (const Case c : {Case{0, 1, -1}, Case{1, 0, 1}, Case{0, 2, 0}, Case{3, 0, 1}, Case{0, 3, 1}, Case{3, 3, 1}}) {
    EXPECT_EQ(u.compareWeights(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  }
}

TEST(CollectionPackingUtilsTest, ElementsByWeightAreRebuiltAfterCommits) {
  PackingContext ctx(uniformBinPacking({5, 1, 3, 1, 9}, 2, 100));
  ctx.assign({{0, 1, 2, 3}, {4}});
  AbstractCollectionPackingUtils& u = ctx.utils();
  // Items 1 and 3 both weigh 1 and appear in increasing index, followed by item 2 with 3 and item
  // 0 with 5.
  EXPECT_EQ(toVector(u.elementsByWeight(0)), (std::vector<std::uint32_t>{1, 3, 2, 0}));
  EXPECT_EQ(u.lightestElement(0), 1u);
  EXPECT_EQ(u.heaviestElement(0), 0u);
  // Item 0 moves to bin 1 and item 3 is left out of both bins. The sorted lists read above must
  // therefore not be served again: bin 1 now holds weights 9 and 5, giving {4, 0} from heaviest to
  // lightest.
  ctx.assign({{1, 2}, {4, 0}});
  EXPECT_EQ(toVector(u.elementsByWeight(0)), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(u.elementsByWeightReversed(1), (std::vector<std::uint32_t>{4, 0}));
}

TEST(CollectionPackingUtilsTest, StructureClassifiesTheFamilyUtility) {
  for (const bool floats : {false, true}) {
    PackingContext ctx(uniformBinPacking({1, 2, 3}, 3, 4, floats));
    const CollectionPackingStructure& s = ctx.packing();
    ASSERT_EQ(s.owned().size(), 1u);
    // The last bucket coordinate separates integer utilities (0) from float ones (1).
    const std::uint32_t f = floats ? 1 : 0;
    EXPECT_EQ(s.bucketCount(0, 0, f), 1u);
    EXPECT_EQ(s.bucketStart(0, 0, f), 0u);
    for (std::uint32_t g = 1; g < CollectionPackingStructure::kNbGroups; ++g) EXPECT_EQ(s.bucketCount(0, g, f), 0u);
    EXPECT_EQ(s.levelZeroSetRange().size(), 1u);
    EXPECT_EQ(s.multiCollectionCount(), 1u);
    EXPECT_TRUE(ctx.utils().familyUnderPartition());
    EXPECT_FALSE(ctx.utils().familyUnderDisjoint());
    EXPECT_TRUE(ctx.utils().coversWholeFamily());
    EXPECT_FALSE(ctx.utils().isSingleCollection());
    for (std::uint32_t b = 0; b < 3; ++b) {
      const auto listed = s.utilitiesOf(ctx.record().positionOf(ctx.bin(b)));
      ASSERT_EQ(listed.size(), 1u);
      EXPECT_EQ(listed[0], &ctx.utils());
    }
    // The family itself takes the index just past its bins, here 3 after bins 0 to 2.
    EXPECT_EQ(ctx.utils().indexOfCollection(ctx.family()), 3u);
  }
}

TEST(CollectionPackingUtilsTest, BuiltOverFilledBinsCountsTheirElements) {
  BinPackingModel m = uniformBinPacking({2, 3, 4, 5}, 3, 7);
  // The bins are filled by the model rather than by a later assign, so the counters must come from
  // construction. Loads are 2 + 5 = 7, 0 and 3 + 4 = 7 against capacity 7: one empty bin and two
  // full ones.
  m.start = {{0, 3}, {}, {1, 2}};
  PackingContext ctx(m);
  const CollectionPackingUtils<long long>& u = ctx.intUtils();
  EXPECT_EQ(u.emptyCount(), 1u);
  EXPECT_EQ(u.fullCount(), 2u);
  EXPECT_EQ(u.load(0), 7);
  EXPECT_EQ(u.elementCount(2), 2u);
}

// After every commit the utility equals a recount from the bins.
template <class T>
void checkAgainstRecount(PackingContext& ctx, CollectionPackingUtils<T>& u, const std::string& where) {
  const std::uint32_t k = ctx.nbBins();
  std::vector<T> loads(k, T{});
  std::vector<std::uint32_t> counts(k, 0);
  std::uint32_t empty = 0;
  std::uint32_t full = 0;
  for (std::uint32_t b = 0; b < k; ++b) {
    for (std::int64_t v : ctx.content(b)) {
      loads[b] += static_cast<T>(ctx.weight(static_cast<std::uint32_t>(v)));
      ++counts[b];
    }
    if (counts[b] == 0) ++empty;
    // Full means exactly at capacity. A bin loaded beyond its capacity does not count.
    if (loads[b] == u.capacity(b)) ++full;
  }
  for (std::uint32_t b = 0; b < k; ++b) {
    ASSERT_EQ(u.load(b), loads[b]) << where << " bin " << b;
    ASSERT_EQ(u.elementCount(b), counts[b]) << where << " bin " << b;
  }
  ASSERT_EQ(u.emptyCount(), empty) << where;
  ASSERT_EQ(u.fullCount(), full) << where;
  std::vector<std::uint32_t> expected(k);
  for (std::uint32_t b = 0; b < k; ++b) expected[b] = b;
  // The order is empty bins first, then smaller load, then fewer elements, then larger index. Two
  // empty bins return false both ways, which makes them equivalent and keeps this a strict weak
  // ordering as the sort requires.
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    if (counts[a] == 0 || counts[b] == 0) return counts[a] == 0 && counts[b] != 0;
    if (loads[a] != loads[b]) return loads[a] < loads[b];
    if (counts[a] != counts[b]) return counts[a] < counts[b];
    return a > b;
  };
  std::stable_sort(expected.begin(), expected.end(), before);
  std::vector<std::uint32_t> got = toVector(u.collectionsInOrder());
  // Empty bins are equivalent: compare the empty prefix as a set.
  std::sort(expected.begin(), expected.begin() + empty);
  // The clamp keeps the sort inside got if it is shorter than the empty prefix; the assertion
  // after it then reports the mismatch.
  std::sort(got.begin(), got.begin() + std::min<std::size_t>(empty, got.size()));
  ASSERT_EQ(got, expected) << where;
  for (std::uint32_t b = 0; b < k; ++b) {
    std::vector<std::uint32_t> members;
    for (std::int64_t v : ctx.content(b)) members.push_back(static_cast<std::uint32_t>(v));
    // A stable sort leaves items of equal weight in the order in which content lists them, and
    // elementsByWeight must agree with that tie order.
    std::stable_sort(members.begin(), members.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return ctx.weight(x) < ctx.weight(y); });
    ASSERT_EQ(toVector(u.elementsByWeight(b)), members) << where << " bin " << b;
  }
}

// Drives random models through batches of edits, commits or rolls back each batch, and recounts
// after each commit. The seed fixes the whole sequence, so a failure can be replayed.
template <class T>
void runOracle(bool floats, std::uint32_t seed, std::uint32_t models, std::uint32_t editsPerModel) {
  std::mt19937 rng(seed);
  // The oracle must reach the stale order and exactly full bins.
  std::uint32_t staleCommits = 0;
  std::uint32_t fullCommits = 0;
  for (std::uint32_t round = 0; round < models; ++round) {
    // Small weights and capacities so that bins are often exactly full;
    // float weights are multiples of 1/8, summed exactly.
    BinPackingModel m;
    m.floatWeights = floats;
    const std::uint32_t n = 5 + rng() % 76;
    const std::uint32_t k = 2 + rng() % 19;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Float weights run from 0.5 to 12 in steps of 1/8 and integer weights from 1 to 12. Exact
      // sums are what allow the recount to compare loads with plain equality.
      m.weights.push_back(floats ? static_cast<double>(4 + rng() % 93) / 8.0 : static_cast<double>(1 + rng() % 12));
    }
    for (std::uint32_t b = 0; b < k; ++b) m.capacities.push_back(static_cast<double>(10 + rng() % 31));
    PackingContext ctx(m, seed + round);
    // The downcast on the next line is valid only if the utility's number type matches T, so a
    // mismatch stops the test here.
    ASSERT_EQ(ctx.utils().isFloat(), floats ? 1u : 0u);
    auto& u = static_cast<CollectionPackingUtils<T>&>(ctx.utils());
    std::uint32_t edits = 0;
    std::uint32_t step = 0;
    while (edits < editsPerModel) {
      const std::uint32_t ops = 1 + rng() % 8;
      for (std::uint32_t o = 0; o < ops; ++o, ++edits) {
        const NodeIndex bin = ctx.bin(rng() % k);
        // Out of 20 draws, 1 clears the bin, 11 add an item and 8 remove one, so bins tend to fill
        // while still being emptied now and then.
        const std::uint32_t r = rng() % 20;
        if (r == 0) {
          ctx.dag().clearSet(bin);
        } else if (r < 12) {
          ctx.dag().addSetElement(bin, static_cast<double>(rng() % n));
        } else {
          ctx.dag().removeSetElement(bin, static_cast<double>(rng() % n));
        }
      }
      ++step;
      // About a quarter of the batches are rolled back without a recount. Anything a rollback left
      // behind would show up in the recount after a later commit.
      if (rng() % 4 == 0) {
        ctx.rollback();
        continue;
      }
      ctx.commit();
      // Sampled before the recount, which reads the order and would hide the stale state.
      if (u.orderStale()) ++staleCommits;
      if (u.fullCount() > 0) ++fullCommits;
      checkAgainstRecount(ctx, u, "model " + std::to_string(round) + " step " + std::to_string(step) + "\n" +
                                      ctx.model().describe());
      // A fatal assertion inside the helper only returns from the helper, so the loop has to stop
      // itself.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  EXPECT_GT(staleCommits, 0u);
  EXPECT_GT(fullCommits, 0u);
}

TEST(CollectionPackingUtilsTest, OracleIntegerWeightsUnderRandomEdits) { runOracle<long long>(false, 101, 10, 500); }

TEST(CollectionPackingUtilsTest, OracleFloatWeightsUnderRandomEdits) { runOracle<double>(true, 202, 10, 500); }

}  // namespace vorlan::collection_packing_utils_test
