/*
 * Checks how parameters and global facts are written, read, typed and listed through the C
 * interface, and how misuse is refused. A refused call leaves an error pending on the calling
 * thread; expectError takes it, compares code, message and function name, and so clears the flag
 * for the next call. Because the fixture's TearDown expects nothing pending, a test that provokes
 * a refusal has to take it before it ends. Parameters belong to an optimizer created for the test,
 * while the facts behind vn_globals() are shared by the tests of the process. Texts are read in
 * two steps, first the length with a null buffer, then the bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace attributes_test {

// These three builders spell out the library's messages in full, since expectError compares the
// whole text: a changed quote or full stop in the library fails the tests that use them.
std::string notCompatible(const std::string& name) {
  return "The attribute or parameter '" + name + "' is not compatible with the given value.";
}
std::string readOnly(const std::string& name) {
  return "The attribute or parameter '" + name + "' is read-only and can't be modified.";
}
std::string missing(const std::string& name) { return "The attribute or parameter '" + name + "' doesn't exist."; }

// The whole text of a string attribute, asked for its length first.
std::string stringAttribute(VnAttributes* attrs, const char* name) {
  // The returned length leaves out the terminator, so "Linux64" gives 7. The buffer then needs 8
  // bytes to receive the closing zero, and the final resize drops that zero again so that
  // comparisons see 7 characters.
  const int length = vn_attrs_get_string(attrs, name, nullptr, 0);
  // The failure is reported by the placeholder text, which makes the caller's comparison fail; the
  // library's error stays pending and fails the fixture's TearDown too, unless the test takes it.
  if (length < 0) return "<failed>";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  EXPECT_EQ(vn_attrs_get_string(attrs, name, text.data(), length + 1), length);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// Same two-step read as stringAttribute, for the whole "name = value" listing. Nothing may change
// the attributes between the two calls, or the second length would differ from the first and the
// check on it would fail.
std::string attributesText(VnAttributes* attrs) {
  const int length = vn_attrs_to_string(attrs, nullptr, 0);
  if (length < 0) return "<failed>";
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  EXPECT_EQ(vn_attrs_to_string(attrs, text.data(), length + 1), length);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

// A bool, int, llong or double attribute read with the getter of its type.
double numberOf(VnAttributes* attrs, const char* name) {
  // Asking for the type first matters: a getter of another type is refused and would leave an
  // error pending. An llong beyond 2^53 may be rounded by the conversion to double, so compare
  // such values with vn_attrs_get_llong instead.
  switch (vn_attrs_type(attrs, name)) {
    case VN_ATTRIBUTE_BOOL: return vn_attrs_get_bool(attrs, name) ? 1.0 : 0.0;
    case VN_ATTRIBUTE_INT: return vn_attrs_get_int(attrs, name);
    case VN_ATTRIBUTE_LLONG: return static_cast<double>(vn_attrs_get_llong(attrs, name));
    case VN_ATTRIBUTE_DOUBLE: return vn_attrs_get_double(attrs, name);
    default: ADD_FAILURE() << name << " is not a number"; return 0.0;
  }
}

// The members are initialised when googletest constructs the fixture, before SetUp clears the last
// error, and the optimizer is deleted after TearDown has run.
class AttributesTest : public ApiTest {
protected:
  OptimizerPtr optimizer_ = createOptimizer();
  // Borrowed from the optimizer, so it has no deleter. It must stay declared after optimizer_,
  // because members are initialised in declaration order and this one calls optimizer_.get().
  VnAttributes* params_ = vn_params(optimizer_.get());
};

// A refused write: the message, then the value read back unchanged.
struct RefusedWrite {
  // The export expected in the error's function field; it has to match the call made inside
  // `write`.
  const char* function;
  // The attribute whose value is compared before and after. It must be numeric, as numberOf fails
  // the test for a string attribute.
  const char* name;
  std::function<void(VnAttributes*)> write;
  std::string message;
};

TEST_F(AttributesTest, ParameterWritesAreCheckedAndARefusalKeepsTheOldValue) {
  // Two kinds of refusal are listed. Range cases sit just outside a limit, such as 1025 and -1 for
  // 0 to 1024. Type cases show that values are not converted: the double 2.0 is refused for an int
  // parameter although it is whole, and the int 1 for a double one. A bool parameter refuses the
  // ints 2 and -1.
  const std::vector<RefusedWrite> cases = {
      {"vn_attrs_set_int", "nbThreads", [](VnAttributes* a) { vn_attrs_set_int(a, "nbThreads", 1025); },
       "nbThreads must be an integer between 0 and 1024."},
      {"vn_attrs_set_int", "nbThreads", [](VnAttributes* a) { vn_attrs_set_int(a, "nbThreads", -1); },
       "nbThreads must be an integer between 0 and 1024."},
      {"vn_attrs_set_int", "verbosity", [](VnAttributes* a) { vn_attrs_set_int(a, "verbosity", 3); },
       "Verbosity must be 0, 1 or 2."},
      {"vn_attrs_set_int", "verbosity", [](VnAttributes* a) { vn_attrs_set_int(a, "verbosity", -3); },
       "Verbosity must be 0, 1 or 2."},
      {"vn_attrs_set_int", "timeBetweenDisplays",
       [](VnAttributes* a) { vn_attrs_set_int(a, "timeBetweenDisplays", 0); },
       "timeBetweenDisplays must be strictly positive."},
      {"vn_attrs_set_int", "seed", [](VnAttributes* a) { vn_attrs_set_int(a, "seed", -1); },
       "seed must be positive."},
      {"vn_attrs_set_double", "gapLimit", [](VnAttributes* a) { vn_attrs_set_double(a, "gapLimit", -1e-9); },
       "gapLimit must be positive."},
      {"vn_attrs_set_llong", "iterationLimit", [](VnAttributes* a) { vn_attrs_set_llong(a, "iterationLimit", -1); },
       "iterationLimit must be positive."},
      {"vn_attrs_set_double", "nbThreads", [](VnAttributes* a) { vn_attrs_set_double(a, "nbThreads", 2.0); },
       notCompatible("nbThreads")},
      {"vn_attrs_set_llong", "nbThreads", [](VnAttributes* a) { vn_attrs_set_llong(a, "nbThreads", 2); },
       notCompatible("nbThreads")},
      {"vn_attrs_set_bool", "nbThreads", [](VnAttributes* a) { vn_attrs_set_bool(a, "nbThreads", true); },
       notCompatible("nbThreads")},
      {"vn_attrs_set_string", "nbThreads", [](VnAttributes* a) { vn_attrs_set_string(a, "nbThreads", "2"); },
       notCompatible("nbThreads")},
      {"vn_attrs_set_int", "gapLimit", [](VnAttributes* a) { vn_attrs_set_int(a, "gapLimit", 1); },
       notCompatible("gapLimit")},
      {"vn_attrs_set_int", "preprocessingEnabled",
       [](VnAttributes* a) { vn_attrs_set_int(a, "preprocessingEnabled", 2); }, notCompatible("preprocessingEnabled")},
      {"vn_attrs_set_int", "preprocessingEnabled",
       [](VnAttributes* a) { vn_attrs_set_int(a, "preprocessingEnabled", -1); },
       notCompatible("preprocessingEnabled")},
  };
  for (const RefusedWrite& c : cases) {
    SCOPED_TRACE(c.message);
    const double before = numberOf(params_, c.name);
    // The listing catches a refused write that disturbs some other public parameter. It cannot
    // replace numberOf, because advanced parameters are left out of it.
    const std::string textBefore = attributesText(params_);
    c.write(params_);
    // Taken right after the write, so that the error examined is the write's own and not one from
    // the reads below.
    expectError(VN_ERROR_API, c.message, c.function);
    EXPECT_EQ(numberOf(params_, c.name), before);
    EXPECT_EQ(attributesText(params_), textBefore);
  }
}

TEST_F(AttributesTest, AcceptedWritesAreReadBack) {
  vn_attrs_set_int(params_, "nbThreads", 1024);
  EXPECT_EQ(vn_attrs_get_int(params_, "nbThreads"), 1024);
  // Besides 0, 1 and 2, the values 7 and 17 are accepted and read back as given, whereas 3 and -3
  // are refused in the test above.
  for (int v : {0, 1, 2, 7, 17}) {
    vn_attrs_set_int(params_, "verbosity", v);
    EXPECT_EQ(vn_attrs_get_int(params_, "verbosity"), v);
  }
  vn_attrs_set_int(params_, "verbosity", 0);  // quiet for the rest of the test
  vn_attrs_set_int(params_, "timeLimit", 0);
  EXPECT_EQ(vn_attrs_get_int(params_, "timeLimit"), 0);
  // Negative zero is not below zero, so it passes where -1e-9 is refused. The read-back cannot
  // tell the two zeros apart, since -0.0 == 0.0.
  vn_attrs_set_double(params_, "gapLimit", -0.0);
  EXPECT_EQ(vn_attrs_get_double(params_, "gapLimit"), 0.0);
  // NaN is accepted and stored. It needs isnan for the check, because NaN compares unequal even to
  // itself and EXPECT_EQ would fail.
  vn_attrs_set_double(params_, "gapLimit", std::numeric_limits<double>::quiet_NaN());
  EXPECT_TRUE(std::isnan(vn_attrs_get_double(params_, "gapLimit")));
  // An int widens into an llong parameter; 0 and 1 set a bool one.
  vn_attrs_set_int(params_, "syncIterations", -5);
  EXPECT_EQ(vn_attrs_get_llong(params_, "syncIterations"), -5);
  // 2^40 does not fit in 32 bits, so reading it back shows that the full llong is kept. INT64_C is
  // needed: shifting a plain 32-bit int by 40 is undefined.
  vn_attrs_set_llong(params_, "syncIterations", INT64_C(1) << 40);
  EXPECT_EQ(vn_attrs_get_llong(params_, "syncIterations"), INT64_C(1) << 40);
  vn_attrs_set_int(params_, "preprocessingEnabled", 0);
  EXPECT_FALSE(vn_attrs_get_bool(params_, "preprocessingEnabled"));
  vn_attrs_set_int(params_, "preprocessingEnabled", 1);
  EXPECT_TRUE(vn_attrs_get_bool(params_, "preprocessingEnabled"));
  vn_attrs_set_bool(params_, "preprocessingEnabled", false);
  EXPECT_FALSE(vn_attrs_get_bool(params_, "preprocessingEnabled"));
  vn_attrs_set_string(params_, "dumpFile", "model.vnm");
  EXPECT_EQ(stringAttribute(params_, "dumpFile"), "model.vnm");
  expectNoError();
}

TEST_F(AttributesTest, TypesAreReportedByCode) {
  const std::vector<std::pair<const char*, int>> cases = {
      {"preprocessingEnabled", VN_ATTRIBUTE_BOOL}, {"nbThreads", VN_ATTRIBUTE_INT},
      {"iterationLimit", VN_ATTRIBUTE_LLONG},      {"gapLimit", VN_ATTRIBUTE_DOUBLE},
      {"logFile", VN_ATTRIBUTE_STRING},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(vn_attrs_type(params_, name), type) << name;
  expectNoError();
}

// Pins what each call returns for a name that doesn't exist: 0 for the type, false for the bool
// getter, -1 for the others. Since false is also a legal value, a caller needs the pending error
// to tell a failure from a result.
TEST_F(AttributesTest, UnknownNames) {
  EXPECT_FALSE(vn_attrs_is_defined(params_, "noSuchParameter"));
  expectNoError();  // a question, not a failure
  EXPECT_TRUE(vn_attrs_is_defined(params_, "nbThreads"));

  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"vn_attrs_type", [&] { EXPECT_EQ(vn_attrs_type(params_, "x"), 0); }},
      {"vn_attrs_get_bool", [&] { EXPECT_FALSE(vn_attrs_get_bool(params_, "x")); }},
      {"vn_attrs_get_int", [&] { EXPECT_EQ(vn_attrs_get_int(params_, "x"), -1); }},
      {"vn_attrs_get_llong", [&] { EXPECT_EQ(vn_attrs_get_llong(params_, "x"), -1); }},
      {"vn_attrs_get_double", [&] { EXPECT_EQ(vn_attrs_get_double(params_, "x"), -1.0); }},
      {"vn_attrs_get_string", [&] { EXPECT_EQ(vn_attrs_get_string(params_, "x", nullptr, 0), -1); }},
      {"vn_attrs_set_bool", [&] { vn_attrs_set_bool(params_, "x", true); }},
      {"vn_attrs_set_int", [&] { vn_attrs_set_int(params_, "x", 1); }},
      {"vn_attrs_set_llong", [&] { vn_attrs_set_llong(params_, "x", 1); }},
      {"vn_attrs_set_double", [&] { vn_attrs_set_double(params_, "x", 1.0); }},
      {"vn_attrs_set_string", [&] { vn_attrs_set_string(params_, "x", "v"); }},
  };
  for (const auto& [function, call] : cases) {
    SCOPED_TRACE(function);
    call();
    expectError(VN_ERROR_API, missing("x"), function);
  }
}

// When several arguments are null, the error names the first of them. Null checks also come before
// the name is looked up: "x" with a null value reports the value, not a missing attribute.
TEST_F(AttributesTest, NullArgumentsAreRefusedInArgumentOrder) {
  char buffer[8] = {};
  const std::vector<std::tuple<const char*, std::function<void()>, const char*>> cases = {
      {"vn_attrs_is_defined", [] { vn_attrs_is_defined(nullptr, nullptr); }, "Argument attrs cannot be null."},
      {"vn_attrs_is_defined", [&] { vn_attrs_is_defined(params_, nullptr); }, "Argument attrName cannot be null."},
      {"vn_attrs_type", [&] { vn_attrs_type(params_, nullptr); }, "Argument attrName cannot be null."},
      {"vn_attrs_get_int", [] { vn_attrs_get_int(nullptr, "nbThreads"); }, "Argument attrs cannot be null."},
      {"vn_attrs_get_string", [&] { vn_attrs_get_string(params_, nullptr, buffer, 8); },
       "Argument attrName cannot be null."},
      {"vn_attrs_set_int", [] { vn_attrs_set_int(nullptr, nullptr, 1); }, "Argument attrs cannot be null."},
      {"vn_attrs_set_string", [&] { vn_attrs_set_string(params_, nullptr, nullptr); },
       "Argument attrName cannot be null."},
      {"vn_attrs_set_string", [&] { vn_attrs_set_string(params_, "x", nullptr); }, "Argument value cannot be null."},
      {"vn_attrs_set_string", [&] { vn_attrs_set_string(params_, "logFile", nullptr); },
       "Argument value cannot be null."},
      {"vn_attrs_to_string", [] { vn_attrs_to_string(nullptr, nullptr, 0); }, "Argument attrs cannot be null."},
  };
  for (const auto& [function, call, message] : cases) {
    SCOPED_TRACE(message);
    call();
    expectError(VN_ERROR_API, message, function);
  }
}

// Texts are copied as a bounded string copy: at most `size` bytes, the rest
// of the buffer zeroed, no terminator when the text fills the buffer; the
// result is always the full length. "platform" is "Linux64", 7 bytes.
TEST_F(AttributesTest, TextsAreCopiedUpToTheBufferSize) {
  struct Case {
    int size;
    // Ten bytes are compared whatever `size` is, so a write past the allowed size shows up as a
    // lost '#'.
    std::string expected;  // the 10 bytes of the buffer afterwards ('#': untouched)
  };
  // Entries with an embedded zero pass the length 10 explicitly, as a string built from the bare
  // literal would stop at that zero. With size 7 the text fills the space and gets no terminator;
  // with 8 it gets one and two '#' remain; with 10 the three spare bytes are zeroed.
  const std::vector<Case> cases = {
      {0, "##########"},
      {1, std::string("L#########")},
      {5, std::string("Linux#####")},
      {7, std::string("Linux64###")},
      {8, std::string("Linux64\0##", 10)},
      {10, std::string("Linux64\0\0\0", 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[10];
    std::fill(buffer, buffer + 10, '#');
    EXPECT_EQ(vn_attrs_get_string(vn_globals(), "platform", buffer, c.size), 7);
    EXPECT_EQ(std::string(buffer, 10), c.expected);
  }
  EXPECT_EQ(vn_attrs_get_string(vn_globals(), "platform", nullptr, 0), 7);
  expectNoError();
}

// Every export that hands out a text, called with a buffer and its size.
struct TextExport {
  const char* function;
  // Everything but the buffer and its size is already bound, and the result is the export's own:
  // the full length, or -1 on refusal.
  std::function<int(char*, int)> call;
};

// The handle `params` is captured by value, so the list must not be used after the optimizer
// owning it is gone. Callers that need a text of known length in "dumpFile" set it beforehand.
std::vector<TextExport> textExports(VnAttributes* params) {
  return {
      {"vn_attrs_get_string", [](char* b, int n) { return vn_attrs_get_string(vn_globals(), "platform", b, n); }},
      {"vn_attrs_get_string", [params](char* b, int n) { return vn_attrs_get_string(params, "dumpFile", b, n); }},
      {"vn_attrs_to_string", [params](char* b, int n) { return vn_attrs_to_string(params, b, n); }},
      {"vn_attrs_to_string", [](char* b, int n) { return vn_attrs_to_string(vn_globals(), b, n); }},
  };
}

// A null buffer asks for the length, whatever size comes with it.
TEST_F(AttributesTest, ANullBufferOfAnySizeAsksForTheLength) {
  vn_attrs_set_string(params_, "dumpFile", "model.vnm");
  for (const TextExport& e : textExports(params_)) {
    SCOPED_TRACE(e.function);
    const int length = e.call(nullptr, 0);
    EXPECT_GT(length, 0);
    // Sizes below, at and above the length are tried, to show that the size has no influence and
    // that nothing is written through the null pointer.
    for (const int size : {1, 5, length, length + 1, 1 << 20}) {
      SCOPED_TRACE(size);
      EXPECT_EQ(e.call(nullptr, size), length);
      expectNoError();
    }
  }
}

// A buffer too small for the text gets its first bytes (no terminator, as
// for any text of `size` bytes or more), the rest of the caller's memory
// untouched, and the full length.
TEST_F(AttributesTest, ATooSmallBufferGetsTheTextsFirstBytes) {
  vn_attrs_set_string(params_, "dumpFile", "model.vnm");
  for (const TextExport& e : textExports(params_)) {
    SCOPED_TRACE(e.function);
    const int length = e.call(nullptr, 0);
    std::string whole(static_cast<std::size_t>(length) + 1, '\0');
    // Asserted rather than expected, because `whole` is the reference for the comparisons below
    // and they mean nothing if it is wrong.
    ASSERT_EQ(e.call(whole.data(), length + 1), length);
    ASSERT_EQ(whole.back(), '\0');
    // The largest size here equals the length and still gets no terminator; length + 1 is the
    // smallest that holds one. For "model.vnm", 9 bytes long, the sizes are 1, 4, 8 and 9.
    for (const int size : {1, 4, length - 1, length}) {
      SCOPED_TRACE(size);
      const auto copied = static_cast<std::size_t>(size);
      // Two bytes longer than the text, so even at the largest size there are '#' bytes left to
      // reveal a stray terminator or an overrun.
      std::string buffer(static_cast<std::size_t>(length) + 2, '#');
      EXPECT_EQ(e.call(buffer.data(), size), length);
      EXPECT_EQ(buffer.substr(0, copied), whole.substr(0, copied));
      EXPECT_EQ(buffer.substr(copied), std::string(buffer.size() - copied, '#'));
    }
  }
  expectNoError();
}

// The sign of the size is checked even for a null buffer, which otherwise accepts any size. Zero
// is allowed despite the word "positive" in the message, as the length queries rely on it.
TEST_F(AttributesTest, ANegativeBufferSizeIsRefused) {
  for (const TextExport& e : textExports(params_)) {
    SCOPED_TRACE(e.function);
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(e.call(buffer, -1), -1);
    expectError(VN_ERROR_API, "bufferSize must be positive.", e.function);
    EXPECT_EQ(e.call(nullptr, -2), -1);
    expectError(VN_ERROR_API, "bufferSize must be positive.", e.function);
    EXPECT_EQ(std::string(buffer, 4), "####");
  }
}

TEST_F(AttributesTest, TheParametersTextShowsThePublicParametersOnly) {
  vn_attrs_set_int(params_, "nbThreads", 4);
  vn_attrs_set_int(params_, "syncIterations", 9);  // advanced
  const std::string text = attributesText(params_);
  // Counts one line for each public parameter, so adding or removing one changes this number. It
  // holds as long as no parameter's value contains a line break.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14) << text;
  // The line break in the searched text closes the value; without it "nbThreads = 40" would match
  // as well.
  EXPECT_NE(text.find("nbThreads = 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("gapLimit = 0.0001\n"), std::string::npos) << text;
  // Setting an advanced parameter does not make it appear in the listing.
  EXPECT_EQ(text.find("syncIterations"), std::string::npos) << text;
}

TEST_F(AttributesTest, TheGlobalFacts) {
  VnAttributes* globals = vn_globals();
  ASSERT_NE(globals, nullptr);
  // Repeated calls return the same handle.
  EXPECT_EQ(vn_globals(), globals);
  EXPECT_EQ(vn_attrs_get_int(globals, "majorVersion"), 15);
  EXPECT_EQ(vn_attrs_get_int(globals, "minorVersion"), 0);
  EXPECT_EQ(vn_attrs_get_int(globals, "buildDate"), 20261008);
  EXPECT_EQ(stringAttribute(globals, "platform"), "Linux64");
  // The version text joins the facts checked above it: major, minor and build date separated by
  // dots, then a hyphen and the platform. These literals have to change together with the
  // library's version.
  EXPECT_EQ(stringAttribute(globals, "version"), "15.0.20261008-Linux64");
  EXPECT_EQ(vn_attrs_type(globals, "version"), VN_ATTRIBUTE_STRING);
  EXPECT_EQ(vn_attrs_type(globals, "majorVersion"), VN_ATTRIBUTE_INT);
  EXPECT_EQ(vn_version_code(), 150);

  const std::string info = stringAttribute(globals, "info");
  const std::string copyright = stringAttribute(globals, "copyright");
  EXPECT_NE(info.find('\n'), std::string::npos);
  EXPECT_NE(info.find("15.0.20261008-Linux64"), std::string::npos);
  EXPECT_NE(copyright.find('\n'), std::string::npos);
  EXPECT_EQ(attributesText(globals), "buildDate = 20261008\ncopyright = " + copyright + "\ninfo = " + info +
                                         "\nmajorVersion = 15\nminorVersion = 0\nplatform = Linux64\n"
                                         "version = 15.0.20261008-Linux64\n");
  expectNoError();
}

TEST_F(AttributesTest, TheGlobalFactsAreReadOnly) {
  VnAttributes* globals = vn_globals();
  vn_attrs_set_int(globals, "majorVersion", 16);
  expectError(VN_ERROR_API, readOnly("majorVersion"), "vn_attrs_set_int");
  vn_attrs_set_string(globals, "platform", "Win64");
  expectError(VN_ERROR_API, readOnly("platform"), "vn_attrs_set_string");
  // A double for a string attribute would also be a type mismatch; the read-only refusal takes
  // precedence. For a name that doesn't exist, as below, the missing-attribute message is given
  // instead.
  vn_attrs_set_double(globals, "version", 1.0);
  expectError(VN_ERROR_API, readOnly("version"), "vn_attrs_set_double");
  vn_attrs_set_int(globals, "nope", 1);
  expectError(VN_ERROR_API, missing("nope"), "vn_attrs_set_int");
  // The refused writes must have left the facts intact; a write that got through would be visible
  // to later tests in the same process.
  EXPECT_EQ(vn_attrs_get_int(globals, "majorVersion"), 15);
  EXPECT_EQ(stringAttribute(globals, "platform"), "Linux64");
}

// Getters don't convert between types: reading the double gapLimit as an int fails instead of
// truncating. Unlike the setters' message, this one names both the actual and the requested type.
TEST_F(AttributesTest, AGetterOfAnotherTypeIsRefusedWithoutHarm) {
  EXPECT_EQ(vn_attrs_get_int(params_, "gapLimit"), -1);
  expectError(VN_ERROR_API, "The attribute or parameter 'gapLimit' is of type double, not int.",
              "vn_attrs_get_int");
  EXPECT_EQ(vn_attrs_get_string(params_, "nbThreads", nullptr, 0), -1);
  expectError(VN_ERROR_API, "The attribute or parameter 'nbThreads' is of type int, not string.",
              "vn_attrs_get_string");
}

// The C interface cannot build expressions yet: only the checks before the
// operator check show here (the rest is tested on the checked operation).
TEST_F(AttributesTest, ExpressionAttributesNeedAnExistingExpression) {
  // The optimizer is checked before the expression, so the null case reports the optimizer. Index
  // 0 is refused just like -1, because the fixture's new optimizer has no expression yet.
  const struct Case {
    VnOptimizer* optimizer;
    int expr;
    const char* message;
  } cases[] = {
      {nullptr, 0, "Argument optimizer cannot be null."},
      {optimizer_.get(), 0, "The given expression does not exist in this instance of Vorlan Optimizer."},
      {optimizer_.get(), -1, "The given expression does not exist in this instance of Vorlan Optimizer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    EXPECT_EQ(vn_expr_attrs(c.optimizer, c.expr), nullptr);
    expectError(VN_ERROR_API, c.message, "vn_expr_attrs");
  }
}

}  // namespace
}  // namespace vorlan::test
