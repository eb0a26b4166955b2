// SLEQP: a trust-region sequential linear / equality-constrained quadratic
// programming method for
//   minimise f(x) subject to c_i(x) = 0 (equalities), c_i(x) <= 0
//   (inequalities), l <= x <= u,
// over an SqpModel.
//
// Each iteration solves an LP over the linearized problem with an l1
// penalty inside an infinity-norm trust region; its basis fixes the working
// set and a steering rule the penalty. A Cauchy point is searched along the
// LP step on the quadratic model of the l1 merit function. A normal step
// (the minimum-norm step onto the linearized working constraints) and a
// tangential step (an equality-constrained QP over the working set, solved
// by the interior-point engine) give the EQP point; a backtracking search
// from the Cauchy point toward it gives the trial point, accepted or
// rejected on the l1 merit with one second-order correction. Two radii (EQP
// and LP) follow the ratio of actual to predicted reduction. The bounds are
// never part of the merit: the LP's column bounds, ratio tests and clipping
// keep every point inside them.
//
// Status codes (status()): 1 converged, 2 numerical failure, 3 limit
// reached (iterations, a radius below 1e-13), 4 LP failed, 5 Cauchy search
// failed, 6 trial search exhausted (the run goes on), 7 EQP failed, 8
// locally infeasible, 9 stopped. One object serves one run.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"
#include "nonlinear/sleqp/SleqpParams.h"
#include "nonlinear/sleqp/SleqpSubproblems.h"

namespace vorlan {

class Ipm;
class SqpModel;
struct SolverRunStatistics;
struct SolverSolution;

inline constexpr int kSleqpRunning = 0;
inline constexpr int kSleqpConverged = 1;
inline constexpr int kSleqpNumericalFailure = 2;
inline constexpr int kSleqpLimitReached = 3;
inline constexpr int kSleqpLpFailure = 4;
inline constexpr int kSleqpCauchyFailure = 5;
inline constexpr int kSleqpTrialSearchExhausted = 6;
inline constexpr int kSleqpEqpFailure = 7;
inline constexpr int kSleqpLocallyInfeasible = 8;
inline constexpr int kSleqpStopped = 9;

class SlEqp : public Traceable, public Stoppable {
public:
  // The model must outlive the object.
  SlEqp(SqpModel& model, const SleqpParams& params);
  ~SlEqp() override;

  // The default starting point into x: 0 for a free variable, just inside a
  // one-sided box, the projection of 0 onto the box shrunk by min(1, 0.2
  // (u - l)) for a two-sided one (bounds of magnitude 1e20 count as absent).
  void setDefaultStart();
  // x = the given point (nbVariables() values), clipped into the bounds.
  void setStart(const std::vector<double>& x);
  // Start values of the reported multipliers (replaced by the first LP).
  void setMultipliers(const std::vector<double>& equalities, const std::vector<double>& inequalities);

  // The algorithm; writes the result into the solution (point, equality and
  // inequality multipliers, objective, iterations, status: 1 converged, 4
  // stopped, 0 failed, 2 for a stopped or failed run whose point is
  // feasible) and the iteration count into the statistics (may be null).
  // Exceptions of the model, the LP facade or the interior-point engine
  // propagate without a result.
  void run(SolverSolution& solution, SolverRunStatistics* statistics);

  int status() const noexcept { return status_; }
  std::int64_t iteration() const noexcept { return iteration_; }
  double trustRadius() const noexcept { return trustRadius_; }
  double lpTrustRadius() const noexcept { return lpTrustRadius_; }
  double penalty() const noexcept { return penalty_; }
  double stationarity() const noexcept { return stationarity_; }
  double feasibility() const noexcept { return feasibility_; }
  const std::vector<double>& point() const noexcept { return x_.values(); }
  double objective() const noexcept { return f_; }
  // Negated LP row duals: equalities, then inequalities.
  const std::vector<double>& lpMultipliers() const noexcept { return lpMultipliers_; }
  // Interior-point iterations spent on tangential steps over the run.
  std::int64_t eqpIterations() const noexcept { return eqpIterationsTotal_; }
  // LP solves over the run.
  std::int64_t lpSolves() const noexcept { return lpSolves_; }

  // The merit and model functions at the current point (exposed for tests).
  double violation(const std::vector<double>& c) const;
  double merit(double f, const std::vector<double>& c) const;
  double linearModel(const std::vector<double>& d);
  double quadraticModel(const std::vector<double>& d);
  double meanLinearViolation(const std::vector<double>& d);

private:
  struct ModelValues {
    double m;
    double q;
  };

  // Row factors 1 / max(1, largest |Jacobian entry| of the row) at the
  // start (all 1 with noScaling): the merit, the LP and the steps work on
  // the scaled rows, the feasibility tests and the result on the model's.
  void computeRowScaling();
  double unscaledViolation(const std::vector<double>& c) const;
  bool evaluateFunctions(const IpmDecisionsVector& x, double& f, std::vector<double>& c, std::vector<double>& lmx,
                         std::vector<double>& xmu);
  bool evaluateDerivatives();
  ModelValues models(const std::vector<double>& d);
  void linearizedRows(const std::vector<double>& d, std::vector<double>& out);
  void convergenceMeasures();
  bool converged() const;
  int solveLP(double weight, double radius, const std::vector<double>& costs);
  void extractLP(bool withMultipliers);
  int steerPenalty();
  bool leastSquaresMultipliers();
  int tangentialStep(const std::vector<double>& p, std::vector<double>& e);
  double boxRatio(const std::vector<double>& from, const std::vector<double>& w) const;
  void clip(IpmDecisionsVector& x) const;
  void traceHeader();
  void traceIteration();
  void writeResult(SolverSolution& solution, SolverRunStatistics* statistics);

  SqpModel* model_;
  SleqpParams params_;
  IpmParams qpParams_;
  std::unique_ptr<Ipm> ipm_;
  std::int64_t n_;
  std::int64_t mE_;
  std::int64_t mI_;

  int status_ = kSleqpRunning;
  std::int64_t iteration_ = 0;
  double trustRadius_ = 1.0;
  double lpTrustRadius_ = 1.0;
  double penalty_ = 1.0;
  double stationarity_ = 0.0;
  double feasibility_ = 0.0;

  SparseTripletMatrix jacobian_;
  SparseTripletMatrix hessian_;
  IpmDecisionsVector x_;
  IpmDecisionsVector trialX_;
  IpmDecisionsVector gradient_;
  IpmVector constraintBuffer_;
  std::vector<double> rowScale_;
  std::vector<double> c_;
  std::vector<double> lmx_;
  std::vector<double> xmu_;
  std::vector<double> trialC_;
  std::vector<double> trialLmx_;
  std::vector<double> trialXmu_;
  std::vector<double> dLp_;
  std::vector<double> cauchyStep_;
  std::vector<double> normalStep_;
  std::vector<double> trialStep_;
  std::vector<double> correction_;
  std::vector<double> work_;

  SleqpWorkSet workSet_;
  SleqpLpWrapper lpWrapper_;

  std::vector<double> lpMultipliers_;
  // Least-squares multipliers: constraints (mE + mI), bounds (n lower, n upper).
  std::vector<double> y_;
  std::vector<double> z_;
  std::vector<double> hessianMultipliers_;

  double f_ = 1e20;
  double trialF_ = 1e20;
  double phi_ = 1e20;
  double trialPhi_ = 1e20;
  double cauchyPhi_ = 1e20;
  double lastQ_ = 1e20;
  double cauchyLength_ = 0.0;
  int acceptance_ = 2;
  std::set<std::int64_t> violated_;
  std::int64_t eqpIterations_ = 0;
  std::int64_t eqpIterationsTotal_ = 0;
  std::int64_t lpSolves_ = 0;
};

}  // namespace vorlan
