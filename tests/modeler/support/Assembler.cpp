/*
 * Turns assembly text or builder calls into code words, and those into code segments. Text is cut
 * into lines and pieces, and each piece ends in the same calls a test could make directly: bind(),
 * jump(), emit(), handler() or counts(). Jumps are written with distance 0 and remembered, as are
 * handler ranges, because their labels may be bound later. finish() then needs every label used by
 * them to be bound, patches the distances and moves the code out.
 */
#include "modeler/support/Assembler.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include "modeler/runtime/ModelerError.h"

namespace vorlan::bytecode_test {
namespace assembler {

// Returns a view into the same characters, so the source text must outlive it. The cast to
// unsigned char is needed because isspace() is undefined for negative char values.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
    s.remove_prefix(1);
  }
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
    s.remove_suffix(1);
  }
  return s;
}

// The ban on a leading digit is what lets textLine() tell a label from a raw distance: "done" is a
// label, while "12" and "0x1F" are numbers.
bool isIdentifier(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.') {
      return false;
    }
  }
  return true;
}

// Splits at blanks and commas alike, and runs of them count as one separator, so "FOR done, 2" and
// "FOR done 2" both give three tokens. No empty token is produced.
std::vector<std::string_view> tokens(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (std::isspace(static_cast<unsigned char>(s[i])) || s[i] == ',')) {
      ++i;
    }
    const std::size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != ',') {
      ++i;
    }
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

[[noreturn]] void fail(int line, const std::string& what) {
  throw std::invalid_argument("line " + std::to_string(line) + ": " + what);
}

// Reads the sign and the 0x prefix by hand, then the digits as an unsigned magnitude, so "-0x10"
// is -16. The whole token must be consumed: "12x" is refused, and so is a bare "0x".
template <class T>
T parseInteger(std::string_view token, int line) {
  int base = 10;
  std::string_view digits = token;
  bool negative = false;
  if (!digits.empty() && digits.front() == '-') {
    negative = true;
    digits.remove_prefix(1);
  }
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  std::uint64_t magnitude = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
    fail(line, "bad number '" + std::string(token) + "'");
  }
  if constexpr (std::is_signed_v<T>) {
    // A negative number may reach 2^63, one more than a positive one. This limit fits a 64-bit T,
    // the one signed type used here.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63
                                         : std::uint64_t{std::numeric_limits<T>::max()};
    if (magnitude > limit) fail(line, "number out of range '" + std::string(token) + "'");
    // Negated while still unsigned, because negating 2^63 as a signed number would overflow. For
    // magnitude 1 the subtraction wraps to 2^64 - 1, which converts to -1.
    return negative ? static_cast<T>(0 - magnitude) : static_cast<T>(magnitude);
  } else {
    // An unsigned operand refuses any minus sign, even "-0".
    if (negative || magnitude > std::numeric_limits<T>::max()) {
      fail(line, "number out of range '" + std::string(token) + "'");
    }
    return static_cast<T>(magnitude);
  }
}

double parseDouble(std::string_view token, int line) {
  const bool negative = !token.empty() && token.front() == '-';
  const std::string_view body = negative ? token.substr(1) : token;
  if (body == "nan" || body == "inf") {
    const double x = body == "nan" ? std::numeric_limits<double>::quiet_NaN()
                                   : std::numeric_limits<double>::infinity();
    // copysign() rather than a multiplication, so that "-nan" reliably gets its sign bit.
    return std::copysign(x, negative ? -1.0 : 1.0);
  }
  double x = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), x);
  if (ec != std::errc() || end != token.data() + token.size()) {
    fail(line, "bad number '" + std::string(token) + "'");
  }
  return x;
}

std::string upper(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Case does not matter and the prefix is optional: "push_nil" is looked up as "OP_PUSH_NIL". When
// nothing matches, op is left untouched and the caller must not read it.
bool findOpcode(std::string_view mnemonic, Opcode& op) {
  std::string name = upper(mnemonic);
  if (name.rfind("OP_", 0) != 0) name = "OP_" + name;
  for (std::size_t i = 0; i < kOpcodeCount; ++i) {
    if (opcodeInfo(static_cast<Opcode>(i)).name == name) {
      op = static_cast<Opcode>(i);
      return true;
    }
  }
  return false;
}

bool isJumpKind(OperandKind k) {
  return k == OperandKind::kJumpForward || k == OperandKind::kJumpBackward;
}

}  // namespace assembler

using namespace assembler;

// The id is the index into labels_, so entries must never be removed or reordered. The "#0" style
// name serves error messages and is not entered in labelIds_.
Label Assembler::newLabel() {
  const auto id = static_cast<std::uint32_t>(labels_.size());
  labels_.push_back({"#" + std::to_string(id)});
  return {id};
}

Label Assembler::label(std::string_view name) {
  // A name seen before gives the same label, bound or not. This is how a forward jump and the
  // later "name:" meet.
  if (auto it = labelIds_.find(name); it != labelIds_.end()) return {it->second};
  const Label l = newLabel();
  labels_[l.id].name = std::string(name);
  labelIds_.emplace(std::string(name), l.id);
  return l;
}

Assembler& Assembler::bind(Label l) {
  LabelState& state = labels_.at(l.id);
  if (state.bound) {
    throw std::invalid_argument("Label '" + state.name + "' is bound twice.");
  }
  state.bound = true;
  // The position is counted in code words, not instructions, since instructions differ in length.
  state.position = position();
  return *this;
}

Assembler& Assembler::emit(Opcode op, std::uint32_t a) {
  writer_.emit(op, a);
  return *this;
}

Assembler& Assembler::emit(Opcode op, std::uint32_t a, std::uint32_t b) {
  writer_.emit(op, a, b);
  return *this;
}

// Checks the opcode and the label before writing, so a refused call adds no words. For a one-word
// jump, b is not used.
Assembler& Assembler::jump(Opcode op, Label target, std::uint32_t b) {
  if (!isJump(op)) {
    throw std::invalid_argument(std::string(opcodeInfo(op).name) + " is not a jump.");
  }
  (void)labels_.at(target.id);
  const std::uint32_t at =
      opcodeInfo(op).words == 2 ? writer_.emit(op, 0, b) : writer_.emit(op, 0);
  // Remembers what the writer returned for this instruction, so finish() can patch its distance.
  fixups_.push_back({at, target});
  return *this;
}

Assembler& Assembler::pushInt(std::int64_t value) {
  writer_.emitInt(value);
  return *this;
}

Assembler& Assembler::pushWideInt(std::int64_t value) {
  writer_.emitConstant(Opcode::OP_PUSH_INT, static_cast<std::uint64_t>(value));
  return *this;
}

Assembler& Assembler::pushDouble(double value) {
  writer_.emitDouble(value);
  return *this;
}

Assembler& Assembler::handler(Label tryStart, Label tryEnd,
                              std::uint32_t exceptionLocal, std::uint32_t stackSize) {
  handlers_.push_back({tryStart, tryEnd, exceptionLocal, stackSize});
  return *this;
}

Assembler& Assembler::counts(std::uint32_t locals, std::uint32_t parameters,
                             std::uint32_t upvalues) {
  code_.localCount = locals;
  code_.parameterCount = parameters;
  code_.upvalueCount = upvalues;
  return *this;
}

std::uint32_t Assembler::addNested(AssembledCode code) {
  code_.nested.push_back(std::move(code));
  return static_cast<std::uint32_t>(code_.nested.size() - 1);
}

const Assembler::LabelState& Assembler::boundLabel(Label l) const {
  const LabelState& state = labels_.at(l.id);
  if (!state.bound) {
    throw std::invalid_argument("Label '" + state.name + "' is never bound.");
  }
  return state;
}

// Handlers keep their order of declaration. Every label is checked on the way, so an unbound one
// throws before the code is handed over.
AssembledCode Assembler::finish() {
  for (const Fixup& f : fixups_) writer_.patchJump(f.at, boundLabel(f.target).position);
  for (const PendingHandler& h : handlers_) {
    code_.handlers.push_back({boundLabel(h.tryStart).position,
                              boundLabel(h.tryEnd).position, h.exceptionLocal,
                              h.stackSize});
  }
  fixups_.clear();
  handlers_.clear();
  // code_ is a member, so without the explicit move the words and nested segments would be copied.
  return std::move(code_);
}

// Lines are counted from 1 in each call. The comment is cut off before the line is split, so a ';'
// inside a comment does not start a new piece.
Assembler& Assembler::text(std::string_view source) {
  int lineNumber = 0;
  while (!source.empty()) {
    ++lineNumber;
    const std::size_t eol = source.find('\n');
    std::string_view line = source.substr(0, eol);
    source = eol == std::string_view::npos ? std::string_view() : source.substr(eol + 1);
    line = line.substr(0, line.find('#'));
    while (!line.empty()) {
      const std::size_t semi = line.find(';');
      try {
        textLine(line.substr(0, semi), lineNumber);
      } catch (const ModelerError& e) {
        fail(lineNumber, e.message());
      }
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
    }
  }
  return *this;
}

void Assembler::textLine(std::string_view piece, int line) {
  piece = trim(piece);
  // Several labels may precede one instruction: "a: b: RETURN" binds both to the same position. A
  // piece with labels alone is fine too, and binds to whatever comes next.
  for (std::size_t colon; (colon = piece.find(':')) != std::string_view::npos;) {
    const std::string_view name = trim(piece.substr(0, colon));
    if (!isIdentifier(name)) fail(line, "bad label '" + std::string(name) + "'");
    const Label l = label(name);
    // bind() would throw as well, but without the line number.
    if (labels_[l.id].bound) fail(line, "label '" + std::string(name) + "' is bound twice");
    bind(l);
    piece = trim(piece.substr(colon + 1));
  }
  const std::vector<std::string_view> t = tokens(piece);
  if (t.empty()) return;
  const std::size_t given = t.size() - 1;
  auto expect = [&](std::size_t count) {
    if (given != count) {
      fail(line, std::string(t[0]) + " takes " + std::to_string(count) +
                     " operand(s), not " + std::to_string(given));
    }
  };
  auto u24 = [&](std::size_t i) { return parseInteger<std::uint32_t>(t[i], line); };

  if (upper(t[0]) == "HANDLER") {
    expect(4);
    for (std::size_t i = 1; i <= 2; ++i) {
      // Without this check a number here would create a label that text can never bind, and the
      // mistake would surface in finish() with no line.
      if (!isIdentifier(t[i])) fail(line, "bad label '" + std::string(t[i]) + "'");
    }
    handler(label(t[1]), label(t[2]), u24(3), u24(4));
    return;
  }
  if (upper(t[0]) == "COUNTS") {
    expect(3);
    counts(u24(1), u24(2), u24(3));
    return;
  }
  Opcode op;
  if (!findOpcode(t[0], op)) fail(line, "unknown opcode '" + std::string(t[0]) + "'");
  const OpcodeInfo& info = opcodeInfo(op);
  // The next three opcodes take the constant itself as operand, so they skip the generic operand
  // count and number parsing below.
  if (op == Opcode::OP_PUSH_INT) {
    expect(1);
    pushWideInt(parseInteger<std::int64_t>(t[1], line));
  } else if (op == Opcode::OP_PUSH_DOUBLE) {
    expect(1);
    pushDouble(parseDouble(t[1], line));
  } else if (op == Opcode::OP_PUSH_BOOL) {
    expect(1);
    emit(op, t[1] == "true" ? 1 : t[1] == "false" ? 0 : u24(1));
  } else {
    // One operand if the table gives the opcode a first one, plus one for a second word. FOR has
    // both, hence "FOR done, 2". Checking the count first keeps the t[1] and t[2] accesses below
    // in range.
    const std::size_t count = (info.a != OperandKind::kNone) + (info.words == 2);
    expect(count);
    const std::uint32_t b = info.words == 2 ? u24(2) : 0;
    // A jump operand that is not an identifier falls through and is emitted as a raw distance,
    // with no fixup.
    if (isJumpKind(info.a) && isIdentifier(t[1])) {
      jump(op, label(t[1]), b);
    } else if (info.words == 2) {
      emit(op, u24(1), b);
    } else {
      emit(op, count == 0 ? 0 : u24(1));
    }
  }
}

AssembledCode assemble(std::string_view source) {
  Assembler a;
  a.text(source);
  return a.finish();
}

RefPtr<CodeSegment> toCodeSegment(VModeler& modeler, const AssembledCode& code) {
  RefPtr<CodeSegment> segment(CodeSegment::create(modeler));
  segment->words = code.words;
  segment->handlers = code.handlers;
  segment->localCount = code.localCount;
  segment->parameterCount = code.parameterCount;
  segment->upvalueCount = code.upvalueCount;
  // Recurses through the nested code in order, because lambda instructions refer to these segments
  // by index.
  for (const AssembledCode& inner : code.nested) {
    segment->addNested(toCodeSegment(modeler, inner).get());
  }
  return segment;
}

}  // namespace vorlan::bytecode_test
