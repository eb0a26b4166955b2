// Test assembler for the modeler's bytecode.
//
// Builds code segments for machine tests without a compiler, either through
// calls or from text, with labels for jumps (resolved when the code is
// finished), handler records whose ranges are labels, and nested segments
// for OP_CREATE_LAMBDA.
//
//   AssembledCode code = assemble(R"(
//         PUSH_SMALL_INT 0
//         LOCAL_ASSG 1
//     loop:
//         LOCAL_PUSH 1
//         PUSH_SMALL_INT 10
//         LT
//         BRANCH_TRUE_FWD done
//         ...
//         GOTO_BWD loop
//     done: LOCAL_PUSH 1; RETURN
//     HANDLER loop, done, 2, 0   # try start, try end, exception local, stack size
//     COUNTS 3, 1, 0             # locals (receiver included), parameters, upvalues
//   )");
//
// Text syntax: one instruction per line or per ';'-separated piece; "#"
// starts a comment; "name:" binds a label at the next instruction. Opcode
// names are those of the opcode table with or without the "OP_" prefix.
// Operands are separated by blanks or commas: numbers (decimal or 0x hex),
// "true"/"false" for PUSH_BOOL, label names (or raw distances) for jump
// operands. PUSH_INT and PUSH_DOUBLE take the constant itself ("-1",
// "0.1", "nan", "-nan", "inf", "-inf"); PUSH_INT always writes the three-word
// form, PUSH_SMALL_INT the one-word form. HANDLER and COUNTS may appear
// anywhere. Mistakes throw std::invalid_argument naming the line.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"

namespace vorlan::bytecode_test {

struct AssembledCode {
  std::vector<std::uint32_t> words;
  std::vector<HandlerRecord> handlers;  // in the order they were declared
  std::vector<AssembledCode> nested;    // OP_CREATE_LAMBDA's cs operand indexes these
  std::uint32_t localCount = 0;         // receiver and parameters included
  std::uint32_t parameterCount = 0;
  std::uint32_t upvalueCount = 0;
};

struct Label {
  std::uint32_t id;
};

class Assembler {
public:
  Assembler() = default;
  Assembler(const Assembler&) = delete;  // the writer points into code_
  Assembler& operator=(const Assembler&) = delete;

  // A new label, bound later with bind().
  Label newLabel();
  // The label of that name, created on first use (text and calls share them).
  Label label(std::string_view name);
  // Binds a label to the current position; binding twice throws.
  Assembler& bind(Label l);
  Assembler& bind(std::string_view name) { return bind(label(name)); }

  Assembler& emit(Opcode op, std::uint32_t a = 0);
  Assembler& emit(Opcode op, std::uint32_t a, std::uint32_t b);
  // A jump whose distance is fixed when `target` is known; `b` is the second
  // operand of OP_FOR, OP_FOR_EX and OP_POP_N_GOTO_FWD.
  Assembler& jump(Opcode op, Label target, std::uint32_t b = 0);
  Assembler& jump(Opcode op, std::string_view target, std::uint32_t b = 0) {
    return jump(op, label(target), b);
  }
  // OP_PUSH_SMALL_INT or OP_PUSH_INT as the compiler chooses.
  Assembler& pushInt(std::int64_t value);
  // OP_PUSH_INT whatever the value.
  Assembler& pushWideInt(std::int64_t value);
  Assembler& pushDouble(double value);
  Assembler& handler(Label tryStart, Label tryEnd, std::uint32_t exceptionLocal,
                     std::uint32_t stackSize);
  // Adds a nested segment; returns its index for OP_CREATE_LAMBDA.
  std::uint32_t addNested(AssembledCode code);
  // The segment's counts (all 0 unless set).
  Assembler& counts(std::uint32_t locals, std::uint32_t parameters,
                    std::uint32_t upvalues);

  // Assembles text in the syntax described above, after what is already there.
  Assembler& text(std::string_view source);

  std::uint32_t position() const {
    return static_cast<std::uint32_t>(code_.words.size());
  }
  // Resolves every jump and handler; throws std::invalid_argument for a label
  // that was used but never bound.
  AssembledCode finish();

private:
  struct LabelState {
    std::string name;
    bool bound = false;
    std::uint32_t position = 0;
  };
  struct Fixup {
    std::uint32_t at;
    Label target;
  };
  struct PendingHandler {
    Label tryStart, tryEnd;
    std::uint32_t exceptionLocal, stackSize;
  };

  void textLine(std::string_view line, int lineNumber);
  const LabelState& boundLabel(Label l) const;

  AssembledCode code_;
  BytecodeWriter writer_{code_.words};
  std::vector<LabelState> labels_;
  std::map<std::string, std::uint32_t, std::less<>> labelIds_;
  std::vector<Fixup> fixups_;
  std::vector<PendingHandler> handlers_;
};

// Assembler().text(source).finish().
AssembledCode assemble(std::string_view source);

// A new CodeSegment holding `code` (held by the result), its nested segments
// built the same way.
RefPtr<CodeSegment> toCodeSegment(VModeler& modeler, const AssembledCode& code);

}  // namespace vorlan::bytecode_test
