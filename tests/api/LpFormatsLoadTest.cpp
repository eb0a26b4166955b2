// Loading MPS, QPS and LP files through vn_load_environment: refused unless
// "useAdvancedFormats" is set; with it, plain and gzip-compressed files
// build the model, close it, and the closed model solves to the optimum of
// the written problem. The builder's and readers' errors reach the host as
// file errors of vn_load_environment.
#include <locale.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_formats_load_test {

const std::string kUnsupported = " files are not supported anymore: please use Vorlan formalism for a better experience.";

// maximize 3x + 2y  s.t.  x + y <= 4,  x + 3y <= 6,  0 <= x <= 3,  y >= 0
// integer: optimum 11 at (3, 1).
const char* const kMps =
    "NAME          SMALL\n"
    "OBJSENSE\n"
    "    MAX\n"
    "ROWS\n"
    " N  profit\n"
    " L  c1\n"
    " L  c2\n"
    "COLUMNS\n"
    "    x         profit    3            c1        1\n"
    "    x         c2        1\n"
    "    MARKER    'MARKER'  'INTORG'\n"
    "    y         profit    2            c1        1\n"
    "    y         c2        3\n"
    "    MARKER    'MARKER'  'INTEND'\n"
    "RHS\n"
    "    rhs       c1        4            c2        6\n"
    "BOUNDS\n"
    " UP bnd       x         3\n"
    "ENDATA\n";

// minimize (x - 1)^2 + (y - 2)^2 - 5 = x^2 + y^2 - 2x - 4y  s.t.  x + y <= 2,
// x, y >= 0: optimum -4.5 at (0.5, 1.5). QUADOBJ holds the diagonal of Q in
// 1/2 x'Qx.
const char* const kQps =
    "NAME          QP\n"
    "ROWS\n"
    " N  obj\n"
    " L  c1\n"
    "COLUMNS\n"
    "    x         obj       -2           c1        1\n"
    "    y         obj       -4           c1        1\n"
    "RHS\n"
    "    rhs       c1        2\n"
    "QUADOBJ\n"
    "    x         x         2\n"
    "    y         y         2\n"
    "ENDATA\n";

// The MPS problem with r = max(x, y) <= 2.5: optimum 9.5 at (2.5, 1).
const char* const kLp =
    "\\ a small mixed-integer program\n"
    "Maximize\n"
    " profit: 3 x + 2 y\n"
    "Subject To\n"
    " c1: x + y <= 4\n"
    " c2: x + 3 y <= 6\n"
    "Bounds\n"
    " x <= 3\n"
    " r <= 2.5\n"
    "General\n"
    " y\n"
    "General Constraints\n"
    " g1: r = MAX ( x , y )\n"
    "End\n";

class LpFormatsLoadTest : public ApiTest {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("vorlan-lp-formats-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ApiTest::TearDown();
  }

  // Writes `text` to a file of that name, gzip-compressed when the name ends
  // in .gz; returns its path.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = (folder_ / name).string();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
      gzFile file = gzopen(path.c_str(), "wb");
      EXPECT_NE(file, nullptr);
      EXPECT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
      EXPECT_EQ(gzclose(file), Z_OK);
    } else {
      std::ofstream out(path, std::ios::binary);
      out << text;
    }
    return path;
  }

  // Loads an LP and an MPS file whose row r<i> is x + y <= numbers[i], and
  // expects each row's right side to hold the C-locale strtod of its text,
  // bit for bit.
  void expectStrtodValues(const std::vector<std::string>& numbers);

  std::filesystem::path folder_;
};

struct FileCase {
  const char* name;
  const char* text;
};

TEST_F(LpFormatsLoadTest, WithoutAdvancedFormatsTheFilesAreRefused) {
  struct Case {
    FileCase file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"model.mps", kMps}, "MPS" + kUnsupported},      {{"model.MPS.gz", kMps}, "MPS" + kUnsupported},
      {{"model.qps", kQps}, "QPS" + kUnsupported},      {{"model.qps.gz", kQps}, "QPS" + kUnsupported},
      {{"model.lp", kLp}, "LP" + kUnsupported},         {{"model.Lp.gz", kLp}, "LP" + kUnsupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.name);
    const std::string path = write(c.file.name, c.file.text);
    OptimizerPtr o = createOptimizer();
    vn_load_environment(o.get(), path.c_str());
    expectError(VN_ERROR_FILE, c.message, "vn_load_environment");
    EXPECT_EQ(vn_nb_expressions(o.get()), 0);
    EXPECT_FALSE(vn_is_closed(o.get()));
    expectNoError();
  }
}

TEST_F(LpFormatsLoadTest, WithAdvancedFormatsTheModelIsBuiltClosedAndSolvable) {
  struct Case {
    FileCase file;
    int decisions;
    int constraints;
    VnObjectiveDirection direction;
    double optimum;
    double x;
    double y;
    bool yInteger;
    const char* objectiveName;
  };
  const std::vector<Case> cases = {
      {{"small.mps", kMps}, 2, 2, VN_OBJECTIVE_MAXIMIZE, 11, 3, 1, true, "profit"},
      {{"small.mps.gz", kMps}, 2, 2, VN_OBJECTIVE_MAXIMIZE, 11, 3, 1, true, "profit"},
      {{"qp.qps", kQps}, 2, 1, VN_OBJECTIVE_MINIMIZE, -4.5, 0.5, 1.5, false, "obj"},
      {{"qp.QPS.gz", kQps}, 2, 1, VN_OBJECTIVE_MINIMIZE, -4.5, 0.5, 1.5, false, "obj"},
      {{"small.lp", kLp}, 3, 3, VN_OBJECTIVE_MAXIMIZE, 9.5, 2.5, 1, true, "profit"},
      {{"small.lp.gz", kLp}, 3, 3, VN_OBJECTIVE_MAXIMIZE, 9.5, 2.5, 1, true, "profit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.name);
    const std::string path = write(c.file.name, c.file.text);
    OptimizerPtr o = createOptimizer();
    VnAttributes* parameters = vn_params(o.get());
    vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
    vn_load_environment(o.get(), path.c_str());
    expectNoError();
    ASSERT_TRUE(vn_is_closed(o.get()));
    EXPECT_EQ(vn_nb_decisions(o.get()), c.decisions);
    EXPECT_EQ(vn_nb_constraints(o.get()), c.constraints);
    ASSERT_EQ(vn_nb_objectives(o.get()), 1);
    EXPECT_EQ(vn_objective_direction(o.get(), 0), c.direction);
    EXPECT_EQ(vn_expression_with_name(o.get(), c.objectiveName), vn_objective(o.get(), 0));
    const int x = vn_expression_with_name(o.get(), "x");
    const int y = vn_expression_with_name(o.get(), "y");
    ASSERT_GE(x, 0);
    ASSERT_GE(y, 0);

    vn_attrs_set_int(parameters, "verbosity", 0);
    vn_attrs_set_int(parameters, "nbThreads", 1);
    vn_attrs_set_int(parameters, "timeLimit", 20);
    vn_solve(o.get());
    expectNoError();
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_NE(solution, nullptr);
    const VnSolutionStatus status = vn_solution_status(solution);
    EXPECT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
    EXPECT_NEAR(vn_solution_double_value(solution, vn_objective(o.get(), 0)), c.optimum, 1e-4);
    // The solve stops once the gap is within "gapLimit" (1e-4 relative), and
    // any engine's point may be the one kept: on the quadratic program's flat
    // optimum (the objective grows with the square of the distance along
    // x + y = 2) that leaves x and y within about 0.015 of the optimum.
    const double place = c.file.text == kQps ? 2e-2 : 1e-3;
    EXPECT_NEAR(vn_solution_double_value(solution, x), c.x, place);
    const double yValue = c.yInteger ? static_cast<double>(vn_solution_int_value(solution, y))
                                     : vn_solution_double_value(solution, y);
    EXPECT_NEAR(yValue, c.y, place);
    expectNoError();
  }
}

// A ranged row in each spelling is one named row with both bounds: over
// 0 <= x, y <= 5, x + y peaks at 6.5 (x = 5, y = 1.5, the upper bound 8
// binds) and bottoms at 1 (x = 0, y = 1, the lower bound 2 binds).
TEST_F(LpFormatsLoadTest, ARangedRowKeepsBothBoundsAndItsName) {
  const char* const rows[] = {" r1: 2 <= 1 x + 2 y <= 8\n", " r1: 2 <= x + 2 y <= 8\n", " r1: 8 >= x + 2 y >= 2\n",
                              " r1: 1 <= x + 2 y - 1 <= 7\n", " r1: 2 <=\n x\n + 2 y\n <= 8\n"};
  struct Sense {
    const char* keyword;
    double optimum;
    double x;
    double y;
  };
  const Sense senses[] = {{"Maximize", 6.5, 5, 1.5}, {"Minimize", 1, 0, 1}};
  for (const char* row : rows) {
    for (const Sense& sense : senses) {
      const std::string text = std::string(sense.keyword) + "\n obj: x + y\nSubject To\n" + row +
                               "Bounds\n 0 <= x <= 5\n 0 <= y <= 5\nEnd\n";
      SCOPED_TRACE(text);
      const std::string path = write("ranged.lp", text);
      OptimizerPtr o = createOptimizer();
      VnAttributes* parameters = vn_params(o.get());
      vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
      vn_load_environment(o.get(), path.c_str());
      expectNoError();
      ASSERT_TRUE(vn_is_closed(o.get()));
      EXPECT_EQ(vn_nb_decisions(o.get()), 2);
      // Its two bounds, the first named after the row.
      EXPECT_EQ(vn_nb_constraints(o.get()), 2);
      const int named = vn_expression_with_name(o.get(), "r1");
      ASSERT_GE(named, 0);
      EXPECT_TRUE(vn_expr_is_constraint(o.get(), named));
      vn_attrs_set_int(parameters, "verbosity", 0);
      vn_attrs_set_int(parameters, "nbThreads", 1);
      vn_attrs_set_int(parameters, "timeLimit", 20);
      vn_solve(o.get());
      expectNoError();
      VnSolution* solution = vn_best_solution(o.get());
      ASSERT_NE(solution, nullptr);
      const VnSolutionStatus status = vn_solution_status(solution);
      EXPECT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << status;
      EXPECT_NEAR(vn_solution_double_value(solution, vn_objective(o.get(), 0)), sense.optimum, 1e-4);
      EXPECT_NEAR(vn_solution_double_value(solution, vn_expression_with_name(o.get(), "x")), sense.x, 1e-3);
      EXPECT_NEAR(vn_solution_double_value(solution, vn_expression_with_name(o.get(), "y")), sense.y, 1e-3);
    }
  }
}

TEST_F(LpFormatsLoadTest, ErrorsOfTheBuildReachTheHost) {
  const char* const nanRange =
      "NAME NANRANGE\n"
      "ROWS\n"
      " N  obj\n"
      " E  balance\n"
      "COLUMNS\n"
      "    x  obj  1  balance  1\n"
      "RHS\n"
      "    rhs  balance  4\n"
      "RANGES\n"
      "    rng  balance  nan\n"
      "ENDATA\n";
  const char* const binaryBounds =
      "Minimize\n"
      " x\n"
      "Subject To\n"
      " c1: x + z >= 1\n"
      "Bounds\n"
      " x >= 2\n"
      "Binary\n"
      " x\n"
      "End\n";
  struct Case {
    FileCase file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"nan.mps", nanRange}, "The range of constraint 'balance' is not a number"},
      {{"nan.mps.gz", nanRange}, "The range of constraint 'balance' is not a number"},
      {{"binary.lp", binaryBounds}, "Bounds of binary variable must be in [0, 1] but [2, inf] was found"},
      // A ranged row that mixes directions is refused on its line, not read as two rows.
      {{"mixed.lp", "Maximize\n obj: x + y\nSubject To\n r1: 2 <= x + 2 y >= 8\nEnd\n"},
       "At line 4: The syntax 'a <= expression >= b', 'a >= expression <= b' or one with '=' is not allowed for a "
       "ranged constraint."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.name);
    const std::string path = write(c.file.name, c.file.text);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", true);
    vn_load_environment(o.get(), path.c_str());
    expectError(VN_ERROR_FILE, c.message, "vn_load_environment");
    EXPECT_FALSE(vn_is_closed(o.get()));
    expectNoError();
  }
}

// The C-locale strtod of a whole text.
double cStrtod(const std::string& text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* stop = nullptr;
  const double value = strtod_l(text.c_str(), &stop, c);
  EXPECT_EQ(stop, text.c_str() + text.size()) << text;
  return value;
}

// The LP and the MPS file whose row r<i> is x + y <= numbers[i].
std::string rowsLp(const std::vector<std::string>& numbers) {
  std::string text = "Minimize\n obj: x + y\nSubject To\n";
  for (std::size_t i = 0; i < numbers.size(); ++i) text += " r" + std::to_string(i) + ": x + y <= " + numbers[i] + "\n";
  return text + "End\n";
}

std::string rowsMps(const std::vector<std::string>& numbers) {
  std::string text = "NAME ROWS\nROWS\n N  obj\n";
  for (std::size_t i = 0; i < numbers.size(); ++i) text += " L  r" + std::to_string(i) + "\n";
  text += "COLUMNS\n    x  obj  1\n    y  obj  1\n";
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    text += "    x  r" + std::to_string(i) + "  1\n    y  r" + std::to_string(i) + "  1\n";
  }
  text += "RHS\n";
  for (std::size_t i = 0; i < numbers.size(); ++i) text += "    rhs  r" + std::to_string(i) + "  " + numbers[i] + "\n";
  return text + "ENDATA\n";
}

void LpFormatsLoadTest::expectStrtodValues(const std::vector<std::string>& numbers) {
  const std::string files[][2] = {{"numbers.lp", rowsLp(numbers)}, {"numbers.mps", rowsMps(numbers)}};
  for (const auto& file : files) {
    SCOPED_TRACE(file[0]);
    const std::string path = write(file[0], file[1]);
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", true);
    vn_load_environment(o.get(), path.c_str());
    expectNoError();
    ASSERT_TRUE(vn_is_closed(o.get()));
    VnSolution* solution = vn_best_solution(o.get());
    ASSERT_NE(solution, nullptr);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      const int row = vn_expression_with_name(o.get(), ("r" + std::to_string(i)).c_str());
      ASSERT_GE(row, 0) << numbers[i];
      ASSERT_EQ(vn_expr_operator(o.get(), row), VN_OPERATOR_LEQ) << numbers[i];
      const int rhs = vn_expr_operand(o.get(), row, 1);
      ASSERT_EQ(vn_expr_operator(o.get(), rhs), VN_OPERATOR_CONST) << numbers[i];
      const double read = vn_solution_double_value(solution, rhs);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(cStrtod(numbers[i])))
          << "'" << numbers[i] << "' read as " << read;
    }
    expectNoError();
  }
}

TEST_F(LpFormatsLoadTest, NumbersAreStrtodsValuesToTheBit) {
  const std::vector<std::string> numbers = {
      // Dumps whose numbers a decimal scanner rounded a unit off.
      "123457.13900000001", "8.9884656743115795e307", "123456789.12345679",
      // Subnormals and the edge of the normal range.
      "4.9406564584124654e-324", "2.4703282292062328e-324", "1e-310", "1000e-326", "-5e-324",
      "2.2250738585072011e-308", "2.2250738585072014e-308", "2.2250738585072012e-308",
      // Huge exponents, and exponents that the digits make up for.
      "1.7976931348623157e308", "1.7976931348623158e308", "-9.999999999999999e307",
      "0.00000000000000000001e328", "123456789012345678901234567890e-340",
      // Many digits: exact halves between two doubles and just past them.
      "0.1000000000000000055511151231257827021181583404541015625",
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000011102230246251565404236316680908203126", "9007199254740993",
      "123456789012345678901234567890", "3.14159265358979323846264338327950288419716939937510582097494459",
      "0.30000000000000004", ".125e+2", "7."};
  expectStrtodValues(numbers);
}

TEST_F(LpFormatsLoadTest, DoublesPrintedWithSeventeenDigitsReadBackToTheirBits) {
  // Random finite, nonzero bit patterns (every exponent, subnormals
  // included); %.17g gives each double back, so strtod's value is the
  // double itself.
  std::mt19937_64 random(20270102);
  std::vector<std::string> numbers;
  while (numbers.size() < 400) {
    const double x = std::bit_cast<double>(random());
    if (!std::isfinite(x) || x == 0.0) continue;
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", x);
    numbers.emplace_back(text);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(cStrtod(text)), std::bit_cast<std::uint64_t>(x)) << text;
  }
  expectStrtodValues(numbers);
}

// A bare decision as the objective keeps its own name; the objective's
// name goes to an expression of its own over it, and both survive a save
// and a load of the model.
TEST_F(LpFormatsLoadTest, TheObjectivesNameLeavesABareDecisionItsName) {
  const FileCase files[] = {
      {"bare.lp", "Minimize\n obj: y\nSubject To\n c1: y + x >= 1\nEnd\n"},
      {"one.lp", "Minimize\n obj: 1 y\nSubject To\n c1: y + x >= 1\nEnd\n"},
      {"signed.lp", "Minimize\n obj: + y\nSubject To\n c1: y + x >= 1\nEnd\n"},
      {"lines.lp", "Minimize\n obj:\n y\nSubject To\n c1: y + x >= 1\nEnd\n"},
      {"bare.mps", "NAME BARE\nROWS\n N  obj\n G  c1\nCOLUMNS\n    y  obj  1  c1  1\n    x  c1  1\n"
                   "RHS\n    rhs  c1  1\nENDATA\n"},
  };
  for (const FileCase& file : files) {
    SCOPED_TRACE(file.name);
    const std::string path = write(file.name, file.text);
    const std::string saved = (folder_ / "saved.vnb").string();
    OptimizerPtr o = createOptimizer();
    vn_attrs_set_bool(vn_params(o.get()), "useAdvancedFormats", true);
    vn_load_environment(o.get(), path.c_str());
    expectNoError();
    vn_save_environment(o.get(), saved.c_str());
    expectNoError();
    OptimizerPtr reloaded = createOptimizer();
    vn_load_environment(reloaded.get(), saved.c_str());
    expectNoError();
    for (VnOptimizer* model : {o.get(), reloaded.get()}) {
      ASSERT_TRUE(vn_is_closed(model));
      EXPECT_EQ(vn_nb_decisions(model), 2);
      const int y = vn_expression_with_name(model, "y");
      const int x = vn_expression_with_name(model, "x");
      const int objective = vn_expression_with_name(model, "obj");
      ASSERT_GE(y, 0);
      ASSERT_GE(x, 0);
      EXPECT_TRUE(vn_expr_is_decision(model, y));
      EXPECT_TRUE(vn_expr_is_decision(model, x));
      ASSERT_EQ(vn_nb_objectives(model), 1);
      EXPECT_EQ(objective, vn_objective(model, 0));
      EXPECT_NE(objective, y);
      ASSERT_EQ(vn_expr_nb_operands(model, objective), 1);
      EXPECT_EQ(vn_expr_operand(model, objective, 0), y);
      EXPECT_TRUE(vn_expr_is_constraint(model, vn_expression_with_name(model, "c1")));
      // minimize y subject to y + x >= 1 over x, y >= 0: 0 at y = 0.
      vn_attrs_set_int(vn_params(model), "verbosity", 0);
      vn_attrs_set_int(vn_params(model), "nbThreads", 1);
      vn_attrs_set_int(vn_params(model), "timeLimit", kProofAllowance);
      vn_solve(model);
      VnSolution* solution = vn_best_solution(model);
      ASSERT_NE(solution, nullptr);
      EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
      EXPECT_NEAR(vn_solution_double_value(solution, objective), 0.0, 1e-9);
      EXPECT_EQ(vn_solution_double_value(solution, objective), vn_solution_double_value(solution, y));
    }
    expectNoError();
  }
}

}  // namespace lp_formats_load_test
}  // namespace vorlan::test
