// Bucket-energy propagation in the scheduling engine: 1,000 optional tasks
// of random lengths (1 to 20), random windows and open heights (1 to 5)
// over 50 buckets of width 20 (fixed seed), each bucket's energy limited
// to 300, built directly on the engine model.
//
// Each dive starts from the saved root and narrows random tasks one after
// the other (a raised earliest start, a lowered latest end, a fixed start,
// a fixed height or a decided presence) until its depth or a conflict,
// every narrowing running the fix-point through the expression, then
// restores the root as a backtrack does. It prints the propagations (one
// narrowing that changed a domain, with its fix-point) per second of the
// whole run and per second of narrowing (restores left out), the dives and
// the dives ending in a conflict, for the normal mode and for the lazy
// mode. A plain program:
//   ./build/bench/bucket_energy_bench [seconds per mode [dive depth]]
// (defaults 5 and 50).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "ScheduleDiveBench.h"
#include "scheduling/constraints/SConstantIntervalSet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/interval/SBucketEnergyExpr.h"

namespace vorlan {
namespace bucket_energy_bench {

constexpr int kTasks = 1000;
constexpr int kBuckets = 50;
constexpr std::int64_t kWidth = 20;
constexpr std::int64_t kHorizon = kBuckets * kWidth;
constexpr std::uint32_t kSeed = 31231;
constexpr std::int64_t kLimit = 150;

struct Built {
  std::vector<SIntervalVar*> tasks;
  std::vector<SIntegerVar*> heights;
  std::vector<SIntegerVar*> energies;
};

Built build(SModel& m) {
  std::mt19937 rng(kSeed);
  const auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
  };
  Built b;
  for (int i = 0; i < kTasks; ++i) {
    const std::int64_t length = draw(1, 20);
    const std::int64_t est = draw(0, kHorizon - 100);
    const std::int64_t lct = std::min(kHorizon, est + length + draw(0, 30));
    b.tasks.push_back(m.createIntervalVar(draw(0, 3) == 0, est, lct - length, est + length, lct, length, length));
    b.heights.push_back(m.createIntegerVar(false, 1, 5));
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> windows;
  for (int k = 0; k < kBuckets; ++k) windows.emplace_back(k * kWidth, (k + 1) * kWidth);
  auto* set = m.create<SConstantIntervalSet>(windows);
  b.energies = m.createBucketEnergy(b.tasks, b.heights, set);
  // The tasks bring about 630 units of energy per bucket at their average
  // height (3), some 470 of them from the tasks that must be present; the
  // limit leaves room for the heights' lower half.
  for (SIntegerVar* e : b.energies) e->setMax(kLimit);
  return b;
}

// One random narrowing of a task or its height: a raised start, a lowered
// end, a fixed start, a fixed height or a decided presence.
bool narrow(Built& b, std::mt19937& rng) {
  const std::size_t i = rng() % b.tasks.size();
  SIntervalVar* x = b.tasks[i];
  SIntegerVar* h = b.heights[i];
  if (x->isAbsent()) return false;
  const SIntervalDomain d = x->domain;
  bool changed = false;
  switch (rng() % 5) {
    case 0:
      if (d.startMin < d.startMax) changed = x->setStartMin(d.startMin + 1 + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(d.startMax - d.startMin)));
      break;
    case 1:
      if (d.endMin < d.endMax) changed = x->setEndMax(d.endMax - 1 - static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(d.endMax - d.endMin)));
      break;
    case 2:
      changed = x->setStartRange(d.startMin, d.startMin);
      break;
    case 3:
      changed = rng() % 2 == 0 ? h->setRange(h->getMin(), h->getMin()) : h->setRange(h->getMax(), h->getMax());
      break;
    default:
      if (!x->isPresent()) {
        changed = rng() % 2 == 0 ? x->setPresent() : x->setAbsent();
      }
      break;
  }
  return changed;
}

int run(double seconds, int depth) {
  std::printf("bucket energies: %d tasks x %d buckets, dives of depth %d, %.1f s per mode\n", kTasks, kBuckets, depth,
              seconds);
  for (const bool lazy : {false, true}) {
    SModel m;
    Built b = build(m);
    m.close();
    if (m.conflict != nullptr) {
      std::fprintf(stderr, "the model is inconsistent\n");
      return 1;
    }
    if (lazy) {
      m.setFlag(SModel::kLazyMode);
      m.saveAll();
    }
    int lowered = 0;
    for (const SIntegerVar* h : b.heights) lowered += h->getMax() < 5 ? 1 : 0;
    const schedule_dive_bench::Run r = schedule_dive_bench::dive(
        m, kSeed + 1, seconds, depth, [&b](std::mt19937& rng) { return narrow(b, rng); });
    std::printf("%-7s ", lazy ? "lazy" : "normal");
    schedule_dive_bench::printRun(r);
    std::printf("  (%d heights lowered at the root)\n", lowered);
  }
  return 0;
}

}  // namespace bucket_energy_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int depth = argc > 2 ? std::atoi(argv[2]) : 50;
  return vorlan::bucket_energy_bench::run(seconds, depth);
}
