// Matching the whole catalogue of global type patterns over a presolve
// graph of 1,000,000 nodes: 100,000 integer decisions, then 900,000 nodes
// cycling through every node kind and the three sub value types, each with
// two random decision operands (fixed seed), so that every pattern of the
// catalogue finds nodes to match.
//
// BM_MatchCatalogue registers the 161 patterns as rules of one matcher
// (compiled against the graph's kind counts, then filed by kind) and walks
// the graph once. BM_MatchCatalogueNaive tries every pattern at every node,
// the cost the matcher's kind index saves.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {
namespace pattern_catalogue_bench {

constexpr std::uint32_t kDecisions = 100000;
constexpr std::uint32_t kNodes = 1000000;

std::vector<NodeKind> knownKinds() {
  std::vector<NodeKind> kinds;
  for (unsigned k = 0; k < 256; ++k)
    if (kernelKindName(static_cast<NodeKind>(k))[0] != '\0') kinds.push_back(static_cast<NodeKind>(k));
  return kinds;
}

void buildGraph(PDag& dag) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<std::uint32_t> decision(0, kDecisions - 1);
  for (std::uint32_t i = 0; i < kDecisions; ++i) dag.addNode(kind::kInteger, subvalue::kInt);
  const std::vector<NodeKind> kinds = knownKinds();
  for (std::uint32_t i = kDecisions; i < kNodes; ++i) {
    const NodeKind type = kinds[i % kinds.size()];
    const auto sub = static_cast<SubValueType>((i / kinds.size()) % 3);
    const std::uint32_t operands[] = {decision(rng), decision(rng)};
    dag.addNode(type, sub).appendOperands(operands);
  }
}

PDag& graph() {
  static PDag* const dag = [] {
    auto* built = new PDag;
    buildGraph(*built);
    return built;
  }();
  return *dag;
}

// The catalogue object itself as a pattern child, not copied and not owned.
PPatternPtr shared(const PPattern* pattern) { return PPatternPtr(pattern, [](const PPattern*) {}); }

void BM_MatchCatalogue(benchmark::State& state) {
  PDag& dag = graph();
  const PDagTypeCounts counts(dag);
  std::int64_t matches = 0;
  for (auto _ : state) {
    PMatcher matcher(dag, counts);
    for (const GlobalTypePattern& entry : globalTypePatterns())
      matcher.addRule(PAndPattern(std::vector<PPatternPtr>{shared(entry.pattern)}),
                      [&matches](const PMatcherContext&) { ++matches; });
    matcher.matchAll();
  }
  state.counters["matches"] = benchmark::Counter(static_cast<double>(matches) / static_cast<double>(state.iterations()));
  state.counters["rules"] = static_cast<double>(globalTypePatterns().size());
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_MatchCatalogue)->Unit(benchmark::kMillisecond);

void BM_MatchCatalogueNaive(benchmark::State& state) {
  PDag& dag = graph();
  std::int64_t matches = 0;
  for (auto _ : state) {
    PMatcherContext context;
    for (std::uint32_t i = 0; i < dag.nodeCount(); ++i) {
      const PNode node(&dag, i);
      for (const GlobalTypePattern& entry : globalTypePatterns()) {
        context.root = node;
        context.captures.clear();
        matches += entry.pattern->match(node, context) ? 1 : 0;
      }
    }
  }
  state.counters["matches"] = benchmark::Counter(static_cast<double>(matches) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_MatchCatalogueNaive)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlan
