// The collection packing checker's questions with type and overlap records,
// through the internal libraries: one set over 1,000 values, a type record
// (type v mod 40, at most 12 distinct types), an all-different type record
// (type v mod 500) and an overlap group (value v's window starts at v mod
// 97 and lasts 40 + v mod 23, min overlap 5), the checker counting ten
// values that keep every limit. A plain program printing the canAdd and
// canAddAll (five values) calls per second, each the best of `runs`
// half-second rounds over all the values.
//
// Usage: packing_checker_bench [runs, default 3].

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/KernelRows.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/patterns/OverlapFixedFields.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace packing_checker_bench {

// Has to stay a multiple of 5: the canAddAll round asks about disjoint groups of five and reports
// kValues / 5 calls, 200 here.
constexpr std::uint32_t kValues = 1000;

// Has to stay where it was built, because `record` keeps the addresses of the members `types` and
// `overlaps`, and those hold raw pointers into the kernel and into their own owning vectors.
struct Bench {
  std::unique_ptr<KernelDag> kernel;
  std::unique_ptr<Dag> dag;
  std::unique_ptr<CollectionVarFixedFields> record;
  TypesFixedFields types;
  OverlapFixedFields overlaps;
  std::unique_ptr<OccurrenceTracker> tracker;
  RandomGenerator rng{3};
  std::unique_ptr<CollectionVarMoveStructure> structure;
  NodeIndex set = 0;

  Bench() {
    KernelDagBuilder b;
    auto s = std::make_unique<NodeSetStructure>();
    s->node = 0;
    s->domainSize = kValues;
    s->minSize = 0;
    s->maxSize = kValues;
    // The structure already names node 0, so the set has to be the first row appended.
    set = testing_kernel::appendKernelRow(b, {kind::kSet, KernelDag::kIntegerType, 0, 0, {}, {}, 0, std::move(s), false});
    const NodeIndex objective =
        testing_kernel::appendKernelRow(b, {kind::kConstant, KernelDag::kIntegerType, 0, 0, {}, {}, 0, nullptr, false});
    b.objectives = {objective};
    b.objectiveDirections = {0};
    b.nbPriorities = 1;
    // Sized from the rows present, so it comes after the last appendKernelRow. The builder is then
    // moved into the kernel and not used again.
    b.failable.resize(static_cast<std::uint32_t>(b.kinds.size()));
    kernel = std::make_unique<KernelDag>(std::move(b));
    dag = std::make_unique<Dag>(*kernel, nullptr, DagSettings{});
    record = std::make_unique<CollectionVarFixedFields>(*kernel, std::vector<std::vector<std::uint32_t>>{},
                                                        std::vector<std::vector<std::uint32_t>>{});
    // The per-collection tables below have one entry per position, and only entry p, the set's, is
    // filled.
    const std::uint32_t positions = record->nbCollections();
    const std::uint32_t p = record->positionOf(set);
    types.kernel = kernel.get();
    types.typesPerCollection.assign(positions, {});
    // With modulus 40, values 3 and 43 share type 3. With modulus 500, values 3 and 503 share a
    // type and exclude each other, while the limit of 1000 cannot bind as only 500 types exist.
    for (const auto& [modulus, limit, distinct] : {std::tuple{40u, 12.0, false}, std::tuple{500u, 1000.0, true}}) {
      auto type = std::make_unique<TypeFixedFields>();
      // Read before the push_back below, so the id equals the record's index in types.types.
      type->id = static_cast<std::uint32_t>(types.types.size());
      type->kernel = kernel.get();
      for (std::uint32_t v = 0; v < kValues; ++v) type->typeOfElement.push_back(v % modulus);
      type->collections = {set};
      type->bounds.assign(positions, {0.0, 0.0});
      type->bounds[p] = {0.0, limit};
      type->allDifferent.assign(positions, false);
      type->allDifferent[p] = distinct;
      // The raw pointer is taken before the move on the next line, which leaves `type` null.
      types.typesPerCollection[p].push_back(type.get());
      types.types.push_back(std::move(type));
    }
    // Matches the two records listed for the set; another tuple in the loop above would raise it.
    types.maxTypesPerCollection = 2;
    record->types = &types;
    std::vector<double> start, end;
    for (std::uint32_t v = 0; v < kValues; ++v) {
      start.push_back(v % 97);
      // Uses the start just pushed: value 100 starts at 3 and ends at 3 + 40 + 8 = 51.
      end.push_back(start.back() + 40 + v % 23);
    }
    overlaps.dag = kernel.get();
    overlaps.groupsByCollection.assign(positions, {});
    overlaps.groups.push_back(std::make_unique<OverlapGroup>(0, kernel.get(), start, end, std::vector<NodeIndex>{set},
                                                             std::vector<double>{5}, std::vector<NodeIndex>{0},
                                                             std::vector<NodeIndex>{0}));
    overlaps.groupsByCollection[p].push_back(overlaps.groups.back().get());
    record->overlaps = &overlaps;
    // Built last, once both record pointers are set and their tables are filled.
    tracker = std::make_unique<OccurrenceTracker>(*record, *dag);
    structure = std::make_unique<CollectionVarMoveStructure>(*dag, *record, *tracker, nullptr, rng);
  }
};

// `round` returns the number of calls it made. The clock is read only between rounds, so the last
// one may overrun the half second; dividing by the real elapsed time keeps the rate right. Two
// rounds of 1,000 calls at 0.3 s each give 2,000 / 0.6, about 3,333 calls/s.
template <class Round>
double bestRate(int runs, Round round) {
  double best = 0;
  for (int r = 0; r < runs; ++r) {
    std::uint64_t calls = 0;
    const auto t0 = std::chrono::steady_clock::now();
    double seconds = 0;
    while (seconds < 0.5) {
      calls += round();
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    best = std::max(best, static_cast<double>(calls) / seconds);
  }
  return best;
}

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the clamp turns into one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  Bench bench;
  CollectionPackingChecker checker;
  checker.reset(*bench.structure, bench.set, CollectionPackingChecker::kStartEmpty);
  std::uint32_t counted = 0;
  // Tries 0, 7, 14 and so on, adding a value only after canAdd accepts it. The values may run out
  // before ten are counted, hence the printed count.
  for (std::uint32_t v = 0; v < kValues && counted < 10; v += 7) {
    if (checker.canAdd(v)) {
      checker.add(v);
      ++counted;
    }
  }
  // Summed over both measurements and read by the exit status, so the answers are used and the
  // calls cannot be dropped as dead code.
  std::uint64_t accepted = 0;
  // Nothing is added during the rounds, so each asks about the same counted values.
  const double canAdd = bestRate(runs, [&] {
    for (std::uint32_t v = 0; v < kValues; ++v) accepted += checker.canAdd(v) ? 1 : 0;
    return static_cast<std::uint64_t>(kValues);
  });
  // Allocated once and overwritten for each group, keeping allocation out of the timed loop.
  std::vector<std::uint32_t> five(5);
  const double canAddAll = bestRate(runs, [&] {
    for (std::uint32_t v = 0; v + 5 <= kValues; v += 5) {
      for (std::uint32_t k = 0; k < 5; ++k) five[k] = v + k;
      accepted += checker.canAddAll(five) ? 1 : 0;
    }
    return static_cast<std::uint64_t>(kValues / 5);
  });
  // A separate untimed pass, since `accepted` grows with the number of rounds and mixes both kinds
  // of call.
  std::uint32_t addable = 0;
  for (std::uint32_t v = 0; v < kValues; ++v) addable += checker.canAdd(v) ? 1 : 0;
  std::printf("packing checker, %u values, 2 type records and 1 overlap group, %u counted\n", kValues, counted);
  std::printf("  canAdd     %12.0f calls/s (%u of %u values addable)\n", canAdd, addable, kValues);
  std::printf("  canAddAll  %12.0f calls/s (5 values per call)\n", canAddAll);
  return accepted == 0 ? 1 : 0;
}

}  // namespace packing_checker_bench
}  // namespace vorlan

int main(int argc, char** argv) { return vorlan::packing_checker_bench::main(argc, argv); }
