/*
 * Checks the lower bound on bins against an exhaustive search and two simpler bounds, then the
 * table store and the bitset. The random test draws small instances so that the search stays
 * quick, and expects the bound to lie between the simple bounds and the true optimum. The
 * remaining tests use fixed values for rounding, zero and infinite capacity, stable table
 * addresses and bit overlap.
 */
#include "routing/vrp/VrpTables.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace vorlan {
namespace vrp_tables_test {

// The fewest bins by exhaustive search: each item goes into one of the open
// bins or a new one.
std::uint32_t optimalBins(const std::vector<double>& sizes, double capacity) {
  // One bin per item is a valid packing as long as no single size exceeds the capacity, which the
  // caller must ensure: the new bin branch below does not check it.
  std::uint32_t best = static_cast<std::uint32_t>(sizes.size());
  std::vector<double> loads;
  std::function<void(std::size_t)> go = [&](std::size_t i) {
    // Placing further items never lowers the bin count, so a branch that already matches the best
    // is cut. A complete packing that gets past this line is therefore strictly better and can
    // overwrite best without a comparison.
    if (loads.size() >= best) return;
    if (i == sizes.size()) {
      best = static_cast<std::uint32_t>(loads.size());
      return;
    }
    for (std::size_t b = 0; b < loads.size(); ++b) {
      if (loads[b] + sizes[i] > capacity) continue;
      loads[b] += sizes[i];
      go(i + 1);
      loads[b] -= sizes[i];
    }
    loads.push_back(sizes[i]);
    go(i + 1);
    loads.pop_back();
  };
  go(0);
  return best;
}

TEST(VrpTablesTest, BinPackingBoundIsValidAndAtLeastTheSimpleBounds) {
  std::mt19937 rng(606);
  int strictlyAboveVolume = 0;
  for (int trial = 0; trial < 400; ++trial) {
    const double capacity = 10 + rng() % 11;
    std::vector<double> sizes(1 + rng() % 8);
    for (double& s : sizes) s = 1 + rng() % static_cast<unsigned>(capacity);
    const std::uint32_t bound = binPackingLowerBound(sizes, capacity);
    const std::uint32_t optimum = optimalBins(sizes, capacity);
    double total = 0;
    std::uint32_t big = 0;
    for (const double s : sizes) {
      total += s;
      // Two items above half the capacity cannot share a bin. Three items of 6 with capacity 10
      // have volume bound 2 but need 3 bins.
      big += s > capacity / 2 ? 1 : 0;
    }
    const auto volume = static_cast<std::uint32_t>(std::ceil(total / capacity));
    std::ostringstream text;
    for (const double s : sizes) text << s << " ";
    EXPECT_LE(bound, optimum) << text.str() << "| " << capacity;
    EXPECT_GE(bound, volume) << text.str() << "| " << capacity;
    EXPECT_GE(bound, big) << text.str() << "| " << capacity;
    strictlyAboveVolume += bound > volume ? 1 : 0;
  }
  // Without this, a function that merely returned the volume bound could pass whenever it covered
  // the big items.
  EXPECT_GT(strictlyAboveVolume, 10);
}

TEST(VrpTablesTest, BinPackingBoundEdgeCases) {
  EXPECT_EQ(binPackingLowerBound({}, 10), 0u);
  EXPECT_EQ(binPackingLowerBound({0, 0}, 10), 0u);
  EXPECT_EQ(binPackingLowerBound({3, 4}, std::numeric_limits<double>::infinity()), 1u);
  EXPECT_EQ(binPackingLowerBound({3, 4}, 0), 2u);
  // A rounding residue above a full bin does not open another.
  EXPECT_EQ(binPackingLowerBound({10.000001, 10}, 10), 2u);
  EXPECT_EQ(binPackingLowerBound({5, 5.000001}, 10), 1u);
  EXPECT_EQ(binPackingLowerBound({5, 5.1}, 10), 2u);
}

TEST(VrpTablesTest, StoredTablesKeepTheirAddresses) {
  TableStore store;
  std::vector<double>& first = store.appendVector(3);
  const double* address = first.data();
  // Enough appends to make a growing container reallocate; the reference and data pointer taken
  // above must survive that.
  for (int k = 0; k < 100; ++k) store.appendVectorFrom(4, [](std::uint32_t i) { return 2.0 * i; });
  std::vector<double>& table = store.appendTable(3);
  EXPECT_EQ(first.data(), address);
  EXPECT_EQ(first, std::vector<double>(3, 0.0));
  EXPECT_EQ(table.size(), 9u);
  EXPECT_EQ(store.size(), 102u);
  EXPECT_EQ(store.appendVectorFrom(3, [](std::uint32_t i) { return i + 0.5; }), (std::vector<double>{0.5, 1.5, 2.5}));
}

TEST(VrpTablesTest, BitsetRows) {
  VrpBitset a(40);
  VrpBitset b(40);
  EXPECT_EQ(a.words().size(), 2u);
  EXPECT_FALSE(a.any());
  a.set(33);
  b.set(32);
  EXPECT_TRUE(a.test(33));
  EXPECT_FALSE(a.test(32));
  // Both rows have a bit set, in neighbouring positions, so the test must compare bits and not
  // just whether the rows are non-empty.
  EXPECT_FALSE(a.intersects(b));
  b.set(33);
  EXPECT_TRUE(a.intersects(b));
  EXPECT_TRUE(a.any());
}

}  // namespace vrp_tables_test
}  // namespace vorlan
