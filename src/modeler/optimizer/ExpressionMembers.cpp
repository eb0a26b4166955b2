// The members and simple slots of vorlan.VnExpression: the expression's
// operator, index, operands, name, value and external-function context, the
// fourteen questions (isDecision ... isFunction), the text form, the link
// and assignment conversions, the order of two expressions and the hook of
// the minimize, maximize and constraint statements. The arithmetic and
// comparison slots come from installExpressionOperators.
//
// An expression object is only an index into its optimizer's model: every
// member first checks that the optimizer still exists, then forwards to the
// checked operations, whose state and index rules reach the program with
// their own messages.
#include <cstdint>
#include <string>
#include <vector>

#include "modeler/optimizer/CheckedText.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/SolverObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VectorViews.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"
#include "model/BInterval.h"
#include "model/OperatorCodes.h"
#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"

namespace vorlan {

// --- operand accessors of the operands view ---

std::int32_t VNode::operandCount() { return apiCheckedOperandCount(&solver(), index_); }

Value VNode::operandAt(std::int32_t position) {
  BSolver& own = solver();
  const std::int32_t operand = apiCheckedOperand(&own, index_, position);
  // Handed to the program: from now on operators must not extend it.
  apiCheckedMarkExposed(&own, operand);
  return Value::fromReference(create(*vclass(), *handle_, operand));
}

namespace {

VNode& nodeOf(Reference* object) { return *static_cast<VNode*>(object); }

VString* newString(const Reference& owner, const std::string& text) {
  return owner.vclass()->modeler().coreModule().newStringFromBytes(text.data(), text.data() + text.size());
}

std::string expressionText(const VNode& node) {
  const BSolver& solver = node.solver();
  return checkedText([&](char* buffer, std::int32_t size) {
    return apiCheckedExpressionToString(&solver, node.index(), buffer, size);
  });
}

// --- properties ---

bool operatorProperty(Value* out, Reference* object) {
  const VNode& node = nodeOf(object);
  const std::int32_t code = apiCheckedExpressionOperator(&node.solver(), node.index());
  const auto& names = vorlanModuleOf(*object->vclass()).enumeration(VnEnum::Operator).members();
  const auto at = static_cast<std::size_t>(code);
  *out =
      code >= 0 && at < names.size() && names[at] != nullptr ? Value::fromReference(names[at]) : Value::nil();
  return true;
}

bool indexProperty(Value* out, Reference* object) {
  const VNode& node = nodeOf(object);
  node.solver();  // validity
  *out = Value::fromInt(node.index());
  return true;
}

bool operandsProperty(Value* out, Reference* object) {
  VNode& node = nodeOf(object);
  node.solver();  // validity
  VClass& vectorClass = vorlanModuleOf(*object->vclass()).vnClass(VnClass::Vector);
  *out = Value::fromReference(
      VReadOnlyVector<VNode>::create(vectorClass, node, &VNode::operandCount, &VNode::operandAt));
  return true;
}

bool nbOperandsProperty(Value* out, Reference* object) {
  const VNode& node = nodeOf(object);
  *out = Value::fromInt(apiCheckedOperandCount(&node.solver(), node.index()));
  return true;
}

// An unnamed expression gives the one interned empty String.
bool nameProperty(Value* out, Reference* object) {
  const VNode& node = nodeOf(object);
  const BSolver& solver = node.solver();
  const std::string name = checkedText([&](char* buffer, std::int32_t size) {
    return apiCheckedExpressionName(&solver, node.index(), buffer, size);
  });
  VModeler& modeler = object->vclass()->modeler();
  *out = Value::fromReference(name.empty() ? modeler.intern("") : newString(*object, name));
  return true;
}

// The value's type is checked before the optimizer, so a wrong type is
// reported even for an expression whose optimizer is gone.
bool setName(Reference* object, const Value* value) {
  const VString* name = expectString(object->vclass()->modeler(), *value);
  const VNode& node = nodeOf(object);
  apiCheckedSetExpressionName(&node.solver(), node.index(), name->data());
  return true;
}

}  // namespace

// The value of the expression in the optimizer's solution, by its public
// type. Arrays are copies of solver data made stale by the next change of
// generation; the collection of a decision stays in place (generation 0).
Value expressionValue(const VNode& node) {
  BSolver& solver = node.solver();
  BSolution* solution = apiCheckedBestSolution(&solver);
  const std::int32_t index = node.index();
  VorlanModule& module = vorlanModuleOf(*node.vclass());
  switch (apiCheckedExpressionType(&solver, index)) {
    case publictype::kBool:
    case publictype::kInt:
      return Value::fromInt(apiCheckedSolutionIntValue(solution, index));
    case publictype::kDouble:
      return Value::fromDouble(apiCheckedSolutionDoubleValue(solution, index));
    case publictype::kArray: {
      const BArray* array = apiCheckedSolutionArrayValue(solution, index);
      VHandle& handle = node.handle();
      return Value::fromReference(
          VArray::create(module.vnClass(VnClass::Array), handle, array, handle.generation()));
    }
    case publictype::kCollection: {
      const BCollection* collection = apiCheckedSolutionCollectionValue(solution, index);
      VHandle& handle = node.handle();
      const std::uint64_t generation = apiCheckedIsDecision(&solver, index) ? 0 : handle.generation();
      return Value::fromReference(VCollection::create(module.vnClass(VnClass::Collection), handle, collection,
                                                      solution, generation, index));
    }
    case publictype::kInterval: {
      const BInterval interval = apiCheckedSolutionIntervalValue(solution, index);
      return Value::fromReference(module.modeler().coreModule().newRange(interval.start, interval.end));
    }
    default:
      throw ModelerError("This expression doesn't have any value");
  }
}

namespace {

// A map's values, in iteration order, become the decision's collection; the
// collection is cleared first and stays empty when a value is refused.
void setCollectionValue(BSolution* solution, std::int32_t index, const VMap& map) {
  apiCheckedClearSolutionCollection(solution, index);
  std::vector<std::int64_t> values;
  VMap::Cursor cursor(map);
  Value key;
  Value element;
  while (cursor.next(key, element)) {
    if (!element.isIntegerKind()) {
      throw ModelerError("Collections (list, set) can only contain integers but a value of type '" +
                         std::string(element.typeName()) + "' was found.");
    }
    values.push_back(element.asInt());
  }
  if (!values.empty()) {
    apiCheckedSetSolutionValue(solution, index, values.data(), static_cast<std::int32_t>(values.size()));
  }
}

}  // namespace

void assignExpressionValue(const VNode& node, const Value& value) {
  BSolver& solver = node.solver();
  BSolution* solution = apiCheckedBestSolution(&solver);
  node.handle().bumpGeneration();
  const std::int32_t index = node.index();
  const CoreModule& core = node.vclass()->modeler().coreModule();
  if (value.isIntegerKind()) {
    if (apiCheckedExpressionType(&solver, index) == publictype::kDouble) {
      apiCheckedSetSolutionDoubleValue(solution, index, static_cast<double>(value.asInt()));
    } else {
      apiCheckedSetSolutionIntValue(solution, index, value.asInt());
    }
  } else if (value.isDouble()) {
    apiCheckedSetSolutionDoubleValue(solution, index, value.asDouble());
  } else if (value.isInstanceOf(&core.mapClass())) {
    setCollectionValue(solution, index, *static_cast<VMap*>(value.asReference()));
  } else if (value.isInstanceOf(&core.coreClass(CoreClass::Range))) {
    const auto& range = *static_cast<VRange*>(value.asReference());
    // Every void range is the one void interval.
    const BInterval interval = range.isUndefined() ? BInterval{1, 0} : BInterval{range.start(), range.end()};
    apiCheckedSetSolutionIntervalValue(solution, index, interval);
  } else {
    throw ModelerError("Cannot set value of expression " + expressionText(node) + " to '" +
                       std::string(value.typeName()) + "' value.");
  }
}

namespace {

bool valueProperty(Value* out, Reference* object) {
  *out = expressionValue(nodeOf(object));
  return true;
}

bool setValue(Reference* object, const Value* value) {
  assignExpressionValue(nodeOf(object), *value);
  return true;
}

bool contextProperty(Value* out, Reference* object) {
  const VNode& node = nodeOf(object);
  BAttributes* attributes = apiCheckedExpressionAttributes(&node.solver(), node.index());
  VClass& contextClass = vorlanModuleOf(*object->vclass()).vnClass(VnClass::ExternalContext);
  *out =
      Value::fromReference(VExternalContext::create(contextClass, node.handle(), attributes, node.index()));
  return true;
}

// --- the questions ---

// A question without arguments: count, receiver, validity, then `ask` on
// the solver and the expression's index.
template <bool (*ask)(BSolver&, std::int32_t)>
void question(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  const auto& f = *static_cast<BuiltinFunction*>(function);
  const VClass& expressionClass = vorlanModuleOf(f).vnClass(VnClass::Expression);
  const auto& node = static_cast<const VNode&>(checkReceiver(f, arguments, expressionClass));
  *out = Value::fromBool(ask(node.solver(), node.index()));
}

template <std::int32_t... codes>
bool hasType(BSolver& solver, std::int32_t index) {
  const std::int32_t type = apiCheckedExpressionType(&solver, index);
  return ((type == codes) || ...);
}

bool isDecision(BSolver& solver, std::int32_t index) { return apiCheckedIsDecision(&solver, index); }
bool isConstraint(BSolver& solver, std::int32_t index) { return apiCheckedIsConstraint(&solver, index); }
bool isObjective(BSolver& solver, std::int32_t index) { return apiCheckedIsObjective(&solver, index); }

bool isConstant(BSolver& solver, std::int32_t index) {
  return apiCheckedExpressionOperator(&solver, index) == op::kConst;
}

bool isViolated(BSolver& solver, std::int32_t index) {
  return apiCheckedSolutionIsViolated(apiCheckedBestSolution(&solver), index);
}

bool isUndefined(BSolver& solver, std::int32_t index) {
  return apiCheckedSolutionIsUndefined(apiCheckedBestSolution(&solver), index);
}

bool isNamed(BSolver& solver, std::int32_t index) {
  return apiCheckedExpressionName(&solver, index, nullptr, 0) > 0;
}

// --- slots ---

// Unary "+" and the link operator give the expression object itself.
bool itself(Reference* self, Value* out) {
  nodeOf(self).solver();  // validity
  *out = Value::fromReference(self);
  return true;
}

// Declined: the machine refuses "=" with its message pointing to "<-".
bool refuseAssignment(Reference* self, Value*) {
  nodeOf(self).solver();  // validity
  return false;
}

// Objects of other classes by the address of their class; two expressions
// by index alone, whatever their optimizers.
int compareNodes(Reference* a, Reference* b) {
  const auto classA = reinterpret_cast<std::uintptr_t>(a->vclass());
  const auto classB = reinterpret_cast<std::uintptr_t>(b->vclass());
  if (classA != classB) return classA < classB ? -1 : 1;
  return nodeOf(a).index() - nodeOf(b).index();
}

VString* expressionToString(Reference* self) { return newString(*self, expressionText(nodeOf(self))); }

// The statements minimize (0), maximize (1) and constraint (2).
bool modifyStatement(Reference* self, std::int32_t statement) {
  const VNode& node = nodeOf(self);
  switch (statement) {
    case 0:
    case 1:
      apiCheckedAddObjective(&node.solver(), node.index(), statement);
      return true;
    case 2:
      apiCheckedAddConstraint(&node.solver(), node.index());
      return true;
    default:
      return false;
  }
}

struct Question {
  const char* name;
  BuiltinEntry entry;
};

constexpr Question kQuestions[] = {
    {"isDecision", &question<&isDecision>},
    {"isConstraint", &question<&isConstraint>},
    {"isObjective", &question<&isObjective>},
    {"isConstant", &question<&isConstant>},
    {"isViolated", &question<&isViolated>},
    {"isUndefined", &question<&isUndefined>},
    {"isNamed", &question<&isNamed>},
    {"isInt", &question<&hasType<publictype::kBool, publictype::kInt>>},
    {"isDouble", &question<&hasType<publictype::kDouble>>},
    {"isBool", &question<&hasType<publictype::kBool>>},
    {"isArray", &question<&hasType<publictype::kArray>>},
    {"isCollection", &question<&hasType<publictype::kCollection>>},
    {"isInterval", &question<&hasType<publictype::kInterval>>},
    {"isFunction", &question<&hasType<publictype::kFunction>>},
};

}  // namespace

void installExpressionClass(VorlanModule& module, VClass& expression) {
  module.registerProperty(expression, "operator", &operatorProperty);
  module.registerProperty(expression, "index", &indexProperty);
  module.registerProperty(expression, "operands", &operandsProperty);
  module.registerProperty(expression, "nbOperands", &nbOperandsProperty);
  module.registerProperty(expression, "name", &nameProperty, &setName);
  module.registerProperty(expression, "value", &valueProperty, &setValue);
  module.registerProperty(expression, "context", &contextProperty);
  for (const Question& q : kQuestions) module.registerMethod(expression, q.name, q.entry);

  ClassOperations& ops = expression.ops();
  ops.pos = &itself;
  ops.linkValue = &itself;
  ops.assignValue = &refuseAssignment;
  ops.compare = &compareNodes;
  ops.toString = &expressionToString;
  ops.modify = &modifyStatement;
  installExpressionOperators(expression);
}

}  // namespace vorlan
