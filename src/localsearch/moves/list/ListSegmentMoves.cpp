#include "localsearch/moves/list/ListSegmentMoves.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListMoveStructure.h"

namespace vorlan {

// The helpers live in their own namespace: the library is built in unity
// batches, where the anonymous namespaces of several files merge.
namespace segment_moves {
namespace {

constexpr std::uint32_t kNoMaxLength = std::numeric_limits<std::uint32_t>::max();

const NodeListVar& listNode(const Dag& dag, NodeIndex list) {
  return static_cast<const NodeListVar&>(dag.handler(list));
}

std::uint32_t listLength(const Dag& dag, NodeIndex list) { return listNode(dag, list).tentativeLength(); }

std::uint32_t listValueAt(const Dag& dag, NodeIndex list, std::uint32_t position) {
  return static_cast<std::uint32_t>(listNode(dag, list).tentativeElementAt(position));
}

// The start every list move shares: an empty picker over any list, aimed at
// violated constraints with probability rate / 100 (no draw for a rate of 0).
void startListPicks(CollectionCandidatePicker& picker, RandomGenerator& random, std::uint32_t targetingRate) {
  picker.reset();
  if (targetingRate > 0) picker.targeted = random.below(100) < targetingRate;
}

// On a feasible solution, or on a fair coin, `freePick`; otherwise a pick
// on the current list slot that may follow the targeting proposals.
template <class FreePick>
bool pickList(const Dag& dag, CollectionCandidatePicker& picker, RandomGenerator& random, FreePick freePick) {
  if (dag.isFeasible() || random.below(2) == 0) return freePick();
  return picker.pickForSlot(picker.currentListSlot());
}

// The segment of the list the position picker draws for the configuration,
// covering the position of the value the candidate picker chose, if any.
std::optional<ListSegment> pickConfiguredSegment(ListMoveStructure& structure, const CollectionCandidatePicker& picker,
                                                 NodeIndex list, const ListIntervalConstraint& configuration) {
  return structure.picker().pickSegment(list, configuration.request(), picker.targetValue, 0, kNoMaxLength);
}

}  // namespace
}  // namespace segment_moves

bool isIntraListApplicable(const Dag& dag) {
  return dag.kernel().category(KernelCategory::ListDecisions).countAt(dag.optimizedPriority()) > 0;
}

// ---------------------------------------------------------------------------
// MoveListShuffle

MoveListShuffle::MoveListShuffle(std::string name, int weight, std::uint32_t targetingRate,
                                 ListMoveStructure& structure, const ListIntervalConstraint& segment)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      configuration_(segment),
      targetingRate_(targetingRate) {
  name_ = std::move(name);
}

bool MoveListShuffle::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  segment_moves::startListPicks(picker, random(), targetingRate_);
  if (!segment_moves::pickList(dag(), picker, random(), [&] { return picker.hasCandidateInGroup(); })) return false;
  const NodeIndex list = picker.picked.back();
  if (segment_moves::listLength(dag(), list) == 0) return false;
  const std::optional<ListSegment> segment =
      segment_moves::pickConfiguredSegment(*structure_, picker, list, configuration_);
  if (!segment) return false;
  // A cyclic order of the segment's values (no value keeps its place); with
  // linked groups the helper keeps each ordered group's values in order.
  structure_->editor().shuffleSegment(list, *segment);
  return true;
}

// ---------------------------------------------------------------------------
// MoveListShift

MoveListShift::MoveListShift(std::string name, int weight, std::uint32_t targetingRate, ListMoveStructure& structure,
                             std::uint32_t maxShift)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      targetingRate_(targetingRate),
      maxShift_(maxShift) {
  name_ = std::move(name);
  const Dag& dag = structure.dag();
  suspendable_ = true;
  suspensionThreshold_ =
      std::uint64_t{dag.kernel().aggregate(KernelAggregate::Decisions).countAt(dag.optimizedPriority())} + 500;
}

bool MoveListShift::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  segment_moves::startListPicks(picker, random(), targetingRate_);
  if (!picker.hasCandidateInGroup()) return false;
  const NodeIndex list = picker.picked.back();
  const ListFreeZone zone = structure_->picker().freeZone(list);
  const std::uint32_t n = zone.size;
  if (n < 2 || !zone.exists()) return false;
  // k in [min(m, 1), min(m, k_max)]: 0 when the free part is empty, which
  // leaves the list as it is.
  const std::uint32_t m = zone.count();
  const std::uint32_t kMax = std::min(maxShift_, n - 1);
  const std::uint32_t lo = std::min(m, 1u);
  const std::uint32_t hi = std::min(m, kMax);
  const std::uint32_t k = hi > lo ? lo + random().below(hi - lo + 1) : lo;
  segment_ = ListSegment{list, nullptr, std::min(zone.prefix, n), k};
  // Linked groups: the shifted block must carry the later members of the
  // ordered groups it cuts (the structure retries with one value). Groups
  // are not detected yet, so this check never runs for now.
  if (structure_->fixedFields().nbGroups() != 0 && !structure_->extendBlockToGroups(list, segment_, hi)) return false;
  // The block and the rest of the free part exchange places: the first k
  // free values move to the end of the free part.
  ListSegment rest{list, nullptr, segment_.end(), zone.end() - segment_.end()};
  structure_->editor().swapBlocks(list, segment_, rest);
  return true;
}

// ---------------------------------------------------------------------------
// MoveListReverse

MoveListReverse::MoveListReverse(std::string name, int weight, std::uint32_t targetingRate,
                                 ListMoveStructure& structure, const ListIntervalConstraint& segment,
                                 std::int32_t alternative)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(&structure.context().picker()),
      configuration_(segment),
      targetingRate_(targetingRate),
      alternative_(alternative) {
  name_ = std::move(name);
}

namespace segment_moves {
namespace {

// The collection family of the first partition row of the list, else of its
// first cover row; -1 for a list in neither.
std::int32_t familyOfList(const CollectionVarFixedFields& fields, NodeIndex list) {
  const std::uint32_t position = fields.positionOf(list);
  if (position == Category::kNone) return -1;
  const KernelDag& kernel = fields.kernel();
  for (const auto row : {fields.partitionMemberships(position), fields.coverMemberships(position)}) {
    for (const CollectionMembership& entry : row) {
      if (kernel.nbChildren(entry.node) != 0) return static_cast<std::int32_t>(kernel.child(entry.node, 0));
    }
  }
  return -1;
}

bool holdsValue(std::span<const std::uint32_t> values, std::uint32_t v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

}  // namespace
}  // namespace segment_moves

bool MoveListReverse::apply(HeuristicPulsar* /*pulsar*/) {
  CollectionCandidatePicker& picker = *picker_;
  segment_moves::startListPicks(picker, random(), targetingRate_);
  if (!segment_moves::pickList(dag(), picker, random(),
                [&] { return picker.pickListBySize(2, CollectionCandidatePicker::kNoMaxSize); })) {
    return false;
  }
  const NodeIndex list = picker.picked.back();
  // The neighbour segment (one end at a random position, the other at a
  // near value of the list's distance candidates) needs distance elements,
  // which are not detected yet: the routing structure holds none, so the
  // segment always comes from the position picker.
  const std::optional<ListSegment> segment =
      segment_moves::pickConfiguredSegment(*structure_, picker, list, configuration_);
  if (!segment) return false;
  if (alternative_ == 0) {
    // Fewer than two values read the same both ways: no move.
    if (segment->length < 2) return false;
    structure_->editor().reverseSegment(list, *segment);
    return true;
  }
  return reverseWithAlternatives(list, *segment);
}

// The alternatives of a value are drawn from its exclusion gauges: here the
// exclusion rows of the collection structure record (the values that may
// not share a collection with it, over every collection and for this
// list), each row one gauge. The record detects no exclusions yet, so no
// value has an alternative and this form reverses the segment like the
// plain one.
std::int64_t MoveListReverse::drawAlternative(NodeIndex list, std::uint32_t value) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::uint32_t position = fields.positionOf(list);
  std::array<std::span<const std::uint32_t>, 2> gauges{};
  std::uint32_t count = 0;
  for (const std::span<const std::uint32_t> row :
       {fields.globalExclusions(value), fields.collectionExclusions(value, position)}) {
    if (!row.empty()) gauges[count++] = row;
  }
  if (count == 0) return -1;
  const std::span<const std::uint32_t> gauge = gauges[count == 1 ? 0 : random().below(count)];
  const NodeListVar& node = segment_moves::listNode(dag(), list);
  absent_.clear();
  for (const std::uint32_t v : gauge) {
    if (v < fields.valueCount(list) && node.tentativePositionOf(v) < 0) absent_.push_back(v);
  }
  if (absent_.empty()) return -1;
  const auto size = static_cast<std::uint32_t>(absent_.size());
  const std::uint32_t alternative = absent_[size == 1 ? 0 : random().below(size)];
  // The list lacks it by construction; it must be allowed in the list and
  // new for this segment.
  if (!fields.valueNotForced(alternative, list) || segment_moves::holdsValue(values_, alternative)) return -1;
  return alternative;
}

bool MoveListReverse::reverseWithAlternatives(NodeIndex list, const ListSegment& segment) {
  family_ = segment_moves::familyOfList(structure_->fixedFields(), list);
  if (segment.length == 0) return false;
  values_.clear();
  bool replaced = false;
  for (std::uint32_t i = segment.start; i < segment.end(); ++i) {
    const std::uint32_t value = segment_moves::listValueAt(dag(), list, i);
    const std::int64_t alternative = drawAlternative(list, value);
    replaced = replaced || alternative >= 0;
    values_.push_back(alternative >= 0 ? static_cast<std::uint32_t>(alternative) : value);
  }
  std::reverse(values_.begin(), values_.end());
  if (!replaced) {
    if (segment.length < 2) return false;
    structure_->editor().reverseSegment(list, segment);
    return true;
  }
  // A value entering the list leaves the one other list of the family that
  // holds it, so that a partition or cover stays as tight as it was.
  CollectionVarMoveStructure& context = structure_->context();
  if (family_ >= 0) {
    const KernelDag& kernel = dag().kernel();
    for (const std::uint32_t v : values_) {
      if (context.holds(list, v)) continue;
      NodeIndex holder = 0;
      std::uint32_t holders = 0;
      for (const NodeIndex c : kernel.childrenOf(static_cast<NodeIndex>(family_))) {
        if (c != list && context.holds(c, v)) {
          holder = c;
          ++holders;
        }
      }
      if (holders == 1) context.removeValue(holder, v);
    }
  }
  ListSegment target = segment;
  structure_->editor().replaceSegment(list, target, values_);
  return true;
}

}  // namespace vorlan
