// Packing weight functions: weighted sums fun_sum(collection, function)
// over list or set decisions, where the function gives every value a fixed
// non-negative weight and the kernel model bounds the sum, as in bin
// packing (a bin is a set, the weights of its items stay within its
// capacity).
//
// Detection groups the sums that use one function over one range of
// collections (a standalone collection, or the collection family of the
// partition, disjoint or cover node linking them) into one
// PackingWeightFunction, tabulates weights and capacities into typed
// tables (integer weights as long long, float weights as double), lists
// every function under the collections it contains and excludes from each
// collection the values heavier than its capacity. The records are held by
// CollectionVarFixedFields and never change after detection.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class Dag;

// One detected (function node, range node) pair and the sums over it.
struct PackingWeightFunction {
  const KernelDag* kernel = nullptr;
  // The function nodes whose sums were registered here; `firstFunction`
  // is the one the weights are computed from.
  std::unordered_set<NodeIndex> functions;
  NodeIndex firstFunction = ~NodeIndex{0};
  std::vector<NodeIndex> collections;                // in registration order
  std::unordered_map<NodeIndex, NodeIndex> sumNodes;  // collection -> its fun_sum node
  std::uint32_t valueCount = 0;                       // weights exist for values 0 .. valueCount - 1
  std::int32_t rangeNode = -1;
  std::int64_t ordinal = 0;  // creation rank over integer and float functions together

  // Registers the sum node `sum` of `collection` over `function`; a
  // collection met again keeps its first sum node.
  void addSumNode(NodeIndex sum, NodeIndex collection, NodeIndex function);
  bool contains(NodeIndex collection) const noexcept { return sumNodes.count(collection) != 0; }
  // The collection's sum node, -1 when it is not registered.
  std::int64_t sumNodeOf(NodeIndex collection) const noexcept;
};

// The weights and capacities of one function, typed.
template <class T>
struct PackingWeights {
  const PackingWeightFunction* function = nullptr;
  std::vector<T> weights;  // by value
  T minWeight = std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity()
                                                      : std::numeric_limits<T>::max();
  T maxWeight = std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity()
                                                      : -std::numeric_limits<T>::max();
  std::vector<T> capacities;      // by collection of the function, in its order
  std::vector<bool> constrained;  // the collection's sum carries a constraint
};

// What detection leaves in the collection structure record.
struct PackingWeightRecords {
  using Key = std::pair<NodeIndex, std::int32_t>;  // (function node, range node)

  std::vector<std::unique_ptr<PackingWeightFunction>> intFunctions;
  std::vector<std::unique_ptr<PackingWeightFunction>> floatFunctions;
  // By collection position: the functions that contain the collection.
  std::vector<std::vector<const PackingWeightFunction*>> intFunctionsByCollection;
  std::vector<std::vector<const PackingWeightFunction*>> floatFunctionsByCollection;
  std::map<Key, std::uint32_t> intFunctionIndex;
  std::map<Key, std::uint32_t> floatFunctionIndex;
  std::vector<std::unique_ptr<PackingWeights<long long>>> intWeights;
  std::vector<std::unique_ptr<PackingWeights<double>>> floatWeights;

  bool empty() const noexcept { return intFunctions.empty() && floatFunctions.empty(); }
};

// A double as a long long weight or capacity: NaN gives the smallest
// value, values at or above 2^63 the largest, at or below -2^63 its
// negation; others are truncated toward zero.
long long packingWeightToInt(double x) noexcept;

// Gives the record one empty weight-function row per collection decision
// and clears the key indexes: the state detection starts from, and all
// of it for a model without weighted sums.
void clearPackingWeightRows(CollectionVarFixedFields& fields);

// Whether the kernel model holds a fun_sum node (by its per-kind count):
// detection has nothing to find otherwise.
bool hasWeightedSums(const KernelDag& kernel) noexcept;

// Runs detection over the record's kernel model, evaluating the weight
// functions through `dag`; fills fields.packingWeights() and fixes the
// excluded values. Once, right after the record is built.
void detectPackingWeightFunctions(CollectionVarFixedFields& fields, Dag& dag);

}  // namespace vorlan
