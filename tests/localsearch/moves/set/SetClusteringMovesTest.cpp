#include "localsearch/moves/set/SetClusteringMoves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/groups/DistanceMatrixClustering.h"
#include "localsearch/collections/structure/ElementArrayRegistry.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/groups/SetExchange.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan::set_clustering_moves_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;
using Contents = std::vector<std::vector<std::int64_t>>;

// A partition model started from `start`, with the move structure and the
// clustering matrix |x[p] - x[q]| over the points' coordinates.
struct Setting {
  Setting(CollectionModel model, const Contents& start, const std::vector<double>& coordinates, std::uint32_t seed)
      : context(std::move(model)), random(seed) {
    // Small seeds start the generator's sequence alike: warm it up.
    for (std::uint32_t i = 0; i < seed % 7 + 3; ++i) random.next();
    context.assign(start);
    fields = std::make_unique<CollectionVarFixedFields>(context.kernel(), std::vector<std::vector<std::uint32_t>>{},
                                                        std::vector<std::vector<std::uint32_t>>{});
    std::vector<std::vector<double>> matrix(coordinates.size(), std::vector<double>(coordinates.size()));
    for (std::size_t p = 0; p < coordinates.size(); ++p)
      for (std::size_t q = 0; q < coordinates.size(); ++q) matrix[p][q] = std::abs(coordinates[p] - coordinates[q]);
    clustering.matrices.push_back(std::move(matrix));
    clustering.families.push_back(context.family(0));
    fields->clustering = &clustering;
    tracker = std::make_unique<OccurrenceTracker>(*fields, context.dag());
    structure = std::make_unique<CollectionVarMoveStructure>(context.dag(), *fields, *tracker, nullptr, random);
  }

  CollectionContext context;
  RandomGenerator random;
  ClusteringMatrices clustering;
  std::unique_ptr<CollectionVarFixedFields> fields;
  std::unique_ptr<OccurrenceTracker> tracker;
  std::unique_ptr<CollectionVarMoveStructure> structure;
};

TEST(SetClusteringMovesTest, VoteTiesGoToTheHigherPosition) {
  EXPECT_EQ(MoveSetBestInsert::votingOrder({2, 3, 3, 1}), (std::vector<std::uint32_t>{2, 1, 0, 3}));
  EXPECT_EQ(MoveSetBestInsert::votingOrder({0, 0, 0}), (std::vector<std::uint32_t>{2, 1, 0}));
  EXPECT_EQ(MoveSetBestInsert::votingOrder({}), std::vector<std::uint32_t>{});
}

// Points at 0, 1, 10, 11, 12, 13; set 0 holds 0, 1 and 13, set 1 holds 10,
// 11 and 12. From set 0 the farthest point from the medoid (1) is 13, whose
// two nearest points (13, 12) are in set 0 and set 1: the tie sends it to
// set 1. From set 1 the farthest from the medoid (11) is 10, whose nearest
// points (10, 11) are both in set 1, the source itself, which is never the
// destination: 10 goes to set 0.
TEST(SetClusteringMovesTest, BestInsertSendsTheFarthestGroupToTheSetOfItsNeighboursButNeverBack) {
  const std::vector<double> x{0, 1, 10, 11, 12, 13};
  const Contents start{{0, 1, 5}, {2, 3, 4}};
  bool fromFirst = false;
  bool fromSecond = false;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Setting s(tiedModel(2, 6, Tie::Partition), start, x, seed);
    MoveSetBestInsert move("MoveSetBestInsert2", 10, 0, *s.structure, 2, 300);
    ASSERT_TRUE(move.apply(nullptr));
    const Contents after = s.context.contents();
    if (after == Contents{{0, 1}, {2, 3, 4, 5}}) {
      fromFirst = true;
    } else {
      EXPECT_EQ(after, (Contents{{0, 1, 2, 5}, {3, 4}}));
      fromSecond = true;
    }
  }
  EXPECT_TRUE(fromFirst);
  EXPECT_TRUE(fromSecond);
}

TEST(SetClusteringMovesTest, PinnedGroupsNeverMove) {
  const std::vector<double> x{0, 1, 10, 11, 12, 13};
  CollectionModel model = tiedModel(2, 6, Tie::Partition);
  model.collections[0].needed = {0, 1, 5};
  model.collections[1].needed = {2, 3, 4};
  const Contents start{{0, 1, 5}, {2, 3, 4}};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    Setting s(model, start, x, seed);
    MoveSetBestInsert insert("MoveSetBestInsert2", 10, 0, *s.structure, 2, 300);
    EXPECT_FALSE(insert.apply(nullptr));
    MoveSetClosestPoints closest(10, 0, *s.structure, 200);
    EXPECT_FALSE(closest.apply(nullptr));
    // A merge of sets whose values are all needed where they are moves
    // nothing and still succeeds.
    MoveSetMerge merge(10, *s.structure);
    EXPECT_TRUE(merge.apply(nullptr));
    EXPECT_EQ(s.context.contents(), start);
  }
}

// Every apply that succeeds pulls points into one set and keeps the
// partition: each point in exactly one set.
TEST(SetClusteringMovesTest, ClosestPointsPullPointsIntoOneSetAndKeepThePartition) {
  const std::vector<double> x{0, 1, 2, 10, 11, 12, 20, 21};
  const Contents start{{0, 3, 6}, {1, 4, 7}, {2, 5}};
  std::uint32_t moved = 0;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Setting s(tiedModel(3, 8, Tie::Partition), start, x, seed);
    MoveSetClosestPoints move(10, 0, *s.structure, 200);
    if (!move.apply(nullptr)) continue;
    ++moved;
    const Contents after = s.context.contents();
    EXPECT_NE(after, start);
    std::vector<int> holders(8, 0);
    std::uint32_t grown = 0;
    for (std::size_t t = 0; t < after.size(); ++t) {
      for (const std::int64_t v : after[t]) ++holders[static_cast<std::size_t>(v)];
      if (after[t].size() > start[t].size()) ++grown;
    }
    for (const int h : holders) EXPECT_EQ(h, 1);
    EXPECT_EQ(grown, 1u);
  }
  EXPECT_GT(moved, 0u);
}

TEST(SetClusteringMovesTest, MergeEmptiesTheFirstSetIntoTheSecond) {
  const Contents start{{0, 1}, {2, 3, 4, 5}};
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Setting s(tiedModel(2, 6, Tie::Partition), start, {0, 1, 2, 3, 4, 5}, seed);
    MoveSetMerge merge(10, *s.structure);
    ASSERT_TRUE(merge.apply(nullptr));
    const Contents after = s.context.contents();
    EXPECT_TRUE(after == (Contents{{}, {0, 1, 2, 3, 4, 5}}) || after == (Contents{{0, 1, 2, 3, 4, 5}, {}}));
  }
}

// Points at 0, 1, 10, 11, 12, 13 started as {0, 1, 13} and {10, 11, 12}:
// the medoids are 1 and 11, and 13, nearer 11, changes sets; whichever set
// is drawn first, the split becomes the two groups.
TEST(SetClusteringMovesTest, TheMedoidMoveRegroupsAroundTheTwoMedoids) {
  const std::vector<double> x{0, 1, 10, 11, 12, 13};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    Setting s(tiedModel(2, 6, Tie::Partition), {{0, 1, 5}, {2, 3, 4}}, x, seed);
    MoveSetMedoid move(10, 0, *s.structure, 300);
    ASSERT_TRUE(move.apply(nullptr));
    EXPECT_EQ(s.context.contents(), (Contents{{0, 1}, {2, 3, 4, 5}}));
  }
}

TEST(SetClusteringMovesTest, AnExchangeWithNothingBetterPlacedChangesNothing) {
  Setting s(tiedModel(2, 6, Tie::Partition), {{0, 1, 2}, {3, 4, 5}}, {0, 1, 2, 10, 11, 12}, 1);
  SetExchange exchange(*s.structure);
  const NodeIndex a = s.context.collection(0);
  const NodeIndex b = s.context.collection(1);
  // Each value costs less where it is.
  const SetExchange::Scorer scorer = [](std::uint32_t v) {
    return v < 3 ? std::make_pair(0.0, 1.0) : std::make_pair(1.0, 0.0);
  };
  EXPECT_FALSE(exchange.exchange(a, b, scorer));
  EXPECT_EQ(s.context.contents(), (Contents{{0, 1, 2}, {3, 4, 5}}));
  // Every value better placed in the other set: a full swap.
  const SetExchange::Scorer swapped = [&](std::uint32_t v) {
    const auto [first, second] = scorer(v);
    return std::make_pair(second, first);
  };
  EXPECT_TRUE(exchange.exchange(a, b, swapped));
  EXPECT_EQ(s.context.contents(), (Contents{{3, 4, 5}, {0, 1, 2}}));
}

TEST(SetClusteringMovesTest, FitSizesKeepsAFixedSize) {
  const auto fixed = std::make_pair(3.0, 3.0);
  Setting s(tiedModel(2, 6, Tie::Partition, fixed), {{0, 1, 2}, {3, 4, 5}}, {0, 1, 2, 3, 4, 5}, 1);
  SetExchange exchange(*s.structure);
  const NodeIndex a = s.context.collection(0);
  // Receiving 2 and sending 1 would make 4: the last incoming value goes.
  std::vector<std::uint32_t> outgoing{0};
  std::vector<std::uint32_t> incoming{3, 4};
  exchange.fitSizes(a, outgoing, incoming);
  EXPECT_EQ(outgoing, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(incoming, (std::vector<std::uint32_t>{3}));
  // Sending 2 and receiving 1 would make 2: the last outgoing value stays.
  outgoing = {0, 1};
  incoming = {3};
  exchange.fitSizes(a, outgoing, incoming);
  EXPECT_EQ(outgoing, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(incoming, (std::vector<std::uint32_t>{3}));
}

// Two partitioned sets over points whose coordinate x is read by
// sum(S, i => x[i]) in the objective, started as {0, 1, 5} and {2, 3, 4}
// with x = 0, 1, 10, 11, 12, 13: the centroids are 14/3 and 11, and 13,
// nearer 11 along x, changes sets. With k = 2 the sets share one array
// only: nothing happens.
TEST(SetClusteringMovesTest, TheCentroidMoveRegroupsAlongTheSharedCoordinates) {
  const std::vector<double> x{0, 1, 10, 11, 12, 13};
  for (const std::uint32_t k : {1u, 2u}) {
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(testing::Message() << "k " << k << " seed " << seed);
      BModel m;
      std::vector<std::uint32_t> sets;
      const std::uint32_t table = m.createDoubleConstArray(x.data(), 6);
      const std::uint32_t objective = m.createExpression(op::kSum);
      for (int t = 0; t < 2; ++t) {
        const std::uint32_t set = m.createExpression(op::kSet);
        m.addOperand(set, m.intConstant(6));
        sets.push_back(set);
        const std::uint32_t i = m.createExpression(op::kArgument);
        const std::uint32_t at = m.createExpression(op::kAt);
        m.addOperand(at, table);
        m.addOperand(at, i);
        const std::uint32_t f = m.createExpression(op::kLambdaFunction);
        m.addOperand(f, i);
        m.addOperand(f, at);
        const std::uint32_t sum = m.createExpression(op::kSum);
        m.addOperand(sum, set);
        m.addOperand(sum, f);
        m.addOperand(objective, sum);
      }
      const std::uint32_t family = m.createExpression(op::kArray);
      for (const std::uint32_t set : sets) m.addOperand(family, set);
      const std::uint32_t partition = m.createExpression(op::kPartition);
      m.addOperand(partition, family);
      m.addConstraint(partition);
      m.addObjective(objective, ObjectiveDirection::Minimize);
      testing_kernel::ConvertedModel converted(m);
      std::unique_ptr<KernelDag> kernel = converted.kernel();
      RootSolution best(*kernel);
      Dag dag(*kernel, &best, DagSettings{});
      const NodeIndex a = converted.nodeOf[sets[0]];
      const NodeIndex b = converted.nodeOf[sets[1]];
      for (const int v : {0, 1, 5}) dag.addSetElement(a, v);
      for (const int v : {2, 3, 4}) dag.addSetElement(b, v);
      dag.commit();
      CollectionVarFixedFields fields(*kernel, {}, {});
      ElementArrayRegistry registry(*kernel, fields);
      registry.build();
      ASSERT_EQ(registry.arrays().size(), 1u);
      fields.elementArrays = &registry;
      OccurrenceTracker tracker(fields, dag);
      RandomGenerator random(seed);
      for (std::uint32_t w = 0; w < seed % 5; ++w) random.next();
      CollectionVarMoveStructure structure(dag, fields, tracker, nullptr, random);
      EXPECT_EQ(MoveSetCentroid::isApplicable(structure, k), k == 1);
      MoveSetCentroid move("MoveSetCentroid1D", 10, 0, structure, k);
      const auto content = [&](NodeIndex set) {
        std::vector<std::uint32_t> out;
        forEachCollectionMember(dag, set, [&out](std::uint32_t v) { out.push_back(v); });
        return out;
      };
      if (k == 1) {
        ASSERT_TRUE(move.apply(nullptr));
        EXPECT_EQ(content(a), (std::vector<std::uint32_t>{0, 1}));
        EXPECT_EQ(content(b), (std::vector<std::uint32_t>{2, 3, 4, 5}));
      } else {
        EXPECT_FALSE(move.apply(nullptr));
        EXPECT_EQ(content(a), (std::vector<std::uint32_t>{0, 1, 5}));
      }
    }
  }
}

TEST(SetClusteringMovesTest, TheDistanceMovesNeedAMatrix) {
  Setting s(tiedModel(2, 6, Tie::Partition), {{0, 1, 2}, {3, 4, 5}}, {0, 1, 2, 3, 4, 5}, 1);
  EXPECT_TRUE(ClusteringSetMove::isApplicable(*s.structure));
  EXPECT_TRUE(MoveSetMerge::isApplicable(*s.structure));
  s.fields->clustering = nullptr;
  EXPECT_FALSE(ClusteringSetMove::isApplicable(*s.structure));
}

}  // namespace vorlan::set_clustering_moves_test
