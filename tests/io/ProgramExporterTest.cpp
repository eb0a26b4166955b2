/*
 * Checks the text that ProgramExporter writes for small models, mostly by comparing the whole
 * output with an expected string. A test builds its model through Builder, whose helpers return
 * expression ids, then closes the model and exports it to a string or, for the file formats, to
 * scratch files. Ids count up from 0 in creation order and appear as n0, n1 and so on in the
 * expected texts, so moving one helper call changes those strings. The last tests cover refused
 * models, saved files and a stream that rejects its output.
 */
#include "io/ProgramExporter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <fstream>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "DocumentTestSolver.h"
#include "FileTestSupport.h"
#include "io/FileFormats.h"
#include "io/GzipStream.h"
#include "core/Errors.h"
#include "model/BFunctionData.h"
#include "model/BModel.h"
#include "model/OperatorCodes.h"
#include "solver/parameters/BParameters.h"

namespace vorlan {
namespace program_exporter_test {

// Builds models on a document test solver and exports them.
class Builder {
public:
  BModel& model() { return solver.model(); }
  // Creates the expression, then appends its operands in the given order. Operands are ids and
  // must exist already: in a nested call the inner nodes and constants are evaluated before this
  // body runs, so they get the smaller ids.
  std::uint32_t node(std::uint8_t code, const std::vector<std::uint32_t>& operands = {}) {
    const std::uint32_t e = model().createExpression(code);
    for (const std::uint32_t x : operands) model().addOperand(e, x);
    return e;
  }
  std::uint32_t boolean() { return node(op::kBool); }
  std::uint32_t integer(std::int64_t value) { return model().intConstant(value); }
  std::uint32_t real(double value) { return model().doubleConstant(value); }
  // Returns the id it was given, as minimize, maximize and named do, so that calls nest:
  // named(constraint(node(...)), "c1").
  std::uint32_t constraint(std::uint32_t e) {
    model().addConstraint(e);
    return e;
  }
  std::uint32_t minimize(std::uint32_t e) {
    model().addObjective(e, ObjectiveDirection::Minimize);
    return e;
  }
  std::uint32_t maximize(std::uint32_t e) {
    model().addObjective(e, ObjectiveDirection::Maximize);
    return e;
  }
  std::uint32_t named(std::uint32_t e, const std::string& name) {
    model().setName(e, name);
    return e;
  }
  // The limit in force when an export runs is the one that counts, so a test may change it on a
  // closed model and export again.
  void limit(std::int32_t value) { solver.parameters().setInt("cvpExpansionLimit", value); }

  // Closes the model and returns the exported program.
  std::string program() {
    if (!model().closed()) solver.close();
    return exported();
  }
  // Exports without closing. apiFailureOf needs this to reach the refusal of an open model, and
  // the expansion limit test uses it to write one closed model a second time.
  std::string exported() {
    std::ostringstream out;
    ProgramExporter(solver, out).write();
    return out.str();
  }

  DocumentTestSolver solver;
};

// "ApiError: <message>", or what happened instead.
std::string apiFailureOf(Builder& b) {
  // Handlers are tried in order, so the one for ApiError stands first; the std::exception handler
  // would otherwise take every error derived from that base and lose the distinction the prefix
  // makes.
  try {
    b.exported();
  } catch (const ApiError& error) {
    return std::string("ApiError: ") + error.what();
  } catch (const std::exception& error) {
    return std::string("other exception: ") + error.what();
  }
  // Reached when the export succeeded, so a missing refusal shows up as a readable string in the
  // failed comparison.
  return "no exception";
}

// The smallest function data a model accepts here: it declares an integer result and nothing to
// evaluate. It has no state, so clone() can return a newly made object instead of copying.
class IntFunctionData final : public BFunctionData {
public:
  ExprType returnType() const override { return ExprType::Int; }
  void validate() override {}
  std::unique_ptr<BExpressionData> clone() const override { return std::make_unique<IntFunctionData>(); }
};

// n0, n1 booleans, n2 = n0 + n1, n3 = 5.0, n4 = n2 <= n3 constrained.
void twoBooleansAtMostFive(Builder& b) {
  const std::uint32_t x = b.boolean();
  const std::uint32_t y = b.boolean();
  const std::uint32_t sum = b.node(op::kSum, {x, y});
  b.constraint(b.node(op::kLeq, {sum, b.real(5.0)}));
  b.minimize(x);
}

TEST(ProgramExporterTest, SumOfTwoBooleansIsInlinedInItsConstraint) {
  Builder b;
  twoBooleansAtMostFive(b);
  // n1 comes before n0 because declarations follow the operands from last to first. The sum and
  // the 5.0 have one user and go into the constraint, while n0 serves both the sum and the
  // objective and is referred to by name.
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    n1 <- bool();\n"
            "    n0 <- bool();\n"
            "    constraint (n0 + n1) <= 5.0;\n"
            "    minimize n0;\n"
            "}\n");
}

TEST(ProgramExporterTest, NamedConstraintIsDeclaredThenStated) {
  Builder b;
  const std::uint32_t x = b.boolean();
  const std::uint32_t y = b.boolean();
  // Added before the constraint but expected after it: constraints are written first, then
  // objectives.
  b.maximize(b.node(op::kSum, {x, y}));
  const std::uint32_t five = b.real(5.0);
  // x is 0, y 1, the sum 2, five 3 and the comparison 4, which the text joins with the name as
  // n4_c1. The name is what earns a line of its own; the unnamed comparison of the previous test
  // is inlined.
  ASSERT_EQ(b.named(b.constraint(b.node(op::kLeq, {x, five})), "c1"), 4u);
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    n1 <- bool();\n"
            "    n0 <- bool();\n"
            "    n4_c1 <- n0 <= 5.0;\n"
            "    constraint n4_c1;\n"
            "    maximize n0 + n1;\n"
            "}\n");
}

TEST(ProgramExporterTest, UnusedExpressionsAreRootsWithALineOfTheirOwn) {
  Builder b;
  twoBooleansAtMostFive(b);
  // The helper used n0 to n4, so the next id must be 5. ASSERT ends the test here if it is not,
  // since the ids in the expected text would then be shifted too.
  ASSERT_EQ(b.model().newIntConstant(1), 5u);
  const double halves[] = {1.0, 0.5};
  ASSERT_EQ(b.model().createDoubleConstArray(halves, 2), 6u);
  // 9000000000 does not fit in 32 bits, so it shows that elements keep their 64-bit values.
  const std::int64_t integers[] = {3, -4, 9000000000};
  b.model().createIntConstArray(integers, 3);
  // Braced operands are created left to right: 0 is n8, 2 is n9, 7 is n10, the int n11 and the
  // range n12. The three constants have a user and get no line, hence the jump from n7 to n11 in
  // the text. The range's second operand is written followed by - 1.
  b.node(op::kRange, {b.integer(0), b.node(op::kInt, {b.integer(2), b.integer(7)})});
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    n1 <- bool();\n"
            "    n0 <- bool();\n"
            "    n5 <- 1;\n"
            "    n6 <- constArray({1.0, 0.5});\n"
            "    n7 <- constArray({3, -4, 9000000000});\n"
            "    n11 <- int(2, 7);\n"
            "    n12 <- 0..n11 - 1;\n"
            "    constraint (n0 + n1) <= 5.0;\n"
            "    minimize n0;\n"
            "}\n");
}

TEST(ProgramExporterTest, ExpressionUsedTwiceIsDeclaredOnceAndNamed) {
  Builder b;
  const std::uint32_t x = b.boolean();
  const std::uint32_t y = b.boolean();
  const std::uint32_t shared = b.node(op::kProd, {x, y});
  b.constraint(b.node(op::kGeq, {shared, b.integer(0)}));
  b.minimize(b.node(op::kSum, {shared, x, b.integer(3)}));
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    n1 <- bool();\n"
            "    n0 <- bool();\n"
            "    n2 <- n0 * n1;\n"
            "    constraint n2 >= 0;\n"
            "    minimize n2 + n0 + 3;\n"
            "}\n");
}

TEST(ProgramExporterTest, ExpansionLimitOfOneDeclaresEveryOperandWithOperands) {
  Builder b;
  const std::uint32_t x = b.boolean();
  const std::uint32_t y = b.boolean();
  const std::uint32_t z = b.boolean();
  const std::uint32_t product = b.node(op::kProd, {y, z});
  const std::uint32_t sum = b.node(op::kSum, {x, product});
  // The abs becomes n5, the constant 2 n6 and the comparison n7. Nothing here has two users except
  // x, so the declarations that appear below under the smaller limit come from the limit alone.
  b.constraint(b.node(op::kLeq, {b.node(op::kAbs, {sum}), b.integer(2)}));
  b.minimize(x);
  const std::string inlined = b.program();
  // With the limit the solver starts with, the whole chain fits in the statement. The product is
  // put in parentheses inside the sum, but the sum needs no extra pair as the argument of abs.
  EXPECT_EQ(inlined,
            "function model() {\n"
            "    n2 <- bool();\n"
            "    n1 <- bool();\n"
            "    n0 <- bool();\n"
            "    constraint abs(n0 + (n1 * n2)) <= 2;\n"
            "    minimize n0;\n"
            "}\n");
  b.limit(1);
  // The order is depth first, last operand before first: the sum n4 goes to n3, which brings n2
  // and n1 ahead of itself, and then to n0. The constant 2 stays inline even at this limit.
  EXPECT_EQ(b.exported(),
            "function model() {\n"
            "    n2 <- bool();\n"
            "    n1 <- bool();\n"
            "    n3 <- n1 * n2;\n"
            "    n0 <- bool();\n"
            "    n4 <- n0 + n3;\n"
            "    n5 <- abs(n4);\n"
            "    constraint n5 <= 2;\n"
            "    minimize n0;\n"
            "}\n");
}

// Every operand gets the same share of the budget: with 4, the sum gives
// each of its two operands 1, too little for the product's two operands,
// so the product is declared; the outer abs fits and leaves 0 to the inner
// one, which is declared (and then gets the whole limit for its own line).
TEST(ProgramExporterTest, BudgetIsSharedAmongTheOperands) {
  Builder b;
  const std::uint32_t x = b.boolean();
  const std::uint32_t y = b.boolean();
  const std::uint32_t product = b.node(op::kProd, {x, y});
  // The inner abs is created first and becomes n3, the outer one n4. The text mentions n3 but not
  // n4, which is written inside the sum.
  const std::uint32_t absolute = b.node(op::kAbs, {b.node(op::kAbs, {x})});
  b.minimize(b.node(op::kSum, {product, absolute}));
  b.limit(4);
  // The sum's second operand is handled first, so n0 and n3 precede n1 and n2.
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    n0 <- bool();\n"
            "    n3 <- abs(n0);\n"
            "    n1 <- bool();\n"
            "    n2 <- n0 * n1;\n"
            "    minimize n2 + abs(n3);\n"
            "}\n");
}

TEST(ProgramExporterTest, LongOperandListsWrapAfterEveryTwentyOperands) {
  Builder b;
  std::vector<std::uint32_t> decisions;
  // 25 operands give a full line of 20 and a second line of 5, so one break is expected in each
  // list.
  for (int i = 0; i < 25; ++i) decisions.push_back(b.boolean());
  b.minimize(b.node(op::kSum, decisions));
  b.maximize(b.node(op::kMax, decisions));
  std::string sum = "    minimize n0";
  // In function form a list that wraps starts on a new line after the parenthesis, while the infix
  // sum keeps its first operand on the statement's line.
  std::string max = "    maximize max(\n        n0";
  for (int i = 1; i < 25; ++i) {
    // i is 20 at the 21st operand, n20, which opens the new line. The infix operator moves to the
    // new line with it; in function form the comma stays at the end of the old one.
    sum += (i == 20 ? "\n        + n" : " + n") + std::to_string(i);
    max += (i == 20 ? ",\n        n" : ", n") + std::to_string(i);
  }
  std::string declarations;
  for (int i = 24; i >= 0; --i) declarations += "    n" + std::to_string(i) + " <- bool();\n";
  EXPECT_EQ(b.program(), "function model() {\n" + declarations + sum + ";\n" + max + ");\n}\n");
}

// n0 to n4 booleans, n5 their sum, n6 and n7 arguments, n8 = n6 + n7, n9
// the lambda: nothing uses it, and it is still written, as a function of
// its own.
TEST(ProgramExporterTest, UnusedLambdaIsWrittenAsAFunctionAfterModel) {
  Builder b;
  std::vector<std::uint32_t> decisions;
  for (int i = 0; i < 5; ++i) decisions.push_back(b.boolean());
  // The inner braces just copy the vector: it does not convert to an integer, so the
  // initializer-list constructor does not apply.
  b.minimize(b.node(op::kSum, {decisions}));
  const std::uint32_t a0 = b.node(op::kArgument);
  const std::uint32_t a1 = b.node(op::kArgument);
  const std::uint32_t body = b.node(op::kSum, {a0, a1});
  // A lambda's operands are its arguments followed by its body.
  ASSERT_EQ(b.node(op::kLambdaFunction, {a0, a1, body}), 9u);
  std::string declarations;
  for (int i = 4; i >= 0; --i) declarations += "    n" + std::to_string(i) + " <- bool();\n";
  // Arguments are numbered by position and bound together on one line. The body n8 has a single
  // user and is still declared before the return.
  EXPECT_EQ(b.program(),
            "function model() {\n" + declarations +
                "    minimize n0 + n1 + n2 + n3 + n4;\n"
                "}\n"
                "\n"
                "function n9(arg0, arg1) {\n"
                "    n6 <- arg0; n7 <- arg1;\n"
                "    n8 <- n6 + n7;\n"
                "    return n8;\n"
                "}\n");
}

// Inline text has no depth limit of its own: with the largest expansion
// limit a chain of 100,000 abs is one line, written without recursion.
TEST(ProgramExporterTest, DeepInlineChainsAreWrittenWholeWithoutRecursion) {
  constexpr int kDepth = 100000;
  Builder b;
  std::uint32_t e = b.boolean();
  for (int i = 0; i < kDepth; ++i) e = b.node(op::kAbs, {e});
  b.minimize(e);
  // By the budget rule tested above, one abs takes one unit and passes on the rest, so the limit
  // has to be at least the depth for the chain to stay on one line.
  b.limit(std::numeric_limits<std::int32_t>::max());
  std::string expected = "function model() {\n    n0 <- bool();\n    minimize ";
  for (int i = 0; i < kDepth; ++i) expected += "abs(";
  expected += "n0" + std::string(kDepth, ')') + ";\n}\n";
  EXPECT_EQ(b.program(), expected);
}

// sum(l, f) over a list decision is written in function form; the body of
// f is declared inside the function, its constant array inlined.
TEST(ProgramExporterTest, ReductionThroughALambdaTakesTheFunctionForm) {
  Builder b;
  const std::uint32_t list = b.node(op::kList, {b.integer(4)});
  const double weights[] = {1.5, 2.0, 0.25, 4.0};
  const std::uint32_t table = b.model().createDoubleConstArray(weights, 4);
  const std::uint32_t i = b.node(op::kArgument);
  const std::uint32_t at = b.node(op::kAt, {table, i});
  const std::uint32_t lambda = b.node(op::kLambdaFunction, {i, at});
  // The constant 4 is n0, the list n1, the array n2, the argument n3, its element n4 and the
  // lambda n5. n0 and n2 are inlined, so neither id shows in the text.
  b.minimize(b.node(op::kSum, {list, lambda}));
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    n1 <- list(4);\n"
            "    minimize sum(n1, n5);\n"
            "}\n"
            "\n"
            "function n5(arg0) {\n"
            "    n3 <- arg0;\n"
            "    n4 <- at(constArray({1.5, 2.0, 0.25, 4.0}), n3);\n"
            "    return n4;\n"
            "}\n");
}

// A lambda that is the body of another one is written as a function of its
// own too; the outer function refers to it by name.
TEST(ProgramExporterTest, LambdaReturnedByALambdaIsWrittenAsAFunction) {
  Builder b;
  const std::uint32_t x = b.boolean();
  b.minimize(x);
  const std::uint32_t i = b.node(op::kArgument);
  const std::uint32_t j = b.node(op::kArgument);
  const std::uint32_t sum = b.node(op::kSum, {i, j});
  const std::uint32_t inner = b.node(op::kLambdaFunction, {j, sum});
  ASSERT_EQ(b.node(op::kLambdaFunction, {i, inner}), 5u);
  // The outer function comes first although the inner one has the smaller id, and argument
  // numbering starts again at arg0 in each function.
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    minimize bool();\n"
            "}\n"
            "\n"
            "function n5(arg0) {\n"
            "    n1 <- arg0;\n"
            "    return n4;\n"
            "}\n"
            "\n"
            "function n4(arg0) {\n"
            "    n2 <- arg0;\n"
            "    n3 <- n1 + n2;\n"
            "    return n3;\n"
            "}\n");
}

// Written in both statements, it would be built twice by the program.
TEST(ProgramExporterTest, ConstraintThatIsAlsoAnObjectiveIsDeclaredOnce) {
  Builder b;
  const std::uint32_t x = b.boolean();
  const std::uint32_t y = b.boolean();
  const std::uint32_t both = b.node(op::kOr, {x, y});
  b.constraint(both);
  b.maximize(both);
  // The contrast to n2: stated once and used nowhere else, this one is written inside its
  // constraint.
  b.constraint(b.node(op::kAnd, {x, y}));
  EXPECT_EQ(b.program(),
            "function model() {\n"
            "    n1 <- bool();\n"
            "    n0 <- bool();\n"
            "    n2 <- n0 || n1;\n"
            "    constraint n2;\n"
            "    constraint n0 && n1;\n"
            "    maximize n2;\n"
            "}\n");
}

TEST(ProgramExporterTest, ConstantsFollowTheDoubleRuleWhateverTheLocale) {
  struct Case {
    double value;
    const char* text;
  };
  const double infinity = std::numeric_limits<double>::infinity();
  // Whole values are written out in full with ".0" after them, even 1e20. Others get 17
  // significant digits, enough to read the same double back, so 0.1 shows its rounding. Infinities
  // and NaN get no ".0".
  const Case cases[] = {
      {5.0, "5.0"},
      {-3.0, "-3.0"},
      {0.1, "0.10000000000000001"},
      {2.5, "2.5"},
      {1234567.25, "1234567.25"},
      {1e20, "100000000000000000000.0"},
      {1e-5, "1.0000000000000001e-05"},
      {-0.0, "-0.0"},
      {infinity, "inf"},
      {-infinity, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  // A host in a comma locale with digit grouping writes the same text.
  std::locale host = std::locale::classic();
  try {
    // The constructor throws when the system lacks the locale. The skip comes before any global
    // setting is changed, so nothing has to be restored.
    host = std::locale("de_DE.UTF-8");
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
  }
  const std::locale previous = std::locale::global(host);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A closed model is not reused: each value gets a new one, where the unused constant is n1 and
    // so has its own line.
    Builder b;
    b.minimize(b.boolean());
    b.model().newDoubleConstant(c.value);
    EXPECT_EQ(b.program(), std::string("function model() {\n    n1 <- ") + c.text +
                               ";\n    minimize bool();\n}\n");
  }
  Builder b;
  // The smallest 64-bit integer has no positive counterpart in its type, and both bounds are long
  // enough for digit grouping to show.
  const std::uint32_t x = b.node(op::kInt, {b.integer(std::numeric_limits<std::int64_t>::min()),
                                            b.integer(1234567)});
  b.minimize(x);
  EXPECT_EQ(b.program(), "function model() {\n    minimize int(-9223372036854775808, 1234567);\n}\n");
  // The locale is process-wide, so later tests would inherit it. EXPECT_EQ does not leave the test
  // on a mismatch, so these two lines still run after one.
  std::setlocale(LC_ALL, "C");
  std::locale::global(previous);
}

TEST(ProgramExporterTest, NamesKeepAsciiLettersAndDigitsAndJoinOtherRuns) {
  struct Case {
    const char* name;
    const char* text;
  };
  // A run of other characters, underscores included, becomes one underscore: "][" and "__" both
  // do, and so do the two UTF-8 bytes of an accented letter. The "n1_" prefix is added afterwards,
  // so a name starting with such a run shows two underscores.
  const Case cases[] = {
      {"x[1]", "n1_x_1_"}, {"abc9", "n1_abc9"}, {"a  b", "n1_a_b"},     {"a__b", "n1_a_b"},
      {"_x_", "n1__x_"},   {"\xC3\xA9t\xC3\xA9", "n1__t_"}, {"x.y[2][3]", "n1_x_y_2_3_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Builder b;
    b.minimize(b.boolean());
    b.named(b.boolean(), c.name);
    b.solver.close();
    // The constructor wants a stream, but write() is not called here; name() is queried directly.
    // An unnamed expression gives the bare id.
    ProgramExporter exporter(b.solver, std::cout);
    EXPECT_EQ(exporter.name(1), c.text);
    EXPECT_EQ(exporter.name(0), "n0");
  }
}

TEST(ProgramExporterTest, RefusedModelsWriteNothing) {
  {
    Builder open;
    twoBooleansAtMostFive(open);
    EXPECT_EQ(apiFailureOf(open), "ApiError: The model must be closed before being exported to VNM format");
  }
  Builder external;
  external.minimize(external.boolean());
  // No constraint or objective uses the function; its presence in the model is enough for a
  // refusal. The model is closed next, so that the refusal for open models does not come first.
  external.model().addFunctionExpression(std::make_unique<IntFunctionData>());
  external.solver.close();
  EXPECT_EQ(apiFailureOf(external),
            "ApiError: Models involving external functions cannot be exported to VNM format.");
  std::ostringstream out;
  try {
    // The exception was checked above; here it is swallowed to look at the stream. An empty result
    // means the refusal came before the "function model()" line.
    ProgramExporter(external.solver, out).write();
  } catch (const ApiError&) {
  }
  EXPECT_EQ(out.str(), "");
}

// The file formats write the same text through a plain and a compressed
// file, under either extension; DOT needs the advanced formats.
TEST(ProgramExporterTest, FileFormatsSaveProgramsPlainAndCompressed) {
  Builder b;
  twoBooleansAtMostFive(b);
  const std::string program = b.program();
  ScratchFolder folder;
  FileFormatRegistry registry;
  for (const char* name : {"m.vnm", "m.cvp", "m.VNM.gz", "m.cvp.gz"}) {
    SCOPED_TRACE(name);
    const std::string path = folder.file(name);
    registry.save(b.solver, path);
    std::stringstream text;
    // For "m.VNM.gz" the extension is the last part, "gz", so the file is read back through the
    // decompressing stream.
    if (splitExtension(path).extension == "gz") {
      InputGzipStream in;
      in.open(path);
      text << in.rdbuf();
    } else {
      std::ifstream in(path);
      text << in.rdbuf();
    }
    EXPECT_EQ(text.str(), program);
  }
  // This must run before the advanced formats are switched on, as the same registry accepts the
  // same path afterwards.
  EXPECT_EQ(failureOf([&] { registry.save(b.solver, folder.file("m.dot")); }),
            "FileError: The output file format is not recognized for [" + folder.file("m.dot") + "]");
  registry.setAdvancedFormats(true);
  registry.save(b.solver, folder.file("m.dot"));
  std::ifstream in(folder.file("m.dot"));
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "digraph {");
}

// Refuses every character, as a full disk does.
class RefusingBuffer : public std::streambuf {
protected:
  // No put area is set, so the first character already lands here, and eof tells the stream that
  // it was not taken.
  int_type overflow(int_type) override { return traits_type::eof(); }
};

TEST(ProgramExporterTest, FailedWritesLeaveTheGivenStreamBad) {
  Builder b;
  twoBooleansAtMostFive(b);
  b.solver.close();
  RefusingBuffer buffer;
  std::ostream out(&buffer);
  // The failure is expected to stay in the stream's state: an exception from write() would fail
  // the test. bad() tests badbit, so failbit alone would not satisfy the check below.
  ProgramExporter(b.solver, out).write();
  EXPECT_TRUE(out.bad());
}

}  // namespace program_exporter_test
}  // namespace vorlan
