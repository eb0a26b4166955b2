// Ejection chains on an integer transport problem of 200 sources and 200
// sinks: supplies and demands drawn in [10, 100] (the supplies then scaled
// to 1.1 times the total demand), unit costs in [1, 100], x[i][j] in
// [0, min(supply i, demand j)], each supply a "<=" and each demand an
// equality, the total cost minimized. A plain program that prints two
// tables:
//
//   1. Attempts per second of 3-ChainPathInt and 4-ChainCycleInt alone on the
//      kernel model, from the committed north-west corner plan (feasible,
//      every demand met): one attempt is apply, an evaluation up to the
//      objective's level when the chain moved, and a rollback. The targeting
//      manager has the search's modules, so at targeting level 5 half of the
//      attempts start from the objective's walk. "applied" is the share of
//      attempts that found a balanced chain, "better" the share of them that
//      lowered the cost while keeping the plan feasible.
//   2. The cost one local-search task reaches through the C interface after
//      the given time ("minlp" 0, one thread), with "targetingLevel" 0 and 5,
//      beside the optimum the mixed-integer engine proves (the transport
//      matrix is totally unimodular: its linear relaxation is integral).
//
// Usage: ls_chain_bench [seconds per search, default 20] [seconds per move,
// default 3].

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/LsSharedStructures.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/ChainMoves.h"
#include "localsearch/moves/MoveFactory.h"
#include "localsearch/rules/RulesNetworkParameters.h"
#include "model/NodeKinds.h"
#include "solver/parameters/BParameters.h"
#include "vorlan/vorlan.h"

namespace vorlan {
namespace ls_chain_bench {

using Clock = std::chrono::steady_clock;

constexpr int kSources = 200;
constexpr int kSinks = 200;

struct Transport {
  std::vector<std::int64_t> supply;
  std::vector<std::int64_t> demand;
  std::vector<std::int64_t> cost;  // row-major, kSources x kSinks

  std::int64_t bound(int i, int j) const { return std::min(supply[i], demand[j]); }
  std::int64_t unitCost(int i, int j) const { return cost[static_cast<std::size_t>(i) * kSinks + j]; }
};

Transport drawTransport() {
  std::mt19937 random(20250611);
  std::uniform_int_distribution<int> amount(10, 100);
  std::uniform_int_distribution<int> price(1, 100);
  Transport t;
  std::int64_t totalDemand = 0;
  for (int j = 0; j < kSinks; ++j) {
    t.demand.push_back(amount(random));
    totalDemand += t.demand.back();
  }
  std::int64_t totalSupply = 0;
  for (int i = 0; i < kSources; ++i) {
    t.supply.push_back(amount(random));
    totalSupply += t.supply.back();
  }
  const double scale = 1.1 * static_cast<double>(totalDemand) / static_cast<double>(totalSupply);
  for (std::int64_t& s : t.supply) s = static_cast<std::int64_t>(std::ceil(static_cast<double>(s) * scale));
  for (int k = 0; k < kSources * kSinks; ++k) t.cost.push_back(price(random));
  return t;
}

// The north-west corner plan: sinks filled in order from the sources in
// order. Every demand is met, no supply exceeded, no bound broken.
std::vector<std::int64_t> northWestCorner(const Transport& t) {
  std::vector<std::int64_t> x(static_cast<std::size_t>(kSources) * kSinks, 0);
  std::vector<std::int64_t> left = t.supply;
  int i = 0;
  for (int j = 0; j < kSinks; ++j) {
    std::int64_t needed = t.demand[j];
    while (needed > 0) {
      const std::int64_t sent = std::min(needed, left[i]);
      x[static_cast<std::size_t>(i) * kSinks + j] += sent;
      left[i] -= sent;
      needed -= sent;
      if (left[i] == 0) ++i;
    }
  }
  return x;
}

// ---------------------------------------------------------------------------
// The chain moves alone on the kernel model.

// Nodes: the decisions (row-major), the supply sums, the demand sums, the
// minimized cost.
KernelDag transportKernel(const Transport& t) {
  const std::uint32_t n = kSources * kSinks;
  const std::uint32_t firstSupply = n;
  const std::uint32_t firstDemand = n + kSources;
  const std::uint32_t cost = n + kSources + kSinks;
  const std::uint32_t nbNodes = cost + 1;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  KernelDagBuilder b;
  b.kinds.assign(n, kind::kInteger);
  b.kinds.resize(cost, kind::kSum);
  b.kinds.push_back(kind::kScalarSum);
  b.valueTypes.assign(nbNodes, KernelDag::kIntegerType);
  b.lowerBounds.assign(nbNodes, 0);
  b.upperBounds.assign(nbNodes, 0);
  b.children.resize(nbNodes);
  b.coefficients.resize(nbNodes);
  b.keepMarks.assign(nbNodes, 0);
  for (int i = 0; i < kSources; ++i) {
    for (int j = 0; j < kSinks; ++j) {
      const std::uint32_t x = static_cast<std::uint32_t>(i) * kSinks + static_cast<std::uint32_t>(j);
      b.upperBounds[x] = static_cast<double>(t.bound(i, j));
      b.children[firstSupply + i].push_back(x);
      b.children[firstDemand + j].push_back(x);
      b.children[cost].push_back(x);
      b.coefficients[cost].push_back(static_cast<double>(t.unitCost(i, j)));
    }
  }
  for (int i = 0; i < kSources; ++i) {
    b.upperBounds[firstSupply + i] = static_cast<double>(t.supply[i]);
    b.keepMarks[firstSupply + i] = 1;
    b.constraints.push_back(firstSupply + i);
  }
  for (int j = 0; j < kSinks; ++j) {
    b.lowerBounds[firstDemand + j] = b.upperBounds[firstDemand + j] = static_cast<double>(t.demand[j]);
    b.keepMarks[firstDemand + j] = 1;
    b.constraints.push_back(firstDemand + j);
  }
  b.lowerBounds[cost] = -kInf;
  b.upperBounds[cost] = kInf;
  b.objectives.push_back(cost);
  b.objectiveDirections.push_back(0);
  b.failable.resize(nbNodes);
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

struct MoveRate {
  double attemptsPerSecond = 0;
  double applied = 0;  // share of the attempts
  double better = 0;   // share of the applied attempts
};

// One move's rate from the committed north-west corner plan; `make` builds
// the move over the structures.
template <class Make>
MoveRate measureMove(const Transport& t, Make make, double seconds) {
  KernelDag kernel = transportKernel(t);
  BParameters parameters(nullptr);
  parameters.registerParameters();
  RulesNetworkParameters rulesParameters;
  StructureDetection detection;
  LsSharedStructures shared;
  buildSharedStructures(shared, kernel, parameters, rulesParameters, detection);
  Dag dag(kernel, nullptr, DagSettings{});
  const std::vector<std::int64_t> plan = northWestCorner(t);
  for (NodeIndex x = 0; x < plan.size(); ++x) dag.setScalarValue(x, static_cast<double>(plan[x]));
  dag.commit();
  dag.setOptimizedPriority(1);
  const NodeIndex cost = kSources * kSinks + kSources + kSinks;
  const double startCost = dag.value(cost);
  RandomGenerator random(7);
  MoveStructures structures(dag, random, shared);
  std::unique_ptr<Move> move = make(structures);

  std::uint64_t attempts = 0;
  std::uint64_t applied = 0;
  std::uint64_t better = 0;
  const Clock::time_point begin = Clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    for (int k = 0; k < 1024; ++k) {
      if (move->apply(nullptr)) {
        ++applied;
        // A feasibility pass: false at the first violated constraint.
        if (dag.evaluateUpToLevel({1, true}) && dag.tValue(cost) < startCost) ++better;
      }
      move->onOutcome(MoveOutcome::Rejected, false);
    }
    attempts += 1024;
    elapsed = Clock::now() - begin;
  } while (elapsed.count() < seconds);
  MoveRate rate;
  rate.attemptsPerSecond = static_cast<double>(attempts) / elapsed.count();
  rate.applied = static_cast<double>(applied) / static_cast<double>(attempts);
  rate.better = applied == 0 ? 0 : static_cast<double>(better) / static_cast<double>(applied);
  return rate;
}

// ---------------------------------------------------------------------------
// Through the C interface.

struct SearchResult {
  std::int64_t cost = 0;
  long long iterations = 0;
  bool feasible = false;
};

// One solve of `seconds` on one thread; `minlp` 0 leaves the local search
// alone, `targetingLevel` -1 keeps its default.
SearchResult solveTransport(const Transport& t, int seconds, int minlp, int targetingLevel) {
  VnOptimizer* o = vn_create_optimizer();
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "nbThreads", 1);
  vn_attrs_set_int(params, "timeLimit", seconds);
  vn_attrs_set_int(params, "minlp", minlp);
  if (targetingLevel >= 0) vn_attrs_set_int(params, "targetingLevel", targetingLevel);
  std::vector<int> x(static_cast<std::size_t>(kSources) * kSinks);
  std::vector<int> terms(x.size());
  for (int i = 0; i < kSources; ++i) {
    for (int j = 0; j < kSinks; ++j) {
      const std::size_t k = static_cast<std::size_t>(i) * kSinks + j;
      x[k] = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0),
                                    vn_create_int_constant(o, t.bound(i, j)));
      terms[k] = vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_int_constant(o, t.unitCost(i, j)), x[k]);
    }
    const int shipped = vn_create_expression_n(o, VN_OPERATOR_SUM, &x[static_cast<std::size_t>(i) * kSinks], kSinks);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, shipped, vn_create_int_constant(o, t.supply[i])));
  }
  std::vector<int> column(kSources);
  for (int j = 0; j < kSinks; ++j) {
    for (int i = 0; i < kSources; ++i) column[i] = x[static_cast<std::size_t>(i) * kSinks + j];
    const int received = vn_create_expression_n(o, VN_OPERATOR_SUM, column.data(), kSources);
    vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_EQ, received, vn_create_int_constant(o, t.demand[j])));
  }
  const int cost = vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
  vn_add_objective(o, cost, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  vn_solve(o);
  if (vn_check_last_error(nullptr)) {
    std::fprintf(stderr, "the solve failed\n");
    std::exit(1);
  }
  SearchResult result;
  VnSolution* best = vn_best_solution(o);
  result.feasible = vn_solution_status(best) >= VN_SOLUTION_STATUS_FEASIBLE;
  result.cost = vn_solution_int_value(best, cost);
  result.iterations = vn_attrs_get_llong(vn_stats(o), "nbIterations");
  vn_delete_optimizer(o);
  return result;
}

}  // namespace ls_chain_bench
}  // namespace vorlan

using namespace vorlan;
using namespace vorlan::ls_chain_bench;

int main(int argc, char** argv) {
  const int searchSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const double moveSeconds = argc > 2 ? std::max(0.1, std::atof(argv[2])) : 3.0;
  const Transport t = drawTransport();

  std::printf("Chain moves alone, %d x %d integer transport, from the north-west corner plan\n", kSources, kSinks);
  std::printf("  %-18s %9s %14s %9s %9s\n", "move", "targeting", "attempts/s", "applied", "better");
  for (const std::uint32_t level : {0u, 5u}) {
    const std::uint32_t rate = 10 * level;
    const MoveRate path = measureMove(
        t,
        [rate](MoveStructures& s) -> std::unique_ptr<Move> {
          return std::make_unique<MoveChainPath<long long>>(3, 1, rate, s.basicMoveStructure, s.targeting);
        },
        moveSeconds);
    std::printf("  %-18s %9u %14.0f %8.1f%% %8.1f%%\n", "3-ChainPathInt", level, path.attemptsPerSecond,
                100 * path.applied, 100 * path.better);
    const MoveRate cycle = measureMove(
        t,
        [rate](MoveStructures& s) -> std::unique_ptr<Move> {
          return std::make_unique<MoveChainCycle<long long>>(4, 1, rate, s.basicMoveStructure, s.targeting);
        },
        moveSeconds);
    std::printf("  %-18s %9u %14.0f %8.1f%% %8.1f%%\n", "4-ChainCycleInt", level, cycle.attemptsPerSecond,
                100 * cycle.applied, 100 * cycle.better);
  }

  std::printf("\nOne local-search task for %d s through the C interface (\"minlp\" 0)\n", searchSeconds);
  std::printf("  %-24s %14s %14s %9s\n", "targetingLevel", "cost", "iterations", "feasible");
  for (const int level : {0, 5}) {
    const SearchResult r = solveTransport(t, searchSeconds, 0, level);
    std::printf("  %-24d %14lld %14lld %9s\n", level, static_cast<long long>(r.cost), r.iterations,
                r.feasible ? "yes" : "no");
  }
  const SearchResult proven = solveTransport(t, searchSeconds, 1, -1);
  std::printf("  %-24s %14lld %14s %9s\n", "mixed-integer engine", static_cast<long long>(proven.cost), "",
              proven.feasible ? "yes" : "no");
  return 0;
}
