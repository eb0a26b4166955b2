// The modeling functions and the generic expression builder.
//
// A modeling function is a BuiltinFunction of the module "vorlan" whose
// callback checks the argument count, then either applies a rule of its own
// (folding of constants, map lookups, ranges) or hands all its arguments to
// buildOperatorExpression, which creates one expression of the function's
// operator in the active optimizer's model and turns each argument into an
// operand, in order. The registry below is the one list of the functions;
// its order and versions decide which functions a program module sees for
// its modeling-set version (the customization binds them).
#include "modeler/optimizer/ModelingFunctions.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "model/ExprType.h"
#include "model/Operator.h"
#include "model/OperatorCodes.h"
#include "modeler/optimizer/ExternalFunctions.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "solver/checked/CheckedModelEditing.h"

namespace vorlan {

namespace {

VorlanModule& moduleOf(Reference* function) {
  return vorlanModuleOf(*static_cast<BuiltinFunction*>(function));
}

const VClass& coreClassOf(const VorlanModule& module, CoreClass c) {
  return module.modeler().coreClass(c);
}

// Writes `node`'s reference into the result slot. A result carries no
// reference of its own, so the node goes back to the count of a new object
// for the receiver to take over.
void handOver(Value* out, RefPtr<VNode> node) {
  VNode* raw = node.get();
  raw->retain();
  node.reset();
  raw->disown();
  *out = Value::fromReference(raw);
}

void addIndexOperand(VModel& model, const VNode& expression, std::int32_t operand) {
  apiCheckedAddOperand(&model.solver(), expression.index(), operand);
}

// Appends `argument`, argument #`index` of a call building `expression` of
// operator `op`, as the expression's next operand.
void appendOperand(VorlanModule& module, VModel& model, VNode& expression, std::int32_t op,
                   const Value& argument, std::int64_t index) {
  if (argument.isIntegerKind()) {
    addIndexOperand(model, expression, model.intConstant(argument.asInt()));  // a bool gives 0 or 1
    return;
  }
  if (argument.isDouble()) {
    addIndexOperand(model, expression, model.doubleConstant(argument.asDouble()));
    return;
  }
  if (!argument.isReference()) throwOperandTypeError(op, argument, index);  // nil
  if (const VNode* node = asNode(argument, &module.vnClass(VnClass::Expression))) {
    addIndexOperand(model, expression, model.ownIndex(*node));
    return;
  }
  Reference* object = argument.asReference();
  RefPtr<VNode> converted;
  if (argument.isInstanceOf(&coreClassOf(module, CoreClass::Map))) {
    converted = RefPtr<VNode>(model.toArrayExpression(*static_cast<VMap*>(object)));
  } else if (argument.isInstanceOf(&coreClassOf(module, CoreClass::UserFunction))) {
    converted = RefPtr<VNode>(model.toLambdaExpression(*static_cast<UserFunction*>(object)));
  } else if (argument.isInstanceOf(&coreClassOf(module, CoreClass::Range))) {
    converted = RefPtr<VNode>(model.toRangeExpression(*static_cast<VRange*>(object)));
  } else {
    throwOperandTypeError(op, argument, index);
  }
  model.addExpressionOperand(expression, *converted);
}

// The RANGE expression of `range`, then an expression of `op` over it.
void buildOverRange(Value* out, std::int32_t op, VorlanModule& module, const VRange& range) {
  const RefPtr<VModel> model(&module.activeModel());
  const RefPtr<VNode> operand(model->toRangeExpression(range));
  RefPtr<VNode> expression(model->createEmptyExpression(op));
  model->addExpressionOperand(*expression, *operand);
  handOver(out, std::move(expression));
}

const VRange* asRange(const VorlanModule& module, const Value& v) {
  return v.isInstanceOf(&coreClassOf(module, CoreClass::Range)) ? static_cast<VRange*>(v.asReference())
                                                                   : nullptr;
}

const VMap* asMap(const VorlanModule& module, const Value& v) {
  return v.isInstanceOf(&coreClassOf(module, CoreClass::Map)) ? static_cast<VMap*>(v.asReference())
                                                                : nullptr;
}

// Count rules: Min == Max is an exact count; otherwise a lower bound (none
// for 0), then an upper bound (none for kNoBound).
constexpr std::int64_t kNoBound = -1;

template <std::int64_t Min, std::int64_t Max>
void checkCount(std::int64_t count) {
  if constexpr (Min == Max) {
    checkArgumentCount(Min, count);
  } else {
    if constexpr (Min > 0) checkAtLeastCount(Min, count);
    if constexpr (Max != kNoBound) checkAtMostCount(Max, count);
  }
}

// A function without a rule of its own: the count, then the generic builder.
template <std::int32_t Op, std::int64_t Min, std::int64_t Max>
void generic(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkCount<Min, Max>(count);
  buildOperatorExpression(out, Op, function, arguments, count);
}

// start, end, length and presence: a range becomes the RANGE operand of
// the new expression, anything else goes through the generic builder.
template <std::int32_t Op>
void rangeAccessor(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  VorlanModule& module = moduleOf(function);
  if (const VRange* range = asRange(module, arguments[0])) {
    buildOverRange(out, Op, module, *range);
    return;
  }
  buildOperatorExpression(out, Op, function, arguments, count);
}

// count(m) of a map is its number of entries and needs no optimizer.
void countEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  if (const VMap* map = asMap(moduleOf(function), arguments[0])) {
    *out = Value::fromInt(map->count());
    return;
  }
  rangeAccessor<op::kCount>(out, function, arguments, count);
}

// at(m, k) with a map and an integer key reads the map (nil when the key is
// absent) and ignores any further argument; every other call builds AT.
void atEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkAtLeastCount(2, count);
  const VMap* map = asMap(moduleOf(function), arguments[0]);
  if (map != nullptr && arguments[1].isIntegerKind()) {
    *out = map->get(arguments[1]);
    return;
  }
  buildOperatorExpression(out, op::kAt, function, arguments, count);
}

void constArrayEntry(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  VMap* map = argAsMap(*static_cast<BuiltinFunction*>(function), arguments, 0);
  const RefPtr<VModel> model(&moduleOf(function).activeModel());
  handOver(out, RefPtr<VNode>(model->toConstArrayExpression(*map)));
}

struct ModelingFunctionRow {
  const char* name;
  BuiltinEntry entry;
  double version;  // the modeling-set version from which the function exists
};

// Registration order is binding order: a module sees, in this order, the
// rows whose version is not above its modeling-set version.
constexpr ModelingFunctionRow kModelingFunctions[] = {
    {"bool", generic<op::kBool, 0, 0>, 2.0},
    {"float", generic<op::kFloat, 2, 2>, 4.0},
    {"sum", folded::sum, 2.0},
    {"sub", folded::sub, 4.0},
    {"prod", folded::prod, 2.0},
    {"max", folded::max, 2.0},
    {"min", folded::min, 2.0},
    {"eq", folded::eq, 2.0},
    {"neq", folded::neq, 2.0},
    {"geq", folded::geq, 2.0},
    {"leq", folded::leq, 2.0},
    {"gt", folded::gt, 2.0},
    {"lt", folded::lt, 2.0},
    {"iif", folded::iif, 2.0},
    {"not", folded::logicalNot, 2.0},
    {"and", folded::logicalAnd, 2.0},
    {"or", folded::logicalOr, 2.0},
    {"xor", folded::logicalXor, 2.0},
    {"abs", folded::abs, 2.0},
    {"dist", folded::dist, 2.0},
    {"div", folded::div, 2.0},
    {"mod", folded::mod, 2.0},
    {"array", generic<op::kArray, 0, kNoBound>, 2.1},
    {"at", atEntry, 2.1},
    {"scalar", generic<op::kScalar, 2, 2>, 2.1},
    {"ceil", folded::ceil, 3.0},
    {"floor", folded::floor, 3.0},
    {"round", folded::round, 3.0},
    {"sqrt", folded::sqrt, 3.0},
    {"log", folded::log, 3.0},
    {"exp", folded::exp, 3.0},
    {"pow", folded::pow, 3.0},
    {"cos", folded::cos, 3.0},
    {"sin", folded::sin, 3.0},
    {"tan", folded::tan, 3.0},
    {"int", generic<op::kInt, 2, 2>, 5.0},
    {"piecewise", generic<op::kPiecewise, 3, 3>, 5.0},
    {"list", generic<op::kList, 1, 1>, 5.5},
    {"set", generic<op::kSet, 1, 1>, 8.0},
    {"count", countEntry, 5.5},
    {"indexOf", generic<op::kIndexOf, 2, 2>, 5.5},
    {"contains", generic<op::kContains, 2, 2>, 7.5},
    {"partition", generic<op::kPartition, 1, kNoBound>, 5.5},
    {"disjoint", generic<op::kDisjoint, 1, kNoBound>, 5.5},
    {"cover", generic<op::kCover, 1, kNoBound>, 10.5},
    {"intExternalFunction", declareIntExternalFunction, 9.5},
    {"doubleExternalFunction", declareDoubleExternalFunction, 9.5},
    {"intArrayExternalFunction", declareIntArrayExternalFunction, 11.0},
    {"doubleArrayExternalFunction", declareDoubleArrayExternalFunction, 11.0},
    {"call", generic<op::kCall, 1, kNoBound>, 6.0},
    {"find", generic<op::kFind, 2, kNoBound>, 10.5},
    {"sort", generic<op::kSort, 0, kNoBound>, 11.0},
    {"interval", generic<op::kInterval, 2, 2>, 12.0},
    {"length", rangeAccessor<op::kLength>, 12.0},
    {"start", rangeAccessor<op::kStart>, 12.0},
    {"end", rangeAccessor<op::kEnd>, 12.0},
    {"distinct", generic<op::kDistinct, 1, 2>, 12.5},
    {"intersection", generic<op::kIntersection, 1, kNoBound>, 12.5},
    {"hull", generic<op::kHull, 0, kNoBound>, 13.0},
    {"stepArray", generic<op::kStepArray, 2, 2>, 13.0},
    {"constArray", constArrayEntry, 13.5},
    {"union", generic<op::kUnion, 0, kNoBound>, 13.5},
    {"optionalInterval", generic<op::kOptionalInterval, 2, 2>, 14.0},
    {"presence", rangeAccessor<op::kPresence>, 14.0},
};
static_assert(std::size(kModelingFunctions) == 64);

[[noreturn]] void throwBoundMessage(const char* bound, std::int64_t n, std::int64_t count) {
  std::ostringstream message;
  message << bound << n << " argument(s) were expected but " << count << " were provided.";
  throw ModelerError(message.str());
}

}  // namespace

void checkAtLeastCount(std::int64_t bound, std::int64_t count) {
  if (count < bound) throwBoundMessage("At least ", bound, count);
}

void checkAtMostCount(std::int64_t bound, std::int64_t count) {
  if (count > bound) throwBoundMessage("At most ", bound, count);
}

void throwOperandTypeError(std::int32_t op, const Value& argument, std::int64_t index) {
  const auto position = static_cast<std::uint32_t>(std::min<std::int64_t>(index, 2));
  std::ostringstream message;
  message << "Operator '" << operatorName(op) << "' cannot handle argument of type '" << argument.typeName()
          << "' : " << typeListText(operatorOperandTypes(op, position))
          << " expression expected for argument #" << index << ".";
  throw ModelerError(message.str());
}

void buildOperatorExpression(Value* out, std::int32_t op, Reference* function, Value* arguments,
                             std::int64_t count) {
  VorlanModule& module = moduleOf(function);
  // Counted: the program may drop the optimizer while a lambda runs.
  const RefPtr<VModel> model(&module.activeModel());
  // Held until the result is handed over, so a failure releases it (the
  // expression itself and the operands added so far stay in the model).
  RefPtr<VNode> expression(model->createEmptyExpression(op));
  const auto reserved = static_cast<std::int32_t>(
      std::min<std::int64_t>(count, std::numeric_limits<std::int32_t>::max()));
  apiCheckedReserveOperands(&model->solver(), expression->index(), reserved);
  // Converting a user function runs modeler code, which may grow and move
  // the value stack that `arguments` points into: work on counted copies.
  const std::vector<HeldValue> held(arguments, arguments + count);
  for (std::size_t i = 0; i < held.size(); ++i) {
    appendOperand(module, *model, *expression, op, held[i].get(), static_cast<std::int64_t>(i));
  }
  handOver(out, std::move(expression));
}

void registerModelingFunctions(VorlanModule& module) {
  for (const ModelingFunctionRow& row : kModelingFunctions) {
    module.registerModelingFunction(row.name, row.entry, row.version);
  }
}

}  // namespace vorlan
