// Virtual flips through the constraint trackers on a set-covering model:
// n = 10^5 boolean decisions and m = 10^4 rows sum(x[j] for j in row) >= 1,
// every decision in three rows (about 30 decisions a row), minimising the
// number of decisions set. Started from a committed random solution with a
// tenth of the decisions set, so that some rows are violated.
//
// One iteration flips one random decision through its tracker (the change
// climbs to its three sums and their comparisons and updates the violated
// rows) and undoes it. Reported as flip-and-unflip pairs per second; a
// second figure shows the same flip evaluated and rolled back by the commit
// engine instead. The argument is the number of distinct decisions drawn
// from: 16384 spreads the flips over the model (memory-bound), 64 keeps
// what they touch in cache.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/scalar/MoveStructures.h"
#include "localsearch/moves/targeting/TargetingManager.h"
#include "localsearch/tracking/ComparisonTrackers.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace constraint_tracking_bench {

constexpr std::uint32_t kDecisions = 100000;
constexpr std::uint32_t kRows = 10000;
constexpr std::uint32_t kRowsPerDecision = 3;

// Booleans 0 .. n-1, sums n .. n+m-1, the constant 1 at n+m, the checked
// comparisons sum >= 1 after it, and the objective last.
KernelDag setCovering() {
  const std::uint32_t n = kDecisions;
  const std::uint32_t m = kRows;
  std::vector<std::vector<NodeIndex>> rows(m);
  RandomGenerator rng(4242);
  for (NodeIndex i = 0; i < n; ++i) {
    rows[i % m].push_back(i);
    for (std::uint32_t k = 1; k < kRowsPerDecision; ++k) {
      const std::uint32_t r = rng.below(m);
      if (rows[r].empty() || rows[r].back() != i) rows[r].push_back(i);
    }
  }
  KernelDagBuilder b;
  const std::uint32_t total = n + 2 * m + 2;
  const NodeIndex one = n + m;
  const NodeIndex objective = total - 1;
  b.kinds.assign(n, kind::kBoolean);
  b.kinds.insert(b.kinds.end(), m, kind::kSum);
  b.kinds.push_back(kind::kConstant);
  b.kinds.insert(b.kinds.end(), m, kind::kGeq);
  b.kinds.push_back(kind::kSum);
  b.valueTypes.assign(total, KernelDag::kIntegerType);
  b.lowerBounds.assign(total, 0);
  b.upperBounds.assign(total, 1);
  b.children.resize(total);
  b.coefficients.resize(total);
  b.constantValues.assign(total, 0);
  b.changedBits.assign(total, 0);
  b.keepMarks.assign(total, 0);
  for (NodeIndex i = 0; i < n; ++i) {
    b.valueTypes[i] = KernelDag::kBooleanType;
    b.children[objective].push_back(i);
  }
  for (std::uint32_t r = 0; r < m; ++r) {
    b.upperBounds[n + r] = static_cast<double>(rows[r].size());
    for (const NodeIndex x : rows[r]) b.children[n + r].push_back(x);
    const NodeIndex geq = one + 1 + r;
    b.valueTypes[geq] = KernelDag::kBooleanType;
    b.children[geq].push_back(n + r);
    b.children[geq].push_back(one);
    b.keepMarks[geq] = 1;
    b.constraints.push_back(geq);
  }
  b.lowerBounds[one] = b.upperBounds[one] = b.constantValues[one] = 1;
  b.upperBounds[objective] = n;
  b.objectives.push_back(objective);
  b.objectiveDirections.push_back(0);
  b.failable.resize(total);
  b.nbPriorities = 1;
  return KernelDag(std::move(b));
}

struct Search {
  Search() {
    RandomGenerator start(99);
    for (NodeIndex i = 0; i < kDecisions; ++i) dag.setScalarValue(i, start.below(10) == 0 ? 1.0 : 0.0);
    dag.commit();
    dag.setOptimizedPriority(1);
    RandomGenerator pick(7);
    for (std::uint32_t k = 0; k < kPicks; ++k) picks.push_back(pick.below(kDecisions));
  }

  static constexpr std::uint32_t kPicks = 1u << 14;
  KernelDag kernel = setCovering();
  ConstraintNodeTable table{kernel, true};
  Dag dag{kernel, nullptr, DagSettings{}};
  RandomGenerator random{3};
  TargetingManager targeting{dag, random};
  AutonomousStructure structure{dag, table, random, targeting};
  std::vector<std::uint32_t> picks;  // boolean-decision positions
};

void FlipAndUnflipOneBoolean(benchmark::State& state) {
  Search search;
  const auto mask = static_cast<std::uint32_t>(state.range(0) - 1);
  std::uint32_t randomState = 1;
  std::uint32_t k = 0;
  for (auto _ : state) {
    DynamicConstraintNodeBool* tracker = search.structure.boolTracker(search.picks[k++ & mask]);
    benchmark::DoNotOptimize(tracker->flipRandom(randomState, false));
    search.structure.unflipAll();
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["violated"] = static_cast<double>(search.structure.violatedConstraints().top());
}
BENCHMARK(FlipAndUnflipOneBoolean)->Arg(Search::kPicks)->Arg(64)->Unit(benchmark::kNanosecond);

// The same flip written into the context, evaluated and rolled back.
void FlipThroughTheCommitEngine(benchmark::State& state) {
  Search search;
  const auto mask = static_cast<std::uint32_t>(state.range(0) - 1);
  std::uint32_t k = 0;
  for (auto _ : state) {
    const NodeIndex x = search.structure.decisionNode(search.picks[k++ & mask]);
    search.dag.setScalarValue(x, search.dag.value(x) != 0 ? 0.0 : 1.0);
    benchmark::DoNotOptimize(search.dag.evaluateUpToLevel(EvaluationRequest{1, false}));
    search.dag.rollback();
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FlipThroughTheCommitEngine)->Arg(Search::kPicks)->Arg(64)->Unit(benchmark::kNanosecond);

}  // namespace constraint_tracking_bench
}  // namespace vorlan
