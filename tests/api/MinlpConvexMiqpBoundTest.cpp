// The mixed-integer engine on a small convex MIQP, through the C interface:
//   x, y int in [0, 10], z float in [0, 10],
//   x + y + z >= 6.5, 2x + y <= 12,
//   minimise (x - 2.3)^2 + (y - 3.7)^2 + xy + 3z^2.
// Its optimum is 8.93 at (2, 4, 0.5). The continuous relaxation's optimum,
// computed here by an exact active-set enumeration of the strictly convex
// quadratic program, is what the root relaxation of the quadratic search
// bounds the objective by: the published bound reaches it within 1e-3 (the
// interior-point bound of the convexified relaxation is not exact; the linear
// relaxation alone bounds nothing) and never passes the integer optimum, with the
// default engines and with the mixed-integer engine beside no local search,
// on one and on four threads, with the interior-point and with the
// augmented-Lagrangian dual solver ("dualSolver" 0).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "api/ApiTestSupport.h"
#include "api/SolveLogLines.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace minlp_convex_miqp_bound_test {

using Point = std::array<double, 3>;

double objective(const Point& p) {
  const double x = p[0], y = p[1], z = p[2];
  return (x - 2.3) * (x - 2.3) + (y - 3.7) * (y - 3.7) + x * y + 3.0 * z * z;
}

// Rows a.p >= b of the continuous relaxation (bounds included).
struct Row {
  Point a;
  double b;
};
constexpr Row kRows[] = {
    {{1, 1, 1}, 6.5}, {{-2, -1, 0}, -12}, {{1, 0, 0}, 0}, {{0, 1, 0}, 0},
    {{0, 0, 1}, 0},   {{-1, 0, 0}, -10},  {{0, -1, 0}, -10}, {{0, 0, -1}, -10},
};

bool feasible(const Point& p) {
  for (const Row& r : kRows) {
    if (r.a[0] * p[0] + r.a[1] * p[1] + r.a[2] * p[2] < r.b - 1e-9) return false;
  }
  return true;
}

// Solves the linear system M u = r of size n (Gaussian elimination with
// partial pivoting); false when singular.
template <int N>
bool solveSystem(std::array<std::array<double, N>, N> m, std::array<double, N> r, int n, std::array<double, N>& u) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int i = c + 1; i < n; ++i) {
      if (std::fabs(m[i][c]) > std::fabs(m[pivot][c])) pivot = i;
    }
    if (std::fabs(m[pivot][c]) < 1e-12) return false;
    std::swap(m[c], m[pivot]);
    std::swap(r[c], r[pivot]);
    for (int i = 0; i < n; ++i) {
      if (i == c) continue;
      const double f = m[i][c] / m[c][c];
      for (int j = c; j < n; ++j) m[i][j] -= f * m[c][j];
      r[i] -= f * r[c];
    }
  }
  for (int i = 0; i < n; ++i) u[i] = r[i] / m[i][i];
  return true;
}

// The objective is 0.5 p'Hp + g'p + 2.3^2 + 3.7^2 with H positive definite:
// the optimum is the best feasible stationary point of the problem with
// some rows held as equalities, over every set of at most three rows.
double continuousOptimum() {
  const double h[3][3] = {{2, 1, 0}, {1, 2, 0}, {0, 0, 6}};
  const double g[3] = {-4.6, -7.4, 0};
  constexpr int kRowCount = sizeof(kRows) / sizeof(kRows[0]);
  double best = std::numeric_limits<double>::infinity();
  for (int mask = 0; mask < (1 << kRowCount); ++mask) {
    int active[3];
    int k = 0;
    for (int r = 0; r < kRowCount; ++r) {
      if ((mask >> r & 1) != 0) {
        if (k == 3) {
          k = 4;
          break;
        }
        active[k++] = r;
      }
    }
    if (k > 3) continue;
    // KKT system: H p - A' mu = -g, A p = b.
    std::array<std::array<double, 6>, 6> m{};
    std::array<double, 6> rhs{};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] = h[i][j];
      rhs[i] = -g[i];
    }
    for (int t = 0; t < k; ++t) {
      for (int j = 0; j < 3; ++j) {
        m[3 + t][j] = kRows[active[t]].a[j];
        m[j][3 + t] = -kRows[active[t]].a[j];
      }
      rhs[3 + t] = kRows[active[t]].b;
    }
    std::array<double, 6> u{};
    if (!solveSystem<6>(m, rhs, 3 + k, u)) continue;
    const Point p{u[0], u[1], u[2]};
    if (feasible(p)) best = std::min(best, objective(p));
  }
  return best;
}

constexpr double kIntegerOptimum = 8.93;

struct SolveRun {
  const char* name;
  bool withLocalSearch;
  int threads;  // 0: the default
  int dualSolver = -1;  // "dualSolver"; -1: the default (the interior point)
};
constexpr SolveRun kRuns[] = {{"default parameters", true, 0}, {"no local search", false, 1},
                         {"no local search, 4 threads", false, 4}, {"default engines, 4 threads", true, 4},
                         {"augmented-Lagrangian dual solver, no local search", false, 1, 0},
                         {"augmented-Lagrangian dual solver, default engines", true, 0, 0}};

class MinlpConvexMiqpBoundTest : public ApiTest {};

// The MIQP above; returns its objective.
int buildMiqp(VnOptimizer* o) {
  const int x = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 10));
  const int y = vn_create_expression_2(o, VN_OPERATOR_INT, vn_create_int_constant(o, 0), vn_create_int_constant(o, 10));
  const int z = vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0.0),
                                       vn_create_double_constant(o, 10.0));
  const auto c = [o](double v) { return vn_create_double_constant(o, v); };
  const auto prod = [o](int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_PROD, a, b); };
  const auto sub = [o](int a, int b) { return vn_create_expression_2(o, VN_OPERATOR_SUB, a, b); };
  const int sum3[] = {x, y, z};
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_GEQ, vn_create_expression_n(o, VN_OPERATOR_SUM, sum3, 3),
                                              c(6.5)));
  const int row2[] = {prod(vn_create_int_constant(o, 2), x), y};
  vn_add_constraint(o, vn_create_expression_2(o, VN_OPERATOR_LEQ, vn_create_expression_n(o, VN_OPERATOR_SUM, row2, 2),
                                              vn_create_int_constant(o, 12)));
  const int dx = sub(x, c(2.3));
  const int dy = sub(y, c(3.7));
  const int terms[] = {prod(dx, dx), prod(dy, dy), prod(x, y), prod(c(3.0), prod(z, z))};
  const int value = vn_create_expression_n(o, VN_OPERATOR_SUM, terms, 4);
  vn_add_objective(o, value, VN_OBJECTIVE_MINIMIZE);
  return value;
}

TEST_F(MinlpConvexMiqpBoundTest, ContinuousOptimumOfTheOracleIsTheKnownOne) {
  const double optimum = continuousOptimum();
  EXPECT_NEAR(optimum, 8.77, 0.01);
  // No point of a fine grid over the relaxation does better.
  for (double x = 0; x <= 6.5; x += 0.05) {
    for (double y = 0; y <= 10; y += 0.05) {
      for (double z = 0; z <= 3; z += 0.05) {
        const Point p{x, y, z};
        if (feasible(p)) {
          ASSERT_GE(objective(p), optimum - 1e-9) << x << " " << y << " " << z;
        }
      }
    }
  }
}

TEST_F(MinlpConvexMiqpBoundTest, RootBoundOfTheQuadraticSearchIsPublished) {
  const double relaxed = continuousOptimum();
  for (const SolveRun& run : kRuns) {
    SCOPED_TRACE(run.name);
    OptimizerPtr optimizer = createOptimizer();
    VnOptimizer* o = optimizer.get();
    (void)buildMiqp(o);
    VnAttributes* p = vn_params(o);
    vn_attrs_set_int(p, "verbosity", 0);
    vn_attrs_set_int(p, "timeLimit", 3);
    if (run.threads != 0) vn_attrs_set_int(p, "nbThreads", run.threads);
    if (!run.withLocalSearch) vn_attrs_set_int(p, "ls", 0);
    if (run.dualSolver >= 0) vn_attrs_set_int(p, "dualSolver", run.dualSolver);
    vn_close(o);
    vn_solve(o);
    expectNoError();
    VnSolution* s = vn_best_solution(o);
    ASSERT_NE(s, nullptr);
    const double bound = vn_solution_double_objective_bound(s, 0);
    EXPECT_LE(bound, kIntegerOptimum + 1e-9);
    EXPECT_GE(bound, relaxed - 1e-3) << "continuous optimum " << relaxed;
  }
}

// Under the interior-point dual solver the duality-based tightening reads
// the relaxation's multipliers (its trace shows the pass and no skip), and
// the search still ends at the integer optimum, proven.
TEST_F(MinlpConvexMiqpBoundTest, DualityTighteningRunsOnTheInteriorPointMultipliers) {
  OptimizerPtr optimizer = createOptimizer();
  VnOptimizer* o = optimizer.get();
  const int value = buildMiqp(o);
  std::string log;
  solve_log_lines::solveWithMinlpTrace(o, log);
  expectNoError();
  EXPECT_NE(log.find("[SBBT]"), std::string::npos) << log;
  EXPECT_EQ(log.find("Duality-based tightening skipped"), std::string::npos)
      << log.substr(log.find("Duality-based tightening skipped"), 200);
  VnSolution* s = vn_best_solution(o);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(vn_solution_status(s), VN_SOLUTION_STATUS_OPTIMAL);
  EXPECT_NEAR(vn_solution_double_value(s, value), kIntegerOptimum, 1e-4);
}

}  // namespace minlp_convex_miqp_bound_test
}  // namespace vorlan::test
