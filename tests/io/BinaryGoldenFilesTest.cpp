// Small documents of each version, checked in byte for byte: a mistake made
// the same way in the writer and the reader (byte order, token codes,
// framing) changes the written bytes and fails here. Compressed chunks are
// compared by their content, decoded by the compression libraries alone, so
// that a new library release that encodes the same bytes differently does
// not fail the test. The same files serve every truncation and flipped-byte
// case of the hostile-input tests.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/Errors.h"
#include "io/BinaryReader.h"
#include "io/BinaryTestSupport.h"
#include "io/BinaryWriter.h"

namespace vorlan {
namespace binary_golden_files_test {

using binary_testing::decodeDocument;
using binary_testing::readFileBytes;
using binary_testing::toHex;

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
const std::vector<std::int64_t> kIntegers = {0, 127, 128, -32769, 2147483648LL, kInt64Min};
const std::vector<double> kDoubles = {0.1, -0.0, 1e300, std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN()};
const std::string kText = "quote \" backslash \\ newline \n UTF-8 \xc3\xa9";

std::string goldenPath(std::int32_t version) {
  return std::string(VORLAN_IO_DATA_DIR) + "/tokens-v" + std::to_string(version) + ".cvb";
}

void writeGolden(CVMWriter& w) {
  w.beginMap();
  writePropertyName(w, "name");
  w.writeString("golden");
  writePropertyName(w, "integers");
  w.beginMap();
  for (std::int64_t v : kIntegers) w.writeLongLong(v);
  w.endMap();
  writePropertyName(w, "doubles");
  w.beginMap();
  for (double v : kDoubles) w.writeDouble(v);
  w.endMap();
  const std::int32_t flag = w.declareProperty("flag");  // one name, three properties
  w.writeProperty(flag);
  w.writeTrue();
  w.writeProperty(flag);
  w.writeFalse();
  w.writeProperty(flag);
  w.writeNil();
  writePropertyName(w, "texts");
  w.beginMap();
  const std::int32_t shared = w.declareString("shared");
  w.writeStringId(shared);
  w.writeStringId(shared);
  w.writeString(kText);
  w.endMap();
  writePropertyName(w, "nested");
  w.beginMap();
  writePropertyName(w, "empty");
  w.beginMap();
  w.endMap();
  w.endMap();
  if (w.supportsBlob()) {
    writePropertyName(w, "blob");
    auto blob = w.openBlob();
    blob->writeByte(1);
    blob->writeInt32(-2);
    blob->writeDouble(0.5);
    blob->writeInt64(1LL << 40);
    blob->writeByte(255);
    blob->close();
  }
  writePropertyName(w, "last");
  w.writeChar(-1);
  w.endMap();
}

// Reads the document back, checking every value; throws FileError on a
// document that does not read.
void readGolden(CVMReader& r, bool withBlob) {
  r.readMapBegin();
  r.readProperty("name");
  EXPECT_EQ(r.readString(), "golden");
  r.readProperty("integers");
  r.readMapBegin();
  for (std::int64_t v : kIntegers) EXPECT_EQ(r.readLongLong(), v);
  r.readMapEnd();
  r.readProperty("doubles");
  r.readMapBegin();
  for (double v : kDoubles) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.readDouble()), std::bit_cast<std::uint64_t>(v));
  }
  r.readMapEnd();
  r.readProperty("flag");
  r.readTrue();
  r.readProperty("flag");
  r.readFalse();
  r.readProperty("flag");
  r.readNil();
  r.readProperty("texts");
  r.readMapBegin();
  EXPECT_EQ(r.readString(), "shared");
  EXPECT_EQ(r.readString(), "shared");
  EXPECT_EQ(r.readString(), kText);
  r.readMapEnd();
  r.readProperty("nested");
  r.readMapBegin();
  r.readProperty("empty");
  r.readMapBegin();
  r.readMapEnd();
  r.readMapEnd();
  if (withBlob) {
    r.readProperty("blob");
    auto blob = r.openBlob();
    EXPECT_EQ(blob->readByte(), 1);
    EXPECT_EQ(blob->readInt32(), -2);
    EXPECT_EQ(blob->readDouble(), 0.5);
    EXPECT_EQ(blob->readInt64(), 1LL << 40);
    EXPECT_EQ(blob->readByte(), 255);
    blob->close();
  }
  r.readProperty("last");
  EXPECT_EQ(r.readChar(), -1);
  r.readMapEnd();
  r.expectEnd();
}

std::string writtenGolden(std::int32_t version) {
  std::ostringstream out;
  BinaryWriter writer(out, version);
  writeGolden(writer);
  return out.str();
}

class BinaryGoldenFilesTest : public ::testing::TestWithParam<std::int32_t> {};

INSTANTIATE_TEST_SUITE_P(Versions, BinaryGoldenFilesTest, ::testing::Values(1, 2, 3));

TEST_P(BinaryGoldenFilesTest, WriterReproducesTheGoldenFile) {
  const std::string golden = readFileBytes(goldenPath(GetParam()));
  const std::string written = writtenGolden(GetParam());
  EXPECT_EQ(decodeDocument(written), decodeDocument(golden))
      << "written: " << toHex(written) << "\ngolden:  " << toHex(golden);
  if (GetParam() == 1) {
    EXPECT_EQ(written, golden);
  }
}

TEST_P(BinaryGoldenFilesTest, ReaderReadsTheGoldenFile) {
  std::istringstream in(readFileBytes(goldenPath(GetParam())));
  BinaryReader reader(in);
  EXPECT_EQ(reader.version(), GetParam());
  readGolden(reader, GetParam() > 1);
}

// A stream buffer that hands out at most one byte per call, as a buffer
// over a slow source may.
class TrickleBuffer : public std::streambuf {
public:
  explicit TrickleBuffer(std::string bytes) : bytes_(std::move(bytes)) {}

protected:
  int_type underflow() override {
    if (at_ >= bytes_.size()) return traits_type::eof();
    setg(&bytes_[at_], &bytes_[at_], &bytes_[at_] + 1);
    ++at_;
    return traits_type::to_int_type(*gptr());
  }
  std::streamsize xsgetn(char* data, std::streamsize size) override {
    if (size <= 0 || (gptr() == egptr() && underflow() == traits_type::eof())) return 0;
    *data = *gptr();
    gbump(1);
    return 1;
  }

private:
  std::string bytes_;
  std::size_t at_ = 0;
};

TEST_P(BinaryGoldenFilesTest, ReaderTakesTheBytesAsTheBufferHandsThemOut) {
  TrickleBuffer buffer(readFileBytes(goldenPath(GetParam())));
  std::istream in(&buffer);
  BinaryReader reader(in);
  EXPECT_EQ(reader.version(), GetParam());
  readGolden(reader, GetParam() > 1);
}

// Every proper prefix of the file is refused with a FileError, whether the
// document is read by what it should hold or walked blindly.
TEST_P(BinaryGoldenFilesTest, EveryTruncationEndsInAFileError) {
  const std::string golden = readFileBytes(goldenPath(GetParam()));
  for (std::size_t size = 0; size < golden.size(); ++size) {
    const std::string cut = golden.substr(0, size);
    {
      std::istringstream in(cut);
      EXPECT_THROW(
          {
            BinaryReader reader(in);
            readGolden(reader, GetParam() > 1);
          },
          FileError)
          << "read, cut at " << size;
    }
    std::istringstream in(cut);
    EXPECT_THROW(
        {
          BinaryReader reader(in);
          binary_testing::walkDocument(reader);
        },
        FileError)
        << "walked, cut at " << size;
  }
}

// Any single flipped byte ends in a FileError or in a document that reads:
// never in another exception, a crash or a read out of bounds (the sanitizer
// build runs this too).
TEST_P(BinaryGoldenFilesTest, FlippedBytesEndInAFileErrorOrAReadableDocument) {
  const std::string golden = readFileBytes(goldenPath(GetParam()));
  std::size_t refused = 0;
  for (std::size_t at = 0; at < golden.size(); ++at) {
    for (unsigned mask : {0x01u, 0x10u, 0x80u, 0xFFu}) {
      std::string flipped = golden;
      flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ mask);
      std::istringstream in(flipped);
      try {
        BinaryReader reader(in);
        binary_testing::walkDocument(reader);
      } catch (const FileError&) {
        ++refused;
        continue;
      }
      // A changed version digit may name another version that reads the
      // document; any other change of the header is refused.
      EXPECT_TRUE(at == 4 || at == 5 || at >= 7) << "header byte " << at << ", mask " << mask;
    }
  }
  EXPECT_GE(refused, 5u * 4u);
}

// A chunk announcing 0x7FFFFFFF compressed bytes is refused before anything
// is allocated for it.
class BinaryGoldenBlobsTest : public ::testing::TestWithParam<std::int32_t> {};

INSTANTIATE_TEST_SUITE_P(Versions, BinaryGoldenBlobsTest, ::testing::Values(2, 3));

TEST_P(BinaryGoldenBlobsTest, RefusesAChunkLengthOf0x7FFFFFFF) {
  std::string golden = readFileBytes(goldenPath(GetParam()));
  const std::size_t name = golden.find(std::string("blob") + '\0');
  ASSERT_NE(name, std::string::npos);
  const std::size_t length = name + 5 + 3 + 1;  // the name's NUL, the property token and id, the blob byte
  ASSERT_EQ(static_cast<unsigned char>(golden[length - 1]), GetParam() == 2 ? 0xE0 : 0xE2);
  golden.replace(length, 4, binary_testing::hexBytes("ff ff ff 7f"));
  std::istringstream in(golden);
  try {
    BinaryReader reader(in);
    readGolden(reader, true);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "Error while reading the BLOB object: file is corrupted");
  }
}

}  // namespace
}  // namespace vorlan
