#include "nonlinear/ipm/Ipm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <sstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "../dff/DffTestBuilder.h"
#include "../models/IpmDffModelFixture.h"
#include "nonlinear/ipm/IpmTestModels.h"
#include "nonlinear/ipm/TraceLines.h"

namespace vorlan {
namespace ipm_test {

using ipm_test_models::triplets;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using trace_lines::Lines;

// An engine with its parameter record and a line collector; the log is on.
struct Engine {
  explicit Engine(NlpParameters parameters = NlpParameters(), std::int32_t method = kIpmPredictorCorrector)
      : params(method, parameters, 0), lines(&engine) {
    engine.setParams(&params);
    engine.setTraceLevel(1);
  }
  IpmParams params;
  Ipm engine;
  Lines lines;
};

NlpParameters withMaxIterations(std::int64_t maxIterations) {
  NlpParameters p;
  p.ipmPrimalMaxIter = maxIterations;
  return p;
}

// minimise 0.5 (x0^2 + x1^2) s.t. x0 + x1 = 2, x0 <= 0.5: optimum (0.5, 1.5).
IpmPresolvedQPModel boundModel() {
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {0.0, 0.0}, 0.0, triplets({0, 0}, {0, 1}, {1.0, 1.0}),
                             {2.0}, 1, 0, {-kInf, -kInf}, {0.5, kInf});
}

// minimise 0.5 (x0^2 + x1^2) - 2 x0 - 3 x1 on [0, 1]^2: optimum (1, 1),
// f* = -4, upper-bound multipliers (1, 2).
IpmPresolvedQPModel boxModel() {
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {-2.0, -3.0}, 0.0, SparseTripletMatrix(), {}, 0, 0,
                             {0.0, 0.0}, {1.0, 1.0});
}

// The box model with the row x0 - x1 <= 0.5 (inactive at the optimum).
IpmPresolvedQPModel boxRowModel() {
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {-2.0, -3.0}, 0.0,
                             triplets({0, 0}, {0, 1}, {1.0, -1.0}), {0.5}, 0, 1, {0.0, 0.0}, {1.0, 1.0});
}

// The box model with the row x0 - x1 = 0: the same optimum.
IpmPresolvedQPModel boxEqualityModel() {
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {-2.0, -3.0}, 0.0,
                             triplets({0, 0}, {0, 1}, {1.0, -1.0}), {0.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0});
}

// What a run reported besides its log: the lines written before the header
// (or before the statistics block when there is no header) and the status
// line.
std::string outcome(const std::string& text) {
  std::size_t cut = text.find("\nStats:\n");
  const std::size_t header = text.find(" vars (");
  if (header != std::string::npos) {
    const std::size_t lineStart = text.rfind('\n', header);
    cut = lineStart == std::string::npos ? 0 : lineStart + 1;
  }
  if (cut == std::string::npos || text.size() < 2) return text;
  const std::size_t last = text.rfind('\n', text.size() - 2);
  return text.substr(0, cut) + text.substr(last == std::string::npos ? 0 : last + 1);
}

std::string right(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(IpmTest, SolvesASmallQp) {
  Engine e;
  const IpmPresolvedQPModel model = boundModel();
  const IpmResult result = e.engine.solve(model);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << e.lines.text();
  ASSERT_TRUE(result.solution.has_value());
  EXPECT_NEAR(result.solution->x[0], 0.5, 1e-7);
  EXPECT_NEAR(result.solution->x[1], 1.5, 1e-7);
  EXPECT_NEAR(result.solution->y[0], -1.5, 1e-6);
  EXPECT_NEAR(result.solution->y[1], 1.0, 1e-6);
  EXPECT_GE(result.iterations, 1);
  EXPECT_GT(result.statistics.factorizationsDouble, 0u);
  EXPECT_GT(result.statistics.solvesDouble, 0u);
  EXPECT_EQ(outcome(e.lines.text()), "Optimal\n");
  // The free variable keeps a residual in the dual: no proven bound.
  EXPECT_EQ(result.bound, -kInf);
}

TEST(IpmTest, OptimalRunOfABoxedModelCarriesItsDualBound) {
  for (bool withRow : {false, true}) {
    for (bool innerBound : {true, false}) {
      NlpParameters parameters;
      parameters.ipmInnerBound = innerBound;
      Engine e(parameters);
      const IpmResult result = e.engine.solve(withRow ? boxRowModel() : boxModel());
      ASSERT_EQ(result.status, IpmStatus::IpmOptimal);
      EXPECT_TRUE(endsWith(e.lines.text(), "Optimal\n"));
      EXPECT_NEAR(result.solution->x[0], 1.0, 1e-7);
      EXPECT_NEAR(result.solution->x[1], 1.0, 1e-7);
      const IpmMultipliersVector& y = result.solution->y;
      EXPECT_NEAR(y[y.upperStart()], 1.0, 1e-6);
      EXPECT_NEAR(y[y.upperStart() + 1], 2.0, 1e-6);
      if (innerBound) {
        EXPECT_LE(result.bound, -4.0 + 1e-12);
        EXPECT_GE(result.bound, -4.0 - 1e-6);
      } else {
        EXPECT_EQ(result.bound, -kInf);
      }
    }
  }
}

TEST(IpmTest, NoIterationAllowed) {
  for (std::int64_t limit : {0, -5}) {
    Engine e(withMaxIterations(limit));
    const IpmResult result = e.engine.solve(boundModel());
    EXPECT_EQ(result.status, IpmStatus::IpmNoSolution);
    EXPECT_FALSE(result.solution.has_value());
    EXPECT_EQ(result.iterations, 0);
    EXPECT_EQ(result.bound, -kInf);
    EXPECT_EQ(outcome(e.lines.text()), "FAILtoo many iterations\n");
  }
}

TEST(IpmTest, StopBeforeTheRun) {
  for (bool byFlag : {false, true}) {
    Engine e;
    StopCallback<void> stop(&e.engine, [] { return true; });
    if (byFlag) e.engine.requestStop();
    const IpmResult result = e.engine.solve(boundModel());
    EXPECT_EQ(result.status, IpmStatus::IpmNoSolution);
    EXPECT_FALSE(result.solution.has_value());
    EXPECT_EQ(result.iterations, 0);
    EXPECT_EQ(result.bound, -kInf);
    EXPECT_EQ(outcome(e.lines.text()), "Timeout\n");
  }
}

// A stop at any poll ends the run as stopped, never optimal; a returned
// point is feasible.
TEST(IpmTest, StopDuringTheRun) {
  const IpmPresolvedQPModel model = boxModel();
  int stopped = 0;
  for (int polls = 1; polls <= 60; ++polls) {
    Engine e;
    int asked = 0;
    StopCallback<void> stop(&e.engine, [&] { return ++asked >= polls; });
    const IpmResult result = e.engine.solve(model);
    if (result.status == IpmStatus::IpmOptimal) {
      EXPECT_EQ(outcome(e.lines.text()), "Optimal\n") << "polls " << polls;
      continue;
    }
    ++stopped;
    // A stop that reaches the system during the default initial point
    // makes it fall back to the bounds start first.
    EXPECT_TRUE(outcome(e.lines.text()) == "Timeout\n" ||
                outcome(e.lines.text()) == "default initial point : solve error\nTimeout\n")
        << "polls " << polls << ": " << e.lines.text();
    EXPECT_TRUE(result.status == IpmStatus::IpmFeasible || result.status == IpmStatus::IpmNoSolution);
    EXPECT_EQ(result.solution.has_value(), result.status == IpmStatus::IpmFeasible);
    if (result.solution) {
      const IpmIterate& p = *result.solution;
      for (std::size_t j = 0; j < 2; ++j) {
        EXPECT_GE(p.x[j], -1e-6);
        EXPECT_LE(p.x[j], 1.0 + 1e-6);
      }
    }
  }
  EXPECT_GT(stopped, 0);
}

// No inequalities and no finite bounds: mu is 0 and the multiplier sign
// test holds vacuously.
TEST(IpmTest, ModelWithoutSlacks) {
  // minimise 0.5 |x|^2 - x0 + 2 x2 subject to x0 + x1 = 1, x1 - x2 = 0.
  const IpmPresolvedQPModel model(triplets({0, 1, 2}, {0, 1, 2}, {1.0, 1.0, 1.0}), {-1.0, 0.0, 2.0}, 0.0,
                                  triplets({0, 0, 1, 1}, {0, 1, 1, 2}, {1.0, 1.0, 1.0, -1.0}), {1.0, 0.0}, 2, 0,
                                  {-kInf, -kInf, -kInf}, {kInf, kInf, kInf});
  Engine e;
  const IpmResult result = e.engine.solve(model);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << e.lines.text();
  // Stationarity: x0 - 1 + y0 = 0, x1 + y0 + y1 = 0, x2 + 2 - y1 = 0 with
  // x1 = x2 = 1 - x0 gives x0 = 5/3.
  EXPECT_NEAR(result.solution->x[0], 5.0 / 3.0, 1e-7);
  EXPECT_NEAR(result.solution->x[1], -2.0 / 3.0, 1e-7);
  EXPECT_NEAR(result.solution->x[2], -2.0 / 3.0, 1e-7);
  EXPECT_EQ(result.solution->s.size(), 0u);
}

TEST(IpmTest, MethodCodesWithoutAMethod) {
  for (std::int32_t code : {6, 7, -1}) {
    Engine e(NlpParameters(), code);
    EXPECT_EQ(e.engine.createSolveMethod(), nullptr) << "code " << code;
    const IpmResult result = e.engine.solve(boundModel());
    EXPECT_EQ(result.status, IpmStatus::IpmNoSolution);
    EXPECT_FALSE(result.solution.has_value());
    EXPECT_EQ(result.iterations, 0);
    EXPECT_EQ(outcome(e.lines.text()), "FAILno solve method for method code " + std::to_string(code) + "\n");
  }
  for (std::int32_t code = kIpmPredictorCorrector; code <= kIpmHybridLineSearchTr; ++code) {
    Engine e(NlpParameters(), code);
    EXPECT_NE(e.engine.createSolveMethod(), nullptr) << "code " << code;
  }
}

// Every method the factory makes reaches the optimum of the small QPs.
TEST(IpmTest, EveryMethodSolvesTheSmallQps) {
  for (std::int32_t code = kIpmPredictorCorrector; code <= kIpmHybridLineSearchTr; ++code) {
    for (bool quasiNewton : {false, true}) {
      NlpParameters parameters;
      parameters.ipmForceQNPrimal = quasiNewton;
      Engine e(parameters, code);
      const IpmResult bound = e.engine.solve(boundModel());
      ASSERT_EQ(bound.status, IpmStatus::IpmOptimal) << "code " << code << "\n" << e.lines.text();
      EXPECT_NEAR(bound.solution->x[0], 0.5, 1e-6);
      EXPECT_NEAR(bound.solution->x[1], 1.5, 1e-6);
      Engine box(parameters, code);
      const IpmResult boxed = box.engine.solve(boxRowModel());
      ASSERT_EQ(boxed.status, IpmStatus::IpmOptimal) << "code " << code << "\n" << box.lines.text();
      EXPECT_NEAR(boxed.solution->x[0], 1.0, 1e-6);
      EXPECT_NEAR(boxed.solution->x[1], 1.0, 1e-6);
    }
  }
}

TEST(IpmTest, QuietWhileTheTraceLevelIsZero) {
  Engine e;
  e.engine.setTraceLevel(0);
  EXPECT_EQ(e.engine.solve(boundModel()).status, IpmStatus::IpmOptimal);
  Engine cut(withMaxIterations(1));
  cut.engine.setTraceLevel(0);
  EXPECT_NE(cut.engine.solve(boundModel()).status, IpmStatus::IpmOptimal);
  EXPECT_EQ(e.lines.text() + cut.lines.text(), "");
}

TEST(IpmTest, RunWithoutParametersIsRefused) {
  Ipm engine;
  EXPECT_THROW(engine.solve(boundModel()), std::logic_error);
}

// A run that forces quasi-Newton solves with the compact L-BFGS
// approximation: its header counts the approximation's n diagonal entries
// where the exact Hessian has three.
TEST(IpmTest, QuasiNewtonRunUsesTheApproximation) {
  // minimise x0^2 + x0 x1 + x1^2 - 2 x0 - 3 x1 on [0, 1]^2: optimum (1/3, 4/3)
  // unconstrained, so x1 = 1 and x0 = 0.5 on the box.
  const IpmPresolvedQPModel model(triplets({0, 0, 1}, {0, 1, 1}, {2.0, 1.0, 2.0}), {-2.0, -3.0}, 0.0,
                                  SparseTripletMatrix(), {}, 0, 0, {0.0, 0.0}, {1.0, 1.0});
  for (bool quasiNewton : {true, false}) {
    NlpParameters parameters;
    parameters.ipmForceQNPrimal = quasiNewton;
    Engine e(parameters);
    const IpmResult result = e.engine.solve(model);
    ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << e.lines.text();
    EXPECT_NEAR(result.solution->x[0], 0.5, 1e-6);
    EXPECT_NEAR(result.solution->x[1], 1.0, 1e-6);
    const std::string nonZeros = quasiNewton ? "Hessian 2 nz and Jacobian 0 nz\n" : "Hessian 3 nz and Jacobian 0 nz\n";
    EXPECT_NE(e.lines.text().find(nonZeros), std::string::npos) << e.lines.text();
  }
}

// The quasi-Newton loop on random convex QPs against Ipopt: the objective
// within 1e-6 relative to max(1, |f*|), rows and bounds held to 1e-6, the
// reported bound never above the optimum.
TEST(IpmTest, QuasiNewtonSolvesRandomConvexQps) {
  const std::vector<random_qp::RandomQpShape> shapes = {
      {1, 0, 0, 1.0}, {2, 1, 0, 1.0}, {3, 0, 2, 0.7}, {5, 2, 3, 0.5}, {8, 3, 4, 0.4}, {12, 4, 8, 0.3}, {16, 5, 10, 0.3},
  };
  std::uint64_t seed = 7100;
  int solved = 0, runs = 0;
  for (const random_qp::RandomQpShape& shape : shapes) {
    for (int repeat = 0; repeat < 6; ++repeat, ++seed, ++runs) {
      // The predictor-corrector and infeasible path following in turn.
      const std::int32_t method = repeat % 2 == 0 ? kIpmPredictorCorrector : kIpmInfeasiblePathFollowing;
      const random_qp::RandomQp qp = random_qp::randomConvexQp(seed, shape);
      const IpmPresolvedQPModel model(qp.q, qp.c, qp.constant, qp.a, qp.b, qp.equalities, qp.inequalities, qp.lower,
                                      qp.upper);
      NlpParameters parameters;
      parameters.ipmForceQNPrimal = true;
      parameters.ipmPrimalMaxIter = 3000;
      Engine e(parameters, method);
      e.engine.setTraceLevel(0);
      const IpmResult result = e.engine.solve(model);
      const random_qp::QpOracleResult oracle = ipopt_qp_oracle::solveWithIpopt(qp);
      ASSERT_EQ(oracle.status, random_qp::QpOracleStatus::Optimal) << qp.label << ": " << oracle.detail;
      ASSERT_EQ(result.status, IpmStatus::IpmOptimal)
          << qp.label << " method " << method << " after " << result.iterations << " iterations\n"
          << qp.describe();
      const std::vector<double>& x = result.solution->x.values();
      const double scale = std::max(1.0, std::fabs(oracle.objective));
      std::ostringstream where;
      where.precision(17);
      where << qp.label << " method " << method << ": objective " << qp.objective(x) << " vs " << oracle.objective << "\n" << qp.describe();
      EXPECT_LE(std::fabs(qp.objective(x) - oracle.objective), 1e-6 * scale) << where.str();
      EXPECT_LE(qp.maxViolation(x), 1e-6) << where.str();
      EXPECT_LE(result.bound, oracle.objective + 1e-9 * scale) << where.str();
      ++solved;
    }
  }
  EXPECT_EQ(solved, runs);
}

// A quadratic model that records its evaluations and can fail one item at
// a chosen call.
class RecordingModel final : public IpmPresolvedModel {
public:
  RecordingModel(const IpmPresolvedQPModel& inner, bool constantDerivatives)
      : IpmPresolvedModel(inner.nbEqualities(), inner.nbInequalities(), inner.lowerBounds(), inner.upperBounds()),
        inner_(inner),
        constant_(constantDerivatives) {}

  int failingItem = 0;  // 1 objective, 2 constraints, 3 gradient, 4 Jacobian, 5 Hessian
  int failingCall = 0;  // of that item, counted from 1
  mutable std::vector<std::vector<double>> constraintPoints;
  mutable int calls[6] = {0, 0, 0, 0, 0, 0};

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override {
    if (c == nullptr) return;
    constraintPoints.push_back(x.values());
    inner_.constraintValues(x, s, c);
    if (fails(2)) (*c)[0] = kNaN;
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override {
    inner_.objectiveValue(x, out);
    if (out != nullptr && fails(1)) *out = kNaN;
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics& st) const override {
    inner_.objectiveGradient(x, g, st);
    if (fails(3)) g[0] = kInf;
  }
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& J, IpmStatistics& st) const override {
    inner_.constraintJacobian(x, J, st);
    if (fails(4)) J.values[0] = kNaN;
  }
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y, SparseTripletMatrix& H,
                         IpmStatistics& st) const override {
    inner_.lagrangianHessian(x, y, H, st);
    if (fails(5)) H.values[0] = kNaN;
  }
  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return true; }
  bool isConvexQuadratic() const override { return constant_; }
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
  bool fails(int item) const { return ++calls[item] == failingCall && item == failingItem; }
  const IpmPresolvedQPModel& inner_;
  bool constant_;
};

TEST(IpmTest, EvaluationFailuresEndTheRun) {
  const IpmPresolvedQPModel qp = boxEqualityModel();
  struct Case {
    int item, call;
    bool constantDerivatives;
    std::string text;
  };
  // Item calls: the start evaluation computes c, g, J and H once (its
  // codes are ignored), the default initial point c and g once more; then
  // every iteration evaluates f, c, g and, for non-constant derivatives,
  // J and H.
  const std::vector<Case> table = {
      {1, 3, true, "FAILobjective evaluation failed\n"},
      {2, 5, true, "FAILconstraints evaluation failed\n"},
      {3, 5, true, "FAILgradient evaluation failed\n"},
      {4, 3, false, "FAILjacobian evaluation failed\n"},
      {5, 3, false, "FAILhessian evaluation failed\n"},
      // The codes of the start evaluation are ignored, not its values: a
      // NaN Jacobian fails the default initial point (the bounds start
      // follows) and is then evaluated again; a NaN in the constant Hessian
      // stays and fails every factorization.
      {4, 1, false, "default initial point : solve error\nOptimal\n"},
      {5, 1, true, "default initial point : solve error\nFAILUnhandled error\n"},
  };
  for (const Case& t : table) {
    RecordingModel model(qp, t.constantDerivatives);
    model.failingItem = t.item;
    model.failingCall = t.call;
    Engine e;
    const IpmResult result = e.engine.solve(model);
    EXPECT_EQ(outcome(e.lines.text()), t.text) << "item " << t.item << " call " << t.call;
    if (!endsWith(t.text, "Optimal\n")) {
      EXPECT_NE(result.status, IpmStatus::IpmOptimal);
      EXPECT_EQ(result.solution.has_value(), result.status == IpmStatus::IpmFeasible);
    }
  }
}

// The quasi-Newton loop evaluates no Hessian; its piecewise evaluation
// stops at the first value that is not finite, with the same messages.
TEST(IpmTest, QuasiNewtonEvaluation) {
  const IpmPresolvedQPModel qp = boxEqualityModel();
  NlpParameters parameters;
  parameters.ipmForceQNPrimal = true;
  {
    RecordingModel model(qp, false);
    Engine e(parameters);
    const IpmResult result = e.engine.solve(model);
    ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << e.lines.text();
    EXPECT_EQ(model.calls[5], 0);
    // The start and every evaluation of the loop.
    EXPECT_EQ(model.calls[4], 1 + result.iterations + 1);
    EXPECT_EQ(model.calls[1], result.iterations + 1);
  }
  struct Case {
    int item, call;
    std::string text;
  };
  // The start computes c, g and J (not checked); the loop f, c, g, J.
  const std::vector<Case> table = {
      {1, 1, "FAILobjective evaluation failed\n"},
      {2, 4, "FAILconstraints evaluation failed\n"},
      {3, 4, "FAILgradient evaluation failed\n"},
      {4, 3, "FAILjacobian evaluation failed\n"},
  };
  for (const Case& t : table) {
    RecordingModel model(qp, false);
    model.failingItem = t.item;
    model.failingCall = t.call;
    Engine e(parameters);
    const IpmResult result = e.engine.solve(model);
    EXPECT_EQ(outcome(e.lines.text()), t.text) << "item " << t.item << " call " << t.call;
    EXPECT_NE(result.status, IpmStatus::IpmOptimal);
  }
}

// A failure late in the run returns the best point of an earlier
// iteration, feasible and not optimal.
TEST(IpmTest, LaterFailureReturnsTheBestFeasiblePoint) {
  const IpmPresolvedQPModel qp = boxModel();
  RecordingModel counting(qp, true);
  Engine full;
  const IpmResult solved = full.engine.solve(counting);
  ASSERT_EQ(solved.status, IpmStatus::IpmOptimal);
  // The objective is evaluated once per iteration and at the final point.
  const int objectiveCalls = counting.calls[1];
  ASSERT_EQ(objectiveCalls, solved.iterations + 1);

  RecordingModel model(qp, true);
  model.failingItem = 1;
  model.failingCall = objectiveCalls;
  Engine e;
  const IpmResult result = e.engine.solve(model);
  EXPECT_EQ(outcome(e.lines.text()), "FAILobjective evaluation failed\n");
  ASSERT_EQ(result.status, IpmStatus::IpmFeasible);
  ASSERT_TRUE(result.solution.has_value());
  EXPECT_EQ(result.iterations, solved.iterations);
  const IpmIterate& p = *result.solution;
  EXPECT_NEAR(p.x[0], 1.0, 1e-3);
  EXPECT_NEAR(p.x[1], 1.0, 1e-3);
}

TEST(IpmTest, WarmStartMovesVariablesIntoTheBox) {
  const IpmPresolvedQPModel qp = boxModel();
  RecordingModel model(qp, true);
  Engine e;
  IpmIterate start{IpmDecisionsVector(2), IpmSlacksVector(1, 2, 2), IpmMultipliersVector(0, 1, 2, 2)};
  start.x[0] = 5.0;   // above its upper bound 1
  start.x[1] = 0.25;  // strictly inside: kept
  for (std::uint64_t k = 0; k < start.s.size(); ++k) start.s[k] = 0.5;
  for (std::uint64_t k = 0; k < start.y.size(); ++k) start.y[k] = 0.5;
  const IpmResult result = e.engine.solveFrom(model, start);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << e.lines.text();
  EXPECT_NEAR(result.solution->x[0], 1.0, 1e-7);
  EXPECT_NEAR(result.solution->x[1], 1.0, 1e-7);
  // The first evaluation was at the start: x0 = max(0 + 0.2, min(1 - 0.2, 0)).
  ASSERT_FALSE(model.constraintPoints.empty());
  EXPECT_EQ(model.constraintPoints[0], (std::vector<double>{0.2, 0.25}));

  // On a bound counts as outside, and so does a value that is not a
  // number: both move to the point nearest 0 in the shrunk box.
  RecordingModel onBound(qp, true);
  start.x[0] = 0.0;
  start.x[1] = 1.0;
  Engine again;
  EXPECT_EQ(again.engine.solveFrom(onBound, start).status, IpmStatus::IpmOptimal);
  EXPECT_EQ(onBound.constraintPoints[0], (std::vector<double>{0.2, 0.2}));
  RecordingModel notANumber(qp, true);
  start.x[0] = kNaN;
  start.x[1] = 0.75;
  Engine third;
  EXPECT_EQ(third.engine.solveFrom(notANumber, start).status, IpmStatus::IpmOptimal);
  EXPECT_EQ(notANumber.constraintPoints[0], (std::vector<double>{0.2, 0.75}));
}

// A solve method that answers with scripted statuses and records the
// regularisation it was handed.
class ScriptedMethod final : public IpmSolveMethod {
public:
  ScriptedMethod(Ipm* owner, std::vector<std::int32_t> statuses) : IpmSolveMethod(owner), statuses_(statuses) {}

  std::vector<double> deltaW;
  std::vector<std::int64_t> solveErrors;
  bool nanStep = false;

  IpmStepResult iterate(const IpmPresolvedModel&, IpmAbstractHessian&, const SparseTripletMatrix&, double,
                        const IpmDecisionsVector&, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                        const IpmMultipliersVector& y, const IpmDecisionsVector&, const IpmMultipliersVector&, double,
                        IpmRegularization& regularization, IpmStatistics&) override {
    deltaW.push_back(regularization.deltaW);
    solveErrors.push_back(regularization.solveErrors);
    const std::int32_t status = calls_ < statuses_.size() ? statuses_[calls_] : 0;
    ++calls_;
    if (status == 2 || status == 3 || status == 4) return emptyStepResult(status);
    IpmStepResult step;
    step.iterate = IpmIterate{x, s, y};
    if (nanStep) step.iterate.x[0] = kNaN;
    step.status = status;
    step.residual = 0.0;
    return step;
  }
  IpmIterate initialGuess(const IpmPresolvedModel& model) override { return boundsStart(model); }
  IpmIterate defaultInitialPoint(const IpmPresolvedModel&, IpmStatistics&, const IpmIterate& guess,
                                 IpmAbstractHessian&, const SparseTripletMatrix&) override {
    return guess;
  }
  void attach(const IpmIterate&, IpmAbstractHessian&) override {}
  std::string firstColumnTitle() const override { return ""; }
  std::string secondColumnTitle() const override { return ""; }
  std::string firstColumnValue() const override { return ""; }
  std::string secondColumnValue() const override { return ""; }

private:
  std::vector<std::int32_t> statuses_;
  std::size_t calls_ = 0;
};

struct LoopRun {
  IpmResult result;
  std::string text;
  std::vector<double> deltaW;
  std::vector<std::int64_t> solveErrors;
};

// The exact-Hessian loop driven by the scripted method from the bounds
// start of the box model, which never satisfies the optimality test.
LoopRun runLoop(std::vector<std::int32_t> statuses, std::int64_t maxIterations = 20, bool nanStep = false,
                double regularizationMuThreshold = 1e-9) {
  Engine e(withMaxIterations(maxIterations));
  e.params.regularizationMuThreshold = regularizationMuThreshold;
  ScriptedMethod method(&e.engine, std::move(statuses));
  method.nanStep = nanStep;
  const IpmPresolvedQPModel model = boxModel();
  IpmStatistics statistics;
  LoopRun run;
  run.result = e.engine.runExactHessian(model, method, statistics, method.initialGuess(model), true);
  run.text = e.lines.text();
  run.deltaW = method.deltaW;
  run.solveErrors = method.solveErrors;
  return run;
}

TEST(IpmTest, StepStatusesOfTheMethod) {
  struct Case {
    std::vector<std::int32_t> statuses;
    std::int64_t maxIterations;
    std::string text;
    std::int64_t iterations;
    int steps;
  };
  const std::vector<Case> table = {
      {{2}, 20, "Timeout\n", 0, 1},
      {{0, 0, 4}, 20, "FAILUnhandled error\n", 2, 3},
      {{0, 0, 0}, 3, "FAILtoo many iterations\n", 3, 3},
      // Multiplier-only steps are not counted.
      {{1, 1, 1, 0, 0}, 2, "FAILtoo many iterations\n", 2, 5},
      // Any other status is taken as a step.
      {{7, 9}, 2, "FAILtoo many iterations\n", 2, 2},
      // Five raises of the regularisation, the sixth failure ends the run.
      {{3, 3, 3, 3, 3, 3}, 20, "FAILmore than 5 solve errors\n", 5, 6},
      {{3, 0, 3, 3, 3, 3, 3}, 20, "FAILmore than 5 solve errors\n", 6, 7},
  };
  for (const Case& t : table) {
    const LoopRun run = runLoop(t.statuses, t.maxIterations);
    std::string name;
    for (std::int32_t s : t.statuses) name += std::to_string(s);
    EXPECT_EQ(outcome(run.text), t.text) << name;
    EXPECT_EQ(run.result.iterations, t.iterations) << name;
    EXPECT_EQ(static_cast<int>(run.deltaW.size()), t.steps) << name;
    EXPECT_NE(run.result.status, IpmStatus::IpmOptimal) << name;
  }
}

// A run ended by the iteration limit, a stop or a failure is never optimal
// and returns its best point only when that point is feasible: the bounds
// start of the box model is, that of the bound model (x0 + x1 = 2 violated
// by 2.5) is not.
TEST(IpmTest, UnfinishedRunsReturnOnlyAFeasibleBestPoint) {
  struct Ending {
    std::vector<std::int32_t> statuses;
    std::int64_t maxIterations;
    std::string status;
  };
  const std::vector<Ending> endings = {
      {{0, 0, 0}, 3, "FAILtoo many iterations\n"},
      {{0, 2}, 20, "Timeout\n"},
      {{0, 4}, 20, "FAILUnhandled error\n"},
      {{3, 3, 3, 3, 3, 3}, 20, "FAILmore than 5 solve errors\n"},
  };
  for (bool feasibleStart : {true, false}) {
    for (const Ending& end : endings) {
      Engine e(withMaxIterations(end.maxIterations));
      ScriptedMethod method(&e.engine, end.statuses);
      const IpmPresolvedQPModel model = feasibleStart ? boxModel() : boundModel();
      IpmStatistics statistics;
      const IpmResult result = e.engine.runExactHessian(model, method, statistics, method.initialGuess(model), true);
      EXPECT_EQ(outcome(e.lines.text()), end.status);
      EXPECT_EQ(result.status, feasibleStart ? IpmStatus::IpmFeasible : IpmStatus::IpmNoSolution) << end.status;
      ASSERT_EQ(result.solution.has_value(), feasibleStart) << end.status;
      EXPECT_EQ(result.bound, -kInf);
      if (feasibleStart) {
        IpmMultipliersVector c = model.makeMultipliers();
        model.constraintValues(result.solution->x, result.solution->s, &c);
        EXPECT_LE(c.maxNorm(), e.params.feasibilityTol);
      }
    }
  }
}

TEST(IpmTest, SolveErrorsRaiseTheRegularisation) {
  const LoopRun run = runLoop({3, 3, 3, 3, 3, 3});
  ASSERT_EQ(run.deltaW.size(), 6u);
  double expected = 1e-10;
  for (std::size_t k = 0; k < run.deltaW.size(); ++k) {
    EXPECT_NEAR(run.deltaW[k], expected, expected * 1e-12) << "call " << k;
    EXPECT_EQ(run.solveErrors[k], static_cast<std::int64_t>(k));
    expected *= 10.0;
  }
}

// Below the threshold every taken step divides the regularisation by 10,
// counted as a solve error; with the reductions the five are used up.
TEST(IpmTest, RegularisationReductionsCountTowardTheLimit) {
  // The bounds start has mu 1 or more; a threshold of 1e300 is always met.
  const LoopRun run = runLoop({0, 0, 3, 3, 3, 3}, 20, false, 1e300);
  ASSERT_EQ(run.deltaW.size(), 6u);
  EXPECT_NEAR(run.deltaW[1], 1e-11, 1e-23);
  EXPECT_NEAR(run.deltaW[2], 1e-12, 1e-24);
  EXPECT_EQ(run.solveErrors[2], 2);
  EXPECT_EQ(outcome(run.text), "FAILmore than 5 solve errors\n");
  // The reductions stop once deltaW is at most deltaMin (1e-10 divided
  // three times by 10 rounds just above 1e-13, so four are made).
  const LoopRun floor = runLoop({0, 0, 0, 0, 0, 0, 0}, 7, false, 1e300);
  EXPECT_EQ(floor.solveErrors, (std::vector<std::int64_t>{0, 1, 2, 3, 4, 4, 4}));
  EXPECT_LT(floor.deltaW.back(), 1e-13);
  EXPECT_EQ(floor.deltaW[5], floor.deltaW[6]);
}

TEST(IpmTest, IterateChecks) {
  const LoopRun nan = runLoop({0}, 20, true);
  EXPECT_EQ(outcome(nan.text), "FAILx has NaN or Inf values\n");
  EXPECT_EQ(nan.result.iterations, 0);

  // A warm start with a zero bound multiplier is refused before the loop.
  Engine e;
  ScriptedMethod method(&e.engine, {});
  const IpmPresolvedQPModel model = boxModel();
  IpmIterate start = boundsStart(model);
  start.y[2] = 0.0;
  IpmStatistics statistics;
  const IpmResult result = e.engine.runExactHessian(model, method, statistics, start, false);
  EXPECT_EQ(outcome(e.lines.text()), "FAILdual bounds not strictly satisfied\n");
  EXPECT_EQ(result.status, IpmStatus::IpmNoSolution);
  EXPECT_TRUE(method.deltaW.empty());
}

// The progress of one iteration: max norms of r and c, the best point
// replaced only by a strictly less infeasible one, the mean
// complementarity, and without a source model no bound and gap 1.
TEST(IpmTest, ProgressOfAnIteration) {
  Engine e;
  const IpmPresolvedQPModel model = boxModel();
  IpmIterate it = boundsStart(model);  // s = (0.2, 0.2, 0.8, 0.8), z = 1
  IpmDecisionsVector r = model.makeDecisions();
  r[0] = -3.0;
  r[1] = 2.0;
  IpmMultipliersVector c = model.makeMultipliers();
  c[1] = 0.5;
  c[3] = -0.25;
  IpmProgress progress;
  IpmIterate best;
  e.engine.updateProgress(progress, best, model, it.x, it.s, it.y, r, c, -0.96);
  EXPECT_EQ(progress.stationarity, 3.0);
  EXPECT_EQ(progress.infeasibility, 0.5);
  EXPECT_EQ(progress.bestInfeasibility, 0.5);
  EXPECT_DOUBLE_EQ(progress.complementarity, 0.5);
  EXPECT_EQ(progress.bestLowerBound, -kInf);
  EXPECT_EQ(progress.gap, 1.0);
  EXPECT_EQ(best.x.values(), it.x.values());
  // As infeasible: the best point stays.
  IpmIterate moved = it;
  moved.x[0] = 0.7;
  e.engine.updateProgress(progress, best, model, moved.x, moved.s, moved.y, r, c, -0.5);
  EXPECT_EQ(best.x[0], it.x[0]);
  // Less infeasible: it becomes the best point.
  c[1] = 0.125;
  e.engine.updateProgress(progress, best, model, moved.x, moved.s, moved.y, r, c, -0.5);
  EXPECT_EQ(best.x[0], 0.7);
  EXPECT_EQ(progress.bestInfeasibility, 0.25);
}

TEST(IpmTest, WithoutASourceModelNoInfeasibilityIsDetected) {
  Engine e;
  const IpmPresolvedQPModel model = boxModel();
  for (double stationarity : {0.0, 1.0, kInf, kNaN})
    for (double infeasibility : {0.0, 1e6, kInf})
      EXPECT_FALSE(e.engine.detectInfeasibility(model, model.makeDecisions(), model.makeMultipliers(), stationarity,
                                                infeasibility));
}

// --- Dual bound and infeasibility certificate through a source model.

using dff_test_builder::DffTestBuilder;
using N = DffNodeType;

std::uint64_t square(DffTestBuilder& b, std::uint64_t v) { return b.add(N::Pow, {v, b.constant(2.0)}); }

// x and y in [-10, 10]; the objective and rows built by the caller.
std::unique_ptr<LightDff> twoVariableGraph(
    const std::function<void(DffTestBuilder&, std::uint64_t, std::uint64_t)>& body) {
  DffTestBuilder b;
  const auto x = b.floatVar(-10, 10);
  const auto y = b.floatVar(-10, 10);
  body(b, x, y);
  return b.build();
}

struct SourceRun {
  IpmResult result;
  std::string text;
};

SourceRun solveThroughSource(IpmModel& source, std::int32_t method, bool quasiNewton,
                             double gapTol = NlpParameters().ipmGapTol) {
  const IpmPresolvedNlpModel model(source, kIpmPresolveTolerance, false, true);
  NlpParameters parameters;
  parameters.ipmGapTol = gapTol;
  parameters.ipmForceQNPrimal = quasiNewton;
  Engine e(parameters, method);
  SourceRun run;
  run.result = e.engine.solve(model);
  run.text = e.lines.text();
  return run;
}

// The methods, each with the exact and the approximated Hessian.
std::vector<std::pair<std::int32_t, bool>> methodsAndHessians() {
  return {{kIpmPredictorCorrector, false},
          {kIpmPredictorCorrector, true},
          {kIpmInfeasiblePathFollowing, false},
          {kIpmInfeasiblePathFollowing, true},
          {kIpmTrustRegion, false},
          {kIpmTrustRegion, true},
          {kIpmBarrierSubproblemsConvex, false},
          {kIpmBarrierSubproblemsConvex, true},
          {kIpmBarrierSubproblemsNonConvex, false},
          {kIpmBarrierSubproblemsNonConvex, true},
          {kIpmHybridLineSearchTr, false},
          {kIpmHybridLineSearchTr, true}};
}

// x^2 + y^2 <= 1 with x + y = 3 has no point: the source model's
// infeasibility bound certifies it, the run ends inconsistent, never
// optimal, with bound +inf.
TEST(IpmTest, InfeasibleModelEndsInconsistent) {
  ipm_dff_model_fixture::ModelFixture m(twoVariableGraph([](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    b.constraint(b.add(N::Eq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(3.0)}));
    b.constraint(b.add(N::Leq, {b.add(N::Sum, {square(b, x), square(b, y)}, {0.0}), b.constant(1.0)}));
    b.objective(b.add(N::Sum, {x, y}, {0.0}), true);
  }));
  ASSERT_NE(m.model, nullptr);
  ASSERT_TRUE(m.model->isConvex());
  for (const auto& [method, quasiNewton] : methodsAndHessians()) {
    const SourceRun run = solveThroughSource(*m.model, method, quasiNewton);
    EXPECT_EQ(run.result.status, IpmStatus::IpmInconsistent) << run.text;
    EXPECT_EQ(run.result.bound, kInf);
    ASSERT_TRUE(run.result.solution.has_value());
    EXPECT_TRUE(endsWith(run.text, "Inconsistent\n")) << run.text;
  }
}

// min x^2 + y^2 subject to x + y = 2: optimum 2 at (1, 1); the bound of the
// convex source model is at most the optimum and, with a gap tolerance of
// 1e-9, within 1e-6 of it.
TEST(IpmTest, ConvexSourceModelGivesTheDualBound) {
  ipm_dff_model_fixture::ModelFixture m(twoVariableGraph([](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    b.constraint(b.add(N::Eq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(2.0)}));
    b.objective(b.add(N::Sum, {square(b, x), square(b, y)}, {0.0}), true);
  }));
  ASSERT_NE(m.model, nullptr);
  ASSERT_TRUE(m.model->isConvex());
  for (const auto& [method, quasiNewton] : methodsAndHessians()) {
    const SourceRun run = solveThroughSource(*m.model, method, quasiNewton, 1e-9);
    ASSERT_EQ(run.result.status, IpmStatus::IpmOptimal) << run.text;
    EXPECT_NEAR(run.result.solution->x[0], 1.0, 1e-6);
    EXPECT_NEAR(run.result.solution->x[1], 1.0, 1e-6);
    EXPECT_LE(run.result.bound, 2.0);
    EXPECT_GE(run.result.bound, 2.0 - 1e-6) << run.text;
    // With the default gap tolerance the run may end as soon as the
    // objective is within a relative 1e-4 of the bound.
    const SourceRun early = solveThroughSource(*m.model, method, quasiNewton);
    ASSERT_EQ(early.result.status, IpmStatus::IpmOptimal) << early.text;
    double f = 0.0;
    m.model->objectiveValue(early.result.solution->x, &f);
    EXPECT_LE(early.result.bound, 2.0);
    EXPECT_LE(f - early.result.bound, 1e-4 * std::max(1.0, std::fabs(f))) << early.text;
    // The first line has no bound (the row is violated), a later one has.
    EXPECT_NE(run.text.find(right("-inf", 16) + right("100", 16)), std::string::npos) << run.text;
  }
}

// A non-convex source model proves no bound: -inf at every iteration,
// whatever the multipliers.
TEST(IpmTest, NonConvexSourceModelGivesNoBound) {
  ipm_dff_model_fixture::ModelFixture m(twoVariableGraph([](DffTestBuilder& b, std::uint64_t x, std::uint64_t y) {
    b.constraint(b.add(N::Eq, {b.add(N::Sum, {x, y}, {0.0}), b.constant(2.0)}));
    // x^2 + y^2 - 3 x y is indefinite; on the row it is 5 (x - 1)^2 - 1.
    b.objective(b.add(N::Sum, {square(b, x), square(b, y), b.add(N::Prod, {x, y}, {-3.0})}, {0.0}), true);
  }));
  ASSERT_NE(m.model, nullptr);
  ASSERT_FALSE(m.model->isConvex());
  const SourceRun run = solveThroughSource(*m.model, kIpmPredictorCorrector, false);
  EXPECT_EQ(run.result.bound, -kInf) << run.text;
  EXPECT_NE(run.result.status, IpmStatus::IpmInconsistent);
}

}  // namespace ipm_test
}  // namespace vorlan
