// The ejection chains and the couple and block exchanges on capacitated
// routing models built and closed through the solver, over the structures
// of a real search task.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "localsearch/LsSearchTask.h"
#include "localsearch/LsSolverFixture.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/DepotRouteTerms.h"
#include "localsearch/moves/packing/CollectionEjectionChainWeight.h"
#include "localsearch/moves/routing/ListCoupleMoves.h"
#include "localsearch/moves/list/ListEjectionChainMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/Pool.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"

namespace vorlan::list_chain_moves_oracle_test {

using testing_search::StopAfter;
using Routes = std::vector<std::vector<std::int64_t>>;

// Writes one random routing model into the solver. The model has to be written before the solver
// is closed, and once per solver object, because the lists accumulate.
class CvrpSolver : public testing_ls::LsSolver {
public:
  std::uint32_t e(std::uint8_t op, std::initializer_list<std::uint32_t> operands) { return expression(op, operands); }

  // Random points on a grid, rounded distances, demands 1 .. 9 and
  // `routes` lists of one capacity with a third of slack.
  std::string writeRandomCvrp(std::mt19937& rng, int n, int routes) {
    std::uniform_int_distribution<int> coordinate(0, 100);
    std::uniform_int_distribution<int> demand(1, 9);
    // One point more than there are customers, for the depot.
    std::vector<std::pair<int, int>> points(static_cast<std::size_t>(n) + 1);
    for (auto& p : points) p = {coordinate(rng), coordinate(rng)};
    std::vector<std::int64_t> demands(static_cast<std::size_t>(n));
    std::int64_t total = 0;
    // The inner assignment runs first, so each demand is stored and then added to the total.
    for (auto& d : demands) total += d = demand(rng);
    // About one and a half times the average load. With a total of 50 over 2 routes, 150 / 4 gives
    // 37 and the capacity is 38. The floor of 9 lets the largest possible demand fit in a route: a
    // total of 40 over 8 routes would give 8 otherwise.
    const std::int64_t capacity = std::max<std::int64_t>(9, (3 * total) / (2 * routes) + 1);
    const std::uint32_t matrix = testing_depot_route_terms::writeCustomerMatrix(*this, points);
    const std::uint32_t demandArray = model().createIntConstArray(demands.data(), static_cast<std::uint32_t>(n));
    const auto [outArray, inArray] = testing_depot_route_terms::writeDepotLegs(*this, points);
    const std::uint32_t a = model().createExpression(op::kArgument);
    // Maps a customer to its demand. It is created once, outside the loop, and shared by the load
    // sums of all routes.
    const std::uint32_t demandOf = e(op::kLambdaFunction, {a, e(op::kAt, {demandArray, a})});
    const std::uint32_t partition = model().createExpression(op::kPartition);
    const std::uint32_t objective = model().createExpression(op::kSum);
    for (int k = 0; k < routes; ++k) {
      const std::uint32_t x = e(op::kList, {intConstant(n)});
      lists.push_back(x);
      model().addOperand(partition, x);
      const std::uint32_t count = e(op::kCount, {x});
      model().addOperand(objective,
                         testing_depot_route_terms::writeRouteLength(*this, matrix, outArray, inArray, x, count));
      // The load is the sum of the lambda over the values of the list, so an empty route has load
      // 0 and meets the bound.
      model().addConstraint(e(op::kLeq, {e(op::kSum, {x, demandOf}), intConstant(capacity)}));
    }
    // By now every route is an operand of the partition, which makes each customer belong to
    // exactly one of them.
    model().addConstraint(partition);
    model().addObjective(objective, ObjectiveDirection::Minimize);
    std::ostringstream os;
    os << "n=" << n << " routes=" << routes << " capacity=" << capacity;
    for (int c = 0; c <= n; ++c) os << " (" << points[c].first << "," << points[c].second << ")";
    return os.str();
  }

  std::vector<std::uint32_t> lists;
};

// Oracle (fixed seed): random instances of 10 to 60 customers over 2 to 8
// routes; every move gets 10^4 applications between which the solution is
// committed now and then. A move that returns true on a feasible solution
// keeps every customer in exactly one route; one that returns false leaves
// the lists unchanged, and so does the roll-back of a rejected one.
// Applications that returned true, by move name, over every instance.
using AppliedCounts = std::map<std::string, int>;

// Runs one instance from model to moves. A failed ASSERT leaves just this function, so the caller
// has to look for fatal failures itself.
void runOracle(std::mt19937& rng, AppliedCounts& counts) {
  CvrpSolver solver;
  const int n = 10 + static_cast<int>(rng() % 51);
  const int routes = 2 + static_cast<int>(rng() % 7);
  const std::string instance = solver.writeRandomCvrp(rng, n, routes);
  SCOPED_TRACE(instance);
  solver.parameters().setInt("nbThreads", 1);
  LsEnvironment& environment = solver.close();
  std::vector<std::unique_ptr<SolverTask>> tasks = solver.createTasks(environment, 1, 1);
  LsSearchTask& task = CvrpSolver::searchTask(tasks.front());
  Dag& dag = task.dag();
  MoveStructures& structures = task.moveStructures();
  // Both structures are dereferenced below, so a null one has to end the run here.
  ASSERT_NE(structures.listMoveStructure, nullptr);
  ASSERT_NE(structures.collectionPacking, nullptr);
  ListMoveStructure& lms = *structures.listMoveStructure;
  const std::vector<NodeIndex> routeLists = testing_depot_route_terms::listDecisions(dag);
  ASSERT_EQ(routeLists.size(), static_cast<std::size_t>(routes));
  {
    // A short search supplies the starting routes. The callback lives on the stack of this block
    // and is therefore removed before the block ends.
    StopAfter stop(task.heuristic(), task.heuristic().nbIterations() + 3000);
    task.heuristic().addCallback(&stop);
    task.run();
    task.heuristic().removeCallback(&stop);
  }
  // The customer count further down is checked only from a feasible solution, so the walk has to
  // start from one.
  ASSERT_TRUE(dag.isFeasible());
  // The list ejection chain is in the task's pool; without detected couples
  // the couple, block and cross exchanges are not.
  {
    std::vector<std::string> names;
    Pool& pool = task.heuristic().pool();
    for (std::size_t i = 0; i < pool.size(); ++i) names.push_back(pool.at(i).name());
    const auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    EXPECT_TRUE(has("MoveListEjectionChain"));
    EXPECT_FALSE(has("MoveListCoupleExchange"));
    EXPECT_FALSE(has("MoveListCrossExchange"));
  }

  // Reads the committed contents for true and the tentative ones, which a move has just written,
  // for false. Routes keep the order of routeLists, so two results can be compared directly.
  const auto routesOf = [&](bool committed) {
    Routes out;
    for (const NodeIndex l : routeLists) out.push_back(testing_depot_route_terms::listItems(dag, l, committed));
    return out;
  };
  // Couples: consecutive customers of the current routes.
  ListCouples couples;
  for (const auto& route : routesOf(true)) {
    // The step of two keeps couples disjoint: a route 4 7 1 9 3 gives (4,7) and (1,9), and 3 stays
    // single.
    for (std::size_t i = 0; i + 1 < route.size(); i += 2) {
      couples.entries.emplace_back(static_cast<std::uint32_t>(route[i]), static_cast<std::uint32_t>(route[i + 1]));
    }
  }
  ASSERT_GE(couples.entries.size(), 2u);
  // The view points at the local couples, which are declared before the moves and so outlive them.
  lms.coupleView().couples = &couples;

  struct Entry {
    std::string name;
    std::unique_ptr<Move> move;
  };
  std::vector<Entry> moves;
  moves.push_back({"MoveListEjectionChain", buildMoveListEjectionChain("MoveListEjectionChain", 10, 50, 4, lms)});
  // Two modes by four sizes give eight chains. Size and mode go into the name, for example
  // MoveListEjectionChainWeight_4R, because the counts are keyed by it.
  for (const std::int32_t mode : {MoveCollectionEjectionChainWeight::kRandomReceivers,
                                  MoveCollectionEjectionChainWeight::kNeighborReceivers}) {
    for (const std::uint32_t size : {2u, 4u, 6u, 10u}) {
      const std::string name = "MoveListEjectionChainWeight_" + std::to_string(size) + (mode == 0 ? "R" : "N");
      moves.push_back({name, buildMoveCollectionEjectionChainWeight(name, 10, size,
                                                                   MoveCollectionEjectionChainWeight::kLists,
                                                                   *structures.collectionPacking, mode)});
    }
  }
  // The couples stay as first collected while the moves tried earlier commit changes, so the two
  // customers of a couple need not be neighbours any more when these moves run.
  moves.push_back({"MoveListCoupleExchange", buildMoveListCoupleExchange("MoveListCoupleExchange", 10, lms)});
  moves.push_back({"MoveListCoupleBlockExchange", buildMoveListBlockExchange("MoveListCoupleBlockExchange", 10, lms)});

  for (Entry& entry : moves) {
    SCOPED_TRACE(entry.name);
    int applied = 0;
    int committedMoves = 0;
    for (int attempt = 0; attempt < 10000; ++attempt) {
      // Taken from the committed state before the move runs; it is the reference for both the
      // refusal check and the rollback check.
      const Routes before = routesOf(true);
      const bool feasible = dag.isFeasible();
      if (!entry.move->apply(nullptr)) {
        // Compared before the rollback on purpose: a refusing move must itself leave the tentative
        // lists equal to the committed ones.
        ASSERT_EQ(routesOf(false), before) << "attempt " << attempt;
        dag.rollback();
        continue;
      }
      ++applied;
      if (feasible) {
        std::vector<int> seen(static_cast<std::size_t>(n), 0);
        for (const auto& route : routesOf(false)) {
          for (const std::int64_t c : route) {
            // The range check comes before the value is used as an index into the counters.
            ASSERT_TRUE(c >= 0 && c < n) << "attempt " << attempt;
            ++seen[static_cast<std::size_t>(c)];
          }
        }
        // A count of 0 means the move lost the customer, and 2 that it duplicated it.
        for (int c = 0; c < n; ++c) ASSERT_EQ(seen[static_cast<std::size_t>(c)], 1) << "customer " << c;
      }
      // The summary read next describes the tentative state, so the effects of the move are
      // evaluated first.
      dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
      // About one in four results without a violated constraint is committed. The objective is not
      // consulted, so the walk also accepts longer routes and reaches varied solutions. The random
      // draw happens only when no constraint is violated.
      if (dag.commitEngine().tentativeSummary().violatedConstraints == 0 && rng() % 4 == 0) {
        dag.commit();
        ++committedMoves;
      } else {
        dag.rollback();
        ASSERT_EQ(routesOf(false), before) << "attempt " << attempt;
      }
    }
    // The addition creates the entry even when nothing was applied, so the final check also sees a
    // move that stayed at 0.
    counts[entry.name] += applied;
    std::cout << entry.name << ": " << applied << " applied, " << committedMoves << " committed\n";
  }
}

// One generator runs through the three instances, so each differs from the last while the whole
// sequence stays repeatable.
TEST(ListChainMovesOracleTest, OracleEveryCustomerInExactlyOneRoute) {
  std::mt19937 rng(20261231);
  AppliedCounts counts;
  for (int instance = 0; instance < 3; ++instance) {
    runOracle(rng, counts);
    // Stops at the first broken instance, since the later ones would continue from a different
    // point of the random sequence.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // The counts are summed over the instances, so a move may find nothing in one of them as long as
  // it applies in another.
  for (const auto& [name, applied] : counts) EXPECT_GT(applied, 0) << name;
}

}  // namespace vorlan::list_chain_moves_oracle_test
