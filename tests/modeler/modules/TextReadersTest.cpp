/*
 * Runs scripts of read operations against the string reader and the stream reader and compares the
 * results as text. Each step's answer or error message becomes one string, so a whole run is a
 * vector that can be compared with a table or with the run of another reader. The string reader
 * serves as the reference for streams that deliver their bytes in small random pieces. Further
 * tests cover what such scripts cannot show: how often the stream is read, closing, registration
 * as a native resource, charsets and bulk reads. The fixture supplies the modeler, the classes and
 * a temporary directory that the readers are built from.
 */
#include "modeler/modules/TextReaders.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/ByteStreams.h"
#include "modeler/modules/Charsets.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace text_readers_test {

// Texts are sized from this so that a chosen byte falls last in a block of kChunk bytes and its
// continuation first in the next one.
constexpr std::size_t kChunk = Buffer::kStandardCapacity;

using module_test::messageOf;
using module_test::newClass;
using module_test::newResourceClass;

// Each call clones the charset's decoder, so two readers of the same charset never share one
// decoder object and its progress through the input.
std::unique_ptr<VCharsetDecoder> decoderFor(std::string_view name) {
  return module_test::standardCharset(name).decoder->clone();
}

// Delivers its text in fragments of 1 to `maxFragment` bytes (seeded), so that
// characters, numbers and line ends are split between reads.
class TrickleInputStream final : public VInputStream {
public:
  // `maxFragment` must be at least 1. The lower bound of 1 keeps a drawn size from being 0, which
  // a caller would take for the end of the input.
  TrickleInputStream(VClass* streamClass, std::string text, int maxFragment, unsigned seed)
      : VInputStream(streamClass), text_(std::move(text)), rng_(seed), fragment_(1, maxFragment) {}

  // The size is the least of the drawn fragment, the room in the target and the text left. With 5
  // drawn, 100 bytes free and 3 left it delivers 3, and the call after that returns 0, the end of
  // the input.
  std::int64_t read(Buffer& target) override {
    const std::size_t n = std::min({static_cast<std::size_t>(fragment_(rng_)), target.remaining(),
                                    text_.size() - next_});
    std::copy_n(text_.data() + next_, n, target.position());
    target.advance(n);
    next_ += n;
    return static_cast<std::int64_t>(n);
  }
  std::int64_t available() override { return 0; }
  void close() override {}

private:
  std::string text_;
  std::size_t next_ = 0;
  std::mt19937 rng_;
  std::uniform_int_distribution<int> fragment_;
};

// Hands out one fragment per read, as a pipe fed a line at a time, and counts
// the reads.
class FragmentInputStream final : public VInputStream {
public:
  // No fragment may be empty, since its read would return 0 just as the end of the input does.
  FragmentInputStream(VClass* streamClass, std::vector<std::string> fragments)
      : VInputStream(streamClass), fragments_(std::move(fragments)) {}

  // The fragment is copied whole without consulting target.remaining(), so the fragments a test
  // passes must fit the buffer the reader offers. The call that finds no fragment left is counted
  // too.
  std::int64_t read(Buffer& target) override {
    ++reads_;
    if (next_ == fragments_.size()) return 0;
    const std::string& fragment = fragments_[next_++];
    std::copy(fragment.begin(), fragment.end(), target.position());
    target.advance(fragment.size());
    return static_cast<std::int64_t>(fragment.size());
  }
  std::int64_t available() override { return 0; }
  void close() override {}
  int reads() const noexcept { return reads_; }

private:
  std::vector<std::string> fragments_;
  std::size_t next_ = 0;
  int reads_ = 0;
};

// The random test casts the numbers 0 to 6 to this type, so the values must stay contiguous from
// 0; a new operation is drawn there only if that range is widened.
enum class Op { ReadInt, ReadDouble, ReadString, Readln, Read, Skip, Eof };

struct Step {
  Op op;
  std::int64_t n = 0;  // Read, Skip
};

// Whole numbers below 1e21 get a fixed form with ".0", so 1e5 shows as "100000.0" and negative
// zero keeps its sign as "-0.0". Others take the shortest text that reads back, such as "0.25".
// The sign of a NaN comes from signbit, because comparing a NaN with 0 is false either way.
std::string formatDouble(double d) {
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char text[64];
  if (d == std::trunc(d) && std::fabs(d) < 1e21) {
    std::snprintf(text, sizeof text, "%.1f", d);
    return text;
  }
  // to_chars writes no terminating zero, so the string is built from the start and end pointers.
  return {text, std::to_chars(text, text + sizeof text, d).ptr};
}

// The text of a new String, which is released.
std::string textOf(VString* s) {
  // The characters are copied into the returned std::string while `held` still keeps the String
  // alive; the view alone would not outlast it.
  RefPtr<VString> held(s);
  return std::string(held->view());
}

// Long texts are shown by size and a digest.
std::string describe(std::string_view text) {
  // Characters are counted as the bytes that are not of the form 10xxxxxx, so a euro sign adds 3
  // bytes but 1 char. The hash is only comparable within one run of the program, so expected
  // values of long texts must be built with this function and not written out.
  if (text.size() <= 40) return std::string(text);
  std::ostringstream out;
  out << "<" << text.size() << " bytes, "
      << std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; })
      << " chars, " << std::hash<std::string_view>{}(text) << ">";
  return out.str();
}

// One step's result as text, or "error: " and the message.
std::string runStep(VReader& reader, const Step& step) {
  // An error is a result like others, and the next step goes on with the same reader. That is how
  // the cases check where a failed read leaves the input. Exceptions other than ModelerError pass
  // through and fail the test.
  try {
    switch (step.op) {
      case Op::ReadInt: return std::to_string(reader.readInt());
      case Op::ReadDouble: return formatDouble(reader.readDouble());
      case Op::ReadString: return describe(textOf(reader.readString()));
      case Op::Readln: return describe(textOf(reader.readln()));
      case Op::Read: return describe(textOf(reader.read(step.n)));
      case Op::Skip: return std::to_string(reader.skip(step.n));
      case Op::Eof: return reader.eof() ? "true" : "false";
    }
  } catch (const ModelerError& e) {
    return std::string("error: ") + e.what();
  }
  return "?";
}

// The steps share one reader and run in order, each starting where the one before stopped.
std::vector<std::string> runSteps(VReader& reader, const std::vector<Step>& steps) {
  std::vector<std::string> results;
  for (const Step& step : steps) results.push_back(runStep(reader, step));
  return results;
}

class TextReadersTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so no test writes files into a
    // directory that was not made.
    ASSERT_TRUE(dir_.made());
    readerClass_ = newResourceClass<VReader>(modeler_, "io.StreamReader");
    streamClass_ = newClass(modeler_, "io.FileInputStream", &VInputStream::destroyObject);
  }

  RefPtr<VReader> stringReader(std::string_view text) {
    RefPtr<VString> s(VString::fromText(&modeler_.stringClass(), text));
    return RefPtr<VReader>(new VStringReader(readerClass_.get(), *s));
  }
  // A reader over a new file holding `content`.
  RefPtr<VReader> fileReader(std::string_view content, std::string_view charset = "utf-8",
                             bool registered = true) {
    // The counter gives each reader its own file, so a test can hold several readers open with
    // different contents.
    const std::string file = dir_.path("f" + std::to_string(fileCount_++));
    module_test::writeFile(file, content);
    RefPtr<VString> path(VString::fromText(&modeler_.stringClass(), file));
    RefPtr<VInputStream> stream(new VFileInputStream(streamClass_.get(), *path));
    return RefPtr<VReader>(
        new VStreamReader(readerClass_.get(), *stream, decoderFor(charset), registered));
  }
  // Unregistered, so the many readers of the random test do not enter the modeler's list of native
  // resources.
  RefPtr<VReader> trickleReader(std::string content, int maxFragment, unsigned seed) {
    RefPtr<VInputStream> stream(
        new TrickleInputStream(streamClass_.get(), std::move(content), maxFragment, seed));
    return RefPtr<VReader>(
        new VStreamReader(readerClass_.get(), *stream, decoderFor("utf-8"), false));
  }

  // Members are destroyed in reverse order, so the modeler outlives the class handles made from
  // it.
  VModeler modeler_;
  RefPtr<VClass> readerClass_, streamClass_;
  int fileCount_ = 0;
  module_test::TemporaryDirectory dir_{"readers"};  // destroyed first
};

// steps[i] is answered by expected[i]. The vectors are compared whole, so both need the same
// length.
struct ReadCase {
  const char* name;
  std::string text;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// The results also fix how much a read consumes. In "5\nhello" readInt takes the line end too, so
// readln gives "hello" and not an empty line. An unsuitable number is consumed: after "3.5" fails
// as an int, the next readInt gives 7. A token that cannot start a number stays: "Inf" fails as a
// double and is then read as a string.
std::vector<ReadCase> readCases() {
  const std::string tooLarge = "error: Integer is too large to be accurately represented";
  const std::string notInt = "error: Cannot convert the current token to int";
  const std::string notDouble = "error: Cannot convert the current token to double";
  const std::string atEnd = "error: End of file reached.";
  // One byte short of a block, so what follows straddles its end: with "\r\n" appended the CR is
  // the last byte of the first block and the LF opens the second. Likewise kChunk - 3 spaces
  // before "12345" leave "123" in one block and "45" in the next.
  const std::string letters(kChunk - 1, 'a');
  return {
      {"int then eof", "42  \t \n", {{Op::ReadInt}, {Op::Eof}}, {"42", "true"}},
      {"int then line", "5\nhello\n", {{Op::ReadInt}, {Op::Readln}, {Op::Eof}},
       {"5", "hello", "true"}},
      {"int then word", "12abc", {{Op::ReadInt}, {Op::ReadString}}, {"12", "abc"}},
      {"int bounds", "9223372036854775807 -9223372036854775808 +17",
       {{Op::ReadInt}, {Op::ReadInt}, {Op::ReadInt}},
       {"9223372036854775807", "-9223372036854775808", "17"}},
      {"int overflow", "9223372036854775808 9223372036854775808 -9223372036854775809",
       {{Op::ReadInt}, {Op::ReadDouble}, {Op::ReadInt}},
       {tooLarge, "9223372036854775808.0", tooLarge}},
      {"integer digits past the mantissa", "10000000000000000000", {{Op::ReadDouble}},
       {"10000000000000000000.0"}},
      {"double through readInt", "3.5 7", {{Op::ReadInt}, {Op::ReadInt}}, {notInt, "7"}},
      {"fractions", ".5 5. . x", {{Op::ReadDouble}, {Op::ReadDouble}, {Op::ReadDouble},
                                  {Op::ReadString}},
       {"0.5", "5.0", notDouble, "x"}},
      {"exponents", "1e5 2.5E-1 1e 1e+x", {{Op::ReadDouble}, {Op::ReadDouble}, {Op::ReadDouble},
                                           {Op::ReadDouble}, {Op::ReadString}},
       {"100000.0", "0.25", notDouble, notDouble, "x"}},
      {"exponent limits", "1e999 1e-999 -0.0 5", {{Op::ReadDouble}, {Op::ReadDouble},
                                                  {Op::ReadDouble}, {Op::ReadDouble}},
       {"inf", "0.0", "-0.0", "5.0"}},
      {"named values", "inf -inf nan -nan Inf",
       {{Op::ReadDouble}, {Op::ReadDouble}, {Op::ReadDouble}, {Op::ReadDouble},
        {Op::ReadDouble}, {Op::ReadString}},
       {"inf", "-inf", "nan", "-nan", notDouble, "Inf"}},
      {"infinity", "infinity", {{Op::ReadDouble}, {Op::ReadString}}, {"inf", "inity"}},
      {"number ends mid token", "12.5e3x 0x1F -+1",
       {{Op::ReadDouble}, {Op::ReadString}, {Op::ReadInt}, {Op::ReadString}, {Op::ReadInt},
        {Op::ReadInt}},
       {"12500.0", "x", "0", "x1F", notInt, "1"}},
      {"line terminators", "a\r\nb\rc\nd", {{Op::Readln}, {Op::Readln}, {Op::Readln},
                                            {Op::Readln}, {Op::Readln}},
       {"a", "b", "c", "d", atEnd}},
      {"empty lines", "\n\r\n\r", {{Op::Readln}, {Op::Readln}, {Op::Readln}, {Op::Readln}},
       {"", "", "", atEnd}},
      {"readln keeps whitespace", "  x y \n", {{Op::Readln}}, {"  x y "}},
      {"empty input", "",
       {{Op::Eof}, {Op::Readln}, {Op::ReadString}, {Op::ReadInt}, {Op::ReadDouble},
        {Op::Read, 5}, {Op::Skip, 5}},
       {"true", atEnd, atEnd, atEnd, atEnd, "", "0"}},
      {"only whitespace", " \n\t ", {{Op::ReadString}, {Op::Eof}}, {atEnd, "true"}},
      {"characters", "\xC3\xA9" "abc",
       {{Op::Read, 3}, {Op::Read, 10}, {Op::Read, 10}, {Op::Read, 0}},
       {"\xC3\xA9" "ab", "c", "", ""}},
      {"skip", "ab\xE2\x82\xAC" "def",
       {{Op::Skip, 3}, {Op::Read, 2}, {Op::Skip, 10}, {Op::Skip, 0}, {Op::Skip, -1},
        {Op::Read, -1}},
       {"3", "de", "1", "0", "error: Number of characters to skip cannot be negative",
        "error: Number of characters to read cannot be negative"}},
      {"unicode whitespace",
       "\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8y\xC2\x85z a\xE2\x80\x8B" "b",
       {{Op::ReadString}, {Op::ReadString}, {Op::ReadString}, {Op::ReadString}, {Op::Eof}},
       {"x", "y", "z", "a\xE2\x80\x8B" "b", "true"}},
      {"CR LF across a chunk end", letters + "\r\nz",
       {{Op::Readln}, {Op::Readln}, {Op::Readln}}, {describe(letters), "z", atEnd}},
      {"character split at a chunk end", letters + "\xE2\x82\xAC" "b\n",
       {{Op::Readln}, {Op::Eof}}, {describe(letters + "\xE2\x82\xAC" "b"), "true"}},
      {"number split at a chunk end", std::string(kChunk - 3, ' ') + "12345 -6.5e1",
       {{Op::ReadInt}, {Op::ReadDouble}, {Op::Eof}}, {"12345", "-65.0", "true"}},
      {"literal split at a chunk end", std::string(kChunk - 2, ' ') + "infinity",
       {{Op::ReadDouble}, {Op::ReadString}}, {"inf", "inity"}},
  };
}

TEST_F(TextReadersTest, StringAndFileReadersReadTheSame) {
  for (const ReadCase& c : readCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runSteps(*stringReader(c.text), c.steps), c.expected) << "string reader";
    EXPECT_EQ(runSteps(*fileReader(c.text), c.steps), c.expected) << "file reader";
  }
}

// Texts assembled from fragments that exercise every token kind, read with
// random operations: a stream reader fed a few bytes at a time must answer
// exactly as a string reader over the same text.
TEST_F(TextReadersTest, TrickledStreamAgreesWithStringReader) {
  // Pieces are joined without separators, so new tokens arise at the seams: "\r" and "\n" form one
  // line end, "1e5" and "x" a number that stops mid token. The twenty nines exceed 64 bits and
  // provoke the overflow error.
  const char* fragments[] = {"12", "-7", "3.25", "1e5", "inf", "nan", ".", "abc", "x", " ",
                          "  ", "\t", "\n", "\r", "\r\n", "\xC3\xA9", "\xE2\x82\xAC",
                          "\xF0\x9D\x84\x9E", "\xC2\xA0", "\xE3\x80\x80", "99999999999999999999"};
  std::mt19937 rng(1217u);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
  for (int instance = 0; instance < 300; ++instance) {
    std::string text;
    const int length = std::uniform_int_distribution<int>(0, 30)(rng);
    for (int i = 0; i < length; ++i) text += fragments[pick(rng)];
    std::vector<Step> steps;
    for (int i = 0; i < 12; ++i) {
      const auto op = static_cast<Op>(std::uniform_int_distribution<int>(0, 6)(rng));
      // Counts of 0 to 4 keep most of the text for later steps and include the empty read.
      // Operations other than Read and Skip ignore the count.
      steps.push_back({op, std::uniform_int_distribution<std::int64_t>(0, 4)(rng)});
    }
    const int maxFragment = std::uniform_int_distribution<int>(1, 7)(rng);
    const std::vector<std::string> expected = runSteps(*stringReader(text), steps);
    const std::vector<std::string> actual =
        runSteps(*trickleReader(text, maxFragment, static_cast<unsigned>(instance)), steps);
    // Only the first disagreement is reported, with its text, fragment size and steps as
    // operation/count pairs, enough to replay it.
    if (actual != expected) {
      std::ostringstream shown;
      for (const Step& s : steps) shown << static_cast<int>(s.op) << "/" << s.n << " ";
      ADD_FAILURE() << "instance " << instance << " text '" << text << "' fragments of at most "
                    << maxFragment << " bytes, steps " << shown.str();
      EXPECT_EQ(actual, expected);
      return;
    }
  }
}

TEST_F(TextReadersTest, DecodedTextIsReturnedWithoutWaitingForTheStream) {
  // In iso-8859-1 each byte E9 becomes two bytes of text, so the first
  // fragment does not fit the character buffer at once: its rest is decoded
  // by the next refill, which must not ask the stream for the next line.
  const std::string accents(40000, '\xE9');
  // The plain pointer is kept for reads(); the RefPtr below keeps the object alive until the test
  // ends.
  auto* fragments = new FragmentInputStream(streamClass_.get(), {accents + "\n", "next\n"});
  RefPtr<VInputStream> stream(fragments);
  RefPtr<VReader> reader(
      new VStreamReader(readerClass_.get(), *stream, decoderFor("iso-8859-1"), false));
  std::string expected;
  for (std::size_t i = 0; i < accents.size(); ++i) expected += "\xC3\xA9";
  EXPECT_EQ(textOf(reader->readln()), expected);
  // One read already delivered the whole first line with its line end, so a second one here would
  // mean that readln could block on a pipe although its answer was at hand.
  EXPECT_EQ(fragments->reads(), 1);
  EXPECT_EQ(textOf(reader->readln()), "next");
  EXPECT_EQ(fragments->reads(), 2);
  EXPECT_TRUE(reader->eof());
}

TEST_F(TextReadersTest, WhitespaceIsTheWhiteSpaceProperty) {
  const std::uint32_t spaces[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680,
                                  0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  // Mostly direct neighbours of the spaces, such as 84 and 86 around 85, so a range that is off by
  // one shows. 180E, 200B, 2060 and FEFF are invisible but lack the property, and 110000 lies just
  // past the last code point.
  const std::uint32_t others[] = {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1,
                                  0x180E, 0x200B, 0x2027, 0x202A, 0x2060, 0xFEFF, 0x3001,
                                  0x110000};
  for (std::uint32_t c : spaces) EXPECT_TRUE(isWhiteSpaceCodePoint(c)) << std::hex << c;
  for (std::uint32_t c : others) EXPECT_FALSE(isWhiteSpaceCodePoint(c)) << std::hex << c;
}

// The two kinds differ once closed: a string reader behaves as if at its end, while a stream
// reader raises an error from each operation tried here, eof() included.
TEST_F(TextReadersTest, CloseEndsTheInput) {
  RefPtr<VReader> text = stringReader("a\nb");
  EXPECT_EQ(textOf(text->readln()), "a");
  text->close();
  EXPECT_TRUE(text->eof());
  EXPECT_EQ(messageOf([&] { text->readln(); }), "End of file reached.");

  RefPtr<VReader> file = fileReader("a\nb");
  EXPECT_EQ(textOf(file->readln()), "a");
  file->close();
  file->close();  // a second close does nothing
  // The cast is valid because fileReader always builds a VStreamReader.
  auto& stream = static_cast<VStreamReader&>(*file);
  EXPECT_FALSE(stream.isOpen());
  EXPECT_EQ(stream.stream(), nullptr);
  EXPECT_EQ(messageOf([&] { file->readln(); }), "Stream is closed");
  EXPECT_EQ(messageOf([&] { file->eof(); }), "Stream is closed");
  EXPECT_EQ(messageOf([&] { file->readInt(); }), "Stream is closed");
  Buffer into(readerClass_.get(), 8);
  EXPECT_EQ(messageOf([&] { file->readInto(into); }), "Stream is closed");
}

TEST_F(TextReadersTest, RegisteredReaderIsANativeResourceUntilClosed) {
  RefPtr<VReader> registered = fileReader("x\ny\n");
  RefPtr<VReader> unregistered = fileReader("z\n", "utf-8", false);
  // Two readers are open but the count is 1, so the unregistered one is left out. It also still
  // reads after closeNativeResources.
  ASSERT_EQ(modeler_.nativeResourceCount(), 1u);
  EXPECT_EQ(textOf(registered->readln()), "x");
  modeler_.closeNativeResources(1);
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);
  EXPECT_EQ(messageOf([&] { registered->readln(); }), "Stream is closed");
  EXPECT_EQ(textOf(unregistered->readln()), "z");

  RefPtr<VReader> closedByHand = fileReader("1");
  ASSERT_EQ(modeler_.nativeResourceCount(), 1u);
  closedByHand->close();
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);

  // The temporary dies at the end of this statement, so its destruction has to take it off the
  // list; otherwise the count would stay at 1.
  fileReader("2");  // destroyed at once, still open
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);
}

// Goes through the class's enter and exit operations instead of close(); exit must both end the
// registration and close the stream.
TEST_F(TextReadersTest, ResourceOperationsCloseTheReader) {
  RefPtr<VReader> reader = fileReader("abc");
  EXPECT_TRUE(readerClass_->ops().enter(reader.get()));
  EXPECT_TRUE(readerClass_->ops().exit(reader.get()));
  EXPECT_EQ(modeler_.nativeResourceCount(), 0u);
  EXPECT_EQ(messageOf([&] { reader->read(1); }), "Stream is closed");
}

TEST_F(TextReadersTest, MalformedInputRaisesTheDecoderError) {
  const std::string message = "Unmappable or illegal character for charset UTF-8.";
  RefPtr<VReader> bad = fileReader("ab\xFF" "cd\n");
  EXPECT_EQ(messageOf([&] { bad->readln(); }), message);

  // An incomplete character at the very end of the input.
  RefPtr<VReader> cut = fileReader("ab\xE2\x82");
  EXPECT_EQ(messageOf([&] { cut->readln(); }), message);

  // The same bytes are text in a single-byte charset.
  RefPtr<VReader> latin = fileReader("ab\xFF" "cd\n", "iso-8859-1");
  EXPECT_EQ(textOf(latin->readln()), "ab\xC3\xBF" "cd");
}

TEST_F(TextReadersTest, FileInOtherCharsetsDecodesToInternalText) {
  // The explicit length of 12 is needed because the zero bytes would end a C string early. The
  // literal is split after each "\0" since a digit right behind it would join the escape: "\02" is
  // one byte. FF FE marks little-endian order, and AC 20 is the euro sign.
  RefPtr<VReader> wide = fileReader(std::string("\xFF\xFE" "4\0" "2\0" " \0" "\xAC\x20" "\n\0", 12),
                                    "utf-16");
  EXPECT_EQ(wide->readInt(), 42);
  EXPECT_EQ(textOf(wide->readln()), "\xE2\x82\xAC");
  EXPECT_TRUE(wide->eof());
}

TEST_F(TextReadersTest, ReadIntoMovesBytesInBulk) {
  // Pending text is copied first, even when the copy ends inside a character.
  RefPtr<VReader> text = stringReader("h\xC3\xA9llo");
  Buffer small(readerClass_.get(), 2);
  EXPECT_EQ(text->readInto(small), 2);
  EXPECT_EQ(std::string(small.start(), 2), "h\xC3");
  // The bulk copy took "h" and the first byte of the two-byte character, so its second byte is
  // left alone and read(1) returns it as one character.
  EXPECT_EQ(textOf(text->read(1)), "\xA9");

  // An empty character buffer makes the stream reader decode straight into
  // the caller's buffer.
  const std::string line(kChunk - 1, 'q');
  RefPtr<VReader> file = fileReader(line + "\n" + "tail");
  EXPECT_EQ(textOf(file->readln()), line);
  std::string rest;
  Buffer into(readerClass_.get(), 3);
  // A result of 0 means the end of the input. Clearing the buffer each round gives the next call
  // room again and makes position() - start() equal to that call's count alone.
  for (std::int64_t n; (n = file->readInto(into)) != 0;) {
    EXPECT_EQ(n, into.position() - into.start());
    rest.append(into.start(), static_cast<std::size_t>(n));
    into.clear();
  }
  EXPECT_EQ(rest, "tail");
  EXPECT_TRUE(file->eof());
}

}  // namespace
}  // namespace vorlan
