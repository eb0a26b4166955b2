// List variables: requests, the notification and its propagation of
// candidates and chains, save and restore, print.
#include "scheduling/engine/variables/SListVar.h"

#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerCountExpr.h"

namespace vorlan {

// The saved domain is initialised as well, so a restore before the first save returns to the full
// domain with n candidates.
SListVar::SListVar(SModel& owner, std::uint32_t n) : SVar(owner) {
  domain.init(n);
  savedDomain.init(n);
  setFlag(kConstructed);
}

SListVar* SModel::createListVar(std::uint32_t n) {
  SListVar* var = registerObject<SListVar>(n);
  var->setFlag(sflag::kListed);
  // The index is taken before the push, so it equals the variable's place in listVars.
  var->listIndex = static_cast<std::uint32_t>(listVars.size());
  listVars.push_back(var);
  return var;
}

// --- framework -----------------------------------------------------------------

void SListVar::releaseListeners() {
  for (SListenerList* list : {&headListeners, &presenceListeners, &changeListeners, &nextListeners,
                              &lazyHeadListeners, &lazyPresenceListeners, &lazyNextListeners}) {
    releaseListenerList(*list);
  }
}

void SListVar::save() {
  savedDomain = domain;
  // Only the copy is compacted: nextDelta may still hold chain indices that refer to the slots of
  // the current domain.
  savedDomain.chains.compact();
}

// Requests and deltas are dropped with the domain, since they were recorded against the state
// being abandoned and would otherwise be applied to the restored one.
void SListVar::restore() {
  domain = savedDomain;
  domain.chains.compact();
  pending.clear();
  headDelta.clear();
  requiredDelta.clear();
  excludedDelta.clear();
  nextDelta.clear();
  clearFlag(sflag::kFailed);
  changed = 0;
}

std::string SListVar::print(bool verbose) const {
  std::string text = "v" + std::to_string(id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this);
  text += "e" + std::to_string(listIndex) + " list(" + domain.toString() + ")";
  return text;
}

// The list is settled once each element is either ranked in the head or absent.
bool SListVar::isFixed() const { return domain.candidateCount() == 0 && domain.restCount() == 0; }

// Requests made during the variable's own notification are only recorded, so the variable has to
// be queued here for them to be applied.
void SListVar::commitSelfUpdates() {
  if (!pending.empty()) enqueue();
}

// Applies the recorded requests first, then lets the chains react to the new state, and calls
// listeners only if the model has no conflict. The deltas are cleared last because they decide
// which lists are called; they are cleared after a conflict too, so nothing is carried into the
// next round.
void SListVar::notify() {
  applyPendingChanges();
  if (domain.chains.hasChains()) {
    if (!nextDelta.empty()) propagateChains();
    if (!headDelta.empty()) checkHeadChains();
  }
  if (model->conflict == nullptr) {
    const bool presence = !requiredDelta.empty() || !excludedDelta.empty();
    if (model->isLazyMode()) {
      if (presence) callListeners(lazyPresenceListeners);
      if (!headDelta.empty()) callListeners(lazyHeadListeners);
      if (!nextDelta.empty()) callListeners(lazyNextListeners);
    } else {
      if (presence) callListeners(presenceListeners);
      if (!headDelta.empty()) callListeners(headListeners);
      if (!nextDelta.empty()) callListeners(nextListeners);
      if (changed != 0) callListeners(changeListeners);
    }
  }
  headDelta.clear();
  requiredDelta.clear();
  excludedDelta.clear();
  nextDelta.clear();
  changed = 0;
}

// --- requests ------------------------------------------------------------------

void SListVar::raiseConflict() noexcept {
  ++conflicts_;
  fail();
}

// For head requests, other holds the predecessor the caller had in mind. When the request is
// applied, this shows whether the head has grown in between.
void SListVar::record(std::uint8_t kind, std::uint32_t element, std::uint32_t other) {
  pending.push_back(SListChange{kind, element, other});
  if (!isNotifying()) enqueue();
}

// Without a predecessor the place is 0, the front of the list.
std::uint32_t SListVar::placeAfter(std::uint32_t p) const noexcept {
  return p == kSListNoElement ? 0 : domain.position(p) + 1;
}

// Returns true for a conflict as well as for a recorded request. The domain itself does not change
// until the notification.
bool SListVar::appendHead(std::uint32_t e) {
  if (!domain.isCandidate(e)) {
    raiseConflict();
    return true;
  }
  record(SListChange::kAppendHead, e, domain.last());
  return true;
}

bool SListVar::appendHeadSequence(const std::vector<std::uint32_t>& v) {
  // An empty sequence asks nothing (and has no first element to check).
  if (v.empty()) return false;
  if (!domain.isCandidate(v[0])) {
    raiseConflict();
    return true;
  }
  // Record everything before enqueueing, so that the fix-point never sees
  // only part of the sequence.
  const bool wasNotifying = isNotifying();
  // Each element names the one before it as predecessor: 4 7 2 on a head ending in 9 records 4
  // after 9, 7 after 4 and 2 after 7. Only the first can be checked now; the others are tested
  // when applied.
  pending.push_back(SListChange{SListChange::kAppendHead, v[0], domain.last()});
  for (std::size_t i = 1; i < v.size(); ++i) pending.push_back(SListChange{SListChange::kAppendHead, v[i], v[i - 1]});
  if (!wasNotifying) enqueue();
  return true;
}

bool SListVar::removeCandidate(std::uint32_t e) {
  if (domain.isExcluded(e) || domain.isInRest(e)) return false;
  if (domain.isRanked(e)) {
    raiseConflict();
    return true;
  }
  record(SListChange::kRemoveCandidate, e, domain.last());
  return true;
}

// Asks that e does not take the place right after p. With head 3 6 8 and p = 3 that place is 1: e
// = 6 conflicts, while e = 8 at place 2 already complies. If p is still unranked, a ranked e
// conflicts and any other is recorded until the notification.
bool SListVar::removeCandidateAfter(std::uint32_t e, std::uint32_t p) {
  if (domain.isExcluded(e)) return false;
  if (domain.isLast(p)) return removeCandidate(e);
  if (p != kSListNoElement && !domain.isRanked(p)) {
    if (domain.isRanked(e)) {
      raiseConflict();
      return true;
    }
    record(SListChange::kRemoveCandidate, e, p);
    return true;
  }
  if (domain.isRanked(e) && domain.position(e) <= placeAfter(p)) {
    raiseConflict();
    return true;
  }
  return false;
}

bool SListVar::require(std::uint32_t e) {
  if (domain.isRequired(e)) return false;
  if (domain.isExcluded(e)) {
    raiseConflict();
    return true;
  }
  record(SListChange::kRequire, e, domain.last());
  return true;
}

bool SListVar::exclude(std::uint32_t e) {
  if (domain.isExcluded(e)) return false;
  if (domain.isRequired(e)) {
    raiseConflict();
    return true;
  }
  record(SListChange::kExclude, e, domain.last());
  return true;
}

// Asks that b comes right after a. An impossible pair is a conflict only if one of the two is
// required; when both are optional the request is still recorded, because the contradiction can be
// met by leaving them out.
bool SListVar::requireOrder(std::uint32_t a, std::uint32_t b) {
  if (domain.isSuccessor(a, b)) return false;
  if (domain.isExcluded(a) && domain.isExcluded(b)) return false;
  if ((domain.isRequired(a) || domain.isRequired(b)) && !domain.canSucceed(a, b)) {
    raiseConflict();
    return true;
  }
  record(SListChange::kSuccessor, a, b);
  return true;
}

// Asks that a does not come right after b, so the arguments run opposite to those of requireOrder.
// Nothing is left to ask when the two are equal or one is excluded.
bool SListVar::forbidSuccessor(std::uint32_t a, std::uint32_t b) {
  if (a == b || domain.isExcluded(a) || domain.isExcluded(b)) return false;
  if (domain.isRanked(b)) {
    // b's successor place is decided, or is the next one to decide.
    if (domain.isLast(b)) return domain.isCandidate(a) && removeCandidate(a);
    if (domain.isRanked(a) && domain.position(a) == domain.position(b) + 1) {
      raiseConflict();
      return true;
    }
    return false;
  }
  if (domain.isForbiddenSuccessor(b, a)) return false;
  // A chain already puts a right after b, so if either is required the request cannot be met.
  if (domain.isSuccessor(b, a) && (domain.isRequired(a) || domain.isRequired(b))) {
    raiseConflict();
    return true;
  }
  record(SListChange::kForbidSuccessor, a, b);
  return true;
}

// --- queries -------------------------------------------------------------------

bool SListVar::hasOtherRequiredUnranked(std::uint32_t v) const noexcept {
  const BlockPartition& b = domain.blocks;
  // Candidates and rest are neighbouring blocks, so one walk covers the elements that are neither
  // ranked nor absent.
  for (std::uint32_t p = b.blockStart(SListDomain::kCandidates); p < b.blockEnd(SListDomain::kRest); ++p) {
    const std::uint32_t e = b.elements[p];
    if (e != v && domain.isRequired(e)) return true;
  }
  return false;
}

// Looks at requests recorded but not yet applied, which the domain does not show.
bool SListVar::hasPendingHeadChange() const noexcept {
  for (const SListChange& change : pending) {
    if (change.kind == SListChange::kAppendHead || change.kind == SListChange::kRemoveCandidate) return true;
  }
  return false;
}

SIntegerVar* SListVar::countVar() {
  // The expression is built once; later calls return the cached variable.
  if (sizeVar != nullptr) return sizeVar;
  SModel& m = *model;
  // The expression narrows its result to [requiredCount, n - absent] when
  // built; addExpression lists it among the constraints.
  auto* expression = m.create<SIntegerCountExpr<SListVar>>(this);
  ++userCount;
  sizeVar = static_cast<SIntegerVar*>(m.addExpression(expression));
  return sizeVar;
}

// --- apply level ---------------------------------------------------------------

void SListVar::flagRequired(std::uint32_t e) {
  domain.required[e] = 1;
  ++domain.requiredCount;
  requiredDelta.push_back(e);
  changed = 1;
}

// The block and the flag must change together. Whether e is required is not tested here, so the
// callers do that first.
void SListVar::moveToAbsent(std::uint32_t e) {
  domain.blocks.moveToBlock(e, SListDomain::kAbsent);
  domain.excluded[e] = 1;
  excludedDelta.push_back(e);
  changed = 1;
}

void SListVar::requireNow(std::uint32_t e) {
  if (domain.isExcluded(e)) {
    raiseConflict();
    return;
  }
  if (domain.isRequired(e)) return;
  flagRequired(e);
}

void SListVar::excludeNow(std::uint32_t e) {
  if (domain.isRequired(e)) {
    raiseConflict();
    return;
  }
  if (domain.isExcluded(e)) return;
  moveToAbsent(e);
}

// The elements of a chain share one fate: in a chain 3 5 8, requiring 5 requires 3 and 8 too. The
// caller must know that e is in a chain.
void SListVar::requireChain(std::uint32_t e) {
  const auto c = static_cast<std::size_t>(domain.chains.chainOf(e));
  // Copy: requiring changes nothing in the chains, but stay independent of
  // the record's storage.
  const std::vector<std::uint32_t> elements = domain.chains.chains[c].elements;
  for (const std::uint32_t x : elements) requireNow(x);
}

void SListVar::excludeChain(std::uint32_t e) {
  const auto c = static_cast<std::uint32_t>(domain.chains.chainOf(e));
  const std::vector<std::uint32_t> elements = domain.chains.chains[c].elements;
  for (const std::uint32_t x : elements) excludeNow(x);
  // Absent elements need no order among themselves, so the chain is given up once they are out.
  domain.chains.dissolve(c);
}

void SListVar::applyAppendHead(std::uint32_t e, std::uint32_t p) {
  // The head has moved on since the request, which is fine only if e itself took the place asked
  // for. If 3 and then 5 were both requested for an empty list, 3 takes place 0 and 5 raises a
  // conflict, while a repeated request for 3 passes.
  if (!domain.isLast(p)) {
    if (!(domain.isRanked(e) && domain.position(e) == placeAfter(p))) raiseConflict();
    return;
  }
  if (!domain.isCandidate(e)) {
    raiseConflict();
    return;
  }
  BlockPartition& b = domain.blocks;
  b.moveToBlock(e, SListDomain::kHead);
  headDelta.push_back(e);
  // Every element of the rest may come right after the new last one,
  // except those forbidden there.
  b.setBlockStart(SListDomain::kRest, b.blockStart(SListDomain::kAbsent));
  for (const auto& [pred, s] : domain.forbiddenSuccessors) {
    if (pred == e && domain.isCandidate(s)) b.moveToBlock(s, SListDomain::kRest);
  }
  changed = 1;
  // The new element must be counted as required before the check below, which compares
  // requiredCount with the head size. With head 4 6 and 9 still required the test reads 2 < 3;
  // with 6 uncounted it would read 2 < 2 and miss the forced step.
  requireNow(e);
  checkCandidates();
}

void SListVar::applyRemoveCandidate(std::uint32_t e, std::uint32_t p) {
  // The place after p is already decided, so e only conflicts if it was ranked at that place or
  // earlier; otherwise the request is met.
  if (!domain.isLast(p)) {
    if (domain.isRanked(e) && domain.position(e) <= placeAfter(p)) raiseConflict();
    return;
  }
  if (!domain.isCandidate(e)) return;
  // The rest holds elements barred from the next place only; they become candidates again when the
  // head grows.
  domain.blocks.moveToBlock(e, SListDomain::kRest);
  changed = 1;
  checkCandidates();
}

void SListVar::applyForbidSuccessor(std::uint32_t a, std::uint32_t b) {
  if (domain.isExcluded(a) || domain.isExcluded(b)) return;
  if (domain.isRanked(b)) {
    // b was ranked since the request: settle it as the request would now.
    if (domain.isLast(b)) {
      applyRemoveCandidate(a, b);
    } else if (domain.isRanked(a) && domain.position(a) == domain.position(b) + 1) {
      raiseConflict();
    }
    return;
  }
  if (domain.isForbiddenSuccessor(b, a)) return;
  // The pair is kept for later: it takes effect when b is appended and a is moved out of the
  // candidates.
  domain.forbiddenSuccessors.emplace_back(b, a);
  // A chain that puts a right after b can only stay out of the list.
  if (domain.isSuccessor(b, a)) {
    const auto c = static_cast<std::uint32_t>(domain.chains.chainOf(b));
    domain.chains.chains[c].absent = 1;
    nextDelta.push_back(c);
  }
}

// Draws the consequences of few candidates. A single one is forced when it is required, or when
// the head is shorter than the number of required elements, since something must then follow. With
// none left the list ends here, so the rest is excluded, and a required element in it raises a
// conflict.
void SListVar::checkCandidates() {
  const std::uint32_t count = domain.candidateCount();
  const BlockPartition& b = domain.blocks;
  if (count == 1) {
    const std::uint32_t c = b.elements[b.blockStart(SListDomain::kCandidates)];
    if (domain.isRequired(c) || static_cast<std::int32_t>(domain.headSize()) < domain.requiredCount) appendHead(c);
  } else if (count == 0) {
    // Requests leave the blocks as they are: the walk is stable.
    for (std::uint32_t p = b.blockStart(SListDomain::kRest); p < b.blockEnd(SListDomain::kRest); ++p) {
      exclude(b.elements[p]);
    }
  }
}

// A conflict does not stop the walk, and each request is tested again, because earlier ones in the
// same walk may have changed the domain since it was recorded.
void SListVar::applyPendingChanges() {
  // By index: checkCandidates appends requests that are walked too.
  for (std::size_t i = 0; i < pending.size(); ++i) {
    // A copy, since the steps below can append to pending and move its storage, which would leave
    // a reference dangling.
    const SListChange change = pending[i];
    const std::uint32_t e = change.element;
    switch (change.kind) {
      case SListChange::kAppendHead:
        applyAppendHead(e, change.other);
        break;
      case SListChange::kRemoveCandidate:
        applyRemoveCandidate(e, change.other);
        break;
      case SListChange::kForbidSuccessor:
        applyForbidSuccessor(e, change.other);
        break;
      case SListChange::kExclude:
        if (domain.isExcluded(e)) break;
        if (domain.isRequired(e)) {
          raiseConflict();
          break;
        }
        // Leaving out one element of a chain leaves out the whole chain.
        if (domain.chains.chainOf(e) >= 0) {
          excludeChain(e);
        } else {
          moveToAbsent(e);
        }
        checkCandidates();
        break;
      case SListChange::kRequire:
        if (domain.isExcluded(e)) {
          raiseConflict();
          break;
        }
        if (domain.isRequired(e)) break;
        if (domain.chains.chainOf(e) >= 0) {
          requireChain(e);
        } else {
          flagRequired(e);
        }
        checkCandidates();
        break;
      case SListChange::kSuccessor: {
        const std::uint32_t c = domain.chains.addSuccessor(e, change.other);
        // Covers a pair forbidden before the chain was made; applyForbidSuccessor handles the
        // opposite order of events.
        if (domain.isForbiddenSuccessor(e, change.other)) domain.chains.chains[c].absent = 1;
        nextDelta.push_back(c);
        break;
      }
      default:
        break;
    }
  }
  pending.clear();
}

}  // namespace vorlan
