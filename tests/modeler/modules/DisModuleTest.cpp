/*
 * Checks the listings that `dis.disassemble` writes for modules, native functions and compiled
 * functions, down to single columns and line breaks. The fixture sets up a modeler, loads a small
 * program and makes a string writer the io module's stdout, from which `taken()` reads what is new
 * since the last call. Some tests list functions compiled from that program; others build code
 * segments word by word to reach operands, tables and breakpoints that the program does not
 * produce. Where the separate writes, flushes or failures matter, a `RecordingWriter` stands in as
 * the output and logs them in order.
 */
#include "modeler/modules/DisModule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan {
namespace dis_module_test {

constexpr std::string_view kProgram = R"(use dis;
function g(x) {
  return x + 1;
}
function listG() { dis.disassemble(g); }
function assignIt() { dis.disassemble = 1; }
function constants() { return {16777215, 16777216, 9223372036854775807, 0.1, true, "txt"}; }
function loops(a, b) {
  local s = 0;
  for [k, v in a] s = s + v;
  try { s = s / b; } catch (e) { s = -1; }
  return s;
}
function maker(x) { return () => x; }
)";

// A writer that records each hand-over ("w:" and the text) and each flush
// ("f"); it fails with "disk full" on hand-over number `failAt` (1-based).
class RecordingWriter final : public VAbstractWriter {
 public:
  explicit RecordingWriter(VClass* writerClass) : VAbstractWriter(writerClass) {}

  void writeBuilder(const StringBuilder& builder) override {
    // The count goes up before the comparison, so the first hand-over is number 1 and the default
    // `failAt` of 0 never fails. A failing hand-over leaves no event behind, yet it is counted.
    // Clearing `events` does not reset the count.
    if (++handOvers == failAt) throw ModelerError("disk full");
    events.push_back("w:" + std::string(builder.view()));
  }
  void flush() override { events.push_back("f"); }

  std::vector<std::string> events;
  int handOvers = 0;
  int failAt = 0;

 protected:
  // Steps over the whole remaining buffer and records nothing, since events come from
  // `writeBuilder` and `flush` alone.
  void encodeChars(Buffer& chars, bool) override { chars.advance(chars.remaining()); }
  void writeOut() override {}
};

// The address of `object` as a standard stream writes a pointer.
std::string addressText(const void* object) {
  // A string stream starts with the global locale; the classic one keeps the text independent of
  // what the process has set.
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << object;
  return text.str();
}

// `text` padded with spaces to 68 characters, then "; line=" and `line`.
std::string instructionLine(std::string_view text, int line) {
  // The padding counts bytes, so the helper suits ASCII text. "    2: OP_ADD" has 13 characters
  // and gets 55 spaces; a text of 68 or more gets none.
  std::string out(text);
  if (out.size() < 68) out.append(68 - out.size(), ' ');
  return out + "; line=" + std::to_string(line) + "\n";
}

// Words of an instruction of one word and of a constant.
std::uint32_t word(Opcode op, std::uint32_t operand = 0) { return makeWord(op, operand); }
// A 64-bit constant is spread over the operand of the opcode word and two extension words, three
// words in all. That is why the instruction after a constant at index 3 has index 6.
std::vector<std::uint32_t> constantWords(Opcode op, std::uint64_t bits) {
  const auto operands = constantOperands(bits);
  return {makeWord(op, operands[0]), makeExtensionWord(operands[1]),
          makeExtensionWord(operands[2])};
}

// Fixture that owns the modeler and the hand-made segments and functions. Its members are public
// so that the free helper `programLines` can reach them.
class DisModuleTest : public ::testing::Test {
 public:
  DisModuleTest() : io(getIoModule(modeler)), dis(getDisModule(modeler)) {
    // The machine is set up before the program is loaded and run.
    modeler.setUpMachine(nullptr);
    // `taken()` reads this writer, not the current stdout. Tests that make a `RecordingWriter` the
    // stdout check its events and do not call `taken()` afterwards.
    output = new VStringWriter(io.ioClass(IoClass::StringWriter));
    io.defineGlobal(io.stdoutIndex(), Value::fromReference(output));
    const RefPtr<VMemoryInputStream> stream(
        io.newMemoryInputStream(kProgram.data(), kProgram.data() + kProgram.size()));
    // Both names appear in expected headers: "distest" as the module and "distest.vnm" as the
    // file.
    program = &modeler.loadModule("distest", *stream, "distest.vnm");
    // Default module of the hand-made functions. Slot 0 has a name and slot 1 an empty one, so
    // global operands can be tested with a name, without one, and past the end.
    globals = RefPtr<VModule>(new VModule(modeler, "holder"));
    globals->addGlobal(modeler.intern("alpha"), kGlobalDeclared, Value::fromInt(1));
    globals->addGlobal(modeler.intern(""), kGlobalDeclared, Value::nil());
  }

  // The text written to the standard output since the last call (the
  // writer is flushed first when `flush`).
  std::string taken(bool flush = true) {
    // Passing false shows that the listing itself has flushed, because text still held back by the
    // writer would be missing from the result.
    if (flush) output->flush();
    const std::string_view all = output->text();
    // The fresh part is copied into a string because `all` is just a view of the writer's text.
    // Moving `consumed_` to the end makes the next call start after it, so a test can check
    // several listings in turn.
    std::string fresh(all.substr(consumed_));
    consumed_ = all.size();
    return fresh;
  }

  // The message of the error `expression` raises in the program, or
  // "(no error)".
  std::string errorOf(std::string_view expression) {
    try {
      // The result of the expression is dropped. Expressions that list something are run through
      // here too, and "(no error)" then means that the call went through.
      modeler.eval(*program, expression);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }

  // A new segment of `words` with the position table `positions`.
  CodeSegment& segment(std::vector<std::uint32_t> words, std::vector<std::uint8_t> positions = {}) {
    // The fixture keeps the segment alive until the test ends. The returned reference is to the
    // segment itself and not to the vector's element, so it stays valid when later calls make the
    // vector grow.
    segments_.emplace_back(CodeSegment::create(modeler));
    CodeSegment& s = *segments_.back();
    s.words = std::move(words);
    s.sourcePositions = std::move(positions);
    return s;
  }
  // A user function "h" of the module `holder` over `s`.
  UserFunction& function(CodeSegment& s, VModule* module = nullptr) {
    // Held like the segments. Without a module the function belongs to `holder`, whose globals
    // then give the names for global operands.
    functions_.emplace_back(
        UserFunction::create(module ? *module : *globals, modeler.intern("h"), s));
    return *functions_.back();
  }
  void addLocal(CodeSegment& s, std::string_view name, std::uint32_t slot, std::uint32_t start,
                std::uint32_t end) {
    VString* n = modeler.intern(name);
    // The extra reference is for the record added below. A record names its slot from `start` up
    // to but not including `end`: with "x" on 0..5 and "late" on 5..9, both in slot 1, index 5
    // shows "late" and index 9 no name.
    n->retain();
    s.localVariables.push_back({n, slot, start, end});
  }
  void addUpvalue(CodeSegment& s, std::string_view name, std::uint32_t index) {
    VString* n = modeler.intern(name);
    // As for locals, the record gets its own reference to the name.
    n->retain();
    s.upvalueNames.push_back({n, index});
  }
  std::uint32_t symbol(std::string_view text) {
    // Ids are given out by the modeler's symbol table, so expected texts must look them up here
    // and not spell out numbers.
    return static_cast<std::uint32_t>(modeler.symbols().intern(text).id);
  }

  // The opcode name and fields of the instruction at `index`.
  static std::string instructionText(UserFunction& f, std::uint32_t index) {
    VModeler& m = f.modeler();
    // A fresh builder for each call, so the text holds this one instruction, without the index,
    // markers or source line that a full listing adds.
    const RefPtr<StringBuilder> builder(m.coreModule().newStringBuilder());
    DisModule::appendInstruction(f, index, *builder);
    return std::string(builder->view());
  }

  // The instruction lines of `f` only (header and handlers left out).
  std::vector<std::string> instructionLines(UserFunction& f) {
    // The recorder turns each listed line into one event, which saves splitting the text. The
    // header is not part of what `listInstructions` writes.
    const RefPtr<RecordingWriter> recorder(new RecordingWriter(io.ioClass(IoClass::Writer)));
    const RefPtr<StringBuilder> builder(modeler.coreModule().newStringBuilder());
    DisModule::listInstructions(f, *builder, *recorder);
    std::vector<std::string> lines;
    // The last two events are the handler section and the flush, so they are left out. Writing the
    // test as `i + 2 < size` avoids the unsigned wrap that `size - 2` would have with fewer than
    // two events. `substr(2)` removes the "w:" prefix.
    for (std::size_t i = 0; i + 2 < recorder->events.size(); ++i) {
      lines.push_back(recorder->events[i].substr(2));
    }
    return lines;
  }

  // Declared first because `io` and `dis` are initialized from it. Members are destroyed in
  // reverse order, so the segments, functions and `globals` are released while the modeler still
  // exists.
  VModeler modeler;
  IOModule& io;
  DisModule& dis;
  VStringWriter* output = nullptr;  // held by the io module's stdout global
  VModule* program = nullptr;
  RefPtr<VModule> globals;

 private:
  std::vector<RefPtr<CodeSegment>> segments_;
  std::vector<RefPtr<UserFunction>> functions_;
  std::size_t consumed_ = 0;
};

// The module is a builtin with the one read-only function disassemble.
TEST_F(DisModuleTest, ModuleDeclaresDisassembleAsItsOnlyGlobal) {
  // Loading by name must give the same module object that the fixture got from `getDisModule`, not
  // a second one.
  EXPECT_EQ(&loadBuiltinModule(modeler, "dis"), &dis);
  EXPECT_EQ(dis.name(), "dis");
  ASSERT_EQ(dis.globalCount(), 1u);
  EXPECT_EQ(dis.globalName(0)->view(), "disassemble");
  EXPECT_EQ(dis.globalFlags(0), kGlobalReadOnly);
  ASSERT_TRUE(dis.global(0).isInstanceOf(&modeler.coreClass(CoreClass::BuiltinFunction)));
  const auto* f = static_cast<BuiltinFunction*>(dis.global(0).asReference());
  EXPECT_EQ(f->name()->view(), "dis.disassemble");
  EXPECT_EQ(&f->module(), &dis);
  // The assignment compiles, otherwise the fixture could not load the program; it is refused when
  // `assignIt` runs.
  EXPECT_EQ(errorOf("assignIt()"),
            "The class, function or global variable 'disassemble' for the module 'dis' is "
            "readonly and cannot be modified.");
}

// Values that are neither a module nor a function, and wrong argument
// counts, are refused before anything is written.
TEST_F(DisModuleTest, RefusesOtherValuesAndArgumentCounts) {
  // The rows include near misses: a map that contains a function, a range, and a string that
  // spells a function's name. None of them may be taken for the function itself.
  const struct {
    std::string_view call;
    std::string_view message;
  } rows[] = {
      {"dis.disassemble(3)", "A module or a function is expected"},
      {"dis.disassemble(nil)", "A module or a function is expected"},
      {"dis.disassemble(true)", "A module or a function is expected"},
      {"dis.disassemble(2.5)", "A module or a function is expected"},
      {"dis.disassemble(\"g\")", "A module or a function is expected"},
      {"dis.disassemble({g})", "A module or a function is expected"},
      {"dis.disassemble(1..3)", "A module or a function is expected"},
      {"dis.disassemble()", "1 argument(s) were expected but 0 were provided."},
      {"dis.disassemble(g, g)", "1 argument(s) were expected but 2 were provided."},
  };
  for (const auto& row : rows) {
    const std::string message = errorOf(row.call);
    // The text may go on after the first line, so the comparison stops at the first line break.
    EXPECT_EQ(message.substr(0, message.find('\n')), row.message) << row.call;
    EXPECT_EQ(taken(), "") << row.call;
  }
}

// A module lists its name, its global count and each global with its name
// and the type of its value.
TEST_F(DisModuleTest, ModuleListingNamesEveryGlobalAndItsType) {
  const RefPtr<VModule> m(new VModule(modeler, "things"));
  // The six globals differ in value type and cover three kinds of flags. The flags do not show in
  // the listing, and an empty name is printed as "(no name)".
  m->addGlobal(modeler.intern(""), kGlobalDeclared, Value::fromBool(true));
  m->addGlobal(modeler.intern("count"), kGlobalAssigned, Value::fromInt(3));
  m->addGlobal(modeler.intern("ratio"), kGlobalDeclared, Value::fromDouble(2.5));
  m->addGlobal(modeler.intern("unset"), kGlobalDeclared, Value::nil());
  m->addGlobal(modeler.intern("text"), kGlobalDeclared,
               Value::fromReference(modeler.intern("abc")));
  m->addGlobal(modeler.intern("f"), kGlobalReadOnly, dis.global(0));
  // Calls the C++ method directly; the last part of the test goes through the language instead and
  // expects the same layout.
  dis.disassemble(Value::fromReference(m.get()));
  EXPECT_EQ(taken(),
            "Module 'things':\n"
            " 6 global register(s)\n"
            "    #0 : (no name), type : bool\n"
            "    #1 : count, type : int\n"
            "    #2 : ratio, type : double\n"
            "    #3 : unset, type : nil\n"
            "    #4 : text, type : String\n"
            "    #5 : f, type : BuiltinFunction\n");

  // A module without globals still gets its two header lines, with the count 0 and nothing after
  // them.
  const RefPtr<VModule> empty(new VModule(modeler, "empty"));
  dis.disassemble(Value::fromReference(empty.get()));
  EXPECT_EQ(taken(), "Module 'empty':\n 0 global register(s)\n");

  EXPECT_EQ(errorOf("dis.disassemble(dis)"), "(no error)");
  EXPECT_EQ(taken(),
            "Module 'dis':\n 1 global register(s)\n    #0 : disassemble, type : BuiltinFunction\n");
}

// Builtin and external functions name their module and the object's address.
TEST_F(DisModuleTest, NativeFunctionsNameTheirModuleAndAddress) {
  const Value builtin = dis.global(0);
  dis.disassemble(builtin);
  const std::string builtinText = taken();
  EXPECT_EQ(builtinText, "Builtin function dis.disassemble (module 'dis'):\n  entry point: " +
                             addressText(builtin.asReference()) + "\n");
  // `addressText` would follow a change of format on both sides of the comparison above, so the
  // "0x" prefix is checked on its own. The offset 3 skips the line break and the two spaces of
  // indentation.
  EXPECT_EQ(builtinText.find("entry point: 0x"), builtinText.find('\n') + 3) << builtinText;

  // The host function is an empty lambda without captures, as it is listed and never called.
  const RefPtr<ExternalFunction> external(ExternalFunction::create(
      *program, modeler.intern("hostSum"),
      [](Value*, VModeler&, Value*, std::int64_t, void*, void*) {}, nullptr, nullptr));
  dis.disassemble(Value::fromReference(external.get()));
  EXPECT_EQ(taken(), "External function hostSum (module 'distest'):\n  entry point: " +
                         addressText(external.get()) + "\n");
}

// A compiled function: the header, one line per instruction with its
// source line, and no handler.
TEST_F(DisModuleTest, CompiledFunctionListsItsInstructionsAndSourceLines) {
  EXPECT_EQ(errorOf("listG()"), "(no error)");
  EXPECT_EQ(taken(false),
            "Content of distest.g (module 'distest'):\n"
            "  6 instruction(s), 2 local variable(s), 0 upvalue(s)\n"
            "  file: distest.vnm, instruction size: 4 bytes\n" +
                instructionLine("    0: OP_LOCAL_PUSH idx:1 (x)", 3) +
                instructionLine("    1: OP_PUSH_SMALL_INT value:1", 3) +
                instructionLine("    2: OP_ADD", 3) + instructionLine("    3: OP_RETURN", 3) +
                instructionLine("    4: OP_PUSH_NIL", 4) + instructionLine("    5: OP_RETURN", 4) +
                "\nException handlers: \n  (none)\n");
}

// The lines of the compiled function `name` of the program, without the
// header and the handler section.
std::vector<std::string> programLines(DisModuleTest& t, std::string_view name) {
  std::uint32_t index = 0;
  // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void and
  // this one returns the lines.
  EXPECT_TRUE(t.program->findGlobal(t.modeler.intern(name), index)) << name;
  auto& f = *static_cast<UserFunction*>(t.program->global(index).asReference());
  return t.instructionLines(f);
}

// The text of a line between ": " and the padding.
std::string instructionOf(const std::string& line) {
  // The first ": " is the one after the index, so later colons in operand fields do no harm. The
  // search for the end runs backwards from just before "; line=" over the padding, so "    2:
  // OP_ADD", its spaces and "; line=3" give "OP_ADD".
  const std::size_t start = line.find(": ") + 2;
  const std::size_t end = line.find_last_not_of(' ', line.find("; line=") - 1);
  return line.substr(start, end + 1 - start);
}

// Integer constants up to 2^24 - 1 take one word, larger ones three; the
// extension words are not listed but count in the indices.
TEST_F(DisModuleTest, CompiledConstantsTakeTheirForms) {
  const std::vector<std::string> lines = programLines(*this, "constants");
  std::vector<std::string> texts;
  // The first six characters are the index column with its colon. Keeping them shows the jumps
  // from 3 to 6, 7 to 10 and 11 to 14, where two extension words follow each constant.
  for (const std::string& line : lines) texts.push_back(line.substr(0, 6) + instructionOf(line));
  // 16777215 is 2^24 - 1, the largest operand of a single word; 16777216 is the first integer to
  // need the three-word form. The double takes three words whatever its value, while the bool and
  // the string fit in one. The string's operand is a symbol id, so it is looked up.
  const std::vector<std::string> expected = {
      "    0:OP_MAP",
      "    1:OP_PUSH_SMALL_INT value:16777215",
      "    2:OP_MAP_ADD",
      "    3:OP_PUSH_INT value:16777216",
      "    6:OP_MAP_ADD",
      "    7:OP_PUSH_INT value:9223372036854775807",
      "   10:OP_MAP_ADD",
      "   11:OP_PUSH_DOUBLE value:0.1",
      "   14:OP_MAP_ADD",
      "   15:OP_PUSH_BOOL value:true",
      "   16:OP_MAP_ADD",
      "   17:OP_PUSH_STRING idx:" + std::to_string(symbol("txt")) + " (txt)",
      "   18:OP_MAP_ADD",
      "   19:OP_POP",
      "   20:OP_RETURN",
      "   21:OP_PUSH_NIL",
      "   22:OP_RETURN",
  };
  EXPECT_EQ(texts, expected);
}

// A compiled loop and try statement: the iteration names its key and value
// locals, the handler record marks its try and catch indices, and the
// lines follow the source.
TEST_F(DisModuleTest, CompiledLoopsAndHandlersAreMarked) {
  std::uint32_t index = 0;
  ASSERT_TRUE(program->findGlobal(modeler.intern("loops"), index));
  auto& f = *static_cast<UserFunction*>(program->global(index).asReference());
  ASSERT_EQ(f.segment().handlers.size(), 1u);
  // The expected numbers are taken from the compiled record, so the test does not depend on the
  // exact code that the compiler emits for the loop.
  const HandlerRecord h = f.segment().handlers[0];
  dis.disassemble(program->global(index));
  const std::string text = taken();
  const std::string handlerLine = "  try: " + std::to_string(h.tryStart) +
                                  ", catch: " + std::to_string(h.tryEnd) + ", exceptionIdx: " +
                                  std::to_string(h.exceptionLocal) +
                                  ", consistant stack size: " + std::to_string(h.stackSize) + "\n";
  // Comparing the tail of the text shows that this handler is the last thing listed. The index
  // after "catch:" is the record's `tryEnd`: the catch code starts where the try range stops.
  EXPECT_EQ(text.substr(text.size() - handlerLine.size()), handlerLine);
  // Builds the index column after the two marker characters, right-aligned to three places: 17
  // gives " 17: ", so the line starts " T 17: ". It holds for indices of up to three digits, as
  // the number of spaces is computed unsigned.
  const auto at = [](std::uint32_t i) {
    std::string column = std::to_string(i);
    return std::string(5 - column.size() - 2, ' ') + column + ": ";
  };
  EXPECT_NE(text.find("\n T" + at(h.tryStart)), std::string::npos) << text;
  EXPECT_NE(text.find("\n C" + at(h.tryEnd)), std::string::npos) << text;
  const std::size_t loop = text.find(": OP_FOR_EX ptr:");
  ASSERT_NE(loop, std::string::npos) << text;
  // Cut to its own line, so that the names and the line number searched for below cannot be found
  // elsewhere in the listing.
  const std::string loopLine = text.substr(loop, text.find('\n', loop) - loop);
  // Slots follow the order of declaration: `a` and `b` are 1 and 2, `s` is 3, then the loop's `k`
  // and `v` are 4 and 5. The instruction stores just the key's slot, and the value's is the next
  // one.
  EXPECT_NE(loopLine.find(" idx:4 (k),5 (v)"), std::string::npos) << loopLine;
  EXPECT_NE(loopLine.find("; line=10"), std::string::npos) << loopLine;
  EXPECT_NE(text.find("OP_LOCAL_ASSG idx:3 (s)"), std::string::npos) << text;
}

// A lambda's code segment is listed through its closure: its upvalue is
// named after the captured variable.
TEST_F(DisModuleTest, ClosuresNameTheirUpvalues) {
  // The held value keeps the closure alive while it is listed.
  const HeldValue closure = modeler.eval(*program, "maker(5)");
  ASSERT_TRUE(closure.get().isInstanceOf(&modeler.coreClass(CoreClass::UserFunction)));
  dis.disassemble(closure.get());
  const std::string text = taken();
  // A lambda has no name of its own, so the header shows "<anonymous>" in place of the module and
  // function name.
  EXPECT_EQ(text.substr(0, text.find('\n')), "Content of <anonymous> (module 'distest'):") << text;
  EXPECT_NE(text.find("    0: OP_PUSH_UPVALUE idx:0 (x)"), std::string::npos) << text;
  EXPECT_NE(text.find("1 upvalue(s)"), std::string::npos) << text;
  const std::vector<std::string> outer = programLines(*this, "maker");
  ASSERT_FALSE(outer.empty());
  // In the enclosing function the second instruction creates the lambda, with its single captured
  // variable counted.
  EXPECT_EQ(instructionOf(outer[1]), "OP_CREATE_LAMBDA cs:0 nb_upvalues:1");
}

// The operand fields of every kind of opcode.
TEST_F(DisModuleTest, InstructionsPrintTheirOperandFields) {
  // Member and string operands are symbol ids, so the texts are interned first and the ids put
  // into the words.
  const std::uint32_t length = symbol("length");
  const std::uint32_t txt = symbol("txt");
  const std::uint32_t empty = symbol("");
  const auto nop = word(Opcode::OP_NOOP);
  // Both values have the top bit of the 64 set, so the bits in the last extension word must be
  // joined correctly for the sign to come out right.
  const std::uint64_t minusOne = static_cast<std::uint64_t>(std::int64_t{-1});
  const std::uint64_t smallest =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min());
  // Each row gives the words of a segment, the index to print and the text. A backward jump prints
  // index minus operand, so 4 at index 10 gives "ptr:6 (-4)", and 3 at index 1 gives -2 without
  // being clamped. Forward jumps add: 5 at index 2 gives 7. A nameless operand leaves a trailing
  // space, as in "idx:7 ,8 ", whereas an empty string constant still prints "()". Doubles have 15
  // significant digits. An unknown opcode prints its number, the low eight bits of the word, with
  // no closing parenthesis.
  const struct {
    std::vector<std::uint32_t> words;
    std::uint32_t index;
    std::string expected;
  } rows[] = {
      {{word(Opcode::OP_ADD)}, 0, "OP_ADD"},
      {{word(Opcode::OP_RETHROW)}, 0, "OP_RETHROW"},
      {constantWords(Opcode::OP_PUSH_INT, minusOne), 0, "OP_PUSH_INT value:-1"},
      {constantWords(Opcode::OP_PUSH_INT, smallest), 0, "OP_PUSH_INT value:-9223372036854775808"},
      {constantWords(Opcode::OP_PUSH_INT, 16777216), 0, "OP_PUSH_INT value:16777216"},
      {constantWords(Opcode::OP_PUSH_DOUBLE, std::bit_cast<std::uint64_t>(0.1)), 0,
       "OP_PUSH_DOUBLE value:0.1"},
      {constantWords(Opcode::OP_PUSH_DOUBLE, std::bit_cast<std::uint64_t>(1e300)), 0,
       "OP_PUSH_DOUBLE value:1e+300"},
      {constantWords(Opcode::OP_PUSH_DOUBLE, std::bit_cast<std::uint64_t>(-0.0)), 0,
       "OP_PUSH_DOUBLE value:-0"},
      {constantWords(Opcode::OP_PUSH_DOUBLE, std::bit_cast<std::uint64_t>(1.0 / 3)), 0,
       "OP_PUSH_DOUBLE value:0.333333333333333"},
      {constantWords(Opcode::OP_PUSH_DOUBLE,
                     std::bit_cast<std::uint64_t>(std::numeric_limits<double>::quiet_NaN())),
       0, "OP_PUSH_DOUBLE value:nan"},
      {constantWords(Opcode::OP_PUSH_DOUBLE,
                     std::bit_cast<std::uint64_t>(-std::numeric_limits<double>::quiet_NaN())),
       0, "OP_PUSH_DOUBLE value:-nan"},
      {constantWords(Opcode::OP_PUSH_DOUBLE,
                     std::bit_cast<std::uint64_t>(-std::numeric_limits<double>::infinity())),
       0, "OP_PUSH_DOUBLE value:-inf"},
      {{word(Opcode::OP_PUSH_BOOL, 1)}, 0, "OP_PUSH_BOOL value:true"},
      {{word(Opcode::OP_PUSH_BOOL, 0)}, 0, "OP_PUSH_BOOL value:false"},
      {{word(Opcode::OP_PUSH_BOOL, 7)}, 0, "OP_PUSH_BOOL value:true"},
      {{word(Opcode::OP_PUSH_SMALL_INT, 16777215)}, 0, "OP_PUSH_SMALL_INT value:16777215"},
      {{nop, nop, nop, nop, nop, nop, nop, nop, nop, nop, word(Opcode::OP_GOTO_BWD, 4)},
       10,
       "OP_GOTO_BWD ptr:6 (-4)"},
      {{nop, word(Opcode::OP_BRANCH_TRUE_BWD, 1)}, 1, "OP_BRANCH_TRUE_BWD ptr:0 (-1)"},
      {{nop, word(Opcode::OP_BRANCH_FALSE_BWD, 3)}, 1, "OP_BRANCH_FALSE_BWD ptr:-2 (-3)"},
      {{nop, nop, word(Opcode::OP_GOTO_FWD, 5)}, 2, "OP_GOTO_FWD ptr:7 (5)"},
      {{word(Opcode::OP_BRANCH_TRUE_FWD, 2)}, 0, "OP_BRANCH_TRUE_FWD ptr:2 (2)"},
      {{word(Opcode::OP_JUMP_FWD_IF_TRUE, 3)}, 0, "OP_JUMP_FWD_IF_TRUE ptr:3 (3)"},
      {{word(Opcode::OP_JUMP_FWD_IF_FALSE, 4)}, 0, "OP_JUMP_FWD_IF_FALSE ptr:4 (4)"},
      {{word(Opcode::OP_JUMP_FWD_POP_IF_TRUE, 5)}, 0, "OP_JUMP_FWD_POP_IF_TRUE ptr:5 (5)"},
      {{word(Opcode::OP_JUMP_FWD_POP_IF_FALSE, 6)}, 0, "OP_JUMP_FWD_POP_IF_FALSE ptr:6 (6)"},
      {{nop, word(Opcode::OP_POP_N_GOTO_FWD, 3), makeExtensionWord(2)},
       1,
       "OP_POP_N_GOTO_FWD ptr:4 (3) nb regs:2"},
      {{word(Opcode::OP_FOR, 6), makeExtensionWord(3)}, 0, "OP_FOR ptr:6 (6) idx:3 (first)"},
      {{word(Opcode::OP_FOR_EX, 9), makeExtensionWord(3)},
       0,
       "OP_FOR_EX ptr:9 (9) idx:3 (first),4 (key)"},
      {{word(Opcode::OP_FOR_EX, 2), makeExtensionWord(7)}, 0, "OP_FOR_EX ptr:2 (2) idx:7 ,8 "},
      {{word(Opcode::OP_CREATE_LAMBDA, 0), makeExtensionWord(2)},
       0,
       "OP_CREATE_LAMBDA cs:0 nb_upvalues:2"},
      {{word(Opcode::OP_DUP_N_M, 2), makeExtensionWord(3)}, 0, "OP_DUP_N_M nb:2 from: 3"},
      {{word(Opcode::OP_FILL_LOCAL_NIL, 4), makeExtensionWord(2)},
       0,
       "OP_FILL_LOCAL_NIL from:4 nb_regs:2"},
      {{word(Opcode::OP_SUPER_TYPE_MEMBER_ID, 5)}, 0, "OP_SUPER_TYPE_MEMBER_ID memberId: 5"},
      {{word(Opcode::OP_MODIFY, 1)}, 0, "OP_MODIFY modifier:1"},
      {{word(Opcode::OP_NEW, 2)}, 0, "OP_NEW nb_args:2"},
      {{word(Opcode::OP_CALL, 0)}, 0, "OP_CALL nb_args:0"},
      {{word(Opcode::OP_CALL_VARIADIC, 3)}, 0, "OP_CALL_VARIADIC idx:3"},
      {{word(Opcode::OP_INIT_VARIADIC, 3)}, 0, "OP_INIT_VARIADIC idx:3"},
      {{word(Opcode::OP_PUSH_VARIADIC, 3)}, 0, "OP_PUSH_VARIADIC idx:3"},
      {{word(Opcode::OP_DUP_N, 2)}, 0, "OP_DUP_N nb:2"},
      {{word(Opcode::OP_MEMBER_GET, length)}, 0, "OP_MEMBER_GET member:length"},
      {{word(Opcode::OP_MEMBER_GET_DEFAULT, length)}, 0, "OP_MEMBER_GET_DEFAULT member:length"},
      {{word(Opcode::OP_MEMBER_GET_KEEP_SWAP, length)},
       0,
       "OP_MEMBER_GET_KEEP_SWAP member:length"},
      {{word(Opcode::OP_MEMBER_SET_ASSG, txt)}, 0, "OP_MEMBER_SET_ASSG member:txt"},
      {{word(Opcode::OP_MEMBER_SET_LINK, txt)}, 0, "OP_MEMBER_SET_LINK member:txt"},
      {{word(Opcode::OP_PUSH_STRING, txt)},
       0,
       "OP_PUSH_STRING idx:" + std::to_string(txt) + " (txt)"},
      {{word(Opcode::OP_PUSH_STRING, empty)},
       0,
       "OP_PUSH_STRING idx:" + std::to_string(empty) + " ()"},
      {{word(Opcode::OP_PUSH_STRING, kMaxOperand)}, 0, "OP_PUSH_STRING idx:16777215 "},
      {{word(Opcode::OP_LOCAL_PUSH, 1)}, 0, "OP_LOCAL_PUSH idx:1 (x)"},
      {{nop, nop, nop, nop, nop, word(Opcode::OP_LOCAL_PUSH, 1)}, 5, "OP_LOCAL_PUSH idx:1 (late)"},
      {{nop, nop, nop, nop, nop, nop, nop, nop, nop, word(Opcode::OP_LOCAL_PUSH, 1)},
       9,
       "OP_LOCAL_PUSH idx:1 "},
      {{word(Opcode::OP_LOCAL_ASSG, 2)}, 0, "OP_LOCAL_ASSG idx:2 "},
      {{word(Opcode::OP_LOCAL_LINK, 3)}, 0, "OP_LOCAL_LINK idx:3 (first)"},
      {{word(Opcode::OP_LOCAL_NIL_PUSH, 1)}, 0, "OP_LOCAL_NIL_PUSH idx:1 (x)"},
      {{word(Opcode::OP_LOCAL_PUSH_MANIP, 1)}, 0, "OP_LOCAL_PUSH_MANIP idx:1 (x)"},
      {{word(Opcode::OP_ENTER, 1)}, 0, "OP_ENTER idx:1 (x)"},
      {{word(Opcode::OP_EXIT, 1)}, 0, "OP_EXIT idx:1 (x)"},
      {{word(Opcode::OP_GLOBAL_PUSH, 0)}, 0, "OP_GLOBAL_PUSH idx:0 (alpha)"},
      {{word(Opcode::OP_GLOBAL_PUSH, 1)}, 0, "OP_GLOBAL_PUSH idx:1 "},
      {{word(Opcode::OP_GLOBAL_PUSH, 9)}, 0, "OP_GLOBAL_PUSH idx:9 "},
      {{word(Opcode::OP_GLOBAL_ASSG, 0)}, 0, "OP_GLOBAL_ASSG idx:0 (alpha)"},
      {{word(Opcode::OP_GLOBAL_LINK, 0)}, 0, "OP_GLOBAL_LINK idx:0 (alpha)"},
      {{word(Opcode::OP_GLOBAL_NIL_PUSH, 0)}, 0, "OP_GLOBAL_NIL_PUSH idx:0 (alpha)"},
      {{word(Opcode::OP_GLOBAL_PUSH_MANIP, 0)}, 0, "OP_GLOBAL_PUSH_MANIP idx:0 (alpha)"},
      {{word(Opcode::OP_PUSH_UPVALUE, 0)}, 0, "OP_PUSH_UPVALUE idx:0 (up)"},
      {{word(Opcode::OP_PUSH_UPVALUE, 1)}, 0, "OP_PUSH_UPVALUE idx:1 "},
      {{word(Opcode::OP_PUSH_UPVALUE, 2)}, 0, "OP_PUSH_UPVALUE idx:2 (second)"},
      {{88}, 0, "(UNKNOWN OPCODE 88"},
      {{254 | (5u << 8)}, 0, "(UNKNOWN OPCODE 254"},
      // Words under a breakpoint: the recorded opcode's name, no fields.
      {{word(Opcode::OP_PATCHED, 1)}, 0, "OP_LOCAL_PUSH"},
      {{nop, word(Opcode::OP_PATCHED, 1)}, 1, "(UNKNOWN OPCODE 87"},
      {{nop, nop, word(Opcode::OP_PATCHED)}, 2, "(UNKNOWN OPCODE 87"},
      {{nop, nop, nop, word(Opcode::OP_PATCHED)}, 3, "(UNKNOWN OPCODE 87"},
  };
  for (const auto& row : rows) {
    // Every row gets a segment of its own with the same name tables, so a row can rely on names
    // without setting them up.
    CodeSegment& s = segment(row.words);
    addLocal(s, "x", 1, 0, 5);
    // An empty name counts as no name: slot 2 prints "idx:2 " without parentheses.
    addLocal(s, "", 2, 0, 5);
    addLocal(s, "late", 1, 5, 9);
    addLocal(s, "first", 3, 0, 9);
    // Covers the same slot and range as "first". The earlier record wins, so "shadowed" must not
    // appear in a result.
    addLocal(s, "shadowed", 3, 0, 9);
    addLocal(s, "key", 4, 0, 9);
    addUpvalue(s, "up", 0);
    addUpvalue(s, "", 1);
    addUpvalue(s, "second", 2);
    // A second name for upvalue 2, again to show that the first record is the one used.
    addUpvalue(s, "third", 2);
    // Just the first record gives a usable name: index 0 held OP_LOCAL_PUSH. Index 2 records the
    // breakpoint opcode itself and index 3 the unknown number 200, while index 1 has no record;
    // these three print the breakpoint opcode's own number, 87. A record has no effect on a word
    // that is not patched, so the other rows at index 0 print their own opcode.
    s.patches = {{0, static_cast<std::uint8_t>(Opcode::OP_LOCAL_PUSH)},
                 {2, static_cast<std::uint8_t>(Opcode::OP_PATCHED)},
                 {3, 200}};
    EXPECT_EQ(instructionText(function(s), row.index), row.expected) << row.expected;
  }
}

// The marker columns, the index alignment and the padding to column 68.
TEST_F(DisModuleTest, LinesCarryMarkersAlignedIndicesAndPadding) {
  // 1300 words take the indices past 999, where they outgrow the three places of the column.
  std::vector<std::uint32_t> words(1300, word(Opcode::OP_NOOP));
  words[5] = word(Opcode::OP_PATCHED, 3);
  // A name of 70 characters makes the line longer than the 68 columns before "; line=".
  words[60] = word(Opcode::OP_MEMBER_GET, symbol(std::string(70, 'm')));
  words[61] = word(Opcode::OP_PUSH_STRING, symbol("\xC3\xA9\xC3\xA9\xC3\xA9"));
  CodeSegment& s = segment(words);
  // The patched word at 5 lists as the recorded OP_POP, and the breakpoint puts "B" in the first
  // marker column.
  s.patches = {{5, static_cast<std::uint8_t>(Opcode::OP_POP)}};
  // The fields are the try start, the try end, the exception's local and the stack size. Indices
  // 42 and 1234 each end one range and start another, and index 5 has both a breakpoint and a try
  // start.
  s.handlers = {{7, 42, 1, 0}, {42, 100, 1, 0}, {5, 1234, 1, 0}, {1234, 1299, 1, 0}};
  const std::vector<std::string> lines = instructionLines(function(s));
  ASSERT_EQ(lines.size(), 1300u);
  // Written out in full, so that the padding is checked once without the help of
  // `instructionLine`.
  EXPECT_EQ(lines[0], "    0: OP_NOOP                                                      ; line=1\n");
  // The two markers have a column each, so "B" and "T" can stand side by side.
  EXPECT_EQ(lines[5], instructionLine("BT  5: OP_POP", 1));
  EXPECT_EQ(lines[7], instructionLine(" T  7: OP_NOOP", 1));
  EXPECT_EQ(lines[9], instructionLine("    9: OP_NOOP", 1));
  EXPECT_EQ(lines[10], instructionLine("   10: OP_NOOP", 1));
  // The first record naming the index decides: 42 ends the first try range.
  EXPECT_EQ(lines[42], instructionLine(" C 42: OP_NOOP", 1));
  EXPECT_EQ(lines[99], instructionLine("   99: OP_NOOP", 1));
  EXPECT_EQ(lines[100], instructionLine(" C100: OP_NOOP", 1));
  EXPECT_EQ(lines[999], instructionLine("  999: OP_NOOP", 1));
  // The fourth digit pushes the text one place to the right; the padding shrinks by one and ";
  // line=" stays in its column.
  EXPECT_EQ(lines[1000], instructionLine("  1000: OP_NOOP", 1));
  // The third record ends at 1234 and comes before the fourth, which starts there, so "C" is
  // shown.
  EXPECT_EQ(lines[1234], instructionLine(" C1234: OP_NOOP", 1));
  EXPECT_EQ(lines[1299], instructionLine(" C1299: OP_NOOP", 1));
  // A line already past column 68 gets no padding.
  EXPECT_EQ(lines[60], "   60: OP_MEMBER_GET member:" + std::string(70, 'm') + "; line=1\n");
  // Padding counts characters: each é is two bytes.
  const std::string accented = lines[61];
  // Each of the three accented letters adds one byte more than it has characters, so column 68 is
  // found at byte 71.
  EXPECT_EQ(accented.find("; line="), 68u + 3u) << accented;
}

// An index at which a try range starts is marked "T" even when a later
// record ends a range there.
TEST_F(DisModuleTest, TryStartsAreMarkedT) {
  std::vector<std::uint32_t> words(12, word(Opcode::OP_NOOP));
  CodeSegment& s = segment(words);
  // Index 7 starts the first record and ends the second. Together with index 42 of the test above,
  // where the ending record comes first, this shows that the order of the records decides and
  // neither marker has priority.
  s.handlers = {{7, 11, 1, 0}, {2, 7, 1, 0}};
  const std::vector<std::string> lines = instructionLines(function(s));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[7].substr(0, 7), " T  7: ");
  EXPECT_EQ(lines[2].substr(0, 7), " T  2: ");
  EXPECT_EQ(lines[11].substr(0, 7), " C 11: ");
}

// Every word, extension words included, consumes its own position entry;
// each form of entry gives its last line.
TEST_F(DisModuleTest, LinesFollowEveryFormOfPositionEntry) {
  std::vector<std::uint32_t> words = {word(Opcode::OP_NOOP)};
  // The constant takes words 1 to 3. With the first no-op and the eight added below, that makes 12
  // words but 10 listed lines.
  for (std::uint32_t w : constantWords(Opcode::OP_PUSH_INT, 5)) words.push_back(w);
  for (int i = 0; i < 8; ++i) words.push_back(word(Opcode::OP_NOOP));
  CodeSegment& s = segment(words, {
                                      0xFF,                          // 0: line 1
                                      0xC3, 0x02, 0x05,              // 1: 1 + 3
                                      0xFF,                          // 2: extension, 4
                                      0xC2, 0x01, 0x02,              // 3: extension, 6
                                      0x81, 0x03,                    // 4: same line, 6
                                      0xE2, 0x05, 0x01, 0x02,        // 5: 8 to 13
                                      0xD0, 0x40, 0x01, 0x00, 0x01, 0x02,  // 6: 13 + 64
                                      0xF0, 0x05, 0x02, 0x01, 0x01,  // 7: 72 to 74
                                      0xD3, 0x01, 0x02,              // 8: 74 - 3
                                      0xF2, 0x01, 0x01, 0x02,        // 9: 69 to 70
                                      0x3F, 0x7F,                    // 10: same line, 70
                                  });
  const std::vector<std::string> lines = instructionLines(function(s));
  ASSERT_EQ(lines.size(), 10u);
  // One number per listed line: the third one, 6, belongs to word 4 and would be 4 if the
  // extension words were skipped without reading their entries.
  const int expected[] = {1, 4, 6, 13, 77, 74, 71, 70, 70, 70};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].substr(lines[i].find("; line=")),
              "; line=" + std::to_string(expected[i]) + "\n")
        << lines[i];
  }
  // The index jumps from 1 to 4 over the two extension words, in step with the position entries.
  EXPECT_EQ(lines[1].substr(0, 6), "    1:");
  EXPECT_EQ(lines[2].substr(0, 6), "    4:");
}

// A table that ends early, or inside an entry, keeps the last line reached.
TEST_F(DisModuleTest, ShortPositionTablesKeepTheLastLine) {
  const std::vector<std::uint32_t> words(3, word(Opcode::OP_NOOP));
  const struct {
    std::vector<std::uint8_t> positions;
    int lines[3];
  } rows[] = {
      {{}, {1, 1, 1}},
      {{0xC4, 0x01, 0x02}, {5, 5, 5}},
      {{0xC4, 0x01, 0x02, 0xD0, 0x41}, {5, 5, 5}},
      {{0xC4, 0x01, 0x02, 0xE1, 0x01, 0x02}, {5, 5, 5}},
      {{0xC4, 0x01, 0x02, 0xC1, 0x01, 0x02, 0xF0}, {5, 6, 6}},
  };
  for (const auto& row : rows) {
    CodeSegment& s = segment(words, row.positions);
    const std::vector<std::string> lines = instructionLines(function(s));
    ASSERT_EQ(lines.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      // 7 is the length of "; line=", so what is compared is the number and the line break.
      EXPECT_EQ(lines[i].substr(lines[i].find("; line=") + 7), std::to_string(row.lines[i]) + "\n")
          << "row starting " << row.positions.size() << " bytes, word " << i;
    }
  }
}

// The header and the handler records, each number as an unsigned decimal.
TEST_F(DisModuleTest, HeaderAndHandlerRecords) {
  CodeSegment& s = segment({word(Opcode::OP_PUSH_NIL), word(Opcode::OP_RETURN)}, {0xC1, 0x03, 0x09});
  // Set by hand to numbers that the two instructions do not use, which shows that the header
  // prints the stored counts and does not derive them from the code.
  s.localCount = 3;
  s.upvalueCount = 5;
  s.fileName = modeler.intern("dir/prog.vnm");
  s.fileName->retain();
  // 4294967295 is the largest 32-bit unsigned number and would come out as -1 if it were printed
  // as signed.
  s.handlers = {{0, 1, 2, 0}, {1, 2, 4294967295u, 7}};
  // With `program` as its module the function is listed under "distest", although its code was not
  // compiled from it.
  dis.disassemble(Value::fromReference(&function(s, program)));
  EXPECT_EQ(taken(false),
            "Content of h (module 'distest'):\n"
            "  2 instruction(s), 3 local variable(s), 5 upvalue(s)\n"
            "  file: dir/prog.vnm, instruction size: 4 bytes\n" +
                instructionLine(" T  0: OP_PUSH_NIL", 2) +
                instructionLine(" C  1: OP_RETURN", 2) +
                "\nException handlers: \n"
                "  try: 0, catch: 1, exceptionIdx: 2, consistant stack size: 0\n"
                "  try: 1, catch: 2, exceptionIdx: 4294967295, consistant stack size: 7\n");

  // Without a file name the text after "file: " is empty; no code, no lines.
  CodeSegment& bare = segment({});
  // A segment without words goes from the header straight to the handler section, which brings its
  // own blank line.
  dis.disassemble(Value::fromReference(&function(bare)));
  EXPECT_EQ(taken(false),
            "Content of h (module 'holder'):\n"
            "  0 instruction(s), 0 local variable(s), 0 upvalue(s)\n"
            "  file: , instruction size: 4 bytes\n"
            "\nException handlers: \n  (none)\n");
}

// Hand-overs: a function's header, each line and the handler section are
// one piece each, then the only flush; module and native listings never flush.
TEST_F(DisModuleTest, ListingsHandOverOnePieceEachAndFlushOnlyAfterCode) {
  // With the recorder as stdout, each hand-over is a separate event, so the test sees how the text
  // is divided, which the string writer would hide.
  const RefPtr<RecordingWriter> recorder(new RecordingWriter(io.ioClass(IoClass::Writer)));
  io.defineGlobal(io.stdoutIndex(), Value::fromReference(recorder.get()));
  CodeSegment& s = segment({word(Opcode::OP_PUSH_NIL), word(Opcode::OP_RETURN)});
  dis.disassemble(Value::fromReference(&function(s)));
  // Five events: the header, two instruction lines, the handler section and the flush. More
  // instructions would add one event each.
  ASSERT_EQ(recorder->events.size(), 5u);
  EXPECT_EQ(recorder->events[0],
            "w:Content of h (module 'holder'):\n"
            "  2 instruction(s), 0 local variable(s), 0 upvalue(s)\n"
            "  file: , instruction size: 4 bytes\n");
  EXPECT_EQ(recorder->events[1], "w:" + instructionLine("    0: OP_PUSH_NIL", 1));
  EXPECT_EQ(recorder->events[2], "w:" + instructionLine("    1: OP_RETURN", 1));
  EXPECT_EQ(recorder->events[3], "w:\nException handlers: \n  (none)\n");
  EXPECT_EQ(recorder->events[4], "f");

  recorder->events.clear();
  // One piece for the header and one for each of the two globals, with no "f" at the end.
  dis.disassemble(Value::fromReference(globals.get()));
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"w:Module 'holder':\n 2 global register(s)\n",
                                      "w:    #0 : alpha, type : int\n",
                                      "w:    #1 : (no name), type : nil\n"}));
  recorder->events.clear();
  dis.disassemble(dis.global(0));
  ASSERT_EQ(recorder->events.size(), 1u);
  // `rfind` with position 0 tests for a prefix; the address that follows differs from run to run.
  EXPECT_EQ(recorder->events[0].rfind("w:Builtin function dis.disassemble (module 'dis'):\n", 0),
            0u);
}

// A writer error propagates unchanged; what was handed over stays, and the
// call keeps no reference to the writer afterwards.
TEST_F(DisModuleTest, WriterErrorsPropagate) {
  const RefPtr<RecordingWriter> recorder(new RecordingWriter(io.ioClass(IoClass::Writer)));
  io.defineGlobal(io.stdoutIndex(), Value::fromReference(recorder.get()));
  // Taken after the recorder became the stdout global, so the count includes that reference and
  // the later comparison shows just what the call itself leaves behind.
  const auto references = recorder->refCount();
  // Hand-over 1 is the header and 2 the first instruction, so the failure comes at the second
  // instruction and exactly two events remain.
  recorder->failAt = 3;
  CodeSegment& s = segment({word(Opcode::OP_PUSH_NIL), word(Opcode::OP_POP), word(Opcode::OP_RETURN)});
  UserFunction& f = function(s);
  std::string message = "(no error)";
  try {
    dis.disassemble(Value::fromReference(&f));
  } catch (const ModelerError& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "disk full");
  ASSERT_EQ(recorder->events.size(), 2u);
  EXPECT_EQ(recorder->events[1], "w:" + instructionLine("    0: OP_PUSH_NIL", 1));
  // Both counts must be back where they were although the call ended by an exception: the recorder
  // at its earlier count, the function at the single reference held by the fixture.
  EXPECT_EQ(recorder->refCount(), references);
  EXPECT_EQ(f.refCount(), 1u);
}

// The listing follows the io module's stdout global as it is at each call.
TEST_F(DisModuleTest, ListingGoesToTheCurrentStandardOutput) {
  // Two recorders take turns as stdout while the modules stay loaded, so a writer remembered from
  // the first call would show up as events in the wrong one.
  const RefPtr<RecordingWriter> first(new RecordingWriter(io.ioClass(IoClass::Writer)));
  const RefPtr<RecordingWriter> second(new RecordingWriter(io.ioClass(IoClass::Writer)));
  io.defineGlobal(io.stdoutIndex(), Value::fromReference(first.get()));
  EXPECT_EQ(errorOf("dis.disassemble(dis)"), "(no error)");
  io.defineGlobal(io.stdoutIndex(), Value::fromReference(second.get()));
  EXPECT_EQ(errorOf("listG()"), "(no error)");
  // The header and the single global of `dis` make two events. The count is read after the second
  // listing, so it also shows that nothing more arrived here.
  EXPECT_EQ(first->events.size(), 2u);
  ASSERT_FALSE(second->events.empty());
  EXPECT_EQ(second->events.front(), "w:Content of distest.g (module 'distest'):\n"
                                    "  6 instruction(s), 2 local variable(s), 0 upvalue(s)\n"
                                    "  file: distest.vnm, instruction size: 4 bytes\n");
  EXPECT_EQ(second->events.back(), "f");
}

}  // namespace dis_module_test
}  // namespace vorlan
