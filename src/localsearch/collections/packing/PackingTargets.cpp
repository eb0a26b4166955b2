/*
 * Draws the collections a packing move works on and gathers them as (utility, index) pairs in the
 * shared `targets_` list. Each `add...` method applies one drawing rule, appends at most one
 * target, and answers false with the list unchanged when the rule yields nothing. The targeters at
 * the end wrap these rules in two entry points: `addTarget` needs a utility alone, while
 * `addRelatedTarget` starts from the index of a collection already chosen and, in some targeters,
 * looks for a partner near it.
 */
#include <algorithm>
#include <cstdint>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PackingTargeters.h"
#include "localsearch/kernel/dag/Dag.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// The neighbourhood of a collection is read from the family that the
// utility ranges over; a utility over a single collection has none.
bool packingHasFamilyRange(const AbstractCollectionPackingUtils& utils) {
  // The sign is tested before the cast, since a negative id turned into a NodeIndex would read far
  // outside `kind`. A range that is a single collection passes this test and fails the kind test
  // below.
  const std::int32_t r = utils.rangeNode();
  if (r < 0) return false;
  return utils.dag().kernel().kind[static_cast<NodeIndex>(r)] == kind::kCollectionFamily;
}

}  // namespace

// ---------------------------------------------------------------------------
// PackingTargetList

AbstractCollectionPackingUtils* PackingTargetList::randomFamilyUtility(std::uint32_t lists) {
  const std::uint32_t l = lists != 0 ? 1 : 0;
  // One draw over [first, end) covers sub-buckets 0 to 5 of row `l` together: with first = 4 and
  // end = 9 it picks one of the positions 4 to 8, each utility weighing the same whatever its
  // sub-bucket.
  const std::uint32_t first = structure_->bucketStart(l, 0, 0);
  const std::uint32_t end = structure_->bucketStart(l, 6, 0);
  if (end <= first) return nullptr;
  return structure_->bucketed()[first + rng_->below(end - first)];
}

bool PackingTargetList::addRandom(AbstractCollectionPackingUtils& utils) {
  const std::uint32_t n = utils.nbCollections();
  if (n == 0) return false;
  targets_.push_back({&utils, rng_->below(n)});
  return true;
}

// Draws among the non-empty collections only. The early return also keeps the random draw from
// being asked for a number below zero entries.
bool PackingTargetList::addNonEmpty(AbstractCollectionPackingUtils& utils) {
  const AbstractCollectionPackingUtils::Range nonEmpty = utils.nonEmptyCollections();
  if (nonEmpty.empty()) return false;
  targets_.push_back({&utils, nonEmpty[rng_->below(static_cast<std::uint32_t>(nonEmpty.size()))]});
  return true;
}

// Replaces the whole list by one draw, so targets gathered earlier are lost. On success the target
// stays in the list and `index` repeats it; on failure the list is left empty and `index` is
// untouched.
bool PackingTargetList::drawOnly(AbstractCollectionPackingUtils& utils, bool nonEmpty, std::uint32_t& index) {
  targets_.clear();
  if (!(nonEmpty ? addNonEmpty(utils) : addRandom(utils))) return false;
  index = targets_.back().index;
  return true;
}

bool PackingTargetList::addSmallestNonEmpty(AbstractCollectionPackingUtils& utils) {
  std::uint32_t index = 0;
  if (!utils.firstNonEmpty(index)) return false;
  targets_.push_back({&utils, index});
  return true;
}

// With every collection empty there is nothing to draw from: false.
bool PackingTargetList::addSmallNonEmpty(AbstractCollectionPackingUtils& utils) {
  const AbstractCollectionPackingUtils::Range nonEmpty = utils.nonEmptyCollections();
  if (nonEmpty.empty()) return false;
  // The draw is limited to the first five entries of the non-empty range: 12 non-empty collections
  // give a draw among positions 0 to 4, and 3 give a draw among all three.
  const auto bound = static_cast<std::uint32_t>(std::min<std::size_t>(nonEmpty.size(), 5));
  targets_.push_back({&utils, nonEmpty[rng_->below(bound)]});
  return true;
}

// Takes the last collection of the utility's order without looking at its content, so with every
// collection empty the target is an empty one.
bool PackingTargetList::addLargest(AbstractCollectionPackingUtils& utils) {
  if (utils.nbCollections() == 0) return false;
  targets_.push_back({&utils, utils.lastInOrder()});
  return true;
}

namespace {

// The candidate picker's proposal of a collection related to `collection`
// (non-empty when `nonEmpty`), -1 when it finds none.
std::int64_t packingRelatedCollection(CollectionVarMoveStructure& structure, NodeIndex collection, bool nonEmpty) {
  // Lists and sets have separate neighbour searches in the picker, and both leave their result in
  // `picker.picked`, of which the last entry is used.
  CollectionCandidatePicker& picker = structure.picker();
  const std::uint32_t minSize = nonEmpty ? 1 : 0;
  const bool found = structure.fixedFields().isList(collection) ? picker.pickListNeighbor(collection, minSize)
                                                                : picker.pickSizedSetNeighbor(collection, minSize);
  if (!found || picker.picked.empty()) return -1;
  return picker.picked.back();
}

}  // namespace

// The picker works on the whole model and may propose a collection this utility does not cover.
// `contains` must therefore hold before `indexOfCollection` is asked for its index.
bool PackingTargetList::addRelated(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  const std::int64_t c = packingRelatedCollection(structure_->moveStructure(), utils.collectionAt(index), false);
  if (c < 0 || !utils.contains(static_cast<NodeIndex>(c))) return false;
  targets_.push_back({&utils, utils.indexOfCollection(static_cast<NodeIndex>(c))});
  return true;
}

// Same path as `addRelated`, but the picker is asked for a size of at least 1. When all
// collections are empty the search is skipped, as it could not succeed.
bool PackingTargetList::addRelatedNonEmpty(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  if (utils.emptyCount() >= utils.nbCollections()) return false;
  const std::int64_t c = packingRelatedCollection(structure_->moveStructure(), utils.collectionAt(index), true);
  if (c < 0 || !utils.contains(static_cast<NodeIndex>(c))) return false;
  targets_.push_back({&utils, utils.indexOfCollection(static_cast<NodeIndex>(c))});
  return true;
}

namespace {

// Whether to look among the neighbours this time: with the family's radius
// r and the move structure's base count b, when b / (2 r) beats a uniform
// draw in [0, 1].
bool packingNeighbourhoodTest(CollectionVarMoveStructure& structure, const AbstractCollectionPackingUtils& utils) {
  if (!packingHasFamilyRange(utils)) return false;
  const auto family = static_cast<NodeIndex>(utils.rangeNode());
  const double r = structure.familyRadius(family);
  const double b = structure.minWindow;
  const double u = structure.random().uniform(0.0, 1.0);
  // The product form avoids dividing by a zero radius. With b = 10 and r = 20 the test holds while
  // u < 0.25, so about one time in four; once b exceeds 2 r it holds for every draw.
  return b > 2.0 * r * u;
}

}  // namespace

// The random draw is the fallback both when the neighbourhood test fails and when the search finds
// no usable neighbour, so false is left only for a utility without collections.
bool PackingTargetList::addRelatedOrRandom(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  if (packingNeighbourhoodTest(structure_->moveStructure(), utils) && addRelated(utils, index)) return true;
  return addRandom(utils);
}

// Non-empty counterpart of `addRelatedOrRandom`: both the neighbour and the fallback are non-empty
// collections, and false means that there is none.
bool PackingTargetList::addRelatedNonEmptyOrNonEmpty(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  if (packingNeighbourhoodTest(structure_->moveStructure(), utils) && addRelatedNonEmpty(utils, index)) return true;
  return addNonEmpty(utils);
}

// Among the non-empty members of the family near the given collection, the
// more loaded one is preferred: a later candidate with a larger load
// replaces the retained one nine times in ten.
bool PackingTargetList::addBigNeighbour(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  if (utils.emptyCount() >= utils.nbCollections()) return false;
  if (!packingHasFamilyRange(utils)) return false;
  const auto family = static_cast<NodeIndex>(utils.rangeNode());
  const NodeIndex c = utils.collectionAt(index);
  const Dag& dag = utils.dag();
  const std::span<const NodeIndex> children = dag.kernel().childrenOf(family);
  // Nearness is distance in the family's child order, so the collection's position there is
  // needed; its index in the utility may differ.
  const auto it = std::find(children.begin(), children.end(), c);
  if (it == children.end()) return false;
  const auto i = static_cast<std::int64_t>(it - children.begin());
  const auto r = static_cast<std::int64_t>(structure_->moveStructure().familyRadius(family));
  // The window is clipped at both ends of the family: position 3 with radius 5 among 20 children
  // gives 0 to 8, nine places. It always holds position `i` itself, so `width` is at least 1.
  const std::int64_t low = std::max<std::int64_t>(0, i - r);
  const std::int64_t high = std::min<std::int64_t>(static_cast<std::int64_t>(children.size()) - 1, i + r);
  const auto width = static_cast<std::uint32_t>(high - low + 1);
  std::int64_t at = low + rng_->below(width);
  bool retained = false;
  std::uint32_t best = 0;
  // Visits each place of the window once, starting at a random one and wrapping from `high` to
  // `low`. The random start varies which neighbour is retained first, and so which one wins among
  // equal loads.
  for (std::uint32_t v = 0; v < width; ++v, at = at == high ? low : at + 1) {
    const NodeIndex x = children[static_cast<std::size_t>(at)];
    // The collection itself, members the utility does not cover and empty ones cannot be targets.
    // The cover test comes before the index lookup that depends on it.
    if (x == c || !utils.contains(x) || collectionSize(dag, x) == 0) continue;
    const std::uint32_t j = utils.indexOfCollection(x);
    if (!retained) {
      retained = true;
      best = j;
      continue;
    }
    if (utils.compareLoads(j, best) == 1 && rng_->below(10) != 0) best = j;
  }
  if (!retained) return false;
  targets_.push_back({&utils, best});
  return true;
}

// ---------------------------------------------------------------------------
// Targeters

CollectionPackingTargeter::~CollectionPackingTargeter() = default;

bool RandomPackingTargeter::addTarget(AbstractCollectionPackingUtils& utils) { return targets().addRandom(utils); }

bool RandomPackingTargeter::addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  return targets().addRelated(utils, index);
}

bool NonEmptyPackingTargeter::addTarget(AbstractCollectionPackingUtils& utils) {
  return targets().addNonEmpty(utils);
}

bool NonEmptyPackingTargeter::addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  return targets().addRelatedNonEmpty(utils, index);
}

// Answers false at once when no collection holds anything; otherwise the choice is the utility's
// first non-empty collection, with no randomness.
bool SmallestNonEmptyPackingTargeter::addTarget(AbstractCollectionPackingUtils& utils) {
  if (utils.emptyCount() >= utils.nbCollections()) return false;
  return targets().addSmallestNonEmpty(utils);
}

// The index is ignored: the smallest non-empty collection is the target whatever was chosen
// before, so the same collection may be named twice.
bool SmallestNonEmptyPackingTargeter::addRelatedTarget(AbstractCollectionPackingUtils& utils,
                                                       std::uint32_t /*index*/) {
  return addTarget(utils);
}

bool BiggestPackingTargeter::addTarget(AbstractCollectionPackingUtils& utils) { return targets().addLargest(utils); }

// Ignores the index as well and repeats the `addLargest` choice.
bool BiggestPackingTargeter::addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t /*index*/) {
  return addTarget(utils);
}

bool BigNonEmptyPackingTargeter::addTarget(AbstractCollectionPackingUtils& utils) {
  const std::uint32_t n = utils.nbCollections();
  if (n == 0) return false;
  const std::uint32_t empty = utils.emptyCount();
  const std::uint32_t nonEmpty = empty < n ? n - empty : 0;
  // The draw covers at most `k_` collections, counted back from the end of the order. With 8
  // collections, 5 of them empty, and `k_` = 4, the bound is 3 and `f` selects position 7, 6 or 5.
  const auto bound = std::min<std::uint32_t>(nonEmpty, static_cast<std::uint32_t>(std::max(k_, 0)));
  const std::uint32_t f = targets().random().below(bound);
  const AbstractCollectionPackingUtils::Range order = utils.collectionsInOrder();
  targets().targets().push_back({&utils, order[order.size() - 1 - f]});
  return true;
}

// The partner comes from the family window around `index`, with its preference for larger loads,
// and not from the end of the order.
bool BigNonEmptyPackingTargeter::addRelatedTarget(AbstractCollectionPackingUtils& utils, std::uint32_t index) {
  return targets().addBigNeighbour(utils, index);
}

}  // namespace vorlan
