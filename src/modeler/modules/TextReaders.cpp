// Text readers over the character buffer.
//
// Every operation walks the pending run [position, limit) in place and only
// refills when the run is used up, so the text of one token, line or number
// may come from several chunks; text_ collects it across refills. Numbers are
// gathered byte by byte exactly as far as the shared scanner would read them,
// and the scanner then classifies the gathered bytes, so that a reader agrees
// with every other number reader of the system on where a number ends and
// what it is worth.
#include "modeler/modules/TextReaders.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/ScanNumber.h"
#include "modeler/modules/Charsets.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {

namespace {

constexpr int kEndOfInput = -1;
constexpr int kNativeResourceKind = 1;

bool isAsciiDigit(int c) noexcept { return c >= '0' && c <= '9'; }

const std::uint8_t* bytesOf(const char* p) noexcept {
  return reinterpret_cast<const std::uint8_t*>(p);
}

// True when the character at p (p < end) is whitespace; a sequence cut short
// by the end of a String is not.
bool isWhitespaceAt(const char* p, const char* end) noexcept {
  const auto lead = static_cast<std::uint8_t>(*p);
  if (lead < 0x80) return lead == ' ' || (lead >= 0x09 && lead <= 0x0D);
  if (end - p < utf8SequenceLength(lead)) return false;
  return isWhiteSpaceCodePoint(decodeUtf8CodePoint(bytesOf(p)));
}

}  // namespace

// ---- VReader ----

VReader::VReader(VClass* readerClass) : Reference(readerClass) { readerClass->retain(); }

VReader::~VReader() { vclass()->release(); }

// ---- VAbstractReader: buffer walking ----

VAbstractReader::VAbstractReader(VClass* readerClass, std::size_t capacity)
    : VReader(readerClass), chars_(readerClass, capacity) {
  chars_.flip();  // empty, read mode
}

VAbstractReader::VAbstractReader(VClass* readerClass, const char* first, const char* last)
    : VReader(readerClass), chars_(readerClass, first, last) {}

bool VAbstractReader::ensureCharacter() {
  if (chars_.remaining() != 0) return true;
  chars_.clear();
  try {
    fill(chars_);
  } catch (...) {
    chars_.flip();  // what was decoded before the failure stays readable
    throw;
  }
  chars_.flip();
  return chars_.remaining() != 0;
}

int VAbstractReader::peekByte() {
  if (!ensureCharacter()) return kEndOfInput;
  return static_cast<signed char>(*chars_.position());
}

void VAbstractReader::skipWhitespace() {
  while (ensureCharacter()) {
    const char* stop = chars_.position();
    while (stop != chars_.limit() && isWhitespaceAt(stop, chars_.limit())) {
      stop = nextCharacter(stop, chars_.limit());
    }
    const bool runEnds = stop != chars_.limit();
    chars_.advance(static_cast<std::size_t>(stop - chars_.position()));
    if (runEnds) return;
  }
}

void VAbstractReader::requireNotEof() {
  if (!ensureCharacter()) throw ModelerError("End of file reached.");
}

void VAbstractReader::take(const char* stop) {
  const char* from = chars_.position();
  text_.append(from, stop);
  chars_.advance(static_cast<std::size_t>(stop - from));
}

VString* VAbstractReader::newString() const {
  return VString::fromBytes(&vclass()->modeler().stringClass(), text_.data(),
                            text_.data() + text_.size());
}

// ---- VAbstractReader: operations ----

void VAbstractReader::close() { chars_.advance(chars_.remaining()); }

bool VAbstractReader::closeResource() {
  close();
  return true;
}

bool VAbstractReader::eof() { return !ensureCharacter(); }

std::int64_t VAbstractReader::skip(std::int64_t n) {
  if (n < 0) throw ModelerError("Number of characters to skip cannot be negative");
  std::int64_t count = 0;
  while (count < n && ensureCharacter()) {
    const char* stop = chars_.position();
    for (; count < n && stop != chars_.limit(); ++count) stop = nextCharacter(stop, chars_.limit());
    chars_.advance(static_cast<std::size_t>(stop - chars_.position()));
  }
  return count;
}

VString* VAbstractReader::read(std::int64_t n) {
  if (n < 0) throw ModelerError("Number of characters to read cannot be negative");
  text_.clear();
  std::int64_t count = 0;
  while (count < n && ensureCharacter()) {
    const char* stop = chars_.position();
    for (; count < n && stop != chars_.limit(); ++count) stop = nextCharacter(stop, chars_.limit());
    take(stop);
  }
  return newString();
}

VString* VAbstractReader::readString() {
  skipWhitespace();
  requireNotEof();
  text_.clear();
  while (ensureCharacter()) {
    const char* stop = chars_.position();
    while (stop != chars_.limit() && !isWhitespaceAt(stop, chars_.limit())) {
      stop = nextCharacter(stop, chars_.limit());
    }
    const bool tokenEnds = stop != chars_.limit();
    take(stop);
    if (tokenEnds) break;
  }
  skipWhitespace();
  return newString();
}

VString* VAbstractReader::readln() {
  requireNotEof();
  text_.clear();
  while (ensureCharacter()) {
    const char* first = chars_.position();
    const char* last = chars_.limit();
    const char* stop = first;
    while (stop != last && *stop != '\n' && *stop != '\r') ++stop;
    take(stop);
    if (stop == last) continue;
    const char terminator = *stop;
    chars_.advance(1);
    // The LF of a CR LF may only arrive with the next chunk.
    if (terminator == '\r' && peekByte() == '\n') chars_.advance(1);
    break;
  }
  return newString();
}

void VAbstractReader::collectNumberToken() {
  text_.clear();
  auto takeByte = [this] { take(chars_.position() + 1); };
  // Digits taken in runs; true when there was at least one.
  auto takeDigits = [this] {
    bool any = false;
    while (ensureCharacter()) {
      const char* stop = chars_.position();
      while (stop != chars_.limit() && isAsciiDigit(*stop)) ++stop;
      if (stop == chars_.position()) break;
      any = true;
      const bool runEnds = stop != chars_.limit();
      take(stop);
      if (runEnds) break;
    }
    return any;
  };

  int c = peekByte();
  if (c == '+' || c == '-') {
    takeByte();
    c = peekByte();
  }
  if (c == 'i' || c == 'n') {
    for (char expected : std::string_view(c == 'i' ? "inf" : "nan")) {
      if (peekByte() != expected) return;
      takeByte();
    }
    return;
  }
  bool digits = takeDigits();
  if (peekByte() == '.') {
    takeByte();
    digits = takeDigits() || digits;
  }
  if (!digits) return;  // a lone sign or '.' ends the token
  c = peekByte();
  if (c != 'e' && c != 'E') return;
  takeByte();
  c = peekByte();
  if (c == '+' || c == '-') takeByte();
  takeDigits();
}

NumberKind VAbstractReader::scanNumberToken(std::int64_t& intValue, double& doubleValue) {
  skipWhitespace();
  requireNotEof();
  collectNumberToken();
  const char* cursor = text_.data();
  return scanNumber(cursor, text_.data() + text_.size(), intValue, doubleValue);
}

std::int64_t VAbstractReader::readInt() {
  std::int64_t intValue = 0;
  double doubleValue = 0.0;
  switch (scanNumberToken(intValue, doubleValue)) {
    case NumberKind::Integer: break;
    case NumberKind::OverflowedInteger:
      throw ModelerError("Integer is too large to be accurately represented");
    case NumberKind::None:
    case NumberKind::Double: throw ModelerError("Cannot convert the current token to int");
  }
  skipWhitespace();
  return intValue;
}

double VAbstractReader::readDouble() {
  std::int64_t intValue = 0;
  double doubleValue = 0.0;
  const NumberKind kind = scanNumberToken(intValue, doubleValue);
  if (kind == NumberKind::None) throw ModelerError("Cannot convert the current token to double");
  skipWhitespace();
  return kind == NumberKind::Integer ? static_cast<double>(intValue) : doubleValue;
}

std::int64_t VAbstractReader::readInto(Buffer& chars) {
  if (chars_.remaining() != 0) {
    const std::size_t n = std::min(chars.remaining(), chars_.remaining());
    std::memcpy(chars.position(), chars_.position(), n);
    chars.advance(n);
    chars_.advance(n);
    return static_cast<std::int64_t>(n);
  }
  const char* before = chars.position();
  fill(chars);
  return chars.position() - before;
}

// ---- VStringReader ----

VStringReader::VStringReader(VClass* readerClass, VString& source)
    : VAbstractReader(readerClass, source.data(), source.end()), source_(&source) {}

void VStringReader::fill(Buffer&) {}  // the String's end is the end of input

// ---- VStreamReader ----

VStreamReader::VStreamReader(VClass* readerClass, VInputStream& stream,
                             std::unique_ptr<VCharsetDecoder> decoder, bool registered)
    : VAbstractReader(readerClass, Buffer::kStandardCapacity), stream_(&stream),
      decoder_(std::move(decoder)), bytes_(readerClass, Buffer::kStandardCapacity),
      registered_(registered) {
  bytes_.flip();  // empty, read mode
  if (registered_) readerClass->modeler().registerNativeResource(this, kNativeResourceKind);
}

VStreamReader::~VStreamReader() {
  try {
    close();
  } catch (...) {
    // A destroy operation never raises; the stream is dropped all the same.
  }
}

void VStreamReader::close() {
  if (!stream_) return;
  if (registered_) vclass()->modeler().unregisterNativeResource(this);
  Buffer& chars = mutableCharacters();
  chars.clear();
  chars.flip();
  bytes_.clear();
  bytes_.flip();
  // Dropped before closing, so that a failing close leaves a closed reader.
  RefPtr<VInputStream> stream = std::move(stream_);
  stream->close();
}

void VStreamReader::fill(Buffer& chars) {
  // One decoder pass from the byte buffer into chars; both positions are
  // written back also when the decoder raises.
  auto decode = [&] {
    ByteInput in{bytesOf(bytes_.position()), bytesOf(bytes_.limit())};
    ByteOutput out{reinterpret_cast<std::uint8_t*>(chars.position()),
                   reinterpret_cast<std::uint8_t*>(chars.limit())};
    auto writeBack = [&] {
      bytes_.advance(static_cast<std::size_t>(in.position - bytesOf(bytes_.position())));
      chars.advance(static_cast<std::size_t>(out.position -
                                             reinterpret_cast<std::uint8_t*>(chars.position())));
    };
    int result;
    try {
      result = decoder_->decode(in, out, endOfInput_);
    } catch (...) {
      writeBack();
      throw;
    }
    writeBack();
    return result;
  };

  const char* before = chars.position();
  for (int result = decode(); result == 1; result = decode()) {
    // Text in hand is returned rather than waiting for the stream.
    if (chars.position() != before) return;
    if (!stream_) throw ModelerError("Stream is closed");
    bytes_.compact();
    const std::int64_t n = stream_->read(bytes_);
    bytes_.flip();
    if (n == 0) endOfInput_ = true;
    if (bytes_.remaining() == 0) return;
  }
}

}  // namespace vorlan
