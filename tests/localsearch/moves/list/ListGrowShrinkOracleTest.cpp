// The list factory's addition, removal, append and replacement rows, and
// the oracle of those moves on random lists of optional values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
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
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/list/ListAddRemoveMoves.h"
#include "localsearch/moves/ListChainHarness.h"
#include "localsearch/moves/list/ListReplaceMoves.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_grow_shrink_oracle_test {

using namespace testing_collections;
using testing_list_chains::Contents;
using testing_list_chains::Items;

// The move structures a task builds over a collection model, with fixed
// list ends and, when asked, a random distance serving every list.
struct Task {
  // fields and ends both read the kernel of context, and routing takes fields, so context has to
  // be complete before any of them. The seed drives the random distance, the candidate lists and
  // the generator handed to the moves, which makes a Task repeatable from its arguments.
  Task(CollectionModel model, bool withDistance, std::uint32_t seed)
      : context(std::move(model)),
        fields(context.kernel(), {}, {}),
        ends(context.kernel().nbListDecisions()),
        routing(fields),
        random(seed) {
    // fields keeps the bare address of a sibling member, so the pointer is good only as long as
    // this very Task stays in place.
    fields.listFixedEnds = &ends;
    parameters.registerParameters();
    if (withDistance) {
      std::mt19937 rng(seed);
      auto matrix = testing_list_chains::randomDistance(rng, context.model().nbValues);
      // The raw pointer is taken before std::move gives the matrix away below. The candidate lists
      // and the call that fills them go on using the matrix through it.
      testing_distances::MatrixDistance* raw = matrix.get();
      candidates = std::make_unique<CandidateLists>(*raw);
      const std::uint32_t id = routing.distances().addDistance(std::move(matrix));
      // One id serves every list, so the lists share a single matrix instead of having one each.
      for (std::uint32_t i = 0; i < context.nbCollections(); ++i) {
        routing.distances().mapListToDistance(context.collection(i), id);
      }
      testing_lists::buildAllPairCandidates(*candidates, context.dag(), *raw, seed);
    }
    // Each structure takes a reference to the one before it: the tracker first, then the
    // collection structure that dereferences it, then the list structure that dereferences both
    // routing and the collection structure. Swapping two of these lines would dereference a null
    // pointer.
    structures.occurrenceTracker = std::make_unique<OccurrenceTracker>(fields, context.dag());
    structures.collectionMoveStructure = std::make_unique<CollectionVarMoveStructure>(
        context.dag(), fields, *structures.occurrenceTracker, &structures.targeting, random);
    structures.listMoveStructure = std::make_unique<ListMoveStructure>(routing, *structures.collectionMoveStructure);
  }
  MoveFactory factory() { return {parameters, pool, context.dag(), random, structures}; }
  ListMoveStructure& lists() { return *structures.listMoveStructure; }
  void evaluate() { context.dag().evaluateUpToLevel(EvaluationRequest{context.kernel().nbPriorities, false}); }

  // Declaration order is construction order here. The default initializers further down read
  // context, basicFields and random, so structures has to stay below those three, and fields, ends
  // and routing below context.
  CollectionContext context;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  RoutingStructure routing;
  // Stays null when the Task is built without a distance.
  std::unique_ptr<CandidateLists> candidates;
  BasicMoveFixedFields basicFields{context.kernel()};
  RandomGenerator random;
  MoveStructures structures{context.dag(), basicFields, random};
  BParameters parameters{nullptr};
  Pool pool;
};

// The k lists carry no count and no needed or forbidden values, and no constraint ties them
// together. A value may therefore be left out of the lists, which is what the replacement rows
// need.
CollectionModel standaloneLists(std::uint32_t k, std::uint32_t n) {
  CollectionModel m;
  m.nbValues = n;
  for (std::uint32_t i = 0; i < k; ++i) m.collections.push_back(CollectionSpec{true, std::nullopt, {}, {}});
  return m;
}

// Matches any part of the name and keeps the order of the pool. Searching for "MoveListAdd" thus
// also finds "1-MoveListAddH", and a comparison with an expected vector checks the order of the
// rows as well as their presence.
std::vector<std::string> namesWith(const Pool& pool, const std::string& part) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    const std::string name = pool.at(i).name();
    if (name.find(part) != std::string::npos) out.push_back(name);
  }
  return out;
}

// "moveListAddSize" 3 adds nine additions, Add, AddH, AddT for k = 1, then
// 2, then 3; 0 adds none.
TEST(ListGrowShrinkFactoryTest, AdditionsFollowTheAddSize) {
  const struct {
    int size;
    std::vector<std::string> names;
  } cases[] = {
      {3,
       {"1-MoveListAdd", "1-MoveListAddH", "1-MoveListAddT", "2-MoveListAdd", "2-MoveListAddH", "2-MoveListAddT",
        "3-MoveListAdd", "3-MoveListAddH", "3-MoveListAddT"}},
      {1, {"1-MoveListAdd", "1-MoveListAddH", "1-MoveListAddT"}},
      {0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // A new Task per case gives an empty pool; with a shared one the rows of the earlier cases
    // would be found again.
    Task task(standaloneLists(1, 6), false, 3);
    // The size is set before the rows are added, because addListMoves fills the pool from the
    // parameters as they stand at that call. The name must already be registered, which the Task
    // constructor does.
    task.parameters.setInt("moveListAddSize", c.size);
    task.factory().addListMoves(task.pool);
    EXPECT_EQ(namesWith(task.pool, "MoveListAdd"), c.names);
  }
}

// The removals are on every list model; the append needs two lists; the
// replacements need lists that leave values out, and their neighbour and
// best-insertion patterns a distance.
TEST(ListGrowShrinkFactoryTest, RowsByModel) {
  // The tail row is expected before the head row. The comparison below is between vectors, so this
  // order is part of the test.
  const std::vector<std::string> removals = {"MoveListRemove1", "MoveListRemove1T", "MoveListRemove1H"};
  const std::vector<std::string> randomReplacements = {
      "MoveListReplaceRand_R0-1",  "MoveListReplaceRand_R1-1",  "MoveListReplaceRand_R1-2",
      "MoveListReplaceRand_R2-2",  "MoveListReplaceRand_IP0-1", "MoveListReplaceRand_IP1-1",
      "MoveListReplaceRand_IP1-2", "MoveListReplaceRand_IP2-2"};
  // A distance adds rows behind the random ones and replaces none of them: 8 random names followed
  // by 13 more make the 21 expected in the full case.
  std::vector<std::string> allReplacements = randomReplacements;
  for (const char* name : {"MoveListReplaceClose_B0-1", "MoveListReplaceClose_B1-1", "MoveListReplaceClose_B1-2",
                           "MoveListReplaceClose_B2-2", "MoveListReplaceClust_B2-4", "MoveListReplaceClust_B4-8",
                           "MoveListReplaceClust_B0-4", "MoveListReplaceChain_B2-4", "MoveListReplaceChain_B4-8",
                           "MoveListReplaceChain_B0-4", "MoveListReplaceClose_B2-4", "MoveListReplaceClose_B4-8",
                           "MoveListReplaceClose_B0-4"}) {
    allReplacements.push_back(name);
  }
  // The model is held as a function, so each case builds its own just before its Task consumes it.
  const struct {
    const char* what;
    std::function<CollectionModel()> model;
    bool distance;
    bool append;
    std::vector<std::string> replacements;
  } cases[] = {
      {"one list", [] { return standaloneLists(1, 8); }, false, false, randomReplacements},
      {"one list with a distance", [] { return standaloneLists(1, 8); }, true, false, allReplacements},
      {"two lists under a partition", [] { return tiedModel(2, 8, Tie::Partition, {}, true); }, true, true, {}},
      {"two lists under a disjoint family", [] { return tiedModel(2, 8, Tie::Disjoint, {}, true); }, false, true,
       randomReplacements},
      {"two lists under a cover with a distance", [] { return tiedModel(2, 8, Tie::Cover, {}, true); }, true, true,
       allReplacements},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Task task(c.model(), c.distance, 5);
    task.factory().addListMoves(task.pool);
    EXPECT_EQ(namesWith(task.pool, "MoveListRemove"), removals);
    // Only the number of append rows is compared, one or none, while removals and replacements are
    // compared name by name.
    EXPECT_EQ(namesWith(task.pool, "MoveListAppendList").size(), c.append ? 1u : 0u);
    EXPECT_EQ(namesWith(task.pool, "MoveListReplace"), c.replacements);
  }
}

// Every addition, removal, append and replacement move, built as the factory
// builds them (with the neighbour strategies 4 and 5 too).
std::vector<std::unique_ptr<Move>> buildMoves(ListMoveStructure& structure) {
  // The result holds 31 moves: 9 additions, 3 removals, 1 append and 18 replacements. Their order
  // is the same on every call, and the oracle relies on that when it counts applications by index
  // across instances.
  std::vector<std::unique_ptr<Move>> moves;
  constexpr std::uint32_t kRate = 50;
  for (std::uint32_t k = 1; k <= 3; ++k) {
    moves.push_back(buildMoveListAdd("MoveListAdd", k, 1, kRate, structure, MoveListAdd::kAnywhere));
    moves.push_back(buildMoveListAdd("MoveListAddH", k, 1, kRate, structure, MoveListAdd::kHead));
    moves.push_back(buildMoveListAdd("MoveListAddT", k, 1, kRate, structure, MoveListAdd::kTail));
  }
  for (const std::int32_t anchor : {SegmentRequest::kInner, SegmentRequest::kTail, SegmentRequest::kHead}) {
    const ListIntervalConstraint one{1, 1, anchor, 0, 0};
    // The lambda copies the constraint, since the loop variable is gone by the time the move asks
    // for it. Its argument is ignored: every list gets the same constraint.
    moves.push_back(buildMoveListRemove("MoveListRemove1", 1, kRate, structure, [one](std::uint32_t) { return one; }));
  }
  // Added whatever the number of lists, although the factory leaves this row out for a single
  // list. On a one-list instance the move has to refuse and leave the list as it was.
  moves.push_back(buildMoveListAppendList("MoveListAppendList", 1, kRate, structure));
  const struct {
    ListReplacePattern pattern;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;
  } replacements[] = {
      {{"Rand_R", 2, 0, 1}, {{0, 1}, {1, 1}, {1, 2}, {2, 2}}}, {{"Rand_IP", 2, 0, 0}, {{0, 1}, {1, 1}, {1, 2}, {2, 2}}},
      {{"Close_B", 2, 1, 3}, {{0, 1}, {1, 2}}},               {{"Clust_B", 2, 1, 3}, {{2, 4}, {0, 4}}},
      {{"Chain_B", 2, 2, 3}, {{2, 4}, {4, 8}}},               {{"Close_B", 2, 3, 3}, {{0, 4}, {2, 4}}},
      {{"Near_IP", 2, 4, 0}, {{1, 2}}},                        {{"Chain_R", 2, 5, 2}, {{0, 4}}},
  };
  // The patterns that the factory ties to a distance are built here even for a Task without one.
  // The oracle accepts a refusal from them there, as long as the lists stay unchanged.
  for (const auto& r : replacements) {
    for (const auto& [lo, hi] : r.counts) {
      moves.push_back(buildMoveListReplace("MoveListReplace" + r.pattern.name, 1, kRate, structure, lo, hi, r.pattern));
    }
  }
  return moves;
}

// A generated problem with its starting lists. prefix and suffix hold one entry per list, 0 or 1,
// for the number of values fixed at its front and back.
struct Instance {
  CollectionModel model;
  Contents start;
  std::vector<std::uint32_t> prefix;
  std::vector<std::uint32_t> suffix;
};

// 1 to 4 lists over 3 to 24 values under a disjoint family (one list: none
// or a plain family), some values forbidden in or needed by a list, some
// lists counted within [0, b], and a start that holds each value at most
// once, every needed value, no forbidden one, within the counts; fixed
// ends on some lists.
template <class Rng>
Instance randomInstance(Rng& rng) {
  Instance out;
  const std::uint32_t k = 1 + rng() % 4;
  const std::uint32_t n = 3 + rng() % 22;
  // The coin is drawn only when k is 1, so the number of draws depends on the instance. Adding or
  // removing a draw anywhere in this function changes every later instance of the run.
  out.model = k == 1 && rng() % 2 == 0 ? standaloneLists(1, n) : tiedModel(k, n, Tie::Disjoint, {}, true);
  out.start.assign(k, {});
  // A bound equal to n stands for no count at all. The draw below can also give n, and such a list
  // is then left uncounted too.
  std::vector<std::uint32_t> bounds(k, n);
  for (std::uint32_t i = 0; i < k; ++i) {
    if (rng() % 3 == 0) bounds[i] = 1 + rng() % n;
  }
  std::vector<std::uint32_t> values(n);
  for (std::uint32_t v = 0; v < n; ++v) values[v] = v;
  // The algorithm of std::shuffle is left to the standard library, so the same seed may give other
  // instances on another platform.
  std::shuffle(values.begin(), values.end(), rng);
  for (const std::uint32_t v : values) {
    // Draws from 0 to k, where k means left out. With k = 3 about a quarter of the values start in
    // no list, which gives additions and replacements something to bring in.
    const std::uint32_t draw = rng() % (k + 1);
    if (draw == k) continue;  // held by no list
    // A value that meets a full list is dropped, not offered to another list, so it joins the
    // values held by none.
    if (out.start[draw].size() >= bounds[draw]) continue;
    out.start[draw].push_back(v);
    // Only a value just placed can become needed, so the start meets every need and no value is
    // needed by two disjoint lists.
    if (rng() % 6 == 0) out.model.collections[draw].needed.push_back(v);
  }
  for (std::uint32_t i = 0; i < k; ++i) {
    if (bounds[i] < n) out.model.collections[i].count = std::make_pair(0.0, static_cast<double>(bounds[i]));
    for (std::uint32_t v = 0; v < n; ++v) {
      const bool held = std::find(out.start[i].begin(), out.start[i].end(), v) != out.start[i].end();
      // Only values the list does not hold are forbidden, which also keeps its needed and
      // forbidden values apart.
      if (!held && rng() % 7 == 0) out.model.collections[i].forbidden.push_back(v);
    }
    const auto size = static_cast<std::uint32_t>(out.start[i].size());
    // With at least three values and at most one fixed at each end, a list starts with at least
    // one value that is free to move.
    const std::uint32_t p = size >= 3 && rng() % 3 == 0 ? 1 : 0;
    const std::uint32_t s = size >= 3 && rng() % 3 == 0 ? 1 : 0;
    out.prefix.push_back(p);
    out.suffix.push_back(s);
  }
  return out;
}

// Oracle: each move applied 10^4 times over random instances of lists with
// optional values. A true has changed a list, leaves each value in at most
// one list of the disjoint family, keeps every needed value and the fixed
// ends and lets no forbidden value in; a false leaves the lists unchanged.
// Accepted changes are committed on a coin, so the lists wander.
TEST(ListGrowShrinkOracleTest, ValuesStayInAtMostOneList) {
  constexpr int kInstances = 40;
  constexpr std::size_t kApplicationsPerInstance = 250;  // 10^4 per move in all
  std::mt19937 rng(20261231);
  // Filled from the first instance only. Entry i of both vectors stands for move i of buildMoves
  // in every instance.
  std::vector<std::string> names;
  std::vector<long> applied;
  for (int instance = 0; instance < kInstances; ++instance) {
    Instance inst = randomInstance(rng);
    const bool withDistance = rng() % 4 != 0;
    // The Task works on a copy of the model, because the checks below still read the needed and
    // forbidden values from inst.
    Task task(inst.model, withDistance, static_cast<std::uint32_t>(rng()));
    task.context.assign(inst.start);
    for (std::uint32_t i = 0; i < inst.start.size(); ++i) {
      // The prefix is 0 or 1, so head is empty or holds the first starting value. The matching
      // call to back() is reached only for lists of three or more values, never for an empty one.
      std::vector<std::uint32_t> head(inst.start[i].begin(), inst.start[i].begin() + inst.prefix[i]);
      std::vector<std::uint32_t> tail;
      if (inst.suffix[i] != 0) tail.push_back(static_cast<std::uint32_t>(inst.start[i].back()));
      task.ends.assign(i, head, tail);
    }
    std::ostringstream describe;
    describe << inst.model << "start " << testing_list_chains::text(inst.start) << (withDistance ? " distance" : "");
    SCOPED_TRACE(describe.str());
    // The moves refer to structures inside task, so they are rebuilt for each instance and, being
    // declared later, are destroyed before it.
    std::vector<std::unique_ptr<Move>> moves = buildMoves(task.lists());
    if (names.empty()) {
      for (const auto& m : moves) names.push_back(m->name());
      applied.assign(moves.size(), 0);
    }
    const std::uint32_t n = inst.model.nbValues;
    // The moves take turns, so that growing and shrinking moves alternate.
    Contents committed = task.context.contents();
    // With 31 moves this makes 7750 steps per instance, 250 for each move.
    for (std::size_t step = 0; step < kApplicationsPerInstance * moves.size(); ++step) {
      const std::size_t i = step % moves.size();
      Move& move = *moves[i];
      {
        const bool changed = move.apply(nullptr);
        const Contents now = task.context.contents();
        if (!changed) {
          // The comparison comes before the rollback, which would otherwise hide a change made by
          // a move that reported none.
          ASSERT_EQ(now, committed) << move.name() << " from " << testing_list_chains::text(committed);
          task.context.dag().rollback();
          continue;
        }
        ++applied[i];
        SCOPED_TRACE(move.name());
        ASSERT_NE(now, committed) << "reported a change of " << testing_list_chains::text(committed);
        // A count of 0 is fine, as values are optional under these models; only a second
        // occurrence breaks the rule.
        const std::vector<int> seen = testing_list_chains::occurrences(now, n);
        for (std::uint32_t v = 0; v < n; ++v) {
          ASSERT_LE(seen[v], 1) << "value " << v << " in " << testing_list_chains::text(now) << " from "
                                << testing_list_chains::text(committed);
        }
        for (std::uint32_t l = 0; l < now.size(); ++l) {
          const CollectionSpec& spec = inst.model.collections[l];
          for (const std::int64_t v : spec.needed) {
            ASSERT_NE(std::find(now[l].begin(), now[l].end(), v), now[l].end()) << "needed " << v;
          }
          for (const std::int64_t v : spec.forbidden) {
            ASSERT_EQ(std::find(now[l].begin(), now[l].end(), v), now[l].end()) << "forbidden " << v;
          }
          // The fixed ends stay in place.
          ASSERT_GE(now[l].size(), inst.prefix[l] + inst.suffix[l]);
          // The ends are compared with the starting lists and not with the last committed ones, so
          // they have to survive every change of the instance. The size check before this makes
          // front() and back() valid and, when both ends are fixed, two different positions.
          if (inst.prefix[l] != 0) {
            ASSERT_EQ(now[l].front(), inst.start[l].front());
          }
          if (inst.suffix[l] != 0) {
            ASSERT_EQ(now[l].back(), inst.start[l].back());
          }
        }
        // The change is propagated before the coin decides, so rollback is also exercised on an
        // evaluated state.
        task.evaluate();
        if (rng() % 2 == 0) {
          task.context.dag().commit();
          // The expected contents advance only together with a commit; after a rollback the old
          // ones remain the reference.
          committed = now;
        } else {
          task.context.dag().rollback();
        }
      }
    }
  }
  // The oracle checks something: every move applied on some instance.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_GT(applied[i], 0) << names[i];
}

}  // namespace vorlan::list_grow_shrink_oracle_test
