/*
 * Calls the external functions behind call nodes and checks what they return before it becomes a
 * node's value. A call reaches its function through child 0 and packs the other children as
 * arguments, either from the Dag when the engine evaluates the node, or from slots when a compiled
 * function runs it. Both paths end in the same checked evaluation, which throws BuilderError for a
 * result the function may not return. The order in which registerInSubDag registers inputs and
 * output fixes the slot layout the step functions rely on, so the two must change together.
 */
#include "localsearch/kernel/scalar/NodeExternal.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "core/Errors.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/scalar/ExternalArguments.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/BArguments.h"
#include "model/BDynamicArray.h"
#include "model/BNativeFunctionData.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Also thrown for an undefined integer result, although the text speaks of NaN.
constexpr const char* kNanMessage = "External function returned NaN when it wasn't allowed.";
constexpr const char* kBoundsMessage = "External function returned a value that wasn't within its bounds.";

// The value type of a function's structure for a handler over T.
template <class T>
using StructureValue = std::conditional_t<std::is_same_v<T, double>, double, std::int64_t>;

template <class T>
bool isUndefinedResult(T r) noexcept {
  // NaN compares unequal to itself, so a double needs isnan where an integer can be compared with
  // its sentinel.
  if constexpr (std::is_same_v<T, double>) {
    return std::isnan(r);
  } else {
    return r == kIntUndefined;
  }
}

// The result itself when the function may return it. An integer function
// never may return the undefined integer, whatever its structure says.
template <class T>
T checkedResult(T r, const CompactBounds<T>& range, bool failable) {
  if (isUndefinedResult(r)) {
    if (std::is_same_v<T, double> && failable) return r;
    throw BuilderError(kNanMessage);
  }
  // Both bounds are inclusive: with the range 0 to 10, a result of 10 passes and 10.5 throws. An
  // empty range, with lo above hi, rejects every defined result.
  if (!(range.lo <= range.hi && range.lo <= r && r <= range.hi)) throw BuilderError(kBoundsMessage);
  return r;
}

// Null when the function is null or of another kind; the checked evaluations below then treat the
// call as undefined or empty.
const BNativeFunctionData* nativeDataOf(const BFunctionData* function) noexcept {
  return dynamic_cast<const BNativeFunctionData*>(function);
}

// Finds the structure stored on child 0 of a call. The cast must name the stored type exactly: a
// long long handler looks for the std::int64_t structure, because the two can be distinct types of
// the same width. A missing structure and one of the other value type both end in the KernelError.
template <template <class> class Structure, class T>
const Structure<StructureValue<T>>& functionStructure(const KernelDag& kernel, NodeIndex call) {
  const NodeIndex f = kernel.child(call, 0);
  const auto* s = dynamic_cast<const Structure<StructureValue<T>>*>(kernel.structure(f));
  if (s == nullptr) throw KernelError("Node " + kernel.describeNode(f) + " has no external function.");
  return *s;
}

// Kind and value types the call's child 0 must have.
void checkCallChildren(const Dag& dag, NodeIndex node, NodeKind functionKind, bool isFloat, const char* suffix) {
  const KernelDag& k = dag.kernel();
  if (k.nbChildren(node) == 0) throw KernelError("Node " + k.describeNode(node) + " must contain at least one child.");
  const NodeIndex f = k.child(node, 0);
  // An integer call accepts any value type up to the integer one, so boolean functions pass too; a
  // float call needs exactly the float type.
  const bool typeMatches = isFloat ? k.valueType[f] == KernelDag::kFloatType : k.valueType[f] <= KernelDag::kIntegerType;
  if (k.kind[f] != functionKind || !typeMatches) throw KernelError("Child of " + k.describeNode(node) + suffix);
}

// The arguments of a call: children 1 .. n - 1 of the node in the Dag.
void packFromDag(BDynamicArguments& arguments, const Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  // The guard keeps n - 1 from wrapping around to a huge unsigned number when n is 0.
  if (n > 1) arguments.reserve(n - 1);
  for (std::uint32_t i = 1; i < n; ++i) addFromNode(arguments, dag, k.child(node, i));
}

// The arguments of a call inside a compiled function: its first n - 1
// slots.
void packFromSlots(BDynamicArguments& arguments, const EvaluationFrame& frame, NodeIndex node,
                   const ValueSlot* slots) {
  const std::uint32_t n = frame.model->nbChildren(node);
  if (n > 1) arguments.reserve(n - 1);
  // Slot i holds child i + 1, because the function itself gets no slot. Writing i + 1 < n instead
  // of i < n - 1 avoids unsigned wrap-around for n = 0.
  for (std::uint32_t i = 0; i + 1 < n; ++i) addFromFrameSlot(arguments, frame, slots[i]);
}

// Integers beyond 2^53 in magnitude may be rounded: 9007199254740993 becomes 9007199254740992. The
// range check has already run on the exact integer.
template <class T>
double resultAsDouble(T r) noexcept {
  return static_cast<double>(r);
}

template <class T>
void scalarCallStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const KernelDag& k = *frame.model;
  BDynamicArguments arguments;
  packFromSlots(arguments, frame, node, slots);
  const auto& f = functionStructure<NodeExternalStructure, T>(k, node);
  // The output slot follows the arguments: a call with 3 children reads slots 0 and 1 and writes
  // slot 2.
  slots[k.nbChildren(node) - 1].scalarCell() = resultAsDouble(f.evaluateChecked(arguments));
}

// Fills `out` with the checked result of the array function.
template <class T>
void callArrayFunction(const NodeExternalArrayStructure<StructureValue<T>>& f, const BArguments& arguments,
                       std::vector<double>& out) {
  typename NodeExternalArrayStructure<StructureValue<T>>::Result result(false);
  // The whole array is checked before anything is copied, so a rejected element never leaves a
  // partly filled vector behind.
  f.evaluateArrayChecked(arguments, result);
  out.clear();
  out.reserve(result.count());
  for (std::uint32_t i = 0; i < result.count(); ++i) out.push_back(resultAsDouble(result.get(i)));
}

template <class T>
void arrayCallStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const KernelDag& k = *frame.model;
  const std::uint32_t n = k.nbChildren(node);
  // The output vector, then the node's own record.
  auto& out = *static_cast<UndefinableVector<double>*>(slots[n - 1].value);
  // Cleared before the call, so that a throw leaves an empty vector and not the values of an
  // earlier run.
  out.values.clear();
  out.undefined = false;
  BDynamicArguments arguments;
  packFromSlots(arguments, frame, node, slots);
  callArrayFunction<T>(functionStructure<NodeExternalArrayStructure, T>(k, node), arguments, out.values);
}

}  // namespace

// --- Checked evaluations

template <class T>
T NodeExternalStructure<T>::evaluateChecked(const BArguments& arguments) const {
  // Without a native function the result counts as undefined. A failable double function then
  // yields NaN; a non-failable one, and any integer function, throws.
  const BNativeFunctionData* data = nativeDataOf(this->function);
  T r;
  if constexpr (std::is_same_v<T, double>) {
    r = data != nullptr ? data->evaluateDouble(&arguments) : std::numeric_limits<double>::quiet_NaN();
  } else {
    r = data != nullptr ? data->evaluateInt(&arguments) : kIntUndefined;
  }
  return checkedResult(r, this->range, this->failable);
}

template <class T>
void NodeExternalArrayStructure<T>::evaluateArrayChecked(const BArguments& arguments, Result& result) const {
  // Without a native function nothing is written to the result, and the loop below checks whatever
  // it already holds.
  if (const BNativeFunctionData* data = nativeDataOf(this->function)) {
    if constexpr (std::is_same_v<T, double>) {
      data->evaluateDoubleArray(&arguments, result);
    } else {
      data->evaluateIntArray(&arguments, result);
    }
  }
  for (std::uint32_t i = 0; i < result.count(); ++i) checkedResult(result.get(i), this->range, this->failable);
}

// The member definitions live in this source file, so the two element types in use are
// instantiated here for callers elsewhere.
template std::int64_t NodeExternalStructure<std::int64_t>::evaluateChecked(const BArguments&) const;
template double NodeExternalStructure<double>::evaluateChecked(const BArguments&) const;
template void NodeExternalArrayStructure<std::int64_t>::evaluateArrayChecked(const BArguments&, Result&) const;
template void NodeExternalArrayStructure<double>::evaluateArrayChecked(const BArguments&, Result&) const;

double evaluateHostFunction(const Dag& dag, NodeIndex function, const double* args, const std::uint8_t* types,
                            std::uint32_t count) {
  const KernelDag& k = dag.kernel();
  BDynamicArguments arguments;
  addFromValues(arguments, args, args + count, types);
  // The structure's type decides between the double and the integer evaluation; a null or
  // different structure fails both casts and reaches the throw.
  const NodeStructure* s = k.structure(function);
  if (const auto* f = dynamic_cast<const NodeExternalStructure<double>*>(s)) return f->evaluateChecked(arguments);
  if (const auto* f = dynamic_cast<const NodeExternalStructure<std::int64_t>*>(s)) {
    return resultAsDouble(f->evaluateChecked(arguments));
  }
  throw KernelError("Node " + k.describeNode(function) + " has no external function.");
}

// --- NodeExternal

void NodeExternal::checkChildren(const Dag&, NodeIndex) const {}
void NodeExternal::evaluate(Dag&, NodeIndex) {}
void NodeExternal::accept(NodeVisitor& visitor, NodeIndex node) { visitor.visit(*this, node); }
// Nothing to register: the step of a call fetches the function from the model through child 0, not
// from a slot.
void NodeExternal::registerInSubDag(const KernelDag&, NodeIndex, SubDagFunctionCompiler&) {}
void NodeExternal::init(Dag&, NodeIndex) {}

// --- NodeExternalEval

template <class T>
void NodeExternalEval<T>::checkChildren(const Dag& dag, NodeIndex node) const {
  if constexpr (std::is_same_v<T, double>) {
    checkCallChildren(dag, node, kind::kExternal, true, " must be a double external callback.");
  } else {
    checkCallChildren(dag, node, kind::kExternal, false, " must be an int external callback.");
  }
}

template <class T>
void NodeExternalEval<T>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

template <class T>
void NodeExternalEval<T>::registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, scalarCallStep<T>);
  // Starts at 1 to skip the function. The arguments must come first and the output last, as
  // scalarCallStep expects.
  for (std::uint32_t i = 1; i < kernel.nbChildren(node); ++i) compiler.registerNode(kernel.child(node, i));
  compiler.registerScalarOutput(node);
}

template <class T>
double NodeExternalEval<T>::computeTValue(Dag& dag, NodeIndex node) {
  const auto& f = functionStructure<NodeExternalStructure, T>(dag.kernel(), node);
  BDynamicArguments arguments;
  packFromDag(arguments, dag, node);
  return resultAsDouble(f.evaluateChecked(arguments));
}

template class NodeExternalEval<double>;
template class NodeExternalEval<long long>;

// --- NodeExternalArrayEval

template <class T>
void NodeExternalArrayEval<T>::checkChildren(const Dag& dag, NodeIndex node) const {
  if constexpr (std::is_same_v<T, double>) {
    checkCallChildren(dag, node, kind::kArrayExternal, true, " must be a double array external callback.");
  } else {
    checkCallChildren(dag, node, kind::kArrayExternal, false, " must be an int array external callback.");
  }
}

template <class T>
void NodeExternalArrayEval<T>::evaluate(Dag& dag, NodeIndex node) {
  // Emptied before anything that can throw, so a failed call cannot leave the previous array as
  // the tentative one.
  tentative_.clear();
  const auto& f = functionStructure<NodeExternalArrayStructure, T>(dag.kernel(), node);
  BDynamicArguments arguments;
  packFromDag(arguments, dag, node);
  callArrayFunction<T>(f, arguments, tentative_);
  // Reached only when the call succeeded; a throw leaves the flag as it was.
  modified_ = true;
}

template <class T>
void NodeExternalArrayEval<T>::init(Dag& dag, NodeIndex node) {
  // The order matters: commit needs the vector that evaluate has just filled, and a throw from the
  // host function skips both later steps.
  evaluate(dag, node);
  commit(dag, node);
  bindView();
}

template <class T>
void NodeExternalArrayEval<T>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

template <class T>
void NodeExternalArrayEval<T>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, arrayCallStep<T>);
  // The same layout as for a scalar call, but the last slot refers to the output vector that
  // arrayCallStep fills.
  for (std::uint32_t i = 1; i < kernel.nbChildren(node); ++i) compiler.registerNode(kernel.child(node, i));
  compiler.registerCollectionOutput(node);
}

template <class T>
std::uint32_t NodeExternalArrayEval<T>::dimension(const Dag&, NodeIndex) const {
  return 1;
}

template class NodeExternalArrayEval<double>;
template class NodeExternalArrayEval<long long>;

}  // namespace vorlan
