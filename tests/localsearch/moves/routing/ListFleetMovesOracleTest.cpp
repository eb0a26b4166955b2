// The moves into empty lists, the exchanges between list groups, the split,
// the merge and the share-and-split on capacitated routing models (one or
// several depots) closed through the solver, over the structures of a real
// search task.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "localsearch/LsSearchTask.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/FleetRoutingModels.h"
#include "localsearch/moves/list/ListCapacityMoves.h"
#include "localsearch/moves/routing/ListFleetMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/search/Heuristic.h"
#include "localsearch/search/HeuristicFixture.h"

namespace vorlan::list_fleet_moves_oracle_test {

using testing_fleet::FleetSolver;
using testing_fleet::Routes;
using testing_search::StopAfter;

struct Entry {
  std::string name;
  std::unique_ptr<Move> move;
};

std::vector<Entry> buildMoves(ListMoveStructure& lms, OccurrenceTracker& tracker) {
  std::vector<Entry> out;
  // The split first: the small routes it leaves give the merge work.
  out.push_back({"MoveListSplitWithCapacity", buildMoveListSplitWithCapacity("MoveListSplitWithCapacity", 2, lms)});
  out.push_back({"MoveListMergeWithCapacity", buildMoveListMergeWithCapacity("MoveListMergeWithCapacity", 2, lms)});
  out.push_back({"MoveListTransferToEmpty", buildMoveListTransferToEmpty("MoveListTransferToEmpty", 2, 50, lms, tracker)});
  out.push_back({"MoveListTrToEmptyShiftFull",
                 buildMoveListTrToEmptyShiftFull("MoveListTrToEmptyShiftFull", 2, 50, lms, tracker)});
  out.push_back({"MoveListTrToEmptyShiftSmall",
                 buildMoveListTrToEmptyShiftSmall("MoveListTrToEmptyShiftSmall", 2, 50, lms, tracker, 4)});
  out.push_back({"MoveListExchange", buildMoveListExchange("MoveListExchange", 2, 50, lms, tracker)});
  out.push_back({"MoveListExchangeShiftFull",
                 buildMoveListExchangeShiftFull("MoveListExchangeShiftFull", 2, 50, lms, tracker)});
  out.push_back({"MoveListExchangeShiftSmall",
                 buildMoveListExchangeShiftSmall("MoveListExchangeShiftSmall", 2, 50, lms, tracker, 4)});
  out.push_back({"MoveListShareAndSplit",
                 buildMoveListShareAndSplit("MoveListShareAndSplit", 1, 50, lms, ListIntervalConstraint{1, 1, 2, 0, 0})});
  return out;
}

// Applications that returned true, by move name, over every instance.
using AppliedCounts = std::map<std::string, int>;

// One instance: 10 to 60 customers over 2 to 8 routes and 1 to 3 depots,
// searched for a while; then every move gets 10^4 applications between
// which the solution is committed now and then. A move that returns true
// on a feasible solution keeps every customer in exactly one route; one
// that returns false leaves the lists unchanged, and so does the roll-back
// of a rejected one.
void runOracle(std::mt19937& rng, int instance, AppliedCounts& counts) {
  FleetSolver solver;
  const int n = 10 + static_cast<int>(rng() % 51);
  const int routes = 2 + static_cast<int>(rng() % 7);
  const int depots = 1 + static_cast<int>(rng() % std::min(3, routes));
  // One instance in three counts the routes in use, which leaves some
  // empty; one in three has a capacity of 60% of the total demand and
  // starts from small routes, which the merge joins.
  const bool countUsed = instance % 3 == 1;
  const double share = instance % 3 == 2 ? 0.6 : 0.0;
  const std::string text = solver.write(rng, n, routes, depots, countUsed, 0, share);
  SCOPED_TRACE(text);
  std::cout << "instance " << instance << ": " << n << " customers, " << routes << " routes, " << depots
            << (depots == 1 ? " depot" : " depots") << (countUsed ? ", routes in use counted" : "")
            << (share > 0.0 ? ", capacity 60% of the demand" : "") << "\n";
  solver.parameters().setInt("nbThreads", 1);
  LsEnvironment& environment = solver.close();
  std::vector<std::unique_ptr<SolverTask>> tasks = solver.createTasks(environment, 1, 1);
  LsSearchTask& task = FleetSolver::searchTask(tasks.front());
  Dag& dag = task.dag();
  MoveStructures& structures = task.moveStructures();
  ASSERT_NE(structures.listMoveStructure, nullptr);
  ListMoveStructure& lms = *structures.listMoveStructure;
  ASSERT_EQ(FleetSolver::routeLists(dag).size(), static_cast<std::size_t>(routes));
  // One list group per depot.
  EXPECT_EQ(ListGroups(lms.routing()).nbGroups(), static_cast<std::uint32_t>(depots));
  if (share > 0.0) {
    // Small routes, customer c in route c mod used: the merge has routes
    // to join (the search would leave none that fit together, and the
    // split puts a route's values back into one route by cheapest
    // insertion).
    // Two routes stay empty when there are four or more.
    const int used = std::max(2, routes - 2);
    Routes start(static_cast<std::size_t>(routes));
    for (int c = 0; c < n; ++c) start[static_cast<std::size_t>(c % used)].push_back(c);
    FleetSolver::assign(dag, start);
  } else {
    StopAfter stop(task.heuristic(), task.heuristic().nbIterations() + 3000);
    task.heuristic().addCallback(&stop);
    task.run();
    task.heuristic().removeCallback(&stop);
  }
  ASSERT_TRUE(dag.isFeasible());

  std::vector<Entry> moves = buildMoves(lms, lms.context().tracker());
  // The moves take turns in a shuffled order, so that the routes the split
  // leaves small are there for the merge and the routes it empties for
  // the split.
  std::vector<std::size_t> schedule;
  for (std::size_t m = 0; m < moves.size(); ++m) schedule.insert(schedule.end(), 10000, m);
  std::shuffle(schedule.begin(), schedule.end(), rng);
  std::vector<int> applied(moves.size(), 0);
  std::vector<int> committedMoves(moves.size(), 0);
  for (std::size_t attempt = 0; attempt < schedule.size(); ++attempt) {
    const std::size_t m = schedule[attempt];
    Entry& entry = moves[m];
    const Routes before = FleetSolver::routesOf(dag, true);
    const bool feasible = dag.isFeasible();
    if (!entry.move->apply(nullptr)) {
      ASSERT_EQ(FleetSolver::routesOf(dag, false), before) << entry.name << " attempt " << attempt;
      dag.rollback();
      continue;
    }
    ++applied[m];
    const Routes after = FleetSolver::routesOf(dag, false);
    ASSERT_NE(after, before) << entry.name << " attempt " << attempt << " reported a change";
    if (feasible) {
      std::vector<int> seen(static_cast<std::size_t>(n), 0);
      for (const auto& route : after) {
        for (const std::int64_t c : route) {
          ASSERT_TRUE(c >= 0 && c < n) << entry.name << " attempt " << attempt;
          ++seen[static_cast<std::size_t>(c)];
        }
      }
      for (int c = 0; c < n; ++c) {
        ASSERT_EQ(seen[static_cast<std::size_t>(c)], 1) << entry.name << " customer " << c << " attempt " << attempt;
      }
    }
    dag.evaluateUpToLevel(EvaluationRequest{dag.kernel().nbPriorities, false});
    if (dag.commitEngine().tentativeSummary().violatedConstraints == 0 && rng() % 4 == 0) {
      dag.commit();
      ASSERT_EQ(FleetSolver::routesOf(dag, true), after) << entry.name << " attempt " << attempt;
      ++committedMoves[m];
    } else {
      dag.rollback();
      ASSERT_EQ(FleetSolver::routesOf(dag, false), before) << entry.name << " attempt " << attempt;
    }
  }
  for (std::size_t m = 0; m < moves.size(); ++m) {
    counts[moves[m].name] += applied[m];
    std::cout << moves[m].name << ": " << applied[m] << " applied, " << committedMoves[m] << " committed\n";
  }
}

TEST(ListFleetMovesOracleTest, OracleEveryCustomerInExactlyOneRoute) {
  std::mt19937 rng(20261231);
  AppliedCounts counts;
  for (int instance = 0; instance < 6; ++instance) {
    runOracle(rng, instance, counts);
    if (::testing::Test::HasFatalFailure()) return;
  }
  for (const auto& [name, applied] : counts) {
    // Under a partition no two routes share a value.
    if (name == "MoveListShareAndSplit") {
      EXPECT_EQ(applied, 0);
    } else {
      EXPECT_GT(applied, 0) << name;
    }
  }
}

}  // namespace vorlan::list_fleet_moves_oracle_test
