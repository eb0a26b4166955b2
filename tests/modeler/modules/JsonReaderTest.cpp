/*
 * Checks the JSON reader by comparing text with text: a parsed value becomes its description and a
 * failure its message, so one expected string can stand for either outcome. cases() supplies the
 * rows of input, option bits and expected string, and the table test runs each row through the
 * fixture's parse() with three ways of delivering the bytes. The other tests cover what a fixed
 * row cannot show well, such as object identity, very deep or long input, what is left in the
 * source, and agreement with scanNumber. Most of them build a JsonReader directly, set its options
 * before read(), and keep the returned HeldValue in scope while they use plain Values taken from
 * it.
 */
#include "modeler/modules/JsonReader.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/JsonTestSupport.h"
#include "core/ScanNumber.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace json_reader_test {

using json_test::doubleDescription;
using json_test::JsonFixture;

// Option sets of the table below, combined with |.
enum : unsigned {
  // Each later value is a separate bit, so sets combine without overlap: kIgnore | kReplace is 64
  // + 128 = 192, and optionsOf() turns on exactly those two fields.
  kStrict = 0,
  kTrailing = 1,
  kExtra = 2,
  kOverlong = 4,
  kComments = 8,
  kNaN = 16,
  kInfinity = 32,
  kIgnore = 64,
  kReplace = 128,
};

// Assigns all eight fields from the set, so a row does not depend on their defaults. Fields
// without a bit, such as internProperties and internStrings, keep the defaults of
// JsonReaderOptions.
JsonReaderOptions optionsOf(unsigned set) {
  JsonReaderOptions o;
  o.allowTrailingComma = (set & kTrailing) != 0;
  o.allowExtraData = (set & kExtra) != 0;
  o.allowOverlongIntegers = (set & kOverlong) != 0;
  o.allowComments = (set & kComments) != 0;
  o.allowNaN = (set & kNaN) != 0;
  o.allowInfinity = (set & kInfinity) != 0;
  o.ignoreInvalidUnicodeEscapeSequences = (set & kIgnore) != 0;
  o.replaceInvalidUnicodeEscapeSequences = (set & kReplace) != 0;
  return o;
}

// `byte` is inserted unchanged and may be longer than one byte: a whole UTF-8 character, or a
// spelled-out form such as "0x80". The space after the final period belongs to the message, since
// the tests compare whole strings.
std::string token(std::string_view byte, int line) {
  return "Unexpected token " + std::string(byte) + " in JSON line " + std::to_string(line) + ". ";
}
// Unlike token(), this message ends directly after the line number, with no period or space.
std::string endOfInput(int line) {
  return "Unexpected end of input in JSON line " + std::to_string(line);
}
std::string badEscape(int line) { return "Invalid escape sequence in JSON line " + std::to_string(line); }
std::string comment(int line) {
  return "A comment beginning with // or /* was found in JSON line " + std::to_string(line) +
         ", but they are not supported by the JSON standard. Note: to ignore this message and "
         "allow comments, enable the option 'allowComments'.";
}
std::string overlong(int line) {
  return "Integer is too large to be accurately represented in JSON line " + std::to_string(line) +
         ". Note: to automatically convert any overlong integer to a floating point number, "
         "enable the option 'allowOverlongIntegers'.";
}
std::string badUnicode(int line) {
  return "Invalid unicode character specified in escape sequence in JSON line " +
         std::to_string(line) +
         ". Note: to ignore or replace invalid escape sequences without throwing an error, "
         "enable the option 'replaceInvalidUnicodeEscapeSequences' or "
         "'ignoreInvalidUnicodeEscapeSequences'.";
}
// Uses the same conversion as describe(), so equal text means the same double: the shortest form
// that reads back differs for neighbouring values, and -0.0 gives "-0" where 0.0 gives "0".
std::string dbl(double d) { return "double " + doubleDescription(d); }

struct Case {
  std::string text;
  unsigned options;
  std::string expected;  // the value's description or the error message
};

std::vector<Case> cases() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  return {
      // empty input, whitespace and comments only
      {"", kStrict, endOfInput(1)},
      {" \t\r\n  ", kStrict, endOfInput(2)},
      {"/* a\n b */ // c\n", kComments, endOfInput(3)},
      // strings that do not end
      {"\"abc", kStrict, endOfInput(1)},
      {"\"a\nb\"", kStrict, token("\n", 1)},
      {"\"a\tb\"", kStrict, token("\t", 1)},
      // trailing commas
      {"[1,]", kStrict, token("]", 1)},
      {"[1,]", kTrailing, "{int 0: int 1}"},
      {"{\"a\":1,}", kStrict, token("}", 1)},
      {"{\"a\":1,}", kTrailing, "{'a': int 1}"},
      {"[,]", kTrailing, token(",", 1)},
      {"{,}", kTrailing, token(",", 1)},
      {"[1,,2]", kTrailing, token(",", 1)},
      {"[1,,2]", kStrict, token(",", 1)},
      // separators and data after the value
      {"[1 2]", kStrict, token("2", 1)},
      {"1 2", kStrict, token("2", 1)},
      {"1 2", kExtra, "int 1"},
      {"1 x", kExtra, "int 1"},
      {"1 x", kStrict, token("x", 1)},
      {"\"a\" \"b\"", kStrict, token("\"", 1)},
      {"{\"a\":1 \"b\":2}", kStrict, token("\"", 1)},
      {":", kStrict, token(":", 1)},
      {"]", kStrict, token("]", 1)},
      {"{\"a\" 1}", kStrict, token("1", 1)},
      {"{\"a\":}", kStrict, token("}", 1)},
      {"{\"a\"}", kStrict, token("}", 1)},
      {"[\"a\":1]", kStrict, token(":", 1)},
      {"{1: 2}", kStrict, token("1", 1)},
      // maps: holes, absent members, repeated keys
      {"[]", kStrict, "{}"},
      {"{}", kStrict, "{}"},
      {"[null]", kStrict, "{}"},
      {"[1, null, 3]", kStrict, "{int 0: int 1, int 2: int 3}"},
      {"{\"a\": null}", kStrict, "{}"},
      {"{\"a\":1,\"a\":2}", kStrict, "{'a': int 2}"},
      {"{\"a\":1,\"a\":null}", kStrict, "{}"},
      {"{\"a\":[1,{\"b\":[]}],\"c\":\"d\"}", kStrict,
       "{'a': {int 0: int 1, int 1: {'b': {}}}, 'c': 'd'}"},
      {"[true,false,null]", kStrict, "{int 0: true, int 1: false}"},
      // literals
      {"truex", kStrict, token("x", 1)},
      {"tru", kStrict, endOfInput(1)},
      {"trUe", kStrict, token("U", 1)},
      {"nul", kStrict, endOfInput(1)},
      {"falsy", kStrict, token("y", 1)},
      {"null", kStrict, "nil"},
      // integers at the 64-bit bounds
      {"9223372036854775807", kStrict, "int 9223372036854775807"},
      {"-9223372036854775808", kStrict, "int -9223372036854775808"},
      {"9223372036854775808", kStrict, overlong(1)},
      {"9223372036854775808", kOverlong, dbl(9223372036854775808.0)},
      {"-9223372036854775809", kStrict, overlong(1)},
      {"92233720368547758070", kStrict, overlong(1)},
      {"12345678901234567890", kOverlong, dbl(1.2345678901234567e19)},
      {"[\n9223372036854775808]", kStrict, overlong(2)},
      {"9223372036854775807.5", kStrict, dbl(9223372036854775807.5)},
      {"9223372036854775807e0", kStrict, dbl(9223372036854775807.0)},
      {"99999999999999999999.5", kStrict, dbl(scaleByPowerOfTen(9999999999999999999ULL, 1))},
      // numbers
      {"1.0", kStrict, dbl(1.0)},
      {"1e2", kStrict, dbl(100.0)},
      {"1E-2", kStrict, dbl(scaleByPowerOfTen(1, -2))},
      {"0.5e+1", kStrict, dbl(5.0)},
      {"1", kStrict, "int 1"},
      {"-12", kStrict, "int -12"},
      {"-0", kStrict, "int 0"},
      {"-0.0", kStrict, dbl(-0.0)},
      {"-0e5", kStrict, dbl(-0.0)},
      {"01", kStrict, token("1", 1)},
      {"1.", kStrict, endOfInput(1)},
      {".5", kStrict, token(".", 1)},
      {"1e", kStrict, endOfInput(1)},
      {"1e+", kStrict, endOfInput(1)},
      {"+1", kStrict, token("+", 1)},
      {"1.x", kStrict, token("x", 1)},
      {"-", kStrict, endOfInput(1)},
      {"-x", kStrict, token("x", 1)},
      {"1e400", kStrict, dbl(inf)},
      {"-1e400", kStrict, dbl(-inf)},
      {"1e-700", kStrict, dbl(0.0)},
      {"1e99999999999999999999999", kStrict, dbl(inf)},
      {"0.000000000000000000001e-99999999999999999999", kStrict, dbl(0.0)},
      // NaN and infinities
      {"NaN", kStrict, token("N", 1)},
      {"Infinity", kStrict, token("I", 1)},
      {"-Infinity", kStrict, token("I", 1)},
      {"NaN", kNaN, dbl(nan)},
      {"-NaN", kNaN, dbl(-nan)},
      {"Infinity", kInfinity, dbl(inf)},
      {"-Infinity", kInfinity, dbl(-inf)},
      {"NaN", kInfinity, token("N", 1)},
      {"Infinity", kNaN, token("I", 1)},
      {"Infinit", kInfinity, endOfInput(1)},
      {"Infinify", kInfinity, token("f", 1)},
      {"Nan", kNaN, token("n", 1)},
      // escapes
      {"\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"", kStrict, "'\"/\\\\x08\\x0C\\x0A\\x0D\\x09'"},
      {"\"\\u00E9\"", kStrict, "'\\xC3\\xA9'"},
      {"\"\\u20ac\"", kStrict, "'\\xE2\\x82\\xAC'"},
      {"\"\\u0041\\u0000\"", kStrict, "'A\\x00'"},
      {"\"\\uD83D\\uDE00\"", kStrict, badUnicode(1)},
      {"\"\\uD83D\\uDE00\"", kIgnore, "''"},
      {"\"\\uD83D\\uDE00\"", kReplace, "'\\xEF\\xBF\\xBD\\xEF\\xBF\\xBD'"},
      {"\"a\\uDFFFb\"", kIgnore | kReplace, "'ab'"},
      {"\"\\x\"", kStrict, badEscape(1)},
      {"\"\\u00G0\"", kStrict, badEscape(1)},
      {"\"\\u00", kStrict, endOfInput(1)},
      {"\"\\", kStrict, badEscape(1)},
      {"\"caf\xC3\xA9\x7F\"", kStrict, "'caf\\xC3\\xA9\\x7F'"},
      // characters that start nothing: a whole UTF-8 character as it
      // stands, any other byte in hex
      {"\xEF\xBB\xBF{}", kStrict, token("\xEF\xBB\xBF", 1)},
      {"[\xC3\xA9]", kStrict, token("\xC3\xA9", 1)},
      {"[1, \xF0\x9F\x98\x80]", kStrict, token("\xF0\x9F\x98\x80", 1)},
      {"[\n\xE2\x82\xAC", kStrict, token("\xE2\x82\xAC", 2)},
      {"\x80", kStrict, token("0x80", 1)},
      {"\xFF", kStrict, token("0xFF", 1)},
      {"\xC3", kStrict, token("0xC3", 1)},
      {"[\xC3(]", kStrict, token("0xC3", 1)},
      {"\xC0\xAF", kStrict, token("0xC0", 1)},
      {"\xE0\x80\xAF", kStrict, token("0xE0", 1)},
      {"\xED\xA0\x80", kStrict, token("0xED", 1)},
      {"\xF4\x90\x80\x80", kStrict, token("0xF4", 1)},
      {"\xF8\x88\x80\x80\x80", kStrict, token("0xF8", 1)},
      {"[1]\x7F", kStrict, token("\x7F", 1)},
      {"\x01", kStrict, token("\x01", 1)},
      // line numbers
      {"[\n1,\n x]", kStrict, token("x", 3)},
      {"/*\n\n*/ x", kComments, token("x", 3)},
      // comments
      {"// c\n1", kStrict, comment(1)},
      {"1 /* c */", kStrict, comment(1)},
      {"\n/x", kComments, token("x", 2)},
      {"/", kComments, endOfInput(1)},
      {"[1, // one\n 2 /* two */]", kComments, "{int 0: int 1, int 1: int 2}"},
      {"/* unterminated", kComments, endOfInput(1)},
      {"/**/1", kComments, "int 1"},
      {"/* ** */1// end", kComments, "int 1"},
  };
}

class JsonReaderTest : public JsonFixture {};

// Every case gives its value or its message, whether the text arrives at
// once or in chunks of one and of three bytes.
TEST_F(JsonReaderTest, TableOfTexts) {
  // The checks in this loop are EXPECT rather than ASSERT, so a failing row is reported and the
  // rows after it still run.
  for (const Case& c : cases()) {
    const JsonReaderOptions o = optionsOf(c.options);
    // Without a chunk size, parse() reads through the io module's string reader; the two calls
    // below go through ChunkReader.
    EXPECT_EQ(parse(c.text, o), c.expected) << "text: " << c.text << " options " << c.options;
    // With one byte per fill, each literal, escape and multi-byte character is split at every
    // position inside it, so a token that is only recognised when wholly buffered would fail here.
    EXPECT_EQ(parse(c.text, o, 1), c.expected) << "one byte at a time: " << c.text;
    // Three bytes put the splits elsewhere: "[1, " followed by F0 9F 98 80 arrives as "[1,", then
    // space F0 9F, then 98 80 "]", which cuts the character in its middle.
    EXPECT_EQ(parse(c.text, o, 3), c.expected) << "three bytes at a time: " << c.text;
  }
}

// A NaN read after a minus sign has its sign bit set; the plain one not.
TEST_F(JsonReaderTest, NaNSignBit) {
  JsonReaderOptions o;
  o.allowNaN = true;
  // The first element names its type because the list's element type is deduced from it; the
  // second, in bare braces, is then converted to that pair.
  for (const auto& [text, negative] : {std::pair<const char*, bool>{"NaN", false}, {"-NaN", true}}) {
    const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), text));
    const RefPtr<VAbstractReader> reader(io.newStringReader(*source));
    JsonReader json(*reader);
    json.options() = o;
    const HeldValue v = json.read();
    // ASSERT leaves the test here if the value is no double, before asDouble() is called on it.
    // The checks after it use isnan and signbit because a NaN compares unequal even to itself.
    ASSERT_TRUE(v.get().isDouble()) << text;
    EXPECT_TRUE(std::isnan(v.get().asDouble())) << text;
    EXPECT_EQ(std::signbit(v.get().asDouble()), negative) << text;
  }
}

// 100,000 nested arrays are read without recursion.
TEST_F(JsonReaderTest, DeepNesting) {
  constexpr int kDepth = 100000;
  const std::string text = std::string(kDepth, '[') + "7" + std::string(kDepth, ']');
  const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), text));
  const RefPtr<VAbstractReader> reader(io.newStringReader(*source));
  JsonReader json(*reader);
  const HeldValue v = json.read();
  // `at` is a plain Value that steps inward, while `v` goes on holding the outermost map and,
  // through it, all the nested ones.
  Value at = v.get();
  int depth = 0;
  // Walks down in a loop, so the check adds no recursion of its own. Each level must hold exactly
  // one entry, at key 0, and the walk ends at the first value that is no map.
  while (VMap::isMap(at)) {
    const VMap& m = *VMap::fromValue(at);
    ASSERT_EQ(m.count(), 1) << "at depth " << depth;
    at = m.get(Value::fromInt(0));
    ++depth;
  }
  EXPECT_EQ(depth, kDepth);
  // describe() calls itself for nested maps, so it is given only the innermost value; calling it
  // on the whole result would recurse 100,000 levels deep.
  EXPECT_EQ(json_test::describe(at), "int 7");
}

// Object keys are interned by default: equal keys are one String; strings
// are interned only with internStrings; without internProperties each key
// is a String of its own.
TEST_F(JsonReaderTest, Interning) {
  const std::string text = "[{\"k\":\"v\"},{\"k\":\"v\"}]";
  struct Row {
    bool internProperties;
    bool internStrings;
    bool sameKeys;
    bool sameValues;
  };
  // The third row shows that internStrings covers keys as well: they are Strings too, so they are
  // shared even with internProperties off. The first row shows that the reverse does not hold, as
  // internProperties leaves the values distinct.
  for (const Row& row : {Row{true, false, true, false}, Row{false, false, false, false},
                         Row{false, true, true, true}, Row{true, true, true, true}}) {
    const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), text));
    const RefPtr<VAbstractReader> reader(io.newStringReader(*source));
    JsonReader json(*reader);
    json.options().internProperties = row.internProperties;
    json.options().internStrings = row.internStrings;
    const HeldValue v = json.read();
    const VMap& list = *VMap::fromValue(v.get());
    std::vector<Value> keys;
    std::vector<Value> values;
    for (std::int64_t i = 0; i < 2; ++i) {
      // Each inner map has a single entry, so one step of the cursor yields both its key and its
      // value.
      VMap::Cursor cursor(*VMap::fromValue(list.get(Value::fromInt(i))));
      Value key;
      Value value;
      ASSERT_TRUE(cursor.next(key, value));
      keys.push_back(key);
      values.push_back(value);
    }
    // Equality of Values tells String objects apart here, not their text: both keys read "k" in
    // every row, yet the second row expects them to differ.
    EXPECT_EQ(keys[0] == keys[1], row.sameKeys) << row.internProperties << row.internStrings;
    EXPECT_EQ(values[0] == values[1], row.sameValues) << row.internProperties << row.internStrings;
  }
}

// A document far larger than the input buffer: numbers and long strings
// with escapes cross every refill boundary and still read exactly.
TEST_F(JsonReaderTest, TokensAcrossRefills) {
  constexpr int kNumbers = 30000;
  std::string text = "[";
  std::string expectedLong;
  for (int i = 0; i < 5000; ++i) {
    // The piece is ten bytes of JSON, with both escapes spelled out, and decodes to the five bytes
    // added to expectedLong. After 5,000 rounds the string takes 50,000 bytes in the text and
    // 25,000 once read.
    text += "ab\\n\\u00e9";
    expectedLong += "ab\n\xC3\xA9";
  }
  text += "\",";
  // The opening quote goes in last, right after the bracket at index 0, which turns [ab...", into
  // ["ab...",.
  text.insert(1, "\"");
  for (int i = 0; i < kNumbers; ++i) {
    // Even indexes give doubles and odd ones integers: i = 0 writes "-100000.5," and i = 1 writes
    // "-92081,". The comma left by the last number is followed by the closing true, so the list
    // has no trailing comma.
    text += std::to_string(i * 7919LL - 100000) + (i % 2 == 0 ? ".5" : "") + ",";
  }
  text += "true]";
  // Guards the purpose of the test: a text shortened by a later change could pass without crossing
  // enough refills.
  ASSERT_GT(text.size(), 3u * 65536u);
  // 0 selects the string reader. 4093 does not divide 65,536 (16 chunks leave 48 bytes over), so
  // chunk ends drift against blocks of that size instead of lining up with them.
  for (std::size_t chunk : {std::size_t{0}, std::size_t{4093}}) {
    RefPtr<VAbstractReader> reader;
    const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), text));
    if (chunk == 0) {
      reader = RefPtr<VAbstractReader>(io.newStringReader(*source));
    } else {
      reader = RefPtr<VAbstractReader>(
          new json_test::ChunkReader(io.ioClass(IoClass::StringReader), text, chunk));
    }
    JsonReader json(*reader);
    const HeldValue v = json.read();
    const VMap& m = *VMap::fromValue(v.get());
    // The long string is at index 0, the numbers at 1 to 30,000 and the final true at 30,001,
    // which is why number i is looked up at i + 1 below.
    ASSERT_EQ(m.count(), kNumbers + 2) << "chunk " << chunk;
    EXPECT_EQ(static_cast<VString*>(m.get(Value::fromInt(0)).asReference())->view(), expectedLong);
    for (int i = 0; i < kNumbers; ++i) {
      const Value e = m.get(Value::fromInt(i + 1));
      const std::int64_t whole = i * 7919LL - 100000;
      if (i % 2 == 0) {
        ASSERT_TRUE(e.isDouble()) << i;
        // The fraction extends the magnitude, so the sign is applied last. For i = 0, 100000 * 10
        // + 5 = 1000005 scaled by 10^-1 is 100000.5, negated to -100000.5; adding 0.5 to the
        // negative whole would give -99999.5.
        const std::uint64_t mantissa =
            static_cast<std::uint64_t>(whole < 0 ? -whole : whole) * 10 + 5;
        const double magnitude = scaleByPowerOfTen(mantissa, -1);
        ASSERT_EQ(e.asDouble(), whole < 0 ? -magnitude : magnitude) << i;
      } else {
        ASSERT_EQ(e, Value::fromInt(whole)) << i;
      }
    }
    EXPECT_EQ(m.get(Value::fromInt(kNumbers + 1)), Value::fromBool(true));
  }
}

// The reader takes what it needs from the source and more: with
// allowExtraData the rest of a short text has been fetched and is gone.
TEST_F(JsonReaderTest, FetchedBytesAreConsumed) {
  const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), "1 2 3"));
  const RefPtr<VAbstractReader> reader(io.newStringReader(*source));
  {
    JsonReader json(*reader);
    json.options().allowExtraData = true;
    // The HeldValue returned by read() is a temporary that lives until the end of this statement,
    // so the description has to be taken within it.
    EXPECT_EQ(json_test::describe(json.read().get()), "int 1");
  }
  // Checked after the JsonReader has been destroyed, so it also shows that the destructor does not
  // hand the unread " 2 3" back to the source.
  EXPECT_TRUE(reader->eof());
}

// A failed read keeps nothing: every map and String built so far is
// released (the modeler's leak checks of the sanitizer build see the rest).
TEST_F(JsonReaderTest, FailureReleasesPartialValues) {
  // The text breaks off inside a literal at a point where the list and the map within it are
  // complete and the outer map is still open, so the failure meets both finished and unfinished
  // values.
  const std::string text = "{\"held\": [1, 2, {\"x\": \"y\"}], \"z\": tru";
  const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), text));
  const RefPtr<VAbstractReader> reader(io.newStringReader(*source));
  JsonReader json(*reader);
  // Keys become Strings of their own instead of shared interned ones, so they too are among the
  // values that the failed read has to release.
  json.options().internProperties = false;
  EXPECT_EQ(module_test::messageOf([&] { json.read(); }), endOfInput(1));
  // The line number can still be asked for after the failure; it counts from 1, and this text has
  // no line break.
  EXPECT_EQ(json.line(), 1u);
}

// Every JSON number text reads as the shared number scanner reads it:
// integers alike, doubles bit for bit, overlong integers (with the option)
// as the scanner's approximation. Seeded random texts of up to 40 digits.
TEST_F(JsonReaderTest, NumbersAgreeWithTheSharedScanner) {
  // The fixed seed makes a build draw the same texts on each run, so a failure can be repeated.
  std::mt19937_64 random(861100);
  // With `leading` set, the first digit is 1 to 9, because JSON allows no further digits after a
  // leading zero ("01" is refused in the table). Fractions and exponents pass false and may start
  // with 0.
  auto digits = [&](std::size_t n, bool leading) {
    std::string d;
    for (std::size_t k = 0; k < n; ++k) {
      d += static_cast<char>('0' + (k == 0 && leading ? 1 + random() % 9 : random() % 10));
    }
    return d;
  };
  JsonReaderOptions o;
  o.allowOverlongIntegers = true;
  for (int k = 0; k < 20000; ++k) {
    std::string text = random() % 2 == 0 ? "-" : "";
    // One text in eight has the integer part 0, which also produces "-0" and, with a fraction or
    // exponent, negative zeros such as "-0.0".
    text += random() % 8 == 0 ? "0" : digits(1 + random() % 25, true);
    if (random() % 2 == 0) text += "." + digits(1 + random() % 25, false);
    if (random() % 3 == 0) {
      text += random() % 2 == 0 ? "e" : "E";
      const auto sign = random() % 3;
      if (sign != 0) text += sign == 1 ? "+" : "-";
      // Exponents mostly have one to three digits; about one in ten may have up to 30, far beyond
      // the range of a double, so results of infinity and zero are compared as well.
      text += digits(1 + random() % (random() % 10 == 0 ? 30 : 3), false);
    }
    const char* cursor = text.data();
    std::int64_t intValue = 0;
    double doubleValue = 0;
    const NumberKind kind = scanNumber(cursor, text.data() + text.size(), intValue, doubleValue);
    // scanNumber moves the cursor past what it has read. Unless it reaches the end, its result
    // would describe only a prefix and could not serve as the expected value.
    ASSERT_EQ(cursor, text.data() + text.size()) << text;
    // An overflowed integer takes the double branch too, since the scanner leaves its
    // approximation in doubleValue; that is what the reader must return with allowOverlongIntegers
    // set.
    const std::string expected =
        kind == NumberKind::Integer ? "int " + std::to_string(intValue) : dbl(doubleValue);
    ASSERT_EQ(parse(text, o), expected) << text;
    // The same text is read again with default options, where an integer beyond 64 bits must be
    // refused instead of converted.
    if (kind == NumberKind::OverflowedInteger) {
      EXPECT_EQ(parse(text), overlong(1)) << text;
    }
  }
}

}  // namespace json_reader_test
}  // namespace vorlan
