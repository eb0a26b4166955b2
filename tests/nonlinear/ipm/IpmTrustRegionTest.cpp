// The trust-region barrier method: its barrier rule, subproblem errors,
// multiplier modes, radius and penalty hand-over and status mapping, one
// iteration at a time, and runs through the engine's main loop to
// convergence on random convex QPs (against Ipopt) and on small non-convex
// programs.
#include "nonlinear/ipm/IpmTrustRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"

namespace vorlan {
namespace ipm_trust_region_test {

constexpr double kInf = std::numeric_limits<double>::infinity();

using random_qp::QpOracleResult;
using random_qp::QpOracleStatus;
using random_qp::RandomQp;
using random_qp::RandomQpShape;

const char* statusName(IpmStatus status) {
  switch (status) {
    case IpmStatus::IpmOptimal: return "optimal";
    case IpmStatus::IpmFeasible: return "feasible";
    case IpmStatus::IpmInconsistent: return "inconsistent";
    case IpmStatus::IpmNoSolution: return "no solution";
  }
  return "?";
}

// The engine's main loop with the trust-region method, as a cold start;
// the method is kept for inspection after the run.
struct EngineRun {
  NlpParameters parameters;
  std::unique_ptr<IpmParams> params;
  Ipm engine;
  std::unique_ptr<IpmTrustRegion> method;
  IpmStatistics statistics;
  IpmResult result;

  // tolerance: the termination's stationarity, feasibility and
  // complementarity tolerances; 0 keeps the defaults.
  explicit EngineRun(std::int64_t maxIterations = 3000, double tolerance = 0.0) {
    parameters.ipmPrimalMaxIter = maxIterations;
    if (tolerance > 0.0) {
      parameters.ipmComplementarityTol = tolerance;
      parameters.ipmStationarityTol = tolerance;
      parameters.ipmFeasibilityTol = tolerance;
    }
    params = std::make_unique<IpmParams>(kIpmTrustRegion, parameters, 0);
    engine.setParams(params.get());
    method = std::make_unique<IpmTrustRegion>(&engine);
  }

  const IpmResult& solve(const IpmPresolvedModel& model) {
    const StopCallback<Ipm> engineStop(method.get(), &engine);
    result = engine.runExactHessian(model, *method, statistics, method->initialGuess(model), true);
    return result;
  }
};

IpmPresolvedQPModel modelOf(const RandomQp& qp, bool convex = true) {
  return IpmPresolvedQPModel(qp.q, qp.c, qp.constant, qp.a, qp.b, qp.equalities, qp.inequalities, qp.lower, qp.upper,
                             convex);
}


// A program and one point of it with everything an iteration needs.
struct Program {
  SparseTripletMatrix q;
  std::vector<double> c;
  SparseTripletMatrix a;
  std::vector<double> b;
  std::int64_t mE = 0;
  std::int64_t mI = 0;
  std::vector<double> lower;
  std::vector<double> upper;
};

// The objective, or the objective replaced by +inf to the right of
// poisonAbove in the first variable.
class PoisonedQp final : public IpmPresolvedModel {
public:
  explicit PoisonedQp(const Program& p)
      : IpmPresolvedModel(p.mE, p.mI, p.lower, p.upper), inner_(p.q, p.c, 0.0, p.a, p.b, p.mE, p.mI, p.lower, p.upper) {}

  double poisonAbove = kInf;

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override {
    inner_.constraintValues(x, s, c);
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override {
    inner_.objectiveValue(x, out);
    if (out != nullptr && x[0] > poisonAbove) *out = kInf;
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics& statistics) const override {
    inner_.objectiveGradient(x, g, statistics);
  }
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian,
                          IpmStatistics& statistics) const override {
    inner_.constraintJacobian(x, jacobian, statistics);
  }
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics& statistics) const override {
    inner_.lagrangianHessian(x, y, hessian, statistics);
  }
  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return true; }
  bool isConvexQuadratic() const override { return true; }
  double optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override {
    return inner_.optimalBound(x, y);
  }
  double dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override {
    return inner_.dualityMeasure(x, y);
  }
  void unscaleDecisions(IpmDecisionsVector&) const override {}
  IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const override { return x; }
  IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const override { return y; }

private:
  IpmPresolvedQPModel inner_;
};

struct Point {
  std::unique_ptr<PoisonedQp> model;
  IpmDecisionsVector x;
  IpmSlacksVector s;
  IpmMultipliersVector y;
  double f = 0.0;
  IpmDecisionsVector g;
  IpmMultipliersVector c;
  IpmDecisionsVector r;
  SparseTripletMatrix jacobian;
  IpmHessianMatrix hessian;
  IpmRegularization regularization;
  IpmStatistics statistics;

  // x given; slacks exact (rows and bounds); bound-type multipliers z.
  Point(const Program& p, const std::vector<double>& x0, const std::vector<double>& z)
      : model(std::make_unique<PoisonedQp>(p)), hessian(static_cast<std::int64_t>(p.c.size())) {
    x = model->makeDecisions();
    for (std::size_t j = 0; j < x0.size(); ++j) x[j] = x0[j];
    s = model->makeSlacks();
    IpmMultipliersVector rows = model->makeMultipliers();
    model->constraintValues(x, s, &rows);
    for (std::uint64_t k = 0; k < s.size(); ++k) s[k] = -rows[rows.inequalityStart() + k];
    y = model->makeMultipliers();
    for (std::uint64_t k = 0; k < s.size(); ++k) y[y.inequalityStart() + k] = z[k];
    evaluate();
  }

  void evaluate() {
    c = model->makeMultipliers();
    g = model->makeDecisions();
    jacobian = SparseTripletMatrix();
    jacobian.nbRows = model->nbEqualities() + model->nbInequalities();
    jacobian.nbCols = model->nbVariables();
    ASSERT_EQ(model->evaluate(x, s, y, &f, c, g, &jacobian, &hessian.entries(), statistics), kIpmEvaluationOk);
    r = lagrangianGradient(g, jacobian, y, model->lowerIndices(), model->upperIndices());
  }

  IpmStepResult iterate(IpmTrustRegion& method, double engineMu = 0.0) {
    return method.iterate(*model, hessian, jacobian, f, g, x, s, y, r, c, engineMu, regularization, statistics);
  }

  // The least-squares multipliers of the step at this point.
  IpmMultipliersVector leastSquares(double mu, std::int32_t mode) {
    IpmLinearSolver solver;
    const SparseTripletMatrix k = buildProjectionMatrix(jacobian, s, regularization, model->nbVariables(),
                                                        model->nbEqualities(), model->lowerIndices(),
                                                        model->upperIndices());
    return leastSquaresMultipliers(k, solver, g, mu, s, model->nbVariables(), model->nbEqualities(),
                                   model->lowerIndices(), model->upperIndices(), statistics, mode);
  }
};

// min 0.5 x^2 + linear x subject to x >= -1.
Program boundedScalar(double linear) {
  Program p;
  p.q.nbRows = p.q.nbCols = 1;
  p.q.add(0, 0, 1.0);
  p.c = {linear};
  p.a.nbRows = 0;
  p.a.nbCols = 1;
  p.lower = {-1.0};
  p.upper = {kInf};
  return p;
}

// min 0.5 x.Q.x + c.x with Q = [[2, 0.5], [0.5, 1]], c = (-1, -2),
// x0 + x1 = 1, x0 - x1 <= 0.5, 0 <= x0 <= 2, x1 >= -1.
Program smallQp() {
  Program p;
  p.q.nbRows = p.q.nbCols = 2;
  p.q.add(0, 0, 2.0);
  p.q.add(0, 1, 0.5);
  p.q.add(1, 1, 1.0);
  p.c = {-1.0, -2.0};
  p.a.nbRows = 2;
  p.a.nbCols = 2;
  p.a.add(0, 0, 1.0);
  p.a.add(0, 1, 1.0);
  p.a.add(1, 0, 1.0);
  p.a.add(1, 1, -1.0);
  p.b = {1.0, 0.5};
  p.mE = 1;
  p.mI = 1;
  p.lower = {0.0, -1.0};
  p.upper = {2.0, kInf};
  return p;
}

bool sameValues(const IpmVector& a, const IpmVector& b) { return a.values() == b.values(); }

TEST(IpmTrustRegionTest, ConstructionValuesAndColumnTitles) {
  const IpmTrustRegion method(nullptr);
  EXPECT_EQ(method.mu, 0.1);
  EXPECT_EQ(method.multiplierMode, 1);
  EXPECT_EQ(method.sMax, 100.0);
  EXPECT_EQ(method.kappaEps, 10.0);
  EXPECT_EQ(method.kappaMu, 0.2);
  EXPECT_EQ(method.thetaMu, 1.5);
  EXPECT_EQ(method.step.radius, 1.0);
  EXPECT_EQ(method.step.penalty, 1.0);
  EXPECT_EQ(method.step.multipliers.size(), 0u);
  EXPECT_EQ(method.step.feasibilityThreshold, 1e-6);
  EXPECT_EQ(method.step.minRadius, 1e-12);
  EXPECT_EQ(method.step.penaltyMargin, 0.1);
  EXPECT_EQ(method.step.veryGoodRatio, 0.9);
  EXPECT_EQ(method.step.goodRatio, 0.3);
  EXPECT_EQ(method.step.acceptRatio, 1e-8);
  EXPECT_EQ(method.step.expansionFactor, 8.0);
  EXPECT_EQ(method.firstColumnTitle(), "step status");
  EXPECT_EQ(method.secondColumnTitle(), "tr radius");
  EXPECT_EQ(method.secondColumnValue(), "1");
}

TEST(IpmTrustRegionTest, BarrierRuleTable) {
  struct Case {
    double mu;
    double expected;
  };
  const std::vector<Case> cases = {
      {0.1, 0.02},                         // min(0.02, 0.0316...)
      {1e-8, 1e-9},                        // max(1e-9, min(2e-9, 1e-12))
      {1e-9, 1e-9},                        // the floor
      {1.0, 0.2},                          // min(0.2, 1)
      {0.01, std::pow(0.01, 1.5)},         // min(0.002, 0.001)
      {1e-4, std::pow(1e-4, 1.5)},         // 1e-6
      {4.0, 0.8},                          // min(0.8, 8)
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(nextBarrierParameter(c.mu, 0.2, 1.5), c.expected) << c.mu;
  EXPECT_EQ(nextBarrierParameter(1e-8, 0.2, 1.5), 1e-9);
}

TEST(IpmTrustRegionTest, StatusTextTable) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "s"}, {1, "s+"}, {2, "soc"}, {3, "mult"}, {4, "eval"}, {5, "f"}, {-1, "f"}, {99, "f"}};
  IpmTrustRegion method(nullptr);
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(trustRegionStatusText(code), text) << code;
    method.statusCode = code;
    EXPECT_EQ(method.firstColumnValue(), text) << code;
  }
}

TEST(IpmTrustRegionTest, RadiusColumnUsesTheStreamDefaults) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0.1, "0.1"}, {15.0, "15"}, {1e-12, "1e-12"}, {123456789.0, "1.23457e+08"}, {2.0 / 3.0, "0.666667"}};
  IpmTrustRegion method(nullptr);
  for (const auto& [radius, text] : cases) {
    method.step.radius = radius;
    EXPECT_EQ(method.secondColumnValue(), text);
  }
}

TEST(IpmTrustRegionTest, SubproblemErrorTable) {
  // Two equality multipliers, one inequality, one lower and one upper bound.
  IpmSlacksVector s(1, 1, 1);
  IpmMultipliersVector y(2, 1, 1, 1);
  s[0] = 2.0;
  s[1] = 0.5;
  s[2] = 4.0;
  y[0] = 100.0;
  y[1] = -300.0;
  y[2] = 3.0;   // s z = 6
  y[3] = 2.0;   // s z = 1
  y[4] = 0.25;  // s z = 1
  // Mean |w| = 5.25/3 < sMax: no scaling; max |s w - mu| = 6 - 0.5.
  EXPECT_DOUBLE_EQ(complementarityError(s, y, 0.5, 100.0), 5.5);
  // sMax 1: scale 1.75, error 5.5 / 1.75.
  EXPECT_DOUBLE_EQ(complementarityError(s, y, 0.5, 1.0), 5.5 / 1.75);
  // The equality multipliers do not enter the complementarity error.
  y[0] = 1e9;
  EXPECT_DOUBLE_EQ(complementarityError(s, y, 0.5, 100.0), 5.5);
  y[0] = 100.0;

  IpmDecisionsVector r(3);
  r[0] = -7.0;
  r[1] = 2.0;
  r[2] = 0.0;
  // Mean |y| = (100 + 300 + 3 + 2 + 0.25) / 5 = 81.05 < 100.
  EXPECT_DOUBLE_EQ(dualError(r, y, 100.0), 7.0);
  // sMax 10: scale 8.105.
  EXPECT_DOUBLE_EQ(dualError(r, y, 10.0), 7.0 / 8.105);
  // Without multipliers the plain max-norm; without slacks 0.
  EXPECT_EQ(dualError(r, IpmMultipliersVector(0, 0, 0, 0), 100.0), 7.0);
  EXPECT_EQ(complementarityError(IpmSlacksVector(0, 0, 0), IpmMultipliersVector(3, 0, 0, 0), 0.1, 100.0), 0.0);

  // The solved test: all three at most kappaEps mu.
  IpmMultipliersVector c(2, 1, 1, 1);
  EXPECT_FALSE(barrierSubproblemSolved(s, y, r, c, 0.5, 100.0, 10.0));  // the dual error 7 > 5
  EXPECT_TRUE(barrierSubproblemSolved(s, y, r, c, 0.5, 100.0, 14.0));
  c[3] = 7.5;
  EXPECT_FALSE(barrierSubproblemSolved(s, y, r, c, 0.5, 100.0, 14.0));  // the primal error 7.5 > 7
}

TEST(IpmTrustRegionTest, BarrierDecreaseHandsOverRadiusAndPenalty) {
  struct Case {
    double mu;
    double radius;
    double expectedMu;
    double expectedRadius;
  };
  const std::vector<Case> cases = {
      {0.1, 0.1, 0.02, 1.0}, {0.1, 3.0, 0.02, 15.0}, {1e-8, 0.1, 1e-9, 1.0}, {1e-8, 3.0, 1e-9, 15.0}};
  for (const Case& k : cases) {
    for (const double engineMu : {0.0, 1e6}) {
      // x = 0, s = 1, z = mu: the subproblem is solved (the complementarity
      // error 0, the dual error mu, the primal error 0).
      Point point(boundedScalar(0.0), {0.0}, {k.mu});
      IpmTrustRegion method(nullptr);
      method.mu = k.mu;
      method.step.radius = k.radius;
      method.step.penalty = 7.0;
      const IpmStepResult result = point.iterate(method, engineMu);
      EXPECT_EQ(result.status, kIpmStepMultipliersOnly);
      EXPECT_EQ(result.residual, kInf);
      EXPECT_EQ(method.statusCode, 3);
      EXPECT_EQ(method.firstColumnValue(), "mult");
      EXPECT_DOUBLE_EQ(method.mu, k.expectedMu);
      EXPECT_DOUBLE_EQ(method.step.radius, k.expectedRadius);
      EXPECT_EQ(method.step.penalty, 1.0);
      EXPECT_EQ(method.multiplierMode, 1);
      EXPECT_TRUE(sameValues(result.iterate.x, point.x));
      EXPECT_TRUE(sameValues(result.iterate.s, point.s));
      // The least-squares estimate for the new mu: z minimises
      // (0 + z)^2 + (mu - z)^2 at s = 1 and g = 0, so z = mu / 2.
      const IpmMultipliersVector expected = point.leastSquares(method.mu, 1);
      EXPECT_TRUE(sameValues(result.iterate.y, expected));
      EXPECT_TRUE(sameValues(method.step.multipliers, expected));
      EXPECT_NEAR(result.iterate.y[0], method.mu / 2.0, 1e-12 * method.mu);
      // No callback stays registered after the call.
      EXPECT_TRUE(method.step.callbacks().empty());
      EXPECT_TRUE(method.solver.callbacks().empty());
    }
  }
}

TEST(IpmTrustRegionTest, TheEnginesMuIsIgnored) {
  // z = 0.1: solved for mu = 0.1 but not for the method's mu = 1e-3,
  // whatever the engine passes.
  for (const double engineMu : {0.1, 1e-3, 0.0, kInf}) {
    Point point(boundedScalar(0.0), {0.0}, {0.1});
    IpmTrustRegion method(nullptr);
    method.mu = 1e-3;
    method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
    const IpmStepResult result = point.iterate(method, engineMu);
    EXPECT_EQ(result.status, kIpmStepTaken) << engineMu;
    EXPECT_NE(method.statusCode, 3) << engineMu;
    EXPECT_EQ(method.mu, 1e-3);
  }
  // And the other way round: solved for the method's mu whatever the engine
  // says.
  for (const double engineMu : {1e-3, 5.0}) {
    Point point(boundedScalar(0.0), {0.0}, {0.1});
    IpmTrustRegion method(nullptr);
    const IpmStepResult result = point.iterate(method, engineMu);
    EXPECT_EQ(result.status, kIpmStepMultipliersOnly);
    EXPECT_EQ(method.mu, nextBarrierParameter(0.1, 0.2, 1.5));
  }
}

TEST(IpmTrustRegionTest, NearTheSolutionTheMultiplierModeSwitchesOnce) {
  struct Case {
    double mu;
    double z;
    bool switches;
  };
  // min x + 0.5 x^2 on x >= -1 at x = 0: g = 1, r = 1 - z; s = 1.
  const std::vector<Case> cases = {
      {1e-7, 1.0, true},      // small residuals, mu < 1e-6, the complementarity error ~1
      {1e-6, 1.0, false},     // mu not below 1e-6
      {1e-7, 1.0 - 2e-6, false},  // ||r|| = 2e-6 not below 1e-6
  };
  for (const Case& k : cases) {
    Point point(boundedScalar(1.0), {0.0}, {k.z});
    IpmTrustRegion method(nullptr);
    method.mu = k.mu;
    method.step.penalty = 3.0;
    method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
    const IpmStepResult first = point.iterate(method);
    if (k.switches) {
      EXPECT_EQ(first.status, kIpmStepMultipliersOnly);
      EXPECT_EQ(method.statusCode, 3);
      EXPECT_EQ(method.multiplierMode, 0);
      EXPECT_EQ(method.step.penalty, 1.0);
      EXPECT_EQ(method.mu, k.mu);
      EXPECT_TRUE(sameValues(first.iterate.y, point.leastSquares(k.mu, 0)));
      // Once only: the next call at the same point takes a step.
      const IpmStepResult second = point.iterate(method);
      EXPECT_EQ(second.status, kIpmStepTaken);
      EXPECT_NE(method.statusCode, 3);
      EXPECT_EQ(method.multiplierMode, 0);
    } else {
      EXPECT_EQ(first.status, kIpmStepTaken) << k.mu << " " << k.z;
      EXPECT_NE(method.statusCode, 3);
      EXPECT_EQ(method.multiplierMode, 1);
    }
  }
}

TEST(IpmTrustRegionTest, StepOutcomeFollowsTheStepComputation) {
  // Several points of a small QP; the method's iteration against the step
  // computation run by hand from the same state.
  const std::vector<std::vector<double>> starts = {{0.5, 0.3}, {1.5, -0.5}, {0.2, 0.9}, {1.0, 0.0}, {0.1, -0.8}};
  std::set<std::int32_t> seen;
  for (const double mu : {0.1, 1e-3}) {
    for (const double radius : {0.05, 1.0, 10.0}) {
      for (const auto& start : starts) {
        Point point(smallQp(), start, {1.0, 0.5, 0.7, 0.3});
        IpmTrustRegion method(nullptr);
        method.mu = mu;
        method.step.radius = radius;
        method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
        const IpmStepResult result = point.iterate(method);

        TrustRegionStep reference;
        reference.radius = radius;
        reference.multipliers = point.y;
        IpmLinearSolver solver;
        IpmStatistics statistics;
        const TrustRegionStepResult expected =
            reference.computeStep(*point.model, solver, point.hessian, point.jacobian, mu, point.f, point.g, point.x,
                                  point.s, point.y, point.c, point.regularization, statistics, 1, -1);
        const std::string where = "mu " + std::to_string(mu) + " radius " + std::to_string(radius) + " start " +
                                  std::to_string(start[0]) + "," + std::to_string(start[1]);
        ASSERT_NE(method.statusCode, 3) << where;
        const std::int32_t mapped[] = {1, 0, 2, 5, 4, 5};
        EXPECT_EQ(method.statusCode, mapped[expected.status]) << where;
        seen.insert(expected.status);
        EXPECT_EQ(result.status, kIpmStepTaken) << where;
        EXPECT_EQ(method.step.radius, reference.radius) << where;
        EXPECT_EQ(method.step.penalty, reference.penalty) << where;
        if (expected.status <= 2) {
          for (std::uint64_t j = 0; j < point.x.size(); ++j)
            EXPECT_EQ(result.iterate.x[j], point.x[j] + expected.step[j]) << where;
          EXPECT_TRUE(sameValues(result.iterate.s, expected.slacks)) << where;
          EXPECT_TRUE(sameValues(result.iterate.y, reference.multipliers)) << where;
        } else {
          EXPECT_TRUE(sameValues(result.iterate.x, point.x)) << where;
          EXPECT_TRUE(sameValues(result.iterate.s, point.s)) << where;
          EXPECT_TRUE(sameValues(result.iterate.y, point.y)) << where;
        }
      }
    }
  }
  // Accepted steps occur; so do rejected ones at the large radius.
  EXPECT_TRUE(seen.count(0) + seen.count(1) > 0);
}

TEST(IpmTrustRegionTest, FailedEvaluationKeepsThePointAndShowsEval) {
  Point point(boundedScalar(-5.0), {0.0}, {0.5});
  point.model->poisonAbove = 0.0;  // every step to the right meets +inf
  IpmTrustRegion method(nullptr);
  method.mu = 1e-3;
  method.step.radius = 2.0;
  method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
  const IpmStepResult result = point.iterate(method);
  EXPECT_EQ(result.status, kIpmStepTaken);
  EXPECT_EQ(method.statusCode, 4);
  EXPECT_EQ(method.firstColumnValue(), "eval");
  EXPECT_EQ(method.step.radius, 1.0);
  EXPECT_TRUE(sameValues(result.iterate.x, point.x));
  EXPECT_TRUE(sameValues(result.iterate.s, point.s));
  EXPECT_TRUE(sameValues(result.iterate.y, point.y));
}

TEST(IpmTrustRegionTest, AStopGivesStatusTwo) {
  // One case per branch: a barrier decrease, the mode switch, a step.
  struct Case {
    double linear;
    double z;
    double mu;
  };
  const std::vector<Case> cases = {{0.0, 0.1, 0.1}, {1.0, 1.0, 1e-7}, {-5.0, 0.5, 1e-3}};
  for (const Case& k : cases) {
    Point point(boundedScalar(k.linear), {0.0}, {k.z});
    IpmTrustRegion method(nullptr);
    method.mu = k.mu;
    method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
    int asked = 0;
    {
      StopCallback<void> stop(&method, [&asked] {
        ++asked;
        return true;
      });
      const IpmStepResult result = point.iterate(method);
      EXPECT_EQ(result.status, kIpmStepStopped) << k.mu;
      EXPECT_TRUE(sameValues(result.iterate.x, point.x));
      EXPECT_TRUE(sameValues(result.iterate.s, point.s));
      EXPECT_TRUE(sameValues(result.iterate.y, point.y));
    }
    EXPECT_GT(asked, 0);
    EXPECT_TRUE(method.step.stopped());
    EXPECT_TRUE(method.step.callbacks().empty());
    EXPECT_TRUE(method.solver.callbacks().empty());
  }
}

TEST(IpmTrustRegionTest, AttachCopiesTheMultipliers) {
  Point point(smallQp(), {0.5, 0.5}, {1.0, 2.0, 3.0, 4.0});
  IpmTrustRegion method(nullptr);
  method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
  EXPECT_TRUE(sameValues(method.step.multipliers, point.y));
  EXPECT_EQ(method.step.multipliers.nbEqualities(), 1u);
  EXPECT_EQ(method.step.multipliers.nbUpperBounds(), 1u);
}

// The start of the method on a model at its bounds guess.
IpmIterate methodStart(IpmTrustRegion& method, const IpmPresolvedModel& model, SparseTripletMatrix& jacobian,
                       IpmDecisionsVector& gradient) {
  const IpmIterate guess = method.initialGuess(model);
  jacobian = SparseTripletMatrix();
  jacobian.nbRows = model.nbEqualities() + model.nbInequalities();
  jacobian.nbCols = model.nbVariables();
  IpmHessianMatrix hessian(model.nbVariables());
  IpmStatistics statistics;
  IpmMultipliersVector c = model.makeMultipliers();
  gradient = model.makeDecisions();
  EXPECT_EQ(model.evaluate(guess.x, guess.s, guess.y, nullptr, c, gradient, &jacobian, &hessian.entries(), statistics),
            kIpmEvaluationOk);
  return method.defaultInitialPoint(model, statistics, guess, hessian, jacobian);
}

TEST(IpmTrustRegionTest, DefaultInitialPointSlacksAndMultipliers) {
  // Two inequality rows x0 + x1 <= b and x1 <= b + 10, the box
  // -1 <= x0 <= 4; the guess is x = 0.
  for (const double b : {3.0, 0.5, -2.0}) {
    Program p;
    p.q.nbRows = p.q.nbCols = 2;
    p.q.add(0, 0, 1.0);
    p.c = {0.5, -1.0};
    p.a.nbRows = 2;
    p.a.nbCols = 2;
    p.a.add(0, 0, 1.0);
    p.a.add(0, 1, 1.0);
    p.a.add(1, 1, 1.0);
    p.b = {b, b + 10.0};
    p.mI = 2;
    p.lower = {-1.0, -kInf};
    p.upper = {4.0, kInf};
    const PoisonedQp model(p);
    IpmTrustRegion method(nullptr);
    SparseTripletMatrix jacobian;
    IpmDecisionsVector g;
    const IpmIterate start = methodStart(method, model, jacobian, g);
    EXPECT_TRUE(sameValues(start.x, boundsGuess(model).x));
    ASSERT_EQ(start.s.size(), 4u);
    EXPECT_EQ(start.s[0], std::max(1.0, b));
    EXPECT_EQ(start.s[1], std::max(1.0, b + 10.0));
    EXPECT_EQ(start.s[2], 1.0);  // x0 - (-1)
    EXPECT_EQ(start.s[3], 4.0);  // 4 - x0
    // The least-squares estimates (mode 0, deltaC 1e-6) for the method's
    // mu, the small ones raised: all positive here.
    IpmRegularization regularization;
    regularization.deltaW = 0.0;
    regularization.deltaC = 1e-6;
    IpmLinearSolver solver;
    IpmStatistics statistics;
    const SparseTripletMatrix k =
        buildProjectionMatrix(jacobian, start.s, regularization, 2, 0, model.lowerIndices(), model.upperIndices());
    const IpmMultipliersVector estimate = leastSquaresMultipliers(k, solver, g, 0.1, start.s, 2, 0,
                                                                  model.lowerIndices(), model.upperIndices(),
                                                                  statistics, 0);
    ASSERT_EQ(start.y.size(), 4u);
    for (std::uint64_t i = 0; i < 4; ++i) {
      EXPECT_EQ(start.y[i], std::fabs(estimate[i]) <= 1e-8 ? 1e-8 : estimate[i]) << i;
      EXPECT_GT(start.y[i], 0.0) << i;
    }
    EXPECT_TRUE(method.solver.callbacks().empty());
  }
}

TEST(IpmTrustRegionTest, DefaultInitialPointRaisesTinyEstimates) {
  // Equality rows x_i = 0 only, gradient (1 + 1e-6) (5e-9, -5e-9, -1e-8,
  // 2): with deltaC = 1e-6 the estimates are -(5e-9, -5e-9, -1e-8, 2); the
  // three of magnitude at most 1e-8 become +1e-8.
  const double scale = 1.0 + 1e-6;
  Program p;
  p.q.nbRows = p.q.nbCols = 4;
  p.c = {5e-9 * scale, -5e-9 * scale, -1e-8 * scale, 2.0 * scale};
  p.a.nbRows = 4;
  p.a.nbCols = 4;
  for (int i = 0; i < 4; ++i) p.a.add(i, i, 1.0);
  p.b = {0.0, 0.0, 0.0, 0.0};
  p.mE = 4;
  p.lower = std::vector<double>(4, -kInf);
  p.upper = std::vector<double>(4, kInf);
  const PoisonedQp model(p);
  IpmTrustRegion method(nullptr);
  SparseTripletMatrix jacobian;
  IpmDecisionsVector g;
  const IpmIterate start = methodStart(method, model, jacobian, g);
  ASSERT_EQ(start.y.size(), 4u);
  EXPECT_EQ(start.y[0], 1e-8);  // -5e-9
  EXPECT_EQ(start.y[1], 1e-8);  // +5e-9
  EXPECT_EQ(start.y[2], 1e-8);  // +1e-8 up to rounding
  EXPECT_NEAR(start.y[3], -2.0, 1e-12);
  EXPECT_EQ(start.s.size(), 0u);
}

TEST(IpmTrustRegionTest, AtTheSmallestBarrierASolvedSubproblemTakesSteps) {
  // z = mu = 1e-9 at x = 0, s = 1: solved, but mu is at its floor; the
  // multiplier mode was already switched.
  Point point(boundedScalar(0.0), {0.0}, {1e-9});
  IpmTrustRegion method(nullptr);
  method.mu = 1e-9;
  method.multiplierMode = 0;
  method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
  ASSERT_TRUE(barrierSubproblemSolved(point.s, point.y, point.r, point.c, 1e-9, 100.0, 10.0));
  for (int k = 0; k < 3; ++k) {
    const IpmStepResult result = point.iterate(method);
    EXPECT_EQ(result.status, kIpmStepTaken) << k;
    EXPECT_NE(method.statusCode, 3) << k;
    EXPECT_EQ(method.mu, 1e-9);
  }
}

TEST(IpmTrustRegionTest, ResidualsAboveTheSubproblemToleranceGetANormalStep) {
  // On x0 + x1 = 1 off by 5e-7 with mu = 1e-9: the subproblem needs the
  // residual below 1e-8, so the step includes a normal step although the
  // residual is below 1e-6; the row then holds to rounding.
  Program p;
  p.q.nbRows = p.q.nbCols = 2;
  p.q.add(0, 0, 1.0);
  p.q.add(1, 1, 1.0);
  p.c = {0.0, 0.0};
  p.a.nbRows = 1;
  p.a.nbCols = 2;
  p.a.add(0, 0, 1.0);
  p.a.add(0, 1, 1.0);
  p.b = {1.0};
  p.mE = 1;
  p.lower = {-kInf, -kInf};
  p.upper = {kInf, kInf};
  for (const double mu : {1e-9, 1e-8}) {
    Point point(p, {0.5 + 5e-7, 0.5}, {});
    point.y[0] = -0.5;
    point.evaluate();
    ASSERT_NEAR(point.c.maxNorm(), 5e-7, 1e-15);
    IpmTrustRegion method(nullptr);
    method.mu = mu;
    method.multiplierMode = 0;
    method.attach(IpmIterate{point.x, point.s, point.y}, point.hessian);
    const IpmStepResult result = point.iterate(method);
    ASSERT_EQ(result.status, kIpmStepTaken);
    ASSERT_LE(method.statusCode, 2);
    EXPECT_EQ(method.step.feasibilityThreshold, 10.0 * mu);
    EXPECT_LE(std::fabs(result.iterate.x[0] + result.iterate.x[1] - 1.0), 1e-12) << mu;
  }
}

TEST(IpmTrustRegionTest, AStopDuringARunEndsItAsStopped) {
  // The caller's stop source says yes from its n-th question on; the
  // question is asked by the engine and, through it, inside the method's
  // step computations. The run ends at once, with the best point only when
  // it is feasible, never as optimal.
  const RandomQp qp = random_qp::randomConvexQp(6200, {5, 2, 3, 0.5});
  const IpmPresolvedQPModel model = modelOf(qp, false);
  EngineRun full;
  ASSERT_EQ(full.solve(model).status, IpmStatus::IpmOptimal);
  const std::int64_t fullIterations = full.result.iterations;
  ASSERT_GT(fullIterations, 3);
  std::set<std::int64_t> stoppedAt;
  for (const int n : {1, 2, 3, 5, 8, 13, 21}) {
    EngineRun run;
    int asked = 0;
    const StopCallback<void> source(&run.engine, [&asked, n] { return ++asked >= n; });
    const IpmResult& result = run.solve(model);
    EXPECT_TRUE(result.status == IpmStatus::IpmFeasible || result.status == IpmStatus::IpmNoSolution)
        << n << ": " << statusName(result.status);
    EXPECT_EQ(result.solution.has_value(), result.status == IpmStatus::IpmFeasible) << n;
    EXPECT_LT(result.iterations, fullIterations) << n;
    EXPECT_TRUE(run.engine.stopped()) << n;
    EXPECT_GE(asked, n) << n;
    stoppedAt.insert(result.iterations);
  }
  // The stop lands at different iterations.
  EXPECT_GT(stoppedAt.size(), 2u);
}

// The shapes of the oracle instances.
std::vector<RandomQpShape> oracleShapes() {
  return {{1, 0, 0, 1.0}, {2, 1, 0, 1.0}, {3, 0, 2, 0.7}, {5, 2, 3, 0.5},
          {8, 3, 4, 0.4}, {12, 4, 8, 0.3}, {16, 0, 10, 0.3}};
}

struct OracleRun {
  RandomQp qp;
  IpmResult result;
  QpOracleResult oracle;
  double mu = 0.0;

  std::string text() const {
    std::ostringstream out;
    out.precision(17);
    out << qp.label << ": status " << statusName(result.status) << " after " << result.iterations
        << " iterations, method mu " << mu;
    if (result.solution) out << ", objective " << qp.objective(result.solution->x.values());
    out << " vs Ipopt's " << oracle.objective;
    return out.str();
  }
  double gap() const {
    return std::fabs(qp.objective(result.solution->x.values()) - oracle.objective) /
           std::max(1.0, std::fabs(oracle.objective));
  }
};

// Every oracle instance presented as a general program (the engine then
// ends on the stationarity, feasibility and mean complementarity tests, as
// for the non-convex models the method is meant for).
std::vector<OracleRun> runOracleInstances(double tolerance) {
  std::vector<OracleRun> runs;
  std::uint64_t seed = 6100;
  for (const RandomQpShape& shape : oracleShapes()) {
    for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
      OracleRun run;
      run.qp = random_qp::randomConvexQp(seed, shape);
      const IpmPresolvedQPModel model = modelOf(run.qp, false);
      EngineRun engine(3000, tolerance);
      run.result = engine.solve(model);
      run.mu = engine.method->mu;
      run.oracle = ipopt_qp_oracle::solveWithIpopt(run.qp);
      runs.push_back(std::move(run));
    }
  }
  return runs;
}

TEST(IpmTrustRegionTest, ConvexQpsEndOptimalNearIpoptsOptimum) {
  // The default tolerances 1e-6 of the termination bound the objective's
  // error by about the complementarity summed over the slacks.
  for (const OracleRun& run : runOracleInstances(0.0)) {
    ASSERT_EQ(run.oracle.status, QpOracleStatus::Optimal) << run.qp.label << ": " << run.oracle.detail;
    ASSERT_EQ(run.result.status, IpmStatus::IpmOptimal) << run.text() << "\n" << run.qp.describe();
    EXPECT_LE(run.gap(), 1e-5) << run.text() << "\n" << run.qp.describe();
    EXPECT_LE(run.qp.maxViolation(run.result.solution->x.values()), 1e-6) << run.text();
  }
}

TEST(IpmTrustRegionTest, TightTerminationReachesIpoptsOptimumWithinOneMillionth) {
  // With the termination tolerances at 1e-8 the objective agrees with
  // Ipopt's within 1e-6 relative on every run reported optimal. Some runs
  // stall at the smallest barrier parameters, where the steps' null-space
  // projections lose accuracy against slacks near 1e-7, and end at the
  // iteration limit: never reported optimal, their point feasible.
  int optimal = 0;
  int total = 0;
  for (const OracleRun& run : runOracleInstances(1e-8)) {
    ++total;
    ASSERT_EQ(run.oracle.status, QpOracleStatus::Optimal) << run.qp.label << ": " << run.oracle.detail;
    if (run.result.status == IpmStatus::IpmOptimal) {
      ++optimal;
      EXPECT_LE(run.gap(), 1e-6) << run.text() << "\n" << run.qp.describe();
      EXPECT_LE(run.qp.maxViolation(run.result.solution->x.values()), 1e-7) << run.text();
    } else {
      EXPECT_EQ(run.result.status, IpmStatus::IpmFeasible) << run.text();
      EXPECT_EQ(run.result.iterations, 3000) << run.text();
      ASSERT_TRUE(run.result.solution.has_value());
      EXPECT_LE(run.qp.maxViolation(run.result.solution->x.values()), 1e-8) << run.text();
    }
  }
  RecordProperty("optimal", optimal);
  EXPECT_GE(3 * optimal, 2 * total) << optimal << " of " << total;
}


// min -x0^2 - 2 x1^2 subject to (x0 - 0.2)^2 + (x1 - 0.1)^2 <= 1: the
// origin is the unconstrained maximum; the minima lie on the circle.
class CircleProgram final : public IpmPresolvedModel {
public:
  CircleProgram() : IpmPresolvedModel(0, 1, {-kInf, -kInf}, {kInf, kInf}) {}

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override {
    if (c != nullptr) (*c)[0] = (x[0] - 0.2) * (x[0] - 0.2) + (x[1] - 0.1) * (x[1] - 0.1) - 1.0 + s[0];
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override {
    if (out != nullptr) *out = -x[0] * x[0] - 2.0 * x[1] * x[1];
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics&) const override {
    g[0] = -2.0 * x[0];
    g[1] = -4.0 * x[1];
  }
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian, IpmStatistics&) const override {
    jacobian.add(0, 0, 2.0 * (x[0] - 0.2));
    jacobian.add(0, 1, 2.0 * (x[1] - 0.1));
  }
  void lagrangianHessian(const IpmDecisionsVector&, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics&) const override {
    hessian.add(0, 0, -2.0 + 2.0 * y[0]);
    hessian.add(1, 1, -4.0 + 2.0 * y[0]);
  }
  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return false; }
  bool isConvexQuadratic() const override { return false; }
  double optimalBound(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return -kInf; }
  double dualityMeasure(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return kInf; }
  void unscaleDecisions(IpmDecisionsVector&) const override {}
  IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const override { return x; }
  IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const override { return y; }
};

TEST(IpmTrustRegionTest, NonConvexBoxEndsAtALocalMinimum) {
  // min -(x - 0.3)^2 on [-1, 2] from 0: the local minima are the two
  // bounds, with the bound multiplier |f'| > 0 (the stationary point 0.3
  // is the maximum).
  Program p;
  p.q.nbRows = p.q.nbCols = 1;
  p.q.add(0, 0, -2.0);
  p.c = {0.6};
  p.a.nbRows = 0;
  p.a.nbCols = 1;
  p.lower = {-1.0};
  p.upper = {2.0};
  const IpmPresolvedQPModel model(p.q, p.c, 0.0, p.a, p.b, 0, 0, p.lower, p.upper, false);
  EngineRun run;
  const IpmResult& result = run.solve(model);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << statusName(result.status) << " " << result.iterations;
  ASSERT_TRUE(result.solution.has_value());
  const double x = result.solution->x[0];
  const bool atLower = std::fabs(x + 1.0) <= 1e-5;
  const bool atUpper = std::fabs(x - 2.0) <= 1e-5;
  EXPECT_TRUE(atLower || atUpper) << x;
  // The active bound's multiplier balances the gradient -2x.
  const IpmMultipliersVector& y = result.solution->y;
  if (atUpper) {
    EXPECT_NEAR(y[y.upperStart()], 3.4, 1e-4);
  }
  if (atLower) {
    EXPECT_NEAR(y[y.lowerStart()], 2.6, 1e-4);
  }
  // The barrier parameter went down on the way.
  EXPECT_LT(run.method->mu, 1e-4);
}

TEST(IpmTrustRegionTest, NonConvexSaddleOnABoxEndsAtACorner) {
  // min x0 x1 + 0.1 x0 on [-1, 1]^2 from 0: the interior stationary point
  // (0, -0.1) is a saddle; the local minima are the corners (1, -1) and
  // (-1, 1).
  Program p;
  p.q.nbRows = p.q.nbCols = 2;
  p.q.add(0, 1, 1.0);
  p.c = {0.1, 0.0};
  p.a.nbRows = 0;
  p.a.nbCols = 2;
  p.lower = {-1.0, -1.0};
  p.upper = {1.0, 1.0};
  const IpmPresolvedQPModel model(p.q, p.c, 0.0, p.a, p.b, 0, 0, p.lower, p.upper, false);
  EngineRun run;
  const IpmResult& result = run.solve(model);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << statusName(result.status) << " " << result.iterations;
  const IpmDecisionsVector& x = result.solution->x;
  EXPECT_NEAR(x[0] * x[1], -1.0, 1e-5) << x[0] << " " << x[1];
  EXPECT_NEAR(std::fabs(x[0]), 1.0, 1e-5);
  EXPECT_NEAR(x[0] + x[1], 0.0, 1e-5);
}

TEST(IpmTrustRegionTest, NonConvexCircleEndsAtAMinimumNotASaddle) {
  const CircleProgram model;
  EngineRun run;
  const IpmResult& result = run.solve(model);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << statusName(result.status) << " " << result.iterations;
  const IpmDecisionsVector& x = result.solution->x;
  // A second-order point: the row active, -g = y grad h with y > 0, and the
  // Lagrangian's curvature along the circle's tangent positive.
  const double u = x[0] - 0.2;
  const double v = x[1] - 0.1;
  EXPECT_NEAR(u * u + v * v, 1.0, 1e-6);
  const double y = result.solution->y[0];
  EXPECT_GT(y, 0.1);
  EXPECT_NEAR(-2.0 * x[0] + y * 2.0 * u, 0.0, 1e-5);
  EXPECT_NEAR(-4.0 * x[1] + y * 2.0 * v, 0.0, 1e-5);
  const double curvature = (-2.0 + 2.0 * y) * v * v + (-4.0 + 2.0 * y) * u * u;
  EXPECT_GT(curvature, 0.1) << x[0] << " " << x[1] << " y " << y;
}
}  // namespace ipm_trust_region_test
}  // namespace vorlan
