/*
 * Exercises the LTAB_ functions on a table whose rows 1 to n each carry two integer lists, primary
 * and secondary, stored from index 1. The tests build a table with LTAB_Create, fill rows by
 * appending, by copying an array or by storing a set, then read the lists back through two small
 * helpers and compare sizes, capacities and contents. They share no state: each creates its own
 * table and releases it with LTAB_Free. The later tests tie the two lists together: LTAB_StoreSet
 * puts members in the primary list and sums in the secondary one, and LTAB_HasSet searches rows by
 * those.
 */
#include "routing/capcuts/NodeListTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nodelisttable_test {

using namespace vorlan;

// Reads from index 1 up to the stored size, so slot 0 is skipped. A row of size 0 never enters the
// loop, which makes the call valid even while its list pointer is null.
std::vector<std::int32_t> primaryList(const NodeListTable& table, std::int32_t row) {
  std::vector<std::int32_t> list;
  for (std::int32_t i = 1; i <= table.rows[row].primarySize; ++i) list.push_back(table.rows[row].primary[i]);
  return list;
}

TEST(NodeListTableTest, AppendDoublesCapacityFromFour) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 3);
  // Stops the test here on a null table, since the lines below dereference it.
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->n, 3);
  // Row 0 exists as well, so a table of n = 3 has four row records to inspect.
  for (std::int32_t row = 0; row <= 3; ++row) {
    EXPECT_EQ(table->rows[row].primarySize, 0);
    EXPECT_EQ(table->rows[row].primaryCapacity, 0);
    EXPECT_EQ(table->rows[row].primary, nullptr);
  }
  // Capacity changes only when an append finds the row full: the first gives 4, the fifth (size 4
  // of 4) gives 8, the ninth (size 8 of 8) gives 16.
  const std::int32_t expectedCapacity[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
  for (std::int32_t i = 0; i < 9; ++i) {
    LTAB_Append(table, 2, 10 + i);
    EXPECT_EQ(table->rows[2].primarySize, i + 1);
    EXPECT_EQ(table->rows[2].primaryCapacity, expectedCapacity[i]) << "after append " << i + 1;
  }
  EXPECT_EQ(primaryList(*table, 2), (std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_EQ(table->rows[1].primarySize, 0);
  // Takes the address of the pointer so that it can be reset to null, which the second call relies
  // on.
  LTAB_Free(&table);
  EXPECT_EQ(table, nullptr);
  LTAB_Free(&table);  // an absent table is left alone
}

TEST(NodeListTableTest, SetPrimarySizesExactlyAndResizeKeepsRows) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 2);
  // Entry 0 is padding; a size of 3 takes 7, 8 and 9 from indexes 1 to 3.
  const std::int32_t list[] = {0, 7, 8, 9};
  LTAB_SetPrimary(table, list, 1, 3);
  EXPECT_EQ(table->rows[1].primaryCapacity, 3);
  EXPECT_EQ(primaryList(*table, 1), (std::vector<std::int32_t>{7, 8, 9}));
  LTAB_SetPrimary(table, list, 1, 2);  // fits: the capacity stays
  EXPECT_EQ(table->rows[1].primaryCapacity, 3);
  EXPECT_EQ(primaryList(*table, 1), (std::vector<std::int32_t>{7, 8}));
  LTAB_SetPrimary(table, list, 1, 0);
  EXPECT_EQ(table->rows[1].primarySize, 0);

  // Fills the last row before growing from 2 to 6, so its list must survive the resize while rows
  // 3 to 6 start empty.
  LTAB_SetPrimary(table, list, 2, 3);
  LTAB_Resize(table, 6);
  EXPECT_EQ(table->n, 6);
  EXPECT_EQ(primaryList(*table, 2), (std::vector<std::int32_t>{7, 8, 9}));
  for (std::int32_t row = 3; row <= 6; ++row) {
    EXPECT_EQ(table->rows[row].primarySize, 0);
    EXPECT_EQ(table->rows[row].primary, nullptr);
  }
  LTAB_Append(table, 6, 4);
  EXPECT_EQ(primaryList(*table, 6), (std::vector<std::int32_t>{4}));
  LTAB_Free(&table);
}

std::vector<std::int32_t> secondaryList(const NodeListTable& table, std::int32_t row) {
  std::vector<std::int32_t> list;
  for (std::int32_t i = 1; i <= table.rows[row].secondarySize; ++i) list.push_back(table.rows[row].secondary[i]);
  return list;
}

TEST(NodeListTableTest, ClearPrimaryKeepsCapacitiesAndSecondaryLists) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 2);
  const std::int32_t list[] = {0, 3, 1, 4, 1, 5};
  LTAB_SetPrimary(table, list, 1, 5);
  LTAB_SetSecondary(table, list, 1, 2);
  LTAB_Append(table, 2, 6);
  // Remembered before clearing, to show later that the append reuses the same storage instead of
  // allocating again.
  const std::int32_t* kept = table->rows[1].primary;
  LTAB_ClearPrimary(table);
  EXPECT_EQ(table->rows[1].primarySize, 0);
  EXPECT_EQ(table->rows[2].primarySize, 0);
  EXPECT_EQ(table->rows[1].primaryCapacity, 5);
  EXPECT_EQ(table->rows[2].primaryCapacity, 4);
  EXPECT_EQ(table->rows[1].primary, kept);
  EXPECT_EQ(secondaryList(*table, 1), (std::vector<std::int32_t>{3, 1}));
  LTAB_Append(table, 1, 9);  // refilled in place
  EXPECT_EQ(table->rows[1].primary, kept);
  EXPECT_EQ(primaryList(*table, 1), (std::vector<std::int32_t>{9}));
  LTAB_Free(&table);
}

TEST(NodeListTableTest, SetSecondarySizesExactly) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 1);
  const std::int32_t list[] = {0, 11, 12, 13};
  LTAB_SetSecondary(table, list, 1, 3);
  EXPECT_EQ(table->rows[1].secondaryCapacity, 3);
  EXPECT_EQ(secondaryList(*table, 1), (std::vector<std::int32_t>{11, 12, 13}));
  EXPECT_EQ(table->rows[1].primarySize, 0);
  LTAB_SetSecondary(table, list, 1, 1);
  EXPECT_EQ(table->rows[1].secondaryCapacity, 3);
  EXPECT_EQ(secondaryList(*table, 1), (std::vector<std::int32_t>{11}));
  // A negative size is treated like 0 and leaves the list empty.
  LTAB_SetSecondary(table, list, 1, -2);
  EXPECT_EQ(table->rows[1].secondarySize, 0);
  LTAB_Free(&table);
}

TEST(NodeListTableTest, CopyDuplicatesListsWithExactCapacities) {
  NodeListTable placeholder;
  NodeListTable* copy = &placeholder;  // overwritten with null
  LTAB_Copy(nullptr, &copy);
  EXPECT_EQ(copy, nullptr);

  NodeListTable* table = nullptr;
  LTAB_Create(&table, 3);
  for (std::int32_t v : {4, 5, 6, 7, 8}) LTAB_Append(table, 1, v);  // capacity 8, size 5
  const std::int32_t signature[] = {0, 30};
  LTAB_SetSecondary(table, signature, 1, 1);
  LTAB_Append(table, 3, 2);
  LTAB_Copy(table, &copy);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->n, 3);
  EXPECT_EQ(primaryList(*copy, 1), (std::vector<std::int32_t>{4, 5, 6, 7, 8}));
  // Sized to the five entries held, not to the source's capacity of 8.
  EXPECT_EQ(copy->rows[1].primaryCapacity, 5);
  EXPECT_EQ(secondaryList(*copy, 1), (std::vector<std::int32_t>{30}));
  EXPECT_EQ(copy->rows[1].secondaryCapacity, 1);
  EXPECT_EQ(copy->rows[2].primary, nullptr);  // empty rows get no lists
  EXPECT_EQ(copy->rows[2].primaryCapacity, 0);
  EXPECT_EQ(copy->rows[3].secondary, nullptr);
  EXPECT_EQ(primaryList(*copy, 3), (std::vector<std::int32_t>{2}));
  EXPECT_NE(copy->rows[1].primary, table->rows[1].primary);
  table->rows[1].primary[1] = 99;  // the copy owns its lists
  EXPECT_EQ(copy->rows[1].primary[1], 4);
  LTAB_Resize(copy, 6);  // and can be enlarged like any table
  EXPECT_EQ(copy->rows[6].primarySize, 0);
  LTAB_Free(&table);
  LTAB_Free(&copy);
}

TEST(NodeListTableTest, StoreSetKeepsRunningSumsOrTheTotal) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 2);
  const std::int32_t set[] = {0, 5, 2, 9, 1};
  // With true, the secondary list holds a sum per member: 5, 5+2=7, 7+9=16, 16+1=17. With false it
  // holds the total alone, 17.
  LTAB_StoreSet(table, 1, 4, set, true);
  EXPECT_EQ(primaryList(*table, 1), (std::vector<std::int32_t>{5, 2, 9, 1}));
  EXPECT_EQ(secondaryList(*table, 1), (std::vector<std::int32_t>{5, 7, 16, 17}));
  LTAB_StoreSet(table, 2, 4, set, false);
  EXPECT_EQ(primaryList(*table, 2), (std::vector<std::int32_t>{5, 2, 9, 1}));
  EXPECT_EQ(secondaryList(*table, 2), (std::vector<std::int32_t>{17}));
  const std::int32_t shorter[] = {0, 3, 4};
  LTAB_StoreSet(table, 1, 2, shorter, true);  // overwriting reuses the lists
  EXPECT_EQ(primaryList(*table, 1), (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(secondaryList(*table, 1), (std::vector<std::int32_t>{3, 7}));
  LTAB_StoreSet(table, 2, 2, shorter, false);
  EXPECT_EQ(secondaryList(*table, 2), (std::vector<std::int32_t>{7}));
  LTAB_Free(&table);
}

// The arguments after the table are the last row to scan, the flags, the mark, the set size and
// the signature. A row matches when its size and first secondary entry agree and its members all
// carry the mark.
TEST(NodeListTableTest, HasSetMatchesSizeSignatureAndFlags) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 4);
  const std::int32_t a[] = {0, 1, 4};  // sum 5
  const std::int32_t b[] = {0, 2, 3};  // sum 5 too: same signature, other members
  const std::int32_t c[] = {0, 1, 2, 3};
  LTAB_StoreSet(table, 1, 2, a, false);
  LTAB_StoreSet(table, 2, 2, b, false);
  LTAB_StoreSet(table, 3, 3, c, true);  // first running sum is 1
  // flags over nodes 0..5: the set {2, 3} marked 7
  unsigned char flags[6] = {0, 0, 7, 7, 0, 0};
  // Row 1 has the same size and sum but is passed over because node 1 is not marked 7; row 2 then
  // matches.
  EXPECT_TRUE(LTAB_HasSet(table, 2, flags, 7, 2, 5));
  EXPECT_FALSE(LTAB_HasSet(table, 1, flags, 7, 2, 5)) << "row 2 lies beyond the rows scanned";
  EXPECT_FALSE(LTAB_HasSet(table, 0, flags, 7, 2, 5));
  EXPECT_FALSE(LTAB_HasSet(table, 4, flags, 7, 2, 6)) << "signature differs";
  EXPECT_FALSE(LTAB_HasSet(table, 4, flags, 1, 2, 5)) << "mark differs";
  unsigned char first[6] = {0, 3, 0, 0, 3, 0};
  EXPECT_TRUE(LTAB_HasSet(table, 4, first, 3, 2, 5));
  // The running-sum row is compared on its first entry.
  unsigned char all[6] = {0, 1, 1, 1, 0, 0};
  // Row 3 stores sums 1, 3, 6, so signature 1 finds it and the full total 6 does not.
  EXPECT_TRUE(LTAB_HasSet(table, 4, all, 1, 3, 1));
  EXPECT_FALSE(LTAB_HasSet(table, 4, all, 1, 3, 6));
  // k <= 0 matches on size and sum alone: row 4 is empty and has no signature.
  EXPECT_TRUE(LTAB_HasSet(table, 4, all, 9, 0, 0));
  EXPECT_FALSE(LTAB_HasSet(table, 3, all, 9, 0, 0));
  EXPECT_FALSE(LTAB_HasSet(table, 4, all, 9, 0, 1));
  LTAB_Free(&table);
}

}  // namespace nodelisttable_test
