#include "nonlinear/ipm/IpmLineSearch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "model/ExactSum.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"

namespace vorlan {

namespace {

// Relative slack of the sufficient-decrease tests: 10 ulps of the
// reference value absorb the rounding of the merit evaluation.
constexpr double kDecreaseTolerance = 2.220446049250313e-15;

// x + alpha dx and s + alpha ds.
void primalTrial(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmSearchDirection& d, double alpha,
                 IpmDecisionsVector& xTrial, IpmSlacksVector& sTrial) {
  xTrial = x;
  sTrial = s;
  for (std::uint64_t j = 0; j < x.size(); ++j) xTrial[j] += alpha * d[j];
  const std::uint64_t ds = d.slacksStart();
  for (std::uint64_t k = 0; k < s.size(); ++k) sTrial[k] += alpha * d[ds + k];
}

// The objective and the residuals at (x, s); phi is left for the caller.
void evaluateAt(const IpmPresolvedModel& model, const IpmDecisionsVector& x, const IpmSlacksVector& s,
                const IpmMultipliersVector& layout, double& f, IpmMultipliersVector& residuals) {
  residuals = layout;
  model.objectiveValue(x, &f);
  model.constraintValues(x, s, &residuals);
}

// What a search keeps fixed: the model, the current point and the
// factorized system the corrections are solved with.
struct SearchPoint {
  const IpmPresolvedModel& model;
  const IpmDecisionsVector& x;
  const IpmSlacksVector& s;
  const IpmMultipliersVector& y;
  double mu;
  const IpmMultipliersVector& c;
  const IpmDecisionsVector& r;
  IpmAbstractKKTSystem& kkt;
  IpmStatistics& statistics;
};

// One second-order correction: its direction, step pair and point with the
// objective and residuals there.
struct Correction {
  IpmSearchDirection d;
  std::array<double, 2> alphas{0.0, 0.0};
  IpmDecisionsVector x;
  IpmSlacksVector s;
  double f = 0.0;
  IpmMultipliersVector c;
};

// Solves for the correction of the residuals cSoc and evaluates its point;
// false when the solve fails.
bool solveCorrection(const SearchPoint& at, const IpmSearchDirection& d, const IpmMultipliersVector& cSoc,
                     Correction& out) {
  out.d = d;
  IpmMultipliersVector yTrial;
  if (!computeTrialPoint(at.model, out.d, out.alphas, at.kkt, at.r, at.x, at.s, at.y, at.mu, out.x, out.s, yTrial,
                         cSoc, at.statistics))
    return false;
  evaluateAt(at.model, out.x, out.s, at.c, out.f, out.c);
  return true;
}

// next = alpha cSoc + cPoint: the residuals the next correction removes.
void nextCorrectionResiduals(double alpha, const IpmMultipliersVector& cPoint, IpmMultipliersVector& cSoc) {
  IpmMultipliersVector next = cSoc;
  next.setAxpy(alpha, cSoc, cPoint);
  cSoc.swap(next);
}

}  // namespace

IpmLineSearch::~IpmLineSearch() = default;

// --- filter line search -----------------------------------------------------

IpmFilterLineSearch::IpmFilterLineSearch() {
  filter_.gammaPhi = 1e-5;
  filter_.gammaTheta = 1e-5;
  filter_.thetaMax = -1.0;
}

void IpmFilterLineSearch::init(const IpmIterate& iterate) {
  const double reference = std::max(1.0, iterate.x.oneNorm());
  thetaMin_ = 1e-4 * reference;
  filter_.reset(1e4 * reference);
}

void IpmFilterLineSearch::reset(double /*mu*/) { filter_.reset(filter_.thetaMax); }

bool IpmFilterLineSearch::rejects(double phi, double theta) const noexcept {
  const std::size_t count = std::min(filter_.phiEntries.size(), filter_.thetaEntries.size());
  for (std::size_t j = 0; j < count; ++j)
    if (filter_.phiEntries[j] <= phi && filter_.thetaEntries[j] <= theta) return true;
  return false;
}

namespace {

// The acceptance rule of one filter trial: the Armijo condition on phi in
// the switching region near feasibility, otherwise sufficient decrease of
// phi or theta with respect to the current point.
struct FilterAcceptance {
  bool accepted = false;
  bool byArmijo = false;
};

struct FilterReference {
  double phi0;
  double theta0;
  double gd;
  double thetaMin;
  double gammaPhi;
  double gammaTheta;
  double etaPhi;
};

// switching and thetaForRegion select the rule; (phi, theta) is the point
// tested, alpha the primal step of the Armijo form.
FilterAcceptance filterAccepts(const FilterReference& ref, bool switching, double thetaForRegion, double phi,
                               double theta, double alpha) {
  FilterAcceptance out;
  // A point without finite values is never acceptable, in either form (an
  // objective of -inf would pass every decrease test).
  if (!std::isfinite(phi) || !std::isfinite(theta)) return out;
  const double phiDecrease = phi - ref.phi0 - kDecreaseTolerance * std::abs(ref.phi0);
  if (thetaForRegion <= ref.thetaMin && switching) {
    out.accepted = phiDecrease <= ref.etaPhi * alpha * ref.gd;
    out.byArmijo = out.accepted;
    return out;
  }
  const double thetaDecrease = theta - (1.0 - ref.gammaTheta) * ref.theta0 - kDecreaseTolerance * std::abs(ref.theta0);
  out.accepted = phiDecrease <= -ref.gammaPhi * ref.theta0 || thetaDecrease <= 0.0;
  return out;
}

struct FilterCorrections {
  bool accepted = false;
  bool byArmijo = false;
  // Some correction's point was rejected by the filter.
  bool filterRejected = false;
  std::int32_t tried = 0;
  std::array<double, 2> alphas{0.0, 0.0};
};

// The corrections of a rejected full step alphaP with residuals cTrial and
// infeasibility thetaTrial: each is judged by the rule of the full step
// (its switching decision and step) on its own phi and theta. On
// acceptance d becomes the correction's direction.
FilterCorrections filterCorrections(const IpmFilterLineSearch& search, const SearchPoint& at, IpmSearchDirection& d,
                                    const FilterReference& ref, bool switching, double thetaTrial, double alphaP,
                                    const IpmMultipliersVector& cTrial) {
  FilterCorrections out;
  IpmMultipliersVector cSoc = at.c;
  cSoc.setAxpy(alphaP, at.c, cTrial);
  Correction soc;
  for (std::int32_t p = 0; p <= search.maxSoc(); ++p) {
    ++out.tried;
    if (!solveCorrection(at, d, cSoc, soc)) break;
    const double phi = barrierValue(soc.f, soc.s, at.mu);
    const double theta = soc.c.oneNorm();
    if (search.rejects(phi, theta)) {
      out.filterRejected = true;
      break;
    }
    const FilterAcceptance test = filterAccepts(ref, switching, thetaTrial, phi, theta, alphaP);
    if (test.accepted) {
      d.swap(soc.d);
      out.accepted = true;
      out.byArmijo = test.byArmijo;
      out.alphas = soc.alphas;
      break;
    }
    if (!(theta <= search.kappaSoc() * ref.theta0)) break;  // also ends on NaN
    nextCorrectionResiduals(soc.alphas[0], soc.c, cSoc);
  }
  return out;
}

}  // namespace

LineSearchResult IpmFilterLineSearch::search(const IpmPresolvedModel& model, IpmSearchDirection& d,
                                             const std::array<double, 2>& maxAlphas, const IpmDecisionsVector& x,
                                             const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu,
                                             double f, const IpmDecisionsVector& g, const IpmMultipliersVector& c,
                                             const IpmDecisionsVector& r, IpmAbstractKKTSystem& kkt,
                                             IpmStatistics& statistics) {
  LineSearchResult result;
  const SearchPoint at{model, x, s, y, mu, c, r, kkt, statistics};
  if (std::min(maxAlphas[0], maxAlphas[1]) < delta_) {
    result.alphaP = maxAlphas[0];
    result.alphaD = maxAlphas[1];
    return result;
  }
  const FilterReference ref{barrierValue(f, s, mu), c.oneNorm(), barrierSlope(d, s, g, mu), thetaMin_,
                            filter_.gammaPhi,       filter_.gammaTheta, etaPhi_};
  double alphaMin = gammaAlpha_ * filter_.gammaTheta;
  if (ref.gd < 0.0) {
    alphaMin = gammaAlpha_ * std::min({filter_.gammaTheta, filter_.gammaPhi * ref.theta0 / -ref.gd,
                                       delta_ * std::pow(ref.theta0, sTheta_) / std::pow(-ref.gd, sPhi_)});
  }
  const auto switching = [&](double alpha) {
    return ref.gd < 0.0 && alpha * std::pow(-ref.gd, sPhi_) > delta_ * std::pow(ref.theta0, sTheta_);
  };

  IpmDecisionsVector xTrial;
  IpmSlacksVector sTrial;
  double lastTheta = 0.0;
  bool filterRejected = false;
  bool accepted = false;
  bool acceptedByCorrection = false;
  double alphaP = maxAlphas[0];
  double alphaD = maxAlphas[1];
  std::int32_t k = 0;
  double factor = 1.0;
  while (true) {
    ++k;
    alphaP = factor * maxAlphas[0];
    alphaD = maxAlphas[1];
    factor *= 0.5;
    if (std::min(alphaP, alphaD) < alphaMin) {
      // Too short to judge: taken as it is, reported without corrections.
      result.alphaP = alphaP;
      result.alphaD = alphaD;
      result.trials = k;
      result.corrections = 0;
      return result;
    }
    primalTrial(x, s, d, alphaP, xTrial, sTrial);
    double fTrial = 0.0;
    IpmMultipliersVector cTrial;
    evaluateAt(model, xTrial, sTrial, c, fTrial, cTrial);
    const double phiTrial = barrierValue(fTrial, sTrial, mu);
    const double thetaTrial = cTrial.oneNorm();
    lastTheta = thetaTrial;

    bool sw = false;
    bool trialFilterRejected = false;
    if (rejects(phiTrial, thetaTrial)) {
      trialFilterRejected = true;
      filterRejected = true;
    } else {
      sw = switching(alphaP);
      const FilterAcceptance test = filterAccepts(ref, sw, thetaTrial, phiTrial, thetaTrial, alphaP);
      if (test.accepted) {
        if (!(sw && test.byArmijo)) filter_.add(ref.phi0, ref.theta0);
        if (k == 1) rejections_ = 0;
        accepted = true;
        break;
      }
    }

    if (k == 1) {
      // The first trial's switching decision stands for its corrections;
      // a trial the filter rejected never reached it.
      const bool socSwitching = trialFilterRejected ? false : sw;
      const FilterCorrections soc = filterCorrections(*this, at, d, ref, socSwitching, thetaTrial, alphaP, cTrial);
      result.corrections = soc.tried;
      filterRejected = filterRejected || soc.filterRejected;
      if (soc.accepted) {
        alphaP = soc.alphas[0];
        alphaD = soc.alphas[1];
        if (!(socSwitching && soc.byArmijo)) filter_.add(ref.phi0, ref.theta0);
        rejections_ = 0;
        accepted = true;
        acceptedByCorrection = true;
        break;
      }
      ++rejections_;
    }
    if (k > maxTrials_) break;
  }

  if (rejections_ > 3) {
    if (filter_.thetaMax > lastTheta / 10.0 && filterRejected) {
      filter_.reset(filter_.thetaMax / 10.0);
    } else {
      alphaP = maxAlphas[0];
      alphaD = maxAlphas[1];
    }
    rejections_ = 0;
  }
  if (k > maxTrials_)
    result.status = kLineSearchTooManyTrials;
  else if (acceptedByCorrection)
    result.status = kLineSearchAcceptedAfterCorrection;
  else if (accepted)
    result.status = kLineSearchAccepted;
  else
    result.status = kLineSearchRejected;
  result.alphaP = alphaP;
  result.alphaD = alphaD;
  result.trials = k;
  return result;
}

// --- Armijo line search -----------------------------------------------------

void IpmArmijoLineSearch::init(const IpmIterate& /*iterate*/) {}

void IpmArmijoLineSearch::reset(double /*mu*/) { penalty_ = initialPenalty_; }

void IpmArmijoLineSearch::updatePenalty(const IpmAbstractHessian& H, const IpmDecisionsVector& g,
                                        const IpmSlacksVector& s, const IpmMultipliersVector& y,
                                        const IpmMultipliersVector& c, const IpmSearchDirection& d, double mu) {
  const double gd = barrierSlope(d, s, g, mu);
  ExactSum q;
  q.add(H.quadraticForm(d.data()));
  const std::uint64_t ds = d.slacksStart();
  const std::uint64_t w = y.inequalityStart();
  for (std::uint64_t k = 0; k < s.size(); ++k) q.add(y[w + k] * d[ds + k] * d[ds + k] / s[k]);
  const double curvature = q.value();
  const double sigma = curvature > 0.0 ? 1.0 : 0.0;
  const double theta = c.euclideanNorm();
  if (theta > 1e-8) {
    const double t = (sigma * curvature / 2.0 + gd) / ((1.0 - rho_) * theta);
    if (penalty_ <= t) penalty_ = t + 1.0;
  }
}

namespace {

// Lifts every slack whose residual is negative onto its row (the residual
// becomes 0) and rewrites the slack direction so that s + alpha ds is the
// lifted slack. rowStart is where the slack rows start in the residuals.
void resetSlacks(const IpmSlacksVector& s, double alpha, std::uint64_t rowStart, IpmSlacksVector& sTrial,
                 IpmMultipliersVector& residuals, IpmSearchDirection& d) {
  if (!(alpha > 0.0)) return;
  const std::uint64_t ds = d.slacksStart();
  for (std::uint64_t k = 0; k < s.size(); ++k) {
    double& row = residuals[rowStart + k];
    if (!(row < 0.0)) continue;
    sTrial[k] -= row;
    row = 0.0;
    d[ds + k] = (sTrial[k] - s[k]) / alpha;
  }
}

struct ArmijoCorrections {
  bool accepted = false;
  std::int32_t tried = 0;
  std::array<double, 2> alphas{0.0, 0.0};
};

// The corrections of the rejected full step alphaP (residuals cTrial after
// the slack reset, infeasibility thetaTrial); accepted on the merit's
// Armijo test with the correction's own step. On acceptance d becomes the
// correction's direction.
ArmijoCorrections armijoCorrections(const IpmArmijoLineSearch& search, const SearchPoint& at, IpmSearchDirection& d,
                                    double merit0, double tolerance, double gd, double thetaTrial, double alphaP,
                                    const IpmMultipliersVector& cTrial) {
  ArmijoCorrections out;
  const std::uint64_t rowStart = at.c.inequalityStart();
  IpmMultipliersVector cSoc = at.c;
  cSoc.setAxpy(alphaP, at.c, cTrial);
  Correction soc;
  while (out.tried < search.maxSoc()) {
    ++out.tried;
    if (!solveCorrection(at, d, cSoc, soc)) break;
    resetSlacks(at.s, soc.alphas[0], rowStart, soc.s, soc.c, soc.d);
    const double theta = soc.c.euclideanNorm();
    if (!(theta <= search.kappaSoc() * thetaTrial)) break;  // also ends on NaN
    const double merit = barrierValue(soc.f, soc.s, at.mu) + search.penalty() * theta;
    if (std::isfinite(merit) && merit - merit0 - tolerance <= search.eta() * soc.alphas[0] * gd) {
      d.swap(soc.d);
      out.accepted = true;
      out.alphas = soc.alphas;
      break;
    }
    nextCorrectionResiduals(soc.alphas[0], soc.c, cSoc);
  }
  return out;
}

}  // namespace

LineSearchResult IpmArmijoLineSearch::search(const IpmPresolvedModel& model, IpmSearchDirection& d,
                                             const std::array<double, 2>& maxAlphas, const IpmDecisionsVector& x,
                                             const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu,
                                             double f, const IpmDecisionsVector& g, const IpmMultipliersVector& c,
                                             const IpmDecisionsVector& r, IpmAbstractKKTSystem& kkt,
                                             IpmStatistics& statistics) {
  LineSearchResult result;
  const SearchPoint at{model, x, s, y, mu, c, r, kkt, statistics};
  const double nu = penalty_;
  const double theta0 = c.euclideanNorm();
  const double phi0 = barrierValue(f, s, mu);
  const double merit0 = phi0 + nu * theta0;
  const double gd = barrierSlope(d, s, g, mu);
  const double slope = gd - nu * theta0;
  const double tolerance = kDecreaseTolerance * std::abs(merit0);
  const std::uint64_t rowStart = c.inequalityStart();

  double shrink = backtrackFactor_;
  IpmDecisionsVector xTrial;
  IpmSlacksVector sTrial;
  for (std::int32_t k = 1; k <= maxTrials_ + 1; ++k) {
    double alphaP = maxAlphas[0];
    double alphaD = maxAlphas[1];
    if (k >= 2) {
      alphaP *= shrink;
      alphaD *= shrink;
      shrink *= 0.5;
    }
    result.trials = k;
    if (std::min(alphaP, alphaD) < minStep_) {
      ++failures_;
      result.status = k > maxTrials_ ? kLineSearchTooManyTrials : kLineSearchRejected;
      result.alphaP = 0.0;
      result.alphaD = 0.0;
      return result;
    }
    primalTrial(x, s, d, alphaP, xTrial, sTrial);
    double fTrial = 0.0;
    IpmMultipliersVector cTrial;
    evaluateAt(model, xTrial, sTrial, c, fTrial, cTrial);
    resetSlacks(s, alphaP, rowStart, sTrial, cTrial, d);
    const double phiTrial = barrierValue(fTrial, sTrial, mu);
    const double thetaTrial = cTrial.euclideanNorm();
    const double meritTrial = phiTrial + nu * thetaTrial;
    if (std::isfinite(meritTrial) && meritTrial - merit0 - tolerance <= eta_ * alphaP * slope) {
      failures_ = 0;
      result.status = kLineSearchAccepted;
      result.alphaP = alphaP;
      result.alphaD = alphaD;
      return result;
    }
    if (k != 1 || !(phiTrial <= phi0)) continue;

    const ArmijoCorrections soc = armijoCorrections(*this, at, d, merit0, tolerance, gd, thetaTrial, alphaP, cTrial);
    result.corrections = soc.tried;
    if (soc.accepted) {
      failures_ = 0;
      result.status = kLineSearchAcceptedAfterCorrection;
      result.alphaP = soc.alphas[0];
      result.alphaD = soc.alphas[1];
      return result;
    }
  }
  ++failures_;
  result.status = kLineSearchTooManyTrials;
  result.alphaP = 0.0;
  result.alphaD = 0.0;
  return result;
}

}  // namespace vorlan
