/*
 * Presents an integer or float variable as a float expression without storing any bounds. Queries
 * read the underlying variable and map its bounds forward; setters map the requested bounds back
 * through the inverse operation and narrow the underlying variable, whose return value is passed
 * on. The optional constant differs: its value cannot move, so an impossible bound makes the
 * variable it depends on absent. The creation functions at the end check the constant and avoid a
 * view where an existing object serves.
 */
#include "scheduling/engine/variables/SFloatViews.h"

#include <cmath>
#include <sstream>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/IntervalArithmetic.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SFloatVars.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// A value-space integer read as a double: the integer infinities become the
// IEEE ones; every other value (the undefined one included) its nearest
// double.
static double floatViewIntAsDouble(std::int64_t v) noexcept {
  // A direct cast would turn an infinite integer bound into a large but finite double.
  if (v == kSPlusInf) return kSInf;
  if (v == kSMinusInf) return -kSInf;
  return static_cast<double>(v);
}

// A range handed to a view's setRange: a NaN end stands for no bound.
static DoubleInterval floatViewNarrowing(double lo, double hi) noexcept {
  // For example, (NaN, 5) becomes (-infinity, 5), which narrows only the upper end.
  return {std::isnan(lo) ? -kSInf : lo, std::isnan(hi) ? kSInf : hi};
}

// Gives every empty interval the one form [1, -1], whatever ends it had.
static SFloatRange floatViewRange(DoubleInterval r) noexcept {
  if (r.isEmpty()) return {1.0, -1.0};
  return {r.lo, r.hi};
}

// c as a plain double.
static std::string floatViewConstantText(double c) {
  std::ostringstream out;
  // Default stream formatting keeps six significant digits, so 0.1234567 prints as 0.123457; the
  // text is for reading, not for restoring the value.
  out << c;
  return out.str();
}

// --- cast --------------------------------------------------------------------

std::string SFloatVarProxyCastInteger::print(bool verbose) const {
  const std::string body = "float(" + x_->print(false) + ")";
  return verbose ? floatPrintHead(*this) + body : body;
}

SFloatRange SFloatVarProxyCastInteger::getRange() const {
  const SIntRange r = x_->getRange();
  return floatViewRange(toFloatInterval(Int64Interval{r.min, r.max}));
}

// These six queries convert one bound each and do not test for an empty range, unlike getRange,
// which returns the canonical empty pair.
double SFloatVarProxyCastInteger::getMin() const { return floatViewIntAsDouble(x_->getMin()); }
double SFloatVarProxyCastInteger::getMax() const { return floatViewIntAsDouble(x_->getMax()); }
double SFloatVarProxyCastInteger::getLastMin() const { return floatViewIntAsDouble(x_->getLastMin()); }
double SFloatVarProxyCastInteger::getLastMax() const { return floatViewIntAsDouble(x_->getLastMax()); }
double SFloatVarProxyCastInteger::getSavedMin() const { return floatViewIntAsDouble(x_->getSavedMin()); }
double SFloatVarProxyCastInteger::getSavedMax() const { return floatViewIntAsDouble(x_->getSavedMax()); }

bool SFloatVarProxyCastInteger::setRange(double lo, double hi) {
  const Int64Interval r = toIntInterval(floatViewNarrowing(lo, hi));
  return x_->setRange(r.lo, r.hi);
}

bool SFloatVarProxyCastInteger::setMin(double v) {
  // Read as "no bound", not as the undefined integer.
  if (std::isnan(v)) return false;
  // An integer at least 2.3 is at least 3, hence the ceiling. Saturation matters because a plain
  // cast of a double outside the 64-bit range is undefined.
  return x_->setMin(toInt64Saturated(std::ceil(v)));
}

bool SFloatVarProxyCastInteger::setMax(double v) {
  // The undefined integer would empty x: a NaN bound is no bound.
  if (std::isnan(v)) return false;
  // The mirror case rounds down: at most 2.7 means at most 2, and at most -2.5 means at most -3.
  return x_->setMax(toInt64Saturated(std::floor(v)));
}

// --- x + c -------------------------------------------------------------------

std::string SFloatVarProxyCstPlus::print(bool verbose) const {
  const bool negative = c_ < 0;
  const std::string sign = verbose ? (negative ? " - " : " + ") : (negative ? "-" : "+");
  // The sign is split from the constant so that c = -3 prints as (v7-3) rather than (v7+-3).
  const std::string body = "(" + x_->print(false) + sign + floatViewConstantText(negative ? -c_ : c_) + ")";
  return verbose ? floatPrintHead(*this) + body : body;
}

double SFloatVarProxyCstPlus::lowerOf(double a) const noexcept { return c_ + a; }
// Equals b + c, but the negated form turns the rounding direction round: under downward rounding
// lowerOf rounds down and this rounds up, so the computed bounds enclose the exact ones. Under
// rounding to nearest it gives the same result as b + c.
double SFloatVarProxyCstPlus::upperOf(double b) const noexcept { return -(-b - c_); }

SFloatRange SFloatVarProxyCstPlus::getRange() const {
  const SFloatRange r = x_->getRange();
  return floatViewRange(addDoubleIntervals(DoubleInterval{r.min, r.max}, DoubleInterval{c_, c_}));
}

bool SFloatVarProxyCstPlus::setRange(double lo, double hi) {
  // Adding -c undoes the shift: with c = 3, asking for [5, 9] narrows x to [2, 6].
  const DoubleInterval r = addDoubleIntervals(floatViewNarrowing(lo, hi), DoubleInterval{-c_, -c_});
  return x_->setRange(r.lo, r.hi);
}

bool SFloatVarProxyCstPlus::setMin(double v) { return x_->setMin(v - c_); }
// Equals v - c, written so that downward rounding moves the upper bound up and does not cut off a
// value of x that still fits. With c = 3 and v = 9 it is -(3 - 9) = 6.
bool SFloatVarProxyCstPlus::setMax(double v) { return x_->setMax(-(c_ - v)); }

// --- -x ----------------------------------------------------------------------

std::string SFloatVarProxyMinus::print(bool verbose) const {
  return verbose ? floatPrintHead(*this) + " - " + x_->print(false) : "-" + x_->print(false);
}

SFloatRange SFloatVarProxyMinus::getRange() const {
  const SFloatRange r = x_->getRange();
  // Negation swaps the ends, so [2, 5] reads as [-5, -2]. Testing first keeps the empty result
  // canonical; [5, 2] would otherwise come out as [-2, -5].
  if (r.empty()) return {1.0, -1.0};
  return {-r.max, -r.min};
}

// --- c * x -------------------------------------------------------------------

std::string SFloatVarProxyPosCstTimes::print(bool verbose) const {
  const std::string body = "(" + floatViewConstantText(c_) + (verbose ? " * " : "*") + x_->print(false) + ")";
  return verbose ? floatPrintHead(*this) + body : body;
}

double SFloatVarProxyPosCstTimes::lowerOf(double a) const noexcept { return c_ * a; }
// Equals c * b with the rounding direction reversed, the same device as in the shifted view.
double SFloatVarProxyPosCstTimes::upperOf(double b) const noexcept { return -(-c_ * b); }

SFloatRange SFloatVarProxyPosCstTimes::getRange() const {
  const SFloatRange r = x_->getRange();
  return floatViewRange(multiplyDoubleIntervals(DoubleInterval{r.min, r.max}, DoubleInterval{c_, c_}));
}

bool SFloatVarProxyPosCstTimes::setRange(double lo, double hi) {
  // Division undoes the factor: with c = 2, asking for [3, 10] narrows x to [1.5, 5]. Since c is
  // positive, the ends keep their order.
  const DoubleInterval r = divideDoubleIntervals(floatViewNarrowing(lo, hi), DoubleInterval{c_, c_});
  return x_->setRange(r.lo, r.hi);
}

bool SFloatVarProxyPosCstTimes::setMin(double v) { return x_->setMin(v / c_); }
// Equals v / c, but rounds up under downward rounding, so the upper bound of x is not set too low.
bool SFloatVarProxyPosCstTimes::setMax(double v) { return x_->setMax(-(v / -c_)); }

// --- optional constants ------------------------------------------------------

template <class T>
std::string SFloatVarProxyOptionalCst<T>::print(bool verbose) const {
  const std::string body = "optional(" + y_->print(false) + "," + floatViewConstantText(c_) + ")";
  return verbose ? floatPrintHead(*this) + body : body;
}

template <class T>
SFloatRange SFloatVarProxyOptionalCst<T>::getRange() const {
  // The value is reported whatever the presence of y; only a NaN constant reads as empty.
  if (std::isnan(c_)) return {1.0, -1.0};
  return {c_, c_};
}

template <class T>
bool SFloatVarProxyOptionalCst<T>::setRange(double lo, double hi) {
  if (lo <= hi && lo <= c_ && c_ <= hi) return false;
  // The constant cannot move, so a range that leaves it out is met by removing the view: with c =
  // 5, asking for [6, 9] makes y absent. A NaN end fails the test above and has the same effect.
  return y_->setAbsent();
}

template <class T>
bool SFloatVarProxyOptionalCst<T>::setMin(double v) {
  // A NaN request compares false and leaves y alone, as does a bound equal to the constant.
  if (!(v > c_)) return false;
  return y_->setAbsent();
}

template <class T>
bool SFloatVarProxyOptionalCst<T>::setMax(double v) {
  if (!(v < c_)) return false;
  return y_->setAbsent();
}

// The member bodies are defined in this source file, so both uses are instantiated here for other
// sources to link against.
template class SFloatVarProxyOptionalCst<SIntegerVar>;
template class SFloatVarProxyOptionalCst<SFloatVar>;

// --- creation ----------------------------------------------------------------

SFloatVar* makeFloatCastView(SModel& model, SIntegerVar& x) {
  return model.registerObject<SFloatVarProxyCastInteger>(x);
}

SFloatVar* makeFloatPlusView(SModel& model, SFloatVar& x, double c) {
  // An infinite constant could meet an opposite infinite bound of x, and their sum is NaN.
  if (!std::isfinite(c)) {
    throw SError("The float view " + x.print(false) + " + " + floatViewConstantText(c) +
                 " is undefined: the constant must be finite.");
  }
  // Adding zero changes nothing, so x itself is returned; callers must not assume they get a new
  // object.
  if (c == 0) return &x;
  return model.registerObject<SFloatVarProxyCstPlus>(x, c);
}

SFloatVar* makeFloatMinusView(SModel& model, SFloatVar& x) { return model.registerObject<SFloatVarProxyMinus>(x); }

SFloatVar* makeFloatPosTimesView(SModel& model, SFloatVar& x, double c) {
  // The setters divide by c, which rules out zero, and they map lower to lower and upper to upper,
  // which holds only for a positive factor. The negated test rejects both cases.
  if (!std::isfinite(c) || !(c > 0)) {
    throw SError("The float view " + floatViewConstantText(c) + " * " + x.print(false) +
                 " is undefined: the factor must be finite and positive.");
  }
  if (c == 1) return &x;
  return model.registerObject<SFloatVarProxyPosCstTimes>(x, c);
}

template <class T>
static SFloatVar* floatViewOptionalConstant(SModel& model, T& y, double c) {
  // Presence already decided settles the result: the shared absent variable or a plain constant. A
  // view is needed only while y is undecided. Absence is tested first, so it wins if both flags
  // are set.
  if (y.isAbsent()) return model.absentFloat;
  if (y.isPresent()) return model.getFloatConstant(c);
  return model.registerObject<SFloatVarProxyOptionalCst<T>>(y, c);
}

SFloatVar* makeOptionalFloatConstant(SModel& model, SIntegerVar& y, double c) {
  return floatViewOptionalConstant(model, y, c);
}

SFloatVar* makeOptionalFloatConstant(SModel& model, SFloatVar& y, double c) {
  return floatViewOptionalConstant(model, y, c);
}

}  // namespace vorlan
