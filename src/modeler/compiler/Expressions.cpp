// Code of expressions: literals, short-circuit and conditional operators,
// member access and calls.
//
// Operands are always compiled before their operator, so each operation
// here appends the words that follow code already emitted. Two constructs
// need forward jumps patched once the code after them exists:
//
//   a || b   a; OP_JUMP_FWD_IF_TRUE L; b; OP_OR; L:
//   c ? a : b
//            c; OP_JUMP_FWD_IF_FALSE B; a; OP_SWAP; OP_JUMP_FWD_POP_IF_TRUE E;
//         B: b; OP_SWAP; OP_JUMP_FWD_POP_IF_FALSE E; OP_TERNARY; E:
//
// A boolean (or 0/1) condition thus leaves one value without touching the
// other operand; a model expression falls through every jump and OP_OR or
// OP_TERNARY builds the combined expression.
//
// A call rewrites the callee's last instruction into the callee-and-receiver
// pair that OP_CALL expects (a method call keeps its object as receiver), and
// counts its arguments on a stack of call records, innermost last.
#include "modeler/compiler/ClassCompiler.h"
#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/ControlFlow.h"
#include "modeler/compiler/ScopeTable.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VClass.h"

#include <bit>

namespace vorlan {

void CodeEmitter::pushInt(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  if (bits <= kMaxOperand) {
    emit(Opcode::OP_PUSH_SMALL_INT, static_cast<std::uint32_t>(bits));
    return;
  }
  const auto operands = constantOperands(bits);
  emit(Opcode::OP_PUSH_INT, operands[0]);
  emitOperandWord(operands[1]);
  emitOperandWord(operands[2]);
}

void CodeEmitter::pushDouble(double value) {
  const auto operands = constantOperands(std::bit_cast<std::uint64_t>(value));
  emit(Opcode::OP_PUSH_DOUBLE, operands[0]);
  emitOperandWord(operands[1]);
  emitOperandWord(operands[2]);
}

void CodeEmitter::pushString(VString* text) { emit(Opcode::OP_PUSH_STRING, symbolId(text)); }

void CodeEmitter::memberGet(VString* name) { emit(Opcode::OP_MEMBER_GET, symbolId(name)); }

void CodeEmitter::endOr(std::uint32_t jumpPc) {
  emit(Opcode::OP_OR);
  patchOperand(jumpPc, pc() - jumpPc);
}

void CodeEmitter::endAnd(std::uint32_t jumpPc) {
  emit(Opcode::OP_AND);
  patchOperand(jumpPc, pc() - jumpPc);
}

std::uint32_t CodeEmitter::ternaryElse(std::uint32_t firstJump) {
  emit(Opcode::OP_SWAP);
  const std::uint32_t secondJump = emit(Opcode::OP_JUMP_FWD_POP_IF_TRUE, 0);
  patchOperand(firstJump, pc() - firstJump);
  return secondJump;
}

void CodeEmitter::endTernary(std::uint32_t secondJump) {
  emit(Opcode::OP_SWAP);
  const std::uint32_t thirdJump = emit(Opcode::OP_JUMP_FWD_POP_IF_FALSE, 0);
  emit(Opcode::OP_TERNARY);
  patchOperand(secondJump, pc() - secondJump);
  patchOperand(thirdJump, pc() - thirdJump);
}

// The callee's last word becomes its callee-and-receiver form.
void CodeEmitter::emitCallee() {
  const std::uint32_t last = pc() == 0 ? makeWord(Opcode::OP_NOOP, 0) : segment().words.back();
  const std::uint32_t operand = wordOperand(last);
  const std::uint8_t byte = wordOpcodeByte(last);
  const auto replace = [&](Opcode op) {
    dropLastInstruction();
    emit(op, operand);
  };
  switch (isOpcodeByte(byte) ? static_cast<Opcode>(byte) : Opcode::OP_PATCHED) {
    case Opcode::OP_MEMBER_GET: replace(Opcode::OP_MEMBER_GET_KEEP_SWAP); break;
    case Opcode::OP_LOCAL_PUSH: replace(Opcode::OP_LOCAL_NIL_PUSH); break;
    case Opcode::OP_GLOBAL_PUSH: replace(Opcode::OP_GLOBAL_NIL_PUSH); break;
    case Opcode::OP_SUPER_TYPE_MEMBER_ID: {
      const ClassCompiler* cls = compiler().currentClass();
      const VClass* parent = cls ? cls->classObject().superClass() : nullptr;
      // A super constructor runs on the receiver itself, without resolving "this".
      if (parent && operand < parent->memberCount() &&
          parent->member(operand).kind == MemberKind::Constructor) {
        emit(Opcode::OP_LOCAL_PUSH, 0);
      } else {
        pushThis();
      }
      break;
    }
    default: emit(Opcode::OP_PUSH_NIL); break;
  }
}

void CodeEmitter::beginArguments() {
  emitCallee();
  calls_.push_back(CallRecord{});
}

void CodeEmitter::countArgument() { ++calls_.back().argumentCount; }

void CodeEmitter::endCall() {
  emit(Opcode::OP_CALL, calls_.back().argumentCount);
  calls_.pop_back();
}

void CodeEmitter::endNew() {
  emit(Opcode::OP_NEW, calls_.back().argumentCount);
  calls_.pop_back();
}

void CodeEmitter::beginVariadicCall() {
  // The vector's slot is taken before the receiver is pushed, outside the
  // block of the iterations.
  const VariableRef vector = scopes().allocateTemporary();
  emitCallee();
  calls_.push_back(CallRecord{0, vector.index});
  emit(Opcode::OP_INIT_VARIADIC, vector.index);
  emit(Opcode::OP_PUSH_VARIADIC, vector.index);  // the receiver comes first
  scopes().openBlock();
  loopFlow().push(LoopFlowType::START_LOOP);
}

void CodeEmitter::variadicArgument() {
  emit(Opcode::OP_PUSH_VARIADIC, calls_.back().variadicSlot);
}

void CodeEmitter::endVariadicCall() {
  endLoop(Opcode::OP_NOOP);
  emit(Opcode::OP_CALL_VARIADIC, calls_.back().variadicSlot);
  calls_.pop_back();
}

}  // namespace vorlan
