#include "nonlinear/ipm/IpmLineSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/ipm/ScriptedKkt.h"
#include "nonlinear/oracles/RandomQp.h"

namespace vorlan {
namespace ipm_line_search_test {

constexpr double kInf = std::numeric_limits<double>::infinity();
using Values = std::vector<double>;

// A small program given by functions; it records the points at which its
// objective was evaluated.
struct Problem {
  std::int64_t nbEqualities = 0;
  std::int64_t nbInequalities = 0;
  Values lower;
  Values upper;
  std::function<double(const Values&)> objective;
  std::function<Values(const Values&)> gradient;
  // g(x) then h(x): nbEqualities + nbInequalities values.
  std::function<Values(const Values&)> rows = [](const Values&) { return Values{}; };
  std::function<void(const Values&, SparseTripletMatrix&)> jacobian = [](const Values&, SparseTripletMatrix&) {};
  // One triangle of the Hessian of f + y_E g + y_I h.
  std::function<void(const Values&, const Values&, SparseTripletMatrix&)> hessian =
      [](const Values&, const Values&, SparseTripletMatrix&) {};
};

class FunctionModel final : public IpmPresolvedModel {
public:
  explicit FunctionModel(Problem problem)
      : IpmPresolvedModel(problem.nbEqualities, problem.nbInequalities, problem.lower, problem.upper),
        p_(std::move(problem)) {}

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override {
    if (c == nullptr) return;
    const Values rows = p_.rows(x.values());
    const std::uint64_t m = rows.size();
    for (std::uint64_t i = 0; i < m; ++i) (*c)[i] = rows[i];
    for (std::uint64_t i = 0; i < s.nbInequalitySlacks(); ++i) (*c)[c->inequalityStart() + i] += s[i];
    for (std::size_t k = 0; k < lowerIndices().size(); ++k) {
      const auto j = static_cast<std::uint64_t>(lowerIndices()[k]);
      (*c)[c->lowerStart() + k] = lowerBounds()[j] - x[j] + s[s.lowerStart() + k];
    }
    for (std::size_t k = 0; k < upperIndices().size(); ++k) {
      const auto j = static_cast<std::uint64_t>(upperIndices()[k]);
      (*c)[c->upperStart() + k] = x[j] - upperBounds()[j] + s[s.upperStart() + k];
    }
  }
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override {
    objectivePoints.push_back(x.values());
    if (out != nullptr) *out = p_.objective(x.values());
  }
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics&) const override {
    const Values v = p_.gradient(x.values());
    for (std::size_t j = 0; j < v.size(); ++j) g[j] = v[j];
  }
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian, IpmStatistics&) const override {
    p_.jacobian(x.values(), jacobian);
  }
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics&) const override {
    p_.hessian(x.values(), y.values(), hessian);
  }
  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return false; }
  bool isConvexQuadratic() const override { return false; }
  double optimalBound(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return -kInf; }
  double dualityMeasure(const IpmDecisionsVector&, const IpmMultipliersVector&) const override { return kInf; }
  void unscaleDecisions(IpmDecisionsVector&) const override {}
  IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const override { return x; }
  IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const override { return y; }

  mutable std::vector<Values> objectivePoints;

private:
  Problem p_;
};

// What a search is handed at one iterate: f, c, g, r (and J, H).
struct Iterate {
  IpmDecisionsVector x;
  IpmSlacksVector s;
  IpmMultipliersVector y;
  double f = 0.0;
  IpmMultipliersVector c;
  IpmDecisionsVector g;
  IpmDecisionsVector r;
  SparseTripletMatrix J;
  std::unique_ptr<IpmHessianMatrix> H;
};

// Evaluates the model at (x, s, y); y defaults to zeros.
Iterate iterateAt(const IpmPresolvedModel& model, const Values& x, const Values& s, const Values& y = {}) {
  Iterate it;
  it.x = model.makeDecisions();
  it.s = model.makeSlacks();
  it.y = model.makeMultipliers();
  EXPECT_LE(x.size(), it.x.size()) << "more values than decisions";
  EXPECT_LE(s.size(), it.s.size()) << "more values than slacks";
  EXPECT_LE(y.size(), it.y.size()) << "more values than multipliers";
  for (std::size_t j = 0; j < std::min<std::size_t>(x.size(), it.x.size()); ++j) it.x[j] = x[j];
  for (std::size_t k = 0; k < std::min<std::size_t>(s.size(), it.s.size()); ++k) it.s[k] = s[k];
  for (std::size_t k = 0; k < std::min<std::size_t>(y.size(), it.y.size()); ++k) it.y[k] = y[k];
  it.c = model.makeMultipliers();
  it.g = model.makeDecisions();
  it.J.nbRows = model.nbEqualities() + model.nbInequalities();
  it.J.nbCols = model.nbVariables();
  it.H = std::make_unique<IpmHessianMatrix>(model.nbVariables());
  IpmStatistics statistics;
  const std::int32_t code = model.evaluate(it.x, it.s, it.y, &it.f, it.c, it.g, &it.J, &it.H->entries(), statistics);
  EXPECT_EQ(code, kIpmEvaluationOk);
  it.r = lagrangianGradient(it.g, it.J, it.y, model.lowerIndices(), model.upperIndices());
  return it;
}

IpmSearchDirection directionFor(const IpmPresolvedModel& model) {
  return IpmSearchDirection(static_cast<std::uint64_t>(model.nbVariables()),
                            static_cast<std::uint64_t>(model.nbEqualities()),
                            static_cast<std::uint64_t>(model.nbInequalities()),
                            static_cast<std::uint64_t>(model.nbLowerBounded()),
                            static_cast<std::uint64_t>(model.nbUpperBounded()));
}

LineSearchResult runSearch(IpmLineSearch& search, const IpmPresolvedModel& model, IpmSearchDirection& d,
                           std::array<double, 2> maxAlphas, const Iterate& it, double mu, IpmAbstractKKTSystem& kkt) {
  IpmStatistics statistics;
  return search.search(model, d, maxAlphas, it.x, it.s, it.y, mu, it.f, it.g, it.c, it.r, kkt, statistics);
}

// min x^2 subject to x - 1 = 0 (no bounds, no slacks).
Problem squareOnLine() {
  Problem p;
  p.nbEqualities = 1;
  p.lower = {-kInf};
  p.upper = {kInf};
  p.objective = [](const Values& x) { return x[0] * x[0]; };
  p.gradient = [](const Values& x) { return Values{2.0 * x[0]}; };
  p.rows = [](const Values& x) { return Values{x[0] - 1.0}; };
  p.jacobian = [](const Values&, SparseTripletMatrix& J) { J.add(0, 0, 1.0); };
  return p;
}

// min (x - 3)^2 without rows or bounds.
Problem unconstrainedParabola() {
  Problem p;
  p.lower = {-kInf};
  p.upper = {kInf};
  p.objective = [](const Values& x) { return (x[0] - 3.0) * (x[0] - 3.0); };
  p.gradient = [](const Values& x) { return Values{2.0 * (x[0] - 3.0)}; };
  return p;
}

// min x subject to x >= 0: the barrier x - mu ln x is least at x = mu.
Problem linearAboveZero() {
  Problem p;
  p.lower = {0.0};
  p.upper = {kInf};
  p.objective = [](const Values& x) { return x[0]; };
  p.gradient = [](const Values&) { return Values{1.0}; };
  return p;
}

// A KKT system whose solves all fail: second-order corrections are
// abandoned at once.
struct FailingKkt {
  scripted_kkt::Script script;
  scripted_kkt::ScriptedKkt kkt{&script};
  FailingKkt() { script.solveStatus = 2; }
};

// --- filter line search -----------------------------------------------------

TEST(IpmLineSearchTest, FilterStartsWithItsConstants) {
  IpmFilterLineSearch search;
  EXPECT_EQ(search.filter().gammaPhi, 1e-5);
  EXPECT_EQ(search.filter().gammaTheta, 1e-5);
  EXPECT_EQ(search.filter().thetaMax, -1.0);
  EXPECT_FALSE(search.filter().initialized);
  EXPECT_EQ(search.thetaMin(), -1.0);
  EXPECT_EQ(search.rejections(), 0);
  EXPECT_EQ(search.maxTrials(), 20);
  EXPECT_EQ(search.maxSoc(), 4);
  EXPECT_EQ(search.gammaAlpha(), 0.05);
  EXPECT_EQ(search.delta(), 1e-5);
  EXPECT_EQ(search.etaPhi(), 1e-4);
  EXPECT_EQ(search.sPhi(), 2.3);
  EXPECT_EQ(search.sTheta(), 1.1);
  EXPECT_EQ(search.kappaSoc(), 0.5);
}

TEST(IpmLineSearchTest, FilterInitScalesWithTheDecisions) {
  struct Case {
    Values x;
    double thetaMin, thetaMax;
  };
  const std::vector<Case> table = {{{0.25, -0.5}, 1e-4, 1e4}, {{3.0, -4.0}, 7e-4, 7e4}, {{}, 1e-4, 1e4}};
  for (const Case& t : table) {
    IpmFilterLineSearch search;
    IpmIterate it{IpmDecisionsVector(t.x.size()), IpmSlacksVector(), IpmMultipliersVector()};
    for (std::size_t j = 0; j < t.x.size(); ++j) it.x[j] = t.x[j];
    search.init(it);
    EXPECT_DOUBLE_EQ(search.thetaMin(), t.thetaMin);
    EXPECT_DOUBLE_EQ(search.filter().thetaMax, t.thetaMax);
    EXPECT_TRUE(search.filter().initialized);
    EXPECT_EQ(search.filter().phiEntries, Values{-kInf});
    EXPECT_EQ(search.filter().thetaEntries, Values{search.filter().thetaMax});
    // reset keeps thetaMax and drops the added entries.
    search.filter().add(1.0, 2.0);
    search.reset(0.5);
    EXPECT_DOUBLE_EQ(search.filter().thetaMax, t.thetaMax);
    EXPECT_EQ(search.filter().phiEntries.size(), 1u);
  }
}

TEST(IpmLineSearchTest, FilterRejectsPointsDominatedByAnEntry) {
  IpmFilterLineSearch search;
  search.filter().reset(0.5);
  search.filter().add(2.0, 0.1);  // stored as (2.0 - 1e-6, 0.099999)
  struct Case {
    double phi, theta;
    bool rejected;
  };
  const std::vector<Case> table = {
      {-1e300, 0.5, true},      // at thetaMax: the initial entry rejects whatever phi
      {1.0, 0.4999, false},     // below thetaMax, better phi than the added entry
      {1e300, 0.4999, true},    // dominated by the added entry
      {-kInf, 0.7, true},
      {2.0, 0.1, true},         // dominated by the added entry
      {1.999998, 0.2, false},   // better phi than the entry
      {5.0, 0.099998, false},   // better theta than the entry
      {5.0, 0.099999, true},
  };
  for (const Case& t : table)
    EXPECT_EQ(search.rejects(t.phi, t.theta), t.rejected) << "phi " << t.phi << " theta " << t.theta;
}

TEST(IpmLineSearchTest, FilterReturnsAMaximalStepBelowDeltaWithoutEvaluating) {
  const std::vector<std::array<double, 2>> table = {{9.9e-6, 1.0}, {1.0, 9.9e-6}, {0.0, 0.0}, {1e-6, 1e-7}};
  for (const auto& maxAlphas : table) {
    FunctionModel model(squareOnLine());
    const Iterate it = iterateAt(model, {0.0}, {});
    model.objectivePoints.clear();
    IpmFilterLineSearch search;
    search.init(IpmIterate{it.x, it.s, it.y});
    search.setRejections(2);
    FailingKkt kkt;
    IpmSearchDirection d = directionFor(model);
    d[0] = 2.0;
    const LineSearchResult result = runSearch(search, model, d, maxAlphas, it, 0.1, kkt.kkt);
    EXPECT_EQ(result.status, kLineSearchAccepted);
    EXPECT_EQ(result.alphaP, maxAlphas[0]);
    EXPECT_EQ(result.alphaD, maxAlphas[1]);
    EXPECT_EQ(result.trials, 0);
    EXPECT_EQ(result.corrections, 0);
    EXPECT_TRUE(model.objectivePoints.empty());
    EXPECT_EQ(kkt.script.solveCalls, 0);
    EXPECT_EQ(search.rejections(), 2);
    EXPECT_EQ(search.filter().phiEntries.size(), 1u);
  }
}

// The trace of four searches of min x^2 s.t. x = 1 from x = 0 along dx = 2:
// phi0 = 0, theta0 = 1, gd = 0, so alpha_min = 0.05 * 1e-5. The full step
// reaches x = 2 (phi 4, theta 1): no sufficient decrease of either. The
// correction's solve fails; the half step reaches x = 1 (phi 1, theta 0)
// and is accepted by the decrease of theta, which adds
// (0 - 1e-5 * 1, (1 - 1e-5) * 1) to the filter. From the second search on,
// that entry itself rejects the full step. On the fourth consecutive
// rejected first trial, thetaMax shrinks tenfold and the filter restarts.
TEST(IpmLineSearchTest, FilterHandTraceOfRepeatedRejectedFullSteps) {
  FunctionModel model(squareOnLine());
  const Iterate it = iterateAt(model, {0.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  ASSERT_EQ(search.filter().thetaMax, 1e4);
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE("search " + std::to_string(round));
    model.objectivePoints.clear();
    FailingKkt kkt;
    IpmSearchDirection d = directionFor(model);
    d[0] = 2.0;
    d[1] = -3.0;  // dy_E: the dual step is not shortened
    const LineSearchResult result = runSearch(search, model, d, {1.0, 0.7}, it, 0.1, kkt.kkt);
    EXPECT_EQ(result.status, kLineSearchAccepted);
    EXPECT_EQ(result.alphaP, 0.5);
    EXPECT_EQ(result.alphaD, 0.7);
    EXPECT_EQ(result.trials, 2);
    EXPECT_EQ(result.corrections, 1);
    ASSERT_EQ(model.objectivePoints.size(), 2u);
    EXPECT_EQ(model.objectivePoints[0], Values{2.0});
    EXPECT_EQ(model.objectivePoints[1], Values{1.0});
    // The correction was asked with c_soc = 1 * c + c_trial = -1 + 1.
    EXPECT_EQ(kkt.script.solveCalls, 1);
    EXPECT_EQ(kkt.script.solveC, Values{0.0});
    EXPECT_EQ(kkt.script.solveMu, 0.1);
    EXPECT_EQ(d[0], 2.0);
    if (round < 4) {
      EXPECT_EQ(search.rejections(), round);
      ASSERT_EQ(search.filter().phiEntries.size(), static_cast<std::size_t>(round + 1));
      EXPECT_EQ(search.filter().phiEntries.back(), -1e-5);
      EXPECT_EQ(search.filter().thetaEntries.back(), 1.0 - 1e-5);
      EXPECT_EQ(search.filter().thetaMax, 1e4);
    } else {
      EXPECT_EQ(search.rejections(), 0);
      EXPECT_EQ(search.filter().thetaMax, 1e3);
      EXPECT_EQ(search.filter().phiEntries, Values{-kInf});
      EXPECT_EQ(search.filter().thetaEntries, Values{1e3});
    }
  }
}

// The same first trial rejected by the acceptance rule (not by the
// filter) on the fourth consecutive search: the search gives up shortening
// and returns the maximal pair.
TEST(IpmLineSearchTest, FilterFourthRejectionWithoutFilterRejectionTakesTheMaximalStep) {
  FunctionModel model(squareOnLine());
  const Iterate it = iterateAt(model, {0.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  search.setRejections(3);
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = 2.0;
  const LineSearchResult result = runSearch(search, model, d, {1.0, 0.7}, it, 0.1, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.alphaP, 1.0);
  EXPECT_EQ(result.alphaD, 0.7);
  EXPECT_EQ(result.trials, 2);
  EXPECT_EQ(search.rejections(), 0);
  EXPECT_EQ(search.filter().thetaMax, 1e4);
  EXPECT_EQ(search.filter().phiEntries.size(), 2u);
}

// A trial whose theta reaches thetaMax is rejected by the initial entry
// alone: thetaMax = 0.5, the full step to x = 1.5 has theta 0.5.
TEST(IpmLineSearchTest, FilterTrialAtThetaMaxIsRejected) {
  FunctionModel model(squareOnLine());
  const Iterate it = iterateAt(model, {0.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  search.filter().reset(0.5);
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = 1.5;
  const LineSearchResult result = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt.kkt);
  // x = 1.5 would pass the theta test (0.5 <= 0.99999) but the filter
  // rejects it; x = 0.75 (theta 0.25) is accepted.
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.alphaP, 0.5);
  EXPECT_EQ(result.trials, 2);
  EXPECT_EQ(search.rejections(), 1);
  EXPECT_EQ(search.filter().phiEntries.size(), 2u);

  // On the fourth such search the filter had rejected a point and
  // thetaMax > theta_t / 10: thetaMax shrinks to 0.05.
  search.setRejections(3);
  const LineSearchResult fourth = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt.kkt);
  EXPECT_EQ(fourth.alphaP, 0.5);
  EXPECT_EQ(search.filter().thetaMax, 0.05);
  EXPECT_EQ(search.filter().thetaEntries, Values{0.05});
  EXPECT_EQ(search.rejections(), 0);
}

// From the feasible x = 1 along the ascent dx = 0.5 nothing is ever
// accepted: all 21 trials 1, 1/2, ..., 2^-20 (all above alpha_min =
// 5e-7) are evaluated and the search reports too many trials with the last
// pair.
TEST(IpmLineSearchTest, FilterExhaustsItsTrials) {
  FunctionModel model(squareOnLine());
  const Iterate it = iterateAt(model, {1.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = 0.5;
  model.objectivePoints.clear();
  const LineSearchResult result = runSearch(search, model, d, {1.0, 0.25}, it, 0.1, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchTooManyTrials);
  EXPECT_EQ(result.trials, 21);
  EXPECT_EQ(result.alphaP, std::ldexp(1.0, -20));
  EXPECT_EQ(result.alphaD, 0.25);
  EXPECT_EQ(result.corrections, 1);
  ASSERT_EQ(model.objectivePoints.size(), 21u);
  for (int k = 0; k < 21; ++k) EXPECT_EQ(model.objectivePoints[k][0], 1.0 + 0.5 * std::ldexp(1.0, -k)) << k;
  EXPECT_EQ(search.rejections(), 1);
  EXPECT_EQ(search.filter().phiEntries.size(), 1u);
}

// Below alpha_min the search stops and returns the short step as accepted,
// without counting the corrections tried: alpha_P,max = 1e-5 halves below
// alpha_min = 5e-7 at the sixth trial.
TEST(IpmLineSearchTest, FilterStopsBelowTheMinimalStep) {
  FunctionModel model(squareOnLine());
  const Iterate it = iterateAt(model, {1.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = 0.5;
  model.objectivePoints.clear();
  const LineSearchResult result = runSearch(search, model, d, {1e-5, 1.0}, it, 0.1, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.trials, 6);
  EXPECT_EQ(result.alphaP, 1e-5 / 32.0);
  EXPECT_EQ(result.alphaD, 1.0);
  EXPECT_EQ(result.corrections, 0);
  EXPECT_EQ(model.objectivePoints.size(), 5u);
  EXPECT_EQ(kkt.script.solveCalls, 1);
}

// Corrections of a full step rejected in the switching region (min
// (x - 3)^2 from 0 along 6.5: x = 6.5 fails the Armijo test on phi) with a
// scripted correction direction leading to x_s. A correction accepted by
// the Armijo form leaves the filter as it was; one that is never accepted
// (and keeps theta at 0) is tried maxSoc + 1 = 5 times.
TEST(IpmLineSearchTest, FilterCorrectionsInTheSwitchingRegion) {
  struct Case {
    double correctedX;
    std::int32_t status, trials, corrections;
    double alphaP;
  };
  const std::vector<Case> table = {
      {3.0, kLineSearchAcceptedAfterCorrection, 1, 1, kIpmStepFraction},
      {7.0, kLineSearchAccepted, 2, 5, 0.5},
  };
  for (const Case& t : table) {
    SCOPED_TRACE("corrected x " + std::to_string(t.correctedX));
    FunctionModel model(unconstrainedParabola());
    const Iterate it = iterateAt(model, {0.0}, {});
    IpmFilterLineSearch search;
    search.init(IpmIterate{it.x, it.s, it.y});
    search.setRejections(2);
    scripted_kkt::Script script;
    script.solveDirection = directionFor(model);
    script.solveDirection[0] = t.correctedX / kIpmStepFraction;
    scripted_kkt::ScriptedKkt kkt(&script);
    IpmSearchDirection d = directionFor(model);
    d[0] = 6.5;
    const LineSearchResult result = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt);
    EXPECT_EQ(result.status, t.status);
    EXPECT_EQ(result.trials, t.trials);
    EXPECT_EQ(result.corrections, t.corrections);
    EXPECT_EQ(result.alphaP, t.alphaP);
    EXPECT_EQ(script.solveCalls, t.corrections);
    EXPECT_EQ(d[0], t.status == kLineSearchAcceptedAfterCorrection ? script.solveDirection[0] : 6.5);
    EXPECT_EQ(search.filter().phiEntries.size(), 1u);
    EXPECT_EQ(search.rejections(), t.status == kLineSearchAcceptedAfterCorrection ? 0 : 3);
  }
}

// A correction is judged by its own infeasibility, not by that of the
// rejected trial. The full step x = 1 (theta 0) is rejected by the filter
// entry (0.5, 0); the scripted correction leads to x = -0.2 (phi 0.04,
// theta 1.2), which decreases neither measure and must not be taken,
// although the rejected trial's theta would have passed the test. The
// correction's theta 1.2 > 0.5 theta0 ends the corrections; the half step
// x = 0.5 is accepted.
TEST(IpmLineSearchTest, FilterJudgesACorrectionByItsOwnInfeasibility) {
  FunctionModel model(squareOnLine());
  const Iterate it = iterateAt(model, {0.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  search.filter().add(0.5, 0.0);
  scripted_kkt::Script script;
  script.solveDirection = directionFor(model);
  script.solveDirection[0] = -0.2 / kIpmStepFraction;
  scripted_kkt::ScriptedKkt kkt(&script);
  IpmSearchDirection d = directionFor(model);
  d[0] = 1.0;
  model.objectivePoints.clear();
  const LineSearchResult result = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.alphaP, 0.5);
  EXPECT_EQ(result.trials, 2);
  EXPECT_EQ(result.corrections, 1);
  EXPECT_EQ(d[0], 1.0);
  ASSERT_EQ(model.objectivePoints.size(), 3u);
  EXPECT_NEAR(model.objectivePoints[1][0], -0.2, 1e-15);
  EXPECT_EQ(search.rejections(), 1);
}

// Near feasibility with a descent direction the switching condition holds
// and the Armijo test on phi decides; an Armijo acceptance adds nothing to
// the filter. min (x - 3)^2 from 0 along 6: gd = -36; x = 6 gives no
// decrease, x = 3 decreases phi by 9.
TEST(IpmLineSearchTest, FilterArmijoAcceptanceInTheSwitchingRegion) {
  FunctionModel model(unconstrainedParabola());
  const Iterate it = iterateAt(model, {0.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = 6.0;
  model.objectivePoints.clear();
  const LineSearchResult result = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.alphaP, 0.5);
  EXPECT_EQ(result.trials, 2);
  EXPECT_EQ(model.objectivePoints, (std::vector<Values>{{6.0}, {3.0}}));
  EXPECT_EQ(search.filter().phiEntries.size(), 1u);
  EXPECT_EQ(search.rejections(), 1);

  // A first trial accepted by Armijo resets the rejections.
  d[0] = 3.0;
  const LineSearchResult direct = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt.kkt);
  EXPECT_EQ(direct.status, kLineSearchAccepted);
  EXPECT_EQ(direct.alphaP, 1.0);
  EXPECT_EQ(direct.trials, 1);
  EXPECT_EQ(search.rejections(), 0);
  EXPECT_EQ(search.filter().phiEntries.size(), 1u);
}

// A trial where the objective is not a number fails every acceptance test.
TEST(IpmLineSearchTest, FilterRejectsANonFiniteTrial) {
  Problem p = squareOnLine();
  p.objective = [](const Values& x) { return x[0] > 1.5 ? std::nan("") : x[0] * x[0]; };
  FunctionModel model(std::move(p));
  const Iterate it = iterateAt(model, {0.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = 1.8;  // x = 1.8 has theta 0.8 < 1 but no objective value
  const LineSearchResult result = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.alphaP, 0.5);
  EXPECT_EQ(result.trials, 2);
}


// An objective of -inf passes no test either, also in the switching region
// where the Armijo form decides: min (x - 3)^2 from 0 along 6, with the
// objective -inf beyond 5.
TEST(IpmLineSearchTest, FilterRejectsAnInfinitelyLowTrial) {
  Problem p = unconstrainedParabola();
  p.objective = [](const Values& x) { return x[0] > 5.0 ? -kInf : (x[0] - 3.0) * (x[0] - 3.0); };
  FunctionModel model(std::move(p));
  const Iterate it = iterateAt(model, {0.0}, {});
  IpmFilterLineSearch search;
  search.init(IpmIterate{it.x, it.s, it.y});
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = 6.0;
  const LineSearchResult result = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.alphaP, 0.5);
  EXPECT_EQ(result.trials, 2);
}

// --- Armijo line search -----------------------------------------------------

TEST(IpmLineSearchTest, ArmijoStartsWithItsConstants) {
  IpmArmijoLineSearch search;
  EXPECT_EQ(search.maxTrials(), 7);
  EXPECT_EQ(search.minStep(), 1e-5);
  EXPECT_EQ(search.backtrackFactor(), 0.5);
  EXPECT_EQ(search.maxSoc(), 4);
  EXPECT_EQ(search.kappaSoc(), 0.5);
  EXPECT_EQ(search.eta(), 1e-8);
  EXPECT_EQ(search.penalty(), 1e-6);
  EXPECT_EQ(search.initialPenalty(), 1e-6);
  EXPECT_EQ(search.rho(), 0.1);
  EXPECT_EQ(search.failures(), 0);
  // init changes nothing; reset restores the initial penalty.
  search.setPenalty(42.0);
  const IpmIterate none{IpmDecisionsVector(1), IpmSlacksVector(), IpmMultipliersVector()};
  search.init(none);
  EXPECT_EQ(search.penalty(), 42.0);
  search.setInitialPenalty(3.0);
  search.reset(0.5);
  EXPECT_EQ(search.penalty(), 3.0);
}

// min x s.t. x >= 0 at mu = 1 from x = s = 1.1 along dx = ds = -1.1: the
// barrier x - ln x changes by -1.1 a - ln(1 - a) along the step a, and
// D = gd = -1.1 + 1.1 / 1.1 = -0.1. The steps 0.9999 (+7.1), 0.49995
// (+0.143) and 0.249975 (+0.0127) increase it; 0.1249875 decreases it by
// 0.00397 and is accepted. Both steps are shortened.
TEST(IpmLineSearchTest, ArmijoBacktrackingSequenceOnABarrierProblem) {
  FunctionModel model(linearAboveZero());
  const Iterate it = iterateAt(model, {1.1}, {1.1});
  ASSERT_EQ(it.c[0], 0.0);
  IpmArmijoLineSearch search;
  search.setFailures(3);
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = -1.1;                     // dx
  d[d.slacksStart()] = -1.1;       // ds_L
  d[d.lowerMultipliersStart()] = 0.5;
  const double mu = 1.0;
  ASSERT_EQ(barrierSlope(d, it.s, it.g, mu), -1.1 + 1.0);
  const std::array<double, 2> maxAlphas = {0.9999, 0.9999};
  model.objectivePoints.clear();
  const LineSearchResult result = runSearch(search, model, d, maxAlphas, it, mu, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.trials, 4);
  EXPECT_EQ(result.corrections, 0);
  EXPECT_EQ(result.alphaP, 0.9999 * 0.125);
  EXPECT_EQ(result.alphaD, 0.9999 * 0.125);
  EXPECT_EQ(search.failures(), 0);
  EXPECT_EQ(kkt.script.solveCalls, 0);  // no correction: the full step raised phi
  const std::vector<double> steps = {0.9999, 0.9999 * 0.5, 0.9999 * 0.25, 0.9999 * 0.125};
  ASSERT_EQ(model.objectivePoints.size(), steps.size());
  const double phi0 = 1.1 - std::log(1.1);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const double xk = 1.1 - 1.1 * steps[k];
    EXPECT_DOUBLE_EQ(model.objectivePoints[k][0], xk);
    const bool sufficient = (xk - std::log(xk)) - phi0 <= 1e-8 * steps[k] * -0.1;
    EXPECT_EQ(sufficient, k + 1 == steps.size()) << "trial " << k;
  }
}

// The same sequence when the objective is -inf below 0.5: the full step
// (x = 1.1e-4) has merit -inf and is not accepted.
TEST(IpmLineSearchTest, ArmijoRejectsAnInfinitelyLowTrial) {
  Problem p = linearAboveZero();
  p.objective = [](const Values& x) { return x[0] < 0.5 ? -kInf : x[0]; };
  FunctionModel model(std::move(p));
  const Iterate it = iterateAt(model, {1.1}, {1.1});
  IpmArmijoLineSearch search;
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = -1.1;
  d[d.slacksStart()] = -1.1;
  const LineSearchResult result = runSearch(search, model, d, {0.9999, 0.9999}, it, 1.0, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.trials, 4);
  EXPECT_EQ(result.alphaP, 0.9999 * 0.125);
}

// Repeated searches along the primal Newton direction of the barrier
// x - mu ln x reach its minimiser x = mu.
TEST(IpmLineSearchTest, ArmijoStepsReachTheBarrierMinimiser) {
  FunctionModel model(linearAboveZero());
  const double mu = 0.25;
  double x = 3.0;
  IpmArmijoLineSearch search;
  FailingKkt kkt;
  for (int iteration = 0; iteration < 40; ++iteration) {
    const Iterate it = iterateAt(model, {x}, {x});
    IpmSearchDirection d = directionFor(model);
    const double step = -(1.0 - mu / x) * x * x / mu;  // -phi' / phi''
    d[0] = step;
    d[d.slacksStart()] = step;
    const std::array<double, 2> maxAlphas = {kIpmStepFraction * it.s.maxStep(d), 1.0};
    const LineSearchResult result = runSearch(search, model, d, maxAlphas, it, mu, kkt.kkt);
    ASSERT_EQ(result.status, kLineSearchAccepted) << "iteration " << iteration << " x " << x;
    const double next = x + result.alphaP * d[0];
    EXPECT_LE(next - mu * std::log(next), x - mu * std::log(x) + 1e-15) << "iteration " << iteration;
    x = next;
  }
  EXPECT_NEAR(x, mu, 1e-12);
}

// Along an ascent direction nothing is accepted: the search tries the
// maximal pair and then b, b/2, b/4, ... times it, at most maxTrials + 1
// points, both steps shortened alike; a failed search returns (0, 0).
TEST(IpmLineSearchTest, ArmijoTriesAtMostEightPoints) {
  struct Case {
    double backtrackFactor;
    double minStep;
    std::int32_t maxTrials;
    std::vector<double> steps;
    std::int32_t status;
    std::int32_t trials;
  };
  const std::vector<Case> table = {
      {0.5, 1e-5, 7, {1, 0.5, 0.25, 0.125, 0.0625, 0.03125, 0.015625, 0.0078125}, kLineSearchTooManyTrials, 8},
      {0.3, 1e-5, 7, {1, 0.3, 0.15, 0.075, 0.0375, 0.01875, 0.009375, 0.0046875}, kLineSearchTooManyTrials, 8},
      {0.5, 0.1, 7, {1, 0.5, 0.25, 0.125}, kLineSearchRejected, 5},
      {0.5, 1e-5, 2, {1, 0.5, 0.25}, kLineSearchTooManyTrials, 3},
      {0.5, 0.2, 2, {1, 0.5, 0.25}, kLineSearchTooManyTrials, 3},
      {0.5, 0.3, 2, {1, 0.5}, kLineSearchTooManyTrials, 3},  // too short at k = 3 > maxTrials
      {0.5, 0.3, 3, {1, 0.5}, kLineSearchRejected, 3},
  };
  for (const Case& t : table) {
    SCOPED_TRACE("backtrackFactor " + std::to_string(t.backtrackFactor) + " minStep " + std::to_string(t.minStep) +
                 " maxTrials " + std::to_string(t.maxTrials));
    FunctionModel model(linearAboveZero());
    const Iterate it = iterateAt(model, {2.0}, {2.0});
    IpmArmijoLineSearch search;
    search.setBacktrackFactor(t.backtrackFactor);
    search.setMinStep(t.minStep);
    search.setMaxTrials(t.maxTrials);
    FailingKkt kkt;
    for (std::int32_t round = 1; round <= 2; ++round) {
      IpmSearchDirection d = directionFor(model);
      d[0] = 1.0;
      d[d.slacksStart()] = 1.0;
      model.objectivePoints.clear();
      const LineSearchResult result = runSearch(search, model, d, {1.0, 0.8}, it, 1.0, kkt.kkt);
      EXPECT_EQ(result.status, t.status);
      EXPECT_EQ(result.trials, t.trials);
      EXPECT_EQ(result.alphaP, 0.0);
      EXPECT_EQ(result.alphaD, 0.0);
      EXPECT_EQ(search.failures(), round);
      ASSERT_EQ(model.objectivePoints.size(), t.steps.size());
      for (std::size_t k = 0; k < t.steps.size(); ++k)
        EXPECT_DOUBLE_EQ(model.objectivePoints[k][0], 2.0 + t.steps[k]) << "trial " << k;
    }
    EXPECT_EQ(kkt.script.solveCalls, 0);
  }
}

// A slack below its row is lifted onto it: min x s.t. x - 2 <= 0 from
// x = 0, s = 2 along dx = -1, ds = 0. The trial's residual -alpha is reset
// to 0 with s_t = 2 + alpha, and ds becomes 1 so that the caller's step
// lands on the lifted slack.
TEST(IpmLineSearchTest, ArmijoResetsSlacksBelowTheirRows) {
  Problem p;
  p.nbInequalities = 1;
  p.lower = {-kInf};
  p.upper = {kInf};
  p.objective = [](const Values& x) { return x[0]; };
  p.gradient = [](const Values&) { return Values{1.0}; };
  p.rows = [](const Values& x) { return Values{x[0] - 2.0}; };
  p.jacobian = [](const Values&, SparseTripletMatrix& J) { J.add(0, 0, 1.0); };
  FunctionModel model(std::move(p));
  const Iterate it = iterateAt(model, {0.0}, {2.0}, {0.0});
  ASSERT_EQ(it.c[0], 0.0);
  IpmArmijoLineSearch search;
  FailingKkt kkt;
  IpmSearchDirection d = directionFor(model);
  d[0] = -1.0;
  const LineSearchResult result = runSearch(search, model, d, {0.5, 0.5}, it, 0.1, kkt.kkt);
  EXPECT_EQ(result.status, kLineSearchAccepted);
  EXPECT_EQ(result.alphaP, 0.5);
  EXPECT_EQ(d[d.slacksStart()], 1.0);
  const IpmIterate next = takeStep(it.x, it.s, it.y, d, result.alphaP, result.alphaD);
  IpmMultipliersVector c = model.makeMultipliers();
  model.constraintValues(next.x, next.s, &c);
  EXPECT_EQ(next.s[0], 2.5);
  EXPECT_EQ(c[0], 0.0);
}

// Corrections of the Armijo search: min -x s.t. x - 1 = 0 from x = 1 along
// dx = 1 with penalty 10: the full step lowers phi but raises the merit,
// so corrections are tried; the scripted correction leads to x_s. No point
// x != 1 lowers -x + 10 |x - 1| below -1, so the corrections fail: they go
// on while theta_s <= 0.5 theta_t = 0.5 (at most maxSoc of them), and each
// removes the residuals alpha_soc c_soc + c_s.
TEST(IpmLineSearchTest, ArmijoCorrectionLimits) {
  struct Case {
    double correctedX;
    std::int32_t maxSoc, corrections;
  };
  const std::vector<Case> table = {{1.2, 4, 4}, {1.2, 2, 2}, {1.6, 4, 1}, {1.2, 0, 0}};
  for (const Case& t : table) {
    SCOPED_TRACE("corrected x " + std::to_string(t.correctedX) + " maxSoc " + std::to_string(t.maxSoc));
    Problem p;
    p.nbEqualities = 1;
    p.lower = {-kInf};
    p.upper = {kInf};
    p.objective = [](const Values& x) { return -x[0]; };
    p.gradient = [](const Values&) { return Values{-1.0}; };
    p.rows = [](const Values& x) { return Values{x[0] - 1.0}; };
    p.jacobian = [](const Values&, SparseTripletMatrix& J) { J.add(0, 0, 1.0); };
    FunctionModel model(std::move(p));
    const Iterate it = iterateAt(model, {1.0}, {});
    IpmArmijoLineSearch search;
    search.setPenalty(10.0);
    search.setMaxSoc(t.maxSoc);
    scripted_kkt::Script script;
    script.solveDirection = directionFor(model);
    script.solveDirection[0] = (t.correctedX - 1.0) / kIpmStepFraction;
    scripted_kkt::ScriptedKkt kkt(&script);
    IpmSearchDirection d = directionFor(model);
    d[0] = 1.0;
    const LineSearchResult result = runSearch(search, model, d, {1.0, 1.0}, it, 0.1, kkt);
    EXPECT_EQ(result.status, kLineSearchTooManyTrials);
    EXPECT_EQ(result.trials, 8);
    EXPECT_EQ(result.corrections, t.corrections);
    EXPECT_EQ(script.solveCalls, t.corrections);
    EXPECT_EQ(search.failures(), 1);
    EXPECT_EQ(d[0], 1.0);
    if (t.corrections > 0) {
      double cSoc = 1.0;  // 1 * c + c_t = 0 + 1
      for (std::int32_t k = 1; k < t.corrections; ++k) cSoc = kIpmStepFraction * cSoc + (t.correctedX - 1.0);
      ASSERT_EQ(script.solveC.size(), 1u);
      EXPECT_NEAR(script.solveC[0], cSoc, 1e-15);
    }
  }
}

// The penalty update on one variable with a lower bound (slack s_L, bound
// multiplier z_L) and one equality row: q = h dx^2 + z ds^2 / s,
// gd = g dx - mu ds / s, theta = |c_E|, rho = 0.5 so t = (sigma q / 2 + gd)
// / (theta / 2) is exact.
TEST(IpmLineSearchTest, ArmijoPenaltyUpdate) {
  struct Case {
    const char* name;
    double h, dx, ds, z, s, g, mu, cE;
    double penaltyBefore, penaltyAfter;
  };
  const std::vector<Case> table = {
      // q = 2 + 1 = 3, gd = 1 - 0.5 = 0.5, theta = 2: t = 2.
      {"below t", 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 2.0, 1e-6, 3.0},
      {"at t: jumps to t + 1", 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, -2.0, 2.0, 3.0},
      {"above t: unchanged", 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 2.0, 2.5, 2.5},
      // q = -4 + 1 = -3 <= 0: sigma = 0, t = 0.5 / 1 = 0.5.
      {"no curvature term", -4.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 2.0, 0.25, 1.5},
      // q = 0 + 2 * 4 / 2 = 4, gd = 0 - 1 * 2 / 2 = -1: t = 1 / 0.5 = 2.
      {"slack terms only", 3.0, 0.0, 2.0, 2.0, 2.0, 5.0, 1.0, 1.0, 1.0, 3.0},
      // gd = -10 + 0.5, q = 3: t = (1.5 - 9.5) / 1 < 0.
      {"negative t", 2.0, 1.0, 1.0, 1.0, 1.0, -10.0, 0.5, 2.0, 1e-6, 1e-6},
      {"feasible: unchanged", 2.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.5, 1e-8, 1e-6, 1e-6},
  };
  for (const Case& t : table) {
    IpmArmijoLineSearch search;
    search.setRho(0.5);
    search.setPenalty(t.penaltyBefore);
    IpmHessianMatrix H(1);
    H.entries().add(0, 0, t.h);
    IpmDecisionsVector g(1);
    g[0] = t.g;
    IpmSlacksVector s(0, 1, 0);
    s[0] = t.s;
    IpmMultipliersVector y(1, 0, 1, 0), c(1, 0, 1, 0);
    y[0] = 100.0;  // the equality multiplier does not count
    y[1] = t.z;
    c[0] = t.cE;
    IpmSearchDirection d(1, 1, 0, 1, 0);
    d[0] = t.dx;
    d[d.slacksStart()] = t.ds;
    search.updatePenalty(H, g, s, y, c, d, t.mu);
    EXPECT_EQ(search.penalty(), t.penaltyAfter) << t.name;
  }
}


// --- second-order corrections on the unit circle ----------------------------

// min objectiveWeight * (x1^2 + x2^2 - 1) - x1 subject to x1^2 + x2^2 = 1,
// solved at (1, 0) with y = (1 - 2 objectiveWeight) / 2 (Lagrangian
// f + y g). From a point on the circle the Newton step is tangent to it:
// it leaves the circle, and with objectiveWeight 2 it raises the objective
// as well (the Maratos effect).
Problem circle(double objectiveWeight) {
  Problem p;
  p.nbEqualities = 1;
  p.lower = {-kInf, -kInf};
  p.upper = {kInf, kInf};
  p.objective = [w = objectiveWeight](const Values& x) { return w * (x[0] * x[0] + x[1] * x[1] - 1.0) - x[0]; };
  p.gradient = [w = objectiveWeight](const Values& x) { return Values{2.0 * w * x[0] - 1.0, 2.0 * w * x[1]}; };
  p.rows = [](const Values& x) { return Values{x[0] * x[0] + x[1] * x[1] - 1.0}; };
  p.jacobian = [](const Values& x, SparseTripletMatrix& J) {
    J.add(0, 0, 2.0 * x[0]);
    J.add(0, 1, 2.0 * x[1]);
  };
  p.hessian = [w = objectiveWeight](const Values&, const Values& y, SparseTripletMatrix& H) {
    H.add(0, 0, 2.0 * w + 2.0 * y[0]);
    H.add(1, 1, 2.0 * w + 2.0 * y[0]);
  };
  return p;
}

struct CircleSetup {
  FunctionModel model;
  Iterate it;
  IpmAugmentedSystem kkt;
  IpmSearchDirection newton;
  std::array<double, 2> maxAlphas{0.0, 0.0};

  CircleSetup(double objectiveWeight, double angle)
      : model(circle(objectiveWeight)),
        it(iterateAt(model, {std::cos(angle), std::sin(angle)}, {}, {(1.0 - 2.0 * objectiveWeight) / 2.0})),
        newton(directionFor(model)) {
    IpmRegularization regularization;
    IpmStatistics statistics;
    const KKTSolveOptions options;
    const KKTFactorizeResult factorized = kkt.factorize(it.x, it.s, it.y, *it.H, it.J, regularization,
                                                        model.lowerIndices(), model.upperIndices(), options, statistics);
    EXPECT_EQ(factorized.status, 0);
    const KKTSolveResult solved = kkt.solve(0.1, it.x, it.s, it.y, it.r, it.c, model.lowerBounds(),
                                            model.upperBounds(), model.lowerIndices(), model.upperIndices(), newton,
                                            options, statistics);
    EXPECT_EQ(solved.status, 0);
    maxAlphas = {kIpmStepFraction * it.s.maxStep(newton), kIpmStepFraction * it.y.maxStep(newton)};
  }
};

TEST(IpmLineSearchTest, FilterSecondOrderCorrectionOvercomesTheMaratosEffect) {
  const double w = 2.0;
  CircleSetup setup(w, 0.3);
  const Problem p = circle(w);
  const IpmSearchDirection& dn = setup.newton;
  ASSERT_EQ(setup.maxAlphas[0], kIpmStepFraction);
  ASSERT_NEAR(setup.it.c[0], 0.0, 1e-15);
  // The Newton step is tangent and worsens both measures.
  const Values full = {setup.it.x[0] + kIpmStepFraction * dn[0], setup.it.x[1] + kIpmStepFraction * dn[1]};
  ASSERT_NEAR(dn[0] * setup.it.x[0] + dn[1] * setup.it.x[1], 0.0, 1e-9);
  ASSERT_GT(p.objective(full), setup.it.f);
  ASSERT_GT(std::fabs(p.rows(full)[0]), std::fabs(setup.it.c[0]) + 0.05);

  IpmFilterLineSearch search;
  search.init(IpmIterate{setup.it.x, setup.it.s, setup.it.y});
  IpmSearchDirection d = dn;
  const LineSearchResult result = runSearch(search, setup.model, d, setup.maxAlphas, setup.it, 0.1, setup.kkt);
  EXPECT_EQ(result.status, kLineSearchAcceptedAfterCorrection);
  EXPECT_EQ(result.trials, 1);
  EXPECT_GE(result.corrections, 1);
  EXPECT_EQ(result.alphaP, kIpmStepFraction);
  EXPECT_EQ(result.alphaD, kIpmStepFraction);
  EXPECT_NE(d.values(), dn.values());
  // The corrected point is nearly on the circle, has a lower objective and
  // is much nearer the solution than the start.
  const Values x = {setup.it.x[0] + result.alphaP * d[0], setup.it.x[1] + result.alphaP * d[1]};
  EXPECT_LT(p.objective(x), setup.it.f);
  EXPECT_LT(std::fabs(p.rows(x)[0]), 0.5 * std::fabs(p.rows(full)[0]));
  const double before = std::hypot(setup.it.x[0] - 1.0, setup.it.x[1]);
  EXPECT_LT(std::hypot(x[0] - 1.0, x[1]), 0.2 * before);
  // A filter acceptance (not by Armijo) records the start.
  EXPECT_EQ(search.filter().phiEntries.size(), 2u);
  EXPECT_EQ(search.rejections(), 0);
}

TEST(IpmLineSearchTest, ArmijoSecondOrderCorrectionOnTheCircle) {
  // min -x1 on the circle: the tangent step lowers the objective by about
  // sin^2, and raises ||c|| by as much, which a penalty of 10 refuses.
  const double w = 0.0;
  CircleSetup setup(w, 0.3);
  const Problem p = circle(w);
  const IpmSearchDirection& dn = setup.newton;
  IpmArmijoLineSearch search;
  search.setPenalty(10.0);
  search.setFailures(2);
  IpmSearchDirection d = dn;
  const LineSearchResult result = runSearch(search, setup.model, d, setup.maxAlphas, setup.it, 0.1, setup.kkt);
  EXPECT_EQ(result.status, kLineSearchAcceptedAfterCorrection);
  EXPECT_EQ(result.trials, 1);
  EXPECT_EQ(result.corrections, 1);
  EXPECT_EQ(result.alphaP, kIpmStepFraction);
  EXPECT_EQ(result.alphaD, kIpmStepFraction);
  EXPECT_EQ(search.failures(), 0);
  EXPECT_NE(d.values(), dn.values());
  const auto merit = [&](const Values& x) { return p.objective(x) + 10.0 * std::fabs(p.rows(x)[0]); };
  const Values start = {setup.it.x[0], setup.it.x[1]};
  const Values full = {start[0] + kIpmStepFraction * dn[0], start[1] + kIpmStepFraction * dn[1]};
  const Values x = {start[0] + result.alphaP * d[0], start[1] + result.alphaP * d[1]};
  EXPECT_GT(merit(full), merit(start));
  EXPECT_LT(merit(x), merit(start));
  EXPECT_LT(std::hypot(x[0] - 1.0, x[1]), 0.2 * std::hypot(start[0] - 1.0, start[1]));

  // With the corrections switched off the search backtracks instead.
  IpmArmijoLineSearch plain;
  plain.setPenalty(10.0);
  plain.setMaxSoc(0);
  IpmSearchDirection d2 = dn;
  const LineSearchResult backtracked = runSearch(plain, setup.model, d2, setup.maxAlphas, setup.it, 0.1, setup.kkt);
  EXPECT_EQ(backtracked.status, kLineSearchAccepted);
  EXPECT_GT(backtracked.trials, 1);
  EXPECT_EQ(backtracked.corrections, 0);
  EXPECT_EQ(d2.values(), dn.values());
}


// --- repeated steps at a fixed barrier parameter on convex QPs ---------------

using random_qp::RandomQp;
using random_qp::RandomQpShape;

using Dense = std::vector<Values>;

// Solves M z = b by Gaussian elimination with partial pivoting.
Values solveDense(Dense m, Values b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::fabs(m[i][k]) > std::fabs(m[pivot][k])) pivot = i;
    std::swap(m[k], m[pivot]);
    std::swap(b[k], b[pivot]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double factor = m[i][k] / m[k][k];
      for (std::size_t j = k; j < n; ++j) m[i][j] -= factor * m[k][j];
      b[i] -= factor * b[k];
    }
  }
  Values z(n);
  for (std::size_t k = n; k-- > 0;) {
    double sum = b[k];
    for (std::size_t j = k + 1; j < n; ++j) sum -= m[k][j] * z[j];
    z[k] = sum / m[k][k];
  }
  return z;
}

// The primal barrier problem of a QP: min f(x) - mu (sum ln(b_I - A_I x)
// + sum ln(x - l) + sum ln(u - x)) subject to A_E x = b_E.
struct BarrierProblem {
  const RandomQp& qp;
  double mu;
  Dense q;  // the full symmetric Q
  Dense a;  // the rows of A

  BarrierProblem(const RandomQp& instance, double barrier)
      : qp(instance),
        mu(barrier),
        q(instance.n, Values(instance.n, 0.0)),
        a(instance.rowCount(), Values(instance.n, 0.0)) {
    for (std::size_t e = 0; e < qp.q.entryCount(); ++e) {
      q[qp.q.rows[e]][qp.q.cols[e]] += qp.q.values[e];
      if (qp.q.rows[e] != qp.q.cols[e]) q[qp.q.cols[e]][qp.q.rows[e]] += qp.q.values[e];
    }
    for (std::size_t e = 0; e < qp.a.entryCount(); ++e) a[qp.a.rows[e]][qp.a.cols[e]] += qp.a.values[e];
  }

  // The distances to the inequality rows and the bounds, in that order
  // (bounds as pairs (lower, upper) of each variable where finite), each
  // with its gradient.
  void distances(const Values& x, Values& dist, Dense& grad) const {
    dist.clear();
    grad.clear();
    const Values activities = qp.rowActivities(x);
    for (std::int32_t i = qp.equalities; i < qp.rowCount(); ++i) {
      dist.push_back(qp.b[i] - activities[i]);
      Values gi(qp.n);
      for (std::int32_t j = 0; j < qp.n; ++j) gi[j] = -a[i][j];
      grad.push_back(gi);
    }
    for (std::int32_t j = 0; j < qp.n; ++j) {
      if (std::isfinite(qp.lower[j])) {
        dist.push_back(x[j] - qp.lower[j]);
        Values gj(qp.n, 0.0);
        gj[j] = 1.0;
        grad.push_back(gj);
      }
      if (std::isfinite(qp.upper[j])) {
        dist.push_back(qp.upper[j] - x[j]);
        Values gj(qp.n, 0.0);
        gj[j] = -1.0;
        grad.push_back(gj);
      }
    }
  }

  // +inf outside the interior.
  double value(const Values& x) const {
    Values dist;
    Dense grad;
    distances(x, dist, grad);
    double v = qp.objective(x);
    for (double t : dist) {
      if (!(t > 0.0)) return kInf;
      v -= mu * std::log(t);
    }
    return v;
  }

  // Damped Newton from a strictly feasible x; returns the minimiser.
  Values minimise(Values x) const {
    const std::int32_t n = qp.n, mE = qp.equalities;
    for (int iteration = 0; iteration < 200; ++iteration) {
      Values dist;
      Dense grad;
      distances(x, dist, grad);
      Values gradient(n);
      Dense hessian = q;
      for (std::int32_t i = 0; i < n; ++i) {
        gradient[i] = qp.c[i];
        for (std::int32_t j = 0; j < n; ++j) gradient[i] += q[i][j] * x[j];
      }
      for (std::size_t k = 0; k < dist.size(); ++k)
        for (std::int32_t i = 0; i < n; ++i) {
          gradient[i] -= mu * grad[k][i] / dist[k];
          for (std::int32_t j = 0; j < n; ++j) hessian[i][j] += mu * grad[k][i] * grad[k][j] / (dist[k] * dist[k]);
        }
      Dense m(n + mE, Values(n + mE, 0.0));
      Values rhs(n + mE, 0.0);
      const Values activities = qp.rowActivities(x);
      for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t j = 0; j < n; ++j) m[i][j] = hessian[i][j];
        rhs[i] = -gradient[i];
      }
      for (std::int32_t e = 0; e < mE; ++e) {
        for (std::int32_t j = 0; j < n; ++j) m[n + e][j] = m[j][n + e] = a[e][j];
        rhs[n + e] = qp.b[e] - activities[e];
      }
      const Values z = solveDense(m, rhs);
      double slope = 0.0, size = 0.0;
      for (std::int32_t i = 0; i < n; ++i) {
        slope += gradient[i] * z[i];
        size = std::max(size, std::fabs(z[i]));
      }
      if (size < 1e-15) break;
      const double v0 = value(x);
      double step = 1.0;
      Values next(n);
      for (int halving = 0; halving < 60; ++halving, step *= 0.5) {
        for (std::int32_t i = 0; i < n; ++i) next[i] = x[i] + step * z[i];
        if (value(next) <= v0 + 1e-4 * step * slope) break;
      }
      if (!(value(next) <= v0)) break;  // no more progress in double precision
      x = next;
    }
    return x;
  }
};

IpmPresolvedQPModel modelOf(const RandomQp& qp) {
  return IpmPresolvedQPModel(qp.q, qp.c, qp.constant, qp.a, qp.b, qp.equalities, qp.inequalities, qp.lower, qp.upper);
}

// Runs primal-dual Newton steps at barrier parameter mu from the instance's
// interior point (slacks on their rows, bound multipliers mu / s), each
// step's length chosen by the search. Checks that the barrier merit never
// increases and returns the last x; counts in shortened the steps (before
// the direction vanishes) the search cut below the maximal primal step.
Values runFixedBarrier(const RandomQp& qp, IpmLineSearch& search, IpmArmijoLineSearch* armijo, double mu,
                       int iterations, std::string& failure, int& shortened) {
  const IpmPresolvedQPModel model = modelOf(qp);
  IpmIterate it{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
  for (std::int32_t j = 0; j < qp.n; ++j) it.x[j] = qp.interior[j];
  {
    IpmMultipliersVector c = model.makeMultipliers();
    IpmSlacksVector zero = model.makeSlacks();
    model.constraintValues(it.x, zero, &c);
    for (std::uint64_t k = 0; k < it.s.size(); ++k) {
      it.s[k] = -c[c.inequalityStart() + k];
      it.y[it.y.inequalityStart() + k] = mu / it.s[k];
    }
  }
  search.init(it);
  const auto& L = model.lowerIndices();
  const auto& U = model.upperIndices();
  IpmHessianMatrix H(model.nbVariables());
  SparseTripletMatrix J;
  J.nbRows = qp.rowCount();
  J.nbCols = qp.n;
  IpmAugmentedSystem kkt;
  IpmRegularization regularization;
  IpmStatistics statistics;
  double previous = kInf;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    double f = 0.0;
    IpmMultipliersVector c = model.makeMultipliers();
    IpmDecisionsVector g = model.makeDecisions();
    if (model.evaluate(it.x, it.s, it.y, &f, c, g, &J, &H.entries(), statistics) != kIpmEvaluationOk) {
      failure = "evaluation failed";
      break;
    }
    const double phi = barrierValue(f, it.s, mu);
    if (phi > previous + 1e-12 * (1.0 + std::fabs(previous))) {
      std::ostringstream out;
      out << "the barrier merit rose from " << previous << " to " << phi << " at iteration " << iteration;
      failure = out.str();
      break;
    }
    previous = phi;
    const IpmDecisionsVector r = lagrangianGradient(g, J, it.y, L, U);
    KKTSolveOptions options;
    options.checkInertia = true;
    if (kkt.factorize(it.x, it.s, it.y, H, J, regularization, L, U, options, statistics).status != 0) {
      failure = "factorization failed";
      break;
    }
    IpmSearchDirection d;
    options.checkResidual = true;
    options.residualTolerance = 1e-3;
    if (kkt.solve(mu, it.x, it.s, it.y, r, c, model.lowerBounds(), model.upperBounds(), L, U, d, options, statistics)
            .status != 0) {
      failure = "solve failed";
      break;
    }
    if (armijo != nullptr) armijo->updatePenalty(H, g, it.s, it.y, c, d, mu);
    const std::array<double, 2> maxAlphas = {kIpmStepFraction * it.s.maxStep(d), kIpmStepFraction * it.y.maxStep(d)};
    const LineSearchResult result =
        search.search(model, d, maxAlphas, it.x, it.s, it.y, mu, f, g, c, r, kkt, statistics);
    if (result.alphaP < maxAlphas[0] && d.maxNorm() > 1e-6) ++shortened;
    it = takeStep(it.x, it.s, it.y, d, result.alphaP, result.alphaD);
  }
  return it.x.values();
}

TEST(IpmLineSearchTest, FixedBarrierStepsReachTheBarrierMinimiserOnRandomQps) {
  const double mu = 0.1;
  const std::vector<RandomQpShape> shapes = {{2, 0, 1, 1.0}, {3, 1, 2, 0.7}, {5, 2, 3, 0.5}, {6, 0, 4, 0.5},
                                             {8, 3, 4, 0.4}};
  int instances = 0, farStarts = 0;
  std::array<int, 2> shortened = {0, 0};
  for (std::uint64_t seed = 11; seed < 14; ++seed) {
    for (const RandomQpShape& shape : shapes) {
      const RandomQp qp = random_qp::randomConvexQp(seed * 100 + static_cast<std::uint64_t>(shape.n), shape);
      ASSERT_EQ(qp.interior.size(), static_cast<std::size_t>(qp.n));
      const BarrierProblem barrier(qp, mu);
      const Values best = barrier.minimise(qp.interior);
      double scale = 1.0, initialDistance = 0.0;
      for (std::int32_t j = 0; j < qp.n; ++j) {
        scale = std::max(scale, std::fabs(best[j]));
        initialDistance = std::max(initialDistance, std::fabs(qp.interior[j] - best[j]));
      }
      if (initialDistance > 0.1 * scale) ++farStarts;
      for (int kind = 0; kind < 2; ++kind) {
        IpmFilterLineSearch filter;
        IpmArmijoLineSearch armijo;
        std::string failure;
        const Values x = kind == 0 ? runFixedBarrier(qp, filter, nullptr, mu, 80, failure, shortened[kind])
                                   : runFixedBarrier(qp, armijo, &armijo, mu, 80, failure, shortened[kind]);
        const char* name = kind == 0 ? "filter" : "Armijo";
        EXPECT_TRUE(failure.empty()) << name << ": " << failure << "\n" << qp.describe();
        double distance = 0.0;
        for (std::int32_t j = 0; j < qp.n; ++j) distance = std::max(distance, std::fabs(x[j] - best[j]));
        EXPECT_LE(distance, 1e-7 * scale) << name << " search on " << qp.label << "\n" << qp.describe();
        EXPECT_NEAR(barrier.value(x), barrier.value(best), 1e-9 * (1.0 + std::fabs(barrier.value(best))))
            << name << " search on " << qp.label;
      }
      ++instances;
    }
  }
  EXPECT_EQ(instances, 15);
  // The steps had a way to go, and the searches had to cut some of them.
  EXPECT_GE(farStarts, 10);
  EXPECT_GT(shortened[0], 0);
  EXPECT_GT(shortened[1], 0);
}

}  // namespace ipm_line_search_test
}  // namespace vorlan
