/*
 * Checks how the bytes of a source become tokens: the encoding is chosen from a byte order mark or
 * a coding comment, the text is decoded to UTF-8, and the scanner reads the result. Problems take
 * two routes. Lexical errors go through a callback into a list and scanning continues, while an
 * unknown charset or malformed bytes raise a ModelerError. The helpers build on each other:
 * openFile prepares a context, words reads it to the end, and failure turns the exception into
 * text.
 */
#include "modeler/compiler/LexerContext.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/Scanner.h"
#include "modeler/compiler/Tokens.h"
#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/Charsets.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace lexer_context_test {

using Strings = std::vector<std::string>;

// UTF-16 of ASCII text plus the character é, in either byte order.
std::string utf16(std::string_view ascii, bool littleEndian) {
  std::string out;
  for (const char c : ascii) {
    // '~' stands in for é, whose code is E9. Each character gives one unit with a high byte of 0,
    // so 'x' becomes 78 00 in little endian and 00 78 in big endian.
    const char unit[2] = {c == '~' ? '\xE9' : c, '\0'};
    // Both forms state the length, two characters, because a string built from a plain char
    // pointer would stop at the zero byte.
    out += littleEndian ? std::string(unit, 2) : std::string{unit[1], unit[0]};
  }
  return out;
}

class LexerContextTest : public ::testing::Test {
protected:
  LexerContextTest() {
    // Both classes are made by hand from VClass, so their destroy operations are set here, before
    // openFile creates the first stream.
    bufferClass_->ops().destroy = &Buffer::destroyObject;
    streamClass_->ops().destroy = &VInputStream::destroyObject;
  }

  static void collect(LexerContext&, void* userData, const SourceLocation&,
                      std::string_view message) {
    // The user data is the list given to setErrorCallback. The text is copied, since a string_view
    // does not own it.
    static_cast<Strings*>(userData)->push_back(std::string(message));
  }

  // A context over a file holding `bytes`, its encoding detected.
  std::unique_ptr<LexerContext> openFile(const std::string& bytes) {
    // Growing the vector may move the strings, so the pointers passed to the stream hold only
    // until the next openFile. A context must be finished by then, as it is in words.
    files_.push_back(bytes);
    auto context = std::make_unique<LexerContext>(modeler_);
    const RefPtr<VInputStream> stream(new VMemoryInputStream(
        streamClass_.get(), bufferClass_.get(), files_.back().data(),
        files_.back().data() + files_.back().size()));
    context->setInputStream(*stream, *bufferClass_);
    // Set before the detection, so that a message reported from there on is collected too.
    context->setErrorCallback(&collect, &errors_);
    detectSourceEncoding(*context);
    return context;
  }

  // The values of the string and identifier tokens of a file, in order.
  Strings words(const std::string& bytes) {
    const std::unique_ptr<LexerContext> context = openFile(bytes);
    Strings out;
    SourceLocation location;
    TokenValue value;
    while (nextToken(*context, value, location) > 0) {
      // Operators, numbers and other tokens without text are skipped, so a test can list just the
      // words it cares about.
      if (value.string == nullptr) continue;
      out.emplace_back(value.string->view());
      // The token hands its reference to the caller. The same value is passed in again for the
      // next token, and a pointer left in it could be taken for new text and released twice.
      value.string->release();
      value.string = nullptr;
    }
    return out;
  }

  // The message of the ModelerError that scanning the file raises.
  std::string failure(const std::string& bytes) {
    try {
      // The words are dropped, as only the exception matters. Opening happens inside the try block
      // too, so errors of the detection and of the decoding are both caught.
      words(bytes);
    } catch (const ModelerError& e) {
      return e.what();
    }
    return "no error";
  }

  // Declared first because the two classes are built with it; members are destroyed in reverse
  // order, so it also outlives them.
  VModeler modeler_;
  RefPtr<VClass> bufferClass_{new VClass(modeler_, nullptr, "Buffer")};
  RefPtr<VClass> streamClass_{new VClass(modeler_, nullptr, "MemoryInputStream")};
  std::vector<std::string> files_;  // the streams read them in place
  Strings errors_;
};

struct DecodingCase {
  std::string name;
  std::string bytes;
  // The expected text is UTF-8, whatever the encoding of the bytes.
  Strings words;
};

TEST_F(LexerContextTest, MarksAndDeclarationsChooseTheEncoding) {
  const std::string e = "\xC3\xA9";  // é in UTF-8
  // The two bytes of é tell the encodings apart: decoded as UTF-8 they come back as C3 A9, while
  // read as ISO-8859-1 each byte is a character of its own and the result is C3 83 C2 A9.
  const DecodingCase cases[] = {
      {"utf-8 mark", "\xEF\xBB\xBF\"" + e + "\" x", {e, "x"}},
      {"utf-16le mark", "\xFF\xFE" + utf16("\"~\" x", true), {e, "x"}},
      {"utf-16be mark", "\xFE\xFF" + utf16("\"~\" x", false), {e, "x"}},
      {"utf-8 then utf-16le mark", "\xEF\xBB\xBF\xFF\xFE" + utf16("\"~\" x", true), {e, "x"}},
      {"no mark: iso-8859-1", "\"" + e + "\"", {"\xC3\x83\xC2\xA9"}},
      {"declaration after a shebang", "#!/usr/bin/vorlan\n# coding: utf-8\n\"" + e + "\"", {e}},
      {"declaration on line 1", "# -*- coding=utf-8 -*-\n\"" + e + "\"", {e}},
      {"coding ending a longer word", "#! encoding:utf-8\n\"" + e + "\"", {e}},
      {"line 2 wins", "# coding: utf-8\n# coding: latin1\n\"" + e + "\"", {"\xC3\x83\xC2\xA9"}},
      {"no colon or equals sign", "# coding utf-8\n\"" + e + "\"", {"\xC3\x83\xC2\xA9"}},
      {"not a comment", "x # coding: utf-8\n\"" + e + "\"", {"x", "coding", "utf", "\xC3\x83\xC2\xA9"}},
      {"declaration on line 3", "#\n#\n# coding: utf-8\n\"" + e + "\"", {"\xC3\x83\xC2\xA9"}},
  };
  for (const DecodingCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(words(c.bytes), c.words);
  }
  EXPECT_EQ(errors_, (Strings{"Illegal character.",
                              "Special declaration comments are only allowed on the first and "
                              "second line."}));
}

TEST_F(LexerContextTest, UnknownCharsetEndsTheCompilationBeforeScanning) {
  try {
    // The exception comes out of openFile itself, so no token has been requested yet.
    openFile("# coding: klingon\nx");
    FAIL() << "no error";
  } catch (const ModelerError& e) {
    EXPECT_STREQ(e.what(), "Cannot find charset with name 'klingon'");
  }
}

TEST_F(LexerContextTest, MalformedBytesRaiseTheDecoderError) {
  EXPECT_EQ(failure("\xEF\xBB\xBF\"\xFF\""), "Unmappable or illegal character for charset UTF-8.");
}

TEST_F(LexerContextTest, DecodingContinuesAcrossBufferRefills) {
  // é straddles the end of the first 65536-byte block; 200000 bytes in all.
  const std::string e = "\xC3\xA9";
  // The mark takes 3 bytes and the spaces 65531, so the quote is at offset 65534 and é occupies
  // offsets 65535 and 65536, one on each side of the block boundary.
  std::string text = "\xEF\xBB\xBF" + std::string(65531, ' ') + "\"" + e + "\"";
  text += std::string(200000 - text.size() - 2, '\n') + "zz";
  const std::unique_ptr<LexerContext> context = openFile(text);
  SourceLocation location;
  TokenValue value;
  ASSERT_EQ(nextToken(*context, value, location), kTokenString);
  EXPECT_EQ(value.string->view(), e);
  value.string->release();
  ASSERT_EQ(nextToken(*context, value, location), kTokenIdentifier);
  EXPECT_EQ(value.string->view(), "zz");
  value.string->release();
  EXPECT_EQ(location.firstLine, static_cast<std::int32_t>(200000 - 65538 - 2 + 1));
  EXPECT_EQ(nextToken(*context, value, location), kTokenEndOfInput);
}

struct DeclarationCase {
  std::string line;
  std::string charset;  // empty: no declaration
};

TEST_F(LexerContextTest, CodingDeclarationNamesACharset) {
  // The function is called on single lines, without a stream. Names are matched loosely and come
  // back in their registered form: latin1 gives iso-8859-1 and UTF_16LE gives utf-16le. A missing
  // name, separator or '#' means no declaration, not an error.
  const DeclarationCase cases[] = {
      {"# coding: utf-8", "utf-8"},
      {"  #coding=latin1 more words  ", "iso-8859-1"},
      {"#!/bin/sh -*- encoding :  UTF_16LE", "utf-16le"},
      {"# coding:", ""},
      {"# coding utf-8", ""},
      {"// coding: utf-8", ""},
      {"# nothing here", ""},
      {"", ""},
  };
  for (const DeclarationCase& c : cases) {
    SCOPED_TRACE(c.line);
    LexerContext context(modeler_);
    const RefPtr<VString> line(VString::fromText(&modeler_.stringClass(), c.line));
    Charset* charset = nullptr;
    const bool declared =
        parseCodingDeclaration(context, Value::fromReference(line.get()), charset);
    EXPECT_EQ(declared, !c.charset.empty());
    // The charset pointer is read only after a success; otherwise it may still be null.
    if (declared) {
      EXPECT_EQ(charset->name()->view(), c.charset);
    }
  }
  LexerContext context(modeler_);
  Charset* charset = nullptr;
  // A value that is not a string counts as no declaration.
  EXPECT_FALSE(parseCodingDeclaration(context, Value::fromInt(7), charset));
}

TEST_F(LexerContextTest, ExpressionTextIsReadUndecoded) {
  LexerContext context(modeler_);
  context.setText("\xEF\xBB\xBF\"\xC3\xA9\"");
  context.setErrorCallback(&collect, &errors_);
  EXPECT_EQ(context.sourceDecoder(), nullptr);
  SourceLocation location;
  TokenValue value;
  ASSERT_EQ(nextToken(context, value, location), kTokenString);
  EXPECT_EQ(value.string->view(), "\xC3\xA9");
  value.string->release();
  // Without a decoder the mark is not recognised, so each of its three bytes is an illegal
  // character, while the bytes inside the string literal pass through unchanged.
  EXPECT_EQ(errors_, Strings(3, "Illegal character."));
}

}  // namespace
}  // namespace vorlan
