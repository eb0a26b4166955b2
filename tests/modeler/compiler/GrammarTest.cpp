/*
 * Compiles small source texts and checks what comes out: the result of running main, the first
 * error, the emitted instructions or the source spans they carry. One table of programs is used
 * twice, run as it stands and then damaged at random to exercise error recovery. Compiling and
 * loading report failure as text, with an empty string for success, so the tests compare strings
 * and catch no exceptions. Where a test compiles several sources, each gets its own SourceFixture,
 * which keeps the globals of one out of the next.
 */
#include <cstdint>
#include <iterator>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "modeler/compiler/ModuleCompiler.h"
#include "modeler/compiler/PositionTable.h"
#include "modeler/compiler/SourceFixture.h"
#include "modeler/modules/NativeBinding.h"
#include "modeler/runtime/Bytecode.h"
#include "modeler/runtime/CodeSegment.h"
#include "modeler/runtime/NativeFunction.h"
#include "modeler/runtime/VmCustomization.h"

namespace vorlan::source_test {
namespace grammar_test {

using GrammarTest = SourceFixture;

struct ProgramCase {
  // Becomes the last part of the generated test name, so it has to be unique in the table and made
  // of letters, digits and underscores.
  const char* label;
  const char* source;  // a module whose function main() gives the result
  // An exception that leaves main is also compared as text, with the prefix "uncaught: ", as the
  // two rows that use with on a Map show.
  const char* result;  // its text form
};

// Every construct of the language, compiled from source and run.
const ProgramCase kPrograms[] = {
    {"Precedence", "function main() { return 1 + 2 * 3 - 4 / 2 + -2 * 3 + 10 % 4; }", "1"},
    {"LeftAssociative", "function main() { return 10 - 3 - 2; }", "5"},
    {"Logic", "function main() { return 2 < 3 && 3 > 4 || !false; }", "true"},
    {"NotBindsTight", "function main() { return !false == true; }", "true"},
    {"TernaryNestsRight",
     "function main() { local a = 2; return a == 1 ? \"one\" : a == 2 ? \"two\" : \"many\"; }",
     "two"},
    {"ShortCircuit",
     "function boom() { throw \"no\"; } function main() { return false && boom() || true; }",
     "true"},
    {"ComparisonsChainLeftToRight", "function main() { return 3 > 2 > 1; }", "false"},
    {"TypeTests", "function main() { local x; return x is nil == true && 1 + 1 is int; }", "true"},
    {"Literals", "function main() { return nan != nan && inf > 1e308 && 1.5 + .5 == 2; }", "true"},
    {"Strings", "function main() { return \"a\\tb\".length() + (\"x\" + 1).length(); }", "5"},
    {"ForOverRange", "function main() { s = 0; for [i in 1..10] s += i; return s; }", "55"},
    {"ForWithFilter",
     "function main() { s = 0; for [i in 1...10 : i % 2 == 0] s += i; return s; }", "20"},
    {"NestedFor",
     "function main() { s = 0; for [i in 1..3][j in 1..i] s += j; return s; }", "10"},
    {"WhileContinue",
     "function main() { local s = 0; local i = 0;"
     " while (i < 5) { i += 1; if (i == 2) continue; s += i; } return s; }",
     "13"},
    {"DoWhile", "function main() { local i = 0; do { i = i + 3; } while (i < 10); return i; }",
     "12"},
    {"Break",
     "function main() { local s = 0; for [i in 0..100] { if (i > 4) break; s = s + i; } "
     "return s; }",
     "10"},
    {"DanglingElse",
     "function main() { if (1 < 2) if (2 < 1) return \"a\"; else return \"b\"; return \"c\"; }",
     "b"},
    {"EmptyStatementsAndBlocks", "function main() { ; {} { ; } return 1; }", "1"},
    {"MapAssignment",
     "function main() { local m = {}; m[\"a\"] = 1; m[\"b\"] = 2; "
     "return m.count() * 10 + m[\"b\"]; }",
     "22"},
    {"MapConstructor",
     "function main() { local m = {1, 2, 3, x = 4, \"y\": 5, -1: 6}; "
     "return m[0] + m[2] + m[\"x\"] + m[\"y\"] + m[-1] + m.count(); }",
     "25"},
    {"MapKeyIsTheNameNotTheVariable",
     "function main() { local x = 7; local m = {x: 1}; return m[\"x\"] + m.count(); }", "2"},
    {"AutoCreatedLevels", "function main() { local m = {}; m[1][2].c = 3; return m[1][2].c; }",
     "3"},
    {"MemberAssignment", "function main() { local a = {}; a.b = 1; a.b += 2; return a.b; }", "3"},
    {"IteratedTarget",
     "function main() { local m = {}; m[i in 1..3] = i * 2; return m[1] + m[2] + m[3]; }", "12"},
    {"RangeTarget", "function main() { local m = {}; m[1..3] = 7; return m[1] + m[2] + m[3]; }",
     "21"},
    {"LocalCompositeTarget", "function main() { local n.a = 5; return n.a; }", "5"},
    {"KeyValueIteration",
     "function main() { local m = {}; for [i in 0..3] m[i] = i * i; local s = 0;"
     " for [k, v in m] s += k * 100 + v; return s; }",
     "614"},
    {"RangeValue", "function main() { local r = 2..5; return r.count() * 10 + (1...4).count(); }",
     "43"},
    {"CompoundOperators",
     "function main() { local x = 5; x -= 2; x *= 4; x %= 5; x += 10; x /= 4; return x; }",
     "3"},
    // The test machine links an int n to 1000 + n.
    {"Link", "function main() { local a <- 3; b <- a + 1; return b; }", "2004"},
    {"LocalSeesTheOuterName",
     "function main() { x = 4; return f(); } function f() { local x = x + 1; return x; }", "5"},
    {"ArrowFunctions",
     "function main() { local add = (a, b) => a + b; local one = (a) => a; local none = () => 9;"
     " return add(2, 3) * one(10) + none(); }",
     "59"},
    {"ArrowBlock", "function main() { local f = x => { return x * 3; }; return f(4); }", "12"},
    {"ClosureReadsEnclosingLocal",
     "function main() { local k = 10; local f = x => x + k; return f(5); }", "15"},
    {"CurriedArrows", "function main() { local f = a => b => a - b; return f(10)(4); }", "6"},
    {"FunctionExpression",
     "function main() { local f = function (n) { return n * 2; }; return f(21); }", "42"},
    {"Recursion",
     "function fact(n) { return n <= 1 ? 1 : n * fact(n - 1); } function main() { return fact(10); }",
     "3628800"},
    {"TryCatch",
     "function main() { try { throw \"boom\"; return 1; } catch (e) { return 2; } }", "2"},
    {"CatchAcrossCalls",
     "function thrower() { throw 42; } function main() { local r = 0;"
     " try { thrower(); r = 1; } catch (e) { r = 2; } return r; }",
     "2"},
    {"Rethrow",
     "function main() { try { try { throw 1; } catch (e) { throw; } } catch (f) { return 3; } }",
     "3"},
    {"ClassFieldsAndMethods",
     "class A { x = 1; y; constructor(v) { this.y = v; } sum() { return this.x + this.y; } }"
     " function main() { local a = new A(5); return a.sum(); }",
     "6"},
    {"OverrideAndSuper",
     "class A { f() { return 1; } } class B extends A { override f() { return super.f() + 10; } }"
     " function main() { return (new B()).f(); }",
     "11"},
    {"SuperConstructor",
     "class P { x; constructor(v) { this.x = v; } }"
     " class Q extends P { constructor() { super(3); } } function main() { return (new Q()).x; }",
     "3"},
    {"StaticMembers",
     "class A { static n = 7; static twice(v) { return v * 2; } }"
     " function main() { return A.twice(A.n); }",
     "14"},
    {"FinalClass", "final class F { g() { return 8; } } function main() { return (new F()).g(); }",
     "8"},
    {"NewAsStatement",
     "class C { constructor() { count += 1; } } function main() { count = 0; new C(); new C(); "
     "return count; }",
     "2"},
    {"WithResource", "function main() { local m = {}; with (m) { return 1; } }",
     "uncaught: Cannot use try-with-resources statement on type 'Map'."},
    {"WithNamedResource", "function main() { with (r = {}) { return 1; } }",
     "uncaught: Cannot use try-with-resources statement on type 'Map'."},
    {"ContextualKeywordsAsNames",
     "function from(as, pragma) { return as - pragma; } function main() { return from(5, 2); }",
     "3"},
};

// GoogleTest finds this overload through the namespace of ProgramCase and uses it to describe a
// failing parameter, so the report shows the program text in place of a dump of the struct. It has
// to stay in the same namespace as the struct.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.source; }

// Carries the parameter and nothing else; the test body makes the SourceFixture it works on.
class ProgramTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramTest, CompilesAndRuns) {
  SourceFixture f;
  // An ASSERT, because main cannot be run when loading failed; the text returned then shows the
  // compile error.
  ASSERT_EQ(f.load(GetParam().source), "");
  EXPECT_EQ(f.result("main"), GetParam().result);
  // Checked for the rows that end in an uncaught exception too, so leaving main by a throw has to
  // meet the same end state as a return.
  f.expectAtRest();
}

// Naming the instances by label lets one row be run alone with a filter such as
// GrammarTest/ProgramTest.CompilesAndRuns/Link.
INSTANTIATE_TEST_SUITE_P(GrammarTest, ProgramTest, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.label); });

// Broken programs: every construct above with a stretch cut out or a token
// put in. Whatever the damage, the parse recovers or gives up cleanly and
// the compilation ends with its first error (or none), never otherwise.
TEST(GrammarRecoveryTest, DamagedProgramsEndWithTheirFirstError) {
  // Brackets, separators, operators and keywords that open, close or join constructs, so that one
  // insertion can unbalance a block or begin a production which the rest of the text does not
  // complete.
  const char* const kInserted[] = {"{", "}", "(", ")", "[", "]", ";", ",", "=", "=>", "..",
                                   "x", "1", "\"s\"", "if", "else", "for", "in", "class",
                                   "function", "local", "return", "super", "this", "new",
                                   "try", "catch", "static", "override", "?", ":", "+", "$"};
  // The seed is fixed and the numbers are reduced with % instead of a library distribution, whose
  // results differ between standard libraries, so a failure can be repeated. Adding a row to
  // kPrograms or a token to kInserted changes the moduli and with them the whole sequence of
  // damaged programs.
  std::mt19937 random(20261217);
  for (int i = 0; i < 600; ++i) {
    std::string source = kPrograms[random() % std::size(kPrograms)].source;
    // The position runs from 0 to size - 1, so it is valid for both erase and insert, and an
    // insertion lands before an existing character and not after the last one.
    const std::size_t at = random() % source.size();
    if (random() % 2 == 0) {
      // Cuts 1 to 12 characters. Near the end of the text erase stops at the last character, so a
      // longer count needs no check.
      source.erase(at, 1 + random() % 12);
    } else {
      // The spaces keep the token from merging with its neighbours: "x" put before "1" stays two
      // tokens. The position may still fall inside a word or a string literal, which splits the
      // word or just changes the string.
      source.insert(at, std::string(" ") + kInserted[random() % std::size(kInserted)] + " ");
    }
    // The damaged program is compiled but its main is not called, because a cut can turn a loop
    // into one that does not end.
    SourceFixture f;
    const std::string error = f.compile(source);
    // The rfind call with position 0 tests for a prefix. An empty error is accepted because some
    // damage leaves a valid program, for instance an extra ";" between two statements.
    EXPECT_TRUE(error.empty() || error.rfind("At line 1, file 'test.vn': ", 0) == 0)
        << source << "\n" << error;
  }
}

// Adds up its arguments (a variadic call passes them all at once).
void totalEntry(Value* out, Reference*, Value* arguments, std::int64_t count) {
  std::int64_t sum = 0;
  // The arguments lie one after another in memory, and a count of 0 leaves the sum at 0.
  for (std::int64_t i = 0; i < count; ++i) sum += arguments[i].asInt();
  *out = Value::fromInt(sum);
}

TEST_F(GrammarTest, VariadicCallsPassEveryIterationsArgumentsAtOnce) {
  registerModuleFunction(*module, "total", &totalEntry);
  // The map holds 5 under key 0 and 6 under key 1, so the filter k == 1 keeps v = 6 alone. The
  // remaining iterations i = 1, 2, 3 become the three arguments of a single call, while total(1,
  // 2) is an ordinary call of the same function.
  ASSERT_EQ(load("function main() { local m = {5, 6};"
                 " return total[i in 1..3][k, v in m : k == 1](i * v) + total(1, 2); }"),
            "");
  EXPECT_EQ(result("main"), "39");  // 6 + 12 + 18, then 1 + 2
}

TEST_F(GrammarTest, ModifierStatementsReachTheCustomization) {
  ASSERT_EQ(load("function main() { minimize 3; maximize 2.5; constraint 1; }"), "");
  // Drops whatever loading may have recorded, so that the comparison below sees only the calls
  // made while main runs.
  hookCalls.clear();
  EXPECT_EQ(result("main"), "nil");
  // The type of the operand selects the hook: 3 and 1 arrive through modifyInt, 2.5 through
  // modifyDouble. The last number tells the statements apart, 0 for minimize, 1 for maximize and 2
  // for constraint. The order of the calls is compared as well.
  EXPECT_EQ(hookCalls, (std::vector<vm_test::HookCall>{
                           {"modifyInt", 3, 0}, {"modifyDouble", 2.5, 1}, {"modifyInt", 1, 2}}));
}

struct SyntaxCase {
  const char* source;
  const char* message;
};

const SyntaxCase kSyntaxErrors[] = {
    {"x", "syntax error, unexpected identifier, expecting `function` keyword or `class` keyword "
          "or `final` keyword"},
    {"use a.b;", "syntax error, unexpected ';', expecting `as` keyword"},
    {"class A { f(); }", "syntax error, unexpected ';', expecting '{'"},
    {"function f() { x = 1 }", "syntax error, unexpected '}', expecting ';'"},
    {"function f() { a + b; }", "syntax error, unexpected '+', expecting '[' or '.' or '('"},
    {"function f() { if x }", "syntax error, unexpected identifier, expecting '('"},
    {"function f() { local x += 1; }",
     "syntax error, unexpected += operator, expecting '[' or '.'"},
    {"function f() { return 1 }", "syntax error, unexpected '}', expecting ';'"},
    {"pragma from;", "syntax error, unexpected `from` keyword, expecting identifier"},
    {"function f() {} use a;", "syntax error, unexpected `use` keyword, expecting end-of-file"},
    {"function f() { x = a .. b .. c; }", "syntax error, unexpected .. operator, expecting ';'"},
    {"function f() { x = new C().f; }", "syntax error, unexpected '.', expecting ';'"},
    {"function f() { x = 1; }}", "syntax error, unexpected '}', expecting end-of-file"},
    {"function f() { x = \"a\" \"b\"; }", "syntax error, unexpected string, expecting ';'"},
};

TEST_F(GrammarTest, SyntaxErrorsNameTheTokenAndWhatWasExpected) {
  for (const SyntaxCase& c : kSyntaxErrors) {
    SourceFixture f;
    // The whole message is compared, so the order of the expected tokens counts too: a grammar
    // change that adds an alternative at one of these points changes the text.
    EXPECT_EQ(f.compile(c.source), std::string("At line 1, file 'test.vn': ") + c.message)
        << c.source;
  }
}

TEST_F(GrammarTest, OnlyTheFirstOfSeveralErrorsIsThrown) {
  EXPECT_EQ(compile("function f() {\n"
                    "  x = 1\n"
                    "}\n"
                    "function g() { y = ; }\n"
                    "function h() { break; }\n"),
            "At line 3, file 'test.vn': syntax error, unexpected '}', expecting ';'");
  SourceFixture later;
  EXPECT_EQ(later.compile("function f() {\n  break;\n}\nfunction g() { y = ; }\n", "later.vn"),
            "At line 2, file 'later.vn': Cannot use 'break' keyword outside of a loop "
            "(for, while, do-while).");
}

TEST_F(GrammarTest, ParenthesisedNameAndArrowParameterParseWithoutAmbiguity) {
  // Both (a) begin with the same three tokens. What follows the closing parenthesis decides: "=>"
  // makes a the parameter of an arrow function, ";" makes it a plain name in parentheses. With a =
  // 3 the call gives 3 * 2 = 6.
  ASSERT_EQ(load("function main(a) { local f = (a) => a * 2; local v = (a); return f(v); }"),
            "");
  EXPECT_EQ(result("main", {Value::fromInt(3)}), "6");
}

TEST_F(GrammarTest, RecoveryResumesAfterTheStatementAndTheClassMember) {
  // Both modules parse to their end: the error after each is the second one.
  EXPECT_EQ(compile("function f() { x = ; y = 1; }"),
            "At line 1, file 'test.vn': syntax error, unexpected ';'");
  SourceFixture members;
  EXPECT_EQ(members.compile("class A { f(); g() {} }"),
            "At line 1, file 'test.vn': syntax error, unexpected ';', expecting '{'");
}

// On the right the range is itself the key handed to a single index read. On the left it stands
// for a series of keys, as in the RangeTarget program, where m[1..3] = 7 sets three entries. Each
// side builds one range.
TEST_F(GrammarTest, IndexingWithARangeDiffersFromARangeTarget) {
  ASSERT_EQ(load("function main(x) { local m = {}; m[1..2] = x[1..2]; return m; }"), "");
  const std::vector<std::string> code =
      compile_test::listing(static_cast<UserFunction*>(globalValue("main").asReference())
                                ->segment());
  // Keeps just the range and index instructions, so the expectation does not depend on the loads,
  // stores and iteration code around them.
  std::vector<std::string> expression;
  for (const std::string& line : code) {
    if (line.rfind("OP_RANGE", 0) == 0 || line.rfind("OP_INDEX", 0) == 0) expression.push_back(line);
  }
  EXPECT_EQ(expression, (std::vector<std::string>{"OP_RANGE_INCL", "OP_RANGE_INCL",
                                                  "OP_INDEX_GET", "OP_INDEX_SET_ASSG"}));
}

// Records each module handed to the module hook with what it held then.
class HeaderRecorder final : public VmCustomization {
public:
  // The vector is borrowed and must outlive the machine that owns this object; the test declares
  // it before the fixture for that reason.
  explicit HeaderRecorder(std::vector<std::string>& seen) : seen_(&seen) {}
  void bindModule(VModule& module, ModuleCompiler&) override {
    std::uint32_t index = 0;
    seen_->push_back(std::string(module.useDeprecated() ? "pragma" : "no pragma") +
                     (module.findGlobal(module.modeler().intern("other"), index) ? ", use"
                                                                                 : ", no use"));
  }
  // The four value hooks have fixed answers, since the test using this class compiles its sources
  // without running them.
  bool linkInt(std::int64_t, Value*) override { return false; }
  bool linkDouble(double, Value*) override { return false; }
  bool modifyInt(std::int64_t, std::int32_t) override { return false; }
  bool modifyDouble(double, std::int32_t) override { return false; }

private:
  std::vector<std::string>* seen_;
};

TEST(GrammarHeaderTest, TheHeaderEndsOnceAfterThePragmasAndBeforeTheUseStatements) {
  struct Case {
    const char* source;
    // One entry for each call of the hook, so the length of the list checks how often it was
    // called.
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"", {}},
      {"pragma usedeprecated;", {"pragma, no use"}},
      {"pragma usedeprecated; use other; function f() {}", {"pragma, no use"}},
      {"use other;", {"no pragma, no use"}},
      {"class A {}", {"no pragma, no use"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> seen;
    SourceFixture f;
    // Has to come before compile, which is when the hook is called.
    f.modeler.setUpMachine(std::make_unique<HeaderRecorder>(seen));
    RefPtr<VModule> other(new VModule(f.modeler, "other"));
    // The module must be registered under this name, or "use other;" would end in an error.
    f.modeler.registerModule(*other);
    EXPECT_EQ(f.compile(c.source), "") << c.source;
    EXPECT_EQ(seen, c.seen) << c.source;
  }
}

TEST_F(GrammarTest, UseStatementsImportModulesAndTheirValues) {
  RefPtr<VModule> other(new VModule(modeler, "a.b"));
  modeler.registerModule(*other);
  // k is imported three times, as kk, k and k2, which gives 3 * 42 = 126. The comparison ab ==
  // plain is false and adds 1, hence 127 below.
  other->addGlobal(name("k"), kGlobalReadOnly, Value::fromInt(42));
  RefPtr<VModule> plain(new VModule(modeler, "plain"));
  modeler.registerModule(*plain);
  // After `use` and a name, `as` begins a module alias or an aliased import:
  // the token after the alias decides.
  ASSERT_EQ(load("use plain; use plain as p; use a.b as ab; use k as kk, k from a.b;"
                 " use k as k2 from a.b;"
                 " function main() { return kk + k + k2 + (ab == plain ? 0 : 1); }"),
            "");
  EXPECT_EQ(result("main"), "127");
  // Identity, not equality: both names for the module refer to the very object that was
  // registered.
  EXPECT_EQ(globalValue("plain").asReference(), plain.get());
  EXPECT_EQ(globalValue("p").asReference(), plain.get());
  EXPECT_EQ(globalValue("ab").asReference(), other.get());
}

TEST_F(GrammarTest, InstructionsCarryTheSpanOfTheirProduction) {
  ASSERT_EQ(load("function main() {\n  return 1 +\n 2;\n}"), "");
  const CodeSegment& code =
      static_cast<UserFunction*>(globalValue("main").asReference())->segment();
  // Walks the code word by word to the addition and compares opcode bytes; if there is none, add
  // ends equal to the size and the ASSERT stops the test before a position is looked up.
  std::size_t add = 0;
  while (add < code.words.size() &&
         wordOpcodeByte(code.words[add]) != static_cast<std::uint8_t>(Opcode::OP_ADD)) {
    ++add;
  }
  ASSERT_LT(add, code.words.size());
  EXPECT_EQ(sourcePositionOf(code, add), (SourceLocation{2, 3, 10, 3}));  // from 1 to 2
  EXPECT_EQ(sourcePositionOf(code, add + 1), (SourceLocation{2, 3, 3, 4}));  // return ... ;
}

TEST_F(GrammarTest, ErrorsOfCompilerOperationsCarryTheProductionsLine) {
  EXPECT_EQ(compile("class A {\n  f() {}\n  f() {}\n}"),
            "At line 3, file 'test.vn': Member 'f' was already defined for this class.");
  SourceFixture pragma;
  EXPECT_EQ(pragma.compile("\n\npragma modelingset 16;"),
            "At line 3, file 'test.vn': The pragma 'modelingset' must be between 0 and 15.");
}

}  // namespace
}  // namespace vorlan::source_test
