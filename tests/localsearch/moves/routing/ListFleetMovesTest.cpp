// The transfers into empty lists and the exchanges between list groups on
// hand-set lists, their list groups, and their rows of the list factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/ListChainHarness.h"
#include "localsearch/moves/ListFactoryTask.h"
#include "localsearch/moves/routing/ListFleetMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DistanceFixture.h"
#include "localsearch/routing/RoutingStructure.h"
#include "solver/parameters/BParameters.h"

namespace vorlan::list_fleet_moves_test {

using testing_collections::CollectionModel;
using testing_collections::Tie;
using testing_distances::MatrixDistance;
using testing_list_chains::Contents;
using testing_list_chains::Items;
using testing_list_chains::text;

// Legs from and to depot `depot` differ from those of the other depots.
std::unique_ptr<MatrixDistance> depotDistance(std::uint32_t n, std::uint32_t depot) {
  std::vector<std::vector<double>> between(n, std::vector<double>(n, 0.0));
  for (std::uint32_t a = 0; a < n; ++a) {
    for (std::uint32_t b = 0; b < n; ++b) between[a][b] = a == b ? 0.0 : 1.0 + (a * 7 + b * 3) % 11;
  }
  std::vector<double> legs(n);
  for (std::uint32_t a = 0; a < n; ++a) legs[a] = 1.0 + (a + 5 * depot) % 13 + 20.0 * depot;
  return std::make_unique<MatrixDistance>(std::move(between), legs, legs);
}

// k lists over n values under a partition; list i served from depot
// i mod depots (no distance at all when depots is 0).
struct Fleet : testing_lists::ListStructures {
  Fleet(std::uint32_t k, std::uint32_t n, std::uint32_t depots, std::uint32_t seed)
      : ListStructures(testing_list_chains::routeModel(k, n), seed) {
    for (std::uint32_t d = 0; d < depots; ++d) {
      std::vector<bool> mapped(k);
      for (std::uint32_t i = 0; i < k; ++i) mapped[i] = i % depots == d;
      useDistance(depotDistance(n, d), mapped);
    }
  }
  std::uint32_t indexOf(NodeIndex list) const {
    for (std::uint32_t i = 0; i < ctx.nbCollections(); ++i) {
      if (ctx.collection(i) == list) return i;
    }
    return ~0u;
  }
};

// The items of `items` rotated left by k.
Items rotated(Items items, std::uint32_t k) {
  if (!items.empty()) std::rotate(items.begin(), items.begin() + (k % items.size()), items.end());
  return items;
}

TEST(ListGroupsTest, ListsServedByOneDistanceFormOneGroup) {
  const struct {
    const char* name;
    std::uint32_t lists;
    std::uint32_t depots;
    std::uint32_t groups;
  } cases[] = {{"no distance", 4, 0, 0}, {"one depot", 4, 1, 1}, {"two depots", 4, 2, 2}, {"three depots", 6, 3, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fleet fleet(c.lists, 8, c.depots, 1);
    const ListGroups groups(fleet.routing);
    ASSERT_EQ(groups.nbGroups(), c.groups);
    for (std::uint32_t i = 0; i < c.lists; ++i) {
      const NodeIndex list = fleet.ctx.collection(i);
      if (c.depots == 0) {
        EXPECT_EQ(groups.groupOf(list), ListGroups::kNoGroup);
        continue;
      }
      EXPECT_EQ(groups.groupOf(list), static_cast<std::int32_t>(i % c.depots));
      for (const NodeIndex mate : groups.groupMembers(list)) EXPECT_EQ(fleet.indexOf(mate) % c.depots, i % c.depots);
    }
  }
}

// Random fleets with empty lists: a transfer moves the whole source list
// into an empty list and then rotates it by the recorded shift, never
// more than the limit nor all of its values, and a list of one value not
// at all. A refusal leaves the lists as they were.
TEST(ListFleetMovesTest, TransferIntoEmptyListRotatesWithinItsLimit) {
  std::mt19937 rng(1234);
  const struct {
    const char* name;
    std::int32_t limit;
  } cases[] = {{"MoveListTrToEmptyShiftSmall", 4}, {"MoveListTrToEmptyShiftFull", -1}, {"MoveListTransferToEmpty", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int applied = 0;
    int single = 0;
    std::uint32_t longest = 0;
    for (int instance = 0; instance < 20; ++instance) {
      const std::uint32_t k = 3 + rng() % 4;
      const std::uint32_t n = 1 + rng() % 14;
      Fleet fleet(k, n, 2, static_cast<std::uint32_t>(rng()));
      // The values over the first lists only; one list may hold one value.
      Contents start(k);
      const std::uint32_t used = 1 + rng() % (k - 1);
      for (std::uint32_t v = 0; v < n; ++v) start[rng() % used].push_back(v);
      fleet.setLists(start);
      SCOPED_TRACE(text(start));
      std::unique_ptr<MoveListTransferToEmpty> move;
      if (c.limit == 0) {
        move = buildMoveListTransferToEmpty(c.name, 2, 50, fleet.lists, fleet.tracker);
      } else if (c.limit < 0) {
        move = buildMoveListTrToEmptyShiftFull(c.name, 2, 50, fleet.lists, fleet.tracker);
      } else {
        move = buildMoveListTrToEmptyShiftSmall(c.name, 2, 50, fleet.lists, fleet.tracker, c.limit);
      }
      for (int attempt = 0; attempt < 200; ++attempt) {
        const bool ok = move->apply(nullptr);
        const Contents now = fleet.ctx.contents();
        fleet.ctx.dag().rollback();
        if (!ok) {
          ASSERT_EQ(now, start);
          continue;
        }
        ++applied;
        const std::uint32_t s = fleet.indexOf(move->source().list);
        const std::uint32_t t = fleet.indexOf(move->target().list);
        ASSERT_TRUE(start[t].empty());
        ASSERT_FALSE(start[s].empty());
        EXPECT_TRUE(now[s].empty());
        const std::uint32_t shift = move->shifted().valid ? move->shifted().length : 0;
        if (c.limit == 0 || start[s].size() == 1) {
          EXPECT_FALSE(move->shifted().valid);
        }
        if (start[s].size() == 1) ++single;
        if (c.limit > 0) {
          EXPECT_LE(shift, static_cast<std::uint32_t>(c.limit));
        }
        if (!start[s].empty()) {
          EXPECT_LT(shift, std::max<std::size_t>(start[s].size(), 1));
        }
        longest = std::max(longest, shift);
        EXPECT_EQ(now[t], rotated(start[s], shift));
        for (std::uint32_t i = 0; i < k; ++i) {
          if (i != s && i != t) {
            EXPECT_EQ(now[i], start[i]);
          }
        }
      }
    }
    EXPECT_GT(applied, 100);
    EXPECT_GT(single, 0);
    if (c.limit < 0) {
      EXPECT_GT(longest, 4u);
    }
    if (c.limit > 0) {
      EXPECT_EQ(longest, 4u);
    }
  }
}

// Fixed prefixes and suffixes stay where they are: only the free part
// moves, and a source of fixed ends alone transfers nothing.
TEST(ListFleetMovesTest, FixedEndsNeverMove) {
  const struct {
    const char* name;
    Items source;
    std::uint32_t prefix;
    std::uint32_t suffix;
    bool applies;
    Items sourceAfter;
    Items targetAfter;
  } cases[] = {
      {"free middle", {0, 1, 2, 3}, 1, 1, true, {0, 3}, {1, 2}},
      {"prefix only", {4, 1, 5}, 1, 0, true, {4}, {1, 5}},
      {"fixed ends alone", {0, 3}, 1, 1, false, {0, 3}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fleet fleet(2, 6, 2, 3);
    fleet.setLists({c.source, {}}, {c.prefix, 0}, {c.suffix, 0});
    auto move = buildMoveListTransferToEmpty("MoveListTransferToEmpty", 2, 0, fleet.lists, fleet.tracker);
    bool applied = false;
    for (int attempt = 0; attempt < 50 && !applied; ++attempt) {
      applied = move->apply(nullptr);
      const Contents now = fleet.ctx.contents();
      fleet.ctx.dag().rollback();
      if (!applied) {
        ASSERT_EQ(now, (Contents{c.source, {}}));
        continue;
      }
      EXPECT_EQ(now[0], c.sourceAfter);
      EXPECT_EQ(now[1], c.targetAfter);
    }
    EXPECT_EQ(applied, c.applies);
  }
}

// Exchanges between list groups: the two lists come from different
// groups and trade their contents; the shifting forms then rotate each of
// them by the recorded shift within the limit. A list left with one value
// fails the shifting form.
TEST(ListFleetMovesTest, ExchangesTradeContentsBetweenGroups) {
  std::mt19937 rng(99);
  const struct {
    const char* name;
    std::uint32_t maxShift;
    bool shifts;
  } cases[] = {{"MoveListExchange", 0, false},
               {"MoveListExchangeShiftSmall", 4, true},
               {"MoveListExchangeShiftFull", MoveListExchangeAndShift::kNoLimit, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int applied = 0;
    for (int instance = 0; instance < 20; ++instance) {
      const std::uint32_t k = 2 + rng() % 5;
      const std::uint32_t n = 2 + rng() % 14;
      Fleet fleet(k, n, 2, static_cast<std::uint32_t>(rng()));
      const ListGroups groups(fleet.routing);
      const Contents start = testing_list_chains::randomSplit(rng, k, n);
      fleet.setLists(start);
      SCOPED_TRACE(text(start));
      std::unique_ptr<MoveListExchange> move;
      if (!c.shifts) {
        move = buildMoveListExchange(c.name, 2, 50, fleet.lists, fleet.tracker);
      } else if (c.maxShift == MoveListExchangeAndShift::kNoLimit) {
        move = buildMoveListExchangeShiftFull(c.name, 2, 50, fleet.lists, fleet.tracker);
      } else {
        move = buildMoveListExchangeShiftSmall(c.name, 2, 50, fleet.lists, fleet.tracker, c.maxShift);
      }
      for (int attempt = 0; attempt < 200; ++attempt) {
        const bool ok = move->apply(nullptr);
        const Contents now = fleet.ctx.contents();
        fleet.ctx.dag().rollback();
        const std::uint32_t a = fleet.indexOf(move->source().list);
        const std::uint32_t b = fleet.indexOf(move->target().list);
        if (!ok) {
          ASSERT_EQ(now, start);
          continue;
        }
        ++applied;
        ASSERT_NE(a, b);
        EXPECT_NE(groups.groupOf(move->source().list), groups.groupOf(move->target().list));
        if (!c.shifts) {
          EXPECT_EQ(now[a], start[b]);
          EXPECT_EQ(now[b], start[a]);
        } else {
          // A was shifted first, then B; the record holds B's shift.
          EXPECT_LE(move->shifted().length, std::min<std::size_t>(c.maxShift, start[a].size() - 1));
          EXPECT_EQ(now[b], rotated(start[a], move->shifted().length));
          bool rotationOfB = false;
          for (std::uint32_t r = 1; r < start[b].size() && r <= c.maxShift; ++r) {
            rotationOfB = rotationOfB || now[a] == rotated(start[b], r);
          }
          EXPECT_TRUE(rotationOfB) << text(now);
        }
        for (std::uint32_t i = 0; i < k; ++i) {
          if (i != a && i != b) {
            EXPECT_EQ(now[i], start[i]);
          }
        }
      }
    }
    EXPECT_GT(applied, 100);
  }
}

// Two lists of two depots, one of them holding a single value: the plain
// exchange trades them, the shifting forms refuse (the single value could
// not be rotated) and leave both lists as they were.
TEST(ListFleetMovesTest, ShiftingExchangeRefusesASingleValue) {
  const Contents start = {{0}, {1, 2, 3, 4}};
  for (const bool shifts : {false, true}) {
    SCOPED_TRACE(shifts ? "shifting" : "plain");
    Fleet fleet(2, 5, 2, 4);
    fleet.setLists(start);
    std::unique_ptr<MoveListExchange> move =
        shifts ? std::unique_ptr<MoveListExchange>(
                     buildMoveListExchangeShiftSmall("MoveListExchangeShiftSmall", 2, 0, fleet.lists, fleet.tracker, 4))
               : buildMoveListExchange("MoveListExchange", 2, 0, fleet.lists, fleet.tracker);
    int applied = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const bool ok = move->apply(nullptr);
      const Contents now = fleet.ctx.contents();
      fleet.ctx.dag().rollback();
      if (!ok) {
        ASSERT_EQ(now, start);
        continue;
      }
      ++applied;
      EXPECT_EQ(now, (Contents{{1, 2, 3, 4}, {0}}));
    }
    EXPECT_EQ(applied > 0, !shifts);
  }
}

// A task's list factory over k lists under a partition, each list served
// from depot i mod depots.
struct Task : list_factory_task::ListFactoryTask {
  Task(std::uint32_t k, std::uint32_t n, std::uint32_t depots) : ListFactoryTask(testing_list_chains::routeModel(k, n)) {
    for (std::uint32_t d = 0; d < depots; ++d) {
      const std::uint32_t id = routing.distances().addDistance(depotDistance(n, d));
      for (std::uint32_t i = d; i < k; i += depots) routing.distances().mapListToDistance(context.collection(i), id);
    }
    buildStructures();
  }
};

// With 10 list decisions, no set decision and two depots, the exchange and
// the transfer carry the attempt bound 510 with the switch-off flag set,
// the shifting forms their limits; one depot builds none of them.
TEST(ListFleetFactoryTest, RowsOfTheMultiDepotMoves) {
  const std::vector<std::string> fleetMoves = {"MoveListExchangeShiftFull", "MoveListExchangeShiftSmall",
                                               "MoveListTrToEmptyShiftFull", "MoveListTrToEmptyShiftSmall",
                                               "MoveListExchange", "MoveListTransferToEmpty"};
  const struct {
    const char* name;
    std::uint32_t depots;
    bool shiftEnabled;
    bool enabled;
    std::vector<std::string> expected;
  } cases[] = {
      {"two depots", 2, true, true, fleetMoves},
      {"one depot", 1, true, true, {}},
      {"shifts off", 2, false, true, {"MoveListExchange", "MoveListTransferToEmpty"}},
      {"plain moves off", 3, true, false, {fleetMoves.begin(), fleetMoves.begin() + 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Task task(10, 20, c.depots);
    task.parameters.setBool("movesMdvrpShiftEnabled", c.shiftEnabled);
    task.parameters.setBool("movesMdvrpEnabled", c.enabled);
    task.parameters.setInt("moveListExchangeWeight", 7);
    task.factory().addListMoves(task.pool);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      auto* move = dynamic_cast<FleetMoveBase*>(&task.pool.at(i));
      if (move == nullptr) continue;
      found.push_back(move->name());
      EXPECT_TRUE(move->isSuspendable()) << move->name();
      EXPECT_EQ(move->targetingRate(), 50u);
      if (move->name() == "MoveListExchange" || move->name() == "MoveListTransferToEmpty") {
        EXPECT_EQ(move->minAttemptsToSuspend(), 510u) << move->name();
      }
      EXPECT_EQ(move->statistics().initialRate, move->name() == "MoveListExchange" ? 7u : 2u) << move->name();
      if (const auto* shift = dynamic_cast<MoveListExchangeAndShift*>(move)) {
        EXPECT_EQ(shift->maxShift(), move->name() == "MoveListExchangeShiftSmall" ? 4u
                                                                                 : MoveListExchangeAndShift::kNoLimit);
      }
      if (const auto* shift = dynamic_cast<MoveListTransferToEmptyAndShift*>(move)) {
        EXPECT_EQ(shift->shiftLimit(), move->name() == "MoveListTrToEmptyShiftSmall" ? 4 : -1);
      }
    }
    EXPECT_EQ(found, c.expected);
  }
}

// Every move of the list factory on two- and three-depot fleets of random
// lists (some empty): each apply that returns true has changed a list, and
// each that returns false leaves the committed lists. Feasible changes are
// committed half of the time.
TEST(ListFleetFactoryTest, EveryTrueApplyOfThePoolChangesALists) {
  std::mt19937 rng(31337);
  int fleetApplied = 0;
  for (int instance = 0; instance < 8; ++instance) {
    const std::uint32_t k = 3 + rng() % 4;
    const std::uint32_t n = 2 + rng() % 11;
    Task task(k, n, 2 + rng() % 2);
    Contents committed(k);
    const std::uint32_t used = 1 + rng() % (k - 1);
    for (std::uint32_t v = 0; v < n; ++v) committed[rng() % used].push_back(v);
    task.context.assign(committed);
    task.factory().addListMoves(task.pool);
    for (std::size_t i = 0; i < task.pool.size(); ++i) {
      PoolElement& element = task.pool.at(i);
      if (element.kind() != ModifierKind::Move) continue;
      auto& move = static_cast<Move&>(element);
      const bool fleet = dynamic_cast<FleetMoveBase*>(&move) != nullptr;
      for (int attempt = 0; attempt < 100; ++attempt) {
        const bool ok = move.apply(nullptr);
        const Contents now = task.context.contents();
        if (!ok) {
          task.context.dag().rollback();
          ASSERT_EQ(task.context.contents(), committed) << move.name() << " " << text(committed);
          continue;
        }
        ASSERT_NE(now, committed) << move.name() << " reported a change of " << text(committed);
        if (fleet) ++fleetApplied;
        task.context.dag().evaluateUpToLevel(EvaluationRequest{task.context.kernel().nbPriorities, false});
        // Feasible changes only: the partition keeps every value in play.
        if (task.context.dag().commitEngine().tentativeSummary().violatedConstraints == 0 && rng() % 2 == 0) {
          task.context.dag().commit();
          committed = now;
        } else {
          task.context.dag().rollback();
        }
      }
    }
  }
  EXPECT_GT(fleetApplied, 0);
}

}  // namespace vorlan::list_fleet_moves_test
