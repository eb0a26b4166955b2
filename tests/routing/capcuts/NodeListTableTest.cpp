#include "routing/capcuts/NodeListTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nodelisttable_test {

using namespace vorlan;

std::vector<std::int32_t> primaryList(const NodeListTable& table, std::int32_t row) {
  std::vector<std::int32_t> list;
  for (std::int32_t i = 1; i <= table.rows[row].primarySize; ++i) list.push_back(table.rows[row].primary[i]);
  return list;
}

TEST(NodeListTableTest, AppendDoublesCapacityFromFour) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 3);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->n, 3);
  for (std::int32_t row = 0; row <= 3; ++row) {
    EXPECT_EQ(table->rows[row].primarySize, 0);
    EXPECT_EQ(table->rows[row].primaryCapacity, 0);
    EXPECT_EQ(table->rows[row].primary, nullptr);
  }
  const std::int32_t expectedCapacity[] = {4, 4, 4, 4, 8, 8, 8, 8, 16};
  for (std::int32_t i = 0; i < 9; ++i) {
    LTAB_Append(table, 2, 10 + i);
    EXPECT_EQ(table->rows[2].primarySize, i + 1);
    EXPECT_EQ(table->rows[2].primaryCapacity, expectedCapacity[i]) << "after append " << i + 1;
  }
  EXPECT_EQ(primaryList(*table, 2), (std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18}));
  EXPECT_EQ(table->rows[1].primarySize, 0);
  LTAB_Free(&table);
  EXPECT_EQ(table, nullptr);
  LTAB_Free(&table);  // an absent table is left alone
}

TEST(NodeListTableTest, SetPrimarySizesExactlyAndResizeKeepsRows) {
  NodeListTable* table = nullptr;
  LTAB_Create(&table, 2);
  const std::int32_t list[] = {0, 7, 8, 9};
  LTAB_SetPrimary(table, list, 1, 3);
  EXPECT_EQ(table->rows[1].primaryCapacity, 3);
  EXPECT_EQ(primaryList(*table, 1), (std::vector<std::int32_t>{7, 8, 9}));
  LTAB_SetPrimary(table, list, 1, 2);  // fits: the capacity stays
  EXPECT_EQ(table->rows[1].primaryCapacity, 3);
  EXPECT_EQ(primaryList(*table, 1), (std::vector<std::int32_t>{7, 8}));
  LTAB_SetPrimary(table, list, 1, 0);
  EXPECT_EQ(table->rows[1].primarySize, 0);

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

}  // namespace nodelisttable_test
