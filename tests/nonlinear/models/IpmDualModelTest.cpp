#include "nonlinear/models/IpmDualModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/oracles/ClpLpOracle.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace ipm_dual_model_test {

using random_qp::QpOracleResult;
using random_qp::QpOracleStatus;
using random_qp::RandomQp;
using Terms = std::vector<std::pair<std::uint64_t, double>>;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A factored model filled by the test, then its relaxation (built once the
// model's quadratic functions are prepared) and the model over it.
struct Relaxed {
  Relaxed() : model(params) {}

  // Prepares the quadratic functions and creates the relaxation and the
  // interior-point model.
  void finish() {
    model.prepareQuadraticFunctions();
    relaxation = std::make_unique<ConvexRelaxation>(model, params, false);
    relaxation->objective.relaxation.resetWorkspace();
  }
  // One quadratic relaxation (no weights) per quadratic inequality of the
  // model; call after finish().
  void relaxQuadraticRows() {
    for (SparseQuadraticIneq& row : model.quadraticIneqs) {
      relaxation->quadraticRelaxations.emplace_back(row, model.domain.lowerBounds, model.domain.upperBounds);
      relaxation->quadraticRelaxations.back().resetWorkspace();
    }
  }
  IpmDualModel& ipm() {
    if (!dual) dual = std::make_unique<IpmDualModel>(params, *relaxation);
    return *dual;
  }
  IpmMultipliersVector multipliers(const std::vector<double>& y) {
    IpmDualModel& m = ipm();
    const auto n = static_cast<std::uint64_t>(m.nbVariables());
    IpmMultipliersVector out(static_cast<std::uint64_t>(m.nbEqualities()),
                             static_cast<std::uint64_t>(m.nbInequalities()), n, n);
    for (std::size_t k = 0; k < y.size(); ++k) out[k] = y[k];
    return out;
  }
  static IpmDecisionsVector point(const std::vector<double>& x) {
    IpmDecisionsVector out(x.size());
    for (std::size_t j = 0; j < x.size(); ++j) out[j] = x[j];
    return out;
  }
  double dualBound(const std::vector<double>& x, const std::vector<double>& y) {
    return ipm().dualBound(point(x), multipliers(y));
  }
  double infeasibilityBound(const std::vector<double>& x, const std::vector<double>& y) {
    return ipm().infeasibilityBound(point(x), multipliers(y));
  }
  // A cold run of the interior-point solver on the model.
  SolverSolution solve() {
    IpmDualModel& m = ipm();
    NLPIpmSolver solver(&m);
    SolverSolution solution(m.nbVariables(), m.nbEqualities(), m.nbInequalities(), SolverSolutionFlags{});
    solver.solve(solution, nullptr);
    return solution;
  }

  NlpParameters params;
  FactoredModel model;
  std::unique_ptr<ConvexRelaxation> relaxation;
  std::unique_ptr<IpmDualModel> dual;
};

LinearExpression expression(const Terms& terms, double constant) {
  LinearExpression e;
  for (const auto& [v, a] : terms) e.terms.push_back({v, a});
  e.constant = constant;
  return e;
}

void setObjective(FactoredModel& model, const Terms& linear,
                  const std::vector<QuadraticExpression::QuadraticTerm>& quadratic, double constant) {
  QuadraticExpression e;
  for (const auto& [v, a] : linear) e.linearTerms.push_back({v, a});
  e.quadraticTerms = quadratic;
  e.constant = constant;
  model.objective.assign(e);
}

// Variables, objective (constant + c.x + 0.5 x.Q.x) and rows of a RandomQp.
void load(const RandomQp& qp, FactoredModel& model) {
  for (std::int32_t j = 0; j < qp.n; ++j) {
    model.addFloatVariable(qp.lower[static_cast<std::size_t>(j)], qp.upper[static_cast<std::size_t>(j)]);
  }
  Terms cost;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    if (qp.c[static_cast<std::size_t>(j)] != 0.0) cost.emplace_back(j, qp.c[static_cast<std::size_t>(j)]);
  }
  std::vector<QuadraticExpression::QuadraticTerm> quadratic;
  for (std::size_t k = 0; k < qp.q.entryCount(); ++k) {
    const auto r = static_cast<std::uint64_t>(qp.q.rows[k]);
    const auto c = static_cast<std::uint64_t>(qp.q.cols[k]);
    quadratic.push_back({r, c, r == c ? 0.5 * qp.q.values[k] : qp.q.values[k]});
  }
  setObjective(model, cost, quadratic, qp.constant);
  std::vector<Terms> rows(static_cast<std::size_t>(qp.rowCount()));
  for (std::size_t k = 0; k < qp.a.entryCount(); ++k) {
    rows[static_cast<std::size_t>(qp.a.rows[k])].emplace_back(static_cast<std::uint64_t>(qp.a.cols[k]),
                                                              qp.a.values[k]);
  }
  for (std::int32_t i = 0; i < qp.rowCount(); ++i) {
    const auto e = expression(rows[static_cast<std::size_t>(i)], -qp.b[static_cast<std::size_t>(i)]);
    if (i < qp.equalities) {
      model.addLinearEq(e);
    } else {
      model.addLinearIneq(e);
    }
  }
}

// Infinite bounds replaced by a box of 20 around the interior point.
RandomQp boxed(RandomQp qp) {
  for (std::size_t j = 0; j < qp.lower.size(); ++j) {
    if (!std::isfinite(qp.lower[j])) qp.lower[j] = qp.interior[j] - 20.0;
    if (!std::isfinite(qp.upper[j])) qp.upper[j] = qp.interior[j] + 20.0;
  }
  return qp;
}

QpOracleResult oracle(const RandomQp& qp) {
  return qp.isLinear() ? clp_lp_oracle::solveLpWithClp(qp) : ipopt_qp_oracle::solveWithIpopt(qp);
}

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// A point spread around the box (1 beyond finite bounds, +-10 around an
// infinite side).
std::vector<double> randomPoint(std::mt19937& rng, const RandomQp& qp) {
  std::vector<double> x(static_cast<std::size_t>(qp.n));
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double lo = std::isfinite(qp.lower[j]) ? qp.lower[j] - 1.0 : qp.interior[j] - 10.0;
    const double hi = std::isfinite(qp.upper[j]) ? qp.upper[j] + 1.0 : qp.interior[j] + 10.0;
    x[j] = uniform(rng, lo, hi);
  }
  return x;
}

TEST(IpmDualModel, BoundFromSolverAndPerturbedPointsNeverExceedsTheOptimum) {
  std::mt19937 rng(38131);
  int converged = 0;
  int finitePerturbed = 0;
  for (int instance = 0; instance < 40; ++instance) {
    random_qp::RandomQpShape shape;
    shape.n = 2 + instance % 5;
    shape.equalities = instance % 3 == 0 ? 0 : 1;
    shape.inequalities = 1 + instance % 4;
    const bool linear = instance % 2 == 0;
    const RandomQp raw = linear ? random_qp::randomLp(500 + instance, shape)
                                : random_qp::randomConvexQp(500 + instance, shape);
    // Odd rounds box every variable: a free variable gives no finite bound.
    const RandomQp qp = instance % 4 < 2 ? boxed(raw) : raw;
    SCOPED_TRACE("instance " + std::to_string(instance) + ": " + qp.describe());
    const QpOracleResult truth = oracle(qp);
    ASSERT_EQ(truth.status, QpOracleStatus::Optimal) << truth.detail;
    const double scale = 1.0 + std::fabs(truth.objective);

    Relaxed r;
    load(qp, r.model);
    r.finish();
    const SolverSolution solution = r.solve();
    EXPECT_LE(solution.dualBound, truth.objective + 1e-7 * scale);
    if (solution.status == kSolverStatusOptimal && instance % 4 < 2) {
      ++converged;
      EXPECT_GE(solution.dualBound, truth.objective - 1e-3 * scale);
    }
    const auto m = static_cast<std::size_t>(r.ipm().nbEqualities() + r.ipm().nbInequalities());
    const auto mE = static_cast<std::size_t>(r.ipm().nbEqualities());
    for (int trial = 0; trial < 30; ++trial) {
      // Points around the solver's (or random ones) and any multipliers,
      // inequality multipliers of either sign.
      const bool fromSolver = trial % 2 == 0 && solution.values.size() == static_cast<std::size_t>(qp.n);
      std::vector<double> x = fromSolver ? solution.values : randomPoint(rng, qp);
      for (double& v : x) v += uniform(rng, -1e-3, 1e-3);
      std::vector<double> y(m);
      for (std::size_t i = 0; i < m; ++i) y[i] = uniform(rng, i < mE ? -3.0 : -1.0, 3.0);
      const double bound = r.dualBound(x, y);
      if (std::isfinite(bound)) ++finitePerturbed;
      EXPECT_LE(bound, truth.objective + 1e-9 * scale) << "trial " << trial;
      EXPECT_LE(r.infeasibilityBound(x, y), 1e-9) << "trial " << trial;
    }
  }
  EXPECT_GE(converged, 12);
  EXPECT_GT(finitePerturbed, 200);
}

TEST(IpmDualModel, BoundOfAQuadraticallyConstrainedProblemReachesItsOptimum) {
  // min -x0 - x1 s.t. x0^2 + x1^2 - 1 <= 0 over [-2, 2]^2: -sqrt(2) at
  // x0 = x1 = 1/sqrt(2), the row's multiplier 1/sqrt(2).
  Relaxed r;
  r.model.addFloatVariable(-2.0, 2.0);
  r.model.addFloatVariable(-2.0, 2.0);
  setObjective(r.model, {{0, -1.0}, {1, -1.0}}, {}, 0.0);
  QuadraticExpression disc;
  disc.quadraticTerms = {{0, 0, 1.0}, {1, 1, 1.0}};
  disc.constant = -1.0;
  r.model.addQuadraticIneq(disc, false);
  r.finish();
  r.relaxQuadraticRows();
  IpmDualModel& m = r.ipm();
  EXPECT_TRUE(m.isConvexQcqp());
  EXPECT_FALSE(m.isConvexQp());
  ASSERT_EQ(m.nbInequalities(), 1);
  const double optimum = -std::sqrt(2.0);
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(r.dualBound({h, h}, {h}), optimum, 1e-12);
  EXPECT_LE(r.dualBound({h, h}, {h}), optimum + 1e-15);
  const SolverSolution solution = r.solve();
  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_LE(solution.dualBound, optimum + 1e-12);
  EXPECT_GE(solution.dualBound, optimum - 1e-4);
  std::mt19937 rng(5);
  for (int trial = 0; trial < 200; ++trial) {
    const std::vector<double> x{uniform(rng, -3, 3), uniform(rng, -3, 3)};
    const double y = uniform(rng, -2, 2);
    EXPECT_LE(r.dualBound(x, {y}), optimum + 1e-12) << x[0] << " " << x[1] << " " << y;
  }
}

// One infeasible instance and multipliers that prove it.
struct InfeasibleCase {
  std::string name;
  void (*build)(Relaxed&);
  std::vector<double> x;
  std::vector<double> y;
};

TEST(IpmDualModel, MultipliersOfAnInfeasibleRelaxationProveIt) {
  const std::vector<InfeasibleCase> cases = {
      {"x0 + x1 <= 1 and x0 + x1 >= 3",
       [](Relaxed& r) {
         r.model.addFloatVariable(0.0, 10.0);
         r.model.addFloatVariable(0.0, 10.0);
         r.model.addLinearIneq(expression({{0, 1.0}, {1, 1.0}}, -1.0));
         r.model.addLinearIneq(expression({{0, -1.0}, {1, -1.0}}, 3.0));
         r.finish();
       },
       {0.5, 1.5},
       {1.0, 1.0}},
      {"x0 + x1 = 5 over [0, 1]^2",
       [](Relaxed& r) {
         r.model.addFloatVariable(0.0, 1.0);
         r.model.addFloatVariable(0.0, 1.0);
         r.model.addLinearEq(expression({{0, 1.0}, {1, 1.0}}, -5.0));
         r.finish();
       },
       {0.3, 0.9},
       {-1.0}},
      {"x0^2 + x1^2 <= 1 and x0 + x1 >= 2",
       [](Relaxed& r) {
         r.model.addFloatVariable(-3.0, 3.0);
         r.model.addFloatVariable(-3.0, 3.0);
         r.model.addLinearIneq(expression({{0, -1.0}, {1, -1.0}}, 2.0));
         QuadraticExpression disc;
         disc.quadraticTerms = {{0, 0, 1.0}, {1, 1, 1.0}};
         disc.constant = -1.0;
         r.model.addQuadraticIneq(disc, false);
         r.finish();
         r.relaxQuadraticRows();
       },
       {0.7, 0.7},
       {1.4, 1.0}},
      {"a two-variable row x0 - x1 + 1 <= 0 against x1 <= x0",
       [](Relaxed& r) {
         r.model.addFloatVariable(-kInf, kInf);
         r.model.addFloatVariable(-kInf, kInf);
         r.model.addLinearIneq(expression({{0, -1.0}, {1, 1.0}}, 0.0));
         r.finish();
         r.relaxation->linear.staticRelax2.emplace_back(0, 1, 1.0, -1.0, 1.0, 1.0);
       },
       {4.0, -2.0},
       {1.0, 1.0}},
  };
  for (const InfeasibleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Relaxed r;
    c.build(r);
    EXPECT_EQ(r.infeasibilityBound(c.x, c.y), kInf);
    EXPECT_EQ(r.dualBound(c.x, c.y), kInf);
    // Halved multipliers prove it as well; zero multipliers prove nothing.
    std::vector<double> half = c.y;
    for (double& v : half) v *= 0.5;
    EXPECT_EQ(r.infeasibilityBound(c.x, half), kInf);
    const std::vector<double> zero(c.y.size(), 0.0);
    EXPECT_LT(r.infeasibilityBound(c.x, zero), kInf);
    // The solver never claims an optimum.
    EXPECT_NE(r.solve().status, kSolverStatusOptimal);
  }
}

// The bound of min x0 s.t. x1 - x0 <= 0, x1 in [0, 1] (optimum 0 at
// x0 = x1 = 0) with the row multiplier y and x0 in [lower, upper].
struct ClampCase {
  double lower;
  double upper;
  double y;
  double expected;  // -infinity, or the bound (relative 1e-6)
};

TEST(IpmDualModel, AnInfiniteBoundMeetingANonzeroGradientGivesNoFiniteBound) {
  const std::vector<ClampCase> cases = {
      // Free x0: slightly infeasible duals leave a gradient of +-1e-9 on it;
      // no box is ever assumed for it, and a zero gradient gets none either.
      {-kInf, kInf, 1.0 - 1e-9, -kInf},
      {-kInf, kInf, 1.0 + 1e-9, -kInf},
      {-kInf, kInf, 1.0, -kInf},
      // Only the lower side infinite: a pull towards it gives nothing, a
      // pull away from it or none at all the finite bound.
      {-kInf, 5.0, 1.0 - 1e-9, -kInf},
      {-kInf, 5.0, 1.0 + 1e-9, -(1e-9) * 5.0},
      {-kInf, 5.0, 1.0, 0.0},
      // Boxed x0: the bound of the box.
      {-5.0, 5.0, 1.0 - 1e-9, -(1e-9) * 5.0},
      {-5.0, 5.0, 1.0 + 1e-9, -(1e-9) * 5.0},
      {-5.0, 5.0, 1.0, 0.0},
      // x0 >= 0: the row alone pulls x0 towards +infinity (no proof of
      // infeasibility from it), the objective turns the pull around.
      {0.0, kInf, 0.5, 0.0},
      {0.0, kInf, 1.0 + 1e-9, -kInf},
      // The bounds the model stores for a free variable are a box, as in
      // the linear models: the bound is finite and far below the optimum.
      {-1e64, 1e64, 1.0 - 1e-9, -1e55},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE("x0 in [" + std::to_string(c.lower) + ", " + std::to_string(c.upper) + "], y = 1 + " +
                 std::to_string((c.y - 1.0) * 1e9) + "e-9");
    Relaxed r;
    r.model.addFloatVariable(c.lower, c.upper);
    // Infinite bounds as given, not as the model would store them.
    r.model.domain.lowerBounds[0] = c.lower;
    r.model.domain.upperBounds[0] = c.upper;
    r.model.addFloatVariable(0.0, 1.0);
    setObjective(r.model, {{0, 1.0}}, {}, 0.0);
    r.model.addLinearIneq(expression({{0, -1.0}, {1, 1.0}}, 0.0));
    r.finish();
    const double bound = r.dualBound({0.0, 0.0}, {c.y});
    if (c.expected == -kInf) {
      EXPECT_EQ(bound, -kInf);
    } else {
      EXPECT_NEAR(bound, c.expected, 1e-14 + 1e-6 * std::fabs(c.expected));
      EXPECT_LE(bound, 0.0);
    }
  }
}

TEST(IpmDualModel, RowsCountsAndValuesFollowTheRelaxationOrder) {
  Relaxed r;
  r.model.addFloatVariable(0.0, 4.0);   // x0
  r.model.addFloatVariable(-1.0, 2.0);  // x1
  r.model.addFloatVariable(1.0, 3.0);   // x2
  setObjective(r.model, {{0, 2.0}}, {{1, 1, 1.5}}, 7.0);
  r.model.addLinearEq(expression({{0, 1.0}, {2, -1.0}}, 0.5));
  r.model.addLinearIneq(expression({{1, 3.0}}, -1.0));
  r.model.addUnaryRelation(2, 1, UnaryKind::Square);
  r.finish();
  r.relaxation->linear.staticRelax2.emplace_back(0, 1, 1.0, 2.0, -3.0, 1.0);
  r.relaxation->linear.boundRelax3.emplace_back(0, 1, 2, 1.0, 1.0, 1.0, -4.0, 1.0);
  SparseLinearFunction cut;
  cut.addTerm(2, -2.0);
  cut.constant = 1.0;
  r.relaxation->cutRows.push_back(cut);
  IpmDualModel& m = r.ipm();
  EXPECT_EQ(m.nbVariables(), 3);
  EXPECT_EQ(m.nbEqualities(), 1);
  EXPECT_EQ(m.nbInequalities(), 5);
  EXPECT_FALSE(m.isConvexQcqp());  // the unary relation
  EXPECT_FALSE(m.isConvexQp());
  const IpmDecisionsVector x = Relaxed::point({1.0, 0.5, 2.0});
  IpmMultipliersVector values(1, 5, 3, 3);
  m.constraintValues(x, &values);
  const std::vector<double> expected{-0.5, 0.5, -1.75, -1.0, -0.5, -3.0, -1.0, -1.5, -1.0, -3.0, -1.5, -1.0};
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_DOUBLE_EQ(values[k], expected[k]) << "entry " << k;
  double objective = 0.0;
  m.objectiveValue(x, &objective);
  EXPECT_DOUBLE_EQ(objective, 2.0 + 1.5 * 0.25 + 7.0);
  IpmDecisionsVector gradient(3);
  m.objectiveGradient(x, &gradient);
  EXPECT_DOUBLE_EQ(gradient[0], 2.0);
  EXPECT_DOUBLE_EQ(gradient[1], 1.5);
  EXPECT_DOUBLE_EQ(gradient[2], 0.0);

  SparseTripletMatrix jacobian;
  m.jacobian(x, &jacobian);
  EXPECT_EQ(jacobian.nbRows, 6);
  std::vector<std::vector<double>> dense(6, std::vector<double>(3, 0.0));
  for (std::size_t k = 0; k < jacobian.entryCount(); ++k) {
    dense[static_cast<std::size_t>(jacobian.rows[k])][static_cast<std::size_t>(jacobian.cols[k])] +=
        jacobian.values[k];
  }
  const std::vector<std::vector<double>> expectedJacobian{{1, 0, -1}, {0, 3, 0}, {0, 1, -1},
                                                          {1, 2, 0},  {1, 1, 1}, {0, 0, -2}};
  for (std::size_t i = 0; i < 6; ++i) {
    for (std::size_t j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(dense[i][j], expectedJacobian[i][j]) << i << "," << j;
  }

  // Hessian entries: 2 * 1.5 from the objective, 2 y from the unary row.
  IpmMultipliersVector y(1, 5, 3, 3);
  y[2] = 0.75;
  SparseTripletMatrix hessian;
  m.lagrangianHessian(x, y, &hessian);
  double h11 = 0.0;
  double others = 0.0;
  for (std::size_t k = 0; k < hessian.entryCount(); ++k) {
    if (hessian.rows[k] == 1 && hessian.cols[k] == 1) {
      h11 += hessian.values[k];
    } else {
      others += std::fabs(hessian.values[k]);
    }
  }
  EXPECT_DOUBLE_EQ(h11, 3.0 + 1.5);
  EXPECT_EQ(others, 0.0);
}

TEST(IpmDualModel, FixedValuePrefersZeroInsideANearlyFixedRange) {
  struct Case {
    double lower;
    double upper;
    std::optional<double> expected;
  };
  const std::vector<Case> cases = {
      {2.0, 2.0, 2.0},     {-1e-9, 1e-9, 0.0}, {0.0, 1e-9, 0.0}, {-1e-9, 0.0, 0.0},
      {1.0, 1.0 + 1e-9, 1.0 + 5e-10}, {0.0, 1.0, std::nullopt}, {-kInf, kInf, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lower) + " " + std::to_string(c.upper));
    Relaxed r;
    r.model.addFloatVariable(c.lower, c.upper);
    r.finish();
    const std::optional<double> v = r.ipm().fixedValue(0, 1e-6);
    ASSERT_EQ(v.has_value(), c.expected.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.expected);
    }
  }
}

TEST(IpmDualModel, ANonconvexUnaryRowIsLeftOutOfTheBound) {
  // y = sqrt(x) kept as written (not normalised), read as the row
  // sqrt(x) - y <= 0 whose residual is concave. min y over x in [1, 4],
  // y in [0, 3]: the optimum 1 at x = y = 1. Taken into the bound with
  // multiplier 1 at (4, 2) the row would give 2 + 0.25 (1 - 4) = 1.25 above
  // the optimum; left out, the bound is the box bound 0.
  Relaxed r;
  r.model.addFloatVariable(1.0, 4.0);  // x
  r.model.addFloatVariable(0.0, 3.0);  // y
  setObjective(r.model, {{1, 1.0}}, {}, 0.0);
  r.model.addUnaryRelation(1, 0, UnaryKind::Sqrt);
  r.finish();
  ASSERT_EQ(r.ipm().nbInequalities(), 1);
  ASSERT_EQ(r.model.unaryRelations[0].kind, static_cast<std::int16_t>(UnaryKind::Sqrt));
  EXPECT_EQ(r.dualBound({4.0, 2.0}, {1.0}), 0.0);
  std::mt19937 rng(11);
  for (int trial = 0; trial < 100; ++trial) {
    const std::vector<double> x{uniform(rng, 0, 5), uniform(rng, -1, 4)};
    const double y = uniform(rng, -5, 5);
    EXPECT_EQ(r.dualBound(x, {y}), 0.0) << x[0] << " " << x[1] << " " << y;
  }
}

TEST(IpmDualModel, BoundReadsThePenaltyResidualsAtItsOwnPoint) {
  // F = (x0 - x1)^2, the equality x0 - x1 = 0 penalised with weight 1, over
  // [0, 2]^2: its minimum is 0. The objective last evaluated at (1, 1)
  // caches a zero residual; a bound at (1, 0) that read it would take the
  // gradient for 0 and give F(1, 0) = 1.
  Relaxed r;
  r.model.addFloatVariable(0.0, 2.0);
  r.model.addFloatVariable(0.0, 2.0);
  setObjective(r.model, {}, {}, 0.0);
  r.model.addLinearEq(expression({{0, 1.0}, {1, -1.0}}, 0.0));
  r.finish();
  ObjectivePenaltyRecord& penalty = r.relaxation->objective.penalty;
  penalty.penaltyRows.push_back(&r.model.linearEqs[0]);
  penalty.penaltyValues.push_back(0.0);
  penalty.rho = 1.0;
  double value = 0.0;
  r.ipm().objectiveValue(Relaxed::point({1.0, 1.0}), &value);
  EXPECT_EQ(value, 0.0);
  // At (1, 0): F = 1, gradient (2, -2): 1 + 2 (0 - 1) - 2 (2 - 0) = -5.
  EXPECT_DOUBLE_EQ(r.dualBound({1.0, 0.0}, {0.0}), -5.0);
  IpmDecisionsVector gradient(2);
  r.ipm().objectiveValue(Relaxed::point({1.0, 1.0}), &value);
  r.ipm().objectiveGradient(Relaxed::point({1.0, 0.0}), &gradient);
  EXPECT_DOUBLE_EQ(gradient[0], 2.0);
  EXPECT_DOUBLE_EQ(gradient[1], -2.0);
}

TEST(IpmDualModel, AnInactiveRowKeepsItsNumberAndNonFiniteFiguresGiveNoBound) {
  // min x0 + x1 over [0, 1]^2 with x0 + x1 >= 0.5, a power row switched off
  // (NaN threshold) and the cut x0 >= 0.2: the optimum 0.5.
  Relaxed r;
  r.model.addFloatVariable(0.0, 1.0);
  r.model.addFloatVariable(0.0, 1.0);
  setObjective(r.model, {{0, 1.0}, {1, 1.0}}, {}, 0.0);
  r.model.addLinearIneq(expression({{0, -1.0}, {1, -1.0}}, 0.5));
  r.finish();
  r.relaxation->oddPowerOver.emplace_back(0, 1, 1);
  SparseLinearFunction cut;
  cut.addTerm(0, -1.0);
  cut.constant = 0.2;
  r.relaxation->cutRows.push_back(cut);
  ASSERT_EQ(r.ipm().nbInequalities(), 3);
  EXPECT_FALSE(r.ipm().isConvexQcqp());
  // The row's multiplier 7 is ignored, the cut's 1 gives x1 + 0.2.
  EXPECT_DOUBLE_EQ(r.dualBound({0.25, 0.25}, {0.0, 7.0, 1.0}), 0.2);
  EXPECT_DOUBLE_EQ(r.dualBound({0.25, 0.25}, {1.0, 7.0, 0.0}), 0.5);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const std::vector<double>& y : std::vector<std::vector<double>>{{nan, 0, 0}, {kInf, 0, 0}, {0, 0, -kInf}}) {
    EXPECT_EQ(r.dualBound({0.25, 0.25}, y), -kInf);
    EXPECT_EQ(r.infeasibilityBound({0.25, 0.25}, y), -kInf);
  }
}

TEST(IpmDualModel, AModelWithoutRowsStillWritesTheBoundRows) {
  Relaxed r;
  r.model.addFloatVariable(-1.0, 2.0);
  r.model.addFloatVariable(3.0, 5.0);
  r.finish();
  IpmDualModel& m = r.ipm();
  EXPECT_EQ(m.nbEqualities(), 0);
  EXPECT_EQ(m.nbInequalities(), 0);
  EXPECT_TRUE(m.isConvexQp());
  IpmMultipliersVector values(0, 0, 2, 2);
  m.constraintValues(Relaxed::point({0.5, 4.5}), &values);
  const std::vector<double> expected{-1.5, -1.5, -1.5, -0.5};
  for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_DOUBLE_EQ(values[k], expected[k]) << "entry " << k;
  IpmMultipliersVector wrong(0, 0, 1, 1);
  try {
    m.constraintValues(Relaxed::point({0.5, 4.5}), &wrong);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "The constraint values of an interior-point relaxation model have 4 entries, not 2.");
  }
}

}  // namespace ipm_dual_model_test
}  // namespace vorlan
