// The text token-stream reader (CVM).
//
// Reads what TextWriter writes and somewhat more: whitespace (space, tab,
// vertical tab, form feed, carriage return, line feed) and commas may stand
// anywhere between tokens; integers take an optional sign; doubles are
// digits with a decimal point or an exponent, or "inf" and "nan", each with
// an optional sign; strings accept the escapes \" \' \\ \b \f \n \r \t and
// raw line feeds. A string followed by an equals sign is a property; any
// other string must be followed by a comma or a closing brace.
//
// Every double is read correctly rounded, so the shortest form TextWriter
// writes reads back to the same bits (the sign of zero included); "-nan"
// reads as a NaN with its sign bit set. Values beyond the double range read
// as infinity, values below it as zero. An integer outside the int64 range,
// and any other malformed number, is refused with "integer is too large".
//
// The input is read in bulk through the stream's buffer into a fixed buffer
// of 64 KiB; the only memory that grows is the current token's text, which
// never exceeds the bytes actually read. Nesting is not tracked, so depth
// costs nothing. Every failure is a FileError whose message begins with
// "At line " and the line number (line feeds counted from 1, those inside
// strings included), except the header messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "core/CVMReader.h"
#include "core/TokenKind.h"

namespace vorlan {

class TextReader final : public CVMReader {
public:
  // Checks the header "<CVM01>" and reads the first token. Throws FileError
  // "The provided file is not recognized (wrong magic number)" for another
  // header and "This file was saved with a more recent version of Vorlan
  // Optimizer and cannot be read." for "<CVMnn>" with nn above 01.
  explicit TextReader(std::istream& in);
  ~TextReader() override;

  // The current token: End, MapBegin, MapEnd, PropertyLiteral, Int64,
  // Double, Nil, False, True or StringLiteral.
  TokenKind token() const { return kind_; }
  // The line on which the current token starts.
  std::int64_t line() const { return tokenLine_; }

  bool isMapBegin() const override;
  bool isMapEnd() const override;
  bool isValue() const override;
  bool isProperty(const std::string& name) const override;
  bool isProperty() const override;
  bool isDouble() const override;
  bool isChar() const override;
  bool isInt() const override;
  bool isLong() const override;
  bool isLongLong() const override;
  bool isString() const override;
  bool isBool() const override;
  bool isTrue() const override;
  bool isFalse() const override;
  bool isNil() const override;
  bool isBlob() const override { return false; }
  bool hasToken() const override;

  void readMapBegin() override;
  void readMapEnd() override;
  void skipValue() override;
  std::string readProperty() override;
  void readProperty(const std::string& expected) override;
  std::string readString() override;
  double readDouble() override;
  std::int8_t readChar() override;
  std::int32_t readInt() override;
  std::int32_t readLong() override;
  std::int64_t readLongLong() override;
  bool readBool() override;
  void readFalse() override;
  void readTrue() override;
  void readNil() override;
  // Throws FileError "At line N: blobs are not supported".
  std::unique_ptr<BlobReader> openBlob() override;

private:
  static constexpr std::size_t kBufferSize = 65536;
  static constexpr int kEndOfInput = -1;

  void readHeader();
  // The next byte (0 to 255) without consuming it, or kEndOfInput.
  int peek();
  // Refills the buffer; false at the end of input.
  bool refill();
  // Skips whitespace, and commas when `commas`; counts line feeds.
  void skipSpace(bool commas);
  // Reads the token at the cursor into the current token.
  void nextToken();
  void scanString();
  void scanStringText();
  void scanNumber();
  void appendDigits(std::string& text);
  void scanKeyword();
  void expectLetter(char letter);

  // Throws unless `holds`, naming the expected token.
  void expect(bool holds, std::string_view name) const;
  [[noreturn]] void failAt(std::int64_t line, std::string_view what) const;
  // "unexpected character c" for the character c at the cursor (named as
  // utf8CharacterText names it), or "unexpected end of file" there.
  [[noreturn]] void failUnexpected();

  std::streambuf* in_;
  std::unique_ptr<char[]> buffer_;
  std::size_t cursor_ = 0;  // next unread byte in buffer_
  std::size_t size_ = 0;    // bytes in buffer_
  bool atEnd_ = false;      // a bulk read returned nothing
  std::int64_t line_ = 1;   // line of the cursor
  std::int64_t tokenLine_ = 1;

  // The current token. text_ is the name of a property or the text of a
  // string; numberText_ is scratch space for the number scan.
  TokenKind kind_ = TokenKind::End;
  std::int64_t int_ = 0;
  double double_ = 0.0;
  std::string text_;
  std::string numberText_;
};

}  // namespace vorlan
