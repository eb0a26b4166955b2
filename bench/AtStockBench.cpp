// Moves read by an at node over a 1000 x 1000 constant matrix (two index
// decisions, one of them changed per move), by an at node over the row an
// at-array designates in that matrix, and by a stock of 10^5
// movements (one movement changed per move), reported in time per move,
// evaluation and rollback included. The at node walks the matrix through
// the children of the array of arrays and reads the row's constants in
// place; the stock rewrites one leaf and its path to the root, so its cost
// should grow with log m only.
//
// The contexts are built as the search builds them, without a solution
// layer.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace at_stock_bench {

constexpr double kInf = std::numeric_limits<double>::infinity();

void addNode(KernelDagBuilder& b, NodeKind k, double lo, double hi, std::vector<NodeIndex> children = {},
             std::vector<double> coefficients = {}) {
  b.kinds.push_back(k);
  b.valueTypes.push_back(KernelDag::kIntegerType);
  b.lowerBounds.push_back(lo);
  b.upperBounds.push_back(hi);
  b.children.emplace_back();
  for (NodeIndex c : children) b.children.back().push_back(c);
  b.coefficients.emplace_back();
  for (double c : coefficients) b.coefficients.back().push_back(c);
}

std::unique_ptr<Dag> engineContext(const KernelDag& kernel) {
  auto dag = std::make_unique<Dag>(kernel);
  for (NodeIndex node = 0; node < kernel.nbNodes; ++node) createNode(*dag, node);
  dag->commitEngine().initialize(*dag);
  return dag;
}

// Rows 0 .. n - 1 of an n x n constant matrix, the matrix n, the index
// decisions n + 1 and n + 2.
KernelDagBuilder matrixWithTwoIndices(NodeIndex n) {
  KernelDagBuilder b;
  std::vector<NodeIndex> rows;
  for (NodeIndex r = 0; r < n; ++r) {
    std::vector<double> row(n);
    for (NodeIndex c = 0; c < n; ++c) row[c] = static_cast<double>((r * 7919u + c * 104729u) % 1000u);
    addNode(b, kind::kConstArray, 0, 999, {}, row);
    rows.push_back(r);
  }
  addNode(b, kind::kArrayOfArrays, 0, 999, rows);
  addNode(b, kind::kInteger, 0, n - 1);
  addNode(b, kind::kInteger, 0, n - 1);
  return b;
}

// One move per iteration: one of the two indices takes a random value, the
// model is evaluated and the move rolled back.
void changeOneIndexPerMove(benchmark::State& state, KernelDagBuilder b, NodeIndex n, NodeIndex objective) {
  b.objectives = {objective};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(objective + 1);
  const KernelDag kernel(std::move(b));
  auto dag = engineContext(kernel);
  RandomGenerator rng(7);
  for (auto _ : state) {
    const NodeIndex index = n + 1 + rng.below(2);
    dag->setScalarValue(index, rng.below(n));
    dag->evaluateUpToLevel({kernel.nbPriorities, false});
    benchmark::DoNotOptimize(dag->tValue(objective));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}

// The at node n + 3 over the matrix, the objective.
void AtOnAConstantMatrix(benchmark::State& state) {
  const auto n = static_cast<NodeIndex>(state.range(0));
  KernelDagBuilder b = matrixWithTwoIndices(n);
  addNode(b, kind::kAt, 0, 999, {n, n + 1, n + 2});
  changeOneIndexPerMove(state, std::move(b), n, n + 3);
}
BENCHMARK(AtOnAConstantMatrix)->Arg(1000);

// The same matrix read in two steps: the row at(M, r), a collection that
// aliases the designated row, then its element at(at(M, r), c). A change
// of r switches one pointer; no row is copied.
void AtOnARowOfAConstantMatrix(benchmark::State& state) {
  const auto n = static_cast<NodeIndex>(state.range(0));
  KernelDagBuilder b = matrixWithTwoIndices(n);
  addNode(b, kind::kAtScalarArray, 0, 999, {n, n + 1});
  addNode(b, kind::kAt, 0, 999, {n + 3, n + 2});
  changeOneIndexPerMove(state, std::move(b), n, n + 4);
}
BENCHMARK(AtOnARowOfAConstantMatrix)->Arg(1000);

// Movements 0 .. m - 1 (integers in [-1, 1]), the stock m over them with
// levels [0, m], the objective.
void OneMovementOfAStock(benchmark::State& state) {
  const auto m = static_cast<NodeIndex>(state.range(0));
  KernelDagBuilder b;
  std::vector<NodeIndex> movements;
  for (NodeIndex i = 0; i < m; ++i) {
    addNode(b, kind::kInteger, -1, 1);
    movements.push_back(i);
  }
  addNode(b, kind::kStock, -kInf, kInf, movements);
  b.objectives = {m};
  b.objectiveDirections = {0};
  b.nbPriorities = 1;
  b.failable.resize(m + 1);
  for (NodeIndex i = 0; i <= m; ++i) b.structures.emplace_back();
  auto levels = std::make_unique<NodeStockStructure>();
  levels->lowerBounds.assign(m, 0);
  levels->upperBounds.assign(m, static_cast<double>(m));
  std::tie(levels->treeSize, levels->firstLeaf) = NodeStockStructure::treeShape(m);
  b.structures[m] = std::move(levels);
  const KernelDag kernel(std::move(b));
  auto dag = engineContext(kernel);
  RandomGenerator rng(11);
  for (auto _ : state) {
    const NodeIndex k = rng.below(m);
    dag->setScalarValue(k, dag->value(k) == 1 ? 0 : 1);
    dag->evaluateUpToLevel({kernel.nbPriorities, false});
    benchmark::DoNotOptimize(dag->tValue(m));
    dag->rollback();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(OneMovementOfAStock)->Arg(1000)->Arg(100000);

}  // namespace at_stock_bench
}  // namespace vorlan
