// Assembly, factorization with inertia correction, and solves of the
// augmented KKT system of the interior-point method.
//
// The reduced system eliminates the slack and bound-multiplier steps: from
// the linearised complementarity S dz + Z ds = mu e - S z each bound pair
// contributes z/s to the Hessian diagonal of its variable, and each
// inequality pair -s/y to the diagonal of its row. The reduced solution is
// expanded back by the same equations. A wrong inertia (the reduced Hessian
// not positive definite on the null space of the Jacobian) is corrected by
// refactorizing with a growing multiple of the identity on the Hessian
// block, the usual scheme of primal-dual line-search methods (Waechter and
// Biegler, Math. Program. 106, 2006, section 3.1).
#include "nonlinear/ipm/IpmKktSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/linalg/IpmLinearSolver.h"

namespace vorlan {

namespace {

// Builds one symmetric matrix from the current iterate, factorizes it until its eigenvalue signs
// fit, and reuses it for a Newton solve and a corrector solve. Both solves follow the same path:
// form a reduced right-hand side, solve for (dx, dy_E, dy_I), then recover the slack and
// bound-multiplier steps from the eliminated equations. The stored matrix, its order and the
// refused flag link the calls, so factorize has to come before either solve, and with the same
// iterate. Statuses are 0 for success, 1 for a stop and 2 for a failure.
constexpr double kFirstCorrection = 1e-4;
constexpr double kSmallestCorrection = 1e-20;
// Without a remembered correction the search has no scale to start from, so it grows fast: 1e-4,
// 1e-2, 1, 100 and so on.
constexpr double kFreshGrowth = 100.0;
constexpr double kRepeatedGrowth = 8.0;
constexpr double kRepeatedStartDivisor = 3.0;
constexpr double kZeroEigenvalueDeltaCFactor = 1000.0;

// An overflowing quotient is replaced by a finite value of the same sign, so a tiny divisor cannot
// put an infinity into the matrix. For example, 1 / 1e-320 overflows. NaN, as from 0/0, is passed
// through.
double finiteRatio(double numerator, double denominator) noexcept {
  const double ratio = numerator / denominator;
  if (std::isinf(ratio)) return ratio > 0.0 ? kKktInfiniteRatio : -kKktInfiniteRatio;
  return ratio;
}

// The narrowing cast relies on limit fitting into 32 bits. Callers that need just the range test
// discard the result.
std::int32_t checkedIndex(std::int64_t index, std::int64_t limit, const char* what) {
  if (index < 0 || index >= limit) throw std::invalid_argument(what);
  return static_cast<std::int32_t>(index);
}

// Matrix indices are 32-bit, so the order is tested here before row and column numbers are
// narrowed.
std::int64_t systemOrder(const IpmDecisionsVector& x, const IpmMultipliersVector& y) {
  const std::uint64_t order = x.size() + y.nbEqualities() + y.nbInequalities();
  if (order > static_cast<std::uint64_t>(INT32_MAX))
    throw std::invalid_argument("The KKT system has more than 2147483647 rows.");
  return static_cast<std::int64_t>(order);
}

// The assembly, right-hand sides and expansions index slacks, multipliers and bound lists with one
// shared counter. Equal block lengths and valid variable indices are what keep those loops in
// range, so each of them calls this first.
void checkLayout(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                 const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U) {
  if (s.nbInequalitySlacks() != y.nbInequalities() || s.nbLowerSlacks() != y.nbLowerBounds() ||
      s.nbUpperSlacks() != y.nbUpperBounds() || L.size() != y.nbLowerBounds() || U.size() != y.nbUpperBounds())
    throw std::invalid_argument("The slacks, multipliers and bound lists of the KKT system do not match.");
  const auto n = static_cast<std::int64_t>(x.size());
  for (const std::int64_t j : L) checkedIndex(j, n, "A lower-bounded variable index lies outside the variables.");
  for (const std::int64_t j : U) checkedIndex(j, n, "An upper-bounded variable index lies outside the variables.");
}

// The direction takes the iterate's layout, keeping its storage when the
// layout already matches.
void shapeDirection(const IpmDecisionsVector& x, const IpmMultipliersVector& y, IpmSearchDirection& out) {
  if (out.nbDecisions() == x.size() && out.nbEqualities() == y.nbEqualities() &&
      out.nbInequalities() == y.nbInequalities() && out.nbLowerBounds() == y.nbLowerBounds() &&
      out.nbUpperBounds() == y.nbUpperBounds())
    return;
  IpmSearchDirection shaped(x.size(), y.nbEqualities(), y.nbInequalities(), y.nbLowerBounds(), y.nbUpperBounds());
  out.swap(shaped);
}

// Copies the reduced solution (dx, dy_E, dy_I) into the direction.
void copyReducedPart(const std::vector<double>& w, IpmSearchDirection& d) {
  if (w.size() != d.multipliersStart() + d.nbEqualities() + d.nbInequalities())
    throw std::invalid_argument("The reduced KKT solution does not have the system's order.");
  std::copy(w.begin(), w.end(), d.data());
}

}  // namespace

IpmAbstractKKTSystem::~IpmAbstractKKTSystem() = default;

KKTSolveOptions kktSolveOptions(bool checkInertia, bool checkResidual, double residualTolerance) {
  KKTSolveOptions options;
  options.checkInertia = checkInertia;
  options.maxInertiaCorrections = 50;
  options.checkResidual = checkResidual;
  options.residualTolerance = residualTolerance;
  // This limit is 2^52, the reciprocal of the double-precision machine epsilon. A larger
  // correction ends the inertia search.
  options.maxRegularization = 4503599627370496.0;
  return options;
}

LinearSolverOptions linearSolverOptions(const KKTSolveOptions& options) {
  LinearSolverOptions out;
  out.checkResidual = options.checkResidual;
  out.computeInertia = options.checkInertia;
  // The residual is requested even when it is not checked, because solveAssembled reports it to
  // the caller.
  out.computeResidual = true;
  out.residualTolerance = options.residualTolerance;
  return out;
}

// A solve may report a factorization of its own, so those counters are updated in both cases. The
// solve counters are left alone after a plain factorization.
void countLinearSolverInfo(const LinearSolverInfo& info, bool afterSolve, IpmStatistics& statistics) {
  if (info.factorizedDouble) ++statistics.factorizationsDouble;
  if (info.factorizedExtended) ++statistics.factorizationsExtended;
  if (!afterSolve) return;
  if (info.solvedDouble) ++statistics.solvesDouble;
  if (info.solvedExtended) ++statistics.solvesExtended;
}

bool kktAssemblyDefined(const IpmSlacksVector& s, const IpmMultipliersVector& y) {
  // The inequality slacks are only multiplied (the default initial point
  // factorizes at s_I = 0); the bound slacks divide their multipliers.
  for (std::uint64_t k = 0; k < s.lowerStart(); ++k)
    if (std::isnan(s[k])) return false;
  for (std::uint64_t k = s.lowerStart(); k < s.size(); ++k)
    if (!(s[k] > 0.0)) return false;
  // Inequality multipliers are divisors in the matrix, so zero and NaN are refused. A negative one
  // is accepted here.
  const std::uint64_t end = y.inequalityStart() + y.nbInequalities();
  for (std::uint64_t k = y.inequalityStart(); k < end; ++k)
    if (y[k] == 0.0 || std::isnan(y[k])) return false;
  return true;
}

// The matrix is [H + deltaW I + bound ratios, J^T; J, -deltaC I - s/y on the inequality rows]. It
// is collected as a list of contributions, and several of them can fall on one diagonal position,
// so the result relies on repeated entries being summed. A variable with both bounds and z/s
// ratios of 2 and 3 receives 5 on top of its Hessian and deltaW terms.
SparseTripletMatrix buildAugmentedMatrix(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                         const IpmMultipliersVector& y, const IpmAbstractHessian& H,
                                         const SparseTripletMatrix& J, const IpmRegularization& regularization,
                                         const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U) {
  checkLayout(x, s, y, L, U);
  const auto n = static_cast<std::int64_t>(x.size());
  const auto mE = static_cast<std::int64_t>(y.nbEqualities());
  const auto mI = static_cast<std::int64_t>(y.nbInequalities());
  const std::int64_t order = systemOrder(x, y);
  SparseTripletMatrix M;
  M.nbRows = order;
  M.nbCols = order;
  // The reservation counts, in order, the deltaW diagonal, the deltaC diagonal, the bound ratios,
  // the inequality ratios, the Hessian and the Jacobian.
  M.reserve(static_cast<std::size_t>(n + (mE + mI) + static_cast<std::int64_t>(L.size() + U.size()) + mI +
                                     H.nonZeros()) +
            J.entryCount());
  H.appendTo(&M);
  // The diagonal is added even when deltaW is zero, so a retry with another value adds entries at
  // the same positions.
  for (std::int64_t j = 0; j < n; ++j) {
    const auto column = static_cast<std::int32_t>(j);
    M.add(column, column, regularization.deltaW);
  }
  const double* sv = s.data();
  const double* yv = y.data();
  for (std::size_t i = 0; i < L.size(); ++i) {
    const auto j = static_cast<std::int32_t>(L[i]);
    M.add(j, j, finiteRatio(yv[y.lowerStart() + i], sv[s.lowerStart() + i]));
  }
  for (std::size_t i = 0; i < U.size(); ++i) {
    const auto j = static_cast<std::int32_t>(U[i]);
    M.add(j, j, finiteRatio(yv[y.upperStart() + i], sv[s.upperStart() + i]));
  }
  // Inequality rows follow the n variables and mE equality rows. The slack is the numerator here,
  // so a zero slack yields a zero diagonal term instead of a division by zero.
  for (std::int64_t i = 0; i < mI; ++i) {
    const auto row = static_cast<std::int32_t>(n + mE + i);
    M.add(row, row, -finiteRatio(sv[i], yv[y.inequalityStart() + static_cast<std::uint64_t>(i)]));
  }
  // The indices are validated before the offset n is applied. A bad row could otherwise land on a
  // valid but wrong position of the larger matrix.
  for (std::size_t e = 0; e < J.entryCount(); ++e) {
    checkedIndex(J.rows[e], mE + mI, "A Jacobian row lies outside the constraint rows.");
    checkedIndex(J.cols[e], n, "A Jacobian column lies outside the variables.");
  }
  M.append(J, static_cast<std::int32_t>(n));
  for (std::int64_t k = 0; k < mE + mI; ++k) {
    const auto row = static_cast<std::int32_t>(n + k);
    M.add(row, row, -regularization.deltaC);
  }
  // J was entered below the Hessian block, in the lower triangle, so this step has to come after
  // all blocks are in.
  M.makeUpperTriangle();
  return M;
}

// The n positive eigenvalues belong to the variables and one negative eigenvalue to each
// constraint row. A single zero eigenvalue means a singular matrix and is rejected even if the
// other two counts look close.
bool hasExpectedInertia(const KKTInertia& inertia, std::int64_t nbDecisions, std::int64_t nbRows) noexcept {
  return inertia.nbPositive == nbDecisions && inertia.nbNegative == nbRows && inertia.nbZero == 0;
}

// Each trial refactorizes with a larger delta until the inertia fits. Code 0 means corrected, 1
// that delta passed the limit, 2 that the trials ran out or the solver failed, and 3 that a stop
// was requested. Without a remembered correction the trials run 1e-4, 1e-2, up to 1e14; the next
// value, 1e16, exceeds the limit of 2^52, so the search ends with code 1 after 10 trials.
KKTInertiaCorrection correctInertia(const KKTInertia& first, std::int64_t nbDecisions, std::int64_t nbRows,
                                    IpmRegularization& regularization, const KKTSolveOptions& options,
                                    bool zeroEigenvalues, const KKTTrialFactorization& trial) {
  KKTInertia last = first;
  bool zeroFlag = zeroEigenvalues;
  std::int32_t trials = 0;
  double delta = 0.0;
  while (trials < options.maxInertiaCorrections) {
    if (hasExpectedInertia(last, nbDecisions, nbRows)) break;
    // The factor applies to the caller's deltaC each time, so repeated zero eigenvalues do not
    // compound it. A deltaC of zero stays zero.
    const double deltaC = zeroFlag ? regularization.deltaC * kZeroEigenvalueDeltaCFactor : regularization.deltaC;
    if (trials == 0)
      delta = regularization.hasLastCorrection
                  ? std::max(kSmallestCorrection, regularization.lastCorrection / kRepeatedStartDivisor)
                  : kFirstCorrection;
    else
      delta *= regularization.hasLastCorrection ? kRepeatedGrowth : kFreshGrowth;
    if (delta > options.maxRegularization) {
      regularization.lastCorrection = delta;
      regularization.hasLastCorrection = true;
      return {1, trials};
    }
    ++trials;
    const KKTInertia outcome = trial(delta, deltaC);
    // A stop returns before the remembered correction is changed, so the interrupted search leaves
    // no trace in regularization.
    if (outcome.solverStatus == kLinearSolverStopped) return {3, trials};
    // The flag follows the latest trial: once the zero eigenvalues are gone, the next trial goes
    // back to the plain deltaC.
    zeroFlag = outcome.nbZero > 0;
    last = outcome;
  }
  // Matching counts alone do not suffice, since the loop also leaves on them when the solver
  // reported a failure. The status is therefore tested again.
  const std::int32_t code =
      last.solverStatus == kLinearSolverSuccess && hasExpectedInertia(last, nbDecisions, nbRows) ? 0 : 2;
  // Remembering delta lets the next call start near a value on the right scale. If no trial was
  // needed, the older value stays.
  if (trials > 0) {
    regularization.lastCorrection = delta;
    regularization.hasLastCorrection = true;
  }
  return {code, trials};
}

// Substituting the eliminated steps turns each bound pair into one term on its variable. For a
// lower bound, ds = dx - c and dz = (mu - z ds) / s - z combine so that the slack residual cancels
// and the distance x - l replaces s in the product. With mu = 1, x - l = 2, z = 1 and s = 2 the
// term is (1 - 2) / 2 = -0.5.
std::vector<double> newtonRightHandSide(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                        const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                        const IpmMultipliersVector& c, const std::vector<double>& l,
                                        const std::vector<double>& u, const std::vector<std::int64_t>& L,
                                        const std::vector<std::int64_t>& U) {
  checkLayout(x, s, y, L, U);
  const std::uint64_t n = x.size();
  const std::uint64_t mE = y.nbEqualities();
  const std::uint64_t mI = y.nbInequalities();
  if (r.size() != n || c.size() != y.size() || l.size() < n || u.size() < n)
    throw std::invalid_argument("newtonRightHandSide: the residuals or bounds do not match the iterate.");
  std::vector<double> rhs(n + mE + mI);
  for (std::uint64_t j = 0; j < n; ++j) rhs[j] = -r[j];
  for (std::size_t i = 0; i < L.size(); ++i) {
    const auto j = static_cast<std::uint64_t>(L[i]);
    rhs[j] += (mu - (x[j] - l[j]) * y[y.lowerStart() + i]) / s[s.lowerStart() + i];
  }
  // The upper terms have the opposite sign because z_U enters the Lagrangian gradient with a plus
  // and its slack shrinks as x grows.
  for (std::size_t i = 0; i < U.size(); ++i) {
    const auto j = static_cast<std::uint64_t>(U[i]);
    rhs[j] += ((u[j] - x[j]) * y[y.upperStart() + i] - mu) / s[s.upperStart() + i];
  }
  for (std::uint64_t i = 0; i < mE; ++i) rhs[n + i] = -c[i];
  // The inequality slack step is ds = (mu - s dy) / y - s. Its part without dy moves to the
  // right-hand side, and the part with dy is the -s/y on the matrix diagonal.
  for (std::uint64_t i = 0; i < mI; ++i)
    rhs[n + mE + i] = (s[i] - c[mE + i]) - mu / y[mE + i];
  return rhs;
}

// Recovers the eliminated steps using the same equations as newtonRightHandSide, so the signs in
// both must change together. With mu = 1, s = 2, z = 1 and ds = 0, dz = 1/2 - 1 = -0.5, which
// moves z to 0.5 and the product s z to mu.
void expandNewtonDirection(const std::vector<double>& w, double mu, const IpmDecisionsVector& x,
                           const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmMultipliersVector& c,
                           const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U,
                           IpmSearchDirection& out) {
  checkLayout(x, s, y, L, U);
  if (c.size() != y.size())
    throw std::invalid_argument("expandNewtonDirection: the constraint residuals do not match the iterate.");
  // The storage of out is borrowed so that a matching layout needs no new allocation. Between this
  // swap and the last one, out holds the empty direction, also if an exception leaves the
  // function.
  IpmSearchDirection d;
  d.swap(out);
  shapeDirection(x, y, d);
  copyReducedPart(w, d);
  const std::uint64_t mI = y.nbInequalities();
  for (std::uint64_t i = 0; i < mI; ++i) {
    const double yI = y[y.inequalityStart() + i];
    const double dyI = d[d.inequalityMultipliersStart() + i];
    d[d.slacksStart() + i] = (mu - s[i] * dyI) / yI - s[i];
  }
  for (std::size_t i = 0; i < L.size(); ++i) {
    const double sL = s[s.lowerStart() + i];
    const double zL = y[y.lowerStart() + i];
    // The residual is subtracted so that a full step also closes the gap between the slack and x -
    // l. The multiplier step below needs this ds, so it is computed first.
    const double ds = d[static_cast<std::uint64_t>(L[i])] - c[c.lowerStart() + i];
    d[d.lowerSlacksStart() + i] = ds;
    d[d.lowerMultipliersStart() + i] = (mu - zL * ds) / sL - zL;
  }
  for (std::size_t i = 0; i < U.size(); ++i) {
    const double sU = s[s.upperStart() + i];
    const double zU = y[y.upperStart() + i];
    const double ds = -d[static_cast<std::uint64_t>(U[i])] - c[c.upperStart() + i];
    d[d.upperSlacksStart() + i] = ds;
    d[d.upperMultipliersStart() + i] = (mu - zU * ds) / sU - zU;
  }
  out.swap(d);
}

// The corrector is an increment on the predictor p. Its right-hand side contains just mu and the
// second-order products ds * dz of p, with no residuals, so the equality rows stay zero. With mu =
// 1, a predictor product of 0.4 and s = 2, a lower bound contributes (1 - 0.4) / 2 = 0.3.
std::vector<double> correctorRightHandSide(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                           const IpmMultipliersVector& y, const IpmSearchDirection& p,
                                           const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U) {
  checkLayout(x, s, y, L, U);
  const std::uint64_t n = x.size();
  const std::uint64_t mE = y.nbEqualities();
  const std::uint64_t mI = y.nbInequalities();
  if (p.nbDecisions() != n || p.nbEqualities() != mE || p.nbInequalities() != mI ||
      p.nbLowerBounds() != L.size() || p.nbUpperBounds() != U.size())
    throw std::invalid_argument("correctorRightHandSide: the predictor direction does not match the iterate.");
  std::vector<double> rhs(n + mE + mI, 0.0);
  for (std::size_t i = 0; i < L.size(); ++i) {
    const double product = p[p.lowerSlacksStart() + i] * p[p.lowerMultipliersStart() + i];
    rhs[static_cast<std::uint64_t>(L[i])] += (mu - product) / s[s.lowerStart() + i];
  }
  for (std::size_t i = 0; i < U.size(); ++i) {
    const double product = p[p.upperSlacksStart() + i] * p[p.upperMultipliersStart() + i];
    rhs[static_cast<std::uint64_t>(U[i])] += (product - mu) / s[s.upperStart() + i];
  }
  // The order is product minus mu, as for upper bounds, because the term moves across the equation
  // when ds is eliminated from the inequality row.
  for (std::uint64_t i = 0; i < mI; ++i) {
    const double product = p[p.slacksStart() + i] * p[p.inequalityMultipliersStart() + i];
    rhs[n + mE + i] = (product - mu) / y[mE + i];
  }
  return rhs;
}

// Unlike the Newton expansion, no current s or z is subtracted and no residual enters, since the
// predictor already accounts for them. The predictor and out must be different objects: out is
// swapped away before p is read, so a shared object would appear empty.
void expandCorrectorDirection(const std::vector<double>& w, double mu, const IpmDecisionsVector& x,
                              const IpmSlacksVector& s, const IpmMultipliersVector& y, const IpmSearchDirection& p,
                              const std::vector<std::int64_t>& L, const std::vector<std::int64_t>& U,
                              IpmSearchDirection& out) {
  checkLayout(x, s, y, L, U);
  if (p.nbDecisions() != x.size() || p.nbEqualities() != y.nbEqualities() || p.nbInequalities() != y.nbInequalities() ||
      p.nbLowerBounds() != L.size() || p.nbUpperBounds() != U.size())
    throw std::invalid_argument("expandCorrectorDirection: the predictor direction does not match the iterate.");
  IpmSearchDirection d;
  d.swap(out);
  shapeDirection(x, y, d);
  copyReducedPart(w, d);
  const std::uint64_t mI = y.nbInequalities();
  for (std::uint64_t i = 0; i < mI; ++i) {
    const double yI = y[y.inequalityStart() + i];
    const double dyI = d[d.inequalityMultipliersStart() + i];
    const double product = p[p.slacksStart() + i] * p[p.inequalityMultipliersStart() + i];
    d[d.slacksStart() + i] = (mu - product - s[i] * dyI) / yI;
  }
  for (std::size_t i = 0; i < L.size(); ++i) {
    const double sL = s[s.lowerStart() + i];
    const double zL = y[y.lowerStart() + i];
    // The corrector keeps the linear relation between slack and variable, so the slack step is dx
    // itself for a lower bound and -dx for an upper one.
    const double ds = d[static_cast<std::uint64_t>(L[i])];
    const double product = p[p.lowerSlacksStart() + i] * p[p.lowerMultipliersStart() + i];
    d[d.lowerSlacksStart() + i] = ds;
    d[d.lowerMultipliersStart() + i] = (mu - product - zL * ds) / sL;
  }
  for (std::size_t i = 0; i < U.size(); ++i) {
    const double sU = s[s.upperStart() + i];
    const double zU = y[y.upperStart() + i];
    const double ds = -d[static_cast<std::uint64_t>(U[i])];
    const double product = p[p.upperSlacksStart() + i] * p[p.upperMultipliersStart() + i];
    d[d.upperSlacksStart() + i] = ds;
    d[d.upperMultipliersStart() + i] = (mu - product - zU * ds) / sU;
  }
  out.swap(d);
}

IpmAugmentedSystem::IpmAugmentedSystem() : solver_(std::make_unique<IpmLinearSolver>()) {}

IpmAugmentedSystem::~IpmAugmentedSystem() = default;

// Factorizes the stored matrix and turns the solver's report into an inertia record. Each call
// overwrites extended, so after a series of trials it describes the last one.
KKTInertia IpmAugmentedSystem::factorizeMatrix(const KKTSolveOptions& options, IpmStatistics& statistics,
                                               bool& extended) {
  const SparseTripletMatrix& M = *matrix_;
  LinearSolverInfo info;
  const std::int32_t status =
      solver_->factorize(static_cast<std::int64_t>(M.entryCount()), M.rows.data(), M.cols.data(), M.values.data(),
                         static_cast<std::int32_t>(order_), &info, linearSolverOptions(options));
  countLinearSolverInfo(info, false, statistics);
  extended = info.factorizedExtended;
  return {status, info.nbPositive, info.nbNegative, info.nbZero};
}

KKTFactorizeResult IpmAugmentedSystem::factorize(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                                 const IpmMultipliersVector& y, const IpmAbstractHessian& H,
                                                 const SparseTripletMatrix& J, IpmRegularization& regularization,
                                                 const std::vector<std::int64_t>& L,
                                                 const std::vector<std::int64_t>& U, const KKTSolveOptions& options,
                                                 IpmStatistics& statistics) {
  // The hook is a local object, so it lasts until the method returns, by whichever path.
  StopCallback<IpmAbstractKKTSystem> hook(solver_.get(), this);
  if (checkStop()) return {1, false, 0};
  // A zero slack or inequality multiplier would put 1/0 into the matrix;
  // such an iterate is refused before anything is assembled.
  if (!kktAssemblyDefined(s, y)) {
    // An older matrix may still be stored, so the flag is what makes later solves return status 2
    // instead of using it.
    refused_ = true;
    return {2, false, 0};
  }
  const auto nbDecisions = static_cast<std::int64_t>(x.size());
  const auto nbRows = static_cast<std::int64_t>(y.nbEqualities() + y.nbInequalities());
  // Assembled first: an input error leaves the stored matrix and its order
  // as they were.
  SparseTripletMatrix assembled = buildAugmentedMatrix(x, s, y, H, J, regularization, L, U);
  order_ = assembled.nbRows;
  matrix_ = std::move(assembled);
  refused_ = false;
  bool extended = false;
  const KKTInertia first = factorizeMatrix(options, statistics, extended);
  // The stop test comes before the inertia is read, because an interrupted factorization has no
  // meaningful counts.
  if (first.solverStatus == kLinearSolverStopped || checkStop()) return {1, extended, 0};
  if (!options.checkInertia) return {first.solverStatus == kLinearSolverSuccess ? 0 : 2, extended, 0};
  // An empty system has no eigenvalues to compare, so success of the solver is enough.
  if (first.solverStatus == kLinearSolverSuccess && (order_ == 0 || hasExpectedInertia(first, nbDecisions, nbRows)))
    return {0, extended, 0};
  // A trial works on a copy of the regularization, so the caller's deltaW and deltaC stay
  // unchanged. It replaces the stored matrix as well, because the solves pass that matrix to the
  // solver again and it must be the one last factorized.
  const KKTTrialFactorization trial = [&](double deltaW, double deltaC) {
    IpmRegularization trialRegularization = regularization;
    trialRegularization.deltaW = deltaW;
    trialRegularization.deltaC = deltaC;
    matrix_ = buildAugmentedMatrix(x, s, y, H, J, trialRegularization, L, U);
    return factorizeMatrix(options, statistics, extended);
  };
  const KKTInertiaCorrection correction =
      correctInertia(first, nbDecisions, nbRows, regularization, options, first.nbZero > 0, trial);
  // The search codes are translated to this method's statuses: 3 becomes a stop, while passing the
  // limit and running out of trials both become a failure.
  const std::int32_t status = correction.code == 0 ? 0 : correction.code == 3 ? 1 : 2;
  return {status, extended, correction.trials};
}

// Shared by both solves. The residual is infinity unless the solve succeeded and the solver
// supplied one, so a caller comparing it with a tolerance never takes a missing value for a good
// one.
KKTSolveResult IpmAugmentedSystem::solveAssembled(const std::vector<double>& rhs, std::vector<double>& w,
                                                  const KKTSolveOptions& options, IpmStatistics& statistics) {
  const SparseTripletMatrix& M = *matrix_;
  w.assign(rhs.size(), 0.0);
  LinearSolverInfo info;
  const std::int32_t status = solver_->solve(static_cast<std::int64_t>(M.entryCount()), M.rows.data(),
                                             M.cols.data(), M.values.data(), static_cast<std::int32_t>(order_),
                                             rhs.data(), w.data(), &info, linearSolverOptions(options));
  countLinearSolverInfo(info, true, statistics);
  const double infinity = std::numeric_limits<double>::infinity();
  if (status == kLinearSolverStopped || checkStop()) return {1, infinity, info.solvedExtended};
  if (status != kLinearSolverSuccess) return {2, infinity, info.solvedExtended};
  const double residual = info.residual ? info.residual->relative : infinity;
  return {0, residual, info.solvedExtended};
}

KKTSolveResult IpmAugmentedSystem::solve(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                         const IpmMultipliersVector& y, const IpmDecisionsVector& r,
                                         const IpmMultipliersVector& c, const std::vector<double>& l,
                                         const std::vector<double>& u, const std::vector<std::int64_t>& L,
                                         const std::vector<std::int64_t>& U, IpmSearchDirection& out,
                                         const KKTSolveOptions& options, IpmStatistics& statistics) {
  // Calling before any factorize is a usage error and throws. A refused iterate is an ordinary
  // outcome and is reported as status 2 below.
  if (!matrix_ && !refused_)
    throw std::logic_error("IpmAugmentedSystem::solve: no KKT matrix has been assembled.");
  StopCallback<IpmAbstractKKTSystem> hook(solver_.get(), this);
  const double infinity = std::numeric_limits<double>::infinity();
  if (checkStop()) return {1, infinity, false};
  if (refused_) return {2, infinity, false};
  const std::vector<double> rhs = newtonRightHandSide(mu, x, s, y, r, c, l, u, L, U);
  // The order is the one property of the iterate compared with the factorized matrix. Changed
  // values in an iterate of the same size are not detected, so the caller has to pass the
  // factorized one.
  if (static_cast<std::int64_t>(rhs.size()) != order_)
    throw std::invalid_argument("IpmAugmentedSystem::solve: the iterate does not match the factorized system.");
  std::vector<double> w;
  const KKTSolveResult result = solveAssembled(rhs, w, options, statistics);
  // The direction is written on success alone. After a stop or failure out keeps its previous
  // content.
  if (result.status == 0) expandNewtonDirection(w, mu, x, s, y, c, L, U, out);
  return result;
}

// Reuses the matrix from the last factorize, so a corrector costs another right-hand side and
// solve but no new assembly here. The predictor must have the iterate's layout and is normally the
// direction that solve produced.
KKTSolveResult IpmAugmentedSystem::solveCorrector(double mu, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                                  const IpmMultipliersVector& y, const std::vector<std::int64_t>& L,
                                                  const std::vector<std::int64_t>& U,
                                                  const IpmSearchDirection& predictor, IpmSearchDirection& out,
                                                  const KKTSolveOptions& options, IpmStatistics& statistics) {
  if (!matrix_ && !refused_)
    throw std::logic_error("IpmAugmentedSystem::solveCorrector: no KKT matrix has been assembled.");
  StopCallback<IpmAbstractKKTSystem> hook(solver_.get(), this);
  const double infinity = std::numeric_limits<double>::infinity();
  if (checkStop()) return {1, infinity, false};
  if (refused_) return {2, infinity, false};
  const std::vector<double> rhs = correctorRightHandSide(mu, x, s, y, predictor, L, U);
  if (static_cast<std::int64_t>(rhs.size()) != order_)
    throw std::invalid_argument(
        "IpmAugmentedSystem::solveCorrector: the iterate does not match the factorized system.");
  std::vector<double> w;
  const KKTSolveResult result = solveAssembled(rhs, w, options, statistics);
  if (result.status == 0) expandCorrectorDirection(w, mu, x, s, y, predictor, L, U, out);
  return result;
}

}  // namespace vorlan
