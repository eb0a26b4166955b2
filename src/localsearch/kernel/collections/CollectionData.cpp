// Construction, copying and the non-template reads of collection views.
#include "localsearch/kernel/collections/CollectionData.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/solution/ValueSource.h"

namespace vorlan {

using CvRep = CollectionRepresentation;

// Wraps a store as a view of numbers without copying its contents. The view keeps the addresses of
// the store's containers and counters, so the store must outlive it and stay where it is. It
// starts as Empty, and each handled kind then sets the tag and the matching overlay fields
// together, because later reads choose their fields by the tag alone.
template <class T>
CollectionData<T>::CollectionData(TrackedValueSet& store) noexcept
  requires(std::is_same_v<T, double>)
    : CollectionDataBase(CollectionElementType::Numbers, CvRep::Empty) {
  switch (store.kind) {
    case TrackedValueSet::Kind::DenseRange:
      tag_ = CvRep::DenseRangeStore;
      // trackChanges, min and max are taken by value, while the rest are addresses that follow the
      // store. If the range moves afterwards, a new view is needed: denseContains would keep
      // subtracting the old min and test the wrong bit.
      u_.denseRange = DenseRangeFields{&store.committedBits,     &store.tentativeBits,      &store.touchedPositions,
                                       store.trackChanges,       &store.committedCount,     &store.tentativeCount,
                                       &store.committedUndefined, &store.tentativeUndefined, store.min,
                                       store.max};
      break;
    case TrackedValueSet::Kind::HashCounts:
      tag_ = CvRep::HashCountsStore;
      u_.hashCounts = HashCountsFields{&store.committedCounts,    &store.tentativeCounts,    &store.touchedValues,
                                       store.trackChanges,        &store.committedUndefined, &store.tentativeUndefined,
                                       &store.dirty};
      break;
    // A child view gets no fields here, so the tag stays Empty. Such a view contains nothing, and
    // its size is kIntUndefined.
    case TrackedValueSet::Kind::ChildView:
      break;
  }
}

template <class T>
CollectionData<T>::~CollectionData() {
  releaseOwned();
}

// Only a PointerArray holds heap memory of its own, namely the two arrays of pointers. The doubles
// they point to belong to someone else and are left alone. Clearing the pointers and the count
// makes a second call harmless, since delete[] accepts null.
template <class T>
void CollectionData<T>::releaseOwned() noexcept {
  if (tag_ != CvRep::PointerArray) return;
  delete[] u_.pointerArray.tentative;
  delete[] u_.pointerArray.committed;
  u_.pointerArray.tentative = nullptr;
  u_.pointerArray.committed = nullptr;
  u_.pointerArray.count = 0;
}

// Copies the whole overlay, then takes ownership of the pointer arrays away from the source. The
// factories below that return a local view rely on this whenever the return is not elided.
template <class T>
CollectionData<T>::CollectionData(CollectionData&& source) noexcept : CollectionDataBase(source.elementType_, source.tag_) {
  u_ = source.u_;
  // Without this reset both views would hold the same two arrays and both destructors would free
  // them. The source keeps its PointerArray tag but now has a count of 0, so its size is 0 and
  // valueAt gives NaN.
  if (source.tag_ == CvRep::PointerArray) {
    source.u_.pointerArray.count = 0;
    source.u_.pointerArray.tentative = nullptr;
    source.u_.pointerArray.committed = nullptr;
  }
}

// Builds the one representation that owns memory: the pointers are copied out of both vectors, so
// the vectors may go away afterwards, but the doubles behind them must live as long as the view.
// `modified` is kept as a plain pointer. The allocations are why this factory, unlike the others,
// is not noexcept.
template <class T>
CollectionData<T> CollectionData<T>::ofPointerArray(const std::vector<const double*>& tentative,
                                                    const std::vector<const double*>& committed,
                                                    const ModifiedPositions* modified)
  requires(std::is_same_v<T, double>)
{
  // The single count serves both arrays and comes from the tentative one, so index i must mean the
  // same element in both states.
  assert(tentative.size() == committed.size());
  CollectionData view(CvRep::PointerArray);
  PointerArrayFields& fields = view.u_.pointerArray;
  // Gives the fields defined values before the first allocation. If the second new throws, the
  // destructor of `view` runs releaseOwned on them and frees the array already allocated.
  fields = PointerArrayFields{};
  fields.count = static_cast<std::int64_t>(tentative.size());
  fields.tentative = new const double*[tentative.size()];
  fields.committed = new const double*[committed.size()];
  std::copy(tentative.begin(), tentative.end(), fields.tentative);
  std::copy(committed.begin(), committed.end(), fields.committed);
  fields.modified = modified;
  return view;
}

// Like the other factories that take a fields struct, this copies the struct but not what its
// pointers lead to. Start, end and presence are read through those pointers at each query, so the
// view follows its owner's changes without being rebuilt, and the owner must outlive it.
template <class T>
CollectionData<T> CollectionData<T>::ofRange(const RangeFields& fields) noexcept {
  CollectionData view(CvRep::Range);
  view.u_.range = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofListDecision(const ListDecisionFields& fields) noexcept {
  CollectionData view(CvRep::ListDecision);
  view.u_.list = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofSetDecision(const SetDecisionFields& fields) noexcept {
  CollectionData view(CvRep::SetDecision);
  view.u_.set = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofHashCounts(const HashCountsFields& fields) noexcept {
  CollectionData view(CvRep::HashCountsStore);
  view.u_.hashCounts = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofDenseRange(const DenseRangeFields& fields) noexcept {
  CollectionData view(CvRep::DenseRangeStore);
  view.u_.denseRange = fields;
  return view;
}

// The pair comes with a tentativeDiffers flag. Reads of the tentative state use the committed
// vector until that flag is set, so an owner that writes the tentative vector must raise the flag
// too.
template <class T>
CollectionData<T> CollectionData<T>::ofVectorPair(const VectorPairFields<T>& fields) noexcept {
  CollectionData view(CvRep::VectorPair);
  view.u_.vectorPair = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofConstArray(const ConstArrayFields<T>& fields) noexcept {
  CollectionData view(CvRep::ConstArray);
  view.u_.constArray = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofCompactArray(const CompactArrayFields& fields) noexcept {
  CollectionData view(CvRep::CompactArray);
  view.u_.compactArray = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofVector(const VectorFields<T>& fields) noexcept {
  CollectionData view(CvRep::Vector);
  view.u_.vector = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofChildrenArray(const ChildrenArrayFields& fields) noexcept {
  CollectionData view(CvRep::ChildrenArray);
  view.u_.childrenArray = fields;
  return view;
}

// The fields point to two cells, one per state, each holding a pointer to the target view. The
// cells are read again at each query, so changing a cell redirects the alias at once. An empty
// cell is allowed and makes the alias undefined in that state.
template <class T>
CollectionData<T> CollectionData<T>::ofAlias(const AliasFields& fields) noexcept {
  CollectionData view(CvRep::Alias);
  view.u_.alias = fields;
  return view;
}

template <class T>
CollectionData<T> CollectionData<T>::ofUndefinableVectorPair(const UndefinableVectorPairFields<T>& fields) noexcept {
  CollectionData view(CvRep::UndefinableVectorPair);
  view.u_.undefinableVectorPair = fields;
  return view;
}

// The bitsets of an indexed subset are numbered by candidate index in its table, not by value, so
// a value must go through the table before a bit is tested.
template <class T>
CollectionData<T> CollectionData<T>::ofIndexedSubset(const IndexedSubsetFields& fields) noexcept {
  CollectionData view(CvRep::IndexedSubset);
  view.u_.indexedSubset = fields;
  return view;
}

// The typed accessors from here to indexedSubsetFields hand out one member of the overlay. The tag
// is checked by assert alone, so in a build with NDEBUG the caller must already know the
// representation. The reference points into the view and ends with it.
template <class T>
const RangeFields& CollectionData<T>::rangeFields() const noexcept {
  assert(tag_ == CvRep::Range);
  return u_.range;
}

template <class T>
const ListDecisionFields& CollectionData<T>::listFields() const noexcept {
  assert(tag_ == CvRep::ListDecision);
  return u_.list;
}

template <class T>
const SetDecisionFields& CollectionData<T>::setFields() const noexcept {
  assert(tag_ == CvRep::SetDecision);
  return u_.set;
}

template <class T>
const HashCountsFields& CollectionData<T>::hashCountsFields() const noexcept {
  assert(tag_ == CvRep::HashCountsStore);
  return u_.hashCounts;
}

template <class T>
const DenseRangeFields& CollectionData<T>::denseRangeFields() const noexcept {
  assert(tag_ == CvRep::DenseRangeStore);
  return u_.denseRange;
}

template <class T>
const VectorPairFields<T>& CollectionData<T>::vectorPairFields() const noexcept {
  assert(tag_ == CvRep::VectorPair);
  return u_.vectorPair;
}

template <class T>
const PointerArrayFields& CollectionData<T>::pointerArrayFields() const noexcept {
  assert(tag_ == CvRep::PointerArray);
  return u_.pointerArray;
}

template <class T>
const ConstArrayFields<T>& CollectionData<T>::constArrayFields() const noexcept {
  assert(tag_ == CvRep::ConstArray);
  return u_.constArray;
}

template <class T>
const CompactArrayFields& CollectionData<T>::compactArrayFields() const noexcept {
  assert(tag_ == CvRep::CompactArray);
  return u_.compactArray;
}

template <class T>
const VectorFields<T>& CollectionData<T>::vectorFields() const noexcept {
  assert(tag_ == CvRep::Vector);
  return u_.vector;
}

template <class T>
const ChildrenArrayFields& CollectionData<T>::childrenArrayFields() const noexcept {
  assert(tag_ == CvRep::ChildrenArray);
  return u_.childrenArray;
}

template <class T>
const AliasFields& CollectionData<T>::aliasFields() const noexcept {
  assert(tag_ == CvRep::Alias);
  return u_.alias;
}

template <class T>
const UndefinableVectorPairFields<T>& CollectionData<T>::undefinableVectorPairFields() const noexcept {
  assert(tag_ == CvRep::UndefinableVectorPair);
  return u_.undefinableVectorPair;
}

template <class T>
const IndexedSubsetFields& CollectionData<T>::indexedSubsetFields() const noexcept {
  assert(tag_ == CvRep::IndexedSubset);
  return u_.indexedSubset;
}

// Replaces this view by the source's content. For a PointerArray this is a transfer rather than a
// copy, which is why the source is not const: its arrays move here and it is left with a count of
// 0. The other representations leave the source unchanged, and both views then read the same
// owner.
template <class T>
CollectionData<T>& CollectionData<T>::copyFrom(CollectionData& source) noexcept {
  // Copying onto itself must stop here, because the next step would free the arrays that are about
  // to be copied.
  if (&source == this) return *this;
  // Must come before the tag changes: releaseOwned looks at tag_ to decide whether there are
  // arrays to free, and the overlay assignment would overwrite their addresses.
  releaseOwned();
  elementType_ = source.elementType_;
  tag_ = source.tag_;
  // Only the source's own fields carry meaning; copying the whole overlay
  // copies them and nothing the source does not hold.
  u_ = source.u_;
  // The arrays now have two holders, so the source gives them up. Otherwise they would be freed
  // twice.
  if (source.tag_ == CvRep::PointerArray) {
    source.u_.pointerArray.count = 0;
    source.u_.pointerArray.tentative = nullptr;
    source.u_.pointerArray.committed = nullptr;
  }
  return *this;
}

namespace collection_data_detail {

// Finds the tentative position of v, or -1, without building the tentative list. Take committed
// [4, 7, 2] with 9 written at position 1: 9 has an entry with position 1 and returns 1; 7 has no
// entry and its committed position 1 is overwritten, giving -1; 2 is untouched and returns 2,
// unless the tentative length has dropped to 2.
std::int64_t listPosition(const ListDecisionFields& list, std::int64_t v) noexcept {
  // The domain check comes first because v then indexes vectors and a bitset. It also turns away
  // the negative codes that contains gets for NaN and -inf.
  if (v < 0 || v >= static_cast<std::int64_t>(*list.domainSize)) return -1;
  const auto uv = static_cast<std::size_t>(v);
  // A value with a tentative entry is settled by that entry alone. The owner must therefore record
  // an entry for a value it moves: otherwise the value would be looked up at its old position and
  // reported absent once that place is overwritten. A table shorter than uv means that v has no
  // entry.
  if (uv < list.valueEntry->size()) {
    const std::uint32_t entry = (*list.valueEntry)[uv];
    if (entry != ListDecisionFields::kNoListEntry) return (*list.entries)[entry].position;
  }
  // No entry was found, so the value can only be where the committed list has it.
  if (!bitAt(*list.committedMembers, uv)) return -1;
  std::uint32_t p = 0;
  // The owner supplies one of two committed indexes: an array addressed by value when it is
  // present, otherwise a map keyed by value.
  if (list.committedPositionByValue != nullptr) {
    p = (*list.committedPositionByValue)[uv];
  } else {
    const auto it = list.committedPosition->find(static_cast<std::uint32_t>(v));
    assert(it != list.committedPosition->end());  // every committed member has its position
    if (it == list.committedPosition->end()) return -1;
    p = it->second;
  }
  // -1 in positionEntry marks a position without a tentative write, and so does a position past
  // the end of the table. Anything else means another value now sits at p.
  if (p < list.positionEntry->size() && (*list.positionEntry)[p] != -1) return -1;  // overwritten
  // A shortened list drops its tail even when the owner recorded no entry.
  return p < *list.tentativeLength ? static_cast<std::int64_t>(p) : -1;
}


// Passed to approxEqual for float arrays, both constant and compact. Vector views do not use it;
// they compare with ==.
constexpr double kArrayTolerance = 1e-6;

// Tentative asks isUndefined and committed asks hasUndefined. The downcast is unchecked, so U must
// match the element type of the view, which the switch in targetUndefined ensures.
template <class U>
bool isUndefinedView(const CollectionDataBase* view, bool tentative) noexcept {
  const auto& v = static_cast<const CollectionData<U>&>(*view);
  return tentative ? v.isUndefined() : v.hasUndefined();
}

// An alias target's undefined test in one state; an empty cell is undefined.
bool targetUndefined(const CollectionDataBase* target, bool tentative) noexcept {
  // The state is passed on to the target, so an alias of an alias is followed in the same state
  // all the way down.
  if (target == nullptr) return true;
  switch (target->elementType()) {
    case CollectionElementType::Numbers: return isUndefinedView<double>(target, tentative);
    case CollectionElementType::NodeIds: return isUndefinedView<NodeId>(target, tentative);
    case CollectionElementType::Vectors: return isUndefinedView<UndefinableVector<double>>(target, tentative);
  }
  return true;
}

// The interval is half open and is not limited to whole numbers: with start 2 and end 5 it holds 2
// and 4.5 but not 5. Its size is 3, and valueAt gives 2, 3 and 4.
bool rangeContains(double start, double end, bool present, double x) noexcept {
  return present && start <= x && x < end;  // NaN compares false
}

// Integer-valued arrays compare in the integer value space, as their value
// domain and the model's evaluator do; float arrays within the tolerance.
bool arrayValueMatches(double element, double x, bool integerValued) noexcept {
  if (integerValued) {
    const std::int64_t v = toInt64Saturated(x);
    // An undefined x matches no element, not even one that converts to the undefined value itself.
    // The test on v is what prevents that match.
    return v != kIntUndefined && toInt64Saturated(element) == v;
  }
  return approxEqual(element, x, kArrayTolerance);
}

// With a domain, membership is one query in integers. Without one, each element is compared within
// the tolerance until the first match. containsCost rates the two cases accordingly.
bool constArrayContains(const ConstArrayFields<double>& a, double x) noexcept {
  if (a.domain != nullptr) return a.domain->contains(toInt64Saturated(x));
  for (std::int64_t i = 0; i < a.count; ++i) {
    if (approxEqual(a.first[i], x, kArrayTolerance)) return true;
  }
  return false;
}

bool compactArrayContains(const CompactArrayFields& a, double x) noexcept {
  const auto& runs = *a.runs;
  // The last entry of `runs` only closes the run before it and holds no element. The values 5, 5,
  // 5, 8 are runs starting at 0 and 3 plus a closing entry at 4. Writing r + 1 < size also keeps
  // an empty vector from wrapping around, as size - 1 would.
  for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
    if (arrayValueMatches(runs[r].value, x, a.integerValued)) return true;
  }
  return false;
}

// The tentative state is stored as differences: a toggle bit flips the committed bit. Committed 1
// with toggle 1 is a removed member, committed 0 with toggle 1 an added one, and toggle 0 leaves
// the committed answer.
bool setContains(const SetDecisionFields& s, std::int64_t v, bool tentative) noexcept {
  if (v < 0 || v >= static_cast<std::int64_t>(*s.domainSize)) return false;
  const auto uv = static_cast<std::uint64_t>(v);
  const bool committed = bitAt(*s.committed, uv);
  return tentative ? committed != bitAt(*s.toggle, uv) : committed;
}

// Bit 0 stands for min, so with min -3 the value 2 is bit 5. The subtraction is unsigned because
// max - min can exceed what a signed 64-bit integer holds, and the range test before it keeps the
// result within the bitset.
bool denseContains(const DenseRangeFields& s, std::int64_t v, bool tentative) noexcept {
  if (v < s.min || v > s.max) return false;
  const auto p = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(s.min);
  return bitAt(tentative ? *s.tentative : *s.committed, p);
}

// The index of an indexed subset's candidate holding v; -1 when absent. The
// undefined value is never found, as membership by a double reads it: it
// must not stand for whatever candidate sits at index 0.
std::int64_t indexedSubsetIndex(const IndexedSubsetFields& s, std::int64_t v) noexcept {
  return v == kIntUndefined ? -1 : s.table->find(v);
}

// A double that must fit a 64-bit integer exactly after truncation; the
// undefined value otherwise.
std::int64_t truncatedOrUndefined(double x) noexcept {
  // The test is negated so that NaN, which fails both comparisons, also ends as undefined. The
  // upper bound is exclusive because 2^63 is one more than the largest 64-bit integer, and casting
  // a value that does not fit is undefined behaviour. Within the bounds -2.9 becomes -2.
  if (!(x >= -numeric_detail::kTwoPow63 && x < numeric_detail::kTwoPow63)) return kIntUndefined;
  return static_cast<std::int64_t>(x);
}

// Returns the first position holding x, which is the start of the first matching run: in 5, 5, 5,
// 8 the value 8 gives 3.
std::int64_t compactIndexOf(const CompactArrayFields& a, double x) noexcept {
  const auto& runs = *a.runs;
  for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
    // A run that starts where the next one starts covers no position, so its value must not yield
    // an index.
    if (runs[r].start < runs[r + 1].start && arrayValueMatches(runs[r].value, x, a.integerValued)) return runs[r].start;
  }
  return -1;
}

}  // namespace collection_data_detail

namespace cv_detail = collection_data_detail;

// Tells whether the collection as a whole is undefined in the tentative state. The stores and the
// indexed subset count their undefined items, so one is enough; a range is undefined when either
// bound is NaN. Representations without a case, such as decisions and constant arrays, are never
// undefined.
template <class T>
bool CollectionData<T>::isUndefined() const noexcept {
  switch (tag_) {
    case CvRep::Range: return std::isnan(*u_.range.tentativeStart) || std::isnan(*u_.range.tentativeEnd);
    case CvRep::HashCountsStore: return *u_.hashCounts.tentativeUndefined > 0;
    case CvRep::DenseRangeStore: return *u_.denseRange.tentativeUndefined > 0;
    case CvRep::IndexedSubset: return *u_.indexedSubset.tentativeUndefined > 0;
    case CvRep::VectorPair: return *u_.vectorPair.tentativeUndefined;
    case CvRep::Vector: return u_.vector.vector->undefined;
    case CvRep::UndefinableVectorPair: return u_.undefinableVectorPair.tentative->undefined;
    case CvRep::Alias: return cv_detail::targetUndefined(*u_.alias.tentativeTarget, true);
    default: return false;
  }
}

// The committed twin of isUndefined, despite the different name. A Vector has a single state and
// answers the same in both. The alias needs the committed cell as well as the committed state of
// its target, since either can differ from the tentative one.
template <class T>
bool CollectionData<T>::hasUndefined() const noexcept {
  switch (tag_) {
    case CvRep::Range: return std::isnan(*u_.range.committedStart) || std::isnan(*u_.range.committedEnd);
    case CvRep::HashCountsStore: return *u_.hashCounts.committedUndefined > 0;
    case CvRep::DenseRangeStore: return *u_.denseRange.committedUndefined > 0;
    case CvRep::IndexedSubset: return *u_.indexedSubset.committedUndefined > 0;
    case CvRep::VectorPair: return *u_.vectorPair.committedUndefined;
    case CvRep::Vector: return u_.vector.vector->undefined;
    case CvRep::UndefinableVectorPair: return u_.undefinableVectorPair.committed->undefined;
    case CvRep::Alias: return cv_detail::targetUndefined(*u_.alias.committedTarget, false);
    default: return false;
  }
}

// Decided by the representation, not by the content. The two stores answer per instance with the
// flag copied when the view was built. An alias is not followed and answers false even if its
// target is trackable.
template <class T>
bool CollectionData<T>::isTrackable() const noexcept {
  switch (tag_) {
    case CvRep::Range:
    case CvRep::ListDecision:
    case CvRep::SetDecision:
    case CvRep::ConstArray:
    case CvRep::CompactArray: return true;
    case CvRep::HashCountsStore: return u_.hashCounts.trackChanges;
    case CvRep::DenseRangeStore: return u_.denseRange.trackChanges;
    default: return false;
  }
}

// Membership in the tentative state. Representations whose storage is keyed by integers convert x
// first; hash counts and Vector look it up as a double.
template <class T>
bool CollectionData<T>::contains(double x) const noexcept
  requires(std::is_same_v<T, double>)
{
  switch (tag_) {
    case CvRep::Range: return cv_detail::rangeContains(*u_.range.tentativeStart, *u_.range.tentativeEnd, *u_.range.tentativePresent, x);
    case CvRep::ListDecision: return cv_detail::listPosition(u_.list, toInt64Saturated(x)) != -1;
    case CvRep::SetDecision:
      // -inf and NaN map to negative codes; +inf to INT64_MAX, beyond any domain
      return cv_detail::setContains(u_.set, toInt64Saturated(x), true);
    case CvRep::HashCountsStore: return cv_detail::hashTentativeMap(u_.hashCounts).contains(x);
    case CvRep::DenseRangeStore: return cv_detail::denseContains(u_.denseRange, toInt64Saturated(x), true);
    case CvRep::ConstArray: return cv_detail::constArrayContains(u_.constArray, x);
    case CvRep::CompactArray: return cv_detail::compactArrayContains(u_.compactArray, x);
    case CvRep::Vector:
      // Exact comparison, so a NaN is never found, not even when the vector holds one.
      for (double e : u_.vector.vector->values) {
        if (e == x) return true;
      }
      return false;
    case CvRep::Alias: {
      // An empty cell (undefined value) contains nothing.
      const CollectionData<double>* target = asNumberView(*u_.alias.tentativeTarget);
      return target != nullptr && target->contains(x);
    }
    case CvRep::IndexedSubset: {
      const std::int64_t v = toInt64Saturated(x);
      if (v == kIntUndefined) return false;
      // The table turns the value into a candidate index, and the bit at that index tells whether
      // the candidate is in. With candidates 10, 20, 40 and bits 0 and 2 set, 40 has index 2 and
      // is a member, while 20 has index 1 and is not.
      const std::int64_t p = u_.indexedSubset.table->find(v);
      return p != -1 && cv_detail::bitAt(*u_.indexedSubset.tentative, static_cast<std::uint64_t>(p));
    }
    // The values are not looked at here, so false for a VectorPair or PointerArray does not mean
    // the value is absent. containsCost returns nullopt for the same representations.
    default: return false;
  }
}

// Membership in the committed state. An alias reads its committed cell and then the target's
// committed membership; mixing the states at either step would give an answer that belongs to
// neither.
template <class T>
bool CollectionData<T>::containsCommitted(double x) const noexcept
  requires(std::is_same_v<T, double>)
{
  switch (tag_) {
    case CvRep::Range: return cv_detail::rangeContains(*u_.range.committedStart, *u_.range.committedEnd, *u_.range.committedPresent, x);
    case CvRep::ListDecision: return cv_detail::listHasCommitted(u_.list, toInt64Saturated(x));
    case CvRep::SetDecision: return cv_detail::setContains(u_.set, toInt64Saturated(x), false);
    case CvRep::HashCountsStore: return u_.hashCounts.committed->contains(x);
    case CvRep::DenseRangeStore: return cv_detail::denseContains(u_.denseRange, toInt64Saturated(x), false);
    case CvRep::Alias: {
      const CollectionData<double>* target = asNumberView(*u_.alias.committedTarget);
      return target != nullptr && target->containsCommitted(x);
    }
    case CvRep::IndexedSubset: {
      const std::int64_t v = toInt64Saturated(x);
      if (v == kIntUndefined) return false;
      const std::int64_t p = u_.indexedSubset.table->find(v);
      return p != -1 && cv_detail::bitAt(*u_.indexedSubset.committed, static_cast<std::uint64_t>(p));
    }
    default: return contains(x);  // constant representations and the untracked ones read alike
  }
}

// A relative price for one call of contains, for comparing representations. An array of 1000
// elements without a domain costs 1000; with a domain of 12 values it costs 12, or 1 if the domain
// uses a bitset.
template <class T>
std::optional<std::int64_t> CollectionData<T>::containsCost() const noexcept
  requires(std::is_same_v<T, double>)
{
  switch (tag_) {
    case CvRep::Range: return 2;
    case CvRep::ListDecision:
    case CvRep::IndexedSubset: return 10;
    case CvRep::SetDecision:
    case CvRep::HashCountsStore:
    case CvRep::DenseRangeStore: return 1;
    case CvRep::ConstArray: {
      const IntValueDomain* domain = u_.constArray.domain;
      if (domain == nullptr) return u_.constArray.count;
      return domain->usesBitset() ? std::int64_t{1} : std::int64_t{domain->nbValues()};
    }
    // Leaves out the closing entry, so this is the number of runs that a failed search compares.
    case CvRep::CompactArray: return static_cast<std::int64_t>(u_.compactArray.runs->size()) - 1;
    // contains does answer for a Vector by a scan, but the scan is priced at the top of the scale
    // instead of by its length.
    case CvRep::Vector: return kIntPlusInfinity;
    case CvRep::Alias:
      // The price comes from whoever built the alias, since the target can change. Without one the
      // cost is unknown.
      return u_.alias.hasContainsCost ? std::optional<std::int64_t>(u_.alias.containsCost) : std::nullopt;
    default: return std::nullopt;
  }
}

template <class T>
std::int64_t CollectionData<T>::listPositionOf(std::int64_t v) const noexcept
  requires(std::is_same_v<T, double>)
{
  assert(tag_ == CvRep::ListDecision);
  return cv_detail::listPosition(u_.list, v);
}

// Integer counterpart of contains. Lists, sets, dense ranges and indexed subsets use v directly,
// because a double cannot hold every integer above 2^53: 9007199254740993 would be looked up as
// 9007199254740992. Ranges, hash counts and float arrays hold doubles, so for them v is converted.
template <class T>
bool CollectionData<T>::containsValue(std::int64_t v) const noexcept
  requires(std::is_same_v<T, double>)
{
  switch (tag_) {
    case CvRep::Range:
      return cv_detail::rangeContains(*u_.range.tentativeStart, *u_.range.tentativeEnd, *u_.range.tentativePresent, int64ToDouble(v));
    case CvRep::ListDecision: return cv_detail::listPosition(u_.list, v) != -1;
    case CvRep::SetDecision: return cv_detail::setContains(u_.set, v, true);
    case CvRep::HashCountsStore: return cv_detail::hashTentativeMap(u_.hashCounts).contains(int64ToDouble(v));
    case CvRep::DenseRangeStore: return cv_detail::denseContains(u_.denseRange, v, true);
    case CvRep::ConstArray:
      return u_.constArray.domain != nullptr ? u_.constArray.domain->contains(v)
                                             : cv_detail::constArrayContains(u_.constArray, int64ToDouble(v));
    case CvRep::CompactArray: return cv_detail::compactArrayContains(u_.compactArray, int64ToDouble(v));
    case CvRep::Vector: return contains(int64ToDouble(v));
    case CvRep::Alias: {
      const CollectionData<double>* target = asNumberView(*u_.alias.tentativeTarget);
      return target != nullptr && target->contains(static_cast<double>(v));
    }
    case CvRep::IndexedSubset: {
      const std::int64_t p = cv_detail::indexedSubsetIndex(u_.indexedSubset, v);
      return p != -1 && cv_detail::bitAt(*u_.indexedSubset.tentative, static_cast<std::uint64_t>(p));
    }
    default: return false;
  }
}

// Widening an unsigned 32-bit index cannot make it negative, so it never turns into one of the
// negative codes.
template <class T>
bool CollectionData<T>::containsIndex(std::uint32_t v) const noexcept
  requires(std::is_same_v<T, double>)
{
  return containsValue(static_cast<std::int64_t>(v));
}

template <class T>
bool CollectionData<T>::hasMemberIndex(std::uint32_t index) const noexcept
  requires(std::is_same_v<T, double>)
{
  return hasMemberValue(static_cast<std::int64_t>(index));
}

// Integer membership in the committed state. Constant arrays, compact arrays and Vector have one
// state, so they share the tentative answer. Unlike containsCommitted, this does not follow an
// alias.
template <class T>
bool CollectionData<T>::hasMemberValue(std::int64_t v) const noexcept
  requires(std::is_same_v<T, double>)
{
  switch (tag_) {
    case CvRep::Range:
      return cv_detail::rangeContains(*u_.range.committedStart, *u_.range.committedEnd, *u_.range.committedPresent, int64ToDouble(v));
    case CvRep::ListDecision: return cv_detail::listHasCommitted(u_.list, v);
    case CvRep::SetDecision: return cv_detail::setContains(u_.set, v, false);
    case CvRep::HashCountsStore: return u_.hashCounts.committed->contains(int64ToDouble(v));
    case CvRep::DenseRangeStore: return cv_detail::denseContains(u_.denseRange, v, false);
    case CvRep::ConstArray:
    case CvRep::CompactArray:
    case CvRep::Vector: return containsValue(v);
    case CvRep::IndexedSubset: {
      const std::int64_t p = cv_detail::indexedSubsetIndex(u_.indexedSubset, v);
      return p != -1 && cv_detail::bitAt(*u_.indexedSubset.committed, static_cast<std::uint64_t>(p));
    }
    default: return false;  // an alias has no committed membership of its own
  }
}

// Has three kinds of answer: a position, -1 when v is absent, and kIntUndefined when the question
// has no answer, as for an undefined v, an empty alias or a representation without a case. Callers
// must tell the last two apart. With duplicates the lowest position wins: 7 in [7, 3, 7] gives 0.
template <class T>
std::int64_t CollectionData<T>::positionOf(std::int64_t v) const noexcept
  requires(std::is_same_v<T, double>)
{
  const CollectionData<double>* view = this;
  while (view != nullptr && v != kIntUndefined) {
    switch (view->tag_) {
      case CvRep::ListDecision: return cv_detail::listPosition(view->u_.list, v);
      case CvRep::ConstArray: {
        const ConstArrayFields<double>& a = view->u_.constArray;
        // The domain rejects an absent value without scanning the array.
        if (a.domain != nullptr && !a.domain->contains(v)) return -1;
        // The position in the array itself, whatever form the domain keeps.
        const double x = int64ToDouble(v);
        for (std::int64_t i = 0; i < a.count; ++i) {
          // The comparison must agree with the one used for membership: integers when there is a
          // domain, the tolerance when there is none. Otherwise a value the domain accepts could
          // be missed by the scan.
          if (a.domain != nullptr ? toInt64Saturated(a.first[i]) == v : approxEqual(a.first[i], x, cv_detail::kArrayTolerance)) {
            return i;
          }
        }
        return -1;
      }
      case CvRep::CompactArray: return cv_detail::compactIndexOf(view->u_.compactArray, int64ToDouble(v));
      case CvRep::Vector: {
        const auto& values = view->u_.vector.vector->values;
        const double x = int64ToDouble(v);
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (values[i] == x) return static_cast<std::int64_t>(i);
        }
        return -1;
      }
      case CvRep::Alias:
        // Gives v the rounding it would have as a double before the target sees it. 2^53 + 1
        // becomes 2^53. INT64_MAX rounds up to 2^63, which no longer fits, so v becomes undefined
        // and the loop ends with kIntUndefined.
        v = cv_detail::truncatedOrUndefined(static_cast<double>(v));
        view = asNumberView(*view->u_.alias.tentativeTarget);
        break;
      default: return kIntUndefined;
    }
  }
  return kIntUndefined;
}

// Counts the elements in the tentative state. For numbers a loop follows aliases until it reaches
// a view that knows its size; the other element types are handed to ValueSource.
template <class T>
std::int64_t CollectionData<T>::size() const {
  // Has to be if constexpr: in the other instantiations `this` does not convert to a view of
  // numbers, so the branch would not compile.
  if constexpr (kNumbers) {
    const CollectionData<double>* view = this;
    for (;;) {
      switch (view->tag_) {
        case CvRep::Range: {
          const RangeFields& r = view->u_.range;
          // An absent range has size 0 whatever its bounds are. NaN bounds convert to a negative
          // code, so the size is negative and valueAt finds no valid index.
          return *r.tentativePresent ? toInt64Saturated(*r.tentativeEnd - *r.tentativeStart) : 0;
        }
        case CvRep::ListDecision: return *view->u_.list.tentativeLength;
        case CvRep::SetDecision: return *view->u_.set.tentativeCount;
        case CvRep::HashCountsStore: return static_cast<std::int64_t>(cv_detail::hashTentativeMap(view->u_.hashCounts).size());
        case CvRep::DenseRangeStore: return *view->u_.denseRange.tentativeCount;
        case CvRep::VectorPair: {
          const VectorPairFields<double>& v = view->u_.vectorPair;
          return static_cast<std::int64_t>((*v.tentativeDiffers ? *v.tentative : *v.committed).size());
        }
        case CvRep::PointerArray: return view->u_.pointerArray.count;
        case CvRep::ConstArray: return view->u_.constArray.count;
        case CvRep::CompactArray: return cv_detail::compactLength(*view->u_.compactArray.runs);
        case CvRep::Vector: return static_cast<std::int64_t>(view->u_.vector.vector->values.size());
        case CvRep::UndefinableVectorPair:
          return static_cast<std::int64_t>(view->u_.undefinableVectorPair.tentative->values.size());
        case CvRep::IndexedSubset: return *view->u_.indexedSubset.tentativeCount;
        case CvRep::Alias: {
          const CollectionDataBase* target = *view->u_.alias.tentativeTarget;
          // An empty alias has no size at all, which is different from an empty collection with
          // size 0.
          if (target == nullptr) return kIntUndefined;
          // The target may hold nodes or vectors even though the alias is a view of numbers, so
          // the element type must be checked before the cast below.
          if (target->elementType() != CollectionElementType::Numbers) return ValueSource::collectionSize(*target);
          view = static_cast<const CollectionData<double>*>(target);
          break;
        }
        default: return kIntUndefined;  // ChildrenArray is sized by the function-body evaluation
      }
    }
  } else {
    return ValueSource::collectionSize(*this);
  }
}

// Reads the element at position i in the tentative state. NaN stands for a missing one: a negative
// index, one past the end, an empty alias or a representation without positions. A stored NaN
// looks the same to the caller.
template <class T>
double CollectionData<T>::valueAt(std::int64_t i) const noexcept
  requires(std::is_same_v<T, double>)
{
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  // Must precede the unsigned conversion, which would turn -1 into a huge index.
  if (i < 0) return kNone;
  const auto ui = static_cast<std::uint64_t>(i);
  switch (tag_) {
    case CvRep::Range: return i < size() ? *u_.range.tentativeStart + static_cast<double>(i) : kNone;
    case CvRep::ListDecision: return int64ToDouble(cv_detail::listElementAt(u_.list, i));
    case CvRep::VectorPair: {
      // Picks the vector by the same flag as size does, so an index below size() is valid here
      // too.
      const auto& values = *u_.vectorPair.tentativeDiffers ? *u_.vectorPair.tentative : *u_.vectorPair.committed;
      return ui < values.size() ? values[ui] : kNone;
    }
    // Goes through the pointer at each read, so a change to the pointed double is seen at once.
    // The pointer must not be null.
    case CvRep::PointerArray: return i < u_.pointerArray.count ? *u_.pointerArray.tentative[i] : kNone;
    case CvRep::ConstArray: return i < u_.constArray.count ? u_.constArray.first[i] : kNone;
    case CvRep::CompactArray: {
      const auto& runs = *u_.compactArray.runs;
      return i < cv_detail::compactLength(runs) ? cv_detail::compactRunAt(runs, i).value : kNone;
    }
    case CvRep::Vector: {
      const auto& values = u_.vector.vector->values;
      return ui < values.size() ? values[ui] : kNone;
    }
    case CvRep::UndefinableVectorPair: {
      const auto& values = u_.undefinableVectorPair.tentative->values;
      return ui < values.size() ? values[ui] : kNone;
    }
    case CvRep::Alias: {
      const CollectionData<double>* target = asNumberView(*u_.alias.tentativeTarget);
      return target != nullptr ? target->valueAt(toInt64Saturated(static_cast<double>(i))) : kNone;
    }
    default: return kNone;  // sets have no positions
  }
}

// The index widens with its sign, so a negative one still reaches the check in valueAt and gives
// NaN.
template <class T>
double CollectionData<T>::valueAtB(std::int32_t i) const noexcept
  requires(std::is_same_v<T, double>)
{
  return valueAt(i);
}

// A NaN position gives a NaN value. Infinities need no test of their own: -inf converts to a
// negative index, and +inf to INT64_MAX, which the bounds checks in valueAt turn away.
template <class T>
double CollectionData<T>::valueAtDouble(double p) const noexcept
  requires(std::is_same_v<T, double>)
{
  if (std::isnan(p)) return std::numeric_limits<double>::quiet_NaN();
  return valueAt(toInt64Saturated(p));
}

// For a list this reads the committed values, not the tentative ones. A Vector element is
// truncated, so 3.9 gives 3, and NaN gives kIntUndefined. The 0 for other representations is not a
// value read from them, so callers should know that they hold a list or a Vector.
template <class T>
std::int64_t CollectionData<T>::intValueAt(std::int64_t i) const noexcept
  requires(std::is_same_v<T, double>)
{
  const auto ui = static_cast<std::uint64_t>(i);
  switch (tag_) {
    case CvRep::ListDecision: {
      const auto& committed = *u_.list.committed;
      // The sign test has to stay in front: ui has already wrapped around for a negative i and
      // means nothing by itself.
      return i >= 0 && ui < committed.size() ? committed[ui] : kIntUndefined;
    }
    case CvRep::Vector: {
      const auto& values = u_.vector.vector->values;
      return i >= 0 && ui < values.size() ? cv_detail::truncatedOrUndefined(values[ui]) : kIntUndefined;
    }
    default: return 0;
  }
}

// Handles lists and constant arrays. An index outside a constant array gives kIntUndefined,
// whereas a representation without a case gives 0.
template <class T>
std::int64_t CollectionData<T>::elementAt(std::int64_t i) const noexcept
  requires(std::is_same_v<T, double>)
{
  switch (tag_) {
    case CvRep::ListDecision: return cv_detail::listElementAt(u_.list, i);
    case CvRep::ConstArray:
      return i >= 0 && i < u_.constArray.count ? toInt64Saturated(u_.constArray.first[i]) : kIntUndefined;
    default: return 0;
  }
}

// Exists only for views of nodes and leaves both the conversion of p and the lookup to
// ValueSource.
template <class T>
NodeId CollectionData<T>::nodeAtDouble(double p) const
  requires(std::is_same_v<T, NodeId>)
{
  return ValueSource::indexRangeAtDouble(*this, p);
}

// The member templates are defined in this source, so other sources can link only to what is
// instantiated here. For double the whole class will do: the members constrained to numbers
// qualify, and nodeAtDouble is left out because its constraint fails.
template class CollectionData<double>;

// Member by member: a whole-class instantiation would also instantiate the
// members constrained to views of numbers on compilers that do not check
// the constraints there.
template CollectionData<NodeId>::CollectionData(CollectionData&&) noexcept;
// releaseOwned needs no line of its own, since instantiating the destructor and copyFrom brings it
// in. A new unconstrained member that other sources call needs a line in this list and in the one
// for vectors below, or they will fail to link.
template CollectionData<NodeId>::~CollectionData();
template CollectionData<NodeId>& CollectionData<NodeId>::copyFrom(CollectionData&) noexcept;
template bool CollectionData<NodeId>::isUndefined() const noexcept;
template bool CollectionData<NodeId>::hasUndefined() const noexcept;
template bool CollectionData<NodeId>::isTrackable() const noexcept;
// Takes the branch of size that asks ValueSource.
template std::int64_t CollectionData<NodeId>::size() const;
template CollectionData<NodeId> CollectionData<NodeId>::ofRange(const RangeFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofListDecision(const ListDecisionFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofSetDecision(const SetDecisionFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofHashCounts(const HashCountsFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofDenseRange(const DenseRangeFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofVectorPair(const VectorPairFields<NodeId>&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofConstArray(const ConstArrayFields<NodeId>&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofCompactArray(const CompactArrayFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofVector(const VectorFields<NodeId>&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofChildrenArray(const ChildrenArrayFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofAlias(const AliasFields&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofUndefinableVectorPair(const UndefinableVectorPairFields<NodeId>&) noexcept;
template CollectionData<NodeId> CollectionData<NodeId>::ofIndexedSubset(const IndexedSubsetFields&) noexcept;
template const RangeFields& CollectionData<NodeId>::rangeFields() const noexcept;
template const ListDecisionFields& CollectionData<NodeId>::listFields() const noexcept;
template const SetDecisionFields& CollectionData<NodeId>::setFields() const noexcept;
template const HashCountsFields& CollectionData<NodeId>::hashCountsFields() const noexcept;
template const DenseRangeFields& CollectionData<NodeId>::denseRangeFields() const noexcept;
template const VectorPairFields<NodeId>& CollectionData<NodeId>::vectorPairFields() const noexcept;
template const PointerArrayFields& CollectionData<NodeId>::pointerArrayFields() const noexcept;
template const ConstArrayFields<NodeId>& CollectionData<NodeId>::constArrayFields() const noexcept;
template const CompactArrayFields& CollectionData<NodeId>::compactArrayFields() const noexcept;
template const VectorFields<NodeId>& CollectionData<NodeId>::vectorFields() const noexcept;
template const ChildrenArrayFields& CollectionData<NodeId>::childrenArrayFields() const noexcept;
template const AliasFields& CollectionData<NodeId>::aliasFields() const noexcept;
template const UndefinableVectorPairFields<NodeId>& CollectionData<NodeId>::undefinableVectorPairFields() const noexcept;
template const IndexedSubsetFields& CollectionData<NodeId>::indexedSubsetFields() const noexcept;
// Constrained to NodeId, so the list for vectors has no counterpart.
template NodeId CollectionData<NodeId>::nodeAtDouble(double) const;
// The same list for collections whose elements are vectors. ofPointerArray and the membership and
// value reads are missing from both lists because they are constrained to double.
template CollectionData<UndefinableVector<double>>::CollectionData(CollectionData&&) noexcept;
template CollectionData<UndefinableVector<double>>::~CollectionData();
template CollectionData<UndefinableVector<double>>& CollectionData<UndefinableVector<double>>::copyFrom(CollectionData&) noexcept;
template bool CollectionData<UndefinableVector<double>>::isUndefined() const noexcept;
template bool CollectionData<UndefinableVector<double>>::hasUndefined() const noexcept;
template bool CollectionData<UndefinableVector<double>>::isTrackable() const noexcept;
template std::int64_t CollectionData<UndefinableVector<double>>::size() const;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofRange(const RangeFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofListDecision(const ListDecisionFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofSetDecision(const SetDecisionFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofHashCounts(const HashCountsFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofDenseRange(const DenseRangeFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofVectorPair(const VectorPairFields<UndefinableVector<double>>&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofConstArray(const ConstArrayFields<UndefinableVector<double>>&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofCompactArray(const CompactArrayFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofVector(const VectorFields<UndefinableVector<double>>&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofChildrenArray(const ChildrenArrayFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofAlias(const AliasFields&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofUndefinableVectorPair(const UndefinableVectorPairFields<UndefinableVector<double>>&) noexcept;
template CollectionData<UndefinableVector<double>> CollectionData<UndefinableVector<double>>::ofIndexedSubset(const IndexedSubsetFields&) noexcept;
template const RangeFields& CollectionData<UndefinableVector<double>>::rangeFields() const noexcept;
template const ListDecisionFields& CollectionData<UndefinableVector<double>>::listFields() const noexcept;
template const SetDecisionFields& CollectionData<UndefinableVector<double>>::setFields() const noexcept;
template const HashCountsFields& CollectionData<UndefinableVector<double>>::hashCountsFields() const noexcept;
template const DenseRangeFields& CollectionData<UndefinableVector<double>>::denseRangeFields() const noexcept;
template const VectorPairFields<UndefinableVector<double>>& CollectionData<UndefinableVector<double>>::vectorPairFields() const noexcept;
// Unconstrained and therefore listed, although ofPointerArray builds such a view only for numbers.
template const PointerArrayFields& CollectionData<UndefinableVector<double>>::pointerArrayFields() const noexcept;
template const ConstArrayFields<UndefinableVector<double>>& CollectionData<UndefinableVector<double>>::constArrayFields() const noexcept;
template const CompactArrayFields& CollectionData<UndefinableVector<double>>::compactArrayFields() const noexcept;
template const VectorFields<UndefinableVector<double>>& CollectionData<UndefinableVector<double>>::vectorFields() const noexcept;
template const ChildrenArrayFields& CollectionData<UndefinableVector<double>>::childrenArrayFields() const noexcept;
template const AliasFields& CollectionData<UndefinableVector<double>>::aliasFields() const noexcept;
template const UndefinableVectorPairFields<UndefinableVector<double>>& CollectionData<UndefinableVector<double>>::undefinableVectorPairFields() const noexcept;
template const IndexedSubsetFields& CollectionData<UndefinableVector<double>>::indexedSubsetFields() const noexcept;

}  // namespace vorlan
