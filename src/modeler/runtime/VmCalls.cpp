// Calls: user functions in a frame of the machine, native functions in a
// frame without instruction pointer, any other object through its class's
// call operation; closures; the entry from native code; native function
// objects.
//
// A user call is checked before anything moves: a wrong argument count
// raises the argument-count message with the stacks untouched. A native
// entry receives a pointer into the value stack; after it returns, every
// pointer is read again from the machine (the entry may have called modeler
// code that grew the stack).
#include "modeler/runtime/VirtualMachine.h"

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <string>
#include <vector>

namespace vorlan {

namespace {

// Functions carry their qualified name ("m.f"), which the message prints.
[[noreturn]] void raiseArgumentCount(VModeler& modeler, const UserFunction& f,
                                     std::int64_t count) {
  raiseTypeError(modeler, argumentCountMessage(f.name()->view(), f.argumentCount(), count));
}

}  // namespace

// --- Native function objects -------------------------------------------------

BuiltinFunction* BuiltinFunction::create(VModule& module, VString* name, BuiltinEntry entry) {
  return new BuiltinFunction(&module.modeler().coreClass(CoreClass::BuiltinFunction), module,
                             name, entry);
}

BuiltinFunction::BuiltinFunction(VClass* cls, VModule& module, VString* name,
                                 BuiltinEntry entry) noexcept
    : Reference(cls), module_(&module), name_(name), entry_(entry) {
  cls->retain();
  name->retain();
}

BuiltinFunction::~BuiltinFunction() {
  name_->release();
  vclass()->release();
}

void BuiltinFunction::destroy(Reference* object) { delete static_cast<BuiltinFunction*>(object); }

ExternalFunction* ExternalFunction::create(VModule& module, VString* name, ExternalEntry entry,
                                           void* userData1, void* userData2) {
  return new ExternalFunction(&module.modeler().coreClass(CoreClass::ExternalFunction), module,
                              name, entry, userData1, userData2);
}

ExternalFunction::ExternalFunction(VClass* cls, VModule& module, VString* name,
                                   ExternalEntry entry, void* userData1,
                                   void* userData2) noexcept
    : Reference(cls),
      module_(&module),
      name_(name),
      entry_(entry),
      userData1_(userData1),
      userData2_(userData2) {
  cls->retain();
  name->retain();
}

ExternalFunction::~ExternalFunction() {
  name_->release();
  vclass()->release();
}

void ExternalFunction::destroy(Reference* object) {
  delete static_cast<ExternalFunction*>(object);
}

VModule* functionModule(const Value& function) noexcept {
  if (!function.isReference()) return nullptr;
  Reference* f = function.asReference();
  const VClass* cls = function.referenceClass();
  const VModeler& modeler = cls->modeler();
  if (cls == &modeler.coreClass(CoreClass::UserFunction)) {
    return &static_cast<UserFunction*>(f)->module();
  }
  if (cls == &modeler.coreClass(CoreClass::BuiltinFunction)) {
    return &static_cast<BuiltinFunction*>(f)->module();
  }
  if (cls == &modeler.coreClass(CoreClass::ExternalFunction)) {
    return &static_cast<ExternalFunction*>(f)->module();
  }
  return nullptr;
}

void installNativeFunctionClasses(VModeler& modeler) {
  modeler.coreClass(CoreClass::BuiltinFunction).ops().destroy = &BuiltinFunction::destroy;
  modeler.coreClass(CoreClass::ExternalFunction).ops().destroy = &ExternalFunction::destroy;
}

// --- Calls from modeler code ---------------------------------------------------

bool VirtualMachine::callInstruction(std::uint32_t argumentCount) {
  pollInterrupt();
  const Value f = top_[-static_cast<std::ptrdiff_t>(argumentCount) - 1];
  const VClass* cls = f.isReference() ? f.referenceClass() : nullptr;
  if (cls == &modeler_->coreClass(CoreClass::UserFunction)) {
    auto* function = static_cast<UserFunction*>(f.asReference());
    const CodeSegment& segment = function->segment();
    if (argumentCount != segment.parameterCount) {
      raiseArgumentCount(*modeler_, *function, argumentCount);
    }
    checkCallDepth(1);
    reserve(segment.localCount + 1);
    pushFrame();
    base_ = top_ - argumentCount;
    for (std::uint32_t local = argumentCount + 1; local < segment.localCount; ++local) {
      *++top_ = Value::nil();
    }
    module_ = &function->module();
    ip_ = segment.words.data();
    return true;
  }
  if (cls == &modeler_->coreClass(CoreClass::BuiltinFunction) ||
      cls == &modeler_->coreClass(CoreClass::ExternalFunction)) {
    callNative(top_ - argumentCount - 1, argumentCount);
    return false;
  }
  Value result;
  if (!cls || !cls->ops().call(f.asReference(), top_ - argumentCount + 1, argumentCount, &result)) {
    raiseTypeError(*modeler_, notCallableMessage(f));
  }
  // The call may have moved the stack: the callee's cell is found anew.
  retainValue(result);
  Value* callee = top_ - argumentCount - 1;
  popTo(callee);
  const Value old = *callee;
  *callee = result;
  releaseValue(old);
  return false;
}

void VirtualMachine::callNative(Value* callee, std::int64_t count) {
  const Value f = *callee;
  checkCallDepth(1);
  pushFrame();
  base_ = callee + 1;
  module_ = functionModule(f);
  ip_ = nullptr;
  Value result;
  if (f.referenceClass() == &modeler_->coreClass(CoreClass::BuiltinFunction)) {
    auto* function = static_cast<BuiltinFunction*>(f.asReference());
    function->entry()(&result, function, base_ + 1, count);
  } else {
    auto* function = static_cast<ExternalFunction*>(f.asReference());
    function->entry()(&result, *modeler_, base_ + 1, count, function->userData1(),
                      function->userData2());
  }
  retainValue(result);  // before the arguments go: it may be one of them
  popFrame();
  *++top_ = result;
}

void VirtualMachine::newInstruction(std::uint32_t argumentCount) {
  Value* typeCell = top_ - argumentCount - 1;
  const Value type = *typeCell;
  if (!type.isInstanceOf(&modeler_->metaclass())) raiseTypeError(*modeler_, newMessage(type));
  auto* cls = static_cast<VClass*>(type.asReference());
  Reference* constructor = cls->constructorFunction();
  if (!constructor) raiseTypeError(*modeler_, noConstructorMessage(cls->name()));
  storeValue(typeCell[1], Value::fromReference(cls->newInstance()));
  storeValue(typeCell[0], Value::fromReference(constructor));
}

void VirtualMachine::initVariadic(std::uint32_t local) {
  storeValue(base_[local],
             Value::fromReference(modeler_->coreModule().acquireVariadicVector()));
}

void VirtualMachine::pushVariadic(std::uint32_t local) {
  base_[local].checkClass(modeler_->coreClass(CoreClass::VariadicVector));
  static_cast<VariadicVector*>(base_[local].asReference())->append(*top_);
  popTo(top_ - 1);
}

void VirtualMachine::callVariadic(std::uint32_t local) {
  const Value f = *top_;
  const VClass* cls = f.isReference() ? f.referenceClass() : nullptr;
  if (cls == &modeler_->coreClass(CoreClass::UserFunction)) {
    raiseTypeError(*modeler_, kVariadicMessage);
  }
  if (cls != &modeler_->coreClass(CoreClass::BuiltinFunction) &&
      cls != &modeler_->coreClass(CoreClass::ExternalFunction)) {
    raiseTypeError(*modeler_, notCallableMessage(f));
  }
  base_[local].checkClass(modeler_->coreClass(CoreClass::VariadicVector));
  // The vector leaves the local; its elements become the frame's cells.
  const RefPtr<VariadicVector> vector(static_cast<VariadicVector*>(base_[local].asReference()));
  clearValue(base_[local]);
  const std::size_t size = vector->size();
  reserve(size + 1);
  Value* callee = top_;
  for (std::size_t i = 0; i < size; ++i) pushCounted(vector->values()[i]);
  if (size == 0) *++top_ = Value::nil();  // no receiver recorded: nil
  modeler_->coreModule().releaseVariadicVector(vector.get());
  callNative(callee, size == 0 ? 0 : static_cast<std::int64_t>(size) - 1);
}

void VirtualMachine::createLambda(std::uint32_t segmentIndex, std::uint32_t captured) {
  auto* current = static_cast<UserFunction*>(base_[-1].asReference());
  CodeSegment& nested = *current->segment().nested.at(segmentIndex);
  Value* first = top_ - captured + 1;
  UserFunction* lambda =
      UserFunction::createAnonymous(current->module(), nested, first, captured);
  // The closure holds its own copies: the stack cells drop theirs.
  popTo(first - 1);
  pushCounted(Value::fromReference(lambda));
}

// --- Calls from native code ---------------------------------------------------

void VirtualMachine::call(Value* out, const Value& callee, const Value* arguments,
                          std::int64_t count) {
  if (!callee.isInstanceOf(&modeler_->coreClass(CoreClass::UserFunction))) {
    Value result;
    if (!callee.isReference() ||
        !callee.referenceClass()->ops().call(callee.asReference(), const_cast<Value*>(arguments),
                                             count, &result)) {
      // Native code outside the machine has no handler for a thrown value
      // (the String would leak): the refusal leaves as a ModelerError, which
      // the machine converts to the same message when a native called us.
      throw ModelerError(notCallableMessage(callee));
    }
    retainValue(result);
    *out = result;
    return;
  }
  const auto& function = *static_cast<UserFunction*>(callee.asReference());
  if (count != function.argumentCount()) {
    // As for the not-callable refusal above: no handler out here.
    throw ModelerError(argumentCountMessage(function.name()->view(), function.argumentCount(), count));
  }
  // Counted copies of the callee, the receiver and the arguments: they may
  // lie in the value stack, which the entry may move.
  std::vector<HeldValue> copies;
  copies.reserve(static_cast<std::size_t>(count) + 2);
  copies.emplace_back(callee);
  for (std::int64_t i = -1; i < count; ++i) copies.emplace_back(arguments[i]);
  std::vector<Value> frame(copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) frame[i] = copies[i].get();
  const bool barrier = enterStackedState(frame[0], frame.data() + 2, count);
  Value result;
  try {
    result = run();
  } catch (...) {
    leaveStackedState(barrier);
    throw;
  }
  leaveStackedState(barrier);
  *out = result;
}

Value VmFunctionCaller::call(const Value& function, const Value* arguments, std::int64_t count) {
  // A nil receiver before counted copies of the arguments.
  std::vector<HeldValue> frame;
  frame.reserve(static_cast<std::size_t>(count) + 2);
  frame.emplace_back(function);
  frame.emplace_back(Value::nil());
  for (std::int64_t i = 0; i < count; ++i) frame.emplace_back(arguments[i]);
  std::vector<Value> values(frame.size());
  for (std::size_t i = 0; i < frame.size(); ++i) values[i] = frame[i].get();
  Value result;
  modeler_->call(&result, values[0], values.data() + 2, count);
  return result;
}

}  // namespace vorlan
