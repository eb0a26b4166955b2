// Upward value ranges of the kinds that read or produce intervals.
//
// An interval operand keeps what is known of it in its domain's record
// (possible starts, ends, lengths, and whether it may be void), not in its
// bounds: the rules here read those records. A scalar reading of an
// interval (start, end, length, presence) takes the matching range of the
// record; the comparisons (before, interval_eq, interval_contains) decide
// from the ranges when they can; the interval-valued kinds (intersection,
// hull) give their point range, the integers a present value can cover.
//
// A reading of an interval that is surely void has no value, except
// presence (0) and interval_contains with a void container (false). The
// caller holds rounding toward -inf, so a difference of ends taken as a
// lower limit is rounded toward safety.
#include <algorithm>
#include <limits>

#include "presolve/IntervalArithmetic.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

using namespace ranges;

bool hasRanges(const IntervalBounds& b) noexcept {
  return !b.start.isEmpty() && !b.end.isEmpty() && !b.length.isEmpty();
}

bool intervalMayBePresent(const IntervalBounds& b) noexcept { return b.void_.contains(0) && hasRanges(b); }

bool intervalSurelyAbsent(const IntervalBounds& b) noexcept { return !b.void_.contains(0); }

bool intervalSurelyPresent(const IntervalBounds& b) noexcept { return b.void_.contains(0) && !b.void_.contains(1); }

bool apart(DoubleInterval a, DoubleInterval b) noexcept { return !a.intersects(b); }

bool sameSingleValue(DoubleInterval a, DoubleInterval b) noexcept { return !a.isEmpty() && a.isPoint() && a == b; }

IntervalBounds surelyAbsentRecord() noexcept {
  IntervalBounds b = IntervalBounds::full();
  b.requireVoid();
  return b;
}

DoubleInterval beforeRange(const IntervalBounds& x, const IntervalBounds& y) noexcept {
  if (!intervalMayBePresent(x) || !intervalMayBePresent(y)) return DoubleInterval::empty();
  if (x.end.hi <= y.start.lo) return kTrue;
  if (x.end.lo > y.start.hi) return kFalse;
  return kBoolRange;
}

DoubleInterval intervalEqRange(const IntervalBounds& x, const IntervalBounds& y) noexcept {
  if (!intervalMayBePresent(x) || !intervalMayBePresent(y)) return DoubleInterval::empty();
  if (apart(x.start, y.start) || apart(x.end, y.end) || apart(x.length, y.length)) return kFalse;
  const bool start = sameSingleValue(x.start, y.start);
  const bool end = sameSingleValue(x.end, y.end);
  const bool length = sameSingleValue(x.length, y.length);
  // Any two of the three fix the third.
  if ((start && end) || (start && length) || (end && length)) return kTrue;
  return kBoolRange;
}

// x the container, y the contained.
DoubleInterval intervalContainsRange(const IntervalBounds& x, const IntervalBounds& y) noexcept {
  if (intervalSurelyAbsent(y)) return DoubleInterval::empty();
  if (intervalSurelyAbsent(x) || y.length.lo > x.length.hi) return kFalse;
  if (y.start.hi < x.start.lo || y.end.lo > x.end.hi) return kFalse;
  if (y.start.lo >= x.start.hi && y.end.hi <= x.end.lo) return intervalSurelyPresent(x) ? kTrue : kBoolRange;
  return kBoolRange;
}

DoubleInterval hullRange(PNode node) {
  IntervalBounds h = IntervalBounds::empty();
  for (PNode x : node.operands()) {
    const IntervalBounds b = intervalRecordOf(x);
    if (b.isEmpty()) return DoubleInterval::empty();
    if (!intervalSurelyAbsent(b)) h = h.hull(b);
  }
  return h.valueRange();
}

// The record of operand i, or the full record when there is none.
IntervalBounds operandRecord(PNode node, std::uint32_t i) {
  return i < node.operandCount() ? intervalRecordOf(node.operand(i)) : IntervalBounds::full();
}

}  // namespace

IntervalBounds intervalRecordOf(PNode node) {
  const PDomain* d = node.domain();
  if (d == nullptr) return IntervalBounds::full();
  if (d->kind() == PDomainKind::Interval) return static_cast<const IntervalDomain*>(d)->bounds();
  if (d->kind() == PDomainKind::IntervalArray) return static_cast<const IntervalArrayDomain*>(d)->elementBounds();
  return IntervalBounds::full();
}

IntervalBounds intersectionRecord(PNode node) {
  if (node.operandCount() == 0) return IntervalBounds::full();
  bool absent = false;
  bool allPresent = true;
  double startLo = -kInf;
  double startHi = -kInf;
  double endLo = kInf;
  double endHi = kInf;
  double lengthHi = kInf;
  for (PNode x : node.operands()) {
    // The element record of an array says nothing of how many elements
    // there are: no claim is made then.
    if (x.domain() != nullptr && x.domain()->kind() == PDomainKind::IntervalArray) return IntervalBounds::full();
    const IntervalBounds b = intervalRecordOf(x);
    if (b.isEmpty()) return IntervalBounds::empty();
    if (!intervalMayBePresent(b)) {
      absent = true;
      continue;
    }
    allPresent = allPresent && intervalSurelyPresent(b);
    startLo = std::max(startLo, b.start.lo);
    startHi = std::max(startHi, b.start.hi);
    endLo = std::min(endLo, b.end.lo);
    endHi = std::min(endHi, b.end.hi);
    lengthHi = std::min(lengthHi, b.length.hi);
  }
  if (absent) return surelyAbsentRecord();
  IntervalBounds r = IntervalBounds::full();
  r.intersect({{startLo, startHi}, {endLo, endHi}, {0, lengthHi}, {0, 1}});
  if (startHi <= endLo) {
    // The operands surely overlap (or touch): the common part has at least
    // this length and exists whenever every operand does.
    r.intersect({kAll, kAll, {endLo - startHi, kInf}, allPresent ? kFalse : kBoolRange});
  }
  return r;
}

DoubleInterval intervalKindRange(PNode node) {
  using namespace kind;
  switch (node.type()) {
    case kStart: return operandRecord(node, 0).start;
    case kEnd: return operandRecord(node, 0).end;
    case kLength: return operandRecord(node, 0).length;
    case kPresence: return pointMinusInterval(1, operandRecord(node, 0).void_);
    case kBefore: return beforeRange(operandRecord(node, 0), operandRecord(node, 1));
    case kIntervalEq: return intervalEqRange(operandRecord(node, 0), operandRecord(node, 1));
    case kIntervalContains: return intervalContainsRange(operandRecord(node, 0), operandRecord(node, 1));
    case kIntervalIntersection: return intersectionRecord(node).valueRange();
    case kHull: return hullRange(node);
    default: return kAll;
  }
}

}  // namespace vorlan
