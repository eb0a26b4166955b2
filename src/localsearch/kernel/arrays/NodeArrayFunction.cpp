/*
 * Checks and runs functions that take or return arrays, along two call paths. At the level of the
 * Dag, NodeArrayFunCall::evaluate binds tentative values and collection views to the compiled body
 * and swaps the result into its own storage. Inside another compiled function, arrayCallStep does
 * the same work from value slots, laid out by registerInSubDag. The function and parameter
 * handlers compute nothing themselves. Both paths count on checkChildren having matched the
 * arguments to the parameters.
 */
#include "localsearch/kernel/arrays/NodeArrayFunction.h"

#include <array>
#include <string>

#include "core/Errors.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagEvaluationContext.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Calls of up to this many arguments copy their numbers on the stack.
constexpr std::uint32_t kStackArrayCallArguments = 8;

// The function's parameters come first among its children, so parameter i is child i; i must stay
// below the index of the last child, which is the body.
bool isArrayFunctionParameter(const KernelDag& k, NodeIndex function, std::uint32_t i) noexcept {
  return k.kind[k.child(function, i)] == kind::kArrayFunArg;
}

// Slots: the nested function, the n arguments, then the node's vector and
// its record. Numbers are passed as copies, so the callee's parameters
// never point at cells it may write; arrays by their records.
void arrayCallStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const std::uint32_t n = frame.model->nbChildren(node) - 1;
  CompiledSubDagFunction* f = slots[0].function();
  // The body is bound to the addresses of these cells, so whichever buffer is used has to live
  // until evaluateArray returns. Eight arguments still fit on the stack; a ninth moves all of them
  // to the heap.
  std::array<double, kStackArrayCallArguments> onStack;
  std::vector<double> onHeap;
  double* args = onStack.data();
  if (n > kStackArrayCallArguments) {
    onHeap.resize(n);
    args = onHeap.data();
  }
  for (std::uint32_t i = 0; i < n && i < f->parameterCount(); ++i) {
    const ValueSlot& a = slots[1 + i];
    // The slot's own value kind decides how it is passed, as no node kinds are looked up during
    // the step.
    if (a.valueKind == static_cast<std::uint8_t>(NodeValueType::Scalar)) {
      args[i] = a.scalar();
      f->bindArgument(i, &args[i]);
    } else {
      f->bindArgument(i, a.value);
    }
  }
  // The result slot follows the arguments: with n = 2, slot 0 is the function, slots 1 and 2 the
  // arguments and slot 3 the vector. The current frame is handed on, whereas a call made from the
  // Dag passes null.
  f->evaluateArray(*static_cast<UndefinableVector<double>*>(slots[1 + n].value), &frame);
}

}  // namespace

// --- NodeArrayFunction ---

void NodeArrayFunction::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  // Tested first because n is unsigned: with n = 0, the index n - 1 below would wrap around.
  if (n == 0) throw KernelError("Node " + k.describeNode(node) + " must have at least 1 child.");
  if (!isNumericArrayKind(k.kind[k.child(node, n - 1)])) {
    throw KernelError("Last child of " + k.describeNode(node) + " must be a 1D array.");
  }
  for (std::uint32_t i = 0; i + 1 < n; ++i) {
    const NodeIndex c = k.child(node, i);
    if (k.kind[c] != kind::kFunArg && k.kind[c] != kind::kArrayFunArg) {
      throw KernelError("Child " + std::to_string(c) + " of " + k.describeNode(node) +
                        " must be a scalar or an array function argument.");
    }
  }
}

void NodeArrayFunction::evaluate(Dag&, NodeIndex) {}

void NodeArrayFunction::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeArrayFunction::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeArrayFunction::init(Dag&, NodeIndex) {}

std::uint32_t NodeArrayFunction::dimension(const Dag&, NodeIndex) const { return 1; }

// --- NodeFunArgArray ---

void NodeFunArgArray::checkChildren(const Dag& dag, NodeIndex node) const { checkNoChildren(dag, node); }

void NodeFunArgArray::evaluate(Dag&, NodeIndex) {}

void NodeFunArgArray::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeFunArgArray::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}

void NodeFunArgArray::init(Dag&, NodeIndex) {
  // The view is given the address of value_, so it is valid only while this handler stays alive
  // and in place.
  view_.copyFrom(CollectionData<double>::ofVector(VectorFields<double>{&value_}));
}

std::uint32_t NodeFunArgArray::dimension(const Dag&, NodeIndex) const { return 1; }

// --- NodeArrayFunCall ---

void NodeArrayFunCall::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  const std::string d = k.describeNode(node);
  if (n == 0) throw KernelError("Node " + d + " must have at least one child.");
  const NodeIndex f = k.child(node, 0);
  if (k.kind[f] != kind::kArrayFunction) throw KernelError("Child #0 of " + d + " must be an array function.");
  // Missing arguments would leave parameters bound to another call's
  // values, extra ones would be dropped.
  if (k.nbChildren(f) == 0 || n - 1 != k.nbChildren(f) - 1) {
    throw KernelError("Node " + d + " has a wrong number of arguments.");
  }
  for (std::uint32_t i = 1; i < n; ++i) {
    const NodeIndex a = k.child(node, i);
    // Argument i of the call matches parameter i - 1, because child 0 of the call is the function.
    if (isArrayFunctionParameter(k, f, i - 1)) {
      if (!isNumericArrayKind(k.kind[a])) {
        throw KernelError("Child #" + std::to_string(i) + " of " + d + " must be a 1D array.");
      }
    } else if (!isScalar(k, a)) {
      throw KernelError("Child #" + std::to_string(i) + " of " + d + " must be a scalar.");
    }
  }
}

void NodeArrayFunCall::evaluate(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const NodeIndex f = k.child(node, 0);
  CompiledSubDagFunction* body = dag.subDagContext().functionBody(f);
  modified_ = true;
  // Cleared before any exit, so that an absent body or an undefined result leaves an empty array
  // instead of the previous elements.
  tentative_.clear();
  if (body == nullptr) {
    tentativeUndefined_ = true;
    return;
  }
  const auto n = static_cast<std::uint32_t>(arguments_.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    const NodeIndex a = k.child(node, i + 1);
    if (isArrayFunctionParameter(k, f, i)) {
      const CollectionDataBase* view = collectionViewOf(dag, a);
      // An argument without a view still gets a binding; skipping it would leave the parameter on
      // what an earlier call bound.
      body->bindArgument(i, view != nullptr ? view : dag.subDagContext().unboundCollection());
    } else {
      arguments_[i] = dag.tValue(a);
      body->bindArgument(i, &arguments_[i]);
    }
  }
  body->evaluateArray(result_, nullptr);
  tentativeUndefined_ = result_.undefined;
  // Swapping moves the elements without a copy and leaves the emptied tentative buffer in result_
  // for the next evaluation.
  if (!result_.undefined) tentative_.swap(result_.values);
}

void NodeArrayFunCall::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }

void NodeArrayFunCall::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  // The registration order fixes the slot layout that arrayCallStep reads: function, arguments in
  // child order, then the output. Changing one means changing the other.
  compiler.beginStep(node, arrayCallStep);
  compiler.registerFunctionChild(kernel.child(node, 0));
  for (std::uint32_t i = 1; i < kernel.nbChildren(node); ++i) compiler.registerNode(kernel.child(node, i));
  compiler.registerCollectionOutput(node);
}

void NodeArrayFunCall::init(Dag& dag, NodeIndex node) {
  const std::uint32_t n = dag.kernel().nbChildren(node);
  // evaluate takes its argument count from the size of this vector and binds the addresses of its
  // cells, so it is sized here, before the first evaluation.
  arguments_.assign(n == 0 ? 0 : n - 1, 0.0);
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

std::uint32_t NodeArrayFunCall::dimension(const Dag&, NodeIndex) const { return 1; }

}  // namespace vorlan
