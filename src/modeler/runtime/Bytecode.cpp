// Opcode table, instruction reader and writer of the modeler's bytecode.
#include "modeler/runtime/Bytecode.h"

#include <bit>
#include <string>

#include "modeler/runtime/ModelerError.h"

namespace vorlan {
namespace {

using K = OperandKind;

// One row per opcode, in opcode order.
constexpr std::array<OpcodeInfo, kOpcodeCount> kOpcodes{{
    {"OP_AND", 1, K::kNone, K::kNone},
    {"OP_OR", 1, K::kNone, K::kNone},
    {"OP_NOT", 1, K::kNone, K::kNone},
    {"OP_TERNARY", 1, K::kNone, K::kNone},
    {"OP_ADD", 1, K::kNone, K::kNone},
    {"OP_SUB", 1, K::kNone, K::kNone},
    {"OP_MUL", 1, K::kNone, K::kNone},
    {"OP_DIV", 1, K::kNone, K::kNone},
    {"OP_MOD", 1, K::kNone, K::kNone},
    {"OP_POS", 1, K::kNone, K::kNone},
    {"OP_NEG", 1, K::kNone, K::kNone},
    {"OP_LT", 1, K::kNone, K::kNone},
    {"OP_GT", 1, K::kNone, K::kNone},
    {"OP_LEQ", 1, K::kNone, K::kNone},
    {"OP_GEQ", 1, K::kNone, K::kNone},
    {"OP_EQ", 1, K::kNone, K::kNone},
    {"OP_NEQ", 1, K::kNone, K::kNone},
    {"OP_RANGE_INCL", 1, K::kNone, K::kNone},
    {"OP_RANGE_EXCL", 1, K::kNone, K::kNone},
    {"OP_IS", 1, K::kNone, K::kNone},
    {"OP_IS_NIL", 1, K::kNone, K::kNone},
    {"OP_IS_BOOL", 1, K::kNone, K::kNone},
    {"OP_IS_INT", 1, K::kNone, K::kNone},
    {"OP_IS_DOUBLE", 1, K::kNone, K::kNone},
    {"OP_TYPEOF", 1, K::kNone, K::kNone},
    {"OP_MODIFY", 1, K::kNumber, K::kNone},
    {"OP_RETURN", 1, K::kNone, K::kNone},
    {"OP_ENTER", 1, K::kLocal, K::kNone},
    {"OP_EXIT", 1, K::kLocal, K::kNone},
    {"OP_INDEX_GET", 1, K::kNone, K::kNone},
    {"OP_INDEX_GET_DEFAULT", 1, K::kNone, K::kNone},
    {"OP_INDEX_SET_ASSG", 1, K::kNone, K::kNone},
    {"OP_INDEX_SET_LINK", 1, K::kNone, K::kNone},
    {"OP_MEMBER_GET", 1, K::kSymbol, K::kNone},
    {"OP_MEMBER_GET_DEFAULT", 1, K::kSymbol, K::kNone},
    {"OP_MEMBER_GET_KEEP_SWAP", 1, K::kSymbol, K::kNone},
    {"OP_SUPER_TYPE_MEMBER_ID", 1, K::kNumber, K::kNone},
    {"OP_MEMBER_SET_ASSG", 1, K::kSymbol, K::kNone},
    {"OP_MEMBER_SET_LINK", 1, K::kSymbol, K::kNone},
    {"OP_CREATE_LAMBDA", 2, K::kCodeSegment, K::kNumber},
    {"OP_PUSH_UPVALUE", 1, K::kUpvalue, K::kNone},
    {"OP_NEW", 1, K::kNumber, K::kNone},
    {"OP_CALL", 1, K::kNumber, K::kNone},
    {"OP_CALL_VARIADIC", 1, K::kLocal, K::kNone},
    {"OP_INIT_VARIADIC", 1, K::kLocal, K::kNone},
    {"OP_PUSH_VARIADIC", 1, K::kLocal, K::kNone},
    {"OP_DUP_N", 1, K::kNumber, K::kNone},
    {"OP_DUP_N_M", 2, K::kNumber, K::kNumber},
    {"OP_DUP_BACK", 1, K::kNone, K::kNone},
    {"OP_POP", 1, K::kNone, K::kNone},
    {"OP_SWAP", 1, K::kNone, K::kNone},
    {"OP_NOOP", 1, K::kNone, K::kNone},
    {"OP_MAP", 1, K::kNone, K::kNone},
    {"OP_MAP_SET", 1, K::kNone, K::kNone},
    {"OP_MAP_ADD", 1, K::kNone, K::kNone},
    {"OP_LOCAL_ASSG", 1, K::kLocal, K::kNone},
    {"OP_GLOBAL_ASSG", 1, K::kGlobal, K::kNone},
    {"OP_LOCAL_LINK", 1, K::kLocal, K::kNone},
    {"OP_GLOBAL_LINK", 1, K::kGlobal, K::kNone},
    {"OP_LOCAL_PUSH", 1, K::kLocal, K::kNone},
    {"OP_LOCAL_NIL_PUSH", 1, K::kLocal, K::kNone},
    {"OP_LOCAL_PUSH_MANIP", 1, K::kLocal, K::kNone},
    {"OP_GLOBAL_PUSH", 1, K::kGlobal, K::kNone},
    {"OP_GLOBAL_NIL_PUSH", 1, K::kGlobal, K::kNone},
    {"OP_GLOBAL_PUSH_MANIP", 1, K::kGlobal, K::kNone},
    {"OP_PUSH_NIL", 1, K::kNone, K::kNone},
    {"OP_PUSH_BOOL", 1, K::kNumber, K::kNone},
    {"OP_PUSH_SMALL_INT", 1, K::kNumber, K::kNone},
    {"OP_PUSH_INT", 3, K::kConstant, K::kNone},
    {"OP_PUSH_DOUBLE", 3, K::kConstant, K::kNone},
    {"OP_PUSH_STRING", 1, K::kSymbol, K::kNone},
    {"OP_FILL_LOCAL_NIL", 2, K::kLocal, K::kNumber},
    {"OP_ITERATOR", 1, K::kNone, K::kNone},
    {"OP_FOR", 2, K::kJumpForward, K::kLocal},
    {"OP_FOR_EX", 2, K::kJumpForward, K::kLocal},
    {"OP_GOTO_FWD", 1, K::kJumpForward, K::kNone},
    {"OP_GOTO_BWD", 1, K::kJumpBackward, K::kNone},
    {"OP_POP_N_GOTO_FWD", 2, K::kJumpForward, K::kNumber},
    {"OP_BRANCH_TRUE_FWD", 1, K::kJumpForward, K::kNone},
    {"OP_BRANCH_TRUE_BWD", 1, K::kJumpBackward, K::kNone},
    {"OP_BRANCH_FALSE_BWD", 1, K::kJumpBackward, K::kNone},
    {"OP_JUMP_FWD_IF_TRUE", 1, K::kJumpForward, K::kNone},
    {"OP_JUMP_FWD_IF_FALSE", 1, K::kJumpForward, K::kNone},
    {"OP_JUMP_FWD_POP_IF_TRUE", 1, K::kJumpForward, K::kNone},
    {"OP_JUMP_FWD_POP_IF_FALSE", 1, K::kJumpForward, K::kNone},
    {"OP_THROW", 1, K::kNone, K::kNone},
    {"OP_RETHROW", 1, K::kNone, K::kNone},
    {"OP_PATCHED", 1, K::kNumber, K::kNone},
}};

// Shared by the error texts so that they all name a place by its word index, counted from 0, and
// not by an instruction number.
std::string wordText(std::uint32_t position) {
  return "word " + std::to_string(position);
}

// Guards the shift by 8 in makeWord and makeExtensionWord: an operand of 2^24 would lose its only
// set bit there and be stored as 0 without notice.
void checkOperand(Opcode op, std::uint32_t operand) {
  if (operand > kMaxOperand) {
    throw ModelerError("Operand " + std::to_string(operand) + " of " +
                       std::string(opcodeInfo(op).name) +
                       " does not fit in 24 bits.");
  }
}

// Ties each emit form to the opcode's row in the table. An instruction written with too few words
// would make BytecodeReader miss its extension word, and one with too many would leave a stray one
// behind.
void checkWords(Opcode op, std::uint8_t words) {
  const OpcodeInfo& info = opcodeInfo(op);
  if (info.words != words) {
    throw ModelerError(std::string(info.name) + " takes " +
                       std::to_string(info.words) + " word(s), not " +
                       std::to_string(words) + ".");
  }
}

}  // namespace

// The opcode number is the row index, so kOpcodes has to follow the order of the Opcode enum
// exactly. There is no range check: a raw byte must pass isOpcodeByte before it is cast and looked
// up here.
const OpcodeInfo& opcodeInfo(Opcode op) {
  return kOpcodes[static_cast<std::size_t>(op)];
}

// Binary and unary forms share a text, so OP_SUB and OP_NEG both give "-". OP_TERNARY and OP_IS
// have no entry and fall to the empty default.
std::string_view operatorText(Opcode op) {
  switch (op) {
    case Opcode::OP_AND: return "&&";
    case Opcode::OP_OR: return "||";
    case Opcode::OP_NOT: return "!";
    case Opcode::OP_ADD:
    case Opcode::OP_POS: return "+";
    case Opcode::OP_SUB:
    case Opcode::OP_NEG: return "-";
    case Opcode::OP_MUL: return "*";
    case Opcode::OP_DIV: return "/";
    case Opcode::OP_MOD: return "%";
    case Opcode::OP_LT: return "<";
    case Opcode::OP_GT: return ">";
    case Opcode::OP_LEQ: return "<=";
    case Opcode::OP_GEQ: return ">=";
    case Opcode::OP_EQ: return "==";
    case Opcode::OP_NEQ: return "!=";
    case Opcode::OP_RANGE_INCL: return "..";
    case Opcode::OP_RANGE_EXCL: return "...";
    default: return {};
  }
}

// Takes the raw operand of OP_MODIFY, so a value outside the known ones still yields printable
// text instead of an exception.
std::string_view modifyStatementName(std::uint32_t modifier) {
  switch (modifier) {
    case 0: return "minimize";
    case 1: return "maximize";
    case 2: return "constraint";
    default: return "(unknown)";
  }
}

// --- Instruction -------------------------------------------------------------

std::int64_t Instruction::intConstant() const {
  // The conversion keeps the bit pattern, so 2^64 - 1 reads back as -1, the reverse of the cast in
  // emitInt.
  return static_cast<std::int64_t>(constant);
}

double Instruction::doubleConstant() const {
  // Reinterprets the bits rather than converting the number: 0x3FF0000000000000 gives 1.0.
  return std::bit_cast<double>(constant);
}

// Reverses jumpDistance. With position 10 and a = 6, a backward jump goes to 4 and a forward one
// to 16. The opcode is not checked: any kind other than kJumpBackward is added.
std::uint32_t Instruction::jumpTarget() const {
  return opcodeInfo(opcode).a == OperandKind::kJumpBackward ? position - a
                                                            : position + a;
}

// --- Reader ------------------------------------------------------------------

Instruction BytecodeReader::next() {
  // position_ moves only at the very end, so when a check below throws, the reader still stands at
  // the offending instruction.
  const std::uint32_t at = position_;
  if (atEnd()) throw ModelerError("No instruction at " + wordText(at) + ".");
  const std::uint8_t byte = wordOpcodeByte(words_[at]);
  // 255 is no opcode byte either, so without this earlier test a stray extension word would be
  // reported as an unknown opcode.
  if (byte == kExtensionByte) {
    throw ModelerError("Stray extension " + wordText(at) + " in the code.");
  }
  if (!isOpcodeByte(byte)) {
    throw ModelerError("Unknown opcode " + std::to_string(byte) + " at " +
                       wordText(at) + ".");
  }
  Instruction ins;
  ins.opcode = static_cast<Opcode>(byte);
  ins.position = at;
  ins.a = wordOperand(words_[at]);
  // Number of words the table expects, against which the words actually present are measured.
  const std::uint32_t declared = opcodeInfo(ins.opcode).words;
  std::uint32_t length = 1;
  // Takes extension words only up to the declared length, so a surplus one is left for the
  // following call to report as stray. OP_PATCHED is declared with one word but hides the real
  // opcode, so it takes up to two. That is unambiguous because no instruction begins with byte
  // 255.
  while (length < 3 && at + length < words_.size() &&
         wordOpcodeByte(words_[at + length]) == kExtensionByte &&
         (ins.opcode == Opcode::OP_PATCHED || length < declared)) {
    ++length;
  }
  // Reached with a short length when the segment ends early or another instruction starts too
  // soon, for example an OP_FOR followed directly by OP_POP. OP_PATCHED is exempt since its true
  // length is not known here.
  if (ins.opcode != Opcode::OP_PATCHED && length < declared) {
    throw ModelerError(std::string(opcodeInfo(ins.opcode).name) + " at " +
                       wordText(at) + " lacks its extension word.");
  }
  ins.length = length;
  if (length > 1) ins.b = wordOperand(words_[at + 1]);
  // Only three-word opcodes have a kConstant operand, and the length check above has passed, so
  // the word at + 2 exists.
  if (opcodeInfo(ins.opcode).a == OperandKind::kConstant) {
    ins.constant = constantFromOperands(ins.a, ins.b, wordOperand(words_[at + 2]));
    // Until here b held the middle 24 bits of the constant; it is cleared because such an
    // instruction has no operand B.
    ins.b = 0;
  }
  position_ = at + length;
  return ins;
}

// An exception from next() passes through, so malformed code yields no partial list. Empty code
// gives an empty vector.
std::vector<Instruction> decodeAll(std::span<const std::uint32_t> words) {
  std::vector<Instruction> out;
  BytecodeReader reader(words);
  while (!reader.atEnd()) out.push_back(reader.next());
  return out;
}

// --- Writer ------------------------------------------------------------------

void BytecodeWriter::append(std::uint32_t word) {
  // Tested before the push, so a segment may hold exactly kMaxCodeWords words, and word positions
  // always fit in 32 bits.
  if (words_.size() >= kMaxCodeWords) {
    throw ModelerError(std::string(kTooManyInstructionsMessage));
  }
  words_.push_back(word);
}

// An opcode without operands still has the operand bits in its word; they are written as 0.
std::uint32_t BytecodeWriter::emit(Opcode op) { return emit(op, 0); }

// Both checks run before anything is appended, so a refused call leaves the code unchanged. As a
// worked case, OP_CALL is number 42, and with a = 2 the word is 42 + 2 * 256 = 554.
std::uint32_t BytecodeWriter::emit(Opcode op, std::uint32_t a) {
  checkWords(op, 1);
  checkOperand(op, a);
  const std::uint32_t at = position();
  append(makeWord(op, a));
  return at;
}

std::uint32_t BytecodeWriter::emit(Opcode op, std::uint32_t a, std::uint32_t b) {
  checkWords(op, 2);
  checkOperand(op, a);
  checkOperand(op, b);
  // Taken before the first append, so it names the opcode word, which is what patchJump expects,
  // and not the extension word.
  const std::uint32_t at = position();
  append(makeWord(op, a));
  append(makeExtensionWord(b));
  return at;
}

std::uint32_t BytecodeWriter::emitConstant(Opcode op, std::uint64_t bits) {
  checkWords(op, 3);
  // Splits the bits from low to high into 24, 24 and 16. No checkOperand is needed, since each
  // piece is already within range. All bits set gives 0xFFFFFF, 0xFFFFFF and 0xFFFF.
  const auto operands = constantOperands(bits);
  const std::uint32_t at = position();
  append(makeWord(op, operands[0]));
  append(makeExtensionWord(operands[1]));
  append(makeExtensionWord(operands[2]));
  return at;
}

std::uint32_t BytecodeWriter::emitInt(std::int64_t value) {
  // 16777215 still takes one word. 16777216 takes three, with operands 0, 1 and 0. Negative values
  // always take the long form, because operands are unsigned.
  if (value >= 0 && value <= std::int64_t{kMaxOperand}) {
    return emit(Opcode::OP_PUSH_SMALL_INT, static_cast<std::uint32_t>(value));
  }
  return emitConstant(Opcode::OP_PUSH_INT, static_cast<std::uint64_t>(value));
}

std::uint32_t BytecodeWriter::emitDouble(double value) {
  // Stores the exact bit pattern, so negative zero survives. 1.0 is written as operands 0, 0 and
  // 0x3FF0.
  return emitConstant(Opcode::OP_PUSH_DOUBLE, std::bit_cast<std::uint64_t>(value));
}

// The distance is always positive or zero, and the opcode alone tells the direction. From word 5
// to word 12 a forward jump gets 7; from 10 to 4 a backward one gets 6. A target equal to `at` is
// accepted and gives 0.
std::uint32_t jumpDistance(Opcode op, std::uint32_t at, std::uint32_t target) {
  const OperandKind kind = opcodeInfo(op).a;
  if (kind != OperandKind::kJumpForward && kind != OperandKind::kJumpBackward) {
    throw ModelerError(std::string(opcodeInfo(op).name) + " is not a jump.");
  }
  const bool forward = kind == OperandKind::kJumpForward;
  // This has to precede the subtraction, which is unsigned and would wrap to a huge distance for a
  // target on the wrong side.
  if (forward ? target < at : target > at) {
    throw ModelerError(std::string(opcodeInfo(op).name) + " at " + wordText(at) +
                       " cannot reach " + wordText(target) + ".");
  }
  const std::uint32_t distance = forward ? target - at : at - target;
  if (distance >= kMaxJumpDistance) {
    throw ModelerError(std::string(kJumpTooLongMessage));
  }
  return distance;
}

// Lets a forward jump be emitted with a provisional operand and completed once its target is
// known.
void BytecodeWriter::patchJump(std::uint32_t at, std::uint32_t target) {
  // at() throws std::out_of_range for a position past the end. The opcode is read back from the
  // word, so the caller need not remember it.
  const std::uint8_t byte = wordOpcodeByte(words_.at(at));
  if (!isOpcodeByte(byte)) {
    throw ModelerError("No instruction starts at " + wordText(at) + ".");
  }
  const Opcode op = static_cast<Opcode>(byte);
  // Only the first word is rewritten, so operand B of OP_FOR or OP_POP_N_GOTO_FWD in the extension
  // word is kept. If jumpDistance throws, the old word stays as it was.
  words_[at] = makeWord(op, jumpDistance(op, at, target));
}

}  // namespace vorlan
