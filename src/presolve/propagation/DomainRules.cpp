// Downward rules of the collection, interval and array kinds.
//
// From a node's bounds these rules narrow what its operands can be: the
// scalar bounds of index and value operands, and the domains of collection,
// interval and family operands (count ranges, certainly-in and certainly-out
// values, list positions, interval records). Each rule reads the operands
// once, narrows through the bound setters and the domain operations (which
// tell the listeners only on an actual change), and reports Infeasible as
// soon as a range or domain it narrowed, or had to read, came out empty.
//
// A rule marked "gated" below does nothing for a failable node: the node's
// bounds then constrain only the values it takes when it is defined, which
// need not be all of them. The few rules that act on a failable node say
// why that is sound.
//
// Double bounds are computed under the caller's rounding toward -inf: lower
// ends directly, upper ends through negation.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/DownwardRules.h"
#include "presolve/propagation/RuleSupport.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;
constexpr std::int64_t kIntMax = std::numeric_limits<std::int64_t>::max();

// a + b rounded up, under rounding toward -inf.
double addUp(double a, double b) noexcept { return -((-a) - b); }

bool isFixedTo(DoubleInterval b, double v) noexcept { return isFixed(b) && b.lo == v; }

// Whether the rule met or produced an empty operand range or domain that
// makes the node's bounds unreachable. An emptied operand that may fail
// under a node that may fail is no contradiction: both may just fail.
class Outcome {
public:
  explicit Outcome(PNode node) : nodeFailable_(node.isFailable()) {}

  // x ∩= i, rounded inward for integer operands.
  void narrow(PNode x, DoubleInterval i) {
    x.intersectBoundsTyped(i);
    note(x, x.getBounds().isEmpty());
  }
  // Notes the state of x's domain d.
  void check(PNode x, const PDomain& d) { note(x, d.isEmpty()); }
  void note(PNode x, bool empty) { empty_ = empty_ || (empty && (!nodeFailable_ || !x.isFailable())); }
  void note(bool empty) noexcept { empty_ = empty_ || empty; }
  bool failed() const noexcept { return empty_; }
  PropagationResult result() const noexcept {
    return empty_ ? PropagationResult::Infeasible : PropagationResult::Consistent;
  }

private:
  bool nodeFailable_;
  bool empty_ = false;
};

using propagation_results::kConsistent;
constexpr PropagationResult kInfeasible = PropagationResult::Infeasible;

IntervalDomain* intervalDomainOf(PNode n) { return dynamic_cast<IntervalDomain*>(n.domain()); }
CollectionDomain* collectionDomainOf(PNode n) { return dynamic_cast<CollectionDomain*>(n.domain()); }
CollectionFamilyDomain* familyDomainOf(PNode n) { return dynamic_cast<CollectionFamilyDomain*>(n.domain()); }

// The size n of the value universe 0 .. n - 1 of a list, set or family
// node; -1 when the node has no such data set.
std::int64_t universeSize(PNode n) {
  const auto* sized = dynamic_cast<const DomainSizeDataSet*>(n.dataSet());
  return sized != nullptr ? sized->domainSize : -1;
}

bool isListOrSet(PNode n) { return n.type() == kind::kList || n.type() == kind::kSet; }

// A record that can still be present: void holds 0 and no range is empty.
bool isConsistentRecord(const IntervalBounds& r) noexcept {
  return r.void_.contains(0) && !r.start.isEmpty() && !r.end.isEmpty() && !r.length.isEmpty();
}

// v is certainly an element of the collection. A full collection holds
// exactly its universe, so a value outside it is never taken as certain.
bool certainlyHolds(const CollectionDomain& c, std::int64_t universe, std::int64_t v) {
  if (c.isIn(v)) return true;
  return c.certainlyContainsAll() && v >= 0 && v < universe;
}

// --- Interval kinds ---

// start, end, length: the operand's matching range ∩= the node's bounds.
// Not gated: a failable node is undefined only when the interval is absent,
// and then the narrowed range says nothing about the interval.
PropagationResult propagateIntervalPart(PNode node, DoubleInterval IntervalBounds::*part) {
  const PNode x = node.operand(0);
  IntervalDomain* d = intervalDomainOf(x);
  if (d == nullptr) return kConsistent;
  if (!node.isFailable()) d->requirePresent(x);
  const DoubleInterval n = node.getBounds();
  if (part == &IntervalBounds::start) d->restrictStart(x, n);
  else if (part == &IntervalBounds::end) d->restrictEnd(x, n);
  else d->restrictLength(x, n);
  Outcome out(node);
  out.check(x, *d);
  return out.result();
}

PropagationResult propagatePresence(PNode node) {
  const PNode x = node.operand(0);
  IntervalDomain* d = intervalDomainOf(x);
  if (d == nullptr) return kConsistent;
  const DoubleInterval n = node.getBounds();
  d->restrictVoid(x, n.isEmpty() ? n : addDoubleIntervals({1, 1}, {-n.hi, -n.lo}));
  Outcome out(node);
  out.check(x, *d);
  return out.result();
}

// x before y: x ends no later than y starts.
PropagationResult propagateBefore(PNode node) {
  const PNode x = node.operand(0);
  const PNode y = node.operand(1);
  IntervalDomain* dx = intervalDomainOf(x);
  IntervalDomain* dy = intervalDomainOf(y);
  if (dx == nullptr || dy == nullptr) return kConsistent;
  const bool failable = node.isFailable();
  if (!failable) {
    dx->requirePresent(x);
    dy->requirePresent(y);
  }
  Outcome out(node);
  out.check(x, *dx);
  out.check(y, *dy);
  if (out.failed()) return kInfeasible;
  const DoubleInterval n = node.getBounds();
  if (!isFixedTo(n, 0) && !isFixedTo(n, 1)) return kConsistent;
  // A side counts when the constraint surely bears on it.
  const auto counts = [failable](PNode v, const IntervalDomain& d) {
    return !failable || (!v.isFailable() && isFixedTo(d.bounds().void_, 0));
  };
  const bool xCounts = counts(x, *dx);
  const bool yCounts = counts(y, *dy);
  const DoubleInterval xEnd = dx->bounds().end;
  const DoubleInterval yStart = dy->bounds().start;
  if (n.lo == 1) {
    if (yCounts) dx->restrictEnd(x, {-kInf, yStart.hi});
    if (xCounts) dy->restrictStart(y, {xEnd.lo, kInf});
  } else {
    if (yCounts) dx->restrictEnd(x, {yStart.lo + 1, kInf});
    if (xCounts) dy->restrictStart(y, {-kInf, addUp(xEnd.hi, -1)});
  }
  out.check(x, *dx);
  out.check(y, *dy);
  return out.result();
}

// Gated.
PropagationResult propagateIntervalEq(PNode node) {
  if (node.isFailable()) return kConsistent;
  const PNode x = node.operand(0);
  const PNode y = node.operand(1);
  IntervalDomain* dx = intervalDomainOf(x);
  IntervalDomain* dy = intervalDomainOf(y);
  if (dx == nullptr || dy == nullptr) return kConsistent;
  dx->requirePresent(x);
  dy->requirePresent(y);
  if (isFixedTo(node.getBounds(), 1)) {
    const IntervalBounds rx = dx->bounds();
    const IntervalBounds ry = dy->bounds();
    dx->restrictStart(x, ry.start);
    dx->restrictEnd(x, ry.end);
    dx->restrictLength(x, ry.length);
    dy->restrictStart(y, rx.start);
    dy->restrictEnd(y, rx.end);
    dy->restrictLength(y, rx.length);
  }
  return dx->isEmpty() || dy->isEmpty() ? kInfeasible : kConsistent;
}

// node = range(a, b), void exactly when a > b. Gated.
PropagationResult propagateRange(PNode node) {
  if (node.isFailable()) return kConsistent;
  const IntervalDomain* d = intervalDomainOf(node);
  if (d == nullptr) return kConsistent;
  const PNode a = node.operand(0);
  const PNode b = node.operand(1);
  const DoubleInterval av = a.getBounds();
  const DoubleInterval bv = b.getBounds();
  if (av.isEmpty() || bv.isEmpty()) return kInfeasible;
  const IntervalBounds& r = d->bounds();
  Outcome out(node);
  if (isConsistentRecord(r) && isFixedTo(r.void_, 0)) {
    out.narrow(a, r.start);
    out.narrow(b, r.end);
  } else if (isConsistentRecord(r)) {
    out.narrow(a, {std::min(r.start.lo, bv.lo + 1), kInf});
    out.narrow(b, {-kInf, std::max(r.end.hi, addUp(av.hi, -1))});
  } else {
    out.narrow(a, {bv.lo + 1, kInf});
    out.narrow(b, {-kInf, addUp(av.hi, -1)});
  }
  return out.result();
}

// Every present operand lies within the intersection's hull of starts and
// ends: it starts no later and ends no earlier.
PropagationResult propagateIntervalIntersection(PNode node) {
  const IntervalDomain* d = intervalDomainOf(node);
  if (d == nullptr || d->isEmpty() || d->bounds().void_.contains(1)) return kConsistent;
  const IntervalBounds r = d->bounds();
  Outcome out(node);
  for (PNode x : node.operands()) {
    IntervalDomain* dx = intervalDomainOf(x);
    if (dx == nullptr) continue;
    dx->requirePresent(x);
    if (isConsistentRecord(dx->bounds())) {
      dx->restrictStart(x, {-kInf, r.start.hi});
      dx->restrictEnd(x, {r.end.lo, kInf});
      dx->restrictLength(x, {r.length.lo, kInf});
    }
    out.check(x, *dx);
  }
  return out.result();
}

PropagationResult propagateHull(PNode node) {
  const IntervalDomain* d = intervalDomainOf(node);
  if (d == nullptr || d->isEmpty()) return kConsistent;
  const IntervalBounds r = d->bounds();
  const bool absent = isFixedTo(r.void_, 1);
  Outcome out(node);
  for (PNode x : node.operands()) {
    IntervalDomain* dx = intervalDomainOf(x);
    if (dx == nullptr) continue;
    if (absent) {
      dx->requireAbsent(x);
    } else if (isConsistentRecord(dx->bounds())) {
      dx->restrictStart(x, {r.start.lo, kInf});
      dx->restrictEnd(x, {-kInf, r.end.hi});
      dx->restrictLength(x, {-kInf, r.length.hi});
    }
    out.check(x, *dx);
  }
  return out.result();
}

bool isIndexableArray(NodeKind k) {
  return k == kind::kArrayOfArrays || k == kind::kConstArray || k == kind::kCompactArray ||
         k == kind::kIntervalArray;
}

// The record the node itself holds for the element it reads.
bool ownRecord(PNode node, IntervalBounds& r) {
  if (const IntervalDomain* d = intervalDomainOf(node)) {
    r = d->bounds();
    return true;
  }
  if (const auto* d = dynamic_cast<const IntervalArrayDomain*>(node.domain())) {
    r = d->elementBounds();
    r.normalize();
    return true;
  }
  return false;
}

// at_interval, at_interval_array: walk the indices down the nested arrays;
// the element reached by fixed indices takes the node's bounds and record.
// Gated.
PropagationResult propagateAtInterval(PNode node) {
  if (node.isFailable()) return kConsistent;
  PNode current = node.operand(0);
  if (!isIndexableArray(current.type())) return kConsistent;
  Outcome out(node);
  std::uint32_t j = 1;
  for (; j < node.operandCount(); ++j) {
    const PNode index = node.operand(j);
    const double m = current.operandCount();
    out.narrow(index, m > 0 ? DoubleInterval{0, m - 1} : DoubleInterval::empty());
    if (out.failed()) return kInfeasible;
    const DoubleInterval k = index.getBounds();
    if (!isFixed(k) || !isIntegerValue(k.lo)) break;
    current = current.operand(static_cast<std::uint32_t>(k.lo));
  }
  if (j < node.operandCount() || nodeValueTypeOf(current.type()) != NodeValueType::Interval) return kConsistent;
  out.narrow(current, node.getBounds());
  IntervalBounds r;
  IntervalDomain* target = intervalDomainOf(current);
  if (target != nullptr && ownRecord(node, r)) {
    target->intersectBounds(current, r);
    out.check(current, *target);
  }
  return out.result();
}

// --- Arrays and `at` ---

PropagationResult propagateAtOnList(PNode node);

// at and at_*: the index lies within the array, and a known index passes
// the node's bounds to the element read. Gated.
PropagationResult propagateAtIndex(PNode node) {
  if (node.isFailable()) return kConsistent;
  const PNode a = node.operand(0);
  const NodeKind k = a.type();
  const bool plainAt = node.type() == kind::kAt;
  if (plainAt && nodeValueTypeOf(k) == NodeValueType::List) return propagateAtOnList(node);
  if (!isIndexableArray(k) && (plainAt || (k != kind::kArray && k != kind::kCollectionFamily)))
    return kConsistent;
  const double last = static_cast<double>(a.nbValues()) + a.operandCount() - 1;
  const PNode i = node.operand(1);
  Outcome out(node);
  out.narrow(i, last >= 0 ? DoubleInterval{0, last} : DoubleInterval::empty());
  if (out.failed()) return kInfeasible;
  const DoubleInterval iv = i.getBounds();
  const bool holdsElements = k == kind::kArray || k == kind::kConstArray || k == kind::kCompactArray;
  if (holdsElements && isFixed(iv) && isIntegerValue(iv.lo) && iv.lo < a.operandCount()) {
    out.narrow(a.operand(static_cast<std::uint32_t>(iv.lo)), node.getBounds());
  }
  return out.result();
}

// at(L, i) on a list L: the index lies below L's count, and a value that
// is read is in L (at i when i is known). Gated (by propagateAtIndex).
PropagationResult propagateAtOnList(PNode node) {
  const PNode list = node.operand(0);
  const PNode i = node.operand(1);
  CollectionDomain* d = collectionDomainOf(list);
  const std::int64_t n = universeSize(list);
  if (d == nullptr || n < 0) return kConsistent;
  const DoubleInterval nb = node.getBounds();
  const double size = static_cast<double>(n);
  Outcome out(node);
  const auto capIndex = [&] {
    const DoubleInterval c = d->count();
    out.narrow(i, c.isEmpty() ? c : DoubleInterval{0, addUp(c.hi, -1)});
  };
  const std::int64_t w = isFixed(nb) ? toInt64Saturated(nb.lo) : -1;
  if (isFixed(nb) && w >= 0 && w < n) {
    d->restrictCount(list, {1, size});
    capIndex();
    const DoubleInterval iv = i.getBounds();
    if (isFixed(iv)) d->setPosition(list, w, toInt64Saturated(iv.lo));
    else d->addIn(list, w);
  } else if (!nb.isEmpty() && nb.lo >= 0) {
    capIndex();
    const DoubleInterval iv = i.getBounds();
    const double least = iv.isEmpty() ? kInf : iv.lo + 1;
    d->restrictCount(list, least <= size ? DoubleInterval{least, size} : DoubleInterval::empty());
  }
  out.check(list, *d);
  return out.result();
}

// index_of(L, v): -1 excludes v, a position places it, a surely
// non-negative result requires it. Gated.
PropagationResult propagateIndexOf(PNode node) {
  if (node.isFailable()) return kConsistent;
  const PNode list = node.operand(0);
  const DoubleInterval v = node.operand(1).getBounds();
  CollectionDomain* d = collectionDomainOf(list);
  const std::int64_t n = universeSize(list);
  if (d == nullptr || !isFixed(v)) return kConsistent;
  const std::int64_t w = toInt64Saturated(v.lo);
  if (w < 0 || w >= n) return kConsistent;
  const Int64Interval p = toIntInterval(node.getBounds());
  if (p.isEmpty()) return kInfeasible;
  if (p.lo == p.hi) {
    if (p.lo == -1) d->addOut(list, w);
    else if (p.lo >= 0) d->setPosition(list, w, p.lo);
  } else if (p.lo >= 0) {
    d->addIn(list, w);
  }
  return d->isEmpty() ? kInfeasible : kConsistent;
}

// x's integer range with its ends moved inward past values that are surely
// in the collection (`held`), each end staying within the collection's
// bounds [e, d].
template <class Held>
Int64Interval shaveHeldEnds(Int64Interval x, DoubleInterval cb, Held held) {
  const auto inside = [cb](std::int64_t v) { return cb.contains(static_cast<double>(v)); };
  while (x.lo <= x.hi && inside(x.lo) && held(x.lo)) ++x.lo;
  while (x.hi >= x.lo && inside(x.hi) && held(x.hi)) --x.hi;
  return x;
}

void containsInCollection(PNode c, CollectionDomain& d, PNode x, bool contained, Outcome& out) {
  const DoubleInterval xv = x.getBounds();
  if (isFixed(xv) && isIntegerValue(xv.lo)) {
    const std::int64_t v = toInt64Saturated(xv.lo);
    if (contained) d.addIn(c, v);
    else d.addOut(c, v);
  } else if (contained) {
    d.restrictCount(c, {1, kInf});
  } else if (x.subValueType() != subvalue::kFloat) {
    // Only integer values can be shaved off: a float x keeps the values
    // between the integers.
    const std::int64_t universe = universeSize(c);
    const Int64Interval shaved = shaveHeldEnds(toIntInterval(xv), c.getBounds(), [&](std::int64_t v) {
      return certainlyHolds(d, universe, v);
    });
    out.narrow(x, toFloatInterval(shaved));
  }
  out.check(c, d);
}

void containsInArray(PNode a, PNode x, bool contained, Outcome& out) {
  const std::vector<std::int64_t> values = a.knownIntValues();
  const DoubleInterval xv = x.getBounds();
  if (contained) {
    const auto lo = std::find_if(values.begin(), values.end(), [xv](std::int64_t v) { return v >= xv.lo; });
    if (lo == values.end() || static_cast<double>(*lo) > xv.hi) {
      out.narrow(x, DoubleInterval::empty());
      return;
    }
    auto hi = std::find_if(values.rbegin(), values.rend(), [xv](std::int64_t v) { return v <= xv.hi; });
    out.narrow(x, {static_cast<double>(*lo), static_cast<double>(*hi)});
  } else if (x.subValueType() != subvalue::kFloat) {
    const Int64Interval shaved = shaveHeldEnds(toIntInterval(xv), {-kInf, kInf}, [&](std::int64_t v) {
      return std::binary_search(values.begin(), values.end(), v);
    });
    out.narrow(x, toFloatInterval(shaved));
  }
}

// C contains the time point x: x lies in [start, end) when contained;
// otherwise the interval starts after x or ends at or before it, whichever
// the ranges leave possible.
void containsInInterval(PNode c, IntervalDomain& d, PNode x, bool contained, Outcome& out) {
  if (d.isEmpty()) return;
  const DoubleInterval xv = x.getBounds();
  IntervalBounds copy = d.bounds();
  if (contained) {
    if (!isConsistentRecord(copy)) {
      d.makeEmpty(c);
      out.check(c, d);
      return;
    }
    copy.start = intersectDoubleIntervals(copy.start, {-kInf, xv.hi});
    copy.end = intersectDoubleIntervals(copy.end, {xv.lo + 1, kInf});
  } else {
    const DoubleInterval start = copy.start;
    if (!xv.isEmpty() && !copy.end.isEmpty() && xv.hi < copy.end.lo)
      copy.start = intersectDoubleIntervals(copy.start, {xv.lo + 1, kInf});
    if (!xv.isEmpty() && !start.isEmpty() && xv.lo >= start.hi)
      copy.end = intersectDoubleIntervals(copy.end, {-kInf, xv.hi});
  }
  copy.normalize();
  d.intersectBounds(c, copy);
  out.check(c, d);
}

// contains(C, x) fixed to 1 or 0. Gated.
PropagationResult propagateContains(PNode node) {
  if (node.isFailable()) return kConsistent;
  const DoubleInterval n = node.getBounds();
  if (!isFixedTo(n, 0) && !isFixedTo(n, 1)) return kConsistent;
  const bool contained = n.lo == 1;
  const PNode c = node.operand(0);
  const PNode x = node.operand(1);
  Outcome out(node);
  if (contained) out.narrow(x, c.getBounds());
  if (x.getBounds().isEmpty()) return kInfeasible;
  if (CollectionDomain* d = collectionDomainOf(c)) {
    containsInCollection(c, *d, x, contained, out);
  } else if (IntervalDomain* d = intervalDomainOf(c)) {
    containsInInterval(c, *d, x, contained, out);
  } else if ((c.type() == kind::kConstArray || c.type() == kind::kCompactArray) &&
             c.subValueType() != subvalue::kFloat) {
    containsInArray(c, x, contained, out);
  }
  return out.result();
}

// --- Families of collections ---

// The integer value a constant node stands for: NaN and values at or below
// -2^63 give none (false); 2^63 and above count as INT64_MAX.
bool constantValue(PNode v, std::int64_t& a) {
  if (v.type() != kind::kConstant) return false;
  a = toInt64Saturated(v.value());
  return a != kIntUndefined && a != -kIntMax;
}

// Excludes value w from collection c when c's universe holds it.
void excludeFrom(PNode c, std::int64_t w, Outcome& out) {
  CollectionDomain* d = collectionDomainOf(c);
  if (d == nullptr || w >= universeSize(c)) return;
  d->addOut(c, w);
  out.check(c, *d);
}

// family_contains(F, a) false: no collection holds a. Gated.
PropagationResult propagateFamilyContains(PNode node) {
  if (node.isFailable() || !isFixedTo(node.getBounds(), 0)) return kConsistent;
  std::int64_t a = 0;
  if (!constantValue(node.operand(1), a) || a < 0) return kConsistent;
  Outcome out(node);
  for (PNode c : node.operand(0).operands()) excludeFrom(c, a, out);
  return out.result();
}

// find(F, v): the index of the first collection of F holding v, -1 when
// none does. Gated.
PropagationResult propagateFind(PNode node) {
  const DoubleInterval nb = node.getBounds();
  if (node.isFailable() || nb.isEmpty()) return kConsistent;
  const PNode family = node.operand(0);
  const DoubleInterval v = node.operand(1).getBounds();
  if (!isFixed(v) || !(v.lo >= 0)) return kConsistent;
  const std::int64_t w = toInt64Saturated(v.lo);
  const Int64Interval k = toIntInterval(nb);
  if (k.isEmpty()) return kInfeasible;
  const std::int64_t count = family.operandCount();
  Outcome out(node);
  if (k.lo == k.hi) {
    if (k.lo < 0) return kConsistent;
    if (k.lo < count) {
      const PNode c = family.operand(static_cast<std::uint32_t>(k.lo));
      CollectionDomain* d = collectionDomainOf(c);
      if (d != nullptr && w < universeSize(c)) {
        d->addIn(c, w);
        out.check(c, *d);
      }
    }
  }
  for (std::int64_t i = 0; i < std::min(count, k.lo); ++i)
    excludeFrom(family.operand(static_cast<std::uint32_t>(i)), w, out);
  const CollectionFamilyDomain* fd = familyDomainOf(family);
  const bool disjoint = fd != nullptr && fd->globalOccurrence().isLessOrEqual(1);
  if (disjoint || k.hi < 0) {
    // Past the last collection the loop is empty, and k.hi + 1 cannot overflow.
    for (std::int64_t i = k.hi < count ? std::max<std::int64_t>(0, k.hi + 1) : count; i < count; ++i)
      excludeFrom(family.operand(static_cast<std::uint32_t>(i)), w, out);
  }
  return out.result();
}

DoubleInterval countOf(PNode c) {
  const CollectionDomain* d = collectionDomainOf(c);
  return d != nullptr ? d->count() : DoubleInterval{0, kInf};
}

// Values that can lie in no more collections than the family requires of
// every value must lie in each of them.
void requireScarceValues(PNode family, const CollectionFamilyDomain& fd, Outcome& out) {
  // Below one occurrence only values that no collection can hold qualify.
  if (!(fd.globalOccurrence().lo >= 1)) return;
  const std::int64_t n = std::max<std::int64_t>(0, fd.domainSize());
  const std::uint32_t nbCollections = family.operandCount();
  std::vector<std::uint32_t> excluding(static_cast<std::size_t>(n), 0);
  std::vector<std::int64_t> outValues;
  for (PNode c : family.operands()) {
    const CollectionDomain* d = collectionDomainOf(c);
    if (d == nullptr) continue;
    outValues.clear();
    d->sortedInOutValues(nullptr, &outValues);
    for (std::int64_t v : outValues)
      if (v >= 0 && v < n) ++excluding[static_cast<std::size_t>(v)];
  }
  const double least = fd.globalOccurrence().lo;
  for (std::int64_t v = 0; v < n; ++v) {
    if (static_cast<double>(nbCollections - excluding[static_cast<std::size_t>(v)]) > least) continue;
    for (PNode c : family.operands()) {
      CollectionDomain* d = collectionDomainOf(c);
      if (d == nullptr || d->certainlyExcludes(v) || d->count().isLessOrEqual(0)) continue;
      d->addIn(c, v);
      out.check(c, *d);
    }
  }
}

// When every value occurs somewhere and only one collection can hold
// anything, that collection holds every value of its universe.
void fillSingleHolder(PNode family, Outcome& out) {
  PNode holder;
  int holders = 0;
  for (PNode c : family.operands()) {
    if (!isFixedTo(countOf(c), 0)) {
      holder = c;
      ++holders;
    }
  }
  if (holders != 1) return;
  CollectionDomain* d = collectionDomainOf(holder);
  const std::int64_t universe = universeSize(holder);
  if (d == nullptr || universe < 0) return;
  const double n = static_cast<double>(universe);
  d->restrictCount(holder, {n, n});
  out.check(holder, *d);
}

// Each collection's count lies within the total occurrence minus what the
// others can hold.
void balanceCounts(PNode family, DoubleInterval total, Outcome& out) {
  DoubleInterval sum{0, 0};
  for (PNode c : family.operands()) sum = addDoubleIntervals(sum, countOf(c));
  if (sum.isEmpty()) {
    out.note(true);  // some collection admits no count at all
    return;
  }
  for (PNode c : family.operands()) {
    CollectionDomain* d = collectionDomainOf(c);
    if (d == nullptr) continue;
    const DoubleInterval own = d->count();
    if (own.isEmpty()) continue;
    // What the other collections hold; an undefined difference (inf - inf)
    // leaves that end open.
    double othersLo = sum.lo - own.lo;
    double othersHi = addUp(sum.hi, -own.hi);
    if (othersLo != othersLo) othersLo = -kInf;
    if (othersHi != othersHi) othersHi = kInf;
    d->restrictCount(c, addDoubleIntervals(total, {-othersHi, -othersLo}));
    out.check(c, *d);
  }
}

PropagationResult propagateCollectionFamily(PNode node) {
  const CollectionFamilyDomain* fd = familyDomainOf(node);
  if (fd == nullptr) return kConsistent;
  if (fd->isEmpty()) return kInfeasible;
  Outcome out(node);
  const DoubleInterval v = fd->nbInValues();
  if (!v.isEmpty()) {
    for (PNode c : node.operands()) {
      if (CollectionDomain* d = collectionDomainOf(c)) {
        d->restrictCount(c, {-kInf, v.hi});
        out.check(c, *d);
      }
    }
  }
  const DoubleInterval g = fd->globalOccurrence();
  const double allowed = static_cast<double>(node.operandCount()) - fd->maxNbForbiddenCollections();
  if (!g.isEmpty() && g.lo <= allowed) requireScarceValues(node, *fd, out);
  if (!g.isEmpty() && g.lo >= 1) fillSingleHolder(node, out);
  balanceCounts(node, fd->totalOccurrence(), out);
  return out.result();
}

// partition, disjoint, cover: each true or false value bounds how often
// the values occur in the family.
PropagationResult propagateFamilyConstraint(PNode node) {
  const PNode family = node.operand(0);
  CollectionFamilyDomain* fd = familyDomainOf(family);
  if (fd == nullptr) return kConsistent;
  const DoubleInterval n = node.getBounds();
  const bool holds = isFixedTo(n, 1);
  switch (node.type()) {
    case kind::kPartition:
      if (holds) fd->restrictGlobalOccurrence(family, {1, 1});
      break;
    case kind::kDisjoint:
      if (holds) fd->restrictGlobalOccurrence(family, {0, 1});
      break;
    default:  // cover
      if (holds) {
        fd->restrictGlobalOccurrence(family, {1, kInf});
      } else if (isFixedTo(n, 0)) {
        const double size = static_cast<double>(fd->domainSize());
        fd->restrictNbInValues(family, size >= 1 ? DoubleInterval{0, size - 1} : DoubleInterval::empty());
      }
      break;
  }
  return fd->isEmpty() ? kInfeasible : kConsistent;
}

// --- Computed sets ---

PropagationResult propagateIntersection(PNode node) {
  const CollectionDomain* own = collectionDomainOf(node);
  if (own == nullptr || own->isEmpty()) return kConsistent;
  const DoubleInterval c = own->count();
  Outcome out(node);
  for (std::uint32_t side = 0; side < 2 && side < node.operandCount(); ++side) {
    const PNode self = node.operand(side);
    CollectionDomain* d = collectionDomainOf(self);
    if (!isListOrSet(self) || d == nullptr || node.operandCount() < 2) continue;
    const PNode other = node.operand(1 - side);
    if (isFixedTo(c, 0)) {
      d->addOutAll(self, other.knownIntValues());
    } else {
      const DoubleInterval oc = other.sizeRange();
      // The intersection is as large as the other operand can be: it is
      // all of it.
      if (!oc.isEmpty() && c.lo >= oc.hi) d->addInAll(self, other.knownIntValues());
    }
    out.check(self, *d);
  }
  return out.result();
}

PropagationResult propagateUnion(PNode node) {
  const CollectionDomain* own = collectionDomainOf(node);
  if (own == nullptr || own->isEmpty()) return kConsistent;
  const double most = own->count().hi;
  Outcome out(node);
  for (PNode x : node.operands()) {
    CollectionDomain* d = collectionDomainOf(x);
    if (!isListOrSet(x) || d == nullptr) continue;
    d->restrictCount(x, {-kInf, most});
    out.check(x, *d);
  }
  return out.result();
}

PropagationResult propagateCount(PNode node) {
  const PNode x = node.operand(0);
  const DoubleInterval n = node.getBounds();
  PDomain* d = x.domain();
  if (auto* interval = dynamic_cast<IntervalDomain*>(d)) interval->restrictCount(x, n);
  else if (auto* array = dynamic_cast<CountableArrayDomain*>(d)) array->restrictCount(x, n);
  else if (auto* collection = dynamic_cast<CollectionDomain*>(d)) collection->restrictCount(x, n);
  else return kConsistent;
  Outcome out(node);
  out.check(x, *d);
  return out.result();
}

}  // namespace

PropagationResult propagateDomainKindDown(PNode node) {
  using namespace kind;
  switch (node.type()) {
    case kStart:
      return propagateIntervalPart(node, &IntervalBounds::start);
    case kEnd:
      return propagateIntervalPart(node, &IntervalBounds::end);
    case kLength:
      return propagateIntervalPart(node, &IntervalBounds::length);
    case kPresence:
      return propagatePresence(node);
    case kBefore:
      return propagateBefore(node);
    case kIntervalEq:
      return propagateIntervalEq(node);
    case kRange:
      return propagateRange(node);
    case kIntervalIntersection:
      return propagateIntervalIntersection(node);
    case kHull:
      return propagateHull(node);
    case kAtInterval:
    case kAtIntervalArray:
      return propagateAtInterval(node);
    case kCount:
      return propagateCount(node);
    case kAt:
    case kAtScalarArray:
    case kAtFunArray:
    case kAtArrayOfArrays:
    case kAtList:
    case kAtSet:
      return propagateAtIndex(node);
    case kIndexOf:
      return propagateIndexOf(node);
    case kContains:
      return propagateContains(node);
    case kFamilyContains:
      return propagateFamilyContains(node);
    case kFind:
      return propagateFind(node);
    case kCollectionFamily:
      return propagateCollectionFamily(node);
    case kPartition:
    case kDisjoint:
    case kCover:
      return propagateFamilyConstraint(node);
    case kIntersection:
      return propagateIntersection(node);
    case kUnion:
      return propagateUnion(node);
    default:
      return kConsistent;
  }
}

}  // namespace vorlan
