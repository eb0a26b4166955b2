/*
 * Tests the charset encoders and decoders directly, without the machine, on short byte sequences
 * with known results. A coder reads from an input window and writes to an output window, moving
 * both positions, and returns 1 when it can do no more with the input or 0 when the output is
 * full. Two helpers repeat such calls until a whole input is converted; other cases make single
 * calls to see where the positions stop. Each test clones the registered prototypes, because
 * coders keep state such as the byte order or whether the mark was written.
 */
#include "modeler/modules/Charsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modeler/modules/ModuleTestSupport.h"

namespace vorlan {
namespace charsets_test {

using Bytes = std::vector<uint8_t>;

using module_test::messageOf;
using module_test::standardCharset;

// Decodes all of `input` at end of input through an output window of `room`
// bytes, draining it whenever the decoder asks.
Bytes decodeAll(VCharsetDecoder& decoder, const Bytes& input, size_t room = 64) {
  // `in` keeps its position between rounds while the output window starts anew. `room` must hold
  // the longest single character, up to four bytes: a smaller window could make the decoder return
  // 0 without progress and the loop would never end. Malformed input leaves the loop as an
  // exception unless the decoder's action says otherwise.
  ByteInput in{input.data(), input.data() + input.size()};
  Bytes result;
  std::vector<uint8_t> window(room);
  for (;;) {
    ByteOutput out{window.data(), window.data() + room};
    const int status = decoder.decode(in, out, true);
    result.insert(result.end(), window.data(), out.position);
    if (status == 1 && in.position == in.limit) return result;
  }
}

Bytes encodeAll(VCharsetEncoder& encoder, const Bytes& input, size_t room = 64) {
  ByteInput in{input.data(), input.data() + input.size()};
  Bytes result;
  std::vector<uint8_t> window(room);
  for (;;) {
    ByteOutput out{window.data(), window.data() + room};
    const int status = encoder.encode(in, out);
    result.insert(result.end(), window.data(), out.position);
    // Status 1 alone ends the loop, because `encode` has no end-of-input flag. An incomplete
    // sequence at the end of `input` is left unread and does not show in the result.
    if (status == 1) return result;
  }
}

// `from` and `to` follow the direction of the test: charset bytes to internal UTF-8 when decoding,
// the reverse when encoding.
struct CoderCase {
  const char* charset;
  Bytes from;
  Bytes to;
};

TEST(CharsetsTest, DecodesToInternalText) {
  // The surrogate pair D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, or F0 9F 98 80
  // internally. With an unspecified byte order a mark selects the order and vanishes; without one
  // the order is big-endian.
  const CoderCase cases[] = {
      {"utf-8", {0xEF, 0xBB, 0xBF, 0x41}, {0x41}},
      {"utf-8", {0x41, 0xEF, 0xBB, 0xBF}, {0x41, 0xEF, 0xBB, 0xBF}},  // only a leading mark
      {"utf-16", {0xFF, 0xFE, 0x41, 0x00}, {0x41}},
      {"utf-16", {0xFE, 0xFF, 0x00, 0x41}, {0x41}},
      {"utf-16", {0x00, 0x41}, {0x41}},
      {"utf-16be", {0xD8, 0x3D, 0xDE, 0x00}, {0xF0, 0x9F, 0x98, 0x80}},
      {"utf-16le", {0xFF, 0xFE, 0x41, 0x00}, {0xEF, 0xBB, 0xBF, 0x41}},  // explicit order keeps the mark
      {"utf-32", {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}, {0x41}},
      {"utf-32", {0xFF, 0xFE, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x00}, {0xF0, 0x9F, 0x98, 0x80}},
      {"iso-8859-1", {0xE9}, {0xC3, 0xA9}},
      {"cp1252", {0x80, 0x41}, {0xE2, 0x82, 0xAC, 0x41}},
      {"cp437", {0x82}, {0xC3, 0xA9}},
  };
  for (const CoderCase& c : cases) {
    auto decoder = standardCharset(c.charset).decoder->clone();
    EXPECT_EQ(decodeAll(*decoder, c.from), c.to) << c.charset;
    // A second clone is needed because the first may have consumed a mark and fixed its byte
    // order. No expected output exceeds four bytes, so this run tests a window that just fits.
    auto narrow = standardCharset(c.charset).decoder->clone();
    EXPECT_EQ(decodeAll(*narrow, c.from, 4), c.to) << c.charset << " through 4 bytes";
  }
}

TEST(CharsetsTest, EncodesInternalText) {
  // Malformed and unmappable text are told apart. A bad byte becomes U+FFFF or 0xFF, and only that
  // byte is consumed: C0 41 gives FF FF, then 41 00. A valid character the charset lacks becomes
  // '?' (3F), as U+00A4 does in iso-8859-15, where A4 is the euro sign.
  const CoderCase cases[] = {
      {"utf-8", {0xC3, 0xA9}, {0xC3, 0xA9}},
      {"utf-16", {0x41}, {0xFE, 0xFF, 0x00, 0x41}},
      {"utf-16le", {0x41}, {0x41, 0x00}},
      {"utf-16be", {0xF0, 0x9F, 0x98, 0x80}, {0xD8, 0x3D, 0xDE, 0x00}},
      {"utf-16le", {0xC0, 0x41}, {0xFF, 0xFF, 0x41, 0x00}},  // malformed internal text
      {"utf-32", {0x41}, {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}},
      {"utf-32le", {0xF0, 0x9F, 0x98, 0x80}, {0x00, 0xF6, 0x01, 0x00}},
      {"ascii", {0xC3, 0xA9}, {0x3F}},
      {"ascii", {0x80, 0x41}, {0xFF, 0x41}},
      {"iso-8859-1", {0xC3, 0xA9}, {0xE9}},
      {"cp1252", {0xE2, 0x82, 0xAC}, {0x80}},
      {"cp1252", {0xF0, 0x9F, 0x98, 0x80}, {0x3F}},
      {"iso-8859-15", {0xE2, 0x82, 0xAC, 0xC2, 0xA4}, {0xA4, 0x3F}},
  };
  for (const CoderCase& c : cases) {
    auto encoder = standardCharset(c.charset).encoder->clone();
    EXPECT_EQ(encodeAll(*encoder, c.from), c.to) << c.charset;
    auto narrow = standardCharset(c.charset).encoder->clone();
    // The utf-32 case needs eight bytes, so the mark and the character must go out in separate
    // windows without the mark being repeated.
    EXPECT_EQ(encodeAll(*narrow, c.from, 4), c.to) << c.charset << " through 4 bytes";
  }
}

struct ErrorCase {
  const char* charset;
  Bytes from;
  // Offset of the first byte of the rejected sequence, where the input position must stand after
  // the exception.
  size_t offendingAt;
  const char* message;
};

TEST(CharsetsTest, ReportsMalformedInputAtTheOffendingUnit) {
  // The cases include an overlong form (C0 AF), an encoded surrogate (ED A0 80), sequences cut off
  // at the end of input, single surrogates, and 0x110000, one past the last code point. A high
  // surrogate followed by something else is reported at the surrogate itself, hence offset 0 for
  // D8 3D 00 41.
  const ErrorCase cases[] = {
      {"utf-8", {0xC0, 0xAF}, 0, "Unmappable or illegal character for charset UTF-8."},
      {"utf-8", {0x41, 0xED, 0xA0, 0x80}, 1, "Unmappable or illegal character for charset UTF-8."},
      {"utf-8", {0x41, 0xE2, 0x82}, 1, "Unmappable or illegal character for charset UTF-8."},
      {"ascii", {0x41, 0xE9}, 1, "Unmappable or illegal character for the given charset."},
      {"cp1252", {0x81}, 0, "Cannot decode byte '129' to a valid unicode character"},
      {"utf-16be", {0x00, 0x41, 0xDE, 0x00}, 2, "Illegal sequence for UTF-16"},
      {"utf-16be", {0xD8, 0x3D, 0x00, 0x41}, 0, "Illegal sequence for UTF-16"},
      {"utf-16be", {0xD8, 0x3D}, 0, "Illegal sequence for UTF-16"},
      {"utf-16be", {0x00}, 0, "Illegal sequence for UTF-16"},
      {"utf-32be", {0x00, 0x11, 0x00, 0x00}, 0, "Illegal sequence for UTF-32"},
      {"utf-32le", {0x41, 0x00, 0x00}, 0, "Illegal sequence for UTF-32"},
  };
  for (const ErrorCase& c : cases) {
    auto decoder = standardCharset(c.charset).decoder->clone();
    ByteInput in{c.from.data(), c.from.data() + c.from.size()};
    uint8_t window[16];
    ByteOutput out{window, window + sizeof window};
    EXPECT_EQ(messageOf([&] { decoder->decode(in, out, true); }), c.message) << c.charset;
    // Valid input before the error counts as consumed even though the call throws: in 41 ED A0 80
    // the position ends at 1.
    EXPECT_EQ(static_cast<size_t>(in.position - c.from.data()), c.offendingAt) << c.charset;
  }
}

TEST(CharsetsTest, CarriesAnIncompleteSequenceToTheNextChunk) {
  auto decoder = standardCharset("utf-8").decoder->clone();
  // The limit first excludes the second byte, so the decoder sees a lone lead byte.
  uint8_t chunk[2] = {0xC3, 0};
  uint8_t window[8];
  ByteInput in{chunk, chunk + 1};
  ByteOutput out{window, window + sizeof window};
  // With `false` for end of input, the cut sequence is no error; status 1 here means that more
  // input is needed, not that all of it was read.
  EXPECT_EQ(decoder->decode(in, out, false), 1);
  EXPECT_EQ(in.position, chunk);  // left for the caller to carry over
  EXPECT_EQ(out.position, window);
  chunk[1] = 0xA9;
  in = ByteInput{chunk, chunk + 2};
  // The lead byte is supplied again together with its continuation, because the earlier call did
  // not consume it.
  EXPECT_EQ(decoder->decode(in, out, false), 1);
  EXPECT_EQ(Bytes(window, out.position), (Bytes{0xC3, 0xA9}));

  auto encoder = standardCharset("utf-16be").encoder->clone();
  const Bytes text = {0x41, 0xF0, 0x9F, 0x98};
  ByteInput textIn{text.data(), text.data() + text.size()};
  out = ByteOutput{window, window + sizeof window};
  // The encoder treats a cut sequence the same way without being told whether more follows: 41 is
  // written and the three bytes after it stay unread.
  EXPECT_EQ(encoder->encode(textIn, out), 1);
  EXPECT_EQ(Bytes(window, out.position), (Bytes{0x00, 0x41}));
  EXPECT_EQ(textIn.position, text.data() + 1);
}

TEST(CharsetsTest, ReturnsZeroWhenTheOutputIsFull) {
  auto decoder = standardCharset("cp1252").decoder->clone();
  const Bytes euro = {0x80};
  ByteInput in{euro.data(), euro.data() + 1};
  uint8_t window[3];
  ByteOutput out{window, window + 2};  // the three-byte form does not fit
  // A character is written whole or not at all. Since neither position moves, the caller can retry
  // with a larger or emptied window and lose nothing.
  EXPECT_EQ(decoder->decode(in, out, true), 0);
  EXPECT_EQ(in.position, euro.data());
  EXPECT_EQ(out.position, window);
}

TEST(CharsetsTest, ActionsReplaceOrIgnoreMalformedInput) {
  const Bytes input = {0x41, 0xC0, 0xAF, 0x42};
  auto replacing = standardCharset("utf-8").decoder->clone();
  replacing->malformedAction = CoderAction::kReplace;
  // C0 AF counts as one malformed sequence and yields a single U+FFFD (EF BF BD), not one for each
  // byte.
  EXPECT_EQ(decodeAll(*replacing, input), (Bytes{0x41, 0xEF, 0xBF, 0xBD, 0x42}));
  auto ignoring = standardCharset("utf-8").decoder->clone();
  ignoring->malformedAction = CoderAction::kIgnore;
  EXPECT_EQ(decodeAll(*ignoring, input), (Bytes{0x41, 0x42}));

  auto reporting = standardCharset("ascii").encoder->clone();
  // Replaces the default '?' with an exception. The number in the message is the code point in
  // decimal: C3 A9 is (3 << 6) + 0x29 = 233.
  reporting->unmappableAction = CoderAction::kReport;
  const Bytes e = {0xC3, 0xA9};
  EXPECT_EQ(messageOf([&] { encodeAll(*reporting, e); }),
            "Cannot encode unicode character number 233' in the given charset.");
  auto dropping = standardCharset("ascii").encoder->clone();
  dropping->unmappableAction = CoderAction::kIgnore;
  EXPECT_EQ(encodeAll(*dropping, Bytes{0xC3, 0xA9, 0x41}), (Bytes{0x41}));
}

TEST(CharsetsTest, CloneAndResetStartAFreshState) {
  auto encoder = standardCharset("utf-16").encoder->clone();
  EXPECT_EQ(encodeAll(*encoder, Bytes{0x41}), (Bytes{0xFE, 0xFF, 0x00, 0x41}));
  EXPECT_EQ(encodeAll(*encoder, Bytes{0x41}), (Bytes{0x00, 0x41}));
  // Cloned after the mark was written, yet the copy writes its own: `clone` does not carry over
  // the progress of the stream.
  auto copy = encoder->clone();
  EXPECT_EQ(encodeAll(*copy, Bytes{0x41}), (Bytes{0xFE, 0xFF, 0x00, 0x41}));
  encoder->reset();
  EXPECT_EQ(encodeAll(*encoder, Bytes{0x41}), (Bytes{0xFE, 0xFF, 0x00, 0x41}));

  auto decoder = standardCharset("utf-16").decoder->clone();
  decoder->malformedAction = CoderAction::kIgnore;
  EXPECT_EQ(decodeAll(*decoder, Bytes{0xFF, 0xFE, 0x41, 0x00}), (Bytes{0x41}));
  // The byte order outlasts the end-of-input flag that `decodeAll` passes, so only `reset` or a
  // clone returns to the initial order.
  EXPECT_EQ(decodeAll(*decoder, Bytes{0x42, 0x00}), (Bytes{0x42}));  // still little-endian
  auto decoderCopy = decoder->clone();
  // Settings such as the action are copied by `clone`, in contrast to the stream state.
  EXPECT_EQ(decoderCopy->malformedAction, CoderAction::kIgnore);
  decoder->reset();
  EXPECT_EQ(decodeAll(*decoder, Bytes{0x00, 0x42}), (Bytes{0x42}));
}

TEST(CharsetsTest, ReadsInternalSequences) {
  struct Case {
    Bytes sequence;
    int length;
    uint32_t codePoint;
  };
  // A byte from 0x80 to 0xBF, or 0xFE, stands alone and gives its low seven bits: BF becomes 3F.
  // The five- and six-byte forms beyond Unicode are read too: F8 88 80 80 80 is 8 << 18 =
  // 0x200000.
  const Case cases[] = {
      {{0x41}, 1, 0x41},
      {{0xBF}, 1, 0x3F},
      {{0xFE}, 1, 0x7E},
      {{0xC3, 0xA9}, 2, 0xE9},
      {{0xE2, 0x82, 0xAC}, 3, 0x20AC},
      {{0xF0, 0x9F, 0x98, 0x80}, 4, 0x1F600},
      {{0xF8, 0x88, 0x80, 0x80, 0x80}, 5, 0x200000},
      {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, 6, 0x4000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8SequenceLength(c.sequence[0]), c.length);
    // Only a pointer is passed, so the caller must make sure that the whole sequence, as long as
    // `utf8SequenceLength` says, is present.
    EXPECT_EQ(decodeUtf8CodePoint(c.sequence.data()), c.codePoint);
  }
}

TEST(CharsetsTest, RegistersTheCharsetsInOrder) {
  const std::vector<CharsetInfo> all = makeStandardCharsets();
  // Fatal, because the fixed indexes below reach up to 32.
  ASSERT_EQ(all.size(), 33u);
  EXPECT_EQ(all[0].name, "ascii");
  EXPECT_EQ(all[0].aliases, (std::vector<std::string>{"us-ascii"}));
  EXPECT_EQ(all[8].name, "iso-8859-1");
  EXPECT_EQ(all[8].aliases, (std::vector<std::string>{"latin", "latin1"}));
  // Part 1 is at index 8, and part 16 is at 22 instead of 23 because there is no iso-8859-12.
  EXPECT_EQ(all[22].name, "iso-8859-16");
  EXPECT_EQ(all[31].name, "cp1258");
  EXPECT_EQ(all[31].aliases, (std::vector<std::string>{"windows-1258"}));
  EXPECT_EQ(all[32].aliases, (std::vector<std::string>{"pc-8", "ibm437"}));
}

}  // namespace
}  // namespace vorlan
