// Building and solving 2-SAT networks of a million clauses: many small
// random parts (as the logical networks of a scheduling model hold, one part
// per group of linked intervals) and one long implication path.
#include "algorithms/Sat2.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace vorlan {
namespace {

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
std::vector<Clause> partitionedClauses(int partSize) {
  std::mt19937 rng(11);
  const int nodeCount = kClauses / 2;
  std::vector<bool> hidden(static_cast<std::size_t>(nodeCount));
  for (std::size_t k = 0; k < hidden.size(); ++k) hidden[k] = (rng() & 1u) != 0;
  auto trueLiteral = [&](int node) { return 2 * node + (hidden[static_cast<std::size_t>(node)] ? 0 : 1); };
  std::vector<Clause> clauses;
  clauses.reserve(kClauses);
  while (static_cast<int>(clauses.size()) < kClauses) {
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

}  // namespace
}  // namespace vorlan
