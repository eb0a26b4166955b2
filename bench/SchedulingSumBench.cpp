// The engine's sum over 1,000 optional integer members under random bound
// changes, each followed by a restore of the saved state.
//
// Members: each iteration narrows 8 random members (a raised min or a
// lowered max) and restores; every narrowing updates the running sums and
// narrows the result at once. Result: each iteration also lowers the
// result's max close to the sum of the members' mins, which makes the
// delayed pass narrow the members. The rate is narrowings per second.
//
// Reference: the same member narrowings with the result recomputed by a
// plain loop over the 1,000 members after each (in a model without the sum
// expression), what a sum without running totals pays.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerSetSumExpr.h"

namespace vorlan {
namespace scheduling_sum_bench {

constexpr int kMembers = 1000;
constexpr int kChangesPerIteration = 8;

struct SumModel {
  SModel model;
  std::vector<SIntegerVar*> members;
  SIntegerSetSumExpr* sum = nullptr;

  explicit SumModel(bool withSum = true) {
    std::mt19937 rng(5);
    for (int i = 0; i < kMembers; ++i) {
      const std::int64_t lo = static_cast<std::int64_t>(rng() % 50);
      members.push_back(model.createIntegerVar(i % 2 == 0, lo, lo + 100));
    }
    if (withSum) {
      sum = model.create<SIntegerSetSumExpr>(members);
      model.addExpression(sum);
    }
    for (std::size_t i = 0; i < model.objects.size(); ++i) model.objects[i]->finishConstruction();
    model.clearFlag(SModel::kSuspended);
    if (withSum) {
      model.setFlag(SModel::kPropagating);
      sum->attach();
      sum->initialPropagation();
      model.clearFlag(SModel::kPropagating);
    }
    model.propagate();
    model.saveAll();
  }
};

void narrowRandomMember(std::mt19937& rng, SIntegerVar* m) {
  const std::int64_t lo = m->getMin(), hi = m->getMax();
  if (hi <= lo) return;
  const std::int64_t v = lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo));
  if (rng() % 2 == 0) {
    m->setMin(v + 1);
  } else {
    m->setMax(v);
  }
}

void BM_SumMemberChanges(benchmark::State& state) {
  SumModel s;
  std::mt19937 rng(11);
  std::int64_t changes = 0;
  for (auto _ : state) {
    for (int k = 0; k < kChangesPerIteration; ++k) {
      narrowRandomMember(rng, s.members[rng() % kMembers]);
      ++changes;
    }
    benchmark::DoNotOptimize(s.sum->result->getMin());
    s.model.propagateFromScratch(false);
  }
  state.SetItemsProcessed(changes);
}
BENCHMARK(BM_SumMemberChanges);

void BM_SumResultChanges(benchmark::State& state) {
  SumModel s;
  std::mt19937 rng(12);
  std::int64_t changes = 0;
  for (auto _ : state) {
    for (int k = 0; k < kChangesPerIteration; ++k) {
      narrowRandomMember(rng, s.members[rng() % kMembers]);
      ++changes;
    }
    // Within 40 of the smallest reachable sum: every member's max drops.
    s.sum->result->setMax(s.sum->result->getMin() + 40);
    ++changes;
    benchmark::DoNotOptimize(s.members[0]->getMax());
    s.model.propagateFromScratch(false);
  }
  state.SetItemsProcessed(changes);
}
BENCHMARK(BM_SumResultChanges);

void BM_SumRecomputingReference(benchmark::State& state) {
  SumModel s(false);
  std::mt19937 rng(11);
  std::int64_t changes = 0;
  for (auto _ : state) {
    for (int k = 0; k < kChangesPerIteration; ++k) {
      narrowRandomMember(rng, s.members[rng() % kMembers]);
      __int128 lo = 0, hi = 0;
      for (const SIntegerVar* m : s.members) {
        if (m->isAbsent()) continue;
        const std::int64_t a = m->getMin(), b = m->getMax();
        lo += m->isPresent() || a < 0 ? a : 0;
        hi += m->isPresent() || b > 0 ? b : 0;
      }
      benchmark::DoNotOptimize(clampToInt64(lo) + clampToInt64(hi));
      ++changes;
    }
    s.model.propagateFromScratch(false);
  }
  state.SetItemsProcessed(changes);
}
BENCHMARK(BM_SumRecomputingReference);

}  // namespace scheduling_sum_bench
}  // namespace vorlan
