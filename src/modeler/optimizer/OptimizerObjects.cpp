#include "modeler/optimizer/OptimizerObjects.h"

#include <utility>

#include "modeler/optimizer/ExternalFunctions.h"
#include "modeler/optimizer/SolverObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "solver/BSolver.h"
#include "solver/checked/CheckedModelOperations.h"

namespace vorlan {

void throwInvalidObject() { throw ModelerError("Cannot call this method on an object that is no longer valid."); }

void throwForeignElement() {
  throw ModelerError("The given element does not belong to the same Vorlan Optimizer instance.");
}

// --- VHandle ---

VHandle::VHandle(VClass& cls, BSolver* optimizer) noexcept : Reference(&cls), optimizer_(optimizer) {
  cls.retain();
}

VHandle* VHandle::create(VClass& cls, BSolver* optimizer) { return new VHandle(cls, optimizer); }

BSolver& VHandle::solver() const {
  if (optimizer_ == nullptr) throwInvalidObject();
  return *optimizer_;
}

void VHandle::close() noexcept {
  if (optimizer_ == nullptr) return;
  // Listeners hear of the removal while the solver still exists.
  vclass()->modeler().unregisterNativeResource(this);
  delete optimizer_;
  optimizer_ = nullptr;
}

bool VHandle::enter(Reference*) { return true; }

bool VHandle::exit(Reference* self) {
  static_cast<VHandle*>(self)->close();
  return true;
}

void VHandle::destroy(Reference* object) {
  auto* handle = static_cast<VHandle*>(object);
  handle->close();
  VClass* cls = handle->vclass();
  delete handle;
  cls->release();
}

// --- VNode ---

VNode::VNode(VClass& cls, VHandle& handle, std::int32_t index) noexcept
    : Reference(&cls), index_(index), handle_(&handle) {
  cls.retain();
  handle.retain();
}

VNode::~VNode() {
  handle_->release();
  vclass()->release();
}

VNode* VNode::create(VClass& expressionClass, VHandle& handle, std::int32_t index) {
  return new VNode(expressionClass, handle, index);
}

void VNode::destroy(Reference* object) { delete static_cast<VNode*>(object); }

// --- VModel ---

VModel::VModel(VClass& modelClass, VClass& expressionClass, VHandle& handle) noexcept
    : Reference(&modelClass), handle_(&handle), expressionClass_(&expressionClass) {
  modelClass.retain();
  handle.retain();
}

VModel::~VModel() {
  // The cache's keys first: a converted map may hold expressions of this
  // model, which keep the handle alive on their own.
  auto cache = std::move(conversionCache_);
  conversionCache_.clear();
  for (const auto& entry : cache) entry.first->release();
  detachExternalCalls();
  gradientPairs_.clear();
  externalCalls_.clear();
  handle_->release();
  vclass()->release();
}

VModel* VModel::create(VClass& modelClass, VClass& expressionClass, VHandle& handle) {
  return new VModel(modelClass, expressionClass, handle);
}

void VModel::destroy(Reference* object) { delete static_cast<VModel*>(object); }

VNode* VModel::newNode(std::int32_t index) const { return VNode::create(*expressionClass_, *handle_, index); }

std::int32_t VModel::intConstant(std::int64_t value) { return apiCheckedCreateIntConstant(&solver(), value); }

std::int32_t VModel::doubleConstant(double value) { return apiCheckedCreateDoubleConstant(&solver(), value); }

std::int32_t VModel::ownIndex(const VNode& node) const {
  // An operand whose optimizer is gone belongs to no optimizer: foreign too.
  const BSolver& own = solver();
  if (node.handle().optimizer() != &own) throwForeignElement();
  return node.index();
}

VNode* VModel::createIntConstant(std::int64_t value) { return newNode(intConstant(value)); }

VNode* VModel::createDoubleConstant(double value) { return newNode(doubleConstant(value)); }

// --- VVorlanOptimizer ---

VVorlanOptimizer::VVorlanOptimizer(VClass& cls, VHandle& handle) noexcept : Reference(&cls), handle_(&handle) {
  cls.retain();
  handle.retain();
}

VVorlanOptimizer::~VVorlanOptimizer() {
  // A solver that outlives this object (other objects keep the handle) must
  // not call the records any more.
  if (BSolver* solver = handle_->optimizer()) {
    for (const std::unique_ptr<ModelerCallback>& record : callbacks_) {
      solver->removeCallback(static_cast<VnCallbackType>(record->type), &invokeModelerCallback, record.get());
    }
  }
  for (const std::unique_ptr<ModelerCallback>& record : std::exchange(callbacks_, {})) {
    releaseValue(record->function);
  }
  for (VPhase* phase : std::exchange(phases_, {})) {
    if (phase != nullptr) phase->release();
  }
  if (statistics_ != nullptr) statistics_->release();
  if (inconsistency_ != nullptr) inconsistency_->release();
  if (param_ != nullptr) param_->release();
  if (solution_ != nullptr) solution_->release();
  if (model_ != nullptr) model_->release();
  handle_->release();
  vclass()->release();
}

VVorlanOptimizer* VVorlanOptimizer::create(VClass& cls, VHandle& handle) {
  return new VVorlanOptimizer(cls, handle);
}

void VVorlanOptimizer::destroy(Reference* object) { delete static_cast<VVorlanOptimizer*>(object); }

VModel& VVorlanOptimizer::model() {
  handle_->solver();  // validity
  return modelObject();
}

VModel& VVorlanOptimizer::modelObject() {
  if (model_ == nullptr) {
    VorlanModule& module = vorlanModuleOf(*vclass());
    model_ = VModel::create(module.vnClass(VnClass::Model), module.vnClass(VnClass::Expression), *handle_);
    model_->retain();
  }
  return *model_;
}

// --- VPhase ---

VPhase::VPhase(VClass& cls, VHandle& handle, BPhase* phase, BAttributes* attributes) noexcept
    : Reference(&cls), handle_(&handle), phase_(phase), attributes_(attributes) {
  cls.retain();
  handle.retain();
}

VPhase::~VPhase() {
  handle_->release();
  vclass()->release();
}

VPhase* VPhase::create(VClass& cls, VHandle& handle, BPhase* phase, BAttributes* attributes) {
  return new VPhase(cls, handle, phase, attributes);
}

void VPhase::destroy(Reference* object) { delete static_cast<VPhase*>(object); }

BPhase* VPhase::phase() const {
  handle_->solver();  // validity
  return phase_;
}

BAttributes* VPhase::attributes() const {
  handle_->solver();  // validity
  return attributes_;
}

// --- VInconsistency ---

VInconsistency::VInconsistency(VClass& cls, VHandle& handle) noexcept : Reference(&cls), handle_(&handle) {
  cls.retain();
  handle.retain();
}

VInconsistency::~VInconsistency() {
  handle_->release();
  vclass()->release();
}

VInconsistency* VInconsistency::create(VClass& cls, VHandle& handle) { return new VInconsistency(cls, handle); }

void VInconsistency::destroy(Reference* object) { delete static_cast<VInconsistency*>(object); }

}  // namespace vorlan
