/*
 * Shifts load between two collections of a packing, from the heavier to the lighter. Each move
 * draws a packing utility, dispatches on its weight type, pushes two bins onto the target list
 * shared through the packing structure and copies their indices out. MoveSetSharing samples values
 * to give and take back, while MoveSetSharingSplit has selectBlocks choose a subset that fits a
 * weight limit. transferItems makes the edits after all the checks, so a move that returns false
 * has left the sets as they were.
 */
#include "localsearch/moves/set/SetSharingMoves.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PackingTargeters.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

// ---------------------------------------------------------------------------
// Shared helpers

namespace packing_moves {

// A utility with fewer than two collections is refused because the moves need a source and a
// destination.
AbstractCollectionPackingUtils* drawMultiCollectionUtility(CollectionPackingStructure& packing) {
  AbstractCollectionPackingUtils* utils = packing.targets().randomFamilyUtility(0);
  if (utils == nullptr || utils->nbCollections() < 2) return nullptr;
  return utils;
}

// These overloads let the templates below use one spelling for both weight types. Integer weights
// go through the numeric helpers instead of the plain operators, as they have a reserved undefined
// value that ordinary arithmetic would treat as a number.
long long addWeights(long long a, long long b) noexcept { return addIntValues(a, b); }
double addWeights(double a, double b) noexcept { return a + b; }
long long subtractWeights(long long a, long long b) noexcept { return subIntValues(a, b); }
double subtractWeights(double a, double b) noexcept { return a - b; }
bool isUndefinedWeight(long long a) noexcept { return a == kIntUndefined; }
bool isUndefinedWeight(double a) noexcept { return std::isnan(a); }
bool exceeds(long long a, long long b) noexcept { return a > b; }
// The tolerance keeps rounding noise in summed weights from refusing a move that just fits. A NaN
// on either side gives false, so callers that care about undefined weights test for them
// separately.
bool exceeds(double a, double b) noexcept { return a > b && !approxEqual(a, b, 1e-6); }

// Edits the sets directly and checks nothing: the caller must have settled fixed values, sizes and
// capacities. The removal comes first, so a value that the destination lacks is not in both sets
// between the two steps.
void transferItems(Dag& dag, NodeIndex from, NodeIndex to, std::span<const std::uint32_t> values) {
  for (const std::uint32_t v : values) {
    dag.removeSetElement(from, v);
    dag.addSetElement(to, v);
  }
}

}  // namespace packing_moves

namespace {

using namespace packing_moves;

// Of two targets, the index of the heavier bin and of the lighter one: the
// second when the first is strictly lighter.
template <class T>
std::pair<std::uint32_t, std::uint32_t> heavyAndLight(const CollectionPackingUtils<T>& utils, std::uint32_t first,
                                                      std::uint32_t second) {
  if (utils.load(first) < utils.load(second)) return {second, first};
  return {first, second};
}

}  // namespace

// ---------------------------------------------------------------------------
// Block selection

template <class T>
bool CollectionPackingStructure::selectBlocks(CollectionPackingUtils<T>& group, std::uint32_t source,
                                              std::span<const std::uint32_t> candidates, T lower, T upper,
                                              std::int32_t maxBlocks, std::vector<std::uint32_t>& out) {
  const CollectionVarFixedFields& fields = fixedFields();
  const NodeIndex collection = group.collectionAt(source);
  // Blocks in order of their first candidate; a value group is one block.
  std::vector<std::vector<std::uint32_t>> items;
  std::vector<T> totals;
  std::unordered_map<const ValueGroup*, std::uint32_t> blockOfGroup;
  for (const std::uint32_t x : candidates) {
    if (!fields.valueAllowed(x, collection)) continue;
    const ValueGroup* valueGroup = fields.valueGroupOf(x, collection);
    std::uint32_t block = static_cast<std::uint32_t>(items.size());
    if (valueGroup != nullptr) {
      // emplace records the next block number for a group seen for the first time and otherwise
      // returns the earlier number. For candidates 4, 7 and 9 with 4 and 9 in one group, the
      // blocks become {4, 9} and {7}.
      const auto [it, opened] = blockOfGroup.emplace(valueGroup, block);
      block = it->second;
      if (!opened) {
        items[block].push_back(x);
        totals[block] = addWeights(totals[block], group.weight(x));
        continue;
      }
    }
    items.push_back({x});
    totals.push_back(group.weight(x));
  }

  std::vector<std::uint32_t> order(items.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // The shuffle varies which blocks are tried when there are more than maxBlocks of them.
  random().shuffle(order);
  std::vector<std::uint32_t> taken;
  std::vector<T> takenTotals;
  for (const std::uint32_t block : order) {
    if (static_cast<std::int64_t>(taken.size()) >= maxBlocks) break;
    // A block too heavy on its own is passed over without using up one of the maxBlocks places. A
    // NaN total fails this comparison and is passed over as well.
    if (totals[block] <= upper) {
      taken.push_back(block);
      takenTotals.push_back(totals[block]);
    }
  }

  std::vector<std::uint32_t> chosen;
  T total = 0;
  // The subset search takes the index of the last entry, which would be -1 for an empty list. In
  // that case the total stays 0, and the call succeeds with nothing chosen if the bounds admit 0.
  if (!taken.empty()) {
    total = group.bestFitSubset(upper, static_cast<std::int64_t>(taken.size()) - 1, takenTotals, chosen, 5);
  }
  if (exceeds(lower, total) || exceeds(total, upper)) return false;
  for (const std::uint32_t position : chosen) {
    // The chosen entries are positions in taken, which in turn holds block numbers. With taken =
    // {2, 0}, position 1 stands for block 0. The values are appended to out, so the caller clears
    // it beforehand.
    const std::vector<std::uint32_t>& blockItems = items[taken[position]];
    out.insert(out.end(), blockItems.begin(), blockItems.end());
  }
  return true;
}

// The template is defined in this source file, so callers elsewhere link against these two
// instantiations, one for each weight type.
template bool CollectionPackingStructure::selectBlocks<long long>(CollectionPackingUtils<long long>&, std::uint32_t,
                                                                  std::span<const std::uint32_t>, long long,
                                                                  long long, std::int32_t,
                                                                  std::vector<std::uint32_t>&);
template bool CollectionPackingStructure::selectBlocks<double>(CollectionPackingUtils<double>&, std::uint32_t,
                                                               std::span<const std::uint32_t>, double, double,
                                                               std::int32_t, std::vector<std::uint32_t>&);

// ---------------------------------------------------------------------------
// MoveSetSharing

MoveSetSharing::MoveSetSharing(std::string name, int weight, std::int32_t give, std::int32_t take,
                               CollectionPackingStructure& packing, CollectionPackingTargeter& targeter)
    : Move(weight, &packing.dag(), &packing.random(), true),
      give_(give),
      take_(take),
      packing_(&packing),
      targeter_(&targeter),
      given_(static_cast<std::size_t>(give > 0 ? give : 0)),
      taken_(static_cast<std::size_t>(take > 0 ? take : 0)) {
  name_ = std::move(name);
}

bool MoveSetSharing::apply(HeuristicPulsar*) {
  AbstractCollectionPackingUtils* utils = drawMultiCollectionUtility(*packing_);
  if (utils == nullptr) return false;
  // isFloat tells which instantiation the object really is, and the static casts are valid only
  // because they follow it.
  if (utils->isFloat() != 0) return applyTyped(static_cast<CollectionPackingUtils<double>&>(*utils));
  return applyTyped(static_cast<CollectionPackingUtils<long long>&>(*utils));
}

// Exchanges give_ values of the heavier bin for take_ values of the lighter one, widened to their
// groups, provided the net weight does not flow backwards and fits in the lighter bin.
template <class T>
bool MoveSetSharing::applyTyped(CollectionPackingUtils<T>& utils) {
  std::vector<PackingTarget>& targets = packing_->targets().targets();
  targets.clear();
  if (!targeter_->addTarget(utils)) return false;
  // The index is copied now because the next pick appends to the same list and changes its back.
  const std::uint32_t first = targets.back().index;
  if (!packing_->targets().addRelatedOrRandom(utils, first)) return false;
  const auto [heavy, light] = heavyAndLight(utils, first, targets.back().index);
  const NodeIndex from = utils.collectionAt(heavy);
  const NodeIndex to = utils.collectionAt(light);

  CollectionVarMoveStructure& structure = packing_->moveStructure();
  if (structure.isClosedCollection(from) || collectionSize(dag(), from) < static_cast<std::uint64_t>(give_)) {
    return false;
  }
  if (structure.isClosedCollection(to) || collectionSize(dag(), to) < static_cast<std::uint64_t>(take_)) return false;
  if (give_ > 0 && !structure.sampleRemovableMembers(from, given_)) return false;
  if (take_ > 0 && !structure.sampleRemovableMembers(to, taken_)) return false;

  const CollectionVarFixedFields& fields = packing_->fixedFields();
  const bool groups = fields.nbGroups() > 0;
  leaving_.clear();
  returning_.clear();
  if (groups) {
    structure.expandPresentGroups(from, given_, leaving_);
    structure.expandPresentGroups(to, taken_, returning_);
  } else {
    leaving_ = given_;
    returning_ = taken_;
  }
  // gain is the net weight the lighter bin receives. If 9 leaves and 4 returns the gain is 5, and
  // with capacity 20 and load 16 the room is 4, so the move is refused. A gain of 0 is accepted.
  const T gain = subtractWeights(totalWeight(utils, leaving_), totalWeight(utils, returning_));
  const T room = subtractWeights(utils.capacity(light), utils.load(light));
  // An undefined gain skips both tests, since comparing it would mean nothing; undefined room
  // skips only the capacity test.
  if (!isUndefinedWeight(gain)) {
    if (exceeds(T{0}, gain)) return false;
    if (!isUndefinedWeight(room) && exceeds(gain, room)) return false;
  }
  // Expansion can make equal counts unequal. With one value each way, a given value whose group
  // has three members present sends 3 against 1, so both sizes change and both must be free to.
  if (groups && leaving_.size() != returning_.size() && !(fields.sizeNotFixed(from) && fields.sizeNotFixed(to))) {
    return false;
  }
  transferItems(dag(), from, to, leaving_);
  transferItems(dag(), to, from, returning_);
  return true;
}

// ---------------------------------------------------------------------------
// MoveSetSharingSplit

MoveSetSharingSplit::MoveSetSharingSplit(int weight, std::int32_t maxBlocks, CollectionPackingStructure& packing)
    : Move(weight, &packing.dag(), &packing.random(), true), maxBlocks_(maxBlocks), packing_(&packing) {
  name_ = "MoveSetSharingSplit";
}

bool MoveSetSharingSplit::apply(HeuristicPulsar*) {
  AbstractCollectionPackingUtils* utils = drawMultiCollectionUtility(*packing_);
  if (utils == nullptr) return false;
  if (utils->isFloat() != 0) return applyTyped(static_cast<CollectionPackingUtils<double>&>(*utils));
  return applyTyped(static_cast<CollectionPackingUtils<long long>&>(*utils));
}

// Moves at most half the load difference, so the source does not end up lighter than the
// destination. With loads 30 and 10, half is 10, and a full transfer leaves 20 in each.
template <class T>
bool MoveSetSharingSplit::applyTyped(CollectionPackingUtils<T>& utils) {
  PackingTargetList& targetList = packing_->targets();
  std::vector<PackingTarget>& targets = targetList.targets();
  targets.clear();
  if (!targetList.addLargest(utils)) return false;
  const std::uint32_t first = targets.back().index;
  if (!targetList.addRelatedOrRandom(utils, first)) return false;
  const std::uint32_t second = targets.back().index;
  // The second pick may land on the same bin, which leaves nothing to balance.
  if (first == second) return false;
  const auto [heavy, light] = heavyAndLight(utils, first, second);
  const NodeIndex from = utils.collectionAt(heavy);
  const NodeIndex to = utils.collectionAt(light);

  const CollectionVarFixedFields& fields = packing_->fixedFields();
  const CollectionVarMoveStructure& structure = packing_->moveStructure();
  // Values go one way only, so one set shrinks and the other grows; both need a size that is not
  // fixed.
  if (structure.isClosedCollection(from) || !fields.sizeNotFixed(from)) return false;
  if (structure.isClosedCollection(to) || !fields.sizeNotFixed(to)) return false;

  T half = 0;
  if constexpr (std::is_same_v<T, double>) {
    half = (utils.load(heavy) - utils.load(light)) / 2;
  } else {
    // An undefined difference halves to a negative number and is refused.
    half = subtractWeights(utils.load(heavy), utils.load(light)) / 2;
  }
  // Written as a negation so that a NaN half is refused too. Integer halves round towards zero, so
  // loads of 10 and 9 give 0 and stop here.
  if (!(half > 0)) return false;

  candidates_.clear();
  for (const std::uint32_t x : utils.elementsByWeight(heavy)) {
    // Stopping at the first heavy value relies on elementsByWeight being in ascending order. With
    // half = 10 and weights 3, 8 and 12, the loop ends at 12.
    if (utils.weight(x) > half) break;
    if (fields.valueAllowed(x, from) && fields.valueNotForced(x, to)) candidates_.push_back(x);
  }
  if (candidates_.empty()) return false;

  // The lighter bin may not be pushed over its capacity either (it can be,
  // by half the difference, when the bins' capacities differ or the heavier
  // one is already over).
  T upper = half;
  const T room = subtractWeights(utils.capacity(light), utils.load(light));
  // With half = 10, capacity 25 and load 18 in the lighter bin, the limit drops to 7. A bin
  // already over its capacity has negative room and is refused on the next line.
  if (!isUndefinedWeight(room) && room < upper) upper = room;
  if (upper < 0) return false;

  chosen_.clear();
  if (!packing_->selectBlocks(utils, heavy, candidates_, T{0}, upper, maxBlocks_, chosen_)) return false;
  // The lower bound of 0 lets selectBlocks succeed with an empty choice, which would change
  // nothing, so it is reported as a failed move.
  if (chosen_.empty()) return false;
  transferItems(dag(), from, to, chosen_);
  return true;
}

}  // namespace vorlan
