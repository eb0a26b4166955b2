// Modeler exceptions as objects.
//
// Whatever modeler code throws (any value), and every native fault that
// crosses the machine, reaches a catch block as an object of the core class
// "Exception": the thrown value, the stack trace recorded while the
// exception travelled outwards (innermost frame first) and, for a native
// fault, the native exception it came from. The machine never rethrows that
// native exception itself; it is kept for hosts that want to inspect it.
#pragma once

#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace vorlan {

class VMap;

class VException : public Reference {
public:
  // A new exception of the modeler's class "Exception" holding `thrown`
  // (counted) and `native`, with an empty stack trace. Count 0.
  static VException* create(VModeler& modeler, const Value& thrown,
                            std::exception_ptr native = {});

  // The exception object referenced by `v`, or null when `v` is anything
  // else.
  static VException* fromValue(const Value& v) noexcept;

  // The thrown value, as it was thrown.
  const Value& value() const noexcept { return value_; }
  // A trace keeps at most kKeptInnermost + kKeptOutermost elements: past
  // that, the innermost ones stay and each new element pushes out the
  // oldest of the outermost ones, which is counted as elided. A runaway
  // recursion so records its first and last frames in linear time and
  // bounded memory.
  static constexpr std::size_t kKeptInnermost = 128;
  static constexpr std::size_t kKeptOutermost = 128;

  // Counted elements, innermost frame first; when frames were elided, the
  // first kKeptInnermost are the innermost frames and the others the
  // outermost ones.
  const std::vector<StackTraceElement*>& stackTrace() const noexcept { return trace_; }
  // Frames recorded between the kept innermost and outermost ones.
  std::size_t elidedFrames() const noexcept { return elided_; }
  // The native exception this one was made from, or empty.
  const std::exception_ptr& nativeException() const noexcept { return native_; }

  // Appends an element for `function` (counted; null for native code) at
  // instruction position `position`, line -1 (amortized constant time).
  void addStackTraceElement(Reference* function, std::int64_t position);

  // The class's destroy operation.
  static void destroy(Reference* object);

  // --- Stack traces (StackTraces.cpp) ---
  //
  // The trace text lists the first 16 elements, one per line, as
  // "    at " and the element's printed form, lines joined by "\n" with no
  // final line end; past 16 a last line "    ... N more" counts the
  // elements left out. Empty without elements. When frames were elided, the
  // line "    ... N more" (every frame not listed) is followed by the last
  // 16 elements, so that the outermost frames show too.
  VString* traceText() const;
  // The String form of the thrown value, "\n", then the trace text: the
  // class's toString operation. Count 0.
  VString* text() const;
  // Writes the trace text (never the thrown value) and a line end to the
  // modeler's error stream and flushes it.
  void printStackTrace() const;
  // The Map of the elements (keys 0 to n - 1), built on the first call and
  // kept: every call returns the same Map. Borrowed.
  VMap* stackTraceMap();

private:
  VException(VClass* cls, const Value& thrown, std::exception_ptr native);
  ~VException();

  Value value_;                          // counted
  std::vector<StackTraceElement*> trace_;  // counted
  std::size_t elided_ = 0;
  VMap* traceMap_ = nullptr;             // counted, or null until first read
  std::exception_ptr native_;
};

// Installs the core class "Exception" (its destroy and toString operations,
// the method printStackTrace and the properties value and stackTrace) and
// the class "StackTraceElement" (its toString operation and the properties
// function, lineNumber, fileName and functionName).
void installExceptionClass(VModeler& modeler);

// Writes `text` (through the writer's print operation), a line end, and
// flushes: the writer is the one that the global "stderr" of the modeler's
// io module holds. Defined with the io module, which it loads on first use.
void printErrorStreamLine(VModeler& modeler, const Value& text);

// Throws `v` the way OP_RETHROW does: an "Exception" object as itself (a
// VException*, keeping its stack trace), any other value as a Value. The
// thrown pointer or value carries no reference of its own: the thrower keeps
// `v` alive (in its stack cell) until the machine's run loop has caught it.
[[noreturn]] void rethrowValue(const Value& v);

// A fault that modeler code must never catch (a host ending a run from a
// callback): the machine's run loops let it pass unchanged, without unwinding
// anything, to the native caller. Deliberately not a std::exception, so that
// catch clauses for the library's own faults do not swallow it.
class UninterruptibleException {
public:
  explicit UninterruptibleException(std::string message) : message_(std::move(message)) {}
  const std::string& message() const noexcept { return message_; }

private:
  std::string message_;
};

}  // namespace vorlan
