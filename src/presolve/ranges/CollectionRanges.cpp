// Upward value ranges of the kinds whose value is, or is read from, a
// collection, an array, a constant table or an external function.
//
// A collection's range is the range of its element values; a lookup's is
// the range of the value looked up. Lookups with a narrow index hull the
// few elements it can reach (nested arrays recurse while fewer than 5 rows
// are reachable, the last index while fewer than 50 positions are): past
// that, walking the elements costs more than the tighter range is worth.
// Aggregates over compact arrays bound the sum, minimum or maximum over a
// window whose surely-covered and possibly-covered parts are read from the
// window interval's bounds, with run-wise scans of the array.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "presolve/IntervalArithmetic.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeList.h"
#include "presolve/propagation/AggregateRanges.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

using namespace ranges;
// Reachable rows of a nested array walked one by one.
constexpr std::int64_t kMaxRowsWalked = 5;
// Reachable positions of the last index hulled one by one.
constexpr std::int64_t kMaxPositionsHulled = 50;

bool isSinglePoint(DoubleInterval x) noexcept { return !x.isEmpty() && x.lo == x.hi; }

// x - 1 with the upper end rounded up (the caller rounds toward -inf).
double minusOneUp(double x) noexcept { return -(1.0 - x); }

// Null covers both a node without a domain and one whose domain is of another kind. Callers take
// null as "nothing known about the contents" and fall back to a wider range, so the two cases need
// no telling apart. The kind test must come before the static_cast, which checks nothing itself.
const CollectionDomain* collectionDomainIn(PNode node) {
  const PDomain* d = node.domain();
  return d != nullptr && isCollectionDomainKind(d->kind()) ? static_cast<const CollectionDomain*>(d) : nullptr;
}

const CollectionFamilyDomain* familyDomainIn(PNode node) {
  const PDomain* d = node.domain();
  return d != nullptr && d->kind() == PDomainKind::CollectionFamily ? static_cast<const CollectionFamilyDomain*>(d)
                                                                    : nullptr;
}

const IntervalBounds* intervalBoundsOf(PNode node) {
  const PDomain* d = node.domain();
  return d != nullptr && d->kind() == PDomainKind::Interval ? &static_cast<const IntervalDomain*>(d)->bounds()
                                                            : nullptr;
}

// n of a list, set, at_list or family; the undefined code without a data
// set.
std::int64_t domainSizeOf(PNode node) {
  // The dynamic_cast also gives null when the node has no data set at all, so that case and a data
  // set of another type both end in the undefined code, which universeOf turns into the empty
  // range.
  const auto* sizes = dynamic_cast<const DomainSizeDataSet*>(node.dataSet());
  return sizes == nullptr ? kIntUndefined : sizes->domainSize;
}

// [0, n - 1] as doubles, [1, -1] for n <= 0 (or undefined).
DoubleInterval universeOf(std::int64_t n) noexcept {
  if (n <= 0) return DoubleInterval::empty();
  // Values are numbered from 0, so n = 5 gives [0, 4]. The upper end is rounded up so that a very
  // large n does not lose its last value.
  return {0, minusOneUp(int64ToDouble(n))};
}

// An empty x counts as not within, although the empty set is a subset of anything: callers use a
// positive answer to conclude that a value is certainly present, and an empty range has no value
// to conclude from.
bool isWithin(DoubleInterval x, DoubleInterval outer) noexcept {
  return !x.isEmpty() && !outer.isEmpty() && outer.lo <= x.lo && x.hi <= outer.hi;
}

// Hull of the operands' bounds, empty ones counting as absent.
DoubleInterval operandHull(PNode node) {
  DoubleInterval r = DoubleInterval::empty();
  for (PNode x : node.operands()) r = hullDoubleIntervals(r, x.getBounds());
  return r;
}

DoubleInterval constantHull(PNode node) {
  DoubleInterval r = DoubleInterval::empty();
  for (double c : node.coefficients()) {
    // A NaN compares false with every number and so cannot take part in a hull. An array with only
    // NaN constants, or none, keeps the empty range.
    if (!std::isnan(c)) r = hullDoubleIntervals(r, {c, c});
  }
  return r;
}

DoubleInterval compactArrayBounds(PNode node) {
  if (const auto* ints = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(node.dataSet()))
    return toFloatInterval(ints->array.bounds());
  if (const auto* doubles = dynamic_cast<const CompactArrayDataSet<double>*>(node.dataSet()))
    return doubles->array.bounds();
  // An array whose data set is of neither element type stays unbounded rather than empty: empty
  // would say that it has no value at all.
  return kAll;
}

// The output bounds stored with the function node.
DoubleInterval externalRange(PNode function) {
  if (const auto* ints = dynamic_cast<const NativeDataSet<std::int64_t>*>(function.dataSet()))
    return toFloatInterval(ints->bounds);
  if (const auto* doubles = dynamic_cast<const NativeDataSet<double>*>(function.dataSet())) return doubles->bounds;
  return kAll;
}

// The node's own interval domain, narrowed to [X.lo, Y.hi - 1].
DoubleInterval rangeRange(PNode node) {
  const IntervalBounds* r = intervalBoundsOf(node);
  if (r == nullptr) return kAll;
  if (r->isEmpty()) return DoubleInterval::empty();
  // The smallest element is at least X.lo and the largest at most Y.hi - 1, because the end is
  // exclusive. With X in [2, 4] and Y in [6, 9] the elements lie in [2, 8], which is then cut with
  // what the node's own domain already allows.
  const DoubleInterval from{node.operand(0).getBounds().lo, kInf};
  const DoubleInterval to{-kInf, minusOneUp(node.operand(1).getBounds().hi)};
  return intersectDoubleIntervals(intersectDoubleIntervals(r->valueRange(), from), to);
}

// partition, disjoint and cover over a collection_family.
DoubleInterval structureRange(PNode node) {
  const CollectionFamilyDomain* d = familyDomainIn(node.operand(0));
  if (d == nullptr) return kBoolRange;
  if (d->isEmpty()) return DoubleInterval::empty();
  // The bounds on how often a value occurs across the members decide the certain answers: at most
  // 1 everywhere makes the members disjoint, at least 1 everywhere makes them a cover. A partition
  // needs both, so losing either possibility already makes it false.
  const DoubleInterval g = d->globalOccurrence();
  switch (node.type()) {
    case kind::kPartition:
      if (!d->canBeDisjoint() || !d->canCoverAll()) return kFalse;
      return d->isCertainPartition() ? kTrue : kBoolRange;
    case kind::kDisjoint:
      if (!d->canBeDisjoint()) return kFalse;
      return g.isLessOrEqual(1) ? kTrue : kBoolRange;
    default:  // cover
      if (!d->canCoverAll()) return kFalse;
      return g.isGreaterOrEqual(1) ? kTrue : kBoolRange;
  }
}

// --- Lookups ---

bool isArrayKind(NodeKind k) noexcept {
  return k == kind::kArray || k == kind::kArrayOfArrays || k == kind::kConstArray || k == kind::kCompactArray ||
         k == kind::kIntervalArray;
}

// An index operand that cannot take any value.
bool hasImpossibleIndex(PNode node) {
  // Operand 0 is the collection, so the indices start at 1. Failable indices are passed over, so
  // an empty range there does not make the lookup empty here. For scalars the bounds are tested
  // first; the domain test also serves indices that are not scalars.
  for (std::uint32_t i = 1; i < node.operandCount(); ++i) {
    const PNode index = node.operand(i);
    if (index.isFailable()) continue;
    if (nodeValueTypeOf(index.type()) == NodeValueType::Scalar && index.getBounds().isEmpty()) return true;
    if (index.domain() != nullptr && index.domain()->isEmpty()) return true;
  }
  return false;
}

// [0, size.hi - 1], [1, -1] when that is negative or the size empty.
DoubleInterval validPositions(DoubleInterval size) noexcept {
  if (size.isEmpty()) return DoubleInterval::empty();
  // The largest possible size is used, since a position is ruled out only if no size reaches it: a
  // size in [3, 5] leaves positions [0, 4].
  return makeDoubleInterval(0, minusOneUp(size.hi));
}

// The element of a list at an index with bounds `index`.
DoubleInterval listElementRange(PNode list, DoubleInterval index) {
  const CollectionDomain* d = collectionDomainIn(list);
  const DoubleInterval universe = universeOf(domainSizeOf(list));
  // Without a domain nothing is known about positions, so any value of the universe may be read,
  // whatever the index.
  if (d == nullptr) return universe;
  if (d->isEmpty()) return DoubleInterval::empty();
  std::int64_t v = 0;
  // Only an index fixed to one position can give a single value, and only if the domain knows what
  // stands there; otherwise the lookup falls through to the test below.
  if (isSinglePoint(index) && d->valueAtPosition(toInt64Saturated(index.lo), v))
    return {static_cast<double>(v), static_cast<double>(v)};
  const DoubleInterval count = d->count();
  // The index must be able to fall inside the list: with a count in [2, 4], index [3, 9] can still
  // hit position 3 and gives the universe, while [4, 9] starts past the last possible position and
  // gives the empty range.
  if (index.hi >= 0 && (count.isEmpty() || (index.lo < count.hi && count.hi > 0))) return universe;
  return DoubleInterval::empty();
}

// Element p of an array kind: a constant value or an operand's bounds.
DoubleInterval arrayElementRange(PNode array, std::int64_t p) {
  // The unsigned cast turns a negative position into a huge one, so the single upper comparison
  // below rejects both ends.
  const auto u = static_cast<std::uint64_t>(p);
  if (array.type() == kind::kConstArray || array.type() == kind::kCompactArray) {
    if (u >= array.nbValues()) return DoubleInterval::empty();
    return pointDoubleInterval(array.valueAt(u));
  }
  if (u >= array.operandCount()) return DoubleInterval::empty();
  return array.operand(static_cast<std::uint32_t>(u)).getBounds();
}

// The lookup `at` reads through the array `array` from index operand
// `depth` of `at` on.
DoubleInterval nestedArrayRange(PNode at, PNode array, std::uint32_t depth) {
  // Positions are narrowed in three steps: by the largest possible size, by the number of elements
  // stored, then by the bounds of the index. If nothing is left, the lookup has no value.
  DoubleInterval valid = validPositions(array.sizeRange());
  if (isArrayKind(array.type())) {
    // An array may keep some elements as operands and others as constant coefficients, so both are
    // counted; a compact array keeps its values in its data set and reports them through nbValues.
    const std::uint64_t elements = array.type() == kind::kCompactArray
                                       ? array.nbValues()
                                       : array.operandCount() + static_cast<std::uint64_t>(array.coefficientCount());
    valid = intersectDoubleIntervals(valid, makeDoubleInterval(0, static_cast<double>(elements) - 1));
  }
  const Int64Interval positions = toIntInterval(intersectDoubleIntervals(valid, at.operand(depth).getBounds()));
  if (positions.isEmpty()) return DoubleInterval::empty();
  if (!isArrayKind(array.type())) return array.getBounds();
  // The width is hi - lo, one less than the number of positions. The addition saturates because an
  // array that is not cut to its element count could otherwise overflow here for an unbounded
  // index.
  const std::int64_t count = saturatingAdd(positions.width(), 1);
  // More index operands follow, so each reachable element is itself an array to descend into. At
  // most 4 rows are walked per level, which bounds the recursion; with more, or without operands
  // to descend into, the array's own bounds stand in for the result.
  if (depth + 1 < at.operandCount()) {
    if (count >= kMaxRowsWalked || array.operandCount() == 0) return array.getBounds();
    DoubleInterval r = DoubleInterval::empty();
    for (std::int64_t p = positions.lo; p <= positions.hi; ++p) {
      // Positions past the operands have no row node to recurse into and add nothing to the hull.
      if (static_cast<std::uint64_t>(p) >= array.operandCount()) continue;
      r = hullDoubleIntervals(r, nestedArrayRange(at, array.operand(static_cast<std::uint32_t>(p)), depth + 1));
    }
    return r;
  }
  const Int64Interval validInt = toIntInterval(valid);
  // If the index can reach every valid position, hulling them would only rebuild the array's own
  // bounds, so the walk pays off just for a narrower index. With 100 elements, index [10, 20]
  // hulls 11 positions, while [10, 70] reaches 61 and takes the stored bounds.
  const bool narrower = positions.lo > validInt.lo || positions.hi < validInt.hi;
  if (!narrower || count >= kMaxPositionsHulled) return array.getBounds();
  DoubleInterval r = DoubleInterval::empty();
  for (std::int64_t p = positions.lo; p <= positions.hi; ++p) r = hullDoubleIntervals(r, arrayElementRange(array, p));
  return r;
}

DoubleInterval atRange(PNode node) {
  const PNode x = node.operand(0);
  if (x.isInconsistent()) return DoubleInterval::empty();
  const DoubleInterval size = x.sizeRange();
  // The order of the tests matters: an inconsistent collection, one that is surely empty and an
  // impossible index all leave the lookup without a value, and must be caught before a branch
  // below falls back to the bounds of x.
  if (size.isLessOrEqual(0)) return DoubleInterval::empty();
  if (hasImpossibleIndex(node)) return DoubleInterval::empty();
  if (node.operandCount() < 2) return x.getBounds();
  const DoubleInterval index = node.operand(1).getBounds();
  const DoubleInterval positions = intersectDoubleIntervals(validPositions(size), index);
  if (positions.isEmpty()) return DoubleInterval::empty();
  if (x.type() == kind::kList || x.type() == kind::kAtList) return listElementRange(x, index);
  if (isArrayKind(x.type())) return nestedArrayRange(node, x, 1);
  if (x.type() == kind::kCollectionFamily) {
    const Int64Interval p = toIntInterval(positions);
    // The clipped positions decide whether the member is fixed, not the raw index: with at most 4
    // members, index [3, 9] leaves position 3 alone. If several members are reachable, the
    // family's bounds are used.
    if (p.isEmpty() || p.lo != p.hi || static_cast<std::uint64_t>(p.lo) >= x.operandCount()) return x.getBounds();
    const PNode element = x.operand(static_cast<std::uint32_t>(p.lo));
    if (node.operandCount() < 3) return element.getBounds();
    return listElementRange(element, node.operand(2).getBounds());
  }
  return x.getBounds();
}

DoubleInterval indexOfRange(PNode node) {
  const PNode list = node.operand(0);
  const DoubleInterval y = node.operand(1).getBounds();
  const CollectionDomain* d = collectionDomainIn(list);
  if (y.isEmpty() || (d != nullptr && d->isEmpty())) return DoubleInterval::empty();
  const std::int64_t n = domainSizeOf(list);
  const DoubleInterval universe = universeOf(n);
  const DoubleInterval count = d != nullptr ? d->count() : DoubleInterval{0, kInf};
  // The value -1 stands for "not in the list". It is certain when y can take no value of the
  // universe or the list is surely empty.
  if (intersectDoubleIntervals(y, universe).isEmpty() || count.isLessOrEqual(0)) return {-1, -1};
  if (d != nullptr && isSinglePoint(y)) return d->indexRange(toInt64Saturated(y.lo));
  // A list that holds all n values finds y for certain, so -1 drops out. Positions and values then
  // both run over 0 to n - 1, which is why the value universe can serve as the position range.
  if (isWithin(y, universe) && count.isGreaterOrEqual(int64ToDouble(n))) return universe;
  // The last possible position is count.hi - 1 and y may still be absent: a count in [2, 4] gives
  // [1, 3], and the hull with -1 gives [-1, 3], which also takes in position 0.
  return hullDoubleIntervals({-1, -1}, addDoubleIntervals(count, {-1, -1}));
}

DoubleInterval findRange(PNode node) {
  const PNode family = node.operand(0);
  const DoubleInterval y = node.operand(1).getBounds();
  if (y.isEmpty()) return DoubleInterval::empty();
  const double k = static_cast<double>(family.operandCount());
  const CollectionFamilyDomain* d = familyDomainIn(family);
  // With k members the result is a member's position in 0 to k - 1, or -1 if no member holds y.
  if (d == nullptr) return {-1, minusOneUp(k)};
  if (d->certainlyExcludesValues(y)) return {-1, -1};
  // If y stays in the universe and each value occurs at least once, some member holds it, so -1 is
  // left out. familyContainsRange uses the same test to answer true, and the two must stay in
  // step.
  if (isWithin(y, universeOf(d->domainSize())) && d->globalOccurrence().isGreaterOrEqual(1))
    return makeDoubleInterval(0, minusOneUp(k));
  return makeDoubleInterval(-1, minusOneUp(k));
}

DoubleInterval familyContainsRange(PNode node) {
  const DoubleInterval y = node.operand(1).getBounds();
  if (y.isEmpty()) return DoubleInterval::empty();
  const CollectionFamilyDomain* d = familyDomainIn(node.operand(0));
  if (d == nullptr) return kBoolRange;
  if (d->certainlyExcludesValues(y)) return kFalse;
  if (isWithin(y, universeOf(d->domainSize())) && d->globalOccurrence().isGreaterOrEqual(1)) return kTrue;
  return kBoolRange;
}

// Whether a constant integer array holds values of y: counted over its
// distinct values.
DoubleInterval constantArrayContains(PNode array, DoubleInterval y) {
  // An unbounded y settles nothing, so this exit also spares building the list of distinct values.
  if (y.lo == -kInf && y.hi == kInf) return kBoolRange;
  const std::vector<std::int64_t> values = array.knownIntValues();
  if (values.empty()) return kFalse;
  const Int64Interval integers = toIntInterval(y);
  if (integers.isEmpty()) return kFalse;
  const auto first = std::lower_bound(values.begin(), values.end(), integers.lo);
  const auto last = std::upper_bound(values.begin(), values.end(), integers.hi);
  // The binary searches need the values in ascending order, and the count test below needs them
  // distinct. For y in [3, 5], the values 1, 3, 4, 5, 9 have 3 inside, as many as y has integers,
  // so the answer is true; with 1, 3, 9 only one is inside and it stays open.
  const auto inside = static_cast<std::int64_t>(last - first);
  if (inside == 0) return kFalse;
  if (inside == saturatingAdd(integers.width(), 1)) return kTrue;
  return kBoolRange;
}

DoubleInterval containsRange(PNode node) {
  const PNode x = node.operand(0);
  const DoubleInterval y = node.operand(1).getBounds();
  if (y.isEmpty()) return DoubleInterval::empty();
  const DoubleInterval bounds = x.getBounds();
  // False is certain as soon as x has no elements or its value range does not meet that of y; the
  // branches below may therefore assume that the ranges overlap.
  if (x.sizeRange().isLessOrEqual(0) || bounds.isEmpty() || !bounds.intersects(y)) return kFalse;
  if (const CollectionDomain* d = collectionDomainIn(x)) {
    if (d->isEmpty()) return DoubleInterval::empty();
    if (d->count().isLessOrEqual(0)) return kFalse;
    // A collection that holds all its values holds its universe, not every
    // value its stored bounds allow: those may still be the whole line.
    const std::int64_t n = domainSizeOf(x);
    const DoubleInterval all = n == kIntUndefined ? bounds : intersectDoubleIntervals(bounds, universeOf(n));
    if (isSinglePoint(y)) {
      const std::int64_t v = toInt64Saturated(y.lo);
      if (d->certainlyExcludes(v)) return kFalse;
      // A fixed value is present if the domain surely holds it, or if the collection surely holds
      // its whole universe and the value belongs to it. A y that is not fixed gets a certain
      // answer only through the second way, below.
      if (d->isIn(v) || (d->certainlyContainsAll() && all.contains(y.lo))) return kTrue;
    }
    if (isWithin(y, all) && d->certainlyContainsAll()) return kTrue;
    return kBoolRange;
  }
  if (nodeValueTypeOf(x.type()) == NodeValueType::Interval) {
    const IntervalBounds* r = intervalBoundsOf(x);
    return r == nullptr ? kBoolRange : r->containsValue(y);
  }
  if ((x.type() == kind::kConstArray || x.type() == kind::kCompactArray) && x.subValueType() != subvalue::kFloat)
    return constantArrayContains(x, y);
  return kBoolRange;
}

// --- Aggregates over compact arrays ---

// Run-wise range queries over [a, b) of a compact array.
template <class T>
struct ArrayWindow {
  // Held by reference, so the array must outlive the window.
  const CompactArray<T>& array;

  T prefixSum(std::int64_t x) const {
    if (x >= array.length()) return array.prefixSums().back();
    // Finds the run that holds x, then adds the part of that run before x to the sum of all
    // earlier runs. With value 3 at positions 0 to 3 and value 5 from 4 on, the first 6 elements
    // sum to 12 + 2 * 5 = 22.
    const std::size_t r = array.runIndexAt(x);
    const CompactRun<T>& run = array.runs()[r];
    return add(array.prefixSums()[r], times(x - run.start, run.value));
  }
  // The sum over [a, b); undefined (NaN) for a range outside the array.
  double rangeSum(std::int64_t a, std::int64_t b) const {
    if (a < 0 || b > array.length()) return std::numeric_limits<double>::quiet_NaN();
    if (b <= a) return 0;
    // The difference of two prefix sums gives the window's sum without visiting its elements: in
    // the example above, [2, 6) is 22 - 6 = 16.
    return toDouble(subtract(prefixSum(b), prefixSum(a)));
  }
  // The smallest (largest) element over [a, b), +inf (-inf) for an invalid
  // range; the walk stops once the array's overall extremum is met.
  double rangeMin(std::int64_t a, std::int64_t b) const { return extremum(a, b, true); }
  double rangeMax(std::int64_t a, std::int64_t b) const { return extremum(a, b, false); }

private:
  double extremum(std::int64_t a, std::int64_t b, bool smallest) const {
    const double none = smallest ? kInf : -kInf;
    if (a < 0 || a >= b || b > array.length()) return none;
    const double stop = toDouble(smallest ? array.bounds().lo : array.bounds().hi);
    double best = none;
    // The first run may begin before a; only its value matters, so it needs no clipping. Runs
    // starting at b or later lie outside the half-open window.
    for (std::size_t r = array.runIndexAt(a); r < array.nbRuns() && array.runs()[r].start < b; ++r) {
      const double v = toDouble(array.runs()[r].value);
      if (std::isnan(v)) continue;
      best = smallest ? std::min(best, v) : std::max(best, v);
      if (best == stop) break;
    }
    return best;
  }
  // The overload pairs let one template body serve both element types. The integer versions
  // saturate, since plain signed overflow is undefined behaviour.
  static std::int64_t add(std::int64_t x, std::int64_t y) noexcept { return saturatingAdd(x, y); }
  static double add(double x, double y) noexcept { return x + y; }
  static std::int64_t subtract(std::int64_t x, std::int64_t y) noexcept { return saturatingSub(x, y); }
  static double subtract(double x, double y) noexcept { return x - y; }
  static std::int64_t times(std::int64_t n, std::int64_t v) noexcept { return multiplyInt64Saturated(n, v); }
  static double times(std::int64_t n, double v) noexcept { return static_cast<double>(n) * v; }
  static double toDouble(std::int64_t v) noexcept { return int64ToDouble(v); }
  static double toDouble(double v) noexcept { return v; }
};

enum class WindowAggregate : std::uint8_t { Sum, Min, Max };

// The window of a compact-array aggregate: positions surely covered (w1)
// and possibly covered (w2), each clipped to the array.
struct WindowPositions {
  Int64Interval w1;
  Int64Interval w2;
  bool w1Leaves = false;  // w1 reaches outside the array
};

WindowPositions windowOf(const IntervalBounds& r, std::int64_t length) {
  // An array of length 0 gives [0, -1], which counts as empty, so both windows come out empty and
  // a non-empty w1 is reported as leaving the array.
  const Int64Interval whole{0, length - 1};
  const auto clip = [&](Int64Interval x) {
    if (x.isEmpty() || whole.isEmpty()) return Int64Interval::empty();
    const Int64Interval c{std::max(x.lo, whole.lo), std::min(x.hi, whole.hi)};
    return c.isEmpty() ? Int64Interval::empty() : c;
  };
  const bool surelyVoid = r.void_ == kTrue;
  const bool anyEmpty = r.start.isEmpty() || r.end.isEmpty() || r.length.isEmpty();
  WindowPositions w;
  // A position is surely covered from the latest start to just before the earliest end, and
  // possibly covered from the earliest start to just before the latest end. Start in [2, 4] and
  // end in [7, 9] give w1 = [4, 6] and w2 = [2, 8]. If the latest start is not before the earliest
  // end, w1 is empty.
  const Int64Interval w1 = surelyVoid || anyEmpty
                               ? Int64Interval::empty()
                               : toIntInterval(makeDoubleInterval(r.start.hi, minusOneUp(r.end.lo)));
  const Int64Interval w2 =
      anyEmpty ? Int64Interval::empty() : toIntInterval(makeDoubleInterval(r.start.lo, minusOneUp(r.end.hi)));
  // Must be computed before the clipping, which removes the very positions it looks for: with
  // length 6, w1 = [4, 6] leaves the array and is then clipped to [4, 5].
  w.w1Leaves = !w1.isEmpty() && (whole.isEmpty() || w1.lo < whole.lo || w1.hi > whole.hi);
  w.w1 = clip(w1);
  w.w2 = clip(w2);
  return w;
}

// x * y rounded down and up (the caller rounds toward -inf).
double productDown(double x, double y) noexcept { return multiplyDoubleIntervals({x, x}, {y, y}).lo; }
double productUp(double x, double y) noexcept { return multiplyDoubleIntervals({x, x}, {y, y}).hi; }
double sumUp(double x, double y) noexcept { return -((-x) - y); }

template <class T>
DoubleInterval windowSumRange(const ArrayWindow<T>& a, const WindowPositions& w, const IntervalBounds& r,
                              bool surelyPresent) {
  // A surely present window that must cover a position outside the array has no value. If the
  // window may be absent, the node can still have one, so the sum goes on with the clipped parts.
  if (w.w1Leaves && surelyPresent) return DoubleInterval::empty();
  if (w.w2.isEmpty()) return kFalse;
  const double m = w.w1.isEmpty() ? 0 : static_cast<double>(w.w1.hi - w.w1.lo + 1);
  const double s1 = w.w1.isEmpty() ? 0 : a.rangeSum(w.w1.lo, w.w1.hi + 1);
  const double lo = a.rangeMin(w.w2.lo, w.w2.hi + 1);
  const double hi = a.rangeMax(w.w2.lo, w.w2.hi + 1);
  // The sum is split into the m surely covered elements, whose sum s1 is known, and between l1 and
  // l2 further ones, each between lo and hi.
  const double l1 = r.length.lo - m;
  const double l2 = -(m - r.length.hi);  // rounded up
  if (lo >= 0) {
    // With no negative element, the fewest extras at the smallest value give the lower end, and
    // the sum over all of w2 is a second upper limit. For the values 2, 5, 3, 4 with w1 = [1, 2],
    // w2 = [0, 3] and a length in [2, 3]: s1 = 8, l1 = 0, l2 = 1, so the range is [8, min(8 + 5,
    // 14)] = [8, 13].
    const double all = a.rangeSum(w.w2.lo, w.w2.hi + 1);
    return makeDoubleInterval(s1 + productDown(l1, lo), std::min(sumUp(s1, productUp(l2, hi)), all));
  }
  // With a negative lo, the most extras give the lowest sum. For the upper end, extras help only
  // if hi is not negative; otherwise as few as possible are taken. With s1 = -5, lo = -4, hi = -1
  // and 1 to 3 extras, the range is [-17, -6].
  return makeDoubleInterval(s1 + productDown(l2, lo), sumUp(s1, productUp(hi >= 0 ? l2 : l1, hi)));
}

template <class T>
DoubleInterval windowRange(const CompactArray<T>& array, WindowAggregate aggregate, bool leavesEmpty,
                           const IntervalBounds& r, bool surelyPresent) {
  const ArrayWindow<T> a{array};
  const WindowPositions w = windowOf(r, array.length());
  switch (aggregate) {
    case WindowAggregate::Sum:
      return windowSumRange(a, w, r, surelyPresent);
    case WindowAggregate::Min: {
      if (w.w1Leaves && leavesEmpty) return DoubleInterval::empty();
      const double lo = a.rangeMin(w.w2.lo, w.w2.hi + 1);
      // Any present window contains w1, so its minimum cannot exceed the minimum over w1. Without
      // a surely covered position the window may hold just the largest element of w2, so that
      // becomes the upper end.
      const double hi = w.w1.isEmpty() ? a.rangeMax(w.w2.lo, w.w2.hi + 1) : a.rangeMin(w.w1.lo, w.w1.hi + 1);
      return makeDoubleInterval(lo, hi);
    }
    default: {
      if (w.w1Leaves && leavesEmpty) return DoubleInterval::empty();
      // The mirror image of the minimum: the largest surely covered element is a lower bound on
      // the maximum, and without one the smallest possibly covered element is.
      const double lo = w.w1.isEmpty() ? a.rangeMin(w.w2.lo, w.w2.hi + 1) : a.rangeMax(w.w1.lo, w.w1.hi + 1);
      return makeDoubleInterval(lo, a.rangeMax(w.w2.lo, w.w2.hi + 1));
    }
  }
}

DoubleInterval compactArrayAggregateRange(PNode node) {
  using namespace kind;
  const NodeKind k = node.type();
  // Over 0/1 elements a conjunction is the minimum and a disjunction the maximum, so the logical
  // kinds share the numeric scans and differ only in the seed they take for an empty window.
  const WindowAggregate aggregate = k == kCompactArraySum                            ? WindowAggregate::Sum
                                    : k == kCompactArrayMin || k == kCompactArrayAnd ? WindowAggregate::Min
                                                                                     : WindowAggregate::Max;
  const DoubleInterval seed = k == kCompactArrayAnd ? kTrue
                              : k == kCompactArrayMin || k == kCompactArrayMax ? DoubleInterval::empty()
                                                                               : kFalse;
  const IntervalBounds* r = intervalBoundsOf(node.operand(0));
  if (r == nullptr) return kAll;
  if (r->isEmpty()) return DoubleInterval::empty();
  const DoubleInterval points = r->count();
  // A window that surely covers nothing gives the aggregate's neutral value at once: 0 for a sum
  // or disjunction, 1 for a conjunction, and no value for a minimum or maximum.
  if (points == kFalse) return seed;
  const bool surelyPresent = points.isGreaterOrEqual(1);
  // min and max have no value over an empty window, and no aggregate has
  // one over a window surely present that leaves the array.
  const bool leavesEmpty = k == kCompactArrayMin || k == kCompactArrayMax || surelyPresent;
  const auto nbArrays = static_cast<double>(node.operandCount() - 2);
  DoubleInterval hull = DoubleInterval::empty();
  // If the window may be empty, the seed must be part of the hull, and the array index need not be
  // valid. Otherwise operand 1 has to select one of the arrays, which start at operand 2.
  if (points.contains(0)) {
    hull = seed;
  } else if (!node.operand(1).getBounds().intersects({0, nbArrays - 1})) {
    return DoubleInterval::empty();
  }
  for (std::uint32_t i = 2; i < node.operandCount(); ++i) {
    const PNode array = node.operand(i);
    DoubleInterval range = kAll;
    if (const auto* ints = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(array.dataSet())) {
      range = windowRange(ints->array, aggregate, leavesEmpty, *r, surelyPresent);
    } else if (const auto* doubles = dynamic_cast<const CompactArrayDataSet<double>*>(array.dataSet())) {
      range = windowRange(doubles->array, aggregate, leavesEmpty, *r, surelyPresent);
    }
    // The hull runs over every array operand, also those the bounds of operand 1 exclude. An array
    // without a compact data set adds the unbounded range.
    hull = hullDoubleIntervals(hull, range);
  }
  return hull;
}

// --- Collections ---

DoubleInterval funDistinctRange(PNode node) {
  const PNode x = node.operand(0);
  if (x.isInconsistent()) return DoubleInterval::empty();
  const DoubleInterval size = x.sizeRange();
  // The function's own bounds hold only if it can be called at least once; over a collection that
  // is surely empty there is no result to take a value from.
  if (!size.isEmpty() && size.hi > 0) return node.operand(1).getBounds();
  return DoubleInterval::empty();
}

DoubleInterval functionArrayRange(PNode node) {
  const PNode x = node.operand(0);
  if (x.isInconsistent() || x.sizeRange() == kFalse) return DoubleInterval::empty();
  return node.operand(1).getBounds();
}

}  // namespace

// The caller must have set rounding toward -inf, as the upper ends computed here rely on it. An
// empty result means that the node can take no value, while kAll means only that nothing is known;
// mixing them up would cut off valid values.
DoubleInterval collectionKindRange(PNode node) {
  using namespace kind;
  switch (node.type()) {
    case kList:
    case kSet: return universeOf(domainSizeOf(node));
    case kCount: return node.operand(0).sizeRange();
    // Sorting and removing duplicates create no new values, so the operand's bounds still hold.
    case kSort:
    case kDistinct: return node.operand(0).getBounds();
    case kFunDistinct: return funDistinctRange(node);
    case kFunArray:
    case kPureFunArray:
    case kArrayFunArray:
    case kFunHull: return functionArrayRange(node);
    case kIntersection:
      // A common element lies within the bounds of both operands, so bounds that do not meet leave
      // no value.
      return intersectDoubleIntervals(node.operand(0).getBounds(), node.operand(1).getBounds());
    case kUnion:
    case kArray:
    case kArrayOfArrays:
    case kCollectionFamily:
    case kIntervalArray: return operandHull(node);
    case kConstArray: return constantHull(node);
    case kCompactArray: return compactArrayBounds(node);
    case kRange: return rangeRange(node);
    case kExternalEval:
    case kArrayExternalEval:
    case kBlackBoxEval:
    // The bounds belong to the function in operand 0, so they are the same for each call, whatever
    // the arguments.
    case kArrayBlackBoxEval: return externalRange(node.operand(0));
    case kPartition:
    case kDisjoint:
    case kCover: return structureRange(node);
    case kListAdjSum: return multiplyDoubleIntervals(node.operand(0).sizeRange(), node.operand(2).getBounds());
    case kFunSum:
    case kAggregateSum: return sumRange(node);
    case kFunProduct:
    case kAggregateProduct: return productRange(node);
    case kFunMin:
    case kAggregateMin:
    case kFunMax:
    case kAggregateMax: return extremumRange(node);
    case kFunAnd:
    case kAggregateAnd:
    case kFunCumulative:
    case kFunState: return andRange(node);
    case kFunOr:
    case kAggregateOr: return orRange(node);
    case kFunXor:
    case kAggregateXor: return xorRange(node);
    case kAt:
    case kAtScalarArray:
    case kAtFunArray:
    case kAtArrayOfArrays:
    case kAtList:
    case kAtSet:
    case kAtInterval:
    // The lookup kinds share one rule, which branches on the kind of the collection in operand 0
    // and not on the kind of the lookup node.
    case kAtIntervalArray: return atRange(node);
    case kIndexOf: return indexOfRange(node);
    case kFind: return findRange(node);
    case kContains: return containsRange(node);
    case kFamilyContains: return familyContainsRange(node);
    case kCompactArraySum:
    case kCompactArrayMin:
    case kCompactArrayMax:
    case kCompactArrayAnd:
    case kCompactArrayOr: return compactArrayAggregateRange(node);
    // A kind without a case of its own gets the unbounded range, which excludes nothing; a new
    // kind therefore needs a case here before its range can narrow anything.
    default: return kAll;
  }
}

}  // namespace vorlan
