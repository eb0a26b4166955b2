/*
 * Checks the starting points, the step update and the centering parameter of an interior-point
 * method on small quadratic programs with hand-computed answers. The vectors share one block
 * order: slacks run inequality, lower bound, upper bound, and multipliers run the same way behind
 * the equality block, so slack k pairs with multiplier mE + k. The last tests drive
 * commonDefaultInitialPoint with a scripted linear solver, which returns preset statuses and a
 * preset direction and records what it was given. An engine that owns the method supplies the
 * parameters and the trace level, and the trace text is compared in full.
 */
#include "nonlinear/ipm/IpmSolveMethod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmPredictorCorrector.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/ScriptedKkt.h"
#include "nonlinear/ipm/TraceLines.h"

namespace vorlan {
namespace ipm_solve_method_test {

// As a bound this means there is none, and such a bound gets no slack and no multiplier. It also
// serves as the residual of a failed step and as a switched-off tolerance.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

SparseTripletMatrix noEntries() { return SparseTripletMatrix(); }

// Only bounds, no rows.
IpmPresolvedQPModel boxModel(const std::vector<double>& lower, const std::vector<double>& upper) {
  // The variable count comes from lower, so both vectors must have the same length. The two zeros
  // are the numbers of equality and inequality rows.
  return IpmPresolvedQPModel(noEntries(), std::vector<double>(lower.size(), 0.0), 0.0, noEntries(), {}, 0, 0, lower,
                             upper);
}

TEST(IpmSolveMethodTest, BoundsGuessTakesThePointNearestZeroInTheShrunkBox) {
  struct Case {
    double lower, upper, expected;
  };
  // Each side is moved inward by a margin t, then the point closest to zero is taken. For [1, 2]
  // the margin is 0.2, the box becomes [1.2, 1.8] and the guess is 1.2; for [-10, -5] it becomes
  // [-9, -6] and the guess is -6. A side without an opposite bound moves by 1.
  const std::vector<Case> table = {
      {-kInf, kInf, 0.0},   // free
      {2.0, kInf, 3.0},     // max(l + 1, 0)
      {-5.0, kInf, 0.0},
      {-kInf, -3.0, -4.0},  // min(u - 1, 0)
      {-kInf, 4.0, 0.0},
      {1.0, 2.0, 1.2},      // t = 0.2 (u - l)
      {-1.0, 1.0, 0.0},
      {-10.0, -5.0, -6.0},  // t = 1
      {3.0, 3.0 + 1e-9, 3.0 + 2e-10},  // nearly fixed (a fixed one is removed by the presolve)
  };
  std::vector<double> lower, upper;
  for (const Case& t : table) {
    lower.push_back(t.lower);
    upper.push_back(t.upper);
  }
  const IpmPresolvedQPModel model = boxModel(lower, upper);
  const IpmIterate guess = boundsGuess(model);
  ASSERT_EQ(guess.x.size(), table.size());
  for (std::size_t j = 0; j < table.size(); ++j)
    EXPECT_DOUBLE_EQ(guess.x[j], table[j].expected) << "[" << table[j].lower << ", " << table[j].upper << "]";
  // With no equality rows there is one multiplier per slack. The table has six finite lower and
  // six finite upper bounds, hence twelve of each.
  EXPECT_EQ(guess.s.size(), static_cast<std::uint64_t>(model.nbSlacks()));
  EXPECT_EQ(guess.y.size(), static_cast<std::uint64_t>(model.nbSlacks()));
  // The guess settles x only; slacks and multipliers stay zero here, whereas boundsStart fills
  // them.
  for (std::uint64_t k = 0; k < guess.s.size(); ++k) {
    EXPECT_EQ(guess.s[k], 0.0);
    EXPECT_EQ(guess.y[k], 0.0);
  }
}

TEST(IpmSolveMethodTest, BoundsStartFillsSlacksAndMultipliers) {
  // x0 in [1, 2], x1 >= 2, x1 free above; rows: x0 + x1 = 1, x0 - x1 <= 5,
  // -x0 <= -10.
  SparseTripletMatrix a;
  a.add(0, 0, 1.0);
  a.add(0, 1, 1.0);
  a.add(1, 0, 1.0);
  a.add(1, 1, -1.0);
  a.add(2, 0, -1.0);
  // Equality rows come first in the matrix and right-hand side, followed by the inequalities in
  // the form row <= b; that is why the third row is written with its signs flipped.
  const IpmPresolvedQPModel model(noEntries(), {0.0, 0.0}, 0.0, a, {1.0, 5.0, -10.0}, 1, 2, {1.0, 2.0}, {2.0, kInf});
  const IpmIterate start = boundsStart(model);
  // x = (1.2, 3).
  EXPECT_DOUBLE_EQ(start.x[0], 1.2);
  EXPECT_DOUBLE_EQ(start.x[1], 3.0);
  // s_I: row 1 is 1.2 - 3 - 5 = -6.8 -> 6.8; row 2 is -1.2 + 10 = 8.8 -> 1.
  ASSERT_EQ(start.s.size(), 5u);
  // An inequality slack is max(1, b - row). Row 1 holds with room 6.8 and keeps it, while row 2 is
  // violated by 8.8 and falls back to 1, so the slack stays positive even at an infeasible x.
  EXPECT_DOUBLE_EQ(start.s[0], 6.8);
  EXPECT_DOUBLE_EQ(start.s[1], 1.0);
  // s_L = x - l, s_U = u - x.
  EXPECT_DOUBLE_EQ(start.s[2], 0.2);
  EXPECT_DOUBLE_EQ(start.s[3], 1.0);
  EXPECT_DOUBLE_EQ(start.s[4], 0.8);
  // One equality, two inequality, two lower and one upper multiplier. Equality multipliers have no
  // sign restriction and start at 0; the others must be positive and start at 1.
  ASSERT_EQ(start.y.size(), 6u);
  EXPECT_EQ(start.y[0], 0.0);
  for (std::uint64_t k = 1; k < 6; ++k) EXPECT_EQ(start.y[k], 1.0) << "multiplier " << k;
}

// The two step lengths differ, and so do all entries of the direction, so a swapped length or a
// shifted block offset changes the result. Offsets are read from the direction itself, as its
// blocks are not in the order x, s, y.
TEST(IpmSolveMethodTest, TakeStepScalesThePrimalAndDualParts) {
  const std::uint64_t n = 2, mE = 1, mI = 1, nL = 1, nU = 1;
  IpmDecisionsVector x(n);
  IpmSlacksVector s(mI, nL, nU);
  IpmMultipliersVector y(mE, mI, nL, nU);
  IpmSearchDirection d(n, mE, mI, nL, nU);
  for (std::uint64_t j = 0; j < n; ++j) x[j] = 1.0 + static_cast<double>(j);
  for (std::uint64_t k = 0; k < s.size(); ++k) s[k] = 10.0 + static_cast<double>(k);
  for (std::uint64_t k = 0; k < y.size(); ++k) y[k] = 20.0 + static_cast<double>(k);
  for (std::uint64_t k = 0; k < d.size(); ++k) d[k] = static_cast<double>(k + 1);
  const IpmIterate out = takeStep(x, s, y, d, 0.5, 0.25);
  for (std::uint64_t j = 0; j < n; ++j) EXPECT_DOUBLE_EQ(out.x[j], x[j] + 0.5 * d[j]);
  for (std::uint64_t k = 0; k < s.size(); ++k) EXPECT_DOUBLE_EQ(out.s[k], s[k] + 0.5 * d[d.slacksStart() + k]);
  for (std::uint64_t k = 0; k < y.size(); ++k) EXPECT_DOUBLE_EQ(out.y[k], y[k] + 0.25 * d[d.multipliersStart() + k]);
  // The block sizes must survive the step, since later code finds the blocks through them and not
  // through the total length.
  EXPECT_EQ(out.s.nbLowerSlacks(), nL);
  EXPECT_EQ(out.y.nbEqualities(), mE);
}

// A step without a usable point carries its status, an infinite residual that compares worse than
// any finite one, and vectors of length zero. Callers must look at the status before indexing the
// iterate.
TEST(IpmSolveMethodTest, EmptyStepResult) {
  for (std::int32_t status : {2, 3, 4}) {
    const IpmStepResult result = emptyStepResult(status);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.residual, kInf);
    EXPECT_EQ(result.iterate.x.size(), 0u);
    EXPECT_EQ(result.iterate.s.size(), 0u);
    EXPECT_EQ(result.iterate.y.size(), 0u);
  }
}

// One inequality slack s with multiplier w, affine direction (ds, dw).
std::optional<double> centering(double s, double w, double ds, double dw) {
  // The decision vector and its part of the direction only fill the signature; the complementarity
  // here is the single product s * w.
  IpmDecisionsVector x(1);
  IpmSlacksVector slacks(1, 0, 0);
  IpmMultipliersVector y(0, 1, 0, 0);
  IpmSearchDirection p(1, 0, 1, 0, 0);
  slacks[0] = s;
  y[0] = w;
  p[p.slacksStart()] = ds;
  p[p.inequalityMultipliersStart()] = dw;
  return centeringParameter(p, x, slacks, y);
}

TEST(IpmSolveMethodTest, CenteringParameterFloors) {
  struct Case {
    double s, w, ds, dw;
    double sigma;
    const char* why;
  };
  // Sigma is (mu_aff / mu)^3 capped at 1, with a floor chosen by mu: 0.1 above 1000, 0.05 above 10
  // and up to 1000, none at 10 or below. In the first row the full step leads to s = 10 and w = 5,
  // so mu_aff = 50 against mu = 5000 and the cube is 1e-6, which the floor lifts to 0.1. In the
  // fourth row the primal step stops at 0.5, where s = 5 - 0.5 * 10 = 0.
  const std::vector<Case> table = {
      // The affine step reduces the complementarity 100 times: (1/100)^3.
      {100.0, 50.0, -90.0, -45.0, 0.1, "mu 5000: floor 0.1"},
      {10.0, 5.0, -9.0, -4.5, 0.05, "mu 50: floor 0.05"},
      {5.0, 1.0, -4.5, -0.9, 1e-6, "mu 5: no floor"},
      // The affine step reaches the boundary: mu_aff = 0.
      {5.0, 1.0, -10.0, 0.0, 0.0, "mu 5, full affine reduction"},
      {100.0, 50.0, -200.0, 0.0, 0.1, "mu 5000, full affine reduction"},
      // An affine step that raises the complementarity is capped at 1.
      {1.0, 1.0, 1.0, 1.0, 1.0, "growing complementarity"},
      {1000.0, 1.0, 0.0, -0.999, 0.05, "mu exactly 1000 takes the floor 0.05"},
      {10.0, 1.0, -9.0, 0.0, 1e-3, "mu exactly 10 takes no floor"},
  };
  for (const Case& t : table) {
    const std::optional<double> sigma = centering(t.s, t.w, t.ds, t.dw);
    ASSERT_TRUE(sigma.has_value()) << t.why;
    EXPECT_NEAR(*sigma, t.sigma, 1e-15) << t.why;
  }
}

// With no complementarity pairs there is no average to form, so the answer is a defined 0. This
// differs from a pair whose product is 0, which gives no value at all.
TEST(IpmSolveMethodTest, CenteringParameterWithoutSlacksIsZero) {
  IpmDecisionsVector x(3);
  IpmSlacksVector s(0, 0, 0);
  IpmMultipliersVector y(2, 0, 0, 0);
  IpmSearchDirection p(3, 2, 0, 0, 0);
  p[0] = 1.0;
  const std::optional<double> sigma = centeringParameter(p, x, s, y);
  ASSERT_TRUE(sigma.has_value());
  EXPECT_EQ(*sigma, 0.0);
}

TEST(IpmSolveMethodTest, CenteringParameterNotComputable) {
  struct Case {
    double s, w, ds, dw;
    const char* why;
  };
  // The ratio needs a finite, strictly positive mu and a usable mu_aff. An empty optional reports
  // the failure, so a NaN cannot slip into the next right-hand side as a sigma.
  const std::vector<Case> table = {
      {0.0, 1.0, 0.0, 0.0, "mu 0"},
      {1.0, -1.0, 0.0, 0.0, "mu negative"},
      {kNaN, 1.0, 0.0, 0.0, "mu NaN"},
      {kInf, 1.0, 0.0, 0.0, "mu infinite"},
      {1.0, 1.0, kNaN, 0.0, "mu_aff NaN"},
  };
  for (const Case& t : table) EXPECT_FALSE(centering(t.s, t.w, t.ds, t.dw).has_value()) << t.why;

  // Two pairs: (1, 1) and (-1, -1) give mu = 1; a dual step of +3 on the
  // second makes its product -2 and mu_aff negative.
  IpmDecisionsVector x(1);
  IpmSlacksVector s(2, 0, 0);
  IpmMultipliersVector y(0, 2, 0, 0);
  IpmSearchDirection p(1, 0, 2, 0, 0);
  s[0] = 1.0;
  s[1] = -1.0;
  y[0] = 1.0;
  y[1] = -1.0;
  // A positive dual step never limits the step length by the ratio test, so the full step is
  // taken: y[1] becomes 2, its product with s[1] is -2 and mu_aff = (1 - 2) / 2 = -0.5. The pair
  // starts with both signs negative just to reach this state with a positive mu.
  p[p.inequalityMultipliersStart() + 1] = 3.0;
  EXPECT_FALSE(centeringParameter(p, x, s, y).has_value());
}

// The pairing of every slack block with its multiplier block, against a
// direct computation.
TEST(IpmSolveMethodTest, CenteringParameterPairsEveryBlock) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> positive(0.1, 3.0), signedUnit(-1.0, 1.0);
  for (int trial = 0; trial < 50; ++trial) {
    // At least one upper bound keeps the pair count above zero, so the averages below are defined;
    // the other blocks may be empty, which shifts the offsets from trial to trial.
    const std::uint64_t mE = rng() % 3, mI = rng() % 3, nL = rng() % 3, nU = 1 + rng() % 3;
    IpmDecisionsVector x(2);
    IpmSlacksVector s(mI, nL, nU);
    IpmMultipliersVector y(mE, mI, nL, nU);
    IpmSearchDirection p(2, mE, mI, nL, nU);
    // Slacks and multipliers stay below 3, so mu is below 9 and no floor applies. That is why the
    // expected value needs only the cube and the cap at 1.
    for (std::uint64_t k = 0; k < s.size(); ++k) s[k] = positive(rng);
    for (std::uint64_t k = 0; k < y.size(); ++k) y[k] = positive(rng);
    // The decision and equality-multiplier parts get non-zero values too, although the direct
    // computation ignores them; reading them by mistake would show up.
    for (std::uint64_t k = 0; k < p.size(); ++k) p[k] = 3.0 * signedUnit(rng);
    double mu = 0.0, aP = 1.0, aD = 1.0;
    const std::uint64_t count = s.size();
    for (std::uint64_t k = 0; k < count; ++k) {
      mu += s[k] * y[mE + k];
      const double ds = p[p.slacksStart() + k], dw = p[p.inequalityMultipliersStart() + k];
      // Ratio test: a falling entry limits the step to the point where it reaches zero. Primal and
      // dual lengths are kept apart, each starting from 1.
      if (ds < 0) aP = std::min(aP, -s[k] / ds);
      if (dw < 0) aD = std::min(aD, -y[mE + k] / dw);
    }
    mu /= static_cast<double>(count);
    double muAff = 0.0;
    for (std::uint64_t k = 0; k < count; ++k)
      muAff += (s[k] + aP * p[p.slacksStart() + k]) * (y[mE + k] + aD * p[p.inequalityMultipliersStart() + k]);
    muAff /= static_cast<double>(count);
    const double expected = std::min(1.0, std::pow(muAff / mu, 3));
    const std::optional<double> sigma = centeringParameter(p, x, s, y);
    ASSERT_TRUE(sigma.has_value()) << "trial " << trial;
    EXPECT_NEAR(*sigma, expected, 1e-12) << "trial " << trial;
  }
}

using trace_lines::Lines;

// A method with an engine as its owner, for the log switch and the trace.
struct OwnedMethod {
  // Member order matters: params and engine are constructed before lines and method, which take
  // the engine's address, and are destroyed after them.
  explicit OwnedMethod(std::int32_t traceLevel)
      : params(kIpmPredictorCorrector, NlpParameters(), 0), lines(&engine), method(&engine) {
    engine.setParams(&params);
    engine.setTraceLevel(traceLevel);
  }
  IpmParams params;
  Ipm engine;
  Lines lines;
  IpmPredictorCorrector method;
};

// Rows x0 + x1 = 1 and x0 - x1 <= 2; x0 in [-1, 2], x1 >= 0.5.
IpmPresolvedQPModel commonModel() {
  // Both lower bounds are finite but only x0 has an upper one, so the model has four slacks (1 + 2
  // + 1) and five multipliers.
  SparseTripletMatrix q, a;
  q.add(0, 0, 1.0);
  a.add(0, 0, 1.0);
  a.add(0, 1, 1.0);
  a.add(1, 0, 1.0);
  a.add(1, 1, -1.0);
  return IpmPresolvedQPModel(q, {1.0, -2.0}, 0.0, a, {1.0, 2.0}, 1, 1, {-1.0, 0.5}, {2.0, kInf});
}

IpmIterate commonGuess(const IpmPresolvedModel& model) {
  IpmIterate guess{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
  guess.x[0] = 0.5;
  guess.x[1] = 1.0;
  // Slacks 0.125, 0.25, 0.375 and 0.5 are distinct and exact in binary, which allows exact
  // comparison later. The multiplier 7 differs from the 0 and 1 that the start point writes, so a
  // value left over from the guess is recognizable.
  for (std::uint64_t k = 0; k < guess.s.size(); ++k) guess.s[k] = 0.125 * static_cast<double>(k + 1);
  for (std::uint64_t k = 0; k < guess.y.size(); ++k) guess.y[k] = 7.0;
  return guess;
}

TEST(IpmSolveMethodTest, MethodWithoutAnEngine) {
  // A null owner is allowed: logging is off and traces are dropped, but asking for parameters
  // throws because there is no record to refer to.
  IpmPredictorCorrector method(nullptr);
  EXPECT_EQ(method.owner(), nullptr);
  EXPECT_FALSE(method.logOn());
  method.trace("dropped");
  try {
    (void)method.params();
    ADD_FAILURE() << "a method without an engine has no parameters";
  } catch (const std::logic_error& e) {
    EXPECT_EQ(std::string(e.what()), "IpmSolveMethod: the method has no engine with a parameter record.");
  }
  OwnedMethod owned(0);
  EXPECT_EQ(&owned.method.params(), &owned.params);
  EXPECT_FALSE(owned.method.logOn());
  // The method asks its engine for the level on each query, so a change after construction takes
  // effect at once.
  owned.engine.setTraceLevel(3);
  EXPECT_TRUE(owned.method.logOn());
  owned.method.trace("line");
  EXPECT_EQ(owned.lines.text(), "line");
}

// One scripted solver outcome with the equality multiplier and the complete trace it must lead to;
// an empty text means that nothing may be logged.
struct CommonCase {
  std::int32_t factorizeStatus, solveStatus;
  double dyE;
  std::int32_t traceLevel;
  double expectedYE;
  std::string text;
};

TEST(IpmSolveMethodTest, CommonDefaultInitialPoint) {
  // The estimate is kept only if its size is below 10000: 9999.5 passes, 10000.0 itself is
  // dropped. A dropped estimate or a failed factorization or solve leaves y_E at 0 and still
  // yields a start point. Trace level 0 changes the text only, not the point.
  const std::vector<CommonCase> table = {
      {0, 0, -3.0, 1, -3.0, ""},
      {0, 0, 9999.5, 1, 9999.5, ""},
      {0, 0, -12345.6789, 1, 0.0, "default initial point: stepNorm = 12345.678900\n"},
      {0, 0, 10000.0, 1, 0.0, "default initial point: stepNorm = 10000.000000\n"},
      {0, 0, -12345.6789, 0, 0.0, ""},
      // A non-finite estimate is dropped like a huge one.
      {0, 0, kNaN, 1, 0.0, "default initial point: stepNorm = inf\n"},
      {2, 0, -3.0, 1, 0.0, "default initial point: solve error\n"},
      {1, 0, -3.0, 1, 0.0, "default initial point: solve error\n"},
      {0, 2, -3.0, 1, 0.0, "default initial point: solve error\n"},
      {0, 2, -3.0, 0, 0.0, ""},
  };
  for (const CommonCase& t : table) {
    const std::string name = "factorize " + std::to_string(t.factorizeStatus) + " solve " +
                             std::to_string(t.solveStatus) + " dy_E " + std::to_string(t.dyE);
    OwnedMethod owned(t.traceLevel);
    const IpmPresolvedQPModel model = commonModel();
    // The solver and the Hessian hold a pointer to the script, so it is declared first and
    // outlives them.
    scripted_kkt::Script script;
    script.factorizeStatus = t.factorizeStatus;
    script.solveStatus = t.solveStatus;
    script.solveDirection = IpmSearchDirection(2, 1, 1, 2, 1);
    // The equality multipliers follow the two decision entries directly in the direction, hence
    // index 2.
    script.solveDirection[2] = t.dyE;
    script.solveDirection[3] = 55.0;  // dy_I is not used
    scripted_kkt::ScriptedKkt kkt(&script);
    scripted_kkt::ScriptedHessian H(2, &script);
    SparseTripletMatrix J;
    IpmStatistics statistics;
    const IpmIterate guess = commonGuess(model);
    const IpmIterate point = commonDefaultInitialPoint(owned.method, model, statistics, guess, H, J, kkt);

    // c at the guess: (0.5, -2.5 + 0.125, -1.5 + 0.25, 1.0 + 0.375, -1.5 + 0.5).
    const std::vector<double> c = {0.5, -2.375, -1.25, -0.125, -1.0};
    EXPECT_EQ(point.x.values(), guess.x.values()) << name;
    ASSERT_EQ(point.s.size(), 4u);
    EXPECT_EQ(point.s[0], 2.375) << name;   // max(1, -c_I)
    EXPECT_EQ(point.s[1], 1.25) << name;    // -c_L
    // For the lower bound of x1, c is 0.5 - 1.0 + 0.375 = -0.125, and the slack is 0.125. The
    // floor of 1 is for inequality slacks only.
    EXPECT_EQ(point.s[2], 0.125) << name;
    EXPECT_EQ(point.s[3], 1.0) << name;     // -c_U
    ASSERT_EQ(point.y.size(), 5u);
    // The system is factorized at y_E = 0, so the step dy_E is itself the multiplier estimate.
    EXPECT_EQ(point.y[0], t.expectedYE) << name;
    for (std::uint64_t k = 1; k < 5; ++k) EXPECT_EQ(point.y[k], 1.0) << name << " multiplier " << k;
    EXPECT_EQ(owned.lines.text(), t.text) << name;

    // A failed factorization is not repeated with a stronger regularization; one attempt decides.
    ASSERT_EQ(script.factorizeCalls, 1);
    // One callback is registered during the factorization and must be gone afterwards, on the
    // failure paths as well.
    EXPECT_EQ(script.callbacksWhileFactorizing, 1u);
    EXPECT_TRUE(kkt.callbacks().empty());
    EXPECT_EQ(script.regularization.deltaW, 1.0);
    EXPECT_EQ(script.regularization.deltaC, 1.0);
    EXPECT_EQ(script.regularization.deltaMin, 1e-13);
    EXPECT_FALSE(script.factorizeOptions.checkInertia);
    EXPECT_FALSE(script.factorizeOptions.checkResidual);
    EXPECT_EQ(script.factorizeOptions.residualTolerance, kInf);
    // Factorized with y_E = 0, y_I = 1, the bound slacks from c and the
    // guess's own s_I and bound multipliers.
    EXPECT_EQ(script.factorizedAt.y.values(), (std::vector<double>{0.0, 1.0, 7.0, 7.0, 7.0}));
    EXPECT_EQ(script.factorizedAt.s.values(), (std::vector<double>{0.125, 1.25, 0.125, 1.0}));
    // Solving is skipped after a failed factorization, as there are no factors to use.
    EXPECT_EQ(script.solveCalls, t.factorizeStatus == 0 ? 1 : 0) << name;
    if (script.solveCalls == 1) {
      EXPECT_EQ(script.solveMu, 0.0);
      // r is the gradient at the guess: c + Q x = (1.5, -2).
      EXPECT_EQ(script.solveR, (std::vector<double>{1.5, -2.0}));
      EXPECT_EQ(script.solveC, c);
    }
  }
}

TEST(IpmSolveMethodTest, CommonDefaultInitialPointInequalitySlacksOfInfiniteRows) {
  // One row 10 x0 <= 0 and no equality row: no multiplier estimate.
  SparseTripletMatrix a;
  a.add(0, 0, 10.0);
  const IpmPresolvedQPModel model(SparseTripletMatrix(), {0.0}, 0.0, a, {0.0}, 0, 1, {-kInf}, {kInf});
  struct Case {
    double x;
    double slack;
  };
  // At x0 = 1e308 the product 10 * x0 overflows to infinity and the floor gives 1. At -1e308 the
  // row is minus infinity, and the infinite slack is replaced by 1 to keep the start finite. At
  // -0.5 the row is -5 and the slack 5; at 0.05 the row is violated and the floor applies.
  for (const Case& t : std::vector<Case>{{1e308, 1.0}, {-1e308, 1.0}, {-0.5, 5.0}, {0.05, 1.0}}) {
    OwnedMethod owned(1);
    scripted_kkt::Script script;
    script.solveDirection = IpmSearchDirection(1, 0, 1, 0, 0);
    scripted_kkt::ScriptedKkt kkt(&script);
    scripted_kkt::ScriptedHessian H(1, &script);
    SparseTripletMatrix J;
    IpmStatistics statistics;
    IpmIterate guess{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
    guess.x[0] = t.x;
    const IpmIterate point = commonDefaultInitialPoint(owned.method, model, statistics, guess, H, J, kkt);
    EXPECT_EQ(point.s[0], t.slack) << "x0 = " << t.x;
    EXPECT_EQ(point.y[0], 1.0);
    // Tracing is on, yet without equality rows there is no estimate to reject and so no message.
    EXPECT_EQ(owned.lines.text(), "");
  }
}

}  // namespace ipm_solve_method_test
}  // namespace vorlan
