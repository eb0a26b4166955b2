// Element propagation in the scheduling engine: one constant array of
// 10^4 random entries in [0, 10^6] (fixed seed) read by 20 expressions
// y = a[i], each index an enumerated variable over the 10^4 positions,
// built through the engine model's factory.
//
// Each dive starts from the saved root and narrows random indexes or
// results one after the other (an index loses a random block of positions
// or a single value; a result's min rises or its max falls) until its depth
// or a conflict, every narrowing running the fix-point through the
// expression, then restores the root as a backtrack does. It prints the
// propagations (one narrowing that changed a domain, with its fix-point)
// per second of the whole run and of narrowing time (restores left out),
// the dives and the dives ending in a conflict. A plain program:
//   ./build/bench/schedule_element_bench [seconds [dive depth]]
// (defaults 5 and 20).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "ScheduleDiveBench.h"
#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {
namespace schedule_element_bench {

constexpr std::int64_t kEntries = 10000;
constexpr int kExpressions = 20;
constexpr std::uint32_t kSeed = 71003;

struct Built {
  std::vector<SIntegerEnumVar*> indexes;
  std::vector<SIntegerVar*> results;
};

Built build(SModel& m) {
  std::mt19937 rng(kSeed);
  std::uniform_int_distribution<std::int64_t> value(0, 1000000);
  std::vector<std::int64_t> entries(static_cast<std::size_t>(kEntries));
  for (std::int64_t& e : entries) e = value(rng);
  SConstantArray<long long>* a = m.createConstantArray(entries);
  Built b;
  for (int k = 0; k < kExpressions; ++k) {
    b.indexes.push_back(m.createEnumVar(false, 0, kEntries - 1));
    b.results.push_back(m.createAtConstantArray(a, b.indexes.back()));
  }
  return b;
}

bool narrow(Built& b, std::size_t k, std::mt19937& rng) {
  const int what = static_cast<int>(rng() % 4);
  SIntegerEnumVar* x = b.indexes[k];
  SIntegerVar* y = b.results[k];
  if (what == 0) {
    const std::int64_t lo = static_cast<std::int64_t>(rng() % kEntries);
    const std::int64_t hi = std::min<std::int64_t>(kEntries - 1, lo + static_cast<std::int64_t>(rng() % 500));
    return x->removeValues(SEnumDomain::range(lo, hi));
  }
  if (what == 1) return x->removeValue(static_cast<std::int64_t>(rng() % kEntries));
  const std::int64_t lo = y->getMin();
  const std::int64_t hi = y->getMax();
  if (hi <= lo) return false;
  const std::int64_t at = lo + static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(hi - lo)) / 8;
  return what == 2 ? y->setMin(at) : y->setMax(hi - (at - lo));
}

int run(double seconds, int depth) {
  std::printf("element: %d expressions over one array of %lld entries, enumerated indexes, dives of depth %d, %.1f s\n",
              kExpressions, static_cast<long long>(kEntries), depth, seconds);
  SModel m;
  Built b;
  try {
    b = build(m);
  } catch (const SError& e) {
    std::printf("not built: %s\n", e.what());
    return 1;
  }
  m.close();
  if (m.conflict != nullptr) {
    std::fprintf(stderr, "the model is inconsistent\n");
    return 1;
  }
  const schedule_dive_bench::Run r = schedule_dive_bench::dive(
      m, kSeed + 1, seconds, depth, [&b](std::mt19937& rng) { return narrow(b, rng() % b.results.size(), rng); });
  schedule_dive_bench::printRun(r);
  std::printf("\n");
  return 0;
}

}  // namespace schedule_element_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int depth = argc > 2 ? std::atoi(argv[2]) : 20;
  return vorlan::schedule_element_bench::run(seconds, depth);
}
