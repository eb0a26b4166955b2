/*
 * Turns the stored direction into a step length: run picks a first step, sets the reference value
 * and the slope limits of the acceptance tests, then hands over to one of three loops. Without a
 * curvature test the loops halve or double the step on values alone; with one, a bracket from lo_
 * to hi_ is narrowed by cubic interpolation and bisection. The loops all go through evaluateTrial,
 * which fills the trial record of the shared IterData, where the tests read value and slope.
 * Components of the direction may be zeroed before the search, and its slope is then recomputed.
 * Reference rule 1 reads reference_, so resetMemory or pushValue has to run before it.
 */
#include "nonlinear/al/AlLineSearch.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/al/AlIterData.h"
#include "nonlinear/models/NLPALModel.h"

namespace vorlan {

namespace al_detail {

constexpr double kSmallestStep = 5e-32;
constexpr std::uint64_t kMaxEvaluations = 150;
constexpr double kSmallestNormal = 2.2250738585072014e-308;

// Distance from x to the next double in the direction of d.
double ulpToward(double x, double d) {
  // At zero the neighbouring double is subnormal; the smallest normal number is returned instead,
  // so quotients by this distance do not blow up further.
  if (x == 0.0) return kSmallestNormal;
  const double next = std::nextafter(x, d > 0.0 ? INFINITY : -INFINITY);
  return std::fabs(next - x);
}

}  // namespace al_detail

// The memory holds at least one value, so a window of zero or less behaves like a monotone search.
LineSearch::LineSearch(const NlpParameters* params, NLPALModel* model, IterData* data, bool projected)
    : params_(params),
      model_(model),
      data_(data),
      projected_(projected),
      memory_(static_cast<std::size_t>(std::max<std::int32_t>(params->nlpSGM, 1)), INFINITY) {}

void LineSearch::resetMemory() {
  const double f = finiteOrInf(data_->current.alValue.hi);
  std::fill(memory_.begin(), memory_.end(), f);
  reference_ = f;
}

// Drops the oldest value, appends the trial value and takes the largest of the window as the new
// reference. With one slot the loop does not run and the reference is the trial value itself.
void LineSearch::pushValue(bool capNearNewest) {
  const double v = finiteOrInf(data_->trial.alValue.hi);
  double ref = v;
  for (std::size_t i = 0; i + 1 < memory_.size(); ++i) {
    memory_[i] = memory_[i + 1];
    ref = (std::isnan(ref) || std::isnan(memory_[i])) ? NAN : std::max(ref, memory_[i]);
  }
  memory_.back() = v;
  if (capNearNewest) {
    // The cap keeps an old high value from allowing a large rise. With a newest value of 50 and an
    // older 80 in the window, the reference becomes 50.5, not 80.
    const double cap = v + 0.01 * std::max(1.0, std::fabs(v));
    ref = (std::isnan(ref) || std::isnan(cap)) ? NAN : std::min(ref, cap);
  }
  reference_ = ref;
}

double LineSearch::trialValue() const { return finiteOrInf(data_->trial.alValue.hi); }

bool LineSearch::stopRequested() { return data_->Stoppable::checkStop(); }

// Rule 0 moves the largest component by exactly 1, rule 3 extrapolates from the last step, and
// other rules take the unit step.
void LineSearch::initialStep(int rule) {
  AlPoint& c = data_->current;
  if (rule == 0) {
    double largest = 0.0;
    for (double d : c.direction) largest = std::max(largest, std::fabs(d));
    alpha_ = 1.0 / largest;
  } else if (rule == 3) {
    const AlPoint& p = data_->previous;
    const bool decreased = c.alValue.hi < p.alValue.hi || (c.alValue.hi == p.alValue.hi && c.alValue.lo < p.alValue.lo);
    if (decreased) {
      // This is the minimiser of a parabola that has the current slope and repeats the last
      // decrease. Values 5 then 3 with slope -8 give 2 * (-2) / (-8) = 0.5.
      alpha_ = 2.0 * (finiteOrInf(c.alValue.hi) - finiteOrInf(p.alValue.hi)) / finiteOrInf(c.gtd);
    } else {
      // Without a decrease the last step length is rescaled by the ratio of the slopes, so alpha_
      // must still hold the value of the preceding search here.
      alpha_ = 2.0 * alpha_ * p.gtd / c.gtd;
    }
    if (!std::isnan(alpha_)) alpha_ = std::min(1.0, alpha_);
  } else {
    alpha_ = 1.0;
  }
}

// Zeroes components that point uphill (direction and gradient of equal sign) and would move x by
// fewer than 1024 representable numbers. They add a positive amount to the slope while their
// effect on x is mostly rounding, so removing them can only make the slope more negative.
void LineSearch::dropNegligibleComponents() {
  AlPoint& c = data_->current;
  bool dropped = false;
  for (std::size_t i = 0; i < c.direction.size(); ++i) {
    double& d = c.direction[i];
    const double g = c.gradient[i];
    if (!((d > 0.0 && g > 0.0) || (d < 0.0 && g < 0.0)) || !std::isfinite(c.x[i])) continue;
    if (alpha_ * std::fabs(d) / al_detail::ulpToward(c.x[i], d) < 1024.0) {
      d = 0.0;
      dropped = true;
    }
  }
  if (dropped) {
    ++model_->statistics().droppedComponents;
    // The stored slope and norm belong to the old direction and feed the acceptance tests, so they
    // are refreshed before run reads them.
    c.updateDirectionMetrics();
  }
}

// Computes for each moving component the step at which it meets its bound and keeps the smallest;
// x = 2 with upper bound 5 and direction 1.5 gives 2. The result stays infinite when no finite
// bound lies ahead.
void LineSearch::setBreakpoints() {
  AlPoint& c = data_->current;
  const std::vector<double>& l = *data_->lowerBounds;
  const std::vector<double>& u = *data_->upperBounds;
  firstBreakpoint_ = INFINITY;
  bool zeroed = false;
  for (std::size_t i = 0; i < c.direction.size(); ++i) {
    double& d = c.direction[i];
    double t = INFINITY;
    if (d > 0.0 && std::isfinite(u[i])) t = (u[i] - c.x[i]) / d;
    else if (d < 0.0 && std::isfinite(l[i])) t = (l[i] - c.x[i]) / d;
    else continue;
    // The variable already sits on or past the bound it is heading for. Keeping it would make the
    // first breakpoint 0 and leave no room for a step.
    if (t <= 0.0) {
      d = 0.0;
      zeroed = true;
      continue;
    }
    firstBreakpoint_ = std::min(firstBreakpoint_, t);
  }
  if (zeroed) c.updateDirectionMetrics();
}

// Derives from the spacing of doubles the step at which the first component of x changes and the
// step at which all moving ones do, and enlarges an initial step that would be lost in rounding.
void LineSearch::limitStep() {
  AlPoint& c = data_->current;
  double minC = INFINITY, maxC = 0.0, a = INFINITY, b = INFINITY;
  bool any = false;
  for (std::size_t i = 0; i < c.direction.size(); ++i) {
    const double d = c.direction[i];
    if (d == 0.0) continue;
    any = true;
    const double xi = c.x[i];
    double w;
    if (xi == 0.0) w = d > 0.0 ? al_detail::kSmallestNormal : -al_detail::kSmallestNormal;
    else if (!std::isfinite(xi)) w = xi;
    else w = std::nextafter(xi, d > 0.0 ? INFINITY : -INFINITY);
    // The argument order matters: for an infinite x the quotient is NaN, and std::max then returns
    // its first argument.
    const double ci = std::max(al_detail::kSmallestNormal, (w - xi) / d);
    minC = std::min(minC, ci);
    maxC = std::max(maxC, ci);
    a = std::min(a, std::max(std::fabs(xi), 1e-8) / std::fabs(alpha_ * d));
    if (c.gradient[i] != 0.0) b = std::min(b, std::fabs(c.gradient[i]) / std::fabs(alpha_ * d));
  }
  if (!any) {
    minChangeStep_ = maxChangeStep_ = al_detail::kSmallestStep;
    return;
  }
  minChangeStep_ = std::max(minC, al_detail::kSmallestStep);
  maxChangeStep_ = maxC;
  const double scale = std::max(a, b) * 1e-15;
  // With a single variable x = 1, a tiny gradient and a move of 1e-18, the ratio is 1e18 and the
  // scale 1000, so the step grows to a move of 1e-15. The first breakpoint still limits it.
  if (scale > 1.0) alpha_ = std::min(scale * alpha_, firstBreakpoint_);
}

LineSearchResult LineSearch::run(int initialRule, int referenceRule, int curvatureRule) {
  evaluations_ = 0;
  inconsistent_ = false;
  AlPoint& c = data_->current;
  if (projected_) {
    setBreakpoints();
    // Tested after setBreakpoints, since zeroing blocked components can remove all descent. The
    // negated form also rejects a NaN slope.
    if (!(c.gtd < 0.0)) return LineSearchResult::Failed;
    switch (initialRule) {
      case 0: {
        double largest = 0.0;
        for (double d : c.direction) largest = std::max(largest, std::fabs(d));
        alpha_ = std::min(firstBreakpoint_, 1.0 / largest);
        break;
      }
      case 1: alpha_ = 1.0; break;
      case 3: initialStep(3), alpha_ = std::min(alpha_, firstBreakpoint_); break;
      default: alpha_ = std::min(1.0, firstBreakpoint_); break;
    }
    limitStep();
  } else {
    initialStep(initialRule);
    dropNegligibleComponents();
    minChangeStep_ = maxChangeStep_ = al_detail::kSmallestStep;
  }
  const double f = finiteOrInf(c.alValue.hi);
  // Rule 0 compares with the current value, rule 1 with the non-monotone reference, and rule 2
  // asks for no decrease proportional to the step. The relaxed slope is a thousand times flatter
  // and serves where rounding dominates the difference.
  switch (referenceRule) {
    case 0: fRef_ = f, decreaseSlope_ = 1e-6 * c.gtd, relaxedDecreaseSlope_ = 1e-9 * c.gtd; break;
    case 1: fRef_ = reference_, decreaseSlope_ = 1e-6 * c.gtd, relaxedDecreaseSlope_ = 1e-9 * c.gtd; break;
    case 2: fRef_ = f, decreaseSlope_ = relaxedDecreaseSlope_ = 0.0; break;
    default: break;
  }
  // Bounds for the trial slope. With a starting slope of -10, rule 0 accepts -9 and above, rule 1
  // accepts -2 to 2, rule 2 accepts -9 to 8, and rule 3 does not look at the slope.
  switch (curvatureRule) {
    case 0: curvatureLower_ = 0.9 * c.gtd, curvatureUpper_ = INFINITY; break;
    case 1: curvatureLower_ = 0.2 * c.gtd, curvatureUpper_ = -0.2 * c.gtd; break;
    case 2: curvatureLower_ = 0.9 * c.gtd, curvatureUpper_ = -0.8 * c.gtd; break;
    case 3: curvatureLower_ = -INFINITY, curvatureUpper_ = INFINITY; break;
    default: break;
  }
  if (curvatureRule != 3) return wolfeSearch();
  // Value-only searches switch this off so that evaluateTrial skips the gradient; the trial record
  // then carries no fresh gradient on return.
  gradientMode_ = false;
  if (initialRule == 0) return backtrackWithExpansion();
  return halve();
}

LineSearchResult LineSearch::halve() {
  for (;;) {
    evaluateTrial();
    if (sufficientDecrease()) return LineSearchResult::Accepted;
    alpha_ /= 2.0;
    // Starting from 1 this limit ends the loop after 104 evaluations, because 2^-104 is the first
    // power of two below 5e-32. The evaluation limit matters for larger starting steps.
    if (alpha_ < std::max(minChangeStep_, al_detail::kSmallestStep)) {
      ++model_->statistics().stepTooSmall;
      return LineSearchResult::Failed;
    }
    if (evaluations_ > al_detail::kMaxEvaluations) {
      ++model_->statistics().tooManyEvaluations;
      return LineSearchResult::Failed;
    }
    if (stopRequested()) return LineSearchResult::Interrupted;
  }
}

// Doubles an accepted first step as long as the value keeps falling; a rejected first step goes to
// plain halving.
LineSearchResult LineSearch::backtrackWithExpansion() {
  evaluateTrial();
  if (!sufficientDecrease()) return halve();
  double v = trialValue();
  for (;;) {
    alpha_ *= 2.0;
    if (projected_ && alpha_ > firstBreakpoint_ && std::isfinite(firstBreakpoint_) &&
        alpha_ / 2.0 >= firstBreakpoint_) {
      break;  // beyond the last breakpoint's reach the projected path is flat
    }
    if (evaluations_ > al_detail::kMaxEvaluations) break;
    if (stopRequested()) return LineSearchResult::Interrupted;
    evaluateTrial();
    const double w = trialValue();
    if (!(w < v)) break;
    v = w;
    if (!sufficientDecrease()) break;
  }
  // Each way out of the loop leaves alpha_ one doubling beyond the last good step. If 1 and 2
  // improve and 4 does not, the step returns to 2 and is evaluated again, because the trial record
  // must describe the accepted point.
  alpha_ /= 2.0;
  evaluateTrial();
  return LineSearchResult::Accepted;
}

void LineSearch::evaluateTrial() {
  ++evaluations_;
  if (evaluations_ == 15) ++model_->statistics().longLineSearches;
  AlPoint& c = data_->current;
  AlPoint& t = data_->trial;
  const std::vector<double>& l = *data_->lowerBounds;
  const std::vector<double>& u = *data_->upperBounds;
  for (std::size_t i = 0; i < c.x.size(); ++i) {
    const double xi = c.x[i] + alpha_ * c.direction[i];
    t.x[i] = projected_ ? std::max(l[i], std::min(u[i], xi)) : xi;
  }
  model_->evaluate(t);
  // Infinite value and slope make the decrease tests fail and let the bracketing search treat the
  // point as an upper end.
  if (t.invalid) {
    t.alValue = DoubleDouble{INFINITY, 0.0};
    data_->trialSlope = INFINITY;
    return;
  }
  if (!gradientMode_) return;
  model_->gradient(t);
  const double slope = data_->trialDirectionalDerivative();
  (void)slope;
  if (t.invalid) {
    t.kktViolation = INFINITY;
    t.alValue = DoubleDouble{INFINITY, 0.0};
    data_->trialSlope = INFINITY;
    return;
  }
  if (projected_ && c.isPrimal) return;
  const double s = relativeDifference(c.gtd, data_->trialSlope);
  if (!c.isPrimal) model_->statistics().convexityError = std::max(model_->statistics().convexityError, s);
  // From here on only the flag and the statistics change; no acceptance test reads them.
  if (s > (stepTooSmall() ? 1e-6 : 1e-12)) {
    inconsistent_ = true;
  } else if (relativeAbsDifference(finiteOrInf(c.alValue.hi), trialValue()) > 2.23e-16 &&
             !(data_->trialSlope >= curvatureLower_) &&
             !(sufficientDecrease() && data_->trialSlope <= curvatureUpper_ && !t.invalid)) {
    inconsistent_ = true;
    ++model_->statistics().valueSlopeMismatches;
  }
  if (inconsistent_) ++model_->statistics().inconsistentSteps;
}

bool LineSearch::sufficientDecrease(double slope) const {
  const AlPoint& c = data_->current;
  const AlPoint& t = data_->trial;
  const double f = finiteOrInf(c.alValue.hi);
  const DoubleDouble diff = t.alValue - DoubleDouble{fRef_, 0.0};
  // The second term is slack for rounding in the values. With a current value of 99, step 0.5 and
  // starting slope -4, the strict test allows -2e-6 + 2.23e-13.
  const double allowed = alpha_ * slope + 2.23e-15 * (std::fabs(f) + 1.0);
  // On a tie of the leading parts the low part of the compensated difference decides.
  if (diff.hi == allowed) return diff.lo <= 0.0;
  return diff.hi <= allowed;
}

bool LineSearch::sufficientDecrease() const {
  const AlPoint& c = data_->current;
  const AlPoint& t = data_->trial;
  if (t.invalid) return false;
  // An infinite slope would demand an infinite decrease, which no finite trial value can meet, so
  // a strict decrease is enough.
  if (c.gtd == -INFINITY) {
    return t.alValue.hi < c.alValue.hi || (t.alValue.hi == c.alValue.hi && t.alValue.lo < c.alValue.lo);
  }
  // When the values differ by no more than rounding they say nothing about progress, so the trial
  // slope decides alone.
  if (stepTooSmall() && gradientMode_) return data_->trialSlope <= -0.8 * c.gtd;
  const double f = finiteOrInf(c.alValue.hi);
  const double r = relativeAbsDifference(f, trialValue());
  if (r < 1e-12) return relaxedSufficientDecrease();
  const double nm = static_cast<double>(data_->n + data_->m);
  if (r <= nm * 1e-12 &&
      (alpha_ < 1e-6 || (std::fabs(f) + 1.0) * 1.5e-8 > alpha_ * std::fabs(decreaseSlope_))) {
    return relaxedSufficientDecrease();
  }
  return sufficientDecrease(decreaseSlope_);
}

// Tells whether the step is too short for the values to be compared. A relative change under 1e-15
// says yes, one above (n + m) * 1e-15 says no; between them the step length and the predicted
// decrease decide.
bool LineSearch::stepTooSmall() const {
  const double smallest = projected_ ? std::min(minChangeStep_, maxChangeStep_ / 1024.0) : al_detail::kSmallestStep;
  if (alpha_ < smallest) return true;
  const double f = finiteOrInf(data_->current.alValue.hi);
  const double r = relativeAbsDifference(f, trialValue());
  if (r < 1e-15) return true;
  if (r > static_cast<double>(data_->n + data_->m) * 1e-15) return false;
  if (alpha_ < 1e-12) return true;
  return (std::fabs(f) + 1.0) * 2.23e-16 > alpha_ * std::fabs(decreaseSlope_);
}

bool LineSearch::curvatureHolds() const {
  const double t = data_->trialSlope;
  if (data_->current.gtd == -INFINITY) return t > -INFINITY;
  return curvatureLower_ <= t && t <= curvatureUpper_;
}

// Looks for a step that meets both the relaxed decrease and the curvature limits. It first doubles
// until the minimum is enclosed, then shrinks the bracket.
LineSearchResult LineSearch::wolfeSearch() {
  gradientMode_ = true;
  const AlPoint& c = data_->current;
  lo_ = 0.0;
  fLo_ = finiteOrInf(c.alValue.hi);
  slopeLo_ = c.gtd;
  if (projected_ && std::isfinite(firstBreakpoint_)) alpha_ = std::min(alpha_, firstBreakpoint_);
  evaluateTrial();
  hi_ = alpha_;
  fHi_ = trialValue();
  slopeHi_ = data_->trialSlope;
  const auto accepted = [this] { return relaxedSufficientDecrease() && curvatureHolds(); };
  if (accepted() || data_->trialSlope == 0.0) return LineSearchResult::Accepted;
  // Expansion while the slope stays negative and the value decreases.
  while (data_->trialSlope < 0.0 && relaxedSufficientDecrease()) {
    if (stopRequested()) return LineSearchResult::Interrupted;
    // The value still falls at the first bound, so the bound and not the curvature ends the step.
    if (projected_ && alpha_ >= firstBreakpoint_) return LineSearchResult::Accepted;
    alpha_ *= 2.0;
    if (projected_) alpha_ = std::min(alpha_, firstBreakpoint_);
    if (alpha_ > 2e31) return LineSearchResult::Failed;
    // The old upper end becomes the lower end before the new trial overwrites it; value and slope
    // must move along with the step, since the interpolation uses all three.
    lo_ = hi_, fLo_ = fHi_, slopeLo_ = slopeHi_;
    evaluateTrial();
    if (accepted()) return LineSearchResult::Accepted;
    hi_ = alpha_, fHi_ = trialValue(), slopeHi_ = data_->trialSlope;
    if (evaluations_ > al_detail::kMaxEvaluations) return LineSearchResult::Failed;
  }
  for (std::uint64_t k = 0; hi_ - lo_ > al_detail::kSmallestStep; ++k) {
    if (stopRequested()) return LineSearchResult::Interrupted;
    if (evaluations_ > al_detail::kMaxEvaluations) {
      ++model_->statistics().tooManyEvaluations;
      return LineSearchResult::Failed;
    }
    // Every second pass bisects, so the bracket keeps shrinking even when interpolation stays
    // close to one end.
    if (k % 2 == 1 || slopeLo_ == 0.0 || slopeHi_ == 0.0) {
      alpha_ = (lo_ + hi_) / 2.0;
    } else if (slopeHi_ == INFINITY || !std::isfinite(fHi_)) {
      // No cubic can be fitted through an infinite end, so the trial stays a tenth of the way from
      // the good end: 1.1 for a bracket from 1 to 2.
      alpha_ = lo_ + (hi_ - lo_) / 10.0;
    } else {
      // Minimiser of the cubic that matches values and slopes at both ends. For (x - 0.25)^2 on 0
      // to 1 the slopes are -0.5 and 1.5, theta is -0.5, the root is 1 and the step is 1 - 3/4 =
      // 0.25.
      const double theta = slopeLo_ + slopeHi_ - 3.0 * (fLo_ - fHi_) / (lo_ - hi_);
      const double disc = theta * theta - slopeLo_ * slopeHi_;
      const double sign = hi_ > lo_ ? 1.0 : (hi_ < lo_ ? -1.0 : 0.0);
      const double cc = disc < 0.0 ? 0.0 : sign * std::sqrt(disc);
      if (cc == INFINITY) alpha_ = lo_ + (hi_ - lo_) / 10.0;
      else alpha_ = hi_ - (slopeHi_ + cc - theta) * (hi_ - lo_) / (slopeHi_ - slopeLo_ + 2.0 * cc);
      // The negated form also catches a NaN from the interpolation.
      if (!(alpha_ > lo_ && alpha_ < hi_)) {
        ++model_->statistics().interpolationsOutside;
        alpha_ = (lo_ + hi_) / 2.0;
      }
      if (alpha_ == lo_) alpha_ = lo_ + (hi_ - lo_) / 10.0;
      if (alpha_ == hi_) alpha_ = hi_ - (hi_ - lo_) / 10.0;
    }
    // Reached when no double lies strictly between the two ends.
    if (alpha_ <= lo_ || alpha_ >= hi_) return LineSearchResult::Failed;
    evaluateTrial();
    if (accepted()) return LineSearchResult::Accepted;
    const double t = data_->trialSlope;
    // A point above the reference closes the bracket from above whatever its
    // slope says.
    if (t > 0.0 || !relaxedSufficientDecrease()) {
      hi_ = alpha_, fHi_ = trialValue(), slopeHi_ = t;
    } else if (t < 0.0) {
      // The lower end only moves to points with a negative slope and enough decrease, so a minimum
      // stays between the ends.
      lo_ = alpha_, fLo_ = trialValue(), slopeLo_ = t;
    } else {
      return LineSearchResult::Accepted;
    }
  }
  return LineSearchResult::Failed;
}

}  // namespace vorlan
