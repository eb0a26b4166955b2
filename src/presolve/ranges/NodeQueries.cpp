// Questions the bound rules and simplifiers ask about one node over and
// over: how many elements it can have, how many distinct values, which
// integer values it certainly holds, which integer ranges its values fall
// in, what element i of a constant array is, and whether an element may
// fail. All are answered from the node's kind, bounds, operands, domain and
// data set; only the two integer writers change the node.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/NumericConstants.h"
#include "presolve/datasets/CompactArrayDataSet.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/graph/PNodeList.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

namespace {

using numeric_constants::kInf;

// The cast also yields null for a node without a data set, so the callers below try the integer
// array first, then the double one, and treat two nulls as no data.
const CompactArray<std::int64_t>* intArrayOf(PNode node) {
  const auto* data = dynamic_cast<const CompactArrayDataSet<std::int64_t>*>(node.dataSet());
  return data == nullptr ? nullptr : &data->array;
}

const CompactArray<double>* doubleArrayOf(PNode node) {
  const auto* data = dynamic_cast<const CompactArrayDataSet<double>*>(node.dataSet());
  return data == nullptr ? nullptr : &data->array;
}

// The kind test must come before the static_cast, which checks nothing itself; null covers both a
// missing domain and one of another kind.
const CollectionDomain* collectionDomainAt(PNode node) {
  const PDomain* d = node.domain();
  return d != nullptr && isCollectionDomainKind(d->kind()) ? static_cast<const CollectionDomain*>(d) : nullptr;
}

// NaN undefined, beyond +-2^63 saturated, else truncated.
std::int64_t toInt(double x) noexcept { return toInt64Saturated(x); }

// The bounds rounded inward to integers; empty bounds give [1, -1].
Int64Interval inwardIntBounds(PNode node) noexcept { return toIntInterval(node.getBounds()); }

// [0, hi - lo + 1] for the finite bounds b ([1, -1] when negative), [0, 0]
// for empty ones, [0, +inf] for infinite ones.
DoubleInterval valueCountOf(DoubleInterval b) noexcept {
  if (b.isEmpty()) return {0, 0};
  if (std::isinf(b.lo) || std::isinf(b.hi)) return {0, kInf};
  // Under rounding toward -inf, the negated form rounds the count up, where hi - lo + 1 would
  // round it down and could lose an element. For [3, 7]: (3 - 7) - 1 = -5, so the result is [0,
  // 5].
  return makeDoubleInterval(0, -((b.lo - b.hi) - 1));  // the upper end rounded up
}

void sortUnique(std::vector<std::int64_t>& values) {
  if (!std::is_sorted(values.begin(), values.end())) std::sort(values.begin(), values.end());
  // std::unique drops only neighbouring repeats, hence the sort before it.
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

}  // namespace

bool PNode::hasDistinctElements() const {
  const NodeValueType t = nodeValueTypeOf(type());
  if (t == NodeValueType::List || t == NodeValueType::Set || t == NodeValueType::Interval) return true;
  // Sorting only reorders, so a sort node repeats a value exactly when its operand does; nested
  // sorts are followed down to their source.
  return type() == kind::kSort && operandCount() > 0 && operand(0).hasDistinctElements();
}

bool PNode::tightenWithIntBounds(Int64Interval x) const {
  // An empty integer interval is mapped to the empty double interval directly, so crossed ends
  // never reach the conversion.
  return intersectBounds(x.isEmpty() ? DoubleInterval::empty() : toFloatInterval(x));
}

// Beyond 2^53 the conversion may round, so the double actually stored is returned, not the integer
// given. The method is const on the handle but writes to the node in the dag.
double PNode::storeFloatFromInt(std::int64_t v) const {
  const double x = int64ToDouble(v);
  dag->setValue(index, x);
  return x;
}

// For a compact array this is the logical length, not the number of runs; every other kind answers
// with its coefficient count.
std::uint64_t PNode::nbValues() const {
  if (type() == kind::kCompactArray) {
    if (const auto* ints = intArrayOf(*this)) return static_cast<std::uint64_t>(ints->length());
    if (const auto* doubles = doubleArrayOf(*this)) return static_cast<std::uint64_t>(doubles->length());
    return 0;
  }
  return coefficientCount();
}

// Integers beyond 2^53 may come back rounded; intValueAt reads the same entry without going
// through a double. The index is not checked here, so the caller keeps it below nbValues.
double PNode::valueAt(std::uint64_t i) const {
  if (type() == kind::kCompactArray) {
    if (const auto* ints = intArrayOf(*this)) return int64ToDouble(ints->valueAt(static_cast<std::int64_t>(i)));
    if (const auto* doubles = doubleArrayOf(*this)) return doubles->valueAt(static_cast<std::int64_t>(i));
  }
  return coefficient(static_cast<std::uint32_t>(i));
}

std::int64_t PNode::intValueAt(std::uint64_t i) const {
  if (type() == kind::kCompactArray) {
    if (const auto* ints = intArrayOf(*this)) return ints->valueAt(static_cast<std::int64_t>(i));
    if (const auto* doubles = doubleArrayOf(*this)) return toInt(doubles->valueAt(static_cast<std::int64_t>(i)));
  }
  return toInt(coefficient(static_cast<std::uint32_t>(i)));
}

// The result is an empty node both when no operand qualifies and when two or more do. An operand
// is passed over only if its domain fixes the count at exactly 0; one without a collection domain
// counts as possibly non-empty.
PNode PNode::singleNonEmptyOperand() const {
  PNode found;
  for (PNode x : operands()) {
    const CollectionDomain* d = collectionDomainAt(x);
    if (d != nullptr && d->count() == DoubleInterval{0, 0}) continue;
    if (!found.isEmpty()) return {};
    found = x;
  }
  return found;
}

std::vector<std::int64_t> PNode::knownIntValues() const {
  std::vector<std::int64_t> values;
  switch (type()) {
    case kind::kArray:
      for (PNode x : operands()) {
        const Int64Interval b = inwardIntBounds(x);
        // Only an operand fixed to one integer is certain to contribute its value; wider bounds
        // such as [2, 5] prove no particular one.
        if (!b.isEmpty() && b.lo == b.hi) values.push_back(b.lo);
      }
      break;
    case kind::kConstArray:
      for (double c : coefficients()) values.push_back(toInt(c));
      break;
    case kind::kList:
    case kind::kSet:
      // The list of certain members comes from the domain and is returned directly, without the
      // sortUnique pass at the end.
      if (const CollectionDomain* d = collectionDomainAt(*this)) d->sortedInOutValues(&values, nullptr);
      return values;
    case kind::kCompactArray:
      if (const auto* ints = intArrayOf(*this)) {
        // One entry per run is enough, however long the run; a value that returns in a later run
        // is merged by sortUnique.
        for (std::size_t r = 0; r < ints->nbRuns(); ++r) values.push_back(ints->runs()[r].value);
      }
      break;
    default:
      return values;
  }
  sortUnique(values);
  return values;
}

std::vector<Int64Interval> PNode::intValueRanges() const {
  std::vector<Int64Interval> ranges;
  if (getBounds().isEmpty()) return ranges;
  switch (type()) {
    case kind::kArray: {
      std::vector<Int64Interval> operandRanges;
      for (PNode x : operands()) {
        const Int64Interval b = inwardIntBounds(x);
        if (!b.isEmpty()) operandRanges.push_back(b);
      }
      // Ordering by lower end lets one pass merge the ranges, since a range can then only join the
      // last one written.
      std::sort(operandRanges.begin(), operandRanges.end(),
                [](const Int64Interval& a, const Int64Interval& b) { return a.lo < b.lo; });
      for (const Int64Interval& r : operandRanges) {
        // Ranges that overlap or merely touch are joined: [1, 3] and [4, 6] become [1, 6]. The
        // saturating add keeps an upper end at the int64 maximum from wrapping.
        if (!ranges.empty() && r.lo <= saturatingAdd(ranges.back().hi, 1)) {
          // The maximum matters when a range lies inside the previous one: [2, 3] after [1, 9]
          // must not shorten it.
          ranges.back().hi = std::max(ranges.back().hi, r.hi);
        } else {
          ranges.push_back(r);
        }
      }
      return ranges;
    }
    case kind::kConstArray:
    case kind::kCompactArray:
      // Neighbouring constants stay separate points here, so 1 and 2 give [1, 1] and [2, 2],
      // unlike the merged ranges of an array.
      for (std::int64_t v : knownIntValues()) ranges.push_back({v, v});
      return ranges;
    case kind::kList:
    case kind::kSet: {
      const Int64Interval b = inwardIntBounds(*this);
      if (b.isEmpty()) return ranges;
      std::vector<std::int64_t> out;
      if (const CollectionDomain* d = collectionDomainAt(*this)) d->sortedInOutValues(nullptr, &out);
      if (out.empty()) return {b};
      // The excluded values cut the bounds into gaps: [0, 9] without 3, 4 and 7 leaves [0, 2], [5,
      // 6] and [8, 9]. The comparisons here and at the upper end also ensure that the - 1 and + 1
      // cannot overflow.
      if (b.lo < out.front()) ranges.push_back({b.lo, out.front() - 1});
      for (std::size_t i = 1; i < out.size(); ++i) {
        if (out[i - 1] + 1 < out[i]) ranges.push_back({out[i - 1] + 1, out[i] - 1});
      }
      if (out.back() < b.hi) ranges.push_back({out.back() + 1, b.hi});
      return ranges;
    }
    default: {
      const Int64Interval b = inwardIntBounds(*this);
      if (!b.isEmpty()) ranges.push_back(b);
      return ranges;
    }
  }
}

bool PNode::hasUnknownArrayProperty() const {
  switch (type()) {
    case kind::kConstArray:
    case kind::kCollectionFamily:
    case kind::kCompactArray:
    case kind::kIntCumul:
    case kind::kIntervalCumul:
    case kind::kStepCumul:
      return false;
    default:
      break;
  }
  const NodeValueType t = nodeValueTypeOf(type());
  if (t == NodeValueType::List || t == NodeValueType::Set || t == NodeValueType::Interval) return false;
  const PDomain* d = domain();
  // Without an array domain nothing is known of the elements, so the cautious answer is that one
  // may fail.
  if (d == nullptr || !isArrayDomainKind(d->kind())) return true;
  return static_cast<const ArrayDomain*>(d)->failableSubChild();
}

bool kindFailsOnEmptyCollection(NodeKind kind) noexcept {
  switch (kind) {
    case kind::kFunSum:
    case kind::kAggregateSum:
    case kind::kFunProduct:
    case kind::kAggregateProduct:
    case kind::kFunAnd:
    case kind::kAggregateAnd:
    case kind::kFunOr:
    case kind::kAggregateOr:
    case kind::kFunXor:
    case kind::kAggregateXor:
    case kind::kFunCumulative:
    case kind::kFunState:
    case kind::kFunDistinct:
    case kind::kFunHull:
      return false;
    // Any kind not listed answers true, including kinds that are no aggregate, so an aggregate
    // with a value over nothing has to be added above.
    default:
      return true;
  }
}

DoubleInterval PNode::countFromBounds(DoubleInterval bounds) const {
  const NodeValueType t = nodeValueTypeOf(type());
  const bool collection = t == NodeValueType::List || t == NodeValueType::Set || t == NodeValueType::Interval;
  // Empty bounds mean here that no element exists, which is a valid size of 0 and not a
  // contradiction.
  if (bounds.isEmpty() && (collection || isNumericArrayKind(type()))) return {0, 0};
  // Without repeats there are at most as many elements as integers within the bounds; with repeats
  // the bounds say nothing about the size.
  if (hasDistinctElements()) return valueCountOf(bounds);
  return {0, kInf};
}

DoubleInterval PNode::sizeRange() const {
  if (isInconsistent()) return DoubleInterval::empty();
  // The size starts from what the bounds allow, and each later source can only narrow it.
  DoubleInterval s = countFromBounds(getBounds());
  const PDomain* d = domain();
  if (nodeValueTypeOf(type()) == NodeValueType::Interval && d != nullptr && d->kind() == PDomainKind::Interval)
    s = intersectDoubleIntervals(s, static_cast<const IntervalDomain*>(d)->bounds().count());
  if (const CollectionDomain* c = collectionDomainAt(*this)) s = intersectDoubleIntervals(s, c->count());
  switch (type()) {
    case kind::kArrayOfArrays:
    case kind::kArray:
    case kind::kIntervalArray:
      // The operand count is the exact size, so it enters as a point.
      return intersectDoubleIntervals(s, {double(operandCount()), double(operandCount())});
    case kind::kConstArray:
    case kind::kCompactArray: {
      const double k = static_cast<double>(nbValues());
      return intersectDoubleIntervals(s, {k, k});
    }
    case kind::kFunArray:
    case kind::kPureFunArray:
    case kind::kArrayFunArray:
    case kind::kSort:
      if (d != nullptr && d->kind() == PDomainKind::CountableArray)
        return intersectDoubleIntervals(s, static_cast<const CountableArrayDomain*>(d)->count());
      return s;
    default:
      return s;
  }
}

DoubleInterval PNode::distinctValueCountBounds() const {
  if (type() == kind::kConstArray || type() == kind::kCompactArray) {
    const double k = static_cast<double>(knownIntValues().size());
    return {k, k};
  }
  const DoubleInterval c = sizeRange();
  // When no value repeats, or there is no element at all, the number of distinct values is the
  // size itself.
  if (hasDistinctElements() || (!c.isEmpty() && c.hi <= 0)) return c;
  DoubleInterval x = c;
  // Repeats can reduce the distinct values to one but not to none. For integer elements, size [4,
  // 6] gives [1, 6], and bounds [0, 1] then allow at most 2 values, leaving [1, 2].
  if (!c.isEmpty()) x = {c.lo > 0 ? 1.0 : 0.0, c.hi};
  const DoubleInterval y = valueCountOf(getBounds());
  return intersectDoubleIntervals(x, y);
}

}  // namespace vorlan
