/*
 * Checks the lookup tables built over groups of values that go together and over pairs of values
 * that exclude each other, in small models of three sets. Tests hand their groups or pairs to a
 * ValueGroupIndexes along with the fixed-value fields of a Fixture. They then read back the index
 * answers and what the build changed in its inputs, since groups may grow and free values may
 * become required or excluded. Group lookups return pointers into the test's own vectors, so these
 * must stay alive and unmoved while the index is read.
 */
#include "localsearch/collections/values/ValueGroupIndexes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

namespace vorlan::value_group_indexes_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using State = CollectionVarFixedFields::ValueState;

// Three sets over the values 0 .. 9 (positions 0, 1, 2), with needed and
// forbidden values per set.
CollectionModel threeSets(std::vector<std::vector<std::int64_t>> needed = {{}, {}, {}},
                          std::vector<std::vector<std::int64_t>> forbidden = {{}, {}, {}}) {
  CollectionModel m;
  m.nbValues = 10;
  m.collections.resize(3);
  // Both arguments are indexed up to 2 without a check, so a caller that passes either list must
  // give three entries, with {} for a set that has none.
  for (std::size_t i = 0; i < 3; ++i) {
    m.collections[i].needed = needed[i];
    m.collections[i].forbidden = forbidden[i];
  }
  return m;
}

// context must stay declared before fields: members are initialised in declaration order, and
// fields is built from context.kernel().
struct Fixture {
  CollectionContext context;
  CollectionVarFixedFields fields;
  explicit Fixture(CollectionModel m) : context(std::move(m)), fields(context.kernel(), {}, {}) {}
  // The state list is empty for a set with nothing fixed, so call this only for a set that has at
  // least one fixed value.
  State state(std::uint32_t position, std::uint32_t value) const {
    return fields.valueStates(context.collection(position))[value];
  }
};

// An empty collections list puts the group on all collections. An ordered group becomes one chain
// over its whole list, so {1, 5} gets chainLast 1. It needs at least one value, because the
// unsigned size minus 1 would wrap on an empty list.
ValueGroup group(std::vector<std::uint32_t> values, std::vector<std::uint32_t> collections, bool ordered = false) {
  ValueGroup g;
  g.values = std::move(values);
  g.ordered = ordered;
  g.collections = std::move(collections);
  if (ordered) g.chainLast = static_cast<std::uint32_t>(g.values.size()) - 1;
  return g;
}

// Value 1 is in an unordered group on set 1 and in an ordered one on sets 0 and 2, so the position
// decides which group answers. A lookup for one kind gives null where only the other kind holds.
TEST(ValueGroupIndexesTest, LookupsByValueAndPosition) {
  Fixture f(threeSets());
  std::vector<ValueGroup> groups{group({1, 2}, {1}), group({3, 4}, {}), group({1, 5}, {0, 2}, true)};
  ValueGroupIndexes index;
  index.buildGroupIndexes(groups, {}, f.fields, 0);
  EXPECT_EQ(index.groupOf(1, 1), &groups[0]);
  EXPECT_EQ(index.groupOf(1, 0), &groups[2]);
  EXPECT_EQ(index.unorderedGroupOf(1, 0), nullptr);
  EXPECT_EQ(index.orderedGroupOf(1, 2), &groups[2]);
  // No collection: only a group on every collection answers.
  EXPECT_EQ(index.groupOf(1, -1), nullptr);
  EXPECT_EQ(index.groupOf(3, -1), &groups[1]);
  EXPECT_EQ(index.groupOf(4, 2), &groups[1]);
  // 9 lies beyond the largest grouped value, 5, and -1 lies below the value range; both must give
  // null.
  EXPECT_EQ(index.groupOf(9, 0), nullptr);
  EXPECT_EQ(index.groupOf(-1, 0), nullptr);
  EXPECT_EQ(index.orderedGroupCount(), 1);
  EXPECT_EQ(index.unorderedGroupCount(), 2);
  // {3, 4} counts in all three sets and {1, 2} adds one in set 1, which gives 1, 2, 1.
  EXPECT_EQ(std::vector<std::int32_t>(index.unorderedGroupsPerCollection().begin(),
                                      index.unorderedGroupsPerCollection().end()),
            (std::vector<std::int32_t>{1, 2, 1}));
  EXPECT_EQ(std::vector<std::int32_t>(index.orderedGroupsPerCollection().begin(),
                                      index.orderedGroupsPerCollection().end()),
            (std::vector<std::int32_t>{1, 0, 1}));
  EXPECT_TRUE(index.inGroup(1));
}

TEST(ValueGroupIndexesTest, UnorderedGroupsAbsorbOrderedOnesOnlyWhenBothExist) {
  {
    // Absorption passes from group to group: {1, 2} shares 2 with {2, 7, 8} and takes 7 and 8,
    // then shares 8 with {8, 9} and takes 9. The ordered group keeps its own values.
    Fixture f(threeSets());
    std::vector<ValueGroup> groups{group({1, 2}, {0}), group({2, 7, 8}, {0}, true), group({8, 9}, {0}, true)};
    ValueGroupIndexes index;
    index.buildGroupIndexes(groups, {}, f.fields, 0);
    EXPECT_EQ(groups[0].values, (std::vector<std::uint32_t>{1, 2, 7, 8, 9}));
    EXPECT_EQ(groups[1].values, (std::vector<std::uint32_t>{2, 7, 8}));
  }
  {
    // Two unordered groups that share 2 are not merged with each other.
    Fixture f(threeSets());
    std::vector<ValueGroup> groups{group({1, 2}, {0}), group({2, 7}, {0})};
    ValueGroupIndexes index;
    index.buildGroupIndexes(groups, {}, f.fields, 0);
    EXPECT_EQ(groups[0].values, (std::vector<std::uint32_t>{1, 2}));
  }
}

TEST(ValueGroupIndexesTest, AFixedValueFixesItsGroupInItsCollection) {
  // 1 needed and 4 forbidden in set 0, 2 forbidden there already; 5
  // forbidden in set 2.
  Fixture f(threeSets({{1}, {}, {}}, {{2, 4}, {}, {5}}));
  // In set 0 the needed 1 makes 3 required, while 2 keeps the exclusion it already had. The
  // forbidden 4 spreads to 6 in the same way.
  std::vector<ValueGroup> groups{group({1, 2, 3}, {}), group({4, 6}, {0}), group({5, 7}, {1})};
  ValueGroupIndexes index;
  index.buildGroupIndexes(groups, {}, f.fields, 0);
  EXPECT_EQ(f.state(0, 2), State::Excluded);  // first fixing wins
  EXPECT_EQ(f.state(0, 3), State::Required);
  EXPECT_EQ(f.state(0, 6), State::Excluded);
  // The group of 5 does not hold on set 2.
  EXPECT_EQ(f.state(2, 7), State::Free);
  // Nothing is fixed in set 1, so its state list must stay empty even though two of the groups
  // hold there.
  EXPECT_TRUE(f.fields.valueStates(f.context.collection(1)).empty());
}

TEST(ValueGroupIndexesTest, IncompatibilitiesAndRequiredPartners) {
  Fixture f(threeSets({{2}, {2}, {}}));
  ValueGroupIndexes index;
  // (2, 5) everywhere (scope 3), (2, 6) on set 1 only, (1, 3) on set 0.
  index.buildIncompatibilities({{2, 6, 1}, {2, 5, 3}, {1, 3, 0}}, f.fields);
  // The pairs come back sorted: (2, 6), given first, ends up last.
  EXPECT_EQ(index.incompatiblePairs(), (std::vector<ValueExclusion>{{1, 3, 0}, {2, 5, 3}, {2, 6, 1}}));
  EXPECT_EQ(index.globalPairCount(), 1);
  EXPECT_EQ(index.localPairCount(), 2);
  EXPECT_FALSE(index.allIncompatibilitiesGlobal());
  // 2 is needed in sets 0 and 1, so its partners there become excluded: 5 in both sets, 6 in set 1
  // alone.
  EXPECT_EQ(f.state(0, 5), State::Excluded);
  EXPECT_EQ(f.state(1, 5), State::Excluded);
  EXPECT_EQ(f.state(1, 6), State::Excluded);
  EXPECT_EQ(f.state(0, 6), State::Free);
  const std::set<std::int64_t> held{3, 6};
  // The same held values answer for each position below, so for a given value only the scope of
  // its pairs changes the result.
  const auto holds = [&](std::int64_t v) { return held.count(v) != 0; };
  const std::vector<std::uint32_t> one{1};
  const std::vector<std::uint32_t> two{2};
  EXPECT_FALSE(index.canInsertAll(one, 0, true, holds));  // 3 is held in set 0
  EXPECT_TRUE(index.canInsertAll(one, 1, true, holds));
  EXPECT_FALSE(index.canInsertAll(two, 1, true, holds));  // 6 on set 1
  EXPECT_TRUE(index.canInsertAll(two, 2, true, holds));
  // A false third argument refuses the insertion, although 5, the only partner of 2 on set 2, is
  // not held.
  EXPECT_FALSE(index.canInsertAll(two, 2, false, holds));
}

// The flag is cleared by a pair of different values limited to one set, such as 0 and 4 on set 1.
// Having no pairs counts as global, and so does 0 paired with itself on set 1.
TEST(ValueGroupIndexesTest, GlobalFlagEdgeCases) {
  struct Case {
    std::vector<ValueExclusion> pairs;
    bool allGlobal;
  };
  for (const Case& c : {Case{{}, true}, Case{{{0, 0, 1}}, true}, Case{{{0, 4, 3}}, true}, Case{{{0, 4, 1}}, false}}) {
    Fixture f(threeSets());
    ValueGroupIndexes index;
    index.buildIncompatibilities(c.pairs, f.fields);
    EXPECT_EQ(index.allIncompatibilitiesGlobal(), c.allGlobal) << c.pairs.size();
    if (c.pairs.empty()) {
      const std::vector<std::uint32_t> any{1, 2};
      // Without pairs, held values cannot block an insertion, but a false third argument still
      // refuses it.
      EXPECT_TRUE(index.canInsertAll(any, 0, true, [](std::int64_t) { return true; }));
      EXPECT_FALSE(index.canInsertAll(any, 0, false, [](std::int64_t) { return false; }));
    }
  }
}

TEST(ValueGroupIndexesTest, FamilyGroupsAreCountedPerFamily) {
  Fixture f(threeSets());
  std::vector<ValueGroup> none;
  const std::vector<FamilyValueGroup> families{{{1, 2}, {1}}, {{3, 4}, {}}};
  ValueGroupIndexes index;
  // The last argument is the number of families. The second list of a family group holds family
  // numbers, and an empty one means all families.
  index.buildGroupIndexes(none, families, f.fields, 2);
  EXPECT_EQ(index.familyGroupCount(), 2);
  // {3, 4} counts in both families and {1, 2} only in family 1, hence 1 and 2.
  EXPECT_EQ(std::vector<std::int32_t>(index.familyGroupsPerFamily().begin(), index.familyGroupsPerFamily().end()),
            (std::vector<std::int32_t>{1, 2}));
  // The table ends at the largest grouped value, 4, so it has five entries. The assertion stops
  // the test before the lines below index a shorter table.
  ASSERT_EQ(index.familyGroupsByValue().size(), 5u);
  EXPECT_EQ(index.familyGroupsByValue()[1].familyPerCollection[1], &families[0]);
  EXPECT_EQ(index.familyGroupsByValue()[4].familyShared, &families[1]);
}

TEST(ValueGroupIndexesTest, GroupTextsShowHeadsChainAndTails) {
  struct Case {
    ValueGroup group;
    const char* text;
  };
  const auto ordered = [](std::vector<std::uint32_t> values, std::uint32_t begin, std::uint32_t last,
                          std::vector<std::uint32_t> collections) {
    ValueGroup g;
    g.values = std::move(values);
    g.ordered = true;
    g.chainBegin = begin;
    g.chainLast = last;
    g.collections = std::move(collections);
    return g;
  };
  // chainBegin and chainLast are inclusive positions in the value list. With 2 and 3 over the
  // values 1 .. 6, the heads are 1, 2, the chain is 3 -> 4 and the tails are 5, 6. A chainLast one
  // below chainBegin means an empty chain, as in the last case, where the two arrows meet.
  const std::vector<Case> cases{
      {group({3, 7, 9}, {}), "  UnorderedGroup { 3, 7, 9 } on all collections"},
      {ordered({1, 2, 3}, 0, 2, {0, 4}), "  OrderedGroup [ |=> 1 -> 2 -> 3 |=>  ] on 2 collections"},
      {ordered({1, 2, 3, 4, 5, 6}, 2, 3, {}), "  OrderedGroup [1, 2 |=> 3 -> 4 |=> 5, 6,  ] on all collections"},
      {ordered({1, 2, 3}, 1, 0, {1}), "  OrderedGroup [1 |=>  |=> 2, 3,  ] on 1 collections"},
  };
  for (const Case& c : cases) EXPECT_EQ(valueGroupText(c.group), c.text);
}

}  // namespace vorlan::value_group_indexes_test
