/*
 * Posts and propagates the cover, partition and disjoint rules over a group of set or list
 * variables. A factory at the end checks the group, creates the constraint and adds it to the
 * model. From then on initialPropagation looks at the elements in full, while propagatePresence
 * reads just the deltas of the collection that was notified. Cover and partition share the
 * per-element candidate counts, which initialPropagation must fill before a notification can have
 * an effect.
 */
#include "scheduling/constraints/intervals/SCollectionPartitionCts.h"

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "scheduling/engine/variables/SCollectionMembership.h"
#include "scheduling/engine/SError.h"
#include "scheduling/engine/variables/SListVar.h"
#include "scheduling/engine/SListeners.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/engine/variables/SSetVar.h"
#include "scheduling/expressions/SExprSupport.h"

namespace vorlan {

namespace collection_group_detail {

using scollection::isExcluded;
using scollection::isRequired;
using scollection::subscribeMembership;
using scollection::universeOf;

// The choice is made at compile time, and any type other than SSetVar gets the list code.
// Partition uses 10 and 11, disjoint 12 and 13, cover 14 and 15, so no two instantiations report
// the same code.
template <class C>
int codeOf(int setCode, int listCode) {
  return std::is_same_v<C, SSetVar> ? setCode : listCode;
}

// The constraints read the elements of the first collection for all of
// them: a collection over other elements is refused before anything is
// created.
template <class C>
void requireSameUniverse(const std::vector<C*>& cs, const char* name) {
  // Nulls are refused in a pass of their own, because the comparison below dereferences the
  // collections.
  for (const C* c : cs) {
    if (c == nullptr) throw SError(std::string("A collection of a ") + name + " is missing.");
  }
  // Starting at 1 lets an empty group and a single collection pass, and front() is not reached for
  // an empty one.
  for (std::size_t j = 1; j < cs.size(); ++j) {
    if (universeOf(*cs[j]) != universeOf(*cs.front())) {
      throw SError(std::string("The collections of a ") + name + " do not range over the same elements: " +
                   std::to_string(universeOf(*cs.front())) + " in the first, " + std::to_string(universeOf(*cs[j])) +
                   " in collection " + std::to_string(j) + ".");
    }
  }
}

}  // namespace collection_group_detail

// --- shared part ----------------------------------------------------------------------

template <class C>
SCollectionGroupCt<C>::SCollectionGroupCt(SModel& owner, const std::vector<C*>& cs)
    : SConstraint(owner), collections(cs) {
  for (C* c : collections) ++c->userCount;
}

template <class C>
void SCollectionGroupCt<C>::attach() {
  using T = SCollectionGroupCt<C>;
  SModel& m = *this->model;
  for (std::size_t j = 0; j < collections.size(); ++j) {
    // A fixed collection gets no listener; its memberships enter through the scan in
    // initialPropagation.
    if (collections[j]->isFixed()) continue;
    SListener* listener = m.addListener(std::make_unique<SListenerV1<T, std::uint32_t>>(
        this, &T::propagatePresence, "propagatePresence", static_cast<std::uint32_t>(j)));
    collection_group_detail::subscribeMembership(*collections[j], listener);
  }
}

// A group without collections has zero elements, so the element loops below do not run and front()
// is not touched.
template <class C>
std::uint32_t SCollectionGroupCt<C>::elementCount() const {
  return collections.empty() ? 0 : collection_group_detail::universeOf(*collections.front());
}

template <class C>
bool SCollectionGroupCt<C>::requiredIn(std::uint32_t j, std::uint32_t e) const {
  return collection_group_detail::isRequired(*collections[j], e);
}

template <class C>
bool SCollectionGroupCt<C>::excludedIn(std::uint32_t j, std::uint32_t e) const {
  return collection_group_detail::isExcluded(*collections[j], e);
}

// Positions are compared, not pointers. If the same collection stands at positions 0 and 1, an
// element it requires is found at 0 and then excluded from it at 1, which fails.
template <class C>
void SCollectionGroupCt<C>::excludeElsewhere(std::uint32_t e, std::uint32_t j) {
  for (std::size_t k = 0; k < collections.size(); ++k) {
    if (k == j) continue;
    // A collection that requires e fails on the exclusion; the scan goes on.
    collections[k]->exclude(e);
  }
}

// Called once an element's candidate count has dropped to 1. The counts tell how many collections
// are left but not which, so the remaining one is looked up here; a requirement already in place
// is not repeated.
template <class C>
void SCollectionGroupCt<C>::requireInRemaining(std::uint32_t e) {
  for (std::size_t k = 0; k < collections.size(); ++k) {
    const auto j = static_cast<std::uint32_t>(k);
    if (excludedIn(j, e)) continue;
    if (!requiredIn(j, e)) collections[k]->require(e);
    return;
  }
}

template <class C>
std::string SCollectionGroupCt<C>::printGroup(bool verbose, const char* name) const {
  std::string text = "c" + std::to_string(this->id);
  if (!verbose) return text;
  text += sObjectPrintPadding(*this) + name + "(";
  for (std::size_t j = 0; j < collections.size(); ++j) {
    if (j > 0) text += ", ";
    text += collections[j]->print(false);
  }
  return text + ")";
}

// --- cover and partition ----------------------------------------------------------------

template <class C>
SCollectionCountingCt<C>::SCollectionCountingCt(SModel& owner, const std::vector<C*>& cs, bool exclusive)
    : SCollectionGroupCt<C>(owner, cs), exclusive_(exclusive) {}

// Sorts each element by its current memberships. With three collections, an element excluded by
// the first alone is stored with count 2; one excluded by the first two is required in the third
// and stored as 0; one excluded by all three is a failure.
template <class C>
void SCollectionCountingCt<C>::initialPropagation() {
  const std::uint32_t n = this->elementCount();
  candidateCounts.assign(n, 0);
  const auto none = static_cast<std::uint32_t>(this->collections.size());
  for (std::uint32_t i = 0; i < n && !this->conflict(); ++i) {
    std::uint32_t last = none;
    std::int32_t count = 0;
    bool settled = false;
    for (std::uint32_t j = 0; j < none; ++j) {
      if (this->requiredIn(j, i)) {
        // The scan can stop at the first requiring collection: a second one that also requires the
        // element fails on this exclusion.
        if (exclusive_) this->excludeElsewhere(i, j);
        settled = true;
        last = j;
        break;
      }
      if (!this->excludedIn(j, i)) {
        ++count;
        last = j;
      }
    }
    if (settled) {
      candidateCounts[i] = 0;
    } else if (count == 1) {
      this->collections[last]->require(i);
      candidateCounts[i] = 0;
    } else if (count == 0) {
      // No collection can hold the element.
      this->collections.front()->fail();
      return;
    } else {
      // Open elements are stored with at least 2, so propagatePresence can act on the step down to
      // 1 and read 0 as settled.
      candidateCounts[i] = count;
    }
  }
}

template <class C>
void SCollectionCountingCt<C>::propagatePresence(std::uint32_t j) {
  C* c = this->collections[j];
  for (const std::uint32_t e : c->requiredDelta) {
    if (this->conflict()) return;
    // The size test drops every element as long as the counts have not been filled; a zero count
    // means the element needs no more work.
    if (e >= candidateCounts.size() || candidateCounts[e] == 0) continue;
    if (exclusive_) this->excludeElsewhere(e, j);
    // With the count at 0, the exclusions just made in the other collections are passed over when
    // those collections are notified.
    candidateCounts[e] = 0;
  }
  for (const std::uint32_t e : c->excludedDelta) {
    if (this->conflict()) return;
    if (e >= candidateCounts.size() || candidateCounts[e] == 0) continue;
    // From 3 candidates, a first exclusion leaves 2 and nothing follows; a second leaves 1, so the
    // remaining collection has to take the element.
    if (--candidateCounts[e] == 1) {
      this->requireInRemaining(e);
      candidateCounts[e] = 0;
    }
  }
}

template <class C>
SCollCoverCt<C>::SCollCoverCt(SModel& owner, const std::vector<C*>& cs) : SCollectionCountingCt<C>(owner, cs, false) {}

template <class C>
int SCollCoverCt<C>::classCode() const {
  return collection_group_detail::codeOf<C>(14, 15);
}

template <class C>
SCollPartitionCt<C>::SCollPartitionCt(SModel& owner, const std::vector<C*>& cs)
    : SCollectionCountingCt<C>(owner, cs, true) {}

template <class C>
int SCollPartitionCt<C>::classCode() const {
  return collection_group_detail::codeOf<C>(10, 11);
}

// --- disjoint -------------------------------------------------------------------------

template <class C>
SCollDisjointCt<C>::SCollDisjointCt(SModel& owner, const std::vector<C*>& cs) : SCollectionGroupCt<C>(owner, cs) {}

template <class C>
int SCollDisjointCt<C>::classCode() const {
  return collection_group_detail::codeOf<C>(12, 13);
}

// An element that no collection requires is left alone. The inner loop ends at the first requirer
// because excludeElsewhere visits the others itself, including those that require the element too.
template <class C>
void SCollDisjointCt<C>::initialPropagation() {
  const std::uint32_t n = this->elementCount();
  const auto m = static_cast<std::uint32_t>(this->collections.size());
  for (std::uint32_t i = 0; i < n && !this->conflict(); ++i) {
    for (std::uint32_t j = 0; j < m; ++j) {
      if (this->requiredIn(j, i)) {
        this->excludeElsewhere(i, j);
        break;
      }
    }
  }
}

// Only requirements are read: an exclusion cannot bring an element into a second collection.
template <class C>
void SCollDisjointCt<C>::propagatePresence(std::uint32_t j) {
  for (const std::uint32_t e : this->collections[j]->requiredDelta) {
    if (this->conflict()) return;
    this->excludeElsewhere(e, j);
  }
}

// The member functions are defined here and not in the header, so they exist only for the types
// listed; another collection type needs lines here and among the factory instantiations below.
template class SCollectionGroupCt<SSetVar>;
template class SCollectionGroupCt<SListVar>;
template class SCollectionCountingCt<SSetVar>;
template class SCollectionCountingCt<SListVar>;
template class SCollCoverCt<SSetVar>;
template class SCollCoverCt<SListVar>;
template class SCollPartitionCt<SSetVar>;
template class SCollPartitionCt<SListVar>;
template class SCollDisjointCt<SSetVar>;
template class SCollDisjointCt<SListVar>;

// --- factories ------------------------------------------------------------------------

template <class C>
SConstraint* SModel::postCollectionCover(const std::vector<C*>& cs) {
  // This has to come before create, because the constructor raises userCount on the collections
  // and a later throw would leave it raised.
  collection_group_detail::requireSameUniverse(cs, "cover");
  SConstraint* ct = create<SCollCoverCt<C>>(cs);
  addConstraint(ct);
  return ct;
}

template <class C>
SConstraint* SModel::postCollectionPartition(const std::vector<C*>& cs) {
  collection_group_detail::requireSameUniverse(cs, "partition");
  SConstraint* ct = create<SCollPartitionCt<C>>(cs);
  addConstraint(ct);
  return ct;
}

template <class C>
SConstraint* SModel::postCollectionDisjoint(const std::vector<C*>& cs) {
  collection_group_detail::requireSameUniverse(cs, "disjoint");
  SConstraint* ct = create<SCollDisjointCt<C>>(cs);
  addConstraint(ct);
  return ct;
}

template SConstraint* SModel::postCollectionCover<SSetVar>(const std::vector<SSetVar*>&);
template SConstraint* SModel::postCollectionCover<SListVar>(const std::vector<SListVar*>&);
template SConstraint* SModel::postCollectionPartition<SSetVar>(const std::vector<SSetVar*>&);
template SConstraint* SModel::postCollectionPartition<SListVar>(const std::vector<SListVar*>&);
template SConstraint* SModel::postCollectionDisjoint<SSetVar>(const std::vector<SSetVar*>&);
template SConstraint* SModel::postCollectionDisjoint<SListVar>(const std::vector<SListVar*>&);

}  // namespace vorlan
