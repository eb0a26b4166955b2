// Building a knapsack model from a program and through the C interface.
//
// The model: one boolean decision per item, the total weight as a sum of
// products bounded by the capacity, the total value as a sum of products
// maximized; 10^6 items, so 10^6 decisions, 2 * 10^6 products, two sums of
// 10^6 operands each and a constraint. Weights and values follow one
// formula on both sides (1 + i * 37 % 100 and 1 + i * 91 % 100).
//
//   BM_ProgramKnapsack     a modeler program under the optimizer
//                          customization builds the model in a new
//                          optimizer: x[i in 0...n] <- bool(), then the two
//                          sums as variadic calls over the program's own
//                          weight and value maps (filled beforehand, not
//                          timed)
//   BM_CInterfaceKnapsack  the same model through vn_* calls, as a C host
//                          builds it
//   BM_ProgramOverCInterface  both builds in each iteration; its time is the
//                          program's, its counters the ratios program / C
//                          of the time and of the peak memory
//
// Counters: items_per_second = model expressions created per second;
// peak_MB_per_Mterm = the rise of the peak resident set (VmHWM, reset just
// before the build through /proc/self/clear_refs) per million terms (items)
// of the model. Memory is measured in child processes forked before any
// build, so that no heap freed by an earlier build is reused unseen.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanCustomization.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "model/BModel.h"
#include "solver/BSolver.h"
#include "vorlan/vorlan.h"

namespace vorlan {
namespace modeler_model_bench {

constexpr std::int64_t kItems = 1000000;

constexpr const char* kProgram =
    "function data(n) {\n"
    "  weights = {};\n"
    "  values = {};\n"
    "  for [i in 0...n] {\n"
    "    weights[i] = 1 + i * 37 % 100;\n"
    "    values[i] = 1 + i * 91 % 100;\n"
    "  }\n"
    "}\n"
    "function model(n, c) {\n"
    "  x[i in 0...n] <- bool();\n"
    "  w <- sum[i in 0...n](weights[i] * x[i]);\n"
    "  constraint w <= c;\n"
    "  maximize sum[i in 0...n](values[i] * x[i]);\n"
    "}\n";

std::int64_t weightOf(std::int64_t i) { return 1 + i * 37 % 100; }
std::int64_t valueOf(std::int64_t i) { return 1 + i * 91 % 100; }
std::int64_t capacity(std::int64_t n) { return 25 * n; }

// The process's peak resident set in kB, and its reset to the current one.
std::int64_t peakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return 0;
}
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct BuildFigures {
  double seconds = 0;
  std::int64_t expressions = 0;
  std::int64_t peakRiseKb = 0;
};

// A modeler under the optimizer customization with the program loaded and
// its data filled; build() runs model() into a new active optimizer.
class ProgramBuild {
public:
  explicit ProgramBuild(std::int64_t n) : n_(n) {
    modeler_.setUpMachine(std::make_unique<VorlanCustomization>());
    vorlan_ = &static_cast<VorlanModule&>(modeler_.getBuiltinModule("vorlan"));
    const std::string source = kProgram;
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(modeler_).newMemoryInputStream(source.data(), source.data() + source.size()));
    module_ = &modeler_.loadModule("knapsack", *stream, "knapsack.vnm");
    modeler_.eval(*module_, "data(" + std::to_string(n) + ")");
    optimizer_ = RefPtr<VVorlanOptimizer>(vorlan_->createOptimizer());
    vorlan_->pushActiveOptimizer(*optimizer_);
  }
  ~ProgramBuild() {
    vorlan_->popActiveOptimizer();
    optimizer_.reset();
    modeler_.closeNativeResources(kOptimizerResourceKind);
  }

  BuildFigures build() {
    BuildFigures f;
    resetPeakResident();
    const std::int64_t before = peakResidentKb();
    const auto start = std::chrono::steady_clock::now();
    modeler_.eval(*module_, "model(" + std::to_string(n_) + ", " + std::to_string(capacity(n_)) + ")");
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    f.peakRiseKb = peakResidentKb() - before;
    f.expressions = optimizer_->handle().solver().model().expressionCount();
    return f;
  }

private:
  std::int64_t n_;
  VModeler modeler_;
  VorlanModule* vorlan_ = nullptr;
  VModule* module_ = nullptr;
  RefPtr<VVorlanOptimizer> optimizer_;
};

// sum(coefficient(i) * decisions[i]) through the C interface.
int weightedSum(VnOptimizer* o, std::int64_t (*coefficient)(std::int64_t), const std::vector<int>& decisions,
                std::vector<int>& terms) {
  for (std::size_t i = 0; i < decisions.size(); ++i) {
    const int c = vn_create_int_constant(o, coefficient(static_cast<std::int64_t>(i)));
    terms[i] = vn_create_expression_2(o, VN_OPERATOR_PROD, c, decisions[i]);
  }
  return vn_create_expression_n(o, VN_OPERATOR_SUM, terms.data(), static_cast<int>(terms.size()));
}

// The model built by a C host in a new optimizer (deleted afterwards).
BuildFigures buildThroughCInterface(std::int64_t n) {
  BuildFigures f;
  resetPeakResident();
  const std::int64_t before = peakResidentKb();
  const auto start = std::chrono::steady_clock::now();
  VnOptimizer* o = vn_create_optimizer();
  std::vector<int> decisions(static_cast<std::size_t>(n));
  std::vector<int> terms(static_cast<std::size_t>(n));
  for (int& d : decisions) d = vn_create_expression(o, VN_OPERATOR_BOOL);
  const int weight = weightedSum(o, weightOf, decisions, terms);
  vn_add_constraint(
      o, vn_create_expression_2(o, VN_OPERATOR_LEQ, weight, vn_create_int_constant(o, capacity(n))));
  vn_add_objective(o, weightedSum(o, valueOf, decisions, terms), VN_OBJECTIVE_MAXIMIZE);
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.peakRiseKb = peakResidentKb() - before;
  f.expressions = vn_nb_expressions(o);
  VnLastError error;
  const bool failed = vn_check_last_error(&error);
  vn_delete_optimizer(o);
  if (failed) f.expressions = -1;
  return f;
}

// The peak rise in kB of one build (the program's, else the C host's) run
// in a child process; -1 when the child fails.
std::int64_t peakRiseInChild(bool program, std::int64_t n) {
  int channel[2];
  if (pipe(channel) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    std::int64_t rise = -1;
    try {
      rise = program ? ProgramBuild(n).build().peakRiseKb : buildThroughCInterface(n).peakRiseKb;
    } catch (...) {
    }
    const ssize_t written = write(channel[1], &rise, sizeof rise);
    _exit(written == static_cast<ssize_t>(sizeof rise) ? 0 : 1);
  }
  close(channel[1]);
  std::int64_t rise = -1;
  if (child < 0 || read(channel[0], &rise, sizeof rise) != static_cast<ssize_t>(sizeof rise)) rise = -1;
  close(channel[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return rise;
}

// The peak rises of the program's build and of the C host's, each in a
// child forked from this process before it has built anything itself
// (measured once, at the first call, which every benchmark makes first).
struct MemoryFigures {
  std::int64_t programKb = -1;
  std::int64_t hostKb = -1;
};
const MemoryFigures& memoryFigures(std::int64_t n) {
  static const MemoryFigures figures{peakRiseInChild(true, n), peakRiseInChild(false, n)};
  return figures;
}

double megabytesPerMillionTerms(std::int64_t kb, std::int64_t n) {
  return static_cast<double>(kb) / 1024.0 / (static_cast<double>(n) / 1e6);
}

void report(benchmark::State& state, const BuildFigures& f, std::int64_t peakRiseKb, std::int64_t n) {
  state.SetItemsProcessed(state.iterations() * f.expressions);
  state.counters["expressions"] = static_cast<double>(f.expressions);
  state.counters["peak_MB_per_Mterm"] = megabytesPerMillionTerms(peakRiseKb, n);
}

void BM_ProgramKnapsack(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const MemoryFigures& memory = memoryFigures(n);
  BuildFigures f;
  for (auto _ : state) {
    state.PauseTiming();
    auto program = std::make_unique<ProgramBuild>(n);
    state.ResumeTiming();
    try {
      f = program->build();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    state.PauseTiming();
    program.reset();
    state.ResumeTiming();
  }
  report(state, f, memory.programKb, n);
}
BENCHMARK(BM_ProgramKnapsack)->Arg(kItems)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_CInterfaceKnapsack(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const MemoryFigures& memory = memoryFigures(n);
  BuildFigures f;
  for (auto _ : state) f = buildThroughCInterface(n);
  if (f.expressions < 0) state.SkipWithError("the C interface refused a call");
  report(state, f, memory.hostKb, n);
}
BENCHMARK(BM_CInterfaceKnapsack)->Arg(kItems)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ProgramOverCInterface(benchmark::State& state) {
  const std::int64_t n = state.range(0);
  const MemoryFigures& memory = memoryFigures(n);
  double programSeconds = 0;
  double hostSeconds = 0;
  for (auto _ : state) {
    auto program = std::make_unique<ProgramBuild>(n);
    BuildFigures p;
    try {
      p = program->build();
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    program.reset();
    const BuildFigures c = buildThroughCInterface(n);
    state.SetIterationTime(p.seconds);
    programSeconds += p.seconds;
    hostSeconds += c.seconds;
  }
  state.counters["time_ratio"] = programSeconds / hostSeconds;
  state.counters["memory_ratio"] = static_cast<double>(memory.programKb) / static_cast<double>(memory.hostKb);
}
BENCHMARK(BM_ProgramOverCInterface)
    ->Arg(kItems)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
