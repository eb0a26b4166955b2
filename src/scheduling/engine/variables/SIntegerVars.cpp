/*
 * Implements how integer variables narrow, report and checkpoint their domains. Outside a
 * notification, a setter of a range or boolean variable changes current, then either queues the
 * variable or raises a conflict. notify later compares current with last, tells the networks and
 * listeners about the difference, and copies current into last. While kNotifying is set, setters
 * write to a scratch state in the model instead, which commitSelfUpdates moves into current before
 * queuing again. That scratch state is shared by the variables of one type, so a commit has to
 * come before the next variable of that type notifies. Constant and absent variables have nothing
 * to narrow, so their setters either do nothing or fail.
 */
#include "scheduling/engine/variables/SIntegerVars.h"

#include <memory>
#include <utility>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/SListeners.h"

namespace vorlan {

namespace sintvars {

// The presence node of an optional variable (none for a mandatory one).
SLogNetNode* createPresenceNode(SModel& model, SIntegerVar& var, bool optional) {
  // A mandatory variable needs no node: its last state starts out present, so presenceChanged
  // never holds for it, and notifyPresenceNode returns early on null.
  return optional ? model.logNet->createIntegerNode(var) : nullptr;
}

// Pushes a decided presence through the logical network. A refusal normally
// comes with the conflict of the variable whose node refused; one that comes
// without any conflict fails this variable, so that it is never lost.
void notifyPresenceNode(SModel& model, SIntegerVar& var, SLogNetNode* node) {
  if (node == nullptr) return;
  if (!model.logNet->notifyPresence(node) && model.conflict == nullptr) var.fail();
}

SIntegerVar* makePresenceView(SModel& model, SIntegerVar& var) {
  return model.registerObject<SIntegerVarProxyIntegerPresence>(var);
}

}  // namespace sintvars

// Never returns false: it returns true or throws. An empty range reported as [1, -1] passes, since
// 1 >= 0 and -1 <= 1, so an absent variable is accepted too.
bool requireBooleanVar(const SIntegerVar& var) {
  if (var.kind() == SIntegerKind::Bool || (var.getMin() >= 0 && var.getMax() <= 1)) return true;
  throw SError("Variable " + var.print(true) + " is not boolean whereas it should be.");
}

// --- SIntegerRangeVar --------------------------------------------------------

SIntegerRangeVar::SIntegerRangeVar(SModel& model, bool optional, std::int64_t lb, std::int64_t ub)
    : SIntegerVar(model) {
  // Any inverted input is stored as one fixed empty range: lb = 5, ub = 3 becomes [1, -1]. The
  // absent flag is not raised here but in finishConstruction.
  if (ub < lb) {
    lb = 1;
    ub = -1;
  }
  current.present = optional ? 0 : 1;
  current.absent = 0;
  current.min = lb;
  current.max = ub;
  // Starting last equal to current means the initial domain itself is not reported as a change.
  last = current;
  saved = current;
  logNode = sintvars::createPresenceNode(model, *this, optional);
  setFlag(sflag::kDecision);
}

// Turns an empty range into absence. A mandatory empty variable is then both present and absent
// and fails; in that case the contradictory state is not saved, and the checkpoint stays the one
// made by the constructor.
void SIntegerRangeVar::finishConstruction() {
  if (current.min > current.max) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
  } else {
    save();
  }
  // A variable that is already fixed leaves nothing to decide, so it stops being a decision.
  if (isFixed()) clearFlag(sflag::kDecision);
}

void SIntegerRangeVar::releaseListeners() {
  releaseListenerList(presenceListeners);
  releaseListenerList(boundsListeners);
  releaseListenerList(fixedListeners);
  releaseListenerList(lazyList);
}

void SIntegerRangeVar::save() { saved = current; }

// Resets last along with current. Otherwise the next notify would compare the restored domain with
// one from the abandoned state and report moves that did not happen.
void SIntegerRangeVar::restore() {
  current = saved;
  last = saved;
  clearFlag(sflag::kFailed);
}

std::string SIntegerRangeVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  text += "e" + std::to_string(integerIndex) + " integer(";
  if (current.absent != 0) {
    text += "absent";
  } else {
    if (current.present == 0) text += "optional, ";
    text += formatRange(current.min, current.max);
  }
  text += ")";
  return text;
}

// An optional variable with min == max is not fixed, because its presence is still open.
bool SIntegerRangeVar::isFixed() const {
  return current.absent != 0 || (current.present != 0 && current.min == current.max);
}

bool SIntegerRangeVar::wasFixed() const { return last.absent != 0 || (last.present != 0 && last.min == last.max); }

bool SIntegerRangeVar::presenceChanged() const {
  return (current.present != 0 || current.absent != 0) && last.present == 0 && last.absent == 0;
}

void SIntegerRangeVar::notify() {
  SModel& m = *model;
  // The scratch copy must be taken before any network or listener is called, since narrowings made
  // from there are compared with it and written to it.
  m.scratchInteger = current;
  const bool presenceNow = presenceChanged();
  if (presenceNow) sintvars::notifyPresenceNode(m, *this, logNode);
  // The precedence network is told of the moves of the variable's node,
  // when the variable has one and the network runs.
  SPrecNet& net = *m.precNet;
  const bool networked = precNode != nullptr && net.active != 0;
  if (m.isLazyMode()) {
    // In lazy mode a decided presence is enough to run the fixed listeners, even when the range is
    // still open; individual bound moves are not reported.
    if (presenceNow || (isFixed() && !wasFixed())) {
      callListeners(fixedListeners);
      if (networked) net.pushBounds(precNode->index());
    }
  } else if (presenceNow && current.absent != 0) {
    // The bounds of an absent variable no longer matter, so only the presence listeners hear of
    // it, and bound moves are skipped even if an empty range caused the absence.
    callListeners(presenceListeners);
  } else {
    if (presenceNow) {
      if (networked) {
        // Both bounds are pushed when the variable becomes present, whether or not they moved
        // since the last notification.
        net.propagateMin(precNode);
        net.propagateMax(precNode);
      }
      callListeners(presenceListeners);
    }
    if (current.min != last.min || current.max != last.max) {
      if (networked && current.min != last.min) net.propagateMin(precNode);
      if (networked && current.max != last.max) net.propagateMax(precNode);
      callListeners(boundsListeners);
    }
  }
  // Copies current, not scratch, so self-updates remain as the next difference. With last [0, 10]
  // and current [3, 10], a listener calling setMax(8) makes scratch [3, 8]; last becomes [3, 10],
  // and after the commit the next notify reports only the new maximum.
  last = current;
}

void SIntegerRangeVar::pullNetworkBounds() {
  SPrecNet& net = *model->precNet;
  // A variable computed by an expression is left out, as is one without a node or with the network
  // inactive.
  if (definingExpr == nullptr && precNode != nullptr && net.active != 0) net.pullBounds(precNode->index());
}

void SIntegerRangeVar::commitSelfUpdates() {
  const SIntegerState& scratch = model->scratchInteger;
  // Without self-updates the variable is not queued again, which is what lets a chain of
  // notifications end.
  if (scratch == current) return;
  current = scratch;
  // Setters writing to scratch skip settle, so an emptied range or a presence contradiction is
  // first detected here.
  if (current.min > current.max) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
  } else {
    enqueue();
  }
}

void SIntegerRangeVar::addLazyListener(SListener* listener) {
  if (!isFixed()) lazyList.push_back(listener);
}

// Called after current has changed. An empty range makes an optional variable absent and a present
// one fail; a failed variable is not queued. The result is true in both cases, so setters can
// return it directly.
bool SIntegerRangeVar::settle() {
  if (current.min > current.max && current.absent == 0) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
    return true;
  }
  enqueue();
  return true;
}

bool SIntegerRangeVar::setPresent() {
  // During a notification only the flag is recorded. If scratch is already absent, the conflict is
  // raised by commitSelfUpdates, not here.
  if (hasFlag(sflag::kNotifying)) {
    SIntegerState& scratch = model->scratchInteger;
    if (scratch.present != 0) return false;
    scratch.present = 1;
    return true;
  }
  if (current.present != 0) return false;
  current.present = 1;
  return settle();
}

bool SIntegerRangeVar::setAbsent() {
  if (hasFlag(sflag::kNotifying)) {
    SIntegerState& scratch = model->scratchInteger;
    if (scratch.absent != 0) return false;
    scratch.absent = 1;
    return true;
  }
  if (current.absent != 0) return false;
  // The bounds are left as they were, so an absent variable may still report a non-empty range.
  current.absent = 1;
  if (current.present != 0) {
    fail();
  } else {
    enqueue();
  }
  return true;
}

bool SIntegerRangeVar::setMin(std::int64_t v) {
  SIntegerState& state = hasFlag(sflag::kNotifying) ? model->scratchInteger : current;
  // Once the range is empty, further narrowings do nothing. On [0, 10], setMin(12) gives [12, 10]
  // and makes the variable absent or failed; a later setMin(15) returns false.
  if (state.min > state.max || v <= state.min) return false;
  state.min = v;
  return hasFlag(sflag::kNotifying) ? true : settle();
}

bool SIntegerRangeVar::setMax(std::int64_t v) {
  SIntegerState& state = hasFlag(sflag::kNotifying) ? model->scratchInteger : current;
  if (state.min > state.max || v >= state.max) return false;
  state.max = v;
  return hasFlag(sflag::kNotifying) ? true : settle();
}

// Both bounds are applied before the single settle call, so emptiness is judged on the final
// range. On [0, 10], setRange(3, 20) changes only the minimum and gives [3, 10].
bool SIntegerRangeVar::setRange(std::int64_t lo, std::int64_t hi) {
  SIntegerState& state = hasFlag(sflag::kNotifying) ? model->scratchInteger : current;
  if (state.min > state.max) return false;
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

// A listener added after the presence is decided is dropped without notice, so the caller has to
// check the current state itself.
void SIntegerRangeVar::addPresenceListener(SListener* listener) {
  if (!isPresenceFixed()) presenceListeners.push_back(listener);
}

void SIntegerRangeVar::addBoundsListener(SListener* listener) {
  if (!isFixed()) boundsListeners.push_back(listener);
}

void SIntegerRangeVar::addFixedListener(SListener* listener) {
  if (!isFixed()) fixedListeners.push_back(listener);
}

SIntegerVar* SIntegerRangeVar::presenceVar() {
  // The view is created on first request and cached, so repeated calls return the same object.
  if (presenceView == nullptr) presenceView = sintvars::makePresenceView(*model, *this);
  return presenceView;
}

// --- SIntegerBoolVar ---------------------------------------------------------

SIntegerBoolVar::SIntegerBoolVar(SModel& model, bool optional, std::int64_t lb, std::int64_t ub)
    : SIntegerVar(model) {
  current.present = optional ? 0 : 1;
  // Bounds outside {0, 1} may set both flags, for example lb = 2. The variable is then empty, but
  // it is marked absent only in finishConstruction.
  narrowFlags(current, lb, ub);
  last = current;
  saved = current;
  logNode = sintvars::createPresenceNode(model, *this, optional);
  setFlag(sflag::kDecision);
}

// Each flag removes one value: no flag gives [0, 1], trueFlag alone [1, 1], falseFlag alone [0,
// 0]. Both together would give [1, 0], which is replaced by [1, -1], the empty range used by the
// other variables.
SIntRange SIntegerBoolVar::rangeOf(const SBoolState& state) noexcept {
  if (state.trueFlag != 0 && state.falseFlag != 0) return {1, -1};
  return {state.trueFlag != 0 ? 1 : 0, state.falseFlag != 0 ? 0 : 1};
}

bool SIntegerBoolVar::isFixedState(const SBoolState& state) noexcept {
  return state.absent != 0 || (state.present != 0 && (state.trueFlag != 0 || state.falseFlag != 0));
}

// Flags are only ever set, never cleared, so the domain can only shrink. A minimum of 1 removes 0,
// and a minimum of 2 removes both values; a maximum of 0 removes 1, and a maximum of -1 removes
// both. The range (1, 0) also sets both flags and empties the domain.
bool SIntegerBoolVar::narrowFlags(SBoolState& state, std::int64_t lo, std::int64_t hi) noexcept {
  const SBoolState before = state;
  if (lo >= 1) state.trueFlag = 1;
  if (lo >= 2) state.falseFlag = 1;
  if (hi <= 0) state.falseFlag = 1;
  if (hi <= -1) state.trueFlag = 1;
  return !(state == before);
}

void SIntegerBoolVar::finishConstruction() {
  if (current.trueFlag != 0 && current.falseFlag != 0) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
  } else {
    save();
  }
  if (isFixed()) clearFlag(sflag::kDecision);
}

void SIntegerBoolVar::releaseListeners() {
  releaseListenerList(presenceListeners);
  releaseListenerList(boundsListeners);
  releaseListenerList(fixedListeners);
  releaseListenerList(lazyList);
}

void SIntegerBoolVar::save() { saved = current; }

void SIntegerBoolVar::restore() {
  current = saved;
  last = saved;
  clearFlag(sflag::kFailed);
}

std::string SIntegerBoolVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  text += "e" + std::to_string(boolIndex) + " bool(";
  if (current.absent != 0) {
    text += "absent";
  } else {
    if (current.present == 0) text += "optional, ";
    if (current.trueFlag != 0) {
      text += "true";
    } else if (current.falseFlag != 0) {
      text += "false";
    } else {
      text += "{true, false}";
    }
  }
  text += ")";
  return text;
}

bool SIntegerBoolVar::isFixed() const { return isFixedState(current); }

bool SIntegerBoolVar::presenceChanged() const {
  return (current.present != 0 || current.absent != 0) && last.present == 0 && last.absent == 0;
}

void SIntegerBoolVar::notify() {
  SModel& m = *model;
  m.scratchBool = current;
  const bool presenceNow = presenceChanged();
  if (presenceNow) sintvars::notifyPresenceNode(m, *this, logNode);
  if (m.isLazyMode()) {
    if (presenceNow || (isFixed() && !wasFixed())) callListeners(fixedListeners);
  } else if (presenceNow && current.absent != 0) {
    callListeners(presenceListeners);
  } else {
    if (presenceNow) callListeners(presenceListeners);
    // Compares ranges, not whole states, so a change of presence alone does not run the bounds
    // listeners.
    if (!(rangeOf(current) == rangeOf(last))) callListeners(boundsListeners);
  }
  last = current;
}

void SIntegerBoolVar::commitSelfUpdates() {
  const SBoolState& scratch = model->scratchBool;
  if (scratch == current) return;
  current = scratch;
  // Listeners may have removed 0 and 1 in separate calls, each valid by itself; the empty domain
  // shows only once both flags are looked at together.
  if (current.trueFlag != 0 && current.falseFlag != 0) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
  } else {
    enqueue();
  }
}

void SIntegerBoolVar::addLazyListener(SListener* listener) {
  if (!isFixed()) lazyList.push_back(listener);
}

bool SIntegerBoolVar::settle() {
  if (current.trueFlag != 0 && current.falseFlag != 0 && current.absent == 0) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
    return true;
  }
  enqueue();
  return true;
}

// While notifying, the flags go to scratch and settle is skipped, leaving emptiness and conflicts
// to commitSelfUpdates.
bool SIntegerBoolVar::narrow(std::int64_t lo, std::int64_t hi) {
  if (hasFlag(sflag::kNotifying)) return narrowFlags(model->scratchBool, lo, hi);
  if (!narrowFlags(current, lo, hi)) return false;
  return settle();
}

bool SIntegerBoolVar::setPresent() {
  if (hasFlag(sflag::kNotifying)) {
    SBoolState& scratch = model->scratchBool;
    if (scratch.present != 0) return false;
    scratch.present = 1;
    return true;
  }
  if (current.present != 0) return false;
  current.present = 1;
  return settle();
}

bool SIntegerBoolVar::setAbsent() {
  if (hasFlag(sflag::kNotifying)) {
    SBoolState& scratch = model->scratchBool;
    if (scratch.absent != 0) return false;
    scratch.absent = 1;
    return true;
  }
  if (current.absent != 0) return false;
  current.absent = 1;
  // The variable was not absent before this call, so being present is the one possible
  // contradiction and the full settle is not needed.
  if (current.present != 0) {
    fail();
  } else {
    enqueue();
  }
  return true;
}

// The open side is passed as an infinite bound, which sets no flag, so setMin(1) only removes 0.
bool SIntegerBoolVar::setMin(std::int64_t v) { return narrow(v, kSPlusInf); }

bool SIntegerBoolVar::setMax(std::int64_t v) { return narrow(kSMinusInf, v); }

bool SIntegerBoolVar::setRange(std::int64_t lo, std::int64_t hi) { return narrow(lo, hi); }

void SIntegerBoolVar::addPresenceListener(SListener* listener) {
  if (!isPresenceFixed()) presenceListeners.push_back(listener);
}

void SIntegerBoolVar::addBoundsListener(SListener* listener) {
  if (!isFixed()) boundsListeners.push_back(listener);
}

void SIntegerBoolVar::addFixedListener(SListener* listener) {
  if (!isFixed()) fixedListeners.push_back(listener);
}

SIntegerVar* SIntegerBoolVar::presenceVar() {
  if (presenceView == nullptr) presenceView = sintvars::makePresenceView(*model, *this);
  return presenceView;
}

// --- SIntegerConstantVar -----------------------------------------------------

std::string SIntegerConstantVar::print(bool verbose) const {
  // The short form is the value itself, not the "v" and id that the other variables print.
  if (!verbose) return formatValue(value);
  return "v" + std::to_string(id) + sObjectPrintPadding(*this) + "integer(" + formatValue(value) + ")";
}

bool SIntegerConstantVar::setAbsent() {
  fail();
  return true;
}

// A range holding the value changes nothing; any other one is a conflict and returns true. For the
// value 5, setRange(0, 10) returns false, while setRange(6, 10) fails, as does an inverted range.
bool SIntegerConstantVar::setRange(std::int64_t lo, std::int64_t hi) {
  if (lo <= value && value <= hi) return false;
  fail();
  return true;
}

bool SIntegerConstantVar::setMin(std::int64_t v) {
  if (value >= v) return false;
  fail();
  return true;
}

bool SIntegerConstantVar::setMax(std::int64_t v) {
  if (v >= value) return false;
  fail();
  return true;
}

SIntegerVar* SIntegerConstantVar::presenceVar() { return model->getIntegerConstant(1); }

SLogNetNode* SIntegerConstantVar::logNetNode() const { return model->logNet->trueNode; }

// --- SIntegerAbsentVar -------------------------------------------------------

std::string SIntegerAbsentVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (verbose) text += sObjectPrintPadding(*this) + "integer(absent)";
  return text;
}

// Absence is permanent here, so requiring presence is a conflict, while the bound setters of this
// class do nothing.
bool SIntegerAbsentVar::setPresent() {
  fail();
  return true;
}

SIntegerVar* SIntegerAbsentVar::presenceVar() { return model->getIntegerConstant(0); }

SLogNetNode* SIntegerAbsentVar::logNetNode() const { return model->logNet->falseNode; }

SPrecNetNode* SIntegerRangeVar::ensurePrecNetNode() {
  if (precNode == nullptr) {
    SPrecNet& net = *model->precNet;
    net.nodes.push_back(std::make_unique<SPrecNetIntegerNode>(*this));
    // The network's node list owns the node and precNode is a plain pointer to it. It stays valid
    // when the list grows, because only the owning pointers move, but not if the node is removed
    // from the list.
    precNode = net.nodes.back().get();
    net.network.addNode(precNode);
  }
  return precNode;
}

}  // namespace vorlan
