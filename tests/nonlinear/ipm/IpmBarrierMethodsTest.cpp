/*
 * Checks the path-following and the barrier-subproblem step methods of the interior-point engine
 * at two depths. The narrow tests replace the linear solver by a Script, which supplies the
 * directions and statuses of the factorization and the solves and records the calls, options and
 * barrier targets it receives; the resulting step is compared with one worked out separately. The
 * wide tests run whole solves and compare them with Ipopt or with known optima. A script must be
 * filled before the iterate call that consumes it.
 */
#include "nonlinear/ipm/IpmBarrierMethods.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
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
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/oracles/HockSchittkowski.h"
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"
#include "nonlinear/ipm/IpmTestModels.h"

namespace vorlan {
namespace ipm_barrier_methods_test {

using ipm_test_models::triplets;
using ipm_test_models::threeVariableModel;
using ipm_test_models::directionOf;
using scripted_kkt::Script;
using scripted_kkt::ScriptedHessian;
using solve_method_driver::Owner;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// 2^52, a power of two and so exact in a double; the option checks can compare it with EXPECT_EQ.
constexpr double kTwoTo52 = 4503599627370496.0;

NlpParameters withMinBarrier(double minBarrier) {
  NlpParameters p;
  p.ipmMinBarrier = minBarrier;
  return p;
}

// minimise 0.5 |x|^2 - x0 subject to x0 + x1 = 1: no slack at all.
IpmPresolvedQPModel slackFreeModel() {
  // The bounds are infinite and there is no inequality row, so no complementarity pair exists.
  // Stationarity gives x0 - 1 = x1, and with x0 + x1 = 1 the optimum is (1, 0) with value -0.5.
  return IpmPresolvedQPModel(triplets({0, 1}, {0, 1}, {1.0, 1.0}), {-1.0, 0.0}, 0.0,
                             triplets({0, 0}, {0, 1}, {1.0, 1.0}), {1.0}, 1, 0, {-kInf, -kInf}, {kInf, kInf});
}

// An affine direction that scales every slack by (1 - t) and leaves the
// multipliers: mu_aff / mu = 1 - t for t < 1.
IpmSearchDirection shrinkingSlacks(const IpmPresolvedModel& model, const IpmSlacksVector& s, double t) {
  // A full step turns s into s - t s. With t = 0.5 a slack of 3 becomes 1.5; all products with the
  // multipliers shrink by the same factor, and so does their mean.
  IpmSearchDirection p = directionOf(model);
  for (std::uint64_t k = 0; k < s.size(); ++k) p[p.slacksStart() + k] = -t * s[k];
  return p;
}

// One iterate call at a fixed interior point.
struct Step {
  Owner owner;
  IpmPresolvedQPModel model;
  Script script;
  // Members are initialised in declaration order. H takes the size of the model and the address of
  // the script, and the vectors below take their layout from the model, so both must stay declared
  // above them. Since H points into this very object, a Step is not to be copied.
  ScriptedHessian H;
  SparseTripletMatrix J;
  IpmIterate point;
  IpmDecisionsVector g, r;
  IpmMultipliersVector c;
  IpmRegularization regularization;
  IpmStatistics statistics;

  // slacks: the three-variable model, else the slack-free one.
  explicit Step(bool slacks = true, double minBarrier = 0.0, std::int32_t traceLevel = 1)
      : owner(kIpmInfeasiblePathFollowing, withMinBarrier(minBarrier), traceLevel),
        model(slacks ? threeVariableModel() : slackFreeModel()),
        H(model.nbVariables(), &script),
        point{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()},
        g(model.makeDecisions()),
        r(model.makeDecisions()),
        c(model.makeMultipliers()) {
    // Slacks 1, 1.5, 2, ... and multipliers 2, 1.75, 1.5, ... differ from entry to entry, so that
    // a pair matched with the wrong index changes the result.
    for (std::uint64_t k = 0; k < point.s.size(); ++k) point.s[k] = 1.0 + 0.5 * static_cast<double>(k);
    for (std::uint64_t k = 0; k < point.y.size(); ++k) point.y[k] = 2.0 - 0.25 * static_cast<double>(k);
    // The step direction: cut by the boundary on both sides.
    script.solveDirection = directionOf(model);
    // An entry of -3 reaches the boundary before a full step for values below 3: a slack of 1.5 is
    // used up at step 0.5.
    for (std::uint64_t k = 0; k < script.solveDirection.size(); ++k)
      script.solveDirection[k] = k % 2 == 0 ? -3.0 : 0.25;
  }
  double mu() const { return meanComplementarity(point.s, point.y); }
  // The objective value is passed as 0.0 and J stays empty: the direction comes from the script
  // and not from these inputs. engineMu is a separate argument so that a test can make it differ
  // from the mean complementarity of the point.
  template <class Method>
  IpmStepResult run(Method& method, double engineMu) {
    return method.iterate(model, H, J, 0.0, g, point.x, point.s, point.y, r, c, engineMu, regularization,
                          statistics);
  }
};

TEST(IpmBarrierMethodsTest, PathCenteringIsTheCubeCappedAtPointEight) {
  const IpmPresolvedQPModel model = threeVariableModel();
  IpmSlacksVector s = model.makeSlacks();
  IpmMultipliersVector y = model.makeMultipliers();
  for (std::uint64_t k = 0; k < s.size(); ++k) s[k] = 1.0 + static_cast<double>(k);
  for (std::uint64_t k = 0; k < y.size(); ++k) y[k] = 0.5 + 0.1 * static_cast<double>(k);
  const IpmDecisionsVector x = model.makeDecisions();
  struct Case {
    double t;
    std::optional<double> expected;
  };
  // No floors: even a huge mu may give a tiny sigma; (1 - t)^3 = 0.9 stays
  // at 0.8.
  const std::vector<Case> table = {
      {0.5, 0.125}, {0.9, 0.001}, {1.0 - std::cbrt(0.9), 0.8}, {0.0, 0.8}, {1.0, 0.0}, {kNaN, std::nullopt},
  };
  for (const Case& t : table) {
    // sigma is the cube of mu_aff / mu = 1 - t, at most 0.8: t = 0.5 gives 0.5^3 = 0.125, t = 0.9
    // gives 0.1^3 = 0.001, and t = 0 gives 1, cut to 0.8. At t = 1 the slacks vanish and sigma is
    // 0. A NaN must come back as no value, because it would otherwise spread into the barrier
    // target.
    const std::optional<double> sigma = pathCentering(shrinkingSlacks(model, s, t.t), x, s, y);
    ASSERT_EQ(sigma.has_value(), t.expected.has_value()) << "t = " << t.t;
    if (t.expected) {
      EXPECT_NEAR(*sigma, *t.expected, 1e-15) << "t = " << t.t;
    }
  }
  // Scaled up a millionfold: the predictor-corrector would floor at 0.1.
  IpmSlacksVector big = s;
  // Both mu and mu_aff grow by the same factor, so their ratio, and with it sigma, must not
  // change.
  for (std::uint64_t k = 0; k < big.size(); ++k) big[k] *= 1e6;
  const std::optional<double> sigma = pathCentering(shrinkingSlacks(model, big, 0.9), x, big, y);
  ASSERT_TRUE(sigma.has_value());
  EXPECT_NEAR(*sigma, 0.001, 1e-15);
  // The same input through the other rule gives 0.1 where pathCentering gives 0.001. The two
  // functions are therefore not interchangeable, even though they agree on when the ratio is
  // formed.
  EXPECT_EQ(centeringParameter(shrinkingSlacks(model, big, 0.9), x, big, y), std::optional<double>(0.1));

  // None without slacks, or with a complementarity that is zero.
  const IpmPresolvedQPModel free = slackFreeModel();
  EXPECT_FALSE(pathCentering(directionOf(free), free.makeDecisions(), free.makeSlacks(), free.makeMultipliers()));
  // Fresh multipliers make mu zero, which would be the divisor of the ratio.
  IpmMultipliersVector zero = model.makeMultipliers();
  EXPECT_FALSE(pathCentering(shrinkingSlacks(model, s, 0.5), x, s, zero));
}

TEST(IpmBarrierMethodsTest, PathFollowingColumnsGuessAndAttach) {
  Owner owner(kIpmInfeasiblePathFollowing, NlpParameters());
  IpmInfeasiblePathFollowing method(&owner.engine);
  EXPECT_EQ(method.firstColumnTitle(), "primal step");
  EXPECT_EQ(method.secondColumnTitle(), "dual step");
  EXPECT_EQ(method.firstColumnValue(), "0");
  EXPECT_EQ(method.secondColumnValue(), "0");
  const IpmPresolvedQPModel model = threeVariableModel();
  const IpmIterate guess = method.initialGuess(model);
  const IpmIterate expected = boundsGuess(model);
  EXPECT_EQ(guess.x.values(), expected.x.values());
  EXPECT_EQ(guess.s.values(), expected.s.values());
  EXPECT_EQ(guess.y.values(), expected.y.values());

  Script script;
  ScriptedHessian H(3, &script);
  // The constructor creates no system; the first attach does, and a second attach keeps that one.
  EXPECT_EQ(method.kktSystem(), nullptr);
  method.attach(guess, H);
  IpmAbstractKKTSystem* first = method.kktSystem();
  ASSERT_NE(first, nullptr);
  method.attach(guess, H);
  EXPECT_EQ(method.kktSystem(), first);
}

TEST(IpmBarrierMethodsTest, PathFollowingDefaultInitialPointIsTheCommonOne) {
  Owner owner(kIpmInfeasiblePathFollowing, NlpParameters());
  const IpmPresolvedQPModel model = threeVariableModel();
  Script script;
  script.solveDirection = directionOf(model);
  // Entries 0.1, 0.2, 0.3, ... are all different, so a part of the direction applied to the wrong
  // vector would show in the comparison.
  for (std::uint64_t k = 0; k < script.solveDirection.size(); ++k)
    script.solveDirection[k] = 0.1 * static_cast<double>(k + 1);
  ScriptedHessian H(3, &script);
  SparseTripletMatrix J;
  IpmStatistics statistics;
  // The constraints of a QP are linear, so the Jacobian is the same at every point and the
  // starting vector of makeDecisions will do.
  model.constraintJacobian(model.makeDecisions(), J, statistics);

  IpmInfeasiblePathFollowing method(&owner.engine);
  const IpmIterate guess = method.initialGuess(model);
  method.attach(guess, H);
  const IpmAbstractKKTSystem* attached = method.kktSystem();
  const IpmIterate point = method.defaultInitialPoint(model, statistics, guess, H, J);
  // A fresh system replaces the held one.
  EXPECT_NE(method.kktSystem(), attached);
  ASSERT_NE(method.kktSystem(), nullptr);
  // No callback may be left registered on the new system once the call has returned.
  EXPECT_TRUE(method.kktSystem()->callbacks().empty());
  // The count is read here because the reference computation below runs on the same script and
  // factorizes again.
  EXPECT_EQ(script.factorizeCalls, 1);

  IpmInfeasiblePathFollowing other(&owner.engine);
  scripted_kkt::ScriptedKkt kkt(&script);
  // The reference uses its own method object and its own scripted system, so nothing is shared
  // with the tested method except the inputs and the script.
  const IpmIterate expected = commonDefaultInitialPoint(other, model, statistics, guess, H, J, kkt);
  EXPECT_EQ(point.x.values(), expected.x.values());
  EXPECT_EQ(point.s.values(), expected.s.values());
  EXPECT_EQ(point.y.values(), expected.y.values());
}

// The target of the step: sigma from the affine probe, or 0.8 when the
// probe is skipped or gives nothing usable; never below minBarrier.
TEST(IpmBarrierMethodsTest, PathFollowingTargetsSigmaMu) {
  struct Case {
    const char* what;
    bool slacks;
    bool extended;       // the factorization needed extended precision
    double t;            // probe: slacks scaled by 1 - t
    std::int32_t probeStatus;
    double minBarrier;
    // A value of -1 marks the rows in which minBarrier lies above sigma times mu and is itself the
    // target.
    double sigma;        // expected
    // One solve means that no probe was made; two are the probe and then the step.
    int solves;
  };
  const std::vector<Case> table = {
      {"no slacks", false, false, 0.5, 0, 0.0, 0.8, 1},
      {"no slacks, minBarrier above", false, false, 0.5, 0, 10.0, -1.0, 1},
      {"probe (mu_aff/mu)^3 = 0.125", true, false, 0.5, 0, 0.0, 0.125, 2},
      {"probe (mu_aff/mu)^3 = 0.9", true, false, 1.0 - std::cbrt(0.9), 0, 0.0, 0.8, 2},
      {"extended factorization", true, true, 0.5, 0, 0.0, 0.8, 1},
      {"probe failed", true, false, 0.5, 2, 0.0, 0.8, 2},
      {"probe stopped", true, false, 0.5, 1, 0.0, 0.8, 2},
      {"probe not a number", true, false, kNaN, 0, 0.0, 0.8, 2},
      {"probe, minBarrier above", true, false, 0.5, 0, 10.0, -1.0, 2},
  };
  for (const Case& t : table) {
    Step step(t.slacks, t.minBarrier, 0);
    step.script.factorizeExtended = t.extended;
    const IpmSearchDirection probe = shrinkingSlacks(step.model, step.point.s, t.t);
    // The solves consume these lists from the front: first the probe, then the step.
    step.script.solveDirections = {probe, step.script.solveDirection};
    step.script.solveStatuses = {t.probeStatus, 0};
    if (t.solves == 1) {
      // Where no probe is expected, the first solve is already the step, so the probe's direction
      // and status have to go; otherwise the step would be taken along the probe.
      step.script.solveDirections.erase(step.script.solveDirections.begin());
      step.script.solveStatuses = {0};
    }
    IpmInfeasiblePathFollowing method(&step.owner.engine);
    // Two and a half times the mean complementarity of the point, so that a target built from the
    // wrong mu is noticed: with sigma 0.125 the target is 0.3125 times the point's own mean, not
    // 0.125 times. Without slacks that mean has no pairs, hence the plain 3.0, which gives a
    // target of 0.8 * 3 = 2.4.
    const double engineMu = t.slacks ? 2.5 * step.mu() : 3.0;
    const IpmStepResult result = step.run(method, engineMu);
    // A probe that fails, is stopped or returns NaN does not end the step. Its status is dropped,
    // sigma becomes 0.8, and the step still reports 0.
    ASSERT_EQ(result.status, 0) << t.what;
    ASSERT_EQ(step.script.solveCalls, t.solves) << t.what;
    const double target = t.sigma < 0 ? t.minBarrier : t.sigma * engineMu;
    EXPECT_NEAR(step.script.solveMus.back(), target, 1e-14 * target) << t.what;
    if (t.solves == 2) {
      // The probe aims at mu = 0, the pure Newton direction. Its residual goes unchecked, since a
      // poor probe costs only a less apt sigma.
      EXPECT_EQ(step.script.solveMus.front(), 0.0) << t.what;
      EXPECT_FALSE(step.script.solveOptionsSeen.front().checkResidual) << t.what;
      EXPECT_EQ(step.script.solveOptionsSeen.front().residualTolerance, kInf) << t.what;
    }
    // The step solve checks its residual to 1e-3.
    const KKTSolveOptions& last = step.script.solveOptionsSeen.back();
    EXPECT_TRUE(last.checkResidual) << t.what;
    EXPECT_EQ(last.residualTolerance, 0.001) << t.what;
    EXPECT_FALSE(last.checkInertia) << t.what;
    EXPECT_EQ(last.maxInertiaCorrections, 50) << t.what;
    EXPECT_EQ(last.maxRegularization, kTwoTo52) << t.what;
  }
}

TEST(IpmBarrierMethodsTest, PathFollowingStepGoesToTheBoundaryFraction) {
  Step step(true, 0.0, 0);
  IpmInfeasiblePathFollowing method(&step.owner.engine);
  const IpmStepResult result = step.run(method, step.mu());
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(result.residual, step.script.solveResidual);
  // The factorization: no inertia check, residuals checked, 50 and 2^52.
  const KKTSolveOptions& f = step.script.factorizeOptions;
  EXPECT_FALSE(f.checkInertia);
  EXPECT_EQ(f.maxInertiaCorrections, 50);
  EXPECT_TRUE(f.checkResidual);
  // The residual check is on, but with an infinite limit no finite residual is refused at the
  // factorization. The limit of 1e-3 belongs to the step solve.
  EXPECT_EQ(f.residualTolerance, kInf);
  EXPECT_EQ(f.maxRegularization, kTwoTo52);
  // While the factorization runs, exactly one callback sits on the system; it is gone again when
  // iterate returns, as the next line checks.
  EXPECT_EQ(step.script.callbacksWhileFactorizing, 1u);
  EXPECT_TRUE(method.kktSystem()->callbacks().empty());

  const IpmSearchDirection& d = step.script.solveDirection;
  // The factor 0.9999 keeps slacks and multipliers strictly positive. If a slack of 1.5 with entry
  // -3 sets the limit, the limit is 0.5, the step 0.49995, and a slack of 0.00015 remains. Primal
  // and dual lengths are found separately, so they may differ.
  const double alphaP = 0.9999 * step.point.s.maxStep(d);
  const double alphaD = 0.9999 * step.point.y.maxStep(d);
  // Below 0.9999 means that the boundary did cut the step; with a full step allowed, the rule
  // above would go untested.
  EXPECT_LT(alphaP, 0.9999);
  EXPECT_LT(alphaD, 0.9999);
  EXPECT_EQ(method.primalStep(), alphaP);
  EXPECT_EQ(method.dualStep(), alphaD);
  const IpmIterate expected = takeStep(step.point.x, step.point.s, step.point.y, d, alphaP, alphaD);
  EXPECT_EQ(result.iterate.x.values(), expected.x.values());
  EXPECT_EQ(result.iterate.s.values(), expected.s.values());
  EXPECT_EQ(result.iterate.y.values(), expected.y.values());
  // The columns print with the default stream format, so the expected text is built in the same
  // way and not with std::to_string, which writes a fixed six decimals.
  std::ostringstream p, q;
  p << alphaP;
  q << alphaD;
  EXPECT_EQ(method.firstColumnValue(), p.str());
  EXPECT_EQ(method.secondColumnValue(), q.str());
}

TEST(IpmBarrierMethodsTest, PathFollowingStatusMapping) {
  struct Case {
    std::int32_t factorize, solve;
    std::int32_t expected;
    int solves;
  };
  // Factorization: stopped 2, failed 3 (more regularisation), other 4.
  // Step solve: stopped 2, failed 3.
  const std::vector<Case> table = {
      {1, 0, 2, 0}, {2, 0, 3, 0}, {3, 0, 4, 0}, {0, 1, 2, 2}, {0, 2, 3, 2},
  };
  for (const Case& t : table) {
    Step step;
    IpmInfeasiblePathFollowing method(&step.owner.engine);
    // A good step first, so that the reset of the step lengths shows.
    ASSERT_EQ(step.run(method, step.mu()).status, 0);
    // Without a nonzero length from the first step, the zeros checked below would hold even if a
    // failing step reset nothing.
    ASSERT_GT(method.primalStep(), 0.0);
    step.script.solveCalls = 0;
    step.script.factorizeStatus = t.factorize;
    // The first status goes to the probe and the second to the step solve: {0, 1} is a good probe
    // followed by a stopped step, which takes two solves and ends in status 2. When the
    // factorization fails, neither is consumed.
    step.script.solveStatuses = {0, t.solve};
    const IpmStepResult result = step.run(method, step.mu());
    EXPECT_EQ(result.status, t.expected) << t.factorize << " " << t.solve;
    EXPECT_EQ(step.script.solveCalls, t.solves) << t.factorize << " " << t.solve;
    // A step that did not succeed carries an infinite residual and an empty iterate, so a caller
    // has to look at the status before it uses the point.
    EXPECT_EQ(result.residual, kInf);
    EXPECT_EQ(result.iterate.x.size(), 0u);
    EXPECT_EQ(method.primalStep(), 0.0);
    EXPECT_EQ(method.dualStep(), 0.0);
  }
}

TEST(IpmBarrierMethodsTest, PathFollowingStopReachesTheSystem) {
  Step step;
  IpmInfeasiblePathFollowing method(&step.owner.engine);
  method.requestStop();
  // The stop is raised before the call, yet one factorization is started: the request is seen from
  // inside the system, which reports itself stopped. That becomes status 2, and no solve follows.
  EXPECT_EQ(step.run(method, step.mu()).status, 2);
  EXPECT_EQ(step.script.factorizeCalls, 1);
  EXPECT_EQ(step.script.solveCalls, 0);
}

TEST(IpmBarrierMethodsTest, PathFollowingTracesAnExtendedStepSolve) {
  for (std::int32_t traceLevel : {0, 1}) {
    Step step(true, 0.0, traceLevel);
    step.script.solveExtended = true;  // both solves report it; only the step's is traced
    IpmInfeasiblePathFollowing method(&step.owner.engine);
    ASSERT_EQ(step.run(method, step.mu()).status, 0);
    EXPECT_EQ(step.script.solveCalls, 2);
    // One letter, not two: a second would mean that the probe had been traced as well.
    EXPECT_EQ(step.owner.lines.text(), traceLevel != 0 ? "Q" : "");
  }
}

// Without slacks and with the real system: the full 0.9999 Newton step
// toward the optimum (1, 0) of the slack-free model.
TEST(IpmBarrierMethodsTest, PathFollowingNewtonStepWithoutSlacks) {
  const IpmPresolvedQPModel model = slackFreeModel();
  Owner owner(kIpmInfeasiblePathFollowing, NlpParameters());
  IpmInfeasiblePathFollowing method(&owner.engine);
  IpmHessianMatrix H(2);
  const solve_method_driver::FirstStep step = solve_method_driver::stepFromDefaultPoint(method, model, H);
  ASSERT_EQ(step.evaluateStatus, 0);
  const IpmIterate& start = step.start;
  const IpmStepResult& result = step.result;
  ASSERT_EQ(result.status, 0);
  // Nothing limits the step without slacks; the length is then 0.9999 times a full step of 1.
  EXPECT_EQ(method.primalStep(), 0.9999);
  EXPECT_EQ(method.dualStep(), 0.9999);
  for (std::size_t j = 0; j < 2; ++j) {
    const double target = j == 0 ? 1.0 : 0.0;
    // The problem is quadratic with a linear constraint, so a full Newton step lands on the
    // optimum. A step of 0.9999 leaves 1e-4 of the starting distance: from x0 = 0 it reaches
    // 0.9999.
    EXPECT_NEAR(result.iterate.x[j] - target, 1e-4 * (start.x[j] - target), 1e-8) << "variable " << j;
  }
}

// The shapes of the random instances: up to 30 variables.
std::vector<random_qp::RandomQpShape> shapes() {
  // Ten shapes, each run with three seeds by the tests below, make the 30 problems they expect to
  // be solved. Adding or removing a shape means changing those counts.
  return {
      {1, 0, 0, 1.0},  {2, 1, 0, 1.0},   {3, 0, 2, 0.7},  {5, 2, 3, 0.5},    {8, 3, 4, 0.4},
      {12, 4, 8, 0.3}, {16, 0, 10, 0.3}, {20, 6, 6, 0.2}, {25, 10, 15, 0.2}, {30, 12, 20, 0.15},
  };
}

TEST(IpmBarrierMethodsTest, PathFollowingReachesIpoptsOptimumOnConvexQps) {
  std::uint64_t seed = 6100;
  int solved = 0;
  for (const random_qp::RandomQpShape& shape : shapes()) {
    for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
      const random_qp::RandomQp qp = random_qp::randomConvexQp(seed, shape);
      const IpmPresolvedQPModel model = solve_method_driver::modelOf(qp);
      // Engine and method are new for each problem, so no system, filter or step length is carried
      // over from the one before.
      Owner owner(kIpmInfeasiblePathFollowing, NlpParameters());
      IpmInfeasiblePathFollowing method(&owner.engine);
      const IpmResult result = solve_method_driver::runColdStart(owner, method, model);
      const std::string message =
          solve_method_driver::disagreement(qp, result, ipopt_qp_oracle::solveWithIpopt(qp));
      // An empty message stands for agreement with Ipopt. The seed goes on counting across the
      // shapes, so no two problems of this test share one.
      EXPECT_EQ(message, "") << qp.describe();
      if (message.empty()) ++solved;
    }
  }
  EXPECT_EQ(solved, 30);
}

// --- barrier subproblems -----------------------------------------------------

TEST(IpmBarrierMethodsTest, BarrierSubproblemsAsTheEngineBuildsThem) {
  Owner owner(kIpmBarrierSubproblemsConvex, NlpParameters());
  for (std::int32_t accurate : {1, 0}) {
    const std::unique_ptr<IpmBarrierSubproblems> method = createBarrierSubproblems(&owner.engine, accurate);
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->owner(), &owner.engine);
    EXPECT_EQ(method->mu, 1.0);
    EXPECT_EQ(method->accurateSolves, accurate);
    EXPECT_EQ(method->sMax, 100.0);
    EXPECT_EQ(method->kappaEps, 10.0);
    EXPECT_EQ(method->kappaMu, 0.2);
    EXPECT_EQ(method->thetaMu, 1.5);
    EXPECT_EQ(method->lineSearch.maxTrials(), 20);
    EXPECT_EQ(method->lineSearch.maxSoc(), 4);
    // Until attach has run, the filter has no reference size, and -1 stands for that.
    EXPECT_EQ(method->lineSearch.thetaMin(), -1.0);
    EXPECT_EQ(method->primalStep(), 0.0);
    EXPECT_EQ(method->dualStep(), 0.0);
    EXPECT_EQ(method->firstColumnTitle(), "primal step");
    EXPECT_EQ(method->secondColumnTitle(), "dual step");
    EXPECT_EQ(method->firstColumnValue(), "0");
    EXPECT_EQ(method->secondColumnValue(), "0");
    EXPECT_EQ(method->kktSystem(), nullptr);
  }

  // The guess is boundsGuess; attach sets the filter up from the iterate
  // and creates the system once.
  const IpmPresolvedQPModel model = threeVariableModel();
  IpmBarrierSubproblems method(&owner.engine, 1);
  IpmIterate guess = method.initialGuess(model);
  const IpmIterate expected = boundsGuess(model);
  EXPECT_EQ(guess.x.values(), expected.x.values());
  EXPECT_EQ(guess.s.values(), expected.s.values());
  EXPECT_EQ(guess.y.values(), expected.y.values());
  guess.x[0] = -30.0;  // ||x||_1 = 30.5 + ... above 1
  Script script;
  ScriptedHessian H(3, &script);
  method.attach(guess, H);
  // The filter limits scale with the one-norm of x once it exceeds 1: a norm of 40 would give
  // 0.004 for thetaMin and 400000 for thetaMax. Moving x[0] to -30 makes sure that the norm, and
  // not the lower limit of 1, is what counts here.
  const double reference = guess.x.oneNorm();
  EXPECT_DOUBLE_EQ(method.lineSearch.thetaMin(), 1e-4 * reference);
  EXPECT_DOUBLE_EQ(method.lineSearch.filter().thetaMax, 1e4 * reference);
  IpmAbstractKKTSystem* first = method.kktSystem();
  ASSERT_NE(first, nullptr);
  method.attach(guess, H);
  EXPECT_EQ(method.kktSystem(), first);
}

TEST(IpmBarrierMethodsTest, BarrierSubproblemsDefaultInitialPointIsTheCommonOne) {
  Owner owner(kIpmBarrierSubproblemsConvex, NlpParameters());
  const IpmPresolvedQPModel model = threeVariableModel();
  Script script;
  script.solveDirection = directionOf(model);
  // The entries fall from 0.2 in steps of 0.05 and are negative from the sixth on, unlike the
  // rising ones in the path-following test.
  for (std::uint64_t k = 0; k < script.solveDirection.size(); ++k)
    script.solveDirection[k] = 0.2 - 0.05 * static_cast<double>(k);
  ScriptedHessian H(3, &script);
  SparseTripletMatrix J;
  IpmStatistics statistics;
  model.constraintJacobian(model.makeDecisions(), J, statistics);
  IpmBarrierSubproblems method(&owner.engine, 0);
  const IpmIterate guess = method.initialGuess(model);
  method.attach(guess, H);
  const IpmAbstractKKTSystem* attached = method.kktSystem();
  const IpmIterate point = method.defaultInitialPoint(model, statistics, guess, H, J);
  // As with path following, computing the initial point replaces the attached system, so a pointer
  // taken before the call must not be used after it.
  EXPECT_NE(method.kktSystem(), attached);
  IpmBarrierSubproblems other(&owner.engine, 0);
  scripted_kkt::ScriptedKkt kkt(&script);
  const IpmIterate expected = commonDefaultInitialPoint(other, model, statistics, guess, H, J, kkt);
  EXPECT_EQ(point.x.values(), expected.x.values());
  EXPECT_EQ(point.s.values(), expected.s.values());
  EXPECT_EQ(point.y.values(), expected.y.values());
}

// An iterate of the three-variable model with unit slacks and slack
// multipliers, f, g and c at it, and a short step direction.
struct SubproblemStep {
  Owner owner{kIpmBarrierSubproblemsConvex, NlpParameters()};
  IpmPresolvedQPModel model = threeVariableModel();
  Script script;
  // script and model have to be declared above this member: the Hessian takes the script's
  // address, and the default initialisers run in declaration order.
  ScriptedHessian H{3, &script};
  SparseTripletMatrix J;
  IpmIterate point{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
  double f = 0.0;
  // r and c are not evaluated at the point. They keep their starting values, so that a test can
  // set a single entry and obtain a dual or primal error of exactly that size.
  IpmDecisionsVector g = model.makeDecisions(), r = model.makeDecisions();
  IpmMultipliersVector c = model.makeMultipliers();
  IpmRegularization regularization;
  IpmStatistics statistics;

  SubproblemStep() {
    point.x[0] = 0.2;
    point.x[1] = 0.6;
    point.x[2] = 0.1;
    for (std::uint64_t k = 0; k < point.s.size(); ++k) point.s[k] = 1.0;
    // Only the multipliers from inequalityStart on belong to slacks. With both factors at 1, the
    // products are 1, which matches the method's initial mu.
    for (std::uint64_t k = point.y.inequalityStart(); k < point.y.size(); ++k) point.y[k] = 1.0;
    // Unlike in Step, the objective, gradient and Jacobian are real here, because the filter
    // search compares trial points with the values at the current one.
    model.objectiveValue(point.x, &f);
    model.objectiveGradient(point.x, g, statistics);
    model.constraintJacobian(point.x, J, statistics);
    script.solveDirection = directionOf(model);
    script.solveDirection[0] = 0.1;
    script.solveDirection[1] = -0.05;
    script.solveDirection[2] = 0.02;
    // The first slack goes from 1 to 0.5 in a full step and would reach zero only at step 2, so it
    // does not shorten the step.
    script.solveDirection[script.solveDirection.slacksStart()] = -0.5;
  }
  IpmStepResult run(IpmSolveMethod& method) {
    // 123.0 is the engine's mu. This method works with its own mu member; a value unlike any
    // expected one makes a mix-up visible in the recorded solve.
    return method.iterate(model, H, J, f, g, point.x, point.s, point.y, r, c, 123.0, regularization, statistics);
  }
};

// The barrier rule: a subproblem solved to kappaEps mu decreases mu to
// max(1e-9, min(0.2 mu, mu^1.5)) and clears the filter before the step; the
// step then goes through the filter search for the new mu. A marker entry
// that rejects every trial shows whether the filter was cleared in time.
TEST(IpmBarrierMethodsTest, BarrierSubproblemsDecreaseMuWhenTheSubproblemIsSolved) {
  struct Case {
    const char* what;
    double mu;
    double complementarity;  // s_0 w_0 - mu; the other pairs are at mu
    double dual;             // r_0
    double primal;           // c_0
    double expectedMu;
  };
  // Worked rows: at mu = 1 the limit is 10, included, and mu falls to min(0.2, 1) = 0.2. At mu =
  // 0.01 it falls to min(0.002, 0.001) = 0.001. The two rules meet at 0.04, where both give 0.008.
  const std::vector<Case> table = {
      {"error 5 at mu 1", 1.0, 5.0, 0.0, 0.0, 0.2},
      {"error 10 at mu 1: the limit itself", 1.0, 10.0, 0.0, 0.0, 0.2},
      {"complementarity error 11", 1.0, 11.0, 0.0, 0.0, 1.0},
      {"dual error 11", 1.0, 0.0, 11.0, 0.0, 1.0},
      {"primal error 11", 1.0, 0.0, 0.0, -11.0, 1.0},
      {"superlinear below 0.04", 0.01, 0.0, 0.0, 0.0, 0.001},
      {"floor", 1e-9, 0.0, 0.0, 0.0, 1e-9},
  };
  // An entry with so low a barrier value and zero violation beats any trial point of this model,
  // so while it is in the filter no trial is acceptable.
  const double marker = -12345.0;
  for (const Case& t : table) {
    SubproblemStep step;
    // Slack multipliers at mu, the first one off by the complementarity.
    for (std::uint64_t k = step.point.y.inequalityStart(); k < step.point.y.size(); ++k) step.point.y[k] = t.mu;
    // The slack is 1, so the product of the first pair exceeds mu by exactly the chosen amount.
    step.point.y[step.point.y.inequalityStart()] = t.mu + t.complementarity;
    step.r[0] = t.dual;
    step.c[0] = t.primal;
    IpmBarrierSubproblems method(&step.owner.engine, 1);
    method.mu = t.mu;
    method.attach(step.point, step.H);
    // The marker has to be added after attach, since attach sets the filter up anew from the
    // iterate.
    method.lineSearch.filter().add(marker, 0.0);
    // Copied before iterate uses the script, so that the reference search starts from the same
    // recorded state as the tested one.
    const Script before = step.script;
    const IpmStepResult result = step.run(method);
    ASSERT_EQ(result.status, 0) << t.what;
    EXPECT_NEAR(method.mu, t.expectedMu, 1e-15 * t.expectedMu) << t.what;
    EXPECT_EQ(step.script.solveMu, method.mu) << t.what;
    // In the floor row mu stays at 1e-9, but the subproblem still counts as solved and the filter
    // is cleared, so comparing the two values of mu is not enough.
    const bool cleared = t.expectedMu != t.mu || t.mu == 1e-9;
    const auto& phi = method.lineSearch.filter().phiEntries;
    EXPECT_EQ(std::count(phi.begin(), phi.end(), marker), cleared ? 0 : 1) << t.what;

    // The same search by hand gives the pair and the direction used.
    Script copy = before;
    scripted_kkt::ScriptedKkt kkt(&copy);
    IpmFilterLineSearch reference;
    reference.init(step.point);
    // The reference filter must hold the marker exactly when the tested one kept it, or the two
    // searches would accept different trials.
    if (!cleared) reference.filter().add(marker, 0.0);
    // A copy that the search may alter; takeStep below uses it as the search leaves it.
    IpmSearchDirection d = step.script.solveDirection;
    const std::array<double, 2> maxAlphas{0.9999 * step.point.s.maxStep(d), 0.9999 * step.point.y.maxStep(d)};
    const LineSearchResult searched = reference.search(step.model, d, maxAlphas, step.point.x, step.point.s,
                                                       step.point.y, method.mu, step.f, step.g, step.c, step.r, kkt,
                                                       step.statistics);
    EXPECT_EQ(method.primalStep(), searched.alphaP) << t.what;
    EXPECT_EQ(method.dualStep(), searched.alphaD) << t.what;
    const IpmIterate expected = takeStep(step.point.x, step.point.s, step.point.y, d, searched.alphaP, searched.alphaD);
    EXPECT_EQ(result.iterate.x.values(), expected.x.values()) << t.what;
    EXPECT_EQ(result.iterate.s.values(), expected.s.values()) << t.what;
    EXPECT_EQ(result.iterate.y.values(), expected.y.values()) << t.what;
    EXPECT_EQ(result.residual, step.script.solveResidual) << t.what;
  }
}

// Method code 1 never corrects the inertia and checks its residuals; code 2
// always asks for the inertia and checks none.
TEST(IpmBarrierMethodsTest, BarrierSubproblemsOptionsOfTheTwoVariants) {
  for (std::int32_t accurate : {1, 0}) {
    SubproblemStep step;
    const std::unique_ptr<IpmBarrierSubproblems> method = createBarrierSubproblems(&step.owner.engine, accurate);
    method->attach(step.point, step.H);
    ASSERT_EQ(step.run(*method).status, 0);
    // This method makes no probe, so the first recorded solve is already the step solve.
    for (const KKTSolveOptions& o : {step.script.factorizeOptions, step.script.solveOptionsSeen.front()}) {
      EXPECT_EQ(o.checkInertia, accurate == 0);
      EXPECT_EQ(o.checkResidual, accurate == 1);
      EXPECT_EQ(o.residualTolerance, accurate == 1 ? 0.001 : kInf);
      EXPECT_EQ(o.maxInertiaCorrections, 50);
      EXPECT_EQ(o.maxRegularization, kTwoTo52);
    }
    EXPECT_EQ(step.script.callbacksWhileFactorizing, 1u);
    EXPECT_TRUE(method->kktSystem()->callbacks().empty());
  }
}

TEST(IpmBarrierMethodsTest, BarrierSubproblemsStatusMapping) {
  struct Case {
    std::int32_t factorize, solve;
    std::int32_t expected;
    int solves;
  };
  // The solve counts are 1 where path following has 2, because there is no probe in front of the
  // step. The status codes map the same way: stopped becomes 2, failed 3, and a different
  // factorization failure 4.
  const std::vector<Case> table = {
      {1, 0, 2, 0}, {2, 0, 3, 0}, {3, 0, 4, 0}, {0, 1, 2, 1}, {0, 2, 3, 1},
  };
  for (const Case& t : table) {
    SubproblemStep step;
    IpmBarrierSubproblems method(&step.owner.engine, 0);
    method.attach(step.point, step.H);
    // A good step first, so that the zero step lengths below come from the failing step and not
    // from construction.
    ASSERT_EQ(step.run(method).status, 0);
    step.script.solveCalls = 0;
    step.script.factorizeStatus = t.factorize;
    step.script.solveStatus = t.solve;
    const IpmStepResult result = step.run(method);
    EXPECT_EQ(result.status, t.expected) << t.factorize << " " << t.solve;
    EXPECT_EQ(step.script.solveCalls, t.solves) << t.factorize << " " << t.solve;
    EXPECT_EQ(result.residual, kInf);
    EXPECT_EQ(result.iterate.x.size(), 0u);
    EXPECT_EQ(method.primalStep(), 0.0);
    EXPECT_EQ(method.dualStep(), 0.0);
  }
  // A stop of the method reaches the system.
  SubproblemStep step;
  IpmBarrierSubproblems method(&step.owner.engine, 1);
  method.attach(step.point, step.H);
  method.requestStop();
  EXPECT_EQ(step.run(method).status, 2);
  EXPECT_EQ(step.script.solveCalls, 0);
}

// The method's barrier parameter stops at 1e-9, so the duality measure of
// its iterates stays near (number of slacks) * 1e-9 relative: without a
// dual bound from a source model the engine can only end on a duality
// tolerance above that, here 1e-7 (still well inside the 1e-6 compared).
NlpParameters barrierFloorParameters() {
  NlpParameters p;
  p.ipmDualityGapTol = 1e-7;
  return p;
}

TEST(IpmBarrierMethodsTest, BarrierSubproblemsReachIpoptsOptimumOnConvexQps) {
  for (std::int32_t code : {kIpmBarrierSubproblemsConvex, kIpmBarrierSubproblemsNonConvex}) {
    // The seed restarts for each method code, so both variants face the same 30 problems, and a
    // failure in just one of them points to its options.
    std::uint64_t seed = 6200;
    int solved = 0;
    for (const random_qp::RandomQpShape& shape : shapes()) {
      for (int repeat = 0; repeat < 3; ++repeat, ++seed) {
        const random_qp::RandomQp qp = random_qp::randomConvexQp(seed, shape);
        const IpmPresolvedQPModel model = solve_method_driver::modelOf(qp);
        Owner owner(code, barrierFloorParameters());
        // The flag has to match the code given to the owner: 1 for the convex code, 0 for the
        // non-convex one.
        const std::unique_ptr<IpmBarrierSubproblems> method =
            createBarrierSubproblems(&owner.engine, code == kIpmBarrierSubproblemsConvex ? 1 : 0);
        const IpmResult result = solve_method_driver::runColdStart(owner, *method, model);
        const std::string message =
            solve_method_driver::disagreement(qp, result, ipopt_qp_oracle::solveWithIpopt(qp));
        EXPECT_EQ(message, "") << "method code " << code << "\n" << qp.describe();
        if (message.empty()) ++solved;
      }
    }
    EXPECT_EQ(solved, 30) << "method code " << code;
  }
}

// The convex quadratic problems of the Hock-Schittkowski table through the
// engine's own factory and the presolved QP of the light DFF's model: every
// method here reaches the known optimum within 1e-6 relative. The gap
// tolerance is 1e-7: the default 1e-4 would let the source's dual bound end
// a run early.
TEST(IpmBarrierMethodsTest, ConvexHockSchittkowskiProblemsThroughTheEngine) {
  for (const char* name : {"HS035", "HS076", "HS118"}) {
    for (std::int32_t code :
         {kIpmBarrierSubproblemsConvex, kIpmBarrierSubproblemsNonConvex, kIpmInfeasiblePathFollowing}) {
      hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);
      NlpParameters parameters;
      parameters.ipmGapTol = 1e-7;
      // Declared before the presolved model built on it, and therefore destroyed after it.
      const std::unique_ptr<IpmDffModel> source = makeIpmDffModel(*problem.solution, parameters, 1, {});
      ASSERT_NE(source, nullptr) << name;
      ASSERT_TRUE(source->isConvexQp()) << name;
      const IpmPresolvedConvexQPModel model(*source, kIpmPresolveTolerance, false);
      Owner owner(code, parameters, 1);
      const IpmResult result = owner.engine.solve(model);
      // Asserted, not just expected, because the solution is dereferenced next.
      ASSERT_EQ(result.status, IpmStatus::IpmOptimal)
          << name << " method " << code << ": " << solve_method_driver::statusName(result.status) << " after "
          << result.iterations << " iterations\n"
          << owner.lines.text();
      // The solve ran on a presolved and scaled model, so the way back goes in reverse: first the
      // scaling is undone, on a copy, then the presolve, which gives the variables of the source
      // that objectiveAt needs.
      IpmDecisionsVector scaled = result.solution->x;
      model.unscaleDecisions(scaled);
      const IpmDecisionsVector x = model.postsolveDecisions(scaled);
      const double f = hock_schittkowski::objectiveAt(*problem.dff, x.values());
      // Relative above 1 and absolute below: an optimum of 500 allows an error of 5e-4, one of 0.1
      // allows 1e-6.
      EXPECT_LE(std::fabs(f - problem.optimum) / std::max(1.0, std::fabs(problem.optimum)), 1e-6)
          << name << " method " << code << ": " << f << " vs " << problem.optimum;
      EXPECT_LE(hock_schittkowski::maxViolationAt(*problem.dff, x.values()), 1e-6) << name << " method " << code;
      // For a minimisation the reported bound must lie at or below the optimum; the 1e-9 leaves
      // room for rounding.
      EXPECT_LE(result.bound, problem.optimum + 1e-9 * std::max(1.0, std::fabs(problem.optimum)))
          << name << " method " << code;
    }
  }
}

// The nonlinear presolved model measures no duality gap (+inf) even when
// its source is a convex QP with constant derivatives: the run must then be
// able to end on the complementarity, as any nonlinear run does.
TEST(IpmBarrierMethodsTest, AConvexQpThroughTheNonlinearPresolvedModelEndsOptimal) {
  for (const char* name : {"HS035", "HS076"}) {
    hock_schittkowski::HsProblem problem = hock_schittkowski::makeProblem(name);
    NlpParameters parameters;
    parameters.ipmGapTol = 1e-7;
    const std::unique_ptr<IpmDffModel> source = makeIpmDffModel(*problem.solution, parameters, 1, {});
    ASSERT_NE(source, nullptr) << name;
    const IpmPresolvedNlpModel model(*source, kIpmPresolveTolerance, true, true);
    // Confirms that the nonlinear wrapper still recognises the convex quadratic; otherwise the run
    // would not test the case described above.
    ASSERT_TRUE(model.isConvexQuadratic()) << name;
    Owner owner(kIpmInfeasiblePathFollowing, parameters, 1);
    const IpmResult result = owner.engine.solve(model);
    ASSERT_EQ(result.status, IpmStatus::IpmOptimal)
        << name << ": " << solve_method_driver::statusName(result.status) << " after " << result.iterations
        << " iterations\n"
        << owner.lines.text();
    const IpmDecisionsVector x = model.postsolveDecisions(result.solution->x);
    const double f = hock_schittkowski::objectiveAt(*problem.dff, x.values());
    EXPECT_LE(std::fabs(f - problem.optimum) / std::max(1.0, std::fabs(problem.optimum)), 1e-6) << name;
    // A bound of minus infinity passes as well: the check is that the bound is valid, not that it
    // is tight.
    EXPECT_LE(result.bound, problem.optimum + 1e-9 * std::max(1.0, std::fabs(problem.optimum))) << name;
  }
}

}  // namespace ipm_barrier_methods_test
}  // namespace vorlan
