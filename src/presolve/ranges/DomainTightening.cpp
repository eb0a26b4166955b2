// Tightening of a node's own domain from its operands, by kind.
//
// Interval kinds narrow their record: a range from its two ends, an
// intersection from the latest start and earliest end of its operands, a
// hull from the earliest start and latest end, an interval array's element
// record from the hull of its elements, and a lookup from the element its
// indices designate. Computed collections narrow their count: from the
// values they can hold, from the sizes of their operands, from the values
// the operands surely or possibly share. A family of collections narrows
// its occurrence counts by counting, value by value, the collections that
// surely hold it and those that surely exclude it.
//
// Only the node's own domain is written, through the domain's narrowing
// operations, which notify the manager's listeners of every change. The
// caller holds rounding toward -inf.
#include "presolve/ranges/DomainTightening.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

#include "core/NumericConstants.h"
#include "presolve/IntervalArithmetic.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/domains/ListSetDomains.h"
#include "presolve/graph/PDag.h"
#include "presolve/propagation/ArrayDimensions.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

// --- Interval records ---

bool mayBePresent(const IntervalBounds& b) noexcept {
  return b.void_.contains(0) && !b.start.isEmpty() && !b.end.isEmpty() && !b.length.isEmpty();
}

bool surelyPresent(const IntervalBounds& b) noexcept { return b.void_.contains(0) && !b.void_.contains(1); }

bool surelyAbsent(const IntervalBounds& b) noexcept { return b.void_ == DoubleInterval{1, 1}; }

// The target of the interval rules: the record of an interval domain or
// the element record of an interval array domain, narrowed alike.
class RecordTarget {
 public:
  RecordTarget(PNode node, PDomain& domain) : node_(node), domain_(domain) {}

  bool isInterval() const { return domain_.kind() == PDomainKind::Interval; }
  bool isIntervalArray() const { return domain_.kind() == PDomainKind::IntervalArray; }
  bool isEmpty() const { return domain_.isEmpty(); }

  void intersect(const IntervalBounds& b) {
    if (isInterval()) {
      static_cast<IntervalDomain&>(domain_).intersectBounds(node_, b);
    } else if (isIntervalArray()) {
      static_cast<IntervalArrayDomain&>(domain_).restrictElementBounds(node_, b);
    }
  }

  void makeEmpty() {
    if (isInterval()) {
      static_cast<IntervalDomain&>(domain_).makeEmpty(node_);
    } else if (isIntervalArray()) {
      static_cast<IntervalArrayDomain&>(domain_).restrictElementBounds(node_, IntervalBounds::empty());
    }
  }

 private:
  PNode node_;
  PDomain& domain_;
};

void tightenRange(PNode node, IntervalDomain& d) {
  if (node.operandCount() < 2) return;
  const DoubleInterval x = node.operand(0).getBounds();
  const DoubleInterval y = node.operand(1).getBounds();
  d.restrictStart(node, x);
  d.restrictEnd(node, y);
  if (!x.isEmpty() && !y.isEmpty() && x.hi <= y.lo) d.requirePresent(node);
}

void tightenIntersection(PNode node, IntervalDomain& d) {
  const IntervalBounds r = intersectionRecord(node);
  if (r.isEmpty()) {
    d.makeEmpty(node);
  } else if (surelyAbsent(r)) {
    d.requireAbsent(node);
  } else {
    d.intersectBounds(node, r);
  }
}

void tightenHull(PNode node, IntervalDomain& d) {
  double c = kInf;   // earliest start
  double e = -kInf;  // latest end
  double presentStart = kInf, presentEnd = -kInf, presentLength = -kInf;
  double possibleStart = -kInf, possibleEnd = kInf, possibleLength = kInf;
  bool anyPossible = false;
  bool anyPresent = false;
  for (PNode x : node.operands()) {
    const IntervalBounds b = intervalRecordOf(x);
    if (b.isEmpty()) {
      d.makeEmpty(node);
      return;
    }
    if (!mayBePresent(b)) continue;
    anyPossible = true;
    c = std::min(c, b.start.lo);
    e = std::max(e, b.end.hi);
    possibleStart = std::max(possibleStart, b.start.hi);
    possibleEnd = std::min(possibleEnd, b.end.lo);
    possibleLength = std::min(possibleLength, b.length.lo);
    const bool single = x.domain() == nullptr || x.domain()->kind() != PDomainKind::IntervalArray;
    if (surelyPresent(b) && single) {  // an array's element record may stand for no element
      anyPresent = true;
      presentStart = std::min(presentStart, b.start.hi);
      presentEnd = std::max(presentEnd, b.end.lo);
      presentLength = std::max(presentLength, b.length.lo);
    }
  }
  if (!anyPossible) {
    d.requireAbsent(node);
    return;
  }
  const double startHi = anyPresent ? presentStart : possibleStart;
  const double endLo = anyPresent ? presentEnd : possibleEnd;
  const double lengthLo = anyPresent ? presentLength : possibleLength;
  const double lengthHi = -(c - e);  // e - c rounded up
  d.intersectBounds(
      node, {{c, startHi}, {endLo, e}, {lengthLo, lengthHi}, anyPresent ? DoubleInterval{0, 0} : DoubleInterval{0, 1}});
}

void tightenIntervalArray(PNode node, IntervalArrayDomain& d) {
  IntervalBounds h = IntervalBounds::empty();
  bool any = false;
  for (PNode x : node.operands()) {
    const IntervalBounds b = intervalRecordOf(x);
    if (b.isEmpty()) {
      // An element that can only fail does not empty the array when its
      // failure is allowed for; one that cannot fail makes it inconsistent.
      if (x.isFailable()) continue;
      d.restrictElementBounds(node, IntervalBounds::empty());
      return;
    }
    h = h.hull(b);
    any = true;
  }
  // An array without elements says nothing about their record.
  if (any) d.restrictElementBounds(node, h);
}

bool isLookupKind(NodeKind k) noexcept {
  using namespace kind;
  return k == kAtScalarArray || k == kAtFunArray || k == kAtArrayOfArrays || k == kAtList || k == kAtSet ||
         k == kAtInterval || k == kAtIntervalArray;
}

void tightenIntervalLookup(PNode node, RecordTarget target) {
  if (node.operandCount() == 0) return;
  const PNode array = node.operand(0);
  const DoubleInterval size = array.sizeRange();
  bool impossible = array.isInconsistent() || (!size.isEmpty() && size.hi <= 0);
  for (std::uint32_t i = 1; i < node.operandCount() && !impossible; ++i) {
    const PNode index = node.operand(i);
    if (index.isFailable()) continue;
    const PDomain* d = index.domain();
    impossible = (d != nullptr ? d->isEmpty() : false) || index.getBounds().isEmpty();
  }
  if (impossible) {
    target.makeEmpty();
    return;
  }
  const PNode element = resolveIntervalElement(node);
  if (element.isEmpty()) {
    target.makeEmpty();
  } else {
    target.intersect(intervalRecordOf(element));
  }
}

// --- Counts of computed collections ---

// The node's value range, clamped to [0, 1] for a boolean node.
DoubleInterval valueRangeOf(PNode node) {
  DoubleInterval v = node.computeFloatBounds();
  if (node.subValueType() == subvalue::kBool && !v.isEmpty())
    v = makeDoubleInterval(std::max(v.lo, 0.0), std::min(v.hi, 1.0));
  return v;
}

void restrictCountOf(PNode node, PDomain& domain, DoubleInterval r) {
  if (domain.kind() == PDomainKind::CountableArray) {
    static_cast<CountableArrayDomain&>(domain).restrictCount(node, r);
  } else if (isCollectionDomainKind(domain.kind())) {
    static_cast<CollectionDomain&>(domain).restrictCount(node, r);
  }
}

DoubleInterval operandSize(PNode node) {
  return node.operandCount() == 0 ? DoubleInterval{0, kInf} : node.operand(0).sizeRange();
}

void arrayCountRule(PNode node, PDomain& domain) {
  const DoubleInterval c = intersectDoubleIntervals(node.countFromBounds(valueRangeOf(node)), operandSize(node));
  restrictCountOf(node, domain, c);
}

void distinctCountRule(PNode node, PDomain& domain) {
  const DoubleInterval s = operandSize(node);
  const DoubleInterval c = node.countFromBounds(valueRangeOf(node));
  DoubleInterval r;
  if (node.type() == kind::kDistinct && node.operandCount() > 0 && node.operand(0).hasDistinctElements()) {
    r = intersectDoubleIntervals(c, s);
  } else {
    r = intersectDoubleIntervals(c, s.isEmpty() ? s : DoubleInterval{-kInf, s.hi});
    // A non-empty collection has at least one distinct value.
    if (!s.isEmpty() && s.lo > 0 && !r.isEmpty()) r = makeDoubleInterval(std::max(r.lo, 1.0), r.hi);
  }
  restrictCountOf(node, domain, r);
}

double countAsDouble(std::int64_t k) noexcept { return static_cast<double>(k); }

// The ranges clipped to `bounds`, dropping those left empty.
std::vector<Int64Interval> clipped(const std::vector<Int64Interval>& ranges, Int64Interval bounds) {
  std::vector<Int64Interval> out;
  for (Int64Interval r : ranges) {
    const Int64Interval x{std::max(r.lo, bounds.lo), std::min(r.hi, bounds.hi)};
    if (!x.isEmpty()) out.push_back(x);
  }
  return out;
}

bool unbounded(Int64Interval r) noexcept { return r.lo <= kIntMinusInfinity || r.hi >= kIntPlusInfinity; }

// The number of integers in a list of disjoint ranges (+inf when one is
// unbounded).
double integersIn(const std::vector<Int64Interval>& ranges) {
  double total = 0;
  for (Int64Interval r : ranges) {
    if (unbounded(r)) return kInf;
    total += countAsDouble(r.hi - r.lo) + 1;
  }
  return total;
}

// The sorted values clipped to `bounds`.
std::vector<std::int64_t> clippedValues(const std::vector<std::int64_t>& values, Int64Interval bounds) {
  std::vector<std::int64_t> out;
  for (std::int64_t v : values) {
    if (v >= bounds.lo && v <= bounds.hi) out.push_back(v);
  }
  return out;
}

void intersectionCountRule(PNode node, PDomain& domain) {
  if (node.operandCount() < 2) return;
  const PNode x = node.operand(0);
  const PNode y = node.operand(1);
  const DoubleInterval a = x.distinctValueCountBounds();
  const DoubleInterval b = y.distinctValueCountBounds();
  DoubleInterval r = (a.isEmpty() || b.isEmpty()) ? DoubleInterval::empty() : DoubleInterval{0, std::min(a.hi, b.hi)};
  const Int64Interval own = toIntInterval(node.getBounds());
  const std::vector<std::int64_t> sureX = clippedValues(x.knownIntValues(), own);
  const std::vector<std::int64_t> sureY = clippedValues(y.knownIntValues(), own);
  std::vector<std::int64_t> common;
  std::set_intersection(sureX.begin(), sureX.end(), sureY.begin(), sureY.end(), std::back_inserter(common));
  const std::vector<Int64Interval> possibleX = clipped(x.intValueRanges(), own);
  const std::vector<Int64Interval> possibleY = clipped(y.intValueRanges(), own);
  std::vector<Int64Interval> overlap;
  for (Int64Interval p : possibleX) {
    for (Int64Interval q : possibleY) {
      const Int64Interval o{std::max(p.lo, q.lo), std::min(p.hi, q.hi)};
      if (!o.isEmpty()) overlap.push_back(o);
    }
  }
  const double sure = countAsDouble(static_cast<std::int64_t>(common.size()));
  const double possible = integersIn(overlap);
  r = intersectDoubleIntervals(r, makeDoubleInterval(sure, possible));
  restrictCountOf(node, domain, r);
}

// Disjoint ascending ranges covering the union of `ranges`.
std::vector<Int64Interval> merged(std::vector<Int64Interval> ranges) {
  std::sort(ranges.begin(), ranges.end(), [](Int64Interval p, Int64Interval q) { return p.lo < q.lo; });
  std::vector<Int64Interval> out;
  for (Int64Interval r : ranges) {
    if (!out.empty() && (out.back().hi >= kIntPlusInfinity || r.lo <= out.back().hi + 1)) {
      out.back().hi = std::max(out.back().hi, r.hi);
    } else {
      out.push_back(r);
    }
  }
  return out;
}

void unionCountRule(PNode node, PDomain& domain) {
  if (node.operandCount() == 0) {
    restrictCountOf(node, domain, {0, 0});
    return;
  }
  const Int64Interval own = toIntInterval(node.getBounds());
  double sumHi = 0;
  double largestLo = 0;
  std::vector<std::int64_t> sure;
  std::vector<Int64Interval> possible;
  for (PNode x : node.operands()) {
    const DoubleInterval c = x.distinctValueCountBounds();
    if (!c.isEmpty()) {
      sumHi = -(-sumHi - c.hi);  // rounded up
      largestLo = std::max(largestLo, c.lo);
    }
    for (std::int64_t v : clippedValues(x.knownIntValues(), own)) sure.push_back(v);
    for (Int64Interval r : clipped(x.intValueRanges(), own)) possible.push_back(r);
  }
  std::sort(sure.begin(), sure.end());
  sure.erase(std::unique(sure.begin(), sure.end()), sure.end());
  const DoubleInterval w = makeDoubleInterval(countAsDouble(static_cast<std::int64_t>(sure.size())),
                                              integersIn(merged(std::move(possible))));
  restrictCountOf(node, domain, intersectDoubleIntervals(makeDoubleInterval(largestLo, sumHi), w));
}

const CollectionDomain* collectionDomainOf(PNode node) {
  const PDomain* d = node.domain();
  if (d == nullptr || !isCollectionDomainKind(d->kind())) return nullptr;
  return static_cast<const CollectionDomain*>(d);
}

void elementCountRule(PNode node, PDomain& domain) {
  if (domain.kind() != PDomainKind::AtCollection || node.operandCount() < 2) return;
  auto& d = static_cast<AtCollectionDomain&>(domain);
  const PNode x = node.operand(0);
  const PNode y = node.operand(1);
  if (y.isInconsistent()) {
    d.makeEmpty(node);
    return;
  }
  if (y.type() == kind::kFind && y.operandCount() > 0 && y.operand(0) == x) {
    d.restrictCount(node, {1, kInf});  // the collection found holds the value
  }
  const DoubleInterval b = y.getBounds();
  if (y.isFailable() || b.isEmpty() || b.lo != b.hi) return;
  // Only a family or an array built from operands has its elements there.
  if (x.type() != kind::kCollectionFamily && x.type() != kind::kArray) return;
  const double p = std::trunc(b.lo);
  if (p >= 0 && p < static_cast<double>(x.operandCount())) {
    if (const CollectionDomain* c = collectionDomainOf(x.operand(static_cast<std::uint32_t>(p)))) {
      d.restrictCount(node, c->count());
    }
  } else {
    d.makeEmpty(node);
  }
}

// --- Families of collections ---

// The size of a collection's value universe 0 .. n - 1, or -1 when unknown.
std::int64_t universeSizeOf(PNode c) {
  if (const auto* sizes = dynamic_cast<const DomainSizeDataSet*>(c.dataSet())) return sizes->domainSize;
  const PDomain* d = c.domain();
  if (d == nullptr) return -1;
  if (d->kind() == PDomainKind::List || d->kind() == PDomainKind::Set) {
    return static_cast<const DecisionCollectionDomain*>(d)->domainSize();
  }
  if (d->kind() == PDomainKind::AtCollection) return static_cast<const AtCollectionDomain*>(d)->domainSize();
  return -1;
}

// Per value, the number of collections that surely hold it and the number
// that surely exclude it.
struct OccurrenceCounters {
  std::vector<std::int64_t> in;
  std::vector<std::int64_t> out;
  bool informative = false;

  explicit OccurrenceCounters(std::int64_t n)
      : in(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)), 0), out(in.size(), 0) {}
  void addIn(std::int64_t v) {
    if (v >= 0 && static_cast<std::size_t>(v) < in.size()) ++in[static_cast<std::size_t>(v)];
  }
  void addOut(std::int64_t v) {
    if (v >= 0 && static_cast<std::size_t>(v) < out.size()) ++out[static_cast<std::size_t>(v)];
  }
  // Every value below `limit` (clipped to the universe).
  void addInBelow(std::int64_t limit) {
    for (std::int64_t v = 0; v < limit && static_cast<std::size_t>(v) < in.size(); ++v) addIn(v);
  }
  void addOutBelow(std::int64_t limit) {
    for (std::int64_t v = 0; v < limit && static_cast<std::size_t>(v) < out.size(); ++v) addOut(v);
  }
};

// Steps 3 to 5 of the walk for one non-empty collection.
void countCollection(PNode family, CollectionFamilyDomain& d, const CollectionDomain& c, std::int64_t m,
                     OccurrenceCounters& counters) {
  const double n = int64ToDouble(d.domainSize());
  const DoubleInterval count = c.count();
  if (m >= 0 && count.lo >= int64ToDouble(m)) {
    // The collection holds its whole universe.
    d.restrictNbInValues(family, {int64ToDouble(m), n});
    if (m >= d.domainSize()) d.restrictGlobalOccurrence(family, {1, kInf});
    counters.addInBelow(m);
  } else if (count.hi <= 0) {
    if (family.operandCount() == 1) {
      d.restrictNbInValues(family, {0, 0});
      d.restrictGlobalOccurrence(family, {0, 0});
    }
    counters.addOutBelow(m);
  } else if (c.hasValueInformation()) {
    std::vector<std::int64_t> in;
    std::vector<std::int64_t> out;
    c.inOutValues(&in, &out);
    for (std::int64_t v : in) counters.addIn(v);
    for (std::int64_t v : out) counters.addOut(v);
    counters.informative = true;
  }
}

void summarizeCounters(PNode family, CollectionFamilyDomain& d, const OccurrenceCounters& counters) {
  const std::int64_t n = d.domainSize();
  const auto k = static_cast<std::int64_t>(family.operandCount());
  if (!counters.informative || n < 1) {
    d.setMaxNbForbiddenCollections(0);
    return;
  }
  std::int64_t valuesIn = 0, valuesOutEverywhere = 0, sumIn = 0, sumOut = 0, maxOut = 0;
  std::int64_t minIn = counters.in.front();
  std::int64_t minOut = counters.out.front();
  bool twice = false;
  for (std::size_t v = 0; v < counters.in.size(); ++v) {
    const std::int64_t in = counters.in[v];
    const std::int64_t out = counters.out[v];
    twice = twice || in >= 2;
    valuesIn += in > 0 ? 1 : 0;
    valuesOutEverywhere += out == k ? 1 : 0;
    sumIn += in;
    sumOut += out;
    minIn = std::min(minIn, in);
    minOut = std::min(minOut, out);
    maxOut = std::max(maxOut, out);
  }
  const auto real = [](std::int64_t x) { return countAsDouble(x); };
  if (twice) d.requireNonUniqueValues(family);
  d.restrictNbInValues(family, {real(valuesIn), real(n - valuesOutEverywhere)});
  d.restrictTotalOccurrence(family, {real(sumIn), real(k) * real(n) - real(sumOut)});
  d.restrictGlobalOccurrence(family, {real(minIn), real(k - minOut)});
  d.setMaxNbForbiddenCollections(static_cast<std::int32_t>(std::min<std::int64_t>(maxOut, INT32_MAX)));
}

void familyOccurrenceRule(PNode family, PDomain& domain) {
  if (domain.kind() != PDomainKind::CollectionFamily) return;
  auto& d = static_cast<CollectionFamilyDomain&>(domain);
  OccurrenceCounters counters(d.domainSize());
  DoubleInterval total{0, 0};
  for (PNode x : family.operands()) {
    const CollectionDomain* c = collectionDomainOf(x);
    if (c == nullptr) {
      total = addDoubleIntervals(total, {0, kInf});
      continue;
    }
    if (c->isEmpty()) {
      if (!d.isEmpty()) d.restrictGlobalOccurrence(family, DoubleInterval::empty());
      return;
    }
    total = addDoubleIntervals(total, c->count());
    countCollection(family, d, *c, universeSizeOf(x), counters);
  }
  d.restrictTotalOccurrence(family, total);
  const PNode single = family.singleNonEmptyOperand();
  if (!single.isEmpty()) {
    if (const CollectionDomain* c = collectionDomainOf(single)) {
      d.restrictGlobalOccurrence(family, {0, 1});
      d.restrictNbInValues(family, c->count());
      d.restrictTotalOccurrence(family, c->count());
    }
  }
  summarizeCounters(family, d, counters);
}

// --- Failable elements of arrays ---

bool anyOperandFailable(PNode node) {
  for (PNode x : node.operands()) {
    if (x.isFailable()) return true;
  }
  return false;
}

void clearFlag(PNode node, PDomain& domain) {
  if (isArrayDomainKind(domain.kind())) static_cast<ArrayDomain&>(domain).clearFailableSubChild(node);
}

bool functionArrayHasNoFailingElement(PNode node) {
  if (node.isInconsistent()) return true;
  if (node.operandCount() > 2 && node.operand(2).isFailable()) return false;
  const DoubleInterval s = operandSize(node);
  return !s.isEmpty() && s.hi <= 0;
}

}  // namespace

void settleFromOperands(PNode node) {
  node.refreshFloatBounds();
  if (node.domain() != nullptr) propagateDomainBounds(node, *node.domain());
  node.updateFailableByKind();
}

void propagateDomainBounds(PNode node, PDomain& domain) {
  using namespace kind;
  const NodeKind k = node.type();
  // The element, family and interval-lookup rules handle an empty domain
  // themselves; every other rule has nothing to narrow then.
  if (k != kAtList && k != kAtSet && k != kCollectionFamily && domain.isEmpty()) return;
  switch (k) {
    case kRange:
      if (domain.kind() == PDomainKind::Interval) tightenRange(node, static_cast<IntervalDomain&>(domain));
      break;
    case kIntervalIntersection:
      if (domain.kind() == PDomainKind::Interval) tightenIntersection(node, static_cast<IntervalDomain&>(domain));
      break;
    case kHull:
      if (domain.kind() == PDomainKind::Interval) tightenHull(node, static_cast<IntervalDomain&>(domain));
      break;
    case kIntervalArray:
      if (domain.kind() == PDomainKind::IntervalArray)
        tightenIntervalArray(node, static_cast<IntervalArrayDomain&>(domain));
      break;
    case kAtInterval:
    case kAtIntervalArray: tightenIntervalLookup(node, RecordTarget(node, domain)); break;
    case kFunArray:
    case kPureFunArray:
    case kArrayFunArray:
    case kSort: arrayCountRule(node, domain); break;
    case kFunDistinct:
    case kDistinct: distinctCountRule(node, domain); break;
    case kIntersection: intersectionCountRule(node, domain); break;
    case kUnion: unionCountRule(node, domain); break;
    case kAtList:
    case kAtSet: elementCountRule(node, domain); break;
    case kCollectionFamily: familyOccurrenceRule(node, domain); break;
    default: break;
  }
}

void fillCollectionDomain(PNode node, PDomain& domain) {
  using namespace kind;
  const bool multiDimension = isMultiDimensionArrayDomainKind(domain.kind());
  switch (node.type()) {
    case kArrayOfArrays:
    case kIntervalArray:
      if (multiDimension) fillArrayOfArraysDomain(node, static_cast<MultiDimensionArrayDomain&>(domain));
      break;
    case kArray:
      if (!anyOperandFailable(node)) clearFlag(node, domain);
      break;
    case kFunArray:
    case kPureFunArray:
    case kArrayFunArray:
      if (functionArrayHasNoFailingElement(node)) clearFlag(node, domain);
      break;
    case kSort:
      if (node.operandCount() > 0 && !node.operand(0).hasUnknownArrayProperty()) clearFlag(node, domain);
      break;
    case kAtScalarArray:
    case kAtFunArray:
      if (!node.atMayReadFailableElement()) clearFlag(node, domain);
      break;
    case kAtArrayOfArrays:
    case kAtIntervalArray:
      if (multiDimension) fillAtArrayDomain(node, static_cast<MultiDimensionArrayDomain&>(domain));
      break;
    default: break;
  }
}

PNode resolveIntervalElement(PNode at) {
  if (at.operandCount() == 0) return {};
  PNode current = at.operand(0);
  for (std::uint32_t i = 1; i < at.operandCount(); ++i) {
    // Only an array built from its operands has its elements there.
    if (isLookupKind(current.type()) || current.operandCount() == 0) return current;
    const NodeKind k = current.type();
    if (k != kind::kIntervalArray && k != kind::kArrayOfArrays && k != kind::kArray) return current;
    const Int64Interval positions = toIntInterval(at.operand(i).getBounds());
    const Int64Interval p{std::max<std::int64_t>(positions.lo, 0),
                          std::min<std::int64_t>(positions.hi, current.operandCount() - 1)};
    if (positions.isEmpty() || p.isEmpty()) return {};
    if (p.lo != p.hi) return current;
    current = current.operand(static_cast<std::uint32_t>(p.lo));
  }
  return current;
}

void PNode::refreshFailableAndArrayDomain() const {
  if (isFailable()) {
    const bool failable = inferFailability();
    if (!failable) setFailable(false);  // notifies the failability listeners
  }
  if (PDomain* d = domain()) fillCollectionDomain(*this, *d);
}

}  // namespace vorlan
