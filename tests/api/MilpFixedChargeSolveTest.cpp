// Fixed-charge models read from LP files are solved to their optimum: two
// facilities, each opened by a binary b_i at a fixed charge and shipping
// x_i in [0, capacity] at a unit cost, tied by the big-M row x_i - M b_i <=
// 0, the first with a least shipment x1 - 2 b1 >= 0, and one demand x1 + x2
// >= D. Opening facility 2 alone costs 40 + 9 D, facility 1 alone 53 + 3
// max(2, D). Big-Ms from 1e4 to 1e7 beside demands from 0.1 to 10, on 1 and
// 4 threads, at the defaults and with "ls" 0: the solve ends OPTIMAL at the
// optimum, computed by enumerating the binaries (the LP of each is a
// continuous knapsack, filled from its least shipments cheapest first), and
// its bound never passes it. The presolve strengthened the big-M of 1e6
// beside D = 0.89 to the reach of x2, and the LP/MIP library's
// mixed-integer rounding, which reads a variable bound's right-hand side
// below 1e-6 as 0, read the strengthened row short of that reach by the
// row's window: its cut left out the optimum 48.01 for 59.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace milp_fixed_charge_solve_test {

struct Facility {
  double fixed;
  double unit;
  double capacity;
  double least;
};

// The file's facilities: 1 (53, 3, up to 24, at least 2), 2 (40, 9, up to 36).
const std::vector<Facility> kFacilities = {{53, 3, 24, 2}, {40, 9, 36, 0}};

std::string number(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

std::string fixedChargeLp(double bigM, double demand) {
  std::ostringstream lp;
  lp << "Minimize\n cost:";
  for (std::size_t i = 0; i < kFacilities.size(); ++i) {
    lp << " + " << number(kFacilities[i].fixed) << " b" << i + 1 << " + " << number(kFacilities[i].unit) << " x" << i + 1;
  }
  lp << "\nSubject To\n demand:";
  for (std::size_t i = 0; i < kFacilities.size(); ++i) lp << (i == 0 ? " " : " + ") << "x" << i + 1;
  lp << " >= " << number(demand) << "\n";
  for (std::size_t i = 0; i < kFacilities.size(); ++i) {
    lp << " open" << i + 1 << ": x" << i + 1 << " - " << number(bigM) << " b" << i + 1 << " <= 0\n";
    if (kFacilities[i].least > 0) {
      lp << " least" << i + 1 << ": x" << i + 1 << " - " << number(kFacilities[i].least) << " b" << i + 1 << " >= 0\n";
    }
  }
  lp << "Bounds\n";
  for (std::size_t i = 0; i < kFacilities.size(); ++i) {
    lp << " 0 <= x" << i + 1 << " <= " << number(kFacilities[i].capacity) << "\n";
  }
  lp << "Binary\n";
  for (std::size_t i = 0; i < kFacilities.size(); ++i) lp << " b" << i + 1 << "\n";
  lp << "End\n";
  return lp.str();
}

// The optimum over every set of open facilities: each ships its least, the
// rest of the demand goes to the cheapest open ones within min(capacity, M).
double optimum(double bigM, double demand) {
  double best = std::numeric_limits<double>::infinity();
  const std::size_t n = kFacilities.size();
  for (unsigned open = 1; open < (1u << n); ++open) {
    double cost = 0;
    double shipped = 0;
    bool feasible = true;
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i) {
      if ((open >> i & 1u) == 0) continue;
      const Facility& f = kFacilities[i];
      if (f.least > std::min(f.capacity, bigM)) feasible = false;
      cost += f.fixed + f.unit * f.least;
      shipped += f.least;
      order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) { return kFacilities[a].unit < kFacilities[b].unit; });
    for (const std::size_t i : order) {
      const Facility& f = kFacilities[i];
      const double more = std::min(std::max(0.0, demand - shipped), std::min(f.capacity, bigM) - f.least);
      cost += f.unit * more;
      shipped += more;
    }
    if (feasible && shipped >= demand) best = std::min(best, cost);
  }
  return best;
}

class MilpFixedChargeSolveTest : public ScratchFolderApiTest {};

TEST_F(MilpFixedChargeSolveTest, BigMsBesideSmallDemandsAreSolvedToTheOptimum) {
  const double bigMs[] = {1e4, 1e5, 1e6, 1e7};
  const double demands[] = {0.1, 0.5, 0.89, 1, 2.5, 5, 10};
  // Far above what a model of four columns takes.
  constexpr int kTimeLimit = 60;
  for (const double bigM : bigMs) {
    for (const double demand : demands) {
      const std::string text = fixedChargeLp(bigM, demand);
      const std::string path = writeFile("fixed_charge.lp", text).string();
      const double best = optimum(bigM, demand);
      for (const int threads : {1, 4}) {
        for (const bool localSearch : {true, false}) {
          SCOPED_TRACE("M = " + number(bigM) + ", D = " + number(demand) + ", " + std::to_string(threads) +
                       " threads, " + (localSearch ? "defaults" : "\"ls\" 0") + ", optimum " + number(best) + ":\n" +
                       text);
          OptimizerPtr o = solveModelFile(path, threads, kTimeLimit, localSearch);
          VnSolution* solution = vn_best_solution(o.get());
          ASSERT_NE(solution, nullptr);
          EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
          const double value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
          const double bound = vn_solution_double_objective_bound(solution, 0);
          const double scale = std::max(1.0, best);
          // The value may sit on the far edge of the rows' windows (2e-6
          // relative), never farther; the bound covers the optimum.
          EXPECT_NEAR(value, best, 1e-5 * scale);
          EXPECT_LE(bound, best + 1e-12 * scale);
        }
      }
    }
  }
}

}  // namespace milp_fixed_charge_solve_test
}  // namespace vorlan::test
