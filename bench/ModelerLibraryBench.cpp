// Draws per second of the random module's generators: next(), nextNormal()
// and next(0, 1000), each called a million times by a modeler program (the
// rate programs see, calls included) and drawn as often from the generator
// directly (the rate of the generator itself).
#include <cstdint>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/RandomModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {
namespace modeler_library_bench {

constexpr std::int64_t kDraws = 1'000'000;

constexpr std::string_view kDrawProgram = R"(use random;
function drawNext(n) { local r = random.create(42); local s = 0.0; for [i in 0...n] s = s + r.next(); return s; }
function drawNormal(n) { local r = random.create(42); local s = 0.0; for [i in 0...n] s = s + r.nextNormal(); return s; }
function drawRange(n) { local r = random.create(42); local s = 0; for [i in 0...n] s = s + r.next(0, 1000); return s; }
)";

// Runs `function`(kDraws) of the draw program once per iteration.
void runProgramDraws(benchmark::State& state, std::string_view function) {
  VModeler modeler;
  modeler.setUpMachine(nullptr);
  const RefPtr<VMemoryInputStream> stream(getIoModule(modeler).newMemoryInputStream(
      kDrawProgram.data(), kDrawProgram.data() + kDrawProgram.size()));
  VModule& program = modeler.loadModule("draws", *stream, "draws.vnm");
  const std::string call = std::string(function) + "(" + std::to_string(kDraws) + ")";
  for (auto _ : state) {
    const HeldValue sum = modeler.eval(program, call);
    benchmark::DoNotOptimize(sum.get().payload);
  }
  state.counters["draws/s"] = benchmark::Counter(
      static_cast<double>(kDraws) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_ProgramNext(benchmark::State& state) { runProgramDraws(state, "drawNext"); }
void BM_ProgramNextNormal(benchmark::State& state) { runProgramDraws(state, "drawNormal"); }
void BM_ProgramNextRange(benchmark::State& state) { runProgramDraws(state, "drawRange"); }

// Draws kDraws values with `draw` from one generator per iteration.
template <class Draw>
void runDirectDraws(benchmark::State& state, Draw draw) {
  VModeler modeler;
  const RefPtr<VRandom> r(getRandomModule(modeler).createSeeded(42));
  for (auto _ : state) {
    double sum = 0.0;
    for (std::int64_t i = 0; i < kDraws; ++i) sum += draw(*r);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["draws/s"] = benchmark::Counter(
      static_cast<double>(kDraws) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_DirectNext(benchmark::State& state) {
  runDirectDraws(state, [](VRandom& r) { return r.nextUnit(); });
}
void BM_DirectNextNormal(benchmark::State& state) {
  runDirectDraws(state, [](VRandom& r) { return r.nextGaussian(0.0, 1.0); });
}
void BM_DirectNextRange(benchmark::State& state) {
  runDirectDraws(state, [](VRandom& r) { return static_cast<double>(r.nextIntInRange(0, 1000)); });
}

BENCHMARK(BM_ProgramNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramNextNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProgramNextRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectNext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectNextNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectNextRange)->Unit(benchmark::kMillisecond);

}  // namespace modeler_library_bench
}  // namespace vorlan
