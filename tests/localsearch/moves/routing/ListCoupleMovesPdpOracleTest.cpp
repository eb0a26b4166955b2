// The couple, block and cross exchanges on pick-up-and-delivery models
// built and closed through the solver, over the couples the routing
// structure records and the structures of a real search task.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "localsearch/LsSearchTask.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/DepotRouteTerms.h"
#include "localsearch/moves/routing/ListCoupleMoves.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/search/HeuristicFixture.h"

namespace vorlan::list_couple_moves_pdp_oracle_test {

using testing_search::StopAfter;
using Routes = std::vector<std::vector<std::int64_t>>;

// The most values a route may hold.
std::int64_t routeCap(int requests, int routes) { return 2 * ((requests + routes - 1) / routes + 1); }

class PdpSolver : public testing_ls::LsSolver {
public:
  std::uint32_t e(std::uint8_t op, std::initializer_list<std::uint32_t> operands) { return expression(op, operands); }

  // `requests` requests (pick-up 2r, delivery 2r + 1) at random points of
  // a grid over `routes` lists under a partition, each list holding at
  // most two requests more than an even share (so that the routes stay
  // long enough to be cut), the rounded distance minimised. With `guarded`, each request is kept in one route by
  // find(routes, p) == find(routes, d) and ordered on every route by
  // if(contains(route, p), index_of(route, p) < index_of(route, d), 1);
  // otherwise by contains(route, p) == contains(route, d) and
  // index_of(route, p) <= index_of(route, d) on every route.
  std::string write(std::mt19937& rng, int requests, int routes, bool guarded) {
    const int n = 2 * requests;
    std::uniform_int_distribution<int> coordinate(0, 100);
    std::vector<std::pair<int, int>> points(static_cast<std::size_t>(n) + 1);
    for (auto& p : points) p = {coordinate(rng), coordinate(rng)};
    const std::uint32_t matrix = testing_depot_route_terms::writeCustomerMatrix(*this, points);
    const auto [outArray, inArray] = testing_depot_route_terms::writeDepotLegs(*this, points);
    const std::uint32_t partition = model().createExpression(op::kPartition);
    const std::uint32_t family = model().createExpression(op::kArray);
    const std::uint32_t objective = model().createExpression(op::kSum);
    for (int k = 0; k < routes; ++k) {
      const std::uint32_t x = e(op::kList, {intConstant(n)});
      lists.push_back(x);
      model().addOperand(partition, x);
      model().addOperand(family, x);
      const std::uint32_t count = e(op::kCount, {x});
      model().addConstraint(e(op::kLeq, {count, intConstant(routeCap(requests, routes))}));
      model().addOperand(objective,
                         testing_depot_route_terms::writeRouteLength(*this, matrix, outArray, inArray, x, count));
    }
    model().addConstraint(partition);
    for (int r = 0; r < requests; ++r) {
      const std::uint32_t p = intConstant(2 * r);
      const std::uint32_t d = intConstant(2 * r + 1);
      if (guarded) model().addConstraint(e(op::kEq, {e(op::kFind, {family, p}), e(op::kFind, {family, d})}));
      for (const std::uint32_t x : lists) {
        const std::uint32_t pickUp = e(op::kIndexOf, {x, p});
        const std::uint32_t delivery = e(op::kIndexOf, {x, d});
        if (guarded) {
          model().addConstraint(
              e(op::kIf, {e(op::kContains, {x, p}), e(op::kLt, {pickUp, delivery}), intConstant(1)}));
        } else {
          model().addConstraint(e(op::kEq, {e(op::kContains, {x, p}), e(op::kContains, {x, d})}));
          model().addConstraint(e(op::kLeq, {pickUp, delivery}));
        }
      }
    }
    model().addObjective(objective, ObjectiveDirection::Minimize);
    std::ostringstream os;
    os << "requests=" << requests << " routes=" << routes << (guarded ? " find and guarded <" : " contains and <=");
    for (int c = 0; c <= n; ++c) os << " (" << points[c].first << "," << points[c].second << ")";
    return os.str();
  }

  std::vector<std::uint32_t> lists;
};

// Whether the routes hold every value once, every request in one route,
// pick-up first, and no more values than the cap: what the model states.
bool keepsRequests(const Routes& routes, int requests) {
  for (const auto& route : routes) {
    if (static_cast<std::int64_t>(route.size()) > routeCap(requests, static_cast<int>(routes.size()))) return false;
  }
  std::vector<int> routeOf(static_cast<std::size_t>(2 * requests), -1);
  std::vector<std::size_t> positionOf(static_cast<std::size_t>(2 * requests), 0);
  for (std::size_t k = 0; k < routes.size(); ++k) {
    for (std::size_t p = 0; p < routes[k].size(); ++p) {
      const std::int64_t v = routes[k][p];
      if (v < 0 || v >= 2 * requests || routeOf[static_cast<std::size_t>(v)] != -1) return false;
      routeOf[static_cast<std::size_t>(v)] = static_cast<int>(k);
      positionOf[static_cast<std::size_t>(v)] = p;
    }
  }
  for (int r = 0; r < requests; ++r) {
    const auto p = static_cast<std::size_t>(2 * r);
    if (routeOf[p] == -1 || routeOf[p] != routeOf[p + 1] || positionOf[p] >= positionOf[p + 1]) return false;
  }
  return true;
}

std::string text(const Routes& routes) {
  std::ostringstream os;
  for (const auto& route : routes) {
    os << "[";
    for (std::size_t i = 0; i < route.size(); ++i) os << (i ? " " : "") << route[i];
    os << "] ";
  }
  return os.str();
}

// Per move: applications that returned true, and those the model's
// evaluation found feasible.
struct Counts {
  int applied = 0;
  int feasible = 0;
};

// Oracle (fixed seed): every move gets 4000 applications, between which a
// feasible result is committed now and then. The model's evaluation finds
// a result feasible exactly when the routes keep every request whole and
// in order; a couple exchange from a feasible solution always does; a move
// that returns false leaves the lists unchanged, and so does the roll-back
// of a rejected one.
void runOracle(std::mt19937& rng, bool guarded, std::map<std::string, Counts>& counts) {
  PdpSolver solver;
  const int requests = 3 + static_cast<int>(rng() % 6);
  const int routes = 2 + static_cast<int>(rng() % 3);
  const std::string instance = solver.write(rng, requests, routes, guarded);
  SCOPED_TRACE(instance);
  solver.parameters().setInt("nbThreads", 1);
  LsEnvironment& environment = solver.close();
  std::vector<std::unique_ptr<SolverTask>> tasks = solver.createTasks(environment, 1, 1);
  LsSearchTask& task = PdpSolver::searchTask(tasks.front());
  Dag& dag = task.dag();
  ASSERT_NE(task.moveStructures().listMoveStructure, nullptr);
  ListMoveStructure& lms = *task.moveStructures().listMoveStructure;
  // One couple per request, pick-up first.
  ASSERT_NE(lms.coupleView().couples, nullptr);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
  for (int r = 0; r < requests; ++r) expected.emplace_back(2 * r, 2 * r + 1);
  ASSERT_EQ(lms.coupleView().couples->entries, expected);
  const std::vector<NodeIndex> lists = testing_depot_route_terms::listDecisions(dag);
  ASSERT_EQ(lists.size(), static_cast<std::size_t>(routes));
  {
    StopAfter stop(task.heuristic(), task.heuristic().nbIterations() + 1000);
    task.heuristic().addCallback(&stop);
    task.run();
    task.heuristic().removeCallback(&stop);
  }
  ASSERT_TRUE(dag.isFeasible());
  const auto routesOf = [&](bool committed) {
    Routes out;
    for (const NodeIndex l : lists) out.push_back(testing_depot_route_terms::listItems(dag, l, committed));
    return out;
  };

  struct Entry {
    std::string name;
    std::unique_ptr<Move> move;
  };
  std::vector<Entry> moves;
  moves.push_back({"MoveListCoupleExchange", buildMoveListCoupleExchange("MoveListCoupleExchange", 10, lms)});
  moves.push_back({"MoveListCoupleBlockExchange", buildMoveListBlockExchange("MoveListCoupleBlockExchange", 10, lms)});
  moves.push_back({"MoveListCrossExchange", buildMoveListCrossExchange("MoveListCrossExchange", 10, lms)});
  for (Entry& entry : moves) {
    SCOPED_TRACE(entry.name);
    Counts& c = counts[entry.name];
    for (int attempt = 0; attempt < 4000; ++attempt) {
      const Routes before = routesOf(true);
      const bool feasible = dag.isFeasible();
      if (!entry.move->apply(nullptr)) {
        ASSERT_EQ(routesOf(false), before) << "attempt " << attempt;
        dag.rollback();
        continue;
      }
      ++c.applied;
      dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
      const Routes after = routesOf(false);
      const bool evaluated = dag.commitEngine().tentativeSummary().violatedConstraints == 0;
      ASSERT_EQ(evaluated, keepsRequests(after, requests))
          << "attempt " << attempt << ": " << text(before) << "-> " << text(after);
      if (feasible && entry.name == "MoveListCoupleExchange") {
        ASSERT_TRUE(evaluated) << "attempt " << attempt << ": " << text(before) << "-> " << text(after);
      }
      if (evaluated) ++c.feasible;
      if (evaluated && rng() % 4 == 0) {
        dag.commit();
      } else {
        dag.rollback();
        ASSERT_EQ(routesOf(false), before) << "attempt " << attempt;
      }
    }
  }
}

TEST(ListCoupleMovesPdpOracleTest, EvaluationAgreesAndCouplesMoveWhole) {
  std::mt19937 rng(20270103);
  std::map<std::string, Counts> counts;
  for (int instance = 0; instance < 6; ++instance) {
    runOracle(rng, instance % 2 == 0, counts);
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (const auto& [name, c] : counts) {
    EXPECT_GT(c.feasible, 0) << name << ": " << c.applied << " applied";
  }
}

}  // namespace vorlan::list_couple_moves_pdp_oracle_test
