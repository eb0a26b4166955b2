/*
 * Checks that the text writers put the right bytes, at the right moment, into a string, a file or
 * a stream that records its chunks. Text given to a stream writer waits in a character buffer,
 * passes through the writer's encoder on a flush and then reaches the stream, so many tests
 * compare the stream before and after a flush or close. Two test doubles make these steps visible:
 * a stream that can fail once, and a writer that counts its flushes.
 */
#include "modeler/modules/TextWriters.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/Charsets.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/StringOperations.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace text_writers_test {

// Takes every byte it is given and keeps each non-empty write as one chunk;
// fails the next write when asked to.
class CountingOutputStream final : public VOutputStream {
public:
  explicit CountingOutputStream(VClass* cls) : VOutputStream(cls) {}

  std::int64_t write(Buffer& source) override {
    if (failNext) {
      // The flag is cleared before the throw and the source is not advanced, so the same bytes can
      // be offered again and the second attempt succeeds.
      failNext = false;
      throwIoError(ENOSPC);
    }
    // The chunk is copied before the source advances, because position() and remaining() describe
    // what is still unread. A flush with nothing to send leaves no trace here.
    if (source.remaining() != 0) writes.emplace_back(source.position(), source.remaining());
    const auto n = static_cast<std::int64_t>(source.remaining());
    source.advance(source.remaining());
    return n;
  }
  void close() override { ++closes; }

  std::string all() const {
    std::string text;
    for (const std::string& w : writes) text += w;
    return text;
  }

  std::vector<std::string> writes;
  int closes = 0;
  bool failNext = false;
};

// A stream writer that counts its flushes.
class FlushCountingWriter : public VStreamWriter {
public:
  using VStreamWriter::VStreamWriter;
  // Counts before handing on, so a flush that then throws is counted too. Because flush is
  // virtual, the flushes that the base class starts when its buffer fills also arrive here.
  void flush() override {
    ++flushes;
    VStreamWriter::flush();
  }
  int flushes = 0;
};

using module_test::messageOf;
using module_test::newClass;
using module_test::newResourceClass;
using module_test::readFile;

// Hands out a copy, so a test that changes its encoder's unmappableAction does not alter the
// encoder of the shared charset.
std::unique_ptr<VCharsetEncoder> encoderOf(std::string_view name) {
  return module_test::standardCharset(name).encoder->clone();
}

class TextWritersTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.made());
    writerClass_ = newResourceClass<VWriter>(modeler_, "TestWriter");
    streamClass_ = newClass(modeler_, "TestOutputStream", &VOutputStream::destroyObject);
  }

  RefPtr<VString> str(std::string_view text) {
    return RefPtr<VString>(VString::fromText(&modeler_.stringClass(), text));
  }

  RefPtr<VStringWriter> stringWriter() {
    return RefPtr<VStringWriter>(new VStringWriter(writerClass_.get()));
  }
  // A writer over a new file (created or emptied).
  RefPtr<VStreamWriter> fileWriter(const std::string& path, bool registered = true,
                                   std::string_view charset = "utf-8") {
    // No reference is kept on this side, so the stream lives on what the writer holds.
    auto* stream = new VFileOutputStream(streamClass_.get(), *str(path), FileOutputMode::Truncate);
    return RefPtr<VStreamWriter>(
        new VStreamWriter(writerClass_.get(), *stream, encoderOf(charset), registered));
  }
  // A writer over a counting stream, kept in `counter_`.
  RefPtr<FlushCountingWriter> countedWriter(std::string_view charset = "utf-8") {
    // A second call replaces counter_, so a test has to finish its checks on the first stream
    // before asking for another writer.
    counter_ = RefPtr<CountingOutputStream>(new CountingOutputStream(streamClass_.get()));
    return RefPtr<FlushCountingWriter>(
        new FlushCountingWriter(writerClass_.get(), *counter_, encoderOf(charset), false));
  }

  // Members are destroyed in reverse order of declaration, so the counted stream is released
  // before its class, and the classes before the modeler.
  VModeler modeler_;
  RefPtr<VClass> writerClass_, streamClass_;
  RefPtr<CountingOutputStream> counter_;
  module_test::TemporaryDirectory dir_{"writers"};  // destroyed first
};

TEST_F(TextWritersTest, PrintWritesEachValueByItsKindWithoutSeparator) {
  const RefPtr<VString> abc = str("abc");
  const Value values[] = {Value::nil(),
                          Value::fromBool(true),
                          Value::fromInt(42),
                          Value::fromInt(-7),
                          Value::fromDouble(2.5),
                          Value::fromReference(abc.get()),
                          Value::fromBool(false),
                          Value::fromReference(writerClass_.get())};
  // With nothing between the pieces, -7 followed by 2.5 reads as -72.5.
  const std::string expected = "niltrue42-72.5abcfalse<type TestWriter>";

  auto text = stringWriter();
  text->print(values, std::size(values));
  EXPECT_EQ(text->text(), expected);

  const std::string path = dir_.path("print.txt");
  auto file = fileWriter(path);
  file->print(values, std::size(values));
  file->close();
  EXPECT_EQ(readFile(path), expected);
}

// Doubles carry at most 15 significant digits: one third prints as fifteen threes. A whole double
// such as 1.0 prints like an int, while 1e20 has too many digits for the plain form and takes an
// exponent. The sign of zero and of NaN is kept.
TEST_F(TextWritersTest, NumbersPrintInTheirStandardTextForms) {
  struct Case {
    Value value;
    const char* text;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {Value::fromInt(0), "0"},
      {Value::fromInt(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Value::fromInt(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {Value::fromDouble(1.0), "1"},
      {Value::fromDouble(0.1), "0.1"},
      {Value::fromDouble(1e20), "1e+20"},
      {Value::fromDouble(1.0 / 3.0), "0.333333333333333"},
      {Value::fromDouble(-0.0), "-0"},
      {Value::fromDouble(inf), "inf"},
      {Value::fromDouble(-inf), "-inf"},
      {Value::fromDouble(nan), "nan"},
      {Value::fromDouble(std::copysign(nan, -1.0)), "-nan"},
      {Value::fromDouble(-1.5e-300), "-1.5e-300"},
  };
  for (const Case& c : cases) {
    auto w = stringWriter();
    w->print(&c.value, 1);
    EXPECT_EQ(w->text(), c.text) << c.text;
  }
}

TEST_F(TextWritersTest, PrintlnEndsWithALineFeed) {
  auto w = stringWriter();
  w->println(nullptr, 0);
  EXPECT_EQ(w->text(), "\n");
  const Value pair[] = {Value::fromInt(1), Value::fromInt(2)};
  w->println(pair, 2);
  w->newLine();
  EXPECT_EQ(w->text(), "\n12\n\n");
}

TEST_F(TextWritersTest, WritesOfEveryFormAppendTheirBytes) {
  auto w = stringWriter();
  const std::string_view ab = "ab";
  w->writeChars(ab.data(), ab.data() + ab.size());
  w->writeCString("c");
  w->writeString(*str("d\xC3\xA9"));
  w->printBool(false);
  w->printInt(-12);
  w->printDouble(0.25);
  StringBuilder* builder = modeler_.coreModule().newStringBuilder();
  builder->retain();
  const std::string_view xy = "xy";
  builder->appendBytes(xy.data(), xy.data() + xy.size());
  w->writeBuilder(*builder);
  builder->release();
  // The literal is split because f is a hexadecimal digit: without the break, the escape \xA9
  // would swallow the f of false.
  EXPECT_EQ(w->text(), "abcd\xC3\xA9" "false-120.25xy");
}

TEST_F(TextWritersTest, StringWriterGrowsPastItsFirstBuffer) {
  std::string expected;
  for (int i = 0; expected.size() < 3 * Buffer::kStandardCapacity; ++i) {
    expected += "line " + std::to_string(i) + "\n";
  }
  auto w = stringWriter();
  // Uneven chunks so that buffer boundaries fall inside them.
  for (std::size_t at = 0; at < expected.size(); at += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, expected.size() - at);
    w->writeChars(expected.data() + at, expected.data() + at + n);
  }
  EXPECT_EQ(w->text(), expected);
  // A string writer has no stream to drain to, so one continuous buffer must have grown to hold
  // the whole text.
  EXPECT_GE(w->accumulated().capacityEnd() - w->accumulated().start(),
            static_cast<std::ptrdiff_t>(expected.size()));
}

// The flush comes as soon as the last free byte is used, not with the write after it. At capacity
// minus one nothing has been sent; one more byte sends the full block as a single chunk.
TEST_F(TextWritersTest, FullBufferTriggersExactlyOneFlush) {
  const std::string block(Buffer::kStandardCapacity - 1, 'a');
  auto w = countedWriter();
  w->writeChars(block.data(), block.data() + block.size());
  EXPECT_EQ(w->flushes, 0);
  w->writeCString("b");  // the buffer becomes full
  EXPECT_EQ(w->flushes, 1);
  EXPECT_EQ(counter_->writes, (std::vector<std::string>{block + "b"}));

  auto whole = countedWriter("iso-8859-1");
  const std::string full(Buffer::kStandardCapacity, 'z');
  whole->writeChars(full.data(), full.data() + full.size());
  EXPECT_EQ(whole->flushes, 1);
  EXPECT_EQ(counter_->writes, (std::vector<std::string>{full}));
}

// The text is capacity minus one letters and then the bytes E2 82 AC. E2 takes the last free place
// and triggers the flush; the encoder cannot use it alone and leaves it in the buffer, and 82 AC
// are added behind it. The next flush then finds a complete character.
TEST_F(TextWritersTest, CharacterCutByTheBufferEndIsEncodedWholeAtTheNextFlush) {
  struct Case {
    const char* charset;
    std::string letter;  // the encoding of 'a'
    std::string euro;    // of U+20AC, three bytes of internal text
  };
  const Case cases[] = {
      {"iso-8859-1", "a", "?"},
      {"cp1252", "a", "\x80"},
      {"utf-16be", std::string("\0a", 2), "\x20\xAC"},
      {"utf-32le", std::string("a\0\0\0", 4), std::string("\xAC\x20\0\0", 4)},
  };
  const std::size_t headLength = Buffer::kStandardCapacity - 1;
  const std::string text = std::string(headLength, 'a') + "\xE2\x82\xAC";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    auto w = countedWriter(c.charset);
    w->writeChars(text.data(), text.data() + text.size());
    EXPECT_EQ(w->flushes, 1);
    std::string head;
    for (std::size_t i = 0; i < headLength; ++i) head += c.letter;
    EXPECT_EQ(counter_->all(), head);  // nothing of the cut character yet
    counter_->writes.clear();
    w->flush();
    EXPECT_EQ(counter_->writes, (std::vector<std::string>{c.euro}));
  }
  // UTF-8 output is the internal text itself: the bytes pass as they come.
  auto utf8 = countedWriter("utf-8");
  utf8->writeChars(text.data(), text.data() + text.size());
  utf8->flush();
  EXPECT_EQ(counter_->all(), text);
}

// An incomplete tail is neither replaced by a question mark nor reported as an error, and the
// close still reaches the stream once.
TEST_F(TextWritersTest, UnfinishedCharacterAtCloseIsDropped) {
  auto w = countedWriter("iso-8859-1");
  w->writeCString("ok\xE2\x82");
  w->close();
  EXPECT_EQ(counter_->all(), "ok");
  EXPECT_EQ(counter_->closes, 1);
}

// The caller's characters are encoded behind those the writer already holds, and the result waits
// for a flush. Of c E2 82 the letter is consumed, while the two bytes that lack their third stay
// in the caller's buffer.
TEST_F(TextWritersTest, WriteBufferEncodesTheCallersCharactersWithoutWritingOut) {
  auto w = countedWriter("iso-8859-1");
  w->writeCString("ab");
  const std::string pending = "c\xE2\x82";  // ends inside a character
  Buffer chars(streamClass_.get(), pending.data(), pending.data() + pending.size());
  w->writeBuffer(chars);
  EXPECT_TRUE(counter_->writes.empty());
  EXPECT_EQ(chars.remaining(), 2u);  // the unfinished character stays with the caller
  w->flush();
  EXPECT_EQ(counter_->all(), "abc");

  auto text = stringWriter();
  text->writeCString("x");
  Buffer more(streamClass_.get(), pending.data(), pending.data() + pending.size());
  // A string writer does no encoding, so it takes the unfinished bytes as they are and empties the
  // buffer.
  text->writeBuffer(more);
  EXPECT_EQ(more.remaining(), 0u);
  EXPECT_EQ(text->text(), "x" + pending);
}

TEST_F(TextWritersTest, ClosedFileWriterRaisesWhileStringWriterContinues) {
  const RefPtr<VString> held = str("abc");
  const Value abc = Value::fromReference(held.get());
  const std::string path = dir_.path("closed.txt");
  auto file = fileWriter(path);
  file->print(&abc, 1);
  file->close();
  EXPECT_FALSE(file->isOpen());
  file->close();  // a second close does nothing
  EXPECT_EQ(messageOf([&] { file->print(&abc, 1); }), "Stream closed");
  EXPECT_EQ(messageOf([&] { file->print(&abc, 1); }), "Stream closed");
  EXPECT_EQ(messageOf([&] { file->flush(); }), "Stream closed");
  EXPECT_EQ(messageOf([&] { file->println(nullptr, 0); }), "Stream closed");
  EXPECT_EQ(readFile(path), "abc");

  auto text = stringWriter();
  text->print(&abc, 1);
  // Closing has no effect on a string writer: the text so far stays and later prints append to it.
  text->close();
  text->print(&abc, 1);
  text->close();
  EXPECT_EQ(text->text(), "abcabc");
}

// A failed flush must neither lose nor repeat text: after each error the test writes a little
// more, flushes again and expects everything exactly once.
TEST_F(TextWritersTest, StreamAndEncoderErrorsPassThroughAndKeepTheBytes) {
  auto w = countedWriter();
  w->writeCString("abc");
  counter_->failNext = true;
  EXPECT_EQ(messageOf([&] { w->flush(); }),
            "Error with I/O operation: No space left on device");
  w->writeCString("d");
  w->flush();
  EXPECT_EQ(counter_->all(), "abcd");

  // A failure while the byte buffer drains in the middle of encoding.
  auto wide = countedWriter("utf-16be");
  // These letters fill the character buffer exactly, so writeChars itself starts the flush and
  // raises the error. In utf-16be they need two bytes each.
  const std::string letters(Buffer::kStandardCapacity, 'a');
  counter_->failNext = true;
  EXPECT_EQ(messageOf([&] { wide->writeChars(letters.data(), letters.data() + letters.size()); }),
            "Error with I/O operation: No space left on device");
  wide->writeCString("b");
  wide->flush();
  std::string expected;
  for (char c : letters + "b") expected += {'\0', c};
  EXPECT_EQ(counter_->all(), expected);

  auto latin = countedWriter("iso-8859-1");
  // The euro sign, code point 8364 or 20AC in hexadecimal, has no place in iso-8859-1 and is now
  // reported instead of replaced.
  latin->encoder().unmappableAction = CoderAction::kReport;
  latin->writeCString("x\xE2\x82\xAC");
  EXPECT_EQ(messageOf([&] { latin->flush(); }),
            "Cannot encode unicode character number 8364' in the given charset.");
  // The euro sign is still buffered after the error, so the next flush writes it as a question
  // mark between x and y.
  latin->encoder().unmappableAction = CoderAction::kReplace;
  latin->writeCString("y");
  latin->flush();
  EXPECT_EQ(counter_->all(), "x?y");
}

TEST_F(TextWritersTest, RegisteredWriterIsANativeResourceUntilClosed) {
  const std::string closedPath = dir_.path("closed.txt");
  auto closed = fileWriter(closedPath);
  EXPECT_EQ(modeler_.nativeResourceCount(), 1u);
  closed->close();
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);

  auto console = countedWriter();  // not registered
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);

  const std::string pendingPath = dir_.path("pending.txt");
  auto pending = fileWriter(pendingPath);
  const RefPtr<VString> text = str("never flushed");
  const Value line[] = {Value::fromReference(text.get())};
  pending->println(line, 1);
  EXPECT_EQ(readFile(pendingPath), "");
  // Closing flushes the line that println had left in the buffer. The console writer is not on the
  // modeler's list and stays open.
  modeler_.closeNativeResources(1);
  EXPECT_EQ(readFile(pendingPath), "never flushed\n");
  EXPECT_FALSE(pending->isOpen());
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);
  EXPECT_TRUE(console->isOpen());
}

// Leaving the inner scope drops the last reference. Destruction then does the work of close:
// pending text is encoded and written, and the registration is removed.
TEST_F(TextWritersTest, DestroyingAnOpenWriterClosesItAndLeavesTheList) {
  const std::string path = dir_.path("destroyed.txt");
  {
    auto w = fileWriter(path, true, "utf-16le");
    w->writeCString("hi");
    EXPECT_EQ(modeler_.nativeResourceCount(), 1u);
  }
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);
  EXPECT_EQ(readFile(path), std::string("h\0i\0", 4));
}

TEST_F(TextWritersTest, ResourceOperationsOfTheClassCloseTheWriter) {
  auto w = countedWriter();
  w->writeCString("x");
  EXPECT_TRUE(writerClass_->ops().enter(w.get()));
  // Exiting through the class operations also does the work of close: the pending x is flushed and
  // the stream is closed once.
  EXPECT_TRUE(writerClass_->ops().exit(w.get()));
  EXPECT_FALSE(w->isOpen());
  EXPECT_EQ(counter_->all(), "x");
  EXPECT_EQ(counter_->closes, 1);
}

TEST_F(TextWritersTest, AutoFlushWriterFlushesAfterEachOperation) {
  auto counter = RefPtr<CountingOutputStream>(new CountingOutputStream(streamClass_.get()));
  RefPtr<VAutoFlushWriter<FlushCountingWriter>> w(new VAutoFlushWriter<FlushCountingWriter>(
      writerClass_.get(), *counter, std::make_unique<Utf8Encoder>(false), false));
  const Value values[] = {Value::fromInt(4), Value::fromDouble(0.5)};

  w->print(values, 2);
  // One flush for the whole call, not one for each value, so 4 and 0.5 arrive as a single chunk.
  EXPECT_EQ(w->flushes, 1);
  EXPECT_EQ(counter->writes, (std::vector<std::string>{"40.5"}));
  w->println(values, 2);  // after the values, after the line break, at the end
  // One flush from before plus three here. The third finds nothing left and the stream keeps no
  // chunk for it, so only two chunks are new.
  EXPECT_EQ(w->flushes, 4);
  EXPECT_EQ(counter->writes, (std::vector<std::string>{"40.5", "40.5", "\n"}));
  counter->writes.clear();

  struct Step {
    const char* name;
    std::function<void()> run;
    const char* visible;
  };
  const RefPtr<VString> s = str("s");
  const std::string_view chars = "cd";
  Buffer buffer(streamClass_.get(), chars.data(), chars.data() + chars.size());
  // The lambdas refer to locals, so they have to run within this test. The writeBuffer step also
  // consumes its buffer and is good for one run.
  const Step steps[] = {
      {"printInt", [&] { w->printInt(-3); }, "-3"},
      {"printBool", [&] { w->printBool(true); }, "true"},
      {"printDouble", [&] { w->printDouble(1e-5); }, "1e-05"},
      {"writeCString", [&] { w->writeCString("t"); }, "t"},
      {"writeString", [&] { w->writeString(*s); }, "s"},
      {"writeChars", [&] { w->writeChars(chars.data(), chars.data() + 1); }, "c"},
      {"writeBuffer", [&] { w->writeBuffer(buffer); }, "cd"},
      {"newLine", [&] { w->newLine(); }, "\n"},
  };
  for (const Step& step : steps) {
    const int before = w->flushes;
    step.run();
    EXPECT_EQ(w->flushes, before + 1) << step.name;
    ASSERT_FALSE(counter->writes.empty()) << step.name;
    EXPECT_EQ(counter->writes.back(), step.visible) << step.name;
  }

  StringBuilder* builder = modeler_.coreModule().newStringBuilder();
  builder->retain();
  const std::string_view b = "b";
  builder->appendBytes(b.data(), b.data() + b.size());
  counter->writes.clear();
  const int before = w->flushes;
  w->writeBuilder(*builder);  // kept until the next flush
  builder->release();
  EXPECT_EQ(w->flushes, before);
  EXPECT_TRUE(counter->writes.empty());
  w->close();
  EXPECT_EQ(counter->writes, (std::vector<std::string>{"b"}));
}

}  // namespace
}  // namespace vorlan
