// Vehicle routing with time windows on a seeded 100-customer instance
// (Solomon-like: random coordinates, windows drawn around a reference plan
// that meets them, service 10, ten vehicles; see tests/api/TimeWindowModels.h):
// - the solve through the C interface for 60 s (the first argument
//   overrides the seconds, the second the seed): the distance, the lateness
//   sums and the solution status at the end;
// - best-insertion evaluations per second on the instance's own routing
//   structure: the same model written into the internal model, converted
//   into the presolve graph, its kernel model and routing structure built as
//   a search task builds them, every customer in turn taken out of the
//   reference plan and inserted back at its cheapest place, by distance alone
//   and with the route dimensions weighed.
//
// A plain program printing its figures; built with the project, run by hand.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "InternalModelWriter.h"
#include "api/TimeWindowModels.h"
#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/solution/Solution.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/routing/RoutingDimensions.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/BModel.h"
#include "presolve/Preprocessor.h"
#include "solver/parameters/BParameters.h"
#include "vorlan/vorlan.h"

namespace vorlan::time_windows_bench {

using Clock = std::chrono::steady_clock;
using test::time_window_models::TimeWindowInstance;
using test::time_window_models::TimeWindowModel;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using InternalWriter = bench::InternalModelWriter;

void solveThroughTheInterface(const TimeWindowInstance& t, int seconds) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "minlp", 0);
  vn_attrs_set_int(params, "timeLimit", seconds);
  const TimeWindowModel model = test::time_window_models::buildTimeWindowModel(o, t);
  vn_close(o);
  const Clock::time_point start = Clock::now();
  vn_solve(o);
  const double elapsed = secondsSince(start);
  VnLastError error;
  if (vn_check_last_error(&error)) {
    std::printf("solve failed: %s\n", error.message);
    vn_delete_optimizer(o);
    return;
  }
  VnSolution* solution = vn_best_solution(o);
  std::int64_t lateness = 0;
  std::int64_t home = 0;
  for (std::size_t v = 0; v < model.routes.size(); ++v) {
    lateness += vn_solution_int_value(solution, model.lateness[v]);
    home += vn_solution_int_value(solution, model.homeLateness[v]);
  }
  // The routes' times recomputed from the returned visits.
  std::int64_t checkedDistance = 0;
  std::int64_t checkedLateness = 0;
  int used = 0;
  for (const std::vector<int>& route : test::time_window_models::solutionRoutes(solution, model)) {
    const auto times = test::time_window_models::routeTimes(t, route);
    checkedDistance += times.distance;
    checkedLateness += times.lateness + times.homeLateness;
    used += route.empty() ? 0 : 1;
  }
  const char* status[] = {"inconsistent", "infeasible", "feasible", "optimal"};
  const int s = static_cast<int>(vn_solution_status(solution));
  std::printf("solve: %.1f s, %lld iterations, status %s, distance %lld (recomputed %lld), %d routes used\n", elapsed,
              static_cast<long long>(vn_attrs_get_llong(vn_stats(o), "nbIterations")),
              s >= 0 && s < 4 ? status[s] : "?", static_cast<long long>(vn_solution_int_value(solution, model.distance)),
              static_cast<long long>(checkedDistance), used);
  std::printf("solve: lateness %lld past the due times, %lld past the horizon (recomputed total %lld)\n",
              static_cast<long long>(lateness), static_cast<long long>(home), static_cast<long long>(checkedLateness));
  vn_delete_optimizer(o);
}

// The set-up a search task makes over the instance's kernel model.
struct Structures {
  explicit Structures(const TimeWindowInstance& t, std::uint32_t seed) : random(seed) {
    InternalWriter writer{&model};
    written = test::time_window_models::writeTimeWindowModel(writer, t);
    model.close();
    preprocessor = std::make_unique<Preprocessor>(model);
    preprocessor->convert(ConversionRequest{});
    preprocessor->exportNodeMap(nodeOf);
    parameters.registerParameters();
    construction = constructKernel(preprocessor->pdag(), parameters);
    buildSharedStructures(shared, *construction.kernel, parameters, *construction.rulesParameters,
                          construction.detection);
    dag = std::make_unique<Dag>(*construction.kernel, shared.rootSolution.get(), DagSettings{});
    structures = std::make_unique<MoveStructures>(*dag, random, shared);
    for (const int route : written.routes) lists.push_back(static_cast<NodeIndex>(nodeOf[route]));
  }

  // Writes the routes into the lists, evaluates and commits them.
  void assign(const std::vector<std::vector<int>>& routes) {
    for (std::size_t v = 0; v < lists.size(); ++v) {
      dag->clearList(lists[v]);
      if (v < routes.size()) {
        for (const int c : routes[v]) dag->appendListElement(lists[v], static_cast<double>(c));
      }
    }
    dag->evaluateUpToLevel(EvaluationRequest{construction.kernel->nbPriorities, false});
    dag->commit();
  }

  BModel model;
  TimeWindowModel written;
  std::unique_ptr<Preprocessor> preprocessor;
  std::vector<std::uint32_t> nodeOf;
  BParameters parameters{nullptr};
  KernelConstruction construction;
  LsSharedStructures shared;
  RandomGenerator random;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<MoveStructures> structures;
  std::vector<NodeIndex> lists;
};

// Every customer in turn taken out of its route of the plan and inserted
// back at its cheapest place over all routes, the move rolled back, for
// about `seconds`; the positions evaluated per second.
void timeInsertions(Structures& s, const TimeWindowInstance& t, std::uint32_t mode, double seconds) {
  ListMoveStructure& lists = *s.structures->listMoveStructure;
  std::vector<std::uint32_t> routeOf(t.size(), 0);
  for (std::size_t v = 0; v < t.plan.size(); ++v) {
    for (const int c : t.plan[v]) routeOf[c] = static_cast<std::uint32_t>(v);
  }
  std::int64_t evaluations = 0;
  std::int64_t dimensionEvaluations = 0;
  std::int64_t insertions = 0;
  std::int64_t infinite = 0;  // placed where the distance is infinite
  double gained = 0.0;
  const Clock::time_point start = Clock::now();
  while (secondsSince(start) < seconds) {
    for (int c = 0; c < t.size(); ++c) {
      ListBestInsertion insertion(lists, s.lists[0], mode);
      for (std::size_t v = 1; v < s.lists.size(); ++v) insertion.addList(s.lists[v]);
      s.dag->removeListElement(s.lists[routeOf[c]], static_cast<double>(c));
      BestInsertionState state(insertion);
      if (insertion.evaluate(static_cast<std::uint32_t>(c), state)) {
        ++insertions;
        if (std::isfinite(state.best.cost)) {
          gained += state.best.cost;
        } else {
          ++infinite;
          if (infinite == 1) {
            std::printf("  customer %d placed at an infinite cost: list %u position %u, dimension cost %g\n", c,
                        state.best.list, state.best.position,
                        state.best.dimensionCost ? *state.best.dimensionCost : -1.0);
          }
        }
      }
      s.dag->rollback();
      evaluations += insertion.evaluationCount();
      dimensionEvaluations += insertion.dimensionEvaluationCount();
    }
  }
  const double elapsed = secondsSince(start);
  std::printf("insertion (mode %u): %lld rounds of one customer in %.2f s, %.3g position evaluations/s, "
              "%.3g dimension evaluations/s, %lld placed (%lld at an infinite distance cost), mean finite cost %.2f\n",
              mode, static_cast<long long>(insertions), elapsed, static_cast<double>(evaluations) / elapsed,
              static_cast<double>(dimensionEvaluations) / elapsed, static_cast<long long>(insertions),
              static_cast<long long>(infinite),
              insertions > infinite ? gained / static_cast<double>(insertions - infinite) : 0.0);
}

int run(int seconds, std::uint32_t seed) {
  constexpr int kCustomers = 100;
  constexpr int kVehicles = 10;
  const TimeWindowInstance t = test::time_window_models::randomInstance(seed, kCustomers, kVehicles);
  std::int64_t planDistance = 0;
  for (const std::vector<int>& route : t.plan) planDistance += test::time_window_models::routeTimes(t, route).distance;
  std::printf("time-window routing: seed %u, %d customers, %d vehicles, horizon %lld, reference plan distance %lld\n",
              seed, t.size(), t.vehicles, static_cast<long long>(t.horizon), static_cast<long long>(planDistance));

  Structures s(t, seed);
  s.shared.routingStructure->dimensions().printReport(&std::cout);
  s.assign(t.plan);
  std::printf("reference plan in the kernel model: %s\n", s.dag->isFeasible() ? "feasible" : "infeasible");
  timeInsertions(s, t, 0, 2.0);
  timeInsertions(s, t, 1, 2.0);

  solveThroughTheInterface(t, seconds);
  return 0;
}

}  // namespace vorlan::time_windows_bench

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const auto seed = static_cast<std::uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20260701UL);
  return vorlan::time_windows_bench::run(seconds, seed);
}
