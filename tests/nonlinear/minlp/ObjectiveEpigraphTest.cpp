// The linear relaxation of a quadratic objective: the LP model minimises the
// objective's linear part plus an epigraph column bounded below by the box
// minimum of the quadratic terms and by tangents of the convexified
// quadratic part, so its proven bound bounds the model.
//
// Checked on the convex MIQP
//   x, y int in [0, 10], z float in [0, 10], x + y + z >= 6.5, 2x + y <= 12,
//   minimise (x - 2.3)^2 + (y - 3.7)^2 + xy + 3z^2
// (integer optimum 8.93, continuous optimum from an exact active-set
// enumeration): the root LP never passes the continuous optimum and
// re-solves with tangents at the LP's points close in on it. Then an
// oracle on random convex and nonconvex quadratic objectives of 2 to 4
// variables over boxes and a linear row: no proven bound of any re-solve
// passes the smallest objective value over a grid of the feasible box.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/QuadraticExpression.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/search/RootNode.h"
#include "nonlinear/models/LpMipDualModels.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace objective_epigraph_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// minimise constant + sum linear_j x_j + sum c_t x_i x_j over a box and rows
// a.x <= b (a.x == b for the rows in `equalities`); the first `integers`
// variables are integers.
struct Problem {
  std::uint64_t integers = 0;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::vector<double>> rows;        // a, then b last
  std::vector<std::vector<double>> equalities;  // a, then b last
  std::vector<double> linear;
  std::vector<QuadraticExpression::QuadraticTerm> quadratic;
  double constant = 0.0;

  double objective(const std::vector<double>& x) const {
    double v = constant;
    for (std::size_t j = 0; j < x.size(); ++j) v += linear[j] * x[j];
    for (const auto& t : quadratic) v += t.coefficient * x[t.i] * x[t.j];
    return v;
  }
  bool feasible(const std::vector<double>& x) const {
    for (const auto& r : rows) {
      double a = 0.0;
      for (std::size_t j = 0; j < x.size(); ++j) a += r[j] * x[j];
      if (a > r.back() + 1e-9) return false;
    }
    return true;
  }
};

std::ostream& operator<<(std::ostream& os, const Problem& p) {
  os << "minimise " << p.constant;
  for (std::size_t j = 0; j < p.linear.size(); ++j) os << " + " << p.linear[j] << "*x" << j;
  for (const auto& t : p.quadratic) os << " + " << t.coefficient << "*x" << t.i << "*x" << t.j;
  os << "\n";
  for (const auto& r : p.rows) {
    for (std::size_t j = 0; j + 1 < r.size(); ++j) os << ' ' << r[j] << "*x" << j;
    os << " <= " << r.back() << "\n";
  }
  for (const auto& r : p.equalities) {
    for (std::size_t j = 0; j + 1 < r.size(); ++j) os << ' ' << r[j] << "*x" << j;
    os << " == " << r.back() << "\n";
  }
  for (std::size_t j = 0; j < p.lower.size(); ++j) {
    os << " x" << j << (j < p.integers ? " int" : " float") << " in [" << p.lower[j] << ", " << p.upper[j] << "]\n";
  }
  return os;
}

LinearExpression rowExpression(const std::vector<double>& r) {
  LinearExpression e;
  for (std::size_t j = 0; j + 1 < r.size(); ++j) {
    if (r[j] != 0.0) e.terms.push_back({j, r[j]});
  }
  e.constant = -r.back();
  return e;
}

// The linear-only relaxation of the problem with the LP model and solver
// over it (the relaxation built and brought to the model's bounds).
struct LinearRelaxation {
  NlpParameters parameters;
  FactoredModel model{parameters};
  std::optional<ConvexRelaxation> relaxation;
  std::optional<LPDualModel> lp;
  std::optional<LPSolver> solver;

  explicit LinearRelaxation(const Problem& p) {
    for (std::size_t j = 0; j < p.lower.size(); ++j) {
      if (j < p.integers) {
        model.addIntVariable(p.lower[j], p.upper[j]);
      } else {
        model.addFloatVariable(p.lower[j], p.upper[j]);
      }
    }
    for (const auto& r : p.rows) model.addLinearIneq(rowExpression(r));
    for (const auto& r : p.equalities) model.addLinearEq(rowExpression(r));
    QuadraticExpression f;
    f.constant = p.constant;
    for (std::size_t j = 0; j < p.linear.size(); ++j) {
      if (p.linear[j] != 0.0) f.linearTerms.push_back({j, p.linear[j]});
    }
    f.quadraticTerms = p.quadratic;
    model.objective = SparseQuadraticFunction(f);
    model.finalize();
    relaxation.emplace(model, parameters, true);
    relaxation->build();
    lp.emplace(parameters, *relaxation);
    solver.emplace(&*lp, &parameters, 0, 0);
  }
};

// x, y int in [0, 10], z float in [0, 10]; x + y + z >= 6.5, 2x + y <= 12;
// (x - 2.3)^2 + (y - 3.7)^2 + x y + 3 z^2, expanded.
Problem miqp() {
  Problem p;
  p.integers = 2;
  p.lower = {0, 0, 0};
  p.upper = {10, 10, 10};
  p.rows = {{-1, -1, -1, -6.5}, {2, 1, 0, 12}};
  p.linear = {-4.6, -7.4, 0};
  p.quadratic = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, 1.0}, {2, 2, 3.0}};
  p.constant = 2.3 * 2.3 + 3.7 * 3.7;
  return p;
}

// The continuous optimum of a strictly convex problem of at most 4
// variables without equalities: the best feasible stationary point of the
// problem with some rows and bounds held as equalities, over every such set
// of at most n of them (the optimum is one of these points).
double activeSetOptimum(const Problem& p) {
  const std::size_t n = p.lower.size();
  // Rows a.x <= b, the bounds included.
  std::vector<std::vector<double>> rows = p.rows;
  for (std::size_t j = 0; j < n; ++j) {
    std::vector<double> up(n + 1, 0.0), down(n + 1, 0.0);
    up[j] = 1.0;
    up[n] = p.upper[j];
    down[j] = -1.0;
    down[n] = -p.lower[j];
    rows.push_back(up);
    rows.push_back(down);
  }
  // Hessian H and gradient g at 0: objective = 0.5 x'Hx + g'x + constant.
  std::vector<std::vector<double>> h(n, std::vector<double>(n, 0.0));
  for (const auto& t : p.quadratic) {
    if (t.i == t.j) {
      h[t.i][t.i] += 2.0 * t.coefficient;
    } else {
      h[t.i][t.j] += t.coefficient;
      h[t.j][t.i] += t.coefficient;
    }
  }
  double best = kInf;
  const std::size_t m = rows.size();
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << m); ++mask) {
    std::vector<std::size_t> active;
    for (std::size_t r = 0; r < m; ++r) {
      if ((mask >> r & 1) != 0) active.push_back(r);
    }
    if (active.size() > n) continue;
    // KKT system: H x + A' mu = -g, A x = b.
    const std::size_t size = n + active.size();
    std::vector<std::vector<double>> a(size, std::vector<double>(size + 1, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) a[i][j] = h[i][j];
      a[i][size] = -p.linear[i];
    }
    for (std::size_t k = 0; k < active.size(); ++k) {
      for (std::size_t j = 0; j < n; ++j) {
        a[n + k][j] = rows[active[k]][j];
        a[j][n + k] = rows[active[k]][j];
      }
      a[n + k][size] = rows[active[k]][n];
    }
    bool singular = false;
    for (std::size_t c = 0; c < size && !singular; ++c) {
      std::size_t pivot = c;
      for (std::size_t i = c + 1; i < size; ++i) {
        if (std::fabs(a[i][c]) > std::fabs(a[pivot][c])) pivot = i;
      }
      if (std::fabs(a[pivot][c]) < 1e-12) {
        singular = true;
        break;
      }
      std::swap(a[c], a[pivot]);
      for (std::size_t i = 0; i < size; ++i) {
        if (i == c) continue;
        const double f = a[i][c] / a[c][c];
        for (std::size_t j = c; j <= size; ++j) a[i][j] -= f * a[c][j];
      }
    }
    if (singular) continue;
    std::vector<double> x(n);
    for (std::size_t j = 0; j < n; ++j) x[j] = a[j][size] / a[j][j];
    bool inside = p.feasible(x);
    for (std::size_t j = 0; j < n && inside; ++j) inside = x[j] >= p.lower[j] - 1e-9 && x[j] <= p.upper[j] + 1e-9;
    if (inside) best = std::min(best, p.objective(x));
  }
  return best;
}

TEST(ObjectiveEpigraphTest, ActiveSetOracleFindsTheKnownContinuousOptimum) {
  const Problem p = miqp();
  EXPECT_NEAR(p.objective({2, 4, 0.5}), 8.93, 1e-12);
  const double optimum = activeSetOptimum(p);
  EXPECT_NEAR(optimum, 8.77, 0.01);
  // No point of a grid over the relaxation does better.
  for (double x = 0; x <= 6.5; x += 0.1) {
    for (double y = 0; y <= 10; y += 0.1) {
      for (double z = 0; z <= 3; z += 0.1) {
        if (p.feasible({x, y, z})) {
          ASSERT_GE(p.objective({x, y, z}), optimum - 1e-9) << x << " " << y << " " << z;
        }
      }
    }
  }
}

// The root node over the linear relaxation: its value and bound never pass
// the continuous optimum, and its second passes (each adding a tangent at
// the last LP point) bring both within 1e-3 of it.
TEST(ObjectiveEpigraphTest, RootSecondPassesCloseInOnTheContinuousOptimum) {
  const Problem p = miqp();
  const double optimum = activeSetOptimum(p);
  LinearRelaxation r(p);
  RootNode root(r.model, *r.relaxation, *r.solver, nullptr, nullptr, nullptr);
  root.solve();
  ASSERT_EQ(root.status(), kSolverStatusOptimal) << p;
  ASSERT_TRUE(std::isfinite(root.bound()));
  EXPECT_LE(root.relaxationValue(), optimum + 1e-9);
  EXPECT_LE(root.bound(), optimum + 1e-9);
  EXPECT_LE(root.bound(), root.relaxationValue() + 1e-9);
  const double first = root.bound();
  for (int pass = 0; pass < 40 && root.bound() < optimum - 1e-4; ++pass) {
    root.secondPass();
    ASSERT_EQ(root.status(), kSolverStatusOptimal) << "pass " << pass;
    EXPECT_LE(root.relaxationValue(), optimum + 1e-9) << "pass " << pass;
    EXPECT_LE(root.bound(), optimum + 1e-9) << "pass " << pass;
  }
  EXPECT_GT(root.bound(), first);
  EXPECT_NEAR(root.bound(), optimum, 1e-3);
  EXPECT_NEAR(root.relaxationValue(), optimum, 1e-3);
  EXPECT_LE(r.relaxation->objective.tangents.size(), ObjectiveRelaxation::kMaxTangents);
}

// The loop of a node: tangents at the LP point through updateAtPoint, then
// a re-solve; the proven bound rises to the continuous optimum.
TEST(ObjectiveEpigraphTest, TangentsAtTheLpPointRaiseTheBoundOfAReSolve) {
  const Problem p = miqp();
  const double optimum = activeSetOptimum(p);
  LinearRelaxation r(p);
  r.relaxation->updateForBounds();
  SolverSolution s(r.lp->nbVariables(), r.lp->nbEqualities(), r.lp->nbInequalities(), false, false);
  r.solver->solve(s, nullptr);
  ASSERT_EQ(s.status, kSolverStatusOptimal);
  const double first = s.dualBound;
  double best = first;
  for (int round = 0; round < 40 && best < optimum - 1e-4; ++round) {
    r.relaxation->updateAtPoint(s.values);
    r.solver->resolve(s, nullptr, 0);
    ASSERT_EQ(s.status, kSolverStatusOptimal) << "round " << round;
    EXPECT_LE(s.dualBound, optimum + 1e-9) << "round " << round;
    EXPECT_LE(r.lp->lastRelaxationObjective(), optimum + 1e-9) << "round " << round;
    best = std::max(best, s.dualBound);
  }
  EXPECT_GT(best, first);
  EXPECT_NEAR(best, optimum, 1e-3);
}

// Small objectives with known minima over their feasible sets, among them
// nonconvex ones and one whose equality row the convexification penalises.
struct KnownCase {
  const char* name;
  Problem problem;
  double minimum;
};

std::vector<KnownCase> knownCases() {
  std::vector<KnownCase> cases;
  {
    Problem p;  // x - x^2 on [-1, 1]: -2 at x = -1
    p.lower = {-1};
    p.upper = {1};
    p.linear = {1};
    p.quadratic = {{0, 0, -1.0}};
    cases.push_back({"concave square", p, -2.0});
  }
  {
    Problem p;  // x y on [-1, 2]^2: -2 at a corner
    p.lower = {-1, -1};
    p.upper = {2, 2};
    p.linear = {0, 0};
    p.quadratic = {{0, 1, 1.0}};
    cases.push_back({"bilinear", p, -2.0});
  }
  {
    Problem p;  // (x - 1)^2 on [0, 100]: 0 at x = 1
    p.lower = {0};
    p.upper = {100};
    p.linear = {-2};
    p.quadratic = {{0, 0, 1.0}};
    p.constant = 1.0;
    cases.push_back({"wide convex square", p, 0.0});
  }
  {
    Problem p;  // x y with x + y == 1 on [0, 1]^2: x (1 - x), 0 at x = 0 or 1
    p.lower = {0, 0};
    p.upper = {1, 1};
    p.linear = {0, 0};
    p.quadratic = {{0, 1, 1.0}};
    p.equalities = {{1, 1, 1}};
    cases.push_back({"penalised bilinear", p, 0.0});
  }
  return cases;
}

TEST(ObjectiveEpigraphTest, ProvenBoundsOfKnownObjectivesStayBelowTheirMinima) {
  for (const KnownCase& c : knownCases()) {
    SCOPED_TRACE(c.name);
    LinearRelaxation r(c.problem);
    r.relaxation->updateForBounds();
    SolverSolution s(r.lp->nbVariables(), r.lp->nbEqualities(), r.lp->nbInequalities(), false, false);
    r.solver->solve(s, nullptr);
    ASSERT_EQ(s.status, kSolverStatusOptimal) << c.problem;
    EXPECT_TRUE(std::isfinite(s.dualBound)) << c.problem;
    for (int round = 0; round < 6; ++round) {
      EXPECT_LE(s.dualBound, c.minimum + 1e-9) << "round " << round << "\n" << c.problem;
      EXPECT_LE(r.lp->lastRelaxationObjective(), c.minimum + 1e-9) << "round " << round << "\n" << c.problem;
      r.relaxation->updateAtPoint(s.values);
      r.solver->resolve(s, nullptr, 0);
      ASSERT_EQ(s.status, kSolverStatusOptimal) << "round " << round << "\n" << c.problem;
    }
  }
}

// -x^2 over [0, 1] gets the weight 1: G(x) = -x, whose tangents give the
// exact bound -1. Over [0, 3] those rows would cut off x = 3 (value -9):
// a box the rows were not written for (bounds changed without an update,
// as after a skipped one) leaves them out until the next update.
TEST(ObjectiveEpigraphTest, TangentsOfAnotherBoxAreLeftOutUntilTheNextUpdate) {
  Problem p;
  p.lower = {0};
  p.upper = {1};
  p.linear = {0};
  p.quadratic = {{0, 0, -1.0}};
  LinearRelaxation r(p);
  r.relaxation->updateForBounds();
  SolverSolution s(r.lp->nbVariables(), r.lp->nbEqualities(), r.lp->nbInequalities(), false, false);
  r.solver->solve(s, nullptr);
  ASSERT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_NEAR(s.dualBound, -1.0, 1e-9);
  EXPECT_LE(s.dualBound, -1.0 + 1e-12);
  ASSERT_FALSE(r.relaxation->objective.tangents.empty());
  EXPECT_TRUE(r.relaxation->objective.tangentsHold());

  r.model.domain.upperBounds[0] = 3.0;
  EXPECT_FALSE(r.relaxation->objective.tangentsHold());
  r.solver->resolve(s, nullptr, 0);
  ASSERT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_LE(s.dualBound, -9.0 + 1e-9);

  r.relaxation->updateForBounds();
  EXPECT_TRUE(r.relaxation->objective.tangentsHold());
  r.solver->resolve(s, nullptr, 0);
  ASSERT_EQ(s.status, kSolverStatusOptimal);
  EXPECT_NEAR(s.dualBound, -9.0, 1e-9);
  EXPECT_LE(s.dualBound, -9.0 + 1e-12);
}

// 2 to 4 float variables in boxes within [-3, 3]; the objective holds
// random squares and products (convex or not) and linear terms; one row
// that a random grid point satisfies.
Problem randomProblem(std::mt19937& random, bool convex, int gridSteps) {
  Problem p;
  std::uniform_int_distribution<int> small(-3, 3);
  const int n = std::uniform_int_distribution<int>(2, 4)(random);
  for (int j = 0; j < n; ++j) {
    const int lo = std::uniform_int_distribution<int>(-3, 1)(random);
    const int width = std::uniform_int_distribution<int>(1, 3)(random);
    p.lower.push_back(lo);
    p.upper.push_back(std::min(3, lo + width));
  }
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0));
  if (convex) {
    const int forms = std::uniform_int_distribution<int>(1, 2)(random);
    for (int k = 0; k < forms; ++k) {
      std::vector<double> g(n);
      for (double& v : g) v = small(random);
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) q[i][j] += g[i] * g[j];
      }
    }
    for (int j = 0; j < n; ++j) q[j][j] += std::uniform_int_distribution<int>(0, 2)(random);
  } else {
    for (int i = 0; i < n; ++i) {
      for (int j = i; j < n; ++j) q[i][j] = q[j][i] = small(random);
    }
  }
  for (int i = 0; i < n; ++i) {
    if (q[i][i] != 0.0) p.quadratic.push_back({static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i), q[i][i]});
    for (int j = i + 1; j < n; ++j) {
      if (q[i][j] != 0.0) {
        p.quadratic.push_back({static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j), 2.0 * q[i][j]});
      }
    }
  }
  p.linear.assign(n, 0.0);
  for (double& v : p.linear) v = std::uniform_int_distribution<int>(-6, 6)(random);
  std::vector<double> a(n + 1, 0.0);
  double activity = 0.0;
  for (int j = 0; j < n; ++j) {
    a[j] = small(random);
    const int step = std::uniform_int_distribution<int>(0, gridSteps)(random);
    activity += a[j] * (p.lower[j] + (p.upper[j] - p.lower[j]) * step / gridSteps);
  }
  a[n] = activity + std::uniform_int_distribution<int>(0, 2)(random);
  p.rows.push_back(a);
  return p;
}

// The smallest objective value over the feasible points of a grid of the
// box: the value of a feasible point, so at least the minimum.
double gridMinimum(const Problem& p, int steps) {
  const std::size_t n = p.lower.size();
  std::vector<int> index(n, 0);
  std::vector<double> x(n);
  double best = kInf;
  while (true) {
    for (std::size_t j = 0; j < n; ++j) x[j] = p.lower[j] + (p.upper[j] - p.lower[j]) * index[j] / steps;
    if (p.feasible(x)) best = std::min(best, p.objective(x));
    std::size_t j = 0;
    while (j < n && index[j] == steps) index[j++] = 0;
    if (j == n) break;
    ++index[j];
  }
  return best;
}

TEST(ObjectiveEpigraphTest, ProvenBoundsOfRandomObjectivesNeverPassTheGridMinimum) {
  std::mt19937 random(20261231);
  constexpr int kSteps = 24;
  int finite = 0;
  for (int instance = 0; instance < 40; ++instance) {
    const bool convex = instance % 2 == 0;
    const Problem p = randomProblem(random, convex, kSteps);
    const double minimum = gridMinimum(p, kSteps);
    ASSERT_TRUE(std::isfinite(minimum)) << p;
    const double slack = 1e-7 * std::max(1.0, std::fabs(minimum));
    LinearRelaxation r(p);
    r.relaxation->updateForBounds();
    SolverSolution s(r.lp->nbVariables(), r.lp->nbEqualities(), r.lp->nbInequalities(), false, false);
    r.solver->solve(s, nullptr);
    ASSERT_EQ(s.status, kSolverStatusOptimal) << "instance " << instance << "\n" << p;
    if (std::isfinite(s.dualBound)) ++finite;
    for (int round = 0; round < 8; ++round) {
      EXPECT_LE(s.dualBound, minimum + slack) << "instance " << instance << " round " << round << "\n" << p;
      EXPECT_LE(r.lp->lastRelaxationObjective(), minimum + slack)
          << "instance " << instance << " round " << round << "\n" << p;
      r.relaxation->updateAtPoint(s.values);
      r.solver->resolve(s, nullptr, 0);
      ASSERT_EQ(s.status, kSolverStatusOptimal) << "instance " << instance << " round " << round << "\n" << p;
    }
  }
  // Every box is bounded: every instance has a proven bound.
  EXPECT_EQ(finite, 40);
}

}  // namespace objective_epigraph_test
}  // namespace vorlan
