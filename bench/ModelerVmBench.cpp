// The modeler's machine on three assembled programs: fib(30) by recursive
// calls, a 10^8-round integer loop and 10^7 map appends. Each reports the
// time per dispatched instruction (counter "per_instruction"); the
// instruction counts follow from the code's paths and are given below.
//
// The same programs in python3, for the ratio:
//   def fib(n): return n if n < 2 else fib(n - 1) + fib(n - 2)
//   i = 0; s = 0
//   while i < 100000000: s = s + i; i = i + 1
//   m = []; i = 0
//   while i < 10000000: m.append(i); i = i + 1
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VirtualMachine.h"
#include "modeler/runtime/VmCustomization.h"
#include "modeler/support/Assembler.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace vorlan {
namespace modeler_vm_bench {

using bytecode_test::assemble;

// fib(n): a leaf (n < 2) runs 6 instructions, any other call 16.
constexpr const char* kFib = R"(
    LOCAL_PUSH 1; PUSH_SMALL_INT 2; LT; BRANCH_TRUE_FWD recurse
    LOCAL_PUSH 1; RETURN
  recurse:
    GLOBAL_NIL_PUSH 0; LOCAL_PUSH 1; PUSH_SMALL_INT 1; SUB; CALL 1
    GLOBAL_NIL_PUSH 0; LOCAL_PUSH 1; PUSH_SMALL_INT 2; SUB; CALL 1
    ADD; RETURN
    COUNTS 2, 1, 0)";
// fib(30): 1,346,269 leaves and 1,346,268 inner calls.
constexpr double kFibInstructions = 6.0 * 1346269 + 16.0 * 1346268;

// 4 + 12 per round + 2.
constexpr const char* kLoop = R"(
    PUSH_SMALL_INT 0; LOCAL_ASSG 1; PUSH_SMALL_INT 0; LOCAL_ASSG 2
  loop:
    LOCAL_PUSH 2; LOCAL_PUSH 1; ADD; LOCAL_ASSG 2
    LOCAL_PUSH 1; PUSH_SMALL_INT 1; ADD; LOCAL_ASSG 1
    LOCAL_PUSH 1; PUSH_INT 100000000; LT; BRANCH_FALSE_BWD loop
    LOCAL_PUSH 2; RETURN
    COUNTS 3, 0, 0)";
constexpr double kLoopInstructions = 4.0 + 12.0 * 100000000 + 2;

// 3 + 10 per round + 2: MAP_ADD appends i at the next index.
constexpr const char* kAppend = R"(
    MAP; PUSH_SMALL_INT 0; LOCAL_ASSG 1
  loop:
    LOCAL_PUSH 1; MAP_ADD
    LOCAL_PUSH 1; PUSH_SMALL_INT 1; ADD; LOCAL_ASSG 1
    LOCAL_PUSH 1; PUSH_INT 10000000; LT; BRANCH_FALSE_BWD loop
    POP; RETURN
    COUNTS 2, 0, 0)";
constexpr double kAppendInstructions = 3.0 + 10.0 * 10000000 + 2;

struct Program {
  VModeler modeler;
  RefPtr<VModule> module;
  RefPtr<UserFunction> function;

  explicit Program(const char* code) {
    modeler.setUpMachine(nullptr);
    module = RefPtr<VModule>(new VModule(modeler, "bench"));
    const RefPtr<CodeSegment> segment = bytecode_test::toCodeSegment(modeler, assemble(code));
    function = RefPtr<UserFunction>(
        UserFunction::create(*module, modeler.intern("f"), *segment));
    module->addGlobal(modeler.intern("f"), kGlobalReadOnly, Value::fromReference(function.get()));
  }

  // Runs f(argument) (no argument when nil) and returns the result's text
  // size or value, dropping the result.
  std::int64_t run(const Value& argument) {
    const Value arguments[] = {Value::nil(), argument};
    Value out;
    modeler.call(&out, Value::fromReference(function.get()), arguments + 1,
                 argument.isNil() ? 0 : 1);
    const std::int64_t result = VMap::isMap(out) ? VMap::fromValue(out)->count() : out.asInt();
    releaseValue(out);
    return result;
  }
};

void report(benchmark::State& state, double instructions) {
  state.counters["per_instruction"] =
      benchmark::Counter(instructions * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Fib30(benchmark::State& state) {
  Program program(kFib);
  for (auto _ : state) benchmark::DoNotOptimize(program.run(Value::fromInt(30)));
  report(state, kFibInstructions);
}
BENCHMARK(BM_Fib30)->Unit(benchmark::kMillisecond);

void BM_IntegerLoop1e8(benchmark::State& state) {
  Program program(kLoop);
  for (auto _ : state) benchmark::DoNotOptimize(program.run(Value::nil()));
  report(state, kLoopInstructions);
}
BENCHMARK(BM_IntegerLoop1e8)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MapAppend1e7(benchmark::State& state) {
  Program program(kAppend);
  for (auto _ : state) benchmark::DoNotOptimize(program.run(Value::nil()));
  report(state, kAppendInstructions);
}
BENCHMARK(BM_MapAppend1e7)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vorlan
