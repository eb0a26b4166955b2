// External-function calls per second: a program's double function declared
// with doubleExternalFunction, against the same polynomial as a host's C
// callback, both called the way the solver's threads call them (the model's
// function data evaluated on its arguments).
//
//   BM_ProgramFunction/threads:N  the program's function, from N threads at
//                                 once; the modeler's lock runs one call at
//                                 a time, so N threads share its throughput.
//   BM_CCallback/threads:N        the C callback, from N threads at once.
//
// items_per_second is calls per second over all threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "model/BArguments.h"
#include "model/BModel.h"
#include "model/BNativeFunctionData.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/IoModule.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VorlanCustomization.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "solver/BSolver.h"
#include "solver/checked/CheckedModelOperations.h"

namespace modeler_external_bench {

using namespace vorlan;

// 0.5 + x (1.25 - 0.75 y) + x^2 (y + 2), in the program and in C++ alike.
constexpr std::string_view kProgram =
    "function p(a) { local x = a[0]; local y = a[1]; return 0.5 + x * ((1.25 - 0.75 * y) + x * (y + 2)); }\n";

double polynomial(BSolver*, const BArguments* arguments, void*) {
  const double x = arguments->getDouble(0);
  const auto y = static_cast<double>(arguments->getInt(1));
  return 0.5 + x * ((1.25 - 0.75 * y) + x * (y + 2));
}

// One modeler with the vorlan module and an active optimizer whose model
// holds both functions.
struct Functions {
  Functions() {
    modeler.setUpMachine(std::make_unique<VorlanCustomization>());
    vorlan = &static_cast<VorlanModule&>(modeler.getBuiltinModule("vorlan"));
    optimizer = RefPtr<VVorlanOptimizer>(vorlan->createOptimizer());
    vorlan->pushActiveOptimizer(*optimizer);
    const RefPtr<VMemoryInputStream> stream(
        getIoModule(modeler).newMemoryInputStream(kProgram.data(), kProgram.data() + kProgram.size()));
    VModule& module = modeler.loadModule("bench", *stream, "bench.vnm");
    const HeldValue declared = modeler.eval(module, "doubleExternalFunction(p)");
    const VNode* node = asNode(declared.get(), &vorlan->vnClass(VnClass::Expression));
    BSolver& solver = optimizer->handle().solver();
    program = dataOf(solver, node->index());
    callback = dataOf(solver, apiCheckedCreateDoubleExternalFunction(&solver, &polynomial, nullptr));
  }
  ~Functions() {
    vorlan->popActiveOptimizer();
    optimizer.reset();
  }

  static BNativeFunctionData* dataOf(BSolver& solver, std::int32_t index) {
    return dynamic_cast<BNativeFunctionData*>(solver.model().data(static_cast<std::uint32_t>(index)));
  }

  VModeler modeler;
  VorlanModule* vorlan = nullptr;
  RefPtr<VVorlanOptimizer> optimizer;
  BNativeFunctionData* program = nullptr;
  BNativeFunctionData* callback = nullptr;
};

Functions& functions() {
  static Functions shared;
  return shared;
}

void run(benchmark::State& state, BNativeFunctionData* function) {
  double x = -1.0 + 0.001 * state.thread_index();
  std::int64_t y = 0;
  double sum = 0.0;
  for (auto _ : state) {
    BDynamicArguments arguments;
    arguments.addDouble(x);
    arguments.addInt(y);
    sum += function->evaluateDouble(&arguments);
    x = x > 1.0 ? -1.0 : x + 0.0137;
    y = (y + 1) % 5;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

void BM_ProgramFunction(benchmark::State& state) { run(state, functions().program); }
void BM_CCallback(benchmark::State& state) { run(state, functions().callback); }

BENCHMARK(BM_ProgramFunction)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_CCallback)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace modeler_external_bench
