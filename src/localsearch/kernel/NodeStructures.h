// The structure descriptors of the kernel model's node kinds (the base
// class and its protocol: NodeStructure.h).
//
// Built once from what the presolve learned about a node: the value range
// and membership bitset of a constant array, the step bounds and tree shape
// of a stock, the run-length form of a compact array, the domain of an
// interval, the size range and sure values of a list or set decision.
//
// Hashes fold values with combineHashWord (presolve/datasets/WordHasher.h),
// starting from 0; doubles hash by their bits with both zeros alike.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "localsearch/kernel/KernelDag.h"
#include "localsearch/kernel/NodeStructure.h"
#include "presolve/Interval.h"
#include "presolve/datasets/CompactArray.h"
#include "presolve/datasets/NativeDataSet.h"
#include "presolve/datasets/StructureDataSets.h"

namespace vorlan {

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

template <class T>
class NodeExternalStructure final : public NodeNativeFunctionStructure<T> {};
template <class T>
class NodeExternalArrayStructure final : public NodeNativeFunctionStructure<T> {};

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

}  // namespace vorlan
