// Piecewise-linear float propagation in the scheduling engine: one constant
// function of 100 breakpoints over [0, 1000] (random values in [0, 100],
// one breakpoint in ten repeated as a jump; fixed seed) read by 100
// expressions y = f(x), built directly on the engine model in two forms:
//  - "integer": x an integer variable over [0, 1000];
//  - "float": x a float variable over [0, 1000].
//
// Each dive starts from the saved root and narrows random arguments or
// results one after the other (an argument's raised min, lowered max or
// fixed value; a result's raised min or lowered max) until its depth or a
// conflict, every narrowing running the fix-point through the expression,
// then restores the root as a backtrack does; the engine's downward
// rounding is held throughout, as during a search. It prints the
// propagations (one narrowing that changed a domain, with its fix-point)
// per second of the whole run and of narrowing time (restores left out),
// the dives and the dives ending in a conflict. A plain program:
//   ./build/bench/schedule_piecewise_bench [seconds per form [dive depth]]
// (defaults 5 and 20).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ScheduleDiveBench.h"
#include "core/RoundingModeGuard.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace schedule_piecewise_bench {

constexpr int kBreakpoints = 100;
constexpr int kExpressions = 100;
constexpr double kSpan = 1000.0;
constexpr std::uint32_t kSeed = 52417;

struct Built {
  std::vector<SIntegerVar*> intArgs;
  std::vector<SFloatVar*> floatArgs;
  std::vector<SFloatVar*> results;
};

SConstantPiecewise* function(SModel& m) {
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> value(0.0, 100.0);
  std::vector<double> xs;
  std::vector<double> ys;
  for (int i = 0; i < kBreakpoints; ++i) {
    const bool jump = i > 0 && i % 10 == 0;
    xs.push_back(jump ? xs.back() : kSpan * i / (kBreakpoints - 1));
    ys.push_back(value(rng));
  }
  xs.back() = kSpan;
  return m.createConstantPiecewise(xs, ys);
}

Built build(SModel& m, bool integer) {
  SConstantPiecewise* f = function(m);
  Built b;
  for (int i = 0; i < kExpressions; ++i) {
    if (integer) {
      b.intArgs.push_back(m.createIntegerVar(false, 0, static_cast<std::int64_t>(kSpan)));
      b.results.push_back(m.createAtConstantPiecewise(f, b.intArgs.back()));
    } else {
      b.floatArgs.push_back(m.createFloatVar(false, 0.0, kSpan));
      b.results.push_back(m.createFloatAtConstantPiecewise(f, b.floatArgs.back()));
    }
  }
  return b;
}

// One random narrowing of expression i's argument or result.
bool narrow(Built& b, std::size_t i, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int what = static_cast<int>(rng() % 5);
  if (what >= 3) {
    SFloatVar* y = b.results[i];
    const double at = y->getMin() + (y->getMax() - y->getMin()) * unit(rng);
    return what == 3 ? y->setMin(at) : y->setMax(at);
  }
  if (!b.intArgs.empty()) {
    SIntegerVar* x = b.intArgs[i];
    const std::int64_t lo = x->getMin();
    const std::int64_t at = lo + static_cast<std::int64_t>(std::floor(static_cast<double>(x->getMax() - lo + 1) * unit(rng)));
    return what == 0 ? x->setMin(at) : what == 1 ? x->setMax(at) : x->setRange(at, at);
  }
  SFloatVar* x = b.floatArgs[i];
  const double at = x->getMin() + (x->getMax() - x->getMin()) * unit(rng);
  return what == 0 ? x->setMin(at) : what == 1 ? x->setMax(at) : x->setRange(at, at);
}

int run(double seconds, int depth) {
  std::printf("piecewise: %d expressions over one function of %d breakpoints, dives of depth %d, %.1f s per form\n",
              kExpressions, kBreakpoints, depth, seconds);
  for (const bool integer : {true, false}) {
    const char* name = integer ? "integer" : "float";
    const bool consistent = schedule_dive_bench::runFloatForm(
        name, kSeed + 1, seconds, depth, [integer](SModel& m) { return build(m, integer); },
        [](Built& b, std::mt19937& rng) { return narrow(b, rng() % b.results.size(), rng); });
    if (!consistent) return 1;
  }
  return 0;
}

}  // namespace schedule_piecewise_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int depth = argc > 2 ? std::atoi(argv[2]) : 20;
  return vorlan::schedule_piecewise_bench::run(seconds, depth);
}
