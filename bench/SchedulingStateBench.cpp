// The state constraint on 500 intervals: one dive per iteration fixes the
// intervals one by one, in order, to their earliest start, each fixing
// propagated to the fix-point, then the root is restored. The intervals
// are spread over a horizon of four times their total length, so each one
// meets a few dozen partners; four states with a transition matrix.
//
// Fixed: every state is a constant. Enumerated: every state is an
// enumerated variable over two of the four values, fixed to its smaller
// value just before its interval.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scheduling/constraints/SConstantMatrix.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace scheduling_state_bench {

constexpr int kTasks = 500;
constexpr int kStates = 4;

struct Built {
  SModel model;
  std::vector<SIntervalVar*> intervals;
  std::vector<SIntegerVar*> states;
};

void build(Built& b, bool enumerated) {
  std::mt19937 rng(2027);
  SModel& m = b.model;
  std::vector<std::int64_t> lengths;
  std::int64_t total = 0;
  for (int k = 0; k < kTasks; ++k) {
    lengths.push_back(std::uniform_int_distribution<int>(1, 10)(rng));
    total += lengths.back();
  }
  const std::int64_t horizon = 4 * total;
  for (int k = 0; k < kTasks; ++k) {
    const std::int64_t release = std::uniform_int_distribution<std::int64_t>(0, horizon)(rng);
    const std::int64_t len = lengths[static_cast<std::size_t>(k)];
    b.intervals.push_back(m.createIntervalVar(false, release, 100 * horizon, release + len, 100 * horizon + len, len, len));
    const int first = std::uniform_int_distribution<int>(0, kStates - 1)(rng);
    if (enumerated) {
      SIntegerEnumVar* s = m.createEnumVar(false, 0, kStates - 1);
      const int second = (first + 1 + std::uniform_int_distribution<int>(0, kStates - 2)(rng)) % kStates;
      for (int v = 0; v < kStates; ++v) {
        if (v != first && v != second) s->removeValue(v);
      }
      b.states.push_back(s);
    } else {
      b.states.push_back(m.getIntegerConstant(first));
    }
  }
  std::vector<std::vector<std::int64_t>> matrix(kStates, std::vector<std::int64_t>(kStates, 0));
  for (int i = 0; i < kStates; ++i) {
    for (int j = 0; j < kStates; ++j) matrix[i][j] = i == j ? 0 : 1 + (i * 3 + j * 5) % 7;
  }
  m.postState(b.intervals, b.states, m.create<SConstantMatrix>(matrix), nullptr);
  m.close();
}

void dive(benchmark::State& state, bool enumerated) {
  Built b;
  build(b, enumerated);
  if (b.model.conflict != nullptr) {
    state.SkipWithError("the root is inconsistent");
    return;
  }
  b.model.saveAll();
  const std::uint64_t stepsBefore = b.model.propagationSteps;
  std::int64_t lastEnd = 0;
  for (auto _ : state) {
    for (int k = 0; k < kTasks && b.model.conflict == nullptr; ++k) {
      SIntegerVar* s = b.states[static_cast<std::size_t>(k)];
      if (!s->isFixed()) s->setRange(s->getMin(), s->getMin());
      SIntervalVar* a = b.intervals[static_cast<std::size_t>(k)];
      a->setStartMax(a->domain.startMin);
    }
    if (b.model.conflict != nullptr) state.SkipWithError("the dive failed");
    lastEnd = 0;
    for (SIntervalVar* a : b.intervals) lastEnd = std::max(lastEnd, a->domain.endMax);
    benchmark::DoNotOptimize(lastEnd);
    b.model.propagateFromScratch(false);
  }
  const double steps = static_cast<double>(b.model.propagationSteps - stepsBefore);
  state.counters["steps/iter"] = benchmark::Counter(steps / static_cast<double>(state.iterations()));
  state.counters["end"] = benchmark::Counter(static_cast<double>(lastEnd));
}

void BM_StateDiveFixed(benchmark::State& state) { dive(state, false); }
BENCHMARK(BM_StateDiveFixed)->Unit(benchmark::kMillisecond);

void BM_StateDiveEnumerated(benchmark::State& state) { dive(state, true); }
BENCHMARK(BM_StateDiveEnumerated)->Unit(benchmark::kMillisecond);

}  // namespace scheduling_state_bench
}  // namespace vorlan
