/*
 * Checks how weighted sums over collections are recognised as packing weights and what is recorded
 * for them. A small model of collections, partitions, weight tables and bounded sums is turned
 * into a kernel, detection runs once over it, and the tests read the resulting records. A function
 * groups the sums that share a weight lookup and a range, the range being a partition's family or
 * a lone collection, and its weights and capacities lie in a parallel record. Detection also
 * excludes from a collection the values that outweigh its capacity. The last tests cover visiting
 * functions by level and the conversion of doubles to integer weights.
 */
#include "localsearch/collections/packing/PackingWeightFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/WeightedSetModels.h"

namespace vorlan::packing_weight_functions_test {

using testing_weighted::kInf;
using testing_weighted::WeightedContext;
using testing_weighted::WeightedModel;
using testing_weighted::WeightedSum;
using testing_weighted::WeightTable;

// What an integer capacity becomes when the sum has no bound.
constexpr long long kMaxInt = std::numeric_limits<long long>::max();

// Builds a model and runs the detection on it. The order of the members matters: fields is
// constructed from the kernel inside context, so context must come first.
struct Detected {
  WeightedContext context;
  CollectionVarFixedFields fields;

  explicit Detected(WeightedModel model) : context(std::move(model)), fields(context.kernel(), {}, {}) {
    // Detection fills fields in place; records() reads what it left there.
    detectPackingWeightFunctions(fields, context.dag());
  }
  const PackingWeightRecords& records() const { return fields.packingWeights(); }
};

// The values excluded from collection i, ascending.
std::vector<std::uint32_t> excludedFrom(const CollectionVarFixedFields& fields, NodeIndex collection) {
  std::vector<std::uint32_t> out;
  for (const auto& e : fields.fixedValueEntries(collection)) {
    // The entries of a collection hold required values as well as excluded ones, and the required
    // ones are skipped.
    if (!e.required) out.push_back(e.value);
  }
  return out;
}

// Ranges of the integer functions in a collection's row, in visiting order. Visiting at kTopLevel
// leaves out no function on account of its level.
std::vector<NodeIndex> intFunctionRanges(const CollectionVarFixedFields& fields, NodeIndex collection) {
  std::vector<NodeIndex> out;
  fields.forEachIntWeightFunction(
      collection, [&](const PackingWeightFunction& f) { out.push_back(static_cast<NodeIndex>(f.rangeNode)); },
      Category::kTopLevel);
  return out;
}

TEST(PackingWeightFunctionsTest, ModelWithoutWeightedSumsLeavesEveryFieldEmptyButTheRows) {
  testing_collections::CollectionContext context(
      testing_collections::tiedModel(4, 6, testing_collections::Tie::Partition, std::make_pair(0.0, 6.0)));
  CollectionVarFixedFields fields(context.kernel(), {}, {});
  detectPackingWeightFunctions(fields, context.dag());
  const PackingWeightRecords& r = fields.packingWeights();
  EXPECT_FALSE(fields.hasWeightFunctions());
  EXPECT_TRUE(r.intFunctions.empty());
  EXPECT_TRUE(r.floatFunctions.empty());
  EXPECT_TRUE(r.intFunctionIndex.empty());
  EXPECT_TRUE(r.floatFunctionIndex.empty());
  EXPECT_TRUE(r.intWeights.empty());
  EXPECT_TRUE(r.floatWeights.empty());
  // Even with nothing detected there is one row per collection, so a reader can index by
  // collection without asking first whether functions exist.
  ASSERT_EQ(r.intFunctionsByCollection.size(), 4u);
  ASSERT_EQ(r.floatFunctionsByCollection.size(), 4u);
  for (std::uint32_t p = 0; p < 4; ++p) {
    EXPECT_TRUE(r.intFunctionsByCollection[p].empty());
    EXPECT_TRUE(r.floatFunctionsByCollection[p].empty());
  }
  EXPECT_EQ(fields.excludedCount(), 0);
  int calls = 0;
  // An empty row makes no call to the callback.
  fields.forEachIntWeightFunction(context.collection(0), [&](const PackingWeightFunction&) { ++calls; }, 0);
  EXPECT_EQ(calls, 0);
}

// Which functions a sum is registered in: one per family of a partition
// holding the collection, or one keyed by the collection itself.
struct RegistrationCase {
  std::string name;
  // Each inner list names the collections of one partition; a collection may appear in several.
  std::vector<std::vector<std::uint32_t>> partitions;
  std::uint32_t summed;                 // the collection of the one sum
  std::vector<std::int32_t> rangeFamilies;  // expected ranges: family index, or -1 for the collection itself
};

// With the partitions {0, 1, 2} and {3, 0}, a sum over collection 0 is recorded twice, once for
// each family; over collection 1 once. Collection 4 is in neither partition, so its function has
// the collection itself as range.
TEST(PackingWeightFunctionsTest, SumIsRegisteredOncePerLinkingFamilyOrUnderItsStandaloneCollection) {
  const std::vector<RegistrationCase> cases = {
      {"two partitions", {{0, 1, 2}, {3, 0}}, 0, {0, 1}},
      {"one partition", {{0, 1, 2}, {3, 0}}, 1, {0}},
      {"standalone", {{0, 1, 2}, {3, 0}}, 4, {-1}},
      {"no partition at all", {}, 2, {-1}},
  };
  for (const RegistrationCase& c : cases) {
    // Six values, five collections that are sets, one weight table, and a single sum over the
    // chosen collection with capacity 10.
    WeightedModel m{6, 5, false, c.partitions, {{{1, 2, 3, 4, 5, 6}}}, {WeightedSum{c.summed, 0, 10}}};
    Detected d(m);
    SCOPED_TRACE(c.name + "\n" + ::testing::PrintToString(m));
    const PackingWeightRecords& r = d.records();
    ASSERT_EQ(r.intFunctions.size(), c.rangeFamilies.size());
    EXPECT_TRUE(r.floatFunctions.empty());
    std::vector<NodeIndex> expected;
    for (std::size_t i = 0; i < c.rangeFamilies.size(); ++i) {
      // A -1 in the case stands for the collection itself; other numbers pick the family of that
      // partition.
      const NodeIndex range = c.rangeFamilies[i] < 0 ? d.context.collection(c.summed)
                                                     : d.context.family(static_cast<std::uint32_t>(c.rangeFamilies[i]));
      expected.push_back(range);
      const PackingWeightFunction& f = *r.intFunctions[i];
      EXPECT_EQ(f.rangeNode, static_cast<std::int32_t>(range));
      // The model has integer functions only, so the ordinal equals the place in intFunctions.
      // With both kinds present the two differ.
      EXPECT_EQ(f.ordinal, static_cast<std::int64_t>(i));
      EXPECT_EQ(f.collections, std::vector<NodeIndex>{d.context.collection(c.summed)});
      EXPECT_EQ(f.sumNodeOf(d.context.collection(c.summed)), static_cast<std::int64_t>(d.context.sum(0)));
      // A collection that is not part of the function gives -1 as its sum node.
      EXPECT_EQ(f.sumNodeOf(d.context.collection(c.summed == 0 ? 1 : 0)), -1);
      EXPECT_EQ(f.valueCount, 6u);
      EXPECT_EQ(f.firstFunction, d.context.function(0));
      // The index is keyed by the pair of weight function and range, since one weight function can
      // be recorded under several ranges.
      EXPECT_EQ(r.intFunctionIndex.at({d.context.function(0), static_cast<std::int32_t>(range)}), i);
    }
    EXPECT_EQ(intFunctionRanges(d.fields, d.context.collection(c.summed)), expected);
    // The other members of the family do not inherit the function: a row lists a function only
    // where the collection has a sum of its own.
    for (std::uint32_t other = 0; other < 5; ++other) {
      if (other == c.summed) continue;
      EXPECT_TRUE(intFunctionRanges(d.fields, d.context.collection(other)).empty()) << other;
    }
  }
}

TEST(PackingWeightFunctionsTest, SumsOverOneFunctionAndFamilyShareOneFunctionInDetectionOrder) {
  // Sums over c2, c0 with W0, then over c1 with W1 (same weights, another
  // node): W0 groups c2 and c0; W1 gets a function of its own.
  WeightedModel m{4, 3, false, {{0, 1, 2}}, {{{3, 1, 4, 1}}, {{3, 1, 4, 1}}},
                  {WeightedSum{2, 0, 8}, WeightedSum{0, 0, 9}, WeightedSum{1, 1, 7}}};
  Detected d(m);
  const PackingWeightRecords& r = d.records();
  ASSERT_EQ(r.intFunctions.size(), 2u);
  const PackingWeightFunction& shared = *r.intFunctions[0];
  // The collections follow the order of the sums, c2 before c0, and not the order of their
  // numbers. Equal weights in W1 do not join the group, as the lookup is compared by node and not
  // by content.
  EXPECT_EQ(shared.collections, (std::vector<NodeIndex>{d.context.collection(2), d.context.collection(0)}));
  EXPECT_EQ(shared.sumNodeOf(d.context.collection(0)), static_cast<std::int64_t>(d.context.sum(1)));
  EXPECT_EQ(r.intFunctions[1]->collections, std::vector<NodeIndex>{d.context.collection(1)});
  ASSERT_EQ(r.intWeights.size(), 2u);
  const PackingWeights<long long>& t = *r.intWeights[0];
  EXPECT_EQ(t.function, &shared);
  EXPECT_EQ(t.weights, (std::vector<long long>{3, 1, 4, 1}));
  EXPECT_EQ(t.minWeight, 1);
  EXPECT_EQ(t.maxWeight, 4);
  // Capacities and flags run parallel to the function's collections: 8 belongs to c2 and 9 to c0.
  EXPECT_EQ(t.capacities, (std::vector<long long>{8, 9}));
  EXPECT_EQ(t.constrained, (std::vector<bool>{true, true}));
}

// The sums are integer, float, integer, and the ordinals 0, 1, 2 run across both kinds. The second
// integer function thus has ordinal 2 while standing at place 1 of its own list.
TEST(PackingWeightFunctionsTest, OrdinalsCountBothKindsInCreationOrder) {
  WeightedModel m{3, 3, false, {}, {{{1, 2, 3}}, {{0.5, 1.5, 2.5}, true}, {{4, 5, 6}}},
                  {WeightedSum{0, 0, 10}, WeightedSum{1, 1, 10, true, true}, WeightedSum{2, 2, 20}}};
  Detected d(m);
  const PackingWeightRecords& r = d.records();
  ASSERT_EQ(r.intFunctions.size(), 2u);
  ASSERT_EQ(r.floatFunctions.size(), 1u);
  EXPECT_EQ(r.intFunctions[0]->ordinal, 0);
  EXPECT_EQ(r.floatFunctions[0]->ordinal, 1);
  EXPECT_EQ(r.intFunctions[1]->ordinal, 2);
  ASSERT_EQ(r.floatWeights.size(), 1u);
  EXPECT_EQ(r.floatWeights[0]->weights, (std::vector<double>{0.5, 1.5, 2.5}));
  EXPECT_EQ(r.floatWeights[0]->minWeight, 0.5);
  EXPECT_EQ(r.floatWeights[0]->maxWeight, 2.5);
  std::vector<const PackingWeightFunction*> seen;
  d.fields.forEachFloatWeightFunction(
      d.context.collection(1), [&](const PackingWeightFunction& f) { seen.push_back(&f); }, 0);
  // Compares addresses: the visit must hand out the recorded function itself, not a copy.
  EXPECT_EQ(seen, std::vector<const PackingWeightFunction*>{r.floatFunctions[0].get()});
  EXPECT_TRUE(d.fields.hasWeightFunctions());
}

// Values heavier than a collection's capacity are excluded from it.
struct ExclusionCase {
  std::string name;
  WeightTable table;
  bool floatSum;
  double capacity;
  std::vector<std::uint32_t> excluded;
};

TEST(PackingWeightFunctionsTest, ValuesHeavierThanTheCapacityAreExcluded) {
  const std::vector<ExclusionCase> cases = {
      {"integer weight equal to the capacity stays", {{5, 10, 11, 10}}, false, 10, {2}},
      {"integer weights all within", {{1, 2, 3}}, false, 3, {}},
      {"largest weight below the capacity", {{1, 2, 3}}, false, 100, {}},
      {"unbounded sum", {{1, 2, 1e12}}, false, kInf, {}},
      {"float weight above by a relative 1e-6 stays, by 1e-5 goes",
       {{100 * (1 + 1e-6), 100 * (1 + 1e-5), 100, 50}, true}, true, 100, {1}},
      {"float weights far above", {{150, 99.5, 101}, true}, true, 100, {0, 2}},
  };
  for (const ExclusionCase& c : cases) {
    // The number of values is taken from the table, so each value has a weight. The sum is over
    // collection 0 alone.
    WeightedModel m{static_cast<std::uint32_t>(c.table.weights.size()), 2, false, {{0, 1}}, {c.table},
                    {WeightedSum{0, 0, c.capacity, true, c.floatSum}}};
    SCOPED_TRACE(c.name + "\n" + ::testing::PrintToString(m));
    Detected d(m);
    EXPECT_EQ(excludedFrom(d.fields, d.context.collection(0)), c.excluded);
    // Collection 1 shares the family but has no sum, so the capacity of collection 0 must not
    // exclude anything from it.
    EXPECT_TRUE(excludedFrom(d.fields, d.context.collection(1)).empty());
    EXPECT_EQ(d.fields.excludedCount(), static_cast<std::int32_t>(c.excluded.size()));
    // An excluded value is a fixed one, so it no longer counts as not forced.
    for (std::uint32_t v : c.excluded) EXPECT_FALSE(d.fields.valueNotForced(v, d.context.collection(0)));
  }
}

TEST(PackingWeightFunctionsTest, UnboundedIntegerCapacityBecomesTheLargestValue) {
  WeightedModel m{3, 1, false, {}, {{{1, 2, 3}}}, {WeightedSum{0, 0, kInf, false}}};
  Detected d(m);
  ASSERT_EQ(d.records().intWeights.size(), 1u);
  EXPECT_EQ(d.records().intWeights[0]->capacities, std::vector<long long>{kMaxInt});
  // The flag is kept beside the capacity, so an unbounded sum can be told apart without comparing
  // with the largest integer.
  EXPECT_EQ(d.records().intWeights[0]->constrained, std::vector<bool>{false});
}

// Sums that are not packing weights: a function possibly negative, or
// undefined at some value of the collection.
TEST(PackingWeightFunctionsTest, SumsWithoutFixedNonNegativeWeightsAreLeftOut) {
  // The first table has positive weights throughout but comes with a -1 that makes it possibly
  // negative. The second has three weights for four values, so value 3 has none.
  const std::vector<std::pair<std::string, WeightTable>> cases = {
      {"possibly negative lookup", {{1, 2, 3, 4}, false, -1}},
      {"lookup undefined past the table", {{1, 2, 3}}},
  };
  for (const auto& [name, table] : cases) {
    SCOPED_TRACE(name);
    // Capacity 2 lies below the weight 3 of value 2, so had either sum been detected a value would
    // have been excluded. The zero count below shows that none was.
    WeightedModel m{4, 2, false, {{0, 1}}, {table}, {WeightedSum{0, 0, 2}}};
    Detected d(m);
    EXPECT_FALSE(d.fields.hasWeightFunctions());
    EXPECT_EQ(d.records().intFunctionsByCollection.size(), 2u);
    EXPECT_EQ(d.fields.excludedCount(), 0);
  }
}

// Whether a table covers a sum is judged for each collection, so the failure at c0 must not rule
// the same function out for c1. The last argument gives the sizes, five and three values.
TEST(PackingWeightFunctionsTest, AFunctionUndefinedBeyondOneCollectionStillWeighsAShorterOne) {
  // W0 has three weights: the sum over c0 (five values) is left out, the
  // later one over c1 (three values) is detected.
  WeightedModel m{5, 2, false, {}, {{{4, 5, 6}}}, {WeightedSum{0, 0, 10}, WeightedSum{1, 0, 5}}, {5, 3}};
  Detected d(m);
  const PackingWeightRecords& r = d.records();
  ASSERT_EQ(r.intFunctions.size(), 1u) << m;
  EXPECT_EQ(r.intFunctions[0]->collections, std::vector<NodeIndex>{d.context.collection(1)});
  EXPECT_EQ(r.intWeights[0]->weights, (std::vector<long long>{4, 5, 6}));
  // Capacity 5 against the weights 4, 5, 6 excludes value 2; value 1 weighs exactly 5 and stays.
  EXPECT_EQ(excludedFrom(d.fields, d.context.collection(1)), std::vector<std::uint32_t>{2});
}

// The third argument turns the collections into lists. Both sums share one function, yet each
// collection keeps its own capacity: 5 excludes the weights 6 and 7, which are values 1 and 3,
// while 6 excludes just the 7.
TEST(PackingWeightFunctionsTest, ListsAreWeightedLikeSets) {
  WeightedModel m{4, 2, true, {{0, 1}}, {{{1, 6, 2, 7}}}, {WeightedSum{0, 0, 5}, WeightedSum{1, 0, 6}}};
  Detected d(m);
  ASSERT_EQ(d.records().intFunctions.size(), 1u);
  EXPECT_EQ(d.records().intFunctions[0]->rangeNode, static_cast<std::int32_t>(d.context.family(0)));
  EXPECT_EQ(excludedFrom(d.fields, d.context.collection(0)), (std::vector<std::uint32_t>{1, 3}));
  EXPECT_EQ(excludedFrom(d.fields, d.context.collection(1)), (std::vector<std::uint32_t>{3}));
}

// Calling an empty std::function throws bad_function_call, so the throw shows whether the callback
// was reached. Collection 0 has one integer function; the integer row of collection 1 and the
// float row of collection 0 are empty and never call it.
TEST(PackingWeightFunctionsTest, EmptyCallbackThrowsOnlyWhenTheRowHoldsAFunction) {
  WeightedModel m{3, 2, false, {}, {{{1, 2, 3}}}, {WeightedSum{0, 0, 10}}};
  Detected d(m);
  const std::function<void(const PackingWeightFunction&)> none;
  EXPECT_THROW(d.fields.forEachIntWeightFunction(d.context.collection(0), none, Category::kTopLevel),
               std::bad_function_call);
  EXPECT_NO_THROW(d.fields.forEachIntWeightFunction(d.context.collection(1), none, Category::kTopLevel));
  EXPECT_NO_THROW(d.fields.forEachFloatWeightFunction(d.context.collection(0), none, Category::kTopLevel));
}

TEST(PackingWeightFunctionsTest, BelowTheTopLevelFunctionsWhoseSumLiesAboveAreSkipped) {
  // The constrained sum sits at level 0, the free one (read by the
  // objective only) above it.
  WeightedModel m{3, 2, false, {{0, 1}}, {{{1, 2, 3}}, {{2, 2, 2}}},
                  {WeightedSum{0, 0, 10, true}, WeightedSum{0, 1, kInf, false}}};
  Detected d(m);
  const KernelDag& k = d.context.kernel();
  // The rest of the test depends on these levels, so they are asserted first: the constrained sum
  // at 0, the free one above.
  ASSERT_EQ(k.priority[d.context.sum(0)], 0u);
  ASSERT_GT(k.priority[d.context.sum(1)], 0u);
  // Collects the functions visited at a level, told apart by the weight lookup they were first
  // found with.
  const auto functionsAt = [&](std::uint32_t level) {
    std::vector<NodeIndex> out;
    d.fields.forEachIntWeightFunction(
        d.context.collection(0), [&](const PackingWeightFunction& f) { out.push_back(f.firstFunction); }, level);
    return out;
  };
  EXPECT_EQ(functionsAt(0), std::vector<NodeIndex>{d.context.function(0)});
  const std::vector<NodeIndex> both{d.context.function(0), d.context.function(1)};
  // A limit at or above the level of both sums leaves nothing out: the number of priorities works
  // the same here as kTopLevel.
  EXPECT_EQ(functionsAt(k.nbPriorities), both);
  EXPECT_EQ(functionsAt(Category::kTopLevel), both);
}

// Values beyond the range are clamped, and fractions are cut towards zero, so -2.9 becomes -2. The
// lower clamp is -kMaxInt and not the smallest integer, which is returned for NaN; even -2^63,
// which would fit, becomes -kMaxInt. The upper case is 2^63, one more than the largest integer.
TEST(PackingWeightFunctionsTest, DoublesConvertToIntegerWeightsBySaturationAndTruncation) {
  const std::vector<std::pair<double, long long>> cases = {
      {std::nan(""), std::numeric_limits<long long>::min()},
      {9223372036854775808.0, kMaxInt},
      {kInf, kMaxInt},
      {-9223372036854775808.0, -kMaxInt},
      {-kInf, -kMaxInt},
      {2.9, 2},
      {-2.9, -2},
      {0.0, 0},
  };
  for (const auto& [x, expected] : cases) EXPECT_EQ(packingWeightToInt(x), expected) << x;
}

}  // namespace vorlan::packing_weight_functions_test
