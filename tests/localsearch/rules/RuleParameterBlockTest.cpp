/*
 * Builds a fifteen-node kernel by hand and checks parameter evaluation against it. Tests write
 * decision values straight into a Dag, then read a result either from a parameter block, which
 * sums coefficient times parameter value, or from evaluateSimpleAt for a single at node. NaN
 * stands for undefined throughout, so a bad index has to come out as NaN instead of a number. The
 * constants c and d belong to the kernel, so changing them means building a new one, while the
 * index and the flag can be rewritten in place.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "localsearch/kernel/AtModel.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/RuleParameterBlock.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace rule_parameter_block_test {

using testing_at::kBool;
using testing_at::kInt;
using testing_at::Row;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Nodes of the model below.
constexpr NodeIndex kFlag = 0;      // boolean decision
constexpr NodeIndex kIndex = 2;     // integer decision in [-5, 10]
constexpr NodeIndex kAtFlat = 3;    // [5, 7, 9][index]
constexpr NodeIndex kAtNested = 8;  // [[1, 2], [3, 4, 5]][index][c]
constexpr NodeIndex kConstantC = 7;
constexpr NodeIndex kAtDeep = 11;  // [[[1, 2], [3, 4, 5]], [[1, 2], [3, 4, 5]]][index][c][d]
// node 10: the constant d
constexpr NodeIndex kFindIndex = 13;
// At over [5, 7, 9] whose index operand is the find node 13.
constexpr NodeIndex kAtOverFind = 14;
constexpr NodeIndex kAtOverDecision = 12;  // an index operand of another kind: at over [5, 7, 9] by the at node 3

// The model, with `c` and `d` as the values of the two constants.
std::unique_ptr<KernelDag> modelWith(double c, double d) {
  // A row's position is its node index, and operand lists refer to rows by that number. Inserting
  // or moving a row therefore means renumbering the operands here and the constants above.
  const std::vector<std::pair<Row, double>> rows = {
      {{kind::kBoolean, kBool, 0, 1}, 0},
      {{kind::kConstArray, kInt, 5, 9, {}, {5, 7, 9}}, 0},
      {{kind::kInteger, kInt, -5, 10}, 0},
      {{kind::kAt, kInt, 5, 9, {1, 2}}, 0},
      {{kind::kConstArray, kInt, 1, 2, {}, {1, 2}}, 0},
      {{kind::kConstArray, kInt, 3, 5, {}, {3, 4, 5}}, 0},
      {{kind::kArrayOfArrays, kInt, 1, 5, {4, 5}}, 0},
      {{kind::kConstant, kInt, c, c}, c},
      {{kind::kAt, kInt, 1, 5, {6, 2, 7}}, 0},
      {{kind::kArrayOfArrays, kInt, 1, 5, {6, 6}}, 0},
      {{kind::kConstant, kInt, d, d}, d},
      {{kind::kAt, kInt, 1, 5, {9, 2, kConstantC, 10}}, 0},
      {{kind::kAt, kInt, 5, 9, {1, 3}}, 0},
      {{kind::kFind, kInt, -1, 5, {6, 2}}, 0},
      {{kind::kAt, kInt, 5, 9, {1, 13}}, 0},
  };
  KernelDagBuilder b;
  for (NodeIndex i = 0; i < rows.size(); ++i) {
    testing_engine::appendRowColumns(b, i, rows[i].first);
    // Each row gets an entry in this column and the next, so both stay aligned with the node
    // index; rows that are not constants carry 0.
    b.constantValues.push_back(rows[i].second);
    b.structures.push_back(nullptr);
  }
  b.nbPriorities = 1;
  b.failable.resize(static_cast<std::uint32_t>(rows.size()));
  return std::make_unique<KernelDag>(std::move(b));
}

void setValue(Dag& dag, NodeIndex node, double v) { dag.values(node) = ValuePair{v, v}; }

// NaN compares unequal to itself, so EXPECT_EQ would fail even on a correct undefined result.
void expectSame(double got, double expected, const char* what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << what << " gave " << got;
  } else {
    EXPECT_EQ(got, expected) << what;
  }
}

TEST(RuleParameterBlockTest, WeightsABooleanAndAnAtOverAConstantArray) {
  const std::unique_ptr<KernelDag> kernel = modelWith(0, 0);
  Dag dag(*kernel);
  const std::unique_ptr<RuleParameterBlock> block = makeRuleParameterBlock(false, {2, -1}, {kFlag, kAtFlat}, {});
  EXPECT_FALSE(block->general);
  struct Case {
    double flag, index, expected;
  };
  // With flag 1 and index 1 the block gives 2 * 1 - 1 * 7 = -5. Index 3 lies within the decision's
  // own range but past the three-element array, so the sum is undefined; 1e300 fits no integer
  // type and has to be rejected too.
  const Case cases[] = {
      {1, 2, 2 * 1 - 1 * 9}, {0, 0, -5},      {1, 1, -5},      {1, 3, kNaN},
      {1, -1, kNaN},         {1, kNaN, kNaN}, {kNaN, 0, kNaN}, {1, 2.5, -7},  // a fractional index is truncated
      {1, 1e300, kNaN},
  };
  for (const Case& c : cases) {
    setValue(dag, kFlag, c.flag);
    setValue(dag, kIndex, c.index);
    expectSame(block->value(dag), c.expected, "flat");
  }
}

TEST(RuleParameterBlockTest, WithoutParametersTheValueIsZero) {
  const std::unique_ptr<KernelDag> kernel = modelWith(0, 0);
  const Dag dag(*kernel);
  EXPECT_EQ(makeRuleParameterBlock(false, {}, {}, {})->value(dag), 0.0);
}

TEST(RuleParameterBlockTest, MakeCopiesTheVectorsAndTheFlag) {
  const std::vector<double> coefficients = {1.5, -2};
  const std::vector<NodeIndex> parameters = {3, 4}, leaves = {0, 2};
  const std::unique_ptr<RuleParameterBlock> block = makeRuleParameterBlock(true, coefficients, parameters, leaves);
  EXPECT_TRUE(block->general);
  EXPECT_EQ(block->coefficients, coefficients);
  EXPECT_EQ(block->parameters, parameters);
  EXPECT_EQ(block->leaves, leaves);
  // Compiled parameter functions are not built yet: a general block is
  // undefined.
  const std::unique_ptr<KernelDag> kernel = modelWith(0, 0);
  const Dag dag(*kernel);
  EXPECT_TRUE(std::isnan(block->value(dag)));
}

TEST(RuleParameterBlockTest, EveryLevelOfANestedAtIsRangeChecked) {
  struct Case {
    double index, c, d;
    double nested, deep;
  };
  // For index 1, c 2, d 1 the nested at reads [3, 4, 5][2] = 5, while the deep one uses c to
  // choose between two rows and falls out of range. A bad d leaves the nested result intact,
  // because node 8 has no d operand.
  const Case cases[] = {
      {0, 0, 0, 1, 1},       {0, 1, 2, 2, 5},       {1, 1, 0, 4, 3},        {1, 0, 1, 3, 2},
      {0, 1, 1, 2, 4},       {1, 2, 1, 5, kNaN},    {2, 0, 0, kNaN, kNaN},   // first level out of range
      {0, 2, 0, kNaN, kNaN}, {1, 3, 0, kNaN, kNaN}, {1, -1, 0, kNaN, kNaN},  // constant index out of range
      {0, 0, 3, 1, kNaN},    {0, 0, -1, 1, kNaN},   {0, 1, kNaN, 2, kNaN},  {kNaN, 0, 0, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<KernelDag> kernel = modelWith(c.c, c.d);
    Dag dag(*kernel);
    setValue(dag, kIndex, c.index);
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " c " << c.c << " d " << c.d);
    expectSame(evaluateSimpleAt(dag, kAtNested), c.nested, "nested");
    expectSame(evaluateSimpleAt(dag, kAtDeep), c.deep, "deep");
  }
}

TEST(RuleParameterBlockTest, AnIndexOperandOfAnotherKindIsUndefined) {
  const std::unique_ptr<KernelDag> kernel = modelWith(0, 0);
  Dag dag(*kernel);
  setValue(dag, kIndex, 0);
  // 1 would be a valid position in [5, 7, 9], so the NaN expected next comes from the operand's
  // kind, not from its range.
  setValue(dag, kAtFlat, 1);
  EXPECT_TRUE(std::isnan(evaluateSimpleAt(dag, kAtOverDecision)));
  // Find indices are not evaluated for parameters yet.
  setValue(dag, kFindIndex, 1);
  EXPECT_TRUE(std::isnan(evaluateSimpleAt(dag, kAtOverFind)));
  EXPECT_TRUE(std::isnan(makeRuleParameterBlock(false, {1}, {kAtOverDecision}, {})->value(dag)));
}

}  // namespace rule_parameter_block_test
}  // namespace vorlan
