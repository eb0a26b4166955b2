/*
 * Records which values a collection holds, in a tentative and a committed state, as a bitset over
 * [min, max], as a hash map of counts, or as an alias that reads another collection. add, remove
 * and clear change the tentative state alone and set dirty; commit copies it to the committed
 * state and rollback copies back, both doing nothing when not dirty. Changes are logged along the
 * way, so that hash maps can be patched entry by entry. NaN is kept apart from the values, as a
 * count of undefined elements.
 */
#include "localsearch/kernel/solution/SetValueRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

namespace {

// The largest bit count a bitset holds.
constexpr std::int64_t kMaxBits = std::numeric_limits<std::uint32_t>::max();

bool recordBitAt(const KernelBitset& bits, std::uint32_t i) noexcept { return i < bits.bitCount && bits.test(i); }

// Grows to `bits` bits, keeping every bit and clearing the new ones.
void growKeeping(KernelBitset& bitset, std::uint32_t bits) {
  // Relies on the unused bits of the last word being clear, since they become valid bits here. The
  // sum is widened first because bits + 31 could overflow 32 bits; 33 bits need 2 words.
  bitset.words.resize((static_cast<std::size_t>(bits) + 31) / 32, 0u);
  bitset.bitCount = bits;
}

}  // namespace

SetValueRecord SetValueRecord::bitset(std::int64_t min, std::int64_t max, bool trackChanges) {
  SetValueRecord record(Form::Bitset);
  record.store_.kind = TrackedValueSet::Kind::DenseRange;
  record.store_.trackChanges = trackChanges;
  record.store_.min = min;
  record.store_.max = max;
  return record;
}

SetValueRecord SetValueRecord::hash(bool trackChanges) {
  SetValueRecord record(Form::Hash);
  record.store_.kind = TrackedValueSet::Kind::HashCounts;
  record.store_.trackChanges = trackChanges;
  return record;
}

// The pointer is kept, not the content: `aliased` must outlive the record. Changes, commit and
// rollback are no-ops in this form.
SetValueRecord SetValueRecord::alias(const CollectionData<double>* aliased) {
  SetValueRecord record(Form::Alias);
  record.store_.kind = TrackedValueSet::Kind::ChildView;
  record.aliased_ = aliased;
  return record;
}

std::int64_t SetValueRecord::bitIndex(double x) const noexcept {
  const std::int64_t v = toInt64Saturated(x);
  if (v < store_.min || v > store_.max) return -1;
  // Both bounds lie in [min, max]: the difference is exact in unsigned
  // arithmetic even across the whole 64-bit range.
  const std::uint64_t i = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(store_.min);
  // With min = -5, x = 3 gives index 8. The strict bound leaves room for index + 1, which add uses
  // as a 32-bit bit count.
  return i < static_cast<std::uint64_t>(kMaxBits) ? static_cast<std::int64_t>(i) : -1;
}

void SetValueRecord::growTo(std::uint32_t bits) {
  // The three bitsets grow together, so an index valid in one is valid in all, and commit and
  // rollback can copy whole bitsets without losing the size.
  growKeeping(store_.committedBits, bits);
  growKeeping(store_.tentativeBits, bits);
  growKeeping(changedBits_, bits);
}

void SetValueRecord::noteChange(std::uint32_t i) {
  // changedBits_ keeps touchedPositions free of duplicates. A position added and then removed
  // stays listed once, although its membership is back where it was.
  if (!store_.trackChanges || changedBits_.test(i)) return;
  changedBits_.set(i);
  store_.touchedPositions.push_back(i);
}

void SetValueRecord::noteCountChange(double x) {
  if (countsOverflow_) return;
  changedCounts_.push_back(x);
  // The log may repeat values, so it is capped: with 10 committed and 12 tentative entries, the
  // 39th note drops it, and patchCounts then copies the whole map. Notes are taken even when
  // trackChanges is off, since commit and rollback depend on them.
  if (changedCounts_.size() > store_.committedCounts.size() + store_.tentativeCounts.size() + 16) {
    countsOverflow_ = true;
    changedCounts_.clear();
  }
}

void SetValueRecord::patchCounts(const HashValueCounts& from, HashValueCounts& to) {
  if (countsOverflow_) {
    to = from;
  } else {
    // Each noted value takes its final state from `from`, so repeated notes do no harm. A value
    // absent there is erased, which keeps zero counts out of the map.
    for (double x : changedCounts_) {
      const auto it = from.find(x);
      if (it != from.end()) {
        to[x] = it->second;
      } else {
        to.erase(x);
      }
    }
  }
  changedCounts_.clear();
  countsOverflow_ = false;
}

void SetValueRecord::add(double x) {
  if (form_ == Form::Alias) return;
  if (std::isnan(x)) {
    ++store_.tentativeUndefined;
    store_.dirty = true;
    return;
  }
  if (form_ == Form::Hash) {
    // A new entry starts at 0 and is raised to 1. touchedValues lists x only when it appears or
    // disappears, whereas a step from 1 to 2 is noted for patchCounts alone.
    const auto [it, inserted] = store_.tentativeCounts.try_emplace(x, 0u);
    ++it->second;
    if (inserted && store_.trackChanges) store_.touchedValues.push(x);
    noteCountChange(x);
    store_.dirty = true;
    return;
  }
  const std::int64_t index = bitIndex(x);
  if (index < 0) return;  // outside [min, max]: no bitset grows for it
  const auto i = static_cast<std::uint32_t>(index);
  // A bitset does not count repeats: adding 7 twice and removing it once leaves it absent, while
  // the hash form still holds one.
  if (recordBitAt(store_.tentativeBits, i)) return;
  // Growth must come before set and noteChange, which index the bitsets without a range test.
  if (i >= store_.tentativeBits.bitCount) growTo(i + 1);
  store_.tentativeBits.set(i);
  ++store_.tentativeCount;
  store_.dirty = true;
  noteChange(i);
}

void SetValueRecord::remove(double x) {
  if (form_ == Form::Alias) return;
  if (std::isnan(x)) {
    // Removing an undefined element that was not counted is ignored; the unsigned counter would
    // otherwise wrap around.
    if (store_.tentativeUndefined == 0) return;
    --store_.tentativeUndefined;
    store_.dirty = true;
    return;
  }
  if (form_ == Form::Hash) {
    const auto it = store_.tentativeCounts.find(x);
    if (it == store_.tentativeCounts.end()) return;
    if (--it->second == 0) {
      store_.tentativeCounts.erase(it);
      if (store_.trackChanges) store_.touchedValues.push(x);
    }
    noteCountChange(x);
    store_.dirty = true;
    return;
  }
  const std::int64_t index = bitIndex(x);
  if (index < 0 || !recordBitAt(store_.tentativeBits, static_cast<std::uint32_t>(index))) return;
  const auto i = static_cast<std::uint32_t>(index);
  store_.tentativeBits.reset(i);
  --store_.tentativeCount;
  store_.dirty = true;
  noteChange(i);
}

void SetValueRecord::clear() {
  if (form_ == Form::Alias) return;
  if (form_ == Form::Hash) {
    for (const auto& entry : store_.tentativeCounts) {
      if (store_.trackChanges) store_.touchedValues.push(entry.first);
      // The values are logged before the map is emptied; afterwards they would be unknown, and
      // patchCounts could neither erase them on commit nor restore them on rollback.
      noteCountChange(entry.first);
    }
    store_.tentativeCounts.clear();
  } else {
    if (store_.trackChanges) {
      // Only positions that are set now are noted, so this loop has to run before the words are
      // zeroed. bitCount stays, which keeps the bitsets at equal size.
      for (std::uint32_t i = 0; i < store_.tentativeBits.bitCount; ++i) {
        if (store_.tentativeBits.test(i)) noteChange(i);
      }
    }
    std::fill(store_.tentativeBits.words.begin(), store_.tentativeBits.words.end(), 0u);
    store_.tentativeCount = 0;
  }
  store_.tentativeUndefined = 0;
  store_.dirty = true;
}

std::uint32_t SetValueRecord::countOf(double x) const noexcept {
  // The other forms hold no counts, so they give 0 even for a value they contain; contains answers
  // for all forms.
  if (form_ != Form::Hash) return 0;
  const auto it = store_.tentativeCounts.find(x);
  return it == store_.tentativeCounts.end() ? 0 : it->second;
}

bool SetValueRecord::contains(double x) const noexcept {
  switch (form_) {
    case Form::Hash: return countOf(x) != 0;
    case Form::Alias: return !std::isnan(x) && aliased_->containsValue(toInt64Saturated(x));
    case Form::Bitset: break;
  }
  const std::int64_t index = bitIndex(x);
  return index >= 0 && recordBitAt(store_.tentativeBits, static_cast<std::uint32_t>(index));
}

void SetValueRecord::commit() {
  if (form_ == Form::Alias || !store_.dirty) return;
  store_.committedUndefined = store_.tentativeUndefined;
  if (form_ == Form::Hash) {
    patchCounts(store_.tentativeCounts, store_.committedCounts);
    store_.touchedValues.clear();
  } else {
    store_.committedBits = store_.tentativeBits;
    store_.committedCount = store_.tentativeCount;
    // Clearing by the list avoids a sweep over all of changedBits_, and must precede the clearing
    // of that list. A bit left set would keep noteChange from logging the position in the next
    // move.
    for (std::uint64_t i : store_.touchedPositions) changedBits_.reset(static_cast<std::uint32_t>(i));
    store_.touchedPositions.clear();
  }
  store_.dirty = false;
}

void SetValueRecord::rollback() {
  if (form_ == Form::Alias || !store_.dirty) return;
  store_.tentativeUndefined = store_.committedUndefined;
  if (form_ == Form::Hash) {
    // The same patch as in commit with the direction reversed, so one log serves both.
    patchCounts(store_.committedCounts, store_.tentativeCounts);
    store_.touchedValues.clear();
  } else {
    store_.tentativeBits = store_.committedBits;
    store_.tentativeCount = store_.committedCount;
    for (std::uint64_t i : store_.touchedPositions) changedBits_.reset(static_cast<std::uint32_t>(i));
    store_.touchedPositions.clear();
  }
  store_.dirty = false;
}

bool SetValueRecord::isCorrectlyCommitted() const {
  if (form_ == Form::Alias) return true;
  if (store_.dirty || store_.committedUndefined != store_.tentativeUndefined) return false;
  if (form_ == Form::Hash) {
    // Equal sizes, together with every committed entry being found with its count, prove the maps
    // equal without a second pass.
    if (store_.committedCounts.size() != store_.tentativeCounts.size()) return false;
    for (const auto& [value, count] : store_.committedCounts) {
      const auto it = store_.tentativeCounts.find(value);
      if (it == store_.tentativeCounts.end() || it->second != count) return false;
    }
    return store_.touchedValues.values.empty();
  }
  return store_.committedCount == store_.tentativeCount &&
         store_.committedBits.bitCount == store_.tentativeBits.bitCount &&
         store_.committedBits.words == store_.tentativeBits.words && store_.touchedPositions.empty();
}

bool SetValueRecord::isViolatedTentative(const Dag& dag, NodeIndex node) const noexcept {
  const bool undefined = form_ == Form::Alias ? aliased_->isUndefined() : store_.tentativeUndefined > 0;
  // Undefined elements count as a violation only on a node that is not failable.
  return undefined && !dag.kernel().isFailable(node);
}

bool SetValueRecord::isViolatedCommitted(const Dag& dag, NodeIndex node) const noexcept {
  const bool undefined = form_ == Form::Alias ? aliased_->hasUndefined() : store_.committedUndefined > 0;
  return undefined && !dag.kernel().isFailable(node);
}

}  // namespace vorlan
