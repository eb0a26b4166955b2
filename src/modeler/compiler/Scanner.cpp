// A hand-written longest-match scanner over a growing byte buffer.
//
// Each rule is decided by looking ahead from the current position without
// consuming anything; only when the longest match is known are its bytes
// consumed and the location advanced. Lookahead pulls more input on demand,
// so the text of a token always lies in place in the buffer, and a token may
// be as long as memory allows (the buffer doubles when one outgrows it).
// String and comment bodies are consumed in runs of what is already
// buffered, so they never force the buffer to grow.
//
// Location bookkeeping follows one rule: only blanks, newlines and the end of
// a block comment move the start of the span to its end; everything else
// advances the end. A call starts by moving the start to the end, so a token
// spans exactly its own characters.
#include "modeler/compiler/Scanner.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "core/ScanNumber.h"
#include "modeler/compiler/LexerContext.h"
#include "modeler/compiler/Tokens.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

// The rule matched text that yields no token; scanning goes on.
constexpr std::int32_t kNoToken = -1;
constexpr int kEnd = -1;

constexpr std::array<std::string_view, 9> kReservedWords = {
    "case", "const", "goto", "implements", "import", "object", "switch", "var", "yield"};

// The operators of two and three characters.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 15> kOperators = {{
    {"...", kTokenEllipsis},   {"..", kTokenRange},       {"&&", kTokenAnd},
    {"||", kTokenOr},          {"<=", kTokenLessEqual},   {">=", kTokenGreaterEqual},
    {"==", kTokenEqual},       {"!=", kTokenNotEqual},    {"<-", kTokenLink},
    {"=>", kTokenArrow},       {"+=", kTokenAddAssign},   {"-=", kTokenSubAssign},
    {"*=", kTokenMulAssign},   {"/=", kTokenDivAssign},   {"%=", kTokenModAssign},
}};

// The words that may follow `is` and blanks, and the operator they make.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 4> kIsOperators = {{
    {"nil", kTokenIsNil}, {"bool", kTokenIsBool}, {"int", kTokenIsInt}, {"double", kTokenIsDouble},
}};

bool isLetter(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) noexcept { return c >= '0' && c <= '9'; }
bool isIdentifierPart(int c) noexcept { return isLetter(c) || isDigit(c) || c == '_'; }
bool isHexDigit(int c) noexcept {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Blanks of the language: never a newline.
bool isBlank(int c) noexcept {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Columns of text inside a string literal or a block comment: UTF-16 code
// units of the UTF-8 bytes.
std::int32_t utf16Columns(const char* first, const char* last) noexcept {
  std::int32_t columns = 0;
  for (; first != last; ++first) {
    const auto b = static_cast<unsigned char>(*first);
    if (b >= 0xF0) {
      columns += 2;
    } else if (b < 0x80 || b > 0xBF) {
      columns += 1;
    }
  }
  return columns;
}

std::int32_t keywordCode(std::string_view word) noexcept {
  for (std::int32_t code = kTokenUse; code <= kTokenNew; ++code) {
    if (findNamedToken(code)->text == word) return code;
  }
  return kNoToken;
}

// One call of nextToken: the rules of the three states over the context's
// scanner state.
class Scan {
public:
  Scan(LexerContext& context, TokenValue& value, SourceLocation& location)
      : context_(context), state_(context.scannerState()), value_(value), location_(location) {}

  std::int32_t run() {
    for (;;) {
      std::int32_t token = kNoToken;
      switch (state_.mode) {
        case ScannerMode::Initial: token = initialRule(); break;
        case ScannerMode::String: token = stringRule(); break;
        case ScannerMode::Comment: token = commentRule(); break;
      }
      if (token != kNoToken) return token;
    }
  }

private:
  // --- Input -----------------------------------------------------------------

  // Reads one more block after the unread bytes; false at the end of input.
  bool fill() {
    if (state_.endOfInput) return false;
    std::vector<char>& buffer = state_.buffer;
    if (state_.position > 0) {
      std::memmove(buffer.data(), buffer.data() + state_.position, state_.end - state_.position);
      state_.end -= state_.position;
      state_.position = 0;
    }
    try {
      while (buffer.size() - state_.end < ScannerState::kReadSize) buffer.resize(buffer.size() * 2);
    } catch (const std::exception&) {
      throw ModelerError("fatal error - scanner input buffer overflow");
    }
    const std::size_t n = context_.readInput(buffer.data() + state_.end, ScannerState::kReadSize);
    if (n == 0) {
      state_.endOfInput = true;
      return false;
    }
    state_.end += n;
    return true;
  }

  // The byte `offset` bytes ahead of the position, or kEnd.
  int peek(std::size_t offset) {
    while (state_.position + offset >= state_.end) {
      if (!fill()) return kEnd;
    }
    return static_cast<unsigned char>(state_.buffer[state_.position + offset]);
  }

  // The next `length` bytes, already looked at.
  std::string_view text(std::size_t length) const noexcept {
    return {state_.buffer.data() + state_.position, length};
  }

  // Bytes already buffered from the position on, none when empty.
  std::size_t buffered() const noexcept { return state_.end - state_.position; }

  // Consumes `length` bytes and advances the end of the span by `columns`.
  void consume(std::size_t length, std::int32_t columns) noexcept {
    state_.position += length;
    location_.lastColumn += columns;
    state_.atLineStart = false;
  }
  void consume(std::size_t length) noexcept { consume(length, static_cast<std::int32_t>(length)); }

  void moveStartToEnd() noexcept {
    location_.firstLine = location_.lastLine;
    location_.firstColumn = location_.lastColumn;
  }

  void newLine() noexcept {
    ++state_.position;
    ++location_.lastLine;
    location_.lastColumn = 1;
    state_.atLineStart = true;
  }

  // Length of the identifier characters from `offset` on.
  std::size_t identifierRun(std::size_t offset) {
    std::size_t n = offset;
    while (isIdentifierPart(peek(n))) ++n;
    return n - offset;
  }

  // --- Initial state ---------------------------------------------------------

  std::int32_t initialRule() {
    const int c = peek(0);
    if (c == kEnd) return kTokenEndOfInput;
    if (isLetter(c) || c == '_') return word();
    if (isDigit(c) || (c == '.' && isDigit(peek(1)))) return number();
    if (c == '\n') {
      newLine();
      moveStartToEnd();
      return kNoToken;
    }
    if (isBlank(c)) {
      std::size_t n = 1;
      while (isBlank(peek(n))) ++n;
      consume(n);
      moveStartToEnd();
      return kNoToken;
    }
    if (c == '"') {
      consume(1);
      state_.mode = ScannerMode::String;
      return kNoToken;
    }
    if (c == '/' && peek(1) == '/') {
      consume(restOfLine(2));
      return kNoToken;
    }
    if (c == '/' && peek(1) == '*') {
      consume(2);
      state_.mode = ScannerMode::Comment;
      return kNoToken;
    }
    if (c == '#' && state_.atLineStart) return declarationLine();
    return operatorToken(c);
  }

  // Length of the text from the position to the next newline (excluded) or
  // the end, at least `from`.
  std::size_t restOfLine(std::size_t from) {
    std::size_t n = from;
    for (int b = peek(n); b != kEnd && b != '\n'; b = peek(n)) ++n;
    return n;
  }

  // A shebang or a special declaration comment at the beginning of a line.
  std::int32_t declarationLine() {
    const bool shebang = peek(1) == '!';
    const std::int32_t line = location_.lastLine;
    consume(restOfLine(1));
    if (shebang && line > 1) {
      context_.reportError(location_, "Shebang is only allowed on the first line.");
    } else if (!shebang && line > 2) {
      context_.reportError(location_,
                           "Special declaration comments are only allowed on the first and "
                           "second line.");
    }
    return kNoToken;
  }

  std::int32_t operatorToken(int c) {
    for (const auto& [spelling, code] : kOperators) {
      bool matches = true;
      for (std::size_t i = 0; i < spelling.size() && matches; ++i) {
        matches = peek(i) == static_cast<unsigned char>(spelling[i]);
      }
      if (matches) {
        consume(spelling.size());
        return code;
      }
    }
    if (c < 128 && kSingleCharacterTokens.find(static_cast<char>(c)) != std::string_view::npos) {
      consume(1);
      return c;
    }
    consume(1);
    context_.reportError(location_, "Illegal character.");
    return kNoToken;
  }

  // Keywords, the `is` operators, reserved words and identifiers.
  std::int32_t word() {
    const std::size_t length = 1 + identifierRun(1);
    if (text(length) == "is") {
      if (const std::int32_t code = isOperator(); code != kNoToken) return code;
      consume(length);
      return kTokenIs;
    }
    const std::string_view spelling = text(length);
    if (const std::int32_t code = keywordCode(spelling); code != kNoToken) {
      consume(length);
      return code;
    }
    if (std::find(kReservedWords.begin(), kReservedWords.end(), spelling) != kReservedWords.end()) {
      consume(length);
      context_.reportError(location_, "Keyword reserved for future use.");
      return kNoToken;
    }
    VString* name = context_.modeler().intern(spelling);
    consume(length);
    name->retain();
    value_.string = name;
    return kTokenIdentifier;
  }

  // `is`, blanks, and one of the type words (letters may follow it).
  std::int32_t isOperator() {
    std::size_t n = 2;
    while (isBlank(peek(n))) ++n;
    if (n == 2) return kNoToken;
    for (const auto& [typeWord, code] : kIsOperators) {
      bool matches = true;
      for (std::size_t i = 0; i < typeWord.size() && matches; ++i) {
        matches = peek(n + i) == static_cast<unsigned char>(typeWord[i]);
      }
      if (matches) {
        consume(n + typeWord.size());
        return code;
      }
    }
    return kNoToken;
  }

  // Length of an exponent (e, optional sign, digits) at `offset`, 0 if none.
  std::size_t exponentAt(std::size_t offset) {
    const int mark = peek(offset);
    if (mark != 'e' && mark != 'E') return 0;
    std::size_t n = offset + 1;
    if (peek(n) == '+' || peek(n) == '-') ++n;
    if (!isDigit(peek(n))) return 0;
    while (isDigit(peek(n))) ++n;
    return n - offset;
  }

  // The longest of the integer literal and the two double literal forms.
  std::int32_t number() {
    std::size_t integerLength = 0;
    if (peek(0) == '0') {
      integerLength = 1;
    } else {
      while (isDigit(peek(integerLength))) ++integerLength;
    }
    std::size_t length = integerLength;
    bool isDouble = false;
    auto take = [&](std::size_t candidate) {
      if (candidate > length) {
        length = candidate;
        isDouble = true;
      }
    };
    if (integerLength > 0) {
      if (const std::size_t e = exponentAt(integerLength); e > 0) take(integerLength + e);
      if (peek(integerLength) == '.') {
        if (const std::size_t e = exponentAt(integerLength + 1); e > 0) take(integerLength + 1 + e);
      }
    }
    if (peek(integerLength) == '.' && isDigit(peek(integerLength + 1))) {
      std::size_t n = integerLength + 1;
      while (isDigit(peek(n))) ++n;
      take(n + exponentAt(n));
    }
    const std::string literal(text(length));
    consume(length);
    if (isDouble) {
      value_.real = parseDoubleLiteral(context_, location_, literal);
      return kTokenDouble;
    }
    value_.integer = parseIntegerLiteral(context_, location_, literal);
    return kTokenInteger;
  }

  // --- String state ----------------------------------------------------------

  std::int32_t stringRule() {
    const int c = peek(0);
    switch (c) {
      case kEnd:
        context_.reportError(location_, "Unclosed quoted string but end of file reached.");
        context_.discardStringLiteral();
        state_.mode = ScannerMode::Initial;
        moveStartToEnd();
        return kTokenEndOfInput;
      case '"': {
        consume(1);
        state_.mode = ScannerMode::Initial;
        VString* literal = context_.finishStringLiteral();
        literal->retain();
        value_.string = literal;
        return kTokenString;
      }
      case '\n':
        context_.stringBuilder().appendCodePoint(U'\n');
        newLine();
        return kNoToken;
      case '\\':
        escape();
        return kNoToken;
      default:
        break;
    }
    const std::size_t available = buffered();
    std::size_t n = 1;
    while (n < available) {
      const char b = state_.buffer[state_.position + n];
      if (b == '"' || b == '\\' || b == '\n') break;
      ++n;
    }
    const char* first = state_.buffer.data() + state_.position;
    context_.stringBuilder().appendBytes(first, first + n);
    consume(n, utf16Columns(first, first + n));
    return kNoToken;
  }

  void escape() {
    const int c = peek(1);
    static constexpr std::string_view kEscaped = "\"\\trnfb'";
    static constexpr std::string_view kBytes = "\"\\\t\r\n\f\b'";
    if (c != kEnd) {
      if (const std::size_t at = kEscaped.find(static_cast<char>(c)); at != std::string_view::npos) {
        context_.stringBuilder().appendCodePoint(static_cast<char32_t>(kBytes[at]));
        consume(2);
        return;
      }
    }
    if (c == 'u' || c == 'U') {
      const std::size_t digits = c == 'u' ? 4 : 8;
      bool hex = true;
      for (std::size_t i = 0; i < digits && hex; ++i) hex = isHexDigit(peek(2 + i));
      if (hex) {
        const std::string spelling(text(2 + digits).substr(2));
        consume(2 + digits);
        const std::int32_t codePoint = decodeUnicodeEscape(context_, location_, spelling);
        context_.stringBuilder().appendCodePoint(static_cast<char32_t>(codePoint));
        return;
      }
    }
    consume(1);
    context_.reportError(location_, "Illegal character or escape sequence in quoted string.");
  }

  // --- Comment state ---------------------------------------------------------

  std::int32_t commentRule() {
    const int c = peek(0);
    if (c == kEnd) {
      context_.reportError(location_, "Unclosed comment but end of file reached.");
      state_.mode = ScannerMode::Initial;
      moveStartToEnd();
      return kTokenEndOfInput;
    }
    if (c == '*') {
      if (peek(1) == '/') {
        consume(2);
        state_.mode = ScannerMode::Initial;
        moveStartToEnd();
      } else {
        consume(1);
      }
      return kNoToken;
    }
    if (c == '\n') {
      newLine();
      moveStartToEnd();
      return kNoToken;
    }
    const std::size_t available = buffered();
    std::size_t n = 1;
    while (n < available) {
      const char b = state_.buffer[state_.position + n];
      if (b == '*' || b == '\n') break;
      ++n;
    }
    const char* first = state_.buffer.data() + state_.position;
    consume(n, utf16Columns(first, first + n));
    return kNoToken;
  }

  LexerContext& context_;
  ScannerState& state_;
  TokenValue& value_;
  SourceLocation& location_;
};

}  // namespace

std::int32_t nextToken(LexerContext& context, TokenValue& value, SourceLocation& location) {
  if (const std::int32_t start = context.pendingStartToken(); start != 0) {
    context.setPendingStartToken(0);
    return start;
  }
  ScannerState& state = context.scannerState();
  if (!state.started) {
    state.started = true;
    state.mode = ScannerMode::Initial;
    state.atLineStart = true;
    try {
      state.buffer.assign(ScannerState::kInitialBufferSize, '\0');
    } catch (const std::bad_alloc&) {
      throw ModelerError("out of dynamic memory in yy_create_buffer()");
    }
    state.position = 0;
    state.end = 0;
  }
  location.firstLine = location.lastLine;
  location.firstColumn = location.lastColumn;
  return Scan(context, value, location).run();
}

std::int32_t decodeUnicodeEscape(LexerContext& context, const SourceLocation& location,
                                 std::string_view digits) {
  if (digits.size() > 8) return -1;
  std::uint32_t codePoint = 0;
  for (const char d : digits) {
    const int v = isDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10;
    codePoint = codePoint * 16 + static_cast<std::uint32_t>(v);
  }
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
    context.reportError(location, "Invalid unicode character #" + std::to_string(codePoint));
    return 0xFFFD;
  }
  return static_cast<std::int32_t>(codePoint);
}

std::int64_t parseIntegerLiteral(LexerContext& context, const SourceLocation& location,
                                 std::string_view text) {
  const char* cursor = text.data();
  std::int64_t integer = 0;
  double real = 0.0;
  if (scanNumber(cursor, text.data() + text.size(), integer, real) == NumberKind::Integer) {
    return integer;
  }
  context.reportError(location, "'" + std::string(text) + "' is not a valid integer.");
  return 0;
}

double parseDoubleLiteral(LexerContext& context, const SourceLocation& location,
                          std::string_view text) {
  const char* cursor = text.data();
  std::int64_t integer = 0;
  double real = 0.0;
  if (scanNumber(cursor, text.data() + text.size(), integer, real) == NumberKind::Double) {
    return real;
  }
  context.reportError(location, "'" + std::string(text) + "' is not a valid double.");
  return 0.0;
}

}  // namespace vorlan
