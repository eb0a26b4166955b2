// The modeler C interface: native functions, calls and optimizer objects.
//
// Each export is one line: its body below run under the exception guard
// (api/ErrorGuard.h). Host functions become ExternalFunction objects of the
// core module whose entry is one of the two trampolines below and whose two
// user words are the host function and the host's user data. The optimizer
// exports reach the objects of the module "vorlan": an optimizer object
// holds a handle, the handle owns the solver of the C optimizer interface
// until it is reset, and expression objects name an index of that solver's
// model.
#include "vorlan/vorlan.h"

#include <cstdint>
#include <mutex>

#include "api/ErrorGuard.h"
#include "api/ModelerHandles.h"
#include "core/Interrupt.h"
#include "modeler/optimizer/OptimizerObjects.h"
#include "modeler/optimizer/VorlanModule.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"
#include "solver/checked/ApiChecks.h"

namespace {

using namespace vorlan;

// --- native functions ---

// The machine passes the first argument; the host sees the array from the
// receiver slot just before it, one record longer.
VnmData* hostArguments(Value* arguments) noexcept { return reinterpret_cast<VnmData*>(arguments - 1); }

// Raises the interruption the host requested during its call, if any. The
// value it returned anyway is dropped: a new object nobody else holds is
// destroyed rather than leaked.
void throwIfHostInterrupted(const VnmData& result) {
  if (!interruptRequest().requested) return;
  const HeldValue dropped(valueOf(result));
  throwIfInterrupted();
}

void externalFunctionTrampoline(Value* out, VModeler& modeler, Value* arguments, std::int64_t count,
                                void* function, void* userData) {
  const auto host = reinterpret_cast<VnmNativeFunction>(function);
  // A request left over from earlier host code is not this call's.
  clearInterrupt();
  const VnmData result =
      host(modelerHandle(&modeler), hostArguments(arguments), static_cast<int>(count + 1), userData);
  throwIfHostInterrupted(result);
  *out = valueOf(result);
}

void externalFunctionTrampoline2(Value* out, VModeler& modeler, Value* arguments, std::int64_t count,
                                 void* function, void* userData) {
  const auto host = reinterpret_cast<VnmNativeFunction2>(function);
  VnmData result = kNilData;
  clearInterrupt();
  host(modelerHandle(&modeler), hostArguments(arguments), static_cast<int>(count + 1), &result, userData);
  throwIfHostInterrupted(result);
  *out = valueOf(result);
}

VnmData createFunction(VnmModeler* handle, const char* name, void* functor, void* userData,
                       ExternalEntry entry) {
  VModeler& modeler = checkedModeler(handle);
  checkArgument(functor, "functor");
  if (name != nullptr) checkIdentifier(name);
  VString* functionName = modeler.intern(name != nullptr ? name : "<anonymous>");
  return publicValue(Value::fromReference(
      ExternalFunction::create(modeler.coreModule(), functionName, entry, functor, userData)));
}

// The function type check on an object already past its null check.
void checkFunction(const Reference& object) {
  const VModeler& modeler = object.vclass()->modeler();
  for (const CoreClass function :
       {CoreClass::UserFunction, CoreClass::BuiltinFunction, CoreClass::ExternalFunction}) {
    if (object.vclass() == &modeler.coreClass(function)) return;
  }
  throw ApiError(
      "Incorrect value type. Expected type: UserFunction, BuiltinFunction or ExternalFunction. Type found: " +
      object.vclass()->name() + ".");
}

VnmData callFunction(VnmReference* ref, const VnmData* args, std::int32_t nbArgs) {
  Reference& object = checkedReference(ref, "function");
  checkArgument(args, "args");
  checkStrictlyPositive(nbArgs, "nbArgs");
  checkFunction(object);
  VModeler& modeler = object.vclass()->modeler();
  for (std::int32_t i = 0; i < nbArgs; ++i) checkSameModeler(valueOf(args[i]), modeler);
  // A solve may be calling the program's external functions on its threads
  // meanwhile: the machine runs one of them at a time, this call included,
  // and the counts of the objects they share change only under its lock.
  const std::lock_guard<std::recursive_mutex> lock(modeler.machine().lock());
  const RefPtr<Reference> function(&object);
  // VnmData and Value share their layout: the host's records serve as the
  // call's receiver slot and arguments as they are.
  const auto* records = reinterpret_cast<const Value*>(args);
  Value result;
  modeler.call(&result, Value::fromReference(function.get()), records + 1, nbArgs - 1);
  // The machine's result carries a count for us: the host gets it without
  // one, floating when nothing else keeps it.
  if (result.isReference()) result.asReference()->disown();
  return publicValue(result);
}

const VString& functionName(const Reference& object) {
  const VModeler& modeler = object.vclass()->modeler();
  if (object.vclass() == &modeler.coreClass(CoreClass::UserFunction)) {
    return *static_cast<const UserFunction&>(object).name();
  }
  if (object.vclass() == &modeler.coreClass(CoreClass::BuiltinFunction)) {
    return *static_cast<const BuiltinFunction&>(object).name();
  }
  return *static_cast<const ExternalFunction&>(object).name();
}

std::int32_t readFunctionName(VnmReference* ref, char* buffer, std::int32_t size) {
  Reference& object = checkedReference(ref, "function");
  checkFunction(object);
  return copyBytesOut(functionName(object).view(), buffer, size);
}

// --- optimizer objects ---

VnmData createOptimizer(VnmModeler* handle) {
  VorlanModule& vorlan = checkedOptimizerModule(checkedModeler(handle));
  return publicValue(Value::fromReference(vorlan.createOptimizer()));
}

// An object of the optimizer module's class `expected` after the null
// check of `name`, the optimizer kind code of its modeler and the type
// check, in that order.
template <typename T>
T& checkedVorlanObject(VnmReference* ref, const char* name, VnClass expected) {
  Reference& object = checkedReference(ref, name);
  VorlanModule& vorlan = checkedOptimizerModule(object.vclass()->modeler());
  checkClass(object, vorlan.vnClass(expected));
  return static_cast<T&>(object);
}

VnmData optimizerHandle(VnmReference* ref) {
  auto& optimizer = checkedVorlanObject<VVorlanOptimizer>(ref, "optimizer", VnClass::Optimizer);
  return publicValue(Value::fromReference(&optimizer.handle()));
}

// Objects that hold the handle survive it; they refuse their members from
// now on.
void resetOptimizer(VnmReference* ref) {
  checkedVorlanObject<VVorlanOptimizer>(ref, "optimizer", VnClass::Optimizer).handle().close();
}

VnmData createExpression(VnmReference* ref, std::int32_t index) {
  Reference& object = checkedReference(ref, "handle");
  VorlanModule& vorlan = checkedOptimizerModule(object.vclass()->modeler());
  checkClass(object, vorlan.vnClass(VnClass::Handle));
  // The index is the host's business: members of the expression check it
  // against the model when they use it.
  VNode* node = VNode::create(vorlan.vnClass(VnClass::Expression), static_cast<VHandle&>(object), index);
  return publicValue(Value::fromReference(node));
}

VnmData expressionHandle(VnmReference* ref) {
  auto& node = checkedVorlanObject<VNode>(ref, "expr", VnClass::Expression);
  return publicValue(Value::fromReference(&node.handle()));
}

std::int32_t expressionIndex(VnmReference* ref) {
  const auto& node = checkedVorlanObject<VNode>(ref, "expr", VnClass::Expression);
  if (node.handle().optimizer() == nullptr) throwInvalidObject();
  return node.index();
}

VnOptimizer* handleOptimizer(VnmReference* ref) {
  return reinterpret_cast<VnOptimizer*>(
      &checkedVorlanObject<VHandle>(ref, "handle", VnClass::Handle).solver());
}

}  // namespace

// --- native functions ---

extern "C" VN_API VnmData vnm_create_function(VnmModeler* modeler, const char* name,
                                              VnmNativeFunction functor, void* userData) {
  return VN_GUARDED(kNilData, createFunction(modeler, name, reinterpret_cast<void*>(functor), userData,
                                             &externalFunctionTrampoline));
}
extern "C" VN_API VnmData vnm_create_function_2(VnmModeler* modeler, const char* name,
                                                VnmNativeFunction2 functor, void* userData) {
  return VN_GUARDED(kNilData, createFunction(modeler, name, reinterpret_cast<void*>(functor), userData,
                                             &externalFunctionTrampoline2));
}
extern "C" VN_API VnmData vnm_function_call(VnmReference* function, const VnmData* args, int nbArgs) {
  return VN_GUARDED(kNilData, callFunction(function, args, nbArgs));
}
extern "C" VN_API int vnm_function_name(VnmReference* function, char* buffer, int size) {
  return VN_GUARDED(-1, readFunctionName(function, buffer, size));
}

// --- optimizer objects ---

extern "C" VN_API VnmData vnm_create_optimizer(VnmModeler* modeler) {
  return VN_GUARDED(kNilData, createOptimizer(modeler));
}
extern "C" VN_API VnmData vnm_optimizer_handle(VnmReference* optimizer) {
  return VN_GUARDED(kNilData, optimizerHandle(optimizer));
}
extern "C" VN_API void vnm_optimizer_reset(VnmReference* optimizer) {
  VN_GUARDED_VOID(resetOptimizer(optimizer));
}
extern "C" VN_API VnmData vnm_create_expr(VnmReference* handle, int index) {
  return VN_GUARDED(kNilData, createExpression(handle, index));
}
extern "C" VN_API VnmData vnm_expr_handle(VnmReference* expr) {
  return VN_GUARDED(kNilData, expressionHandle(expr));
}
extern "C" VN_API int vnm_expr_index(VnmReference* expr) { return VN_GUARDED(-1, expressionIndex(expr)); }
extern "C" VN_API VnOptimizer* vnm_handle_optimizer(VnmReference* handle) {
  return VN_GUARDED(nullptr, handleOptimizer(handle));
}
