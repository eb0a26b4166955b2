/*
 * Checks how constant arrays pick their value type from their contents, and that a clone lives on
 * without the array it came from.
 */
#include "model/BExpressionData.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace vorlan {
namespace b_expression_data_test {

TEST(ConstArrayDataTest, IntegerArraysOfZerosAndOnesAreBooleanArrays) {
  const struct {
    std::vector<std::int64_t> values;
    ExprType type;
  } rows[] = {
      {{0, 1, 1}, ExprType::BoolArray},
      {{0, 2}, ExprType::IntArray},
      {{-1}, ExprType::IntArray},  // negative counts as above 1
      {{}, ExprType::BoolArray},
      {{1, 0, 7, 1}, ExprType::IntArray},
  };
  for (const auto& row : rows) {
    // The type is decided at construction from all values: the single 7 in {1, 0, 7, 1} makes it
    // an integer array.
    const BIntConstArrayData data(row.values.data(), static_cast<std::uint32_t>(row.values.size()));
    EXPECT_EQ(data.valueType(), row.type) << row.values.size();
    EXPECT_EQ(data.size(), row.values.size());
  }
  // Doubles are not narrowed, even if they are all 0 or 1.
  const double doubles[] = {0.0, 1.0};
  EXPECT_EQ(BDoubleConstArrayData(doubles, 2).valueType(), ExprType::DoubleArray);
}

TEST(ConstArrayDataTest, ClonesOwnTheirValues) {
  const std::int64_t values[] = {1, 0};
  auto original = std::make_unique<BIntConstArrayData>(values, 2);
  const std::unique_ptr<BExpressionData> copy = original->clone();
  original.reset();
  // The reference cast throws std::bad_cast if clone() returned another type.
  const auto& clone = dynamic_cast<const BIntConstArrayData&>(*copy);
  EXPECT_EQ(clone.valueType(), ExprType::BoolArray);
  ASSERT_EQ(clone.size(), 2u);
  EXPECT_EQ(clone[0], 1);
  EXPECT_EQ(clone[1], 0);
}

}  // namespace
}  // namespace vorlan
