/*
 * Pins the output of BinaryWriter by running small writing lambdas against an in-memory stream.
 * The token tests compare the bytes after the header, as hex text, with literal expectations. The
 * tests of blob content put a header back in front and pass the result to decodeDocument, so they
 * check chunk sizes and decompressed bytes without fixing how the compressor encoded them. The
 * refusal tests expect a FileError with an exact message, and FAIL() is reached when nothing was
 * thrown.
 */
#include "io/BinaryWriter.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "io/BinaryTestSupport.h"

namespace vorlan {
namespace binary_writer_test {

using binary_testing::decodeDocument;
using binary_testing::toHex;

// The bytes a writer of `version` produces after its header.
std::string written(std::int32_t version, const std::function<void(BinaryWriter&)>& write) {
  std::ostringstream out;
  BinaryWriter writer(out, version);
  write(writer);
  // The constructor has already put the seven characters of "<CVB01>" or its like in the stream,
  // and substr(7) drops them. The text is taken while the writer is still alive, so tokens must
  // have reached the stream without waiting for its destruction.
  return out.str().substr(7);
}

// One row of the token table: name labels a failure, write runs on a fresh writer, and hex is the
// output expected after the header.
struct TokenCase {
  const char* name;
  std::function<void(BinaryWriter&)> write;
  const char* hex;
};

TEST(BinaryWriterTest, WritesEachTokenAsItsByteAndPayload) {
  const std::vector<TokenCase> cases = {
      {"maps", [](BinaryWriter& w) { w.beginMap(); w.endMap(); }, "10 11"},
      {"true false nil", [](BinaryWriter& w) { w.writeTrue(); w.writeFalse(); w.writeNil(); }, "c2 c1 c0"},
      {"bools", [](BinaryWriter& w) { w.writeBool(true); w.writeBool(false); }, "c2 c1"},
      {"double 1.5", [](BinaryWriter& w) { w.writeDouble(1.5); }, "b0 00 00 00 00 00 00 f8 3f"},
      {"double -0.0", [](BinaryWriter& w) { w.writeDouble(-0.0); }, "b0 00 00 00 00 00 00 00 80"},
      {"string", [](BinaryWriter& w) { w.writeString("ab"); }, "d0 61 62 00"},
      {"C string", [](BinaryWriter& w) { w.writeString("x"); }, "d0 78 00"},
      {"empty string", [](BinaryWriter& w) { w.writeString(std::string()); }, "d0 00"},
      {"UTF-8 string", [](BinaryWriter& w) { w.writeString("\xc3\xa9"); }, "d0 c3 a9 00"},
      {"declared property",
       [](BinaryWriter& w) {
         // Declaring emits 01, the text and a NUL, and hands back an index that the later token
         // refers to. "p" gets 0, written as 13 00 00, and "s" gets 1, written as d1 01 00 with
         // the low byte first.
         w.writeProperty(w.declareProperty("p"));
         w.writeStringId(w.declareString("s"));
       },
       "01 70 00 13 00 00 01 73 00 d1 01 00"},
      {"no deduplication",
       [](BinaryWriter& w) {
         // The same text declared as a string and as a property takes two entries, 0 and 1, from
         // one shared numbering, and its bytes are written twice.
         EXPECT_EQ(w.declareString("a"), 0);
         EXPECT_EQ(w.declareProperty("a"), 1);
       },
       "01 61 00 01 61 00"},
  };
  for (const TokenCase& c : cases) {
    EXPECT_EQ(toHex(written(1, c.write)), c.hex) << c.name;
  }
}

TEST(BinaryWriterTest, WritesEachIntegerInTheNarrowestWidth) {
  struct Case {
    std::int64_t value;
    const char* hex;
  };
  // The rows sit on both sides of the signed range limits: 127 still fits one byte (a0 7f), while
  // 128 would read back as -128 there and so takes two, low byte first (a1 80 00).
  const std::vector<Case> cases = {
      {0, "a0 00"},
      {127, "a0 7f"},
      {-128, "a0 80"},
      {128, "a1 80 00"},
      {-129, "a1 7f ff"},
      {32767, "a1 ff 7f"},
      {-32768, "a1 00 80"},
      {32768, "a2 00 80 00 00"},
      {-32769, "a2 ff 7f ff ff"},
      {2147483647, "a2 ff ff ff 7f"},
      {-2147483648LL, "a2 00 00 00 80"},
      {2147483648LL, "a3 00 00 00 80 00 00 00 00"},
      {std::numeric_limits<std::int64_t>::min(), "a3 00 00 00 00 00 00 00 80"},
      {-1, "a0 ff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toHex(written(1, [&](BinaryWriter& w) { w.writeLongLong(c.value); })), c.hex) << c.value;
  }
  // The width follows the value and not the method called: 200 passed to writeLong is above 127
  // and takes two bytes, c8 00, while -32769 passed to writeInt needs four.
  EXPECT_EQ(toHex(written(1, [](BinaryWriter& w) {
              w.writeInt(-32769);
              w.writeLong(200);
              w.writeChar(-5);
            })),
            "a2 ff 7f ff ff a1 c8 00 a0 fb");
}

TEST(BinaryWriterTest, WritesTheHeaderOfItsVersion) {
  for (std::int32_t version : {1, 2, 3}) {
    std::ostringstream out;
    BinaryWriter writer(out, version);
    // The header is in the stream as soon as the writer is constructed, before a token is written.
    EXPECT_EQ(out.str(), "<CVB0" + std::to_string(version) + ">");
    EXPECT_EQ(writer.supportsBlob(), version > 1);
  }
  // The constructor itself must throw for versions just outside 1 to 3 and for a negative one.
  for (std::int32_t version : {0, 4, -1}) {
    std::ostringstream out;
    try {
      BinaryWriter writer(out, version);
      FAIL() << version;
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), "CVB version not supported");
    }
  }
}

TEST(BinaryWriterTest, RefusesTheCacheEntryAfterTheLast) {
  std::ostringstream out;
  BinaryWriter writer(out, 1);
  // Alternating the two kinds shows that they draw on one counter: with a counter for each kind,
  // the first property, at i = 1, would get 0. The loop uses up the indexes 0 to kMaxCacheEntries
  // - 1.
  for (std::int32_t i = 0; i < BinaryWriter::kMaxCacheEntries; ++i) {
    ASSERT_EQ(i % 2 == 0 ? writer.declareString("s") : writer.declareProperty("p"), i);
  }
  try {
    writer.declareProperty("one too many");
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "Cannot cache more than 32767 properties or strings with the binary format.");
  }
}

TEST(BinaryWriterTest, RefusesATextHoldingANul) {
  for (int declare = 0; declare < 2; ++declare) {
    std::ostringstream out;
    BinaryWriter writer(out, 1);
    // The explicit length 3 keeps the NUL and the "b"; built from the literal alone, the string
    // would stop at the NUL and hold just "a".
    const std::string text("a\0b", 3);
    try {
      // Both arms of the conditional have to be void, so the index returned by declareString is
      // cast away.
      declare != 0 ? static_cast<void>(writer.declareString(text)) : writer.writeString(text);
      FAIL();
    } catch (const FileError& e) {
      EXPECT_STREQ(e.what(), "A text holding a NUL character cannot be written in the binary format.");
    }
  }
}

TEST(BinaryWriterTest, VersionOneRefusesBlobs) {
  std::ostringstream out;
  BinaryWriter writer(out, 1);
  try {
    writer.openBlob();
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "Blob not supported");
  }
  // The refusal must leave no trace in the stream: a blob's opening byte written before the throw
  // would show up after the header.
  EXPECT_EQ(out.str(), "<CVB01>");
}

TEST(BinaryWriterTest, WritesAnEmptyBlobAsItsFraming) {
  // e0 (version 2) or e2 (version 3) opens the blob, a four-byte chunk length of 0 ends the list
  // of chunks, and e1 closes it. With no content there is no chunk before the zero length.
  EXPECT_EQ(toHex(written(2, [](BinaryWriter& w) { w.openBlob()->close(); })), "e0 00 00 00 00 e1");
  EXPECT_EQ(toHex(written(3, [](BinaryWriter& w) { w.openBlob()->close(); })), "e2 00 00 00 00 e1");
  // Destruction closes an open blob too, and closing twice writes once.
  EXPECT_EQ(toHex(written(2, [](BinaryWriter& w) {
              auto blob = w.openBlob();
              blob->close();
              blob->close();
              w.writeNil();
            })),
            "e0 00 00 00 00 e1 c0");
  // The returned blob is a temporary that dies at the end of the statement, so its destructor has
  // to write the framing.
  EXPECT_EQ(toHex(written(3, [](BinaryWriter& w) { w.openBlob(); })), "e2 00 00 00 00 e1");
}

TEST(BinaryWriterTest, RefusesAWriteAfterClose) {
  std::ostringstream out;
  BinaryWriter writer(out, 2);
  auto blob = writer.openBlob();
  blob->close();
  try {
    blob->writeByte(1);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "Blob is closed");
  }
}

// The chunks as the libraries' own decoders read them, independently of our
// reader.
TEST(BinaryWriterTest, ChunksAreReadByTheLibrariesDecoders) {
  for (std::int32_t version : {2, 3}) {
    const std::string bytes = written(version, [](BinaryWriter& w) {
      w.beginMap();
      auto blob = w.openBlob();
      blob->writeByte(0xAB);
      blob->writeInt32(-2);          // at offset 4, after three zero bytes
      blob->writeDouble(-0.0);       // at offset 8
      blob->writeByte(7);            // at offset 16
      blob->writeInt64(0x0102030405060708LL);  // at offset 24
      blob->close();
      w.endMap();
    });
    // decodeDocument skips seven bytes before it looks for tokens, so the header that written()
    // cut off is put back.
    const binary_testing::DecodedDocument doc = decodeDocument("<CVB0" + std::to_string(version) + ">" + bytes);
    // The tokens leave out the chunk lengths and chunk data, so a blob shrinks to its opening and
    // end bytes between the two map bytes.
    EXPECT_EQ(toHex(doc.tokens.substr(7)), version == 2 ? "10 e0 e1 11" : "10 e2 e1 11");
    ASSERT_EQ(doc.blobs.size(), 1u);
    ASSERT_EQ(doc.blobs[0].size(), 1u);
    EXPECT_EQ(toHex(doc.blobs[0][0]),
              "ab 00 00 00 fe ff ff ff 00 00 00 00 00 00 00 80 07 00 00 00 00 00 00 00 08 07 06 05 04 03 02 01")
        << version;
  }
}

// A full block is one chunk; the next item starts the next chunk, and no item
// straddles two chunks.
TEST(BinaryWriterTest, CutsLz4BlobsIntoChunksOf64KiB) {
  struct Case {
    std::size_t int64s;
    std::vector<std::size_t> chunkSizes;
  };
  // 8192 values of 8 bytes are exactly 65536, and a block filled to the last byte must not be
  // followed by an empty chunk. One more value leaves a last chunk of 8 bytes.
  const std::vector<Case> cases = {
      {8192, {65536}},
      {8193, {65536, 8}},
      {3 * 8192 + 1, {65536, 65536, 65536, 8}},
  };
  for (const Case& c : cases) {
    const std::string bytes = written(2, [&](BinaryWriter& w) {
      auto blob = w.openBlob();
      // The odd multiplier gives distinct values across the blob, so a lost, repeated or swapped
      // item shows in the comparison below.
      for (std::size_t i = 0; i < c.int64s; ++i) blob->writeInt64(static_cast<std::int64_t>(i * 2654435761u));
      blob->close();
    });
    const binary_testing::DecodedDocument doc = decodeDocument("<CVB02>" + bytes);
    ASSERT_EQ(doc.blobs.size(), 1u);
    std::vector<std::size_t> sizes;
    std::string content;
    for (const std::string& chunk : doc.blobs[0]) {
      sizes.push_back(chunk.size());
      content += chunk;
    }
    EXPECT_EQ(sizes, c.chunkSizes) << c.int64s;
    for (std::size_t i = 0; i < c.int64s; ++i) {
      std::uint64_t v = 0;
      // Rebuilds the value from its low-byte-first form by shifting in byte 7 first and byte 0
      // last.
      for (int b = 7; b >= 0; --b) v = v << 8 | static_cast<unsigned char>(content[i * 8 + static_cast<std::size_t>(b)]);
      ASSERT_EQ(v, static_cast<std::uint64_t>(i * 2654435761u)) << i;
    }
  }
}

TEST(BinaryWriterTest, PadsAnItemThatWouldStraddleTheBlockEnd) {
  const std::string bytes = written(2, [](BinaryWriter& w) {
    auto blob = w.openBlob();
    for (int i = 0; i < 16383; ++i) blob->writeInt32(i);  // 65532 bytes
    blob->writeInt64(-1);  // 4 bytes of padding fill the block; the item opens the next one
    blob->close();
  });
  const binary_testing::DecodedDocument doc = decodeDocument("<CVB02>" + bytes);
  ASSERT_EQ(doc.blobs.at(0).size(), 2u);
  // The last number written before the padding is 16382, or 0x3ffe, stored as fe 3f 00 00 at
  // offset 65528; the four zero bytes after it are the padding.
  EXPECT_EQ(toHex(doc.blobs[0][0].substr(65528)), "fe 3f 00 00 00 00 00 00");
  EXPECT_EQ(toHex(doc.blobs[0][1]), "ff ff ff ff ff ff ff ff");
}

TEST(BinaryWriterTest, CutsZstdBlobsIntoChunksOf16MiB) {
  // 4194304 numbers of 4 bytes fill 16 MiB, and the three extra ones make a second chunk of 12
  // bytes.
  const std::size_t int32s = (16u << 20) / 4 + 3;
  const std::string bytes = written(3, [&](BinaryWriter& w) {
    auto blob = w.openBlob();
    for (std::size_t i = 0; i < int32s; ++i) blob->writeInt32(static_cast<std::int32_t>(i % 1000));
    blob->close();
  });
  const binary_testing::DecodedDocument doc = decodeDocument("<CVB03>" + bytes);
  ASSERT_EQ(doc.blobs.at(0).size(), 2u);
  EXPECT_EQ(doc.blobs[0][0].size(), 16u << 20);
  // The second chunk starts at index 4194304, whose remainder by 1000 is 304, or 0x130, hence 30
  // 01 00 00, followed by 305 and 306.
  EXPECT_EQ(toHex(doc.blobs[0][1]), "30 01 00 00 31 01 00 00 32 01 00 00");
}

}  // namespace
}  // namespace vorlan
