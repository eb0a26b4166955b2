#include "modeler/runtime/StringMethods.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/runtime/CoreModule.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/UnicodeClasses.h"
#include "modeler/runtime/VClass.h"
#include "modeler/runtime/VMap.h"
#include "modeler/runtime/VString.h"
#include "VmTestSupport.h"

namespace vorlan {
namespace string_methods_test {

std::string doubleText(double d) {
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.17g", d);
  return buffer;
}

// A result in a form that keeps its type apparent: 42 (int), 42.0 is
// "42.0d" (double), "42" (String), ["a", "b"] (a Map of Strings, whose keys
// must be 0, 1, 2, ...), true / false, nil.
std::string render(const Value& v, VModeler& modeler) {
  if (v.isNil()) return "nil";
  if (v.isBool()) return v.asBool() ? "true" : "false";
  if (v.isInt()) return std::to_string(v.asInt());
  if (v.isDouble()) return doubleText(v.asDouble()) + "d";
  if (v.isInstanceOf(&modeler.stringClass())) {
    return "\"" + std::string(static_cast<VString*>(v.asReference())->view()) + "\"";
  }
  if (v.isInstanceOf(&modeler.mapClass())) {
    std::string text = "[";
    VMap::Cursor cursor(*static_cast<VMap*>(v.asReference()));
    Value key;
    Value value;
    for (std::int64_t expectedKey = 0; cursor.next(key, value); ++expectedKey) {
      EXPECT_EQ(key, Value::fromInt(expectedKey));
      if (expectedKey > 0) text += ", ";
      text += render(value, modeler);
    }
    return text + "]";
  }
  return "<" + std::string(v.typeName()) + ">";
}

class StringMethodsTest : public vm_test::MachineFixture {
protected:
  Value text(std::string_view s) {
    strings.emplace_back(VString::fromText(&modeler.stringClass(), s));
    return Value::fromReference(strings.back().get());
  }
  Value method(std::string_view name) {
    std::size_t index = 0;
    EXPECT_TRUE(modeler.stringClass().findMember(modeler.intern(name), index)) << name;
    return Value::fromReference(modeler.stringClass().memberFunction(index));
  }
  // self.name(arguments) called by the modeler: the rendered result, or
  // "error: " and the message.
  std::string outcome(std::string_view name, const Value& self, std::vector<Value> arguments) {
    arguments.insert(arguments.begin(), self);
    try {
      Value out;
      modeler.call(&out, method(name), arguments.data() + 1,
                   static_cast<std::int64_t>(arguments.size()) - 1);
      const HeldValue held(out);
      releaseValue(out);  // the call's own reference
      return render(held.get(), modeler);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  std::string symbol(std::string_view name) {
    return std::to_string(modeler.symbols().intern(name).id);
  }

  std::vector<RefPtr<VString>> strings;
};

struct MethodCase {
  const char* method;
  Value self;
  std::vector<Value> arguments;
  std::string expected;
};

TEST_F(StringMethodsTest, EighteenBuiltinMethodsInRegistrationOrder) {
  const char* const names[] = {"toInt",      "toDouble",  "trim",         "length",     "toLowerCase",
                               "toUpperCase", "isLower",   "isUpper",      "isLetter",   "isDigit",
                               "isSpace",    "isWhitespace", "startsWith", "endsWith",   "replace",
                               "split",      "indexOf",   "substring"};
  const VClass& cls = modeler.stringClass();
  ASSERT_EQ(cls.memberCount(), std::size(names));
  EXPECT_EQ(cls.methodCount(), static_cast<std::int64_t>(std::size(names)));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    const Member& member = cls.member(i);
    EXPECT_EQ(member.name->view(), names[i]);
    EXPECT_EQ(member.kind, MemberKind::Method);
    ASSERT_EQ(member.function->vclass(), &modeler.coreClass(CoreClass::BuiltinFunction));
    const auto* f = static_cast<const BuiltinFunction*>(member.function);
    EXPECT_EQ(f->name()->view(), "core." + std::string(names[i]));
    EXPECT_EQ(&f->module(), &modeler.coreModule());
  }
}

TEST_F(StringMethodsTest, EdgeCases) {
  const std::string startMessage =
      "error: The given start position for substring is out of range. Min value: 0, Max value: ";
  const std::string threeWide = "\xC3\xA9\xC3\xA0\xC3\xBC";  // three two-byte characters
  const auto i = [](std::int64_t v) { return Value::fromInt(v); };
  const MethodCase cases[] = {
      // substring
      {"substring", text("abc"), {i(3)}, "\"\""},
      {"substring", text("abc"), {i(4)}, startMessage + "3"},
      {"substring", text("abc"), {i(1), i(10)}, "\"bc\""},
      {"substring", text("abc"), {i(1), i(-1)},
       "error: Number of characters for substring must be positive"},
      {"substring", text("abc"), {i(-1), i(1)}, startMessage + "3"},
      {"substring", text("abc"), {i(1), i(0)}, "\"\""},
      {"substring", text("abc"), {Value::fromBool(true)}, "\"bc\""},  // a bool is an int
      {"substring", text(threeWide), {i(1), i(1)}, "\"\xC3\xA0\""},
      {"substring", text(threeWide), {i(4)}, startMessage + "3"},
      // length and indexOf counted in characters
      {"length", text(threeWide), {}, "3"},
      {"length", text(""), {}, "0"},
      {"indexOf", text(threeWide), {text("\xC3\xBC")}, "2"},
      {"indexOf", text(""), {text("")}, "0"},
      {"indexOf", text("abc"), {text("")}, "0"},
      {"indexOf", text("abc"), {text("d")}, "-1"},
      {"indexOf", text("ab"), {text(""), i(2)}, "2"},
      {"indexOf", text("ab"), {text(""), i(3)}, "-1"},
      {"indexOf", text("abab"), {text("b"), i(2)}, "3"},
      {"indexOf", text("abab"), {text("b"), i(4)}, "-1"},
      {"indexOf", text("abab"), {text("b"), i(-1)},
       "error: Start index for indexOf must be positive"},
      {"indexOf", text(threeWide + threeWide), {text("\xC3\xA9"), i(1)}, "3"},
      // split
      {"split", text("  a  b "), {}, R"(["a", "b"])"},
      {"split", text(" \t\n"), {}, "[]"},
      {"split", text(""), {}, "[]"},
      {"split", text(","), {text(",")}, R"(["", ""])"},
      {"split", text("a,,b"), {text(",")}, R"(["a", "", "b"])"},
      {"split", text("a,b,"), {text(",")}, R"(["a", "b", ""])"},
      {"split", text(""), {text(",")}, "[]"},
      {"split", text("abc"), {text("")}, "error: Delimiter is empty"},
      // replace
      {"replace", text("aaa"), {text("aa"), text("b")}, "\"ba\""},
      {"replace", text("abc"), {text("x"), text("y")}, "\"abc\""},
      {"replace", text("abc"), {text(""), text("y")}, "error: Search string is empty"},
      // startsWith, endsWith
      {"startsWith", text("abc"), {text("")}, "true"},
      {"startsWith", text("abc"), {text("ab")}, "true"},
      {"startsWith", text("ab"), {text("abc")}, "false"},
      {"endsWith", text("abc"), {text("bc")}, "true"},
      {"endsWith", text("abc"), {text("")}, "true"},
      {"endsWith", text("bc"), {text("abc")}, "false"},
      // numbers
      {"toInt", text(" 42 "), {}, "42"},
      {"toInt", text("-17"), {}, "-17"},
      {"toInt", text("1.5"), {}, "error: Cannot convert string '1.5' to int"},
      {"toInt", text("9223372036854775808"), {},
       "error: Cannot convert string '9223372036854775808' to int"},
      {"toDouble", text("9223372036854775808"), {}, "9.2233720368547758e+18d"},
      {"toDouble", text("-inf"), {}, "-infd"},
      {"toDouble", text(" 2.5e1 "), {}, "25d"},
      {"toDouble", text("42"), {}, "42d"},
      {"toDouble", text("abc"), {}, "error: Cannot convert string 'abc' to double"},
      // trim and case
      {"trim", text(" \t a b \xE3\x80\x80"), {}, "\"a b\""},
      {"toUpperCase", text("a\xC7\x85z"), {}, "\"A\xC7\x84Z\""},  // title case U+01C5 -> U+01C4
      {"toLowerCase", text("A\xC7\x85Z"), {}, "\"a\xC7\x86z\""},  // U+01C5 -> U+01C6
      {"toUpperCase", text("stra\xC3\x9F" "e"), {}, "\"STRA\xC3\x9F" "E\""},
      {"toLowerCase", text("\xC4\xB0"), {}, "\"i\""},  // U+0130: one character, fewer bytes
      // classification: every character, false when empty
      {"isLower", text("ab\xC3\x9F"), {}, "true"},
      {"isLower", text("aB"), {}, "false"},
      {"isLower", text(""), {}, "false"},
      {"isUpper", text("\xC3\x80" "B"), {}, "true"},
      {"isUpper", text("\xC7\x85"), {}, "false"},  // title case is not upper case
      {"isUpper", text(""), {}, "false"},
      {"isLetter", text("a\xC7\x85\xE4\xB8\xAD"), {}, "true"},
      {"isLetter", text("a1"), {}, "false"},
      {"isLetter", text(""), {}, "false"},
      {"isDigit", text("09\xD9\xA1"), {}, "true"},  // U+0661 is a decimal digit
      {"isDigit", text("\xC2\xBD"), {}, "false"},    // U+00BD is not
      {"isDigit", text(""), {}, "false"},
      {"isSpace", text(" \xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xE2\x80\xA9"), {}, "true"},
      {"isSpace", text(" \t"), {}, "false"},  // a tab is white space, not a space separator
      {"isSpace", text(""), {}, "false"},
      {"isWhitespace", text(" \t\n\r\xE2\x80\xA8"), {}, "true"},
      {"isWhitespace", text(" \xE2\x80\x8B"), {}, "false"},  // U+200B is not white space
      {"isWhitespace", text(""), {}, "false"},
  };
  for (const MethodCase& c : cases) {
    EXPECT_EQ(outcome(c.method, c.self, c.arguments), c.expected)
        << c.method << " on " << render(c.self, modeler);
  }
}

TEST_F(StringMethodsTest, ChecksCountThenArgumentsFromLastThenReceiver) {
  const auto i = [](std::int64_t v) { return Value::fromInt(v); };
  const MethodCase cases[] = {
      {"length", text("abc"), {i(1)}, "0 argument(s) were expected but 1 were provided."},
      {"isLower", i(5), {i(1), i(2)}, "0 argument(s) were expected but 2 were provided."},
      {"replace", text("abc"), {text("a")}, "2 argument(s) were expected but 1 were provided."},
      {"length", i(5), {},
       "Function 'core.length' cannot be applied on type 'int'. Type 'String' is expected."},
      {"toUpperCase", Value::nil(), {},
       "Function 'core.toUpperCase' cannot be applied on type 'nil'. Type 'String' is expected."},
      // A wrong argument is reported before a wrong receiver, the last one first.
      {"startsWith", i(5), {i(6)}, "'String' is expected for agument #0 but 'int' was provided."},
      {"endsWith", text("abc"), {Value::fromDouble(1.5)},
       "'String' is expected for agument #0 but 'double' was provided."},
      {"replace", i(5), {i(1), i(2)}, "'String' is expected for agument #1 but 'int' was provided."},
      {"replace", i(5), {i(1), text("b")},
       "'String' is expected for agument #0 but 'int' was provided."},
      {"replace", i(5), {text("a"), text("b")},
       "Function 'core.replace' cannot be applied on type 'int'. Type 'String' is expected."},
      // Overloads: no form fits the count and tags.
      {"split", text("a,b"), {text("a"), text(",")},
       "Cannot find an overloaded function for 'core.split' with 2 arguments of types: String, "
       "String"},
      {"split", text("a,b"), {i(1)},
       "Cannot find an overloaded function for 'core.split' with 1 arguments of types: int"},
      {"indexOf", text("abc"), {text("a"), Value::fromDouble(1.0)},
       "Cannot find an overloaded function for 'core.indexOf' with 2 arguments of types: String, "
       "double"},
      {"indexOf", text("abc"), {},
       "Cannot find an overloaded function for 'core.indexOf' with 0 arguments of types: "},
      {"substring", text("abc"), {},
       "Cannot find an overloaded function for 'core.substring' with 0 arguments of types: "},
      {"substring", text("abc"), {text("1")},
       "Cannot find an overloaded function for 'core.substring' with 1 arguments of types: "
       "String"},
      {"substring", text("abc"), {i(0), i(1), i(2)},
       "Cannot find an overloaded function for 'core.substring' with 3 arguments of types: int, "
       "int, int"},
      // A fitting form still checks the receiver.
      {"split", Value::fromBool(true), {},
       "Function 'core.split' cannot be applied on type 'bool'. Type 'String' is expected."},
      {"indexOf", i(3), {text("a"), i(0)},
       "Function 'core.indexOf' cannot be applied on type 'int'. Type 'String' is expected."},
      {"substring", Value::fromDouble(2.0), {i(0)},
       "Function 'core.substring' cannot be applied on type 'double'. Type 'String' is "
       "expected."},
  };
  for (const MethodCase& c : cases) {
    EXPECT_EQ(outcome(c.method, c.self, c.arguments), "error: " + c.expected) << c.method;
  }
}

TEST_F(StringMethodsTest, ResultsAreNewStringsAndTheReceiverIsKept) {
  const Value self = text("  Mixed Case  ");
  const struct {
    const char* method;
    std::vector<Value> arguments;
    std::string expected;
  } cases[] = {
      {"trim", {}, "\"Mixed Case\""},
      {"toLowerCase", {}, "\"  mixed case  \""},
      {"toUpperCase", {}, "\"  MIXED CASE  \""},
      {"replace", {text("x"), text("ks")}, "\"  Miksed Case  \""},
      {"replace", {text("?"), text("!")}, "\"  Mixed Case  \""},  // no occurrence: a copy
      {"substring", {Value::fromInt(0)}, "\"  Mixed Case  \""},
  };
  for (const auto& c : cases) {
    std::vector<Value> arguments = c.arguments;
    arguments.insert(arguments.begin(), self);
    Value out;
    modeler.call(&out, method(c.method), arguments.data() + 1,
                 static_cast<std::int64_t>(c.arguments.size()));
    const HeldValue held(out);
    releaseValue(out);  // the call's own reference
    EXPECT_EQ(render(held.get(), modeler), c.expected) << c.method;
    EXPECT_NE(held.get().asReference(), self.asReference()) << c.method;
    EXPECT_EQ(held.get().asReference()->refCount(), 1u) << c.method;  // held here only
  }
  EXPECT_EQ(render(self, modeler), "\"  Mixed Case  \"");
}

// Method calls and operators as the machine runs them.
TEST_F(StringMethodsTest, MachineCallsMethodsOnStrings) {
  const auto code = bytecode_test::assemble(
      "LOCAL_PUSH 1; MEMBER_GET_KEEP_SWAP " + symbol("substring") +
      "; LOCAL_PUSH 2; LOCAL_PUSH 3; CALL 2; RETURN; COUNTS 4, 3, 0");
  const HeldValue result =
      run(code, {text("h\xC3\xA9llo w\xC3\xB6rld"), Value::fromInt(1), Value::fromInt(4)});
  EXPECT_EQ(render(result.get(), modeler), "\"\xC3\xA9llo\"");
  expectAtRest();
  EXPECT_EQ(runError(code, {text("abc"), Value::fromInt(1), Value::fromInt(-2)}),
            "Number of characters for substring must be positive");
  expectAtRest();
}

TEST_F(StringMethodsTest, OperatorsOnStrings) {
  const struct {
    Value left;
    const char* op;
    Value right;
    std::string expected;  // rendered result or the machine's message
  } cases[] = {
      {text("a"), "ADD", Value::fromInt(1), "\"a1\""},
      {Value::fromInt(1), "ADD", text("a"), "\"1a\""},
      {text("a"), "ADD", text("b"), "\"ab\""},
      {Value::fromDouble(2.5), "ADD", text("x"), "\"2.5x\""},
      {text("x"), "ADD", Value::nil(), "\"xnil\""},
      {text("x"), "ADD", Value::fromBool(true), "\"xtrue\""},
      {text("a"), "EQ", Value::fromInt(1), "false"},
      {text("a"), "NEQ", Value::fromInt(1), "true"},
      {Value::fromInt(1), "EQ", text("1"), "false"},
      {Value::fromInt(1), "NEQ", text("1"), "true"},
      {text("ab"), "EQ", text("ab"), "true"},
      {text("ab"), "NEQ", text("ab"), "false"},
      {text("ab"), "EQ", text("abc"), "false"},
      {text("a"), "LT", text("b"), "true"},
      {text("b"), "LT", text("a"), "false"},
      {text("ab"), "LT", text("abc"), "true"},  // a prefix comes first
      {text("abc"), "GT", text("ab"), "true"},
      {text("a"), "LEQ", text("a"), "true"},
      {text("a"), "GEQ", text("a"), "true"},
      {text("a"), "GT", text("a"), "false"},
      {text("\xC3\xA9"), "GT", text("z"), "true"},  // bytes compare unsigned
      {text("Z"), "LT", text("a"), "true"},
      {text("a"), "LT", Value::fromInt(1), "Cannot apply '<' operator to types 'String' and 'int'."},
      {Value::fromInt(1), "GEQ", text("a"),
       "Cannot apply '>=' operator to types 'int' and 'String'."},
      {text("a"), "SUB", text("b"), "Cannot apply '-' operator to types 'String' and 'String'."},
      {text("a"), "MUL", Value::fromInt(2), "Cannot apply '*' operator to types 'String' and 'int'."},
  };
  for (const auto& c : cases) {
    const std::string program = std::string("LOCAL_PUSH 1; LOCAL_PUSH 2; ") + c.op +
                                "; RETURN; COUNTS 3, 2, 0";
    SCOPED_TRACE(render(c.left, modeler) + " " + c.op + " " + render(c.right, modeler));
    const auto code = bytecode_test::assemble(program);
    if (c.expected.starts_with("Cannot apply")) {
      EXPECT_EQ(runError(code, {c.left, c.right}), c.expected);
    } else {
      EXPECT_EQ(render(run(code, {c.left, c.right}).get(), modeler), c.expected);
    }
    expectAtRest();
  }
}

// ---- oracle ------------------------------------------------------------------

// Texts over a small alphabet of one-, two- and three-byte characters, so
// that matches, empty pieces and character positions that differ from byte
// offsets are frequent.
constexpr char32_t kAlphabet[] = {U'a', U'b', U',', U'\u00E9', U'\u20AC'};

std::string utf8(const std::u32string& s) {
  std::string bytes;
  char buffer[8];
  for (char32_t c : s) bytes.append(buffer, encodeUtf8(c, buffer));
  return bytes;
}

std::u32string randomText(std::mt19937& random, int maxLength) {
  std::u32string s(std::uniform_int_distribution<int>(0, maxLength)(random), U'a');
  for (char32_t& c : s) {
    c = kAlphabet[std::uniform_int_distribution<std::size_t>(0, std::size(kAlphabet) - 1)(random)];
  }
  return s;
}

std::string quoted(const std::u32string& s) { return "\"" + utf8(s) + "\""; }

std::string modelIndexOf(const std::u32string& s, const std::u32string& t) {
  const std::size_t at = s.find(t);
  return at == std::u32string::npos ? "-1" : std::to_string(at);
}

std::string modelIndexOfFrom(const std::u32string& s, const std::u32string& t, std::int64_t from) {
  const auto n = static_cast<std::int64_t>(s.size());
  if (from < 0) return "error: Start index for indexOf must be positive";
  if (t.empty()) return from <= n ? std::to_string(from) : "-1";
  if (from >= n) return "-1";
  const std::size_t at = s.find(t, static_cast<std::size_t>(from));
  return at == std::u32string::npos ? "-1" : std::to_string(at);
}

std::string modelSplit(const std::u32string& s, const std::u32string& separator) {
  if (separator.empty()) return "error: Delimiter is empty";
  if (s.empty()) return "[]";
  std::string text = "[";
  std::size_t position = 0;
  for (std::size_t at = s.find(separator); at != std::u32string::npos;
       at = s.find(separator, position)) {
    text += quoted(s.substr(position, at - position)) + ", ";
    position = at + separator.size();
  }
  return text + quoted(s.substr(position)) + "]";
}

std::string modelReplace(const std::u32string& s, const std::u32string& search,
                         const std::u32string& replacement) {
  if (search.empty()) return "error: Search string is empty";
  std::u32string result;
  std::size_t position = 0;
  for (std::size_t at = s.find(search); at != std::u32string::npos;
       at = s.find(search, position)) {
    result += s.substr(position, at - position) + replacement;
    position = at + search.size();
  }
  return quoted(result + s.substr(position));
}

std::string modelSubstring(const std::u32string& s, std::int64_t start, std::int64_t count) {
  const auto n = static_cast<std::int64_t>(s.size());
  if (start < 0 || start > n) {
    return "error: The given start position for substring is out of range. Min value: 0, Max "
           "value: " + std::to_string(n);
  }
  if (count < 0) return "error: Number of characters for substring must be positive";
  return quoted(s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(count)));
}

TEST_F(StringMethodsTest, SearchSplitReplaceAndSubstringMatchAModelOverCodePoints) {
  std::mt19937 random(20261217);
  for (int instance = 0; instance < 3000; ++instance) {
    const std::u32string s = randomText(random, 12);
    const std::u32string t = randomText(random, 2);
    const std::u32string u = randomText(random, 3);
    const auto n = static_cast<std::int64_t>(s.size());
    const std::int64_t a = std::uniform_int_distribution<std::int64_t>(-1, n + 1)(random);
    const std::int64_t b = std::uniform_int_distribution<std::int64_t>(-1, n + 1)(random);
    SCOPED_TRACE("instance " + std::to_string(instance) + ": s=" + quoted(s) + " t=" + quoted(t) +
                 " u=" + quoted(u) + " a=" + std::to_string(a) + " b=" + std::to_string(b));
    const Value self = text(utf8(s));
    const Value needle = text(utf8(t));
    EXPECT_EQ(outcome("length", self, {}), std::to_string(n));
    EXPECT_EQ(outcome("indexOf", self, {needle}), modelIndexOf(s, t));
    EXPECT_EQ(outcome("indexOf", self, {needle, Value::fromInt(a)}), modelIndexOfFrom(s, t, a));
    EXPECT_EQ(outcome("split", self, {needle}), modelSplit(s, t));
    EXPECT_EQ(outcome("replace", self, {needle, text(utf8(u))}), modelReplace(s, t, u));
    EXPECT_EQ(outcome("substring", self, {Value::fromInt(a), Value::fromInt(b)}),
              modelSubstring(s, a, b));
    if (a >= 0) {
      EXPECT_EQ(outcome("substring", self, {Value::fromInt(a)}), modelSubstring(s, a, n));
    }
    EXPECT_EQ(outcome("startsWith", self, {needle}), s.starts_with(t) ? "true" : "false");
    EXPECT_EQ(outcome("endsWith", self, {needle}), s.ends_with(t) ? "true" : "false");
    strings.clear();
  }
}

// The comparison slots against the byte order of std::string (unsigned
// bytes, then the shorter first), each right form against its mirror.
TEST_F(StringMethodsTest, ComparisonSlotsFollowTheByteOrder) {
  std::mt19937 random(7);
  const ClassOperations& ops = modeler.stringClass().ops();
  const BinaryOp forward[] = {ops.lt, ops.le, ops.gt, ops.ge, ops.eq, ops.ne};
  const BinaryOp right[] = {ops.ltRight, ops.leRight, ops.gtRight, ops.geRight, ops.eqRight,
                            ops.neRight};
  const char* const names[] = {"<", "<=", ">", ">=", "==", "!="};
  for (int instance = 0; instance < 500; ++instance) {
    const std::string x = utf8(randomText(random, 3));
    const std::string y = utf8(randomText(random, 3));
    const int order = x.compare(y);  // char_traits<char> compares bytes as unsigned
    const bool expected[] = {order < 0, order <= 0, order > 0, order >= 0, order == 0, order != 0};
    const Value vx = text(x);
    const Value vy = text(y);
    for (std::size_t k = 0; k < std::size(forward); ++k) {
      SCOPED_TRACE("\"" + x + "\" " + names[k] + " \"" + y + "\"");
      Value out;
      ASSERT_TRUE(forward[k](vx.asReference(), &vy, &out));
      EXPECT_EQ(out, Value::fromBool(expected[k]));
      ASSERT_TRUE(right[k](vy.asReference(), &vx, &out));  // x op y asked of y
      EXPECT_EQ(out, Value::fromBool(expected[k]));
    }
    strings.clear();
  }
  // Orderings decline any operand that is not a String; equality answers.
  const Value s = text("1");
  const Value one = Value::fromInt(1);
  Value out;
  for (BinaryOp op : {ops.lt, ops.le, ops.gt, ops.ge, ops.ltRight, ops.leRight, ops.gtRight,
                      ops.geRight}) {
    EXPECT_FALSE(op(s.asReference(), &one, &out));
  }
  ASSERT_TRUE(ops.eqRight(s.asReference(), &one, &out));
  EXPECT_EQ(out, Value::fromBool(false));
  ASSERT_TRUE(ops.neRight(s.asReference(), &one, &out));
  EXPECT_EQ(out, Value::fromBool(true));
}

}  // namespace
}  // namespace vorlan
