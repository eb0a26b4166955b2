// A gapLimit of 0 on LP files whose objective takes only integral values
// (integer columns with integral costs): the engine's bound, moved out by
// the feasibility tolerance (19.99998 for 20), is rounded to the integer on
// its valid side, so that the solve ends OPTIMAL with its bound at the
// optimum, as CBC proves these files. Where a cost is fractional or a column
// is a float, the bound is not rounded: it never passes the optimum. Each
// file is solved on 1 and 4 threads, at the defaults and with "ls" 0.
#include <gtest/gtest.h>

#include <string>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integral_objective_bound_solve_test {

struct BoundCase {
  const char* name;
  const char* text;
  bool maximize;
  double optimum;
  // Whether the objective takes only integral values, so that the proof at
  // a gap of 0 is owed.
  bool integral;
};

const BoundCase kCases[] = {
    {"covering of unbounded general integers",
     "Minimize\n obj: 5 x + 4 y + 3 z\nSubject To\n c1: 2 x + y + z >= 7\n c2: x + 3 y + 2 z >= 9\n"
     " c3: x + y + 4 z >= 5\nGeneral\n x y z\nEnd\n",
     false, 20, true},
    {"a big-M row of 1e6, maximised",
     "Maximize\n obj: 2 x - 150000 y\nSubject To\n c1: x - 1000000 y <= 0\n c2: x <= 400000\nBounds\n"
     " 0 <= x <= 1000000\nGeneral\n x\nBinary\n y\nEnd\n",
     true, 650000, true},
    {"negative costs maximised under a fractional side",
     "Maximize\n obj: - 3 x - 2 y\nSubject To\n c1: x + y >= 4.5\n c2: x - y <= 1\nGeneral\n x y\nEnd\n",
     true, -10, true},
    {"a cost of 0.5", "Minimize\n obj: 0.5 x + y\nSubject To\n c1: x + y >= 3\n c2: x <= 1\nGeneral\n x y\nEnd\n",
     false, 2.5, false},
    {"a float column beside an integer",
     "Minimize\n obj: x + z\nSubject To\n c1: x >= 1.5\n c2: z >= 0.25\nGeneral\n x\nEnd\n", false, 2.25, false},
};

struct Setting {
  int threads;
  bool localSearch;
};
constexpr Setting kSettings[] = {{1, true}, {1, false}, {4, true}, {4, false}};

class IntegralObjectiveBoundSolve : public ScratchFolderApiTest {};

TEST_F(IntegralObjectiveBoundSolve, AnIntegralObjectiveIsProvenAtAGapOfZeroAndNoOtherBoundIsRounded) {
  for (const BoundCase& c : kCases) {
    const std::string path = writeFile("model.lp", c.text).string();
    for (const Setting& s : kSettings) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << s.threads << " thread(s), "
                                        << (s.localSearch ? "defaults" : "\"ls\" 0"));
      OptimizerPtr o = createOptimizer();
      VnAttributes* p = vn_params(o.get());
      vn_attrs_set_bool(p, "useAdvancedFormats", true);
      vn_load_environment(o.get(), path.c_str());
      expectNoError();
      vn_attrs_set_double(p, "gapLimit", 0.0);
      if (!s.localSearch) vn_attrs_set_int(p, "ls", 0);
      // An owed proof ends the solve at once; the other files run to a
      // short limit and are judged on their bound.
      solveQuietly(o.get(), s.threads, c.integral ? kProofAllowance : 2);
      VnSolution* solution = vn_best_solution(o.get());
      const double bound = vn_solution_double_objective_bound(solution, 0);
      const double value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
      if (c.maximize) {
        EXPECT_GE(bound, c.optimum);
      } else {
        EXPECT_LE(bound, c.optimum);
      }
      if (c.integral) {
        EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
        EXPECT_EQ(value, c.optimum);
        EXPECT_EQ(bound, c.optimum);
      } else if (vn_solution_status(solution) == VN_SOLUTION_STATUS_OPTIMAL) {
        EXPECT_NEAR(value, c.optimum, 1e-6);
      }
    }
  }
}

}  // namespace integral_objective_bound_solve_test
}  // namespace vorlan::test
