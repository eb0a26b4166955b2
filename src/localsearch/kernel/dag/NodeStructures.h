// The structure descriptors of the kernel model's node kinds (the base
// class and its protocol: NodeStructure.h).
//
// Built once from what the presolve learned about a node: the value range
// and membership bitset of a constant array, the step bounds and tree shape
// of a stock, the run-length form of a compact array, the domain of an
// interval, the size range and sure values of a list or set decision, the
// argument range of a function read by a fun_distinct, the bounds of an
// intersection or union, the constants of the cumul kinds.
//
// Hashes fold values with combineHashWord (presolve/datasets/WordHasher.h),
// starting from 0; doubles hash by their bits with both zeros alike.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/kernel/dag/NodeStructure.h"
#include "presolve/Interval.h"
#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"

namespace vorlan {

class BArguments;
class BDoubleDynamicArray;
class BIntDynamicArray;
class Dag;

// Every interval-valued node.
class NodeIntervalStructure final : public NodeStructure {
public:
  static constexpr std::int32_t kAlwaysPresent = 0;
  static constexpr std::int32_t kAlwaysAbsent = 1;
  static constexpr std::int32_t kOptional = 2;

  void setDecisionSlot(std::int32_t slot) override { slot_ = slot; }
  std::int32_t decisionSlot() const override { return slot_; }
  // The six range ends, then the presence mode.
  std::uint64_t hash() const override;

  DoubleInterval start;
  DoubleInterval end;
  DoubleInterval length;
  std::int32_t presenceMode = kOptional;

private:
  std::int32_t slot_ = -1;
};

// const_array nodes. The bitset holds bit v - lo for every constant v; it
// is empty when no contains, intersection or union reads the array, when
// the bounds are empty or when the width is above the size limit.
class NodeConstArrayStructure final : public NodeStructure {
public:
  // Stores where the node's constants lie in the model's coefficient table;
  // they stay valid while that model lives.
  void bind(const KernelDag& kernel) override;
  // lo, hi, the bitset's words and bit count, the number of constants and
  // each constant.
  std::uint64_t hash() const override;

  std::span<const double> constants() const noexcept { return {constants_, nbConstants_}; }
  // v lies in the bitset (false when the bitset is empty or v outside it).
  bool containsMember(std::int64_t v) const noexcept;

  NodeIndex node = 0;
  std::int64_t lo = 0;
  std::int64_t hi = 0;
  KernelBitset members;

private:
  std::uint32_t nbConstants_ = 0;
  const double* constants_ = nullptr;
};

// stock nodes: the bounds of the stock level at each step, and the shape of
// the segment tree over the steps (2n - 1 nodes, leaves from firstLeaf).
class NodeStockStructure final : public NodeStructure {
public:
  // The tree shape of n steps: size 2n - 1, first leaf 2^ceil(log2 n) - 1
  // (0 when the tree has at most one node).
  static std::pair<std::int32_t, std::int32_t> treeShape(std::size_t nbSteps) noexcept;

  // Both vectors, the tree size and the first leaf.
  std::uint64_t hash() const override;

  std::vector<double> lowerBounds;
  std::vector<double> upperBounds;
  std::int32_t treeSize = 0;
  std::int32_t firstLeaf = 0;
};

// List and set decisions: the domain 0 .. domainSize - 1, the size range
// ([1, -1] when empty), the values the decision surely holds and surely
// lacks, and what bind works out.
class NodeCollectionStructure : public NodeStructure {
public:
  void setDecisionSlot(std::int32_t slot) override { slot_ = slot; }
  std::int32_t decisionSlot() const override { return slot_; }
  // countNode is the first count among the node's parents (-1 when none).
  // sizeLimited stays 1 only when that count is an objective and the size
  // range cannot reach the number of values left once the forbidden ones
  // are taken out, nor, for a collection family over the decision whose
  // values occur at most once, the part of the family's minimum total
  // size the others must leave to it.
  void bind(const KernelDag& kernel) override;
  // domainSize, minSize, maxSize, both value lists.
  std::uint64_t hash() const override;

  NodeIndex node = 0;
  std::uint32_t domainSize = 0;
  std::int32_t countNode = -1;
  std::int64_t minSize = 1;
  std::int64_t maxSize = -1;
  std::uint8_t sizeLimited = 1;
  std::vector<std::int64_t> neededValues;
  std::vector<std::int64_t> forbiddenValues;

private:
  std::int32_t slot_ = -1;
};

class NodeListStructure final : public NodeCollectionStructure {};
class NodeSetStructure final : public NodeCollectionStructure {};

// collection_family nodes: the number of values, how often a value may
// occur over the members, and the sum of the members' least sizes.
class NodeCollectionFamilyStructure final : public NodeStructure {
public:
  // nbValues, the occurrence range, minTotalSize.
  std::uint64_t hash() const override;

  NodeIndex node = 0;
  std::uint32_t nbValues = 0;
  DoubleInterval globalOccurrence;
  std::int32_t minTotalSize = 0;
};

// compact_array nodes in doubles: runs of (start, value) closed by a pair
// whose start is the array length, one prefix sum per pair starting at 0,
// and the range of the run values ([1, -1] when none; NaN left out).
class NodeCompactArrayStructure final : public NodeStructure {
public:
  struct Run {
    std::int64_t start = 0;
    double value = 0;
    friend bool operator==(const Run&, const Run&) = default;
  };

  // From the runs of an integer array, its closing pair included: values
  // are read in the integer value space (the reserved codes become NaN and
  // the infinities) and a run equal to the previous one extends it.
  static std::unique_ptr<NodeCompactArrayStructure> fromIntegerRuns(std::span<const CompactRun<std::int64_t>> runs);
  // The runs, prefix sums and range of a double array as they are.
  static std::unique_ptr<NodeCompactArrayStructure> fromDoubleArray(const CompactArray<double>& array);

  // The number of runs without the closing pair, then each run's start and
  // value, as the compact arrays of the presolve hash.
  std::uint64_t hash() const override;

  std::vector<Run> runs;
  std::vector<double> prefixSums;
  DoubleInterval range;
};

// external and array external nodes: a copy of the node's native data set
// (the model's function, its value range, whether it may fail). T is
// std::int64_t for integer functions, double otherwise. Their decision
// slot reads 0.
template <class T>
class NodeNativeFunctionStructure : public NodeStructure {
public:
  using Bounds = CompactBounds<T>;

  std::int32_t decisionSlot() const override { return 0; }
  // The function's address, both range ends, the flag.
  std::uint64_t hash() const override;

  const BFunctionData* function = nullptr;
  Bounds range = Bounds::empty();
  bool failable = true;
};

// The checked evaluations of the function (defined with the external-call
// handlers): a result that is undefined (NaN, the undefined integer) while
// the function is not failable throws BuilderError "External function
// returned NaN when it wasn't allowed."; a defined result outside the
// range, or any defined result when the range is empty, throws BuilderError
// "External function returned a value that wasn't within its bounds.". An
// InterruptionError of the host function passes through.
template <class T>
class NodeExternalStructure final : public NodeNativeFunctionStructure<T> {
public:
  T evaluateChecked(const BArguments& arguments) const;
};
template <class T>
class NodeExternalArrayStructure final : public NodeNativeFunctionStructure<T> {
public:
  using Result = std::conditional_t<std::is_same_v<T, double>, BDoubleDynamicArray, BIntDynamicArray>;
  // Fills the empty `result`, then checks its elements in index order.
  void evaluateArrayChecked(const BArguments& arguments, Result& result) const;
};

extern template class NodeNativeFunctionStructure<std::int64_t>;
extern template class NodeNativeFunctionStructure<double>;

// fun_cumulative nodes: a copy of the node's data set and the start of
// every run of its profile (the closing pair left out).
class NodeFunCumulativeStructure final : public NodeStructure {
public:
  explicit NodeFunCumulativeStructure(const CumulativeDataSet& source);
  // The data set's hash.
  std::uint64_t hash() const override { return data.hash(); }

  CumulativeDataSet data;
  std::vector<std::int64_t> runStarts;
};

// fun_state nodes: a copy of the node's data set.
class NodeFunStateStructure final : public NodeStructure {
public:
  explicit NodeFunStateStructure(const StateDataSet& source) : data(source) {}
  // The data set's hash.
  std::uint64_t hash() const override { return data.hash(); }

  StateDataSet data;
};

// function nodes applied by a fun_distinct: the integer arguments the
// function can receive ([1, -1] when none), and the table of its values
// over them, empty until the search fills it: valueRanks[i - lo] is the
// rank of f(i) in sortedValues (rank 0, NaN, for an undefined value),
// rankOfValue the rank of each defined value (+0 and -0 one key).
class NodeFunctionStructure final : public NodeStructure {
public:
  NodeFunctionStructure();
  // lo, hi, each rank, each sorted value, the filled flag.
  std::uint64_t hash() const override;
  // Empties the table (capacity kept); the filled flag stays.
  void bind(const KernelDag& kernel) override;
  // Tabulates the function node `node` of `dag` over [lo, hi], replacing
  // any former table, and sets the filled flag: f(i) is evaluated with i
  // as an integer argument, the defined values ranked ascending from 1
  // (equal values, both zeros alike, share a rank). Exceptions of the
  // evaluation propagate. Defined with the function handlers.
  void fill(Dag& dag, NodeIndex node);

  std::int64_t lo = 1;
  std::int64_t hi = -1;
  std::vector<std::uint32_t> valueRanks;
  std::vector<double> sortedValues;
  std::unordered_map<double, std::uint32_t> rankOfValue;
  std::uint8_t tableFilled = 0;
};

// Fills the table of every function node of the Dag's model whose
// descriptor is a NodeFunctionStructure not filled yet. The descriptors
// are shared by the contexts over the model: the first context set up
// fills them, before any search runs.
void fillFunctionTables(Dag& dag);

// intersection and union nodes: their bounds recomputed from the operands
// alone ([1, -1] when empty).
class NodeBoundStructure final : public NodeStructure {
public:
  // Whether the bounds are empty (NaN included); when not, both ends.
  std::uint64_t hash() const override;

  double lower = 1;
  double upper = -1;
};

// The cumul kinds: the heights of the items (one per item, or one for
// all), the number of items and of weight children (0 none, 1 one shared,
// else one per item), then what each kind adds.
class NodeCumulStructure : public NodeStructure {
public:
  // The coefficients' hash, nbItems, nbWeightChildren, hashDetails().
  std::uint64_t hash() const final;
  // The part of the hash that the derived class adds.
  virtual std::uint64_t hashDetails() const = 0;

  std::vector<double> coefficients;
  std::int64_t nbItems = 0;
  std::int64_t nbWeightChildren = 0;

protected:
  NodeCumulStructure(const std::vector<double>& heights, std::int64_t items, std::int64_t weightChildren)
      : coefficients(heights), nbItems(items), nbWeightChildren(weightChildren) {}
};

// int_cumul nodes: each item spans [start + startOffset, end + endOffset)
// (a single offset applies to every item).
class NodeIntCumulStructure final : public NodeCumulStructure {
public:
  explicit NodeIntCumulStructure(const IntCumulDataSet& source);
  // The start offsets' hash, then the end offsets'.
  std::uint64_t hashDetails() const override;

  std::vector<double> startOffsets;
  std::vector<double> endOffsets;
};

// interval_cumul nodes: the node kind whose rule an absent item follows
// (contains: it counts nowhere).
class NodeIntervalCumulStructure final : public NodeCumulStructure {
public:
  explicit NodeIntervalCumulStructure(const IntervalCumulDataSet& source);
  // absentRule.
  std::uint64_t hashDetails() const override;

  std::uint8_t absentRule = 0;
};

// step_cumul nodes: how each item's date is read (1 the scalar date child,
// start the interval's start, otherwise its end), the offset added to it,
// and whether the item counts up to its date (bit set) or from it on.
class NodeStepCumulStructure final : public NodeCumulStructure {
public:
  explicit NodeStepCumulStructure(const StepCumulDataSet& source);
  // The hashes of dateKinds, dateOffsets and the direction bits.
  std::uint64_t hashDetails() const override;

  std::vector<std::uint8_t> dateKinds;
  std::vector<double> dateOffsets;
  std::vector<bool> directions;
};

}  // namespace vorlan
