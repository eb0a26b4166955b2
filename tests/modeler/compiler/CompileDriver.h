// Test driver of the compiler: replays the calls that the grammar's rule
// actions make, in source order, and runs the result on the machine.
//
//   CompileFixture: a modeler with its machine and module "m" (registered),
//   a Compiler over it (file "test.vn"), helpers to begin and end module
//   functions and to read back the words a segment holds.
//
//   beginFunction("f", {"a", "b"});   // function f(a, b) {
//   emitter().emit(Opcode::OP_LOCAL_PUSH, 1); emitter().returnValue();
//   RefPtr<UserFunction> f = endFunction();  // }
//   EXPECT_EQ(listing(f->segment()), (Lines{"OP_LOCAL_PUSH 1", "OP_RETURN", ...}));
//   call(Value::fromReference(f.get()), {Value::fromInt(2), Value::fromInt(3)});
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "modeler/compiler/CodeEmitter.h"
#include "modeler/compiler/Compiler.h"
#include "modeler/compiler/FunctionCompiler.h"
#include "modeler/compiler/SyntaxError.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VmTestSupport.h"

namespace vorlan::compile_test {

using Lines = std::vector<std::string>;

// The words of a segment, one line per instruction: the opcode's name, then
// the first word's operand when the opcode takes one, then the operand of
// each extension word ("OP_PUSH_INT 0 1 0", "OP_FOR 7 1", "OP_RETURN").
Lines listing(const CodeSegment& segment);
// The same for the segment's nested segment `index`.
Lines nestedListing(const CodeSegment& segment, std::size_t index);

// Public, so that table rows (lambdas over the fixture) can drive it.
class CompileFixture : public vm_test::MachineFixture {
public:
  using MachineFixture::call;
  using MachineFixture::expectAtRest;
  using MachineFixture::global;
  using MachineFixture::hookCalls;
  using MachineFixture::modeler;
  using MachineFixture::module;

  CompileFixture();
  ~CompileFixture() override;

  // The interned String of `text` (borrowed).
  VString* name(std::string_view text) { return modeler.intern(text); }
  // Sets the span that the next emitted words and errors carry.
  void at(std::int32_t firstLine, std::int32_t lastLine, std::int32_t firstColumn,
          std::int32_t lastColumn) {
    compiler->setLocation(SourceLocation{firstLine, lastLine, firstColumn, lastColumn});
  }

  // function name(params) { : a function of `kind` whose destination is the
  // global `name` of "m" (declared when new), pushed, parameters declared.
  FunctionCompiler& beginFunction(std::string_view functionName,
                                  std::initializer_list<std::string_view> parameters = {},
                                  FunctionKind kind = FunctionKind::Function);
  // } : pops and ends the current function; the result, a function of "m"
  // named "m.<name>", is stored in its global and returned.
  RefPtr<UserFunction> endFunction();
  // Ends the current function and returns its segment without making a
  // function of it (for kinds that no global receives).
  RefPtr<CodeSegment> endSegment();

  // The current function's emitter.
  CodeEmitter& emitter() const { return *compiler->currentEmitter(); }

  // The message of the compile error that `action` raises, or "(no error)".
  template <class Action>
  std::string compileError(Action&& action) {
    try {
      action();
    } catch (const yy::parser::syntax_error& e) {
      return e.what();
    }
    return "(no error)";
  }

  // The value of global `globalName` of "m" (nil when there is none).
  Value globalValue(std::string_view globalName);

  std::unique_ptr<Compiler> compiler;
};

}  // namespace vorlan::compile_test
