/*
 * Computes a search direction by minimising a quadratic model of the augmented Lagrangian over a
 * small box around the current iterate. computeStep loads the Hessian values, sets the state for d
 * = 0 and then loops: projectedStep proposes a point, evaluate refreshes the value, gradient and
 * bounds there, and halveUntilBelow pulls it back until the value drops. These methods share the
 * d_ and gradient_ pointers, which computeStep sets first and which refer to the current iterate's
 * own vectors.
 */
#include "nonlinear/al/SpqsqpEngine.h"

#include <algorithm>
#include <cmath>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/al/AlIterData.h"
#include "nonlinear/models/NLPALModel.h"

namespace vorlan {

namespace {

// The radius of the step box around x.
constexpr double kQpStepRadius = 0.1;

double clipToQpBox(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }

}  // namespace

SpqsqpEngine::SpqsqpEngine(NLPALModel* model, IterData* data)
    : model_(model), data_(data), hessian_(data->n), n_(data->n) {
  dPrev_.assign(n_, 0.0);
  qGrad_.assign(n_, 0.0);
  qGradPrev_.assign(n_, 0.0);
  lower_.assign(n_, 0.0);
  upper_.assign(n_, 0.0);
}

// Later calls return at once, so the model's pattern has to stay the same for the engine's
// lifetime; values_ is sized to it here.
void SpqsqpEngine::setUp() {
  if (ready_) return;
  model_->hessianPattern(&hessian_);
  hessian_.finalize();
  values_.assign(hessian_.nbEntries(), 0.0);
  ready_ = true;
}

void SpqsqpEngine::evaluate() {
  const std::vector<double>& d = *d_;
  const std::vector<double>& g = *gradient_;
  const std::vector<std::uint64_t>& rows = hessian_.entryLower();
  const std::vector<std::uint64_t>& cols = hessian_.entryUpper();
  double q = 0.0;
  for (std::uint64_t i = 0; i < n_; ++i) {
    qGrad_[i] = g[i];
    q += g[i] * d[i];
  }
  // Each stored entry is applied from both sides, which is why the diagonal is stored halved. For
  // a diagonal of 4 the entry is 2: with d = 3 it adds 18 to q, which is 1/2 * 4 * 9, and 6 twice
  // to the gradient, which is 4 * 3.
  for (std::size_t e = 0; e < values_.size(); ++e) {
    const std::uint64_t i = rows[e], j = cols[e];
    const double v = values_[e];
    q += v * d[i] * d[j];
    qGrad_[i] += v * d[j];
    qGrad_[j] += v * d[i];
  }
  value_ = q;
  double squares = 0.0;
  double bound = q;
  for (std::uint64_t i = 0; i < n_; ++i) {
    const double moved = clipToQpBox(d[i] - qGrad_[i], lower_[i], upper_[i]) - d[i];
    squares += moved * moved;
    // Picks the end of the box where the tangent of q is lowest; for a convex q the resulting sum
    // bounds q from below over the whole box.
    const double b = qGrad_[i] > 0.0 ? lower_[i] : upper_[i];
    bound += (b - d[i]) * qGrad_[i];
  }
  projGradNorm_ = std::sqrt(squares);
  linearBound_ = bound;
  // The tangent bound can get worse from one iterate to the next, so the best one is kept. With
  // this argument order a NaN bound leaves it unchanged.
  bestBound_ = std::max(bestBound_, linearBound_);
}

void SpqsqpEngine::projectedStep() {
  std::vector<double>& d = *d_;
  for (std::uint64_t i = 0; i < n_; ++i) d[i] = clipToQpBox(dPrev_[i] - stepLength_ * qGradPrev_[i], lower_[i], upper_[i]);
}

bool SpqsqpEngine::halveUntilBelow(double reference) {
  std::vector<double>& d = *d_;
  // Written as a negated comparison so that a NaN value also causes halving. The k-th halving
  // leaves 1/2^k of the first displacement, and the midpoint of two box points stays in the box.
  for (int k = 0; !(value_ < reference); ++k) {
    if (k == kMaxHalvings) {
      std::copy(dPrev_.begin(), dPrev_.end(), d.begin());
      // Evaluating again brings the value and gradient back in line with the restored d.
      evaluate();
      return false;
    }
    for (std::uint64_t i = 0; i < n_; ++i) d[i] = 0.5 * (dPrev_[i] + d[i]);
    evaluate();
  }
  return true;
}

// A step that has not brought q below its value 0 at d = 0 is not accepted as converged. After
// that, a small projected gradient, a small absolute gap or a gap cut to a thousandth of the
// initial one suffices. At q = -3 the scale is 4, so the projected gradient must be at most 4e-6.
bool SpqsqpEngine::converged() const {
  if (!(value_ < 0.0)) return false;
  const double scale = std::fabs(value_) + 1.0;
  if (projGradNorm_ <= 1e-6 * scale) return true;
  if (scale * data_->params->gapLimit >= value_ - bestBound_) return true;
  return relativeDifference(value_, bestBound_) <= 0.001 * initialGap_;
}

void SpqsqpEngine::computeStep() {
  setUp();
  AlPoint& c = data_->current;
  d_ = &c.direction;
  gradient_ = &c.gradient;
  std::vector<double>& d = *d_;
  const std::vector<double>& g = *gradient_;
  const std::vector<double>& l = *data_->lowerBounds;
  const std::vector<double>& u = *data_->upperBounds;

  std::fill(values_.begin(), values_.end(), 0.0);
  model_->prepareHessian();
  model_->sparseHessian(values_.data());
  model_->releaseHessian();

  double squares = 0.0;
  linearBound_ = 0.0;
  for (std::uint64_t i = 0; i < n_; ++i) {
    // Bounds on the step, not on the point: with x = 0.95 in [0, 1] the step may range over [-0.1,
    // 0.05].
    lower_[i] = std::max(l[i] - c.x[i], -kQpStepRadius);
    upper_[i] = std::min(u[i] - c.x[i], kQpStepRadius);
    d[i] = 0.0;
    qGrad_[i] = g[i];
    const double p = clipToQpBox(-g[i], lower_[i], upper_[i]);
    squares += p * p;
    linearBound_ += (g[i] > 0.0 ? lower_[i] : upper_[i]) * g[i];
  }
  value_ = previousValue_ = 0.0;
  stepLength_ = 0.0;
  projGradNorm_ = std::sqrt(squares);
  bestBound_ = std::isnan(linearBound_) ? -INFINITY : linearBound_;
  initialGap_ = relativeDifference(0.0, bestBound_);
  iterations_ = 0;

  // The first iteration: a gradient step scaled to the projected gradient.
  stepLength_ = 1.0 / std::max(1.0, projGradNorm_);
  // The swaps make d = 0 and its gradient the previous iterate; what lands in d and qGrad_ is
  // stale until the next two calls overwrite it.
  dPrev_.swap(d);
  qGradPrev_.swap(qGrad_);
  projectedStep();
  evaluate();
  bool moving = halveUntilBelow(0.0);
  ++iterations_;

  while (moving && !converged() && iterations_ < kMaxIterations) {
    // The count is at least 1 here, so the first stop check comes at iteration 64.
    if ((iterations_ & 63) == 0 && data_->Stoppable::checkStop()) break;
    double sy = 0.0, ss = 0.0, yy = 0.0;
    for (std::uint64_t i = 0; i < n_; ++i) {
      const double s = d[i] - dPrev_[i];
      const double y = qGrad_[i] - qGradPrev_[i];
      sy += s * y, ss += s * s, yy += y * y;
    }
    // Without positive curvature along the last move the step formulas do not apply, so a very
    // long step is taken and the projection cuts it to the box. Otherwise odd iterations use the
    // longer step and even ones the shorter: for s = (0.1, 0.1) and y = (0.1, 0.4) these are
    // 0.02/0.05 = 0.4 and 0.05/0.17, about 0.29.
    if (!(sy > 0.0)) stepLength_ = 1e6;
    else stepLength_ = iterations_ % 2 == 1 ? ss / sy : sy / yy;
    previousValue_ = value_;
    std::copy(d.begin(), d.end(), dPrev_.begin());
    std::copy(qGrad_.begin(), qGrad_.end(), qGradPrev_.begin());
    projectedStep();
    evaluate();
    moving = halveUntilBelow(previousValue_);
    ++iterations_;
  }
  model_->statistics().qpIterations += iterations_;
  c.updateDirectionMetrics();
  // The negated test also catches a NaN slope, so that direction is replaced too.
  if (!(c.gtd < 0.0)) data_->setScaledSteepestDescent();
}

}  // namespace vorlan
