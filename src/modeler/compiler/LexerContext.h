// The input side of one compilation: where the scanner's bytes come from,
// how a source file is decoded to UTF-8, and where lexical errors go.
//
// A context reads either the text of one expression (taken as UTF-8 as it
// is) or a source file's byte stream. A file's encoding is settled once,
// before the first token, by detectSourceEncoding: a byte-order mark, then a
// coding declaration on one of the first two lines, else ISO-8859-1. The
// scanner then pulls decoded UTF-8 through readDecodedInput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "modeler/runtime/SourceLocation.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class Buffer;
class Charset;
class ScannerState;
class StringBuilder;
class VCharsetDecoder;
class VClass;
class VInputStream;
class VModeler;
class VString;

class LexerContext {
public:
  // Receives every lexical error: the context, the user data installed with
  // the callback, the span of the offending text and the message.
  using ErrorCallback = void (*)(LexerContext& context, void* userData,
                                 const SourceLocation& location, std::string_view message);

  // A context with an empty input, a new string-literal builder and a fresh
  // scanner state; no decoder, no start token, no callback.
  explicit LexerContext(VModeler& modeler);
  ~LexerContext();
  LexerContext(const LexerContext&) = delete;
  LexerContext& operator=(const LexerContext&) = delete;

  VModeler& modeler() const noexcept { return *modeler_; }

  // Input of an expression: the scanner reads a copy of `text`, undecoded.
  void setText(std::string_view text);
  // Input of a source file: `stream` (counted) read through a new byte
  // buffer of 65536 bytes of class `bufferClass`. Call detectSourceEncoding
  // before the first token.
  void setInputStream(VInputStream& stream, VClass& bufferClass);
  VInputStream* inputStream() const noexcept { return stream_.get(); }
  // The raw bytes read from the stream; null for an expression.
  Buffer* byteBuffer() const noexcept { return buffer_.get(); }

  // The decoder of a file's bytes (owned); null until detectSourceEncoding.
  VCharsetDecoder* sourceDecoder() const noexcept { return decoder_.get(); }
  void setSourceDecoder(std::unique_ptr<VCharsetDecoder> decoder);

  // Moves up to `capacity` bytes of input to `destination` and returns the
  // count, 0 at the end of input: decoded file text through readDecodedInput,
  // or the next bytes of the expression's text.
  std::size_t readInput(char* destination, std::size_t capacity);

  // The start token the scanner returns on its next call (0: none).
  std::int32_t pendingStartToken() const noexcept { return pendingStartToken_; }
  void setPendingStartToken(std::int32_t token) noexcept { pendingStartToken_ = token; }

  void setErrorCallback(ErrorCallback callback, void* userData) noexcept {
    errorCallback_ = callback;
    userData_ = userData;
  }
  // Hands an error to the callback; dropped when none is installed.
  void reportError(const SourceLocation& location, std::string_view message);

  StringBuilder& stringBuilder() const noexcept { return *builder_; }
  // Turns the builder's bytes into their interned String (borrowed) and
  // empties the builder.
  VString* finishStringLiteral();
  // Empties the builder, dropping an unfinished literal.
  void discardStringLiteral();
  ScannerState& scannerState() const noexcept { return *scanner_; }

private:
  VModeler* modeler_;
  std::unique_ptr<ScannerState> scanner_;
  RefPtr<StringBuilder> builder_;
  RefPtr<VInputStream> stream_;
  RefPtr<Buffer> buffer_;
  std::unique_ptr<VCharsetDecoder> decoder_;
  std::string text_;          // the expression's text
  std::size_t textRead_ = 0;  // bytes of text_ already handed out
  std::int32_t pendingStartToken_ = 0;
  ErrorCallback errorCallback_ = nullptr;
  void* userData_ = nullptr;
};

// Settles the encoding of a file's bytes and installs its decoder (both
// error actions: report). Reads the stream's first block into the byte
// buffer, skips a UTF-8 mark, then a UTF-16LE mark, then a UTF-16BE mark,
// and lets a coding declaration on line 1 or 2 (line 2 last) choose the
// charset; ISO-8859-1 when nothing does. An unknown charset name raises the
// charset module's ModelerError.
void detectSourceEncoding(LexerContext& context);

// True when `line` is a String holding a coding declaration ("#", any text,
// "coding", optional blanks, ':' or '=', optional blanks, a charset name);
// stores the charset named (borrowed from the charset module).
bool parseCodingDeclaration(LexerContext& context, const Value& line, Charset*& charset);

// Decodes the file's bytes into up to `capacity` UTF-8 bytes at
// `destination`, reading more from the stream when the decoder needs it;
// returns the count, 0 at the end of input. Malformed bytes raise the
// decoder's ModelerError.
std::size_t readDecodedInput(LexerContext& context, char* destination, std::size_t capacity);

}  // namespace vorlan
