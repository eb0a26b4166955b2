/*
 * Holds the part of a solve method that reaches the engine through its owner pointer, plus free
 * functions that build starting points, apply a step and choose a centering parameter. The
 * starting points build on each other: boundsGuess places x inside its bounds, and boundsStart
 * adds slacks and multipliers to it. commonDefaultInitialPoint takes a guess from its caller and
 * estimates the equality multipliers with one factorization and one solve. The free functions keep
 * no state between calls, so their results depend on the arguments alone.
 */
#include "nonlinear/ipm/IpmSolveMethod.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmKktSystem.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"

namespace vorlan {

const IpmParams& IpmSolveMethod::params() const {
  // Both links are checked because the returned reference points into the engine's own record.
  // Callers must not keep it beyond the life of that engine.
  if (owner_ == nullptr || owner_->params() == nullptr)
    throw std::logic_error("IpmSolveMethod: the method has no engine with a parameter record.");
  return *owner_->params();
}

bool IpmSolveMethod::logOn() const noexcept { return owner_ != nullptr && owner_->logOn(); }

void IpmSolveMethod::trace(const std::string& text) const {
  // Without an owner the text is dropped silently, which matches logOn returning false in that
  // case.
  if (owner_ != nullptr) owner_->trace(text);
}

IpmIterate takeStep(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                    const IpmSearchDirection& d, double alphaP, double alphaD) {
  IpmIterate out{x, s, y};
  // x and s move by alphaP, y by alphaD, since primal and dual steps may be cut to different
  // lengths. The direction is one flat vector, with x at offset 0 and the other blocks at their
  // start offsets.
  for (std::uint64_t j = 0; j < x.size(); ++j) out.x[j] += alphaP * d[j];
  const std::uint64_t ds = d.slacksStart();
  for (std::uint64_t k = 0; k < s.size(); ++k) out.s[k] += alphaP * d[ds + k];
  const std::uint64_t dy = d.multipliersStart();
  for (std::uint64_t k = 0; k < y.size(); ++k) out.y[k] += alphaD * d[dy + k];
  return out;
}

IpmStepResult emptyStepResult(std::int32_t status) {
  IpmStepResult result;
  result.status = status;
  result.residual = std::numeric_limits<double>::infinity();
  return result;
}

std::string streamedColumnValue(double value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

IpmIterate boundsGuess(const IpmPresolvedModel& model) {
  IpmIterate out{model.makeDecisions(), model.makeSlacks(), model.makeMultipliers()};
  const auto& lower = model.lowerBounds();
  const auto& upper = model.upperBounds();
  for (std::uint64_t j = 0; j < out.x.size(); ++j) {
    // Bounds 2 and 3 give t = 0.2 and x = max(2.2, min(2.8, 0)) = 2.2; bounds -5 and 5 give t = 1
    // and x = 0. The factor 0.2 keeps lower + t below upper - t on narrow boxes. Equal bounds give
    // t = 0, so x sits on the bound.
    const double t = std::min(0.2 * (upper[j] - lower[j]), 1.0);
    out.x[j] = std::max(lower[j] + t, std::min(upper[j] - t, 0.0));
  }
  return out;
}

namespace {

// max(1, -v), and 1 when v is not finite.
double interiorInequalitySlack(double v) { return std::isfinite(v) ? std::max(1.0, -v) : 1.0; }

}  // namespace

IpmIterate boundsStart(const IpmPresolvedModel& model) {
  IpmIterate out = boundsGuess(model);
  IpmMultipliersVector c = model.makeMultipliers();
  // out.s is still zero here, so the negated bound residuals below are the distances of x to its
  // bounds. Filling the slacks before this call would change c.
  model.constraintValues(out.x, out.s, &c);
  const std::uint64_t mI = out.s.nbInequalitySlacks();
  // A satisfied row with c = -3 gets slack 3. A violated one with c = 2 gets 1, so the slack
  // starts positive and the row keeps a residual.
  for (std::uint64_t k = 0; k < mI; ++k) out.s[k] = interiorInequalitySlack(c[c.inequalityStart() + k]);
  for (std::uint64_t k = 0; k < out.s.nbLowerSlacks(); ++k) out.s[out.s.lowerStart() + k] = -c[c.lowerStart() + k];
  for (std::uint64_t k = 0; k < out.s.nbUpperSlacks(); ++k) out.s[out.s.upperStart() + k] = -c[c.upperStart() + k];
  for (std::uint64_t k = 0; k < out.y.size(); ++k) out.y[k] = k < out.y.nbEqualities() ? 0.0 : 1.0;
  return out;
}

IpmIterate commonDefaultInitialPoint(IpmSolveMethod& method, const IpmPresolvedModel& model, IpmStatistics& statistics,
                                     const IpmIterate& guess, IpmAbstractHessian& H, const SparseTripletMatrix& J,
                                     IpmAbstractKKTSystem& kkt) {
  IpmIterate work = guess;
  // s and y are references into work, so the assignments below change the iterate that goes into
  // the factorization and is moved out at the end.
  IpmSlacksVector& s = work.s;
  IpmMultipliersVector& y = work.y;
  IpmMultipliersVector c = model.makeMultipliers();
  model.constraintValues(guess.x, guess.s, &c);
  for (std::uint64_t k = 0; k < s.nbLowerSlacks(); ++k) s[s.lowerStart() + k] = -c[c.lowerStart() + k];
  for (std::uint64_t k = 0; k < s.nbUpperSlacks(); ++k) s[s.upperStart() + k] = -c[c.upperStart() + k];
  for (std::uint64_t k = 0; k < y.nbEqualities(); ++k) y[k] = 0.0;
  IpmDecisionsVector g = model.makeDecisions();
  model.objectiveGradient(guess.x, g, statistics);
  for (std::uint64_t k = 0; k < y.nbInequalities(); ++k) y[y.inequalityStart() + k] = 1.0;

  StopCallback<IpmSolveMethod> hook(&kkt, &method);
  IpmRegularization regularization;
  // Unit shifts on both blocks apply to this one solve; the record is local and leaves the
  // engine's regularization untouched.
  regularization.deltaW = 1.0;
  regularization.deltaC = 1.0;
  regularization.deltaMin = 1e-13;
  const KKTSolveOptions options = kktSolveOptions(false, false, std::numeric_limits<double>::infinity());

  IpmSearchDirection d = model.makeDirection();
  bool solved = false;
  // The solve runs only after a successful factorization. On failure of either, solved stays
  // false, the equality multipliers remain 0 and a starting point is still returned.
  if (kkt.factorize(work.x, s, y, H, J, regularization, model.lowerIndices(), model.upperIndices(), options, statistics)
          .status == 0) {
    solved = kkt.solve(0.0, work.x, s, y, g, c, model.lowerBounds(), model.upperBounds(), model.lowerIndices(),
                       model.upperIndices(), d, options, statistics)
                 .status == 0;
  }
  if (!solved && method.logOn()) method.trace("default initial point: solve error\n");

  // The inequality slacks and bound multipliers get their final values only now; the solve above
  // still saw those of the guess.
  for (std::uint64_t k = 0; k < s.nbInequalitySlacks(); ++k) s[k] = interiorInequalitySlack(c[c.inequalityStart() + k]);
  for (std::uint64_t k = y.lowerStart(); k < y.size(); ++k) y[k] = 1.0;

  if (solved && y.nbEqualities() > 0) {
    double largest = 0.0;
    bool finite = true;
    for (std::uint64_t k = 0; k < y.nbEqualities(); ++k) {
      const double step = d[d.multipliersStart() + k];
      // Finiteness needs its own flag: std::max(largest, NaN) returns largest, so a NaN entry
      // would vanish from the maximum.
      if (!std::isfinite(step)) finite = false;
      else largest = std::max(largest, std::fabs(step));
    }
    // A non-finite estimate is dropped like a huge one: NaN multipliers
    // would only fail the iterate check of the engine.
    if (!finite || largest >= 10000.0) {
      if (method.logOn()) {
        char text[64];
        std::snprintf(text, sizeof text, "%f", finite ? largest : std::numeric_limits<double>::infinity());
        method.trace(std::string("default initial point: stepNorm = ") + text + "\n");
      }
    } else {
      // y_E was set to 0 above, so the sum is the estimate itself. A largest entry of 9999 is
      // kept, while 10000 leaves the whole block at 0.
      for (std::uint64_t k = 0; k < y.nbEqualities(); ++k) y[k] += d[d.multipliersStart() + k];
    }
  }
  return IpmIterate{guess.x, std::move(work.s), std::move(work.y)};
}

std::optional<double> centeringParameter(const IpmSearchDirection& p, const IpmDecisionsVector&,
                                         const IpmSlacksVector& s, const IpmMultipliersVector& y) {
  const std::uint64_t count = s.size();
  if (count == 0) return 0.0;
  const double mu = meanComplementarity(s, y);
  // Written as !(mu > 0.0) so that NaN is refused too; mu is the divisor of the ratio below.
  if (!(mu > 0.0) || !std::isfinite(mu)) return std::nullopt;
  const double aP = s.maxStep(p);
  const double aD = y.maxStep(p);
  const std::uint64_t mE = y.nbEqualities();
  const std::uint64_t ds = p.slacksStart();
  const std::uint64_t dw = p.inequalityMultipliersStart();
  double sum = 0.0;
  // The slack multipliers follow the mE equality multipliers, so s[k] pairs with y[mE + k]. The
  // products at the trial point are summed directly, without building a new iterate.
  for (std::uint64_t k = 0; k < count; ++k) sum += (s[k] + aP * p[ds + k]) * (y[mE + k] + aD * p[dw + k]);
  const double muAff = sum / static_cast<double>(count);
  if (!(muAff >= 0.0) || !std::isfinite(muAff)) return std::nullopt;
  const double ratio = muAff / mu;
  // With mu = 2 and muAff = 1 the ratio 0.5 gives sigma 0.125. With mu = 20 and muAff = 2 the cube
  // 0.001 is lifted to 0.05 by the floor below. A ratio above 1 is capped at 1.
  double sigma = std::min(1.0, ratio * ratio * ratio);
  if (mu > 1000.0) sigma = std::max(0.1, sigma);
  else if (mu > 10.0) sigma = std::max(0.05, sigma);
  return sigma;
}

}  // namespace vorlan
