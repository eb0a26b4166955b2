// Reductions over lambdas and aggregates, lambda functions and their
// arguments, calls, external functions, sort by a key and arrays defined by
// a lambda, as presolve nodes.
//
// A lambda's arguments take their value types from each use, so a node that
// applies a lambda opens a scope of the converter's snapshots on its first
// visit (when something is still to convert), gives the arguments their
// types, types the body again and converts it; once the node is built the
// scope is closed, which returns the lambda's expressions to their earlier
// statuses and types so that the next use converts them again. Lambdas used
// at the outermost level are cached per argument and body types, so equal
// uses share one function node.
#include "presolve/convert/FunctionConversion.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <span>
#include <string>
#include <type_traits>

#include "core/Errors.h"
#include "model/BModel.h"
#include "model/BModelPropagator.h"
#include "model/BNativeFunctionData.h"
#include "model/OperatorCodes.h"
#include "presolve/convert/PConverter.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace {

bool isIntegral(ExprType t) noexcept { return inMask(masks::kIntegral, t); }

// Everything outside the integral mask becomes float, so types that are not numbers are not
// rejected here.
SubValueType intOrFloat(ExprType t) noexcept { return isIntegral(t) ? subvalue::kInt : subvalue::kFloat; }

bool isBoolOrIntArray(ExprType t) noexcept {
  return inMask(maskOf(ExprType::BoolArray, ExprType::IntArray, ExprType::BoolArrayN, ExprType::IntArrayN), t);
}

bool isDoubleArray(ExprType t) noexcept { return t == ExprType::DoubleArray || t == ExprType::DoubleArrayN; }

// The function's settings; a function without settings of its own has the
// defaults of its return type, held in `defaults`.
const BFunctionSettings& settingsOf(const BFunctionData& function, const BFunctionSettingValues& defaults) {
  // The result may refer to defaults, so the caller has to keep that object alive for as long as
  // it uses the settings.
  const auto* native = dynamic_cast<const BNativeFunctionData*>(&function);
  return native != nullptr ? native->settings() : defaults;
}

// T must match the data set class the node was created with: double for a float sub value type,
// 64-bit integer otherwise. The data set keeps a plain pointer to the function, which therefore
// has to outlive the node.
template <class T>
void fillNativeDataSet(PNode node, const BFunctionData& function, const BFunctionSettings& settings) {
  auto* data = dynamic_cast<NativeDataSet<T>*>(node.dataSet());
  if (data == nullptr) throw PreprocessorError("An external function node has no native data set.");
  data->function = &function;
  if constexpr (std::is_same_v<T, double>) {
    const auto [lo, hi] = settings.getDoubleBounds();
    // Written as lo <= hi so that a NaN bound fails the test too and gives the empty interval,
    // just as reversed bounds do.
    data->bounds = lo <= hi ? DoubleInterval{lo, hi} : DoubleInterval::empty();
  } else {
    const auto [lo, hi] = settings.getIntBounds();
    data->bounds = lo <= hi ? Int64Interval{lo, hi} : Int64Interval::empty();
  }
  data->failable = settings.isNanable();
}

// A lambda stores its arguments first and its body last: with three operands, 0 and 1 are
// arguments and 2 is the body. At least one operand is required, or the index would wrap around.
std::uint32_t bodyOf(PConverter& c, std::uint32_t lambda) { return c.operandAt(lambda, c.operandCount(lambda) - 1); }

// The first visit of a frame handler that applies `lambda`: collects e's
// own operands and pushes the pending ones; when any was pushed, opens a
// scope tagged with the lambda (kept in the frame), gives its first
// arguments the types given and types its body again. True when the
// handler must return to let the pushed operands convert.
bool collectInLambdaScope(PConverter& c, std::uint32_t e, std::uint32_t lambda, std::span<const ExprType> types) {
  // On the revisit the pushed operands are converted and the scope is still open, so the caller
  // goes on to build its node.
  if (c.status(e) != ConvertStatus::NotConverted) return false;
  ConvertFrame& frame = c.frame();  // e's: the top entry changes with the pushes
  // With nothing pending no scope is opened; the frame's guard stays null and closeLambdaScope
  // does nothing later.
  if (!c.collectOwnOperands(e)) return false;
  BCompositeSnapshot& scope = c.snapshots();
  // Saving has to come before the type changes below, because restoring returns to the state at
  // this point. Types set earlier would leak into the next use of the lambda.
  scope.save(lambda);
  // The scope outlives this call, so the frame remembers it until the later visit that builds the
  // node.
  frame.scopeGuard = &scope;
  const std::uint32_t arguments = c.operandCount(lambda) - 1;
  // Surplus arguments keep the type they had, and surplus types are ignored. The template argument
  // is spelled out because the two counts have different integer types.
  for (std::uint32_t j = 0; j < std::min<std::size_t>(arguments, types.size()); ++j) {
    c.propagator().setInferredType(c.operandAt(lambda, j), types[j]);
  }
  // The arguments need their new types first, as the body's types are derived from them. Callers
  // then read the body type to choose a node kind.
  c.propagator().propagateFrom(bodyOf(c, lambda));
  return true;
}

// A node of the given type over the frame's collected operands.
PNode addNodeOverFrame(PConverter& c, PNodeType type) {
  // Must be called while the frame of the expression being built is on top, with nothing pending,
  // since it takes the operands from that frame.
  const ConvertFrame& f = c.frame();
  const PNode node = c.dag().addNode(type.kind, type.subValueType);
  c.addOperandNodes(node, f.operands.data(), f.operands.size());
  return node;
}

// Closes the scope the top entry's frame opened, if any.
void closeLambdaScope(PConverter& c) {
  ConvertFrame& f = c.frame();
  // Null when the first visit pushed nothing. Clearing the pointer after the restore keeps a
  // second call from closing a scope that belongs to another frame.
  if (f.scopeGuard == nullptr) return;
  f.scopeGuard->restore();
  f.scopeGuard = nullptr;
}

}  // namespace

// --- Kinds ---

void throwNodeTypeNotSupported(std::uint8_t op) {
  throw PreprocessorError("Node type " + std::to_string(op) + " not supported");
}

// Arithmetic reductions follow the body's type, whereas logical ones are bool, and distinct and
// hull are int whatever the body returns. An operation without a functional form throws.
PNodeType functionalNodeType(std::uint8_t op, ExprType bodyType) {
  const SubValueType numeric = intOrFloat(bodyType);
  switch (op) {
    case op::kSum: return {kind::kFunSum, numeric};
    case op::kProd: return {kind::kFunProduct, numeric};
    case op::kMax: return {kind::kFunMax, numeric};
    case op::kMin: return {kind::kFunMin, numeric};
    case op::kAnd: return {kind::kFunAnd, subvalue::kBool};
    case op::kOr: return {kind::kFunOr, subvalue::kBool};
    case op::kXor: return {kind::kFunXor, subvalue::kBool};
    case op::kDistinct: return {kind::kFunDistinct, subvalue::kInt};
    case op::kHull: return {kind::kFunHull, subvalue::kInt};
    default: throwNodeTypeNotSupported(op);
  }
}

// The counterpart of functionalNodeType for reductions without a lambda, so the element type takes
// the place of the body type. Distinct and hull have no aggregate kind and throw.
PNodeType aggregateNodeType(std::uint8_t op, ExprType elementType) {
  const SubValueType numeric = intOrFloat(elementType);
  switch (op) {
    case op::kSum: return {kind::kAggregateSum, numeric};
    case op::kProd: return {kind::kAggregateProduct, numeric};
    case op::kMax: return {kind::kAggregateMax, numeric};
    case op::kMin: return {kind::kAggregateMin, numeric};
    case op::kAnd: return {kind::kAggregateAnd, subvalue::kBool};
    case op::kOr: return {kind::kAggregateOr, subvalue::kBool};
    case op::kXor: return {kind::kAggregateXor, subvalue::kBool};
    default: throwNodeTypeNotSupported(op);
  }
}

// Accepts any body type: one without a case, such as double, gives a float function. Limits on
// what a lambda may return are enforced where it is used, for example in lambdaCallNodeType.
PNodeType lambdaNodeType(ExprType bodyType) {
  switch (bodyType) {
    case ExprType::Bool: return {kind::kFunction, subvalue::kBool};
    case ExprType::Int: return {kind::kFunction, subvalue::kInt};
    case ExprType::Interval: return {kind::kIntervalFunction, subvalue::kInt};
    case ExprType::BoolArray:
    case ExprType::BoolArrayN: return {kind::kArrayFunction, subvalue::kBool};
    case ExprType::IntArray:
    case ExprType::IntArrayN: return {kind::kArrayFunction, subvalue::kInt};
    case ExprType::DoubleArray:
    case ExprType::DoubleArrayN: return {kind::kArrayFunction, subvalue::kFloat};
    default: return {kind::kFunction, subvalue::kFloat};
  }
}

// Stricter than lambdaNodeType: an argument typed as an interval, a collection or a
// multi-dimensional array throws, since there is no argument kind for it.
PNodeType argumentNodeType(ExprType t) {
  switch (t) {
    case ExprType::Bool: return {kind::kFunArg, subvalue::kBool};
    case ExprType::Int: return {kind::kFunArg, subvalue::kInt};
    case ExprType::Double: return {kind::kFunArg, subvalue::kFloat};
    case ExprType::BoolArray: return {kind::kArrayFunArg, subvalue::kBool};
    case ExprType::IntArray: return {kind::kArrayFunArg, subvalue::kInt};
    case ExprType::DoubleArray: return {kind::kArrayFunArg, subvalue::kFloat};
    default: throwNodeTypeNotSupported(op::kArgument);
  }
}

// A multi-dimensional body is accepted by lambdaNodeType but throws here, so a lambda can have a
// valid function node and still not be callable on its own.
PNodeType lambdaCallNodeType(ExprType bodyType) {
  switch (bodyType) {
    case ExprType::Bool: return {kind::kScalarFunCall, subvalue::kBool};
    case ExprType::Int: return {kind::kScalarFunCall, subvalue::kInt};
    case ExprType::Double: return {kind::kScalarFunCall, subvalue::kFloat};
    case ExprType::Interval: return {kind::kIntervalFunCall, subvalue::kInt};
    case ExprType::BoolArray: return {kind::kArrayFunCall, subvalue::kBool};
    case ExprType::IntArray: return {kind::kArrayFunCall, subvalue::kInt};
    case ExprType::DoubleArray: return {kind::kArrayFunCall, subvalue::kFloat};
    // No call node carries interval arrays, multi-dimensional arrays,
    // collections or functions.
    default: throwNodeTypeNotSupported(op::kCall);
  }
}

// The surrogate flag chooses the black box kinds. Bool arrays share the int sub value type with
// int arrays, which also makes addExternalFunction fill the integer data set for them.
PNodeType externalNodeType(ExprType returnType, bool surrogate) {
  const NodeKind array = surrogate ? kind::kArrayBlackBox : kind::kArrayExternal;
  if (isBoolOrIntArray(returnType)) return {array, subvalue::kInt};
  if (isDoubleArray(returnType)) return {array, subvalue::kFloat};
  return {surrogate ? kind::kBlackBox : kind::kExternal, intOrFloat(returnType)};
}

// Must stay parallel to externalNodeType: the same return type and flag have to select matching
// function and evaluation kinds with the same sub value type.
PNodeType externalCallNodeType(ExprType returnType, bool surrogate) {
  const NodeKind array = surrogate ? kind::kArrayBlackBoxEval : kind::kArrayExternalEval;
  if (isBoolOrIntArray(returnType)) return {array, subvalue::kInt};
  if (isDoubleArray(returnType)) return {array, subvalue::kFloat};
  return {surrogate ? kind::kBlackBoxEval : kind::kExternalEval, intOrFloat(returnType)};
}

PNodeType sortNodeType(ExprType elementType) { return {kind::kSort, intOrFloat(elementType)}; }

// Arrays of fewer than two dimensions have scalar elements; from two dimensions on, each element
// produced by the lambda is itself an array.
PNodeType functionArrayNodeType(ExprType t, std::uint32_t dimensions) {
  return {dimensions < 2 ? kind::kFunArray : kind::kArrayFunArray, arrayElementSubValueType(t)};
}

// Multi-dimensional types map to the one-dimensional array of the same element, so a row rather
// than a number is the type of the lambda's second argument.
ExprType functionArrayElementType(ExprType t) {
  switch (t) {
    case ExprType::BoolArrayN: return ExprType::BoolArray;
    case ExprType::IntArrayN: return ExprType::IntArray;
    case ExprType::DoubleArrayN: return ExprType::DoubleArray;
    case ExprType::IntervalArrayN: return ExprType::IntervalArray;
    default: return elementTypeOf(t);
  }
}

// --- Builders ---

PNode addExternalFunction(PDag& dag, const BFunctionData& function) {
  // Declared here and not inside settingsOf because settings may be a reference to it and is used
  // until the data set is filled.
  const BFunctionSettingValues defaults(function.returnType());
  const BFunctionSettings& settings = settingsOf(function, defaults);
  const PNodeType type = externalNodeType(function.returnType(), settings.surrogateEnabled());
  const PNode node = dag.addNode(type.kind, type.subValueType);
  // This choice must agree with the sub value type given to addNode, or the cast in
  // fillNativeDataSet fails and throws.
  if (type.subValueType == subvalue::kFloat) {
    fillNativeDataSet<double>(node, function, settings);
  } else {
    fillNativeDataSet<std::int64_t>(node, function, settings);
  }
  return node;
}

// Supplies a zero in the shape of one element: a scalar constant for a scalar array, where length
// is ignored, or a constant array of length zeros. Length 3 gives 0, 0, 0, and length 0 gives an
// array without coefficients.
PNode addFunctionArrayInitialValue(PDag& dag, PNodeType array, std::int64_t length) {
  if (array.kind == kind::kFunArray) {
    return array.subValueType == subvalue::kFloat ? dag.addFloatConstant(0.0) : dag.addIntConstant(0);
  }
  const PNode zeros = dag.addNode(kind::kConstArray, array.subValueType);
  for (std::int64_t i = 0; i < length; ++i) zeros.addCoefficient(0.0);
  return zeros;
}

// --- Converter handlers ---

void PConverter::convertFunctionalForm(std::uint32_t e) {
  const std::uint32_t lambda = operandAt(e, 1);
  // The element type of the first operand becomes the type of the lambda's first argument; for a
  // sum over an int array, the argument is typed as int.
  const ExprType element = elementTypeOf(typeOf(operandAt(e, 0)));
  if (collectInLambdaScope(*this, e, lambda, std::span(&element, 1))) return;
  // The body type has to be read before the scope closes, because closing it brings back the type
  // the body had before this use.
  const PNode node = addNodeOverFrame(*this, functionalNodeType(opOf(e), typeOf(bodyOf(*this, lambda))));
  closeLambdaScope(*this);
  finish(e, node);
}

void PConverter::convertAggregate(std::uint32_t e) {
  // No lambda is involved, so no scope is opened: the first visit collects the operands, and the
  // node is built as soon as none is pending.
  if (status(e) == ConvertStatus::NotConverted && collectOwnOperands(e)) return;
  finish(e, addNodeOverFrame(*this, aggregateNodeType(opOf(e), elementTypeOf(typeOf(operandAt(e, 0))))));
}

void PConverter::convertLambdaFunction(std::uint32_t e) {
  const std::uint32_t n = operandCount(e);
  // Depth 1 means that just the scope of the node applying this lambda is open. Deeper down, the
  // body may use arguments of an enclosing lambda, and the key records only this lambda's own
  // argument types and body type.
  const bool outermost = snapshots().depth() == 1;
  LambdaKey key{e, {}, typeOf(operandAt(e, n - 1))};
  if (outermost) {
    for (std::uint32_t j = 0; j + 1 < n; ++j) key.arguments.push_back(typeOf(operandAt(e, j)));
    // Applying one lambda twice to int elements finds the first function node here if the body
    // type also agrees; a use with double elements has another key and gets its own node.
    const auto hit = lambdaCache().find(key);
    if (hit != lambdaCache().end()) {
      finish(e, hit->second);
      return;
    }
  }
  // The arguments convert first, the body last.
  boost::container::small_vector<std::uint32_t, 4> reversed(n);
  // Pending entries are taken from the top, so operands a, b, body are pushed as body, b, a. The
  // argument nodes then exist before the body that refers to them is converted.
  for (std::uint32_t j = 0; j < n; ++j) reversed[n - 1 - j] = operandAt(e, j);
  if (pushPending(reversed.data(), n)) return;
  const PNodeType type = lambdaNodeType(typeOf(operandAt(e, n - 1)));
  const PNode node = addNodeWithOwnOperands(e, type.kind, type.subValueType);
  finish(e, node);
  // Stored only once the node is complete, and after its last use of the key, which is moved into
  // the cache.
  if (outermost) lambdaCache().emplace(std::move(key), node);
}

void PConverter::convertArgument(std::uint32_t e) {
  // The type is the one set by the node that applies the lambda, so the same argument can get an
  // int node in one use and a float node in the next.
  const PNodeType type = argumentNodeType(typeOf(e));
  finish(e, dag().addNode(type.kind, type.subValueType));
}

void PConverter::convertCall(std::uint32_t e) {
  const std::uint32_t callee = operandAt(e, 0);
  if (opOf(callee) == op::kLambdaFunction) {
    boost::container::small_vector<ExprType, 4> types;
    // Operand 0 is the callee, so actual argument j supplies the type of lambda argument j - 1. In
    // a call f(2, x) with x double, the arguments are typed int and double.
    for (std::uint32_t j = 1; j < operandCount(e); ++j) types.push_back(typeOf(operandAt(e, j)));
    // The types are gathered before the scope opens, and the call node's kind is chosen from the
    // retyped body while it is still open.
    if (collectInLambdaScope(*this, e, callee, std::span(types.data(), types.size()))) return;
    const PNode node = addNodeOverFrame(*this, lambdaCallNodeType(typeOf(bodyOf(*this, callee))));
    closeLambdaScope(*this);
    finish(e, node);
    return;
  }
  if (opOf(callee) != op::kExternalFunction) refuse(e);
  const auto* function = dynamic_cast<const BFunctionData*>(model().data(callee));
  // The dereferences below rely on refuse not returning for a callee without function data.
  if (function == nullptr) refuse(e);
  if (pushPendingOperands(e)) return;
  const BFunctionSettingValues defaults(function->returnType());
  // Reads the flag by the same route as addExternalFunction, default settings included, so the
  // evaluation node and the function node it refers to are of the same family.
  const bool surrogate = settingsOf(*function, defaults).surrogateEnabled();
  const PNodeType type = externalCallNodeType(function->returnType(), surrogate);
  finish(e, addNodeWithOwnOperands(e, type.kind, type.subValueType));
}

void PConverter::convertExternalFunction(std::uint32_t e) {
  const auto* function = dynamic_cast<const BFunctionData*>(model().data(e));
  if (function == nullptr) refuse(e);
  // The node takes its content from the function data alone, so there are no operands to wait for
  // and one visit is enough.
  finish(e, addExternalFunction(dag(), *function));
}

void PConverter::convertSortByKey(std::uint32_t e) {
  const ExprType element = elementTypeOf(typeOf(operandAt(e, 0)));
  if (collectInLambdaScope(*this, e, operandAt(e, 1), std::span(&element, 1))) return;
  // The node carries the type of the sorted elements, not of the key: sorting ints by a double key
  // still gives an int sort node. The key's type affects just the lambda's own node.
  const PNode node = addNodeOverFrame(*this, sortNodeType(element));
  closeLambdaScope(*this);
  finish(e, node);
}

void convertFunctionArray(PConverter& c, std::uint32_t e) {
  const ExprType t = c.typeOf(e);
  const std::uint32_t lambda = c.operandAt(e, 1);
  // Three operands are two arguments and the body. The second argument has the type of an array
  // element, which makes the definition recursive and calls for an initial value.
  const bool twoArguments = c.operandCount(lambda) == 3;
  const ExprType types[2] = {ExprType::Int, functionArrayElementType(t)};
  // The span is cut to one type for a lambda with a single argument, whose only argument is the
  // integer index.
  if (collectInLambdaScope(c, e, lambda, std::span(types, twoArguments ? 2 : 1))) return;
  const PNodeType type = functionArrayNodeType(t, c.propagator().dimensions(e));
  const PNode node = addNodeOverFrame(c, type);
  // An initial value given in the model is already the third operand, so a zero is added only when
  // the node has no more than two.
  if (twoArguments && node.operandCount() <= 2) {
    std::int64_t length = 0;
    // The length matters only for array elements. If it cannot be determined it is reset to 0, so
    // the initial value is an array without coefficients. The body is queried before the scope
    // closes, while its types are those of this use.
    if (type.kind == kind::kArrayFunArray && !c.propagator().staticLength(bodyOf(c, lambda), length)) length = 0;
    node.addOperand(addFunctionArrayInitialValue(c.dag(), type, length));
  }
  closeLambdaScope(c);
  c.finish(e, node);
}

}  // namespace vorlan
