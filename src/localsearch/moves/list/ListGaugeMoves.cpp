/*
 * Carries out one exchange of a gauge value between the node a gauge watches and a family linked
 * to that node. apply draws the gauge and the two values, collects the lists to edit in gaugeSide_
 * and familySide_, and runs exchange on each with the roles of the two values reversed. The
 * vectors and the drawn values are members that apply clears at its start, so they describe the
 * latest attempt. Edits go through the list editor one list at a time, and a refusal can come
 * after some of them are made.
 */
#include "localsearch/moves/list/ListGaugeMoves.h"

#include <algorithm>
#include <span>

#include "core/RandomGenerator.h"
#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/packing/CollectionPackingChecker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ExclusionGauges.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeListVar.h"
#include "localsearch/lists/ListBestInsertion.h"
#include "localsearch/lists/ListInsertionHelper.h"
#include "localsearch/lists/ListMoveStructure.h"
#include "localsearch/routing/RoutingDistances.h"
#include "localsearch/routing/RoutingStructure.h"
#include "model/NodeKinds.h"

namespace vorlan {

MoveListExclusionGauge::MoveListExclusionGauge(std::string name, int weight, ListMoveStructure& lists,
                                               std::int32_t mode)
    : Move(weight, &lists.context().dag(), &lists.context().random(), true),
      lists_(&lists),
      structure_(&lists.context()),
      mode_(mode) {
  name_ = std::move(name);
}

bool MoveListExclusionGauge::isApplicable(const CollectionVarMoveStructure& structure) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  return fields.kernel().category(KernelCategory::ListDecisions).count() > 0 && fields.exclusionGauges != nullptr &&
         !fields.exclusionGauges->empty();
}

bool MoveListExclusionGauge::isApplicable(const ListMoveStructure& lists, std::int32_t mode) {
  // Only the best-insertion mode needs a routing distance; the other two modes place values
  // without one.
  if (mode == kBest && lists.routing().distances().distances().empty()) return false;
  return isApplicable(lists.context());
}

std::int64_t MoveListExclusionGauge::positionOf(NodeIndex list, std::uint32_t value) const {
  return static_cast<const NodeListVar&>(structure_->dag().handler(list)).tentativePositionOf(value);
}

// Children that are not lists are skipped, and `out` is emptied first, so an empty result means
// that no list of the family holds the value.
void MoveListExclusionGauge::holdersOf(NodeIndex family, std::uint32_t value,
                                       std::vector<std::pair<NodeIndex, std::int64_t>>& out) const {
  out.clear();
  for (const NodeIndex c : structure_->dag().kernel().childrenOf(family)) {
    if (!structure_->fixedFields().isList(c)) continue;
    const std::int64_t p = positionOf(c, value);
    if (p >= 0) out.emplace_back(c, p);
  }
}

// Works on the current content: the position is looked up again just before the removal, and the
// one stored in `lists` only serves when `out` is absent from the list. Either value may be kNone,
// which turns the exchange into a pure removal or a pure insertion.
bool MoveListExclusionGauge::exchange(const std::vector<std::pair<NodeIndex, std::int64_t>>& lists,
                                      std::uint32_t out, std::uint32_t in, HeuristicPulsar* pulsar) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  ListInsertionHelper& editor = lists_->editor();
  for (const auto& [list, position] : lists) {
    structure.picker().activate(list);
    std::int64_t place = position;
    if (out != kNone) {
      const std::int64_t at = positionOf(list, out);
      if (at >= 0) {
        if (!fields.valueAllowed(out, list)) return false;  // needed where it is
        editor.removeValue(list, out);
        // The freed position is where `in` goes in place. From 4, 7, 9 with 7 going out and 5
        // coming in, place is 1 and the result is 4, 5, 9. Had 7 been last, place 2 would equal
        // the new size 2, and 5 is appended, again in the old spot.
        place = at;
      }
    }
    // A list that already has `in` only loses `out`, which avoids inserting a duplicate.
    if (in == kNone || positionOf(list, in) >= 0) continue;
    CollectionPackingChecker checker;
    // The check starts from the content after the removal above, so the room `out` gave up counts
    // for `in`.
    checker.reset(structure, list, CollectionPackingChecker::kStartFromContent);
    checker.add(in);
    if (checker.isViolated()) return false;
    if (mode_ == kBest) {
      // The cheapest position under the list's distance; the packing limits
      // were checked above.
      if (!lists_->routing().distances().hasDistance(list)) return false;
      ListBestInsertion insertion(*lists_, list, 1, ListBestInsertion::kNoLevelLimit, true);
      BestInsertionState state(insertion, pulsar);
      // In this mode evaluate takes the place of the insertValue call below, which is not reached.
      if (!insertion.evaluate(in, state)) return false;
      continue;
    }
    const auto size = static_cast<const NodeListVar&>(structure.dag().handler(list)).tentativeLength();
    std::uint32_t at = size;
    if (mode_ == kRandom) {
      at = size < 2 ? 0 : random().below(size);
    } else if (place >= 0 && place < static_cast<std::int64_t>(size)) {
      at = static_cast<std::uint32_t>(place);
    }
    if (editor.insertValue(list, at, in) == 0) return false;
  }
  return true;
}

bool MoveListExclusionGauge::apply(HeuristicPulsar* pulsar) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const KernelDag& kernel = structure.dag().kernel();
  RandomGenerator& random = structure.random();
  CollectionCandidatePicker& picker = structure.picker();
  picker.reset();
  held_.clear();
  free_.clear();
  gaugeSide_.clear();
  familySide_.clear();
  // Reset before the first return, so that valueOut() and valueIn() do not report the values of an
  // earlier attempt when no gauge is available.
  linked_ = -1;
  valueOut_ = kNone;
  valueIn_ = kNone;
  const ExclusionGauges* gauges = fields.exclusionGauges;
  if (gauges == nullptr || gauges->empty()) return false;
  gauge_ = &gauges->drawGauge(structure, random, held_, free_);
  const ExclusionGauge& gauge = *gauge_;

  const bool listNode = kernel.kind[gauge.node] == kind::kList;
  // Gauges on sets, or on families of sets, are the set move's.
  const bool listFamily = kernel.kind[gauge.node] == kind::kCollectionFamily && kernel.nbChildren(gauge.node) > 0 &&
                          kernel.isList(kernel.child(gauge.node, 0));
  if (!listNode && !listFamily) return false;
  ExclusionGauges::drawExchange(gauge, held_, free_, random, valueIn_, valueOut_);
  if (valueIn_ == kNone && valueOut_ == kNone) return false;

  NodeIndex member = gauge.node;
  if (!listNode) {
    const std::span<const NodeIndex> children = kernel.childrenOf(gauge.node);
    if (children.empty()) return false;
    // For a family gauge, a random child stands for the node: it leads to the linked family below
    // and receives the new value when nothing goes out.
    member = children[random.below(static_cast<std::uint32_t>(children.size()))];
  }
  if (fields.isList(member) && !fields.isFreeCollection(member)) {
    linked_ = picker.pickFromFirstList(member);
    if (linked_ < 0) linked_ = picker.pickFromThirdList(member);
    // A family gauge can find its own node as the linked family. Its lists are already handled on
    // the gauge side, so no second side is set up.
    if (!listNode && linked_ == static_cast<std::int64_t>(gauge.node)) linked_ = -1;
  }

  if (valueOut_ == kNone || listNode) {
    // Position -1 means there is no place to reuse, so an in-place insertion appends.
    gaugeSide_.emplace_back(member, valueOut_ == kNone ? -1 : positionOf(member, valueOut_));
  } else {
    // Every list of the family that holds the value has to give it up, otherwise the family would
    // still hold it.
    holdersOf(gauge.node, valueOut_, gaugeSide_);
    if (gaugeSide_.empty()) return false;
  }
  if (gaugeSide_.size() == 1 && structure.isClosedCollection(gaugeSide_[0].first)) return false;

  if (linked_ >= 0) {
    const auto family = static_cast<NodeIndex>(linked_);
    if (valueIn_ != kNone) {
      holdersOf(family, valueIn_, familySide_);
    } else {
      std::vector<std::pair<NodeIndex, std::int64_t>> holders;
      holdersOf(family, valueOut_, holders);
      // With two or more holders in the linked family nobody has to take the value over, and
      // familySide_ stays empty.
      if (holders.size() < 2) {
        // The value would leave the family: a neighbour of the node takes it.
        std::vector<NodeIndex> exclude;
        for (const auto& side : gaugeSide_) exclude.push_back(side.first);
        if (!listNode) {
          const std::span<const NodeIndex> children = kernel.childrenOf(gauge.node);
          // When the gauge sits on a family, all its children are excluded: a child taking the
          // value would leave the family still holding it.
          exclude.assign(children.begin(), children.end());
        }
        const std::int64_t n = picker.pickFromNeighbors(family, picker.currentListSlot(), exclude, 0);
        if (n < 0 || !fields.isList(static_cast<NodeIndex>(n))) return false;
        familySide_.emplace_back(static_cast<NodeIndex>(n), -1);
      }
    }
  }
  // A list on both sides is edited on the gauge side only, since the family side applies the
  // opposite exchange to it.
  std::erase_if(familySide_, [&](const std::pair<NodeIndex, std::int64_t>& c) {
    return std::any_of(gaugeSide_.begin(), gaugeSide_.end(), [&](const auto& g) { return g.first == c.first; });
  });

  // The family side goes first, so that the incoming value has left its holders there before the
  // gauge side inserts it. With an empty familySide_ this call does nothing and succeeds.
  if (!exchange(familySide_, valueIn_, valueOut_, pulsar)) return false;
  if (!exchange(gaugeSide_, valueOut_, valueIn_, pulsar)) return false;
  return structure.superGroupCheck().propagate();
}

std::unique_ptr<MoveListExclusionGauge> buildMoveListExclusionGauge(std::string name, int weight,
                                                                    ListMoveStructure& lists, std::int32_t mode) {
  return std::make_unique<MoveListExclusionGauge>(std::move(name), weight, lists, mode);
}

}  // namespace vorlan
