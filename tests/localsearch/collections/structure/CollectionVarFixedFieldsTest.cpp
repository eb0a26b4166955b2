/*
 * Checks the record CollectionVarFixedFields builds from a model's kernel: how collections and
 * families are classified, which values are fixed, and the memberships, classes, move guards and
 * group lookups derived from them. The tests build a CollectionContext from a small model,
 * construct the record from its kernel and compare its answers with ones worked out by hand, often
 * over a table of cases. The record is const except where a test changes it after construction, by
 * fixing a value, attaching list ends or detecting groups. Queries variously take node indices,
 * collection positions, or set and list indices, and these numberings differ once a model mixes
 * sets and lists.
 */
#include "localsearch/collections/structure/CollectionVarFixedFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/values/CollectionValueRelations.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/collections/values/ValueGroupIndexes.h"

namespace vorlan::collection_var_fixed_fields_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using testing_collections::tiedModel;

using Bounds = std::optional<std::pair<double, double>>;
using State = CollectionVarFixedFields::ValueState;
using Entry = CollectionVarFixedFields::FixedValueEntry;
using Classes = std::vector<std::vector<std::uint32_t>>;

// No count bounds at all, which the record treats as a variable size. Bounds are a (lower, upper)
// pair, and equal ones make the size fixed.
constexpr Bounds kNoCount = std::nullopt;

CollectionSpec setSpec(Bounds count = kNoCount) { return CollectionSpec{false, count, {}, {}}; }
CollectionSpec listSpec(Bounds count = kNoCount) { return CollectionSpec{true, count, {}, {}}; }

// The order of the collections matters: families and the expected tables refer to them by their
// index in this vector.
CollectionModel modelOf(std::uint32_t n, std::vector<CollectionSpec> collections, std::vector<FamilySpec> families) {
  CollectionModel m;
  m.nbValues = n;
  m.collections = std::move(collections);
  m.families = std::move(families);
  return m;
}

// The name of the one category of the eleven holding the node ("" when
// none does, "several" when more than one does).
std::string categoryOf(const CollectionVarFixedFields& r, NodeIndex node) {
  // Pointers into the record, so the categories are looked at in place; the record must outlive
  // the scan, which it does as a parameter.
  const std::pair<const NodeCategory*, const char*> categories[] = {
      {&r.standaloneVariableSets, "standaloneVariableSets"},
      {&r.standaloneFixedSets, "standaloneFixedSets"},
      {&r.standaloneVariableLists, "standaloneVariableLists"},
      {&r.standaloneFixedLists, "standaloneFixedLists"},
      {&r.linkedVariableSets, "linkedVariableSets"},
      {&r.linkedFixedSets, "linkedFixedSets"},
      {&r.linkedVariableLists, "linkedVariableLists"},
      {&r.linkedFixedLists, "linkedFixedLists"},
      {&r.partitionFamilies, "partitionFamilies"},
      {&r.coverFamilies, "coverFamilies"},
      {&r.disjointFamilies, "disjointFamilies"},
  };
  std::string found;
  for (const auto& [category, name] : categories) {
    if (!category->containsNode(node)) continue;
    // The scan goes on after the first hit instead of returning it, so that a node wrongly held by
    // two categories gives "several" and fails the comparison.
    if (!found.empty()) return "several";
    found = name;
  }
  return found;
}

// The names of the aggregations holding the node, in declaration order.
std::vector<std::string> aggregationsOf(const CollectionVarFixedFields& r, NodeIndex node) {
  // Unlike the categories above, these overlap on purpose: a linked set of fixed size is expected
  // in linkedSets, fixedSets and allSets. The result is compared as a vector, so the expected
  // names must follow this order.
  const std::pair<const AgregatedCategory*, const char*> aggregations[] = {
      {&r.standaloneSets, "standaloneSets"}, {&r.standaloneLists, "standaloneLists"},
      {&r.linkedSets, "linkedSets"},         {&r.linkedLists, "linkedLists"},
      {&r.variableSets, "variableSets"},     {&r.fixedSets, "fixedSets"},
      {&r.variableLists, "variableLists"},   {&r.fixedLists, "fixedLists"},
      {&r.allSets, "allSets"},               {&r.allLists, "allLists"},
  };
  std::vector<std::string> out;
  for (const auto& [aggregation, name] : aggregations) {
    if (aggregation->containsNode(node)) out.push_back(name);
  }
  return out;
}

// One model with the answers expected for it. A family without a partition, cover or disjoint
// constraint belongs to no category and is written as "".
struct ClassCase {
  const char* name;
  CollectionModel model;
  std::vector<std::string> categories;  // per collection
  std::vector<std::vector<std::string>> aggregations;
  std::vector<std::string> familyCategories;  // per family
};

TEST(CollectionVarFixedFieldsTest, CollectionsAreClassifiedBySizeAndLink) {
  const std::vector<std::string> linkedFixedSet{"linkedSets", "fixedSets", "allSets"};
  const std::vector<std::string> linkedVariableSet{"linkedSets", "variableSets", "allSets"};
  const std::vector<std::string> standaloneVariableSet{"standaloneSets", "variableSets", "allSets"};
  const std::vector<std::string> standaloneFixedSet{"standaloneSets", "fixedSets", "allSets"};
  // Two independent properties decide the category. A collection is linked when a partition, cover
  // or disjoint constraint stands on one of its families; a family with Tie::None does not link
  // it. Its size is fixed when both count bounds are equal: [3, 3] is fixed, while [1, 2] and a
  // missing count are variable.
  const ClassCase cases[] = {
      {"[3, 3] count under a partition, beside a set without count",
       modelOf(6, {setSpec(std::make_pair(3.0, 3.0)), setSpec()}, {{{0, 1}, Tie::Partition}}),
       {"linkedFixedSets", "linkedVariableSets"},
       {linkedFixedSet, linkedVariableSet},
       {"partitionFamilies"}},
      {"a family alone links nothing",
       modelOf(4, {setSpec(), setSpec(std::make_pair(2.0, 2.0))}, {{{0, 1}, Tie::None}}),
       {"standaloneVariableSets", "standaloneFixedSets"},
       {standaloneVariableSet, standaloneFixedSet},
       {""}},
      {"a count with room is of variable size; disjoint and cover link",
       modelOf(4, {setSpec(std::make_pair(0.0, 4.0)), setSpec(std::make_pair(1.0, 2.0)), setSpec()},
               {{{0, 1}, Tie::Disjoint}, {{2}, Tie::Cover}}),
       {"linkedVariableSets", "linkedVariableSets", "linkedVariableSets"},
       {linkedVariableSet, linkedVariableSet, linkedVariableSet},
       {"disjointFamilies", "coverFamilies"}},
      {"lists",
       modelOf(4, {listSpec(std::make_pair(2.0, 2.0)), listSpec(), listSpec(std::make_pair(1.0, 1.0)), listSpec()},
               {{{0, 1}, Tie::Partition}, {{2, 3}, Tie::None}}),
       {"linkedFixedLists", "linkedVariableLists", "standaloneFixedLists", "standaloneVariableLists"},
       {{"linkedLists", "fixedLists", "allLists"},
        {"linkedLists", "variableLists", "allLists"},
        {"standaloneLists", "fixedLists", "allLists"},
        {"standaloneLists", "variableLists", "allLists"}},
       {"partitionFamilies", ""}},
      {"a set under no family", modelOf(3, {setSpec()}, {}), {"standaloneVariableSets"}, {standaloneVariableSet}, {}},
  };
  for (const ClassCase& c : cases) {
    CollectionContext m(c.model);
    SCOPED_TRACE(testing::Message() << c.name << "\n" << m.model());
    const CollectionVarFixedFields r(m.kernel(), {}, {});
    ASSERT_EQ(r.nbCollections(), m.nbCollections());
    // Tallied from the model and compared with allSets and allLists after the loop, so members
    // beyond the collections checked one by one would show up as well.
    std::uint32_t sets = 0;
    std::uint32_t lists = 0;
    for (std::uint32_t i = 0; i < m.nbCollections(); ++i) {
      const NodeIndex node = m.collection(i);
      SCOPED_TRACE(testing::Message() << "c" << i);
      EXPECT_EQ(categoryOf(r, node), c.categories[i]);
      EXPECT_EQ(aggregationsOf(r, node), c.aggregations[i]);
      // The expected flags are derived from the expected category name. Searching with rfind from
      // position 0 can only match at the start, so this is a prefix test.
      const bool linked = c.categories[i].rfind("linked", 0) == 0;
      const bool fixed = c.categories[i].find("Fixed") != std::string::npos;
      EXPECT_EQ(r.isLinked(node), linked);
      EXPECT_EQ(r.isFreeCollection(node), !linked);
      EXPECT_EQ(r.isFixedSize(node), fixed);
      EXPECT_EQ(r.countNode(node), m.count(i));
      EXPECT_EQ(r.valueCount(node), m.model().nbValues);
      // positionOf and collectionAt must be inverse to each other on collections.
      EXPECT_EQ(r.collectionAt(r.positionOf(node)), node);
      (m.model().collections[i].list ? lists : sets) += 1;
    }
    EXPECT_EQ(r.allSets.count(), sets);
    EXPECT_EQ(r.allLists.count(), lists);
    // Bounded by the expected names, so the case without families checks nothing here.
    for (std::uint32_t f = 0; f < c.familyCategories.size(); ++f) {
      EXPECT_EQ(categoryOf(r, m.family(f)), c.familyCategories[f]) << "family " << f;
    }
    // The other nodes belong to no category and have no position.
    EXPECT_EQ(categoryOf(r, m.objective()), "");
    // Code that takes a position from an arbitrary node has to handle kNone before using it as an
    // index.
    EXPECT_EQ(r.positionOf(m.objective()), Category::kNone);
  }
}

TEST(CollectionVarFixedFieldsTest, PositionsFollowTheModelsListsThenSets) {
  // The model alternates sets and lists so that a position differs from the collection's index for
  // three of the four: c1 and c3, the lists, take 0 and 1, then c0 and c2 take 2 and 3.
  CollectionContext m(modelOf(3, {setSpec(), listSpec(), setSpec(), listSpec()}, {}));
  const CollectionVarFixedFields r(m.kernel(), {}, {});
  EXPECT_EQ(r.positionOf(m.collection(1)), 0u);
  EXPECT_EQ(r.positionOf(m.collection(3)), 1u);
  EXPECT_EQ(r.positionOf(m.collection(0)), 2u);
  EXPECT_EQ(r.positionOf(m.collection(2)), 3u);
  EXPECT_TRUE(r.isSet(m.collection(0)));
  EXPECT_FALSE(r.isList(m.collection(0)));
  EXPECT_TRUE(r.isList(m.collection(1)));
  EXPECT_FALSE(r.isSet(m.objective()));
}

// Needed and forbidden values as the model gives them, with the sorted entries, the state per
// value and the two totals expected from them.
struct FixedCase {
  const char* name;
  std::vector<std::int64_t> needed;
  std::vector<std::int64_t> forbidden;
  std::vector<Entry> entries;
  std::vector<State> states;  // empty: no state row
  std::int32_t required;
  std::int32_t excluded;
};

// Entries as (value, required) pairs and states as their codes, for
// comparison and printing.
std::vector<std::pair<std::uint32_t, bool>> pairsOf(std::span<const Entry> entries) {
  std::vector<std::pair<std::uint32_t, bool>> out;
  for (const Entry& e : entries) out.emplace_back(e.value, e.required);
  return out;
}
std::vector<std::pair<std::uint32_t, bool>> pairsOf(const std::vector<Entry>& entries) {
  return pairsOf(std::span<const Entry>(entries));
}
std::vector<int> codesOf(std::span<const State> states) {
  std::vector<int> out;
  for (const State s : states) out.push_back(static_cast<int>(s));
  return out;
}
std::vector<int> codesOf(const std::vector<State>& states) { return codesOf(std::span<const State>(states)); }

TEST(CollectionVarFixedFieldsTest, FixedValuesComeFromTheDescriptors) {
  constexpr State R = State::Required;
  constexpr State X = State::Excluded;
  constexpr State F = State::Free;
  // Entries are ordered by value and, for equal values, exclusion before requirement. Value 1 both
  // needed and forbidden thus gives two entries and ends as Required, while each total still
  // counts 1. A state row exists as soon as there is an entry: needing 7 among 4 values keeps the
  // entry and a row of four free states but adds nothing to the totals, whereas -1 leaves neither
  // entry nor row.
  const FixedCase cases[] = {
      {"none", {}, {}, {}, {}, 0, 0},
      {"one of each", {2}, {0}, {{0, false}, {2, true}}, {X, F, R, F}, 1, 1},
      {"required and excluded: the required entry sorts last and wins", {1}, {1}, {{1, false}, {1, true}},
       {F, R, F, F}, 1, 1},
      {"duplicates are dropped", {3, 3, 0}, {}, {{0, true}, {3, true}}, {R, F, F, R}, 2, 0},
      {"a value out of range stays and changes nothing", {7}, {}, {{7, true}}, {F, F, F, F}, 0, 0},
      {"a negative value is no entry", {-1}, {}, {}, {}, 0, 0},
  };
  for (const FixedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixed values go to the second set only. The first stays without any, to check that it
    // gets no entries and no row and that its queries still answer true.
    CollectionModel model = modelOf(4, {setSpec(), setSpec()}, {{{0, 1}, Tie::Partition}});
    model.collections[1].needed = c.needed;
    model.collections[1].forbidden = c.forbidden;
    CollectionContext m(model);
    const CollectionVarFixedFields r(m.kernel(), {}, {});
    const NodeIndex s = m.collection(1);
    EXPECT_EQ(pairsOf(r.fixedValueEntries(s)), pairsOf(c.entries));
    EXPECT_EQ(codesOf(r.valueStates(s)), codesOf(c.states));
    EXPECT_EQ(r.requiredCount(), c.required);
    EXPECT_EQ(r.excludedCount(), c.excluded);
    EXPECT_TRUE(r.fixedValueEntries(m.collection(0)).empty());
    EXPECT_TRUE(r.valueStates(m.collection(0)).empty());
    for (std::uint32_t v = 0; v < 4; ++v) {
      // Without a state row every value counts as free.
      const State state = c.states.empty() ? F : c.states[v];
      // The two queries read opposite states and neither name says so: valueNotForced is false
      // only for an excluded value, valueAllowed only for a required one. A free value passes
      // both.
      EXPECT_EQ(r.valueNotForced(v, s), state != X) << "value " << v;
      EXPECT_EQ(r.valueAllowed(v, s), state != R) << "value " << v;
      EXPECT_TRUE(r.valueNotForced(v, m.collection(0)));
      EXPECT_TRUE(r.valueAllowed(v, m.collection(0)));
    }
  }
}

TEST(CollectionVarFixedFieldsTest, NoValueExcludedLooksForOneExcludedValue) {
  CollectionModel model = modelOf(5, {setSpec(), setSpec()}, {});
  model.collections[0].forbidden = {3};
  model.collections[0].needed = {1};
  CollectionContext m(model);
  const CollectionVarFixedFields r(m.kernel(), {}, {});
  const struct {
    // {0, 1, 2} contains the required value 1, which does not count as excluded. {4, 3} has its
    // excluded value last, so a check of the first value alone would miss it. An empty list has
    // nothing excluded.
    std::vector<std::uint32_t> values;
    bool first;
  } cases[] = {{{}, true}, {{0, 1, 2}, true}, {{4, 3}, false}, {{3}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    EXPECT_EQ(r.noValueExcluded(c.values, m.collection(0)), c.first);
    // This set has no state row, so the answer is true for whatever values are asked.
    EXPECT_TRUE(r.noValueExcluded(c.values, m.collection(1)));
  }
}

// One call of fixValue; required false stands for an exclusion.
struct Fixing {
  std::uint32_t value;
  bool required;
};

// The needed and forbidden values are in place before the fixings are applied in order; the
// remaining members describe the record after the last one.
struct FixValueCase {
  const char* name;
  std::vector<std::int64_t> needed;
  std::vector<std::int64_t> forbidden;
  std::vector<Fixing> fixings;
  std::vector<Entry> entries;
  std::vector<State> states;
  std::int32_t required;
  std::int32_t excluded;
};

TEST(CollectionVarFixedFieldsTest, FixValueRecordsTheFirstFixingOnly) {
  constexpr State R = State::Required;
  constexpr State X = State::Excluded;
  constexpr State F = State::Free;
  // The first fixing of a value wins, including one that comes from the model: with 1 needed,
  // excluding it later changes neither state, entries nor totals. This differs from a value both
  // needed and forbidden in the model, where the requirement wins. Fixing 2 and then 0 gives the
  // entries 0, 2, so a new entry is inserted at its sorted place and not appended.
  const FixValueCase cases[] = {
      {"a first fixing creates the state row", {}, {}, {{2, true}}, {{2, true}}, {F, F, R}, 1, 0},
      {"entries stay sorted", {}, {}, {{2, false}, {0, true}}, {{0, true}, {2, false}}, {R, F, X}, 1, 1},
      {"required stays required", {1}, {}, {{1, false}, {1, true}}, {{1, true}}, {F, R, F}, 1, 0},
      {"excluded stays excluded", {}, {0}, {{0, true}, {0, false}}, {{0, false}}, {X, F, F}, 0, 1},
      {"a fixed value twice counts once", {}, {}, {{1, false}, {1, false}}, {{1, false}}, {F, X, F}, 0, 1},
  };
  for (const FixValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionModel model = modelOf(3, {setSpec()}, {});
    model.collections[0].needed = c.needed;
    model.collections[0].forbidden = c.forbidden;
    CollectionContext m(model);
    // Not const, since fixValue changes the record built from the kernel.
    CollectionVarFixedFields r(m.kernel(), {}, {});
    for (const Fixing& f : c.fixings) r.fixValue(m.collection(0), f.value, f.required);
    EXPECT_EQ(pairsOf(r.fixedValueEntries(m.collection(0))), pairsOf(c.entries));
    EXPECT_EQ(codesOf(r.valueStates(m.collection(0))), codesOf(c.states));
    EXPECT_EQ(r.requiredCount(), c.required);
    EXPECT_EQ(r.excludedCount(), c.excluded);
  }
}

TEST(CollectionVarFixedFieldsTest, MembershipRowsNameTheNodeAndTheOperandPosition) {
  // c3 has a fixed size: it counts in no free-size membership.
  CollectionContext m(modelOf(4, {setSpec(), setSpec(), setSpec(), setSpec(std::make_pair(1.0, 1.0))},
                              {{{2, 0}, Tie::Partition},
                               {{0, 1, 3}, Tie::Cover},
                               {{3}, Tie::Disjoint},
                               {{1, 2}, Tie::None}}));
  SCOPED_TRACE(m.model().describe());
  const CollectionVarFixedFields r(m.kernel(), {}, {});
  using Row = std::vector<std::pair<NodeIndex, std::uint32_t>>;
  // Turns memberships into (node, position) pairs, which compare and print directly.
  const auto rows = [](std::span<const CollectionMembership> memberships) {
    Row out;
    for (const CollectionMembership& x : memberships) out.emplace_back(x.node, x.position);
    return out;
  };
  // Memberships of a constraint name the constraint's node, those of a family the family's own
  // node. The fourth family has no constraint, so it appears only in the family rows.
  const NodeIndex partition = m.tie(0);
  const NodeIndex cover = m.tie(1);
  const NodeIndex disjoint = m.tie(2);
  const struct {
    Row partitions, disjoints, covers, families;
  } expected[] = {
      {{{partition, 1}}, {}, {{cover, 0}}, {{m.family(0), 1}, {m.family(1), 0}}},
      {{}, {}, {{cover, 1}}, {{m.family(1), 1}, {m.family(3), 0}}},
      {{{partition, 0}}, {}, {}, {{m.family(0), 0}, {m.family(3), 1}}},
      {{}, {{disjoint, 0}}, {{cover, 2}}, {{m.family(1), 2}, {m.family(2), 0}}},
  };
  // The rows are indexed by collection position, hence the conversion from the node first.
  for (std::uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(testing::Message() << "c" << i);
    const std::uint32_t p = r.positionOf(m.collection(i));
    EXPECT_EQ(rows(r.partitionMemberships(p)), expected[i].partitions);
    EXPECT_EQ(rows(r.disjointMemberships(p)), expected[i].disjoints);
    EXPECT_EQ(rows(r.coverMemberships(p)), expected[i].covers);
    EXPECT_EQ(rows(r.familyMemberships(p)), expected[i].families);
    // All four are linked, each through at least one constraint; for c1 and c3 this does not
    // depend on the partition.
    EXPECT_TRUE(r.isLinked(m.collection(i)));
  }
  // The totals count (constraint, collection) pairs with a collection of variable size. The
  // disjoint constraint holds only c3, which is fixed, giving 0; the cover holds c0, c1 and c3, of
  // which c0 and c1 count, giving 2.
  EXPECT_EQ(r.freeSizeDisjointMemberships(), 0);
  EXPECT_EQ(r.freeSizeCoverMemberships(), 2);
}

TEST(CollectionVarFixedFieldsTest, FamilySupersetsHoldEveryFamilyContainingAllItsCollections) {
  // Families, in model order: {c0, c1}, {c0, c1, c2}, {c1, c0}, {c2}, {}.
  CollectionContext m(modelOf(3, {setSpec(), setSpec(), setSpec()},
                              {{{0, 1}, Tie::None},
                               {{0, 1, 2}, Tie::None},
                               {{1, 0}, Tie::None},
                               {{2}, Tie::None},
                               {{}, Tie::None}}));
  const CollectionVarFixedFields r(m.kernel(), {}, {});
  // A row lists family indices in increasing order and leaves out the family itself. The order of
  // members does not matter, so {c0, c1} and {c1, c0} appear in each other's rows. The empty
  // family is included in all the others.
  const std::vector<std::vector<std::uint32_t>> supersets = {{1, 2}, {}, {0, 1}, {1}, {0, 1, 2, 3}};
  for (std::uint32_t f = 0; f < 5; ++f) {
    SCOPED_TRACE(testing::Message() << "family " << f);
    const std::span<const std::uint32_t> row = r.familySupersets(f);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.end()), supersets[f]);
    for (std::uint32_t g = 0; g < 5; ++g) {
      // The rows omit the family itself, but familyIncludedIn is true for a family and itself,
      // hence the separate f == g.
      const bool expected = f == g || std::find(supersets[f].begin(), supersets[f].end(), g) != supersets[f].end();
      EXPECT_EQ(r.familyIncludedIn(f, g), expected) << "in family " << g;
    }
  }
}

// The classes handed over and those expected. The class rows hold node indices, while setClassOf
// and listClassOf are indexed by set or list index: node 4 is the third set, index 2.
struct ClassesCase {
  const char* name;
  Classes setClasses;
  Classes listClasses;
  std::vector<std::int64_t> setClassOf;   // by set index
  std::vector<std::int64_t> listClassOf;  // by list index
  Classes setRows;
  Classes listRows;
};

TEST(CollectionVarFixedFieldsTest, ClassesDefaultToOneClassPerDecision) {
  // Nodes: sets 0, 2, 4; lists 1, 3.
  const ClassesCase cases[] = {
      {"no classes", {}, {}, {0, 1, 2}, {0, 1}, {{0}, {2}, {4}}, {{1}, {3}}},
      {"classes as handed over", {{4, 0}, {2}}, {{3, 1}}, {0, 1, 0}, {0, 0}, {{4, 0}, {2}}, {{3, 1}}},
      {"an unlisted decision gets a class of its own", {{2}}, {}, {1, 0, 2}, {0, 1}, {{2}, {0}, {4}},
       {{1}, {3}}},
      {"nodes of another kind are skipped", {{0, 1, 2}, {4}}, {{1, 0}, {3}}, {0, 0, 1}, {0, 1},
       {{0, 1, 2}, {4}}, {{1, 0}, {3}}},
  };
  for (const ClassesCase& c : cases) {
    SCOPED_TRACE(c.name);
    CollectionContext m(modelOf(3, {setSpec(), listSpec(), setSpec(), listSpec(), setSpec()}, {}));
    const CollectionVarFixedFields r(m.kernel(), c.setClasses, c.listClasses);
    for (std::uint32_t i = 0; i < c.setClassOf.size(); ++i) EXPECT_EQ(r.setClassOf(i), c.setClassOf[i]) << i;
    for (std::uint32_t i = 0; i < c.listClassOf.size(); ++i) EXPECT_EQ(r.listClassOf(i), c.listClassOf[i]) << i;
    EXPECT_EQ(r.setClasses(), c.setRows);
    EXPECT_EQ(r.listClasses(), c.listRows);
    // The exchange table is the set classes exactly as given, without the single classes added for
    // unlisted sets; with none given it is empty.
    EXPECT_EQ(r.exchangeTable(), c.setClasses);
    const NodeIndex sets[] = {0, 2, 4};
    for (std::uint32_t i = 0; i < 3; ++i) {
      // This lookup starts from a node and returns the row of its class, so the expected row is
      // found through the class of the i-th set.
      const std::span<const std::uint32_t> group = r.collectionGroupOf(sets[i]);
      EXPECT_EQ(std::vector<std::uint32_t>(group.begin(), group.end()),
                c.setRows[static_cast<std::size_t>(c.setClassOf[i])])
          << "set " << sets[i];
    }
    // Node 1 is a list, and the lookup covers set classes only.
    EXPECT_TRUE(r.collectionGroupOf(1).empty());
  }
}

// relocate10 is the answer expected for unequal arguments of canRelocate, swap11 the one for equal
// arguments, and add the one for canAdd.
struct GuardCase {
  const char* name;
  CollectionModel model;
  bool relocate10;
  bool swap11;
  bool add;
};

TEST(CollectionVarFixedFieldsTest, SetMoveGuards) {
  const auto fixed = std::make_pair(2.0, 2.0);
  // In these rows, adding is refused under a partition, for sets of fixed size and without any
  // set. Fixed sizes also block unequal relocations but not equal ones. The single-set rows are
  // the special ones: under a partition both relocation guards stay true, even with a fixed size,
  // while under a cover both are false and only adding remains.
  const GuardCase cases[] = {
      {"6 variable sets under a partition", tiedModel(6, 12, Tie::Partition), true, true, false},
      {"2 fixed sets under a partition", tiedModel(2, 4, Tie::Partition, fixed), false, true, false},
      {"one fixed and one variable set", modelOf(4, {setSpec(fixed), setSpec()}, {{{0, 1}, Tie::Partition}}), false,
       true, false},
      {"a single set under a partition", tiedModel(1, 4, Tie::Partition), true, true, false},
      {"a single set under a cover", tiedModel(1, 4, Tie::Cover), false, false, true},
      {"a single fixed set under a partition", tiedModel(1, 4, Tie::Partition, std::make_pair(4.0, 4.0)), true, true,
       false},
      {"2 sets in a family only", tiedModel(2, 4, Tie::None), false, false, true},
      {"a fixed set in a family only", tiedModel(1, 4, Tie::None, fixed), false, false, false},
      {"3 variable sets, disjoint", tiedModel(3, 6, Tie::Disjoint), true, true, true},
      {"3 fixed sets, cover", tiedModel(3, 6, Tie::Cover, fixed), false, true, false},
      {"variable lists under a disjoint, no set", tiedModel(2, 4, Tie::Disjoint, kNoCount, true), false, false,
       false},
  };
  for (const GuardCase& c : cases) {
    CollectionContext m(c.model);
    SCOPED_TRACE(testing::Message() << c.name << "\n" << m.model());
    const CollectionVarFixedFields r(m.kernel(), {}, {});
    // Unequal arguments must give one answer, whichever is larger and even when neither is zero;
    // equal arguments share another, checked on (1, 1) and (2, 2).
    EXPECT_EQ(r.canRelocate(1, 0), c.relocate10);
    EXPECT_EQ(r.canRelocate(0, 1), c.relocate10);
    EXPECT_EQ(r.canRelocate(2, 1), c.relocate10);
    EXPECT_EQ(r.canRelocate(1, 1), c.swap11);
    EXPECT_EQ(r.canRelocate(2, 2), c.swap11);
    EXPECT_EQ(r.canAdd(), c.add);
  }
}

TEST(CollectionVarFixedFieldsTest, ListFixedValuesAreThoseOfTheListsEnds) {
  CollectionContext m(modelOf(5, {listSpec(), setSpec(), listSpec()}, {}));
  CollectionVarFixedFields r(m.kernel(), {}, {});
  // No ends are attached yet, and the query must cope with that by answering false.
  EXPECT_FALSE(r.inListFixedValues(m.collection(2), 3));
  // Sized for two lists, yet empty until one of them is given a prefix or suffix.
  ListFixedEnds ends(2);
  EXPECT_TRUE(ends.empty());
  // Ends are addressed by list index: 1 is the second list, which is collection 2 of the model.
  // Its prefix is 3, 1 in that order and its suffix is 0.
  ends.assign(1, {3, 1}, {0});
  EXPECT_FALSE(ends.empty());
  // The record keeps only the address, so the ends must stay alive while inListFixedValues is
  // used.
  r.listFixedEnds = &ends;
  EXPECT_EQ(std::vector<std::uint32_t>(ends.prefix(1).begin(), ends.prefix(1).end()),
            (std::vector<std::uint32_t>{3, 1}));
  EXPECT_EQ(std::vector<std::uint32_t>(ends.suffix(1).begin(), ends.suffix(1).end()), std::vector<std::uint32_t>{0});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double value;
    // The values held are those of the prefix and the suffix together. The query takes a double:
    // 1.5 must not be truncated to the held 1, and -1 and NaN have to be rejected before any
    // conversion to an unsigned value, which would be undefined.
    bool held;
  } cases[] = {{3, true}, {1, true}, {0, true}, {2, false}, {4, false}, {1.5, false}, {-1, false}, {nan, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(r.inListFixedValues(m.collection(2), c.value), c.held);
    // Collection 0 is a list without ends and collection 1 a set, so neither holds any value.
    EXPECT_FALSE(r.inListFixedValues(m.collection(0), c.value));
    EXPECT_FALSE(r.inListFixedValues(m.collection(1), c.value));
  }
  // The ends themselves tell prefix from suffix, which the record's query does not.
  EXPECT_TRUE(ends.inPrefix(1, 3));
  EXPECT_FALSE(ends.inSuffix(1, 3));
  EXPECT_TRUE(ends.inSuffix(1, 0));
}

TEST(CollectionVarFixedFieldsTest, DetectorQueriesAnswerNone) {
  CollectionContext m(tiedModel(2, 3, Tie::Partition));
  // Only the constructor has run, with no detection after it. The lookups must then answer with
  // null pointers and empty ranges, so callers can ask without checking first whether detection
  // took place.
  const CollectionVarFixedFields r(m.kernel(), {}, {});
  for (std::uint32_t v = 0; v < 3; ++v) {
    EXPECT_EQ(r.valueGroupOf(v, m.collection(0)), nullptr);
    EXPECT_EQ(r.orderedGroupOf(v, m.collection(0)), nullptr);
    EXPECT_EQ(r.unorderedGroupOf(v, m.collection(1)), nullptr);
    EXPECT_TRUE(r.globalExclusions(v).empty());
    EXPECT_TRUE(r.collectionExclusions(v, 0).empty());
  }
  EXPECT_EQ(r.nbGroups(), 0u);
  EXPECT_EQ(r.nbSuperGroups(), 0u);
  EXPECT_FALSE(r.hasExclusions());
  EXPECT_FALSE(r.hasWeightFunctions());
}

// The group lookups are those of the record's one group index (by
// collection position), and a value fixed in a collection fixes the other
// values of its group there.
TEST(CollectionVarFixedFieldsTest, GroupLookupsReadTheGroupIndex) {
  CollectionSpec a = setSpec();
  a.needed = {1};
  CollectionContext m(modelOf(6, {a, listSpec()}, {FamilySpec{{0, 1}, Tie::None}}));
  // Not const: detectStructures adds the groups, and the values they fix, to the record.
  CollectionVarFixedFields r(m.kernel(), {}, {});
  CollectionValueRelations relations;
  relations.relations.push_back(ValueRelation{1, 3, 2, 1, m.collection(0)});  // together in A
  relations.relations.push_back(ValueRelation{4, 5, 3, 1, m.collection(1)});  // 4 before 5 in B
  r.detectStructures(relations, SuperGroupFixedFields::kDefaultMaxFreeCollectionsByValueSize);
  ASSERT_EQ(r.nbGroups(), 2u);
  // Taken after the detection, so the counts below describe the detected groups.
  const ValueGroupIndexes& index = r.groupIndexes();
  EXPECT_EQ(index.unorderedGroupCount(), 1);
  EXPECT_EQ(index.orderedGroupCount(), 1);
  const struct {
    std::uint32_t value;
    std::uint32_t collection;
    bool any;
    bool ordered;
  } cases[] = {
      {1, 0, true, false}, {3, 0, true, false}, {1, 1, false, false}, {4, 1, true, true},
      {5, 1, true, true},  {4, 0, false, false}, {0, 0, false, false}, {9, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value << " in collection " << c.collection);
    const NodeIndex node = m.collection(c.collection);
    // The index is read by collection position, which is not the model's index here: the list,
    // collection 1, has position 0 and the set, collection 0, has position 1.
    const std::uint32_t position = r.positionOf(node);
    EXPECT_EQ(r.valueGroupOf(c.value, node), index.groupOf(c.value, position));
    EXPECT_EQ(r.valueGroupOf(c.value, node) != nullptr, c.any);
    // A grouped value answers to exactly one of the ordered and unordered lookups; the other
    // returns null.
    EXPECT_EQ(r.orderedGroupOf(c.value, node) != nullptr, c.any && c.ordered);
    EXPECT_EQ(r.unorderedGroupOf(c.value, node) != nullptr, c.any && !c.ordered);
  }
  // A node that is no collection decision has no group.
  EXPECT_EQ(r.valueGroupOf(1, m.family(0)), nullptr);
  // 1 is needed in A, so 3 is too; B fixes nothing.
  EXPECT_FALSE(r.valueAllowed(3, m.collection(0)));
  // Value 3 is fixed only where the group holds. The total of 2 is the needed value 1 plus the
  // derived 3, both in the first collection.
  EXPECT_TRUE(r.valueAllowed(3, m.collection(1)));
  EXPECT_EQ(r.requiredCount(), 2);
}

}  // namespace vorlan::collection_var_fixed_fields_test
