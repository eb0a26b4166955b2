/*
 * Builds a chain of moves between the collections of one packing group: a value leaves its
 * collection, another collection receives it and may eject a value in turn. The move draws a group
 * and run plans the whole chain as recorded steps, choosing receivers and ejected values by load
 * and capacity. The chain ends when its last value returns to the first collection, or when a
 * further collection takes it without ejecting anything. The DAG is edited only after planning
 * succeeds, so the loads and memberships read while planning are those from before the move, and a
 * failed plan leaves nothing to undo.
 */
#include "localsearch/moves/packing/CollectionEjectionChainWeight.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/collections/packing/CollectionPackingUtils.h"
#include "localsearch/collections/structure/CollectionSlot.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeCollectionFamily.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace weight_ejection_chain {

// capacity >= load on integers (an undefined side never fits); load <=
// capacity on doubles.
inline bool fits(long long load, long long capacity) noexcept {
  return load != kIntUndefined && capacity != kIntUndefined && capacity >= load;
}
// The comparison has no tolerance: a load that rounding puts just above the capacity does not fit.
inline bool fits(double load, double capacity) noexcept { return load <= capacity; }

inline long long plus(long long a, long long b) noexcept { return addIntValues(a, b); }
inline double plus(double a, double b) noexcept { return a + b; }
inline long long minus(long long a, long long b) noexcept { return subIntValues(a, b); }
inline double minus(double a, double b) noexcept { return a - b; }

}  // namespace weight_ejection_chain

// The move keeps a pointer to the packing structure, which must therefore outlive it.
MoveCollectionEjectionChainWeight::MoveCollectionEjectionChainWeight(std::string name, int weight, std::uint32_t size,
                                                                     std::int32_t kind,
                                                                     CollectionPackingStructure& packing,
                                                                     std::int32_t receiverMode)
    : Move(weight, &packing.dag(), &packing.random(), true),
      packing_(&packing),
      size_(size),
      kind_(kind),
      receiverMode_(receiverMode) {
  name_ = std::move(name);
}

// The fewest recorded steps before the chain may end in a further collection. Sizes 1 to 3 give 2,
// while size 6 gives 5, so longer chains may end openly only near their limit. Closing the cycle
// is not bound by this minimum.
std::uint32_t MoveCollectionEjectionChainWeight::minLength() const noexcept {
  return size_ >= 1 && size_ <= 3 ? 2 : size_ - 1;
}

bool MoveCollectionEjectionChainWeight::canEjectByWeight(const CollectionPackingStructure& packing,
                                                         std::int32_t kind) {
  const CollectionVarFixedFields& fields = packing.fixedFields();
  const KernelDag& kernel = fields.kernel();
  if (packing.multiCollectionCount() == 0) return false;
  if (fields.excludedCount() == 0) return false;
  const KernelCategory category = kind == kLists ? KernelCategory::ListDecisions : KernelCategory::SetDecisions;
  // Decisions are counted at the last priority level, and a chain needs two collections to pass a
  // value between.
  if (kernel.category(category).countAt(kernel.nbPriorities == 0 ? 0 : kernel.nbPriorities - 1) < 2) return false;
  if (!fields.hasWeightFunctions()) return false;
  if (kernel.category(KernelCategory::Partitions).count() + kernel.category(KernelCategory::Disjoints).count() == 0) {
    return false;
  }
  const std::uint32_t lists = kind == kLists ? 1 : 0;
  std::uint32_t classes = 0;
  for (std::uint32_t f = 0; f < 2; ++f) classes += packing.bucketCount(lists, 0, f) + packing.bucketCount(lists, 2, f);
  return classes > 0;
}

// The building of one chain over a group of weight type T.
template <class T>
struct MoveCollectionEjectionChainWeight::Run {
  MoveCollectionEjectionChainWeight& move;
  CollectionPackingUtils<T>& group;
  // Refers to the move's own chain_, so the steps extend records are still there when run applies
  // them. Several helpers read its last step, which makes the moment of push_back matter.
  std::vector<WeightChainStep>& chain;

  Dag& dag() const { return move.dag(); }
  RandomGenerator& rng() const { return move.random(); }
  const CollectionVarFixedFields& fields() const { return move.packing_->fixedFields(); }
  CollectionVarMoveStructure& structure() const { return move.packing_->moveStructure(); }

  // The value and its group mates the collection holds.
  void expand(std::uint32_t value, std::uint32_t position, std::vector<std::uint32_t>& out) const {
    out.clear();
    const NodeIndex c = group.collectionAt(position);
    if (fields().nbGroups() > 0) {
      structure().appendGroupMembers(c, value, out);
      // The value itself is part of the result even when appendGroupMembers did not list it, so
      // callers may use front() on a step's leaving values.
      if (std::find(out.begin(), out.end(), value) == out.end()) out.insert(out.begin(), value);
    } else {
      out.push_back(value);
    }
  }
  // Values of one group travel together, so the weight compared with a capacity is that of the
  // whole group. With values 4 and 7 grouped, both held here and weighing 10 and 5, asking for
  // either gives 15.
  T weightIn(std::uint32_t value, std::uint32_t position) const {
    std::vector<std::uint32_t> members;
    expand(value, position, members);
    T total{};
    for (const std::uint32_t v : members) total = weight_ejection_chain::plus(total, group.weight(v));
    return total;
  }
  // The weight of a value in the last step's collection (0 for none).
  T weightInLast(std::uint32_t value) const {
    // Before a step is pushed for the receiving collection, the last step is still the one the
    // value leaves, and its group mates must be looked up there. The receiver does not hold them
    // yet.
    if (value == kNone || chain.empty()) return T{};
    return weightIn(value, chain.back().position);
  }
  bool overloaded(std::uint32_t p) const { return !weight_ejection_chain::fits(group.load(p), group.capacity(p)); }

  // On an infeasible solution, about half the calls look for an overloaded collection so that the
  // chain relieves it; the others, and all calls on a feasible one, take a non-empty collection.
  // apply has already rejected groups with fewer than two collections, so the draw below n has a
  // positive bound.
  std::uint32_t pickStart() {
    const std::uint32_t n = group.nbCollections();
    const std::uint32_t start = rng().below(n);
    if (!dag().isFeasible() && rng().below(2) == 1) {
      // The scan goes once around from a random start, so low positions are not favoured. When no
      // non-empty collection is overloaded the move gives up instead of using the other rule.
      for (std::uint32_t k = 0; k < n; ++k) {
        const std::uint32_t p = (start + k) % n;
        if (group.elementCount(p) != 0 && overloaded(p)) return p;
      }
      return kNone;
    }
    PackingTargetList& targets = move.packing_->targets();
    targets.targets().clear();
    if (!targets.addNonEmpty(group)) return kNone;
    return targets.targets().back().index;
  }

  // Picks what collection p gives up while `excluded` arrives from the last step; kNone means
  // nothing arrives. With load 90, capacity 100 and 25 arriving, a value must weigh at least 15 to
  // restore the fit. If no value does, one of the others is drawn and the collection stays
  // overloaded.
  std::uint32_t pickEjectItem(std::uint32_t p, std::uint32_t excluded) {
    const NodeIndex c = group.collectionAt(p);
    const T w = weightInLast(excluded);
    std::vector<std::uint32_t> fitting;
    std::vector<std::uint32_t> others;
    for (const std::uint32_t v : group.elementsByWeight(p)) {
      if (v == excluded || !fields().valueAllowed(v, c)) continue;
      // The fixed ends of a list keep their values.
      if (move.kind_ == kLists && fields().inListFixedValues(c, static_cast<double>(v))) continue;
      const T after = weight_ejection_chain::minus(weight_ejection_chain::plus(group.load(p), w), weightIn(v, p));
      (weight_ejection_chain::fits(after, group.capacity(p)) ? fitting : others).push_back(v);
    }
    const std::vector<std::uint32_t>& from = !fitting.empty() ? fitting : others;
    if (from.empty()) return kNone;
    return from[rng().below(static_cast<std::uint32_t>(from.size()))];
  }

  bool isChainPosition(std::uint32_t q, bool exceptFirst) const {
    for (std::size_t i = exceptFirst ? 1 : 0; i < chain.size(); ++i) {
      if (chain[i].position == q) return true;
    }
    return false;
  }
  bool acceptable(std::uint32_t q, std::uint32_t v) const {
    // A collection takes part in the chain once, except the first, which stays eligible so that
    // the cycle can close.
    if (isChainPosition(q, true)) return false;
    const NodeIndex c = group.collectionAt(q);
    // Planning does not edit the DAG, so the collection now ejecting v still holds it and is
    // refused here. This also keeps a one-step chain from closing on itself.
    return !collectionHolds(dag(), c, v) && fields().valueNotForced(v, c);
  }
  bool receiverFits(std::uint32_t q, std::uint32_t v) const {
    std::uint32_t closing = kNone;
    // The first collection has already given up a value in the plan, but its load does not show
    // it. With load 95, capacity 100, 20 arriving and 18 having left, the result is 97 and fits;
    // without the subtraction it would be 115.
    if (!chain.empty() && q == chain.front().position && !chain.front().leaving.empty()) {
      closing = chain.front().leaving.front();
    }
    T load = weight_ejection_chain::plus(group.load(q), weightInLast(v));
    if (closing != kNone) load = weight_ejection_chain::minus(load, weightIn(closing, q));
    return weight_ejection_chain::fits(load, group.capacity(q));
  }

  // largestSlack: the acceptable collection with the most room (never a
  // full one); otherwise the first that fits, else any acceptable one.
  std::uint32_t pickReceiver(std::uint32_t v, bool largestSlack) {
    const std::uint32_t n = group.nbCollections();
    const std::uint32_t start = rng().below(n);
    std::uint32_t best = kNone;
    T bestSlack{};
    std::vector<std::uint32_t> seen;
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::uint32_t q = (start + k) % n;
      if (structure().isClosedCollection(group.collectionAt(q)) || !acceptable(q, v)) continue;
      if (largestSlack) {
        // This mode measures free room only and does not check that v fits into it.
        if (!(group.load(q) < group.capacity(q))) continue;
        const T slack = weight_ejection_chain::minus(group.capacity(q), group.load(q));
        if (best == kNone || slack > bestSlack) {
          best = q;
          bestSlack = slack;
        }
        continue;
      }
      if (receiverFits(q, v)) return q;
      // The first collection is returned only when it fits: as an overfull fallback it could not
      // close the cycle.
      if (chain.empty() || q != chain.front().position) seen.push_back(q);
    }
    if (largestSlack) return best;
    if (seen.empty()) return kNone;
    return seen[rng().below(static_cast<std::uint32_t>(seen.size()))];
  }

  // The group position of the collection holding u, kNone when none of the
  // group's collections holds it.
  std::uint32_t holderOf(std::uint32_t u) const {
    const std::int32_t range = group.rangeNode();
    if (range >= 0) {
      // A range node handled by a collection family gives the owner directly, as an index among
      // the node's children. Other range nodes fall through to the scan of the group.
      const auto* family = dynamic_cast<const NodeCollectionFamily*>(&dag().handler(static_cast<NodeIndex>(range)));
      if (family != nullptr) {
        const std::int32_t owner = family->tentativeOwnerOf(u);
        if (owner < 0) return kNone;
        const auto members = dag().kernel().childrenOf(static_cast<NodeIndex>(range));
        if (static_cast<std::size_t>(owner) >= members.size()) return kNone;
        const NodeIndex c = members[static_cast<std::size_t>(owner)];
        // The family may own collections outside this group, and those have no group position.
        return group.contains(c) ? group.indexOfCollection(c) : kNone;
      }
    }
    for (std::uint32_t q = 0; q < group.nbCollections(); ++q) {
      if (collectionHolds(dag(), group.collectionAt(q), u)) return q;
    }
    return kNone;
  }

  std::uint32_t pickNeighborReceiver(std::uint32_t v, std::uint32_t from) {
    const ListMoveStructure* lists = structure().listMoveStructure;
    if (lists == nullptr) return kNone;
    const DistanceFixedFields* distance =
        lists->routing().distances().pickElementForList(rng(), group.collectionAt(from));
    if (distance == nullptr || distance->candidateLists() == nullptr) return kNone;
    NeighborCursor cursor = distance->candidateLists()->randomCursor(rng(), v, CandidateLists::kBoth);
    std::vector<std::uint32_t> seen;
    // Walks the candidate neighbours of v from both sides, so that v tends to join a collection
    // holding something close to it.
    for (cursor.begin(); !cursor.done(); cursor.next()) {
      const std::uint32_t q = holderOf(static_cast<std::uint32_t>(cursor.current().item));
      if (q == kNone) continue;
      if (!acceptable(q, v)) continue;
      if (receiverFits(q, v)) return q;
      // Several neighbours may share a collection, which is then listed once for each and is more
      // likely to be drawn.
      if (chain.empty() || q != chain.front().position) seen.push_back(q);
    }
    if (seen.empty()) return kNone;
    return seen[rng().below(static_cast<std::uint32_t>(seen.size()))];
  }

  // 0: the chain ends here; 1: it reached its length limit; 2: it failed.
  int extend(std::uint32_t p, std::uint32_t out, std::uint32_t in) {
    // Records that p ejects `out` and receives `in`, then finds a receiver for `out` and recurses
    // if that one must eject too. Failed steps are not popped and no second receiver is tried.
    // With size 3, the chain may end openly from two steps on, and at three steps the recursion
    // stops, leaving run to add a fourth.
    WeightChainStep step;
    step.position = p;
    // Must precede the push: the last step is still the collection that `in` leaves, where its
    // group mates are found.
    if (in != kNone && !chain.empty()) expand(in, chain.back().position, step.arriving);
    expand(out, p, step.leaving);
    chain.push_back(std::move(step));

    const std::uint32_t q = move.receiverMode_ == kNeighborReceivers ? pickNeighborReceiver(out, p)
                                                                     : pickReceiver(out, false);
    if (q == kNone) return 2;
    const T w = weightInLast(out);
    if (!chain.empty() && q == chain.front().position) {
      const T load = weight_ejection_chain::minus(weight_ejection_chain::plus(group.load(q), w),
                                                  weightIn(chain.front().leaving.front(), q));
      if (weight_ejection_chain::fits(load, group.capacity(q))) {
        // Closing the cycle adds no step; the first step, recorded with nothing arriving, now
        // receives the last value.
        expand(out, chain.back().position, chain.front().arriving);
        return 0;
      }
    }
    if (chain.size() >= move.minLength() &&
        weight_ejection_chain::fits(weight_ejection_chain::plus(group.load(q), w), group.capacity(q))) {
      WeightChainStep end;
      end.position = q;
      expand(out, chain.back().position, end.arriving);
      chain.push_back(std::move(end));
      return 0;
    }
    // An empty receiver has nothing to eject, so it can only serve as the end of the chain.
    if (group.elementCount(q) != 0 && chain.size() < move.size_) {
      const std::uint32_t next = pickEjectItem(q, out);
      if (next != kNone && extend(q, next, out) == 0) return 0;
    }
    // The nested calls may have lengthened the chain, so its size is read again: a chain that
    // reached size_ is reported as 1 even if the deepest call found no receiver.
    return chain.size() < move.size_ ? 2 : 1;
  }
};

template <class T>
bool MoveCollectionEjectionChainWeight::run(CollectionPackingUtils<T>& group, HeuristicPulsar* pulsar) {
  Run<T> build{*this, group, chain_};
  const std::uint32_t start = build.pickStart();
  if (start == kNone) return false;
  chain_.clear();
  const std::uint32_t item = build.pickEjectItem(start, kNone);
  if (item == kNone) return false;
  const int r = build.extend(start, item, kNone);
  if (r == 2) return false;
  if (r == 1) {
    // At the length limit the last ejected value has no destination yet; the roomiest acceptable
    // collection takes it as an extra final step.
    if (chain_.size() < minLength() || chain_.back().leaving.empty()) return false;
    const std::uint32_t value = chain_.back().leaving.front();
    const std::uint32_t m = build.pickReceiver(value, true);
    if (m == kNone) return false;
    WeightChainStep end;
    end.position = m;
    build.expand(value, chain_.back().position, end.arriving);
    chain_.push_back(std::move(end));
  }
  // Steps are applied in chain order, so a value passed along leaves its old collection before the
  // next step adds it. Only the value closing a cycle arrives before its own removal.
  for (const WeightChainStep& step : chain_) {
    if (kind_ == kLists) {
      applyListStep(group, step, pulsar);
    } else {
      applySetStep(group, step);
    }
  }
  return true;
}

bool MoveCollectionEjectionChainWeight::apply(HeuristicPulsar* pulsar) {
  chain_.clear();
  AbstractCollectionPackingUtils* group = packing_->targets().randomFamilyUtility(kind_ == kLists ? 1 : 0);
  if (group == nullptr || group->nbCollections() <= 1) return false;
  // isFloat decides the weight type, and the cast is unchecked, so the two must agree.
  if (group->isFloat() != 0) return run(static_cast<CollectionPackingUtils<double>&>(*group), pulsar);
  return run(static_cast<CollectionPackingUtils<long long>&>(*group), pulsar);
}

void MoveCollectionEjectionChainWeight::applySetStep(AbstractCollectionPackingUtils& group,
                                                     const WeightChainStep& step) {
  const NodeIndex set = group.collectionAt(step.position);
  for (const std::uint32_t v : step.leaving) dag().removeSetElement(set, static_cast<double>(v));
  for (const std::uint32_t v : step.arriving) dag().addSetElement(set, static_cast<double>(v));
}

void MoveCollectionEjectionChainWeight::applyListStep(AbstractCollectionPackingUtils& group,
                                                      const WeightChainStep& step, HeuristicPulsar* pulsar) {
  const NodeIndex list = group.collectionAt(step.position);
  ListMoveStructure* lists = packing_->moveStructure().listMoveStructure;
  if (!step.leaving.empty()) {
    // Removal comes first, so the length and positions used for the insertions below are those of
    // the shortened list.
    for (const std::uint32_t v : step.leaving) dag().removeListElement(list, static_cast<double>(v));
  }
  if (step.arriving.empty()) return;
  const auto& node = static_cast<const NodeListVar&>(dag().handler(list));
  if (lists != nullptr && lists->routing().distances().hasDistance(list)) {
    const auto insertAll = [&](std::uint32_t mode) {
      ListBestInsertion insertion(*lists, list, mode);
      for (const std::uint32_t v : step.arriving) {
        // Values that already have a tentative position are skipped, so a later attempt handles
        // only those an earlier one left out.
        if (node.tentativePositionOf(v) >= 0) continue;
        BestInsertionState state(insertion, pulsar);
        if (!insertion.evaluate(v, state)) return false;
      }
      return true;
    };
    // Mode 1 is tried only on lists up to the limit; if it is skipped or fails, mode 0 follows,
    // and then random positions.
    if (node.tentativeLength() <= kBestInsertionLimit && insertAll(1)) return;
    if (insertAll(0)) return;
  }
  for (const std::uint32_t v : step.arriving) {
    if (node.tentativePositionOf(v) >= 0) continue;
    const std::uint32_t n = node.tentativeLength();
    // With n values the draw gives 0 to n - 1, so a list of five is never extended at its end by
    // the draw itself.
    std::uint32_t at = n <= 1 ? 0 : random().below(n);
    if (lists != nullptr) {
      // Never inside the fixed ends.
      const ListFreeZone zone = lists->picker().freeZone(list);
      if (zone.exists()) at = std::clamp(at, zone.prefix, zone.end());
    }
    if (lists != nullptr) {
      lists->editor().insertValue(list, at, v);
    } else {
      // Without a list structure there is no editor to insert at a position, so the drawn one is
      // ignored and the value goes last.
      dag().appendListElement(list, static_cast<double>(v));
    }
  }
}

std::unique_ptr<MoveCollectionEjectionChainWeight> buildMoveCollectionEjectionChainWeight(
    std::string name, int weight, std::uint32_t size, std::int32_t kind, CollectionPackingStructure& packing,
    std::int32_t receiverMode) {
  return std::make_unique<MoveCollectionEjectionChainWeight>(std::move(name), weight, size, kind, packing,
                                                             receiverMode);
}

}  // namespace vorlan
