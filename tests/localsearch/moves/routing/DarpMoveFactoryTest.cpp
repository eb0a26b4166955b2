// A pick-up-and-delivery model written with the public operators and taken
// through the preprocessing, the kernel construction and the shared
// structures, as a solve builds them: four requests (pick-up 2r, delivery
// 2r + 1) over two routes under a partition, every route keeping each
// pick-up before its delivery (index_of(route, p) <= index_of(route, d)),
// its running load within the capacity and its service times as running
// ends; the rides bounded through the ends of the route holding each value
// (a lateness beyond the bound in the objective).
//
// The ordered two-value groups the collection structure detects give the
// dial-a-ride data its requests, the time lags their ride bounds, and the
// move factory builds the four dial-a-ride moves, which keep every request
// in one route, its pick-up first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/moves/Move.h"
#include "localsearch/moves/DarpModelFixture.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/routing/DarpData.h"
#include "localsearch/routing/PresolvedModel.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace darp_move_factory_test {

using namespace darp_fixture;

// The structures a local-search task builds over the model.
struct Task {
  explicit Task(DarpModel& model) : presolved(model.w.model) {
    parameters.registerParameters();
    built = constructKernel(presolved.graph(), parameters);
    buildSharedStructures(shared, *built.kernel, parameters, *built.rulesParameters, built.detection);
    dag = std::make_unique<Dag>(*built.kernel, shared.rootSolution.get(), DagSettings{});
    structures = std::make_unique<MoveStructures>(*dag, random, shared);
  }
  const DarpData& data() const { return shared.routingStructure->darpData(); }

  PresolvedModel presolved;
  BParameters parameters{nullptr};
  KernelConstruction built;
  LsSharedStructures shared;
  RandomGenerator random{11};
  std::unique_ptr<Dag> dag;
  std::unique_ptr<MoveStructures> structures;
};

bool holds(const Pool& pool, const std::string& name) {
  for (std::size_t i = 0; i < pool.size(); ++i) {
    if (pool.at(i).name() == name) return true;
  }
  return false;
}

const char* const kDarpMoves[] = {"MoveListDarpRelocate", "MoveListDarpExchange", "MoveListDarp2OptStar",
                                  "MoveListDarp4Opt"};

TEST(DarpMoveFactoryTest, TheOrderedPairsGiveTheRequestsAndTheLagsTheirRideBounds) {
  DarpModel model(true);
  Task task(model);
  ASSERT_NE(task.shared.collectionVarFixedFields, nullptr);
  ASSERT_NE(task.shared.routingStructure, nullptr);
  // Four ordered groups of two values on every route, pick-up first.
  std::vector<std::pair<std::int64_t, std::int64_t>> ordered;
  for (const ValueGroup& g : task.shared.collectionVarFixedFields->groups()) {
    if (g.ordered && g.values.size() == 2 && g.collections.empty()) ordered.emplace_back(g.values[0], g.values[1]);
  }
  std::sort(ordered.begin(), ordered.end());
  ASSERT_EQ(ordered.size(), kRequests);
  for (std::uint32_t r = 0; r < kRequests; ++r) {
    EXPECT_EQ(ordered[r], (std::pair<std::int64_t, std::int64_t>{2 * r, 2 * r + 1}));
  }

  const DarpData& data = task.data();
  ASSERT_TRUE(data.active);
  EXPECT_TRUE(data.hasRideTimes);
  EXPECT_EQ(data.capacity, static_cast<double>(kCapacity));
  for (std::uint32_t r = 0; r < kRequests; ++r) {
    SCOPED_TRACE(r);
    const std::uint32_t p = 2 * r;
    const std::uint32_t d = 2 * r + 1;
    EXPECT_TRUE(data.pickup(p));
    EXPECT_TRUE(data.delivery(d));
    EXPECT_EQ(data.partnerOf(p), d);
    EXPECT_EQ(data.partnerOf(d), p);
    EXPECT_EQ(data.loadDelta[p], static_cast<double>(kLoads[r]));
    EXPECT_EQ(data.loadDelta[d], -static_cast<double>(kLoads[r]));
    EXPECT_EQ(data.maxRide[p], static_cast<double>(kMaxRide[r]));
    EXPECT_EQ(data.maxRide[d], static_cast<double>(kMaxRide[r]));
    EXPECT_EQ(data.earliest[p], static_cast<double>(kEarliest[p]));
    EXPECT_EQ(data.latestStart[d], static_cast<double>(kDue[d] - kService));
  }

  Pool pool;
  MoveFactory{task.parameters, pool, *task.dag, task.random, *task.structures}.fillPool();
  for (const char* move : kDarpMoves) EXPECT_TRUE(holds(pool, move)) << move;
}

// The routes' tentative contents.
std::vector<std::vector<std::int64_t>> contents(Task& task, const DarpModel& model) {
  std::vector<std::vector<std::int64_t>> out;
  for (const std::uint32_t route : model.routes) {
    const auto& list = static_cast<const NodeListVar&>(task.dag->handler(task.presolved.nodeOf[route]));
    std::vector<std::int64_t> values;
    for (std::uint32_t p = 0; p < list.tentativeLength(); ++p) {
      values.push_back(static_cast<std::int64_t>(list.tentativeElementAt(p)));
    }
    out.push_back(values);
  }
  return out;
}

std::string text(const std::vector<std::vector<std::int64_t>>& routes) {
  std::ostringstream os;
  for (std::size_t r = 0; r < routes.size(); ++r) {
    os << " route " << r << ":";
    for (const std::int64_t v : routes[r]) os << " " << v;
  }
  return os.str();
}

// Every value once, every pick-up before its delivery in one route.
::testing::AssertionResult requestsKept(const std::vector<std::vector<std::int64_t>>& routes) {
  std::vector<int> routeOf(kValues, -1);
  std::vector<std::size_t> positionOf(kValues, 0);
  for (std::size_t r = 0; r < routes.size(); ++r) {
    for (std::size_t p = 0; p < routes[r].size(); ++p) {
      const std::int64_t v = routes[r][p];
      if (v < 0 || v >= static_cast<std::int64_t>(kValues) || routeOf[static_cast<std::size_t>(v)] != -1) {
        return ::testing::AssertionFailure() << "value " << v << " out of range or twice:" << text(routes);
      }
      routeOf[static_cast<std::size_t>(v)] = static_cast<int>(r);
      positionOf[static_cast<std::size_t>(v)] = p;
    }
  }
  for (std::uint32_t q = 0; q < kRequests; ++q) {
    if (routeOf[2 * q] == -1 || routeOf[2 * q] != routeOf[2 * q + 1] || positionOf[2 * q] > positionOf[2 * q + 1]) {
      return ::testing::AssertionFailure() << "request " << q << " broken:" << text(routes);
    }
  }
  return ::testing::AssertionSuccess();
}

// From random starts that keep every request, each dial-a-ride move that
// proposes a change keeps them all, and one that proposes nothing leaves
// the routes as they were; the changes are committed or rolled back at
// random.
TEST(DarpMoveFactoryTest, TheDialARideMovesKeepEveryRequestInOneRoutePickUpFirst) {
  DarpModel model(true, kWideDue, kWideRide);
  Task task(model);
  Dag& dag = *task.dag;
  Pool pool;
  MoveFactory{task.parameters, pool, dag, task.random, *task.structures}.fillPool();
  std::vector<Move*> moves;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    for (const char* name : kDarpMoves) {
      if (pool.at(i).name() == name) moves.push_back(dynamic_cast<Move*>(&pool.at(i)));
    }
  }
  ASSERT_EQ(moves.size(), 4u);
  std::mt19937 rng(5);
  std::vector<int> proposed(moves.size(), 0);
  for (int round = 0; round < 300; ++round) {
    // A random start: each request in a random route, its pick-up at a
    // random place and its delivery at a random place after it.
    std::vector<std::vector<std::int64_t>> start(model.routes.size());
    for (std::uint32_t q = 0; q < kRequests; ++q) {
      std::vector<std::int64_t>& route = start[rng() % start.size()];
      const std::size_t p = rng() % (route.size() + 1);
      route.insert(route.begin() + static_cast<std::ptrdiff_t>(p), 2 * q);
      const std::size_t d = p + 1 + rng() % (route.size() - p);
      route.insert(route.begin() + static_cast<std::ptrdiff_t>(d), 2 * q + 1);
    }
    for (std::size_t r = 0; r < start.size(); ++r) {
      const NodeIndex list = task.presolved.nodeOf[model.routes[r]];
      dag.clearList(list);
      for (const std::int64_t v : start[r]) dag.appendListElement(list, static_cast<double>(v));
    }
    dag.evaluateUpToLevel(EvaluationRequest{task.built.kernel->nbPriorities, false});
    dag.commit();
    ASSERT_TRUE(requestsKept(contents(task, model)));
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::size_t m = rng() % moves.size();
      ASSERT_NE(moves[m], nullptr);
      const std::vector<std::vector<std::int64_t>> before = contents(task, model);
      if (!moves[m]->apply(nullptr)) {
        EXPECT_EQ(contents(task, model), before) << moves[m]->name();
        dag.rollback();
        continue;
      }
      ++proposed[m];
      ASSERT_TRUE(requestsKept(contents(task, model))) << moves[m]->name() << " from" << text(before);
      dag.evaluateUpToLevel(EvaluationRequest{task.built.kernel->nbPriorities, false});
      if (rng() % 2 == 0) {
        dag.commit();
      } else {
        dag.rollback();
      }
    }
  }
  for (std::size_t m = 0; m < moves.size(); ++m) EXPECT_GT(proposed[m], 0) << moves[m]->name();
}

// Without ride bounds the requests are there but the data stays inactive:
// no dial-a-ride move.
TEST(DarpMoveFactoryTest, WithoutRideBoundsNoDialARideMoveIsBuilt) {
  DarpModel model(false);
  Task task(model);
  ASSERT_NE(task.shared.routingStructure, nullptr);
  EXPECT_FALSE(task.data().active);
  Pool pool;
  MoveFactory{task.parameters, pool, *task.dag, task.random, *task.structures}.fillPool();
  for (const char* move : kDarpMoves) EXPECT_FALSE(holds(pool, move)) << move;
}

}  // namespace darp_move_factory_test
}  // namespace vorlan
