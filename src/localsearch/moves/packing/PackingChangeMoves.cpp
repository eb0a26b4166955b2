/*
 * Shifts items between the bins of one packing utility in two steps: first a plan held in index
 * lists, then its execution through transferItems on the Dag. Each apply draws a utility, casts it
 * to its weight type and continues in applyTyped, which picks bins through the shared target list
 * and uses the most recently added entry. The weight helpers at the top turn capacities and loads
 * into free room and into the least change that must come back. Bin contents have to be read
 * before the first transfer, so the refusals come before it.
 */
#include "localsearch/moves/packing/PackingChangeMoves.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <type_traits>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/set/SetSharingMoves.h"

namespace vorlan {

namespace {

using namespace packing_moves;

// The marker for a weight that has no value: NaN for doubles, the least representable value for
// integer weights, which have no NaN.
template <class T>
T undefinedWeight() {
  if constexpr (std::is_same_v<T, double>) {
    return std::numeric_limits<double>::quiet_NaN();
  } else {
    return std::numeric_limits<T>::min();
  }
}

// The free room of a bin minus what the attempt already plans for it.
template <class T>
T roomOf(const CollectionPackingUtils<T>& utils, std::uint32_t index) {
  // This is only capacity minus load. Weight that is planned but not yet transferred is not in it,
  // so distribute and makeChange subtract that themselves.
  return subtractWeights(utils.capacity(index), utils.load(index));
}

// The least weight the change must have so that the receiving bin (free
// room `room`) stays within its capacity, for an amount A coming from a bin
// of load `giverLoad`: A - min(room, giverLoad); undefined when either is.
template <class T>
T changeLowerBound(T amount, T room, T giverLoad) {
  // With amount 10, room 4 and giver load 25 the bound is 10 - 4 = 6: the receiver gains 10, pays
  // back at least 6 and grows by at most 4. Taking the giver's load as a cap keeps a huge room
  // from giving a hugely negative bound. A receiver already over capacity, say room -2, gives 12,
  // which is above the amount, so no change can satisfy it.
  if (isUndefinedWeight(room) || isUndefinedWeight(giverLoad)) return undefinedWeight<T>();
  return subtractWeights(amount, std::min(room, giverLoad));
}

// Whether a bin with free room `room` takes a block of weight `weight`.
template <class T>
bool roomHolds(T room, T weight) {
  if (room >= weight) return true;
  // Doubles get a tolerance, so a room of 0.9999999 still takes a weight of 1.0 despite rounding
  // in the sums. Integer weights need none; there an undefined room or weight counts as a fit.
  if constexpr (std::is_same_v<T, double>) {
    return approxEqual(room, weight, 1e-6);
  } else {
    return isUndefinedWeight(room) || isUndefinedWeight(weight);
  }
}

// The items of bin `index`, lightest first, up to the first one heavier
// than `amount`, that may leave `from` and enter `to`.
template <class T>
void appendLighterMovable(CollectionPackingUtils<T>& utils, std::uint32_t index, T amount, NodeIndex from,
                          NodeIndex to, std::vector<std::uint32_t>& out) {
  const CollectionVarFixedFields& fields = utils.fixedFields();
  for (const std::uint32_t x : utils.elementsByWeight(index)) {
    // Stopping here relies on the ascending weight order. An item exactly as heavy as the amount
    // is still considered.
    if (utils.weight(x) > amount) break;
    if (fields.valueAllowed(x, from) && fields.valueNotForced(x, to)) out.push_back(x);
  }
}

std::uint32_t nonEmptyCount(const AbstractCollectionPackingUtils& utils) {
  return utils.nbCollections() - utils.emptyCount();
}

}  // namespace

// ---------------------------------------------------------------------------
// MoveSetPackingMakeChange

MoveSetPackingMakeChange::MoveSetPackingMakeChange(int weight, std::int32_t maxBlocks,
                                                   CollectionPackingStructure& packing)
    : Move(weight, &packing.dag(), &packing.random(), true), maxBlocks_(maxBlocks), packing_(&packing) {
  name_ = "MoveSetPackingMakeChange";
}

bool MoveSetPackingMakeChange::apply(HeuristicPulsar*) {
  AbstractCollectionPackingUtils* utils = drawMultiCollectionUtility(*packing_);
  if (utils == nullptr) return false;
  // The flag has to agree with the utility's real type, because the static_cast does not check it.
  if (utils->isFloat() != 0) return applyTyped(static_cast<CollectionPackingUtils<double>&>(*utils));
  return applyTyped(static_cast<CollectionPackingUtils<long long>&>(*utils));
}

template <class T>
bool MoveSetPackingMakeChange::applyTyped(CollectionPackingUtils<T>& utils) {
  PackingTargetList& targetList = packing_->targets();
  std::vector<PackingTarget>& targets = targetList.targets();
  targets.clear();
  if (nonEmptyCount(utils) < 2) return false;
  if (!targetList.addNonEmpty(utils)) return false;
  const std::uint32_t first = targets.back().index;
  if (!targetList.addRelatedNonEmptyOrNonEmpty(utils, first)) return false;
  const std::uint32_t second = targets.back().index;
  if (first == second) return false;
  // On equal loads the first drawn bin counts as the heavy one.
  const bool secondHeavier = utils.load(first) < utils.load(second);
  const std::uint32_t heavy = secondHeavier ? second : first;
  const std::uint32_t light = secondHeavier ? first : second;
  if (utils.isEmpty(light)) return false;
  const NodeIndex receiver = utils.collectionAt(heavy);
  const NodeIndex giver = utils.collectionAt(light);

  received_.clear();
  // The heaviest item brings its group members along, so the amount below is the weight of the
  // whole block and not of one item.
  packing_->moveStructure().appendGroupMembers(giver, utils.heaviestElement(light), received_);
  const T amount = totalWeight(utils, received_);
  const T lower = changeLowerBound(amount, roomOf(utils, heavy), utils.load(light));

  const CollectionVarFixedFields& fields = packing_->fixedFields();
  candidates_.clear();
  // Without value groups an item's own weight decides whether it can be part of the change, so
  // heavier ones are dropped early. With groups an item may stand for a heavier block, so the
  // whole bin is passed on and the choice is left to selectBlocks.
  if (fields.nbGroups() == 0) {
    appendLighterMovable(utils, heavy, amount, receiver, giver, candidates_);
    if (candidates_.empty()) return false;
  } else {
    const auto all = utils.elementsByWeight(heavy);
    candidates_.assign(all.begin(), all.end());
  }
  change_.clear();
  if (!packing_->selectBlocks(utils, heavy, candidates_, lower, amount, maxBlocks_, change_)) return false;
  // Swapping two items for two keeps both bin sizes, while two for three changes both. Unequal
  // counts therefore need both bins to have a free size.
  if (received_.size() != change_.size() && !(fields.sizeNotFixed(receiver) && fields.sizeNotFixed(giver))) {
    return false;
  }
  transferItems(dag(), giver, receiver, received_);
  transferItems(dag(), receiver, giver, change_);
  return true;
}

// ---------------------------------------------------------------------------
// MoveSetPackingClear

MoveSetPackingClear::MoveSetPackingClear(int weight, std::int32_t maxBlocks, CollectionPackingStructure& packing)
    : Move(weight, &packing.dag(), &packing.random(), true), maxBlocks_(maxBlocks), packing_(&packing) {
  name_ = "MoveSetPackingClear";
}

bool MoveSetPackingClear::apply(HeuristicPulsar*) {
  AbstractCollectionPackingUtils* utils = drawMultiCollectionUtility(*packing_);
  if (utils == nullptr) return false;
  if (utils->isFloat() != 0) return applyTyped(static_cast<CollectionPackingUtils<double>&>(*utils));
  return applyTyped(static_cast<CollectionPackingUtils<long long>&>(*utils));
}

template <class T>
bool MoveSetPackingClear::applyTyped(CollectionPackingUtils<T>& utils) {
  PackingTargetList& targetList = packing_->targets();
  std::vector<PackingTarget>& targets = targetList.targets();
  targets.clear();
  if (nonEmptyCount(utils) < 2) return false;
  if (!targetList.addSmallNonEmpty(utils)) return false;
  const std::uint32_t cleared = targets.back().index;
  const NodeIndex source = utils.collectionAt(cleared);
  // Clearing shrinks this bin, so a fixed size rules the attempt out at once. makeChange relies on
  // this check and tests only the partner's size.
  if (!packing_->fixedFields().sizeNotFixed(source)) return false;

  // Everything is planned before the first change: the item lists read
  // below must see the committed contents.
  Plan<T> plan;
  distribute(utils, cleared, plan);
  for (const std::uint32_t destination : plan.destinations) targets.push_back(PackingTarget{&utils, destination});
  // Stays false when the plan is complete or no change is found; the placements are carried out
  // either way.
  bool exchange = false;
  std::uint32_t second = cleared;
  if (!plan.complete) {
    if (!targetList.addRelatedNonEmptyOrNonEmpty(utils, cleared)) return false;
    second = targets.back().index;
    // Change with the cleared bin itself would exchange items already
    // planned elsewhere; the placements stand on their own.
    exchange = second != cleared && makeChange(utils, cleared, second, plan);
  }
  for (std::size_t k = 0; k < plan.destinations.size(); ++k) {
    transferItems(dag(), source, utils.collectionAt(plan.destinations[k]), plan.arrivals[k]);
  }
  // The exchange must follow the placements. The change may include items that were planned into
  // the partner, and these have to be there before they can be sent back.
  if (exchange) {
    const NodeIndex partner = utils.collectionAt(second);
    transferItems(dag(), source, partner, received_);
    transferItems(dag(), partner, source, change_);
  }
  return true;
}

// Greedy first fit with a cursor that only moves down. With capacity 10, bins loaded 9 and 7 and
// items 1 and 2 to place, item 1 fills the first bin; item 2 no longer fits there, so the cursor
// drops to the second bin, whose room goes from 3 to 1.
template <class T>
void MoveSetPackingClear::distribute(CollectionPackingUtils<T>& utils, std::uint32_t cleared, Plan<T>& plan) {
  const CollectionVarFixedFields& fields = packing_->fixedFields();
  const NodeIndex source = utils.collectionAt(cleared);
  const auto sorted = utils.elementsByWeight(cleared);
  items_.assign(sorted.begin(), sorted.end());
  std::vector<const ValueGroup*> handled;
  // An item is skipped when it may not leave, or when its group was already handled with an
  // earlier member. Without the second test a group would be planned once per member.
  const auto movable = [&](std::uint32_t x) {
    if (!fields.valueAllowed(x, source)) return false;
    const ValueGroup* group = fields.valueGroupOf(x, source);
    return group == nullptr || std::find(handled.begin(), handled.end(), group) == handled.end();
  };
  std::size_t next = 0;
  while (next < items_.size() && !movable(items_[next])) ++next;
  // A bin with no movable item counts as completely planned, with no destinations.
  plan.complete = true;
  if (next == items_.size()) return;

  const auto ordered = utils.collectionsInOrder();
  const std::vector<std::uint32_t> order(ordered.begin(), ordered.end());
  // The walk starts at the last entry of the order. The subtraction needs at least one bin, which
  // the check for two non-empty bins in applyTyped ensures.
  std::size_t cursor = order.size() - 1;
  T room = roomOf(utils, order[cursor]);
  while (next < items_.size()) {
    const std::uint32_t x = items_[next];
    // The block: x's whole value group, or x alone.
    block_.clear();
    if (const ValueGroup* group = fields.valueGroupOf(x, source)) {
      block_ = group->values;
      handled.push_back(group);
    } else {
      block_.push_back(x);
    }
    const T weight = totalWeight(utils, block_);
    // Down the load order to the first bin that takes the block.
    for (;;) {
      const std::uint32_t bin = order[cursor];
      // Meeting the cleared bin or an empty one ends the walk, since spilling into an empty bin
      // would not reduce the number of bins in use. The current item is kept as the one to
      // exchange.
      if (bin == cleared || utils.isEmpty(bin)) {
        plan.complete = false;
        plan.unplaced = x;
        return;
      }
      const NodeIndex target = utils.collectionAt(bin);
      // A bin that fails any of these tests is left for good, even if a later block would have
      // fitted it.
      if (roomHolds(room, weight) && fields.sizeNotFixed(target) && fields.valueNotForced(x, target)) break;
      if (cursor == 0) {
        plan.complete = false;
        plan.unplaced = x;
        return;
      }
      --cursor;
      room = roomOf(utils, order[cursor]);
    }
    // Comparing with the last destination is enough to avoid duplicates, because the cursor never
    // returns to a bin it has left.
    if (plan.destinations.empty() || plan.destinations.back() != order[cursor]) {
      plan.destinations.push_back(order[cursor]);
      plan.arrivals.emplace_back();
      plan.planned.push_back(T{0});
    }
    plan.arrivals.back().insert(plan.arrivals.back().end(), block_.begin(), block_.end());
    plan.planned.back() = addWeights(plan.planned.back(), weight);
    // The bin's load does not change during planning, so the room is lowered by hand for the next
    // block.
    room = subtractWeights(room, weight);
    ++next;
    while (next < items_.size() && !movable(items_[next])) ++next;
  }
}

template <class T>
bool MoveSetPackingClear::makeChange(CollectionPackingUtils<T>& utils, std::uint32_t cleared, std::uint32_t second,
                                     const Plan<T>& plan) {
  const CollectionVarFixedFields& fields = packing_->fixedFields();
  const NodeIndex source = utils.collectionAt(cleared);
  const NodeIndex partner = utils.collectionAt(second);
  received_.clear();
  packing_->moveStructure().appendGroupMembers(source, plan.unplaced, received_);
  const T amount = totalWeight(utils, received_);
  T room = roomOf(utils, second);
  const auto planned = std::find(plan.destinations.begin(), plan.destinations.end(), second);
  const bool isDestination = planned != plan.destinations.end();
  // Equals the number of destinations when the bin is not one of them, so it may be used as an
  // index only under isDestination.
  const auto k = static_cast<std::size_t>(planned - plan.destinations.begin());
  // With capacity 10, load 6 and 2 already planned, the room is 2. An amount of 5 then needs
  // change of at least 3, and 6 + 2 + 5 - 3 ends exactly at 10.
  if (isDestination) room = subtractWeights(room, plan.planned[k]);
  const T lower = changeLowerBound(amount, room, utils.load(cleared));

  candidates_.clear();
  appendLighterMovable(utils, second, amount, partner, source, candidates_);
  if (isDestination) {
    // The planned arrivals, once each.
    const std::size_t own = candidates_.size();
    for (const std::uint32_t x : plan.arrivals[k]) {
      if (utils.weight(x) > amount || !fields.valueAllowed(x, partner) || !fields.valueNotForced(x, source)) continue;
      // Recomputed on each turn because push_back may reallocate and invalidate iterators. Only
      // the bin's own items, the first `own` entries, are searched for a duplicate.
      const auto ownEnd = candidates_.begin() + static_cast<std::ptrdiff_t>(own);
      if (std::find(candidates_.begin(), ownEnd, x) == ownEnd) candidates_.push_back(x);
    }
  }
  if (candidates_.empty()) return false;
  change_.clear();
  if (!packing_->selectBlocks(utils, second, candidates_, lower, amount, maxBlocks_, change_)) return false;
  return received_.size() == change_.size() || fields.sizeNotFixed(partner);
}

}  // namespace vorlan
