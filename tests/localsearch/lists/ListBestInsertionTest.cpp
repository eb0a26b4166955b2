/*
 * Tests an evaluator that puts one value, a pair or a sequence of groups into lists whose fixed
 * ends must stay in place. A test builds a Harness, installs a distance if it needs one, loads the
 * lists, constructs the evaluator on the first list and adds the others. Calls that take a
 * BestInsertionState get a fresh one per evaluation, and the result is read back from the list
 * contents. RecordingInsertion logs the hook calls, which shows the scan order, the bests and the
 * stops that the contents can't show. The oracle tests at the end draw random instances and
 * compare the added route length with a brute-force minimum.
 */
#include "localsearch/lists/ListBestInsertion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan::list_best_insertion_test {

using namespace testing_collections;

using Items = std::vector<std::int64_t>;
// Ordered comparisons with NaN are false in both directions, so the offer table uses it to pin
// down what happens when neither side counts as smaller.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing_distances::MatrixDistance;

// A matrix distance over n items from a flat table: between[from * n + to],
// start[to] from the route start, end[from] to the route end.
std::unique_ptr<MatrixDistance> flatDistance(std::uint32_t n, const std::vector<double>& between,
                                             std::vector<double> start, std::vector<double> end) {
  // The table must hold n * n entries, as the slices below are taken without a size check.
  std::vector<std::vector<double>> rows(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    // Row i is the half-open slice [i * n, (i + 1) * n): with n = 6, row 2 copies entries 12 to
    // 17. The offset is computed in std::size_t, so the product doesn't wrap at 32 bits.
    rows[i].assign(between.begin() + static_cast<std::ptrdiff_t>(std::size_t{i} * n),
                   between.begin() + static_cast<std::ptrdiff_t>(std::size_t{i + 1} * n));
  }
  return std::make_unique<MatrixDistance>(std::move(rows), std::move(start), std::move(end));
}

// Integer distances in [0, 100), asymmetric.
std::unique_ptr<MatrixDistance> randomMatrix(std::uint32_t n, std::mt19937& rng) {
  // Small whole numbers are exact in a double, and so are their sums and differences. The oracle
  // tests depend on this when they compare lengths with EXPECT_EQ instead of a tolerance.
  const auto draw = [&] { return static_cast<double>(rng() % 100); };
  std::vector<double> between(std::size_t{n} * n);
  std::vector<double> start(n);
  std::vector<double> end(n);
  // The three tables come from the caller's generator in this order. Changing the order or the
  // number of draws changes the later instances of a test that shares the generator.
  for (double& x : between) x = draw();
  for (double& x : start) x = draw();
  for (double& x : end) x = draw();
  return flatDistance(n, std::move(between), std::move(start), std::move(end));
}

// List decisions over n values, list i with an upper size bound capacity[i]
// when given (a count node), with the list-move machinery in the order the
// task builds it.
CollectionModel listModel(std::uint32_t n, const std::vector<std::optional<std::uint32_t>>& capacity) {
  CollectionModel m;
  m.nbValues = n;
  for (const std::optional<std::uint32_t>& c : capacity) {
    std::optional<std::pair<double, double>> count;
    // A bound of 3 becomes the pair (0, 3); a list without a bound keeps an empty optional.
    if (c) count = std::make_pair(0.0, static_cast<double>(*c));
    m.collections.push_back(CollectionSpec{true, count, {}, {}});
  }
  return m;
}

// Narrows the shared list structures to what these tests vary: the number of values, one optional
// bound per list and the seed.
struct Harness : testing_lists::ListStructures {
  Harness(std::uint32_t n, const std::vector<std::optional<std::uint32_t>>& capacity, std::uint32_t seed)
      : ListStructures(listModel(n, capacity), seed) {}

  // The distance of every list (the evaluator reads it from its first list).
  const MatrixDistance& useDistance(std::unique_ptr<MatrixDistance> distance) {
    // The qualified name reaches the base method that this one hides; an unqualified call would
    // recurse. The caller hands over ownership and keeps a reference, from which the tests compute
    // the expected route lengths.
    return *ListStructures::useDistance(std::move(distance));
  }
  NodeIndex list(std::uint32_t i) const { return ctx.collection(i); }
  Items content(std::uint32_t i) const { return ctx.content(i); }
  std::vector<Items> contents() const { return ctx.contents(); }
};

std::string text(const Items& v) { return CollectionModel::listText(v); }

// An evaluator that records the hooks' calls; `allowed` (when set) is the
// set of positions isInsertionAllowed accepts, `stopAtPoll` the poll that
// shouldStop answers true (0: never), `stopAtBest` the best candidate after
// which onBestCandidate stops (0: never).
class RecordingInsertion final : public ListBestInsertion {
public:
  using ListBestInsertion::ListBestInsertion;

  bool isInsertionAllowed(NodeIndex /*list*/, std::uint32_t position, std::uint32_t /*value*/) override {
    // Recorded before the verdict, so refused positions appear too and the vector gives the full
    // order of the scan.
    visited.push_back(position);
    // An unset optional accepts each position, whereas an empty set would refuse each one.
    return !allowed || allowed->count(position) != 0;
  }
  bool onBestCandidate(NodeIndex /*list*/, std::uint32_t position, std::uint32_t /*value*/, double /*cost*/) override {
    bests.push_back(position);
    // The size already includes the candidate just pushed: with stopAtBest = 1 the first best
    // gives 1 < 1, which is false and asks for a stop.
    return stopAtBest == 0 || bests.size() < stopAtBest;
  }
  void onInserted(NodeIndex list, std::uint32_t position, std::uint32_t /*value*/, double cost) override {
    inserted.push_back({list, position, cost});
  }
  bool acceptPairInsertion(NodeIndex /*list*/, std::uint32_t /*p*/, std::uint32_t /*a*/, std::uint32_t /*q*/,
                           std::uint32_t /*b*/, double /*cost*/) override {
    // Accepts without conditions, so counting the calls doesn't influence which pair is chosen.
    ++pairAccepts;
    return true;
  }
  bool shouldStop(NodeIndex /*list*/) override {
    ++polls;
    // The current poll is already counted, so stopAtPoll = 4 lets three polls pass. The >= keeps
    // the answer true if polling goes on after that.
    return stopAtPoll != 0 && polls >= stopAtPoll;
  }

  struct Inserted {
    NodeIndex list;
    std::uint32_t position;
    double cost;
  };
  std::optional<std::set<std::uint32_t>> allowed;
  std::uint32_t stopAtPoll = 0;
  std::size_t stopAtBest = 0;
  std::vector<std::uint32_t> visited;
  std::vector<std::uint32_t> bests;
  std::vector<Inserted> inserted;
  std::uint32_t polls = 0;
  std::uint32_t pairAccepts = 0;
};

// Works on its own copy, so the caller's list stays usable as the state before the insertion. The
// position must lie in [0, size], where size appends: {1, 2, 3} with position 1 and value 7 gives
// {1, 7, 2, 3}.
Items inserted(Items v, std::uint32_t position, std::int64_t value) {
  v.insert(v.begin() + position, value);
  return v;
}

// --- Free zone

TEST(ListBestInsertionTest, ScansEveryFreePositionOnceBetweenTheFixedEnds) {
  // The free positions run from prefix to size - suffix, both included. Five values with one fixed
  // at each end leave 1 to 4; four values with two fixed at each end leave position 2 between
  // them; three values with the same ends leave none.
  const struct {
    const char* what;
    Items content;
    std::uint32_t prefix;
    std::uint32_t suffix;
    std::vector<std::uint32_t> positions;  // the free positions, ascending
  } cases[] = {
      {"shorter than its fixed ends", {0, 1, 2}, 2, 2, {}},
      {"exactly its fixed ends", {0, 1, 2, 3}, 2, 2, {2}},
      {"empty list, no ends", {}, 0, 0, {0}},
      {"prefix only", {4, 5, 6}, 1, 0, {1, 2, 3}},
      {"suffix only", {4, 5, 6}, 0, 2, {0, 1}},
      {"both ends", {4, 5, 6, 7, 8}, 1, 1, {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The start of the scan depends on the seed, so several seeds check that the covered set
    // doesn't.
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
      Harness h(10, {std::nullopt}, seed);
      h.setLists({c.content}, {c.prefix}, {c.suffix});
      RecordingInsertion ins(h.lists, h.list(0));
      BestInsertionState state(ins);
      const bool done = ins.evaluate(9, state);
      std::vector<std::uint32_t> seen = ins.visited;
      // The scan starts at a random position, so the order is sorted away. Duplicates survive the
      // sort, which means a position visited twice fails the comparison too.
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, c.positions);
      EXPECT_EQ(ins.evaluationCount(), static_cast<std::int32_t>(c.positions.size()));
      // The evaluation succeeds exactly when there is a free position, since there is no size
      // bound and the hook accepts all of them.
      EXPECT_EQ(done, !c.positions.empty());
      if (c.positions.empty()) {
        EXPECT_EQ(h.content(0), c.content);
        EXPECT_TRUE(ins.inserted.empty());
      } else {
        ASSERT_EQ(ins.inserted.size(), 1u);
        EXPECT_EQ(h.content(0), inserted(c.content, ins.inserted[0].position, 9));
      }
    }
  }
}

// Without a distance every position costs 0; with a distance that makes
// every insertion cost the same, the costs tie. Either way the first
// allowed position of the scan (which starts at random) is kept.
TEST(ListBestInsertionTest, TiedCostsKeepTheFirstAllowedPositionOfTheScan) {
  for (const bool withDistance : {false, true}) {
    SCOPED_TRACE(withDistance ? "constant distance" : "no distance");
    // Collects where each round's scan began, to show at the end that the start varies.
    std::set<std::uint32_t> firstVisited;
    for (std::uint32_t round = 1; round <= 20; ++round) {
      // Spread seeds: consecutive small seeds give the generator nearly
      // the same first draw.
      Harness h(12, {std::nullopt}, round * 2654435761u);
      if (withDistance) {
        h.useDistance(flatDistance(12, std::vector<double>(144, 3.0), std::vector<double>(12, 3.0),
                                                       std::vector<double>(12, 3.0)));
      }
      const Items start{0, 1, 2, 3, 4, 5, 6, 7};
      h.setLists({start}, {0}, {0});
      RecordingInsertion ins(h.lists, h.list(0));
      ASSERT_EQ(ins.distance() != nullptr, withDistance);
      // Eight values without fixed ends have free positions 0 to 8. Leaving out 0, 2, 5 and 7
      // means some scans begin on a refused position and have to go on to the next accepted one.
      ins.allowed = std::set<std::uint32_t>{1, 3, 4, 6, 8};
      BestInsertionState state(ins);
      ASSERT_TRUE(ins.evaluate(10, state));
      const auto firstAllowed = std::find_if(ins.visited.begin(), ins.visited.end(),
                                             [&](std::uint32_t p) { return ins.allowed->count(p) != 0; });
      ASSERT_NE(firstAllowed, ins.visited.end());
      ASSERT_EQ(ins.inserted.size(), 1u);
      EXPECT_EQ(ins.inserted[0].position, *firstAllowed);
      // An insertion replaces one leg by two, so with all legs equal to 3 the cost is 3 + 3 - 3 =
      // 3 at each position, including both ends of the route.
      EXPECT_EQ(ins.inserted[0].cost, withDistance ? 3.0 : 0.0);
      // A single entry shows that later candidates of equal cost didn't replace the first one.
      EXPECT_EQ(ins.bests, std::vector<std::uint32_t>{*firstAllowed});
      EXPECT_EQ(h.content(0), inserted(start, *firstAllowed, 10));
      firstVisited.insert(ins.visited.front());
    }
    // The scan does not always start at the first free position.
    EXPECT_GT(firstVisited.size(), 1u);
  }
}

// Calls offer directly, without a scan. Position 1 marks the candidate already held and position 2
// the challenger, so the position left in the state tells which one won. The NaN rows show that
// when neither dimension cost is smaller, the plain costs decide.
TEST(ListBestInsertionTest, OfferComparesDimensionCostsBeforeCosts) {
  const std::optional<double> empty;
  const struct {
    const char* what;
    std::optional<double> bestDimension;
    double bestCost;
    std::optional<double> dimension;
    double cost;
    bool replaces;
  } cases[] = {
      {"both empty, cheaper", empty, 5, empty, 4, true},
      {"both empty, equal", empty, 5, empty, 5, false},
      {"both empty, dearer", empty, 5, empty, 6, false},
      {"present beats empty", empty, 1, 7.0, 9, true},
      {"empty never beats present", 7.0, 9, empty, 1, false},
      {"smaller dimension cost", 2.0, 1, 1.0, 9, true},
      {"larger dimension cost", 1.0, 9, 2.0, 1, false},
      {"equal dimension costs, cheaper", 1.0, 5, 1.0, 4, true},
      {"equal dimension costs, equal", 1.0, 5, 1.0, 5, false},
      {"NaN dimension cost, cheaper", kNaN, 5, 0.0, 4, true},
      {"NaN dimension cost, dearer", 0.0, 5, kNaN, 6, false},
      {"NaN cost never replaces", empty, 5, empty, kNaN, false},
  };
  Harness h(6, {std::nullopt}, 3);
  h.setLists({{0, 1}}, {0}, {0});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingInsertion ins(h.lists, h.list(0));
    BestInsertionState state(ins);
    // The state is empty at this point, so the first offer is taken whatever its costs, even with
    // a NaN dimension cost.
    state.offer(InsertionCandidate{0, 1, c.bestCost, c.bestDimension}, 4);
    ASSERT_EQ(state.best.position, 1u);
    state.offer(InsertionCandidate{0, 2, c.cost, c.dimension}, 4);
    EXPECT_EQ(state.best.position, c.replaces ? 2u : 1u);
    // The hook runs once per accepted candidate: once for the first offer and a second time only
    // if the challenger replaces it.
    EXPECT_EQ(ins.bests.size(), c.replaces ? 2u : 1u);
    // A candidate without a list is ignored.
    state.offer(InsertionCandidate{}, 4);
    EXPECT_EQ(state.best.position, c.replaces ? 2u : 1u);
  }
}

// --- Stops

TEST(ListBestInsertionTest, StopsKeepTheBestFoundSoFar) {
  // The three blocks share this harness and its distance, so each one reloads the list to undo the
  // insertion of the block before.
  Harness h(10, {std::nullopt}, 7);
  std::mt19937 rng(11);
  const MatrixDistance& d = h.useDistance(randomMatrix(10, rng));
  const Items start{0, 1, 2, 3, 4, 5};
  {
    SCOPED_TRACE("shouldStop at the fourth poll");
    h.setLists({start}, {0}, {0});
    RecordingInsertion ins(h.lists, h.list(0));
    ins.stopAtPoll = 4;
    BestInsertionState state(ins);
    ASSERT_TRUE(ins.evaluate(8, state));
    EXPECT_TRUE(state.stopped);
    EXPECT_EQ(state.pollCount, 4u);
    // The poll comes before a position is judged, so a stop at the fourth poll leaves three judged
    // positions.
    ASSERT_EQ(ins.visited.size(), 3u);
    // The cheapest of the three positions judged before the stop.
    double cheapest = std::numeric_limits<double>::infinity();
    for (std::uint32_t p : ins.visited) {
      cheapest = std::min(cheapest, d.routeLength(inserted(start, p, 8)) - d.routeLength(start));
    }
    // A stop ends the search but not the insertion: the best candidate found up to then is still
    // placed, and evaluate returns true.
    ASSERT_EQ(ins.inserted.size(), 1u);
    EXPECT_EQ(ins.inserted[0].cost, cheapest);
  }
  {
    SCOPED_TRACE("onBestCandidate stops at the first best");
    h.setLists({start}, {0}, {0});
    RecordingInsertion ins(h.lists, h.list(0));
    ins.stopAtBest = 1;
    BestInsertionState state(ins);
    ASSERT_TRUE(ins.evaluate(8, state));
    EXPECT_TRUE(state.stopped);
    // The first judged position becomes the best at once, and the stop it triggers keeps the scan
    // from judging another.
    EXPECT_EQ(ins.evaluationCount(), 1);
    EXPECT_EQ(h.content(0), inserted(start, ins.visited.front(), 8));
  }
  {
    SCOPED_TRACE("shouldStop at the first poll");
    h.setLists({start}, {0}, {0});
    RecordingInsertion ins(h.lists, h.list(0));
    ins.stopAtPoll = 1;
    BestInsertionState state(ins);
    // Nothing was judged before the stop, so there is no candidate to insert and the result is
    // false.
    EXPECT_FALSE(ins.evaluate(8, state));
    EXPECT_EQ(ins.evaluationCount(), 0);
    EXPECT_EQ(h.content(0), start);
  }
}

// A value the list already holds, or one outside the lists' domain, has no
// place: the evaluation fails and changes nothing.
TEST(ListBestInsertionTest, ValuesAlreadyPlacedOrOutsideTheDomainAreRefused) {
  Harness h(8, {std::nullopt}, 2);
  const Items start{3, 1, 4};
  h.setLists({start}, {0}, {0});
  // 1 is already in the list. The domain is 0 to 7, so 8 is the first value outside it and 1000
  // lies far beyond.
  for (const std::uint32_t value : {1u, 8u, 1000u}) {
    SCOPED_TRACE(value);
    RecordingInsertion ins(h.lists, h.list(0));
    BestInsertionState state(ins);
    EXPECT_FALSE(ins.evaluate(value, state));
    EXPECT_TRUE(ins.inserted.empty());
    EXPECT_EQ(h.content(0), start);
  }
}

TEST(ListBestInsertionTest, FullListsAreSkippedAndTheCheckerCountsInsertions) {
  // List 0 may hold 3 values, list 1 any number.
  Harness h(10, {3u, std::nullopt}, 4);
  // List 0 starts with two values, one below its bound, so it has room for exactly one insertion.
  h.setLists({{0, 1}, {2}}, {0, 0}, {0, 0});
  RecordingInsertion ins(h.lists, h.list(0));
  ins.addList(h.list(1));
  // Without a distance list 0 is scanned first and wins while it has room.
  BestInsertionState first(ins);
  ASSERT_TRUE(ins.evaluate(5, first));
  EXPECT_EQ(ins.inserted.back().list, h.list(0));
  BestInsertionState second(ins);
  // List 0 now holds 0, 1 and 5, which reaches its bound, so 6 goes to list 1. The same evaluator
  // serves both calls and has to take account of the room used by the first.
  ASSERT_TRUE(ins.evaluate(6, second));
  EXPECT_EQ(ins.inserted.back().list, h.list(1));
  EXPECT_EQ(h.content(0).size(), 3u);
  EXPECT_EQ(h.content(1).size(), 2u);
}

// --- Pairs

TEST(ListBestInsertionTest, PairGroupsOfOtherSizesOrAlreadyPlaced) {
  // Two values that are both placed already count as success, even in different lists. A wrong
  // group size or a value outside 0 to 8 is a failure.
  const struct {
    const char* what;
    std::vector<std::int64_t> values;
    bool result;
  } cases[] = {
      {"both present", {1, 2}, true},
      {"three values", {5, 6, 7}, false},
      {"one value", {5}, false},
      {"no value", {}, false},
      {"a value outside the domain", {5, 9}, false},
      {"a negative value", {-1, 5}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h(9, {std::nullopt, std::nullopt}, 5);
    h.setLists({{1}, {2}}, {0, 0}, {0, 0});
    RecordingInsertion ins(h.lists, h.list(0));
    ins.addList(h.list(1));
    BestInsertionState state(ins);
    InsertionGroup group{c.values, false};
    EXPECT_EQ(ins.evaluatePair(group, state), c.result);
    // Each of these groups is settled before a position is judged, so the lists stay as they were.
    EXPECT_EQ(ins.evaluationCount(), 0);
    EXPECT_EQ(h.content(0), Items{1});
    EXPECT_EQ(h.content(1), Items{2});
  }
}

TEST(ListBestInsertionTest, PairWithOneValuePlacedInsertsTheOther) {
  Harness h(9, {std::nullopt}, 5);
  h.setLists({{1, 2, 3}}, {0}, {0});
  RecordingInsertion ins(h.lists, h.list(0));
  BestInsertionState state(ins);
  // 2 is already in the list, so the pair reduces to a single insertion of 7, which reports
  // through onInserted. The expected content is built from the reported position, so the test
  // doesn't require 7 to come after 2.
  ASSERT_TRUE(ins.evaluatePair(InsertionGroup{{2, 7}, true}, state));
  ASSERT_EQ(ins.inserted.size(), 1u);
  EXPECT_EQ(h.content(0), inserted(Items{1, 2, 3}, ins.inserted[0].position, 7));
}

// A group naming one value twice inserts it once.
TEST(ListBestInsertionTest, PairOfOneValueTwiceInsertsItOnce) {
  Harness h(9, {std::nullopt}, 5);
  h.setLists({{1, 2, 3}}, {0}, {0});
  RecordingInsertion ins(h.lists, h.list(0));
  BestInsertionState state(ins);
  ASSERT_TRUE(ins.evaluatePair(InsertionGroup{{7, 7}, false}, state));
  ASSERT_EQ(ins.inserted.size(), 1u);
  EXPECT_EQ(h.content(0), inserted(Items{1, 2, 3}, ins.inserted[0].position, 7));
}

// b right before a costs 0 and a right before b 100: an unordered pair puts
// b first, an ordered one never does.
TEST(ListBestInsertionTest, UnorderedPairsMayLandBeforeOrderedAlwaysAfter) {
  constexpr std::uint32_t n = 6;
  const std::uint32_t a = 4;
  const std::uint32_t b = 5;
  // With all other legs at 10, placing b and a side by side adds 10 + 0 + 10 - 10 = 10. Placing
  // them apart adds 10 each, 20 in total, and a right before b adds 10 + 100 + 10 - 10 = 110. The
  // unordered optimum is therefore b directly followed by a, while an ordered pair is cheapest
  // when kept apart.
  std::vector<double> between(n * n, 10.0);
  between[b * n + a] = 0.0;
  between[a * n + b] = 100.0;
  for (const bool ordered : {false, true}) {
    SCOPED_TRACE(ordered ? "ordered" : "unordered");
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
      Harness h(n, {std::nullopt}, seed);
      h.useDistance(flatDistance(n, between, std::vector<double>(n, 10.0),
                                                     std::vector<double>(n, 10.0)));
      // The prefix of one keeps 0 at the front, which is checked after the insertion.
      h.setLists({{0, 1, 2}}, {1}, {0});
      RecordingInsertion ins(h.lists, h.list(0));
      BestInsertionState state(ins);
      ASSERT_TRUE(ins.evaluatePair(InsertionGroup{{a, b}, ordered}, state));
      const Items after = h.content(0);
      ASSERT_EQ(after.size(), 5u);
      EXPECT_EQ(after.front(), 0);
      const auto pa = std::find(after.begin(), after.end(), a) - after.begin();
      const auto pb = std::find(after.begin(), after.end(), b) - after.begin();
      if (ordered) {
        EXPECT_LT(pa, pb) << text(after);
      } else {
        EXPECT_EQ(pb + 1, pa) << text(after);
      }
      // The pair path asks no single-value hook.
      EXPECT_TRUE(ins.visited.empty());
      EXPECT_TRUE(ins.bests.empty());
      EXPECT_TRUE(ins.inserted.empty());
      // The evaluator is constructed without a mode here, and the pair hook isn't asked either.
      EXPECT_EQ(ins.pairAccepts, 0u);
    }
  }
}

// Groups are inserted in sequence and a failure doesn't undo the ones before it. An empty sequence
// counts as a failure.
TEST(ListBestInsertionTest, InsertGroupsStopsAtTheFirstFailure) {
  Harness h(12, {std::nullopt}, 8);
  h.setLists({{0, 1}}, {0}, {0});
  {
    RecordingInsertion ins(h.lists, h.list(0));
    EXPECT_FALSE(ins.insertGroups({}, nullptr));
  }
  {
    RecordingInsertion ins(h.lists, h.list(0));
    EXPECT_TRUE(ins.insertGroups({InsertionGroup{{2, 3}, true}, InsertionGroup{{4, 5}, false}}, nullptr));
    EXPECT_EQ(h.content(0).size(), 6u);
  }
  h.setLists({{0, 1}}, {0}, {0});
  {
    RecordingInsertion ins(h.lists, h.list(0));
    // The first pair goes in, the group of three is refused, and the third group isn't tried. The
    // list therefore ends with 2 + 2 = 4 values and without 7.
    EXPECT_FALSE(ins.insertGroups(
        {InsertionGroup{{2, 3}, true}, InsertionGroup{{4, 5, 6}, false}, InsertionGroup{{7, 8}, false}}, nullptr));
    const Items after = h.content(0);
    EXPECT_EQ(after.size(), 4u);
    EXPECT_EQ(std::count(after.begin(), after.end(), 7), 0);
  }
}

// --- Oracle

// A random instance: n values, one to four lists holding a random share of
// them, random fixed ends, some lists with a size bound, a random matrix.
struct Instance {
  // The four vectors contents, prefix, suffix and capacity run in parallel, with one entry per
  // list. An empty capacity means no bound of its own, and unplaced holds the values that are in
  // no list, in random order.
  std::uint32_t n = 0;
  std::vector<Items> contents;
  std::vector<std::uint32_t> prefix;
  std::vector<std::uint32_t> suffix;
  std::vector<std::optional<std::uint32_t>> capacity;
  Items unplaced;
  std::uint32_t mode = 0;

  std::string describe() const {
    std::ostringstream os;
    os << n << " values, mode " << mode << "\n";
    for (std::size_t i = 0; i < contents.size(); ++i) {
      os << "  list " << i << " " << text(contents[i]) << " prefix " << prefix[i] << " suffix " << suffix[i];
      if (capacity[i]) os << " capacity " << *capacity[i];
      os << "\n";
    }
    os << "  unplaced " << text(unplaced) << "\n";
    return os.str();
  }
};

Instance randomInstance(std::mt19937& rng) {
  Instance in;
  // Gives 5 to 60 values, spread below over one to four lists.
  in.n = 5 + static_cast<std::uint32_t>(rng() % 56);
  const std::uint32_t k = 1 + static_cast<std::uint32_t>(rng() % 4);
  in.contents.assign(k, {});
  std::vector<std::int64_t> values(in.n);
  for (std::uint32_t v = 0; v < in.n; ++v) values[v] = v;
  std::shuffle(values.begin(), values.end(), rng);
  for (std::int64_t v : values) {
    // About seven values in ten go to a random list. Each value is handled once, so no value
    // occurs twice in the lists or in both a list and unplaced.
    if (rng() % 10 < 7) {
      in.contents[rng() % k].push_back(v);
    } else {
      in.unplaced.push_back(v);
    }
  }
  for (std::uint32_t i = 0; i < k; ++i) {
    const auto size = static_cast<std::uint32_t>(in.contents[i].size());
    // Ends may overlap on short lists, leaving no free zone.
    in.prefix.push_back(std::min<std::uint32_t>(size, static_cast<std::uint32_t>(rng() % 3)));
    in.suffix.push_back(std::min<std::uint32_t>(size, static_cast<std::uint32_t>(rng() % 3)));
    std::optional<std::uint32_t> cap;
    // The bound is 0 to 2 above the current size, so some lists start full, some take a single
    // value but not a pair, and some take one pair.
    if (rng() % 3 == 0) cap = size + static_cast<std::uint32_t>(rng() % 3);
    in.capacity.push_back(cap);
  }
  in.mode = static_cast<std::uint32_t>(rng() % 5);
  return in;
}

// The fixed ends of list i are still its first and last values.
void expectEndsKept(const Instance& in, const std::vector<Items>& before, const std::vector<Items>& after) {
  for (std::size_t i = 0; i < after.size(); ++i) {
    const Items& b = before[i];
    const Items& a = after[i];
    // When the ends overlap there is no free position, so the list must be completely unchanged.
    if (b.size() < std::size_t{in.prefix[i]} + in.suffix[i]) {
      EXPECT_EQ(a, b) << "list " << i;
      continue;
    }
    // The comparisons below step into a by the prefix and suffix lengths, so a shorter list must
    // not reach them. A failure here returns from this helper, not from the calling test.
    ASSERT_GE(a.size(), b.size());
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + in.prefix[i], a.begin())) << "prefix of list " << i;
    EXPECT_TRUE(std::equal(b.end() - in.suffix[i], b.end(), a.end() - in.suffix[i])) << "suffix of list " << i;
  }
}

std::uint64_t room(const Instance& in, std::size_t i, std::size_t size) {
  // A list can't hold more than the n distinct values, so a larger bound is cut to n. For n = 10,
  // a bound of 3 and size 2 the room is 1.
  const std::uint64_t cap = in.capacity[i] ? std::min<std::uint64_t>(*in.capacity[i], in.n) : in.n;
  // The comparison comes first because an unsigned subtraction would wrap to a huge room if size
  // exceeded the bound.
  return cap > size ? cap - size : 0;
}

// The change of total length of the lists between two contents.
double lengthChange(const MatrixDistance& d, const std::vector<Items>& before, const std::vector<Items>& after) {
  double change = 0;
  for (std::size_t i = 0; i < before.size(); ++i) change += d.routeLength(after[i]) - d.routeLength(before[i]);
  return change;
}

// Recomputes full route lengths for each free position and compares costs, not positions, because
// several positions can tie for the minimum.
TEST(ListBestInsertionOracleTest, InsertsAtTheCheapestFreePositionOfAllLists) {
  std::mt19937 rng(20260);
  for (std::uint32_t round = 0; round < 300; ++round) {
    const Instance in = randomInstance(rng);
    Harness h(in.n, in.capacity, 1000 + round);
    const MatrixDistance& d = h.useDistance(randomMatrix(in.n, rng));
    SCOPED_TRACE("round " + std::to_string(round) + "\n" + in.describe() + d.describe());
    h.setLists(in.contents, in.prefix, in.suffix);
    ListBestInsertion ins(h.lists, h.list(0), in.mode);
    for (std::size_t i = 1; i < in.contents.size(); ++i) ins.addList(h.list(static_cast<std::uint32_t>(i)));
    ASSERT_EQ(ins.distance(), &d);
    // Up to three values in a row, each seeing the earlier insertions.
    const std::size_t count = std::min<std::size_t>(3, in.unplaced.size());
    for (std::size_t t = 0; t < count; ++t) {
      const std::int64_t v = in.unplaced[t];
      const std::vector<Items> before = h.contents();
      std::optional<double> cheapest;
      for (std::size_t i = 0; i < before.size(); ++i) {
        const auto size = static_cast<std::uint32_t>(before[i].size());
        // Skipping lists whose ends overlap also keeps size - suffix in the loop bound from going
        // below the prefix or wrapping.
        if (room(in, i, size) < 1 || size < in.prefix[i] + in.suffix[i]) continue;
        for (std::uint32_t p = in.prefix[i]; p <= size - in.suffix[i]; ++p) {
          const double c = d.routeLength(inserted(before[i], p, v)) - d.routeLength(before[i]);
          if (!cheapest || c < *cheapest) cheapest = c;
        }
      }
      BestInsertionState state(ins);
      const bool done = ins.evaluate(static_cast<std::uint32_t>(v), state);
      const std::vector<Items> after = h.contents();
      ASSERT_EQ(done, cheapest.has_value()) << "value " << v;
      expectEndsKept(in, before, after);
      if (!done) {
        EXPECT_EQ(after, before);
        continue;
      }
      // Exactly one list gained the value, the others are as they were.
      std::size_t grown = 0;
      for (std::size_t i = 0; i < after.size(); ++i) {
        Items without = after[i];
        // Values are distinct, so taking v out of the list that gained it must give back exactly
        // the earlier content, in the earlier order.
        without.erase(std::remove(without.begin(), without.end(), v), without.end());
        EXPECT_EQ(without, before[i]) << "list " << i;
        grown += after[i].size() - before[i].size();
      }
      EXPECT_EQ(grown, 1u);
      EXPECT_EQ(lengthChange(d, before, after), *cheapest) << "value " << v;
    }
    // No list carries dimensions: no dimension evaluation in any mode.
    EXPECT_EQ(ins.dimensionEvaluationCount(), 0);
  }
}

TEST(ListBestInsertionOracleTest, InsertsAPairAtTheCheapestPositions) {
  std::mt19937 rng(70204);
  std::uint32_t checked = 0;
  for (std::uint32_t round = 0; round < 300; ++round) {
    const Instance in = randomInstance(rng);
    // A pair needs two unplaced values. Such rounds are skipped, which is why the number of
    // checked rounds is verified at the end.
    if (in.unplaced.size() < 2) continue;
    Harness h(in.n, in.capacity, 2000 + round);
    const MatrixDistance& d = h.useDistance(randomMatrix(in.n, rng));
    const bool ordered = rng() % 2 == 0;
    const std::int64_t a = in.unplaced[0];
    const std::int64_t b = in.unplaced[1];
    SCOPED_TRACE("round " + std::to_string(round) + (ordered ? " ordered" : " unordered") + " pair (" +
                 std::to_string(a) + ", " + std::to_string(b) + ")\n" + in.describe() + d.describe());
    h.setLists(in.contents, in.prefix, in.suffix);
    RecordingInsertion ins(h.lists, h.list(0), in.mode);
    for (std::size_t i = 1; i < in.contents.size(); ++i) ins.addList(h.list(static_cast<std::uint32_t>(i)));
    const std::vector<Items> before = h.contents();
    std::optional<double> cheapest;
    std::int32_t pairs = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
      const auto size = static_cast<std::uint32_t>(before[i].size());
      // Both values go into the same list, so a list with room for one is no candidate.
      if (room(in, i, size) < 2 || size < in.prefix[i] + in.suffix[i]) continue;
      for (std::uint32_t p = in.prefix[i]; p <= size - in.suffix[i]; ++p) {
        const Items withA = inserted(before[i], p, a);
        // q counts positions in the list that already holds a, hence the upper bound of size + 1 -
        // suffix. Starting at p + 1 keeps b behind a; an unordered pair may also use q <= p, where
        // q = p puts b right before a. Three values without fixed ends give 4 * 5 = 20 unordered
        // pairs of positions and 4 + 3 + 2 + 1 = 10 ordered ones.
        for (std::uint32_t q = ordered ? p + 1 : in.prefix[i]; q <= size + 1 - in.suffix[i]; ++q) {
          ++pairs;
          const double c = d.routeLength(inserted(withA, q, b)) - d.routeLength(before[i]);
          if (!cheapest || c < *cheapest) cheapest = c;
        }
      }
    }
    BestInsertionState state(ins);
    const bool done = ins.evaluatePair(InsertionGroup{{a, b}, ordered}, state);
    const std::vector<Items> after = h.contents();
    ASSERT_EQ(done, cheapest.has_value());
    // The counts must match exactly, so the evaluator has to judge each position pair once,
    // without skipping those that can't win.
    EXPECT_EQ(ins.evaluationCount(), pairs);
    EXPECT_EQ(ins.dimensionEvaluationCount(), 0);
    expectEndsKept(in, before, after);
    if (!done) {
      EXPECT_EQ(after, before);
      continue;
    }
    ++checked;
    EXPECT_EQ(lengthChange(d, before, after), *cheapest);
    for (const Items& list : after) {
      const auto pa = std::find(list.begin(), list.end(), a);
      const auto pb = std::find(list.begin(), list.end(), b);
      // A pair is never split: each list holds both values or neither.
      EXPECT_EQ(pa == list.end(), pb == list.end()) << "both values in one list";
      if (ordered && pa != list.end()) {
        EXPECT_LT(pa, pb) << text(list);
      }
    }
    // Outside mode 0 the first feasible pair asks the hook, and so does
    // every cheaper one after it.
    if (in.mode == 0) {
      EXPECT_EQ(ins.pairAccepts, 0u);
    } else {
      EXPECT_GE(ins.pairAccepts, 1u);
    }
  }
  // Guards against a test that passes because most rounds were skipped or had no place for a pair.
  EXPECT_GT(checked, 100u);
}

}  // namespace vorlan::list_best_insertion_test
