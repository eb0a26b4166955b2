// The property nanable of vorlan.VnExternalContext: whether the external
// function may answer NaN, the boolean setting of the function's context.
// It may change only while the model is built (state Modeling, model
// open), since the engines read the settings when the model closes.
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/ValueObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/VClass.h"
#include "solver/checked/ApiChecks.h"
#include "solver/checked/CheckedOperations.h"

namespace vorlan {

namespace {

constexpr const char* kNanable = "nanable";

VExternalContext& nanableContextOf(Reference* object) { return *static_cast<VExternalContext*>(object); }

bool nanableProperty(Value* out, Reference* object) {
  VExternalContext& context = nanableContextOf(object);
  context.handle().solver();  // validity
  *out = Value::fromBool(apiCheckedGetBoolAttribute(context.attributes(), kNanable));
  return true;
}

// The value is converted before anything else, so a wrong value leaves the
// setting unchanged whatever the state.
bool setNanable(Reference* object, const Value* value) {
  const bool nanable = expectBoolean(*value);
  VExternalContext& context = nanableContextOf(object);
  checkModeling(context.handle().solver());
  apiCheckedSetBoolAttribute(context.attributes(), kNanable, nanable);
  return true;
}

}  // namespace

void installExternalContextNanable(VorlanModule& module, VClass& context) {
  module.registerProperty(context, kNanable, &nanableProperty, &setNanable);
}

}  // namespace vorlan
