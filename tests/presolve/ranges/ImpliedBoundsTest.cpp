/*
 * Checks what range a presolve graph node gets from its operands alone, and how that range
 * compares with the bounds the node carries itself. Tests build a small PDag by hand, set bounds
 * on its nodes, run the inference and compare the result with known intervals. Where bounds are
 * computed arithmetically, a guard for downward rounding is created first and lives until the
 * comparison.
 */
#include "presolve/ranges/ImpliedBounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace implied_bounds_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr DoubleInterval kEmpty = DoubleInterval::empty();

// Emptiness is compared by predicate, so the bounds an empty result happens to store do not
// matter. Other ranges must match exactly, without tolerance.
void expectRange(DoubleInterval got, DoubleInterval expected, const char* what) {
  if (expected.isEmpty()) {
    EXPECT_TRUE(got.isEmpty()) << what << ": [" << got.lo << ", " << got.hi << "]";
    return;
  }
  EXPECT_EQ(got.lo, expected.lo) << what;
  EXPECT_EQ(got.hi, expected.hi) << what;
}

// A fun_* node of `type` over an array of `size` constants (bounds
// [0, size - 1]) whose function's body is a decision with bounds `body`,
// independent of the argument.
PNode application(PDag& dag, NodeKind type, int size, DoubleInterval body) {
  const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
  for (int i = 0; i < size; ++i) array.addOperand(dag.addIntConstant(i));
  // With no elements the formula would give [0, -1], so bounds are set only for a non-empty array;
  // three elements give [0, 2].
  if (size > 0) array.setBounds({0, static_cast<double>(size - 1)});
  const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode result = dag.addNode(kind::kInteger, subvalue::kInt);
  result.setBounds(body);
  const PNode function = dag.addNode(kind::kFunction, subvalue::kInt);
  function.addOperand(argument);
  function.addOperand(result);
  const PNode node = dag.addNode(type, subvalue::kInt);
  node.addOperand(array);
  node.addOperand(function);
  return node;
}

TEST(ImpliedBoundsTest, ContainsValue) {
  struct Case {
    double x;
    DoubleInterval range;
    bool expected;
  };
  // Both ends belong to the range, infinity included. NaN lies in no range, not even the unbounded
  // one, and a NaN bound lets nothing in.
  const Case cases[] = {
      {0, {0, 0}, true},     {0, {-1, 1}, true},   {2, {-1, 1}, false},  {0, kEmpty, false},
      {kNaN, {-kInf, kInf}, false}, {0, {kNaN, 1}, false}, {kInf, {0, kInf}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(containsValue(c.x, c.range), c.expected) << c.x << " in [" << c.range.lo << ", " << c.range.hi << "]";
  }
}

TEST(ImpliedBoundsTest, FunctionApplicationsOverEmptyAndFullCollections) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  struct Case {
    const char* what;
    NodeKind type;
    int size;
    DoubleInterval body;
    DoubleInterval expected;
  };
  // An empty collection yields the neutral value of its operation, such as 1 for and; max has none
  // here, so its range is empty. Three values in [1, 2] sum to [3 * 1, 3 * 2] = [3, 6], while min
  // keeps the body's range.
  const Case cases[] = {
      {"sum over nothing", kind::kFunSum, 0, {1, 2}, {0, 0}},
      {"max over nothing", kind::kFunMax, 0, {1, 2}, kEmpty},
      {"and over nothing", kind::kFunAnd, 0, {0, 1}, {1, 1}},
      {"or over nothing", kind::kFunOr, 0, {0, 1}, {0, 0}},
      {"xor over nothing", kind::kFunXor, 0, {0, 1}, {0, 0}},
      {"sum of three in [1, 2]", kind::kFunSum, 3, {1, 2}, {3, 6}},
      {"min of two", kind::kFunMin, 2, {-1, 4}, {-1, 4}},
  };
  for (const Case& c : cases) {
    PDag dag;
    expectRange(application(dag, c.type, c.size, c.body).inferFloatRange(), c.expected, c.what);
  }
}

TEST(ImpliedBoundsTest, ProductOfSignedElementsBoundsOnlyTheMagnitude) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  PDag dag;
  // The largest magnitude in [-2, 1] is 2, and two factors give 2^2 = 4, so the range is about
  // [-4, 4] although the smallest real product is -2.
  const DoubleInterval got = application(dag, kind::kFunProduct, 2, {-2, 1}).inferFloatRange();
  // (-2) * 1 and (-2) * (-2), enclosed up to the outward rounding of the power.
  EXPECT_LE(got.lo, -4);
  EXPECT_GE(got.lo, -4.001);
  EXPECT_GE(got.hi, 4);
  EXPECT_LE(got.hi, 4.001);
}

TEST(ImpliedBoundsTest, SumEvaluatesTheBodyOverTheElements) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  PDag dag;
  const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
  for (int i = 0; i < 3; ++i) array.addOperand(dag.addIntConstant(i));
  array.setBounds({0, 2});
  const PNode argument = dag.addNode(kind::kFunArg, subvalue::kInt);
  const PNode body = dag.addNode(kind::kSum, subvalue::kInt);
  body.addOperand(argument);
  body.addOperand(dag.addIntConstant(1));
  const PNode function = dag.addNode(kind::kFunction, subvalue::kInt);
  function.addOperand(argument);
  function.addOperand(body);
  const PNode sum = dag.addNode(kind::kFunSum, subvalue::kInt);
  sum.addOperand(array);
  sum.addOperand(function);

  // The element range [0, 2] stands in for the argument, giving [0 + 1, 2 + 1]. The sum then
  // scales this by three elements, so the exact total 1 + 2 + 3 = 6 lies well inside [3, 9].
  expectRange(bodyRange(sum), {1, 3}, "body of i + 1 for i in [0, 2]");
  expectRange(sum.inferFloatRange(), {3, 9}, "three values in [1, 3]");
  // The evaluation leaves the body as it found it.
  expectRange(argument.getBounds(), {-kInf, kInf}, "argument after the evaluation");
  expectRange(body.getBounds(), {-kInf, kInf}, "body after the evaluation");
}

TEST(ImpliedBoundsTest, OtherKindsImplyNothingBeyondTheirRules) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  x.setBounds({0, 3});
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  sum.addOperand(x);
  // Although x lies in [0, 3], inferFloatRange answers with the unbounded range for a plain sum
  // and for a decision, so that answer says nothing about the operands.
  expectRange(sum.inferFloatRange(), {-kInf, kInf}, "sum");
  expectRange(x.inferFloatRange(), {-kInf, kInf}, "decision");
}

TEST(ImpliedBoundsTest, InferBoundsMarksTheOwnBoundsStricterThanTheOperands) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  // The expected value is a bit mask: 1 for a stricter lower bound, 2 for a stricter upper one.
  // Equality does not count, so [0, 10] sets only 1, since 0 > -3 and 10 = 10.
  struct Case {
    const char* what;
    DoubleInterval own;
    std::uint8_t expected;
  };
  // x in [-3, 5] plus y in [0, 5] implies [-3, 10].
  const Case cases[] = {
      {"equal to the implied range", {-3, 10}, 0},
      {"both bounds stricter", {0, 5}, 3},
      {"lower bound stricter", {0, 10}, 1},
      {"upper bound stricter", {-3, 5}, 2},
      {"wider than the implied range", {-5, 20}, 0},
      {"empty own bounds", kEmpty, 3},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
    x.setBounds({-3, 5});
    const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
    y.setBounds({0, 5});
    const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
    sum.addOperand(x);
    sum.addOperand(y);
    sum.setBoundsRounded(c.own);
    EXPECT_EQ(sum.inferBounds(), c.expected) << c.what;
  }
}

TEST(ImpliedBoundsTest, InferBoundsOfAnEmptyNodeAboveOne) {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  x.setBounds({2, 5});
  const PNode sum = dag.addNode(kind::kSum, subvalue::kInt);
  sum.addOperand(x);
  sum.setBoundsRounded(kEmpty);
  // The implied range is [2, 5]. Only the upper bit is set here, whereas empty bounds against [-3,
  // 10] give 3, so the answer for an empty node depends on where its operands lie.
  EXPECT_EQ(sum.inferBounds(), 2);
}

TEST(ImpliedBoundsTest, CheckDomainWithoutDomainHolds) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  ASSERT_EQ(x.domain(), nullptr);
  EXPECT_TRUE(x.checkDomain());
  EXPECT_EQ(x.inferDomain(), nullptr);
}

}  // namespace
}  // namespace vorlan
