// The collection move structure: the 18 non-empty slots kept exact at every
// commit and priority change, the closed-collection mask, and the sampling,
// group and exclusion operations of the set and list moves.
//
// Sampling draws k distinct random starting points and walks each forward
// to the next acceptable value, over a bitset of the values still
// available, so that k distinct values come out in one pass around the
// universe whatever the share of refused values. Group selection solves a
// small subset-sum problem exactly over a few blocks and greedily beyond.
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/values/OccurrenceTracker.h"
#include "localsearch/collections/editing/OtherCollectionSampling.h"
#include "localsearch/collections/packing/PrecedencePacking.h"
#include "localsearch/collections/packing/PrecedencePackingFixedFields.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSetVar.h"

namespace vorlan {

namespace {

using Bits = std::vector<std::uint64_t>;

// Word i / 64, bit i % 64: index 70 is bit 6 of word 1. Neither this nor the two helpers below
// check the range, so i must stay under 64 times the word count.
bool testBit(const Bits& bits, std::uint32_t i) { return (bits[i >> 6] >> (i & 63)) & 1u; }
void setBit(Bits& bits, std::uint32_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }
void clearBit(Bits& bits, std::uint32_t i) { bits[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }

// The smallest set bit at or after `from`, n when none (bits beyond n clear).
std::uint32_t nextSetBit(const Bits& bits, std::uint32_t from, std::uint32_t n) {
  // Also keeps the word index inside the vector, which holds just enough words for n bits.
  if (from >= n) return n;
  std::size_t w = from >> 6;
  // The mask hides the bits below `from` in the first word only; for from = 70 it drops the low 6
  // bits of word 1. Later words are read whole.
  std::uint64_t word = bits[w] & (~std::uint64_t{0} << (from & 63));
  while (word == 0) {
    if (++w == bits.size()) return n;
    word = bits[w];
  }
  return static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

// The next candidate after v, else the smallest one, else n.
std::uint32_t nextCandidate(const Bits& candidates, std::uint32_t v, std::uint32_t n) {
  // The second scan starts again at 0 and may come back to v itself when v is the only bit still
  // set. A caller that wants to move on must therefore clear v first, as sampleWalk does.
  std::uint32_t next = v + 1 < n ? nextSetBit(candidates, v + 1, n) : n;
  if (next == n) next = nextSetBit(candidates, 0, n);
  return next;
}

// The tentative membership of a collection decision over n bits, a set's
// copied a word at a time.
Bits membershipBits(const Dag& dag, NodeIndex collection, std::uint32_t n) {
  Bits bits((static_cast<std::size_t>(n) + 63) / 64, 0);
  if (dag.kernel().isSet(collection)) {
    const auto& set = static_cast<const NodeSetVar&>(dag.handler(collection));
    // The set stores 32-bit words, so two of them fill one 64-bit word: even w goes to the low
    // half, odd w to the high half. Word 3 lands in the upper half of bits[1].
    for (std::size_t w = 0; w < set.committedMembers().words.size(); ++w) {
      bits[w / 2] |= std::uint64_t{tentativeMemberWord(set, w)} << (32 * (w % 2));
    }
    // Clears the bits from n upward in the last word, which nextSetBit relies on to never return a
    // value beyond the universe. For n = 70 the low 6 bits are kept.
    if (n % 64 != 0 && !bits.empty()) bits.back() &= (std::uint64_t{1} << (n % 64)) - 1;
  } else {
    forEachCollectionMember(dag, collection, [&](std::uint32_t v) {
      if (v < n) setBit(bits, v);
    });
  }
  return bits;
}

// The tentative values of a collection decision, in its own order: a set's
// members increasing, a list's elements by position.
std::vector<std::uint32_t> collectionValues(const Dag& dag, NodeIndex collection) {
  std::vector<std::uint32_t> values;
  forEachCollectionMember(dag, collection, [&](std::uint32_t v) { values.push_back(v); });
  return values;
}

// Branches on taking or leaving weights[j], from the highest index down, and switches to greedy
// once `levels` branchings are used up. That bounds the work to at most 2^levels greedy calls.
// Totals never exceed the target but may fall short of it.
struct SubsetSearch {
  std::span<const std::uint32_t> weights;

  SubsetSumChoice run(std::uint32_t j, std::uint64_t target, std::uint32_t levels) const {
    // Skips weights that cannot fit, so that target - weights[j] below cannot wrap around. When
    // not even index 0 fits, the empty choice is returned.
    while (target < weights[j]) {
      if (j == 0) return {};
      --j;
    }
    if (levels == 0) return greedy(j, target);
    SubsetSumChoice with;
    SubsetSumChoice without;
    // At j = 0 both branches stay empty, and the comparison below then takes the last weight,
    // which is known to fit.
    if (j > 0) {
      without = run(j - 1, target, levels - 1);
      with = run(j - 1, target - weights[j], levels - 1);
    }
    // A tie goes to taking j. With weights {3, 3, 4} and target 6, taking the 4 leaves 2, which
    // nothing fits, for a total of 4; leaving it gives 3 + 3 = 6, so `without` wins.
    if (with.total + weights[j] >= without.total) {
      with.indices.push_back(j);
      with.total += weights[j];
      return with;
    }
    return without;
  }

  // Takes each weight that still fits, in index order and not by size, so the order of the weights
  // decides the result. On {3, 3, 4} with target 6 it takes the 4 and stops at 4.
  SubsetSumChoice greedy(std::uint32_t j, std::uint64_t target) const {
    SubsetSumChoice choice;
    // The decrement inside the test lets the unsigned index reach 0 without wrapping. The total
    // stays at or below the target, so the subtraction in the next line is valid.
    for (std::uint32_t i = j + 1; i-- > 0 && choice.total < target;) {
      if (weights[i] <= target - choice.total) {
        choice.indices.push_back(i);
        choice.total += weights[i];
      }
    }
    return choice;
  }
};

}  // namespace

// The returned indices refer to `weights`. With exactLevels = 5, up to six weights are solved
// exactly, since the greedy step on index 0 alone is exact too. The caller must compare the total
// with the target to know whether it was reached.
SubsetSumChoice searchSubsetSum(std::span<const std::uint32_t> weights, std::uint64_t target,
                                std::uint32_t exactLevels) {
  // Without this test size() - 1 would wrap around and index far outside the span.
  if (weights.empty()) return {};
  return SubsetSearch{weights}.run(static_cast<std::uint32_t>(weights.size() - 1), target, exactLevels);
}

CollectionVarMoveStructure::CollectionVarMoveStructure(Dag& dag, const CollectionVarFixedFields& fixedFields,
                                                       OccurrenceTracker& tracker, TargetingManager* targeting,
                                                       RandomGenerator& random)
    : dag_(&dag),
      fixedFields_(&fixedFields),
      tracker_(&tracker),
      targeting_(targeting),
      random_(&random),
      picker_(random, *this, fixedFields, targeting),
      repartitioner_(*this, picker_, fixedFields, random),
      superGroups_(*this) {
  // The order of this table is a contract with beforeCommit, which addresses slot 3 * link + size:
  // link is 0 for all, 1 for linked, 2 for standalone, and size is 0 for all, 1 for variable, 2
  // for fixed. linkedFixedSets is therefore slot 5. The list table below must keep the same
  // layout.
  const std::array<const Category*, 9> sets = {
      &fixedFields.allSets,       &fixedFields.variableSets,         &fixedFields.fixedSets,
      &fixedFields.linkedSets,    &fixedFields.linkedVariableSets,   &fixedFields.linkedFixedSets,
      &fixedFields.standaloneSets, &fixedFields.standaloneVariableSets, &fixedFields.standaloneFixedSets};
  const std::array<const Category*, 9> lists = {
      &fixedFields.allLists,       &fixedFields.variableLists,         &fixedFields.fixedLists,
      &fixedFields.linkedLists,    &fixedFields.linkedVariableLists,   &fixedFields.linkedFixedLists,
      &fixedFields.standaloneLists, &fixedFields.standaloneVariableLists, &fixedFields.standaloneFixedLists};
  for (std::size_t i = 0; i < 9; ++i) {
    setSlots_[i].category = sets[i];
    listSlots_[i].category = lists[i];
  }
  // The dag keeps a plain pointer to this object in both listener lists, which the destructor
  // takes out again.
  dag.addCommitListener(this);
  dag.priorityListeners().push_back(this);
  // Gives the slots their first content, so it has to come after the categories are assigned
  // above.
  priorityChanged(dag.optimizedPriority());
  // One bit per collection position, rounded up to whole 32-bit words, with nothing closed. The
  // mask is not resized later; setClosedCollections ignores positions beyond it.
  closedMask_.assign((static_cast<std::size_t>(fixedFields.nbCollections()) + 31) / 32, 0);
  picker_.resize(fixedFields.nbCollections());
  groupCounters_.build(dag, fixedFields);
  coverFamilies_.build(dag, fixedFields);
  buildPrecedencePackings();
}

// Fills a table indexed by the family's position in the CollectionFamilies category. Families
// without a packing keep a null entry, and with no packings at all the table stays empty;
// precedencePacking handles both cases.
void CollectionVarMoveStructure::buildPrecedencePackings() {
  const PrecedencePackingFixedFields* packings = fixedFields_->precedencePackings;
  if (packings == nullptr || packings->empty()) return;
  const Category& families = dag_->kernel().category(KernelCategory::CollectionFamilies);
  precedencePackings_.resize(families.count());
  std::vector<std::uint32_t> nodes;
  for (const PrecedencePackingFamily& family : packings->families()) {
    nodes.push_back(static_cast<std::uint32_t>(family.familyNode));
  }
  // Sorting makes the packings be built and bound in increasing node order, whatever order the
  // families are listed in.
  std::sort(nodes.begin(), nodes.end());
  for (const std::uint32_t node : nodes) {
    if (!families.containsNode(node)) continue;
    std::unique_ptr<PrecedencePacking>& slot = precedencePackings_[families.indexOf(node)];
    // Several entries may name the same family node; the first one creates the packing and the
    // rest are skipped.
    if (slot != nullptr) continue;
    if (packings->hasAllocationCosts(node)) {
      slot = std::make_unique<PrecedencePackingWithAllocationCosts>(*this, *packings);
      hasAllocationCosts_ = true;
    } else {
      slot = std::make_unique<PrecedencePacking>(*this, *packings);
    }
    slot->bindFamily(node);
  }
  hasPrecedencePacking_ = true;
}

// The pointer leads into the packing owned by this structure, so it is valid no longer than that
// packing. Null means that the family has no packing.
const std::vector<NodeIndex>* CollectionVarMoveStructure::familyOrder(NodeIndex family) const noexcept {
  const PrecedencePacking* packing = precedencePacking(family);
  return packing != nullptr ? &packing->collections() : nullptr;
}

PrecedencePacking* CollectionVarMoveStructure::precedencePacking(NodeIndex family) const noexcept {
  if (precedencePackings_.empty()) return nullptr;
  const Category& families = dag_->kernel().category(KernelCategory::CollectionFamilies);
  if (!families.containsNode(family)) return nullptr;
  return precedencePackings_[families.indexOf(family)].get();
}

// Unregisters from both lists so that the dag does not call a destroyed object. The dag must
// therefore outlive this structure.
CollectionVarMoveStructure::~CollectionVarMoveStructure() {
  auto& commitListeners = dag_->commitEngine().commitListeners();
  // The cast selects the base subobject whose address was registered; with two listener bases the
  // addresses can differ.
  const auto commit = std::find(commitListeners.begin(), commitListeners.end(), static_cast<CommitListener*>(this));
  if (commit != commitListeners.end()) commitListeners.erase(commit);
  auto& priorityListeners = dag_->priorityListeners();
  const auto priority =
      std::find(priorityListeners.begin(), priorityListeners.end(), static_cast<ChangedPriorityListener*>(this));
  if (priority != priorityListeners.end()) priorityListeners.erase(priority);
}

// Compares the committed size with the tentative one, so it has to run while both are still
// readable, before the commit merges them. Only a change between empty and non-empty matters:
// going from 0 to 3 activates, from 3 to 0 deactivates, and from 3 to 1 touches nothing.
void CollectionVarMoveStructure::beforeCommit(Dag& dag) {
  const KernelDag& kernel = dag.kernel();
  for (const NodeIndex node : dag.commitEngine().modifiedDecisions()) {
    const bool isSet = kernel.isSet(node);
    if (!isSet && !kernel.isList(node)) continue;
    const std::uint64_t before = committedCollectionSize(dag, node);
    const std::uint64_t after = collectionSize(dag, node);
    const bool filled = before == 0 && after >= 1;
    const bool emptied = before >= 1 && after == 0;
    if (!filled && !emptied) continue;
    const std::uint32_t sizeClass = fixedFields_->isFixedSize(node) ? 2 : 1;
    const std::uint32_t linkClass = fixedFields_->isLinked(node) ? 1 : 2;
    std::array<CandidateSlot, 9>& slots = isSet ? setSlots_ : listSlots_;
    // A collection belongs to up to four slots, one for each pairing of "all" or its own class on
    // the two axes. A linked fixed-size set has linkClass 1 and sizeClass 2, which gives slots 0,
    // 2, 3 and 5.
    for (const std::uint32_t link : {0u, linkClass}) {
      for (const std::uint32_t size : {0u, sizeClass}) {
        CandidateSlot& slot = slots[3 * link + size];
        const std::uint32_t position = slot.category->indexOf(node);
        if (position == Category::kNone) continue;
        // A slot covers the positions counted at the levels seen so far; a
        // collection beyond them joins it here.
        slot.growTo(position + 1);
        if (filled) {
          slot.activate(position);
        } else {
          slot.deactivate(position);
        }
      }
    }
  }
}

// The new priority is not read: each slot is refreshed from the dag, whatever level is now
// optimized.
void CollectionVarMoveStructure::priorityChanged(std::uint32_t /*priority*/) {
  for (std::size_t i = 0; i < 9; ++i) {
    setSlots_[i].refresh(*dag_);
    listSlots_[i].refresh(*dag_);
  }
}

// Returns about a fiftieth of the non-empty variable-size sets, scaled to the number of children
// of the node and never below minWindow. With 400 non-empty sets out of 1000 and 3000 children,
// active becomes 400 * 3 = 1200 and the window 24, if minWindow is not larger. Both divisions
// truncate.
std::uint32_t CollectionVarMoveStructure::packingWindow(NodeIndex node) const noexcept {
  const CandidateSlot& slot = setSlots_[1];
  std::uint32_t active = slot.nonEmptyCount;
  const std::uint32_t children = dag_->kernel().nbChildren(node);
  if (slot.memberCount != children) {
    // No variable-size set to scale from: the smallest window.
    if (slot.memberCount == 0) return minWindow;
    active *= children / slot.memberCount;
  }
  return std::max(minWindow, active / 50);
}

// Replaces the previous closed collections instead of adding to them.
void CollectionVarMoveStructure::setClosedCollections(std::span<const NodeIndex> collections) {
  std::fill(closedMask_.begin(), closedMask_.end(), 0u);
  closedCount_ = 0;
  for (const NodeIndex collection : collections) {
    const std::uint32_t p = fixedFields_->positionOf(collection);
    // The isClosed test makes a collection listed twice count once, so closedCount_ equals the
    // number of bits set in the mask.
    if (p == Category::kNone || p / 32 >= closedMask_.size() || isClosed(p)) continue;
    closedMask_[p / 32] |= 1u << (p % 32);
    ++closedCount_;
  }
  // Must follow the loop, because the open candidates are filtered through the finished mask.
  refreshOpenCandidates();
}

// A position beyond the mask counts as open, not as an error.
bool CollectionVarMoveStructure::isClosed(std::uint32_t position) const noexcept {
  return position / 32 < closedMask_.size() && ((closedMask_[position / 32] >> (position % 32)) & 1u) != 0;
}

bool CollectionVarMoveStructure::isClosedCollection(NodeIndex collection) const noexcept {
  const std::uint32_t p = fixedFields_->positionOf(collection);
  return p != Category::kNone && isClosed(p);
}

// Rebuilds the list of open children of the focus node, in child order. Without a focus the old
// content is left untouched, so it means something only while focusNode is set.
void CollectionVarMoveStructure::refreshOpenCandidates() {
  if (focusNode == kNoFocus) return;
  openCandidates_.clear();
  for (const NodeIndex child : dag_->kernel().childrenOf(focusNode)) {
    if (!isClosedCollection(child)) openCandidates_.push_back(child);
  }
}

// --- Sampling.

std::int64_t CollectionVarMoveStructure::pickRemovableMember(NodeIndex collection) {
  const KernelDag& kernel = dag_->kernel();
  if (kernel.isSet(collection)) {
    const std::vector<std::uint32_t> members = collectionValues(*dag_, collection);
    const auto length = static_cast<std::uint32_t>(members.size());
    if (length == 0) return -1;
    // Here the start is a place among the members. A member that follows refused ones is also
    // reached from their starts: in {2, 5, 9} with 5 refused, two starts out of three lead to 9.
    const std::uint32_t start = random_->below(length);
    for (std::uint32_t i = 0; i < length; ++i) {
      const std::uint32_t v = members[(start + i) % length];
      if (fixedFields_->valueAllowed(v, collection)) return v;
    }
    return -1;
  }
  if (kernel.isList(collection)) {
    const std::uint32_t n = collectionValueCount(*dag_, collection);
    // For a list the start is a value of the universe, not a position. The draw precedes the empty
    // test, so an empty list also consumes a random number; swapping the two lines would shift the
    // later draws.
    const std::uint32_t start = random_->below(n);
    if (collectionSize(*dag_, collection) == 0) return -1;
    for (std::uint32_t i = 0; i < n; ++i) {
      // Wraps without a modulo: with n = 10, start = 7 and i = 4, v is 1.
      const std::uint32_t v = start + i < n ? start + i : start + i - n;
      if (fixedFields_->valueAllowed(v, collection) && holds(collection, v)) return v;
    }
  }
  return -1;
}

namespace {

// k distinct candidates accepted by the filter, from k sorted random
// starting points each walked forward (wrapping once) to the next
// candidate. Every value looked at leaves the candidates, so no value is
// taken twice and the walk ends once none is left.
template <class Accept>
bool sampleWalk(RandomGenerator& random, Bits& candidates, std::uint32_t n, std::vector<std::uint32_t>& out,
                Accept&& accept) {
  // The caller states how many values it wants through the size of `out`. When the result is
  // false, `out` holds leftovers of the walk and must not be used.
  const auto k = static_cast<std::uint32_t>(out.size());
  if (k == 0) return true;
  // Needs k <= n, which the callers ensure by first checking that they have at least k candidates.
  random.sampleDistinct(n, k, out);
  std::sort(out.begin(), out.end());
  if (!testBit(candidates, out[0])) out[0] = nextCandidate(candidates, out[0], n);
  std::uint32_t i = 0;
  while (out[i] != n) {
    const std::uint32_t v = out[i];
    if (testBit(candidates, v)) {
      // Cleared before the filter is asked, so a refused value is not tested again by a later
      // starting point.
      clearBit(candidates, v);
      if (accept(v)) {
        if (i + 1 == k) return true;
        // The next walk begins at its own starting point or just past v, whichever is further.
        // With n = 10, candidates {1, 4, 9} and starts {6, 8}, the first walk takes 9, then max(8,
        // 10) = 10 wraps to 0 and leads to 1. The output {9, 1} shows that the values need not
        // come out sorted.
        std::uint32_t next = std::max(out[i + 1], v + 1);
        if (next >= n) next -= n;
        out[++i] = next;
        continue;
      }
    }
    // Reached when v is not a candidate or was refused. It becomes n once the candidates run out,
    // which ends the loop.
    out[i] = nextCandidate(candidates, v, n);
  }
  return false;
}

}  // namespace

// Fills `out` with distinct non-members that pass valueNotForced, or returns false. The count test
// only rules out the hopeless case before any random draw; the filter can still make the walk
// fail.
bool CollectionVarMoveStructure::sampleAddableValues(NodeIndex collection, std::vector<std::uint32_t>& out) {
  const std::uint32_t n = collectionValueCount(*dag_, collection);
  const std::uint64_t size = collectionSize(*dag_, collection);
  if (n - size < out.size()) return false;
  Bits candidates = membershipBits(*dag_, collection, n);
  for (std::uint64_t& word : candidates) word = ~word;
  // The complement has also set the bits from n upward; left there, they would be returned as
  // values outside the universe.
  if (n % 64 != 0 && !candidates.empty()) candidates.back() &= (std::uint64_t{1} << (n % 64)) - 1;
  return sampleWalk(*random_, candidates, n, out,
                    [&](std::uint32_t v) { return fixedFields_->valueNotForced(v, collection); });
}

bool CollectionVarMoveStructure::sampleRemovableMembers(NodeIndex collection, std::vector<std::uint32_t>& out) {
  const std::uint32_t n = collectionValueCount(*dag_, collection);
  if (collectionSize(*dag_, collection) < out.size()) return false;
  Bits candidates = membershipBits(*dag_, collection, n);
  return sampleWalk(*random_, candidates, n, out,
                    [&](std::uint32_t v) { return fixedFields_->valueAllowed(v, collection); });
}

// Candidates are the members of the source, and each must be allowed to leave it and not be
// refused by the target.
bool CollectionVarMoveStructure::sampleTransferableMembers(NodeIndex collection, NodeIndex target,
                                                           std::vector<std::uint32_t>& out) {
  const std::uint32_t n = collectionValueCount(*dag_, collection);
  if (collectionSize(*dag_, collection) < out.size()) return false;
  Bits candidates = membershipBits(*dag_, collection, n);
  const std::uint32_t targetCount = collectionValueCount(*dag_, target);
  return sampleWalk(*random_, candidates, n, out, [&](std::uint32_t v) {
    // The range test comes before the question about the target, whose universe can be smaller
    // than that of the source.
    return fixedFields_->valueAllowed(v, collection) && v < targetCount && fixedFields_->valueNotForced(v, target);
  });
}

// Same request as sampleAddableValues, but membership is asked value by value through holds, with
// no bitset built over the universe.
bool CollectionVarMoveStructure::sampleAddableValuesProbe(NodeIndex collection, std::vector<std::uint32_t>& out) {
  const std::uint32_t n = collectionValueCount(*dag_, collection);
  const auto k = static_cast<std::uint32_t>(out.size());
  // The values that may be added are the non-members.
  if (n - collectionSize(*dag_, collection) < k) return false;
  return probeDistinctValues(n, *random_, out, [&](std::uint32_t v) {
    return !holds(collection, v) && fixedFields_->valueNotForced(v, collection);
  });
}

// --- Groups and exclusions.

void CollectionVarMoveStructure::appendGroupMembers(NodeIndex collection, std::uint32_t value,
                                                    std::vector<std::uint32_t>& out) const {
  const ValueGroup* group = fixedFields_->valueGroupOf(value, collection);
  if (group == nullptr) {
    out.push_back(value);
    return;
  }
  for (const std::uint32_t member : group->values) {
    if (holds(collection, member)) out.push_back(member);
  }
}

namespace {

// Replaces each grouped value by the members of its group that pass `keep`, once per group,
// recognised by its address. With group {3, 4, 7}, 3 and 4 held, 9 ungrouped and values {4, 9, 3},
// the present expansion gives 3, 4, 9 and the absent one 7, 9. Ungrouped values bypass both `keep`
// and the duplicate check.
template <class Keep>
void expandGroups(const CollectionVarFixedFields& fixedFields, NodeIndex collection,
                  std::span<const std::uint32_t> values, std::vector<std::uint32_t>& out, Keep&& keep) {
  std::vector<const ValueGroup*> met;
  for (const std::uint32_t v : values) {
    const ValueGroup* group = fixedFields.valueGroupOf(v, collection);
    if (group == nullptr) {
      out.push_back(v);
      continue;
    }
    if (std::find(met.begin(), met.end(), group) != met.end()) continue;
    met.push_back(group);
    for (const std::uint32_t member : group->values) {
      if (keep(member)) out.push_back(member);
    }
  }
}

}  // namespace

void CollectionVarMoveStructure::expandPresentGroups(NodeIndex collection, std::span<const std::uint32_t> values,
                                                     std::vector<std::uint32_t>& out) const {
  expandGroups(*fixedFields_, collection, values, out, [&](std::uint32_t v) { return holds(collection, v); });
}

void CollectionVarMoveStructure::expandAbsentGroups(NodeIndex collection, std::span<const std::uint32_t> values,
                                                    std::vector<std::uint32_t>& out) const {
  expandGroups(*fixedFields_, collection, values, out, [&](std::uint32_t v) { return !holds(collection, v); });
}

// Gathers the held values excluded by any of `values`, each once, then widens them to their
// groups. The output can therefore contain members that no exclusion list names but that share a
// group with one that is named.
void CollectionVarMoveStructure::collectExcludedMembers(NodeIndex collection, std::span<const std::uint32_t> values,
                                                        std::vector<std::uint32_t>& out) const {
  const std::uint32_t position = fixedFields_->positionOf(collection);
  std::vector<std::uint32_t> excluded;
  std::unordered_set<std::uint32_t> seen;
  const auto gather = [&](std::span<const std::uint32_t> list) {
    for (const std::uint32_t x : list) {
      if (holds(collection, x) && seen.insert(x).second) excluded.push_back(x);
    }
  };
  for (const std::uint32_t v : values) {
    gather(fixedFields_->collectionExclusions(v, position));
    gather(fixedFields_->globalExclusions(v));
  }
  expandPresentGroups(collection, excluded, out);
}

// Mode 0 applies the exclusions of this collection, 1 the global ones and 2 both. The order of
// `values` sets the precedence: if 2 excludes 5 and 5 excludes 8, {2, 5, 8} becomes {2, 8}.
void CollectionVarMoveStructure::filterCompatible(NodeIndex collection, std::vector<std::uint32_t>& values,
                                                  int mode) const {
  const std::uint32_t n = collectionValueCount(*dag_, collection);
  const std::uint32_t position = fixedFields_->positionOf(collection);
  Bits excluded((static_cast<std::size_t>(n) + 63) / 64, 0);
  const auto mark = [&](std::span<const std::uint32_t> list) {
    for (const std::uint32_t x : list) {
      if (x < n) setBit(excluded, x);
    }
  };
  // One pass: a value is dropped only when a value kept before it excludes
  // it, and a dropped value excludes nothing.
  std::size_t kept = 0;
  for (const std::uint32_t v : values) {
    if (v < n && testBit(excluded, v)) continue;
    if (mode == 0 || mode == 2) mark(fixedFields_->collectionExclusions(v, position));
    if (mode == 1 || mode == 2) mark(fixedFields_->globalExclusions(v));
    // Compacts in place; `kept` never passes the element being read, so no unread value is
    // overwritten.
    values[kept++] = v;
  }
  values.resize(kept);
}

// Picks at most maxGroups blocks, a block being a whole group or a single ungrouped value, whose
// weights add up to `size`. `out` is appended to even when the result is false, so a caller must
// then discard what was added.
bool CollectionVarMoveStructure::pickGroupsOfSize(NodeIndex collection, std::uint32_t size, std::uint32_t maxGroups,
                                                  std::vector<std::uint32_t>& out) {
  if (collectionSize(*dag_, collection) < size) return false;
  struct Block {
    std::uint32_t value;
    const ValueGroup* group;
    std::uint32_t weight;
  };
  // While the solution is feasible, a group weighs its full size, which relies on its being held
  // entirely. Otherwise it may be held in part, and the members present are counted: a group of 4
  // with 3 held weighs 3.
  const bool violated = !dag_->isFeasible();
  std::vector<Block> blocks;
  std::vector<const ValueGroup*> met;
  for (const std::uint32_t v : collectionValues(*dag_, collection)) {
    if (!fixedFields_->valueAllowed(v, collection)) continue;
    const ValueGroup* group = fixedFields_->valueGroupOf(v, collection);
    if (group == nullptr) {
      blocks.push_back({v, nullptr, 1});
      continue;
    }
    if (std::find(met.begin(), met.end(), group) != met.end()) continue;
    met.push_back(group);
    auto weight = static_cast<std::uint32_t>(group->values.size());
    if (violated) {
      weight = static_cast<std::uint32_t>(std::count_if(group->values.begin(), group->values.end(),
                                                        [&](std::uint32_t m) { return holds(collection, m); }));
    }
    blocks.push_back({v, group, weight});
  }
  const auto nbBlocks = static_cast<std::uint32_t>(blocks.size());
  std::vector<std::uint32_t> order;
  // Limiting the blocks offered to the search is what enforces maxGroups. When all fit, they are
  // shuffled instead, because the search depends on their order for ties and in its greedy part.
  if (maxGroups < nbBlocks) {
    order.resize(maxGroups);
    if (maxGroups > 0) random_->sampleDistinct(nbBlocks, maxGroups, order);
  } else {
    order.resize(nbBlocks);
    std::iota(order.begin(), order.end(), 0u);
    random_->shuffle(order);
  }
  std::vector<std::uint32_t> weights(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) weights[i] = blocks[order[i]].weight;
  constexpr std::uint32_t kExactLevels = 5;
  const SubsetSumChoice choice = searchSubsetSum(weights, size, kExactLevels);
  for (const std::uint32_t index : choice.indices) {
    // The search numbers the weights, which follow `order`, so two lookups are needed to get back
    // to the block.
    const Block& block = blocks[order[index]];
    if (block.group == nullptr) {
      out.push_back(block.value);
      continue;
    }
    for (const std::uint32_t member : block.group->values) {
      if (holds(collection, member)) out.push_back(member);
    }
  }
  return choice.total == size;
}

// In a feasible solution the exclusions are applied only when exclusionFlag is off; in an
// infeasible one they apply whenever there are some.
bool CollectionVarMoveStructure::exclusionsApply() const {
  return fixedFields_->hasExclusions() && (!dag_->isFeasible() || !fixedFields_->exclusionFlag());
}

// These are the modes of filterCompatible: a feasible solution checks the exclusions of the
// collection alone, an infeasible one the global ones too.
int CollectionVarMoveStructure::exclusionFilterMode() const { return dag_->isFeasible() ? 0 : 2; }

bool CollectionVarMoveStructure::holds(NodeIndex collection, std::uint32_t value) const {
  return collectionHolds(*dag_, collection, value);
}

// For a list the value goes to the end. A node that is neither a set nor a list is left unchanged
// and gives false, as in removeValue.
bool CollectionVarMoveStructure::addValue(NodeIndex collection, std::uint32_t value) {
  if (dag_->kernel().isSet(collection)) return dag_->addSetElement(collection, value);
  if (dag_->kernel().isList(collection)) return dag_->appendListElement(collection, value);
  return false;
}

bool CollectionVarMoveStructure::removeValue(NodeIndex collection, std::uint32_t value) {
  if (dag_->kernel().isSet(collection)) return dag_->removeSetElement(collection, value);
  if (dag_->kernel().isList(collection)) return dag_->removeListElement(collection, value);
  return false;
}

}  // namespace vorlan
