/*
 * Fills small lists and sets from a pool of candidate values and checks the outcome from both
 * sides: what the collection now holds and what the pool still holds. A test describes a model,
 * builds a Structure from it, sets any start content or bounds, and then runs a CollectionFiller
 * or FamilyFiller on the structure's move object. The filler changes the collection and the pool
 * together, so a value taken must show up in the one and be gone from the other. Other checks
 * count candidate tests or compare the order in which values were appended.
 */
#include "localsearch/collections/editing/CollectionFiller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"

namespace vorlan::collection_filler_test {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::FamilySpec;
using testing_collections::Tie;
using Content = std::vector<std::int64_t>;

// The members are initialized in the order they are declared, whatever the initializer list says:
// record needs m's kernel, and tracker needs record and m's dag, so m has to stay first. The move
// structure is created in the body, once all four exist, and being declared last it is destroyed
// first. The fixed default seed makes runs repeatable.
struct Structure {
  explicit Structure(CollectionModel model, std::uint32_t seed = 5)
      : m(std::move(model)), record(m.kernel(), {}, {}), tracker(record, m.dag()), rng(seed) {
    ms = std::make_unique<CollectionVarMoveStructure>(m.dag(), record, tracker, nullptr, rng);
  }

  CollectionContext m;
  CollectionVarFixedFields record;
  OccurrenceTracker tracker;
  RandomGenerator rng;
  std::unique_ptr<CollectionVarMoveStructure> ms;
};

// The pool of the given values over 0 .. n - 1.
IndexedPermutation poolOf(std::uint32_t n, const std::vector<std::uint32_t>& values) {
  IndexedPermutation pool;
  pool.reset(n);
  for (std::uint32_t v : values) pool.insert(v);
  return pool;
}

std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t v = from; v < to; ++v) out.push_back(v);
  return out;
}

std::vector<std::uint32_t> poolValues(const IndexedPermutation& pool) {
  // Only the first top() items belong to the pool. They are sorted because their order depends on
  // the inserts and removals so far, while the tests compare the pool as a set.
  std::vector<std::uint32_t> out(pool.items(), pool.items() + pool.top());
  std::sort(out.begin(), out.end());
  return out;
}

// One list of n values held by a family without constraint, so that a
// family table applies to it.
CollectionModel listInFamily(std::uint32_t n) {
  CollectionModel model;
  model.nbValues = n;
  model.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  model.families.push_back(FamilySpec{{0}, Tie::None});
  return model;
}

TEST(CollectionFillerTest, SharingBoundsTheCandidatesOfOnePick) {
  // Every value is forbidden in the family: the one pick scans its whole
  // budget and finds nothing.
  constexpr std::uint32_t n = 2000;
  struct Case {
    std::uint32_t sharing;
    std::uint64_t examined;
  };
  // With 2000 values the expected counts follow 10000 / sharing, rounded down, but at least 50 and
  // at most the pool: 20 gives 500, 8 gives 1250, 199 gives 50, 400 would give 25 and is raised to
  // 50, and 1 is cut to 2000. A sharing of 0 is accepted and scans the whole pool like 1.
  const Case cases[] = {{400, 50}, {20, 500}, {10000, 50}, {200, 50}, {199, 50}, {8, 1250}, {1, n}, {0, n}};
  for (const Case& t : cases) {
    SCOPED_TRACE(::testing::Message() << "sharing " << t.sharing);
    Structure s(listInFamily(n));
    FamilyValueTable table;
    // One row of n states, since the family has a single member; the row is indexed by value.
    table.states.assign(1, std::vector<std::int32_t>(n, FamilyValueTable::kForbidden));
    IndexedPermutation pool = poolOf(n, range(0, n));
    CollectionFiller filler(*s.ms);
    filler.setSharing(t.sharing);
    filler.fill(s.m.collection(0), pool, &table, -1);
    EXPECT_EQ(filler.candidateTests(), t.examined);
    // A failed pick ends the fill, so the total equals the longest pick. A second attempt would
    // make the total larger.
    EXPECT_EQ(filler.mostTestsInOnePick(), t.examined);
    EXPECT_TRUE(s.m.content(0).empty());
    EXPECT_EQ(pool.top(), n);
  }
}

TEST(CollectionFillerTest, EveryPickStaysWithinTheScanLimit) {
  // One value in 100 is free: picks succeed after scans of various lengths,
  // none of them longer than the limit.
  constexpr std::uint32_t n = 3000;
  for (const std::uint32_t sharing : {400U, 20U}) {
    Structure s(listInFamily(n));
    FamilyValueTable table;
    table.states.assign(1, std::vector<std::int32_t>(n, FamilyValueTable::kForbidden));
    // Frees 0, 100, .. 2900, which is 30 of the 3000 values.
    for (std::uint32_t v = 0; v < n; v += 100) table.states[0][v] = FamilyValueTable::kFree;
    IndexedPermutation pool = poolOf(n, range(0, n));
    CollectionFiller filler(*s.ms);
    filler.setSharing(sharing);
    filler.fill(s.m.collection(0), pool, &table, -1);
    // The bound is asked of the filler, so this test holds for whatever limit the sharing yields;
    // the exact figures are checked in the test above.
    EXPECT_LE(filler.mostTestsInOnePick(), filler.scanLimit()) << "sharing " << sharing;
    for (std::int64_t v : s.m.content(0)) EXPECT_EQ(v % 100, 0) << "sharing " << sharing;
  }
}

TEST(CollectionFillerTest, TargetCapacityAndPool) {
  constexpr std::uint32_t n = 10;
  struct Case {
    const char* name;
    bool list;
    std::optional<std::pair<double, double>> count;
    Content start;
    std::vector<std::uint32_t> pool;
    // A total size that includes the start content: start {1} with target 4 adds three values. -1
    // means no target.
    std::int64_t target;
    std::size_t size;  // expected size after the fill
  };
  // The expected size is the smallest of target, upper count bound and start plus pool, but never
  // below the start size, as a fill removes nothing. Target 9 with bound 6 gives 6; one start
  // value and a pool of two give 3; three values with target 2 stay three.
  const Case cases[] = {
      {"list at its target size", true, std::nullopt, {1, 2, 3}, range(4, 10), 3, 3},
      {"list above its target size", true, std::nullopt, {1, 2, 3}, range(4, 10), 2, 3},
      {"list up to its target", true, std::nullopt, {1}, range(2, 10), 4, 4},
      {"no target: up to the count bound", true, std::make_pair(0.0, 5.0), {0}, range(1, 10), -1, 5},
      {"no target, no count: every value", true, std::nullopt, {}, range(0, 10), -1, 10},
      {"target above the count bound", true, std::make_pair(2.0, 6.0), {}, range(0, 10), 9, 6},
      {"pool runs out", true, std::nullopt, {0}, {7, 8}, -1, 3},
      {"empty pool", true, std::nullopt, {4, 5}, {}, -1, 2},
      {"full list", true, std::make_pair(0.0, 2.0), {4, 5}, range(0, 4), -1, 2},
      {"set up to its target", false, std::nullopt, {9}, range(0, 9), 5, 5},
      {"set up to the count bound", false, std::make_pair(0.0, 7.0), {}, range(0, 10), -1, 7},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    CollectionModel model;
    model.nbValues = n;
    model.collections.push_back(CollectionSpec{t.list, t.count, {}, {}});
    Structure s(model);
    s.m.assign({t.start});
    IndexedPermutation pool = poolOf(n, t.pool);
    CollectionFiller filler(*s.ms);
    // With sharing 1 a pick may scan the whole pool of at most 10 values, so the scan limit cannot
    // end a fill early and distort the sizes.
    filler.setSharing(1);
    filler.fill(s.m.collection(0), pool, nullptr, t.target);
    const Content after = s.m.content(0);
    // Must stop the test on failure: the std::equal below reads as many elements of after as the
    // start content has, and would run past the end of a shorter result.
    ASSERT_EQ(after.size(), t.size);
    // The start content stays (a list keeps its order), the new values came
    // from the pool and left it, the rest of the pool is still there.
    if (t.list) {
      EXPECT_TRUE(std::equal(t.start.begin(), t.start.end(), after.begin()));
    }
    std::set<std::int64_t> distinct(after.begin(), after.end());
    EXPECT_EQ(distinct.size(), after.size());
    std::vector<std::uint32_t> expectedPool;
    for (std::uint32_t v : t.pool) {
      // No row puts a start value into its pool, so a pool value found in the collection can only
      // have been moved there by the fill.
      const bool taken = distinct.count(v) > 0;
      if (!taken) expectedPool.push_back(v);
    }
    for (std::int64_t v : after) {
      const bool fromStart = std::find(t.start.begin(), t.start.end(), v) != t.start.end();
      const bool fromPool = std::find(t.pool.begin(), t.pool.end(), static_cast<std::uint32_t>(v)) != t.pool.end();
      EXPECT_TRUE(fromStart || fromPool) << v;
    }
    std::sort(expectedPool.begin(), expectedPool.end());
    EXPECT_EQ(poolValues(pool), expectedPool);
  }
}

TEST(CollectionFillerTest, ExcludedAndFamilyForbiddenValuesStayInThePool) {
  constexpr std::uint32_t n = 12;
  CollectionModel model = listInFamily(n);
  // Has to be set before the Structure is built, because its constructor takes the model by value
  // and later edits here would not reach it.
  model.collections[0].forbidden = {0, 1, 2};
  Structure s(model);
  FamilyValueTable table;
  table.states.assign(1, std::vector<std::int32_t>(n, FamilyValueTable::kFree));
  table.states[0][3] = FamilyValueTable::kForbidden;
  // A required value is still a candidate: only the forbidden state keeps one out. Of the 12
  // values, 0 to 2 are barred by the list and 3 by the family, which leaves 4 to 11.
  table.states[0][4] = FamilyValueTable::kRequired;
  IndexedPermutation pool = poolOf(n, range(0, n));
  CollectionFiller filler(*s.ms);
  filler.fill(s.m.collection(0), pool, &table, -1);
  Content after = s.m.content(0);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (Content{4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(poolValues(pool), (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

// Distance from a to b: the steps forward from a to b around n values; the
// neighbour list of v holds v + 2 only.
class ForwardDistance final : public FillDistance {
public:
  explicit ForwardDistance(std::uint32_t n, bool neighbours) : n_(n) {
    for (std::uint32_t v = 0; v < n; ++v) {
      // The list wraps around, so with 10 values 8 leads to 0 and 9 to 1. The weight 0.5 is below
      // the smallest distance between two different values, which is 1.
      lists_.push_back(neighbours ? std::vector<FillNeighbour>{{(v + 2) % n, 0.5}} : std::vector<FillNeighbour>{});
    }
  }
  std::uint32_t neighbourCount() const noexcept override { return 1; }
  // The span points into lists_, which is not changed after construction, so it stays valid as
  // long as this object lives.
  std::span<const FillNeighbour> neighbours(std::uint32_t value) const noexcept override { return lists_[value]; }
  double distance(std::uint32_t from, std::uint32_t to) const noexcept override {
    // Adding n_ first keeps the unsigned subtraction from wrapping below zero. The distance is not
    // symmetric: with 10 values, 8 to 1 is (1 + 10 - 8) % 10 = 3, but 1 to 8 is 7.
    return static_cast<double>((to + n_ - from) % n_);
  }

private:
  std::uint32_t n_;
  std::vector<std::vector<FillNeighbour>> lists_;
};

TEST(CollectionFillerTest, NearestVariantFollowsNeighboursThenTheNearestScannedValue) {
  constexpr std::uint32_t n = 10;
  struct Case {
    bool neighbours;
    Content expected;
  };
  // In the second row the neighbours lead 0, 2, 4, 6, 8. From 8 the scan prefers 9 at distance 1
  // to 1 at distance 3, and then 9's neighbour 1 starts the odd chain 1, 3, 5, 7.
  const Case cases[] = {
      {false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // 8's neighbour 0 is taken: the nearest scanned value 9 follows.
      {true, {0, 2, 4, 6, 8, 9, 1, 3, 5, 7}},
  };
  for (const Case& t : cases) {
    CollectionModel model;
    model.nbValues = n;
    model.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
    Structure s(model);
    // The start value 0 fixes the point from which the first pick measures, which makes the whole
    // expected order determined.
    s.m.assign({{0}});
    IndexedPermutation pool = poolOf(n, range(1, n));
    const ForwardDistance distance(n, t.neighbours);
    CollectionFiller filler(*s.ms);
    filler.fillWith(s.m.collection(0), pool, nullptr, -1, &distance, nullptr);
    EXPECT_EQ(s.m.content(0), t.expected) << "neighbours " << t.neighbours;
    EXPECT_EQ(pool.top(), 0U);
  }
}

TEST(CollectionFillerTest, OrderedVariantAppendsByUpperThenLowerBounds) {
  // Collection 0 is the list over 6 values; the sets 1 .. 6 are the
  // children 0 .. 5 of the family node, whose bounds the test sets, so
  // that value v is ordered by the bounds of set v + 1.
  constexpr std::uint32_t n = 6;
  struct Case {
    const char* name;
    std::vector<double> lower;
    std::vector<double> upper;
    Content start;
    std::int64_t target;
    std::size_t size;
  };
  // The first row must append 3, 1, 5, 4, 2, 0, with upper bounds 0 to 5. In the second the upper
  // bounds tie and the lower ones give 2, 4, 0, 5, 3, 1. Keys within a row are distinct, so the
  // order is unique.
  const Case cases[] = {
      {"by upper bounds", {0, 0, 0, 0, 0, 0}, {5, 1, 4, 0, 3, 2}, {}, -1, 6},
      {"equal upper bounds: by lower bounds", {2, 5, 0, 4, 1, 3}, {9, 9, 9, 9, 9, 9}, {}, -1, 6},
      // The target is compared with the size before the fill only.
      {"a target below the pool does not stop the fill", {0, 0, 0, 0, 0, 0}, {5, 1, 4, 0, 3, 2}, {}, 4, 6},
      {"after the start content", {0, 0, 0, 0, 0, 0}, {5, 1, 4, 0, 3, 2}, {2}, 3, 6},
      {"a list at its target takes nothing", {0, 0, 0, 0, 0, 0}, {5, 1, 4, 0, 3, 2}, {2}, 1, 1},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    CollectionModel model;
    model.nbValues = n;
    model.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
    FamilySpec family{{}, Tie::None};
    for (std::uint32_t v = 0; v < n; ++v) {
      model.collections.push_back(CollectionSpec{false, std::nullopt, {}, {}});
      family.members.push_back(v + 1);
    }
    model.families.push_back(family);
    Structure s(model);
    s.m.assign({t.start});
    for (std::uint32_t v = 0; v < n; ++v) {
      // The bounds are written straight into the kernel, so the sort keys can be chosen freely,
      // whatever the sets contain.
      s.m.kernel().minBound[s.m.collection(v + 1)] = t.lower[v];
      s.m.kernel().maxBound[s.m.collection(v + 1)] = t.upper[v];
    }
    const ListOrderingRecord ordering{s.m.collection(0), s.m.family(0), {}};
    std::vector<std::uint32_t> poolList;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (std::find(t.start.begin(), t.start.end(), v) == t.start.end()) poolList.push_back(v);
    }
    IndexedPermutation pool = poolOf(n, poolList);
    CollectionFiller filler(*s.ms);
    filler.fillWith(s.m.collection(0), pool, nullptr, t.target, nullptr, &ordering);
    const Content after = s.m.content(0);
    ASSERT_EQ(after.size(), t.size);
    EXPECT_TRUE(std::equal(t.start.begin(), t.start.end(), after.begin()));
    // The appended values follow their keys.
    const bool byLower = t.upper.front() == t.upper.back();
    const std::vector<double>& key = byLower ? t.lower : t.upper;
    // Starts at the second appended value, because the start content need not fit the order: start
    // value 2 has key 4, yet value 3 with key 0 follows it.
    for (std::size_t i = t.start.size() + 1; i < after.size(); ++i) {
      EXPECT_LT(key[static_cast<std::size_t>(after[i - 1])], key[static_cast<std::size_t>(after[i])]) << i;
    }
    EXPECT_EQ(pool.top(), poolList.size() - (after.size() - t.start.size()));
  }
}

TEST(CollectionFillerTest, FamilyFillerSkipsFlaggedMembersAndMembersWithoutLimits) {
  // The sets' descriptors mark no size limit (their counts are no
  // objective): the family filler leaves all of them alone.
  Structure s(testing_collections::tiedModel(3, 8, Tie::Partition, std::make_pair(0.0, 3.0)));
  FillFamily family{s.m.family(0), {s.m.collection(0), s.m.collection(1)}, {false, true, false}};
  FamilyFiller filler(family, *s.ms);
  IndexedPermutation pool = poolOf(8, range(0, 8));
  filler.fillFamily(s.m.family(0), pool, nullptr);
  // The test never sets the sharing, so this value comes from the family filler itself.
  EXPECT_EQ(filler.filler().sharing(), 2U);
  // All 8 values were on offer, so the sets are not empty for want of candidates.
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_TRUE(s.m.content(i).empty()) << i;
  EXPECT_EQ(pool.top(), 8U);
}

}  // namespace vorlan::collection_filler_test
