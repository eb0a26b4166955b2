// Faults raised by native code of the modeling language.
//
// Modeler code can catch two kinds of failure. A runtime type error of the
// machine is thrown as a modeler value (a string holding the message, see
// TypeMessages.h); a fault raised from native code (a builtin function, a map
// or string operation, the machine's own limits) is a ModelerError. The
// machine's run loop wraps either into a catchable "Exception" object, keeping
// a ModelerError inside it. An exception that no handler catches leaves the
// machine as an UncaughtModelerError.
#pragma once

#include <exception>

#include "core/Errors.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

// A fault raised by native modeler code: one full-sentence message, returned
// by what() and message(). Copyable; the copy holds the same text.
class ModelerError : public VorlanError {
public:
  using VorlanError::VorlanError;
};

// The machine's answer to an interruption request of the host
// (VModeler::requestInterrupt): catchable like every ModelerError; the
// runner recognises it when the program lets it through.
class InterruptedError : public ModelerError {
public:
  using ModelerError::ModelerError;
};

// A modeler exception that escaped every handler. Holds a counted reference
// to the "Exception" object and a counted copy of the value thrown in it;
// what() is the text form of that value (valueToString, through the modeler
// of the object's class), built on first use and kept. It never throws: when
// the conversion fails it returns "Unknown exception".
class UncaughtModelerError : public std::exception {
public:
  UncaughtModelerError(Reference* exception, const Value& thrown);
  UncaughtModelerError(const UncaughtModelerError& other);
  UncaughtModelerError& operator=(const UncaughtModelerError&) = delete;
  ~UncaughtModelerError() override;

  const char* what() const noexcept override;
  Reference* exception() const noexcept { return exception_; }
  const Value& thrown() const noexcept { return thrown_; }

private:
  Reference* exception_;               // counted
  Value thrown_;                       // counted
  mutable VString* message_ = nullptr; // counted once built
};

// True when `error` is an InterruptedError that no handler of the program
// caught; a handler that throws the exception object it caught lets it
// through too.
bool isInterruption(const UncaughtModelerError& error) noexcept;

}  // namespace vorlan
