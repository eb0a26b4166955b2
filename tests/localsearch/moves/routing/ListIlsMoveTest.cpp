/*
 * Builds random capacitated routing models, runs the local search on them and calls the list ILS
 * move by hand between runs. The fixture writes the model and finds the move in the heuristic's
 * pool; the tests then compare three views of the routes: the move's own copy, the committed lists
 * and the current lists. A hand-made application stays pending until an outcome is reported, so
 * the checks on what it wrote come before the rejection and the checks on the roll-back after it.
 */
#include "localsearch/moves/routing/ListIlsMove.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/LsSearchTask.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/moves/DepotRouteTerms.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"

namespace vorlan::list_ils_move_test {

using testing_depot_route_terms::listItems;
using testing_ls::LsSolverFixture;
using testing_search::StopAfter;

class ListIlsMoveTest : public LsSolverFixture {
protected:
  std::uint32_t e(std::uint8_t op, std::initializer_list<std::uint32_t> operands) { return expression(op, operands); }

  // Random points on a grid, rounded distances, demands 1 .. 9 and
  // `routes` lists of one capacity with a third of slack.
  std::string writeRandomCvrp(std::mt19937& rng, int n, int routes) {
    std::uniform_int_distribution<int> coordinate(0, 100);
    std::uniform_int_distribution<int> demand(1, 9);
    // One point more than there are customers, to make room for the depot.
    std::vector<std::pair<int, int>> points(n + 1);
    for (auto& p : points) p = {coordinate(rng), coordinate(rng)};
    std::vector<std::int64_t> demands(n);
    std::int64_t total = 0;
    for (auto& d : demands) total += d = demand(rng);
    // The floor of 9 is the largest demand, so any customer fits a route alone. With a total of 60
    // on 3 routes the capacity is 180 / 6 + 1 = 31, against an average load of 20.
    const std::int64_t capacity = std::max<std::int64_t>(9, (3 * total) / (2 * routes) + 1);
    const std::uint32_t matrix = testing_depot_route_terms::writeCustomerMatrix(*this, points);
    const std::uint32_t demandArray = model().createIntConstArray(demands.data(), static_cast<std::uint32_t>(n));
    const auto [outArray, inArray] = testing_depot_route_terms::writeDepotLegs(*this, points);
    const std::uint32_t a = model().createExpression(op::kArgument);
    // One function from a list item to its demand, shared by the capacity sums of all routes.
    const std::uint32_t demandOf = e(op::kLambdaFunction, {a, e(op::kAt, {demandArray, a})});
    const std::uint32_t partition = model().createExpression(op::kPartition);
    // Like the partition, the sum starts without operands and gains one per route in the loop.
    const std::uint32_t objective = model().createExpression(op::kSum);
    for (int k = 0; k < routes; ++k) {
      const std::uint32_t x = e(op::kList, {intConstant(n)});
      lists.push_back(x);
      model().addOperand(partition, x);
      const std::uint32_t count = e(op::kCount, {x});
      model().addOperand(objective,
                         testing_depot_route_terms::writeRouteLength(*this, matrix, outArray, inArray, x, count));
      // An empty list has load 0, so empty routes never break a capacity.
      model().addConstraint(e(op::kLeq, {e(op::kSum, {x, demandOf}), intConstant(capacity)}));
    }
    model().addConstraint(partition);
    model().addObjective(objective, ObjectiveDirection::Minimize);
    std::ostringstream os;
    os << "n=" << n << " routes=" << routes << " capacity=" << capacity;
    for (int c = 0; c <= n; ++c) os << " (" << points[c].first << "," << points[c].second << ")";
    return os.str();
  }

  // Returns the first match, still owned by the pool, or null when the pool has none; callers
  // assert on it before use.
  static MoveListIls* findMove(LsSearchTask& task) {
    Pool& pool = task.heuristic().pool();
    for (std::size_t i = 0; i < pool.size(); ++i) {
      if (auto* move = dynamic_cast<MoveListIls*>(&pool.at(i))) return move;
    }
    return nullptr;
  }

  std::vector<std::uint32_t> lists;
};

// Between searches that commit moves of every kind, each application is
// judged by hand: its routes copy must equal the committed lists, every
// customer must stand in exactly one of the lists it wrote, and after the
// roll-back the lists are the committed ones again.
TEST_F(ListIlsMoveTest, OracleTheRouteCopyFollowsTheCommittedListsAndWritesEveryCustomerOnce) {
  {
    std::mt19937 rng(7);
    // Gives 10 to 60 customers and, below, 2 to 8 routes.
    const int n = 10 + static_cast<int>(rng() % 51);
    const int routes = 2 + static_cast<int>(rng() % 7);
    const std::string text = writeRandomCvrp(rng, n, routes);
    SCOPED_TRACE(text);
    parameters().setInt("nbThreads", 1);
    LsEnvironment& environment = close();
    std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 1, 1);
    LsSearchTask& task = searchTask(tasks.front());
    MoveListIls* move = findMove(task);
    ASSERT_NE(move, nullptr);
    Dag& dag = task.dag();
    int applied = 0;
    for (int round = 0; round < 60; ++round) {
      {
        // The limit is relative to the iterations already done: a run starting at 400 gets 600.
        StopAfter stop(task.heuristic(), task.heuristic().nbIterations() + 200);
        task.heuristic().addCallback(&stop);
        task.run();
        // The heuristic was given the address of a local object, so it must be removed before the
        // scope ends.
        task.heuristic().removeCallback(&stop);
      }
      if (!dag.isFeasible()) continue;
      const bool wrote = move->apply(nullptr);
      ASSERT_EQ(move->routeLists().size(), static_cast<std::size_t>(routes));
      for (std::uint32_t r = 0; r < move->routeLists().size(); ++r) {
        // The flag true reads the committed value and false the current one. This holds whether or
        // not the move wrote, and the order of customers counts.
        EXPECT_EQ(move->solution().routeCustomers(r), listItems(dag, move->routeLists()[r], true)) << "route " << r;
      }
      if (wrote) {
        ++applied;
        // A lost customer would count 0 and a duplicated one 2.
        std::vector<int> seen(n, 0);
        for (const NodeIndex list : move->routeLists()) {
          for (const std::int64_t c : listItems(dag, list, false)) ++seen[static_cast<std::size_t>(c)];
        }
        for (int c = 0; c < n; ++c) EXPECT_EQ(seen[c], 1) << "customer " << c;
      }
      // Reported even when nothing was written, and before the next run, so that the search
      // resumes from the committed lists.
      move->onOutcome(MoveOutcome::Rejected, false);
      for (const NodeIndex list : move->routeLists()) {
        EXPECT_EQ(listItems(dag, list, false), listItems(dag, list, true));
      }
      // Expectations do not end the test by themselves; this stops at the first bad round.
      if (HasFailure()) return;
    }
    // Without this the test could pass with every round skipped or refused.
    EXPECT_GT(applied, 0);
  }
}

// Before any search the lists are empty and the partition is violated:
// the move refuses and changes nothing.
TEST_F(ListIlsMoveTest, WithAViolatedConstraintTheMoveReturnsFalseAndChangesNothing) {
  std::mt19937 rng(11);
  const std::string text = writeRandomCvrp(rng, 12, 3);
  SCOPED_TRACE(text);
  parameters().setInt("nbThreads", 1);
  LsEnvironment& environment = close();
  std::vector<std::unique_ptr<SolverTask>> tasks = createTasks(environment, 1, 1);
  LsSearchTask& task = searchTask(tasks.front());
  MoveListIls* move = findMove(task);
  ASSERT_NE(move, nullptr);
  Dag& dag = task.dag();
  ASSERT_FALSE(dag.isFeasible());
  for (int attempt = 0; attempt < 20; ++attempt) {
    // No outcome is reported between attempts, so anything a refused call left behind would show
    // in the current values.
    EXPECT_FALSE(move->apply(nullptr));
    for (const NodeIndex list : move->routeLists()) {
      EXPECT_TRUE(listItems(dag, list, false).empty());
      EXPECT_TRUE(listItems(dag, list, true).empty());
    }
    for (std::uint32_t r = 0; r < move->routeLists().size(); ++r) {
      EXPECT_TRUE(move->solution().routeCustomers(r).empty());
    }
  }
}

}  // namespace vorlan::list_ils_move_test
