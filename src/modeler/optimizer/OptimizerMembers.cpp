// The members of vorlan.VorlanOptimizer, vorlan.VnPhase and
// vorlan.VnInconsistency: the optimizer's child objects (made once, kept),
// its phases, solve and computeInconsistency, program functions as solver
// callbacks, the try-with-resources hooks that make an optimizer active for
// a block and delete it at the block's end, and the text forms.
//
// Methods check, in this order, the argument count, the arguments, the
// receiver and the validity of the optimizer, so nothing changes before all
// of them passed; the checked operations then apply the solver's state and
// index rules with their own messages.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "modeler/optimizer/AttributeProperties.h"
#include "modeler/optimizer/CheckedText.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/SolverObjects.h"
#include "modeler/optimizer/ValueChecks.h"
#include "modeler/optimizer/VectorViews.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/Enumerations.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"
#include "solver/BSolver.h"
#include "solver/checked/CheckedModelEditing.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedPhases.h"

namespace vorlan {

namespace {

// The member of `e` at `code` (its interned name), or nil where the
// enumeration has none.
Value enumMember(const Enum& e, std::int64_t code) {
  const auto& names = e.members();
  const auto at = static_cast<std::size_t>(code);
  if (code < 0 || at >= names.size() || names[at] == nullptr) return Value::nil();
  return Value::fromReference(names[at]);
}

VorlanModule& moduleOf(const Reference& object) { return vorlanModuleOf(*object.vclass()); }

// A text of the caller-buffer rule as a new String.
template <class Object, class Text>
VString* newText(VModeler& modeler, const Object* object, Text text) {
  const std::string buffer =
      checkedText([&](char* bytes, std::int32_t size) { return text(object, bytes, size); });
  return modeler.coreModule().newStringFromBytes(buffer.data(), buffer.data() + buffer.size());
}

}  // namespace

// --- VVorlanOptimizer: children ---

VParam& VVorlanOptimizer::param() {
  // Checked at every read, also once the object exists.
  BSolver& solver = handle_->solver();
  if (param_ == nullptr) {
    param_ = VParam::create(moduleOf(*this).vnClass(VnClass::Param), *handle_, apiCheckedParameters(&solver));
    param_->retain();
  }
  return *param_;
}

VSolution& VVorlanOptimizer::solution() {
  if (solution_ == nullptr) {
    BSolution* best = apiCheckedBestSolution(&handle_->solver());
    solution_ = VSolution::create(moduleOf(*this).vnClass(VnClass::Solution), *handle_, best);
    solution_->retain();
  }
  return *solution_;
}

VStatistics& VVorlanOptimizer::statistics() {
  if (statistics_ == nullptr) {
    BAttributes* statistics = apiCheckedStatistics(&handle_->solver());
    statistics_ = VStatistics::create(moduleOf(*this).vnClass(VnClass::Statistics), *handle_, statistics);
    statistics_->retain();
  }
  return *statistics_;
}

VInconsistency& VVorlanOptimizer::inconsistency() {
  if (inconsistency_ == nullptr) {
    inconsistency_ = VInconsistency::create(moduleOf(*this).vnClass(VnClass::Inconsistency), *handle_);
    inconsistency_->retain();
  }
  return *inconsistency_;
}

// --- VVorlanOptimizer: phases ---

void VVorlanOptimizer::resizePhases(std::int32_t count) {
  const auto size = static_cast<std::size_t>(count);
  for (std::size_t i = size; i < phases_.size(); ++i) {
    if (phases_[i] != nullptr) phases_[i]->release();
  }
  phases_.resize(size, nullptr);
}

VPhase* VVorlanOptimizer::wrapPhase(BPhase* phase) {
  // Refuses a null phase and a phase of a running solver.
  BAttributes* attributes = apiCheckedPhaseParameters(phase);
  return VPhase::create(moduleOf(*this).vnClass(VnClass::Phase), *handle_, phase, attributes);
}

VPhase& VVorlanOptimizer::createPhase() {
  BSolver& solver = handle_->solver();
  resizePhases(apiCheckedPhaseCount(&solver));
  BPhase* phase = apiCheckedAddPhase(&solver);
  phases_.reserve(phases_.size() + 1);
  VPhase* wrapper = wrapPhase(phase);
  wrapper->retain();
  phases_.push_back(wrapper);
  return *wrapper;
}

std::int32_t VVorlanOptimizer::phaseCount() { return apiCheckedPhaseCount(&handle_->solver()); }

Value VVorlanOptimizer::phaseAt(std::int32_t index) {
  BSolver& solver = handle_->solver();
  const auto at = static_cast<std::size_t>(index);
  if (index >= 0 && at < phases_.size() && phases_[at] != nullptr) return Value::fromReference(phases_[at]);
  const RefPtr<VPhase> wrapper(wrapPhase(apiCheckedPhase(&solver, index)));
  resizePhases(apiCheckedPhaseCount(&solver));
  VPhase*& entry = phases_[at];
  wrapper->retain();
  if (VPhase* previous = std::exchange(entry, wrapper.get())) previous->release();
  return Value::fromReference(wrapper.get());
}

// --- VVorlanOptimizer: callbacks ---

void VVorlanOptimizer::addCallback(std::int32_t type, const Value& function) {
  BSolver& solver = handle_->solver();
  callbacks_.push_back(std::make_unique<ModelerCallback>(ModelerCallback{this, function, type}));
  retainValue(function);
  // A refused registration leaves the record in the list: a later
  // removeCallback hands it to the solver, which finds nothing to remove.
  apiCheckedAddSolverCallback(&solver, type, &invokeModelerCallback, callbacks_.back().get());
}

bool VVorlanOptimizer::removeCallback(std::int32_t type, const Value& function) {
  BSolver& solver = handle_->solver();
  const auto stays = [&](const std::unique_ptr<ModelerCallback>& record) {
    return record->optimizer != this || record->type != type || !record->function.isReference() ||
           record->function.asReference() != function.asReference();
  };
  const auto removed = std::stable_partition(callbacks_.begin(), callbacks_.end(), stays);
  for (auto it = removed; it != callbacks_.end(); ++it) {
    apiCheckedRemoveSolverCallback(&solver, type, &invokeModelerCallback, it->get());
  }
  std::vector<std::unique_ptr<ModelerCallback>> gone(std::make_move_iterator(removed),
                                                     std::make_move_iterator(callbacks_.end()));
  callbacks_.erase(removed, callbacks_.end());
  // Released once the list is consistent: a function's destruction may run
  // any code.
  for (const std::unique_ptr<ModelerCallback>& record : gone) releaseValue(record->function);
  return !gone.empty();
}

void invokeModelerCallback(BSolver*, VnCallbackType, void* record) {
  const auto& callback = *static_cast<const ModelerCallback*>(record);
  VVorlanOptimizer& optimizer = *callback.optimizer;
  VModeler& modeler = optimizer.vclass()->modeler();
  // The solver may fire on any of its threads: calls into the machine are
  // serialised with the other callbacks and the external functions, and may
  // nest inside one of them.
  const std::lock_guard<std::recursive_mutex> lock(modeler.machine().lock());
  const HeldValue function(callback.function);
  // Slot 0 is the receiver (nil); the optimizer and the callback type follow.
  const Value frame[3] = {Value::nil(), Value::fromReference(&optimizer),
                          enumMember(moduleOf(optimizer).enumeration(VnEnum::CallbackType), callback.type)};
  std::int64_t count = 2;
  if (function.get().isInstanceOf(&modeler.coreClass(CoreClass::UserFunction))) {
    const auto* user = static_cast<const UserFunction*>(function.get().asReference());
    count = std::min<std::int64_t>(count, user->argumentCount());
  }
  Value result;
  modeler.call(&result, function.get(), frame + 1, count);
  releaseValue(result);
}

// --- VInconsistency ---

std::int32_t VInconsistency::causeCount() { return apiCheckedInconsistencyCauseCount(&handle_->solver()); }

Value VInconsistency::causeAt(std::int32_t index) {
  BSolver& solver = handle_->solver();
  const std::int32_t expression = apiCheckedInconsistencyCause(&solver, index);
  // Handed to the program: later operators must not extend it.
  apiCheckedMarkExposed(&solver, expression);
  VClass& expressionClass = moduleOf(*this).vnClass(VnClass::Expression);
  return Value::fromReference(VNode::create(expressionClass, *handle_, expression));
}

namespace {

const BuiltinFunction& callee(Reference* function) { return *static_cast<BuiltinFunction*>(function); }

VVorlanOptimizer& receiver(const BuiltinFunction& function, const Value* arguments) {
  const VClass& optimizerClass = vorlanModuleOf(function).vnClass(VnClass::Optimizer);
  return static_cast<VVorlanOptimizer&>(checkReceiver(function, arguments, optimizerClass));
}

VVorlanOptimizer& optimizerOf(Reference* object) { return *static_cast<VVorlanOptimizer*>(object); }

// --- optimizer properties ---

bool stateProperty(Value* out, Reference* object) {
  VVorlanOptimizer& optimizer = optimizerOf(object);
  const VnState state = apiCheckedState(&optimizer.handle().solver());
  *out = enumMember(moduleOf(optimizer).enumeration(VnEnum::State), static_cast<std::int64_t>(state));
  return true;
}

bool statisticsProperty(Value* out, Reference* object) {
  *out = Value::fromReference(&optimizerOf(object).statistics());
  return true;
}

bool paramProperty(Value* out, Reference* object) {
  *out = Value::fromReference(&optimizerOf(object).param());
  return true;
}

bool solutionProperty(Value* out, Reference* object) {
  *out = Value::fromReference(&optimizerOf(object).solution());
  return true;
}

bool modelProperty(Value* out, Reference* object) {
  *out = Value::fromReference(&optimizerOf(object).modelObject());
  return true;
}

bool nbPhasesProperty(Value* out, Reference* object) {
  *out = Value::fromInt(apiCheckedPhaseCount(&optimizerOf(object).handle().solver()));
  return true;
}

bool phasesProperty(Value* out, Reference* object) {
  VVorlanOptimizer& optimizer = optimizerOf(object);
  optimizer.handle().solver();  // validity: a view of a deleted optimizer is never handed out
  VClass& vectorClass = moduleOf(optimizer).vnClass(VnClass::Vector);
  *out = Value::fromReference(VReadOnlyVector<VVorlanOptimizer>::create(
      vectorClass, optimizer, &VVorlanOptimizer::phaseCount, &VVorlanOptimizer::phaseAt));
  return true;
}

// --- optimizer methods ---

void createPhase(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  *out = Value::fromReference(&receiver(callee(function), arguments).createPhase());
}

// The generation moves before the state check: arrays and collections read
// before a refused solve are stale as well.
void solve(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  VVorlanOptimizer& optimizer = receiver(callee(function), arguments);
  BSolver& solver = optimizer.handle().solver();
  optimizer.handle().bumpGeneration();
  apiCheckedSolve(&solver);
  *out = Value::nil();
}

void computeInconsistency(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  VVorlanOptimizer& optimizer = receiver(callee(function), arguments);
  apiCheckedComputeInconsistency(&optimizer.handle().solver());
  *out = Value::fromReference(&optimizer.inconsistency());
}

void stop(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(0, count);
  apiCheckedStop(&receiver(callee(function), arguments).handle().solver());
  *out = Value::nil();
}

void saveEnvironment(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const BuiltinFunction& f = callee(function);
  const std::string path(argAsString(f, arguments, 0)->view());
  apiCheckedSaveEnvironment(&receiver(f, arguments).handle().solver(), path.c_str());
  *out = Value::nil();
}

void loadEnvironment(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(1, count);
  const BuiltinFunction& f = callee(function);
  const std::string path(argAsString(f, arguments, 0)->view());
  apiCheckedLoadEnvironment(&receiver(f, arguments).handle().solver(), path.c_str());
  *out = Value::nil();
}

// The member index of VnCallbackType named `type`.
std::int32_t callbackType(const VorlanModule& module, const VString& type) {
  const std::int64_t index = module.enumeration(VnEnum::CallbackType).indexOf(type);
  if (index < 0) {
    throw ModelerError("A valid callback type is expected but '" + std::string(type.view()) + "' was found.");
  }
  return static_cast<std::int32_t>(index);
}

void addCallback(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const BuiltinFunction& f = callee(function);
  const VString& typeName = *argAsString(f, arguments, 0);
  VVorlanOptimizer& optimizer = receiver(f, arguments);
  optimizer.handle().solver();  // validity
  const std::int32_t type = callbackType(vorlanModuleOf(f), typeName);
  // Any object passes; one that cannot be called fails when the event fires.
  if (!arguments[1].isReference()) {
    throw ModelerError("A valid callback is expected but '" + std::string(arguments[1].typeName()) +
                       "' was found.");
  }
  optimizer.addCallback(type, arguments[1]);
  *out = Value::nil();
}

void removeCallback(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  checkArgumentCount(2, count);
  const BuiltinFunction& f = callee(function);
  const VString& typeName = *argAsString(f, arguments, 0);
  VVorlanOptimizer& optimizer = receiver(f, arguments);
  optimizer.handle().solver();  // validity
  const std::int32_t type = callbackType(vorlanModuleOf(f), typeName);
  *out = Value::fromBool(arguments[1].isReference() && optimizer.removeCallback(type, arguments[1]));
}

// --- optimizer slots ---

VString* optimizerToString(Reference* self) {
  const BSolver& solver = optimizerOf(self).handle().solver();
  return newText(self->vclass()->modeler(), &solver, &apiCheckedOptimizerToString);
}

// A with statement over the optimizer makes it the active one for its block.
bool enterOptimizer(Reference* self) {
  moduleOf(*self).pushActiveOptimizer(optimizerOf(self));
  return true;
}

// The end of the block restores the optimizer active before it and deletes
// this one; the object and its children stay, refusing their members.
bool exitOptimizer(Reference* self) {
  const RefPtr<VVorlanOptimizer> optimizer(&optimizerOf(self));  // the pop may release the last reference
  moduleOf(*self).popActiveOptimizer();
  optimizer->handle().close();
  return true;
}

// --- phase members ---

VPhase& phaseOf(Reference* object) { return *static_cast<VPhase*>(object); }

// The phase's settings, after the validity check.
BAttributes* phaseSettings(Reference* object) { return phaseOf(object).attributes(); }

VString* phaseToString(Reference* self) {
  const BPhase* phase = phaseOf(self).phase();
  return newText(self->vclass()->modeler(), phase, &apiCheckedPhaseToString);
}

// --- inconsistency members ---

VInconsistency& inconsistencyOf(Reference* object) { return *static_cast<VInconsistency*>(object); }

bool nbCausesProperty(Value* out, Reference* object) {
  *out = Value::fromInt(inconsistencyOf(object).causeCount());
  return true;
}

bool causesProperty(Value* out, Reference* object) {
  VInconsistency& inconsistency = inconsistencyOf(object);
  inconsistency.handle().solver();  // validity
  VClass& vectorClass = moduleOf(inconsistency).vnClass(VnClass::Vector);
  *out = Value::fromReference(VReadOnlyVector<VInconsistency>::create(
      vectorClass, inconsistency, &VInconsistency::causeCount, &VInconsistency::causeAt));
  return true;
}

VString* inconsistencyToString(Reference* self) {
  const BSolver& solver = inconsistencyOf(self).handle().solver();
  return newText(self->vclass()->modeler(), &solver, &apiCheckedInconsistencyToString);
}

}  // namespace

void installOptimizerClasses(VorlanModule& module, VClass& optimizer, VClass& phase, VClass& inconsistency) {
  optimizer.ops().destroy = &VVorlanOptimizer::destroy;
  module.registerProperty(optimizer, "state", &stateProperty);
  module.registerProperty(optimizer, "statistics", &statisticsProperty);
  module.registerProperty(optimizer, "param", &paramProperty);
  module.registerProperty(optimizer, "solution", &solutionProperty);
  module.registerProperty(optimizer, "model", &modelProperty);
  module.registerProperty(optimizer, "nbPhases", &nbPhasesProperty);
  module.registerProperty(optimizer, "phases", &phasesProperty);
  module.registerMethod(optimizer, "createPhase", &createPhase);
  module.registerMethod(optimizer, "solve", &solve);
  module.registerMethod(optimizer, "computeInconsistency", &computeInconsistency);
  module.registerMethod(optimizer, "stop", &stop);
  module.registerMethod(optimizer, "loadEnvironment", &loadEnvironment);
  module.registerMethod(optimizer, "saveEnvironment", &saveEnvironment);
  module.registerMethod(optimizer, "addCallback", &addCallback);
  module.registerMethod(optimizer, "removeCallback", &removeCallback);
  optimizer.ops().enter = &enterOptimizer;
  optimizer.ops().exit = &exitOptimizer;
  optimizer.ops().toString = &optimizerToString;

  phase.ops().destroy = &VPhase::destroy;
  {
    using namespace attribute_properties;
    module.registerProperty(phase, "optimizedObjective", &intGetter<&phaseSettings, "optimizedObjective">,
                            &intSetter<&phaseSettings, "optimizedObjective">);
    module.registerProperty(phase, "timeLimit", &intGetter<&phaseSettings, "timeLimit">,
                            &intSetter<&phaseSettings, "timeLimit">);
    module.registerProperty(phase, "iterationLimit", &llongGetter<&phaseSettings, "iterationLimit">,
                            &llongSetter<&phaseSettings, "iterationLimit">);
    module.registerProperty(phase, "enabled", &boolGetter<&phaseSettings, "enabled">,
                            &boolSetter<&phaseSettings, "enabled">);
  }
  phase.ops().toString = &phaseToString;

  inconsistency.ops().destroy = &VInconsistency::destroy;
  module.registerProperty(inconsistency, "nbCauses", &nbCausesProperty);
  module.registerProperty(inconsistency, "causes", &causesProperty);
  inconsistency.ops().toString = &inconsistencyToString;
}

}  // namespace vorlan
