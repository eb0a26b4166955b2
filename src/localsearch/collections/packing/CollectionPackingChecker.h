// Whether values can still be added to one collection decision (a set or a
// list) while a caller builds or edits its content. The checker mirrors what
// its caller says it adds, removes or merges; it never changes the solution.
//
// The limits checked:
// - the collection's maximum size: the upper bound of its count node, and
//   never more than its value count;
// - the values excluded from it by the fixed values of the collection
//   structure record;
// - the capacity of every packing weight function over the collection at
//   the optimized priority level: the weights of the counted values (taken
//   from the function's weight table) stay within the upper bound of the
//   collection's weight-sum node in the kernel model.
// Integer weights and capacities use the value space's codes (INT64_MIN
// undefined, INT64_MAX +infinity); an undefined capacity or load rejects
// everything. Float comparisons accept a sum within the 1e-6 tolerance of
// the capacity.
//
// - the types of the elements (TypeFixedFields records binding for the
//   collection): no more distinct types than the record's upper bound and,
//   under all different, no type twice;
// - the common window of the elements (OverlapFixedFields groups of the
//   collection): the smallest end minus the largest start of the counted
//   elements stays at least the group's min overlap (within the 1e-6
//   tolerance).
//
// A plain value type (callers keep one per collection in vectors). Use:
// reset, then interleave add, remove, merge and the questions; remove and
// merge take only what the caller counted. Not shared between threads.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <unordered_map>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;
class OverlapGroup;
class TypeFixedFields;
struct PackingWeightFunction;

// The running load of one weight function over the collection.
template <class T>
struct WeightLoad {
  const PackingWeightFunction* function = nullptr;
  const std::vector<T>* weights = nullptr;  // by value
  T capacity{};
  T load{};
  T minWeight{};
  T maxWeight{};
};

// The distinct types of the counted values under one type record.
struct TypeCounter {
  const TypeFixedFields* types = nullptr;
  std::unordered_map<double, int> typeCounts;  // type -> number of counted values
  double limit = 0;                            // upper bound on distinct types
  bool allDifferent = false;

  double typeOf(std::uint32_t value) const noexcept;
  double distinctTypes() const noexcept { return static_cast<double>(typeCounts.size()); }
};

// The common window of the counted values under one overlap group: the
// largest start and the smallest end, NaN while nothing is counted.
struct OverlapSpan {
  const Dag* dag = nullptr;
  const OverlapGroup* overlap = nullptr;
  std::vector<std::uint32_t> elements;  // counted values, in no order
  NodeIndex collection = ~NodeIndex{0};
  double maxStart = std::numeric_limits<double>::quiet_NaN();
  double minEnd = std::numeric_limits<double>::quiet_NaN();
  double minLength = 0;

  double startOf(std::uint32_t value) const noexcept;
  double endOf(std::uint32_t value) const noexcept;
  bool empty() const noexcept;
};

class CollectionPackingChecker {
public:
  // Start modes of reset: counting nothing, the committed content, or the
  // tentative content (of a set or a list).
  static constexpr int kStartEmpty = 0;
  static constexpr int kStartCommitted = 1;
  static constexpr int kStartFromContent = 2;

  // reset with kStartFromContent.
  void reset(const CollectionVarMoveStructure& structure, NodeIndex collection);
  // Rebuilds every total for the collection in the given start mode.
  void reset(const CollectionVarMoveStructure& structure, NodeIndex collection, int mode);

  void add(std::uint32_t value) noexcept;
  // Uncounts a value counted before.
  void remove(std::uint32_t value) noexcept;
  // Whether one more value keeps every limit.
  bool canAdd(std::uint32_t value) const noexcept;
  // Whether all the values together keep every limit (true for none).
  bool canAddAll(std::span<const std::uint32_t> values) const noexcept;
  // How far the counted content plus `values` would pass the weight
  // capacities: the sum over the weight functions of the excess of the
  // load over the capacity, 0 when every load fits (and for no values).
  // +infinity when the values pass the maximum size, one of them is
  // excluded, or a load or capacity is undefined or infinite.
  double overloadWith(std::span<const std::uint32_t> values) const noexcept;
  // Whether the counted content already breaks a limit.
  bool isViolated() const noexcept;
  // Whether even the lightest value can no longer be added.
  bool isFull() const noexcept;
  // Whether this collection can absorb the other one (counted by `other`,
  // holding `values`).
  bool canMerge(const CollectionPackingChecker& other, std::span<const std::uint32_t> values) const noexcept;
  // Takes in the other collection's totals.
  void merge(const CollectionPackingChecker& other, std::span<const std::uint32_t> values) noexcept;

  NodeIndex collection() const noexcept { return collection_; }
  // The number of counted values and the maximum size.
  std::uint64_t size() const noexcept { return static_cast<std::uint64_t>(count_); }
  std::uint64_t capacity() const noexcept { return static_cast<std::uint64_t>(maxSize_); }
  const std::vector<WeightLoad<long long>>& intLoads() const noexcept { return intLoads_; }
  const std::vector<WeightLoad<double>>& floatLoads() const noexcept { return floatLoads_; }
  // One counter per binding type record, by record id.
  const std::vector<TypeCounter>& typeCounters() const noexcept { return typeCounters_; }
  // One span per overlap group of the collection, by group id.
  const std::vector<OverlapSpan>& spans() const noexcept { return spans_; }

private:
  bool excluded(std::uint32_t value) const noexcept;
  void resetTypes(const Dag& dag, int mode);
  void resetSpans(const Dag& dag, int mode);

  const CollectionVarMoveStructure* context_ = nullptr;
  NodeIndex collection_ = ~NodeIndex{0};
  std::int64_t maxSize_ = 0;
  std::int64_t count_ = 0;
  bool restricted_ = false;
  std::vector<WeightLoad<long long>> intLoads_;  // by function ordinal
  std::vector<WeightLoad<double>> floatLoads_;   // by function ordinal
  std::vector<TypeCounter> typeCounters_;        // by type record id
  std::vector<OverlapSpan> spans_;               // by overlap group id
};

// Whether a checker of the collection would have a limit of its own to
// check beyond the value count: the collection's descriptor marks its size
// as limited, a packing weight function ranges over it, a type record
// binds it or an overlap group holds it.
bool hasPackingConstraints(NodeIndex collection, const CollectionVarFixedFields& fields) noexcept;

}  // namespace vorlan
