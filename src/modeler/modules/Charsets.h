// Charset encoders and decoders between internal text and external bytes.
//
// Internal text is UTF-8. A decoder turns the bytes of some charset into
// internal text, an encoder turns internal text into the bytes of a charset.
// Both work chunk by chunk on byte windows: each call reads its input from
// the position to the limit and writes its output from the position towards
// the limit, advancing both. The result is 0 when the output has no room for
// the next unit (drain it and call again) and 1 when the input is exhausted;
// an incomplete sequence at the end of the input is left unconsumed so that
// the caller carries it over into the next chunk. Errors are ModelerErrors
// raised with the input position at the offending unit and the output
// keeping what was written before it. Coders allocate nothing per call (the
// byte encoder builds its reverse map once, on its first encode).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modeler/runtime/UnicodeClasses.h"

namespace vorlan {

// What a coder does with input it cannot convert.
enum class CoderAction : uint8_t { kIgnore = 0, kReplace = 1, kReport = 2 };

// Byte order of the UTF-16 and UTF-32 coders; kUnspecified writes a mark and
// detects one (big-endian without a mark).
enum class ByteOrder : uint8_t { kUnspecified = 0, kBigEndian = 1, kLittleEndian = 2 };

// Pending input bytes [position, limit).
struct ByteInput {
  const uint8_t* position;
  const uint8_t* limit;
};

// Free output space [position, limit).
struct ByteOutput {
  uint8_t* position;
  uint8_t* limit;
};

// utf8SequenceLength (UnicodeClasses.h) gives the length of the internal
// sequence that starts with a lead byte (1 to 6); stray continuation bytes
// and the bytes 0xFE, 0xFF count as one-byte characters.

// The code point of the internal sequence at `p`, without validation.
// Precondition: the whole sequence (utf8SequenceLength(*p) bytes) is readable.
uint32_t decodeUtf8CodePoint(const uint8_t* p);

// Turns internal text into the bytes of a charset. Created with replace in
// both settings; clones copy the settings and configuration, not the state.
class VCharsetEncoder {
public:
  virtual ~VCharsetEncoder() = default;
  virtual int encode(ByteInput& in, ByteOutput& out) = 0;
  virtual std::unique_ptr<VCharsetEncoder> clone() const = 0;
  virtual void reset() {}

  CoderAction malformedAction = CoderAction::kReplace;
  CoderAction unmappableAction = CoderAction::kReplace;
};

// Turns the bytes of a charset into internal text. Created with report in
// both settings. With endOfInput an incomplete tail is malformed.
class VCharsetDecoder {
public:
  virtual ~VCharsetDecoder() = default;
  virtual int decode(ByteInput& in, ByteOutput& out, bool endOfInput) = 0;
  virtual std::unique_ptr<VCharsetDecoder> clone() const = 0;
  virtual void reset() {}

  CoderAction malformedAction = CoderAction::kReport;
  CoderAction unmappableAction = CoderAction::kReport;
};

class Utf8Encoder final : public VCharsetEncoder {
public:
  explicit Utf8Encoder(bool writeBom) : writeBom_(writeBom) {}
  int encode(ByteInput& in, ByteOutput& out) override;
  std::unique_ptr<VCharsetEncoder> clone() const override;
  void reset() override { bomWritten_ = false; }

private:
  bool writeBom_;
  bool bomWritten_ = false;
};

class Utf8Decoder final : public VCharsetDecoder {
public:
  explicit Utf8Decoder(bool skipBom) : skipBom_(skipBom) {}
  int decode(ByteInput& in, ByteOutput& out, bool endOfInput) override;
  std::unique_ptr<VCharsetDecoder> clone() const override;
  void reset() override { bomChecked_ = false; }

private:
  bool skipBom_;
  bool bomChecked_ = false;  // the first complete character has been seen
};

// UTF-16 (unitBytes 2) and UTF-32 (unitBytes 4) encoders.
class UtfWideEncoder final : public VCharsetEncoder {
public:
  UtfWideEncoder(int unitBytes, ByteOrder order) : unitBytes_(unitBytes), order_(order) {}
  int encode(ByteInput& in, ByteOutput& out) override;
  std::unique_ptr<VCharsetEncoder> clone() const override;
  void reset() override { bomWritten_ = false; }

private:
  void putUnit(uint8_t*& p, uint32_t unit) const;

  int unitBytes_;
  ByteOrder order_;
  bool bomWritten_ = false;
};

// UTF-16 (unitBytes 2) and UTF-32 (unitBytes 4) decoders.
class UtfWideDecoder final : public VCharsetDecoder {
public:
  UtfWideDecoder(int unitBytes, ByteOrder order)
      : unitBytes_(unitBytes), order_(order), current_(order) {}
  int decode(ByteInput& in, ByteOutput& out, bool endOfInput) override;
  std::unique_ptr<VCharsetDecoder> clone() const override;
  void reset() override { current_ = order_; }

private:
  uint32_t unitAt(const uint8_t* p) const;
  // One character at in.position: its code point and byte count, or
  // malformed (count of bytes to drop returned negative), or 0 to wait.
  int next(const ByteInput& in, bool endOfInput, uint32_t& cp) const;

  int unitBytes_;
  ByteOrder order_;
  ByteOrder current_;  // kUnspecified until the mark has been looked for
};

// One byte per character equal to its code point, up to `maximum`.
class BasicEncoder final : public VCharsetEncoder {
public:
  explicit BasicEncoder(uint32_t maximum) : maximum_(maximum) {}
  int encode(ByteInput& in, ByteOutput& out) override;
  std::unique_ptr<VCharsetEncoder> clone() const override;

private:
  uint32_t maximum_;
};

class BasicDecoder final : public VCharsetDecoder {
public:
  explicit BasicDecoder(uint32_t maximum) : maximum_(maximum) {}
  int decode(ByteInput& in, ByteOutput& out, bool endOfInput) override;
  std::unique_ptr<VCharsetDecoder> clone() const override;

private:
  uint32_t maximum_;
};

// A single-byte code page: table[byte] is the code point, -1 if undefined.
class ByteEncoder final : public VCharsetEncoder {
public:
  explicit ByteEncoder(const int32_t* table, uint8_t replacement = '?')
      : table_(table), replacement_(replacement) {}
  int encode(ByteInput& in, ByteOutput& out) override;
  std::unique_ptr<VCharsetEncoder> clone() const override;

private:
  void buildReverseMap();
  int lookup(uint32_t cp) const;  // the byte, or -1 when unmappable

  const int32_t* table_;
  uint8_t replacement_;
  // Invariant once built: highBlock_[cp >> 8] is the block index + 1 (0 when
  // no table entry has that high byte); blocks_ holds 256 bytes per block.
  std::vector<uint16_t> highBlock_;
  std::vector<uint8_t> blocks_;
};

class ByteDecoder final : public VCharsetDecoder {
public:
  explicit ByteDecoder(const int32_t* table) : table_(table) {}
  int decode(ByteInput& in, ByteOutput& out, bool endOfInput) override;
  std::unique_ptr<VCharsetDecoder> clone() const override;

private:
  const int32_t* table_;
};

// One supported charset: canonical name, extra aliases and prototype coders
// (never used themselves; streams work on clones).
struct CharsetInfo {
  std::string name;
  std::vector<std::string> aliases;  // without the canonical name
  std::unique_ptr<VCharsetEncoder> encoder;
  std::unique_ptr<VCharsetDecoder> decoder;
};

// The supported charsets in registration order, built on each call.
std::vector<CharsetInfo> makeStandardCharsets();

}  // namespace vorlan
