/*
 * Checks how BinaryReader turns bytes into tokens, values and blob items, and which FileError
 * message it gives for input it refuses. Well-formed documents mostly come from BinaryWriter
 * through document() and blobDocument(); malformed or unusual ones are spelled out in hex behind a
 * seven-byte header. failure() turns the outcome of a read into a string, so tables of cases can
 * compare messages directly. Many tests finish by reading the token after the tested part or by
 * calling expectEnd(), which shows that the reader consumed exactly the right number of bytes.
 */
#include "io/BinaryReader.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zstd.h>

#include "core/Errors.h"
#include "io/BinaryTestSupport.h"
#include "io/BinaryWriter.h"

namespace vorlan {
namespace binary_reader_test {

using binary_testing::hexBytes;
using binary_testing::walkDocument;

// Runs `read` on a reader over `bytes` and returns the FileError message, or
// "" when none was thrown.
std::string failure(const std::string& bytes, const std::function<void(BinaryReader&)>& read) {
  std::istringstream in(bytes);
  // The reader is built inside the try, so an error raised while it checks the header or loads the
  // first token is returned like one raised by `read`. Exceptions of other types pass through and
  // fail the test.
  try {
    BinaryReader reader(in);
    read(reader);
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

// Walks the whole document, so the malformed token need not be the first one.
std::string failure(const std::string& bytes) {
  return failure(bytes, [](BinaryReader& r) { walkDocument(r); });
}

std::string document(std::int32_t version, const std::function<void(BinaryWriter&)>& write) {
  std::ostringstream out;
  BinaryWriter writer(out, version);
  write(writer);
  // The text is taken while the writer is still alive, so the writer must have handed over all its
  // bytes by the time `write` returns; bytes flushed by its destructor would be lost here.
  return out.str();
}

TEST(BinaryReaderTest, ChecksTheHeader) {
  const std::string wrongMagic = "The provided file is not recognized (wrong magic number)";
  const std::string tooRecent =
      "This file was saved with a more recent version of Vorlan Optimizer and cannot be read.";
  struct Case {
    std::string bytes;
    std::string message;
    std::int32_t version;
  };
  // A header is refused in two ways. A wrong frame or a number that is not at least 1 counts as a
  // wrong magic number, as for 00, -1 and xy, while a well-formed number above 3 is reported as
  // too recent.
  const std::vector<Case> cases = {
      {"<CVB01>", "", 1},
      {"<CVB02>", "", 2},
      {"<CVB03>", "", 3},
      {"<CVB3x>", "", 3},  // the leading digits count
      {"<CVB00>", wrongMagic, 0},
      {"<CVBxy>", wrongMagic, 0},
      {"<CVB-1>", wrongMagic, 0},
      {"<CVB01)", wrongMagic, 0},
      {"<CVM01>", wrongMagic, 0},
      {"<CVB0", wrongMagic, 0},
      {"", wrongMagic, 0},
      {"<CVB04>", tooRecent, 0},
      {"<CVB99>", tooRecent, 0},
  };
  for (const Case& c : cases) {
    // Stays 0 unless the reader accepts the header and the callback runs, which is what the
    // refused cases expect.
    std::int32_t version = 0;
    EXPECT_EQ(failure(c.bytes, [&](BinaryReader& r) { version = r.version(); }), c.message) << c.bytes;
    EXPECT_EQ(version, c.version) << c.bytes;
  }
}

TEST(BinaryReaderTest, ReadsIntegersOfEveryWidthWithTheirSign) {
  // The values sit on both sides of each signed width limit: 127 is the largest that passes
  // isChar, 128 the first that does not, and 2147483648 the first positive one that isInt refuses.
  const std::vector<std::int64_t> values = {0,      127,         -128,        128,         -129,
                                            32767,  -32768,      32768,       -32769,      2147483647,
                                            -2147483648LL, 2147483648LL, std::numeric_limits<std::int64_t>::min(),
                                            std::numeric_limits<std::int64_t>::max()};
  const std::string bytes = document(1, [&](BinaryWriter& w) {
    for (std::int64_t v : values) w.writeLongLong(v);
  });
  std::istringstream in(bytes);
  BinaryReader reader(in);
  for (std::int64_t v : values) {
    const bool fitsChar = v >= -128 && v <= 127;
    const bool fitsInt = v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(reader.isChar(), fitsChar) << v;
    EXPECT_EQ(reader.isInt(), fitsInt) << v;
    // isLong follows the 32-bit range on every platform, whatever the size of the compiler's own
    // long: 2147483648 is a long long but not a long.
    EXPECT_EQ(reader.isLong(), fitsInt) << v;
    EXPECT_TRUE(reader.isLongLong() && reader.isValue() && !reader.isDouble()) << v;
    EXPECT_EQ(reader.readLongLong(), v);
  }
  EXPECT_FALSE(reader.hasToken());
  reader.expectEnd();
}

TEST(BinaryReaderTest, NarrowReadsTakeAnyWidthThatFits) {
  // The same small numbers are stored wider than they need to be, low byte first: 5 takes eight
  // bytes after a3, and c8 00 after a1 is 200. The narrow reads must therefore judge the value and
  // not the stored width.
  const std::string bytes = hexBytes("a3 05 00 00 00 00 00 00 00  a2 9c ff ff ff  a1 c8 00  a1 ff 7f");
  std::istringstream in("<CVB01>" + bytes);
  BinaryReader reader(in);
  EXPECT_EQ(reader.readChar(), 5);
  EXPECT_EQ(reader.readInt(), -100);
  // The query looks at the current token without consuming it, so the readLong below still gets
  // the 200. That value would fit an unsigned byte but lies above 127.
  EXPECT_FALSE(reader.isChar());  // 200
  EXPECT_TRUE(reader.isInt());
  EXPECT_EQ(reader.readLong(), 200);
  EXPECT_EQ(reader.readInt(), 32767);
}

TEST(BinaryReaderTest, ReadsEveryKindOfToken) {
  const std::string bytes = document(1, [](BinaryWriter& w) {
    w.beginMap();
    writePropertyName(w, "cached");
    w.writeString("text");
    const std::int32_t id = w.declareString("shared");
    w.writeStringId(id);
    w.writeDouble(-0.0);
    w.writeDouble(std::numeric_limits<double>::quiet_NaN());
    w.writeTrue();
    w.writeFalse();
    w.writeNil();
    w.endMap();
  });
  // The names written above come back as PropertyId tokens, so the literal form is appended by
  // hand. It follows the closed map directly, which also shows that the reader goes on after a
  // top-level value.
  std::istringstream in(bytes + hexBytes("12 6c 69 74 00 c2"));  // a literal property and true
  BinaryReader reader(in);
  EXPECT_EQ(reader.token(), TokenKind::MapBegin);
  reader.readMapBegin();
  EXPECT_TRUE(reader.isProperty("cached"));
  EXPECT_FALSE(reader.isProperty("other"));
  EXPECT_FALSE(reader.isValue());
  EXPECT_EQ(reader.token(), TokenKind::PropertyId);
  reader.readProperty("cached");
  EXPECT_EQ(reader.token(), TokenKind::StringLiteral);
  EXPECT_EQ(reader.readString(), "text");
  // The declaration of the shared string is never seen as a token: the reader takes it into its
  // cache and moves straight on to the reference.
  EXPECT_EQ(reader.token(), TokenKind::StringId);
  EXPECT_EQ(reader.readString(), "shared");
  // Negative zero compares equal to 0.0, so the sign bit has to be checked separately; likewise
  // NaN differs from itself and needs isnan.
  const double negativeZero = reader.readDouble();
  EXPECT_TRUE(negativeZero == 0.0 && std::signbit(negativeZero));
  EXPECT_TRUE(std::isnan(reader.readDouble()));
  EXPECT_TRUE(reader.isBool() && reader.isTrue() && !reader.isFalse());
  EXPECT_TRUE(reader.readBool());
  EXPECT_TRUE(reader.isFalse());
  reader.readFalse();
  EXPECT_TRUE(reader.isNil() && reader.isValue());
  reader.readNil();
  EXPECT_TRUE(reader.isMapEnd());
  reader.readMapEnd();
  EXPECT_EQ(reader.token(), TokenKind::PropertyLiteral);
  EXPECT_EQ(reader.readProperty(), "lit");
  reader.readTrue();
  EXPECT_FALSE(reader.hasToken());
}

TEST(BinaryReaderTest, NamesTheExpectedTokenWhenAReadFails) {
  const std::string prefix = "Unexpected token. Token expected: '";
  struct Case {
    const char* hex;  // the current token
    std::function<void(BinaryReader&)> read;
    std::string message;
  };
  // The number at the end of a message is the token byte in decimal, so a0 appears as 160 and c0
  // as 192, and 0 stands for no token left. The integer rows fail on range and not on type: 00 00
  // 00 80 00 00 00 00 is 2147483648, one more than an int can hold.
  const std::vector<Case> cases = {
      {"a0 05", [](BinaryReader& r) { r.readDouble(); }, prefix + "double', token id in cache : 160"},
      {"b0 00 00 00 00 00 00 00 00", [](BinaryReader& r) { r.readLongLong(); },
       prefix + "long long', token id in cache : 176"},
      {"a1 c8 00", [](BinaryReader& r) { r.readChar(); }, prefix + "char', token id in cache : 161"},
      {"a3 00 00 00 80 00 00 00 00", [](BinaryReader& r) { r.readInt(); }, prefix + "int', token id in cache : 163"},
      {"a3 00 00 00 80 00 00 00 00", [](BinaryReader& r) { r.readLong(); }, prefix + "long', token id in cache : 163"},
      {"c0", [](BinaryReader& r) { r.readBool(); }, prefix + "bool', token id in cache : 192"},
      {"c2", [](BinaryReader& r) { r.readFalse(); }, prefix + "false', token id in cache : 194"},
      {"c1", [](BinaryReader& r) { r.readTrue(); }, prefix + "true', token id in cache : 193"},
      {"c1", [](BinaryReader& r) { r.readNil(); }, prefix + "nil', token id in cache : 193"},
      {"c0", [](BinaryReader& r) { r.readString(); }, prefix + "string', token id in cache : 192"},
      {"11", [](BinaryReader& r) { r.readMapBegin(); }, prefix + "open-map', token id in cache : 17"},
      {"10", [](BinaryReader& r) { r.readMapEnd(); }, prefix + "end-map', token id in cache : 16"},
      {"12 61 00", [](BinaryReader& r) { r.skipValue(); }, prefix + "value', token id in cache : 18"},
      {"d0 61 00", [](BinaryReader& r) { r.readProperty(); }, prefix + "property', token id in cache : 208"},
      {"d0 61 00", [](BinaryReader& r) { r.readProperty("a"); }, prefix + "property', token id in cache : 208"},
      {"c0", [](BinaryReader& r) { r.openBlob(); }, prefix + "open-blob', token id in cache : 192"},
      {"12 61 00", [](BinaryReader& r) { r.readProperty("b"); },
       "Unexpected property. Expected property 'b'. Property found 'a'"},
      {"", [](BinaryReader& r) { r.readNil(); }, prefix + "nil', token id in cache : 0"},
      {"", [](BinaryReader& r) { r.readMapEnd(); }, prefix + "end-map', token id in cache : 0"},
      {"c0", [](BinaryReader& r) { r.expectEnd(); }, "EOF is expected but a token was found."},
  };
  for (const Case& c : cases) {
    const std::string bytes = "<CVB02>" + hexBytes(c.hex);
    std::istringstream in(bytes);
    BinaryReader reader(in);
    // The token is compared again after the throw, so the reader has to outlive the exception;
    // that is why this loop does not go through failure(). A caller can thus catch the error and
    // try another read on the same token.
    const TokenKind before = reader.token();
    try {
      c.read(reader);
      ADD_FAILURE() << c.hex;
    } catch (const FileError& e) {
      EXPECT_EQ(e.what(), c.message) << c.hex;
    }
    EXPECT_EQ(reader.token(), before) << "the reader stays on the offending token: " << c.hex;
  }
}

TEST(BinaryReaderTest, RefusesMalformedTokens) {
  const std::string wrongType = "File is corrupted: wrong value type";
  const std::string wrongIndex = "File is corrupted: wrong string cache index";
  struct Case {
    const char* version;
    const char* hex;
    std::string message;
  };
  // The byte count in an end-of-file message is the full width of the item, not what is missing:
  // a1 01 lacks one byte, yet the message says 2. With one cached string the sole valid index is
  // 0, so index 1 is already refused.
  const std::vector<Case> cases = {
      {"01", "ff", wrongType},
      {"01", "00", wrongType},
      {"01", "e0 00 00 00 00 e1", wrongType},  // no blobs before version 2
      {"02", "e2 00 00 00 00 e1", wrongType},  // no zstd before version 3
      {"01", "13 00 00", wrongIndex},
      {"01", "01 61 00 d1 01 00", wrongIndex},  // equal to the cache size
      {"01", "01 61 00 d1 ff ff", wrongIndex},
      {"01", "a1 01", "File is corrupted: 2 byte(s) were expected but EOF was reached."},
      {"01", "a0", "File is corrupted: 1 byte(s) were expected but EOF was reached."},
      {"01", "a2 01 02 03", "File is corrupted: 4 byte(s) were expected but EOF was reached."},
      {"01", "b0 01 02 03 04 05 06 07", "File is corrupted: 8 byte(s) were expected but EOF was reached."},
      {"01", "d1 00", "File is corrupted: 2 byte(s) were expected but EOF was reached."},
      {"01", "d0 61 62", "File is corrupted: String was not NULL-Terminated but EOF was reached."},
      {"01", "01 61", "File is corrupted: String was not NULL-Terminated but EOF was reached."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(std::string("<CVB") + c.version + ">" + hexBytes(c.hex)), c.message) << c.hex;
  }
}

TEST(BinaryReaderTest, RefusesACacheThatIdsCannotAddress) {
  std::string bytes = "<CVB01>";
  // Each 01 00 defines a cached string. All the definitions are identical, so the error also shows
  // that a repeated text takes an entry of its own instead of sharing the first.
  for (int i = 0; i < 32768; ++i) bytes += hexBytes("01 00");
  EXPECT_EQ(failure(bytes + hexBytes("c0")), "File is corrupted: too many cached strings");
}

// --- blobs ---

std::string blobDocument(std::int32_t version, const std::function<void(BlobWriter&)>& write) {
  return document(version, [&](BinaryWriter& w) {
    w.beginMap();
    auto blob = w.openBlob();
    write(*blob);
    blob->close();
    w.writeNil();
    w.endMap();
  });
}

TEST(BinaryReaderTest, ReadsBlobItemsAndResumesAfterTheBlob) {
  for (std::int32_t version : {2, 3}) {
    // Items of different widths are interleaved so that the reader must find each one where the
    // writer placed it, and not merely read a run of equal items.
    const std::string bytes = blobDocument(version, [](BlobWriter& b) {
      b.writeByte(200);
      b.writeInt32(-5);
      b.writeByte(1);
      b.writeDouble(-0.0);
      b.writeInt64(std::numeric_limits<std::int64_t>::min());
    });
    std::istringstream in(bytes);
    BinaryReader reader(in);
    reader.readMapBegin();
    EXPECT_TRUE(reader.isBlob());
    EXPECT_FALSE(reader.isValue());
    auto blob = reader.openBlob();
    EXPECT_EQ(blob->readByte(), 200);
    EXPECT_EQ(blob->readInt32(), -5);
    EXPECT_EQ(blob->readByte(), 1);
    const double zero = blob->readDouble();
    EXPECT_TRUE(zero == 0.0 && std::signbit(zero));
    EXPECT_EQ(blob->readInt64(), std::numeric_limits<std::int64_t>::min());
    // Running out of items is an error of the read, not of the blob: close() must still succeed
    // afterwards and leave the reader on the nil.
    try {
      blob->readByte();
      ADD_FAILURE();
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), "Error while reading the BLOB object: end of blob reached");
    }
    blob->close();
    reader.readNil();
    reader.readMapEnd();
    reader.expectEnd();
  }
}

TEST(BinaryReaderTest, ReadsAnEmptyBlob) {
  // Each blob is its token, a chunk length of zero that ends the list, and the end byte e1.
  // Version 3 accepts both compressions, so the two can follow each other in one document.
  std::istringstream in("<CVB03>" + hexBytes("e0 00 00 00 00 e1 e2 00 00 00 00 e1 c0"));
  BinaryReader reader(in);
  for (TokenKind kind : {TokenKind::BlobLz4, TokenKind::BlobZstd}) {
    EXPECT_EQ(reader.token(), kind);
    auto blob = reader.openBlob();
    blob->close();
  }
  reader.readNil();
  reader.expectEnd();
}

TEST(BinaryReaderTest, VersionThreeReadsLz4Blobs) {
  std::string bytes = blobDocument(2, [](BlobWriter& b) { b.writeInt32(42); });
  // The version 2 writer produces LZ4 chunks; changing just the seven header bytes yields a
  // version 3 document that holds an LZ4 blob.
  bytes.replace(0, 7, "<CVB03>");
  std::istringstream in(bytes);
  BinaryReader reader(in);
  reader.readMapBegin();
  EXPECT_EQ(reader.token(), TokenKind::BlobLz4);
  EXPECT_EQ(reader.openBlob()->readInt32(), 42);  // destruction closes it
  reader.readNil();
}

TEST(BinaryReaderTest, ClosingEarlySkipsTheRemainingChunks) {
  const std::string bytes = blobDocument(2, [](BlobWriter& b) {
    for (int i = 0; i < 50000; ++i) b.writeInt64(i);  // seven chunks
  });
  std::istringstream in(bytes);
  BinaryReader reader(in);
  reader.readMapBegin();
  auto blob = reader.openBlob();
  EXPECT_EQ(blob->readInt64(), 0);
  EXPECT_EQ(blob->readInt64(), 1);
  // Both reads were served by the first chunk, so closing has to step over the others to reach the
  // nil.
  blob->close();
  reader.readNil();
  reader.readMapEnd();
  reader.expectEnd();
  // The first stream is used up, so a second reader counts the whole blob: 50000 items of 8 bytes
  // make 400000.
  std::istringstream again(bytes);
  BinaryReader whole(again);
  whole.readMapBegin();
  EXPECT_EQ(binary_testing::drainBlob(whole), 400000u);
}

TEST(BinaryReaderTest, ReadsAFullLz4BlockAsOneChunk) {
  const std::string bytes = blobDocument(2, [](BlobWriter& b) {
    // Multiplying by 7 runs through all 256 byte values before repeating, so a shifted or stale
    // byte shows up.
    for (int i = 0; i < 65536; ++i) b.writeByte(static_cast<std::uint8_t>(i * 7));
  });
  // Exactly 65536 bytes must give one chunk, with no short one behind it. The check makes sure
  // that the reads below really meet a full block.
  EXPECT_EQ(binary_testing::decodeDocument(bytes).blobs.at(0).size(), 1u);
  std::istringstream in(bytes);
  BinaryReader reader(in);
  reader.readMapBegin();
  auto blob = reader.openBlob();
  for (int i = 0; i < 65536; ++i) ASSERT_EQ(blob->readByte(), static_cast<std::uint8_t>(i * 7)) << i;
  blob->close();
  reader.readNil();
}

// Frames from another producer may leave their size out; the window then
// grows with the decoder's output.
TEST(BinaryReaderTest, ReadsZstdFramesThatDoNotDeclareTheirSize) {
  std::string content;
  // The period of 251 does not divide a power of two: byte 65536 is 25 and not 0, so output placed
  // at the wrong multiple of a buffer size is noticed.
  for (int i = 0; i < 100000; ++i) content += static_cast<char>(i % 251);
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  std::string frame(ZSTD_compressBound(content.size()), '\0');
  ZSTD_inBuffer in{content.data(), content.size(), 0};
  ZSTD_outBuffer out{frame.data(), frame.size(), 0};
  // ZSTD_compressBound leaves room for the whole frame, so a single call can finish it; a result
  // of 0 means that nothing is left to flush.
  ASSERT_EQ(ZSTD_compressStream2(context, &out, &in, ZSTD_e_end), 0u);
  ZSTD_freeCCtx(context);
  frame.resize(out.pos);
  // Guards the premise of the test: if the frame declared its size, the reads below would pass
  // without touching the growing window.
  ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), ZSTD_CONTENTSIZE_UNKNOWN);

  std::string length(4, '\0');
  // The chunk length is four bytes, low byte first, so a frame of 0x1234 bytes would be announced
  // as 34 12 00 00.
  for (int i = 0; i < 4; ++i) length[static_cast<std::size_t>(i)] = static_cast<char>(frame.size() >> (8 * i));
  std::istringstream bytes("<CVB03>" + hexBytes("e2") + length + frame + hexBytes("00 00 00 00 e1 c0"));
  BinaryReader reader(bytes);
  auto blob = reader.openBlob();
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(blob->readByte(), i % 251) << i;
  blob->close();
  reader.readNil();
  reader.expectEnd();
}

TEST(BinaryReaderTest, RefusesItemsTheChunkDoesNotHold) {
  const std::string misaligned = "Error while reading the BLOB object: misaligned access";
  struct Case {
    const char* name;
    std::function<void(BlobWriter&)> write;
    std::function<void(BlobReader&)> read;
    std::string message;
  };
  // Two errors are told apart. When something is left in the chunk but too little for the item,
  // the access is misaligned: after two 32-bit reads a single written byte remains, and a 64-bit
  // read cannot be served. When nothing is left, the end of the blob is reported.
  const std::vector<Case> cases = {
      {"only padding left for a 64-bit item",
       [](BlobWriter& b) {
         b.writeInt32(1);
         b.writeInt32(2);
         b.writeByte(3);
       },
       [](BlobReader& b) {
         b.readInt32();
         b.readInt32();
         b.readInt64();
       },
       misaligned},
      {"a 64-bit item where a byte is left",
       [](BlobWriter& b) { b.writeByte(3); },
       [](BlobReader& b) { b.readInt64(); }, misaligned},
      {"past the last item",
       [](BlobWriter& b) { b.writeInt64(3); },
       [](BlobReader& b) {
         b.readInt64();
         b.readInt32();
       },
       "Error while reading the BLOB object: end of blob reached"},
      {"read after the end",
       [](BlobWriter&) {},
       [](BlobReader& b) {
         // The first error is swallowed on purpose: the second read must report the end again and
         // not return leftover data.
         try {
           b.readByte();
         } catch (const FileError&) {
         }
         b.readByte();
       },
       "Error while reading the BLOB object: end of blob reached"},
  };
  for (const Case& c : cases) {
    const std::string bytes = blobDocument(2, c.write);
    EXPECT_EQ(failure(bytes,
                      [&](BinaryReader& r) {
                        r.readMapBegin();
                        // The error thrown by c.read passes through this scope and destroys the
                        // blob while it is in flight. The implicit close must not let an exception
                        // out, or the program would terminate.
                        auto blob = r.openBlob();
                        c.read(*blob);
                      }),
              c.message)
        << c.name;
  }
}

TEST(BinaryReaderTest, RefusesCorruptChunks) {
  const std::string corrupted = "Error while reading the BLOB object: file is corrupted";
  struct Case {
    const char* version;
    const char* hex;  // a blob token and what follows
    std::string message;
  };
  // Lengths are stored low byte first: 01 00 10 00 is 1048577, one above the LZ4 limit of 1048576,
  // and 01 00 00 04 is 67108865, one above the zstd limit. A length of exactly 67108864 is
  // allowed, so that row fails because the data is absent.
  const std::vector<Case> cases = {
      {"02", "e0 ff ff ff 7f", corrupted},                 // a length of 0x7FFFFFFF
      {"03", "e2 ff ff ff 7f", corrupted},
      {"02", "e0 01 00 10 00", corrupted},                 // above the LZ4 limit by one
      {"03", "e2 01 00 00 04", corrupted},                 // above the zstd limit by one
      {"02", "e0 00 00 00 80", corrupted},                 // negative
      {"02", "e0 00 00", corrupted},                       // length cut short
      {"03", "e2 00 00 00 04", corrupted},                 // 64 MiB announced, nothing there
      {"02", "e0 08 00 00 00 01 02", corrupted},           // data cut short
      {"02", "e0 02 00 00 00 ff ff 00 00 00 00 e1", corrupted},  // not LZ4
      {"03", "e2 02 00 00 00 ff ff 00 00 00 00 e1", corrupted},  // not zstd
      {"02", "e0 00 00 00 00 c0", corrupted},              // no end byte
      {"02", "e0 00 00 00 00", corrupted},
  };
  for (const Case& c : cases) {
    const std::string bytes = std::string("<CVB") + c.version + ">" + hexBytes(c.hex);
    EXPECT_EQ(failure(bytes, [](BinaryReader& r) { binary_testing::drainBlob(r); }), c.message) << c.hex;
    // Closing skips chunks by their length without decompressing them, so the two rows with
    // undecodable content but intact framing close without an error. The search for "ff ff 00"
    // picks out exactly those rows; the others break the framing and fail either way.
    EXPECT_EQ(failure(bytes, [](BinaryReader& r) { r.openBlob()->close(); }),
              std::string(c.hex).find("ff ff 00") != std::string::npos ? "" : c.message)
        << "closing without reading: " << c.hex;
  }
}

TEST(BinaryReaderTest, AcceptsNoTokenAfterABlobThatCouldNotBeClosed) {
  std::istringstream in("<CVB02>" + hexBytes("e0 00 00 00 00 c0"));
  BinaryReader reader(in);
  reader.openBlob();  // destroyed at once: its close fails on the missing end byte
  // The reader keeps reporting a token that matches none of the kinds queried below, so a loop on
  // hasToken() does not take the failure for the end of the document.
  EXPECT_TRUE(reader.hasToken());
  EXPECT_FALSE(reader.isValue() || reader.isBlob() || reader.isMapEnd() || reader.isNil());
  EXPECT_THROW(reader.expectEnd(), FileError);
  EXPECT_THROW(reader.skip(), FileError);
  // Refused although c0 is the byte of a nil: it stood where the blob's end byte was due, so the
  // reader no longer knows where a token starts.
  EXPECT_THROW(reader.readNil(), FileError);
}

}  // namespace
}  // namespace vorlan
