// The modeler's bytecode machine: state, dispatch, operators and calls.
//
// One value stack and one frame stack per modeler. A frame on the value
// stack is, bottom to top: the callee, local 0 (the receiver, nil for a
// plain function), locals 1 .. p (the parameters), locals p+1 .. L-1 (nil on
// entry), then the operand stack. `base` points at local 0; the function of
// any frame is the Value just below its base. The frame stack keeps, per
// active call, the caller's {base, instruction pointer}; a record whose
// instruction pointer is null marks a native caller (a native function, a
// stacked-state barrier or the outermost entry), and an OP_RETURN that
// restores such a record leaves execute().
//
// While an instruction runs, `ip` still points at its first word, so a
// thrown error is attributed to it; a frame record keeps the call
// instruction of its caller. Stacks grow by doubling; every saved base
// follows a moved value stack. The machine counts references only where a
// value is duplicated or dropped: popped values are moved.
//
// Calls from native code (call) check the callee and run it in a stacked
// state; the stacked states, the run loop around execute(), exception
// conversion, unwinding and the listener's calls at run, exception and
// handler time live in VmExceptions.cpp; the dispatch itself calls the
// listener's onTick and onPatchedInstruction.
#pragma once

#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/MapOperations.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/Value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace vorlan {

class VModeler;
class VModule;
class VmCustomization;
class VirtualMachine;

// A caller's saved state: its base (local 0) and the instruction pointer of
// its call instruction; null for a native caller or a barrier.
struct FrameRecord {
  Value* base;
  const std::uint32_t* ip;
};

// Optional observer of the machine (a debugger); none unless a host
// installs one. An operation may move the instruction pointer.
class ExecutionListener {
public:
  virtual ~ExecutionListener() = default;
  virtual void onRun(VirtualMachine& vm) = 0;
  virtual void onPatchedInstruction(VirtualMachine& vm, const PatchRecord& patch) = 0;
  virtual void onTick(VirtualMachine& vm) = 0;
  virtual void onException(VirtualMachine& vm, Reference* exception) = 0;
  virtual void onExceptionHandled(VirtualMachine& vm, Reference* exception) = 0;
};

class VirtualMachine {
public:
  static constexpr std::size_t kInitialValueCells = 128;
  static constexpr std::size_t kInitialFrames = 64;
  static constexpr std::size_t kCellsBelowOutermostFrame = 4;
  static constexpr std::uint32_t kTickInterval = 40000;
  static constexpr int kMaxStackedStates = 50;
  // Frame records (calls of every kind, barriers) that may be active at
  // once; one more raises the stack-overflow fault, which programs can
  // catch. Together with kMaxStackedStates it bounds the native stack too.
  static constexpr std::size_t kMaxCallDepth = 100000;

  // The machine at rest; `customization` may be null (then the link
  // operator and model statements on numbers refuse).
  VirtualMachine(VModeler& modeler, std::unique_ptr<VmCustomization> customization);
  ~VirtualMachine();
  VirtualMachine(const VirtualMachine&) = delete;
  VirtualMachine& operator=(const VirtualMachine&) = delete;

  VModeler& modeler() const noexcept { return *modeler_; }
  VmCustomization* customization() const noexcept { return customization_.get(); }
  std::recursive_mutex& lock() noexcept { return lock_; }

  // --- Running (VirtualMachine.cpp, VmCalls.cpp) ------------------------------

  // Runs from the current instruction until an OP_RETURN restores a frame
  // record without instruction pointer; `out` receives the returned value
  // with the reference the stack held (the caller takes it over). Only the
  // run loop calls it. Errors propagate with ip at the failing instruction.
  void execute(Value* out);

  // Calls `callee` from native code with `count` arguments; the receiver is
  // arguments[-1]. A UserFunction is checked (argument count) and run through
  // enterStackedState / run / leaveStackedState; another reference goes
  // through its class's `call`. `out` receives the result carrying ONE
  // reference (the caller takes it over). An uncaught modeler exception
  // leaves as UncaughtModelerError with the machine back at its entry state.
  void call(Value* out, const Value& callee, const Value* arguments, std::int64_t count);

  // --- Entries and exceptions (VmExceptions.cpp) ------------------------------

  // Run loop: onRun, then execute(); an exception leaving execute() is
  // converted to an "Exception" object and unwound to its handler (execution
  // resumes there) or leaves as UncaughtModelerError. Returns the result of
  // the entry (carrying the stack's reference).
  Value run();
  // Pushes a barrier when ip is set (returns whether it did), then the frame
  // of `callee` (a UserFunction whose argument count was checked) with the
  // receiver arguments[-1] and the counted arguments. `arguments` must not
  // point into the value stack (it may move). Raises "Too many stacked
  // states" at depth kMaxStackedStates.
  bool enterStackedState(const Value& callee, const Value* arguments, std::int64_t count);
  void leaveStackedState(bool barrierPushed);

  // --- State shared with the entry and exception code -------------------------

  Value* stackBegin() const noexcept { return stack_; }
  Value* stackEnd() const noexcept { return stackEnd_; }
  Value*& top() noexcept { return top_; }    // last pushed value
  Value*& base() noexcept { return base_; }  // local 0 of the current frame
  const std::uint32_t*& ip() noexcept { return ip_; }
  std::vector<FrameRecord>& frames() noexcept { return frames_; }
  // The function of the current frame (the Value below base; nil at rest).
  const Value& currentFunction() const noexcept { return base_[-1]; }
  // The current frame's code segment, or null when none runs.
  CodeSegment* currentSegment() const noexcept;
  // Word index of ip in the current segment.
  std::uint32_t currentPosition() const noexcept;
  VModule* currentModule() const noexcept { return module_; }
  int& depth() noexcept { return depth_; }
  ExecutionListener* listener() const noexcept { return listener_; }
  void setListener(ExecutionListener* listener) noexcept { listener_ = listener; }

  // Makes room for `cells` more values above top (grows the value stack by
  // doubling, moving every saved base).
  void reserve(std::size_t cells) {
    if (static_cast<std::size_t>(stackEnd_ - top_) <= cells) growStack(cells);
  }
  // Pushes a copy of `v` (counted); room must have been reserved.
  void pushCounted(const Value& v) noexcept {
    retainValue(v);
    *++top_ = v;
  }
  // Pushes the frame record {base, ip} (growing the frame stack).
  void pushFrame() { frames_.push_back({base_, ip_}); }
  // Throws the stack-overflow ModelerError when `more` frame records would
  // take the frame stack past kMaxCallDepth; changes nothing.
  void checkCallDepth(std::size_t more) const {
    if (frames_.size() + more > kMaxCallDepth) raiseStackOverflow();
  }
  // Releases every cell from base to top and the function below base, then
  // restores base, ip and the current module from the newest frame record and
  // pops it. Top ends at the function's former cell minus one.
  void popFrame();
  // Releases and drops values until top is at `newTop`.
  void popTo(Value* newTop);

private:
  [[noreturn]] static void raiseStackOverflow();
  // At calls and backward jumps: throws InterruptedError for a due
  // interruption request, which it takes; changes nothing else.
  void pollInterrupt() {
    if (modeler_->interruptDue()) raiseInterrupt();
  }
  void raiseInterrupt();
  void growStack(std::size_t cells);
  // Restores the current module from the function below base.
  void restoreModule() noexcept;

  // Operators and class-operation fallbacks (VmOperators.cpp). Each works
  // on the operands at the top of the stack and replaces them by the result.
  void binaryOperator(std::uint8_t opcode);
  // OP_ADD on a String that no one else can see: appends the right operand
  // (a String or a scalar) to the left one in place and pops it. True when
  // it did; false leaves everything to binaryOperator.
  bool appendInPlace();
  void unaryOperator(std::uint8_t opcode);
  void compare(std::uint8_t opcode);
  void equality(bool negate);
  void logical(std::uint8_t opcode);
  void ternary();
  void range(std::uint8_t opcode);
  void isInstance();
  void indexGet(bool withDefault);
  void indexSet(bool link);
  void memberGet(Opcode opcode, std::uint32_t symbol);
  void superMember(std::uint32_t memberIndex);
  void memberSet(std::uint32_t symbol, bool link);
  void iterator();
  // One round of OP_FOR / OP_FOR_EX into `local`: false when exhausted.
  bool forStep(std::uint32_t local, bool withKey);
  void enterResource(std::uint32_t local);
  void exitResource(std::uint32_t local);
  // Assignment and link conversion: the value to store (no reference of its
  // own), or a type error.
  Value assignConverted(Value v);
  Value linkConverted(Value v);
  void modify(Value v, std::uint32_t statement);

  // Calls (VmCalls.cpp).
  // OP_CALL n: true when a user frame was entered (ip is then its first word).
  bool callInstruction(std::uint32_t argumentCount);
  // OP_NEW n: turns class and placeholder into constructor and new instance.
  void newInstruction(std::uint32_t argumentCount);
  void callVariadic(std::uint32_t local);
  void initVariadic(std::uint32_t local);
  void pushVariadic(std::uint32_t local);
  // Runs a native function's entry in a frame of its own and leaves the
  // result in the callee's cell.
  void callNative(Value* callee, std::int64_t count);
  void createLambda(std::uint32_t segmentIndex, std::uint32_t captured);

  VModeler* modeler_;
  std::unique_ptr<VmCustomization> customization_;
  Value* stack_ = nullptr;     // kInitialValueCells at first
  Value* stackEnd_ = nullptr;  // one past the last cell
  Value* top_ = nullptr;
  Value* base_ = nullptr;
  std::vector<FrameRecord> frames_;
  const std::uint32_t* ip_ = nullptr;
  VModule* module_ = nullptr;  // globals of the current function's module
  int depth_ = 0;
  std::uint32_t ticks_ = 0;
  ExecutionListener* listener_ = nullptr;  // not owned
  std::recursive_mutex lock_;
};

// The machine as the FunctionCaller of natives that call modeler code (map
// filter and sort): calls with a nil receiver through VirtualMachine::call,
// after copying the function and the arguments (they may lie in the value
// stack, which the call may move).
class VmFunctionCaller final : public FunctionCaller {
public:
  explicit VmFunctionCaller(VModeler& modeler) noexcept : modeler_(&modeler) {}
  Value call(const Value& function, const Value* arguments, std::int64_t count) override;

private:
  VModeler* modeler_;
};

}  // namespace vorlan
