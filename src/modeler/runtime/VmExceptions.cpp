// Entries from native code, the run loop and exception handling.
//
// Native code (the runner, builtins taking callbacks, the optimizer module)
// enters the machine through a stacked state: the depth counter grows, and
// when modeler code was running at the time, a barrier (a frame record plus a
// nil cell, after which ip is none) shields its frames, so that the inner
// run's last OP_RETURN or unwinding stops there. The run loop turns every C++
// exception that leaves execute() into an "Exception" object, records the
// frames of its own run in the object's stack trace, and unwinds frame by
// frame to the first handler record covering the failing instruction. An
// exception that reaches the entry of the run leaves as UncaughtModelerError;
// if the native caller was itself called from modeler code, the enclosing run
// loop takes the same object back, extends its trace with its own frames and
// goes on unwinding there. Each run records only its own frames: they end at
// its entry record, the newest record whose saved ip is none.
#include "modeler/runtime/VirtualMachine.h"

#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <algorithm>
#include <exception>
#include <string>
#include <string_view>

namespace vorlan {

namespace {

constexpr std::string_view kUnknownExceptionText = "(Unknown exception)";
// Trace position of a frame that runs native code.
constexpr std::int64_t kNoPosition = -1;

// Word index of `ip` in the code of `function`, a UserFunction.
std::int64_t positionIn(const Value& function, const std::uint32_t* ip) {
  const auto* f = static_cast<const UserFunction*>(function.asReference());
  return ip - f->segment().words.data();
}

// Appends the frames of the current run to e's trace, innermost first: the
// current position, then each caller's call site down to the run's entry.
void fillStackTrace(VirtualMachine& vm, VException& e) {
  const Value& current = vm.currentFunction();
  if (current.isReference()) {
    const std::uint32_t* ip = vm.ip();
    e.addStackTraceElement(current.asReference(),
                           ip != nullptr ? std::int64_t{vm.currentPosition()} : kNoPosition);
  }
  const std::vector<FrameRecord>& frames = vm.frames();
  for (std::size_t i = frames.size(); i-- > 0;) {
    const FrameRecord& record = frames[i];
    if (record.ip == nullptr) break;  // the run's entry (or a native caller)
    const Value& caller = record.base[-1];
    if (caller.isReference())
      e.addStackTraceElement(caller.asReference(), positionIn(caller, record.ip));
  }
}

RefPtr<VException> exceptionWithText(VModeler& modeler, std::string_view text) {
  RefPtr<VString> s(VString::fromText(&modeler.stringClass(), text));
  return RefPtr<VException>(
      VException::create(modeler, Value::fromReference(s.get()), std::current_exception()));
}

// The "Exception" object for the exception being handled; called inside a
// catch block. UninterruptibleException is not converted: it propagates.
RefPtr<VException> convertCurrentException(VirtualMachine& vm) {
  VModeler& modeler = vm.modeler();
  RefPtr<VException> e;
  try {
    throw;
  } catch (VException* rethrown) {
    return RefPtr<VException>(rethrown);  // its first trace stays
  } catch (const Value& thrown) {
    e = RefPtr<VException>(VException::create(modeler, thrown));
  } catch (const UncaughtModelerError& uncaught) {
    e = RefPtr<VException>(static_cast<VException*>(uncaught.exception()));
  } catch (const std::exception& fault) {
    const char* text = fault.what();
    e = exceptionWithText(modeler, text != nullptr && *text != '\0' ? std::string_view(text)
                                                                    : kUnknownExceptionText);
  } catch (const UninterruptibleException&) {
    throw;
  } catch (...) {
    e = exceptionWithText(modeler, kUnknownExceptionText);
  }
  fillStackTrace(vm, *e);
  return e;
}

// The first handler record of `segment` covering instruction `position`.
const HandlerRecord* findHandler(const CodeSegment& segment, std::uint32_t position) {
  const auto it = std::find_if(segment.handlers.begin(), segment.handlers.end(),
                               [position](const HandlerRecord& h) {
                                 return h.tryStart <= position && position < h.tryEnd;
                               });
  return it == segment.handlers.end() ? nullptr : &*it;
}

// Pops frames until one has a handler covering its instruction, and resumes
// there with e in the handler's local; throws UncaughtModelerError when the
// run's entry is reached first.
void unwind(VirtualMachine& vm, VException& e) {
  if (vm.ip() == nullptr && vm.currentFunction().isReference()) vm.popFrame();  // native frame
  while (vm.ip() != nullptr) {
    const CodeSegment& segment = *vm.currentSegment();
    if (const HandlerRecord* h = findHandler(segment, vm.currentPosition())) {
      Value* operandsEnd = vm.base() + segment.localCount + h->stackSize - 1;
      if (vm.top() > operandsEnd) vm.popTo(operandsEnd);
      vm.ip() = segment.words.data() + h->tryEnd;
      storeValue(vm.base()[h->exceptionLocal], Value::fromReference(&e));
      return;
    }
    vm.popFrame();
  }
  throw UncaughtModelerError(&e, e.value());
}

}  // namespace

bool VirtualMachine::enterStackedState(const Value& callee, const Value* arguments,
                                       std::int64_t count) {
  if (depth_ >= kMaxStackedStates) throw ModelerError(std::string(kStackedStatesMessage));
  checkCallDepth(2);
  auto* function = static_cast<UserFunction*>(callee.asReference());
  const CodeSegment& segment = function->segment();
  const std::size_t locals =
      std::max<std::size_t>(segment.localCount, static_cast<std::size_t>(count) + 1);
  // Allocate first: the state changes only once nothing can fail.
  reserve(locals + 2);
  frames_.reserve(frames_.size() + 2);

  ++depth_;
  const bool barrier = ip_ != nullptr;
  if (barrier) {
    pushFrame();
    *++top_ = Value::nil();
    base_ = top_ + 1;
    ip_ = nullptr;
    module_ = nullptr;
  }
  pushFrame();
  pushCounted(callee);
  pushCounted(arguments[-1]);
  Value* receiver = top_;
  for (std::int64_t i = 0; i < count; ++i) pushCounted(arguments[i]);
  for (std::size_t i = static_cast<std::size_t>(count) + 1; i < locals; ++i) *++top_ = Value::nil();
  base_ = receiver;
  module_ = &function->module();
  ip_ = segment.words.data();
  return barrier;
}

void VirtualMachine::leaveStackedState(bool barrierPushed) {
  // The barrier's record restores the interrupted frame; popping it drops
  // the nil cell just below the barrier's base.
  if (barrierPushed) popFrame();
  --depth_;
}

Value VirtualMachine::run() {
  const std::size_t entryFrames = frames_.size();
  if (listener_) listener_->onRun(*this);
  for (;;) {
    RefPtr<VException> e;
    try {
      Value out;
      execute(&out);
      return out;
    } catch (const UninterruptibleException&) {
      // No handler sees it; only this run's frames are dropped.
      while (frames_.size() >= entryFrames) popFrame();
      throw;
    } catch (...) {
      e = convertCurrentException(*this);
    }
    if (listener_) {
      const std::uint32_t* at = ip_;
      listener_->onException(*this, e.get());
      if (ip_ != at) continue;  // the listener chose where to resume
      unwind(*this, *e);
      listener_->onExceptionHandled(*this, e.get());
    } else {
      unwind(*this, *e);
    }
  }
}

}  // namespace vorlan
