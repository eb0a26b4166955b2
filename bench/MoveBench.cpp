// One attempt of the local search's inner loop with a real move: the move
// applies itself (draws its decisions, sets their tentative values), the
// context evaluates up to the objective's level in feasibility mode, as the
// search does from a feasible state, and the move rolls back as after a
// rejection. Reported in moves per second, with the share of attempts that
// changed a decision.
//
// Models, n = 10^5 decisions, started from a committed random solution so
// that the swaps find partners:
//   - a 0/1 knapsack: the weight sum(w[i] x[i]) checked against a capacity
//     and the maximised value sum(v[i] x[i]), for 1-Flip and 1-Swap;
//   - an integer sum: x[i] in [0, 10], sum(x) checked against 5n and the
//     maximised sum(c[i] x[i]), for 1-1-IntSmallFlip.
// Each move touches one or two decisions and the sums above them, so the
// figures should not depend on n.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/BasicMoveFixedFields.h"
#include "localsearch/moves/scalar/BooleanMoves.h"
#include "localsearch/moves/scalar/IntegerMoves.h"
#include "localsearch/moves/Modifier.h"
#include "localsearch/moves/MoveFactory.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace move_bench {

constexpr std::uint32_t kDecisions = 100000;
constexpr std::uint32_t kTargetingRate = 50;  // the default level, 5

// n decisions of `kind` in [0, hi], a checked scalar sum of them with
// bounds [0, capacity] and a maximised scalar sum; coefficients in [1, 100]
// (weights of 1 for an unweighted sum).
KernelDag sumModel(std::uint32_t n, NodeKind decisionKind, double hi, double capacity, bool weighted) {
  const std::uint8_t type = decisionKind == kind::kBoolean ? KernelDag::kBooleanType : KernelDag::kIntegerType;
  KernelDagBuilder b;
  RandomGenerator rng(12345);
  const std::uint32_t constraint = n;
  const std::uint32_t objective = n + 1;
  b.kinds.assign(n, decisionKind);
  b.kinds.push_back(kind::kScalarSum);
  b.kinds.push_back(kind::kScalarSum);
  b.valueTypes.assign(n + 2, type);
  b.valueTypes[constraint] = KernelDag::kIntegerType;
  b.valueTypes[objective] = KernelDag::kIntegerType;
  b.lowerBounds.assign(n, 0);
  b.upperBounds.assign(n, hi);
  b.lowerBounds.push_back(0);
  b.upperBounds.push_back(capacity);
  b.lowerBounds.push_back(-std::numeric_limits<double>::infinity());
  b.upperBounds.push_back(std::numeric_limits<double>::infinity());
  b.children.resize(n + 2);
  b.coefficients.resize(n + 2);
  for (std::uint32_t i = 0; i < n; ++i) {
    b.children[constraint].push_back(i);
    b.coefficients[constraint].push_back(weighted ? static_cast<double>(1 + rng.below(100)) : 1.0);
    b.children[objective].push_back(i);
    b.coefficients[objective].push_back(static_cast<double>(1 + rng.below(100)));
  }
  b.keepMarks.assign(n + 2, 0);
  b.keepMarks[constraint] = 1;
  b.constraints.push_back(constraint);
  b.objectives.push_back(objective);
  b.objectiveDirections.push_back(1);
  b.failable.resize(n + 2);
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

// Weights average about 50, so the starting fifth of the items (about 10n)
// fits the capacity 15n.
KernelDag knapsack(std::uint32_t n) { return sumModel(n, kind::kBoolean, 1, 15.0 * n, true); }
KernelDag integerSum(std::uint32_t n) { return sumModel(n, kind::kInteger, 10, 5.0 * n, false); }

// A search context with its move structures, from a committed random
// solution: booleans 1 with probability 1/5, integers uniform in [0, 5].
struct Search {
  explicit Search(KernelDag model) : kernel(std::move(model)) {
    RandomGenerator start(99);
    for (NodeIndex i = 0; i < kDecisions; ++i) {
      const bool isBoolean = kernel.kind[i] == kind::kBoolean;
      const double x = isBoolean ? (start.below(5) == 0 ? 1.0 : 0.0) : static_cast<double>(start.below(6));
      dag.setScalarValue(i, x);
    }
    dag.commit();
    dag.setOptimizedPriority(1);
  }

  KernelDag kernel;
  BasicMoveFixedFields fields{kernel};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{7};
  MoveStructures structures{dag, fields, random};
};

void attemptAndRollBack(benchmark::State& state, Search& search, Move& move) {
  std::uint64_t changed = 0;
  for (auto _ : state) {
    changed += move.apply(nullptr) ? 1 : 0;
    benchmark::DoNotOptimize(search.dag.evaluateUpToLevel({1, true}));
    move.onOutcome(MoveOutcome::Rejected, false);
  }
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["changed"] = static_cast<double>(changed) / static_cast<double>(state.iterations());
}

void OneFlipOnKnapsack(benchmark::State& state) {
  Search search(knapsack(kDecisions));
  MoveKFlip move(1, 8, kTargetingRate, search.structures.basicMoveStructure, search.structures.targeting);
  attemptAndRollBack(state, search, move);
}
BENCHMARK(OneFlipOnKnapsack)->Unit(benchmark::kMicrosecond);

void OneSwapOnKnapsack(benchmark::State& state) {
  Search search(knapsack(kDecisions));
  MoveKSwap move(1, 4, kTargetingRate, search.structures.basicMoveStructure, search.structures.targeting);
  attemptAndRollBack(state, search, move);
}
BENCHMARK(OneSwapOnKnapsack)->Unit(benchmark::kMicrosecond);

void OneSmallFlipOnIntegerSum(benchmark::State& state) {
  Search search(integerSum(kDecisions));
  MoveIntSmallFlip move(8, 1, 1, kTargetingRate, search.structures.basicMoveStructure, search.structures.targeting);
  attemptAndRollBack(state, search, move);
}
BENCHMARK(OneSmallFlipOnIntegerSum)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vorlan
