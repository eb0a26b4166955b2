#include "nonlinear/ipm/IpmHybridLineSearchTr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/linalg/IpmLinearSolver.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmLineSearch.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/ScriptedKkt.h"
#include "nonlinear/ipm/TrustRegionStep.h"
#include "nonlinear/ipm/SolveMethodDriver.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/oracles/HockSchittkowski.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "nonlinear/ipm/IpmTestModels.h"

namespace vorlan {
namespace ipm_hybrid_line_search_tr_test {

using ipm_test_models::triplets;
using ipm_test_models::threeVariableModel;
using ipm_test_models::directionOf;
using scripted_kkt::Script;
using scripted_kkt::ScriptedHessian;
using solve_method_driver::Owner;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string streamed(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// An interior iterate of the three-variable model with its f, g, J and
// the residuals c; unit slacks and slack multipliers (complementarity 1)
// and a dual residual of 100, so that no barrier decrease happens unless a
// test asks for one. The scripted direction is a short descent step.
struct HybridStep {
  Owner owner{kIpmHybridLineSearchTr, NlpParameters()};
  IpmPresolvedQPModel model = threeVariableModel();
  Script script;
  ScriptedHessian H{3, &script};
  SparseTripletMatrix J;
  IpmIterate point{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
  double f = 0.0;
  IpmDecisionsVector g = model.makeDecisions(), r = model.makeDecisions();
  IpmMultipliersVector c = model.makeMultipliers();
  IpmRegularization regularization;
  IpmStatistics statistics;

  HybridStep() {
    point.x[0] = 0.2;
    point.x[1] = 0.6;
    point.x[2] = 0.1;
    for (std::uint64_t k = 0; k < point.s.size(); ++k) point.s[k] = 1.0;
    for (std::uint64_t k = point.y.inequalityStart(); k < point.y.size(); ++k) point.y[k] = 1.0;
    IpmStatistics scratch;
    model.lagrangianHessian(point.x, point.y, H.entries(), scratch);
    evaluate();
    r[0] = 100.0;
    script.solveDirection = directionOf(model);
    for (std::uint64_t j = 0; j < 3; ++j) script.solveDirection[j] = -0.1 * g[j];
  }
  // f, g, J and c at the point.
  void evaluate() {
    c = model.makeMultipliers();
    J = SparseTripletMatrix();
    ASSERT_EQ(model.evaluate(point.x, point.s, point.y, &f, c, g, &J, nullptr, statistics), 0);
  }
  IpmStepResult run(IpmHybridLineSearchTr& method) {
    return method.iterate(model, H, J, f, g, point.x, point.s, point.y, r, c, 123.0, regularization, statistics);
  }
};

void expectSameIterate(const IpmIterate& a, const IpmIterate& b, const std::string& what) {
  EXPECT_EQ(a.x.values(), b.x.values()) << what;
  EXPECT_EQ(a.s.values(), b.s.values()) << what;
  EXPECT_EQ(a.y.values(), b.y.values()) << what;
}

TEST(IpmHybridLineSearchTrTest, AsTheEngineBuildsIt) {
  Owner owner(kIpmHybridLineSearchTr, NlpParameters());
  IpmHybridLineSearchTr method(&owner.engine);
  EXPECT_EQ(method.owner(), &owner.engine);
  EXPECT_EQ(method.step.radius, 1.0);
  EXPECT_EQ(method.step.penalty, 1.0);
  EXPECT_EQ(method.step.multipliers.size(), 0u);
  EXPECT_FALSE(method.trustRegionPhase);
  EXPECT_FALSE(method.multipliersEstimated);
  EXPECT_EQ(method.failedTrustRegionSteps, 0);
  EXPECT_EQ(method.mu, 1.0);
  EXPECT_EQ(method.statusCode, 0);
  EXPECT_EQ(method.bestDualResidual, kInf);
  EXPECT_EQ(method.sharedPenalty, 1e-6);
  const IpmArmijoLineSearch& ls = method.lineSearch;
  EXPECT_EQ(ls.maxTrials(), 7);
  EXPECT_EQ(ls.minStep(), 1e-5);
  EXPECT_EQ(ls.backtrackFactor(), 0.5);
  EXPECT_EQ(ls.maxSoc(), 4);
  EXPECT_EQ(ls.kappaSoc(), 0.5);
  EXPECT_EQ(ls.eta(), 1e-8);
  EXPECT_EQ(ls.penalty(), 1e-6);
  EXPECT_EQ(ls.initialPenalty(), 1e-6);
  EXPECT_EQ(ls.rho(), 0.1);
  EXPECT_EQ(ls.failures(), 0);
  EXPECT_EQ(method.primalStep(), 0.0);
  EXPECT_EQ(method.dualStep(), 0.0);
  EXPECT_EQ(method.firstColumnTitle(), "step status");
  EXPECT_EQ(method.secondColumnTitle(), "stepsize/rad");

  const IpmPresolvedQPModel model = threeVariableModel();
  const IpmIterate guess = method.initialGuess(model);
  expectSameIterate(guess, boundsGuess(model), "guess");
  Script script;
  ScriptedHessian H(3, &script);
  EXPECT_EQ(method.kktSystem(), nullptr);
  method.attach(guess, H);
  IpmAbstractKKTSystem* first = method.kktSystem();
  ASSERT_NE(first, nullptr);
  method.attach(guess, H);
  EXPECT_EQ(method.kktSystem(), first);
}

TEST(IpmHybridLineSearchTrTest, LogColumns) {
  struct Case {
    std::int32_t code;
    const char* text;
    bool showsStep;
  };
  const std::vector<Case> table = {
      {0, "l", true},     {1, "l soc", true}, {2, "tr s", false}, {3, "tr soc", false}, {4, "mult", false},
      {5, "f", false},    {6, "lw", true},    {7, "tr f", false}, {8, "f", false},      {-1, "f", false},
  };
  HybridStep step;
  IpmHybridLineSearchTr method(&step.owner.engine);
  // One line-search step gives a primal step length to show.
  ASSERT_EQ(step.run(method).status, 0);
  ASSERT_GT(method.primalStep(), 0.0);
  method.step.radius = 2.5;
  for (const Case& t : table) {
    method.statusCode = t.code;
    EXPECT_EQ(hybridStatusText(t.code), t.text) << t.code;
    EXPECT_EQ(method.firstColumnValue(), t.text) << t.code;
    EXPECT_EQ(method.secondColumnValue(), t.showsStep ? streamed(method.primalStep()) : "2.5") << t.code;
  }
}

TEST(IpmHybridLineSearchTrTest, StructuralPerturbationOfTheStart) {
  struct Case {
    const char* what;
    std::int64_t equalities, inequalities, n;
    SparseTripletMatrix jacobian;
    bool perturbed;
  };
  const std::vector<Case> table = {
      {"no rows", 0, 0, 2, triplets({}, {}, {}), false},
      {"full", 1, 1, 2, triplets({0, 0, 1}, {0, 1, 1}, {1.0, 2.0, -1.0}), false},
      {"empty equality row", 1, 1, 2, triplets({1, 1}, {0, 1}, {1.0, 1.0}), true},
      {"equality row below 1e-8", 1, 1, 2, triplets({0, 1, 1}, {0, 0, 1}, {9e-9, 1.0, 1.0}), true},
      {"equality row at 1e-8", 1, 1, 2, triplets({0, 1}, {0, 1}, {-1e-8, 1.0}), false},
      {"empty inequality row is fine", 1, 1, 2, triplets({0, 0}, {0, 1}, {1.0, 1.0}), false},
      {"one column for two rows", 1, 1, 2, triplets({0, 1}, {0, 0}, {1.0, 1.0}), true},
      {"one column for one row", 0, 1, 2, triplets({0}, {1}, {3.0}), false},
      {"no column at all", 0, 1, 2, triplets({}, {}, {}), true},
  };
  for (const Case& t : table) {
    const std::int64_t m = t.equalities + t.inequalities;
    SparseTripletMatrix a = t.jacobian;
    // The model's own rows do not matter here, only their counts.
    const IpmPresolvedQPModel model(triplets({}, {}, {}), {0.0, 0.0}, 0.0, triplets({}, {}, {}),
                                    std::vector<double>(static_cast<std::size_t>(m), 0.0), t.equalities,
                                    t.inequalities, {0.0, -1.0}, {1.0, 0.3});
    IpmDecisionsVector x(2);
    x[0] = 0.1;
    x[1] = 0.0;
    EXPECT_EQ(perturbStructurallyPoorStart(model, a, x), t.perturbed) << t.what;
    if (t.perturbed) {
      EXPECT_DOUBLE_EQ(x[0], 0.1 + 0.4321) << t.what;
      // 0.4321 >= u = 0.3: max((u + l) / 2, u - 0.4321).
      EXPECT_DOUBLE_EQ(x[1], std::max(-0.35, 0.3 - 0.4321)) << t.what;
    } else {
      EXPECT_EQ(x[0], 0.1) << t.what;
      EXPECT_EQ(x[1], 0.0) << t.what;
    }
  }
  // Near the upper bound the midpoint wins when it is larger.
  const IpmPresolvedQPModel model(triplets({}, {}, {}), {0.0}, 0.0, triplets({}, {}, {}), {0.0}, 1, 0, {0.0}, {1.0});
  IpmDecisionsVector x(1);
  x[0] = 0.8;
  EXPECT_TRUE(perturbStructurallyPoorStart(model, triplets({}, {}, {}), x));
  EXPECT_DOUBLE_EQ(x[0], std::max(0.5, 1.0 - 0.4321));
}

TEST(IpmHybridLineSearchTrTest, DefaultInitialPointIsTheCommonOnePerturbed) {
  // minimise x0^2 + x1^2 subject to x0 + x1 = 1 and 0 x1 = 0 (an explicit
  // zero): the second equality row is structurally empty, so the start
  // moves.
  const IpmPresolvedQPModel model(triplets({0, 1}, {0, 1}, {2.0, 2.0}), {0.0, 0.0}, 0.0,
                                  triplets({0, 0, 1}, {0, 1, 1}, {1.0, 1.0, 0.0}), {1.0, 0.0}, 2, 0, {-kInf, -kInf},
                                  {kInf, 5.0});
  Owner owner(kIpmHybridLineSearchTr, NlpParameters());
  Script script;
  script.solveDirection = directionOf(model);
  script.solveDirection[2] = 0.5;
  script.solveDirection[3] = 0.25;
  ScriptedHessian H(2, &script);
  SparseTripletMatrix J;
  IpmStatistics statistics;
  model.constraintJacobian(model.makeDecisions(), J, statistics);
  IpmHybridLineSearchTr method(&owner.engine);
  const IpmIterate guess = method.initialGuess(model);
  method.attach(guess, H);
  const IpmAbstractKKTSystem* attached = method.kktSystem();
  const IpmIterate point = method.defaultInitialPoint(model, statistics, guess, H, J);
  EXPECT_NE(method.kktSystem(), attached);

  IpmHybridLineSearchTr other(&owner.engine);
  scripted_kkt::ScriptedKkt kkt(&script);
  IpmIterate expected = commonDefaultInitialPoint(other, model, statistics, guess, H, J, kkt);
  for (std::uint64_t j = 0; j < 2; ++j) expected.x[j] += 0.4321;
  expectSameIterate(point, expected, "perturbed start");
}

// The barrier rule: all three errors at most 10 mu and mu above 1e-9. The
// factorization answers "stopped", so the state after the update shows.
TEST(IpmHybridLineSearchTrTest, BarrierUpdate) {
  struct Case {
    const char* what;
    double mu;
    double dual;  // r_0
    bool inTrustRegionPhase;
    double radius;
    double expectedMu;
    double expectedRadius;
  };
  const std::vector<Case> table = {
      {"solved at mu 1", 1.0, 0.0, false, 0.1, 0.2, 1.0},
      {"solved at mu 1, radius 3", 1.0, 5.0, false, 3.0, 0.2, 15.0},
      {"solved in the trust-region phase", 1.0, 0.0, true, 3.0, 0.2, 15.0},
      {"superlinear", 0.01, 0.0, false, 1.0, 0.001, 5.0},
      {"dual error 11", 1.0, 11.0, false, 3.0, 1.0, 3.0},
      {"at the floor", 1e-9, 0.0, false, 3.0, 1e-9, 3.0},
  };
  for (const Case& t : table) {
    HybridStep step;
    for (std::uint64_t k = step.point.y.inequalityStart(); k < step.point.y.size(); ++k) step.point.y[k] = t.mu;
    step.r[0] = t.dual;
    for (std::uint64_t k = 0; k < step.c.size(); ++k) step.c[k] = 0.0;
    step.script.factorizeStatus = 1;
    IpmHybridLineSearchTr method(&step.owner.engine);
    method.attach(step.point, step.H);
    method.mu = t.mu;
    method.step.radius = t.radius;
    method.step.penalty = 7.0;
    method.sharedPenalty = 3.0;
    method.lineSearch.setPenalty(5.0);
    method.trustRegionPhase = t.inTrustRegionPhase;
    method.multipliersEstimated = t.inTrustRegionPhase;
    method.failedTrustRegionSteps = t.inTrustRegionPhase ? 4 : 0;
    method.statusCode = 7;
    const bool updated = t.expectedMu != t.mu;
    const IpmStepResult result = step.run(method);
    EXPECT_NEAR(method.mu, t.expectedMu, 1e-15 * t.expectedMu) << t.what;
    EXPECT_DOUBLE_EQ(method.step.radius, t.expectedRadius) << t.what;
    EXPECT_EQ(method.step.penalty, updated ? 1e-6 : 7.0) << t.what;
    EXPECT_EQ(method.sharedPenalty, updated ? 1e-6 : 3.0) << t.what;
    EXPECT_EQ(method.lineSearch.penalty(), updated ? 1e-6 : 5.0) << t.what;
    EXPECT_EQ(method.statusCode, updated ? 0 : 7) << t.what;
    if (t.inTrustRegionPhase) {
      // Back to line-search steps: the KKT system was factorized.
      EXPECT_FALSE(method.trustRegionPhase) << t.what;
      EXPECT_FALSE(method.multipliersEstimated) << t.what;
      EXPECT_EQ(method.failedTrustRegionSteps, 0) << t.what;
    }
    EXPECT_EQ(step.script.factorizeCalls, 1) << t.what;
    EXPECT_EQ(result.status, 2) << t.what;
  }
}

// After more than four failed searches the full fraction-to-the-boundary
// step is taken without a search ("lw"), and again while the dual residual
// decreases or the rows hold within the feasibility tolerance.
TEST(IpmHybridLineSearchTrTest, UnsearchedSteps) {
  HybridStep step;
  IpmHybridLineSearchTr method(&step.owner.engine);
  method.attach(step.point, step.H);
  // Cut by the boundary: the first slack halves at the full step.
  IpmSearchDirection& d = step.script.solveDirection;
  d[d.slacksStart()] = -2.0;
  d[d.inequalityMultipliersStart() + 1] = -4.0;
  const double alphaP = 0.9999 * step.point.s.maxStep(d);
  const double alphaD = 0.9999 * step.point.y.maxStep(d);
  ASSERT_DOUBLE_EQ(alphaP, 0.9999 * 0.5);
  ASSERT_DOUBLE_EQ(alphaD, 0.9999 * 0.25);
  const IpmIterate full = takeStep(step.point.x, step.point.s, step.point.y, d, alphaP, alphaD);

  struct Case {
    const char* what;
    std::int32_t failures;  // of the search before the call
    double dual;            // r_0
    double primal;          // c_0, the other residuals 0
    bool unsearched;
  };
  const std::vector<Case> table = {
      {"four failures are not enough", 4, 100.0, 1.0, false},
      {"five failures", 5, 100.0, 1.0, true},
      {"dual residual decreasing", 0, 50.0, 1.0, true},
      {"rows within the tolerance", 0, 80.0, 0.0, true},
      {"dual residual up, rows violated", 0, 90.0, 1.0, false},
      {"no unsearched step before", 0, 10.0, 0.0, false},
  };
  for (const Case& t : table) {
    step.script.solveCalls = 0;
    method.lineSearch.setFailures(t.failures);
    step.r[0] = t.dual;
    for (std::uint64_t k = 0; k < step.c.size(); ++k) step.c[k] = 0.0;
    step.c[0] = t.primal;
    const double bestBefore = method.bestDualResidual;
    const IpmStepResult result = step.run(method);
    ASSERT_EQ(result.status, 0) << t.what;
    if (t.unsearched) {
      EXPECT_EQ(step.script.solveCalls, 1) << t.what;  // no search, no correction
      EXPECT_EQ(method.statusCode, 6) << t.what;
      EXPECT_EQ(method.firstColumnValue(), "lw") << t.what;
      EXPECT_EQ(method.secondColumnValue(), streamed(alphaP)) << t.what;
      EXPECT_EQ(method.lineSearch.failures(), 0) << t.what;
      EXPECT_EQ(method.bestDualResidual, t.dual) << t.what;
      EXPECT_EQ(method.primalStep(), alphaP) << t.what;
      EXPECT_EQ(method.dualStep(), alphaD) << t.what;
      expectSameIterate(result.iterate, full, t.what);
      EXPECT_EQ(result.residual, step.script.solveResidual) << t.what;
    } else {
      EXPECT_NE(method.statusCode, 6) << t.what;
      EXPECT_EQ(method.bestDualResidual, bestBefore) << t.what;
    }
  }
}

// An unsearched step to a point where the objective is not finite is null.
TEST(IpmHybridLineSearchTrTest, UnsearchedStepToANonFiniteObjectiveIsNull) {
  HybridStep step;
  IpmHybridLineSearchTr method(&step.owner.engine);
  method.attach(step.point, step.H);
  method.lineSearch.setFailures(5);
  step.script.solveDirection[1] = 1e300;  // 0.5 x1 Q11 x1 overflows
  const IpmStepResult result = step.run(method);
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(method.statusCode, 6);
  EXPECT_EQ(method.primalStep(), 0.0);
  EXPECT_EQ(method.dualStep(), 0.0);
  EXPECT_EQ(method.secondColumnValue(), "0");
  expectSameIterate(result.iterate, step.point, "null step");
}

// A line-search step: the backtracking factor, the penalty hand-over and
// the radius after an accepted search, checked against the same search
// made by hand.
TEST(IpmHybridLineSearchTrTest, LineSearchStepMatchesTheArmijoSearch) {
  struct Case {
    const char* what;
    std::int32_t previousStatus;
    double radius;
    double sharedPenalty;
  };
  const std::vector<Case> table = {
      {"after a line-search step", 0, 1e-3, 1e-6},
      {"after a corrected line-search step", 1, 1e-3, 2.0},
      {"after a trust-region step, small radius", 2, 1e-3, 1e-6},
      {"after a trust-region step, large radius", 3, 100.0, 1e-6},
  };
  for (const Case& t : table) {
    HybridStep step;
    step.c[0] = 0.3;  // some infeasibility, so that the penalty matters
    IpmHybridLineSearchTr method(&step.owner.engine);
    method.attach(step.point, step.H);
    method.statusCode = t.previousStatus;
    method.step.radius = t.radius;
    method.sharedPenalty = t.sharedPenalty;
    const Script before = step.script;
    const IpmStepResult result = step.run(method);
    ASSERT_EQ(result.status, 0) << t.what;
    EXPECT_EQ(step.script.solveMu, 1.0) << t.what;
    const KKTSolveOptions& o = step.script.factorizeOptions;
    EXPECT_TRUE(o.checkInertia) << t.what;
    EXPECT_EQ(o.maxInertiaCorrections, 10) << t.what;
    EXPECT_FALSE(o.checkResidual) << t.what;
    EXPECT_EQ(o.residualTolerance, kInf) << t.what;
    EXPECT_EQ(o.maxRegularization, 1e8) << t.what;
    EXPECT_TRUE(method.kktSystem()->callbacks().empty()) << t.what;

    // The same search by hand.
    IpmSearchDirection d = before.solveDirection;
    double norm = 0.0;
    for (std::uint64_t j = 0; j < 3; ++j) norm += d[j] * d[j];
    for (std::uint64_t k = d.slacksStart(); k < d.size(); ++k) norm += d[k] * d[k];
    norm = std::sqrt(norm);
    IpmArmijoLineSearch reference;
    reference.setPenalty(std::max(1e-6, t.sharedPenalty));
    reference.setBacktrackFactor(t.previousStatus <= 1 ? 0.5 : std::min(0.5, t.radius / norm));
    EXPECT_EQ(method.lineSearch.backtrackFactor(), reference.backtrackFactor()) << t.what;
    reference.updatePenalty(step.H, step.g, step.point.s, step.point.y, step.c, d, 1.0);
    Script copy = before;
    scripted_kkt::ScriptedKkt kkt(&copy);
    const std::array<double, 2> maxAlphas{0.9999 * step.point.s.maxStep(d), 0.9999 * step.point.y.maxStep(d)};
    const LineSearchResult searched = reference.search(step.model, d, maxAlphas, step.point.x, step.point.s,
                                                       step.point.y, 1.0, step.f, step.g, step.c, step.r, kkt,
                                                       step.statistics);
    ASSERT_GE(std::min(searched.alphaP, searched.alphaD), 1e-5) << t.what;
    EXPECT_EQ(method.primalStep(), searched.alphaP) << t.what;
    EXPECT_EQ(method.dualStep(), searched.alphaD) << t.what;
    EXPECT_EQ(method.lineSearch.penalty(), reference.penalty()) << t.what;
    EXPECT_EQ(method.sharedPenalty, std::max(t.sharedPenalty, reference.penalty())) << t.what;
    EXPECT_DOUBLE_EQ(method.step.radius, 2.0 * searched.alphaP * norm) << t.what;
    EXPECT_EQ(method.statusCode, searched.status == kLineSearchAcceptedAfterCorrection ? 1 : 0) << t.what;
    expectSameIterate(result.iterate, takeStep(step.point.x, step.point.s, step.point.y, d, searched.alphaP,
                                               searched.alphaD),
                      t.what);
  }
}

// A search that only finds steps below 1e-5 switches to the trust-region
// phase in the same iteration: here a direction along which the objective
// overflows at every trial; the trust-region step then comes from the
// point itself.
TEST(IpmHybridLineSearchTrTest, FailedSearchSwitchesToTrustRegionSteps) {
  HybridStep step;
  step.script.solveDirection[1] = 1e300;
  IpmHybridLineSearchTr method(&step.owner.engine);
  method.attach(step.point, step.H);
  const IpmStepResult result = step.run(method);
  EXPECT_EQ(step.script.factorizeCalls, 1);
  EXPECT_EQ(step.script.solveCalls, 1);
  EXPECT_EQ(method.lineSearch.failures(), 1);
  EXPECT_EQ(method.primalStep(), 0.0);
  EXPECT_EQ(method.dualStep(), 0.0);

  // The same trust-region step by hand.
  TrustRegionStep reference;
  IpmLinearSolver solver;
  IpmRegularization regularization;
  IpmStatistics statistics;
  const TrustRegionStepResult tr =
      reference.computeStep(step.model, solver, step.H, step.J, 1.0, step.f, step.g, step.point.x, step.point.s,
                            step.point.y, step.c, regularization, statistics, 0, 10);
  ASSERT_LE(tr.status, 2) << "the case is built for an accepted trust-region step";
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(method.statusCode, tr.status == 2 ? 3 : 2);
  EXPECT_EQ(method.firstColumnValue(), tr.status == 2 ? "tr soc" : "tr s");
  EXPECT_EQ(method.secondColumnValue(), streamed(reference.radius));
  EXPECT_FALSE(method.trustRegionPhase);
  EXPECT_EQ(result.residual, kInf);
  IpmIterate expected{step.point.x, tr.slacks, reference.multipliers};
  for (std::uint64_t j = 0; j < 3; ++j) expected.x[j] += tr.step[j];
  expectSameIterate(result.iterate, expected, "trust-region step");
  EXPECT_EQ(method.sharedPenalty, std::max(1e-6, reference.penalty));

  // The next iteration goes through the KKT system again (whatever its
  // search then finds).
  ASSERT_EQ(step.run(method).status, 0);
  EXPECT_EQ(step.script.factorizeCalls, 2);
  EXPECT_GE(step.script.solveCalls, 2);
}

// The trust-region phase: a factorization failure enters it with a
// multiplier estimate; a rejected (here failed) trust-region step triggers
// one more estimate per phase, later ones only count; a barrier decrease
// leaves the phase.
TEST(IpmHybridLineSearchTrTest, TrustRegionPhase) {
  HybridStep step;
  step.script.factorizeStatus = 2;
  IpmHybridLineSearchTr method(&step.owner.engine);
  method.attach(step.point, step.H);

  // 1. Factorization failure: multipliers only.
  IpmStepResult result = step.run(method);
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(method.trustRegionPhase);
  EXPECT_TRUE(method.multipliersEstimated);
  EXPECT_EQ(method.statusCode, 4);
  EXPECT_EQ(method.firstColumnValue(), "mult");
  EXPECT_EQ(step.script.solveCalls, 0);
  TrustRegionStep reference;
  IpmLinearSolver solver;
  IpmStatistics statistics;
  const MultiplierEstimate estimate =
      reference.estimateMultipliers(step.model, solver, step.J, 1.0, step.g, step.point.s, step.regularization,
                                    statistics, 0);
  ASSERT_EQ(estimate.status, 0);
  expectSameIterate(result.iterate, IpmIterate{step.point.x, step.point.s, estimate.multipliers}, "estimate");
  EXPECT_EQ(result.residual, kInf);

  // 2. A gradient that is not a number makes every trust-region step fail:
  // the phase already estimated its multipliers, so the failure counts.
  IpmDecisionsVector good = step.g;
  step.g[0] = kNaN;
  for (std::int64_t failures = 1; failures <= 2; ++failures) {
    result = step.run(method);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(method.statusCode, 7);
    EXPECT_EQ(method.firstColumnValue(), "tr f");
    EXPECT_EQ(method.failedTrustRegionSteps, failures);
    EXPECT_TRUE(method.trustRegionPhase);
    expectSameIterate(result.iterate, step.point, "failed trust-region step");
  }
  EXPECT_EQ(step.script.factorizeCalls, 1);

  // 3. A fresh phase re-estimates once after its first failure.
  method.multipliersEstimated = false;
  result = step.run(method);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(method.statusCode, 4);
  EXPECT_TRUE(method.multipliersEstimated);

  // 4. A solved subproblem leaves the phase before anything else.
  step.g = good;
  for (std::uint64_t k = step.point.y.inequalityStart(); k < step.point.y.size(); ++k) step.point.y[k] = 1.0;
  step.r[0] = 0.0;
  for (std::uint64_t k = 0; k < step.c.size(); ++k) step.c[k] = 0.0;
  step.script.factorizeStatus = 0;
  result = step.run(method);
  EXPECT_EQ(method.mu, 0.2);
  EXPECT_EQ(step.script.factorizeCalls, 2);
  EXPECT_EQ(step.script.solveMu, 0.2);
  EXPECT_EQ(method.failedTrustRegionSteps, 0);
  EXPECT_EQ(result.status, 0);
}

TEST(IpmHybridLineSearchTrTest, StatusMappingAndStops) {
  struct Case {
    const char* what;
    std::int32_t factorize, solve;
    std::int32_t expected;
  };
  const std::vector<Case> table = {
      {"factorization stopped", 1, 0, 2},
      {"factorization, unknown status", 3, 0, 4},
      {"solve stopped", 0, 1, 2},
      {"solve failed", 0, 2, 3},
  };
  for (const Case& t : table) {
    HybridStep step;
    step.script.factorizeStatus = t.factorize;
    step.script.solveStatus = t.solve;
    IpmHybridLineSearchTr method(&step.owner.engine);
    method.attach(step.point, step.H);
    const IpmStepResult result = step.run(method);
    EXPECT_EQ(result.status, t.expected) << t.what;
    EXPECT_EQ(result.residual, kInf) << t.what;
    EXPECT_FALSE(method.trustRegionPhase) << t.what;
  }

  // A stop reaches the KKT system, the trust-region step and the multiplier
  // estimate alike.
  for (int phase = 0; phase < 3; ++phase) {
    HybridStep step;
    IpmHybridLineSearchTr method(&step.owner.engine);
    method.attach(step.point, step.H);
    method.trustRegionPhase = phase > 0;
    if (phase == 2) step.g[0] = kNaN;  // the step fails, then the estimate
    method.requestStop();
    const IpmStepResult result = step.run(method);
    EXPECT_EQ(result.status, 2) << "phase " << phase;
    EXPECT_FALSE(method.multipliersEstimated) << "phase " << phase;
  }
}

// --- whole runs ---------------------------------------------------------------

std::vector<random_qp::RandomQpShape> shapes() {
  return {
      {1, 0, 0, 1.0},  {2, 1, 0, 1.0},   {3, 0, 2, 0.7},  {5, 2, 3, 0.5},    {8, 3, 4, 0.4},
      {12, 4, 8, 0.3}, {16, 0, 10, 0.3}, {20, 6, 6, 0.2}, {25, 10, 15, 0.2}, {30, 12, 20, 0.15},
  };
}

// Without a dual bound from a source model the engine ends on the duality
// measure; the method's barrier parameter stops at 1e-9, so the measure
// stays near (number of slacks) * 1e-9 and the tolerance is 1e-7 here.
NlpParameters barrierFloorParameters() {
  NlpParameters p;
  p.ipmDualityGapTol = 1e-7;
  return p;
}

TEST(IpmHybridLineSearchTrTest, ReachesIpoptsOptimumOnConvexQps) {
  std::uint64_t seed = 6300;
  int solved = 0;
  for (const random_qp::RandomQpShape& shape : shapes()) {
    for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
      const random_qp::RandomQp qp = random_qp::randomConvexQp(seed, shape);
      const IpmPresolvedQPModel model = solve_method_driver::modelOf(qp);
      Owner owner(kIpmHybridLineSearchTr, barrierFloorParameters());
      IpmHybridLineSearchTr method(&owner.engine);
      const IpmResult result = solve_method_driver::runColdStart(owner, method, model);
      const std::string message =
          solve_method_driver::disagreement(qp, result, ipopt_qp_oracle::solveWithIpopt(qp));
      EXPECT_EQ(message, "") << qp.describe();
      if (message.empty()) ++solved;
    }
  }
  EXPECT_EQ(solved, 30);
}

// minimise -x0^2 - 2 x1^2 + x0 subject to x0 + x1 = 1, 0 <= x <= 1: along
// the row f = -3 x0^2 + 5 x0 - 2 is concave, with local minima at both
// ends, (0, 1) with f = -2 and (1, 0) with f = 0, and a stationary
// maximum at x0 = 5/6 the method must not stop at.
TEST(IpmHybridLineSearchTrTest, ReachesALocalMinimumOfANonConvexQp) {
  const IpmPresolvedQPModel model(triplets({0, 1}, {0, 1}, {-2.0, -4.0}), {1.0, 0.0}, 0.0,
                                  triplets({0, 0}, {0, 1}, {1.0, 1.0}), {1.0}, 1, 0, {0.0, 0.0}, {1.0, 1.0}, false);
  NlpParameters parameters;
  Owner owner(kIpmHybridLineSearchTr, parameters);
  IpmHybridLineSearchTr method(&owner.engine);
  const IpmResult result = solve_method_driver::runColdStart(owner, method, model);
  ASSERT_EQ(result.status, IpmStatus::IpmOptimal) << result.iterations << " iterations";
  ASSERT_TRUE(result.solution.has_value());
  const IpmDecisionsVector& x = result.solution->x;
  double f = 0.0;
  model.objectiveValue(x, &f);
  const bool atFirst = std::fabs(x[0]) < 1e-5 && std::fabs(x[1] - 1.0) < 1e-5;
  const bool atSecond = std::fabs(x[0] - 1.0) < 1e-5 && std::fabs(x[1]) < 1e-5;
  EXPECT_TRUE(atFirst || atSecond) << x[0] << " " << x[1];
  EXPECT_NEAR(f, atFirst ? -2.0 : 0.0, 1e-6);
}

// The default method for non-convex models on the Hock-Schittkowski table,
// through the engine's own factory and a presolved model over the light
// DFF, from the engine's cold start: each run is optimal at the known
// optimum within 1e-6 relative. The convex ones (HS076, HS118) give a dual
// bound, and the default gap tolerance 1e-4 would end them early: 1e-9.
TEST(IpmHybridLineSearchTrTest, HockSchittkowskiProblemsThroughTheEngine) {
  for (const std::string& name : hock_schittkowski::problemNames()) {
    hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);
    NlpParameters parameters;
    parameters.ipmGapTol = 1e-9;
    const std::unique_ptr<IpmDffModel> source = makeIpmDffModel(*problem.solution, parameters, 0, {});
    ASSERT_NE(source, nullptr) << name;
    const IpmPresolvedNlpModel model(*source, kIpmPresolveTolerance, false, true);
    Owner owner(kIpmHybridLineSearchTr, parameters);
    const IpmResult result = owner.engine.solve(model);
    ASSERT_EQ(result.status, IpmStatus::IpmOptimal)
        << name << ": " << solve_method_driver::statusName(result.status) << " after " << result.iterations
        << " iterations";
    IpmDecisionsVector scaled = result.solution->x;
    model.unscaleDecisions(scaled);
    const IpmDecisionsVector x = model.postsolveDecisions(scaled);
    const double f = hock_schittkowski::objectiveAt(*problem.dff, x.values());
    EXPECT_LE(std::fabs(f - problem.optimum) / std::max(1.0, std::fabs(problem.optimum)), 1e-6)
        << name << ": " << f << " vs " << problem.optimum << " after " << result.iterations << " iterations";
    EXPECT_LE(hock_schittkowski::maxViolationAt(*problem.dff, x.values()), 1e-6) << name;
  }
}

}  // namespace ipm_hybrid_line_search_tr_test
}  // namespace vorlan
