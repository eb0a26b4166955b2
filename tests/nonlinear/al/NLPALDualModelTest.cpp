#include "nonlinear/al/NLPALDualModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <iomanip>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AlModelTestSupport.h"
#include "nonlinear/al/NLPALDualSolver.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/sparse/SparseLinearConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticConstraint.h"
#include "nonlinear/factored/relations/UnaryRelation.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/models/IpmDualModel.h"
#include "nonlinear/oracles/RandomQp.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {
namespace al_dual_model_test {

using Terms = std::vector<std::pair<std::uint64_t, double>>;
constexpr double kInf = std::numeric_limits<double>::infinity();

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

// A factored model filled by the test, its relaxation and the models over
// it.
struct Relaxed {
  Relaxed() : model(params) {}

  void finish() {
    model.prepareQuadraticFunctions();
    relaxation = std::make_unique<ConvexRelaxation>(model, params, false);
    relaxation->objective.relaxation.resetWorkspace();
  }
  // One quadratic relaxation per quadratic inequality; after finish().
  void relaxQuadraticRows() {
    for (SparseQuadraticIneq& row : model.quadraticIneqs) {
      relaxation->quadraticRelaxations.emplace_back(row, model.domain.lowerBounds, model.domain.upperBounds);
      relaxation->quadraticRelaxations.back().resetWorkspace();
    }
  }
  NLPALDualModel& al() {
    if (!dual) dual = std::make_unique<NLPALDualModel>(params, *relaxation);
    return *dual;
  }

  NlpParameters params;
  FactoredModel model;
  std::unique_ptr<ConvexRelaxation> relaxation;
  std::unique_ptr<NLPALDualModel> dual;
};

double uniform(std::mt19937& rng, double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }

// Every kind of row of the relaxation over four variables in [0.5, 3]:
// a linear equality (also penalised in the objective), a linear
// inequality, a unary square, a two- and a three-variable row, an empty
// row, both power rows, a product row, a quadratic relaxation with box
// weights and a cut; the objective has quadratic terms and box weights.
void buildEveryRowKind(Relaxed& r) {
  for (int j = 0; j < 4; ++j) r.model.addFloatVariable(0.5, 3.0);
  setObjective(r.model, {{0, 1.0}, {3, -2.0}}, {{0, 0, 1.0}, {0, 1, 0.5}, {1, 1, 2.0}, {2, 3, -0.7}, {3, 3, 0.4}},
               3.0);
  r.model.addLinearEq(expression({{0, 1.0}, {1, 2.0}}, -3.0));
  r.model.addLinearIneq(expression({{2, 4.0}, {3, -1.0}}, -1.0));
  r.model.addUnaryRelation(3, 2, UnaryKind::Square);
  QuadraticExpression q;
  q.linearTerms = {{0, 0.3}};
  q.quadraticTerms = {{1, 1, 1.5}, {1, 2, -0.5}, {2, 2, 0.8}};
  q.constant = -4.0;
  r.model.addQuadraticIneq(q, false);
  r.finish();
  r.relaxQuadraticRows();
  ConvexRelaxation& c = *r.relaxation;
  c.linear.staticRelax2.emplace_back(0, 1, 1.5, -2.0, 0.3, 4.0);  // factor 1/4
  c.linear.boundRelax2.emplace_back();                            // empty
  c.linear.staticRelax3.emplace_back(0, 2, 3, 1.0, -1.0, 0.5, -2.0, 1.0);
  c.oddPowerOver.emplace_back(0, 1, 1);
  c.oddPowerOver.back().threshold = 1.7;
  c.oddPowerOver.back().slope = 3.0;
  c.oddPowerOver.back().intercept = -1.0;
  c.oddPowerUnder.emplace_back(2, 3, 2);
  c.oddPowerUnder.back().threshold = 1.2;
  c.oddPowerUnder.back().slope = 2.0;
  c.oddPowerUnder.back().intercept = -0.5;
  c.productRelaxations.emplace_back(1, 3, 2.0);
  c.productRelaxations.back().signX = 1.0;
  c.productRelaxations.back().signY = 1.0;
  SparseQuadraticRelaxation& quadratic = c.quadraticRelaxations.front();
  std::fill(quadratic.perturbation.begin(), quadratic.perturbation.end(), 0.6);
  SparseQuadraticRelaxation& objective = c.objective.relaxation;
  std::fill(objective.perturbation.begin(), objective.perturbation.end(), 0.25);
  c.objective.penalty.penaltyRows.push_back(&r.model.linearEqs.front());
  c.objective.penalty.rho = 0.7;
  SparseLinearFunction cut;
  cut.addTerm(1, -2.0);
  cut.addTerm(3, 1.0);
  cut.constant = 0.5;
  c.cutRows.push_back(cut);
}

// A point of the box away from the power rows' thresholds.
std::vector<double> smoothPoint(std::mt19937& rng) {
  std::vector<double> x(4);
  for (;;) {
    for (double& v : x) v = uniform(rng, 0.6, 2.9);
    if (std::fabs(x[0] - 1.7) > 0.05 && std::fabs(x[2] - 1.2) > 0.05) return x;
  }
}

std::vector<double> rowValues(NLPALDualModel& m, const std::vector<double>& x) {
  std::vector<double> c(static_cast<std::size_t>(m.nbEqualities() + m.nbInequalities()));
  m.constraintValues(x.data(), c.data());
  return c;
}

using al_model_test_support::lagrangianGradient;

TEST(NLPALDualModel, RowsFollowTheRelaxationOrderWithTheirFactors) {
  Relaxed r;
  buildEveryRowKind(r);
  NLPALDualModel& m = r.al();
  EXPECT_EQ(m.nbVariables(), 4);
  EXPECT_EQ(m.nbEqualities(), 1);
  // Linear, unary, two Relax2, Relax3, two power rows, product, quadratic, cut.
  ASSERT_EQ(m.nbInequalities(), 10);
  EXPECT_TRUE(m.isRelaxation());
  EXPECT_DOUBLE_EQ(m.objectiveConstant(), 3.0);
  ASSERT_EQ(m.records().size(), 11u);
  const std::vector<double> x{1.0, 2.0, 1.5, 2.5};
  const std::vector<double> c = rowValues(m, x);
  EXPECT_DOUBLE_EQ(c[0], m.rowFactor(0) * (1.0 + 4.0 - 3.0));
  EXPECT_DOUBLE_EQ(c[1], m.rowFactor(1) * (6.0 - 2.5 - 1.0));
  EXPECT_DOUBLE_EQ(c[3], 0.25 * (1.5 - 4.0 + 0.3));  // divided by its scale 4
  EXPECT_EQ(c[4], 0.0);                              // the empty row
  EXPECT_EQ(m.rowFactor(4), 1.0);
  EXPECT_DOUBLE_EQ(c[5], 1.0 - 1.5 + 1.25 - 2.0);
  EXPECT_DOUBLE_EQ(c[6] / m.rowFactor(6), 2.0 - 1.0);  // y - x^3 below the threshold
  EXPECT_DOUBLE_EQ(c[10], -4.0 + 2.5 + 0.5);           // the cut
  for (std::size_t k = 0; k < c.size(); ++k) {
    EXPECT_TRUE(m.rowFactor(k) > 0.0 && std::isfinite(m.rowFactor(k))) << "row " << k;
  }
  AlSmoothModel::SparseRow row;
  m.constraintGradientAt(4, x.data(), row);
  for (const auto& [j, a] : row) EXPECT_EQ(a, 0.0) << "variable " << j;
}

TEST(NLPALDualModel, GradientsAndHessiansMatchFiniteDifferencesAndEachOther) {
  Relaxed r;
  buildEveryRowKind(r);
  NLPALDualModel& m = r.al();
  const auto n = static_cast<std::size_t>(m.nbVariables());
  const auto rows = static_cast<std::size_t>(m.nbEqualities() + m.nbInequalities());
  std::mt19937 rng(38133);
  const double h = 1e-6;
  for (int trial = 0; trial < 25; ++trial) {
    const std::vector<double> x = smoothPoint(rng);
    SCOPED_TRACE("x = " + std::to_string(x[0]) + " " + std::to_string(x[1]) + " " + std::to_string(x[2]) + " " +
                 std::to_string(x[3]));
    // Objective gradient.
    std::vector<double> g(n);
    m.objectiveValue(x.data());
    m.objectiveGradientAt(x.data(), g.data());
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<double> up = x;
      std::vector<double> down = x;
      up[j] += h;
      down[j] -= h;
      const double difference = (m.objectiveValue(up.data()) - m.objectiveValue(down.data())) / (2 * h);
      EXPECT_NEAR(g[j], difference, 1e-6 * (1.0 + std::fabs(difference))) << "objective, variable " << j;
    }
    // Row gradients.
    for (std::size_t j = 0; j < n; ++j) {
      std::vector<double> up = x;
      std::vector<double> down = x;
      up[j] += h;
      down[j] -= h;
      const std::vector<double> cu = rowValues(m, up);
      const std::vector<double> cd = rowValues(m, down);
      for (std::size_t k = 0; k < rows; ++k) {
        AlSmoothModel::SparseRow row;
        m.constraintGradientAt(static_cast<std::int32_t>(k), x.data(), row);
        double analytic = 0.0;
        for (const auto& [v, a] : row) {
          if (static_cast<std::size_t>(v) == j) analytic += a;
        }
        const double difference = (cu[k] - cd[k]) / (2 * h);
        EXPECT_NEAR(analytic, difference, 1e-6 * (1.0 + std::fabs(difference))) << "row " << k << ", variable " << j;
      }
    }
    // Hessian products against differences of the Lagrangian gradient, and
    // the dense Hessian against the products.
    std::vector<double> w(rows);
    for (double& v : w) v = uniform(rng, -2.0, 2.0);
    const double w0 = trial % 2 == 0 ? 1.0 : 0.5;
    std::vector<double> dense(n * n, 0.0);
    m.lagrangianHessianDense(x.data(), w0, w.data(), dense.data());
    for (std::size_t d = 0; d < n; ++d) {
      std::vector<double> v(n);
      for (double& e : v) e = uniform(rng, -1.0, 1.0);
      std::vector<double> product(n, 0.0);
      m.lagrangianHessianProduct(x.data(), w0, w.data(), v.data(), product.data());
      std::vector<double> up = x;
      std::vector<double> down = x;
      for (std::size_t j = 0; j < n; ++j) up[j] += h * v[j], down[j] -= h * v[j];
      const std::vector<double> gu = lagrangianGradient(m, up, w0, w);
      const std::vector<double> gd = lagrangianGradient(m, down, w0, w);
      for (std::size_t i = 0; i < n; ++i) {
        const double difference = (gu[i] - gd[i]) / (2 * h);
        EXPECT_NEAR(product[i], difference, 1e-5 * (1.0 + std::fabs(difference))) << "product entry " << i;
        double fromDense = 0.0;
        for (std::size_t j = 0; j < n; ++j) fromDense += dense[i * n + j] * v[j];
        EXPECT_NEAR(product[i], fromDense, 1e-12 * (1.0 + std::fabs(fromDense))) << "dense entry " << i;
      }
    }
  }
}

// A random convex QP of the oracles' generator, boxed, with one ball row
// |x - x0|^2 <= R^2 around its interior point x0 (R^2 = 0.6 sum of the
// squared distances to the box's far corner, so the ball cuts the box).
void loadConvexQcqp(const random_qp::RandomQp& qp, Relaxed& r) {
  for (std::int32_t j = 0; j < qp.n; ++j) {
    const auto v = static_cast<std::size_t>(j);
    const double lo = std::isfinite(qp.lower[v]) ? qp.lower[v] : qp.interior[v] - 5.0;
    const double hi = std::isfinite(qp.upper[v]) ? qp.upper[v] : qp.interior[v] + 5.0;
    r.model.addFloatVariable(lo, hi);
  }
  Terms cost;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    if (qp.c[static_cast<std::size_t>(j)] != 0.0) cost.emplace_back(j, qp.c[static_cast<std::size_t>(j)]);
  }
  std::vector<QuadraticExpression::QuadraticTerm> quadratic;
  for (std::size_t k = 0; k < qp.q.entryCount(); ++k) {
    const auto i = static_cast<std::uint64_t>(qp.q.rows[k]);
    const auto j = static_cast<std::uint64_t>(qp.q.cols[k]);
    quadratic.push_back({i, j, i == j ? 0.5 * qp.q.values[k] : qp.q.values[k]});
  }
  setObjective(r.model, cost, quadratic, qp.constant);
  std::vector<Terms> rows(static_cast<std::size_t>(qp.rowCount()));
  for (std::size_t k = 0; k < qp.a.entryCount(); ++k) {
    rows[static_cast<std::size_t>(qp.a.rows[k])].emplace_back(static_cast<std::uint64_t>(qp.a.cols[k]),
                                                              qp.a.values[k]);
  }
  for (std::int32_t i = 0; i < qp.rowCount(); ++i) {
    const LinearExpression e = expression(rows[static_cast<std::size_t>(i)], -qp.b[static_cast<std::size_t>(i)]);
    if (i < qp.equalities) {
      r.model.addLinearEq(e);
    } else {
      r.model.addLinearIneq(e);
    }
  }
  QuadraticExpression ball;
  double radius = 0.0;
  for (std::int32_t j = 0; j < qp.n; ++j) {
    const auto v = static_cast<std::size_t>(j);
    const double x0 = qp.interior[v];
    const double far = std::max(x0 - r.model.domain.lowerBounds[v], r.model.domain.upperBounds[v] - x0);
    radius += far * far;
    ball.quadraticTerms.push_back({static_cast<std::uint64_t>(j), static_cast<std::uint64_t>(j), 1.0});
    ball.linearTerms.push_back({static_cast<std::uint64_t>(j), -2.0 * x0});
    ball.constant += x0 * x0;
  }
  ball.constant -= 0.6 * radius;
  r.model.addQuadraticIneq(ball, false);
  r.finish();
  r.relaxQuadraticRows();
}

struct Recorder final : AbstractSolverNewDualBoundCallback {
  void onNewDualBound(double bound) override { bounds.push_back(bound); }
  std::vector<double> bounds;
};

TEST(NLPALDualModel, AugmentedLagrangianBoundsOfRandomConvexQcqpsMeetTheInteriorPoint) {
  int compared = 0;
  // Twenty small instances, then three of 20, 30 and 40 variables.
  for (int instance = 0; instance < 23; ++instance) {
    random_qp::RandomQpShape shape;
    shape.n = instance < 20 ? 2 + instance % 5 : 20 + 10 * (instance - 20);
    shape.equalities = instance < 20 ? (instance % 3 == 0 ? 0 : 1) : shape.n / 5;
    shape.inequalities = instance < 20 ? 1 + instance % 3 : shape.n / 2;
    shape.density = instance < 20 ? 0.5 : 0.2;
    const random_qp::RandomQp qp = random_qp::randomConvexQp(7100 + static_cast<std::uint64_t>(instance), shape);
    SCOPED_TRACE("instance " + std::to_string(instance) + ": " + qp.describe());

    // The reference: the interior point on its own model of the relaxation.
    Relaxed reference;
    loadConvexQcqp(qp, reference);
    IpmDualModel ipm(reference.params, *reference.relaxation);
    NLPIpmSolver ipmSolver(&ipm);
    SolverSolution ipmSolution(ipm.nbVariables(), ipm.nbEqualities(), ipm.nbInequalities(), SolverSolutionFlags{});
    ipmSolver.solve(ipmSolution, nullptr);
    ASSERT_EQ(ipmSolution.status, kSolverStatusOptimal);
    const double optimum = ipmSolution.primalBound;
    const double scale = 1.0 + std::fabs(optimum);
    ASSERT_NEAR(ipmSolution.dualBound, optimum, 1e-6 * scale);

    Relaxed r;
    loadConvexQcqp(qp, r);
    NLPALDualModel& m = r.al();
    NLPALDualSolver solver(&m, nullptr);
    Recorder recorder;
    solver.addCallback(&recorder);
    SolverSolution solution(static_cast<std::uint64_t>(m.nbVariables()), static_cast<std::uint64_t>(m.nbEqualities()),
                            static_cast<std::uint64_t>(m.nbInequalities()), false, false);
    solver.solve(solution, nullptr);
    // The published bound is the rigorous evaluation at the run's point and
    // multipliers, and the only bound sent to the callbacks.
    const double safe = m.safeDualBound(solution.values, solution.equalityDuals, solution.inequalityDuals);
    EXPECT_EQ(solution.dualBound, safe);
    if (std::isfinite(safe)) {
      EXPECT_EQ(recorder.bounds, std::vector<double>{safe});
    } else {
      EXPECT_TRUE(recorder.bounds.empty());
    }
    // The interior point's value is taken at a point feasible to its
    // tolerance, so it may undercut the optimum by that much.
    EXPECT_LE(solution.dualBound, optimum + 1e-7 * scale)
        << std::setprecision(17) << solution.dualBound << " " << optimum << " " << ipmSolution.dualBound;
    EXPECT_EQ(solution.status, kSolverStatusOptimal);
    EXPECT_GE(solution.dualBound, optimum - 1e-4 * scale);
    ++compared;
  }
  EXPECT_EQ(compared, 23);
}

TEST(NLPALDualModel, EstimatesOfMultipliersNeverGiveABoundAboveTheOptimum) {
  // min -x0 - x1 s.t. x0^2 + x1^2 <= 1 over [-2, 2]^2: -sqrt(2), multiplier
  // 1/sqrt(2). Any point and any multiplier give a bound at most the
  // optimum; the right ones give the optimum.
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
  NLPALDualModel& m = r.al();
  const double optimum = -std::sqrt(2.0);
  const double h = std::sqrt(0.5);
  const double y = h / m.rowFactor(0);  // the multiplier of the presented row
  EXPECT_NEAR(m.safeDualBound({h, h}, {}, {y}), optimum, 1e-12);
  std::mt19937 rng(9);
  for (int trial = 0; trial < 300; ++trial) {
    const std::vector<double> x{uniform(rng, -3, 3), uniform(rng, -3, 3)};
    const double estimate = uniform(rng, -3, 3);
    EXPECT_LE(m.safeDualBound(x, {}, {estimate}), optimum + 1e-12) << x[0] << " " << x[1] << " " << estimate;
  }
  // Missing or NaN multipliers give no bound.
  EXPECT_EQ(m.safeDualBound({h, h}, {}, {}), -kInf);
  EXPECT_EQ(m.safeDualBound({h, h}, {}, {std::nan("")}), -kInf);

  // A run stopped before its first iteration publishes nothing above the
  // optimum.
  NLPALDualSolver solver(&m, nullptr);
  solver.requestStop();
  SolverSolution solution(2, 0, 1, false, false);
  solver.solve(solution, nullptr);
  EXPECT_LE(solution.dualBound, optimum + 1e-12);
  EXPECT_EQ(solution.dualBound,
            solution.values.size() == 2
                ? m.safeDualBound(solution.values, solution.equalityDuals, solution.inequalityDuals)
                : -kInf);

  // A free variable the Lagrangian's gradient pulls on gives no finite
  // bound (the model's stand-in for an infinite bound gives one far below
  // any value).
  Relaxed open;
  open.model.addFloatVariable(-kInf, kInf);
  setObjective(open.model, {{0, 1.0}}, {}, 0.0);
  open.finish();
  EXPECT_LE(open.al().safeDualBound({0.0}, {}, {}), -1e30);
}

TEST(NLPALDualModel, MultipliersThatProveInfeasibilityMakeTheRunInconsistent) {
  // x0 + x1 >= 5 over [0, 1]^2.
  Relaxed r;
  r.model.addFloatVariable(0.0, 1.0);
  r.model.addFloatVariable(0.0, 1.0);
  setObjective(r.model, {{0, 1.0}}, {}, 0.0);
  r.model.addLinearIneq(expression({{0, -1.0}, {1, -1.0}}, 5.0));
  r.finish();
  NLPALDualModel& m = r.al();
  EXPECT_EQ(m.safeDualBound({1.0, 1.0}, {}, {1.0 / m.rowFactor(0)}), kInf);
  NLPALDualSolver solver(&m, nullptr);
  SolverSolution solution(2, 0, 1, false, false);
  solver.solve(solution, nullptr);
  if (solution.dualBound == kInf) {
    EXPECT_EQ(solution.status, kSolverStatusInconsistent);
  }
  EXPECT_TRUE(solution.status == kSolverStatusInconsistent || solution.status == kSolverStatusFail)
      << solution.status;
}

}  // namespace al_dual_model_test
}  // namespace vorlan
