#include "nonlinear/ipm/IpmHybridLineSearchTr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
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
#include "nonlinear/oracles/IpoptQpOracle.h"
#include "nonlinear/oracles/RandomQp.h"

namespace vorlan {
namespace ipm_hybrid_line_search_tr_test {

using scripted_kkt::Script;
using scripted_kkt::ScriptedHessian;
using solve_method_driver::Owner;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SparseTripletMatrix triplets(std::vector<std::int32_t> rows, std::vector<std::int32_t> cols,
                             std::vector<double> values) {
  SparseTripletMatrix m;
  m.rows = std::move(rows);
  m.cols = std::move(cols);
  m.values = std::move(values);
  return m;
}

// Q = diag(1, 2, 3), c = (1, -1, 0.5); rows x0 + x1 + x2 = 1 and
// x0 - x2 <= 2; x0 in [-1, 2], x1 >= 0.5, x2 <= 3: five slacks.
IpmPresolvedQPModel threeVariableModel() {
  return IpmPresolvedQPModel(triplets({0, 1, 2}, {0, 1, 2}, {1.0, 2.0, 3.0}), {1.0, -1.0, 0.5}, 0.0,
                             triplets({0, 0, 0, 1, 1}, {0, 1, 2, 0, 2}, {1.0, 1.0, 1.0, 1.0, -1.0}), {1.0, 2.0}, 1, 1,
                             {-1.0, 0.5, -kInf}, {2.0, kInf, 3.0});
}

IpmSearchDirection directionOf(const IpmPresolvedModel& model) {
  return IpmSearchDirection(model.nbVariables(), model.nbEqualities(), model.nbInequalities(), model.nbLowerBounded(),
                            model.nbUpperBounded());
}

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

}  // namespace ipm_hybrid_line_search_tr_test
}  // namespace vorlan
