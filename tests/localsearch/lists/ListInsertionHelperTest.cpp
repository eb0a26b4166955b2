/*
 * Exercises ValueWorkSet and ListInsertionHelper, first with hand-written cases, then with a
 * randomized oracle that repeats the operations on plain vectors. Harness ties the pieces
 * together: a test marks needed or forbidden values in fields, writes both lists with set, calls
 * the helper, and then reads back the contents, the rewritten ListSegment records and the events
 * in EventLog. Since set clears the log, the events seen belong to the operation under test. Lists
 * hold distinct values below kValues, and a value that merely changes its place within a list must
 * raise no event.
 */
#include "localsearch/lists/ListInsertionHelper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan::list_insertion_helper_test {

using namespace testing_collections;

// Size of the domain, values 0 to 47. The oracle draws lists of at most 40 values, so at least
// eight are absent from each, while perm in the test of the exchange within a list uses all 48.
constexpr std::uint32_t kValues = 48;
using Items = std::vector<std::int64_t>;
using Values = std::vector<std::uint32_t>;

CollectionModel twoListModel() {
  CollectionModel m;
  m.nbValues = kValues;
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// Every value that entered (+1) or left (-1) a list, in call order.
struct EventLog final : CollectionModificationListener {
  void elementAdded(NodeIndex decision, std::int64_t element) override { events.emplace_back(decision, element, 1); }
  void elementRemoved(NodeIndex decision, std::int64_t element) override {
    events.emplace_back(decision, element, -1);
  }
  // The last entry is the change in the count of the value, so summing it per value gives the net
  // effect of an operation, as checkEvents does.
  std::vector<std::tuple<NodeIndex, std::int64_t, int>> events;
};

// Two list decisions over 48 values, their value tables, fixed ends for
// both, the helper and a listener on the Dag.
struct Harness {
  // The members are built in the order of their declaration below, whatever the order written
  // here: fields needs ctx, picker needs random and fields, and helper needs picker. Moving a
  // declaration can hand a constructor an object that is not built yet.
  explicit Harness(std::uint32_t seed = 5)
      : ctx(twoListModel()), fields(ctx.kernel(), {}, {}), ends(2), random(seed),
        picker(ctx.dag(), random, fields), helper(ctx.dag(), picker, random, fields, fields, kValues) {
    // fields holds a pointer to ends, so a later ends.assign is seen through it.
    fields.listFixedEnds = &ends;
    ctx.dag().collectionListeners().push_back(&log);
  }
  // log is the last member and so is destroyed first, while ctx with its Dag goes last. Clearing
  // the listeners here keeps the Dag from holding a pointer to a dead log.
  ~Harness() { ctx.dag().collectionListeners().clear(); }

  NodeIndex list(std::uint32_t i) const { return ctx.collection(i); }
  // Commits the contents, then forgets the events of writing them.
  void set(const Items& a, const Items& b = {}) {
    ctx.assign({a, b});
    log.events.clear();
  }
  Items content(std::uint32_t i) const { return ctx.content(i); }
  // Some operations rewrite start and length of the record they are given. A test that looks at
  // them afterwards needs a named segment; otherwise a temporary will do.
  ListSegment segment(std::uint32_t i, std::uint32_t start, std::uint32_t length) const {
    return ListSegment{list(i), nullptr, start, length};
  }

  CollectionContext ctx;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  RandomGenerator random;
  ListPositionPicker picker;
  ListInsertionHelper helper;
  EventLog log;
};

std::string text(const Items& v) { return CollectionModel::listText(v); }

TEST(ValueWorkSetTest, KeepsInsertionOrderAndSkipsEmptiedSlots) {
  ValueWorkSet s;
  s.resize(10);
  // The repeated 4 and 1 take no new slot, so the slots hold 4, 1, 7, 9.
  for (std::uint32_t v : {4u, 1u, 4u, 7u, 9u, 1u}) s.add(v);
  EXPECT_EQ(s.count(), 4u);
  EXPECT_EQ(s.live(), 4);
  s.eraseSlot(1);  // 1
  EXPECT_FALSE(s.contains(1));
  s.rewind();
  EXPECT_EQ(s.popNext(), 4u);
  // Slot 1 was emptied, so the walk goes from slot 0 to slot 2. Popping also takes the value out
  // of the set, which leaves only 9 live.
  EXPECT_EQ(s.popNext(), 7u);
  EXPECT_FALSE(s.contains(7));
  EXPECT_TRUE(s.contains(9));
  EXPECT_EQ(s.live(), 1);
  s.clear();
  EXPECT_FALSE(s.contains(9));
  EXPECT_EQ(s.count(), 0u);
  // 1 was erased and the set cleared since it was first added; neither may leave a mark that keeps
  // the value out.
  s.add(1);
  s.rewind();
  EXPECT_EQ(s.popNext(), 1u);
}

// A value already in the list (elsewhere or at the position) is never
// inserted again, wherever the insertion point lies.
TEST(ListInsertionHelperTest, InsertingAPresentValueChangesNothing) {
  // The list has five values, so position 5 is the size and position 9 lies past the end.
  const struct {
    std::uint32_t position;
    std::uint32_t value;
  } cases[] = {{0, 9}, {1, 9}, {2, 5}, {4, 5}, {5, 3}, {9, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position << " value " << c.value);
    Harness h;
    h.set({3, 5, 7, 9, 11});
    EXPECT_EQ(h.helper.insertValue(h.list(0), c.position, c.value), 0);
    EXPECT_EQ(h.content(0), (Items{3, 5, 7, 9, 11}));
    EXPECT_EQ(h.helper.appendValue(h.list(0), c.position, c.value), 0);
    EXPECT_EQ(h.content(0), (Items{3, 5, 7, 9, 11}));
    EXPECT_TRUE(h.log.events.empty());
  }
}

// Present values and repeats are dropped before placing. At position 1 the input 7, 20, 20, 21
// loses 7, which is in the list, and the second 20, so two values go in and the count is 2.
TEST(ListInsertionHelperTest, InsertionPlacesTheAbsentValuesInOrder) {
  const struct {
    std::uint32_t position;
    Values values;
    Items expected;
    std::int64_t count;
  } cases[] = {
      {0, {1, 2}, {1, 2, 3, 5, 7}, 2},
      {1, {7, 20, 20, 21}, {3, 20, 21, 5, 7}, 2},
      {3, {8}, {3, 5, 7, 8}, 1},       // at the size: appended
      {6, {8, 3, 9}, {3, 5, 7, 8, 9}, 2},  // past the end: appended
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position);
    Harness h;
    h.set({3, 5, 7});
    EXPECT_EQ(h.helper.insertValues(h.list(0), c.position, c.values), c.count);
    EXPECT_EQ(h.content(0), c.expected);
  }
}

// Forbidden values are filtered up to the size; past the end the tables are
// not consulted.
TEST(ListInsertionHelperTest, AppendFiltersForbiddenValuesUpToTheSize) {
  // 20 is the forbidden value. Positions 1 and 3 do not exceed the size 3, so only 8 goes in;
  // position 4 does, and 20 goes in as well.
  const struct {
    std::uint32_t position;
    Items expected;
  } cases[] = {{1, {3, 8, 5, 7}}, {3, {3, 5, 7, 8}}, {4, {3, 5, 7, 8, 20}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "position " << c.position);
    Harness h;
    h.fields.fixValue(h.list(0), 20, false);
    h.set({3, 5, 7});
    h.helper.appendValues(h.list(0), c.position, {8, 20});
    EXPECT_EQ(h.content(0), c.expected);
  }
}

// Positions 0..9 hold 10..19. Each record names where its content went.
TEST(ListInsertionHelperTest, SwapBlocksExchangesInPlaceAndRewritesTheRecords) {
  // The later block lands at the start of the earlier one, and the earlier block lands behind the
  // later one and the part between. For A 1+1 and B 7+3 that part has 5 values, so B goes to 1 and
  // A to 1 + 3 + 5 = 9.
  const struct {
    std::uint32_t as, al, bs, bl;
    Items expected;
    std::uint32_t aStart, bStart;
  } cases[] = {
      // An empty segment: the part between rotates.
      {2, 0, 5, 3, {10, 11, 15, 16, 17, 12, 13, 14, 18, 19}, 8, 2},
      {1, 2, 6, 0, {10, 13, 14, 15, 11, 12, 16, 17, 18, 19}, 4, 1},
      {6, 0, 1, 2, {10, 13, 14, 15, 11, 12, 16, 17, 18, 19}, 1, 4},
      // Adjacent segments.
      {0, 2, 2, 3, {12, 13, 14, 10, 11, 15, 16, 17, 18, 19}, 3, 0},
      // Apart, unequal lengths.
      {1, 1, 7, 3, {10, 17, 18, 19, 12, 13, 14, 15, 16, 11}, 9, 1},
      {4, 0, 4, 0, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "A " << c.as << "+" << c.al << " B " << c.bs << "+" << c.bl);
    Harness h;
    h.set({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    ListSegment a = h.segment(0, c.as, c.al);
    ListSegment b = h.segment(0, c.bs, c.bl);
    h.helper.swapBlocks(h.list(0), a, b);
    EXPECT_EQ(h.content(0), c.expected);
    EXPECT_EQ(a.start, c.aStart);
    EXPECT_EQ(a.length, c.al);
    EXPECT_EQ(b.start, c.bStart);
    EXPECT_EQ(b.length, c.bl);
    EXPECT_TRUE(h.log.events.empty());
  }
}

// Two values always exchange; three values take one of the two cyclic
// orders, and over many draws both of them.
TEST(ListInsertionHelperTest, ShuffleRangeIsACyclicPermutation) {
  std::set<Items> seen;
  // One harness serves all draws so that its generator moves on. A new one per draw would start
  // from the same seed each time and keep giving the same first order, so seen would not reach two
  // entries.
  Harness h(77);
  for (std::uint32_t draw = 0; draw < 60; ++draw) {
    h.set({1, 2, 3, 4, 5});
    h.helper.shuffleRange(h.list(0), h.segment(0, 1, 3));
    const Items got = h.content(0);
    // These are the two orders of 2, 3, 4 in which no value keeps its place.
    EXPECT_TRUE(got == (Items{1, 3, 4, 2, 5}) || got == (Items{1, 4, 2, 3, 5})) << text(got);
    seen.insert(got);
    h.set({1, 2, 3, 4, 5});
    h.helper.shuffleRange(h.list(0), h.segment(0, 3, 2));
    EXPECT_EQ(h.content(0), (Items{1, 2, 3, 5, 4}));
    EXPECT_TRUE(h.log.events.empty());
  }
  EXPECT_EQ(seen.size(), 2u);
}

TEST(ListInsertionHelperTest, RewriteKeepsNeededValuesAndShortensBySegmentRemovals) {
  Harness h;
  // True makes 12 needed in the list; false, as used for 20 in the append test, makes a value
  // forbidden.
  h.fields.fixValue(h.list(0), 12, true);
  h.set({10, 11, 12, 13, 14, 15});
  ListSegment s = h.segment(0, 1, 4);  // 11 12 13 14
  EXPECT_EQ(h.helper.replaceSegment(h.list(0), s, {30}), 1);
  // 30 over 11; 12 is needed and stays; 13 and 14 go.
  EXPECT_EQ(h.content(0), (Items{10, 30, 12, 15}));
  EXPECT_EQ(s.start, 1u);
  // The length counts the needed 12 along with 30, although 12 was not among the given values.
  EXPECT_EQ(s.length, 2u);
}

// Values of the set that the segment already holds never leave the list on
// their way to their new place: the listeners hear only of 20 entering and
// of the values that really leave.
TEST(ListInsertionHelperTest, RewriteReportsOnlyValuesThatEnterOrLeave) {
  const struct {
    std::uint32_t start, length;
    Values values;
    Items expected;
    // Smaller than the number of given values when some already stand elsewhere in the list: of
    // the four in the last case only 20 and 11 remain, so the length is 2.
    std::uint32_t newLength;
    std::vector<std::int64_t> left;
  } cases[] = {
      {0, 3, {20, 10, 11}, {20, 10, 11, 13}, 3, {12}},
      {0, 2, {20, 10, 11}, {20, 10, 11, 12, 13}, 3, {}},
      {1, 3, {12, 20, 11}, {10, 12, 20, 11}, 3, {13}},
      {1, 1, {12, 20, 11, 10}, {10, 20, 11, 12, 13}, 2, {}},  // 12 and 10 lie outside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "segment " << c.start << "+" << c.length);
    Harness h;
    h.set({10, 11, 12, 13});
    ListSegment s = h.segment(0, c.start, c.length);
    h.helper.replaceSegment(h.list(0), s, c.values);
    EXPECT_EQ(h.content(0), c.expected);
    EXPECT_EQ(s.length, c.newLength);
    std::vector<std::int64_t> added, left;
    for (const auto& [node, v, d] : h.log.events) (d > 0 ? added : left).push_back(v);
    EXPECT_EQ(added, (std::vector<std::int64_t>{20}));
    EXPECT_EQ(left, c.left);
  }
}

// Every value is needed in its own list, so none may leave it and there is nothing to move in
// either direction.
TEST(ListInsertionHelperTest, ExchangeBetweenListsOfNeededValuesChangesNothing) {
  Harness h;
  for (std::uint32_t v : {1u, 2u, 3u}) h.fields.fixValue(h.list(0), v, true);
  for (std::uint32_t v : {7u, 8u}) h.fields.fixValue(h.list(1), v, true);
  h.set({1, 2, 3}, {7, 8});
  ListSegment a = h.segment(0, 0, 2);
  ListSegment b = h.segment(1, 0, 2);
  h.helper.exchangeSegments(h.list(0), a, h.list(1), b);
  EXPECT_EQ(h.content(0), (Items{1, 2, 3}));
  EXPECT_EQ(h.content(1), (Items{7, 8}));
  EXPECT_TRUE(h.log.events.empty());
}

TEST(ListInsertionHelperTest, RelocatingAGroupAlreadyInTheTargetOnlyRemovesItFromTheSource) {
  for (bool ordered : {true, false}) {
    SCOPED_TRACE(testing::Message() << "ordered " << ordered);
    Harness h;
    // The target holds the members as 4, 9, 2, which is not the group order 2, 4, 9. Even for an
    // ordered group, members that are already there stay where they are.
    h.set({1, 4, 2, 6, 9}, {5, 4, 9, 2});
    const ValueGroup g{{2, 4, 9}, ordered, {}};
    h.helper.relocateGroup(h.list(0), h.list(1), g);
    EXPECT_EQ(h.content(0), (Items{1, 6}));
    EXPECT_EQ(h.content(1), (Items{5, 4, 9, 2}));
  }
}

TEST(ListInsertionHelperTest, RelocatingAnOrderedGroupKeepsGroupOrderInTheTarget) {
  // The seed feeds only the generator that picker and helper share, so the group order has to hold
  // whatever they draw from it.
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Harness h(seed);
    // 4 and 6 already sit in the target in group order, so 2 and 3 have to land before 4.
    h.set({1, 2, 3, 20}, {10, 4, 11, 12, 6});
    const ValueGroup g{{2, 3, 4, 5, 6}, true, {}};
    h.helper.relocateGroup(h.list(0), h.list(1), g);
    EXPECT_EQ(h.content(0), (Items{1, 20}));
    const Items t = h.content(1);
    Items members;
    for (std::int64_t v : t) {
      if (v >= 2 && v <= 6) members.push_back(v);
    }
    EXPECT_EQ(members, (Items{2, 3, 4, 6})) << text(t);  // 5 was in neither list
  }
}

// Members in neither list and members placed earlier must not let a later
// member go before an earlier one.
TEST(ListInsertionHelperTest, RelocatingAnOrderedGroupSkipsMembersInNeitherList) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    Harness h(seed);
    h.set({6, 13, 1}, {32, 25, 14, 34, 21});
    const ValueGroup g{{6, 14, 16, 13, 12}, true, {}};
    h.helper.relocateGroup(h.list(0), h.list(1), g);
    const Items t = h.content(1);
    // A value that is not found gives the size of t, which is larger than any index. A lost 13
    // would therefore pass the second order check; the size check, 5 + 2 = 7, catches it.
    const auto at = [&](std::int64_t v) { return std::find(t.begin(), t.end(), v) - t.begin(); };
    EXPECT_LT(at(6), at(14)) << text(t);
    EXPECT_LT(at(14), at(13)) << text(t);
    EXPECT_EQ(t.size(), 7u);
  }
}

TEST(ListInsertionHelperTest, MoveSegmentToEndStaysInsideTheFreePart) {
  Harness h;
  h.set({10, 11, 12, 13, 14, 15, 16});
  // The suffix is given from the last value inwards, so {16, 15} fixes the tail 15, 16. With 10
  // fixed in front, the free part is 11 to 14, and the segment of two ends up at 7 - 2 - 2 = 3.
  h.ends.assign(0, {10}, {16, 15});
  ListSegment s = h.segment(0, 1, 2);
  EXPECT_TRUE(h.helper.moveSegmentToEnd(h.list(0), s));
  EXPECT_EQ(h.content(0), (Items{10, 13, 14, 11, 12, 15, 16}));
  EXPECT_EQ(s.start, 3u);
  h.set({10, 11});
  // The two fixed front values now cover the whole list. No free part is left, so the move is
  // refused.
  h.ends.assign(0, {10, 11}, {12});
  ListSegment t = h.segment(0, 0, 1);
  EXPECT_FALSE(h.helper.moveSegmentToEnd(h.list(0), t));
}

// Without linked values (no group is detected yet) the exchange is a block
// exchange; a list holding its whole domain is rewritten by swaps.
TEST(ListInsertionHelperTest, ExchangeWithinListKeepsEveryValue) {
  Items perm;
  // 5 and 48 have no common factor, so v * 5 + 1 modulo 48 takes each value once and perm holds
  // the whole domain.
  for (std::uint32_t v = 0; v < kValues; ++v) perm.push_back((v * 5 + 1) % kValues);
  const struct {
    Items list;
    std::uint32_t as, al, bs, bl;
  } cases[] = {{{10, 11, 12, 13, 14, 15, 16}, 1, 2, 4, 3}, {{10, 11, 12, 13, 14}, 3, 1, 0, 2}, {perm, 2, 3, 20, 3},
               {perm, 0, 4, 40, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "A " << c.as << "+" << c.al << " B " << c.bs << "+" << c.bl);
    Harness h;
    h.set(c.list);
    // f and g are start and length of whichever segment comes first, f2 and g2 those of the later
    // one, so the reference can be cut without regard to which is A.
    const auto [f, g] = c.as < c.bs ? std::make_pair(c.as, c.al) : std::make_pair(c.bs, c.bl);
    const auto [f2, g2] = c.as < c.bs ? std::make_pair(c.bs, c.bl) : std::make_pair(c.as, c.al);
    // The reference is head, later block, middle, earlier block, tail. For 10 to 14 with A 3+1 and
    // B 0+2 this gives 13, 12, 10, 11, 14.
    Items ref(c.list.begin(), c.list.begin() + f);
    ref.insert(ref.end(), c.list.begin() + f2, c.list.begin() + f2 + g2);
    ref.insert(ref.end(), c.list.begin() + f + g, c.list.begin() + f2);
    ref.insert(ref.end(), c.list.begin() + f, c.list.begin() + f + g);
    ref.insert(ref.end(), c.list.begin() + f2 + g2, c.list.end());
    ListSegment a = h.segment(0, c.as, c.al);
    ListSegment b = h.segment(0, c.bs, c.bl);
    h.helper.exchangeWithinListByGroups(h.list(0), a, b);
    EXPECT_EQ(h.content(0), ref);
    EXPECT_TRUE(h.log.events.empty());
    // The same exchange of equal lengths by two rewrites on the whole
    // domain swaps the values.
    if (c.list.size() == kValues && c.al == c.bl) {
      // In a list that lacks some values, replaceSegment drops given values that stand outside the
      // segment. Here the list has the whole domain, so va has to come into B by trading places
      // with vb. Once that has put vb into A, the second rewrite must leave it as it is.
      h.set(c.list);
      ListSegment a2 = h.segment(0, c.as, c.al);
      ListSegment b2 = h.segment(0, c.bs, c.bl);
      Values va(c.list.begin() + c.as, c.list.begin() + c.as + c.al);
      Values vb(c.list.begin() + c.bs, c.list.begin() + c.bs + c.bl);
      h.helper.replaceSegment(h.list(0), b2, va);
      h.helper.replaceSegment(h.list(0), a2, vb);
      EXPECT_EQ(h.content(0), ref);
      EXPECT_EQ(b2.length, c.bl);
      EXPECT_TRUE(h.log.events.empty());
    }
  }
}

// --- Oracle: every operation on random lists against a plain vector.

struct Instance {
  // Values within a list are distinct. For one list, needed and forbidden never share a value,
  // since one draw per value decides both; between the two lists they may overlap.
  Items a, b;
  std::set<std::uint32_t> neededA, forbiddenA, neededB, forbiddenB;
  // The inputs are random, so a failure message has to carry the lists and the fixed sets to be of
  // use.
  std::string describe() const {
    std::ostringstream os;
    os << "A " << text(a) << " B " << text(b) << " neededA " << text(Items(neededA.begin(), neededA.end()))
       << " forbiddenA " << text(Items(forbiddenA.begin(), forbiddenA.end())) << " neededB "
       << text(Items(neededB.begin(), neededB.end())) << " forbiddenB "
       << text(Items(forbiddenB.begin(), forbiddenB.end()));
    return os.str();
  }
};

// Takes the front of a shuffled domain, so the result has no duplicates. The size must not exceed
// kValues, or resize would pad the list with zeros.
Items randomList(std::mt19937& rng, std::uint32_t size) {
  Items all(kValues);
  for (std::uint32_t v = 0; v < kValues; ++v) all[v] = v;
  // The standard fixes the numbers mt19937 yields but not how std::shuffle uses them, so another
  // standard library may build other lists from the same seed.
  std::shuffle(all.begin(), all.end(), rng);
  all.resize(size);
  return all;
}

// Per list, the listener calls are exactly the set difference: one
// addition per value that entered, one removal per value that left.
void checkEvents(const Harness& h, const Items& beforeA, const Items& beforeB) {
  const Items after[2] = {h.content(0), h.content(1)};
  const Items* before[2] = {&beforeA, &beforeB};
  for (std::uint32_t l = 0; l < 2; ++l) {
    // net sums the events per value and calls counts them. A value that is removed and added back
    // sums to 0 and is erased from net, but its two calls still push the count above the expected
    // one, so the detour is reported.
    std::map<std::int64_t, int> net;
    std::size_t calls = 0;
    for (const auto& [node, v, d] : h.log.events) {
      if (node != h.list(l)) continue;
      net[v] += d;
      ++calls;
    }
    const std::set<std::int64_t> b(before[l]->begin(), before[l]->end());
    const std::set<std::int64_t> a(after[l].begin(), after[l].end());
    std::map<std::int64_t, int> expected;
    for (std::int64_t v : a) {
      if (b.count(v) == 0) expected[v] = 1;
    }
    for (std::int64_t v : b) {
      if (a.count(v) == 0) expected[v] = -1;
    }
    std::erase_if(net, [](const auto& e) { return e.second == 0; });
    EXPECT_EQ(net, expected) << "list " << l;
    EXPECT_EQ(calls, expected.size()) << "list " << l;
    // The sets hide repeats, so a value that stands twice in a list only shows in the sizes.
    EXPECT_EQ(a.size(), after[l].size()) << "duplicate in list " << l << ": " << text(after[l]);
  }
}

// The rewrite of [start, start + oldLength) by the set values `s` (already
// in order): the parts around the segment are unchanged, the segment holds
// the kept values of `s` in order plus the needed values it held.
void checkRewrite(const Items& before, const Items& after, std::uint32_t start, std::uint32_t oldLength,
                  std::uint32_t newLength, const Values& s, const std::set<std::uint32_t>& needed,
                  const std::set<std::uint32_t>& forbidden) {
  // This has to come before the comparisons, because they step start + newLength into after and
  // could run off its end if the size were wrong. A failure leaves only this function, not the
  // test that called it.
  ASSERT_EQ(after.size(), before.size() - oldLength + newLength);
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + start, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + start + oldLength, before.end(), after.begin() + start + newLength));
  // A value that stands elsewhere in the list cannot enter the segment too, or the list would hold
  // it twice.
  std::set<std::int64_t> outside(before.begin(), before.begin() + start);
  outside.insert(before.begin() + start + oldLength, before.end());
  Items kept;
  std::set<std::int64_t> expected;
  for (std::uint32_t v : s) {
    // A forbidden value is dropped even if the old segment held it, so a rewrite also cleans out
    // forbidden values.
    if (outside.count(v) != 0 || forbidden.count(v) != 0) continue;
    if (std::find(kept.begin(), kept.end(), v) != kept.end()) continue;
    kept.push_back(v);
    expected.insert(v);
  }
  bool neededInside = false;
  for (std::uint32_t i = start; i < start + oldLength; ++i) {
    if (needed.count(static_cast<std::uint32_t>(before[i])) != 0) {
      neededInside = true;
      expected.insert(before[i]);
    }
  }
  const Items got(after.begin() + start, after.begin() + start + newLength);
  EXPECT_EQ(std::set<std::int64_t>(got.begin(), got.end()), expected) << "segment " << text(got);
  // Where a needed value that was not given ends up among the kept ones is left open. With 11, 12,
  // 13, 14 rewritten by 30 and 12 needed, both 30, 12 and 12, 30 pass.
  Items order;
  for (std::int64_t v : got) {
    if (std::find(kept.begin(), kept.end(), v) != kept.end()) order.push_back(v);
  }
  EXPECT_EQ(order, kept);
  // Without a needed value in the old segment nothing extra can appear, so the match must be
  // exact.
  if (!neededInside) {
    EXPECT_EQ(got, kept);
  }
}

TEST(ListInsertionHelperOracleTest, EveryOperationMatchesAVectorReference) {
  std::mt19937 rng(2027);
  // n must be at least 1, since a modulo by 0 is undefined; callers with a variable bound pass a
  // size plus one or test for an empty list first. Each call advances rng, so an extra draw
  // changes the random cases that follow.
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
  for (std::uint32_t round = 0; round < 40; ++round) {
    // The helper draws from its own generator, seeded per round, so the number of draws it makes
    // does not disturb the cases taken from rng.
    Harness h(round + 1);
    Instance in;
    for (std::uint32_t v = 0; v < kValues; ++v) {
      // One draw of twelve settles both sets: 0 makes the value needed, 1 forbidden, the rest
      // leave it free. About four of the 48 values fall into each set and none into both.
      const std::uint32_t r = below(12);
      if (r == 0) in.neededA.insert(v);
      if (r == 1) in.forbiddenA.insert(v);
      const std::uint32_t q = below(12);
      if (q == 0) in.neededB.insert(v);
      if (q == 1) in.forbiddenB.insert(v);
    }
    for (std::uint32_t v : in.neededA) h.fields.fixValue(h.list(0), v, true);
    for (std::uint32_t v : in.forbiddenA) h.fields.fixValue(h.list(0), v, false);
    for (std::uint32_t v : in.neededB) h.fields.fixValue(h.list(1), v, true);
    for (std::uint32_t v : in.forbiddenB) h.fields.fixValue(h.list(1), v, false);
    for (std::uint32_t step = 0; step < 30; ++step) {
      // The lists are drawn without regard to the fixed sets. A needed value may be absent and a
      // forbidden one present, and the operations have to cope with both.
      in.a = randomList(rng, below(41));
      in.b = randomList(rng, below(41));
      const std::uint32_t n = static_cast<std::uint32_t>(in.a.size());
      // Up to four values are fixed at each end. The suffix is drawn from what the prefix leaves,
      // so they never overlap: with n = 3 and a prefix of 2, the suffix has 0 or 1 value.
      const std::uint32_t prefix = n == 0 ? 0 : below(std::min<std::uint32_t>(n, 4) + 1);
      const std::uint32_t suffix = n - prefix == 0 ? 0 : below(std::min<std::uint32_t>(n - prefix, 4) + 1);
      Values pre, suf;
      for (std::uint32_t i = 0; i < prefix; ++i) pre.push_back(static_cast<std::uint32_t>(in.a[i]));
      for (std::uint32_t i = 0; i < suffix; ++i) suf.push_back(static_cast<std::uint32_t>(in.a[n - 1 - i]));
      h.ends.assign(0, pre, suf);
      h.set(in.a, in.b);
      // A free segment [s, s + k) of A.
      const std::uint32_t free = n - prefix - suffix;
      // s may lie at the end of the free part, which leaves k at 0, so empty segments are covered
      // as well. With n = 10, prefix 2 and suffix 3, s = 4 allows k from 0 to 3, and the segment
      // ends at 7 at the latest.
      const std::uint32_t s = prefix + below(free + 1);
      const std::uint32_t k = below(n - prefix - suffix - (s - prefix) + 1);
      Values vals;
      // Up to five values, possibly repeated, and possibly present in the list, needed or
      // forbidden.
      for (std::uint32_t c = below(6); c-- > 0;) vals.push_back(below(kValues));
      // The bound has to match the cases of the switch: a case numbered 14 would not be reached
      // until it is raised.
      const std::uint32_t op = below(14);
      SCOPED_TRACE(testing::Message() << "round " << round << " step " << step << " op " << op << " s " << s
                                      << " k " << k << " values " << text(Items(vals.begin(), vals.end()))
                                      << "\n" << in.describe());
      Items ref = in.a;
      // relocateGroup overwrites in.b in its case, while the event check after the switch needs
      // the second list as it was.
      const Instance before = in;
      const NodeIndex la = h.list(0);
      switch (op) {
        case 0: {  // insertValues
          // p runs up to n + 2, so the size and two positions past it occur, and min(p, n) turns
          // those into an append. The forbidden set plays no part here, unlike in appendValues.
          const std::uint32_t p = below(n + 3);
          Items add;
          for (std::uint32_t v : vals) {
            if (std::find(ref.begin(), ref.end(), v) == ref.end() && std::find(add.begin(), add.end(), v) == add.end())
              add.push_back(v);
          }
          ref.insert(ref.begin() + std::min(p, n), add.begin(), add.end());
          EXPECT_EQ(h.helper.insertValues(la, p, vals), static_cast<std::int64_t>(add.size())) << "p " << p;
          break;
        }
        case 1: {  // appendValues
          const std::uint32_t p = below(n + 3);
          Items add;
          for (std::uint32_t v : vals) {
            if (std::find(ref.begin(), ref.end(), v) != ref.end() || std::find(add.begin(), add.end(), v) != add.end())
              continue;
            if (p <= n && in.forbiddenA.count(v) != 0) continue;
            add.push_back(v);
          }
          ref.insert(ref.begin() + std::min(p, n), add.begin(), add.end());
          EXPECT_EQ(h.helper.appendValues(la, p, vals), static_cast<std::int64_t>(add.size())) << "p " << p;
          break;
        }
        case 2: {  // removeValues
          // Needed values go too: this operation is expected to ignore the fixed sets, and so is
          // removeSegment in the next case.
          for (std::uint32_t v : vals) std::erase(ref, v);
          EXPECT_EQ(h.helper.removeValues(la, vals), ref.size() != in.a.size());
          break;
        }
        case 3: {  // removeSegment
          ref.erase(ref.begin() + s, ref.begin() + s + k);
          EXPECT_EQ(h.helper.removeSegment(la, s, k), k != 0);
          break;
        }
        case 4: {  // updateList with repeats
          // The positions name what goes, in any order, and refer to the list before the call; a
          // repeat removes nothing more. For 10, 11, 12 the positions 2, 0, 2 leave 11.
          Values positions;
          std::set<std::uint32_t> distinct;
          // An empty list has no position to draw, so the count starts at 0 there and below(n) is
          // not called.
          for (std::uint32_t c = n == 0 ? 0 : below(6); c-- > 0;) {
            positions.push_back(below(n));
            distinct.insert(positions.back());
          }
          Items kept;
          for (std::uint32_t i = 0; i < n; ++i) {
            if (distinct.count(i) == 0) kept.push_back(ref[i]);
          }
          ref = kept;
          EXPECT_EQ(h.helper.updateList(la, positions), !distinct.empty());
          break;
        }
        case 5: {  // removeRemovable
          // Needed values of the segment close up behind the head in their old order, and the call
          // returns how many stayed.
          Items kept(ref.begin(), ref.begin() + s);
          std::uint32_t stayed = 0;
          for (std::uint32_t i = s; i < s + k; ++i) {
            if (in.neededA.count(static_cast<std::uint32_t>(ref[i])) != 0) {
              kept.push_back(ref[i]);
              ++stayed;
            }
          }
          kept.insert(kept.end(), ref.begin() + s + k, ref.end());
          ref = kept;
          EXPECT_EQ(h.helper.removeRemovable(la, s, k), stayed);
          break;
        }
        case 6: {  // replaceSegment
          ListSegment seg = h.segment(0, s, k);
          h.helper.replaceSegment(la, seg, vals);
          EXPECT_EQ(seg.start, s);
          checkRewrite(in.a, h.content(0), s, k, seg.length, vals, in.neededA, in.forbiddenA);
          // The place of needed values is open, so there is no single expected list. checkRewrite
          // does the judging, and taking over the result only lets the common comparison after the
          // switch pass.
          ref = h.content(0);
          break;
        }
        case 7: {  // swapBlocks of two disjoint free segments
          // s2 starts at or behind s + k and the second segment ends before the suffix, so the two
          // are disjoint but may touch.
          const std::uint32_t s2 = s + k + below(n - suffix - s - k + 1);
          const std::uint32_t k2 = below(n - suffix - s2 + 1);
          ListSegment a = h.segment(0, s, k);
          ListSegment b = h.segment(0, s2, k2);
          Items r(ref.begin(), ref.begin() + s);
          r.insert(r.end(), ref.begin() + s2, ref.begin() + s2 + k2);
          r.insert(r.end(), ref.begin() + s + k, ref.begin() + s2);
          r.insert(r.end(), ref.begin() + s, ref.begin() + s + k);
          r.insert(r.end(), ref.begin() + s2 + k2, ref.end());
          // The order of the arguments must not change the contents, and each record has to follow
          // its own block.
          if (below(2) == 0) {
            h.helper.swapBlocks(la, a, b);
          } else {
            h.helper.swapBlocks(la, b, a);
          }
          ref = r;
          const Items got = h.content(0);
          EXPECT_TRUE(std::equal(got.begin() + a.start, got.begin() + a.end(), in.a.begin() + s));
          EXPECT_TRUE(std::equal(got.begin() + b.start, got.begin() + b.end(), in.a.begin() + s2));
          break;
        }
        case 8: {  // reverseSegment (no value groups)
          std::reverse(ref.begin() + s, ref.begin() + s + k);
          h.helper.reverseSegment(la, h.segment(0, s, k));
          break;
        }
        case 9: {  // shuffleSegment: a single cycle over the segment
          h.helper.shuffleSegment(la, h.segment(0, s, k));
          const Items got = h.content(0);
          ASSERT_EQ(got.size(), ref.size());
          std::map<std::int64_t, std::uint32_t> at;
          for (std::uint32_t i = 0; i < n; ++i) at[got[i]] = i;
          // From s, each step goes to where the value at i has moved; a single cycle is back at s
          // after exactly k steps. For 2, 3, 4 turned into 3, 4, 2 at s = 1 the walk is 1, 3, 2,
          // 1. A vanished value sends i to s early, and the bound on steps ends a walk that never
          // meets s again.
          if (k >= 2) {
            std::uint32_t i = s;
            std::uint32_t steps = 0;
            do {
              i = at.count(ref[i]) != 0 ? at[ref[i]] : s;
              ++steps;
            } while (i != s && steps <= k);
            EXPECT_EQ(steps, k) << "not one cycle: " << text(got);
          }
          for (std::uint32_t i = 0; i < n; ++i) {
            if (i < s || i >= s + k) {
              EXPECT_EQ(got[i], ref[i]);
            }
          }
          ref = got;
          break;
        }
        case 10: {  // moveSegmentToEnd: the segment goes behind the free part
          ListSegment seg = h.segment(0, s, k);
          EXPECT_TRUE(h.helper.moveSegmentToEnd(la, seg));
          Items r(ref.begin(), ref.begin() + s);
          r.insert(r.end(), ref.begin() + s + k, ref.begin() + (n - suffix));
          r.insert(r.end(), ref.begin() + s, ref.begin() + s + k);
          r.insert(r.end(), ref.begin() + (n - suffix), ref.end());
          ref = r;
          // The block now ends where the suffix begins. An empty segment follows the same rule and
          // also reports true.
          EXPECT_EQ(seg.start, n - suffix - k);
          break;
        }
        case 11: {  // exchangeSegments between the two lists
          const std::uint32_t nb = static_cast<std::uint32_t>(in.b.size());
          // Only list 0 was given fixed ends in this test, so the segment of B may lie anywhere in
          // its list.
          const std::uint32_t sb = below(nb + 1);
          const std::uint32_t kb = below(nb - sb + 1);
          ListSegment a = h.segment(0, s, k);
          ListSegment b = h.segment(1, sb, kb);
          // The classification, computed on the vectors.
          Values sa, sbv;
          const auto inside = [](const Items& l, std::uint32_t st, std::uint32_t len, std::int64_t v) {
            return std::find(l.begin() + st, l.begin() + st + len, v) != l.begin() + st + len;
          };
          Values moveA, moveB;
          for (std::uint32_t i = s; i < s + k; ++i) {
            const auto v = static_cast<std::uint32_t>(in.a[i]);
            // A value moves if its own list does not need it and the other does not forbid it. It
            // also counts as moving, whatever the fixed sets say, when the other segment holds it
            // already.
            const bool moves =
                inside(in.b, sb, kb, v) || (in.neededA.count(v) == 0 && in.forbiddenB.count(v) == 0);
            (moves ? moveA : sa).push_back(v);
          }
          for (std::uint32_t i = sb; i < sb + kb; ++i) {
            const auto v = static_cast<std::uint32_t>(in.b[i]);
            const bool moves = inside(in.a, s, k, v) || (in.neededB.count(v) == 0 && in.forbiddenA.count(v) == 0);
            (moves ? moveB : sbv).push_back(v);
          }
          // A's set: its staying values, then B's arriving ones; B's set:
          // A's arriving values, then B's staying ones.
          sa.insert(sa.end(), moveB.begin(), moveB.end());
          sbv.insert(sbv.begin(), moveA.begin(), moveA.end());
          h.helper.exchangeSegments(la, a, h.list(1), b);
          // An arriving value may already stand in the target outside the segment. checkRewrite
          // then expects it to be gone from its source and not to appear a second time in the
          // target.
          checkRewrite(in.a, h.content(0), s, k, a.length, sa, in.neededA, in.forbiddenA);
          checkRewrite(in.b, h.content(1), sb, kb, b.length, sbv, in.neededB, in.forbiddenB);
          ref = h.content(0);
          break;
        }
        case 12: {  // removeSegmentWithGroups: no value has a group yet
          // Without groups the result must equal that of removeSegment, with needed values leaving
          // as well.
          ref.erase(ref.begin() + s, ref.begin() + s + k);
          EXPECT_EQ(h.helper.removeSegmentWithGroups(la, h.segment(0, s, k)), k != 0);
          break;
        }
        case 13: {  // relocateGroup of a random group from A to B
          ValueGroup g{{}, below(2) == 0, {}};
          for (std::uint32_t v : vals) {
            if (std::find(g.values.begin(), g.values.end(), v) == g.values.end()) g.values.push_back(v);
          }
          // Members that B holds are not moved by the call, so the group order can only come out
          // right if B agrees with it from the start. The group is therefore arranged to fit B.
          if (g.ordered) {
            // Members already in B come in group order there.
            Values inB;
            for (std::int64_t v : in.b) {
              if (std::find(g.values.begin(), g.values.end(), v) != g.values.end()) inB.push_back(v);
            }
            Values others;
            for (std::uint32_t v : g.values) {
              if (std::find(inB.begin(), inB.end(), v) == inB.end()) others.push_back(v);
            }
            g.values = others;
            // Random places in the group, then B's members in B's order.
            for (std::uint32_t t = 0; t < inB.size(); ++t) {
              g.values.insert(g.values.begin() + below(static_cast<std::uint32_t>(g.values.size()) + 1), inB[t]);
            }
            // The slots of B's members are refilled in B's order. With 8 as the only other value
            // and B holding 2 before 5, a mix such as 5, 8, 2 becomes 2, 8, 5.
            std::uint32_t next = 0;
            for (std::uint32_t& v : g.values) {
              if (std::find(inB.begin(), inB.end(), v) != inB.end()) v = inB[next++];
            }
          }
          const auto member = [&](std::int64_t v) {
            return std::find(g.values.begin(), g.values.end(), v) != g.values.end();
          };
          // Every member leaves A, even one that A needs or B forbids. A forbidden one that B
          // lacks ends up in neither list.
          std::erase_if(ref, member);
          std::set<std::int64_t> arriving;
          for (std::int64_t v : in.a) {
            const bool inB = std::find(in.b.begin(), in.b.end(), v) != in.b.end();
            if (member(v) && !inB && in.forbiddenB.count(static_cast<std::uint32_t>(v)) == 0) arriving.insert(v);
          }
          h.helper.relocateGroup(la, h.list(1), g);
          const Items got = h.content(1);
          Items rest;
          std::set<std::int64_t> gained;
          for (std::int64_t v : got) {
            if (std::find(in.b.begin(), in.b.end(), v) != in.b.end()) {
              rest.push_back(v);
            } else {
              gained.insert(v);
            }
          }
          // B keeps all its old values in their old order; only where the new ones go in between
          // is left open.
          EXPECT_EQ(rest, in.b) << text(got);
          EXPECT_EQ(gained, arriving) << text(got);
          if (g.ordered) {
            Items seq;
            for (std::int64_t v : got) {
              if (member(v)) seq.push_back(v);
            }
            // Group members that are not in B are left out, so both sequences hold the same values
            // and differ only if the order does.
            Items order;
            for (std::uint32_t v : g.values) {
              if (std::find(seq.begin(), seq.end(), v) != seq.end()) order.push_back(v);
            }
            EXPECT_EQ(seq, order) << "group order";
          }
          in.b = got;  // checked above
          break;
        }
        default: break;
      }
      EXPECT_EQ(h.content(0), ref);
      // Only exchangeSegments and relocateGroup touch the second list, and their cases have
      // checked it already.
      if (op != 11 && op != 13) {
        EXPECT_EQ(h.content(1), in.b);
      }
      checkEvents(h, in.a, before.b);
      // Fixed ends never move under the moves that respect them.
      if (op >= 7 && op <= 10) {
        const Items got = h.content(0);
        for (std::uint32_t i = 0; i < prefix; ++i) EXPECT_EQ(got[i], in.a[i]);
        for (std::uint32_t i = 0; i < suffix; ++i) EXPECT_EQ(got[n - 1 - i], in.a[n - 1 - i]);
      }
      // Stops after the first failing step, so the output shows one instance instead of a long run
      // of them.
      if (testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace vorlan::list_insertion_helper_test
