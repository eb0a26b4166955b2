// Text readers: characters, tokens, numbers and lines for modeler programs,
// taken from a String or from a byte stream decoded by a charset.
//
// Every reader keeps an embedded character Buffer in read mode: [position,
// limit) is decoded internal text (UTF-8) not yet consumed, always whole
// characters. When an operation needs a character and the buffer is empty,
// the reader refills it: position = start, limit = capacity end, fill(), flip;
// a refill that yields nothing means end of input. A string reader's buffer is
// the String's own bytes and its fill adds nothing; a stream reader decodes
// its stream in 65,536-byte chunks.
//
// Whitespace is every code point with the Unicode White_Space property; a
// character is one internal sequence as utf8SequenceLength counts it. Number
// tokens are classified by the shared scanner (core/ScanNumber.h) and may end
// anywhere: the byte that cannot continue a number stays for the next read.
//
// Readers are counted modeler objects: the Reference header follows the
// virtual-table pointer and each reader counts the class it is built with.
// A reader class's operations are destroyNativeObject<VReader> (destroy, a
// virtual delete), nativeIsResource<VReader> (enter) and
// nativeCloseResource<VReader> (exit), from modules/NativeBinding.h. New
// Strings returned have count 0 and the class "String" of the reader class's
// modeler. Failures are ModelerErrors; errors of the stream and of the decoder
// pass through unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "modeler/modules/ByteStreams.h"
#include "modeler/runtime/Value.h"

namespace vorlan {

class VCharsetDecoder;
class VClass;
class VString;
enum class NumberKind : std::uint8_t;


// The abstract text reader (the io class "Reader").
class VReader : public Reference {
public:
  virtual ~VReader();
  VReader(const VReader&) = delete;
  VReader& operator=(const VReader&) = delete;

  // Empties the character buffer; a stream reader also closes its stream.
  virtual void close() = 0;
  virtual bool isResource() = 0;
  // Closes the reader; true.
  virtual bool closeResource() = 0;
  // Consumes up to n characters and returns how many (fewer only at end of
  // input). n < 0: "Number of characters to skip cannot be negative".
  virtual std::int64_t skip(std::int64_t n) = 0;
  // The next n characters or fewer at end of input (empty there); skips no
  // whitespace. n < 0: "Number of characters to read cannot be negative".
  virtual VString* read(std::int64_t n) = 0;
  // The next whitespace-delimited token; the whitespace after it is consumed.
  virtual VString* readString() = 0;
  // The text up to the next LF, CR or CR LF, without it; at end of input the
  // rest. Skips no whitespace.
  virtual VString* readln() = 0;
  // The next token as an integer; the whitespace after it is consumed.
  virtual std::int64_t readInt() = 0;
  // The next token as a double (an integer converted to the nearest double).
  virtual double readDouble() = 0;
  // Moves decoded text into `chars` (write mode) at its position and returns
  // the byte count; a count may end inside a character.
  virtual std::int64_t readInto(Buffer& chars) = 0;
  // True when no character is left.
  virtual bool eof() = 0;

protected:
  explicit VReader(VClass* readerClass);
};

// The shared machinery of the readers over the character buffer; a derived
// reader supplies fill().
class VAbstractReader : public VReader {
public:
  void close() override;
  bool isResource() override { return true; }
  bool closeResource() override;
  std::int64_t skip(std::int64_t n) override;
  VString* read(std::int64_t n) override;
  VString* readString() override;
  VString* readln() override;
  std::int64_t readInt() override;
  double readDouble() override;
  std::int64_t readInto(Buffer& chars) override;
  bool eof() override;

  const Buffer& characters() const noexcept { return chars_; }

protected:
  // An owned character buffer of `capacity` bytes, created empty.
  VAbstractReader(VClass* readerClass, std::size_t capacity);
  // The bytes [first, last) of another object, all pending.
  VAbstractReader(VClass* readerClass, const char* first, const char* last);

  // Adds decoded characters to `chars` (write mode) from its position.
  virtual void fill(Buffer& chars) = 0;

  Buffer& mutableCharacters() noexcept { return chars_; }

private:
  // True when the buffer holds a character, refilling once when it is empty.
  bool ensureCharacter();
  // The byte at the position (signed), refilling once when empty; -1 at end.
  int peekByte();
  void skipWhitespace();
  void requireNotEof();
  // Consumes the longest prefix that the number scanner would consume and
  // leaves it in text_.
  void collectNumberToken();
  // Skips whitespace, then collects the next number token (none at end of
  // input: "End of file reached.") and classifies it, setting the value of
  // its kind.
  NumberKind scanNumberToken(std::int64_t& intValue, double& doubleValue);
  // Moves the pending bytes of the current run into text_ up to `stop`.
  void take(const char* stop);
  VString* newString() const;

  Buffer chars_;      // read mode: decoded text not yet consumed
  std::string text_;  // reused to assemble each result
};

// Reads a String's text in place.
class VStringReader final : public VAbstractReader {
public:
  VStringReader(VClass* readerClass, VString& source);

  const VString& source() const noexcept { return *source_; }

protected:
  void fill(Buffer& chars) override;

private:
  RefPtr<VString> source_;
};

// Reads a byte stream through a charset decoder, 65,536 bytes at a time. A
// character split between two stream reads waits in the byte buffer until
// the next read completes it. When registered, the reader is a native
// resource of kind 1 of its class's modeler until it is closed.
class VStreamReader final : public VAbstractReader {
public:
  VStreamReader(VClass* readerClass, VInputStream& stream,
                std::unique_ptr<VCharsetDecoder> decoder, bool registered);
  // Closes the reader (a failure of the stream is dropped).
  ~VStreamReader() override;

  // Unregisters, discards the pending text and bytes, closes and drops the
  // stream; nothing once closed. Later reads raise "Stream is closed".
  void close() override;

  bool isOpen() const noexcept { return static_cast<bool>(stream_); }
  VInputStream* stream() const noexcept { return stream_.get(); }
  VCharsetDecoder& decoder() const noexcept { return *decoder_; }

protected:
  void fill(Buffer& chars) override;

private:
  RefPtr<VInputStream> stream_;  // null once closed
  std::unique_ptr<VCharsetDecoder> decoder_;
  Buffer bytes_;                 // read mode: stream bytes not yet decoded
  bool registered_;
  bool endOfInput_ = false;      // the stream reported its end; stays set
};

}  // namespace vorlan
