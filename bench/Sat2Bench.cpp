// Building and solving 2-SAT networks of a million clauses: many small
// random parts (as the logical networks of a scheduling model hold, one part
// per group of linked intervals) and one long implication path. The memory
// benchmarks report the heap bytes per literal that the network holds after
// its clauses were added and after solving (glibc's count of allocated
// bytes, before and after; the nodes are not counted).
#include "algorithms/Sat2.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace vorlan {
namespace sat2_bench {

constexpr int kClauses = 1000000;

class BenchNode : public Sat2::Node {
 public:
  bool isTrue() const override { return value == 1; }
  bool isFalse() const override { return value == 0; }
  bool setValue(bool v) override {
    if (value == -1) value = v ? 1 : 0;
    return value == (v ? 1 : 0);
  }
  int8_t value = -1;
};

struct Clause {
  int a;  // literal codes: 2k node k, 2k + 1 its negation
  int b;
};

// kClauses clauses (a or b, added as !a => b) in parts of `partSize` nodes
// with two clauses per node, each satisfied by a hidden assignment.
std::vector<Clause> partitionedClauses(int partSize, int clauseCount = kClauses) {
  std::mt19937 rng(11);
  const int nodeCount = clauseCount / 2;
  std::vector<bool> hidden(static_cast<std::size_t>(nodeCount));
  for (std::size_t k = 0; k < hidden.size(); ++k) hidden[k] = (rng() & 1u) != 0;
  auto trueLiteral = [&](int node) { return 2 * node + (hidden[static_cast<std::size_t>(node)] ? 0 : 1); };
  std::vector<Clause> clauses;
  clauses.reserve(static_cast<std::size_t>(clauseCount));
  while (static_cast<int>(clauses.size()) < clauseCount) {
    const int part = static_cast<int>(clauses.size()) / (2 * partSize);
    const int a = part * partSize + static_cast<int>(rng() % static_cast<unsigned>(partSize));
    const int b = part * partSize + static_cast<int>(rng() % static_cast<unsigned>(partSize));
    const int first = trueLiteral(a);
    const int second = 2 * b + static_cast<int>(rng() & 1u);
    clauses.push_back((rng() & 1u) != 0 ? Clause{first, second} : Clause{second, first});
  }
  return clauses;
}

void solveClauses(benchmark::State& state, int nodeCount, const std::vector<Clause>& clauses) {
  for (auto _ : state) {
    std::vector<BenchNode> nodes(static_cast<std::size_t>(nodeCount));
    Sat2 sat;
    for (BenchNode& node : nodes) sat.addNode(&node);
    auto literal = [&](int code) {
      BenchNode& node = nodes[static_cast<std::size_t>(code / 2)];
      return code % 2 == 0 ? node.positive : node.negative;
    };
    for (const Clause& clause : clauses) sat.addImplication(literal(clause.a ^ 1), literal(clause.b));
    const bool solved = sat.solve();
    benchmark::DoNotOptimize(solved);
    state.counters["chains"] = static_cast<double>(sat.chains().size());
    state.counters["components"] = static_cast<double>(sat.components().size());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(clauses.size()));
}

void BM_Sat2RandomParts(benchmark::State& state) {
  const auto partSize = static_cast<int>(state.range(0));
  solveClauses(state, kClauses / 2, partitionedClauses(partSize));
}
BENCHMARK(BM_Sat2RandomParts)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_Sat2ImplicationPath(benchmark::State& state) {
  std::vector<Clause> clauses;
  clauses.reserve(kClauses);
  for (int k = 0; k < kClauses; ++k) clauses.push_back({2 * k + 1, 2 * k + 2});  // x_k => x_k+1
  solveClauses(state, kClauses + 1, clauses);
}
BENCHMARK(BM_Sat2ImplicationPath)->Unit(benchmark::kMillisecond);

std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Bytes per literal held by a network of `nodeCount` nodes (2 * nodeCount
// literals) over `clauses`, after adding them and after solving.
void measureMemory(benchmark::State& state, int nodeCount, const std::vector<Clause>& clauses) {
  for (auto _ : state) {
    std::vector<BenchNode> nodes(static_cast<std::size_t>(nodeCount));
    const std::size_t before = heapInUse();
    auto sat = std::make_unique<Sat2>();
    for (BenchNode& node : nodes) sat->addNode(&node);
    auto literal = [&](int code) {
      BenchNode& node = nodes[static_cast<std::size_t>(code / 2)];
      return code % 2 == 0 ? node.positive : node.negative;
    };
    for (const Clause& clause : clauses) sat->addImplication(literal(clause.a ^ 1), literal(clause.b));
    const std::size_t built = heapInUse();
    if (!sat->solve()) state.SkipWithError("unsatisfiable");
    sat->shrinkToFit();
    const std::size_t solved = heapInUse();
    const double literals = 2.0 * nodeCount;
    state.counters["built_B_per_literal"] = static_cast<double>(built - before) / literals;
    state.counters["solved_B_per_literal"] = static_cast<double>(solved - before) / literals;
  }
}

// Literals: 2 per node, as many clauses as literals.
void BM_Sat2MemoryRandomParts(benchmark::State& state) {
  const auto literals = static_cast<int>(state.range(0));
  measureMemory(state, literals / 2, partitionedClauses(8, literals));
}
BENCHMARK(BM_Sat2MemoryRandomParts)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Sat2MemoryImplicationPath(benchmark::State& state) {
  const auto literals = static_cast<int>(state.range(0));
  std::vector<Clause> clauses;
  for (int k = 0; k + 1 < literals / 2; ++k) clauses.push_back({2 * k + 1, 2 * k + 2});  // x_k => x_k+1
  measureMemory(state, literals / 2, clauses);
}
BENCHMARK(BM_Sat2MemoryImplicationPath)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
