/*
 * Builds small hand-written models and checks the union node's chosen strategy, its values, and
 * its handling of undefined children. The rows of a model are numbered by position, so the literal
 * node numbers in the assertions depend on the row order. Each model is edited through its dag;
 * then evaluate() exposes the tentative union, while commit() or rollback() settles it for the
 * committed reads. Tests of values that change over several commits run under both strategies,
 * with a child limit of 0 to force the classic one. The last test compares the incremental value
 * with a function compiled over the same node.
 */
#include "localsearch/kernel/collections/NodeUnion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "localsearch/kernel/collections/NodeDistinct.h"
#include "localsearch/kernel/collections/SetOperatorModel.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace node_union_test {

using namespace testing_set_operators;
using Strategy = NodeUnion::Strategy;

// Node 0 is the objective (an integer decision); then `count` set
// decisions over [0, 8) and their union.
std::vector<Row> unionOfSets(std::uint32_t count) {
  // The objective takes index 0, so the sets are nodes 1 to count and the union is node count + 1:
  // node 3 for two sets, node 1 for none.
  std::vector<Row> rows = {{kind::kInteger, kInt, 0, 10}};
  std::vector<NodeIndex> sets;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The index is read before the row is appended, which makes it the index of the row about to
    // be added.
    sets.push_back(static_cast<NodeIndex>(rows.size()));
    rows.push_back({kind::kSet, kInt, 0, 7, {}, {}, 0, 8});
  }
  rows.push_back({kind::kUnion, kInt, 0, 7, sets});
  return rows;
}

TEST(NodeUnionTest, TheStrategyFollowsTheNumberAndCostOfTheChildren) {
  // 400 values lie above the default complexity threshold of 300, so a plain constant array of
  // them is too costly for the contains strategy.
  std::vector<double> manyValues;
  for (int v = 0; v < 400; ++v) manyValues.push_back(v);
  struct Case {
    std::string name;
    std::vector<Row> rows;
    Strategy expected;
  };
  // The default limit of 10 children is inclusive: 10 sets still give Contains, 11 give Classic. A
  // single constant child can also decide the matter, as 400 values give Classic unless the array
  // carries a membership bitset. An array of decisions gives Classic even though that union has
  // just two children.
  const std::vector<Case> cases = {
      {"11 sets", unionOfSets(11), Strategy::Classic},
      {"10 sets", unionOfSets(10), Strategy::Contains},
      {"no child", unionOfSets(0), Strategy::Contains},
      {"400 constants", {{kind::kInteger, kInt, 0, 10}, {kind::kConstArray, kInt, 0, 399, {}, manyValues},
                         {kind::kUnion, kInt, 0, 399, {1}}}, Strategy::Classic},
      {"400 constants with a bitset domain",
       {{kind::kInteger, kInt, 0, 10},
        {kind::kConstArray, kInt, 0, 399, {}, manyValues, 0, 0, 1, 0, false, true},
        {kind::kUnion, kInt, 0, 399, {1}}},
       Strategy::Contains},
      {"3 constants", {{kind::kInteger, kInt, 0, 10}, {kind::kConstArray, kInt, 0, 9, {}, {4, 9, 4}},
                       {kind::kUnion, kInt, 0, 9, {1}}}, Strategy::Contains},
      {"array of decisions", {{kind::kInteger, kInt, 0, 10}, {kind::kSet, kInt, 0, 7, {}, {}, 0, 8},
                              {kind::kArray, kInt, 0, 10, {0}}, {kind::kUnion, kInt, 0, 10, {1, 2}}},
       Strategy::Classic},
  };
  for (const Case& c : cases) {
    SetOperatorModel m(c.rows, 0);
    // Every case puts the union in the last row, which is what this index relies on.
    const NodeIndex u = static_cast<NodeIndex>(c.rows.size() - 1);
    EXPECT_EQ(m.handler<NodeUnion>(u).strategy(), c.expected) << c.name;
    EXPECT_FALSE(m.view(u).isUndefined()) << c.name;
  }
  // A union without children is defined and empty, not undefined.
  SetOperatorModel empty(unionOfSets(0), 0);
  EXPECT_EQ(empty.view(1).size(), 0);
}

// {1, 2} and {2, 3}: removing 2 from the first set keeps it (the second
// holds it), removing it from the second as well removes it; a rollback
// restores the union.
TEST(NodeUnionTest, AValueStaysWhileAnotherChildHoldsIt) {
  CollectionEvalThresholds classic = defaultThresholds();
  // With a limit of 0, the two sets already exceed the number of children allowed for the contains
  // strategy.
  classic.maxNbChildrenUnionContainsEval = 0;
  for (const auto& [thresholds, strategy] :
       std::vector<std::pair<CollectionEvalThresholds, Strategy>>{{classic, Strategy::Classic},
                                                                  {defaultThresholds(), Strategy::Contains}}) {
    SetOperatorModel m(unionOfSets(2), 0, thresholds);
    const NodeIndex u = 3;
    ASSERT_EQ(m.handler<NodeUnion>(u).strategy(), strategy);
    for (double v : {1, 2}) m.dag->addSetElement(1, v);
    for (double v : {2, 3}) m.dag->addSetElement(2, v);
    m.dag->commit();
    EXPECT_EQ(committedElements(m.view(u)), (std::vector<double>{1, 2, 3}));
    // Value 2 now has one holder left, node 2, so the union must not report it as gone.
    m.dag->removeSetElement(1, 2);
    m.evaluate();
    EXPECT_EQ(tentativeElements(m.view(u)), (std::vector<double>{1, 2, 3}));
    // Committing here makes {1} and {2, 3} the base state, so the later rollback undoes just the
    // second removal.
    m.dag->commit();
    EXPECT_TRUE(m.dag->handler(u).isCorrectlyCommitted(*m.dag, u));
    m.dag->removeSetElement(2, 2);
    m.evaluate();
    EXPECT_EQ(tentativeElements(m.view(u)), (std::vector<double>{1, 3}));
    // Removed values are relative to the last commit. The union went from {1, 2, 3} to {1, 3}, so
    // 2 is listed and the earlier edit of node 1 plays no part.
    std::vector<double> removed;
    m.view(u).forEachRemoved([&removed](double x) { removed.push_back(x); });
    EXPECT_EQ(removed, (std::vector<double>{2}));
    m.dag->rollback();
    EXPECT_EQ(tentativeElements(m.view(u)), (std::vector<double>{1, 2, 3}));
    EXPECT_TRUE(m.dag->handler(u).isCorrectlyCommitted(*m.dag, u));
  }
}

TEST(NodeUnionTest, TheContainsStoreIsABitsetOnlyOverASmallFiniteRange) {
  struct Case {
    double lo;
    double hi;
    SetValueRecord::Form form;
  };
  // The default bitset limit is 500000: 0 to 10 fits, while 0 to 600000 does not. A NaN bound and
  // the reversed range 5 to 4 give no usable size and fall back to the hash form.
  const std::vector<Case> cases = {{0, 10, SetValueRecord::Form::Bitset},
                                   {0, 600000, SetValueRecord::Form::Hash},
                                   {kNaN, 10, SetValueRecord::Form::Hash},
                                   {5, 4, SetValueRecord::Form::Hash}};
  for (const Case& c : cases) {
    std::vector<Row> rows = unionOfSets(2);
    // Only the union's own bounds change; the sets keep 0 to 7, so the form must follow from the
    // bounds of the union.
    rows.back().lo = c.lo;
    rows.back().hi = c.hi;
    SetOperatorModel m(rows, 0);
    const auto& u = m.handler<NodeUnion>(3);
    ASSERT_EQ(u.strategy(), Strategy::Contains);
    EXPECT_EQ(u.record().form(), c.form) << c.lo << " " << c.hi;
  }
}

TEST(NodeUnionTest, ChildrenMustBeIntegerArraysOrCollections) {
  struct Case {
    Row bad;
    std::uint32_t position;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{kind::kRange, kInt, 0, 10, {0, 0}}, 0, "Child 0 of % must be an integer array or a collection."},
      {{kind::kConstArray, kFloat, 0, 10, {}, {1.5}}, 1, "Child 1 of % must be an integer array or a collection."},
      {{kind::kInteger, kInt, 0, 10}, 0, "Child 0 of % must be an integer array or a collection."},
  };
  for (const Case& c : cases) {
    std::vector<Row> rows = {{kind::kInteger, kInt, 0, 10}, {kind::kSet, kInt, 0, 7, {}, {}, 0, 8}, c.bad};
    std::vector<NodeIndex> children = {1};
    // The bad row is node 2 and the valid set is node 1. Position 0 gives the children {2, 1} and
    // position 1 gives {1, 2}, which shows that the message counts positions among the children,
    // not node numbers.
    children.insert(children.begin() + c.position, 2);
    rows.push_back({kind::kUnion, kInt, 0, 10, children});
    std::string expected;
    // setUpError fills `expected` while computing its result. EXPECT_EQ takes both arguments by
    // reference, so the comparison sees the filled string.
    EXPECT_EQ(setUpError(rows, 0, 3, c.message, expected), expected);
  }
}

// F = fun_distinct(T, y -> 6 mod y) tracks the changes of the set T. With
// S = {2} and T = {4} the union of S and F is {2}; adding 0 to T makes F
// and the union undefined; committed, then T = {5} brings F back as {1}:
// the union is {1, 2}, S still holding 2.
TEST(NodeUnionTest, AChildReturningFromUndefinedLeavesTheOtherChildrensValues) {
  CollectionEvalThresholds classic = defaultThresholds();
  classic.maxNbChildrenUnionContainsEval = 0;
  // Children are named by row index, so inserting a row means renumbering the later ones and the
  // assertions below. The 1, 0 before the failable flag is an argument range with its low end
  // above its high end, meaning no table.
  const std::vector<Row> rows = {
      {kind::kInteger, kInt, 0, 10},                                // 0 objective
      {kind::kSet, kInt, 0, 9, {}, {}, 0, 10},                      // 1 T
      {kind::kFunArg, kInt, 0, 10},                                 // 2 y
      {kind::kConstant, kInt, 6, 6, {}, {}, 6},                     // 3
      {kind::kModulo, kInt, 0, 6, {3, 2}},                          // 4 6 mod y
      {kind::kFunction, kInt, 0, 6, {2, 4}},                        // 5
      {kind::kFunDistinct, kInt, 0, 6, {1, 5}, {}, 0, 0, 1, 0, true},  // 6 F
      {kind::kSet, kInt, 0, 9, {}, {}, 0, 10},                      // 7 S
      {kind::kUnion, kInt, 0, 10, {7, 6}, {}, 0, 0, 1, 0, true},    // 8
  };
  for (const auto& [thresholds, strategy] :
       std::vector<std::pair<CollectionEvalThresholds, Strategy>>{{classic, Strategy::Classic},
                                                                  {defaultThresholds(), Strategy::Contains}}) {
    SetOperatorModel m(rows, 0, thresholds);
    ASSERT_EQ(m.handler<NodeUnion>(8).strategy(), strategy);
    // The scenario needs F to report its changes; otherwise the union's handling of a tracked
    // child would not be exercised.
    ASSERT_TRUE(m.view(6).isTrackable());
    // 6 mod 4 is 2, so F and S both hold 2 and the union has two holders for one value.
    m.dag->addSetElement(1, 4);
    m.dag->addSetElement(7, 2);
    m.dag->commit();
    EXPECT_EQ(committedElements(m.view(8)), (std::vector<double>{2}));
    m.dag->addSetElement(1, 0);
    m.dag->commit();
    EXPECT_TRUE(m.view(8).hasUndefined());
    EXPECT_FALSE(m.dag->handler(8).isViolatedCommitted(*m.dag, 8));  // failable
    EXPECT_TRUE(m.dag->handler(8).isCorrectlyCommitted(*m.dag, 8));
    // 6 mod 5 is 1, so F comes back without the 2 it held before it became undefined. The union
    // has to drop F's old share of 2 and still keep the 2 that S holds.
    m.dag->removeSetElement(1, 0);
    m.dag->removeSetElement(1, 4);
    m.dag->addSetElement(1, 5);
    m.dag->commit();
    EXPECT_FALSE(m.view(8).hasUndefined());
    EXPECT_EQ(committedElements(m.view(8)), (std::vector<double>{1, 2})) << static_cast<int>(strategy);
    EXPECT_TRUE(m.dag->handler(8).isCorrectlyCommitted(*m.dag, 8));
  }
}

TEST(NodeUnionTest, AnUndefinedChildViolatesAUnionThatMayNotFail) {
  // The modulo row is failable in both rounds, because kernelOf marks each modulo so; the union's
  // own flag alone decides the violation.
  for (bool failable : {false, true}) {
    const std::vector<Row> rows = {
        {kind::kInteger, kInt, 0, 10},
        {kind::kInteger, kInt, 0, 10},
        {kind::kModulo, kInt, 0, 10, {0, 1}},
        {kind::kArray, kInt, 0, 10, {2}},
        {kind::kUnion, kInt, 0, 10, {3}, {}, 0, 0, 1, 0, failable},
    };
    SetOperatorModel m(rows, 0);  // 0 mod 0: undefined from the start
    EXPECT_TRUE(m.view(4).hasUndefined());
    EXPECT_EQ(m.dag->handler(4).isViolatedCommitted(*m.dag, 4), !failable);
    // 0 mod 3 is 0, so the union becomes {0} and the violation must clear at evaluation, before
    // any commit.
    m.dag->setScalarValue(1, 3);
    m.evaluate();
    EXPECT_FALSE(m.dag->handler(4).isViolatedTentative(*m.dag, 4));
    EXPECT_EQ(tentativeElements(m.view(4)), (std::vector<double>{0}));
  }
}

// Inside a function: a NaN element marks the result undefined and keeps
// the other values; an undefined child leaves it empty and undefined.
TEST(NodeUnionTest, TheCompiledStepMarksUndefinedValues) {
  const std::vector<Row> rows = {
      {kind::kInteger, kInt, 0, 10},                  // 0 objective
      {kind::kInteger, kInt, 0, 10},                  // 1 a
      {kind::kInteger, kInt, 0, 10},                  // 2 b
      {kind::kModulo, kInt, 0, 10, {1, 2}},           // 3 a mod b
      {kind::kArray, kInt, 0, 10, {3, 1}},            // 4 [a mod b, a]
      {kind::kSet, kInt, 0, 9, {}, {}, 0, 10},        // 5 S
      {kind::kUnion, kInt, 0, 10, {5, 4}, {}, 0, 0, 1, 0, true},  // 6
      {kind::kDistinct, kInt, 0, 10, {4}, {}, 0, 0, 1, 0, true},  // 7
      {kind::kUnion, kInt, 0, 10, {5, 7}, {}, 0, 0, 1, 0, true},  // 8
  };
  SetOperatorModel m(rows, 0);
  m.dag->setScalarValue(1, 7);
  m.dag->setScalarValue(2, 0);
  m.dag->addSetElement(5, 4);
  m.dag->commit();
  bool undefined = false;
  // With a = 7 and b = 0 the array is [undefined, 7]. Node 6 reads it directly and keeps 4 from S
  // and 7 beside the flag.
  EXPECT_EQ(compiledValue(*m.dag, 6, undefined), (std::vector<double>{4, 7}));
  EXPECT_TRUE(undefined);
  // Here the distinct node stands between the array and the union and is undefined as a whole, so
  // even the 4 from S is not kept.
  EXPECT_EQ(compiledValue(*m.dag, 8, undefined), (std::vector<double>{}));
  EXPECT_TRUE(undefined);
  // 7 mod 5 is 2, so node 7 is {2, 7}. compiledValue overwrites `undefined` at each call, so no
  // flag is left over from the calls above.
  m.dag->setScalarValue(2, 5);
  m.dag->commit();
  EXPECT_EQ(compiledValue(*m.dag, 8, undefined), (std::vector<double>{2, 4, 7}));
  EXPECT_FALSE(undefined);
  EXPECT_EQ(committedElements(m.view(8)), (std::vector<double>{2, 4, 7}));
}

}  // namespace node_union_test
}  // namespace vorlan
