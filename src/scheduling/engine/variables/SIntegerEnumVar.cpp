/*
 * Holds an integer variable's value set and presence in three copies: the current state, the state
 * at the last notification and the saved one. Outside a notification a narrowing edits the current
 * state, and the variable is then queued or failed. While kNotifying is set it edits a scratch
 * copy that notify filled, so the listeners go on seeing the same last and current states;
 * commitSelfUpdates then makes the scratch copy current and queues the variable again.
 */
#include "scheduling/engine/variables/SIntegerEnumVar.h"

#include <memory>

#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/engine/variables/SIntegerViews.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

SIntegerEnumVar::SIntegerEnumVar(SModel& owner, bool optional, std::int64_t min, std::int64_t max)
    : SIntegerVar(owner) {
  init(optional, SEnumDomain::range(min, max));
}

SIntegerEnumVar::SIntegerEnumVar(SModel& owner, const SEnumDomain& values) : SIntegerVar(owner) {
  init(true, values);
}

SIntegerEnumVar::SIntegerEnumVar(SModel& owner, bool optional, const SEnumDomain& values) : SIntegerVar(owner) {
  init(optional, values);
}

// Both last and saved start equal to current, so nothing reads as changed. Only an optional
// variable gets a node in the logical network, since the presence of a mandatory one is already
// decided.
void SIntegerEnumVar::init(bool optional, const SEnumDomain& values) {
  current.domain = values;
  current.present = optional ? 0 : 1;
  current.absent = 0;
  last = current;
  saved = current;
  if (optional) logNode = model->logNet->createIntegerNode(*this);
  setFlag(sflag::kDecision);
}

// --- framework -----------------------------------------------------------------

void SIntegerEnumVar::finishConstruction() {
  // An optional variable without values becomes absent, while a mandatory one fails and its state
  // is not saved.
  if (current.domain.empty()) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
  } else {
    save();
  }
  if (isFixed()) clearFlag(sflag::kDecision);
}

void SIntegerEnumVar::releaseListeners() {
  for (SEnumState* state : {&saved, &current, &last}) {
    const SIntRange r = state->domain.getRange();
    state->domain.rebase(r.min, r.max);
  }
  for (SListenerList* list : {&presenceList, &boundsList, &domainList, &fixedList, &lazyList}) {
    releaseListenerList(*list);
  }
}

void SIntegerEnumVar::save() { saved = current; }

void SIntegerEnumVar::restore() {
  current = saved;
  last = saved;
  domainChanged = 0;
  removedValid = 0;
  clearFlag(sflag::kFailed);
}

std::string SIntegerEnumVar::print(bool verbose) const {
  std::string out = "v" + std::to_string(id);
  if (!verbose) return out;
  out += sObjectPrintPadding(*this);
  out += "e" + std::to_string(enumIndex) + " integer(";
  if (current.absent != 0) {
    out += "absent";
  } else {
    if (current.present == 0) out += "optional, ";
    out += current.domain.print();
  }
  out += ")";
  return out;
}

bool SIntegerEnumVar::isFixed() const {
  // An optional variable left with the single value 5 is not fixed until its presence is decided;
  // an absent one is fixed whatever its domain.
  return current.absent != 0 || (current.present != 0 && current.domain.min == current.domain.max);
}

bool SIntegerEnumVar::wasFixed() const {
  return last.absent != 0 || (last.present != 0 && last.domain.min == last.domain.max);
}

bool SIntegerEnumVar::presenceChanged() const {
  return isPresenceFixed() && last.present == 0 && last.absent == 0;
}

// --- notification ----------------------------------------------------------------

SEnumDomain& SIntegerEnumVar::scratchDomain() {
  // One domain serves the whole model, so it holds the copy of the variable notified last; that
  // variable's commitSelfUpdates must come before another notify overwrites it.
  if (!model->scratchEnum) model->scratchEnum = std::make_unique<SEnumDomain>();
  return *model->scratchEnum;
}

void SIntegerEnumVar::notify() {
  scratchDomain() = current.domain;
  scratchPresent = current.present;
  scratchAbsent = current.absent;
  model->scratchEnumChanged = 0;
  removedValid = 0;
  const bool presence = presenceChanged();
  // A refusal of the logical network that recorded no conflict must not be
  // lost: the variable fails itself.
  if (presence && logNode != nullptr && !model->logNet->notifyPresence(logNode) && model->conflict == nullptr) fail();
  // Lazy mode runs the fixed listeners alone, also when the variable became present with several
  // values left.
  if (model->isLazyMode()) {
    if (presence || (isFixed() && !wasFixed())) callListeners(fixedList);
    last = current;
    return;
  }
  if (presence) {
    callListeners(presenceList);
    if (current.absent != 0) {
      last = current;
      return;
    }
  }
  if (current.domain.min != last.domain.min || current.domain.max != last.domain.max) callListeners(boundsList);
  if (domainChanged != 0) callListeners(domainList);
  // Moved up after the listeners, which read the change as the difference between last and
  // current.
  last = current;
}

void SIntegerEnumVar::commitSelfUpdates() {
  if (model->scratchEnumChanged == 0) {
    domainChanged = 0;
    return;
  }
  model->scratchEnumChanged = 0;
  // Since notify left last at the state the listeners saw, the next notification reports their own
  // narrowings alone. If current was 1..10 and a listener called setMin(3), last stays 1..10 and
  // current becomes 3..10.
  current.domain = scratchDomain();
  current.present = scratchPresent;
  current.absent = scratchAbsent;
  domainChanged = 1;
  settle();
}

// --- narrowing ---------------------------------------------------------------------

bool SIntegerEnumVar::settle() {
  // Emptying the domain is not in itself a conflict: an optional {1, 2} after setMin(3) becomes
  // absent and is queued. A present variable fails instead, and the result is still true because
  // something changed.
  if (current.domain.empty()) current.absent = 1;
  if (current.absent != 0 && current.present != 0) {
    fail();
    return true;
  }
  enqueue();
  return true;
}

template <class Op>
bool SIntegerEnumVar::narrow(Op op) {
  if (hasFlag(sflag::kNotifying)) {
    const bool changed = op(scratchDomain());
    if (changed) {
      model->scratchEnumChanged = 1;
      domainChanged = 1;
    }
    return changed;
  }
  if (!op(current.domain)) return false;
  domainChanged = 1;
  return settle();
}

bool SIntegerEnumVar::setPresent() {
  if (hasFlag(sflag::kNotifying)) {
    if (scratchPresent != 0) return false;
    scratchPresent = 1;
    model->scratchEnumChanged = 1;
    return true;
  }
  if (current.present != 0) return false;
  current.present = 1;
  return settle();
}

bool SIntegerEnumVar::setAbsent() {
  if (hasFlag(sflag::kNotifying)) {
    if (scratchAbsent != 0) return false;
    scratchAbsent = 1;
    model->scratchEnumChanged = 1;
    return true;
  }
  if (current.absent != 0) return false;
  current.absent = 1;
  if (current.present != 0) {
    fail();
  } else {
    enqueue();
  }
  return true;
}

bool SIntegerEnumVar::setRange(std::int64_t lo, std::int64_t hi) {
  return narrow([lo, hi](SEnumDomain& d) { return d.restrictRange(lo, hi); });
}

bool SIntegerEnumVar::setMin(std::int64_t v) {
  // The test d.min < v comes first so that the range is not empty and v - 1 cannot overflow. On
  // {1, 4, 7}, setMin(5) removes 1 to 4 and leaves {7}.
  return narrow([v](SEnumDomain& d) { return d.min < v && d.removeRange(d.min, v - 1); });
}

bool SIntegerEnumVar::setMax(std::int64_t v) {
  return narrow([v](SEnumDomain& d) { return d.removeAbove(v); });
}

bool SIntegerEnumVar::removeValue(std::int64_t v) {
  return narrow([v](SEnumDomain& d) { return d.removeValue(v); });
}

bool SIntegerEnumVar::removeValueList(const std::vector<std::int64_t>& values) {
  return narrow([&values](SEnumDomain& d) { return d.removeValueList(values); });
}

bool SIntegerEnumVar::removeValues(const SEnumDomain& values) {
  return narrow([&values](SEnumDomain& d) { return d.removeValues(values); });
}

bool SIntegerEnumVar::restrictValues(const SEnumDomain& values) {
  return narrow([&values](SEnumDomain& d) { return d.intersect(values); });
}

const SEnumDomain& SIntegerEnumVar::removedValues() {
  if (removedValid == 0) {
    // Kept until the next notify or restore, so repeated requests cost one difference. With last
    // {1, 2, 3, 4} and current {2, 4} it is {1, 3}.
    removedCache = SEnumDomain::difference(last.domain, current.domain);
    removedValid = 1;
  }
  return removedCache;
}

// --- listeners ---------------------------------------------------------------------

void SIntegerEnumVar::addPresenceListener(SListener* listener) {
  if (!isPresenceFixed()) presenceList.push_back(listener);
}

void SIntegerEnumVar::addBoundsListener(SListener* listener) {
  // A fixed variable does not store the listener, so the subscriber must deal with the present
  // state itself.
  if (!isFixed()) boundsList.push_back(listener);
}

void SIntegerEnumVar::addFixedListener(SListener* listener) {
  if (!isFixed()) fixedList.push_back(listener);
}

void SIntegerEnumVar::addLazyListener(SListener* listener) {
  if (!isFixed()) lazyList.push_back(listener);
}

void SIntegerEnumVar::addDomainListener(SListener* listener) {
  if (!isFixed()) domainList.push_back(listener);
}

SIntegerVar* SIntegerEnumVar::presenceVar() {
  // Created on the first request; later calls return the same view.
  if (presenceView == nullptr) presenceView = model->registerObject<SIntegerVarProxyIntegerPresence>(*this);
  return presenceView;
}

}  // namespace vorlan
