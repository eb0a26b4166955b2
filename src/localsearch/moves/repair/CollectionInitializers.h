// First contents for the collection decisions (sets and lists) that a
// distribution constraint ties together: a partition, disjoint or cover
// constraint whose first child is an array of collections C0 .. Ck-1 over
// one value domain 0 .. n-1.
//
// A DistributionInitializer fills the collections of one such constraint;
// AllDistributionInitializer makes it an Initializer of the search loop,
// which runs it over every hard distribution constraint of the optimized
// priority levels that still needs it. Three initializers exist:
// - InitCollectionRepartition deals the free values out round-robin over
//   the collections (over a budgeted number of lists);
// - InitCollectionClusteringDistance picks one centre value per collection
//   from a sample (greedy p-median) and gives each value to the open
//   collection of nearest centre, over a distance matrix of the array;
// - InitCollectionPrecedencePacking hands the free values to the
//   precedence-packing structure of the array, which places them itself.
//
// Every choice is written into the context as a tentative change of the
// transaction the search loop pushed for the initializer; the draws come
// from the move structure's generator. A value that cannot be placed stays
// free for the moves.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/repair/Initializer.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;

// The distance from value x to value y of a collection array's domain,
// row-major over `dimension` values: distances[x * dimension + y].
struct CollectionDistanceMatrix {
  NodeIndex array = 0;
  std::uint32_t dimension = 0;
  std::vector<double> distances;

  double at(std::uint32_t x, std::uint32_t y) const noexcept {
    return distances[static_cast<std::size_t>(x) * dimension + y];
  }
};

// The distance matrices found for collection arrays, at most one used per
// array (the first listed).
struct CollectionDistanceData {
  std::vector<CollectionDistanceMatrix> matrices;

  // The first matrix of `array`, null when none.
  const CollectionDistanceMatrix* find(NodeIndex array) const noexcept;
};

// The initializer of one distribution constraint. The move structure and
// its generator are borrowed and must outlive it.
class DistributionInitializer {
public:
  explicit DistributionInitializer(CollectionVarMoveStructure& structure);
  virtual ~DistributionInitializer() = default;
  DistributionInitializer(const DistributionInitializer&) = delete;
  DistributionInitializer& operator=(const DistributionInitializer&) = delete;

  // Whether the model has anything for this initializer.
  virtual bool isApplicable(const CollectionVarMoveStructure& structure) const = 0;
  // Whether it can fill this constraint (a kernel node id).
  virtual bool acceptsConstraint(NodeIndex node) const = 0;
  // By default: the constraint's committed value is exactly 0.0.
  virtual bool needsInitialization(NodeIndex node) const;
  virtual bool acceptsInitialSolution() const = 0;
  // Fills the collections of the constraint; true when it did something.
  virtual bool initialize(HeuristicPulsar* pulsar, NodeIndex node) = 0;

  CollectionVarMoveStructure& structure() const noexcept { return *structure_; }
  RandomGenerator& random() const noexcept { return *random_; }

protected:
  Dag& dag() const noexcept;
  const KernelDag& kernel() const noexcept;
  const CollectionVarFixedFields& fixedFields() const noexcept;

  // The collections of the constraint's array (its first child's children).
  std::span<const NodeIndex> collectionsOf(NodeIndex constraint) const noexcept;
  // The size n of the array's common value domain (0 when it has no
  // collection).
  std::uint32_t valueCountOf(NodeIndex array) const noexcept;
  // The candidate values that go with v into `collection`: the members of
  // v's group there that are still free (every member when `cover`), or v
  // alone when v has no group. Overwrites `out`.
  void candidateValues(NodeIndex collection, std::uint32_t value, bool cover, const IndexedPermutation& free,
                       std::vector<std::uint32_t>& out) const;
  // Adds v to the collection (a set or list edit) and takes it out of the
  // free values; false when the collection already held it (a cover's
  // group member).
  bool addToCollection(NodeIndex collection, std::uint32_t value, IndexedPermutation& free);
  // True when the record has exclusions listing for v (over every
  // collection or for this one) a value the collection holds.
  bool excludedBy(NodeIndex collection, std::uint32_t value) const;

  // Partition, disjoint or cover.
  bool isDistributionKind(NodeIndex node) const noexcept;
  // At least one collection decision and one distribution constraint.
  bool hasCollectionsAndConstraints() const noexcept;

private:
  CollectionVarMoveStructure* structure_;
  RandomGenerator* random_;
};

// Runs its distribution initializer (owned) over every distribution
// constraint, in category order, that it accepts, whose priority level is
// at most the optimized one, that needs initialization and whose lower
// bound is exactly 1 (a hard constraint). The constraints filled later see
// what the earlier ones placed.
class AllDistributionInitializer final : public Initializer {
public:
  AllDistributionInitializer(std::string name, CollectionVarMoveStructure& structure,
                             std::unique_ptr<DistributionInitializer> initializer);

  // True when any initialize call returned true. An interruption raised
  // through the pulsar propagates.
  bool apply(HeuristicPulsar* pulsar) override;
  bool acceptsInitialSolution() const override { return initializer_->acceptsInitialSolution(); }

  const DistributionInitializer& distribution() const noexcept { return *initializer_; }

private:
  CollectionVarMoveStructure* structure_;
  std::unique_ptr<DistributionInitializer> initializer_;
};

// Round-robin deal of the free values after the forced values are placed.
// Sets use every collection; lists use m = maxValues / n of them (at least
// one) when k * n exceeds the budget. A collection refuses a value when its
// size bound is reached, when the value is fixed out of it, or when an
// exclusion ties the value to one the collection holds, or when its weight
// would pass a capacity of a packing weight function. A value no used
// collection accepts within the weight capacities goes, in a partition or
// cover, to the collection it overloads least among those whose size bound
// and exclusions accept it: the search moves relocate values between the
// collections of a partition but never put a free value into one, so a
// value left out would keep the partition violated for good, while a
// capacity passed is repaired by relocations (and round-robin dealing can
// leave every bin too full for a heavy value where a packing exists). A
// value refused by those too stops the deal of a partition or cover (the
// rest stay free) and is skipped in a disjoint.
class InitCollectionRepartition final : public DistributionInitializer {
public:
  InitCollectionRepartition(CollectionVarMoveStructure& structure, std::int32_t maxValues)
      : DistributionInitializer(structure), maxValues_(maxValues) {}

  bool isApplicable(const CollectionVarMoveStructure& structure) const override;
  bool acceptsConstraint(NodeIndex node) const override { return isDistributionKind(node); }
  bool acceptsInitialSolution() const override { return true; }
  // Always true.
  bool initialize(HeuristicPulsar* pulsar, NodeIndex node) override;

  // The number of collections the deal uses for k collections over n
  // values (the first one a set when `sets`).
  static std::uint32_t usedCollections(bool sets, std::uint64_t k, std::uint64_t n, std::int32_t maxValues) noexcept;

private:
  // Puts v (with its group) into the used collection that its weight
  // overloads least, the first from `cursor` on ties, skipping the ones
  // whose size bound or exclusions refuse it; false when all of them do.
  bool placeOverCapacity(std::span<const NodeIndex> used, std::vector<CollectionPackingChecker>& checkers,
                         std::uint32_t v, bool cover, std::uint32_t cursor, IndexedPermutation& free);

  std::int32_t maxValues_;
};

// Hands the free values to the precedence-packing structure of the array,
// which places them itself; false, changing nothing, when the array has no
// such structure.
class InitCollectionPrecedencePacking final : public DistributionInitializer {
public:
  explicit InitCollectionPrecedencePacking(CollectionVarMoveStructure& structure)
      : DistributionInitializer(structure) {}

  // Only when the move structure has a precedence-packing family (and some
  // collections and distribution constraints): otherwise it would have
  // nothing to fill.
  bool isApplicable(const CollectionVarMoveStructure& structure) const override;
  bool acceptsConstraint(NodeIndex node) const override { return isDistributionKind(node); }
  // Also refills a satisfied disjoint constraint.
  bool needsInitialization(NodeIndex node) const override;
  bool acceptsInitialSolution() const override { return false; }
  bool initialize(HeuristicPulsar* pulsar, NodeIndex node) override;
};

// Greedy p-median on a sample of the free values, then each value to the
// open collection whose centre is nearest; a collection closes when full.
class InitCollectionClusteringDistance final : public DistributionInitializer {
public:
  // `distances` (may be null: no matrix) must outlive the initializer.
  InitCollectionClusteringDistance(CollectionVarMoveStructure& structure, const CollectionDistanceData* distances,
                                   std::int32_t sampleSize)
      : DistributionInitializer(structure), distances_(distances), sampleSize_(sampleSize) {}

  // Some matrix, some distribution constraint and at least 2 collection
  // decisions.
  bool isApplicable(const CollectionVarMoveStructure& structure) const override;
  bool acceptsConstraint(NodeIndex node) const override { return isDistributionKind(node); }
  bool acceptsInitialSolution() const override { return true; }
  // False, changing nothing, when the array has no matrix over its n
  // values; else true.
  bool initialize(HeuristicPulsar* pulsar, NodeIndex node) override;

  // The centres of the last initialize (one value per collection).
  const std::vector<std::uint32_t>& centres() const noexcept { return centres_; }
  // The sample of the last initialize.
  const std::vector<std::uint32_t>& sample() const noexcept { return sample_; }

  // Greedy p-median: for each of k centres in turn, the sample value that
  // minimises the sum over the sample of the distance to its nearest
  // centre so far (first strictly smallest; value 0 when no sum is finite).
  static std::vector<std::uint32_t> chooseCentres(const CollectionDistanceMatrix& matrix,
                                                  std::span<const std::uint32_t> sample, std::uint32_t k);

private:
  const CollectionDistanceData* distances_;
  std::int32_t sampleSize_;
  std::vector<std::uint32_t> centres_;
  std::vector<std::uint32_t> sample_;
};

}  // namespace vorlan
