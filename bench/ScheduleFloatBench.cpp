// Float propagation in the scheduling engine: 1,000 present float members
// with random ranges inside [0, 10] (fixed seed) summed into one result whose
// max is bounded by the middle of the members' smallest and largest totals,
// built directly on the engine model in two forms:
//  - "set sum": one expression over all the members (SModel::createFloatSum);
//  - "chain": a chain of 999 two-operand sums, ((m0 + m1) + m2) + ...
//
// Each dive starts from the saved root and narrows random members one after
// the other (a raised min, a lowered max, or a member fixed at a point of its
// range) until its depth or a conflict, every narrowing running the
// fix-point, then restores the root as a backtrack does; the engine's
// downward rounding is held throughout, as during a search. It prints the
// propagations (one narrowing that changed a domain, with its fix-point)
// per second of the whole run and of narrowing time (restores left out),
// the dives and the dives ending in a conflict. A plain program:
//   ./build/bench/schedule_float_bench [seconds per form [dive depth]]
// (defaults 5 and 50).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "ScheduleDiveBench.h"
#include "core/RoundingModeGuard.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace schedule_float_bench {

constexpr int kMembers = 1000;
constexpr std::uint32_t kSeed = 41141;

struct Built {
  std::vector<SFloatVar*> members;
  SFloatVar* sum = nullptr;
};

Built build(SModel& m, bool chain) {
  std::mt19937 rng(kSeed);
  std::uniform_real_distribution<double> unit(0.0, 10.0);
  Built b;
  double totalMin = 0;
  double totalMax = 0;
  for (int i = 0; i < kMembers; ++i) {
    double lo = unit(rng);
    double hi = unit(rng);
    if (hi < lo) std::swap(lo, hi);
    b.members.push_back(m.createFloatVar(false, lo, hi + 1e-3));
    totalMin += lo;
    totalMax += hi + 1e-3;
  }
  if (chain) {
    b.sum = b.members.front();
    for (std::size_t i = 1; i < b.members.size(); ++i) b.sum = m.createFloatPlus(b.sum, b.members[i]);
  } else {
    b.sum = m.createFloatSum(b.members);
  }
  b.sum->setMax(0.5 * (totalMin + totalMax));
  return b;
}

// One random narrowing of a member: a raised min, a lowered max or a fixed
// value inside its range.
bool narrow(Built& b, std::mt19937& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  SFloatVar* x = b.members[rng() % b.members.size()];
  const double lo = x->getMin();
  const double hi = x->getMax();
  const double at = lo + (hi - lo) * unit(rng);
  switch (rng() % 3) {
    case 0:
      return x->setMin(at);
    case 1:
      return x->setMax(at);
    default:
      return x->setRange(at, at);
  }
}

int run(double seconds, int depth) {
  std::printf("float sum: %d members, dives of depth %d, %.1f s per form\n", kMembers, depth, seconds);
  for (const bool chain : {false, true}) {
    const char* name = chain ? "chain" : "set sum";
    const bool consistent = schedule_dive_bench::runFloatForm(
        name, kSeed + 1, seconds, depth, [chain](SModel& m) { return build(m, chain); },
        [](Built& b, std::mt19937& rng) { return narrow(b, rng); });
    if (!consistent) return 1;
  }
  return 0;
}

}  // namespace schedule_float_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int depth = argc > 2 ? std::atoi(argv[2]) : 50;
  return vorlan::schedule_float_bench::run(seconds, depth);
}
