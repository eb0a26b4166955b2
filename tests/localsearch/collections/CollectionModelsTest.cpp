/*
 * Checks the collection test models by judging the same contents twice: once through the evaluated
 * Dag and once through a recount over the plain values. Each test builds a CollectionContext and
 * calls assign(), which writes, evaluates and commits, before it asks for a verdict; write() alone
 * would leave the nodes above the collections unevaluated. Fixed tables give the expected verdicts
 * for ties and size bounds, while the random models bring their own feasible start.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "localsearch/collections/CollectionModels.h"

namespace vorlan::collection_models_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::randomPartitionModel;
using testing_collections::Tie;
using testing_collections::tiedModel;

using Contents = std::vector<std::vector<std::int64_t>>;

struct TieCase {
  Tie tie;
  Contents contents;
  bool feasible;
  double nonEmpty;  // the objective
};

// Three counted sets over 0 .. 3 under one tie; the search context agrees
// with the recount and the objective counts the non-empty sets.
TEST(CollectionModelsTest, TiesAreCheckedAsTheirDefinitionSays) {
  const TieCase cases[] = {
      {Tie::Partition, {{0, 1}, {2}, {3}}, true, 3},
      {Tie::Partition, {{0, 1, 2, 3}, {}, {}}, true, 1},
      {Tie::Partition, {{0, 1}, {1, 2}, {3}}, false, 3},
      {Tie::Partition, {{0}, {2}, {3}}, false, 3},
      {Tie::Disjoint, {{0}, {2}, {}}, true, 2},
      {Tie::Disjoint, {{0, 2}, {2}, {}}, false, 2},
      {Tie::Cover, {{0, 1, 2}, {2, 3}, {}}, true, 2},
      {Tie::Cover, {{0, 1}, {1}, {}}, false, 2},
      {Tie::None, {{0, 1}, {1}, {1}}, true, 3},
      {Tie::None, {{}, {}, {}}, true, 0},
  };
  for (const TieCase& c : cases) {
    // Bounds [0, 4] admit every size over four values, so the verdict depends on the tie alone.
    // The count nodes are still needed, because the objective sums over counted sets only.
    CollectionContext m(tiedModel(3, 4, c.tie, std::make_pair(0.0, 4.0)));
    SCOPED_TRACE(testing::Message() << m.model() << "contents " << testing::PrintToString(c.contents));
    m.assign(c.contents);
    EXPECT_EQ(m.contents(), c.contents);
    EXPECT_EQ(m.dag().isFeasible(), c.feasible);
    EXPECT_EQ(m.feasibleByRecount(), c.feasible);
    EXPECT_EQ(m.dag().value(m.objective()), c.nonEmpty);
  }
}

// Size bounds of the count nodes are checked constraints; lists take their
// elements in order.
TEST(CollectionModelsTest, CountBoundsAreCheckedAndListsKeepTheirOrder) {
  // Every case places each of 0 .. 3 exactly once, so only the sizes can fail: 3 and 1, or 0 and
  // 4, against the required 2. The unsorted { 2, 0 } would expose a read-back in ascending order.
  const struct {
    Contents contents;
    bool feasible;
  } cases[] = {
      {{{2, 0}, {1, 3}}, true},
      {{{2, 0, 1}, {3}}, false},
      {{{}, {3, 1, 2, 0}}, false},
  };
  for (const auto& c : cases) {
    CollectionContext m(tiedModel(2, 4, Tie::Partition, std::make_pair(2.0, 2.0), true));
    SCOPED_TRACE(testing::Message() << m.model() << "contents " << testing::PrintToString(c.contents));
    m.assign(c.contents);
    EXPECT_EQ(m.contents(), c.contents);
    EXPECT_EQ(m.dag().isFeasible(), c.feasible);
    EXPECT_EQ(m.feasibleByRecount(), c.feasible);
  }
}

// The generator's start is a feasible partition of every value, and a
// value moved into a second set breaks it.
TEST(CollectionModelsTest, RandomPartitionModelsStartFeasible) {
  std::mt19937 rng(68);
  for (int round = 0; round < 40; ++round) {
    const CollectionModel model = randomPartitionModel(rng);
    CollectionContext m(model);
    SCOPED_TRACE(testing::Message() << "round " << round << "\n" << model);
    ASSERT_GE(model.nbValues, 5u);
    ASSERT_LE(model.nbValues, 60u);
    ASSERT_GE(model.nbCollections(), 2u);
    ASSERT_LE(model.nbCollections(), 12u);
    m.assign(model.feasible);
    EXPECT_TRUE(m.dag().isFeasible());
    EXPECT_TRUE(m.feasibleByRecount());
    const std::uint32_t holder = model.feasible[0].empty() ? 1 : 0;
    // If sets 0 and 1 are both empty there is no value to take from `holder`, and front() must not
    // be called.
    if (model.feasible[holder].empty()) continue;
    Contents broken = model.feasible;
    const std::uint32_t other = (holder + 1) % model.nbCollections();
    // The value also stays in `holder`, so it occurs twice and the partition fails. At least two
    // sets exist, so `other` differs from `holder`.
    broken[other].push_back(broken[holder].front());
    std::sort(broken[other].begin(), broken[other].end());
    m.assign(broken);
    EXPECT_FALSE(m.dag().isFeasible());
    EXPECT_FALSE(m.feasibleByRecount());
  }
}

}  // namespace vorlan::collection_models_test
