#include "presolve/propagation/AggregateRanges.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core/RoundingModeGuard.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/graph/PDag.h"

namespace vorlan {
namespace aggregate_ranges_test {

constexpr DoubleInterval kEmpty{1, -1};
using Rule = DoubleInterval (*)(PNode);

// The collection iterated over: a list over five values whose count lies in
// `count`, or, for a count of exactly n elements, an array of n constants.
PNode collectionWithCount(PDag& dag, DoubleInterval count) {
  if (count.lo == count.hi) {
    const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
    for (int i = 0; i < count.lo; ++i) array.addOperand(dag.addIntConstant(i));
    return array;
  }
  const PNode list = addCollectionDecision(dag, kind::kList, 5);
  dynamic_cast<CollectionDomain&>(*list.domain()).restrictCount(list, count);
  return list;
}

// An aggregate node of `type` over a collection of `count` elements whose
// element range is `elements`: the collection's own bounds for the
// aggregate_ kinds, the bounds of the function operand for the others.
PNode aggregateNode(PDag& dag, NodeKind type, DoubleInterval count, DoubleInterval elements) {
  const PNode collection = collectionWithCount(dag, count);
  const PNode node = dag.addNode(type, subvalue::kInt);
  node.addOperand(collection);
  if (isAggregateKind(type)) {
    collection.setBounds(elements);
  } else {
    const PNode function = dag.addNode(kind::kFunction, subvalue::kInt);
    function.setBounds(elements);
    node.addOperand(function);
  }
  return node;
}

struct Case {
  const char* name;
  Rule rule;
  NodeKind type;
  DoubleInterval count;
  DoubleInterval elements;
  DoubleInterval expected;
};

// Equal for an empty expectation; otherwise `got` encloses `expected` and
// exceeds it by no more than the outward rounding of the power.
void expectRange(DoubleInterval got, DoubleInterval expected) {
  const auto text = [](DoubleInterval x) {
    return "[" + std::to_string(x.lo) + ", " + std::to_string(x.hi) + "]";
  };
  if (expected.isEmpty()) {
    EXPECT_TRUE(got.isEmpty()) << "got " << text(got);
    return;
  }
  const double slack = 1e-12 * (1 + std::fabs(expected.lo) + std::fabs(expected.hi));
  EXPECT_TRUE(got.lo <= expected.lo && got.hi >= expected.hi && got.lo >= expected.lo - slack &&
              got.hi <= expected.hi + slack)
      << "got " << text(got) << ", expected " << text(expected);
}

TEST(AggregateRangesTest, RangesFollowFromElementAndCountRanges) {
  using namespace kind;
  const Case cases[] = {
      {"sum of elements in [1, 3], two to four of them", sumRange, kFunSum, {2, 4}, {1, 3}, {2, 12}},
      {"aggregate sum of three elements", sumRange, kAggregateSum, {3, 3}, {-1, 2}, {-3, 6}},
      {"sum of a possibly empty collection without values", sumRange, kFunSum, {0, 5}, kEmpty, {0, 0}},
      {"sum of a non-empty collection without values", sumRange, kFunSum, {2, 4}, kEmpty, kEmpty},
      {"product of nothing", productRange, kFunProduct, {0, 0}, kEmpty, {1, 1}},
      {"product of one element", productRange, kFunProduct, {1, 1}, {-3, 2}, {-3, 3}},
      {"product of two elements in [2, 3]", productRange, kAggregateProduct, {2, 2}, {2, 3}, {4, 9}},
      {"product of a non-empty collection without values", productRange, kFunProduct, {2, 2}, kEmpty, kEmpty},
      {"minimum of an always empty collection", extremumRange, kAggregateMin, {0, 0}, {1, 5}, kEmpty},
      {"minimum of a possibly empty collection", extremumRange, kFunMin, {0, 4}, {1, 5}, {1, 5}},
      {"maximum", extremumRange, kFunMax, {2, 3}, {-2, 7}, {-2, 7}},
      {"and of zeros over a possibly empty collection", andRange, kFunAnd, {0, 2}, {0, 0}, {0, 1}},
      {"and of an always empty collection", andRange, kFunAnd, {0, 0}, {0, 0}, {1, 1}},
      {"and of a non-empty collection", andRange, kFunAnd, {1, 3}, {0, 0}, {0, 0}},
      {"aggregate and of two elements", andRange, kAggregateAnd, {2, 2}, {0, 1}, {0, 1}},
      {"and without values over a possibly empty collection", andRange, kFunAnd, {0, 3}, kEmpty, {1, 1}},
      {"state follows the and rule", andRange, kFunState, {0, 2}, {0, 0}, {0, 1}},
      {"or of ones over a possibly empty collection", orRange, kFunOr, {0, 2}, {1, 1}, {0, 1}},
      {"or of an always empty collection", orRange, kFunOr, {0, 0}, {1, 1}, {0, 0}},
      {"or of a non-empty collection", orRange, kAggregateOr, {2, 2}, {1, 1}, {1, 1}},
      {"xor of zeros", xorRange, kFunXor, {0, 3}, {0, 0}, {0, 0}},
      {"xor of an always empty collection", xorRange, kFunXor, {0, 0}, {0, 1}, {0, 0}},
      {"xor of booleans", xorRange, kAggregateXor, {2, 2}, {0, 1}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PDag dag;
    const PNode node = aggregateNode(dag, c.type, c.count, c.elements);
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    expectRange(c.rule(node), c.expected);
  }
}

TEST(AggregateRangesTest, ProductOfSignedElementsBoundsTheMagnitude) {
  // Three elements in [-2, 1]: (-2)(-2)(-2) = -8 and (-2)(-2)(1) = 4, but
  // the rule only knows |x| <= 2, so the range is [-8, 8].
  PDag dag;
  const PNode node = aggregateNode(dag, kind::kAggregateProduct, {3, 3}, {-2, 1});
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  expectRange(productRange(node), {-8, 8});
  // An even count: (-2) * 1 is negative although every square is not.
  PDag even;
  expectRange(productRange(aggregateNode(even, kind::kAggregateProduct, {2, 2}, {-2, 1})), {-4, 4});
}

TEST(AggregateRangesTest, AnInconsistentCollectionGivesNoValue) {
  const Rule rules[] = {sumRange, productRange, extremumRange, andRange, orRange, xorRange};
  for (const Rule rule : rules) {
    PDag dag;
    const PNode node = aggregateNode(dag, kind::kFunSum, {0, 5}, {0, 1});
    const PNode list = node.operand(0);
    // Five values cannot make seven elements.
    dynamic_cast<CollectionDomain&>(*list.domain()).restrictCount(list, {7, 8});
    list.setFailable(false);
    ASSERT_TRUE(list.isInconsistent());
    RoundingModeGuard downward(RoundingModeGuard::kDownward);
    EXPECT_TRUE(rule(node).isEmpty());
  }
}

}  // namespace
}  // namespace vorlan
