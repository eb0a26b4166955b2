// The packing utilities of a local-search task: for every detected packing
// weight function, the element count and load of each of its collections,
// the collections ordered by load and, lazily, each collection's elements
// by weight, kept current at every commit.
//
// A collection's index is its position in the utility's `collections`;
// every per-collection query takes an index. The order rule: empty
// collections first; then by increasing load; equal loads by increasing
// element count; equal counts larger index first. After a commit that
// changed fewer collection decisions than "weightOrderRecomputationThreshold"
// each changed collection is moved into place by adjacent swaps; after a
// larger one the order is marked stale and sorted at its next read.
//
// CollectionPackingStructure owns the utilities of a task, classifies them
// into buckets by the kind of family they range over (sets or lists, seven
// family groups, integer or float weights), lists for each collection
// decision the utilities that contain it, forwards commits to them through
// its listener, answers the applicability checks of the packing moves and
// holds the PackingTargetList the moves fill.
//
// Integer loads and weights use the kernel's encoding of specials:
// INT64_MIN is undefined, INT64_MAX +infinity, INT64_MIN + 1 -infinity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/kernel/evaluation/CommitListener.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class Dag;
class RandomGenerator;
template <class T>
class CollectionPackingUtils;

class AbstractCollectionPackingUtils {
public:
  using Range = std::span<const std::uint32_t>;

  virtual ~AbstractCollectionPackingUtils();
  // No user calls it; 0 in both instances.
  virtual int constantQuery() const noexcept { return 0; }
  virtual std::uint32_t isFloat() const noexcept = 0;
  std::uint32_t collectionsAreLists() const noexcept { return collectionsAreLists_; }
  std::int32_t rangeNode() const noexcept { return function_->rangeNode; }
  std::uint32_t valueCount() const noexcept { return function_->valueCount; }
  // The range node is a single collection, or a family with exactly as
  // many children as the utility has collections.
  bool coversWholeFamily() const noexcept;
  bool familyUnderPartition() const noexcept;
  bool familyUnderDisjoint() const noexcept;
  bool familyUnderCover() const noexcept;
  bool isSingleCollection() const noexcept;
  bool firstCollectionIsSet() const noexcept;
  bool firstCollectionIsList() const noexcept;

  std::uint32_t nbCollections() const noexcept { return static_cast<std::uint32_t>(collections_.size()); }
  NodeIndex collectionAt(std::uint32_t index) const noexcept { return collections_[index]; }
  std::uint32_t emptyCount() const noexcept { return emptyCount_; }
  std::uint32_t fullCount() const noexcept { return fullCount_; }
  bool isEmpty(std::uint32_t index) const noexcept { return elementCount_[index] == 0; }
  virtual bool isFull(std::uint32_t index) const noexcept = 0;
  virtual bool isConstrained(std::uint32_t index) const noexcept = 0;
  std::uint32_t elementCount(std::uint32_t index) const noexcept {
    return static_cast<std::uint32_t>(elementCount_[index]);
  }

  // Order readers: re-sort first when the order is stale.
  Range collectionsInOrder();
  // The order reversed (largest load first): a copy, since the order is
  // kept ascending.
  std::vector<std::uint32_t> collectionsInReverseOrder();
  Range emptyCollections();
  Range nonEmptyCollections();
  std::uint32_t firstInOrder();
  std::uint32_t lastInOrder();
  // False when every collection is empty; else the smallest non-empty one.
  bool firstNonEmpty(std::uint32_t& index);

  // Element readers: rebuild the collection's list first when stale.
  Range elementsByWeight(std::uint32_t index);
  std::vector<std::uint32_t> elementsByWeightReversed(std::uint32_t index);
  std::uint32_t lightestElement(std::uint32_t index);
  std::uint32_t heaviestElement(std::uint32_t index);
  // -1, 0 or 1 as weights[a] is below, equal to or above weights[b]
  // (1 also when unordered).
  virtual int compareWeights(std::uint32_t a, std::uint32_t b) const noexcept = 0;
  // The same over the loads of two collection indices.
  virtual int compareLoads(std::uint32_t a, std::uint32_t b) const noexcept = 0;
  // Brings one collection up to date while a commit is in progress, before
  // the nodes take their new values (its change record still tells what was
  // added and removed since the last commit).
  virtual void onCollectionCommitted(NodeIndex collection, bool repositionNow) = 0;

  bool contains(NodeIndex collection) const noexcept { return indexByCollection_.count(collection) != 0; }
  // Asked only for a member; nbCollections() for any other id.
  std::uint32_t indexOfCollection(NodeIndex collection) const noexcept;
  virtual void refreshElements(std::uint32_t index) = 0;

  Dag& dag() const noexcept { return *dag_; }
  const CollectionVarFixedFields& fixedFields() const noexcept { return *fixedFields_; }
  const PackingWeightFunction& function() const noexcept { return *function_; }
  bool orderStale() const noexcept { return orderStale_; }

protected:
  AbstractCollectionPackingUtils(Dag& dag, const CollectionVarFixedFields& fields,
                                 const PackingWeightFunction& function);
  // Sorts the order when stale and rewrites the positions.
  virtual void sortOrder() = 0;
  void sortOrderIfStale() {
    if (orderStale_) sortOrder();
  }
  void refreshIfStale(std::uint32_t index) {
    if (elementsStale_[index] != 0) refreshElements(index);
  }

  Dag* dag_;
  std::vector<NodeIndex> collections_;
  std::unordered_map<NodeIndex, std::uint32_t> indexByCollection_;
  const CollectionVarFixedFields* fixedFields_;
  const PackingWeightFunction* function_;
  std::uint32_t collectionsAreLists_ = 0;
  std::uint32_t emptyCount_ = 0;
  std::uint32_t fullCount_ = 0;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> positionInOrder_;
  bool orderStale_ = true;
  std::vector<std::uint32_t> elementsStale_;
  std::vector<std::vector<std::uint32_t>> sortedElements_;
  std::vector<std::uint64_t> elementCount_;
};

// T is long long for integer weight functions, double for float ones.
template <class T>
class CollectionPackingUtils final : public AbstractCollectionPackingUtils {
public:
  CollectionPackingUtils(Dag& dag, const CollectionVarFixedFields& fields, const PackingWeights<T>& table);

  std::uint32_t isFloat() const noexcept override { return std::is_same_v<T, double> ? 1 : 0; }
  bool isFull(std::uint32_t index) const noexcept override;
  bool isConstrained(std::uint32_t index) const noexcept override;
  int compareWeights(std::uint32_t a, std::uint32_t b) const noexcept override;
  int compareLoads(std::uint32_t a, std::uint32_t b) const noexcept override;
  void onCollectionCommitted(NodeIndex collection, bool repositionNow) override;
  void refreshElements(std::uint32_t index) override;

  const PackingWeights<T>& weightTable() const noexcept { return *table_; }
  T weight(std::uint32_t value) const noexcept { return table_->weights[value]; }
  T load(std::uint32_t index) const noexcept { return load_[index]; }
  T capacity(std::uint32_t index) const noexcept { return table_->capacities[index]; }
  // The sum of the weights of `values`; 0 for none.
  T sumOfWeights(std::span<const std::uint32_t> values) const noexcept;
  // The total weight of a subset of the items 0 .. last (weights `w`) that
  // fills `capacity` best, exploring both branches of each item down to
  // `depth` and completing greedily; appends the chosen positions to
  // `chosen`.
  T bestFitSubset(T capacity, std::int64_t last, std::span<const T> w, std::vector<std::uint32_t>& chosen,
                  std::int32_t depth) const;
  // Whether index a ranks before index b in the order.
  bool ranksBefore(std::uint32_t a, std::uint32_t b) const noexcept;

private:
  void sortOrder() override;
  void reposition(std::uint32_t index, bool now);

  const PackingWeights<T>* table_;
  std::vector<T> load_;
};

// A (utility, collection index) pair chosen for the move in progress.
struct PackingTarget {
  AbstractCollectionPackingUtils* utils = nullptr;
  std::uint32_t index = 0;
};

class CollectionPackingStructure;

// The targets of the move in progress and the rules that choose them. The
// rules only append; emptying the vector is up to its users.
class PackingTargetList {
public:
  PackingTargetList(RandomGenerator& random, CollectionPackingStructure& structure)
      : rng_(&random), structure_(&structure) {}

  // A uniformly drawn utility of family groups 0 to 5 of the kind (0 sets,
  // 1 lists), both weight types; null when none.
  AbstractCollectionPackingUtils* randomFamilyUtility(std::uint32_t lists);
  bool addRandom(AbstractCollectionPackingUtils& utils);
  bool addNonEmpty(AbstractCollectionPackingUtils& utils);
  bool addSmallestNonEmpty(AbstractCollectionPackingUtils& utils);
  // One of the five least loaded non-empty collections.
  bool addSmallNonEmpty(AbstractCollectionPackingUtils& utils);
  bool addLargest(AbstractCollectionPackingUtils& utils);
  bool addRelated(AbstractCollectionPackingUtils& utils, std::uint32_t index);
  bool addRelatedNonEmpty(AbstractCollectionPackingUtils& utils, std::uint32_t index);
  bool addRelatedOrRandom(AbstractCollectionPackingUtils& utils, std::uint32_t index);
  bool addRelatedNonEmptyOrNonEmpty(AbstractCollectionPackingUtils& utils, std::uint32_t index);
  bool addBigNeighbour(AbstractCollectionPackingUtils& utils, std::uint32_t index);
  // Empties the targets and draws one collection of `utils` (a non-empty
  // one when asked), giving its index; false when there is none.
  bool drawOnly(AbstractCollectionPackingUtils& utils, bool nonEmpty, std::uint32_t& index);

  std::vector<PackingTarget>& targets() noexcept { return targets_; }
  RandomGenerator& random() const noexcept { return *rng_; }

private:
  RandomGenerator* rng_;
  CollectionPackingStructure* structure_;
  std::vector<PackingTarget> targets_;
};

class CollectionPackingStructure {
public:
  static constexpr std::uint32_t kNbGroups = 7;
  // Buckets by [lists][family group][isFloat]: family group 0/1 partition
  // (whole family / part of it), 2/3 disjoint, 4/5 cover, 6 a single
  // collection.
  using BucketIndex = std::array<std::array<std::array<std::uint32_t, 2>, kNbGroups>, 2>;

  // Forwards each commit's changed list and set decisions to the utilities
  // that contain them.
  class Listener final : public CommitListener {
  public:
    Listener(CollectionPackingStructure& owner, std::int32_t threshold) : owner_(&owner), threshold_(threshold) {}
    void beforeCommit(Dag& dag) override;
    void afterCommit(Dag& /*dag*/) override {}

  private:
    CollectionPackingStructure* owner_;
    std::int32_t threshold_;  // "weightOrderRecomputationThreshold"
  };

  // `context` must outlive the structure. The listener is registered on the
  // context's Dag and removed by the destructor.
  CollectionPackingStructure(CollectionVarMoveStructure& context, std::int32_t recomputationThreshold);
  ~CollectionPackingStructure();
  CollectionPackingStructure(const CollectionPackingStructure&) = delete;
  CollectionPackingStructure& operator=(const CollectionPackingStructure&) = delete;

  // Creates the utilities of every weight table of the record and
  // classifies them; run once by the constructor.
  void build();

  Dag& dag() const noexcept;
  const CollectionVarFixedFields& fixedFields() const noexcept;
  CollectionVarMoveStructure& moveStructure() const noexcept { return *context_; }
  RandomGenerator& random() const noexcept;
  PackingTargetList& targets() noexcept { return targets_; }

  const std::vector<AbstractCollectionPackingUtils*>& bucketed() const noexcept { return bucketed_; }
  std::uint32_t bucketStart(std::uint32_t lists, std::uint32_t group, std::uint32_t isFloat) const noexcept {
    return bucketStart_[lists][group][isFloat];
  }
  std::uint32_t bucketCount(std::uint32_t lists, std::uint32_t group, std::uint32_t isFloat) const noexcept {
    return bucketCount_[lists][group][isFloat];
  }
  // The set utilities of family groups 0 to 5, both weight types.
  std::span<AbstractCollectionPackingUtils* const> levelZeroSetRange() const noexcept;
  const std::vector<std::unique_ptr<AbstractCollectionPackingUtils>>& owned() const noexcept { return owned_; }
  const std::vector<AbstractCollectionPackingUtils*>& byOrdinal() const noexcept { return byOrdinal_; }
  // The utilities that contain the collection at a position of the kernel
  // model's aggregated category of collection decisions.
  std::span<AbstractCollectionPackingUtils* const> utilitiesOf(std::uint32_t position) const noexcept;
  std::uint32_t multiCollectionCount() const noexcept { return multiCollectionCount_; }

  // Applicability checks of the packing moves.
  bool canTarget() const noexcept;
  bool hasCoveringGroup() const noexcept;
  bool hasCoveringGroupFor(std::int32_t give, std::int32_t take) const noexcept;
  bool canSplit() const noexcept;
  bool canShare(std::int32_t give, std::int32_t take) const noexcept;

  // The block selection of the sharing and change-making moves: whole value
  // groups of `candidates` from collection `source` of `group` whose total
  // weight lies in [lower, upper], at most `maxBlocks` of them; the items go
  // to `out`.
  template <class T>
  bool selectBlocks(CollectionPackingUtils<T>& group, std::uint32_t source, std::span<const std::uint32_t> candidates,
                    T lower, T upper, std::int32_t maxBlocks, std::vector<std::uint32_t>& out);

private:
  CollectionVarMoveStructure* context_;
  PackingTargetList targets_;
  Listener listener_;
  BucketIndex bucketStart_{};
  BucketIndex bucketCount_{};
  std::vector<AbstractCollectionPackingUtils*> bucketed_;
  std::vector<std::unique_ptr<AbstractCollectionPackingUtils>> owned_;
  std::vector<AbstractCollectionPackingUtils*> byOrdinal_;
  std::vector<std::vector<AbstractCollectionPackingUtils*>> byCollection_;
  std::uint32_t multiCollectionCount_ = 0;
};

}  // namespace vorlan
