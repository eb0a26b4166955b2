/*
 * Fills a collection in rounds: find a value that passes, edit the collection, take the value out
 * of the pool, and repeat until a limit is met. fillWith binds the filler to one collection,
 * resets the checker and hands over to one of three loops. In each loop, passes leaves the
 * candidate's group in group_ and take consumes that group, so nothing may overwrite group_
 * between the two. The checker is told of each value added, which keeps its answers in step with
 * the fill. FamilyFiller reuses a single filler and a single pool for the members of a family, so
 * early members get first choice.
 */
#include "localsearch/collections/editing/CollectionFiller.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"

namespace vorlan {

namespace {

// The size test comes first because the value may lie beyond the range the pool covers, where
// contains has no entry to look up.
bool inPool(const IndexedPermutation& pool, std::uint32_t value) {
  return value < pool.size() && pool.contains(value);
}

}  // namespace

// With path {1, 0} and value 4 the walk goes from child 4 of the array to that node's child 1,
// then to child 0 of the result. A position out of range ends the walk at the last node reached,
// and a value without a child yields the array itself, so the result is a usable node in every
// case.
NodeIndex ListOrderingRecord::orderingNode(const KernelDag& kernel, std::uint32_t value) const noexcept {
  if (value >= kernel.nbChildren(array)) return array;
  NodeIndex node = kernel.child(array, value);
  for (const std::uint32_t position : path) {
    if (position >= kernel.nbChildren(node)) break;
    node = kernel.child(node, position);
  }
  return node;
}

// ---------------------------------------------------------------------------
// CollectionFiller

Dag& CollectionFiller::dag() const noexcept { return context_->dag(); }

const CollectionVarFixedFields& CollectionFiller::fields() const noexcept { return context_->fixedFields(); }

// One collection alone scans up to 10000 values, 100 sharing collections scan 100 each, and from
// 200 on the floor of 50 applies. The division relies on setSharing turning 0 into 1.
std::uint32_t CollectionFiller::scanLimit() const noexcept { return std::max<std::uint32_t>(50, 10000 / sharing_); }

// Reads the tentative state, so values added earlier in the same fill count at once; values
// waiting in pending_ do not.
std::uint64_t CollectionFiller::currentSize() const noexcept {
  if (dag().kernel().isSet(collection_)) {
    return static_cast<std::uint64_t>(static_cast<const NodeSetVar&>(dag().handler(collection_)).tentativeCount());
  }
  return static_cast<const NodeListVar&>(dag().handler(collection_)).tentativeLength();
}

void CollectionFiller::fill(NodeIndex collection, IndexedPermutation& pool, const FamilyValueTable* table,
                            std::int64_t target) {
  // The routing structure has no distance element and no ordering record
  // for any list yet: every fill is a plain one.
  fillWith(collection, pool, table, target, nullptr, nullptr);
}

void CollectionFiller::fillWith(NodeIndex collection, IndexedPermutation& pool, const FamilyValueTable* table,
                                std::int64_t target, const FillDistance* distance,
                                const ListOrderingRecord* ordering) {
  collection_ = collection;
  const bool list = dag().kernel().isList(collection);
  // Sets have no element order, so both ordering aids are dropped for them and they get the plain
  // fill.
  distance_ = list ? distance : nullptr;
  ordering_ = list ? ordering : nullptr;
  checker_.reset(*context_, collection);
  candidateTests_ = 0;
  testsInPick_ = 0;
  mostTestsInOnePick_ = 0;
  const auto limit = static_cast<std::uint64_t>(target);  // -1: no size limit
  if (ordering_ != nullptr) {
    fillOrdered(pool, table, limit);
  } else if (distance_ != nullptr) {
    fillNearest(pool, table, limit);
  } else {
    fillPlain(pool, table, limit);
  }
}

void CollectionFiller::groupFor(std::uint32_t value, const IndexedPermutation& pool) {
  group_.clear();
  // Value groups are not detected yet: this lookup finds none, and the
  // value goes alone.
  const ValueGroup* group = fields().valueGroupOf(value, collection_);
  if (group == nullptr) {
    group_.push_back(value);
    return;
  }
  // Members already taken from the pool are left out, so the group that is tested and added may be
  // smaller than the recorded one.
  for (const std::uint32_t member : group->values) {
    if (inPool(pool, member)) group_.push_back(member);
  }
}

// Tests run from fixed exclusions through family states to the packing checker, and one failing
// member rejects the whole group. A call replaces group_ even when it returns false.
bool CollectionFiller::passes(std::uint32_t value, const IndexedPermutation& pool, const FamilyValueTable* table) {
  ++candidateTests_;
  ++testsInPick_;
  groupFor(value, pool);
  // The checker counts sizes only: the fixed exclusions are tested here.
  if (!fields().noValueExcluded(group_, collection_)) return false;
  if (table != nullptr) {
    const std::uint32_t position = fields().positionOf(collection_);
    const Category& families = dag().kernel().category(KernelCategory::CollectionFamilies);
    if (position != Category::kNone) {
      for (const CollectionMembership& membership : fields().familyMemberships(position)) {
        const std::uint32_t family = families.indexOf(membership.node);
        // A membership whose node is not in the collection-family category has no row in the table
        // and so forbids nothing.
        if (family == Category::kNone) continue;
        for (const std::uint32_t member : group_) {
          if (table->forbids(family, member)) return false;
        }
      }
    }
  }
  return checker_.canAddAll(group_);
}

void CollectionFiller::take(IndexedPermutation& pool, bool deferred) {
  const bool set = dag().kernel().isSet(collection_);
  for (const std::uint32_t member : group_) {
    // A deferred value is counted by the checker right away although the list does not hold it
    // yet; otherwise later candidates would be tested as if the waiting values took no room.
    if (deferred) {
      pending_.push_back(member);
      checker_.add(member);
    } else {
      const auto x = static_cast<double>(member);
      const bool added = set ? dag().addSetElement(collection_, x) : dag().appendListElement(collection_, x);
      if (added) checker_.add(member);
    }
    // The value leaves the pool even when the collection did not accept it. The fill loops rely on
    // this to end, since a value left behind could be picked again and again.
    if (member < pool.size()) pool.remove(member);
  }
}

// Closes the test count of one pick, so it has to follow every search, including a failed one,
// before the next begins.
void CollectionFiller::endPick() noexcept {
  mostTestsInOnePick_ = std::max(mostTestsInOnePick_, testsInPick_);
  testsInPick_ = 0;
}

std::int64_t CollectionFiller::scanFirst(const IndexedPermutation& pool, const FamilyValueTable* table) {
  const std::uint32_t top = pool.top();
  if (top == 0) return -1;
  const std::uint32_t start = context_->random().below(top);
  // Capping the scan at top keeps a position from being visited twice. With top 7 and start 5 the
  // order is 5, 6, 0, 1, 2, 3, 4. In a pool larger than the limit, -1 only means that the scanned
  // window held no passing value.
  const std::uint32_t n = std::min(scanLimit(), top);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t value = pool.item((start + i) % top);
    if (passes(value, pool, table)) return value;
  }
  return -1;
}

void CollectionFiller::fillPlain(IndexedPermutation& pool, const FamilyValueTable* table, std::uint64_t target) {
  while (pool.top() > 0 && !checker_.isFull()) {
    if (currentSize() >= target) break;
    const std::int64_t value = scanFirst(pool, table);
    endPick();
    if (value < 0) break;
    take(pool, false);  // group_ holds the group of the value that passed
  }
}

// Looks for a passing value close to the reference, first in its neighbour list and then in the
// pool. Since passes runs on every candidate, group_ ends up with the last one tested and not
// necessarily the one returned, so the caller must rebuild it.
std::int64_t CollectionFiller::nearestValue(std::int64_t reference, const IndexedPermutation& pool,
                                            const FamilyValueTable* table) {
  RandomGenerator& random = context_->random();
  const auto ref = static_cast<std::uint32_t>(reference);
  std::int64_t best = -1;
  double bestDistance = 0;
  const auto consider = [&](std::uint32_t value, double d) {
    // The strict comparison keeps the first of several equally distant values, so the random start
    // decides ties.
    if (best < 0 || d < bestDistance) {
      best = value;
      bestDistance = d;
    }
  };
  // Neighbour list of the reference first.
  const std::span<const FillNeighbour> near = distance_->neighbours(ref);
  if (!near.empty()) {
    const bool listsItself =
        std::any_of(near.begin(), near.end(), [ref](const FillNeighbour& e) { return e.value == ref; });
    // One more entry is read when the reference lists itself, so that skipping it does not cost a
    // real neighbour: with a count of 10, 11 entries are read and at least 10 are others. The list
    // size caps this, so no entry is read twice.
    const std::uint64_t k = std::min<std::uint64_t>(
        std::uint64_t{distance_->neighbourCount()} + (listsItself ? 1 : 0), near.size());
    const auto size = static_cast<std::uint32_t>(near.size());
    const std::uint32_t start = random.below(size);
    for (std::uint64_t i = 0; i < k; ++i) {
      const FillNeighbour& entry = near[(start + i) % size];
      if (entry.value == ref || !inPool(pool, entry.value)) continue;
      if (!fields().valueNotForced(entry.value, collection_)) continue;
      if (!passes(entry.value, pool, table)) continue;
      consider(entry.value, entry.distance);
    }
  }
  // Any passing neighbour ends the search, even if the pool holds a nearer value that the
  // neighbour list lacks.
  if (best >= 0) return best;
  // Else the nearest of a bounded scan of the pool.
  const std::uint32_t top = pool.top();
  if (top == 0) return -1;
  const std::uint32_t start = random.below(top);
  const std::uint32_t n = std::min(scanLimit(), top);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t value = pool.item((start + i) % top);
    if (!fields().valueNotForced(value, collection_)) continue;
    if (!passes(value, pool, table)) continue;
    consider(value, distance_->distance(ref, value));
  }
  return best;
}

void CollectionFiller::fillNearest(IndexedPermutation& pool, const FamilyValueTable* table, std::uint64_t target) {
  const auto& list = static_cast<const NodeListVar&>(dag().handler(collection_));
  std::int64_t reference = -1;
  if (list.tentativeLength() > 0) {
    const double last = list.tentativeElementAt(list.tentativeLength() - 1);
    // The self-comparison rejects NaN, which must not reach the integer conversion. Without a
    // usable last element the reference stays -1 and the first pick is a plain scan.
    if (last == last && last >= 0) reference = static_cast<std::int64_t>(last);
  }
  while (pool.top() > 0 && !checker_.isFull()) {
    if (currentSize() >= target) break;
    const std::int64_t value = reference < 0 ? scanFirst(pool, table) : nearestValue(reference, pool, table);
    endPick();
    if (value < 0) break;
    // nearestValue may have tested other values after the best one, so the group is built again
    // for the chosen value before it is taken.
    groupFor(static_cast<std::uint32_t>(value), pool);
    take(pool, false);
    reference = value;
  }
}

void CollectionFiller::fillOrdered(IndexedPermutation& pool, const FamilyValueTable* table, std::uint64_t target) {
  pending_.clear();
  // The chosen values wait in pending_, so the size compared with the
  // target is the one before this fill: a list below its target takes
  // values until the checker is full, the pool runs out or no candidate
  // passes, and ordering them all by their bounds at once is the point of
  // this variant.
  const std::uint64_t before = currentSize();
  while (pool.top() > 0 && !checker_.isFull()) {
    if (before >= target) break;
    const std::int64_t value = scanFirst(pool, table);
    endPick();
    if (value < 0) break;
    take(pool, true);
  }
  if (pending_.empty()) return;
  const KernelDag& kernel = dag().kernel();
  const auto upper = [&](std::uint32_t v) { return kernel.maxBound[ordering_->orderingNode(kernel, v)]; };
  const auto lower = [&](std::uint32_t v) { return kernel.minBound[ordering_->orderingNode(kernel, v)]; };
  std::stable_sort(pending_.begin(), pending_.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return upper(a) < upper(b); });
  // The list is sorted by upper bound, so equal ends mean that all upper bounds are equal, and
  // only then do lower bounds decide. Upper bounds 9, 9, 9 with lower bounds 4, 1, 3 give the
  // order 1, 3, 4; with 9, 9, 12 the two equal values stay in the order they were picked.
  if (upper(pending_.front()) == upper(pending_.back())) {
    std::stable_sort(pending_.begin(), pending_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return lower(a) < lower(b); });
  }
  // appendListElement skips a value already in the list; each append marks
  // the list modified and tells the collection listeners.
  for (const std::uint32_t value : pending_) dag().appendListElement(collection_, static_cast<double>(value));
}

// ---------------------------------------------------------------------------
// FamilyFiller

FamilyFiller::FamilyFiller(const FillFamily& family, CollectionVarMoveStructure& context)
    : family_(&family), rng_(&context.random()), packingContext_(&context.fixedFields()), filler_(context) {}

void FamilyFiller::fillFamily(NodeIndex family, IndexedPermutation& pool, const FamilyValueTable* table) {
  const std::span<const NodeIndex> members = family == family_->node
                                                 ? std::span<const NodeIndex>(family_->members)
                                                 : packingContext_->kernel().childrenOf(family);
  const auto count = static_cast<std::uint32_t>(members.size());
  // The sharing count is set before any fill because it fixes how far each pick may scan.
  filler_.setSharing(count == 0 ? 1 : count);
  if (count == 0) return;
  const std::uint32_t start = rng_->below(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const NodeIndex member = members[(start + i) % count];
    const std::uint32_t position = packingContext_->positionOf(member);
    // Positions past the end of the skip flags count as not flagged, so an empty vector skips
    // nobody.
    if (position != Category::kNone && position < family_->skip.size() && family_->skip[position]) continue;
    // With target -1 no size stops a fill, so a member without packing limits could drain the pool
    // before the others get a turn.
    if (!hasPackingConstraints(member, *packingContext_)) continue;
    filler_.fill(member, pool, table, -1);
    if (pool.top() == 0) break;
  }
}

}  // namespace vorlan
