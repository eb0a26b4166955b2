// The node-kind vocabulary: names, value categories and classifications.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "core/Errors.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_kinds_test {

// Codes past the last valid one, such as 129 and 255, yield an empty name instead of an error.
TEST(NodeKindsTest, Names) {
  struct Case {
    int kind;
    const char* name;
  };
  const Case cases[] = {{0, "boolean"},   {5, "constant"},        {22, "scalar_sum"}, {49, "list"},
                        {63, "list_adj_sum"}, {86, "external_eval"}, {113, "interval"}, {128, "union"},
                        {129, ""},          {255, ""}};
  for (const Case& c : cases) {
    EXPECT_STREQ(kernelKindName(static_cast<NodeKind>(c.kind)), c.name) << c.kind;
  }
  // Every valid code has its own name.
  std::set<std::string> names;
  for (int k = 0; k <= kMaxNodeKind; ++k) names.insert(kernelKindName(static_cast<NodeKind>(k)));
  // The set holds strings, so two kinds sharing a name would shrink it. The + 1 counts code 0, as
  // the loop includes both ends.
  EXPECT_EQ(names.size(), std::size_t{kMaxNodeKind} + 1);
  EXPECT_EQ(names.count(""), 0u);
}

// A black-box array is a function value while its evaluation is an array, so the two kinds must
// not be given the same category.
TEST(NodeKindsTest, ValueTypes) {
  struct Case {
    NodeKind kind;
    NodeValueType type;
  };
  const Case cases[] = {
      {kind::kRange, NodeValueType::Interval},          {kind::kCollectionFamily, NodeValueType::Array},
      {kind::kAtList, NodeValueType::List},             {kind::kUnion, NodeValueType::Set},
      {kind::kArrayBlackBox, NodeValueType::Function},  {kind::kArrayBlackBoxEval, NodeValueType::Array},
      {kind::kSum, NodeValueType::Scalar},              {kind::kExternalEval, NodeValueType::Scalar},
  };
  for (const Case& c : cases) EXPECT_EQ(nodeValueTypeOf(c.kind), c.type) << int{c.kind};
}

// Two queries throw a KernelError for an unknown code, while the other three return a fallback:
// false for the classifications and kEq for the negation.
TEST(NodeKindsTest, UnknownCodesThrowWhereChecked) {
  for (NodeKind k : {NodeKind{129}, NodeKind{255}}) {
    const std::string expected = "Unknown node type " + std::to_string(k);
    try {
      nodeValueTypeOf(k);
      // Reached only when the call did not throw. The failure is not fatal, so the remaining
      // checks for this code still run.
      ADD_FAILURE() << "no KernelError";
    } catch (const KernelError& e) {
      EXPECT_EQ(e.message(), expected);
    }
    try {
      isCommutativeKind(k);
      ADD_FAILURE() << "no KernelError";
    } catch (const KernelError& e) {
      EXPECT_EQ(e.message(), expected);
    }
    EXPECT_FALSE(isCollectionScanKind(k));
    EXPECT_FALSE(kindHasValueAttribute(k));
    EXPECT_EQ(negateComparisonKind(k), kind::kEq);
  }
}

// The members of each classification, over all valid codes.
TEST(NodeKindsTest, Classifications) {
  struct Case {
    const char* label;
    bool (*test)(NodeKind);
    std::set<int> members;
  };
  const Case cases[] = {
      {"commutative", [](NodeKind k) { return isCommutativeKind(k); },
       {4, 6, 7, 13, 14, 16, 18, 19, 20, 21, 22, 23, 24, 25, 31, 36, 53, 54, 93, 95, 124, 125, 126, 128}},
      {"value attribute", kindHasValueAttribute, {5, 13, 14, 19, 20, 21, 22, 23, 25}},
      {"function over range", isFunctionOverRangeKind, {61, 64, 66, 68, 70, 72, 74, 108, 109}},
      {"aggregate", isAggregateKind, {62, 65, 67, 69, 71, 73, 75}},
      {"numeric array", isNumericArrayKind, {27, 28, 59, 76, 77, 80, 88, 92, 96, 97, 98, 102, 110, 111, 112}},
      {"collection scan", isCollectionScanKind,
       {51, 53, 54, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 82, 83, 93, 96, 103, 104, 105, 106,
        107, 108, 110, 111, 112, 122, 123, 124, 127, 128}},
  };
  // Each predicate is tried on every valid code, so an extra member fails just like a missing one.
  // For example, 61 must be accepted as a function over a range and rejected as an aggregate.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int k = 0; k <= kMaxNodeKind; ++k) {
      EXPECT_EQ(c.test(static_cast<NodeKind>(k)), c.members.count(k) == 1) << kernelKindName(static_cast<NodeKind>(k));
    }
  }
}

TEST(NodeKindsTest, ComparisonTransforms) {
  using namespace kind;
  // Negation gives the opposite truth value, mirroring swaps the operands: a >= b negates to a < b
  // and mirrors to b <= a. Equality and inequality mirror to themselves. Kinds outside the two
  // comparison families, such as kSum and also kIntervalEq, give kEq for both.
  struct Case {
    NodeKind kind;
    NodeKind negated;
    NodeKind mirrored;
  };
  const Case cases[] = {
      {kEq, kNeq, kEq},
      {kNeq, kEq, kNeq},
      {kGeq, kLt, kLeq},
      {kGt, kLeq, kLt},
      {kLeq, kGt, kGeq},
      {kLt, kGeq, kGt},
      {kDoubleEq, kDoubleNeq, kDoubleEq},
      {kDoubleNeq, kDoubleEq, kDoubleNeq},
      {kDoubleGeq, kDoubleLt, kDoubleLeq},
      {kDoubleGt, kDoubleLeq, kDoubleLt},
      {kDoubleLeq, kDoubleGt, kDoubleGeq},
      {kDoubleLt, kDoubleGeq, kDoubleGt},
      {kSum, kEq, kEq},
      {kIntervalEq, kEq, kEq},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kernelKindName(c.kind));
    EXPECT_EQ(negateComparisonKind(c.kind), c.negated);
    EXPECT_EQ(mirroredComparisonKind(c.kind), c.mirrored);
  }
}

// The indexing kinds are at and its seven specialised forms, nothing else.
TEST(NodeKindsTest, IndexingKinds) {
  for (NodeKind k : {kind::kAt, kind::kAtScalarArray, kind::kAtFunArray, kind::kAtArrayOfArrays, kind::kAtList,
                     kind::kAtSet, kind::kAtInterval, kind::kAtIntervalArray}) {
    EXPECT_TRUE(isIndexingKind(k)) << kernelKindName(k);
  }
  // The loop covers all 256 byte values, including codes that are not valid kinds. Eight hits in
  // total, with the eight kinds above already accepted, prove that no other code passes.
  int count = 0;
  for (int k = 0; k < 256; ++k) count += isIndexingKind(static_cast<NodeKind>(k)) ? 1 : 0;
  EXPECT_EQ(count, 8);
}

}  // namespace
}  // namespace vorlan
