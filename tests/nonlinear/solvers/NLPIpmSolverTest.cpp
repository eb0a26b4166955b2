#include "nonlinear/solvers/NLPIpmSolver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/models/IpmModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"
#include "../dff/DffTestBuilder.h"
#include "../models/IpmDffModelFixture.h"

namespace vorlan {
namespace nlp_ipm_solver_test {

using dff_test_builder::DffTestBuilder;
using dff_test_builder::kInf;
using ipm_dff_model_fixture::ModelFixture;
using N = DffNodeType;

// min (x - 1)^2 + (y - 2)^2 = x^2 + y^2 - 2x - 4y + 5 subject to x + y <= 2
// over [xLower, 10] x [0, 10]: the optimum is (0.5, 1.5) with f = 0.5 while
// xLower <= 0.5.
std::unique_ptr<LightDff> boxedQp(double xLower = 0.0) {
  DffTestBuilder b;
  const auto x = b.floatVar(xLower, 10);
  const auto y = b.floatVar(0, 10);
  const auto two = b.constant(2.0);
  const auto xx = b.add(N::Pow, {x, two});
  const auto yy = b.add(N::Pow, {y, two});
  const auto f = b.add(N::SSum, {xx, yy, x, y}, {1.0, 1.0, -2.0, -4.0, 5.0});
  const auto sum = b.add(N::Sum, {x, y}, {0.0});
  const auto rhs = b.constant(2.0);
  const auto le = b.add(N::Leq, {sum, rhs});
  b.constraint(le);
  b.objective(f, true);
  return b.build();
}

// min x^2 + y^2 subject to x + y = 2 over free variables: the optimum is
// (1, 1) with f = 2; the interior-point form has no slacks.
std::unique_ptr<LightDff> equalityQp() {
  DffTestBuilder b;
  const auto x = b.floatVar();
  const auto y = b.floatVar();
  const auto two = b.constant(2.0);
  const auto xx = b.add(N::Pow, {x, two});
  const auto yy = b.add(N::Pow, {y, two});
  const auto f = b.add(N::Sum, {xx, yy}, {0.0});
  const auto sum = b.add(N::Sum, {x, y}, {0.0});
  const auto rhs = b.constant(2.0);
  const auto eq = b.add(N::Eq, {sum, rhs});
  b.constraint(eq);
  b.objective(f, true);
  return b.build();
}

// min a x^2 + y^2 subject to b x + y = 2 over free variables: with a and b
// far from 1 the QP is scaled before the run.
std::unique_ptr<LightDff> scaledEqualityQp(double a, double b) {
  DffTestBuilder g;
  const auto x = g.floatVar();
  const auto y = g.floatVar();
  const auto two = g.constant(2.0);
  const auto xx = g.add(N::Pow, {x, two});
  const auto yy = g.add(N::Pow, {y, two});
  const auto f = g.add(N::SSum, {xx, yy}, {a, 1.0, 0.0});
  const auto row = g.add(N::SSum, {x, y}, {b, 1.0, 0.0});
  const auto rhs = g.constant(2.0);
  g.constraint(g.add(N::Eq, {row, rhs}));
  g.objective(f, true);
  return g.build();
}

// min x^2 + y^2 subject to x + y = 3 and x + y <= 1 over [-1, 10]^2: no
// point meets both rows.
std::unique_ptr<LightDff> contradictoryQp() {
  DffTestBuilder g;
  const auto x = g.floatVar(-1, 10);
  const auto y = g.floatVar(-1, 10);
  const auto two = g.constant(2.0);
  const auto xx = g.add(N::Pow, {x, two});
  const auto yy = g.add(N::Pow, {y, two});
  const auto f = g.add(N::Sum, {xx, yy}, {0.0});
  const auto sum = g.add(N::Sum, {x, y}, {0.0});
  g.constraint(g.add(N::Eq, {sum, g.constant(3.0)}));
  g.constraint(g.add(N::Leq, {sum, g.constant(1.0)}));
  g.objective(f, true);
  return g.build();
}

// The DFF model presented as a relaxation: every operation forwarded,
// except that a solution of it is a bound, not a solution.
class RelaxationView final : public IpmModel {
public:
  explicit RelaxationView(IpmDffModel& inner) : inner_(inner) {}

  bool isDff() const override { return false; }
  bool isFactored() const override { return true; }
  std::int64_t size() const override { return inner_.size(); }
  std::int32_t nbVariables() const override { return inner_.nbVariables(); }
  std::int32_t nbEqualities() const override { return inner_.nbEqualities(); }
  std::int32_t nbInequalities() const override { return inner_.nbInequalities(); }
  std::int64_t constraintSize() const override { return inner_.constraintSize(); }
  bool isExact() const override { return false; }
  bool isRelaxation() const override { return true; }
  bool isConvex() const override { return inner_.isConvex(); }
  bool hasIntegers() const override { return false; }
  const std::vector<double>& lowerBounds() const override { return inner_.lowerBounds(); }
  const std::vector<double>& upperBounds() const override { return inner_.upperBounds(); }
  double objectiveLowerBound() const override { return 0.0; }
  double objectiveUpperBound() const override { return 0.0; }
  void refreshBounds() override { inner_.refreshBounds(); }
  const NlpParameters* parameters() const override { return inner_.parameters(); }
  void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) override {
    inner_.constraintValues(x, out);
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) override { inner_.objectiveValue(x, out); }
  void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) override { inner_.jacobian(x, out); }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) override {
    inner_.objectiveGradient(x, out);
  }
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y,
                         SparseTripletMatrix* out) override {
    inner_.lagrangianHessian(x, y, out);
  }
  double dualBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) override {
    return inner_.dualBound(x, y);
  }
  double infeasibilityBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) override {
    return inner_.infeasibilityBound(x, y);
  }
  bool isConvexQcqp() const override { return inner_.isConvexQcqp(); }
  bool isConvexQp() const override { return inner_.isConvexQp(); }

private:
  IpmDffModel& inner_;
};

// min x^2 + y over x in [lower, upper], y in [0, 1].
std::unique_ptr<LightDff> boundsGraph(double lower, double upper) {
  DffTestBuilder b;
  const auto x = b.floatVar(lower, upper);
  const auto y = b.floatVar(0, 1);
  const auto two = b.constant(2.0);
  const auto xx = b.add(N::Pow, {x, two});
  const auto f = b.add(N::Sum, {xx, y}, {0.0});
  b.objective(f, true);
  return b.build();
}

// The engine stops once its objective is within a relative ipmGapTol of
// the best proven bound (1e-4 by default); tests that check points and
// values to 1e-6 ask for a gap of 1e-10.
NlpParameters accurate() {
  NlpParameters parameters;
  parameters.ipmGapTol = 1e-10;
  return parameters;
}

SolverSolution emptySolution(const ModelFixture& m) {
  return SolverSolution(static_cast<std::int32_t>(m.n()), static_cast<std::int32_t>(m.mE()),
                        static_cast<std::int32_t>(m.mI()), SolverSolutionFlags{});
}

// Records every event a run reports.
class RecordingCallback final : public AbstractSolverTickCallback,
                                public AbstractSolverNewDualBoundCallback,
                                public AbstractSolverFactoredSolutionCallback,
                                public AbstractSolverDffSolutionCallback,
                                public AbstractSolverLoggingCallback {
public:
  // stopAtTick > 0: the solver is asked to stop at that tick.
  RecordingCallback(AbstractSolver* solver, int stopAtTick = 0) : solver_(solver), stopAtTick_(stopAtTick) {}

  void onTick() override {
    ++ticks;
    if (stopAtTick_ > 0 && ticks >= stopAtTick_) solver_->requestStop();
  }
  void onNewDualBound(double bound) override { bounds.push_back(bound); }
  void onFactoredSolution(std::int32_t count, const double* values) override {
    points.emplace_back(values, values + count);
  }
  void onDffSolution() override { ++dffSolutions; }
  void log(const std::string& line) override { lines.push_back(line); }
  void log(const char* line) override { lines.emplace_back(line); }

  int ticks = 0;
  std::vector<double> bounds;
  std::vector<std::vector<double>> points;
  int dffSolutions = 0;
  std::vector<std::string> lines;

private:
  AbstractSolver* solver_;
  int stopAtTick_;
};

TEST(NLPIpmSolver, TakesItsRecordFromTheModelAndCopiesAGivenOne) {
  ModelFixture m(boxedQp());
  ASSERT_NE(m.model, nullptr);
  ASSERT_TRUE(m.model->isConvexQp());
  NLPIpmSolver fromModel(m.model.get());
  EXPECT_EQ(fromModel.name(), "NLP IPM");
  EXPECT_EQ(fromModel.model(), m.model.get());
  EXPECT_EQ(fromModel.ipmModel(), m.model.get());
  EXPECT_EQ(fromModel.params(), &m.params);
  EXPECT_EQ(fromModel.verbosity(), 0);
  EXPECT_EQ(fromModel.ipmParams().method, kIpmPredictorCorrector);
  EXPECT_EQ(fromModel.ipmParams().strictBoundsCheck, 0);
  EXPECT_EQ(fromModel.ipmParams().maxIterations, m.params.ipmPrimalMaxIter);

  IpmParams record(kIpmTrustRegion, m.params, 1);
  record.maxIterations = 17;
  NLPIpmSolver copied(m.model.get(), record);
  record.maxIterations = 99;
  record.method = kIpmPredictorCorrector;
  EXPECT_EQ(copied.ipmParams().maxIterations, 17);
  EXPECT_EQ(copied.ipmParams().method, kIpmTrustRegion);
  EXPECT_EQ(copied.ipmParams().strictBoundsCheck, 1);
}

TEST(NLPIpmSolver, RefusesANullModel) {
  try {
    NLPIpmSolver solver(nullptr);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "NLPIpmSolver: the model is null.");
  }
}

TEST(NLPIpmSolver, SolvesAConvexQpAndReportsPointBoundAndStatistics) {
  ModelFixture m(boxedQp());
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  RecordingCallback events(&solver);
  solver.addCallback(&events);
  SolverSolution solution = emptySolution(m);
  solution.primalBound = 123.0;
  solution.counters[0] = 7;
  solution.counters[1] = 8;
  SolverRunStatistics statistics;
  statistics.counters[2] = 5;

  solver.solve(solution, &statistics);

  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  // With the default gap tolerance the run ends once the objective is
  // within 1e-4 of the proven bound.
  ASSERT_EQ(solution.values.size(), 2u);
  EXPECT_NEAR(solution.values[0], 0.5, 1e-3);
  EXPECT_NEAR(solution.values[1], 1.5, 1e-3);
  EXPECT_NEAR(solution.objective, 0.5, 1e-4);
  // The model is exact, not a relaxation: the primal bound stays.
  EXPECT_EQ(solution.primalBound, 123.0);
  EXPECT_EQ(solution.counters[0], 0);
  EXPECT_EQ(solution.counters[1], 0);
  // The bound of a convex model: valid, and within the gap tolerance.
  EXPECT_LE(solution.dualBound, 0.5 + 1e-12);
  EXPECT_LE(solution.objective - solution.dualBound, 1e-4);
  ASSERT_EQ(events.bounds.size(), 1u);
  EXPECT_EQ(events.bounds[0], solution.dualBound);
  ASSERT_EQ(events.points.size(), 1u);
  EXPECT_EQ(events.points[0], solution.values);
  EXPECT_EQ(events.dffSolutions, 1);
  EXPECT_GT(events.ticks, 0);
  // Verbosity 0: the engine writes nothing.
  EXPECT_TRUE(events.lines.empty());

  EXPECT_EQ(statistics.solverName, "ipm");
  EXPECT_GT(statistics.iterations, 0);
  for (std::int64_t c : statistics.counters) EXPECT_EQ(c, 0);
  EXPECT_GT(statistics.factorizationWork, 0);
  EXPECT_GT(statistics.solveWork, 0);
  EXPECT_EQ(statistics.failedRuns, 0);
  // Derivative checking is off: the six maxima are the engine's -1.
  for (double d : statistics.measures) EXPECT_EQ(d, -1.0);
  EXPECT_EQ(m.params.continuousSolverRuns, 1u);
  solver.removeCallback(&events);
}

TEST(NLPIpmSolver, PassesTheEngineLogToItsCallbacksWhenVerbose) {
  ModelFixture m(boxedQp());
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  solver.setVerbosity(1);
  RecordingCallback events(&solver);
  solver.addCallback(&events);
  SolverSolution solution = emptySolution(m);
  solver.solve(solution, nullptr);
  EXPECT_EQ(solution.status, kSolverStatusOptimal);
  ASSERT_FALSE(events.lines.empty());
  EXPECT_EQ(events.lines.back(), "Optimal\n");
  solver.removeCallback(&events);
}

TEST(NLPIpmSolver, UnusableBoundsFailThePresolveWithoutARun) {
  struct Case {
    const char* what;
    double lower;
    double upper;
    std::int32_t strict;
    std::uint16_t status;
  };
  const std::vector<Case> cases = {
      {"lower bound at 1e15", 1e15, kInf, 0, kSolverStatusPresolveFailure},
      {"upper bound at -1e15", -kInf, -1e15, 0, kSolverStatusPresolveFailure},
      {"nearly fixed, strict", 1.0, 1.0 + 1e-15, 1, kSolverStatusPresolveFailure},
      {"nearly fixed, not strict", 1.0, 1.0 + 1e-15, 0, kSolverStatusOptimal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModelFixture m(boundsGraph(c.lower, c.upper));
    ASSERT_NE(m.model, nullptr);
    NLPIpmSolver solver(m.model.get(), IpmParams(*m.model, m.params, c.strict));
    RecordingCallback events(&solver);
    solver.addCallback(&events);
    SolverSolution solution = emptySolution(m);
    solution.objective = 3.0;
    SolverRunStatistics statistics;
    statistics.solverName = "caller";
    statistics.iterations = 11;
    solver.solve(solution, &statistics);
    EXPECT_EQ(solution.status, c.status);
    EXPECT_EQ(m.params.continuousSolverRuns, 1u);
    if (c.status != kSolverStatusPresolveFailure) continue;
    EXPECT_EQ(solution.dualBound, -kInf);
    EXPECT_EQ(solution.objective, kInf);
    EXPECT_EQ(solution.values, m.model->lowerBounds());
    EXPECT_EQ(statistics.solverName, "caller");
    EXPECT_EQ(statistics.iterations, 11);
    EXPECT_EQ(events.ticks, 0);
    EXPECT_TRUE(events.points.empty());
    solver.removeCallback(&events);
  }
}

TEST(NLPIpmSolver, StopBeforeTheRunFailsWithTheLowerBounds) {
  ModelFixture m(boxedQp(-1.0));
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  RecordingCallback events(&solver, 1);
  solver.addCallback(&events);
  SolverSolution solution = emptySolution(m);
  SolverRunStatistics statistics;
  solver.solve(solution, &statistics);
  EXPECT_EQ(solution.status, kSolverStatusFail);
  EXPECT_EQ(solution.dualBound, -kInf);
  EXPECT_EQ(solution.objective, kInf);
  EXPECT_EQ(solution.values, (std::vector<double>{-1.0, 0.0}));
  EXPECT_EQ(statistics.iterations, 0);
  EXPECT_EQ(statistics.failedRuns, 1);
  EXPECT_TRUE(events.points.empty());
  EXPECT_TRUE(events.bounds.empty());
  solver.removeCallback(&events);
}

// A run stopped at its first iteration keeps the start as its best point:
// reported with status 2 only when that point is feasible within
// epsilonFeas, whatever the engine's own feasibility tolerance says.
TEST(NLPIpmSolver, StoppedRunReportsItsBestPointOnlyWhenFeasible) {
  struct Case {
    double epsilonFeas;
    std::uint16_t status;
  };
  const std::vector<Case> cases = {{1e-3, kSolverStatusFeasible}, {1e-6, kSolverStatusFail}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.epsilonFeas);
    NlpParameters parameters;
    parameters.epsilonFeas = c.epsilonFeas;
    ModelFixture m(equalityQp(), 1, parameters);
    ASSERT_NE(m.model, nullptr);
    IpmParams record(*m.model, m.params, 0);
    record.feasibilityTol = 1e-3;
    NLPIpmSolver solver(m.model.get(), record);
    // The second poll is the loop's, after the start was measured.
    RecordingCallback events(&solver, 2);
    solver.addCallback(&events);
    SolverSolution solution = emptySolution(m);
    solution.values = {0.5, 1.5001};
    SolverRunStatistics statistics;
    solver.solveFrom(solution, &statistics, 0);
    EXPECT_EQ(solution.status, c.status);
    // A refused point makes a failed run.
    EXPECT_EQ(statistics.failedRuns, c.status == kSolverStatusFail ? 1 : 0);
    if (c.status == kSolverStatusFeasible) {
      EXPECT_NEAR(solution.values[0], 0.5, 1e-12);
      EXPECT_NEAR(solution.values[1], 1.5001, 1e-12);
      EXPECT_NEAR(solution.objective, 0.25 + 1.5001 * 1.5001, 1e-12);
      EXPECT_EQ(solution.dualBound, -kInf);
      EXPECT_TRUE(events.bounds.empty());
      EXPECT_EQ(events.points.size(), 1u);
    } else {
      EXPECT_EQ(solution.objective, kInf);
      EXPECT_EQ(solution.values, m.model->lowerBounds());
      EXPECT_TRUE(events.points.empty());
    }
    solver.removeCallback(&events);
  }
}

TEST(NLPIpmSolver, WarmStartFromTheOptimumIsShort) {
  ModelFixture m(boxedQp(), 1, accurate());
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  SolverSolution cold = emptySolution(m);
  SolverRunStatistics coldStatistics;
  solver.solve(cold, &coldStatistics);
  ASSERT_EQ(cold.status, kSolverStatusOptimal);

  SolverSolution warm = emptySolution(m);
  warm.values = cold.values;
  SolverRunStatistics warmStatistics;
  solver.solveFrom(warm, &warmStatistics, 0);
  ASSERT_EQ(warm.status, kSolverStatusOptimal);
  EXPECT_NEAR(warm.values[0], 0.5, 1e-6);
  EXPECT_NEAR(warm.values[1], 1.5, 1e-6);
  EXPECT_NEAR(warm.objective, 0.5, 1e-6);
  EXPECT_EQ(warmStatistics.solverName, "ipm");
  EXPECT_EQ(m.params.continuousSolverRuns, 2u);
}

TEST(NLPIpmSolver, WarmStartNeedsOneValuePerVariable) {
  ModelFixture m(boxedQp());
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  SolverSolution solution = emptySolution(m);
  solution.values = {0.5};
  try {
    solver.solveFrom(solution, nullptr, 0);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "NLPIpmSolver: a warm start needs 2 values, not 1.");
  }
  // Refused before the run: nothing was counted.
  EXPECT_EQ(m.params.continuousSolverRuns, 0u);
}

TEST(NLPIpmSolver, ResolveAccumulatesTheStatistics) {
  ModelFixture m(boxedQp());
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  SolverSolution once = emptySolution(m);
  SolverRunStatistics single;
  solver.solve(once, &single);
  ASSERT_EQ(once.status, kSolverStatusOptimal);

  SolverRunStatistics total;
  total.solverName = "caller";
  total.factorizationWork = 4;
  total.measures[3] = 2.5;
  for (int k = 0; k < 2; ++k) {
    SolverSolution solution = emptySolution(m);
    solver.resolve(solution, &total, 0);
    EXPECT_EQ(solution.status, kSolverStatusOptimal);
    EXPECT_EQ(solution.values, once.values);
  }
  EXPECT_EQ(total.solverName, "caller");
  EXPECT_EQ(total.iterations, 2 * single.iterations);
  EXPECT_EQ(total.solveWork, 2 * single.solveWork);
  EXPECT_EQ(total.failedRuns, 0);
  EXPECT_EQ(total.factorizationWork, 4);
  EXPECT_EQ(total.measures[3], 2.5);
  EXPECT_EQ(m.params.continuousSolverRuns, 3u);
}

TEST(NLPIpmSolver, ResolveRereadsTheBounds) {
  ModelFixture m(boxedQp(), 1, accurate());
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  SolverSolution solution = emptySolution(m);
  solver.solve(solution, nullptr);
  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  // y <= 1 now: the optimum moves to (1, 1) with f = 1. There x + y <= 2
  // holds with a zero multiplier and f is flat to first order along x, so
  // x is known only to about the square root of the tolerances.
  const std::uint64_t y = m.dff->variables[1];
  m.dff->upper[y] = 1.0;
  solver.resolve(solution, nullptr, 0);
  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_NEAR(solution.values[0], 1.0, 1e-4);
  EXPECT_NEAR(solution.values[1], 1.0, 1e-6);
  EXPECT_NEAR(solution.objective, 1.0, 1e-6);
  EXPECT_EQ(m.model->upperBounds()[1], 1.0);
}

// The start of a warm run is the caller's point in the model's variables:
// a run stopped before its first step reports that point back unchanged,
// also when the QP is scaled.
TEST(NLPIpmSolver, WarmStartPointSurvivesTheScaling) {
  struct Case {
    const char* what;
    std::unique_ptr<LightDff> (*graph)();
    std::vector<double> start;
  };
  const std::vector<Case> cases = {
      {"scaled", [] { return scaledEqualityQp(1e4, 100.0); }, {0.015, 0.4}},
      {"unscaled", [] { return scaledEqualityQp(1.0, 1.0); }, {0.75, 1.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NlpParameters parameters;
    parameters.epsilonFeas = 1.0;
    ModelFixture m(c.graph(), 1, parameters);
    ASSERT_NE(m.model, nullptr);
    IpmParams record(*m.model, m.params, 0);
    ASSERT_EQ(record.skipScaling, 0);
    record.feasibilityTol = 10.0;
    NLPIpmSolver solver(m.model.get(), record);
    RecordingCallback events(&solver, 2);
    solver.addCallback(&events);
    SolverSolution solution = emptySolution(m);
    solution.values = c.start;
    solver.solveFrom(solution, nullptr, 0);
    ASSERT_EQ(solution.status, kSolverStatusFeasible);
    EXPECT_NEAR(solution.values[0], c.start[0], 1e-12);
    EXPECT_NEAR(solution.values[1], c.start[1], 1e-12);
    solver.removeCallback(&events);
  }
}

// x fixed at 0.25 by its bounds: the presolve removes it, the run solves
// for y alone (y <= 1.75 binds) and the point comes back with x in place.
TEST(NLPIpmSolver, AFixedVariableComesBackAtItsValue) {
  ModelFixture m(boxedQp(0.25), 1, accurate());
  ASSERT_NE(m.model, nullptr);
  const std::uint64_t x = m.dff->variables[0];
  m.dff->upper[x] = 0.25;
  NLPIpmSolver solver(m.model.get());
  for (const bool warm : {false, true}) {
    SCOPED_TRACE(warm ? "warm" : "cold");
    SolverSolution solution = emptySolution(m);
    if (warm) {
      solution.values = {0.25, 0.5};
      solver.solveFrom(solution, nullptr, 0);
    } else {
      solver.solve(solution, nullptr);
    }
    ASSERT_EQ(solution.status, kSolverStatusOptimal);
    EXPECT_EQ(solution.values[0], 0.25);
    EXPECT_NEAR(solution.values[1], 1.75, 1e-6);
    EXPECT_NEAR(solution.objective, 0.625, 1e-6);
  }
}

TEST(NLPIpmSolver, AnInconsistentRunLeavesValueAndBoundsAlone) {
  ModelFixture m(contradictoryQp());
  ASSERT_NE(m.model, nullptr);
  ASSERT_TRUE(m.model->isConvexQp());
  NLPIpmSolver solver(m.model.get());
  RecordingCallback events(&solver);
  solver.addCallback(&events);
  SolverSolution solution = emptySolution(m);
  solution.objective = 42.0;
  solution.primalBound = 43.0;
  solution.dualBound = 41.0;
  solution.counters[0] = 9;
  SolverRunStatistics statistics;
  solver.solve(solution, &statistics);
  EXPECT_EQ(solution.status, kSolverStatusInconsistent);
  EXPECT_EQ(solution.objective, 42.0);
  EXPECT_EQ(solution.primalBound, 43.0);
  EXPECT_EQ(solution.dualBound, 41.0);
  EXPECT_EQ(solution.counters[0], 9);
  EXPECT_EQ(solution.values, (std::vector<double>{-1.0, -1.0}));
  EXPECT_EQ(statistics.failedRuns, 0);
  EXPECT_TRUE(events.points.empty());
  EXPECT_TRUE(events.bounds.empty());
  solver.removeCallback(&events);
}

// A relaxation's value is a primal bound, not the objective of a solution.
TEST(NLPIpmSolver, ARelaxationFillsThePrimalBoundInstead) {
  ModelFixture m(boxedQp(), 1, accurate());
  ASSERT_NE(m.model, nullptr);
  RelaxationView relaxation(*m.model);
  NLPIpmSolver solver(&relaxation);
  EXPECT_EQ(solver.ipmParams().method, kIpmPredictorCorrector);
  RecordingCallback events(&solver);
  solver.addCallback(&events);
  SolverSolution solution = emptySolution(m);
  solution.objective = 7.0;
  solver.solve(solution, nullptr);
  ASSERT_EQ(solution.status, kSolverStatusOptimal);
  EXPECT_EQ(solution.objective, 7.0);
  EXPECT_NEAR(solution.primalBound, 0.5, 1e-6);
  EXPECT_NEAR(solution.values[0], 0.5, 1e-6);
  // Not a DFF model: no graph-solution signal, the point still goes out.
  EXPECT_EQ(events.dffSolutions, 0);
  EXPECT_EQ(events.points.size(), 1u);

  // A failed run: the primal bound says nothing.
  RecordingCallback stopper(&solver, 1);
  solver.addCallback(&stopper);
  solver.solve(solution, nullptr);
  EXPECT_EQ(solution.status, kSolverStatusFail);
  EXPECT_EQ(solution.objective, 7.0);
  EXPECT_EQ(solution.primalBound, -kInf);
  solver.removeCallback(&stopper);
  solver.removeCallback(&events);
}

// A NaN bound fixes and bounds nothing: the presolve refuses the model, and
// the error reaches the caller with the solution untouched.
TEST(NLPIpmSolver, ANanBoundIsAModelError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ModelFixture m(boundsGraph(nan, nan));
  ASSERT_NE(m.model, nullptr);
  NLPIpmSolver solver(m.model.get());
  SolverSolution solution = emptySolution(m);
  solution.status = kSolverStatusStopped;
  solution.values = {0.25, 0.5};
  try {
    solver.solve(solution, nullptr);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    const std::string name = m.model->isConvexQp() ? "IpmPresolvedConvexQPModel" : "IpmPresolvedNlpModel";
    EXPECT_EQ(std::string(e.what()), name + ": a bound of variable 0 is NaN.");
  }
  EXPECT_EQ(solution.status, kSolverStatusStopped);
  EXPECT_EQ(solution.values, (std::vector<double>{0.25, 0.5}));
}

}  // namespace nlp_ipm_solver_test
}  // namespace vorlan
