// Saving and loading an environment through libvorlan.so: the checks of the
// two exports, file errors recorded with the file code, a whole environment
// carried through every file format (binary versions 1 to 3 and text,
// plain and gzip-compressed) into a fresh optimizer, and the dump file a
// solve writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "api/ApiTestSupport.h"
#include "api/SolveTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace environment_exports_test {

static_assert(std::is_same_v<decltype(&vn_save_environment), void (*)(VnOptimizer*, const char*)>);
static_assert(std::is_same_v<decltype(&vn_load_environment), void (*)(VnOptimizer*, const char*)>);

constexpr const char* kEmptyFilename = "Argument filename cannot be an empty string.";

class EnvironmentExportsTest : public ScratchFolderApiTest {};

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios_base::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t bitsOf(double x) {
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

std::string text(int (*get)(VnAttributes*, char*, int), VnAttributes* attrs) {
  std::string buffer(static_cast<std::size_t>(get(attrs, nullptr, 0)) + 1, '\0');
  get(attrs, buffer.data(), static_cast<int>(buffer.size()));
  buffer.pop_back();
  return buffer;
}

std::string nameOf(VnOptimizer* o, int e) {
  std::string buffer(static_cast<std::size_t>(vn_expr_name(o, e, nullptr, 0)) + 1, '\0');
  vn_expr_name(o, e, buffer.data(), static_cast<int>(buffer.size()));
  buffer.pop_back();
  return buffer;
}

// A model with every decision kind, the constants 0, 1, 2, 0.1, -0.0 and
// 1e300 (the interface refuses NaN and infinite constants), integer, 0/1, double and empty arrays, names
// with quotes, backslashes, newlines and UTF-8, a constraint and both
// objective directions; closed, with two phases (the second disabled),
// parameters set and decision values given (the touched set).
void buildEnvironment(VnOptimizer* o) {
  VnAttributes* params = vn_params(o);
  vn_attrs_set_int(params, "verbosity", 0);
  vn_attrs_set_int(params, "timeLimit", 30);
  vn_attrs_set_int(params, "seed", 5);
  const int zero = vn_create_int_constant(o, 0);
  vn_create_int_constant(o, 1);
  const int two = vn_create_int_constant(o, 2);
  const int ten = vn_create_int_constant(o, 10);
  const int tenth = vn_create_double_constant(o, 0.1);
  vn_create_double_constant(o, -0.0);
  const int huge = vn_create_double_constant(o, 1e300);
  const int64_t ints[] = {2, -7, 5};
  const int64_t bits[] = {0, 1, 1};
  const double doubles[] = {0.5, -0.0, 1e-310};
  const int intArray = vn_create_int_const_array(o, ints, 3);
  vn_create_int_const_array(o, bits, 3);
  vn_create_double_const_array(o, doubles, 3);
  vn_create_int_const_array(o, nullptr, 0);
  vn_create_double_const_array(o, nullptr, 0);

  const int b = vn_create_expression(o, VN_OPERATOR_BOOL);
  const int i = vn_create_expression_2(o, VN_OPERATOR_INT, zero, ten);
  const int f = vn_create_expression_2(o, VN_OPERATOR_FLOAT, tenth, huge);
  vn_create_expression_2(o, VN_OPERATOR_INTERVAL, zero, ten);
  vn_create_expression_1(o, VN_OPERATOR_LIST, ten);
  vn_create_expression_1(o, VN_OPERATOR_SET, ten);
  const int sum = vn_create_expression_3(o, VN_OPERATOR_SUM, b, i, two);
  const int at = vn_create_expression_2(o, VN_OPERATOR_AT, intArray, i);
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, sum, ten));
  vn_add_objective(o, vn_create_expression_2(o, VN_OPERATOR_PROD, f, at), VN_OBJECTIVE_MAXIMIZE);
  vn_add_objective(o, sum, VN_OBJECTIVE_MINIMIZE);
  vn_expr_set_name(o, b, "say \"hi\"");
  vn_expr_set_name(o, i, "back\\slash");
  vn_expr_set_name(o, f, "two\nlines");
  vn_expr_set_name(o, sum, "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");

  vn_close(o);
  vn_attrs_set_int(vn_phase_params(vn_add_phase(o)), "timeLimit", 12);
  vn_attrs_set_bool(vn_phase_params(vn_add_phase(o)), "enabled", false);
  VnSolution* solution = vn_best_solution(o);
  vn_solution_set_int_value(solution, b, 1);
  vn_solution_set_int_value(solution, i, 7);
  vn_solution_set_double_value(solution, f, 0.25);
}

// What the C interface shows of an optimizer's environment: every
// expression (operator, type, operands, name, roles, and for a constant its
// value's bits), the objective directions, the phases, the parameters and
// the values of the decisions.
std::string snapshot(VnOptimizer* o) {
  std::string s;
  VnSolution* solution = vn_best_solution(o);
  for (int e = 0; e < vn_nb_expressions(o); ++e) {
    const int type = vn_expr_type(o, e);
    s += std::to_string(e) + ": op " + std::to_string(vn_expr_operator(o, e)) + " type " + std::to_string(type) +
         " name '" + nameOf(o, e) + "' roles " + std::to_string(vn_expr_is_decision(o, e)) +
         std::to_string(vn_expr_is_constraint(o, e)) + std::to_string(vn_expr_is_objective(o, e)) + " operands";
    for (int j = 0; j < vn_expr_nb_operands(o, e); ++j) s += " " + std::to_string(vn_expr_operand(o, e, j));
    const bool valued = vn_expr_operator(o, e) == VN_OPERATOR_CONST || vn_expr_is_decision(o, e);
    if (valued && type == VN_TYPE_DOUBLE) {
      s += " value " + std::to_string(bitsOf(vn_solution_double_value(solution, e)));
    } else if (valued && (type == VN_TYPE_BOOL || type == VN_TYPE_INT)) {
      s += " value " + std::to_string(vn_solution_int_value(solution, e));
    }
    s += "\n";
  }
  for (int p = 0; p < vn_nb_objectives(o); ++p) {
    s += "objective " + std::to_string(vn_objective(o, p)) + " " + std::to_string(vn_objective_direction(o, p)) + "\n";
  }
  for (int p = 0; p < vn_nb_phases(o); ++p) s += text(vn_attrs_to_string, vn_phase_params(vn_phase(o, p))) + "\n";
  s += text(vn_attrs_to_string, vn_params(o));
  return s;
}

TEST_F(EnvironmentExportsTest, ExportsCheckTheirArgumentsFirst) {
  OptimizerPtr o = createOptimizer();
  for (const char* function : {"vn_save_environment", "vn_load_environment"}) {
    SCOPED_TRACE(function);
    const auto call = [&](VnOptimizer* optimizer, const char* filename) {
      if (std::strcmp(function, "vn_save_environment") == 0) {
        vn_save_environment(optimizer, filename);
      } else {
        vn_load_environment(optimizer, filename);
      }
    };
    call(nullptr, "model.vnb");
    expectError(VN_ERROR_API, kOptimizerNull, function);
    call(o.get(), nullptr);
    expectError(VN_ERROR_API, kEmptyFilename, function);
    call(o.get(), "");
    expectError(VN_ERROR_API, kEmptyFilename, function);
  }
  vn_create_int_constant(o.get(), 3);
  vn_load_environment(o.get(), file("model.vnb").c_str());
  expectError(VN_ERROR_API, "Cannot load the given environment. The current model must be empty.",
              "vn_load_environment");
}

TEST_F(EnvironmentExportsTest, FileFailuresAreRecordedWithTheFileCode) {
  OptimizerPtr o = createOptimizer();
  const std::string missing = file("missing.vnb");
  vn_load_environment(o.get(), missing.c_str());
  expectError(VN_ERROR_FILE, "Cannot open file [" + missing + "]", "vn_load_environment");
  vn_save_environment(o.get(), "model.txt");
  expectError(VN_ERROR_FILE, "The output file format is not recognized for [model.txt]", "vn_save_environment");
  vn_save_environment(o.get(), "model.cvm");
  expectError(VN_ERROR_FILE,
              "CVM files are not supported anymore: please use Vorlan formalism for a better experience.",
              "vn_save_environment");
}

// Every file format, plain and compressed: the fresh optimizer shows the
// same environment and saves the same bytes again.
TEST_F(EnvironmentExportsTest, EnvironmentRoundTripsThroughEveryFormat) {
  struct Format {
    const char* name;
    const char* extension;
    int version;  // 0: the text format
  };
  const std::vector<Format> formats = {
      {"version 1", "vnb", 1}, {"version 2", "vnb", 2}, {"version 3", "cvb", 3}, {"text", "cvm", 0}};
  for (const Format& format : formats) {
    for (const char* compression : {"", ".gz"}) {
      SCOPED_TRACE(std::string(format.name) + compression);
      // Settings of the saving side: the version written and whether the
      // text format may be used.
      const auto configure = [&](VnOptimizer* optimizer) {
        if (format.version != 0) vn_attrs_set_int(vn_params(optimizer), "cvbVersion", format.version);
        vn_attrs_set_bool(vn_params(optimizer), "useAdvancedFormats", format.version == 0);
      };
      OptimizerPtr original = createOptimizer();
      buildEnvironment(original.get());
      expectNoError();
      configure(original.get());
      const std::string path = file(std::string("env.") + format.extension + compression);
      vn_save_environment(original.get(), path.c_str());
      expectNoError();

      OptimizerPtr loaded = createOptimizer();
      configure(loaded.get());
      vn_load_environment(loaded.get(), path.c_str());
      expectNoError();
      EXPECT_TRUE(vn_is_closed(loaded.get()));
      const std::string expected = snapshot(original.get());
      EXPECT_NE(expected.find("name 'two\nlines'"), std::string::npos) << expected;
      EXPECT_EQ(snapshot(loaded.get()), expected);

      const std::string again = file(std::string("again.") + format.extension + compression);
      vn_save_environment(loaded.get(), again.c_str());
      expectNoError();
      EXPECT_EQ(readBytes(again), readBytes(path));
    }
  }
}

// A solve writes "dumpFile" before it searches; the file loads.
TEST_F(EnvironmentExportsTest, SolveWritesTheDumpFile) {
  OptimizerPtr o = createOptimizer();
  buildSmallKnapsack(o.get());
  const std::string path = file("dump.vnb.gz");
  vn_attrs_set_string(vn_params(o.get()), "dumpFile", path.c_str());
  vn_close(o.get());
  vn_solve(o.get());
  expectNoError();

  OptimizerPtr loaded = createOptimizer();
  vn_load_environment(loaded.get(), path.c_str());
  expectNoError();
  EXPECT_EQ(vn_nb_expressions(loaded.get()), vn_nb_expressions(o.get()));
  EXPECT_EQ(vn_nb_objectives(loaded.get()), 1);
}

}  // namespace
}  // namespace vorlan::test
