// The energy LP relaxation on a 1,000-interval model: 50 jobs of 20
// operations on 20 machines (a random job-shop), each machine one
// disjunctive constraint. Reported per run: the build and solve time of the
// whole relaxation, and separately the time of the program's construction
// alone (the facade's optimize replaced by nothing), in the plain and in
// the time-indexed form (a sum over the ends makes the program carry the
// start and end columns and the precedences). And the root bound of the
// relaxation on public job-shops (ft06, ft10, ft20, la01 to la05, read from
// the shared data beside the source tree) beside their optima.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/energylp/SEnergyLp.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/SJobShopHarness.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling_energy_lp_bench {

constexpr int kJobs = 50;
constexpr int kMachines = 20;

struct JobShopModel {
  explicit JobShopModel(bool timeIndexed) {
    std::mt19937 rng(12345);
    std::vector<std::vector<SIntervalVar*>> onMachine(kMachines);
    std::vector<std::int64_t> durations;
    std::int64_t horizon = 0;
    for (int k = 0; k < kJobs * kMachines; ++k) {
      durations.push_back(1 + static_cast<std::int64_t>(rng() % 99));
      horizon += durations.back();
    }
    std::vector<SIntegerVar*> ends;
    for (int j = 0; j < kJobs; ++j) {
      std::vector<int> order(kMachines);
      for (int m = 0; m < kMachines; ++m) order[static_cast<std::size_t>(m)] = m;
      std::shuffle(order.begin(), order.end(), rng);
      SIntervalVar* previous = nullptr;
      for (int k = 0; k < kMachines; ++k) {
        const std::int64_t d = durations[static_cast<std::size_t>(j * kMachines + k)];
        SIntervalVar* x = model.createIntervalVar(false, 0, horizon, 0, horizon, d, d);
        if (previous != nullptr) model.addPrecedenceArc(previous->endNode, 0, x->startNode, false);
        onMachine[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])].push_back(x);
        previous = x;
      }
      ends.push_back(model.createIntervalEnd(previous));
    }
    for (const auto& machine : onMachine) model.postDisjoint(machine, nullptr, nullptr, nullptr);
    if (timeIndexed) model.createSum(ends);
    model.close();
    for (SIntervalVar* x : model.intervalVars) x->setFlag(sflag::kMark);
    context.model = &model;
    // The time-indexed form needs the bound within the absent-value range.
    context.maxAbsentValue = horizon + 1;
    context.computeTails();
  }
  SModel model;
  SRelaxNRJLPContext context;
};

// A relaxation that builds its program and skips the solve.
class BuildOnly final : public SRelaxNRJLP {
 public:
  using SRelaxNRJLP::SRelaxNRJLP;

 protected:
  SNrjLpOutcome optimize() override { return {}; }
};

template <class Relax>
void runEnergyLp(benchmark::State& state, bool timeIndexed) {
  JobShopModel m(timeIndexed);
  Relax relax(m.context);
  int result = 0;
  for (auto _ : state) {
    result = relax.run();
    benchmark::DoNotOptimize(result);
  }
  state.counters["columns"] = relax.columnCount();
  state.counters["rows"] = relax.rowCount();
  state.counters["bound"] = static_cast<double>(m.context.bound);
}

void BM_EnergyLpBuildAndSolve(benchmark::State& state) { runEnergyLp<SRelaxNRJLP>(state, false); }
void BM_EnergyLpBuild(benchmark::State& state) { runEnergyLp<BuildOnly>(state, false); }
void BM_EnergyLpTimeIndexedBuildAndSolve(benchmark::State& state) { runEnergyLp<SRelaxNRJLP>(state, true); }
void BM_EnergyLpTimeIndexedBuild(benchmark::State& state) { runEnergyLp<BuildOnly>(state, true); }

// The OR-Library job-shop text format: comment lines start with '#', then
// "jobs machines", then per job its "machine duration" pairs.
sjobshop::JobShopInstance readJobShop(const std::string& name) {
  const std::string path = std::string(VORLAN_JOBSHOP_DATA_DIR) + "/" + name + ".txt";
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string text;
  for (std::string line; std::getline(in, line);) {
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    text += line + "\n";
  }
  std::istringstream numbers(text);
  sjobshop::JobShopInstance inst;
  if (!(numbers >> inst.jobs >> inst.machines) || inst.jobs <= 0 || inst.machines <= 0) {
    throw std::runtime_error(path + ": no valid \"jobs machines\" line");
  }
  for (int k = 0; k < inst.jobs * inst.machines; ++k) {
    sjobshop::JobShopOperation op{0, 0};
    if (!(numbers >> op.machine >> op.duration)) throw std::runtime_error(path + ": short of operations");
    inst.ops.push_back(op);
  }
  return inst;
}

void runRootBound(benchmark::State& state, const char* name, std::int64_t optimum) {
  sjobshop::JobShopInstance inst;
  try {
    inst = readJobShop(name);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  sjobshop::JobShopEngineModel m(inst, inst.totalDuration(), sjobshop::JobShopPropagation::kDisjointConstraint);
  SRelaxNRJLPContext context;
  for (SIntervalVar* x : m.model.intervalVars) x->setFlag(sflag::kMark);
  context.model = &m.model;
  context.computeTails();
  SRelaxNRJLP relax(context);
  for (auto _ : state) benchmark::DoNotOptimize(relax.run());
  state.counters["bound"] = static_cast<double>(context.bound);
  state.counters["optimum"] = static_cast<double>(optimum);
}

BENCHMARK_CAPTURE(runRootBound, ft06, "ft06", 55)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runRootBound, ft10, "ft10", 930)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runRootBound, ft20, "ft20", 1165)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runRootBound, la01, "la01", 666)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runRootBound, la02, "la02", 655)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runRootBound, la03, "la03", 597)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runRootBound, la04, "la04", 590)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runRootBound, la05, "la05", 593)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_EnergyLpBuildAndSolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnergyLpBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnergyLpTimeIndexedBuildAndSolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnergyLpTimeIndexedBuild)->Unit(benchmark::kMillisecond);

}  // namespace vorlan::scheduling_energy_lp_bench
