/*
 * Replaces a stretch of one list by values drawn from outside it, and reports success only when
 * the list's contents really changed. Each attempt runs in a fixed order: pick a list, pick a
 * segment, choose how many values to bring in, draw them, then edit. The drawing step leaves its
 * result in newValues_, which the insertion step then writes at the segment, at a random position
 * or at the cheapest positions. The scratch vectors found_, picks_ and scratch_ are shared by the
 * helpers and overwritten from call to call, so none of them keeps its contents across a helper
 * call.
 */
#include "localsearch/moves/list/ListReplaceMoves.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueGroups.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/CandidateLists.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/moves/list/ListAddRemoveMoves.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "localsearch/search/HeuristicPulsar.h"

namespace vorlan {

// Named rather than anonymous: the library is built in unity batches.
namespace list_replace_moves {

constexpr std::uint32_t kPulseEvery = 4096;
constexpr std::uint32_t kNoMaxLength = 0xFFFFFFFFu;
// Neighbours collected before one is kept at random (strategies 3 to 5).
constexpr std::uint32_t kNeighbourSample = 10;

// The cast is unchecked, so the index must be that of a list variable. The result is a reference
// to the live handler, which is why code that holds it reads the list as edited so far.
const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

std::uint32_t listLength(const Dag& dag, NodeIndex list) { return listNode(dag, list).tentativeLength(); }

void readList(const Dag& dag, NodeIndex list, std::vector<double>& out) {
  const NodeListVar& node = listNode(dag, list);
  out.clear();
  for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) out.push_back(node.tentativeElementAt(p));
}

// Order counts: the same values in another order are a different content, so a pure reshuffle
// still passes as a change.
bool sameContent(const Dag& dag, NodeIndex list, const std::vector<double>& before) {
  const NodeListVar& node = listNode(dag, list);
  if (node.tentativeLength() != before.size()) return false;
  for (std::uint32_t p = 0; p < node.tentativeLength(); ++p) {
    if (node.tentativeElementAt(p) != before[p]) return false;
  }
  return true;
}

// A linear scan, meant for the short vectors of drawn values rather than for whole lists.
bool contains(const std::vector<std::uint32_t>& values, std::uint32_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

}  // namespace list_replace_moves

// The bounds may come in either order, since minimum_ and maximum_ are sorted here; the name is
// built from the two arguments as they were given.
MoveListReplace::MoveListReplace(std::string base, int weight, std::uint32_t targetingRate,
                                 ListMoveStructure& structure, std::uint32_t minimum, std::uint32_t maximum,
                                 ListReplacePattern pattern)
    : Move(weight, &structure.dag(), &structure.context().random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      targetingRate_(targetingRate),
      minimum_(std::min(minimum, maximum)),
      maximum_(std::max(minimum, maximum)),
      pattern_(std::move(pattern)) {
  name_ = base + std::to_string(minimum) + "-" + std::to_string(maximum);
  // With a minimum of 0 the segment is an insertion point: nothing leaves.
  const auto lo = static_cast<std::int32_t>(minimum_);
  const auto hi = static_cast<std::int32_t>(maximum_);
  // These bounds limit only the segment that leaves. The number of values that enter is chosen in
  // apply, between minimum_ and maximum_.
  configuration_ = minimum_ == 0 ? ListIntervalConstraint{0, 0, pattern_.anchor, 0, 0}
                                 : ListIntervalConstraint{lo, hi, pattern_.anchor, 0, 0};
}

// Needs some list at the optimized level that may leave values out: a member of a disjoint or
// cover family, or a standalone list. Partitions do not count, in line with apply, which turns
// their lists down. Patterns that work with neighbours or costs also need at least one distance.
bool MoveListReplace::isApplicable(ListMoveStructure& structure, const ListReplacePattern& pattern) {
  const Dag& dag = structure.dag();
  const std::uint32_t level = dag.optimizedPriority();
  const KernelDag& kernel = dag.kernel();
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const bool optional = kernel.category(KernelCategory::Disjoints).countAt(level) > 0 ||
                        kernel.category(KernelCategory::Covers).countAt(level) > 0 ||
                        fields.standaloneLists.countAt(level) > 0;
  if (!optional) return false;
  return !pattern.needsDistance() || !structure.routing().distances().distances().empty();
}

// Whether the value could enter the list in its current, tentative state. The range test comes
// first because the later calls take the value as an index of this list. The answer changes with
// edits: a value still in the segment is refused, and the same value may be accepted once takeOut
// has removed it.
bool MoveListReplace::admissible(NodeIndex list, std::uint32_t value) const {
  CollectionVarMoveStructure& context = structure_->context();
  const CollectionVarFixedFields& fields = context.fixedFields();
  if (value >= fields.valueCount(list) || !fields.valueNotForced(value, list)) return false;
  if (list_replace_moves::listNode(dag(), list).tentativePositionOf(value) >= 0) return false;
  return !heldInExclusiveFamily(context, list, value);
}

// Fills newValues_ with k distinct values, or returns false, in which case its contents mean
// nothing. Lists outside any disjoint family use the sampling probe; the others pay for a scan of
// the whole domain.
bool MoveListReplace::drawFreeValues(NodeIndex list, std::uint32_t k, HeuristicPulsar* pulsar) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::uint32_t position = fields.positionOf(list);
  newValues_.resize(k);
  if (k == 0) return true;
  if (fields.disjointMemberships(position).empty()) {
    return structure_->context().sampleAddableValuesProbe(list, newValues_);
  }
  // Under a disjoint family only the values no member holds may come in.
  const std::uint32_t n = fields.valueCount(list);
  found_.clear();
  for (std::uint32_t v = 0; v < n; ++v) {
    // Counting from v + 1 puts the first pulse after 4096 values, so small domains never pulse.
    if ((v + 1) % list_replace_moves::kPulseEvery == 0 && pulsar != nullptr) pulsar->pulse();
    if (admissible(list, v)) found_.push_back(v);
  }
  // The distinct sample below needs at least k entries to draw from.
  if (found_.size() < k) return false;
  picks_.resize(k);
  random().sampleDistinct(static_cast<std::uint32_t>(found_.size()), k, picks_);
  for (std::uint32_t i = 0; i < k; ++i) newValues_[i] = found_[picks_[i]];
  return true;
}

// Walks the candidate neighbours of v, keeps the first `wanted` admissible ones outside `exclude`,
// then returns at most `slots` of them at random. With wanted 10 and slots 1, one of up to ten
// neighbours is kept. `out` is written only on success; found_ and picks_ are overwritten, so
// neither may be passed as `exclude`.
bool MoveListReplace::neighbours(NodeIndex list, std::uint32_t v, std::uint32_t wanted, std::uint32_t slots,
                                 const std::vector<std::uint32_t>& exclude, std::vector<std::uint32_t>& out) {
  if (candidates_ == nullptr || wanted == 0 || slots == 0) return false;
  NeighborCursor cursor = inNeighbours_ ? candidates_->randomInCursor(random(), v, CandidateLists::kBoth)
                                        : candidates_->randomCursor(random(), v, CandidateLists::kBoth);
  found_.clear();
  for (cursor.begin(); !cursor.done() && found_.size() < wanted; cursor.next()) {
    const std::uint64_t c = cursor.current().item;
    // The upper bound keeps the narrowing cast on the next line from turning a large item into
    // some other valid value.
    if (c == v || c > 0xFFFFFFFFu) continue;
    const auto value = static_cast<std::uint32_t>(c);
    if (list_replace_moves::contains(exclude, value) || list_replace_moves::contains(found_, value)) continue;
    if (admissible(list, value)) found_.push_back(value);
  }
  if (found_.empty()) return false;
  const auto m = static_cast<std::uint32_t>(std::min<std::size_t>(slots, found_.size()));
  picks_.resize(m);
  random().sampleDistinct(static_cast<std::uint32_t>(found_.size()), m, picks_);
  out.clear();
  for (const std::uint32_t i : picks_) out.push_back(found_[i]);
  return true;
}

// Puts up to k - 1 neighbours of v first and v itself last. With k = 3 and a single admissible
// neighbour n, newValues_ becomes n, v. It cannot fail, unlike chainFrom.
bool MoveListReplace::clusterAround(NodeIndex list, std::uint32_t v, std::uint32_t k) {
  newValues_.clear();
  if (k > 1) {
    scratch_.assign(1, v);
    // Fewer neighbours than asked leave a smaller cluster.
    std::vector<std::uint32_t> cluster;
    if (neighbours(list, v, k - 1, k - 1, scratch_, cluster)) newValues_ = std::move(cluster);
  }
  newValues_.push_back(v);
  return true;
}

// Each value is a neighbour of the one before it, and a chain that gets stuck before k values
// fails as a whole. The chain so far is passed as the exclusion because its values are not in the
// list yet, so admissible alone would let one come back.
bool MoveListReplace::chainFrom(NodeIndex list, std::uint32_t v, std::uint32_t k) {
  newValues_.assign(1, v);
  std::vector<std::uint32_t> next;
  while (newValues_.size() < k) {
    if (!neighbours(list, newValues_.back(), 1, 1, newValues_, next)) return false;
    newValues_.push_back(next.front());
  }
  return true;
}

// Draws only from the free zone: with a prefix of 2 and a count of 3, positions 2 to 4. `value` is
// left untouched when the zone is empty.
bool MoveListReplace::randomMember(NodeIndex list, std::uint32_t& value) {
  const ListFreeZone zone = structure_->picker().freeZone(list);
  if (zone.count() == 0) return false;
  const std::uint32_t p = zone.prefix + random().below(zone.count());
  value = static_cast<std::uint32_t>(list_replace_moves::listNode(dag(), list).tentativeElementAt(p));
  return true;
}

// Fills newValues_ without touching the list, so a refusal here leaves nothing to undo. Strategies
// 1 and 2 grow a cluster or a chain from a free value, 4 and 5 do the same from a neighbour of a
// current member, and 3 takes one neighbour for each of k drawn members.
bool MoveListReplace::runValueStrategy(NodeIndex list, std::uint32_t k, HeuristicPulsar* pulsar) {
  const std::int32_t strategy = pattern_.valueStrategy;
  if (strategy == 0) return drawFreeValues(list, k, pulsar);
  // The neighbour strategies need the candidate lists of the list's
  // distance.
  const RoutingDistances& distances = structure_->routing().distances();
  if (distances.listDistances().count(list) == 0) return false;
  const DistanceFixedFields* distance = distances.pickElementForList(structure_->random(), list);
  candidates_ = distance != nullptr ? distance->candidateLists() : nullptr;
  if (candidates_ == nullptr) return false;
  // Drawn once per call, so a whole cluster or chain follows the same direction of neighbourhood.
  inNeighbours_ = random().below(2) != 0;
  switch (strategy) {
    case 1:
    case 2: {
      if (!drawFreeValues(list, 1, pulsar)) return false;
      const std::uint32_t v = newValues_.front();
      return strategy == 1 ? clusterAround(list, v, k) : chainFrom(list, v, k);
    }
    case 3: {
      std::vector<std::uint32_t> chosen;
      std::vector<std::uint32_t> one;
      for (std::uint32_t i = 0; i < k; ++i) {
        std::uint32_t u = 0;
        if (!randomMember(list, u)) return false;
        // A member without an admissible neighbour adds nothing, so fewer than k values may
        // result; only an empty result fails. The same member may be drawn twice, but `chosen`
        // keeps its neighbours distinct.
        if (neighbours(list, u, list_replace_moves::kNeighbourSample, 1, chosen, one)) chosen.push_back(one.front());
      }
      newValues_ = std::move(chosen);
      return !newValues_.empty();
    }
    case 4:
    case 5: {
      std::uint32_t u = 0;
      if (!randomMember(list, u)) return false;
      std::vector<std::uint32_t> one;
      scratch_.clear();
      if (!neighbours(list, u, list_replace_moves::kNeighbourSample, 1, scratch_, one)) return false;
      return strategy == 4 ? clusterAround(list, one.front(), k) : chainFrom(list, one.front(), k);
    }
    default: return false;
  }
}

// May make newValues_ longer than the count drawn. With 5 and 9 drawn and a group 7, 9, the result
// is 5, 7, 9; if 7 is not admissible it is skipped and 5, 9 remain.
void MoveListReplace::addLinkedGroups(NodeIndex list) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (fields.nbGroups() == 0) return;
  // Each drawn value brings the members of its group the list lacks; a
  // group's members come together, in group order, where its first drawn
  // member stood.
  scratch_.clear();
  for (const std::uint32_t v : newValues_) {
    // An earlier mate has already brought this value in with its group.
    if (list_replace_moves::contains(scratch_, v)) continue;
    const ValueGroup* group = fields.valueGroupOf(v, list);
    if (group == nullptr) {
      scratch_.push_back(v);
      continue;
    }
    for (const std::uint32_t member : group->values) {
      if (list_replace_moves::contains(scratch_, member)) continue;
      // Mates that were drawn themselves need no new test. For the others the answer depends on
      // when this runs: before the segment is replaced its values are still refused, after takeOut
      // they may return.
      if (member == v || list_replace_moves::contains(newValues_, member) || admissible(list, member)) {
        scratch_.push_back(member);
      }
    }
  }
  newValues_.swap(scratch_);
}

// Works in three stages: check that the mates of the leaving values can leave, replace and shuffle
// the segment, then remove those mates. The leaving values are copied first because the
// replacement overwrites their positions.
bool MoveListReplace::insertInPlace(NodeIndex list, ListSegment& segment) {
  const NodeListVar& node = list_replace_moves::listNode(dag(), list);
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  oldValues_.clear();
  for (std::uint32_t p = segment.start; p < segment.end(); ++p) {
    oldValues_.push_back(static_cast<std::uint32_t>(node.tentativeElementAt(p)));
  }
  // The group mates of the values that leave go too: a mate that must
  // stay refuses the move before anything is written.
  if (fields.nbGroups() != 0) {
    const ListFreeZone zone = structure_->picker().freeZone(list);
    for (const std::uint32_t v : oldValues_) {
      if (!fields.valueAllowed(v, list)) continue;
      const ValueGroup* group = fields.valueGroupOf(v, list);
      if (group == nullptr) continue;
      for (const std::uint32_t member : group->values) {
        const std::int64_t q = node.tentativePositionOf(member);
        // Mates that are absent, or leave with the segment anyway, cannot block the move.
        if (q < 0 || (q >= segment.start && q < segment.end())) continue;
        const bool free = zone.exists() && q >= zone.prefix && q < zone.end();
        if (!free || !fields.valueAllowed(member, list)) return false;
      }
    }
  }
  addLinkedGroups(list);
  ListInsertionHelper& editor = structure_->editor();
  editor.replaceSegment(list, segment, newValues_);
  // A random order of the stretch that keeps each ordered group in order.
  if (segment.length >= 2 && segment.end() <= list_replace_moves::listLength(dag(), list)) {
    editor.shuffleSegment(list, segment);
  }
  // The values that left take their group mates along, unless the mate
  // came in again.
  if (fields.nbGroups() != 0) {
    for (const std::uint32_t v : oldValues_) {
      // A value that is back in the list, brought in by a linked group for instance, keeps its
      // mates.
      if (node.tentativePositionOf(v) >= 0) continue;
      const ValueGroup* group = fields.valueGroupOf(v, list);
      if (group == nullptr) continue;
      for (const std::uint32_t member : group->values) {
        // The position is read again for each mate because every removal shifts the list. It also
        // covers two leaving values of one group: the second finds the shared mates already gone.
        if (node.tentativePositionOf(member) >= 0 && !list_replace_moves::contains(newValues_, member)) {
          editor.removeValue(list, member);
        }
      }
    }
  }
  return true;
}

// Without value groups this cannot refuse. With them the removal extends to the group mates and
// may fail, which the insertion strategies pass on.
bool MoveListReplace::takeOut(NodeIndex list, const ListSegment& segment) {
  if (segment.length == 0) return true;
  if (structure_->fixedFields().nbGroups() == 0) {
    structure_->editor().removeRemovable(list, segment.start, segment.length);
    return true;
  }
  return removeSegmentAndGroups(*structure_, list, segment);
}

bool MoveListReplace::insertAtRandom(NodeIndex list, const ListSegment& segment) {
  ListInsertionHelper& editor = structure_->editor();
  if (!takeOut(list, segment)) return false;
  // Read after the removal, since taking values out changes the zone's bounds.
  const ListFreeZone zone = structure_->picker().freeZone(list);
  if (!zone.exists()) return false;
  // One more choice than there are values, so the slot after the last free value counts too:
  // prefix 1 and count 3 give positions 1 to 4.
  const std::uint32_t position = zone.prefix + random().below(zone.count() + 1);
  addLinkedGroups(list);
  const std::int64_t placed = editor.insertValues(list, position, newValues_);
  if (placed >= 2) {
    // Covers the values actually placed, not the number asked for, so the shuffle stays off the
    // neighbouring positions.
    ListSegment stretch{list, segment.value, position, static_cast<std::uint32_t>(placed)};
    editor.shuffleSegment(list, stretch);
  }
  return true;
}

// The distance is checked before takeOut, so a list without one is refused unedited. After the
// removal, drawn pairs go in first and the remaining values follow one by one, each at its best
// position given those already placed.
bool MoveListReplace::insertBest(NodeIndex list, const ListSegment& segment, bool dimensions,
                                 HeuristicPulsar* pulsar) {
  if (structure_->routing().distances().listDistances().count(list) == 0) return false;
  if (!takeOut(list, segment)) return false;
  ListBestInsertion insertion(*structure_, list, dimensions ? 4 : 0, dimensions ? 5 : ListBestInsertion::kNoLevelLimit);
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  // Values of a group of two go in together, each group once, first.
  std::vector<InsertionGroup> groups;
  std::vector<const ValueGroup*> seen;
  scratch_.clear();
  for (const std::uint32_t v : newValues_) {
    const ValueGroup* group = fields.nbGroups() != 0 ? fields.valueGroupOf(v, list) : nullptr;
    // Only groups of exactly two are handled as a unit; drawn values of larger groups go in
    // singly, without calling in their mates.
    if (group == nullptr || group->values.size() != 2) {
      scratch_.push_back(v);
      continue;
    }
    if (std::find(seen.begin(), seen.end(), group) != seen.end()) continue;
    seen.push_back(group);
    InsertionGroup pair;
    for (const std::uint32_t member : group->values) {
      // Tested after the removal, so a mate that has just left can return with its partner. If
      // only one of the two is admissible, it is inserted as a single value.
      if (admissible(list, member)) pair.values.push_back(member);
    }
    pair.ordered = group->ordered;
    if (pair.values.size() == 2) {
      groups.push_back(std::move(pair));
    } else {
      for (const std::int64_t member : pair.values) scratch_.push_back(static_cast<std::uint32_t>(member));
    }
  }
  if (!groups.empty()) insertion.insertGroups(groups, pulsar);
  // Values without a position are left out.
  for (const std::uint32_t v : scratch_) {
    // Tested again because the removal and the insertions made since the draw may have changed the
    // answer.
    if (!admissible(list, v)) continue;
    BestInsertionState state(insertion, pulsar);
    insertion.evaluate(v, state);
  }
  // True even when no value found a position; the comparison at the end of apply decides whether
  // anything changed.
  return true;
}

// Everything up to the copy into before_ only reads and draws; the list is edited after it. A
// false return can therefore follow an edit, and apply itself undoes nothing.
bool MoveListReplace::apply(HeuristicPulsar* pulsar) {
  CollectionCandidatePicker& picker = *picker_;
  picker.reset();
  // The rate is a percentage: 30 makes the pick targeted for draws 0 to 29 out of 100.
  if (targetingRate_ > 0) picker.targeted = random().below(100) < targetingRate_;
  const bool targetedPick = (!dag().isFeasible() || minimum_ == 0) && random().below(2) == 0;
  const bool found = targetedPick ? picker.pickForSlot(picker.currentListSlot()) : picker.hasCandidateInGroup();
  if (!found || picker.picked.empty()) return false;
  const NodeIndex list = picker.picked.back();
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  // In a partition each value must stay in exactly one list, so bringing values in or dropping
  // them in one list alone would break it.
  if (!fields.partitionMemberships(fields.positionOf(list)).empty()) return false;

  std::optional<ListSegment> segment =
      structure_->picker().pickSegment(list, configuration_.request(), ListPositionPicker::kNoValue, 0,
                                       list_replace_moves::kNoMaxLength);
  if (!segment) return false;
  const std::uint32_t size = list_replace_moves::listLength(dag(), list);
  const std::uint32_t f = segment->length;
  if (f > size) return false;

  std::uint32_t k = minimum_;
  if (minimum_ != maximum_) {
    // A count of [minimum, maximum] other than f, uniformly.
    const std::uint32_t range = maximum_ - minimum_;
    const std::uint32_t d = range == 1 ? 0 : random().below(range);
    // Steps 1 + d places past f and wraps around the range, so f itself never comes out. With
    // bounds 1 and 3 and f = 2, d is 0 or 1, the offset is 2 or 0, and k is 3 or 1. With a minimum
    // of 0 and f = 0, k runs from 1 to the maximum.
    const std::int64_t offset = (std::int64_t{f} - minimum_ + 1 + d) % (std::int64_t{range} + 1);
    k = minimum_ + static_cast<std::uint32_t>(offset);
  }
  const std::uint32_t domain = fields.valueCount(list);
  // At least k values must lie outside the list. The size is compared first so that the unsigned
  // subtraction cannot wrap.
  if (domain < size || domain - size < k) return false;
  if (!runValueStrategy(list, k, pulsar)) return false;
  // These record the length of the picked segment and the number of values drawn, before group
  // mates are added on either side.
  lastRemoved_ = f;
  lastDrawn_ = static_cast<std::uint32_t>(newValues_.size());

  list_replace_moves::readList(dag(), list, before_);
  switch (pattern_.insertionStrategy) {
    case 0:
      if (!insertInPlace(list, *segment)) return false;
      break;
    case 1:
      if (!insertAtRandom(list, *segment)) return false;
      break;
    case 2:
    case 3:
      if (!insertBest(list, *segment, pattern_.insertionStrategy == 3, pulsar)) return false;
      break;
    default: return false;
  }
  // Drawing, shuffling or best insertion may end on the content the list started with, for
  // instance when removed pairs return to their places; that counts as no move.
  return !list_replace_moves::sameContent(dag(), list, before_);
}

std::unique_ptr<MoveListReplace> buildMoveListReplace(std::string name, int weight, std::uint32_t targetingRate,
                                                      ListMoveStructure& structure, std::uint32_t minimum,
                                                      std::uint32_t maximum, ListReplacePattern pattern) {
  return std::make_unique<MoveListReplace>(std::move(name), weight, targetingRate, structure, minimum, maximum,
                                           std::move(pattern));
}

}  // namespace vorlan
