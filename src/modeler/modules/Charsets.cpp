// Charset coders. Every decoder validates its input and writes a character
// only when its whole UTF-8 form fits in the output; every encoder validates
// the internal text it reads (malformed sequences become a fixed unit).
#include "modeler/modules/Charsets.h"

#include <algorithm>
#include <cstring>

#include "modeler/runtime/ModelerError.h"

namespace vorlan {
namespace {

#include "modeler/modules/CodePageTables.inc"

constexpr uint32_t kReplacementChar = 0xFFFD;
// Indexed by sequence length, 1 to 6. A value below its entry was written in more bytes than it
// needs: C0 80 has length 2 but decodes to 0, which is below 0x80.
constexpr uint32_t kSmallestOfLength[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

int utf8FormLength(uint32_t cp) {
  return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Advances the caller's pointer and checks no bounds, so callers make sure of the room first.
// U+00E9 takes the second branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
void putUtf8(uint8_t*& p, uint32_t cp) {
  if (cp < 0x80) {
    *p++ = static_cast<uint8_t>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<uint8_t>(0xC0 | (cp >> 6));
    *p++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<uint8_t>(0xE0 | (cp >> 12));
    *p++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
    *p++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
  }
}

// Bytes dropped for a malformed sequence: the lead byte and every
// continuation byte after it.
int malformedLength(const uint8_t* p, const uint8_t* limit) {
  // Counting starts after the lead byte, so the result is at least 1 and a caller that skips it
  // always makes progress.
  const uint8_t* q = p + 1;
  while (q < limit && isContinuation(*q)) ++q;
  return static_cast<int>(q - p);
}

// Validating read of one internal sequence: its length with `cp` set, 0 when
// incomplete, or minus the bytes to drop when malformed.
int readInternal(const uint8_t* p, const uint8_t* limit, uint32_t& cp) {
  // The caller guarantees at least one byte, because the lead byte is read before the limit is
  // looked at.
  const int length = utf8SequenceLength(*p);
  // Tested before the following bytes are touched. A sequence cut off at the limit therefore
  // counts as incomplete even if a byte already present would make it malformed.
  if (limit - p < length) return 0;
  if (isContinuation(*p) || *p >= 0xFE) return -1;
  for (int i = 1; i < length; ++i) {
    // Only the lead and its continuation bytes are dropped. For E2 41 42 the result is -1, so 41
    // is read next as a character of its own.
    if (!isContinuation(p[i])) return -malformedLength(p, limit);
  }
  cp = decodeUtf8CodePoint(p);
  // Rejects overlong forms, so that each code point has a single accepted spelling. Surrogates and
  // values above 0x10FFFF still pass here; Utf8Decoder::decode filters those itself.
  if (cp < kSmallestOfLength[length]) return -malformedLength(p, limit);
  return length;
}

// A decoder's answer to malformed input of `length` bytes: 0 when the
// replacement does not fit, 1 after skipping (or replacing) it.
int onMalformed(const VCharsetDecoder& decoder, ByteInput& in, ByteOutput& out, int length,
                const std::string& message) {
  // kReport throws before the input position moves, so the offending bytes are still at the front
  // of the input.
  switch (decoder.malformedAction) {
    case CoderAction::kReport: throw ModelerError(message);
    case CoderAction::kReplace:
      // U+FFFD takes three bytes in UTF-8. When they do not fit, nothing is consumed and the same
      // sequence is met again on the next call.
      if (out.limit - out.position < 3) return 0;
      putUtf8(out.position, kReplacementChar);
      break;
    case CoderAction::kIgnore: break;
  }
  in.position += length;
  return 1;
}

// Writes one decoded character; false when its UTF-8 form does not fit.
bool emit(ByteOutput& out, uint32_t cp) {
  // A character is written whole or not at all. Callers advance the input only after true, so a
  // refused character is decoded again once there is room.
  if (out.limit - out.position < utf8FormLength(cp)) return false;
  putUtf8(out.position, cp);
  return true;
}

// Shared loop of the one-byte encoders: `map` gives the byte of a code point
// or -1 when it is unmappable; malformed internal text becomes `malformedByte`.
template <typename Map>
int encodeBytes(const VCharsetEncoder& encoder, ByteInput& in, ByteOutput& out,
                uint8_t replacement, uint8_t malformedByte, Map map) {
  // The result is 0 when the output is full and 1 when no further whole character can be taken
  // from the input. Both positions are kept up to date, so a later call resumes where this one
  // stopped.
  for (;;) {
    // One free byte is enough for any outcome of a pass, since each character yields at most one
    // byte. Testing it here covers all the writes below.
    if (out.position == out.limit) return 0;
    if (in.position == in.limit) return 1;
    uint32_t cp = 0;
    const int length = readInternal(in.position, in.limit, cp);
    // The incomplete tail stays unread in the input, to be completed by the caller's next bytes.
    if (length == 0) return 1;
    if (length < 0) {
      *out.position++ = malformedByte;
      in.position += -length;
      continue;
    }
    // An int rather than a byte, so that -1 stays distinct from byte 0xFF.
    const int byte = map(cp);
    if (byte >= 0) {
      *out.position++ = static_cast<uint8_t>(byte);
    } else if (encoder.unmappableAction == CoderAction::kReplace) {
      *out.position++ = replacement;
    } else if (encoder.unmappableAction == CoderAction::kReport) {
      // Thrown before the position advances, so the character that failed is still the next one in
      // the input. With kIgnore no branch applies and the character is consumed without output.
      throw ModelerError("Cannot encode unicode character number " + std::to_string(cp) +
                         "' in the given charset.");
    }
    in.position += length;
  }
}

}  // namespace

// Checks nothing: the whole sequence must be readable at p. For E2 82 AC the lead leaves 2, the
// second byte makes 0x82 and the third 0x20AC.
uint32_t decodeUtf8CodePoint(const uint8_t* p) {
  // The bits of the lead byte that carry the value, indexed by sequence length; entry 0 is unused
  // padding.
  static constexpr uint8_t kLeadMask[7] = {0, 0x7F, 0x1F, 0x0F, 0x07, 0x03, 0x01};
  const int length = utf8SequenceLength(*p);
  uint32_t cp = *p & kLeadMask[length];
  for (int i = 1; i < length; ++i) cp = (cp << 6) | (p[i] & 0x3F);
  return cp;
}

// ---- UTF-8 ----

int Utf8Encoder::encode(ByteInput& in, ByteOutput& out) {
  // The mark goes out once per encoder and before any text, even if the input is empty.
  if (writeBom_ && !bomWritten_) {
    if (out.limit - out.position < 3) return 1;
    *out.position++ = 0xEF;
    *out.position++ = 0xBB;
    *out.position++ = 0xBF;
    bomWritten_ = true;
  }
  // The internal text is UTF-8 already, so bytes are copied without being examined. A copy may
  // stop inside a character when the output is short, and the next call continues with the
  // remaining bytes.
  const size_t count = std::min(static_cast<size_t>(in.limit - in.position),
                                static_cast<size_t>(out.limit - out.position));
  // memcpy requires valid pointers even for a count of zero, so empty transfers bypass it.
  if (count > 0) std::memcpy(out.position, in.position, count);
  in.position += count;
  out.position += count;
  return out.position == out.limit ? 0 : 1;
}

std::unique_ptr<VCharsetEncoder> Utf8Encoder::clone() const {
  // The copy gets the settings but not bomWritten_, so a new stream decides about its own mark.
  // The two actions are not constructor arguments and have to be copied by hand, here and in the
  // other clone() methods.
  auto copy = std::make_unique<Utf8Encoder>(writeBom_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

int Utf8Decoder::decode(ByteInput& in, ByteOutput& out, bool endOfInput) {
  static const std::string kMessage = "Unmappable or illegal character for charset UTF-8.";
  for (;;) {
    if (in.position == in.limit) return 1;
    uint32_t cp = 0;
    int length = readInternal(in.position, in.limit, cp);
    if (length == 0) {
      // More input may complete the sequence, so the partial bytes are left in place. At the end
      // of input nothing can follow and they are handled as malformed: a final E2 82 is dropped as
      // one unit of two bytes.
      if (!endOfInput) return 1;
      length = -malformedLength(in.position, in.limit);
    } else if (length > 0 && (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) {
      length = -malformedLength(in.position, in.limit);
    }
    if (length < 0) {
      if (onMalformed(*this, in, out, -length, kMessage) == 0) return 0;
      continue;
    }
    // Only the first valid character is examined, so a later U+FEFF is kept as text. Malformed
    // bytes before it do not use up the check.
    if (skipBom_ && !bomChecked_) {
      bomChecked_ = true;
      if (cp == 0xFEFF) {
        in.position += length;
        continue;
      }
    }
    // Input and output forms are identical, so the length read is also the length needed. When it
    // does not fit, the character stays in the input, and bomChecked_ may already be set without
    // harm because this character was not a mark.
    if (out.limit - out.position < length) return 0;
    std::memcpy(out.position, in.position, length);  // valid input is standard UTF-8
    out.position += length;
    in.position += length;
  }
}

std::unique_ptr<VCharsetDecoder> Utf8Decoder::clone() const {
  auto copy = std::make_unique<Utf8Decoder>(skipBom_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

// ---- UTF-16 and UTF-32 ----

void UtfWideEncoder::putUnit(uint8_t*& p, uint32_t unit) const {
  // Emits the unit lowest byte first for little endian, otherwise highest first. 0x20AC in two
  // bytes becomes AC 20 or 20 AC. kUnspecified falls into the second case, so such output is big
  // endian.
  for (int i = 0; i < unitBytes_; ++i) {
    const int shift = order_ == ByteOrder::kLittleEndian ? 8 * i : 8 * (unitBytes_ - 1 - i);
    *p++ = static_cast<uint8_t>(unit >> shift);
  }
}

int UtfWideEncoder::encode(ByteInput& in, ByteOutput& out) {
  for (;;) {
    // Guarantees room for one unit, which covers the mark, the malformed unit and any character
    // but a surrogate pair.
    if (out.limit - out.position < unitBytes_) return 0;
    if (in.position == in.limit) return 1;
    uint32_t cp = 0;
    const int length = readInternal(in.position, in.limit, cp);
    if (length == 0) return 1;
    // Tested after a sequence has been read, so empty input produces no mark. An explicitly chosen
    // order never writes one.
    if (order_ == ByteOrder::kUnspecified && !bomWritten_) {
      putUnit(out.position, 0xFEFF);
      bomWritten_ = true;
      // The mark used up the room checked above, so the loop starts again and reads the same
      // sequence once more.
      continue;
    }
    if (length < 0) {
      putUnit(out.position, unitBytes_ == 2 ? 0xFFFF : 0xFFFFFFFF);
      in.position += -length;
      continue;
    }
    if (unitBytes_ == 2 && cp > 0xFFFF) {
      // Both halves must fit together; otherwise the character stays in the input, and no call
      // ends with half a pair in the output.
      if (out.limit - out.position < 4) return 0;
      // U+1F600 gives 0xF600 >> 10 = 0x3D, so the high half is D83D; its low ten bits are 0x200,
      // so the low half is DE00. The low half needs no subtraction because 0x10000 has no bits
      // among the lowest ten.
      putUnit(out.position, ((cp - 0x10000) >> 10) + 0xD800);
      putUnit(out.position, (cp & 0x3FF) + 0xDC00);
    } else {
      putUnit(out.position, cp);
    }
    in.position += length;
  }
}

std::unique_ptr<VCharsetEncoder> UtfWideEncoder::clone() const {
  // A copy made after encoding has begun still writes its own mark, as bomWritten_ is not carried
  // over.
  auto copy = std::make_unique<UtfWideEncoder>(unitBytes_, order_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

// Takes the bytes from most to least significant. For AC 20 in little endian, index 1 is read
// before index 0 and gives 0x20AC.
uint32_t UtfWideDecoder::unitAt(const uint8_t* p) const {
  uint32_t unit = 0;
  for (int i = 0; i < unitBytes_; ++i) {
    const int index = current_ == ByteOrder::kLittleEndian ? unitBytes_ - 1 - i : i;
    unit = (unit << 8) | p[index];
  }
  return unit;
}

// Uses the convention of readInternal: a positive length with cp set, 0 to wait for more bytes, or
// minus the count to drop. The caller ensures that the input is not empty, so a negative remainder
// at the end of input is never zero.
int UtfWideDecoder::next(const ByteInput& in, bool endOfInput, uint32_t& cp) const {
  const auto left = in.limit - in.position;
  // At the end of input the stray bytes form one malformed sequence, for example -3 when three
  // bytes of a four-byte unit are left.
  if (left < unitBytes_) return endOfInput ? -static_cast<int>(left) : 0;
  const uint32_t unit = unitAt(in.position);
  if (unitBytes_ == 4) {
    if (unit > 0x10FFFF || (unit >= 0xD800 && unit <= 0xDFFF)) return -4;
    cp = unit;
    return 4;
  }
  // A low half with no high half before it. Only this unit is dropped.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return -2;
  if (unit < 0xD800 || unit > 0xDBFF) {
    cp = unit;
    return 2;
  }
  // A high half at the end of the data waits for its partner unless the input has ended.
  if (left < 4) return endOfInput ? -2 : 0;
  const uint32_t low = unitAt(in.position + 2);
  // Drops the high half alone, so the unit after it is judged by itself and an ordinary character
  // there is not lost.
  if (low < 0xDC00 || low > 0xDFFF) return -2;
  // Reverses the split made by the encoder: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
  cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  return 4;
}

int UtfWideDecoder::decode(ByteInput& in, ByteOutput& out, bool endOfInput) {
  const std::string message =
      unitBytes_ == 2 ? "Illegal sequence for UTF-16" : "Illegal sequence for UTF-32";
  if (current_ == ByteOrder::kUnspecified) {
    // The order cannot be settled on part of a unit, so nothing is decided until a whole one has
    // arrived or the input has ended.
    if (in.limit - in.position < unitBytes_ && !endOfInput) return 1;
    static constexpr uint8_t kLittle[4] = {0xFF, 0xFE, 0, 0};
    static constexpr uint8_t kBig16[2] = {0xFE, 0xFF};
    static constexpr uint8_t kBig32[4] = {0, 0, 0xFE, 0xFF};
    const bool whole = in.limit - in.position >= unitBytes_;
    // Big endian applies when there is no mark. Setting current_ also ends detection, so later
    // calls skip this block and a later U+FEFF is decoded as text.
    current_ = ByteOrder::kBigEndian;
    // The comparison covers unitBytes_ bytes, so UTF-16 looks only at FF FE while UTF-32 also
    // needs the two zero bytes.
    if (whole && std::memcmp(in.position, kLittle, unitBytes_) == 0) {
      current_ = ByteOrder::kLittleEndian;
      in.position += unitBytes_;
    } else if (whole && std::memcmp(in.position, unitBytes_ == 2 ? kBig16 : kBig32,
                                    unitBytes_) == 0) {
      in.position += unitBytes_;
    }
  }
  for (;;) {
    if (in.position == in.limit) return 1;
    uint32_t cp = 0;
    const int length = next(in, endOfInput, cp);
    if (length == 0) return 1;
    if (length < 0) {
      if (onMalformed(*this, in, out, -length, message) == 0) return 0;
      continue;
    }
    // Moving the input position only after success keeps a character that did not fit for the next
    // call.
    if (!emit(out, cp)) return 0;
    in.position += length;
  }
}

std::unique_ptr<VCharsetDecoder> UtfWideDecoder::clone() const {
  // Passes the configured order_ rather than the detected current_, so a copy of an unspecified
  // decoder detects the order of its own stream.
  auto copy = std::make_unique<UtfWideDecoder>(unitBytes_, order_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

// ---- One-byte charsets ----

int BasicEncoder::encode(ByteInput& in, ByteOutput& out) {
  const uint32_t maximum = maximum_;
  // Code points up to the maximum are their own byte values. With 127, U+00E9 is unmappable; with
  // 255 it becomes byte E9. Malformed text gives 0xFF whatever the maximum.
  return encodeBytes(*this, in, out, '?', 0xFF,
                     [maximum](uint32_t cp) { return cp <= maximum ? static_cast<int>(cp) : -1; });
}

std::unique_ptr<VCharsetEncoder> BasicEncoder::clone() const {
  auto copy = std::make_unique<BasicEncoder>(maximum_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

// Every input byte is a complete unit, so there is never a partial tail and the end-of-input flag
// is ignored.
int BasicDecoder::decode(ByteInput& in, ByteOutput& out, bool) {
  for (;;) {
    if (in.position == in.limit) return 1;
    const uint8_t byte = *in.position;
    // A maximum of 255 can never be exceeded by a byte, so a decoder built with it has no
    // malformed input.
    if (byte > maximum_) {
      if (onMalformed(*this, in, out, 1,
                      "Unmappable or illegal character for the given charset.") == 0) {
        return 0;
      }
      continue;
    }
    if (!emit(out, byte)) return 0;
    ++in.position;
  }
}

std::unique_ptr<VCharsetDecoder> BasicDecoder::clone() const {
  auto copy = std::make_unique<BasicDecoder>(maximum_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

// Inverts the byte table into a two-level map. highBlock_ is indexed by the upper byte of a code
// point and holds a block number counted from 1, with 0 for none; blocks_ holds 256 bytes per
// block. Table entries must not exceed 0xFFFF, as highBlock_ has 256 slots.
void ByteEncoder::buildReverseMap() {
  highBlock_.assign(256, 0);
  for (int byte = 0; byte < 256; ++byte) {
    const int32_t cp = table_[byte];
    // A negative entry marks a byte with no character, so it gets no reverse mapping.
    if (cp < 0) continue;
    uint16_t& block = highBlock_[static_cast<uint32_t>(cp) >> 8];
    if (block == 0) {
      // Grows blocks_ only, so the reference into highBlock_ stays valid. The new size divided by
      // 256 is the number of the block just added: the first gets 1.
      blocks_.resize(blocks_.size() + 256, 0);
      block = static_cast<uint16_t>(blocks_.size() / 256);
    }
    // If a table gives U+20AC for byte 0x80, offset 0xAC of the block for 0x20 receives 0x80. When
    // two bytes share a code point, the higher byte is kept.
    blocks_[(block - 1) * 256 + (cp & 0xFF)] = static_cast<uint8_t>(byte);
  }
}

int ByteEncoder::lookup(uint32_t cp) const {
  // Keeps the index below within the 256 entries of highBlock_.
  if (cp > 0xFFFE) return -1;
  const uint16_t block = highBlock_[cp >> 8];
  if (block == 0) return -1;
  const uint8_t byte = blocks_[(block - 1) * 256 + (cp & 0xFF)];
  // Unfilled slots hold 0, so a zero counts as a real mapping only for U+0000.
  return byte == 0 && cp != 0 ? -1 : byte;
}

int ByteEncoder::encode(ByteInput& in, ByteOutput& out) {
  // Built on the first call, which spares prototypes that never encode the cost. assign() leaves
  // highBlock_ non-empty, so the map is built once per encoder.
  if (highBlock_.empty()) buildReverseMap();
  return encodeBytes(*this, in, out, replacement_, replacement_,
                     [this](uint32_t cp) { return lookup(cp); });
}

std::unique_ptr<VCharsetEncoder> ByteEncoder::clone() const {
  // The reverse map is not copied; the clone builds its own when it first encodes.
  auto copy = std::make_unique<ByteEncoder>(table_, replacement_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

int ByteDecoder::decode(ByteInput& in, ByteOutput& out, bool) {
  for (;;) {
    if (in.position == in.limit) return 1;
    const uint8_t byte = *in.position;
    const int32_t cp = table_[byte];
    // The table marks undefined bytes with a negative value. Each is malformed input of length 1.
    if (cp < 0) {
      if (onMalformed(*this, in, out, 1,
                      "Cannot decode byte '" + std::to_string(byte) +
                          "' to a valid unicode character") == 0) {
        return 0;
      }
      continue;
    }
    if (!emit(out, static_cast<uint32_t>(cp))) return 0;
    ++in.position;
  }
}

std::unique_ptr<VCharsetDecoder> ByteDecoder::clone() const {
  auto copy = std::make_unique<ByteDecoder>(table_);
  copy->malformedAction = malformedAction;
  copy->unmappableAction = unmappableAction;
  return copy;
}

// ---- The supported charsets ----

namespace {

CharsetInfo makeCharset(const char* name, std::vector<std::string> aliases,
                        std::unique_ptr<VCharsetEncoder> encoder,
                        std::unique_ptr<VCharsetDecoder> decoder) {
  return CharsetInfo{name, std::move(aliases), std::move(encoder), std::move(decoder)};
}

// One pair of classes serves all the UTF-16 and UTF-32 variants; unit size and byte order are the
// only differences.
CharsetInfo makeWide(const char* name, int unitBytes, ByteOrder order) {
  return makeCharset(name, {}, std::make_unique<UtfWideEncoder>(unitBytes, order),
                     std::make_unique<UtfWideDecoder>(unitBytes, order));
}

CharsetInfo makeBasic(const char* name, std::vector<std::string> aliases, uint32_t maximum) {
  return makeCharset(name, std::move(aliases), std::make_unique<BasicEncoder>(maximum),
                     std::make_unique<BasicDecoder>(maximum));
}

// Both directions come from the same table, so encoder and decoder cannot disagree about a
// mapping.
CharsetInfo makeCodePage(const char* name, std::vector<std::string> aliases,
                         const int32_t* table) {
  return makeCharset(name, std::move(aliases), std::make_unique<ByteEncoder>(table),
                     std::make_unique<ByteDecoder>(table));
}

}  // namespace

// The order matters, because CharsetModule::lookup() takes the first charset with a matching
// alias. Names need no variants in case, '-' or '_', which lookups disregard.
std::vector<CharsetInfo> makeStandardCharsets() {
  std::vector<CharsetInfo> all;
  all.push_back(makeBasic("ascii", {"us-ascii"}, 127));
  // UTF-8 output starts without a mark, while a mark at the start of UTF-8 input is skipped.
  all.push_back(makeCharset("utf-8", {}, std::make_unique<Utf8Encoder>(false),
                            std::make_unique<Utf8Decoder>(true)));
  all.push_back(makeWide("utf-32", 4, ByteOrder::kUnspecified));
  all.push_back(makeWide("utf-32be", 4, ByteOrder::kBigEndian));
  all.push_back(makeWide("utf-32le", 4, ByteOrder::kLittleEndian));
  all.push_back(makeWide("utf-16", 2, ByteOrder::kUnspecified));
  all.push_back(makeWide("utf-16be", 2, ByteOrder::kBigEndian));
  all.push_back(makeWide("utf-16le", 2, ByteOrder::kLittleEndian));
  all.push_back(makeBasic("iso-8859-1", {"latin", "latin1"}, 255));
  all.push_back(makeCodePage("iso-8859-2", {"latin2"}, kIso8859_2));
  all.push_back(makeCodePage("iso-8859-3", {"latin3"}, kIso8859_3));
  all.push_back(makeCodePage("iso-8859-4", {"latin4"}, kIso8859_4));
  all.push_back(makeCodePage("iso-8859-5", {"cyrillic"}, kIso8859_5));
  all.push_back(makeCodePage("iso-8859-6", {"arabic"}, kIso8859_6));
  all.push_back(makeCodePage("iso-8859-7", {"greek"}, kIso8859_7));
  all.push_back(makeCodePage("iso-8859-8", {"hebrew"}, kIso8859_8));
  all.push_back(makeCodePage("iso-8859-9", {"latin5"}, kIso8859_9));
  all.push_back(makeCodePage("iso-8859-10", {"latin6"}, kIso8859_10));
  all.push_back(makeCodePage("iso-8859-11", {"thai"}, kIso8859_11));
  all.push_back(makeCodePage("iso-8859-13", {"latin7"}, kIso8859_13));
  all.push_back(makeCodePage("iso-8859-14", {"latin8"}, kIso8859_14));
  all.push_back(makeCodePage("iso-8859-15", {"latin9"}, kIso8859_15));
  all.push_back(makeCodePage("iso-8859-16", {"latin10"}, kIso8859_16));
  // The position in this array gives the code page number, 1250 + i, so the tables must stay in
  // ascending order without gaps: i = 2 pairs kCp1252 with "cp1252" and "windows-1252".
  const int32_t* windows[] = {kCp1250, kCp1251, kCp1252, kCp1253, kCp1254,
                              kCp1255, kCp1256, kCp1257, kCp1258};
  for (int i = 0; i < 9; ++i) {
    const std::string number = std::to_string(1250 + i);
    all.push_back(makeCodePage(("cp" + number).c_str(), {"windows-" + number}, windows[i]));
  }
  all.push_back(makeCodePage("cp437", {"pc-8", "ibm437"}, kCp437));
  return all;
}

}  // namespace vorlan
