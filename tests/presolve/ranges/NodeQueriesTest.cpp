/*
 * Builds small graphs by hand and checks what a node answers about itself: its integer bounds,
 * stored value, elements, known values, size and distinct count. Apart from the last test, which
 * asks about kinds alone, a test owns a fresh PDag, shapes a node by setting its bounds or
 * restricting its domain, and compares the answer with one worked out on paper. A query reads the
 * bounds and counts as the test left them, so these have to be set before the query is made.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "presolve/convert/DecisionConversion.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/NodeRanges.h"
#include "presolve/ranges/RangesTestSupport.h"

namespace vorlan {
namespace node_queries_test {

using namespace ranges_test;

// In the saturated integer encoding, plus and minus this value stand for the infinities, so a
// bound of kMax means no upper limit.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Values = std::vector<std::int64_t>;
using Ranges = std::vector<Int64Interval>;

// Gives the array one integer leaf per interval, in order. The bounds of the array itself stay at
// their defaults, so a test whose query reads them calls setBounds afterwards.
PNode arrayOf(PDag& dag, const std::vector<DoubleInterval>& operandBounds) {
  const PNode array = dag.addNode(kind::kArray, subvalue::kInt);
  for (DoubleInterval b : operandBounds) array.addOperand(addLeaf(dag, b));
  return array;
}

// An integer compact array of (length, value) steps.
PNode compactArrayOf(PDag& dag, const std::vector<std::pair<std::int64_t, std::int64_t>>& steps) {
  const PNode n = dag.addNode(kind::kCompactArray, subvalue::kInt);
  // The cast is unchecked and holds because the node was created with integer elements; a float
  // compact array keeps a CompactArrayDataSet of doubles instead.
  auto& data = static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet());
  for (auto [length, value] : steps) data.array.appendStep(length, value);
  return n;
}

TEST(NodeQueriesTest, IntegerBoundsNarrowTheNodeInTheSaturatedEncoding) {
  PDag dag;
  const PNode x = addLeaf(dag, {0, 9});
  // An interval infinite at both ends cuts nothing, so the call reports no change.
  EXPECT_FALSE(x.tightenWithIntBounds({-kMax, kMax}));
  EXPECT_TRUE(x.tightenWithIntBounds({2, kMax}));
  EXPECT_TRUE(sameInterval(x.getBounds(), {2, 9}));
  // Crossed ends are accepted: 5 above 3 leaves no value, which counts as a change and makes the
  // bounds empty.
  EXPECT_TRUE(x.tightenWithIntBounds({5, 3}));
  EXPECT_TRUE(x.getBounds().isEmpty());
}

TEST(NodeQueriesTest, StoredIntegersBecomeTheirDoubles) {
  PDag dag;
  const PNode x = addLeaf(dag, {0, 9});
  // The undefined integer becomes NaN, both in the returned double and in the value kept by the
  // node.
  EXPECT_TRUE(std::isnan(x.storeFloatFromInt(kIntUndefined)));
  EXPECT_TRUE(std::isnan(x.value()));
  EXPECT_EQ(x.storeFloatFromInt(-kMax), -kInf);
  EXPECT_EQ(x.storeFloatFromInt(kMax), kInf);
  EXPECT_EQ(x.storeFloatFromInt(-12), -12.0);
  EXPECT_EQ(x.value(), -12.0);
}

TEST(NodeQueriesTest, ConstantArrayElementsReadAsDoublesAndSaturatedIntegers) {
  PDag dag;
  // Reading an element as an integer truncates 3.7 to 3, saturates -1e300 at -kMax and maps NaN to
  // kIntUndefined.
  const PNode c = addNode(dag, kind::kConstArray, subvalue::kFloat, {}, {3.7, -1e300, kNaN});
  EXPECT_EQ(c.nbValues(), 3u);
  EXPECT_EQ(c.intValueAt(0), 3);
  EXPECT_EQ(c.intValueAt(1), -kMax);
  EXPECT_EQ(c.intValueAt(2), kIntUndefined);
  EXPECT_EQ(c.valueAt(0), 3.7);
  // The steps expand to 5, 5 at positions 0 and 1 and to -kMax at positions 2 to 4, so index 4 is
  // the last element.
  const PNode compact = compactArrayOf(dag, {{2, 5}, {3, -kMax}});
  EXPECT_EQ(compact.nbValues(), 5u);
  EXPECT_EQ(compact.intValueAt(1), 5);
  EXPECT_EQ(compact.intValueAt(4), -kMax);
  EXPECT_EQ(compact.valueAt(4), -kInf);
  const PNode doubles = dag.addNode(kind::kCompactArray, subvalue::kFloat);
  static_cast<CompactArrayDataSet<double>&>(*doubles.dataSet()).array.appendStep(2, -2.5);
  EXPECT_EQ(doubles.nbValues(), 2u);
  EXPECT_EQ(doubles.valueAt(1), -2.5);
  // Conversion goes toward zero: -2.5 reads as -2, where a floor would give -3.
  EXPECT_EQ(doubles.intValueAt(1), -2);
}

TEST(NodeQueriesTest, KnownValuesAreTheFixedOrConstantElementsAscending) {
  PDag dag;
  // The operands fixed at 2, 2 and 1 give the values 1 and 2, sorted and without the repeat. The
  // open range [0, 5] and the empty one contribute nothing.
  EXPECT_EQ(arrayOf(dag, {{2, 2}, {0, 5}, {2, 2}, {1, 1}, kEmpty}).knownIntValues(), (Values{1, 2}));
  EXPECT_EQ(addNode(dag, kind::kConstArray, subvalue::kInt, {}, {4, -1, 4}).knownIntValues(), (Values{-1, 4}));
  EXPECT_EQ(compactArrayOf(dag, {{2, 7}, {1, 3}, {4, 7}}).knownIntValues(), (Values{3, 7}));
  const PNode set = addCollectionDecision(dag, kind::kSet, 10);
  auto& domain = static_cast<SetDomain&>(*set.domain());
  // The values go in as 6 and then 2, so the expected order shows that the answer is sorted and
  // does not follow insertion.
  domain.addIn(set, 6);
  domain.addIn(set, 2);
  EXPECT_EQ(set.knownIntValues(), (Values{2, 6}));
  // A scalar leaf has no elements, so it has no known values even though its bounds are a single
  // point.
  EXPECT_TRUE(addLeaf(dag, {3, 3}).knownIntValues().empty());
}

TEST(NodeQueriesTest, ValueRangesMergeTheOperandsAndSkipTheExcludedValues) {
  PDag dag;
  // Ranges next to each other in the integers are joined: [0, 2], [3, 3] and [4, 5] become [0, 5].
  // The values 6 and 7 are in no operand, so [8, 9] stays apart.
  const PNode array = arrayOf(dag, {{0, 2}, {4, 5}, {3, 3}, {8, 9}});
  array.setBounds({0, 9});
  EXPECT_EQ(array.intValueRanges(), (Ranges{{0, 5}, {8, 9}}));
  const PNode set = addCollectionDecision(dag, kind::kSet, 10);
  set.setBounds({0, 9});
  auto& domain = static_cast<SetDomain&>(*set.domain());
  // Taking 0, 4 and 5 out of [0, 9] cuts off its low end and splits the rest into [1, 3] and [6,
  // 9].
  for (std::int64_t v : {0, 4, 5}) domain.addOut(set, v);
  EXPECT_EQ(set.intValueRanges(), (Ranges{{1, 3}, {6, 9}}));
  const PNode constants = addNode(dag, kind::kConstArray, subvalue::kInt, {}, {5, 1, 5});
  constants.setBounds({1, 5});
  EXPECT_EQ(constants.intValueRanges(), (Ranges{{1, 1}, {5, 5}}));
  // Fractional ends are rounded inward, so [0.5, 3.5] holds the integers 1 to 3.
  EXPECT_EQ(addLeaf(dag, {0.5, 3.5}, subvalue::kFloat, kind::kFloat).intValueRanges(), (Ranges{{1, 3}}));
  EXPECT_TRUE(addLeaf(dag, kEmpty).intValueRanges().empty());
}

TEST(NodeQueriesTest, SizesComeFromOperandsValuesDomainsAndBounds) {
  PDag dag;
  EXPECT_TRUE(sameInterval(arrayOf(dag, {{0, 1}, {0, 1}, {0, 1}, {0, 1}}).sizeRange(), {4, 4}));
  const PNode list = addCollectionDecision(dag, kind::kList, 30);
  list.setBounds({0, 9});
  // The count allows up to 20 elements, but the bounds [0, 9] offer ten values, so the size ends
  // at 10.
  static_cast<ListDomain&>(*list.domain()).restrictCount(list, {2, 20});
  EXPECT_TRUE(sameInterval(list.sizeRange(), {2, 10})) << text(list.sizeRange());
  const PNode set = addCollectionDecision(dag, kind::kSet, 5);
  set.setBounds({1, 4});
  EXPECT_TRUE(sameInterval(set.sizeRange(), {0, 4})) << text(set.sizeRange());  // may still be empty
  EXPECT_TRUE(sameInterval(addNode(dag, kind::kConstArray, subvalue::kInt, {}, {1, 2, 3}).sizeRange(), {3, 3}));
  EXPECT_TRUE(sameInterval(compactArrayOf(dag, {{6, 1}}).sizeRange(), {6, 6}));
  const PNode interval = addIntervalDecision(dag, 0, 10, true);
  EXPECT_TRUE(sameInterval(interval.sizeRange(), {0, 10})) << text(interval.sizeRange());
  const PNode sorted = dag.addNode(kind::kSort, subvalue::kInt);
  sorted.addOperand(list);
  // The sort answers from its own count, [1, 4]. Intersecting it with the list's [2, 10] would
  // give [2, 4] instead.
  static_cast<CountableArrayDomain&>(*sorted.domain()).restrictCount(sorted, {1, 4});
  EXPECT_TRUE(sameInterval(sorted.sizeRange(), {1, 4})) << text(sorted.sizeRange());
  EXPECT_TRUE(sameInterval(dag.addNode(kind::kArray, subvalue::kInt).sizeRange(), {0, 0}));
  EXPECT_TRUE(sameInterval(addCollectionDecision(dag, kind::kList, 5).sizeRange(), {0, 5}));
  // A kind without elements gets the widest possible size and not an empty one.
  EXPECT_TRUE(sameInterval(dag.addNode(kind::kInteger, subvalue::kInt).sizeRange(), {0, kInf}));
  const PNode dead = addCollectionDecision(dag, kind::kSet, 5);
  dead.setFailable(false);
  // Five values cannot supply seven elements, so no size is left.
  static_cast<SetDomain&>(*dead.domain()).restrictCount(dead, {7, 8});
  EXPECT_TRUE(dead.sizeRange().isEmpty());
}

TEST(NodeQueriesTest, CountsFromBoundsNeedDistinctElements) {
  PDag dag;
  const PNode set = addCollectionDecision(dag, kind::kSet, 10);
  const PNode array = arrayOf(dag, {{0, 1}});
  const PNode x = addLeaf(dag, {0, 3});
  // The integers 2 to 5 are four values and a set takes each at most once, hence at most 4
  // elements. The low end stays 0 because bounds do not force an element to exist.
  EXPECT_TRUE(sameInterval(set.countFromBounds({2, 5}), {0, 4}));
  EXPECT_TRUE(sameInterval(set.countFromBounds(kEmpty), {0, 0}));
  EXPECT_TRUE(sameInterval(set.countFromBounds({0, kInf}), {0, kInf}));
  EXPECT_TRUE(sameInterval(array.countFromBounds(kEmpty), {0, 0}));
  // An array may repeat a value, so [2, 5] does not limit its length; only empty bounds do, as in
  // the check before.
  EXPECT_TRUE(sameInterval(array.countFromBounds({2, 5}), {0, kInf}));
  EXPECT_TRUE(sameInterval(x.countFromBounds({2, 5}), {0, kInf}));
  // Sorting neither adds nor removes repeats, so the sort has distinct elements when its operand
  // does: true over a set, false over an array.
  const PNode sorted = addNode(dag, kind::kSort, subvalue::kInt, {set});
  EXPECT_TRUE(sorted.hasDistinctElements());
  EXPECT_FALSE(addNode(dag, kind::kSort, subvalue::kInt, {array}).hasDistinctElements());
}

TEST(NodeQueriesTest, DistinctValuesAreBoundedBySizeAndValueRange) {
  PDag dag;
  EXPECT_TRUE(sameInterval(addNode(dag, kind::kConstArray, subvalue::kInt, {}, {1, 1, 2}).distinctValueCountBounds(),
                           {2, 2}));
  const PNode array = arrayOf(dag, {{0, 2}, {0, 2}, {0, 2}, {0, 2}, {0, 2}});
  // Five elements drawn from three values give at most min(5, 3) = 3 distinct ones, and at least 1
  // because the array is not empty.
  array.setBounds({0, 2});
  EXPECT_TRUE(sameInterval(array.distinctValueCountBounds(), {1, 3})) << text(array.distinctValueCountBounds());
  const PNode set = addCollectionDecision(dag, kind::kSet, 10);
  static_cast<SetDomain&>(*set.domain()).restrictCount(set, {3, 5});
  EXPECT_TRUE(sameInterval(set.distinctValueCountBounds(), {3, 5}));
}

TEST(NodeQueriesTest, TheSingleNonEmptyOperandIsFoundOnlyWhenItIsAlone) {
  PDag dag;
  std::vector<PNode> sets;
  for (int i = 0; i < 3; ++i) sets.push_back(addCollectionDecision(dag, kind::kSet, 5));
  // A count fixed at [0, 0] is what makes a set certainly empty; an unrestricted set still counts
  // as possibly non-empty.
  const auto emptySet = [&](PNode s) { static_cast<SetDomain&>(*s.domain()).restrictCount(s, {0, 0}); };
  const PNode u = addNode(dag, kind::kUnion, subvalue::kInt, {sets[0], sets[1], sets[2]});
  EXPECT_TRUE(u.singleNonEmptyOperand().isEmpty());
  emptySet(sets[0]);
  emptySet(sets[2]);
  EXPECT_EQ(u.singleNonEmptyOperand(), sets[1]);
  // With no candidate left the answer is the empty handle, the same as with several candidates, so
  // a caller cannot tell the two cases apart by it.
  emptySet(sets[1]);
  EXPECT_TRUE(u.singleNonEmptyOperand().isEmpty());
}

TEST(NodeQueriesTest, UnknownArrayPropertiesFollowTheKindAndTheArrayDomain) {
  PDag dag;
  const PNode array = arrayOf(dag, {{0, 1}});
  EXPECT_TRUE(array.hasUnknownArrayProperty());
  // For a plain array the answer depends on state held in its domain, so clearing that flag flips
  // it. The other kinds below are asked without touching a domain.
  static_cast<ArrayDomain&>(*array.domain()).clearFailableSubChild(array);
  EXPECT_FALSE(array.hasUnknownArrayProperty());
  EXPECT_FALSE(addNode(dag, kind::kConstArray, subvalue::kInt, {}, {1}).hasUnknownArrayProperty());
  EXPECT_FALSE(addCollectionDecision(dag, kind::kList, 3).hasUnknownArrayProperty());
  EXPECT_FALSE(dag.addNode(kind::kIntCumul, subvalue::kInt).hasUnknownArrayProperty());
  EXPECT_TRUE(addNode(dag, kind::kArrayFunCall, subvalue::kInt, {}).hasUnknownArrayProperty());
}

TEST(NodeQueriesTest, OnlyMinimaMaximaAndSimilarAggregatesFailOverNothing) {
  // These kinds have a result over an empty collection, while the second group needs at least one
  // element: there is no smallest item and no position to read.
  for (NodeKind k : {kind::kFunSum, kind::kAggregateProduct, kind::kFunXor, kind::kFunState, kind::kFunHull,
                     kind::kFunDistinct, kind::kAggregateOr})
    EXPECT_FALSE(kindFailsOnEmptyCollection(k)) << kernelKindName(k);
  for (NodeKind k : {kind::kFunMin, kind::kAggregateMax, kind::kListAdjSum, kind::kAt})
    EXPECT_TRUE(kindFailsOnEmptyCollection(k)) << kernelKindName(k);
}

}  // namespace
}  // namespace vorlan
