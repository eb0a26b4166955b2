/*
 * Tests the routing distances from single elements up to the registry that shares them, judging
 * results by counters of evaluations and stored cells as well as by the values returned. Elements
 * supply the terms, a classic distance adds them up with weights, and RoutingDistances holds both
 * kinds and decides whether their caches are used. The order of setup matters: elements go into
 * the registry first, a distance then refers to them by reference through addTerm, and decideCache
 * runs before the lookups that are to be cached. The last two tests compare whole sequences of
 * lookups, one across two threads and one between a DistanceReader and plain distance calls.
 */
#include "localsearch/routing/RoutingDistances.h"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/routing/DistanceElements.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/DistanceStructures.h"

namespace vorlan {
namespace routing_distances_test {

using namespace testing_distances;

// Cell (i, j) holds 10 * i + j, so a value names its own pair: row 2, column 1 gives 21. The
// diagonal is not zero beyond the first cell (11, 22, ...), so a lookup of (2, 2) that returns 0
// shows that the table was not read.
std::vector<std::vector<double>> squareTable(std::size_t n) {
  std::vector<std::vector<double>> t(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) t[i][j] = static_cast<double>(10 * i + j);
  }
  return t;
}

// --- Item rules and cached lookups -----------------------------------------

TEST(RoutingDistancesTest, EqualEndsGiveZeroWithoutAnyEvaluation) {
  const MatrixModel m = matrixModel({{0}});
  Dag dag(m.kernel);
  TableElement start(DistanceElement::kFromStart, {}, {1, 2, 3});
  TableElement between(DistanceElement::kBetween, squareTable(3));
  TableElement end(DistanceElement::kToEnd, {}, {4, 5, 6});
  ClassicDistanceFixedFields classic(3, m.kernel);
  classic.addTerm(start, 1.0);
  classic.addTerm(between, 1.0);
  classic.addTerm(end, 1.0);
  CountingCachedDistance cached(3);
  cached.enableCache();
  UndirectedDistanceFixedFields undirected(cached);
  struct Case {
    std::int64_t from;
    std::int64_t to;
  };
  // The route end and the undefined item count as equal to each other as well as to themselves, so
  // the mixed pairs must also give 0. The pair (2, 2) would read 22 from the table if equality
  // were not tested first.
  const Case cases[] = {{-1, -1}, {-1, kUndefinedItem}, {kUndefinedItem, -1}, {kUndefinedItem, kUndefinedItem},
                        {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " to " << c.to);
    EXPECT_EQ(classic.distance(dag, c.from, c.to), 0.0);
    EXPECT_EQ(cached.distance(dag, c.from, c.to), 0.0);
    EXPECT_EQ(undirected.distance(dag, c.from, c.to), 0.0);
  }
  EXPECT_EQ(between.value(dag, 1, 1), 0.0);
  // The counters are read before the two lookups below, which do evaluate: (undefined, 1) takes
  // entry 1 of the start values, 2, and (2, undefined) takes entry 2 of the end values, 6.
  EXPECT_EQ(start.evaluations + between.evaluations + end.evaluations, 0);
  EXPECT_EQ(cached.evaluations, 0);
  EXPECT_EQ(cached.cache().storedCount(), 0u);
  // The undefined value on one side reads as the route end.
  EXPECT_EQ(classic.distance(dag, kUndefinedItem, 1), 2.0);
  EXPECT_EQ(classic.distance(dag, 2, kUndefinedItem), 6.0);
}

TEST(RoutingDistancesTest, ElementLookupsComputeEachCellOnceAndOnlyWhileTheCacheIsOpen) {
  const MatrixModel m = matrixModel({{0}});
  Dag dag(m.kernel);
  TableElement between(DistanceElement::kBetween, squareTable(3));
  // Without a cache every lookup evaluates.
  EXPECT_EQ(between.value(dag, 0, 1), 1.0);
  EXPECT_EQ(between.value(dag, 0, 1), 1.0);
  EXPECT_EQ(between.evaluations, 2);
  EXPECT_FALSE(between.isCacheEnabled());

  between.enableCache();
  // Drops the two uncached evaluations above, so that the 6 expected below counts just the lookups
  // made with the cache open.
  between.evaluations = 0;
  EXPECT_TRUE(between.isCacheEnabled());
  // The cache has a slot for each of the 3 x 3 pairs, but the diagonal is answered as 0 without
  // being stored. It is therefore complete with 6 cells, not 9, and 18 lookups in two rounds cost
  // 6 evaluations, all in the first round.
  EXPECT_EQ(between.cache().size(), 9u);
  for (int round = 0; round < 2; ++round) {
    for (std::int64_t i = 0; i < 3; ++i) {
      for (std::int64_t j = 0; j < 3; ++j) EXPECT_EQ(between.value(dag, i, j), i == j ? 0.0 : 10.0 * i + j);
    }
  }
  EXPECT_EQ(between.evaluations, 6);
  EXPECT_EQ(between.cache().storedCount(), 6u);
  EXPECT_TRUE(between.isCacheComplete());

  // A frozen cache answers what it holds and stores nothing new.
  TableElement end(DistanceElement::kToEnd, {}, {4, 5, 6});
  end.enableCache();
  EXPECT_EQ(end.endValue(dag, 0), 4.0);
  // Entry 0 was stored before the freeze and is still answered from the cache. Entry 1 was not, so
  // both of its lookups evaluate: 1 + 2 = 3 evaluations with one stored cell, and the cache stays
  // incomplete.
  end.freezeCache();
  EXPECT_EQ(end.endValue(dag, 0), 4.0);
  EXPECT_EQ(end.endValue(dag, 1), 5.0);
  EXPECT_EQ(end.endValue(dag, 1), 5.0);
  EXPECT_EQ(end.evaluations, 3);
  EXPECT_EQ(end.cache().storedCount(), 1u);
  EXPECT_FALSE(end.isCacheComplete());
}

TEST(RoutingDistancesTest, CacheSizesByModeAndFillEndCacheCompletesAnEndElement) {
  struct Case {
    std::uint32_t mode;
    std::size_t n;
    std::uint32_t expected;
  };
  // cacheSize counts the cells that can be filled, not the slots: a pair element of 4 items has 4
  // * 3 = 12, without the diagonal, while start and end elements have one for each item. No items
  // must give 0 in both modes.
  const Case cases[] = {{DistanceElement::kBetween, 0, 0}, {DistanceElement::kFromStart, 0, 0},
                        {DistanceElement::kBetween, 4, 12}, {DistanceElement::kFromStart, 4, 4},
                        {DistanceElement::kToEnd, 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " n " << c.n);
    TableElement e(c.mode, squareTable(c.n), std::vector<double>(c.n, 1.0));
    EXPECT_EQ(e.cacheSize(), c.expected);
  }
  const MatrixModel m = matrixModel({{0}});
  Dag dag(m.kernel);
  // The NaN entry sits in the middle to show that it counts as a stored cell like the others. If
  // it did not, the cache would stay incomplete and the lookup of entry 1 after the fill would
  // raise the count to 4.
  TableElement start(DistanceElement::kFromStart, {}, {7, kNaN, 9});
  start.enableCache();
  start.fillEndCache(dag);
  EXPECT_TRUE(start.isCacheComplete());
  EXPECT_EQ(start.evaluations, 3);
  // NaN is reported and cached as +infinity.
  EXPECT_EQ(start.cache().load(1), kInf);
  EXPECT_EQ(start.endValue(dag, 1), kInf);
  EXPECT_EQ(start.evaluations, 3);
}

// --- Registry --------------------------------------------------------------

TEST(RoutingDistancesTest, PickingFollowsTheWeightsAndDrawsOnlyAmongSeveral) {
  RoutingDistances r;
  const NodeIndex single = 1;
  const NodeIndex twoZero = 2;
  const NodeIndex twoOne = 3;
  const NodeIndex tenOne = 4;
  // The second argument is the key by which distances compare equal and the third is the weight.
  // The keys differ so that addDistance does not merge distances of the same weight, which would
  // leave twoZero and twoOne with a single entry.
  const std::uint32_t zeroA = r.addDistance(std::make_unique<TableDistance>(3, 1, 0));
  const std::uint32_t zeroB = r.addDistance(std::make_unique<TableDistance>(3, 2, 0));
  const std::uint32_t oneA = r.addDistance(std::make_unique<TableDistance>(3, 3, 1));
  const std::uint32_t oneB = r.addDistance(std::make_unique<TableDistance>(3, 4, 1));
  const std::uint32_t ten = r.addDistance(std::make_unique<TableDistance>(3, 5, 10));
  r.mapListToDistance(single, zeroA);
  r.mapListToDistance(twoZero, zeroA);
  r.mapListToDistance(twoZero, zeroB);
  r.mapListToDistance(twoOne, oneA);
  r.mapListToDistance(twoOne, oneB);
  r.mapListToDistance(tenOne, ten);
  r.mapListToDistance(tenOne, oneA);

  RandomGenerator random(12345);
  EXPECT_EQ(r.pickElementForList(random, 99), nullptr);
  EXPECT_FALSE(r.hasDistance(99));
  EXPECT_TRUE(r.hasDistance(single));
  // One distance of weight 0 is still the list's; no draw is made.
  EXPECT_EQ(r.pickElementForList(random, single), r.distances()[zeroA].get());
  // With several distances whose weights sum to 0 there is nothing to choose from, so the result
  // is null, unlike the single distance of weight 0 above. The state still equals the seed
  // afterwards, which proves that none of the three picks so far consumed a random number.
  EXPECT_EQ(r.pickElementForList(random, twoZero), nullptr);
  EXPECT_EQ(random.state(), 12345u);

  const int draws = 20000;
  int firstOfTwo = 0;
  int tenOfEleven = 0;
  for (int i = 0; i < draws; ++i) {
    const DistanceFixedFields* d = r.pickElementForList(random, twoOne);
    ASSERT_TRUE(d == r.distances()[oneA].get() || d == r.distances()[oneB].get());
    firstOfTwo += d == r.distances()[oneA].get() ? 1 : 0;
    tenOfEleven += r.pickElementForList(random, tenOne) == r.distances()[ten].get() ? 1 : 0;
  }
  // The shares follow weight over total weight: 1 / 2 for the equal pair and 10 / 11, about 0.909,
  // for the other list. With 20000 draws the standard deviation of the first share is about
  // 0.0035, so the tolerance of 0.02 leaves ample room, and the fixed seed makes the outcome
  // repeatable.
  EXPECT_NEAR(firstOfTwo / static_cast<double>(draws), 0.5, 0.02);
  EXPECT_NEAR(tenOfEleven / static_cast<double>(draws), 10.0 / 11.0, 0.02);
}

TEST(RoutingDistancesTest, AddingAnEqualDistanceReturnsTheHeldIdUntilTheLimit) {
  RoutingDistances r;
  EXPECT_EQ(r.addDistance(std::make_unique<TableDistance>(3, 7)), 0u);
  EXPECT_EQ(r.addDistance(std::make_unique<TableDistance>(4, 8)), 1u);
  EXPECT_EQ(r.addDistance(std::make_unique<TableDistance>(3, 7)), 0u);
  // Equal but of another size: a distance of its own.
  EXPECT_EQ(r.addDistance(std::make_unique<TableDistance>(5, 7)), 2u);
  EXPECT_EQ(r.addDistance(std::make_unique<TableDistance>(4, 8)), 1u);
  EXPECT_EQ(r.distances().size(), 3u);

  // Keys start at 100 to stay clear of 7 and 8, and each is used once, so every call adds a
  // distance. The loop starts from 3 held and ends one past the limit, where the search for an
  // equal distance is no longer made.
  for (int key = 100; r.distances().size() < RoutingDistances::kDedupLimit + 1; ++key) {
    r.addDistance(std::make_unique<TableDistance>(3, key));
  }
  ASSERT_EQ(r.distances().size(), 10001u);
  // With 10001 held the new one is appended although distance 0 equals it.
  EXPECT_EQ(r.addDistance(std::make_unique<TableDistance>(3, 7)), 10001u);
  EXPECT_EQ(r.distances().size(), 10002u);
}

TEST(RoutingDistancesTest, MappingTwiceLeavesOneEntryAndTheListsShrinkToTheDistances) {
  RoutingDistances r;
  // Distinct keys make the ids 0 to 3, so the numbers mapped below are valid positions in
  // distances().
  for (int key = 0; key < 4; ++key) r.addDistance(std::make_unique<TableDistance>(3, key));
  r.mapListToDistance(5, 3);
  r.mapListToDistance(5, 3);
  r.mapListToDistance(6, 3);
  r.mapListToDistance(5, 1);
  // A list keeps its distances in the order of first mapping, not sorted by id, and the repeated
  // mapping of 3 leaves no second entry.
  EXPECT_EQ(r.listDistances().at(5), (std::vector<std::uint64_t>{3, 1}));
  EXPECT_EQ(r.listDistances().at(6), (std::vector<std::uint64_t>{3}));
  ASSERT_EQ(r.distanceLists().size(), 7u);  // grown to 2 * 3 + 1
  EXPECT_EQ(r.distanceLists()[3], (std::vector<NodeIndex>{5, 6}));
  EXPECT_EQ(r.distanceLists()[1], (std::vector<NodeIndex>{5}));
  // Growing leaves room past the last distance, here 7 entries for 4 distances. Shrinking cuts the
  // unused tail, entries 4 to 6, and must keep the lists already recorded for the distances that
  // exist.
  r.shrinkDistanceLists();
  EXPECT_EQ(r.distanceLists().size(), 4u);
  EXPECT_EQ(r.distanceLists()[3], (std::vector<NodeIndex>{5, 6}));
}

TEST(RoutingDistancesTest, AddingAnEqualElementReturnsTheHeldOne) {
  const MatrixModel m = matrixModel({{0, 1}, {2, 3}});
  RoutingDistances r;
  r.setKernel(m.kernel);
  // The third element repeats the first in all arguments and gets id 0 back. The second differs in
  // one index and the fourth in the mode alone, and either difference is enough for an element of
  // its own.
  EXPECT_EQ(r.addElement(std::make_unique<MatrixDistanceElement>(2, 0, m.matrix, 0, 0, 0)), 0u);
  EXPECT_EQ(r.addElement(std::make_unique<MatrixDistanceElement>(2, 0, m.matrix, 0, 1, 0)), 1u);
  EXPECT_EQ(r.addElement(std::make_unique<MatrixDistanceElement>(2, 0, m.matrix, 0, 0, 0)), 0u);
  EXPECT_EQ(r.addElement(std::make_unique<MatrixDistanceElement>(2, 1, m.matrix, 0, 0, 0)), 2u);
  EXPECT_EQ(r.elements().size(), 3u);
}

// The cache bound is "maxSizeCachedDistance" squared in 64 bits, from
// max(0, value); the caches are used only when the total stays below it.
TEST(RoutingDistancesTest, CachesAreEnabledOnlyBelowTheSquaredBound) {
  struct Case {
    std::int64_t maxSize;
    std::vector<std::uint32_t> distanceCells;
    std::uint32_t elementCells;  // of one pair element of that many items' worth (n (n - 1))
    bool enabled;
  };
  // 3 x 3 = 9: a total of exactly 9 disables, 8 enables; the elements count
  // after the distances. 65536 squared does not wrap to 0; a negative bound
  // is 0.
  const Case cases[] = {
      {3, {9}, 0, false},    {3, {8}, 0, true},          {3, {4, 4}, 0, true},   {3, {4, 5}, 0, false},
      {3, {3}, 6, false},    {3, {2}, 6, true},          {65536, {1}, 0, true},  {65536, {4000000000u}, 2, true},
      {-5, {0}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "bound " << c.maxSize << " cells " << c.distanceCells.size());
    const MatrixModel m = matrixModel({{0}});
    RoutingDistances r(c.maxSize);
    r.setKernel(m.kernel);
    EXPECT_EQ(r.maxSizeCachedDistance(), static_cast<std::uint64_t>(std::max<std::int64_t>(0, c.maxSize)));
    std::vector<TableDistance*> held;
    int key = 0;
    for (std::uint32_t cells : c.distanceCells) {
      // The running key keeps the distances unequal. Without it the case {4, 4} would be merged
      // into one distance of 4 cells, and the second pointer in held would not be that of the
      // registry's object.
      auto d = std::make_unique<TableDistance>(3, key++, 10, cells);
      held.push_back(d.get());
      r.addDistance(std::move(d));
    }
    if (c.elementCells > 0) {
      // n (n - 1) = elementCells for n = 3 (6 cells) or n = 2 (2 cells).
      const std::size_t n = c.elementCells == 6 ? 3 : 2;
      r.addElement(std::make_unique<TableElement>(DistanceElement::kBetween, squareTable(n)));
      ASSERT_EQ(r.elements()[0]->cacheSize(), c.elementCells);
    }
    std::ostringstream log;
    r.decideCache(&log);
    EXPECT_EQ(r.cachesEnabled(), c.enabled);
    EXPECT_EQ(log.str(), c.enabled ? "- Cache: enabled\n" : "- Cache: disabled\n");
    // decideCache must reach every distance and element, not just set the flag: each held distance
    // is enabled exactly once, or not at all when the total is too large.
    for (TableDistance* d : held) EXPECT_EQ(d->enableCalls, c.enabled ? 1 : 0);
    for (const auto& e : r.elements()) EXPECT_EQ(e->isCacheEnabled(), c.enabled);
  }
}

TEST(RoutingDistancesTest, TheReportCountsDistancesByKindAndElementsWithUsers) {
  const MatrixModel m = matrixModel({{0, 1}, {2, 3}}, {{5, 6}});
  RoutingDistances r;
  r.setKernel(m.kernel);
  const std::uint32_t used = r.addElement(std::make_unique<MatrixDistanceElement>(2, 0, m.matrix, 0, 0, 0));
  r.addElement(std::make_unique<MatrixDistanceElement>(2, 1, m.arrays[0], 0, 0, 0));  // no user
  const std::uint32_t colocated =
      r.addElement(std::make_unique<ColocatedDistanceElement>(2, 0, m.matrix, m.arrays[0], 0, 0, 0));
  auto classic = std::make_unique<ClassicDistanceFixedFields>(2, m.kernel);
  classic->addTerm(*r.elements()[used], 1.0);
  classic->addTerm(*r.elements()[colocated], 1.0);
  // The pointer is taken before the move, since classic is empty afterwards. It stays valid
  // because the registry then owns the distance, and the undirected distance below refers to that
  // same object.
  const ClassicDistanceFixedFields* classicPtr = classic.get();
  const std::uint32_t classicId = r.addDistance(std::move(classic));
  r.addDistance(std::make_unique<UndirectedDistanceFixedFields>(*classicPtr));
  r.addDistance(std::make_unique<CountingCachedDistance>(2));
  // The users are entered by hand here, one list for each element, so the table must be sized
  // after the last addElement. An element whose list stays empty is not active, hence one active
  // matrix element below although two are held.
  r.elementUsers().assign(r.elements().size(), {});
  r.elementUsers()[used].push_back(classicId);
  r.elementUsers()[colocated].push_back(classicId);

  EXPECT_EQ(r.countDistances(DistanceFixedFields::kClassic), 1u);
  EXPECT_EQ(r.countDistances(DistanceFixedFields::kUndirected), 1u);
  EXPECT_EQ(r.countDistances(DistanceFixedFields::kSubDagDimension), 1u);
  EXPECT_EQ(r.countDistances(DistanceFixedFields::kTimeWindows), 0u);
  EXPECT_EQ(r.countActiveElements(DistanceElement::kMatrix), 1u);
  EXPECT_EQ(r.countActiveElements(DistanceElement::kColocated), 1u);
  EXPECT_EQ(r.countActiveElements(DistanceElement::kSubDag), 0u);

  std::ostringstream log;
  r.printReport(&log);
  // The whole text is compared, so kinds with a count of 0 must be printed too and the order of
  // the lines is fixed. The CountingCachedDistance is the one reported as SubDagDimension.
  EXPECT_EQ(log.str(),
            "\n"
            "Distances:\n"
            "- Numbers of distances by type:\n"
            " * Classic: 1\n"
            " * TimeWindows: 0\n"
            " * SubDagDimension: 1\n"
            " * Undirected: 1\n"
            "- Numbers of active distance elements by type:\n"
            " * SubDag: 0\n"
            " * Matrix: 1\n"
            " * Colocated: 1\n");
}

TEST(RoutingDistancesTest, BelowVerbosityTwoNothingIsWrittenButTheCachesAreDecided) {
  RoutingDistances r(10);
  auto d = std::make_unique<TableDistance>(3, 1, 10, 5);
  TableDistance* held = d.get();
  r.addDistance(std::move(d));
  // The caller passes no stream below verbosity 2.
  r.printReport(nullptr);
  // A null stream suppresses only the output. The 5 cells lie below 10 * 10 = 100, so the caches
  // are still enabled.
  r.decideCache(nullptr);
  EXPECT_TRUE(r.cachesEnabled());
  EXPECT_EQ(held->enableCalls, 1);
  EXPECT_EQ(r.countDistances(DistanceFixedFields::kClassic), 1u);
}

// --- Concurrency -------------------------------------------------------------

// Every task looks distances up through the one registry with its own Dag:
// both threads see the same values and each cell is stored (and counted)
// once, however the lookups interleave.
TEST(RoutingDistancesTest, ConcurrentLookupsOnTwoDagsShareTheCachesSafely) {
  const std::size_t n = 24;
  std::vector<std::vector<double>> rows(n, std::vector<double>(n));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < n; ++j) rows[i][j] = static_cast<double>((i * 37 + j * 11) % 101);
  }
  std::vector<double> ends(n);
  for (std::size_t i = 0; i < n; ++i) ends[i] = static_cast<double>(i * 3 + 1);
  const MatrixModel m = matrixModel(rows, {ends});
  const auto size = static_cast<std::uint32_t>(n);
  // Each round builds a new registry with empty caches, because the threads can compete for a cell
  // only until it is stored.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    RoutingDistances r;
    r.setKernel(m.kernel);
    const std::uint32_t b = r.addElement(std::make_unique<MatrixDistanceElement>(size, 0, m.matrix, 0, 0, 0));
    const std::uint32_t s = r.addElement(std::make_unique<MatrixDistanceElement>(size, 1, m.arrays[0], 0, 0, 0));
    const std::uint32_t e = r.addElement(std::make_unique<MatrixDistanceElement>(size, 2, m.arrays[0], 0, 0, 0));
    auto classic = std::make_unique<ClassicDistanceFixedFields>(static_cast<std::int32_t>(n), m.kernel);
    classic->addTerm(*r.elements()[s], 1.0);
    classic->addTerm(*r.elements()[b], 2.0);
    classic->addTerm(*r.elements()[e], 0.5);
    const DistanceFixedFields* c = r.distances()[r.addDistance(std::move(classic))].get();
    auto cachedOwned = std::make_unique<CountingCachedDistance>(static_cast<std::int32_t>(n));
    const CountingCachedDistance* cached = cachedOwned.get();
    r.addDistance(std::move(cachedOwned));
    r.decideCache(nullptr);
    ASSERT_TRUE(r.cachesEnabled());

    // The outer vector has its two entries before the threads start, and each thread appends to
    // its own, so the results need no lock.
    std::vector<std::vector<double>> seen(2);
    std::latch start(2);
    auto task = [&](int t) {
      Dag dag(m.kernel);
      // Both threads wait until the other has built its Dag, so that neither fills much of the
      // caches alone.
      start.arrive_and_wait();
      // The threads walk the pairs in opposite orders so that they meet.
      for (std::size_t k = 0; k < (n + 1) * (n + 1); ++k) {
        const std::size_t q = t == 0 ? k : (n + 1) * (n + 1) - 1 - k;
        // Splits q into a pair with both sides from -1, the route end, to n - 1. With n = 24 there
        // are 25 * 25 = 625 pairs: q = 0 gives (-1, -1) and q = 27 gives (0, 1).
        const auto from = static_cast<std::int64_t>(q / (n + 1)) - 1;
        const auto to = static_cast<std::int64_t>(q % (n + 1)) - 1;
        seen[t].push_back(c->distance(dag, from, to));
        seen[t].push_back(cached->distance(dag, from, to));
      }
    };
    std::thread first(task, 0);
    std::thread second(task, 1);
    first.join();
    second.join();

    // The second thread walked backwards: reverse it pair by pair.
    std::vector<double> backward;
    // Each step of a walk pushed two values, the classic one and then the cached one. The steps
    // are reversed but the two values within a step keep their order, so index k means the same
    // pair and the same distance in both sequences.
    for (std::size_t k = seen[1].size(); k >= 2; k -= 2) {
      backward.push_back(seen[1][k - 2]);
      backward.push_back(seen[1][k - 1]);
    }
    ASSERT_EQ(seen[0].size(), backward.size());
    for (std::size_t k = 0; k < seen[0].size(); k += 2) {
      const auto from = static_cast<std::int64_t>(k / 2 / (n + 1)) - 1;
      const auto to = static_cast<std::int64_t>(k / 2 % (n + 1)) - 1;
      // Works out the value from the raw data and the weights given to addTerm: 1 for the start, 2
      // between items and 0.5 for the end. The inputs are small integers and the weights powers of
      // two, so the results are exact and can be compared with ==.
      double expected = 0.0;
      if (from != to) {
        if (from < 0) {
          expected = ends[static_cast<std::size_t>(to)];
        } else if (to < 0) {
          expected = 0.5 * ends[static_cast<std::size_t>(from)];
        } else {
          expected = 2.0 * rows[static_cast<std::size_t>(from)][static_cast<std::size_t>(to)];
        }
      }
      const double expectedCached = from == to ? 0.0 : 10.0 * static_cast<double>(from) + static_cast<double>(to);
      ASSERT_EQ(seen[0][k], expected) << "from " << from << " to " << to;
      ASSERT_EQ(backward[k], expected) << "from " << from << " to " << to;
      ASSERT_EQ(seen[0][k + 1], expectedCached) << "from " << from << " to " << to;
      ASSERT_EQ(backward[k + 1], expectedCached) << "from " << from << " to " << to;
    }
    // Stored cells are exact even if both threads computed the same one: 24 * 23 = 552 pairs and
    // 24 for each route end.
    EXPECT_EQ(r.elements()[b]->cache().storedCount(), n * (n - 1));
    EXPECT_EQ(r.elements()[s]->cache().storedCount(), n);
    EXPECT_EQ(r.elements()[e]->cache().storedCount(), n);
    EXPECT_TRUE(c->isCacheComplete());
    EXPECT_TRUE(cached->isCacheComplete());
    // Either thread may compute a cell the other stores first, never more.
    EXPECT_GE(cached->evaluations.load(), static_cast<std::int64_t>(n * (n + 1)));
    EXPECT_LE(cached->evaluations.load(), static_cast<std::int64_t>(2 * n * (n + 1)));
  }
}

// --- The scans' reader ------------------------------------------------------

// Two twin distances over equal tables: one read through a DistanceReader,
// the other through DistanceFixedFields::distance, in the same order. Every
// value must be the same bits, and the element caches must end up the same
// (same cells computed and stored), whether the reader reads cells in place
// or falls back.
TEST(RoutingDistancesTest, TheReaderGivesTheDistanceOfEveryPairAndFillsTheCacheAlike) {
  // The seed is fixed and the numbers are reduced with % instead of a distribution, whose results
  // may differ between standard libraries. A failing instance can thus be found again by the
  // number in its trace.
  std::mt19937 rng(20270102);
  const double weights[] = {1.0, 2.5, -0.5, 1e-3};
  for (int instance = 0; instance < 60; ++instance) {
    const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % 7);
    std::vector<std::vector<double>> table(n, std::vector<double>(n, 0.0));
    for (auto& row : table) {
      for (double& x : row) {
        const std::uint32_t kind = rng() % 10;
        // About one cell in ten is NaN, and the rest run from -30 to about 112.7, so negative and
        // infinite values pass through both ways of reading.
        x = kind == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(rng() % 1000) / 7.0 - 30.0;
      }
    }
    std::vector<double> ends(n);
    for (double& x : ends) x = static_cast<double>(rng() % 100);
    const double weight = weights[rng() % 4];
    const bool cache = rng() % 4 != 0;
    const bool twoTerms = rng() % 5 == 0;
    const bool routeEnds = rng() % 2 == 0;
    SCOPED_TRACE(::testing::Message() << "instance " << instance << ", n " << n << ", weight " << weight
                                      << ", cache " << cache << ", two terms " << twoTerms << ", route ends "
                                      << routeEnds);
    const MatrixModel m = matrixModel({{0}});
    Dag dag(m.kernel);
    // The distance refers to the elements beside it, so a Twin must not move once its terms are
    // added. It is therefore created on the heap first and handed to build afterwards. The
    // distance is declared last and so destroyed before the elements it refers to.
    struct Twin {
      TableElement between;
      TableElement other;
      TableElement start;
      TableElement end;
      ClassicDistanceFixedFields classic;
    };
    const auto build = [&](Twin& t) {
      t.classic.addTerm(t.between, weight);
      if (twoTerms) t.classic.addTerm(t.other, 1.0);
      if (routeEnds) {
        t.classic.addTerm(t.start, 1.0);
        t.classic.addTerm(t.end, 2.0);
      }
      if (cache) {
        t.between.enableCache();
        t.other.enableCache();
        t.start.enableCache();
        t.end.enableCache();
      }
    };
    const auto make = [&]() {
      return std::unique_ptr<Twin>(new Twin{TableElement(DistanceElement::kBetween, table),
                                            TableElement(DistanceElement::kBetween, table),
                                            TableElement(DistanceElement::kFromStart, {}, ends),
                                            TableElement(DistanceElement::kToEnd, {}, ends),
                                            ClassicDistanceFixedFields(static_cast<std::int32_t>(n), m.kernel)});
    };
    std::unique_ptr<Twin> read = make();
    std::unique_ptr<Twin> plain = make();
    build(*read);
    build(*plain);
    const DistanceReader reader(read->classic, dag);
    // Cells are read in place only when the cache is on and there is a single pair term. Route-end
    // terms do not matter, so routeEnds is absent from the condition; the other combinations
    // exercise the fallback.
    EXPECT_EQ(reader.direct(), cache && !twoTerms);
    // Part of the cache is filled before the reader starts.
    for (std::uint32_t k = 0; k < n; ++k) {
      // The pair is drawn once and looked up in both twins, so their caches and counters start out
      // alike. The reader already exists at this point, so it also has to cope with cells stored
      // through the distance after it was made.
      const auto a = static_cast<std::int64_t>(rng() % n);
      const auto b = static_cast<std::int64_t>(rng() % n);
      read->classic.distance(dag, a, b);
      plain->classic.distance(dag, a, b);
    }
    for (int lookup = 0; lookup < 200; ++lookup) {
      // Items of the tables, the route end and the undefined item.
      const auto item = [&]() -> std::int64_t {
        // Draws from n + 2 outcomes: with n = 3, 0 to 2 are items, 3 is the route end and 4 the
        // undefined item. Equal ends therefore come up often, above all for n = 1.
        const std::uint32_t r = rng() % (n + 2);
        return r == n ? kRouteEnd : r == n + 1 ? kUndefinedItem : static_cast<std::int64_t>(r);
      };
      // Two separate statements fix the order of the draws. As arguments of one call they could be
      // evaluated in either order, and the sequence would depend on the compiler.
      const std::int64_t from = item();
      const std::int64_t to = item();
      const double got = reader(from, to);
      const double expected = plain->classic.distance(dag, from, to);
      // Comparing bytes is stricter than == where it matters: it tells 0.0 from -0.0, and it
      // accepts a NaN that has the same bits on both sides, which == would reject.
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
          << "from " << from << " to " << to << ": " << got << " instead of " << expected;
    }
    // Equal values are not enough, since a reader that recomputed cells or failed to store them
    // would still return the right numbers. The counters show that it did the same work as the
    // plain distance, with or without a cache.
    EXPECT_EQ(read->between.evaluations, plain->between.evaluations);
    EXPECT_EQ(read->between.cache().storedCount(), plain->between.cache().storedCount());
    EXPECT_EQ(read->start.evaluations + read->end.evaluations, plain->start.evaluations + plain->end.evaluations);
  }
}

}  // namespace routing_distances_test
}  // namespace vorlan
