// One trust-region step for the barrier subproblem of a fixed barrier
// parameter mu, and least-squares multiplier estimates.
//
// The step is a composite step in scaled variables (Byrd, Hribar and
// Nocedal, "An interior point algorithm for large-scale nonlinear
// programming", SIAM J. Optim. 9, 1999): a step d = (dx, d~) holds the
// decision change dx and, for every slack s_i, the scaled change d~_i (the
// slack moves by s_i * d~_i). A normal step v reduces the linearised
// infeasibility ||c + A^ v|| inside 0.8 of the radius (dogleg between the
// Cauchy step and the least-norm Newton step); a tangential step t,
// computed by projected conjugate gradients in the null space of the scaled
// constraint operator A^, decreases the quadratic model of the barrier
// function inside the rest of the radius. The sum is accepted or rejected
// by an exact-penalty merit function with a barrier term, with a
// second-order correction and radius management.
//
// Every linear algebra operation with the constraints goes through one
// sparse augmented matrix, the projection matrix, factorized once per step
// by an IpmLinearSolver; projections use iterative refinement (at most four
// solves) instead of a more accurate factorization.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

class IpmAbstractHessian;
class IpmLinearSolver;
class IpmPresolvedModel;
struct IpmRegularization;
struct IpmStatistics;

// The scaled constraint operator A^ at slacks s. It maps a step (dx, d~) of
// n + N_s entries (N_s = m_I + n_L + n_U) to a vector with the multipliers
// layout:
//   equality rows     J_E dx
//   inequality rows   J_I dx + S_I d~_I
//   lower-bound rows  S_L d~_L - dx restricted to L
//   upper-bound rows  S_U d~_U + dx restricted to U
// and its adjoint maps a multipliers-layout vector y to the step
//   dx = J^T (y_E, y_I) - y_L scattered to L + y_U scattered to U,
//   d~_i = s_i * (slack row i of y).
// Slack i belongs to row m_E + i. The operator keeps references: the
// Jacobian, the slacks and the two lists must outlive it.
class ScaledConstraintOperator {
public:
  // jacobian: m_E + m_I rows (equalities first), n columns; lower and upper
  // list the bounded variables in the order of the slack blocks.
  ScaledConstraintOperator(const SparseTripletMatrix& jacobian, const IpmSlacksVector& slacks,
                           std::int64_t nbDecisions, std::int64_t nbEqualities,
                           const std::vector<std::int64_t>& lower, const std::vector<std::int64_t>& upper);

  std::int64_t nbDecisions() const noexcept { return n_; }
  std::int64_t nbEqualities() const noexcept { return mE_; }
  std::int64_t nbInequalities() const noexcept { return mI_; }
  std::int64_t nbSlacks() const noexcept { return static_cast<std::int64_t>(slacks_.size()); }
  // n + N_s.
  std::int64_t stepSize() const noexcept { return n_ + nbSlacks(); }
  // m_E + N_s.
  std::int64_t rowCount() const noexcept { return mE_ + nbSlacks(); }
  const IpmSlacksVector& slacks() const noexcept { return slacks_; }
  const std::vector<std::int64_t>& lowerList() const noexcept { return lower_; }
  const std::vector<std::int64_t>& upperList() const noexcept { return upper_; }
  const SparseTripletMatrix& jacobian() const noexcept { return jacobian_; }

  // out = A^ d (out is resized to rowCount()).
  void apply(const std::vector<double>& d, std::vector<double>& out) const;
  // out = A^T y (out is resized to stepSize()).
  void applyTransposed(const std::vector<double>& y, std::vector<double>& out) const;
  // sqrt(||J||_F^2 + sum of s_i^2 + n_L + n_U).
  double frobeniusNorm() const noexcept;

private:
  const SparseTripletMatrix& jacobian_;
  const IpmSlacksVector& slacks_;
  std::int64_t n_;
  std::int64_t mE_;
  std::int64_t mI_;
  const std::vector<std::int64_t>& lower_;
  const std::vector<std::int64_t>& upper_;
};

// The parameters t with ||u + t v||_2 = radius, ordered. None when the line
// misses the sphere. With raw set both roots are returned; otherwise none
// unless t_hi >= 0 and t_lo <= 1, and then (max(t_lo, 0), min(t_hi, 1)).
// A zero v gives the whole line (-inf, +inf) when u lies inside the sphere.
std::optional<std::pair<double, double>> boundaryInterval(const std::vector<double>& u,
                                                          const std::vector<double>& v, double radius,
                                                          bool raw);

// The parameters t with u_{n+i} + t p_{n+i} >= limit_i for every slack
// component i (limits holds N_s entries; n is where the slack part starts):
// the intersection of t >= (limit_i - u_i) / p_i over p_i > 0 and
// t <= (limit_i - u_i) / p_i over p_i < 0. None when the ends cross; with
// clip set also none when the upper end is negative or the lower end above
// 1, and otherwise the interval is clipped to [0, 1].
std::optional<std::pair<double, double>> slackStepInterval(const std::vector<double>& u,
                                                           const std::vector<double>& p, std::int64_t n,
                                                           const std::vector<double>& limits, bool clip);

// phi = f - mu * sum ln s_i + penalty * ||c||_2.
double barrierMerit(double f, double mu, const IpmVector& slacks, double penalty, const IpmVector& residuals);

// The projection matrix K_A of order n + m_E + m_I, upper triangle: the
// augmented matrix [[I, A^T], [A^, -D]] (D = deltaC on the equality and
// inequality rows, 0 on the bound rows) after eliminating the bound rows and
// the slack columns. Entries in this order: the unit diagonal of the
// decisions; 1/s^2 at every bounded variable for each of its bound slacks;
// the Jacobian below the decision block (mirrored); -s_I^2 on the
// inequality rows; -deltaC on every constraint row. A square that overflows
// is replaced by 2^52 before it is inverted or negated. Repeated positions
// are left for the solver to sum.
SparseTripletMatrix buildProjectionMatrix(const SparseTripletMatrix& jacobian, const IpmSlacksVector& slacks,
                                          const IpmRegularization& regularization, std::int64_t nbDecisions,
                                          std::int64_t nbEqualities, const std::vector<std::int64_t>& lower,
                                          const std::vector<std::int64_t>& upper);

// The solution (w, lambda) of [[I, A^T], [A^, -D]] (w, lambda) = (r, q) at
// slacks s through the factorized projection matrix; w has the step
// layout, lambda the multipliers layout. code 0 done, 1 solver failure, 2
// solver stopped (then w and lambda are zero).
struct ProjectionSolution {
  std::vector<double> w;
  std::vector<double> lambda;
  std::int32_t code = 0;
};

// Solves with the linear solver (residual check on, tolerance +infinity)
// and counts its factorizations and solves into the statistics.
ProjectionSolution solveProjectionSystem(const std::vector<double>& r, const std::vector<double>& q,
                                         const IpmSlacksVector& slacks, std::int64_t nbDecisions,
                                         std::int64_t nbEqualities, const std::vector<std::int64_t>& lower,
                                         const std::vector<std::int64_t>& upper, IpmLinearSolver& solver,
                                         const SparseTripletMatrix& projectionMatrix, IpmStatistics& statistics);

// The multipliers minimising ||(-g, mu) - A^T lambda|| (regularised by
// D): lambda of the projection system for r = (-g, mu for every slack), q
// = 0. With multiplierMode 0 or a solver failure every bound-type
// multiplier v (paired with slack i) is safeguarded: 0 < v <= min(1e-4,
// mu) becomes min(mu/s_i, v), v <= 0 becomes min(mu/s_i, 0.001).
IpmMultipliersVector leastSquaresMultipliers(const SparseTripletMatrix& projectionMatrix, IpmLinearSolver& solver,
                                             const IpmVector& gradient, double mu, const IpmSlacksVector& slacks,
                                             std::int64_t nbDecisions, std::int64_t nbEqualities,
                                             const std::vector<std::int64_t>& lower,
                                             const std::vector<std::int64_t>& upper, IpmStatistics& statistics,
                                             std::int32_t multiplierMode);

// The linear algebra of one step at one point (x, s): projections onto the
// null space of A^, the normal step and the tangential step. References
// must outlive the object. The weights z of the slack curvature S Sigma S
// (z_i s_i on slack component i) are the bound-type multipliers, a
// non-positive one replaced by min(mu/s_i, 0.001).
class TrustRegionSubproblem {
public:
  TrustRegionSubproblem(const ScaledConstraintOperator& op, IpmLinearSolver& solver,
                        const SparseTripletMatrix& projectionMatrix, double deltaC, IpmStatistics& statistics,
                        const IpmAbstractHessian& hessian, const IpmMultipliersVector& multipliers, double mu,
                        Stoppable& stopper);

  const ScaledConstraintOperator& op() const noexcept { return op_; }

  ProjectionSolution solve(const std::vector<double>& r, const std::vector<double>& q) const;
  // The component of r in the null space of A^, with iterative refinement
  // (at most four solves) while projectionResidual exceeds 1e-12.
  std::pair<std::vector<double>, std::int32_t> projectOntoNullSpace(const std::vector<double>& r) const;
  // ||A^ w|| / (||w|| ||A^||_F); 0 for w = 0.
  double projectionResidual(const std::vector<double>& w) const;
  // The least-norm step v with A^ v = -c.
  std::pair<std::vector<double>, std::int32_t> newtonNormalStep(const std::vector<double>& c) const;
  // The minimiser of ||c + A^ v|| along -A^T c.
  std::vector<double> cauchyNormalStep(const std::vector<double>& c) const;
  // A dogleg step reducing ||c + A^ v|| with ||v|| <= radius and scaled
  // slack components >= limit.
  std::pair<std::vector<double>, std::int32_t> normalStep(const std::vector<double>& c, double radius,
                                                          double limit) const;
  // Projected conjugate gradients on the barrier model around the normal
  // step v: the result t lies (up to the projection accuracy) in the null
  // space of A^, ||t|| <= sqrt(radius^2 - ||v||^2), and v + t keeps every
  // scaled slack component >= -0.995. maxIterations < 0 means unlimited.
  std::vector<double> tangentialStep(const IpmVector& gradient, const std::vector<double>& v, double radius,
                                     std::int64_t maxIterations) const;
  // out = W d: H dx on the decisions, z_i s_i d~_i on the slack components.
  void scaledHessianProduct(const std::vector<double>& d, std::vector<double>& out) const;
  // g.dx - mu sum d~ + d.W d / 2.
  double modelDecrease(const IpmVector& gradient, const std::vector<double>& d) const;

private:
  const ScaledConstraintOperator& op_;
  IpmLinearSolver& solver_;
  const SparseTripletMatrix& projectionMatrix_;
  double deltaC_;
  IpmStatistics& statistics_;
  const IpmAbstractHessian& hessian_;
  double mu_;
  Stoppable& stopper_;
  std::vector<double> weights_;  // z_i s_i per slack
  double operatorNorm_;
};

// Outcome of TrustRegionStep::computeStep. step holds dx followed by the
// unscaled slack change; empty (and objective +infinity) for statuses 4 and
// 5, zero for status 3.
struct TrustRegionStepResult {
  IpmVector step;
  // 0 accepted with a very good ratio, 1 accepted, 2 accepted after the
  // second-order correction, 3 rejected, 4 failure, 5 stopped.
  std::int32_t status = 5;
  double objective = 0.0;
  IpmSlacksVector slacks;
  IpmMultipliersVector residuals;
};

// Outcome of TrustRegionStep::estimateMultipliers: status 0 done, 1
// stopped; a copy of the step's multipliers.
struct MultiplierEstimate {
  std::int32_t status = 0;
  IpmMultipliersVector multipliers;
};

// The step polls its own checkStop() before and after every major phase and
// every 10 conjugate-gradient iterations; the owner registers its stop
// callbacks on it.
class TrustRegionStep : public Stoppable {
public:
  double radius = 1.0;
  // Merit penalty; only ever increased here, the owning method resets it.
  double penalty = 1.0;
  // The last multiplier estimate.
  IpmMultipliersVector multipliers;
  // Below this max-norm of the residuals no normal step is taken.
  double feasibilityThreshold = 1e-6;
  double minRadius = 1e-12;
  double penaltyMargin = 0.1;
  double veryGoodRatio = 0.9;
  double goodRatio = 0.3;
  double acceptRatio = 1e-8;
  double expansionFactor = 8.0;

  // The radius after a step of norm stepNorm with the given ratio of actual
  // to predicted reduction (not yet limited by minRadius): grows to
  // expansionFactor * stepNorm on very good steps, to 2 * stepNorm on good
  // ones, stays on acceptable ones, and shrinks by 10 (ratio <= -0.8) or by
  // 2 otherwise.
  void updateRadius(double ratio, double stepNorm) noexcept;

  // A step is accepted when its ratio exceeds acceptRatio.
  bool accepts(double ratio) const noexcept { return ratio > acceptRatio; }

  // The predicted reduction penalty * vpred - q of a step with model
  // decrease q = g.dx - mu sum d~ + d.W d / 2 and vpred = max(0,
  // currentNorm - linearisedNorm) (the two residual norms before and along
  // the step); raises the penalty to q / ((1 - penaltyMargin) vpred) when q
  // > 0 and vpred > 1e-16. A NaN q gives -1 and leaves the penalty alone.
  double predictedReduction(double q, double currentNorm, double linearisedNorm) noexcept;

  // One step from (x, s) for barrier parameter mu: f, g and c are the
  // objective, its gradient and the residuals at (x, s), J the Jacobian and
  // H the Hessian of the Lagrangian at x, y the multipliers. Updates the
  // radius, the penalty and (on acceptance) the multiplier estimate at the
  // trial point. maxCGIterations < 0 leaves the conjugate gradients
  // unlimited.
  TrustRegionStepResult computeStep(const IpmPresolvedModel& model, IpmLinearSolver& solver,
                                    const IpmAbstractHessian& hessian, const SparseTripletMatrix& jacobian,
                                    double mu, double f, const IpmDecisionsVector& g, const IpmDecisionsVector& x,
                                    const IpmSlacksVector& s, const IpmMultipliersVector& y,
                                    const IpmMultipliersVector& c, const IpmRegularization& regularization,
                                    IpmStatistics& statistics, std::int32_t multiplierMode,
                                    std::int64_t maxCGIterations);

  // Least-squares multipliers at (x, s) with gradient g into `multipliers`
  // (kept as they are when a stop is pending).
  MultiplierEstimate estimateMultipliers(const IpmPresolvedModel& model, IpmLinearSolver& solver,
                                         const SparseTripletMatrix& jacobian, double mu, const IpmDecisionsVector& g,
                                         const IpmSlacksVector& s, const IpmRegularization& regularization,
                                         IpmStatistics& statistics, std::int32_t multiplierMode);

private:
  struct Trial;
  bool evaluateTrial(const IpmPresolvedModel& model, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                     const std::vector<double>& d, Trial& trial) const;
  bool secondOrderCorrection(const IpmPresolvedModel& model, const TrustRegionSubproblem& sub,
                             const IpmDecisionsVector& x, const IpmSlacksVector& s, double mu, double meritBefore,
                             double pred, Trial& trial) const;
  TrustRegionStepResult failure();
};

}  // namespace vorlan
