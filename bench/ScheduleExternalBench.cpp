// The cost of one external call made by the scheduling engine, against a
// direct call of the same host function.
//
// The host function sums its three integer arguments. Three forms:
//  - "direct": the host function called on a prepared argument list, as a
//    caller that already has the values would;
//  - "function data": the model's function data evaluated on that list
//    (the interruption protocol around the host call, no cache);
//  - "engine": an engine model with three integer decisions in [0, 9] and an
//    external expression over them whose evaluator is the one translation
//    builds (argument refresh, function data, NaN and bound checks). Each
//    dive restores the saved root and fixes the three decisions one after
//    the other; the third fixing calls the function and fixes the result.
//    The same dives on the same model without the expression are timed
//    too: the difference per dive is the engine's cost of one call.
// It prints nanoseconds per call for each form and the engine's overhead
// over a direct call. A plain program:
//   ./build/bench/schedule_external_bench [seconds per form]   (default 2)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "model/BArguments.h"
#include "model/BNativeFunctionData.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExternalExpr.h"
#include "scheduling/translation/SExternalCall.h"

namespace vorlan {
namespace schedule_external_bench {

using Clock = std::chrono::steady_clock;

volatile std::int64_t sink = 0;

std::int64_t sumOfThree(BSolver*, const BArguments* arguments, void*) {
  return arguments->getInt(0) + arguments->getInt(1) + arguments->getInt(2);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Calls per second of `body` run in batches until `seconds` have passed.
template <class Body>
double nanosecondsPerCall(double seconds, Body body) {
  std::uint64_t calls = 0;
  const Clock::time_point start = Clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int i = 0; i < 1000; ++i) body(calls);
    calls += 1000;
    elapsed = secondsSince(start);
  }
  return elapsed * 1e9 / static_cast<double>(calls);
}

struct EngineModel {
  SModel model;
  std::vector<SIntegerVar*> xs;
  SExternalIntegerExprImpl* expression = nullptr;
};

// Three decisions in [0, 9], with the external expression when `external`.
void build(EngineModel& e, const BExternalFunctionData<std::int64_t>& data, bool external) {
  for (int i = 0; i < 3; ++i) e.xs.push_back(e.model.createIntegerVar(false, 0, 9));
  if (external) {
    SExternalArguments placeholders;
    for (int i = 0; i < 3; ++i) placeholders.addIntegerPlaceholder();
    ExternalCallEvaluator<long long> evaluator(placeholders, false, -100, 100, &data);
    const std::vector<SVar*> operands(e.xs.begin(), e.xs.end());
    SIntegerVar* r = e.model.createExternalIntegerExpr(std::move(evaluator), operands);
    r->setPresent();
    e.expression = dynamic_cast<SExternalIntegerExprImpl*>(r->definingExpression());
  }
  e.model.close();
}

// One dive: back to the root, then the three decisions fixed in turn.
void dive(EngineModel& e, const std::vector<std::int64_t>& values, std::uint64_t k) {
  e.model.propagateFromScratch(false);
  for (std::size_t i = 0; i < 3; ++i) {
    const std::int64_t v = values[(k * 3 + i) % values.size()];
    e.xs[i]->setRange(v, v);
  }
}

int run(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  BExternalFunctionData<std::int64_t> data(nullptr, nullptr, 0);
  data.setFunction(sumOfThree);
  std::mt19937 rng(141);
  std::vector<std::int64_t> values(3 * 1024);
  for (std::int64_t& v : values) v = std::uniform_int_distribution<std::int64_t>(0, 9)(rng);

  BDynamicArguments arguments;
  arguments.addInt(3);
  arguments.addInt(4);
  arguments.addInt(5);
  auto function = data.function();
  const double direct =
      nanosecondsPerCall(seconds, [&](std::uint64_t) { sink = sink + function(nullptr, &arguments, nullptr); });
  const double viaData =
      nanosecondsPerCall(seconds, [&](std::uint64_t) { sink = sink + data.evaluateInt(&arguments); });

  EngineModel with;
  build(with, data, true);
  EngineModel without;
  build(without, data, false);
  if ((with.model.rootFlags & SModel::kRootInconsistent) != 0 ||
      (without.model.rootFlags & SModel::kRootInconsistent) != 0) {
    std::printf("the bench models are inconsistent\n");
    return 1;
  }
  std::uint64_t dives = 0;
  const double diveWith = nanosecondsPerCall(seconds, [&](std::uint64_t k) {
    dive(with, values, k);
    ++dives;
  });
  if (with.expression == nullptr || with.expression->evaluations != dives) {
    std::printf("the engine did not call the function once per dive\n");
    return 1;
  }
  const double diveWithout = nanosecondsPerCall(seconds, [&](std::uint64_t k) { dive(without, values, k); });
  const double engine = diveWith - diveWithout;

  std::printf("one external call of a 3-argument host function (ns per call)\n");
  std::printf("  direct host call          %10.1f\n", direct);
  std::printf("  through the function data %10.1f\n", viaData);
  std::printf("  through the engine        %10.1f  (dive %.1f with the expression, %.1f without)\n", engine, diveWith,
              diveWithout);
  std::printf("  engine overhead           %10.1f  (%.1fx a direct call)\n", engine - direct, engine / direct);
  return 0;
}

}  // namespace schedule_external_bench
}  // namespace vorlan

int main(int argc, char** argv) { return vorlan::schedule_external_bench::run(argc, argv); }
