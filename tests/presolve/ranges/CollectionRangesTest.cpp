/*
 * Builds small presolve graphs by hand and compares the value range computed for one node with an
 * interval worked out in the test, for collections, arrays, lookups, membership, families and
 * aggregates. A test creates the operands, narrows their stored bounds or domains, puts the node
 * under test on top and checks it with hasRange, or with rangeOf where the message needs more
 * context. Operand state must be set before the range is computed, because the computation reads
 * it as it stands then. Some arrays get stored bounds wider than their elements, so the result
 * shows which source was used.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/NodeRanges.h"
#include "presolve/ranges/RangesTestSupport.h"

namespace vorlan {
namespace collection_ranges_test {

using namespace ranges_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Its negation serves below as an integer lower bound that must come back as minus infinity, not
// as a large finite number.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr SubValueType kI = subvalue::kInt;

// The guard has to live until computeFloatBounds has returned, so that the whole computation runs
// with downward rounding. The range is computed anew on each call, so a test may change a domain
// and ask the same node again.
DoubleInterval rangeOf(PNode n) {
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  return n.computeFloatBounds();
}

// The node's range equals `expected` (both empty forms alike).
::testing::AssertionResult hasRange(PNode node, DoubleInterval expected) {
  const DoubleInterval r = rangeOf(node);
  if (sameInterval(r, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << text(r) << " instead of " << text(expected);
}

// An array whose operand i has bounds [first + step * i, first + step * i + 1].
PNode arrayOfRanges(PDag& dag, int size, double first, double step, DoubleInterval own) {
  // The parameter own is stored as given and not checked against the operands. A caller can pass
  // [0, 100] for elements that span [0, 10] and then tell a hull of elements from a fallback to
  // the array's bounds. A step of 0 gives every operand the same range.
  const PNode array = dag.addNode(kind::kArray, kI);
  for (int i = 0; i < size; ++i) array.addOperand(addLeaf(dag, {first + step * i, first + step * i + 1}));
  array.setBounds(own);
  return array;
}

PNode constArray(PDag& dag, std::initializer_list<double> values) {
  return addNode(dag, kind::kConstArray, kI, {}, values);
}

// Each pair is a run of equal values: {3, 4}, {2, -1} stands for 4, 4, 4, -1, -1. The unchecked
// cast below relies on the node's kInt element type matching a data set of std::int64_t.
PNode compactArray(PDag& dag, const std::vector<std::pair<std::int64_t, std::int64_t>>& steps) {
  const PNode n = dag.addNode(kind::kCompactArray, kI);
  auto& data = static_cast<CompactArrayDataSet<std::int64_t>&>(*n.dataSet());
  for (auto [length, value] : steps) data.array.appendStep(length, value);
  return n;
}

TEST(CollectionRangesTest, CollectionsRangeOverTheirElementValues) {
  PDag dag;
  EXPECT_TRUE(hasRange(addCollectionDecision(dag, kind::kSet, 5), (DoubleInterval{0, 4})));
  EXPECT_TRUE(hasRange(addCollectionDecision(dag, kind::kList, 0), kEmpty));
  // Restricting the count changes how many values the set may hold, so it shows up in the range of
  // the count node: [2, 3], not the element values 0 to 9.
  const PNode set = addCollectionDecision(dag, kind::kSet, 10);
  static_cast<SetDomain&>(*set.domain()).restrictCount(set, {2, 3});
  EXPECT_TRUE(hasRange(addNode(dag, kind::kCount, kI, {set}), (DoubleInterval{2, 3})));
  const PNode a = addLeaf(dag, {0, 4});
  const PNode b = addLeaf(dag, {2, 9});
  const PNode none = addLeaf(dag, kEmpty);
  // The operand without a value adds nothing to the hull, so [0, 4] and [2, 9] give [0, 9]. The
  // intersection takes the larger lower end and the smaller upper end, max(0, 2) = 2 and min(4, 9)
  // = 4.
  EXPECT_TRUE(hasRange(addNode(dag, kind::kUnion, kI, {a, none, b}), (DoubleInterval{0, 9})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kIntersection, kI, {a, b}), (DoubleInterval{2, 4})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kArray, kI, {a, none, b}), (DoubleInterval{0, 9})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kArray, kI, {none}), kEmpty));
  // The NaN entry is skipped. Letting it into the minimum or maximum would spoil both ends instead
  // of giving [-2, 3].
  EXPECT_TRUE(hasRange(constArray(dag, {3, kNaN, -2}), (DoubleInterval{-2, 3})));
  EXPECT_TRUE(hasRange(constArray(dag, {}), kEmpty));
  EXPECT_TRUE(hasRange(compactArray(dag, {{3, 4}, {2, -1}}), (DoubleInterval{-1, 4})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kSort, kI, {b}), (DoubleInterval{2, 9})));
}

TEST(CollectionRangesTest, ExternalEvaluationsReadTheBoundsStoredWithTheFunction) {
  PDag dag;
  const PNode ints = dag.addNode(kind::kExternal, kI);
  // The lower bound is the negated integer maximum and is read as minus infinity, while the finite
  // 5 is kept. The bounds belong to the function node, which the evaluation node takes as its
  // operand.
  static_cast<NativeDataSet<std::int64_t>&>(*ints.dataSet()).bounds = {-kMax, 5};
  const PNode doubles = dag.addNode(kind::kExternal, subvalue::kFloat);
  static_cast<NativeDataSet<double>&>(*doubles.dataSet()).bounds = {-0.5, 2.5};
  EXPECT_TRUE(hasRange(addNode(dag, kind::kExternalEval, kI, {ints}), (DoubleInterval{-kInf, 5})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kBlackBoxEval, subvalue::kFloat, {doubles}), (DoubleInterval{-0.5, 2.5})));
}

TEST(CollectionRangesTest, AnIndexReachingFewPositionsHullsTheirElements) {
  struct Case {
    int size;
    DoubleInterval index;
    DoubleInterval expected;
  };
  // Element i ranges over [i, i + 1]; the array's own bounds are [0, 100].
  const Case cases[] = {
      {10, {2, 4}, {2, 5}},     {10, {0, 9}, {0, 100}},  {10, {20, 30}, kEmpty},
      {10, {-5, 1}, {0, 2}},    {10, {3.2, 3.7}, kEmpty}, {60, {0, 55}, {0, 100}},
      {60, {0, 48}, {0, 49}},
  };
  // Index [2, 4] hulls [2, 3], [3, 4] and [4, 5] into [2, 5], and [-5, 1] is clipped to positions
  // 0 and 1. [3.2, 3.7] holds no integer, so nothing is reachable. An index covering the whole
  // array gives the stored [0, 100], as does one reaching 56 of 60 positions, whereas 49 positions
  // are still walked and give [0, 49].
  for (const Case& c : cases) {
    PDag dag;
    const PNode array = arrayOfRanges(dag, c.size, 0, 1, {0, 100});
    // The index is a float leaf so that a case can have the fractional ends 3.2 and 3.7.
    const PNode at = addNode(dag, kind::kAt, kI, {array, addLeaf(dag, c.index, subvalue::kFloat, kind::kFloat)});
    EXPECT_TRUE(hasRange(at, c.expected));
  }
}

TEST(CollectionRangesTest, NestedArraysAreWalkedRowByRowWhileFewRowsAreReachable) {
  struct Case {
    DoubleInterval row;
    DoubleInterval expected;
  };
  // Row r holds two elements, [10r, 10r + 1] and [10r + 5, 10r + 6]; the
  // column index is fixed to 0.
  const Case cases[] = {{{1, 4}, {10, 41}}, {{1, 5}, {-1, 100}}, {{2, 2}, {20, 21}}};
  // Rows 1 to 4 are walked and their column 0 runs from [10, 11] to [40, 41], hence [10, 41]. With
  // rows 1 to 5 the walk is given up for the outer array's stored bounds. Row 2 alone gives [20,
  // 21]; ignoring the column would give [20, 26].
  for (const Case& c : cases) {
    PDag dag;
    const PNode rows = dag.addNode(kind::kArrayOfArrays, kI);
    for (int r = 0; r < 6; ++r) rows.addOperand(arrayOfRanges(dag, 2, 10 * r, 5, {10.0 * r, 10.0 * r + 6}));
    // These bounds differ from the elements' real hull, [0, 56], which makes the fallback visible.
    rows.setBounds({-1, 100});
    const PNode at = addNode(dag, kind::kAt, kI, {rows, addLeaf(dag, c.row), addLeaf(dag, {0, 0})});
    EXPECT_TRUE(hasRange(at, c.expected));
  }
}

TEST(CollectionRangesTest, LookupsInConstantArraysReadTheValues) {
  PDag dag;
  const PNode values = constArray(dag, {5, 1, 9, 3});
  EXPECT_TRUE(hasRange(addNode(dag, kind::kAt, kI, {values, addLeaf(dag, {1, 2})}), (DoubleInterval{1, 9})));
  // The runs expand to 4, 4, 8, 8, 6, 6, so positions 4 and 5 both read 6.
  const PNode compact = compactArray(dag, {{2, 4}, {2, 8}, {2, 6}});
  EXPECT_TRUE(hasRange(addNode(dag, kind::kAt, kI, {compact, addLeaf(dag, {4, 5})}), (DoubleInterval{6, 6})));
}

TEST(CollectionRangesTest, ListLookupsUseTheListDomain) {
  PDag dag;
  const PNode list = addCollectionDecision(dag, kind::kList, 5);
  EXPECT_TRUE(hasRange(addNode(dag, kind::kAt, kI, {list, addLeaf(dag, {0, 2})}), (DoubleInterval{0, 4})));
  // The arguments are the value, then the position: value 3 goes to position 1, so the lookup at 1
  // below yields exactly 3.
  static_cast<ListDomain&>(*list.domain()).setPosition(list, 3, 1);
  EXPECT_TRUE(hasRange(addNode(dag, kind::kAt, kI, {list, addLeaf(dag, {1, 1})}), (DoubleInterval{3, 3})));
  // An absent value has index -1. Values 7 to 9 lie outside the list's universe 0 to 4, so -1 is
  // certain. Values 0 to 2 may be absent or stand anywhere up to position 4, and an operand
  // without a value leaves no index at all.
  EXPECT_TRUE(hasRange(addNode(dag, kind::kIndexOf, kI, {list, addLeaf(dag, {7, 9})}), (DoubleInterval{-1, -1})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kIndexOf, kI, {list, addLeaf(dag, {0, 2})}), (DoubleInterval{-1, 4})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kIndexOf, kI, {list, addLeaf(dag, kEmpty)}), kEmpty));
}

TEST(CollectionRangesTest, ContainsCountsTheDistinctValuesOfConstantArrays) {
  struct Case {
    std::initializer_list<double> values;
    DoubleInterval y;
    DoubleInterval expected;
  };
  const Case cases[] = {
      {{7, 3}, {7, 7}, {1, 1}},         {{6, 8}, {6, 8}, {0, 1}},    {{6, 6}, {6, 7}, {0, 1}},
      {{6, 7}, {6, 7}, {1, 1}},         {{1, 2}, {5, 9}, {0, 0}},    {{1, 2}, {-kInf, kInf}, {0, 1}},
      {{1, 2}, kEmpty, kEmpty},
  };
  // Containment is certain when the array holds each integer y can take: 6 and 7 cover [6, 7], but
  // 6 and 8 leave out 7 in [6, 8]. Duplicates must not be counted twice, or {6, 6} would seem to
  // cover the two integers of [6, 7].
  for (const Case& c : cases) {
    PDag dag;
    const PNode values = constArray(dag, c.values);
    const PNode contains = addNode(dag, kind::kContains, subvalue::kBool, {values, addLeaf(dag, c.y)});
    EXPECT_TRUE(hasRange(contains, c.expected));
  }
}

TEST(CollectionRangesTest, ContainsAsksTheCollectionDomain) {
  PDag dag;
  const PNode set = addCollectionDecision(dag, kind::kSet, 10);
  auto& domain = static_cast<SetDomain&>(*set.domain());
  domain.addIn(set, 3);
  domain.addOut(set, 4);
  const auto contains = [&](DoubleInterval y) {
    return addNode(dag, kind::kContains, subvalue::kBool, {set, addLeaf(dag, y)});
  };
  EXPECT_TRUE(hasRange(contains({3, 3}), (DoubleInterval{1, 1})));
  EXPECT_TRUE(hasRange(contains({4, 4}), (DoubleInterval{0, 0})));
  EXPECT_TRUE(hasRange(contains({0, 9}), (DoubleInterval{0, 1})));
  // Until here only the domain decides, and an undecided value gives [0, 1]. Once the stored
  // bounds are [0, 5], the range [7, 8] is disjoint from them and containment is ruled out.
  set.setBounds({0, 5});
  EXPECT_TRUE(hasRange(contains({7, 8}), (DoubleInterval{0, 0})));
}

// A collection holding all its values holds exactly its universe: a value
// outside it is never certainly contained, whatever the collection's
// stored bounds (the whole line before any bound is computed).
TEST(CollectionRangesTest, AFullCollectionContainsOnlyItsUniverse) {
  struct Case {
    const char* label;
    DoubleInterval bounds;  // the collection's stored bounds
    DoubleInterval y;
    DoubleInterval expected;
  };
  // Value 3 is outside the universe 0 to 2. With unlimited bounds the answer stays open, [0, 1],
  // and only the stored bounds [0, 2] turn it into a certain no.
  const Case cases[] = {
      {"inside, no bounds", {-kInf, kInf}, {2, 2}, {1, 1}},
      {"past the end, no bounds", {-kInf, kInf}, {3, 3}, {0, 1}},
      {"below 0, no bounds", {-kInf, kInf}, {-1, -1}, {0, 1}},
      {"reaching past the end, no bounds", {-kInf, kInf}, {1, 3}, {0, 1}},
      {"the whole universe, no bounds", {-kInf, kInf}, {0, 2}, {1, 1}},
      {"past the end, value bounds", {0, 2}, {3, 3}, {0, 0}},
  };
  for (const Case& c : cases) {
    PDag dag;
    const PNode list = addCollectionDecision(dag, kind::kList, 3);
    list.setBounds(c.bounds);
    auto& domain = static_cast<ListDomain&>(*list.domain());
    domain.addInAll(list, {0, 1, 2});
    // The cases mean something only if the domain knows that the list is full, so a failure here
    // ends the test before any range is compared.
    ASSERT_TRUE(domain.certainlyContainsAll()) << c.label;
    const PNode contains = addNode(dag, kind::kContains, subvalue::kBool, {list, addLeaf(dag, c.y)});
    EXPECT_TRUE(hasRange(contains, c.expected)) << c.label;
  }
}

// A family of three sets over ten values.
struct Family {
  PDag dag;
  PNode family;
  // The occurrence range is the number of sets holding a value. It is set on the family's domain
  // while the sets stay undecided, so the expected answers follow from the occurrence alone.
  explicit Family(DoubleInterval globalOccurrence) {
    family = addCollectionFamily(dag, 10);
    for (int i = 0; i < 3; ++i) family.addOperand(addCollectionDecision(dag, kind::kSet, 10));
    static_cast<CollectionFamilyDomain&>(*family.domain()).restrictGlobalOccurrence(family, globalOccurrence);
  }
  // The family must be the first operand; a lookup's value comes after it.
  PNode over(NodeKind k, std::initializer_list<PNode> more = {}) {
    const PNode n = dag.addNode(k, kI);
    n.addOperand(family);
    for (PNode x : more) n.addOperand(x);
    return n;
  }
};

TEST(CollectionRangesTest, FamilyStructuresAndLookupsFollowTheOccurrenceCounts) {
  struct Case {
    const char* name;
    DoubleInterval occurrence;
    NodeKind kind;
    DoubleInterval value;
    DoubleInterval expected;
  };
  // A partition needs occurrence 1, disjointness at most 1 and a cover at least 1, so [2, 3]
  // refutes the partition. A find gives the position of a set, 0 to 2, or -1 when no set holds the
  // value, which is certain for 20 to 30 because the universe ends at 9.
  const Case cases[] = {
      {"partition certain", {1, 1}, kind::kPartition, {}, {1, 1}},
      {"partition open", {0, kInf}, kind::kPartition, {}, {0, 1}},
      {"partition impossible", {2, 3}, kind::kPartition, {}, {0, 0}},
      {"disjoint certain", {0, 1}, kind::kDisjoint, {}, {1, 1}},
      {"cover certain", {1, 2}, kind::kCover, {}, {1, 1}},
      {"cover impossible", {0, 0}, kind::kCover, {}, {0, 0}},
      {"find covered", {1, 1}, kind::kFind, {2, 4}, {0, 2}},
      {"find open", {0, kInf}, kind::kFind, {2, 4}, {-1, 2}},
      {"find outside", {0, kInf}, kind::kFind, {20, 30}, {-1, -1}},
      {"family_contains covered", {1, 1}, kind::kFamilyContains, {2, 4}, {1, 1}},
      {"family_contains outside", {1, 1}, kind::kFamilyContains, {20, 30}, {0, 0}},
      {"family_contains open", {0, kInf}, kind::kFamilyContains, {2, 4}, {0, 1}},
  };
  for (const Case& c : cases) {
    Family f(c.occurrence);
    const bool lookup = c.kind == kind::kFind || c.kind == kind::kFamilyContains;
    const PNode n = lookup ? f.over(c.kind, {addLeaf(f.dag, c.value)}) : f.over(c.kind);
    const DoubleInterval r = rangeOf(n);
    EXPECT_TRUE(sameInterval(r, c.expected)) << c.name << ": " << text(r);
  }
}

TEST(CollectionRangesTest, AggregatesAndAdjacentSumsScaleByTheSize) {
  PDag dag;
  // With step 0 the three elements are all [0, 1], but the stored bounds are [0, 2]. The results
  // [0, 6] and [0, 2] show that the aggregates use the stored bounds; the elements would give 3
  // and 1 as upper ends.
  const PNode array = arrayOfRanges(dag, 3, 0, 0, {0, 2});
  EXPECT_TRUE(hasRange(addNode(dag, kind::kAggregateSum, kI, {array}), (DoubleInterval{0, 6})));
  EXPECT_TRUE(hasRange(addNode(dag, kind::kAggregateMax, kI, {array}), (DoubleInterval{0, 2})));
  const PNode list = addCollectionDecision(dag, kind::kList, 5);
  static_cast<ListDomain&>(*list.domain()).restrictCount(list, {2, 3});
  const PNode body = addLeaf(dag, {1, 2});
  const PNode adjacentSum = addNode(dag, kind::kListAdjSum, kI, {list, addLeaf(dag, {0, 0}), body});
  // The lower end is 2 elements times 1 and the upper end 3 elements times 2.
  EXPECT_TRUE(hasRange(adjacentSum, (DoubleInterval{2, 6})));
}

TEST(CollectionRangesTest, ARangeNodeReadsItsIntervalAndItsEnds) {
  PDag dag;
  const PNode range = addNode(dag, kind::kRange, kI, {addLeaf(dag, {2, 5}), addLeaf(dag, {4, 8})});
  // The end is exclusive: the largest value is 8 - 1 = 7, and 6 - 1 = 5 after the end is
  // restricted below.
  EXPECT_TRUE(hasRange(range, (DoubleInterval{2, 7})));
  static_cast<IntervalDomain&>(*range.domain()).restrictEnd(range, {0, 6});
  EXPECT_TRUE(hasRange(range, (DoubleInterval{2, 5})));
}

TEST(CollectionRangesTest, CompactArrayAggregatesBoundTheWindow) {
  struct Case {
    NodeKind kind;
    bool optional;
    DoubleInterval start;
    DoubleInterval end;
    DoubleInterval expected;
  };
  // Array 2, 2, 2, 0, 0, 0, 5, 5, 5, 5 (total 26).
  const Case cases[] = {
      {kind::kCompactArraySum, true, {0, 10}, {0, 10}, {0, 26}},
      {kind::kCompactArraySum, false, {2, 2}, {5, 5}, {2, 2}},
      {kind::kCompactArraySum, false, {5, 6}, {8, 8}, {10, 10}},
      {kind::kCompactArrayMax, false, {2, 2}, {5, 5}, {2, 2}},
      {kind::kCompactArrayMin, false, {2, 2}, {5, 5}, {0, 0}},
      {kind::kCompactArrayMax, true, {0, 10}, {0, 10}, {0, 5}},
      {kind::kCompactArrayOr, true, {0, 10}, {0, 10}, {0, 5}},
      {kind::kCompactArraySum, false, {8, 8}, {12, 12}, kEmpty},
  };
  // Window [2, 5) covers 2, 0, 0: sum 2, maximum 2, minimum 0. Starting at 5 or 6 and ending at 8
  // gives 10 either way, since position 5 holds 0. An optional window lets 0 into the result, and
  // [8, 12) runs past the ten elements, so no value is left.
  for (const Case& c : cases) {
    PDag dag;
    const PNode window = addIntervalDecision(dag, 0, 20, c.optional);
    auto& domain = static_cast<IntervalDomain&>(*window.domain());
    domain.restrictStart(window, c.start);
    domain.restrictEnd(window, c.end);
    const PNode array = compactArray(dag, {{3, 2}, {3, 0}, {4, 5}});
    const PNode n = addNode(dag, c.kind, kI, {window, addLeaf(dag, {0, 0}), array});
    const DoubleInterval r = rangeOf(n);
    EXPECT_TRUE(sameInterval(r, c.expected))
        << kernelKindName(c.kind) << " over " << domain.toString() << ": " << text(r);
  }
}

}  // namespace
}  // namespace vorlan
