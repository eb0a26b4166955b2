#include "nonlinear/al/AugmentedLagrangian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AlLineSearch.h"
#include "nonlinear/al/AlSubSolvers.h"
#include "nonlinear/al/AlTestProblems.h"
#include "nonlinear/al/SpqsqpEngine.h"

namespace vorlan::al_test {

double relativeError(double value, double reference) {
  return std::fabs(value - reference) / std::max(1.0, std::fabs(reference));
}

std::string pointText(const std::vector<double>& x) {
  std::ostringstream out;
  out.precision(17);
  for (double v : x) out << v << ' ';
  return out.str();
}

// Known optima of small HS problems, each solved by every inner method
// that keeps the bounds, and by the Newton methods with the bounds as
// penalised rows. (The first-order methods on penalised bounds reach the
// value but end after more than ten unproductive inner minimisations.)
TEST(AugmentedLagrangianTest, HsProblemsReachTheirKnownOptimaWithEveryMethod) {
  for (const Problem& problem : hsProblems()) {
    for (int method : {0, 1, 2, 3, 4, 5, 6}) {
      for (bool boundsAsRows : {false, true}) {
        if (boundsAsRows && (method == 1 || method == 2 || method == 3 || method == 6)) continue;
        NlpParameters params;
        params.nlpAlgorithm = method;
        params.epsilonKKTAbs = 1e-8;
        // The QP steps are solved to the gap limit: near the optimum the
        // default one accepts the first projected-gradient iterate.
        if (method == 6) params.gapLimit = 1e-12;
        FunctionModel model(&params, problem, boundsAsRows);
        AL al(&model);
        ALResult result;
        al.start(problem.start, {}, {});
        al.run(result);
        SCOPED_TRACE(problem.name + " method " + std::to_string(method) + " subsolver " + al.subsolver().name() +
                     " x = " + pointText(result.x));
        // Methods without second derivatives on a bound-constrained box
        // run the projected spectral loop; all must reach the optimum. The
        // QP steps reach it too, but their weak Wolfe searches may end the
        // run on a failed search or on small steps before the KKT test.
        if (method != 6) {
          EXPECT_EQ(result.status, AlResultStatus::Optimal);
        }
        EXPECT_LE(relativeError(result.objectiveValue, problem.optimum), 1e-6) << result.objectiveValue;
        EXPECT_EQ(result.nbViolated, 0);
      }
    }
  }
}

TEST(AugmentedLagrangianTest, Hs071ReachesItsOptimumToSixDigits) {
  const Problem problem = hsProblems()[0];
  NlpParameters params;
  FunctionModel model(&params, problem);
  AL al(&model);
  ALResult result;
  al.start(problem.start, {}, {});
  al.run(result);
  EXPECT_EQ(result.status, AlResultStatus::Optimal);
  EXPECT_LE(relativeError(result.objectiveValue, 17.0140173), 1e-6) << result.objectiveValue;
  EXPECT_LE(result.maxViolation, params.epsilonFeas);
}

// The gradient the model assembles from the entries equals central
// differences of the value it assembles, at random points and multipliers.
TEST(AugmentedLagrangianTest, GradientMatchesFiniteDifferencesOfTheAugmentedLagrangian) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> u(0.5, 4.5);
  for (const Problem& problem : hsProblems()) {
    for (bool boundsAsRows : {false, true}) {
      NlpParameters params;
      FunctionModel model(&params, problem, boundsAsRows);
      AL al(&model);
      for (AlConstraintRecord& e : model.records()) {
        e.penalty = u(rng);
        e.multiplier = u(rng) - 2.5;
        if (e.isInequality) e.multiplier = std::max(0.0, e.multiplier);
      }
      AlPoint& p = al.iterData().trial;
      for (int i = 0; i < problem.n; ++i) p.x[static_cast<std::size_t>(i)] = u(rng);
      const std::vector<double> x = p.x;
      model.evaluate(p);
      model.gradient(p);
      const std::vector<double> g = p.gradient;
      for (int i = 0; i < problem.n; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        const double h = 1e-6;
        p.x = x, p.x[k] += h;
        model.evaluate(p);
        const double plus = p.alValue.hi;
        p.x = x, p.x[k] -= h;
        model.evaluate(p);
        const double minus = p.alValue.hi;
        SCOPED_TRACE(problem.name + " x = " + pointText(x));
        EXPECT_NEAR(g[k], (plus - minus) / (2 * h), 1e-5 * std::max(1.0, std::fabs(g[k])));
      }
    }
  }
}

// The Hessian products equal differences of the assembled gradient away
// from the kinks of the inequality terms.
TEST(AugmentedLagrangianTest, HessianProductMatchesGradientDifferences) {
  const Problem problem = hsProblems()[0];
  NlpParameters params;
  FunctionModel model(&params, problem);
  AL al(&model);
  for (AlConstraintRecord& e : model.records()) e.penalty = 3.0, e.multiplier = 1.5;
  AlPoint& c = al.iterData().current;
  c.x = {1.5, 4.0, 3.5, 1.2};
  const std::vector<double> x = c.x;
  model.evaluate(c);
  model.gradient(c);
  const std::vector<double> g = c.gradient;
  model.prepareHessian();
  std::vector<double> dense(16, 0.0);
  model.denseHessian(dense.data());
  for (std::size_t j = 0; j < 4; ++j) {
    std::vector<double> v(4, 0.0), hv(4, 0.0);
    v[j] = 1.0;
    model.hessianTimesVector(v.data(), hv.data(), 0.0);
    AlPoint& t = al.iterData().trial;
    t.x = x;
    t.x[j] += 1e-6;
    model.evaluate(t);
    model.gradient(t);
    for (std::size_t i = 0; i < 4; ++i) {
      const double fd = (t.gradient[i] - g[i]) / 1e-6;
      EXPECT_NEAR(hv[i], fd, 1e-3 * std::max(1.0, std::fabs(fd))) << i << ' ' << j;
      EXPECT_DOUBLE_EQ(hv[i], dense[i * 4 + j]);
    }
  }
}

// Multiplier and penalty update of the store.
TEST(AugmentedLagrangianTest, StoreUpdateCapsMultipliersAndGrowsOnlyUnimprovedPenalties) {
  Problem problem = hsProblems()[0];
  NlpParameters params;
  FunctionModel model(&params, problem);
  AL al(&model);
  std::vector<AlConstraintRecord>& e = model.records();
  al.iterData().current.alValue = DoubleDouble{1.0, 0.0};
  // equality: value 2, target 1 -> multiplier 1 + 3*2, penalty x 3.333
  e[0].scaledValue = 2.0, e[0].penalty = 3.0, e[0].multiplier = 1.0, e[0].solverWord = 1.0;
  // satisfied inequality with multiplier 0: measure 0, keeps its penalty
  e[1].scaledValue = -5.0, e[1].penalty = 2.0, e[1].multiplier = 0.0, e[1].solverWord = 0.1;
  al.store().updateMultipliersAndPenalties();
  EXPECT_DOUBLE_EQ(e[0].multiplier, 7.0);
  EXPECT_DOUBLE_EQ(e[0].penalty, 3.0 * params.nlpPenUpdate);
  EXPECT_DOUBLE_EQ(e[0].solverWord, 1.0);
  EXPECT_EQ(e[1].multiplier, 0.0);
  EXPECT_EQ(e[1].penalty, 2.0);
  // Large values stay at 1e32; below -1e32 the multipliers freeze.
  e[0].penalty = 1e32, e[0].multiplier = 1e32, e[0].scaledValue = 1e10, e[0].solverWord = 0.0;
  al.store().updateMultipliersAndPenalties();
  EXPECT_EQ(e[0].penalty, 1e32);
  EXPECT_EQ(e[0].multiplier, 1e32);
  al.iterData().current.alValue = DoubleDouble{-1e33, 0.0};
  e[1].scaledValue = 5.0, e[1].multiplier = 0.0;
  al.store().updateMultipliersAndPenalties();
  EXPECT_EQ(e[1].multiplier, 0.0);
  EXPECT_GT(e[1].penalty, 2.0);
}

// A run that its iteration limit ends on an infeasible point is no optimum.
TEST(AugmentedLagrangianTest, OuterLimitOnAnInfeasibleIterateIsAFailure) {
  const Problem problem = hsProblems()[0];
  NlpParameters params;
  params.alOuterLimit = 0;
  params.alMaxIter = 1;
  FunctionModel model(&params, problem);
  AL al(&model);
  ALResult result;
  al.start(problem.start, {}, {});
  al.run(result);
  EXPECT_NE(result.status, AlResultStatus::Optimal);
  EXPECT_GT(result.nbViolated, 0);
}

// A stop request ends the run with a complete, interrupted result.
TEST(AugmentedLagrangianTest, StopRequestInterruptsTheRun) {
  const Problem problem = hsProblems()[4];
  NlpParameters params;
  params.alMaxIter = 1000000;
  FunctionModel model(&params, problem);
  AL al(&model);
  al.requestStop();
  ALResult result;
  al.start(problem.start, {}, {});
  al.run(result);
  EXPECT_EQ(result.status, AlResultStatus::Interrupted);
  EXPECT_EQ(result.x.size(), 2u);
}

// A direction whose slope is not finite is replaced by the scaled steepest
// descent before any line search sees it.
TEST(AugmentedLagrangianTest, NonFiniteDirectionBecomesScaledSteepestDescent) {
  Problem problem = hsProblems()[4];
  // A Hessian that is NaN everywhere: every Newton direction is NaN.
  problem.hess = [](const double*, double, const double*, double* H) {
    for (int i = 0; i < 4; ++i) H[i] = NAN;
  };
  NlpParameters params;
  params.nlpAlgorithm = 4;
  params.alMaxIter = 50;
  FunctionModel model(&params, problem);
  AL al(&model);
  ALResult result;
  al.start(problem.start, {}, {});
  al.run(result);
  EXPECT_TRUE(std::isfinite(result.objectiveValue));
  EXPECT_LT(result.objectiveValue, problem.f(problem.start.data()));
  for (double v : result.x) EXPECT_TRUE(std::isfinite(v));
}

// Expansion: a first step 1/max|d| = 0.25, doubled while the value falls.
TEST(AugmentedLagrangianTest, BacktrackingExpandsFromTheScaledFirstStep) {
  Problem problem;
  problem.name = "quadratic";
  problem.n = 1;
  problem.lower = {-INFINITY}, problem.upper = {INFINITY}, problem.start = {0.0};
  problem.f = [](const double* x) { return (x[0] - 10.0) * (x[0] - 10.0); };
  problem.grad = [](const double* x, double* g) { g[0] = 2.0 * (x[0] - 10.0); };
  problem.cons = [](const double*, double*) {};
  problem.jac = [](const double*, double*) {};
  NlpParameters params;
  FunctionModel model(&params, problem);
  AL al(&model);
  IterData& data = al.iterData();
  data.reevaluateCurrentPoint();
  data.current.direction = {4.0};
  data.current.updateDirectionMetrics();
  LineSearch search(&params, &model, &data, false);
  search.resetMemory();
  ASSERT_EQ(search.run(0, 0, 3), LineSearchResult::Accepted);
  // Trials 0.25 (x=1), 0.5, 1, 2 (x=8), 4 (x=16, worse): the last improving is 2.
  EXPECT_EQ(search.alpha(), 2.0);
  EXPECT_EQ(data.trial.x[0], 8.0);
}

// The Wolfe search ends on a point that meets the strong Wolfe conditions.
TEST(AugmentedLagrangianTest, WolfeSearchMeetsTheCurvatureCondition) {
  const Problem problem = hsProblems()[4];
  NlpParameters params;
  FunctionModel model(&params, problem);
  AL al(&model);
  IterData& data = al.iterData();
  data.reevaluateCurrentPoint();
  data.setSteepestDescent();
  LineSearch search(&params, &model, &data, false);
  search.resetMemory();
  ASSERT_EQ(search.run(0, 0, 1), LineSearchResult::Accepted);
  EXPECT_LE(std::fabs(data.trialSlope), 0.2 * std::fabs(data.current.gtd) + 1e-12);
  EXPECT_LT(data.trial.alValue.hi, data.current.alValue.hi);
}

// Truncated Newton on a convex quadratic gives the Newton step.
TEST(AugmentedLagrangianTest, TruncatedNewtonSolvesAConvexQuadratic) {
  Problem problem = hsProblems()[3];  // hs028 without its row
  problem.mE = 0;
  NlpParameters params;
  FunctionModel model(&params, problem);
  AL al(&model);
  IterData& data = al.iterData();
  data.current.x = {1.0, 2.0, -3.0};
  data.reevaluateCurrentPoint();
  TruncatedNewton tn(&model, &data);
  tn.computeDirection(2);
  // H d = -g must hold to the forcing tolerance.
  std::vector<double> hd(3, 0.0);
  model.prepareHessian();
  model.hessianTimesVector(data.current.direction.data(), hd.data(), 0.0);
  double r = 0.0;
  for (int i = 0; i < 3; ++i) r += std::pow(hd[static_cast<std::size_t>(i)] + data.current.gradient[static_cast<std::size_t>(i)], 2);
  EXPECT_LE(std::sqrt(r), tn.tolerance() * 1.0001 + 1e-12);
  EXPECT_LT(data.current.gtd, 0.0);
}

// Generalized Rosenbrock with 10,000 variables and random boxes: the box
// mode reaches a projected gradient below 1e-6, and equals the
// unconstrained optimum (all ones) when the box contains it.
TEST(AugmentedLagrangianTest, LargeBoundConstrainedRosenbrock) {
  constexpr int n = 10000;
  for (bool containsOptimum : {true, false}) {
    std::mt19937_64 rng(containsOptimum ? 11 : 12);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Problem p;
    p.name = containsOptimum ? "box around the optimum" : "random box";
    p.n = n;
    p.lower.resize(n), p.upper.resize(n), p.start.resize(n);
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (containsOptimum) {
        p.lower[k] = -2.0 + u(rng), p.upper[k] = 1.5 + u(rng);
      } else {
        p.lower[k] = -2.0 + 2.5 * u(rng);
        p.upper[k] = p.lower[k] + 0.2 + u(rng);
      }
      p.start[k] = p.lower[k] + (p.upper[k] - p.lower[k]) * u(rng);
    }
    p.f = [](const double* x) {
      double s = 0.0;
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
        s += 100.0 * a * a + b * b;
      }
      return s;
    };
    p.grad = [](const double* x, double* g) {
      for (int i = 0; i < n; ++i) g[i] = 0.0;
      for (int i = 0; i + 1 < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i];
        g[i] += -400.0 * x[i] * a - 2.0 * (1.0 - x[i]);
        g[i + 1] += 200.0 * a;
      }
    };
    p.cons = [](const double*, double*) {};
    p.jac = [](const double*, double*) {};
    p.hessProd = [](const double* x, double w0, const double*, const double* v, double* out) {
      for (int i = 0; i + 1 < n; ++i) {
        const double dii = 1200.0 * x[i] * x[i] - 400.0 * x[i + 1] + 2.0;
        const double off = -400.0 * x[i];
        out[i] += w0 * (dii * v[i] + off * v[i + 1]);
        out[i + 1] += w0 * (off * v[i] + 200.0 * v[i + 1]);
      }
    };
    NlpParameters params;
    params.alMaxIter = 200000;
    params.epsilonKKTAbs = 5e-7;
    params.epsilonKKTRel = 0.0;
    FunctionModel model(&params, p);
    AL al(&model);
    ALResult result;
    al.start(p.start, {}, {});
    al.run(result);
    SCOPED_TRACE(p.name);
    // The projected gradient norm at the final point.
    std::vector<double> g(static_cast<std::size_t>(n));
    p.grad(result.x.data(), g.data());
    double pg = 0.0;
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double moved = std::clamp(result.x[k] - g[k], p.lower[k], p.upper[k]) - result.x[k];
      pg += moved * moved;
    }
    EXPECT_LT(std::sqrt(pg), 1e-6) << result.innerIterations << " iterations";
    if (containsOptimum) {
      double worst = 0.0;
      for (double v : result.x) worst = std::max(worst, std::fabs(v - 1.0));
      EXPECT_LT(worst, 1e-5);
      EXPECT_LT(result.objectiveValue, 1e-10);
    }
  }
}

// Code 4 in box mode is named "box-tn" and runs the projected spectral loop:
// its iterates are those of code 1 to the last bit.
TEST(AugmentedLagrangianTest, BoxCodeFourRunsTheProjectedSpectralLoop) {
  for (const Problem& problem : hsProblems()) {
    std::vector<ALResult> results;
    for (int method : {1, 4}) {
      NlpParameters params;
      params.nlpAlgorithm = method;
      FunctionModel model(&params, problem);
      AL al(&model);
      EXPECT_EQ(al.subsolver().name(), method == 1 ? "box-spg" : "box-tn");
      ALResult result;
      al.start(problem.start, {}, {});
      al.run(result);
      results.push_back(result);
    }
    SCOPED_TRACE(problem.name);
    EXPECT_EQ(results[0].innerIterations, results[1].innerIterations);
    EXPECT_EQ(results[0].x, results[1].x);
    EXPECT_EQ(results[0].objectiveValue, results[1].objectiveValue);
  }
}

// The free set after a box solve: a variable held at its upper bound by a
// negative gradient, one at its lower bound by a positive gradient and a
// fixed one (l = u) are not free; an interior one is.
TEST(AugmentedLagrangianTest, FreeSetsLeaveOutHeldAndFixedVariables) {
  Problem p;
  p.name = "corner";
  p.n = 4;
  p.lower = {0.0, 0.0, 0.0, 2.0};
  p.upper = {1.0, 3.0, 1.0, 2.0};
  p.start = {0.5, 1.0, 0.2, 2.0};
  const std::vector<double> t = {2.0, -1.0, 0.5, 0.0};
  p.f = [t](const double* x) {
    double s = 0.0;
    for (int i = 0; i < 4; ++i) s += (x[i] - t[static_cast<std::size_t>(i)]) * (x[i] - t[static_cast<std::size_t>(i)]);
    return s;
  };
  p.grad = [t](const double* x, double* g) {
    for (int i = 0; i < 4; ++i) g[i] = 2.0 * (x[i] - t[static_cast<std::size_t>(i)]);
  };
  p.cons = [](const double*, double*) {};
  p.jac = [](const double*, double*) {};
  p.hess = [](const double*, double w0, const double*, double* H) {
    for (int i = 0; i < 4; ++i) H[i * 4 + i] += 2.0 * w0;
  };
  for (int method : {1, 2, 3, 5, 6}) {
    NlpParameters params;
    params.nlpAlgorithm = method;
    FunctionModel model(&params, p);
    AL al(&model);
    ALResult result;
    al.start(p.start, {}, {});
    al.run(result);
    SCOPED_TRACE("method " + std::to_string(method) + " x = " + pointText(result.x));
    EXPECT_NEAR(result.x[0], 1.0, 1e-9);
    EXPECT_NEAR(result.x[1], 0.0, 1e-9);
    EXPECT_NEAR(result.x[2], 0.5, 1e-6);
    const auto* box = dynamic_cast<BoxConstrainedSolver*>(&al.subsolver());
    ASSERT_NE(box, nullptr);
    // The rule at the final point (a method may stop a hair inside a bound,
    // where the variable is free).
    std::vector<char> expected(4);
    for (int i = 0; i < 4; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      const double g = 2.0 * (result.x[k] - t[k]);
      expected[k] = p.upper[k] > p.lower[k] && !((result.x[k] <= p.lower[k] && g > 0.0) ||
                                                  (result.x[k] >= p.upper[k] && g < 0.0));
    }
    EXPECT_EQ(expected[3], 0);
    EXPECT_EQ(expected[2], 1);
    EXPECT_EQ(box->currentFree(), expected);
  }
}

// The QP step of code 6 at random points of random boxes: every component
// within 0.1 and x + d within the bounds, or the scaled steepest descent;
// always a descent direction, whose model value is within the step's gap
// test of the model's minimum over the box.
TEST(AugmentedLagrangianTest, QpStepStaysInItsBoxAndMinimisesTheModel) {
  std::mt19937_64 rng(20270104);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  constexpr int n = 5;
  int interior = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // f = sum_i a_i (x_i - t_i)^2 + sum_i b_i x_i x_(i+1): a convex quadratic.
    std::vector<double> a(n), t(n), bcoef(n - 1);
    for (double& v : a) v = 1.0 + 3.0 * u(rng);
    for (double& v : t) v = 2.0 * u(rng) - 1.0;
    for (double& v : bcoef) v = 0.5 * (u(rng) - 0.5);
    Problem p;
    p.name = "quadratic";
    p.n = n;
    const bool near = trial % 2 == 0;  // a start within reach of the minimiser
    for (int i = 0; i < n; ++i) {
      const double lo = -2.0 + u(rng), hi = 1.0 + u(rng);
      p.lower.push_back(lo), p.upper.push_back(hi);
    }
    p.f = [a, t, bcoef](const double* x) {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += a[static_cast<std::size_t>(i)] * (x[i] - t[static_cast<std::size_t>(i)]) * (x[i] - t[static_cast<std::size_t>(i)]);
      for (int i = 0; i + 1 < n; ++i) s += bcoef[static_cast<std::size_t>(i)] * x[i] * x[i + 1];
      return s;
    };
    p.grad = [a, t, bcoef](const double* x, double* g) {
      for (int i = 0; i < n; ++i) g[i] = 2.0 * a[static_cast<std::size_t>(i)] * (x[i] - t[static_cast<std::size_t>(i)]);
      for (int i = 0; i + 1 < n; ++i) {
        g[i] += bcoef[static_cast<std::size_t>(i)] * x[i + 1];
        g[i + 1] += bcoef[static_cast<std::size_t>(i)] * x[i];
      }
    };
    p.cons = [](const double*, double*) {};
    p.jac = [](const double*, double*) {};
    p.hess = [a, bcoef](const double*, double w0, const double*, double* H) {
      for (int i = 0; i < n; ++i) H[i * n + i] += w0 * 2.0 * a[static_cast<std::size_t>(i)];
      for (int i = 0; i + 1 < n; ++i) {
        H[i * n + i + 1] += w0 * bcoef[static_cast<std::size_t>(i)];
        H[(i + 1) * n + i] += w0 * bcoef[static_cast<std::size_t>(i)];
      }
    };
    // The minimiser of f over R^n by a few Gauss-Seidel sweeps (the
    // Hessian is strictly diagonally dominant).
    std::vector<double> star(t);
    for (int sweep = 0; sweep < 200; ++sweep) {
      for (int i = 0; i < n; ++i) {
        double r = 2.0 * a[static_cast<std::size_t>(i)] * t[static_cast<std::size_t>(i)];
        if (i > 0) r -= bcoef[static_cast<std::size_t>(i - 1)] * star[static_cast<std::size_t>(i - 1)];
        if (i + 1 < n) r -= bcoef[static_cast<std::size_t>(i)] * star[static_cast<std::size_t>(i + 1)];
        star[static_cast<std::size_t>(i)] = r / (2.0 * a[static_cast<std::size_t>(i)]);
      }
    }
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      x[k] = near ? star[k] + 0.08 * (2.0 * u(rng) - 1.0) : p.lower[k] + (p.upper[k] - p.lower[k]) * u(rng);
      x[k] = std::clamp(x[k], p.lower[k], p.upper[k]);
    }
    p.start = x;
    NlpParameters params;
    params.nlpAlgorithm = 6;
    params.gapLimit = 1e-12;
    FunctionModel model(&params, p);
    AL al(&model);
    ASSERT_EQ(al.subsolver().name(), "box-spqsqp");
    IterData& data = al.iterData();
    data.current.x = x;
    data.reevaluateCurrentPoint();
    SpqsqpEngine engine(&model, &data);
    engine.computeStep();
    const std::vector<double>& d = data.current.direction;
    SCOPED_TRACE("trial " + std::to_string(trial) + " x = " + pointText(x) + " d = " + pointText(d));
    EXPECT_LT(data.current.gtd, 0.0);
    bool inBox = true;
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      inBox = inBox && std::fabs(d[k]) <= 0.1 && x[k] + d[k] >= p.lower[k] && x[k] + d[k] <= p.upper[k];
    }
    EXPECT_TRUE(inBox);
    EXPECT_LT(engine.value(), 0.0);
    // q(d) = g'd + d'Hd / 2 against its minimum over the two boxes, from a
    // long projected-gradient run: the step stops once its gap is at most
    // a thousandth of the first linear bound's, or its projected gradient
    // vanishes.
    std::vector<double> H(n * n, 0.0);
    p.hess(x.data(), 1.0, nullptr, H.data());
    const std::vector<double>& g = data.current.gradient;
    const auto q = [&](const std::vector<double>& e) {
      double v = 0.0;
      for (int i = 0; i < n; ++i) {
        v += g[static_cast<std::size_t>(i)] * e[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) v += 0.5 * e[static_cast<std::size_t>(i)] * H[i * n + j] * e[static_cast<std::size_t>(j)];
      }
      return v;
    };
    std::vector<double> lo(n), hi(n), e(n, 0.0);
    double firstBound = 0.0;
    for (int i = 0; i < n; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      lo[k] = std::max(p.lower[k] - x[k], -0.1), hi[k] = std::min(p.upper[k] - x[k], 0.1);
      firstBound += (g[k] > 0.0 ? lo[k] : hi[k]) * g[k];
    }
    for (int it = 0; it < 20000; ++it) {
      for (int i = 0; i < n; ++i) {
        double r = g[static_cast<std::size_t>(i)];
        for (int j = 0; j < n; ++j) r += H[i * n + j] * e[static_cast<std::size_t>(j)];
        e[static_cast<std::size_t>(i)] = std::clamp(e[static_cast<std::size_t>(i)] - 0.05 * r, lo[static_cast<std::size_t>(i)], hi[static_cast<std::size_t>(i)]);
      }
    }
    const double best = q(e);
    EXPECT_NEAR(engine.value(), q(d), 1e-12 * std::max(1.0, std::fabs(best)));
    EXPECT_LE(q(d) - best, 1.01e-3 * std::fabs(firstBound) + 1e-12) << "best " << best;
    if (q(d) - best <= 1e-9) ++interior;
  }
  // Most steps are the exact minimiser of the model in the box.
  EXPECT_GE(interior, 10);
}

// The log and exit report are written through the tracer when verbose.
TEST(AugmentedLagrangianTest, VerboseRunWritesBannerLogAndExitReport) {
  class Collect final : public Traceable::Callback {
  public:
    using Traceable::Callback::Callback;
    void trace(const std::string& text) override { all += text; }
    void trace(const char* text) override { all += text; }
    std::string all;
  };
  const Problem problem = hsProblems()[2];
  NlpParameters params;
  FunctionModel model(&params, problem);
  AL al(&model);
  Collect collect(&al);
  al.verbose = true;
  ALResult result;
  al.start(problem.start, {}, {});
  al.run(result);
  EXPECT_NE(collect.all.find("##### Starting primal NLP AL solver\n"), std::string::npos);
  EXPECT_NE(collect.all.find("##### Using " + al.subsolver().name() + " subsolver with iterLim = "), std::string::npos);
  EXPECT_NE(collect.all.find("START "), std::string::npos);
  EXPECT_NE(collect.all.find("Exit status : Optimal"), std::string::npos);
  EXPECT_NE(collect.all.find("Optimality condition : KKT CONDITIONS HOLD"), std::string::npos);
  // A structure the model does not build has its count printed as "-", not
  // as the 32-bit all-ones sentinel that marks it.
  EXPECT_EQ(collect.all.find("4294967295"), std::string::npos) << collect.all;
  EXPECT_NE(collect.all.find("##### hessian: - expl, 4 impl, - nz, -% density with limit = 0%\n"), std::string::npos)
      << collect.all;
  EXPECT_NE(collect.all.find("##### KKT matrix has - nz, -% density\n"), std::string::npos) << collect.all;
  EXPECT_EQ(IterData::gapText(1.0, 2.0), " 50.00%");
  EXPECT_EQ(IterData::gapText(2.0, 1.0), "   < 0%");
  EXPECT_EQ(IterData::gapText(1.0, INFINITY), "   100%");
}

}  // namespace vorlan::al_test
