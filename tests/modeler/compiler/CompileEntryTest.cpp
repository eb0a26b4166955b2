/*
 * Compiles whole sources, as modules and as single expressions, and checks how bytes are decoded,
 * how errors are worded, recorded and thrown, and what a module holds afterwards. For modules,
 * compile() gives an empty string on success or else the error's message. Expressions go through
 * evaluate(), which compiles the text, wraps the segment in a function and calls it.
 */
#include "modeler/compiler/Compiler.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "modeler/compiler/LexerContext.h"
#include "modeler/compiler/SourceFixture.h"
#include "modeler/runtime/CodeSegment.h"

namespace vorlan::source_test {
namespace compile_entry_test {

using CompileEntryTest = SourceFixture;

// UTF-16 of ASCII text in either byte order; '~' stands for é.
std::string utf16(std::string_view ascii, bool littleEndian) {
  std::string out;
  for (const char c : ascii) {
    const char low = c == '~' ? '\xE9' : c;
    // The braces build a string of exactly two chars, so the zero byte is kept. 'a' becomes 61 00
    // in little-endian order and 00 61 in big-endian, and '~' becomes E9 00 or 00 E9.
    out += littleEndian ? std::string{low, '\0'} : std::string{'\0', low};
  }
  return out;
}

struct EncodingCase {
  const char* label;
  std::string bytes;
  const char* length;  // of the literal holding é
};

// The literal's length shows the decoding: the bytes C3 A9 are one character in UTF-8 but two in
// ISO-8859-1, the default without a mark. After a UTF-8 mark, a UTF-16 mark still decides.
TEST_F(CompileEntryTest, TheFilesMarkOrDeclarationChoosesHowItIsDecoded) {
  const std::string program = "function main() { return \"\xC3\xA9\".length(); }";
  const std::string ascii = "function main() { return \"~\".length(); }";
  const EncodingCase cases[] = {
      {"no mark: ISO-8859-1", program, "2"},
      {"UTF-8 mark", "\xEF\xBB\xBF" + program, "1"},
      {"UTF-16LE mark", "\xFF\xFE" + utf16(ascii, true), "1"},
      {"UTF-16BE mark", "\xFE\xFF" + utf16(ascii, false), "1"},
      {"UTF-8 mark then UTF-16LE mark", "\xEF\xBB\xBF\xFF\xFE" + utf16(ascii, true), "1"},
      {"declaration after a shebang", "#!/usr/bin/vorlan\n# -*- coding: utf-8 -*-\n" + program,
       "1"},
  };
  for (const EncodingCase& c : cases) {
    // A fresh fixture for each row, so that no row sees the `main` of the one before.
    SourceFixture f;
    ASSERT_EQ(f.compile(c.bytes), "") << c.label;
    EXPECT_EQ(f.result("main"), c.length) << c.label;
  }
}

TEST_F(CompileEntryTest, ErrorsRaisedOutsideTheParsePassUnchanged) {
  EXPECT_EQ(compile("# coding: nothing\nfunction main() {}"),
            "Cannot find charset with name 'nothing'");
  SourceFixture missing;
  EXPECT_EQ(missing.compile("use missing;\nfunction f() { x = }"),
            "Cannot load module 'missing': The module doesn't exist or is not accessible.");
}

TEST_F(CompileEntryTest, LexicalErrorsAreCompileErrorsOfTheirLine) {
  EXPECT_EQ(compile("function f() {\n  x = 1 $ ;\n}"),
            "At line 2, file 'test.vn': Illegal character.");
  SourceFixture comment;
  EXPECT_EQ(comment.compile("function f() {}\n\n/* open", "open.vn"),
            "At line 3, file 'open.vn': Unclosed comment but end of file reached.");
}

TEST_F(CompileEntryTest, EveryErrorIsRecordedAndTheFirstIsThrown) {
  LexerContext lexer(modeler);
  lexer.setText("function f() {\n  a = ;\n  b = 1;\n  c = ;\n  d = 2;\n  e = ;\n}");
  // A compiler of its own, so that errors() can be read after the throw.
  Compiler three(modeler, *module, "three.vn");
  three.setLexer(lexer);
  try {
    three.compileModule();
    ADD_FAILURE() << "no error";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(), "At line 2, file 'three.vn': syntax error, unexpected ';'");
  }
  ASSERT_EQ(three.errors().size(), 3u);
  // Columns count from 1 and the end is exclusive: in "  c = ;" the semicolon is column 7, hence 7
  // to 8.
  EXPECT_EQ(three.errors()[1].location, (SourceLocation{4, 4, 7, 8}));
  EXPECT_EQ(three.errors()[2].location, (SourceLocation{6, 6, 7, 8}));
}

// The error in f does not stop the module from being completed: the initializer of A is still made
// into its init function.
TEST_F(CompileEntryTest, AModuleWithErrorsIsStillFinished) {
  EXPECT_EQ(compile("class A { static s = 1; }\nfunction f() { x = }"),
            "At line 2, file 'test.vn': syntax error, unexpected '}'");
  EXPECT_NE(module->initFunction(), nullptr);  // the static initializer was made a function
}

// Without a static initializer to run, no init function is made.
TEST_F(CompileEntryTest, AnEmptyModuleCompilesToNothing) {
  EXPECT_EQ(compile(""), "");
  EXPECT_EQ(compile("// only a comment\n"), "");
  EXPECT_EQ(module->initFunction(), nullptr);
}

// Compiles `text` as an expression of module "m" and runs it: its result's
// text, or the compile error's message.
std::string evaluate(SourceFixture& f, std::string_view text) {
  try {
    const RefPtr<CodeSegment> segment = compileExpressionSource(f.modeler, *f.module, text);
    EXPECT_EQ(segment->fileName->view(), "<eval>");
    // A segment cannot be called by itself, so it becomes a function, which is not stored in any
    // global.
    const RefPtr<UserFunction> function(
        UserFunction::create(*f.module, f.modeler.intern("<anonymous>"), *segment));
    const HeldValue value = f.call(Value::fromReference(function.get()));
    const RefPtr<VString> printed(valueToString(value.get(), f.modeler));
    return std::string(printed->view());
  } catch (const ModelerError& e) {
    return e.what();
  }
}

TEST_F(CompileEntryTest, ExpressionsEvaluateInTheirModule) {
  global("k", Value::fromInt(5));
  EXPECT_EQ(evaluate(*this, "1 + 2"), "3");
  // With k as 5 this is 10 + 6; the lambda reads the same global as the code around it.
  EXPECT_EQ(evaluate(*this, "k * 2 + (x => x + k)(1)"), "16");
  EXPECT_EQ(evaluate(*this, "({1, 2, 3}).count()"), "3");
}

// Unlike a module's errors, these carry no line or file. Empty text is an error here, though an
// empty module is not.
TEST_F(CompileEntryTest, ExpressionErrorsAreThrownBare) {
  EXPECT_EQ(evaluate(*this, ""), "syntax error, unexpected end-of-file");
  EXPECT_EQ(evaluate(*this, "1 2"), "syntax error, unexpected integer, expecting end-of-file");
  EXPECT_EQ(evaluate(*this, "1 + $"), "Illegal character.");
  // The parser's stacks hold at most 10000 entries.
  EXPECT_EQ(evaluate(*this, std::string(10000, '(') + "1" + std::string(10000, ')')),
            "memory exhausted");
  // An open parenthesis stays on the stack until it is closed, so 9000 still fit where 10000 leave
  // no room for the 1.
  EXPECT_EQ(evaluate(*this, std::string(9000, '(') + "1" + std::string(9000, ')')), "1");
  // A map constructor is no operand of a member step without parentheses.
  EXPECT_EQ(evaluate(*this, "{1}.count()"), "syntax error, unexpected '.', expecting end-of-file");
}

}  // namespace
}  // namespace vorlan::source_test
