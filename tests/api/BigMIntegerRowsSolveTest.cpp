// Big-M rows of integral big-Ms from 1e5 to 1e8 beside a general integer
// quantity, read from LP files: x - M y <= 0 (y binary), x capped by a row
// x <= C below the big-M and below 1e6, x's declared bound M. A binary within the
// integrality tolerance 1e-6 of 0 carries M * 1e-6 units of x through the
// row as written (a whole unit from M = 1e6 on); the presolve's
// strengthening brings M to the cap C, where the same binary carries less
// than a unit, and the claims stand. Maximized at a profit per unit less a
// fixed cost (the fixed-charge row x - 1000000 y <= 0 beside x <= 400000,
// optimum 650000, whose proof was withheld), or minimized beside a demand
// x1 + x2 >= D over two such quantities. Each case ends OPTIMAL at its
// optimum (from the closed form over the binaries' values, within the gap
// limit), its bound never past it, on 1 and 4 threads, with the local search
// and without. (A cap of 1e6 or more leaves the strengthened big-M carrying
// a unit: those claims stay withheld, as the oracle's family shows.)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace bigm_integer_rows_solve_test {

struct Case {
  // The quantities: their big-Ms, caps, unit profits (or costs) and fixed
  // costs; one quantity maximized, two minimized beside the demand.
  std::vector<std::int64_t> bigM;
  std::vector<std::int64_t> cap;
  std::vector<std::int64_t> unit;
  std::vector<std::int64_t> fixed;
  std::int64_t demand;  // 0: maximized, no demand
};

std::string lpText(const Case& c) {
  const std::size_t n = c.bigM.size();
  std::ostringstream lp;
  lp << (c.demand == 0 ? "Maximize" : "Minimize") << "\n obj:";
  for (std::size_t i = 0; i < n; ++i) {
    if (c.demand == 0) {
      lp << " + " << c.unit[i] << " x" << i << " - " << c.fixed[i] << " y" << i;
    } else {
      lp << " + " << c.unit[i] << " x" << i << " + " << c.fixed[i] << " y" << i;
    }
  }
  lp << "\nSubject To\n";
  for (std::size_t i = 0; i < n; ++i) {
    lp << " open" << i << ": x" << i << " - " << c.bigM[i] << " y" << i << " <= 0\n";
    lp << " cap" << i << ": x" << i << " <= " << c.cap[i] << "\n";
  }
  if (c.demand != 0) {
    lp << " demand:";
    for (std::size_t i = 0; i < n; ++i) lp << " + x" << i;
    lp << " >= " << c.demand << "\n";
  }
  lp << "Bounds\n";
  for (std::size_t i = 0; i < n; ++i) lp << " 0 <= x" << i << " <= " << c.bigM[i] << "\n";
  lp << "General\n";
  for (std::size_t i = 0; i < n; ++i) lp << " x" << i << "\n";
  lp << "Binary\n";
  for (std::size_t i = 0; i < n; ++i) lp << " y" << i << "\n";
  lp << "End\n";
  return lp.str();
}

// The optimum over every value of the binaries: the quantities of the open
// ones at their caps (maximized), or filling the demand cheapest first
// (minimized; every case is feasible).
std::int64_t optimum(const Case& c) {
  const std::size_t n = c.bigM.size();
  bool first = true;
  std::int64_t best = 0;
  for (std::uint32_t open = 0; open < (1u << n); ++open) {
    std::int64_t value = 0;
    if (c.demand == 0) {
      for (std::size_t i = 0; i < n; ++i) {
        if ((open >> i) & 1u) value += c.unit[i] * std::min(c.cap[i], c.bigM[i]) - c.fixed[i];
      }
    } else {
      std::vector<std::size_t> order;
      for (std::size_t i = 0; i < n; ++i) {
        if ((open >> i) & 1u) order.push_back(i);
      }
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return c.unit[a] < c.unit[b]; });
      std::int64_t left = c.demand;
      for (const std::size_t i : order) {
        const std::int64_t take = std::min(left, std::min(c.cap[i], c.bigM[i]));
        value += c.unit[i] * take + c.fixed[i];
        left -= take;
      }
      if (left > 0) continue;
    }
    if (first || (c.demand == 0 ? value > best : value < best)) best = value;
    first = false;
  }
  return best;
}

class BigMIntegerRows : public ScratchFolderApiTest {};

TEST_F(BigMIntegerRows, AreProvenOptimalAtTheirOptimum) {
  // Big-Ms from 1e5 to 1e8, each beside a cap below 1e6 (the binary's slip
  // at the cap short of a unit).
  const std::vector<Case> cases = {
      {{1000000}, {400000}, {2}, {150000}, 0},
      {{100000}, {40000}, {2}, {15000}, 0},
      {{10000000}, {900000}, {3}, {2000000}, 0},
      {{100000000}, {370000}, {1}, {90000}, 0},
      {{2500000}, {240000}, {5}, {1300000}, 0},  // opening does not pay: the optimum is 0
      {{1000000, 3000000}, {400000, 900000}, {3, 2}, {500000, 900000}, 1000000},
      {{50000000, 200000}, {450000, 150000}, {1, 4}, {300000, 10000}, 500000},
      {{100000000, 10000000}, {600000, 900000}, {2, 3}, {4000000, 1000000}, 500000},
  };
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const std::int64_t best = optimum(c);
    const std::string path = writeFile("bigm" + std::to_string(k) + ".lp", lpText(c)).string();
    for (const int threads : {1, 4}) {
      for (const bool localSearch : {true, false}) {
        SCOPED_TRACE("case " + std::to_string(k) + ", " + std::to_string(threads) + " threads, ls " +
                     (localSearch ? "on" : "0") + ":\n" + lpText(c));
        OptimizerPtr o = solveModelFile(path, threads, kProofAllowance, localSearch);
        VnSolution* solution = vn_best_solution(o.get());
        ASSERT_NE(solution, nullptr);
        EXPECT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL);
        // The objective of integers at integral costs is read as an integer.
        const int objective = vn_objective(o.get(), 0);
        const bool integral = vn_expr_type(o.get(), objective) == VN_TYPE_INT;
        const double value = integral ? static_cast<double>(vn_solution_int_value(solution, objective))
                                      : vn_solution_double_value(solution, objective);
        // The rows hold within the model's tolerance (a cap of 900000 reads
        // up to 900001.8): the value stands within the gap limit.
        const double gapLimit = vn_attrs_get_double(vn_params(o.get()), "gapLimit");
        EXPECT_LE(std::fabs(value - static_cast<double>(best)),
                  gapLimit * std::max({1.0, std::fabs(value), static_cast<double>(std::llabs(best))}));
        const double bound = integral ? static_cast<double>(vn_solution_int_objective_bound(solution, 0))
                                      : vn_solution_double_objective_bound(solution, 0);
        if (c.demand == 0) {
          EXPECT_GE(bound, static_cast<double>(best));
        } else {
          EXPECT_LE(bound, static_cast<double>(best));
        }
      }
    }
  }
}

}  // namespace bigm_integer_rows_solve_test
}  // namespace vorlan::test
