// Construction, copying and the non-template reads of collection views.
#include "localsearch/kernel/CollectionData.h"

#include <algorithm>

namespace vorlan {

using Rep = CollectionRepresentation;

// Builds a view over a live store. Containers, counts and flags passed by address are read through
// the store, so it must outlive the view and stay in place; trackChanges and the dense range's min
// and max are taken as they stand now. The tag starts as Empty and changes together with the
// overlay member it describes.
template <class T>
CollectionData<T>::CollectionData(TrackedValueSet& store) noexcept
  requires(kNumbers)
    : CollectionDataBase(CollectionElementType::Numbers, Rep::Empty) {
  switch (store.kind) {
    case TrackedValueSet::Kind::DenseRange:
      tag_ = Rep::DenseRangeStore;
      u_.denseRange = DenseRangeFields{&store.committedBits,     &store.tentativeBits,      &store.touchedPositions,
                                       store.trackChanges,       &store.committedCount,     &store.tentativeCount,
                                       &store.committedUndefined, &store.tentativeUndefined, store.min,
                                       store.max};
      break;
    case TrackedValueSet::Kind::HashCounts:
      tag_ = Rep::HashCountsStore;
      u_.hashCounts = HashCountsFields{&store.committedCounts,    &store.tentativeCounts,    &store.touchedValues,
                                       store.trackChanges,        &store.committedUndefined, &store.tentativeUndefined,
                                       &store.dirty};
      break;
    case TrackedValueSet::Kind::ChildView:
      // No store fields apply here, so the view stays Empty and u_ must not be read.
      break;
  }
}

// Frees memory only for pointer arrays; what the other representations point to belongs to someone
// else.
template <class T>
CollectionData<T>::~CollectionData() {
  releaseOwned();
}

// The tag is checked first because u_ holds one representation at a time, and the pointers mean
// something only under PointerArray. Nulling them and zeroing the count makes a second call
// harmless, since delete[] on null does nothing. The tag itself is kept.
template <class T>
void CollectionData<T>::releaseOwned() noexcept {
  if (tag_ != Rep::PointerArray) return;
  delete[] u_.pointerArray.tentative;
  delete[] u_.pointerArray.committed;
  u_.pointerArray.tentative = nullptr;
  u_.pointerArray.committed = nullptr;
  u_.pointerArray.count = 0;
}

// Copies the overlay shallowly, then strips the source of its arrays so that two destructors don't
// delete the same memory. A moved-from pointer array keeps its tag but has count 0, so a read
// bounded by count finds no element. For borrowed representations both views go on reading the
// same data.
template <class T>
CollectionData<T>::CollectionData(CollectionData&& source) noexcept : CollectionDataBase(source.elementType_, source.tag_) {
  u_ = source.u_;
  if (source.tag_ == Rep::PointerArray) {
    source.u_.pointerArray.count = 0;
    source.u_.pointerArray.tentative = nullptr;
    source.u_.pointerArray.committed = nullptr;
  }
}

// The one factory that allocates. It copies the two lists of pointers, not the numbers: the input
// vectors may go away afterwards, but the doubles they point to must outlive the view. Entry i of
// both lists describes the same element, hence the equal sizes.
template <class T>
CollectionData<T> CollectionData<T>::ofPointerArray(const std::vector<const double*>& tentative,
                                                    const std::vector<const double*>& committed,
                                                    const ModifiedPositions* modified)
  requires(kNumbers)
{
  assert(tentative.size() == committed.size());
  CollectionData view(Rep::PointerArray);
  PointerArrayFields& fields = view.u_.pointerArray;
  // Clears both pointers before the allocations: if the second one throws, the view's destructor
  // frees the first array and meets null for the other.
  fields = PointerArrayFields{};
  fields.count = static_cast<std::int64_t>(tentative.size());
  fields.tentative = new const double*[tentative.size()];
  fields.committed = new const double*[committed.size()];
  std::copy(tentative.begin(), tentative.end(), fields.tentative);
  std::copy(committed.begin(), committed.end(), fields.committed);
  // Borrowed, unlike the two arrays: releaseOwned leaves it alone.
  fields.modified = modified;
  return view;
}

// The bounds are reached through pointers, so the view follows later changes to them. With
// committed start 3 and end 7, the committed reads give elements 3, 4, 5 and 6.
template <class T>
CollectionData<T> CollectionData<T>::ofRange(const RangeFields& fields) noexcept {
  CollectionData view(Rep::Range);
  view.u_.range = fields;
  return view;
}

// Committed reads take elements from the committed vector but look positions up through the member
// bitset and position map, so these must describe the same list.
template <class T>
CollectionData<T> CollectionData<T>::ofListDecision(const ListDecisionFields& fields) noexcept {
  CollectionData view(Rep::ListDecision);
  view.u_.list = fields;
  return view;
}

// Gives a view without positions: listDataValueAt returns NaN for any index.
template <class T>
CollectionData<T> CollectionData<T>::ofSetDecision(const SetDecisionFields& fields) noexcept {
  CollectionData view(Rep::SetDecision);
  view.u_.set = fields;
  return view;
}

// Yields the same tag as the constructor over a hash-count store, for callers that have the fields
// but no TrackedValueSet to hand over.
template <class T>
CollectionData<T> CollectionData<T>::ofHashCounts(const HashCountsFields& fields) noexcept {
  CollectionData view(Rep::HashCountsStore);
  view.u_.hashCounts = fields;
  return view;
}

// Counterpart of the dense-range branch of the store constructor, with the same tag and the fields
// supplied directly.
template <class T>
CollectionData<T> CollectionData<T>::ofDenseRange(const DenseRangeFields& fields) noexcept {
  CollectionData view(Rep::DenseRangeStore);
  view.u_.denseRange = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofVectorPair(const VectorPairFields<T>& fields) noexcept {
  CollectionData view(Rep::VectorPair);
  view.u_.vectorPair = fields;
  return view;
}

// The elements stay the caller's. Whether a domain is set decides how committedPositionOf
// compares: exactly as integers with one, within 1e-6 without.
template <class T>
CollectionData<T> CollectionData<T>::ofConstArray(const ConstArrayFields<T>& fields) noexcept {
  CollectionData view(Rep::ConstArray);
  view.u_.constArray = fields;
  return view;
}

// The run table needs a closing entry whose start is the total length. With runs starting at 0 and
// 3 and a closing entry at 5, index 4 reads the second run and index 5 is out of range.
template <class T>
CollectionData<T> CollectionData<T>::ofCompactArray(const CompactArrayFields& fields) noexcept {
  CollectionData view(Rep::CompactArray);
  view.u_.compactArray = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofVector(const VectorFields<T>& fields) noexcept {
  CollectionData view(Rep::Vector);
  view.u_.vector = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofChildrenArray(const ChildrenArrayFields& fields) noexcept {
  CollectionData view(Rep::ChildrenArray);
  view.u_.childrenArray = fields;
  return view;
}

// The view refers to a cell holding another view, and committed reads follow it at each call, so a
// retargeted cell takes effect at once and an empty one reads as undefined. Reads recurse through
// nested aliases, so a chain must not lead back to itself.
template <class T>
CollectionData<T> CollectionData<T>::ofAlias(const AliasFields& fields) noexcept {
  CollectionData view(Rep::Alias);
  view.u_.alias = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofUndefinableVectorPair(const UndefinableVectorPairFields<T>& fields) noexcept {
  CollectionData view(Rep::UndefinableVectorPair);
  view.u_.undefinableVectorPair = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofIndexedSubset(const IndexedSubsetFields& fields) noexcept {
  CollectionData view(Rep::IndexedSubset);
  view.u_.indexedSubset = fields;
  return view;
}

// As in the accessors below, the tag is checked by an assert only, which vanishes under NDEBUG;
// callers pick the accessor from representation() first. The reference points into this view, so a
// later copyFrom overwrites what it refers to.
template <class T>
const RangeFields& CollectionData<T>::rangeFields() const noexcept {
  assert(tag_ == Rep::Range);
  return u_.range;
}

template <class T>
const ListDecisionFields& CollectionData<T>::listFields() const noexcept {
  assert(tag_ == Rep::ListDecision);
  return u_.list;
}

template <class T>
const SetDecisionFields& CollectionData<T>::setFields() const noexcept {
  assert(tag_ == Rep::SetDecision);
  return u_.set;
}

template <class T>
const HashCountsFields& CollectionData<T>::hashCountsFields() const noexcept {
  assert(tag_ == Rep::HashCountsStore);
  return u_.hashCounts;
}

template <class T>
const DenseRangeFields& CollectionData<T>::denseRangeFields() const noexcept {
  assert(tag_ == Rep::DenseRangeStore);
  return u_.denseRange;
}

template <class T>
const VectorPairFields<T>& CollectionData<T>::vectorPairFields() const noexcept {
  assert(tag_ == Rep::VectorPair);
  return u_.vectorPair;
}

// Ownership stays with the view: callers must not delete the arrays or keep them beyond its life.
// After a move or copyFrom out of this view, count is 0 and both arrays are null.
template <class T>
const PointerArrayFields& CollectionData<T>::pointerArrayFields() const noexcept {
  assert(tag_ == Rep::PointerArray);
  return u_.pointerArray;
}

template <class T>
const ConstArrayFields<T>& CollectionData<T>::constArrayFields() const noexcept {
  assert(tag_ == Rep::ConstArray);
  return u_.constArray;
}

template <class T>
const CompactArrayFields& CollectionData<T>::compactArrayFields() const noexcept {
  assert(tag_ == Rep::CompactArray);
  return u_.compactArray;
}

template <class T>
const VectorFields<T>& CollectionData<T>::vectorFields() const noexcept {
  assert(tag_ == Rep::Vector);
  return u_.vector;
}

template <class T>
const ChildrenArrayFields& CollectionData<T>::childrenArrayFields() const noexcept {
  assert(tag_ == Rep::ChildrenArray);
  return u_.childrenArray;
}

template <class T>
const AliasFields& CollectionData<T>::aliasFields() const noexcept {
  assert(tag_ == Rep::Alias);
  return u_.alias;
}

template <class T>
const UndefinableVectorPairFields<T>& CollectionData<T>::undefinableVectorPairFields() const noexcept {
  assert(tag_ == Rep::UndefinableVectorPair);
  return u_.undefinableVectorPair;
}

template <class T>
const IndexedSubsetFields& CollectionData<T>::indexedSubsetFields() const noexcept {
  assert(tag_ == Rep::IndexedSubset);
  return u_.indexedSubset;
}

// For pointer arrays this is a transfer rather than a copy, which is why the source isn't const:
// it ends up with no elements. Other representations leave the source unchanged, and both views
// share the borrowed data.
template <class T>
CollectionData<T>& CollectionData<T>::copyFrom(CollectionData& source) noexcept {
  // Without this test, releaseOwned would free the very arrays about to be taken over.
  if (&source == this) return *this;
  // Must run before tag_ changes, since it relies on the old tag to know whether there are arrays
  // to free.
  releaseOwned();
  elementType_ = source.elementType_;
  tag_ = source.tag_;
  // Only the source's own fields carry meaning; copying the whole overlay
  // copies them and nothing the source does not hold.
  u_ = source.u_;
  if (source.tag_ == Rep::PointerArray) {
    source.u_.pointerArray.count = 0;
    source.u_.pointerArray.tentative = nullptr;
    source.u_.pointerArray.committed = nullptr;
  }
  return *this;
}

// The member templates are defined in this source file, so a further element type needs its own
// line here to link. Members constrained by kNumbers are instantiated only where that constraint
// holds.
template class CollectionData<double>;
template class CollectionData<NodeId>;
template class CollectionData<UndefinableVector<double>>;

}  // namespace vorlan
