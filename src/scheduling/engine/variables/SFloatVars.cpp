/*
 * Keeps the state of float variables and turns narrowing requests into absence, queueing or
 * conflict. A range variable's setters change its current state and end in settle, which queues it
 * or fails it; notify then compares current with the last notified state to choose the listener
 * lists. While the notifying flag is set, the setters write to the model's shared scratch state
 * instead, and commitSelfUpdates copies that back, so it must follow notify, which fills the
 * scratch. The constant and the absent variable hold no changing bounds and answer an impossible
 * request with a conflict.
 */
#include "scheduling/engine/variables/SFloatVars.h"

#include <cmath>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/SListeners.h"

namespace vorlan {

namespace {

// Equal, or both NaN: a NaN bound that stays NaN is no change.
bool sameFloatBound(double a, double b) noexcept { return a == b || (std::isnan(a) && std::isnan(b)); }

bool sameFloatState(const SFloatState& a, const SFloatState& b) noexcept {
  return a.present == b.present && a.absent == b.absent && sameFloatBound(a.min, b.min) &&
         sameFloatBound(a.max, b.max);
}

// Written as a negated test so that a NaN bound counts as empty too; min > max would be false for
// NaN.
bool isEmptyFloatState(const SFloatState& s) noexcept { return !(s.min <= s.max); }

// An undecided optional variable is not fixed even with the range [2, 2], since its presence is
// still open.
bool isFixedFloatState(const SFloatState& s) noexcept {
  return s.absent != 0 || (s.present != 0 && isFloatRangeFixed(s.min, s.max));
}

}  // namespace

bool isFloatRangeFixed(double min, double max) noexcept { return approxEqual(min, max, kSFloatFixedTolerance); }

std::string floatPrintHead(const SObject& object) {
  return "v" + std::to_string(object.id) + sObjectPrintPadding(object);
}

// --- SFloatRangeVar ----------------------------------------------------------

SFloatRangeVar::SFloatRangeVar(SModel& owner, bool optional, double lb, double ub) : SFloatVar(owner) {
  // The negated test catches NaN bounds as well as reversed ones: (5, 2) becomes [1, -1].
  if (!(lb <= ub)) {
    lb = 1.0;
    ub = -1.0;
  }
  current.present = optional ? 0 : 1;
  current.absent = 0;
  current.min = lb;
  current.max = ub;
  // Equal copies mean that a variable constructed as present does not report a presence change.
  last = current;
  saved = current;
  if (optional) logNode = owner.logNet->createFloatNode(*this);
  setFlag(sflag::kDecision);
}

bool SFloatRangeVar::settle() {
  // On a present variable with [0, 10], setMin(12) leaves [12, 10]; absent is set here and the
  // next test finds both flags, a conflict. An optional variable simply becomes absent and is
  // queued.
  if (isEmptyFloatState(current) && current.absent == 0) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
    return true;
  }
  enqueue();
  return true;
}

// Applies the same empty-range rule as settle but does not queue the variable; the resulting state
// becomes the one that restore returns to, unless there is a conflict.
void SFloatRangeVar::finishConstruction() {
  if (isEmptyFloatState(current)) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
  } else {
    save();
  }
  // A variable that is already fixed leaves no choice to make, so it stops being a decision.
  if (isFixed()) clearFlag(sflag::kDecision);
}

void SFloatRangeVar::releaseListeners() {
  releaseListenerList(presenceList_);
  releaseListenerList(boundsList_);
  releaseListenerList(fixedList_);
  releaseListenerList(lazyList_);
}

void SFloatRangeVar::restore() {
  current = saved;
  // Without this the next notify would compare against a state that has been undone and report
  // false changes.
  last = saved;
  clearFlag(sflag::kFailed);
}

std::string SFloatRangeVar::print(bool verbose) const {
  if (!verbose) return "v" + std::to_string(id);
  std::string text = floatPrintHead(*this) + "e" + std::to_string(floatIndex) + " float(";
  if (current.absent != 0) {
    text += "absent";
  } else {
    if (current.present == 0) text += "optional, ";
    text += formatFloatRange(current.min, current.max);
  }
  return text + ")";
}

bool SFloatRangeVar::presenceChanged() const {
  return (current.present != 0 || current.absent != 0) && last.present == 0 && last.absent == 0;
}

bool SFloatRangeVar::isFixed() const { return isFixedFloatState(current); }

void SFloatRangeVar::notify() {
  // The copy is taken before any call goes out, so narrowings made by listeners land in it while
  // current and last stay stable for the listeners that follow.
  model->scratchFloat = current;
  const bool presenceNow = presenceChanged();
  // A refusal normally comes with the conflict of the variable whose node
  // refused; one without any conflict fails this variable, so it is not lost.
  if (presenceNow && logNode != nullptr && !model->logNet->notifyPresence(logNode) && model->conflict == nullptr) {
    fail();
  }
  // Lazy mode calls only the fixed list, once when presence is decided or when the range first
  // falls within the tolerance.
  if (model->isLazyMode()) {
    if (presenceNow || (isFixed() && !isFixedFloatState(last))) callListeners(fixedList_);
  } else {
    if (presenceNow) callListeners(presenceList_);
    // The bounds of an absent variable no longer matter, so its bounds listeners are skipped.
    const bool becameAbsent = presenceNow && current.absent != 0;
    if (!becameAbsent && (!sameFloatBound(current.min, last.min) || !sameFloatBound(current.max, last.max))) {
      callListeners(boundsList_);
    }
  }
  // Moved up only after the calls, because listeners read minChanged, getLastMin and the like
  // against the old copy.
  last = current;
}

void SFloatRangeVar::commitSelfUpdates() {
  const SFloatState& scratch = model->scratchFloat;
  // With nothing changed by the listeners the variable must not reach settle, which would queue it
  // again after every notification.
  if (sameFloatState(scratch, current)) return;
  current = scratch;
  settle();
}

bool SFloatRangeVar::setPresent() {
  if (hasFlag(sflag::kNotifying)) {
    // During notification only the scratch flag is set; a clash with absence is found later, when
    // commitSelfUpdates calls settle.
    if (model->scratchFloat.present != 0) return false;
    model->scratchFloat.present = 1;
    return true;
  }
  if (current.present != 0) return false;
  current.present = 1;
  return settle();
}

bool SFloatRangeVar::setAbsent() {
  if (hasFlag(sflag::kNotifying)) {
    if (model->scratchFloat.absent != 0) return false;
    model->scratchFloat.absent = 1;
    return true;
  }
  if (current.absent != 0) return false;
  current.absent = 1;
  return settle();
}

bool SFloatRangeVar::setMin(double v) {
  SFloatState& state = hasFlag(sflag::kNotifying) ? model->scratchFloat : current;
  // An empty state takes no more narrowing, and a NaN request fails the comparison and is ignored.
  // On [0, 10], setMin(0) changes nothing and setMin(4) gives [4, 10].
  if (isEmptyFloatState(state) || !(v > state.min)) return false;
  state.min = v;
  return hasFlag(sflag::kNotifying) ? true : settle();
}

bool SFloatRangeVar::setMax(double v) {
  SFloatState& state = hasFlag(sflag::kNotifying) ? model->scratchFloat : current;
  if (isEmptyFloatState(state) || !(v < state.max)) return false;
  state.max = v;
  return hasFlag(sflag::kNotifying) ? true : settle();
}

// Changes both ends before settling, so one request queues the variable through a single settle. A
// reversed request empties the range: (7, 3) on [0, 10] leaves [7, 3].
bool SFloatRangeVar::setRange(double lo, double hi) {
  SFloatState& state = hasFlag(sflag::kNotifying) ? model->scratchFloat : current;
  if (isEmptyFloatState(state)) return false;
  bool changed = false;
  if (hi < state.max) {
    state.max = hi;
    changed = true;
  }
  if (lo > state.min) {
    state.min = lo;
    changed = true;
  }
  if (!changed) return false;
  return hasFlag(sflag::kNotifying) ? true : settle();
}

void SFloatRangeVar::addPresenceListener(SListener* listener) {
  // Once presence is decided there is no later presence change to report, so the listener is not
  // kept.
  if (!isPresenceFixed()) presenceList_.push_back(listener);
}

void SFloatRangeVar::addBoundsListener(SListener* listener) {
  if (!isFixed()) boundsList_.push_back(listener);
}

void SFloatRangeVar::addFixedListener(SListener* listener) {
  if (!isFixed()) fixedList_.push_back(listener);
}

void SFloatRangeVar::addLazyListener(SListener* listener) {
  if (!isFixed()) lazyList_.push_back(listener);
}

SIntegerVar* SFloatRangeVar::presenceVar() {
  // Made on first request and then reused, so all callers share one view.
  if (presenceView_ == nullptr) presenceView_ = model->registerObject<SIntegerVarProxyFloatPresence>(*this);
  return presenceView_;
}

// --- SFloatConstantVar -------------------------------------------------------

std::string SFloatConstantVar::print(bool verbose) const {
  if (!verbose) return formatFloatValue(value);
  return floatPrintHead(*this) + "float(" + formatFloatValue(value) + ")";
}

SFloatRange SFloatConstantVar::getRange() const {
  if (std::isnan(value)) return {1.0, -1.0};
  return {value, value};
}

// Returns true like a successful narrowing; the conflict shows through fail, and the value itself
// is untouched.
bool SFloatConstantVar::conflictOnConstant() {
  fail();
  return true;
}

bool SFloatConstantVar::setAbsent() { return conflictOnConstant(); }

bool SFloatConstantVar::setRange(double lo, double hi) {
  // A reversed range or a NaN end fails this test and so counts as a conflict.
  if (lo <= hi && lo <= value && value <= hi) return false;
  return conflictOnConstant();
}

bool SFloatConstantVar::setMin(double v) {
  if (!(v > value)) return false;
  return conflictOnConstant();
}

bool SFloatConstantVar::setMax(double v) {
  if (!(v < value)) return false;
  return conflictOnConstant();
}

// The constant is present in every solution, so its presence is the integer constant 1; the absent
// variable uses 0.
SIntegerVar* SFloatConstantVar::presenceVar() { return model->getIntegerConstant(1); }

SLogNetNode* SFloatConstantVar::logNetNode() const { return model->logNet->trueNode; }

// --- SFloatAbsentVar ---------------------------------------------------------

std::string SFloatAbsentVar::print(bool verbose) const {
  if (!verbose) return "v" + std::to_string(id);
  return floatPrintHead(*this) + "float(absent)";
}

bool SFloatAbsentVar::setPresent() {
  fail();
  return true;
}

SIntegerVar* SFloatAbsentVar::presenceVar() { return model->getIntegerConstant(0); }

SLogNetNode* SFloatAbsentVar::logNetNode() const { return model->logNet->falseNode; }

}  // namespace vorlan
