/*
 * Checks how a node's domain is narrowed from its operands: interval records, hulls kept by
 * interval arrays, counts of computed collections, occurrence figures of families and the failable
 * flag of arrays. Helpers build operands with known domains, tighten runs one propagation step on
 * a single node, and the test then reads that node's domain back. Nothing is propagated
 * recursively by the tests, so nested nodes are tightened from the operands up. Whether an operand
 * is failable matters as much as its bounds, because an empty operand that may fail is treated
 * differently from one that may not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/domains/RecordingListener.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/DomainTightening.h"
#include "presolve/ranges/RangesTestSupport.h"

namespace vorlan {
namespace domain_tightening_test {

using namespace ranges_test;

constexpr SubValueType kI = subvalue::kInt;

// --- Interval records ---

struct Record {
  // A plain description of an interval, used both to build operands and to state expected results;
  // bounds turns it into the real record.
  DoubleInterval start;
  DoubleInterval end;
  DoubleInterval length;
  DoubleInterval presence;  // the void range
};

// These are ranges of the void flag, so 0 means present and 1 means absent.
constexpr DoubleInterval kPresent{0, 0};
constexpr DoubleInterval kMaybe{0, 1};
constexpr DoubleInterval kAbsent{1, 1};
constexpr DoubleInterval kAnyLength{0, kInf};

Record fixed(double s, double e) { return {{s, s}, {e, e}, {e - s, e - s}, kPresent}; }
Record absent() { return {kAll, kAll, kAnyLength, kAbsent}; }

// Operands made by addInterval and expected records both pass through this intersection with the
// full record, so any adjustment it makes applies to both sides of a comparison.
IntervalBounds bounds(const Record& r) {
  IntervalBounds b = IntervalBounds::full();
  b.intersect({r.start, r.end, r.length, r.presence});
  return b;
}

IntervalDomain& intervalDomain(PNode n) { return static_cast<IntervalDomain&>(*n.domain()); }
IntervalArrayDomain& intervalArrayDomain(PNode n) { return static_cast<IntervalArrayDomain&>(*n.domain()); }

PNode addInterval(PDag& dag, const Record& r) {
  const PNode n = dag.addNode(kind::kInterval, kI);
  intervalDomain(n).intersectBounds(n, bounds(r));
  // With an operand that cannot fail, having no value is a contradiction its parent must take
  // over. A failable one could instead be left out, as the interval array test shows.
  n.setFailable(false);
  return n;
}

// An empty record is a contradiction, unlike an absent interval, which is a valid record with void
// fixed to 1. The node starts from a valid interval and stays unable to fail.
PNode addEmptyInterval(PDag& dag) {
  const PNode n = addInterval(dag, fixed(0, 1));
  intervalDomain(n).makeEmpty(n);
  return n;
}

// Narrows the domain of n alone and reads the operands' domains as they are. The guard keeps the
// propagation under downward rounding.
void tighten(PNode n) {
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  propagateDomainBounds(n, *n.domain());
}

::testing::AssertionResult sameRecord(const IntervalBounds& got, const IntervalBounds& expected) {
  const bool same = sameInterval(got.start, expected.start) && sameInterval(got.end, expected.end) &&
                    sameInterval(got.length, expected.length) && sameInterval(got.void_, expected.void_) &&
                    got.isEmpty() == expected.isEmpty();
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got.toString() << " instead of " << expected.toString();
}

struct IntervalRuleCase {
  const char* name;
  NodeKind kind;
  std::vector<Record> operands;  // an operand with start [1, -1] is an empty record
  Record expected;
  // When set, the test looks only at emptiness and does not read the expected record.
  bool expectEmpty = false;
};

TEST(DomainTighteningTest, IntersectionAndHullNarrowTheNodeRecord) {
  using namespace kind;
  // Serves only as a marker in the operand lists: the loop below recognises its empty start and
  // presence and builds an empty interval in its place.
  const Record emptyMark{kEmpty, kEmpty, kEmpty, kEmpty};
  const Record maybeLater{{5, 5}, {20, 20}, {15, 15}, kMaybe};
  // An intersection takes the latest start and the earliest end; for [0, 3) and [5, 9) these
  // cross, 5 after 3, so the result is absent. In the hull of [0, 10) and an optional [5, 20), the
  // end is 10 without the optional operand and 20 with it, hence [10, 20]. With two optional
  // operands either may stand alone, so the start reaches up to 5 and the end down to 4, and the
  // hull itself may be absent.
  const std::vector<IntervalRuleCase> cases = {
      {"intersection of [0, 10) and [5, 20)", kIntervalIntersection, {fixed(0, 10), fixed(5, 20)}, fixed(5, 10)},
      {"intersection with an optional operand",
       kIntervalIntersection,
       {fixed(0, 10), maybeLater},
       {{5, 5}, {10, 10}, {5, 5}, kMaybe}},
      {"intersection of disjoint operands",
       kIntervalIntersection,
       {fixed(0, 3), fixed(5, 9)},
       {{1, -1}, {1, -1}, {1, -1}, kAbsent}},
      {"intersection with a void operand", kIntervalIntersection, {fixed(0, 10), absent()}, absent()},
      {"intersection with an empty operand", kIntervalIntersection, {fixed(0, 10), emptyMark}, {}, true},
      {"hull of two void operands", kHull, {absent(), absent()}, absent()},
      {"hull of a present and an optional operand",
       kHull,
       {fixed(0, 10), maybeLater},
       {{0, 0}, {10, 20}, {10, 20}, kPresent}},
      {"hull of optional operands",
       kHull,
       {{{0, 2}, {4, 6}, kAnyLength, kMaybe}, {{3, 5}, {8, 9}, kAnyLength, kMaybe}},
       {{0, 5}, {4, 9}, {2, 9}, kMaybe}},
      {"hull leaves void operands out", kHull, {fixed(2, 4), absent()}, fixed(2, 4)},
      {"hull with an empty operand", kHull, {fixed(0, 10), emptyMark}, {}, true},
  };
  for (const IntervalRuleCase& c : cases) {
    PDag dag;
    const PNode n = dag.addNode(c.kind, kI);
    for (const Record& r : c.operands)
      n.addOperand(r.start.isEmpty() && r.presence.isEmpty() ? addEmptyInterval(dag) : addInterval(dag, r));
    tighten(n);
    const IntervalBounds& got = intervalDomain(n).bounds();
    if (c.expectEmpty) {
      EXPECT_TRUE(got.isEmpty()) << c.name << ": " << got.toString();
    } else {
      EXPECT_TRUE(sameRecord(got, bounds(c.expected))) << c.name;
    }
  }
}

TEST(DomainTighteningTest, ARangeTakesItsEndsFromItsOperandsAndIsPresentWhenTheyCannotCross) {
  PDag dag;
  const PNode from = addLeaf(dag, {0, 3});
  const PNode to = addLeaf(dag, {3, 9});
  const PNode range = addNode(dag, kind::kRange, kI, {from, to});
  RecordingListener heard;
  dag.domainManagers().addListener(&heard);
  tighten(range);
  // The latest start, 3, does not pass the earliest end, 3, so the range is certainly present. Its
  // length runs from 3 - 3 = 0 to 9 - 0 = 9.
  EXPECT_TRUE(sameRecord(intervalDomain(range).bounds(), bounds({{0, 3}, {3, 9}, {0, 9}, kPresent})));
  ASSERT_FALSE(heard.calls.empty());
  EXPECT_EQ(heard.calls.front(), range);
  // Clearing the calls lets the next check see the second pass alone. That pass must report no
  // change, since a notification without any narrowing could keep a propagation loop running.
  heard.calls.clear();
  tighten(range);  // nothing new
  EXPECT_TRUE(heard.calls.empty());

  // The start is now in [3, 9] and the end in [2, 5]. They may cross, for instance 9 against 2, so
  // presence stays open.
  const PNode crossing = addNode(dag, kind::kRange, kI, {to, addLeaf(dag, {2, 5})});
  tighten(crossing);
  EXPECT_TRUE(sameInterval(intervalDomain(crossing).bounds().void_, kMaybe));
  // The listener is registered by address and is destroyed before dag, which was declared earlier,
  // so it is removed while it still exists.
  dag.domainManagers().removeListener(&heard);
}

TEST(DomainTighteningTest, AnIntervalArrayHoldsTheHullOfItsElements) {
  PDag dag;
  const PNode array =
      addNode(dag, kind::kIntervalArray, kI, {addInterval(dag, fixed(0, 4)), addInterval(dag, fixed(6, 9))});
  tighten(array);
  // The record bounds any one element and is not one interval covering them: starts 0 and 6 give
  // [0, 6], ends 4 and 9 give [4, 9], lengths 4 and 3 give [3, 4].
  EXPECT_TRUE(sameRecord(intervalArrayDomain(array).elementBounds(), bounds({{0, 6}, {4, 9}, {3, 4}, kPresent})));

  // An element that cannot fail but has no value empties the whole array.
  const PNode broken = addNode(dag, kind::kIntervalArray, kI, {addInterval(dag, fixed(0, 4)), addEmptyInterval(dag)});
  tighten(broken);
  EXPECT_TRUE(intervalArrayDomain(broken).isEmpty());

  // An element that may fail and has no value leaves the others' hull.
  const PNode failing = addEmptyInterval(dag);
  failing.setFailable(true);
  const PNode lazy = addNode(dag, kind::kIntervalArray, kI, {addInterval(dag, fixed(1, 2)), failing});
  tighten(lazy);
  EXPECT_TRUE(sameRecord(intervalArrayDomain(lazy).elementBounds(), bounds(fixed(1, 2))));

  // An array without elements keeps the full record and does not become empty.
  const PNode none = dag.addNode(kind::kIntervalArray, kI);
  tighten(none);
  EXPECT_TRUE(sameRecord(intervalArrayDomain(none).elementBounds(), IntervalBounds::full()));
}

// arr = interval_array of [0, 2), [2, 5), [5, 9), [9, 10); each `at` reads it
// with one index.
struct LookupCase {
  const char* name;
  DoubleInterval index;
  bool indexFailable;
  Record expected;
  bool expectEmpty;
};

TEST(DomainTighteningTest, AnIntervalLookupCopiesTheRecordItsIndexDesignates) {
  // A fixed index copies one element, and [3, 8] counts as fixed because clipping leaves only
  // position 3. The open index [2, 3] does not hull just those two elements: its expected start
  // range [0, 9] is that of the whole array. An index with no valid position, or with no value,
  // empties the lookup, even when the index is failable.
  const std::vector<LookupCase> cases = {
      {"fixed index", {2, 2}, false, fixed(5, 9), false},
      {"open index", {2, 3}, false, {{0, 9}, {2, 10}, {1, 4}, kPresent}, false},
      {"index partly outside", {3, 8}, false, fixed(9, 10), false},
      {"index past the end", {4, 7}, false, {}, true},
      {"negative index", {-3, -1}, false, {}, true},
      {"index without value", kEmpty, false, {}, true},
      {"failable index without value", kEmpty, true, {}, true},
  };
  for (const LookupCase& c : cases) {
    PDag dag;
    const PNode arr = addNode(dag, kind::kIntervalArray, kI,
                              {addInterval(dag, fixed(0, 2)), addInterval(dag, fixed(2, 5)),
                               addInterval(dag, fixed(5, 9)), addInterval(dag, fixed(9, 10))});
    arr.setFailable(false);
    // The open index case takes the hull stored in the array's domain, so the array must be
    // tightened before the lookup.
    tighten(arr);
    const PNode index = addLeaf(dag, c.index);
    index.setFailable(c.indexFailable);
    const PNode at = addNode(dag, kind::kAtInterval, kI, {arr, index});
    tighten(at);
    const IntervalBounds& got = intervalDomain(at).bounds();
    if (c.expectEmpty) {
      EXPECT_TRUE(got.isEmpty()) << c.name << ": " << got.toString();
    } else {
      EXPECT_TRUE(sameRecord(got, bounds(c.expected))) << c.name;
    }
  }
}

TEST(DomainTighteningTest, TheElementWalkFollowsFixedIndicesThroughNestedArrays) {
  PDag dag;
  const PNode a = addInterval(dag, fixed(0, 1));
  const PNode b = addInterval(dag, fixed(1, 2));
  const PNode c = addInterval(dag, fixed(2, 3));
  const PNode inner0 = addNode(dag, kind::kIntervalArray, kI, {a, b});
  const PNode inner1 = addNode(dag, kind::kIntervalArray, kI, {c});
  const PNode outer = addNode(dag, kind::kIntervalArray, kI, {inner0, inner1});
  const auto at = [&](DoubleInterval i, DoubleInterval j) {
    return addNode(dag, kind::kAtInterval, kI, {outer, addLeaf(dag, i), addLeaf(dag, j)});
  };
  // The walk goes down one level for each index that leaves a single position. It stops at the
  // array reached so far when an index is open, even if a later one is fixed: [0, 1] then [0, 0]
  // stays at outer. Positions wholly outside, such as [3, 4] in the one-element inner1, give an
  // empty handle.
  EXPECT_EQ(resolveIntervalElement(at({0, 0}, {1, 1})), b);
  EXPECT_EQ(resolveIntervalElement(at({1, 1}, {0, 5})), c);  // clipped to the only position
  EXPECT_EQ(resolveIntervalElement(at({0, 0}, {0, 1})), inner0);
  EXPECT_EQ(resolveIntervalElement(at({0, 1}, {0, 0})), outer);
  EXPECT_TRUE(resolveIntervalElement(at({1, 1}, {3, 4})).isEmpty());
  EXPECT_EQ(resolveIntervalElement(addNode(dag, kind::kAtIntervalArray, kI, {outer})), outer);

  // A lookup in the middle is not descended into: its operands are not its
  // elements.
  const PNode picked = addNode(dag, kind::kAtIntervalArray, kI, {outer, addLeaf(dag, {0, 0})});
  const PNode throughLookup = addNode(dag, kind::kAtInterval, kI, {picked, addLeaf(dag, {1, 1})});
  EXPECT_EQ(resolveIntervalElement(throughLookup), picked);

  // The lookup sub resolves to inner0 and copies its hull, so the arrays are tightened from the
  // inside out first.
  tighten(inner0);
  tighten(inner1);
  tighten(outer);
  const PNode sub = addNode(dag, kind::kAtIntervalArray, kI, {outer, addLeaf(dag, {0, 0})});
  tighten(sub);
  EXPECT_TRUE(sameRecord(intervalArrayDomain(sub).elementBounds(), bounds({{0, 1}, {1, 2}, {1, 1}, kPresent})));
}

// --- Counts of computed collections ---

DoubleInterval countOf(PNode n) {
  const PDomain* d = n.domain();
  // The count sits in one of two unrelated domain classes. The kind is tested first because
  // static_cast checks nothing; a domain of any other kind is taken to be a CollectionDomain.
  if (d->kind() == PDomainKind::CountableArray) return static_cast<const CountableArrayDomain*>(d)->count();
  return static_cast<const CollectionDomain*>(d)->count();
}

// Builds a list or a set, depending on k. The count is restricted before the node is marked as
// unable to fail and its element bounds are refreshed.
PNode listOf(PDag& dag, NodeKind k, std::int64_t n, DoubleInterval count) {
  const PNode c = addCollectionDecision(dag, k, n);
  static_cast<CollectionDomain&>(*c.domain()).restrictCount(c, count);
  c.setFailable(false);
  RoundingModeGuard down(RoundingModeGuard::kDownward);
  c.refreshFloatBounds();  // the element values 0 .. n - 1
  return c;
}

// A set over 0 .. n - 1 holding exactly `values`.
PNode exactSet(PDag& dag, std::int64_t n, const std::vector<std::int64_t>& values) {
  // The count is taken from the size of the vector, so the values must be distinct and lie in 0 ..
  // n - 1; a duplicate would ask for more members than were given. The remaining values are then
  // excluded, which leaves nothing undecided: for n = 5 and {1, 2, 3} these are 0 and 4.
  const PNode s = listOf(dag, kind::kSet, n, {double(values.size()), double(values.size())});
  auto& d = static_cast<CollectionDomain&>(*s.domain());
  d.addInAll(s, values);
  std::vector<std::int64_t> out;
  for (std::int64_t v = 0; v < n; ++v) {
    if (std::find(values.begin(), values.end(), v) == values.end()) out.push_back(v);
  }
  d.addOutAll(s, out);
  return s;
}

TEST(DomainTighteningTest, ComputedCollectionsCountWhatTheirOperandsAllow) {
  PDag dag;
  const PNode list = listOf(dag, kind::kList, 10, {3, 5});
  const PNode distinct = addNode(dag, kind::kDistinct, kI, {list});
  tighten(distinct);
  EXPECT_TRUE(sameInterval(countOf(distinct), {3, 5}));

  const PNode set = listOf(dag, kind::kSet, 10, {2, 4});
  const PNode image = addNode(dag, kind::kFunDistinct, kI, {set, addLeaf(dag, {0, 1})});
  tighten(image);
  // The function yields only 0 or 1, which caps the image at two values however large the set is.
  // The set holds at least two elements, so the image has at least one.
  EXPECT_TRUE(sameInterval(countOf(image), {1, 2}));

  const PNode common =
      addNode(dag, kind::kIntersection, kI, {exactSet(dag, 5, {1, 2, 3}), exactSet(dag, 5, {2, 3, 4})});
  tighten(common);
  // Both sets are fully decided, so the count is exact: 2 and 3 are shared. In the union further
  // down, 1 is in both operands but counted once, leaving 0, 1, 4 and 5.
  EXPECT_TRUE(sameInterval(countOf(common), {2, 2}));

  const PNode nothing = dag.addNode(kind::kUnion, kI);
  tighten(nothing);
  EXPECT_TRUE(sameInterval(countOf(nothing), {0, 0}));

  const PNode both = addNode(dag, kind::kUnion, kI, {exactSet(dag, 6, {0, 1}), exactSet(dag, 6, {1, 4, 5})});
  tighten(both);
  EXPECT_TRUE(sameInterval(countOf(both), {4, 4}));

  const PNode sorted = addNode(dag, kind::kSort, kI, {list});
  tighten(sorted);
  EXPECT_TRUE(sameInterval(countOf(sorted), {3, 5}));
}

struct ElementCase {
  const char* name;
  DoubleInterval index;
  bool failable;
  DoubleInterval expected;
};

TEST(DomainTighteningTest, ACollectionPickedFromAFamilyTakesTheCountOfTheOnePicked) {
  // Only a fixed index that cannot fail passes on the count of the chosen set, [2, 4] for position
  // 1. An open or a failable index leaves the initial [0, 6], and a position past the family or no
  // index value at all empties the count.
  const std::vector<ElementCase> cases = {
      {"fixed index", {1, 1}, false, {2, 4}},         {"index past the family", {5, 5}, false, kEmpty},
      {"index without value", kEmpty, false, kEmpty}, {"failable index", {1, 1}, true, {0, 6}},
      {"open index", {0, 1}, false, {0, 6}},
  };
  for (const ElementCase& c : cases) {
    PDag dag;
    const PNode family = addCollectionFamily(dag, 6);
    family.addOperand(listOf(dag, kind::kSet, 6, {0, 1}));
    family.addOperand(listOf(dag, kind::kSet, 6, {2, 4}));
    const PNode index = addLeaf(dag, c.index);
    index.setFailable(c.failable);
    const PNode at = addNode(dag, kind::kAtSet, kI, {family, index});
    // Sets up the access node's domain over six values; tightening starts from the count [0, 6]
    // this leaves.
    initCollectionAccess(at, 6);
    tighten(at);
    EXPECT_TRUE(sameInterval(countOf(at), c.expected)) << c.name << ": " << text(countOf(at));
  }
}

TEST(DomainTighteningTest, AFamilyCountsTheCollectionsThatSurelyHoldOrExcludeEachValue) {
  PDag dag;
  const PNode full = addCollectionFamily(dag, 3);
  full.addOperand(listOf(dag, kind::kSet, 3, {3, 3}));
  full.addOperand(listOf(dag, kind::kSet, 3, {0, 3}));
  tighten(full);
  const auto& d = static_cast<const CollectionFamilyDomain&>(*full.domain());
  // A count of 3 over three values means that the first set surely holds them all, so each value
  // occurs at least once. The second set adds between 0 and 3 members, which gives the total [3,
  // 6].
  EXPECT_TRUE(sameInterval(d.nbInValues(), {3, 3}));
  EXPECT_EQ(d.globalOccurrence().lo, 1);
  EXPECT_TRUE(sameInterval(d.totalOccurrence(), {3, 6}));

  const PNode shared = addCollectionFamily(dag, 4);
  shared.addOperand(exactSet(dag, 4, {0, 1}));
  shared.addOperand(exactSet(dag, 4, {1}));
  tighten(shared);
  const auto& s = static_cast<const CollectionFamilyDomain&>(*shared.domain());
  // Value 1 is in both sets, hence not unique. Values 0 and 1 are the two in use, with 2 + 1 = 3
  // memberships, and values 2 and 3 are each excluded from both sets, which gives the maximum of
  // 2.
  EXPECT_TRUE(s.certainlyNonUniqueValues());
  EXPECT_TRUE(sameInterval(s.nbInValues(), {2, 2}));
  EXPECT_TRUE(sameInterval(s.totalOccurrence(), {3, 3}));
  EXPECT_EQ(s.maxNbForbiddenCollections(), 2);

  const PNode broken = addCollectionFamily(dag, 3);
  // A count of 5 to 6 cannot be met with three values, so this set has no valid state and the
  // family must become empty too.
  const PNode empty = listOf(dag, kind::kSet, 3, {5, 6});
  broken.addOperand(empty);
  tighten(broken);
  EXPECT_TRUE(broken.domain()->isEmpty());
}

// --- Failable elements ---

TEST(DomainTighteningTest, AnArrayRecordsThatNoElementCanFail) {
  PDag dag;
  const PNode safe = addNode(dag, kind::kArray, kI, {addLeaf(dag, {0, 1}), addLeaf(dag, {2, 3})});
  // The integer node is added without being marked as unable to fail, and that alone sets the flag
  // for the whole array.
  const PNode risky = addNode(dag, kind::kArray, kI, {addLeaf(dag, {0, 1}), dag.addNode(kind::kInteger, kI)});
  const PNode sorted = addNode(dag, kind::kSort, kI, {listOf(dag, kind::kList, 4, {0, 4})});
  for (PNode n : {safe, risky, sorted}) fillCollectionDomain(n, *n.domain());
  const auto flag = [](PNode n) { return static_cast<const ArrayDomain&>(*n.domain()).failableSubChild(); };
  EXPECT_FALSE(flag(safe));
  EXPECT_TRUE(flag(risky));
  EXPECT_FALSE(flag(sorted));

  const PNode again = addNode(dag, kind::kArray, kI, {addLeaf(dag, {0, 1})});
  // Works out the node's own failability and the array's flag in one call, without a separate
  // fillCollectionDomain.
  again.refreshFailableAndArrayDomain();
  EXPECT_FALSE(flag(again));
  EXPECT_FALSE(again.isFailable());  // the local rule proves that an array of safe elements cannot fail
}

}  // namespace
}  // namespace vorlan
