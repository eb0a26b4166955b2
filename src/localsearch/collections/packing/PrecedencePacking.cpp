/*
 * Fills the collections of one family, seen as consecutive periods, with elements linked by
 * precedence arcs while keeping the packing limits. `bindFamily` must run first, as it sets the
 * sizes and tables the other methods index; then `initialize` builds a first filling and
 * `reassign` empties and refills part of it. The base class fills period after period with
 * randomly drawn ready elements. The derived class orders the blocks by a priority and gives each
 * the first period that fits, taking its first priorities from a critical-multiplier run when that
 * succeeds.
 */
#include "localsearch/collections/packing/PrecedencePacking.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "algorithms/CpitInstance.h"
#include "algorithms/CriticalMultiplier.h"
#include "core/TraceContext.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/packing/PackingWeightFunctions.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

namespace precedence_packing_detail {

constexpr std::int32_t kNone = -1;
// Upper limit on the ready elements tried for one insertion in `refill`, so a long ready list does
// not cost a full scan each time a collection is nearly full.
constexpr std::uint32_t kExamined = 10;

// Integer weights of a packing limit as the critical-multiplier instance
// reads them.
class LongWeights final : public CPIT::ResourceWeights {
public:
  // Keeps only the pointer: the weight table must outlive the adapter.
  explicit LongWeights(const std::vector<long long>* weights) : weights_(weights) {}
  std::uint32_t size() const override { return static_cast<std::uint32_t>(weights_->size()); }
  // `at` throws on an index past the table. The conversion to double is exact up to 2^53 in
  // magnitude and rounds beyond that.
  double weight(std::uint32_t index) const override { return static_cast<double>(weights_->at(index)); }

private:
  const std::vector<long long>* weights_;
};

}  // namespace precedence_packing_detail

void logCriticalMultiplierLaunch(std::size_t blocks, std::size_t periods, std::size_t resources) {
  // `trace` yields no stream when the channel is silent at this level, and then nothing is
  // formatted.
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    *os << "CriticalMultiplier algorithm is launched with " << blocks << " blocks, " << periods
        << " time period(s), and " << resources << " resource(s)" << std::endl;
  }
}

// ---------------------------------------------------------------------------
// PrecedencePacking

PrecedencePacking::PrecedencePacking(CollectionVarMoveStructure& structure,
                                     const PrecedencePackingFixedFields& fixedFields)
    : structure_(structure), fixedFields_(fixedFields), kernel_(structure.dag().kernel()), rng_(structure.random()) {}

PrecedencePacking::~PrecedencePacking() = default;

// Makes `familyNode` the family all later calls work on. The position of a collection among the
// family's children becomes its period number, 0 to T_ - 1, and elements run from 0 to n_ - 1.
void PrecedencePacking::bindFamily(std::uint32_t familyNode) {
  family_ = &fixedFields_.family(familyNode);
  familyNode_ = familyNode;
  const std::span<const NodeIndex> children = kernel_.childrenOf(familyNode);
  collections_.assign(children.begin(), children.end());
  T_ = static_cast<std::uint32_t>(collections_.size());
  n_ = family_->n;
  // Comes last because it sizes its tables by `T_` and `n_` and reads `collections_`.
  computeRequiredElements();
}

// Splits the elements by the fixed values: `required_[i]` lists what collection i must hold, and
// `free_` is 0 for an element required anywhere. A free element may be moved at will, while a
// required one is only put back into its own collection. Values from `n_` upward have no arcs or
// flags here and are skipped.
void PrecedencePacking::computeRequiredElements() {
  required_.assign(T_, {});
  free_.assign(n_, 1);
  const CollectionVarFixedFields& fields = structure_.fixedFields();
  for (std::uint32_t i = 0; i < T_; ++i) {
    for (const CollectionVarFixedFields::FixedValueEntry& entry : fields.fixedValueEntries(collections_[i])) {
      if (!entry.required || entry.value >= n_) continue;
      required_[i].push_back(entry.value);
      free_[entry.value] = 0;
    }
  }
}

template <class F>
void PrecedencePacking::forEachMember(NodeIndex collection, F&& f) const {
  // The members are copied before the first call, so `f` may add to or remove from the collection
  // without disturbing the iteration.
  std::vector<std::uint32_t> members;
  forEachCollectionMember(structure_.dag(), collection, [&](std::uint32_t v) { members.push_back(v); });
  for (const std::uint32_t v : members) f(v);
}

bool PrecedencePacking::addToCollection(NodeIndex collection, std::uint32_t e) {
  Dag& dag = structure_.dag();
  return kernel_.isSet(collection) ? dag.addSetElement(collection, e) : dag.appendListElement(collection, e);
}

bool PrecedencePacking::removeFromCollection(NodeIndex collection, std::uint32_t e) {
  Dag& dag = structure_.dag();
  return kernel_.isSet(collection) ? dag.removeSetElement(collection, e) : dag.removeListElement(collection, e);
}

// Takes everything out, required elements included, and marks it in `removed_`, which the caller
// must have sized to `n_`. The marks are set before the clearing, since afterwards the members can
// no longer be read.
void PrecedencePacking::emptyCollection(std::uint32_t position) {
  const NodeIndex c = collections_[position];
  forEachMember(c, [&](std::uint32_t v) {
    if (v < n_) removed_[v] = 1;
  });
  Dag& dag = structure_.dag();
  if (kernel_.isSet(c)) {
    dag.clearSet(c);
  } else {
    dag.clearList(c);
  }
}

// Positions within half of `width` on either side of the collection, clipped to the family.
// Position 1 of 10 with width 5 gives half = 2 and the window 0 to 3; width 4 gives the same. A
// collection outside the family gives {-1, -1}, which callers must test before using it as a
// position.
std::pair<std::int64_t, std::int64_t> PrecedencePacking::windowAround(NodeIndex collection, std::uint32_t width) const {
  for (std::uint32_t i = 0; i < T_; ++i) {
    if (collections_[i] != collection) continue;
    const std::int64_t half = width / 2;
    return {std::max<std::int64_t>(0, i - half), std::min<std::int64_t>(T_ - 1, i + half)};
  }
  return {-1, -1};
}

// Fills the collections one by one from `first` to `last`, or backwards. An element is ready once
// every candidate that must come before it in the walking direction has been placed;
// non-candidates do not hold it back. Whatever fits nowhere stays out, without any signal to the
// caller.
template <class Candidate>
void PrecedencePacking::refill(std::uint32_t first, std::uint32_t last, Candidate candidate, bool rightToLeft,
                               IndexedPermutation* elements) {
  // Walking backwards swaps the roles of the arcs: an element then waits for its successors and
  // releases its predecessors.
  const auto& back = rightToLeft ? family_->successors : family_->predecessors;
  const auto& forward = rightToLeft ? family_->predecessors : family_->successors;
  pending_.assign(n_, 0);
  for (std::uint32_t i = 0; i < n_; ++i) {
    if (!candidate(i)) continue;
    // Counts the candidates an element still waits for. With predecessors 2, 5 and 7, of which 5
    // is no candidate, the count starts at 2 and the element becomes ready when both 2 and 7 are
    // placed.
    for (const std::uint32_t a : back[i]) pending_[i] += candidate(a) ? 1 : 0;
  }
  ready_.reset(n_);
  for (std::uint32_t i = 0; i < n_; ++i) {
    if (candidate(i) && pending_[i] == 0) ready_.insert(i);
  }
  // Every insertion goes through here so that the collection, the checker's load, `elements` and
  // the ready set stay in step. Releasing the followers at once lets them join the same
  // collection.
  const auto insert = [&](std::uint32_t e, NodeIndex c) {
    addToCollection(c, e);
    checker_.add(e);
    if (elements != nullptr && e < elements->size()) elements->remove(e);
    ready_.remove(e);
    for (const std::uint32_t q : forward[e]) {
      if (!candidate(q)) continue;
      if (--pending_[q] == 0) ready_.insert(q);
    }
  };
  std::uint32_t pos = rightToLeft ? last : first;
  if (ready_.top() == 0) return;
  while (true) {
    const NodeIndex c = collections_[pos];
    // One checker serves all collections in turn. It starts from an empty load, which matches a
    // collection whose content was taken out beforehand.
    checker_.reset(structure_, c, CollectionPackingChecker::kStartEmpty);
    // Required elements go in before any free one can use up the capacity, and they do so even in
    // a collection closed to other insertions.
    for (const std::uint32_t e : required_[pos]) {
      if (checker_.canAdd(e)) insert(e, c);
    }
    if (!structure_.isClosedCollection(c)) {
      while (ready_.top() > 0) {
        const std::uint32_t top = ready_.top();
        const std::uint32_t s = rng_.below(top);
        // Tries consecutive ready elements from a random start, wrapping at the end: with top = 3
        // and s = 2 the order is 2, 0, 1. As `examined` never exceeds `top`, none is tried twice.
        const std::uint32_t examined = std::min(top, precedence_packing_detail::kExamined);
        std::int64_t taken = -1;
        for (std::uint32_t j = 0; j < examined; ++j) {
          const std::uint32_t e = ready_.item((s + j) % top);
          // An element required by some collection may sit in the ready set too, but only the loop
          // over `required_` may place it.
          if (free_[e] != 0 && checker_.canAdd(e)) {
            taken = e;
            break;
          }
        }
        // None of the tried elements fits, so the collection counts as full and the walk moves on,
        // even if an untried element might still fit.
        if (taken < 0) break;
        insert(static_cast<std::uint32_t>(taken), c);
      }
    }
    if (rightToLeft) {
      // Compared before the decrement: `pos` is unsigned and would wrap below 0 when `first` is 0.
      if (pos <= first) break;
      --pos;
    } else {
      if (pos >= last) break;
      ++pos;
    }
    if (ready_.top() == 0) break;
  }
}

// Empties the window and refills it with exactly the elements taken out. The last two parameters
// have no effect in this class, and the result is true even when some elements found no place.
// `first` to `last` must be positions of the family, as `refill` indexes the collections with
// them.
bool PrecedencePacking::reassign(std::uint32_t first, std::uint32_t last, bool rightToLeft, bool /*topoSort*/,
                                 bool /*all*/) {
  removed_.assign(n_, 0);
  for (std::uint32_t i = first; i <= last && i < T_; ++i) emptyCollection(i);
  refill(first, last, [this](std::uint32_t e) { return removed_[e] != 0; }, rightToLeft, nullptr);
  return true;
}

void PrecedencePacking::initialize(HeuristicPulsar* /*pulsar*/, IndexedPermutation& elements) {
  // Without collections, T_ - 1 would wrap to the largest unsigned value.
  if (T_ == 0) return;
  std::vector<char> active(n_, 0);
  // The flags are a copy because the candidate test must keep giving the same answer while
  // `refill` removes placed elements from `elements`.
  for (std::uint32_t i = 0; i < n_ && i < elements.size(); ++i) active[i] = elements.contains(i) ? 1 : 0;
  // The candidates are fixed at the start: placed elements leave `elements`.
  refill(0, T_ - 1, [&active](std::uint32_t e) { return active[e] != 0; }, false, &elements);
}

// ---------------------------------------------------------------------------
// PrecedencePackingWithAllocationCosts

PrecedencePackingWithAllocationCosts::PrecedencePackingWithAllocationCosts(
    CollectionVarMoveStructure& structure, const PrecedencePackingFixedFields& fixedFields)
    : PrecedencePacking(structure, fixedFields) {}

PrecedencePackingWithAllocationCosts::~PrecedencePackingWithAllocationCosts() = default;

// Extends the base binding, which has to run first since the tables here are sized by `T_` and
// `n_`. One checker is kept per period, because a block may be tried in several periods before it
// is placed.
void PrecedencePackingWithAllocationCosts::bindFamily(std::uint32_t familyNode) {
  PrecedencePacking::bindFamily(familyNode);
  checkers_.assign(T_, CollectionPackingChecker{});
  maximize_ = family_->maximize;
  dummySet_ = family_->dummySet;
  // Turns the dummy set's position into its collection node; -1 stands for a family without one.
  dummyCollection_ = dummySet_ >= 0 && static_cast<std::uint32_t>(dummySet_) < T_
                         ? static_cast<std::int64_t>(collections_[static_cast<std::uint32_t>(dummySet_)])
                         : -1;
  allocation_.assign(n_, precedence_packing_detail::kNone);
  disjoint_ = family_->modelType == PrecedencePackingFamily::kDisjoint;
  ascendingKey_ = disjoint_ ? !maximize_ : maximize_;
  // The assignment also drops a critical-multiplier vector appended for a family bound before. The
  // level is offered only for acyclic arcs.
  priorityVectors_ = {&family_->attributed, &family_->costs, &family_->degree};
  if (family_->acyclic) priorityVectors_.push_back(&family_->level);
  priority_ = &family_->attributed;
}

// Chooses which blocks to leave out and by which priority to sort, then places the rest over all
// periods, backwards for a disjoint family. Unlike the base method it treats all `n_` blocks as
// blocks to place and uses `elements` only to strike off those it has dealt with.
void PrecedencePackingWithAllocationCosts::initialize(HeuristicPulsar* pulsar, IndexedPermutation& elements) {
  excluded_.assign(n_, 0);
  if (runCriticalMultiplier(pulsar)) {
    priority_ = &cmaPriorities_;
    // Makes the computed priorities one of the vectors that later `reassign` calls draw from.
    priorityVectors_.push_back(&cmaPriorities_);
  } else {
    // A run that ends in false may still have filled `excluded_` through its relaxation, as
    // happens without any resource. That selection is kept; the cost signs decide only when
    // nothing is excluded.
    if (std::none_of(excluded_.begin(), excluded_.end(), [](char c) { return c != 0; })) selectByCostSign();
    priority_ = &family_->attributed;
  }
  removed_.assign(n_, 1);
  allocation_.assign(n_, precedence_packing_detail::kNone);
  if (T_ > 0) topoSortPlace(0, T_ - 1, disjoint_, &elements);
}

// Either empties the whole window (`all`) or takes out one random block with everything linked to
// it in the walking direction, then places the removed blocks again. False means that no candidate
// was found or that a block could not be placed; the collections are not restored here.
bool PrecedencePackingWithAllocationCosts::reassign(std::uint32_t first, std::uint32_t last, bool rightToLeft,
                                                    bool topoSort, bool all) {
  if (!topoSort) return PrecedencePacking::reassign(first, last, rightToLeft, false, all);
  if (excluded_.size() != n_) excluded_.assign(n_, 0);
  // A new priority per call makes repeated calls on the same window lead to different orders.
  priority_ = priorityVectors_[rng_.below(static_cast<std::uint32_t>(priorityVectors_.size()))];
  removed_.assign(n_, 0);
  if (all) {
    // `allocation_` is rebuilt from the collections, since the base class's `reassign` changes
    // them without updating it. Blocks of the window keep kNone, as they are about to be removed.
    allocation_.assign(n_, precedence_packing_detail::kNone);
    for (std::uint32_t t = 0; t < T_; ++t) {
      if (t >= first && t <= last) continue;
      forEachMember(collections_[t], [&](std::uint32_t e) {
        if (e < n_) allocation_[e] = static_cast<std::int32_t>(t);
      });
    }
    for (std::uint32_t t = first; t <= last && t < T_; ++t) emptyCollection(t);
  } else {
    const std::int64_t b = pickCandidate(first, last);
    if (b < 0) return false;
    const auto [lo, hi] = removeWithAncestors(static_cast<std::uint32_t>(b), rightToLeft);
    // From here on the window is the span of periods the removed blocks came from, which may be
    // wider than the one asked for.
    first = lo;
    last = hi;
  }
  return topoSortPlace(first, last, rightToLeft, nullptr);
}

// Draws a free block of the window, -1 when there is none. On the way it records the period of
// every block of the family, not just of the window, because `removeWithAncestors` and
// `feasibleRange` follow arcs to blocks outside it.
std::int64_t PrecedencePackingWithAllocationCosts::pickCandidate(std::uint32_t first, std::uint32_t last) {
  allocation_.assign(n_, precedence_packing_detail::kNone);
  std::vector<std::uint32_t> candidates;
  for (std::uint32_t t = 0; t < T_; ++t) {
    forEachMember(collections_[t], [&](std::uint32_t e) {
      if (e >= n_) return;
      allocation_[e] = static_cast<std::int32_t>(t);
      if (t >= first && t <= last && free_[e] != 0) candidates.push_back(e);
    });
  }
  if (candidates.empty()) return -1;
  return candidates[rng_.below(static_cast<std::uint32_t>(candidates.size()))];
}

// Takes out `block` and all it reaches through predecessors, or through successors when walking
// backwards, and returns the span of their periods. A block in period 4 whose predecessor is in 3,
// itself preceded by one in 2, gives {2, 4}. `block` must be allocated, as its period starts the
// span. Required blocks are removed as well and are put back by `placeRequired`.
std::pair<std::uint32_t, std::uint32_t> PrecedencePackingWithAllocationCosts::removeWithAncestors(std::uint32_t block,
                                                                                                  bool rightToLeft) {
  const auto& walk = rightToLeft ? family_->successors : family_->predecessors;
  auto lo = static_cast<std::uint32_t>(allocation_[block]);
  std::uint32_t hi = lo;
  std::vector<std::uint32_t> stack{block};
  while (!stack.empty()) {
    const std::uint32_t x = stack.back();
    stack.pop_back();
    removed_[x] = 1;
    if (allocation_[x] == precedence_packing_detail::kNone) {
      // A block that is in no collection has no period to add, so the span is extended to the last
      // one.
      hi = T_ - 1;
    } else {
      const auto at = static_cast<std::uint32_t>(allocation_[x]);
      removeFromCollection(collections_[at], x);
      lo = std::min(lo, at);
      hi = std::max(hi, at);
      allocation_[x] = precedence_packing_detail::kNone;
    }
    // `removed_` doubles as the visited mark, which ends the walk even if the arcs form a cycle.
    for (const std::uint32_t y : walk[x]) {
      if (removed_[y] == 0) stack.push_back(y);
    }
  }
  return {lo, hi};
}

// Places the block if the period is open and its limits allow it; otherwise nothing changes. On
// success the collection, the period's checker, `allocation_` and `elements` are updated together,
// and later placements rely on their agreement.
bool PrecedencePackingWithAllocationCosts::tryPlace(std::uint32_t block, std::uint32_t position,
                                                    IndexedPermutation* elements) {
  const NodeIndex c = collections_[position];
  if (structure_.isClosedCollection(c) || !checkers_[position].canAdd(block)) return false;
  addToCollection(c, block);
  checkers_[position].add(block);
  allocation_[block] = static_cast<std::int32_t>(position);
  if (elements != nullptr && block < elements->size()) elements->remove(block);
  return true;
}

// Brings each required block into its own period before any other placement. One already there is
// kept, one found elsewhere is moved, and a missing one is added. The checkers must be reset
// beforehand. False means that a required block does not fit, and then the whole placement fails.
bool PrecedencePackingWithAllocationCosts::placeRequired(IndexedPermutation* elements) {
  for (std::uint32_t t = 0; t < T_; ++t) {
    for (const std::uint32_t b : required_[t]) {
      if (structure_.holds(collections_[t], b)) {
        // In place: it stays, and is no block to place.
        removed_[b] = 0;
        allocation_[b] = static_cast<std::int32_t>(t);
        if (elements != nullptr && b < elements->size()) elements->remove(b);
        continue;
      }
      if (allocation_[b] != precedence_packing_detail::kNone) {
        const auto at = static_cast<std::uint32_t>(allocation_[b]);
        removeFromCollection(collections_[at], b);
        // Gives the block's weight back to the period it leaves, so that later blocks can use that
        // capacity.
        checkers_[at].remove(b);
        allocation_[b] = precedence_packing_detail::kNone;
      }
      if (!tryPlace(b, t, elements)) return false;
      // No longer a block to place, so `topologicalOrder` passes over it.
      removed_[b] = 0;
    }
  }
  return true;
}

// The periods the arcs leave open for `block`, both ends included, since linked blocks may share a
// period. Going forward with predecessors in 2 and 4 and a successor in 6, the range is 4 to 6.
PrecedencePackingWithAllocationCosts::Range PrecedencePackingWithAllocationCosts::feasibleRange(
    std::uint32_t block, std::uint32_t first, std::uint32_t last, bool rightToLeft) const {
  constexpr std::uint32_t kUnplaced = 0xFFFFFFFFu;
  // kNone is -1, and its cast to unsigned is exactly `kUnplaced`.
  const auto placedAt = [this](std::uint32_t b) { return static_cast<std::uint32_t>(allocation_[b]); };
  Range r;
  if (!rightToLeft) {
    r.lo = disjoint_ ? first : 0;
    for (const std::uint32_t p : family_->predecessors[block]) {
      const std::uint32_t a = placedAt(p);
      // In a disjoint family a missing predecessor sets no bound. In a partition it does:
      // `kUnplaced` then becomes `r.lo`, which exceeds any `r.hi` below `T_`, and the range is
      // refused at the end.
      if (disjoint_ && a == kUnplaced) continue;
      r.lo = std::max(r.lo, a);
    }
    r.hi = T_ - 1;
    for (const std::uint32_t s : family_->successors[block]) {
      if (placedAt(s) != kUnplaced) r.hi = std::min(r.hi, placedAt(s));
    }
  } else {
    r.hi = disjoint_ ? T_ - 1 : last;
    for (const std::uint32_t s : family_->successors[block]) {
      // Going backwards, a block cannot be placed while one of its successors is out, whatever the
      // family type.
      if (placedAt(s) == kUnplaced) return Range{};
      r.hi = std::min(r.hi, placedAt(s));
    }
    r.lo = 0;
    for (const std::uint32_t p : family_->predecessors[block]) {
      if (placedAt(p) != kUnplaced) r.lo = std::max(r.lo, placedAt(p));
    }
  }
  r.ok = r.lo <= r.hi && r.hi < T_;
  return r;
}

// The ready list is consumed from its back, so an ascending sort places the highest key first and
// a descending one the lowest. The stable sort keeps blocks of equal key in their given order, and
// `at` throws if the priority vector is too short for a block.
void PrecedencePackingWithAllocationCosts::sortBlocks(std::vector<std::uint32_t>& blocks, bool rightToLeft) const {
  const std::vector<double>& key = *priority_;
  if (sortsAscending(rightToLeft)) {
    std::stable_sort(blocks.begin(), blocks.end(), [&](std::uint32_t a, std::uint32_t b) { return key.at(a) < key.at(b); });
  } else {
    std::stable_sort(blocks.begin(), blocks.end(), [&](std::uint32_t a, std::uint32_t b) { return key.at(a) > key.at(b); });
  }
}

// Inserts the newly ready blocks into the ready list without sorting it again. Both lists must
// already be sorted by `sortBlocks` in the same direction. With ready keys 1, 3, 3, 5 and new keys
// 3, 4, the new 3 goes to position 3 and the search for 4 starts at position 4, giving 1, 3, 3, 3,
// 4, 5.
void PrecedencePackingWithAllocationCosts::mergeReady(bool rightToLeft) {
  const std::vector<double>& key = *priority_;
  const bool ascending = sortsAscending(rightToLeft);
  const auto before = [&](std::uint32_t a, std::uint32_t b) {
    return ascending ? key.at(a) < key.at(b) : key.at(a) > key.at(b);
  };
  std::size_t from = 0;
  for (const std::uint32_t b : newlyReady_) {
    // After every ready block of equal priority, and after the block
    // inserted before this one.
    const auto at = std::upper_bound(readyList_.begin() + static_cast<std::ptrdiff_t>(from), readyList_.end(), b, before);
    const auto inserted = readyList_.insert(at, b);
    from = static_cast<std::size_t>(inserted - readyList_.begin()) + 1;
  }
}

// Parked blocks are the removed ones that the selection excludes; they are not ordered or tried in
// periods. A strict partition parks none, so each of its removed blocks goes through the normal
// placement.
void PrecedencePackingWithAllocationCosts::parkExcludedBlocks() {
  if (excluded_.size() != n_) excluded_.assign(n_, 0);
  parked_.assign(n_, 0);
  if (fixedFields_.isStrictPartition(familyNode_)) return;
  for (std::uint32_t b = 0; b < n_; ++b) parked_[b] = removed_[b] != 0 && excluded_[b] != 0 ? 1 : 0;
  // Only a dummy set of a partition calls for the corrections below; in the other cases a parked
  // block is simply left out.
  if (disjoint_ || dummyCollection_ < 0) return;
  // The dummy set is the last collection of a partition: an excluded block
  // whose successor stays in or goes to a real period must go there too,
  // and so must its excluded predecessors.
  std::vector<std::uint32_t> kept;
  for (std::uint32_t b = 0; b < n_; ++b) {
    if (parked_[b] == 0) continue;
    for (const std::uint32_t s : family_->successors[b]) {
      const bool placedBefore = allocation_[s] != precedence_packing_detail::kNone && allocation_[s] != dummySet_;
      const bool placedLater = removed_[s] != 0 && excluded_[s] == 0;
      if (placedBefore || placedLater) {
        parked_[b] = 0;
        kept.push_back(b);
        break;
      }
    }
  }
  // `kept` grows during the loop, so the release runs back through whole chains: if a released
  // block has an excluded predecessor, that one is released too, then its own predecessors in
  // turn.
  for (std::size_t i = 0; i < kept.size(); ++i) {
    for (const std::uint32_t p : family_->predecessors[kept[i]]) {
      if (parked_[p] == 0) continue;
      parked_[p] = 0;
      kept.push_back(p);
    }
  }
}

// Writes to `order_` the blocks to place, each after those it depends on in the walking direction,
// choosing by priority among the ready ones. Only removed, unparked blocks count as dependencies;
// those already in place are accounted for by `feasibleRange`.
void PrecedencePackingWithAllocationCosts::topologicalOrder(bool rightToLeft) {
  const auto& back = rightToLeft ? family_->successors : family_->predecessors;
  const auto& forward = rightToLeft ? family_->predecessors : family_->successors;
  if (parked_.size() != n_) parked_.assign(n_, 0);
  const auto placing = [this](std::uint32_t b) { return removed_[b] != 0 && parked_[b] == 0; };
  order_.clear();
  readyList_.clear();
  pending_.assign(n_, 0);
  for (std::uint32_t i = 0; i < n_; ++i) {
    if (!placing(i)) continue;
    for (const std::uint32_t a : back[i]) pending_[i] += placing(a) ? 1 : 0;
    if (pending_[i] == 0) readyList_.push_back(i);
  }
  sortBlocks(readyList_, rightToLeft);
  while (!readyList_.empty()) {
    const std::uint32_t x = readyList_.back();
    readyList_.pop_back();
    order_.push_back(x);
    newlyReady_.clear();
    for (const std::uint32_t y : forward[x]) {
      if (!placing(y)) continue;
      if (--pending_[y] == 0) newlyReady_.push_back(y);
    }
    sortBlocks(newlyReady_, rightToLeft);
    mergeReady(rightToLeft);
  }
}

// Runs the placement in a fixed order: checkers, required blocks, parked blocks, then the rest in
// topological order. `removed_` and `allocation_` must be up to date on entry. On false, the
// placements made so far remain.
bool PrecedencePackingWithAllocationCosts::topoSortPlace(std::uint32_t first, std::uint32_t last, bool rightToLeft,
                                                         IndexedPermutation* elements) {
  // All periods get a checker, not just those of the window, because the feasible range of a block
  // can reach beyond it. This also replaces the empty loads that `runCriticalMultiplier` leaves in
  // the checkers.
  for (std::uint32_t t = 0; t < T_; ++t) {
    const int mode = t < first || t > last ? CollectionPackingChecker::kStartCommitted
                                           : CollectionPackingChecker::kStartFromContent;
    checkers_[t].reset(structure_, collections_[t], mode);
  }
  if (!placeRequired(elements)) return false;
  parkExcludedBlocks();
  if (!fixedFields_.isStrictPartition(familyNode_)) {
    for (std::uint32_t b = 0; b < n_; ++b) {
      if (parked_[b] == 0) continue;
      // A parked block leaves `elements` even without a dummy set to put it in, so it is not
      // listed there as still to be placed.
      if (elements != nullptr && b < elements->size()) elements->remove(b);
      if (dummyCollection_ >= 0) {
        addToCollection(static_cast<NodeIndex>(dummyCollection_), b);
        allocation_[b] = dummySet_;
      }
    }
  }
  topologicalOrder(rightToLeft);
  for (const std::uint32_t b : order_) {
    const Range r = feasibleRange(b, first, last, rightToLeft);
    bool placed = false;
    if (r.ok) {
      if (!rightToLeft) {
        for (std::uint32_t t = r.lo; t <= r.hi && !placed; ++t) placed = tryPlace(b, t, elements);
      } else {
        // The test comes before the decrement, so lo = 2 and hi = 4 try 4, 3, 2, and lo = 0 ends
        // after period 0 without wrapping. Going backwards thus takes the latest period that fits,
        // going forward the earliest.
        for (std::uint32_t t = r.hi + 1; t-- > r.lo && !placed;) placed = tryPlace(b, t, elements);
      }
    }
    if (placed) continue;
    // Each block of a partition needs a collection, so one failure ends the attempt; a disjoint
    // family may leave the block out and go on.
    if (!disjoint_) return false;
    if (elements != nullptr && b < elements->size()) elements->remove(b);
    allocation_[b] = precedence_packing_detail::kNone;
  }
  return true;
}

// Keeps the blocks that improve the objective on their own and those they depend on, and excludes
// the rest. A cost of 0 does not count as an improvement. Minimising a partition with costs -5, 2
// and 0, where block 1 precedes block 0, first excludes 1 and 2, then takes 1 back because 0 needs
// it.
void PrecedencePackingWithAllocationCosts::selectByCostSign() {
  if (fixedFields_.isStrictPartition(familyNode_)) return;
  excluded_.assign(n_, 0);
  std::vector<std::uint32_t> listed;
  for (std::uint32_t b = 0; b < n_; ++b) {
    const double c = family_->costs[b];
    const bool profitable = maximize_ ? c > 0 : c < 0;
    if (profitable) {
      listed.push_back(b);
    } else {
      excluded_[b] = 1;
    }
  }
  const auto& neighbours = disjoint_ ? family_->successors : family_->predecessors;
  // `listed` grows while it is walked, so dependencies of dependencies are taken back as well.
  for (std::size_t i = 0; i < listed.size(); ++i) {
    for (const std::uint32_t q : neighbours[listed[i]]) {
      if (excluded_[q] == 0) continue;
      excluded_[q] = 0;
      listed.push_back(q);
    }
  }
}

// ---------------------------------------------------------------------------
// The critical-multiplier run

class PrecedencePackingWithAllocationCosts::Callback final : public CMA::CmaCallback {
public:
  explicit Callback(HeuristicPulsar* pulsar) : pulsar_(pulsar) {}
  bool shouldStop() override {
    // The solver's stop question serves as a regular beat for the pulsar. The answer is always
    // false, so a run is not cut short from here.
    if (pulsar_ != nullptr) pulsar_->pulse();
    return false;
  }
  void newBound(double /*value*/) override {}
  void newSolution(const CMA::BitSet& bits) override {
    // The set is copied, and a later solution replaces an earlier one.
    pit = bits;
    hasPit = true;
  }

  CMA::BitSet pit;
  bool hasPit = false;

private:
  HeuristicPulsar* pulsar_;
};

// Excludes the blocks missing from the solution set that the solver reports. False means only that
// the computation failed: a strict partition skips it, and without a reported set `excluded_`
// stays as it was. Blocks beyond the size of the set are not excluded.
bool PrecedencePackingWithAllocationCosts::solveRelaxation(CMA::CriticalMultiplierAlgorithm& solver,
                                                           Callback& callback) {
  if (fixedFields_.isStrictPartition(familyNode_)) return true;
  if (!solver.computePit(callback)) return false;
  if (!callback.hasPit) return true;
  excluded_.assign(n_, 0);
  for (std::uint32_t b = 0; b < n_ && b < callback.pit.size(); ++b) excluded_[b] = callback.pit.test(b) ? 0 : 1;
  return true;
}

bool PrecedencePackingWithAllocationCosts::solveOneResource(CMA::CriticalMultiplierAlgorithm& solver, std::uint32_t r,
                                                            Callback& callback, std::size_t nbResources,
                                                            std::size_t nbPeriods) {
  logCriticalMultiplierLaunch(n_, nbPeriods, nbResources);
  if (!solveRelaxation(solver, callback)) return false;
  if (!solver.runResource(callback, r)) return false;
  // Written only after both steps succeeded, so a failed run leaves the previous priorities in
  // place.
  cmaPriorities_ = solver.expectedPeriods(maximize_ ? 1 : 0);
  return true;
}

bool PrecedencePackingWithAllocationCosts::solveAllResources(CMA::CriticalMultiplierAlgorithm& solver,
                                                             Callback& callback, std::size_t nbResources,
                                                             std::size_t nbPeriods) {
  logCriticalMultiplierLaunch(n_, nbPeriods, nbResources);
  if (!solveRelaxation(solver, callback)) return false;
  // A block's priority is the sum of its values over all resources: 1.5 for one and 3.0 for
  // another give 4.5. The sum is built aside and stored only when every run has succeeded.
  std::vector<double> sum(n_, 0.0);
  for (std::uint32_t r = 0; r < nbResources; ++r) {
    if (!solver.runResource(callback, r)) return false;
    const std::vector<double> values = solver.expectedPeriods(maximize_ ? 1 : 0);
    for (std::uint32_t b = 0; b < n_ && b < values.size(); ++b) sum[b] += values[b];
  }
  cmaPriorities_ = std::move(sum);
  return true;
}

// Translates the family into a solver instance and runs it under the configured rule. True means
// that `cmaPriorities_` is filled; false sends `initialize` back to the attributed priorities,
// though `excluded_` may have been set by then.
bool PrecedencePackingWithAllocationCosts::runCriticalMultiplier(HeuristicPulsar* pulsar) {
  const PrecedencePackingFamily& family = fixedFields_.family(familyNode_);
  if (family.nbArcs > fixedFields_.cmaNbPrecsMax() || !family.acyclic) return false;
  // The dummy set, last in the family, is no real period and is left out of the instance. A family
  // made of the dummy set alone has g = 0 and nothing to solve.
  const std::uint32_t g = dummySet_ >= 0 ? T_ - 1 : T_;
  if (g == 0 || family.costs.size() < n_) return false;
  // The checkers are started empty here just to read each period's limits, capacities and weights.
  for (std::uint32_t t = 0; t < T_; ++t) {
    checkers_[t].reset(structure_, collections_[t], CollectionPackingChecker::kStartEmpty);
  }
  // Resources: the packing limits of the first period that every period has.
  struct Resource {
    const PackingWeightFunction* function = nullptr;
    bool isInt = false;
  };
  const auto hasFunction = [](const CollectionPackingChecker& c, const PackingWeightFunction* f) {
    for (const auto& l : c.floatLoads()) {
      if (l.function == f) return true;
    }
    for (const auto& l : c.intLoads()) {
      if (l.function == f) return true;
    }
    return false;
  };
  std::vector<Resource> resources;
  for (const auto& l : checkers_[0].floatLoads()) resources.push_back({l.function, false});
  for (const auto& l : checkers_[0].intLoads()) resources.push_back({l.function, true});
  // A limit counts as a resource only if it applies in all `g` periods, as the capacity table
  // needs a value in every cell. If period 0 has limits A and B and period 1 only A, B is dropped.
  std::erase_if(resources, [&](const Resource& r) {
    for (std::uint32_t t = 1; t < g; ++t) {
      if (!hasFunction(checkers_[t], r.function)) return true;
    }
    return false;
  });
  const std::size_t R = resources.size();
  std::vector<std::vector<double>> capacities(g, std::vector<double>(R, 0.0));
  for (std::uint32_t j = 0; j < g; ++j) {
    // A disjoint family is handed over with its time reversed, to match the successors given as
    // precedences below: with g = 4, row 0 holds the capacities of period 3.
    const CollectionPackingChecker& c = checkers_[disjoint_ ? g - 1 - j : j];
    for (std::size_t r = 0; r < R; ++r) {
      bool found = false;
      for (const auto& l : c.floatLoads()) {
        if (l.function != resources[r].function) continue;
        capacities[j][r] = l.capacity;
        found = true;
      }
      for (const auto& l : c.intLoads()) {
        if (l.function != resources[r].function) continue;
        capacities[j][r] = static_cast<double>(l.capacity);
        found = true;
      }
      if (!found) return false;
    }
  }
  std::vector<std::unique_ptr<CPIT::ResourceWeights>> weights;
  for (std::size_t r = 0; r < R; ++r) {
    const CollectionPackingChecker& c = checkers_[0];
    for (const auto& l : c.intLoads()) {
      if (l.function == resources[r].function && l.weights != nullptr) {
        weights.push_back(std::make_unique<precedence_packing_detail::LongWeights>(l.weights));
        break;
      }
    }
    // Exactly one weight table per resource is pushed, so a size of r + 1 shows that the integer
    // limits supplied it. If neither kind does, the instance cannot be built.
    if (weights.size() == r + 1) continue;
    for (const auto& l : c.floatLoads()) {
      if (l.function == resources[r].function && l.weights != nullptr) {
        weights.push_back(std::make_unique<CPIT::DoubleWeights>(l.weights));
        break;
      }
    }
    if (weights.size() != r + 1) return false;
  }
  std::vector<double> discounts(g, 1.0);
  // Each period counts 1.1 times less than the one before: 1, about 0.909, about 0.826, and so on.
  for (std::uint32_t j = 1; j < g; ++j) discounts[j] = discounts[j - 1] / 1.1;
  CPIT::Instance problem;
  // The instance holds pointers to local tables, which are declared before the solver and so
  // outlive it.
  problem.precedences = disjoint_ ? &family.successors : &family.predecessors;
  problem.values = &family.costs;
  problem.capacities = &capacities;
  problem.resources = &weights;
  problem.discounts = &discounts;
  problem.maximize = maximize_;
  if (R > 0 && !CPIT::validate(problem)) return false;
  std::unique_ptr<CMA::CriticalMultiplierAlgorithm> solver;
  try {
    solver = std::make_unique<CMA::CriticalMultiplierAlgorithm>(problem);
  } catch (const std::invalid_argument&) {
    return false;
  }
  Callback callback(pulsar);
  if (R == 0) {
    logCriticalMultiplierLaunch(n_, g, 0);
    // Without resources there are no multiplier priorities to compute. The relaxation still runs
    // for its effect on `excluded_`, and false makes the caller sort by the attributed priorities.
    if (!fixedFields_.isStrictPartition(familyNode_)) solveRelaxation(*solver, callback);
    return false;
  }
  const auto nbResources = static_cast<std::uint32_t>(R);
  switch (fixedFields_.cmaRule()) {
    case 1: return solveOneResource(*solver, 0, callback, R, g);
    case 2: {
      logCriticalMultiplierLaunch(n_, g, R);
      if (!solveRelaxation(*solver, callback)) return false;
      double best = std::numeric_limits<double>::infinity();
      for (std::uint32_t r = 0; r < nbResources; ++r) {
        if (!solver->runResource(callback, r)) return false;
        const double v = solver->objectiveValue();
        // Keeps the priorities of the resource whose run gives the lowest objective value; on a
        // tie the earlier resource stays.
        if (v < best) {
          best = v;
          cmaPriorities_ = solver->expectedPeriods(maximize_ ? 1 : 0);
        }
      }
      return true;
    }
    case 3: return solveAllResources(*solver, callback, R, g);
    default: {
      // Other rule values mix the strategies at random. With several resources, half of the calls
      // use one random resource, a quarter sum over all, and a quarter run nothing. With a single
      // resource, half of the calls run it and the other half run nothing.
      const double u = rng_.uniform(0.0, 1.0);
      if (R == 1) return u < 0.5 ? solveOneResource(*solver, 0, callback, R, g) : false;
      if (u < 0.5) return solveOneResource(*solver, rng_.below(nbResources), callback, R, g);
      if (u < 0.75) return solveAllResources(*solver, callback, R, g);
      return false;
    }
  }
}

}  // namespace vorlan
