/*
 * Links an enumerated result R to 0/1 members or to the order of a list. In the find form R is the
 * value of the first true member and is absent when none is true; in the index-of form R is the
 * position of one element and is absent when the list excludes it. Constructors settle the initial
 * values and presence, attach subscribes the listeners, and initialPropagation makes one full pass
 * in both directions. Later steps narrow R from the members or the list, and those from R,
 * stopping once the model holds a conflict.
 */
#include "scheduling/expressions/integer/SIntegerFindExpr.h"

#include <algorithm>
#include <memory>

#include "scheduling/engine/variables/SEnumDomain.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace sfindexpr {

// The result's values: exactly the values, checked (ascending, span within
// 32 bits) before anything is created.
SEnumDomain resultDomain(const std::vector<std::int64_t>& values) {
  if (values.empty()) return SEnumDomain();
  // Repeats are allowed: [2, 5, 5, 9] passes, and several members may then share the value 5.
  if (!std::is_sorted(values.begin(), values.end())) throw SError("The values of a find are not ascending.");
  // Called only for its throw; the span itself is not needed here.
  static_cast<void>(SIntegerFindExpr::checkedSpan(values));
  return SEnumDomain(values);
}

}  // namespace sfindexpr

// Needs ascending input, as only the two ends are read. The subtraction is unsigned so that ends
// of opposite sign cannot overflow: -3 and 4 wrap to the distance 7. A distance of 2^32 - 1 is
// still accepted, 2^32 throws.
std::uint32_t SIntegerFindExpr::checkedSpan(const std::vector<std::int64_t>& ascending) {
  if (ascending.empty()) return 0;
  const std::uint64_t span =
      static_cast<std::uint64_t>(ascending.back()) - static_cast<std::uint64_t>(ascending.front());
  if (span > 0xFFFFFFFFULL) throw SError("The values of a find span more than 2^32 positions.");
  return static_cast<std::uint32_t>(span);
}

SIntegerFindExpr::SIntegerFindExpr(SModel& model, const std::vector<SIntegerVar*>& members_,
                                   const std::vector<std::int64_t>& values, bool alternative_)
    : SIntegerEnumExpr(model, sfindexpr::resultDomain(values)),
      members(members_),
      valueIndex(SValuePositions::withRepeats(values)) {
  alternative = alternative_ ? 1 : 0;
  // Without members nothing can be true, so R is absent; this test comes first and therefore also
  // decides for an alternative over no members.
  if (members.empty()) {
    result->setAbsent();
  } else if (alternative_) {
    result->setPresent();
  }
}


std::string SIntegerFindExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  text += " = find([";
  for (std::size_t i = 0; i < members.size(); ++i) text += (i > 0 ? ", " : "") + members[i]->print(false);
  text += "], [";
  for (std::size_t i = 0; i < valueIndex.values.size(); ++i) {
    text += (i > 0 ? ", " : "") + std::to_string(valueIndex.values[i]);
  }
  text += "]";
  if (isAlternative()) text += ", alternative";
  return text + ")";
}

// Each side gets the other side's step as its lazy listener: R pulls from all the members, a
// member pulls from R's range step.
void SIntegerFindExpr::attach() {
  if (members.empty()) return;
  using T = SIntegerFindExpr;
  SModel& m = *model;
  SListener* range = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResultRange, "propagateResultRange"));
  SListener* pull = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::pullResult, "pullResult"));
  result->addPresenceListener(range);
  result->addFixedListener(range);
  result->addLazyListener(pull);
  if (isAlternative()) {
    SListener* domain =
        m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResultDomain, "propagateResultDomain"));
    // In an alternative a true member fixes R, so any value R loses, even an inner one, falsifies
    // its members.
    result->addDomainListener(domain);
  } else {
    // Here only the bounds matter. With values [2, 5, 9], R losing 5 does not make the second
    // member false: it may be true as long as the first one is.
    result->addBoundsListener(range);
  }
  for (std::size_t i = 0; i < members.size(); ++i) {
    SIntegerVar* b = members[i];
    SListener* onMember = m.addListener(std::make_unique<SListenerB2<T, SIntegerVar*, unsigned int>>(
        this, &T::propagateMember, "propagateMember", b, static_cast<unsigned int>(i)));
    if (!b->isPresenceFixed()) b->addPresenceListener(onMember);
    // A member already present and true can tell R nothing new later; initialPropagation has its
    // effect on R covered.
    if (!(b->isPresent() && b->getMin() == 1)) {
      b->addBoundsListener(onMember);
      b->addFixedListener(onMember);
    }
    b->addLazyListener(range);
  }
}

// Only the maximum moves, presence is left to the setter: an optional member already at 1 is
// emptied and becomes absent, which counts as not true, while a present one fails.
bool SIntegerFindExpr::makeFalse(std::size_t i) { return members[i]->setMax(0); }

bool SIntegerFindExpr::makeTrue(std::size_t i) {
  bool changed = members[i]->setPresent();
  changed |= members[i]->setMin(1);
  return changed;
}

// The step from one member to R, shared by the member listener, the pull and the initial pass. An
// undecided member, or a true one whose presence is open, changes nothing.
bool SIntegerFindExpr::memberStep(std::size_t i) {
  const SIntegerVar* b = members[i];
  if (b->isAbsent() || b->getMax() == 0) {
    // R loses v_i once no member holding v_i can be true.
    const std::int64_t v = valueOf(i);
    for (std::size_t k = valueIndex.positionOf(v); k < members.size() && valueOf(k) == v; ++k) {
      if (!members[k]->isAbsent() && members[k]->getMax() != 0) return false;
    }
    return result->removeValue(v);
  }
  if (b->isPresent() && b->getMin() == 1) {
    bool changed = result->setPresent();
    if (isAlternative()) {
      changed |= result->setRange(valueOf(i), valueOf(i));
    } else {
      // The first true member is at i or before it, and the values ascend, so R is at most v_i.
      // With [2, 5, 5, 9] and the third member true, R <= 5 while 2 stays possible.
      changed |= result->setMax(valueOf(i));
    }
    return changed;
  }
  return false;
}

bool SIntegerFindExpr::propagateMember(SIntegerVar* /*b*/, unsigned int i) {
  const bool changed = memberStep(i);
  if (model->conflict != nullptr) return changed;
  // A true member with a value below R's minimum would pull R under that minimum, so it has to be
  // false; with R absent no member may be true.
  if (result->isAbsent() || valueOf(i) < result->getMin()) makeFalse(i);
  return changed;
}

bool SIntegerFindExpr::pullResult() {
  bool changed = false;
  for (std::size_t i = 0; i < members.size() && model->conflict == nullptr; ++i) changed |= memberStep(i);
  return changed;
}

// Works on the half-open range [lo, hi) and does nothing when lo >= hi.
bool SIntegerFindExpr::falsifyPositions(std::size_t lo, std::size_t hi) {
  bool changed = false;
  for (std::size_t i = lo; i < hi && model->conflict == nullptr; ++i) changed |= makeFalse(i);
  return changed;
}

bool SIntegerFindExpr::falsifyValue(std::int64_t v) {
  bool changed = false;
  for (std::size_t i = valueIndex.positionOf(v); i < members.size() && valueOf(i) == v; ++i) {
    if (model->conflict != nullptr) break;
    changed |= makeFalse(i);
  }
  return changed;
}

// The position of the first member whose value is at least R's minimum.
// R's minimum is always one of the values.
bool SIntegerFindExpr::propagateResultRange() {
  const std::size_t n = members.size();
  bool changed = false;
  if (result->isAbsent()) {
    changed = falsifyPositions(0, n);
  } else {
    std::size_t lo = 0;
    bool scan = true;
    if (!model->isPullFirst()) {
      if (!result->minChanged()) {
        scan = false;
      } else if (!result->wasAbsent()) {
        // Members below the previous minimum were handled when that minimum was set. With [2, 5,
        // 5, 9] and the minimum going from 5 to 9, only positions 1 and 2 are visited. If R was
        // absent before, or in pull-first mode, the scan starts at 0.
        lo = std::min<std::size_t>(valueIndex.positionOf(result->getLastMin()), n);
      }
    }
    if (scan) changed = falsifyPositions(lo, std::min<std::size_t>(valueIndex.positionOf(result->getMin()), n));
  }
  if (model->conflict != nullptr) return changed;
  // The call stands left of the || so that it runs even when something has already changed.
  return propagateFixedResult() || changed;
}

// Registered only for an alternative with at least one member, which the reads of front and back
// below rely on.
bool SIntegerFindExpr::propagateResultDomain() {
  bool changed = false;
  const std::vector<std::int64_t> removed = result->removedValues().values();
  for (std::int64_t v : removed) {
    if (model->conflict != nullptr) return changed;
    // Values outside the ones of the members never were R's.
    if (v < valueIndex.values.front() || v > valueIndex.values.back()) continue;
    if (!std::binary_search(valueIndex.values.begin(), valueIndex.values.end(), v)) continue;
    changed |= falsifyValue(v);
  }
  if (model->conflict != nullptr) return changed;
  return propagateFixedResult() || changed;
}

// A present fixed R tells which member is the first true one when a single
// member holds that value; equal values leave it open.
bool SIntegerFindExpr::propagateFixedResult() {
  if (!result->isPresent() || result->getMin() != result->getMax()) return false;
  const std::int64_t v = result->getMin();
  const std::size_t i = valueIndex.positionOf(v);
  if (i >= members.size() || valueOf(i) != v) return false;
  // Equal values are adjacent and i is the first of them, so looking at the next position is
  // enough. With [2, 5, 5, 9], R = 9 makes the last member true and R = 5 decides nothing.
  if (i + 1 < members.size() && valueOf(i + 1) == v) return false;
  return makeTrue(i);
}

void SIntegerFindExpr::initialPropagation() {
  const std::size_t n = members.size();
  if (n == 0) return;
  // Members go first, so that the steps from R below work with the values and presence they leave.
  for (std::size_t i = 0; i < n && model->conflict == nullptr; ++i) memberStep(i);
  if (model->conflict != nullptr) return;
  if (isAlternative()) {
    for (std::size_t i = 0; i < n && model->conflict == nullptr; ++i) {
      if (result->isAbsent() || !result->domain().contains(valueOf(i))) makeFalse(i);
    }
  } else {
    const std::size_t hi = result->isAbsent() ? n : std::min<std::size_t>(valueIndex.positionOf(result->getMin()), n);
    falsifyPositions(0, hi);
  }
  if (model->conflict == nullptr) propagateFixedResult();
}

}  // namespace vorlan

namespace vorlan {

// R starts over every position 0 to n - 1 of a domain of n elements; membership already decided in
// the list settles R's presence at once.
SIntegerIndexOfListExpr::SIntegerIndexOfListExpr(SModel& model, SListVar* list_, std::uint32_t element_)
    : SIntegerEnumExpr(model, SEnumDomain::range(0, static_cast<std::int64_t>(list_->domain.size()) - 1)),
      list(list_),
      count(nullptr),
      element(element_) {
  ++list->userCount;
  ++list->orderUserCount;
  count = list->countVar();
  if (list->domain.isExcluded(element)) {
    result->setAbsent();
  } else if (list->domain.isRequired(element)) {
    result->setPresent();
  }
}

std::string SIntegerIndexOfListExpr::print(bool verbose) const {
  std::string text = exprPrintHead(*this, *result, verbose);
  if (!verbose) return text;
  return text + " = indexOf(" + list->print(false) + ", " + std::to_string(element) + ")";
}

void SIntegerIndexOfListExpr::attach() {
  using T = SIntegerIndexOfListExpr;
  SModel& m = *model;
  SListener* head = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateHead, "propagateHead"));
  SListener* presence =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagatePresence, "propagatePresence"));
  SListener* unranked =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateUnranked, "propagateUnranked"));
  SListener* onResult = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateResult, "propagateResult"));
  SListener* onCount = m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateCount, "propagateCount"));
  list->headListeners.push_back(head);
  list->presenceListeners.push_back(presence);
  list->changeListeners.push_back(unranked);
  result->addPresenceListener(onResult);
  result->addDomainListener(onResult);
  count->addBoundsListener(onCount);
  list->lazyHeadListeners.push_back(head);
  list->lazyPresenceListeners.push_back(presence);
  result->addFixedListener(onResult);
}

// A ranked element has its final position. Any other can only come after the head: with three
// elements ranked, its index is at least 3.
bool SIntegerIndexOfListExpr::propagateHead() {
  const SListDomain& d = list->domain;
  if (d.isRanked(element)) {
    const auto p = static_cast<std::int64_t>(d.position(element));
    return result->setRange(p, p);
  }
  return result->setMin(static_cast<std::int64_t>(d.headSize()));
}

bool SIntegerIndexOfListExpr::propagatePresence() {
  const SListDomain& d = list->domain;
  if (d.isExcluded(element)) return result->setAbsent();
  bool changed = false;
  if (d.isRequired(element)) changed |= result->setPresent();
  if (model->conflict != nullptr) return changed;
  // Excluded elements sit from the start of the absent block on, so that start counts those still
  // possible. With 5 elements and 2 excluded, the count is at most 3 and R at most 2.
  changed |= count->setMax(static_cast<std::int64_t>(d.blocks.blockStart(SListDomain::kAbsent)));
  if (model->conflict != nullptr) return changed;
  return result->setMax(count->getMax() - 1) || changed;
}

bool SIntegerIndexOfListExpr::propagateUnranked() {
  const SListDomain& d = list->domain;
  const std::uint32_t p = d.position(element);
  bool changed = false;
  // An element in the rest block is possible but no candidate for the next head slot, so its index
  // lies beyond headSize. With a head of 2 it is at least 3.
  if (d.blocks.blockStart(SListDomain::kRest) <= p && p < d.blocks.blockStart(SListDomain::kAbsent)) {
    changed = result->setMin(static_cast<std::int64_t>(d.headSize()) + 1);
  }
  if (model->conflict != nullptr) return changed;
  // R's step follows because the list change can let R's bounds decide something even when R
  // itself did not move.
  return propagateResult() || changed;
}

bool SIntegerIndexOfListExpr::propagateResult() {
  const SListDomain& d = list->domain;
  if (result->isAbsent()) return list->exclude(element);
  bool changed = false;
  const bool ranked = d.isRanked(element);
  if (result->isPresent()) {
    changed |= list->require(element);
    // An element at index k needs a list of at least k + 1 elements.
    if (!ranked) changed |= count->setMin(result->getMin() + 1);
    if (model->conflict != nullptr) return changed;
  }
  const auto h = static_cast<std::int64_t>(d.headSize());
  // No list that is still possible is long enough to reach R's smallest index.
  if (result->getMin() > count->getMax() - 1) return list->exclude(element) || changed;
  // Slot h is the next to be filled. With h = 2 and R >= 3 the element cannot take it but may come
  // later, so it only stops being a candidate.
  if (result->getMin() > h) return list->removeCandidate(element) || changed;
  if (ranked) return changed;
  // Slots below h are taken by others. With h = 2, R <= 1 leaves no place, so the element is
  // excluded; R <= 2 with R present leaves only slot 2, so it is appended to the head.
  if (result->getMax() < h) return list->exclude(element) || changed;
  if (result->getMax() == h && result->isPresent()) changed |= list->appendHead(element);
  return changed;
}

bool SIntegerIndexOfListExpr::propagateCount() { return result->setMax(count->getMax() - 1); }

void SIntegerIndexOfListExpr::initialPropagation() {
  // A reference to the live domain: the tests after require and exclude see what those calls
  // changed.
  const SListDomain& d = list->domain;
  if (d.isExcluded(element)) {
    result->setAbsent();
    return;
  }
  if (d.isRequired(element)) result->setPresent();
  if (model->conflict != nullptr) return;
  if (result->isAbsent()) {
    list->exclude(element);
    return;
  }
  if (result->isPresent()) list->require(element);
  if (model->conflict != nullptr) return;
  if (d.isRanked(element)) {
    const auto p = static_cast<std::int64_t>(d.position(element));
    result->setRange(p, p);
  } else if (!d.isExcluded(element)) {
    result->setMin(static_cast<std::int64_t>(d.headSize()));
    if (model->conflict == nullptr) {
      result->setMax(static_cast<std::int64_t>(d.blocks.blockStart(SListDomain::kAbsent)) - 1);
    }
  }
  // Ends with the rest-block bound and, through it, the step from R back to the list and the
  // count.
  if (model->conflict == nullptr) propagateUnranked();
}

}  // namespace vorlan
