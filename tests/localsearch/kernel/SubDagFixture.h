// Bare evaluation contexts over finalised models with function nodes, for
// the tests of compiled sub-DAG functions and frames.
//
// The node factory refuses the function kinds, so these contexts fill the
// handler slots themselves: function and scalar_fun_call nodes get their
// handlers, every other kind the factory's handler unless the test puts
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

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/EngineFixture.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/dag/NodeFactory.h"
#include "localsearch/kernel/functions/NodeFunction.h"
#include "localsearch/kernel/scalar/NodeValue.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan::testing_subdag {

using testing_engine::buildKernel;
using testing_engine::kInf;
using testing_engine::ModelRow;
inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// What the frame probes saw: at each step of a probe, the frame lookup of
// `probeTarget` from the probe's frame.
inline NodeIndex probeTarget = 0;
inline std::vector<double> probeLog;
// At each probe step: the context's current frame was the probe's own.
inline std::vector<bool> probeFrameWasCurrent;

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
    probeFrameWasCurrent.push_back(frame.context->currentFrame() == &frame);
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
        dag->emplaceHandler<NodeFunction>(n);
        break;
      case kind::kScalarFunCall: dag->emplaceHandler<NodeFunCall>(n); break;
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
