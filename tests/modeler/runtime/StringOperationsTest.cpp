#include "modeler/runtime/StringOperations.h"

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/ModelerError.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VModeler.h"
#include "modeler/runtime/VString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vorlan {
namespace string_operations_test {

enum class Op {
  Substring,       // substring(s, a)
  SubstringCount,  // substring(s, a, b)
  IndexOf,         // indexOf(s, t)
  IndexOfFrom,     // indexOf(s, t, a)
  IndexOfText,     // indexOfText(s, t)
  StartsWith,
  EndsWith,
  Split,           // split(s, t)
  SplitWhitespace,
  Replace,         // replace(s, t, u)
  Trim,
  ToLower,
  ToUpper,
  ToInt,
  ToDouble,
  IsInteger,
};

// One operation on a string and its outcome: the result in text form, or
// the exact message of the failure.
struct Row {
  Op op;
  std::string s;
  std::string t = {};
  std::int64_t a = 0;
  std::int64_t b = 0;
  std::string u = {};
  std::string result = {};
  std::string error = {};
};

std::string doubleText(double d) {
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

// The pieces of a split as ["a", "b"].
std::string piecesText(VMap* map) {
  RefPtr<VMap> held(map);
  std::string text = "[";
  VMap::Cursor cursor(*map);
  Value key;
  Value value;
  for (std::int64_t expectedKey = 0; cursor.next(key, value); ++expectedKey) {
    EXPECT_EQ(key, Value::fromInt(expectedKey));
    if (expectedKey > 0) text += ", ";
    text += "\"" + std::string(static_cast<VString*>(value.asReference())->view()) + "\"";
  }
  return text + "]";
}

class StringOperationsTest : public ::testing::Test {
protected:
  RefPtr<VString> make(std::string_view text) {
    return RefPtr<VString>(VString::fromText(&modeler_.stringClass(), text));
  }

  // Checks the invariants of a String result and returns its bytes.
  static std::string textOf(VString* result) {
    RefPtr<VString> held(result);
    EXPECT_EQ(result->hash(), stringHash(result->view()));
    EXPECT_EQ(result->isShort(), result->byteLength() <= VString::kMaxShortBytes);
    return std::string(result->view());
  }

  std::string run(const Row& row) {
    RefPtr<VString> s = make(row.s);
    RefPtr<VString> t = make(row.t);
    VClass* mapClass = &modeler_.mapClass();
    switch (row.op) {
      case Op::Substring: return textOf(VString::substring(*s, row.a));
      case Op::SubstringCount: return textOf(VString::substring(*s, row.a, row.b));
      case Op::IndexOf: return std::to_string(VString::indexOf(*s, *t));
      case Op::IndexOfFrom: return std::to_string(VString::indexOf(*s, *t, row.a));
      case Op::IndexOfText: return std::to_string(VString::indexOfText(*s, row.t));
      case Op::StartsWith: return VString::startsWith(*s, *t) ? "true" : "false";
      case Op::EndsWith: return VString::endsWith(*s, *t) ? "true" : "false";
      case Op::Split: return piecesText(VString::split(mapClass, *s, row.t));
      case Op::SplitWhitespace: return piecesText(VString::splitWhitespace(mapClass, *s));
      case Op::Replace: return textOf(VString::replace(*s, row.t, row.u));
      case Op::Trim: return textOf(VString::trim(*s));
      case Op::ToLower: return textOf(VString::toLower(*s));
      case Op::ToUpper: {
        RefPtr<VString> upper(VString::toUpper(*s));
        EXPECT_EQ(upper->length(), s->length());
        return textOf(VString::copy(*upper));
      }
      case Op::ToInt: return std::to_string(VString::toInt(*s));
      case Op::ToDouble: return doubleText(VString::toDouble(*s));
      case Op::IsInteger: return VString::isInteger(*s) ? "true" : "false";
    }
    return "unreachable";
  }

  void check(const Row& row, std::size_t index) {
    SCOPED_TRACE("row " + std::to_string(index) + ", string '" + row.s + "'");
    try {
      const std::string result = run(row);
      EXPECT_TRUE(row.error.empty()) << "expected the failure \"" << row.error << "\", got " << result;
      EXPECT_EQ(result, row.result);
    } catch (const ModelerError& e) {
      EXPECT_EQ(e.message(), row.error);
    }
  }

  VModeler modeler_;
};

TEST_F(StringOperationsTest, EdgeCases) {
  const std::string outOfRange =
      "The given start position for substring is out of range. Min value: 0, Max value: ";
  const std::string negativeCount = "Number of characters for substring must be positive";
  const std::string negativeStart = "Start index for indexOf must be positive";
  const std::string noDelimiter = "Delimiter is empty";
  const std::string noSearch = "Search string is empty";
  const std::string hello = "h\xC3\xA9llo";  // 5 characters, 6 bytes

  const Row rows[] = {
      // substring
      {.op = Op::Substring, .s = "abc", .a = 3, .result = ""},
      {.op = Op::Substring, .s = "abc", .a = 0, .result = "abc"},
      {.op = Op::Substring, .s = "abc", .a = 4, .error = outOfRange + "3"},
      {.op = Op::Substring, .s = "abc", .a = -1, .error = outOfRange + "3"},
      {.op = Op::Substring, .s = hello, .a = 2, .result = "llo"},
      {.op = Op::Substring, .s = hello, .a = 6, .error = outOfRange + "5"},
      {.op = Op::SubstringCount, .s = "abc", .a = 1, .b = 0, .result = ""},
      {.op = Op::SubstringCount, .s = "abc", .a = 1, .b = -1, .error = negativeCount},
      {.op = Op::SubstringCount, .s = "abc", .a = 4, .b = -1, .error = outOfRange + "3"},
      {.op = Op::SubstringCount, .s = "abc", .a = 1, .b = 10, .result = "bc"},
      {.op = Op::SubstringCount, .s = hello, .a = 1, .b = 1, .result = "\xC3\xA9"},
      {.op = Op::SubstringCount, .s = "", .a = 0, .b = 5, .result = ""},
      // indexOf
      {.op = Op::IndexOf, .s = "abc", .t = "", .result = "0"},
      {.op = Op::IndexOf, .s = "abc", .t = "d", .result = "-1"},
      {.op = Op::IndexOf, .s = hello, .t = "l", .result = "2"},
      {.op = Op::IndexOfFrom, .s = "abc", .t = "", .a = 3, .result = "3"},
      {.op = Op::IndexOfFrom, .s = "abc", .t = "", .a = 4, .result = "-1"},
      {.op = Op::IndexOfFrom, .s = "abcabc", .t = "c", .a = 3, .result = "5"},
      {.op = Op::IndexOfFrom, .s = "abc", .t = "c", .a = 3, .result = "-1"},
      {.op = Op::IndexOfFrom, .s = "abc", .t = "a", .a = -1, .error = negativeStart},
      {.op = Op::IndexOfFrom, .s = "abc", .t = "", .a = -1, .error = negativeStart},
      {.op = Op::IndexOfFrom, .s = hello, .t = "l", .a = 3, .result = "3"},
      {.op = Op::IndexOfFrom, .s = hello + hello, .t = "\xC3\xA9", .a = 2, .result = "6"},
      {.op = Op::IndexOfText, .s = "abc", .t = "", .result = "-1"},
      {.op = Op::IndexOfText, .s = "", .t = "a", .result = "-1"},
      {.op = Op::IndexOfText, .s = hello, .t = "llo", .result = "2"},
      {.op = Op::StartsWith, .s = "abc", .t = "", .result = "true"},
      {.op = Op::StartsWith, .s = "abc", .t = "ab", .result = "true"},
      {.op = Op::StartsWith, .s = "ab", .t = "abc", .result = "false"},
      {.op = Op::EndsWith, .s = "abc", .t = "bc", .result = "true"},
      {.op = Op::EndsWith, .s = "abc", .t = "ab", .result = "false"},
      // split
      {.op = Op::Split, .s = "a,b,", .t = ",", .result = R"(["a", "b", ""])"},
      {.op = Op::Split, .s = ",a", .t = ",", .result = R"(["", "a"])"},
      {.op = Op::Split, .s = "abc", .t = ",", .result = R"(["abc"])"},
      {.op = Op::Split, .s = "", .t = ",", .result = "[]"},
      {.op = Op::Split, .s = "a,,b", .t = ",", .result = R"(["a", "", "b"])"},
      {.op = Op::Split, .s = "xabyab", .t = "ab", .result = R"(["x", "y", ""])"},
      {.op = Op::Split, .s = "a", .t = "abc", .result = R"(["a"])"},
      {.op = Op::Split, .s = "abc", .t = "", .error = noDelimiter},
      {.op = Op::Split, .s = "", .t = "", .error = noDelimiter},
      {.op = Op::SplitWhitespace, .s = " a  b ", .result = R"(["a", "b"])"},
      {.op = Op::SplitWhitespace, .s = "", .result = "[]"},
      {.op = Op::SplitWhitespace, .s = " \t\n", .result = "[]"},
      {.op = Op::SplitWhitespace, .s = "x\xE3\x80\x80y\xC2\xA0z", .result = R"(["x", "y", "z"])"},
      // replace
      {.op = Op::Replace, .s = "aaa", .t = "aa", .u = "b", .result = "ba"},
      {.op = Op::Replace, .s = "abc", .t = "", .u = "x", .error = noSearch},
      {.op = Op::Replace, .s = "abc", .t = "d", .u = "x", .result = "abc"},
      {.op = Op::Replace, .s = "aXbXc", .t = "X", .u = "--", .result = "a--b--c"},
      {.op = Op::Replace, .s = "abab", .t = "ab", .u = "", .result = ""},
      {.op = Op::Replace, .s = hello, .t = "\xC3\xA9", .u = "e", .result = "hello"},
      {.op = Op::Replace, .s = "x", .t = "x", .u = std::string(30, 'y'), .result = std::string(30, 'y')},
      // trim
      {.op = Op::Trim, .s = "\t x \n", .result = "x"},
      {.op = Op::Trim, .s = "   ", .result = ""},
      {.op = Op::Trim, .s = "", .result = ""},
      {.op = Op::Trim, .s = "a b", .result = "a b"},
      {.op = Op::Trim, .s = "\xE3\x80\x80x\xC2\xA0", .result = "x"},
      {.op = Op::Trim, .s = std::string(25, ' ') + hello + std::string(25, ' '), .result = hello},
      // case
      {.op = Op::ToUpper, .s = "\xC7\x85", .result = "\xC7\x84"},        // U+01C5 -> U+01C4
      {.op = Op::ToLower, .s = "\xC3\x80" "B", .result = "\xC3\xA0" "b"},  // ÀB -> àb
      {.op = Op::ToUpper, .s = "stra\xC3\x9F" "e", .result = "STRA\xC3\x9F" "E"},  // ß has no simple upper case
      {.op = Op::ToUpper, .s = "\xC4\xB1", .result = "I"},               // dotless i: fewer bytes
      {.op = Op::ToLower, .s = "\xC8\xBA", .result = "\xE2\xB1\xA5"},    // U+023A -> U+2C65: more bytes
      {.op = Op::ToLower, .s = "", .result = ""},
      // numbers
      {.op = Op::ToInt, .s = " 42 ", .result = "42"},
      {.op = Op::ToInt, .s = "4 2", .error = "Cannot convert string '4 2' to int"},
      {.op = Op::ToInt, .s = "", .error = "Cannot convert string '' to int"},
      {.op = Op::ToInt, .s = "1.0", .error = "Cannot convert string '1.0' to int"},
      {.op = Op::ToInt, .s = "1e3", .error = "Cannot convert string '1e3' to int"},
      {.op = Op::ToInt, .s = "-9223372036854775808", .result = "-9223372036854775808"},
      {.op = Op::ToInt, .s = "9223372036854775808", .error = "Cannot convert string '9223372036854775808' to int"},
      {.op = Op::ToInt, .s = "\xA0\x85+7\t", .result = "7"},
      {.op = Op::ToInt, .s = "12 \xFFjunk", .result = "12"},  // a byte 0xFF ends the text
      {.op = Op::ToInt, .s = "\xFF" "5", .error = "Cannot convert string '\xFF" "5' to int"},
      {.op = Op::IsInteger, .s = " -3", .result = "true"},
      {.op = Op::IsInteger, .s = "1.0", .result = "false"},
      {.op = Op::ToDouble, .s = "9223372036854775808", .result = "9.2233720368547758e+18"},
      {.op = Op::ToDouble, .s = "1e400", .result = "inf"},
      {.op = Op::ToDouble, .s = "-nan", .result = "-nan"},
      {.op = Op::ToDouble, .s = "Inf", .error = "Cannot convert string 'Inf' to double"},
      {.op = Op::ToDouble, .s = ".5", .result = "0.5"},
      {.op = Op::ToDouble, .s = "5.", .result = "5"},
      {.op = Op::ToDouble, .s = ".", .error = "Cannot convert string '.' to double"},
      {.op = Op::ToDouble, .s = "12345678901234567890", .result = "1.2345678901234567e+19"},
      {.op = Op::ToDouble, .s = " 42 ", .result = "42"},
      {.op = Op::ToDouble, .s = "1.5x", .error = "Cannot convert string '1.5x' to double"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) check(rows[i], i);
}

// Host strings may hold any bytes. Sequences that the end cuts short stop at
// the last byte; the long-form rows (beyond 20 bytes) put the end of the
// heap buffer right behind the string, where the sanitizer build sees any
// read beyond it.
TEST_F(StringOperationsTest, WalksStopAtTheLastByte) {
  const std::string pad(20, 'a');
  const std::string padUpper(20, 'A');
  const std::string e = "\xC3\xA9";  // forces character walks (bytes != characters)
  const Row rows[] = {
      {.op = Op::Substring, .s = "a\xF0", .a = 2, .result = ""},
      {.op = Op::Substring, .s = "a\xF0", .a = 1, .result = "\xF0"},
      {.op = Op::Substring, .s = pad + "\xF0", .a = 21, .result = ""},
      {.op = Op::Substring, .s = e + "\xF0", .a = 2, .result = ""},
      {.op = Op::Substring, .s = e + "\xF0", .a = 1, .result = "\xF0"},
      {.op = Op::SubstringCount, .s = e + pad + "\xF0", .a = 21, .b = 5, .result = "\xF0"},
      {.op = Op::SubstringCount, .s = e + pad + "\xFC", .a = 22, .b = 1, .result = ""},
      {.op = Op::SubstringCount, .s = e + pad + "\xE2\x82", .a = 21, .b = 1, .result = "\xE2\x82"},
      {.op = Op::IndexOfFrom, .s = e + pad + "\xF0", .t = "\xF0", .a = 1, .result = "21"},
      {.op = Op::IndexOfFrom, .s = e + pad + "\xF0", .t = "b", .a = 21, .result = "-1"},
      {.op = Op::IndexOfText, .s = e + pad + "\xF0", .t = "\xF0", .result = "21"},
      {.op = Op::Trim, .s = "\xF0", .result = "\xF0"},
      {.op = Op::Trim, .s = " \xE2", .result = "\xE2"},
      {.op = Op::Trim, .s = std::string(25, ' ') + "\xF0", .result = "\xF0"},
      {.op = Op::Trim, .s = pad + "\xF8", .result = pad + "\xF8"},
      {.op = Op::ToUpper, .s = "a\xF0", .result = std::string("A\0", 2)},  // the cut sequence holds 0
      {.op = Op::ToUpper, .s = pad + "\xF0", .result = padUpper + std::string(1, '\0')},
      {.op = Op::ToLower, .s = padUpper + "\xE4\xB8", .result = pad + "\xC4\xB8"},  // U+0138
      {.op = Op::SplitWhitespace, .s = "a \xF0", .result = R"(["a", ")" "\xF0" R"("])"},
      {.op = Op::SplitWhitespace, .s = pad + " \xFD", .result = "[\"" + pad + R"(", ")" "\xFD" R"("])"},
      {.op = Op::Split, .s = pad + "\xF0", .t = "\xF0", .result = "[\"" + pad + R"(", ""])"},
  };
  for (std::size_t i = 0; i < std::size(rows); ++i) check(rows[i], i);
}

// Numbers appended to a builder are decimal texts in the C locale, a host
// locale with a decimal comma notwithstanding; clear empties the builder.
TEST_F(StringOperationsTest, BuilderAppendsNumbersInTheCLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    FAIL() << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh generates it)";
  }
  RefPtr<StringBuilder> builder(StringBuilder::create(&modeler_.coreClass(CoreClass::StringBuilder)));
  builder->appendText("x");
  builder->clear();
  builder->appendInt(std::numeric_limits<std::int64_t>::min());
  builder->appendText(" ");
  builder->appendInt(42);
  builder->appendText(" ");
  builder->appendUnsigned(std::numeric_limits<std::uint64_t>::max());
  const double doubles[] = {1.5, -2.25e-7, 1.0 / 3.0, 1e21, -0.0,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(),
                            -std::numeric_limits<double>::quiet_NaN()};
  for (const double d : doubles) {
    builder->appendText(" ");
    builder->appendDouble(d);
  }
  const std::string text(builder->view());
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text,
            "-9223372036854775808 42 18446744073709551615 1.5 -2.25e-07 0.333333333333333 1e+21 -0 "
            "inf -inf nan -nan");
}

}  // namespace
}  // namespace vorlan
