// The disjunctive propagators of the scheduling engine on one machine of
// 1,000 present intervals with random windows: edge-finding passes and
// not-first/not-last passes per second, each pass preceded by the load of
// its snapshot (so every pass sees the same entries), and the full delayed
// propagation (load, pass, mirror, pass, mirror, apply) of each.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scheduling/constraints/disjunctive/SDisjointPropagators.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace edgefinding_bench {

constexpr int kIntervals = 1000;

std::vector<SIntervalVar*> makeMachine(SModel& model) {
  std::mt19937 rng(2026);
  std::vector<SIntervalVar*> out;
  for (int i = 0; i < kIntervals; ++i) {
    const std::int64_t est = static_cast<std::int64_t>(rng() % 20000);
    const std::int64_t p = 1 + static_cast<std::int64_t>(rng() % 20);
    const std::int64_t lct = est + p + static_cast<std::int64_t>(rng() % 2000);
    out.push_back(model.createIntervalVar(false, est, lct - p, est + p, lct, p, p));
  }
  return out;
}

void openModel(SModel& model) {
  for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
  model.saveAll();
  model.clearFlag(SModel::kSuspended);
}

template <class P>
void runPass(benchmark::State& state, void (P::*pass)()) {
  SModel model;
  auto* prop = model.create<P>(makeMachine(model));
  openModel(model);
  for (auto _ : state) {
    prop->snapshot.load();
    (prop->*pass)();
    benchmark::DoNotOptimize(prop->snapshot.entries.data());
  }
  state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

template <class P>
void runDelayed(benchmark::State& state) {
  SModel model;
  auto* prop = model.create<P>(makeMachine(model));
  openModel(model);
  for (auto _ : state) {
    prop->delayedPropagation();
    benchmark::DoNotOptimize(prop->snapshot.entries.data());
  }
  state.counters["runs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EdgeFindingPass(benchmark::State& state) {
  runPass<SDisjointEFPropagator>(state, &SDisjointEFPropagator::edgeFindingPass);
}
void BM_NotFirstNotLastPass(benchmark::State& state) {
  runPass<SDisjointNFNLPropagator>(state, &SDisjointNFNLPropagator::notLastPass);
}
void BM_EdgeFindingDelayed(benchmark::State& state) { runDelayed<SDisjointEFPropagator>(state); }
void BM_NotFirstNotLastDelayed(benchmark::State& state) { runDelayed<SDisjointNFNLPropagator>(state); }

BENCHMARK(BM_EdgeFindingPass);
BENCHMARK(BM_NotFirstNotLastPass);
BENCHMARK(BM_EdgeFindingDelayed);
BENCHMARK(BM_NotFirstNotLastDelayed);

}  // namespace edgefinding_bench
}  // namespace vorlan
