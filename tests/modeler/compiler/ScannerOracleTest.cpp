// Random token sequences, written with random blanks and comments between
// them, must scan to the tokens and spans the writer recorded; the tokens
// printed back at their spans (blanks only) must scan to the same again.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/LexerContext.h"
#include "modeler/compiler/Scanner.h"
#include "modeler/compiler/Tokens.h"
#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace scanner_oracle_test {

struct Token {
  std::int32_t code;
  std::string value;  // identifier and string bytes, integer and double spelling
  SourceLocation location;

  bool operator==(const Token&) const = default;
};

std::string show(const Token& t) {
  const SourceLocation& l = t.location;
  return tokenName(t.code) + " [" + t.value + "] " + std::to_string(l.firstLine) + ":" +
         std::to_string(l.firstColumn) + "-" + std::to_string(l.lastLine) + ":" +
         std::to_string(l.lastColumn);
}

// The canonical spelling of a double: shortest round trip, always with a
// '.' or an exponent so that it never reads as an integer.
std::string doubleSpelling(double value) {
  char digits[40];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
  std::string text(digits, end);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// The canonical spelling of a string literal's bytes.
std::string stringSpelling(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The spelling of a token that spans `width` columns on one line (the
// blanks of an `is` operator fill the width).
std::string spelling(const Token& t, std::int32_t width) {
  switch (t.code) {
    case kTokenIdentifier:
    case kTokenInteger:
    case kTokenDouble: return t.value;
    case kTokenString: return stringSpelling(t.value);
    case kTokenIsNil:
    case kTokenIsBool:
    case kTokenIsInt:
    case kTokenIsDouble: {
      const std::string_view text = findNamedToken(t.code)->text;  // "is nil"
      const std::string_view word = text.substr(3);
      return "is" + std::string(static_cast<std::size_t>(width) - 2 - word.size(), ' ') +
             std::string(word);
    }
    default:
      if (const TokenInfo* info = findNamedToken(t.code)) return std::string(info->text);
      return std::string(1, static_cast<char>(t.code));
  }
}

// Writes source text and records where each token lands.
class SourceWriter {
public:
  explicit SourceWriter(std::uint32_t seed) : random_(seed) {}

  std::string text;
  std::vector<Token> tokens;

  void writeRandomProgram(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) separator(!tokens.empty() && tokens.back().code == kTokenIs);
      randomToken();
    }
  }

private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  // Text outside tokens; ASCII except inside block comments.
  void blankText(std::string_view s) {
    text += s;
    column_ += static_cast<std::int32_t>(s.size());
  }
  void newLine() {
    text += '\n';
    ++line_;
    column_ = 1;
  }

  void separator(bool needsNewLine) {
    if (needsNewLine) newLine();
    switch (pick(9)) {
      case 0: blankText(" "); break;
      case 1: blankText("\t \v"); break;
      case 2: blankText("\f\r"); newLine(); break;
      case 3: newLine(); newLine(); blankText("  "); break;
      case 4:
        blankText(" // a line comment \"with\" /* stuff");
        newLine();
        break;
      case 5:
        // Columns of comment text count UTF-16 units: é one, the emoji two.
        text += " /* \xC3\xA9\xF0\x9F\x98\x80 ** */ ";
        column_ += 14;
        break;
      case 6:
        blankText(" /* two");
        newLine();
        blankText("lines /* */");
        break;
      default: blankText(" "); break;
    }
  }

  // A token of `spelled` (ASCII on one line unless the span's last line and
  // column are given).
  void record(std::int32_t code, std::string value, std::string_view spelled,
              std::int32_t lines = 0, std::int32_t endColumn = -1) {
    Token t{code, std::move(value), {line_, line_ + lines, column_, 0}};
    text += spelled;
    line_ += lines;
    column_ = endColumn < 0 ? column_ + static_cast<std::int32_t>(spelled.size()) : endColumn;
    t.location.lastColumn = column_;
    tokens.push_back(std::move(t));
  }

  void randomToken() {
    switch (pick(8)) {
      case 0: identifier(); break;
      case 1: {
        const std::int32_t code = kTokenUse + static_cast<std::int32_t>(pick(kTokenNew - kTokenUse + 1));
        record(code, "", findNamedToken(code)->text);
        break;
      }
      case 2: {
        const std::uint64_t v = pick(2) == 0 ? pick(1000) : random_() >> 1;
        const std::string s = std::to_string(v);
        record(kTokenInteger, s, s);
        break;
      }
      case 3: {
        // At most six digits scaled by an exact power of ten: the scanner's
        // conversion is exact there, so the shortest spelling reads back.
        static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
        const double mantissa = static_cast<double>(pick(1000000));
        const double power = kPowers[pick(std::size(kPowers))];
        const std::string s = doubleSpelling(pick(2) == 0 ? mantissa * power : mantissa / power);
        record(kTokenDouble, s, s);
        break;
      }
      case 4: stringLiteral(); break;
      case 5: {
        const std::int32_t code = kTokenArrow + static_cast<std::int32_t>(pick(kTokenIs - kTokenArrow + 1));
        record(code, "", findNamedToken(code)->text);
        break;
      }
      case 6: {
        const std::int32_t code = kTokenIsNil + static_cast<std::int32_t>(pick(4));
        const std::string_view word = findNamedToken(code)->text.substr(3);
        const std::string blanks = pick(2) == 0 ? " " : " \t \f";
        record(code, "", "is" + blanks + std::string(word));
        break;
      }
      default: {
        const char c = kSingleCharacterTokens[pick(kSingleCharacterTokens.size())];
        record(c, "", std::string(1, c));
        break;
      }
    }
  }

  void identifier() {
    static constexpr std::string_view kFirst = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    static constexpr std::string_view kRest = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    static constexpr std::string_view kReserved[] = {"case", "const", "goto", "implements", "import",
                                                     "object", "switch", "var", "yield", "is"};
    for (;;) {
      std::string name(1, kFirst[pick(kFirst.size())]);
      for (std::size_t n = pick(10); n > 0; --n) name += kRest[pick(kRest.size())];
      bool word = false;
      for (std::int32_t code = kTokenUse; code <= kTokenNew; ++code) word |= findNamedToken(code)->text == name;
      for (const std::string_view r : kReserved) word |= r == name;
      if (!word) return record(kTokenIdentifier, name, name);
    }
  }

  // A literal of random characters: its value, its canonical spelling, and
  // the lines and end column it spans.
  void stringLiteral() {
    static const std::string_view kPieces[] = {"a", "Z", " ", "\"", "\\", "\t", "\n",
                                               "\xC3\xA9", "\xF0\x9F\x98\x80", "\xE1\x88\xB4"};
    static const std::int32_t kColumns[] = {1, 1, 1, 2, 2, 2, 0, 1, 2, 1};
    std::string value;
    std::int32_t lines = 0;
    std::int32_t column = column_ + 1;
    for (std::size_t n = pick(12); n > 0; --n) {
      const std::size_t i = pick(std::size(kPieces));
      value += kPieces[i];
      if (kPieces[i] == "\n") {
        ++lines;
        column = 1;
      } else {
        column += kColumns[i];
      }
    }
    record(kTokenString, value, stringSpelling(value), lines, column + 1);
  }

  std::mt19937_64 random_;
  std::int32_t line_ = 1;
  std::int32_t column_ = 1;
};

// Scans `source`; every lexical error fails the test.
std::vector<Token> scanAll(VModeler& modeler, std::string_view source) {
  LexerContext context(modeler);
  context.setText(source);
  context.setErrorCallback(
      [](LexerContext&, void*, const SourceLocation& l, std::string_view message) {
        ADD_FAILURE() << message << " at " << l.firstLine << ":" << l.firstColumn;
      },
      nullptr);
  std::vector<Token> out;
  SourceLocation location;
  for (;;) {
    TokenValue value;
    const std::int32_t code = nextToken(context, value, location);
    if (code <= 0) break;
    Token t{code, "", location};
    if (value.string != nullptr) {
      t.value = std::string(value.string->view());
      value.string->release();
    } else if (code == kTokenInteger) {
      t.value = std::to_string(value.integer);
    } else if (code == kTokenDouble) {
      t.value = doubleSpelling(value.real);
    }
    out.push_back(std::move(t));
  }
  return out;
}

// The tokens printed at their spans, with spaces and newlines between.
std::string printBack(const std::vector<Token>& tokens) {
  std::string out;
  std::int32_t line = 1;
  std::int32_t column = 1;
  for (const Token& t : tokens) {
    for (; line < t.location.firstLine; ++line) {
      out += '\n';
      column = 1;
    }
    out.append(static_cast<std::size_t>(std::max(t.location.firstColumn - column, 0)), ' ');
    out += spelling(t, t.location.lastColumn - t.location.firstColumn);
    line = t.location.lastLine;
    column = t.location.lastColumn;
  }
  return out;
}

// "" when equal, else the first difference and the text around it.
std::string firstDifference(const std::vector<Token>& expected, const std::vector<Token>& actual,
                            std::string_view source) {
  for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
    if (i < expected.size() && i < actual.size() && expected[i] == actual[i]) continue;
    std::string message = "token " + std::to_string(i) + ": expected " +
                          (i < expected.size() ? show(expected[i]) : "none") + ", scanned " +
                          (i < actual.size() ? show(actual[i]) : "none");
    std::size_t line = 1;
    std::size_t at = 0;
    const std::int32_t wanted = i < expected.size() ? expected[i].location.firstLine : 1;
    while (static_cast<std::int32_t>(line) < wanted && at < source.size()) {
      if (source[at++] == '\n') ++line;
    }
    return message + "\nsource from that line:\n" + std::string(source.substr(at, 200));
  }
  return "";
}

TEST(ScannerOracleTest, RandomTokensScanAndPrintBackToTheSameTokens) {
  VModeler modeler;
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SourceWriter writer(seed);
    writer.writeRandomProgram(seed % 4 == 0 ? 3000 : 200);
    const std::vector<Token> scanned = scanAll(modeler, writer.text);
    ASSERT_EQ(firstDifference(writer.tokens, scanned, writer.text), "");
    const std::string printed = printBack(scanned);
    ASSERT_EQ(firstDifference(scanned, scanAll(modeler, printed), printed), "");
  }
}

}  // namespace
}  // namespace vorlan
