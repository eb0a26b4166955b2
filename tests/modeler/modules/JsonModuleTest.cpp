/*
 * Checks the json module by running it and comparing text. The fixture loads a small program that
 * uses json, io and charset. A test then either evaluates an expression in that program, calls a
 * function of the module directly with native values, or uses the C++ entry points. The first two
 * ways end in one string, the described result or "error: " and the exception's message, so
 * success and failure are compared alike. Tests that need files get them from a temporary
 * directory owned by the fixture.
 */
#include "modeler/modules/JsonModule.h"

#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/modules/BuiltinModules.h"
#include "modeler/modules/CharsetModule.h"
#include "modeler/modules/IoTestSupport.h"
#include "modeler/modules/JsonTestSupport.h"
#include "modeler/runtime/VException.h"
#include "modeler/runtime/VModule.h"

namespace vorlan {
namespace json_module_test {

using json_test::describe;
using module_test::readFile;
using module_test::writeFile;

// The type is the module's own name for it, such as int, double or String. Tests compare whole
// messages, so the quotes and the final full stop count.
std::string boolOptionMessage(std::string_view option, std::string_view type) {
  return "A boolean is expected for the option '" + std::string(option) +
         "' but a value of type " + std::string(type) + " was provided.";
}
// Differs from the boolean message in that a string is accepted too, and the option name is fixed
// because indent alone has this rule here.
std::string indentMessage(std::string_view type) {
  return "A boolean or a string is expected for the option 'indent' but a value of type " +
         std::string(type) + " was provided.";
}

// The functions exercise the module from inside compiled program code, while expressions may also
// name json, io and charset directly. dumpToFile returns nil explicitly, which is the result its
// caller compares with.
constexpr std::string_view kProgram = R"(use json;
use io;
use charset;
function roundTrip(v) { return json.deserialize(json.serialize(v)); }
function dumpToFile(v, path) { json.dump(v, path); return nil; }
function parseFile(path) { return json.parse(path); }
)";

// GoogleTest builds a new fixture for each test, so the modeler, the loaded program and the files
// of one test are not seen by another.
class JsonModuleTest : public json_test::JsonFixture {
 protected:
  // The base fixture is constructed first, so modeler and io are ready when json is bound and the
  // program is loaded.
  JsonModuleTest() : json(getJsonModule(modeler)) {
    // The stream is given a begin and an end pointer into kProgram, a constant with static
    // storage, so the bytes outlive the stream.
    const RefPtr<VMemoryInputStream> stream(
        io.newMemoryInputStream(kProgram.data(), kProgram.data() + kProgram.size()));
    program = &modeler.loadModule("jsontest", *stream, "jsontest.vnm");
  }

  std::string path(std::string_view name) { return dir_.path(name); }

  // The text form of `expression` evaluated in the program, or its error.
  std::string evaluate(std::string_view expression) {
    // The evaluation runs inside the lambda, and so inside the try block of textOf: an error
    // raised by the program becomes text and does not end the test.
    return textOf([&] { return modeler.eval(*program, expression); });
  }

  // The function `name` of the json module called with `arguments`.
  std::string call(std::string_view name, std::vector<Value> arguments) {
    // Skips the program and its compiler and calls the global directly, which lets a test pass
    // native values such as a charset or a String with arbitrary bytes. The vector is taken by
    // value, so the insertion below leaves the caller's table of cases unchanged.
    return textOf([&] {
      std::uint32_t index = 0;
      // findGlobal fills index as well as reporting success. An unknown name throws here, inside
      // textOf, and shows up as "error: no such function" in the comparison.
      if (!json.findGlobal(modeler.intern(name), index)) throw ModelerError("no such function");
      // Puts one nil slot ahead of the arguments. The call gets a pointer past it and a count
      // without it: for {v, path} the vector has 3 elements, the pointer is data() + 1 and the
      // count is 2. With no arguments the vector still has one element, so data() + 1 is a valid
      // end pointer.
      arguments.insert(arguments.begin(), Value::nil());
      Value out;
      modeler.call(&out, json.global(index), arguments.data() + 1,
                   static_cast<std::int64_t>(arguments.size()) - 1);
      // The order matters: the holder takes the result before the reference left in out is
      // released, so the value stays alive until textOf has described it.
      HeldValue held(out);
      releaseValue(out);
      return held;
    });
  }

  // Runs the action and describes its result within one try block, so an exception from either
  // step is turned into text. Exceptions not derived from std::exception pass through to
  // GoogleTest.
  template <class F>
  std::string textOf(F&& action) {
    try {
      // Holding the result in a named local keeps it alive while describe walks it.
      const HeldValue v = action();
      return describe(v.get());
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  // Wraps the module's charset as a value without passing it to keep, unlike object below.
  Value charset(std::string_view name) {
    return Value::fromReference(&getCharsetModule(modeler).lookup(name));
  }
  // Hands the reference to the fixture's keep, so the value can be used for the rest of the test
  // without a holder of its own.
  Value object(Reference* r) { return keep(Value::fromReference(r)); }

  JsonModule& json;
  // Set in the constructor body, once the program is loaded; evaluate dereferences it without a
  // check.
  VModule* program = nullptr;

 private:
  module_test::TemporaryDirectory dir_{"json"};
};

// The module is a builtin: a program that uses it reaches its four
// functions, and values go through text and back.
TEST_F(JsonModuleTest, ProgramsUseTheModule) {
  // Compares addresses, not contents: loading by name must give the very instance the fixture
  // already holds.
  EXPECT_EQ(&loadBuiltinModule(modeler, "json"), &json);
  EXPECT_EQ(evaluate("json.serialize(json.deserialize(\"[1, {\\\"a\\\": true}]\"))"),
            "'[1,{\"a\":true}]'");
  // A double with a whole value does not keep its type: 3.0 comes back as int 3, while 2.5 stays a
  // double.
  EXPECT_EQ(evaluate("roundTrip({\"a\": 1, \"b\": 2.5, \"c\": \"x\", \"d\": 3.0, \"e\": false})"),
            "{'a': int 1, 'b': double 2.5, 'c': 'x', 'd': int 3, 'e': false}");
  // The nil leaves a gap but does not shift what follows: 3 comes back under key 2, and there is
  // no key 1.
  EXPECT_EQ(evaluate("roundTrip({1, nil, 3})"), "{int 0: int 1, int 2: int 3}");
  // The two sides of the limit for whole doubles: 999999999999999 has 15 digits and returns as an
  // int, 1000000000000000 has 16 and returns as a double.
  EXPECT_EQ(evaluate("roundTrip({\"small\": 999999999999999.0, \"large\": 1000000000000000.0})"),
            "{'large': double 1e+15, 'small': int 999999999999999}");
  // Null members and elements are dropped on reading, so "a" vanishes and [1, null] becomes [1].
  // An empty object comes back as [], because objects and arrays are both read into maps and an
  // empty map has no keys to tell them apart.
  EXPECT_EQ(evaluate("json.serialize(json.deserialize(\"{\\\"a\\\": null, \\\"b\\\": [1, null], "
                     "\\\"c\\\": {}}\"))"),
            "'{\"b\":[1],\"c\":[]}'");
  // The sum is the double 0.30000000000000004 at 17 digits; the expected text has the shorter 0.3.
  EXPECT_EQ(evaluate("roundTrip(0.1 + 0.2)"), "double 0.3");
  EXPECT_EQ(evaluate("json.deserialize(\"42\")"), "int 42");
  EXPECT_EQ(evaluate("json.deserialize(\"null\")"), "nil");
  EXPECT_EQ(evaluate("json.serialize(nil)"), "'null'");
  // Three layers of escapes: the program sees "a\"b", which is the three characters a, quote, b,
  // and the JSON text again needs a backslash before the inner quote.
  EXPECT_EQ(evaluate("json.serialize(\"a\\\"b\")"), "'\"a\\\"b\"'");
  // After a complete value, anything but white space is an error naming the first extra character.
  // With allowExtraData, as in the next check, the first value is returned and the 2 is ignored.
  EXPECT_EQ(evaluate("json.deserialize(\"1 2\")"), "error: Unexpected token 2 in JSON line 1. ");
  EXPECT_EQ(evaluate("json.deserialize(\"1 2\", {\"allowExtraData\": true})"), "int 1");
  // Line ends are CR LF, shown by describe as \x0D\x0A. The indent is repeated per level, so the
  // array elements get two tabs and its closing bracket one.
  EXPECT_EQ(evaluate("json.serialize({\"a\": {1, 2}}, {\"indent\": \"\\t\"})"),
            "'{\\x0D\\x0A\\x09\"a\": [\\x0D\\x0A\\x09\\x091,\\x0D\\x0A\\x09\\x092\\x0D\\x0A\\x09]"
            "\\x0D\\x0A}'");
}

// Boolean options take booleans and the integers 0 and 1; anything else is
// refused by name and type, the first bad one in the table order first.
TEST_F(JsonModuleTest, BooleanOptions) {
  struct Case {
    std::string expression;
    std::string expected;
  };
  const Case cases[] = {
      {"json.deserialize(\"/**/1\", {\"allowComments\": 1})", "int 1"},
      {"json.deserialize(\"/**/1\", {\"allowComments\": true})", "int 1"},
      {"json.deserialize(\"/**/1\", {\"allowComments\": nil})",
       "error: A comment beginning with // or /* was found in JSON line 1, but they are not "
       "supported by the JSON standard. Note: to ignore this message and allow comments, enable "
       "the option 'allowComments'."},
      {"json.deserialize(\"/**/1\", {\"allowComments\": 0})",
       "error: A comment beginning with // or /* was found in JSON line 1, but they are not "
       "supported by the JSON standard. Note: to ignore this message and allow comments, enable "
       "the option 'allowComments'."},
      {"json.deserialize(\"1\", {\"allowComments\": 2})",
       "error: " + boolOptionMessage("allowComments", "int")},
      {"json.deserialize(\"1\", {\"allowComments\": \"yes\"})",
       "error: " + boolOptionMessage("allowComments", "String")},
      {"json.deserialize(\"1\", {\"allowComments\": 1.0})",
       "error: " + boolOptionMessage("allowComments", "double")},
      {"json.deserialize(\"1\", {\"internStrings\": {}, \"allowNaN\": 5})",
       "error: " + boolOptionMessage("allowNaN", "int")},
      {"json.deserialize(\"1\", {\"internProperties\": -1, \"replaceInvalidUnicodeEscapeSequences\": 2})",
       "error: " + boolOptionMessage("replaceInvalidUnicodeEscapeSequences", "int")},
      {"json.deserialize(\"1\", {\"internStrings\": 2})",
       "error: " + boolOptionMessage("internStrings", "int")},
      // options of the other side and unknown names are ignored
      {"json.deserialize(\"1\", {\"indent\": 2, \"skipInvalidKeys\": 7, \"other\": \"x\"})", "int 1"},
      {"json.serialize(1, {\"allowComments\": 2, \"allowExtraData\": \"x\"})", "'1'"},
      {"json.serialize(1, {\"skipInvalidKeys\": 3})",
       "error: " + boolOptionMessage("skipInvalidKeys", "int")},
      {"json.serialize(1, {\"allowInfinity\": 0.5, \"allowNaN\": 2})",
       "error: " + boolOptionMessage("allowInfinity", "double")},
      {"json.serialize(json.deserialize(\"-NaN\", {\"allowNaN\": 1}), {\"allowNaN\": 1})",
       "'-NaN'"},
      {"json.serialize(json.deserialize(\"Infinity\", {\"allowInfinity\": 1}), {\"allowInfinity\": true})",
       "'Infinity'"},
      {"json.deserialize(\"[1,]\", {\"allowTrailingComma\": true})", "{int 0: int 1}"},
      {"json.deserialize(\"-Infinity\", {\"allowInfinity\": 1})", "double -inf"},
      {"json.deserialize(\"99999999999999999999\", {\"allowOverlongIntegers\": 1})", "double 1e+20"},
      {"json.deserialize(\"\\\"\\\\uD800\\\"\", {\"ignoreInvalidUnicodeEscapeSequences\": true})",
       "''"},
      {"json.deserialize(\"\\\"\\\\uD800\\\"\", {\"replaceInvalidUnicodeEscapeSequences\": true})",
       "'\\xEF\\xBF\\xBD'"},
      {"json.serialize({\"a\": 1, 2: 3}, {\"skipInvalidKeys\": true})", "'{\"a\":1}'"},
  };
  // The expression is added to the failure message, since the expected text alone does not tell
  // which case failed.
  for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.expected) << c.expression;
}

// indent: false and 0 compact, true and 1 four spaces, a String itself
// (the empty one too); anything else refused.
TEST_F(JsonModuleTest, IndentOption) {
  struct Case {
    std::string indent;
    std::string expected;
  };
  // An empty String is not the same as false: it still breaks lines, but puts nothing before the
  // element. The integers 0 and 1 stand for booleans, so 2 is refused and is not taken as a number
  // of spaces.
  const Case cases[] = {
      {"false", "'[1]'"},
      {"0", "'[1]'"},
      {"nil", "'[1]'"},
      {"true", "'[\\x0D\\x0A    1\\x0D\\x0A]'"},
      {"1", "'[\\x0D\\x0A    1\\x0D\\x0A]'"},
      {"\"\\t\"", "'[\\x0D\\x0A\\x091\\x0D\\x0A]'"},
      {"\"\"", "'[\\x0D\\x0A1\\x0D\\x0A]'"},
      {"\"ab\"", "'[\\x0D\\x0Aab1\\x0D\\x0A]'"},
      {"2", "error: " + indentMessage("int")},
      {"2.0", "error: " + indentMessage("double")},
      {"{}", "error: " + indentMessage("Map")},
  };
  // The indent is pasted into the expression as source text, which is why the String cases carry
  // their own quotes.
  for (const Case& c : cases) {
    EXPECT_EQ(evaluate("json.serialize({1}, {\"indent\": " + c.indent + "})"), c.expected)
        << c.indent;
  }
  // Read after the three boolean options.
  EXPECT_EQ(evaluate("json.serialize({1}, {\"indent\": 2, \"skipInvalidKeys\": 2})"),
            "error: " + boolOptionMessage("skipInvalidKeys", "int"));
}

// A file that starts with a UTF-8 byte-order mark parses (the decoder
// drops it); a String that starts with U+FEFF does not.
TEST_F(JsonModuleTest, ByteOrderMark) {
  const std::string file = path("bom.json");
  writeFile(file, "\xEF\xBB\xBF{\"a\": [1, \"\xC3\xA9\"]}");
  // Without a charset the result equals the one with utf-8 named explicitly in the next check, for
  // the mark as well as for the two-byte character.
  EXPECT_EQ(call("parse", {str(file)}), "{'a': {int 0: int 1, int 1: '\\xC3\\xA9'}}");
  EXPECT_EQ(call("parse", {str(file), charset("utf-8")}), "{'a': {int 0: int 1, int 1: '\\xC3\\xA9'}}");
  // deserialize gets a String that is already decoded, so no decoder drops the mark and it becomes
  // the first, unexpected, character.
  EXPECT_EQ(call("deserialize", {str("\xEF\xBB\xBF{}")}),
            "error: Unexpected token \xEF\xBB\xBF in JSON line 1. ");
}

// An unexpected character is named as the text holds it when its bytes are
// a whole UTF-8 character, else by its first byte in hex: the message is
// valid UTF-8 whatever the input.
TEST_F(JsonModuleTest, UnexpectedCharacterMessages) {
  struct Case {
    std::string text;
    std::string named;
  };
  // The first literal is split because a hexadecimal escape takes as many digits as follow:
  // "\xBF1" would be read as one escape and not as the byte BF and the digit 1. In the fifth case
  // the byte C3 announces a second byte, but the bracket after it cannot be one, so the lead byte
  // is named alone.
  const Case cases[] = {
      {"\xEF\xBB\xBF" "1", "\xEF\xBB\xBF"},                 // U+FEFF, the byte-order mark
      {"[1, \xC3\xA9]", "\xC3\xA9"},                         // U+00E9
      {"{\"a\": \xF0\x9F\x98\x80}", "\xF0\x9F\x98\x80"},  // U+1F600, four bytes
      {"\xFF", "0xFF"},                                     // never in UTF-8
      {"[\xC3(]", "0xC3"},                                  // a lead byte without its follower
      {"[1] x", "x"},
  };
  // These texts go through call, since some of them are not valid UTF-8 and are handed over as raw
  // bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(call("deserialize", {str(c.text)}), "error: Unexpected token " + c.named + " in JSON line 1. ")
        << c.text;
  }
  // The same characters as a program writes them.
  EXPECT_EQ(evaluate("json.deserialize(\"\\ufeff1\")"), "error: Unexpected token \xEF\xBB\xBF in JSON line 1. ");
  EXPECT_EQ(evaluate("json.deserialize(\"\\u00e9\")"), "error: Unexpected token \xC3\xA9 in JSON line 1. ");
  EXPECT_EQ(evaluate("json.deserialize(\"[\\U0001F600]\")"),
            "error: Unexpected token \xF0\x9F\x98\x80 in JSON line 1. ");
}

// dump writes the text in the charset (utf-8 by default, no byte-order
// mark); parse decodes with it.
TEST_F(JsonModuleTest, FilesAndCharsets) {
  const std::string utf8 = path("utf8.json");
  const std::string latin = path("latin.json");
  const Value value = map({{str("caf\xC3\xA9"), list({Value::fromInt(1), str("\xC3\xA0")})}});
  EXPECT_EQ(call("dump", {value, str(utf8)}), "nil");
  EXPECT_EQ(readFile(utf8), "{\"caf\xC3\xA9\":[1,\"\xC3\xA0\"]}");
  // In iso-8859-1 each of the two accented characters is a single byte: C3 A9 becomes E9 and C3 A0
  // becomes E0.
  EXPECT_EQ(call("dump", {value, str(latin), charset("iso-8859-1")}), "nil");
  EXPECT_EQ(readFile(latin), "{\"caf\xE9\":[1,\"\xE0\"]}");
  // Strings hold UTF-8 whatever the charset of the file, so the single bytes come back as the
  // two-byte sequences.
  EXPECT_EQ(call("parse", {str(latin), charset("iso-8859-1")}),
            "{'caf\\xC3\\xA9': {int 0: int 1, int 1: '\\xC3\\xA0'}}");
  // Writes over the file of the first dump, whose text must be gone. The options directly follow
  // the path here: the charset may be left out.
  EXPECT_EQ(call("dump", {value, str(utf8), options({{"indent", Value::fromBool(true)}})}), "nil");
  EXPECT_EQ(readFile(utf8), "{\r\n    \"caf\xC3\xA9\": [\r\n        1,\r\n        \"\xC3\xA0\"\r\n    ]\r\n}");
  EXPECT_EQ(call("parse", {str(utf8), options({{"internProperties", Value::fromInt(0)}})}),
            "{'caf\\xC3\\xA9': {int 0: int 1, int 1: '\\xC3\\xA0'}}");
  // Reuses the path for plain ASCII text. The line comment must end at the line feed, or the 2
  // after it would be lost.
  writeFile(latin, "[1, // one\n2]");
  EXPECT_EQ(call("parse", {str(latin), charset("utf-8"), options({{"allowComments", Value::fromBool(true)}})}),
            "{int 0: int 1, int 1: int 2}");
  EXPECT_EQ(call("parse", {str(latin)}),
            "error: A comment beginning with // or /* was found in JSON line 1, but they are not "
            "supported by the JSON standard. Note: to ignore this message and allow comments, "
            "enable the option 'allowComments'.");
  // The path is pasted between quotes into program source, so it must not contain a quote or a
  // backslash. The nil member "x" does not come back.
  EXPECT_EQ(evaluate("dumpToFile({\"x\": nil, \"y\": 2}, \"" + utf8 + "\")"), "nil");
  EXPECT_EQ(evaluate("parseFile(\"" + utf8 + "\")"), "{'y': int 2}");
}

// A text of several buffers' worth goes to a file and back through the
// charset coders unchanged.
TEST_F(JsonModuleTest, LargeFileRoundTrip) {
  const Value big = list({});
  // The number of tabs cycles from 0 to 6, so records differ in length and the two-byte character
  // and the escapes fall at varying offsets in the coders' buffers. Multiples of 0.25 are exact as
  // doubles, so no rounding enters the comparison.
  for (int k = 0; k < 30000; ++k) {
    VMap::fromValue(big)->add(map({{str("n\xC3\xA9" + std::to_string(k)), Value::fromDouble(k * 0.25)},
                                   {str("s"), str(std::string(k % 7, '\t'))}}));
  }
  const std::string file = path("big.json");
  EXPECT_EQ(call("dump", {big, str(file), options({{"indent", Value::fromInt(1)}})}), "nil");
  // Guards the test itself: below 262144 bytes the file might not span several buffers, and the
  // comparison would prove little.
  ASSERT_GT(readFile(file).size(), 4u * 65536u);
  const std::string expected = write(big);
  // The lambda ends the life of the path and the reader, while keep holds the parsed map beyond
  // the temporary result of parse.
  const Value back = [&] {
    const RefPtr<VString> name(VString::fromText(&modeler.stringClass(), file));
    const RefPtr<VStreamReader> reader(io.openRead(*name, getCharsetModule(modeler).lookup("utf-8")));
    return keep(JsonModule::parse(*reader).get());
  }();
  // Compares written texts and not values, because whole doubles come back as ints: the entry for
  // k = 4 holds 1.0 and returns as int 1, yet both give the same text.
  EXPECT_EQ(write(back), expected);
}

// dump to a file with a bad option: the file is created (or emptied) and
// stays empty; parse of a missing file reports the system's error.
TEST_F(JsonModuleTest, FileFailures) {
  const std::string file = path("bad.json");
  EXPECT_EQ(call("dump", {list({Value::fromInt(1)}), str(file), options({{"indent", Value::fromDouble(1.5)}})}),
            "error: " + indentMessage("double"));
  // Existence is checked apart from the contents, so that an empty result cannot stand for a
  // missing file.
  EXPECT_TRUE(::access(file.c_str(), F_OK) == 0);
  EXPECT_EQ(readFile(file), "");
  // Gives the file contents first, to show that the failing dump empties it: the file is opened
  // before the options are examined, and the old text is lost.
  writeFile(file, "old text");
  EXPECT_EQ(call("dump", {Value::fromInt(1), str(file), charset("utf-8"),
                          options({{"allowNaN", str("no")}})}),
            "error: " + boolOptionMessage("allowNaN", "String"));
  EXPECT_EQ(readFile(file), "");
  // A value the writer refuses: the file is closed with what was handed over (nothing here).
  EXPECT_EQ(call("dump", {list({Value::fromDouble(std::numeric_limits<double>::infinity())}), str(file)}),
            "error: " + std::string(kJsonInfinityMessage));
  // The opening bracket comes before the refused infinity, yet it is not in the file either.
  EXPECT_EQ(readFile(file), "");
  EXPECT_EQ(call("parse", {str(path("missing.json"))}),
            "error: Error with I/O operation: No such file or directory");
  // The same system error as for parse, now because the directory is absent: dump does not create
  // it.
  EXPECT_EQ(call("dump", {Value::fromInt(1), str(path("no-such-dir/x.json"))}),
            "error: Error with I/O operation: No such file or directory");
}

// Stream readers and writers: the reader is left open, the writer too; the
// standard streams are accepted.
TEST_F(JsonModuleTest, StreamReadersAndWriters) {
  const std::string in = path("in.json");
  const std::string out = path("out.json");
  // Two documents in one file: parse must return after the first, which without allowExtraData
  // would be an error.
  writeFile(in, "{\"k\": [true]} {\"rest\": 1}");
  const RefPtr<VString> inPath(VString::fromText(&modeler.stringClass(), in));
  // The fixture keeps the reader alive after the call, so its state can be examined.
  const Value reader = object(io.openRead(*inPath));
  EXPECT_EQ(call("parse", {reader, options({{"allowExtraData", Value::fromBool(true)}})}),
            "{'k': {int 0: true}}");
  EXPECT_TRUE(static_cast<VStreamReader*>(reader.asReference())->isOpen());
  const RefPtr<VString> outPath(VString::fromText(&modeler.stringClass(), out));
  const Value writer = object(io.openWrite(*outPath));
  EXPECT_EQ(call("dump", {map({{str("a"), Value::fromInt(1)}}), writer}), "nil");
  // A second dump to the same writer continues after the first, with no separator between them.
  // The indent changes nothing for a plain number, so the file ends up as {"a":1}2.
  EXPECT_EQ(call("dump", {Value::fromInt(2), writer, options({{"indent", Value::fromBool(true)}})}), "nil");
  auto& streamWriter = *static_cast<VStreamWriter*>(writer.asReference());
  EXPECT_TRUE(streamWriter.isOpen());
  // Closing comes before reading the file, so that text still buffered in the writer reaches it.
  streamWriter.close();
  EXPECT_EQ(readFile(out), "{\"a\":1}2");

  // The standard streams, redirected to files of the test.
  const std::string stdoutFile = path("stdout.txt");
  const std::string stderrFile = path("stderr.txt");
  const std::string stdinFile = path("stdin.txt");
  // The line feed after the array is white space, so it does not count as extra data.
  writeFile(stdinFile, "[1, 2]\n");
  {
    // The redirections live in their own block and end before the files are read below. GoogleTest
    // prints failures to standard output, so a failure inside the block would be written to
    // stdout.txt and also break the comparison there.
    const io_test::RedirectedDescriptor redirectOut(1, stdoutFile, false);
    const io_test::RedirectedDescriptor redirectErr(2, stderrFile, false);
    const io_test::RedirectedDescriptor redirectIn(0, stdinFile, true);
    EXPECT_EQ(evaluate("json.dump({\"o\": 1}, io.stdout)"), "nil");
    EXPECT_EQ(evaluate("json.dump(\"e\", io.stderr)"), "nil");
    EXPECT_EQ(evaluate("json.parse(io.stdin)"), "{int 0: int 1, int 1: int 2}");
  }
  EXPECT_EQ(readFile(stdoutFile), "{\"o\":1}");
  EXPECT_EQ(readFile(stderrFile), "\"e\"");
}

// Calls that fit no form raise the no-overload error; string readers and
// writers are not stream readers and writers.
TEST_F(JsonModuleTest, NoOverload) {
  // These values are built once and shared by several cases of the table.
  const Value stringReader = object(io.newStringReader(*VString::fromText(&modeler.stringClass(), "1")));
  const Value stringWriter = object(new VStringWriter(io.ioClass(IoClass::StringWriter)));
  const Value file = str(path("x.json"));
  const Value opts = options({});
  // The last field is the end of the message: the number of arguments and their types in order.
  // Classes of a module carry its name, as in io.StringReader, while String and Map stand bare.
  // With no arguments the text ends in a space after the colon.
  struct Case {
    std::string function;
    std::vector<Value> arguments;
    std::string types;
  };
  // Many cases are near misses of an accepted form: the charset after the options, one options map
  // too many, or a charset given with a stream reader, which already decodes its input.
  const Case cases[] = {
      {"parse", {}, "0 arguments of types: "},
      {"parse", {Value::fromInt(1)}, "1 arguments of types: int"},
      {"parse", {stringReader}, "1 arguments of types: io.StringReader"},
      {"parse", {file, opts, charset("utf-8")}, "3 arguments of types: String, Map, charset.Charset"},
      {"parse", {file, charset("utf-8"), opts, opts}, "4 arguments of types: String, charset.Charset, Map, Map"},
      {"parse", {object(io.openRead(*VString::fromText(&modeler.stringClass(), "/dev/null"))),
                 charset("utf-8")},
       "2 arguments of types: io.StreamReader, charset.Charset"},
      {"deserialize", {}, "0 arguments of types: "},
      {"deserialize", {Value::fromInt(1)}, "1 arguments of types: int"},
      {"deserialize", {str("1"), charset("utf-8")}, "2 arguments of types: String, charset.Charset"},
      {"dump", {Value::fromInt(1)}, "1 arguments of types: int"},
      {"dump", {Value::fromInt(1), stringWriter}, "2 arguments of types: int, io.StringWriter"},
      {"dump", {Value::fromInt(1), Value::fromInt(2)}, "2 arguments of types: int, int"},
      {"dump", {Value::fromInt(1), file, opts, opts}, "4 arguments of types: int, String, Map, Map"},
      {"dump", {Value::fromInt(1), file, charset("utf-8"), opts, opts},
       "5 arguments of types: int, String, charset.Charset, Map, Map"},
      {"serialize", {}, "0 arguments of types: "},
      {"serialize", {Value::fromInt(1), Value::fromInt(2)}, "2 arguments of types: int, int"},
      {"serialize", {Value::fromInt(1), opts, opts}, "3 arguments of types: int, Map, Map"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.function, c.arguments),
              "error: Cannot find an overloaded function for 'json." + c.function + "' with " + c.types)
        << c.function << " " << c.types;
  }
}

// The entry points of other modules: a reader and a value, options or not.
TEST_F(JsonModuleTest, NativeEntryPoints) {
  const RefPtr<VString> text(VString::fromText(&modeler.stringClass(), "{\"b\": [1.5], \"a\": null}"));
  const RefPtr<VStringReader> reader(io.newStringReader(*text));
  // parse is called on the class and needs no module object, while serialize below is called on
  // the module instance.
  const HeldValue value = JsonModule::parse(*reader);
  EXPECT_EQ(describe(value.get()), "{'b': {int 0: double 1.5}}");
  const RefPtr<VString> compact(json.serialize(value.get()));
  EXPECT_EQ(compact->view(), "{\"b\":[1.5]}");
  // One space per level: the member is indented by one space and the array element by two.
  const RefPtr<VString> indented(json.serialize(value.get(), VMap::fromValue(options({{"indent", str(" ")}}))));
  EXPECT_EQ(indented->view(), "{\r\n \"b\": [\r\n  1.5\r\n ]\r\n}");
  // The result is held inside the lambda, so it would be released if no exception came. messageOf
  // gives the bare message, without the "error: " that textOf adds.
  EXPECT_EQ(module_test::messageOf([&] {
              const RefPtr<VString> s(json.serialize(Value::fromDouble(std::numeric_limits<double>::quiet_NaN())));
            }),
            kJsonNaNMessage);
}

}  // namespace json_module_test
}  // namespace vorlan
