// Terms with two signs in LP files ("+ -9 y", "- -9 y", "+ - 9 y"), in the
// objective and in a constraint, loaded through vn_load_environment and
// solved: the optimum is the one of the model read with the operator's sign
// times the coefficient's. Where the CBC command line is installed and
// reads the term the same way (it takes "-9" after a '-' for a variable
// name), it solves the same file and its optimum must agree.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/CbcCommandLine.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace lp_signed_terms_solve_test {

struct SignedCase {
  const char* label;
  const char* objective;   // minimised, over x, y in [0, 10]
  const char* constraint;  // with x + y <= 4 in every case
  double optimum;
  bool cbcReadsItSo;
};

void PrintTo(const SignedCase& c, std::ostream* os) { *os << c.label; }

std::string lpText(const SignedCase& c) {
  return std::string("Minimize\n obj: ") + c.objective + "\nSubject To\n c1: x + y <= 4\n c2: " + c.constraint +
         "\nBounds\n 0 <= x <= 10\n 0 <= y <= 10\nEnd\n";
}

class LpSignedTermsSolveTest : public ApiTest, public ::testing::WithParamInterface<SignedCase> {
protected:
  void SetUp() override {
    ApiTest::SetUp();
    folder_ = std::filesystem::temp_directory_path() /
              ("vorlan-lp-signs-" + std::to_string(getpid()) + "-" + GetParam().label);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ApiTest::TearDown();
  }
  std::filesystem::path folder_;
};

TEST_P(LpSignedTermsSolveTest, TheOptimumIsTheOneOfTheSignedReading) {
  const SignedCase& c = GetParam();
  const std::filesystem::path model = folder_ / "model.lp";
  {
    std::ofstream out(model, std::ios::binary);
    out << lpText(c);
  }
  OptimizerPtr o = createOptimizer();
  VnAttributes* parameters = vn_params(o.get());
  vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
  vn_load_environment(o.get(), model.c_str());
  expectNoError();
  ASSERT_EQ(vn_nb_decisions(o.get()), 2) << lpText(c);
  vn_attrs_set_int(parameters, "verbosity", 0);
  vn_attrs_set_int(parameters, "nbThreads", 1);
  vn_attrs_set_int(parameters, "timeLimit", 20);
  vn_solve(o.get());
  expectNoError();
  VnSolution* solution = vn_best_solution(o.get());
  ASSERT_NE(solution, nullptr);
  const VnSolutionStatus status = vn_solution_status(solution);
  EXPECT_TRUE(status == VN_SOLUTION_STATUS_OPTIMAL || status == VN_SOLUTION_STATUS_FEASIBLE) << lpText(c);
  EXPECT_NEAR(vn_solution_double_value(solution, vn_objective(o.get(), 0)), c.optimum, 1e-4) << lpText(c);

  if (!cbc_command_line::installed()) GTEST_SKIP() << "the cbc command line is not installed";
  if (!c.cbcReadsItSo) return;
  const cbc_command_line::Answer cbc = cbc_command_line::solve(folder_, model);
  EXPECT_NEAR(cbc.objective, c.optimum, 1e-6) << lpText(c) << cbc.output;
}

// The optima by hand: minimise over the box with x + y <= 4 and c2.
INSTANTIATE_TEST_SUITE_P(
    Terms, LpSignedTermsSolveTest,
    ::testing::Values(
        // -9 y: y = 4 (c2 x - y <= 4 holds), objective -36.
        SignedCase{"plusMinusGluedInObjective", "x + -9 y", "x - y <= 4", -36, true},
        SignedCase{"plusMinusApartInObjective", "x + - 9 y", "x - y <= 4", -36, true},
        // +9 y: everything at 0.
        SignedCase{"minusMinusInObjective", "x - -9 y", "x - y <= 4", 0, false},
        // c2: x - 2 y >= 1 puts x at 1 with y at 0.
        SignedCase{"plusMinusGluedInConstraint", "x + y", "x + -2 y >= 1", 1, true},
        SignedCase{"plusMinusApartInConstraint", "x + y", "x + - 2 y >= 1", 1, true},
        // c2: x + 2 y >= 2 is cheapest at y = 1.
        SignedCase{"minusMinusInConstraint", "x + y", "x - -2 y >= 2", 1, false}),
    [](const ::testing::TestParamInfo<SignedCase>& info) { return std::string(info.param.label); });

}  // namespace lp_signed_terms_solve_test
}  // namespace vorlan::test
