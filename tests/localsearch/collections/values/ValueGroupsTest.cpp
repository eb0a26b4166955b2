/*
 * Checks how relations between pairs of values are turned into groups, and how such groups are
 * then indexed and sorted. Two tables of cases run one detector each and compare the printed
 * groups with the expected ones. Relations name a collection by its node while groups name it by
 * its position, so the detectors are given a mapping between the two. Both detectors append to the
 * vector they receive, so each case starts with an empty one, and a separate test runs them in
 * turn on the same vector.
 */
#include "localsearch/collections/values/ValueGroups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/collections/values/ValueGroupIndexes.h"

namespace vorlan::value_groups_test {

// Collections are the nodes 10, 11, ... at positions 0, 1, ...; each holds
// the values 0 .. 49.
constexpr std::uint32_t kFirstNode = 10;

CollectionPositions positionsOf(std::uint32_t count) {
  CollectionPositions p;
  p.collectionCount = count;
  // count is captured by value because the callback outlives this function's parameter. The range
  // test runs before the subtraction, so that cannot wrap: with count 2, node 11 gives 1, while
  // nodes 9 and 12 give kNone.
  p.positionOf = [count](std::uint32_t node) {
    return node >= kFirstNode && node < kFirstNode + count ? node - kFirstNode : CollectionPositions::kNone;
  };
  // The size is an exclusive bound: 49 is the last usable value, and a relation with 50 has to be
  // skipped.
  p.domainSize = [](std::uint32_t) { return 50u; };
  return p;
}

ValueRelation together(std::int64_t a, std::int64_t b, std::uint32_t position) {
  // The smaller value is stored first, so the argument order does not matter. The 2 marks a pair
  // that goes together without an order.
  return ValueRelation{std::min(a, b), std::max(a, b), 2, 1, kFirstNode + position};
}

// a before b (both together) on the position.
ValueRelation before(std::int64_t a, std::int64_t b, std::uint32_t position = 0) {
  // As the smaller value is stored first, the direction has to go into the third field: before(1,
  // 3) stores 1, 3 with a 3, and before(5, 3) stores 3, 5 with a 4.
  return ValueRelation{std::min(a, b), std::max(a, b), a < b ? 3u : 4u, 1, kFirstNode + position};
}

ValueGroup group(std::vector<std::uint32_t> values, std::vector<std::uint32_t> collections, bool ordered = false,
                 std::uint32_t chainBegin = 0, std::uint32_t chainLast = 0) {
  // The initialiser follows the field order of ValueGroup, where ordered comes before collections,
  // unlike in the parameter list.
  return ValueGroup{std::move(values), ordered, std::move(collections), chainBegin, chainLast};
}

// Prints the five fields that group() sets, so one string comparison covers them and a failure
// shows readable groups. A group on all collections ends in an empty pair of brackets.
std::string text(const std::vector<ValueGroup>& groups) {
  std::ostringstream os;
  for (const ValueGroup& g : groups) {
    os << (g.ordered ? "ordered [" : "[");
    for (std::size_t i = 0; i < g.values.size(); ++i) os << (i ? " " : "") << g.values[i];
    os << "] begin " << g.chainBegin << " last " << g.chainLast << " on [";
    for (std::size_t i = 0; i < g.collections.size(); ++i) os << (i ? " " : "") << g.collections[i];
    os << "]\n";
  }
  return os.str();
}

struct Case {
  const char* name;
  // The count changes the expected result: a group found on positions 0 and 1 has an empty
  // collections list when there are two collections, but lists {0, 1} when there are three.
  std::uint32_t collectionCount;
  std::vector<ValueRelation> relations;
  std::vector<ValueGroup> expected;
};

// Pairs that share a value on one position link up into one group. Its values stand in the order
// they are reached, not sorted: 5 with 9, then 3 with 9, gives 5, 9, 3. Positions share a group
// only when their sequences agree, so 1, 2, 3 and 1, 3, 2 stay apart. Where position 0 has 1, 2
// and position 1 has 1, 2, 3, the longer chain is cut and 3 is left out.
TEST(ValueGroupsTest, UnorderedGroupsFollowTheChainsOfTogetherRelations) {
  // The last case leaves only the pair 4, 5. Its value 1 << 32 must be rejected before any
  // narrowing to 32 bits, which would turn it into the valid value 0.
  const std::vector<Case> cases{
      {"no together relation", 2, {before(1, 2), ValueRelation{1, 2, 2, 0, 3}}, {}},
      {"one position", 2, {together(3, 7, 0)}, {group({3, 7}, {0})}},
      {"both positions", 2, {together(3, 7, 0), together(3, 7, 1)}, {group({3, 7}, {})}},
      {"a chain", 2, {together(3, 7, 0), together(7, 9, 0)}, {group({3, 7, 9}, {0})}},
      {"joining order", 2, {together(5, 9, 0), together(3, 9, 0)}, {group({5, 9, 3}, {0})}},
      {"two chains join", 2, {together(1, 2, 0), together(3, 4, 0), together(2, 3, 0)}, {group({1, 2, 3, 4}, {0})}},
      {"two positions, two orders",
       2,
       {together(1, 2, 0), together(2, 3, 0), together(1, 3, 1), together(1, 2, 1)},
       {group({1, 2, 3}, {0}), group({1, 3, 2}, {1})}},
      {"a longer chain of position 1 is cut",
       3,
       {together(1, 2, 0), together(1, 2, 1), together(2, 3, 1)},
       {group({1, 2}, {0, 1})}},
      {"unusable relations are skipped",
       2,
       {together(kUndefinedRelationValue, kUndefinedRelationValue, 0), together(-1, 4, 0), together(4, 50, 0),
        together(4, std::int64_t{1} << 32, 0), ValueRelation{4, 5, 2, 1, 99}, together(6, 6, 0), together(4, 5, 0)},
       {group({4, 5}, {0})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ValueGroup> groups;
    detectUnorderedGroups(groups, c.relations, positionsOf(c.collectionCount));
    EXPECT_EQ(text(groups), text(c.expected));
  }
}

// Values are stored as heads, then chain, then tails, with the bounds marking the chain. Heads 1
// and 2 before 3 give begin 2 and last 2. The fan from 1 to 2 and 3 has one head and an empty
// chain, hence begin 1 and last 0. Heads keep the order of their relations, so naming 2 first
// gives 2, 1, 3.
TEST(ValueGroupsTest, OrderedGroupsHaveHeadsAChainAndTails) {
  // The edge from 1 to 3 adds nothing to 1, 2, 3 and is dropped. A source such as 5, which enters
  // that chain only at 3, is left out of the group. A cycle gives no group, nor does 1 and 2
  // before 3 with 2 also before 4.
  const std::vector<Case> cases{
      {"no order relation", 2, {together(1, 2, 0)}, {}},
      {"a chain", 2, {before(1, 2), before(2, 3)}, {group({1, 2, 3}, {0}, true, 0, 2)}},
      {"on both positions", 2, {before(1, 2, 0), before(2, 3, 0), before(1, 2, 1), before(2, 3, 1)},
       {group({1, 2, 3}, {}, true, 0, 2)}},
      {"on two of three positions", 3, {before(1, 2, 0), before(2, 3, 0), before(1, 2, 1), before(2, 3, 1)},
       {group({1, 2, 3}, {0, 1}, true, 0, 2)}},
      {"two heads", 2, {before(1, 3), before(2, 3)}, {group({1, 2, 3}, {0}, true, 2, 2)}},
      {"two heads, the other first", 2, {before(2, 3), before(1, 3)}, {group({2, 1, 3}, {0}, true, 2, 2)}},
      {"a fan", 2, {before(1, 2), before(1, 3)}, {group({1, 2, 3}, {0}, true, 1, 0)}},
      {"two tails", 2, {before(1, 2), before(2, 3), before(2, 4)}, {group({1, 2, 3, 4}, {0}, true, 0, 1)}},
      {"heads, chain and tails",
       2,
       {before(1, 3), before(2, 3), before(3, 4), before(4, 5), before(4, 6)},
       {group({1, 2, 3, 4, 5, 6}, {0}, true, 2, 3)}},
      {"a skipping edge is dropped", 2, {before(1, 2), before(2, 3), before(1, 3)}, {group({1, 2, 3}, {0}, true, 0, 2)}},
      {"a skipping source is deleted", 2, {before(1, 2), before(2, 3), before(5, 3)},
       {group({1, 2, 3}, {0}, true, 0, 2)}},
      {"a cycle", 2, {ValueRelation{1, 2, 3, 1, kFirstNode}, ValueRelation{1, 2, 4, 1, kFirstNode}}, {}},
      {"no recognised shape", 2, {before(1, 3), before(2, 3), before(2, 4)}, {}},
      {"unusable relations are skipped",
       2,
       {ValueRelation{kUndefinedRelationValue, kUndefinedRelationValue, 3, 1, kFirstNode},
        ValueRelation{-3, 2, 3, 1, kFirstNode}, ValueRelation{2, 60, 3, 1, kFirstNode},
        ValueRelation{1, 2, 3, 1, 7}, before(1, 2)},
       {group({1, 2}, {0}, true, 0, 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ValueGroup> groups;
    detectOrderedGroups(groups, c.relations, positionsOf(c.collectionCount));
    EXPECT_EQ(text(groups), text(c.expected));
  }
}

TEST(ValueGroupsTest, OrderedGroupsFollowTheUnorderedOnes) {
  const std::vector<ValueRelation> relations{together(1, 2, 0), before(4, 5, 1), together(8, 9, 1)};
  std::vector<ValueGroup> groups;
  const CollectionPositions positions = positionsOf(2);
  detectUnorderedGroups(groups, relations, positions);
  // The second detector must keep what the first one appended. Each picks its own kind from the
  // mixed relations: the first passes over 4 before 5, the second over the two unordered pairs.
  detectOrderedGroups(groups, relations, positions);
  EXPECT_EQ(text(groups), text({group({1, 2}, {0}), group({8, 9}, {1}), group({4, 5}, {1}, true, 0, 1)}));
}

TEST(ValueGroupsTest, IndexEntriesKeepTheFirstGroupOnAllCollections) {
  const ValueGroup first = group({1, 2}, {2});
  const ValueGroup second = group({1, 3}, {2});
  const ValueGroup everywhere = group({1, 4}, {});
  const ValueGroup later = group({1, 5}, {0});
  // The entry keeps pointers to the groups, so they are named locals declared before it.
  ValueGroupEntry entry;
  entry.add(first);
  entry.add(second);
  // Position 2 needs a list of three entries, with null for the positions that have no group. The
  // second group on position 2 replaces the first.
  ASSERT_EQ(entry.perCollection.size(), 3u);
  EXPECT_EQ(entry.perCollection[2], &second);
  EXPECT_EQ(entry.perCollection[0], nullptr);
  // A group on all collections takes over: the list per collection is emptied, and a later group
  // changes nothing, even on position 0, which had none before.
  entry.add(everywhere);
  EXPECT_EQ(entry.shared, &everywhere);
  EXPECT_TRUE(entry.perCollection.empty());
  entry.add(later);
  EXPECT_EQ(entry.shared, &everywhere);
  EXPECT_TRUE(entry.perCollection.empty());
}

TEST(ValueGroupsTest, GroupOrder) {
  // Fewer values come first, so {1, 2, 3} is last although it starts with 1. With equal sizes the
  // values decide, then unordered comes before ordered. The remaining entries differ in their
  // chain bounds or collections, where none listed comes before {4} and {4} before {5}.
  const std::vector<ValueGroup> ascending{group({1, 9}, {}),          group({2, 3}, {}),
                                          group({2, 3}, {}, true, 0, 1), group({2, 3}, {}, true, 1, 0),
                                          group({2, 3}, {4}, true, 1, 0), group({2, 3}, {5}, true, 1, 0),
                                          group({1, 2, 3}, {})};
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    // Sorting needs a strict order, so no group may be less than itself, and each pair is checked
    // in both directions.
    EXPECT_FALSE(groupLess(ascending[i], ascending[i])) << i;
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_TRUE(groupLess(ascending[i], ascending[j])) << i << " " << j;
      EXPECT_FALSE(groupLess(ascending[j], ascending[i])) << i << " " << j;
    }
  }
}

}  // namespace vorlan::value_groups_test
