// The capacity moves: exchanges that keep the bins of the covering group
// within their capacities, reading only committed loads plus the covering
// weight the move itself has moved so far (no re-evaluation of the model
// inside an apply; the search evaluates the result once afterwards).
//
// The weight types of the groups are fixed per utility, so every move is
// one algorithm instantiated for the four combinations of the item weight
// type T1 (the groups compared with each other) and the covering type T2.
#include "localsearch/moves/packing/CapacityExchangeMoves.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"

namespace vorlan {

// File-local helpers, in a namespace of their own: the library compiles in
// unity batches, where anonymous namespaces of several sources meet.
namespace capacity_exchange_moves {

using Range = std::span<AbstractCollectionPackingUtils* const>;
constexpr std::uint32_t kAttemptBudget = 20;

template <class T>
constexpr T topValue() noexcept {
  if constexpr (std::numeric_limits<T>::has_infinity) {
    return std::numeric_limits<T>::infinity();
  } else {
    return std::numeric_limits<T>::max();
  }
}

long long plus(long long a, long long b) noexcept {
  long long r = 0;
  if (__builtin_add_overflow(a, b, &r))
    return b > 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
  return r;
}
long long minus(long long a, long long b) noexcept {
  long long r = 0;
  if (__builtin_sub_overflow(a, b, &r))
    return b < 0 ? std::numeric_limits<long long>::max() : std::numeric_limits<long long>::min();
  return r;
}
double plus(double a, double b) noexcept { return a + b; }
double minus(double a, double b) noexcept { return a - b; }

// Integer halves truncate toward zero.
long long halfOf(long long x) noexcept { return x / 2; }
double halfOf(double x) noexcept { return x / 2; }
long long absDiff(long long a, long long b) noexcept { return a >= b ? minus(a, b) : minus(b, a); }
double absDiff(double a, double b) noexcept { return std::fabs(a - b); }

template <class T>
CollectionPackingUtils<T>& typed(AbstractCollectionPackingUtils& utils) noexcept {
  return static_cast<CollectionPackingUtils<T>&>(utils);
}

// An item outside the weight table never looks light and never fits.
template <class T>
T weightOf(const CollectionPackingUtils<T>& utils, std::uint32_t item) noexcept {
  return item < utils.weightTable().weights.size() ? utils.weight(item) : topValue<T>();
}

// Free covering capacity of collection `index` after `delta` moved in.
template <class T>
T roomOf(const CollectionPackingUtils<T>& covering, std::uint32_t index, T delta) noexcept {
  return minus(minus(covering.capacity(index), delta), covering.load(index));
}

// The first group of the range holding every set decision of the optimized
// level; null when none.
AbstractCollectionPackingUtils* coveringGroupOf(const CollectionPackingStructure& structure, const Dag& dag) {
  const std::uint32_t sets = dag.kernel().category(KernelCategory::SetDecisions).countAt(dag.optimizedPriority());
  for (AbstractCollectionPackingUtils* utils : structure.levelZeroSetRange()) {
    if (utils != nullptr && utils->nbCollections() == sets) return utils;
  }
  return nullptr;
}

// The groups of the range with a non-empty collection (and, when asked,
// with a single collection), by group index.
void buildCandidates(CollectionPackingStructure& structure, bool singleOnly, std::vector<std::uint32_t>& out) {
  const Range range = structure.levelZeroSetRange();
  for (std::uint32_t i = 0; i < range.size(); ++i) {
    structure.targets().targets().clear();
    if (range[i] == nullptr) continue;
    if (!structure.targets().addNonEmpty(*range[i])) continue;
    if (singleOnly && range[i]->nbCollections() != 1) continue;
    out.push_back(i);
  }
  structure.targets().targets().clear();
}

// A group drawn uniformly among the candidates, which are built on first
// use; null when there is none.
AbstractCollectionPackingUtils* drawCandidate(CollectionPackingStructure& structure, bool singleOnly,
                                              std::vector<std::uint32_t>& candidates, RandomGenerator& random) {
  if (candidates.empty()) buildCandidates(structure, singleOnly, candidates);
  if (candidates.empty()) return nullptr;
  return structure.levelZeroSetRange()[candidates[random.below(static_cast<std::uint32_t>(candidates.size()))]];
}

// Moves `item` from one collection to another; true when it left `from`
// (an item already moved elsewhere by this apply is not duplicated).
bool moveItem(CollectionVarMoveStructure& moves, NodeIndex from, NodeIndex to, std::uint32_t item) {
  if (!moves.removeValue(from, item)) return false;
  moves.addValue(to, item);
  return true;
}

bool listed(const std::vector<MoveKLCapacitySetExchange::Pick>& picks, NodeIndex collection) {
  return std::any_of(picks.begin(), picks.end(),
                     [collection](const MoveKLCapacitySetExchange::Pick& p) { return p.collection == collection; });
}

template <class T>
std::vector<T>& deltaVector(std::vector<long long>& ints, std::vector<double>& floats) {
  if constexpr (std::is_same_v<T, double>) {
    return floats;
  } else {
    return ints;
  }
}

// Runs f.template operator()<T1, T2>() for the weight types of the item
// groups (first) and of the covering group.
template <class F>
bool dispatchTypes(std::uint32_t itemsFloat, std::uint32_t coveringFloat, F&& f) {
  if (itemsFloat > 1 || coveringFloat > 1) return false;
  if (itemsFloat == 0) {
    return coveringFloat == 0 ? f.template operator()<long long, long long>()
                              : f.template operator()<long long, double>();
  }
  return coveringFloat == 0 ? f.template operator()<double, long long>() : f.template operator()<double, double>();
}

// The items of collection `ia` of `a`, heaviest first, that weigh less in
// `b` than the average item of b's collection `ib`; at most half of a's
// collection.
template <class T>
void lightItems(AbstractCollectionPackingUtils& a, std::uint32_t ia, AbstractCollectionPackingUtils& b,
                std::uint32_t ib, std::vector<std::uint32_t>& out) {
  out.clear();
  const std::uint32_t limit = a.elementCount(ia) / 2;
  const std::uint32_t size = b.elementCount(ib);
  if (limit == 0 || size == 0) return;
  const CollectionPackingUtils<T>& tb = typed<T>(b);
  const T average = tb.load(ib) / static_cast<T>(size);
  const auto sorted = a.elementsByWeight(ia);
  for (auto it = sorted.rbegin(); it != sorted.rend() && out.size() < limit; ++it) {
    if (weightOf(tb, *it) < average) out.push_back(*it);
  }
}

}  // namespace capacity_exchange_moves

namespace cx = capacity_exchange_moves;

// ---------------------------------------------------------------------------

MoveKLCapacitySetExchange::MoveKLCapacitySetExchange(std::string name, int weight,
                                                     CollectionPackingStructure& structure, std::uint32_t closeCount,
                                                     std::uint32_t openCount)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      closeCount_(closeCount),
      openCount_(openCount) {
  name_ = std::move(name);
}

bool MoveKLCapacitySetExchange::apply(HeuristicPulsar* /*pulsar*/) {
  if (!dag().isFeasible()) return false;
  AbstractCollectionPackingUtils* drawn = cx::drawCandidate(*structure_, false, candidateGroups_, random());
  if (drawn == nullptr) return false;
  AbstractCollectionPackingUtils& source = *drawn;
  covering_ = cx::coveringGroupOf(*structure_, dag());
  if (covering_ == nullptr) return false;
  AbstractCollectionPackingUtils& covering = *covering_;
  return cx::dispatchTypes(source.isFloat(), covering.isFloat(),
                           [&]<class T1, class T2>() { return exchange<T1, T2>(source, covering); });
}

template <class T1, class T2>
bool MoveKLCapacitySetExchange::exchange(AbstractCollectionPackingUtils& source,
                                         AbstractCollectionPackingUtils& covering) {
  if (covering.emptyCount() < openCount_ || covering.nbCollections() - covering.emptyCount() < closeCount_) {
    return false;
  }
  std::uint32_t index = 0;
  if (!structure_->targets().drawOnly(source, true, index)) return false;
  const auto sorted = source.elementsByWeight(index);
  if (sorted.empty()) return false;
  if (!drawPicks<T1>(source, covering, sorted.front(), sorted.back())) return false;
  cx::deltaVector<T2>(intDelta_, floatDelta_).assign(covering.nbCollections(), T2{0});
  if (openCount_ > 0 && !fillOpened<T1, T2>(source, covering)) return false;
  return emptyClosed<T1, T2>(source, covering);
}

// Draws the collections to close and to open from one budget of attempts.
// A collection is accepted when its group weighs the source collection's
// lightest item at most at the threshold (half the spread of the source's
// lightest and heaviest items, measured once with the weights of the first
// group tested), or always when both counts are at most 1.
template <class T1>
bool MoveKLCapacitySetExchange::drawPicks(AbstractCollectionPackingUtils& source,
                                          AbstractCollectionPackingUtils& covering, std::uint32_t lightest,
                                          std::uint32_t heaviest) {
  const cx::Range range = structure_->levelZeroSetRange();
  closing_.clear();
  opening_.clear();
  std::optional<T1> threshold;
  const auto accepted = [&](AbstractCollectionPackingUtils& group) {
    const CollectionPackingUtils<T1>& g = cx::typed<T1>(group);
    if (!threshold) threshold = cx::halfOf(cx::absDiff(cx::weightOf(g, heaviest), cx::weightOf(g, lightest)));
    return cx::weightOf(g, lightest) <= *threshold || (closeCount_ <= 1 && openCount_ <= 1);
  };
  std::uint32_t attempts = 0;
  std::uint32_t index = 0;
  while (closeCount_ > 0 && attempts < cx::kAttemptBudget && closing_.size() < closeCount_) {
    ++attempts;
    const std::uint32_t g = candidateGroups_[random().below(static_cast<std::uint32_t>(candidateGroups_.size()))];
    AbstractCollectionPackingUtils* group = range[g];
    if (group->isFloat() != source.isFloat() || group == &covering) continue;
    if (!structure_->targets().drawOnly(*group, false, index)) continue;
    const NodeIndex collection = group->collectionAt(index);
    if (cx::listed(closing_, collection)) continue;
    if (accepted(*group)) closing_.push_back({g, group, collection});
  }
  while (openCount_ > 0 && attempts < cx::kAttemptBudget && opening_.size() < openCount_) {
    ++attempts;
    const std::uint32_t g = random().below(static_cast<std::uint32_t>(range.size()));
    AbstractCollectionPackingUtils* group = range[g];
    if (group == nullptr || group->isFloat() != source.isFloat() || group == &covering) continue;
    if (!structure_->targets().drawOnly(*group, false, index)) continue;
    const NodeIndex collection = group->collectionAt(index);
    if (cx::listed(opening_, collection) || group->elementCount(index) != 0) continue;
    if (accepted(*group)) opening_.push_back({g, group, collection});
  }
  return attempts < cx::kAttemptBudget;
}

// Pulls items into the opened collections: every item of a non-empty
// collection of another group goes, heaviest first, to the first opened
// collection where it weighs less and which keeps room for it.
template <class T1, class T2>
bool MoveKLCapacitySetExchange::fillOpened(AbstractCollectionPackingUtils& source,
                                           AbstractCollectionPackingUtils& covering) {
  const cx::Range range = structure_->levelZeroSetRange();
  CollectionPackingUtils<T2>& cover = cx::typed<T2>(covering);
  std::vector<T2>& delta = cx::deltaVector<T2>(intDelta_, floatDelta_);
  CollectionVarMoveStructure& moves = structure_->moveStructure();
  std::uint32_t index = 0;
  for (AbstractCollectionPackingUtils* group : range) {
    if (group == nullptr || group->isFloat() != source.isFloat() || group == &covering) continue;
    if (!structure_->targets().drawOnly(*group, true, index)) continue;
    const NodeIndex from = group->collectionAt(index);
    if (cx::listed(closing_, from)) continue;
    const CollectionPackingUtils<T1>& u = cx::typed<T1>(*group);
    const auto sorted = group->elementsByWeight(index);
    items_.assign(sorted.begin(), sorted.end());
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      const std::uint32_t x = *it;
      const T2 m = cx::weightOf(cover, x);
      for (const Pick& pick : opening_) {
        if (!cover.contains(pick.collection)) return false;
        const std::uint32_t to = cover.indexOfCollection(pick.collection);
        if (!(cx::weightOf(cx::typed<T1>(*pick.utils), x) < cx::weightOf(u, x) && m < cx::roomOf(cover, to, delta[to])))
          continue;
        if (cx::moveItem(moves, from, pick.collection, x)) {
          delta[to] = cx::plus(delta[to], m);
          if (cover.contains(from)) {
            const std::uint32_t f = cover.indexOfCollection(from);
            delta[f] = cx::minus(delta[f], m);
          }
        }
        break;
      }
    }
  }
  return true;
}

// Empties the closed collections: each item, heaviest first, goes to the
// collection (non-empty, or opened by this move; never one being closed)
// of a group where it weighs least among those with room for it, or stays.
template <class T1, class T2>
bool MoveKLCapacitySetExchange::emptyClosed(AbstractCollectionPackingUtils& source,
                                            AbstractCollectionPackingUtils& covering) {
  const cx::Range range = structure_->levelZeroSetRange();
  CollectionPackingUtils<T2>& cover = cx::typed<T2>(covering);
  std::vector<T2>& delta = cx::deltaVector<T2>(intDelta_, floatDelta_);
  CollectionVarMoveStructure& moves = structure_->moveStructure();
  std::uint32_t index = 0;
  for (const Pick& closed : closing_) {
    if (!closed.utils->contains(closed.collection)) return false;
    const auto sorted = closed.utils->elementsByWeight(closed.utils->indexOfCollection(closed.collection));
    items_.assign(sorted.begin(), sorted.end());
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
      const std::uint32_t x = *it;
      const T2 m = cx::weightOf(cover, x);
      T1 best = cx::topValue<T1>();
      NodeIndex target = closed.collection;
      std::uint32_t targetIndex = 0;
      for (AbstractCollectionPackingUtils* group : range) {
        if (group == nullptr || group->isFloat() != source.isFloat() || group == &covering) continue;
        if (!structure_->targets().drawOnly(*group, false, index)) continue;
        const NodeIndex o = group->collectionAt(index);
        if (group->elementCount(index) == 0 && !cx::listed(opening_, o)) continue;
        if (cx::listed(closing_, o)) continue;
        if (!cover.contains(o)) return false;
        const std::uint32_t to = cover.indexOfCollection(o);
        const T1 w = cx::weightOf(cx::typed<T1>(*group), x);
        if (w < best && m < cx::roomOf(cover, to, delta[to])) {
          best = w;
          target = o;
          targetIndex = to;
        }
      }
      if (target == closed.collection || !cx::moveItem(moves, closed.collection, target, x)) continue;
      delta[targetIndex] = cx::plus(delta[targetIndex], m);
      if (cover.contains(closed.collection)) {
        const std::uint32_t f = cover.indexOfCollection(closed.collection);
        delta[f] = cx::minus(delta[f], m);
      }
    }
  }
  return true;
}

// ---------------------------------------------------------------------------

MoveKLCapacityInterSet::MoveKLCapacityInterSet(std::string name, int weight, std::uint32_t firstCount,
                                               std::uint32_t secondCount, CollectionPackingStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      firstCount_(firstCount),
      secondCount_(secondCount) {
  name_ = std::move(name);
}

bool MoveKLCapacityInterSet::apply(HeuristicPulsar* /*pulsar*/) {
  AbstractCollectionPackingUtils* drawn = cx::drawCandidate(*structure_, true, candidateGroups_, random());
  if (drawn == nullptr) return false;
  AbstractCollectionPackingUtils& first = *drawn;
  AbstractCollectionPackingUtils& second = *cx::drawCandidate(*structure_, true, candidateGroups_, random());
  covering_ = cx::coveringGroupOf(*structure_, dag());
  if (covering_ == nullptr || first.isFloat() != second.isFloat()) return false;
  AbstractCollectionPackingUtils& covering = *covering_;
  return cx::dispatchTypes(first.isFloat(), covering.isFloat(),
                           [&]<class T1, class T2>() { return exchange<T1, T2>(first, second, covering); });
}

template <class T1, class T2>
bool MoveKLCapacityInterSet::exchange(AbstractCollectionPackingUtils& first, AbstractCollectionPackingUtils& second,
                                      AbstractCollectionPackingUtils& covering) {
  PackingTargetList& list = structure_->targets();
  list.targets().clear();
  if (!list.addNonEmpty(first)) return false;
  const std::uint32_t ia = list.targets().back().index;
  const NodeIndex c = first.collectionAt(ia);
  CollectionPackingUtils<T2>& cover = cx::typed<T2>(covering);
  if (!cover.contains(c)) return false;
  if (!list.addNonEmpty(second)) return false;
  const std::uint32_t ib = list.targets().back().index;
  const NodeIndex e = second.collectionAt(ib);
  if (!cover.contains(e)) return false;
  if (!structure_->fixedFields().shareFamily(c, e)) return false;
  const std::uint32_t ci = cover.indexOfCollection(c);
  const std::uint32_t ei = cover.indexOfCollection(e);
  const T2 room = cx::roomOf(cover, ci, T2{0});
  if (cover.capacity(ci) == cover.load(ci) && cover.capacity(ei) == cover.load(ei)) return false;

  if (first.elementCount(ia) / 2 < firstCount_) return false;
  cx::lightItems<T1>(first, ia, second, ib, outgoing_);
  random().shuffle(outgoing_);
  if (outgoing_.size() > firstCount_) outgoing_.resize(firstCount_);
  T2 u{0};
  for (const std::uint32_t x : outgoing_) u = cx::plus(u, cx::weightOf(cover, x));

  if (second.elementCount(ib) / 2 < secondCount_) return false;
  cx::lightItems<T1>(second, ib, first, ia, incoming_);
  random().shuffle(incoming_);
  // Incoming items keep c strictly below its covering capacity.
  taken_.clear();
  T2 s{0};
  const T2 limit = cx::plus(u, room);
  for (const std::uint32_t x : incoming_) {
    if (taken_.size() >= secondCount_) break;
    const T2 w = cx::weightOf(cover, x);
    if (cx::plus(s, w) < limit) {
      taken_.push_back(x);
      s = cx::plus(s, w);
    }
  }
  if (outgoing_.empty() && taken_.empty()) return false;
  CollectionVarMoveStructure& moves = structure_->moveStructure();
  for (const std::uint32_t x : outgoing_) cx::moveItem(moves, c, e, x);
  for (const std::uint32_t x : taken_) cx::moveItem(moves, e, c, x);
  return true;
}

// ---------------------------------------------------------------------------

MoveCapacityTargetRelocate::MoveCapacityTargetRelocate(int weight, CollectionPackingStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true), structure_(&structure) {
  name_ = "MoveCapacityTargetRelocate";
}

bool MoveCapacityTargetRelocate::apply(HeuristicPulsar* /*pulsar*/) {
  if (!dag().isFeasible()) return false;
  AbstractCollectionPackingUtils* drawn = cx::drawCandidate(*structure_, true, candidateGroups_, random());
  if (drawn == nullptr) return false;
  AbstractCollectionPackingUtils& source = *drawn;
  covering_ = cx::coveringGroupOf(*structure_, dag());
  if (covering_ == nullptr) return false;
  AbstractCollectionPackingUtils& covering = *covering_;
  return cx::dispatchTypes(source.isFloat(), covering.isFloat(),
                           [&]<class T1, class T2>() { return relocate<T1, T2>(source, covering); });
}

template <class T1, class T2>
bool MoveCapacityTargetRelocate::relocate(AbstractCollectionPackingUtils& source,
                                          AbstractCollectionPackingUtils& covering) {
  std::uint32_t index = 0;
  if (!structure_->targets().drawOnly(source, true, index)) return false;
  const NodeIndex from = source.collectionAt(index);
  CollectionPackingUtils<T2>& cover = cx::typed<T2>(covering);
  if (!cover.contains(from)) return false;
  CollectionVarMoveStructure& moves = structure_->moveStructure();
  const std::int64_t picked = moves.pickRemovableMember(from);
  if (picked < 0) return false;
  const auto x = static_cast<std::uint32_t>(picked);
  const T2 m = cx::weightOf(cover, x);
  T1 best = cx::weightOf(cx::typed<T1>(source), x);
  std::optional<NodeIndex> target;
  for (AbstractCollectionPackingUtils* group : structure_->levelZeroSetRange()) {
    if (group == nullptr || group == &covering || group == &source || group->isFloat() != source.isFloat()) continue;
    if (!structure_->targets().drawOnly(*group, true, index)) continue;
    const NodeIndex to = group->collectionAt(index);
    if (!cover.contains(to)) return false;
    // Another group over the source collection is no relocation.
    if (to == from) continue;
    const T1 w = cx::weightOf(cx::typed<T1>(*group), x);
    if (cx::roomOf(cover, cover.indexOfCollection(to), T2{0}) >= m && w < best) {
      target = to;
      best = w;
    }
  }
  if (!target || !structure_->fixedFields().shareFamily(from, *target)) return false;
  cx::moveItem(moves, from, *target, x);
  return true;
}

}  // namespace vorlan
