/*
 * Checks the byte buffer and the memory, file and console streams that move bytes through it. A
 * read fills a buffer from its position up to its limit and advances the position; flip() then
 * opens those bytes for taking out, and clear() makes the whole capacity writable again. A write
 * goes the other way and uses up what remains. Files live in a temporary directory, and pipes
 * stand in where the arrival of bytes matters.
 */
#include "modeler/modules/ByteStreams.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace byte_streams_test {

using module_test::messageOf;
using module_test::newClass;
using module_test::readFile;
using module_test::writeFile;

class ByteStreamsTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    // The destroy function is what frees an object of the class when its last reference goes, so
    // each class needs the one matching its C++ type.
    bufferClass_ = newClass(modeler_, "Buffer", &Buffer::destroyObject);
    inputClass_ = newClass(modeler_, "FileInputStream", &VInputStream::destroyObject);
    outputClass_ = newClass(modeler_, "FileOutputStream", &VOutputStream::destroyObject);
  }

  RefPtr<VString> str(std::string_view text) {
    return RefPtr<VString>(VString::fromText(&modeler_.stringClass(), text));
  }
  RefPtr<VInputStream> openRead(const std::string& path) {
    return RefPtr<VInputStream>(new VFileInputStream(inputClass_.get(), *str(path)));
  }
  RefPtr<VOutputStream> openWrite(const std::string& path, FileOutputMode mode) {
    return RefPtr<VOutputStream>(new VFileOutputStream(outputClass_.get(), *str(path), mode));
  }
  // Writes `text` through the stream from a buffer of that size.
  void put(VOutputStream& out, std::string_view text) {
    // Refers to the caller's bytes without copying them, so text must stay valid until the write
    // is done.
    Buffer b(bufferClass_.get(), text.data(), text.data() + text.size());
    EXPECT_EQ(out.write(b), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(b.remaining(), 0u);
  }
  // Reads the stream to its end through a buffer of `capacity` bytes.
  std::string drain(VInputStream& in, std::size_t capacity) {
    Buffer b(bufferClass_.get(), capacity);
    std::string all;
    // A read returns the number of bytes it got, and 0 at the end. flip() has to come before
    // taking the bytes out. Without clear() the limit would stay at the end of the last chunk
    // instead of the full capacity.
    while (in.read(b) != 0) {
      b.flip();
      all.append(b.position(), b.remaining());
      b.clear();
    }
    return all;
  }
  // Declared before the class references so that it is destroyed after them.
  VModeler modeler_;
  RefPtr<VClass> bufferClass_, inputClass_, outputClass_;
  module_test::TemporaryDirectory dir_{"streams"};  // destroyed first
};

TEST_F(ByteStreamsTest, BufferModesMoveThePointers) {
  Buffer b(bufferClass_.get(), 8);
  EXPECT_TRUE(b.owned());
  EXPECT_EQ(b.position(), b.start());
  EXPECT_EQ(b.limit(), b.capacityEnd());
  EXPECT_EQ(b.capacityEnd() - b.start(), 8);
  std::memcpy(b.position(), "abcde", 5);
  // memcpy does not move the position, so it is advanced by hand; flip() uses it as the new limit.
  b.advance(5);
  b.flip();
  EXPECT_EQ(std::string(b.position(), b.remaining()), "abcde");
  b.advance(2);
  // Two of the five bytes were consumed, so three move to the start and the position goes behind
  // them, at 3.
  b.compact();  // "cde" kept at the start, the rest open for writing
  EXPECT_EQ(std::string(b.start(), 3), "cde");
  EXPECT_EQ(b.position(), b.start() + 3);
  EXPECT_EQ(b.limit(), b.capacityEnd());
  b.clear();
  EXPECT_EQ(b.position(), b.start());
  EXPECT_EQ(b.remaining(), 8u);

  const std::string_view bytes = "xyz";
  // Built over existing bytes, a buffer is ready for reading at once and does not own the memory.
  Buffer over(bufferClass_.get(), bytes.data(), bytes.data() + bytes.size());
  EXPECT_FALSE(over.owned());
  EXPECT_EQ(std::string(over.position(), over.remaining()), "xyz");
}

TEST_F(ByteStreamsTest, CountedBufferFreesThroughItsClass) {
  RefPtr<Buffer> b(new Buffer(bufferClass_.get(), Buffer::kStandardCapacity));
  EXPECT_EQ(b->remaining(), 65536u);
  // The second reference is held by the buffer itself. Its return to 1 below shows that the object
  // was really destroyed.
  EXPECT_EQ(bufferClass_->refCount(), 2u);
  b.reset();
  EXPECT_EQ(bufferClass_->refCount(), 1u);
}

TEST_F(ByteStreamsTest, MemoryStreamReadsInChunksThenEnds) {
  const std::string_view bytes = "0123456789";
  RefPtr<VInputStream> in(new VMemoryInputStream(inputClass_.get(), bufferClass_.get(),
                                                 bytes.data(), bytes.data() + bytes.size()));
  Buffer b(bufferClass_.get(), 4);
  std::vector<std::int64_t> counts;
  std::string all;
  for (int i = 0; i < 4; ++i) {
    // Checked before each read, so the expected values are 10, 6, 2 and 0 as the chunks of 4, 4, 2
    // and 0 bytes come in.
    EXPECT_EQ(in->available(), static_cast<std::int64_t>(10 - all.size()));
    counts.push_back(in->read(b));
    b.flip();
    all.append(b.position(), b.remaining());
    b.clear();
  }
  EXPECT_EQ(counts, (std::vector<std::int64_t>{4, 4, 2, 0}));
  EXPECT_EQ(all, "0123456789");
}

TEST_F(ByteStreamsTest, FileRoundTripInSmallChunks) {
  const std::string path = dir_.path("data.bin");
  std::string content;
  // Multiplying by 7 runs through all 256 byte values, so zero bytes and bytes above 127 have to
  // survive the round trip too.
  for (int i = 0; i < 1000; ++i) content += static_cast<char>(i * 7);
  auto out = openWrite(path, FileOutputMode::Truncate);
  put(*out, content);
  out->close();
  auto in = openRead(path);
  EXPECT_EQ(in->available(), 0);  // a disk file
  // 1000 is 30 * 33 + 10, so the last chunk fills the buffer only in part.
  EXPECT_EQ(drain(*in, 33), content);
}

TEST_F(ByteStreamsTest, EmptyFileReadsEndAtOnce) {
  const std::string path = dir_.path("empty.txt");
  writeFile(path, "");
  auto in = openRead(path);
  Buffer b(bufferClass_.get(), 16);
  EXPECT_EQ(in->read(b), 0);
  // Reading at the end moves nothing: the position is still at the start.
  EXPECT_EQ(b.position(), b.start());
}

TEST_F(ByteStreamsTest, WriteTruncatesAppendKeepsAndCreates) {
  struct Case {
    const char* name;
    bool exists;
    FileOutputMode mode;
    const char* expected;
  };
  const Case cases[] = {
      {"truncate-existing", true, FileOutputMode::Truncate, "new"},
      {"truncate-missing", false, FileOutputMode::Truncate, "new"},
      {"append-existing", true, FileOutputMode::Append, "old contentnew"},
      {"append-missing", false, FileOutputMode::Append, "new"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.path(c.name);
    if (c.exists) writeFile(path, "old content");
    auto out = openWrite(path, c.mode);
    // Checked before any write: opening alone already creates the file or, in truncate mode,
    // empties it.
    EXPECT_EQ(readFile(path), c.exists && c.mode == FileOutputMode::Append ? "old content" : "");
    put(*out, "new");
    out->close();
    EXPECT_EQ(readFile(path), c.expected);
  }
}

TEST_F(ByteStreamsTest, OpenFailuresRaiseTheSystemText) {
  const std::string missing = dir_.path("missing.txt");
  EXPECT_EQ(messageOf([&] { openRead(missing); }),
            std::string("Error with I/O operation: ") + std::strerror(ENOENT));
  const std::string inMissingDir = dir_.location() + "/no-such-dir/x";
  EXPECT_EQ(messageOf([&] { openWrite(inMissingDir, FileOutputMode::Truncate); }),
            std::string("Error with I/O operation: ") + std::strerror(ENOENT));
  EXPECT_EQ(inputClass_->refCount(), 1u);  // no stream was built
}

TEST_F(ByteStreamsTest, PathWithNulByteIsRefusedBeforeOpening) {
  const std::string shortName = dir_.path("a");
  // The explicit length keeps the zero byte in the string; a C string would end before it and
  // leave just the shorter name.
  const std::string withNul = shortName + std::string("\0b", 2);
  const std::string expected = "Error with I/O operation: Invalid argument";
  RefPtr<VString> path(VString::fromText(&modeler_.stringClass(), withNul));
  EXPECT_EQ(messageOf([&] { VFileOutputStream(outputClass_.get(), *path, FileOutputMode::Append); }),
            expected);
  EXPECT_EQ(messageOf([&] { VFileOutputStream(outputClass_.get(), *path, FileOutputMode::Truncate); }),
            expected);
  struct stat info;
  EXPECT_NE(::stat(shortName.c_str(), &info), 0);  // the shorter name was not created
  // With the shorter name now present, an open that stopped at the zero byte would succeed, so the
  // error can only come from the check of the path.
  writeFile(shortName, "x");
  EXPECT_EQ(messageOf([&] { VFileInputStream(inputClass_.get(), *path); }), expected);
}

TEST_F(ByteStreamsTest, ClosedStreamsRefuseAndCloseTwiceIsQuiet) {
  const std::string path = dir_.path("c.txt");
  auto out = openWrite(path, FileOutputMode::Truncate);
  out->close();
  out->close();
  Buffer b(bufferClass_.get(), 4);
  // The buffer still has 4 bytes to write, so the refusal is due to the closed stream and not to
  // an empty request.
  EXPECT_EQ(messageOf([&] { out->write(b); }), "Output stream is closed.");
  auto in = openRead(path);
  in->close();
  in->close();
  EXPECT_EQ(messageOf([&] { in->read(b); }), "Input stream is closed.");
  EXPECT_EQ(messageOf([&] { in->available(); }), "Input stream is closed.");
  EXPECT_EQ(b.position(), b.start());
}

TEST_F(ByteStreamsTest, FailedTransferRaisesAndLeavesTheBuffer) {
  auto in = openRead(dir_.location());  // a directory opens but cannot be read
  Buffer target(bufferClass_.get(), 8);
  EXPECT_EQ(messageOf([&] { in->read(target); }),
            std::string("Error with I/O operation: ") + std::strerror(EISDIR));
  EXPECT_EQ(target.position(), target.start());

  // On Linux this device can be opened, but each write to it fails with ENOSPC.
  auto full = openWrite("/dev/full", FileOutputMode::Append);
  const std::string_view bytes = "abc";
  Buffer source(bufferClass_.get(), bytes.data(), bytes.data() + bytes.size());
  EXPECT_EQ(messageOf([&] { full->write(source); }),
            std::string("Error with I/O operation: ") + std::strerror(ENOSPC));
  // The position moves only by what was transferred, so after the failure the caller still has all
  // three bytes.
  EXPECT_EQ(source.remaining(), 3u);
}

// Pipes: "available" sees the bytes waiting; the console stream returns each
// line as soon as it is written instead of waiting for a full buffer.
class ByteStreamsPipeTest : public ByteStreamsTest {
protected:
  void SetUp() override {
    ByteStreamsTest::SetUp();
    ASSERT_EQ(::pipe(fds_), 0);
  }
  void TearDown() override {
    // A descriptor of -1 counts as not open. The console test closes the write end itself and sets
    // it to -1, so it is not closed twice.
    if (fds_[0] >= 0) ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
    ByteStreamsTest::TearDown();
  }
  void send(std::string_view text) {
    ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  int fds_[2] = {-1, -1};
};

TEST_F(ByteStreamsPipeTest, FileStreamOverPipeReportsAvailableBytes) {
  // Opens the read end a second time by path, so the stream has a descriptor of its own. The open
  // does not block, because the write end is still open.
  const std::string path = "/proc/self/fd/" + std::to_string(fds_[0]);
  auto in = openRead(path);
  EXPECT_EQ(in->available(), 0);
  send("hello");
  EXPECT_EQ(in->available(), 5);
  Buffer b(bufferClass_.get(), Buffer::kStandardCapacity);
  // Returns with 5 bytes although the buffer has room for 65536 and the write end is still open: a
  // read does not wait to fill the buffer.
  EXPECT_EQ(in->read(b), 5);
  EXPECT_EQ(in->available(), 0);
}

TEST_F(ByteStreamsPipeTest, ConsoleInputReturnsEachLineAsItArrives) {
  VConsoleInputStream in(inputClass_.get(), fds_[0]);
  EXPECT_EQ(in.available(), 0);
  Buffer b(bufferClass_.get(), Buffer::kStandardCapacity);
  const std::vector<std::string> lines = {"first line\n", "second\n", "3\n"};
  // Set by the reader after each line and taken back by the writer's exchange(), so one signal
  // releases exactly one further line.
  std::atomic<bool> received{false};
  // The writer sends the next line only after the reader has received the
  // previous one, so a read that waited for a full buffer would never return.
  std::thread writer([&] {
    bool stuck = false;
    for (const std::string& line : lines) {
      if (stuck) break;
      send(line);
      // A reader stuck waiting for more bytes gets end of input after a
      // while instead of hanging the test.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!received.exchange(false)) {
        if (std::chrono::steady_clock::now() > deadline) {
          stuck = true;
          break;
        }
        std::this_thread::yield();
      }
    }
    ::close(fds_[1]);
    fds_[1] = -1;
  });
  for (const std::string& line : lines) {
    b.clear();
    EXPECT_EQ(in.read(b), static_cast<std::int64_t>(line.size()));
    b.flip();
    EXPECT_EQ(std::string(b.position(), b.remaining()), line);
    received = true;
  }
  // Joining first makes sure that the write end is closed; otherwise the last read would wait for
  // more input instead of returning 0. It also orders the writer's change to fds_ before
  // TearDown() looks at it.
  writer.join();
  b.clear();
  EXPECT_EQ(in.read(b), 0);  // end of input
}

TEST_F(ByteStreamsTest, ConsoleOutputFlushesEveryWriteAndStaysOpenAfterClose) {
  const std::string path = dir_.path("console.txt");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  {
    // The inner block destroys the stream while the file is still open. Closing the stream leaves
    // the FILE alone, so the second put() still works and the test closes the file itself.
    VConsoleOutputStream out(outputClass_.get(), file);
    put(out, "one ");
    EXPECT_EQ(readFile(path), "one ");  // flushed without closing
    out.close();
    put(out, "two");
    EXPECT_EQ(readFile(path), "one two");
  }
  std::fclose(file);
}

}  // namespace
}  // namespace vorlan
