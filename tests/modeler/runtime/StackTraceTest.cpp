/*
 * Tests how exceptions record, shorten, print and expose their stack trace. The fixture tests add
 * elements to an exception by hand, which gives them full control over the kind and number of
 * frames, or run small pieces of bytecode. The later tests compile source text and let the machine
 * record real frames. In both cases the innermost frame comes first, and the same recorded
 * elements feed the text, the printStackTrace method and the Map that programs read. Tests of
 * printing put a string writer in the place of io's stderr or redirect the process's descriptor.
 */
#include "modeler/runtime/VException.h"

#include "modeler/compiler/SourceFixture.h"
#include "modeler/modules/IoModule.h"
#include "modeler/modules/IoTestSupport.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"
#include "modeler/runtime/VirtualMachine.h"
#include "MethodTestSupport.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlan {
namespace stack_trace_test {

using bytecode_test::assemble;

class StackTraceTest : public method_test::MethodFixture {
protected:
  VClass& exceptionClass() { return modeler.coreClass(CoreClass::Exception); }

  // A new exception holding `thrown`, kept by the fixture.
  VException& exception(const Value& thrown) {
    // The reference stays valid until the test ends, because the fixture holds the object. Growth
    // of the list of holders moves the holders and not the exception.
    return *static_cast<VException*>(keep(VException::create(modeler, thrown)).asReference());
  }

  // The function object of String's method split ("core.split").
  Reference* split() { return method(modeler.stringClass(), "split").asReference(); }

  // A user function "m.f" whose segment has the position table `positions`
  // and names `file` (none when empty).
  RefPtr<UserFunction> userFunction(std::vector<std::uint8_t> positions, std::string_view file) {
    // The position table goes in as raw bytes, and the segment reads line numbers from it when a
    // trace element asks. Without a file name the pointer is left as created, which the elements
    // report as '(unknown)'.
    const RefPtr<CodeSegment> segment(CodeSegment::create(modeler));
    segment->sourcePositions = std::move(positions);
    if (!file.empty()) {
      segment->fileName = modeler.intern(file);
      // The segment's pointer to the interned file name gets its own count here, separate from any
      // other user of that string.
      segment->fileName->retain();
    }
    return RefPtr<UserFunction>(UserFunction::create(*module, modeler.intern("m.f"), *segment));
  }

  // The text is copied into a std::string, so callers may pass a temporary RefPtr or a held value
  // that ends with the expression. The overload for Value casts without a check and must be given
  // a String.
  static std::string str(const VString* s) { return std::string(s->view()); }
  static std::string str(const RefPtr<VString>& s) { return str(s.get()); }
  static std::string str(const Value& v) { return str(static_cast<VString*>(v.asReference())); }

  // Replaces io's stderr with a string writer and returns it.
  VStringWriter& captureErrorStream() {
    IOModule& io = getIoModule(modeler);
    auto* writer = new VStringWriter(io.ioClass(IoClass::StringWriter));
    // The global is what keeps the writer alive, as this function holds no count of its own. The
    // returned reference is usable until something else is stored as io's stderr.
    io.defineGlobal(io.stderrIndex(), Value::fromReference(writer));
    return *writer;
  }
};

// Each kind of frame prints its own form; the trace text prefixes each with
// "    at ".
TEST_F(StackTraceTest, ElementsPrintTheirFrame) {
  // Line 12 for word 1: one line down from 11 after a long jump to line 11.
  const RefPtr<UserFunction> withFile =
      userFunction({0xD0, 0x0A, 0x00, 0x01, 0x02, 0xC1, 0x03, 0x04}, "geo/tools.vnm");
  const RefPtr<UserFunction> withoutFile = userFunction({0xFF}, "");
  // The empty body is enough, because this function is not called here; the element needs its name
  // and the fact that it is native.
  const RefPtr<ExternalFunction> external(ExternalFunction::create(
      *module, modeler.intern("hostSum"),
      [](Value*, VModeler&, Value*, std::int64_t, void*, void*) {}, nullptr, nullptr));
  // Native functions and the missing function are recorded with position -1, since they have no
  // bytecode to point into. User functions give a word index, and the two rows for withFile show
  // that the index selects the line.
  const struct {
    Reference* function;
    std::int64_t position;
    std::string text;
  } cases[] = {
      {withFile.get(), 1, "function m.f (file: geo/tools.vnm, line: 12)"},
      {withFile.get(), 0, "function m.f (file: geo/tools.vnm, line: 11)"},
      {withoutFile.get(), 0, "function m.f (file: (unknown), line: 1)"},
      {split(), -1, "function core.split (native function)"},
      {external.get(), -1, "function hostSum (native function)"},
      {nullptr, -1, "(native code)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh exception for each row makes element 0 the one just added and keeps the trace text
    // down to a single line.
    VException& e = exception(Value::nil());
    e.addStackTraceElement(c.function, c.position);
    StackTraceElement* element = e.stackTrace()[0];
    EXPECT_EQ(str(RefPtr<VString>(valueToString(Value::fromReference(element), modeler))), c.text);
    EXPECT_EQ(str(RefPtr<VString>(e.traceText())), "    at " + c.text);
  }
}

// Sixteen elements are listed; past them one line counts the rest.
TEST_F(StackTraceTest, LongTracesAreCutAfterSixteenElements) {
  // An empty trace gives an empty text, which the splitting below counts as one empty line. With
  // 17 elements the sixteen listed lines are followed by '1 more', and with 40 by 40 - 16 = 24
  // more, so the text has 17 lines both times.
  const struct {
    std::size_t elements;
    std::size_t lines;
    std::string last;
  } cases[] = {
      {0, 1, ""},
      {1, 1, "    at (native code)"},
      {16, 16, "    at (native code)"},
      {17, 17, "    ... 1 more"},
      {40, 17, "    ... 24 more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    VException& e = exception(Value::nil());
    for (std::size_t i = 0; i < c.elements; ++i) e.addStackTraceElement(nullptr, -1);
    const std::string text = str(RefPtr<VString>(e.traceText()));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    // The trace text has no line end after its last line, so the loop misses that piece and it is
    // added here.
    lines.push_back(text.substr(start));
    EXPECT_EQ(lines.size(), c.lines);
    EXPECT_EQ(lines.back(), c.last);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], "    at (native code)");
  }
}

// Past 256 elements a trace keeps its 128 innermost and 128 outermost ones
// and counts the frames between; its text then lists 16 of each end around
// one line that counts every frame not listed.
TEST_F(StackTraceTest, RunawayTracesKeepBothEndsAndCountTheMiddle) {
  // With 257 elements exactly one frame, the middle one, is dropped; with 1000 the number is 1000
  // - 256 = 744. Up to and including 256 the trace is complete.
  const struct {
    std::size_t elements;
    std::size_t kept;
    std::size_t elided;
  } cases[] = {
      {255, 255, 0}, {256, 256, 0}, {257, 256, 1}, {1000, 256, 744}, {200000, 256, 199744},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    VException& e = exception(Value::nil());
    // The loop index is recorded as the position, which marks each frame with its number and lets
    // the loop below tell which ones were kept.
    for (std::size_t i = 0; i < c.elements; ++i) e.addStackTraceElement(nullptr, static_cast<std::int64_t>(i));
    ASSERT_EQ(e.stackTrace().size(), c.kept);
    EXPECT_EQ(e.elidedFrames(), c.elided);
    // For 1000 elements, entry 127 is frame 127 and entry 128 is frame 1000 - (256 - 128) = 872,
    // up to entry 255, which is frame 999. When nothing was dropped both formulas give k itself.
    for (std::size_t k = 0; k < c.kept; ++k) {
      // the innermost in order, then the outermost in order
      const std::size_t frame = k < 128 ? k : c.elements - (c.kept - k);
      ASSERT_EQ(e.stackTrace()[k]->position(), static_cast<std::int64_t>(frame)) << k;
    }
    EXPECT_EQ(e.stackTraceMap()->count(), static_cast<std::int64_t>(c.kept));
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "    at (native code)\n";
    // The number covers dropped frames and kept ones that are not listed: 1000 elements give 1000
    // - 32 = 968. At 256 nothing was dropped, so the short form applies with 16 lines at the
    // start, '240 more' and no lines after it.
    expected += "    ... " + std::to_string(c.elements - (c.elided > 0 ? 32 : 16)) + " more";
    if (c.elided > 0) {
      for (int i = 0; i < 16; ++i) expected += "\n    at (native code)";
    }
    EXPECT_EQ(str(RefPtr<VString>(e.traceText())), expected);
  }
}

// The exception's text is the value's form, a line end and the trace; its
// toString operation gives the same.
TEST_F(StackTraceTest, ExceptionTextIsTheValueThenTheTrace) {
  // The line end after the value is there even when no frame was recorded. A String appears as its
  // bare characters, without quotes.
  VException& bare = exception(text("boom"));
  EXPECT_EQ(str(RefPtr<VString>(bare.text())), "boom\n");

  VException& traced = exception(Value::fromInt(5));
  traced.addStackTraceElement(split(), -1);
  traced.addStackTraceElement(nullptr, -1);
  const std::string expected =
      "5\n"
      "    at function core.split (native function)\n"
      "    at (native code)";
  EXPECT_EQ(str(RefPtr<VString>(traced.text())), expected);
  EXPECT_EQ(str(RefPtr<VString>(valueToString(Value::fromReference(&traced), modeler))), expected);
}

// printStackTrace writes the trace, never the value, and a line end to the
// writer that io's stderr holds.
TEST_F(StackTraceTest, PrintStackTraceWritesTheTraceToTheErrorStream) {
  VStringWriter& err = captureErrorStream();
  VException& e = exception(text("never printed"));
  e.addStackTraceElement(split(), -1);
  e.addStackTraceElement(nullptr, -1);
  // The method is called as a program would call it, with the exception as receiver, and its
  // result is nil: the trace goes to the stream and is not returned.
  EXPECT_TRUE(call(exceptionClass(), Value::fromReference(&e), "printStackTrace").get().isNil());
  EXPECT_EQ(err.text(),
            "    at function core.split (native function)\n"
            "    at (native code)\n");

  // An exception without frames still writes its line end. The writer accumulates, so the expected
  // text repeats the first output and then has one empty line.
  VException& empty = exception(text("silent"));
  call(exceptionClass(), Value::fromReference(&empty), "printStackTrace");
  EXPECT_EQ(err.text(),
            "    at function core.split (native function)\n"
            "    at (native code)\n"
            "\n");
}

// Unless a program replaced it, io's stderr writes to the process's
// standard error.
TEST_F(StackTraceTest, PrintStackTraceReachesTheConsoleByDefault) {
  // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
  // pointer to a literal.
  char directory[] = "/tmp/vorlan-trace-XXXXXX";
  ASSERT_NE(::mkdtemp(directory), nullptr);
  const std::string file = std::string(directory) + "/stderr.txt";
  VException& e = exception(text("never printed"));
  e.addStackTraceElement(nullptr, -1);
  {
    // The block limits the redirection to this one call. It has ended before the file is read, and
    // failures reported afterwards reach the real standard error again.
    io_test::RedirectedDescriptor redirect(2, file, false);
    call(exceptionClass(), Value::fromReference(&e), "printStackTrace");
  }
  EXPECT_EQ(io_test::readFile(file), "    at (native code)\n");
  ::unlink(file.c_str());
  ::rmdir(directory);
}

TEST_F(StackTraceTest, PrintStackTraceChecksItsCall) {
  // The first call has the right receiver and one argument too many, the second the right count
  // and a String as receiver, so each message can only come from its own check.
  const Value e = Value::fromReference(&exception(Value::nil()));
  EXPECT_EQ(callError(exceptionClass(), e, "printStackTrace", {Value::fromInt(1)}),
            "0 argument(s) were expected but 1 were provided.");
  EXPECT_EQ(callError(exceptionClass(), text("x"), "printStackTrace"),
            "Function 'core.printStackTrace' cannot be applied on type 'String'. Type 'Exception' "
            "is expected.");
}

// The Map behind "stackTrace" is built once: keys 0 to n - 1, the elements
// in recording order, one reference each.
TEST_F(StackTraceTest, StackTraceIsOneMapOfTheElements) {
  VException& e = exception(Value::nil());
  e.addStackTraceElement(split(), -1);
  e.addStackTraceElement(nullptr, -1);
  const Value self = Value::fromReference(&e);
  const HeldValue first = member(self, "stackTrace");
  // Both results are held at the same time. A second Map therefore could not reuse the address of
  // the first, and equal references do mean one object.
  const HeldValue second = member(self, "stackTrace");
  ASSERT_TRUE(first.get().isInstanceOf(&modeler.mapClass()));
  EXPECT_EQ(first.get(), second.get());
  const auto& map = *static_cast<VMap*>(first.get().asReference());
  EXPECT_EQ(map.count(), 2);
  for (std::int64_t i = 0; i < 2; ++i) {
    const StackTraceElement* element = e.stackTrace()[static_cast<std::size_t>(i)];
    // Value::fromReference needs a pointer to a non-const object, hence the cast; the element is
    // only compared and not changed.
    EXPECT_EQ(map.get(Value::fromInt(i)), Value::fromReference(const_cast<StackTraceElement*>(element)));
    EXPECT_EQ(element->refCount(), 2u);  // the exception and the Map
  }
}

// A caught exception shows the thrown value as it was thrown, and its
// elements answer the frame questions.
TEST_F(StackTraceTest, CaughtExceptionsExposeValueAndFrames) {
  // The given push instruction supplies the value for THROW. The handler covers the code from
  // 'try' to 'catch' and puts the exception in local 1, which the code then returns, so the caller
  // receives the exception object and not the thrown value.
  const auto thrower = [](std::string_view push) {
    return assemble(std::string(R"(
      try:   )") + std::string(push) + R"(
             THROW
      catch: LOCAL_PUSH 1
             RETURN
      HANDLER try, catch, 1, 0
      COUNTS 2, 0, 0
    )");
  };
  const HeldValue five = run(thrower("PUSH_SMALL_INT 5"));
  EXPECT_EQ(member(five.get(), "value").get(), Value::fromInt(5));
  // Throwing nil also produces an exception object: the result can be asked for its value, and
  // that value is nil.
  const HeldValue nil = run(thrower("PUSH_NIL"));
  EXPECT_TRUE(member(nil.get(), "value").get().isNil());

  VException& e = *VException::fromValue(five.get());
  // The throwing code is called directly, so its own frame is the single one recorded. The check
  // stops the test here if the trace is empty, because element 0 is used next.
  ASSERT_EQ(e.stackTrace().size(), 1u);
  const Value frame = Value::fromReference(e.stackTrace()[0]);
  EXPECT_EQ(str(member(frame, "functionName").get()), "f");
  EXPECT_EQ(member(frame, "lineNumber").get(), Value::fromInt(1));  // code without positions
  EXPECT_EQ(str(member(frame, "fileName").get()), "(unknown)");
  EXPECT_EQ(member(frame, "function").get(), Value::fromReference(e.stackTrace()[0]->function()));
}

TEST_F(StackTraceTest, NativeFramesAnswerWithoutAFunction) {
  VException& e = exception(Value::nil());
  // Two frames without source lines are compared: one has a native function object that can be
  // returned and named, the other has no function at all. Both answer -1 as their line number.
  e.addStackTraceElement(split(), -1);
  e.addStackTraceElement(nullptr, -1);
  const Value builtinFrame = Value::fromReference(e.stackTrace()[0]);
  EXPECT_EQ(str(member(builtinFrame, "functionName").get()), "core.split");
  EXPECT_EQ(member(builtinFrame, "lineNumber").get(), Value::fromInt(-1));
  EXPECT_EQ(str(member(builtinFrame, "fileName").get()), "(unknown)");
  EXPECT_EQ(member(builtinFrame, "function").get(), Value::fromReference(split()));

  const Value nativeFrame = Value::fromReference(e.stackTrace()[1]);
  EXPECT_TRUE(member(nativeFrame, "function").get().isNil());
  const Value name = member(nativeFrame, "functionName").get();
  EXPECT_EQ(str(name), "(native code)");
  // Comparing the references shows that the name is the interned string itself and not a new
  // String with the same characters.
  EXPECT_EQ(name.asReference(), modeler.intern("(native code)"));
  EXPECT_EQ(member(nativeFrame, "lineNumber").get(), Value::fromInt(-1));
}

// The properties have no setter: the machine refuses to assign them.
TEST_F(StackTraceTest, PropertiesAreReadOnly) {
  VException& e = exception(Value::nil());
  e.addStackTraceElement(nullptr, -1);
  // Two members belong to the exception and four to its trace element. The element is taken from
  // the exception's own list, which keeps it alive while the rows are used.
  const struct {
    Value object;
    std::string_view member;
  } cases[] = {
      {Value::fromReference(&e), "value"},
      {Value::fromReference(&e), "stackTrace"},
      {Value::fromReference(e.stackTrace()[0]), "function"},
      {Value::fromReference(e.stackTrace()[0]), "lineNumber"},
      {Value::fromReference(e.stackTrace()[0]), "fileName"},
      {Value::fromReference(e.stackTrace()[0]), "functionName"},
  };
  for (const auto& c : cases) {
    const std::string symbol = std::to_string(modeler.symbols().intern(c.member).id);
    // The object is pushed before the value 1, the order MEMBER_SET_ASSG takes them in. The member
    // name is part of the code as a symbol id, so each row assembles its own.
    EXPECT_EQ(runError(assemble("LOCAL_PUSH 1; PUSH_SMALL_INT 1; MEMBER_SET_ASSG " + symbol +
                                "; PUSH_NIL; RETURN; COUNTS 2, 1, 0"),
                       {c.object}),
              "Cannot assign a value to the readonly member '" + std::string(c.member) + "'.");
  }
}

// A runaway recursion fails at the call depth limit with an error that the
// program may catch, recording the innermost and outermost frames; the
// program goes on, with the whole depth below the limit available again.
TEST(CompiledStackTraceTest, RunawayRecursionRaisesACatchableStackOverflow) {
  // down never returns, so calling it must hit the limit. In caught, elements 254 and 255 are the
  // last two of the 256 kept, which makes them the outermost calls: caught and then afterwards.
  // deep(99000) runs after the catch and needs 99001 nested calls of its own, which fit below the
  // limit only if the frames of down are gone.
  source_test::SourceFixture f;
  ASSERT_EQ(f.compile("function down(n) {\n"
                      "  return down(n + 1);\n"
                      "}\n"
                      "function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1); }\n"
                      "function caught() {\n"
                      "  try {\n"
                      "    down(0);\n"
                      "  } catch (e) {\n"
                      "    return e.value + \"|\" + e.stackTrace.count() + \"|\" +\n"
                      "           e.stackTrace[0].lineNumber + \"|\" + e.stackTrace[254].functionName + \"|\" +\n"
                      "           e.stackTrace[255].functionName;\n"
                      "  }\n"
                      "}\n"
                      "function afterwards() { return caught() + \"|\" + deep(99000); }\n"
                      "function uncaught() {\n"
                      "  down(0);\n"
                      "}\n"),
            "");
  const std::string overflow = "Stack overflow: the call depth exceeds 100000 frames.";
  EXPECT_EQ(f.result("afterwards"), overflow + "|256|2|m.caught|m.afterwards|99000");
  const std::string down = "    at function m.down (file: test.vn, line: 2)\n";
  std::string expected = overflow + "\n";
  for (int i = 0; i < 16; ++i) expected += down;
  // every recorded frame is one of down, but the outermost: uncaught
  expected += "    ... " + std::to_string(VirtualMachine::kMaxCallDepth - 32) + " more\n";
  for (int i = 0; i < 15; ++i) expected += down;
  expected += "    at function m.uncaught (file: test.vn, line: 16)";
  try {
    f.call(f.globalValue("uncaught"));
    ADD_FAILURE() << "no stack overflow";
  } catch (const UncaughtModelerError& error) {
    // what() gives the thrown value alone. The trace has to be read from the exception object,
    // which the error keeps alive while this handler runs.
    EXPECT_EQ(error.what(), overflow);
    auto* e = static_cast<VException*>(error.exception());
    EXPECT_EQ(std::string(RefPtr<VString>(e->text())->view()), expected);
    // Kept and dropped frames add up to the full depth, 256 + 99744 = 100000, so no frame is lost
    // from the count or counted twice.
    EXPECT_EQ(e->stackTrace().size() + e->elidedFrames(), VirtualMachine::kMaxCallDepth);
  }
  // The error left through all the calls, and the machine must have removed their frames, or a
  // later call would start with less depth.
  EXPECT_EQ(f.modeler.machine().frames().size(), 0u);
}

// Compiled code records its frames with the lines of its source, and a
// program inspects them through the classes' members.
TEST(CompiledStackTraceTest, FramesCarryTheirSourceLines) {
  source_test::SourceFixture f;
  // compile returns the error text, which is empty on success. The file name given as the second
  // argument is what the frames report later.
  ASSERT_EQ(f.compile("function inner(x) {\n"
                      "  throw x;\n"
                      "}\n"
                      "function middle() {\n"
                      "  inner(5);\n"
                      "}\n"
                      "function caught() {\n"
                      "  try {\n"
                      "    middle();\n"
                      "  } catch (e) {\n"
                      "    return e;\n"
                      "  }\n"
                      "}\n"
                      "function frames() {\n"
                      "  local e = caught();\n"
                      "  return e.value + \"|\" + e.stackTrace.count() + \"|\" +\n"
                      "         e.stackTrace[1].functionName + \"|\" + e.stackTrace[1].lineNumber +\n"
                      "         \"|\" + e.stackTrace[2].fileName;\n"
                      "}\n"
                      "function printed() {\n"
                      "  local g = x => inner(x);\n"
                      "  try {\n"
                      "    g(7);\n"
                      "  } catch (e) {\n"
                      "    e.printStackTrace();\n"
                      "  }\n"
                      "}\n",
                      "geo/tools.vnm"),
            "");
  EXPECT_EQ(f.result("caught"),
            "5\n"
            "    at function m.inner (file: geo/tools.vnm, line: 2)\n"
            "    at function m.middle (file: geo/tools.vnm, line: 5)\n"
            "    at function m.caught (file: geo/tools.vnm, line: 9)");
  // Called from frames, the exception also records that frame.
  EXPECT_EQ(f.result("frames"), "5|4|m.middle|5|geo/tools.vnm");

  // This test does not use the fixture class, so it replaces io's stderr itself. The global holds
  // the writer, and err is a plain pointer to it.
  IOModule& io = getIoModule(f.modeler);
  auto* err = new VStringWriter(io.ioClass(IoClass::StringWriter));
  io.defineGlobal(io.stderrIndex(), Value::fromReference(err));
  EXPECT_EQ(f.result("printed"), "nil");
  EXPECT_EQ(err->text(),
            "    at function m.inner (file: geo/tools.vnm, line: 2)\n"
            "    at function <anonymous> (file: geo/tools.vnm, line: 21)\n"
            "    at function m.printed (file: geo/tools.vnm, line: 23)\n");
}

}  // namespace
}  // namespace vorlan
