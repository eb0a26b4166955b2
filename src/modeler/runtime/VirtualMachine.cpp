// The machine's state, stack growth and the dispatch loop.
//
// One switch over the opcode byte per instruction, in the manner of Lua's
// luaV_execute: the operand comes from the same word, integer and double
// fast paths run inline, everything that may consult a class or raise an
// error goes through a helper (VmOperators.cpp, VmCalls.cpp). Helpers that
// call class operations copy their operands first: an operation may call
// back into modeler code, which may grow (and so move) the value stack.
#include "modeler/runtime/VirtualMachine.h"

#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/TypeMessages.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

namespace vorlan {

// The cells below base_ are reserved because base_[-1] is read as the running function's cell even
// when no frame is active. They start as nil, so currentSegment finds no function there and
// returns null.
VirtualMachine::VirtualMachine(VModeler& modeler, std::unique_ptr<VmCustomization> customization)
    : modeler_(&modeler), customization_(std::move(customization)) {
  stack_ = new Value[kInitialValueCells];
  stackEnd_ = stack_ + kInitialValueCells;
  top_ = base_ = stack_ + kCellsBelowOutermostFrame;
  frames_.reserve(kInitialFrames);
}

VirtualMachine::~VirtualMachine() {
  // At rest nothing above the reserved cells holds a reference; after an
  // abandoned entry whatever is left is dropped.
  popTo(stack_ + kCellsBelowOutermostFrame);
  // A Value has no destructor that drops its reference, so the cells must already have been
  // emptied by popTo.
  delete[] stack_;
}

void VModeler::MachineDeleter::operator()(VirtualMachine* machine) const noexcept {
  delete machine;
}

// Hands the hooks to a new machine and then runs their install step. The raw pointer is taken
// first because the move empties the unique_ptr; a null customization skips the step. The machine
// is in place before install runs, since install receives the modeler. If install throws, the
// machine is removed again, and the hooks it owns with it, before the exception goes on.
void VModeler::setUpMachine(std::unique_ptr<VmCustomization> customization) {
  VmCustomization* hooks = customization.get();
  machine_.reset(new VirtualMachine(*this, std::move(customization)));
  if (hooks) {
    try {
      hooks->install(*this);
    } catch (...) {
      machine_.reset();
      throw;
    }
  }
}

void VModeler::execute(Value* out) { machine_->execute(out); }

void VModeler::call(Value* out, const Value& callee, const Value* arguments,
                    std::int64_t count) {
  machine_->call(out, callee, arguments, count);
}

// Finds the running code through the function stored just below the frame's first cell. Anything
// other than a user function there, such as nil in the reserved cells, gives null.
CodeSegment* VirtualMachine::currentSegment() const noexcept {
  const Value& f = base_[-1];
  if (!f.isInstanceOf(&modeler_->coreClass(CoreClass::UserFunction))) return nullptr;
  return &static_cast<UserFunction*>(f.asReference())->segment();
}

// The index of the current word in its segment: with ip_ 12 words past the start the result is 12.
// The result 0 is ambiguous, as it stands both for the first word and for no modeler code running.
std::uint32_t VirtualMachine::currentPosition() const noexcept {
  const CodeSegment* segment = currentSegment();
  if (!segment || !ip_) return 0;
  return static_cast<std::uint32_t>(ip_ - segment->words.data());
}

// The flag is set before the relay is called, so whatever the relay wakes finds the request
// pending. The call is made under the lock that setInterruptRelay takes: once that method has
// returned, the previous relay is no longer being called. The mutex is not recursive, so a relay
// must not call either method from interrupt().
void VModeler::requestInterrupt() noexcept {
  const std::lock_guard<std::mutex> lock(interruptLock_);
  interruptPending_.store(true);
  if (interruptRelay_ != nullptr) interruptRelay_->interrupt();
}

VModeler::InterruptRelay* VModeler::setInterruptRelay(InterruptRelay* relay) noexcept {
  const std::lock_guard<std::mutex> lock(interruptLock_);
  // The previous relay is returned so that a caller can put it back later.
  return std::exchange(interruptRelay_, relay);
}

void VirtualMachine::raiseInterrupt() {
  // When takeInterrupt returns false there is nothing to report and execution simply goes on.
  if (modeler_->takeInterrupt()) throw InterruptedError(std::string(kInterruptedMessage));
}

void VirtualMachine::raiseStackOverflow() { throw ModelerError(stackOverflowMessage(kMaxCallDepth)); }

// Replaces the stack by one at least twice as large and rebases every pointer the machine keeps
// into it. Any other pointer or reference to a cell dangles afterwards, so code that may reach
// this must copy values first or form its pointers later. With 8 cells, 6 used and 5 wanted, 8 <=
// 11 doubles the capacity to 16, which is enough.
void VirtualMachine::growStack(std::size_t cells) {
  const std::size_t used = static_cast<std::size_t>(top_ - stack_) + 1;
  std::size_t capacity = static_cast<std::size_t>(stackEnd_ - stack_);
  while (capacity <= used + cells) capacity *= 2;
  Value* fresh = new Value[capacity];
  // The cells are moved bit by bit, so no count changes: the old array is deleted without
  // releasing anything. Cells above top_ are not copied and start as nil.
  std::copy(stack_, stack_ + used, fresh);
  const auto moved = [this, fresh](Value* p) { return fresh + (p - stack_); };
  // The offsets are measured from the old stack_, so all rebasing has to happen before stack_ is
  // overwritten.
  for (FrameRecord& record : frames_) record.base = moved(record.base);
  base_ = moved(base_);
  top_ = moved(top_);
  delete[] stack_;
  stack_ = fresh;
  stackEnd_ = fresh + capacity;
}

// Drops cells from the top down until newTop is the top cell; does nothing when top_ is already
// there or lower. Cells above top_ may keep stale scalars but must never keep a counted reference,
// because pushes overwrite them without a release.
void VirtualMachine::popTo(Value* newTop) {
  while (top_ > newTop) {
    // The cell is emptied and top_ lowered before the release, which may run a destroy operation;
    // by then the stack no longer names the object.
    const Value v = *top_;
    *top_-- = Value::nil();
    releaseValue(v);
  }
}

void VirtualMachine::restoreModule() noexcept { module_ = functionModule(base_[-1]); }

// Undoes a call: drops the callee's cells and restores the caller's base and instruction pointer
// from the last record. The module comes last because it is looked up through the restored base_.
void VirtualMachine::popFrame() {
  popTo(base_ - 2);  // the cells of the frame, then its function
  const FrameRecord record = frames_.back();
  frames_.pop_back();
  base_ = record.base;
  ip_ = record.ip;
  restoreModule();
}

namespace {

std::uint32_t secondOperand(const std::uint32_t* ip) { return wordOperand(ip[1]); }

}  // namespace

void VirtualMachine::execute(Value* out) {
  for (;;) {
    // Counts instructions, not time; the listener is called once in kTickInterval of them. A
    // patched instruction that goes on to its replaced opcode counts once.
    if (++ticks_ == kTickInterval) {
      ticks_ = 0;
      if (listener_) listener_->onTick(*this);
    }
    const std::uint32_t word = *ip_;
    // Not const, unlike the word and its operand, because a patched instruction puts the replaced
    // opcode here and dispatches again.
    std::uint8_t opcode = wordOpcodeByte(word);
    const std::uint32_t a = wordOperand(word);
  dispatch:
    switch (static_cast<Opcode>(opcode)) {
      case Opcode::OP_ADD:
        if (top_[-1].isIntegerKind() && top_[0].isIntegerKind()) {
          // The sum is formed on the unsigned payloads, so overflow wraps: the largest int plus 1
          // gives the smallest. A bool counts as 0 or 1, so true + true is the int 2. Both
          // operands are scalars, so lowering top_ without a release is enough.
          top_[-1] = Value::fromInt(static_cast<std::int64_t>(top_[-1].payload + top_[0].payload));
          --top_;
          ++ip_;
          break;
        }
        // The in-place append is tried first so that building a text piece by piece need not copy
        // it each time. When it returns true the addition is done and the general operator must
        // not run.
        if (!appendInPlace()) binaryOperator(opcode);
        ++ip_;
        break;
      case Opcode::OP_SUB:
        if (top_[-1].isIntegerKind() && top_[0].isIntegerKind()) {
          top_[-1] = Value::fromInt(static_cast<std::int64_t>(top_[-1].payload - top_[0].payload));
          --top_;
          ++ip_;
          break;
        }
        binaryOperator(opcode);
        ++ip_;
        break;
      case Opcode::OP_MUL:
      case Opcode::OP_DIV:
      case Opcode::OP_MOD:
        binaryOperator(opcode);
        ++ip_;
        break;
      case Opcode::OP_POS:
      case Opcode::OP_NEG:
      case Opcode::OP_NOT:
        unaryOperator(opcode);
        ++ip_;
        break;
      case Opcode::OP_AND:
      case Opcode::OP_OR:
        logical(opcode);
        ++ip_;
        break;
      case Opcode::OP_TERNARY:
        ternary();
        ++ip_;
        break;
      case Opcode::OP_LT:
        if (top_[-1].isIntegerKind() && top_[0].isIntegerKind()) {
          // Compares signed values, unlike the wrapping sum above: -1 < 0 holds although the
          // payload of -1 is the largest unsigned number.
          top_[-1] = Value::fromBool(top_[-1].asInt() < top_[0].asInt());
          --top_;
          ++ip_;
          break;
        }
        compare(opcode);
        ++ip_;
        break;
      case Opcode::OP_GT:
      case Opcode::OP_LEQ:
      case Opcode::OP_GEQ:
        compare(opcode);
        ++ip_;
        break;
      case Opcode::OP_EQ:
      case Opcode::OP_NEQ:
        equality(opcode == static_cast<std::uint8_t>(Opcode::OP_NEQ));
        ++ip_;
        break;
      case Opcode::OP_RANGE_INCL:
      case Opcode::OP_RANGE_EXCL:
        range(opcode);
        ++ip_;
        break;
      case Opcode::OP_IS:
        isInstance();
        ++ip_;
        break;
      case Opcode::OP_IS_NIL:
      case Opcode::OP_IS_BOOL:
      case Opcode::OP_IS_INT:
      case Opcode::OP_IS_DOUBLE: {
        const Value v = *top_;
        bool result = false;
        switch (static_cast<Opcode>(opcode)) {
          case Opcode::OP_IS_NIL: result = v.isNil(); break;
          // The wide test: the ints 0 and 1 pass as bools, while 2 does not. In the same way the
          // int test below accepts true and false.
          case Opcode::OP_IS_BOOL: result = v.isBooleanLike(); break;
          case Opcode::OP_IS_INT: result = v.isIntegerKind(); break;
          default: result = v.isDouble(); break;
        }
        *top_ = Value::fromBool(result);
        releaseValue(v);
        ++ip_;
        break;
      }
      case Opcode::OP_TYPEOF: {
        const Value v = *top_;
        // Only a reference has a class object to push; nil, a bool, an int or a double raises a
        // type error.
        if (!v.isReference()) raiseTypeError(*modeler_, typeofMessage(v));
        *top_ = Value::fromReference(v.referenceClass());
        // The class is counted before the operand is released, the order storeValue also keeps.
        retainValue(*top_);
        releaseValue(v);
        ++ip_;
        break;
      }
      case Opcode::OP_MODIFY:
        modify(*top_, a);
        popTo(top_ - 1);
        ++ip_;
        break;
      case Opcode::OP_RETURN: {
        // The result leaves its cell together with the reference the cell held, so popFrame cannot
        // release it with the rest of the frame.
        const Value result = *top_;
        *top_-- = Value::nil();  // moved into `result`
        popFrame();
        // A null instruction pointer in the restored record marks a frame with no modeler code to
        // resume, so the loop ends here. Otherwise ip_ is back on the calling instruction and has
        // to be stepped past it.
        if (!ip_) {
          *out = result;
          return;
        }
        *++top_ = result;  // lands in the callee's cell
        ++ip_;
        break;
      }
      case Opcode::OP_ENTER:
        enterResource(a);
        ++ip_;
        break;
      case Opcode::OP_EXIT:
        exitResource(a);
        ++ip_;
        break;
      case Opcode::OP_INDEX_GET:
      case Opcode::OP_INDEX_GET_DEFAULT:
        indexGet(opcode == static_cast<std::uint8_t>(Opcode::OP_INDEX_GET_DEFAULT));
        ++ip_;
        break;
      case Opcode::OP_INDEX_SET_ASSG:
      case Opcode::OP_INDEX_SET_LINK:
        indexSet(opcode == static_cast<std::uint8_t>(Opcode::OP_INDEX_SET_LINK));
        ++ip_;
        break;
      case Opcode::OP_MEMBER_GET:
      case Opcode::OP_MEMBER_GET_DEFAULT:
      case Opcode::OP_MEMBER_GET_KEEP_SWAP:
        memberGet(static_cast<Opcode>(opcode), a);
        ++ip_;
        break;
      case Opcode::OP_SUPER_TYPE_MEMBER_ID:
        superMember(a);
        ++ip_;
        break;
      case Opcode::OP_MEMBER_SET_ASSG:
      case Opcode::OP_MEMBER_SET_LINK:
        memberSet(a, opcode == static_cast<std::uint8_t>(Opcode::OP_MEMBER_SET_LINK));
        ++ip_;
        break;
      case Opcode::OP_CREATE_LAMBDA:
        createLambda(a, secondOperand(ip_));
        ip_ += 2;
        break;
      case Opcode::OP_PUSH_UPVALUE: {
        const Value& f = base_[-1];
        // Copied before reserve, because f refers to a stack cell and may dangle once the stack
        // has grown.
        const Value u = static_cast<UserFunction*>(f.asReference())->upvalues()[a];
        reserve(1);
        pushCounted(u);
        ++ip_;
        break;
      }
      case Opcode::OP_NEW:
        newInstruction(a);
        // A true result means that ip_ must be left as it is; stepping it as well would skip a
        // word. The same holds for a plain call.
        if (!callInstruction(a)) ++ip_;
        break;
      case Opcode::OP_CALL:
        if (!callInstruction(a)) ++ip_;
        break;
      case Opcode::OP_CALL_VARIADIC:
        callVariadic(a);
        ++ip_;
        break;
      case Opcode::OP_INIT_VARIADIC:
        initVariadic(a);
        ++ip_;
        break;
      case Opcode::OP_PUSH_VARIADIC:
        pushVariadic(a);
        ++ip_;
        break;
      case Opcode::OP_DUP_N: {
        reserve(a);
        // Formed after reserve, which may move the stack. With a = 2 the stack x y becomes x y x
        // y; the copies land above the source cells, so none is overwritten while being read.
        const Value* from = top_ - a + 1;
        for (std::uint32_t i = 0; i < a; ++i) pushCounted(from[i]);
        ++ip_;
        break;
      }
      case Opcode::OP_DUP_N_M: {
        const std::uint32_t below = secondOperand(ip_);
        reserve(a);
        // Copies a cells from beneath the top `below` cells: with a = 1 and below = 2, x y z
        // becomes x y z x.
        const Value* from = top_ - below - a + 1;
        for (std::uint32_t i = 0; i < a; ++i) pushCounted(from[i]);
        ip_ += 2;
        break;
      }
      case Opcode::OP_DUP_BACK:
        reserve(1);
        pushCounted(top_[-1]);
        ++ip_;
        break;
      case Opcode::OP_POP:
        popTo(top_ - 1);
        ++ip_;
        break;
      case Opcode::OP_SWAP:
        std::swap(top_[-1], top_[0]);
        ++ip_;
        break;
      case Opcode::OP_NOOP:
        ++ip_;
        break;
      case Opcode::OP_MAP: {
        reserve(2);
        // Leaves the new map with a counter above it, which the two instructions below use while a
        // map is being filled: it holds the number of nil elements skipped since the last stored
        // one.
        pushCounted(Value::fromReference(VMap::create(&modeler_->mapClass())));
        *++top_ = Value::fromInt(0);
        ++ip_;
        break;
      }
      case Opcode::OP_MAP_SET: {
        top_[-3].checkClass(modeler_->mapClass());
        // The cells are map, counter, key and value from the bottom up. Key and value are popped
        // afterwards and the counter, now on top, is set back to 0; being a scalar, it needs no
        // release.
        static_cast<VMap*>(top_[-3].asReference())->set(top_[-1], top_[0]);
        popTo(top_ - 2);
        *top_ = Value::fromInt(0);
        ++ip_;
        break;
      }
      case Opcode::OP_MAP_ADD: {
        top_[-2].checkClass(modeler_->mapClass());
        const std::int64_t skipped = top_[-1].asInt();
        // A nil element is not stored, only counted. For the elements nil, nil, 7 the counter goes
        // 0, 1, 2, then 7 is added with 2 skipped positions and the counter returns to 0.
        if (top_->isNil()) {
          --top_;
          *top_ = Value::fromInt(skipped + 1);
        } else {
          auto* m = static_cast<VMap*>(top_[-2].asReference());
          if (skipped == 0) {
            m->add(*top_);
          } else {
            m->addAt(*top_, skipped);
          }
          popTo(top_ - 1);
          *top_ = Value::fromInt(0);
        }
        ++ip_;
        break;
      }
      case Opcode::OP_LOCAL_ASSG:
        if (!top_->isReference()) {  // a number or nil is stored as it is, moved
          // The old value is released only after the local holds the new one and the operand is
          // gone from the stack, so a destroy operation never meets a half-finished assignment.
          const Value old = base_[a];
          base_[a] = *top_;
          *top_-- = Value::nil();
          releaseValue(old);
          ++ip_;
          break;
        }
        [[fallthrough]];
      case Opcode::OP_LOCAL_LINK: {
        const Value converted = opcode == static_cast<std::uint8_t>(Opcode::OP_LOCAL_ASSG)
                                    ? assignConverted(*top_)
                                    : linkConverted(*top_);
        // The local takes its reference before the operand is popped. If the conversion returned
        // the operand's own object, popping first could free it.
        storeValue(base_[a], converted);
        popTo(top_ - 1);
        ++ip_;
        break;
      }
      case Opcode::OP_GLOBAL_ASSG:
      case Opcode::OP_GLOBAL_LINK: {
        const Value converted = opcode == static_cast<std::uint8_t>(Opcode::OP_GLOBAL_ASSG)
                                    ? assignConverted(*top_)
                                    : linkConverted(*top_);
        const HeldValue held(converted);  // storeGlobal may refuse
        module_->storeGlobal(a, converted);
        popTo(top_ - 1);
        ++ip_;
        break;
      }
      case Opcode::OP_LOCAL_PUSH:
        reserve(1);
        pushCounted(base_[a]);
        ++ip_;
        break;
      case Opcode::OP_LOCAL_NIL_PUSH:
        reserve(2);
        pushCounted(base_[a]);
        *++top_ = Value::nil();
        ++ip_;
        break;
      case Opcode::OP_LOCAL_PUSH_MANIP:
        if (base_[a].isNil()) {
          // A nil local becomes an empty map before it is pushed, so changes made through the
          // pushed reference reach the variable. The new map then has count 2, one for the local
          // and one for the stack.
          storeValue(base_[a], Value::fromReference(VMap::create(&modeler_->mapClass())));
        }
        reserve(1);
        pushCounted(base_[a]);
        ++ip_;
        break;
      case Opcode::OP_GLOBAL_PUSH:
        reserve(1);
        pushCounted(module_->global(a));
        ++ip_;
        break;
      case Opcode::OP_GLOBAL_NIL_PUSH:
        reserve(2);
        pushCounted(module_->global(a));
        *++top_ = Value::nil();
        ++ip_;
        break;
      case Opcode::OP_GLOBAL_PUSH_MANIP:
        if (module_->global(a).isNil()) {
          // Held during the store, so that the map is freed if storeGlobal throws.
          const RefPtr<VMap> fresh(VMap::create(&modeler_->mapClass()));
          module_->storeGlobal(a, Value::fromReference(fresh.get()));
        }
        reserve(1);
        pushCounted(module_->global(a));
        ++ip_;
        break;
      case Opcode::OP_PUSH_NIL:
        reserve(1);
        *++top_ = Value::nil();
        ++ip_;
        break;
      case Opcode::OP_PUSH_BOOL:
        reserve(1);
        *++top_ = Value::fromBool(a != 0);
        ++ip_;
        break;
      case Opcode::OP_PUSH_SMALL_INT:
        // The operand is unsigned, so this form pushes no negative number.
        reserve(1);
        *++top_ = Value::fromInt(a);
        ++ip_;
        break;
      case Opcode::OP_PUSH_INT:
      case Opcode::OP_PUSH_DOUBLE: {
        reserve(1);
        // The 64-bit payload is put together from the operands of three consecutive words, hence
        // the step of 3. Ints and doubles share this path and differ only in the tag.
        const std::uint64_t bits =
            constantFromOperands(a, wordOperand(ip_[1]), wordOperand(ip_[2]));
        *++top_ = {bits, opcode == static_cast<std::uint8_t>(Opcode::OP_PUSH_INT)
                             ? Value::kTagInt
                             : Value::kTagDouble};
        ip_ += 3;
        break;
      }
      case Opcode::OP_PUSH_STRING:
        reserve(1);
        pushCounted(Value::fromReference(modeler_->symbol(a)));
        ++ip_;
        break;
      case Opcode::OP_FILL_LOCAL_NIL: {
        const std::uint32_t count = secondOperand(ip_);
        // Clears the locals a to a + count - 1 and releases what they held: a = 3 and count = 2
        // clear locals 3 and 4.
        for (std::uint32_t i = 0; i < count; ++i) clearValue(base_[a + i]);
        ip_ += 2;
        break;
      }
      case Opcode::OP_ITERATOR:
        iterator();
        ++ip_;
        break;
      case Opcode::OP_FOR:
      case Opcode::OP_FOR_EX:
        // While the iterator yields, execution goes on after the two words of this instruction. At
        // the end the iterator's cell is popped and the jump is measured from the first word.
        if (forStep(secondOperand(ip_), opcode == static_cast<std::uint8_t>(Opcode::OP_FOR_EX))) {
          ip_ += 2;
        } else {
          popTo(top_ - 1);
          ip_ += a;
        }
        break;
      case Opcode::OP_GOTO_FWD:
        ip_ += a;
        break;
      case Opcode::OP_GOTO_BWD:
        // Each backward jump in this loop polls, so a loop closed by one can be interrupted even
        // if it calls nothing.
        pollInterrupt();
        ip_ -= a;
        break;
      case Opcode::OP_POP_N_GOTO_FWD:
        popTo(top_ - secondOperand(ip_));
        ip_ += a;
        break;
      case Opcode::OP_BRANCH_TRUE_FWD:
      case Opcode::OP_BRANCH_TRUE_BWD:
      case Opcode::OP_BRANCH_FALSE_BWD: {
        if (static_cast<Opcode>(opcode) != Opcode::OP_BRANCH_TRUE_FWD) pollInterrupt();  // loops
        const Value c = *top_;
        // Strict, unlike the jumps below: the int 2, nil or an object is an error here, not a
        // false condition. What passes is a scalar, so top_ can be lowered without a release.
        if (!c.isBooleanLike()) raiseTypeError(*modeler_, branchMessage(c));
        --top_;
        const bool condition = c.payload != 0;
        if (static_cast<Opcode>(opcode) == Opcode::OP_BRANCH_TRUE_FWD) {
          ip_ += condition ? 1 : a;
        } else if (static_cast<Opcode>(opcode) == Opcode::OP_BRANCH_TRUE_BWD) {
          if (condition) ++ip_; else ip_ -= a;
        } else {
          if (condition) ip_ -= a; else ++ip_;
        }
        break;
      }
      case Opcode::OP_JUMP_FWD_IF_TRUE:
      case Opcode::OP_JUMP_FWD_IF_FALSE: {
        const std::uint64_t wanted =
            opcode == static_cast<std::uint8_t>(Opcode::OP_JUMP_FWD_IF_TRUE) ? 1 : 0;
        // The tested value stays on the stack in both cases, and nothing raises an error: true and
        // 1 match the true form, while 5 or an object just falls through to the next word.
        ip_ += top_->isIntegerKind() && top_->payload == wanted ? a : 1;
        break;
      }
      case Opcode::OP_JUMP_FWD_POP_IF_TRUE:
      case Opcode::OP_JUMP_FWD_POP_IF_FALSE: {
        const std::uint64_t wanted =
            opcode == static_cast<std::uint8_t>(Opcode::OP_JUMP_FWD_POP_IF_TRUE) ? 1 : 0;
        // The value is popped only when the jump is taken; otherwise it stays for the code that
        // follows.
        if (top_->isIntegerKind() && top_->payload == wanted) {
          --top_;
          ip_ += a;
        } else {
          ++ip_;
        }
        break;
      }
      case Opcode::OP_THROW:
        // The value stays on the operand stack, alive until the unwinding
        // pops it; the catcher takes its own reference.
        throw Value(*top_);
      case Opcode::OP_RETHROW:
        rethrowValue(*top_);  // an Exception object keeps its stack trace
      case Opcode::OP_PATCHED: {
        const CodeSegment* segment = currentSegment();
        // The record is looked up by word position, so it has to belong to the segment of the
        // running function.
        const PatchRecord* patch = segment ? segment->findPatch(currentPosition()) : nullptr;
        if (!patch) {
          throw ModelerError("Patched instruction without a patch record at position " +
                             std::to_string(currentPosition()));
        }
        const std::uint32_t* at = ip_;
        if (listener_) listener_->onPatchedInstruction(*this, *patch);
        // A listener that has moved ip_ has chosen where to go on, so the replaced instruction is
        // not run.
        if (ip_ != at) break;
        // The operand still comes from the patched word, so a patch may change only the opcode
        // byte and must leave the operand bits as they were.
        opcode = patch->replacedOpcode;
        goto dispatch;
      }
      default:
        throw ModelerError("Invalid instruction word at position " +
                           std::to_string(currentPosition()));
    }
  }
}

}  // namespace vorlan
