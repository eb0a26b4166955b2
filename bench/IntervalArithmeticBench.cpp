// Cost of an outward-rounded interval product under rounding toward minus
// infinity, the mode the presolve runs in, over operands of mixed signs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/IntervalArithmetic.h"

namespace vorlan {
namespace interval_arithmetic_bench {

std::vector<DoubleInterval> randomIntervals(std::size_t n) {
  std::mt19937_64 engine(12345);
  std::uniform_real_distribution<double> end(-100.0, 100.0);
  std::vector<DoubleInterval> intervals;
  for (std::size_t i = 0; i < n; ++i) {
    const double a = end(engine);
    const double b = end(engine);
    intervals.push_back(makeDoubleInterval(std::min(a, b), std::max(a, b)));
  }
  return intervals;
}

void BM_MultiplyDoubleIntervals(benchmark::State& state) {
  const std::vector<DoubleInterval> intervals = randomIntervals(1024);
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(multiplyDoubleIntervals(intervals[i & 1023], intervals[(i + 1) & 1023]));
    ++i;
  }
}
BENCHMARK(BM_MultiplyDoubleIntervals);

}  // namespace
}  // namespace vorlan
