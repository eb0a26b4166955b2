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

  // The predicted reduction penalty * vpred - q of a step with model
  // decrease q = g.dx - mu sum d~ + d.W d / 2 and vpred = max(0,
  // currentNorm - linearisedNorm) (the two residual norms before and along
  // the step); raises the penalty to q / ((1 - penaltyMargin) vpred) when q
  // > 0 and vpred > 1e-16. A NaN q gives -1 and leaves the penalty alone.
  double predictedReduction(double q, double currentNorm, double linearisedNorm) noexcept;
};

}  // namespace vorlan
