// The text writer: the exact text of every value, double and escape, the
// separators and line starts of maps, and the refusal of misuse.
#include "io/TextWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/Errors.h"

namespace vorlan {
namespace text_writer_test {

using Write = std::function<void(TextWriter&)>;

// Runs the callback on a fresh writer over an in-memory stream and returns everything it put out.
// The header line is absent from the result, because it comes from the separate static
// writeHeader().
std::string written(const Write& write) {
  std::ostringstream out;
  TextWriter writer(out);
  write(writer);
  return out.str();
}

// The text of one bare value alone in a top-level map.
std::string writtenInMap(const Write& write) {
  // The surrounding map is needed because a bare value outside a map is refused. The callback must
  // close each map it opens, or endMap() here would close the wrong one.
  return written([&](TextWriter& w) {
    w.beginMap();
    write(w);
    w.endMap();
  });
}

// A top-level map holding `entries`, as the writer starts it.
std::string asMap(const std::string& entries) { return "\n{" + entries + "}"; }

TEST(TextWriterTest, WritesTheHeaderLine) {
  std::ostringstream out;
  TextWriter::writeHeader(out);
  EXPECT_EQ("<CVM01>\n", out.str());
  // The literal above pins the exact bytes; this ties the public constant to the same text, so the
  // two can't drift apart.
  EXPECT_EQ(out.str(), TextWriter::kHeader);
}

// `text` is what is expected between the braces of the surrounding map, so "nil" is checked as
// "\n{nil}".
struct ValueCase {
  const char* label;
  Write write;
  std::string text;
};

TEST(TextWriterTest, WritesEachValueAsItsText) {
  const std::vector<ValueCase> cases = {
      {"true", [](TextWriter& w) { w.writeTrue(); }, "true"},
      {"false", [](TextWriter& w) { w.writeFalse(); }, "false"},
      {"bool true", [](TextWriter& w) { w.writeBool(true); }, "true"},
      {"bool false", [](TextWriter& w) { w.writeBool(false); }, "false"},
      {"nil", [](TextWriter& w) { w.writeNil(); }, "nil"},
      {"char", [](TextWriter& w) { w.writeChar(-128); }, "-128"},
      {"int", [](TextWriter& w) { w.writeInt(std::numeric_limits<std::int32_t>::min()); },
       "-2147483648"},
      {"long", [](TextWriter& w) { w.writeLong(7); }, "7"},
      {"long long min",
       [](TextWriter& w) { w.writeLongLong(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {"long long max",
       [](TextWriter& w) { w.writeLongLong(std::numeric_limits<std::int64_t>::max()); },
       "9223372036854775807"},
      {"string", [](TextWriter& w) { w.writeString(std::string("plain")); }, "\"plain\""},
      {"C string", [](TextWriter& w) { w.writeString("c"); }, "\"c\""},
      {"empty string", [](TextWriter& w) { w.writeString(""); }, "\"\""},
      {"string id", [](TextWriter& w) { w.writeStringId(w.declareString("declared")); },
       "\"declared\""},
      {"empty map",
       [](TextWriter& w) {
         // A nested map brings its own line start, so the full text of this case is "\n{\n{}}".
         w.beginMap();
         w.endMap();
       },
       "\n{}"},
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(asMap(c.text), writtenInMap(c.write)) << c.label;
  }
}

// There is no label here: the expected text names the case when it fails.
struct DoubleCase {
  double value;
  std::string text;
};

// Whole values keep a ".0", so 3.0 can't be mistaken for the int 3, while exponent forms such as
// 1e+21 get none. The sign of zero is kept, but that of NaN is dropped.
TEST(TextWriterTest, WritesDoublesInTheShortestFormThatReadsBackExactly) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const std::vector<DoubleCase> cases = {
      {2.5, "2.5"},
      {3.0, "3.0"},
      {-12.0, "-12.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {1e-7, "1e-07"},
      {1e21, "1e+21"},
      {1e300, "1e+300"},
      {123456.7, "123456.7"},
      {9007199254740993.0, "9007199254740992.0"},  // rounded to a double by the compiler
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {kInf, "inf"},
      {-kInf, "-inf"},
      {kNaN, "nan"},
      {-kNaN, "nan"},
  };
  for (const DoubleCase& c : cases) {
    // Comparing text rather than numbers matters here: NaN is unequal to itself, and 0.0 equals
    // -0.0, so a numeric check would fail on the one and miss the sign of the other.
    EXPECT_EQ(asMap(c.text), writtenInMap([&](TextWriter& w) { w.writeDouble(c.value); }))
        << c.text;
  }
}

// Mixes named and bare entries, since a value that follows a property name takes "=" before it
// instead of a comma.
TEST(TextWriterTest, SeparatesEntriesByCommasAndStartsEachMapOnANewLine) {
  const std::string text = written([](TextWriter& w) {
    w.beginMap();
    writePropertyName(w, "a");
    w.writeInt(1);
    writePropertyName(w, "b");
    w.beginMap();
    w.writeInt(1);
    w.writeDouble(2.0);
    w.beginMap();
    w.endMap();
    w.writeString("x");
    w.endMap();
    w.writeTrue();
    writePropertyName(w, "c");
    w.writeNil();
    w.endMap();
  });
  // After the inner maps close, "x" and true still get a comma: closing a map must bring back the
  // separator state of the map around it. The comma comes before the line break of a nested map,
  // as in "2.0,\n{}".
  EXPECT_EQ("\n{\"a\"=1,\"b\"=\n{1,2.0,\n{},\"x\"},true,\"c\"=nil}", text);
}

// `quoted` includes the enclosing quotes, so an empty raw string is expected as two quote
// characters.
struct EscapeCase {
  std::string raw;
  std::string quoted;
};

// Literal strings, declared strings and property names are all escaped.
TEST(TextWriterTest, EscapesQuotesBackslashesAndLineEndsInNamesAndStrings) {
  // In the raw literals \n and \r stand for a backslash and a letter, which is what the writer
  // must put out. Tabs and UTF-8 bytes pass through unchanged.
  const std::vector<EscapeCase> cases = {
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\temp\\", R"("C:\\temp\\")"},
      {"two\nlines", R"("two\nlines")"},
      {"dos\r\n", R"("dos\r\n")"},
      {"\"\\\n", R"("\"\\\n")"},
      {"tab\tkept", "\"tab\tkept\""},
      {"\xcf\x80 \xe2\x89\x88 3.14, caf\xc3\xa9", "\"\xcf\x80 \xe2\x89\x88 3.14, caf\xc3\xa9\""},
      {"", "\"\""},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(asMap(c.quoted), writtenInMap([&](TextWriter& w) { w.writeString(c.raw); }))
        << c.raw;
    EXPECT_EQ(asMap(c.quoted),
              writtenInMap([&](TextWriter& w) { w.writeStringId(w.declareString(c.raw)); }))
        << c.raw;
    EXPECT_EQ(asMap(c.quoted + "=nil"), writtenInMap([&](TextWriter& w) {
                writePropertyName(w, c.raw);
                // The name needs a value to complete the entry, hence the "=nil" in the expected
                // text.
                w.writeNil();
              }))
        << c.raw;
  }
}

// Both lists count from 0 on their own; with a shared counter p0 would get 2. Declaring puts out
// no text, as the expected output starts directly with the map.
TEST(TextWriterTest, DeclaresStringsAndPropertiesInSeparateLists) {
  std::ostringstream out;
  TextWriter writer(out);
  EXPECT_EQ(0, writer.declareString("s0"));
  EXPECT_EQ(1, writer.declareString("s1"));
  EXPECT_EQ(0, writer.declareProperty("p0"));
  EXPECT_EQ(1, writer.declareProperty("p1"));
  writer.beginMap();
  // The ids are crossed, property 1 with string 0 and then the reverse, so that mixing up the
  // lists or the order of declaration changes the output.
  writer.writeProperty(1);
  writer.writeStringId(0);
  writer.writeProperty(0);
  writer.writeStringId(1);
  writer.endMap();
  EXPECT_EQ("\n{\"p1\"=\"s0\",\"p0\"=\"s1\"}", out.str());
}

// `message` must equal the whole what() text of the error, not just a part of it.
struct MisuseCase {
  const char* label;
  Write write;
  std::string message;
};

TEST(TextWriterTest, RefusesMisuseWithItsMessage) {
  const std::vector<MisuseCase> cases = {
      {"value outside a map", [](TextWriter& w) { w.writeNil(); },
       "Cannot push a value outside a map"},
      {"value after the top-level map",
       [](TextWriter& w) {
         // Once the top-level map is closed no map is open, so the next value is refused like one
         // written before any map.
         w.beginMap();
         w.endMap();
         w.writeDouble(1.0);
       },
       "Cannot push a value outside a map"},
      {"property outside a map", [](TextWriter& w) { w.writeProperty(w.declareProperty("p")); },
       "Cannot push a property outside a map"},
      {"end without a map", [](TextWriter& w) { w.endMap(); }, "There is no map to pop"},
      {"blob",
       [](TextWriter& w) {
         // A map is opened first, so the refusal can't be put down to a missing map.
         w.beginMap();
         w.openBlob();
       },
       "Blob not supported for TextWriter"},
      {"undeclared property",
       [](TextWriter& w) {
         // The string takes id 0 in its own list. Property id 0 must still be unknown, which would
         // not hold if both kinds shared one list.
         w.declareString("a string, not a property");
         w.beginMap();
         w.writeProperty(0);
       },
       "Undeclared property id 0"},
      {"undeclared string",
       [](TextWriter& w) {
         w.declareProperty("a property, not a string");
         w.beginMap();
         w.writeStringId(0);
       },
       "Undeclared string id 0"},
      {"negative id",
       [](TextWriter& w) {
         w.beginMap();
         w.writeStringId(-1);
       },
       "Undeclared string id -1"},
  };
  for (const MisuseCase& c : cases) {
    // Each case gets its own writer, so open maps and declared ids don't leak into the next one.
    std::ostringstream out;
    TextWriter writer(out);
    try {
      c.write(writer);
      // Reached only when the callback returns without throwing. An exception of a type other than
      // FileError isn't caught here and ends the test before the remaining cases run.
      ADD_FAILURE() << c.label << ": no error";
    } catch (const FileError& e) {
      EXPECT_EQ(c.message, e.what()) << c.label;
    }
  }
}

TEST(TextWriterTest, SupportsNoBlobs) {
  std::ostringstream out;
  EXPECT_FALSE(TextWriter(out).supportsBlob());
}

}  // namespace
}  // namespace vorlan
