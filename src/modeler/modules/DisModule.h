// The builtin module "dis": a human-readable listing of a module's globals
// or of a function's bytecode, for people who read the compiler's output.
//
// Its only global (index 0, read-only) is the function disassemble(value),
// which takes exactly one argument, returns nil and writes the listing to
// the writer the io module's stdout global holds at the time of the call
// (the host may have replaced it). Lines are assembled in one StringBuilder,
// emptied before each line, and handed to the writer's writeBuilder; only an
// instruction listing ends with flush, so a module or native-function
// listing may stay buffered on the standard output until its next flush.
//
// A user function's listing (each line shown here after two extra spaces,
// the padding before "; line=" shortened):
//
//   Content of m.g (module 'm'):
//     6 instruction(s), 2 local variable(s), 0 upvalue(s)
//     file: m.vnm, instruction size: 4 bytes
//    T  0: OP_LOCAL_PUSH idx:1 (x)            ; line=3
//       1: OP_PUSH_SMALL_INT value:1          ; line=3
//    C  2: OP_ADD                             ; line=3
//   ...
//
//   Exception handlers:
//     try: 0, catch: 2, exceptionIdx: 2, consistant stack size: 0
//
// Each instruction line is: "B" for a word under a breakpoint else " ";
// "T" or "C" when the first handler record whose try or catch index is the
// word's index starts its try or catch range there, else " "; the index
// right-aligned to column 5 (wider indices as they are); ": "; the opcode
// name and its operand fields; spaces up to column 68; "; line=" and the
// last source line of the word. Extension words are not listed but count in
// the indices and have their own position entries.
#pragma once

#include <cstdint>
#include <string_view>

#include "modeler/runtime/VModule.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class BuiltinFunction;
class CodeSegment;
class StringBuilder;
class UserFunction;
class VModeler;
class VWriter;

class DisModule final : public VModule {
public:
  // The module "dis" with its function. Count 0: the module registry takes
  // the first reference.
  explicit DisModule(VModeler& modeler);

  // Lists `value` on the current standard output: a UserFunction, a
  // BuiltinFunction, an ExternalFunction or a module (by exact class, in
  // that order). Anything else raises ModelerError "A module or a function
  // is expected" before anything is written. Writer errors propagate; what
  // was handed to the writer stays written.
  void disassemble(const Value& value);

  // The listings themselves, written through `builder` to `out`.
  static void listModule(VModule& module, StringBuilder& builder, VWriter& out);
  // `title` is "Builtin function " or "External function "; `name` the
  // function's qualified name and `module` its module.
  static void listNativeFunction(std::string_view title, const Reference& function,
                                 const VString& name, const VModule& module,
                                 StringBuilder& builder, VWriter& out);
  static void listUserFunction(UserFunction& function, StringBuilder& builder, VWriter& out);
  // Every instruction line of `function`, then its exception handlers,
  // then flush.
  static void listInstructions(UserFunction& function, StringBuilder& builder, VWriter& out);

  // The opcode name and operand fields of the instruction whose first word
  // is at `index` (words that follow it are read for the second operand and
  // the constants).
  static void appendInstruction(UserFunction& function, std::uint32_t index,
                                StringBuilder& builder);
  // "(name)" of the first local record of `segment` for register `slot`
  // live at `index`, when it has a non-empty name; else nothing.
  static void appendLocalName(const CodeSegment& segment, std::uint32_t slot,
                              std::uint32_t index, StringBuilder& builder);
  // "(name)" of the first upvalue record for upvalue `slot`.
  static void appendUpvalueName(const CodeSegment& segment, std::uint32_t slot,
                                StringBuilder& builder);
  // "(name)" of global `slot` of `module`, when it exists and is named.
  static void appendGlobalName(const VModule& module, std::uint32_t slot,
                               StringBuilder& builder);
  // "(text)" of symbol `id`, also for an empty text; nothing for an id
  // outside the symbol table.
  static void appendSymbol(VModeler& modeler, std::uint32_t id, StringBuilder& builder);
};

// The modeler's module "dis", made through the builtin-module registry on
// first use.
DisModule& getDisModule(VModeler& modeler);

}  // namespace vorlan
