// Collection structure detection on 100 sets over 1000 values tied by
// 10,000 constraints between contains nodes (implications between two sets,
// equivalences inside one set): the relation rules over the presolve graph,
// then the super groups and the value groups over the kernel model. Prints
// the best time of each step over a few runs and what was found. A plain
// program printing its table.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "localsearch/KernelDagFromGraph.h"
#include "localsearch/collections/values/CollectionValueRelationRules.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/groups/SuperGroups.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "model/NodeKinds.h"
#include "presolve/actions/RewriteTestSupport.h"
#include "presolve/convert/DecisionConversion.h"
#include "presolve/graph/PDag.h"

namespace collection_structure_bench {

constexpr std::uint32_t kSets = 100;
constexpr std::uint32_t kValues = 1000;
constexpr std::uint32_t kConstraints = 10000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Fills an empty graph with the sets and their constraints. The generator's seed is fixed, so each
// call draws the same model and the best times compare equal work.
void buildModel(vorlan::PDag& dag) {
  using namespace vorlan;
  rewrite_test::Builder b(dag);
  std::vector<PNode> sets;
  for (std::uint32_t i = 0; i < kSets; ++i) sets.push_back(addCollectionDecision(dag, kind::kSet, kValues));
  std::map<std::int64_t, PNode> constants;
  // One constant node per distinct value, created on first use, so contains nodes over the same
  // value share their operand.
  const auto c = [&](std::int64_t v) {
    const auto it = constants.find(v);
    return it != constants.end() ? it->second : constants.emplace(v, b.constant(double(v))).first->second;
  };
  std::mt19937 rng(7);
  const NodeKind ops[] = {kind::kLeq, kind::kGeq, kind::kEq, kind::kLt};
  for (std::uint32_t k = 0; k < kConstraints; ++k) {
    const PNode s = sets[rng() % kSets];
    // Every fourth constraint (k = 3, 7, 11, ...) ties two values of one set by an equality, 2,500
    // of the 10,000. The others draw the second set freely, so it can still be the first one
    // again.
    const PNode t = k % 4 == 3 ? s : sets[rng() % kSets];
    // On booleans, x <= y reads "x implies y", x >= y the converse and x == y an equivalence,
    // while x < y forces x false and y true.
    const NodeKind op = k % 4 == 3 ? kind::kEq : ops[rng() % 4];
    const PNode x = b.op(kind::kContains, subvalue::kBool, {s, c(rng() % kValues)});
    const PNode y = b.op(kind::kContains, subvalue::kBool, {t, c(rng() % kValues)});
    dag.addConstraint(b.op(op, subvalue::kBool, {x, y}));
  }
}

}  // namespace collection_structure_bench

int main() {
  using namespace vorlan;
  // Larger than any real timing, so the first run replaces it and the minimum takes over from
  // there.
  double rules = 1e30;
  double superGroups = 1e30;
  double valueGroups = 1e30;
  // Overwritten by every run: the table prints the last run's counts beside the best times.
  std::size_t links = 0, relations = 0, groupsFound = 0, implications = 0, valueGroupsFound = 0;
  using collection_structure_bench::Clock;
  using collection_structure_bench::kConstraints;
  using collection_structure_bench::kSets;
  using collection_structure_bench::kValues;
  using collection_structure_bench::secondsSince;
  for (int run = 0; run < 5; ++run) {
    PDag dag;
    collection_structure_bench::buildModel(dag);
    CollectionValueRelations found;
    // The relations point at this run's graph, so the graph is declared first and outlives them.
    found.dag = &dag;
    Clock::time_point start = Clock::now();
    // Must come before the group steps, which read what it leaves in found.
    detectValueRelations(found);
    rules = std::min(rules, secondsSince(start));
    links = found.links.size();
    relations = found.relations.size();

    // Conversion to the kernel model and the fixed fields fall between two timed spans, so no row
    // includes them.
    const auto kernel = std::make_unique<KernelDag>(takeKernelColumns(dag, 8));
    CollectionVarFixedFields fields(*kernel, {}, {});
    start = Clock::now();
    // The constructor does the detection, so building the object is what is timed.
    const SuperGroupFixedFields groups(*kernel, fields, found);
    superGroups = std::min(superGroups, secondsSince(start));
    groupsFound = groups.superGroupCount();
    implications = groups.implicationCount();

    start = Clock::now();
    std::vector<ValueGroup> list;
    // Both detectors receive the same list and share one measurement; the value groups row covers
    // them together.
    detectUnorderedGroups(list, found.relations, *kernel);
    detectOrderedGroups(list, found.relations, *kernel);
    valueGroups = std::min(valueGroups, secondsSince(start));
    valueGroupsFound = list.size();
  }
  std::printf("collection structure detection, %u sets over %u values, %u contains constraints\n", kSets, kValues,
              kConstraints);
  std::printf("  relation rules (3 passes)  %9.3f ms   %zu links, %zu relations\n", rules * 1e3, links, relations);
  std::printf("  super groups               %9.3f ms   %zu groups, %zu implications\n", superGroups * 1e3,
              groupsFound, implications);
  std::printf("  value groups               %9.3f ms   %zu groups\n", valueGroups * 1e3, valueGroupsFound);
  // A sum of three separate minima, which may come from different runs: with rules at 2 ms in run
  // 1 and 3 ms in run 2, and super groups at 5 ms and then 4 ms, those two add 6 ms, less than
  // either run took.
  std::printf("  total                      %9.3f ms\n", (rules + superGroups + valueGroups) * 1e3);
  return 0;
}
