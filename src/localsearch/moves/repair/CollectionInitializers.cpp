/*
 * Fills the collections of partition, disjoint and cover constraints with values.
 * AllDistributionInitializer walks the constraints, filters them and hands each remaining one to a
 * strategy: dealing values in turn, delegating to the precedence packing, or clustering around
 * central values. The dealing and clustering strategies share their bookkeeping: a pool of free
 * values that shrinks with each placement, and one packing checker per collection that must be
 * told of each value added. Both test capacity and exclusions before placing a value, and draw
 * from the structure's random generator, so the order of draws affects the result.
 */
#include "localsearch/moves/repair/CollectionInitializers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PrecedencePacking.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Fisher-Yates over the identity order: for i = 0 .. size - 2 a draw j of
// [0, size - i), then positions i and i + j swap.
template <class T>
void shuffleByDraws(std::vector<T>& items, RandomGenerator& random) {
  if (items.size() < 2) return;
  // From [0, 1, 2], draws 2 and then 0 give [2, 1, 0]. A draw of 0 leaves the item in place, and
  // the last position needs no draw because only one item remains.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    const std::size_t j = random.below(static_cast<std::uint32_t>(items.size() - i));
    std::swap(items[i], items[i + j]);
  }
}

std::uint32_t aggregateSize(const KernelDag& kernel, KernelAggregate which) { return kernel.aggregate(which).count(); }

}  // namespace

// The first matching entry wins. The result points into the matrices container, so it lasts only
// as long as that entry stays in place; null means the array has no distances.
const CollectionDistanceMatrix* CollectionDistanceData::find(NodeIndex array) const noexcept {
  for (const CollectionDistanceMatrix& matrix : matrices) {
    if (matrix.array == array) return &matrix;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// DistributionInitializer

DistributionInitializer::DistributionInitializer(CollectionVarMoveStructure& structure)
    : structure_(&structure), random_(&structure.random()) {}

Dag& DistributionInitializer::dag() const noexcept { return structure_->dag(); }

const KernelDag& DistributionInitializer::kernel() const noexcept { return structure_->dag().kernel(); }

const CollectionVarFixedFields& DistributionInitializer::fixedFields() const noexcept {
  return structure_->fixedFields();
}

bool DistributionInitializer::needsInitialization(NodeIndex node) const { return dag().value(node) == 0.0; }

// The collections are the children of the constraint's first child. A constraint without children
// gives an empty span, so a caller that has seen a non-empty one may read child 0.
std::span<const NodeIndex> DistributionInitializer::collectionsOf(NodeIndex constraint) const noexcept {
  const KernelDag& k = kernel();
  if (k.nbChildren(constraint) == 0) return {};
  return k.childrenOf(k.child(constraint, 0));
}

// A family node answers with its own domain size. Otherwise the first collection's value count
// stands for the whole array, and an array without children counts 0.
std::uint32_t DistributionInitializer::valueCountOf(NodeIndex array) const noexcept {
  const KernelDag& k = kernel();
  if (k.kind[array] == kind::kCollectionFamily) {
    if (const auto* family = dynamic_cast<const NodeCollectionFamily*>(dag().handlerOrNull(array))) {
      return family->domainSize();
    }
  }
  if (k.nbChildren(array) == 0) return 0;
  return fixedFields().valueCount(k.child(array, 0));
}

// Lists what must enter the collection together with the value. Groups are looked up per
// collection, so the list has to be rebuilt for each collection tried. With group {2, 5, 7} and 5
// already taken, a partition gets {2, 7}, while a cover gets all three because its values may
// repeat. A value without a group is returned without looking at the pool.
void DistributionInitializer::candidateValues(NodeIndex collection, std::uint32_t value, bool cover,
                                              const IndexedPermutation& free, std::vector<std::uint32_t>& out) const {
  out.clear();
  const ValueGroup* group = fixedFields().valueGroupOf(value, collection);
  if (group == nullptr) {
    out.push_back(value);
    return;
  }
  for (std::uint32_t member : group->values) {
    if (cover || (member < free.size() && free.contains(member))) out.push_back(member);
  }
}

bool DistributionInitializer::addToCollection(NodeIndex collection, std::uint32_t value, IndexedPermutation& free) {
  const double x = static_cast<double>(value);
  const bool added = kernel().isSet(collection) ? dag().addSetElement(collection, x)
                                                : dag().appendListElement(collection, x);
  // The value leaves the pool even when the collection did not take it, so it is not offered
  // again. The returned flag tells the caller whether to charge the packing checker.
  if (value < free.size()) free.remove(value);
  return added;
}

// Looks at what the collection holds at this moment, so an answer can change after each placement
// and must not be kept across additions. Global exclusions are tried first, then those specific to
// this collection.
bool DistributionInitializer::excludedBy(NodeIndex collection, std::uint32_t value) const {
  const CollectionVarFixedFields& fixed = fixedFields();
  if (!fixed.hasExclusions()) return false;
  for (std::uint32_t other : fixed.globalExclusions(value)) {
    if (structure_->holds(collection, other)) return true;
  }
  for (std::uint32_t other : fixed.collectionExclusions(value, fixed.positionOf(collection))) {
    if (structure_->holds(collection, other)) return true;
  }
  return false;
}

bool DistributionInitializer::isDistributionKind(NodeIndex node) const noexcept {
  const NodeKind k = kernel().kind[node];
  return k == kind::kPartition || k == kind::kDisjoint || k == kind::kCover;
}

bool DistributionInitializer::hasCollectionsAndConstraints() const noexcept {
  const KernelDag& k = kernel();
  return aggregateSize(k, KernelAggregate::ListAndSetDecisions) > 0 &&
         aggregateSize(k, KernelAggregate::CollectionConstraints) > 0;
}

// ---------------------------------------------------------------------------
// AllDistributionInitializer

AllDistributionInitializer::AllDistributionInitializer(std::string name, CollectionVarMoveStructure& structure,
                                                       std::unique_ptr<DistributionInitializer> initializer)
    : Initializer(std::move(name), &structure.dag()), structure_(&structure), initializer_(std::move(initializer)) {}

bool AllDistributionInitializer::apply(HeuristicPulsar* pulsar) {
  const KernelDag& kernel = structure_->dag().kernel();
  const AgregatedCategory& constraints = kernel.aggregate(KernelAggregate::CollectionConstraints);
  const std::uint32_t level = structure_->dag().optimizedPriority();
  // One successful constraint is enough for true; a later failure neither clears it nor stops the
  // walk.
  bool result = false;
  for (std::uint32_t i = 0; i < constraints.count(); ++i) {
    const NodeIndex node = constraints.at(i);
    if (!initializer_->acceptsConstraint(node)) continue;
    if (kernel.priority[node] > level) continue;
    if (!initializer_->needsInitialization(node)) continue;
    if (kernel.minBound[node] != 1.0) continue;  // not a hard constraint
    if (initializer_->initialize(pulsar, node)) result = true;
  }
  return result;
}

// ---------------------------------------------------------------------------
// InitCollectionRepartition

bool InitCollectionRepartition::isApplicable(const CollectionVarMoveStructure& /*structure*/) const {
  return hasCollectionsAndConstraints();
}

// Limits how many lists are filled when the number of collections times the number of values
// exceeds the budget; sets use them all. With k = 10, n = 100 and a budget of 500, the product
// 1000 is too large and 500 / 100 = 5 lists are used. A budget of 50 would give 0, which is raised
// to 1 because the caller takes remainders by this count. The 64-bit parameters keep the product
// of two 32-bit counts from overflowing.
std::uint32_t InitCollectionRepartition::usedCollections(bool sets, std::uint64_t k, std::uint64_t n,
                                                         std::int32_t maxValues) noexcept {
  const std::uint64_t budget = maxValues < 0 ? 0 : static_cast<std::uint64_t>(maxValues);
  if (sets || k * n <= budget) return static_cast<std::uint32_t>(k);
  // k * n > budget >= 0 gives n > 0 and budget / n < k.
  const std::uint64_t m = budget / n;
  return m == 0 ? 1 : static_cast<std::uint32_t>(m);
}

bool InitCollectionRepartition::initialize(HeuristicPulsar* /*pulsar*/, NodeIndex node) {
  const std::span<const NodeIndex> collections = collectionsOf(node);
  // Nothing to fill counts as done. This also catches a constraint without children before child 0
  // is read.
  if (collections.empty()) return true;
  const NodeIndex array = kernel().child(node, 0);
  const auto k = static_cast<std::uint32_t>(collections.size());
  const std::uint32_t n = valueCountOf(array);
  const NodeKind family = kernel().kind[node];
  const bool cover = family == kind::kCover;
  // Partitions and covers need their values placed, so a refusal matters to them; a disjoint may
  // leave a value out.
  const bool stopsAtRefusal = family == kind::kPartition || cover;
  CollectionVarMoveStructure& s = structure();

  // Forced values go in before the pool is read and the checkers are set up, so both start from
  // the collections as they then stand.
  for (NodeIndex collection : collections) s.placeForcedValues(collection, nullptr);
  IndexedPermutation free;
  s.freeValueSet(array, free);

  const std::uint32_t m = usedCollections(kernel().isSet(collections[0]), k, n, maxValues_);
  std::vector<std::uint32_t> order(k);
  for (std::uint32_t i = 0; i < k; ++i) order[i] = i;
  shuffleByDraws(order, random());
  std::vector<NodeIndex> used(m);
  std::vector<CollectionPackingChecker> checkers(m);
  for (std::uint32_t u = 0; u < m; ++u) {
    used[u] = collections[order[u]];
    checkers[u].reset(s, used[u]);
  }

  // A copy, because the pool shrinks while the loop runs. A value that an earlier one brought in
  // with its group is then skipped by the contains test.
  std::vector<std::uint32_t> values(free.items(), free.items() + free.top());
  shuffleByDraws(values, random());
  std::vector<std::uint32_t> candidates;
  std::uint32_t cursor = 0;
  for (std::uint32_t v : values) {
    if (!free.contains(v)) continue;
    bool placed = false;
    // Tries each used collection once, starting at the cursor: with m = 3 and cursor 2 the order
    // is 2, 0, 1.
    for (std::uint32_t t = cursor; t < cursor + m && !placed; ++t) {
      const std::uint32_t u = t % m;
      candidateValues(used[u], v, cover, free, candidates);
      if (!checkers[u].canAddAll(candidates)) continue;
      if (!fixedFields().noValueExcluded(candidates, used[u]) || excludedBy(used[u], v)) continue;
      for (std::uint32_t value : candidates) {
        if (addToCollection(used[u], value, free)) checkers[u].add(value);
      }
      placed = true;
    }
    // Capacity gives way only after every used collection has refused the value. If exclusions
    // block it everywhere too, dealing stops; what was placed stays and the result is still true.
    // For a disjoint the value is dropped and the next one is tried.
    if (!placed && stopsAtRefusal) placed = placeOverCapacity(used, checkers, v, cover, cursor, free);
    if (!placed && stopsAtRefusal) break;
    // Moves on by one per value handled, not from the collection that took it: starting at 0 with
    // collection 2 accepting, the next value starts at 1.
    cursor = (cursor + 1) % m;
  }
  return true;
}

// Chooses the collection with the smallest overload, still respecting exclusions. Overloads of 4,
// 1 and 1, in cursor order, select the second, since a tie keeps the earlier one. The index m
// means that none was eligible.
bool InitCollectionRepartition::placeOverCapacity(std::span<const NodeIndex> used,
                                                  std::vector<CollectionPackingChecker>& checkers, std::uint32_t v,
                                                  bool cover, std::uint32_t cursor, IndexedPermutation& free) {
  const auto m = static_cast<std::uint32_t>(used.size());
  std::vector<std::uint32_t> candidates;
  double least = std::numeric_limits<double>::infinity();
  std::uint32_t chosen = m;
  for (std::uint32_t t = cursor; t < cursor + m; ++t) {
    const std::uint32_t u = t % m;
    candidateValues(used[u], v, cover, free, candidates);
    if (!fixedFields().noValueExcluded(candidates, used[u]) || excludedBy(used[u], v)) continue;
    const double overload = checkers[u].overloadWith(candidates);
    if (overload < least) {
      least = overload;
      chosen = u;
    }
  }
  if (chosen == m) return false;
  // The scan left the list of the last collection tried, so it is rebuilt for the chosen one.
  candidateValues(used[chosen], v, cover, free, candidates);
  for (const std::uint32_t value : candidates) {
    if (addToCollection(used[chosen], value, free)) checkers[chosen].add(value);
  }
  return true;
}

// ---------------------------------------------------------------------------
// InitCollectionPrecedencePacking

// Only a collection array with a precedence-packing family gives this
// initializer something to fill.
bool InitCollectionPrecedencePacking::isApplicable(const CollectionVarMoveStructure& structure) const {
  return structure.hasPrecedencePacking() && hasCollectionsAndConstraints();
}

bool InitCollectionPrecedencePacking::needsInitialization(NodeIndex node) const {
  // A disjoint constraint already holds when its collections are empty, so its value cannot show
  // that there is something to fill.
  return kernel().kind[node] == kind::kDisjoint || dag().value(node) == 0.0;
}

bool InitCollectionPrecedencePacking::initialize(HeuristicPulsar* pulsar, NodeIndex node) {
  if (kernel().nbChildren(node) == 0) return false;
  const NodeIndex array = kernel().child(node, 0);
  PrecedencePacking* packing = structure().precedencePacking(array);
  if (packing == nullptr) return false;
  IndexedPermutation free;
  structure().freeValueSet(array, free);
  // Success means that the packing was asked to fill; how much it placed is not reported here.
  packing->initialize(pulsar, free);
  return true;
}

// ---------------------------------------------------------------------------
// InitCollectionClusteringDistance

bool InitCollectionClusteringDistance::isApplicable(const CollectionVarMoveStructure& /*structure*/) const {
  const KernelDag& k = kernel();
  return distances_ != nullptr && !distances_->matrices.empty() &&
         aggregateSize(k, KernelAggregate::CollectionConstraints) > 0 &&
         aggregateSize(k, KernelAggregate::ListAndSetDecisions) >= 2;
}

// Picks centres greedily: each round adds the sample value that most lowers the total distance
// from the sample to its nearest centre. For values 0, 1 and 9 with their differences as
// distances, the first sums are 10, 9 and 17, so 1 is chosen; the second are 8, 9 and 1, so 9
// follows. Once no value improves the total, centres can repeat, and an empty sample leaves them
// all at 0. The work grows with k times the square of the sample size, hence the limit on the
// sample.
std::vector<std::uint32_t> InitCollectionClusteringDistance::chooseCentres(const CollectionDistanceMatrix& matrix,
                                                                           std::span<const std::uint32_t> sample,
                                                                           std::uint32_t k) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  std::vector<double> best(sample.size(), kInfinity);
  std::vector<std::uint32_t> centres(k, 0);
  for (std::uint32_t i = 0; i < k; ++i) {
    double bestSum = kInfinity;
    std::uint32_t centre = 0;
    for (std::uint32_t y : sample) {
      double sum = 0;
      for (std::size_t j = 0; j < sample.size(); ++j) sum += std::min(best[j], matrix.at(sample[j], y));
      if (sum < bestSum) {
        bestSum = sum;
        centre = y;
      }
    }
    centres[i] = centre;
    for (std::size_t j = 0; j < sample.size(); ++j) best[j] = std::min(best[j], matrix.at(sample[j], centre));
  }
  return centres;
}

bool InitCollectionClusteringDistance::initialize(HeuristicPulsar* /*pulsar*/, NodeIndex node) {
  const std::span<const NodeIndex> collections = collectionsOf(node);
  if (distances_ == nullptr || kernel().nbChildren(node) == 0) return false;
  const NodeIndex array = kernel().child(node, 0);
  const CollectionDistanceMatrix* matrix = distances_->find(array);
  const std::uint32_t n = valueCountOf(array);
  // A matrix over fewer values than the domain cannot rank every value.
  if (matrix == nullptr || matrix->dimension < n ||
      matrix->distances.size() < static_cast<std::size_t>(matrix->dimension) * matrix->dimension) {
    return false;
  }
  const auto k = static_cast<std::uint32_t>(collections.size());
  const bool cover = kernel().kind[node] == kind::kCover;
  CollectionVarMoveStructure& s = structure();

  std::vector<CollectionPackingChecker> checkers(k);
  IndexedPermutation free;
  s.freeValueSet(array, free);
  for (std::uint32_t i = 0; i < k; ++i) {
    // The pool was read before the forced values go in, so it is passed along here; the dealing
    // strategy passes null because it reads the pool afterwards.
    s.placeForcedValues(collections[i], &free);
    checkers[i].reset(s, collections[i]);
  }

  // A negative size means an empty sample. All centres are then 0, every distance ties, and values
  // go to the first open collection that accepts them.
  const std::uint32_t limit = sampleSize_ < 0 ? 0 : static_cast<std::uint32_t>(sampleSize_);
  const std::uint32_t sampleCount = std::min(free.top(), limit);
  // Shuffling first makes the leading items of the pool a random sample.
  free.shuffle(random());
  sample_.assign(free.items(), free.items() + sampleCount);
  centres_ = chooseCentres(*matrix, sample_, k);

  std::vector<std::uint64_t> values(n);
  for (std::uint32_t v = 0; v < n; ++v) values[v] = v;
  shuffleByDraws(values, random());
  // Collections leave this list once full, which shortens the search for later values and ends the
  // loop when none remain.
  std::vector<std::uint32_t> open(k);
  for (std::uint32_t i = 0; i < k; ++i) open[i] = i;
  std::vector<std::uint32_t> candidates;
  std::vector<std::uint32_t> groupValues;
  for (std::uint64_t entry : values) {
    if (open.empty()) break;
    const auto v = static_cast<std::uint32_t>(entry);
    if (!free.contains(v)) continue;
    // Refusals are struck from a copy, because a collection that rejects this value may still take
    // another.
    candidates = open;
    while (!candidates.empty()) {
      std::size_t pick = 0;
      for (std::size_t c = 1; c < candidates.size(); ++c) {
        // The strict comparison keeps the earlier collection when distances tie.
        if (matrix->at(v, centres_[candidates[c]]) < matrix->at(v, centres_[candidates[pick]])) pick = c;
      }
      const std::uint32_t i = candidates[pick];
      const NodeIndex collection = collections[i];
      candidateValues(collection, v, cover, free, groupValues);
      bool fits = checkers[i].canAddAll(groupValues) && fixedFields().noValueExcluded(groupValues, collection);
      // The whole group is checked before any member is added, so a refusal leaves the collection
      // unchanged.
      for (std::size_t g = 0; fits && g < groupValues.size(); ++g) fits = !excludedBy(collection, groupValues[g]);
      if (fits) {
        for (std::uint32_t value : groupValues) {
          if (addToCollection(collection, value, free)) checkers[i].add(value);
        }
        // The search cannot miss: i came from a copy of this list, which has not changed since.
        if (checkers[i].isFull()) open.erase(std::find(open.begin(), open.end(), i));
        break;
      }
      // The next nearest collection is tried. When none is left, the value stays free, as this
      // strategy does not exceed capacities.
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick));
    }
  }
  return true;
}

}  // namespace vorlan
