/*
 * Computes one trust-region step for a barrier subproblem in scaled variables, where a slack
 * component d~ stands for the change s * d~. computeStep builds the constraint operator A^ and one
 * projection matrix, takes a normal step towards linearised feasibility, then a conjugate gradient
 * step in the null space of A^, and judges the sum by a merit function. The linear solves all pass
 * through solveProjectionSystem, which works on a smaller system and recovers the eliminated
 * parts. Radius, penalty and multipliers persist between calls. The penalty must be updated before
 * the merits are compared, as both use it.
 */
#include "nonlinear/ipm/TrustRegionStep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

namespace vorlan {

namespace {

double stepDot(const std::vector<double>& a, const std::vector<double>& b) noexcept {
  // The loop runs over a, so b must be at least as long.
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

constexpr double kStepInf = std::numeric_limits<double>::infinity();
constexpr double kStepEps = 2.220446049250313e-16;
// Stands for a square that overflows.
constexpr double kStepHugeSquare = 4503599627370496.0;
// Lower limits of the scaled slack components: of the normal step and of
// the whole step (a slack keeps at least half, resp. 0.5%, of its value).
constexpr double kNormalStepSlackLimit = -0.4975;
constexpr double kWholeStepSlackLimit = -0.995;
// Limit for |A^ w| / (|w| |A^|), the relative distance from the null space above which a
// projection is refined again.
constexpr double kStepProjectionTolerance = 1e-12;
// Counts the first solve too, so at most three corrections follow it.
constexpr int kStepMaxProjectionSolves = 4;

double stepSquareOrHuge(double s) noexcept {
  const double square = s * s;
  // An infinite square would put an infinite entry on the diagonal of an inequality row and a zero
  // reciprocal on that of a bound; the replacement keeps both finite and non-zero.
  return std::isinf(square) ? kStepHugeSquare : square;
}

double stepNorm(const std::vector<double>& a) noexcept { return std::sqrt(stepDot(a, a)); }

// a += alpha * b.
void stepAddScaled(std::vector<double>& a, double alpha, const std::vector<double>& b) noexcept {
  for (std::size_t i = 0; i < a.size(); ++i) a[i] += alpha * b[i];
}

// The largest t of the intersection of two optional intervals, or none.
std::optional<double> stepUpperEnd(const std::optional<std::pair<double, double>>& a,
                                             const std::optional<std::pair<double, double>>& b) noexcept {
  // The intervals [0, 0.6] and [0.2, 1] give 0.6; intervals that touch in one point give that
  // point, and disjoint ones give none.
  if (!a || !b) return std::nullopt;
  const double lo = std::max(a->first, b->first);
  const double hi = std::min(a->second, b->second);
  if (lo > hi) return std::nullopt;
  return hi;
}

}  // namespace

// Describes the matrix A^ without storing it. Rows follow the multiplier order (equalities,
// inequalities, lower, upper bounds); columns are the decisions followed by the scaled slacks s_I,
// s_L, s_U.
ScaledConstraintOperator::ScaledConstraintOperator(const SparseTripletMatrix& jacobian,
                                                   const IpmSlacksVector& slacks, std::int64_t nbDecisions,
                                                   std::int64_t nbEqualities,
                                                   const std::vector<std::int64_t>& lower,
                                                   const std::vector<std::int64_t>& upper)
    : jacobian_(jacobian),
      slacks_(slacks),
      n_(nbDecisions),
      mE_(nbEqualities),
      mI_(static_cast<std::int64_t>(slacks.nbInequalitySlacks())),
      lower_(lower),
      upper_(upper) {
  if (slacks.nbLowerSlacks() != lower.size() || slacks.nbUpperSlacks() != upper.size())
    throw std::invalid_argument("The slack blocks do not match the bound lists.");
}

// out = A^ d. An equality row is J dx, an inequality row J dx + s d~, a lower-bound row -dx_j + s
// d~ and an upper-bound row dx_j + s d~, the linearisations of lower - x + s and x - upper + s. A
// slack of 2 with d~ = -0.25 contributes -0.5.
void ScaledConstraintOperator::apply(const std::vector<double>& d, std::vector<double>& out) const {
  out.assign(static_cast<std::size_t>(rowCount()), 0.0);
  // Repeated positions in the triplets simply add up.
  for (std::size_t k = 0; k < jacobian_.entryCount(); ++k)
    out[static_cast<std::size_t>(jacobian_.rows[k])] += jacobian_.values[k] * d[static_cast<std::size_t>(jacobian_.cols[k])];
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t mE = static_cast<std::size_t>(mE_);
  for (std::size_t i = 0; i < slacks_.size(); ++i) out[mE + i] += slacks_[i] * d[n + i];
  const std::size_t lowerRow = mE + static_cast<std::size_t>(mI_);
  for (std::size_t i = 0; i < lower_.size(); ++i) out[lowerRow + i] -= d[static_cast<std::size_t>(lower_[i])];
  const std::size_t upperRow = lowerRow + lower_.size();
  for (std::size_t i = 0; i < upper_.size(); ++i) out[upperRow + i] += d[static_cast<std::size_t>(upper_[i])];
}

// out = A^T y, the exact transpose of apply; a sign or offset changed in one must be changed in
// the other, or the projections and the Cauchy step lose their meaning.
void ScaledConstraintOperator::applyTransposed(const std::vector<double>& y, std::vector<double>& out) const {
  out.assign(static_cast<std::size_t>(stepSize()), 0.0);
  for (std::size_t k = 0; k < jacobian_.entryCount(); ++k)
    out[static_cast<std::size_t>(jacobian_.cols[k])] += jacobian_.values[k] * y[static_cast<std::size_t>(jacobian_.rows[k])];
  const std::size_t n = static_cast<std::size_t>(n_);
  const std::size_t mE = static_cast<std::size_t>(mE_);
  const std::size_t lowerRow = mE + static_cast<std::size_t>(mI_);
  for (std::size_t i = 0; i < lower_.size(); ++i) out[static_cast<std::size_t>(lower_[i])] -= y[lowerRow + i];
  const std::size_t upperRow = lowerRow + lower_.size();
  for (std::size_t i = 0; i < upper_.size(); ++i) out[static_cast<std::size_t>(upper_[i])] += y[upperRow + i];
  // Plain assignment is enough here, because each slack column has a single entry, in its own row.
  for (std::size_t i = 0; i < slacks_.size(); ++i) out[n + i] = slacks_[i] * y[mE + i];
}

double ScaledConstraintOperator::frobeniusNorm() const noexcept {
  double sum = 0.0;
  // Squares are summed per triplet, so this equals the matrix norm when no position is repeated.
  // The result serves as the scale in projectionResidual.
  for (const double a : jacobian_.values) sum += a * a;
  for (std::size_t i = 0; i < slacks_.size(); ++i) sum += slacks_[i] * slacks_[i];
  // Each bound row has one entry of -1 or +1 in the decision columns, which adds 1 to the sum of
  // squares.
  sum += static_cast<double>(lower_.size() + upper_.size());
  return std::sqrt(sum);
}

std::optional<std::pair<double, double>> boundaryInterval(const std::vector<double>& u,
                                                          const std::vector<double>& v, double radius,
                                                          bool raw) {
  const double b = stepDot(u, v);
  const double vv = stepDot(v, v);
  const double excess = stepDot(u, u) - radius * radius;
  const double disc = 4.0 * (b * b - excess * vv);
  // A negative discriminant means the line misses the ball; the negated form also turns NaN into
  // "none".
  if (!(disc >= 0.0)) return std::nullopt;
  double lo;
  double hi;
  if (vv == 0.0) {
    // The line is a point: all of it or nothing lies inside.
    if (excess > 0.0) return std::nullopt;
    lo = -kStepInf;
    hi = kStepInf;
  } else {
    // The root takes the sign of b, so the two terms add and never cancel. The second root then
    // comes from the product of the roots, excess / vv, which keeps both accurate.
    const double q = b + std::copysign(1.0, b) * std::sqrt(disc) / 2.0;
    if (q == 0.0) {
      // u on the sphere and v tangent to it: a double root at 0.
      lo = 0.0;
      hi = 0.0;
    } else {
      lo = -excess / q;
      hi = -q / vv;
      if (lo > hi) std::swap(lo, hi);
    }
  }
  if (raw) return std::make_pair(lo, hi);
  // The line meets the ball, but outside the part between u and u + v.
  if (hi < 0.0 || lo > 1.0) return std::nullopt;
  return std::make_pair(std::max(lo, 0.0), std::min(hi, 1.0));
}

// The t for which each slack component of u + t p stays at or above its limit. A rising component
// bounds t from below, a falling one from above. From u = 0 with p = -0.995 and limit -0.4975, t
// may reach 0.5. With clip the interval is cut to [0, 1].
std::optional<std::pair<double, double>> slackStepInterval(const std::vector<double>& u,
                                                           const std::vector<double>& p, std::int64_t n,
                                                           const std::vector<double>& limits, bool clip) {
  double lo = -kStepInf;
  double hi = kStepInf;
  const std::size_t start = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < limits.size(); ++i) {
    const double pi = p[start + i];
    // For pi = 0 neither branch below uses this quotient, so the division by zero has no effect.
    const double bound = (limits[i] - u[start + i]) / pi;
    if (pi > 0.0)
      lo = std::max(lo, bound);
    else if (pi < 0.0)
      hi = std::min(hi, bound);
  }
  if (lo > hi) return std::nullopt;
  if (!clip) return std::make_pair(lo, hi);
  if (hi < 0.0 || lo > 1.0) return std::nullopt;
  return std::make_pair(std::max(lo, 0.0), std::min(hi, 1.0));
}

// f - mu * sum(log s) + penalty * |c|, with the plain norm and not its square. Slacks must be
// positive, since log gives -inf at 0 and NaN below it. Two merits are comparable only when
// computed with the same mu and penalty.
double barrierMerit(double f, double mu, const IpmVector& slacks, double penalty, const IpmVector& residuals) {
  double logSum = 0.0;
  for (std::uint64_t i = 0; i < slacks.size(); ++i) logSum += std::log(slacks[i]);
  return f - mu * logSum + penalty * residuals.euclideanNorm();
}

// A good step enlarges the radius only if it was long enough: a short step inside the region
// leaves the maximum at the old radius. Below acceptRatio the test 0.9 / (1 - ratio) <= 0.5 means
// ratio <= -0.8, so a ratio of -1 cuts the radius to a tenth and a ratio of 0 halves it. A NaN
// ratio fails the comparisons and also halves it.
void TrustRegionStep::updateRadius(double ratio, double stepNorm) noexcept {
  if (ratio >= veryGoodRatio)
    radius = std::max(radius, expansionFactor * stepNorm);
  else if (ratio >= goodRatio)
    radius = std::max(radius, 2.0 * stepNorm);
  else if (ratio >= acceptRatio)
    return;
  else if (0.9 / (1.0 - ratio) <= 0.5)
    radius *= 0.1;
  else
    radius *= 0.5;
}

// q is the change of the barrier model, negative when it improves, and vpred the predicted drop of
// the constraint norm. The penalty is raised until penalty * vpred - q is at least penaltyMargin *
// penalty * vpred. With margin 0.3, q = 0.7 and vpred = 0.5 it becomes at least 2, and at 2 the
// result is 0.3.
double TrustRegionStep::predictedReduction(double q, double currentNorm, double linearisedNorm) noexcept {
  // The negative value makes computeStep treat the step as failed, and the penalty stays as it
  // was.
  if (std::isnan(q)) return -1.0;
  const double vpred = std::max(0.0, currentNorm - linearisedNorm);
  // The penalty never decreases here. Without the lower limit on vpred, a drop at rounding level
  // would blow it up for good.
  if (q > 0.0 && vpred > 1e-16) penalty = std::max(penalty, q / ((1.0 - penaltyMargin) * vpred));
  return penalty * vpred - q;
}

// Matrix of the projection system after elimination of the slack columns and bound rows: identity
// plus 1 / s^2 per bound in the decision block, the Jacobian as coupling, and -(s^2 + deltaC) or
// -deltaC on the inequality and equality rows. Its entries must agree with the right-hand side and
// recovery formulas in solveProjectionSystem.
SparseTripletMatrix buildProjectionMatrix(const SparseTripletMatrix& jacobian, const IpmSlacksVector& slacks,
                                          const IpmRegularization& regularization, std::int64_t nbDecisions,
                                          std::int64_t nbEqualities, const std::vector<std::int64_t>& lower,
                                          const std::vector<std::int64_t>& upper) {
  const std::int64_t mI = static_cast<std::int64_t>(slacks.nbInequalitySlacks());
  const std::int64_t order = nbDecisions + nbEqualities + mI;
  // Tested before the casts to 32-bit row and column numbers below, which would otherwise wrap.
  if (order > std::numeric_limits<std::int32_t>::max())
    throw std::length_error("The projection matrix is too large for 32-bit indices.");
  SparseTripletMatrix k;
  k.nbRows = order;
  k.nbCols = order;
  k.reserve(static_cast<std::size_t>(nbDecisions) + lower.size() + upper.size() + jacobian.entryCount() +
            static_cast<std::size_t>(mI) + static_cast<std::size_t>(nbEqualities + mI));
  for (std::int64_t j = 0; j < nbDecisions; ++j)
    k.add(static_cast<std::int32_t>(j), static_cast<std::int32_t>(j), 1.0);
  const std::uint64_t lowerStart = slacks.lowerStart();
  for (std::size_t i = 0; i < lower.size(); ++i) {
    const auto j = static_cast<std::int32_t>(lower[i]);
    // A bound adds to the unit entry already on this diagonal: a slack of 0.1 adds 100, for a
    // total of 101. A variable with both bounds receives two such terms.
    k.add(j, j, 1.0 / stepSquareOrHuge(slacks[lowerStart + i]));
  }
  const std::uint64_t upperStart = slacks.upperStart();
  for (std::size_t i = 0; i < upper.size(); ++i) {
    const auto j = static_cast<std::int32_t>(upper[i]);
    k.add(j, j, 1.0 / stepSquareOrHuge(slacks[upperStart + i]));
  }
  k.append(jacobian, static_cast<std::int32_t>(nbDecisions));
  for (std::int64_t i = 0; i < mI; ++i) {
    const auto row = static_cast<std::int32_t>(nbDecisions + nbEqualities + i);
    k.add(row, row, -stepSquareOrHuge(slacks[static_cast<std::uint64_t>(i)]));
  }
  // Only equality and inequality rows get deltaC. The eliminated bound rows carry none, which is
  // what the residual in projectOntoNullSpace assumes.
  for (std::int64_t r = 0; r < nbEqualities + mI; ++r) {
    const auto row = static_cast<std::int32_t>(nbDecisions + r);
    k.add(row, row, -regularization.deltaC);
  }
  k.makeUpperTriangle();
  return k;
}

// Solves w + A^T lambda = r, A^ w - D lambda = q, where D is deltaC on the equality and inequality
// rows and 0 on the bound rows. Slacks must be non-zero, as they are divided by. code is 0 on
// success, 1 on failure and 2 on a stop; for 1 and 2, w and lambda are zero vectors of full
// length.
ProjectionSolution solveProjectionSystem(const std::vector<double>& r, const std::vector<double>& q,
                                         const IpmSlacksVector& slacks, std::int64_t nbDecisions,
                                         std::int64_t nbEqualities, const std::vector<std::int64_t>& lower,
                                         const std::vector<std::int64_t>& upper, IpmLinearSolver& solver,
                                         const SparseTripletMatrix& projectionMatrix, IpmStatistics& statistics) {
  const std::size_t n = static_cast<std::size_t>(nbDecisions);
  const std::size_t mE = static_cast<std::size_t>(nbEqualities);
  const std::size_t mI = static_cast<std::size_t>(slacks.nbInequalitySlacks());
  const std::size_t nL = lower.size();
  const std::size_t nU = upper.size();
  const std::size_t slackL = n + mI;       // r index of s_L
  const std::size_t slackU = slackL + nL;  // r index of s_U
  const std::size_t rowL = mE + mI;        // q index of the lower-bound rows
  const std::size_t rowU = rowL + nL;
  const std::size_t order = n + mE + mI;

  // Eliminate the bound rows and the slack columns.
  std::vector<double> rhs(order, 0.0);
  for (std::size_t j = 0; j < n; ++j) rhs[j] = r[j];
  for (std::size_t i = 0; i < nL; ++i) {
    const double si = slacks[mI + i];
    // A lower bound gives -x_j + s w = q and w + s lambda = r. Eliminating w and lambda leaves x_j
    // / s^2 in the matrix and r / s - q / s^2 here. With s = 0.5, r = 1 and q = 2 this adds 2 - 8
    // = -6.
    rhs[static_cast<std::size_t>(lower[i])] += r[slackL + i] / si - q[rowL + i] / (si * si);
  }
  for (std::size_t i = 0; i < nU; ++i) {
    const double si = slacks[mI + nL + i];
    // The signs are opposite to the lower bound because x_j enters an upper-bound row with +1.
    rhs[static_cast<std::size_t>(upper[i])] += q[rowU + i] / (si * si) - r[slackU + i] / si;
  }
  for (std::size_t e = 0; e < mE; ++e) rhs[n + e] = q[e];
  // Substituting w = r - s lambda into the inequality row moves s r to the right and leaves -s^2
  // lambda in the matrix.
  for (std::size_t i = 0; i < mI; ++i) rhs[n + mE + i] = q[mE + i] - slacks[i] * r[n + i];

  ProjectionSolution out;
  out.w.assign(n + mI + nL + nU, 0.0);
  out.lambda.assign(mE + mI + nL + nU, 0.0);
  std::vector<double> solution(order, 0.0);
  LinearSolverOptions options;
  options.checkResidual = true;
  // No residual can exceed this limit; accuracy is looked after by the refinement in
  // projectOntoNullSpace instead.
  options.residualTolerance = kStepInf;
  LinearSolverInfo info;
  const std::int32_t status =
      solver.solve(static_cast<std::int64_t>(projectionMatrix.entryCount()), projectionMatrix.rows.data(),
                   projectionMatrix.cols.data(), projectionMatrix.values.data(), static_cast<std::int32_t>(order),
                   rhs.data(), solution.data(), &info, options);
  // Counted before the status is examined, so work spent on a failed or stopped solve is included.
  if (info.factorizedDouble) ++statistics.factorizationsDouble;
  if (info.factorizedExtended) ++statistics.factorizationsExtended;
  if (info.solvedDouble) ++statistics.solvesDouble;
  if (info.solvedExtended) ++statistics.solvesExtended;
  if (status == kLinearSolverStopped) {
    out.code = 2;
    return out;
  }
  if (status != kLinearSolverSuccess) {
    out.code = 1;
    return out;
  }

  // Recover the eliminated parts.
  for (std::size_t j = 0; j < n; ++j) out.w[j] = solution[j];
  for (std::size_t k = 0; k < mE + mI; ++k) out.lambda[k] = solution[n + k];
  // Recovers the slack part from its own row w + s lambda = r, so lambda must already be copied.
  for (std::size_t i = 0; i < mI; ++i) out.w[n + i] = r[n + i] - slacks[i] * out.lambda[mE + i];
  for (std::size_t i = 0; i < nL; ++i) {
    const double si = slacks[mI + i];
    // The bound row yields w first, and the slack row then yields lambda. With s = 0.5, r = 1, q =
    // 2 and x_j = 1, w = 3 / 0.5 = 6 and lambda = (1 - 6) / 0.5 = -10.
    const double wi = (q[rowL + i] + solution[static_cast<std::size_t>(lower[i])]) / si;
    out.w[slackL + i] = wi;
    out.lambda[rowL + i] = (r[slackL + i] - wi) / si;
  }
  for (std::size_t i = 0; i < nU; ++i) {
    const double si = slacks[mI + nL + i];
    const double wi = (q[rowU + i] - solution[static_cast<std::size_t>(upper[i])]) / si;
    out.w[slackU + i] = wi;
    out.lambda[rowU + i] = (r[slackU + i] - wi) / si;
  }
  return out;
}

// Finds y that minimises the scaled dual residual. The barrier gradient in scaled variables is (g,
// -mu), so projecting its negative with q = 0 makes lambda the least-squares estimate, up to the
// deltaC term. The slack rows pull s_i y_i towards mu.
IpmMultipliersVector leastSquaresMultipliers(const SparseTripletMatrix& projectionMatrix, IpmLinearSolver& solver,
                                             const IpmVector& gradient, double mu, const IpmSlacksVector& slacks,
                                             std::int64_t nbDecisions, std::int64_t nbEqualities,
                                             const std::vector<std::int64_t>& lower,
                                             const std::vector<std::int64_t>& upper, IpmStatistics& statistics,
                                             std::int32_t multiplierMode) {
  const std::size_t n = static_cast<std::size_t>(nbDecisions);
  const std::size_t mE = static_cast<std::size_t>(nbEqualities);
  std::vector<double> r(n + slacks.size(), mu);
  for (std::size_t j = 0; j < n; ++j) r[j] = -gradient[j];
  const std::vector<double> q(mE + slacks.size(), 0.0);
  const ProjectionSolution solved = solveProjectionSystem(r, q, slacks, nbDecisions, nbEqualities, lower, upper,
                                                          solver, projectionMatrix, statistics);
  IpmMultipliersVector out(mE, slacks.nbInequalitySlacks(), slacks.nbLowerSlacks(), slacks.nbUpperSlacks());
  for (std::size_t k = 0; k < solved.lambda.size(); ++k) out[k] = solved.lambda[k];
  // In mode 0, or after a solver failure that left lambda zero, the slack multipliers are made
  // positive. Equality multipliers may have either sign and are left alone, as are values above
  // min(1e-4, mu). For mu = 0.01 and s = 2 an estimate of -3 becomes min(0.005, 0.001) = 0.001.
  if (multiplierMode == 0 || solved.code == 1) {
    for (std::size_t i = 0; i < slacks.size(); ++i) {
      double& v = out[mE + i];
      const double barrierValue = mu / slacks[i];
      if (v > 0.0 && v <= std::min(1e-4, mu))
        v = std::min(barrierValue, v);
      else if (v <= 0.0)
        v = std::min(barrierValue, 0.001);
    }
  }
  return out;
}

TrustRegionSubproblem::TrustRegionSubproblem(const ScaledConstraintOperator& op, IpmLinearSolver& solver,
                                             const SparseTripletMatrix& projectionMatrix, double deltaC,
                                             IpmStatistics& statistics, const IpmAbstractHessian& hessian,
                                             const IpmMultipliersVector& multipliers, double mu, Stoppable& stopper)
    : op_(op),
      solver_(solver),
      projectionMatrix_(projectionMatrix),
      deltaC_(deltaC),
      statistics_(statistics),
      hessian_(hessian),
      mu_(mu),
      stopper_(stopper),
      operatorNorm_(op.frobeniusNorm()) {
  const IpmSlacksVector& s = op.slacks();
  const std::size_t mE = static_cast<std::size_t>(op.nbEqualities());
  if (multipliers.size() != mE + s.size())
    throw std::invalid_argument("The multipliers do not match the constraint layout.");
  weights_.resize(s.size());
  // The slack block of the scaled Hessian is z * s on the diagonal. A non-positive or NaN
  // multiplier is replaced so that the weight stays positive for positive mu and slacks: z = -1,
  // mu = 0.1 and s = 2 give z = 0.001 and weight 0.002.
  for (std::size_t i = 0; i < s.size(); ++i) {
    double z = multipliers[mE + i];
    if (!(z > 0.0)) z = std::min(mu / s[i], 0.001);
    weights_[i] = z * s[i];
  }
}

ProjectionSolution TrustRegionSubproblem::solve(const std::vector<double>& r, const std::vector<double>& q) const {
  return solveProjectionSystem(r, q, op_.slacks(), op_.nbDecisions(), op_.nbEqualities(), op_.lowerList(),
                               op_.upperList(), solver_, projectionMatrix_, statistics_);
}

double TrustRegionSubproblem::projectionResidual(const std::vector<double>& w) const {
  const double wNorm = stepNorm(w);
  // Avoids 0 / 0 for a zero vector, which lies in the null space anyway.
  if (wNorm == 0.0) return 0.0;
  std::vector<double> aw;
  op_.apply(w, aw);
  return stepNorm(aw) / (wNorm * operatorNorm_);
}

// With q = 0 the solve gives w = r - A^T lambda, the part of r orthogonal to the rows of A^.
// Ill-conditioned slacks can leave A^ w visibly non-zero, hence the refinement. If a correction
// fails, the latest w is returned with the error code, so callers must look at the code before
// using it.
std::pair<std::vector<double>, std::int32_t> TrustRegionSubproblem::projectOntoNullSpace(
    const std::vector<double>& r) const {
  const std::size_t rows = static_cast<std::size_t>(op_.rowCount());
  const std::size_t constraintRows = static_cast<std::size_t>(op_.nbEqualities() + op_.nbInequalities());
  ProjectionSolution solved = solve(r, std::vector<double>(rows, 0.0));
  if (solved.code != 0) return {std::move(solved.w), solved.code};
  std::vector<double> w = std::move(solved.w);
  std::vector<double> lambda = std::move(solved.lambda);
  std::vector<double> atl;
  std::vector<double> aw;
  for (int solves = 1; solves < kStepMaxProjectionSolves; ++solves) {
    // The negated comparison also ends the loop on NaN, for instance when the operator norm is 0.
    if (!(projectionResidual(w) > kStepProjectionTolerance)) break;
    // Refine the regularised system: residuals (r - w - A^T lambda, D lambda - A^ w).
    op_.applyTransposed(lambda, atl);
    op_.apply(w, aw);
    std::vector<double> rr(r.size());
    for (std::size_t i = 0; i < r.size(); ++i) rr[i] = r[i] - w[i] - atl[i];
    std::vector<double> qq(rows);
    for (std::size_t k = 0; k < rows; ++k) qq[k] = (k < constraintRows ? deltaC_ * lambda[k] : 0.0) - aw[k];
    ProjectionSolution correction = solve(rr, qq);
    if (correction.code != 0) return {std::move(w), correction.code};
    // Both parts are updated, because the next residuals are formed from w and lambda together.
    stepAddScaled(w, 1.0, correction.w);
    stepAddScaled(lambda, 1.0, correction.lambda);
  }
  return {std::move(w), 0};
}

// The shortest v with A^ v = -c, apart from the deltaC term. For a single upper-bound row with
// slack 1 and c = 2 the solve returns (1, 1) and v is (-1, -1). After a failure the vector is zero
// and the code non-zero.
std::pair<std::vector<double>, std::int32_t> TrustRegionSubproblem::newtonNormalStep(
    const std::vector<double>& c) const {
  ProjectionSolution solved = solve(std::vector<double>(static_cast<std::size_t>(op_.stepSize()), 0.0), c);
  for (double& wi : solved.w) wi = -wi;
  return {std::move(solved.w), solved.code};
}

// Minimises |c + A^ v| along the steepest descent direction -A^T c, with step length |A^T c|^2 /
// |A^ A^T c|^2. It needs only products with A^, no linear solve.
std::vector<double> TrustRegionSubproblem::cauchyNormalStep(const std::vector<double>& c) const {
  std::vector<double> atc;
  std::vector<double> aatc;
  op_.applyTransposed(c, atc);
  op_.apply(atc, aatc);
  const double denominator = stepDot(aatc, aatc);
  // A^T c = 0: c is orthogonal to the range and no step reduces it.
  const double scale = denominator > 0.0 ? -stepDot(atc, atc) / denominator : 0.0;
  for (double& a : atc) a *= scale;
  return atc;
}

// Dogleg step that reduces |c + A^ v| while |v| <= radius and each scaled slack component stays >=
// limit. The full Newton step is returned if it fits; otherwise a point between the Cauchy and
// Newton steps competes with the shortened Newton step. computeStep ignores the returned code, so
// after a solver failure it goes on with a zero normal step.
std::pair<std::vector<double>, std::int32_t> TrustRegionSubproblem::normalStep(const std::vector<double>& c,
                                                                               double radius, double limit) const {
  const std::size_t size = static_cast<std::size_t>(op_.stepSize());
  const std::int64_t n = op_.nbDecisions();
  const std::vector<double> limits(op_.slacks().size(), limit);
  const std::vector<double> origin(size, 0.0);
  auto [vN, code] = newtonNormalStep(c);
  // Without the Newton step (solver failure or stop) no normal step is taken.
  if (code != 0) return {origin, code};

  // The largest admissible multiple (at most 1) of a step from the origin.
  const auto admissibleScale = [&](const std::vector<double>& p) {
    const double pNorm = stepNorm(p);
    double scale = pNorm > 0.0 ? std::min(1.0, radius / pNorm) : 1.0;
    // The limits are negative, so the origin itself is admissible and the interval starts at 0. A
    // step of norm 4 with radius 1 and a slack component of -0.995 against -0.4975 gets min(0.25,
    // 0.5) = 0.25.
    const auto slack = slackStepInterval(origin, p, n, limits, true);
    return std::min(scale, slack ? slack->second : 0.0);
  };
  const double aN = admissibleScale(vN);
  if (aN == 1.0) return {std::move(vN), 0};

  const std::vector<double> vC = cauchyNormalStep(c);
  // h leads from the Cauchy to the Newton step; the search below takes the furthest admissible
  // point of that segment.
  std::vector<double> h = vN;
  stepAddScaled(h, -1.0, vC);
  std::vector<double> v;
  const auto region = boundaryInterval(vC, h, radius, false);
  const auto slack = slackStepInterval(vC, h, n, limits, true);
  const auto doglegEnd = stepUpperEnd(region, slack);
  if (doglegEnd) {
    v = vC;
    stepAddScaled(v, *doglegEnd, h);
  } else {
    v = vC;
    // No point of the segment is admissible, so the Cauchy step is shortened instead.
    const double b = admissibleScale(vC);
    for (double& vi : v) vi *= b;
  }

  // Keep the better of the dogleg point and the shortened Newton step.
  std::vector<double> av;
  std::vector<double> avN;
  op_.apply(v, av);
  op_.apply(vN, avN);
  double doglegResidual = 0.0;
  double newtonResidual = 0.0;
  for (std::size_t k = 0; k < c.size(); ++k) {
    doglegResidual += (c[k] + av[k]) * (c[k] + av[k]);
    // A^ is linear, so the product for the full Newton step is scaled by aN instead of being
    // computed again.
    newtonResidual += (c[k] + aN * avN[k]) * (c[k] + aN * avN[k]);
  }
  if (doglegResidual >= newtonResidual) {
    for (double& vi : vN) vi *= aN;
    return {std::move(vN), 0};
  }
  return {std::move(v), 0};
}

// Multiplies by the block-diagonal matrix of the model: the Hessian on the decisions and weights_
// on the scaled slacks.
void TrustRegionSubproblem::scaledHessianProduct(const std::vector<double>& d, std::vector<double>& out) const {
  const std::size_t n = static_cast<std::size_t>(op_.nbDecisions());
  out.assign(d.size(), 0.0);
  if (n > 0) hessian_.multiply(d.data(), out.data());
  for (std::size_t i = 0; i < weights_.size(); ++i) out[n + i] = weights_[i] * d[n + i];
}

// Returns the change of the quadratic barrier model for step d, so a negative value is an
// improvement. The slack gradient is -mu per component in scaled variables: with mu = 0.1, a
// component of 0.5 contributes -0.05 before the curvature term.
double TrustRegionSubproblem::modelDecrease(const IpmVector& gradient, const std::vector<double>& d) const {
  const std::size_t n = static_cast<std::size_t>(op_.nbDecisions());
  double linear = 0.0;
  for (std::size_t j = 0; j < n; ++j) linear += gradient[j] * d[j];
  double slackSum = 0.0;
  for (std::size_t i = n; i < d.size(); ++i) slackSum += d[i];
  std::vector<double> wd;
  scaledHessianProduct(d, wd);
  return linear - mu_ * slackSum + 0.5 * stepDot(d, wd);
}

// Projected conjugate gradients on the barrier model, started at the normal step v. Search
// directions are projected into the null space of A^, so t hardly disturbs the linearised
// feasibility won by v. A failure of the first projections returns t = 0, which leaves just the
// normal step.
std::vector<double> TrustRegionSubproblem::tangentialStep(const IpmVector& gradient, const std::vector<double>& v,
                                                          double radius, std::int64_t maxIterations) const {
  const std::size_t size = static_cast<std::size_t>(op_.stepSize());
  const std::int64_t n = op_.nbDecisions();
  const std::size_t nn = static_cast<std::size_t>(n);
  // v and t are treated as orthogonal, so their squares add up: radius 1 and |v| = 0.8 leave 0.6
  // for t. The maximum guards against a tiny negative difference.
  const double regionRadius = std::sqrt(std::max(0.0, radius * radius - stepDot(v, v)));
  std::vector<double> limits(op_.slacks().size());
  // The limit applies to v + t, so what v has used is subtracted: a component of -0.4975 leaves
  // -0.4975 for t.
  for (std::size_t i = 0; i < limits.size(); ++i) limits[i] = kWholeStepSlackLimit - v[nn + i];
  const auto violates = [&](const std::vector<double>& point) {
    for (std::size_t i = 0; i < limits.size(); ++i)
      if (point[nn + i] < limits[i]) return true;
    return false;
  };
  const auto raiseToLimits = [&](std::vector<double>& point) {
    for (std::size_t i = 0; i < limits.size(); ++i) point[nn + i] = std::max(point[nn + i], limits[i]);
  };
  // t + tau * p for the largest admissible tau of the two intervals, the
  // slacks raised to their limits; false (t unchanged) when none exists.
  const auto moveToBoundary = [&](std::vector<double>& point, const std::vector<double>& p, bool raw) {
    // raw lifts the restriction to [0, 1] on both intervals, so p is treated as a ray and not as a
    // finished step.
    const auto tau = stepUpperEnd(boundaryInterval(point, p, regionRadius, raw),
                                            slackStepInterval(point, p, n, limits, !raw));
    if (!tau || !std::isfinite(*tau)) return false;
    stepAddScaled(point, *tau, p);
    // Rounding in the update may leave a component slightly under its limit; raising it restores
    // the bound exactly.
    raiseToLimits(point);
    return true;
  };

  std::vector<double> t(size, 0.0);
  // The model gradient at v.
  std::vector<double> r;
  scaledHessianProduct(v, r);
  for (std::size_t j = 0; j < nn; ++j) r[j] += gradient[j];
  for (std::size_t i = nn; i < size; ++i) r[i] -= mu_;
  auto [pr, code] = projectOntoNullSpace(r);
  // The second projection removes what rounding left of the row-space part in the first.
  if (code == 0) std::tie(pr, code) = projectOntoNullSpace(pr);
  if (code != 0) return t;

  std::vector<double> p = pr;
  for (double& pi : p) pi = -pi;
  double rho = stepDot(pr, pr);
  // Replaces a zero or NaN value, since rho is a divisor in beta and sets the tolerance.
  if (!(rho > 0.0)) rho = 1e-6;
  // Compared with squared norms below. rho = 4 gives 0.02 and rho = 0.01 gives 0.0001, so the
  // relative demand tightens as the gradient shrinks.
  const double tol = 0.01 * std::min(std::sqrt(rho), rho);
  std::int64_t limit = 2 * (op_.stepSize() - op_.nbEqualities());
  // A non-negative maxIterations can only lower the limit; a negative one means no extra cap.
  if (maxIterations >= 0) limit = std::min(limit, maxIterations);

  // The last point known inside the region and above the limits.
  std::vector<double> remembered = t;
  std::vector<double> wp;
  std::vector<double> next(size);
  for (std::int64_t iteration = 0; iteration < limit; ++iteration) {
    // Polled on each tenth iteration; the iterate reached so far is still returned.
    if (iteration > 0 && iteration % 10 == 0 && stopper_.checkStop()) break;
    scaledHessianProduct(p, wp);
    const double kappa = stepDot(p, wp);
    if (!std::isfinite(kappa)) break;
    if (kappa <= 0.0) {
      // Negative curvature: follow p to the boundary. A vanishing gradient
      // with zero curvature at the start only moves within the segment.
      const bool flatStart = iteration == 0 && kappa >= -kStepEps && rho < std::max(kStepEps, tol);
      // If no admissible move exists, t keeps its value, so the result need not be examined.
      moveToBoundary(t, p, !flatStart);
      break;
    }
    // Exact minimiser of the model along p, valid because the curvature kappa is positive here.
    const double alpha = rho / kappa;
    for (std::size_t i = 0; i < size; ++i) next[i] = t[i] + alpha * p[i];
    // Conjugate gradient iterates grow in norm, so once outside the region they would not return;
    // the path ends on the boundary.
    if (stepNorm(next) > regionRadius) {
      std::vector<double> step = p;
      for (double& si : step) si *= alpha;
      moveToBoundary(t, step, false);
      break;
    }
    // Breaking a slack limit does not stop the iteration, because later iterates may satisfy it
    // again.
    if (violates(next)) {
      // Move the remembered point towards the new iterate as far as the
      // region and the limits allow: both sets are convex, so it stays in.
      std::vector<double> toward = next;
      stepAddScaled(toward, -1.0, remembered);
      moveToBoundary(remembered, toward, false);
    } else {
      remembered = next;
    }
    t.swap(next);
    // Updates the gradient from the product already at hand, which saves a Hessian multiplication
    // per iteration.
    stepAddScaled(r, alpha, wp);
    std::tie(pr, code) = projectOntoNullSpace(r);
    if (code != 0) break;
    const double rhoNext = stepDot(pr, pr);
    if (rhoNext < tol) break;
    const double beta = rhoNext / rho;
    for (std::size_t i = 0; i < size; ++i) p[i] = -pr[i] + beta * p[i];
    rho = rhoNext;
  }
  // The iteration may have ended on a point that breaks a slack limit; the remembered point then
  // takes its place.
  if (violates(t)) return remembered;
  return t;
}

// A trial point x + dx, s + S d~ with its objective and residuals.
struct TrustRegionStep::Trial {
  std::vector<double> d;  // scaled step
  IpmDecisionsVector x;
  IpmSlacksVector s;
  double f = 0.0;
  IpmMultipliersVector c;
};

namespace {

// Raises every slack whose row residual is negative by that residual, so
// the row is met exactly, and keeps the scaled step in line.
void resetTrialSlacks(const IpmSlacksVector& s, std::size_t n, std::size_t mE, std::vector<double>& d,
                 IpmSlacksVector& sPlus, IpmMultipliersVector& cPlus) {
  // A negative residual means the row has more room than its slack shows. Raising the slack lowers
  // both the barrier term and the constraint norm. With s = 1, a trial slack of 0.8 and residual
  // -0.3, the slack becomes 1.1, the residual 0 and the scaled step 0.1. Equality rows have no
  // slack and are not touched.
  for (std::size_t i = 0; i < s.size(); ++i) {
    double& residual = cPlus[mE + i];
    if (residual < 0.0) {
      sPlus[i] -= residual;
      residual = 0.0;
      d[n + i] = (sPlus[i] - s[i]) / s[i];
    }
  }
}

}  // namespace

// Fills trial with the point reached by d; false means the objective or a constraint value is not
// finite, and trial is then incomplete. A scaled slack component of at least -0.995 keeps the
// slack positive: s = 2 drops to 0.01 at worst.
bool TrustRegionStep::evaluateTrial(const IpmPresolvedModel& model, const IpmDecisionsVector& x,
                                    const IpmSlacksVector& s, const std::vector<double>& d, Trial& trial) const {
  const std::size_t n = x.size();
  trial.d = d;
  trial.x = x;
  for (std::size_t j = 0; j < n; ++j) trial.x[j] += d[j];
  trial.s = s;
  for (std::size_t i = 0; i < s.size(); ++i) trial.s[i] += s[i] * d[n + i];
  // Preset so that an evaluation that writes no value is treated as a failure.
  trial.f = kStepInf;
  model.objectiveValue(trial.x, &trial.f);
  if (!std::isfinite(trial.f)) return false;
  trial.c = model.makeMultipliers();
  model.constraintValues(trial.x, trial.s, &trial.c);
  return !trial.c.hasNonFinite();
}

TrustRegionStepResult TrustRegionStep::failure() {
  // No ratio exists for a step that could not be evaluated, so the radius is halved directly, down
  // to minRadius at the lowest.
  radius = std::max(radius / 2.0, minRadius);
  TrustRegionStepResult out;
  out.status = 4;
  out.objective = kStepInf;
  return out;
}

namespace {

TrustRegionStepResult stoppedTrustRegionStep() {
  TrustRegionStepResult out;
  // Unlike failure(), this leaves the radius alone, because a stop says nothing about the quality
  // of the step.
  out.status = 5;
  out.objective = kStepInf;
  return out;
}

}  // namespace

// Retries a rejected step by adding a Newton normal step for the residuals at the trial point,
// which counters the constraint curvature the linear model ignored. The existing projection matrix
// is used again. trial is replaced only on success, so after false the rejected trial is still
// intact.
bool TrustRegionStep::secondOrderCorrection(const IpmPresolvedModel& model, const TrustRegionSubproblem& sub,
                                            const IpmDecisionsVector& x, const IpmSlacksVector& s, double mu,
                                            double meritBefore, double pred, Trial& trial) const {
  const auto [z, code] = sub.newtonNormalStep(trial.c.values());
  if (code != 0) return false;
  const std::int64_t n = sub.op().nbDecisions();
  const std::vector<double> limits(s.size(), kWholeStepSlackLimit);
  // At most the full correction is added, and less if the radius or a slack limit of the whole
  // step is met first.
  const auto tMax = stepUpperEnd(boundaryInterval(trial.d, z, radius, false),
                                 slackStepInterval(trial.d, z, n, limits, true));
  if (!tMax) return false;
  std::vector<double> corrected = trial.d;
  stepAddScaled(corrected, *tMax, z);
  Trial candidate;
  if (!evaluateTrial(model, x, s, corrected, candidate)) return false;
  resetTrialSlacks(s, static_cast<std::size_t>(n), static_cast<std::size_t>(model.nbEqualities()), candidate.d,
              candidate.s, candidate.c);
  const double merit = barrierMerit(candidate.f, mu, candidate.s, penalty, candidate.c);
  const double ared = meritBefore - merit + 10.0 * kStepEps * std::max(1.0, std::abs(meritBefore));
  // The corrected point is measured against the prediction of the uncorrected step; the negated
  // form refuses a NaN merit.
  if (!(ared >= acceptRatio * pred)) return false;
  trial = std::move(candidate);
  return true;
}

// Runs one full step from the iterate (x, s, y) with objective f, gradient g and residuals c,
// which must all belong to that point. y enters only through the slack weights of the model.
// Status 4 is a failed and 5 a stopped step, 3 a rejected one, and 0 to 2 are accepted ones.
TrustRegionStepResult TrustRegionStep::computeStep(const IpmPresolvedModel& model, IpmLinearSolver& solver,
                                                   const IpmAbstractHessian& hessian,
                                                   const SparseTripletMatrix& jacobian, double mu, double f,
                                                   const IpmDecisionsVector& g, const IpmDecisionsVector& x,
                                                   const IpmSlacksVector& s, const IpmMultipliersVector& y,
                                                   const IpmMultipliersVector& c,
                                                   const IpmRegularization& regularization,
                                                   IpmStatistics& statistics, std::int32_t multiplierMode,
                                                   std::int64_t maxCGIterations) {
  const std::int64_t n = model.nbVariables();
  const std::int64_t mE = model.nbEqualities();
  const std::vector<std::int64_t>& lower = model.lowerIndices();
  const std::vector<std::int64_t>& upper = model.upperIndices();
  const ScaledConstraintOperator op(jacobian, s, n, mE, lower, upper);
  const SparseTripletMatrix projection = buildProjectionMatrix(jacobian, s, regularization, n, mE, lower, upper);
  if (checkStop()) return stoppedTrustRegionStep();
  const TrustRegionSubproblem sub(op, solver, projection, regularization.deltaC, statistics, hessian, y, mu, *this);
  const std::size_t size = static_cast<std::size_t>(op.stepSize());
  const std::size_t nn = static_cast<std::size_t>(n);

  // Normal step, then the tangential step inside the rest of the radius.
  const double infeasibility = c.maxNorm();
  std::vector<double> v(size, 0.0);
  // The normal step may use 0.8 of the radius, so at least 0.6 of it remains for the tangential
  // step, since 1 - 0.64 = 0.36. Its slack limit likewise leaves half of the whole allowance. An
  // almost feasible point skips it.
  if (infeasibility > feasibilityThreshold) v = sub.normalStep(c.values(), 0.8 * radius, kNormalStepSlackLimit).first;
  // A stopped solve returns a zero step, so the stop is tested before v is used.
  if (checkStop()) return stoppedTrustRegionStep();
  const std::vector<double> t = sub.tangentialStep(g, v, radius, maxCGIterations);
  if (checkStop()) return stoppedTrustRegionStep();
  std::vector<double> d = v;
  stepAddScaled(d, 1.0, t);

  Trial trial;
  // Done before predictedReduction, so a point that cannot be evaluated does not raise the
  // penalty.
  if (!evaluateTrial(model, x, s, d, trial)) return failure();
  std::vector<double> ad;
  op.apply(d, ad);
  for (std::size_t k = 0; k < ad.size(); ++k) ad[k] += c[k];
  // ad now holds c + A^ d, the linearised residuals. This call may raise the penalty, so it has to
  // precede both merit values.
  double pred = predictedReduction(sub.modelDecrease(g, d), c.euclideanNorm(), stepNorm(ad));
  if (pred < 0.0) return failure();
  // Avoids a division by zero in the ratio.
  if (pred == 0.0) pred = kStepEps;
  resetTrialSlacks(s, nn, static_cast<std::size_t>(mE), trial.d, trial.s, trial.c);

  const double meritBefore = barrierMerit(f, mu, s, penalty, c);
  const double meritAfter = barrierMerit(trial.f, mu, trial.s, penalty, trial.c);
  // The extra term absorbs rounding near convergence, where the true change drowns in the size of
  // the merit: for a merit of 1e6 it is about 2.2e-9.
  const double ared = meritBefore - meritAfter + 10.0 * kStepEps * std::max(1.0, std::abs(meritBefore));
  const double ratio = ared / std::abs(pred);
  // Kept because a successful correction or a non-finite gradient undoes the update on the next
  // line.
  const double radiusBefore = radius;
  updateRadius(ratio, stepNorm(trial.d));

  bool accepted = accepts(ratio);
  bool corrected = false;
  // A correction is worth trying if the step was mostly tangential, with v under a tenth of t, or
  // if it led from a nearly feasible point to an infeasible one. In both cases constraint
  // curvature is a likely cause of the rejection.
  if (!accepted && (stepNorm(v) < 0.1 * stepNorm(t) ||
                    (infeasibility < feasibilityThreshold && trial.c.maxNorm() > feasibilityThreshold))) {
    corrected = secondOrderCorrection(model, sub, x, s, mu, meritBefore, pred, trial);
    if (checkStop()) return stoppedTrustRegionStep();
    if (corrected) {
      // The radius was cut for the uncorrected step, which no longer counts.
      radius = radiusBefore;
      accepted = true;
    }
  }
  radius = std::max(radius, minRadius);

  TrustRegionStepResult out;
  // Zero-filled, so a rejected step returns no movement.
  out.step = IpmVector(size);
  if (accepted) {
    IpmDecisionsVector gPlus = model.makeDecisions();
    model.objectiveGradient(trial.x, gPlus, statistics);
    if (gPlus.hasNonFinite()) {
      // Halve the radius the step was made with, not the one grown above.
      radius = radiusBefore;
      return failure();
    }
    // The stored multipliers change only for an accepted step; a rejection keeps the previous
    // estimate.
    multipliers = leastSquaresMultipliers(projection, solver, gPlus, mu, trial.s, n, mE, lower, upper, statistics,
                                          multiplierMode);
    out.status = corrected ? 2 : (ratio > veryGoodRatio ? 0 : 1);
    resetTrialSlacks(s, nn, static_cast<std::size_t>(mE), trial.d, trial.s, trial.c);
    for (std::size_t j = 0; j < nn; ++j) out.step[j] = trial.d[j];
    // The result carries the plain slack difference, not the scaled component: from s = 2 to 3 it
    // is 1, where the scaled step holds 0.5.
    for (std::size_t i = 0; i < s.size(); ++i) out.step[nn + i] = trial.s[i] - s[i];
  } else {
    out.status = 3;
  }
  // Objective, slacks and residuals describe the trial point even for status 3, so a caller must
  // look at the status before adopting them.
  out.objective = trial.f;
  out.slacks = std::move(trial.s);
  out.residuals = std::move(trial.c);
  return out;
}

// Re-estimates the multipliers at a given point without taking a step, for instance after mu has
// changed. Radius and penalty are not touched, and the result is both stored and returned.
MultiplierEstimate TrustRegionStep::estimateMultipliers(const IpmPresolvedModel& model, IpmLinearSolver& solver,
                                                        const SparseTripletMatrix& jacobian, double mu,
                                                        const IpmDecisionsVector& g, const IpmSlacksVector& s,
                                                        const IpmRegularization& regularization,
                                                        IpmStatistics& statistics, std::int32_t multiplierMode) {
  const std::int64_t n = model.nbVariables();
  const std::int64_t mE = model.nbEqualities();
  const SparseTripletMatrix projection =
      buildProjectionMatrix(jacobian, s, regularization, n, mE, model.lowerIndices(), model.upperIndices());
  MultiplierEstimate out;
  if (checkStop()) {
    out.status = 1;
    // A stop before the solve hands back the previous estimate.
    out.multipliers = multipliers;
    return out;
  }
  multipliers = leastSquaresMultipliers(projection, solver, g, mu, s, n, mE, model.lowerIndices(),
                                        model.upperIndices(), statistics, multiplierMode);
  // Tested again because a solve cut short leaves lambda zero; status 1 tells that apart from a
  // finished estimate.
  out.status = checkStop() ? 1 : 0;
  out.multipliers = multipliers;
  return out;
}

}  // namespace vorlan
