#include "modeler/modules/JsonWriter.h"

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/JsonTestSupport.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VRange.h"
#include "modeler/runtime/VString.h"

namespace vorlan {
namespace json_writer_test {

using json_test::JsonFixture;

const std::string kTypeTail =
    "' cannot be transformed into JSON. Only booleans, integers, doubles, strings, maps and nil "
    "values are supported.";

class JsonWriterTest : public JsonFixture {
 protected:
  Value i(std::int64_t v) { return Value::fromInt(v); }
  Value d(double v) { return Value::fromDouble(v); }
  // The map a JSON text reads as.
  Value read(std::string_view text) {
    const RefPtr<VString> source(VString::fromText(&modeler.stringClass(), text));
    const RefPtr<VAbstractReader> reader(io.newStringReader(*source));
    JsonReader json(*reader);
    const HeldValue v = json.read();
    return keep(v.get());
  }
};

// Scalars and maps in compact form.
TEST_F(JsonWriterTest, CompactTexts) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Value value;
    std::string expected;
  };
  const Value inner = list({i(1)});
  const Case cases[] = {
      {Value::nil(), "null"},
      {Value::fromBool(true), "true"},
      {Value::fromBool(false), "false"},
      {i(5), "5"},
      {i(0), "0"},
      {i(-1), "-1"},
      {i(1000000000000000000), "1000000000000000000"},
      {i(999999999999999999), "999999999999999999"},
      {i(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {i(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {d(1.0), "1"},
      {d(0.1), "0.1"},
      {d(1e20), "1e+20"},
      {d(123456789.123456789), "123456789.123457"},
      {d(-0.0), "-0"},
      {d(1e-5), "1e-05"},
      {d(1e15), "1e+15"},
      {d(123456789012345.0), "123456789012345"},
      {d(-2.5), "-2.5"},
      {d(inf), "error: " + std::string(kJsonInfinityMessage)},
      {d(-inf), "error: " + std::string(kJsonInfinityMessage)},
      {d(std::numeric_limits<double>::quiet_NaN()), "error: " + std::string(kJsonNaNMessage)},
      {str("s"), "\"s\""},
      {str("\t\x01\xC3\xA9"), "\"\\t\\u0001\xC3\xA9\""},
      {str(std::string("\"\\\n\r\x08\x1F/\x7F\0", 9)), "\"\\\"\\\\\\n\\r\\u0008\\u001f/\x7F\\u0000\""},
      {list({}), "[]"},
      {read("{}"), "[]"},
      {read("[]"), "[]"},
      {read("[1, null]"), "[1]"},
      {list({i(1), str("a"), Value::fromBool(false), d(0.5)}), "[1,\"a\",false,0.5]"},
      {map({{i(0), i(1)}, {i(2), i(3)}}), "[1,null,3]"},
      {map({{i(1), str("a")}, {i(2), str("b")}}), "[null,\"a\",\"b\"]"},
      {map({{i(5), i(1)}}), "[null,null,null,null,null,1]"},
      {map({{str("b"), i(2)}, {str("a"), list({i(1), i(2)})}}), "{\"a\":[1,2],\"b\":2}"},
      {map({{str("a"), i(1)}, {i(0), i(2)}}), "error: " + std::string(kJsonMixedKeysMessage)},
      {map({{i(-1), i(1)}}), "error: " + std::string(kJsonMixedKeysMessage)},
      {map({{str("x"), inner}, {str("y"), inner}}), "{\"x\":[1],\"y\":[1]}"},
      {list({list({list({})}), map({{str("k"), Value::nil()}})}), "[[[]],[]]"},
      {keep(Value::fromReference(core.newRange(0, 3))), "error: Values of type 'Range" + kTypeTail},
      {list({i(1), keep(Value::fromReference(core.newRange(0, 3)))}),
       "error: Values of type 'Range" + kTypeTail},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.value), c.expected) << json_test::describe(c.value);
}

// The options: infinities, NaN by sign bit, skipped keys.
TEST_F(JsonWriterTest, Options) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(write(d(inf), false, true), "Infinity");
  EXPECT_EQ(write(d(-inf), false, true), "-Infinity");
  EXPECT_EQ(write(d(nan), false, true), "error: " + std::string(kJsonNaNMessage));
  EXPECT_EQ(write(d(nan), true, false), "NaN");
  EXPECT_EQ(write(d(-nan), true, false), "-NaN");
  EXPECT_EQ(write(d(inf), true, false), "error: " + std::string(kJsonInfinityMessage));
  EXPECT_EQ(write(map({{str("a"), i(1)}, {i(0), i(2)}}), false, false, true), "{\"a\":1}");
  EXPECT_EQ(write(map({{i(-1), i(1)}}), false, false, true), "{}");
  EXPECT_EQ(write(map({{i(-1), i(1)}, {d(0.5), i(2)}, {str("b"), i(3)}}), false, false, true),
            "{\"b\":3}");
}

// Indented text: CR LF line breaks, the unit once per open map, a space
// after each colon, closing brackets at the enclosing level.
TEST_F(JsonWriterTest, Indentation) {
  EXPECT_EQ(write(map({{str("a"), list({i(1), i(2)})}}), false, false, false, "    "),
            "{\r\n    \"a\": [\r\n        1,\r\n        2\r\n    ]\r\n}");
  EXPECT_EQ(write(list({}), false, false, false, "    "), "[\r\n]");
  EXPECT_EQ(write(map({{i(1), i(7)}}), false, false, false, "\t"), "[\r\n\tnull,\r\n\t7\r\n]");
  EXPECT_EQ(write(map({{str("a"), list({})}, {str("b"), i(1)}}), false, false, false, "\t"),
            "{\r\n\t\"a\": [\r\n\t],\r\n\t\"b\": 1\r\n}");
  EXPECT_EQ(write(i(5), false, false, false, "  "), "5");
  // The unit stops at its first zero byte.
  EXPECT_EQ(write(list({i(1)}), false, false, false, std::string_view("-\0x", 3)), "[\r\n-1\r\n]");
}

// A map that contains itself is refused, also through another map.
TEST_F(JsonWriterTest, CircularReferences) {
  const Value outer = map({{str("a"), i(1)}});
  const Value middle = list({i(0)});
  VMap::fromValue(outer)->set(str("m"), middle);
  VMap::fromValue(middle)->add(outer);
  EXPECT_EQ(write(outer), "error: " + std::string(kJsonCircularMessage));
  EXPECT_EQ(write(middle), "error: " + std::string(kJsonCircularMessage));
  const Value self = list({});
  VMap::fromValue(self)->add(self);
  EXPECT_EQ(write(self), "error: " + std::string(kJsonCircularMessage));
  // Break the cycles so the maps go with the test.
  VMap::fromValue(middle)->clear();
  VMap::fromValue(self)->clear();
}

// Long texts reach the target in full blocks of 65,536 bytes and a last
// partial one, byte for byte the text a string writer gathers.
TEST_F(JsonWriterTest, LongTextInBlocks) {
  const Value big = list({});
  for (int k = 0; k < 20000; ++k) VMap::fromValue(big)->add(str("item " + std::to_string(k)));
  const std::string expected = write(big);
  ASSERT_GT(expected.size(), 3u * 65536u);
  const RefPtr<json_test::BlockRecorder> target(
      new json_test::BlockRecorder(io.ioClass(IoClass::Writer)));
  {
    JsonWriter json(*target);
    json.write(big);
  }
  EXPECT_EQ(target->all(), expected);
  ASSERT_EQ(target->blocks.size(), expected.size() / 65536 + 1);
  for (std::size_t b = 0; b + 1 < target->blocks.size(); ++b) {
    EXPECT_EQ(target->blocks[b].size(), 65536u) << b;
  }
}

// After a failure nothing more is written: the full blocks handed over
// before it stay with the target, the buffered rest is dropped.
TEST_F(JsonWriterTest, FailureDropsTheBufferedRest) {
  const Value big = list({});
  for (int k = 0; k < 20000; ++k) VMap::fromValue(big)->add(str("item " + std::to_string(k)));
  VMap::fromValue(big)->add(d(std::numeric_limits<double>::quiet_NaN()));
  const RefPtr<json_test::BlockRecorder> target(
      new json_test::BlockRecorder(io.ioClass(IoClass::Writer)));
  std::string message;
  {
    JsonWriter json(*target);
    message = module_test::messageOf([&] { json.write(big); });
  }
  EXPECT_EQ(message, kJsonNaNMessage);
  const std::string written = target->all();
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.size() % 65536, 0u);
  VMap::fromValue(big)->remove(Value::fromInt(20000));
  EXPECT_EQ(write(big).substr(0, written.size()), written);
}

// Integers as std::to_string writes them; doubles as "%.15g" in the C
// locale, over seeded random values of every magnitude.
TEST_F(JsonWriterTest, NumbersAgainstTheStandardLibrary) {
  std::mt19937_64 random(86110);
  for (int k = 0; k < 20000; ++k) {
    const auto bits = random();
    const std::int64_t v = static_cast<std::int64_t>(bits) >> (random() % 64);
    ASSERT_EQ(write(i(v)), std::to_string(v)) << v;
    double x = std::bit_cast<double>(random());
    if (!std::isfinite(x)) continue;
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", x);
    ASSERT_EQ(write(d(x)), text) << std::hexfloat << x;
  }
}

// Under a host locale with a decimal comma, numbers are still written and
// read with a point.
TEST_F(JsonWriterTest, HostLocaleIsIgnored) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    FAIL() << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh generates it)";
  }
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  const std::string localText = probe;
  const std::string written = write(list({d(1.5), d(-2.25e-7), d(1e300)}));
  const std::string read = parse("[1.5, -2.25e-7, 1e300, \" \\t\"]");
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(localText, "1,5");  // the locale is in force
  EXPECT_EQ(written, "[1.5,-2.25e-07,1e+300]");
  EXPECT_EQ(read, "{int 0: double 1.5, int 1: double " + json_test::doubleDescription(-2.25e-7) +
                      ", int 2: double 1e+300, int 3: ' \\x09'}");
}

}  // namespace json_writer_test
}  // namespace vorlan
