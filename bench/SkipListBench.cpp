// Range edits and queries on a step function of about 10k breakpoints.
#include "core/SkipList.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vorlan {
namespace skip_list_bench {

constexpr std::int64_t kHorizon = 1'000'000;
constexpr int kBreakpoints = 10'000;
// The wrap in runOnProfile masks with kRanges - 1, which cycles through every index only for a
// power of two.
constexpr std::size_t kRanges = 4096;  // power of two, cycled through

struct Range {
  std::int64_t a, b, v;
};

std::vector<Range> randomRanges(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  // Lengths run from 1 to 2 * 1,000,000 / 10,000 = 200, about 100 on average, the width of one
  // piece laid by fill. A start may equal kHorizon, so a range can end past it, at 1,000,200 at
  // most.
  std::uniform_int_distribution<std::int64_t> start(0, kHorizon), length(1, 2 * kHorizon / kBreakpoints),
      value(-50, 50);
  std::vector<Range> ranges(kRanges);
  for (Range& r : ranges) {
    r.a = start(rng);
    r.b = r.a + length(rng);
    r.v = value(rng);
  }
  return ranges;
}

// A profile of about kBreakpoints pieces over [0, kHorizon).
void fill(SkipList& list) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<std::int64_t> value(-50, 50);
  const std::int64_t step = kHorizon / kBreakpoints;
  for (std::int64_t t = 0; t < kHorizon; t += step) list.assign(t, t + step, value(rng));
}

template <class Op>
void runOnProfile(benchmark::State& state, Op op) {
  // Declared before the list that is given its address, so it is destroyed after it.
  std::uint32_t random = 12345;
  SkipList list(&random, 0, 2 * kBreakpoints);
  fill(list);
  const std::vector<Range> ranges = randomRanges(2);
  std::size_t i = 0;
  for (auto _ : state) {
    op(list, ranges[i]);
    // After index 4095, 4096 & 4095 gives 0, without a division in the timed loop.
    i = (i + 1) & (kRanges - 1);
  }
}

void BM_SkipListAssign(benchmark::State& state) {
  // The edits stay in the list, so later iterations work on a profile changed by earlier ones.
  runOnProfile(state, [](SkipList& list, const Range& r) { benchmark::DoNotOptimize(list.assign(r.a, r.b, r.v)); });
}
BENCHMARK(BM_SkipListAssign);

void BM_SkipListAddPair(benchmark::State& state) {
  // Add and take back, so the profile keeps its size.
  runOnProfile(state, [](SkipList& list, const Range& r) {
    // One iteration times both edits.
    list.add(r.a, r.b, r.v);
    list.subtract(r.a, r.b, r.v);
  });
}
BENCHMARK(BM_SkipListAddPair);

void BM_SkipListMaxOver(benchmark::State& state) {
  runOnProfile(state, [](SkipList& list, const Range& r) { benchmark::DoNotOptimize(list.maxOver(r.a, r.b)); });
}
BENCHMARK(BM_SkipListMaxOver);

}  // namespace
}  // namespace vorlan
