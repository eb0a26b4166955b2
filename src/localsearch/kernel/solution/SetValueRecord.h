// The value of a computed set-valued node (a distinct, union or
// intersection node): its committed and tentative sets, the number of
// undefined elements of each, and, when the owner asks for it, the values
// the current move touched, so that parents update themselves from the
// changes instead of rereading the whole set.
//
// The record keeps its sets in a TrackedValueSet, the store its owner's
// collection view reads (CollectionData(TrackedValueSet&)), in one of three
// forms chosen at creation:
// - bitset: integers of [min, max] as membership bitsets that grow on
//   demand (bit i stands for min + i); a value is in the set or not;
// - hash: a multiset of doubles counted in two hash maps; a value is in the
//   set while its count is positive;
// - alias: a constant collection owned elsewhere, read through its view;
//   it never changes (the store is a child-view store without view).
// Touched values are kept whole: the bitset form lists bit indices, the
// hash form the doubles themselves, so values beyond 32 bits reach the
// parents intact.
//
// Invariants: the three bitsets of the bitset form have equal bit counts;
// a bit index is in touchedPositions at most once, exactly when its
// changed bit is set; store().dirty is set exactly when the tentative side
// changed since the last commit or rollback.
#pragma once

#include <cstdint>

#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/collections/CollectionStores.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class Dag;

class SetValueRecord {
public:
  enum class Form : std::uint32_t { Bitset = 0, Hash = 1, Alias = 2 };

  // A bitset record over [min, max]; its bitsets start empty.
  static SetValueRecord bitset(std::int64_t min, std::int64_t max, bool trackChanges);
  static SetValueRecord hash(bool trackChanges);
  // A record reading `aliased` (not owned, outliving the record).
  static SetValueRecord alias(const CollectionData<double>* aliased);

  Form form() const noexcept { return form_; }
  // What the owner's collection view reads (the alias form's is Empty).
  TrackedValueSet& store() noexcept { return store_; }
  const TrackedValueSet& store() const noexcept { return store_; }

  // Tentative side; the alias form ignores them. x NaN is one undefined
  // element more (less). The bitset form refuses, changing nothing, a value
  // outside [min, max] and a removal of a value it does not hold; the hash
  // form a removal of a value it does not hold; both a removal of NaN when
  // no undefined element is left.
  void add(double x);
  void remove(double x);
  // Empties the tentative side (touched members listed when tracked).
  void clear();

  // The tentative count of x (hash form; 0 in the others and for NaN).
  std::uint32_t countOf(double x) const noexcept;
  // x is in the tentative set.
  bool contains(double x) const noexcept;

  // The committed side takes the tentative one, or the reverse; nothing
  // when nothing changed. Both empty the touched list and cost what the
  // move changed.
  void commit();
  void rollback();
  // No change is pending and both sides agree.
  bool isCorrectlyCommitted() const;
  // The tentative (committed) value holds an undefined element and the
  // node may not be undefined.
  bool isViolatedTentative(const Dag& dag, NodeIndex node) const noexcept;
  bool isViolatedCommitted(const Dag& dag, NodeIndex node) const noexcept;

private:
  explicit SetValueRecord(Form form) noexcept : form_(form) {}

  // The bit index of v, or -1 when v lies outside [min, max] or past the
  // largest index a bitset can hold.
  std::int64_t bitIndex(double x) const noexcept;
  void growTo(std::uint32_t bits);
  void noteChange(std::uint32_t i);
  // Hash form: x's tentative count changed.
  void noteCountChange(double x);
  // Hash form: makes `to` equal to `from` over the keys whose count changed
  // (the whole map when more keys changed than both maps hold).
  void patchCounts(const HashValueCounts& from, HashValueCounts& to);

  Form form_;
  TrackedValueSet store_;
  KernelBitset changedBits_;  // bitset form: i already in touchedPositions
  // Hash form: every key whose tentative count changed since the last
  // commit or rollback (repeats possible), so that these cost what the move
  // touched rather than the size of the set; unused once countsOverflow_.
  std::vector<double> changedCounts_;
  bool countsOverflow_ = false;
  const CollectionData<double>* aliased_ = nullptr;
};

}  // namespace vorlan
