/*
 * Keeps what is known about array nodes and narrows it: the failure flag only clears, minimum
 * sizes only rise, and counts and element records are intersected. The intersectWith methods
 * update every part through silent helpers and then notify the listeners at most once, and only
 * after a change. Conversions push facts into a target domain of another node and return true when
 * some fact could not be carried. The makeFull methods go the other way, back to the default
 * state, and notify nobody.
 */
#include "presolve/domains/ArrayDomain.h"

#include <algorithm>
#include <limits>

#include "core/NumericConstants.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/RangeNarrowing.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

// Depths past the end read as 0, which makes {3} and {3, 0} the same minimum sizes.
std::int64_t entryOrZero(const std::vector<std::int64_t>& v, std::size_t d) noexcept { return d < v.size() ? v[d] : 0; }

// Narrows the size of a flat target (collection, interval or countable
// array) to `x`; false when the target kind has no size.
bool restrictTargetSize(PNode target, PDomain& t, DoubleInterval x) {
  // True says that the target has a size to narrow, not that the size moved.
  switch (t.kind()) {
    case PDomainKind::CountableArray:
      static_cast<CountableArrayDomain&>(t).restrictCount(target, x);
      return true;
    case PDomainKind::Interval:
      static_cast<IntervalDomain&>(t).restrictCount(target, x);
      return true;
    default:
      // All remaining kinds arrive here, so the kind must be tested before the cast; a target
      // without a size is left untouched.
      if (!isCollectionDomainKind(t.kind())) return false;
      static_cast<CollectionDomain&>(t).restrictCount(target, x);
      return true;
  }
}

}  // namespace

// ArrayDomain

void ArrayDomain::clearFailableSubChild(PNode node) {
  // A repeated call stops here and wakes nobody. On the first call the flag is cleared before the
  // listeners are notified, so they read the new state.
  if (!failableSubChild_) return;
  failableSubChild_ = false;
  notifyListeners(node);
}

bool ArrayDomain::transferFailableSubChild(PNode target, PDomain& targetDomain) const {
  if (failableSubChild_) return false;
  const PDomainKind kind = targetDomain.kind();
  if (isArrayDomainKind(kind)) {
    static_cast<ArrayDomain&>(targetDomain).clearFailableSubChild(target);
    return false;
  }
  return kind != PDomainKind::Interval && !isCollectionDomainKind(kind);
}

std::string ArrayDomain::flagText() const {
  return failableSubChild_ ? "failable_sub_child = true" : "failable_sub_child = false";
}

bool ArrayDomain::intersectFlag(const ArrayDomain& other) noexcept {
  // Of the four combinations only a set flag meeting a clear one changes anything. The caller has
  // to do the notifying.
  if (!failableSubChild_ || other.failableSubChild_) return false;
  failableSubChild_ = false;
  return true;
}

// MultiDimensionArrayDomain

void MultiDimensionArrayDomain::raiseMinRanges(PNode node, const std::vector<std::int64_t>& ranges) {
  if (raiseMinRangesSilently(ranges)) notifyListeners(node);
}

bool MultiDimensionArrayDomain::raiseMinRangesSilently(const std::vector<std::int64_t>& ranges) {
  // Lengthening alone does not count as growth: {2} raised by {1, 0} becomes {2, 0} and the result
  // is false. Shorter input leaves the deeper entries alone.
  if (minRanges_.size() < ranges.size()) minRanges_.resize(ranges.size(), 0);
  bool grew = false;
  for (std::size_t d = 0; d < ranges.size(); ++d) {
    // Takes the larger entry at each depth: {2, 5} raised by {3, 4, 1} gives {3, 5, 1}. As entries
    // start at 0, a negative input is ignored.
    if (ranges[d] > minRanges_[d]) {
      minRanges_[d] = ranges[d];
      grew = true;
    }
  }
  return grew;
}

std::string MultiDimensionArrayDomain::flagAndRangesText() const {
  // The bracket stays open for the caller to close, since one class ends the text there and the
  // other appends its element record.
  std::string text = flagText() + ", min_ranges = [";
  for (std::size_t d = 0; d < minRanges_.size(); ++d) {
    if (d > 0) text += ", ";
    text += std::to_string(minRanges_[d]);
  }
  return text;
}

bool MultiDimensionArrayDomain::minRangesCover(const MultiDimensionArrayDomain& other) const noexcept {
  const std::size_t depth = std::max(minRanges_.size(), other.minRanges_.size());
  for (std::size_t d = 0; d < depth; ++d) {
    // A higher minimum describes fewer arrays, so other's must be at least as high. {2} covers {3,
    // 1}, but {2, 1} does not cover {3}, whose depth 1 counts as 0.
    if (entryOrZero(other.minRanges_, d) < entryOrZero(minRanges_, d)) return false;
  }
  return true;
}

bool MultiDimensionArrayDomain::minRangesEqual(const MultiDimensionArrayDomain& other) const noexcept {
  // Comparing the vectors directly would tell {3} from {3, 0}, a difference that raising with
  // zeros can leave behind.
  const std::size_t depth = std::max(minRanges_.size(), other.minRanges_.size());
  for (std::size_t d = 0; d < depth; ++d) {
    if (entryOrZero(other.minRanges_, d) != entryOrZero(minRanges_, d)) return false;
  }
  return true;
}

bool MultiDimensionArrayDomain::convertMultiDimension(PNode target, PDomain& targetDomain) const {
  // Flag and sizes are transferred in separate steps with their results kept, so a lost flag does
  // not stop the sizes from being carried.
  const bool flagLost = transferFailableSubChild(target, targetDomain);
  // Minimums of 0 say nothing. Without this test a target that has no size would report a loss
  // although there was nothing to carry.
  const bool anyPositive = std::any_of(minRanges_.begin(), minRanges_.end(), [](std::int64_t m) { return m > 0; });
  if (!anyPositive) return flagLost;
  const bool sizesLost = transferMinimumSizes(target, targetDomain);
  return flagLost || sizesLost;
}

bool MultiDimensionArrayDomain::transferMinimumSizes(PNode target, PDomain& targetDomain) const {
  if (isMultiDimensionArrayDomainKind(targetDomain.kind())) {
    // Both sides keep one entry per depth, so all the minimums fit and nothing is lost.
    static_cast<MultiDimensionArrayDomain&>(targetDomain).raiseMinRanges(target, minRanges_);
    return false;
  }
  const double m0 = static_cast<double>(entryOrZero(minRanges_, 0));
  // A flat size cannot say how large the sub-arrays are.
  const bool deeperSizes = minRanges_.size() > 1 &&
                           std::any_of(minRanges_.begin() + 1, minRanges_.end(), [](std::int64_t m) { return m > 0; });
  // With {4, 2} a collection's size is narrowed to [4, +inf] and the result is true, because the 2
  // is lost; with {4} it is false. With {0, 3} the range [0, +inf] adds nothing, yet the 3 still
  // counts as lost.
  if (!restrictTargetSize(target, targetDomain, {m0, kInf})) return true;
  return deeperSizes;
}

// ValueArrayDomain

std::string ValueArrayDomain::toString() const { return "{ " + flagText() + " }"; }

bool ValueArrayDomain::includes(const PDomain& other) const {
  return flagIncludes(static_cast<const ValueArrayDomain&>(other));
}

bool ValueArrayDomain::equals(const PDomain& other) const {
  return failableSubChild() == static_cast<const ValueArrayDomain&>(other).failableSubChild();
}

void ValueArrayDomain::intersectWith(PNode node, const PDomain& other) {
  if (intersectFlag(static_cast<const ValueArrayDomain&>(other))) notifyListeners(node);
}

bool ValueArrayDomain::convertInto(PNode target, PDomain& targetDomain) {
  return transferFailableSubChild(target, targetDomain);
}

// CountableArrayDomain

CountableArrayDomain::CountableArrayDomain(PDomainManager& manager) noexcept
    : ArrayDomain(manager), count_{0, kInf} {}

std::string CountableArrayDomain::toString() const {
  return "{ " + flagText() + ", count = " + doubleIntervalText(count_) + " }";
}

bool CountableArrayDomain::includes(const PDomain& other) const {
  const auto& o = static_cast<const CountableArrayDomain&>(other);
  return flagIncludes(o) && range_detail::includes(count_, o.count_);
}

bool CountableArrayDomain::equals(const PDomain& other) const {
  const auto& o = static_cast<const CountableArrayDomain&>(other);
  return failableSubChild() == o.failableSubChild() && count_ == o.count_;
}

void CountableArrayDomain::intersectWith(PNode node, const PDomain& other) {
  const auto& o = static_cast<const CountableArrayDomain&>(other);
  // Both parts are narrowed before the test below. Putting the two calls into one || would skip
  // the count whenever the flag had changed.
  const bool flagChanged = intersectFlag(o);
  const bool countChanged = collection_detail::intersectCount(count_, o.count_);
  if (flagChanged || countChanged) notifyListeners(node);
}

bool CountableArrayDomain::convertInto(PNode target, PDomain& targetDomain) {
  const bool flagLost = transferFailableSubChild(target, targetDomain);
  // The full range holds no information, so only the flag can have been lost, even when the target
  // has no size at all.
  if (count_ == DoubleInterval{0, kInf}) return flagLost;
  const bool countLost = transferCount(target, targetDomain);
  return flagLost || countLost;
}

bool CountableArrayDomain::transferCount(PNode target, PDomain& targetDomain) const {
  if (isMultiDimensionArrayDomainKind(targetDomain.kind())) {
    // An empty count has no least size to pass on. It is reported as lost and the target's
    // minimums stay as they are.
    if (count_.isEmpty()) return true;
    const Int64Interval sizes = toIntInterval(count_);
    // Only the lower end travels: [2, 5] raises depth 0 to at least 2 and reports a loss for the
    // 5, while [2, +inf] is carried whole.
    static_cast<MultiDimensionArrayDomain&>(targetDomain).raiseMinRanges(target, {sizes.lo});
    return count_.hi != kInf;  // an upper limit has no place in min_ranges
  }
  if (targetDomain.kind() == PDomainKind::CountableArray) return true;
  // The negation is needed because the helper returns true for a size that was taken, whereas this
  // method returns true for one that was lost.
  return !restrictTargetSize(target, targetDomain, count_);
}

void CountableArrayDomain::restrictCount(PNode node, DoubleInterval x) {
  if (collection_detail::intersectCount(count_, x)) notifyListeners(node);
}

// The argument is ignored, as the full domain is the same for every node of this class.
void CountableArrayDomain::makeFull(const CountableArrayDomain&) noexcept {
  resetFlag();
  count_ = {0, kInf};
}

// ArrayOfArraysDomain

std::string ArrayOfArraysDomain::toString() const { return "{ " + flagAndRangesText() + "] }"; }

bool ArrayOfArraysDomain::includes(const PDomain& other) const {
  const auto& o = static_cast<const ArrayOfArraysDomain&>(other);
  return flagIncludes(o) && minRangesCover(o);
}

bool ArrayOfArraysDomain::equals(const PDomain& other) const {
  const auto& o = static_cast<const ArrayOfArraysDomain&>(other);
  return failableSubChild() == o.failableSubChild() && minRangesEqual(o);
}

void ArrayOfArraysDomain::intersectWith(PNode node, const PDomain& other) {
  const auto& o = static_cast<const ArrayOfArraysDomain&>(other);
  const bool flagChanged = intersectFlag(o);
  // Intersecting "at least a" with "at least b" gives "at least the larger", so narrowing raises
  // the entries: {2, 5} with {3} becomes {3, 5}.
  const bool rangesChanged = raiseMinRangesSilently(o.minRanges());
  if (flagChanged || rangesChanged) notifyListeners(node);
}

void ArrayOfArraysDomain::makeFull(const ArrayOfArraysDomain&) noexcept {
  resetFlag();
  clearMinRanges();
}

// IntervalArrayDomain

std::string IntervalArrayDomain::toString() const {
  return "{ " + flagAndRangesText() + "], " + elementBounds_.toString() + " }";
}

bool IntervalArrayDomain::includes(const PDomain& other) const {
  const auto& o = static_cast<const IntervalArrayDomain&>(other);
  return flagIncludes(o) && minRangesCover(o) && elementBounds_.includes(o.elementBounds_);
}

bool IntervalArrayDomain::equals(const PDomain& other) const {
  const auto& o = static_cast<const IntervalArrayDomain&>(other);
  const IntervalBounds& a = elementBounds_;
  const IntervalBounds& b = o.elementBounds_;
  return failableSubChild() == o.failableSubChild() && minRangesEqual(o) && a.start == b.start && a.end == b.end &&
         a.length == b.length && a.void_ == b.void_;
}

void IntervalArrayDomain::intersectWith(PNode node, const PDomain& other) {
  const auto& o = static_cast<const IntervalArrayDomain&>(other);
  const bool flagChanged = intersectFlag(o);
  const bool rangesChanged = raiseMinRangesSilently(o.minRanges());
  // This is the one part that can make the domain empty, since isEmpty looks at the element record
  // alone. Listeners are notified of that like any other change.
  const bool boundsChanged = elementBounds_.intersect(o.elementBounds_);
  if (flagChanged || rangesChanged || boundsChanged) notifyListeners(node);
}

bool IntervalArrayDomain::convertInto(PNode target, PDomain& targetDomain) {
  (void)convertMultiDimension(target, targetDomain);
  // The flag and sizes have been handed over by now. The constant stands for the element record,
  // which is not transferred, so the converted result is never reported as complete.
  return true;
}

void IntervalArrayDomain::restrictElementBounds(PNode node, const IntervalBounds& bounds) {
  // One record describes all elements, so `bounds` must hold for each of them; a fact about a
  // single element would wrongly narrow the others.
  if (elementBounds_.intersect(bounds)) notifyListeners(node);
}

void IntervalArrayDomain::makeFull(const IntervalArrayDomain&) noexcept {
  // The base parts are private to their classes and are reset through protected helpers; all three
  // resets are needed to reach the state a new domain starts in.
  resetFlag();
  clearMinRanges();
  elementBounds_ = IntervalBounds::full();
}

}  // namespace vorlan
