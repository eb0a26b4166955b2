// Minimum-cost flow on random sparse networks: our network simplex (cold, and
// warm after a few bound and cost changes) against LEMON's on the same
// instances. The arguments are the number of nodes and of arcs per node; the
// ratio of the two cold times is what to watch.
#include "algorithms/NetworkSimplex.h"

#include <benchmark/benchmark.h>

// GCC 12 with sanitizers sees LEMON's default-constructed graph records as
// maybe uninitialized where they are inlined into this file.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace vorlan {
namespace network_simplex_bench {

constexpr int kChangesPerRun = 5;

struct Arc {
  uint32_t tail, head;
  int64_t lower, upper, cost;
};

struct Instance {
  std::vector<int64_t> demand;  // required net inflow
  std::vector<Arc> arcs;
};

// Random arcs over a ring of expensive, wide arcs (so that every instance is
// feasible); a tenth of the nodes send, another tenth receive.
Instance makeInstance(uint32_t nodeCount, int arcsPerNode) {
  std::mt19937 rng(7 + arcsPerNode + (nodeCount == 10000 ? 0u : nodeCount));
  std::uniform_int_distribution<uint32_t> node(0, nodeCount - 1);
  std::uniform_int_distribution<int64_t> amount(1, 100), lower(0, 5), width(1, 100), cost(1, 100);
  Instance instance;
  instance.demand.assign(nodeCount, 0);
  for (uint32_t k = 0; k < nodeCount / 10; ++k) {
    const int64_t a = amount(rng);
    instance.demand[node(rng)] -= a;
    instance.demand[node(rng)] += a;
  }
  for (uint32_t i = 0; i < nodeCount; ++i) instance.arcs.push_back({i, (i + 1) % nodeCount, 0, 1000000, 1000});
  const uint64_t randomArcs = static_cast<uint64_t>(arcsPerNode - 1) * nodeCount;
  for (uint64_t k = 0; k < randomArcs; ++k) {
    const int64_t lo = k % 4 == 0 ? lower(rng) : 0;
    instance.arcs.push_back({node(rng), node(rng), lo, lo + width(rng), cost(rng)});
  }
  return instance;
}

const Instance& instance(const benchmark::State& state) {
  static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<Instance>> cache;
  auto& slot = cache[{state.range(0), state.range(1)}];
  if (!slot) slot = std::make_unique<Instance>(makeInstance(static_cast<uint32_t>(state.range(0)), static_cast<int>(state.range(1))));
  return *slot;
}

NetworkSimplex::Problem toProblem(const Instance& instance) {
  const auto nodeCount = static_cast<uint32_t>(instance.demand.size());
  NetworkSimplex::Problem problem(nodeCount, static_cast<uint32_t>(instance.arcs.size()));
  for (int64_t d : instance.demand) problem.addNode(static_cast<double>(d));
  for (const Arc& a : instance.arcs) {
    problem.addArc(a.tail, a.head, static_cast<double>(a.lower), static_cast<double>(a.upper),
                   static_cast<double>(a.cost));
  }
  return problem;
}

double totalCost(const NetworkSimplex& solver) {
  double sum = 0.0;
  for (uint32_t a = 0; a < solver.problem().arcCount(); ++a) sum += solver.problem().cost(a) * solver.flow(a);
  return sum;
}

struct LemonInstance {
  using Graph = lemon::SmartDigraph;
  explicit LemonInstance(const Instance& instance) : lower(graph), upper(graph), cost(graph), supply(graph) {
    std::vector<Graph::Node> nodes;
    for (std::size_t i = 0; i < instance.demand.size(); ++i) {
      nodes.push_back(graph.addNode());
      supply[nodes.back()] = -instance.demand[i];
    }
    for (const Arc& a : instance.arcs) {
      const auto arc = graph.addArc(nodes[a.tail], nodes[a.head]);
      lower[arc] = a.lower;
      upper[arc] = a.upper;
      cost[arc] = a.cost;
    }
  }
  Graph graph;
  Graph::ArcMap<int64_t> lower, upper, cost;
  Graph::NodeMap<int64_t> supply;
};

double lemonCost(const LemonInstance& li, bool& optimal) {
  lemon::NetworkSimplex<LemonInstance::Graph, int64_t, int64_t> solver(li.graph);
  solver.lowerMap(li.lower).upperMap(li.upper).costMap(li.cost).supplyMap(li.supply);
  optimal = solver.run() == decltype(solver)::OPTIMAL;
  return static_cast<double>(solver.totalCost());
}

void BM_NetworkSimplexCold(benchmark::State& state) {
  const Instance& inst = instance(state);
  const NetworkSimplex::Problem problem = toProblem(inst);
  double cost = 0.0;
  for (auto _ : state) {
    NetworkSimplex solver(problem);
    if (solver.run(nullptr) != NetworkSimplex::Status::Optimal) state.SkipWithError("not optimal");
    cost = totalCost(solver);
    benchmark::DoNotOptimize(cost);
  }
  bool optimal = false;
  const double expected = lemonCost(LemonInstance(inst), optimal);
  if (!optimal || std::fabs(expected - cost) > 1e-6) state.SkipWithError("optimum differs from LEMON's");
  state.counters["cost"] = cost;
}
// Sizes: 1,000 to 100,000 nodes at 8 arcs per node, and 10,000 nodes at 5
// and 20 arcs per node.
void sizes(benchmark::internal::Benchmark* b) {
  b->Args({1000, 8})->Args({10000, 8})->Args({100000, 8})->Args({10000, 5})->Args({10000, 20});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_NetworkSimplexCold)->Apply(sizes);

void BM_LemonNetworkSimplex(benchmark::State& state) {
  const LemonInstance li(instance(state));
  double cost = 0.0;
  for (auto _ : state) {
    bool optimal = false;
    cost = lemonCost(li, optimal);
    if (!optimal) state.SkipWithError("not optimal");
    benchmark::DoNotOptimize(cost);
  }
  state.counters["cost"] = cost;
}
BENCHMARK(BM_LemonNetworkSimplex)->Apply(sizes);

// The flow moves' pattern: a few bounds and costs change, then run again.
void BM_NetworkSimplexWarm(benchmark::State& state) {
  const Instance& inst = instance(state);
  NetworkSimplex solver(toProblem(inst));
  solver.run(nullptr);
  std::mt19937 rng(11);
  std::uniform_int_distribution<uint32_t> arc(static_cast<uint32_t>(inst.demand.size()), static_cast<uint32_t>(inst.arcs.size()) - 1);
  std::uniform_int_distribution<int> value(1, 100);
  for (auto _ : state) {
    state.PauseTiming();
    for (int k = 0; k < kChangesPerRun; ++k) {
      const uint32_t a = arc(rng);
      const double lower = solver.problem().lower(a);
      solver.problem().setBounds(a, lower, lower + value(rng));
      solver.problem().setCost(arc(rng), value(rng));
    }
    state.ResumeTiming();
    if (solver.run(nullptr) != NetworkSimplex::Status::Optimal) state.SkipWithError("not optimal");
  }
}
BENCHMARK(BM_NetworkSimplexWarm)->Apply(sizes);

}  // namespace
}  // namespace vorlan
