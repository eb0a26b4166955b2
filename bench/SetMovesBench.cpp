// The two basic set moves on 1,000 items partitioned into 100 sets of
// variable size, each set counted (bounds [0, 1000]) and the number of
// non-empty sets minimized. A plain program that prints, for
// MoveSetRelocate10 and MoveSetSwap11 alone, from the committed start where
// item v is in set v mod 100: attempts per second (one attempt is apply,
// an evaluation up to the last level when the move changed something, and
// a rollback), and the share of attempts that changed something.
//
// Usage: ls_set_moves_bench [seconds per move, default 3].

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/CollectionModels.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/set/SetMoves.h"

namespace vorlan {
namespace ls_set_moves_bench {

using testing_collections::CollectionContext;
using testing_collections::Tie;
using testing_collections::tiedModel;

constexpr std::uint32_t kItems = 1000;
constexpr std::uint32_t kSets = 100;

struct Measure {
  double attemptsPerSecond = 0;
  double changedShare = 0;
};

Measure run(std::int32_t give, std::int32_t take, const char* name, double seconds) {
  CollectionContext context(tiedModel(kSets, kItems, Tie::Partition, std::make_pair(0.0, double(kItems))));
  std::vector<std::vector<std::int64_t>> start(kSets);
  for (std::uint32_t v = 0; v < kItems; ++v) start[v % kSets].push_back(v);
  CollectionVarFixedFields fields(context.kernel(), {}, {});
  OccurrenceTracker tracker(fields, context.dag());
  RandomGenerator random(12345);
  CollectionVarMoveStructure structure(context.dag(), fields, tracker, nullptr, random);
  context.assign(start);
  MoveKLInterSet move(name, 10, 50, give, take, structure);
  Dag& dag = context.dag();
  const EvaluationRequest request{context.kernel().nbPriorities, false};

  std::uint64_t attempts = 0;
  std::uint64_t changed = 0;
  const auto begin = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (int i = 0; i < 1000; ++i) {
      ++attempts;
      if (move.apply(nullptr)) {
        ++changed;
        dag.evaluateUpToLevel(request);
      }
      move.onOutcome(MoveOutcome::Rejected, true);
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  return {static_cast<double>(attempts) / elapsed, static_cast<double>(changed) / static_cast<double>(attempts)};
}

}  // namespace ls_set_moves_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan::ls_set_moves_bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::printf("%u items in %u sets, %.1f s per move\n", kItems, kSets, seconds);
  std::printf("%-20s %16s %10s\n", "move", "attempts/s", "changed");
  const struct {
    const char* name;
    std::int32_t give, take;
  } moves[] = {{"MoveSetRelocate10", 1, 0}, {"MoveSetSwap11", 1, 1}};
  for (const auto& m : moves) {
    const Measure r = run(m.give, m.take, m.name, seconds);
    std::printf("%-20s %16.0f %9.1f%%\n", m.name, r.attemptsPerSecond, 100.0 * r.changedShare);
  }
  return 0;
}
