// Costs of single draws, of both sampling methods once their scratch caches
// are warm, and of shuffles.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "core/RandomGenerator.h"

namespace vorlan {
namespace random_generator_bench {

void BM_Below(benchmark::State& state) {
  RandomGenerator rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.below(1000));
}
BENCHMARK(BM_Below);

void BM_Uniform(benchmark::State& state) {
  RandomGenerator rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.uniform(-1.0, 1.0));
}
BENCHMARK(BM_Uniform);

void BM_Normal(benchmark::State& state) {
  RandomGenerator rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.normal());
}
BENCHMARK(BM_Normal);

void BM_InRange(benchmark::State& state) {
  RandomGenerator rng(1);
  for (auto _ : state) benchmark::DoNotOptimize(rng.inRange(-500, 500));
}
BENCHMARK(BM_InRange);

// Arguments: n, k. (1000, 60) takes the permutation path; the others Floyd's
// method on the sample (small k, or large n with sparse clearing) and on the
// complement.
void BM_SampleDistinct(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto k = static_cast<uint32_t>(state.range(1));
  RandomGenerator rng(1);
  std::vector<uint32_t> out(k);
  rng.sampleDistinct(n, k, out);  // warm the caches
  for (auto _ : state) {
    rng.sampleDistinct(n, k, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * k);
}
BENCHMARK(BM_SampleDistinct)
    ->Args({1000, 60})
    ->Args({1000, 20})
    ->Args({1000, 900})
    ->Args({1000000, 100})
    ->Args({100000, 50000});

void BM_Shuffle(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  RandomGenerator rng(1);
  std::vector<uint32_t> values(length);
  std::iota(values.begin(), values.end(), 0u);
  for (auto _ : state) {
    rng.shuffle(values);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(length));
}
BENCHMARK(BM_Shuffle)->Arg(16)->Arg(1000);

void BM_PermutationShuffle(benchmark::State& state) {
  const auto length = static_cast<uint32_t>(state.range(0));
  RandomGenerator rng(1);
  IndexedPermutation perm;
  perm.reset(length);
  perm.setTop(length);
  for (auto _ : state) {
    perm.shuffle(rng);
    benchmark::DoNotOptimize(perm.items());
  }
  state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_PermutationShuffle)->Arg(1000);

}  // namespace
}  // namespace vorlan
