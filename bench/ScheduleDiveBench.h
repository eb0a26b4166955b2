// What the propagation benchmarks of the scheduling engine share: timed
// search-like dives on a closed model. Each dive starts from the saved root
// and applies random narrowings one after the other until its depth or a
// conflict, every narrowing running the fix-point, then restores the root as
// a backtrack does. The figures: the propagations (narrowings that changed a
// domain, with their fix-point) per second of the whole run and of narrowing
// time (restores left out), the dives and the dives ending in a conflict.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>

#include "core/RoundingModeGuard.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace schedule_dive_bench {

struct Run {
  std::uint64_t propagations = 0;
  std::uint64_t dives = 0;
  std::uint64_t conflicts = 0;
  double seconds = 0;
  // The time spent narrowing, restores left out.
  double narrowing = 0;
};

// Dives on m for `seconds`, each of at most `depth` calls of narrow(rng)
// (true when it changed a domain), with one generator seeded by `seed` for
// the whole run. Stops early, with a message, when the restored root turns
// out inconsistent.
template <class Narrow>
Run dive(SModel& m, std::uint32_t seed, double seconds, int depth, Narrow&& narrow) {
  std::mt19937 rng(seed);
  Run r;
  const auto start = std::chrono::steady_clock::now();
  while (true) {
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.seconds >= seconds) break;
    const auto diveStart = std::chrono::steady_clock::now();
    for (int k = 0; k < depth && m.conflict == nullptr; ++k) {
      if (narrow(rng)) ++r.propagations;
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

// The figures of one run, without a line end (callers may add their own).
inline void printRun(const Run& r) {
  std::printf("%12.0f propagations/s (%.0f/s of narrowing time)  %8llu dives  %8llu conflicts",
              static_cast<double>(r.propagations) / r.seconds, static_cast<double>(r.propagations) / r.narrowing,
              static_cast<unsigned long long>(r.dives), static_cast<unsigned long long>(r.conflicts));
}

// One form of a float bench: a model built by build(m) (returning the
// bench's Built; a refusal is reported and the form skipped), closed, then
// dived with narrow(built, rng) under the engine's downward rounding, as
// during a search, and its figures printed after the form's name. False
// when the closed model is inconsistent.
template <class Build, class Narrow>
bool runFloatForm(const char* name, std::uint32_t seed, double seconds, int depth, Build&& build, Narrow&& narrow) {
  SModel m;
  decltype(build(m)) b;
  try {
    b = build(m);
  } catch (const SError& e) {
    std::printf("%-8s not built: %s\n", name, e.what());
    return true;
  }
  m.close();
  if (m.conflict != nullptr) {
    std::fprintf(stderr, "the model is inconsistent\n");
    return false;
  }
  const RoundingModeGuard rounding(RoundingModeGuard::kDownward);
  const Run r = dive(m, seed, seconds, depth, [&](std::mt19937& rng) { return narrow(b, rng); });
  std::printf("%-8s ", name);
  printRun(r);
  std::printf("\n");
  return true;
}

}  // namespace schedule_dive_bench
}  // namespace vorlan
