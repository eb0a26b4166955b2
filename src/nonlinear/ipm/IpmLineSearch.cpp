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
  const double phiDecrease = phi - ref.phi0 - kDecreaseTolerance * std::abs(ref.phi0);
  if (thetaForRegion <= ref.thetaMin && switching) {
    out.accepted = phiDecrease <= ref.etaPhi * alpha * ref.gd;
    out.byArmijo = out.accepted;
    return out;
  }
  if (!std::isfinite(phi) || !std::isfinite(theta)) return out;
  const double thetaDecrease = theta - (1.0 - ref.gammaTheta) * ref.theta0 - kDecreaseTolerance * std::abs(ref.theta0);
  out.accepted = phiDecrease <= -ref.gammaPhi * ref.theta0 || thetaDecrease <= 0.0;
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
      // Second-order corrections of the rejected full step.
      const bool socSwitching = trialFilterRejected ? false : sw;
      IpmMultipliersVector cSoc = c;
      cSoc.setAxpy(alphaP, c, cTrial);
      for (std::int32_t p = 0; p <= maxSoc_; ++p) {
        IpmSearchDirection dSoc = d;
        std::array<double, 2> socAlphas{0.0, 0.0};
        IpmDecisionsVector xSoc;
        IpmSlacksVector sSoc;
        IpmMultipliersVector ySoc;
        ++result.corrections;
        if (!computeTrialPoint(model, dSoc, socAlphas, kkt, r, x, s, y, mu, xSoc, sSoc, ySoc, cSoc, statistics))
          break;
        double fSoc = 0.0;
        IpmMultipliersVector cSocTrial;
        evaluateAt(model, xSoc, sSoc, c, fSoc, cSocTrial);
        const double phiSoc = barrierValue(fSoc, sSoc, mu);
        const double thetaSoc = cSocTrial.oneNorm();
        if (rejects(phiSoc, thetaSoc)) {
          filterRejected = true;
          break;
        }
        const FilterAcceptance test = filterAccepts(ref, socSwitching, thetaTrial, phiSoc, thetaSoc, alphaP);
        if (test.accepted) {
          d.swap(dSoc);
          alphaP = socAlphas[0];
          alphaD = socAlphas[1];
          if (!(socSwitching && test.byArmijo)) filter_.add(ref.phi0, ref.theta0);
          rejections_ = 0;
          accepted = true;
          acceptedByCorrection = true;
          break;
        }
        if (thetaSoc > kappaSoc_ * ref.theta0) break;
        IpmMultipliersVector next = cSoc;
        next.setAxpy(socAlphas[0], cSoc, cSocTrial);
        cSoc.swap(next);
      }
      if (accepted) break;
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

}  // namespace

LineSearchResult IpmArmijoLineSearch::search(const IpmPresolvedModel& model, IpmSearchDirection& d,
                                             const std::array<double, 2>& maxAlphas, const IpmDecisionsVector& x,
                                             const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu,
                                             double f, const IpmDecisionsVector& g, const IpmMultipliersVector& c,
                                             const IpmDecisionsVector& r, IpmAbstractKKTSystem& kkt,
                                             IpmStatistics& statistics) {
  LineSearchResult result;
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
    if (meritTrial - merit0 - tolerance <= eta_ * alphaP * slope) {
      failures_ = 0;
      result.status = kLineSearchAccepted;
      result.alphaP = alphaP;
      result.alphaD = alphaD;
      return result;
    }
    if (k != 1 || !(phiTrial <= phi0)) continue;

    // Second-order corrections of the rejected full step.
    IpmMultipliersVector cSoc = c;
    cSoc.setAxpy(alphaP, c, cTrial);
    while (result.corrections < maxSoc_) {
      IpmSearchDirection dSoc = d;
      std::array<double, 2> socAlphas{0.0, 0.0};
      IpmDecisionsVector xSoc;
      IpmSlacksVector sSoc;
      IpmMultipliersVector ySoc;
      ++result.corrections;
      if (!computeTrialPoint(model, dSoc, socAlphas, kkt, r, x, s, y, mu, xSoc, sSoc, ySoc, cSoc, statistics)) break;
      double fSoc = 0.0;
      IpmMultipliersVector cSocTrial;
      evaluateAt(model, xSoc, sSoc, c, fSoc, cSocTrial);
      resetSlacks(s, socAlphas[0], rowStart, sSoc, cSocTrial, dSoc);
      const double thetaSoc = cSocTrial.euclideanNorm();
      if (thetaSoc > kappaSoc_ * thetaTrial) break;
      const double meritSoc = barrierValue(fSoc, sSoc, mu) + nu * thetaSoc;
      if (meritSoc - merit0 - tolerance <= eta_ * socAlphas[0] * gd) {
        d.swap(dSoc);
        failures_ = 0;
        result.status = kLineSearchAcceptedAfterCorrection;
        result.alphaP = socAlphas[0];
        result.alphaD = socAlphas[1];
        return result;
      }
      IpmMultipliersVector next = cSoc;
      next.setAxpy(socAlphas[0], cSoc, cSocTrial);
      cSoc.swap(next);
    }
  }
  ++failures_;
  result.status = kLineSearchTooManyTrials;
  result.alphaP = 0.0;
  result.alphaD = 0.0;
  return result;
}

}  // namespace vorlan
