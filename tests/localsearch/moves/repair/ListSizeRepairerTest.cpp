/*
 * Drives the list size repairer over small models and checks which lists it changes, what size
 * they end at and how many random numbers it draws. A test builds a Structure from oneList,
 * assigns a start content, applies the repairer and reads the content back. Lists that are too
 * short grow behind their start content, and lists that are too long lose elements that are not
 * required. Closed lists, free lists and lists within their bounds are passed over by apply, while
 * repairList, called directly, does repair a free list. The last test reads the record's queries
 * alone, without a repairer.
 */
#include "localsearch/moves/repair/ListSizeRepairer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"

namespace vorlan::list_size_repairer_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Content = std::vector<std::int64_t>;
using Bounds = std::optional<std::pair<double, double>>;

struct Structure {
  explicit Structure(CollectionModel model, std::uint32_t seed = 11)
      : m(std::move(model)), record(m.kernel(), {}, {}), tracker(record, m.dag()), rng(seed) {
    ms = std::make_unique<CollectionVarMoveStructure>(m.dag(), record, tracker, nullptr, rng);
  }

  // Declared in the order of construction: record is built from m's kernel, tracker from record
  // and m's Dag, and ms in the constructor body from all of them. Members are destroyed in
  // reverse, so ms goes first; keep this order when adding one.
  CollectionContext m;
  CollectionVarFixedFields record;
  OccurrenceTracker tracker;
  RandomGenerator rng;
  std::unique_ptr<CollectionVarMoveStructure> ms;
};

// One list of n values with the given count bounds (a permutation model
// when they are [n, n]), in a partition with a second, empty list when
// `linked`.
CollectionModel oneList(std::uint32_t n, Bounds count, std::vector<std::int64_t> needed = {}, bool linked = false) {
  CollectionModel model;
  model.nbValues = n;
  // The leading true makes the collection a list; the set at the end of the last test passes
  // false.
  model.collections.push_back(CollectionSpec{true, count, std::move(needed), {}});
  if (linked) {
    model.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
    // The family over members 0 and 1 is what makes list 0 linked. The second list has no count of
    // its own, so the bounds under test remain those of list 0.
    model.families.push_back(FamilySpec{{0, 1}, Tie::Partition});
  }
  return model;
}

Content iota(std::int64_t n) {
  Content out;
  for (std::int64_t v = 0; v < n; ++v) out.push_back(v);
  return out;
}

// Greedy scan: i moves on at each match, so part is a subsequence exactly when it has been used
// up. With part {1, 3} and whole {0, 1, 2, 3}, i goes 0, 1, 1, 2 and the result is true; with {3,
// 1} it stops at 1 and the result is false. An empty part is accepted.
bool isSubsequence(const Content& part, const Content& whole) {
  std::size_t i = 0;
  for (std::int64_t v : whole) {
    if (i < part.size() && part[i] == v) ++i;
  }
  return i == part.size();
}

TEST(ListSizeRepairerTest, ShortListIsFilledToItsLowerBoundWithNewValues) {
  constexpr std::uint32_t n = 9;
  struct Case {
    Bounds count;
    Content start;
    std::size_t size;
  };
  // The starts are empty, partly filled, one value short of full, and one value under a bound
  // below the value count: {8} with [5, 5] must gain four of the eight other values.
  const Case cases[] = {
      {std::make_pair(9.0, 9.0), {}, 9},
      {std::make_pair(9.0, 9.0), {4, 7}, 9},
      {std::make_pair(9.0, 9.0), iota(8), 9},
      {std::make_pair(5.0, 5.0), {8}, 5},
  };
  for (const Case& t : cases) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(::testing::Message() << "bounds [" << t.count->first << ", " << t.count->second << "] start "
                                        << CollectionModel::listText(t.start) << " seed " << seed);
      Structure s(oneList(n, t.count), seed);
      s.m.assign({t.start});
      ListSizeRepairer repairer(*s.ms);
      EXPECT_EQ(repairer.name(), "RepairListSize");
      EXPECT_TRUE(repairer.apply(nullptr));
      const Content after = s.m.content(0);
      // Fatal, because the prefix check below reads t.start.size() elements of `after` and has no
      // end of its own for that range.
      ASSERT_EQ(after.size(), t.size);
      // The start content must survive as a prefix, so new values may only be added at the back:
      // {4, 7} has to grow into {4, 7, ...}.
      EXPECT_TRUE(std::equal(t.start.begin(), t.start.end(), after.begin()));
      // Repeated values collapse in the set, so equal sizes mean that no value was added twice.
      EXPECT_EQ(std::set<std::int64_t>(after.begin(), after.end()).size(), after.size());
      for (std::int64_t v : after) {
        EXPECT_GE(v, 0);
        EXPECT_LT(v, static_cast<std::int64_t>(n));
      }
    }
  }
}

TEST(ListSizeRepairerTest, LongListLosesRandomElementsThatMayLeave) {
  constexpr std::uint32_t n = 8;
  struct Case {
    Bounds count;
    std::vector<std::int64_t> needed;
    std::size_t size;
  };
  // The third row leaves no freedom: with 0 and 5 required under [2, 2], all six other values of 0
  // .. 7 have to go.
  const Case cases[] = {
      {std::make_pair(3.0, 3.0), {}, 3},
      {std::make_pair(0.0, 0.0), {}, 0},
      {std::make_pair(2.0, 2.0), {0, 5}, 2},
      {std::make_pair(4.0, 4.0), {1, 6}, 4},
  };
  for (const Case& t : cases) {
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(::testing::Message() << "hi " << t.count->second << " needed "
                                        << CollectionModel::listText(t.needed) << " seed " << seed);
      Structure s(oneList(n, t.count, t.needed), seed);
      s.m.assign({iota(n)});
      ListSizeRepairer repairer(*s.ms);
      const bool changed = repairer.apply(nullptr);
      const Content after = s.m.content(0);
      // Required values take attempts away; the elements that may leave
      // and were not drawn then go from the back: the list ends at its bound.
      EXPECT_TRUE(changed);
      EXPECT_EQ(after.size(), t.size);
      // Removal may not reorder the list: what remains must still stand in the increasing order of
      // the start content.
      EXPECT_TRUE(isSubsequence(after, iota(n)));
      for (std::int64_t v : t.needed) EXPECT_NE(std::find(after.begin(), after.end(), v), after.end()) << v;
      if (t.needed.empty()) {
        EXPECT_EQ(after.size(), t.size);
      }
    }
  }
}

TEST(ListSizeRepairerTest, EachRefusedElementUsesUpOneAttempt) {
  // Every element must stay: the repairer draws as many positions as the
  // list starts with, removes nothing and says so.
  constexpr std::uint32_t n = 7;
  Structure s(oneList(n, std::make_pair(2.0, 2.0), iota(n)), 3);
  s.m.assign({iota(n)});
  // A second generator starts from the state the repairer will start from. Since nothing is
  // removed, the list keeps its seven elements, and seven draws of below(7) must lead to the state
  // that apply leaves behind. This pins down both the number of draws and their bound.
  RandomGenerator reference(s.rng.state());
  ListSizeRepairer repairer(*s.ms);
  EXPECT_FALSE(repairer.apply(nullptr));
  EXPECT_EQ(s.m.content(0), iota(n));
  for (std::uint32_t i = 0; i < n; ++i) reference.below(n);
  EXPECT_EQ(s.rng.state(), reference.state());
}

TEST(ListSizeRepairerTest, ListsWithinBoundsOrFreeOrUnboundedAreLeftAlone) {
  constexpr std::uint32_t n = 6;
  struct Case {
    const char* name;
    Bounds count;
    bool linked;
    Content start;
    bool applies;     // what apply does
    bool repairable;  // what repairList does on its own
  };
  // The two columns differ for the free lists whose size is wrong: apply passes over an empty
  // unlinked list under [2, 4], yet repairList fills it when called on it. The same bounds on a
  // linked list are repaired by both. The last two rows cannot be met, [4, 3] because it is empty
  // and [7, 9] because there are only six values, and both calls refuse them.
  const Case cases[] = {
      {"within fixed bounds", std::make_pair(3.0, 3.0), false, {0, 1, 2}, false, false},
      {"within linked bounds", std::make_pair(1.0, 4.0), true, {0, 1}, false, false},
      {"free: no count", std::nullopt, false, {}, false, false},
      {"free: variable size, unlinked", std::make_pair(2.0, 4.0), false, {}, false, true},
      {"free and too long", std::make_pair(0.0, 2.0), false, {0, 1, 2, 3}, false, true},
      {"variable size but linked", std::make_pair(2.0, 4.0), true, {}, true, true},
      {"empty bounds", std::make_pair(4.0, 3.0), false, {}, false, false},
      {"lower bound above the value count", std::make_pair(7.0, 9.0), false, {}, false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    {
      Structure s(oneList(n, t.count, {}, t.linked));
      s.m.assign({t.start});
      const std::uint32_t state = s.rng.state();
      ListSizeRepairer repairer(*s.ms);
      EXPECT_EQ(repairer.apply(nullptr), t.applies);
      if (!t.applies) {
        EXPECT_EQ(s.m.content(0), t.start);
        EXPECT_EQ(s.rng.state(), state);  // nothing drawn
      }
    }
    {
      // A fresh Structure, since apply may already have repaired the list above and repairList
      // would then find nothing to do.
      Structure s(oneList(n, t.count, {}, t.linked));
      s.m.assign({t.start});
      ListSizeRepairer repairer(*s.ms);
      EXPECT_EQ(repairer.repairList(s.m.collection(0)), t.repairable);
      if (!t.repairable) {
        EXPECT_EQ(s.m.content(0), t.start);
      }
    }
  }
}

TEST(ListSizeRepairerTest, ClosedListsAndOtherNodesAreSkipped) {
  Structure s(oneList(5, std::make_pair(5.0, 5.0)));
  s.m.assign({{}});
  const NodeIndex list = s.m.collection(0);
  // The empty list is five values short of its bounds, so being closed is what keeps it from being
  // filled.
  s.ms->setClosedCollections(std::vector<NodeIndex>{list});
  ListSizeRepairer repairer(*s.ms);
  EXPECT_FALSE(repairer.apply(nullptr));
  EXPECT_TRUE(s.m.content(0).empty());
  // The objective and the node from count(0) belong to the same kernel but are no lists, so
  // repairList has to turn them down.
  EXPECT_FALSE(repairer.repairList(s.m.objective()));
  EXPECT_FALSE(repairer.repairList(static_cast<NodeIndex>(s.m.count(0))));
}

TEST(ListSizeRepairerTest, RecordQueriesForSizeRepair) {
  struct Case {
    const char* name;
    Bounds count;
    bool linked;
    bool unlinked;
    bool sizeNotFixed;
    bool free;
  };
  // In these rows a list is free exactly when it is unlinked and its size is not fixed: the
  // permutation fails the second condition, the two linked lists the first.
  const Case cases[] = {
      {"permutation", std::make_pair(4.0, 4.0), false, true, false, false},
      {"no count", std::nullopt, false, true, true, true},
      {"variable count", std::make_pair(1.0, 3.0), false, true, true, true},
      {"linked, no count", std::nullopt, true, false, true, false},
      {"linked, fixed count", std::make_pair(2.0, 2.0), true, false, false, false},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    Structure s(oneList(4, t.count, {}, t.linked));
    const NodeIndex list = s.m.collection(0);
    EXPECT_EQ(s.record.isUnlinkedDecision(list), t.unlinked);
    EXPECT_EQ(s.record.sizeNotFixed(list), t.sizeNotFixed);
    EXPECT_EQ(s.record.isFreeUnlinkedList(list), t.free);
  }
  // A set is never a free list.
  CollectionModel sets;
  sets.nbValues = 3;
  sets.collections.push_back(CollectionSpec{false, std::nullopt, {}, {}});
  Structure s(sets);
  EXPECT_FALSE(s.record.isFreeUnlinkedList(s.m.collection(0)));
  // The set's size is open, which makes an unlinked list free in the "no count" row, so here the
  // kind of collection alone decides.
  EXPECT_TRUE(s.record.sizeNotFixed(s.m.collection(0)));
}

}  // namespace vorlan::list_size_repairer_test
