/*
 * Turns a KKT solution into a shortened trial point, evaluates the barrier function and its slope
 * along a direction, and keeps the filter's pairs. The two barrier functions only read their
 * arguments, while the trial step writes through its references. A filter gets its first pair from
 * reset, and add extends the two lists in step.
 */
#include "nonlinear/ipm/IpmLineSearchSupport.h"

#include <cmath>
#include <limits>
#include <utility>

#include "model/ExactSum.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"

namespace vorlan {

bool computeTrialPoint(const IpmPresolvedModel& model, IpmSearchDirection& d, std::array<double, 2>& alphas,
                       IpmAbstractKKTSystem& kktSystem, const IpmDecisionsVector& r, const IpmDecisionsVector& x,
                       const IpmSlacksVector& s, const IpmMultipliersVector& y, double mu, IpmDecisionsVector& xTrial,
                       IpmSlacksVector& sTrial, IpmMultipliersVector& yTrial, const IpmMultipliersVector& c,
                       IpmStatistics& statistics) {
  const KKTSolveOptions options = kktSolveOptions(false, false, std::numeric_limits<double>::infinity());
  const KKTSolveResult solved = kktSystem.solve(mu, x, s, y, r, c, model.lowerBounds(), model.upperBounds(),
                                                model.lowerIndices(), model.upperIndices(), d, options, statistics);
  if (solved.status != 0) return false;
  // The fraction leaves slacks short of zero: with s = 2, ds = -4 and a largest step of 0.5, a
  // fraction of 0.9999 gives 0.49995 and a trial slack of 0.0002.
  const double alphaP = kIpmStepFraction * s.maxStep(d);
  const double alphaD = kIpmStepFraction * y.maxStep(d);
  alphas = {alphaP, alphaD};
  IpmIterate trial = takeStep(x, s, y, d, alphaP, alphaD);
  xTrial = std::move(trial.x);
  sTrial.swap(trial.s);
  yTrial.swap(trial.y);
  return true;
}

double barrierValue(double f, const IpmSlacksVector& s, double mu) {
  ExactSum logs;
  // The logarithm needs every slack strictly positive; a slack of exactly 0 has no finite term.
  for (std::uint64_t k = 0; k < s.size(); ++k) logs.add(std::log(s[k]));
  return f - mu * logs.value();
}

double barrierSlope(const IpmSearchDirection& d, const IpmSlacksVector& s, const IpmDecisionsVector& g, double mu) {
  ExactSum slope;
  for (std::uint64_t i = 0; i < d.nbDecisions(); ++i) slope.add(g[i] * d[i]);
  const std::uint64_t ds = d.slacksStart();
  // The slack part of d is offset by slacksStart. With mu = 0.1, ds = -2 and s = 0.5 the term is
  // +0.4, so moving towards the bound raises the slope.
  for (std::uint64_t k = 0; k < s.size(); ++k) slope.add(-mu * d[ds + k] / s[k]);
  return slope.value();
}

void IpmFilter::reset(double newThetaMax) {
  thetaMax = newThetaMax;
  initialized = true;
  phiEntries.assign(1, -std::numeric_limits<double>::infinity());
  thetaEntries.assign(1, newThetaMax);
}

void IpmFilter::add(double phi, double theta) {
  // With both margins 0.01, the point (10, 2) is stored as (9.98, 1.98). Older pairs stay even
  // when the new one dominates them.
  phiEntries.push_back(phi - gammaPhi * theta);
  thetaEntries.push_back((1.0 - gammaTheta) * theta);
}

}  // namespace vorlan
