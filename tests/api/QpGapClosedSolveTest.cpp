// Small QPs of known optimum built through the C interface and solved many
// times (one to four threads, every engine on and with the local search
// off): a solve that ends optimal ends on a gap it has, between the value
// of its published solution and its proven bound, and the true optimum lies
// in that gap. The local search announces its new best points before the
// model checks them; a point the model rejects must neither end the solve
// nor count.
//
// The cases: HS044 (nonconvex, a vertex optimum), HS035 and HS076 (convex)
// of the Hock-Schittkowski collection, and random problems of HS044's
// family, min c x + d y + x Q y over two polygons, whose optimum a vertex
// pair reaches (the objective is linear in x for a fixed y and the other
// way round), found by enumerating the vertices.
//
// Then the problems of free_qp's form (FreeProductQp.h), read from their
// LP files: a product x y whose second factor is free, squares of bounded
// variables, four rows; free_qp itself, one whose search ended open before
// the boxes far out along y closed on the objective's range, and random
// ones, each against its exact optimum (the KKT candidates enumerated in
// rational arithmetic). Whatever order the tasks' solutions arrive in (the
// tree's root then runs with or without a cutoff), every run ends sound: a
// bound on the optimum's side, a value never better than it by more than
// the gap limit, and OPTIMAL only with the value within the gap. That every run also proves its optimum is
// checked apart, opt-in: some runs still end at their limit with the tree's
// gap closed on its own point and the answer's gap, measured on the
// published point, just open.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/ApiTestSupport.h"
#include "api/FreeProductQp.h"
#include "api/PresolveTraceSupport.h"
#include "vorlan/vorlan.h"

namespace vorlan::test {
namespace qp_gap_closed_solve_test {

struct Term {
  int i;
  int j;  // -1: linear in x_i; i == j: x_i squared
  double coefficient;
};

struct Row {
  std::vector<double> coefficients;
  double rhs;
  bool leq;
};

struct Qp {
  std::string name;
  int n = 0;
  double constant = 0.0;
  std::vector<Term> terms;
  std::vector<Row> rows;
  double optimum = 0.0;
  bool convex = false;
};

std::string text(const Qp& qp) {
  std::ostringstream out;
  out.precision(17);
  out << qp.name << ": min " << qp.constant;
  for (const Term& t : qp.terms) {
    out << " + " << t.coefficient << " x" << t.i;
    if (t.j >= 0) out << " x" << t.j;
  }
  for (const Row& row : qp.rows) {
    out << "; ";
    for (int k = 0; k < qp.n; ++k) out << (k ? " + " : "") << row.coefficients[static_cast<std::size_t>(k)] << " x" << k;
    out << (row.leq ? " <= " : " >= ") << row.rhs;
  }
  out << "; x >= 0; optimum " << qp.optimum;
  return out.str();
}

Qp hs044() {
  return {"HS044", 4, 0.0,
          {{0, -1, 1}, {1, -1, -1}, {2, -1, -1}, {0, 2, -1}, {0, 3, 1}, {1, 2, 1}, {1, 3, -1}},
          {{{1, 2, 0, 0}, 8, true},
           {{4, 1, 0, 0}, 12, true},
           {{3, 4, 0, 0}, 12, true},
           {{0, 0, 2, 1}, 8, true},
           {{0, 0, 1, 2}, 8, true},
           {{0, 0, 1, 1}, 5, true}},
          -15.0, false};
}

Qp hs035() {
  return {"HS035", 3, 9.0,
          {{0, -1, -8}, {1, -1, -6}, {2, -1, -4}, {0, 0, 2}, {1, 1, 2}, {2, 2, 1}, {0, 1, 2}, {0, 2, 2}},
          {{{1, 1, 2}, 3, true}},
          1.0 / 9.0, true};
}

Qp hs076() {
  return {"HS076", 4, 0.0,
          {{0, 0, 1}, {1, 1, 0.5}, {2, 2, 1}, {3, 3, 0.5}, {0, 2, -1}, {2, 3, 1},
           {0, -1, -1}, {1, -1, -3}, {2, -1, 1}, {3, -1, -1}},
          {{{1, 2, 1, 1}, 5, true}, {{3, 1, 2, -1}, 4, true}, {{0, 1, 4, 0}, 1.5, false}},
          -1133.0 / 242.0, true};
}

// The vertices of {p >= 0, a_r p <= b_r} in the plane (a bounded polygon):
// every feasible crossing of two of its edges' lines.
std::vector<std::pair<double, double>> vertices(const std::vector<std::vector<double>>& a,
                                                const std::vector<double>& b) {
  std::vector<std::vector<double>> lines = a;
  std::vector<double> rhs = b;
  lines.push_back({-1, 0});
  rhs.push_back(0);
  lines.push_back({0, -1});
  rhs.push_back(0);
  std::vector<std::pair<double, double>> found;
  for (std::size_t p = 0; p < lines.size(); ++p) {
    for (std::size_t q = p + 1; q < lines.size(); ++q) {
      const double det = lines[p][0] * lines[q][1] - lines[p][1] * lines[q][0];
      if (det == 0) continue;
      const double u = (rhs[p] * lines[q][1] - lines[p][1] * rhs[q]) / det;
      const double v = (lines[p][0] * rhs[q] - rhs[p] * lines[q][0]) / det;
      bool inside = true;
      for (std::size_t r = 0; r < lines.size() && inside; ++r) {
        inside = lines[r][0] * u + lines[r][1] * v <= rhs[r] + 1e-9 * std::max(1.0, std::fabs(rhs[r]));
      }
      if (inside) found.emplace_back(u, v);
    }
  }
  return found;
}

// min c x + d y + x Q y, x and y in the plane, each in a polygon of three
// rows with positive coefficients over the non-negative quadrant.
Qp drawBilinear(std::mt19937& random, int index) {
  const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  Qp qp;
  qp.name = "bilinear " + std::to_string(index);
  qp.n = 4;
  std::vector<std::vector<double>> ax, ay;
  std::vector<double> bx, by;
  for (int r = 0; r < 3; ++r) {
    ax.push_back({static_cast<double>(pick(1, 4)), static_cast<double>(pick(1, 4))});
    bx.push_back(pick(6, 12));
    ay.push_back({static_cast<double>(pick(1, 4)), static_cast<double>(pick(1, 4))});
    by.push_back(pick(6, 12));
    qp.rows.push_back({{ax[r][0], ax[r][1], 0, 0}, bx[r], true});
    qp.rows.push_back({{0, 0, ay[r][0], ay[r][1]}, by[r], true});
  }
  double c[4];
  for (int k = 0; k < 4; ++k) {
    c[k] = pick(-2, 2);
    if (c[k] != 0) qp.terms.push_back({k, -1, c[k]});
  }
  double q[2][2];
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) {
      q[i][j] = pick(-1, 1);
      if (q[i][j] != 0) qp.terms.push_back({i, 2 + j, q[i][j]});
    }
  }
  qp.optimum = std::numeric_limits<double>::infinity();
  for (const auto& [x0, x1] : vertices(ax, bx)) {
    for (const auto& [y0, y1] : vertices(ay, by)) {
      const double f = c[0] * x0 + c[1] * x1 + c[2] * y0 + c[3] * y1 + q[0][0] * x0 * y0 + q[0][1] * x0 * y1 +
                       q[1][0] * x1 * y0 + q[1][1] * x1 * y1;
      qp.optimum = std::min(qp.optimum, f);
    }
  }
  return qp;
}

// The QP's model in `o`, closed: the decisions x0 ... in [0, 100].
std::vector<int> build(VnOptimizer* o, const Qp& qp) {
  std::vector<int> x;
  for (int k = 0; k < qp.n; ++k) {
    x.push_back(vn_create_expression_2(o, VN_OPERATOR_FLOAT, vn_create_double_constant(o, 0),
                                       vn_create_double_constant(o, 100)));
  }
  const int objective = vn_create_expression(o, VN_OPERATOR_SUM);
  if (qp.constant != 0) vn_expr_add_operand(o, objective, vn_create_double_constant(o, qp.constant));
  for (const Term& t : qp.terms) {
    const int variable = x[static_cast<std::size_t>(t.i)];
    const int factor = t.j < 0 ? variable : vn_create_expression_2(o, VN_OPERATOR_PROD, variable, x[static_cast<std::size_t>(t.j)]);
    vn_expr_add_operand(o, objective, vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, t.coefficient), factor));
  }
  for (const Row& row : qp.rows) {
    const int activity = vn_create_expression(o, VN_OPERATOR_SUM);
    for (int k = 0; k < qp.n; ++k) {
      const double a = row.coefficients[static_cast<std::size_t>(k)];
      if (a == 0) continue;
      vn_expr_add_operand(o, activity,
                          vn_create_expression_2(o, VN_OPERATOR_PROD, vn_create_double_constant(o, a), x[static_cast<std::size_t>(k)]));
    }
    vn_add_constraint(o, vn_create_expression_2(o, row.leq ? VN_OPERATOR_LEQ : VN_OPERATOR_GEQ, activity,
                                                vn_create_double_constant(o, row.rhs)));
  }
  vn_add_objective(o, objective, VN_OBJECTIVE_MINIMIZE);
  vn_close(o);
  return x;
}

class QpGapClosedSolveTest : public ScratchFolderApiTest {
protected:
  // Solves the problems of free_qp's form (see solveFreeFactorProblems).
  void solveFreeFactorProblems(bool requireProof, int timeLimit, const std::vector<int>& draws = {}, int runs = 1);
};

// The end of a solve that must have proven its optimum: optimal, its bound
// on the optimum's side (within the bound tolerance), its value within the
// gap limit of the optimum and, with `exactValue`, never better than it
// (the answer is an exact point, not one the tolerance admits; without it,
// within the gap limit on that side too). `sign` is +1 for a
// minimisation, -1 for a maximisation.
void expectProvenOptimum(VnOptimizer* o, double optimum, double sign, bool exactValue, const std::string& log) {
  VnSolution* solution = vn_best_solution(o);
  ASSERT_NE(solution, nullptr);
  // Every engine ends on its own here: a solve not optimal was ended by a
  // gap it never had, or never closed its gap.
  ASSERT_EQ(vn_solution_status(solution), VN_SOLUTION_STATUS_OPTIMAL) << log;
  const double scale = std::max(1.0, std::fabs(optimum));
  const double value = sign * vn_solution_double_value(solution, vn_objective(o, 0));
  const double bound = sign * vn_solution_double_objective_bound(solution, 0);
  const double normalized = sign * optimum;
  const double gapLimit = vn_attrs_get_double(vn_params(o), "gapLimit");
  EXPECT_LE(bound, normalized + 1e-6 * scale) << log;
  EXPECT_LE(value - normalized, gapLimit * std::max(1.0, std::fabs(value)) + 1e-9 * scale) << log;
  const double better = exactValue ? 1e-9 * scale : gapLimit * std::max(1.0, std::fabs(value)) + 1e-9 * scale;
  EXPECT_GE(value - normalized, -better) << log;
  EXPECT_EQ(log.find("the bounds are withdrawn"), std::string::npos) << log;
}

TEST_F(QpGapClosedSolveTest, AnOptimalEndHasTheTrueOptimumWithinItsGap) {
  std::vector<Qp> cases = {hs044(), hs035(), hs076()};
  std::mt19937 random(20270102u);
  for (int k = 0; k < 12; ++k) cases.push_back(drawBilinear(random, k));
  for (const Qp& qp : cases) {
    for (const bool localSearch : {true, false}) {
      for (int threads = 1; threads <= 4; ++threads) {
        SCOPED_TRACE(::testing::Message() << text(qp) << ", " << threads << " threads"
                                          << (localSearch ? "" : ", no local search"));
        OptimizerPtr o = createOptimizer();
        build(o.get(), qp);
        expectNoError();
        VnAttributes* parameters = vn_params(o.get());
        std::string log;
        vn_set_log_writer(o.get(), appendToStringLog, &log, 0);
        if (!localSearch) vn_attrs_set_int(parameters, "ls", 0);
        vn_attrs_set_int(parameters, "verbosity", 1);
        vn_attrs_set_int(parameters, "nbThreads", threads);
        // The engines end the solve long before either limit.
        vn_attrs_set_llong(parameters, "iterationLimit", 2000000);
        vn_attrs_set_int(parameters, "timeLimit", 120);
        vn_solve(o.get());
        expectNoError();
        // The answer is the interior point's KKT point, next to the
        // engine's point when that lies at the tolerance's edge of its
        // rows.
        expectProvenOptimum(o.get(), qp.optimum, 1.0, true, log);
      }
    }
  }
}

// The problems of free_qp's form, each solved on one, two and four threads,
// with every engine and with the local search off, within `timeLimit`
// seconds. With `requireProof` every run must end OPTIMAL; without, a run
// may end FEASIBLE at its limit, its bound on the optimum's side and its
// value never better than the optimum by more than the gap limit. With
// `draws`, only those random problems, each solved `runs` times.
void QpGapClosedSolveTest::solveFreeFactorProblems(bool requireProof, int timeLimit, const std::vector<int>& draws,
                                                   int runs) {
  namespace family = free_product_qp;
  struct Case {
    std::string name;
    std::string lp;
    double optimum;
  };
  // Its far boxes once kept the root's bound to the end in about one run
  // in ten: maximise 1.5 x - 2 z + w / 2 + x^2 / 2 + 2.5 x y.
  family::Problem slowFall;
  slowFall.linear = {3, 0, -4, 1};
  slowFall.square = 1;
  slowFall.product = 5;
  slowFall.r1 = 9;
  slowFall.r2 = 2;
  slowFall.r3 = 6;
  slowFall.k = 3;
  slowFall.r4 = 5;
  slowFall.upper = 30;
  std::vector<Case> cases = {{"free_qp", kFreeProductLp, kFreeProductOptimum},
                             {"slow fall", family::lpText(slowFall),
                              static_cast<double>(family::exactOptimum(slowFall)->value)}};
  ASSERT_NEAR(cases[1].optimum, 3389.0 / 52.0, 1e-12);
  if (!draws.empty()) cases.clear();
  std::mt19937 random(20270301u);
  for (int k = 0; k < 24; ++k) {
    const family::Problem p = family::draw(random);
    if (!draws.empty() && std::find(draws.begin(), draws.end(), k) == draws.end()) continue;
    cases.push_back({"random " + std::to_string(k), family::lpText(p), static_cast<double>(family::exactOptimum(p)->value)});
  }
  for (const Case& c : cases) {
    for (int run = 0; run < runs; ++run) {
      const std::string path = writeFile("problem.lp", c.lp).string();
      for (const bool localSearch : {true, false}) {
        for (const int threads : {1, 2, 4}) {
          SCOPED_TRACE(::testing::Message() << c.name << ", run " << run << ", optimum " << c.optimum << ", " << threads
                                            << " threads"
                                            << (localSearch ? "" : ", no local search") << "\n"
                                            << c.lp);
          OptimizerPtr o = createOptimizer();
          VnAttributes* parameters = vn_params(o.get());
          vn_attrs_set_bool(parameters, "useAdvancedFormats", true);
          vn_load_environment(o.get(), path.c_str());
          expectNoError();
          std::string log;
          vn_set_log_writer(o.get(), appendToStringLog, &log, 0);
          if (!localSearch) vn_attrs_set_int(parameters, "ls", 0);
          vn_attrs_set_int(parameters, "verbosity", 1);
          vn_attrs_set_int(parameters, "nbThreads", threads);
          vn_attrs_set_int(parameters, "timeLimit", timeLimit);
          vn_solve(o.get());
          expectNoError();
          VnSolution* solution = vn_best_solution(o.get());
          ASSERT_NE(solution, nullptr);
          const VnSolutionStatus status = vn_solution_status(solution);
          if (requireProof || status == VN_SOLUTION_STATUS_OPTIMAL) {
            // What a proof promises: the value within the gap limit of the
            // optimum, the bound on its side. (The answer is not always the
            // exact point here: the interior point finds no KKT point from
            // some answers at the tolerance's edge of their rows.)
            expectProvenOptimum(o.get(), c.optimum, -1.0, false, log);
            continue;
          }
          ASSERT_EQ(status, VN_SOLUTION_STATUS_FEASIBLE) << log;
          const double scale = std::max(1.0, std::fabs(c.optimum));
          const double value = vn_solution_double_value(solution, vn_objective(o.get(), 0));
          const double bound = vn_solution_double_objective_bound(solution, 0);
          const double gapLimit = vn_attrs_get_double(parameters, "gapLimit");
          EXPECT_GE(bound, c.optimum - 1e-6 * scale) << log;
          EXPECT_LE(value, c.optimum + gapLimit * std::max(1.0, std::fabs(value)) + 1e-9 * scale) << log;
          EXPECT_EQ(log.find("the bounds are withdrawn"), std::string::npos) << log;
        }
      }
    }
  }
}

// Every run ends sound; the limit is far above the proof a quiet machine
// makes in well under a second, and a run still open at it passes when its
// bound and value are sound.
TEST_F(QpGapClosedSolveTest, FreeFactorProblemsEndSoundInEveryRun) { solveFreeFactorProblems(false, 5); }

// Every run proves its optimum. The limit is far above what the proofs
// take (well under a second each on a quiet machine): a run that ends
// unproven has closed no gap, whatever the load.
TEST_F(QpGapClosedSolveTest, FreeFactorProblemsAreProvenInEveryRun) { solveFreeFactorProblems(true, 120); }

// The draws whose best point lies at the tolerance's edge of its rows,
// a few parts in 1e5 better than the exact point the solve answers with:
// the tree's gap closed on that point while the answer's stayed open (one
// run in twenty on some thread counts). Each is solved again and again,
// and every run must prove the answer's optimum.
TEST_F(QpGapClosedSolveTest, ProblemsWhoseBestPointLiesAtTheToleranceEdgeAreProvenAtTheAnswer) {
  solveFreeFactorProblems(true, 120, {10, 17}, 8);
}

}  // namespace qp_gap_closed_solve_test
}  // namespace vorlan::test
