// The deprecated global functions: which modules receive them, how they
// replace globals of the same names, their argument checks and messages,
// and what each one does (strings, files and standard streams, maps, error,
// optimizer functions).
#include "modeler/optimizer/DeprecatedBuiltins.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "model/OperatorCodes.h"
#include "modeler/modules/IoClasses.h"
#include "modeler/modules/ModuleTestSupport.h"
#include "modeler/modules/TextReaders.h"
#include "modeler/modules/TextWriters.h"
#include "modeler/optimizer/OptimizerTestSupport.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VClass.h"
#include "solver/local/EngineRegistry.h"
#include "solver/local/InconsistencyCalculator.h"
#include "solver/checked/CheckedModelQueries.h"
#include "solver/checked/CheckedOperations.h"
#include "solver/checked/CheckedSolutions.h"
#include "solver/checked/CheckedThresholds.h"

namespace vorlan {
namespace deprecated_builtins_test {

using optimizer_test::OptimizerFixture;

// The text evaluate() gives for a call refused because no optimizer is active: the prefix "error:
// " and then the exception's message. The six optimizer forms tried in
// WithoutAnActiveOptimizerTheOptimizerFormsAreRefused share it.
constexpr const char* kNoActiveSolver =
    "error: There is no active solver. Please create a solver before attempting this action.";

// The 33 names, in installation order.
const std::vector<std::string_view> kNames = {
    "split",      "toString",   "toInt",      "toDouble",          "trim",
    "length",     "substring",  "startsWith", "endsWith",          "lowerCase",
    "upperCase",  "replace",    "openRead",   "openWrite",         "openAppend",
    "eof",        "close",      "readInt",    "readDouble",        "readString",
    "readln",     "print",      "println",    "add",               "keys",
    "values",     "error",      "count",      "setValue",          "getValue",
    "getSolutionStatus", "computeInconsistency", "setObjectiveBound",
};

// One row of a table run by expectCases(): an expression of the modeling language and the text its
// evaluation must give. A failing call is a normal row, since evaluate() returns the failure as
// text too.
struct Case {
  const char* expression;
  const char* expected;  // the text of the value, or "error: " and the message
};

class DeprecatedBuiltinsTest : public OptimizerFixture {
protected:
  // A module with the pragma and `source` after it.
  VModule& deprecated(std::string_view name, std::string_view source = "") {
    return load(name, "pragma usedeprecated;\n" + std::string(source));
  }

  // The function stored in `module`'s global `name`, or null when the global
  // is missing or holds another value.
  const BuiltinFunction* functionOf(const VModule& module, std::string_view name) {
    // The index is meaningful only after findGlobal() returned true, hence the early return for a
    // missing name.
    std::uint32_t index = 0;
    if (!module.findGlobal(modeler.intern(name), index)) return nullptr;
    const Value& v = module.global(index);
    // The class check must come before the cast below: a global may hold any value, such as the
    // int 5 that one test stores in `trim`, and the static_cast itself checks nothing.
    if (!v.isInstanceOf(&modeler.coreClass(CoreClass::BuiltinFunction))) return nullptr;
    // The pointer is borrowed. No reference is taken here, so the function stays alive only
    // through the global's value or another holder.
    return static_cast<const BuiltinFunction*>(v.asReference());
  }

  // Evaluates the rows in order in the same module, so a row sees the effects of those before it:
  // a setValue row can prepare the getValue row that follows. EXPECT_EQ lets the remaining rows
  // run after a mismatch, and the expression is printed to tell which row failed.
  void expectCases(VModule& module, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(evaluate(module, c.expression), c.expected) << c.expression;
  }

  // Fetches the io module that belongs to this fixture's modeler, the one whose stdin and stdout
  // globals the deprecated functions consult when no stream is passed.
  IOModule& io() { return getIoModule(modeler); }
  // Overwrites a global of the io module by index. The tests use it to redirect stdin or stdout;
  // each keeps the former value in a HeldValue first and stores it back before it ends.
  void setIoGlobal(std::uint32_t index, const Value& v) { io().defineGlobal(index, v); }

  // GoogleTest builds a new fixture object for each test, so the directory is not shared between
  // tests. Tests that write files assert dir.made() first.
  module_test::TemporaryDirectory dir{"deprecated"};
};

// --- installation ---

// Without the pragma, no global of the module is a function of the module
// itself: the names the module has are the core's print and println and
// the modeling functions count and length of the optimizer module.
TEST_F(DeprecatedBuiltinsTest, WithoutThePragmaNoneOfTheNamesIsADeprecatedFunction) {
  struct Row {
    const char* name;
    const char* source;  // null: a module created empty by the host
    // The names of kNames that the module must have anyway; each of the others must be missing.
    std::vector<std::string_view> present;
  };
  const std::vector<Row> rows = {
      {"plain", "function f() { return 1; }", {"print", "println", "count", "length"}},
      {"oldset", "pragma modelingset 0;", {"print", "println"}},
      {"hosted", nullptr, {"print", "println", "count", "length"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VModule& m = row.source != nullptr ? load(row.name, row.source) : modeler.createModule(row.name);
    EXPECT_FALSE(m.useDeprecated());
    for (std::string_view name : kNames) {
      std::uint32_t index = 0;
      const bool found = m.findGlobal(modeler.intern(name), index);
      // Both directions are checked: a name in `present` must be found, and a name outside it must
      // not be. For "split" the expected answer is false in all three rows.
      const bool expected = std::find(row.present.begin(), row.present.end(), name) != row.present.end();
      EXPECT_EQ(found, expected) << name;
      if (const BuiltinFunction* f = functionOf(m, name)) {
        EXPECT_NE(&f->module(), &m) << name;
      }
    }
  }
  // Calls of the older forms fail as any unknown name does.
  VModule& plain = load("calls", "function f() { return substring(\"abc\", 1); }");
  // The module loads without complaint because an unknown name reads as nil; the failure appears
  // only when the nil is called.
  EXPECT_EQ(evaluate(plain, "f()"), "error: Value of type 'nil' is not a function and is not callable.");
}

// With the pragma, every name is a read-only global holding a function of
// the module itself with that name; names that existed keep their index.
TEST_F(DeprecatedBuiltinsTest, WithThePragmaEveryNameIsAFunctionOfTheModule) {
  struct Row {
    const char* name;
    const char* pragmas;
  };
  const Row rows[] = {
      {"latest", "pragma usedeprecated;\n"},
      {"oldset", "pragma modelingset 0;\npragma usedeprecated;\n"},
      {"reversed", "pragma usedeprecated;\npragma modelingset 2;\n"},
  };
  VModule& plain = load("reference", "function f() {}");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    VModule& m = load(row.name, std::string(row.pragmas) + "function f() {}");
    EXPECT_TRUE(m.useDeprecated());
    for (std::string_view name : kNames) {
      std::uint32_t index = 0;
      // A fatal assertion, because the index is used right after it and would otherwise still be
      // 0, the index of print.
      ASSERT_TRUE(m.findGlobal(modeler.intern(name), index)) << name;
      // The flags must equal kGlobalReadOnly exactly. This holds for print and println as well,
      // which existed before the deprecated functions took their place.
      EXPECT_EQ(m.globalFlags(index), kGlobalReadOnly) << name;
      const BuiltinFunction* f = functionOf(m, name);
      // Stops the test before the two checks below would dereference a null pointer.
      ASSERT_NE(f, nullptr) << name;
      // For print, println, count and length this is the check that matters: the core's or the
      // optimizer module's function under that name must have been replaced by one of the module
      // itself.
      EXPECT_EQ(&f->module(), &m) << name;
      EXPECT_EQ(f->name(), modeler.intern(name)) << name;
    }
  }
  // print and println stay the first two globals; the modeling functions
  // count and length keep the index they have in a module without the
  // pragma and the same modeling set.
  VModule& latest = load("indices", "pragma usedeprecated;\nfunction f() {}");
  EXPECT_EQ(latest.globalName(0)->view(), "print");
  EXPECT_EQ(latest.globalName(1)->view(), "println");
  for (std::string_view name : {"print", "println", "count", "length"}) {
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    ASSERT_TRUE(plain.findGlobal(modeler.intern(name), before)) << name;
    ASSERT_TRUE(latest.findGlobal(modeler.intern(name), after)) << name;
    EXPECT_EQ(after, before) << name;
  }
  // The names new to the module follow, in installation order.
  std::vector<std::uint32_t> order;
  for (std::string_view name : kNames) {
    std::uint32_t index = 0;
    latest.findGlobal(modeler.intern(name), index);
    // Leaves out the four names that kept an earlier index, so 33 - 4 = 29 indices are collected.
    // A name that was not found would add 0, which cannot fit the unbroken run checked below.
    if (name != "print" && name != "println" && name != "count" && name != "length") order.push_back(index);
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  // Consecutive indices mean that the installation added these globals in one run, in the order of
  // kNames, with no other global in between.
  for (std::size_t i = 1; i < order.size(); ++i) EXPECT_EQ(order[i], order[i - 1] + 1);
}

// The installation itself: nothing without the flag; with it, a global
// that exists keeps its index and kind and takes the function as value.
TEST_F(DeprecatedBuiltinsTest, InstallationReplacesExistingGlobalsInPlace) {
  // A module created by the host starts with the flag off, so the first call below must return
  // without touching it. The flag, not the call alone, decides whether anything is installed.
  VModule& m = modeler.createModule("direct");
  const std::size_t before = m.globalCount();
  installDeprecatedFunctions(m);
  EXPECT_EQ(m.globalCount(), before);
  EXPECT_EQ(functionOf(m, "split"), nullptr);

  // Prepares a name that the installation will meet as an ordinary variable holding 5, to see what
  // happens to its index, its flags and its value.
  setGlobal(m, "trim", Value::fromInt(5));  // an assigned global, kind 1
  std::uint32_t trim = 0;
  ASSERT_TRUE(m.findGlobal(modeler.intern("trim"), trim));
  // Taken after `trim` was added and before the installation, so that the difference measured
  // later counts only the globals the installation creates.
  const std::size_t withTrim = m.globalCount();
  m.setUseDeprecated(true);
  installDeprecatedFunctions(m);
  std::uint32_t index = 0;
  ASSERT_TRUE(m.findGlobal(modeler.intern("trim"), index));
  EXPECT_EQ(index, trim);
  // The flags are left as they were: an existing assigned global does not become read-only, while
  // a name the installation creates does.
  EXPECT_EQ(m.globalFlags(index), kGlobalAssigned);
  const BuiltinFunction* f = functionOf(m, "trim");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(&f->module(), &m);
  // The int 5 is gone and the name can be called, which shows that the value was replaced although
  // the index and flags stayed.
  EXPECT_EQ(evaluate(m, "trim(\" t \")"), "t");
  // trim, print, println, count and length existed: 28 new globals.
  EXPECT_EQ(m.globalCount(), withTrim + 28);
  // A second installation replaces the functions again and adds nothing.
  installDeprecatedFunctions(m);
  // By now all 33 names exist, so the second run finds each of them and the count does not move.
  EXPECT_EQ(m.globalCount(), withTrim + 28);
  EXPECT_NE(functionOf(m, "trim"), f);

  // registerGlobalBuiltin declares a new name read-only.
  registerGlobalBuiltin(m, "extra", functionOf(m, "toString")->entry());
  ASSERT_TRUE(m.findGlobal(modeler.intern("extra"), index));
  EXPECT_EQ(m.globalFlags(index), kGlobalReadOnly);
  // The new global was given the entry of toString, so it turns 12 into the text "12". Behaviour
  // follows the entry that was registered, not the name it was registered under.
  EXPECT_EQ(evaluate(m, "extra(12)"), "12");
}

// The module's own declarations and assignments cannot take the names
// over.
TEST_F(DeprecatedBuiltinsTest, TheFunctionsAreReadOnly) {
  // Loaded before the refused modules and used again at the end, to show that their failed loads
  // leave an already loaded module working.
  VModule& m = deprecated("readonly", "function f() { return 1; }");
  EXPECT_EQ(loadError("assigned", "pragma usedeprecated;\nfunction g() { split = 1; }"),
            "At line 2, file 'assigned.vnm': Cannot modify the global variable 'split' : this name is already used "
            "by a module, a class or a function.");
  EXPECT_EQ(loadError("own", "pragma usedeprecated;\nfunction split(a, b) { return a; }"),
            "At line 2, file 'own.vnm': Cannot create function 'split': this name is already used by a use "
            "statement, a class, a variable or a function.");
  // Without the pragma the same declaration is the module's own function.
  EXPECT_EQ(evaluate(load("plainsplit", "function split(a, b) { return a; }"), "split(4, 5)"), "4");
  EXPECT_EQ(evaluate(m, "toInt(\"12\")"), "12");
}

// --- argument checks ---

TEST_F(DeprecatedBuiltinsTest, ArgumentChecksReportTheFirstFailureWithTheOlderMessages) {
  // The map returned by aMap() stands in where a row needs an argument of type Map, either as a
  // valid first argument or as a wrong one.
  VModule& m = deprecated("checks", "function aMap() { return {1, 2}; }\n");
  // The number of arguments is checked before their types: readln(1, 2) reports the count although
  // 1 is no reader. Types are then checked from left to right, so substring(1, 1.5) names argument
  // #0 only. Numbering starts at 0. A bool passes as an integer, so substring("abc", true) starts
  // at 1 and gives "bc". Functions with optional arguments say "At least" or "At most"; add uses
  // that form too, although both of its bounds are 2.
  expectCases(m, {
      {"substring(\"abc\")", "error: At least 2 argument(s) were expected but 1 were provided."},
      {"substring(\"abc\", 1, 2, 3)", "error: At most 3 argument(s) were expected but 4 were provided."},
      {"substring(\"abc\", true)", "bc"},
      {"substring(\"abc\", 1.5)", "error: An integer is expected for argument #1 but 'double' was provided."},
      {"substring(\"abc\", 1, nil)", "error: An integer is expected for argument #2 but 'nil' was provided."},
      {"substring(1, 1.5)", "error: 'String' is expected for agument #0 but 'int' was provided."},
      {"split(1, \",\")", "error: 'String' is expected for agument #0 but 'int' was provided."},
      {"split(\"a\", 2)", "error: 'String' is expected for agument #1 but 'int' was provided."},
      {"split(\"a\")", "error: 2 argument(s) were expected but 1 were provided."},
      {"add(aMap())", "error: At least 2 argument(s) were expected but 1 were provided."},
      {"add(aMap(), 1, 2)", "error: At most 2 argument(s) were expected but 3 were provided."},
      {"add(1, 2)", "error: 'Map' is expected for agument #0 but 'int' was provided."},
      {"getSolutionStatus(1)", "error: 0 argument(s) were expected but 1 were provided."},
      {"computeInconsistency(1, 2)", "error: 0 argument(s) were expected but 2 were provided."},
      {"setObjectiveBound(0, \"x\")",
       "error: An integer or a double is expected for argument #1 but 'String' was provided."},
      {"setObjectiveBound(1.5, 2)", "error: An integer is expected for argument #0 but 'double' was provided."},
      {"setObjectiveBound(0)", "error: 2 argument(s) were expected but 1 were provided."},
      {"error()", "error: (error)"},
      {"error(\"stop\")", "error: stop"},
      {"error(\"a\", \"b\")", "error: At most 1 argument(s) were expected but 2 were provided."},
      {"error(3)", "error: 'String' is expected for agument #0 but 'int' was provided."},
      {"count(\"abc\")", "error: Function 'count' can only handle argument of type map or cvexpression"},
      {"count(nil)", "error: Function 'count' can only handle argument of type map or cvexpression"},
      {"count()", "error: 1 argument(s) were expected but 0 were provided."},
      {"length(3)", "error: Function 'length' can only handle argument of type string or cvexpression"},
      {"length(aMap())", "error: Function 'length' can only handle argument of type string or cvexpression"},
      {"close(aMap())",
       "error: A stream reader or a file writer is expected for argument #0 but 'Map' was provided."},
      {"close(\"f\")",
       "error: A stream reader or a file writer is expected for argument #0 but 'String' was provided."},
      {"eof(1)", "error: A stream reader is expected for argument #0 but 'int' was provided."},
      {"readInt(\"x\")", "error: A stream reader is expected for argument #0 but 'String' was provided."},
      {"readln(1, 2)", "error: At most 1 argument(s) were expected but 2 were provided."},
      {"getValue(1)", "error: 'vorlan.VnExpression' is expected for agument #0 but 'int' was provided."},
      {"setValue(aMap(), 1)", "error: 'vorlan.VnExpression' is expected for agument #0 but 'Map' was provided."},
      {"setValue(1)", "error: 2 argument(s) were expected but 1 were provided."},
      {"openRead(1)", "error: 'String' is expected for agument #0 but 'int' was provided."},
      {"openWrite()", "error: 1 argument(s) were expected but 0 were provided."},
      {"keys(\"abc\")", "error: 'Map' is expected for agument #0 but 'String' was provided."},
      {"values(1)", "error: 'Map' is expected for agument #0 but 'int' was provided."},
      {"toString()", "error: 1 argument(s) were expected but 0 were provided."},
      {"replace(\"a\", \"b\", 3)", "error: 'String' is expected for agument #2 but 'int' was provided."},
      {"startsWith(\"a\", nil)", "error: 'String' is expected for agument #1 but 'nil' was provided."},
      {"upperCase(true)", "error: 'String' is expected for agument #0 but 'bool' was provided."},
  });
}

// A failure is an exception the program catches; its value is the message.
TEST_F(DeprecatedBuiltinsTest, FailuresAreCatchableExceptions) {
  // Each function catches the exception inside the program, so evaluate() sees a normal return
  // value. That is why the expected texts below carry no "error: " prefix.
  VModule& m = deprecated("catching",
                          "function f(text) { try { error(text); } catch (e) { return \"caught \" + e.value; } }\n"
                          "function g() { try { error(); } catch (e) { return e.value; } }\n"
                          "function h() { try { split(1, \",\"); } catch (e) { return e.value; } }\n"
                          "function i() { try { error(\"x\"); } catch (e) { return e.stackTrace[0]; } }\n");
  expectCases(m, {
      {"f(\"stop\")", "caught stop"},
      {"f(\"two words.\")", "caught two words."},
      {"g()", "(error)"},
      {"h()", "'String' is expected for agument #0 but 'int' was provided."},
      // The innermost frame is the native function itself.
      {"i()", "function error (native function)"},
  });
}

// --- strings ---

TEST_F(DeprecatedBuiltinsTest, StringFunctionsForwardToTheStringOperations) {
  // pieces() puts each part in brackets and the number of parts in front, so that an empty part
  // stays visible: "a,b,,c" gives 4:[a][b][][c].
  VModule& m = deprecated("strings",
                          "function pieces(t, d) { p = split(t, d); r = \"\"; for [v in p] r = r + \"[\" + v + \"]\";"
                          " return count(p) + \":\" + r; }\n");
  // An empty part between or after delimiters is kept, but an empty text gives no part at all.
  // Lengths and positions count characters, not bytes: the accented letter counts as one although
  // it takes two bytes in UTF-8. A start equal to the length gives an empty string, and one more
  // is an error. Replacement goes from left to right without overlap: in "aaa" the first two
  // letters become "b" and the last stays. The literal "\xC3\xA0" "bc" is split because b and c
  // are hexadecimal digits and would extend the escape.
  expectCases(m, {
      {"pieces(\"a,b,,c\", \",\")", "4:[a][b][][c]"},
      {"pieces(\"a::b::\", \"::\")", "3:[a][b][]"},
      {"pieces(\"\", \",\")", "0:"},
      {"split(\"a\", \"\")", "error: Delimiter is empty"},
      {"toString(1.5)", "1.5"},
      {"toString(nil)", "nil"},
      {"toString(true)", "true"},
      {"toString(-7)", "-7"},
      {"toInt(\" 42 \")", "42"},
      {"toInt(\"4x\")", "error: Cannot convert string '4x' to int"},
      {"toDouble(\"2.5\")", "2.5"},
      {"toDouble(\"abc\")", "error: Cannot convert string 'abc' to double"},
      {"trim(\"  a b \\t\")", "a b"},
      {"length(\"h\\u00e9llo\")", "5"},
      {"length(\"\")", "0"},
      {"substring(\"h\\u00e9llo\", 1, 3)", "\xC3\xA9ll"},
      {"substring(\"abc\", 3)", ""},
      {"substring(\"abc\", 4)",
       "error: The given start position for substring is out of range. Min value: 0, Max value: 3"},
      {"substring(\"abc\", 1, -1)", "error: Number of characters for substring must be positive"},
      {"startsWith(\"abc\", \"ab\")", "true"},
      {"startsWith(\"abc\", \"bc\")", "false"},
      {"endsWith(\"abc\", \"bc\")", "true"},
      {"endsWith(\"abc\", \"ab\")", "false"},
      {"lowerCase(\"\\u00c0Bc\")", "\xC3\xA0" "bc"},
      {"upperCase(\"\\u00e0bC\")", "\xC3\x80" "BC"},
      {"replace(\"a-b-c\", \"-\", \"+\")", "a+b+c"},
      {"replace(\"aaa\", \"aa\", \"b\")", "ba"},
      {"replace(\"abc\", \"\", \"x\")", "error: Search string is empty"},
  });
}

// --- maps ---

TEST_F(DeprecatedBuiltinsTest, MapFunctionsForwardToTheMapOperations) {
  // text() writes a map as key=value pairs in iteration order, so a row checks keys, values and
  // order at once. named() inserts "b" before "a" on purpose, to tell insertion order from key
  // order.
  VModule& m = deprecated("maps",
                          "function text(map) { r = \"\"; for [k, v in map] r = r + k + \"=\" + v + \";\";"
                          " return r; }\n"
                          "function appended() { m = {}; add(m, \"x\"); add(m, 2.5); m[7] = 1; add(m, true);"
                          " return text(m); }\n"
                          "function named() { m = {}; m[\"b\"] = 1; m[\"a\"] = 2; return m; }\n"
                          "function empty() { return {}; }\n");
  // add() uses the key after the largest integer key: "x" gets 0 and 2.5 gets 1, then the
  // assignment at 7 makes the next key 8, leaving a gap. The maps returned by keys() and values()
  // are numbered from 0 and follow the key order of their source, so "a" and its value 2 come
  // first.
  expectCases(m, {
      {"appended()", "0=x;1=2.5;7=1;8=true;"},
      {"text(keys(named()))", "0=a;1=b;"},
      {"text(values(named()))", "0=2;1=1;"},
      {"count(named())", "2"},
      {"count(empty())", "0"},
      {"count(keys(empty()))", "0"},
  });
}

// A range holds the integers from its start to its end excluded; a..b
// includes b.
TEST_F(DeprecatedBuiltinsTest, CountOfARangeIsItsNumberOfIntegers) {
  VModule& m = deprecated("ranges");
  // The count of a..b is b - a + 1, so -5..5 gives 5 + 5 + 1 = 11. When b is below a the count is
  // 0, not a negative number: 4..1 gives 0. The last two rows sit at the limit of 64-bit integers:
  // 0 to 2^63 - 2 holds 2^63 - 1 integers, the largest value that fits, and starting at -1 adds
  // one more, which must be reported instead of wrapping to a negative number.
  expectCases(m, {
      {"count(1..3)", "3"},
      {"count(-5..5)", "11"},
      {"count(4..4)", "1"},
      {"count(4..3)", "0"},
      {"count(4..1)", "0"},
      {"count(0 .. 9223372036854775806)", "9223372036854775807"},
      {"count(-1 .. 9223372036854775806)",
       "error: The number of integers of the range does not fit in an integer."},
  });
}

// --- files and standard streams ---

TEST_F(DeprecatedBuiltinsTest, FilesAreWrittenAppendedAndReadBack) {
  // A fatal assertion, since without the directory each later step would fail for a reason that
  // has nothing to do with the functions tested.
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path("data.txt");
  VModule& m = deprecated(
      "files",
      "function write(path) { w = openWrite(path); print(w, \"x\", 1); println(w, \" \", 2.5, \" \", true);"
      " close(w); }\n"
      "function append(path) { w = openAppend(path); println(w, \"12 last line\"); close(w); }\n"
      "function read(path) { r = openRead(path); a = readString(r); b = readDouble(r); c = readString(r);"
      " d = readInt(r); e = eof(r); f = readln(r); g = eof(r); close(r);"
      " return a + \"|\" + b + \"|\" + c + \"|\" + d + \"|\" + e + \"|\" + f + \"|\" + g; }\n"
      "function latin(path) { w = openWrite(path); println(w, \"\\u00e9t\\u00e9\"); close(w); }\n");
  // The path reaches the expressions through a global of the module, so it needs no quoting or
  // escaping inside their text.
  setGlobal(m, "path", Value::fromReference(modeler.coreModule().newString(path.c_str())));
  // Fatal on failure, as the checks after it read the file this call writes. The writer is closed
  // inside write(), before the test reads the file.
  ASSERT_EQ(evaluate(m, "write(path)"), "nil");
  // The arguments are written one after the other with no separator: "x" and 1 give "x1", and the
  // spaces in the file are the ones passed explicitly. Only println ends the line.
  EXPECT_EQ(module_test::readFile(path), "x1 2.5 true\n");
  ASSERT_EQ(evaluate(m, "write(path)"), "nil");  // truncated, not appended
  ASSERT_EQ(evaluate(m, "append(path)"), "nil");
  EXPECT_EQ(module_test::readFile(path), "x1 2.5 true\n12 last line\n");
  // The reads continue from one another: "x1", 2.5 and "true" come from the first line, readInt
  // passes over the line end and takes 12, and readln returns the rest of that line without the
  // space after 12. eof is false before that last read and true after it.
  EXPECT_EQ(evaluate(m, "read(path)"), "x1|2.5|true|12|false|last line|true");
  // Files use the charset module's default charset, iso-8859-1.
  ASSERT_EQ(evaluate(m, "latin(path)"), "nil");
  // In iso-8859-1 each accented letter is the single byte E9, where UTF-8 would have written two.
  // Reading the file back below must turn it into the two-byte form again.
  EXPECT_EQ(module_test::readFile(path), "\xE9t\xE9\n");
  EXPECT_EQ(evaluate(m, "readln(openRead(path))"), "\xC3\xA9t\xC3\xA9");
  // A reader opened and closed at once reads nothing.
  EXPECT_EQ(evaluate(m, "close(openRead(path))"), "nil");
  // The directory itself is missing, not just the file. Otherwise openWrite would create the file
  // and only openRead would fail.
  const std::string missing = dir.location() + "/missing/none.txt";
  setGlobal(m, "missing", Value::fromReference(modeler.coreModule().newString(missing.c_str())));
  // The io module's own failure passes through.
  EXPECT_EQ(evaluate(m, "openRead(missing)"), "error: Error with I/O operation: No such file or directory");
  EXPECT_EQ(evaluate(m, "openWrite(missing)"), "error: Error with I/O operation: No such file or directory");
}

// print and println without a leading StreamWriter write to the io
// module's current stdout; a leading StreamWriter is the target itself.
TEST_F(DeprecatedBuiltinsTest, PrintWritesToTheCurrentStandardOutput) {
  ASSERT_TRUE(dir.made());
  const std::string outPath = dir.path("stdout.txt");
  const std::string otherPath = dir.path("other.txt");
  // both() mixes calls with and without a leading writer, so that the two outputs must separate
  // correctly while the calls alternate. print() and println() without arguments are covered as
  // well.
  VModule& m = deprecated("printing",
                          "function both(w) { print(\"x\"); print(w, \"y\"); println(1, 2); println(w);"
                          " print(); println(); }\n");
  IOModule& stdio = io();
  // Holds the current stdout while the global refers to a file of the test, so that it can be put
  // back afterwards.
  const HeldValue previous(stdio.global(stdio.stdoutIndex()));
  const RefPtr<VStreamWriter> out(stdio.openWrite(*modeler.coreModule().newString(outPath.c_str())));
  const RefPtr<VStreamWriter> other(stdio.openWrite(*modeler.coreModule().newString(otherPath.c_str())));
  setIoGlobal(stdio.stdoutIndex(), Value::fromReference(out.get()));
  setGlobal(m, "w", Value::fromReference(other.get()));
  EXPECT_EQ(evaluate(m, "both(w)"), "nil");
  // The writers are closed before their files are read, so that the text they may still buffer
  // reaches the files.
  out->close();
  other->close();
  setIoGlobal(stdio.stdoutIndex(), previous.get());
  // The current stdout receives "x", then "12" and a line end from println(1, 2), nothing from
  // print(), and a line end from println(). The other file gets "y" and the line end of
  // println(w): the writer is the target and is not printed.
  EXPECT_EQ(module_test::readFile(outPath), "x12\n\n");
  EXPECT_EQ(module_test::readFile(otherPath), "y\n");
}

// The standard output must be a StreamWriter or a Writer, the standard
// input a StreamReader; anything else is refused naming its type.
TEST_F(DeprecatedBuiltinsTest, StandardStreamsOfAnotherClassAreRefused) {
  VModule& m = deprecated("refusals");
  IOModule& stdio = io();
  const HeldValue previousOut(stdio.global(stdio.stdoutIndex()));
  const HeldValue previousIn(stdio.global(stdio.stdinIndex()));
  // The in-memory writer and reader are streams of the io module but of other classes than the
  // file streams, so they show that the check goes by class and not by whether the object could do
  // the work.
  const RefPtr<VStringWriter> text(new VStringWriter(stdio.ioClass(IoClass::StringWriter)));
  const RefPtr<VStringReader> reader(stdio.newStringReader(*modeler.coreModule().newString("1 2")));

  setIoGlobal(stdio.stdoutIndex(), Value::fromReference(text.get()));
  setIoGlobal(stdio.stdinIndex(), Value::fromReference(reader.get()));
  // The message speaks of argument #0 even where the call passed none, or passed the text "x"
  // there: it refers to the stream taken from the io module in its place.
  expectCases(m, {
      {"print(\"x\")", "error: A stream writer is expected for argument #0 but 'io.StringWriter' was provided."},
      {"println()", "error: A stream writer is expected for argument #0 but 'io.StringWriter' was provided."},
      {"readInt()", "error: A stream reader is expected for argument #0 but 'io.StringReader' was provided."},
      {"readln()", "error: A stream reader is expected for argument #0 but 'io.StringReader' was provided."},
  });
  // Next come values that are no streams at all. An int and nil must give the same message with
  // their own type names, not a failure while the stream is being used.
  setIoGlobal(stdio.stdoutIndex(), Value::fromInt(3));
  setIoGlobal(stdio.stdinIndex(), Value::nil());
  expectCases(m, {
      {"print(\"x\")", "error: A stream writer is expected for argument #0 but 'int' was provided."},
      {"readDouble()", "error: A stream reader is expected for argument #0 but 'nil' was provided."},
      {"readString()", "error: A stream reader is expected for argument #0 but 'nil' was provided."},
  });
  EXPECT_EQ(text->text(), "");  // nothing was written before the check
  // Both streams are put back, since the values set above would make later default reads and
  // prints on this modeler fail.
  setIoGlobal(stdio.stdoutIndex(), previousOut.get());
  setIoGlobal(stdio.stdinIndex(), previousIn.get());
}

// Without an argument the read functions read the io module's current
// stdin.
TEST_F(DeprecatedBuiltinsTest, ReadFunctionsDefaultToTheCurrentStandardInput) {
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path("stdin.txt");
  module_test::writeFile(path, "7 2.25 word\nrest of line\n");
  // The four reads are joined by + and must run from left to right, because each one continues
  // where the one before it stopped in the stream.
  VModule& m = deprecated("reading", "function all() { return readInt() + \"|\" + readDouble() + \"|\" +"
                                     " readString() + \"|\" + readln(); }\n");
  IOModule& stdio = io();
  const HeldValue previous(stdio.global(stdio.stdinIndex()));
  const RefPtr<VStreamReader> in(stdio.openRead(*modeler.coreModule().newString(path.c_str())));
  setIoGlobal(stdio.stdinIndex(), Value::fromReference(in.get()));
  // The first line gives 7, 2.25 and "word". readln then returns the whole second line and not an
  // empty text, so the line end after "word" was already consumed.
  EXPECT_EQ(evaluate(m, "all()"), "7|2.25|word|rest of line");
  // At the end of the input readln raises an exception instead of returning an empty string, which
  // a program could not tell from an empty line.
  EXPECT_EQ(evaluate(m, "readln()"), "error: End of file reached.");
  in->close();
  setIoGlobal(stdio.stdinIndex(), previous.get());
}

// --- optimizer functions ---

// The modeler's tests link no presolve: this search reports the model's
// constraints as the core.
class EveryConstraintAsCore final : public InconsistencyCalculator {
public:
  // Keeps references only, so the model and the core vector passed by the factory must outlive
  // this object.
  EveryConstraintAsCore(const BModel& model, std::vector<std::int32_t>& core) : model_(model), core_(core) {}
  // Appends the index of each constraint to the caller's vector without searching for a smaller
  // set. With the single constraint of kModel the core has one element.
  void run() override {
    for (const std::uint32_t c : model_.constraints()) core_.push_back(static_cast<std::int32_t>(c));
  }
  void stop() override {}
  void display() override {}

private:
  const BModel& model_;
  std::vector<std::int32_t>& core_;
};

// build() leaves its expressions in globals, which is how the rows can name x, y, c, l and a. It
// has exactly one constraint and one objective, so a core has one cause and 0 is the only valid
// objective index. decisions() adds an interval and assigns a new list to l.
constexpr const char* kModel =
    "function build() { x <- int(0, 10); y <- bool(); c <- x + y <= 8; constraint c; maximize x;"
    " l <- list(4); a <- array(5, 6, 7); }\n"
    "function decisions() { iv <- interval(0, 20); l <- list(4); }\n";

// The older length and count keep two roles: on strings, maps and ranges they compute a value, and
// on decisions they add an operator to the model. This test covers the second role by inspecting
// the expression that was created.
TEST_F(DeprecatedBuiltinsTest, LengthAndCountBuildExpressionsInTheActiveModel) {
  VModule& m = deprecated("expressions", kModel);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  ASSERT_EQ(evaluate(m, "decisions()"), "nil");
  struct Row {
    const char* expression;
    std::int32_t op;
    std::int32_t operandOp;  // the operator of the only operand
  };
  // length(2..5) belongs here because it turns the range into an operand and builds an expression,
  // whereas count(1..3) is simply the integer 3.
  const Row rows[] = {
      {"length(iv)", op::kLength, op::kInterval},
      {"length(2..5)", op::kLength, op::kRange},
      {"count(l)", op::kCount, op::kList},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    // Holds the result while its index in the model is examined.
    const HeldValue result = value(m, row.expression);
    const std::int32_t index = indexOf(result.get());
    // A result that is no expression of the model has no valid index. The assertion then shows its
    // text, such as an error message, and stops before the index is passed to the solver queries.
    ASSERT_GE(index, 0) << text(result.get());
    EXPECT_EQ(apiCheckedExpressionOperator(&solver(), index), row.op);
    // Must hold before operand 0 is read below.
    ASSERT_EQ(apiCheckedOperandCount(&solver(), index), 1);
    const std::int32_t operand = apiCheckedOperand(&solver(), index, 0);
    EXPECT_EQ(apiCheckedExpressionOperator(&solver(), operand), row.operandOp);
  }
  // An operand the operator refuses keeps the optimizer's message and adds
  // nothing to the model.
  const std::int32_t before = apiCheckedExpressionCount(&solver());
  expectCases(m, {
      {"length(x)", "error: Operand 0 of length must be interval but int provided."},
      {"count(y)", "error: Operand 0 of count must be interval, collection, array or collection array but bool "
                   "provided."},
  });
  // The count is the same as before the two refused calls, so a rejected operand leaves no partly
  // built expression behind.
  EXPECT_EQ(apiCheckedExpressionCount(&solver()), before);
  // The range operand covers 2..5, that is range(2, 6).
  const std::string described = evaluate(m, "toString(length(2..5))");
  // Only the part from the colon on is compared, so the test does not depend on what the
  // description puts in front of it. The upper bound appears as 6 because ranges in the model
  // exclude their end.
  EXPECT_NE(described.find(": length(range(2, 6))"), std::string::npos) << described;
}

TEST_F(DeprecatedBuiltinsTest, WithoutAnActiveOptimizerTheOptimizerFormsAreRefused) {
  VModule& m = deprecated("inactive", "function keep() { x <- bool(); }\n");
  // The decision x must be created while the optimizer is still active. The rows below then use an
  // existing expression at a time when no optimizer is active.
  ASSERT_EQ(evaluate(m, "keep()"), "nil");
  // Takes the fixture's optimizer off the active stack without destroying it; the push at the end
  // of the test puts it back.
  vorlan->popActiveOptimizer();
  // The active optimizer is looked up before the operand's type is judged: count(x) on a bool
  // reports the missing solver, not the operand error seen in the previous test. setValue goes
  // further, to the state check of the optimizer that owns x, because it does not depend on the
  // active one.
  expectCases(m, {
      {"getSolutionStatus()", kNoActiveSolver},
      {"computeInconsistency()", kNoActiveSolver},
      {"setObjectiveBound(0, 1)", kNoActiveSolver},
      {"length(1..3)", kNoActiveSolver},
      {"length(x)", kNoActiveSolver},
      {"count(x)", kNoActiveSolver},
      // The forms that need no optimizer, and the expression's own one.
      {"length(\"abc\")", "3"},
      {"count(1..3)", "3"},
      {"setValue(x, 1)", "error: This method is only allowed in states Paused or Stopped (the model must be "
                         "closed and the solver must be paused or stopped)."},
  });
  vorlan->pushActiveOptimizer(*optimizer);
}

TEST_F(DeprecatedBuiltinsTest, SolutionValuesStatusBoundsAndInconsistency) {
  VModule& m = deprecated("solution", kModel);
  ASSERT_EQ(evaluate(m, "build()"), "nil");
  // The model is still open here, so both calls are refused by the state check. They have to run
  // before the close below, after which the same calls are allowed.
  EXPECT_EQ(evaluate(m, "computeInconsistency()"),
            "error: This method is only allowed in state Stopped (the model must be closed and the solver must be "
            "stopped).");
  EXPECT_EQ(evaluate(m, "getSolutionStatus()"),
            "error: This method is only allowed in states Paused or Stopped (the model must be closed and the solver "
            "must be paused or stopped).");
  // Closing the model is what makes the solution readable and writable; no solve is needed for the
  // rows that follow.
  apiCheckedClose(&solver());
  // The rows build on each other: with x = 4 and y = 1, c is 4 + 1 <= 8, which reads as 1, and a
  // bool decision reads as 1 rather than true. Index 4294967296 is 2^32 and does not fit 32 bits,
  // so it gets its own message; cut to 32 bits it would become 0 and wrongly address the existing
  // objective. Index -1 does fit and is refused as unknown. The bound 7.5 is refused because the
  // objective is the integer x.
  expectCases(m, {
      {"setValue(x, 4)", "nil"},
      {"setValue(y, true)", "nil"},
      {"getValue(x)", "4"},
      {"getValue(y)", "1"},
      {"getValue(c)", "1"},
      {"setValue(x, \"a\")",
       "error: Cannot set value of expression objective int#0: int#0(0, 10) to 'String' value."},
      {"setObjectiveBound(0, 7)", "nil"},
      {"setObjectiveBound(5, 7)",
       "error: Objective with index 5 does not exist. Only indices from 0 to 0 are currently allowed."},
      {"setObjectiveBound(-1, 7)",
       "error: Objective with index -1 does not exist. Only indices from 0 to 0 are currently allowed."},
      {"setObjectiveBound(4294967296, 7)", "error: The integer for argument #0 is out of bounds."},
      {"setObjectiveBound(0, 7.5)", "error: The objective threshold must be an integer or a boolean for "
                                    "objective 0"},
  });
  // Read directly from the solver, this shows that the accepted call reached it and that the
  // refused calls after it left the bound at 7.
  EXPECT_EQ(apiCheckedIntObjectiveThreshold(&solver(), 0), 7);
  // Collections and arrays of the solution give their number of elements.
  expectCases(m, {
      {"count(getValue(l))", "0"},
      {"setValue(l, {3, 1})", "nil"},
      {"count(getValue(l))", "2"},
      {"count(getValue(a))", "3"},
  });
  // The expected number is taken from the solver's best solution rather than written out, so the
  // test checks that the status is passed on unchanged and not which status it is.
  const auto status = static_cast<std::int32_t>(apiCheckedSolutionStatus(apiCheckedBestSolution(&solver())));
  EXPECT_EQ(evaluate(m, "getSolutionStatus()"), std::to_string(status));
  // The inconsistency object is the optimizer's own.
  const ScopedInconsistencySearchFactory search(
      [](BModel& model, std::vector<std::int32_t>& core) -> std::unique_ptr<InconsistencyCalculator> {
        // Called with the model and the vector to fill, in place of a real search. The factory
        // object stays in scope until the end of the test, covering both computeInconsistency()
        // calls below.
        return std::make_unique<EveryConstraintAsCore>(model, core);
      });
  const HeldValue inconsistency = value(m, "computeInconsistency()");
  // Compares addresses: the program receives the very object the optimizer holds, not a copy of
  // it.
  EXPECT_EQ(inconsistency.get().asReference(), &optimizer->inconsistency());
  // Runs the computation a second time. The result is again 1, the single constraint of the model,
  // so the causes of the first run are not added to those of the second.
  EXPECT_EQ(evaluate(m, "computeInconsistency().nbCauses"), "1");
}

}  // namespace deprecated_builtins_test
}  // namespace vorlan
