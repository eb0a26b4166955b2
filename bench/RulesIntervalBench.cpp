// The cost of the interval rules' queries. A plain program that prints one
// table per section.
//
// Section "compact-array sums": a compact array of 10^5 runs (lengths 1 to
// 19, neighbouring values different, values 0 to 9, fixed seed) under a
// "compact_array_sum" node of a kernel model, and compactArraySum over
// random windows inside the array, the way the compact-array rules and the
// suspended chains evaluate a gap or a calendar. Reported: the runs, the
// array length, evaluations per second and nanoseconds per evaluation, the
// best of three runs of `seconds` each. The exit status is 1 when a sum
// differs from the one read off the prefix sums.
//
// Section "interval chain" (RulesIntervalChainBench.h): list swaps under a
// chain of precedences over 100 and 1,000 intervals, evaluated and rolled
// back, with the rules network and without. The exit status is 1 when the
// move checked by hand is not put right.
//
// Usage: rules_interval_bench [seconds per run, default 1].

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/collections/RuleCompactArraySearch.h"
#include "model/NodeKinds.h"
#include "presolve/datasets/CompactArray.h"

#include "RulesBenchTiming.h"
#include "RulesIntervalChainBench.h"

namespace vorlan {
namespace rules_interval_bench {

constexpr int kRuns = 3;
constexpr std::int64_t kArrayRuns = 100000;

// Node 0 an interval decision, 1 the index constant 0, 2 the array, 3 the
// sum over it (the objective).
std::unique_ptr<KernelDag> sumKernel(std::unique_ptr<NodeCompactArrayStructure> array) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  KernelDagBuilder b;
  const auto add = [&b](NodeKind kind, std::uint8_t type, double lo, double hi, std::vector<NodeIndex> children) {
    b.kinds.push_back(kind);
    b.valueTypes.push_back(type);
    b.lowerBounds.push_back(lo);
    b.upperBounds.push_back(hi);
    b.children.emplace_back();
    for (const NodeIndex c : children) b.children.back().push_back(c);
    b.coefficients.emplace_back();
    b.constantValues.push_back(0);
    b.changedBits.push_back(0);
    b.keepMarks.push_back(0);
  };
  add(kind::kInterval, KernelDag::kIntegerType, -kInf, kInf, {});
  add(kind::kConstant, KernelDag::kIntegerType, 0, 0, {});
  add(kind::kCompactArray, KernelDag::kIntegerType, -kInf, kInf, {});
  add(kind::kCompactArraySum, KernelDag::kIntegerType, -kInf, kInf, {0, 1, 2});
  b.structures.resize(4);
  b.structures[0] = std::make_unique<NodeIntervalStructure>();
  b.structures[2] = std::move(array);
  b.failable.resize(4);
  for (NodeIndex i = 0; i < 4; ++i) b.failable.set(i);
  b.objectives = {3};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  return std::make_unique<KernelDag>(std::move(b));
}

std::vector<std::int64_t> drawValues(std::mt19937& gen) {
  std::vector<std::int64_t> values;
  std::int64_t value = 0;
  for (std::int64_t r = 0; r < kArrayRuns; ++r) {
    value = (value + 1 + static_cast<std::int64_t>(gen() % 9)) % 10;  // never the previous value
    const auto length = 1 + static_cast<std::int64_t>(gen() % 19);
    for (std::int64_t i = 0; i < length; ++i) values.push_back(value);
  }
  return values;
}

struct SumRun {
  rules_bench_timing::TimedMoves timed;
  double checksum = 0;
};

// Returns false when a sum is wrong.
bool compactArraySums(double seconds) {
  std::mt19937 gen(27150);
  const std::vector<std::int64_t> values = drawValues(gen);
  const CompactArray<std::int64_t> compact = CompactArray<std::int64_t>::fromValues(values);
  auto array = NodeCompactArrayStructure::fromIntegerRuns(compact.runs());
  const std::size_t runs = array->runs.size() - 1;
  const auto length = static_cast<std::int64_t>(values.size());
  const std::unique_ptr<KernelDag> kernel = sumKernel(std::move(array));

  // The windows, drawn before the timing: 4096 of them, reused in turn.
  std::vector<std::pair<double, double>> windows;
  std::vector<double> prefix(values.size() + 1, 0);
  for (std::size_t i = 0; i < values.size(); ++i) prefix[i + 1] = prefix[i] + static_cast<double>(values[i]);
  std::uniform_int_distribution<std::int64_t> position(0, length);
  for (int i = 0; i < 4096; ++i) {
    std::int64_t a = position(gen);
    std::int64_t b = position(gen);
    if (b < a) std::swap(a, b);
    windows.emplace_back(static_cast<double>(a), static_cast<double>(b));
  }
  for (const auto& [a, b] : windows) {
    const double expected = prefix[static_cast<std::size_t>(b)] - prefix[static_cast<std::size_t>(a)];
    if (compactArraySum(*kernel, 3, a, b, true, 0) != expected) {
      std::printf("compactArraySum over [%.0f, %.0f) is wrong\n", a, b);
      return false;
    }
  }

  const auto run = [&] {
    SumRun r;
    std::size_t next = 0;
    r.timed = rules_bench_timing::timeMoves(seconds, [&] {
      const auto& [a, b] = windows[next];
      next = (next + 1) & 4095;
      r.checksum += compactArraySum(*kernel, 3, a, b, true, 0);
    });
    return r;
  };
  const SumRun best = rules_bench_timing::bestOfRuns(kRuns, run, [](const SumRun& x, const SumRun& y) {
    return static_cast<double>(x.timed.moves) / x.timed.seconds > static_cast<double>(y.timed.moves) / y.timed.seconds;
  });
  const double perSecond = static_cast<double>(best.timed.moves) / best.timed.seconds;
  std::printf("compact-array sums\n");
  std::printf("%10s %10s %16s %12s %14s\n", "runs", "length", "evaluations/s", "ns/eval", "checksum");
  std::printf("%10zu %10lld %16.0f %12.1f %14.0f\n", runs, static_cast<long long>(length), perSecond,
              1e9 / perSecond, best.checksum);
  return true;
}

}  // namespace rules_interval_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  bool ok = true;
  // Sections, one table each.
  ok = vorlan::rules_interval_bench::compactArraySums(seconds) && ok;
  ok = vorlan::rules_interval_chain_bench::intervalChainSection(seconds, {100, 1000}) == 0 && ok;
  return ok ? 0 : 1;
}
