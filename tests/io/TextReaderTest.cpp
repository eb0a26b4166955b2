// The text reader: every token kind read back from the writer, doubles
// kept bit for bit, the accepted number and separator forms, every message,
// truncated, changed and hostile input, and input delivered in small chunks.
#include "io/TextReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <istream>
#include <limits>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "io/TextWriter.h"

namespace vorlan {
namespace text_reader_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// A stream buffer that hands out at most `chunk` bytes per bulk read, so
// that every token also crosses the reader's buffer refills.
class ChunkedBuffer : public std::streambuf {
public:
  // The chunk must be at least 1: with 0 the first read would return nothing and look like the end
  // of the input.
  ChunkedBuffer(std::string data, std::size_t chunk) : data_(std::move(data)), chunk_(chunk) {}

protected:
  // Returns the smallest of the requested count, the chunk and what is left. With 12 bytes and a
  // chunk of 5, large reads give 5, 5, 2 and then 0, so a short count is not yet the end. Only
  // bulk reads work: to a single-character read the base class reports the end of the input.
  std::streamsize xsgetn(char* out, std::streamsize count) override {
    // next_ never passes the size, so the subtraction cannot wrap, and at the end the copy is
    // valid and moves nothing.
    const std::size_t n = std::min({static_cast<std::size_t>(count), chunk_, data_.size() - next_});
    data_.copy(out, n, next_);
    next_ += n;
    return static_cast<std::streamsize>(n);
  }

private:
  std::string data_;
  std::size_t chunk_;
  std::size_t next_ = 0;
};

// A document text read through a stream that delivers it in chunks.
class Input {
public:
  // The stream keeps a pointer to buffer_, which is declared first and therefore destroyed last. A
  // reader made on stream() must not outlive this object.
  Input(std::string text, std::size_t chunk) : buffer_(std::move(text), chunk), stream_(&buffer_) {}
  std::istream& stream() { return stream_; }

private:
  ChunkedBuffer buffer_;
  std::istream stream_;
};

constexpr std::size_t kWholeInput = std::numeric_limits<std::size_t>::max();

std::string withHeader(const std::string& body) { return std::string(TextWriter::kHeader) + body; }

// The header comes from a separate static call ahead of the writer's own output. The text is taken
// while the writer is still alive, so everything must have reached the stream by then.
std::string writtenDocument(const std::function<void(TextWriter&)>& write) {
  std::ostringstream out;
  TextWriter::writeHeader(out);
  TextWriter writer(out);
  write(writer);
  return out.str();
}

// Reads and discards the whole document.
void readThrough(TextReader& reader) {
  // One skip takes the outermost map with everything in it, so only the end may follow.
  reader.skip();
  reader.expectEnd();
}

// The message of the FileError that `read` throws on a reader over `text`
// (construction included), or "" when it reads without error.
std::string failureOf(const std::string& text, const std::function<void(TextReader&)>& read,
                      std::size_t chunk = kWholeInput) {
  Input input(text, chunk);
  // Only FileError becomes a message. Another kind of exception leaves this function and fails the
  // test, which is what the tests on damaged input rely on.
  try {
    TextReader reader(input.stream());
    read(reader);
  } catch (const FileError& e) {
    return e.what();
  }
  return "";
}

// A message one of the reader's own checks gives.
bool isReaderMessage(const std::string& message) {
  return message.starts_with("At line ") || message == "Cannot discard an invalid token" ||
         message == "EOF is expected but a token was found." ||
         message == "The provided file is not recognized (wrong magic number)";
}

void expectSameDouble(double expected, double actual, const std::string& label) {
  // A NaN is matched by kind alone, without its sign or payload. Other values must agree in every
  // bit, so 0.0 and -0.0 differ.
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << label << ": " << actual;
  } else {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(expected), std::bit_cast<std::uint64_t>(actual))
        << label << ": expected " << expected << ", got " << actual;
  }
}

// One value of every kind a writer writes, and how it reads back.
struct ValueCase {
  const char* label;
  // The kind the reader reports. The text keeps no integer width, so a char, an int and a long all
  // come back as Int64.
  TokenKind token;
  std::function<void(CVMWriter&)> write;
  // Must consume exactly one value, since the chunk test writes two in a row and calls this for
  // each.
  std::function<void(TextReader&)> read;
};

// The width queries are range checks on the parsed number: -128 passes as char, int and long long,
// while 200 is no char and the smallest 64-bit integer is no int. The double 3.0 has to come back
// as a double and not as the integer 3. The empty map takes part as well, although isValue is
// false for it.
std::vector<ValueCase> valueCases() {
  return {
      {"true", TokenKind::True, [](CVMWriter& w) { w.writeTrue(); },
       [](TextReader& r) {
         EXPECT_TRUE(r.isBool() && r.isTrue() && !r.isFalse() && r.isValue());
         r.readTrue();
       }},
      {"false", TokenKind::False, [](CVMWriter& w) { w.writeBool(false); },
       [](TextReader& r) {
         EXPECT_TRUE(r.isBool() && r.isFalse());
         EXPECT_FALSE(r.readBool());
       }},
      {"nil", TokenKind::Nil, [](CVMWriter& w) { w.writeNil(); },
       [](TextReader& r) {
         EXPECT_TRUE(r.isNil() && r.isValue());
         r.readNil();
       }},
      {"char", TokenKind::Int64, [](CVMWriter& w) { w.writeChar(-128); },
       [](TextReader& r) {
         EXPECT_TRUE(r.isChar() && r.isInt() && r.isLongLong() && !r.isDouble());
         EXPECT_EQ(-128, r.readChar());
       }},
      {"int 200", TokenKind::Int64, [](CVMWriter& w) { w.writeInt(200); },
       [](TextReader& r) {
         EXPECT_FALSE(r.isChar());
         EXPECT_TRUE(r.isInt() && r.isLong());
         EXPECT_EQ(200, r.readInt());
       }},
      {"long", TokenKind::Int64,
       [](CVMWriter& w) { w.writeLong(std::numeric_limits<std::int32_t>::min()); },
       [](TextReader& r) { EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), r.readLong()); }},
      {"long long min", TokenKind::Int64, [](CVMWriter& w) { w.writeLongLong(kInt64Min); },
       [](TextReader& r) {
         EXPECT_FALSE(r.isInt());
         EXPECT_EQ(kInt64Min, r.readLongLong());
       }},
      {"long long max", TokenKind::Int64, [](CVMWriter& w) { w.writeLongLong(kInt64Max); },
       [](TextReader& r) { EXPECT_EQ(kInt64Max, r.readLongLong()); }},
      {"double 3.0", TokenKind::Double, [](CVMWriter& w) { w.writeDouble(3.0); },
       [](TextReader& r) {
         EXPECT_TRUE(r.isDouble() && !r.isLongLong() && r.isValue());
         EXPECT_EQ(3.0, r.readDouble());
       }},
      {"double -0.0", TokenKind::Double, [](CVMWriter& w) { w.writeDouble(-0.0); },
       [](TextReader& r) { expectSameDouble(-0.0, r.readDouble(), "-0.0"); }},
      {"string", TokenKind::StringLiteral,
       [](CVMWriter& w) { w.writeString("a \"quoted\" C:\\path\r\n\xc3\xa9"); },
       [](TextReader& r) {
         EXPECT_TRUE(r.isString() && r.isValue() && !r.isProperty());
         EXPECT_EQ("a \"quoted\" C:\\path\r\n\xc3\xa9", r.readString());
       }},
      {"string id", TokenKind::StringLiteral,
       [](CVMWriter& w) { w.writeStringId(w.declareString("min\"imize\\")); },
       [](TextReader& r) { EXPECT_EQ("min\"imize\\", r.readString()); }},
      {"empty string", TokenKind::StringLiteral, [](CVMWriter& w) { w.writeString(""); },
       [](TextReader& r) { EXPECT_EQ("", r.readString()); }},
      {"empty map", TokenKind::MapBegin,
       [](CVMWriter& w) {
         w.beginMap();
         w.endMap();
       },
       [](TextReader& r) {
         EXPECT_TRUE(r.isMapBegin() && !r.isValue());
         r.readMapBegin();
         EXPECT_TRUE(r.isMapEnd() && !r.isValue());
         r.readMapEnd();
       }},
  };
}

// The parameter is the largest number of bytes that one read of the stream delivers.
class TextReaderChunkTest : public ::testing::TestWithParam<std::size_t> {};

// Each value is written as a property's value and as a bare value; the
// property name holds the characters that need escaping.
TEST_P(TextReaderChunkTest, ReadsBackEveryTokenKindTheWriterWrites) {
  const std::string name = "na\"me\\ with\nline end";
  for (const ValueCase& c : valueCases()) {
    const std::string text = writtenDocument([&](TextWriter& w) {
      w.beginMap();
      writePropertyName(w, name);
      // The first copy belongs to the property and the second stands bare in the same map, which
      // may mix the two.
      c.write(w);
      c.write(w);
      w.endMap();
    });
    SCOPED_TRACE(c.label);
    Input input(text, GetParam());
    TextReader reader(input.stream());
    reader.readMapBegin();
    EXPECT_TRUE(reader.isProperty() && reader.isProperty(name) && !reader.isProperty("name"));
    EXPECT_FALSE(reader.isValue());
    EXPECT_EQ(TokenKind::PropertyLiteral, reader.token());
    EXPECT_EQ(name, reader.readProperty());
    EXPECT_EQ(c.token, reader.token());
    c.read(reader);
    EXPECT_EQ(c.token, reader.token());
    c.read(reader);
    reader.readMapEnd();
    EXPECT_FALSE(reader.hasToken());
    // The end of the input has a token kind of its own, although hasToken is false there.
    EXPECT_EQ(TokenKind::End, reader.token());
    reader.expectEnd();
  }
}

// Tricky values and random bit patterns (a fixed seed) round-trip bit for
// bit; the document is long enough to cross many buffer refills.
TEST_P(TextReaderChunkTest, KeepsEveryDoubleExactly) {
  // The fixed values sit at the edges of the format: both zeros, the neighbours of 1, 2^53 and the
  // integer below it, the largest double, the smallest normal and subnormal ones, the infinities
  // and NaN.
  std::vector<double> values = {
      0.0, -0.0, 1.0, 2.0, 0.1, -0.1, 0.2, 0.3, 0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0, 1e300,
      -1e300, 1e21, 1e22, 1e23, 1e-7, 123456.7, 9007199254740991.0, 9007199254740992.0,
      std::nextafter(1.0, 2.0), std::nextafter(1.0, 0.0), std::numeric_limits<double>::max(),
      std::numeric_limits<double>::lowest(), std::numeric_limits<double>::min(),
      std::nextafter(std::numeric_limits<double>::min(), 0.0),
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      std::numeric_limits<double>::epsilon(), 2.2250738585072011e-308, 5e-324, 1.7e308, kInf,
      -kInf, kNaN};
  std::mt19937_64 random(20261217);
  while (values.size() < 20000) {
    const double x = std::bit_cast<double>(random());
    // Random NaNs are dropped, because their payload is not compared; the list above already has
    // one NaN.
    if (!std::isnan(x)) values.push_back(x);
  }
  const std::string text = writtenDocument([&](TextWriter& w) {
    w.beginMap();
    for (double x : values) w.writeDouble(x);
    w.endMap();
  });
  // Guards the test itself: a document of 262144 bytes or less would cross too few refills to
  // prove much.
  ASSERT_GT(text.size(), std::size_t{4} * 65536);
  // The odd size drifts against a power-of-two buffer, so the breaks fall at changing places
  // inside the numbers.
  Input input(text, GetParam() == 1 ? 4093 : GetParam());  // bytes one at a time take too long
  TextReader reader(input.stream());
  reader.readMapBegin();
  for (double x : values) {
    ASSERT_TRUE(reader.isDouble()) << "before " << x;
    expectSameDouble(x, reader.readDouble(), std::to_string(x));
  }
  reader.readMapEnd();
  reader.expectEnd();
}

TEST_P(TextReaderChunkTest, KeepsLongStringsAcrossBufferRefills) {
  std::string longText;
  for (int i = 0; longText.size() < 3 * 65536; ++i) {
    // Each line has quotes, a backslash, a two-byte character and a line feed, so a refill can
    // also fall inside an escape or a character.
    longText += "line " + std::to_string(i) + " \"quoted\" \\ caf\xc3\xa9\n";
  }
  const std::string text = writtenDocument([&](TextWriter& w) {
    w.beginMap();
    // A name is told from a string by the equals sign after its closing quote, so the whole long
    // text has to be kept until that sign is seen.
    writePropertyName(w, longText);
    w.writeString(longText);
    w.endMap();
  });
  Input input(text, GetParam() == 1 ? 4093 : GetParam());
  TextReader reader(input.stream());
  reader.readMapBegin();
  EXPECT_EQ(longText, reader.readProperty());
  EXPECT_EQ(longText, reader.readString());
  reader.readMapEnd();
  reader.expectEnd();
}

// Every proper prefix of a document fails with a reader message; the whole
// document reads.
TEST_P(TextReaderChunkTest, RefusesEveryTruncationWithAReaderMessage) {
  const std::string text = writtenDocument([](TextWriter& w) {
    w.beginMap();
    writePropertyName(w, "info");
    w.beginMap();
    writePropertyName(w, "name \"x\"\n");
    w.writeString("v\\al\nue");
    w.endMap();
    writePropertyName(w, "values");
    w.beginMap();
    for (const ValueCase& c : valueCases()) c.write(w);
    w.writeDouble(0.1);
    w.writeDouble(-kInf);
    w.writeDouble(kNaN);
    w.writeLongLong(-1234567890123);
    w.endMap();
    w.endMap();
  });
  // Without this check, a document refused as a whole would let its prefixes pass for the wrong
  // reason.
  ASSERT_EQ("", failureOf(text, readThrough, GetParam()));
  // Runs from the empty text to one byte short. Losing only the last byte must fail too, so the
  // document has to end on its closing brace: trailing whitespace could be cut without effect.
  // Prefixes that end inside the header fail as not recognized.
  for (std::size_t size = 0; size < text.size(); ++size) {
    const std::string message = failureOf(text.substr(0, size), readThrough, GetParam());
    EXPECT_TRUE(isReaderMessage(message))
        << "prefix of " << size << " bytes: \"" << message << "\"";
  }
}

// A chunk of 1 puts a break between every two bytes, 5 splits the longer tokens, and the last
// leaves the input whole.
INSTANTIATE_TEST_SUITE_P(Chunks, TextReaderChunkTest,
                         ::testing::Values(std::size_t{1}, std::size_t{5}, kWholeInput));

struct NumberCase {
  std::string text;
  TokenKind token;
  // Compared only when the token is Int64, as value is only when it is Double; the other one keeps
  // its default.
  std::int64_t integer = 0;
  double value = 0.0;
};

TEST(TextReaderTest, ReadsNumbersAsIntegersOrExactDoubles) {
  // 401 digits, or 10 to the power 400. With a fraction it is a double beyond the largest one and
  // reads as infinity.
  const std::string hugeDigits = "1" + std::string(400, '0');
  // 10 to the power -1001, far below the smallest subnormal double, so it reads as 0.0.
  const std::string tinyFraction = "0." + std::string(1000, '0') + "1";
  // Digits with an optional sign make an integer; a point, an exponent or one of the words makes a
  // double. So 9223372036854775808, too large as an integer, reads with .0 after it. Doubles round
  // to the nearest: 1.7976931348623159e308 lies more than halfway past the largest double and
  // becomes infinity, and -1e-400 becomes -0.0. A double out of range is no error, even when its
  // exponent does not fit in 64 bits.
  const std::vector<NumberCase> cases = {
      {"3", TokenKind::Int64, 3},
      {"+7", TokenKind::Int64, 7},
      {"-7", TokenKind::Int64, -7},
      {"007", TokenKind::Int64, 7},
      {"9223372036854775807", TokenKind::Int64, kInt64Max},
      {"-9223372036854775808", TokenKind::Int64, kInt64Min},
      {"3.0", TokenKind::Double, 0, 3.0},
      {"-0.0", TokenKind::Double, 0, -0.0},
      {"1.", TokenKind::Double, 0, 1.0},
      {"1E3", TokenKind::Double, 0, 1000.0},
      {"1.e2", TokenKind::Double, 0, 100.0},
      {"-2.5e-3", TokenKind::Double, 0, -2.5e-3},
      {"+1e+21", TokenKind::Double, 0, 1e21},
      {"9223372036854775808.0", TokenKind::Double, 0, 9223372036854775808.0},
      {"0.1", TokenKind::Double, 0, 0.1},
      {"0.30000000000000004", TokenKind::Double, 0, 0.1 + 0.2},
      {"0.1000000000000000000000000000001", TokenKind::Double, 0, 0.1},
      {"2.2250738585072011e-308", TokenKind::Double, 0, 2.2250738585072011e-308},
      {"4.9e-324", TokenKind::Double, 0, std::numeric_limits<double>::denorm_min()},
      {"1.7976931348623157e308", TokenKind::Double, 0, std::numeric_limits<double>::max()},
      {"1.7976931348623159e308", TokenKind::Double, 0, kInf},
      {"1e400", TokenKind::Double, 0, kInf},
      {"-1e400", TokenKind::Double, 0, -kInf},
      {"1e-400", TokenKind::Double, 0, 0.0},
      {"-1e-400", TokenKind::Double, 0, -0.0},
      {"1e99999999999999999999", TokenKind::Double, 0, kInf},
      {hugeDigits + ".5", TokenKind::Double, 0, kInf},
      {tinyFraction, TokenKind::Double, 0, 0.0},
      {"inf", TokenKind::Double, 0, kInf},
      {"+inf", TokenKind::Double, 0, kInf},
      {"-inf", TokenKind::Double, 0, -kInf},
      {"nan", TokenKind::Double, 0, kNaN},
      {"+nan", TokenKind::Double, 0, kNaN},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::istringstream in(withHeader("{" + c.text + "}"));
    TextReader reader(in);
    reader.readMapBegin();
    ASSERT_EQ(c.token, reader.token());
    if (c.token == TokenKind::Int64) {
      EXPECT_EQ(c.integer, reader.readLongLong());
    } else {
      expectSameDouble(c.value, reader.readDouble(), c.text.substr(0, 40));
    }
    // The number has to end exactly at the brace, with no character left over.
    EXPECT_TRUE(reader.isMapEnd());
  }
}

TEST(TextReaderTest, ReadsMinusNanWithItsSignBit) {
  std::istringstream in(withHeader("{-nan}"));
  TextReader reader(in);
  reader.readMapBegin();
  const double value = reader.readDouble();
  EXPECT_TRUE(std::isnan(value));
  // expectSameDouble ignores the sign of a NaN, so this form is checked apart from the table of
  // numbers.
  EXPECT_TRUE(std::signbit(value));
}

TEST(TextReaderTest, AcceptsEveryEscapeAndRawLineFeedsInStrings) {
  std::istringstream in(withHeader("{\"\\\"\\'\\\\\\b\\f\\n\\r\\t\",\"a\nb\"}"));
  TextReader reader(in);
  reader.readMapBegin();
  // The escaped n in the first string is two characters of text and no line feed, so the count
  // stays at 2.
  EXPECT_EQ(2, reader.line());
  EXPECT_EQ("\"'\\\b\f\n\r\t", reader.readString());
  EXPECT_EQ("a\nb", reader.readString());
  EXPECT_EQ(3, reader.line());  // the raw line feed was counted
  reader.readMapEnd();
}

// Commas and whitespace may be repeated or left out between tokens; a
// property's equals sign may follow its name after whitespace.
TEST(TextReaderTest, TakesCommasAndWhitespaceAnywhereBetweenTokens) {
  std::istringstream in(withHeader(",\t{,,1,,2 3\v\f\r\n4,\"k\" \n = 5 {}{\"s\" , \"t\" }},, \n"));
  TextReader reader(in);
  reader.readMapBegin();
  for (std::int32_t expected : {1, 2, 3, 4}) EXPECT_EQ(expected, reader.readInt());
  // The carriage return and line feed count as one line, and the line feed before the equals sign
  // is not counted yet.
  EXPECT_EQ(3, reader.line());
  reader.readProperty("k");
  EXPECT_EQ(5, reader.readInt());
  EXPECT_EQ(4, reader.line());
  reader.readMapBegin();
  reader.readMapEnd();
  reader.readMapBegin();
  EXPECT_EQ("s", reader.readString());
  EXPECT_EQ("t", reader.readString());
  reader.readMapEnd();
  reader.readMapEnd();
  EXPECT_FALSE(reader.hasToken());
  reader.expectEnd();
}

struct HeaderCase {
  std::string text;
  std::string message;
};

TEST(TextReaderTest, ChecksTheHeader) {
  const std::string wrong = "The provided file is not recognized (wrong magic number)";
  const std::string newer =
      "This file was saved with a more recent version of Vorlan Optimizer and cannot be read.";
  // The line feed after the header may be missing. The two digits are a version: 00 and non-digits
  // are not recognized, 01 is read, and 02 and above get the message about a newer version. Letter
  // case and the closing bracket matter, and a header cut short counts as not recognized, not as
  // an unexpected end of file.
  const std::vector<HeaderCase> cases = {
      {"<CVM01>\n{}", ""},
      {"<CVM01>{}", ""},
      {"", wrong},
      {"<CVM01", wrong},
      {"<CVB01>\n{}", wrong},
      {"<cvm01>\n{}", wrong},
      {"<CVM00>\n{}", wrong},
      {"<CVMx1>\n{}", wrong},
      {"<CVM01]\n{}", wrong},
      {"<CVM02>\n{}", newer},
      {"<CVM99>\n{}", newer},
  };
  for (const HeaderCase& c : cases) {
    EXPECT_EQ(c.message, failureOf(c.text, readThrough)) << c.text;
  }
}

struct FailureCase {
  std::string body;  // after the header line, so the first map is on line 2
  std::function<void(TextReader&)> read;
  // Empty when the body has to read without error.
  std::string message;
};

void readAll(TextReader& reader) { readThrough(reader); }

TEST(TextReaderTest, RefusesMalformedTokensWithTheirLine) {
  // A sign or digit starts a number, and a number that fails gets one message, whether it is too
  // large by one, has no digits, as in -x, or has none in its exponent, as in 1e. Words are
  // matched letter by letter, so nix fails at the x and infinity at the i after inf. After a
  // string, whitespace alone does not separate it from a number. A number may stop where the input
  // stops, so {1 fails only when skip meets the end inside an open map.
  const std::vector<FailureCase> cases = {
      {"{9223372036854775808}", readAll, "At line 2: integer is too large"},
      {"{-9223372036854775809}", readAll, "At line 2: integer is too large"},
      {"{99999999999999999999}", readAll, "At line 2: integer is too large"},
      {"{-x}", readAll, "At line 2: integer is too large"},
      {"{+}", readAll, "At line 2: integer is too large"},
      {"{-in}", readAll, "At line 2: integer is too large"},
      {"{1e}", readAll, "At line 2: integer is too large"},
      {"{1e+}", readAll, "At line 2: integer is too large"},
      {"{-.e5}", readAll, "At line 2: integer is too large"},
      {"{nix}", readAll, "At line 2: unexpected character x"},
      {"{nox}", readAll, "At line 2: unexpected character o"},
      {"{trux}", readAll, "At line 2: unexpected character x"},
      {"{infinity}", readAll, "At line 2: unexpected character i"},
      {"{.5}", readAll, "At line 2: unexpected character ."},
      {"{1}@", readAll, "At line 2: unexpected character @"},
      {"\n\n{\"a\"{}}", readAll, "At line 4: unexpected character {"},
      {"{\"a\" 1}", readAll, "At line 2: unexpected character 1"},
      {"{\"a\\q\"}", readAll, "At line 2: unexpected character q"},
      {"{\"two\nlines\" x}", readAll, "At line 3: unexpected character x"},
      {"{\"abc", readAll, "At line 2: unexpected end of file"},
      {"{\"abc\\", readAll, "At line 2: unexpected end of file"},
      {"{\"abc\"\n", readAll, "At line 3: unexpected end of file"},
      {"{tr", readAll, "At line 2: unexpected end of file"},
      {"{n", readAll, "At line 2: unexpected end of file"},
      {"{1", readAll, "Cannot discard an invalid token"},
      {"{}}", readAll, "EOF is expected but a token was found."},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(c.message, failureOf(withHeader(c.body), c.read)) << c.body;
  }
}

// An unexpected character is named as the text holds it when its bytes are
// one well-formed UTF-8 character, else by its first byte in hex, also when
// the character straddles a refill of the reader's buffer.
TEST(TextReaderTest, NamesAnUnexpectedCharacterInValidUtf8) {
  struct Case {
    std::string body;
    // How the message ends: the character's own bytes, or 0x and two hex digits.
    std::string named;
  };
  // C3 calls for one continuation byte, which an opening parenthesis is not, and F0 calls for
  // three, of which the input holds two. In both cases only the lead byte is named.
  const Case cases[] = {
      {"{nix}", "x"},
      {"{\xC3\xA9}", "\xC3\xA9"},                    // U+00E9
      {"{\"a\"=\xF0\x9F\x98\x80}", "\xF0\x9F\x98\x80"},  // U+1F600, four bytes
      {"\xEF\xBB\xBF{}", "\xEF\xBB\xBF"},              // U+FEFF, a byte-order mark
      {"{\"a\" \xC3\xA9}", "\xC3\xA9"},               // after a string
      {"{\"a\\\xC3\xA9\"}", "\xC3\xA9"},              // an escape
      {"{tr\xC3\xA9}", "\xC3\xA9"},                  // inside a word
      {"{\xFF}", "0xFF"},                           // never in UTF-8
      {"{\xC3(}", "0xC3"},                          // a lead byte without its follower
      {"{\xF0\x9F\x98", "0xF0"},                    // cut short by the end of the input
  };
  // In chunks of 1 and 2 a multi-byte character arrives in pieces, and the message has to match
  // that of the whole input.
  for (const std::size_t chunk : {kWholeInput, std::size_t{1}, std::size_t{2}}) {
    for (const Case& c : cases) {
      EXPECT_EQ(failureOf(withHeader(c.body), readAll, chunk), "At line 2: unexpected character " + c.named)
          << c.body << " in chunks of " << chunk;
    }
  }
}

// A failed read names what it expected and leaves the reader on the token.
TEST(TextReaderTest, RefusesAnUnexpectedTokenNamingTheExpectedOne) {
  // Opens the map first, so that read starts on the first token inside it. The function is
  // captured by value, because the returned one is stored in the table and runs after this
  // parameter is gone.
  const auto inMap = [](std::function<void(TextReader&)> read) {
    return [read](TextReader& r) {
      r.readMapBegin();
      read(r);
    };
  };
  // The skip uses up the whole document, so read starts at the end of the input.
  const auto afterTheEnd = [](std::function<void(TextReader&)> read) {
    return [read](TextReader& r) {
      r.skip();
      read(r);
    };
  };
  // The kind must match: 1 is not given out as a double, so any conversion is left to the caller.
  // For integers the range decides: 200 is above 127, and 3000000000 is above 2147483647, the
  // limit of int and long alike. skipValue takes neither a map nor a property, where skip takes
  // both; skip in turn refuses a closing brace and the end of the input. The line is that of the
  // refused token, so line feeds before it count.
  const std::vector<FailureCase> cases = {
      {"{1}", inMap([](TextReader& r) { r.readDouble(); }),
       "At line 2: unexpected token, expecting 'double'"},
      {"{1.5}", inMap([](TextReader& r) { r.readLongLong(); }),
       "At line 2: unexpected token, expecting 'long long'"},
      {"{200}", inMap([](TextReader& r) { r.readChar(); }),
       "At line 2: unexpected token, expecting 'char'"},
      {"{3000000000}", inMap([](TextReader& r) { r.readInt(); }),
       "At line 2: unexpected token, expecting 'int'"},
      {"{3000000000}", inMap([](TextReader& r) { r.readLong(); }),
       "At line 2: unexpected token, expecting 'long'"},
      {"{1}", inMap([](TextReader& r) { r.readString(); }),
       "At line 2: unexpected token, expecting 'string'"},
      {"{\"p\"=1}", inMap([](TextReader& r) { r.readString(); }),
       "At line 2: unexpected token, expecting 'string'"},
      {"{nil}", inMap([](TextReader& r) { r.readBool(); }),
       "At line 2: unexpected token, expecting 'bool'"},
      {"{false}", inMap([](TextReader& r) { r.readTrue(); }),
       "At line 2: unexpected token, expecting 'true'"},
      {"{true}", inMap([](TextReader& r) { r.readFalse(); }),
       "At line 2: unexpected token, expecting 'false'"},
      {"{0}", inMap([](TextReader& r) { r.readNil(); }),
       "At line 2: unexpected token, expecting 'nil'"},
      {"{\"v\"}", inMap([](TextReader& r) { r.readProperty(); }),
       "At line 2: unexpected token, expecting 'property'"},
      {"{\"v\"}", inMap([](TextReader& r) { r.readProperty("v"); }),
       "At line 2: unexpected token, expecting 'property'"},
      {"{\n\"b\"=1}", inMap([](TextReader& r) { r.readProperty("a"); }),
       "At line 3: unexpected property 'b', expecting 'a'"},
      {"{1}", inMap([](TextReader& r) { r.readMapEnd(); }),
       "At line 2: unexpected token, expecting '}'"},
      {"1", [](TextReader& r) { r.readMapBegin(); },
       "At line 2: unexpected token, expecting '{'"},
      {"{\n{}}", inMap([](TextReader& r) { r.skipValue(); }),
       "At line 3: unexpected token, expecting 'value'"},
      {"{\"p\"=1}", inMap([](TextReader& r) { r.skipValue(); }),
       "At line 2: unexpected token, expecting 'value'"},
      {"{1}", inMap([](TextReader& r) { r.openBlob(); }),
       "At line 2: blobs are not supported"},
      {"{}\n\n", afterTheEnd([](TextReader& r) { r.readMapBegin(); }),
       "At line 4: unexpected token, expecting '{'"},
      {"{}", afterTheEnd([](TextReader& r) { r.readDouble(); }),
       "At line 2: unexpected token, expecting 'double'"},
      {"{}", afterTheEnd([](TextReader& r) { r.readString(); }),
       "At line 2: unexpected token, expecting 'string'"},
      {"{}", afterTheEnd([](TextReader& r) { r.skip(); }), "Cannot discard an invalid token"},
      {"{}", inMap([](TextReader& r) { r.skip(); }), "Cannot discard an invalid token"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(c.message, failureOf(withHeader(c.body), c.read)) << c.body;
  }
}

TEST(TextReaderTest, StaysOnTheTokenAFailedReadRefused) {
  std::istringstream in(withHeader("{\"b\"=1.5}"));
  TextReader reader(in);
  reader.readMapBegin();
  // Refused by name, then by kind on the next line. Had either read consumed the property, the
  // correct read after them would fail.
  EXPECT_THROW(reader.readProperty("a"), FileError);
  EXPECT_THROW(reader.readDouble(), FileError);
  reader.readProperty("b");
  EXPECT_THROW(reader.readLongLong(), FileError);
  EXPECT_EQ(1.5, reader.readDouble());
}

TEST(TextReaderTest, SkipsAPropertyWithItsNestedMap) {
  std::istringstream in(withHeader("{\"skipped\"={1,{\"x\"=\"y\"},{}},\"kept\"=2}"));
  TextReader reader(in);
  reader.readMapBegin();
  // On a property, one skip takes the name and its whole value, here a map with two more maps
  // inside, and stops at the next property.
  reader.skip();
  reader.readProperty("kept");
  EXPECT_EQ(2, reader.readInt());
  reader.readMapEnd();
  reader.expectEnd();
}

// Hostile input costs time and memory in proportion to its size, and its
// nesting depth costs nothing.
TEST(TextReaderTest, ReadsHostileInputWithoutTrustingIt) {
  // A reader that recursed once per brace could run out of stack at this depth, so skip has to
  // follow the nesting without recursion.
  constexpr std::size_t kDepth = 200000;
  const std::vector<FailureCase> cases = {
      {"{" + std::string(1000000, '9') + "}", readAll, "At line 2: integer is too large"},
      {std::string(kDepth, '{') + std::string(kDepth, '}'), readAll, ""},
      {std::string(kDepth, '{'), readAll, "Cannot discard an invalid token"},
      {"{" + std::string(100000, ',') + "}", readAll, ""},
      {"{\"" + std::string(1000000, '\n'), readAll, "At line 1000002: unexpected end of file"},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(c.message, failureOf(withHeader(c.body), c.read)) << c.body.substr(0, 20);
  }
}

// Any byte changed anywhere ends in a document read or in a FileError, never
// in another failure.
TEST(TextReaderTest, ReadsOrRefusesEveryDocumentWithAChangedByte) {
  const std::string text = writtenDocument([](TextWriter& w) {
    w.beginMap();
    writePropertyName(w, "n\"a\\me");
    w.beginMap();
    for (const ValueCase& c : valueCases()) c.write(w);
    w.writeDouble(1e-300);
    w.endMap();
    w.endMap();
  });
  // Most of these bytes mean something in the format; two cannot start a UTF-8 character, and the
  // null is appended separately because a literal would end at it. The only digit is 0, so the
  // header's 01 can become 00 but not a higher version, whose message isReaderMessage does not
  // accept.
  const std::string replacements = std::string("{}\"\\\n,=0-.eix\x80\xff") + '\0';
  for (std::size_t at = 0; at < text.size(); ++at) {
    for (char replacement : replacements) {
      std::string changed = text;
      changed[at] = replacement;
      const std::string message = failureOf(changed, readThrough);
      // An empty message is fine, since some changes leave a valid document, such as a digit that
      // becomes 0 or a letter changed inside a string.
      EXPECT_TRUE(message.empty() || isReaderMessage(message))
          << "byte " << at << " set to " << int{replacement} << ": \"" << message << "\"";
    }
  }
}

}  // namespace
}  // namespace vorlan
