// Appending instructions to the function under compilation.
//
// The compiler is syntax-directed: there is no syntax tree, the parser's
// rule actions call the emitter in source order and every call appends words
// at once to the code segment of the function being compiled. One emitter
// belongs to each FunctionCompiler; it holds the function's scopes and its
// three control flows, and ends the code with the implicit return when it is
// destroyed.
//
// A word is an opcode in bits 0-7 and a 24-bit operand in bits 8-31; an
// extension word (opcode byte 255) carries a further operand. Each word gets
// the source span current in the Compiler when it is emitted. Jumps are
// emitted with operand 0 and patched once their target is known.
//
// Room for the return: the emitter keeps `reserve` words (2, plus 1 per open
// resource whose exit the end of the function must emit) free below its word
// limit. An emission that would eat into them fails with the
// too-many-instructions message, so every finished segment ends with its
// return.
//
// Sections: the core (this file's first part, CodeEmitter.cpp) and one
// section per compiler part, each defined in that part's .cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/runtime/Bytecode.h"

namespace vorlan {

class CodeSegment;
class Compiler;
class ConditionalFlow;
class ExceptionFlow;
class FunctionCompiler;
class LoopFlow;
class ScopeTable;
class VModeler;
class VModule;
class VString;
enum class AssignmentOperator : std::int32_t;

class CodeEmitter {
public:
  // The emitter of `function` writing into `segment` (counted), whose
  // enclosing function's emitter is `enclosing` (lambdas) or null. Stores
  // the Compiler's file name into the segment, opens the first block and
  // gives slot 0 its meaning ("this", or an anonymous slot for arrow
  // functions). `wordLimit` is the most words the segment may hold
  // (tests lower it).
  CodeEmitter(FunctionCompiler& function, Compiler& compiler, CodeSegment& segment,
              CodeEmitter* enclosing, std::uint32_t wordLimit = kMaxCodeWords);
  // Ends the code: the exits of open resources, then OP_LOCAL_PUSH 0
  // (constructor) or OP_PUSH_NIL, then OP_RETURN; records the function's
  // locals and upvalue names into the segment and releases it.
  ~CodeEmitter();
  CodeEmitter(const CodeEmitter&) = delete;
  CodeEmitter& operator=(const CodeEmitter&) = delete;

  // --- Words -----------------------------------------------------------------

  // Appends one instruction word (operand truncated to 24 bits) with the
  // current span; returns its pc. A local slot, global index or symbol id
  // operand of kMaxOperandIndex or more fails with its limit message.
  std::uint32_t emit(Opcode op, std::uint32_t operand = 0);
  // Appends an extension word (255 | value << 8); returns its pc.
  std::uint32_t emitOperandWord(std::uint32_t value);
  // Replaces bits 8-31 of the word at pc. A value of kMaxJumpDistance or
  // more fails with the control-flow message. Returns pc.
  std::uint32_t patchOperand(std::uint32_t pc, std::uint32_t value);
  // Removes the last word and its position entry; the segment's last span
  // goes back to the span of the word before.
  void dropLastInstruction();
  // Number of words emitted so far (the pc of the next word).
  std::uint32_t pc() const noexcept;
  // The words kept free for the end of the function: 2 plus 1 per open
  // resource (the resource statements add and remove theirs).
  void addReservedWords(std::int32_t delta) noexcept { reserve_ += delta; }

  // The symbol id of `name` in the modeler's table (interned when new),
  // checked against kMaxOperandIndex.
  std::uint32_t symbolId(VString* name);
  std::uint32_t symbolId(std::string_view name);

  // --- The function ------------------------------------------------------------

  // A parameter: the next local, one more declared argument.
  void declareArgument(VString* name);
  // return; : exits of open resources, OP_LOCAL_PUSH 0 in a constructor
  // or OP_PUSH_NIL, then OP_RETURN.
  void returnNothing();
  // return e; after e: "Constructor cannot return a value." in a
  // constructor; else the exits, then OP_RETURN.
  void returnValue();
  // A call, new or super call used as a statement: OP_POP.
  void discardValue();
  // minimize e; (0), maximize e; (1), constraint e; (2) after e.
  void modifierStatement(std::uint32_t modifier);

  // Raises the compile error `message` at the Compiler's current span
  // (yy::parser::syntax_error).
  [[noreturn]] void fail(std::string_view message) const;

  FunctionCompiler& function() const noexcept { return *function_; }
  Compiler& compiler() const noexcept { return *compiler_; }
  CodeSegment& segment() const noexcept { return *segment_; }
  CodeEmitter* enclosing() const noexcept { return enclosing_; }
  VModeler& modeler() const noexcept { return *modeler_; }
  VModule& module() const noexcept { return *module_; }
  ScopeTable& scopes() const noexcept { return *scopes_; }
  LoopFlow& loopFlow() const noexcept { return *loopFlow_; }
  ConditionalFlow& conditionalFlow() const noexcept { return *conditionalFlow_; }
  ExceptionFlow& exceptionFlow() const noexcept { return *exceptionFlow_; }
  std::uint32_t wordLimit() const noexcept { return wordLimit_; }

  // --- Class members and super (ClassCompiler.cpp) ------------------------------

  // Four OP_NOOP kept for the call of the class's field initializer; their
  // pc becomes the current class's initializer call pc.
  void reserveInitializerCall();
  // super(...): the checks of the super constructor call, then the parent's
  // constructor (OP_GLOBAL_PUSH class, OP_SUPER_TYPE_MEMBER_ID). The
  // arguments follow as for any call.
  void beginSuperConstructorCall();
  // After the arguments: fails when this was used before; OP_CALL, then
  // the reserved initializer call.
  void endSuperConstructorCall();
  // super.name before the arguments of a call of the parent's method.
  void superMember(VString* name);

  // --- Scopes and assignment (ScopeTable.cpp) ----------------------------------

  // Ends the innermost block: OP_FILL_LOCAL_NIL over its slots when it is
  // nested two deep or more and holds any, then records its locals.
  void closeBlock();
  // A name used as a value: OP_LOCAL_PUSH, OP_PUSH_UPVALUE or OP_GLOBAL_PUSH.
  void pushVariable(VString* name);
  // "this" as a local or an upvalue (nothing when it resolves to a global).
  void pushThis();
  // name op e; : before e (marks the global assigned, pushes the current
  // value for a compound operator) and after e (the compound opcode, the
  // writability check, the store).
  void beginAssign(VString* name, AssignmentOperator op);
  void endAssign(VString* name, AssignmentOperator op);
  // Composite target: the start (the container, a block and a loop), the
  // steps ([iterator] after the iteration is opened, .member), the operator
  // (drops the last step's read and returns the store word) and the end
  // (the store and the loop's end popping each level's container).
  void beginCompositeAssign(VString* name);
  void beginLocalCompositeAssign(VString* name);
  void iteratedIndex();
  void memberStep(VString* name);
  std::uint32_t compositeAssignOperator(AssignmentOperator op);
  void endCompositeAssign(std::uint32_t storeWord, AssignmentOperator op);

  // --- Expressions and calls (Expressions.cpp) ----------------------------------

  // One call being compiled: its arguments so far and, for a variadic call,
  // the local slot of its argument vector.
  struct CallRecord {
    std::uint32_t argumentCount = 0;
    std::uint32_t variadicSlot = 0;
  };

  // Literals: OP_PUSH_SMALL_INT for 0 .. 2^24 - 1, else the three words of
  // OP_PUSH_INT; OP_PUSH_DOUBLE; OP_PUSH_STRING of the interned string.
  void pushInt(std::int64_t value);
  void pushDouble(double value);
  void pushString(VString* text);
  // a.name: OP_MEMBER_GET of the name's symbol id.
  void memberGet(VString* name);
  // After the right operand of a || b / a && b: OP_OR / OP_AND, the jump
  // emitted after a (at `jumpPc`) patched to the word after it.
  void endOr(std::uint32_t jumpPc);
  void endAnd(std::uint32_t jumpPc);
  // c ? a : b after a (given the pc of the jump emitted after c; returns
  // the pc of the jump over b) and after b.
  std::uint32_t ternaryElse(std::uint32_t firstJump);
  void endTernary(std::uint32_t secondJump);
  // At '(' of a call or new expression: turns the callee just emitted into
  // the callee-and-receiver pair; opens a call record.
  void beginArguments();
  // After each argument of the innermost call.
  void countArgument();
  // At ')': OP_CALL / OP_NEW with the argument count; closes the record.
  void endCall();
  void endNew();
  // f[..](..): before the first '[' (the argument vector, a block and a
  // loop), after each argument, and at ')' (closes the iterations and
  // emits OP_CALL_VARIADIC).
  void beginVariadicCall();
  void variadicArgument();
  void endVariadicCall();
  // The innermost open call. Precondition: one is open.
  CallRecord& innermostCall() noexcept { return calls_.back(); }
  std::size_t openCallCount() const noexcept { return calls_.size(); }

private:
  void emitCallee();  // the receiver half of beginArguments
  std::vector<CallRecord> calls_;  // innermost last

public:
  // --- Control flow (ControlFlow.cpp) -------------------------------------------

  // Opens one iteration after its iterable expression: OP_ITERATOR, the
  // loop variable (name; key and value in consecutive slots; an anonymous
  // slot for a range), an ITERABLE event, OP_FOR / OP_FOR_EX 0 and the slot.
  void beginIteration(VString* name);
  void beginIteration2(VString* key, VString* value);
  void rangeIterator();
  // Closes the innermost loop: a backward jump per iteration (innermost
  // first, each followed by `fill` unless it is OP_NOOP), then patches its
  // exits, breaks, conditions and continues, and closes its block.
  void endLoop(Opcode fill);
  // while: the jump back to the condition, then the loop's end.
  void endWhile();
  // do-while after the condition: OP_BRANCH_FALSE_BWD, then the loop's end.
  void endDoWhile();
  // break; / continue; : the exits of the loop's resources, then the jump
  // (patched when the loop closes). Compile errors outside a loop.
  void breakStatement();
  void continueStatement();
  // OP_EXIT of every with resource entered inside the innermost loop,
  // innermost first.
  void exitResourcesOfLoop();
  // OP_EXIT of every open with resource, innermost first.
  void exitAllResources();
  // if (c) s [else s]: after c, before else, at the end.
  void ifCondition();
  void beginElse();
  void endIf();
  void endIfElse();
  // try s catch (x) s: after catch (x) and at the end (appends the
  // handler record).
  void beginCatch(VString* name);
  void endTryCatch();
  // throw; : pushes the innermost catch variable and rethrows it. A
  // compile error outside a catch block.
  void rethrow();
  // with (x) s after x was pushed, with (x = e) s after e, and the end (the
  // exceptional and normal exits, the handler record).
  void withResource();
  void withResourceNamed(VString* name);
  void endWith();

private:
  void openIteration(Opcode op, std::uint32_t recordedSlot, std::uint32_t operandSlot);
  void enterResource(std::uint32_t slot);

public:

private:
  void appendWord(std::uint32_t word);
  void checkOperand(Opcode op, std::uint32_t operand) const;
  void emitReturnOfNothing();
  void openCompositeTarget();  // scopes and assignment

  FunctionCompiler* function_;
  Compiler* compiler_;
  CodeSegment* segment_;   // counted
  CodeEmitter* enclosing_; // the enclosing function's emitter; outlives this one
  VModeler* modeler_;
  std::unique_ptr<ScopeTable> scopes_;
  std::unique_ptr<LoopFlow> loopFlow_;
  std::unique_ptr<ConditionalFlow> conditionalFlow_;
  std::unique_ptr<ExceptionFlow> exceptionFlow_;
  VModule* module_;        // counted
  std::uint32_t wordLimit_;
  std::int32_t reserve_ = 2;  // words kept free for the end of the function
  bool ending_ = false;       // the end may use the reserved words
};

// The too-many message of a limit: "Maximum number of <what> reached.
// Number of <what> cannot exceed <limit>."
std::string limitMessage(std::string_view what, std::uint64_t limit);

}  // namespace vorlan
