// Two collection repairers on large states, through the internal libraries
// over the collection test models. A plain program printing, for each, the
// milliseconds of one application (the best of `runs`, each from the same
// committed start, rolled back afterwards) and the state it leaves:
//
// - "RepairListSize" filling an empty list over 10,000 customers whose
//   count is fixed to 10,000;
// - "RepairFamilyOver" on 1,000 sets under a partition over 10,000 items,
//   every item held by two sets (item v by sets v mod 1000 and
//   (v + 1) mod 1000).
//
// Usage: collection_repairers_bench [runs, default 5].

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/repair/CollectionRepairers.h"
#include "localsearch/moves/repair/ListSizeRepairer.h"

namespace vorlan {
namespace collection_repairers_bench {

using testing_collections::CollectionContext;
using testing_collections::CollectionModel;
using testing_collections::CollectionSpec;
using testing_collections::Tie;
using testing_collections::tiedModel;

constexpr std::uint32_t kCustomers = 10000;
constexpr std::uint32_t kBins = 1000;
constexpr std::uint32_t kItems = 10000;

template <class Repairer, class Check>
void run(const char* name, CollectionModel model, const std::vector<std::vector<std::int64_t>>& start, int runs,
         Check check) {
  CollectionContext ctx(std::move(model));
  CollectionVarFixedFields record(ctx.kernel(), {}, {});
  OccurrenceTracker tracker(record, ctx.dag());
  RandomGenerator rng(1);
  CollectionVarMoveStructure structure(ctx.dag(), record, tracker, nullptr, rng);
  ctx.assign(start);
  Repairer repairer(structure);
  double best = std::numeric_limits<double>::infinity();
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    const bool changed = repairer.apply(nullptr);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    best = std::min(best, ms);
    ok = ok && changed && check(ctx);
    ctx.dag().rollback();
  }
  std::printf("%-18s %10.2f ms   %s\n", name, best, ok ? "repaired" : "NOT repaired");
}

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::printf("%-18s %13s\n", "repairer", "best run");
  {
    CollectionModel model;
    model.nbValues = kCustomers;
    model.collections.push_back(CollectionSpec{true, std::make_pair(double(kCustomers), double(kCustomers)), {}, {}});
    run<ListSizeRepairer>("RepairListSize", model, {{}}, runs, [](const CollectionContext& ctx) {
      return collectionSize(ctx.dag(), ctx.collection(0)) == kCustomers;
    });
  }
  {
    std::vector<std::vector<std::int64_t>> start(kBins);
    for (std::uint32_t v = 0; v < kItems; ++v) {
      start[v % kBins].push_back(v);
      start[(v + 1) % kBins].push_back(v);
    }
    for (auto& bin : start) std::sort(bin.begin(), bin.end());
    run<FamilyOverRepairer>("RepairFamilyOver", tiedModel(kBins, kItems, Tie::Partition), start, runs,
                            [](const CollectionContext& ctx) {
                              std::uint64_t total = 0;
                              for (std::uint32_t b = 0; b < kBins; ++b) total += collectionSize(ctx.dag(), ctx.collection(b));
                              return total == kItems;
                            });
  }
  return 0;
}

}  // namespace collection_repairers_bench
}  // namespace vorlan

int main(int argc, char** argv) { return vorlan::collection_repairers_bench::main(argc, argv); }
