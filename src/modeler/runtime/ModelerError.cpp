// The escaping modeler exception: its text is built lazily, since most
// callers that catch it only test or rethrow it.
#include "modeler/runtime/ModelerError.h"

#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

UncaughtModelerError::UncaughtModelerError(Reference* exception, const Value& thrown)
    : exception_(exception), thrown_(thrown) {
  exception_->retain();
  retainValue(thrown_);
}

UncaughtModelerError::UncaughtModelerError(const UncaughtModelerError& other)
    : std::exception(other),
      exception_(other.exception_),
      thrown_(other.thrown_),
      message_(other.message_) {
  exception_->retain();
  retainValue(thrown_);
  if (message_) message_->retain();
}

UncaughtModelerError::~UncaughtModelerError() {
  if (message_) message_->release();
  releaseValue(thrown_);
  exception_->release();
}

const char* UncaughtModelerError::what() const noexcept {
  if (!message_) {
    try {
      VString* text = valueToString(thrown_, exception_->vclass()->modeler());
      text->retain();
      message_ = text;
    } catch (...) {
      return "Unknown exception";
    }
  }
  return message_->data();
}

// A program that throws the exception object it caught wraps it in a new
// one: the interruption is looked for down that chain.
bool isInterruption(const UncaughtModelerError& error) noexcept {
  for (const VException* e = VException::fromValue(Value::fromReference(error.exception())); e != nullptr;
       e = VException::fromValue(e->value())) {
    if (!e->nativeException()) continue;
    try {
      std::rethrow_exception(e->nativeException());
    } catch (const InterruptedError&) {
      return true;
    } catch (...) {
    }
  }
  return false;
}

}  // namespace vorlan
