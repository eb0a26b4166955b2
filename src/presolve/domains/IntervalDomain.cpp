/*
 * Keeps the possible values of an interval as four linked ranges and narrows them. IntervalBounds
 * does the arithmetic: an operation cuts one or more ranges, and normalize then carries the cut
 * over to the others. IntervalDomain wraps one such record and notifies its listeners after a
 * change, once the record is normalised again, so that they do not see ranges that contradict each
 * other.
 */
#include "presolve/domains/IntervalDomain.h"

#include <limits>

#include "core/NumericConstants.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/domains/RangeNarrowing.h"

namespace vorlan {

using range_detail::narrow;
using range_detail::narrowNonEmpty;
using range_detail::negate;

namespace {

using numeric_constants::kInf;

// An empty operand has to be skipped, because its ends [1, -1] would distort the result: with [5,
// 8], plain minimum and maximum would give [1, 8] instead of [5, 8].
DoubleInterval rangeHull(DoubleInterval a, DoubleInterval b) noexcept {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return {a.lo < b.lo ? a.lo : b.lo, a.hi > b.hi ? a.hi : b.hi};
}

}  // namespace

IntervalBounds IntervalBounds::full() noexcept {
  IntervalBounds b{{-kInf, kInf}, {-kInf, kInf}, {0, kInf}, {0, 1}};
  b.normalize();
  return b;
}

IntervalBounds IntervalBounds::empty() noexcept {
  IntervalBounds b{DoubleInterval::empty(), DoubleInterval::empty(), DoubleInterval::empty(), DoubleInterval::empty()};
  b.normalize();
  return b;
}

bool IntervalBounds::isEmpty() const noexcept {
  // A value that may be void is enough: a void interval needs no start, end or length, so a
  // void-only record with three empty ranges is not empty.
  if (void_.contains(1)) return false;
  return !(void_.contains(0) && !start.isEmpty() && !end.isEmpty() && !length.isEmpty());
}

bool IntervalBounds::includes(const IntervalBounds& other) const noexcept {
  using range_detail::includes;
  return includes(void_, other.void_) && includes(start, other.start) && includes(end, other.end) &&
         includes(length, other.length);
}

bool IntervalBounds::intersect(const IntervalBounds& other) noexcept {
  // The results are joined with |=, which does not short-circuit, so every range is cut even after
  // an earlier one has moved.
  bool moved = narrowNonEmpty(void_, other.void_);
  moved |= narrowNonEmpty(start, other.start);
  moved |= narrowNonEmpty(end, other.end);
  moved |= narrowNonEmpty(length, other.length);
  if (moved) normalize();
  return moved;
}

IntervalBounds IntervalBounds::hull(const IntervalBounds& other) const noexcept {
  // Joining a present-only record with a void-only one keeps the ranges of the first and gives
  // void [0, 1].
  IntervalBounds h{rangeHull(start, other.start), rangeHull(end, other.end), rangeHull(length, other.length),
                   rangeHull(void_, other.void_)};
  h.normalize();
  return h;
}

DoubleInterval IntervalBounds::count() const noexcept {
  if (isEmpty()) return DoubleInterval::empty();
  if (!void_.contains(0) || start.isEmpty() || end.isEmpty()) return {0, 0};
  if (length.isEmpty()) return {0, 0};
  if (!void_.contains(1)) return length;
  // A void interval counts as 0 elements, so the length range is stretched to reach 0: length [3,
  // 5] with void [0, 1] gives [0, 5].
  return {length.lo < 0 ? length.lo : 0, length.hi > 0 ? length.hi : 0};
}

DoubleInterval IntervalBounds::valueRange() const noexcept {
  if (!void_.contains(0) || start.isEmpty() || end.isEmpty() || length.isEmpty()) return DoubleInterval::empty();
  // The end is exclusive, hence the - 1: start [2, 4] and end [6, 9] give the values [2, 8].
  return {start.lo, end.hi - 1};
}

DoubleInterval IntervalBounds::containsValue(DoubleInterval x) const noexcept {
  if (isEmpty()) return DoubleInterval::empty();
  double c = 0;
  const bool mayBePresent = void_.contains(0) && !start.isEmpty() && !end.isEmpty() && !length.isEmpty();
  // c is the upper end of the answer. It stays 0 when the interval cannot be present or can only
  // have length 0, as neither covers a value.
  if (mayBePresent && !(length.lo == 0 && length.hi == 0)) {
    c = 1;
    // The latest start and the earliest end decide certain cover. With start [0, 2] and end [5,
    // 7], x = [2, 4] is covered wherever the interval lies, while x = [7, 8] is out of reach
    // because the end is exclusive. An empty x passes both tests and yields [0, 1].
    if (!x.isEmpty() && start.hi <= x.lo && end.lo > x.hi) {
      if (!void_.contains(1)) return {1, 1};  // present, and then always covers x
    } else if (!x.isEmpty() && (start.lo > x.hi || end.hi <= x.lo)) {
      c = 0;
    }
  }
  return {0, c};
}

bool IntervalBounds::restrictCount(DoubleInterval x) noexcept {
  bool moved = narrowNonEmpty(length, x);
  if (!x.isEmpty()) {
    if (x.lo > 0) {
      // Elements are required: the interval must be present.
      if (!void_.isEmpty()) {
        // If the record was void-only, void turns from [1, 1] into [1, 0], which holds neither
        // value, and normalize then empties the whole record.
        if (void_.hi > 0) void_.hi = 0, moved = true;
        if (void_.lo < 0) void_.lo = 0, moved = true;
      }
    } else if (x.hi <= 0 && !length.contains(0)) {
      // No element allowed, and a present interval would have some.
      moved |= narrow(void_, {1, 1});
    }
  }
  if (moved) normalize();
  return moved;
}

bool IntervalBounds::requireVoid() noexcept {
  const bool moved = narrowNonEmpty(void_, {1, 1});
  if (moved) normalize();
  return moved;
}

bool IntervalBounds::makeInconsistent() noexcept {
  // With void emptied, neither 0 nor 1 is left in it, so normalize clears the other three ranges
  // too.
  const bool moved = narrowNonEmpty(void_, DoubleInterval::empty());
  if (moved) normalize();
  return moved;
}

std::string IntervalBounds::toString() const {
  std::string text = "start = " + doubleIntervalText(start);
  text += ", end = " + doubleIntervalText(end);
  text += ", length = " + doubleIntervalText(length);
  text += ", count = " + doubleIntervalText(count());
  text += ", void = " + doubleIntervalText(void_);
  return text;
}

// One pass, each step using the ranges already cut by the one before. Start [0, 10], end [5, 8],
// length [4, 20]: length is cut to [4, 8] by end - start = [-5, 8], then start to [0, 4] by end -
// length = [-3, 4], and end stays within [4, 12].
bool IntervalBounds::normalize() noexcept {
  bool moved = false;
  if (!length.isEmpty()) moved |= narrow(length, addDoubleIntervals(end, negate(start)));
  if (!start.isEmpty()) moved |= narrow(start, addDoubleIntervals(end, negate(length)));
  if (!end.isEmpty()) moved |= narrow(end, addDoubleIntervals(start, length));
  if (void_.contains(0) && !start.isEmpty() && !end.isEmpty() && !length.isEmpty()) return moved;
  // The interval cannot be present.
  const DoubleInterval absent = void_.contains(1) ? DoubleInterval{1, 1} : DoubleInterval::empty();
  // The copy lets a record that already had the collapsed form report no change.
  const IntervalBounds before = *this;
  start = end = length = DoubleInterval::empty();
  void_ = absent;
  return moved || !(before.start == start && before.end == end && before.length == length && before.void_ == void_);
}

std::string IntervalDomain::toString() const { return "{ " + bounds_.toString() + " }"; }

// The cast is unchecked, here and in the two methods below that take a PDomain: other must be an
// IntervalDomain.
bool IntervalDomain::includes(const PDomain& other) const {
  return bounds_.includes(static_cast<const IntervalDomain&>(other).bounds_);
}

bool IntervalDomain::equals(const PDomain& other) const {
  const IntervalBounds& o = static_cast<const IntervalDomain&>(other).bounds_;
  return bounds_.start == o.start && bounds_.end == o.end && bounds_.length == o.length && bounds_.void_ == o.void_;
}

void IntervalDomain::intersectWith(PNode node, const PDomain& other) {
  if (bounds_.intersect(static_cast<const IntervalDomain&>(other).bounds_)) notifyListeners(node);
}

bool IntervalDomain::convertInto(PNode, PDomain&) { return true; }

// Shared path of the narrowings that touch a single range, chosen by the member pointer. A cut
// that leaves start, end or length empty does not by itself make the domain empty: if void still
// contains 1, normalize turns the record into void-only. Restricting the start of a void-only
// record changes nothing, as that range is already empty.
bool IntervalDomain::narrowRange(PNode node, DoubleInterval IntervalBounds::*range, DoubleInterval x) {
  if (!narrowNonEmpty(bounds_.*range, x)) return false;
  bounds_.normalize();
  notifyListeners(node);
  return true;
}

bool IntervalDomain::requirePresent(PNode node) { return narrowRange(node, &IntervalBounds::void_, {0, 0}); }

bool IntervalDomain::restrictStart(PNode node, DoubleInterval x) {
  return narrowRange(node, &IntervalBounds::start, x);
}

bool IntervalDomain::restrictEnd(PNode node, DoubleInterval x) { return narrowRange(node, &IntervalBounds::end, x); }

bool IntervalDomain::restrictLength(PNode node, DoubleInterval x) {
  return narrowRange(node, &IntervalBounds::length, x);
}

bool IntervalDomain::restrictCount(PNode node, DoubleInterval x) {
  // The number of elements is not a stored range but follows from length and void, so narrowRange
  // cannot serve here.
  if (!bounds_.restrictCount(x)) return false;
  notifyListeners(node);
  return true;
}

bool IntervalDomain::restrictVoid(PNode node, DoubleInterval x) { return narrowRange(node, &IntervalBounds::void_, x); }

bool IntervalDomain::makeEmpty(PNode node) {
  if (!bounds_.makeInconsistent()) return false;
  notifyListeners(node);
  return true;
}

bool IntervalDomain::intersectBounds(PNode node, const IntervalBounds& other) {
  if (!bounds_.intersect(other)) return false;
  notifyListeners(node);
  return true;
}

}  // namespace vorlan
