// The value of the linear root relaxation of a model with a quadratic
// objective: the LP optimises the objective's linear part only, so its
// point's objective value is no relaxation value; the root reports the
// linear part's optimum plus the smallest value of each quadratic term on
// the box, which no integer-feasible point goes below. Checked on a convex
// MIQP whose continuous relaxation's optimum is 8.77 and on random convex
// MIQPs against enumeration of the integers with a fine grid search of the
// floats (a value of a feasible point, so never below the optimum: the
// check is at least as strict as against the exact optimum).
#include "nonlinear/minlp/search/RootNode.h"

#include <gtest/gtest.h>

#include <algorithm>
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
#include "nonlinear/models/LpMipDualModels.h"
#include "nonlinear/solvers/LpMipSolvers.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace root_node_relaxation_value_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

// minimise sum linear_j x_j + sum c_t x_i x_j + constant over a box and
// rows a.x <= b; the first `integers` variables are integers.
struct Problem {
  std::uint64_t integers = 0;
  std::vector<double> lower;
  std::vector<double> upper;
  std::vector<std::vector<double>> rows;  // a, then b last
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
  for (std::size_t j = 0; j < p.lower.size(); ++j) {
    os << " x" << j << (j < p.integers ? " int" : " float") << " in [" << p.lower[j] << ", " << p.upper[j] << "]\n";
  }
  return os;
}

// The root of a linear-only relaxation of the problem, solved once.
struct Root {
  NlpParameters parameters;
  FactoredModel model{parameters};
  std::optional<ConvexRelaxation> relaxation;
  std::optional<LPDualModel> lp;
  std::optional<LPSolver> solver;
  std::optional<RootNode> root;

  explicit Root(const Problem& p) {
    for (std::size_t j = 0; j < p.lower.size(); ++j) {
      if (j < p.integers) {
        model.addIntVariable(p.lower[j], p.upper[j]);
      } else {
        model.addFloatVariable(p.lower[j], p.upper[j]);
      }
    }
    for (const auto& r : p.rows) {
      LinearExpression e;
      for (std::size_t j = 0; j + 1 < r.size(); ++j) {
        if (r[j] != 0.0) e.terms.push_back({j, r[j]});
      }
      e.constant = -r.back();
      model.addLinearIneq(e);
    }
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
    root.emplace(model, *relaxation, *solver, nullptr, nullptr, nullptr);
    root->solve();
  }
};

TEST(RootNodeRelaxationValueTest, ConvexMiqpRootValueIsARelaxationValue) {
  // x, y int in [0, 10], z float in [0, 10]; x + y + z >= 6.5, 2x + y <= 12;
  // (x - 2.3)^2 + (y - 3.7)^2 + x y + 3 z^2, expanded.
  Problem p;
  p.integers = 2;
  p.lower = {0, 0, 0};
  p.upper = {10, 10, 10};
  p.rows = {{-1, -1, -1, -6.5}, {2, 1, 0, 12}};
  p.linear = {-4.6, -7.4, 0};
  p.quadratic = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, 1.0}, {2, 2, 3.0}};
  p.constant = 2.3 * 2.3 + 3.7 * 3.7;
  EXPECT_NEAR(p.objective({2, 4, 0.5}), 8.93, 1e-12);
  Root r(p);
  ASSERT_EQ(r.root->status(), kSolverStatusOptimal) << p;
  EXPECT_TRUE(std::isfinite(r.root->relaxationValue()));
  EXPECT_LE(r.root->relaxationValue(), 8.77);
  EXPECT_LE(r.root->bound(), 8.77);
}

// 2 to 4 integers and 1 to 2 floats in [-3, 3]; the objective is
// sum_k (g_k . x)^2 + sum_j d_j x_j^2 + linear terms (convex); 1 or 2
// rows that a random integer point with floats at 0 satisfies.
Problem randomProblem(std::mt19937& random) {
  Problem p;
  std::uniform_int_distribution<int> small(-3, 3);
  const int ints = std::uniform_int_distribution<int>(2, 4)(random);
  const int floats = std::uniform_int_distribution<int>(1, 2)(random);
  const int n = ints + floats;
  p.integers = static_cast<std::uint64_t>(ints);
  p.lower.assign(n, -3.0);
  p.upper.assign(n, 3.0);
  std::vector<double> point(n, 0.0);
  for (int j = 0; j < ints; ++j) point[j] = small(random);
  const int rows = std::uniform_int_distribution<int>(1, 2)(random);
  for (int r = 0; r < rows; ++r) {
    std::vector<double> a(n + 1, 0.0);
    double activity = 0.0;
    for (int j = 0; j < n; ++j) {
      a[j] = small(random);
      activity += a[j] * point[j];
    }
    a[n] = activity + std::uniform_int_distribution<int>(0, 3)(random);
    p.rows.push_back(a);
  }
  std::vector<std::vector<double>> q(n, std::vector<double>(n, 0.0));
  const int forms = std::uniform_int_distribution<int>(1, 2)(random);
  for (int k = 0; k < forms; ++k) {
    std::vector<double> g(n);
    for (double& v : g) v = small(random);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) q[i][j] += g[i] * g[j];
    }
  }
  for (int j = 0; j < n; ++j) q[j][j] += std::uniform_int_distribution<int>(0, 2)(random);
  for (int i = 0; i < n; ++i) {
    if (q[i][i] != 0.0) p.quadratic.push_back({static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(i), q[i][i]});
    for (int j = i + 1; j < n; ++j) {
      if (q[i][j] != 0.0) {
        p.quadratic.push_back({static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(j), 2.0 * q[i][j]});
      }
    }
  }
  p.linear.assign(n, 0.0);
  for (double& v : p.linear) v = std::uniform_int_distribution<int>(-9, 9)(random);
  return p;
}

// The best value over the integer points and a grid of step 1/20 over the
// floats: the value of a feasible point, at least the optimum.
double gridOptimum(const Problem& p) {
  const std::size_t n = p.lower.size();
  std::vector<double> x(n);
  double best = kInf;
  const int steps = 120;
  std::vector<int> index(n, 0);
  while (true) {
    for (std::size_t j = 0; j < n; ++j) {
      x[j] = j < p.integers ? p.lower[j] + index[j] : p.lower[j] + (p.upper[j] - p.lower[j]) * index[j] / steps;
    }
    if (p.feasible(x)) best = std::min(best, p.objective(x));
    std::size_t j = 0;
    while (j < n) {
      const int last = j < p.integers ? static_cast<int>(p.upper[j] - p.lower[j]) : steps;
      if (index[j] < last) break;
      index[j] = 0;
      ++j;
    }
    if (j == n) break;
    ++index[j];
  }
  return best;
}

TEST(RootNodeRelaxationValueTest, RandomConvexMiqpsNeverCutOffTheOptimum) {
  std::mt19937 random(20261231);
  int solved = 0;
  for (int instance = 0; instance < 12; ++instance) {
    const Problem p = randomProblem(random);
    const double optimum = gridOptimum(p);
    ASSERT_TRUE(std::isfinite(optimum)) << p;
    Root r(p);
    const double slack = 1e-7 * std::max(1.0, std::fabs(optimum));
    EXPECT_LE(r.root->bound(), optimum + slack) << "instance " << instance << "\n" << p;
    if (r.root->status() == kSolverStatusOptimal) {
      ++solved;
      EXPECT_TRUE(std::isfinite(r.root->relaxationValue())) << "instance " << instance << "\n" << p;
      EXPECT_LE(r.root->relaxationValue(), optimum + slack) << "instance " << instance << "\n" << p;
    }
  }
  // Every instance has a feasible point, so its relaxation one.
  EXPECT_EQ(solved, 12);
}

}  // namespace root_node_relaxation_value_test
}  // namespace vorlan
