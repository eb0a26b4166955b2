#include "nonlinear/dff/LightDff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace light_dff_test {

TEST(LightDffTest, NodeTypeNamesFollowTheCodes) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "Float"}, {1, "Int"},    {2, "Cte"},    {3, "Sum"},    {4, "SSum"},  {5, "Prod"},    {6, "Div"},
      {7, "Pow"},   {8, "Sqrt"},   {9, "Exp"},    {10, "Log"},   {11, "Sin"},  {12, "Cos"},    {13, "Tan"},
      {14, "Abs"},  {15, "Min"},   {16, "Max"},   {17, "SMin"},  {18, "SMax"}, {19, "If"},     {20, "Eq"},
      {21, "Neq"},  {22, "Leq"},   {23, "Lt"},    {24, "Geq"},   {25, "Gt"},   {26, "Or"},     {27, "And"},
      {28, "Xor"},  {29, "Not"},   {30, "Ceil"},  {31, "Floor"}, {32, "Round"}, {33, "Mod"},   {34, "Pw"},
      {35, "CteA"}, {36, "1DArr"}, {37, "NDArr"}, {38, "CompA"}, {39, "At"},   {40, "Lift"},   {41, "Ext"},
      {42, "ExtCall"}, {43, ""},   {-1, ""},      {1000, ""},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(nodeTypeName(code), name) << "code " << code;
  EXPECT_EQ(dffCode(DffNodeType::OneDArr), 36);
  EXPECT_EQ(dffCode(DffNodeType::ExtCall), 42);
}

TEST(LightDffTest, EmptyRecordHasItsDefaults) {
  const LightDff dff;
  EXPECT_EQ(dff.nbNodes, 0u);
  EXPECT_EQ(dff.nbRanks, 0u);
  EXPECT_EQ(dff.nbObjectives, 0u);
  EXPECT_EQ(dff.nbVariables, 0u);
  EXPECT_TRUE(dff.types.empty());
  EXPECT_TRUE(dff.operands.empty());
  EXPECT_TRUE(dff.integerArrays.empty());
  EXPECT_GE(dff.integerArrays.bucket_count(), 8u);
  EXPECT_EQ(dff.floatArrays.max_load_factor(), 1.0f);
  EXPECT_EQ(dff.continuousReady, 1);
  EXPECT_EQ(dff.wellPosed, 1);
  EXPECT_EQ(dff.convexityStatus, 1u);
  EXPECT_EQ(dff.convexityStatusFixedIntegers, 1u);
  EXPECT_EQ(dff.hasLiftedNodes, 0);
  EXPECT_EQ(dff.hasPwModXor, 0);
  EXPECT_EQ(dff.isLp, 0);
  EXPECT_EQ(dff.isMipRepresentable, 0);
  EXPECT_EQ(dff.isLinear, 0);
}

TEST(LightDffTest, MoveLeavesTheSourceEmpty) {
  LightDff source;
  source.nbNodes = 2;
  source.types = {dffCode(DffNodeType::Float), dffCode(DffNodeType::CompA)};
  source.lower = {0.0, 1.0};
  source.isInteger = {false, true};
  source.integerArrays.emplace(1, DffIntegerArray::fromValues(std::vector<std::int64_t>{4, 4, 7}));
  source.externalFunctions.emplace(0, ExternalFunctionEntry{[](const std::vector<double>& x) { return x[0] * 2; }, {}});

  const LightDff moved(std::move(source));
  EXPECT_EQ(moved.nbNodes, 2u);
  EXPECT_EQ(moved.nodeType(1), 38);
  EXPECT_TRUE(moved.isIntegerNode(1));
  EXPECT_EQ(moved.integerArray(1).valueAt(2), 7);
  EXPECT_EQ(moved.externalFunction(0).value({3.0}), 6.0);

  EXPECT_EQ(source.nbNodes, 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_TRUE(source.types.empty());
  EXPECT_TRUE(source.lower.empty());
  EXPECT_TRUE(source.isInteger.empty());
  EXPECT_TRUE(source.integerArrays.empty());
  EXPECT_TRUE(source.externalFunctions.empty());
  EXPECT_GE(source.externalFunctions.bucket_count(), 8u);
}

}  // namespace light_dff_test
}  // namespace vorlan
