// Linear models with integers read from LP files are answered at an exact
// point: the vertex of the model's own rows for the integers of the
// optimum, never a point on the far edge of the model's comparison
// tolerance that looks better by what the tolerance allows (which the
// mixed-integer engine's widened rows and the local search both find).
// The production plan of the lpfile example (optimum 231, at 10 hours of
// overtime, which the assembly row binds) and random mixed-integer
// programs against the CBC command line, which solves the same files
// (its solution file prints eight decimals).
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/CbcCommandLine.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace milp_exact_point_solve_test {

// examples/data/production.lp.
constexpr const char* kProductionLp =
    "Maximize\n"
    " profit: 12 chairs + 20 tables + 18 desks - 30 rent - 2.5 overtime\n"
    "Subject To\n"
    " assembly: 2 chairs + 4 tables + 3 desks - overtime <= 40\n"
    " finishing: 3 chairs + 2 tables + 4 desks - 20 rent <= 30\n"
    " wood: 4 chairs + 6 tables + 5 desks <= 80\n"
    "Bounds\n"
    " 0 <= overtime <= 10\n"
    " desks <= 6\n"
    "Binary\n"
    " rent\n"
    "General\n"
    " chairs tables desks\n"
    "End\n";

double relativeGap(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::max(std::fabs(a), std::fabs(b))); }

class MilpExactPointSolveTest : public ScratchFolderApiTest {
protected:
  // Solves the LP file on `threads` threads; the objective, and the value
  // of the decision `name` when one is given (NaN otherwise).
  static std::pair<double, double> solve(const std::filesystem::path& model, int threads, const char* name) {
    OptimizerPtr o = solveModelFile(model.string(), threads, 30);
    VnSolution* solution = vn_best_solution(o.get());
    if (solution == nullptr) {
      ADD_FAILURE() << "no solution";
      return {std::nan(""), std::nan("")};
    }
    EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
    const double objective = vn_solution_double_value(solution, vn_objective(o.get(), 0));
    double value = std::nan("");
    for (int i = 0; name != nullptr && i < vn_nb_decisions(o.get()); ++i) {
      const int decision = vn_decision(o.get(), i);
      char text[64] = {};
      vn_expr_name(o.get(), decision, text, static_cast<int>(sizeof text));
      if (std::string(text) == name) value = vn_solution_double_value(solution, decision);
    }
    return {objective, value};
  }
};

// The local search and the mixed-integer engine both reach 231.0002 with
// 9.99992 hours of overtime (the assembly row at 40.00008); the answer is
// the vertex, in every run and on every thread count.
TEST_F(MilpExactPointSolveTest, TheProductionPlanIsAnsweredAtItsVertex) {
  const std::filesystem::path model = writeFile("production.lp", kProductionLp);
  for (const int threads : {1, 2, 4}) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(::testing::Message() << threads << " thread(s), run " << run);
      const auto [objective, overtime] = solve(model, threads, "overtime");
      EXPECT_LE(relativeGap(objective, 231.0), 1e-12) << objective;
      EXPECT_LE(std::fabs(overtime - 10.0), 1e-9) << overtime;
    }
  }
}

TEST_F(MilpExactPointSolveTest, RandomMilpsAreAnsweredAtCbcsOptimum) {
  if (!cbc_command_line::installed()) GTEST_SKIP() << "the CBC command line is not installed";
  for (unsigned seed = 0; seed < 4; ++seed) {
    const std::string text = cbc_command_line::randomBoxedLp(20270102u + seed, 8, 12, true);
    const std::filesystem::path model = writeFile("milp" + std::to_string(seed) + ".lp", text);
    const cbc_command_line::Answer cbc = cbc_command_line::solve(folder_, model);
    ASSERT_FALSE(std::isnan(cbc.objective)) << text << cbc.output;
    for (const int threads : {1, 2}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << ", " << threads << " thread(s)");
      const double objective = solve(model, threads, nullptr).first;
      // CBC's eight decimals; a point on the tolerance's edge is about
      // 1e-6 relative above the optimum.
      EXPECT_LE(relativeGap(objective, cbc.objective), 1e-8) << text << "\nCBC: " << cbc.objective;
    }
  }
}

}  // namespace milp_exact_point_solve_test
}  // namespace vorlan::test
