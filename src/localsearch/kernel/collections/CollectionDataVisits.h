// The element visits of collection views (included by CollectionData.h).
//
// Each visit is a switch on the representation followed by a loop that
// calls the caller's function directly. Added and removed visits walk the
// owner's touched list (or compare two ranges), so they cost what the move
// touched, not the collection's size.
#pragma once

#include <bit>
#include <cstdint>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/collections/BitsetCollectionCursor.h"

namespace vorlan::collection_data_detail {

// Bit i of a bitset; bits beyond its count read as clear.
inline bool bitAt(const KernelBitset& bits, std::uint64_t i) noexcept {
  // The test is done in 64 bits before the index is narrowed, so an i of 2^32 reads as clear
  // instead of wrapping round to bit 0.
  return i < bits.bitCount && bits.test(static_cast<std::uint32_t>(i));
}

// Calls f(p) for every set bit p of `bits` whose bit in `mask` is clear
// (mask null: every set bit), ascending.
template <class F>
void forEachSetBit(const KernelBitset& bits, const KernelBitset* mask, F&& f) {
  const std::size_t nbWords = bits.words.size();
  for (std::size_t w = 0; w < nbWords; ++w) {
    std::uint32_t word = bits.words[w];
    // A mask with fewer words than `bits` hides nothing beyond its own end: the missing words
    // count as all clear.
    if (mask != nullptr) word &= w < mask->words.size() ? ~mask->words[w] : ~std::uint32_t{0};
    while (word != 0) {
      const std::uint64_t p = w * 32 + static_cast<std::uint64_t>(std::countr_zero(word));
      // Positions come in ascending order, so the first one at or past bitCount ends the whole
      // walk; stray bits in the last word never reach f.
      if (p >= bits.bitCount) return;
      f(p);
      // Clears the lowest set bit, the one just visited: binary 1100 becomes 1000. The loop works
      // on a copy of the word, so the bitset itself is untouched.
      word &= word - 1;
    }
  }
}

// The tentative element of a list at position j, kIntUndefined outside
// [0, tentative length).
inline std::int64_t listElementAt(const ListDecisionFields& list, std::int64_t j) noexcept {
  // The tentative length is checked before anything else, because the committed vector may be
  // longer than the tentative list and its tail must not show through.
  if (j < 0 || j >= static_cast<std::int64_t>(*list.tentativeLength)) return kIntUndefined;
  const auto uj = static_cast<std::size_t>(j);
  if (uj < list.positionEntry->size()) {
    const std::int32_t entry = (*list.positionEntry)[uj];
    // An entry overrides the committed element at this position. With committed 4, 7, 9, length 3
    // and an entry of value 2 for position 1, the list reads 4, 2, 9.
    if (entry != -1) return (*list.entries)[static_cast<std::size_t>(entry)].value;
  }
  return uj < list.committed->size() ? (*list.committed)[uj] : kIntUndefined;
}

// v is a committed member of the list.
inline bool listHasCommitted(const ListDecisionFields& list, std::int64_t v) noexcept {
  return v >= 0 && v < static_cast<std::int64_t>(*list.domainSize) &&
         bitAt(*list.committedMembers, static_cast<std::uint64_t>(v));
}

// The tentative position of v, -1 when v is not in the tentative list.
std::int64_t listPosition(const ListDecisionFields& list, std::int64_t v) noexcept;

// The map a hash store's tentative reads use.
inline const HashValueCounts& hashTentativeMap(const HashCountsFields& store) noexcept {
  // The flag is read at each call, so the reference must be fetched again once the owner has
  // changed state.
  return *store.dirty ? *store.tentative : *store.committed;
}

// Calls f(k) for every integer k of [from, to).
template <class F>
void forEachInteger(std::int64_t from, std::int64_t to, F&& f) {
  // An upper bound at or below the lower one visits nothing. The range differences in the added
  // and removed visits rely on this instead of testing each side.
  for (std::int64_t k = from; k < to; ++k) f(static_cast<double>(k));
}

// The sets of a set decision, visited ascending: its committed members
// whose bit in `mask` is clear (null: all), from the member cursor when the
// view has one.
template <class F>
void forEachCommittedMember(const SetDecisionFields& set, const KernelBitset* mask, F&& f) {
  if (set.cursor == nullptr) {
    forEachSetBit(*set.committed, mask, [&](std::uint64_t p) { f(static_cast<double>(p)); });
    return;
  }
  for (std::int64_t p : set.cursor->refill()) {
    if (mask == nullptr || !bitAt(*mask, static_cast<std::uint64_t>(p))) f(static_cast<double>(p));
  }
}

// The run of a compact array that holds position i (i below the length):
// halving while more than 64 runs remain, then a forward scan.
inline const NodeCompactArrayStructure::Run& compactRunAt(const std::vector<NodeCompactArrayStructure::Run>& runs,
                                                          std::int64_t i) noexcept {
  // The vector must not be empty: with no closing entry, runs.size() - 1 would wrap round.
  std::size_t lo = 0;                // runs[lo].start <= i
  std::size_t hi = runs.size() - 1;  // runs[hi].start > i (the closing entry at worst)
  // With 201 entries the distance goes 200, 100, 50, so two halvings are followed by a scan of at
  // most 50 runs. Both assignments keep the two bounds stated above.
  while (hi - lo > 64) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (runs[mid].start <= i) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  while (lo + 1 < hi && runs[lo + 1].start <= i) ++lo;
  // For starts 0, 3, 5 and a closing 8, position 4 stops at the run starting at 3, since the next
  // start, 5, is beyond it.
  return runs[lo];
}

inline std::int64_t compactLength(const std::vector<NodeCompactArrayStructure::Run>& runs) noexcept {
  return runs.empty() ? 0 : runs.back().start;
}

}  // namespace vorlan::collection_data_detail

namespace vorlan {

template <class T>
template <class F>
void CollectionData<T>::forEachTentative(F&& f) const
  requires(std::is_same_v<T, double>)
{
  namespace d = collection_data_detail;
  // An undefined value is not signalled to f here, so a caller that must tell undefined from empty
  // has to ask isUndefined. The order of the elements depends on the representation, and f is
  // handed on as an lvalue, so one callable sees them all.
  switch (tag_) {
    case CollectionRepresentation::Range: {
      const RangeFields& r = u_.range;
      if (*r.tentativePresent) d::forEachInteger(toInt64Saturated(*r.tentativeStart), toInt64Saturated(*r.tentativeEnd), f);
      return;
    }
    case CollectionRepresentation::ListDecision: {
      const std::int64_t length = *u_.list.tentativeLength;
      for (std::int64_t j = 0; j < length; ++j) f(int64ToDouble(d::listElementAt(u_.list, j)));
      return;
    }
    case CollectionRepresentation::SetDecision: {
      const SetDecisionFields& s = u_.set;
      // Kept members come first, then the added ones in touched order, so the result as a whole
      // need not be ascending. With committed 1, 4, 6 and touched 4, 3, both toggled, the visit
      // gives 1, 6, 3.
      d::forEachCommittedMember(s, s.toggle, f);
      for (std::uint64_t v : *s.touched) {
        // The toggle test drops values toggled back to their committed state; the committed test
        // drops removed members, which are also in the touched list.
        if (d::bitAt(*s.toggle, v) && !d::bitAt(*s.committed, v)) f(static_cast<double>(v));
      }
      return;
    }
    case CollectionRepresentation::HashCountsStore:
      // Only the key is passed on: a value counted three times is visited once, in the map's own
      // iteration order.
      for (const auto& entry : d::hashTentativeMap(u_.hashCounts)) f(entry.first);
      return;
    case CollectionRepresentation::DenseRangeStore: {
      const std::int64_t min = u_.denseRange.min;
      d::forEachSetBit(*u_.denseRange.tentative, nullptr,
                       [&](std::uint64_t p) { f(static_cast<double>(min + static_cast<std::int64_t>(p))); });
      return;
    }
    case CollectionRepresentation::VectorPair: {
      const VectorPairFields<T>& v = u_.vectorPair;
      // Both arms are lvalues of the same const type, so the choice binds a reference and copies
      // no vector.
      for (double x : *v.tentativeDiffers ? *v.tentative : *v.committed) f(x);
      return;
    }
    case CollectionRepresentation::PointerArray:
      for (std::int64_t i = 0; i < u_.pointerArray.count; ++i) f(*u_.pointerArray.tentative[i]);
      return;
    case CollectionRepresentation::ConstArray:
      for (std::int64_t i = 0; i < u_.constArray.count; ++i) f(u_.constArray.first[i]);
      return;
    case CollectionRepresentation::CompactArray: {
      const auto& runs = *u_.compactArray.runs;
      // The closing entry only supplies the end of the last run and its value is never visited.
      // Writing the bound as r + 1 also keeps an empty vector from underflowing. Starts 0, 3, 4
      // with values 5 and 8 give 5, 5, 5, 8.
      for (std::size_t r = 0; r + 1 < runs.size(); ++r) {
        for (std::int64_t i = runs[r].start; i < runs[r + 1].start; ++i) f(runs[r].value);
      }
      return;
    }
    case CollectionRepresentation::Vector:
      for (double x : u_.vector.vector->values) f(x);
      return;
    case CollectionRepresentation::Alias:
      // The cell is read at each visit, so a move that redirects the alias is followed. An empty
      // cell, or a target of another element type, visits nothing; the target may itself be an
      // alias.
      if (const CollectionData<double>* target = asNumberView(*u_.alias.tentativeTarget)) target->forEachTentative(f);
      return;
    case CollectionRepresentation::UndefinableVectorPair:
      for (double x : u_.undefinableVectorPair.tentative->values) f(x);
      return;
    case CollectionRepresentation::IndexedSubset: {
      const IndexedSubsetFields& s = u_.indexedSubset;
      // Bits are positions in the table, not values: with table values 10, 20, 30 and bits 0 and 2
      // set, f gets 10 and 30.
      d::forEachSetBit(*s.tentative, nullptr,
                       [&](std::uint64_t p) { f(static_cast<double>(toInt64Saturated(s.table->values[p]))); });
      return;
    }
    default:  // ChildrenArray is read by the function-body evaluation; Empty holds nothing
      return;
  }
}

template <class T>
template <class F>
void CollectionData<T>::forEachCommitted(F&& f) const
  requires(std::is_same_v<T, double>)
{
  namespace d = collection_data_detail;
  switch (tag_) {
    case CollectionRepresentation::Range: {
      const RangeFields& r = u_.range;
      if (*r.committedPresent) d::forEachInteger(toInt64Saturated(*r.committedStart), toInt64Saturated(*r.committedEnd), f);
      return;
    }
    case CollectionRepresentation::ListDecision:
      for (std::int64_t x : *u_.list.committed) f(int64ToDouble(x));
      return;
    case CollectionRepresentation::SetDecision:
      // Without a mask the toggled members are included, which is right here: a toggle has no
      // effect on the committed value.
      d::forEachCommittedMember(u_.set, nullptr, f);
      return;
    case CollectionRepresentation::HashCountsStore:
      for (const auto& entry : *u_.hashCounts.committed) f(entry.first);
      return;
    case CollectionRepresentation::DenseRangeStore: {
      const std::int64_t min = u_.denseRange.min;
      d::forEachSetBit(*u_.denseRange.committed, nullptr,
                       [&](std::uint64_t p) { f(static_cast<double>(min + static_cast<std::int64_t>(p))); });
      return;
    }
    case CollectionRepresentation::VectorPair:
      for (double x : *u_.vectorPair.committed) f(x);
      return;
    case CollectionRepresentation::PointerArray:
      for (std::int64_t i = 0; i < u_.pointerArray.count; ++i) f(*u_.pointerArray.committed[i]);
      return;
    case CollectionRepresentation::Alias:
      // Both the cell and the state read behind it are the committed ones; the tentative cell may
      // already designate another view.
      if (const CollectionData<double>* target = asNumberView(*u_.alias.committedTarget)) target->forEachCommitted(f);
      return;
    case CollectionRepresentation::UndefinableVectorPair:
      for (double x : u_.undefinableVectorPair.committed->values) f(x);
      return;
    case CollectionRepresentation::IndexedSubset: {
      const IndexedSubsetFields& s = u_.indexedSubset;
      d::forEachSetBit(*s.committed, nullptr,
                       [&](std::uint64_t p) { f(static_cast<double>(toInt64Saturated(s.table->values[p]))); });
      return;
    }
    default:  // the constant representations read the same in both states
      // A representation whose two states can differ needs its own case above, otherwise this
      // branch would report its tentative value as the committed one.
      forEachTentative(f);
      return;
  }
}

template <class T>
template <class F>
void CollectionData<T>::forEachAdded(F&& f) const
  requires(std::is_same_v<T, double>)
{
  namespace d = collection_data_detail;
  // Representations that fall to the default visit nothing even when their value changed, so an
  // empty visit proves "no additions" only if isTrackable holds.
  switch (tag_) {
    case CollectionRepresentation::Range: {
      const RangeFields& r = u_.range;
      if (!*r.tentativePresent) return;
      const std::int64_t ts = toInt64Saturated(*r.tentativeStart), te = toInt64Saturated(*r.tentativeEnd);
      const std::int64_t cs = toInt64Saturated(*r.committedStart), ce = toInt64Saturated(*r.committedEnd);
      // Overlap test for half-open ranges. Committed [2, 6) and tentative [4, 9) overlap: the left
      // part [4, 2) is empty and the right part [6, 9) gives 6, 7, 8.
      if (*r.committedPresent && cs < te && ts < ce) {
        d::forEachInteger(ts, cs, f);
        d::forEachInteger(ce, te, f);
      } else {
        // Disjoint ranges need this branch: for committed [0, 2) and tentative [5, 7), the two
        // differences above would also report 2, 3 and 4, which are in neither range.
        d::forEachInteger(ts, te, f);
      }
      return;
    }
    case CollectionRepresentation::ListDecision:
      for (std::uint32_t v : *u_.list.touched) {
        // Values that only changed position are in the touched list too; the committed test
        // filters them out before the costlier position lookup.
        if (!d::listHasCommitted(u_.list, v) && d::listPosition(u_.list, v) != -1) f(static_cast<double>(v));
      }
      return;
    case CollectionRepresentation::SetDecision:
      for (std::uint64_t v : *u_.set.touched) {
        if (d::bitAt(*u_.set.toggle, v) && !d::bitAt(*u_.set.committed, v)) f(static_cast<double>(v));
      }
      return;
    case CollectionRepresentation::HashCountsStore: {
      const HashCountsFields& s = u_.hashCounts;
      // Duplicates must go first, or f would get the same value twice. This reorders the owner's
      // list through the pointer although the visit is const, so no iterator into that list may be
      // held across the call.
      s.touched->sortUnique();
      const HashValueCounts& now = d::hashTentativeMap(s);
      for (double v : s.touched->values) {
        // Only presence matters, not the counts: a value whose count goes from 2 to 3 is in both
        // maps and is not reported.
        if (now.contains(v) && !s.committed->contains(v)) f(v);
      }
      return;
    }
    case CollectionRepresentation::DenseRangeStore: {
      const DenseRangeFields& s = u_.denseRange;
      for (std::uint64_t p : *s.touched) {
        if (d::bitAt(*s.tentative, p) && !d::bitAt(*s.committed, p)) f(static_cast<double>(s.min + static_cast<std::int64_t>(p)));
      }
      return;
    }
    default:
      return;
  }
}

template <class T>
template <class F>
void CollectionData<T>::forEachRemoved(F&& f) const
  requires(std::is_same_v<T, double>)
{
  namespace d = collection_data_detail;
  switch (tag_) {
    case CollectionRepresentation::Range: {
      const RangeFields& r = u_.range;
      if (!*r.committedPresent) return;
      const std::int64_t ts = toInt64Saturated(*r.tentativeStart), te = toInt64Saturated(*r.tentativeEnd);
      const std::int64_t cs = toInt64Saturated(*r.committedStart), ce = toInt64Saturated(*r.committedEnd);
      // With committed [2, 6) and tentative [4, 9), the left part gives 2 and 3, and the right
      // part [9, 6) is empty.
      if (*r.tentativePresent && cs < te && ts < ce) {
        d::forEachInteger(cs, ts, f);
        d::forEachInteger(te, ce, f);
      } else {
        // Reached when the tentative range is absent or shares nothing with the committed one, so
        // every committed integer has left.
        d::forEachInteger(cs, ce, f);
      }
      return;
    }
    case CollectionRepresentation::ListDecision:
      for (std::uint32_t v : *u_.list.touched) {
        if (d::listHasCommitted(u_.list, v) && d::listPosition(u_.list, v) == -1) f(static_cast<double>(v));
      }
      return;
    case CollectionRepresentation::SetDecision:
      for (std::uint64_t v : *u_.set.touched) {
        // A toggled committed bit means removal; a member toggled twice has its toggle bit clear
        // again and is skipped.
        if (d::bitAt(*u_.set.toggle, v) && d::bitAt(*u_.set.committed, v)) f(static_cast<double>(v));
      }
      return;
    case CollectionRepresentation::HashCountsStore: {
      const HashCountsFields& s = u_.hashCounts;
      // Repeated here because this visit may run without forEachAdded, or before it.
      s.touched->sortUnique();
      const HashValueCounts& now = d::hashTentativeMap(s);
      for (double v : s.touched->values) {
        if (!now.contains(v) && s.committed->contains(v)) f(v);
      }
      return;
    }
    case CollectionRepresentation::DenseRangeStore: {
      const DenseRangeFields& s = u_.denseRange;
      for (std::uint64_t p : *s.touched) {
        // The touched list holds bit positions, so both bitsets are tested with p and min is added
        // only for the value handed out.
        if (!d::bitAt(*s.tentative, p) && d::bitAt(*s.committed, p)) f(static_cast<double>(s.min + static_cast<std::int64_t>(p)));
      }
      return;
    }
    default:
      return;
  }
}

template <class T>
template <class F>
void CollectionData<T>::forEachElement(F&& f) const
  requires(std::is_same_v<T, double>)
{
  forEachTentative(f);
}

template <class T>
template <class F>
void CollectionData<T>::forEachRemovedValue(F&& f) const
  requires(std::is_same_v<T, double>)
{
  // Conversion comes after the difference is taken on doubles, so f can get the same integer
  // twice: removed values 1.2 and 1.7 in a hash store both arrive as 1.
  forEachRemoved([&](double x) { f(toInt64Saturated(x)); });
}

template <class T>
template <class F>
void CollectionData<T>::forEachAddedValue(F&& f) const
  requires(std::is_same_v<T, double>)
{
  // Truncation also means that an added 1.7 arrives as 1 even when the committed value already
  // holds 1.2; a NaN arrives as kIntUndefined.
  forEachAdded([&](double x) { f(toInt64Saturated(x)); });
}

}  // namespace vorlan
