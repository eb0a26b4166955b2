/*
 * Checks the pool of cut records: how records are added, how slots grow, how records pass from one
 * pool to another, and how the capacity cuts that need exactly one vehicle are collected into a
 * NodeListTable. The pool owns its records. Adding copies the caller's lists, moving hands over
 * the pointer and leaves the source slot null, and freeing a pool clears the caller's pointer.
 * Lists count from 1, while slots count from 0. The last tests cover the memory helpers, including
 * the text they print when a request is refused.
 */
#include "routing/capcuts/CutPool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "routing/capcuts/NodeListTable.h"

namespace cutpool_test {

using namespace vorlan;

// A 1-based list: element 0 unused.
std::vector<std::int32_t> oneBased(std::vector<std::int32_t> values) {
  // The -1 is not a node number, so a routine that wrongly read element 0 would show it in the
  // compared lists.
  values.insert(values.begin(), -1);
  return values;
}

// Reads exactly nodeListSize entries from index 1, so a record without a node list gives an empty
// vector and its null pointer is not touched.
std::vector<std::int32_t> nodeListOf(const CutRecord& record) {
  std::vector<std::int32_t> list;
  for (std::int32_t i = 1; i <= record.nodeListSize; ++i) list.push_back(record.nodeList[i]);
  return list;
}

// Turns a table row into a plain vector in the same way; rows count from 1 as well.
std::vector<std::int32_t> primaryOf(const NodeListTable& table, std::int32_t row) {
  std::vector<std::int32_t> list;
  for (std::int32_t i = 1; i <= table.rows[row].primarySize; ++i) list.push_back(table.rows[row].primary[i]);
  return list;
}

TEST(CutPoolTest, AddCopiesListsAndZeroesTheOtherFields) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 100);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->dimension, 100);
  EXPECT_EQ(pool->size, 0);
  for (std::int32_t slot = 0; slot < 100; ++slot) EXPECT_EQ(pool->slots[slot], nullptr);

  auto list = oneBased({2, 5, 7});
  CUTPOOL_Add(pool, kCutRoundedCapacity, 0, 3, list.data(), 1.0);
  list[1] = 99;  // the record holds its own copy
  auto handle = oneBased({4, 6, 1, 9, 3});
  auto teeth = oneBased({3, 5, 1, 9, 2, 10});
  CUTPOOL_AddWithExtension(pool, kCutComb, 2, 5, handle.data(), 6, teeth.data(), 7.0);
  CUTPOOL_Add(pool, kCutBranchingSet, 0, 0, nullptr, 2.5);
  // The size argument decides how much is copied: only 4 and 6 of the five handle entries go into
  // this record.
  CUTPOOL_AddWithExtension(pool, kCutBlossomComb, 0, 2, handle.data(), 0, nullptr, 3.0);
  ASSERT_EQ(pool->size, 4);

  const CutRecord& capacity = *pool->slots[0];
  // The type codes are compared as plain numbers, so renumbering the constants would fail here.
  EXPECT_EQ(capacity.typeCode, 103);
  EXPECT_EQ(capacity.key, 0);
  EXPECT_EQ(nodeListOf(capacity), (std::vector<std::int32_t>{2, 5, 7}));
  EXPECT_EQ(capacity.rightHandSide, 1.0);
  EXPECT_EQ(capacity.extensionListSize, 0);
  EXPECT_EQ(capacity.extensionList, nullptr);
  EXPECT_EQ(capacity.thirdListSize, 0);
  EXPECT_EQ(capacity.thirdList, nullptr);
  EXPECT_EQ(capacity.coefficientList, nullptr);
  EXPECT_EQ(capacity.auxiliaryFirst, 0);
  EXPECT_EQ(capacity.auxiliarySecond, 0);

  const CutRecord& comb = *pool->slots[1];
  EXPECT_EQ(comb.typeCode, 107);
  EXPECT_EQ(comb.key, 2);
  EXPECT_EQ(nodeListOf(comb), (std::vector<std::int32_t>{4, 6, 1, 9, 3}));
  ASSERT_EQ(comb.extensionListSize, 6);
  for (std::int32_t i = 1; i <= 6; ++i) EXPECT_EQ(comb.extensionList[i], teeth[i]);
  EXPECT_EQ(comb.rightHandSide, 7.0);

  // A record of list size 0 has no node list at all.
  EXPECT_EQ(pool->slots[2]->nodeListSize, 0);
  EXPECT_EQ(pool->slots[2]->nodeList, nullptr);
  EXPECT_EQ(pool->slots[2]->rightHandSide, 2.5);
  // An extension of size 0 adds nothing.
  EXPECT_EQ(pool->slots[3]->extensionListSize, 0);
  EXPECT_EQ(pool->slots[3]->extensionList, nullptr);

  CUTPOOL_Free(&pool);
  EXPECT_EQ(pool, nullptr);
}

TEST(CutPoolTest, PoolsGrowByHundredSlotsWhenFull) {
  struct Case {
    std::int32_t created;
    std::int32_t added;
    std::int32_t dimension;
  };
  // Created with 0 slots, the first add grows to 100; a full pool grows to
  // size + 100.
  const Case cases[] = {{0, 1, 100}, {0, 100, 100}, {0, 101, 200}, {3, 3, 3}, {3, 4, 103}, {100, 250, 300}};
  // For {100, 250, 300}, the 101st add takes the pool to 200 slots and the 201st to 300, where it
  // stays up to 250 records.
  for (const Case& c : cases) {
    CutPool* pool = nullptr;
    CUTPOOL_Create(&pool, c.created);
    auto list = oneBased({1});
    for (std::int32_t i = 0; i < c.added; ++i) {
      // Each record gets its own node number, so the check after the loop shows that growing kept
      // the records and their order.
      list[1] = i + 1;
      CUTPOOL_Add(pool, kCutRoundedCapacity, 0, 1, list.data(), 0.0);
    }
    EXPECT_EQ(pool->size, c.added) << "created " << c.created;
    EXPECT_EQ(pool->dimension, c.dimension) << "created " << c.created << " added " << c.added;
    for (std::int32_t slot = 0; slot < c.added; ++slot) EXPECT_EQ(pool->slots[slot]->nodeList[1], slot + 1);
    // Slots gained by growing must be null like those from creation, since a null slot stands for
    // an empty one.
    for (std::int32_t slot = c.added; slot < pool->dimension; ++slot) EXPECT_EQ(pool->slots[slot], nullptr);
    CUTPOOL_Free(&pool);
  }
}

TEST(CutPoolTest, GrowOnlyEnlarges) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 10);
  auto list = oneBased({3, 4});
  CUTPOOL_Add(pool, kCutRoundedCapacity, 0, 2, list.data(), 1.0);
  // The argument is the wanted number of slots, not an increment: 5 and 10 change nothing, and 64
  // gives 64 slots, not 74.
  CUTPOOL_Grow(pool, 5);
  EXPECT_EQ(pool->dimension, 10);
  CUTPOOL_Grow(pool, 10);
  EXPECT_EQ(pool->dimension, 10);
  CUTPOOL_Grow(pool, 64);
  EXPECT_EQ(pool->dimension, 64);
  EXPECT_EQ(pool->size, 1);
  EXPECT_EQ(nodeListOf(*pool->slots[0]), (std::vector<std::int32_t>{3, 4}));
  for (std::int32_t slot = 1; slot < 64; ++slot) EXPECT_EQ(pool->slots[slot], nullptr);
  CUTPOOL_Free(&pool);
}

TEST(CutPoolTest, MovesHandOverRecordsWithoutCopying) {
  CutPool* transient = nullptr;
  CutPool* kept = nullptr;
  CUTPOOL_Create(&transient, 100);
  CUTPOOL_Create(&kept, 1);
  auto list = oneBased({1, 2, 3});
  // The right-hand sides 0, 1 and 2 tell the otherwise equal records apart after the moves.
  for (std::int32_t i = 0; i < 3; ++i) CUTPOOL_Add(transient, kCutRoundedCapacity, 0, 3, list.data(), i);
  // The addresses are noted before the moves, which empty the source slots. Finding the same
  // addresses in the target shows that the records were handed over and not copied.
  const CutRecord* first = transient->slots[0];
  const CutRecord* second = transient->slots[1];
  const CutRecord* third = transient->slots[2];

  // A target slot of 0 means append, so slot 0 cannot be named as a place to write to.
  CUTPOOL_Move(transient, kept, 0, 0);  // appended; fills the one slot
  CUTPOOL_Move(transient, kept, 1, 0);  // appended; the target grows to 1 + 100
  EXPECT_EQ(kept->size, 2);
  EXPECT_EQ(kept->dimension, 101);
  EXPECT_EQ(kept->slots[0], first);
  EXPECT_EQ(kept->slots[1], second);
  // A non-zero target slot is written in place; the target size stays.
  CUTPOOL_Move(transient, kept, 2, 50);
  EXPECT_EQ(kept->size, 2);
  EXPECT_EQ(kept->slots[50], third);

  // The source keeps its size with every slot empty.
  EXPECT_EQ(transient->size, 3);
  for (std::int32_t slot = 0; slot < transient->dimension; ++slot) EXPECT_EQ(transient->slots[slot], nullptr);
  // Freeing the source first shows that it no longer owns the moved records; the reads below would
  // otherwise touch released memory.
  CUTPOOL_Free(&transient);
  EXPECT_EQ(transient, nullptr);

  // The moved records survive the source and are read through the target.
  EXPECT_EQ(kept->slots[1]->rightHandSide, 1.0);
  EXPECT_EQ(nodeListOf(*kept->slots[50]), (std::vector<std::int32_t>{1, 2, 3}));
  CUTPOOL_Free(&kept);
}

TEST(CutPoolTest, MovesThatWouldLoseARecordAreRefused) {
  CutPool* source = nullptr;
  CutPool* target = nullptr;
  CUTPOOL_Create(&source, 4);
  CUTPOOL_Create(&target, 4);
  auto list = oneBased({5});
  CUTPOOL_Add(source, kCutRoundedCapacity, 0, 1, list.data(), 0.0);
  CUTPOOL_Add(source, kCutRoundedCapacity, 0, 1, list.data(), 0.0);
  CUTPOOL_Add(target, kCutRoundedCapacity, 0, 1, list.data(), 0.0);
  CUTPOOL_Add(target, kCutRoundedCapacity, 0, 1, list.data(), 0.0);
  // Writing over the target's record would lose the only pointer to it.
  EXPECT_THROW(CUTPOOL_Move(source, target, 0, 1), std::invalid_argument);  // occupied target slot
  // Slots run from 0 to 3, so 4 is the first one outside.
  EXPECT_THROW(CUTPOOL_Move(source, target, 0, 4), std::invalid_argument);  // beyond the target's slots
  // Only slots 0 and 1 were filled, so slot 3 has no record to hand over.
  EXPECT_THROW(CUTPOOL_Move(source, target, 3, 0), std::invalid_argument);  // empty source slot
  // A refused move must leave the source as it was, which is also what lets the next move succeed.
  EXPECT_NE(source->slots[0], nullptr);
  CUTPOOL_Move(source, target, 0, 3);
  EXPECT_THROW(CUTPOOL_Move(source, target, 0, 0), std::invalid_argument);  // already moved
  CUTPOOL_Free(&source);
  CUTPOOL_Free(&target);
}

TEST(CutPoolTest, FreeLeavesAnAbsentPoolAlone) {
  CutPool* pool = nullptr;
  CUTPOOL_Free(&pool);
  EXPECT_EQ(pool, nullptr);
  // A pool created with no slots must also be freed and its pointer cleared.
  CUTPOOL_Create(&pool, 0);
  CUTPOOL_Free(&pool);
  EXPECT_EQ(pool, nullptr);
}

// Vehicle count of a set: 0 for zero demand, else the least k with
// k * capacity >= demand (computed here by division, unlike the separation
// code's repeated addition; the instances use integer demands).
std::int32_t vehiclesFor(double demand, double capacity) {
  // Comparing with exactly zero works because the demands are small integers whose sums carry no
  // rounding.
  if (demand == 0.0) return 0;
  // Demand 8 with capacity 4 gives 2, and demand 9 gives 2.25 and so 3.
  return static_cast<std::int32_t>(std::ceil(demand / capacity));
}

TEST(CutPoolTest, TightCapacitySetsAreTheOneVehicleSetsInSlotOrder) {
  // Every customer subset of small random instances goes into the pool as a
  // capacity record; the one-vehicle sets come back, in order, and nothing
  // else (branching sets with the same lists are skipped).
  std::mt19937 random(20261229);
  for (int instance = 0; instance < 20; ++instance) {
    const std::int32_t n = 3 + static_cast<std::int32_t>(random() % 5);
    std::vector<double> demand(n + 1, 0.0);
    // Demands run from 0 to 5 and capacities from 4 to 8. Sets therefore need no vehicle, one or
    // several, and with capacity 4 a single customer of demand 5 already needs two.
    for (std::int32_t i = 1; i <= n; ++i) demand[i] = static_cast<double>(random() % 6);
    const double capacity = 4.0 + static_cast<double>(random() % 5);
    std::ostringstream shown;
    shown << "n " << n << " capacity " << capacity << " demands";
    for (std::int32_t i = 1; i <= n; ++i) shown << ' ' << demand[i];

    CutPool* pool = nullptr;
    CUTPOOL_Create(&pool, 100);
    std::vector<std::vector<std::int32_t>> expected;
    // Bit i - 1 of the mask stands for customer i. Seven customers give 127 sets and two records
    // for each, 254 in all, so the pool also has to grow during the larger instances.
    for (std::uint32_t mask = 1; mask < (1u << n); ++mask) {
      std::vector<std::int32_t> set{0};
      double total = 0.0;
      for (std::int32_t i = 1; i <= n; ++i)
        if (mask & (1u << (i - 1))) {
          set.push_back(i);
          total += demand[i];
        }
      const std::int32_t size = static_cast<std::int32_t>(set.size()) - 1;
      const std::int32_t vehicles = vehiclesFor(total, capacity);
      // The right-hand side is the size less the vehicles, so a one-vehicle set is one whose size
      // exceeds it by 1.
      CUTPOOL_Add(pool, kCutRoundedCapacity, 0, size, set.data(), size - vehicles);
      // This record has that same difference of 1 for each set, so only its type code keeps it out
      // of the result.
      CUTPOOL_Add(pool, kCutBranchingSet, 0, size, set.data(), size - 1);
      if (vehicles == 1) expected.emplace_back(set.begin() + 1, set.end());
    }

    NodeListTable* table = nullptr;
    // Starts at a value that no count can have, so a routine that left it unwritten would be
    // noticed.
    std::int32_t count = -1;
    CUTPOOL_TightCapacitySets(pool, &table, &count);
    ASSERT_NE(table, nullptr);
    // Checked with ASSERT because the comparison below indexes expected by row up to count.
    ASSERT_EQ(count, static_cast<std::int32_t>(expected.size())) << shown.str();
    // The table has 50 rows at first and doubles when full. At most 127 sets can qualify, so 50,
    // 100 or 200 rows are possible here.
    std::int32_t rows = 50;
    while (rows < count) rows *= 2;
    EXPECT_EQ(table->n, rows) << shown.str();
    for (std::int32_t row = 1; row <= count; ++row) EXPECT_EQ(primaryOf(*table, row), expected[row - 1]) << shown.str();
    for (std::int32_t row = count + 1; row <= table->n; ++row) EXPECT_EQ(table->rows[row].primarySize, 0);
    LTAB_Free(&table);
    CUTPOOL_Free(&pool);
  }
}

TEST(CutPoolTest, TightCapacityToleranceAndTableGrowth) {
  CutPool* pool = nullptr;
  CUTPOOL_Create(&pool, 10);
  auto list = oneBased({1, 2, 3, 4});
  // A record is taken when size minus right-hand side lies between 0.99 and 1.01. The 1e-12 puts
  // two cases just inside these bounds, so that rounding in the subtraction does not decide them.
  const struct {
    double rhs;
    bool taken;
  } cases[] = {{4 - 1.02, false}, {4 - 1.005, true}, {4 - 1.01 + 1e-12, true}, {4 - 0.99 - 1e-12, true},
               {4 - 0.98, false}, {4 - 2.0, false},  {3.0, true}};
  std::int32_t expectedCount = 0;
  for (const auto& c : cases) {
    CUTPOOL_Add(pool, kCutRoundedCapacity, 0, 4, list.data(), c.rhs);
    // Four of the seven cases are taken; the filling further down relies on this count.
    expectedCount += c.taken ? 1 : 0;
  }
  NodeListTable* table = nullptr;
  std::int32_t count = 0;
  CUTPOOL_TightCapacitySets(pool, &table, &count);
  EXPECT_EQ(count, expectedCount);
  EXPECT_EQ(table->n, 50);
  LTAB_Free(&table);

  // Records moved out leave empty slots that the scan passes over; the
  // 51st qualifying record makes the table grow to 100 rows.
  CUTPOOL_Move(pool, pool, 1, 0);
  // Adds 50 - 4 = 46 records, which fills the first 50 rows exactly; a table that grew one record
  // too early would fail the next check.
  for (std::int32_t i = 0; i < 50 - expectedCount; ++i) CUTPOOL_Add(pool, kCutRoundedCapacity, 0, 4, list.data(), 3.0);
  CUTPOOL_TightCapacitySets(pool, &table, &count);
  EXPECT_EQ(count, 50);
  EXPECT_EQ(table->n, 50);
  LTAB_Free(&table);
  CUTPOOL_Add(pool, kCutRoundedCapacity, 0, 4, list.data(), 3.0);
  CUTPOOL_TightCapacitySets(pool, &table, &count);
  EXPECT_EQ(count, 51);
  EXPECT_EQ(table->n, 100);
  EXPECT_EQ(primaryOf(*table, 51), (std::vector<std::int32_t>{1, 2, 3, 4}));
  LTAB_Free(&table);
  CUTPOOL_Free(&pool);
}

TEST(CutPoolTest, MemoryHelpersAllocateUsableBlocks) {
  std::int32_t* ints = MemGetInts(10);
  ASSERT_NE(ints, nullptr);
  for (int i = 0; i < 10; ++i) ints[i] = i;
  // MemGetInts takes a number of elements but MemReGet takes bytes, hence the sizeof: 40 integers
  // are 160 bytes.
  ints = static_cast<std::int32_t*>(MemReGet(ints, 40 * sizeof(std::int32_t)));
  ASSERT_NE(ints, nullptr);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(ints[i], i);  // resizing keeps the content
  MemRelease(ints);
  // Releasing null must be accepted, as the release of a matrix with a missing row below also
  // needs.
  MemRelease(nullptr);
  void* fresh = MemReGet(nullptr, 16);  // a null block is allocated
  ASSERT_NE(fresh, nullptr);
  MemRelease(fresh);
  // A request for zero bytes still has to give a block, because null is how the helpers report a
  // refusal.
  void* empty = MemGet(0);
  EXPECT_NE(empty, nullptr);
  MemRelease(empty);

  double** matrix = MemGetDoubleMatrix(4, 5);
  ASSERT_NE(matrix, nullptr);
  for (int r = 0; r < 4; ++r) {
    ASSERT_NE(matrix[r], nullptr);
    for (int c = 0; c < 5; ++c) matrix[r][c] = r * 10 + c;
  }
  EXPECT_EQ(matrix[3][4], 34.0);
  // The rows are separate blocks, so the release must be told how many there are.
  MemReleaseMatrix(matrix, 4);
  std::int32_t** grid = MemGetIntMatrix(3, 2);
  ASSERT_NE(grid, nullptr);
  grid[2][1] = 7;
  // A matrix with a missing row is still released row by row.
  MemRelease(grid[1]);
  grid[1] = nullptr;
  MemReleaseMatrix(grid, 3);
  unsigned char** flags = MemGetByteMatrix(2, 3);
  ASSERT_NE(flags, nullptr);
  flags[1][2] = 1;
  MemReleaseMatrix(flags, 2);
  MemReleaseMatrix(nullptr, 5);
  double* doubles = MemGetDoubles(3);
  ASSERT_NE(doubles, nullptr);
  MemRelease(doubles);
}

TEST(CutPoolTest, RefusedAllocationsPrintTwoLinesAndGiveNull) {
  // Byte counts beyond 32 bits are refused, never wrapped to a small block.
  testing::internal::CaptureStdout();
  // 0x40000000 doubles of 8 bytes are 2^33 bytes, which would wrap to 0 in 32 bits.
  EXPECT_EQ(MemGetDoubles(0x40000000u), nullptr);
  // 0x40000001 integers of 4 bytes are 4294967300 bytes, which would wrap to a block of just 4.
  EXPECT_EQ(MemGetInts(0x40000001u), nullptr);
  // With a null block this is a plain allocation, so the message names MemGet and not MemReGet.
  EXPECT_EQ(cutpool_detail::reGetWide(nullptr, 1ull << 33), nullptr);
  // Here the array of row pointers is itself too large: 0x20000000 pointers of 8 bytes are 2^32
  // bytes. It is refused before any row is requested, so the two lines appear once.
  EXPECT_EQ(MemGetDoubleMatrix(0x20000000u, 2), nullptr);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "*** MemGet(8589934592 bytes)\n*** Error in memory allocation\n"
            "*** MemGet(4294967300 bytes)\n*** Error in memory allocation\n"
            "*** MemGet(8589934592 bytes)\n*** Error in memory allocation\n"
            "*** MemGet(4294967296 bytes)\n*** Error in memory allocation\n");

  // Resizing a block prints the MemReGet line and keeps the block.
  void* block = MemGet(8);
  ASSERT_NE(block, nullptr);
  testing::internal::CaptureStdout();
  // The null result refers only to the new size. The old block still belongs to the caller and is
  // released below.
  EXPECT_EQ(cutpool_detail::reGetWide(block, 1ull << 32), nullptr);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "*** MemReGet(4294967296 bytes)\n*** Error in memory allocation\n");
  MemRelease(block);

  // A failing row leaves that row null and allocates the others.
  testing::internal::CaptureStdout();
  // The pointer array for two rows is small and succeeds, but each row asks for 0x20000000 * 8 =
  // 4294967296 bytes, so the message appears once per row.
  double** rows = MemGetDoubleMatrix(2, 0x20000000u);
  out = testing::internal::GetCapturedStdout();
  ASSERT_NE(rows, nullptr);
  EXPECT_EQ(rows[0], nullptr);
  EXPECT_EQ(rows[1], nullptr);
  EXPECT_EQ(out,
            "*** MemGet(4294967296 bytes)\n*** Error in memory allocation\n"
            "*** MemGet(4294967296 bytes)\n*** Error in memory allocation\n");
  // The array of row pointers still has to be released, although both of its rows are null.
  MemReleaseMatrix(rows, 2);
}

}  // namespace cutpool_test
