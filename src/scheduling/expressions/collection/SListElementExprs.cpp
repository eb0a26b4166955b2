// The list element expressions. A value fixed below means min = max; for an
// optional variable it says nothing about presence, which is tested apart
// wherever a rule needs the variable to exist.
#include "scheduling/expressions/collection/SListElementExprs.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace slistelem {

// An empty range, with min above max, does not count as fixed.
bool fixedValue(const SIntegerVar* x) { return x->getMin() == x->getMax(); }

// The first and the last element's listeners: the list's head, presence
// and order changes (the head and presence ones also as lazy listeners),
// the result's presence, domain and fixing, the size's bounds and fixing.
template <class E>
void attachEnd(E* e) {
  SModel& m = *e->model;
  // Ownership of the listener goes to the model. The plain pointer that comes back is kept so that
  // one listener object can be registered in several lists below.
  SListener* onHead = m.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateHead, "propagateHead"));
  SListener* onPresence =
      m.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagatePresence, "propagatePresence"));
  SListener* onUnranked =
      m.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateUnranked, "propagateUnranked"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateResult, "propagateResult"));
  SListener* onCount = m.addListener(std::make_unique<SListenerB0<E>>(e, &E::propagateCount, "propagateCount"));
  e->list->headListeners.push_back(onHead);
  e->list->presenceListeners.push_back(onPresence);
  e->list->changeListeners.push_back(onUnranked);
  e->result->addPresenceListener(onResult);
  e->result->addDomainListener(onResult);
  e->count->addBoundsListener(onCount);
  e->list->lazyHeadListeners.push_back(onHead);
  e->list->lazyPresenceListeners.push_back(onPresence);
  e->result->addFixedListener(onResult);
  e->count->addFixedListener(onCount);
}

// The result of the first or the last element: present once the list
// surely holds an element, absent once it surely holds none.
template <class E>
void presenceFromCount(E* e) {
  // A count such as [0, 3] decides nothing and leaves the result optional; [1, 3] makes it present
  // and [0, 0] absent. The constructors call this, so the result's presence already agrees with
  // the count before the listeners are attached.
  if (e->count->getMin() > 0) {
    e->result->setPresent();
  } else if (e->count->getMax() <= 0) {
    e->result->setAbsent();
  }
}

}  // namespace slistelem

// --- shared part --------------------------------------------------------------------

SIntegerEnumListExpr::SIntegerEnumListExpr(SModel& model, SListVar* l, SIntegerVar* c)
    : SIntegerEnumExpr(model, SEnumDomain::range(0, static_cast<std::int64_t>(l->domain.size()) - 1)),
      list(l),
      count(c) {
  ++list->userCount;
  ++list->orderUserCount;
}

std::uint32_t SIntegerEnumListExpr::headSize() const { return list->domain.headSize(); }

std::uint32_t SIntegerEnumListExpr::restStart() const { return list->domain.blocks.blockStart(SListDomain::kRest); }

std::uint32_t SIntegerEnumListExpr::absentStart() const {
  return list->domain.blocks.blockStart(SListDomain::kAbsent);
}

std::uint32_t SIntegerEnumListExpr::elementAt(std::uint32_t p) const { return list->domain.elementAt(p); }

bool SIntegerEnumListExpr::conflict() const { return model->conflict != nullptr; }

// Returns whether the result changed, which the callers add up into their own return value.
bool SIntegerEnumListExpr::removeElement(std::uint32_t x) {
  if (result->isAbsent()) return false;
  return result->removeValue(static_cast<std::int64_t>(x));
}

bool SIntegerEnumListExpr::removePositions(std::uint32_t from, std::uint32_t to) {
  bool changed = false;
  // Both conditions are read again before each removal, so the loop stops as soon as one removal
  // raises a conflict or leaves the result absent. The |= matters: it makes the call even when
  // changed is already true, where || would skip it.
  for (std::uint32_t p = from; p < to && !conflict() && !result->isAbsent(); ++p) changed |= removeElement(elementAt(p));
  return changed;
}

bool SIntegerEnumListExpr::removeExcluded() {
  const SListDomain& d = list->domain;
  // The first pass goes by position, the second by element number, so the second does not depend
  // on the block an element currently sits in.
  bool changed = removePositions(absentStart(), d.size());
  for (std::uint32_t x = 0; x < d.size() && !conflict(); ++x) {
    if (d.isExcluded(x)) changed |= removeElement(x);
  }
  return changed;
}

bool SIntegerEnumListExpr::removeExcludedDelta() {
  bool changed = false;
  // The loop walks the list's own vector, so its body must not add to that vector; it makes
  // requests to the result and none to the list.
  for (const std::uint32_t x : list->excludedDelta) {
    if (conflict()) break;
    changed |= removeElement(x);
  }
  return changed;
}

bool SIntegerEnumListExpr::resultHolds(std::uint32_t x) const {
  // An absent result holds nothing, whatever values its domain still lists. A loop that drops the
  // elements not held would then drop them all, so callers deal with the absent case beforehand.
  return !result->isAbsent() && result->domain().contains(static_cast<std::int64_t>(x));
}

bool SIntegerEnumListExpr::keepCandidatesInResult() {
  // The requests are queued: the blocks do not move while they are made.
  std::vector<std::uint32_t> outside;
  // With H = 2, K = 5, elements 7, 1, 4 at positions 2 to 4 and a result over {1, 4, 9}, only 7 is
  // collected.
  for (std::uint32_t p = headSize(); p < restStart(); ++p) {
    if (!resultHolds(elementAt(p))) outside.push_back(elementAt(p));
  }
  bool changed = false;
  for (const std::uint32_t x : outside) {
    if (conflict()) break;
    // The element gives up the next place but may still join the list later; exclude is the
    // request that keeps it out altogether.
    changed |= list->removeCandidate(x);
  }
  return changed;
}

std::string SIntegerEnumListExpr::printOnList(bool verbose, const char* name, const std::string& extra) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = " + name + "(" + list->print(false) + extra + ")";
}

// --- at -----------------------------------------------------------------------------

SIntegerEnumListAtExpr::SIntegerEnumListAtExpr(SModel& model, SListVar* l, SIntegerVar* i, SIntegerVar* c)
    : SIntegerEnumListExpr(model, l, c), index(i) {
  const auto n = static_cast<std::int64_t>(l->domain.size());
  // The index lies wholly outside the positions any list over n elements can have: with n = 5,
  // both [5, 8] and [-3, -1] end here, while [-3, 0] stays open. The size variable is not
  // consulted yet; presenceFromIndex does that with tighter bounds.
  if (index->isAbsent() || index->getMax() < 0 || index->getMin() >= n) result->setAbsent();
}

std::string SIntegerEnumListAtExpr::print(bool verbose) const {
  return printOnList(verbose, "at", ", " + index->print(false));
}

void SIntegerEnumListAtExpr::attach() {
  using T = SIntegerEnumListAtExpr;
  SModel& m = *model;
  SListener* onHead = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateHead, "propagateHead"));
  SListener* onPresence =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagatePresence, "propagatePresence"));
  SListener* onUnranked =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateUnranked, "propagateUnranked"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  SListener* onCount = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateCount, "propagateCount"));
  SListener* onIndex = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateIndex, "propagateIndex"));
  // Fixing the index has a listener of its own. propagateIndex compares with the index's last
  // bounds, pushIndex with its saved ones, so the two are not interchangeable in the registrations
  // below.
  SListener* onIndexFixed = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::pushIndex, "pushIndex"));
  list->headListeners.push_back(onHead);
  list->presenceListeners.push_back(onPresence);
  list->changeListeners.push_back(onUnranked);
  result->addPresenceListener(onResult);
  result->addDomainListener(onResult);
  index->addPresenceListener(onIndex);
  index->addBoundsListener(onIndex);
  count->addBoundsListener(onCount);
  list->lazyHeadListeners.push_back(onHead);
  list->lazyPresenceListeners.push_back(onPresence);
  result->addFixedListener(onResult);
  index->addFixedListener(onIndexFixed);
  count->addFixedListener(onCount);
}

// An index whose range has become empty is treated like an absent one, so the rules that follow
// never compute with a min above the max.
bool SIntegerEnumListAtExpr::indexAbsent() const { return index->isAbsent() || index->getMin() > index->getMax(); }

std::int64_t SIntegerEnumListAtExpr::minSize() const {
  // Required elements count even before the size variable has caught up: a count in [2, 6] with 3
  // required elements gives 3.
  return std::max<std::int64_t>(count->getMin(), list->domain.requiredCount);
}

std::int64_t SIntegerEnumListAtExpr::maxSize() const {
  // Positions from P on hold excluded elements, so P bounds the size as well: a count of at most 6
  // with P = 4 gives 4.
  return std::min<std::int64_t>(count->getMax(), static_cast<std::int64_t>(absentStart()));
}

bool SIntegerEnumListAtExpr::presenceFromIndex() {
  // With a size between 3 and 5, an index in [5, 7] can never name an element, while one in [1, 4]
  // leaves the question open.
  if (indexAbsent() || index->getMax() < 0 || index->getMin() >= maxSize()) return result->setAbsent();
  // The index must itself be present here. An optional index in [0, 2] may still turn out absent,
  // and the result would then be absent too, however long the list is.
  if (index->isPresent() && index->getMin() >= 0 && index->getMax() < minSize()) return result->setPresent();
  return false;
}

bool SIntegerEnumListAtExpr::indexFromPresence() {
  if (result->isAbsent()) {
    // The index is absent or outside [0, size - 1], and size >= minSize:
    // a value in [0, minSize - 1] is impossible. A negative index already
    // makes the result absent, so a range reaching below 0 says nothing of
    // the size.
    if (indexAbsent()) return false;
    const std::int64_t least = minSize();
    bool changed = false;
    // With least = 3, an index in [1, 6] becomes [3, 6]. An index in [0, 2] has no value left.
    if (index->getMin() >= 0) changed |= index->setMin(least);
    // setMin may have emptied the range, and the test on the maximum below would then read
    // meaningless bounds.
    if (conflict() || indexAbsent()) return changed;
    // Reached only by a range that starts below 0, since the step above has lifted the others to
    // least. With least = 3, an index in [-2, 1] loses 0 and 1 and keeps [-2, -1].
    if (index->getMax() < least) changed |= index->setMax(-1);
    return changed;
  }
  if (result->isPresent()) {
    bool changed = index->setPresent();
    if (conflict()) return changed;
    // An empty range (maxSize 0) is a conflict.
    return index->setRange(0, maxSize() - 1) || changed;
  }
  return false;
}

// The removal covers candidates and other possible elements, [H, P). The excluded block from P on
// is left to removeExcluded and removeExcludedDelta.
bool SIntegerEnumListAtExpr::restrictResultToHead() { return removePositions(headSize(), absentStart()); }

bool SIntegerEnumListAtExpr::removeLeftPositions(std::int64_t oldMin, std::int64_t oldMax) {
  // Positions are cut at the head because only a ranked position has a known element. For a move
  // from [0, 5] to [2, 3] with a head of 5, position 4 is removed by the upper part and positions
  // 0 and 1 by the lower part.
  const auto head = static_cast<std::int64_t>(headSize());
  bool changed = false;
  // Above the new maximum.
  const std::int64_t highFrom = std::max<std::int64_t>(index->getMax() + 1, 0);
  const std::int64_t highTo = std::min<std::int64_t>(oldMax + 1, head);
  // The casts to unsigned are made only for a non-empty range, which starts at 0 or above and ends
  // within the head; a negative index bound never reaches them.
  if (highFrom < highTo) {
    changed |= removePositions(static_cast<std::uint32_t>(highFrom), static_cast<std::uint32_t>(highTo));
  }
  if (conflict()) return changed;
  // Below the new minimum.
  const std::int64_t lowFrom = std::max<std::int64_t>(oldMin, 0);
  const std::int64_t lowTo = std::min<std::int64_t>(index->getMin(), head);
  if (lowFrom < lowTo) {
    changed |= removePositions(static_cast<std::uint32_t>(lowFrom), static_cast<std::uint32_t>(lowTo));
  }
  return changed;
}

void SIntegerEnumListAtExpr::initialPropagation() {
  removeExcluded();
  if (conflict()) return;
  if (!indexAbsent()) {
    const auto head = static_cast<std::int64_t>(headSize());
    for (std::int64_t p = 0; p < head && !conflict(); ++p) {
      // A ranked element occupies a single position, so when the index cannot be p, the result
      // cannot be the element at p.
      if (p < index->getMin() || p > index->getMax()) removeElement(elementAt(static_cast<std::uint32_t>(p)));
    }
    if (conflict()) return;
    if (index->getMax() < head) restrictResultToHead();
    if (conflict()) return;
  }
  presenceFromIndex();
  if (conflict()) return;
  // This comes last because it branches on the result's presence, which presenceFromIndex may just
  // have settled.
  propagateResult();
}

bool SIntegerEnumListAtExpr::propagateHead() {
  const std::uint32_t head = headSize();
  // The minimum with head keeps the unsigned subtraction below from wrapping. With a head of 5 and
  // two elements appended, before is 3 and only positions 3 and 4 are examined.
  const auto appended = static_cast<std::uint32_t>(std::min<std::size_t>(list->headDelta.size(), head));
  const std::uint32_t before = head - appended;
  if (appended == 0 || indexAbsent() || result->isAbsent()) return false;
  bool changed = false;
  for (std::uint32_t p = before; p < head && !conflict(); ++p) {
    const auto q = static_cast<std::int64_t>(p);
    if (q < index->getMin() || q > index->getMax()) changed |= removeElement(elementAt(p));
  }
  if (conflict()) return changed;
  // The index's maximum now points inside the head: the result is ranked.
  const std::int64_t top = std::max(index->getMax(), index->getLastMax());
  // The restriction is made when the maximum enters the head, by the head growing past it or by
  // the maximum dropping. With before = 3 and head = 5, a maximum of 4 triggers it. A maximum that
  // was and is 2 does not, because it already lay inside the old head.
  if (index->getMax() < static_cast<std::int64_t>(head) && top >= static_cast<std::int64_t>(before)) {
    changed |= restrictResultToHead();
  }
  return changed;
}

bool SIntegerEnumListAtExpr::propagatePresence() {
  // A required or excluded element moves minSize or maxSize, so presence is derived first, and
  // indexFromPresence then narrows the index with the presence just found.
  bool changed = presenceFromIndex();
  if (conflict()) return changed;
  changed |= indexFromPresence();
  if (conflict()) return changed;
  // The call stands to the left of ||, so it runs whatever changed holds. The same order is used
  // in the other returns of this kind and must be kept, or short-circuiting would skip the
  // propagation.
  return removeExcludedDelta() || changed;
}

bool SIntegerEnumListAtExpr::propagateCount() {
  bool changed = presenceFromIndex();
  if (conflict()) return changed;
  return indexFromPresence() || changed;
}

bool SIntegerEnumListAtExpr::propagateIndex() {
  bool changed = presenceFromIndex();
  if (conflict()) return changed;
  changed |= indexFromPresence();
  if (conflict() || indexAbsent() || result->isAbsent()) return changed;
  const auto head = static_cast<std::int64_t>(headSize());
  if (index->maxChanged()) {
    const std::int64_t oldMax = index->getLastMax();
    // Passing the current minimum as the old one leaves the lower part empty, so only the
    // positions between the new and the old maximum are removed.
    changed |= removeLeftPositions(index->getMin(), oldMax);
    if (conflict()) return changed;
    // The maximum crossed the head's end in this move, for example from 6 to 3 with a head of 4.
    // If it was already inside, the crossing was handled earlier.
    if (index->getMax() < head && head <= oldMax) changed |= restrictResultToHead();
    if (conflict()) return changed;
  }
  if (index->minChanged()) {
    // The mirror case: with the current maximum given as the old one, only the positions the
    // minimum has passed are removed.
    changed |= removeLeftPositions(index->getLastMin(), index->getMax());
    if (conflict()) return changed;
  }
  return propagateUnranked() || changed;
}

bool SIntegerEnumListAtExpr::pushIndex() {
  if (indexAbsent() || result->isAbsent()) return false;
  const auto head = static_cast<std::int64_t>(headSize());
  // Both sides are handled in one call, measured from the saved bounds, and the restriction below
  // is made without asking whether the maximum has just crossed the head's end.
  bool changed = removeLeftPositions(index->getSavedMin(), index->getSavedMax());
  if (conflict()) return changed;
  if (index->getMax() < head) changed |= restrictResultToHead();
  if (conflict()) return changed;
  return propagateUnranked() || changed;
}

bool SIntegerEnumListAtExpr::propagateUnranked() {
  bool changed = false;
  // Position H can only receive a candidate.
  if (!indexAbsent() && index->getMax() == static_cast<std::int64_t>(headSize())) {
    // With H = 3 and an index in [1, 3], the result is ranked already or is the very next element,
    // so the block [K, P) cannot provide it.
    changed |= removePositions(restStart(), absentStart());
    if (conflict()) return changed;
  }
  return propagateResult() || changed;
}

bool SIntegerEnumListAtExpr::propagateResult() {
  bool changed = indexFromPresence();
  if (conflict()) return changed;
  const auto head = static_cast<std::int64_t>(headSize());
  if (result->isPresent()) {
    // The next free place is position H. Once the index is exactly H and the result is one known
    // element, that element is the next to be ranked.
    if (slistelem::fixedValue(result) && slistelem::fixedValue(index) && index->getMin() == head) {
      return list->appendHead(static_cast<std::uint32_t>(result->getMin())) || changed;
    }
    // An existing position i needs a size of at least i + 1: an index of 2 or more gives a count
    // of at least 3.
    changed |= count->setMin(index->getMin() + 1);
    if (conflict()) return changed;
  } else if (result->isAbsent()) {
    // An absent index would explain the absent result by itself, so the size may be bounded only
    // once the index is known to exist.
    if (!index->isPresent()) return changed;
    // A negative index makes the result absent whatever the list's size:
    // nothing is concluded then.
    if (index->getMin() < 0) return changed;
    // The index is present and not negative, so the result can only be missing because size <=
    // index. An index in [2, 4] therefore caps the size at 4.
    changed |= count->setMax(index->getMax());
    if (conflict()) return changed;
    if (index->getMax() == head + 1) {
      // At most one more element joins the list: it is a candidate.
      std::vector<std::uint32_t> others;
      // The size is now at most H + 1, and the one free place takes a candidate, so the elements
      // in [K, P) can never enter. They are gathered before the first request is made.
      for (std::uint32_t p = restStart(); p < absentStart(); ++p) others.push_back(elementAt(p));
      for (const std::uint32_t x : others) {
        if (conflict()) break;
        changed |= list->exclude(x);
      }
    }
    return changed;
  }
  // This also applies while the result's presence is open: if the list gets an element at position
  // H, that element is the result, so a candidate the result has lost cannot go there.
  if (index->isPresent() && slistelem::fixedValue(index) && index->getMax() == head) {
    changed |= keepCandidatesInResult();
  }
  return changed;
}

// --- first --------------------------------------------------------------------------

SIntegerEnumListFirstExpr::SIntegerEnumListFirstExpr(SModel& model, SListVar* l, SIntegerVar* c)
    : SIntegerEnumListExpr(model, l, c) {
  slistelem::presenceFromCount(this);
}

std::string SIntegerEnumListFirstExpr::print(bool verbose) const { return printOnList(verbose, "first", ""); }

void SIntegerEnumListFirstExpr::attach() { slistelem::attachEnd(this); }

bool SIntegerEnumListFirstExpr::propagateHead() {
  // With nothing ranked the first element is still open; once one is ranked, position 0 decides
  // the result for good.
  if (headSize() == 0) return false;
  bool changed = result->setPresent();
  if (conflict()) return changed;
  const auto first = static_cast<std::int64_t>(elementAt(0));
  return result->setRange(first, first) || changed;
}

bool SIntegerEnumListFirstExpr::propagatePresence() {
  // propagateHead fixes the result to the ranked first element, so exclusions of other elements no
  // longer matter.
  if (headSize() > 0) return false;
  bool changed = removeExcludedDelta();
  if (conflict()) return changed;
  if (list->domain.requiredCount > 0) changed |= result->setPresent();
  return changed;
}

bool SIntegerEnumListFirstExpr::propagateUnranked() {
  if (headSize() > 0) return false;
  // The first element must be a candidate.
  return removePositions(restStart(), absentStart());
}

bool SIntegerEnumListFirstExpr::propagateResult() {
  if (result->isAbsent()) return count->setMax(0);
  bool changed = false;
  if (result->isPresent()) changed |= count->setMin(1);
  if (conflict() || headSize() > 0) return changed;
  // A fixed value alone is not enough. While the result is optional the list may still be empty,
  // and ranking an element would rule that out.
  if (result->isPresent() && slistelem::fixedValue(result)) {
    return list->appendHead(static_cast<std::uint32_t>(result->getMin())) || changed;
  }
  // Runs for an undecided result too: whatever is ranked first must be a value of the result.
  return keepCandidatesInResult() || changed;
}

bool SIntegerEnumListFirstExpr::propagateCount() {
  if (count->getMin() >= 1) return result->setPresent();
  if (count->getMax() <= 0) return result->setAbsent();
  return false;
}

void SIntegerEnumListFirstExpr::initialPropagation() {
  if (list->domain.requiredCount > 0) result->setPresent();
  if (conflict()) return;
  removeExcluded();
  if (conflict()) return;
  if (headSize() > 0) propagateHead();
  if (conflict()) return;
  propagateCount();
  if (conflict()) return;
  // The result is cut down to the candidates before propagateResult looks at it. If 6 is the only
  // candidate and the result is present, this step leaves the single value 6 and the next one
  // ranks it.
  propagateUnranked();
  if (conflict()) return;
  propagateResult();
}

// --- last ---------------------------------------------------------------------------

SIntegerEnumListLastExpr::SIntegerEnumListLastExpr(SModel& model, SListVar* l, SIntegerVar* c)
    : SIntegerEnumListExpr(model, l, c) {
  slistelem::presenceFromCount(this);
}

std::string SIntegerEnumListLastExpr::print(bool verbose) const { return printOnList(verbose, "last", ""); }

void SIntegerEnumListLastExpr::attach() { slistelem::attachEnd(this); }

bool SIntegerEnumListLastExpr::oneToCome() const {
  // For example a size fixed at 4 with 3 elements ranked.
  return slistelem::fixedValue(count) && count->getMin() == static_cast<std::int64_t>(headSize()) + 1;
}

bool SIntegerEnumListLastExpr::removeResultCandidate() {
  if (!result->isPresent() || !slistelem::fixedValue(result)) return false;
  // With H = 2 and a size of at least 4, the next element goes to position 2 while the last one
  // sits at 3 or later. The known last element must therefore not be taken next, though it stays
  // possible for a later place.
  if (count->getMin() < static_cast<std::int64_t>(headSize()) + 2) return false;
  const auto r = static_cast<std::uint32_t>(result->getMin());
  if (!list->domain.isCandidate(r)) return false;
  return list->removeCandidate(r);
}

bool SIntegerEnumListLastExpr::excludeAllButResult() {
  // With H = 2 and size 3, candidates 4 and 5, another possible element 7 and a result over {5,
  // 7}: 7 goes first because it is no candidate, then 4 because the result lacks it, and 5
  // remains.
  std::vector<std::uint32_t> others;
  for (std::uint32_t p = restStart(); p < absentStart(); ++p) others.push_back(elementAt(p));
  bool changed = false;
  for (const std::uint32_t x : others) {
    if (conflict()) return changed;
    changed |= list->exclude(x);
  }
  if (conflict()) return changed;
  std::vector<std::uint32_t> outside;
  for (std::uint32_t p = headSize(); p < restStart(); ++p) {
    if (!resultHolds(elementAt(p))) outside.push_back(elementAt(p));
  }
  for (const std::uint32_t x : outside) {
    if (conflict()) return changed;
    // Excluded outright, not merely dropped as a candidate: after the one remaining place is
    // filled there is no later one.
    changed |= list->exclude(x);
  }
  return changed;
}

bool SIntegerEnumListLastExpr::propagateHead() {
  const std::uint32_t head = headSize();
  if (head == 0) return false;
  const auto appended = static_cast<std::uint32_t>(std::min<std::size_t>(list->headDelta.size(), head));
  const std::uint32_t last = list->domain.last();
  bool changed = result->setPresent();
  if (conflict()) return changed;
  // The list must still grow, so its current last element will get a successor.
  if (static_cast<std::int64_t>(head) < count->getMin()) changed |= removeElement(last);
  // Every appended element but the last one has a successor, and so has
  // the element ranked before them.
  for (std::uint32_t p = head - appended; p + 1 < head && !conflict(); ++p) changed |= removeElement(elementAt(p));
  if (conflict()) return changed;
  // With a head of 5 and two appended, the loop removed position 3, this removes position 2, and
  // position 4 stays possible. The test on head > appended keeps the unsigned index from wrapping
  // when there was no earlier head.
  if (head > appended && appended > 0) changed |= removeElement(elementAt(head - appended - 1));
  if (conflict()) return changed;
  return propagateResult() || changed;
}

bool SIntegerEnumListLastExpr::propagatePresence() {
  bool changed = removeExcludedDelta();
  if (conflict()) return changed;
  const std::int32_t required = list->domain.requiredCount;
  if (required > 0) changed |= result->setPresent();
  if (conflict()) return changed;
  // Ranked elements are required: a required element is still to come.
  const std::uint32_t head = headSize();
  if (head > 0 && static_cast<std::int64_t>(head) < required) changed |= removeElement(list->domain.last());
  return changed;
}

bool SIntegerEnumListLastExpr::propagateCount() {
  if (count->getMin() == 0) {
    if (count->getMax() <= 0) return result->setAbsent();
    return false;
  }
  bool changed = result->setPresent();
  if (conflict()) return changed;
  changed |= removeResultCandidate();
  if (conflict()) return changed;
  if (oneToCome()) {
    if (slistelem::fixedValue(result)) {
      // One place is left and the last element is known, so it takes that place.
      return list->appendHead(static_cast<std::uint32_t>(result->getMin())) || changed;
    }
    changed |= excludeAllButResult();
    if (conflict()) return changed;
  }
  const std::uint32_t head = headSize();
  if (head > 0 && static_cast<std::int64_t>(head) < count->getMin()) changed |= removeElement(list->domain.last());
  return changed;
}

bool SIntegerEnumListLastExpr::propagateUnranked() {
  if (oneToCome()) return excludeAllButResult();
  if (!result->isPresent()) return false;
  const std::uint32_t head = headSize();
  // The list could end right here, so no further size can be demanded.
  if (head > 0 && resultHolds(list->domain.last())) return false;
  bool changed = false;
  const auto h = static_cast<std::int64_t>(head);
  if (head > 0) {
    // The last ranked element is ruled out as the result, so at least one more must follow.
    changed |= count->setMin(h + 1);
    if (conflict()) return changed;
  }
  for (std::uint32_t p = head; p < restStart(); ++p) {
    if (resultHolds(elementAt(p))) return changed;
  }
  // The next element cannot be the last one.
  return count->setMin(h + 2) || changed;
}

bool SIntegerEnumListLastExpr::propagateResult() {
  if (result->isAbsent()) return count->setMax(0);
  bool changed = false;
  if (result->isPresent()) {
    const std::uint32_t head = headSize();
    if (slistelem::fixedValue(result)) {
      const auto r = static_cast<std::uint32_t>(result->getMin());
      // The known last element is already at the end of the head, which closes the list at its
      // present size.
      if (head > 0 && r == list->domain.last()) return count->setMax(static_cast<std::int64_t>(head)) || changed;
      if (oneToCome()) return list->appendHead(r) || changed;
      // Where the element will stand is open, but it must belong to the list;
      // removeResultCandidate then keeps it from being ranked too early.
      changed |= list->require(r);
      if (conflict()) return changed;
      changed |= removeResultCandidate();
      if (conflict()) return changed;
    }
    changed |= count->setMin(1);
    if (conflict()) return changed;
  }
  return propagateUnranked() || changed;
}

void SIntegerEnumListLastExpr::initialPropagation() {
  removeExcluded();
  if (conflict()) return;
  const std::uint32_t head = headSize();
  if (head > 0 && static_cast<std::int64_t>(head) < count->getMin()) removeElement(list->domain.last());
  if (conflict()) return;
  // Ranked elements other than the last have a successor. The test also protects head - 1, which
  // would wrap to a huge unsigned number for an empty head.
  if (head > 1) removePositions(0, head - 1);
  if (conflict()) return;
  // The count settles the result's presence first, since propagateResult draws most of its
  // conclusions from a present result only.
  propagateCount();
  if (conflict()) return;
  propagateResult();
}

}  // namespace vorlan
