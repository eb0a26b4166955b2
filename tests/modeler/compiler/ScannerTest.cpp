/*
 * Checks the scanner by feeding it short source texts and comparing the tokens, spans and error
 * messages that come out, all turned into plain strings so that a failing case reads clearly. Most
 * tests are tables whose rows go through the fixture's scan, which drives nextToken until the
 * input ends and gathers the results in a ScanResult. The remaining tests set up a LexerContext
 * themselves, or look tokens up by code without scanning. Strings that arrive with a token carry a
 * reference the caller must release, and the helpers keep to that too.
 */
#include "modeler/compiler/Scanner.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/LexerContext.h"
#include "modeler/compiler/Tokens.h"
#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace scanner_test {

using Strings = std::vector<std::string>;

// The last column is exclusive: "ab" at the start of a text gives 1:1-1:3.
std::string spanText(const SourceLocation& l) {
  return std::to_string(l.firstLine) + ":" + std::to_string(l.firstColumn) + "-" +
         std::to_string(l.lastLine) + ":" + std::to_string(l.lastColumn);
}

// A token as "<name in messages>" or "<name> <value>".
std::string describe(std::int32_t code, const TokenValue& value) {
  std::string text = tokenName(code);
  // The string pointer is read without a null check, so an identifier or string token must come
  // with its string, and describe must run before that string is released.
  switch (code) {
    case kTokenIdentifier:
    case kTokenString: return text + " " + std::string(value.string->view());
    case kTokenInteger: return text + " " + std::to_string(value.integer);
    case kTokenDouble: {
      char digits[32];
      // Seventeen significant digits tell any two doubles apart, while simple values stay short:
      // 1e5 prints as 100000 and 2E-3 as 0.002. The text may look like an integer, so the token
      // name in front is what separates the two kinds. The longest result, such as
      // -1.7976931348623157e+308, fits the buffer.
      std::snprintf(digits, sizeof digits, "%.17g", value.real);
      return text + " " + digits;
    }
    default: return text;
  }
}

// The entries of tokens and locations run in parallel: index i in both describes the same token.
// Errors are kept apart, in the order reported, and have no link to a token index.
struct ScanResult {
  Strings tokens;
  std::vector<SourceLocation> locations;
  Strings errors;  // "<message> @ <span>"
};

class ScannerTest : public ::testing::Test {
protected:
  // Static, so that it can be passed as a plain function pointer; the list to append to arrives
  // through userData. The message is copied into a string of its own, joined to its span.
  static void collect(LexerContext&, void* userData, const SourceLocation& location,
                      std::string_view message) {
    static_cast<Strings*>(userData)->push_back(std::string(message) + " @ " + spanText(location));
  }

  // Every token of `source` up to the end of input (not included).
  ScanResult scan(std::string_view source, std::int32_t startToken = 0) {
    ScanResult result;
    // A new context for every call keeps line, column and scanning state from leaking between
    // cases, while the modeler is shared within a test. The result is declared first, so the error
    // list outlives the context that points to it.
    LexerContext context(modeler_);
    context.setText(source);
    context.setErrorCallback(&collect, &result.errors);
    // Zero, the default, puts no extra token in front: an empty source then gives an empty list.
    context.setPendingStartToken(startToken);
    SourceLocation location;
    for (;;) {
      // Declared inside the loop so that a string from an earlier token cannot linger here and be
      // released a second time.
      TokenValue value;
      const std::int32_t code = nextToken(context, value, location);
      if (code <= 0) break;
      result.tokens.push_back(describe(code, value));
      result.locations.push_back(location);
      // Must follow describe, which copies the characters out; this gives back the reference
      // received with the token.
      if (value.string != nullptr) value.string->release();
    }
    return result;
  }

  // The error messages alone, without their spans.
  Strings messages(std::string_view source) {
    Strings out;
    // Cuts at the first " @ ", the separator collect puts in, so a message containing that text
    // itself would be shortened.
    for (const std::string& e : scan(source).errors) out.push_back(e.substr(0, e.find(" @ ")));
    return out;
  }

  VModeler modeler_;
};

struct TokenCase {
  std::string_view source;
  Strings tokens;
};

// The rows pin where one token stops and the next begins. "1.5..2" gives 1.5, the range operator
// and 2, while "1." falls back to an integer and a dot because no digit or exponent follows.
// "x<-1" takes the arrow, but blanks in "x < -1" keep the signs apart. An `is` operator may hold
// blanks but no newline, and it needs no word boundary after it, so "is nilly" leaves "ly" as an
// identifier.
TEST_F(ScannerTest, LongestMatchSplitsTextIntoTokens) {
  const TokenCase cases[] = {
      {"", {}},
      {"a..b", {"identifier a", ".. operator", "identifier b"}},
      {"1..2", {"integer 1", ".. operator", "integer 2"}},
      {"1.5..2", {"double 1.5", ".. operator", "integer 2"}},
      {"1...2", {"integer 1", "... operator", "integer 2"}},
      {"....", {"... operator", "'.'"}},
      {"1.", {"integer 1", "'.'"}},
      {"007", {"integer 0", "integer 0", "integer 7"}},
      {"0x10", {"integer 0", "identifier x10"}},
      {"x<-1", {"identifier x", "<- operator", "integer 1"}},
      {"x<=-1", {"identifier x", "<= operator", "'-'", "integer 1"}},
      {"x < -1", {"identifier x", "'<'", "'-'", "integer 1"}},
      {"9223372036854775807", {"integer 9223372036854775807"}},
      {"1e5 1.e5 .5 0.5e3 2E-3 1.5E+10",
       {"double 100000", "double 100000", "double 0.5", "double 500", "double 0.002",
        "double 15000000000"}},
      {"1e", {"integer 1", "identifier e"}},
      {"1.5e", {"double 1.5", "identifier e"}},
      {"1e+", {"integer 1", "identifier e", "'+'"}},
      {"is nil", {"is nil operator"}},
      {"is \t\r\v\fnil", {"is nil operator"}},
      {"is\nnil", {"is operator", "`nil` keyword"}},
      {"isnil", {"identifier isnil"}},
      {"is nilly", {"is nil operator", "identifier ly"}},
      {"x is bool is int is double is y",
       {"identifier x", "is bool operator", "is int operator", "is double operator",
        "is operator", "identifier y"}},
      {"trues format True _x9 x_", {"identifier trues", "identifier format", "identifier True",
                                    "identifier _x9", "identifier x_"}},
      {"&& || <= >= == != <- => += -= *= /= %=",
       {"&& operator", "|| operator", "<= operator", ">= operator", "== operator",
        "!= operator", "<- operator", "=> operator", "+= operator", "-= operator",
        "*= operator", "/= operator", "%= operator"}},
      {"?:<>+-*/%![].(){}=,;",
       {"'?'", "':'", "'<'", "'>'", "'+'", "'-'", "'*'", "'/'", "'%'", "'!'", "'['", "']'",
        "'.'", "'('", "')'", "'{'", "'}'", "'='", "','", "';'"}},
      {"a // b c\nd", {"identifier a", "identifier d"}},
      {"a /* b /* c */ d", {"identifier a", "identifier d"}},
      {"a/**/b/***/c/*/**/d", {"identifier a", "identifier b", "identifier c", "identifier d"}},
      {"#!/usr/bin/env vorlan\n# a declaration\nx", {"identifier x"}},
      {"\"abc\" \"\"", {"string abc", "string "}},
      {R"("\"\\\t\r\n\f\b\'")", {"string \"\\\t\r\n\f\b'"}},
      {R"("\u00e9\u00E9|\U0001F600|\u12345")", {"string \xC3\xA9\xC3\xA9|\xF0\x9F\x98\x80|\xE1\x88\xB4" "5"}},
      {"\"a\nb\"", {"string a\nb"}},
      {"\"tab\there\"", {"string tab\there"}},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.source);
    const ScanResult result = scan(c.source);
    EXPECT_EQ(result.tokens, c.tokens);
    // These rows must also scan without a single error; otherwise a skipped character could go
    // unnoticed when the tokens happen to match.
    EXPECT_EQ(result.errors, Strings{});
  }
}

TEST_F(ScannerTest, EveryKeywordIsLowerCaseOnly) {
  // Relies on the keyword codes being contiguous from kTokenUse to kTokenNew, each with an entry
  // in the named tokens, since the result is dereferenced unchecked.
  for (std::int32_t code = kTokenUse; code <= kTokenNew; ++code) {
    const std::string keyword(findNamedToken(code)->text);
    SCOPED_TRACE(keyword);
    std::string capitalised = keyword;
    capitalised[0] = static_cast<char>(capitalised[0] - 'a' + 'A');
    // One text checks three things: the keyword itself, its capitalised form, and the keyword with
    // an "s" added, which must be read whole as an identifier and not as a keyword followed by
    // "s".
    EXPECT_EQ(scan(keyword + " " + capitalised + " " + keyword + "s").tokens,
              (Strings{std::string(findNamedToken(code)->name), "identifier " + capitalised,
                       "identifier " + keyword + "s"}));
  }
}

TEST(TokensTest, NamesForSyntaxErrorMessages) {
  const std::pair<std::int32_t, std::string_view> cases[] = {
      {kTokenEndOfInput, "end-of-file"}, {'+', "'+'"}, {';', "';'"},
      {kTokenIdentifier, "identifier"}, {kTokenString, "string"}, {kTokenUse, "`use` keyword"},
      {kTokenNew, "`new` keyword"}, {kTokenArrow, "=> operator"}, {kTokenEllipsis, "... operator"},
      {kTokenIsNil, "is nil operator"}, {kTokenIsDouble, "is double operator"},
      {kTokenElseNonAssoc, "TOKEN_ELSE_NON_ASSOC"}, {'A', ""}, {257, ""}, {320, ""}};
  // A code that names no token gives an empty name, even when it is a printable character such as
  // 'A'.
  for (const auto& [code, name] : cases) EXPECT_EQ(tokenName(code), name) << code;
  EXPECT_EQ(findNamedToken(kTokenStartExpression)->symbol, "TOKEN_START_EXPRESSION");
  EXPECT_EQ(findNamedToken(kTokenModAssign)->text, "%=");
}

TEST_F(ScannerTest, StartTokenComesFirst) {
  // The start token is delivered even when the text is empty, ahead of the end of input.
  EXPECT_EQ(scan("", kTokenStartProgram).tokens, Strings{"TOKEN_START_PROGRAM"});
  EXPECT_EQ(scan("x", kTokenStartExpression).tokens,
            (Strings{"TOKEN_START_EXPRESSION", "identifier x"}));
}

struct ErrorCase {
  std::string_view source;
  Strings tokens;
  Strings errors;
};

TEST_F(ScannerTest, LexicalErrorsAreReportedAndSkipped) {
  const ErrorCase cases[] = {
      {"var x", {"identifier x"}, {"Keyword reserved for future use. @ 1:1-1:4"}},
      {"const import", {}, {"Keyword reserved for future use. @ 1:1-1:6",
                            "Keyword reserved for future use. @ 1:7-1:13"}},
      {"case goto implements object switch yield", {},
       Strings(6, "Keyword reserved for future use.")},
      {"9223372036854775808", {"integer 0"},
       {"'9223372036854775808' is not a valid integer. @ 1:1-1:20"}},
      {"#!x\n#y\n#z\nw", {"identifier w"},
       {"Special declaration comments are only allowed on the first and second line. @ 3:1-3:3"}},
      {"x\n#!/bin/sh", {"identifier x"}, {"Shebang is only allowed on the first line. @ 2:1-2:10"}},
      {" #x", {"identifier x"}, {"Illegal character. @ 1:2-1:3"}},
      {"a#", {"identifier a"}, {"Illegal character. @ 1:2-1:3"}},
      {"$&|@'\\", {}, Strings(6, "Illegal character.")},
      {"\xC3\xA9", {}, Strings(2, "Illegal character.")},
      {R"("\uD83D\uDE00")", {"string \xEF\xBF\xBD\xEF\xBF\xBD"},
       {"Invalid unicode character #55357 @ 1:1-1:8",
        "Invalid unicode character #56832 @ 1:1-1:14"}},
      {R"("\U00110000")", {"string \xEF\xBF\xBD"}, {"Invalid unicode character #1114112 @ 1:1-1:12"}},
      {R"("a\qb")", {"string aqb"},
       {"Illegal character or escape sequence in quoted string. @ 1:1-1:4"}},
      {R"("\u12")", {"string u12"},
       {"Illegal character or escape sequence in quoted string. @ 1:1-1:3"}},
      {"x \"ab\ncd", {"identifier x"},
       {"Unclosed quoted string but end of file reached. @ 1:3-2:3"}},
      {"x /* ab\ncd", {"identifier x"}, {"Unclosed comment but end of file reached. @ 2:1-2:3"}},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.source);
    const ScanResult result = scan(c.source);
    EXPECT_EQ(result.tokens, c.tokens);
    // Only the first expected error is examined, so a row must give spans for all its errors or
    // for none. Without spans the source is scanned again and the messages alone are compared.
    if (!c.errors.empty() && c.errors[0].find(" @ ") == std::string::npos) {
      EXPECT_EQ(messages(c.source), c.errors);
    } else {
      EXPECT_EQ(result.errors, c.errors);
    }
  }
}

TEST_F(ScannerTest, ErrorsWithoutCallbackAreDropped) {
  LexerContext context(modeler_);
  context.setText("var $ \"abc");
  SourceLocation location;
  TokenValue value;
  // A single call passes over a reserved word, an illegal character and an unclosed string, since
  // none of them produces a token to stop at.
  EXPECT_EQ(nextToken(context, value, location), kTokenEndOfInput);
}

struct LocationCase {
  std::string_view source;
  Strings spans;
};

TEST_F(ScannerTest, TokensSpanTheirOwnCharacters) {
  const LocationCase cases[] = {
      {"ab  cd\n\t ef", {"1:1-1:3", "1:5-1:7", "2:3-2:5"}},
      {"\"\xC3\xA9\"x", {"1:1-1:4", "1:4-1:5"}},
      {"\"\xF0\x9F\x98\x80\"x", {"1:1-1:5", "1:5-1:6"}},
      {"\"a\nbc\" d", {"1:1-2:4", "2:5-2:6"}},
      {"/*\xC3\xA9\xF0\x9F\x98\x80*/x", {"1:8-1:9"}},
      {"a /* b\n c */ d", {"1:1-1:2", "2:7-2:8"}},
      {"a // c\nb", {"1:1-1:2", "2:1-2:2"}},
      {"\"\\t\\u0041\" x", {"1:1-1:11", "1:12-1:13"}},
      {"x\r\n\ny", {"1:1-1:2", "3:1-3:2"}},
      {"is \t nil;", {"1:1-1:9", "1:9-1:10"}},
      {"1.5e3..0.25", {"1:1-1:6", "1:6-1:8", "1:8-1:12"}},
  };
  for (const LocationCase& c : cases) {
    SCOPED_TRACE(c.source);
    Strings spans;
    for (const SourceLocation& l : scan(c.source).locations) spans.push_back(spanText(l));
    EXPECT_EQ(spans, c.spans);
  }
}

TEST_F(ScannerTest, IdentifiersAndStringsAreInternedWithOneReferenceForTheReceiver) {
  VString* interned = modeler_.intern("name");
  // The baseline is read after interning and not assumed, because the test cares only about the
  // change each token makes.
  const std::uint32_t held = interned->refCount();
  LexerContext context(modeler_);
  context.setText("name \"name\"");
  SourceLocation location;
  for (const std::int32_t expected : {kTokenIdentifier, kTokenString}) {
    TokenValue value;
    EXPECT_EQ(nextToken(context, value, location), expected);
    EXPECT_EQ(value.string, interned);
    // Holds in both rounds only because the release below returns the count to the baseline;
    // without it the second round would find held + 2. The identifier and the literal share one
    // string object, as the quotes are not part of the value.
    EXPECT_EQ(interned->refCount(), held + 1);
    value.string->release();
  }
}

TEST_F(ScannerTest, TokensLongerThanTheBufferAreWhole) {
  const std::string name(50000, 'q');
  const std::string text(70000, 't');
  const std::string source = std::string(8190, ' ') + name + " \"" + text + "\" 12345678";
  const ScanResult result = scan(source);
  EXPECT_EQ(result.tokens, (Strings{"identifier " + name, "string " + text, "integer 12345678"}));
  // The blanks end at column 8190, so the name covers 8191 to 58190. After a space, the literal
  // with its quotes covers 58192 to 128193, which puts the eight digits at 128195 with an
  // exclusive end of 128203.
  EXPECT_EQ(spanText(result.locations[2]), "1:128195-1:128203");
}

}  // namespace
}  // namespace vorlan
