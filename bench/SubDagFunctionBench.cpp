// Calls of a compiled lambda: a function of two arguments whose body has
// ten nodes (sums, a product, comparisons, an if, abs, exp, floor), called
// directly on fresh arguments (bind, run ten steps, read the result), and
// called from inside another compiled function through a call node, whose
// step copies the arguments, binds them and runs the inner function in a
// nested frame. Reported in calls per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "model/NodeKinds.h"

namespace vorlan {
namespace sub_dag_function_bench {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct Row {
  NodeKind kind;
  std::uint8_t type;
  std::vector<NodeIndex> children;
  double constant = 0;
};

// 0 x, 1 y, 2 one; body 3 .. 12; 13 f(x, y); 14 a; 15 a + 1;
// 16 call(f, a, a + 1); 17 g(a).
std::vector<Row> rows() {
  return {
      {kind::kFunArg, 2, {}},                   // 0 x
      {kind::kFunArg, 2, {}},                   // 1 y
      {kind::kConstant, 1, {}, 1},              // 2 one
      {kind::kSum, 2, {0, 1}},                  // 3 x + y
      {kind::kProduct, 2, {0, 1}, 1},           // 4 x * y
      {kind::kDoubleLeq, 0, {3, 4}},            // 5
      {kind::kAbs, 2, {4}},                     // 6
      {kind::kDoubleExp, 2, {0}},               // 7
      {kind::kIf, 2, {5, 6, 7}},                // 8
      {kind::kSum, 2, {8, 2}},                  // 9
      {kind::kDoubleFloor, 1, {9}},             // 10
      {kind::kDoubleGt, 0, {10, 3}},            // 11
      {kind::kSum, 2, {9, 11, 1}},              // 12 body
      {kind::kFunction, 2, {0, 1, 12}},         // 13 f
      {kind::kFunArg, 2, {}},                   // 14 a
      {kind::kSum, 2, {14, 2}},                 // 15 a + 1
      {kind::kScalarFunCall, 2, {13, 14, 15}},  // 16
      {kind::kFunction, 2, {14, 16}},           // 17 g
      {kind::kConstant, 1, {}, 0},              // 18 objective
  };
}

struct Fixture {
  KernelDag kernel;
  std::unique_ptr<Dag> dag;

  Fixture() {
    KernelDagBuilder b;
    for (const Row& r : rows()) {
      b.kinds.push_back(r.kind);
      b.valueTypes.push_back(r.type);
      b.lowerBounds.push_back(r.type == 0 ? 0 : -kInf);
      b.upperBounds.push_back(r.type == 0 ? 1 : kInf);
      b.children.emplace_back();
      for (NodeIndex c : r.children) b.children.back().push_back(c);
      b.constantValues.push_back(r.constant);
    }
    b.objectives.push_back(static_cast<NodeIndex>(b.kinds.size() - 1));
    b.objectiveDirections.push_back(0);
    b.nbPriorities = 1;
    kernel = KernelDag(std::move(b));
    dag = std::make_unique<Dag>(kernel);
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) {
      if (kernel.kind[n] == kind::kFunction) {
        dag->emplaceHandler<NodeFunction>(n);
      } else if (kernel.kind[n] == kind::kScalarFunCall) {
        dag->emplaceHandler<NodeFunCall>(n);
      } else {
        createNode(*dag, n);
      }
    }
    dag->subDagContext().compileFunctionBodies();
    for (NodeIndex n = 0; n < kernel.nbNodes; ++n) dag->handler(n).init(*dag, n);
  }
};

void BM_DirectCall(benchmark::State& state) {
  Fixture fx;
  CompiledSubDagFunction* f = fx.dag->subDagContext().functionBody(13);
  double args[2] = {0.25, -1.5};
  f->bindArguments(args, 2);
  double sink = 0;
  for (auto _ : state) {
    args[0] += 0.125;
    sink += f->evaluate(0, nullptr);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectCall);

void BM_NestedCall(benchmark::State& state) {
  Fixture fx;
  CompiledSubDagFunction* g = fx.dag->subDagContext().functionBody(17);
  double a = 0.25;
  g->bindArguments(&a, 1);
  double sink = 0;
  for (auto _ : state) {
    a += 0.125;
    sink += g->evaluate(0, nullptr);
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NestedCall);

}  // namespace sub_dag_function_bench
}  // namespace vorlan
