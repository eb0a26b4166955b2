/*
 * Keeps a running element count and one load per weight function for a single collection, and
 * answers whether values can be added, or another checker's content absorbed, within the size
 * limit, the fixed values and the capacities. reset must run before anything else, as it binds the
 * checker to a structure and fills the loads. add, remove and merge update the state without
 * testing it, so a caller that wants the limits kept asks canAdd, canAddAll or canMerge first. The
 * loads point into the weight tables of the structure's fixed fields, so these must outlive the
 * checker's use. Both load vectors stay sorted by function ordinal, which merging relies on.
 */
#include "localsearch/collections/CollectionPackingChecker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/NumericHelpers.h"
#include "localsearch/collections/CollectionVarFixedFields.h"
#include "localsearch/collections/CollectionVarMoveStructure.h"
#include "localsearch/collections/PackingWeightFunctions.h"
#include "localsearch/kernel/Dag.h"
#include "localsearch/kernel/NodeListVar.h"
#include "localsearch/kernel/NodeSetVar.h"
#include "localsearch/kernel/NodeStructures.h"

namespace vorlan {

namespace {

// Applies to float loads only; integer loads are compared exactly.
constexpr double kTolerance = 1e-6;

// Calls fn(value) for each value of the collection's committed or tentative
// content (undefined list elements skipped).
template <class Fn>
void forEachValue(const Dag& dag, NodeIndex collection, bool committed, Fn&& fn) {
  // A set is scanned over its whole domain and a list over its length only, so the cost for a set
  // grows with the domain even when it has few members.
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
    // The NaN test has to come before the cast, since converting NaN to an integer is undefined.
    if (!std::isnan(x)) fn(static_cast<std::uint32_t>(x));
  }
}

// These overloads let the templates below serve both load types. The integer ones use helper
// functions instead of plain operators because some integer values encode undefined and the
// infinities.
long long addWeight(long long a, long long b) noexcept { return addIntValues(a, b); }
double addWeight(double a, double b) noexcept { return a + b; }
long long subWeight(long long a, long long b) noexcept { return subIntValues(a, b); }
double subWeight(double a, double b) noexcept { return a - b; }

// The second parameter is there only for its type, which selects the overload; the integer form
// saturates an infinite bound.
long long capacityOf(double upper, long long) noexcept { return toInt64Saturated(upper); }
double capacityOf(double upper, double) noexcept { return upper; }

// Undefined or infinite under the integer encoding.
bool isSpecialInt(long long x) noexcept {
  return x == kIntUndefined || x == kIntPlusInfinity || x == kIntMinusInfinity;
}

// Whether a load t stays within the capacity.
bool fits(long long t, long long capacity) noexcept {
  // An undefined load or capacity never fits, even if comparing the raw encodings would say so.
  return t != kIntUndefined && capacity != kIntUndefined && t <= capacity;
}
bool fits(double t, double capacity) noexcept { return capacity >= t || approxEqual(t, capacity, kTolerance); }

// The load plus the weights of `values`, summed in list order.
template <class T>
T loadWith(const WeightLoad<T>& w, std::span<const std::uint32_t> values) noexcept {
  // Reads the first value unconditionally, so values must not be empty; callers test that first.
  T sum = (*w.weights)[values[0]];
  for (std::size_t i = 1; i < values.size(); ++i) sum = addWeight(sum, (*w.weights)[values[i]]);
  return addWeight(sum, w.load);
}

// Compares addresses, not contents. A null result makes appendLoad leave the function out, so it
// limits nothing.
template <class T>
const PackingWeights<T>* tableOf(const std::vector<std::unique_ptr<PackingWeights<T>>>& tables,
                                 const PackingWeightFunction& function) noexcept {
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
  // The capacity is the upper bound of the node that holds this function's sum for the collection.
  // A negative index means there is no such node, and the capacity is infinite.
  const std::int64_t sum = function.sumNodeOf(collection);
  const double upper =
      sum >= 0 ? dag.kernel().maxBound[static_cast<NodeIndex>(sum)] : std::numeric_limits<double>::infinity();
  w.capacity = capacityOf(upper, T{});
  w.load = T{};
  // Starting empty leaves the load at zero; otherwise the weights of the committed or tentative
  // values are added up, as the mode says.
  if (mode != CollectionPackingChecker::kStartEmpty) {
    forEachValue(dag, collection, mode == CollectionPackingChecker::kStartCommitted,
                 [&](std::uint32_t v) { w.load = addWeight(w.load, table->weights[v]); });
  }
  loads.push_back(w);
}

template <class T>
void sortByOrdinal(std::vector<WeightLoad<T>>& loads) {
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
  // With ordinals 1, 4, 6 in mine and 2, 4 in theirs, 4 is matched while 1 and 6 are unmatched.
  // The index j never moves back, which is right only if both vectors are sorted. Functions that
  // only theirs holds are skipped without a call.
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

// Starts from the tentative content, which is what every mode other than empty and committed
// means.
void CollectionPackingChecker::reset(const CollectionVarMoveStructure& structure, NodeIndex collection) {
  reset(structure, collection, kStartFromContent);
}

void CollectionPackingChecker::reset(const CollectionVarMoveStructure& structure, NodeIndex collection, int mode) {
  context_ = &structure;
  collection_ = collection;
  const Dag& dag = structure.dag();
  const KernelDag& kernel = dag.kernel();
  const CollectionVarFixedFields& fixed = structure.fixedFields();
  // Remembered so that collections without fixed value entries skip the lookup in each later
  // query.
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
  // Sorted only after all functions are in, in the order walkLoads needs.
  sortByOrdinal(intLoads_);
  floatLoads_.clear();
  fixed.forEachFloatWeightFunction(
      collection,
      [&](const PackingWeightFunction& f) {
        appendLoad(floatLoads_, tableOf(records.floatWeights, f), f, dag, collection, mode);
      },
      level);
  sortByOrdinal(floatLoads_);

  // The limit starts at the number of values, and the count node's upper bound can only lower it.
  maxSize_ = fixed.valueCount(collection);
  const std::int32_t countNode = fixed.countNode(collection);
  if (countNode >= 0) {
    const double upper = std::floor(kernel.maxBound[static_cast<NodeIndex>(countNode)]);
    // The negated test also catches NaN, so a NaN or negative bound allows no element. A bound of
    // 3.7 was floored to 3 before.
    if (!(upper >= 0)) {
      maxSize_ = 0;
    } else if (upper < static_cast<double>(maxSize_)) {
      // The cast is reached only for bounds below the current limit, so an infinite bound is never
      // converted.
      maxSize_ = static_cast<std::int64_t>(upper);
    }
  }
  // The count uses the same mode as the loads, so that both describe the same content. A list's
  // length includes its undefined elements, although these add no weight.
  if (mode == kStartEmpty) {
    count_ = 0;
  } else if (kernel.isSet(collection)) {
    const auto& set = static_cast<const NodeSetVar&>(dag.handler(collection));
    count_ = mode == kStartCommitted ? set.committedCount() : set.tentativeCount();
  } else {
    const auto& list = static_cast<const NodeListVar&>(dag.handler(collection));
    count_ = mode == kStartCommitted ? list.committedLength() : list.tentativeLength();
  }
}

bool CollectionPackingChecker::excluded(std::uint32_t value) const noexcept {
  return restricted_ && !context_->fixedFields().valueNotForced(value, collection_);
}

void CollectionPackingChecker::add(std::uint32_t value) noexcept {
  ++count_;
  for (WeightLoad<long long>& w : intLoads_) w.load = addWeight(w.load, (*w.weights)[value]);
  for (WeightLoad<double>& w : floatLoads_) w.load = addWeight(w.load, (*w.weights)[value]);
}

// The value must have been counted before: its weight is subtracted without checking that it is in
// the content.
void CollectionPackingChecker::remove(std::uint32_t value) noexcept {
  --count_;
  for (WeightLoad<long long>& w : intLoads_) w.load = subWeight(w.load, (*w.weights)[value]);
  for (WeightLoad<double>& w : floatLoads_) w.load = subWeight(w.load, (*w.weights)[value]);
}

// Does not look up whether the value is already present. With load 7 and capacity 10, a weight of
// 3 still fits and a weight of 4 does not.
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
  return true;
}

// Tests the batch as a whole, not step by step: with load 9, capacity 10 and weights 3 and -2, the
// total of 10 fits although adding 3 alone would not. A value listed twice counts twice.
bool CollectionPackingChecker::canAddAll(std::span<const std::uint32_t> values) const noexcept {
  if (values.empty()) return true;
  if (count_ + static_cast<std::int64_t>(values.size()) > maxSize_) return false;
  if (restricted_ && !context_->fixedFields().noValueExcluded(values, collection_)) return false;
  for (const WeightLoad<long long>& w : intLoads_) {
    if (!fits(loadWith(w, values), w.capacity)) return false;
  }
  for (const WeightLoad<double>& w : floatLoads_) {
    if (!fits(loadWith(w, values), w.capacity)) return false;
  }
  return true;
}

// Gives 0 when everything fits, infinity when the size limit or a fixed value forbids the batch,
// and otherwise the summed excess over all functions. Load 8 plus weights 3 and 2 against capacity
// 10 gives 3; a second function 1.5 over its capacity makes it 4.5.
double CollectionPackingChecker::overloadWith(std::span<const std::uint32_t> values) const noexcept {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  if (values.empty()) return 0;
  if (count_ + static_cast<std::int64_t>(values.size()) > maxSize_) return kInfinity;
  if (restricted_ && !context_->fixedFields().noValueExcluded(values, collection_)) return kInfinity;
  double excess = 0;
  for (const WeightLoad<long long>& w : intLoads_) {
    const long long t = loadWith(w, values);
    if (fits(t, w.capacity)) continue;
    // The encoded special values would give a meaningless finite difference, so they are caught
    // before subtracting.
    if (isSpecialInt(t) || isSpecialInt(w.capacity)) return kInfinity;
    // Converted before subtracting, so that the difference cannot overflow an integer.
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

// Judges the present content alone: being exactly at the maximum size or at a capacity is no
// violation, while isFull already reports true at the maximum size.
bool CollectionPackingChecker::isViolated() const noexcept {
  if (count_ > maxSize_) return true;
  for (const WeightLoad<long long>& w : intLoads_) {
    if (!fits(w.load, w.capacity)) return true;
  }
  // The zero products make a non-finite extreme weight fail the test.
  for (const WeightLoad<double>& w : floatLoads_) {
    if (!fits(w.load + 0 * w.minWeight, w.capacity + 0 * w.maxWeight)) return true;
  }
  return false;
}

// Uses each function's minWeight in place of a real value: load 8 with minimum 3 exceeds capacity
// 10, so the collection is full. A false result does not promise that some value can be added,
// since fixed values are not consulted here.
bool CollectionPackingChecker::isFull() const noexcept {
  if (count_ >= maxSize_) return true;
  for (const WeightLoad<long long>& w : intLoads_) {
    if (!fits(addWeight(w.load, w.minWeight), w.capacity)) return true;
  }
  for (const WeightLoad<double>& w : floatLoads_) {
    // With an infinite maxWeight the zero product is NaN, and so is room. The comparison is then
    // false and this function does not report the collection as full, which is why the test is not
    // written with fits.
    const double room = w.capacity + 0 * w.maxWeight;
    const double t = w.load + w.minWeight;
    if (room < t && !approxEqual(room, t, kTolerance)) return true;
  }
  return false;
}

// The span values should list the content of other: functions both checkers hold use the load of
// other, while functions only this one holds sum the weights of values. The counts are added as
// they are, so a value present in both would count twice.
bool CollectionPackingChecker::canMerge(const CollectionPackingChecker& other,
                                        std::span<const std::uint32_t> values) const noexcept {
  if (other.count_ + count_ > maxSize_) return false;
  // Nothing to absorb: the loads stay as they are, like adding no value.
  if (values.empty() && other.count_ == 0) return true;
  // Absorbing a value excluded from this collection would break the fixed
  // values as surely as adding it.
  if (restricted_ && !context_->fixedFields().noValueExcluded(values, collection_)) return false;
  const auto test = [&](const auto& mine, const auto& theirs) {
    return walkLoads(
        mine, theirs,
        [&](std::size_t i, const auto& o) { return fits(addWeight(mine[i].load, o.load), mine[i].capacity); },
        [&](std::size_t i) { return values.empty() || fits(loadWith(mine[i], values), mine[i].capacity); });
  };
  return test(intLoads_, other.intLoads_) && test(floatLoads_, other.floatLoads_);
}

// Updates the loads along the same two paths as canMerge. Both callbacks return true so that the
// walk reaches every function; a function only other holds is dropped, as it puts no limit on this
// collection.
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
          for (const std::uint32_t v : values) mine[i].load = addWeight(mine[i].load, (*mine[i].weights)[v]);
          return true;
        });
  };
  take(intLoads_, other.intLoads_);
  take(floatLoads_, other.floatLoads_);
}

// A size limit in the descriptor is enough; otherwise at least one integer or float weight
// function must be recorded for the collection. Without a collection descriptor only the weight
// functions decide.
bool hasPackingConstraints(NodeIndex collection, const CollectionVarFixedFields& fields) noexcept {
  const auto* descriptor = dynamic_cast<const NodeCollectionStructure*>(fields.kernel().structure(collection));
  if (descriptor != nullptr && descriptor->sizeLimited != 0) return true;
  const std::uint32_t position = fields.positionOf(collection);
  const PackingWeightRecords& records = fields.packingWeights();
  const auto holds = [&](const std::vector<std::vector<const PackingWeightFunction*>>& rows) {
    // The rows may be fewer than the collections, so a position past the end means no functions.
    return position < rows.size() && !rows[position].empty();
  };
  return holds(records.intFunctionsByCollection) || holds(records.floatFunctionsByCollection);
}

}  // namespace vorlan
