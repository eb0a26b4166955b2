/*
 * Turns a byte stream into typed tokens, with one token of lookahead. The constructor checks the
 * header and scans the first token; after that the "is" tests inspect the current token without
 * consuming it, and the "read" methods check its kind, take its value and call nextToken.
 * nextToken picks a scan method by the first byte, and the scan methods get their bytes through
 * peek, which refills the buffer when it is used up. A later scan overwrites the token's stored
 * value, so it has to be taken out before advancing.
 */
#include "io/TextReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <streambuf>
#include <system_error>
#include <utility>

#include "core/Errors.h"
#include "core/ScanNumber.h"
#include "core/Utf8Text.h"

namespace vorlan {

namespace {

constexpr std::string_view kHeaderStart = "<CVM";
// Four bytes of start, two version digits and the closing bracket: with version 1 the accepted
// header is "<CVM01>".
constexpr std::size_t kHeaderSize = 7;
constexpr int kSupportedVersion = 1;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

// The correctly rounded value of a decimal number that the shared scanner
// already accepted and approximated as `approximate`. Out of the double's
// range the scanner's approximation still tells overflow (large) from
// underflow (tiny), and its sign is the number's.
double exactDecimal(std::string_view text, double approximate) {
  // std::from_chars does not accept a leading plus sign, though the scanner's grammar reaches here
  // with one.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  double value = 0.0;
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // A partial match does not count: the whole text has to be consumed, else the scanner's
  // approximation is returned below.
  if (error == std::errc() && stop == end) return value;
  if (error == std::errc::result_out_of_range) {
    // For "-1e400" the approximation is large, so the result is minus infinity; for "1e-400" it is
    // tiny, so the result is 0. std::from_chars leaves the value unmodified when out of range,
    // hence the second source.
    const double magnitude =
        std::fabs(approximate) >= 1.0 ? std::numeric_limits<double>::infinity() : 0.0;
    return std::copysign(magnitude, approximate);
  }
  return approximate;
}

}  // namespace

// Keeps only the stream's buffer pointer, so the stream buffer has to outlive the reader. The
// character buffer starts uninitialised; only the bytes below size_ are ever read. The header has
// to be consumed before nextToken, whose first peek fills the buffer from where the stream then
// stands.
TextReader::TextReader(std::istream& in)
    : in_(in.rdbuf()), buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {
  readHeader();
  nextToken();
}

TextReader::~TextReader() = default;

// The header is read straight from the stream, before the buffer is used. A
// bulk read may deliver fewer bytes than asked without being at the end.
void TextReader::readHeader() {
  char header[kHeaderSize];
  std::size_t size = 0;
  while (in_ && size < kHeaderSize) {
    const std::streamsize got =
        in_->sgetn(header + size, static_cast<std::streamsize>(kHeaderSize - size));
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  const std::string_view text(header, size);
  // The size test comes first: it makes the indexing and back() valid for a short or empty input,
  // which then ends in the wrong magic number error.
  if (text.size() == kHeaderSize && text.starts_with(kHeaderStart) && text.back() == '>' &&
      isDigit(text[4]) && isDigit(text[5])) {
    // The digits "01" give 0 * 10 + 1 = 1. A version of 00 is neither supported nor more recent,
    // so it falls to the last error.
    const int version = (text[4] - '0') * 10 + (text[5] - '0');
    if (version == kSupportedVersion) return;
    if (version > kSupportedVersion) {
      throw FileError(
          "This file was saved with a more recent version of Vorlan Optimizer and cannot be "
          "read.");
    }
  }
  throw FileError("The provided file is not recognized (wrong magic number)");
}

// Overwrites the whole buffer, so it may run only when cursor_ has reached size_. The end is
// remembered in atEnd_, and a failed call leaves both positions equal, so later peeks keep
// reporting the end without asking the stream again.
bool TextReader::refill() {
  if (atEnd_ || !in_) return false;
  const std::streamsize got = in_->sgetn(buffer_.get(), static_cast<std::streamsize>(kBufferSize));
  if (got <= 0) {
    atEnd_ = true;
    return false;
  }
  cursor_ = 0;
  size_ = static_cast<std::size_t>(got);
  return true;
}

int TextReader::peek() {
  if (cursor_ == size_ && !refill()) return kEndOfInput;
  // The cast keeps bytes from 0x80 up positive instead of sign-extending them where char is
  // signed.
  return static_cast<unsigned char>(buffer_[cursor_]);
}

// Between tokens commas count as space, so "1,,2" is two tokens. scanString passes false because
// it has to see the comma itself. Only the newline advances the line count, so a CR LF pair counts
// once.
void TextReader::skipSpace(bool commas) {
  for (;;) {
    switch (peek()) {
      case '\n':
        ++line_;
        break;
      case ' ':
      case '\t':
      case '\v':
      case '\f':
      case '\r':
        break;
      case ',':
        if (!commas) return;
        break;
      default:
        return;
    }
    ++cursor_;
  }
}

// A failed scan leaves the reader on End, so that nothing reads on from a
// token that was never completed.
void TextReader::nextToken() {
  kind_ = TokenKind::End;
  skipSpace(true);
  // Taken after the space and before the scan: a string may span lines and move line_ on, while an
  // error about the token should name the line where it starts.
  tokenLine_ = line_;
  const int c = peek();
  if (c == kEndOfInput) return;
  if (c == '{' || c == '}') {
    ++cursor_;
    kind_ = c == '{' ? TokenKind::MapBegin : TokenKind::MapEnd;
  } else if (c == '"') {
    ++cursor_;
    scanString();
  } else if (c == '+' || c == '-' || isDigit(c)) {
    scanNumber();
  } else {
    scanKeyword();
  }
}

// Property names and string values share the quoted form, and only the byte after the closing
// quote tells them apart: "a" = starts a property, "a" before a comma or closing brace is a
// string. Anything else there, including the end of the input, is an error.
void TextReader::scanString() {
  scanStringText();
  skipSpace(false);
  const int c = peek();
  if (c == '=') {
    ++cursor_;
    kind_ = TokenKind::PropertyLiteral;
  } else if (c == ',' || c == '}') {
    if (c == ',') ++cursor_;  // a brace is the next token
    kind_ = TokenKind::StringLiteral;
  } else {
    failUnexpected();
  }
}

// From after the opening quote to after the closing one. Runs of plain
// bytes are appended at once.
void TextReader::scanStringText() {
  text_.clear();
  for (;;) {
    // This peek also refills, so at least one byte is available below. The pointers are recomputed
    // on each pass because a refill replaces the buffer's contents.
    if (peek() == kEndOfInput) failUnexpected();
    const char* begin = buffer_.get() + cursor_;
    const char* end = buffer_.get() + size_;
    const char* stop = begin;
    while (stop != end && *stop != '"' && *stop != '\\' && *stop != '\n') ++stop;
    text_.append(begin, stop);
    cursor_ += static_cast<std::size_t>(stop - begin);
    // The buffer ran out inside the string; what was found is already in text_, and the next pass
    // goes on with fresh bytes.
    if (stop == end) continue;
    ++cursor_;
    if (*stop == '"') return;
    if (*stop == '\n') {
      ++line_;
      text_ += '\n';
      continue;
    }
    // Read through peek because the backslash may have been the last byte of the buffer. The
    // cursor stays on the escaped byte until after the switch, so failUnexpected reports that
    // byte.
    const int escaped = peek();
    switch (escaped) {
      case '"':
      case '\'':
      case '\\': text_ += static_cast<char>(escaped); break;
      case 'b': text_ += '\b'; break;
      case 'f': text_ += '\f'; break;
      case 'n': text_ += '\n'; break;
      case 'r': text_ += '\r'; break;
      case 't': text_ += '\t'; break;
      default: failUnexpected();
    }
    ++cursor_;
  }
}

// May append nothing. The callers don't check for missing digits, as in an exponent without any;
// the shared scanner judges the collected text.
void TextReader::appendDigits(std::string& text) {
  for (int c = peek(); isDigit(c); c = peek()) {
    text += static_cast<char>(c);
    ++cursor_;
  }
}

// Collects the longest prefix that can belong to a number (sign, digits,
// fraction, exponent, or the words inf and nan), then lets the shared
// scanner classify it, so that integer bounds and malformed forms are judged
// as everywhere else. Finite doubles are then converted exactly. The byte
// after the number is left for the next token.
void TextReader::scanNumber() {
  std::string& text = numberText_;
  text.clear();
  int c = peek();
  if (c == '+' || c == '-') {
    text += static_cast<char>(c);
    ++cursor_;
    c = peek();
  }
  // Only a signed word such as "-inf" gets here: nextToken sends an unsigned i or n to
  // scanKeyword.
  const bool word = c == 'i' || c == 'n';
  if (word) {
    for (char letter : std::string_view(c == 'i' ? "inf" : "nan")) {
      if (peek() != letter) break;
      text += letter;
      ++cursor_;
    }
  } else {
    appendDigits(text);
    if (peek() == '.') {
      text += '.';
      ++cursor_;
      appendDigits(text);
    }
    c = peek();
    if (c == 'e' || c == 'E') {
      text += static_cast<char>(c);
      ++cursor_;
      c = peek();
      if (c == '+' || c == '-') {
        text += static_cast<char>(c);
        ++cursor_;
      }
      appendDigits(text);
    }
  }

  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  std::int64_t integer = 0;
  double approximate = 0.0;
  const NumberKind kind = vorlan::scanNumber(cursor, end, integer, approximate);
  // The scanner has to consume all the collected text; a number followed by leftover characters is
  // refused, not cut short.
  if (cursor != end || (kind != NumberKind::Integer && kind != NumberKind::Double)) {
    failAt(tokenLine_, "integer is too large");
  }
  if (kind == NumberKind::Integer) {
    kind_ = TokenKind::Int64;
    int_ = integer;
  } else {
    kind_ = TokenKind::Double;
    // The words inf and nan keep the scanner's value; only digits go through the exact conversion.
    double_ = word ? approximate : exactDecimal(text, approximate);
  }
}

void TextReader::expectLetter(char letter) {
  const int c = peek();
  if (c != letter) failUnexpected();
  ++cursor_;
}

void TextReader::scanKeyword() {
  const auto expectWord = [this](std::string_view letters) {
    for (char letter : letters) expectLetter(letter);
  };
  switch (peek()) {
    case 'f':
      expectWord("false");
      kind_ = TokenKind::False;
      return;
    case 't':
      expectWord("true");
      kind_ = TokenKind::True;
      return;
    case 'i':
      expectWord("inf");
      kind_ = TokenKind::Double;
      double_ = std::numeric_limits<double>::infinity();
      return;
    case 'n':
      // "nan" and "nil" share their first letter and peek sees a single byte, so the n is consumed
      // before the second letter decides.
      ++cursor_;
      if (peek() == 'a') {
        expectWord("an");
        kind_ = TokenKind::Double;
        double_ = std::numeric_limits<double>::quiet_NaN();
      } else {
        expectWord("il");  // names the byte that is neither a nor i
        kind_ = TokenKind::Nil;
      }
      return;
    default:
      failUnexpected();
  }
}

// Callers pass tokenLine_ for a complaint about a whole token and line_ for one about the byte
// being scanned.
void TextReader::failAt(std::int64_t line, std::string_view what) const {
  throw FileError("At line " + std::to_string(line) + ": " + std::string(what));
}

// A character that straddles the end of the buffer takes its last bytes
// straight from the stream: nothing reads on once the reader has failed.
void TextReader::failUnexpected() {
  // Besides detecting the end, this peek refills a used-up buffer, so at least one byte can be
  // copied below. If a three-byte character has only its first byte left in the buffer, n starts
  // at 1 and the loop asks the stream for up to 3 more.
  if (peek() == kEndOfInput) failAt(line_, "unexpected end of file");
  char bytes[4];
  std::size_t n = std::min(size_ - cursor_, sizeof bytes);
  std::memcpy(bytes, buffer_.get() + cursor_, n);
  while (in_ && n < sizeof bytes) {
    const std::streamsize got = in_->sgetn(bytes + n, static_cast<std::streamsize>(sizeof bytes - n));
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  failAt(line_, "unexpected character " + utf8CharacterText(std::string_view(bytes, n)));
}

// The read methods call this before changing anything, so a refused read leaves the current token
// in place.
void TextReader::expect(bool holds, std::string_view name) const {
  if (!holds) failAt(tokenLine_, "unexpected token, expecting '" + std::string(name) + "'");
}

bool TextReader::isMapBegin() const { return kind_ == TokenKind::MapBegin; }
bool TextReader::isMapEnd() const { return kind_ == TokenKind::MapEnd; }

bool TextReader::isValue() const {
  return kind_ != TokenKind::End && kind_ != TokenKind::MapBegin &&
         kind_ != TokenKind::MapEnd && kind_ != TokenKind::PropertyLiteral;
}

// The kind is tested first because text_ also holds the text of string literals.
bool TextReader::isProperty(const std::string& name) const {
  return kind_ == TokenKind::PropertyLiteral && text_ == name;
}

bool TextReader::isProperty() const { return kind_ == TokenKind::PropertyLiteral; }
// An integer token does not qualify, so readDouble refuses a number that the scanner classed as an
// integer.
bool TextReader::isDouble() const { return kind_ == TokenKind::Double; }

// The integer tests overlap: 127 satisfies isChar, isInt and isLongLong, while 128 fails only
// isChar. Code choosing by width has to test the narrowest first.
bool TextReader::isChar() const {
  return kind_ == TokenKind::Int64 && int_ >= std::numeric_limits<std::int8_t>::min() &&
         int_ <= std::numeric_limits<std::int8_t>::max();
}

bool TextReader::isInt() const {
  return kind_ == TokenKind::Int64 && int_ >= std::numeric_limits<std::int32_t>::min() &&
         int_ <= std::numeric_limits<std::int32_t>::max();
}

// A long is 32 bits wide here whatever the platform's own long is, matching the return type of
// readLong.
bool TextReader::isLong() const { return isInt(); }
bool TextReader::isLongLong() const { return kind_ == TokenKind::Int64; }
bool TextReader::isString() const { return kind_ == TokenKind::StringLiteral; }
bool TextReader::isBool() const { return isTrue() || isFalse(); }
bool TextReader::isTrue() const { return kind_ == TokenKind::True; }
bool TextReader::isFalse() const { return kind_ == TokenKind::False; }
bool TextReader::isNil() const { return kind_ == TokenKind::Nil; }
bool TextReader::hasToken() const { return kind_ != TokenKind::End; }

void TextReader::readMapBegin() {
  expect(isMapBegin(), "{");
  nextToken();
}

void TextReader::readMapEnd() {
  expect(isMapEnd(), "}");
  nextToken();
}

// Skips a single scalar, nil included. A map is refused at its opening brace, so a caller has to
// walk through it token by token.
void TextReader::skipValue() {
  expect(isValue(), "value");
  nextToken();
}

std::string TextReader::readProperty() {
  expect(isProperty(), "property");
  // Moved out before advancing: in "a" = "b" the next token's scan reuses text_ for b.
  std::string name = std::move(text_);
  nextToken();
  return name;
}

void TextReader::readProperty(const std::string& expected) {
  expect(isProperty(), "property");
  if (text_ != expected) {
    failAt(tokenLine_, "unexpected property '" + text_ + "', expecting '" + expected + "'");
  }
  nextToken();
}

std::string TextReader::readString() {
  expect(isString(), "string");
  std::string text = std::move(text_);
  nextToken();
  return text;
}

double TextReader::readDouble() {
  expect(isDouble(), "double");
  const double value = double_;
  nextToken();
  return value;
}

std::int8_t TextReader::readChar() {
  expect(isChar(), "char");
  const auto value = static_cast<std::int8_t>(int_);
  nextToken();
  return value;
}

std::int32_t TextReader::readInt() {
  expect(isInt(), "int");
  const auto value = static_cast<std::int32_t>(int_);
  nextToken();
  return value;
}

std::int32_t TextReader::readLong() {
  expect(isLong(), "long");
  const auto value = static_cast<std::int32_t>(int_);
  nextToken();
  return value;
}

std::int64_t TextReader::readLongLong() {
  expect(isLongLong(), "long long");
  const std::int64_t value = int_;
  nextToken();
  return value;
}

bool TextReader::readBool() {
  expect(isBool(), "bool");
  const bool value = isTrue();
  nextToken();
  return value;
}

void TextReader::readFalse() {
  expect(isFalse(), "false");
  nextToken();
}

void TextReader::readTrue() {
  expect(isTrue(), "true");
  nextToken();
}

void TextReader::readNil() {
  expect(isNil(), "nil");
  nextToken();
}

// Throws whatever the current token is, so callers of the text form have to use the map form of
// the data.
std::unique_ptr<BlobReader> TextReader::openBlob() {
  failAt(tokenLine_, "blobs are not supported");
}

}  // namespace vorlan
