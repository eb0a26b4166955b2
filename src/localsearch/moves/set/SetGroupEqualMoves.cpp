#include "localsearch/moves/set/SetGroupEqualMoves.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "localsearch/moves/set/SetMovePicks.h"

namespace vorlan {

namespace group_equal_detail {

// Whether `arrivals` may all enter `target` while `leaving` goes: every
// value may enter it and may leave its origin, and, when the record holds
// exclusions, no arrival excludes another arrival or a member of `target`
// that stays (over the global and the per-collection lists).
bool arrivalsFit(const CollectionVarMoveStructure& structure, NodeIndex origin, NodeIndex target,
                 std::span<const std::uint32_t> arrivals, std::span<const std::uint32_t> leaving) {
  const CollectionVarFixedFields& fields = structure.fixedFields();
  for (const std::uint32_t v : arrivals) {
    if (!fields.valueNotForced(v, target)) return false;
    if (origin != target && !fields.valueAllowed(v, origin)) return false;
  }
  if (!fields.hasExclusions()) return true;
  const std::uint32_t position = fields.positionOf(target);
  const auto clashes = [&](std::span<const std::uint32_t> partners, std::size_t self) {
    for (const std::uint32_t x : partners) {
      const bool stays = structure.holds(target, x) && std::find(leaving.begin(), leaving.end(), x) == leaving.end();
      if (stays) return true;
      for (std::size_t j = 0; j < arrivals.size(); ++j) {
        if (j != self && arrivals[j] == x) return true;
      }
    }
    return false;
  };
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    if (clashes(fields.globalExclusions(arrivals[i]), i)) return false;
    if (clashes(fields.collectionExclusions(arrivals[i], position), i)) return false;
  }
  return true;
}

void transferAll(CollectionVarMoveStructure& structure, NodeIndex from, NodeIndex to,
                 std::span<const std::uint32_t> values) {
  for (const std::uint32_t v : values) {
    structure.removeValue(from, v);
    structure.addValue(to, v);
  }
}

bool fixedLinkedAndGroups(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  return fields.nbGroups() > 0 && fields.linkedFixedSets.count() > 0 &&
         kernel.aggregate(KernelAggregate::CollectionConstraints).count() > 0;
}

}  // namespace group_equal_detail

// ---------------------------------------------------------------------------
// Model conditions

bool GroupEqualChecks::canReplace(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  const bool disjoint = kernel.category(KernelCategory::Disjoints).count() > 0;
  const bool fixedSet =
      fields.linkedFixedSets.count() > 0 || (fields.standaloneFixedSets.count() > 0 && disjoint);
  return fields.nbGroups() > 0 && fixedSet && kernel.category(KernelCategory::SetDecisions).count() > 0;
}

bool GroupEqualChecks::canExchange(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  return group_equal_detail::fixedLinkedAndGroups(kernel, fields) &&
         kernel.category(KernelCategory::SetDecisions).count() > 1;
}

bool GroupEqualChecks::canCycle(const KernelDag& kernel, const CollectionVarFixedFields& fields, std::uint32_t k) {
  return group_equal_detail::fixedLinkedAndGroups(kernel, fields) && fields.linkedSets.count() >= k &&
         kernel.category(KernelCategory::SetDecisions).count() >= k;
}

bool GroupEqualChecks::canChain(const KernelDag& kernel, const CollectionVarFixedFields& fields, std::uint32_t k) {
  return canCycle(kernel, fields, k) && fields.linkedVariableSets.count() > 1;
}

// ---------------------------------------------------------------------------
// MoveSetGroupEqualReplace

MoveSetGroupEqualReplace::MoveSetGroupEqualReplace(std::string name, int weight, std::uint32_t targetingRate,
                                                   std::int32_t count, std::int32_t maxGroups,
                                                   CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      count_(count),
      maxGroups_(maxGroups),
      structure_(&structure) {
  name_ = std::move(name);
}

bool MoveSetGroupEqualReplace::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  if (count_ <= 0) return false;
  set_move_picks::startSetPicks(structure, set_move_picks::kSetAnyLink, set_move_picks::kSetAnySize, targetingRate_);
  if (!set_move_picks::pickFirstSetOfSlot(structure)) return false;
  const NodeIndex set = structure.picker().picked.back();
  // A partition holds every value once: nothing may enter from outside.
  if (!fields.partitionMemberships(fields.positionOf(set)).empty()) return false;

  drawn_.resize(static_cast<std::size_t>(count_));
  if (!structure.sampleAddableValues(set, drawn_)) return false;
  in_.clear();
  structure.expandAbsentGroups(set, drawn_, in_);
  out_.clear();
  if (!structure.pickGroupsOfSize(set, static_cast<std::uint32_t>(in_.size()), static_cast<std::uint32_t>(maxGroups_),
                                  out_)) {
    return false;
  }
  if (!group_equal_detail::arrivalsFit(structure, set, set, in_, out_)) return false;
  for (const std::uint32_t v : out_) structure.removeValue(set, v);
  for (const std::uint32_t v : in_) structure.addValue(set, v);
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetGroupEqualExchange

MoveSetGroupEqualExchange::MoveSetGroupEqualExchange(std::string name, int weight, std::uint32_t targetingRate,
                                                     std::int32_t count, std::int32_t maxGroups,
                                                     CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      targetingRate_(targetingRate),
      count_(count),
      maxGroups_(maxGroups),
      structure_(&structure) {
  name_ = std::move(name);
}

bool MoveSetGroupEqualExchange::apply(HeuristicPulsar*) {
  CollectionVarMoveStructure& structure = *structure_;
  CollectionCandidatePicker& picker = structure.picker();
  set_move_picks::startSetPicks(structure, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, targetingRate_);
  if (!set_move_picks::pickFirstSetOfSlot(structure)) return false;
  const NodeIndex first = picker.picked.back();
  if (!picker.pickSetNeighborPreferNear(first, 1)) return false;
  const NodeIndex second = picker.picked.back();
  if (first == second) return false;

  give_.clear();
  if (count_ > 0) {
    drawn_.resize(static_cast<std::size_t>(count_));
    if (!structure.sampleRemovableMembers(first, drawn_)) return false;
    structure.expandPresentGroups(first, drawn_, give_);
  }
  take_.clear();
  if (!structure.pickGroupsOfSize(second, static_cast<std::uint32_t>(give_.size()),
                                  static_cast<std::uint32_t>(maxGroups_), take_)) {
    return false;
  }
  if (give_.empty() && take_.empty()) return false;
  if (!group_equal_detail::arrivalsFit(structure, first, second, give_, take_) ||
      !group_equal_detail::arrivalsFit(structure, second, first, take_, give_)) {
    return false;
  }
  group_equal_detail::transferAll(structure, first, second, give_);
  group_equal_detail::transferAll(structure, second, first, take_);
  return structure.superGroupCheck().propagate();
}

// ---------------------------------------------------------------------------
// MoveSetGroupEqualRing (cycle and chain)

MoveSetGroupEqualRing::MoveSetGroupEqualRing(std::string name, int weight, std::uint32_t k, std::int32_t count,
                                             std::int32_t maxGroups, bool closed,
                                             CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      k_(k),
      count_(count),
      maxGroups_(maxGroups),
      closed_(closed),
      structure_(&structure),
      outgoing_(k),
      drawn_(static_cast<std::size_t>(count > 0 ? count : 0)) {
  name_ = std::move(name);
  cycle_.reserve(k);
}

// s0 by the first-set pick, then k - 1 distinct sets holding at least
// count values near one linking family of s0.
bool MoveSetGroupEqualRing::chooseSets() {
  CollectionCandidatePicker& picker = structure_->picker();
  cycle_.clear();
  set_move_picks::startSetPicks(*structure_, set_move_picks::kSetLinked, set_move_picks::kSetAnySize, 0);
  if (!set_move_picks::pickFirstSetOfSlot(*structure_)) return false;
  const NodeIndex first = picker.picked.back();
  cycle_.push_back(first);
  const std::int64_t family = picker.pickLinkingFamily(first);
  const auto minSize = static_cast<std::uint32_t>(count_);
  for (std::uint32_t i = 1; i < k_; ++i) {
    if (!picker.pickInFamilyPreferNear(family, first, cycle_, minSize)) return false;
    cycle_.push_back(picker.picked.back());
  }
  return true;
}

// outgoing[0]: count members of s0 with their groups; outgoing[j]: whole
// groups of s_j of the same total size, for every set that gives (all of
// them in a cycle, all but the last in a chain).
bool MoveSetGroupEqualRing::chooseOutgoing() {
  CollectionVarMoveStructure& structure = *structure_;
  const NodeIndex first = cycle_[0];
  if (!structure.sampleRemovableMembers(first, drawn_)) return false;
  outgoing_[0].clear();
  structure.expandPresentGroups(first, drawn_, outgoing_[0]);
  const auto size = static_cast<std::uint32_t>(outgoing_[0].size());
  const std::uint32_t givers = closed_ ? k_ : k_ - 1;
  for (std::uint32_t j = 1; j < givers; ++j) {
    outgoing_[j].clear();
    if (!structure.pickGroupsOfSize(cycle_[j], size, static_cast<std::uint32_t>(maxGroups_), outgoing_[j])) {
      return false;
    }
  }
  for (std::uint32_t j = 0; j < givers; ++j) {
    const std::uint32_t next = (j + 1) % k_;
    const std::span<const std::uint32_t> leavingNext =
        next < givers ? std::span<const std::uint32_t>(outgoing_[next]) : std::span<const std::uint32_t>();
    if (!group_equal_detail::arrivalsFit(structure, cycle_[j], cycle_[next], outgoing_[j], leavingNext)) return false;
  }
  return true;
}

bool MoveSetGroupEqualRing::apply(HeuristicPulsar*) {
  if (k_ < 2 || count_ <= 0) return false;
  if (!chooseSets() || !chooseOutgoing()) return false;
  const std::uint32_t givers = closed_ ? k_ : k_ - 1;
  // Every set gives first, then receives: a value moves one step only.
  for (std::uint32_t j = 0; j < givers; ++j) {
    for (const std::uint32_t v : outgoing_[j]) structure_->removeValue(cycle_[j], v);
  }
  for (std::uint32_t j = 0; j < givers; ++j) {
    for (const std::uint32_t v : outgoing_[j]) structure_->addValue(cycle_[(j + 1) % k_], v);
  }
  return structure_->superGroupCheck().propagate();
}

}  // namespace vorlan
