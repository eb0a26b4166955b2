/*
 * Checks, registers and evaluates lambda definitions and their scalar calls. Outside a compiled
 * body, a call copies its arguments' tentative values into a scratch array, and
 * evaluateExternalCall runs the host function or the compiled lambda on them. Inside a compiled
 * body, callStep does the same work from value slots and passes the running frame on as the
 * parent. Both paths bind pointers to the argument array before they evaluate, so that array must
 * outlive the evaluation.
 */
#include "localsearch/kernel/functions/NodeFunction.h"

#include <array>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/scalar/NodeExternal.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagStep.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

using numeric_constants::kNaN;
// Calls of up to this many arguments copy them on the stack.
constexpr std::uint32_t kStackArguments = 8;

// Applies the nested function of slot 0 to copies of the argument slots:
// the callee's parameter slots point at the copies while it runs, never at
// cells the callee itself may write.
void callStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  // The slots follow the registration order of NodeFunCall::registerInSubDag. With two arguments,
  // slot 0 is the function, slots 1 and 2 the arguments and slot 3 the result.
  const std::uint32_t n = frame.model->nbChildren(node) - 1;
  CompiledSubDagFunction* f = slots[0].function();
  std::array<double, kStackArguments> onStack;
  std::vector<double> onHeap;
  double* args = onStack.data();
  // onStack is left uninitialised, and only its first n entries are filled and bound. Nine
  // arguments would overflow it, so they go to the heap.
  if (n > kStackArguments) {
    onHeap.resize(n);
    args = onHeap.data();
  }
  for (std::uint32_t i = 0; i < n; ++i) args[i] = slots[1 + i].scalar();
  // Binding stores the addresses of args, not the values, so it must follow the copy loop and args
  // must stay alive until evaluate returns.
  f->bindArguments(args, n);
  slots[1 + n].scalarCell() = f->evaluate(0, &frame);
}

}  // namespace

double evaluateExternalCall(Dag& dag, NodeIndex function, const double* args, const std::uint8_t* types,
                            std::uint32_t count) {
  // An external leaf has no compiled body, so it must branch off before the lookup below.
  if (dag.kernel().kind[function] == kind::kExternal) return evaluateHostFunction(dag, function, args, types, count);
  // The null parent marks a call made outside any running body.
  CompiledSubDagFunction* body = dag.subDagContext().bindArguments(function, args, count);
  return body != nullptr ? body->evaluate(0, nullptr) : kNaN;
}

// --- NodeFunction ---

void NodeFunction::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n == 0) throw KernelError("Node " + k.describeNode(node) + " must have at least 1 child.");
  // The body is the last child, and computeTValue reads it as a scalar.
  if (k.valueClass[k.child(node, n - 1)] != static_cast<std::uint8_t>(NodeValueType::Scalar)) {
    throw KernelError("Last child of " + k.describeNode(node) + " must have an integer domain or a double domain.");
  }
  // The bound leaves out the body. A function whose only child is its body has no parameters, and
  // the loop does not run.
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    const NodeIndex c = k.child(node, i);
    if (k.kind[c] != kind::kFunArg) {
      throw KernelError("Child " + std::to_string(c) + " of " + k.describeNode(node) + " must be a function argument.");
    }
  }
}

void NodeFunction::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFunction::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

double NodeFunction::computeTValue(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  return dag.tValue(k.child(node, k.nbChildren(node) - 1));
}

// --- NodeFunCall ---

void NodeFunCall::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n == 0) throw KernelError("Node " + k.describeNode(node) + " must have at least one child.");
  const NodeIndex f = k.child(node, 0);
  if (k.kind[f] != kind::kFunction) throw KernelError("Child #0 of " + k.describeNode(node) + " must be a function.");
  // Arguments beyond the parameters would be dropped, missing ones would
  // leave parameters bound to another call's values.
  if (k.nbChildren(f) == 0 || n - 1 != k.nbChildren(f) - 1) {
    throw KernelError("Node " + k.describeNode(node) + " has a wrong number of arguments.");
  }
}

void NodeFunCall::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFunCall::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // callStep finds its operands by position, so this order and its slot indices must change
  // together.
  compiler.beginStep(node, callStep);
  compiler.registerFunctionChild(kernel.child(node, 0));
  for (std::uint32_t i = 1; i < kernel.nbChildren(node); ++i) compiler.registerNode(kernel.child(node, i));
  compiler.registerScalarOutput(node);
}

void NodeFunCall::init(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node) - 1;
  // Sizing comes before the base init because computeTValue takes its argument count from
  // arguments_.size().
  arguments_.assign(n, 0.0);
  argumentTypes_.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) argumentTypes_[i] = k.valueType[k.child(node, i + 1)];
  NodeValue<double>::init(dag, node);
}

double NodeFunCall::computeTValue(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const auto n = static_cast<std::uint32_t>(arguments_.size());
  // Argument i is child i + 1, since child 0 is the function.
  for (std::uint32_t i = 0; i < n; ++i) arguments_[i] = dag.tValue(k.child(node, i + 1));
  return evaluateExternalCall(dag, k.child(node, 0), arguments_.data(), argumentTypes_.data(), n);
}

}  // namespace vorlan
