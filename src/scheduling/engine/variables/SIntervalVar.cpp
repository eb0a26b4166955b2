/*
 * Implements the domain of an interval, with its presence flags and its start, end and length
 * ranges, and the variable that narrows it and reports changes. Each setter passes through narrow,
 * which edits the domain and calls settle to normalize it and then fail or enqueue. Later notify
 * compares domain with lastDomain, informs the logic network, the precedence network and the
 * listeners, and moves lastDomain forward. While the notifying flag is set, setters write to the
 * model's scratch interval instead, and commitSelfUpdates brings those edits back.
 */
#include "scheduling/engine/variables/SIntervalVar.h"

#include <algorithm>
#include <memory>

#include "core/NumericHelpers.h"
#include "scheduling/constraints/networks/SLogNet.h"
#include "scheduling/constraints/networks/SPrecNet.h"
#include "scheduling/constraints/networks/SPrecNetNodes.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

// --- range arithmetic of the domain -------------------------------------------
//
// Sums stay in the value space: finite sums saturate to the infinities, an
// infinity absorbs a finite operand. Two opposite infinities say nothing
// about the sum, so a lower bound made of them is minus infinity and an upper
// bound plus infinity (never a finite value a later intersection would trust);
// an undefined operand is read the same way, so the undefined value never
// comes out of a sum.

static std::int64_t sIntervalLowSum(std::int64_t a, std::int64_t b) noexcept {
  if (a == kSUndefined || b == kSUndefined) return kSMinusInf;
  if ((a == kSPlusInf && b == kSMinusInf) || (a == kSMinusInf && b == kSPlusInf)) return kSMinusInf;
  return addInt64Saturated(a, b);
}

static std::int64_t sIntervalHighSum(std::int64_t a, std::int64_t b) noexcept {
  if (a == kSUndefined || b == kSUndefined) return kSPlusInf;
  if ((a == kSPlusInf && b == kSMinusInf) || (a == kSMinusInf && b == kSPlusInf)) return kSPlusInf;
  return addInt64Saturated(a, b);
}

static std::int64_t sIntervalNegate(std::int64_t v) noexcept {
  // Undefined passes through unchanged so that the sums above still recognise it after a negation.
  if (v == kSUndefined) return kSUndefined;
  return -v;  // +oo and -oo are each other's negation
}

// A closed range: [5, 5] holds one value, and any pair with hi below lo is empty. The helpers
// below return {1, -1} when an operand is empty.
struct SIntervalRange {
  std::int64_t lo;
  std::int64_t hi;
  bool empty() const noexcept { return hi < lo; }
};

static SIntervalRange sIntervalSum(SIntervalRange a, SIntervalRange b) noexcept {
  // Empty operands must be caught before adding: {5, 3} plus {0, 10} would otherwise give {5, 13},
  // which looks like a real range.
  if (a.empty() || b.empty()) return {1, -1};
  return {sIntervalLowSum(a.lo, b.lo), sIntervalHighSum(a.hi, b.hi)};
}

static SIntervalRange sIntervalMinus(SIntervalRange a) noexcept {
  if (a.empty()) return {1, -1};
  // Negation swaps the ends, so [2, 5] becomes [-5, -2].
  return {sIntervalNegate(a.hi), sIntervalNegate(a.lo)};
}

static SIntervalRange sIntervalMeet(SIntervalRange a, SIntervalRange b) noexcept {
  if (a.empty() || b.empty()) return {1, -1};
  // Ranges that do not overlap give crossed bounds, which empty() recognises: [0, 4] and [6, 9]
  // meet in {6, 4}.
  return {std::max(a.lo, b.lo), std::min(a.hi, b.hi)};
}

// Stores a range, or replaces a crossed pair such as (7, 3) by (1, -1) and sets absent. The flag
// is never cleared here, so a valid range stored later does not undo an earlier empty one.
static void sIntervalStoreRange(std::int64_t lo, std::int64_t hi, std::int64_t& outLo, std::int64_t& outHi,
                                std::uint8_t& absent) noexcept {
  if (hi < lo) {
    outLo = 1;
    outHi = -1;
    absent = 1;
  } else {
    outLo = lo;
    outHi = hi;
  }
}

// Lowers hi to otherHi and raises lo to otherLo where tighter, unless the
// range is empty; true when a bound moved.
static bool sIntervalTighten(std::int64_t& lo, std::int64_t& hi, std::int64_t otherLo, std::int64_t otherHi) noexcept {
  // An already empty range is left alone and reports no change. A range may still become crossed
  // below, as when [3, 8] is raised to 9, and normalize is what turns that into absence.
  if (hi < lo) return false;
  bool changed = false;
  if (otherHi < hi) {
    hi = otherHi;
    changed = true;
  }
  if (otherLo > lo) {
    lo = otherLo;
    changed = true;
  }
  return changed;
}

// Widens [lo, hi] to cover [otherLo, otherHi]; an empty range takes the
// other one, an empty other leaves it.
static bool sIntervalWiden(std::int64_t& lo, std::int64_t& hi, std::int64_t otherLo, std::int64_t otherHi) noexcept {
  if (hi < lo) {
    const bool changed = lo != otherLo || hi != otherHi;
    lo = otherLo;
    hi = otherHi;
    return changed;
  }
  // Without this test an empty other would widen the range: {1, -1} would lower [5, 9] to [1, 9].
  if (otherHi < otherLo) return false;
  bool changed = false;
  if (otherLo < lo) {
    lo = otherLo;
    changed = true;
  }
  if (otherHi > hi) {
    hi = otherHi;
    changed = true;
  }
  return changed;
}

// --- SIntervalDomain ----------------------------------------------------------

SIntervalDomain::SIntervalDomain(bool optional, std::int64_t sMin, std::int64_t sMax, std::int64_t eMin,
                                 std::int64_t eMax, std::int64_t lMin, std::int64_t lMax) noexcept
    : present(optional ? 0 : 1) {
  // present is set from optional alone, so a mandatory interval with an empty range ends up both
  // present and absent. normalize reports that combination as a failure.
  sIntervalStoreRange(sMin, sMax, startMin, startMax, absent);
  sIntervalStoreRange(eMin, eMax, endMin, endMax, absent);
  sIntervalStoreRange(lMin, lMax, lengthMin, lengthMax, absent);
}

// Narrows the three ranges only; the presence flags of both domains are ignored. Ranges may be
// left crossed, so a caller has to normalize afterwards.
bool SIntervalDomain::intersect(const SIntervalDomain& other) noexcept {
  bool changed = sIntervalTighten(startMin, startMax, other.startMin, other.startMax);
  // The call stands before || so that it runs even when an earlier range has changed.
  changed = sIntervalTighten(endMin, endMax, other.endMin, other.endMax) || changed;
  changed = sIntervalTighten(lengthMin, lengthMax, other.lengthMin, other.lengthMax) || changed;
  return changed;
}

// One separated part is enough to make the domains disjoint. Shared end values still overlap: a
// startMax of 5 against a startMin of 5 is not disjoint. The presence flags are not consulted.
bool SIntervalDomain::isDisjoint(const SIntervalDomain& other) const noexcept {
  if (startEmpty() || endEmpty() || lengthEmpty()) return true;
  if (other.startEmpty() || other.endEmpty() || other.lengthEmpty()) return true;
  return startMax < other.startMin || other.startMax < startMin || endMax < other.endMin ||
         other.endMax < endMin || lengthMax < other.lengthMin || other.lengthMax < lengthMin;
}

// One pass over start + length = end, in which each step uses the ranges narrowed before it. With
// start [0, 10], length [3, 5] and end [0, 8], the end becomes [3, 8], the start then [0, 5], and
// the length stays [3, 5]. Returns false only when the interval is both present and absent.
bool SIntervalDomain::normalize() noexcept {
  const SIntervalRange start{startMin, startMax};
  const SIntervalRange end{endMin, endMax};
  const SIntervalRange length{lengthMin, lengthMax};
  const SIntervalRange e = sIntervalMeet(end, sIntervalSum(start, length));
  const SIntervalRange s = sIntervalMeet(start, sIntervalSum(e, sIntervalMinus(length)));
  const SIntervalRange l = sIntervalMeet(length, sIntervalSum(e, sIntervalMinus(s)));
  if (s.empty() || e.empty() || l.empty()) {
    // The stored ranges keep their old values here; only the flag says that no placement is left.
    // An optional interval thereby becomes absent without a failure.
    absent = 1;
  } else {
    startMin = s.lo;
    startMax = s.hi;
    endMin = e.lo;
    endMax = e.hi;
    lengthMin = l.lo;
    lengthMax = l.hi;
  }
  return !(present != 0 && absent != 0);
}

bool SIntervalDomain::unite(const SIntervalDomain& other) noexcept {
  // Read before the flags are merged, because the code below clears absent and still has to know
  // whether this domain had usable ranges.
  const bool wasAbsent = absent != 0;
  bool changed = false;
  // The union keeps present only if both sides are present and absent only if both are absent;
  // otherwise the presence becomes open again.
  if (other.present == 0) {
    changed = present != 0;
    present = 0;
  }
  if (other.absent == 0) {
    changed = changed || absent != 0;
    absent = 0;
  }
  if (wasAbsent) {
    // An absent domain contributes no ranges, so the other side's are copied rather than widened
    // into the old ones.
    if (other.absent == 0) {
      startMin = other.startMin;
      startMax = other.startMax;
      endMin = other.endMin;
      endMax = other.endMax;
      lengthMin = other.lengthMin;
      lengthMax = other.lengthMax;
    }
    return changed;
  }
  if (other.absent != 0) return changed;
  changed = sIntervalWiden(startMin, startMax, other.startMin, other.startMax) || changed;
  changed = sIntervalWiden(endMin, endMax, other.endMin, other.endMax) || changed;
  changed = sIntervalWiden(lengthMin, lengthMax, other.lengthMin, other.lengthMax) || changed;
  return changed;
}

std::string SIntervalDomain::toString() const {
  // Tested first, so a domain with both flags set also prints as absent.
  if (absent != 0) return "absent";
  std::string text = present != 0 ? "" : "optional, ";
  text += "start=" + formatRange(startMin, startMax);
  text += ", length=" + formatRange(lengthMin, lengthMax);
  text += ", end=" + formatRange(endMin, endMax);
  return text;
}

// --- SIntervalVar: construction and framework -----------------------------------

SIntervalVar::SIntervalVar(SModel& owner, bool optional, std::int64_t startMin, std::int64_t startMax,
                           std::int64_t endMin, std::int64_t endMax, std::int64_t lengthMin, std::int64_t lengthMax)
    : SVar(owner), domain(optional, startMin, startMax, endMin, endMax, lengthMin, lengthMax) {
  // A failure here is reported by finishConstruction.
  (void)domain.normalize();
  // All three domains start equal, so the first notify sees only what was narrowed after this
  // point.
  lastDomain = domain;
  savedDomain = domain;

  SPrecNet& net = *owner.precNet;
  auto start = std::make_unique<SPrecNetStartNode>(*this);
  auto end = std::make_unique<SPrecNetEndNode>(*this);
  // The raw pointers are taken before the unique_ptrs are moved into the network's lists, which
  // own the nodes and arcs from then on.
  startNode = start.get();
  endNode = end.get();
  net.nodes.push_back(std::move(start));
  net.network.addNode(startNode);
  net.nodes.push_back(std::move(end));
  net.network.addNode(endNode);
  auto minArc = std::make_unique<SPrecNetLMinArc>(*this);
  auto maxArc = std::make_unique<SPrecNetLMaxArc>(*this);
  lengthMinArc = minArc.get();
  lengthMaxArc = maxArc.get();
  net.arcs.push_back(std::move(minArc));
  net.arcs.push_back(std::move(maxArc));
  // The arcs name their end points by node index, so both nodes are added first. The minimum
  // length arc runs from start to end and the maximum length arc back from end to start.
  net.network.addArc(startNode->index(), endNode->index(), lengthMinArc);
  net.network.addArc(endNode->index(), startNode->index(), lengthMaxArc);

  SLogNet& logic = *owner.logNet;
  // Tested before optional because normalize may already have made an optional interval absent;
  // such intervals share the false node. A present interval is given no node here, which is why
  // notify checks logNode for null.
  if (domain.absent != 0) {
    logNode = logic.falseNode;
  } else if (optional) {
    logNode = logic.createIntervalNode(*this);
  }
  setFlag(sflag::kDecision);
}

SIntervalVar::~SIntervalVar() = default;

void SIntervalVar::finishConstruction() {
  // Normalizes again because the constructor dropped the result. A mandatory interval with no
  // possible placement fails here and is not saved.
  if (!domain.normalize()) {
    fail();
    return;
  }
  save();
  // Checked after normalizing, so an optional interval that has already become absent does not
  // raise the flag.
  if (domain.present == 0 && domain.absent == 0) model->rootFlags |= SModel::kHasOptionalIntervals;
}

void SIntervalVar::releaseListeners() {
  releaseListenerList(presenceListeners);
  releaseListenerList(boundsListeners);
  releaseListenerList(startListeners);
  releaseListenerList(endListeners);
  releaseListenerList(lengthListeners);
  releaseListenerList(fixedListeners);
  releaseListenerList(lazyList);
  if (listMemberships.empty()) {
    // Swapping with a temporary gives up the storage at once, whereas shrink_to_fit is only a
    // request.
    decltype(listMemberships)().swap(listMemberships);
  } else {
    listMemberships.shrink_to_fit();
  }
}

void SIntervalVar::restore() {
  clearFlag(sflag::kFailed);
  // lastDomain goes back together with domain; otherwise the next notify would report the jump
  // back to the saved state as a change.
  lastDomain = savedDomain;
  domain = savedDomain;
}

std::string SIntervalVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  text += "e" + std::to_string(intervalIndex) + " interval(" + domain.toString() + ")";
  return text;
}

bool SIntervalVar::isFixed() const {
  if (domain.absent != 0) return true;
  // The length needs no test of its own: with start 2 and end 7, normalize has already cut the
  // length to 5. An optional interval is not fixed even if all its ranges are single values.
  return domain.present != 0 && domain.startMin == domain.startMax && domain.endMin == domain.endMax;
}

// Stays true from the decision on presence until notify copies domain into lastDomain.
bool SIntervalVar::presenceChanged() const noexcept {
  return isPresenceFixed() && lastDomain.present == 0 && lastDomain.absent == 0;
}

// Absence counts as fixed. A start range of [4, 4] on an optional interval does not, since its
// presence is still open.
bool SIntervalVar::isStartFixed() const noexcept {
  return domain.absent != 0 || (domain.present != 0 && domain.startMin == domain.startMax);
}

bool SIntervalVar::isEndFixed() const noexcept {
  return domain.absent != 0 || (domain.present != 0 && domain.endMin == domain.endMax);
}

bool SIntervalVar::isLengthFixed() const noexcept {
  return domain.absent != 0 || (domain.present != 0 && domain.lengthMin == domain.lengthMax);
}

void SIntervalVar::pullNetworkBounds() {
  SPrecNet& net = *model->precNet;
  if (net.active == 0) return;
  net.pullBounds(startNode->index());
  net.pullBounds(endNode->index());
}

void SIntervalVar::addLazyListener(SListener* listener) {
  // A fixed interval has nothing further to decide, so the listener is dropped without notice.
  if (!isFixed()) lazyList.push_back(listener);
}

// --- notification ----------------------------------------------------------------

// Whether a part went from not fixed (at the last notification) to fixed.
static bool sIntervalPartBecameFixed(const SIntervalDomain& last, const SIntervalDomain& now, std::int64_t lastLo,
                                     std::int64_t lastHi, std::int64_t lo, std::int64_t hi) noexcept {
  // Absence is not considered for the last state because notify calls this only when the interval
  // was not absent then.
  const bool wasFixed = last.present != 0 && lastLo == lastHi;
  const bool isFixed = now.absent != 0 || (now.present != 0 && lo == hi);
  return !wasFixed && isFixed;
}

void SIntervalVar::notify() {
  SModel& m = *model;
  SPrecNet& net = *m.precNet;
  // Listeners may narrow this same interval while they run. Their edits go to this copy, so domain
  // stays unchanged for the comparisons below.
  m.scratchInterval = domain;
  m.scratchIntervalChanged = 0;
  const SIntervalDomain& d = domain;
  const SIntervalDomain& last = lastDomain;
  // Computed once, while lastDomain still holds the previous state.
  const bool presenceDecided = presenceChanged();
  if (presenceDecided && logNode != nullptr) {
    // A refusal normally comes with the conflict of the variable whose node
    // refused; one without any conflict fails this interval, so that it is
    // never lost.
    if (!m.logNet->notifyPresence(logNode) && m.conflict == nullptr) fail();
  }
  if (m.isLazyMode()) {
    // Lazy mode reports only that presence was decided or a part became fixed. A start going from
    // [4, 9] to [4, 6] on a present interval calls nobody, while [4, 4] fires. An interval already
    // absent last time has nothing left to report.
    if (last.absent == 0) {
      const bool fire = presenceDecided ||
                        sIntervalPartBecameFixed(last, d, last.startMin, last.startMax, d.startMin, d.startMax) ||
                        sIntervalPartBecameFixed(last, d, last.endMin, last.endMax, d.endMin, d.endMax) ||
                        sIntervalPartBecameFixed(last, d, last.lengthMin, last.lengthMax, d.lengthMin, d.lengthMax);
      if (fire) {
        callListeners(fixedListeners);
        if (net.active != 0) {
          net.pushBounds(startNode->index());
          net.pushBounds(endNode->index());
        }
      }
    }
    lastDomain = domain;
    return;
  }
  // Bounds of an absent interval no longer matter, so only the presence listeners are called and
  // the comparisons below are skipped.
  if (presenceDecided && d.absent != 0) {
    callListeners(presenceListeners);
    lastDomain = domain;
    return;
  }
  if (presenceDecided) {
    // The comparisons below would miss bounds that did not move, so becoming present propagates
    // all four.
    if (net.active != 0) {
      net.propagateMin(startNode);
      net.propagateMin(endNode);
      net.propagateMax(endNode);
      net.propagateMax(startNode);
    }
    callListeners(presenceListeners);
  }
  bool changed = false;
  if (d.startMin != last.startMin || d.startMax != last.startMax) {
    changed = true;
    // The network is updated before the start listeners are called; the end part below keeps the
    // same order.
    if (d.startMin != last.startMin && net.active != 0) net.propagateMin(startNode);
    if (d.startMax != last.startMax && net.active != 0) net.propagateMax(startNode);
    callListeners(startListeners);
  }
  if (d.endMin != last.endMin || d.endMax != last.endMax) {
    changed = true;
    if (d.endMin != last.endMin && net.active != 0) net.propagateMin(endNode);
    if (d.endMax != last.endMax && net.active != 0) net.propagateMax(endNode);
    callListeners(endListeners);
  }
  if (d.lengthMin != last.lengthMin || d.lengthMax != last.lengthMax) {
    if (d.lengthMin != last.lengthMin) net.arcChanged(lengthMinArc);
    if (d.lengthMax != last.lengthMax) net.arcChanged(lengthMaxArc);
    callListeners(lengthListeners);
    // The bounds listeners are called here or in the branch below, so they run once per
    // notification however many parts moved.
    callListeners(boundsListeners);
  } else if (changed) {
    callListeners(boundsListeners);
  }
  // Must come last: last refers to lastDomain, so copying earlier would make every comparison see
  // no difference.
  lastDomain = domain;
}

void SIntervalVar::commitSelfUpdates() {
  SModel& m = *model;
  // The scratch interval is shared through the model, so this has to run before another interval's
  // notify overwrites it.
  if (m.scratchIntervalChanged == 0) return;
  m.scratchIntervalChanged = 0;
  // The scratch began as a copy of domain and narrow left domain alone meanwhile, so replacing the
  // whole domain loses no bound.
  domain = m.scratchInterval;
  settle();
}

// --- narrowing ---------------------------------------------------------------------

void SIntervalVar::settle() {
  // A domain that is both present and absent fails and is not enqueued. An optional interval that
  // has just become absent is enqueued like any other change.
  if (!domain.normalize()) {
    fail();
    return;
  }
  enqueue();
}

// change edits the domain it is given and must return true only if something moved, because false
// skips the settling and queueing. The result of narrow says whether the domain changed, not
// whether it is still consistent: it is true even when settle failed.
template <class Change>
bool SIntervalVar::narrow(Change change) {
  if (hasFlag(sflag::kNotifying)) {
    // Edits accumulate in the scratch copy without being normalized, so a later setter in the same
    // notification builds on earlier ones. commitSelfUpdates settles them together.
    if (!change(model->scratchInterval)) return false;
    model->scratchIntervalChanged = 1;
    return true;
  }
  if (!change(domain)) return false;
  settle();
  return true;
}

bool SIntervalVar::setPresent() {
  return narrow([](SIntervalDomain& x) {
    // Only the present flag is tested. On an absent interval both flags end up set, and normalize
    // then reports the failure.
    if (x.present != 0) return false;
    x.present = 1;
    return true;
  });
}

bool SIntervalVar::setAbsent() {
  return narrow([](SIntervalDomain& x) {
    if (x.absent != 0) return false;
    x.absent = 1;
    return true;
  });
}

bool SIntervalVar::setStartMin(std::int64_t v) {
  // Passing the range's own startMax leaves that side as it is. On [3, 8], a v of 5 gives [5, 8]
  // and a v of 2 changes nothing. A v of 9 empties the range, which makes an optional interval
  // absent and a present one fail.
  return narrow([v](SIntervalDomain& x) { return sIntervalTighten(x.startMin, x.startMax, v, x.startMax); });
}

bool SIntervalVar::setStartMax(std::int64_t v) {
  return narrow([v](SIntervalDomain& x) { return sIntervalTighten(x.startMin, x.startMax, x.startMin, v); });
}

bool SIntervalVar::setEndMin(std::int64_t v) {
  return narrow([v](SIntervalDomain& x) { return sIntervalTighten(x.endMin, x.endMax, v, x.endMax); });
}

bool SIntervalVar::setEndMax(std::int64_t v) {
  return narrow([v](SIntervalDomain& x) { return sIntervalTighten(x.endMin, x.endMax, x.endMin, v); });
}

bool SIntervalVar::setLengthMin(std::int64_t v) {
  return narrow([v](SIntervalDomain& x) { return sIntervalTighten(x.lengthMin, x.lengthMax, v, x.lengthMax); });
}

bool SIntervalVar::setLengthMax(std::int64_t v) {
  return narrow([v](SIntervalDomain& x) { return sIntervalTighten(x.lengthMin, x.lengthMax, x.lengthMin, v); });
}

bool SIntervalVar::setStartRange(std::int64_t lo, std::int64_t hi) {
  // Both bounds move in a single narrow, so the domain is normalized and queued once rather than
  // twice.
  return narrow([lo, hi](SIntervalDomain& x) { return sIntervalTighten(x.startMin, x.startMax, lo, hi); });
}

bool SIntervalVar::setEndRange(std::int64_t lo, std::int64_t hi) {
  return narrow([lo, hi](SIntervalDomain& x) { return sIntervalTighten(x.endMin, x.endMax, lo, hi); });
}

bool SIntervalVar::setLengthRange(std::int64_t lo, std::int64_t hi) {
  return narrow([lo, hi](SIntervalDomain& x) { return sIntervalTighten(x.lengthMin, x.lengthMax, lo, hi); });
}

bool SIntervalVar::restrictRanges(const SIntervalDomain& d) {
  // Takes only the ranges of d; restrictDomain also takes its presence.
  return narrow([&d](SIntervalDomain& x) { return x.intersect(d); });
}

bool SIntervalVar::restrictDomain(const SIntervalDomain& d) {
  return narrow([&d](SIntervalDomain& x) {
    // An absent d says nothing useful through its ranges, so only the flag is taken over.
    if (d.absent != 0) {
      if (x.absent != 0) return false;
      x.absent = 1;
      return true;
    }
    bool changed = false;
    if (d.present != 0 && x.present == 0) {
      x.present = 1;
      changed = true;
    }
    // intersect stands first so that the ranges are narrowed even when presence has already
    // changed.
    return x.intersect(d) || changed;
  });
}

// --- subscriptions -------------------------------------------------------------------

void SIntervalVar::addPresenceListener(SListener* listener) {
  // No subscription is kept once presence is decided, as no later presence change is expected. The
  // other add methods apply the same rule to the part they watch, so a caller must read an already
  // fixed state itself.
  if (!isPresenceFixed()) presenceListeners.push_back(listener);
}

void SIntervalVar::addBoundsListener(SListener* listener) {
  if (!isFixed()) boundsListeners.push_back(listener);
}

void SIntervalVar::addFixedListener(SListener* listener) {
  if (!isFixed()) fixedListeners.push_back(listener);
}

void SIntervalVar::addStartListener(SListener* listener) {
  // Tests only the start: a listener is still accepted while the start is open, even if the end is
  // fixed.
  if (!isStartFixed()) startListeners.push_back(listener);
}

void SIntervalVar::addEndListener(SListener* listener) {
  if (!isEndFixed()) endListeners.push_back(listener);
}

void SIntervalVar::addLengthListener(SListener* listener) {
  if (!isLengthFixed()) lengthListeners.push_back(listener);
}

// --- views ---------------------------------------------------------------------------

SIntegerVarProxyIntervalPresence* SIntervalVar::makePresenceVar() {
  // The view is created on first request and registered with the model; later calls return the
  // same pointer.
  if (presenceView == nullptr) presenceView = model->registerObject<SIntegerVarProxyIntervalPresence>(*this);
  return presenceView;
}

SIntegerVar* SIntervalVar::presenceVar() { return makePresenceVar(); }

}  // namespace vorlan
