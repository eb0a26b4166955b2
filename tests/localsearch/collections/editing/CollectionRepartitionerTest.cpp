/*
 * Runs the repartitioner on small collection models and compares the contents it leaves with
 * contents worked out by hand or by a plain count. A test builds a model, wraps it in the harness,
 * puts starting contents in place, calls one or two repartitioner methods and reads the contents
 * back through the context. Pending values travel in an indexed permutation whose items below its
 * top are the ones still to be placed, so a drop of the top shows a placement. Harness seeds are
 * fixed, which makes the random choices repeat from run to run. In the coverage test the order
 * matters: reduction comes first, because the repair adds values and takes none away.
 */
#include "localsearch/collections/editing/CollectionRepartitioner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/evaluation/CollectionModificationListener.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan::collection_repartitioner_test {

using namespace testing_collections;
using Contents = std::vector<std::vector<std::int64_t>>;

// A collection model with its record, tracker and move structure; the
// repartitioner is the move structure's.
struct Harness {
  // The model is taken by value and moved into the context, so a test can reuse its own model for
  // the next case. The tracker and the move structure are built from the context's graph and the
  // fields, which must exist by then.
  explicit Harness(CollectionModel model, std::uint32_t seed = 7)
      : ctx(std::move(model)),
        fields(ctx.kernel(), {}, {}),
        tracker(fields, ctx.dag()),
        random(seed),
        structure(ctx.dag(), fields, tracker, nullptr, random) {}

  CollectionRepartitioner& rep() { return structure.repartitioner(); }
  NodeIndex c(std::uint32_t i) const { return ctx.collection(i); }
  // Needed before a test reads a node's value, such as the tie's; the checks on contents do
  // without it.
  void evaluate() { ctx.dag().evaluateUpToLevel(EvaluationRequest{ctx.kernel().nbPriorities, false}); }
  // The closed collections by collection index.
  void close(const std::vector<std::uint32_t>& indices) {
    std::vector<NodeIndex> nodes;
    for (std::uint32_t i : indices) nodes.push_back(c(i));
    structure.setClosedCollections(nodes);
  }

  // Declaration order is construction order here: the fields read the context's kernel, the
  // tracker reads the fields, and the structure takes all of them plus the generator. Moving a
  // member up would hand an unconstructed object to another constructor.
  CollectionContext ctx;
  CollectionVarFixedFields fields;
  OccurrenceTracker tracker;
  RandomGenerator random;
  CollectionVarMoveStructure structure;
};

// Every value 0 .. n - 1 pending.
IndexedPermutation allPending(std::uint32_t n) {
  // The reset sizes the permutation to n values and the top then marks them all as pending, so the
  // top has to be set last. With n = 6 the top is 6, and placing one value brings it to 5.
  IndexedPermutation p;
  p.reset(n);
  p.setTop(n);
  return p;
}

// Reads the items in [0, top). Returning a set drops their order, so that the tests do not depend
// on how earlier removals rearranged the permutation.
std::set<std::uint32_t> pendingValues(const IndexedPermutation& p) {
  return {p.items(), p.items() + p.top()};
}

// How many collections of the contents hold each value.
std::vector<std::uint32_t> occurrences(const Contents& contents, std::uint32_t n) {
  // Values are used directly as indices, so they must lie in 0 .. n - 1. The count equals the
  // number of holders as long as no row repeats a value.
  std::vector<std::uint32_t> seen(n, 0);
  for (const auto& row : contents) {
    for (std::int64_t v : row) ++seen[static_cast<std::size_t>(v)];
  }
  return seen;
}

std::string text(const Contents& contents) {
  std::string s;
  for (std::size_t i = 0; i < contents.size(); ++i) s += " c" + std::to_string(i) + CollectionModel::listText(contents[i]);
  return s;
}

// Records removals as (decision, value), in order.
struct RemovalLog final : CollectionModificationListener {
  void elementAdded(NodeIndex, std::int64_t) override {}
  // Keeping the order lets a test check which holder lost a value last, which the final contents
  // cannot show.
  void elementRemoved(NodeIndex decision, std::int64_t element) override { removals.emplace_back(decision, element); }
  std::vector<std::pair<NodeIndex, std::int64_t>> removals;
};

// --- Required values ---

struct NeededCase {
  const char* name;
  Tie tie;
  Contents start;
  bool committed;      // the start is committed (else only written in the current move)
  bool pending;        // value 2 is pending (else settled beforehand)
  bool viaStructure;   // through the move structure's placeForcedValues
  bool inserted;
  Contents expected;
};

// Collection 0 requires 2 while collection 1 holds it. Under a partition or a disjoint tie the
// value has to leave {2, 3} before it enters collection 0, giving {2} and {3}. Under a cover or no
// tie two holders are allowed, so {2, 3} stays whole. The last two cases check that nothing
// changes when 2 is not pending or is already in its collection.
TEST(CollectionRepartitionerTest, RequiredValueIsTakenOutOfExclusiveFamiliesFirst) {
  const Contents start = {{}, {2, 3}, {0, 1, 4, 5}};
  const std::vector<NeededCase> cases = {
      {"partition", Tie::Partition, start, true, true, false, true, {{2}, {3}, {0, 1, 4, 5}}},
      {"partition, written in the move", Tie::Partition, start, false, true, false, true, {{2}, {3}, {0, 1, 4, 5}}},
      {"partition, forced values", Tie::Partition, start, true, true, true, true, {{2}, {3}, {0, 1, 4, 5}}},
      {"disjoint", Tie::Disjoint, start, true, true, false, true, {{2}, {3}, {0, 1, 4, 5}}},
      {"cover keeps the other holder", Tie::Cover, start, true, true, false, true, {{2}, {2, 3}, {0, 1, 4, 5}}},
      {"family only keeps it", Tie::None, start, true, true, false, true, {{2}, {2, 3}, {0, 1, 4, 5}}},
      {"not pending", Tie::Partition, start, true, false, false, false, start},
      {"already held", Tie::Partition, {{2}, {3}, {0, 1, 4, 5}}, true, true, false, false, {{2}, {3}, {0, 1, 4, 5}}},
  };
  for (const NeededCase& k : cases) {
    SCOPED_TRACE(k.name);
    CollectionModel model = tiedModel(3, 6, k.tie);
    // This is the single requirement in the model, so 2 is the one value that may move although
    // all six are normally pending.
    model.collections[0].needed = {2};
    Harness h(model);
    if (k.committed) {
      h.ctx.assign(k.start);
    } else {
      h.ctx.write(k.start);
    }
    IndexedPermutation pending = allPending(6);
    // Removing a pending value lowers the top from 6 to 5, which is why the last check expects 5
    // here even without an insertion.
    if (!k.pending) pending.remove(2);
    bool inserted = false;
    if (k.viaStructure) {
      // This path reports the insertion through the pending values alone, so it is derived from
      // the top: 5 after against 6 before means that the value was placed.
      const std::uint32_t before = pending.top();
      h.structure.placeForcedValues(h.c(0), &pending);
      inserted = pending.top() < before;
    } else {
      inserted = h.rep().insertNeededValues(h.c(0), &pending);
    }
    EXPECT_EQ(inserted, k.inserted);
    EXPECT_EQ(h.ctx.contents(), k.expected) << text(h.ctx.contents());
    // An inserted value must leave the pending ones. In the "already held" case nothing is
    // inserted, so 2 remains pending and the top stays at 6.
    EXPECT_EQ(pending.contains(2), !k.inserted && k.pending);
    EXPECT_EQ(pending.top(), k.inserted || !k.pending ? 5u : 6u);
  }
}

// --- Receivers ---

struct ReceiverCase {
  std::vector<std::uint32_t> closed;
  std::uint32_t value;
  std::set<std::uint32_t> receivers;  // collection indices
};

TEST(CollectionRepartitionerTest, ReceiverIsOpenHasRoomAndAcceptsTheValue) {
  // c1 is full (count at most 2, holding 2), c3 forbids 5, c2 has no count.
  CollectionModel model = tiedModel(4, 8, Tie::Partition);
  // Eight is the number of values, so this bound can never exclude a collection. Capacity decides
  // for collection 1 alone, whose two values reach its maximum of 2.
  model.collections[0].count = std::make_pair(0.0, 8.0);
  model.collections[1].count = std::make_pair(0.0, 2.0);
  model.collections[3].count = std::make_pair(0.0, 8.0);
  model.collections[3].forbidden = {5};
  // Value 5 can go to 0 and 2, since 1 is full and 3 forbids it; value 6 can also go to 3. Closing
  // 0 and 2 then leaves 3 for value 6 and nobody for value 5.
  const std::vector<ReceiverCase> cases = {
      {{}, 5, {0, 2}},
      {{}, 6, {0, 2, 3}},
      {{0, 2}, 6, {3}},
      {{0, 2}, 5, {}},
      {{0, 2, 3}, 6, {}},
  };
  for (const ReceiverCase& k : cases) {
    SCOPED_TRACE("value " + std::to_string(k.value) + ", closed " + std::to_string(k.closed.size()));
    Harness h(model);
    h.ctx.assign({{0}, {1, 2}, {3}, {4}});
    h.close(k.closed);
    std::set<std::uint32_t> seen;
    // One draw could only show that a receiver is acceptable. Repeating it also shows that every
    // acceptable one gets chosen at some point, as the comparison after the loop requires.
    for (int draw = 0; draw < 60; ++draw) {
      const std::int64_t r = h.rep().pickReceiver(h.ctx.family(0), k.value);
      if (k.receivers.empty()) {
        ASSERT_EQ(r, -1);
        continue;
      }
      ASSERT_GE(r, 0);
      // The receiver comes back as a node index, whereas the expected sets hold collection
      // indices, so it has to be mapped back.
      std::uint32_t index = 0;
      while (h.c(index) != static_cast<NodeIndex>(r)) ++index;
      ASSERT_TRUE(k.receivers.count(index)) << "c" << index;
      seen.insert(index);
    }
    if (!k.receivers.empty()) {
      EXPECT_EQ(seen, k.receivers);
    }
  }
}

// The generator's state is compared across the call because a refused request must not shift the
// random sequence that later choices draw from.
TEST(CollectionRepartitionerTest, NodeWithoutChildrenHasNoReceiverAndDrawsNothing) {
  Harness h(tiedModel(3, 6, Tie::Partition));
  h.ctx.assign({{0}, {1}, {2}});
  const std::uint32_t state = h.random.state();
  EXPECT_EQ(h.rep().pickReceiver(h.c(0), 4), -1);  // a set decision has no children
  EXPECT_EQ(h.random.state(), state);
}

// --- Over-coverage ---

TEST(CollectionRepartitionerTest, ValueHeldThreeTimesLeavesEveryHolderTheRequiringOneLast) {
  for (const bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "committed" : "written in the move");
    CollectionModel model = tiedModel(3, 5, Tie::Cover);
    model.collections[1].needed = {1};
    Harness h(model);
    // Value 1 has three holders and value 2 has two, while 0 and 3 have one each. The reduction
    // removes an over-covered value from all its holders instead of keeping one, so {0}, {} and
    // {3} remain.
    const Contents start = {{0, 1, 2}, {1, 2}, {1, 3}};
    if (committed) {
      h.ctx.assign(start);
    } else {
      h.ctx.write(start);
    }
    // With room for all three holders, the one that requires the value is ranked last.
    const std::vector<NodeIndex> all = h.rep().rankHolders(h.ctx.family(0), 1, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.back(), h.c(1));
    // A limit below the number of holders cuts the ranking from its end, so the requiring
    // collection is the one left out. Value 4, asked for below, has no holder and gives an empty
    // ranking.
    const std::vector<NodeIndex> two = h.rep().rankHolders(h.ctx.family(0), 1, 2);
    EXPECT_EQ(two.size(), 2u);
    EXPECT_EQ(std::count(two.begin(), two.end(), h.c(1)), 0);
    EXPECT_EQ(h.rep().rankHolders(h.ctx.family(0), 4, 3).size(), 0u);

    RemovalLog log;
    // The log is registered around the reduction alone, so it records no removals from elsewhere.
    // Taking it off with pop_back relies on it still being the last listener.
    h.ctx.dag().collectionListeners().push_back(&log);
    h.rep().reduceOverCoverage(h.ctx.family(0));
    h.ctx.dag().collectionListeners().pop_back();
    EXPECT_EQ(h.ctx.contents(), (Contents{{0}, {}, {3}})) << text(h.ctx.contents());
    std::vector<NodeIndex> holdersOfOne;
    for (const auto& [decision, value] : log.removals) {
      if (value == 1) holdersOfOne.push_back(decision);
    }
    ASSERT_EQ(holdersOfOne.size(), 3u);
    EXPECT_EQ(holdersOfOne.back(), h.c(1));
    // Three removals of value 1 and two of value 2 make five; a higher count would mean that a
    // value covered once was touched.
    EXPECT_EQ(log.removals.size(), 5u);
  }
}

// --- Coverage ---

// Random tied models from random starts (each value in 0, 1 or 2
// collections): after reduceOverCoverage and repairCoverage every value
// lies in exactly one collection and the tie node holds; when the room left
// by the reduction suffices for the uncovered values, no collection exceeds
// its count's upper bound.
TEST(CollectionRepartitionerTest, RepairLeavesEveryValueCoveredOnceOnRandomModels) {
  std::mt19937 rng(68);
  for (int trial = 0; trial < 300; ++trial) {
    CollectionModel model = randomPartitionModel(rng);
    const Tie ties[] = {Tie::Partition, Tie::Disjoint, Tie::Cover};
    model.families[0].tie = ties[trial % 3];
    const std::uint32_t n = model.nbValues;
    const std::uint32_t k = model.nbCollections();
    Contents start(k);
    for (std::uint32_t v = 0; v < n; ++v) {
      const std::uint32_t holders = static_cast<std::uint32_t>(rng() % 3);
      // Both draws can hit the same collection. The second is then dropped, so two draws may leave
      // a value with a single holder.
      for (std::uint32_t j = 0; j < holders; ++j) {
        auto& row = start[rng() % k];
        if (std::find(row.begin(), row.end(), v) == row.end()) row.push_back(v);
      }
    }
    for (auto& row : start) std::sort(row.begin(), row.end());
    Harness h(model, static_cast<std::uint32_t>(trial));
    h.ctx.assign(start);
    const std::string instance = model.describe() + "start" + text(start);

    // This step must come before the repair. The repair adds missing values but leaves existing
    // ones in place, so a value held twice would stay held twice.
    h.rep().reduceOverCoverage(h.ctx.family(0));
    const Contents reduced = h.ctx.contents();
    const std::vector<std::uint32_t> afterReduce = occurrences(reduced, n);
    ASSERT_TRUE(std::all_of(afterReduce.begin(), afterReduce.end(), [](std::uint32_t s) { return s <= 1; }))
        << instance;
    // Works out whether the bounds can be met at all. A collection without a count may take all n
    // values; one bounded by 3 and holding 1 has room for 2 more. A collection already above its
    // bound rules out the check, whatever room the others have.
    bool fits = true;
    std::int64_t room = 0;
    for (std::uint32_t i = 0; i < k; ++i) {
      const double hi = model.collections[i].count ? model.collections[i].count->second : n;
      if (static_cast<double>(reduced[i].size()) > hi) fits = false;
      room += static_cast<std::int64_t>(hi) - static_cast<std::int64_t>(reduced[i].size());
    }
    const auto uncovered = std::count(afterReduce.begin(), afterReduce.end(), 0u);
    // The total room must cover all values without a holder: 4 uncovered values and a room of 3
    // cannot fit, and then coverage wins over the upper bounds.
    fits = fits && room >= uncovered;

    h.rep().repairCoverage(h.ctx.family(0));
    // The tie's value is read below, so the graph has to be evaluated after the repair has changed
    // the contents.
    h.evaluate();
    const Contents repaired = h.ctx.contents();
    const std::vector<std::uint32_t> seen = occurrences(repaired, n);
    ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [](std::uint32_t s) { return s == 1; }))
        << instance << "\nrepaired" << text(repaired);
    EXPECT_EQ(h.ctx.dag().tValue(h.ctx.tie(0)), 1.0) << instance;
    for (std::uint32_t i = 0; i < k; ++i) {
      // The repair only adds values.
      for (std::int64_t v : reduced[i]) {
        // The binary search relies on the contents being in ascending order.
        ASSERT_TRUE(std::binary_search(repaired[i].begin(), repaired[i].end(), v)) << instance;
      }
      // The bound is tested only when the room computed above suffices; otherwise covering every
      // value forces some collection past its maximum.
      if (fits && model.collections[i].count) {
        EXPECT_LE(static_cast<double>(repaired[i].size()), model.collections[i].count->second)
            << instance << "\nrepaired" << text(repaired);
      }
    }
  }
}

// Value 3 is required by collection 0 and held nowhere, so it is placed there. Value 4 is required
// by collection 1 but already held by collection 2, which counts as covered, so it is not copied.
// Values 0, 1, 2 and 5 have no holder and no collection requiring them, and stay out.
TEST(CollectionRepartitionerTest, RepairOfAnUntiedFamilyPlacesOnlyUncoveredRequiredValues) {
  CollectionModel model = tiedModel(3, 6, Tie::None);
  model.collections[0].needed = {3};
  model.collections[1].needed = {4};
  Harness h(model);
  h.ctx.assign({{}, {}, {4}});
  h.rep().repairCoverage(h.ctx.family(0));
  EXPECT_EQ(h.ctx.contents(), (Contents{{3}, {}, {4}})) << text(h.ctx.contents());
}

TEST(CollectionRepartitionerTest, MarkingTablesThePendingValues) {
  CollectionModel model = tiedModel(3, 6, Tie::None);
  model.collections[0].needed = {3, 5};
  model.collections[2].needed = {1};
  Harness h(model);
  h.ctx.assign({{0}, {1}, {0, 2}});
  // Passed in without a reset, since the marking sets it up. The second marking replaces the first
  // result: 4 was pending as uncovered and disappears because no collection requires it.
  IndexedPermutation pending;
  h.rep().markUncovered(h.ctx.family(0), pending);
  EXPECT_EQ(pendingValues(pending), (std::set<std::uint32_t>{3, 4, 5}));
  h.rep().markUncoveredNeeded(h.ctx.family(0), pending);
  EXPECT_EQ(pendingValues(pending), (std::set<std::uint32_t>{3, 5}));  // 1 is held, by c1
}

// --- Distribution ---

struct DistributeCase {
  const char* name;
  std::vector<std::uint32_t> closed;
  std::int64_t receiver;  // collection index, -1 to choose
  // The collections that may receive values. With more than one entry this is an upper limit,
  // since chance may leave one of them empty.
  std::set<std::uint32_t> receiving;
  std::uint32_t leftPending;
};

// When a receiver has to be chosen, closed collections are skipped, and with all of them closed
// the six values stay pending. A receiver named by the caller takes everything even if it is
// closed, as collection 1 does in the last case.
TEST(CollectionRepartitionerTest, DistributionStopsWhenEveryChildIsClosed) {
  const std::vector<DistributeCase> cases = {
      {"all open", {}, -1, {0, 1, 2}, 0},
      {"one open", {0, 1}, -1, {2}, 0},
      {"all closed", {0, 1, 2}, -1, {}, 6},
      {"explicit receiver", {0, 1, 2}, 1, {1}, 0},
  };
  for (const DistributeCase& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h(tiedModel(3, 6, Tie::Partition));
    h.ctx.assign({{}, {}, {}});
    h.close(k.closed);
    IndexedPermutation pending = allPending(6);
    // The case names a collection by its index while the repartitioner expects a node index; -1
    // passes through as the request to choose.
    const std::int64_t receiver = k.receiver < 0 ? std::int64_t{-1} : std::int64_t{h.c(static_cast<std::uint32_t>(k.receiver))};
    h.rep().distributePending(h.ctx.family(0), pending, receiver);
    EXPECT_EQ(pending.top(), k.leftPending);
    const Contents after = h.ctx.contents();
    const std::vector<std::uint32_t> seen = occurrences(after, 6);
    // Distribution is all or nothing in these cases: either each value lands in one collection or
    // none is placed.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](std::uint32_t s) { return s == (k.leftPending ? 0u : 1u); }))
        << text(after);
    std::set<std::uint32_t> receiving;
    for (std::uint32_t i = 0; i < 3; ++i) {
      if (!after[i].empty()) receiving.insert(i);
    }
    // An exact match can be demanded when at most one collection may receive. With three open ones
    // the loop below merely checks that no other collection got a value.
    if (k.receiving.size() <= 1) {
      EXPECT_EQ(receiving, k.receiving);
    }
    for (std::uint32_t i : receiving) {
      EXPECT_TRUE(k.receiving.count(i)) << "c" << i;
    }
  }
}

// --- Free values ---

TEST(CollectionRepartitionerTest, FreeValueSetListsExactlyTheUncoveredValues) {
  std::mt19937 rng(1968);
  for (int trial = 0; trial < 120; ++trial) {
    const bool lists = trial % 2 == 1;
    const std::uint32_t k = 1 + static_cast<std::uint32_t>(rng() % 6);
    const std::uint32_t n = 1 + static_cast<std::uint32_t>(rng() % 40);
    const CollectionModel model = tiedModel(k, n, lists ? Tie::Disjoint : Tie::Cover, std::nullopt, lists);
    Contents start(k);
    for (std::uint32_t v = 0; v < n; ++v) {
      for (std::uint32_t i = 0; i < k; ++i) {
        // A value enters each of the k collections with a chance of 1 in 2k, which is half a
        // holder on average. That gives a mix of free, held and multiply held values, even under
        // the disjoint tie.
        if (rng() % (2 * k) == 0) start[i].push_back(v);
      }
    }
    for (auto& row : start) std::shuffle(row.begin(), row.end(), rng);
    Harness h(model, static_cast<std::uint32_t>(trial));
    // The contents are written in the current move without a commit, so the free values must be
    // derived from the current state and not from the committed one.
    h.ctx.write(start);
    IndexedPermutation out;
    h.structure.freeValueSet(h.ctx.family(0), out);
    const std::vector<std::uint32_t> seen = occurrences(start, n);
    std::set<std::uint32_t> expected;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (seen[v] == 0) expected.insert(v);
    }
    ASSERT_EQ(out.size(), n);
    EXPECT_EQ(out.top(), expected.size()) << model.describe() << text(start);
    EXPECT_EQ(pendingValues(out), expected) << model.describe() << text(start);
    // Besides listing the right values, the result must be a consistent permutation: looking up
    // the position of the item at p has to give p back.
    for (std::uint32_t p = 0; p < n; ++p) ASSERT_EQ(out.position(out.item(p)), p);
  }
}

// --- Fixed list ends ---

struct EndsCase {
  const char* name;
  bool prefixSide;
  // Both directions count from the outer end inwards, so the suffix {5, 4} means a list that ends
  // in 4, 5.
  std::vector<std::uint32_t> ends;  // the prefix (first value first) or the suffix (last value first)
  std::vector<std::int64_t> start;
  bool repaired;
  std::vector<std::int64_t> expected;
};

// Values of the fixed end that sit elsewhere are moved, missing ones are inserted, and the other
// values keep their order. With prefix {0, 1}, the list {3, 0, 1} becomes {0, 1, 3} and {1, 4}
// becomes {0, 1, 4}. The result tells whether anything had to change.
TEST(CollectionRepartitionerTest, FixedListEndsArePutInPlace) {
  const std::vector<EndsCase> cases = {
      {"prefix behind another value", true, {0, 1}, {3, 0, 1}, true, {0, 1, 3}},
      {"prefix in place", true, {0, 1}, {0, 1, 3}, false, {0, 1, 3}},
      {"prefix partly missing", true, {0, 1}, {1, 4}, true, {0, 1, 4}},
      {"prefix longer than the list", true, {0, 1, 2}, {0, 1}, true, {0, 1, 2}},
      {"empty prefix", true, {}, {3, 0}, false, {3, 0}},
      {"suffix out of place", false, {5, 4}, {4, 2, 5}, true, {2, 4, 5}},
      {"suffix in place", false, {5, 4}, {2, 4, 5}, false, {2, 4, 5}},
      {"suffix into an empty list", false, {5}, {}, true, {5}},
      {"empty suffix", false, {}, {2, 4}, false, {2, 4}},
  };
  for (const EndsCase& k : cases) {
    SCOPED_TRACE(k.name);
    Harness h(tiedModel(2, 6, Tie::None, std::nullopt, true));
    ListFixedEnds ends(2);
    if (k.prefixSide) {
      ends.assign(0, k.ends, {});
    } else {
      ends.assign(0, {}, k.ends);
    }
    // The fixed ends are attached after the harness is built, so the repartitioner must read them
    // through the shared fields at the time of the call.
    h.fields.listFixedEnds = &ends;
    h.ctx.assign({k.start, {}});
    const bool repaired = k.prefixSide ? h.rep().repairListPrefix(h.c(0)) : h.rep().repairListSuffix(h.c(0));
    EXPECT_EQ(repaired, k.repaired);
    EXPECT_EQ(h.ctx.content(0), k.expected);
    // A call that reports no repair must not have touched the list at all, not even by removing a
    // value and putting it back.
    if (!k.repaired) {
      EXPECT_TRUE(h.ctx.dag().commitEngine().modifiedDecisions().empty());
    }
    // The other side is empty: nothing to repair there.
    EXPECT_FALSE(k.prefixSide ? h.rep().repairListSuffix(h.c(0)) : h.rep().repairListPrefix(h.c(0)));
    EXPECT_EQ(h.ctx.content(0), k.expected);
  }
}

TEST(CollectionRepartitionerTest, ListEndsAreLeftAloneWithoutFixedEndsOrForSets) {
  for (const bool lists : {true, false}) {
    SCOPED_TRACE(lists ? "lists without fixed ends" : "sets");
    Harness h(tiedModel(2, 5, Tie::Partition, std::nullopt, lists));
    ListFixedEnds ends(0);
    // The sets get a fixed-ends object so that they are left alone because they are sets, while
    // the lists are left alone because no ends are attached.
    if (!lists) h.fields.listFixedEnds = &ends;
    const Contents start = {{3, 0, 1}, {4, 2}};
    h.ctx.assign(start);
    EXPECT_FALSE(h.rep().repairListPrefix(h.c(0)));
    EXPECT_FALSE(h.rep().repairListSuffix(h.c(1)));
    // Lists keep their written order, but the contents of a set are read back in ascending order,
    // so {3, 0, 1} is compared as {0, 1, 3}.
    const Contents expected = lists ? start : Contents{{0, 1, 3}, {2, 4}};
    EXPECT_EQ(h.ctx.contents(), expected);
    EXPECT_TRUE(h.ctx.dag().commitEngine().modifiedDecisions().empty());
  }
}

}  // namespace vorlan::collection_repartitioner_test
