// Bare evaluation contexts over finalised models with function nodes, for
// the tests of compiled sub-DAG functions and frames.
//
// The node factory refuses the function kinds, so these contexts fill the
// handler slots themselves: function nodes get a holder without a value,
// scalar_fun_call nodes a test call (child 0 the function, the others its
// arguments), every other kind the factory's handler unless the test puts
// its own. The function bodies are compiled before the handlers are
// initialised in index order (rows are written children first).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/EvaluationFrame.h"
#include "localsearch/kernel/NodeFactory.h"
#include "localsearch/kernel/NodeValue.h"
#include "localsearch/kernel/SubDagEvaluationContext.h"
#include "localsearch/kernel/SubDagFunction.h"
#include "localsearch/kernel/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_subdag {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A function node: its value is its compiled body, nothing else.
class FunctionHolder final : public Node {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void evaluate(Dag&, NodeIndex) override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) override {}
  void init(Dag&, NodeIndex) override {}
};

// call(f, a0, a1, ...): f evaluated on the arguments. Inside a body its
// step binds the nested compilation of f to the argument slots and runs
// it with the caller's frame as parent.
class TestCall final : public NodeValue<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override {
    compiler.beginStep(node, step);
    compiler.registerFunctionChild(kernel.child(node, 0));
    for (std::uint32_t i = 1; i < kernel.nbChildren(node); ++i) compiler.registerNode(kernel.child(node, i));
    compiler.registerScalarOutput(node);
  }
  double computeTValue(Dag& dag, NodeIndex node) override {
    const KernelDag& k = dag.kernel();
    std::vector<double> args;
    for (std::uint32_t i = 1; i < k.nbChildren(node); ++i) args.push_back(dag.tValue(k.child(node, i)));
    CompiledSubDagFunction* f =
        dag.subDagContext().bindArguments(k.child(node, 0), args.data(), static_cast<std::uint32_t>(args.size()));
    return f != nullptr ? f->evaluate(0, nullptr) : kNaN;
  }

private:
  static void step(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
    const std::uint32_t n = frame.model->nbChildren(node);
    CompiledSubDagFunction* f = slots[0].function();
    for (std::uint32_t i = 1; i < n; ++i) f->bindArgument(i - 1, slots[i].value);
    slots[n].scalarCell() = f->evaluate(0, &frame);
  }
};

// What the frame probes saw: at each step of a probe, the frame lookup of
// `probeTarget` from the probe's frame.
inline NodeIndex probeTarget = 0;
inline std::vector<double> probeLog;

// probe(x): the value of x; its step also logs the lookup of probeTarget.
class FrameProbe final : public NodeValue<double> {
public:
  void checkChildren(const Dag&, NodeIndex) const override {}
  void accept(NodeVisitor&, NodeIndex) override {}
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override {
    compiler.beginStep(node, step);
    compiler.registerNode(kernel.child(node, 0));
    compiler.registerScalarOutput(node);
  }
  double computeTValue(Dag& dag, NodeIndex node) override { return dag.tValue(dag.kernel().child(node, 0)); }

private:
  static void step(EvaluationFrame& frame, NodeIndex, ValueSlot* slots) {
    probeLog.push_back(EvaluationFrame::scalarValue(&frame, probeTarget));
    slots[1].scalarCell() = slots[0].scalar();
  }
};

// Fills a slot with the test's own handler; false to take the default.
using CustomHandlers = std::function<bool(Dag&, NodeIndex)>;

inline std::unique_ptr<Dag> makeBareDag(const KernelDag& k, const CustomHandlers& custom = {}) {
  auto dag = std::make_unique<Dag>(k);
  for (NodeIndex n = 0; n < k.nbNodes; ++n) {
    if (custom && custom(*dag, n)) continue;
    switch (k.kind[n]) {
      case kind::kFunction: case kind::kArrayFunction: case kind::kIntervalFunction:
        dag->emplaceHandler<FunctionHolder>(n);
        break;
      case kind::kScalarFunCall: dag->emplaceHandler<TestCall>(n); break;
      default: createNode(*dag, n);
    }
  }
  dag->subDagContext().compileFunctionBodies();
  for (NodeIndex n = 0; n < k.nbNodes; ++n) dag->handler(n).init(*dag, n);
  return dag;
}

// One-objective kernel over the rows (objective: the last row).
inline KernelDag kernelOf(const std::vector<ModelRow>& rows) {
  return buildKernel(rows, {{static_cast<NodeIndex>(rows.size() - 1), 0}}, 1);
}

inline bool sameBits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace vorlan::testing_subdag
