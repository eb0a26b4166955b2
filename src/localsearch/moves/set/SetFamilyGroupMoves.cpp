#include "localsearch/moves/set/SetFamilyGroupMoves.h"

#include <algorithm>
#include <utility>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/collections/values/ValueGroupIndexes.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/moves/set/SetExclusionChecks.h"

namespace vorlan {

bool family_group_moves::applies(const KernelDag& kernel, const CollectionVarFixedFields& fields) {
  return kernel.category(KernelCategory::CollectionFamilies).count() > 0 && !fields.familyGroups().empty();
}

MoveSetFamilyGroupBase::MoveSetFamilyGroupBase(int weight, CollectionVarMoveStructure& structure)
    : Move(weight, &structure.dag(), &structure.random(), true),
      structure_(&structure),
      picker_(&structure.picker()) {}

void MoveSetFamilyGroupBase::hostsOf(const FamilyValueGroup& group, std::vector<NodeIndex>& out) const {
  const Category& families = structure_->dag().kernel().category(KernelCategory::CollectionFamilies);
  out.clear();
  if (group.families.empty()) {
    for (std::uint32_t f = 0; f < families.count(); ++f) out.push_back(families.at(f));
    return;
  }
  for (const std::uint32_t f : group.families) {
    if (f < families.count()) out.push_back(families.at(f));
  }
}

bool MoveSetFamilyGroupBase::lacksPlacement(const FamilyValueGroup& group, NodeIndex family) const {
  const std::span<const NodeIndex> members = structure_->dag().kernel().childrenOf(family);
  for (const std::uint32_t v : group.values) {
    const bool held = std::any_of(members.begin(), members.end(),
                                  [&](NodeIndex m) { return structure_->holds(m, v); });
    if (!held) return true;
  }
  return false;
}

bool MoveSetFamilyGroupBase::takeOut(const FamilyValueGroup& group, NodeIndex family, IndexedPermutation& taken) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  for (const NodeIndex m : structure_->dag().kernel().childrenOf(family)) {
    for (const std::uint32_t v : group.values) {
      if (!structure_->holds(m, v)) continue;
      if (!fields.valueAllowed(v, m)) return false;
      structure_->removeValue(m, v);
      if (v < taken.size()) taken.insert(v);
    }
  }
  return true;
}

bool MoveSetFamilyGroupBase::placeInto(IndexedPermutation& taken, NodeIndex family) {
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  const std::span<const NodeIndex> members = structure_->dag().kernel().childrenOf(family);
  RandomGenerator& random = structure_->random();
  const auto n = static_cast<std::uint32_t>(members.size());
  while (taken.top() > 0) {
    const std::uint32_t top = taken.top();
    const std::uint32_t v = taken.item(top < 2 ? 0 : random.below(top));
    if (n == 0) return false;
    const std::uint32_t start = n < 2 ? 0 : random.below(n);
    bool placed = false;
    for (std::uint32_t i = 0; i < n && !placed; ++i) {
      const NodeIndex m = members[(start + i) % n];
      if (structure_->isClosedCollection(m) || v >= fields.valueCount(m) || !fields.valueNotForced(v, m)) continue;
      // The value's group in that member goes with it, as far as its
      // values are waiting here.
      block_.assign(1, v);
      if (const ValueGroup* group = fields.valueGroupOf(v, m); group != nullptr) {
        for (const std::uint32_t x : group->values) {
          if (x != v) block_.push_back(x);
        }
      }
      std::erase_if(block_, [&](std::uint32_t x) { return x >= taken.size() || !taken.contains(x); });
      for (const std::uint32_t x : block_) {
        if (x < fields.valueCount(m) && !structure_->holds(m, x)) structure_->addValue(m, x);
        taken.remove(x);
      }
      if (structure_->exclusionsApply() && set_exclusion_checks::anyExcludedPartner(*structure_, m, block_)) {
        return false;
      }
      placed = true;
    }
    if (!placed) return false;
  }
  return true;
}

MoveSetFamilyGroupRelocate::MoveSetFamilyGroupRelocate(int weight, CollectionVarMoveStructure& structure)
    : MoveSetFamilyGroupBase(weight, structure) {
  name_ = "MoveSetFamilyGroupRelocate";
}

bool MoveSetFamilyGroupRelocate::apply(HeuristicPulsar* /*pulsar*/) {
  picker_->reset();
  const std::span<const FamilyValueGroup> groups = structure_->fixedFields().familyGroups();
  if (groups.empty()) return false;
  RandomGenerator& random = structure_->random();
  const FamilyValueGroup& group = groups[groups.size() < 2 ? 0 : random.below(static_cast<std::uint32_t>(groups.size()))];
  hostsOf(group, hosts_);
  if (hosts_.empty()) return false;
  const auto h = static_cast<std::uint32_t>(hosts_.size());
  const std::uint32_t drawn = h < 2 ? 0 : random.below(h);
  NodeIndex target = hosts_[drawn];
  if (!lacksPlacement(group, target)) {
    if (h < 2) return false;
    target = hosts_[random.other(h, drawn)];
  }
  const std::span<const NodeIndex> members = structure_->dag().kernel().childrenOf(target);
  if (members.empty()) return false;
  const auto n = static_cast<std::uint32_t>(members.size());
  const NodeIndex d = members[n < 2 ? 0 : random.below(n)];
  const CollectionVarFixedFields& fields = structure_->fixedFields();
  if (fields.isFreeCollection(d)) {
    // No linked family to take the group from: the first member that may
    // receive each value gets it.
    for (const std::uint32_t v : group.values) {
      bool placed = false;
      for (const NodeIndex m : members) {
        if (v >= fields.valueCount(m) || !fields.valueNotForced(v, m)) continue;
        if (!structure_->holds(m, v)) structure_->addValue(m, v);
        placed = true;
        break;
      }
      if (!placed) return false;
    }
    return true;
  }
  const std::int64_t source = picker_->pickLinkingFamily(d);
  if (source < 0) return false;
  std::uint32_t universe = 0;
  for (const std::uint32_t v : group.values) universe = std::max(universe, v + 1);
  taken_.reset(universe);
  if (!takeOut(group, static_cast<NodeIndex>(source), taken_)) return false;
  taken_.shuffle(random);
  return placeInto(taken_, target);
}

MoveSetFamilyGroupSwap::MoveSetFamilyGroupSwap(int weight, CollectionVarMoveStructure& structure)
    : MoveSetFamilyGroupBase(weight, structure) {
  name_ = "MoveSetFamilyGroupSwap";
}

NodeIndex MoveSetFamilyGroupSwap::familyOf(const FamilyValueGroup& group) {
  hostsOf(group, hosts_);
  for (const std::uint32_t v : group.values) {
    for (const NodeIndex f : hosts_) {
      for (const NodeIndex m : structure_->dag().kernel().childrenOf(f)) {
        if (structure_->holds(m, v)) return f;
      }
    }
  }
  const auto h = static_cast<std::uint32_t>(hosts_.size());
  return hosts_[h < 2 ? 0 : structure_->random().below(h)];
}

bool MoveSetFamilyGroupSwap::apply(HeuristicPulsar* /*pulsar*/) {
  picker_->reset();
  const std::span<const FamilyValueGroup> groups = structure_->fixedFields().familyGroups();
  if (groups.size() < 2) return false;
  RandomGenerator& random = structure_->random();
  const auto g = static_cast<std::uint32_t>(groups.size());
  const std::uint32_t i1 = random.below(g);
  const std::uint32_t i2 = random.other(g, i1);
  firstGroup_ = i1;
  secondGroup_ = i2;
  const FamilyValueGroup& g1 = groups[i1];
  const FamilyValueGroup& g2 = groups[i2];
  hostsOf(g1, hosts_);
  if (hosts_.empty()) return false;
  hostsOf(g2, hosts_);
  if (hosts_.empty()) return false;
  const NodeIndex f1 = familyOf(g1);
  const NodeIndex f2 = familyOf(g2);
  const std::span<const NodeIndex> members = structure_->dag().kernel().childrenOf(f1);
  if (members.empty()) return false;
  const auto n = static_cast<std::uint32_t>(members.size());
  const NodeIndex c = members[n < 2 ? 0 : random.below(n)];
  if (structure_->fixedFields().isFreeCollection(c)) return false;
  const std::int64_t linked = picker_->pickLinkingFamily(c);
  if (linked < 0) return false;
  std::uint32_t u1 = 0;
  for (const std::uint32_t v : g1.values) u1 = std::max(u1, v + 1);
  std::uint32_t u2 = 0;
  for (const std::uint32_t v : g2.values) u2 = std::max(u2, v + 1);
  first_.reset(u1);
  second_.reset(u2);
  if (!takeOut(g1, static_cast<NodeIndex>(linked), first_)) return false;
  if (!takeOut(g2, static_cast<NodeIndex>(linked), second_)) return false;
  first_.shuffle(random);
  if (!placeInto(first_, f2)) return false;
  second_.shuffle(random);
  return placeInto(second_, f1);
}

}  // namespace vorlan
