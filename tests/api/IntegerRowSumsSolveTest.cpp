// Rows of integer columns with integral coefficients, read from LP files:
// the sum each row compares goes into the model as a column of its own, an
// implied integer, which the presolve removes again, keeping the row's
// bounds as rows of the columns themselves. The LP/MIP library then reads
// each row's slack as whole, as its cut separators need.
//
// - The cutting stock of the ordinary models bench (3 items, 15 patterns,
//   general integers without upper bounds): its root bound 18445 stayed
//   through a million nodes of the library's search while the sums went to
//   it as continuous columns; over the rows themselves its Gomory cuts
//   close the gap to the optimum 18448 at the root. Counted in the
//   library's nodes under a node limit, not in time.
// - Random models of general integers without upper bounds (or with some),
//   positive costs, rows of both signs compared at >=, <=, = or both ends
//   of a range, their coefficients multiples of a common factor, built
//   around a point they hold: OPTIMAL at the optimum that an enumeration
//   of every point of no greater cost finds, on 1 and 4 threads, with and
//   without the local search.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace integer_row_sums_solve_test {

using Outcome = FileSolveOutcome;

// Minimisations: OPTIMAL within the gap limit of `optimum`, the bound at or
// below it.
void expectProven(const Outcome& out, double optimum) {
  EXPECT_EQ(out.status, VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_NEAR(out.value, optimum, 1e-4 * std::max(1.0, std::fabs(optimum)));
  EXPECT_LE(out.bound, optimum + 1e-9 * std::max(1.0, std::fabs(optimum)));
}

// The bench's cutting_3 as it wrote it: the trim loss plus one per roll
// as the cost, five of its patterns alike (2, 1, 1 at 50) and three more
// pairs alike.
const char* const kCuttingStock =
    "Minimize\n obj: + 80 p0 + 75 p1 + 123 p2 + 77 p3 + 50 p4 + 22 p5 + 76 p6 + 77 p7\n"
    "   + 22 p8 + 76 p9 + 50 p10 + 50 p11 + 50 p12 + 49 p13 + 50 p14\nSubject To\n"
    " item_0: + 5 p0 + 2 p3 + 2 p4 + 1 p5 + 1 p6 + 2 p7 + 1 p8 + 1 p9\n"
    "   + 2 p10 + 2 p11 + 2 p12 + 1 p13 + 2 p14 >= 739\n"
    " item_1: + 5 p1 + 3 p3 + 1 p4 + 4 p6 + 3 p7 + 4 p9 + 1 p10 + 1 p11\n"
    "   + 1 p12 + 2 p13 + 1 p14 >= 425\n"
    " item_2: + 2 p2 + 1 p4 + 2 p5 + 2 p8 + 1 p10 + 1 p11 + 1 p12 + 1 p13\n"
    "   + 1 p14 >= 82\n"
    "General\n p0 p1 p2 p3 p4 p5 p6 p7 p8 p9 p10 p11 p12 p13 p14\nEnd\n";

// The library's nodes a run may take ("nodeLimit"). The search over
// continuous sums passed it with the root's bound where it was, and the
// solve ended FEASIBLE after 8e5 nodes.
constexpr int kNodeLimit = 50000;

class IntegerRowSumsSolveTest : public ScratchFolderApiTest {};

TEST_F(IntegerRowSumsSolveTest, TheBenchsCuttingStockIsProvenAtTheRoot) {
  const std::string path = writeFile("cutting.lp", kCuttingStock).string();
  for (const bool localSearch : {false, true}) {
    for (const int threads : {1, 4}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, ls " + std::to_string(localSearch));
      OptimizerPtr o = createOptimizer();
      VnAttributes* parameters = vn_params(o.get());
      vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
      vn_load_environment(o.get(), path.c_str());
      expectNoError();
      if (!localSearch) vn_attrs_set_int(parameters, "ls", 0);
      vn_attrs_set_int(parameters, "nodeLimit", kNodeLimit);
      solveQuietly(o.get(), threads, kProofAllowance);
      VnSolution* solution = vn_best_solution(o.get());
      Outcome out;
      out.status = vn_solution_status(solution);
      out.value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
      out.bound = vn_solution_double_objective_bound(solution, 0);
      expectProven(out, 18448.0);
      VnAttributes* stats = vn_stats(o.get());
      // Each row's sum was removed, its bound kept as a row.
      EXPECT_EQ(vn_attrs_get_llong(stats, "minlp.presolve.nslack"), 3);
      EXPECT_LT(vn_attrs_get_llong(stats, "minlp.mip.bb.nodes"), kNodeLimit);
    }
  }
}

// Columns x_j >= 0 of costs c_j in [2, 9], each without an upper bound or,
// one in six, bounded at or above the point's value; rows a x (op) b
// with a = k a' for a common factor k in {1, 2, 3} and a' in [-4, 5],
// compared at >=, <=, = or both ends of a range, b set from the activity of
// a drawn point x* of [0, 3]^n (not 0) so that x* holds every row.
struct RandomRows {
  std::string text;
  double optimum;
};

RandomRows randomRows(std::uint32_t seed) {
  std::mt19937 rng(seed);
  const auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int n = draw(3, 5);
  const int m = draw(1, 4);
  std::vector<int> c(n), point(n), upper(n, -1);
  for (int j = 0; j < n; ++j) {
    c[j] = draw(2, 9);
    point[j] = draw(0, 3);
  }
  point[static_cast<std::size_t>(draw(0, n - 1))] = draw(1, 3);
  for (int j = 0; j < n; ++j) {
    if (draw(0, 5) == 0) upper[j] = point[j] + draw(0, 4);
  }
  enum Kind { kAtLeast, kAtMost, kEqual, kRange };
  std::vector<Kind> kind(m);
  std::vector<std::vector<int>> a(m, std::vector<int>(n));
  std::vector<long> lo(m), hi(m);
  for (int i = 0; i < m; ++i) {
    const int factor = draw(1, 3);
    for (int j = 0; j < n; ++j) a[i][j] = draw(0, 2) == 0 ? 0 : factor * draw(-4, 5);
    a[i][static_cast<std::size_t>(draw(0, n - 1))] = factor * draw(1, 5);
    long activity = 0;
    for (int j = 0; j < n; ++j) activity += static_cast<long>(a[i][j]) * point[j];
    kind[i] = static_cast<Kind>(draw(0, 3));
    lo[i] = activity - draw(0, 4);
    hi[i] = activity + draw(0, 4);
    if (kind[i] == kEqual) lo[i] = hi[i] = activity;
  }
  const auto holds = [&](const std::vector<int>& x) {
    for (int i = 0; i < m; ++i) {
      long sum = 0;
      for (int j = 0; j < n; ++j) sum += static_cast<long>(a[i][j]) * x[j];
      if (kind[i] != kAtMost && sum < lo[i]) return false;
      if (kind[i] != kAtLeast && sum > hi[i]) return false;
    }
    return true;
  };
  // Every point better than x* costs no more than c x*, which bounds each
  // column through its positive cost: the points of that cost are
  // enumerated column by column.
  long reached = 0;
  for (int j = 0; j < n; ++j) reached += static_cast<long>(c[j]) * point[j];
  // x* is among them.
  long optimum = std::numeric_limits<long>::max();
  std::vector<int> x(n, 0);
  const std::function<void(int, long)> visit = [&](int j, long left) {
    if (j == n) {
      if (holds(x)) optimum = std::min(optimum, reached - left);
      return;
    }
    const long top = upper[j] >= 0 ? std::min<long>(upper[j], left / c[j]) : left / c[j];
    for (long v = 0; v <= top; ++v) {
      x[j] = static_cast<int>(v);
      visit(j + 1, left - v * c[j]);
    }
    x[j] = 0;
  };
  visit(0, reached);
  std::ostringstream lp;
  lp << "Minimize\n obj:";
  for (int j = 0; j < n; ++j) lp << " + " << c[j] << " x" << j;
  lp << "\nSubject To\n";
  for (int i = 0; i < m; ++i) {
    std::ostringstream terms;
    for (int j = 0; j < n; ++j) {
      if (a[i][j] != 0) terms << (a[i][j] < 0 ? " - " : " + ") << std::abs(a[i][j]) << " x" << j;
    }
    lp << " r" << i << ":";
    switch (kind[i]) {
      case kAtLeast: lp << terms.str() << " >= " << lo[i]; break;
      case kAtMost: lp << terms.str() << " <= " << hi[i]; break;
      case kEqual: lp << terms.str() << " = " << lo[i]; break;
      case kRange: lp << " " << lo[i] << " <=" << terms.str() << " <= " << hi[i]; break;
    }
    lp << "\n";
  }
  bool bounded = false;
  for (int j = 0; j < n; ++j) bounded = bounded || upper[j] >= 0;
  if (bounded) {
    lp << "Bounds\n";
    for (int j = 0; j < n; ++j) {
      if (upper[j] >= 0) lp << " x" << j << " <= " << upper[j] << "\n";
    }
  }
  lp << "General\n";
  for (int j = 0; j < n; ++j) lp << " x" << j;
  lp << "\nEnd\n";
  return RandomRows{lp.str(), static_cast<double>(optimum)};
}

TEST_F(IntegerRowSumsSolveTest, RandomRowsOfIntegersAreProvenAtTheEnumeratedOptimum) {
  for (std::uint32_t seed = 1; seed <= 120; ++seed) {
    const RandomRows model = randomRows(seed);
    const std::string path = writeFile("rows" + std::to_string(seed) + ".lp", model.text).string();
    for (const int threads : {1, 4}) {
      const bool localSearch = (seed + static_cast<std::uint32_t>(threads)) % 2 == 0;
      SCOPED_TRACE("seed " + std::to_string(seed) + " on " + std::to_string(threads) + " threads, ls " +
                   std::to_string(localSearch) + ", optimum " + std::to_string(model.optimum) + "\n" +
                   model.text);
      expectProven(solveModelFileOutcome(path, threads, localSearch), model.optimum);
    }
  }
}

}  // namespace integer_row_sums_solve_test
}  // namespace vorlan::test
