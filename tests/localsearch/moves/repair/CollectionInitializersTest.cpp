#include "localsearch/moves/repair/CollectionInitializers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/WeightedSetModels.h"
#include "localsearch/moves/InitializerModels.h"
#include "model/NodeKinds.h"

namespace vorlan::collection_initializers_test {

using namespace testing_init;

std::uint32_t nonEmpty(const InitContext& c, std::uint32_t array) {
  std::uint32_t count = 0;
  for (NodeIndex collection : c.nodes.collections[array]) count += c.content(collection).empty() ? 0 : 1;
  return count;
}

std::uint32_t placed(const InitContext& c, std::uint32_t array) {
  std::uint32_t count = 0;
  for (std::uint32_t h : c.holders(array)) count += h > 0 ? 1 : 0;
  return count;
}

// Records the constraints it is asked to fill; with `precedenceRule` its
// needsInitialization is the precedence-packing initializer's.
class RecordingInitializer final : public DistributionInitializer {
public:
  RecordingInitializer(CollectionVarMoveStructure& structure, bool precedenceRule, std::vector<NodeIndex>& calls)
      : DistributionInitializer(structure), precedence_(structure), precedenceRule_(precedenceRule), calls_(&calls) {}

  bool isApplicable(const CollectionVarMoveStructure&) const override { return true; }
  bool acceptsConstraint(NodeIndex node) const override { return isDistributionKind(node); }
  bool needsInitialization(NodeIndex node) const override {
    return precedenceRule_ ? precedence_.needsInitialization(node) : DistributionInitializer::needsInitialization(node);
  }
  bool acceptsInitialSolution() const override { return true; }
  bool initialize(HeuristicPulsar*, NodeIndex node) override {
    calls_->push_back(node);
    return true;
  }

private:
  InitCollectionPrecedencePacking precedence_;
  bool precedenceRule_;
  std::vector<NodeIndex>* calls_;
};

TEST(CollectionInitializersTest, AdapterFillsOnlyHardConstraintsOfTheOptimizedLevelsThatNeedIt) {
  // Array 0 starts empty, array 1 holds a committed partition {0} {1}.
  const ModelSpec spec{{{2, 4}, {2, 2}},
                       {{kind::kPartition, 0, 1},         // 0: violated, hard
                        {kind::kDisjoint, 0, 1},          // 1: satisfied (empty sets)
                        {kind::kCover, 0, 0},             // 2: violated, not hard
                        {kind::kPartition, 0, 1, true},   // 3: violated, in the objective (level 1)
                        {kind::kPartition, 1, 1},         // 4: satisfied
                        {kind::kDisjoint, 1, 1}}};        // 5: satisfied
  struct Case {
    bool precedenceRule;
    std::uint32_t level;
    std::vector<std::uint32_t> filled;  // constraint indices
  };
  const Case cases[] = {
      {false, 1, {0, 3}},
      {false, 0, {0}},
      {true, 1, {0, 1, 3, 5}},
      {true, 0, {0, 1, 5}},
  };
  for (const Case& t : cases) {
    InitContext c(spec);
    c.put(c.nodes.collections[1][0], {0});
    c.put(c.nodes.collections[1][1], {1});
    c.dag.commit();
    ASSERT_EQ(c.dag.value(c.nodes.constraints[4]), 1.0);
    ASSERT_EQ(c.dag.value(c.nodes.constraints[0]), 0.0);
    c.dag.setOptimizedPriority(t.level);
    std::vector<NodeIndex> calls;
    AllDistributionInitializer adapter("Recording", *c.structure,
                                       std::make_unique<RecordingInitializer>(*c.structure, t.precedenceRule, calls));
    EXPECT_TRUE(adapter.apply(nullptr));
    std::vector<NodeIndex> expected;
    for (std::uint32_t i : t.filled) expected.push_back(c.nodes.constraints[i]);
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, expected) << "precedence rule " << t.precedenceRule << " level " << t.level;
  }
}

TEST(CollectionInitializersTest, AdapterKeepsItsNameAndForwardsTheInitialSolutionFlag) {
  InitContext c(ModelSpec{{{2, 4}}, {{kind::kPartition, 0, 1}}});
  AllDistributionInitializer precedence("InitCollectionPrecedencePacking", *c.structure,
                                        std::make_unique<InitCollectionPrecedencePacking>(*c.structure));
  AllDistributionInitializer repartition("InitCollectionRepartition", *c.structure,
                                         std::make_unique<InitCollectionRepartition>(*c.structure, 100));
  EXPECT_EQ(precedence.name(), "InitCollectionPrecedencePacking");
  EXPECT_EQ(precedence.kind(), ModifierKind::Initializer);
  EXPECT_FALSE(precedence.acceptsInitialSolution());
  EXPECT_EQ(repartition.name(), "InitCollectionRepartition");
  EXPECT_TRUE(repartition.acceptsInitialSolution());
}

TEST(CollectionInitializersTest, UsedCollectionsFollowTheBudgetForListsOnly) {
  struct Case {
    bool sets;
    std::uint64_t k, n;
    std::int32_t budget;
    std::uint32_t used;
  };
  const Case cases[] = {
      {false, 10, 1000000, 5000000, 5},  // 5000000 / 1000000
      {true, 10, 1000000, 5000000, 10},  // sets ignore the budget
      {false, 10, 20, 200, 10},          // k * n within the budget
      {false, 10, 20, 100, 5},
      {false, 10, 20, 19, 1},            // budget below n
      {false, 10, 20, -5, 1},
      {false, 3, 0, 0, 3},               // no value: within any budget
  };
  for (const Case& t : cases) {
    EXPECT_EQ(InitCollectionRepartition::usedCollections(t.sets, t.k, t.n, t.budget), t.used)
        << t.sets << ' ' << t.k << ' ' << t.n << ' ' << t.budget;
  }
}

TEST(CollectionInitializersTest, RepartitionDealsOverTheBudgetedNumberOfCollections) {
  struct Case {
    bool lists;
    std::int32_t budget;
    std::uint32_t used;
  };
  // 10 collections over 20 values: the deal is round-robin, so each used
  // collection gets 20 / used values.
  const Case cases[] = {{true, 100, 5}, {true, 19, 1}, {true, 200, 10}, {false, 19, 10}, {false, 100, 10}};
  for (const Case& t : cases) {
    InitContext c(ModelSpec{{{10, 20, t.lists}}, {{kind::kPartition, 0, 1}}});
    InitCollectionRepartition init(*c.structure, t.budget);
    EXPECT_TRUE(init.initialize(nullptr, c.nodes.constraints[0]));
    EXPECT_EQ(nonEmpty(c, 0), t.used) << t.lists << ' ' << t.budget;
    for (NodeIndex collection : c.nodes.collections[0]) {
      const std::size_t size = c.content(collection).size();
      EXPECT_TRUE(size == 0 || size == 20 / t.used) << t.lists << ' ' << t.budget;
    }
    EXPECT_EQ(c.holders(0), std::vector<std::uint32_t>(20, 1));
  }
}

TEST(CollectionInitializersTest, RefusedValueStopsAPartitionAndIsSkippedInADisjoint) {
  // Value 3 is fixed out of both sets: no collection accepts it.
  const auto excludeThree = [](CollectionVarFixedFields& fixed, const ModelNodes& nodes) {
    for (NodeIndex collection : nodes.collections[0]) fixed.fixValue(collection, 3, false);
  };
  std::uint32_t partitionMin = 12;
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    InitContext disjoint(ModelSpec{{{2, 12}}, {{kind::kDisjoint, 0, 1}}}, seed, excludeThree);
    InitCollectionRepartition d(*disjoint.structure, 1000);
    EXPECT_TRUE(d.initialize(nullptr, disjoint.nodes.constraints[0]));
    std::vector<std::uint32_t> all(12, 1);
    all[3] = 0;
    EXPECT_EQ(disjoint.holders(0), all) << "seed " << seed;

    InitContext partition(ModelSpec{{{2, 12}}, {{kind::kPartition, 0, 1}}}, seed, excludeThree);
    InitCollectionRepartition p(*partition.structure, 1000);
    EXPECT_TRUE(p.initialize(nullptr, partition.nodes.constraints[0]));
    const std::vector<std::uint32_t> holders = partition.holders(0);
    EXPECT_EQ(holders[3], 0u) << "seed " << seed;
    for (std::uint32_t h : holders) EXPECT_LE(h, 1u) << "seed " << seed;
    partitionMin = std::min(partitionMin, placed(partition, 0));
  }
  // Over 20 deals, 3 comes early in some: the values after it stay free.
  EXPECT_LT(partitionMin, 8u);
}

// Bins under a partition with one weight function over them, detected as
// a task detects it, and the move structure the initializers work with.
struct WeightedBins {
  explicit WeightedBins(testing_weighted::WeightedModel model, std::uint32_t seed)
      : context(std::move(model)), fields(context.kernel(), {}, {}), random(seed) {
    detectPackingWeightFunctions(fields, context.dag());
    tracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    tracker->reset();
    structure = std::make_unique<CollectionVarMoveStructure>(context.dag(), fields, *tracker, nullptr, random);
  }

  NodeIndex partition() { return context.kernel().parentsOf(context.family(0))[0]; }
  // For each value, the number of bins holding it; the load of each bin.
  std::vector<std::uint32_t> holders() {
    std::vector<std::uint32_t> count(context.model().nbValues, 0);
    for (std::uint32_t b = 0; b < context.model().nbCollections; ++b) {
      const auto& set = static_cast<const NodeSetVar&>(context.dag().handler(context.collection(b)));
      for (std::uint32_t v = 0; v < set.domainSize(); ++v) count[v] += set.isTentativeMember(v) ? 1 : 0;
    }
    return count;
  }
  std::vector<double> loads() {
    std::vector<double> out;
    const std::vector<double>& w = context.model().tables[0].weights;
    for (std::uint32_t b = 0; b < context.model().nbCollections; ++b) {
      const auto& set = static_cast<const NodeSetVar&>(context.dag().handler(context.collection(b)));
      double load = 0;
      for (std::uint32_t v = 0; v < set.domainSize(); ++v) load += set.isTentativeMember(v) ? w[v] : 0;
      out.push_back(load);
    }
    return out;
  }

  testing_weighted::WeightedContext context;
  CollectionVarFixedFields fields;
  RandomGenerator random;
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<CollectionVarMoveStructure> structure;
};

// k bins of one capacity under a partition, one weight per value.
testing_weighted::WeightedModel binsModel(std::uint32_t k, std::vector<double> weights, double capacity) {
  testing_weighted::WeightedModel m;
  m.nbValues = static_cast<std::uint32_t>(weights.size());
  m.nbCollections = k;
  m.partitions.emplace_back();
  for (std::uint32_t b = 0; b < k; ++b) {
    m.partitions[0].push_back(b);
    m.sums.push_back(testing_weighted::WeightedSum{b, 0, capacity});
  }
  m.tables.push_back(testing_weighted::WeightTable{std::move(weights)});
  return m;
}

TEST(CollectionInitializersTest, PartitionValueNoBinHoldsWithinItsCapacityGoesWhereItOverloadsLeast) {
  // Three items of weight 6, two bins of capacity 10: whatever the deal,
  // the third item fits in neither. It still goes into a bin (12 and 6),
  // so that the partition holds and only a capacity is left to repair.
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    WeightedBins bins(binsModel(2, {6, 6, 6}, 10), seed);
    InitCollectionRepartition init(*bins.structure, 1000);
    EXPECT_TRUE(init.initialize(nullptr, bins.partition()));
    EXPECT_EQ(bins.holders(), std::vector<std::uint32_t>(3, 1)) << "seed " << seed;
    std::vector<double> loads = bins.loads();
    std::sort(loads.begin(), loads.end());
    EXPECT_EQ(loads, (std::vector<double>{6, 12})) << "seed " << seed;
    bins.context.dag().evaluateUpToLevel(EvaluationRequest{bins.context.kernel().nbPriorities, false});
    bins.context.dag().commit();
    EXPECT_EQ(bins.context.dag().value(bins.partition()), 1.0) << "seed " << seed;
  }
  // Bins of capacity 10 already loaded 8 + 1 and 1 + 1; the free item of
  // weight 9 fits in neither and goes where it passes the capacity by 1,
  // not by 8, from whichever bin the deal starts.
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    WeightedBins bins(binsModel(2, {8, 1, 1, 1, 9}, 10), seed);
    Dag& dag = bins.context.dag();
    for (const auto& [bin, value] : {std::pair{0u, 0u}, std::pair{0u, 1u}, std::pair{1u, 2u}, std::pair{1u, 3u}}) {
      dag.addSetElement(bins.context.collection(bin), value);
    }
    dag.evaluateUpToLevel(EvaluationRequest{bins.context.kernel().nbPriorities, false});
    dag.commit();
    InitCollectionRepartition init(*bins.structure, 1000);
    EXPECT_TRUE(init.initialize(nullptr, bins.partition()));
    EXPECT_EQ(bins.loads(), (std::vector<double>{9, 11})) << "seed " << seed;
  }
  // An item heavier than every capacity is excluded from every bin: it
  // still stops the deal.
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    WeightedBins bins(binsModel(2, {6, 6, 11}, 10), seed);
    InitCollectionRepartition init(*bins.structure, 1000);
    EXPECT_TRUE(init.initialize(nullptr, bins.partition()));
    EXPECT_EQ(bins.holders()[2], 0u) << "seed " << seed;
  }
}

// Random bins models: whatever the weights and capacities (none below the
// heaviest weight), the deal puts every item into exactly one bin, and
// passes no capacity when one bin can hold all the items.
TEST(CollectionInitializersTest, RepartitionOfWeightedBinsAlwaysSatisfiesThePartition) {
  std::mt19937 gen(20260712);
  for (int instance = 0; instance < 100; ++instance) {
    const std::uint32_t k = 2 + gen() % 5;
    const std::uint32_t n = 3 + gen() % 20;
    std::vector<double> weights;
    for (std::uint32_t v = 0; v < n; ++v) weights.push_back(static_cast<double>(1 + gen() % 9));
    const double capacity = static_cast<double>(9 + gen() % 20);
    const testing_weighted::WeightedModel model = binsModel(k, weights, capacity);
    WeightedBins bins(model, 1 + static_cast<std::uint32_t>(instance));
    InitCollectionRepartition init(*bins.structure, 1000);
    ASSERT_TRUE(init.initialize(nullptr, bins.partition())) << model;
    EXPECT_EQ(bins.holders(), std::vector<std::uint32_t>(n, 1)) << model;
    // Room for everything in every bin: no capacity is passed.
    double total = 0;
    for (double w : weights) total += w;
    if (total <= capacity) {
      for (double load : bins.loads()) EXPECT_LE(load, capacity) << model;
    }
  }
}

TEST(CollectionInitializersTest, RepartitionKeepsSizeBoundsAndLeavesTheRestFree) {
  // Room for 3 + 2 of the 8 values.
  for (NodeKind k : {kind::kPartition, kind::kDisjoint, kind::kCover}) {
    InitContext c(ModelSpec{{{2, 8, false, {3, 2}}}, {{k, 0, 1}}});
    InitCollectionRepartition init(*c.structure, 1000);
    EXPECT_TRUE(init.initialize(nullptr, c.nodes.constraints[0]));
    EXPECT_EQ(c.content(c.nodes.collections[0][0]).size(), 3u) << int(k);
    EXPECT_EQ(c.content(c.nodes.collections[0][1]).size(), 2u) << int(k);
    EXPECT_EQ(placed(c, 0), 5u) << int(k);
  }
}

// Random partition models with room for every value: the deal satisfies
// the partition and keeps every size bound.
TEST(CollectionInitializersTest, RepartitionSatisfiesRandomPartitionsWithEnoughRoom) {
  std::mt19937 gen(20240611);
  for (int instance = 0; instance < 150; ++instance) {
    ArraySpec a;
    a.k = 2 + gen() % 7;
    a.n = 5 + gen() % 36;
    a.lists = gen() % 3 == 0;
    // Caps summing to at least n: a base share plus slack, some unbounded.
    std::uint32_t total = 0;
    for (std::uint32_t j = 0; j < a.k; ++j) {
      const bool bounded = gen() % 4 != 0;
      const auto cap = static_cast<std::int32_t>((a.n + a.k - 1) / a.k + gen() % 3);
      a.caps.push_back(bounded ? cap : -1);
      total += bounded ? static_cast<std::uint32_t>(cap) : a.n;
    }
    ASSERT_GE(total, a.n);
    const ModelSpec spec{{a}, {{kind::kPartition, 0, 1}}};
    InitContext c(spec, 1 + static_cast<std::uint32_t>(instance));
    // Half the instances start from a partial assignment within the bounds.
    if (instance % 2 == 1) {
      for (std::uint32_t v = 0; v < a.n; ++v) {
        const std::uint32_t j = gen() % (a.k + 1);
        if (j == a.k) continue;
        const NodeIndex collection = c.nodes.collections[0][j];
        const std::int32_t cap = a.caps[j];
        if (cap >= 0 && c.content(collection).size() >= static_cast<std::size_t>(cap)) continue;
        c.put(collection, {v});
      }
      c.dag.commit();
    }
    const std::int32_t budget = static_cast<std::int32_t>(a.k * a.n);  // every list used
    InitCollectionRepartition init(*c.structure, budget);
    ASSERT_TRUE(init.initialize(nullptr, c.nodes.constraints[0])) << spec.describe();
    EXPECT_EQ(c.holders(0), std::vector<std::uint32_t>(a.n, 1)) << spec.describe();
    for (std::uint32_t j = 0; j < a.k; ++j) {
      if (a.caps[j] >= 0) {
        EXPECT_LE(c.content(c.nodes.collections[0][j]).size(), static_cast<std::size_t>(a.caps[j]))
            << spec.describe();
      }
    }
    c.dag.commit();
    EXPECT_EQ(c.dag.value(c.nodes.constraints[0]), 1.0) << spec.describe();
  }
}

TEST(CollectionInitializersTest, PrecedencePackingRefillsDisjointsButFindsNoStructure) {
  InitContext c(ModelSpec{{{2, 4}}, {{kind::kPartition, 0, 1}, {kind::kDisjoint, 0, 1}, {kind::kCover, 0, 1}}});
  c.put(c.nodes.collections[0][0], {0, 1});
  c.put(c.nodes.collections[0][1], {2, 3});
  c.dag.commit();  // all three satisfied
  InitCollectionPrecedencePacking init(*c.structure);
  // No precedence-packing family: nothing for it to fill, never built.
  EXPECT_FALSE(init.isApplicable(*c.structure));
  EXPECT_FALSE(init.acceptsInitialSolution());
  const bool needs[] = {false, true, false};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(init.needsInitialization(c.nodes.constraints[i]), needs[i]) << i;
    EXPECT_FALSE(init.initialize(nullptr, c.nodes.constraints[i])) << i;
  }
  EXPECT_TRUE(c.dag.commitEngine().modifiedDecisions().empty());
}

TEST(CollectionInitializersTest, ApplicabilityNeedsCollectionsConstraintsAndForTheClusteringAMatrix) {
  CollectionDistanceData none;
  CollectionDistanceData one;
  one.matrices.push_back(CollectionDistanceMatrix{0, 1, {0.0}});
  struct Case {
    ModelSpec spec;
    const CollectionDistanceData* distances;
    bool repartition, clustering;
  };
  const Case cases[] = {
      {ModelSpec{{{2, 4}}, {{kind::kPartition, 0, 1}}}, &one, true, true},
      {ModelSpec{{{2, 4}}, {{kind::kPartition, 0, 1}}}, &none, true, false},
      {ModelSpec{{{2, 4}}, {{kind::kPartition, 0, 1}}}, nullptr, true, false},
      {ModelSpec{{{2, 4}}, {}}, &one, false, false},                      // no distribution constraint
      {ModelSpec{{{1, 4}}, {{kind::kCover, 0, 1}}}, &one, true, false},   // a single collection
  };
  for (const Case& t : cases) {
    InitContext c(t.spec);
    EXPECT_EQ(InitCollectionRepartition(*c.structure, 10).isApplicable(*c.structure), t.repartition)
        << t.spec.describe();
    // Without a precedence-packing family, whatever the constraints.
    EXPECT_FALSE(InitCollectionPrecedencePacking(*c.structure).isApplicable(*c.structure)) << t.spec.describe();
    EXPECT_EQ(InitCollectionClusteringDistance(*c.structure, t.distances, 10).isApplicable(*c.structure),
              t.clustering)
        << t.spec.describe();
  }
}

// Values 0 .. 5 on a line at these positions: two clusters {0, 1, 2} and
// {3, 4, 5}; distances are the gaps.
CollectionDistanceMatrix lineMatrix(NodeIndex array) {
  const double positions[] = {0, 1, 3, 100, 102, 103};
  CollectionDistanceMatrix m{array, 6, {}};
  for (double x : positions) {
    for (double y : positions) m.distances.push_back(std::abs(x - y));
  }
  return m;
}

TEST(CollectionInitializersTest, ClusteringCentresAreAGreedyMedianOfTheSample) {
  const CollectionDistanceMatrix m = lineMatrix(0);
  struct Case {
    std::vector<std::uint32_t> sample;
    std::uint32_t k;
    std::vector<std::uint32_t> centres;
  };
  const Case cases[] = {
      // Sums for one centre: 309, 305, 301, 301, 305, 309: the first
      // strictly smallest is value 2 (position 3).
      {{0, 1, 2, 3, 4, 5}, 1, {2}},
      // The second centre then serves the far cluster best at position 102.
      {{0, 1, 2, 3, 4, 5}, 2, {2, 4}},
      {{5, 4, 3, 2, 1, 0}, 2, {3, 1}},  // ties keep the first in sample order
      {{0, 5}, 3, {0, 5, 0}},           // nothing left to gain: the first sample value
      {{}, 2, {0, 0}},                  // no finite sum: value 0
  };
  for (const Case& t : cases) {
    EXPECT_EQ(InitCollectionClusteringDistance::chooseCentres(m, t.sample, t.k), t.centres) << t.k;
  }
}

TEST(CollectionInitializersTest, ClusteringGivesEachValueTheNearestCentre) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    InitContext c(ModelSpec{{{2, 6}}, {{kind::kPartition, 0, 1}}}, seed);
    CollectionDistanceData data;
    data.matrices.push_back(lineMatrix(c.nodes.arrays[0]));
    InitCollectionClusteringDistance init(*c.structure, &data, 500);
    ASSERT_TRUE(init.initialize(nullptr, c.nodes.constraints[0]));
    // Fewer free values than the sample size: the sample is every value.
    std::vector<std::uint32_t> sample = init.sample();
    std::sort(sample.begin(), sample.end());
    EXPECT_EQ(sample, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5})) << seed;
    // The centres lie in different clusters; each collection receives the
    // cluster of its own centre.
    const std::vector<std::uint32_t> near = {0, 1, 2};
    const std::vector<std::uint32_t> far = {3, 4, 5};
    ASSERT_EQ(init.centres().size(), 2u);
    for (std::uint32_t i = 0; i < 2; ++i) {
      EXPECT_EQ(c.content(c.nodes.collections[0][i]), init.centres()[i] < 3 ? near : far) << seed << ' ' << i;
    }
    EXPECT_NE(init.centres()[0] < 3, init.centres()[1] < 3) << seed;
  }
}

TEST(CollectionInitializersTest, ClusteringClosesFullCollectionsAndSamplesAtMostTheSampleSize) {
  // Set 0 holds at most 2 values; 3 of the 6 start in set 1.
  InitContext c(ModelSpec{{{2, 6, false, {2, -1}}}, {{kind::kDisjoint, 0, 1}}}, 3);
  c.put(c.nodes.collections[0][1], {0, 4, 5});
  c.dag.commit();
  CollectionDistanceData data;
  data.matrices.push_back(lineMatrix(c.nodes.arrays[0]));
  InitCollectionClusteringDistance init(*c.structure, &data, 2);
  ASSERT_TRUE(init.initialize(nullptr, c.nodes.constraints[0]));
  ASSERT_EQ(init.sample().size(), 2u);
  for (std::uint32_t v : init.sample()) EXPECT_TRUE(v == 1 || v == 2 || v == 3) << v;
  EXPECT_NE(init.sample()[0], init.sample()[1]);
  EXPECT_LE(c.content(c.nodes.collections[0][0]).size(), 2u);
  EXPECT_EQ(c.holders(0), std::vector<std::uint32_t>(6, 1));
}

TEST(CollectionInitializersTest, ClusteringWithoutAMatrixForTheArrayChangesNothing) {
  InitContext c(ModelSpec{{{2, 6}, {2, 6}}, {{kind::kPartition, 0, 1}, {kind::kPartition, 1, 1}}});
  CollectionDistanceData data;
  data.matrices.push_back(lineMatrix(c.nodes.arrays[1]));  // the other array's
  CollectionDistanceMatrix small = lineMatrix(c.nodes.arrays[0]);
  small.dimension = 2;  // over fewer values than the domain
  small.distances.resize(4);
  const std::uint32_t state = c.random.state();
  for (const CollectionDistanceData* d : std::vector<const CollectionDistanceData*>{nullptr, &data}) {
    InitCollectionClusteringDistance init(*c.structure, d, 500);
    EXPECT_FALSE(init.initialize(nullptr, c.nodes.constraints[0]));
  }
  data.matrices.push_back(small);
  InitCollectionClusteringDistance init(*c.structure, &data, 500);
  EXPECT_FALSE(init.initialize(nullptr, c.nodes.constraints[0]));
  EXPECT_TRUE(c.dag.commitEngine().modifiedDecisions().empty());
  EXPECT_EQ(c.random.state(), state);
}

}  // namespace vorlan::collection_initializers_test
