/*
 * Propagates three kinds of membership rule, over a constant array or over a collection variable.
 * For the array, finishConstruction filters an enumerated x once, while another x is squeezed
 * between two support ranks that computeSupport must set up before propagateIntegerRangeVar uses
 * them. The collection forms work in both directions: one callback carries a membership into a
 * presence or boolean, the other carries the variable's state back. They begin with the current
 * state in initialPropagation and then follow the listeners made in attach.
 */
#include "scheduling/constraints/intervals/SContainsCts.h"

#include <memory>
#include <type_traits>
#include <vector>

#include "scheduling/constraints/SConstants.h"
#include "scheduling/engine/variables/SCollectionMembership.h"
#include "scheduling/engine/variables/SIntegerEnumVar.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace contains_ct_detail {

using scollection::isExcluded;
using scollection::isRequired;
using scollection::subscribeMembership;
using scollection::universeOf;

}  // namespace contains_ct_detail

// --- an integer among the values of an array --------------------------------------------

SArrayContainsCt::SArrayContainsCt(SModel& owner, SConstantArray<long long>* a, SIntegerVar* operand)
    : SConstraint(owner), array(a), x(operand) {
  // The downcast rests on the kind test. A null enumVar is what later selects range propagation.
  if (x->kind() == SIntegerKind::Enumerated) enumVar = static_cast<SIntegerEnumVar*>(x);
  // valueAt reads sortedValues, so the sorted index must exist before the other methods run.
  array->prepareSortedIndex();
}

// k is a rank in ascending order, not a position in the array as it was given.
long long SArrayContainsCt::valueAt(std::int32_t k) const { return array->sortedValues[static_cast<std::size_t>(k)]; }

void SArrayContainsCt::finishConstruction() {
  if (enumVar == nullptr) return;
  // One merge of the domain's values with the sorted array values.
  const SEnumDomain& d = enumVar->domain();
  std::vector<std::int64_t> removed;
  const std::int32_t n = array->size();
  std::int32_t i = 0;
  // Both sequences ascend, so i never moves back. With sorted values 3, 3, 7, 9 and the domain 3,
  // 4, 7, the value 3 matches, 4 meets 7 at the cursor and is listed for removal, and 7 matches;
  // the second 3 is simply stepped over.
  for (std::int64_t v = d.min; v <= d.max; v = d.nextValue(v + 1)) {
    while (i < n && valueAt(i) < v) ++i;
    if (i >= n || valueAt(i) != v) removed.push_back(v);
    // Leaving here skips the step expression, which would ask for a value beyond the domain's
    // maximum.
    if (v == d.max) break;
  }
  if (!removed.empty()) enumVar->removeValueList(removed);
  setFlag(sflag::kInactive);
}

// With sorted values 3, 3, 7, 9 and x in 4..8, both positions become 2, the rank of 7. With x in
// 4..6 the low position is 2 and the high one 1: crossed positions mean that no array value lies
// in the range.
void SArrayContainsCt::computeSupport() {
  const std::int32_t n = array->size();
  const std::int64_t min = x->getMin();
  const std::int64_t max = x->getMax();
  for (std::int32_t k = 0; k < n; ++k) {
    if (valueAt(k) >= min) {
      supportLow = k;
      break;
    }
  }
  for (std::int32_t k = n - 1; k >= 0; --k) {
    if (valueAt(k) <= max) {
      supportHigh = k;
      break;
    }
  }
}

void SArrayContainsCt::restore() {
  // The reset must come first, since computeSupport leaves a position alone when it finds nothing
  // and a value from the abandoned branch would survive.
  supportLow = supportHigh = kNoSupport;
  computeSupport();
}

std::string SArrayContainsCt::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  return text + sObjectPrintPadding(*this) + "contains(" + array->print(false) + ", {" + x->print(false) + "})";
}

void SArrayContainsCt::attach() {
  // An enumerated x was filtered in finishConstruction, so it needs no listener.
  if (x->isFixed() || enumVar != nullptr) return;
  SListener* listener = model->addListener(std::make_unique<SListenerB0<SArrayContainsCt>>(
      this, &SArrayContainsCt::propagateIntegerRangeVar, "propagateIntegerRangeVar"));
  x->addPresenceListener(listener);
  x->addBoundsListener(listener);
  x->addLazyListener(listener);
  x->addFixedListener(listener);
}

void SArrayContainsCt::initialPropagation() {
  computeSupport();
  if (enumVar == nullptr) propagateIntegerRangeVar();
}

// Moves the two positions inward to x's present bounds, then tightens x to the array values found
// there. Crossed or exhausted positions are turned into kNoSupport, so that one test below handles
// each case without support.
bool SArrayContainsCt::propagateIntegerRangeVar() {
  if (supportLow != kNoSupport && supportHigh != kNoSupport) {
    if (supportLow <= supportHigh) {
      const std::int64_t min = x->getMin();
      const std::int64_t max = x->getMax();
      while (supportLow <= supportHigh && valueAt(supportLow) < min) ++supportLow;
      if (supportLow > supportHigh) {
        supportLow = supportHigh = kNoSupport;
      } else {
        std::int32_t p = supportHigh;
        while (p > supportLow && valueAt(p) > max) --p;
        // The walk down stops at supportLow even if that value is too large. With sorted values 3,
        // 7, 9 and x now in 4..6, p ends on 7 and supportHigh stays on 9; setMin(7) below then
        // contradicts the maximum of 6.
        if (valueAt(p) <= max) supportHigh = p;
      }
    } else {
      supportLow = supportHigh = kNoSupport;
    }
  }
  // With no array value left in its range, x can only be absent.
  if (supportLow == kNoSupport || supportHigh == kNoSupport) return x->setAbsent();
  // The two results are kept in variables so that a change of the minimum does not short-circuit
  // the call for the maximum.
  const bool low = x->setMin(valueAt(supportLow));
  const bool high = x->setMax(valueAt(supportHigh));
  return low || high;
}

// --- a membership mirrored by a presence ---------------------------------------------------

template <class C, class V>
SCollectionContainsPresenceCt<C, V>::SCollectionContainsPresenceCt(SModel& owner, C* c, std::uint32_t e, V* var)
    : SConstraint(owner), collection(c), element(e), v(var) {}

// The four combinations of collection and variable type get the codes 16 to 19, intervals first
// and sets before lists.
template <class C, class V>
int SCollectionContainsPresenceCt<C, V>::classCode() const {
  constexpr bool set = std::is_same_v<C, SSetVar>;
  if constexpr (std::is_same_v<V, SIntervalVar>) {
    return set ? 16 : 17;
  } else {
    return set ? 18 : 19;
  }
}

template <class C, class V>
std::string SCollectionContainsPresenceCt<C, V>::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  return text + sObjectPrintPadding(*this) + "contains(" + collection->print(false) + ", " + std::to_string(element) +
         ")" + " == p_" + v->print(false);
}

template <class C, class V>
void SCollectionContainsPresenceCt<C, V>::attach() {
  using T = SCollectionContainsPresenceCt<C, V>;
  SModel& m = *model;
  SListener* onCollection =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateCollection, "propagateCollection"));
  contains_ct_detail::subscribeMembership(*collection, onCollection);
  SListener* onVariable =
      m.addListener(std::make_unique<SListenerB0<T>>(this, &T::propagateVariable, "propagateVariable"));
  if (!v->isPresenceFixed()) v->addPresenceListener(onVariable);
  if (!v->isFixed()) v->addFixedListener(onVariable);
  // The lazy registration goes to the callback that narrows v, not to the one that reads it.
  v->addLazyListener(onCollection);
}

template <class C, class V>
void SCollectionContainsPresenceCt<C, V>::initialPropagation() {
  // The variable's side goes first, so that the membership read next already reflects it.
  propagateVariable();
  if (model->conflict == nullptr) propagateCollection();
}

template <class C, class V>
bool SCollectionContainsPresenceCt<C, V>::propagateCollection() {
  // The range test precedes the membership queries, which are thus asked only about elements of
  // the universe. An element outside it can never belong, so v must be absent.
  if (element >= contains_ct_detail::universeOf(*collection)) return v->setAbsent();
  if (contains_ct_detail::isExcluded(*collection, element)) return v->setAbsent();
  if (contains_ct_detail::isRequired(*collection, element)) return v->setPresent();
  return false;
}

template <class C, class V>
bool SCollectionContainsPresenceCt<C, V>::propagateVariable() {
  if (v->isAbsent()) return collection->exclude(element);
  if (v->isPresent()) return collection->require(element);
  return false;
}

template class SCollectionContainsPresenceCt<SSetVar, SIntervalVar>;
template class SCollectionContainsPresenceCt<SListVar, SIntervalVar>;
template class SCollectionContainsPresenceCt<SSetVar, SIntegerVar>;
template class SCollectionContainsPresenceCt<SListVar, SIntegerVar>;

// --- memberships mirrored by booleans -------------------------------------------------------

template <class C>
SCollectionContainsCt<C>::SCollectionContainsCt(SModel& owner, C* c, const std::vector<SIntegerVar*>& bs)
    : SConstraint(owner), collection(c), booleans(bs) {}

template <class C>
int SCollectionContainsCt<C>::classCode() const {
  return std::is_same_v<C, SSetVar> ? 20 : 21;
}

template <class C>
std::string SCollectionContainsCt<C>::print(bool verbose) const {
  std::string text = "c" + std::to_string(id);
  if (!verbose) return text;
  return text + sObjectPrintPadding(*this) + "contains(" + collection->print(false) + ", {" +
         joinObjects(asObjects(booleans), ", ") + "})";
}

template <class C>
void SCollectionContainsCt<C>::attach() {
  using T = SCollectionContainsCt<C>;
  SModel& m = *model;
  SListener* onCollection = m.addListener(
      std::make_unique<SListenerV0<T>>(this, &T::propagateCollectionPresence, "propagateCollectionPresence"));
  contains_ct_detail::subscribeMembership(*collection, onCollection);
  for (std::size_t i = 0; i < booleans.size(); ++i) {
    SIntegerVar* b = booleans[i];
    // A boolean fixed by now is handled by the scan in initialPropagation. For the others the
    // index i travels with the listener, as it doubles as the element number.
    if (b->isFixed()) continue;
    SListener* onBoolean = m.addListener(std::make_unique<SListenerV2<T, SIntegerVar*, unsigned>>(
        this, &T::propagateInteger, "propagateInteger", b, static_cast<unsigned>(i)));
    b->addBoundsListener(onBoolean);
    b->addFixedListener(onBoolean);
  }
}

// The collection's state is consulted before the boolean. If an element is required while its
// boolean is at most 0, setMin(1) brings the contradiction out on the boolean.
template <class C>
void SCollectionContainsCt<C>::initialPropagation() {
  const std::uint32_t n = contains_ct_detail::universeOf(*collection);
  for (std::size_t i = 0; i < booleans.size() && model->conflict == nullptr; ++i) {
    const auto e = static_cast<std::uint32_t>(i);
    SIntegerVar* b = booleans[i];
    if (e >= n) {
      // An element outside the universe never belongs to the collection.
      b->setMax(0);
    } else if (contains_ct_detail::isRequired(*collection, e)) {
      b->setMin(1);
    } else if (contains_ct_detail::isExcluded(*collection, e)) {
      b->setMax(0);
    } else if (b->getMin() >= 1) {
      collection->require(e);
    } else if (b->getMax() <= 0) {
      collection->exclude(e);
    }
  }
}

template <class C>
void SCollectionContainsCt<C>::propagateCollectionPresence() {
  for (std::uint32_t e : collection->excludedDelta) {
    // The collection may range over more elements than there are booleans; those without one are
    // not constrained here.
    if (e < booleans.size()) booleans[e]->setMax(0);
  }
  for (std::uint32_t e : collection->requiredDelta) {
    if (e < booleans.size()) booleans[e]->setMin(1);
  }
}

template <class C>
void SCollectionContainsCt<C>::propagateInteger(SIntegerVar* b, unsigned i) {
  // An absent boolean has no value to mirror, so its bounds say nothing about the element.
  if (b->isAbsent()) return;
  if (b->getMin() >= 1) {
    collection->require(i);
  } else if (b->getMax() <= 0) {
    collection->exclude(i);
  }
}

template class SCollectionContainsCt<SSetVar>;
template class SCollectionContainsCt<SListVar>;

}  // namespace vorlan
