/*
 * Answers questions about a collection from the range of its element count, and lets the two
 * count-only classes narrow that range. A restriction passes through intersectCount, and listeners
 * hear of it only when an end really moved. The count alone can settle membership: a lower end
 * that reaches the domain size puts every value in, an upper end of 0 puts every value out.
 * convertInto builds on the virtual queries, handing count, value statuses and positions to
 * another domain in turn and returning true when something could not be passed on.
 */
#include "presolve/domains/CollectionDomain.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericConstants.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/RangeNarrowing.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

// The collection holds no element at all.
bool countAtMostZero(DoubleInterval count) noexcept { return count.isLessOrEqual(0); }

void fillRange(std::vector<std::int64_t>& values, std::int64_t n) {
  values.clear();
  for (std::int64_t v = 0; v < n; ++v) values.push_back(v);
}

}  // namespace

namespace collection_detail {

// Crossed ends are rewritten to the one empty form, so the comparison with the old range is exact
// and an already empty r never reports a change. For r = [0, 5], x = [3, 9] gives [3, 5] and true,
// while x = [7, 9] crosses and gives the empty interval.
bool intersectCount(DoubleInterval& r, DoubleInterval x) noexcept {
  if (r.isEmpty()) return false;
  DoubleInterval next = r;
  if (x.isEmpty()) {
    next = DoubleInterval::empty();
  } else {
    if (x.lo > next.lo) next.lo = x.lo;
    if (x.hi < next.hi) next.hi = x.hi;
    if (next.isEmpty()) next = DoubleInterval::empty();
  }
  if (next == r) return false;
  r = next;
  return true;
}

// With 3 values, count [3, 3] answers true and [2, 3] false, since one value may still be missing.
// With 0 values a count of [0, 0] answers true: all of nothing is contained.
bool countReachesSize(DoubleInterval count, std::int64_t domainSize) noexcept {
  const double size = int64ToDouble(domainSize);
  return !count.isEmpty() && !std::isnan(size) && count.lo >= size;
}

DoubleInterval fullCount(std::int64_t domainSize) noexcept {
  if (domainSize < 0) return DoubleInterval::empty();
  return {0, int64ToDouble(domainSize)};
}

std::string countText(DoubleInterval count) { return "{ count = " + doubleIntervalText(count) + " }"; }

}  // namespace collection_detail

using collection_detail::intersectCount;

DoubleInterval CollectionDomain::positionRange(std::int64_t) const { return {-kInf, kInf}; }

bool CollectionDomain::certainlyContains(std::int64_t v) const { return certainlyContainsAll() || isIn(v); }

bool CollectionDomain::certainlyExcludes(std::int64_t v) const { return countAtMostZero(count()) || isOut(v); }

bool CollectionDomain::hasValueInformation() const {
  return certainlyContainsAll() || countAtMostZero(count()) || hasValueStatuses();
}

// An index is at most count - 1. For count [2, 4] and a value certainly in without a known
// position, the result is [0, 3]; the lower end is 0 because the value may stand first however
// long the collection is.
DoubleInterval CollectionDomain::indexRange(std::int64_t v) const {
  if (countAtMostZero(count()) || isOut(v)) return {-1, -1};
  DoubleInterval x = addDoubleIntervals(count(), {-1, -1});
  if (!x.isEmpty()) x = makeDoubleInterval(0, x.hi);
  if (!x.isEmpty()) {
    const DoubleInterval positions = positionRange(v);
    x = positions.isEmpty() ? positions
                            : makeDoubleInterval(std::max(x.lo, positions.lo), std::min(x.hi, positions.hi));
  }
  // A value that is not certainly in may also be absent, so -1 joins the range: [0, 3] becomes
  // [-1, 3]. If no position is left, absence is the only answer; for a value certainly in, the
  // range stays empty and shows the contradiction.
  if (!certainlyContainsAll() && !isIn(v)) {
    x = x.isEmpty() ? DoubleInterval{-1, -1} : DoubleInterval{std::min(x.lo, -1.0), std::max(x.hi, -1.0)};
  }
  return x;
}

bool CollectionDomain::convertInto(PNode target, PDomain& targetDomain) {
  const PDomainKind targetKind = targetDomain.kind();
  const bool toCollection = isCollectionDomainKind(targetKind);
  bool lost = false;
  // An empty domain (a value both required and excluded, say) has no
  // collection to describe: the target gets an empty count, so that the
  // contradiction is not lost with the statuses that held it.
  const bool empty = isEmpty();
  const DoubleInterval counted = empty ? DoubleInterval::empty() : count();
  if (empty || countIsRestricted()) {
    if (toCollection) {
      static_cast<CollectionDomain&>(targetDomain).restrictCount(target, counted);
    } else if (targetKind == PDomainKind::Interval) {
      static_cast<IntervalDomain&>(targetDomain).restrictCount(target, counted);
    } else if (targetKind == PDomainKind::CountableArray) {
      static_cast<CountableArrayDomain&>(targetDomain).restrictCount(target, counted);
    } else {
      lost = true;
    }
  }
  const bool emptyCollection = countAtMostZero(count());
  if (certainlyContainsAll() || emptyCollection || hasValueStatuses()) {
    if (toCollection) {
      auto& t = static_cast<CollectionDomain&>(targetDomain);
      std::vector<std::int64_t> in, out;
      inOutValues(&in, &out);
      // Both calls are made before their results are combined, because a short-circuiting ||
      // between them would skip recording the excluded values once the required ones were refused.
      const bool inLost = t.addInAll(target, in);
      const bool outLost = t.addOutAll(target, out);
      lost = lost || inLost || outLost;
    } else {
      lost = true;
    }
  }
  // A certainly empty collection has no element to position, so nothing more can be lost here.
  if (emptyCollection || !hasPositions()) return lost;
  if (!toCollection) return true;
  std::vector<ValuePosition> pairs;
  positionedValues(pairs);
  // setPositions stands left of || so that it runs even when something was lost earlier.
  return static_cast<CollectionDomain&>(targetDomain).setPositions(target, pairs) || lost;
}

// AtCollectionDomain

std::string AtCollectionDomain::toString() const { return collection_detail::countText(count_); }

// The cast is unchecked: the caller must pass a domain of the same class. The same holds for
// equals and intersectWith.
bool AtCollectionDomain::includes(const PDomain& other) const {
  return range_detail::includes(count_, static_cast<const AtCollectionDomain&>(other).count_);
}

bool AtCollectionDomain::equals(const PDomain& other) const {
  return count_ == static_cast<const AtCollectionDomain&>(other).count_;
}

void AtCollectionDomain::intersectWith(PNode node, const PDomain& other) {
  restrictCount(node, static_cast<const AtCollectionDomain&>(other).count_);
}

void AtCollectionDomain::restrictCount(PNode node, DoubleInterval x) {
  if (intersectCount(count_, x)) notifyListeners(node);
}

bool AtCollectionDomain::certainlyContainsAll() const {
  return collection_detail::countReachesSize(count_, domainSize_);
}

// The vectors are cleared first, so old contents never mix with the answer. A non-empty count over
// at least one value cannot be both full and at most 0, so the else hides nothing; with 0 values
// both tests can hold, but there is nothing to list.
void AtCollectionDomain::inOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const {
  if (in != nullptr) in->clear();
  if (out != nullptr) out->clear();
  if (certainlyContainsAll() && in != nullptr) {
    fillRange(*in, domainSize_);
  } else if (countAtMostZero(count_) && out != nullptr) {
    fillRange(*out, domainSize_);
  }
}

void AtCollectionDomain::sortedInOutValues(std::vector<std::int64_t>* in, std::vector<std::int64_t>* out) const {
  inOutValues(in, out);  // ascending by construction
}

// For a negative size the full count is itself empty, so an empty count then reads as
// unrestricted. convertInto tests isEmpty separately and still passes the empty count on.
bool AtCollectionDomain::countIsRestricted() const { return !(count_ == collection_detail::fullCount(domainSize_)); }

void AtCollectionDomain::makeEmpty(PNode node) {
  if (count_.isEmpty()) return;
  count_ = DoubleInterval::empty();
  notifyListeners(node);
}

void AtCollectionDomain::init(std::int64_t domainSize) noexcept {
  domainSize_ = domainSize;
  count_ = collection_detail::fullCount(domainSize);
}

// CountableSetDomain

CountableSetDomain::CountableSetDomain(PDomainManager& manager) noexcept
    : CollectionDomain(manager), count_{0, kInf} {}

std::string CountableSetDomain::toString() const { return collection_detail::countText(count_); }

bool CountableSetDomain::includes(const PDomain& other) const {
  return range_detail::includes(count_, static_cast<const CountableSetDomain&>(other).count_);
}

bool CountableSetDomain::equals(const PDomain& other) const {
  return count_ == static_cast<const CountableSetDomain&>(other).count_;
}

void CountableSetDomain::intersectWith(PNode node, const PDomain& other) {
  restrictCount(node, static_cast<const CountableSetDomain&>(other).count_);
}

void CountableSetDomain::restrictCount(PNode node, DoubleInterval x) {
  if (intersectCount(count_, x)) notifyListeners(node);
}

// A lower end below 0 adds no knowledge, as no set has fewer than 0 elements. [1, +inf] and [0, 7]
// are restricted, and so is an empty count.
bool CountableSetDomain::countIsRestricted() const {
  return !(!count_.isEmpty() && count_.lo <= 0 && count_.hi == kInf);
}

void CountableSetDomain::makeFull(const CountableSetDomain&) noexcept { count_ = {0, kInf}; }

}  // namespace vorlan
