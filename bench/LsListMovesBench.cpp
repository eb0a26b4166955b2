// Two list moves on a permutation of 1,000 values, the objective
// Σ_i c[i][p[i]] (c a random matrix of integers in [0, 999]) read through
// at on the list and on the matrix, the count of the list tied to 1,000. A
// plain program that prints, for MoveListSwap11 (two items exchanged) and
// MoveListShuffle8 (a segment of 4 to 8 items shuffled) alone, from the
// committed start p = 0, 1, ..., 999: attempts per second (one attempt is
// apply, an evaluation up to the last level when the move changed
// something, and a rollback), and the share of attempts that changed
// something.
//
// The model goes through the presolve's conversion into the kernel model,
// as a solve takes it; the moves run over the structures the task builds
// (collection record, occurrence tracker, collection move structure,
// routing structure, list move structure), through the internal libraries.
//
// Usage: ls_list_moves_bench [seconds per move, default 3].

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/ModelKernel.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/structure/ListFixedEnds.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/list/ListSegmentMoves.h"
#include "localsearch/moves/list/ListSwapMoves.h"
#include "localsearch/routing/RoutingStructure.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"

namespace vorlan {
namespace ls_list_moves_bench {

constexpr std::uint32_t kValues = 1000;

// The permutation model; `list` receives the list decision's expression.
BModel permutationModel(std::uint32_t& list) {
  BModel model;
  const auto node = [&](std::uint8_t code, const std::vector<std::uint32_t>& operands) {
    const std::uint32_t e = model.createExpression(code);
    for (const std::uint32_t x : operands) model.addOperand(e, x);
    return e;
  };
  const std::uint32_t n = model.intConstant(kValues);
  list = node(op::kList, {n});
  model.addConstraint(node(op::kEq, {node(op::kCount, {list}), n}));
  std::mt19937 random(4242);
  std::vector<std::uint32_t> rows;
  std::vector<std::int64_t> row(kValues);
  for (std::uint32_t i = 0; i < kValues; ++i) {
    for (std::int64_t& c : row) c = static_cast<std::int64_t>(random() % 1000);
    rows.push_back(model.createIntConstArray(row.data(), kValues));
  }
  const std::uint32_t matrix = node(op::kArray, rows);
  std::vector<std::uint32_t> terms;
  for (std::uint32_t i = 0; i < kValues; ++i) {
    const std::uint32_t position = model.intConstant(i);
    terms.push_back(node(op::kAt, {matrix, position, node(op::kAt, {list, position})}));
  }
  model.addObjective(node(op::kSum, terms), ObjectiveDirection::Minimize);
  model.close();
  return model;
}

struct Measure {
  double attemptsPerSecond = 0;
  double changedShare = 0;
};

// The structures of one task over the kernel model, the list committed as
// 0, 1, ..., n - 1.
struct Harness {
  Harness(const KernelDag& kernel, NodeIndex list)
      : dag(kernel, nullptr, DagSettings{}),
        fields(kernel, {}, {}),
        ends(kernel.nbListDecisions()),
        tracker(fields, dag),
        random(12345),
        structure(dag, fields, tracker, nullptr, random),
        routing(fields),
        lists(routing, structure) {
    fields.listFixedEnds = &ends;
    dag.truncateList(list, kValues);
    for (std::uint32_t i = 0; i < kValues; ++i) dag.setListElement(list, i, i);
    dag.evaluateUpToLevel(EvaluationRequest{kernel.nbPriorities, false});
    dag.commit();
  }

  Dag dag;
  CollectionVarFixedFields fields;
  ListFixedEnds ends;
  OccurrenceTracker tracker;
  RandomGenerator random;
  CollectionVarMoveStructure structure;
  RoutingStructure routing;
  ListMoveStructure lists;
};

Measure run(Move& move, Dag& dag, const EvaluationRequest& request, double seconds) {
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

}  // namespace ls_list_moves_bench
}  // namespace vorlan

int main(int argc, char** argv) {
  using namespace vorlan;
  using namespace vorlan::ls_list_moves_bench;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::uint32_t listExpression = 0;
  BModel model = permutationModel(listExpression);
  testing_kernel::ConvertedModel converted(model);
  const std::unique_ptr<KernelDag> kernel = converted.kernel();
  const NodeIndex list = converted.nodeOf[listExpression];
  std::printf("permutation of %u values, objective sum of c[i][p[i]], %.1f s per move\n", kValues, seconds);
  std::printf("%-20s %16s %10s\n", "move", "attempts/s", "changed");
  const EvaluationRequest request{kernel->nbPriorities, false};
  {
    Harness h(*kernel, list);
    const ListIntervalConstraint one{1, 1, 2, 0, 0};
    MoveListSwap move("MoveListSwap11", 10, 0, h.lists, one, one, true, 0);
    const Measure r = run(move, h.dag, request, seconds);
    std::printf("%-20s %16.0f %9.1f%%\n", "MoveListSwap11", r.attemptsPerSecond, 100.0 * r.changedShare);
  }
  {
    Harness h(*kernel, list);
    MoveListShuffle move("MoveListShuffle8", 2, 0, h.lists, ListIntervalConstraint{4, 8, 2, 0, 0});
    const Measure r = run(move, h.dag, request, seconds);
    std::printf("%-20s %16.0f %9.1f%%\n", "MoveListShuffle8", r.attemptsPerSecond, 100.0 * r.changedShare);
  }
  return 0;
}
