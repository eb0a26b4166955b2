/*
 * Adds values to a list, appends the free part of one list to another, and removes a segment from
 * a list. Each apply resets the candidate picker of the shared context, lets it choose the list or
 * lists, settles values and positions on the tentative state, and only then hands one edit to the
 * structure's editor. The result tells whether a tentative list length changed, so false can
 * follow an edit request as well as a failed pick. Adding consults the exclusive families before
 * it takes a value; removing can take the group mates of a segment along.
 */
#include "localsearch/moves/list/ListAddRemoveMoves.h"

#include <algorithm>
#include <optional>
#include <span>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace list_add_remove_moves {

// Values scanned between two pulses of the search.
constexpr std::uint32_t kPulseEvery = 4096;
constexpr std::uint32_t kNoMaxLength = 0xFFFFFFFFu;

// The cast is unchecked: `list` must be the index of a list decision node.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

std::uint32_t listLength(const Dag& dag, NodeIndex list) { return listNode(dag, list).tentativeLength(); }

bool listHolds(const Dag& dag, NodeIndex list, std::uint32_t value) {
  return listNode(dag, list).tentativePositionOf(value) >= 0;
}

// The start every move here shares: an empty picker aimed at violated
// constraints with probability rate / 100 (no draw for a rate of 0).
void startPicks(CollectionCandidatePicker& picker, RandomGenerator& random, std::uint32_t targetingRate) {
  // The picker belongs to the context and is used by every move here, so the reset comes first;
  // callers set linkage and sizeKind after this call.
  picker.reset();
  // The draw lies in 0 to 99: a rate of 30 targets on draws 0 to 29, and a rate of 100 or more
  // targets every time.
  if (targetingRate > 0) picker.targeted = random.below(100) < targetingRate;
}

}  // namespace list_add_remove_moves

// Walks from the collection to its partition and disjoint nodes, then down to the sibling
// collections of each family, and asks whether one holds the value. Cover memberships are not
// consulted, since a cover lets several collections share a value. The collection itself is
// skipped, so a value that only it holds gives false. The cost grows with the number of siblings.
bool heldInExclusiveFamily(const CollectionVarMoveStructure& structure, NodeIndex collection, std::uint32_t value) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const std::uint32_t position = fields.positionOf(collection);
  // A collection without a position has no membership rows to read, so nothing restricts it here.
  if (position == Category::kNone) return false;
  const KernelDag& kernel = fields.kernel();
  for (const auto row : {fields.partitionMemberships(position), fields.disjointMemberships(position)}) {
    for (const CollectionMembership& entry : row) {
      // A node without children has no family, and reading child 0 would be out of range.
      if (kernel.nbChildren(entry.node) == 0) continue;
      const NodeIndex family = kernel.child(entry.node, 0);
      for (std::uint32_t i = 0; i < kernel.nbChildren(family); ++i) {
        const NodeIndex other = kernel.child(family, i);
        if (other == collection || fields.positionOf(other) == Category::kNone) continue;
        // Siblings may have smaller value ranges, so the range test must precede `holds`: value 7
        // is never asked of a sibling with 5 values.
        if (value < fields.valueCount(other) && structure.holds(other, value)) return true;
      }
    }
  }
  return false;
}

// Collects all positions before the single edit, so they stay valid while the list is read and a
// false result leaves the list untouched. For a segment covering positions 2 and 3, where the
// value at 2 has a mate at 6, the positions gathered are 2, 6, 3. True means only that no mate
// blocked the removal, not that something was removed.
bool removeSegmentAndGroups(ListMoveStructure& structure, NodeIndex list, const ListSegment& segment) {
  const Dag& dag = structure.dag();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const NodeListVar& node = list_add_remove_moves::listNode(dag, list);
  const ListFreeZone zone = structure.picker().freeZone(list);
  std::vector<std::uint32_t> positions;
  for (std::uint32_t p = segment.start; p < segment.end(); ++p) {
    const auto v = static_cast<std::uint32_t>(node.tentativeElementAt(p));
    if (!fields.valueAllowed(v, list)) continue;
    positions.push_back(p);
    const ValueGroup* group = fields.nbGroups() != 0 ? fields.valueGroupOf(v, list) : nullptr;
    if (group == nullptr) continue;
    for (const std::uint32_t member : group->values) {
      const std::int64_t q = node.tentativePositionOf(member);
      // A mate absent from the list needs nothing, and one inside the segment gets its own turn in
      // the outer loop.
      if (q < 0 || (q >= segment.start && q < segment.end())) continue;
      // A mate that must stay keeps the whole group in place.
      const bool free = zone.exists() && q >= zone.prefix && q < zone.end();
      if (!free || !fields.valueAllowed(member, list)) return false;
      positions.push_back(static_cast<std::uint32_t>(q));
    }
  }
  // When every value of the segment must stay, no position was gathered and the editor is not
  // called.
  if (!positions.empty()) structure.editor().updateList(list, positions);
  return true;
}

bool isListAddRemoveApplicable(const Dag& dag) {
  return dag.kernel().category(KernelCategory::ListDecisions).countAt(dag.optimizedPriority()) > 0;
}

// ---------------------------------------------------------------------------
// MoveListAdd

MoveListAdd::MoveListAdd(std::string name, std::uint32_t k, int weight, std::uint32_t targetingRate,
                         ListMoveStructure& structure, std::int32_t position)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      k_(k),
      position_(position),
      targetingRate_(targetingRate) {
  name_ = makeMoveName(k, name);
  chosen_.reserve(std::max<std::uint32_t>(k, 1));
}

// Makes up to k_ attempts, each scanning the values circularly from a random start for the first
// one the list can take. The list is not edited meanwhile, so a later attempt can find the same
// value again, and chosen_ may end with fewer than k_ values. False means none was found.
bool MoveListAdd::chooseValues(NodeIndex list, HeuristicPulsar* pulsar) {
  CollectionVarMoveStructure& context = structure_->context();
  const CollectionVarFixedFields& fields = context.fixedFields();
  const std::uint32_t n = fields.valueCount(list);
  chosen_.clear();
  std::uint32_t scanned = 0;
  for (std::uint32_t attempt = 0; attempt < k_; ++attempt) {
    // Stops before below(0) could be called, and when the list already holds as many values as
    // exist for it.
    if (n == 0 || list_add_remove_moves::listLength(dag(), list) >= n) break;
    const std::uint32_t start = random().below(n);
    std::optional<std::uint32_t> found;
    for (std::uint32_t i = 0; i < n && !found; ++i) {
      // The counter runs across all attempts, so several short scans together still reach a pulse.
      if (++scanned % list_add_remove_moves::kPulseEvery == 0 && pulsar != nullptr) pulsar->pulse();
      // Wraps around at n: with n = 10 and start = 7 the scan visits 7, 8, 9, then 0 to 6.
      const std::uint32_t v = start + i < n ? start + i : start + i - n;
      if (list_add_remove_moves::listHolds(dag(), list, v) || !fields.valueNotForced(v, list)) continue;
      // Tested last because it walks all the siblings, while the tests above look at this list
      // alone.
      if (heldInExclusiveFamily(context, list, v)) continue;
      found = v;
    }
    // No value left for the list: the choice stops.
    if (!found) break;
    // A value an earlier attempt chose costs this attempt.
    if (std::find(chosen_.begin(), chosen_.end(), *found) == chosen_.end()) chosen_.push_back(*found);
  }
  return !chosen_.empty();
}

// Replaces chosen_ by the whole groups of its values, mixed at random while ordered groups keep
// their inner order. With 3 in the ordered group 3, 4, 5 and 8 alone, the sequences are [3, 4, 5]
// and [8]; slots shuffled to 0, 1, 0, 0 give 3, 8, 4, 5. The mates added here have not been tested
// against other lists; the caller does that.
void MoveListAdd::expandGroups(NodeIndex list) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  groupsSeen_.clear();
  loose_.clear();
  for (const std::uint32_t v : chosen_) {
    const ValueGroup* group = fields.valueGroupOf(v, list);
    if (group == nullptr) {
      loose_.push_back(v);
    } else if (std::find(groupsSeen_.begin(), groupsSeen_.end(), group) == groupsSeen_.end()) {
      groupsSeen_.push_back(group);
    }
  }
  // Without a group chosen_ keeps its order and no random number is drawn.
  if (groupsSeen_.empty()) return;
  // The sequences to interleave: each ordered group in its order, then the
  // loose values (alone or members of unordered groups), shuffled.
  interleaved_.clear();
  for (const ValueGroup* group : groupsSeen_) {
    if (group->ordered) {
      interleaved_.push_back(group->values);
    } else {
      loose_.insert(loose_.end(), group->values.begin(), group->values.end());
    }
  }
  // The shuffle must precede the push_back below, which copies loose_.
  random().shuffle(loose_);
  interleaved_.push_back(loose_);
  slots_.clear();
  // One slot per value, holding the number of its sequence. Shuffling the slots instead of the
  // values is what preserves the order within each sequence; an empty loose_ simply gets no slot.
  for (std::uint32_t g = 0; g < interleaved_.size(); ++g) slots_.insert(slots_.end(), interleaved_[g].size(), g);
  random().shuffle(slots_);
  cursors_.assign(interleaved_.size(), 0);
  chosen_.clear();
  for (const std::uint32_t g : slots_) {
    const std::uint32_t v = interleaved_[g][cursors_[g]++];
    // A value present in two sequences is kept at its first occurrence only.
    if (std::find(chosen_.begin(), chosen_.end(), v) == chosen_.end()) chosen_.push_back(v);
  }
}

bool MoveListAdd::apply(HeuristicPulsar* pulsar) {
  CollectionCandidatePicker& picker = *picker_;
  list_add_remove_moves::startPicks(picker, random(), targetingRate_);
  picker.linkage = 0;
  picker.sizeKind = dag().isFeasible() ? 1 : 0;
  if (!picker.pickForSlot(picker.currentListSlot()) || picker.picked.empty()) return false;
  const NodeIndex list = picker.picked.back();
  if (!chooseValues(list, pulsar)) return false;
  if (structure_->fixedFields().nbGroups() != 0) {
    expandGroups(list);
    // Group mates held by another list of an exclusive family stay there.
    CollectionVarMoveStructure& context = structure_->context();
    // Needed only after the expansion, as chooseValues has already tested the values it drew. If 4
    // of the group 3, 4, 5 is held elsewhere, 3 and 5 are still added.
    std::erase_if(chosen_, [&](std::uint32_t v) { return heldInExclusiveFamily(context, list, v); });
    if (chosen_.empty()) return false;
  }

  // The requests below all have length 0, so each yields an insertion point and the replacement
  // overwrites nothing.
  ListPositionPicker& positions = structure_->picker();
  std::optional<ListSegment> point;
  switch (position_) {
    case kHead: point = positions.headSegment(list, 0, 0, ListPositionPicker::kNoPosition); break;
    case kTail: point = positions.tailSegment(list, 0, 0, ListPositionPicker::kNoPosition); break;
    case kAnywhere: point = positions.innerSegment(list, 0, 0, ListPositionPicker::kNoPosition); break;
    default: return false;
  }
  if (!point) return false;
  const std::uint32_t before = list_add_remove_moves::listLength(dag(), list);
  structure_->editor().replaceSegment(list, *point, chosen_);
  // Records the values handed to the editor; it is copied before chosen_ is cleared and stays
  // unchanged when an apply stops earlier.
  lastChoice_ = chosen_;
  chosen_.clear();
  return list_add_remove_moves::listLength(dag(), list) != before;
}

// ---------------------------------------------------------------------------
// MoveListAppendList

MoveListAppendList::MoveListAppendList(std::string name, int weight, std::uint32_t targetingRate,
                                       ListMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      targetingRate_(targetingRate) {
  name_ = std::move(name);
}

// Two lists are required because the move needs a receiver and a different giver.
bool MoveListAppendList::isApplicable(const Dag& dag) {
  return dag.kernel().category(KernelCategory::ListDecisions).countAt(dag.optimizedPriority()) >= 2;
}

// List a receives and list b gives. The pick of b adds to the picks already made, so a is the
// first entry and b the second. All checks run before the one exchange.
bool MoveListAppendList::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  list_add_remove_moves::startPicks(picker, random(), targetingRate_);
  picker.sizeKind = 1;
  picker.linkage = 1;
  if (!picker.hasCandidateInGroup() || picker.picked.empty()) return false;
  const NodeIndex a = picker.picked.front();
  if (!picker.pickListNeighbor(a, 1) || picker.picked.size() < 2) return false;
  const NodeIndex b = picker.picked[1];
  if (a == b) return false;

  ListPositionPicker& positions = structure_->picker();
  const ListFreeZone zoneA = positions.freeZone(a);
  const ListFreeZone zoneB = positions.freeZone(b);
  // An empty free zone in a is enough, as it still offers an insertion point, but b must have at
  // least one free value to give.
  if (!zoneA.exists() || zoneB.count() == 0) return false;

  // The receiving list must have room for every moved value.
  checker_.reset(structure_->context(), a, CollectionPackingChecker::kStartCommitted);
  if (checker_.isFull()) return false;
  const NodeListVar& source = list_add_remove_moves::listNode(dag(), b);
  // Adds the free values of b one by one and gives up at the first that does not fit. Values that
  // will stay in b are counted too, so the check asks for at least as much room as the exchange
  // uses. With capacity 10 and 8 values in a, a third added value makes 11 and ends the move;
  // filling to exactly 10 passes.
  for (std::uint32_t p = zoneB.prefix; p < zoneB.end(); ++p) {
    checker_.add(static_cast<std::uint32_t>(source.tentativeElementAt(p)));
    if (checker_.size() > checker_.capacity() || checker_.isViolated()) return false;
  }

  // The free part of b goes behind the free part of a (before a's fixed
  // suffix); values needed in b or forbidden in a stay where they are.
  const auto* valueA = collectionDataOf<double>(dag(), a);
  const auto* valueB = collectionDataOf<double>(dag(), b);
  // Length 0 on the side of a makes the exchange one-way: b gets nothing back.
  ListSegment into{a, valueA, zoneA.end(), 0};
  ListSegment from{b, valueB, zoneB.prefix, zoneB.count()};
  const std::uint32_t before = list_add_remove_moves::listLength(dag(), b);
  structure_->editor().exchangeSegments(a, into, b, from);
  // If every value had to stay in b, its length is unchanged and the move reports false.
  return list_add_remove_moves::listLength(dag(), b) != before;
}

// ---------------------------------------------------------------------------
// MoveListRemove

MoveListRemove::MoveListRemove(std::string name, int weight, std::uint32_t targetingRate,
                               ListMoveStructure& structure, RemovalRule rule)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      targetingRate_(targetingRate),
      rule_(std::move(rule)) {
  name_ = std::move(name);
}

bool MoveListRemove::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  list_add_remove_moves::startPicks(picker, random(), targetingRate_);
  const bool feasible = dag().isFeasible();
  picker.sizeKind = feasible ? 1 : 0;
  // A feasible solution takes the first pick without drawing; otherwise a coin toss chooses
  // between the two ways of picking.
  const bool found = (feasible || random().below(2) == 0) ? picker.hasCandidateInGroup()
                                                          : picker.pickForSlot(picker.currentListSlot());
  if (!found || picker.picked.empty()) return false;
  const NodeIndex list = picker.picked.back();
  const std::uint32_t size = list_add_remove_moves::listLength(dag(), list);
  if (size == 0) return false;
  // The rule sees the current length, at least 1 after the test above, so the segment it asks for
  // can depend on the size of the list.
  const ListIntervalConstraint configuration = rule_(size);
  std::optional<ListSegment> segment = structure_->picker().pickSegment(
      list, configuration.request(), picker.targetValue, 0, list_add_remove_moves::kNoMaxLength);
  if (!segment || segment->length == 0) return false;
  // A segment of values needed in the list has nothing to give.
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const NodeListVar& node = list_add_remove_moves::listNode(dag(), list);
  bool removable = false;
  // One removable value is enough to go on; the scan stops there, and the values that must stay
  // are left to the removal itself.
  for (std::uint32_t p = segment->start; p < segment->end() && !removable; ++p) {
    removable = fields.valueAllowed(static_cast<std::uint32_t>(node.tentativeElementAt(p)), list);
  }
  if (!removable) return false;
  // Without groups, replacing the segment by an empty sequence suffices. With groups, mates
  // outside the segment must leave too, and one that cannot blocks the move before any edit.
  if (fields.nbGroups() == 0) {
    structure_->editor().replaceSegment(list, *segment, empty_);
  } else if (!removeSegmentAndGroups(*structure_, list, *segment)) {
    return false;
  }
  return list_add_remove_moves::listLength(dag(), list) != size;
}

// ---------------------------------------------------------------------------
// Builders

std::unique_ptr<MoveListAdd> buildMoveListAdd(std::string name, std::uint32_t k, int weight,
                                              std::uint32_t targetingRate, ListMoveStructure& structure,
                                              std::int32_t position) {
  return std::make_unique<MoveListAdd>(std::move(name), k, weight, targetingRate, structure, position);
}

std::unique_ptr<MoveListAppendList> buildMoveListAppendList(std::string name, int weight,
                                                            std::uint32_t targetingRate,
                                                            ListMoveStructure& structure) {
  return std::make_unique<MoveListAppendList>(std::move(name), weight, targetingRate, structure);
}

std::unique_ptr<MoveListRemove> buildMoveListRemove(std::string name, int weight, std::uint32_t targetingRate,
                                                    ListMoveStructure& structure, MoveListRemove::RemovalRule rule) {
  // apply calls the rule without testing it, so it must hold a callable.
  return std::make_unique<MoveListRemove>(std::move(name), weight, targetingRate, structure, std::move(rule));
}

}  // namespace vorlan
