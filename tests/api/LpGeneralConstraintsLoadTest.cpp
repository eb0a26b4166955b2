// General constraints of an LP file's GENERAL CONSTRAINTS section, loaded
// through vn_load_environment: each form's named equality holds at the
// result the form defines and is violated one away from it, at a fixed
// point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_general_constraints_load_test {

// One row of the table that EachFormHoldsAtItsResult walks. The constraint must carry the label g,
// because the test finds the equality by that name, and the names in at and result must be among
// the variables modelWith declares: x, y, r, a and b.
struct FormCase {
  const char* label;
  const char* constraint;                          // the section's line, the constraint labelled g
  // Only the operands that the form reads are listed, so {{"y", -3}} is enough for ABS ( y );
  // variables left out are not set by the test.
  std::vector<std::pair<const char*, double>> at;  // the operands' values
  const char* result;                              // the result variable
  double value;                                    // its value there
};

// x, y and r free; a and b binary; an empty objective.
std::string modelWith(const std::string& constraint) {
  // x, y and r are declared free because an LP variable otherwise has a lower bound of 0, while
  // the cases place operands and results below it, such as r = -3 for MIN. The constraint is
  // passed without a line end, since one is added before "end".
  return "minimize\n"
         " obj:\n"
         "subject to\n"
         "bounds\n"
         " x free\n"
         " y free\n"
         " r free\n"
         "binary\n"
         " a b\n"
         "general constraints\n" +
         constraint + "\nend\n";
}

// Finds the variable by name and writes the value through the setter that matches its type. A
// failed ASSERT_GE returns from this helper only; the calling test goes on.
void setValue(VnOptimizer* o, VnSolution* s, const char* name, double value) {
  const int x = vn_expression_with_name(o, name);
  ASSERT_GE(x, 0) << name;
  // x, y and r take the double setter; the binaries a and b go through the integer one, where the
  // cast loses nothing because their values are 0 or 1.
  if (vn_expr_type(o, x) == VN_TYPE_DOUBLE) {
    vn_solution_set_double_value(s, x, value);
  } else {
    vn_solution_set_int_value(s, x, static_cast<std::int64_t>(value));
  }
}

TEST(LpGeneralConstraintsLoadTest, EachFormHoldsAtItsResult) {
  // Expected values are worked out by hand. Norm 0 counts nonzero entries: of 2, 0, 0, 5 two
  // remain. Norm 2 of 3, -4, 12 is sqrt(9 + 16 + 144) = 13. The polynomial at 2 is 12 - 2 + 1 =
  // 11. The piecewise line at 1.5 lies halfway between (1,2) and (2,3), giving 2.5.
  const std::vector<FormCase> cases = {
      {"min with constants", " g: r = MIN ( x , y , 7 )", {{"x", 2}, {"y", -3}}, "r", -3},
      {"min without commas", " g: r = MIN ( x y )", {{"x", 2}, {"y", -3}}, "r", -3},
      {"max with constants", " g: r = MAX ( x , y , 7 )", {{"x", 2}, {"y", -3}}, "r", 7},
      {"norm 0", " g: r = NORM ( 0 ) ( x , y , 0 , 5 )", {{"x", 2}, {"y", 0}}, "r", 2},
      {"norm 1", " g: r = NORM ( 1 ) ( x , y , 4 )", {{"x", 2}, {"y", -3}}, "r", 9},
      {"norm 2", " g: r = NORM ( 2 ) ( x , y , 12 )", {{"x", 3}, {"y", -4}}, "r", 13},
      {"norm infinity", " g: r = NORM ( inf ) ( x , y , 4 , 3 )", {{"x", 2}, {"y", -3}}, "r", 4},
      {"norm infinity, variables larger", " g: r = NORM ( INFINITY ) ( x , 4 )", {{"x", -6}}, "r", 6},
      {"abs", " g: r = ABS ( y )", {{"y", -3}}, "r", 3},
      {"polynomial", " g: r = POLY ( 3 x ^ 2 - x + 1 )", {{"x", 2}}, "r", 11},
      {"power", " g: r = POW ( x ^ 2.5 )", {{"x", 4}}, "r", 32},
      {"exponential of a base", " g: r = EXPA ( 2 ^ x )", {{"x", 3}}, "r", 8},
      {"logarithm of a base", " g: r = LOG_10 ( x )", {{"x", 1}}, "r", 0},
      {"exponential", " g: r = EXP ( x )", {{"x", 0}}, "r", 1},
      {"logarithm", " g: r = LOG ( x )", {{"x", 1}}, "r", 0},
      {"logistic", " g: r = LOGISTIC ( x )", {{"x", 0}}, "r", 0.5},
      {"sine", " g: r = SIN ( x )", {{"x", 0}}, "r", 0},
      {"cosine", " g: r = COS ( x )", {{"x", 0}}, "r", 1},
      {"tangent", " g: r = TAN ( x )", {{"x", 0}}, "r", 0},
      {"piecewise linear", " g: r = PWL ( x ) : ( 0 , 0 ) ( 1 , 2 ) (2,3)", {{"x", 1.5}}, "r", 2.5},
      {"or", " g: b = OR ( a )", {{"a", 1}}, "b", 1},
      {"and", " g: b = AND ( a )", {{"a", 0}}, "b", 0},
      {"a parenthesised group after the label", " g: ( ignored , 3 ) r = ABS ( y )", {{"y", 5}}, "r", 5},
  };
  // The process id keeps test processes running at the same time from sharing a file. Each case
  // overwrites the same path.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vorlan-gencons-" + std::to_string(::getpid()) + ".lp")).string();
  for (const FormCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + "\n" + modelWith(c.constraint));
    {
      // The inner block closes the stream, so the text is flushed to disk before
      // vn_load_environment reads it.
      std::ofstream out(path);
      out << modelWith(c.constraint);
    }
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    vn_attrs_set_bool(vn_params(o), "useAdvancedFormats", true);
    vn_attrs_set_bool(vn_params(o), "preprocessingEnabled", false);
    vn_load_environment(o, path.c_str());
    const TakenError error = takeLastError();
    ASSERT_FALSE(error.pending) << error.message;
    ASSERT_EQ(vn_state(o), VN_STATE_STOPPED);
    const int g = vn_expression_with_name(o, "g");
    ASSERT_GE(g, 0);
    ASSERT_TRUE(vn_expr_is_constraint(o, g));
    ASSERT_EQ(vn_expr_operator(o, g), VN_OPERATOR_EQ);

    // No solve is run: the point is written by hand into this solution, operands first and then
    // the result, and g is evaluated there.
    VnSolution* s = vn_best_solution(o);
    for (const auto& [name, value] : c.at) setValue(o, s, name, value);
    setValue(o, s, c.result, c.value);
    expectNoError();
    EXPECT_FALSE(vn_solution_is_violated(s, g)) << "at the result " << c.value;
    // The wrong value must stay in the variable's domain: the binary b flips, 1 to 0, whereas
    // adding 1 would give 2. The free r moves up by one, -3 to -2.
    const double other = std::string(c.result) == "b" ? 1 - c.value : c.value + 1;
    setValue(o, s, c.result, other);
    expectNoError();
    EXPECT_TRUE(vn_solution_is_violated(s, g)) << "at " << other;
  }
  std::filesystem::remove(path);
}

// A refused file reports the reader's message, unchanged, through the last
// error, as a file error.
TEST(LpGeneralConstraintsLoadTest, ARefusedFormReportsTheReadersMessage) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vorlan-gencons-bad-" + std::to_string(::getpid()) + ".lp"))
          .string();
  // Each text opens directly with the section header, so the faulty constraint is on the second
  // line, which is the line number the messages carry.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"general constraints\n r = POLY ( x ^ 2 + y )\nend\n",
       "At line 2: expected all polynomial to have the same variable"},
      {"general constraints\n r = POLY ( x ^ 1e10 )\nend\n", "At line 2: expected integer power, got 1e+10"},
      {"general constraints\n r = NORM ( 3 ) ( x )\nend\n",
       "At line 2: norm type can only be 0, 1, 2 or inf. Found 3"},
      {"general constraints\n r = MIN ( x , -1 )\nend\n",
       "At line 2: expected variable name, number or ',', but '-' was found."},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    {
      std::ofstream out(path);
      out << text;
    }
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    vn_attrs_set_bool(vn_params(o), "useAdvancedFormats", true);
    vn_load_environment(o, path.c_str());
    const TakenError error = takeLastError();
    // Without a pending error the code and message mean nothing, so the test stops here. The
    // message is then compared whole, line prefix included.
    ASSERT_TRUE(error.pending);
    EXPECT_EQ(error.code, VN_ERROR_FILE);
    EXPECT_EQ(error.message, message);
  }
  std::filesystem::remove(path);
}

}  // namespace lp_general_constraints_load_test
}  // namespace vorlan::test
