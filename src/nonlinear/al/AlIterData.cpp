/*
 * Keeps the state of an augmented Lagrangian run: three points, the constraint records with their
 * multipliers and penalties, the bounds found so far and the stop tests. A solver fills `trial`,
 * and acceptTrial rotates it into `current`, after which the bounds and stagnation counters are
 * updated. checkStop reads this state and tells whether the inner loop or the whole run ends.
 * Between inner loops, ALConstraintStore moves the multipliers and penalties in the model's
 * records, and resetOuter clears what belongs to a single inner loop. The logging methods only
 * print this state.
 */
#include "nonlinear/al/AlIterData.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

#include "model/ObjectiveComparator.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/RelativeAbsDifference.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/models/NLPALModel.h"

namespace vorlan {

// Whole seconds of a monotonic clock, so only differences between two readings mean anything, and
// changes to the system time do not disturb them.
std::int64_t alClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// ---------------------------------------------------------------- AlPoint

void AlPoint::swap(AlPoint& o) noexcept {
  // Exchanges the buffers instead of copying them. The settings made by initPoint (params, owner,
  // bound pointers, sizes) stay in place, since they are the same for the three points of one
  // IterData.
  x.swap(o.x);
  std::swap(alValue, o.alValue);
  std::swap(objective, o.objective);
  std::swap(penalty, o.penalty);
  std::swap(constraintTerm, o.constraintTerm);
  gradient.swap(o.gradient);
  objectiveGradient.swap(o.objectiveGradient);
  constraintGradient.swap(o.constraintGradient);
  boundGradient.swap(o.boundGradient);
  std::swap(gradNormSq, o.gradNormSq);
  std::swap(objectiveGradNormSq, o.objectiveGradNormSq);
  std::swap(kktViolation, o.kktViolation);
  std::swap(iterationLowerBound, o.iterationLowerBound);
  std::swap(lowerBound, o.lowerBound);
  std::swap(certificate, o.certificate);
  std::swap(nbViolated, o.nbViolated);
  std::swap(complementarity, o.complementarity);
  direction.swap(o.direction);
  std::swap(dirNormSq, o.dirNormSq);
  std::swap(gtd, o.gtd);
  std::swap(invalid, o.invalid);
}

// The allowed violation is the largest of a relative, an absolute and a start-dependent term. With
// constraints, both epsilons 1e-6, a level of 500 and a start violation of 10, the terms are 5e-4,
// 1e-6 and 1e-5, so a violation up to 5e-4 passes. A NaN violation fails.
bool AlPoint::kktHolds() const {
  const double a = params->epsilonKKTAbs;
  const double r = params->epsilonKKTRel;
  double level;
  if (m > 0) {
    level = std::fabs((alValue + owner->dualTerm).hi);
  } else {
    level = std::fabs(objective.hi + objectiveConstant);
  }
  const double start = std::fabs(owner->startViolation) * (m > 0 ? 1.0 : a);
  return std::max({r * level, a, a * start}) >= kktViolation;
}

// Must run after each change of direction or gradient, because isDescentDirection and the log read
// the stored values. A slope that is not finite becomes +infinity, which isDescentDirection then
// rejects.
void AlPoint::updateDirectionMetrics() {
  double squares = 0.0;
  DoubleDouble slope;
  for (std::size_t i = 0; i < direction.size(); ++i) {
    squares += direction[i] * direction[i];
    addProduct(slope, gradient[i], direction[i]);
  }
  dirNormSq = squares;
  gtd = std::isfinite(slope.hi) ? slope.hi : INFINITY;
}

// ------------------------------------------------------ ALConstraintStore

ALConstraintStore::ALConstraintStore(NLPALModel* model, const NlpParameters* params)
    : model_(model), params_(params) {}

// The records are ordered equalities, inequalities, then bound rows. The methods below split their
// loops at this index, so the order of the records must not change.
std::size_t ALConstraintStore::firstBoundEntry() const {
  return static_cast<std::size_t>(model_->nbEqualities()) +
         static_cast<std::size_t>(model_->nbInequalities());
}

namespace al_detail {

// An inequality is met when its value is at most 0: a value of -3 gives violation 0 for an
// inequality and 3 for an equality.
double violationOf(const AlConstraintRecord& e) {
  return e.isInequality ? std::max(e.scaledValue, 0.0) : std::fabs(e.scaledValue);
}

}  // namespace al_detail

void ALConstraintStore::reset() {
  const std::size_t bounds = firstBoundEntry();
  std::vector<AlConstraintRecord>& entries = model_->records();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    AlConstraintRecord& e = entries[k];
    // A zero penalty stays zero when multiplied by nlpPenUpdate, and the update also divides by
    // it, so starting penalties have to be set before updateMultipliersAndPenalties runs.
    e.scaledValue = e.penalty = e.multiplier = e.firstOrder = e.secondOrder = e.solverWord = 0.0;
    e.scale = 1.0;
    // toleranceFactor is asked only for general constraints; bound rows share one tolerance.
    e.tolerance = k >= bounds ? params_->epsilonFeasBnd : params_->epsilonFeas * model_->toleranceFactor(k);
    e.active = true;
  }
  maxPenalty = maxMultiplier = 0.0;
  if (iterData_) iterData_->dualTerm = DoubleDouble{};
}

// Sums -multiplier^2 / (2 * penalty) over the general constraints; a multiplier of 4 with penalty
// 2 adds -4. The result is only returned, not stored in IterData. Records with zero penalty are
// skipped to avoid dividing by zero.
DoubleDouble ALConstraintStore::dualTerm() const {
  DoubleDouble sum;
  const std::vector<AlConstraintRecord>& entries = model_->records();
  const std::size_t end = std::min(firstBoundEntry(), entries.size());
  for (std::size_t k = 0; k < end; ++k) {
    const AlConstraintRecord& e = entries[k];
    if (e.penalty != 0.0) addTo(sum, -e.multiplier * e.multiplier / (2.0 * e.penalty));
  }
  return sum;
}

// The measure is 0 when an inequality is tight with a nonnegative multiplier, or slack with
// multiplier 0. A value of -0.5 with multiplier 3 gives 0.5, and a violated value of 0.2 with
// multiplier 3 gives 0.2.
double ALConstraintStore::maxComplementarity() const {
  double largest = 0.0;
  const std::vector<AlConstraintRecord>& entries = model_->records();
  const std::size_t end = std::min(firstBoundEntry(), entries.size());
  for (std::size_t k = 0; k < end; ++k) {
    const AlConstraintRecord& e = entries[k];
    if (!e.isInequality) continue;
    largest = std::max(largest, std::fabs(std::min(-e.scaledValue, e.multiplier)));
  }
  return largest;
}

std::int64_t ALConstraintStore::countViolated() const {
  std::int64_t count = 0;
  const std::vector<AlConstraintRecord>& entries = model_->records();
  const std::size_t end = std::min(firstBoundEntry(), entries.size());
  for (std::size_t k = 0; k < end; ++k) {
    // The stored value is scaled, so the tolerance is scaled to match: tolerance 1e-6 with scale
    // 100 allows 1e-4.
    if (al_detail::violationOf(entries[k]) > entries[k].tolerance * entries[k].scale) ++count;
  }
  return count;
}

// Stays in scaled units, unlike maxBoundViolation, which divides by the scale.
// checkInnerTermination uses it to set its target.
double ALConstraintStore::maxViolation() const {
  double largest = 0.0;
  const std::vector<AlConstraintRecord>& entries = model_->records();
  const std::size_t end = std::min(firstBoundEntry(), entries.size());
  for (std::size_t k = 0; k < end; ++k) largest = std::max(largest, al_detail::violationOf(entries[k]));
  return largest;
}

double ALConstraintStore::maxBoundViolation() const {
  double largest = 0.0;
  const std::vector<AlConstraintRecord>& entries = model_->records();
  for (std::size_t k = firstBoundEntry(); k < entries.size(); ++k) {
    largest = std::max(largest, al_detail::violationOf(entries[k]) / entries[k].scale);
  }
  return largest;
}

std::int64_t ALConstraintStore::countViolatedBounds() const {
  std::int64_t count = 0;
  const std::vector<AlConstraintRecord>& entries = model_->records();
  // Without bound rows the start index is already at the end and the count is 0.
  for (std::size_t k = firstBoundEntry(); k < entries.size(); ++k) {
    if (al_detail::violationOf(entries[k]) > entries[k].tolerance * entries[k].scale) ++count;
  }
  return count;
}

// One outer update of each record, bound rows included. For an inequality with multiplier 1,
// penalty 10 and value 0.3, the measure is |min(-0.3, 0.1)| = 0.3 and the multiplier becomes 1 + 3
// = 4. With value -0.2 the measure is 0.1 and the multiplier, 1 - 2, is cut to 0.
void ALConstraintStore::updateMultipliersAndPenalties() {
  constexpr double kCap = 1e32;
  bool moveMultipliers = true;
  if (iterData_) {
    const DoubleDouble& v = iterData_->current.alValue;
    // Multipliers stay frozen when the Lagrangian value is below -1e32 or NaN; the penalties are
    // still updated. Without an attached IterData the multipliers move.
    moveMultipliers = v.hi > -kCap || (v.hi == -kCap && v.lo >= 0.0);
  }
  maxPenalty = maxMultiplier = 0.0;
  for (AlConstraintRecord& e : model_->records()) {
    // Taken before the multiplier moves, so it belongs to the multiplier and penalty under which
    // the point was computed.
    const double measure = e.isInequality ? std::fabs(std::min(-e.scaledValue, e.multiplier / e.penalty))
                                          : std::fabs(e.scaledValue);
    if (moveMultipliers) {
      double lambda = std::min(e.multiplier + e.penalty * e.scaledValue, kCap);
      lambda = e.isInequality ? std::max(lambda, 0.0) : std::max(lambda, -kCap);
      e.multiplier = lambda;
    }
    // solverWord holds the target set by the previous update, and the penalty grows only if the
    // measure missed it. While the word is still the 0 left by reset(), a positive measure is
    // enough.
    if (measure > e.solverWord) e.penalty = std::min(e.penalty * params_->nlpPenUpdate, kCap);
    // An infinite target could never be exceeded. With a finite one, a measure that is infinite
    // again still raises the penalty.
    const double finiteMeasure = std::isinf(measure) ? std::numeric_limits<double>::max() : measure;
    e.solverWord = std::max(finiteMeasure * params_->nlpMinFeasDecr, e.tolerance * e.scale);
    maxPenalty = std::max(maxPenalty, e.penalty);
    maxMultiplier = std::max(maxMultiplier, std::fabs(e.multiplier));
  }
}

// ---------------------------------------------------------------- IterData

const char* innerReasonText(AlInnerReason reason) noexcept {
  switch (reason) {
    case AlInnerReason::None: return "END   ";
    case AlInnerReason::IterationLimit: return "MAX IT";
    case AlInnerReason::Stationary: return "STATIO";
    case AlInnerReason::OptimalGap: return "OPTGAP";
    case AlInnerReason::NegativeGap: return "NEGGAP";
    case AlInnerReason::FeasibleOptimal: return "FEASOP";
    case AlInnerReason::TinySteps: return "TINYST";
    case AlInnerReason::SmallSteps: return "SMALLS";
    case AlInnerReason::NoImprovement: return "NOIMPR";
  }
  return "END   ";
}

// Gives 1 for k = 9, since log10(10) is 1, then 2 for k = 10 and 0 for k = 0. The small offset
// keeps rounding just above a whole number from adding a digit. The finite test guards the cast,
// which is undefined for infinity or NaN.
std::int64_t IterData::digits(std::uint64_t k) noexcept {
  const double d = std::ceil(std::log10(static_cast<double>(k) + 1.0) - 1e-6);
  if (!std::isfinite(d)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Here m counts all records, bound rows included, whereas the m of an AlPoint counts only
// equalities and inequalities. The bound pointers refer to vectors held by the model, so the model
// must outlive this object.
IterData::IterData(NLPALModel* m_, ALConstraintStore* s)
    : params(m_->params()),
      model(m_),
      store(s),
      n(static_cast<std::uint64_t>(m_->nbVariables())),
      m(m_->records().size()),
      lowerBounds(&m_->lowerBounds()),
      upperBounds(&m_->upperBounds()) {
  initPoint(current);
  initPoint(previous);
  initPoint(trial);
  constraintDigits = digits(m);
  variableDigits = digits(n);
}

void IterData::initPoint(AlPoint& p) {
  p.params = params;
  p.objectiveConstant = model->objectiveConstant();
  p.lowerBounds = lowerBounds;
  p.upperBounds = upperBounds;
  p.n = n;
  p.isPrimal = !model->isRelaxation();
  p.boundsAsConstraints = model->boundsAsRows();
  p.owner = this;
  p.m = static_cast<std::uint64_t>(model->nbEqualities()) +
        static_cast<std::uint64_t>(model->nbInequalities());
  p.x.assign(n, 0.0);
  p.gradient.assign(n, 0.0);
  p.objectiveGradient.assign(n, DoubleDouble{});
  p.constraintGradient.assign(n, DoubleDouble{});
  p.boundGradient.assign(n, DoubleDouble{});
  p.direction.assign(n, 0.0);
}

void IterData::acceptTrial() {
  // After the two swaps `previous` holds the former current point, `current` the accepted trial,
  // and `trial` the buffers of the former previous point, ready to be overwritten.
  previous.swap(current);
  current.swap(trial);
  updateBounds();
  // Runs after the rotation and updateBounds, so a callback that looks at `current` sees the new
  // point.
  if (!newPointCallbacks.empty() && current.isPrimal && model->isDff() && current.nbViolated == 0) {
    for (NewDffSolutionCallback* c : newPointCallbacks) c->newSolution();
  }
  double squares = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double d = trial.x[i] - current.x[i];
    squares += d * d;
  }
  stepNorm = std::sqrt(squares);
  // Leaves the three stagnation counters as they were, so an invalid point neither adds to them
  // nor clears noImprovement.
  if (params->minlpDisableCostManagement || current.invalid || previous.invalid) return;
  // A norm below 1.5e-8 counts as both tiny and small. These two counters add up over the whole
  // inner loop, while noImprovement below counts consecutive points only.
  if (stepNorm < 1.5e-8) {
    ++tinySteps;
    ++smallSteps;
  } else if (stepNorm < 1e-6) {
    ++smallSteps;
  }
  // Values 1000 and 1000.00001 differ by 1e-8 relatively and count as no improvement. An infinite
  // value gives 1 and a NaN fails the test, so both clear the counter.
  if (relativeAbsDifference(current.alValue.hi, previous.alValue.hi) < 1.5e-8) {
    ++noImprovement;
  } else {
    noImprovement = 0;
  }
}

void IterData::updateBounds() {
  if (current.isPrimal) return;
  if (current.nbViolated == 0) {
    hasFeasible = true;
    const DoubleDouble v = current.objective + toDoubleDouble(current.objectiveConstant);
    // ub is a plain double, so at equal high parts a negative low part still means a strictly
    // better value.
    if (v.hi < ub || (v.hi == ub && v.lo < 0.0)) {
      ub = finiteOrInf(current.objective.hi) + current.objectiveConstant;
      bestX = current.x;
    }
  }
  // A NaN replaces the stored bound and then stays: std::max and std::min return their first
  // argument when the comparison with NaN is false. Only a reset clears it.
  const auto raise = [](double& stored, double v, bool up) {
    if (std::isnan(v)) stored = v;
    else stored = up ? std::max(stored, v) : std::min(stored, v);
  };
  raise(lb, current.lowerBound.hi, true);
  raise(iterLowerBound, current.iterationLowerBound.hi, true);
  raise(iterUpperBound, current.alValue.hi, false);
}

// Slope at the trial point along the direction of the current one, so trial.gradient must be
// computed first. If it is not finite, the trial is marked invalid and trialSlope becomes
// +infinity, but the caller receives the raw value.
double IterData::trialDirectionalDerivative() {
  DoubleDouble sum;
  for (std::uint64_t i = 0; i < n; ++i) addProduct(sum, trial.gradient[i], current.direction[i]);
  if (!std::isfinite(sum.hi)) {
    trial.invalid = true;
    ++model->statistics().nonFiniteSlopes;
    trialSlope = INFINITY;
  } else {
    trialSlope = sum.hi;
  }
  return sum.hi;
}

// Drops the gradient parts whose descent step would leave the box: at a lower bound, 3 becomes 0
// and -2 is kept. The comparison is exact, so it acts only on variables placed precisely on a
// bound. The stored gradient is overwritten.
void IterData::projectGradient() {
  double squares = 0.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    double& g = current.gradient[i];
    if (current.x[i] == (*lowerBounds)[i]) g = std::min(g, 0.0);
    else if (current.x[i] == (*upperBounds)[i]) g = std::max(g, 0.0);
    squares += g * g;
  }
  current.gradNormSq = squares;
}

// Changes only d. If d is the current direction, its norm and slope are stale until
// updateDirectionMetrics runs.
void IterData::projectDirection(std::vector<double>& d) const {
  for (std::uint64_t i = 0; i < n; ++i) {
    if (current.x[i] == (*lowerBounds)[i]) d[i] = std::max(d[i], 0.0);
    else if (current.x[i] == (*upperBounds)[i]) d[i] = std::min(d[i], 0.0);
  }
}

void IterData::setSteepestDescent() {
  for (std::uint64_t i = 0; i < n; ++i) current.direction[i] = -current.gradient[i];
  current.updateDirectionMetrics();
}

// Divides by the largest absolute entry, so no component exceeds 1 in size: gradient (4, -2) gives
// direction (-1, 0.5) and slope -5. The gradient needs a nonzero entry, as the divisor would
// otherwise be 0.
void IterData::setScaledSteepestDescent() {
  double largest = 0.0;
  for (double g : current.gradient) largest = std::max(largest, std::fabs(g));
  const double keep = current.dirNormSq;
  for (std::uint64_t i = 0; i < n; ++i) current.direction[i] = -current.gradient[i] / largest;
  current.updateDirectionMetrics();
  current.dirNormSq = keep;
}

// Asks for a minimum angle between direction and gradient: with squared norms 4 and 9 the slope
// must be at most -6e-6. Unless bounds are rows, gradient parts pushing out of the box are left
// out of the norm.
bool IterData::isDescentDirection() const {
  double g2 = 0.0;
  if (current.boundsAsConstraints) {
    g2 = current.gradNormSq;
  } else {
    for (std::uint64_t i = 0; i < n; ++i) {
      const double g = current.gradient[i];
      if (g > 0.0 && current.x[i] == (*lowerBounds)[i]) continue;
      if (g < 0.0 && current.x[i] == (*upperBounds)[i]) continue;
      g2 += g * g;
    }
  }
  // The two nonzero tests are needed because a zero direction has slope 0 and limit 0 and would
  // pass the first comparison.
  return current.gtd <= -1e-6 * std::sqrt(g2 * current.dirNormSq) && current.gtd != 0.0 &&
         current.dirNormSq != 0.0;
}

// Goes through acceptTrial, so it also rotates the points and can move the bounds and counters.
void IterData::reevaluateCurrentPoint() {
  trial.x = current.x;
  model->evaluate(trial);
  model->gradient(trial);
  acceptTrial();
}

// The order sets the priority: an outside stop, then pruning, optimality, the end of the inner
// loop and failure. The two check methods called here change counters and statistics, so this is
// not a pure query.
bool IterData::checkStop(SubSolverStatus& status) {
  now = alClockSeconds();
  if (now - lastTick >= 1) lastTick = now;
  if (Stoppable::checkStop()) {
    status = SubSolverStatus::Stopped;
    return true;
  }
  if (!current.isPrimal) {
    if (lb > model->objectiveUpperBound()) {
      status = SubSolverStatus::Pruned;
      return true;
    }
    // The limit grows with the constraint term to absorb its rounding error: a term of 999 gives
    // 2.23e-13. Only a certificate strictly above it prunes.
    const double limit = (std::fabs(current.constraintTerm.hi) + 1.0) * 2.23e-16;
    if (current.certificate.hi > limit || (current.certificate.hi == limit && current.certificate.lo > 0.0)) {
      optimalityCondition = 1;
      status = SubSolverStatus::Pruned;
      return true;
    }
  }
  if (checkOptimality()) {
    status = SubSolverStatus::Finished;
    return true;
  }
  if (checkInnerTermination()) {
    status = SubSolverStatus::InnerDone;
    return true;
  }
  // checkInnerTermination returns true when it raises this count, so the failure shows up in a
  // later call that gets past it. A productive inner end sets the count back to 0.
  if (badInnerCount > 10) {
    status = SubSolverStatus::Failed;
    return true;
  }
  return false;
}

bool IterData::checkOptimality() {
  AlStatistics& stats = model->statistics();
  const bool enough = innerIterations >= params->alMinInners || current.kktViolation <= 1e-12;
  bool done = false;
  if (current.kktHolds() && current.nbViolated == 0 && params->epsilonFeas > current.complementarity &&
      enough) {
    optimalityCondition = 3;
    ++stats.kktTerminations;
    done = true;
  } else if (!current.isPrimal && params->gapLimit > relativeDifference(ub, lb)) {
    // The other fields of `current` still belong to the former x, so the best point is evaluated
    // again before it is reported.
    current.x.swap(bestX);
    reevaluateCurrentPoint();
    optimalityCondition = 4;
    ++stats.gapTerminations;
    done = true;
  }
  if (!done) return false;
  stats.outerIterations += static_cast<std::uint64_t>(outerCount);
  stats.maxOuterCount = std::max(stats.maxOuterCount, static_cast<std::uint64_t>(outerCount));
  return true;
}

bool IterData::checkInnerTermination() {
  AlStatistics& stats = model->statistics();
  const std::uint64_t k = static_cast<std::uint64_t>(innerIterations);
  // Without records there are no multipliers to update, so only the iteration limit ends the loop;
  // statistics and badInnerCount stay untouched.
  if (m == 0) {
    if (k >= innerIterationLimit) {
      innerReason = AlInnerReason::IterationLimit;
      return true;
    }
    return false;
  }
  const double gap = relativeDifference(iterUpperBound, iterLowerBound);
  const bool decreased = startViolation > current.kktViolation;
  // With a start violation of 0.4, a maximum violation of 0.01 and a balance factor of 10, the
  // target is min(0.2, 0.1) = 0.1.
  const double target = std::min(startViolation / 2.0, store->maxViolation() * params->nlpBalanceFeasOpt);
  const std::uint64_t minInners = static_cast<std::uint64_t>(params->alMinInners);
  const bool dual = !current.isPrimal;
  AlInnerReason reason = AlInnerReason::None;
  // The first match wins. Only a violation of at most 1e-12 ends the loop before minInners. A
  // slightly negative gap still counts as optimal: with gapLimit 1e-4, gaps above -0.01 and below
  // 1e-4 qualify. A more negative one has to last ten times as long.
  if (current.kktViolation <= 1e-12) reason = AlInnerReason::Stationary;
  else if (current.kktHolds() && decreased && k >= minInners) reason = AlInnerReason::Stationary;
  else if (dual && params->gapLimit > gap && gap > -std::sqrt(params->gapLimit) && k >= minInners)
    reason = AlInnerReason::OptimalGap;
  else if (dual && gap < 0.0 && k >= 10 * minInners && decreased) reason = AlInnerReason::NegativeGap;
  else if (dual && target >= current.kktViolation && current.nbViolated != 0 && k >= minInners)
    reason = AlInnerReason::FeasibleOptimal;
  if (reason != AlInnerReason::None) {
    innerReason = reason;
    badInnerCount = 0;
    ++stats.productiveInnerEnds;
    stats.innerIterations += k;
    stats.maxInnerCount = std::max(stats.maxInnerCount, k);
    return true;
  }
  // Reached only when no productive reason applied. Tiny steps come first, since each of them also
  // counts as a small step.
  if (tinySteps > 5) reason = AlInnerReason::TinySteps;
  else if (smallSteps > 25) reason = AlInnerReason::SmallSteps;
  else if (noImprovement > 25) reason = AlInnerReason::NoImprovement;
  else if (k >= innerIterationLimit) reason = AlInnerReason::IterationLimit;
  if (reason == AlInnerReason::None) return false;
  innerReason = reason;
  ++badInnerCount;
  ++stats.unproductiveInnerEnds;
  return true;
}

// Share of variables within epsilonFeas of a bound: one out of four gives 0.25. The empty case
// returns early to avoid dividing by zero.
double IterData::saturatedBoundsRatio() const {
  if (n == 0) return 0.0;
  std::uint64_t count = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    const double x = current.x[i];
    const double d = std::min(relativeDifference((*upperBounds)[i], x), relativeDifference(x, (*lowerBounds)[i]));
    if (d <= params->epsilonFeas) ++count;
  }
  return static_cast<double>(count) / static_cast<double>(n);
}

void IterData::resetRun() {
  logLineCount = 0;
  optimalityCondition = 0;
  outerCount = 0;
  totalInnerIterations = 0;
  badInnerCount = 0;
  lb = -INFINITY;
  ub = INFINITY;
  hasFeasible = false;
  startTime = lastTick = now = alClockSeconds();
  // resetOuter takes its start violation from `current`, so that point should already be evaluated
  // when a run is reset.
  resetOuter();
}

void IterData::resetOuter() {
  innerReason = AlInnerReason::None;
  // These two bounds hold only for the multipliers and penalties of one inner loop, unlike lb and
  // ub, which last for the run.
  iterLowerBound = -INFINITY;
  iterUpperBound = INFINITY;
  innerIterations = 0;
  tinySteps = smallSteps = noImprovement = 0;
  startViolation = current.kktViolation;
  stepLength = 1.0;
  stepNorm = 0.0;
}

// Six characters plus the percent sign fill the 7-wide gap column: a gap of 0.0523 prints as "
// 5.23%".
std::string IterData::gapText(double lower, double upper) {
  const double r = 100.0 * relativeDifference(upper, lower);
  std::ostringstream out;
  if (r > 99.99) out << "   100";
  else if (r < 0.0) out << "   < 0";
  else out << std::fixed << std::setprecision(2) << std::setw(6) << r;
  out << '%';
  return out.str();
}

namespace al_detail {

struct LogColumn {
  const char* title;
  int width;
};

// The order must match the order in which logLine writes its values. The zero widths are
// placeholders that logHeader replaces according to the model size.
const LogColumn kLogColumns[] = {{"time", 6}, {"iter", 5},   {"AL", 9},      {"obj", 9},   {"pen", 8},
                                 {"rho", 8},  {"mult", 8},   {"ctr inf", 8}, {"nb", 0},    {"bnd inf", 8},
                                 {"nb", 0},   {"KKT", 8},    {"lb", 9},      {"ub", 9},    {"gap", 7},
                                 {"it lb", 9}, {"it ub", 9}, {"gap", 7},     {"d^g", 8},   {"||d||", 8},
                                 {"step", 8}, {"||dx||", 8}};

}  // namespace al_detail

void IterData::logHeader() {
  if (!tracer) return;
  std::ostringstream out;
  out << std::scientific << std::setprecision(1);
  int column = 0;
  for (const al_detail::LogColumn& c : al_detail::kLogColumns) {
    int width = c.width;
    // Columns 8 and 10 are addressed by position, so a column inserted before them means changing
    // these numbers too.
    if (column == 8) width = static_cast<int>(constraintDigits + 3);
    if (column == 10) width = static_cast<int>(variableDigits + 3);
    out << std::setw(width) << c.title;
    ++column;
  }
  out << '\n';
  tracer->trace(out.str());
}

void IterData::logLine(const std::string& message) {
  ++logLineCount;
  if (!tracer) return;
  {
    std::ostringstream first;
    // Five digits and the "s" fill the 6-wide time column; a message takes the place of the time.
    if (message.empty()) first << std::setw(5) << (now - startTime) << 's';
    else first << std::setw(6) << message;
    tracer->trace(first.str());
  }
  const double c = current.objectiveConstant;
  const auto nanInf = [](double v) { return std::isnan(v) ? INFINITY : v; };
  std::ostringstream out;
  out << std::scientific << std::setprecision(1);
  out << std::setw(5) << totalInnerIterations;
  out << std::setw(9) << nanInf(current.alValue.hi) + c;
  out << std::setw(9) << nanInf(current.objective.hi) + c;
  out << std::setw(8) << nanInf(current.penalty.hi);
  out << std::setw(8) << store->maxPenalty;
  out << std::setw(8) << store->maxMultiplier;
  out << std::setw(8) << store->maxViolation();
  out << std::setw(static_cast<int>(constraintDigits + 3)) << store->countViolated();
  out << std::setw(8) << store->maxBoundViolation();
  out << std::setw(static_cast<int>(variableDigits + 3)) << store->countViolatedBounds();
  out << std::setw(8) << current.kktViolation;
  out << std::setw(9) << lb << std::setw(9) << ub << gapText(lb, ub);
  out << std::setw(9) << iterLowerBound << std::setw(9) << iterUpperBound << gapText(iterLowerBound, iterUpperBound);
  // The direction that led to the current point is stored in `previous`. This is the cosine of its
  // angle to the negative gradient, 1 for pure steepest descent.
  out << std::setw(8) << -previous.gtd / std::sqrt(previous.gradNormSq * previous.dirNormSq);
  out << std::setw(8) << std::sqrt(previous.dirNormSq);
  out << std::setw(8) << stepLength << std::setw(8) << stepNorm << '\n';
  tracer->trace(out.str());
  if (logLineCount % 25 == 0) logHeader();
}

}  // namespace vorlan
