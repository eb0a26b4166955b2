/*
 * Minimizes an L1 penalty merit by trust-region steps that combine a linear program with an
 * equality-constrained quadratic one. In each iteration run steers the penalty, solves an LP whose
 * step gives the working set and a Cauchy point, then adds a normal and a tangential step on that
 * set and searches between the two points. The merit ratio accepts or rejects the result and
 * resizes both radii. The values and derivatives at x_ are shared by the helpers and must be
 * refreshed together when x_ moves. Rows are held scaled, equalities first, and writeResult turns
 * the multipliers back into the model's.
 */
#include "nonlinear/sleqp/SlEqp.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/models/SqpModel.h"
#include "nonlinear/solvers/AbstractSolver.h"
#include "nonlinear/solvers/SolverSolution.h"

namespace vorlan {

namespace sleqp_detail {

constexpr double kEpsilon = 2.220446049250313e-16;
// A bound of this magnitude or more counts as absent when the default start is chosen.
constexpr double kHuge = 1e20;
// Once either trust radius falls below this, the run ends with the limit status.
constexpr double kSmallRadius = 1e-13;
constexpr double kViolationSlack = 1e-12;

// A NaN entry fails the comparison inside std::max and is passed over, so finiteness has to be
// tested separately with allFinite.
double maxNorm(const std::vector<double>& v) {
  double m = 0.0;
  for (double a : v) m = std::max(m, std::fabs(a));
  return m;
}

double euclideanNorm(const std::vector<double>& v) {
  double s = 0.0;
  for (double a : v) s += a * a;
  return std::sqrt(s);
}

bool allFinite(const std::vector<double>& v) {
  return std::all_of(v.begin(), v.end(), [](double a) { return std::isfinite(a); });
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Settings for the interior-point solver that computes the tangential step. Convexity selects the
// algorithm, and the tolerances are fixed here instead of following the caller's parameters.
IpmParams makeQpParams(bool convex) {
  IpmParams p(convex ? kIpmPredictorCorrector : kIpmBarrierSubproblemsNonConvex, NlpParameters{}, 0);
  p.maxIterations = 3000;
  p.gapTol = 1e-4;
  p.stationarityTol = 1e-6;
  p.feasibilityTol = 1e-6;
  p.complementarityTol = 1e-6;
  p.dualityGapTol = 1e-6;
  p.infeasibilityFactor = 1e-6;
  p.regularizationMuThreshold = 1e-9;
  p.pushMuThreshold = 1e-11;
  p.skipDerivativeCheck = 1;
  p.forceQuasiNewton = false;
  p.quasiNewtonMemory = 10;
  p.checkQuasiNewton = true;
  p.dampedQuasiNewton = true;
  return p;
}

std::string formatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text beyond 511 characters is cut off by vsnprintf; the widest trace line here takes about 210.
std::string formatLine(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

}  // namespace sleqp_detail

SlEqp::SlEqp(SqpModel& model, const SleqpParams& params)
    : model_(&model),
      params_(params),
      qpParams_(sleqp_detail::makeQpParams(model.isConvex())),
      ipm_(std::make_unique<Ipm>()),
      n_(model.nbVariables()),
      mE_(model.nbEqualities()),
      mI_(model.nbInequalities()),
      x_(static_cast<std::uint64_t>(n_)),
      trialX_(static_cast<std::uint64_t>(n_)),
      gradient_(static_cast<std::uint64_t>(n_)),
      constraintBuffer_(static_cast<std::uint64_t>(mE_ + mI_)),
      workSet_(n_, mE_, mI_),
      lpWrapper_(n_, mE_, mI_) {
  // Row vectors hold the mE_ equalities and then the mI_ inequalities. z_ has 2n entries:
  // lower-bound multipliers in the first half, upper-bound multipliers in the second.
  const auto n = static_cast<std::size_t>(n_);
  const auto m = static_cast<std::size_t>(mE_ + mI_);
  c_.assign(m, 0.0);
  // Factors of 1 mean unscaled rows until computeRowScaling replaces them at the start of a run.
  rowScale_.assign(m, 1.0);
  trialC_.assign(m, 0.0);
  lmx_.assign(n, 0.0);
  xmu_.assign(n, 0.0);
  trialLmx_.assign(n, 0.0);
  trialXmu_.assign(n, 0.0);
  lpMultipliers_.assign(m, 0.0);
  y_.assign(m, 0.0);
  z_.assign(2 * n, 0.0);
  hessianMultipliers_.assign(m, 0.0);
  ipm_->setParams(&qpParams_);
  jacobian_.nbRows = mE_ + mI_;
  jacobian_.nbCols = n_;
  hessian_.nbRows = n_;
  hessian_.nbCols = n_;
}

SlEqp::~SlEqp() = default;

// Takes the value nearest zero that keeps some distance from the bounds when both exist, a point
// just inside the bound when only one does, and 0 for a free variable.
void SlEqp::setDefaultStart() {
  const std::vector<double>& lower = model_->lowerBounds();
  const std::vector<double>& upper = model_->upperBounds();
  for (std::int64_t j = 0; j < n_; ++j) {
    const auto k = static_cast<std::size_t>(j);
    const double l = lower[k];
    const double u = upper[k];
    const bool hasL = std::fabs(l) < sleqp_detail::kHuge;
    const bool hasU = std::fabs(u) < sleqp_detail::kHuge;
    double v = 0.0;
    if (hasL && hasU) {
      // The margin s is at most 1. With bounds 2 and 10 and a fraction of 0.01, s is 0.08 and v =
      // max(2.08, min(9.92, 0)) = 2.08; with bounds -5 and 5 the same formula gives 0.
      const double s = std::min(1.0, params_.boundPushFraction * (u - l));
      v = std::max(l + s, std::min(u - s, 0.0));
    } else if (hasU) {
      // The push is relative to the bound's size, so a bound of exactly 0 gives a start on the
      // bound itself.
      v = u - params_.boundPushRelative * std::fabs(u);
    } else if (hasL) {
      v = l + params_.boundPushRelative * std::fabs(l);
    }
    x_[static_cast<std::uint64_t>(j)] = v;
  }
}

void SlEqp::setStart(const std::vector<double>& x) {
  // Reads n_ entries without a size check; NLPSleqpSolver::solveFrom verifies the length before it
  // calls.
  for (std::int64_t j = 0; j < n_; ++j) x_[static_cast<std::uint64_t>(j)] = x[static_cast<std::size_t>(j)];
  clip(x_);
}

void SlEqp::setMultipliers(const std::vector<double>& equalities, const std::vector<double>& inequalities) {
  // A shorter vector seeds only the leading rows and the rest keep their values, zero after
  // construction. The seeds are what writeResult reports if the run ends before an LP has
  // delivered multipliers.
  for (std::size_t i = 0; i < static_cast<std::size_t>(mE_) && i < equalities.size(); ++i) lpMultipliers_[i] = equalities[i];
  for (std::size_t i = 0; i < static_cast<std::size_t>(mI_) && i < inequalities.size(); ++i) {
    lpMultipliers_[static_cast<std::size_t>(mE_) + i] = inequalities[i];
  }
}

void SlEqp::clip(IpmDecisionsVector& x) const {
  const std::vector<double>& lower = model_->lowerBounds();
  const std::vector<double>& upper = model_->upperBounds();
  for (std::uint64_t j = 0; j < x.size(); ++j) x[j] = std::max(lower[j], std::min(upper[j], x[j]));
}

// Fills the scaled row values and the bound residuals for any point, so it serves the current, the
// Cauchy and the trial point alike. Returns false for a non-finite objective or row; the bound
// residuals are not tested, since an absent bound makes them infinite.
bool SlEqp::evaluateFunctions(const IpmDecisionsVector& x, double& f, std::vector<double>& c, std::vector<double>& lmx,
                              std::vector<double>& xmu) {
  model_->objectiveValue(x, &f);
  model_->constraintValues(x, &constraintBuffer_);
  std::copy(constraintBuffer_.values().begin(), constraintBuffer_.values().end(), c.begin());
  for (std::size_t i = 0; i < c.size(); ++i) c[i] *= rowScale_[i];
  const std::vector<double>& lower = model_->lowerBounds();
  const std::vector<double>& upper = model_->upperBounds();
  for (std::size_t j = 0; j < lmx.size(); ++j) {
    // Both residuals are at most 0 inside the bounds, the same sign rule as an inequality row. For
    // x = 3 in [1, 10] they are -2 and -7.
    lmx[j] = lower[j] - x[j];
    xmu[j] = x[j] - upper[j];
  }
  return std::isfinite(f) && sleqp_detail::allFinite(c);
}

// Works at x_ only. The Jacobian is read anew from the model before the factors are applied, so
// repeated calls do not scale it twice, and computeRowScaling must have run first.
bool SlEqp::evaluateDerivatives() {
  model_->objectiveGradient(x_, &gradient_);
  model_->jacobian(x_, &jacobian_);
  for (std::size_t k = 0; k < jacobian_.values.size(); ++k) {
    jacobian_.values[k] *= rowScale_[static_cast<std::size_t>(jacobian_.rows[k])];
  }
  return !gradient_.hasNonFinite() && !jacobian_.hasNonFinite();
}

// L1 violation of the scaled rows: equalities count on both sides, inequalities only above 0. With
// one equality at -2 and inequalities at 3 and -1 the sum is 2 + 3 + 0 = 5.
double SlEqp::violation(const std::vector<double>& c) const {
  double v = 0.0;
  for (std::int64_t i = 0; i < mE_; ++i) v += std::fabs(c[static_cast<std::size_t>(i)]);
  for (std::int64_t i = mE_; i < mE_ + mI_; ++i) v += std::max(c[static_cast<std::size_t>(i)], 0.0);
  return v;
}

double SlEqp::unscaledViolation(const std::vector<double>& c) const {
  double feas = 0.0;
  for (std::int64_t i = 0; i < mE_ + mI_; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double v = c[k] / rowScale_[k];
    feas = std::max(feas, i < mE_ ? std::fabs(v) : v);
  }
  return feas;
}

// Chooses the factors once, from the Jacobian at the starting point, and they stay fixed for the
// run. Changing them midway would make stored rows, multipliers and merit values incomparable.
void SlEqp::computeRowScaling() {
  std::fill(rowScale_.begin(), rowScale_.end(), 1.0);
  if (params_.noScaling != 0 || rowScale_.empty()) return;
  model_->jacobian(x_, &jacobian_);
  std::vector<double> largest(rowScale_.size(), 0.0);
  for (std::size_t k = 0; k < jacobian_.values.size(); ++k) {
    double& l = largest[static_cast<std::size_t>(jacobian_.rows[k])];
    l = std::max(l, std::fabs(jacobian_.values[k]));
  }
  for (std::size_t i = 0; i < rowScale_.size(); ++i) {
    // Rows are only ever scaled down: a largest entry of 50 gives 0.02, while 0.3 keeps the factor
    // 1. A row with an infinite entry also keeps 1, so the factor stays positive and can be
    // divided by.
    if (std::isfinite(largest[i])) rowScale_[i] = 1.0 / std::max(1.0, largest[i]);
    // Seeded multipliers are the model's; the run keeps the scaled rows'.
    lpMultipliers_[i] /= rowScale_[i];
  }
}

double SlEqp::merit(double f, const std::vector<double>& c) const { return f + penalty_ * violation(c); }

// Computes c + J d from the values stored for x_, so c_ and jacobian_ must belong to the same
// point.
void SlEqp::linearizedRows(const std::vector<double>& d, std::vector<double>& out) {
  out.assign(c_.size(), 0.0);
  jacobian_.product(d, out);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] += c_[i];
}

// Gives the linear model m = f + g'd + penalty times the violation of c + J d, and the quadratic
// model q = m + d'Hd / 2. At d = 0 both equal the merit at x_. The call overwrites work_, and q
// means something only once hessian_ has been evaluated for this iteration.
SlEqp::ModelValues SlEqp::models(const std::vector<double>& d) {
  linearizedRows(d, work_);
  const double m = f_ + sleqp_detail::dot(gradient_.values(), d) + penalty_ * violation(work_);
  return {m, m + 0.5 * hessian_.symmetricQuadraticForm(d)};
}

double SlEqp::linearModel(const std::vector<double>& d) { return models(d).m; }

double SlEqp::quadraticModel(const std::vector<double>& d) { return models(d).q; }

// The average over the rows makes the steering tolerances independent of the number of
// constraints. The divisor is at least 1, so a model without rows gives 0.
double SlEqp::meanLinearViolation(const std::vector<double>& d) {
  linearizedRows(d, work_);
  return violation(work_) / std::max<double>(1.0, static_cast<double>(mE_ + mI_));
}

// Combines the largest entry of the Lagrangian gradient g + J'y - zLower + zUpper with the largest
// complementarity product. It needs y_, z_ and the derivatives to be current; in a run's first
// test the multipliers are still zero, so only the gradient counts.
void SlEqp::convergenceMeasures() {
  const auto n = static_cast<std::size_t>(n_);
  std::vector<double> r(n, 0.0);
  jacobian_.transposedProduct(y_, r);
  double s = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    s = std::max(s, std::fabs(gradient_[j] + r[j] - z_[j] + z_[n + j]));
  }
  for (std::int64_t i = mE_; i < mE_ + mI_; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (y_[k] != 0.0) s = std::max(s, std::fabs(c_[k] * y_[k]));
  }
  for (std::size_t j = 0; j < n; ++j) {
    // Zero multipliers are skipped because an absent bound has an infinite residual, and infinity
    // times zero is NaN.
    if (z_[j] != 0.0) s = std::max(s, std::fabs(lmx_[j] * z_[j]));
    if (z_[n + j] != 0.0) s = std::max(s, std::fabs(xmu_[j] * z_[n + j]));
  }
  stationarity_ = s;
  feasibility_ = unscaledViolation(c_);
}

bool SlEqp::converged() const {
  // The multipliers of the model's rows: the scaling leaves the Lagrangian
  // gradient unchanged but not the norm.
  double yy = sleqp_detail::dot(z_, z_);
  for (std::size_t i = 0; i < y_.size(); ++i) yy += (rowScale_[i] * y_[i]) * (rowScale_[i] * y_[i]);
  const double yNorm = std::sqrt(yy);
  // Both tests are relative: the feasibility limit grows with the point's norm and the
  // stationarity limit with that of the multipliers. Only the measures stored by
  // convergenceMeasures are read, so that call must come first.
  return feasibility_ < (1.0 + x_.euclideanNorm()) * params_.feasibilityTolerance &&
         stationarity_ < (1.0 + yNorm) * params_.stationarityTolerance;
}

// Solves the LP for a step within the given radius and the bounds, with costs as the linear
// objective and weight on the row violation. The stop callback lives just for this solve, and
// lpSolves_ counts failed solves too.
int SlEqp::solveLP(double weight, double radius, const std::vector<double>& costs) {
  lpWrapper_.setUp(lmx_, xmu_, radius, jacobian_, c_, costs, weight);
  StopCallback<SlEqp> stop(&lpWrapper_, this);
  ++lpSolves_;
  return lpWrapper_.solve(0);
}

void SlEqp::extractLP(bool withMultipliers) {
  const std::vector<double>& primal = lpWrapper_.primalValues();
  // The step is the first n_ entries of the LP's primal values; the others are dropped.
  dLp_.assign(primal.begin(), primal.begin() + n_);
  if (!withMultipliers) return;
  const std::vector<double>& duals = lpWrapper_.rowDuals();
  // The sign is turned to fit the convention g + J'y = 0 used for the multipliers elsewhere.
  for (std::size_t i = 0; i < duals.size(); ++i) lpMultipliers_[i] = -duals[i];
}

// 0 done, 2 stopped, 3 an LP failed.
int SlEqp::steerPenalty() {
  // Raises the penalty only when the LP step at the current one leaves violation that a larger
  // weight could remove. The comparison value comes from a second LP that ignores the objective.
  const double nu0 = penalty_;
  int r = solveLP(nu0, lpTrustRadius_, gradient_.values());
  if (r == kSleqpLpStopped) return 2;
  if (r == kSleqpLpFailed) return 3;
  extractLP(true);
  const double thetaLp = meanLinearViolation(dLp_);
  if (thetaLp < params_.linearFeasibilityTolerance) {
    penalty_ = nu0;
    return 0;
  }
  // Zero costs and weight 1 make this a pure feasibility problem, so thetaInf tells how much
  // violation the radius permits to be removed. Its duals do not involve the objective and are
  // therefore not extracted.
  r = solveLP(1.0, lpTrustRadius_, std::vector<double>(static_cast<std::size_t>(n_), 0.0));
  if (r == kSleqpLpStopped) return 2;
  if (r == kSleqpLpFailed) return 3;
  extractLP(false);
  const double thetaInf = meanLinearViolation(dLp_);
  // A provisional value: it holds if no trial in the loop below passes, and it is withdrawn when
  // the possible gain is too small.
  if (thetaInf < params_.linearFeasibilityTolerance) penalty_ = nu0 * params_.penaltyFactor;
  // Written as a negation so that a NaN difference also returns with the old penalty.
  if (!(thetaLp - thetaInf > params_.steeringTolerance)) {
    penalty_ = nu0;
    return 0;
  }
  double nu = nu0;
  for (std::int32_t trial = 0; trial < params_.maxPenaltyUpdates; ++trial) {
    if (checkStop()) return 2;
    r = solveLP(nu, lpTrustRadius_, gradient_.values());
    if (r == kSleqpLpStopped) return 2;
    if (r == kSleqpLpFailed) return 3;
    extractLP(true);
    const double theta = meanLinearViolation(dLp_);
    // The weight is raised before the test, so a passing trial stores one factor more than its LP
    // used. From 1 with factor 10, a pass at the second trial, solved with 10, stores 100.
    nu *= params_.penaltyFactor;
    // The trial must achieve a share of the best possible reduction. With thetaLp 0.5, thetaInf
    // 0.1 and a fraction of 0.1, theta may be at most 0.46.
    if (thetaLp - theta >= params_.infeasibilityReductionFraction * (thetaLp - thetaInf)) {
      penalty_ = nu;
      break;
    }
  }
  return 0;
}

// Estimates multipliers for the working set from a linear solve with right-hand side (-g, 0). Rows
// and bounds outside the set get 0, and an empty set succeeds with all zeros. False covers both a
// failed and a stopped solve; run tells them apart through checkStop.
bool SlEqp::leastSquaresMultipliers() {
  std::fill(y_.begin(), y_.end(), 0.0);
  std::fill(z_.begin(), z_.end(), 0.0);
  if (workSet_.working().empty()) return true;
  const auto n = static_cast<std::size_t>(n_);
  std::vector<double> rhs(n + workSet_.size(), 0.0);
  for (std::size_t j = 0; j < n; ++j) rhs[j] = -gradient_[j];
  std::vector<double> solution;
  if (workSet_.linearSolve(rhs, solution) != kSleqpKktSolved) return false;
  const SleqpIndexSpace& space = workSet_.space();
  const std::vector<std::int32_t>& list = workSet_.workingList();
  for (std::size_t w = 0; w < list.size(); ++w) {
    const std::int64_t i = list[w];
    // The first n entries of the solution belong to the variables; the multipliers follow in the
    // order of the working list.
    const double value = solution[n + w];
    if (space.isEquality(i)) {
      y_[static_cast<std::size_t>(i)] = value;
    } else if (space.isInequality(i)) {
      // Inequality and bound multipliers must not be negative, so a wrong sign is cut to 0;
      // equality multipliers keep theirs.
      y_[static_cast<std::size_t>(i)] = std::max(value, 0.0);
    } else if (space.isLowerBound(i)) {
      z_[static_cast<std::size_t>(space.variableOf(i))] = std::max(value, 0.0);
    } else {
      z_[n + static_cast<std::size_t>(space.variableOf(i))] = std::max(value, 0.0);
    }
  }
  return true;
}

// 0 solved, 7 the QP failed, 9 stopped.
int SlEqp::tangentialStep(const std::vector<double>& p, std::vector<double>& e) {
  // Finds the step e that improves the quadratic model after the normal step p while leaving the
  // linearized working rows where p put them. The result is e alone; run adds p afterwards.
  const auto n = static_cast<std::size_t>(n_);
  e.assign(n, 0.0);
  eqpIterations_ = 0;
  // Whatever p has used of the trust radius is taken from e, so p + e stays inside the box. With
  // radius 1 and a largest entry of 0.8 in p, each entry of e may reach 0.2. With no room left, e
  // stays zero and the call counts as solved.
  const double halfWidth = trustRadius_ - sleqp_detail::maxNorm(p);
  if (!(halfWidth > 1e-14 * std::max(1.0, trustRadius_))) return 0;
  if (checkStop()) return kSleqpStopped;
  // Linear term g + H p + the penalty gradients of the violated
  // non-working rows and bounds.
  std::vector<double> linear(n, 0.0);
  hessian_.symmetricProduct(p, linear);
  for (std::size_t j = 0; j < n; ++j) linear[j] += gradient_[j];
  const SleqpIndexSpace& space = workSet_.space();
  std::vector<double> rowWeights(static_cast<std::size_t>(mE_ + mI_), 0.0);
  bool anyRow = false;
  for (const std::int64_t i : violated_) {
    if (space.isConstraint(i)) {
      // For a violated row this weight is the penalty with the sign of its violation, set by run
      // in step 10, so the transposed product below yields the penalty term's gradient.
      rowWeights[static_cast<std::size_t>(i)] = hessianMultipliers_[static_cast<std::size_t>(i)];
      anyRow = true;
    } else if (space.isLowerBound(i)) {
      // The violation of a lower bound is l - x, whose slope is -1; that of an upper bound rises
      // with x.
      linear[static_cast<std::size_t>(space.variableOf(i))] -= penalty_;
    } else {
      linear[static_cast<std::size_t>(space.variableOf(i))] += penalty_;
    }
  }
  if (anyRow) {
    std::vector<double> jt(n, 0.0);
    jacobian_.transposedProduct(rowWeights, jt);
    for (std::size_t j = 0; j < n; ++j) linear[j] += jt[j];
  }
  if (!sleqp_detail::allFinite(linear)) return kSleqpEqpFailure;
  const std::size_t rows = workSet_.size();
  // All working rows enter as equalities with right-hand side 0, and there are no inequalities
  // besides the box.
  IpmPresolvedQPModel qp(hessian_, linear, 0.0, workSet_.workingRows(), std::vector<double>(rows, 0.0),
                         static_cast<std::int64_t>(rows), 0, std::vector<double>(n, -halfWidth),
                         std::vector<double>(n, halfWidth), model_->isConvex(), false);
  IpmResult result;
  {
    StopCallback<SlEqp> stop(ipm_.get(), this);
    result = ipm_->solve(qp);
  }
  eqpIterations_ = result.iterations;
  eqpIterationsTotal_ += result.iterations;
  // Polled before the status is judged, so that an interrupted QP is reported as stopped and not
  // as failed.
  if (checkStop()) return kSleqpStopped;
  if (static_cast<std::int32_t>(result.status) > 1 || !result.solution.has_value()) return kSleqpEqpFailure;
  IpmDecisionsVector scaled = result.solution->x;
  // The solver's point is scaled and presolved: the scaling is undone first, then the removed
  // variables are restored.
  qp.unscaleDecisions(scaled);
  const IpmDecisionsVector full = qp.postsolveDecisions(scaled);
  // The QP meets its box only to a tolerance; the clamp makes the trust-region limit exact.
  for (std::size_t j = 0; j < n; ++j) e[j] = std::max(-halfWidth, std::min(halfWidth, full[j]));
  return 0;
}

// The largest t in [0, 1] with from + t w inside [l, u].
double SlEqp::boxRatio(const std::vector<double>& from, const std::vector<double>& w) const {
  const std::vector<double>& lower = model_->lowerBounds();
  const std::vector<double>& upper = model_->upperBounds();
  double t = 1.0;
  for (std::size_t j = 0; j < w.size(); ++j) {
    // A point already beyond the bound it moves toward gives 0, not a negative length. From 1 with
    // w = 4 and an upper bound of 3, t is 0.5.
    if (w[j] > 0.0 && upper[j] < std::numeric_limits<double>::infinity()) {
      t = std::min(t, std::max(0.0, (upper[j] - from[j]) / w[j]));
    } else if (w[j] < 0.0 && lower[j] > -std::numeric_limits<double>::infinity()) {
      t = std::min(t, std::max(0.0, (lower[j] - from[j]) / w[j]));
    }
  }
  return t;
}

void SlEqp::traceHeader() {
  using sleqp_detail::formatLine;
  trace(formatLine("%10s%10s%10s\n", "#decisions", "#equalities", "#inequalities"));
  trace(formatLine("%10lld%10lld%10lld\n", static_cast<long long>(n_), static_cast<long long>(mE_),
                   static_cast<long long>(mI_)));
  // The column widths must match those in traceIteration.
  trace(formatLine("%10s%10s%16s%16s%16s%16s%16s%16s%16s%16s%10s%16s%16s%16s\n", "iter", "status", "obj",
                   "feasibility", "stationnarity", "penalty", "TRradius", "TRradiusLP", "#working", "#nonworking",
                   "#EQPiters", "L1Merit", "CauchyMerit", "TrialMerit"));
}

void SlEqp::traceIteration() {
  trace(sleqp_detail::formatLine("%10lld%10s%16.8g%16.8g%16.8g%16.8g%16.8g%16.8g%16zu%16zu%10lld%16.8g%16.8g%16.8g\n",
                                 static_cast<long long>(iteration_), acceptance_ == 1 ? "ACC" : "REJ", f_, feasibility_,
                                 stationarity_, penalty_, trustRadius_, lpTrustRadius_, workSet_.size(),
                                 violated_.size(), static_cast<long long>(eqpIterations_), phi_, cauchyPhi_,
                                 trialPhi_));
}

void SlEqp::run(SolverSolution& solution, SolverRunStatistics* statistics) {
  using sleqp_detail::maxNorm;
  const auto n = static_cast<std::size_t>(n_);
  const auto m = static_cast<std::size_t>(mE_ + mI_);
  if (traceLevel() != 0) traceHeader();
  trustRadius_ = params_.initialTrustRadius;
  // Dividing by the root of n limits the Euclidean length of an LP step to 0.8 of the initial
  // trust radius. With radius 1 and 16 variables the LP radius is 0.2.
  lpTrustRadius_ = 0.8 * trustRadius_ / std::sqrt(std::max<double>(1.0, static_cast<double>(n_)));
  penalty_ = params_.initialPenalty;
  iteration_ = 0;
  status_ = kSleqpRunning;
  // y_ and z_ are cleared, but x_ and lpMultipliers_ are not: they carry the start and the seeds
  // set before the run.
  std::fill(y_.begin(), y_.end(), 0.0);
  std::fill(z_.begin(), z_.end(), 0.0);
  std::fill(hessianMultipliers_.begin(), hessianMultipliers_.end(), 0.0);

  // Comes first because both evaluations below multiply by the row factors.
  computeRowScaling();
  const bool finite = evaluateFunctions(x_, f_, c_, lmx_, xmu_);
  if (!finite || !evaluateDerivatives()) {
    status_ = kSleqpNumericalFailure;
    writeResult(solution, statistics);
    return;
  }

  const auto finish = [&](int status) {
    status_ = status;
    writeResult(solution, statistics);
  };
  std::vector<double> eqp;
  std::vector<double> w(n);
  std::vector<double> cauchyPoint(n);
  IpmMultipliersVector hessianWeights(static_cast<std::uint64_t>(mE_), static_cast<std::uint64_t>(mI_), 0, 0);

  while (iteration_ < params_.maxIterations) {
    // 1. Convergence.
    if (!std::isfinite(f_) || gradient_.hasNonFinite() || jacobian_.hasNonFinite()) {
      status_ = kSleqpLimitReached;
    } else {
      convergenceMeasures();
      if (converged()) {
        if (traceLevel() != 0) {
          traceIteration();
          trace("!!! SLEQP SUCCESS !!!\n");
        }
        return finish(kSleqpConverged);
      }
    }
    // 2. Limits.
    if (status_ == kSleqpLimitReached || trustRadius_ < sleqp_detail::kSmallRadius ||
        lpTrustRadius_ < sleqp_detail::kSmallRadius) {
      return finish(kSleqpLimitReached);
    }
    // 3. Per-iteration state.
    cauchyLength_ = 0.0;
    // 2 stands for not accepted; step 16 sets 1.
    acceptance_ = 2;
    bool correctionAllowed = false;
    phi_ = merit(f_, c_);
    // 4. Penalty steering.
    if (m > 0) {
      const int r = steerPenalty();
      if (r == 2) return finish(kSleqpStopped);
      if (r == 3) return finish(kSleqpNumericalFailure);
      // Steering may have changed the penalty, and the model values compared with phi_ later use
      // the new one.
      phi_ = merit(f_, c_);
    } else {
      // Without rows the merit is the objective alone; the bounds are kept by the LP and the
      // clipping.
      penalty_ = 0.0;
    }
    // 5. The LP at the steered penalty.
    {
      // Needed even after steering, which may have left the feasibility LP's step in dLp_ and a
      // penalty that no LP has used yet.
      const int r = solveLP(penalty_, lpTrustRadius_, gradient_.values());
      if (r == kSleqpLpStopped) return finish(kSleqpStopped);
      if (r == kSleqpLpFailed) return finish(kSleqpLpFailure);
      extractLP(true);
    }
    // 6. Working set.
    workSet_.assemble(lpWrapper_, jacobian_, lmx_, xmu_, lpTrustRadius_);
    // 7. Normal step, kept inside the box of half-width 0.8 trustRadius.
    {
      StopCallback<SlEqp> stop(&workSet_, this);
      const int r = workSet_.solveKKT(c_, lmx_, xmu_, normalStep_);
      if (r == kSleqpKktFailed) return finish(kSleqpNumericalFailure);
      if (r == kSleqpKktStopped) return finish(kSleqpStopped);
    }
    {
      double h = 1.0;
      // One common factor shortens the step and keeps its direction. With radius 1 and a largest
      // entry of 4, h is 0.2 and that entry becomes 0.8. The floor of 1e-14 avoids a division by
      // zero.
      for (double pj : normalStep_) h = std::min(h, 0.8 * trustRadius_ / std::max(std::fabs(pj), 1e-14));
      for (double& pj : normalStep_) pj *= h;
    }
    // 8. The non-working rows and bounds the normal step leaves violated.
    violated_.clear();
    {
      // Uses the shortened step. work_ must stay untouched until step 10, which reads the signs of
      // the violated equalities from it.
      linearizedRows(normalStep_, work_);
      const std::set<std::int64_t>& working = workSet_.working();
      const SleqpIndexSpace& space = workSet_.space();
      for (std::size_t i = 0; i < m; ++i) {
        const auto index = static_cast<std::int64_t>(i);
        if (working.count(index) != 0) continue;
        const bool bad = static_cast<std::int64_t>(i) < mE_ ? std::fabs(work_[i]) > sleqp_detail::kViolationSlack
                                                             : work_[i] > sleqp_detail::kViolationSlack;
        if (bad) violated_.insert(index);
      }
      for (std::size_t j = 0; j < n; ++j) {
        const std::int64_t lo = space.lowerIndex(static_cast<std::int64_t>(j));
        const std::int64_t up = space.upperIndex(static_cast<std::int64_t>(j));
        // The expression is l - (x + p), the residual of the lower bound after the normal step;
        // the next line is its upper counterpart.
        if (working.count(lo) == 0 && lmx_[j] - normalStep_[j] > sleqp_detail::kViolationSlack) violated_.insert(lo);
        if (working.count(up) == 0 && normalStep_[j] + xmu_[j] > sleqp_detail::kViolationSlack) violated_.insert(up);
      }
    }
    // 9. Least-squares multipliers.
    {
      StopCallback<SlEqp> stop(&workSet_, this);
      if (!leastSquaresMultipliers()) {
        return finish(workSet_.checkStop() ? kSleqpStopped : kSleqpNumericalFailure);
      }
    }
    // 10. The Hessian of the Lagrangian at the Hessian multipliers.
    for (std::size_t i = 0; i < m; ++i) hessianMultipliers_[i] = y_[i];
    for (const std::int64_t i : violated_) {
      // Bounds are linear and add no curvature to the Hessian.
      if (i >= mE_ + mI_) continue;
      const auto k = static_cast<std::size_t>(i);
      if (i < mE_) {
        // The derivative of penalty * |c| is the penalty with the sign of c.
        hessianMultipliers_[k] = work_[k] > 0.0 ? penalty_ : -penalty_;
      } else {
        hessianMultipliers_[k] = penalty_;
      }
    }
    // The model evaluates its own unscaled rows, so the factor moves into the weight.
    for (std::size_t i = 0; i < m; ++i) hessianWeights[i] = rowScale_[i] * hessianMultipliers_[i];
    model_->lagrangianHessian(x_, hessianWeights, &hessian_);
    if (hessian_.hasNonFinite()) return finish(kSleqpNumericalFailure);
    if (checkStop()) return finish(kSleqpStopped);
    // 11. Cauchy point along the LP step.
    {
      // Starts with the full LP step or the part of it that fits the trust box: a largest entry of
      // 4 with radius 2 gives 0.5.
      double alpha = std::min(1.0, trustRadius_ / std::max(maxNorm(dLp_), sleqp_detail::kEpsilon));
      bool accepted = false;
      for (std::int32_t trial = 0; trial < params_.maxCauchyTrials; ++trial) {
        if (checkStop()) return finish(kSleqpStopped);
        cauchyStep_.resize(n);
        for (std::size_t j = 0; j < n; ++j) cauchyStep_[j] = alpha * dLp_[j];
        // Apart from the rounding slack, the test requires phi - q to be at least cauchyDecrease
        // times phi - m, so curvature may not use up the decrease the linear model promises. With
        // phi = 10, m = 6 and a fraction of 0.1, q may be at most 9.6.
        const ModelValues mv = models(cauchyStep_);
        // The slack is relative: the merit's own rounding exceeds 2^-52.
        if (mv.q - params_.cauchyDecrease * mv.m - sleqp_detail::kEpsilon * std::max(1.0, std::fabs(phi_)) <=
            (1.0 - params_.cauchyDecrease) * phi_) {
          accepted = true;
          break;
        }
        alpha *= params_.cauchyFactor;
      }
      if (!accepted) {
        // An LP step along which the linear model does not decrease (a
        // degenerate LP at a stationary point of the linearized merit)
        // gives the Cauchy point x itself; the EQP step may still move.
        const double slack = 16.0 * sleqp_detail::kEpsilon * std::max(1.0, std::fabs(phi_));
        if (phi_ - linearModel(dLp_) > slack) return finish(kSleqpCauchyFailure);
        alpha = 0.0;
        std::fill(cauchyStep_.begin(), cauchyStep_.end(), 0.0);
      }
      // Kept for the LP radius update, where a length of 1 means the whole LP step was usable.
      cauchyLength_ = alpha;
      for (std::size_t j = 0; j < n; ++j) cauchyPoint[j] = x_[j] + cauchyStep_[j];
    }
    if (traceLevel() != 0) {
      // This extra evaluation serves the trace only. It borrows the trial buffers, which step 15
      // fills again before they are read.
      IpmDecisionsVector xc(static_cast<std::uint64_t>(n_));
      for (std::size_t j = 0; j < n; ++j) xc[j] = cauchyPoint[j];
      double fc = 0.0;
      (void)evaluateFunctions(xc, fc, trialC_, trialLmx_, trialXmu_);
      cauchyPhi_ = merit(fc, trialC_);
    }
    // 12. Tangential step.
    {
      const int r = tangentialStep(normalStep_, eqp);
      if (r == kSleqpStopped) return finish(kSleqpStopped);
      if (r == kSleqpEqpFailure) return finish(kSleqpEqpFailure);
      for (std::size_t j = 0; j < n; ++j) eqp[j] += normalStep_[j];
    }
    // 13. Trial point between the Cauchy and the EQP points.
    for (std::size_t j = 0; j < n; ++j) w[j] = eqp[j] - cauchyStep_[j];
    {
      // Starts at the largest factor that keeps the point within the bounds; the search only
      // shortens it from there.
      double beta = boxRatio(cauchyPoint, w);
      bool accepted = false;
      trialStep_.resize(n);
      double lastBeta = beta;
      for (std::int32_t trial = 0; trial < params_.maxTrialSearchSteps; ++trial) {
        if (checkStop()) return finish(kSleqpStopped);
        for (std::size_t j = 0; j < n; ++j) trialStep_[j] = cauchyStep_[j] + beta * w[j];
        const ModelValues mv = models(trialStep_);
        lastBeta = beta;
        if (mv.q - params_.trialDecrease * mv.m <= (1.0 - params_.trialDecrease) * phi_) {
          accepted = true;
          break;
        }
        beta *= params_.trialFactor;
      }
      if (!accepted) {
        // The Cauchy step keeps the decrease its search proved.
        status_ = kSleqpTrialSearchExhausted;
        trialStep_ = cauchyStep_;
      } else if (lastBeta < params_.minTrialStep) {
        // A factor this small adds almost nothing to the Cauchy step, so the plain step is taken.
        trialStep_ = cauchyStep_;
      }
      for (std::size_t j = 0; j < n; ++j) trialX_[j] = x_[j] + trialStep_[j];
      clip(trialX_);
      // Clipping may have moved the point, so the step is measured again; the models and the merit
      // must describe the same move.
      for (std::size_t j = 0; j < n; ++j) trialStep_[j] = trialX_[j] - x_[j];
      correctionAllowed = true;
    }
    // 14. Local infeasibility: neither the LP nor the trial step moves.
    if (maxNorm(dLp_) < 1e-10 && maxNorm(trialStep_) < 1e-10) {
      // With the multipliers of this point a feasible point may pass the
      // convergence test the previous point's multipliers failed.
      convergenceMeasures();
      if (converged()) {
        if (traceLevel() != 0) {
          traceIteration();
          trace("!!! SLEQP SUCCESS !!!\n");
        }
        return finish(kSleqpConverged);
      }
      if (traceLevel() != 0) trace("!!! LOCALLY INFEASIBLE POINT !!!\n");
      return finish(kSleqpLocallyInfeasible);
    }
    if (checkStop()) return finish(kSleqpStopped);
    // 15. The trial point's values.
    if (!evaluateFunctions(trialX_, trialF_, trialC_, trialLmx_, trialXmu_)) {
      return finish(kSleqpNumericalFailure);
    }
    trialPhi_ = merit(trialF_, trialC_);
    // 16. Acceptance, second-order correction, radii.
    ModelValues mv = models(trialStep_);
    lastQ_ = mv.q;
    // Actual over predicted reduction of the merit. With phi = 10, a trial merit of 7 and q = 6,
    // rho is 3 / 4 = 0.75.
    double rho = (phi_ - trialPhi_) / std::max(phi_ - mv.q, 1e-14);
    // The second condition is needed because the floor in the denominator hides a predicted
    // reduction that is zero or negative.
    bool accepted = rho > params_.acceptRatio && phi_ - mv.q > 0.0;
    acceptance_ = accepted ? 1 : 2;
    // Printed before the correction, so a step the correction rescues appears as REJ, followed by
    // the SOC line.
    if (traceLevel() != 0) traceIteration();
    if (!accepted && correctionAllowed) {
      {
        StopCallback<SlEqp> stop(&workSet_, this);
        // Solves again on the same working set but with the residuals of the trial point, which
        // brings in the constraint curvature that the linearized rows missed.
        const int r = workSet_.solveKKT(trialC_, trialLmx_, trialXmu_, correction_);
        if (r == kSleqpKktFailed) return finish(kSleqpNumericalFailure);
        if (r == kSleqpKktStopped) return finish(kSleqpStopped);
      }
      const double gamma = boxRatio(trialX_.values(), correction_);
      for (std::size_t j = 0; j < n; ++j) trialX_[j] += gamma * correction_[j];
      clip(trialX_);
      // Measured from x_, so the ratio and the radii below see the whole move and not just the
      // correction.
      for (std::size_t j = 0; j < n; ++j) trialStep_[j] = trialX_[j] - x_[j];
      if (!evaluateFunctions(trialX_, trialF_, trialC_, trialLmx_, trialXmu_)) {
        return finish(kSleqpNumericalFailure);
      }
      trialPhi_ = merit(trialF_, trialC_);
      mv = models(trialStep_);
      lastQ_ = mv.q;
      rho = (phi_ - trialPhi_) / std::max(phi_ - mv.q, 1e-14);
      accepted = rho > params_.acceptRatio && phi_ - mv.q > 0.0;
      if (accepted) {
        acceptance_ = 1;
        if (traceLevel() != 0) trace("!!! SOC ACCEPTED !!!\n");
      }
    }
    const double stepNorm = maxNorm(trialStep_);
    // A rejected step shrinks the radius: after a correction the actual
    // reduction may be positive while the model predicted none, which the
    // ratio alone would read as an excellent step.
    if (!accepted) rho = std::min(rho, 0.0);
    if (accepted) {
      x_ = trialX_;
      f_ = trialF_;
      // The swaps leave old values in the trial buffers, which are filled again before their next
      // use.
      c_.swap(trialC_);
      lmx_.swap(trialLmx_);
      xmu_.swap(trialXmu_);
      // The point, its values and its derivatives must agree before the next iteration. On failure
      // x_, f_ and c_ already match, so the result describes the new point.
      if (!evaluateDerivatives()) return finish(kSleqpNumericalFailure);
    }
    // Good agreement may widen the radius to a multiple of the step: with radius 1 and step 0.5, a
    // ratio of 0.9 gives 3.5, while 0.3 leaves it at 1. Ratios from acceptRatio up to 0.3 change
    // nothing, and lower ones halve the smaller of radius and step.
    if (rho >= 0.9) {
      trustRadius_ = std::max(trustRadius_, 7.0 * stepNorm);
    } else if (rho >= 0.3) {
      trustRadius_ = std::max(trustRadius_, 2.0 * stepNorm);
    } else if (rho < params_.acceptRatio) {
      trustRadius_ = std::min(0.5 * trustRadius_, 0.5 * stepNorm);
    }
    if (accepted) {
      const double r = std::max({1.2 * stepNorm, 1.2 * maxNorm(cauchyStep_), 0.1 * lpTrustRadius_});
      // The LP radius may grow, at most sevenfold, only when the full LP step passed the Cauchy
      // test. With radius 0.2 and r = 0.6 it becomes 0.6 after a full step and stays 0.2 after a
      // shortened one.
      lpTrustRadius_ = cauchyLength_ >= 1.0 - sleqp_detail::kEpsilon ? std::min(r, 7.0 * lpTrustRadius_)
                                                                     : std::min(r, lpTrustRadius_);
    } else {
      // After a rejection the radius falls to half the step, but to no less than a tenth of its
      // value, and it never grows. Radius 0.2 with step 0.1 gives 0.05.
      lpTrustRadius_ = std::min(std::max(0.1 * lpTrustRadius_, 0.5 * stepNorm), lpTrustRadius_);
    }
    // Rejected steps count toward the limit as well.
    ++iteration_;
  }
  // A limit of 0 arrives here directly, with the starting point and its values as the result.
  finish(kSleqpLimitReached);
}

void SlEqp::writeResult(SolverSolution& solution, SolverRunStatistics* statistics) {
  const auto n = static_cast<std::size_t>(n_);
  const auto mE = static_cast<std::size_t>(mE_);
  const auto mI = static_cast<std::size_t>(mI_);
  solution.values = x_.values();
  // The vectors are only lengthened; entries beyond the model's rows keep what the caller had
  // there.
  if (solution.equalityDuals.size() < mE) solution.equalityDuals.resize(mE, 0.0);
  if (solution.inequalityDuals.size() < mI) solution.inequalityDuals.resize(mI, 0.0);
  // In the model's rows: a scaled row's multiplier times its factor.
  for (std::size_t i = 0; i < mE; ++i) solution.equalityDuals[i] = rowScale_[i] * lpMultipliers_[i];
  // The reported multipliers are those of the last LP that delivered them, or the seeds, not the
  // least-squares estimates in y_.
  for (std::size_t i = 0; i < mI; ++i) solution.inequalityDuals[i] = rowScale_[mE + i] * lpMultipliers_[mE + i];
  solution.objective = f_;
  solution.dualBound = -std::numeric_limits<double>::infinity();
  solution.iterations = iteration_;
  std::uint16_t status = kSolverStatusFail;
  if (status_ == kSleqpConverged) {
    status = kSolverStatusOptimal;
  } else {
    status = status_ == kSleqpStopped ? kSolverStatusStopped : kSolverStatusFail;
    // The violation at the final point (its values are current).
    const double feas = unscaledViolation(c_);
    const std::vector<double>& lower = model_->lowerBounds();
    const std::vector<double>& upper = model_->upperBounds();
    // A run that failed on non-finite values cannot be reported as feasible; the flag then also
    // skips the bound check.
    bool inside = std::isfinite(f_) && sleqp_detail::allFinite(c_);
    for (std::size_t j = 0; j < n && inside; ++j) {
      inside = x_[j] >= lower[j] - 1e-12 && x_[j] <= upper[j] + 1e-12;
    }
    if (inside && feas < params_.feasibilityTolerance * (1.0 + x_.euclideanNorm())) status = kSolverStatusFeasible;
  }
  solution.status = status;
  if (statistics != nullptr) {
    statistics->solverName = "sleqp";
    statistics->iterations = iteration_;
  }
}

}  // namespace vorlan
