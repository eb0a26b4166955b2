// What the evaluation steps of scalar handlers share: reading operands in
// the Dag and in a step's slots through one interface, so that a handler
// computes its value in compiled functions with the very code it uses in
// the Dag, and the registration of a step over every child.
//
// A handler writes its value as a function template over an operand reader
// x, where x(p) is the value of child p: DagOperands reads the children's
// tentative values, SlotOperands the step's input slots (registered in
// child order). The result is then the same, bit for bit, wherever the
// operands come from.
#pragma once

#include <cstdint>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"

namespace vorlan {

struct DagOperands {
  const Dag& dag;
  NodeIndex node;
  double operator()(std::uint32_t position) const noexcept { return dag.tValue(dag.kernel().child(node, position)); }
};

struct SlotOperands {
  const ValueSlot* slots;
  double operator()(std::uint32_t position) const noexcept { return slots[position].scalar(); }
};

// The step of a scalar node whose value Value(kernel, node, operands)
// computes from all its children, registered by registerScalarStep.
template <double (*Value)(const KernelDag&, NodeIndex, const SlotOperands&)>
void scalarStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  // The output slot follows the inputs: one per child read.
  const std::uint32_t inputs = frame.model->nbChildren(node);
  slots[inputs].scalarCell() = Value(*frame.model, node, SlotOperands{slots});
}

// beginStep, every child in order, then the node's scalar output.
inline void registerScalarStep(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler,
                               SubDagStepCallback callback) {
  compiler.beginStep(node, callback);
  for (NodeIndex child : kernel.childrenOf(node)) compiler.registerNode(child);
  compiler.registerScalarOutput(node);
}

}  // namespace vorlan
