/*
 * Translates bounds between a view and the variable beneath it, in both directions. Reads fetch
 * the viewed variable's current, last or saved bounds and map them; setters apply the inverse
 * mapping and return what the viewed variable's setter answers, so a change is reported only as
 * that variable reports it. The reversing views, 1 - x and c - x, exchange min and max on the way,
 * while shifts and scalings keep the sides. The presence views and the optional constant turn
 * bound requests into setPresent() or setAbsent() calls instead. The small helpers at the top
 * carry the infinities, the undefined value and the rounding for the arithmetic views.
 */
#include "scheduling/engine/variables/SIntegerViews.h"

#include <string>
#include <type_traits>

#include "presolve/Interval.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

namespace {

// -v in the value space: the infinities swap, undefined stays undefined.
std::int64_t sIntViewNegate(std::int64_t v) noexcept { return v == kSUndefined ? kSUndefined : -v; }

// 1 - v for the not view; saturated, so that neither -oo nor the undefined
// value can overflow (for the 0/1 values it is the plain difference).
std::int64_t sIntViewOneMinus(std::int64_t v) noexcept { return saturatingSub(1, v); }

// The least integer q with q * c >= v, for c >= 1; the infinities and the
// undefined value are kept.
std::int64_t sIntViewCeilDiv(std::int64_t v, std::int64_t c) noexcept {
  // Dividing a sentinel would yield an ordinary finite number, so an unbounded request would turn
  // into a real bound.
  if (v == kSUndefined || v == kSPlusInf || v == kSMinusInf) return v;
  const std::int64_t q = v / c;
  // C++ division truncates toward zero, so only a positive remainder leaves q too low: 7 over 3
  // gives 2, corrected to 3, while -7 over 3 gives -2, already the ceiling.
  return (v % c > 0) ? q + 1 : q;
}

// The greatest integer q with q * c <= v, for c >= 1.
std::int64_t sIntViewFloorDiv(std::int64_t v, std::int64_t c) noexcept {
  if (v == kSUndefined || v == kSPlusInf || v == kSMinusInf) return v;
  const std::int64_t q = v / c;
  // The mirror case: truncation is too high only for a negative remainder, so -7 over 3 goes from
  // -2 to -3, while 7 over 3 stays 2.
  return (v % c < 0) ? q - 1 : q;
}

// A transformed range: kept when its ends are in order, else the canonical
// empty range.
SIntRange sIntViewRange(std::int64_t lo, std::int64_t hi) noexcept {
  if (hi < lo) return SIntRange{};
  return SIntRange{lo, hi};
}

}  // namespace

// --- shared ----------------------------------------------------------------

std::string SIntegerViewBase::verboseHead() const {
  return "v" + std::to_string(id) + sObjectPrintPadding(*this);
}

// --- presence views -------------------------------------------------------

bool SIntegerVarProxyPresence::setAbsent() {
  // The request is not forwarded to the viewed variable: the conflict belongs to the view, and the
  // returned true reports it as a change.
  fail();
  return true;
}

// This and logNetNode() must agree with isPresent(), which is true for a presence view whatever
// state the viewed variable is in.
SIntegerVar* SIntegerVarProxyPresence::presenceVar() { return model->getIntegerConstant(1); }

SLogNetNode* SIntegerVarProxyPresence::logNetNode() const { return model->logNet->trueNode; }

// An undecided x gives [0, 1], a present one [1, 1] and an absent one [0, 0].
template <class X>
SIntRange SIntegerVarProxyPresenceOf<X>::getRange() const {
  return sIntViewRange(getMin(), getMax());
}

// A bound of 0 or less holds for both values and does nothing. For 2, which neither value reaches,
// both calls are made; setAbsent() stands to the left of || so that it runs even when setPresent()
// has already reported a change.
template <class X>
bool SIntegerVarProxyPresenceOf<X>::setMin(std::int64_t v) {
  bool changed = false;
  if (v >= 1) changed = x_->setPresent();
  if (v >= 2) changed = x_->setAbsent() || changed;
  return changed;
}

// Mirrors setMin(): 1 or more asks nothing, 0 forces absence, and -1 makes both contradictory
// requests, again with the second call placed before || so it is not skipped.
template <class X>
bool SIntegerVarProxyPresenceOf<X>::setMax(std::int64_t v) {
  bool changed = false;
  if (v <= 0) changed = x_->setAbsent();
  if (v <= -1) changed = x_->setPresent() || changed;
  return changed;
}

// Both ends are applied one after the other, and setMax() must stay on the left of || or a change
// of the lower end would suppress it. For [1, 1] only setPresent() is called, for [0, 0] only
// setAbsent(), and for [0, 1] neither.
template <class X>
bool SIntegerVarProxyPresenceOf<X>::setRange(std::int64_t lo, std::int64_t hi) {
  bool changed = setMin(lo);
  changed = setMax(hi) || changed;
  return changed;
}

template <class X>
std::string SIntegerVarProxyPresenceOf<X>::print(bool verbose) const {
  if (verbose) return verboseHead() + "presence(" + x_->print(false) + ")";
  return "p_" + x_->print(false);
}

// The member templates are defined in this source file, so each viewed type needs an explicit
// instantiation here; using another type without one would fail at link time.
template class SIntegerVarProxyPresenceOf<SIntegerVar>;
template class SIntegerVarProxyPresenceOf<SFloatVar>;
template class SIntegerVarProxyPresenceOf<SIntervalVar>;

// The model is not among the arguments because registerObject supplies it to the constructor
// itself.
SIntegerVarProxyIntegerPresence* SIntegerVarProxyIntegerPresence::create(SModel& model, SIntegerVar& x) {
  return model.registerObject<SIntegerVarProxyIntegerPresence>(x);
}

SIntegerVarProxyFloatPresence* SIntegerVarProxyFloatPresence::create(SModel& model, SFloatVar& x) {
  return model.registerObject<SIntegerVarProxyFloatPresence>(x);
}

// --- not ---------------------------------------------------------------------

SIntegerBoolVarProxyNot::SIntegerBoolVarProxyNot(SModel& model, SIntegerVar& x) : SIntegerVarProxyArith(model, x) {
  // Outside 0/1 the view would not be a negation: x = 3 would read as -2.
  requireBooleanVar(x);
}

SIntegerBoolVarProxyNot* SIntegerBoolVarProxyNot::create(SModel& model, SIntegerVar& x) {
  return model.registerObject<SIntegerBoolVarProxyNot>(x);
}

// The ends swap because 1 - x reverses the order: x fixed to [0, 0] reads as [1, 1].
SIntRange SIntegerBoolVarProxyNot::getRange() const {
  const SIntRange r = x_->getRange();
  if (r.empty()) return r;
  return sIntViewRange(sIntViewOneMinus(r.max), sIntViewOneMinus(r.min));
}

std::int64_t SIntegerBoolVarProxyNot::getMin() const { return sIntViewOneMinus(x_->getMax()); }
std::int64_t SIntegerBoolVarProxyNot::getMax() const { return sIntViewOneMinus(x_->getMin()); }
// The last and saved bounds swap sides as well, in step with minChanged() answering from x's
// maxChanged(); taking the same side would make the change flags and the old bounds disagree.
std::int64_t SIntegerBoolVarProxyNot::getLastMin() const { return sIntViewOneMinus(x_->getLastMax()); }
std::int64_t SIntegerBoolVarProxyNot::getLastMax() const { return sIntViewOneMinus(x_->getLastMin()); }
std::int64_t SIntegerBoolVarProxyNot::getSavedMin() const { return sIntViewOneMinus(x_->getSavedMax()); }
std::int64_t SIntegerBoolVarProxyNot::getSavedMax() const { return sIntViewOneMinus(x_->getSavedMin()); }

// 1 - x >= v is the same as x <= 1 - v, so setMin(1) on the view becomes setMax(0) on x, and
// setMax(0) becomes setMin(1).
bool SIntegerBoolVarProxyNot::setMin(std::int64_t v) { return x_->setMax(sIntViewOneMinus(v)); }
bool SIntegerBoolVarProxyNot::setMax(std::int64_t v) { return x_->setMin(sIntViewOneMinus(v)); }

bool SIntegerBoolVarProxyNot::setRange(std::int64_t lo, std::int64_t hi) {
  // Crossed ends go down as they came, since saturation in the mapping could make them equal and
  // hide the conflict.
  if (hi < lo) return x_->setRange(lo, hi);
  return x_->setRange(sIntViewOneMinus(hi), sIntViewOneMinus(lo));
}

std::string SIntegerBoolVarProxyNot::print(bool verbose) const {
  return (verbose ? verboseHead() : std::string()) + "!" + x_->print(false);
}

// --- x + c ---------------------------------------------------------------------

SIntegerVarProxyCstPlus::SIntegerVarProxyCstPlus(SModel& model, SIntegerVar& x, std::int64_t c)
    : SIntegerVarProxyArith(model, x), c_(c) {
  // The setters shift back by -c_, which would overflow for the undefined value INT64_MIN, and
  // adding an infinity could not be undone.
  if (c == kSUndefined || c == kSPlusInf || c == kSMinusInf) {
    throw SError("Cannot view variable " + x.print(true) + " plus " + std::to_string(c) +
                 ": the constant must be finite.");
  }
}

SIntegerVarProxyCstPlus* SIntegerVarProxyCstPlus::create(SModel& model, SIntegerVar& x, std::int64_t c) {
  return model.registerObject<SIntegerVarProxyCstPlus>(x, c);
}

SIntRange SIntegerVarProxyCstPlus::getRange() const {
  const SIntRange r = x_->getRange();
  // Shifting an empty range could make it look non-empty: [5, 4] plus a huge c saturates at both
  // ends to +oo, and equal ends pass sIntViewRange().
  if (r.empty()) return r;
  return sIntViewRange(saturatingAdd(r.min, c_), saturatingAdd(r.max, c_));
}

std::int64_t SIntegerVarProxyCstPlus::getMin() const { return saturatingAdd(x_->getMin(), c_); }
std::int64_t SIntegerVarProxyCstPlus::getMax() const { return saturatingAdd(x_->getMax(), c_); }
std::int64_t SIntegerVarProxyCstPlus::getLastMin() const { return saturatingAdd(x_->getLastMin(), c_); }
std::int64_t SIntegerVarProxyCstPlus::getLastMax() const { return saturatingAdd(x_->getLastMax(), c_); }
std::int64_t SIntegerVarProxyCstPlus::getSavedMin() const { return saturatingAdd(x_->getSavedMin(), c_); }
std::int64_t SIntegerVarProxyCstPlus::getSavedMax() const { return saturatingAdd(x_->getSavedMax(), c_); }

// The inverse shift: with c = 3, asking the view for at least 10 asks x for at least 7.
bool SIntegerVarProxyCstPlus::setMin(std::int64_t v) { return x_->setMin(saturatingAdd(v, -c_)); }
bool SIntegerVarProxyCstPlus::setMax(std::int64_t v) { return x_->setMax(saturatingAdd(v, -c_)); }

bool SIntegerVarProxyCstPlus::setRange(std::int64_t lo, std::int64_t hi) {
  // Tested before shifting for the same reason as in getRange(): saturation could merge two
  // crossed ends.
  if (hi < lo) return x_->setRange(lo, hi);
  return x_->setRange(saturatingAdd(lo, -c_), saturatingAdd(hi, -c_));
}

std::string SIntegerVarProxyCstPlus::print(bool verbose) const {
  const bool negative = c_ < 0;
  // A negative constant is printed as a subtraction, so c = -4 gives "(x-4)". The negation cannot
  // overflow because the constructor refuses INT64_MIN.
  const std::string magnitude = std::to_string(negative ? -c_ : c_);
  const char* sign = verbose ? (negative ? " - " : " + ") : (negative ? "-" : "+");
  return (verbose ? verboseHead() : std::string()) + "(" + x_->print(false) + sign + magnitude + ")";
}

// --- c - x ---------------------------------------------------------------------

SIntegerVarProxyCstMinus::SIntegerVarProxyCstMinus(SModel& model, std::int64_t c, SIntegerVar& x)
    : SIntegerVarProxyArith(model, x), c_(c) {
  if (c == kSUndefined || c == kSPlusInf || c == kSMinusInf) {
    throw SError("Cannot view " + std::to_string(c) + " minus variable " + x.print(true) +
                 ": the constant must be finite.");
  }
}

SIntegerVarProxyCstMinus* SIntegerVarProxyCstMinus::create(SModel& model, std::int64_t c, SIntegerVar& x) {
  return model.registerObject<SIntegerVarProxyCstMinus>(c, x);
}

SIntRange SIntegerVarProxyCstMinus::getRange() const {
  const SIntRange r = x_->getRange();
  if (r.empty()) return r;
  // With c = 10 and x in [2, 5] the view reads [5, 8]: each end comes from the opposite end of x.
  return sIntViewRange(saturatingAdd(sIntViewNegate(r.max), c_), saturatingAdd(sIntViewNegate(r.min), c_));
}

// Negating first lets an infinite bound change sign before the finite c is added: an x unbounded
// above gives a view with minimum -oo.
std::int64_t SIntegerVarProxyCstMinus::getMin() const { return saturatingAdd(sIntViewNegate(x_->getMax()), c_); }
std::int64_t SIntegerVarProxyCstMinus::getMax() const { return saturatingAdd(sIntViewNegate(x_->getMin()), c_); }
std::int64_t SIntegerVarProxyCstMinus::getLastMin() const {
  return saturatingAdd(sIntViewNegate(x_->getLastMax()), c_);
}
std::int64_t SIntegerVarProxyCstMinus::getLastMax() const {
  return saturatingAdd(sIntViewNegate(x_->getLastMin()), c_);
}
std::int64_t SIntegerVarProxyCstMinus::getSavedMin() const {
  return saturatingAdd(sIntViewNegate(x_->getSavedMax()), c_);
}
std::int64_t SIntegerVarProxyCstMinus::getSavedMax() const {
  return saturatingAdd(sIntViewNegate(x_->getSavedMin()), c_);
}

// c - x is its own inverse, so the setters use the same expression as the getters with the sides
// exchanged: for c = 10, setMin(3) becomes setMax(7) on x.
bool SIntegerVarProxyCstMinus::setMin(std::int64_t v) { return x_->setMax(saturatingAdd(sIntViewNegate(v), c_)); }
bool SIntegerVarProxyCstMinus::setMax(std::int64_t v) { return x_->setMin(saturatingAdd(sIntViewNegate(v), c_)); }

bool SIntegerVarProxyCstMinus::setRange(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return x_->setRange(lo, hi);
  return x_->setRange(saturatingAdd(sIntViewNegate(hi), c_), saturatingAdd(sIntViewNegate(lo), c_));
}

std::string SIntegerVarProxyCstMinus::print(bool verbose) const {
  const std::string head = verbose ? verboseHead() : std::string();
  const std::string x = x_->print(false);
  // A zero constant is dropped together with the parentheses, leaving a plain negation.
  if (c_ == 0) return head + (verbose ? " - " : "-") + x;
  return head + "(" + std::to_string(c_) + (verbose ? " - " : "-") + x + ")";
}

// --- c * x ---------------------------------------------------------------------

SIntegerVarProxyPosCstTimes::SIntegerVarProxyPosCstTimes(SModel& model, std::int64_t c, SIntegerVar& x)
    : SIntegerVarProxyArith(model, x), c_(c) {
  // The test c <= 0 also catches -oo and the undefined value, both negative, so only +oo needs its
  // own comparison. A positive factor keeps the order of the bounds and is what the rounding
  // helpers require.
  if (c <= 0 || c == kSPlusInf) {
    throw SError("Cannot view " + std::to_string(c) + " times variable " + x.print(true) +
                 ": the factor must be positive and finite.");
  }
}

SIntegerVarProxyPosCstTimes* SIntegerVarProxyPosCstTimes::create(SModel& model, std::int64_t c, SIntegerVar& x) {
  return model.registerObject<SIntegerVarProxyPosCstTimes>(c, x);
}

// Only the ends are scaled: for c = 3 and x in [2, 5] the result is [6, 15], although values such
// as 7 inside it are not multiples of 3.
SIntRange SIntegerVarProxyPosCstTimes::getRange() const {
  const SIntRange r = x_->getRange();
  if (r.empty()) return r;
  return sIntViewRange(multiplyInt64Saturated(r.min, c_), multiplyInt64Saturated(r.max, c_));
}

std::int64_t SIntegerVarProxyPosCstTimes::getMin() const { return multiplyInt64Saturated(x_->getMin(), c_); }
std::int64_t SIntegerVarProxyPosCstTimes::getMax() const { return multiplyInt64Saturated(x_->getMax(), c_); }
std::int64_t SIntegerVarProxyPosCstTimes::getLastMin() const {
  return multiplyInt64Saturated(x_->getLastMin(), c_);
}
std::int64_t SIntegerVarProxyPosCstTimes::getLastMax() const {
  return multiplyInt64Saturated(x_->getLastMax(), c_);
}
std::int64_t SIntegerVarProxyPosCstTimes::getSavedMin() const {
  return multiplyInt64Saturated(x_->getSavedMin(), c_);
}
std::int64_t SIntegerVarProxyPosCstTimes::getSavedMax() const {
  return multiplyInt64Saturated(x_->getSavedMax(), c_);
}

// Rounding goes inward, so the view may end up tighter than asked. With c = 3, setMin(7) gives x
// >= 3 and a view minimum of at least 9, while setMax(7) gives x <= 2 and a view maximum of at
// most 6.
bool SIntegerVarProxyPosCstTimes::setMin(std::int64_t v) { return x_->setMin(sIntViewCeilDiv(v, c_)); }
bool SIntegerVarProxyPosCstTimes::setMax(std::int64_t v) { return x_->setMax(sIntViewFloorDiv(v, c_)); }

bool SIntegerVarProxyPosCstTimes::setRange(std::int64_t lo, std::int64_t hi) {
  if (hi < lo) return x_->setRange(lo, hi);
  // May cross ([4, 5] over 3 * x gives [2, 1]): no multiple of c in range.
  return x_->setRange(sIntViewCeilDiv(lo, c_), sIntViewFloorDiv(hi, c_));
}

std::string SIntegerVarProxyPosCstTimes::print(bool verbose) const {
  return (verbose ? verboseHead() : std::string()) + "(" + std::to_string(c_) + (verbose ? " * " : "*") +
         x_->print(false) + ")";
}

// --- optional constant -----------------------------------------------------

template <class T>
SIntegerVarProxyOptionalCst<T>::SIntegerVarProxyOptionalCst(SModel& model, T& y, std::int64_t c)
    : SIntegerViewBase(model, y), y_(&y), c_(c) {
  // Infinite constants are accepted here, unlike in the arithmetic views, because c is only
  // compared, returned and printed, never added or multiplied.
  if (c == kSUndefined) {
    throw SError("Cannot view an undefined constant present with variable " + y.print(true) + ".");
  }
}

template <class T>
SIntegerVarProxyOptionalCst<T>* SIntegerVarProxyOptionalCst<T>::create(SModel& model, T& y, std::int64_t c) {
  return model.registerObject<SIntegerVarProxyOptionalCst<T>>(y, c);
}

// The kind is chosen at compile time from T. The last branch takes every type not named above it,
// so a further T would share 10 with the integer case unless it gets its own branch.
template <class T>
int SIntegerVarProxyOptionalCst<T>::proxyKind() const {
  if constexpr (std::is_same_v<T, SFloatVar>) {
    return 11;
  } else if constexpr (std::is_same_v<T, SIntervalVar>) {
    return 12;
  } else {
    return 10;
  }
}

// The value cannot move, so a range containing c changes nothing and any other range removes y.
// With c = 5, [3, 8] returns false and [6, 9] calls setAbsent(); a crossed range such as [6, 4]
// contains no value and also ends in setAbsent().
template <class T>
bool SIntegerVarProxyOptionalCst<T>::setRange(std::int64_t lo, std::int64_t hi) {
  if (lo <= c_ && c_ <= hi) return false;
  return y_->setAbsent();
}

// The bound itself is allowed: for c = 5, setMin(5) changes nothing and setMin(6) asks y to be
// absent.
template <class T>
bool SIntegerVarProxyOptionalCst<T>::setMin(std::int64_t v) {
  if (c_ >= v) return false;
  return y_->setAbsent();
}

// The same test from above: for c = 5, setMax(5) is already satisfied and setMax(4) requests
// absence.
template <class T>
bool SIntegerVarProxyOptionalCst<T>::setMax(std::int64_t v) {
  if (v >= c_) return false;
  return y_->setAbsent();
}

template <class T>
std::string SIntegerVarProxyOptionalCst<T>::print(bool verbose) const {
  return (verbose ? verboseHead() : std::string()) + "optional(" + y_->print(false) + "," + std::to_string(c_) +
         ")";
}

// As with the presence views, these instantiations provide the out-of-line members; the header's
// extern declarations for the integer and float cases rely on them.
template class SIntegerVarProxyOptionalCst<SIntegerVar>;
template class SIntegerVarProxyOptionalCst<SFloatVar>;
template class SIntegerVarProxyOptionalCst<SIntervalVar>;

}  // namespace vorlan
