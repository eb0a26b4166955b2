/*
 * Keeps running totals for one collection and answers whether values can go into it, or another
 * collection be merged into it, without breaking its limits. The limits are a maximum size, fixed
 * values, weight sums under a capacity, a number of distinct types and a minimum length of the
 * common window. A reset must come first, since it binds the checker to a structure and collection
 * and rebuilds the counters. The const tests work on the counters or on copies; add, remove and
 * merge change them without testing, so callers run the matching test beforehand or ask isViolated
 * afterwards.
 */
#include "localsearch/collections/packing/CollectionPackingChecker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/patterns/OverlapFixedFields.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/collections/patterns/TypesFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "localsearch/kernel/dag/NodeStructures.h"

namespace vorlan {

namespace {

constexpr double kTolerance = 1e-6;

// Calls fn(value) for each value of the collection's committed or tentative
// content (undefined list elements skipped).
template <class Fn>
void forEachValue(const Dag& dag, NodeIndex collection, bool committed, Fn&& fn) {
  // A set is read by probing its whole domain, so the cost follows the domain size and values
  // arrive in ascending order. A list costs its length and yields values in position order.
  if (dag.kernel().isSet(collection)) {
    const auto& set = static_cast<const NodeSetVar&>(dag.handler(collection));
    for (std::uint32_t v = 0; v < set.domainSize(); ++v) {
      if (committed ? set.isCommittedMember(v) : set.isTentativeMember(v)) fn(v);
    }
    return;
  }
  const auto& list = static_cast<const NodeListVar&>(dag.handler(collection));
  const std::uint32_t length = committed ? list.committedLength() : list.tentativeLength();
  for (std::uint32_t p = 0; p < length; ++p) {
    const double x = committed ? list.committedElementAt(p) : list.tentativeElementAt(p);
    // NaN marks an undefined element and has to be filtered before the cast, because converting
    // NaN to an integer is undefined behaviour.
    if (!std::isnan(x)) fn(static_cast<std::uint32_t>(x));
  }
}

// These overloads let the load templates serve both number kinds. Integers go through the helpers
// instead of the plain operators because the encoding reserves values for undefined and the
// infinities.
long long addWeight(long long a, long long b) noexcept { return addIntValues(a, b); }
double addWeight(double a, double b) noexcept { return a + b; }
long long subWeight(long long a, long long b) noexcept { return subIntValues(a, b); }
double subWeight(double a, double b) noexcept { return a - b; }

// The unnamed second parameter is a tag: appendLoad passes T{} to pick the overload. The integer
// one must convert, as the bound is stored as a double and may be infinite.
long long capacityOf(double upper, long long) noexcept { return toInt64Saturated(upper); }
double capacityOf(double upper, double) noexcept { return upper; }

// Undefined or infinite under the integer encoding.
bool isSpecialInt(long long x) noexcept {
  return x == kIntUndefined || x == kIntPlusInfinity || x == kIntMinusInfinity;
}

// Whether a load t stays within the capacity.
bool fits(long long t, long long capacity) noexcept {
  // The undefined marker is tested first because it is an ordinary integer to <=, which could
  // otherwise accept it as a load or a capacity.
  return t != kIntUndefined && capacity != kIntUndefined && t <= capacity;
}
// Float loads get a tolerance, so that rounding in a long sum does not reject a content that
// exactly fills the capacity. Integer loads are compared exactly.
bool fits(double t, double capacity) noexcept { return capacity >= t || approxEqual(t, capacity, kTolerance); }

// The load plus the weights of `values`, summed in list order.
template <class T>
T loadWith(const WeightLoad<T>& w, std::span<const std::uint32_t> values) noexcept {
  // Reads values[0] unconditionally, so `values` must not be empty; callers return early or guard
  // for that. The values are summed before the load is added, so a float result can differ in its
  // last digits from adding them one at a time.
  T sum = (*w.weights)[values[0]];
  for (std::size_t i = 1; i < values.size(); ++i) sum = addWeight(sum, (*w.weights)[values[i]]);
  return addWeight(sum, w.load);
}

template <class T>
const PackingWeights<T>* tableOf(const std::vector<std::unique_ptr<PackingWeights<T>>>& tables,
                                 const PackingWeightFunction& function) noexcept {
  // Tables are matched by the address of the function record, not by its content. A null result
  // makes appendLoad leave the function out, and it is then not checked.
  for (const auto& t : tables) {
    if (t->function == &function) return t.get();
  }
  return nullptr;
}

template <class T>
void appendLoad(std::vector<WeightLoad<T>>& loads, const PackingWeights<T>* table,
                const PackingWeightFunction& function, const Dag& dag, NodeIndex collection, int mode) {
  if (table == nullptr) return;
  WeightLoad<T> w;
  w.function = &function;
  w.weights = &table->weights;
  w.minWeight = table->minWeight;
  w.maxWeight = table->maxWeight;
  const std::int64_t sum = function.sumNodeOf(collection);
  // A negative sum node means that no bound applies, and the infinite capacity then lets the float
  // test pass for any finite load.
  const double upper =
      sum >= 0 ? dag.kernel().maxBound[static_cast<NodeIndex>(sum)] : std::numeric_limits<double>::infinity();
  w.capacity = capacityOf(upper, T{});
  w.load = T{};
  // Any mode other than the empty and committed ones sums the tentative content.
  if (mode != CollectionPackingChecker::kStartEmpty) {
    forEachValue(dag, collection, mode == CollectionPackingChecker::kStartCommitted,
                 [&](std::uint32_t v) { w.load = addWeight(w.load, table->weights[v]); });
  }
  loads.push_back(w);
}

template <class T>
void sortByOrdinal(std::vector<WeightLoad<T>>& loads) {
  // Ascending ordinals are a precondition of walkLoads, which moves through both vectors once and
  // never steps back.
  std::sort(loads.begin(), loads.end(), [](const WeightLoad<T>& a, const WeightLoad<T>& b) {
    return a.function->ordinal < b.function->ordinal;
  });
}

// Walks two load vectors sorted by ordinal side by side: matched(mine,
// theirs) for a function both hold, unmatched(mine) for one only `mine`
// holds; stops at the first false.
template <class T, class Matched, class Unmatched>
bool walkLoads(const std::vector<WeightLoad<T>>& mine, const std::vector<WeightLoad<T>>& theirs, Matched&& matched,
               Unmatched&& unmatched) {
  // Functions that only `theirs` holds are passed over. With ordinals 1, 4 in `mine` and 2, 4 in
  // `theirs`, 1 is unmatched, the inner loop then skips 2, and 4 is matched.
  std::size_t j = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const std::int64_t ordinal = mine[i].function->ordinal;
    while (j < theirs.size() && theirs[j].function->ordinal < ordinal) ++j;
    const bool ok = j < theirs.size() && theirs[j].function == mine[i].function ? matched(i, theirs[j])
                                                                                  : unmatched(i);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

namespace packing_checker_detail {

constexpr double kWindowTolerance = 1e-6;
constexpr double kUnsetBound = 4294967295.0;

double nan() noexcept { return std::numeric_limits<double>::quiet_NaN(); }

// The window of the counted values with one more start and end folded in
// (NaN bounds count as nothing counted).
double foldMax(double bound, double v) noexcept { return std::isnan(bound) || bound < v ? v : bound; }
// A NaN value leaves a numeric bound as it is, because the comparison is false, so a value without
// an end does not narrow the window.
double foldMin(double bound, double v) noexcept { return std::isnan(bound) || bound > v ? v : bound; }

// Whether a window from start s to end e is at least `minLength` long.
bool longEnough(double s, double e, double minLength) noexcept {
  const double length = e - s;
  return length >= minLength || approxEqual(length, minLength, kWindowTolerance);
}

// canAdd's span test for one value.
bool spanAccepts(const OverlapSpan& span, std::uint32_t value) noexcept {
  // The window is the intersection of the values' intervals. Adding [4, 9] to a window [2, 7]
  // gives [4, 7], of length 3, which passes for a minimum length of 3 but not for 4. The span
  // itself is not changed.
  const double s = foldMax(span.maxStart, span.startOf(value));
  const double e = foldMin(span.minEnd, span.endOf(value));
  return longEnough(s, e, span.minLength);
}

// The values folded in list order into a copy of the span's bounds, the
// window tested after each of them.
bool spanAcceptsAll(const OverlapSpan& span, std::span<const std::uint32_t> values) noexcept {
  double s = span.maxStart;
  double e = span.minEnd;
  for (const std::uint32_t v : values) {
    s = foldMax(s, span.startOf(v));
    e = foldMin(e, span.endOf(v));
    // Stopping early is sound because folding only raises the start and lowers the end, so a
    // window that became too short cannot recover. From [2, 10] with minimum 3, [5, 9] leaves
    // length 4, then [7, 12] leaves [7, 9] and fails.
    if (!longEnough(s, e, span.minLength)) return false;
  }
  return true;
}

// canAdd's type test for one value.
bool typeAccepts(const TypeCounter& c, std::uint32_t value) {
  // Below the limit any type is welcome unless types must differ. At the limit a type already
  // present adds nothing to the count and is still accepted, but a new one is refused. Under all
  // different the answer turns round: a present type is refused, and a new one needs room below
  // the limit.
  const double d = c.distinctTypes();
  if (d > c.limit) return false;
  if (!c.allDifferent && d < c.limit) return true;
  const bool present = c.typeCounts.count(c.typeOf(value)) > 0;
  return present ? !c.allDifferent : d < c.limit;
}

// The types of `values` inserted one by one into `counts`.
bool typesFitInto(std::unordered_map<double, int>& counts, const TypeCounter& c,
                  std::span<const std::uint32_t> values) {
  // Changes `counts`, so the caller hands in a copy. Because each value is inserted before the
  // next is looked at, two values of the same type within the batch also clash under all
  // different.
  for (const std::uint32_t v : values) {
    const double t = c.typeOf(v);
    const auto [it, inserted] = counts.try_emplace(t, 0);
    if (!inserted && c.allDifferent) return false;
    ++it->second;
    if (static_cast<double>(counts.size()) > c.limit) return false;
  }
  return true;
}

bool typeAcceptsAll(const TypeCounter& c, std::span<const std::uint32_t> values) {
  const double d = c.distinctTypes();
  // Shortcut that avoids copying the map: even if each value brought a new type the limit would
  // hold. With 2 types present, 3 values and a limit of 5, the answer is yes without looking at
  // the types.
  if (!c.allDifferent && d + static_cast<double>(values.size()) <= c.limit) return true;
  if (d > c.limit) return false;
  std::unordered_map<double, int> counts = c.typeCounts;
  return typesFitInto(counts, c, values);
}

void countType(TypeCounter& c, std::uint32_t value) { ++c.typeCounts[c.typeOf(value)]; }

void uncountType(TypeCounter& c, std::uint32_t value) {
  const auto it = c.typeCounts.find(c.typeOf(value));
  if (it == c.typeCounts.end()) return;
  // An entry that reaches zero must be erased, since the tests treat a key in the map as a type
  // that is present and typesFitInto compares the map's size with the limit.
  if (--it->second <= 0) c.typeCounts.erase(it);
}

void spanAdd(OverlapSpan& span, std::uint32_t value) {
  span.maxStart = foldMax(span.maxStart, span.startOf(value));
  span.minEnd = foldMin(span.minEnd, span.endOf(value));
  // The bounds alone cannot be undone, so the values are kept as well; spanRemove recomputes from
  // them.
  span.elements.push_back(value);
}

void swapRemove(std::vector<std::uint32_t>& elements, std::uint32_t value) {
  // Removes one occurrence by moving the last element into its place, so the order of the elements
  // is not kept and must not be relied on.
  const auto it = std::find(elements.begin(), elements.end(), value);
  if (it == elements.end()) return;
  *it = elements.back();
  elements.pop_back();
}

void spanRemove(OverlapSpan& span, std::uint32_t value) {
  const double s = span.startOf(value);
  const double e = span.endOf(value);
  // A value that defines neither bound can go without changing the window, which avoids the scans
  // below.
  if (s != span.maxStart && e != span.minEnd) {
    swapRemove(span.elements, value);
    return;
  }
  // Removing the last value resets both bounds to NaN, the state in which the folds take the next
  // value's start and end as they are.
  if (span.elements.size() <= 1) {
    span.maxStart = nan();
    span.minEnd = nan();
    span.elements.clear();
    return;
  }
  swapRemove(span.elements, value);
  // Recomputed over the others; a NaN on either side gives NaN.
  if (s == span.maxStart) {
    // At least one element is left here, so the infinite seed is replaced by a start or by NaN.
    // With starts 3, 7 and 5, removing 7 rescans 3 and 5 and gives 5. If two values share the
    // start 7, the scan finds 7 again.
    double m = -std::numeric_limits<double>::infinity();
    for (const std::uint32_t v : span.elements) {
      const double x = span.startOf(v);
      m = std::isnan(m) || std::isnan(x) ? nan() : std::max(m, x);
    }
    span.maxStart = m;
  }
  if (e == span.minEnd) {
    double m = std::numeric_limits<double>::infinity();
    for (const std::uint32_t v : span.elements) {
      const double x = span.endOf(v);
      m = std::isnan(m) || std::isnan(x) ? nan() : std::min(m, x);
    }
    span.minEnd = m;
  }
}

// The larger (smaller) of two bounds, NaN when either is NaN.
double combineMax(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? nan() : std::max(a, b); }
// Unlike the folds, which let a NaN bound be replaced, these pass NaN on. Callers therefore deal
// with an empty span before combining.
double combineMin(double a, double b) noexcept { return std::isnan(a) || std::isnan(b) ? nan() : std::min(a, b); }

// Walks two vectors sorted by record id side by side, as walkLoads does.
template <class Mine, class Theirs, class Id, class Matched, class Unmatched>
bool walkById(Mine& mine, const Theirs& theirs, Id&& id, Matched&& matched, Unmatched&& unmatched) {
  // Needs both vectors in ascending id order. `mine` may be non-const, which lets merge update the
  // records in place through the callbacks.
  std::size_t j = 0;
  for (std::size_t i = 0; i < mine.size(); ++i) {
    const auto key = id(mine[i]);
    while (j < theirs.size() && id(theirs[j]) < key) ++j;
    const bool ok = j < theirs.size() && id(theirs[j]) == key ? matched(mine[i], theirs[j]) : unmatched(mine[i]);
    if (!ok) return false;
  }
  return true;
}

std::uint32_t typeId(const TypeCounter& c) noexcept { return c.types->id; }
std::int32_t spanId(const OverlapSpan& s) noexcept { return s.overlap->id; }

}  // namespace packing_checker_detail

// A value beyond the table has no type and reads as NaN instead of running past the end.
double TypeCounter::typeOf(std::uint32_t value) const noexcept {
  return value < types->typeOfElement.size() ? types->typeOfElement[value]
                                             : std::numeric_limits<double>::quiet_NaN();
}

double OverlapSpan::startOf(std::uint32_t value) const noexcept {
  return value < overlap->startValues.size() ? overlap->startValues[value]
                                             : std::numeric_limits<double>::quiet_NaN();
}

double OverlapSpan::endOf(std::uint32_t value) const noexcept {
  return value < overlap->endValues.size() ? overlap->endValues[value] : std::numeric_limits<double>::quiet_NaN();
}

// One NaN bound is enough to make the span count as empty, even if values are recorded in it.
bool OverlapSpan::empty() const noexcept { return std::isnan(maxStart) || std::isnan(minEnd); }

void CollectionPackingChecker::resetTypes(const Dag& dag, int mode) {
  typeCounters_.clear();
  const CollectionVarFixedFields& fixed = context_->fixedFields();
  // Returning with no counters means that the later type tests have nothing to loop over and pass.
  if (fixed.types == nullptr || fixed.types->maxTypesPerCollection == 0) return;
  const std::uint32_t position = fixed.positionOf(collection_);
  if (position >= fixed.types->typesPerCollection.size()) return;
  for (const TypeFixedFields* type : fixed.types->typesPerCollection[position]) {
    if (!type->constrains(collection_)) continue;
    TypeCounter c;
    c.types = type;
    c.limit = type->bounds[position].second;
    c.allDifferent = type->allDifferent[position];
    if (mode != kStartEmpty) {
      forEachValue(dag, collection_, mode == kStartCommitted,
                   [&](std::uint32_t v) { packing_checker_detail::countType(c, v); });
    }
    typeCounters_.push_back(std::move(c));
  }
  // walkById pairs the counters of two checkers by this order, so it must be restored after each
  // rebuild.
  std::sort(typeCounters_.begin(), typeCounters_.end(),
            [](const TypeCounter& a, const TypeCounter& b) { return a.types->id < b.types->id; });
}

void CollectionPackingChecker::resetSpans(const Dag& dag, int mode) {
  spans_.clear();
  const CollectionVarFixedFields& fixed = context_->fixedFields();
  if (fixed.overlaps == nullptr) return;
  const std::uint32_t position = fixed.positionOf(collection_);
  for (const OverlapGroup* group : fixed.overlaps->groupsOf(collection_)) {
    OverlapSpan span;
    span.dag = &dag;
    span.overlap = group;
    span.collection = collection_;
    span.minLength = group->minOverlapByCollection[position];
    // The bounds are folded from the content itself, the same values the
    // fun_max and fun_min nodes compute.
    if (mode != kStartEmpty) {
      forEachValue(dag, collection_, mode == kStartCommitted,
                   [&](std::uint32_t v) { packing_checker_detail::spanAdd(span, v); });
    }
    spans_.push_back(std::move(span));
  }
  // Same ordering rule as for the type counters: canMerge and merge walk the spans of both
  // checkers by id.
  std::sort(spans_.begin(), spans_.end(),
            [](const OverlapSpan& a, const OverlapSpan& b) { return a.overlap->id < b.overlap->id; });
}

void CollectionPackingChecker::reset(const CollectionVarMoveStructure& structure, NodeIndex collection) {
  reset(structure, collection, kStartFromContent);
}

// Rebuilds the whole state for `collection`, dropping what an earlier reset, add or merge left.
// The structure is kept by address, and the spans keep the address of its dag, so both must
// outlive the use of the checker.
void CollectionPackingChecker::reset(const CollectionVarMoveStructure& structure, NodeIndex collection, int mode) {
  context_ = &structure;
  collection_ = collection;
  const Dag& dag = structure.dag();
  const KernelDag& kernel = dag.kernel();
  const CollectionVarFixedFields& fixed = structure.fixedFields();
  // Remembers whether the collection has fixed value entries, so that the tests skip the lookup
  // when there are none.
  restricted_ = !fixed.fixedValueEntries(collection).empty();

  const PackingWeightRecords& records = fixed.packingWeights();
  const std::uint32_t level = dag.optimizedPriority();
  intLoads_.clear();
  fixed.forEachIntWeightFunction(
      collection,
      [&](const PackingWeightFunction& f) {
        appendLoad(intLoads_, tableOf(records.intWeights, f), f, dag, collection, mode);
      },
      level);
  sortByOrdinal(intLoads_);
  floatLoads_.clear();
  fixed.forEachFloatWeightFunction(
      collection,
      [&](const PackingWeightFunction& f) {
        appendLoad(floatLoads_, tableOf(records.floatWeights, f), f, dag, collection, mode);
      },
      level);
  sortByOrdinal(floatLoads_);
  resetTypes(dag, mode);
  resetSpans(dag, mode);

  // The size limit starts at the collection's value count and can only be lowered by the count
  // node's bound. With 10 values, a bound of 4.7 gives 4 and a bound of 12 leaves 10.
  maxSize_ = fixed.valueCount(collection);
  const std::int32_t countNode = fixed.countNode(collection);
  if (countNode >= 0) {
    const double upper = std::floor(kernel.maxBound[static_cast<NodeIndex>(countNode)]);
    // Written as a negation so that a NaN bound, like a negative one, ends in a maximum size of 0.
    if (!(upper >= 0)) {
      maxSize_ = 0;
    } else if (upper < static_cast<double>(maxSize_)) {
      maxSize_ = static_cast<std::int64_t>(upper);
    }
  }
  if (mode == kStartEmpty) {
    count_ = 0;
  } else if (kernel.isSet(collection)) {
    const auto& set = static_cast<const NodeSetVar&>(dag.handler(collection));
    count_ = mode == kStartCommitted ? set.committedCount() : set.tentativeCount();
  } else {
    // The count is the list's length, so undefined elements take up room here although they add
    // nothing to loads, types or spans.
    const auto& list = static_cast<const NodeListVar&>(dag.handler(collection));
    count_ = mode == kStartCommitted ? list.committedLength() : list.tentativeLength();
  }
}

bool CollectionPackingChecker::excluded(std::uint32_t value) const noexcept {
  return restricted_ && !context_->fixedFields().valueNotForced(value, collection_);
}

// `value` must lie within each weight table, which is indexed without a check. No limit is tested,
// so the content can go over one.
void CollectionPackingChecker::add(std::uint32_t value) noexcept {
  ++count_;
  for (WeightLoad<long long>& w : intLoads_) w.load = addWeight(w.load, (*w.weights)[value]);
  for (WeightLoad<double>& w : floatLoads_) w.load = addWeight(w.load, (*w.weights)[value]);
  for (TypeCounter& c : typeCounters_) packing_checker_detail::countType(c, value);
  for (OverlapSpan& span : spans_) packing_checker_detail::spanAdd(span, value);
}

// `value` should be in the content: the count and the loads drop without checking that it is.
// Float loads may keep a small rounding remainder after an add and remove pair, which the
// tolerance in the tests absorbs.
void CollectionPackingChecker::remove(std::uint32_t value) noexcept {
  --count_;
  for (WeightLoad<long long>& w : intLoads_) w.load = subWeight(w.load, (*w.weights)[value]);
  for (WeightLoad<double>& w : floatLoads_) w.load = subWeight(w.load, (*w.weights)[value]);
  for (TypeCounter& c : typeCounters_) packing_checker_detail::uncountType(c, value);
  for (OverlapSpan& span : spans_) packing_checker_detail::spanRemove(span, value);
}

bool CollectionPackingChecker::canAdd(std::uint32_t value) const noexcept {
  // At or above the maximum size (a content already too large included).
  if (count_ >= maxSize_) return false;
  if (excluded(value)) return false;
  for (const WeightLoad<long long>& w : intLoads_) {
    if (!fits(addWeight((*w.weights)[value], w.load), w.capacity)) return false;
  }
  for (const WeightLoad<double>& w : floatLoads_) {
    if (!fits(addWeight((*w.weights)[value], w.load), w.capacity)) return false;
  }
  for (const TypeCounter& c : typeCounters_) {
    if (!packing_checker_detail::typeAccepts(c, value)) return false;
  }
  for (const OverlapSpan& span : spans_) {
    if (!packing_checker_detail::spanAccepts(span, value)) return false;
  }
  return true;
}

bool CollectionPackingChecker::canAddAll(std::span<const std::uint32_t> values) const noexcept {
  // An empty batch is accepted even when the content already breaks a limit, and loadWith could
  // not handle it.
  if (values.empty()) return true;
  if (count_ + static_cast<std::int64_t>(values.size()) > maxSize_) return false;
  if (restricted_ && !context_->fixedFields().noValueExcluded(values, collection_)) return false;
  for (const WeightLoad<long long>& w : intLoads_) {
    if (!fits(loadWith(w, values), w.capacity)) return false;
  }
  for (const WeightLoad<double>& w : floatLoads_) {
    if (!fits(loadWith(w, values), w.capacity)) return false;
  }
  for (const TypeCounter& c : typeCounters_) {
    if (!packing_checker_detail::typeAcceptsAll(c, values)) return false;
  }
  for (const OverlapSpan& span : spans_) {
    if (!packing_checker_detail::spanAcceptsAll(span, values)) return false;
  }
  return true;
}

// Measures by how much the weight sums would pass their capacities, added up over the functions.
// With load 8, capacity 10 and weights 3 and 2, the sum 13 contributes 3. Size and fixed values
// have no measurable excess and give infinity. Types and spans are not looked at, so 0 does not
// imply that canAddAll agrees.
double CollectionPackingChecker::overloadWith(std::span<const std::uint32_t> values) const noexcept {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (values.empty()) return 0;
  if (count_ + static_cast<std::int64_t>(values.size()) > maxSize_) return kInfinity;
  if (restricted_ && !context_->fixedFields().noValueExcluded(values, collection_)) return kInfinity;
  double excess = 0;
  for (const WeightLoad<long long>& w : intLoads_) {
    const long long t = loadWith(w, values);
    if (fits(t, w.capacity)) continue;
    // The special encodings are not quantities, so a difference with them would be a meaningless
    // finite number; infinity is returned instead.
    if (isSpecialInt(t) || isSpecialInt(w.capacity)) return kInfinity;
    // Converting before subtracting keeps a difference beyond the 64-bit range from overflowing.
    excess += static_cast<double>(t) - static_cast<double>(w.capacity);
  }
  for (const WeightLoad<double>& w : floatLoads_) {
    const double t = loadWith(w, values);
    if (fits(t, w.capacity)) continue;
    const double over = t - w.capacity;
    if (!std::isfinite(over)) return kInfinity;
    excess += over;
  }
  return excess;
}

bool CollectionPackingChecker::isViolated() const noexcept {
  // Strictly greater, unlike canAdd: a content exactly at the maximum size is valid but cannot
  // grow.
  if (count_ > maxSize_) return true;
  for (const WeightLoad<long long>& w : intLoads_) {
    if (!fits(w.load, w.capacity)) return true;
  }
  // The zero products make a non-finite extreme weight fail the test.
  for (const WeightLoad<double>& w : floatLoads_) {
    if (!fits(w.load + 0 * w.minWeight, w.capacity + 0 * w.maxWeight)) return true;
  }
  for (const TypeCounter& c : typeCounters_) {
    if (c.distinctTypes() > c.limit) return true;
  }
  // A bound at the unset marker is not judged; an empty span (NaN bounds)
  // counts as broken.
  for (const OverlapSpan& span : spans_) {
    if (span.maxStart == packing_checker_detail::kUnsetBound || span.minEnd == packing_checker_detail::kUnsetBound) {
      continue;
    }
    if (!packing_checker_detail::longEnough(span.maxStart, span.minEnd, span.minLength)) return true;
  }
  return false;
}

// True when the size limit is reached or when even the lightest value would overload some
// function: load 8 and minimum weight 3 pass a capacity of 10. False is no promise that a given
// value fits, since heavier weights, types, spans and fixed values are left to canAdd.
bool CollectionPackingChecker::isFull() const noexcept {
  if (count_ >= maxSize_) return true;
  for (const WeightLoad<long long>& w : intLoads_) {
    if (!fits(addWeight(w.load, w.minWeight), w.capacity)) return true;
  }
  for (const WeightLoad<double>& w : floatLoads_) {
    // An infinite or NaN maximum weight turns `room` into NaN, the comparison below is then false,
    // and the function does not make the collection full.
    const double room = w.capacity + 0 * w.maxWeight;
    const double t = w.load + w.minWeight;
    if (room < t && !approxEqual(room, t, kTolerance)) return true;
  }
  return false;
}

// `values` must list the content that `other` was reset to or updated with. Limits that both
// checkers track are tested with the counters of `other`, those that only this one tracks with
// `values`, so a mismatch would mix two contents.
bool CollectionPackingChecker::canMerge(const CollectionPackingChecker& other,
                                        std::span<const std::uint32_t> values) const noexcept {
  if (other.count_ + count_ > maxSize_) return false;
  // Nothing to absorb: the loads stay as they are, like adding no value.
  if (values.empty() && other.count_ == 0) return true;
  // Absorbing a value excluded from this collection would break the fixed
  // values as surely as adding it.
  if (restricted_ && !context_->fixedFields().noValueExcluded(values, collection_)) return false;
  // The capacity is this collection's in both branches. Loads of 6 and 5 for a shared function
  // give 11 and fail against a capacity of 10.
  const auto test = [&](const auto& mine, const auto& theirs) {
    return walkLoads(
        mine, theirs,
        [&](std::size_t i, const auto& o) { return fits(addWeight(mine[i].load, o.load), mine[i].capacity); },
        [&](std::size_t i) { return values.empty() || fits(loadWith(mine[i], values), mine[i].capacity); });
  };
  if (!test(intLoads_, other.intLoads_) || !test(floatLoads_, other.floatLoads_)) return false;
  namespace d = packing_checker_detail;
  const bool typesFit = d::walkById(
      typeCounters_, other.typeCounters_, d::typeId,
      [](const TypeCounter& mine, const TypeCounter& theirs) {
        // Works on a copy, as the test must leave the counters alone. With a limit of 3, types {1,
        // 5} and {5, 7} merge into three and fit; a further type 8 would fail.
        std::unordered_map<double, int> counts = mine.typeCounts;
        for (const auto& [type, n] : theirs.typeCounts) {
          const auto [it, inserted] = counts.try_emplace(type, 0);
          // Under all different a type the other collection holds twice
          // breaks the limit as surely as one both hold.
          if (mine.allDifferent && (!inserted || n > 1)) return false;
          it->second += n;
          if (inserted && static_cast<double>(counts.size()) > mine.limit) return false;
        }
        return true;
      },
      [&](const TypeCounter& mine) { return values.empty() || d::typeAcceptsAll(mine, values); });
  if (!typesFit) return false;
  return d::walkById(
      spans_, other.spans_, d::spanId,
      [](const OverlapSpan& mine, const OverlapSpan& theirs) {
        if (theirs.empty()) return true;
        if (mine.empty()) {
          if (theirs.maxStart == d::kUnsetBound || theirs.minEnd == d::kUnsetBound) return true;
          return d::longEnough(theirs.maxStart, theirs.minEnd, theirs.minLength);
        }
        // The merged window is the overlap of the two: [2, 10] and [5, 12] give [5, 10], of length
        // 5.
        return d::longEnough(d::combineMax(mine.maxStart, theirs.maxStart), d::combineMin(mine.minEnd, theirs.minEnd),
                             mine.minLength);
      },
      [&](const OverlapSpan& mine) { return d::spanAcceptsAll(mine, values); });
}

// Takes over the content of `other` without testing it; canMerge gives the answer beforehand, with
// the same `values`. The callbacks return true throughout so that neither walk stops before the
// end.
void CollectionPackingChecker::merge(const CollectionPackingChecker& other,
                                     std::span<const std::uint32_t> values) noexcept {
  count_ += other.count_;
  const auto take = [&](auto& mine, const auto& theirs) {
    walkLoads(
        mine, theirs,
        [&](std::size_t i, const auto& o) {
          mine[i].load = addWeight(mine[i].load, o.load);
          return true;
        },
        [&](std::size_t i) {
          // `other` has no load for this function, so the weights of its values are added here.
          for (const std::uint32_t v : values) mine[i].load = addWeight(mine[i].load, (*mine[i].weights)[v]);
          return true;
        });
  };
  take(intLoads_, other.intLoads_);
  take(floatLoads_, other.floatLoads_);
  namespace d = packing_checker_detail;
  d::walkById(
      typeCounters_, other.typeCounters_, d::typeId,
      [](TypeCounter& mine, const TypeCounter& theirs) {
        for (const auto& [type, n] : theirs.typeCounts) mine.typeCounts[type] += n;
        return true;
      },
      [&](TypeCounter& mine) {
        for (const std::uint32_t v : values) d::countType(mine, v);
        return true;
      });
  d::walkById(
      spans_, other.spans_, d::spanId,
      [](OverlapSpan& mine, const OverlapSpan& theirs) {
        if (theirs.empty()) return true;
        // An empty span has to take the other's bounds directly, because combining with NaN would
        // give NaN and lose them.
        if (mine.empty()) {
          mine.maxStart = theirs.maxStart;
          mine.minEnd = theirs.minEnd;
        } else {
          mine.maxStart = d::combineMax(mine.maxStart, theirs.maxStart);
          mine.minEnd = d::combineMin(mine.minEnd, theirs.minEnd);
        }
        // The elements move over with the bounds, so that a later remove can recompute the window
        // over the merged content.
        mine.elements.insert(mine.elements.end(), theirs.elements.begin(), theirs.elements.end());
        return true;
      },
      [&](OverlapSpan& mine) {
        for (const std::uint32_t v : values) d::spanAdd(mine, v);
        return true;
      });
}

// Tells whether a size, weight, type or overlap limit concerns the collection, stopping at the
// first found. Fixed values are not consulted, so after false the checker may still refuse a value
// because of them.
bool hasPackingConstraints(NodeIndex collection, const CollectionVarFixedFields& fields) noexcept {
  const auto* descriptor = dynamic_cast<const NodeCollectionStructure*>(fields.kernel().structure(collection));
  if (descriptor != nullptr && descriptor->sizeLimited != 0) return true;
  const std::uint32_t position = fields.positionOf(collection);
  const PackingWeightRecords& records = fields.packingWeights();
  const auto holds = [&](const std::vector<std::vector<const PackingWeightFunction*>>& rows) {
    // A position beyond the rows means that no function was recorded for the collection.
    return position < rows.size() && !rows[position].empty();
  };
  if (holds(records.intFunctionsByCollection) || holds(records.floatFunctionsByCollection)) return true;
  if (fields.types != nullptr && position < fields.types->typesPerCollection.size()) {
    for (const TypeFixedFields* type : fields.types->typesPerCollection[position]) {
      if (type->constrains(collection)) return true;
    }
  }
  return fields.overlaps != nullptr && fields.overlaps->groupCountOf(collection) > 0;
}

}  // namespace vorlan
