/*
 * Edits list variables through the Dag: removes, inserts, reorders and exchanges runs of values
 * while respecting removability, forbidden values and value groups. Most content changes first
 * gather the wanted values, in order, in a work set and then hand it to rewriteSegment, which
 * turns it into swaps, appends and overwrites. Pure reorderings go through swapBlocks or
 * arrangeSegment and keep the list's values. The work sets, the group sets and the scratch vector
 * are members reused from call to call, so a method must finish with one before calling another
 * that fills it. Positions refer to the tentative list and go stale as soon as it changes.
 */
#include "localsearch/lists/ListInsertionHelper.h"

#include <algorithm>
#include <functional>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"

namespace vorlan {

// --- ValueWorkSet

void ValueWorkSet::resize(std::uint32_t n) {
  bound_ = n;
  slots_.assign(n, kEmptySlot);
  // One bit per value, rounded up to whole 64-bit words: 130 values take (130 + 63) / 64 = 3
  // words.
  member_.assign((std::size_t{n} + 63) / 64, 0);
  count_ = 0;
  live_ = 0;
  cursor_ = 0;
}

// Touches just the slots used since the last clear, as those from count_ on are still empty. The
// cost follows the number of values added, not the bound.
void ValueWorkSet::clear() {
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (slots_[i] != kEmptySlot) drop(slots_[i]);
    slots_[i] = kEmptySlot;
  }
  count_ = 0;
  live_ = 0;
  cursor_ = 0;
}

void ValueWorkSet::add(std::uint32_t v) {
  if (v >= bound_ || contains(v)) return;
  // A slot emptied by popNext or eraseSlot is not filled again before clear, so count_ includes
  // emptied slots while live_ does not.
  slots_[count_++] = v;
  member_[v >> 6] |= std::uint64_t{1} << (v & 63);
  ++live_;
}

void ValueWorkSet::rewind() noexcept {
  cursor_ = 0;
  skipEmpty();
}

// Needs live() > 0 and a cursor resting on a filled slot, which rewind establishes and the closing
// skipEmpty renews. The value stops being a member as it is handed out, and rewriteSegment relies
// on this to tell values still to come from those already placed.
std::uint32_t ValueWorkSet::popNext() {
  const std::uint32_t v = slots_[cursor_];
  slots_[cursor_] = kEmptySlot;
  drop(v);
  --live_;
  ++cursor_;
  skipEmpty();
  return v;
}

void ValueWorkSet::eraseSlot(std::uint32_t i) {
  if (slots_[i] == kEmptySlot) return;
  drop(slots_[i]);
  slots_[i] = kEmptySlot;
  --live_;
}

// --- IndexedGroupSet

void IndexedGroupSet::add(const ValueGroup* g) {
  if (g == nullptr || index_.count(g) != 0) return;
  index_.emplace(g, static_cast<std::uint32_t>(groups_.size()));
  groups_.push_back(g);
}

void IndexedGroupSet::erase(const ValueGroup* g) {
  const auto it = index_.find(g);
  if (it == index_.end()) return;
  const std::uint32_t i = it->second;
  index_.erase(it);
  // The last group fills the gap, so erasing g0 from g0, g1, g2 leaves g2, g1 and the index of g2
  // becomes 0. The order changes, so do not erase from a set while walking its groups.
  if (i + 1 != groups_.size()) {
    groups_[i] = groups_.back();
    index_[groups_[i]] = i;
  }
  groups_.pop_back();
}

// --- ListInsertionHelper: access

ListInsertionHelper::ListInsertionHelper(Dag& dag, const ListPositionPicker& picker, RandomGenerator& random,
                                         const CollectionVarFixedFields& groups,
                                         const CollectionVarFixedFields& tables, std::uint32_t valueBound)
    : dag_(&dag), picker_(&picker), random_(&random), groups_(&groups), tables_(&tables) {
  // The work sets ignore values at or above valueBound, so it must exceed the largest value in the
  // lists handled. The constructor's reference arguments are kept as pointers and must outlive the
  // helper.
  first_.resize(valueBound);
  second_.resize(valueBound);
  scratch_.reserve(valueBound);
}

NodeListVar& ListInsertionHelper::node(NodeIndex list) const { return static_cast<NodeListVar&>(dag_->handler(list)); }

std::uint32_t ListInsertionHelper::sizeOf(NodeIndex list) const { return node(list).tentativeLength(); }

std::uint32_t ListInsertionHelper::valueAt(NodeIndex list, std::uint32_t position) const {
  const double x = node(list).tentativeElementAt(position);
  // Written as a negation so that NaN is caught as well. The test must come before the cast,
  // because converting a double outside the target range is undefined behaviour.
  if (!(x >= 0) || x >= 4294967295.0) return ValueWorkSet::kEmptySlot;  // undefined
  return static_cast<std::uint32_t>(x);
}

std::int64_t ListInsertionHelper::positionOf(NodeIndex list, std::uint32_t value) const {
  return node(list).tentativePositionOf(value);
}

bool ListInsertionHelper::append(NodeIndex list, std::uint32_t value) {
  return dag_->appendListElement(list, static_cast<double>(value));
}

ListSegment ListInsertionHelper::segmentOf(NodeIndex list, std::uint32_t start, std::uint32_t length) const {
  return ListSegment{list, collectionDataOf<double>(*dag_, list), start, length};
}

// --- Removal

bool ListInsertionHelper::removeSegment(NodeIndex list, std::uint32_t start, std::uint32_t length) {
  const std::uint32_t n = sizeOf(list);
  // Each shift overwrites a removed value (reported) or a hole left by an
  // earlier shift (not reported); the truncation drops only holes and the
  // removed values no shift reached.
  for (std::uint32_t p = start + length; p < n; ++p) {
    dag_->placeListElement(list, p - length, static_cast<double>(valueAt(list, p)), p);
  }
  return dag_->truncateList(list, n - length);
}

// Removes the values at the given positions, which must lie inside the list; the caller's vector
// comes back sorted and without duplicates. Survivors move left by the number of removed positions
// before them: with n = 7 and positions 1 and 4, places 2 and 3 move by one, 5 and 6 by two, and
// the list is cut to 5. Going upwards, a write at q - shift never overwrites a value still to be
// read.
bool ListInsertionHelper::updateList(NodeIndex list, std::vector<std::uint32_t>& positions) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  const std::uint32_t n = sizeOf(list);
  const std::uint32_t total = static_cast<std::uint32_t>(positions.size());
  for (std::uint32_t k = 0; k < total; ++k) {
    const std::uint32_t next = k + 1 < total ? positions[k + 1] : n;
    const std::uint32_t shift = k + 1;
    for (std::uint32_t q = positions[k] + 1; q < next; ++q) {
      dag_->placeListElement(list, q - shift, static_cast<double>(valueAt(list, q)), q);
    }
  }
  return dag_->truncateList(list, n - total);
}

bool ListInsertionHelper::removeValue(NodeIndex list, std::uint32_t value) {
  scratch_.clear();
  const std::int64_t p = positionOf(list, value);
  if (p >= 0) scratch_.push_back(static_cast<std::uint32_t>(p));
  return updateList(list, scratch_);
}

bool ListInsertionHelper::removeValues(NodeIndex list, const std::vector<std::uint32_t>& values) {
  scratch_.clear();
  // Positions are gathered before anything is removed, since a removal would shift those still to
  // be looked up. Values absent from the list are skipped.
  for (std::uint32_t v : values) {
    const std::int64_t p = positionOf(list, v);
    if (p >= 0) scratch_.push_back(static_cast<std::uint32_t>(p));
  }
  return updateList(list, scratch_);
}

bool ListInsertionHelper::removeSegmentWithGroups(NodeIndex list, const ListSegment& segment) {
  scratch_.clear();
  for (std::uint32_t p = segment.start; p < segment.end(); ++p) {
    scratch_.push_back(p);
    const ValueGroup* g = groups_->valueGroupOf(valueAt(list, p), list);
    if (g == nullptr) continue;
    // Group members standing elsewhere in the list leave with the segment. Two segment values of
    // one group report the same outside members twice, which updateList merges.
    for (std::uint32_t m : g->values) {
      const std::int64_t q = positionOf(list, m);
      if (q >= 0 && (q < segment.start || q >= segment.end())) scratch_.push_back(static_cast<std::uint32_t>(q));
    }
  }
  return updateList(list, scratch_);
}

// Drops the removable values among the count places from start, closes the gaps and returns how
// many of those places remain filled. With start 2, count 3, n = 6 and just the value at 3
// removable, the values at 4 and 5 move to 3 and 4, the list is cut to 5 and the result is 2.
std::int64_t ListInsertionHelper::removeRemovable(NodeIndex list, std::uint32_t start, std::uint32_t count) {
  const std::uint32_t n = sizeOf(list);
  std::uint32_t removed = 0;
  std::uint32_t write = start;
  for (std::uint32_t j = start; j < n; ++j) {
    // Past the window, the scan goes on just to shift the tail left, so it can end here when
    // nothing was removed.
    if (j - start >= count && removed == 0) break;
    const std::uint32_t v = valueAt(list, j);
    if (j - start < count && removable(v, list)) {
      ++removed;
      continue;
    }
    if (write != j) dag_->setListElement(list, write, static_cast<double>(v));
    ++write;
  }
  dag_->truncateList(list, n - removed);
  return std::int64_t{count} - removed;
}

// --- Insertion

std::int64_t ListInsertionHelper::insertWorkSetAt(NodeIndex list, std::uint32_t position, ValueWorkSet& set) {
  // Counts down from the live values to those really appended, leaving out values already in the
  // list or refused. They gather at the end in set order, and exchanging that block with an empty
  // segment at the position rotates it into place: a b c d with x y at 1 becomes a b c d x y, then
  // a x y b c d. The set is empty afterwards.
  std::uint32_t r = static_cast<std::uint32_t>(set.live());
  set.rewind();
  while (set.live() > 0) {
    const std::uint32_t v = set.popNext();
    if (inList(list, v) || !append(list, v)) --r;
  }
  ListSegment at = segmentOf(list, position, 0);
  ListSegment appended = segmentOf(list, sizeOf(list) - r, r);
  swapBlocks(list, at, appended);
  return r;
}

std::int64_t ListInsertionHelper::insertValues(NodeIndex list, std::uint32_t position,
                                               const std::vector<std::uint32_t>& values) {
  if (position < sizeOf(list)) {
    first_.clear();
    for (std::uint32_t v : values) first_.add(v);
    return insertWorkSetAt(list, position, first_);
  }
  std::int64_t placed = 0;
  for (std::uint32_t v : values) {
    if (!inList(list, v) && append(list, v)) ++placed;
  }
  return placed;
}

std::int64_t ListInsertionHelper::insertValue(NodeIndex list, std::uint32_t position, std::uint32_t value) {
  return insertValues(list, position, std::vector<std::uint32_t>{value});
}

std::int64_t ListInsertionHelper::appendValues(NodeIndex list, std::uint32_t position,
                                               const std::vector<std::uint32_t>& values) {
  if (position > sizeOf(list)) {
    std::int64_t placed = 0;
    for (std::uint32_t v : values) {
      if (!inList(list, v) && append(list, v)) ++placed;
    }
    return placed;
  }
  // Within the list this rewrites an empty segment, so rewriteSegment's filter applies: unlike
  // insertValues, it also drops values forbidden in the list.
  first_.clear();
  for (std::uint32_t v : values) first_.add(v);
  ListSegment at = segmentOf(list, position, 0);
  return rewriteSegment(list, at, first_);
}

std::int64_t ListInsertionHelper::appendValue(NodeIndex list, std::uint32_t position, std::uint32_t value) {
  return appendValues(list, position, std::vector<std::uint32_t>{value});
}

// --- Rewriting a segment

std::int64_t ListInsertionHelper::rewriteSegment(NodeIndex list, ListSegment& segment, ValueWorkSet& set) {
  // Makes the segment hold the set's values in set order, around values that may not leave. Take
  // the list 1 2 3 4 5, the segment 2 3 and the set 7 2 8, with nothing fixed or forbidden. 7 is
  // appended and swapped with 2, giving 1 7 3 4 5 2; then 2 is swapped with 3, giving 1 7 2 4 5 3.
  // The segment is full, so 3 leaves, 8 is appended and rotated in: 1 7 2 8 4 5. The segment's
  // length becomes 3, and the call returns 1.
  const std::uint32_t start = segment.start;
  const std::uint32_t end = segment.end();
  const std::uint32_t n = sizeOf(list);
  const std::uint32_t domain = node(list).domainSize();
  // A list holding its whole domain, rewritten by as many values as the
  // segment holds, keeps every value: the set's values lying outside the
  // segment are swapped in and the segment's values take their places.
  if (!(domain == n && set.count() == segment.length)) {
    for (std::uint32_t k = 0; k < set.count(); ++k) {
      const std::uint32_t v = set.slot(k);
      if (v == ValueWorkSet::kEmptySlot) continue;
      const std::int64_t p = positionOf(list, v);
      if ((p >= 0 && (p < start || p >= end)) || forbidden(v, list)) set.eraseSlot(k);
    }
  }
  set.rewind();
  std::uint32_t i = start;
  bool parked = false;
  for (; i < end && set.live() > 0; ++i) {
    const std::uint32_t c = valueAt(list, i);
    if (!removable(c, list) && !set.contains(c)) continue;  // needed here: keeps its place
    const std::uint32_t e = set.popNext();
    if (e == c) continue;
    const std::int64_t p = positionOf(list, e);
    if (p >= 0) {
      // The wanted value is already in the list, later in the segment or behind the old end, or
      // elsewhere when the list holds its whole domain. The swap gives c the place e had, so c is
      // not lost and may be met again at a later i.
      dag_->swapListElements(list, i, static_cast<std::uint32_t>(p));
    } else if (set.contains(c) && append(list, e)) {
      // c comes back later: it waits behind the list rather than leaving
      // it, so that listeners hear only of values that really leave.
      dag_->swapListElements(list, i, sizeOf(list) - 1);
      parked = true;
    } else {
      // Here c leaves the list, as e takes over its place without a swap.
      dag_->setListElement(list, i, static_cast<double>(e));
    }
  }
  std::int64_t r = 0;
  if (!parked) {
    // If values remain, the loop stopped because the segment is full, so i == end and they are
    // inserted there. Otherwise the places from i to end still hold old values, and the removable
    // ones go.
    r = set.live() > 0 ? insertWorkSetAt(list, i, set) : removeRemovable(list, i, end - i);
  } else if (set.live() == 0) {
    // Every waiting value of the set has been placed: the rest behind the
    // list leaves it.
    dag_->truncateList(list, n);
    r = removeRemovable(list, i, end - i);
  } else {
    // The segment is full (i == end): the waiting values the set no longer
    // names leave, the others and the absent ones are gathered behind the
    // list in set order, then rotated to i.
    scratch_.clear();
    for (std::uint32_t q = n; q < sizeOf(list); ++q) {
      if (!set.contains(valueAt(list, q))) scratch_.push_back(q);
    }
    updateList(list, scratch_);
    // The scratch vector held positions for updateList; from here on it holds values, so it must
    // be emptied between the two uses.
    scratch_.clear();
    while (set.live() > 0) {
      const std::uint32_t e = set.popNext();
      const std::int64_t p = positionOf(list, e);
      if ((p >= 0 && p < n) || (p < 0 && !append(list, e))) continue;
      scratch_.push_back(e);
    }
    const auto count = static_cast<std::uint32_t>(scratch_.size());
    // Puts the gathered values in set order by swaps. Once step j is done, places n to n + j are
    // final, so later swaps take from places further right.
    for (std::uint32_t j = 0; j < count; ++j) {
      const std::int64_t p = positionOf(list, scratch_[j]);
      if (p != n + j) dag_->swapListElements(list, n + j, static_cast<std::uint32_t>(p));
    }
    ListSegment at = segmentOf(list, i, 0);
    ListSegment gathered = segmentOf(list, n, count);
    swapBlocks(list, at, gathered);
    r = count;
  }
  // The result counts just the values inserted or kept from i on, while the segment receives its
  // full new length, including the places filled before i.
  segment.length = static_cast<std::uint32_t>(r + i - start);
  return r;
}

std::int64_t ListInsertionHelper::replaceSegment(NodeIndex list, ListSegment& segment,
                                                 const std::vector<std::uint32_t>& values) {
  first_.clear();
  for (std::uint32_t v : values) first_.add(v);
  return rewriteSegment(list, segment, first_);
}

// --- Reordering inside one list

std::uint32_t ListInsertionHelper::reverseRange(NodeIndex list, const ListSegment& segment) {
  // The length must be at least 1, since the returned last position s + k - 1 would otherwise fall
  // before the start.
  const std::uint32_t s = segment.start;
  const std::uint32_t k = segment.length;
  dag_->reverseListRange(list, s, k);
  return s + k - 1;
}

// Exchanges two blocks of one list that must not overlap, as the unsigned length of the part
// between them would wrap. Both segments get their new starts and keep their lengths.
void ListInsertionHelper::swapBlocks(NodeIndex list, ListSegment& a, ListSegment& b) {
  // The segment that starts first; an empty segment at the other's start
  // counts as first (it is the insertion point before it).
  const bool aFirst = a.start < b.start || (a.start == b.start && (a.length == 0 || b.length != 0));
  ListSegment& f = aFirst ? a : b;
  ListSegment& g = aFirst ? b : a;
  const std::uint32_t s = f.start;
  const std::uint32_t fl = f.length;
  const std::uint32_t gl = g.length;
  const std::uint32_t span = g.start + gl - s;
  if (fl == gl) {
    // Blocks of one length trade places value by value; the part between
    // them stays as it is, which the reversals below would rewrite twice.
    const std::uint32_t t = g.start;
    for (std::uint32_t i = 0; i < fl; ++i) dag_->swapListElements(list, s + i, t + i);
    f.start = t;
    g.start = s;
    return;
  }
  // [F mid G] reversed is [G' mid' F']; reversing each part again restores
  // each one's order.
  if (span >= 2) reverseRange(list, segmentOf(list, s, span));
  if (span - fl - gl > 1) reverseRange(list, segmentOf(list, s + gl, span - fl - gl));
  if (fl > 1) reverseRange(list, segmentOf(list, s + span - fl, fl));
  if (gl > 1) reverseRange(list, segmentOf(list, s, gl));
  // For a b c d e f with blocks a b and d e f, the full reversal gives f e d c b a and the partial
  // ones d e f c a b. The first block now starts at 0 + 6 - 2 = 4 and the second at 0.
  f.start = s + span - fl;
  g.start = s;
}

bool ListInsertionHelper::moveSegmentToEnd(NodeIndex list, ListSegment& segment) {
  const ListFreeZone zone = picker_->freeZone(list);
  if (!zone.exists()) return false;
  const std::uint32_t n = zone.size;
  const std::uint32_t start = std::max(segment.end(), zone.prefix);
  // Tested first because the subtraction is unsigned. With n = 10, suffix 1 and a segment at 2 to
  // 4, the other block is places 5 to 8, of length 4, and the segment ends up starting at 6.
  const std::uint32_t length = n < zone.suffix + start ? 0 : n - start - zone.suffix;
  ListSegment other = segmentOf(list, start, length);
  exchangeSegments(list, segment, list, other);
  return true;
}

// Uses swaps alone, so the list keeps the same values. A set value absent from the list uses up
// its turn and the place keeps what it had.
void ListInsertionHelper::arrangeSegment(NodeIndex list, const ListSegment& segment, ValueWorkSet& set) {
  set.rewind();
  for (std::uint32_t i = segment.start; i < segment.end() && set.live() > 0; ++i) {
    const std::uint32_t b = set.popNext();
    if (valueAt(list, i) == b) continue;
    const std::int64_t p = positionOf(list, b);
    if (p >= 0) dag_->swapListElements(list, i, static_cast<std::uint32_t>(p));
  }
}

void ListInsertionHelper::shuffleRange(NodeIndex list, const ListSegment& segment) {
  first_.clear();
  for (std::uint32_t i = segment.start; i < segment.end(); ++i) first_.add(valueAt(list, i));
  const std::uint32_t n = first_.count();
  // Each slot takes a value from a later slot: a uniform cyclic permutation.
  for (std::uint32_t j = 0; j + 1 < n; ++j) {
    // With three values, slot 0 swaps with slot 1 or 2, then slot 1 with slot 2. The last step has
    // one choice and draws no random number.
    const std::uint32_t d = n - j - 1 < 2 ? 0 : random_->below(n - j - 1);
    first_.swapSlots(j, j + 1 + d);
  }
  arrangeSegment(list, segment, first_);
}

void ListInsertionHelper::reverseSegment(NodeIndex list, const ListSegment& segment) {
  if (segment.length < 2) return;
  // A plain reversal would also turn round the members of an ordered group, so lists with groups
  // take the path that keeps their order.
  if (groups_->nbGroups() != 0) {
    rearrangeByGroups(list, segment, 0);
  } else {
    reverseRange(list, segment);
  }
}

void ListInsertionHelper::shuffleSegment(NodeIndex list, const ListSegment& segment) {
  if (segment.length < 2) return;
  if (groups_->nbGroups() != 0) {
    rearrangeByGroups(list, segment, 1);
  } else {
    shuffleRange(list, segment);
  }
}

void ListInsertionHelper::rearrangeByGroups(NodeIndex list, const ListSegment& segment, std::uint32_t mode) {
  if (segment.length < 2) return;
  first_.clear();
  groupOrder(list, segment, first_, mode);
  arrangeSegment(list, segment, first_);
}

void ListInsertionHelper::groupOrder(NodeIndex list, const ListSegment& segment, ValueWorkSet& set,
                                     std::uint32_t mode) {
  // Builds one entry per ordered group met and one for each value outside such groups, and lists
  // an entry once per value it holds. Handing out an entry's values by rising group index keeps
  // the group's order whatever the order of entries. For x g0 y g1 the entries read 0 1 1 2; mode
  // 0 walks them backwards and gives y g0 g1 x, so a group's members also become neighbours.
  entryGroup_.clear();
  entryOf_.clear();
  std::uint32_t entries = 0;
  const auto open = [&](const ValueGroup* g) {
    // The item vectors outlive the call to save allocations, so those beyond the current number of
    // entries hold leftovers and are cleared when opened.
    if (entryItems_.size() <= entries) entryItems_.emplace_back();
    entryItems_[entries].clear();
    entryGroup_.push_back(g);
    return entries++;
  };
  for (std::uint32_t i = segment.start; i < segment.end(); ++i) {
    const std::uint32_t v = valueAt(list, i);
    const ValueGroup* g = groups_->orderedGroupOf(v, list);
    if (g == nullptr) {
      entryItems_[open(nullptr)].emplace_back(0, v);
      continue;
    }
    const auto found = std::find(g->values.begin(), g->values.end(), v);
    const auto k = static_cast<std::uint32_t>(found - g->values.begin());
    const auto it = entryOf_.find(g);
    // Opening an entry may move the item vectors, so the index is settled before one of them is
    // accessed.
    const std::uint32_t e = it != entryOf_.end() ? it->second : entryOf_.emplace(g, open(g)).first->second;
    entryItems_[e].emplace_back(k, v);
  }
  order_.clear();
  for (std::uint32_t e = 0; e < entries; ++e) {
    // Decreasing group index: the smallest remaining one is the last.
    std::sort(entryItems_[e].begin(), entryItems_[e].end(), std::greater<>());
    for (std::size_t c = 0; c < entryItems_[e].size(); ++c) order_.push_back(e);
  }
  if (mode == 1) random_->shuffle(order_);
  const std::size_t m = order_.size();
  for (std::size_t t = 0; t < m; ++t) {
    const std::uint32_t e = order_[mode == 0 ? m - 1 - t : t];
    set.add(entryItems_[e].back().second);
    entryItems_[e].pop_back();
  }
}

// --- Exchanges

void ListInsertionHelper::classifySegment(NodeIndex list, const ListSegment& segment, NodeIndex other,
                                          const ListSegment& otherSegment, ValueWorkSet& stay, ValueWorkSet& move) {
  for (std::uint32_t i = segment.start; i < segment.end(); ++i) {
    const std::uint32_t v = valueAt(list, i);
    const std::int64_t p = positionOf(other, v);
    // An absent value has a negative position. The unsigned bounds widen to the signed 64-bit type
    // here, so it correctly fails the first comparison.
    const bool insideOther = p >= otherSegment.start && p < otherSegment.end();
    if (insideOther || (removable(v, list) && !forbidden(v, other))) {
      move.add(v);
    } else {
      stay.add(v);
    }
  }
}

void ListInsertionHelper::classifySegmentByGroups(NodeIndex list, const ListSegment& segment, NodeIndex other,
                                                  const ListSegment& otherSegment, ValueWorkSet& stay,
                                                  ValueWorkSet& move) {
  // Collects the groups with a member outside the segment; a value of such a group stays, because
  // moving it would split the group. Ungrouped values give null, which the set refuses, so they
  // are not held back.
  groupsC_.clear();
  const std::uint32_t n = sizeOf(list);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i >= segment.start && i < segment.end()) continue;
    groupsC_.add(groups_->valueGroupOf(valueAt(list, i), list));
  }
  for (std::uint32_t i = segment.start; i < segment.end(); ++i) {
    const std::uint32_t v = valueAt(list, i);
    const std::int64_t p = positionOf(other, v);
    // Checked first: a value the other segment also holds moves, whatever the removal or group
    // tests would say.
    if (p >= otherSegment.start && p < otherSegment.end()) {
      move.add(v);
    } else if (!removable(v, list) || forbidden(v, other)) {
      stay.add(v);
    } else if (groupsC_.contains(groups_->valueGroupOf(v, list))) {
      stay.add(v);
    } else {
      move.add(v);
    }
  }
}

void ListInsertionHelper::exchangeSegments(NodeIndex listA, ListSegment& a, NodeIndex listB, ListSegment& b) {
  if (listA == listB) {
    swapBlocks(listA, a, b);
    return;
  }
  // The first set becomes the new content of A, the second that of B. If A holds 1 and 2, B holds
  // 5 and just 2 may not move, they become 2 5 and 1. Both segments must be classified before
  // either is rewritten, and rewriteSegment leaves the other work set alone.
  first_.clear();
  second_.clear();
  classifySegment(listA, a, listB, b, first_, second_);
  classifySegment(listB, b, listA, a, second_, first_);
  rewriteSegment(listA, a, first_);
  rewriteSegment(listB, b, second_);
}

void ListInsertionHelper::collectGroups(const ListSegment& segment, IndexedGroupSet& groups) const {
  for (std::uint32_t i = segment.start; i < segment.end(); ++i) {
    groups.add(groups_->valueGroupOf(valueAt(segment.list, i), segment.list));
  }
}

void ListInsertionHelper::exchangeWithinListByGroups(NodeIndex list, ListSegment& a, ListSegment& b) {
  if (b.start < a.start) {
    swapBlocks(list, b, a);
    return;
  }
  groupsA_.clear();
  groupsB_.clear();
  groupsC_.clear();
  collectGroups(a, groupsA_);
  collectGroups(b, groupsB_);
  // This range needs A before B, which the early return above ensures. A group met between the
  // blocks, like one in the opposite block, ties a value to its own block.
  for (std::uint32_t i = a.end(); i < b.start; ++i) groupsC_.add(groups_->valueGroupOf(valueAt(list, i), list));
  const auto linked = [&](std::uint32_t v, const IndexedGroupSet& opposite) {
    const ValueGroup* g = groups_->valueGroupOf(v, list);
    return g != nullptr && (groupsC_.contains(g) || opposite.contains(g));
  };
  // Without a linked value the exchange is a plain block exchange; the
  // rewrites below would drop A's values from a list that does not hold
  // its whole domain (they lie outside B when B is written).
  bool anyLinked = false;
  for (std::uint32_t i = a.start; i < a.end() && !anyLinked; ++i) anyLinked = linked(valueAt(list, i), groupsB_);
  for (std::uint32_t i = b.start; i < b.end() && !anyLinked; ++i) anyLinked = linked(valueAt(list, i), groupsA_);
  if (!anyLinked) {
    swapBlocks(list, a, b);
    return;
  }
  // The first set takes A's linked values, then B's unlinked ones; the second takes A's unlinked
  // values, then B's linked ones.
  first_.clear();
  second_.clear();
  for (std::uint32_t i = a.start; i < a.end(); ++i) {
    const std::uint32_t v = valueAt(list, i);
    if (linked(v, groupsB_)) first_.add(v);
  }
  for (std::uint32_t i = b.start; i < b.end(); ++i) {
    const std::uint32_t v = valueAt(list, i);
    if (!linked(v, groupsA_)) first_.add(v);
  }
  for (std::uint32_t i = a.start; i < a.end(); ++i) {
    const std::uint32_t v = valueAt(list, i);
    if (!linked(v, groupsB_)) second_.add(v);
  }
  for (std::uint32_t i = b.start; i < b.end(); ++i) {
    const std::uint32_t v = valueAt(list, i);
    if (linked(v, groupsA_)) second_.add(v);
  }
  // B is written first because it lies behind A: if its length changes, the places A covers do not
  // shift.
  rewriteSegment(list, b, second_);
  rewriteSegment(list, a, first_);
}

void ListInsertionHelper::exchangeGroupsBetweenLists(NodeIndex listA, ListSegment& a, NodeIndex listB,
                                                     ListSegment& b) {
  // The groups are noted before the exchange, which changes what the segments hold.
  groupsA_.clear();
  groupsB_.clear();
  collectGroups(a, groupsA_);
  collectGroups(b, groupsB_);
  exchangeSegments(listA, a, listB, b);
  for (const ValueGroup* g : groupsA_.groups()) {
    relocateGroup(listA, listB, *g);
    // A group present in both segments has just gone to list B. Without this erase the second loop
    // would bring it back to A.
    groupsB_.erase(g);
  }
  for (const ValueGroup* g : groupsB_.groups()) relocateGroup(listB, listA, *g);
}

void ListInsertionHelper::relocateGroup(NodeIndex source, NodeIndex target, const ValueGroup& group) {
  const std::uint32_t n = static_cast<std::uint32_t>(group.values.size());
  // Marks the members to insert into the target. Members found in both lists merely leave the
  // source, so the work ends after the removal when no mark was set.
  std::vector<bool> marked(n, false);
  std::uint32_t nbMarked = 0;
  scratch_.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::int64_t p = positionOf(source, group.values[i]);
    if (p < 0) continue;
    scratch_.push_back(static_cast<std::uint32_t>(p));
    if (!inList(target, group.values[i])) {
      marked[i] = true;
      ++nbMarked;
    }
  }
  updateList(source, scratch_);
  if (nbMarked == 0) return;
  const auto draw = [&](std::int64_t width) -> std::int64_t {
    return width < 2 ? 0 : static_cast<std::int64_t>(random_->below(static_cast<std::uint32_t>(width)));
  };
  if (!group.ordered) {
    for (std::uint32_t i = 0; i < n; ++i) {
      if (!marked[i]) continue;
      // A list of s values offers s + 1 places, from the front to just behind the end. The size is
      // read again each time, as the previous member may have lengthened the list.
      const std::int64_t p = draw(std::int64_t{sizeOf(target)} + 1);
      appendValue(target, static_cast<std::uint32_t>(p), group.values[i]);
    }
    return;
  }
  // Anchors: a marked member goes before the next member already in the
  // target (the end when none) and after the previous one. A member in
  // neither list anchors nothing. Positions are those before the
  // insertions; `inserted` insertions, all before the next anchor, shift
  // it right.
  std::vector<std::int64_t> anchor(n + 1);
  // Take the group g0 g1 g2 with g1 in the target a g1 b c. The anchors are 1 for g0 and g1, and 4
  // for g2. g0 may go to 0 or 1; if it lands at 1, g1 moves to 2, and g2 may go to 3, 4 or 5.
  anchor[n] = sizeOf(target);
  for (std::uint32_t i = n; i-- > 0;) {
    const std::int64_t p = marked[i] ? -1 : positionOf(target, group.values[i]);
    anchor[i] = p < 0 ? anchor[i + 1] : p;
  }
  std::int64_t lo = 0;
  std::int64_t inserted = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!marked[i]) {
      // Read from the current list, so earlier insertions are already counted and no shift is
      // added, unlike for the anchors.
      const std::int64_t p = positionOf(target, group.values[i]);
      if (p >= 0) lo = p + 1;
      continue;
    }
    std::int64_t hi = anchor[i] + inserted;
    // Happens when the target holds the members out of group order, as in g2 a g0 for a missing
    // g1: the anchor is 0 but lo is 3. The order cannot be kept on both sides, so the value goes
    // somewhere after its predecessor.
    if (hi < lo) hi = sizeOf(target);
    const std::int64_t p = lo + draw(hi - lo + 1);
    appendValue(target, static_cast<std::uint32_t>(p), group.values[i]);
    // The insertion may have been refused, for instance for a forbidden value. Then nothing
    // shifted, and neither the lower limit nor the count may advance.
    if (positionOf(target, group.values[i]) == p) {
      lo = p + 1;
      ++inserted;
    }
  }
}

}  // namespace vorlan
