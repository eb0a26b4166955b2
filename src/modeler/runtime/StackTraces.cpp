// Stack traces: the printed form of a recorded frame, the text of an
// exception's trace, its printing, the Map behind the "stackTrace" property,
// and the members that programs see on the classes "Exception" and
// "StackTraceElement".
//
// A trace can be arbitrarily deep (a runaway recursion records every frame),
// so its text lists only the innermost frames and counts the rest. The Map
// is built once and kept, so that a program reading the property twice sees
// one object.
#include "modeler/runtime/VException.h"

#include "modeler/runtime/BuiltinChecks.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace vorlan {

namespace {

// Elements listed in a trace text; the others are counted.
constexpr std::size_t kListedElements = 16;

constexpr std::string_view kNativeCode = "(native code)";
constexpr std::string_view kUnknownFile = "(unknown)";

bool hasClass(const Reference* object, CoreClass c) {
  return object->vclass() == &object->vclass()->modeler().coreClass(c);
}

// The name of a function object, or null for an object of another class.
VString* nameOfFunction(Reference* function) {
  if (hasClass(function, CoreClass::UserFunction))
    return static_cast<UserFunction*>(function)->name();
  if (hasClass(function, CoreClass::BuiltinFunction))
    return static_cast<BuiltinFunction*>(function)->name();
  if (hasClass(function, CoreClass::ExternalFunction))
    return static_cast<ExternalFunction*>(function)->name();
  return nullptr;
}

VString* newText(VModeler& modeler, std::string_view text) {
  return VString::fromText(&modeler.stringClass(), text);
}

void appendText(StringBuilder& builder, std::string_view text) {
  builder.appendBytes(text.data(), text.data() + text.size());
}

}  // namespace

// --- Elements ------------------------------------------------------------------

VString* StackTraceElement::fileName() const {
  VModeler& modeler = vclass()->modeler();
  if (function_ != nullptr && hasClass(function_, CoreClass::UserFunction)) {
    if (VString* file = static_cast<UserFunction*>(function_)->segment().fileName) return file;
  }
  return modeler.intern(kUnknownFile);
}

VString* StackTraceElement::functionName() const {
  if (function_ != nullptr) {
    if (VString* name = nameOfFunction(function_)) return name;
  }
  return vclass()->modeler().intern(kNativeCode);
}

VString* StackTraceElement::toString(Reference* self) {
  auto& element = *static_cast<StackTraceElement*>(self);
  VModeler& modeler = element.vclass()->modeler();
  if (element.function_ == nullptr) return newText(modeler, kNativeCode);
  std::string text = "function ";
  text += element.functionName()->view();
  if (hasClass(element.function_, CoreClass::UserFunction)) {
    text += " (file: ";
    text += element.fileName()->view();
    text += ", line: ";
    text += std::to_string(element.lineNumber());
    text += ')';
  } else {
    text += " (native function)";
  }
  return newText(modeler, text);
}

// --- Exceptions ------------------------------------------------------------------

VString* VException::traceText() const {
  VModeler& modeler = vclass()->modeler();
  const RefPtr<StringBuilder> builder(modeler.coreModule().newStringBuilder());
  const auto appendElement = [&](std::size_t i) {
    if (i > 0) appendText(*builder, "\n");
    appendText(*builder, "    at ");
    StackTraceElement* element = trace_[i];
    const RefPtr<VString> form(element->vclass()->ops().toString(element));
    builder->appendString(*form);
  };
  const std::size_t listed = std::min(trace_.size(), kListedElements);
  for (std::size_t i = 0; i < listed; ++i) appendElement(i);
  // The outermost frames are listed as well once the middle was elided.
  const std::size_t lastListed = elided_ > 0 ? kListedElements : 0;
  if (trace_.size() > kListedElements) {
    appendText(*builder, "\n    ... ");
    appendText(*builder, std::to_string(trace_.size() + elided_ - kListedElements - lastListed));
    appendText(*builder, " more");
  }
  for (std::size_t i = trace_.size() - lastListed; i < trace_.size(); ++i) appendElement(i);
  return builder->toString(&modeler.stringClass());
}

VString* VException::text() const {
  VModeler& modeler = vclass()->modeler();
  const RefPtr<StringBuilder> builder(modeler.coreModule().newStringBuilder());
  {
    const RefPtr<VString> value(valueToString(value_, modeler));
    builder->appendString(*value);
  }
  appendText(*builder, "\n");
  const RefPtr<VString> trace(traceText());
  builder->appendString(*trace);
  return builder->toString(&modeler.stringClass());
}

void VException::printStackTrace() const {
  const RefPtr<VString> trace(traceText());
  printErrorStreamLine(vclass()->modeler(), Value::fromReference(trace.get()));
}

VMap* VException::stackTraceMap() {
  if (traceMap_ != nullptr) return traceMap_;
  const RefPtr<VMap> map(vclass()->modeler().coreModule().newMap());
  for (StackTraceElement* element : trace_) map->add(Value::fromReference(element));
  traceMap_ = map.get();
  traceMap_->retain();
  return traceMap_;
}

// --- The classes "Exception" and "StackTraceElement" ----------------------------

namespace {

VException& exceptionOf(Reference* object) { return *static_cast<VException*>(object); }
StackTraceElement& elementOf(Reference* object) { return *static_cast<StackTraceElement*>(object); }

VString* exceptionToString(Reference* self) { return exceptionOf(self).text(); }

void printStackTraceMethod(Value* out, Reference* function, Value* arguments, std::int64_t count) {
  const auto& f = *static_cast<BuiltinFunction*>(function);
  checkArgumentCount(0, count);
  VClass& exceptionClass = f.module().modeler().coreClass(CoreClass::Exception);
  exceptionOf(checkSelfClass(f, arguments, &exceptionClass)).printStackTrace();
  *out = Value::nil();
}

bool getValue(Value* out, Reference* object) {
  *out = exceptionOf(object).value();
  return true;
}

bool getStackTrace(Value* out, Reference* object) {
  *out = Value::fromReference(exceptionOf(object).stackTraceMap());
  return true;
}

bool getFunction(Value* out, Reference* object) {
  Reference* function = elementOf(object).function();
  *out = function != nullptr ? Value::fromReference(function) : Value::nil();
  return true;
}

bool getLineNumber(Value* out, Reference* object) {
  *out = Value::fromInt(elementOf(object).lineNumber());
  return true;
}

bool getFileName(Value* out, Reference* object) {
  *out = Value::fromReference(elementOf(object).fileName());
  return true;
}

bool getFunctionName(Value* out, Reference* object) {
  *out = Value::fromReference(elementOf(object).functionName());
  return true;
}

}  // namespace

void installExceptionClass(VModeler& modeler) {
  CoreModule& core = modeler.coreModule();
  VClass& exception = modeler.coreClass(CoreClass::Exception);
  exception.ops().destroy = &VException::destroy;
  exception.ops().toString = &exceptionToString;
  core.registerBuiltinMethod(exception, "printStackTrace", &printStackTraceMethod);
  core.registerBuiltinProperty(exception, "value", &getValue);
  core.registerBuiltinProperty(exception, "stackTrace", &getStackTrace);

  VClass& element = modeler.coreClass(CoreClass::StackTraceElement);
  element.ops().toString = &StackTraceElement::toString;
  core.registerBuiltinProperty(element, "function", &getFunction);
  core.registerBuiltinProperty(element, "lineNumber", &getLineNumber);
  core.registerBuiltinProperty(element, "fileName", &getFileName);
  core.registerBuiltinProperty(element, "functionName", &getFunctionName);
}

}  // namespace vorlan
