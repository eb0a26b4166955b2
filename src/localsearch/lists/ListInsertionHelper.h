// The one place where list moves edit list decisions. A move decides what
// to change (segments, values, positions); the helper turns that decision
// into element writes on the Dag's tentative lists, keeps every list free
// of duplicates, respects the per-list value tables (a value needed in a
// list never leaves it, a value forbidden in it never enters through a
// filtered insertion) and the value groups, and lets the Dag tell its
// collection listeners exactly which values entered or left a list.
//
// The helper never commits and keeps no undo log: every write goes through
// the Dag's list edits, which record the change and mark the list modified;
// a rejected move is undone by the commit engine's rollback.
//
// Value groups are not detected yet (CollectionVarFixedFields answers "no
// group" for every value), so the group paths below only ever meet values
// without a group; relocateGroup takes its group from the caller and works
// on any group it is handed.
//
// Positions handed to updateList, removeSegment, arrangeSegment and
// swapBlocks must lie in the list; they are not checked.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/lists/ListPositionPickers.h"

namespace vorlan {

class Dag;
class NodeListVar;

// An insertion-ordered set of values below a fixed bound with bit tests
// for membership. Popping empties a slot; the cursor reads the slots in
// insertion order, skipping emptied ones.
class ValueWorkSet {
public:
  static constexpr std::uint32_t kEmptySlot = ~std::uint32_t{0};

  // Room for the values 0 .. n - 1; the set is empty afterwards.
  void resize(std::uint32_t n);
  void clear();
  // Ignored when v is present (or not below the bound).
  void add(std::uint32_t v);
  bool contains(std::uint32_t v) const noexcept { return v < bound_ && (member_[v >> 6] >> (v & 63) & 1) != 0; }
  // Puts the cursor on the first non-empty slot.
  void rewind() noexcept;
  // The value under the cursor (requires live() > 0); empties its slot and
  // moves the cursor past emptied slots.
  std::uint32_t popNext();
  // Empties slot i when it holds a value.
  void eraseSlot(std::uint32_t i);
  void swapSlots(std::uint32_t i, std::uint32_t j) noexcept { std::swap(slots_[i], slots_[j]); }

  std::uint32_t count() const noexcept { return count_; }
  std::int32_t live() const noexcept { return live_; }
  // The values the set has room for: 0 .. bound() - 1.
  std::uint32_t bound() const noexcept { return bound_; }
  std::uint32_t slot(std::uint32_t i) const noexcept { return slots_[i]; }

private:
  void drop(std::uint32_t v) noexcept { member_[v >> 6] &= ~(std::uint64_t{1} << (v & 63)); }
  void skipEmpty() noexcept {
    while (cursor_ < count_ && slots_[cursor_] == kEmptySlot) ++cursor_;
  }

  std::vector<std::uint32_t> slots_;
  std::vector<std::uint64_t> member_;
  std::uint32_t bound_ = 0;
  std::uint32_t count_ = 0;
  std::int32_t live_ = 0;
  std::uint32_t cursor_ = 0;
};

// Distinct groups in order of first appearance; erasing moves the last
// group into the freed place.
class IndexedGroupSet {
public:
  void clear() {
    index_.clear();
    groups_.clear();
  }
  void add(const ValueGroup* g);
  bool contains(const ValueGroup* g) const { return index_.count(g) != 0; }
  void erase(const ValueGroup* g);
  const std::vector<const ValueGroup*>& groups() const noexcept { return groups_; }

private:
  std::unordered_map<const ValueGroup*, std::uint32_t> index_;
  std::vector<const ValueGroup*> groups_;
};

class ListInsertionHelper {
public:
  // Everything handed over must outlive the helper. `groups` answers the
  // value-group queries, `tables` the per-list value tables; `valueBound`
  // is above every value of every list the helper edits.
  ListInsertionHelper(Dag& dag, const ListPositionPicker& picker, RandomGenerator& random,
                      const CollectionVarFixedFields& groups, const CollectionVarFixedFields& tables,
                      std::uint32_t valueBound);

  // The two value work sets the edits fill; each has room for the values
  // below the bound handed to the constructor.
  const ValueWorkSet& firstWorkSet() const noexcept { return first_; }
  const ValueWorkSet& secondWorkSet() const noexcept { return second_; }

  // --- Insertion. Each returns the number of values it placed.

  // Inserts at `position`, in order, the values absent from the list
  // (repeats ignored); at or past the end they are appended.
  std::int64_t insertValue(NodeIndex list, std::uint32_t position, std::uint32_t value);
  std::int64_t insertValues(NodeIndex list, std::uint32_t position, const std::vector<std::uint32_t>& values);
  // Inserts at `position` the values neither in the list nor forbidden in
  // it. Past the end the values absent from the list are appended without
  // consulting the value tables.
  std::int64_t appendValue(NodeIndex list, std::uint32_t position, std::uint32_t value);
  std::int64_t appendValues(NodeIndex list, std::uint32_t position, const std::vector<std::uint32_t>& values);
  // Inserts the set's values absent from the list at `position` (at most
  // the list's size), in set order, the former elements from `position`
  // on moving right. Consumes the set.
  std::int64_t insertWorkSetAt(NodeIndex list, std::uint32_t position, ValueWorkSet& set);

  // --- Removal. Each returns whether the list changed length.

  // Removes the elements at the given positions (sorted in place; repeats
  // ignored).
  bool updateList(NodeIndex list, std::vector<std::uint32_t>& positions);
  bool removeValue(NodeIndex list, std::uint32_t value);
  bool removeValues(NodeIndex list, const std::vector<std::uint32_t>& values);
  bool removeSegment(NodeIndex list, std::uint32_t start, std::uint32_t length);
  // Removes the segment and every group mate of its values found in the
  // list outside it.
  bool removeSegmentWithGroups(NodeIndex list, const ListSegment& segment);
  // Removes the values of [start, start + count) that may leave the list,
  // the others closing up in order; returns how many values of the range
  // stayed.
  std::int64_t removeRemovable(NodeIndex list, std::uint32_t start, std::uint32_t count);

  // --- Rewriting a segment.

  // Writes the set over the segment: values lying in the list outside the
  // segment and values forbidden in the list are dropped from the set,
  // values needed in the list and absent from the set keep their place,
  // what the segment cannot hold is inserted after it and what is left of
  // the segment is removed where it may be. The segment's length becomes
  // the new extent; returns the number of values inserted or kept after
  // the last overwritten position. A value of the set that the segment
  // already holds waits behind the list while it is displaced, so the
  // listeners hear only of values that really enter or leave. On a list
  // holding its whole domain, a set of as many values as the segment is
  // written by swaps and no value leaves.
  std::int64_t rewriteSegment(NodeIndex list, ListSegment& segment, ValueWorkSet& set);
  std::int64_t replaceSegment(NodeIndex list, ListSegment& segment, const std::vector<std::uint32_t>& values);

  // --- Exchanges.

  // Exchanges the contents of two segments (of one list or of two). Between
  // two lists a value that may not leave its list or may not enter the
  // other stays where it is.
  void exchangeSegments(NodeIndex listA, ListSegment& a, NodeIndex listB, ListSegment& b);
  // Exchanges two non-overlapping segments of one list in place; each
  // record then names where its own content went.
  void swapBlocks(NodeIndex list, ListSegment& a, ListSegment& b);
  // A same-list exchange that leaves values whose group reaches between or
  // into the other segment in place.
  void exchangeWithinListByGroups(NodeIndex list, ListSegment& a, ListSegment& b);
  // exchangeSegments, then every group touched by a segment moves whole to
  // the list that received the segment.
  void exchangeGroupsBetweenLists(NodeIndex listA, ListSegment& a, NodeIndex listB, ListSegment& b);
  // Sorts the segment's values into the values that stay in `list` and
  // those that move into `other`.
  void classifySegment(NodeIndex list, const ListSegment& segment, NodeIndex other, const ListSegment& otherSegment,
                       ValueWorkSet& stay, ValueWorkSet& move);
  // The same, keeping also the values whose group has a member in the list
  // outside the segment.
  void classifySegmentByGroups(NodeIndex list, const ListSegment& segment, NodeIndex other,
                               const ListSegment& otherSegment, ValueWorkSet& stay, ValueWorkSet& move);
  // The distinct groups of the segment's values, in order of appearance.
  void collectGroups(const ListSegment& segment, IndexedGroupSet& groups) const;
  // Moves the group's members from `source` to `target`: an ordered group
  // keeps its order relative to the members already in the target.
  void relocateGroup(NodeIndex source, NodeIndex target, const ValueGroup& group);

  // --- Reordering inside one list.

  void reverseSegment(NodeIndex list, const ListSegment& segment);
  // Reverses the segment; returns its last position.
  std::uint32_t reverseRange(NodeIndex list, const ListSegment& segment);
  void shuffleSegment(NodeIndex list, const ListSegment& segment);
  // A uniformly random cyclic permutation of the segment: every value
  // changes place.
  void shuffleRange(NodeIndex list, const ListSegment& segment);
  // Re-sequences the segment keeping each ordered group's values in group
  // order: mode 0 reverses the order of the blocks, mode 1 interleaves
  // them at random.
  void rearrangeByGroups(NodeIndex list, const ListSegment& segment, std::uint32_t mode);
  void groupOrder(NodeIndex list, const ListSegment& segment, ValueWorkSet& set, std::uint32_t mode);
  // Orders the segment like the set, which must hold exactly its values.
  void arrangeSegment(NodeIndex list, const ListSegment& segment, ValueWorkSet& set);
  // Moves the segment behind the rest of the list's free part; false when
  // the list is shorter than its fixed ends.
  bool moveSegmentToEnd(NodeIndex list, ListSegment& segment);

private:
  NodeListVar& node(NodeIndex list) const;
  std::uint32_t sizeOf(NodeIndex list) const;
  std::uint32_t valueAt(NodeIndex list, std::uint32_t position) const;
  std::int64_t positionOf(NodeIndex list, std::uint32_t value) const;
  bool inList(NodeIndex list, std::uint32_t value) const { return positionOf(list, value) >= 0; }
  bool removable(std::uint32_t value, NodeIndex list) const { return tables_->valueAllowed(value, list); }
  bool forbidden(std::uint32_t value, NodeIndex list) const { return !tables_->valueNotForced(value, list); }
  bool append(NodeIndex list, std::uint32_t value);
  ListSegment segmentOf(NodeIndex list, std::uint32_t start, std::uint32_t length) const;

  Dag* dag_;
  const ListPositionPicker* picker_;
  RandomGenerator* random_;
  const CollectionVarFixedFields* groups_;
  const CollectionVarFixedFields* tables_;
  ValueWorkSet first_;
  ValueWorkSet second_;
  std::vector<std::uint32_t> scratch_;
  // groupOrder's entries: per entry its group (null: a single value) and
  // its (group index, value) pairs.
  std::vector<const ValueGroup*> entryGroup_;
  std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> entryItems_;
  std::unordered_map<const ValueGroup*, std::uint32_t> entryOf_;
  std::vector<std::uint32_t> order_;
  IndexedGroupSet groupsA_;
  IndexedGroupSet groupsB_;
  IndexedGroupSet groupsC_;
};

}  // namespace vorlan
