/*
 * Tracks which values 0 .. n - 1 a set or list decision certainly holds or certainly lacks, next
 * to a range for its element count. Each value has a status code: undecided, in, out, invalid or,
 * in lists, a position from 0 up. The record functions change one status, keep counters and value
 * lists in step, tighten the count and return whether something changed; the public methods around
 * them then notify the listeners once per call. Contradictions are not thrown but stored as
 * invalid, which makes the domain empty. Status storage is sized when the first fact needs it.
 */
#include "presolve/domains/ListSetDomains.h"

#include <algorithm>
#include <limits>

#include "presolve/domains/RangeNarrowing.h"

namespace vorlan {

namespace {

// Clearing matters when nothing is recorded: the caller's vector may still hold values from an
// earlier query.
void copyOrClear(std::vector<std::int64_t>* target, const std::vector<std::int64_t>& source, bool recorded) {
  if (target == nullptr) return;
  if (recorded) {
    *target = source;
  } else {
    target->clear();
  }
}

void fillRange(std::vector<std::int64_t>& values, std::int64_t n) {
  values.clear();
  for (std::int64_t v = 0; v < n; ++v) values.push_back(v);
}

void sortOnce(std::vector<std::int64_t>& values, bool& sorted) {
  if (sorted) return;
  std::sort(values.begin(), values.end());
  sorted = true;
}

// Clamps to the counter type: -5 gives 0 and 5000000000 gives 4294967295.
std::uint32_t counterFor(std::int64_t n) noexcept {
  if (n < 0) return 0;
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(n);
}

}  // namespace

// DecisionCollectionDomain

std::string DecisionCollectionDomain::toString() const {
  return "{ count = " + doubleIntervalText(count_) + ", nb_in = " + std::to_string(nbIn_) +
         ", nb_out = " + std::to_string(nbOut_) + ", nb_unknown = " + std::to_string(nbUnknown_) +
         ", has_invalid = " + (hasInvalid_ ? "1" : "0") + " }";
}

bool DecisionCollectionDomain::isEmpty() const {
  if (hasInvalid_ || count_.isEmpty()) return true;
  // Undecided values may still join, so the largest possible size is in plus unknown. With 2 in, 1
  // out and 2 unknown, a count of at least 5 exceeds the reachable 4, and a count of at most 1 is
  // below the 2 already in.
  const std::uint32_t reachable = nbIn_ + nbUnknown_;
  return count_.hi < nbIn_ || count_.lo > reachable;
}

// Tests whether each fact recorded here also holds in other, either recorded there or implied by
// its count. The test is one-sided, so equals runs it in both directions.
bool DecisionCollectionDomain::valuesFollowFrom(const DecisionCollectionDomain& other) const {
  if (!statusesRecorded()) return true;
  if (!other.statusesRecorded()) return false;
  const bool otherHasAll = other.certainlyContainsAll();
  for (const std::int64_t v : inValues_) {
    if (!otherHasAll && !other.isIn(v)) return false;
    // Membership alone is not enough once a position is known here: other must have the same one,
    // even if its count already forces all values in.
    const std::int32_t code = status(v);
    if (code >= 0 && other.statusOf(v) != code) return false;
  }
  const bool otherIsEmptyCollection = other.count_.isLessOrEqual(0);
  for (const std::int64_t v : outValues_) {
    if (!otherIsEmptyCollection && !other.isOut(v)) return false;
  }
  return true;
}

bool DecisionCollectionDomain::includes(const PDomain& other) const {
  const auto& o = static_cast<const DecisionCollectionDomain&>(other);
  return range_detail::includes(count_, o.count_) && valuesFollowFrom(o);
}

bool DecisionCollectionDomain::equals(const PDomain& other) const {
  const auto& o = static_cast<const DecisionCollectionDomain&>(other);
  // A contradiction about a value outside 0 .. n - 1 is recorded by the
  // flag alone, so the flag is compared as well.
  return count_ == o.count_ && hasInvalid_ == o.hasInvalid_ && valuesFollowFrom(o) && o.valuesFollowFrom(*this);
}

void DecisionCollectionDomain::intersectWith(PNode node, const PDomain& other) {
  const auto& o = static_cast<const DecisionCollectionDomain&>(other);
  if (isEmpty()) return;
  // An empty other leaves no common value, and the flag alone expresses that without going through
  // the statuses.
  if (o.isEmpty()) {
    hasInvalid_ = true;
    notifyListeners(node);
    return;
  }
  bool changed = !(count_ == o.count_) && collection_detail::intersectCount(count_, o.count_);
  if (o.statusesRecorded()) {
    // Going through recordInFrom instead of recordIn lets a list take over the position as well as
    // the membership.
    for (const std::int64_t v : o.inValues_) changed |= recordInFrom(v, o.status(v));
    for (const std::int64_t v : o.outValues_) changed |= recordOut(v);
  }
  if (changed) notifyListeners(node);
}

void DecisionCollectionDomain::restrictCount(PNode node, DoubleInterval x) {
  if (collection_detail::intersectCount(count_, x)) notifyListeners(node);
}

bool DecisionCollectionDomain::certainlyContainsAll() const {
  return collection_detail::countReachesSize(count_, domainSize_);
}

// Applies the whole batch before a single notification. The result is false whether or not
// anything changed, here and in the other add and set methods; a change shows only through the
// listeners.
bool DecisionCollectionDomain::addInAll(PNode node, const std::vector<std::int64_t>& values) {
  bool changed = false;
  for (const std::int64_t v : values) changed |= recordIn(v);
  if (changed) notifyListeners(node);
  return false;
}

bool DecisionCollectionDomain::addIn(PNode node, std::int64_t v) {
  if (recordIn(v)) notifyListeners(node);
  return false;
}

bool DecisionCollectionDomain::addOutAll(PNode node, const std::vector<std::int64_t>& values) {
  bool changed = false;
  for (const std::int64_t v : values) changed |= recordOut(v);
  if (changed) notifyListeners(node);
  return false;
}

bool DecisionCollectionDomain::addOut(PNode node, std::int64_t v) {
  if (recordOut(v)) notifyListeners(node);
  return false;
}

// The count may decide every value without any being recorded: for n = 4, a count of [4, 4] gives
// in = 0, 1, 2, 3 and an empty out, and a count of at most 0 gives the reverse. Each shortcut
// applies only if the list it fills was asked for.
void DecisionCollectionDomain::inOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const {
  if (certainlyContainsAll() && in != nullptr) {
    if (out != nullptr) out->clear();
    fillRange(*in, domainSize_);
  } else if (count_.isLessOrEqual(0) && out != nullptr) {
    if (in != nullptr) in->clear();
    fillRange(*out, domainSize_);
  } else {
    recordedInOutValues(in, out);
  }
}

void DecisionCollectionDomain::sortedInOutValues(std::vector<std::int64_t>* in,
                                                 std::vector<std::int64_t>* out) const {
  // This condition repeats the two shortcuts of inOutValues and must change together with them;
  // otherwise unsorted recorded values could be returned.
  if ((certainlyContainsAll() && in != nullptr) || (count_.isLessOrEqual(0) && out != nullptr)) {
    inOutValues(in, out);  // full ranges, ascending by construction
  } else {
    sortedRecordedInOutValues(in, out);
  }
}

bool DecisionCollectionDomain::countIsRestricted() const {
  return !(count_ == collection_detail::fullCount(domainSize_));
}

bool DecisionCollectionDomain::isIn(std::int64_t v) const {
  const std::int32_t code = statusOf(v);
  return code >= 0 || code == kIn;
}

void DecisionCollectionDomain::recordedInOutValues(std::vector<std::int64_t>* in,
                                                   std::vector<std::int64_t>* out) const {
  const bool recorded = statusesRecorded();
  copyOrClear(in, inValues_, recorded);
  copyOrClear(out, outValues_, recorded);
}

void DecisionCollectionDomain::sortedRecordedInOutValues(std::vector<std::int64_t>* in,
                                                         std::vector<std::int64_t>* out) const {
  // Sorting reorders the stored values although the method is const; their order carries no
  // meaning, and the flag spares the next call the work.
  if (in != nullptr) sortOnce(inValues_, inSorted_);
  if (out != nullptr) sortOnce(outValues_, outSorted_);
  recordedInOutValues(in, out);
}

// Starts with every value undecided. Empty lists count as sorted, and the first value pushed keeps
// that true. The subclasses call this first and then clear their own status storage.
void DecisionCollectionDomain::init(std::int64_t n) {
  domainSize_ = n;
  count_ = collection_detail::fullCount(n);
  nbIn_ = 0;
  nbOut_ = 0;
  nbUnknown_ = counterFor(n);
  hasInvalid_ = false;
  inValues_.clear();
  inSorted_ = true;
  outValues_.clear();
  outSorted_ = true;
}

// Can be asked about any v: one outside the value space, or any value before statuses exist, reads
// as undecided instead of indexing the storage.
std::int32_t DecisionCollectionDomain::statusOf(std::int64_t v) const {
  return statusesRecorded() && inRange(v) ? status(v) : kUndecided;
}

// The other domain's status is ignored here, so a position is reduced to plain membership;
// ListDomain has its own version that keeps it.
bool DecisionCollectionDomain::recordInFrom(std::int64_t v, std::int32_t) { return recordIn(v); }

bool DecisionCollectionDomain::recordIn(std::int64_t v) {
  // A value outside 0 .. n - 1 can never be in, so requiring it is a contradiction, whereas
  // recordOut accepts the same value without effect.
  if (!inRange(v)) return markInvalid(v);
  if (!statusesRecorded()) sizeStatuses();
  const std::int32_t code = status(v);
  if (code == kOut) return markInvalid(v);
  if (code != kUndecided) return false;  // already in, or invalid
  makeIn(v, kIn);
  return true;
}

bool DecisionCollectionDomain::recordOut(std::int64_t v) {
  if (!inRange(v)) return false;  // such a value cannot occur anyway
  if (!statusesRecorded()) sizeStatuses();
  const std::int32_t code = status(v);
  if (code >= 0 || code == kIn) return markInvalid(v);
  if (code != kUndecided) return false;  // already out, or invalid
  setStatus(v, kOut);
  // Comparing with the last value is enough, since the list is ascending as long as the flag is
  // true: after 2 and 5, adding 3 clears it.
  if (!outValues_.empty() && v < outValues_.back()) outSorted_ = false;
  outValues_.push_back(v);
  ++nbOut_;
  --nbUnknown_;
  // Each excluded value lowers the largest possible count: with n = 10, the third one out gives at
  // most 7.
  narrowCount(0, static_cast<double>(domainSize_ - nbOut_));
  return true;
}

// Returns true only when the contradiction is new, so repeating it does not notify again. The
// value leaves the counter of its former status but stays in inValues_ or outValues_, so those
// lists can be longer than the counters say.
bool DecisionCollectionDomain::markInvalid(std::int64_t v) {
  if (!inRange(v)) {
    if (hasInvalid_) return false;
    hasInvalid_ = true;
    return true;
  }
  if (!statusesRecorded()) sizeStatuses();
  const std::int32_t code = status(v);
  if (code == kInvalid) return false;
  if (code == kOut) {
    --nbOut_;
  } else if (code == kUndecided) {
    --nbUnknown_;
  } else {
    --nbIn_;  // in, with or without a position
  }
  setStatus(v, kInvalid);
  hasInvalid_ = true;
  return true;
}

// Callers must have checked that v is undecided, because nbUnknown_ is lowered unconditionally.
// The counters are updated before the count, which is computed from them: with n = 10, 4 in and 3
// out, it is narrowed to [4, 7].
void DecisionCollectionDomain::makeIn(std::int64_t v, std::int32_t code) {
  setStatus(v, code);
  if (!inValues_.empty() && v < inValues_.back()) inSorted_ = false;
  inValues_.push_back(v);
  ++nbIn_;
  --nbUnknown_;
  narrowCount(nbIn_, static_cast<double>(domainSize_ - nbOut_));
}

void DecisionCollectionDomain::narrowCount(double lo, double hi) {
  // The result is dropped because the callers already report a change for the new status.
  collection_detail::intersectCount(count_, makeDoubleInterval(lo, hi));
}

// SetDomain

void SetDomain::init(std::int64_t n) {
  DecisionCollectionDomain::init(n);
  statuses_.clear();
}

void SetDomain::sizeStatuses() {
  // Sets store no positions, so their codes are all negative and are kept negated in one byte per
  // value.
  statuses_.assign(static_cast<std::size_t>(domainSize()), static_cast<std::uint8_t>(-kUndecided));
}

// ListDomain

bool ListDomain::setPositions(PNode node, const std::vector<ValuePosition>& pairs) {
  bool changed = false;
  for (const ValuePosition& pair : pairs) changed |= recordPosition(pair.value, pair.position);
  if (changed) notifyListeners(node);
  return false;
}

bool ListDomain::setPosition(PNode node, std::int64_t v, std::int64_t p) {
  if (recordPosition(v, p)) notifyListeners(node);
  return false;
}

// Values that are in without a known position are left out, as are invalid ones. The pairs come in
// the order of the stored in list, not by position.
void ListDomain::positionedValues(std::vector<ValuePosition>& pairs) const {
  pairs.clear();
  std::vector<std::int64_t> in;
  recordedInOutValues(&in, nullptr);
  for (const std::int64_t v : in) {
    const std::int32_t code = status(v);
    if (code >= 0) pairs.push_back({v, code});
  }
}

bool ListDomain::valueAtPosition(std::int64_t p, std::int64_t& v) const {
  // positionBits_ is 0 until the first position is taken, so this rejects every p before the
  // bitmap exists.
  if (p < 0 || p >= positionBits_ || !isTaken(p)) return false;
  // Statuses are indexed by value, so the index of the entry equal to p is the value sought. The
  // scan is linear in n.
  const auto found = std::find(statuses_.begin(), statuses_.end(), static_cast<std::int32_t>(p));
  if (found == statuses_.end()) return false;  // the value there was made invalid
  v = found - statuses_.begin();
  return true;
}

DoubleInterval ListDomain::positionRange(std::int64_t v) const {
  const std::int32_t code = statusOf(v);
  if (code >= 0) return {static_cast<double>(code), static_cast<double>(code)};
  // Only the outermost free positions are tracked: with n = 5 and positions 0, 2 and 4 taken, the
  // range is [1, 3], although 2 is not free.
  return makeDoubleInterval(static_cast<double>(firstFreePosition_), static_cast<double>(lastFreePosition_));
}

void ListDomain::init(std::int64_t n) {
  DecisionCollectionDomain::init(n);
  statuses_.clear();
  takenPositions_.clear();
  positionBits_ = 0;
  firstFreePosition_ = 0;
  // For n = 0 this is -1, below the first free position, so no position is free.
  lastFreePosition_ = n - 1;
}

void ListDomain::sizeStatuses() { statuses_.assign(static_cast<std::size_t>(domainSize()), kUndecided); }

bool ListDomain::recordInFrom(std::int64_t v, std::int32_t otherStatus) {
  return otherStatus >= 0 ? recordPosition(v, otherStatus) : recordIn(v);
}

bool ListDomain::recordPosition(std::int64_t v, std::int64_t p) {
  // A position outside the list, or a value outside the value space, can
  // never hold.
  if (!inRange(v) || !inRange(p)) return markInvalid(v);
  if (!statusesRecorded()) sizeStatuses();
  const std::int32_t code = status(v);
  if (code == kInvalid || code == p) return false;
  // A value cannot be out and placed, hold two positions, or share one. In the last case it is v
  // that becomes invalid, not the value already there.
  if (code == kOut || code >= 0 || isTaken(p)) return markInvalid(v);
  // A value known to be in has been counted and listed already, so only its status changes;
  // calling makeIn again would count it twice.
  if (code == kIn) {
    setStatus(v, static_cast<std::int32_t>(p));
  } else {
    makeIn(v, static_cast<std::int32_t>(p));
  }
  takePosition(p);
  return true;
}

void ListDomain::takePosition(std::int64_t p) {
  if (positionBits_ == 0) {
    positionBits_ = domainSize();
    // One bit per position in 32-bit words, rounded up: 40 positions need 2 words, and position 37
    // is bit 5 of word 1.
    takenPositions_.assign(static_cast<std::size_t>((positionBits_ + 31) / 32), 0);
  }
  takenPositions_[static_cast<std::size_t>(p) >> 5] |= 1u << (p & 31);
  while (firstFreePosition_ <= lastFreePosition_ && isTaken(firstFreePosition_)) ++firstFreePosition_;
  while (lastFreePosition_ >= firstFreePosition_ && isTaken(lastFreePosition_)) --lastFreePosition_;
  // Positions start at 0 without gaps, so an element at position 3 means at least 4 elements, even
  // if only one value is known to be in.
  narrowCount(static_cast<double>(p + 1), static_cast<double>(domainSize()));
}

}  // namespace vorlan
