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

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/SFloatVars.h"
#include "scheduling/engine/SModel.h"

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

struct Run {
  std::uint64_t propagations = 0;
  std::uint64_t dives = 0;
  std::uint64_t conflicts = 0;
  double seconds = 0;
  double narrowing = 0;
};

Run dive(SModel& m, Built& b, double seconds, int depth) {
  std::mt19937 rng(kSeed + 1);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  Run r;
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.seconds >= seconds) break;
    const auto diveStart = std::chrono::steady_clock::now();
    for (int k = 0; k < depth && m.conflict == nullptr; ++k) {
      SFloatVar* x = b.members[rng() % b.members.size()];
      const double lo = x->getMin();
      const double hi = x->getMax();
      const double at = lo + (hi - lo) * unit(rng);
      bool changed = false;
      switch (rng() % 3) {
        case 0:
          changed = x->setMin(at);
          break;
        case 1:
          changed = x->setMax(at);
          break;
        default:
          changed = x->setRange(at, at);
          break;
      }
      if (changed) ++r.propagations;
    }
    r.narrowing += std::chrono::duration<double>(std::chrono::steady_clock::now() - diveStart).count();
    if (m.conflict != nullptr) ++r.conflicts;
    ++r.dives;
    if (!m.propagateFromScratch(false)) {
      std::fprintf(stderr, "the root became inconsistent\n");
      break;
    }
  }
  return r;
}

int run(double seconds, int depth) {
  std::printf("float sum: %d members, dives of depth %d, %.1f s per form\n", kMembers, depth, seconds);
  for (const bool chain : {false, true}) {
    const char* name = chain ? "chain" : "set sum";
    SModel m;
    Built b;
    try {
      b = build(m, chain);
    } catch (const SError& e) {
      std::printf("%-8s not built: %s\n", name, e.what());
      continue;
    }
    m.close();
    if (m.conflict != nullptr) {
      std::fprintf(stderr, "the model is inconsistent\n");
      return 1;
    }
    const Run r = dive(m, b, seconds, depth);
    std::printf("%-8s %12.0f propagations/s (%.0f/s of narrowing time)  %8llu dives  %8llu conflicts\n", name,
                static_cast<double>(r.propagations) / r.seconds, static_cast<double>(r.propagations) / r.narrowing,
                static_cast<unsigned long long>(r.dives), static_cast<unsigned long long>(r.conflicts));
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
