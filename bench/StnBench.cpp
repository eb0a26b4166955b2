// Full propagation of a simple temporal network of 20,000 nodes and
// 100,000 arcs, from fresh bounds each time. Argument 0: arcs between random
// nodes (large strongly connected components, worked off by the
// label-correcting queue); 1: arcs from lower to higher indices only (one
// node per component, a single sweep). Arc lengths follow node potentials
// less a random slack, so no cycle is positive and the potentials stay a
// solution: every run is consistent and tightens many bounds.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "presolve/Stn.h"

namespace vorlan {
namespace stn_bench {

using Stn64 = Stn<std::int64_t>;

class BenchNode final : public Stn64::Node {
public:
  BenchNode(std::int64_t lo, std::int64_t hi) : lo_(lo), hi_(hi), initialLo_(lo), initialHi_(hi) {}
  std::int64_t lowerBound() const override { return lo_; }
  std::int64_t upperBound() const override { return hi_; }
  bool onInconsistent() override { return false; }
  bool setLowerBound(std::int64_t v) override {
    if (v > lo_) lo_ = v;
    return lo_ <= hi_;
  }
  bool setUpperBound(std::int64_t v) override {
    if (v < hi_) hi_ = v;
    return lo_ <= hi_;
  }
  void reset() {
    lo_ = initialLo_;
    hi_ = initialHi_;
  }

private:
  std::int64_t lo_, hi_, initialLo_, initialHi_;
};

class BenchArc final : public Stn64::Arc {
public:
  explicit BenchArc(std::int64_t length) : length_(length) {}
  std::int64_t length() const override { return length_; }

private:
  std::int64_t length_;
};

struct RandomNetwork {
  explicit RandomNetwork(bool acyclic) {
    constexpr int kNodes = 20000;
    constexpr int kArcs = 100000;
    std::mt19937 engine(2024);
    auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); };
    std::vector<std::int64_t> potential;
    for (int i = 0; i < kNodes; ++i) {
      potential.push_back(acyclic ? std::int64_t{i} * 50 + draw(0, 40) : draw(0, 1000000));
      nodes.emplace_back(potential.back() - draw(0, 100000), potential.back() + draw(0, 100000));
      stn.addNode(&nodes.back());
    }
    for (int k = 0; k < kArcs; ++k) {
      int u = draw(0, kNodes - 1);
      int v = draw(0, kNodes - 1);
      if (u == v) v = (v + 1) % kNodes;
      if (acyclic && u > v) std::swap(u, v);
      arcs.emplace_back(potential[v] - potential[u] - draw(0, 100));
      stn.addArc(static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), &arcs.back());
    }
  }
  void resetBounds() {
    for (BenchNode& node : nodes) node.reset();
  }

  std::deque<BenchNode> nodes;
  std::deque<BenchArc> arcs;
  Stn64 stn;
};

void BM_StnPropagate(benchmark::State& state) {
  RandomNetwork network(state.range(0) == 1);
  for (auto _ : state) {
    state.PauseTiming();
    network.resetBounds();
    state.ResumeTiming();
    if (!network.stn.propagate()) state.SkipWithError("the network should be consistent");
  }
  state.counters["components"] = network.stn.nbComponents();
}
BENCHMARK(BM_StnPropagate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_StnPropagateInPlace(benchmark::State& state) {
  RandomNetwork network(state.range(0) == 1);
  for (auto _ : state) {
    state.PauseTiming();
    network.resetBounds();
    state.ResumeTiming();
    if (!network.stn.propagateInPlace()) state.SkipWithError("the network should be consistent");
  }
}
BENCHMARK(BM_StnPropagateInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
