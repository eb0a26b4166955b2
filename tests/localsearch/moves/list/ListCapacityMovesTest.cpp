// The split and the merge of routes under capacity on routing models closed
// through the solver, the share-and-split on lists under a cover, and the
// factory rows of the three moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "localsearch/LsSearchTask.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/lists/ListTestStructures.h"
#include "localsearch/moves/FleetRoutingModels.h"
#include "localsearch/moves/list/ListCapacityMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/search/Heuristic.h"

namespace vorlan::list_capacity_moves_test {

using testing_fleet::FleetSolver;
using testing_fleet::Routes;

std::string text(const Routes& routes) {
  std::string out;
  for (const auto& r : routes) {
    out += "[";
    for (const std::int64_t c : r) out += " " + std::to_string(c);
    out += " ]";
  }
  return out;
}

// A closed routing model with its first task.
struct Closed {
  Closed(std::mt19937& rng, int n, int routes, bool countUsed, std::int64_t capacity) {
    instance = solver.write(rng, n, routes, 1, countUsed, capacity);
    solver.parameters().setInt("nbThreads", 1);
    LsEnvironment& environment = solver.close();
    tasks = solver.createTasks(environment, 1, 1);
  }
  LsSearchTask& task() { return FleetSolver::searchTask(tasks.front()); }
  Dag& dag() { return task().dag(); }
  ListMoveStructure& lms() { return *task().moveStructures().listMoveStructure; }
  FleetSolver solver;
  std::string instance;
  std::vector<std::unique_ptr<SolverTask>> tasks;
};

// Customer c in route c mod used, of `routes` routes.
Routes roundRobin(int n, int routes, int used) {
  Routes out(static_cast<std::size_t>(routes));
  for (int c = 0; c < n; ++c) out[static_cast<std::size_t>(c % used)].push_back(c);
  return out;
}

int emptyCount(const Routes& routes) {
  return static_cast<int>(std::count_if(routes.begin(), routes.end(), [](const auto& r) { return r.empty(); }));
}

// The split empties one route over two or three empty routes, each value
// in exactly one of them, every receiving route within the capacity; with
// exactly two empty routes it never draws three.
TEST(ListCapacityMovesTest, SplitDrawsTwoOrThreeEmptyRoutes) {
  std::mt19937 rng(7);
  for (const int used : {4, 6}) {
    SCOPED_TRACE(used);
    // A capacity of 60 over 24 customers: at most six per route fit.
    Closed closed(rng, 24, 8, false, 60);
    SCOPED_TRACE(closed.instance);
    Routes start = roundRobin(24, 8, used);
    FleetSolver::assign(closed.dag(), start);
    start = FleetSolver::routesOf(closed.dag(), true);
    const int empties = emptyCount(start);
    SCOPED_TRACE(text(start));
    ASSERT_GE(empties, 2);
    auto move = buildMoveListSplitWithCapacity("MoveListSplitWithCapacity", 2, closed.lms());
    ASSERT_EQ(move->capacityFamilies().families.size(), 1u);
    std::set<std::size_t> drawn;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const bool ok = move->apply(nullptr);
      const Routes now = FleetSolver::routesOf(closed.dag(), false);
      closed.dag().rollback();
      if (!ok) {
        ASSERT_EQ(now, start);
        continue;
      }
      drawn.insert(move->targets().size());
      const std::vector<NodeIndex> lists = FleetSolver::routeLists(closed.dag());
      const auto index = [&](NodeIndex l) {
        return static_cast<std::size_t>(std::find(lists.begin(), lists.end(), l) - lists.begin());
      };
      const std::size_t source = index(move->source());
      EXPECT_TRUE(now[source].empty());
      std::multiset<std::int64_t> placed;
      for (const NodeIndex t : move->targets()) {
        const std::size_t i = index(t);
        EXPECT_TRUE(start[i].empty());
        EXPECT_LE(closed.solver.load(now[i]), closed.solver.capacity);
        placed.insert(now[i].begin(), now[i].end());
      }
      EXPECT_EQ(placed, std::multiset<std::int64_t>(start[source].begin(), start[source].end())) << text(now);
    }
    if (empties >= 3) {
      EXPECT_EQ(drawn, (std::set<std::size_t>{2, 3}));
    } else {
      EXPECT_EQ(drawn, (std::set<std::size_t>{2}));
    }
  }
}

// The split never cuts the routes of the family whose used routes the
// objective counts.
TEST(ListCapacityMovesTest, SplitLeavesTheCountedFamilyAlone) {
  std::mt19937 rng(8);
  Closed closed(rng, 20, 6, true, 0);
  SCOPED_TRACE(closed.instance);
  FleetSolver::assign(closed.dag(), roundRobin(20, 6, 2));
  auto move = buildMoveListSplitWithCapacity("MoveListSplitWithCapacity", 2, closed.lms());
  ASSERT_EQ(move->capacityFamilies().families.size(), 1u);
  EXPECT_EQ(move->capacityFamilies().usedCountFamily, move->capacityFamilies().families.front());
  for (int attempt = 0; attempt < 200; ++attempt) {
    ASSERT_FALSE(move->apply(nullptr));
    closed.dag().rollback();
  }
}

// The merge empties two to four routes into an empty one that holds
// exactly their values within the capacity; a family of two routes never
// merges.
TEST(ListCapacityMovesTest, MergeFillsOneEmptyRouteWithinCapacity) {
  const struct {
    const char* name;
    int routes;
    int used;
  } cases[] = {{"two routes", 2, 1}, {"eight routes", 8, 6}};
  std::mt19937 rng(11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Routes of four values each under a capacity that takes about four of
    // them.
    Closed closed(rng, 24, c.routes, false, 100);
    SCOPED_TRACE(closed.instance);
    Routes start = roundRobin(24, c.routes, c.used);
    FleetSolver::assign(closed.dag(), start);
    start = FleetSolver::routesOf(closed.dag(), true);
    SCOPED_TRACE(text(start));
    auto move = buildMoveListMergeWithCapacity("MoveListMergeWithCapacity", 2, closed.lms());
    ASSERT_TRUE(MoveListSplitWithCapacity::isApplicable(closed.lms().fixedFields()));
    const std::vector<NodeIndex> lists = FleetSolver::routeLists(closed.dag());
    const auto index = [&](NodeIndex l) {
      return static_cast<std::size_t>(std::find(lists.begin(), lists.end(), l) - lists.begin());
    };
    int applied = 0;
    std::set<std::size_t> sizes;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const bool ok = move->apply(nullptr);
      const Routes now = FleetSolver::routesOf(closed.dag(), false);
      closed.dag().rollback();
      if (!ok) {
        ASSERT_EQ(now, start);
        continue;
      }
      ++applied;
      sizes.insert(move->merged().size());
      const std::size_t r = index(move->receiver());
      EXPECT_TRUE(start[r].empty());
      std::multiset<std::int64_t> expected;
      for (const NodeIndex l : move->merged()) {
        EXPECT_TRUE(now[index(l)].empty());
        expected.insert(start[index(l)].begin(), start[index(l)].end());
      }
      EXPECT_EQ(std::multiset<std::int64_t>(now[r].begin(), now[r].end()), expected) << text(now);
      EXPECT_LE(closed.solver.load(now[r]), closed.solver.capacity);
    }
    if (c.routes == 2) {
      EXPECT_EQ(applied, 0);
    } else {
      EXPECT_EQ(sizes, (std::set<std::size_t>{2, 3, 4}));
    }
  }
}

// Two lists under a cover: the second gives up a value both hold for one
// only the first holds; with equal contents there is nothing to share.
TEST(ListShareAndSplitTest, SecondListTradesASharedValue) {
  const struct {
    const char* name;
    std::vector<std::vector<std::int64_t>> lists;
    bool applies;
  } cases[] = {
      {"overlapping lists", {{0, 1, 2, 3}, {2, 3, 4}}, true},
      {"equal contents", {{0, 1, 2}, {2, 0, 1}}, false},
      {"disjoint lists", {{0, 1}, {2, 3, 4}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_lists::ListStructures fixture(
        testing_collections::tiedModel(2, 5, testing_collections::Tie::Cover, std::nullopt, true), 17);
    fixture.setLists(c.lists);
    auto move = buildMoveListShareAndSplit("MoveListShareAndSplit", 1, 50, fixture.lists,
                                           ListIntervalConstraint{1, 1, 2, 0, 0});
    int applied = 0;
    for (int attempt = 0; attempt < 300; ++attempt) {
      const bool ok = move->apply(nullptr);
      const auto now = fixture.ctx.contents();
      fixture.ctx.dag().rollback();
      if (!ok) {
        ASSERT_EQ(now, c.lists);
        continue;
      }
      ++applied;
      // Which list gave: the one whose content changed.
      const std::size_t b = now[0] != c.lists[0] ? 0 : 1;
      const std::size_t a = 1 - b;
      EXPECT_EQ(now[a], c.lists[a]);
      const std::int64_t v = move->sharedValue();
      const std::int64_t w = move->splitValue();
      std::vector<std::int64_t> expected = c.lists[b];
      std::replace(expected.begin(), expected.end(), w, v);
      EXPECT_EQ(now[b], expected);
      EXPECT_NE(std::find(c.lists[a].begin(), c.lists[a].end(), v), c.lists[a].end());
      EXPECT_EQ(std::find(c.lists[b].begin(), c.lists[b].end(), v), c.lists[b].end());
      EXPECT_NE(std::find(c.lists[a].begin(), c.lists[a].end(), w), c.lists[a].end());
    }
    EXPECT_EQ(applied > 0, c.applies);
  }
}

}  // namespace vorlan::list_capacity_moves_test
