/*
 * Rearranges the items of set bins by comparing what an item weighs in one bin with what it weighs
 * in another. Each apply picks packing utilities from the level-zero range, compares their isFloat
 * flags and only then casts them, so that an applyTyped instance works on a single weight type per
 * cast. The collections themselves are drawn through the target list of the packing structure,
 * which the moves share as scratch space and which holds nothing worth keeping between calls.
 * Edits go to the Dag one element at a time, and a false result may come after some of them, so
 * the caller has to undo them.
 */
#include "localsearch/moves/packing/PackingTargetMoves.h"

#include <cmath>
#include <limits>
#include <memory>
#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan {

// File-local helpers, named after the file so that unity builds keep them
// apart from their neighbours'.
namespace packing_target_moves {

using Range = std::span<AbstractCollectionPackingUtils* const>;

// Weight arithmetic of both weight types: integer weights follow the
// kernel's special values (saturating, INT64_MIN undefined), doubles are
// plain.
long long plusWeights(long long a, long long b) noexcept { return addIntValues(a, b); }
double plusWeights(double a, double b) noexcept { return a + b; }
long long minusWeights(long long a, long long b) noexcept { return subIntValues(a, b); }
double minusWeights(double a, double b) noexcept { return a - b; }
bool isDefined(long long a) noexcept { return a != kIntUndefined; }
bool isDefined(double a) noexcept { return !std::isnan(a); }
// The undefined integer is the smallest 64-bit value, so a bare test against zero would take it
// for an overflow. The double version needs no such guard because NaN compares false with
// everything.
bool isNegative(long long a) noexcept { return isDefined(a) && a < 0; }
bool isNegative(double a) noexcept { return a < 0; }

// Starting value for a search of the least weight. As the search compares strictly, an integer
// weight equal to the maximum is not selected, just like an infinite double.
template <class T>
constexpr T plusInfinity() noexcept {
  if constexpr (std::is_same_v<T, double>) return std::numeric_limits<double>::infinity();
  return std::numeric_limits<T>::max();
}

// The value isFloat() must have for a utility to be cast to CollectionPackingUtils<T>.
template <class T>
constexpr std::uint32_t floatFlag() noexcept {
  return std::is_same_v<T, double> ? 1 : 0;
}

// The cast is unchecked: the caller must first have made sure that isFloat() agrees with T.
template <class T>
CollectionPackingUtils<T>& typed(AbstractCollectionPackingUtils& utils) noexcept {
  return static_cast<CollectionPackingUtils<T>&>(utils);
}

// Entries of the level-zero range may be null, so this test comes before any other access to an
// entry in the loops that use it.
bool isSingleOfType(const AbstractCollectionPackingUtils* utils, std::uint32_t isFloat) noexcept {
  return utils != nullptr && utils->nbCollections() == 1 && utils->isFloat() == isFloat;
}

bool allEmpty(const AbstractCollectionPackingUtils& utils) noexcept {
  return utils.emptyCount() == utils.nbCollections();
}

// Whether `utils` has a non-empty collection, drawn as by addNonEmpty; the
// targets are left as they were.
bool testNonEmpty(PackingTargetList& list, AbstractCollectionPackingUtils& utils, std::uint32_t& index) {
  // addNonEmpty appends its draw to the list, so the index is read from the back and the entry is
  // popped again. On failure index keeps the value the caller gave it.
  if (!list.addNonEmpty(utils)) return false;
  index = list.targets().back().index;
  list.targets().pop_back();
  return true;
}

// The fifteenth draw gives up before its entry is looked at, so at most fourteen entries are
// examined for one cycle position.
constexpr std::uint32_t kCycleDraws = 15;
constexpr std::uint32_t kRandomSourceSteps = 10;
constexpr std::uint32_t kMaxCycleSteps = 30;

}  // namespace packing_target_moves

namespace ptm = packing_target_moves;

// ---------------------------------------------------------------------------
// MoveTargetSetExchange

MoveTargetSetExchange::MoveTargetSetExchange(int weight, CollectionPackingStructure& packing)
    : Move(weight, &packing.dag(), &packing.random(), true), packing_(&packing) {
  name_ = "MoveTargetSetExchange";
}

// The two utilities are drawn independently, so they can coincide, which is refused. They must
// also have the same weight type, because applyTyped compares weights of both directly.
bool MoveTargetSetExchange::apply(HeuristicPulsar* /*pulsar*/) {
  if (!dag().isFeasible()) return false;
  PackingTargetList& list = packing_->targets();
  AbstractCollectionPackingUtils* first = list.randomFamilyUtility(0);
  AbstractCollectionPackingUtils* empty = list.randomFamilyUtility(0);
  if (first == nullptr || empty == nullptr || first == empty || first->isFloat() != empty->isFloat()) return false;
  if (first->isFloat() != 0) return applyTyped(ptm::typed<double>(*first), ptm::typed<double>(*empty));
  return applyTyped(ptm::typed<long long>(*first), ptm::typed<long long>(*empty));
}

template <class T>
bool MoveTargetSetExchange::applyTyped(CollectionPackingUtils<T>& first, CollectionPackingUtils<T>& empty) {
  PackingTargetList& list = packing_->targets();
  const CollectionVarFixedFields& fields = packing_->fixedFields();
  list.targets().clear();
  // Nothing has been edited yet at this point, so a pair in the wrong roles costs only the draws.
  if (ptm::allEmpty(first) || !ptm::allEmpty(empty)) return false;
  std::uint32_t emptyIndex = 0;
  if (!list.addRandom(empty)) return false;
  emptyIndex = list.targets().back().index;
  const NodeIndex opened = empty.collectionAt(emptyIndex);
  const ptm::Range range = packing_->levelZeroSetRange();
  constexpr std::uint32_t kFloat = ptm::floatFlag<T>();

  // The one pass treats two cases. Items of `first` must all leave, each for its best bin, while
  // items of the other groups leave only for the opened bin and only when they weigh less there.
  // When the pass reaches `empty` itself, a weight is compared with itself and nothing moves.
  for (AbstractCollectionPackingUtils* source : range) {
    if (!ptm::isSingleOfType(source, kFloat)) continue;
    std::uint32_t index = 0;
    if (!list.drawOnly(*source, true, index)) continue;
    CollectionPackingUtils<T>& group = ptm::typed<T>(*source);
    const NodeIndex collection = group.collectionAt(index);
    for (const std::uint32_t x : group.elementsByWeightReversed(index)) {
      NodeIndex destination = collection;
      if (source == &first) {
        // The other single group (an open one, or the bin being opened)
        // where x weighs least; the first one wins ties.
        T best = ptm::plusInfinity<T>();
        bool found = false;
        for (AbstractCollectionPackingUtils* other : range) {
          if (!ptm::isSingleOfType(other, kFloat) || other == &first) continue;
          std::uint32_t otherIndex = emptyIndex;
          // The bin being opened takes part with the index drawn above, although it has no items;
          // another group needs a non-empty collection to be a destination.
          if (other != &empty && !ptm::testNonEmpty(list, *other, otherIndex)) continue;
          const NodeIndex candidate = other->collectionAt(otherIndex);
          if (!fields.shareFamily(collection, candidate)) continue;
          const T w = ptm::typed<T>(*other).weight(x);
          // Without the isDefined test an undefined integer weight would be below every other
          // weight and win the search.
          if (ptm::isDefined(w) && w < best) {
            best = w;
            destination = candidate;
            found = true;
          }
        }
        // An item of `first` without a destination would keep that bin in use, so the whole move
        // fails, even if earlier items have already been moved.
        if (!found) return false;
      } else {
        if (!fields.shareFamily(collection, opened)) return false;
        // The comparison is strict: an item weighing 4 in the opened bin and 7 here moves, one
        // weighing 4 in both stays.
        if (!(empty.weight(x) < group.weight(x))) continue;
        destination = opened;
      }
      dag().removeSetElement(collection, x);
      dag().addSetElement(destination, x);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// MoveTargetSetCycleK

MoveTargetSetCycleK::MoveTargetSetCycleK(std::string name, int weight, std::uint32_t k,
                                         CollectionPackingStructure& packing)
    : Move(weight, &packing.dag(), &packing.random(), true), k_(k), packing_(&packing) {
  name_ = std::move(name);
}

bool MoveTargetSetCycleK::apply(HeuristicPulsar* /*pulsar*/) {
  const ptm::Range range = packing_->levelZeroSetRange();
  const std::uint64_t setCount = dag().kernel().category(KernelCategory::SetDecisions).count();
  coveringGroup_ = nullptr;
  // The first utility with as many collections as the model has set decisions is taken. It
  // supplies the capacities, whereas the utilities of the cycle supply the weights by which items
  // are chosen.
  for (AbstractCollectionPackingUtils* utils : range) {
    if (utils != nullptr && utils->nbCollections() == setCount) {
      coveringGroup_ = utils;
      break;
    }
  }
  if (coveringGroup_ == nullptr) return false;
  AbstractCollectionPackingUtils* drawn = packing_->targets().randomFamilyUtility(0);
  // The drawn utility is used for its weight type alone; the cycle draws its own bins later.
  if (drawn == nullptr || drawn->nbCollections() != 1) return false;
  const bool itemsFloat = drawn->isFloat() != 0;
  const bool slackFloat = coveringGroup_->isFloat() != 0;
  if (itemsFloat) {
    if (slackFloat) return applyTyped<double, double>(ptm::typed<double>(*coveringGroup_));
    return applyTyped<double, long long>(ptm::typed<long long>(*coveringGroup_));
  }
  if (slackFloat) return applyTyped<long long, double>(ptm::typed<double>(*coveringGroup_));
  return applyTyped<long long, long long>(ptm::typed<long long>(*coveringGroup_));
}

// Q is the weight type of the bins on the cycle and C that of the covering utility; the two are
// never mixed in one sum. The method first draws k positions and records the covering slack of
// each, then moves items between positions while keeping the slacks up to date itself.
template <class Q, class C>
bool MoveTargetSetCycleK::applyTyped(CollectionPackingUtils<C>& covering) {
  PackingTargetList& list = packing_->targets();
  const CollectionVarFixedFields& fields = packing_->fixedFields();
  const ptm::Range range = packing_->levelZeroSetRange();
  const auto size = static_cast<std::uint32_t>(range.size());
  constexpr std::uint32_t kFloat = ptm::floatFlag<Q>();
  positions_.clear();
  collections_.clear();
  indices_.clear();
  items_.resize(k_);
  std::vector<C> slack;
  slack.reserve(k_);

  // The cycle: k distinct entries of the range, each drawn at most 15
  // times.
  for (std::uint32_t d = 0; d < k_; ++d) {
    std::uint32_t r = 0;
    std::uint32_t index = 0;
    for (std::uint32_t draw = 1;; ++draw) {
      r = random().below(size);
      if (draw == ptm::kCycleDraws) return false;
      AbstractCollectionPackingUtils* utils = range[r];
      if (utils == nullptr || utils->isFloat() != kFloat || utils == &covering) continue;
      bool chosen = false;
      // A position already on the cycle is drawn again, since two positions with the same bin
      // would track its slack twice.
      for (const std::uint32_t p : positions_) chosen = chosen || p == r;
      if (chosen) continue;
      if (list.drawOnly(*utils, true, index)) break;
    }
    AbstractCollectionPackingUtils& utils = *range[r];
    const NodeIndex collection = utils.collectionAt(index);
    // The slack of a bin is read from the covering utility, so a bin it does not hold cannot be on
    // the cycle.
    if (!covering.contains(collection)) return false;
    if (d > 0 && !fields.shareFamily(collections_.back(), collection)) return false;
    positions_.push_back(r);
    collections_.push_back(collection);
    indices_.push_back(index);
    const std::uint32_t at = covering.indexOfCollection(collection);
    // Slack is capacity minus load and turns negative on overflow: capacity 100 with load 112
    // gives -12.
    slack.push_back(ptm::minusWeights(covering.capacity(at), covering.load(at)));
    items_[d].clear();
    for (const std::uint32_t x : utils.elementsByWeightReversed(index)) items_[d].push_back({x, false});
  }

  // The steps. An item left its source only once from the same list entry;
  // the entry it gets in its new position's list may move again.
  bool changed = false;
  // The first step starts from position 0. Later, the value k_ stands for no source and ends the
  // loop.
  std::uint32_t source = 0;
  for (std::uint32_t t = 0; source < k_ && t < ptm::kMaxCycleSteps; ++t) {
    std::uint32_t target = 0;
    // This loop needs k_ of at least 2, since with a single position every draw would equal the
    // source.
    do {
      target = random().below(k_);
    } while (target == source);
    CollectionPackingUtils<Q>& weighing = ptm::typed<Q>(*range[positions_[target]]);
    std::vector<CycleItem>& from = items_[source];
    std::size_t chosen = from.size();
    for (std::size_t i = 0; i < from.size(); ++i) {
      if (from[i].moved) continue;
      // The first half of the test also protects from[chosen], which is out of range until an
      // unmoved item has been found. On equal weights the earlier entry stays chosen.
      if (chosen == from.size() || weighing.weight(from[i].value) < weighing.weight(from[chosen].value)) chosen = i;
    }
    // Nothing left to move from this source: the cycle ends here.
    if (chosen == from.size()) return changed;
    const std::uint32_t x = from[chosen].value;
    const C w = covering.weight(x);
    // With slacks 5 and 3 and an item of covering weight 4, the source rises to 9 and the target
    // falls to -1, which makes the target a candidate for the next source.
    slack[source] = ptm::plusWeights(slack[source], w);
    slack[target] = ptm::minusWeights(slack[target], w);
    if (dag().removeSetElement(collections_[source], x)) changed = true;
    if (dag().addSetElement(collections_[target], x)) changed = true;
    // The old entry stays in the list, marked, and a fresh one is added at the target. The
    // reference `from` remains valid because target differs from source and items_ itself is not
    // resized here.
    from[chosen].moved = true;
    items_[target].push_back({x, false});

    source = t < ptm::kRandomSourceSteps ? random().below(k_) : k_;
    // Any overflow overrides the choice just made, and scanning downwards gives the highest
    // position: slacks -1, 4, -2 lead to position 2. From the eleventh step on, no overflow means
    // that source stays k_ and the loop stops.
    for (std::uint32_t j = k_; j-- > 0;) {
      if (ptm::isNegative(slack[j])) {
        source = j;
        break;
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// MoveTargetInterSet

MoveTargetInterSet::MoveTargetInterSet(int weight, std::uint32_t swapCount, CollectionPackingStructure& packing)
    : Move(weight, &packing.dag(), &packing.random(), true), swapCount_(swapCount), packing_(&packing) {
  name_ = "MoveTargetInterSet" + std::to_string(swapCount);
}

// Stores positions in the range rather than pointers, so apply looks the utilities up again each
// time. The list is cleared before each draw because only the success of the draw matters.
bool MoveTargetInterSet::fillSingleGroups() {
  PackingTargetList& list = packing_->targets();
  const ptm::Range range = packing_->levelZeroSetRange();
  for (std::uint32_t i = 0; i < range.size(); ++i) {
    list.targets().clear();
    AbstractCollectionPackingUtils* utils = range[i];
    if (utils != nullptr && list.addNonEmpty(*utils) && utils->nbCollections() == 1) singleGroups_.push_back(i);
  }
  return !singleGroups_.empty();
}

bool MoveTargetInterSet::apply(HeuristicPulsar* /*pulsar*/) {
  if (!dag().isFeasible()) return false;
  // While no group has been found the scan is repeated at each apply; once one has, it is not run
  // again.
  if (singleGroups_.empty() && !fillSingleGroups()) return false;
  const ptm::Range range = packing_->levelZeroSetRange();
  const auto count = static_cast<std::uint32_t>(singleGroups_.size());
  AbstractCollectionPackingUtils* first = range[singleGroups_[random().below(count)]];
  AbstractCollectionPackingUtils* second = range[singleGroups_[random().below(count)]];
  // Both draws come from the same vector, so with just one single group they are equal and the
  // move refuses.
  if (first == second || first->isFloat() != second->isFloat()) return false;
  if (first->isFloat() != 0) return applyTyped(ptm::typed<double>(*first), &ptm::typed<double>(*second));
  return applyTyped(ptm::typed<long long>(*first), &ptm::typed<long long>(*second));
}

// `second` is the randomly drawn group and is passed by pointer because the relocation may
// redirect it to a better one. All checks and draws are finished before the first edit, so a false
// result here leaves the Dag as it was.
template <class T>
bool MoveTargetInterSet::applyTyped(CollectionPackingUtils<T>& first, CollectionPackingUtils<T>* second) {
  PackingTargetList& list = packing_->targets();
  const CollectionVarFixedFields& fields = packing_->fixedFields();
  CollectionVarMoveStructure& structure = packing_->moveStructure();
  std::uint32_t firstIndex = 0;
  if (!list.drawOnly(first, true, firstIndex)) return false;
  const NodeIndex from = first.collectionAt(firstIndex);
  const std::int64_t picked = structure.pickRemovableMember(from);
  if (picked < 0) return false;
  const auto x = static_cast<std::uint32_t>(picked);
  // If this weight is undefined, no other weight compares below it and the random second group is
  // kept.
  T best = first.weight(x);

  if (swapCount_ == 0) {
    // The single group where x weighs least, when one weighs strictly less
    // than the source; every one must share a family with the source.
    for (AbstractCollectionPackingUtils* other : packing_->levelZeroSetRange()) {
      if (!ptm::isSingleOfType(other, ptm::floatFlag<T>()) || other == &first) continue;
      std::uint32_t index = 0;
      if (!list.drawOnly(*other, false, index)) continue;
      if (!fields.shareFamily(from, other->collectionAt(index))) return false;
      CollectionPackingUtils<T>& group = ptm::typed<T>(*other);
      // Each improvement lowers the bar for the groups that follow: from a source weight of 8,
      // groups weighing 6, 9 and 5 set `second` at 6 and then at 5.
      if (ptm::isDefined(group.weight(x)) && group.weight(x) < best) {
        second = &group;
        best = group.weight(x);
      }
    }
  }

  std::uint32_t secondIndex = 0;
  if (!list.drawOnly(*second, false, secondIndex)) return false;
  const NodeIndex to = second->collectionAt(secondIndex);
  if (!fields.shareFamily(from, to)) return false;

  // Negative means that no item comes back, which is how the relocation skips the last two edits.
  std::int64_t back = -1;
  if (swapCount_ == 1) {
    if (second->elementCount(secondIndex) < 1) return false;
    // Items whose exchange with x lowers the sum of the two weights.
    candidates_.clear();
    for (const std::uint32_t y : second->elementsByWeightReversed(secondIndex)) {
      // `kept` is the sum after the exchange and `now` the sum before it. If x weighs 7 here and 3
      // there, and y weighs 5 there and 6 here, then 3 + 6 = 9 is less than 5 + 7 = 12 and y is a
      // candidate.
      const T kept = ptm::plusWeights(second->weight(x), first.weight(y));
      const T now = ptm::plusWeights(second->weight(y), first.weight(x));
      if (ptm::isDefined(kept) && ptm::isDefined(now) && kept < now) candidates_.push_back(y);
    }
    if (!candidates_.empty()) {
      random().shuffle(candidates_);
      back = candidates_.front();
    } else {
      // The size of the vector is the number of items asked for, here one.
      std::vector<std::uint32_t> sampled(1);
      if (!structure.sampleRemovableMembers(to, sampled)) return false;
      back = sampled.front();
    }
  }

  dag().removeSetElement(from, x);
  dag().addSetElement(to, x);
  if (back >= 0) {
    dag().removeSetElement(to, static_cast<double>(back));
    dag().addSetElement(from, static_cast<double>(back));
  }
  return true;
}

// ---------------------------------------------------------------------------
// Builders

void addTargetInterSetMoves(std::vector<std::unique_ptr<Move>>& moves, int weight,
                            CollectionPackingStructure& packing) {
  // Each move has its own list of single groups, so the two fill theirs independently.
  for (const std::uint32_t swapCount : {0u, 1u}) {
    moves.push_back(std::make_unique<MoveTargetInterSet>(weight, swapCount, packing));
  }
}

void addTargetSetCycleMoves(std::vector<std::unique_ptr<Move>>& moves, int weight,
                            CollectionPackingStructure& packing) {
  // The lengths stay above the minimum of two that the target draw needs. Each move has its own
  // working vectors, while the packing structure is shared.
  for (std::uint32_t k = 3; k <= 7; ++k) {
    moves.push_back(std::make_unique<MoveTargetSetCycleK>("MoveTargetSetCycle" + std::to_string(k), weight, k, packing));
  }
}

}  // namespace vorlan
