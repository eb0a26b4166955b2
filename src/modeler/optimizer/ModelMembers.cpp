// The members of vorlan.VnModel: the lists of the model (new read-only views
// per read), its counts, removeConstraint and removeObjective, close, open,
// isClosed and its text form.
//
// Every member checks that the optimizer still exists before it asks the
// solver anything; the checked operations then apply the solver's state and
// index rules with their own messages. Methods check, in this order, the
// argument count, the arguments, the receiver and the validity, so nothing
// changes before all of them passed.
#include <cstdint>
#include <limits>
#include <string>

#include "modeler/optimizer/CheckedText.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/VectorViews.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan {

// --- list accessors of the views ---

namespace {

// The program is handed expression `index`: it is marked exposed (never
// cleared), so later operators build new expressions instead of extending it.
Value exposedNode(const VModel& model, std::int32_t index) {
  apiCheckedMarkExposed(&model.solver(), index);
  return Value::fromReference(model.newNode(index));
}

}  // namespace

std::int32_t VModel::expressionCount() { return apiCheckedExpressionCount(&solver()); }

Value VModel::expressionAt(std::int32_t index) {
  apiCheckedExpressionIndex(&solver(), index);
  return exposedNode(*this, index);
}

std::int32_t VModel::decisionCount() { return apiCheckedDecisionCount(&solver()); }

Value VModel::decisionAt(std::int32_t position) {
  return exposedNode(*this, apiCheckedDecision(&solver(), position));
}

std::int32_t VModel::constraintCount() { return apiCheckedConstraintCount(&solver()); }

Value VModel::constraintAt(std::int32_t position) {
  return exposedNode(*this, apiCheckedConstraint(&solver(), position));
}

std::int32_t VModel::objectiveCount() { return apiCheckedObjectiveCount(&solver()); }

Value VModel::objectiveAt(std::int32_t position) {
  return exposedNode(*this, apiCheckedObjective(&solver(), position));
}

Value VModel::objectiveDirectionAt(std::int32_t position) {
  const std::int32_t direction = apiCheckedObjectiveDirection(&solver(), position);
  const auto& names = vorlanModuleOf(*vclass()).enumeration(VnEnum::ObjectiveDirection).members();
  const auto at = static_cast<std::size_t>(direction);
  if (direction < 0 || at >= names.size() || names[at] == nullptr) return Value::nil();
  return Value::fromReference(names[at]);
}

namespace {

const BuiltinFunction& modelCallee(Reference* function) { return *static_cast<BuiltinFunction*>(function); }

VModel& modelReceiver(const BuiltinFunction& function, const Value* arguments) {
  const VClass& modelClass = vorlanModuleOf(function).vnClass(VnClass::Model);
  return static_cast<VModel&>(checkReceiver(function, arguments, modelClass));
}

// --- properties ---

using Accessor = std::int32_t (VModel::*)();
using ElementAccessor = Value (VModel::*)(std::int32_t);

template <Accessor countFn, ElementAccessor getFn>
bool listProperty(Value* out, Reference* object) {
  auto& model = *static_cast<VModel*>(object);
  model.solver();  // validity: a view of a deleted optimizer is never handed out
  VClass& vectorClass = vorlanModuleOf(*model.vclass()).vnClass(VnClass::Vector);
  *out = Value::fromReference(VReadOnlyVector<VModel>::create(vectorClass, model, countFn, getFn));
  return true;
}

template <std::int32_t (*count)(const BSolver*)>
bool countProperty(Value* out, Reference* object) {
  *out = Value::fromInt(count(&static_cast<VModel*>(object)->solver()));
  return true;
}

// --- methods ---

// removeConstraint(expression) or removeConstraint(position): the form is
// chosen by the argument's tag; anything else, a position beyond 32 bits
// included, has no overload.
void removeConstraint(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const BuiltinFunction& f = modelCallee(function);
  VorlanModule& module = vorlanModuleOf(f);
  if (count == 1 && arguments[0].isInstanceOf(&module.vnClass(VnClass::Expression))) {
    const VNode& node = expectExpressionArgument(module, arguments);
    BSolver* own = modelReceiver(f, arguments).handle().optimizer();
    if (own == nullptr) throwInvalidObject();
    if (node.handle().optimizer() != own) throwForeignElement();
    apiCheckedRemoveConstraintWithExpression(own, node.index());
  } else if (count == 1 && arguments[0].isIntegerKind() &&
             arguments[0].asInt() >= std::numeric_limits<std::int32_t>::min() &&
             arguments[0].asInt() <= std::numeric_limits<std::int32_t>::max()) {
    const std::int32_t position = argAsInt32(arguments, 0);
    BSolver* own = modelReceiver(f, arguments).handle().optimizer();
    if (own == nullptr) throwInvalidObject();
    apiCheckedRemoveConstraint(own, position);
  } else {
    throwNoOverload(f.name()->view(), arguments, static_cast<std::size_t>(count));
  }
  *out = Value::nil();
}

void removeObjective(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const std::int32_t position = argAsInt32(arguments, 0);
  apiCheckedRemoveObjective(&modelReceiver(modelCallee(function), arguments).solver(), position);
  *out = Value::nil();
}

void isClosed(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromBool(apiCheckedIsClosed(&modelReceiver(modelCallee(function), arguments).solver()));
}

// close and open make every array and collection copied so far stale, even
// when the state check then refuses the call.
void closeModel(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  VModel& model = modelReceiver(modelCallee(function), arguments);
  BSolver& solver = model.solver();
  model.handle().bumpGeneration();
  apiCheckedClose(&solver);
  *out = Value::nil();
}

void openModel(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  VModel& model = modelReceiver(modelCallee(function), arguments);
  BSolver& solver = model.solver();
  model.handle().bumpGeneration();
  apiCheckedOpen(&solver);
  *out = Value::nil();
}

// --- slots ---

VString* modelToString(Reference* self) {
  const BSolver& solver = static_cast<VModel*>(self)->solver();
  const std::string text = checkedText(
      [&](char* buffer, std::int32_t size) { return apiCheckedModelToString(&solver, buffer, size); });
  return self->vclass()->modeler().coreModule().newStringFromBytes(text.data(), text.data() + text.size());
}

}  // namespace

void installModelClass(VorlanModule& module, VClass& model) {
  module.registerProperty(model, "expressions",
                          &listProperty<&VModel::expressionCount, &VModel::expressionAt>);
  module.registerProperty(model, "decisions", &listProperty<&VModel::decisionCount, &VModel::decisionAt>);
  module.registerProperty(model, "constraints",
                          &listProperty<&VModel::constraintCount, &VModel::constraintAt>);
  module.registerProperty(model, "objectives", &listProperty<&VModel::objectiveCount, &VModel::objectiveAt>);
  module.registerProperty(model, "objectiveDirections",
                          &listProperty<&VModel::objectiveCount, &VModel::objectiveDirectionAt>);
  module.registerProperty(model, "nbDecisions", &countProperty<&apiCheckedDecisionCount>);
  module.registerProperty(model, "nbConstraints", &countProperty<&apiCheckedConstraintCount>);
  module.registerProperty(model, "nbObjectives", &countProperty<&apiCheckedObjectiveCount>);
  module.registerProperty(model, "nbExpressions", &countProperty<&apiCheckedExpressionCount>);
  module.registerProperty(model, "nbOperands", &countProperty<&apiCheckedOperandTotal>);
  module.registerMethod(model, "removeConstraint", &removeConstraint);
  module.registerMethod(model, "removeObjective", &removeObjective);
  module.registerMethod(model, "isClosed", &isClosed);
  module.registerMethod(model, "close", &closeModel);
  module.registerMethod(model, "open", &openModel);
  model.ops().toString = &modelToString;
}

}  // namespace vorlan
