// The used-collections objective: an objective sum that counts, over the
// collections of one family, those that are not empty (each operand one of
// gt(count(c), 0), neq(count(c), 0), geq(count(c), 1) or their mirrored
// forms lt(0, count(c)), neq(0, count(c)), leq(1, count(c))), as bin
// packing and vehicle routing models minimize the number of bins or routes
// in use. The record names the counted collections, the family holding
// them and how many of them can be empty at once given the capacities of
// the family's weight functions; the local search reads that bound when it
// tries to empty collections.
//
// Built by the set-up of the collection structure record, after the
// packing weight functions; read-only afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;

// The collection decision the operand tests for non-emptiness, -1 when the
// operand is none of the six forms (0 and 1 constant nodes of exactly that
// value, the count's operand a list or set decision).
std::int64_t usedCollectionOf(const KernelDag& kernel, NodeIndex operand) noexcept;

class UsedCollectionsObjective {
public:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};

  // Reads the sum node against the record (whose packing weight functions
  // are detected): the family stays kNone when the node is no objective,
  // counts no collection, or no collection family holds every counted
  // collection.
  UsedCollectionsObjective(const CollectionVarFixedFields& structure, NodeIndex sum);

  // maxEmpty: the number of counted collections, less one when the family
  // is under a partition or a cover and has no other child, then at most
  // what every weight function of the record leaves emptiable.
  void computeMaxEmpty();
  // How many counted collections a weight function lets be empty: 0 when
  // the function is not over this family's whole child list; else the
  // counted collections less the fewest of their largest capacities that,
  // with the capacities of the uncounted ones, hold the total weight.
  template <class T>
  std::uint32_t emptiableCollectionsBound(const KernelDag& kernel, const PackingWeights<T>& weights) const;

  const CollectionVarFixedFields* structure;
  std::uint32_t family = kNone;  // the collection_family node
  std::vector<NodeIndex> collections;  // counted, in operand order
  std::uint32_t maxEmpty = 0;
  std::uint32_t objective = kNone;  // position in the kernel model's objective list
};

}  // namespace vorlan
