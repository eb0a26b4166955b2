// The working structures through which the local search changes a
// precedence-packing family (PrecedencePackingFixedFields.h).
//
// PrecedencePacking empties a window of consecutive collections of the
// family and refills them in an order that respects the precedences: the
// Simple repack. Elements become ready when every predecessor among the
// elements being placed (successors when filling right to left) is
// placed; each collection in turn takes ready elements, at most 10
// examined per insertion from a random start, until none of them fits its
// packing limits. initialize fills the whole family from a set of
// unplaced elements the same way.
//
// PrecedencePackingWithAllocationCosts serves a family with allocation
// costs. Its TopoSort repacks take blocks out (the whole window, or one
// free block of the window with all its ancestors in the move's
// direction) and put them back one by one in a topological order sorted by
// a priority per block (drawn among the attributed values, the costs, the
// degrees, the levels of an acyclic family and the critical-multiplier
// values), each block in the first position, scanning in the move's
// direction, that its placed neighbours and the packing limits allow. Its
// initialization decides which blocks are worth placing, by the
// critical-multiplier relaxation of the scheduling problem the family
// states (CriticalMultiplier.h) or by the sign of the costs, then places
// every block the same way; unworthy blocks go to the dummy collection.
//
// One structure per family and collection move structure (one per task);
// bound to its family for its whole life. Failures are results: blocks
// already moved stay where the operation left them, and the caller rolls
// the transaction back.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarMoveStructure;
class HeuristicPulsar;

namespace CMA {
class CriticalMultiplierAlgorithm;
}

class PrecedencePacking {
public:
  PrecedencePacking(CollectionVarMoveStructure& structure, const PrecedencePackingFixedFields& fixedFields);
  virtual ~PrecedencePacking();
  PrecedencePacking(const PrecedencePacking&) = delete;
  PrecedencePacking& operator=(const PrecedencePacking&) = delete;

  // Binds the structure to a family of the fixed fields; std::out_of_range
  // ("invalid map<K, T> key") for a node that is not one.
  virtual void bindFamily(std::uint32_t familyNode);
  // Places the active items of `elements` (taken out of it as they are
  // placed) into the family, first collection first.
  virtual void initialize(HeuristicPulsar* pulsar, IndexedPermutation& elements);
  // The Simple repack of the window [first, last]: always true. The
  // topological flags are read by the allocation-cost structure only.
  virtual bool reassign(std::uint32_t first, std::uint32_t last, bool rightToLeft, bool topoSort, bool all);

  // The window of `width` around the collection: [i - width / 2, i +
  // width / 2] cut to the family, (-1, -1) when the collection is not in it.
  std::pair<std::int64_t, std::int64_t> windowAround(NodeIndex collection, std::uint32_t width) const;

  std::uint32_t familyNode() const noexcept { return familyNode_; }
  std::uint32_t blockCount() const noexcept { return n_; }
  std::uint32_t collectionCount() const noexcept { return T_; }
  NodeIndex collectionAt(std::uint32_t position) const noexcept { return collections_[position]; }
  const std::vector<NodeIndex>& collections() const noexcept { return collections_; }
  const std::vector<std::vector<std::uint32_t>>& required() const noexcept { return required_; }
  bool isFreeBlock(std::uint32_t block) const noexcept { return free_[block] != 0; }

protected:
  void computeRequiredElements();
  // Marks removed every element of the collection at `position` and empties it.
  void emptyCollection(std::uint32_t position);
  // candidate(e): whether e is to be placed by this refill.
  template <class Candidate>
  void refill(std::uint32_t first, std::uint32_t last, Candidate candidate, bool rightToLeft,
              IndexedPermutation* elements);
  bool addToCollection(NodeIndex collection, std::uint32_t e);
  bool removeFromCollection(NodeIndex collection, std::uint32_t e);
  template <class F>
  void forEachMember(NodeIndex collection, F&& f) const;

  CollectionVarMoveStructure& structure_;
  const PrecedencePackingFixedFields& fixedFields_;
  const KernelDag& kernel_;
  RandomGenerator& rng_;
  std::uint32_t familyNode_ = 0xFFFFFFFFu;
  const PrecedencePackingFamily* family_ = nullptr;
  CollectionPackingChecker checker_;
  std::uint32_t n_ = 0;
  std::uint32_t T_ = 0;
  std::vector<NodeIndex> collections_;
  std::vector<char> removed_;
  std::vector<std::int32_t> pending_;
  std::vector<std::vector<std::uint32_t>> required_;
  std::vector<char> free_;
  IndexedPermutation ready_;
};

class PrecedencePackingWithAllocationCosts final : public PrecedencePacking {
public:
  PrecedencePackingWithAllocationCosts(CollectionVarMoveStructure& structure,
                                       const PrecedencePackingFixedFields& fixedFields);
  ~PrecedencePackingWithAllocationCosts() override;

  void bindFamily(std::uint32_t familyNode) override;
  void initialize(HeuristicPulsar* pulsar, IndexedPermutation& elements) override;
  bool reassign(std::uint32_t first, std::uint32_t last, bool rightToLeft, bool topoSort, bool all) override;

  // The critical-multiplier run: true when cmaPriorities holds a new result
  // (it may fill excluded meanwhile).
  bool runCriticalMultiplier(HeuristicPulsar* pulsar);

  const std::vector<char>& excluded() const noexcept { return excluded_; }
  const std::vector<double>& cmaPriorities() const noexcept { return cmaPriorities_; }
  std::size_t priorityVectorCount() const noexcept { return priorityVectors_.size(); }
  const std::vector<std::int32_t>& allocation() const noexcept { return allocation_; }
  bool ascendingKey() const noexcept { return ascendingKey_; }
  // Sets the priority (tests).
  void usePriority(const std::vector<double>& priority) { priority_ = &priority; }
  // The topological order of the blocks that are removed and not parked
  // (left in order()).
  void topologicalOrder(bool rightToLeft);
  // The removed blocks left out of the placement: the excluded ones of a
  // family that is not a strict partition, except, when a dummy set takes
  // them, those a real period must hold to keep the precedences (an
  // excluded block with a successor placed, or to be placed, in a real
  // period, and its excluded ancestors).
  void parkExcludedBlocks();
  const std::vector<std::uint32_t>& order() const noexcept { return order_; }
  // Marks the blocks to place (tests and the operations below).
  void markRemoved(std::uint32_t block, bool removed) {
    if (removed_.size() != n_) removed_.assign(n_, 0);
    removed_[block] = removed ? 1 : 0;
  }

private:
  struct Problem;
  class Callback;

  std::int64_t pickCandidate(std::uint32_t first, std::uint32_t last);
  std::pair<std::uint32_t, std::uint32_t> removeWithAncestors(std::uint32_t block, bool rightToLeft);
  bool topoSortPlace(std::uint32_t first, std::uint32_t last, bool rightToLeft, IndexedPermutation* elements);
  bool placeRequired(IndexedPermutation* elements);
  void selectByCostSign();
  // (lo, hi, ok).
  struct Range {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
    bool ok = false;
  };
  Range feasibleRange(std::uint32_t block, std::uint32_t first, std::uint32_t last, bool rightToLeft) const;
  bool tryPlace(std::uint32_t block, std::uint32_t position, IndexedPermutation* elements);
  bool sortsAscending(bool rightToLeft) const noexcept { return ascendingKey_ == !rightToLeft; }
  void sortBlocks(std::vector<std::uint32_t>& blocks, bool rightToLeft) const;
  void mergeReady(bool rightToLeft);
  bool solveRelaxation(CMA::CriticalMultiplierAlgorithm& solver, Callback& callback);
  bool solveOneResource(CMA::CriticalMultiplierAlgorithm& solver, std::uint32_t r, Callback& callback,
                        std::size_t nbResources, std::size_t nbPeriods);
  bool solveAllResources(CMA::CriticalMultiplierAlgorithm& solver, Callback& callback, std::size_t nbResources,
                         std::size_t nbPeriods);

  bool maximize_ = false;
  bool disjoint_ = false;
  bool ascendingKey_ = false;
  std::int32_t dummySet_ = -1;
  std::int64_t dummyCollection_ = -1;
  std::vector<CollectionPackingChecker> checkers_;
  std::vector<char> excluded_;
  std::vector<char> parked_;
  std::vector<double> cmaPriorities_;
  const std::vector<double>* priority_ = nullptr;
  std::vector<const std::vector<double>*> priorityVectors_;
  std::vector<std::int32_t> allocation_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> readyList_;
  std::vector<std::uint32_t> newlyReady_;
};

// "CriticalMultiplier algorithm is launched with N blocks, T time
// period(s), and R resource(s)" on the "ls" channel from verbosity 2.
void logCriticalMultiplierLaunch(std::size_t blocks, std::size_t periods, std::size_t resources);

}  // namespace vorlan
