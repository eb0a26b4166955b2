// Bound changes of a factored model's variables: rounding, nonzero
// handling, inconsistency within a tolerance, significance, observers.
#include "nonlinear/factored/model/FactoredDomain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vorlan {

namespace {

// Used by restrictBounds both as the slack when rounding integer bounds and as the relative
// tolerance on crossed bounds. A lower end of 2.00000001 thus rounds to 2 instead of 3.
constexpr double kIntegerSlack = 1.5e-8;
constexpr double kFixedWidth = 5e-32;
// Absolute floor under the relative thresholds: an unchanged end, whose difference is 0, cannot
// pass the size test even when minRelativeChange is 0.
constexpr double kMinChange = 2.23e-16;
constexpr double kSmallestNormal = std::numeric_limits<double>::min();

// Minimum and maximum that give NaN when either operand is NaN.
double nanMin(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a < b ? a : b;
}
double nanMax(double a, double b) noexcept {
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<double>::quiet_NaN();
  return a > b ? a : b;
}

// The candidate lower end against the current one: the current end unless
// the candidate is larger; a winning -0.0 is stored as +0.0.
double raisedLower(double current, double candidate) noexcept {
  // The negated comparison also catches a NaN candidate, which leaves the current end in place.
  if (!(candidate > current)) return current;
  return candidate == 0.0 ? 0.0 : candidate;
}
double loweredUpper(double current, double candidate) noexcept {
  if (!(candidate < current)) return current;
  return candidate == 0.0 ? 0.0 : candidate;
}

// The width below which a variable counts as fixed for all purposes.
bool alreadyFixed(double L, double U, bool forceUpdates, double extra) noexcept {
  if (forceUpdates) return U - L <= 0.0;
  // The finiteness test is needed because an infinite width would satisfy inf <= inf and pass for
  // fixed. With extra = 1, [0, 1e-40] counts as fixed; with extra = 0 it does not, since the
  // tolerance shrinks along with the bounds.
  return U - L <= (std::fabs(U) + std::fabs(L) + extra) * kFixedWidth && std::isfinite(U - L);
}

// Bounds lo > hi that cross by more than the relative tolerance t. A gap
// that is infinite (an infinite end, or an overflowing difference) crosses
// by more than any tolerance, though inf > inf fails.
bool crossesBeyond(double lo, double hi, double t) {
  const double gap = lo - hi;
  return gap > 0.0 && (std::isinf(gap) || gap > (std::fabs(hi) + std::fabs(lo) + 1.0) * t);
}

}  // namespace

// Registers this object's address, and the destructor takes it out again through domain_, so the
// domain must outlive the callback.
FactoredDomain::BoundTighteningCallback::BoundTighteningCallback(FactoredDomain& domain) : domain_(&domain) {
  domain.callbacks.push(this);
}

FactoredDomain::BoundTighteningCallback::~BoundTighteningCallback() { domain_->callbacks.remove(this); }

FactoredDomain::CallbackList::~CallbackList() {
  // Only a capacity of 2 or more means that heap_ is an owned array.
  if (capacity_ >= 2) delete[] heap_;
}

std::uint32_t FactoredDomain::CallbackList::grownCapacity(std::uint32_t capacity) {
  // Doubling 0x80000000 would wrap to 0 in 32 bits, hence the throw before the multiplication.
  if (capacity >= 0x80000000u) throw std::length_error("Maximum length reached");
  return capacity * 2;
}

void FactoredDomain::CallbackList::push(BoundTighteningCallback* callback) {
  if (size_ == capacity_) {
    const std::uint32_t grown = grownCapacity(capacity_);
    auto** array = new BoundTighteningCallback*[grown];
    // The copy reads through data(), so it has to come before the old array is freed and heap_ and
    // capacity_ change.
    std::memcpy(array, data(), sizeof(BoundTighteningCallback*) * size_);
    if (capacity_ >= 2) delete[] heap_;
    heap_ = array;
    capacity_ = grown;
  }
  data()[size_++] = callback;
}

// Compacts in place, keeping the order of the remaining callbacks. Every occurrence is dropped, an
// unknown callback changes nothing, and the capacity stays as it is.
void FactoredDomain::CallbackList::remove(const BoundTighteningCallback* callback) noexcept {
  BoundTighteningCallback** items = data();
  std::uint32_t out = 0;
  for (std::uint32_t i = 0; i < size_; ++i) {
    if (items[i] != callback) items[out++] = items[i];
  }
  size_ = out;
}

// The callback list is not copied: observers stay with the domain they registered on. The bounds
// are assigned directly, so no onTighten call is made.
void FactoredDomain::copyStateFrom(const FactoredDomain& other) {
  objectiveLowerBound = other.objectiveLowerBound;
  objectiveUpperBound = other.objectiveUpperBound;
  consistent = other.consistent;
  lowerBounds = other.lowerBounds;
  upperBounds = other.upperBounds;
  integer = other.integer;
  nonzero = other.nonzero;
  useCustomTolerance = other.useCustomTolerance;
  forceUpdates = other.forceUpdates;
  minRelativeChange = other.minRelativeChange;
  customTolerance = other.customTolerance;
  feasibilityTolerance = other.feasibilityTolerance;
}

// Returns false when no nonzero value is left, which includes ends crossed around 0. Otherwise an
// end lying at 0 moves to the next allowed value: [0, 5] becomes [1, 5] for an integer variable.
// An interval with 0 strictly inside, such as [-2, 5], is unchanged.
bool FactoredDomain::avoidZero(std::uint64_t v, double& lo, double& hi) const noexcept {
  if (lo >= 0.0 && hi <= 0.0) return false;
  if (lo == 0.0) lo = integer[v] ? 1.0 : kSmallestNormal;
  if (hi == 0.0) hi = integer[v] ? -1.0 : -kSmallestNormal;
  return true;
}

// Collapses crossed ends to one point inside [L, U]; ends that do not cross are left alone. The
// first two cases handle a candidate outside the old bounds, so the later ones may pick lo, hi or
// 0 without leaving them. For L = 0, U = 10, lo = 3.1, hi = 3.0 the result is 3.1.
void FactoredDomain::resolveCrossing(double L, double U, double& lo, double& hi) noexcept {
  if (!(lo > hi)) return;
  if (lo > U) {
    lo = hi = U;
  } else if (L > hi) {
    lo = hi = L;
  } else if (lo * hi <= 0.0) {
    lo = hi = 0.0;
  } else if (lo > 0.0) {
    hi = lo;
  } else {
    lo = hi;
  }
}

// Last chance before a crossing is declared infeasible. It works on the candidates before integer
// rounding, since rounding can blow noise up to a gap of 1. With feasibilityTolerance 1e-6 and
// bounds [0, 10], raw ends 2.0000005 and 1.9999999 settle an integer variable at 2, while 2.3 and
// 2.7 fail because no integer lies close enough. On failure lo and hi keep their values.
bool FactoredDomain::settleNoiseCrossing(std::uint64_t v, double L, double U, double rawLo, double rawHi,
                                         double& lo, double& hi) const noexcept {
  const double a = raisedLower(L, rawLo);
  const double b = loweredUpper(U, rawHi);
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const double tolerance = feasibilityTolerance * std::max({1.0, std::fabs(a), std::fabs(b)});
  if (!(tolerance >= 0.0)) return false;
  // The crossing rounded down, so that noise is never mistaken for
  // emptiness whatever the rounding mode of the caller.
  const double crossing = -(b - a);
  if (crossing > tolerance) return false;
  double value;
  if (integer[v]) {
    // std::round ignores the rounding mode (propagation runs upward).
    value = std::round(0.5 * a + 0.5 * b);
    if (value < L) value = std::ceil(L);
    if (value > U) value = std::floor(U);
    // Checked again after the clamping, which may have moved the value away from the candidates or
    // past the other bound.
    if (!(value >= L && value <= U && value >= a - tolerance && value <= b + tolerance)) return false;
  } else {
    // The simplest value of the crossing inside the bounds: 0, else a whole
    // number, else the middle.
    const double l = std::max(L, b);
    const double h = std::min(U, a);
    const double whole = std::ceil(l);
    // Each end is halved before adding, so that the sum cannot overflow.
    value = l <= 0.0 && 0.0 <= h ? 0.0 : whole <= h ? whole : 0.5 * l + 0.5 * h;
  }
  if (nonzero[v] && value == 0.0) return false;
  lo = hi = value == 0.0 ? 0.0 : value;
  return true;
}

void FactoredDomain::tighten(std::uint64_t v, double lo, double hi) {
  if (!consistent) return;
  const double L = lowerBounds[v];
  const double U = upperBounds[v];
  // Neither end improves. A NaN candidate gets past this test but is discarded by raisedLower or
  // loweredUpper.
  if (L >= lo && hi >= U) return;
  const double rawLo = lo;
  const double rawHi = hi;
  const bool isInteger = integer[v];
  if (isInteger) {
    lo = std::ceil(lo - integerSlack());
    hi = std::floor(hi + integerSlack());
    // Rounding with slack can undo the improvement, so the test is repeated.
    if (L >= lo && hi >= U) return;
  }
  lo = raisedLower(L, lo);
  hi = loweredUpper(U, hi);
  if (nonzero[v] && !avoidZero(v, lo, hi)) {
    consistent = false;
    return;
  }
  const double t = inconsistencyTolerance();
  // Feasibility is decided before the fixed-width and significance exits; otherwise a
  // contradiction on an already fixed variable would go unnoticed.
  if ((crossesBeyond(lo, hi, t) || (isInteger && lo - hi > 1.0)) &&
      !settleNoiseCrossing(v, L, U, rawLo, rawHi, lo, hi)) {
    consistent = false;
    return;
  }
  if (alreadyFixed(L, U, forceUpdates, 0.0)) return;
  resolveCrossing(L, U, lo, hi);
  // An insignificant change is dropped without notifying the callbacks.
  if (isSignificantChange(v, lo, hi)) setBounds(v, lo, hi);
}

void FactoredDomain::tightenLower(std::uint64_t v, double x) {
  const double L = lowerBounds[v];
  const double U = upperBounds[v];
  // A NaN candidate would otherwise fall through to a fixing at U.
  if (!consistent || !(x > L)) return;
  const double raw = x;
  const bool isInteger = integer[v];
  if (isInteger) {
    x = std::ceil(x - integerSlack());
    if (x <= L) return;
  }
  // Turns -0.0 into +0.0, as the two compare equal.
  if (x == 0.0) x = 0.0;
  if (nonzero[v]) {
    if (x >= 0.0 && U <= 0.0) {
      consistent = false;
      return;
    }
    if (x == 0.0) x = isInteger ? 1.0 : kSmallestNormal;
  }
  const double t = inconsistencyTolerance();
  if (crossesBeyond(x, U, t) || (isInteger && x - U > 1.0)) {
    // Receives the settled value but is then discarded: only x is used, and the upper bound stays
    // U.
    double hi = U;
    if (!settleNoiseCrossing(v, L, U, raw, U, x, hi)) {
      consistent = false;
      return;
    }
  }
  if (alreadyFixed(L, U, forceUpdates, 1.0)) return;
  // A candidate above U within the tolerance fixes the variable at U.
  const double m = x < U ? x : U;
  // The step must reach a fraction of the smaller of the width and |L| + 1. With minRelativeChange
  // 0.1 and bounds [2, 100] the threshold is 0.1 * min(98, 3) = 0.3, so 2.2 is ignored and 2.4
  // accepted. Leaving a negative or zero lower bound for the other side of 0, or reaching U,
  // counts whatever the size.
  const bool significant = m - L >= nanMax(kMinChange, minRelativeChange * nanMin(U - L, std::fabs(L) + 1.0)) ||
                           (L < 0.0 && 0.0 <= m) || (L == 0.0 && 0.0 < m) || isInteger || forceUpdates ||
                           useCustomTolerance || m == U;
  if (significant) setBounds(v, m, U);
}

// Mirror of tightenLower: a NaN candidate fails x < U, and the lower bound is passed on unchanged.
void FactoredDomain::tightenUpper(std::uint64_t v, double x) {
  const double L = lowerBounds[v];
  const double U = upperBounds[v];
  if (!consistent || !(x < U)) return;
  const double raw = x;
  const bool isInteger = integer[v];
  if (isInteger) {
    x = std::floor(x + integerSlack());
    if (x >= U) return;
  }
  if (x == 0.0) x = 0.0;
  if (nonzero[v]) {
    if (L >= 0.0 && x <= 0.0) {
      consistent = false;
      return;
    }
    if (x == 0.0) x = isInteger ? -1.0 : -kSmallestNormal;
  }
  const double t = inconsistencyTolerance();
  if (crossesBeyond(L, x, t) || (isInteger && L - x > 1.0)) {
    double lo = L;
    if (!settleNoiseCrossing(v, L, U, L, raw, lo, x)) {
      consistent = false;
      return;
    }
  }
  if (alreadyFixed(L, U, forceUpdates, 1.0)) return;
  const double m = x > L ? x : L;
  // The relative scale is |U| + 1 here, taken from the end that moves.
  const bool significant = U - m >= nanMax(kMinChange, minRelativeChange * nanMin(U - L, std::fabs(U) + 1.0)) ||
                           (U > 0.0 && 0.0 >= m) || (U == 0.0 && 0.0 > m) || isInteger || forceUpdates ||
                           useCustomTolerance || m == L;
  if (significant) setBounds(v, L, m);
}

// Unlike tighten, writes the bounds without calling the callbacks, applies any strict improvement
// however small, and does not look at `consistent` first. It uses the fixed kIntegerSlack in place
// of the configurable tolerances.
void FactoredDomain::restrictBounds(std::uint64_t v, double lo, double hi) {
  const double L = lowerBounds[v];
  const double U = upperBounds[v];
  if (integer[v]) {
    lo = std::ceil(lo - kIntegerSlack);
    hi = std::floor(hi + kIntegerSlack);
  }
  lo = raisedLower(L, lo);
  hi = loweredUpper(U, hi);
  if (nonzero[v] && !avoidZero(v, lo, hi)) {
    consistent = false;
    return;
  }
  // The absolute limit of 1 applies to continuous variables too; it matters for large bounds,
  // where the relative tolerance alone would exceed 1.
  if (lo - hi > (std::fabs(hi) + std::fabs(lo) + 1.0) * kIntegerSlack || lo - hi > 1.0) {
    consistent = false;
    return;
  }
  resolveCrossing(L, U, lo, hi);
  if (lo > L || hi < U) {
    lowerBounds[v] = lo;
    upperBounds[v] = hi;
  }
}

void FactoredDomain::setBounds(std::uint64_t v, double lo, double hi) {
  const std::uint32_t n = callbacks.size();
  // Callbacks run before the write, so they can still read the old bounds from the domain while
  // receiving the new ones. The count is taken beforehand, so a callback added during the loop is
  // not called for this change.
  for (std::uint32_t i = 0; i < n; ++i) callbacks[i]->onTighten(v, lo, hi);
  lowerBounds[v] = lo;
  upperBounds[v] = hi;
}

// Compares against the stored bounds, so it has to run before setBounds. One end moving far enough
// is sufficient.
bool FactoredDomain::isSignificantChange(std::uint64_t v, double lo, double hi) const noexcept {
  const double L = lowerBounds[v];
  const double U = upperBounds[v];
  const double W = U - L;
  if (U - hi >= nanMax(kMinChange, minRelativeChange * nanMin(W, std::fabs(U) + 1.0))) return true;
  if (lo - L >= nanMax(kMinChange, minRelativeChange * nanMin(W, std::fabs(L) + 1.0))) return true;
  if ((L < 0.0 && lo >= 0.0) || (L == 0.0 && lo > 0.0)) return true;
  if ((U > 0.0 && hi <= 0.0) || (U == 0.0 && hi < 0.0)) return true;
  if (integer[v] || forceUpdates || useCustomTolerance) return true;
  // Fixing the variable counts even when the last step is tiny.
  return lo == hi;
}

}  // namespace vorlan
