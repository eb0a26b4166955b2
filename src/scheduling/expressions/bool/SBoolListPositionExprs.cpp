// The list position booleans. Every routine reads the list as it stands
// after its pending requests were applied: requests made here are queued by
// the list and applied at its next notification, so a routine that asks
// for a change to the head stops there rather than reasoning on a state
// that does not exist yet.
#include "scheduling/expressions/bool/SBoolListPositionExprs.h"

#include <memory>

#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

// --- shared part --------------------------------------------------------------------

SBoolListPositionExpr::SBoolListPositionExpr(SModel& model, SListVar* l) : SIntegerBoolExpr(model), list(l) {
  // Both counts rise together because the derived classes read membership as well as order;
  // nothing in this class lowers them again.
  ++list->userCount;
  ++list->orderUserCount;
}

// Not the complement of resultFalse(): both return false while the result is absent or its value
// is still open, so callers test each side on its own.
bool SBoolListPositionExpr::resultTrue() const { return !result->isAbsent() && boolIsTrue(result); }

bool SBoolListPositionExpr::resultFalse() const { return !result->isAbsent() && boolIsFalse(result); }

// The ranked test comes first, so last() is not read for an empty head, where no element is
// ranked.
bool SBoolListPositionExpr::isLastRanked(std::uint32_t x) const {
  return list->domain.isRanked(x) && list->domain.last() == x;
}

// Places count from 0, so the front of the list has place 0. Callers make sure that x is ranked
// before they ask.
std::uint32_t SBoolListPositionExpr::placeOf(std::uint32_t x) const { return list->domain.position(x); }

bool SBoolListPositionExpr::headEmpty() const { return list->domain.headSize() == 0; }

// Moves one bound of the {0, 1} domain, which is enough to fix it: true raises the minimum to 1,
// false lowers the maximum to 0. The return value tells whether something changed, and a clash is
// seen by callers through model->conflict.
bool SBoolListPositionExpr::decide(bool value) { return value ? result->setMin(1) : result->setMax(0); }

// Used by the constructors, which have no caller to report a change to, so the results of the
// setters are dropped. An element that is neither required nor excluded leaves the result
// optional.
void SBoolListPositionExpr::followMembership(std::uint32_t x) {
  if (list->domain.isRequired(x)) {
    result->setPresent();
  } else if (list->domain.isExcluded(x)) {
    result->setAbsent();
  }
}

std::string SBoolListPositionExpr::printOnElement(bool verbose, const char* name, std::uint32_t x) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = " + name + "(" + list->print(false) + ", " + std::to_string(x) + ")";
}

// --- next ---------------------------------------------------------------------------

SBoolNextListExpr::SBoolNextListExpr(SModel& model, SListVar* l, std::uint32_t first, std::uint32_t second)
    : SBoolListPositionExpr(model, l), a(first), b2(second) {
  const SListDomain& d = list->domain;
  if (d.isExcluded(a) || d.isExcluded(b2)) {
    result->setAbsent();
  } else if (d.isRequired(a) && d.isRequired(b2)) {
    result->setPresent();
  }
}

std::string SBoolNextListExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = next(" + list->print(false) + ", " + std::to_string(a) + ", " + std::to_string(b2) + ")";
}

void SBoolNextListExpr::attach() {
  using T = SBoolNextListExpr;
  SModel& m = *model;
  // One listener object serves each routine and is entered in several lists, so a presence, bounds
  // or fixing event of the result all lead to propagateResult.
  SListener* onHead = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateHead, "propagateHead"));
  SListener* onPresence =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagatePresence, "propagatePresence"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  list->headListeners.push_back(onHead);
  list->presenceListeners.push_back(onPresence);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  list->lazyHeadListeners.push_back(onHead);
  list->lazyPresenceListeners.push_back(onPresence);
  result->addFixedListener(onResult);
}

bool SBoolNextListExpr::presenceStep(bool& stop) {
  const SListDomain& d = list->domain;
  stop = false;
  // Exclusion is tested first, so one excluded element settles the absence even when the other is
  // required. While either element is open and none is excluded, the result stays optional.
  if (d.isExcluded(a) || d.isExcluded(b2)) {
    stop = true;
    return result->setAbsent();
  }
  if (d.isRequired(a) && d.isRequired(b2)) return result->setPresent();
  return false;
}

bool SBoolNextListExpr::membershipFromResult() {
  const SListDomain& d = list->domain;
  // An absent result says that a and b2 are not both members, so once one is required the other
  // has to go. With neither required nothing follows, since either could be the missing one.
  if (result->isAbsent()) {
    bool changed = false;
    if (d.isRequired(a)) changed |= list->exclude(b2);
    if (d.isRequired(b2)) changed |= list->exclude(a);
    return changed;
  }
  if (result->isPresent()) {
    // Both elements are required: neither call may be skipped.
    const bool requiredA = list->require(a);
    const bool requiredB = list->require(b2);
    return requiredA || requiredB;
  }
  return false;
}

bool SBoolNextListExpr::narrowFromResult() {
  const SListDomain& d = list->domain;
  if (resultTrue()) {
    // With a at the end of the head, the next place belongs to b2. It is appended when required; a
    // true value alone does not prove membership, because the result may still turn out absent.
    if (isLastRanked(a) && d.isRequired(b2)) return list->appendHead(b2);
    // While a waits for its place, ranking b2 next would put it in front of a. Removing the
    // candidate bars b2 from the next place without excluding it from the list.
    if (!d.isRanked(a) && d.isRequired(a)) return list->removeCandidate(b2);
  } else if (resultFalse()) {
    // The next place is the one directly after a, so b2 must not take it; b2 may still be ranked
    // further back.
    if (isLastRanked(a) && !d.isRanked(b2)) return list->removeCandidate(b2);
  }
  return false;
}

// Full pass: presence first, then membership, then the value from the head, and last the narrowing
// that a known value allows. Each stage reads what the earlier ones set, and a conflict ends the
// pass before more requests are made.
bool SBoolNextListExpr::propagate() {
  bool stop = false;
  bool changed = presenceStep(stop);
  if (stop || model->conflict != nullptr) return changed;
  changed |= membershipFromResult();
  if (model->conflict != nullptr) return changed;
  const SListDomain& d = list->domain;
  if (d.isRanked(a)) {
    if (d.isRanked(b2)) {
      // With a at place 2, b2 at place 3 gives true, while b2 at place 5 or 0 gives false.
      changed |= decide(placeOf(b2) == placeOf(a) + 1);
    } else if (!isLastRanked(a) || d.isInRest(b2)) {
      // Either a already has a successor other than b2, or b2 is not among the candidates for the
      // place after a.
      changed |= decide(false);
    }
  } else if (d.isRanked(b2)) {
    // The head grows at its end, so an a that is still unranked can only land behind b2.
    changed |= decide(false);
  }
  if (model->conflict != nullptr) return changed;
  // The call stands left of || on purpose: with `changed` first, an earlier change would skip the
  // narrowing.
  return narrowFromResult() || changed;
}

bool SBoolNextListExpr::propagatePresence() {
  bool stop = false;
  // `stop` is not read here: for an absent result resultTrue() is false, which already rules out
  // the narrowing below.
  bool changed = presenceStep(stop);
  if (model->conflict != nullptr) return changed;
  const SListDomain& d = list->domain;
  // Only the true case is handled, since its narrowing depends on a or b2 being required. The
  // removal for a false result depends on the head and is left to the other routines.
  if (resultTrue()) {
    if (!d.isRanked(a) && d.isRequired(a)) {
      changed |= list->removeCandidate(b2);
    } else if (isLastRanked(a) && d.isRequired(b2)) {
      changed |= list->appendHead(b2);
    }
  }
  return changed;
}

bool SBoolNextListExpr::propagateResult() {
  bool changed = membershipFromResult();
  if (model->conflict != nullptr) return changed;
  return narrowFromResult() || changed;
}

// Works on the batch of elements just appended instead of the whole head. The pair (a, b2) can
// straddle the old end and the batch, lie inside the batch, or start at its last element, and each
// case is decided separately.
bool SBoolNextListExpr::propagateHead() {
  const SListDomain& d = list->domain;
  const std::vector<std::uint32_t>& appended = list->headDelta;
  if (appended.empty()) return false;
  const std::uint32_t head = d.headSize();
  const std::size_t k = appended.size();
  // The element that ended the head before this batch. For a head 4, 7, 2 with batch 7, 2 the
  // index is 3 - 2 - 1 = 0, giving 4; when the batch fills the whole head there is no such
  // element.
  const std::uint32_t before = head > k ? d.elementAt(head - static_cast<std::uint32_t>(k) - 1) : kSListNoElement;
  bool changed = false;
  // If a ended the old head, its successor is the first element of the batch, which the loop would
  // not connect with a.
  if (before == a) changed |= decide(appended.front() == b2);
  for (std::size_t i = 0; i < k && model->conflict == nullptr; ++i) {
    const std::uint32_t x = appended[i];
    if (x == a && i + 1 == k) {
      // b2 ranked in the same batch, before a: it cannot follow a.
      if (d.isRanked(b2)) {
        changed |= decide(false);
      } else if (resultTrue() && result->isPresent()) {
        // Presence is asked for besides the value, because appending b2 makes it a member and a
        // true value of an optional result does not justify that.
        changed |= list->appendHead(b2);
      } else if (resultFalse() && d.isCandidate(b2)) {
        changed |= list->removeCandidate(b2);
      }
    } else if (x == a) {
      // The successor of a is in the same batch, so the value is known at once: for batch a, 5 it
      // is true exactly when b2 is 5.
      changed |= decide(appended[i + 1] == b2);
    } else if (x == b2 && !d.isRanked(a)) {
      changed |= decide(false);
    }
  }
  if (model->conflict != nullptr) return changed;
  // The head has moved on and a still has no place, so b2 must be kept from the new next place as
  // well.
  if (resultTrue() && !d.isRanked(a) && d.isRequired(a)) changed |= list->removeCandidate(b2);
  return changed;
}

// --- first --------------------------------------------------------------------------

SBoolFirstListExpr::SBoolFirstListExpr(SModel& model, SListVar* l, std::uint32_t element)
    : SBoolListPositionExpr(model, l), e(element) {
  followMembership(e);
}

std::string SBoolFirstListExpr::print(bool verbose) const { return printOnElement(verbose, "first", e); }

void SBoolFirstListExpr::attach() {
  using T = SBoolFirstListExpr;
  SModel& m = *model;
  SListener* onHead = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateHead, "propagateHead"));
  SListener* onPresence =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagatePresence, "propagatePresence"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  list->headListeners.push_back(onHead);
  list->presenceListeners.push_back(onPresence);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  list->lazyHeadListeners.push_back(onHead);
  list->lazyPresenceListeners.push_back(onPresence);
  result->addFixedListener(onResult);
}

bool SBoolFirstListExpr::propagate() {
  const SListDomain& d = list->domain;
  if (d.isExcluded(e)) return result->setAbsent();
  bool changed = false;
  if (d.isRequired(e)) changed |= result->setPresent();
  if (model->conflict != nullptr) return changed;
  // The presence now known is carried back to the list, so a present result makes e required
  // before the head is examined.
  if (result->isAbsent()) {
    changed |= list->exclude(e);
  } else if (result->isPresent()) {
    changed |= list->require(e);
  }
  if (model->conflict != nullptr) return changed;
  if (d.isRanked(e)) {
    changed |= decide(placeOf(e) == 0);
  } else if (!headEmpty() || d.isInRest(e)) {
    // Another element holds the front, or the front is open and e is no candidate for it.
    changed |= decide(false);
  }
  if (model->conflict != nullptr) return changed;
  // Appending is a request that the list applies later, so the routine returns instead of reading
  // the head again.
  if (resultTrue() && headEmpty() && d.isRequired(e)) return list->appendHead(e) || changed;
  // With an empty head the next place is the front, so e is barred from that place and may still
  // come later.
  if (resultFalse() && headEmpty()) return list->removeCandidate(e) || changed;
  return changed;
}

bool SBoolFirstListExpr::propagatePresence() {
  const SListDomain& d = list->domain;
  if (d.isExcluded(e)) return result->setAbsent();
  bool changed = false;
  if (d.isRequired(e)) changed |= result->setPresent();
  if (model->conflict != nullptr) return changed;
  if (resultTrue() && headEmpty() && d.isRequired(e)) changed |= list->appendHead(e);
  return changed;
}

bool SBoolFirstListExpr::propagateResult() {
  const SListDomain& d = list->domain;
  bool changed = false;
  if (result->isAbsent()) return list->exclude(e);
  if (result->isPresent()) {
    changed |= list->require(e);
    if (model->conflict != nullptr) return changed;
    // A present result means that the list contains e and so is not empty. If e is the sole
    // candidate for the front, it must be the first element whatever was known about the value, so
    // it is appended and the result made true.
    if (headEmpty() && d.candidateCount() == 1 && d.isCandidate(e)) {
      changed |= list->appendHead(e);
      return decide(true) || changed;
    }
  }
  if (resultTrue() && headEmpty() && d.isRequired(e)) return list->appendHead(e) || changed;
  if (resultFalse() && headEmpty()) return list->removeCandidate(e) || changed;
  return changed;
}

bool SBoolFirstListExpr::propagateHead() {
  const std::vector<std::uint32_t>& appended = list->headDelta;
  // A head longer than the batch had its front before this notification, so the first element is
  // old news. With head 6, 3 and batch 3 the sizes are 2 and 1 and nothing is done.
  if (appended.empty() || list->domain.headSize() > appended.size()) return false;
  return decide(appended.front() == e);
}

// --- last ---------------------------------------------------------------------------

SBoolLastListExpr::SBoolLastListExpr(SModel& model, SListVar* l, std::uint32_t element)
    : SBoolListPositionExpr(model, l), e(element) {
  followMembership(e);
}

std::string SBoolLastListExpr::print(bool verbose) const { return printOnElement(verbose, "last", e); }

void SBoolLastListExpr::attach() {
  using T = SBoolLastListExpr;
  SModel& m = *model;
  SListener* onHead = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateHead, "propagateHead"));
  SListener* onPresence =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagatePresence, "propagatePresence"));
  // A second listener on membership changes: propagatePresence updates the result, while
  // propagateUnranked applies a known result to the list.
  SListener* onUnranked =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateUnranked, "propagateUnranked"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  list->headListeners.push_back(onHead);
  list->presenceListeners.push_back(onPresence);
  list->presenceListeners.push_back(onUnranked);
  result->addPresenceListener(onResult);
  result->addBoundsListener(onResult);
  list->lazyHeadListeners.push_back(onHead);
  list->lazyPresenceListeners.push_back(onPresence);
  result->addFixedListener(onResult);
}

// A fixed list decides both ways. Before that only false can be proved, because an optional
// element may still be ranked behind e even when e ends the head now.
bool SBoolLastListExpr::decideLast() {
  const SListDomain& d = list->domain;
  if (list->isFixed()) return decide(isLastRanked(e));
  if (d.isRanked(e) && (!isLastRanked(e) || list->hasOtherRequiredUnranked(kSListNoElement))) return decide(false);
  return false;
}

bool SBoolLastListExpr::resultRules() {
  const SListDomain& d = list->domain;
  if (resultTrue()) {
    if (isLastRanked(e)) {
      // The list ends at e: nothing that is not ranked can belong to it.
      bool changed = false;
      const BlockPartition& blocks = d.blocks;
      std::vector<std::uint32_t> open;
      // Candidates and the rest are walked as one range, which relies on the two blocks being
      // neighbours in the partition. The elements are copied first, so the exclusions do not work
      // on the range being read.
      for (std::uint32_t p = blocks.blockStart(SListDomain::kCandidates); p < blocks.blockEnd(SListDomain::kRest); ++p)
        open.push_back(blocks.elements[p]);
      for (const std::uint32_t x : open) {
        changed |= list->exclude(x);
        if (model->conflict != nullptr) break;
      }
      return changed;
    }
    // Another required element still needs a place, so e cannot take the next one and be last.
    // With candidates 3 and 5, e = 3 and 5 required, 3 is removed. The count test keeps at least
    // one candidate for the place.
    if (d.isCandidate(e) && d.candidateCount() >= 2 && list->hasOtherRequiredUnranked(e)) {
      return list->removeCandidate(e);
    }
  } else if (resultFalse()) {
    // Something has to follow e, and one candidate is left for the place behind it, so that
    // candidate becomes required.
    if (d.candidateCount() == 1 && isLastRanked(e)) {
      return list->require(d.elementAt(d.blocks.blockStart(SListDomain::kCandidates)));
    }
  }
  return false;
}

bool SBoolLastListExpr::propagate() {
  const SListDomain& d = list->domain;
  if (d.isExcluded(e)) return result->setAbsent();
  bool changed = false;
  if (d.isRequired(e)) changed |= result->setPresent();
  if (model->conflict != nullptr) return changed;
  if (result->isAbsent()) {
    changed |= list->exclude(e);
  } else if (result->isPresent()) {
    changed |= list->require(e);
  }
  if (model->conflict != nullptr) return changed;
  changed |= decideLast();
  if (model->conflict != nullptr) return changed;
  return resultRules() || changed;
}

bool SBoolLastListExpr::propagatePresence() {
  const SListDomain& d = list->domain;
  if (d.isExcluded(e)) return result->setAbsent();
  bool changed = false;
  if (d.isRequired(e)) changed |= result->setPresent();
  if (model->conflict != nullptr) return changed;
  if (list->isFixed()) return decide(isLastRanked(e)) || changed;
  // The case of e ranked further forward is left out, since a membership change does not move the
  // head; propagateHead covers it through decideLast().
  if (isLastRanked(e) && list->hasOtherRequiredUnranked(kSListNoElement)) changed |= decide(false);
  return changed;
}

bool SBoolLastListExpr::propagateHead() {
  bool changed = decideLast();
  if (model->conflict != nullptr) return changed;
  // The value may just have become known, so the rules that narrow the list run in the same
  // notification.
  return propagateResult() || changed;
}

// A membership change can create or remove the other required element that resultRules() looks
// for, so the rules are tried again.
bool SBoolLastListExpr::propagateUnranked() { return propagateResult(); }

bool SBoolLastListExpr::propagateResult() {
  bool changed = false;
  if (result->isAbsent()) {
    changed |= list->exclude(e);
  } else if (result->isPresent()) {
    changed |= list->require(e);
  }
  if (model->conflict != nullptr) return changed;
  return resultRules() || changed;
}

}  // namespace vorlan
