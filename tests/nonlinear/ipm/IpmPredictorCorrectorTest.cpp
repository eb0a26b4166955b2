/*
 * Tests the predictor-corrector method in isolation by replacing the KKT system with a scripted
 * one, which returns preset directions and status codes and records the arguments it was called
 * with. An owner object supplies parameters, engine and captured log, and a step fixture adds a
 * model and a fixed interior point for one iterate call. The tests cover the initial point with
 * its fallback, the mapping of failures to step codes, and how predictor and corrector are
 * combined into a new iterate. The last test also takes one step with the real KKT system and
 * compares it with a known optimum.
 */
#include "nonlinear/ipm/IpmPredictorCorrector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/ScriptedKkt.h"
#include "nonlinear/ipm/SolveMethodDriver.h"
#include "nonlinear/ipm/IpmTestModels.h"
#include "nonlinear/ipm/TraceLines.h"

namespace vorlan {
namespace ipm_predictor_corrector_test {

using ipm_test_models::triplets;
using ipm_test_models::threeVariableModel;
using ipm_test_models::directionOf;
using scripted_kkt::Script;
using scripted_kkt::ScriptedHessian;

// Serves as the missing bound of a free variable, the residual of a failed step, and a residual
// tolerance that no finite residual can exceed.
constexpr double kInf = std::numeric_limits<double>::infinity();

using trace_lines::Lines;

// An engine to own the method: parameters and the log switch.
struct Owner {
  // Members are initialised in declaration order, so the engine exists before lines receives its
  // address. The engine gets a pointer to params, which lives in the same object.
  explicit Owner(double minBarrier = 0.0, std::int32_t traceLevel = 1)
      : params(kIpmPredictorCorrector, withMinBarrier(minBarrier), 0), lines(&engine) {
    engine.setParams(&params);
    engine.setTraceLevel(traceLevel);
  }
  // Static because it runs inside the initialiser of params, before the object is complete.
  static NlpParameters withMinBarrier(double minBarrier) {
    NlpParameters p;
    p.ipmMinBarrier = minBarrier;
    return p;
  }
  // Keep params ahead of engine and engine ahead of lines. Destruction runs in reverse, so neither
  // pointer outlives what it points to.
  IpmParams params;
  Ipm engine;
  Lines lines;
};

// The model is a QP in these tests, so its Lagrangian Hessian is constant and the point at which
// it is evaluated does not matter.
void fillHessian(ScriptedHessian& H, const IpmPresolvedModel& model) {
  IpmStatistics statistics;
  model.lagrangianHessian(model.makeDecisions(), model.makeMultipliers(), H.entries(), statistics);
}

TEST(IpmPredictorCorrectorTest, ColumnsAndInitialGuess) {
  Owner owner;
  IpmPredictorCorrector method(&owner.engine);
  EXPECT_EQ(method.firstColumnTitle(), "primal step");
  EXPECT_EQ(method.secondColumnTitle(), "dual step");
  EXPECT_EQ(method.firstColumnValue(), "0");
  EXPECT_EQ(method.secondColumnValue(), "0");
  // There is no system until attach, so callers have to expect null before that.
  EXPECT_EQ(method.kktSystem(), nullptr);
  const IpmPresolvedQPModel model = threeVariableModel();
  const IpmIterate guess = method.initialGuess(model);
  EXPECT_EQ(guess.x.size(), 3u);
  // The sizes follow from the bounds: variable 0 has both, variable 1 a lower one and variable 2
  // an upper one. That makes five slacks (1 + 2 + 2) and six multipliers once the equality is
  // added.
  EXPECT_EQ(guess.s.nbInequalitySlacks(), 1u);
  EXPECT_EQ(guess.s.nbLowerSlacks(), 2u);
  EXPECT_EQ(guess.s.nbUpperSlacks(), 2u);
  EXPECT_EQ(guess.y.nbEqualities(), 1u);
  for (double v : guess.x.values()) EXPECT_EQ(v, 0.0);
  for (double v : guess.s.values()) EXPECT_EQ(v, 0.0);
  for (double v : guess.y.values()) EXPECT_EQ(v, 0.0);
  // attach creates the system once.
  Script script;
  ScriptedHessian H(3, &script);
  method.attach(guess, H);
  IpmAbstractKKTSystem* first = method.kktSystem();
  ASSERT_NE(first, nullptr);
  method.attach(guess, H);
  // A second attach must keep the existing object, since pointers to it may still be held.
  EXPECT_EQ(method.kktSystem(), first);
}

TEST(IpmPredictorCorrectorTest, DefaultInitialPointSplitsTheBoundMultipliers) {
  Owner owner;
  IpmPredictorCorrector method(&owner.engine);
  const IpmPresolvedQPModel model = threeVariableModel();
  Script script;
  script.solveDirection = directionOf(model);
  const std::vector<double> dx = {0.3, 0.7, -0.2};
  // The direction starts with the three primal components, followed by the equality and the
  // inequality multiplier at indices 3 and 4.
  for (std::size_t j = 0; j < 3; ++j) script.solveDirection[j] = dx[j];
  script.solveDirection[3] = 0.4;   // dy_E
  script.solveDirection[4] = 0.25;  // dy_I
  ScriptedHessian H(3, &script);
  // The bound multipliers are computed from Hx, so the Hessian needs its real entries here. The
  // fallback test leaves it unfilled.
  fillHessian(H, model);
  SparseTripletMatrix J;
  IpmStatistics statistics;
  model.constraintJacobian(model.makeDecisions(), J, statistics);
  const IpmIterate guess = method.initialGuess(model);
  const IpmIterate point = method.defaultInitialPoint(model, statistics, guess, H, J);

  // The system was factorized at the guess with y_I = 1, s_L = s_U = 1.
  ASSERT_EQ(script.factorizeCalls, 1);
  // The single callback is the stop hook, already registered when the factorization starts.
  EXPECT_EQ(script.callbacksWhileFactorizing, 1u);
  EXPECT_EQ(script.factorizedAt.y.values(), (std::vector<double>{0.0, 1.0, 0.0, 0.0, 0.0, 0.0}));
  // Slacks are stored as (s_I, s_L, s_U) and multipliers as (y_E, y_I, z_L, z_U). So the
  // inequality slack and the bound multipliers are still 0 at this point.
  EXPECT_EQ(script.factorizedAt.s.values(), (std::vector<double>{0.0, 1.0, 1.0, 1.0, 1.0}));
  EXPECT_EQ(script.regularization.deltaW, 1.0);
  EXPECT_EQ(script.regularization.deltaC, 1.0);
  EXPECT_EQ(script.regularization.deltaMin, 1e-13);
  EXPECT_FALSE(script.regularization.hasLastCorrection);
  EXPECT_FALSE(script.factorizeOptions.checkInertia);
  EXPECT_FALSE(script.factorizeOptions.checkResidual);
  // With the residual check off, the infinite tolerance is consistent: nothing can be rejected for
  // its residual.
  EXPECT_EQ(script.factorizeOptions.residualTolerance, kInf);
  EXPECT_EQ(script.factorizeOptions.maxInertiaCorrections, 50);
  EXPECT_EQ(script.factorizeOptions.maxRegularization, 4503599627370496.0);
  // One solve for mu = 0 with r = 0 and the residuals at the guess.
  ASSERT_EQ(script.solveCalls, 1);
  EXPECT_EQ(script.solveMu, 0.0);
  EXPECT_EQ(script.solveR, (std::vector<double>{0.0, 0.0, 0.0}));
  // c at x = 0, s = 0: (-1, -2, l_L, -u_U).
  EXPECT_EQ(script.solveC, (std::vector<double>{-1.0, -2.0, -1.0, 0.5, -2.0, -3.0}));

  // Before the shift: x = dx, (y_E, y_I) = (0.4, 0.25), s_I = -0.25,
  // s_L = x_L - l_L, s_U = u_U - x_U; t = Hx + g + J^T y = (1.95, 0.8, 0.05)
  // gives z_L = (t0 / 2, t1), z_U = (-t0 / 2, -t2).
  IpmSlacksVector s(1, 2, 2);
  IpmMultipliersVector y(1, 1, 2, 2);
  // Worked out by hand: 0.3 - (-1) = 1.3 and 0.7 - 0.5 = 0.2 for the lower bounds, then 2 - 0.3 =
  // 1.7 and 3 - (-0.2) = 3.2 for the upper ones.
  const std::vector<double> slacks = {-0.25, 1.3, 0.2, 1.7, 3.2};
  // The split keeps z_L - z_U equal to t for each variable. Variable 0 has two bounds and shares
  // 1.95 as 0.975 and -0.975, variable 1 puts 0.8 on its lower bound, and variable 2 puts -0.05 on
  // its upper bound.
  const std::vector<double> multipliers = {0.4, 0.25, 0.975, 0.8, -0.975, -0.05};
  for (std::size_t k = 0; k < slacks.size(); ++k) s[k] = slacks[k];
  for (std::size_t k = 0; k < multipliers.size(); ++k) y[k] = multipliers[k];
  // The raw point has negative entries such as -0.25 and -0.975, so it cannot be used as an
  // interior point before the shift. The same helper produces the expected values, so this test
  // covers the input of the shift and not its formula.
  shiftStartingPoint(s, y);
  // The shift acts on slacks and multipliers alone; x stays at the solved direction.
  for (std::size_t j = 0; j < 3; ++j) EXPECT_DOUBLE_EQ(point.x[j], dx[j]);
  ASSERT_EQ(point.s.size(), 5u);
  ASSERT_EQ(point.y.size(), 6u);
  for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(point.s[k], s[k], 1e-12) << "slack " << k;
  for (std::size_t k = 0; k < 6; ++k) EXPECT_NEAR(point.y[k], y[k], 1e-12) << "multiplier " << k;
  EXPECT_EQ(owner.lines.text(), "");
  // The stop hook lived for the call only.
  ASSERT_NE(method.kktSystem(), nullptr);
  EXPECT_TRUE(method.kktSystem()->callbacks().empty());
}

TEST(IpmPredictorCorrectorTest, DefaultInitialPointFallsBackToTheBoundsStart) {
  // The loop value selects the failing stage, 0 for the factorization and 1 for the solve. It also
  // equals the expected number of solves, because a failed factorization must end the attempt
  // before one is made.
  for (int failing : {0, 1}) {
    for (std::int32_t traceLevel : {0, 1}) {
      Owner owner(0.0, traceLevel);
      IpmPredictorCorrector method(&owner.engine);
      const IpmPresolvedQPModel model = threeVariableModel();
      Script script;
      script.solveDirection = directionOf(model);
      if (failing == 0) script.factorizeStatus = 2;
      else script.solveStatus = 2;
      ScriptedHessian H(3, &script);
      SparseTripletMatrix J;
      IpmStatistics statistics;
      const IpmIterate point = method.defaultInitialPoint(model, statistics, method.initialGuess(model), H, J);
      // The fallback depends on the model alone, so nothing of the failed attempt may leak into
      // the returned point.
      const IpmIterate expected = boundsStart(model);
      EXPECT_EQ(point.x.values(), expected.x.values());
      EXPECT_EQ(point.s.values(), expected.s.values());
      EXPECT_EQ(point.y.values(), expected.y.values());
      EXPECT_EQ(script.solveCalls, failing);
      EXPECT_EQ(owner.lines.text(), traceLevel != 0 ? "default initial point : solve error\n" : "");
    }
  }
}

// One iterate call at a fixed interior point of the three-variable model.
struct Step {
  // The order of the members matters: the initialisers of point, g, r and c call the model, and H
  // takes the address of script.
  Owner owner;
  IpmPresolvedQPModel model = threeVariableModel();
  Script script;
  ScriptedHessian H{3, &script};
  SparseTripletMatrix J;
  IpmIterate point{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
  IpmDecisionsVector g = model.makeDecisions(), r = model.makeDecisions();
  IpmMultipliersVector c = model.makeMultipliers();
  IpmRegularization regularization;
  IpmStatistics statistics;

  explicit Step(double minBarrier = 0.0, std::int32_t traceLevel = 1) : owner(minBarrier, traceLevel) {
    // Slacks become 1, 1.5, 2, 2.5, 3 and multipliers 2, 1.75, 1.5, 1.25, 1, 0.75, all strictly
    // positive. Leaving out the equality multiplier, the five products sum to 11.25, a mean of
    // 2.25.
    for (std::uint64_t k = 0; k < point.s.size(); ++k) point.s[k] = 1.0 + 0.5 * static_cast<double>(k);
    for (std::uint64_t k = 0; k < point.y.size(); ++k) point.y[k] = 2.0 - 0.25 * static_cast<double>(k);
    script.solveDirection = directionOf(model);
    script.correctorDirection = directionOf(model);
    for (std::uint64_t k = 0; k < script.solveDirection.size(); ++k) {
      // An entry of -3 is as large as the largest starting value, so a full step would leave the
      // interior and the step length has to be cut. The corrector entries cycle through 0, 0.1 and
      // 0.2, which makes its contribution to the sum visible.
      script.solveDirection[k] = k % 2 == 0 ? -3.0 : 0.25;
      script.correctorDirection[k] = 0.1 * static_cast<double>(k % 3);
    }
  }
  IpmStepResult run(IpmPredictorCorrector& method, double mu) {
    return method.iterate(model, H, J, 0.0, g, point.x, point.s, point.y, r, c, mu, regularization, statistics);
  }
};

TEST(IpmPredictorCorrectorTest, IterateStatusMapping) {
  struct Case {
    std::int32_t factorize, solve, corrector;
    std::int32_t expected;
    int solves, correctors;
  };
  // Script code 1 means a stop and gives 2 at whichever stage it occurs. Code 2 is a numerical
  // failure and depends on the stage: 4 from the factorization, 3 from either solve. The last two
  // columns show that nothing runs after the failing stage.
  const std::vector<Case> table = {
      {0, 0, 0, 0, 1, 1}, {1, 0, 0, 2, 0, 0}, {2, 0, 0, 4, 0, 0}, {0, 1, 0, 2, 1, 0},
      {0, 2, 0, 3, 1, 0}, {0, 0, 1, 2, 1, 1}, {0, 0, 2, 3, 1, 1},
  };
  for (const Case& t : table) {
    // A new fixture for each row, since the script counts calls.
    Step step;
    step.script.factorizeStatus = t.factorize;
    step.script.solveStatus = t.solve;
    step.script.correctorStatus = t.corrector;
    IpmPredictorCorrector method(&step.owner.engine);
    const IpmStepResult result = step.run(method, meanComplementarity(step.point.s, step.point.y));
    EXPECT_EQ(result.status, t.expected) << t.factorize << t.solve << t.corrector;
    EXPECT_EQ(step.script.solveCalls, t.solves);
    EXPECT_EQ(step.script.correctorCalls, t.correctors);
    if (t.expected != 0) {
      // A failed step returns an infinite residual and an empty iterate, and leaves both step
      // lengths at 0, so nothing in it can be mistaken for progress.
      EXPECT_EQ(result.residual, kInf);
      EXPECT_EQ(result.iterate.x.size(), 0u);
      EXPECT_EQ(method.primalStep(), 0.0);
      EXPECT_EQ(method.dualStep(), 0.0);
    }
    // The stop hook was registered for the call only.
    EXPECT_EQ(step.script.callbacksWhileFactorizing, 1u);
    // This also covers the early exits: the hook must be gone even when the factorization fails,
    // or hooks would pile up over the iterations.
    EXPECT_TRUE(method.kktSystem()->callbacks().empty());
  }
}

TEST(IpmPredictorCorrectorTest, IterateCombinesPredictorAndCorrector) {
  Step step(1e-3);
  IpmPredictorCorrector method(&step.owner.engine);
  const double mu = meanComplementarity(step.point.s, step.point.y);
  const IpmStepResult result = step.run(method, mu);
  ASSERT_EQ(result.status, 0);
  // The reported residual is that of the corrector solve, the last one made.
  EXPECT_EQ(result.residual, step.script.correctorResidual);
  // Predictor options, then the corrector with no residual tolerance.
  EXPECT_FALSE(step.script.factorizeOptions.checkInertia);
  EXPECT_TRUE(step.script.factorizeOptions.checkResidual);
  EXPECT_EQ(step.script.factorizeOptions.residualTolerance, 0.001);
  EXPECT_EQ(step.script.factorizeOptions.maxInertiaCorrections, 50);
  EXPECT_EQ(step.script.factorizeOptions.maxRegularization, 4503599627370496.0);
  EXPECT_EQ(step.script.solveOptions.residualTolerance, 0.001);
  EXPECT_TRUE(step.script.correctorOptions.checkResidual);
  // The predictor solve must meet 0.001, while the corrector's residual is computed but cannot
  // cause a rejection.
  EXPECT_EQ(step.script.correctorOptions.residualTolerance, kInf);
  EXPECT_EQ(step.script.solveMu, 0.0);
  const std::optional<double> sigma =
      centeringParameter(step.script.solveDirection, step.point.x, step.point.s, step.point.y);
  ASSERT_TRUE(sigma.has_value());
  // The predictor aims at mu = 0 and its direction determines sigma; the corrector then aims at
  // sigma * mu, but not below minBarrier. With a mean product of 2.25, the floor of 1e-3 takes
  // over once sigma drops below about 4.4e-4.
  EXPECT_EQ(step.script.correctorMu, std::max(*sigma * mu, 1e-3));
  // d = p + q, steps 0.9999 of the largest ones.
  IpmSearchDirection d = step.script.solveDirection;
  for (std::uint64_t k = 0; k < d.size(); ++k) d[k] += step.script.correctorDirection[k];
  // Primal and dual steps are cut separately. The factor 0.9999 keeps the blocking component
  // positive: a slack of 2 that would reach 0 ends at 0.0002.
  const double alphaP = 0.9999 * step.point.s.maxStep(d);
  const double alphaD = 0.9999 * step.point.y.maxStep(d);
  EXPECT_EQ(method.primalStep(), alphaP);
  EXPECT_EQ(method.dualStep(), alphaD);
  EXPECT_LT(alphaP, 0.9999);  // the step is cut by the boundary
  const IpmIterate expected = takeStep(step.point.x, step.point.s, step.point.y, d, alphaP, alphaD);
  EXPECT_EQ(result.iterate.x.values(), expected.x.values());
  EXPECT_EQ(result.iterate.s.values(), expected.s.values());
  EXPECT_EQ(result.iterate.y.values(), expected.y.values());
  std::ostringstream text;
  // Formatting through a default stream reproduces the column's six significant digits.
  text << alphaP;
  EXPECT_EQ(method.firstColumnValue(), text.str());
  EXPECT_EQ(step.owner.lines.text(), "");
}

TEST(IpmPredictorCorrectorTest, ExtendedPrecisionSolveIsTracedWhenTheLogIsOn) {
  // Level 2 shows that any nonzero level turns the mark on. One "Q" is expected for the whole
  // step.
  for (std::int32_t traceLevel : {0, 2}) {
    Step step(0.0, traceLevel);
    step.script.solveExtended = true;
    IpmPredictorCorrector method(&step.owner.engine);
    EXPECT_EQ(step.run(method, meanComplementarity(step.point.s, step.point.y)).status, 0);
    EXPECT_EQ(step.owner.lines.text(), traceLevel != 0 ? "Q" : "");
  }
}

TEST(IpmPredictorCorrectorTest, CenteringNotComputableEndsTheStep) {
  Step step;
  // The equality multiplier is left alone. Zeroing the rest makes all complementarity products 0,
  // so there is no positive mu to measure the centering against, and the step ends with 4 before
  // the corrector.
  for (std::uint64_t k = step.point.y.inequalityStart(); k < step.point.y.size(); ++k) step.point.y[k] = 0.0;
  IpmPredictorCorrector method(&step.owner.engine);
  const IpmStepResult result = step.run(method, 0.0);
  EXPECT_EQ(result.status, 4);
  EXPECT_EQ(step.script.correctorCalls, 0);
}

TEST(IpmPredictorCorrectorTest, AStopOfTheMethodReachesTheSystem) {
  Step step;
  IpmPredictorCorrector method(&step.owner.engine);
  // The request is made before the step begins and must still be pending when the system asks the
  // hook during factorization, hence status 2 and no solve.
  method.requestStop();
  const IpmStepResult result = step.run(method, 1.0);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(step.script.solveCalls, 0);
}

// Without inequalities and finite bounds sigma is 0: the corrector aims at
// minBarrier and both steps are the full 0.9999.
TEST(IpmPredictorCorrectorTest, NoSlacksGiveFullSteps) {
  // minimise 0.5 |x|^2 - x0 subject to x0 + x1 = 1.
  const IpmPresolvedQPModel model(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {-1.0, 0.0}, 0.0,
                                  triplets({0, 0}, {0, 1}, {1.0, 1.0}), {1.0}, 1, 0, {-kInf, -kInf}, {kInf, kInf});
  // Both values are needed: 0 shows that the corrector target can really be zero, and 1e-4 that
  // the floor applies even when sigma * mu is 0.
  for (double minBarrier : {0.0, 1e-4}) {
    Owner owner(minBarrier);
    IpmPredictorCorrector scripted(&owner.engine);
    Script script;
    script.solveDirection = directionOf(model);
    script.correctorDirection = directionOf(model);
    script.solveDirection[0] = 5.0;
    ScriptedHessian H(2, &script);
    SparseTripletMatrix J;
    IpmDecisionsVector x = model.makeDecisions(), g = model.makeDecisions(), r = model.makeDecisions();
    IpmMultipliersVector c = model.makeMultipliers();
    IpmRegularization regularization;
    IpmStatistics statistics;
    const IpmStepResult result = scripted.iterate(model, H, J, 0.0, g, x, model.makeSlacks(), model.makeMultipliers(),
                                                  r, c, 0.0, regularization, statistics);
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(script.correctorMu, minBarrier);
    // With no slack or bound multiplier to block, the largest step is 1, yet the factor 0.9999
    // still applies, so x0 moves to 4.9995 and not to 5.
    EXPECT_EQ(scripted.primalStep(), 0.9999);
    EXPECT_EQ(scripted.dualStep(), 0.9999);
    EXPECT_EQ(scripted.firstColumnValue(), "0.9999");
    EXPECT_EQ(scripted.secondColumnValue(), "0.9999");
    EXPECT_DOUBLE_EQ(result.iterate.x[0], 0.9999 * 5.0);
  }

  // The same with the real KKT system: one step from the default initial
  // point lands at 0.9999 of the Newton step toward the optimum (1, 0).
  Owner owner;
  IpmPredictorCorrector method(&owner.engine);
  // Passing the real Hessian type is what gives the method a real KKT system in place of the
  // scripted one.
  IpmHessianMatrix H(2);
  const solve_method_driver::FirstStep step = solve_method_driver::stepFromDefaultPoint(method, model, H);
  ASSERT_EQ(step.evaluateStatus, 0);
  const IpmIterate& start = step.start;
  const IpmStepResult& result = step.result;
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(method.primalStep(), 0.9999);
  EXPECT_EQ(method.dualStep(), 0.9999);
  for (std::size_t j = 0; j < 2; ++j) {
    const double target = j == 0 ? 1.0 : 0.0;
    // For a QP with equalities alone a full Newton step reaches the optimum, so 0.9999 of it
    // leaves 1e-4 of the starting error. From x0 = 0.5, for example, the error would shrink from
    // -0.5 to -0.00005. The tolerance 1e-8 allows for the accuracy of the linear solve.
    EXPECT_NEAR(result.iterate.x[j] - target, 1e-4 * (start.x[j] - target), 1e-8) << "variable " << j;
  }
}

}  // namespace ipm_predictor_corrector_test
}  // namespace vorlan
