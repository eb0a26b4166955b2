// The engine model's fix-point and its save and restore on 100,000 integer
// variables.
//
// Chain: x_{i+1} >= x_i + 1 through one bounds listener per link. Each
// iteration raises the head's minimum, which the fix-point pushes to the
// tail (one queue pop and one listener call per variable), then restores the
// saved state. The rate is propagation steps per second.
//
// Save and restore: one saveAll and one propagation from scratch per
// iteration over the same 100,000 variables with nothing to propagate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace scheduling_propagation_bench {

constexpr std::int64_t kChainLength = 100'000;

class ChainLink final : public SListener {
 public:
  ChainLink(SIntegerVar* from, SIntegerVar* to) : from_(from), to_(to) {}
  bool call() override { return to_->setMin(from_->getMin() + 1); }
  std::string print() const override { return "link"; }

 private:
  SIntegerVar* from_;
  SIntegerVar* to_;
};

// Finishes the objects, saves and leaves the building state, then runs what
// building queued.
void openModel(SModel& model) {
  for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
  model.saveAll();
  model.clearFlag(SModel::kSuspended);
  model.propagate();
}

std::vector<SIntegerRangeVar*> buildChain(SModel& model, bool linked) {
  std::vector<SIntegerRangeVar*> vars;
  vars.reserve(static_cast<std::size_t>(kChainLength));
  for (std::int64_t i = 0; i < kChainLength; ++i) vars.push_back(model.createIntegerVar(false, 0, 4 * kChainLength));
  if (linked) {
    for (std::size_t i = 0; i + 1 < vars.size(); ++i) {
      vars[i]->addBoundsListener(model.addListener(std::make_unique<ChainLink>(vars[i], vars[i + 1])));
    }
  }
  openModel(model);
  return vars;
}

void BM_ChainFixpoint(benchmark::State& state) {
  SModel model;
  std::vector<SIntegerRangeVar*> vars = buildChain(model, true);
  // The root: the chain's own minima i, saved.
  vars[0]->setMin(0);
  vars[1]->setMin(1);
  model.saveAll();
  const std::uint64_t stepsBefore = model.propagationSteps;
  std::int64_t shift = 0;
  for (auto _ : state) {
    shift = shift % 7 + 1;
    vars[0]->setMin(shift);
    benchmark::DoNotOptimize(vars.back()->getMin());
    if (vars.back()->getMin() != kChainLength - 1 + shift) state.SkipWithError("the chain did not reach its tail");
    model.propagateFromScratch(false);
  }
  const double steps = static_cast<double>(model.propagationSteps - stepsBefore);
  state.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  state.counters["steps/iter"] = benchmark::Counter(steps / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_ChainFixpoint)->Unit(benchmark::kMillisecond);

void BM_SaveRestorePair(benchmark::State& state) {
  SModel model;
  std::vector<SIntegerRangeVar*> vars = buildChain(model, false);
  for (auto _ : state) {
    model.saveAll();
    benchmark::DoNotOptimize(model.propagateFromScratch(false));
  }
  state.counters["pairs/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["vars"] = benchmark::Counter(static_cast<double>(vars.size()));
}
BENCHMARK(BM_SaveRestorePair)->Unit(benchmark::kMillisecond);

}  // namespace scheduling_propagation_bench
}  // namespace vorlan
