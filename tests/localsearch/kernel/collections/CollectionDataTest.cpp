/*
 * Tests the views that CollectionData gives over ranges, set and list decisions, tracked stores,
 * constant and run-length arrays, vectors, indexed subsets and aliases. A view is built from the
 * addresses of state that a test holds in local variables or in one of the small state structs, so
 * that state has to outlive the view. Several tests change the state afterwards and expect the
 * same view to show the change. The helpers at the top drain the visitor methods into vectors, so
 * tentative, committed, added and removed elements can be compared with plain lists. Some tests
 * read the same view through ValueSource as well, which has to agree with the view's own answers.
 */
#include "localsearch/kernel/collections/CollectionData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/BitsetCollectionCursor.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/solution/ValueSource.h"

namespace vorlan {
namespace CollectionDataTest {

// NaN is unequal to itself, so a result that has to be NaN is tested with std::isnan and not with
// EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Keeps the visiting order and any duplicates, so a comparison with the result pins down the order
// of the visit too.
std::vector<double> tentativeOf(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachTentative([&](double x) { out.push_back(x); });
  return out;
}
std::vector<double> committedOf(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachCommitted([&](double x) { out.push_back(x); });
  return out;
}
std::vector<double> addedOf(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachAdded([&](double x) { out.push_back(x); });
  return out;
}
std::vector<double> removedOf(const CollectionData<double>& view) {
  std::vector<double> out;
  view.forEachRemoved([&](double x) { out.push_back(x); });
  return out;
}
std::vector<std::int64_t> addedValuesOf(const CollectionData<double>& view) {
  std::vector<std::int64_t> out;
  view.forEachAddedValue([&](std::int64_t v) { out.push_back(v); });
  return out;
}
// Goes through the integer visitor, not the double one, so a value that loses bits on its way to
// std::int64_t shows up here.
std::vector<std::int64_t> removedValuesOf(const CollectionData<double>& view) {
  std::vector<std::int64_t> out;
  view.forEachRemovedValue([&](std::int64_t v) { out.push_back(v); });
  return out;
}
// Half open: iota(5, 15) gives the ten values 5 .. 14, and from >= to gives an empty vector.
std::vector<double> iota(std::int64_t from, std::int64_t to) {
  std::vector<double> out;
  for (std::int64_t k = from; k < to; ++k) out.push_back(static_cast<double>(k));
  return out;
}

// The state behind a Range view.
struct RangeState {
  // The first three fields are the tentative start, end and presence, the last three the committed
  // ones: {5, 15, true, 0, 10, true} is a range that moved from [0, 10) to [5, 15). The bounds are
  // doubles so that NaN can stand for an undefined bound.
  double ts, te;
  bool tp;
  double cs, ce;
  bool cp;

  // The pointers go in pairs, tentative then committed, for start, end and presence. That is not
  // the order in which the fields are declared, and as the bounds all have one type the compiler
  // would not notice a swap.
  CollectionData<double> view() const { return CollectionData<double>::ofRange({&ts, &cs, &te, &ce, &tp, &cp}); }
};

TEST(CollectionDataTest, NewViewsAreEmptyWithTheirElementType) {
  const CollectionData<double> numbers;
  const CollectionData<NodeId> nodes;
  const CollectionData<UndefinableVector<double>> vectors;
  EXPECT_EQ(numbers.representation(), CollectionRepresentation::Empty);
  EXPECT_EQ(numbers.elementType(), CollectionElementType::Numbers);
  EXPECT_EQ(nodes.elementType(), CollectionElementType::NodeIds);
  EXPECT_EQ(vectors.elementType(), CollectionElementType::Vectors);
  // A default view has an undefined size, not size 0. An absent range, by contrast, is a known
  // empty collection and reports 0.
  EXPECT_EQ(numbers.size(), kIntUndefined);
  EXPECT_TRUE(tentativeOf(numbers).empty());
  EXPECT_FALSE(numbers.containsCost().has_value());
  EXPECT_TRUE(std::isnan(numbers.valueAt(0)));
}

TEST(CollectionDataTest, CopyingAPointerArrayTakesItsVectorsOver) {
  const double a = 1, b = 2, ca = 3, cb = 4;
  // The view owns the two vectors of pointers, but not the doubles they point to; those stay with
  // the test.
  CollectionData<double> source = CollectionData<double>::ofPointerArray({&a, &b}, {&ca, &cb}, nullptr);
  CollectionData<double> target;
  target.copyFrom(source);
  ASSERT_EQ(target.representation(), CollectionRepresentation::PointerArray);
  EXPECT_EQ(target.size(), 2);
  EXPECT_EQ(tentativeOf(target), (std::vector<double>{1, 2}));
  EXPECT_EQ(committedOf(target), (std::vector<double>{3, 4}));
  // Positional reads use the tentative side: position 1 gives 2 from b, while the committed vector
  // holds 4 there.
  EXPECT_EQ(target.valueAt(1), 2);
  EXPECT_EQ(source.pointerArrayFields().tentative, nullptr);
  EXPECT_EQ(source.pointerArrayFields().committed, nullptr);
  EXPECT_EQ(source.pointerArrayFields().count, 0);
  // Copying over a PointerArray frees its vectors first (the sanitizer
  // build sees a leak or a double free otherwise).
  target.copyFrom(CollectionData<double>::ofPointerArray({&a}, {&ca}, nullptr));
  // The source was a temporary and is gone by now, so target can only go on reading if it took the
  // new vectors over.
  EXPECT_EQ(target.pointerArrayFields().count, 1);
  EXPECT_FALSE(target.contains(1));  // no membership on pointer arrays
  EXPECT_FALSE(target.isTrackable());
}

// One row of the range table: a state and what its view has to report. Added elements are in the
// tentative range but not in the committed one, removed elements the reverse. Presence counts as
// well, so a range that became absent removes all its elements although its bounds did not change.
struct RangeCase {
  const char* name;
  RangeState state;
  std::int64_t size;
  bool undefined;
  std::vector<double> tentative;
  std::vector<double> added;
  std::vector<double> removed;
};

TEST(CollectionDataTest, RangesGiveSizeElementsAndTheirChanges) {
  // A fractional end is cut to a whole number: [2, 7.5) has size 5 and stops at 6, as if the end
  // were 7. A start above the end gives size 0, not a negative one. Where the old and new range do
  // not touch, as in [0, 3) to [7, 9), the gap 3 .. 6 is neither added nor removed.
  const std::vector<RangeCase> cases = {
      {"present [2, 5)", {2, 5, true, 2, 5, true}, 3, false, {2, 3, 4}, {}, {}},
      {"absent", {2, 5, false, 2, 5, false}, 0, false, {}, {}, {}},
      {"start above end", {5, 3, false, 5, 3, false}, 0, false, {}, {}, {}},
      {"undefined start", {kNaN, 5, true, kNaN, 5, true}, kIntUndefined, true, {}, {}, {}},
      {"fractional end", {2, 7.5, true, 2, 7.5, true}, 5, false, {2, 3, 4, 5, 6}, {}, {}},
      {"[0, 10) to [5, 15)", {5, 15, true, 0, 10, true}, 10, false, iota(5, 15), iota(10, 15), iota(0, 5)},
      {"[0, 3) to [7, 9)", {7, 9, true, 0, 3, true}, 2, false, {7, 8}, {7, 8}, {0, 1, 2}},
      {"grown [4, 10) to [2, 12)", {2, 12, true, 4, 10, true}, 10, false, iota(2, 12), {2, 3, 10, 11}, {}},
      {"right by 2", {6, 12, true, 4, 10, true}, 6, false, iota(6, 12), {10, 11}, {4, 5}},
      {"became absent", {4, 10, false, 4, 10, true}, 0, false, {}, {}, iota(4, 10)},
      {"became present", {4, 6, true, 4, 10, false}, 2, false, {4, 5}, {4, 5}, {}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CollectionData<double> view = c.state.view();
    EXPECT_EQ(view.size(), c.size);
    EXPECT_EQ(ValueSource::size(view), c.size);
    EXPECT_EQ(view.isUndefined(), c.undefined);
    EXPECT_EQ(ValueSource::isUndefined(view), c.undefined);
    // For an undefined range the tentative visit is left unchecked, but the added and removed
    // visits still have to come out empty.
    if (!c.undefined) {
      EXPECT_EQ(tentativeOf(view), c.tentative);
    }
    EXPECT_EQ(addedOf(view), c.added);
    EXPECT_EQ(removedOf(view), c.removed);
    EXPECT_TRUE(view.isTrackable());
    EXPECT_EQ(view.containsCost(), 2);
    for (std::size_t i = 0; i < c.tentative.size(); ++i) {
      if (!c.undefined) {
        EXPECT_EQ(view.valueAt(static_cast<std::int64_t>(i)), c.tentative[i]);
      }
    }
    // This is the first position past the end. For the empty, absent and undefined rows it is 0,
    // so even the first read has to give NaN.
    EXPECT_TRUE(std::isnan(view.valueAt(static_cast<std::int64_t>(c.tentative.size()))));
    EXPECT_TRUE(std::isnan(ValueSource::doubleAt(view, static_cast<std::uint32_t>(c.tentative.size()))));
    EXPECT_TRUE(std::isnan(view.valueAt(-1)));
  }
}

TEST(CollectionDataTest, RangeMembershipUsesTheRealBounds) {
  const RangeState s{0, 5, true, 2, 5, true};
  const CollectionData<double> view = s.view();
  EXPECT_TRUE(view.contains(2.7));
  EXPECT_TRUE(view.contains(0));
  EXPECT_FALSE(view.contains(5));
  EXPECT_FALSE(view.contains(kNaN));
  EXPECT_FALSE(view.contains(kInf));
  // The tentative range is [0, 5) and the committed one [2, 5), so 1 is a member on the tentative
  // side only.
  EXPECT_FALSE(view.containsCommitted(1));
  EXPECT_TRUE(view.containsValue(4));
  EXPECT_FALSE(view.containsValue(kIntUndefined));
  EXPECT_FALSE(view.containsValue(kIntPlusInfinity));
  EXPECT_TRUE(view.hasMemberIndex(2));
  // hasMemberIndex answers from the committed range: 1 is inside [0, 5) but not inside [2, 5).
  EXPECT_FALSE(view.hasMemberIndex(1));
  EXPECT_EQ(view.positionOf(3), kIntUndefined);  // a range has no positions here
  const RangeState absent{2, 5, false, 2, 5, false};
  // 3 lies between the bounds, but an absent range has no members whatever its bounds are.
  EXPECT_FALSE(absent.view().contains(3));
}

// A set decision over 0 .. n - 1 with its committed bits and toggles.
struct SetState {
  // A set toggle bit means that the tentative membership is the opposite of the committed one, so
  // the tentative set is committed XOR toggle. A committed value that is toggled is out, an
  // uncommitted one that is toggled is in.
  KernelBitset committed, toggle;
  BitsetCollectionCursor cursor;
  // Holds each toggled value once, including values toggled back to where they began. A reader
  // therefore has to look at the toggle bit before it counts an entry as a change.
  std::vector<std::uint64_t> touched;
  std::uint32_t n = 0;
  std::int64_t committedCount = 0, tentativeCount = 0;

  SetState(std::uint32_t size, const std::vector<std::uint32_t>& members, const std::vector<std::uint32_t>& toggled)
      : n(size) {
    committed.resize(n);
    toggle.resize(n);
    for (std::uint32_t v : members) committed.set(v);
    // Counts the list, not the bits, so members must not name a value twice.
    committedCount = tentativeCount = static_cast<std::int64_t>(members.size());
    for (std::uint32_t v : toggled) {
      // A second toggle of a value cancels the first, but the value stays in touched.
      if (toggle.test(v)) {
        toggle.reset(v);
      } else {
        toggle.set(v);
      }
      if (std::find(touched.begin(), touched.end(), v) == touched.end()) touched.push_back(v);
    }
    for (std::uint64_t v : touched) {
      // Only values still toggled move the count: a committed one leaves (-1), another enters
      // (+1). For members {1, 4} and toggles {4, 7, 3, 3} this gives 2 - 1 + 1 = 2, as 3 is
      // touched but no longer toggled.
      if (toggle.test(static_cast<std::uint32_t>(v))) tentativeCount += committed.test(static_cast<std::uint32_t>(v)) ? -1 : 1;
    }
    // The cursor is tied to the committed bitset of this very object. A copy of a SetState would
    // carry a cursor that still points at the first object's bits.
    cursor.attach(&committed);
  }
  CollectionData<double> view() {
    return CollectionData<double>::ofSetDecision({&committed, &toggle, &cursor, &touched, &n, &committedCount, &tentativeCount});
  }
};

TEST(CollectionDataTest, SetDecisionMembershipTruncatesAndRejectsSpecials) {
  SetState s(6, {2}, {});
  const CollectionData<double> view = s.view();
  struct Case {
    double x;
    bool member;
  };
  // 2.7 is read as 2 and so is a member; 6 is the first value outside 0 .. 5. NaN and the
  // infinities have no integer value, and converting them to an integer type is undefined
  // behaviour in C++, so they have to be told apart before any conversion.
  const std::vector<Case> cases = {{2, true}, {2.7, true}, {3, false}, {-1, false}, {kNaN, false},
                                   {-kInf, false}, {kInf, false}, {6, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(view.contains(c.x), c.member) << c.x;
    // Nothing is toggled, so one expected column serves both the tentative and the committed test.
    EXPECT_EQ(view.containsCommitted(c.x), c.member) << c.x;
  }
  EXPECT_FALSE(view.containsValue(-1));
  EXPECT_FALSE(view.containsValue(6));
  // A set keeps no order: a position is undefined even for the member 2, and a positional read
  // gives NaN.
  EXPECT_EQ(view.positionOf(2), kIntUndefined);
  EXPECT_TRUE(std::isnan(view.valueAt(0)));
}

TEST(CollectionDataTest, SetDecisionVisitsFollowTheToggles) {
  // Committed {1, 4}; 4 toggled out, 7 in, 3 in and back out.
  SetState s(10, {1, 4}, {4, 7, 3, 3});
  const CollectionData<double> view = s.view();
  EXPECT_EQ(tentativeOf(view), (std::vector<double>{1, 7}));
  EXPECT_EQ(committedOf(view), (std::vector<double>{1, 4}));
  // 3 is still in the touched list, but its toggle bit is clear again, so it is reported neither
  // here nor among the removed values.
  EXPECT_EQ(addedOf(view), (std::vector<double>{7}));
  EXPECT_EQ(removedOf(view), (std::vector<double>{4}));
  EXPECT_EQ(addedValuesOf(view), (std::vector<std::int64_t>{7}));
  EXPECT_EQ(view.size(), 2);
  EXPECT_TRUE(view.containsValue(7));
  // hasMemberIndex reads the committed bits. For 7 and 4 it gives the opposite of containsValue,
  // since 7 has only entered tentatively and 4 has only left tentatively.
  EXPECT_FALSE(view.hasMemberIndex(7));
  EXPECT_TRUE(view.hasMemberIndex(4));
  EXPECT_FALSE(view.containsValue(4));
  std::vector<std::int64_t> all;
  ValueSource::collectAll(view, all);
  EXPECT_EQ(all, (std::vector<std::int64_t>{1, 7}));
  // Without positions there is no element 0 to return, so the answer is kNoNodeId.
  EXPECT_EQ(ValueSource::indexRange(view, 0), kNoNodeId);
}

// A hash-counts result store.
struct HashState {
  TrackedValueSet store;
  HashState() {
    store.kind = TrackedValueSet::Kind::HashCounts;
    store.trackChanges = true;
  }
};

TEST(CollectionDataTest, HashCountsStoreKeepsFullValuesInItsTouchedList) {
  HashState s;
  const double big = 1099511627776.0 + 3;  // 2^40 + 3: its low 32 bits alone read 3
  // The maps go from a value to its count, and the view works by key: big has count 2 but is
  // removed once, and the committed size is 3, not 4.
  s.store.committedCounts = {{-5, 1}, {2, 1}, {big, 2}};
  s.store.tentativeCounts = {{2, 1}, {3, 1}, {-7, 1}, {0.5, 1}};
  // Pushed out of order, with 3 twice and with 2, which both maps hold. The change visits have to
  // come out ascending, with 3 once and without 2.
  for (double v : {big, -5.0, 3.0, -7.0, 3.0, 0.5, 2.0}) s.store.touchedValues.push(v);
  s.store.dirty = true;
  const CollectionData<double> view(s.store);
  ASSERT_EQ(view.representation(), CollectionRepresentation::HashCountsStore);
  EXPECT_TRUE(view.isTrackable());
  EXPECT_EQ(addedOf(view), (std::vector<double>{-7, 0.5, 3}));
  // The visit through the const view has sorted the store's touched list in place and dropped its
  // duplicates, so reading changes writes to the shared store.
  EXPECT_TRUE(s.store.touchedValues.sortedUnique);
  EXPECT_EQ(removedOf(view), (std::vector<double>{-5, big}));
  // 2^40 + 3 fits a double exactly, so the integer visitor can give 1099511627779 with nothing
  // lost. Cut to 32 bits it would read 3, which is a tentative member.
  EXPECT_EQ(removedValuesOf(view), (std::vector<std::int64_t>{-5, 1099511627779}));
  EXPECT_EQ(view.size(), 4);
  EXPECT_TRUE(view.contains(0.5));
  EXPECT_FALSE(view.contains(-5));
  EXPECT_TRUE(view.containsCommitted(-5));
  EXPECT_FALSE(view.contains(2.7));  // exact keys: 2 is held, 2.7 is not
  // With the dirty flag clear the tentative reads use the committed map.
  s.store.dirty = false;
  EXPECT_TRUE(view.contains(-5));
  EXPECT_TRUE(addedOf(view).empty());
  EXPECT_EQ(view.size(), 3);
  s.store.trackChanges = false;
  EXPECT_TRUE(view.isTrackable());  // the flag was copied when the view was built
}

TEST(CollectionDataTest, DenseRangeStoreReadsMinPlusPosition) {
  TrackedValueSet store;
  store.kind = TrackedValueSet::Kind::DenseRange;
  store.min = -3;
  store.max = 4;
  // Position p stands for the value min + p, so the values -3 .. 4 need 4 - (-3) + 1 = 8 bits.
  store.committedBits.resize(8);
  store.tentativeBits.resize(8);
  store.committedBits.set(0);  // -3
  store.committedBits.set(5);  // 2
  store.tentativeBits.set(5);
  store.tentativeBits.set(7);  // 4
  // These are positions, not values. Position 6, the value 3, is touched but set on neither side,
  // so no visit reports it.
  store.touchedPositions = {0, 7, 6};
  store.committedCount = 2;
  store.tentativeCount = 2;
  const CollectionData<double> view(store);
  ASSERT_EQ(view.representation(), CollectionRepresentation::DenseRangeStore);
  // trackChanges was not set on this store. The added and removed visits below still work from the
  // touched positions.
  EXPECT_FALSE(view.isTrackable());
  EXPECT_EQ(tentativeOf(view), (std::vector<double>{2, 4}));
  EXPECT_EQ(committedOf(view), (std::vector<double>{-3, 2}));
  EXPECT_EQ(addedOf(view), (std::vector<double>{4}));
  EXPECT_EQ(removedOf(view), (std::vector<double>{-3}));
  // 4.5 is cut to 4, which is position 7 and set; 5 is above max.
  EXPECT_TRUE(view.contains(4.5));
  EXPECT_FALSE(view.contains(5));
  EXPECT_FALSE(view.contains(kNaN));
  EXPECT_TRUE(view.hasMemberIndex(2));
  // The view reads the store at each call, so a change made after it was built shows at once. The
  // undefined element is tentative only: isUndefined sees it, hasUndefined does not.
  store.tentativeUndefined = 1;
  EXPECT_TRUE(view.isUndefined());
  EXPECT_FALSE(view.hasUndefined());
  TrackedValueSet childView;
  // A store left in its default kind gives an Empty view.
  EXPECT_EQ(CollectionData<double>(childView).representation(), CollectionRepresentation::Empty);
}

TEST(CollectionDataTest, ConstArraysReadNaNOutsideAndUseTheirDomain) {
  const std::vector<double> values = {3, 5, 7, 5};
  KernelBitset bits;
  bits.resize(5);
  // Bit v - 3 stands for the value v, in line with the lower bound 3 given to overBitset. The
  // values 3, 5, 7, 5 set bits 0, 2 and 4.
  for (double v : values) bits.set(static_cast<std::uint32_t>(v - 3));
  const IntValueDomain domain = IntValueDomain::overBitset(3, 7, &bits);
  const CollectionData<double> integers = CollectionData<double>::ofConstArray({&domain, 4, values.data()});
  EXPECT_EQ(integers.size(), 4);
  EXPECT_EQ(integers.valueAt(3), 5);
  EXPECT_TRUE(std::isnan(integers.valueAt(4)));
  EXPECT_TRUE(std::isnan(integers.valueAt(-1)));
  EXPECT_TRUE(std::isnan(integers.valueAtDouble(kNaN)));
  // A fractional index is cut, not rounded: 2.9 reads position 2.
  EXPECT_EQ(integers.valueAtDouble(2.9), 7);
  EXPECT_TRUE(std::isnan(integers.valueAtDouble(-1)));
  EXPECT_TRUE(integers.contains(7));
  EXPECT_FALSE(integers.contains(4));
  // A test against the bitset costs one step however long the array is. The array without a domain
  // further down reports its length instead.
  EXPECT_EQ(integers.containsCost(), 1);
  // 5 stands at positions 1 and 3, and the first one is given. A value that is not there gives -1,
  // while asking for the undefined value gives kIntUndefined.
  EXPECT_EQ(integers.positionOf(5), 1);  // the array position, though the domain keeps a bitset
  EXPECT_EQ(integers.positionOf(4), -1);
  EXPECT_EQ(integers.positionOf(kIntUndefined), kIntUndefined);
  EXPECT_EQ(tentativeOf(integers), values);
  EXPECT_EQ(committedOf(integers), values);
  EXPECT_TRUE(addedOf(integers).empty());
  EXPECT_TRUE(integers.isTrackable());

  const std::vector<double> floats = {0.5, 1000000};
  const CollectionData<double> noDomain = CollectionData<double>::ofConstArray({nullptr, 2, floats.data()});
  EXPECT_TRUE(noDomain.contains(1000000.5));  // within 1e-6 relative
  // Near 1000000 the tolerance is about 1, so a distance of 0.5 matches and a distance of 3 does
  // not.
  EXPECT_FALSE(noDomain.contains(1000003));
  EXPECT_EQ(noDomain.containsCost(), 2);
  EXPECT_EQ(noDomain.positionOf(1000000), 1);

  // A domain kept as a list costs its length and gives list positions.
  const std::vector<double> listed = {9, 6};
  const IntValueDomain listDomain = IntValueDomain::overList(6, 9, listed.data(), 2);
  const CollectionData<double> overList = CollectionData<double>::ofConstArray({&listDomain, 2, listed.data()});
  EXPECT_EQ(overList.containsCost(), 2);
  EXPECT_EQ(overList.positionOf(6), 1);
  // 7 is within the bounds 6 .. 9, but bounds alone make no member: it also has to be in the list.
  EXPECT_FALSE(overList.containsValue(7));
  EXPECT_TRUE(overList.hasMemberIndex(9));
}

using CompactRun = NodeCompactArrayStructure::Run;

TEST(CollectionDataTest, CompactArraysAnswerEveryPositionFromTheirRuns) {
  // A run is {start, value} and reaches to the next run's start. The last entry only closes the
  // array, and its start is the length. Here positions 0 .. 2 read 1 and positions 3 .. 9 read 8.
  const std::vector<CompactRun> runs = {{0, 1}, {3, 8}, {10, 0}};
  const CollectionData<double> view = CollectionData<double>::ofCompactArray({&runs, true});
  EXPECT_EQ(view.size(), 10);
  EXPECT_EQ(view.valueAt(2), 1);
  for (std::int64_t i = 3; i < 10; ++i) EXPECT_EQ(view.valueAt(i), 8);
  EXPECT_TRUE(std::isnan(view.valueAt(10)));
  EXPECT_EQ(tentativeOf(view).size(), 10u);
  // The cost counts the two runs, not the ten positions.
  EXPECT_EQ(view.containsCost(), 2);
  EXPECT_EQ(view.positionOf(8), 3);
  EXPECT_EQ(view.positionOf(0), -1);  // the closing entry is no run

  // 300 runs: the halving search agrees with a scan.
  std::vector<CompactRun> many;
  // The starts are 0, 4, 6, 10, 12 and so on, so run lengths alternate between 4 and 2. Dividing a
  // position by 3 would not find its run: position 3 still belongs to run 0.
  for (std::int64_t r = 0; r < 300; ++r) many.push_back({r * 3 + (r % 2), static_cast<double>(r)});
  many.front().start = 0;
  many.push_back({900, 0});
  const CollectionData<double> large = CollectionData<double>::ofCompactArray({&many, true});
  for (std::int64_t i = 0; i < 900; ++i) {
    // The scan may not step onto the closing entry: with 301 entries the bound r + 2 < 301 lets r
    // grow to 299, the last real run.
    std::size_t r = 0;
    while (r + 2 < many.size() && many[r + 1].start <= i) ++r;
    ASSERT_EQ(large.valueAt(i), many[r].value) << "position " << i;
  }
}

TEST(CollectionDataTest, IntegerCompactArraysCompareExactlyFloatArraysWithinTolerance) {
  // Integer arrays read a value in the integer value space, as a value
  // domain does (1.01 tests 1); float arrays compare within 1e-6.
  const std::vector<CompactRun> runs = {{0, 1000000}, {4, 1}, {6, 0}};
  const CollectionData<double> integers = CollectionData<double>::ofCompactArray({&runs, true});
  const CollectionData<double> floats = CollectionData<double>::ofCompactArray({&runs, false});
  struct Case {
    double x;
    bool integerMember, floatMember;
  };
  // The integer array cuts 1.0000005 and 1.01 to 1, which it holds, but 1000001 is another whole
  // number than 1000000. For the float array 1000001 is one part in a million away and matches,
  // while 1.01 is off by a hundredth and does not.
  const std::vector<Case> cases = {{1000000, true, true}, {1000001, false, true}, {1.0000005, true, true},
                                   {1.01, true, false},  {kNaN, false, false},   {999997, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(integers.contains(c.x), c.integerMember) << c.x;
    EXPECT_EQ(floats.contains(c.x), c.floatMember) << c.x;
  }
  EXPECT_FALSE(integers.containsValue(1000001));
  EXPECT_EQ(integers.positionOf(1000001), -1);
  // positionOf follows the same comparison as contains, so 1000001 finds the run of 1000000 that
  // starts at position 0.
  EXPECT_EQ(floats.positionOf(1000001), 0);
  EXPECT_EQ(integers.positionOf(1), 4);
}

TEST(CollectionDataTest, AliasesAreFollowedToTheEnd) {
  const std::vector<double> values = {4, 9, 2};
  const CollectionData<double> array = CollectionData<double>::ofConstArray({nullptr, 3, values.data()});
  const CollectionDataBase* toArray = &array;
  // The first two arguments are the addresses of the tentative and the committed target pointer,
  // not the targets themselves, so toArray has to live as long as the alias.
  const CollectionData<double> inner = CollectionData<double>::ofAlias({&toArray, &toArray, 3, true});
  const CollectionDataBase* toInner = &inner;
  const CollectionData<double> outer = CollectionData<double>::ofAlias({&toInner, &toInner, 0, false});
  EXPECT_EQ(outer.size(), 3);
  EXPECT_EQ(outer.valueAt(1), 9);
  EXPECT_EQ(outer.valueAtB(2), 2);
  EXPECT_TRUE(outer.contains(2));
  EXPECT_TRUE(outer.containsCommitted(9));
  EXPECT_TRUE(outer.containsValue(4));
  EXPECT_FALSE(outer.hasMemberIndex(4));  // no committed membership through an alias
  EXPECT_EQ(outer.positionOf(2), 2);
  EXPECT_EQ(tentativeOf(outer), values);
  EXPECT_EQ(committedOf(outer), values);
  EXPECT_EQ(inner.containsCost(), 3);
  // outer has no cost although its target inner reports 3: the cost is not looked up along the
  // chain, unlike size, elements and membership.
  EXPECT_FALSE(outer.containsCost().has_value());
  EXPECT_FALSE(outer.isUndefined());
  EXPECT_FALSE(outer.isTrackable());
}

TEST(CollectionDataTest, AnAliasWithANullTargetIsUndefinedAndHoldsNothing) {
  const std::vector<double> values = {1};
  const CollectionData<double> array = CollectionData<double>::ofConstArray({nullptr, 1, values.data()});
  const CollectionDataBase* none = nullptr;
  const CollectionDataBase* some = &array;
  // Only the committed side lacks a target. The view is defined, since its tentative side has one,
  // but hasUndefined reports the gap and the committed reads find nothing.
  const CollectionData<double> alias = CollectionData<double>::ofAlias({&some, &none, 0, false});
  EXPECT_FALSE(alias.isUndefined());
  EXPECT_TRUE(alias.hasUndefined());
  EXPECT_TRUE(alias.contains(1));
  EXPECT_FALSE(alias.containsCommitted(1));
  EXPECT_TRUE(committedOf(alias).empty());
  const CollectionData<double> empty = CollectionData<double>::ofAlias({&none, &none, 0, false});
  EXPECT_TRUE(empty.isUndefined());
  EXPECT_TRUE(ValueSource::isUndefined(empty));
  EXPECT_FALSE(empty.contains(1));
  EXPECT_FALSE(empty.containsValue(1));
  // With no target the position is undefined, which differs from the -1 that an array gives for a
  // value it does not hold.
  EXPECT_EQ(empty.positionOf(1), kIntUndefined);
  EXPECT_TRUE(std::isnan(empty.valueAt(0)));
}

TEST(CollectionDataTest, VectorsAndVectorPairsReadTheRightState) {
  UndefinableVector<double> single{{1.5, 2, 2}, false};
  const CollectionData<double> vector = CollectionData<double>::ofVector({&single});
  EXPECT_TRUE(vector.contains(1.5));
  // A vector compares exactly. 1.5000001 is less than 1e-6 away from 1.5 in relative terms, so a
  // tolerant comparison would have accepted it.
  EXPECT_FALSE(vector.contains(1.5000001));
  EXPECT_EQ(vector.containsCost(), kIntPlusInfinity);
  EXPECT_EQ(vector.positionOf(2), 1);
  // The integer read cuts 1.5 to 1; past the end there is kIntUndefined.
  EXPECT_EQ(vector.intValueAt(0), 1);
  EXPECT_EQ(vector.intValueAt(3), kIntUndefined);
  // The view reads the vector in place, so position 3, past the end a moment ago, now exists.
  single.values.push_back(1e300);
  EXPECT_EQ(vector.intValueAt(3), kIntUndefined);  // does not fit
  single.undefined = true;
  EXPECT_TRUE(vector.isUndefined());
  EXPECT_TRUE(vector.hasUndefined());

  std::vector<double> committed = {1, 2}, tentative = {1, 2, 3};
  bool cu = false, tu = false, modified = true;
  const CollectionData<double> pair = CollectionData<double>::ofVectorPair({&committed, &tentative, &cu, &tu, &modified});
  EXPECT_EQ(pair.size(), 3);
  EXPECT_EQ(pair.valueAt(2), 3);
  EXPECT_EQ(tentativeOf(pair), tentative);
  EXPECT_EQ(committedOf(pair), committed);
  // A vector pair offers no membership: the answer is false for 1, which both vectors hold, and no
  // cost is given. A false here does not mean that the value is missing.
  EXPECT_FALSE(pair.contains(1));
  EXPECT_FALSE(pair.containsCost().has_value());
  // The order matters: once the flag is clear, both vectors already hold {1, 2, 3}, so a read
  // gives the same elements from either one. Clearing it first would leave a moment with nothing
  // pending and committed still at {1, 2}.
  committed = tentative;  // commit: the owner copies, then clears the flag
  modified = false;
  EXPECT_EQ(pair.size(), 3);
  EXPECT_EQ(tentativeOf(pair), committed);
}

TEST(CollectionDataTest, ValueSourceSizesNodeIdViewsAndRaisesForOthers) {
  const std::vector<NodeId> children = {7, 3, 9};
  const CollectionData<NodeId> nodes = CollectionData<NodeId>::ofConstArray({nullptr, 3, children.data()});
  EXPECT_EQ(nodes.size(), 3);
  EXPECT_EQ(ValueSource::collectionSize(nodes), 3);
  EXPECT_EQ(ValueSource::indexRange(nodes, 1), 3u);
  // Positions on either side of 0 .. 2 give kNoNodeId instead of raising.
  EXPECT_EQ(ValueSource::indexRange(nodes, 3), kNoNodeId);
  EXPECT_EQ(ValueSource::indexRange(nodes, -1), kNoNodeId);
  EXPECT_EQ(nodes.nodeAtDouble(2.9), 9u);
  EXPECT_EQ(nodes.nodeAtDouble(3), kNoNodeId);
  EXPECT_EQ(nodes.nodeAtDouble(kNaN), kNoNodeId);

  const CollectionDataBase* toNodes = &nodes;
  const CollectionData<NodeId> alias = CollectionData<NodeId>::ofAlias({&toNodes, &toNodes, 0, false});
  EXPECT_EQ(alias.size(), 3);
  EXPECT_EQ(alias.nodeAtDouble(0), 7u);

  // An alias of node ids over a view of numbers is sized as numbers.
  const RangeState r{2, 5, true, 2, 5, true};
  const CollectionData<double> range = r.view();
  const CollectionDataBase* toRange = &range;
  const CollectionData<NodeId> toNumbers = CollectionData<NodeId>::ofAlias({&toRange, &toRange, 0, false});
  EXPECT_EQ(toNumbers.size(), 3);

  const std::string message = "This collection implementation does not support this cvtype.";
  // Both entries are the same range of numbers seen through the base type, so the call has to tell
  // the element type at run time.
  for (const CollectionDataBase* view : {static_cast<const CollectionDataBase*>(&range), toRange}) {
    try {
      ValueSource::collectionSize(*view);
      ADD_FAILURE() << "no error";
    } catch (const KernelError& e) {
      // The text is compared in full, so rewording the message in the kernel breaks this test.
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_THROW(ValueSource::indexRange(*view, 0), KernelError);
  }
  // An Empty view of node ids does not raise: its size is undefined and it has no element 0.
  EXPECT_EQ(ValueSource::collectionSize(CollectionData<NodeId>()), kIntUndefined);
  EXPECT_EQ(ValueSource::indexRange(CollectionData<NodeId>(), 0), kNoNodeId);
}

// A list decision's view state, filled from a committed and a tentative
// list by the owner's protocol: one entry per value that moved, entered or
// left (position -1), touched in entry order.
struct ListState {
  std::vector<std::int64_t> committed;
  // For each position an index into entries, or -1 where the committed element still stands.
  std::vector<std::int32_t> positionEntry;
  // For each value an index into entries, or kNoListEntry for a value that kept its place or is in
  // neither list.
  std::vector<std::uint32_t> valueEntry;
  std::vector<ListChangeEntry> entries;
  std::vector<std::uint32_t> touched;
  ListPositionMap committedPosition;
  KernelBitset members;
  // The tentative length. It is kept apart because positionEntry covers the longer of the two
  // lists.
  std::uint32_t length = 0;
  std::uint32_t n = 0;

  // Both lists must hold distinct values in 0 .. domain - 1. The tables are indexed by value, so a
  // repeated value would overwrite what was noted for its first occurrence.
  ListState(std::uint32_t domain, const std::vector<std::int64_t>& before, const std::vector<std::int64_t>& after)
      : committed(before), valueEntry(domain, ListDecisionFields::kNoListEntry), length(static_cast<std::uint32_t>(after.size())), n(domain) {
    members.resize(n);
    for (std::size_t p = 0; p < before.size(); ++p) {
      members.set(static_cast<std::uint32_t>(before[p]));
      committedPosition[static_cast<std::uint32_t>(before[p])] = static_cast<std::uint32_t>(p);
    }
    // When the list shrinks, the slots past the new length stay at -1 too, so -1 alone does not
    // say that a position exists; length has to be checked first.
    positionEntry.assign(std::max(before.size(), after.size()), -1);
    for (std::size_t p = 0; p < after.size(); ++p) {
      if (p < before.size() && before[p] == after[p]) continue;
      record(static_cast<std::int64_t>(p), after[p]);
      positionEntry[p] = static_cast<std::int32_t>(entries.size() - 1);
    }
    // Values that left get an entry but no position slot. For [4, 7, 1] to [1, 7] the entries are
    // {0, 1} and {-1, 4}, positionEntry is 0, -1, -1 and touched is 1, 4.
    for (std::int64_t v : before) {
      if (std::find(after.begin(), after.end(), v) == after.end()) record(-1, v);
    }
  }
  void record(std::int64_t position, std::int64_t value) {
    entries.push_back({position, value});
    valueEntry[static_cast<std::size_t>(value)] = static_cast<std::uint32_t>(entries.size() - 1);
    touched.push_back(static_cast<std::uint32_t>(value));
  }
  ListDecisionFields fields() const {
    return {&committed, &positionEntry, &valueEntry, &entries, &touched, &committedPosition, &members, &length, &n};
  }
  CollectionData<double> view() const { return CollectionData<double>::ofListDecision(fields()); }
};

TEST(CollectionDataTest, ListViewsReadTentativeElementsAndPositions) {
  // Committed [4, 7, 1]; position 0 set to 1 and the list cut to 2: [1, 7].
  const ListState s(10, {4, 7, 1}, {1, 7});
  const CollectionData<double> view = s.view();
  EXPECT_EQ(view.size(), 2);
  EXPECT_EQ(tentativeOf(view), (std::vector<double>{1, 7}));
  EXPECT_EQ(committedOf(view), (std::vector<double>{4, 7, 1}));
  // 1 has an entry with its new position 0. 7 has no entry, so its committed position 1 stands. 4
  // has an entry with position -1, which means that it left.
  EXPECT_EQ(view.listPositionOf(1), 0);
  EXPECT_EQ(view.listPositionOf(7), 1);
  EXPECT_EQ(view.listPositionOf(4), -1);
  // 10 and -1 lie outside the domain 0 .. 9 and count as not found.
  EXPECT_EQ(view.listPositionOf(10), -1);
  EXPECT_EQ(view.listPositionOf(-1), -1);
  EXPECT_EQ(view.positionOf(7), 1);
  EXPECT_EQ(view.positionOf(kIntUndefined), kIntUndefined);
  EXPECT_EQ(removedOf(view), (std::vector<double>{4}));
  EXPECT_TRUE(addedOf(view).empty());  // 1 moved, it did not enter
  EXPECT_TRUE(view.contains(1));
  EXPECT_FALSE(view.contains(4));
  EXPECT_TRUE(view.containsCommitted(4));
  EXPECT_TRUE(view.hasMemberIndex(1));
  EXPECT_EQ(view.valueAt(1), 7);
  EXPECT_TRUE(std::isnan(view.valueAt(2)));
  EXPECT_EQ(view.intValueAt(2), 1);  // the committed list
  // Unlike intValueAt above, intAt follows the tentative list: position 0 gives the new 1, and
  // position 2 is past the length 2.
  EXPECT_EQ(ValueSource::intAt(s.fields(), 0), 1);
  EXPECT_EQ(ValueSource::intAt(s.fields(), 2), kIntUndefined);
  EXPECT_EQ(view.containsCost(), 10);
}

TEST(CollectionDataTest, DoubleAtIntMapsTheReservedCodes) {
  struct Case {
    std::int64_t stored;
    double expected;
  };
  const std::vector<Case> cases = {{kIntPlusInfinity, kInf}, {kIntMinusInfinity, -kInf}, {5, 5}};
  for (const Case& c : cases) {
    const std::vector<std::int64_t> committed = {c.stored};
    const std::vector<std::int32_t> positionEntry;
    const std::vector<std::uint32_t> valueEntry;
    const std::vector<ListChangeEntry> entries;
    const std::uint32_t length = 1, n = 0;
    // positionEntry is empty, so position 0 has no change entry and the committed value is read.
    // The null pointers stand for tables that this read does not need.
    const ListDecisionFields list{&committed, &positionEntry, &valueEntry, &entries, nullptr, nullptr, nullptr, &length, &n};
    EXPECT_EQ(ValueSource::doubleAtInt(list, 0), c.expected);
  }
  // Kept out of the table above because the expected NaN would fail EXPECT_EQ even against a NaN
  // result.
  const std::vector<std::int64_t> committed = {kIntUndefined};
  const std::vector<std::int32_t> positionEntry;
  const std::vector<ListChangeEntry> entries;
  const std::uint32_t length = 1, n = 0;
  const ListDecisionFields list{&committed, &positionEntry, nullptr, &entries, nullptr, nullptr, nullptr, &length, &n};
  EXPECT_TRUE(std::isnan(ValueSource::doubleAtInt(list, 0)));
  EXPECT_TRUE(std::isnan(ValueSource::doubleAtInt(list, 1)));
}

TEST(CollectionDataTest, IndexedSubsetsReadIntegerValues) {
  HashedDoubleSet table;
  // The bitsets name a candidate by its insertion index: bit 0 is 4, bit 1 is 9 and bit 2 is 2.5.
  for (double v : {4.0, 9.0, 2.5}) table.insert(v);
  KernelBitset committed, tentative;
  committed.resize(3);
  tentative.resize(3);
  committed.set(0);
  tentative.set(0);
  tentative.set(2);
  // The first two have to match the number of bits set in committed and tentative, 1 and 2; size()
  // is expected to give the second.
  const std::uint32_t cc = 1, tc = 2, cu = 0, tu = 0;
  const CollectionData<double> view =
      CollectionData<double>::ofIndexedSubset({&table, &committed, &tentative, &cc, &tc, &cu, &tu});
  // The candidate 2.5 comes out as the integer 2, in candidate order and not sorted by value.
  EXPECT_EQ(tentativeOf(view), (std::vector<double>{4, 2}));
  EXPECT_EQ(committedOf(view), (std::vector<double>{4}));
  EXPECT_TRUE(view.contains(2.9));  // read as the integer 2
  EXPECT_FALSE(view.containsCommitted(2));
  EXPECT_FALSE(view.contains(kNaN));
  EXPECT_EQ(view.size(), 2);
  EXPECT_EQ(view.containsCost(), 10);
  // The undefined value is no member, though a candidate sits at index 0.
  EXPECT_FALSE(view.containsValue(kIntUndefined));
  EXPECT_TRUE(view.containsValue(4));
  // 9 is a candidate, but its bit is clear on both sides.
  EXPECT_FALSE(view.containsValue(9));

  // A NaN candidate: -2^63 as a number, the undefined value when collected,
  // and never found by membership.
  HashedDoubleSet withNaN;
  withNaN.insert(kNaN);
  withNaN.insert(1);
  KernelBitset all;
  all.resize(2);
  all.set(0);
  all.set(1);
  // One bitset and one count serve both sides, so both candidates are committed and tentative
  // members.
  const CollectionData<double> undefinedEntry =
      CollectionData<double>::ofIndexedSubset({&withNaN, &all, &all, &tc, &tc, &cu, &tu});
  EXPECT_EQ(tentativeOf(undefinedEntry), (std::vector<double>{-9223372036854775808.0, 1}));
  std::vector<std::int64_t> collected;
  ValueSource::collectAll(undefinedEntry, collected);
  EXPECT_EQ(collected, (std::vector<std::int64_t>{kIntUndefined, 1}));
  EXPECT_FALSE(undefinedEntry.contains(kNaN));
}

TEST(CollectionDataTest, IntValueDomainTestsBoundsThenItsList) {
  const std::vector<double> listed = {2, 4, kNaN};
  const IntValueDomain domain = IntValueDomain::overList(0, 10, listed.data(), 3);
  struct Case {
    std::int64_t v;
    bool member;
    std::int64_t index;
  };
  // 3 is within the bounds but not listed, and 11 already fails the bounds. The NaN in the list
  // matches no integer, so the undefined value is not found there either.
  const std::vector<Case> cases = {{4, true, 1}, {3, false, -1}, {11, false, -1}, {2, true, 0}, {kIntUndefined, false, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(domain.contains(c.v), c.member) << c.v;
    EXPECT_EQ(domain.indexOf(c.v), c.index) << c.v;
  }
  KernelBitset bits;
  bits.resize(3);
  bits.set(1);
  const IntValueDomain overBits = IntValueDomain::overBitset(5, 7, &bits);
  EXPECT_TRUE(overBits.contains(6));
  EXPECT_FALSE(overBits.contains(5));
  // 8 - 5 = 3 would be past the three bits, so the bounds have to settle this case.
  EXPECT_FALSE(overBits.contains(8));
  EXPECT_EQ(overBits.indexOf(6), -1);  // a bitset keeps no order
  EXPECT_FALSE(IntValueDomain().contains(0));
}

TEST(CollectionDataTest, BitsetCursorRescansFromItsWatermark) {
  KernelBitset bits;
  BitsetCollectionCursor cursor(&bits);
  EXPECT_TRUE(cursor.refill().empty());
  bits.resize(70);
  bits.set(3);
  bits.set(7);
  EXPECT_EQ(cursor.refill(), (std::vector<std::int64_t>{3, 7}));
  EXPECT_EQ(cursor.scannedBits(), 70);
  bits.set(40);
  bits.set(69);
  bits.reset(7);
  // A refill rescans from the watermark on and keeps what it collected below it. The changed bits
  // 7, 40 and 69 are all at 5 or above, so 5 is low enough, and the 3 is kept.
  cursor.lowerWatermark(5);
  EXPECT_EQ(cursor.refill(), (std::vector<std::int64_t>{3, 40, 69}));
  // Bit 3 is below the earlier watermark of 5; without lowering it to 3 or less, the refill could
  // go on giving the removed 3.
  cursor.lowerWatermark(0);
  bits.reset(3);
  EXPECT_EQ(cursor.refill(), (std::vector<std::int64_t>{40, 69}));
  // A second refill with no change gives the same list and does not append the members again.
  EXPECT_EQ(cursor.refill(), (std::vector<std::int64_t>{40, 69}));
  // A stray bit past the count is no member.
  bits.words.back() |= 1u << 31;
  cursor.lowerWatermark(0);
  EXPECT_EQ(cursor.refill(), (std::vector<std::int64_t>{40, 69}));
}

TEST(CollectionDataTest, AListThatSwappedTwoElementsAddsAndRemovesNothing) {
  const ListState s(10, {4, 7, 1}, {1, 7, 4});
  const CollectionData<double> view = s.view();
  // 1 and 4 changed places and each got an entry, but both are in the committed list and the
  // tentative one. The change visits therefore have to compare membership and cannot simply report
  // the touched values.
  EXPECT_EQ(s.touched.size(), 2u);
  EXPECT_TRUE(addedOf(view).empty());
  EXPECT_TRUE(removedOf(view).empty());
  EXPECT_EQ(tentativeOf(view), (std::vector<double>{1, 7, 4}));
  EXPECT_EQ(view.positionOf(4), 2);
}

TEST(CollectionDataTest, AnAliasOfNumbersSizesANodeIdTargetAsNodeIds) {
  const std::vector<NodeId> children = {7, 3};
  const CollectionData<NodeId> nodes = CollectionData<NodeId>::ofConstArray({nullptr, 2, children.data()});
  const CollectionDataBase* toNodes = &nodes;
  const CollectionData<double> alias = CollectionData<double>::ofAlias({&toNodes, &toNodes, 0, false});
  // The size is worked out by the target's element type, not the alias's own, so the two node ids
  // are counted.
  EXPECT_EQ(alias.size(), 2);
  EXPECT_EQ(ValueSource::indexRange(alias, 1), 3u);
  EXPECT_FALSE(alias.contains(7));  // node ids are no numbers
  const double s = 0, e = 4;
  const bool present = true;
  const CollectionData<NodeId> range = CollectionData<NodeId>::ofRange({&s, &s, &e, &e, &present, &present});
  const CollectionDataBase* toRange = &range;
  const CollectionData<double> aliasOfRange = CollectionData<double>::ofAlias({&toRange, &toRange, 0, false});
  // A range of node ids cannot be sized through the alias and raises, unlike the constant array
  // above.
  EXPECT_THROW(aliasOfRange.size(), KernelError);
}

}  // namespace CollectionDataTest
}  // namespace vorlan
