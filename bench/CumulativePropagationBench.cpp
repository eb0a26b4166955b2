// Cumulative propagation in the scheduling engine, driven as a search drives
// it: 1,000 tasks of random lengths (1 to 20) and heights (1 to 5) in random
// windows (fixed seed), the pulse cumul function of the tasks and its bound
// by the capacity 10, built directly on the engine model.
//
// Each dive starts from the saved root, narrows random tasks one after the
// other (a raised earliest start, a lowered latest end or a fixed start,
// drawn inside the current window) until its depth or a conflict, then
// restores the root as a backtrack does (a restore of every object and the
// propagation that follows). Four configurations: the cumul function and
// its bound alone (the time-tabling that the profile of the function
// carries), then with the not-first/not-last propagator, with edge finding,
// and with both. The propagators are built over the function as the model
// builds them within its budgets (the heights and capacity of the root, as
// dependents of the function), in a subclass that counts their runs.
//
// Per configuration it prints the bound changes per second, the engine's
// propagation events per second (variable notifications, listener calls
// and delayed propagator runs, as the model counts them), the runs of each
// resource propagator per second, the dives ending in a conflict and the
// share of the time spent in restores. A plain program:
//   ./build/bench/cumulative_propagation_bench [seconds per row [dive depth]]
// (defaults 5 and 50).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "scheduling/constraints/cumulative/SCumulPropagators.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/function/SFunctionPositiveIntervalCumulExpr.h"

namespace vorlan {
namespace cumulative_propagation_bench {

constexpr int kTasks = 1000;
constexpr std::int64_t kCapacity = 10;
constexpr std::int64_t kHorizon = 4000;
constexpr std::uint32_t kSeed = 2026;

struct Task {
  std::int64_t est, lct, length, height;
};

// Lengths 1 to 20, heights 1 to 5 (energy about 31,500, over 3,150 time
// units at the capacity); each window opens in the first 70% of the
// horizon and leaves a slack of 10% to 30% of it.
std::vector<Task> makeTasks() {
  std::mt19937 rng(kSeed);
  const auto draw = [&rng](std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
  };
  std::vector<Task> tasks;
  for (int i = 0; i < kTasks; ++i) {
    Task t{};
    t.length = draw(1, 20);
    t.height = draw(1, 5);
    t.est = draw(0, kHorizon * 7 / 10);
    t.lct = std::min(kHorizon, t.est + t.length + draw(kHorizon / 10, kHorizon * 3 / 10));
    tasks.push_back(t);
  }
  return tasks;
}

// A propagator that counts its runs.
template <class P>
class Counted final : public P {
 public:
  using P::P;
  void delayedPropagation() override {
    ++runs;
    P::delayedPropagation();
  }
  std::uint64_t runs = 0;
};

struct Config {
  const char* name;
  bool nfnl;
  bool edgeFinding;
};

struct Figures {
  bool rootConsistent = false;
  double seconds = 0;
  double restoreSeconds = 0;
  std::uint64_t changes = 0;
  std::uint64_t steps = 0;
  std::uint64_t nfnlRuns = 0;
  std::uint64_t efRuns = 0;
  std::uint64_t dives = 0;
  std::uint64_t conflicts = 0;
};

struct Resource {
  SModel model;
  std::vector<SIntervalVar*> intervals;
  Counted<SCumulNFNLPropagator>* nfnl = nullptr;
  Counted<SCumulEFPropagator>* ef = nullptr;
};

// The tasks, their cumul function bounded by the capacity, the model
// closed, the propagators of the configuration added (each runs once at
// once) and the root saved. False when the root is inconsistent.
bool build(Resource& r, const std::vector<Task>& tasks, const Config& config) {
  SModel& m = r.model;
  // Wakes the resource propagators after the function's reactions.
  m.options = static_cast<std::uint8_t>(m.options | SModel::kStrongPropagation);
  std::vector<SIntegerVar*> heights;
  for (const Task& t : tasks) {
    r.intervals.push_back(
        m.createIntervalVar(false, t.est, t.lct - t.length, t.est + t.length, t.lct, t.length, t.length));
    heights.push_back(m.getIntegerConstant(t.height));
  }
  m.createIntervalCumul(r.intervals, heights);
  auto* expr = static_cast<SFunctionPositiveIntervalCumulExpr*>(m.intervalCumuls.front());
  m.postFunctionLeqValue(expr->result, kCapacity);
  m.close();
  if ((m.rootFlags & SModel::kRootInconsistent) != 0) return false;
  if (config.nfnl) {
    r.nfnl = m.create<Counted<SCumulNFNLPropagator>>(expr->intervals, expr->heights, kCapacity, expr);
    expr->addDependentPropagator(r.nfnl);
  }
  if (config.edgeFinding) {
    r.ef = m.create<Counted<SCumulEFPropagator>>(expr->intervals, expr->heights, kCapacity, expr);
    expr->addDependentPropagator(r.ef);
  }
  m.propagate();
  if (m.conflict != nullptr) return false;
  m.saveAll();
  return (m.rootFlags & SModel::kRootInconsistent) == 0;
}

// One narrowing of a random task that is not fixed (a raised earliest
// start, a lowered latest end or a fixed start, each drawn inside the
// current window); false when every task drawn is fixed.
bool narrow(Resource& r, std::mt19937_64& rng) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    SIntervalVar* x = r.intervals[rng() % r.intervals.size()];
    const SIntervalDomain& d = x->domain;
    if (d.startMin == d.startMax) continue;
    const std::int64_t span = d.startMax - d.startMin;
    const auto step = static_cast<std::int64_t>(rng() % static_cast<std::uint64_t>(span)) + 1;
    switch (rng() % 3) {
      case 0:
        (void)x->setStartMin(d.startMin + step);
        break;
      case 1:
        (void)x->setEndMax(d.endMax - step);
        break;
      default:
        (void)x->setStartRange(d.startMin + step - 1, d.startMin + step - 1);
        break;
    }
    return true;
  }
  return false;
}

Figures run(const std::vector<Task>& tasks, const Config& config, double seconds, int depth) {
  Figures f;
  Resource r;
  f.rootConsistent = build(r, tasks, config);
  if (!f.rootConsistent) return f;
  SModel& m = r.model;
  std::mt19937_64 rng(kSeed);
  const std::uint64_t steps0 = m.propagationSteps;
  const std::uint64_t nfnl0 = r.nfnl != nullptr ? r.nfnl->runs : 0;
  const std::uint64_t ef0 = r.ef != nullptr ? r.ef->runs : 0;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point begin = Clock::now();
  Clock::duration restoring{};
  while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds) {
    ++f.dives;
    for (int k = 0; k < depth && m.conflict == nullptr; ++k) {
      if (!narrow(r, rng)) break;
      ++f.changes;
    }
    if (m.conflict != nullptr) ++f.conflicts;
    const Clock::time_point restoreBegin = Clock::now();
    if (!m.propagateFromScratch(false)) {
      std::fprintf(stderr, "%s: the root no longer propagates cleanly\n", config.name);
      break;
    }
    restoring += Clock::now() - restoreBegin;
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  f.restoreSeconds = std::chrono::duration<double>(restoring).count();
  f.steps = m.propagationSteps - steps0;
  f.nfnlRuns = (r.nfnl != nullptr ? r.nfnl->runs : 0) - nfnl0;
  f.efRuns = (r.ef != nullptr ? r.ef->runs : 0) - ef0;
  return f;
}

std::string rate(std::uint64_t count, double seconds, bool applies = true) {
  if (!applies) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", static_cast<double>(count) / seconds);
  return text;
}

}  // namespace cumulative_propagation_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::cumulative_propagation_bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  const int depth = argc > 2 ? std::atoi(argv[2]) : 50;
  if (!(seconds > 0) || depth < 1) {
    std::fprintf(stderr, "usage: %s [seconds per row > 0 [dive depth >= 1]]\n", argv[0]);
    return 2;
  }
  const std::vector<Task> tasks = makeTasks();
  const Config configs[] = {{"time-tabling", false, false},
                            {"+ not-first/not-last", true, false},
                            {"+ edge finding", false, true},
                            {"+ both", true, true}};
  std::printf("%d tasks, capacity %lld, horizon %lld, seed %u; dives of %d bound changes, %.1f s per row\n\n", kTasks,
              static_cast<long long>(kCapacity), static_cast<long long>(kHorizon), kSeed, depth, seconds);
  std::printf("%-22s %12s %12s %10s %10s %8s %10s %9s\n", "propagation", "changes/s", "events/s", "NFNL/s", "EF/s",
              "dives", "conflicts", "restore%");
  int status = 0;
  for (const Config& c : configs) {
    const Figures f = run(tasks, c, seconds, depth);
    if (!f.rootConsistent) {
      std::printf("%-22s root inconsistent\n", c.name);
      status = 1;
      continue;
    }
    std::printf("%-22s %12s %12s %10s %10s %8llu %10llu %8.1f%%\n", c.name, rate(f.changes, f.seconds).c_str(),
                rate(f.steps, f.seconds).c_str(), rate(f.nfnlRuns, f.seconds, c.nfnl).c_str(),
                rate(f.efRuns, f.seconds, c.edgeFinding).c_str(), static_cast<unsigned long long>(f.dives),
                static_cast<unsigned long long>(f.conflicts), 100.0 * f.restoreSeconds / f.seconds);
    std::fflush(stdout);
  }
  return status;
}
