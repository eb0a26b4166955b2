/*
 * Checks the reading of sectioned key = value text and the typed access to what was read.
 * ConfigFile takes its content from a stream, a string or a file, puts properties that precede the
 * first header into a global section and the others into named ones, and reports the first bad
 * line by its number. ConfigSection then converts the stored strings to integers, doubles,
 * booleans and lists on request. Most failure tests compare whole messages through errorOf,
 * because the ending depends on whether the content came from a file.
 */
#include "core/ConfigFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ios>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {
namespace config_file_test {

// The message of the SystemError that `f` throws, or a marker when it throws none.
template <typename F>
std::string errorOf(F&& f) {
  // Only SystemError is turned into text. An exception of another type leaves this helper and
  // fails the calling test, so a wrong error type can't pass for a wrong message.
  try {
    f();
  } catch (const SystemError& e) {
    return e.what();
  }
  // The marker matches none of the expected messages, so a call that should throw and doesn't
  // fails the comparison.
  return "<no error>";
}

// A fresh directory under the test temporary directory, removed with its
// content at the end of the test.
class ScratchDir {
public:
  ScratchDir() {
    // mkdtemp overwrites the six X characters in place, so it needs a writable string, and path_
    // can be set only after the call.
    std::string pattern = ::testing::TempDir() + "vorlan_config_XXXXXX";
    // ADD_FAILURE records the failure and goes on; the fatal assertions of GoogleTest return from
    // the function and can't be used in a constructor.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << pattern;
    path_ = pattern;
  }
  ~ScratchDir() {
    // The overload taking an error code reports a failed removal there instead of throwing, since
    // an exception that leaves a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would hold the same path, and the first of the two to be destroyed would remove the
  // directory under the other.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

  std::string writeFile(const std::string& name, const std::string& content) const {
    const std::string file = path_ + "/" + name;
    // The temporary stream is destroyed at the end of this statement, so the content is flushed
    // and the file closed before the caller gets its path. Binary mode writes line ends exactly as
    // given.
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

private:
  std::string path_;
};

// A stream that delivers `text` and then fails as a device error would.
class FailingAfterBuf : public std::streambuf {
public:
  explicit FailingAfterBuf(std::string text) : text_(std::move(text)) {
    // The get area must point into the member, not the parameter, because it is read after the
    // constructor has returned.
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

protected:
  // The stream calls this once the text is used up. An istream catches the exception during a read
  // and sets its badbit, which is how a reader sees a device error instead of a normal end of
  // input.
  int_type underflow() override { throw std::ios_base::failure("device error"); }

private:
  std::string text_;
};

TEST(ConfigFileTest, LineOutcomes) {
  struct Case {
    std::string text;
    std::int64_t badLine;  // ConfigFile::kNoBadLine when every line is good
  };
  constexpr std::int64_t kGood = ConfigFile::kNoBadLine;
  const Case cases[] = {
      {"", kGood},
      {"\n\n  \t\n", kGood},
      {"key = value", kGood},
      {"key=", kGood},
      {"key = a # b", kGood},
      {"  # note\n#=\n# [x", kGood},
      {"[ DEFAULT_PARAMETERS ]", kGood},
      {"[S]x = 1", kGood},
      {"a=1\r\n[S]\r\nb=2\r\n", kGood},
      {"\v\fkey\t=\tvalue\f", kGood},
      {"[[X]]", 1},
      {"[a]b]", 1},
      {"[a[b]", 1},
      {"[]", 1},
      {"[  ]", 1},
      {"[X", 1},
      {"X]", 1},
      {"no separator", 1},
      {"=value", 1},
      {" = value", 1},
      {"a=b=c", 1},
      {"# one\n# two\nbad\nk=v", 3},
      {"k=v\n\n[S]\n[T\n", 4},
      {"\xEF\xBB\xBF[S]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    // A new object for each case keeps the content of one text from affecting the next.
    ConfigFile config;
    std::istringstream in(c.text);
    EXPECT_EQ(c.badLine, config.parse(in));
  }
}

TEST(ConfigFileTest, StoresSectionsAndProperties) {
  ConfigFile config;
  // The text repeats a key within a section and opens DEFAULT_PARAMETERS twice, to show that the
  // later value wins and that the second header adds to the section instead of replacing it.
  config.loadString(
      "TIMEOUT = 30\n"
      "HTTPS_PROXY=\n"
      "# comment = ignored\n"
      "[ DEFAULT_PARAMETERS ]\n"
      "  timeLimit =  60.0  \n"
      "name = a b\n"
      "name = last\n"
      "[Other]\n"
      "x = 1\n"
      "[DEFAULT_PARAMETERS]\n"
      "seed = 7");

  EXPECT_EQ("", config.sourceName());
  const ConfigSection& global = config.globalSection();
  // The empty HTTPS_PROXY is stored as a property with an empty value, while the comment line
  // leaves nothing behind in spite of its '='.
  EXPECT_EQ((std::map<std::string, std::string>{{"HTTPS_PROXY", ""}, {"TIMEOUT", "30"}}),
            global.properties());

  std::vector<std::string> names;
  for (const auto& [name, section] : config.sections()) names.push_back(name);
  EXPECT_EQ((std::vector<std::string>{"DEFAULT_PARAMETERS", "Other"}), names);

  const ConfigSection& params = config.section("DEFAULT_PARAMETERS");
  // "seed" comes from the second DEFAULT_PARAMETERS block and the other two from the first. The
  // spaces around "60.0" are gone.
  EXPECT_EQ((std::map<std::string, std::string>{
                {"name", "last"}, {"seed", "7"}, {"timeLimit", "60.0"}}),
            params.properties());
  EXPECT_EQ("1", config.section("Other").getString("x"));
}

TEST(ConfigFileTest, KeepsWhatPrecedesABadLine) {
  ConfigFile config;
  // Parsing stops at "bad", so the valid lines after it are never stored: the only named section
  // below is S, not T. Text from memory is reported as a "string format" error, text from a file
  // as a "file format" error.
  EXPECT_EQ("Incorrect string format line 4.",
            errorOf([&] { config.loadString("a = 1\n[S]\nb = 2\nbad\n[T]\nc = 3"); }));
  EXPECT_EQ("1", config.globalSection().getString("a"));
  EXPECT_EQ("2", config.section("S").getString("b"));
  EXPECT_EQ(1u, config.sections().size());
}

TEST(ConfigFileTest, LoadReplacesEverything) {
  ConfigFile config;
  config.loadString("a = 1\n[S]\nb = 2");
  // The second load shares no key or section with the first, so anything left over from the first
  // would be visible.
  config.loadString("c = 3\n[T]\nd = 4");
  EXPECT_FALSE(config.globalSection().hasProperty("a"));
  EXPECT_TRUE(config.globalSection().hasProperty("c"));
  EXPECT_EQ(1u, config.sections().size());
  EXPECT_TRUE(config.sections().contains("T"));

  config.clear();
  EXPECT_TRUE(config.sections().empty());
  EXPECT_TRUE(config.globalSection().properties().empty());
}

TEST(ConfigFileTest, LoadFileRecordsTheSource) {
  ScratchDir dir;
  const std::string path = dir.writeFile("vorlan.cfg", "TIMEOUT = 30\n[S]\nk = v\n");
  ConfigFile config;
  config.loadFile(path);
  EXPECT_EQ(path, config.sourceName());
  EXPECT_EQ(path, config.section("S").sourceName());
  EXPECT_EQ("", config.globalSection().sourceName());
  EXPECT_EQ("v", config.section("S").getString("k"));
  EXPECT_EQ("30", config.globalSection().getString("TIMEOUT"));

  // A named section of a file names it; the global section never does.
  EXPECT_EQ("Property 'nope' is missing [" + path + "].",
            errorOf([&] { config.section("S").getString("nope"); }));
  EXPECT_EQ("Property 'nope' is missing.",
            errorOf([&] { config.globalSection().getString("nope"); }));
  EXPECT_EQ("Section 'T' is missing [" + path + "].", errorOf([&] { config.section("T"); }));

  // Loading from memory also drops the earlier file name, so later messages end in a plain full
  // stop again.
  config.loadString("[S]");
  EXPECT_EQ("", config.section("S").sourceName());
  EXPECT_EQ("Section 'T' is missing.", errorOf([&] { config.section("T"); }));
}

TEST(ConfigFileTest, LoadFileErrors) {
  ScratchDir dir;
  // The header on the third line lacks its closing bracket, and only comments precede it. This
  // matters below, where the sections are expected to be empty: content read before a bad line
  // would otherwise have stayed.
  const std::string badThird = dir.writeFile("bad.cfg", "# one\n# two\n[S\nk = v\n");
  const std::string missing = dir.path() + "/missing.cfg";
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {badThird, "Incorrect file format line 3 [" + badThird + "]."},
      {missing, "Cannot open file [" + missing + "]."},
      {"", "Cannot open file."},
      // A directory opens but cannot be read.
      {dir.path(), "Cannot read file [" + dir.path() + "]."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    ConfigFile config;
    // Content from an earlier load is put in first, to show that a failed loadFile discards it and
    // doesn't fall back to it.
    config.loadString("a = 1\n[S]\nb = 2");
    EXPECT_EQ(c.message, errorOf([&] { config.loadFile(c.path); }));
    // The path is recorded even when the file can't be opened or read.
    EXPECT_EQ(c.path, config.sourceName());
    EXPECT_TRUE(config.globalSection().properties().empty());
    EXPECT_TRUE(config.sections().empty());
  }
}

TEST(ConfigFileTest, ReadErrorEndsParsingAndKeepsContent) {
  // Each line is complete before the error strikes, so all three are expected to be stored.
  FailingAfterBuf buffer("a = 1\n[S]\nb = 2\n");
  std::istream in(&buffer);
  ConfigFile config;
  // A read error isn't a bad line: the result is the same as for good text, and only the state of
  // the stream tells the two apart. A caller of parse has to check in.bad() itself.
  EXPECT_EQ(ConfigFile::kNoBadLine, config.parse(in));
  EXPECT_TRUE(in.bad());
  EXPECT_EQ("1", config.globalSection().getString("a"));
  EXPECT_EQ("2", config.section("S").getString("b"));
}

TEST(ConfigSectionTest, PropertyNames) {
  ConfigFile config;
  config.loadString("[S]\nb = 1\nB = 2\na = 3\n[E]");
  // The old entry shows that propertyNames replaces what the vector holds and doesn't append to
  // it.
  std::vector<std::string> names = {"stale"};
  config.section("S").propertyNames(names);
  // The names come in byte order, so capitals precede small letters; names that differ only in
  // case are separate properties.
  EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), names);
  config.section("E").propertyNames(names);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(config.section("S").hasProperty("B"));
  EXPECT_FALSE(config.section("S").hasProperty("c"));
}

TEST(ConfigSectionTest, IntegerConversions) {
  struct Case {
    std::string text;
    std::optional<std::int64_t> value;  // none when not an int64
    bool fitsInt32;
  };
  // A number is read from the start of the text and what follows may be ignored: "12abc" gives 12,
  // and "0x10" gives 0 because reading stops at the x. Text that goes on as a floating-point
  // number, such as "30.0" or "1e3", is refused, not cut to its whole part. Leading blanks are
  // refused too. The limits of both widths appear with their neighbours, except the one below the
  // int64 minimum.
  const Case cases[] = {
      {"30", 30, true},
      {"-5", -5, true},
      {"+7", 7, true},
      {"12abc", 12, true},
      {"0x10", 0, true},
      {"2147483647", 2147483647, true},
      {"-2147483648", -2147483648LL, true},
      {"2147483648", 2147483648LL, false},
      {"-2147483649", -2147483649LL, false},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), false},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), false},
      {"9223372036854775808", std::nullopt, false},
      {"30.0", std::nullopt, false},
      {"1e3", std::nullopt, false},
      {"inf", std::nullopt, false},
      {"", std::nullopt, false},
      {"abc", std::nullopt, false},
      {" 1", std::nullopt, false},
  };
  // A section made on its own has no source file, so the messages below end in a full stop without
  // a path. The key given to the converters serves to name the property in the message; none is
  // stored here.
  const ConfigSection section;
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    const std::string invalid = "Value '" + c.text + "' in property 'k' doesn't represent a valid integer.";
    if (c.value) {
      EXPECT_EQ(*c.value, section.toInt64("k", c.text));
    } else {
      EXPECT_EQ(invalid, errorOf([&] { section.toInt64("k", c.text); }));
    }
    // A case may set fitsInt32 only when it also has a value, since the value is read here without
    // a check. A number too large for 32 bits gives the same message as text that is no number.
    if (c.fitsInt32) {
      EXPECT_EQ(*c.value, section.toInt("k", c.text));
    } else {
      EXPECT_EQ(invalid, errorOf([&] { section.toInt("k", c.text); }));
    }
  }
}

TEST(ConfigSectionTest, DoubleConversions) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // A finite number needs a decimal point or an exponent: "30" and "0" are refused where "30.0"
  // and "1." pass. Trailing text is ignored after a full number, as in "1.5abc", but an exponent
  // without digits makes "1e" invalid. Infinity is accepted in small letters and refused as "Inf".
  const Case cases[] = {
      {"30.0", 30.0},        {".5", 0.5},
      {"1.", 1.0},           {"2.50", 2.5},
      {"1e-6", 1e-6},        {"3E+2", 300.0},
      {"-0.25", -0.25},      {"1.5abc", 1.5},
      {"inf", std::numeric_limits<double>::infinity()},
      {"-inf", -std::numeric_limits<double>::infinity()},
      {"30", std::nullopt},  {"0", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"Inf", std::nullopt}, {"1e", std::nullopt},
      {".", std::nullopt},   {"", std::nullopt},
  };
  const ConfigSection section;
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    if (c.value) {
      EXPECT_EQ(*c.value, section.toDouble("k", c.text));
    } else {
      EXPECT_EQ("Value '" + c.text + "' in property 'k' doesn't represent a valid double.",
                errorOf([&] { section.toDouble("k", c.text); }));
    }
  }
  // NaN is unequal to itself and -0.0 equals 0.0, so an equality check in the table could confirm
  // neither.
  EXPECT_TRUE(std::isnan(section.toDouble("k", "nan")));
  EXPECT_TRUE(std::signbit(section.toDouble("k", "-0.0")));
}

TEST(ConfigSectionTest, BooleanConversions) {
  struct Case {
    std::string text;
    std::optional<bool> value;
  };
  // Three spellings of each word are accepted, plus 1 and 0, and the whole text must match:
  // "tRue", "01" and "true " with its trailing blank are refused.
  const Case cases[] = {
      {"true", true},        {"True", true},         {"TRUE", true},
      {"1", true},           {"false", false},       {"False", false},
      {"FALSE", false},      {"0", false},           {"yes", std::nullopt},
      {"tRue", std::nullopt}, {"true ", std::nullopt}, {"01", std::nullopt},
      {"truex", std::nullopt}, {"", std::nullopt},
  };
  const ConfigSection section;
  for (const Case& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    if (c.value) {
      EXPECT_EQ(*c.value, section.toBool("k", c.text));
    } else {
      EXPECT_EQ("Value '" + c.text + "' in property 'k' doesn't represent a valid boolean.",
                errorOf([&] { section.toBool("k", c.text); }));
    }
  }
}

TEST(ConfigSectionTest, SplitList) {
  struct Case {
    std::string value;
    std::optional<std::vector<std::string>> items;
  };
  // Blanks around an item are dropped but those inside it stay. An item that is empty or blank
  // makes the whole list invalid wherever it stands, and so does an empty value, which doesn't
  // count as a list of no items.
  const Case cases[] = {
      {"a, b ,c", std::vector<std::string>{"a", "b", "c"}},
      {"one item", std::vector<std::string>{"one item"}},
      {"x,\ty", std::vector<std::string>{"x", "y"}},
      {"", std::nullopt},
      {"a,,b", std::nullopt},
      {"a,", std::nullopt},
      {",a", std::nullopt},
      {"a, ,b", std::nullopt},
  };
  const ConfigSection section;
  for (const Case& c : cases) {
    SCOPED_TRACE("value \"" + c.value + "\"");
    if (c.items) {
      EXPECT_EQ(*c.items, section.splitList("k", c.value));
    } else {
      EXPECT_EQ("Property 'k' with value '" + c.value + "' doesn't represent a valid list.",
                errorOf([&] { section.splitList("k", c.value); }));
    }
  }
}

TEST(ConfigSectionTest, TypedGetters) {
  ConfigFile config;
  config.loadString(
      "[S]\n"
      "timeout = 30\n"
      "ratio = 30.0\n"
      "flag = TRUE\n"
      "name = a b\n"
      "ints = 1, 2,3\n"
      "longs = 9223372036854775807, -1\n"
      "doubles = 0.5, 1e3, -inf\n"
      "bools = true,0,FALSE\n");
  const ConfigSection& s = config.section("S");
  EXPECT_EQ(30, s.getInt("timeout"));
  EXPECT_EQ(30, s.getInt64("timeout"));
  // The two keys differ because getDouble wouldn't take the "30" of timeout.
  EXPECT_EQ(30.0, s.getDouble("ratio"));
  EXPECT_TRUE(s.getBool("flag"));
  EXPECT_EQ("a b", s.getString("name"));
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), s.getList("ints"));
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 3}), s.getIntList("ints"));
  EXPECT_EQ((std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::max(), -1}),
            s.getInt64List("longs"));
  // Items follow the same rules as single values, so 1000 is written with an exponent here; a
  // plain "1000" would be refused.
  EXPECT_EQ((std::vector<double>{0.5, 1000.0, -std::numeric_limits<double>::infinity()}),
            s.getDoubleList("doubles"));
  EXPECT_EQ((std::vector<bool>{true, false, false}), s.getBoolList("bools"));
}

// Every getter's messages, once for a text from memory (ending ".") and once
// for the same text from a file (ending " [path].").
TEST(ConfigSectionTest, GetterMessagesNameTheSource) {
  const std::string text =
      "[S]\n"
      "timeout = 30\n"
      "ratio = 30.0\n"
      "big = 2147483648\n"
      "huge = 9223372036854775808\n"
      "flag = yes\n"
      "gap = 1,,2\n"
      "empty =\n"
      "intItem = 1,x\n"
      "intRange = 1, 2147483648\n"
      "doubleItem = 0.5, 2\n"
      "boolItem = true,yes\n";
  using Getter = std::function<void(const ConfigSection&)>;
  struct Case {
    Getter call;
    std::string message;  // without its ending
  };
  // The list getters can fail at two stages. Splitting comes first and its message quotes the
  // whole value, as for "1,,2"; after that each item is converted, and the message quotes only the
  // item at fault, so "1,x" is reported as 'x'.
  const Case cases[] = {
      {[](const ConfigSection& s) { s.getString("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getInt64("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getInt("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getDouble("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getBool("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getList("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getIntList("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getInt64List("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getDoubleList("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getBoolList("nope"); }, "Property 'nope' is missing"},
      {[](const ConfigSection& s) { s.getDouble("timeout"); },
       "Value '30' in property 'timeout' doesn't represent a valid double"},
      {[](const ConfigSection& s) { s.getInt("ratio"); },
       "Value '30.0' in property 'ratio' doesn't represent a valid integer"},
      {[](const ConfigSection& s) { s.getInt("big"); },
       "Value '2147483648' in property 'big' doesn't represent a valid integer"},
      {[](const ConfigSection& s) { s.getInt64("huge"); },
       "Value '9223372036854775808' in property 'huge' doesn't represent a valid integer"},
      {[](const ConfigSection& s) { s.getBool("flag"); },
       "Value 'yes' in property 'flag' doesn't represent a valid boolean"},
      {[](const ConfigSection& s) { s.getList("empty"); },
       "Property 'empty' with value '' doesn't represent a valid list"},
      {[](const ConfigSection& s) { s.getIntList("gap"); },
       "Property 'gap' with value '1,,2' doesn't represent a valid list"},
      {[](const ConfigSection& s) { s.getInt64List("gap"); },
       "Property 'gap' with value '1,,2' doesn't represent a valid list"},
      {[](const ConfigSection& s) { s.getDoubleList("gap"); },
       "Property 'gap' with value '1,,2' doesn't represent a valid list"},
      {[](const ConfigSection& s) { s.getBoolList("gap"); },
       "Property 'gap' with value '1,,2' doesn't represent a valid list"},
      {[](const ConfigSection& s) { s.getIntList("intItem"); },
       "Value 'x' in property 'intItem' doesn't represent a valid integer"},
      {[](const ConfigSection& s) { s.getInt64List("intItem"); },
       "Value 'x' in property 'intItem' doesn't represent a valid integer"},
      {[](const ConfigSection& s) { s.getIntList("intRange"); },
       "Value '2147483648' in property 'intRange' doesn't represent a valid integer"},
      {[](const ConfigSection& s) { s.getDoubleList("doubleItem"); },
       "Value '2' in property 'doubleItem' doesn't represent a valid double"},
      {[](const ConfigSection& s) { s.getBoolList("boolItem"); },
       "Value 'yes' in property 'boolItem' doesn't represent a valid boolean"},
  };

  ScratchDir dir;
  const std::string path = dir.writeFile("messages.cfg", text);
  ConfigFile fromMemory;
  fromMemory.loadString(text);
  ConfigFile fromFile;
  fromFile.loadFile(path);
  // Both objects hold the same text, so any difference between the two messages can come only from
  // the source.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.message + ".", errorOf([&] { c.call(fromMemory.section("S")); }));
    EXPECT_EQ(c.message + " [" + path + "].", errorOf([&] { c.call(fromFile.section("S")); }));
  }
}

}  // namespace
}  // namespace vorlan
