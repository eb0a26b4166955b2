// Core of the emitter: words, patches, the limits, the function's start and
// end, and the return statements.

#include "modeler/compiler/CodeEmitter.h"

#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/ControlFlow.h"
#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/compiler/PositionTable.h"
#include "modeler/compiler/ScopeTable.h"
#include "modeler/compiler/SyntaxError.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <string>
#include <utility>

namespace vorlan {

std::string limitMessage(std::string_view what, std::uint64_t limit) {
  std::string text = "Maximum number of ";
  text.append(what).append(" reached. Number of ").append(what).append(" cannot exceed ");
  text.append(std::to_string(limit)).append(".");
  return text;
}

CodeEmitter::CodeEmitter(FunctionCompiler& function, Compiler& compiler, CodeSegment& segment,
                         CodeEmitter* enclosing, std::uint32_t wordLimit)
    : function_(&function),
      compiler_(&compiler),
      segment_(&segment),
      enclosing_(enclosing),
      modeler_(&compiler.modeler()),
      module_(&compiler.module()),
      wordLimit_(wordLimit) {
  segment_->retain();
  module_->retain();
  scopes_ = std::make_unique<ScopeTable>(*this, segment, enclosing, *module_);
  loopFlow_ = std::make_unique<LoopFlow>(function, compiler, segment);
  conditionalFlow_ = std::make_unique<ConditionalFlow>(function, compiler, segment);
  exceptionFlow_ = std::make_unique<ExceptionFlow>(function, compiler, segment);
  VString* fileName = compiler.fileName();
  if (fileName != nullptr) fileName->retain();
  if (VString* old = std::exchange(segment.fileName, fileName)) old->release();
  scopes_->openBlock();
  if (function.kind() == FunctionKind::ArrowFunction) {
    scopes_->allocateTemporary();
  } else {
    scopes_->declareLocal(modeler_->intern("this"));
  }
}

CodeEmitter::~CodeEmitter() {
  // The reserve guarantees the room unless the segment was filled by an
  // emission that already failed; such a function is rejected anyway.
  if (static_cast<std::uint64_t>(pc()) + static_cast<std::uint64_t>(reserve_) <= wordLimit_) {
    ending_ = true;
    exitAllResources();
    emitReturnOfNothing();
  }
  exceptionFlow_.reset();
  conditionalFlow_.reset();
  loopFlow_.reset();
  scopes_.reset();  // records the first block's locals and the upvalue names
  module_->release();
  segment_->release();
}

std::uint32_t CodeEmitter::pc() const noexcept {
  return static_cast<std::uint32_t>(segment_->words.size());
}

void CodeEmitter::appendWord(std::uint32_t word) {
  const std::uint64_t n = segment_->words.size();
  const std::uint64_t room = ending_ ? 0 : static_cast<std::uint64_t>(reserve_);
  if (n + 1 + room > wordLimit_) {
    fail(limitMessage("instructions", kMaxCodeWords));
  }
  segment_->words.push_back(word);
  encodeSourcePosition(*segment_, compiler_->location());
  segment_->lastSpan = compiler_->location();
}

void CodeEmitter::checkOperand(Opcode op, std::uint32_t operand) const {
  if (operand < kMaxOperandIndex) return;
  switch (opcodeInfo(op).a) {
    case OperandKind::kLocal:
      fail(limitMessage("local variables", kMaxOperandIndex));
    case OperandKind::kGlobal:
      fail(limitMessage("global variables", kMaxOperandIndex));
    case OperandKind::kSymbol:
      fail(limitMessage("global values (declared constants)", kMaxOperandIndex));
    default:
      return;
  }
}

std::uint32_t CodeEmitter::emit(Opcode op, std::uint32_t operand) {
  checkOperand(op, operand);
  const std::uint32_t at = pc();
  appendWord(makeWord(op, operand & kMaxOperand));
  return at;
}

std::uint32_t CodeEmitter::emitOperandWord(std::uint32_t value) {
  const std::uint32_t at = pc();
  appendWord(makeExtensionWord(value & kMaxOperand));
  return at;
}

std::uint32_t CodeEmitter::patchOperand(std::uint32_t at, std::uint32_t value) {
  if (value >= kMaxJumpDistance) fail(kJumpTooLongMessage);
  std::uint32_t& word = segment_->words.at(at);
  word = (word & 0xFFu) | (value << 8);
  return at;
}

void CodeEmitter::dropLastInstruction() {
  segment_->words.pop_back();
  dropLastSourcePosition(*segment_);
}

std::uint32_t CodeEmitter::symbolId(VString* name) {
  const std::int64_t id = modeler_->symbols().internString(name).id;
  if (id >= kMaxOperandIndex) fail(limitMessage("global values (declared constants)", kMaxOperandIndex));
  return static_cast<std::uint32_t>(id);
}

std::uint32_t CodeEmitter::symbolId(std::string_view name) {
  const std::int64_t id = modeler_->symbols().intern(name).id;
  if (id >= kMaxOperandIndex) fail(limitMessage("global values (declared constants)", kMaxOperandIndex));
  return static_cast<std::uint32_t>(id);
}

void CodeEmitter::declareArgument(VString* name) {
  scopes_->declareLocal(name);
  segment_->parameterCount += 1;
}

void CodeEmitter::emitReturnOfNothing() {
  if (function_->kind() == FunctionKind::Constructor) {
    emit(Opcode::OP_LOCAL_PUSH, 0);  // a constructor returns its receiver
  } else {
    emit(Opcode::OP_PUSH_NIL);
  }
  emit(Opcode::OP_RETURN);
}

void CodeEmitter::returnNothing() {
  exitAllResources();
  emitReturnOfNothing();
}

void CodeEmitter::returnValue() {
  if (function_->kind() == FunctionKind::Constructor) fail("Constructor cannot return a value.");
  exitAllResources();
  emit(Opcode::OP_RETURN);
}

void CodeEmitter::discardValue() { emit(Opcode::OP_POP); }

void CodeEmitter::modifierStatement(std::uint32_t modifier) { emit(Opcode::OP_MODIFY, modifier); }

void CodeEmitter::fail(std::string_view message) const { compiler_->fail(message); }

}  // namespace vorlan
