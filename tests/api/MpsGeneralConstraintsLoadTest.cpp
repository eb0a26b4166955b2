// General constraints of an MPS file's GENCONS section, loaded through
// vn_load_environment: each form's named equality holds at the result the
// form defines and is violated one away from it, at a fixed point.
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
namespace mps_general_constraints_load_test {

// Turns each table entry into a complete MPS model, loads it into a fresh optimizer and tests the
// constraint g at two points. The model text goes through one temporary file, rewritten for each
// case. Decisions are then set by name in the best solution: first the operands, then the result
// variable. The same solution serves both checks, so between them only the result variable moves
// while the operands stay put.
struct FormCase {
  const char* label;
  std::string gencons;                             // the section's lines, the constraint named g
  std::vector<std::pair<const char*, double>> at;  // the operands' values
  double result;                                   // r there
};

// x, y and r free; a and b binary; the objective row empty.
std::string modelWith(const std::string& gencons) {
  // COLUMNS is empty, so the variables are named first by their BOUNDS lines. `gencons` must end
  // with a newline, since ENDATA is appended directly and would otherwise join its last line.
  return "NAME          GENERAL\n"
         "ROWS\n"
         " N  obj\n"
         "COLUMNS\n"
         "RHS\n"
         "BOUNDS\n"
         " FR bnd x\n"
         " FR bnd y\n"
         " FR bnd r\n"
         " BV bnd a\n"
         " BV bnd b\n"
         "GENCONS\n" +
         gencons + "ENDATA\n";
}

// The assertion's early return leaves only this helper, not the test that called it.
void setValue(VnOptimizer* o, VnSolution* s, const char* name, double value) {
  const int x = vn_expression_with_name(o, name);
  ASSERT_GE(x, 0) << name;
  // The declared type picks the setter: the free x, y and r take doubles, while the binaries a and
  // b take integers. The cast truncates, which is exact for the 0 and 1 they are given.
  if (vn_expr_type(o, x) == VN_TYPE_DOUBLE) {
    vn_solution_set_double_value(s, x, value);
  } else {
    vn_solution_set_int_value(s, x, static_cast<std::int64_t>(value));
  }
}

TEST(MpsGeneralConstraintsLoadTest, EachFormHoldsAtItsResult) {
  // Constants count as operands too: norm 2 gives sqrt(9 + 16 + 144) = 13, and norm 0 counts only
  // the nonzero 2 and 5. The polynomial lists coefficient then exponent, 3*4 - 2 + 1 = 11; the
  // piecewise case interpolates between (1, 2) and (2, 3).
  const std::vector<FormCase> cases = {
      {"min with constants", " MIN g\n r\n    x\n    y\n    7\n", {{"x", 2}, {"y", -3}}, -3},
      {"max with constants", " MAX g\n r\n    x\n    y\n    7\n", {{"x", 2}, {"y", -3}}, 7},
      {"norm 0", " NORM 0 g\n r\n    x\n    y\n    0\n    5\n", {{"x", 2}, {"y", 0}}, 2},
      {"norm 1", " NORM 1 g\n r\n    x\n    y\n    -4\n", {{"x", 2}, {"y", -3}}, 9},
      {"norm 2", " NORM 2 g\n r\n    x\n    y\n    12\n", {{"x", 3}, {"y", -4}}, 13},
      {"norm infinity", " NORM inf g\n r\n    x\n    y\n    -4\n    3\n", {{"x", 2}, {"y", -3}}, 4},
      {"norm infinity, variables larger", " NORM infinity g\n r\n    x\n    -4\n", {{"x", -6}}, 6},
      {"abs", " ABS g\n r\n y\n", {{"y", -3}}, 3},
      {"polynomial", " POLY g\n -\n x r\n    3 2\n    -1 1\n    1 0\n", {{"x", 2}}, 11},
      {"power", " POW g\n -\n x r\n 2.5\n", {{"x", 4}}, 32},
      {"exponential of a base", " EXPA g\n -\n x r\n 2\n", {{"x", 3}}, 8},
      {"logarithm of a base", " LOGA g\n -\n x r\n 10\n", {{"x", 1}}, 0},
      {"exponential", " EXP g\n -\n x r\n", {{"x", 0}}, 1},
      {"logarithm", " LOG g\n -\n x r\n", {{"x", 1}}, 0},
      {"logistic", " LOGISTIC g\n -\n x r\n", {{"x", 0}}, 0.5},
      {"sine", " SIN g\n -\n x r\n", {{"x", 0}}, 0},
      {"cosine", " COS g\n -\n x r\n", {{"x", 0}}, 1},
      {"tangent", " TAN g\n -\n x r\n", {{"x", 0}}, 0},
      {"piecewise linear", " PWL g\n x r\n    0 0\n    1 2\n    2 3\n", {{"x", 1.5}}, 2.5},
      {"or", " OR g\n b\n    a\n", {{"a", 1}}, 1},
      {"and", " AND g\n b\n    a\n", {{"a", 0}}, 0},
  };
  // The process id keeps test processes running at the same time from overwriting each other's
  // model.
  const std::string path =
      (std::filesystem::temp_directory_path() / ("vorlan-gencons-" + std::to_string(::getpid()) + ".mps")).string();
  for (const FormCase& c : cases) {
    SCOPED_TRACE(std::string(c.label) + "\n" + modelWith(c.gencons));
    {
      // The inner scope closes the stream, flushing the text to disk before the load reads it.
      std::ofstream out(path);
      out << modelWith(c.gencons);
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

    VnSolution* s = vn_best_solution(o);
    for (const auto& [name, value] : c.at) setValue(o, s, name, value);
    // OR and AND yield a truth value, so their result is the binary b; the other forms write to
    // the free r.
    const char* result = c.gencons.find(" OR ") == 0 || c.gencons.find(" AND ") == 0 ? "b" : "r";
    setValue(o, s, result, c.result);
    expectNoError();
    EXPECT_FALSE(vn_solution_is_violated(s, g)) << "at the result " << c.result;
    // A binary is flipped to stay within 0 and 1: a result of 1 becomes 0, where adding one would
    // give 2. For r, a minimum of -3 is tried at -2.
    const double other = std::string(result) == "b" ? 1 - c.result : c.result + 1;
    setValue(o, s, result, other);
    expectNoError();
    EXPECT_TRUE(vn_solution_is_violated(s, g)) << "at " << other;
  }
  std::filesystem::remove(path);
}

}  // namespace mps_general_constraints_load_test
}  // namespace vorlan::test
