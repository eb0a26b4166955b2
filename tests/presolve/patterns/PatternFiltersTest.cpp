#include "presolve/patterns/PatternFilters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {
namespace pattern_filters_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();

TEST(PatternFiltersTest, SubMatchBindsAGrowingSlotOrDemandsTheSameNode) {
  PDag dag;
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  const PNode y = dag.addNode(kind::kInteger, subvalue::kInt);
  const PSubMatchFilter three(3);
  PMatcherContext c;
  c.root = x;
  ASSERT_TRUE(three.match(x, c));
  ASSERT_EQ(c.captures.size(), 4u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_FALSE(c.isBound(k)) << k;
  EXPECT_EQ(c.capture(3), x);
  EXPECT_FALSE(c.isBound(4));
  EXPECT_TRUE(c.capture(4).isEmpty());

  EXPECT_FALSE(three.match(y, c));
  EXPECT_TRUE(three.match(x, c));
  EXPECT_EQ(c.captures.size(), 4u);
  // A lower, unbound slot is bound without resizing.
  ASSERT_TRUE(PSubMatchFilter(1).match(y, c));
  EXPECT_EQ(c.captures.size(), 4u);
  EXPECT_EQ(c.capture(1), y);

  // Nodes of another graph with the same index are other nodes.
  PDag other;
  const PNode twin = other.addNode(kind::kInteger, subvalue::kInt);
  ASSERT_EQ(twin.index, x.index);
  EXPECT_FALSE(three.match(twin, c));

  // Both operands of a product are the same node.
  const PAndPattern square = PSubMatchFilter(0).andWith(PSubMatchFilter(0));
  PMatcherContext s;
  EXPECT_TRUE(square.match(x, s));
}

struct NodeCase {
  const char* what;
  NodeKind type;
  SubValueType sub;
  double lo, hi;
  bool matches;
};

PNode makeNode(PDag& dag, const NodeCase& c) {
  PNode n = dag.addNode(c.type, c.sub);
  dag.setBoundColumns(n.index, c.lo, c.hi);
  return n;
}

TEST(PatternFiltersTest, BoundsCompareIntegerIntervalsWithEveryEmptyPairEqual) {
  struct Case {
    NodeCase node;
    std::int64_t lo, hi;
  };
  const Case cases[] = {
      {{"int [1, 1]", kind::kInteger, subvalue::kInt, 1, 1, true}, 1, 1},
      {{"bool [1, 1]", kind::kBoolean, subvalue::kBool, 1, 1, true}, 1, 1},
      {{"int [0, 1] against [1, 1]", kind::kInteger, subvalue::kInt, 0, 1, false}, 1, 1},
      {{"double [1, 1]", kind::kFloat, subvalue::kFloat, 1, 1, false}, 1, 1},
      {{"int within tolerance of [2, 5]", kind::kInteger, subvalue::kInt, 1.9999999, 5.0000001, true}, 2, 5},
      {{"int [0.5, 3.5] as [1, 3]", kind::kInteger, subvalue::kInt, 0.5, 3.5, true}, 1, 3},
      {{"int unbounded", kind::kInteger, subvalue::kInt, -kInf, kInf, true}, -kIntMax, kIntMax},
      {{"unordered bounds against [1, -1]", kind::kInteger, subvalue::kInt, 4, 2, true}, 1, -1},
      {{"unordered bounds against [7, 3]", kind::kInteger, subvalue::kInt, 4, 2, true}, 7, 3},
      {{"NaN bound against [5, 0]", kind::kInteger, subvalue::kInt, kNaN, 2, true}, 5, 0},
      {{"no integer in [0.2, 0.8] against [1, -1]", kind::kInteger, subvalue::kInt, 0.2, 0.8, true}, 1, -1},
      {{"empty bounds against [0, 0]", kind::kInteger, subvalue::kInt, 4, 2, false}, 0, 0},
      {{"[0, 0] against an empty pair", kind::kInteger, subvalue::kInt, 0, 0, false}, 2, 1},
  };
  PDag dag;
  for (const Case& c : cases) {
    const PNode n = makeNode(dag, c.node);
    PMatcherContext context;
    EXPECT_EQ(PBoundsPattern<std::int64_t>(c.lo, c.hi).match(n, context), c.node.matches) << c.node.what;
  }
}

TEST(PatternFiltersTest, SingletonBoundsNeedOneIntegerValue) {
  const NodeCase cases[] = {
      {"int [3, 3]", kind::kInteger, subvalue::kInt, 3, 3, true},
      {"int [2.9999999, 3.0000001]", kind::kInteger, subvalue::kInt, 2.9999999, 3.0000001, true},
      {"int [2.5, 3.5]", kind::kInteger, subvalue::kInt, 2.5, 3.5, true},
      {"bool [0, 0]", kind::kBoolean, subvalue::kBool, 0, 0, true},
      {"bool [0, 1]", kind::kBoolean, subvalue::kBool, 0, 1, false},
      {"double [3, 3]", kind::kFloat, subvalue::kFloat, 3, 3, false},
      {"empty", kind::kInteger, subvalue::kInt, 1, -1, false},
      {"no integer inside", kind::kInteger, subvalue::kInt, 0.2, 0.8, false},
      {"int [+inf, +inf]", kind::kInteger, subvalue::kInt, kInf, kInf, true},
  };
  PDag dag;
  for (const NodeCase& c : cases) {
    const PNode n = makeNode(dag, c);
    PMatcherContext context;
    EXPECT_EQ(PSingletonBoundsPattern<std::int64_t>().match(n, context), c.matches) << c.what;
  }
}

TEST(PatternFiltersTest, CoefficientsCompareEntryByEntry) {
  PDag dag;
  const PNode sum = dag.addNode(kind::kSum, subvalue::kFloat);
  for (double x : {2.0, -0.5, 3.0000001}) sum.addCoefficient(x);
  const PNode withNaN = dag.addNode(kind::kSum, subvalue::kFloat);
  withNaN.addCoefficient(kNaN);
  const PNode bare = dag.addNode(kind::kSum, subvalue::kFloat);
  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    PNode node;
    bool matches;
  };
  const Case cases[] = {
      {"doubles equal", std::make_shared<PCoeffPattern<double>>(std::vector<double>{2, -0.5, 3.0000001}), sum, true},
      {"doubles compared exactly", std::make_shared<PCoeffPattern<double>>(std::vector<double>{2, -0.5, 3}), sum, false},
      {"fewer doubles", std::make_shared<PCoeffPattern<double>>(std::vector<double>{2, -0.5}), sum, false},
      {"NaN equals nothing", std::make_shared<PCoeffPattern<double>>(std::vector<double>{kNaN}), withNaN, false},
      {"no coefficients", std::make_shared<PCoeffPattern<double>>(std::vector<double>{}), bare, true},
      {"integers truncated toward zero",
       std::make_shared<PCoeffPattern<std::int64_t>>(std::vector<std::int64_t>{2, 0, 3}), sum, true},
      {"integers not rounded down", std::make_shared<PCoeffPattern<std::int64_t>>(std::vector<std::int64_t>{2, -1, 3}),
       sum, false},
      {"NaN as undefined",
       std::make_shared<PCoeffPattern<std::int64_t>>(std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min()}),
       withNaN, true},
      {"more integers", std::make_shared<PCoeffPattern<std::int64_t>>(std::vector<std::int64_t>{1}), bare, false},
  };
  for (const Case& c : cases) {
    PMatcherContext context;
    EXPECT_EQ(c.pattern->match(c.node, context), c.matches) << c.what;
  }
}

TEST(PatternFiltersTest, FlagsConstantsAndCallables) {
  PDag dag;
  const PNode three = dag.addIntConstant(3);
  const PNode one = dag.addIntConstant(1);
  const PNode threeDouble = dag.addFloatConstant(3.0);
  const PNode x = dag.addNode(kind::kInteger, subvalue::kInt);
  dag.setBoundColumns(x.index, 3, 3);
  const PNode leq = dag.addNode(kind::kLeq, subvalue::kBool);
  leq.addOperand(x);
  leq.addOperand(three);
  dag.addConstraint(leq);
  struct Case {
    const char* what;
    std::shared_ptr<const PPattern> pattern;
    PNode node;
    bool matches;
  };
  const Case cases[] = {
      {"int constant 3", std::make_shared<PNodeIntConstantPattern>(3), three, true},
      {"bool constant 1", std::make_shared<PNodeIntConstantPattern>(1), one, true},
      {"double constant 3.0", std::make_shared<PNodeIntConstantPattern>(3), threeDouble, false},
      {"int variable fixed to 3", std::make_shared<PNodeIntConstantPattern>(3), x, false},
      {"int constant 3 against 4", std::make_shared<PNodeIntConstantPattern>(4), three, false},
      {"constraint", std::make_shared<PConstraintPattern>(), leq, true},
      {"not a constraint", std::make_shared<PConstraintPattern>(), x, false},
      {"constraints are not failable", std::make_shared<PNonFailablePattern>(), leq, true},
      {"new nodes are failable", std::make_shared<PNonFailablePattern>(), x, false},
      {"true filter", std::make_shared<PTrueFilter>(), x, true},
  };
  for (const Case& c : cases) {
    PMatcherContext context;
    EXPECT_EQ(c.pattern->match(c.node, context), c.matches) << c.what;
  }

  // A callable with the context sees what was captured earlier.
  const auto sameAsSlot0 = [](const PNode& n, const PMatcherContext& c) { return c.isBound(0) && c.capture(0) == n; };
  const PAndPattern twice(PSubMatchFilter(0), PLambdaPatternWithMatcher(sameAsSlot0));
  PMatcherContext context;
  EXPECT_TRUE(twice.match(x, context));
  EXPECT_FALSE(PLambdaPatternWithMatcher(sameAsSlot0).match(x, context = PMatcherContext{}));
  EXPECT_TRUE(PLambdaPatternWithoutMatcher([](const PNode& n) { return n.isConstraint(); }).match(leq, context));
}

TEST(PatternFiltersTest, CanOccurOnlyConstantTestsDependOnTheCounts) {
  PDagTypeCounts none;
  PDagTypeCounts doubleConstants;
  doubleConstants.perTypeKey.assign(typeKeyOf(kind::kConstant, subvalue::kFloat) + 1, 0);
  doubleConstants.perTypeKey[typeKeyOf(kind::kConstant, subvalue::kFloat)] = 1;
  PDagTypeCounts boolConstants;
  boolConstants.perTypeKey.assign(typeKeyOf(kind::kConstant, subvalue::kBool) + 1, 0);
  boolConstants.perTypeKey[typeKeyOf(kind::kConstant, subvalue::kBool)] = 2;
  PDagTypeCounts intConstants;
  intConstants.perTypeKey.assign(typeKeyOf(kind::kConstant, subvalue::kInt) + 1, 0);
  intConstants.perTypeKey[typeKeyOf(kind::kConstant, subvalue::kInt)] = 1;
  const PNodeIntConstantPattern constant(5);
  EXPECT_FALSE(constant.canOccur(none));
  EXPECT_FALSE(constant.canOccur(doubleConstants));
  EXPECT_TRUE(constant.canOccur(boolConstants));
  EXPECT_TRUE(constant.canOccur(intConstants));

  const auto never = [](const PNode&) { return false; };
  const std::shared_ptr<const PPattern> always[] = {
      std::make_shared<PSubMatchFilter>(9),
      std::make_shared<PTrueFilter>(),
      std::make_shared<PConstraintPattern>(),
      std::make_shared<PNonFailablePattern>(),
      std::make_shared<PBoundsPattern<std::int64_t>>(1, 1),
      std::make_shared<PSingletonBoundsPattern<std::int64_t>>(),
      std::make_shared<PCoeffPattern<double>>(std::vector<double>{1}),
      std::make_shared<PCoeffPattern<std::int64_t>>(std::vector<std::int64_t>{1}),
      std::make_shared<PLambdaPatternWithoutMatcher<decltype(never)>>(never),
  };
  for (const auto& p : always) EXPECT_TRUE(p->canOccur(none));
}

}  // namespace
}  // namespace vorlan
