#include "io/GzipStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "io/DocumentTestSolver.h"
#include "io/FileTestSupport.h"

namespace vorlan {
namespace gzip_stream_test {

// Bytes that compress a little: several read blocks' worth.
std::string sampleBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>("abcdefgh\n\0\xff"[random() % 11]);
  return bytes;
}

std::string readAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(GzipStreamTest, WrittenBytesAreOneGzipMemberThatReadsBackAcrossBlocks) {
  ScratchFolder folder;
  const std::string path = folder.file("data.gz");
  const std::string bytes = sampleBytes(3 * GzipStreamBuf::kDataSize + 17);
  {
    OutputGzipStream out;
    out.open(path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() - 1));
    out.put(bytes.back());
    EXPECT_TRUE(out.buffer().close());
    EXPECT_TRUE(out.good());
  }
  const std::string file = readBytes(path);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(file[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(file[1]), 0x8b);
  EXPECT_EQ(inflateGzip(file), bytes);

  InputGzipStream in;
  in.open(path);
  EXPECT_EQ(readAll(in), bytes);
}

// The last characters of a block can be put back after the next refill.
TEST(GzipStreamTest, FourCharactersCanBePutBackAcrossARefill) {
  ScratchFolder folder;
  const std::string path = folder.file("data.gz");
  const std::string bytes = sampleBytes(GzipStreamBuf::kDataSize + 10);
  {
    OutputGzipStream out;
    out.open(path);
    out << bytes;
  }
  InputGzipStream in;
  in.open(path);
  std::string head(GzipStreamBuf::kDataSize + 2, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(in.unget()) << i;
  std::string rest = readAll(in);
  EXPECT_EQ(rest, bytes.substr(GzipStreamBuf::kDataSize - 2));
}

TEST(GzipStreamTest, AFileThatIsNotCompressedReadsAsItIs) {
  ScratchFolder folder;
  const std::string path = folder.file("plain.gz");
  writeBytes(path, "<CVM01>\nnot compressed\n");
  InputGzipStream in;
  in.open(path);
  EXPECT_EQ(readAll(in), "<CVM01>\nnot compressed\n");
}

// A sound file reads through to its end undamaged; a cut one, or one whose
// data or trailer was changed, ends early and is marked damaged, and so is
// refused by checkGzipFile. A file that is not compressed is sound.
TEST(GzipStreamTest, ACutOrChangedFileIsDamaged) {
  ScratchFolder folder;
  const std::string path = folder.file("data.gz");
  const std::string bytes = sampleBytes(2 * GzipStreamBuf::kDataSize + 5);
  {
    OutputGzipStream out;
    out.open(path);
    out << bytes;
  }
  const std::string sound = readBytes(path);
  ASSERT_GT(sound.size(), 100u);
  const auto flipped = [&](std::size_t at) {
    std::string file = sound;
    file[at] = static_cast<char>(file[at] ^ 0x5a);
    return file;
  };
  struct Case {
    std::string name;
    std::string file;
    bool damaged;
  };
  const std::vector<Case> cases = {
      {"sound", sound, false},
      {"not compressed", "<CVM01>\nplain\n", false},
      {"one byte cut", sound.substr(0, sound.size() - 1), true},
      {"the trailer cut", sound.substr(0, sound.size() - 8), true},
      {"half cut", sound.substr(0, sound.size() / 2), true},
      {"compression method changed", flipped(2), true},
      {"data changed", flipped(sound.size() / 2), true},
      {"CRC changed", flipped(sound.size() - 8), true},
      {"length changed", flipped(sound.size() - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeBytes(path, c.file);
    InputGzipStream in;
    in.open(path);
    // A cut trailer still lets every data byte through: only the check at
    // the end tells.
    const std::string read = readAll(in);
    EXPECT_EQ(in.buffer().damaged(), c.damaged);
    EXPECT_EQ(in.buffer().error(), 0);
    EXPECT_LE(read.size(), bytes.size());
    if (c.damaged) {
      EXPECT_EQ(failureOf([&] { checkGzipFile(path); }),
                "FileError: The compressed file [" + path + "] is truncated or corrupt.");
    } else {
      EXPECT_EQ(failureOf([&] { checkGzipFile(path); }), "no exception");
    }
  }
}

TEST(GzipStreamTest, OpenRefusesModesAndFilesItCannotServe) {
  ScratchFolder folder;
  const std::string existing = folder.file("x.gz");
  writeBytes(existing, "x");
  struct Case {
    const char* name;
    std::string path;
    std::ios_base::openmode mode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"at end", existing, std::ios_base::out | std::ios_base::ate, "This mode is not supported."},
      {"append", existing, std::ios_base::out | std::ios_base::app, "This mode is not supported."},
      {"both directions", existing, std::ios_base::in | std::ios_base::out, "This mode is not supported."},
      {"missing file", folder.file("missing.gz"), std::ios_base::in,
       "Cannot open file [" + folder.file("missing.gz") + "]"},
      {"missing folder", folder.file("no/such.gz"), std::ios_base::out,
       "Cannot open file [" + folder.file("no/such.gz") + "]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GzipStreamBuf buffer;
    EXPECT_EQ(failureOf([&] { buffer.open(c.path, c.mode); }), "FileError: " + c.message);
    EXPECT_FALSE(buffer.isOpen());
  }
}

// Writing to a reading stream and reading from a writing one both fail
// without touching the file.
TEST(GzipStreamTest, EachBufferServesOnlyItsDirection) {
  ScratchFolder folder;
  const std::string path = folder.file("x.gz");
  {
    OutputGzipStream out;
    out.open(path);
    out << "abc";
    EXPECT_EQ(out.rdbuf()->sgetc(), std::char_traits<char>::eof());
  }
  InputGzipStream in;
  in.open(path);
  EXPECT_EQ(in.rdbuf()->sputc('z'), std::char_traits<char>::eof());
  EXPECT_EQ(in.rdbuf()->pubsync(), 0);
  EXPECT_EQ(readAll(in), "abc");
}

// A device that refuses every write: the failure shows in close (zlib
// writes the compressed data late) with the system's reason.
TEST(GzipStreamTest, CloseReportsAWriteTheDiskRefused) {
  GzipStreamBuf buffer;
  buffer.open("/dev/full", std::ios_base::out);
  const std::string bytes = sampleBytes(1000);
  EXPECT_EQ(buffer.sputn(bytes.data(), static_cast<std::streamsize>(bytes.size())),
            static_cast<std::streamsize>(bytes.size()));
  EXPECT_FALSE(buffer.close());
  EXPECT_EQ(buffer.error(), ENOSPC);
  EXPECT_FALSE(buffer.isOpen());
}

// Opening again closes the previous file first, which gets all its bytes.
TEST(GzipStreamTest, OpeningAgainClosesThePreviousFile) {
  ScratchFolder folder;
  GzipStreamBuf buffer;
  buffer.open(folder.file("a.gz"), std::ios_base::out);
  buffer.sputn("first", 5);
  buffer.open(folder.file("b.gz"), std::ios_base::out);
  buffer.sputn("second", 6);
  EXPECT_TRUE(buffer.close());
  EXPECT_EQ(inflateGzip(readBytes(folder.file("a.gz"))), "first");
  EXPECT_EQ(inflateGzip(readBytes(folder.file("b.gz"))), "second");
}

}  // namespace
}  // namespace vorlan
