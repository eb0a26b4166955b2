#include "modeler/runtime/CodeSegment.h"

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VModule.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlan {
namespace function_objects_test {

class FunctionObjectsTest : public ::testing::Test {
protected:
  std::string textOf(const Value& v) {
    const RefPtr<VString> s(valueToString(v, modeler));
    return std::string(s->view());
  }

  RefPtr<CodeSegment> segment(std::vector<std::uint8_t> positions = {}) {
    RefPtr<CodeSegment> s(CodeSegment::create(modeler));
    s->sourcePositions = std::move(positions);
    return s;
  }

  // The line that an element of a function over `positions` reports for
  // instruction word `word`.
  std::int64_t lineOf(std::vector<std::uint8_t> positions, std::int64_t word) {
    const RefPtr<CodeSegment> code = segment(std::move(positions));
    const RefPtr<UserFunction> f(UserFunction::create(*module, modeler.intern("m.f"), *code));
    const RefPtr<StackTraceElement> element(StackTraceElement::create(modeler, f.get(), word));
    const std::int64_t line = element->lineNumber();
    EXPECT_EQ(element->line(), line);  // cached
    return line;
  }

  VModeler modeler;
  RefPtr<VModule> module{new VModule(modeler, "m")};
};

TEST_F(FunctionObjectsTest, FunctionsPrintTheirName) {
  const RefPtr<CodeSegment> code = segment();
  const RefPtr<UserFunction> named(UserFunction::create(*module, modeler.intern("m.f"), *code));
  const RefPtr<UserFunction> anonymous(UserFunction::createAnonymous(*module, *code, nullptr, 0));
  std::size_t split = 0;
  ASSERT_TRUE(modeler.stringClass().findMember(modeler.intern("split"), split));
  const RefPtr<ExternalFunction> external(ExternalFunction::create(
      *module, modeler.intern("hostSum"),
      [](Value*, VModeler&, Value*, std::int64_t, void*, void*) {}, nullptr, nullptr));
  const struct {
    Reference* function;
    std::string text;
  } cases[] = {
      {named.get(), "<function m.f>"},
      {anonymous.get(), "<function <anonymous>>"},
      {modeler.stringClass().memberFunction(split), "<function core.split (builtin)>"},
      {external.get(), "<function hostSum (external)>"},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(Value::fromReference(c.function)), c.text);
}

// An anonymous function keeps counted copies of its captured values, nil
// beyond them up to the segment's upvalue count.
TEST_F(FunctionObjectsTest, AnonymousFunctionsCopyTheirCapturedValues) {
  const RefPtr<CodeSegment> code = segment();
  code->upvalueCount = 3;
  const RefPtr<VString> captured(VString::fromText(&modeler.stringClass(), "kept"));
  const Value values[] = {Value::fromReference(captured.get()), Value::fromInt(7)};
  {
    const RefPtr<UserFunction> f(UserFunction::createAnonymous(*module, *code, values, 2));
    EXPECT_EQ(f->name(), modeler.intern("<anonymous>"));
    EXPECT_EQ(&f->module(), module.get());
    ASSERT_EQ(f->upvalues().size(), 3u);
    EXPECT_EQ(f->upvalues()[0], values[0]);
    EXPECT_EQ(f->upvalues()[1], values[1]);
    EXPECT_TRUE(f->upvalues()[2].isNil());
    EXPECT_EQ(captured->refCount(), 2u);
  }
  EXPECT_EQ(captured->refCount(), 1u);
}

// Position-table entries after a known last line, and the line an element
// reports for the entry's word.
TEST_F(FunctionObjectsTest, ElementsDecodeTheirSourceLine) {
  // Word 0 moves to line 10 (one line, +9), word 1 is the entry under test.
  const std::vector<std::uint8_t> toLine10 = {0xC9, 0x01, 0x02};
  // Word 0 moves to line 100 (long form, A = 99: bytes 0x63 0x01).
  const std::vector<std::uint8_t> toLine100 = {0xD0, 0x63, 0x01, 0x00, 0x01, 0x02};
  const struct {
    const char* name;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> entry;
    SourceLocation span;
  } cases[] = {
      {"same span", {}, {0xFF}, {1, 1, 1, 1}},
      {"same line, first byte 0x80 or more", toLine10, {0x85, 0x43}, {10, 10, 69, 72}},
      {"same line, first byte below 0x80", toLine10, {0x05, 0x43}, {10, 10, 69, 72}},
      {"three lines down", toLine10, {0xC3, 0x05, 0x09}, {13, 13, 5, 9}},
      {"three lines up", toLine10, {0xD3, 0x05, 0x09}, {7, 7, 5, 9}},
      {"lines 12 to 16", toLine10, {0xE2, 0x04, 0x05, 0x09}, {12, 16, 5, 9}},
      {"long form back 70", toLine100, {0xF0, 0x46, 0x01, 0x02, 0x03, 0x04}, {30, 32, 3, 4}},
      {"long form forward", toLine10, {0xD0, 0x05, 0x00, 0x41, 0x01, 0x42, 0x01}, {15, 15, 65, 66}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> table = c.before;
    table.insert(table.end(), c.entry.begin(), c.entry.end());
    const std::size_t word = c.before.empty() ? 0 : 1;
    const RefPtr<CodeSegment> code = segment(table);
    EXPECT_EQ(sourcePositionOf(*code, word), c.span);
    EXPECT_EQ(lineOf(table, static_cast<std::int64_t>(word)), c.span.lastLine);
  }
}

TEST_F(FunctionObjectsTest, LinesOfOtherFramesAreMinusOne) {
  EXPECT_EQ(lineOf({0xFF, 0xFF, 0xFF}, 2), 1);  // all same-span entries: line 1
  EXPECT_EQ(lineOf({0xC9, 0x01, 0x02}, -1), 1);  // before the first word: the initial span
  std::size_t split = 0;
  ASSERT_TRUE(modeler.stringClass().findMember(modeler.intern("split"), split));
  const RefPtr<StackTraceElement> builtin(
      StackTraceElement::create(modeler, modeler.stringClass().memberFunction(split), 4));
  EXPECT_EQ(builtin->lineNumber(), -1);
  const RefPtr<StackTraceElement> native(StackTraceElement::create(modeler, nullptr, -1));
  EXPECT_EQ(native->lineNumber(), -1);
}

// The line is computed once: a later change of the table does not move it.
TEST_F(FunctionObjectsTest, ElementsKeepTheirLine) {
  const RefPtr<CodeSegment> code = segment({0xC4, 0x01, 0x02});
  const RefPtr<UserFunction> f(UserFunction::create(*module, modeler.intern("m.f"), *code));
  const RefPtr<StackTraceElement> element(StackTraceElement::create(modeler, f.get(), 0));
  EXPECT_EQ(element->line(), -1);
  EXPECT_EQ(element->lineNumber(), 5);
  code->sourcePositions = {0xC8, 0x01, 0x02};
  EXPECT_EQ(element->lineNumber(), 5);
}

}  // namespace
}  // namespace vorlan
