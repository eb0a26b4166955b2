// The modeler's bytecode: instruction words, opcodes, operands, and the
// writer and reader that the compiler, the machine and the listing share.
//
// A code segment is a vector of 32-bit words. An instruction is one word, or
// one word followed by one or two extension words:
//
//   first word      bits 0-7 opcode (0 to 87)   bits 8-31 operand A (24 bits)
//   extension word  bits 0-7 255                bits 8-31 operand B, or the
//                                               next piece of a constant
//
// Jump distances count words from the first word of the jumping instruction:
// a forward jump by A goes to p + A, a backward one to p - A. The 64-bit
// constants of OP_PUSH_INT and OP_PUSH_DOUBLE take three words: bits 0-23 in
// the first operand, 24-47 in the second and 48-63 in the low 16 bits of the
// third (the upper 8 bits of that operand are ignored when read).
//
// The operand stack effect and meaning of each opcode, in Lua's lopcodes.h
// manner (values bottom to top, "->" separates before from after):
//
//   OP_AND .. OP_MOD            l, r -> x        logical and arithmetic operators
//   OP_NOT, OP_POS, OP_NEG      v -> x           unary operators
//   OP_TERNARY                  a, b, c -> x     c ? a : b
//   OP_LT .. OP_NEQ             l, r -> bool     comparison and equality
//   OP_RANGE_INCL/EXCL          a, b -> range    a..b (b included) / a...b
//   OP_IS                       v, T -> bool     v is an instance of class T
//   OP_IS_NIL .. OP_IS_DOUBLE   v -> bool        value tests
//   OP_TYPEOF                   v -> class
//   OP_MODIFY modifier          v ->             0 minimize, 1 maximize, 2 constraint
//   OP_RETURN                   v -> (caller)
//   OP_ENTER idx                r ->             try-with-resources: r into local idx
//   OP_EXIT idx                 ->               leave the resource of local idx
//   OP_INDEX_GET(_DEFAULT)      c, i -> c[i]
//   OP_INDEX_SET_ASSG/LINK      c, i, v ->       c[i] = v / c[i] <- v
//   OP_MEMBER_GET(_DEFAULT) member      o -> o.member
//   OP_MEMBER_GET_KEEP_SWAP member      o -> o.member, o   (callee, receiver)
//   OP_SUPER_TYPE_MEMBER_ID memberId    C -> f      member of C's super class
//   OP_MEMBER_SET_ASSG/LINK member      o, v ->
//   OP_CREATE_LAMBDA cs, nb_upvalues    u1 .. un -> f   closure over segment cs
//   OP_PUSH_UPVALUE idx         -> u
//   OP_NEW nb_args              C, x, a1 .. an -> object
//   OP_CALL nb_args             f, self, a1 .. an -> result
//   OP_CALL_VARIADIC idx        f -> result      arguments from local idx
//   OP_INIT_VARIADIC idx        ->               local idx = new argument vector
//   OP_PUSH_VARIADIC idx        v ->             append v to local idx
//   OP_DUP_N nb                 x1 .. xn -> x1 .. xn, x1 .. xn
//   OP_DUP_N_M nb, from         y1 .. yn, z1 .. zm -> y.., z.., y1 .. yn
//   OP_DUP_BACK                 a, b -> a, b, a
//   OP_POP, OP_SWAP, OP_NOOP
//   OP_MAP                      -> m, 0          new map and its skip count
//   OP_MAP_SET                  m, s, k, v -> m, 0
//   OP_MAP_ADD                  m, s, v -> m, s' (nil only counts a hole)
//   OP_LOCAL_ASSG/LINK idx      v ->             local idx = v / <- v
//   OP_GLOBAL_ASSG/LINK idx     v ->             global idx = v / <- v
//   OP_LOCAL_PUSH idx           -> v
//   OP_LOCAL_NIL_PUSH idx       -> v, nil        callee and empty receiver
//   OP_LOCAL_PUSH_MANIP idx     -> v             a nil local first gets a new map
//   OP_GLOBAL_PUSH(_NIL, _MANIP) idx            the same for globals
//   OP_PUSH_NIL, OP_PUSH_BOOL value, OP_PUSH_SMALL_INT value (0 .. 2^24-1)
//   OP_PUSH_INT, OP_PUSH_DOUBLE -> x             three-word constants
//   OP_PUSH_STRING idx          -> s             interned string of symbol idx
//   OP_FILL_LOCAL_NIL from, nb_regs              locals from .. from+nb-1 = nil
//   OP_ITERATOR                 v -> it
//   OP_FOR ptr, idx             it -> it | ->    next value into local idx, or
//                                                pop and jump forward by ptr
//   OP_FOR_EX ptr, idx          it -> it | ->    key into idx, value into idx+1
//   OP_GOTO_FWD/BWD ptr
//   OP_POP_N_GOTO_FWD ptr, nb   x1 .. xn ->      drop n, jump forward
//   OP_BRANCH_TRUE_FWD ptr      c ->             false jumps forward
//   OP_BRANCH_TRUE_BWD ptr      c ->             false jumps backward
//   OP_BRANCH_FALSE_BWD ptr     c ->             true jumps backward
//   OP_JUMP_FWD_IF_TRUE/FALSE ptr        c -> c  integer 1 / 0 jumps
//   OP_JUMP_FWD_POP_IF_TRUE/FALSE ptr    c -> | c -> c   the same, dropping c
//   OP_THROW, OP_RETHROW        v ->
//   OP_PATCHED                  an instruction whose opcode byte an execution
//                               listener replaced; the function's patch list
//                               keeps the original opcode
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vorlan {

// Opcode numbers are part of the word format; never reorder.
enum class Opcode : std::uint8_t {
  OP_AND, OP_OR, OP_NOT, OP_TERNARY,
  OP_ADD, OP_SUB, OP_MUL, OP_DIV, OP_MOD, OP_POS, OP_NEG,
  OP_LT, OP_GT, OP_LEQ, OP_GEQ, OP_EQ, OP_NEQ,
  OP_RANGE_INCL, OP_RANGE_EXCL,
  OP_IS, OP_IS_NIL, OP_IS_BOOL, OP_IS_INT, OP_IS_DOUBLE, OP_TYPEOF,
  OP_MODIFY, OP_RETURN, OP_ENTER, OP_EXIT,
  OP_INDEX_GET, OP_INDEX_GET_DEFAULT, OP_INDEX_SET_ASSG, OP_INDEX_SET_LINK,
  OP_MEMBER_GET, OP_MEMBER_GET_DEFAULT, OP_MEMBER_GET_KEEP_SWAP,
  OP_SUPER_TYPE_MEMBER_ID, OP_MEMBER_SET_ASSG, OP_MEMBER_SET_LINK,
  OP_CREATE_LAMBDA, OP_PUSH_UPVALUE,
  OP_NEW, OP_CALL, OP_CALL_VARIADIC, OP_INIT_VARIADIC, OP_PUSH_VARIADIC,
  OP_DUP_N, OP_DUP_N_M, OP_DUP_BACK, OP_POP, OP_SWAP, OP_NOOP,
  OP_MAP, OP_MAP_SET, OP_MAP_ADD,
  OP_LOCAL_ASSG, OP_GLOBAL_ASSG, OP_LOCAL_LINK, OP_GLOBAL_LINK,
  OP_LOCAL_PUSH, OP_LOCAL_NIL_PUSH, OP_LOCAL_PUSH_MANIP,
  OP_GLOBAL_PUSH, OP_GLOBAL_NIL_PUSH, OP_GLOBAL_PUSH_MANIP,
  OP_PUSH_NIL, OP_PUSH_BOOL, OP_PUSH_SMALL_INT, OP_PUSH_INT, OP_PUSH_DOUBLE,
  OP_PUSH_STRING, OP_FILL_LOCAL_NIL,
  OP_ITERATOR, OP_FOR, OP_FOR_EX,
  OP_GOTO_FWD, OP_GOTO_BWD, OP_POP_N_GOTO_FWD,
  OP_BRANCH_TRUE_FWD, OP_BRANCH_TRUE_BWD, OP_BRANCH_FALSE_BWD,
  OP_JUMP_FWD_IF_TRUE, OP_JUMP_FWD_IF_FALSE,
  OP_JUMP_FWD_POP_IF_TRUE, OP_JUMP_FWD_POP_IF_FALSE,
  OP_THROW, OP_RETHROW,
  OP_PATCHED,
};

inline constexpr std::size_t kOpcodeCount = 88;
inline constexpr std::uint8_t kExtensionByte = 255;
inline constexpr std::uint32_t kMaxOperand = 0xFFFFFF;
// Largest code segment, in words.
inline constexpr std::uint32_t kMaxCodeWords = std::uint32_t{1} << 30;
// Jump distances stay strictly below this many words.
inline constexpr std::uint32_t kMaxJumpDistance = 0xFFFFF6;

// What an operand designates; the jump kinds say which way the distance goes.
enum class OperandKind : std::uint8_t {
  kNone,
  kNumber,        // a count, a first index, a modifier, a small value
  kLocal,
  kGlobal,
  kUpvalue,
  kSymbol,        // symbol id of a member name or a string constant
  kCodeSegment,   // index of a nested code segment
  kJumpForward,
  kJumpBackward,
  kConstant,      // 64-bit constant spread over the three words
};

// Static description of an opcode. Operand A lives in the first word; operand
// B, when `words` is 2, in the extension word. A jump distance is always A.
struct OpcodeInfo {
  std::string_view name;  // "OP_ADD"
  std::uint8_t words;     // 1, 2 or 3
  OperandKind a;
  OperandKind b;
};

const OpcodeInfo& opcodeInfo(Opcode op);
// True for the bytes 0 to 87 that name an opcode.
constexpr bool isOpcodeByte(std::uint8_t byte) { return byte < kOpcodeCount; }
constexpr bool isJump(Opcode op) {
  return op == Opcode::OP_FOR || op == Opcode::OP_FOR_EX ||
         (op >= Opcode::OP_GOTO_FWD && op <= Opcode::OP_JUMP_FWD_POP_IF_FALSE);
}

// The operator text of the unary- and binary-operator messages: "&&", "+",
// "...", ...; empty for an opcode that is no operator.
std::string_view operatorText(Opcode op);
// "minimize", "maximize", "constraint" for modifiers 0 to 2, else "(unknown)".
std::string_view modifyStatementName(std::uint32_t modifier);

// --- Words -----------------------------------------------------------------

constexpr std::uint32_t makeWord(Opcode op, std::uint32_t operand) {
  return static_cast<std::uint32_t>(op) | (operand << 8);
}
constexpr std::uint32_t makeExtensionWord(std::uint32_t operand) {
  return kExtensionByte | (operand << 8);
}
constexpr std::uint8_t wordOpcodeByte(std::uint32_t word) {
  return static_cast<std::uint8_t>(word & 0xFF);
}
constexpr std::uint32_t wordOperand(std::uint32_t word) { return word >> 8; }

// The three operands that carry a 64-bit constant, and back.
constexpr std::array<std::uint32_t, 3> constantOperands(std::uint64_t bits) {
  return {static_cast<std::uint32_t>(bits & kMaxOperand),
          static_cast<std::uint32_t>((bits >> 24) & kMaxOperand),
          static_cast<std::uint32_t>(bits >> 48)};
}
constexpr std::uint64_t constantFromOperands(std::uint32_t a, std::uint32_t b,
                                             std::uint32_t c) {
  return (std::uint64_t{a} & kMaxOperand) |
         ((std::uint64_t{b} & kMaxOperand) << 24) |
         ((std::uint64_t{c} & 0xFFFF) << 48);
}

// --- Decoded instructions --------------------------------------------------

// One instruction as read from a code segment.
struct Instruction {
  Opcode opcode = Opcode::OP_NOOP;
  std::uint32_t position = 0;  // word index of the first word
  std::uint32_t length = 1;    // words, extensions included
  std::uint32_t a = 0;         // operand of the first word
  std::uint32_t b = 0;         // operand B of a two-word instruction, else 0
  std::uint64_t constant = 0;  // bits of OP_PUSH_INT / OP_PUSH_DOUBLE

  std::int64_t intConstant() const;
  double doubleConstant() const;
  // Word index a jump goes to; only for opcodes where isJump holds.
  std::uint32_t jumpTarget() const;
};

// Walks a code segment instruction by instruction. An OP_PATCHED word stands
// for an instruction whose length only the patch list knows: it is read with
// the extension words that follow it (b is the first one's operand).
// Malformed code (an unknown opcode byte, a stray extension word, a missing
// extension word) and reading past the end make next() throw ModelerError
// naming the word index.
class BytecodeReader {
public:
  explicit BytecodeReader(std::span<const std::uint32_t> words,
                          std::uint32_t position = 0)
      : words_(words), position_(position) {}

  bool atEnd() const { return position_ >= words_.size(); }
  std::uint32_t position() const { return position_; }
  Instruction next();

private:
  std::span<const std::uint32_t> words_;
  std::uint32_t position_;
};

// Every instruction of a code segment, in order.
std::vector<Instruction> decodeAll(std::span<const std::uint32_t> words);

// --- Writing ---------------------------------------------------------------

// Appends instructions to a word vector it does not own. Each emit returns
// the position of the instruction's first word. Operands above 2^24 - 1 and
// operand counts that do not match the opcode throw ModelerError (they are
// faults of the caller); so does growing past kMaxCodeWords, with the
// compiler's message for too many instructions.
class BytecodeWriter {
public:
  explicit BytecodeWriter(std::vector<std::uint32_t>& words) : words_(words) {}

  std::uint32_t position() const {
    return static_cast<std::uint32_t>(words_.size());
  }

  // A one-word instruction.
  std::uint32_t emit(Opcode op);
  std::uint32_t emit(Opcode op, std::uint32_t a);
  // A two-word instruction (OP_CREATE_LAMBDA, OP_DUP_N_M, OP_FILL_LOCAL_NIL,
  // OP_FOR, OP_FOR_EX, OP_POP_N_GOTO_FWD).
  std::uint32_t emit(Opcode op, std::uint32_t a, std::uint32_t b);
  // OP_PUSH_INT / OP_PUSH_DOUBLE with the given 64 bits.
  std::uint32_t emitConstant(Opcode op, std::uint64_t bits);
  // The compiler's choice: OP_PUSH_SMALL_INT for 0 .. 2^24 - 1, else OP_PUSH_INT.
  std::uint32_t emitInt(std::int64_t value);
  std::uint32_t emitDouble(double value);

  // Points the jump at `at` to word `target`: forward jumps need target >= at,
  // backward ones target <= at; a distance of kMaxJumpDistance words or more
  // throws ModelerError with the compiler's control-flow message.
  void patchJump(std::uint32_t at, std::uint32_t target);

private:
  void append(std::uint32_t word);

  std::vector<std::uint32_t>& words_;
};

// Jump distance from `at` to `target` for a jump opcode, checked as
// BytecodeWriter::patchJump checks it.
std::uint32_t jumpDistance(Opcode op, std::uint32_t at, std::uint32_t target);

// The compiler's refusals.
inline constexpr std::string_view kTooManyInstructionsMessage =
    "Maximum number of instructions reached. Number of instructions cannot "
    "exceed 1073741824.";
inline constexpr std::string_view kJumpTooLongMessage =
    "The maximum number of instructions within a loop or control flow is "
    "reached.";

}  // namespace vorlan
