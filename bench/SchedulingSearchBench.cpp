// The scheduling search on two classic job-shops read from the source
// tree's data folder: ft10 (10 jobs x 10 machines, optimum 930) and la01
// (10 jobs x 5 machines, optimum 666).
//
// The portfolio rows build the search master as the tests do (a solution
// store, proven bounds, default settings, optionally without the
// lazy-propagation members) and run it for one second of wall-clock time.
// Reported: the makespan of the first schedule found and the seconds to
// it, the best makespan after the budget and its ratio to the optimum,
// dives per second (runs of the diving members, each one runDive call) and
// decisions executed per second (every executor call is counted by a
// wrapper around the members' executors). The label names the members that
// found the first and the best schedule and, per diving member, its dives,
// those that got past their root propagation, its decisions and its
// improvements. Every stored schedule is checked independently.
//
// The dive row times one lexicographic dive ("smin emax lmin", no store,
// no objective cut) on ft10 from its root state.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/SObjective.h"
#include "scheduling/engine/SSolution.h"
#include "scheduling/search/SDive.h"
#include "scheduling/search/SExecutor.h"
#include "scheduling/search/SSearch.h"
#include "scheduling/search/SSearchComposite.h"
#include "scheduling/search/strategies/SSearchLexEval.h"
#include "scheduling/search/SSearchMaster.h"
#include "scheduling/search/strategies/SSearchSimu.h"
#include "scheduling/search/selection/SSelector.h"

namespace vorlan::scheduling {
namespace search_bench {

// The OR-Library job-shop text format: comment lines start with '#', then
// "jobs machines", then one line per job of "machine duration" pairs in the
// job's operation order.
sjobshop::JobShopInstance readJobShop(const std::string& name) {
  const std::string path = std::string(VORLAN_JOBSHOP_DATA_DIR) + "/" + name + ".txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    text += line;
    text += '\n';
  }
  std::istringstream numbers(text);
  sjobshop::JobShopInstance inst;
  if (!(numbers >> inst.jobs >> inst.machines) || inst.jobs <= 0 || inst.machines <= 0) {
    throw std::runtime_error(path + ": no valid \"jobs machines\" line");
  }
  for (int j = 0; j < inst.jobs; ++j) {
    std::vector<bool> seen(static_cast<std::size_t>(inst.machines), false);
    for (int k = 0; k < inst.machines; ++k) {
      sjobshop::JobShopOperation op{0, 0};
      if (!(numbers >> op.machine >> op.duration)) {
        throw std::runtime_error(path + ": job " + std::to_string(j) + " is short of operations");
      }
      if (op.machine < 0 || op.machine >= inst.machines || seen[static_cast<std::size_t>(op.machine)] ||
          op.duration < 0) {
        throw std::runtime_error(path + ": job " + std::to_string(j) + " has an invalid operation");
      }
      seen[static_cast<std::size_t>(op.machine)] = true;
      inst.ops.push_back(op);
    }
  }
  std::string rest;
  if (numbers >> rest) throw std::runtime_error(path + ": trailing data after the last job");
  return inst;
}

// What the bench counts of one diving member.
struct Record {
  std::string name;
  // Runs of the member: one runDive call each.
  std::uint64_t dives = 0;
  // Dives that got past their root propagation (one executor init each).
  std::uint64_t pastRoot = 0;
  // Decisions handed to the executor.
  std::uint64_t decisions = 0;
  std::uint32_t improvements = 0;
};

// Counts into a record the decisions handed to the executor it wraps and
// the dives that got past their root propagation.
class CountingExecutor final : public SExecutor {
 public:
  CountingExecutor(std::unique_ptr<SExecutor> inner, Record& record) : inner_(std::move(inner)), record_(record) {}
  void init() override {
    ++record_.pastRoot;
    inner_->context = context;
    inner_->init();
  }
  bool execute(SDec& decision) override {
    ++record_.decisions;
    inner_->context = context;
    return inner_->execute(decision);
  }

 private:
  std::unique_ptr<SExecutor> inner_;
  Record& record_;
};

std::string memberName(const SSearch& s) { return std::string(s.tag()) + "/" + std::to_string(s.options); }

// Wraps the executor of a diving member; false for the other members.
bool wrapExecutor(SSearch& search, Record& record) {
  std::unique_ptr<SExecutor>* slot = nullptr;
  if (auto* s = dynamic_cast<SSearchLexEval*>(&search)) slot = &s->executor;
  if (auto* s = dynamic_cast<SSearchLandscapeGuided*>(&search)) slot = &s->executor;
  if (auto* s = dynamic_cast<SSearchSimu*>(&search)) slot = &s->executor;
  if (auto* s = dynamic_cast<SSearchRandomEval*>(&search)) slot = &s->executor;
  if (slot == nullptr) return false;
  record.name = memberName(search);
  *slot = std::make_unique<CountingExecutor>(std::move(*slot), record);
  return true;
}

// A live member of the composite before a step: its run count and whether
// the composite would drop it as canceled. Members are destroyed once
// exhausted or canceled, so after the step the pointers are only compared.
struct LiveMember {
  const SSearch* search;
  std::uint64_t runs;
  bool canceled;
};

std::vector<LiveMember> liveMembers(SSearchComposite& composite) {
  std::vector<LiveMember> out;
  for (auto* list : {&composite.delayed, &composite.sequence})
    for (const auto& s : *list) out.push_back({s.get(), s->runCount, s->isCanceled()});
  for (const auto& s : composite.pool) out.push_back({s.get(), s->runCount, s->isCanceled()});
  return out;
}

// The member that ran in the step between two snapshots: a live one whose
// run count moved, else the one gone without being canceled (exhausted by
// its run); null when none ran.
const SSearch* runnerOf(const std::vector<LiveMember>& before, const std::vector<LiveMember>& after) {
  const SSearch* gone = nullptr;
  for (const LiveMember& b : before) {
    bool live = false;
    for (const LiveMember& a : after) {
      if (a.search != b.search) continue;
      live = true;
      if (a.runs != b.runs) return b.search;
    }
    if (!live && !b.canceled && gone == nullptr) gone = b.search;
  }
  return gone;
}

// The store's schedule checked against the instance: its makespan, or -1.
std::int64_t storedMakespan(const sjobshop::JobShopEngineModel& js, const sjobshop::JobShopInstance& inst,
                            const SSolution& store) {
  std::vector<std::int64_t> starts;
  for (const SIntervalVar* x : js.ops) {
    const SIntervalDomain& d = store.intervals[x->intervalIndex];
    if (d.startMin != d.startMax) return -1;
    starts.push_back(d.startMin);
  }
  return sjobshop::jobShopCheckedMakespan(inst, starts);
}

void runPortfolio(benchmark::State& state, const char* name, std::int64_t optimum, bool lazy) {
  using Clock = std::chrono::steady_clock;
  const sjobshop::JobShopInstance inst = readJobShop(name);
  for (auto _ : state) {
    sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint,
                                    true);
    if (!js.rootConsistent) {
      state.SkipWithError("the model is inconsistent at its root");
      return;
    }
    // The records outlive the members whose executors count into them.
    std::vector<std::unique_ptr<Record>> records;
    SSolution store(js.model);
    SObjectiveValues bounds(js.model);
    SSearchSettings settings;
    settings.skipLazyPropagation = !lazy;
    SSearchMaster master(js.model, nullptr, &store, &bounds, settings);
    std::vector<std::pair<const SSearch*, Record*>> divers;
    for (auto* list : {&master.composite->sequence, &master.composite->delayed})
      for (const auto& s : *list) {
        records.push_back(std::make_unique<Record>());
        if (wrapExecutor(*s, *records.back())) divers.emplace_back(s.get(), records.back().get());
      }
    for (const auto& s : master.composite->pool) {
      records.push_back(std::make_unique<Record>());
      if (wrapExecutor(*s, *records.back())) divers.emplace_back(s.get(), records.back().get());
    }
    const auto recordOf = [&](const SSearch* s) -> Record* {
      for (const auto& [search, record] : divers)
        if (search == s) return record;
      return nullptr;
    };

    std::int64_t first = -1;
    std::int64_t best = -1;
    double firstSeconds = -1.0;
    std::string firstBy = "-";
    std::string bestBy = "-";
    const Clock::time_point start = Clock::now();
    double elapsed = 0.0;
    for (;;) {
      const std::vector<LiveMember> before = liveMembers(*master.composite);
      const bool more = master.execute();
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
      const SSearch* runner = runnerOf(before, liveMembers(*master.composite));
      Record* record = recordOf(runner);
      if (record != nullptr) ++record->dives;
      if (master.hasStatus(SSearch::kImprovedSolution)) {
        const std::int64_t makespan = storedMakespan(js, inst, store);
        if (makespan < 0 || makespan < optimum || (best >= 0 && makespan >= best)) {
          state.SkipWithError("a stored schedule is invalid, beats the optimum or does not improve");
          return;
        }
        const std::string by = record != nullptr ? record->name : "?";
        if (record != nullptr) ++record->improvements;
        if (first < 0) {
          first = makespan;
          firstSeconds = elapsed;
          firstBy = by;
        }
        best = makespan;
        bestBy = by;
      }
      if (!more || master.hasStatus(SSearch::kOptimal | SSearch::kInfeasible) || elapsed >= 1.0) break;
    }
    std::uint64_t dives = 0;
    std::uint64_t decisions = 0;
    std::string members;
    for (const auto& [search, record] : divers) {
      dives += record->dives;
      decisions += record->decisions;
      if (record->dives == 0) continue;
      members += " " + record->name + ":" + std::to_string(record->dives) + "/" + std::to_string(record->pastRoot) +
                 "/" + std::to_string(record->decisions) + "/" + std::to_string(record->improvements);
    }
    state.counters["first"] = static_cast<double>(first);
    state.counters["first_s"] = firstSeconds;
    state.counters["best"] = static_cast<double>(best);
    state.counters["best/opt"] = best < 0 ? -1.0 : static_cast<double>(best) / static_cast<double>(optimum);
    state.counters["dives/s"] = static_cast<double>(dives) / elapsed;
    state.counters["decisions/s"] = static_cast<double>(decisions) / elapsed;
    state.counters["steps"] = static_cast<double>(master.runCount);
    state.SetLabel("first by " + firstBy + ", best by " + bestBy +
                   (master.hasStatus(SSearch::kOptimal) ? ", optimal" : "") +
                   "; dives/past root/decisions/improvements:" + members);
  }
}

void BM_PortfolioFt10(benchmark::State& state) { runPortfolio(state, "ft10", 930, true); }
void BM_PortfolioFt10NoLazy(benchmark::State& state) { runPortfolio(state, "ft10", 930, false); }
void BM_PortfolioLa01(benchmark::State& state) { runPortfolio(state, "la01", 666, true); }
void BM_PortfolioLa01NoLazy(benchmark::State& state) { runPortfolio(state, "la01", 666, false); }

BENCHMARK(BM_PortfolioFt10)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PortfolioFt10NoLazy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PortfolioLa01)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PortfolioLa01NoLazy)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LexicographicDiveFt10(benchmark::State& state) {
  const sjobshop::JobShopInstance inst = readJobShop("ft10");
  sjobshop::JobShopEngineModel js(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint, true);
  if (!js.rootConsistent) {
    state.SkipWithError("the model is inconsistent at its root");
    return;
  }
  const SRuleKit kit(false, nullptr);
  std::unique_ptr<SSelector> selector = createLexicoSelector(kit.rules("smin emax lmin"));
  Record record;
  CountingExecutor executor(createExecutor(js.model), record);
  SDiveContext context;
  context.model = &js.model;
  context.cut = 0;
  std::int64_t makespan = -1;
  std::uint64_t dives = 0;
  for (auto _ : state) {
    const SDiveResult result = runDive(context, *selector, executor, nullptr, true);
    ++dives;
    if (result != SDiveResult::equivalent) {
      state.SkipWithError("the dive found no schedule");
      return;
    }
    makespan = js.makespan->getMin();
    benchmark::DoNotOptimize(makespan);
  }
  std::vector<std::int64_t> starts;
  for (const SIntervalVar* x : js.ops) starts.push_back(x->domain.startMin);
  if (sjobshop::jobShopCheckedMakespan(inst, starts) != makespan) {
    state.SkipWithError("the dive's state is not a schedule of its makespan");
    return;
  }
  state.counters["makespan"] = static_cast<double>(makespan);
  state.counters["decisions/dive"] = static_cast<double>(record.decisions) / static_cast<double>(dives);
  state.counters["decisions/s"] = benchmark::Counter(static_cast<double>(record.decisions),
                                                     benchmark::Counter::kIsRate);
}

BENCHMARK(BM_LexicographicDiveFt10)->Unit(benchmark::kMicrosecond);

}  // namespace search_bench
}  // namespace vorlan::scheduling
