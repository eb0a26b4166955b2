// The relaxations of the scheduling engine on public job-shops, on the
// engine model directly (one disjunctive constraint per machine, the
// makespan as objective): the root bound of propagation alone, of one pass
// of the relaxation manager (its makespan bound) and of the pass followed
// by the dichotomy, with their times, on ft06, ft10 and la01 to la05; the
// bound search alone after the first schedule of ft06, ft10 and la16, by
// shaving budget; then a base task's portfolio on ft10 for a time budget,
// with the share of its wall time spent in the bound search and the search
// from the relaxations.
// Usage:
//   scheduling_relaxation_bench [seconds]   (default 10)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/relax/SRelaxationFramework.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchRelaxation.h"

namespace scheduling_relaxation_bench {

namespace sj = vorlan::sjobshop;
namespace vs = vorlan::scheduling;

double secondsSince(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// An OR-Library job-shop file: comment lines, "jobs machines", then one line
// of (machine, duration) pairs per job.
bool load(const std::string& name, sj::JobShopInstance& inst) {
  std::ifstream in(std::filesystem::path(VORLAN_JOBSHOP_DATA_DIR) / (name + ".txt"));
  if (!in) return false;
  std::string line;
  std::vector<std::int64_t> numbers;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    for (std::int64_t v = 0; words >> v;) numbers.push_back(v);
  }
  if (numbers.size() < 2) return false;
  inst.jobs = static_cast<int>(numbers[0]);
  inst.machines = static_cast<int>(numbers[1]);
  inst.ops.clear();
  for (std::size_t k = 2; k + 1 < numbers.size(); k += 2) {
    inst.ops.push_back({static_cast<int>(numbers[k]), numbers[k + 1]});
  }
  return static_cast<int>(inst.ops.size()) == inst.jobs * inst.machines;
}

void rootBounds() {
  std::printf("%-6s %10s %12s %10s %14s %10s\n", "inst", "propagated", "relaxations", "time ms", "+ dichotomy", "time ms");
  for (const char* name : {"ft06", "ft10", "la01", "la02", "la03", "la04", "la05"}) {
    sj::JobShopInstance inst;
    if (!load(name, inst)) continue;
    sj::JobShopEngineModel m(inst, inst.totalDuration(), sj::JobShopPropagation::kDisjointConstraint, true);
    const std::int64_t propagated = m.makespan->getMin();
    auto t = std::chrono::steady_clock::now();
    std::int64_t relaxed = 0;
    {
      vs::SRelaxManager manager(m.model, nullptr, vs::SRelaxParameters{});
      vorlan::SObjectiveValues values(m.model);
      manager.run(values);
      relaxed = std::max<std::int64_t>(static_cast<std::int64_t>(values.integerRanges[0].lo), manager.makespanBound);
    }
    const double relaxTime = secondsSince(t) * 1e3;
    m.model.propagateFromScratch(true);
    t = std::chrono::steady_clock::now();
    vorlan::SObjectiveValues values(m.model);
    vs::rootRelaxationBound(m.model, nullptr, vs::SRelaxParameters{}, values);
    const double dichotomyTime = secondsSince(t) * 1e3;
    std::printf("%-6s %10lld %12lld %10.1f %14lld %10.1f\n", name, static_cast<long long>(propagated),
                static_cast<long long>(relaxed), relaxTime, static_cast<long long>(values.integerRanges[0].lo),
                dichotomyTime);
  }
}

// The relaxation-driven members of the composite with their run counts.
std::vector<std::pair<const vs::SSearch*, std::uint64_t>> relaxationMembers(const vs::SSearchComposite& c) {
  std::vector<std::pair<const vs::SSearch*, std::uint64_t>> found;
  for (const auto* list : {&c.sequence, &c.delayed}) {
    for (const auto& s : *list) {
      const std::string tag = s->tag();
      if (tag == "dichobd" || tag == "sfrelax") found.emplace_back(s.get(), s->runCount);
    }
  }
  return found;
}

void relaxationShare(double budget) {
  sj::JobShopInstance inst;
  if (!load("ft10", inst)) return;
  sj::JobShopEngineModel m(inst, inst.totalDuration(), sj::JobShopPropagation::kDisjointConstraint, true);
  vorlan::SSolution store(m.model);
  vorlan::SObjectiveValues bounds(m.model);
  vs::SSearchSettings settings;
  vs::SSearchMaster master(m.model, nullptr, &store, &bounds, settings);
  double inRelaxations = 0;
  const auto begin = std::chrono::steady_clock::now();
  std::uint64_t steps = 0;
  bool more = true;
  while (more && secondsSince(begin) < budget && !master.hasStatus(vs::SSearch::kOptimal)) {
    const auto before = relaxationMembers(*master.composite);
    const auto t = std::chrono::steady_clock::now();
    more = master.execute();
    const double spent = secondsSince(t);
    const auto after = relaxationMembers(*master.composite);
    // A member that ran has a higher count, or left the composite when it
    // was exhausted (these members are never canceled).
    bool ran = false;
    for (const auto& [member, count] : before) {
      bool present = false;
      for (const auto& [other, otherCount] : after) {
        if (other != member) continue;
        present = true;
        ran = ran || otherCount != count;
      }
      ran = ran || !present;
    }
    if (ran) inRelaxations += spent;
    ++steps;
  }
  const double total = secondsSince(begin);
  std::printf("ft10, one base task for %.1f s: %llu steps, makespan %lld, bound %lld, %.2f s (%.1f%%) in the bound "
              "search and the search from the relaxations\n",
              total, static_cast<unsigned long long>(steps),
              static_cast<long long>(store.objectiveValues.integerRanges.empty() ? -1 : store.objectiveValues.integerRanges[0].lo),
              static_cast<long long>(bounds.integerRanges[0].lo), inRelaxations, 100.0 * inRelaxations / total);
}

// The bound search alone after a first dive, by shaving budget: the bound
// it proves, whether it proves the schedule optimal, and its time.
void shavingBudgets() {
  std::printf("%-6s %8s %10s %7s %7s %9s\n", "inst", "best", "probes", "bound", "proven", "seconds");
  for (const char* name : {"ft06", "ft10", "la16"}) {
    sj::JobShopInstance inst;
    if (!load(name, inst)) continue;
    for (const std::uint64_t probes : {std::uint64_t{0}, std::uint64_t{2000}, std::uint64_t{8000}, std::uint64_t{40000}}) {
      sj::JobShopEngineModel m(inst, inst.totalDuration(), sj::JobShopPropagation::kDisjointConstraint, true);
      vorlan::SSolution store(m.model);
      vorlan::SObjectiveValues bounds(m.model);
      vs::SSearchSettings settings = {};
      settings.skipBounds = true;
      vs::SSearchMaster master(m.model, nullptr, &store, &bounds, settings);
      vs::SSearchArgs args;
      args.model = &m.model;
      args.rng = &m.model.randomB;
      args.solutionStore = &store;
      args.bounds = &bounds;
      args.options = vs::SSearchArgs::kObjectiveCut;
      vs::SSearchDichotomicBound search(args, vs::relaxationParameters(settings));
      search.master = &master;
      search.shavingProbes = probes;
      // The first schedules: the master's sequence until a solution is stored.
      while (!store.allFixed && master.execute()) {
      }
      const auto t = std::chrono::steady_clock::now();
      search.execute();
      std::printf("%-6s %8lld %10llu %7lld %7s %9.2f\n", name, static_cast<long long>(store.objectiveValues.integerRanges[0].lo),
                  static_cast<unsigned long long>(probes), static_cast<long long>(bounds.integerRanges[0].lo),
                  search.hasStatus(vs::SSearch::kOptimal) ? "yes" : "no", secondsSince(t));
      std::fflush(stdout);
    }
  }
}

}  // namespace scheduling_relaxation_bench

int main(int argc, char** argv) {
  const double budget = argc > 1 ? std::atof(argv[1]) : 10.0;
  scheduling_relaxation_bench::rootBounds();
  scheduling_relaxation_bench::shavingBudgets();
  scheduling_relaxation_bench::relaxationShare(budget);
  return 0;
}
