// Set moves over family value groups: values the model ties together on
// collection families move from family to family as one block.
//
// - MoveSetFamilyGroupRelocate draws a family group and a host family of it
//   that does not hold the whole group (else another host), takes the
//   group's values out of a family linked to one of the target's members
//   and spreads them over the target's members.
// - MoveSetFamilyGroupSwap exchanges the families of two distinct family
//   groups: each group is taken out of a common linked family and spread
//   over the other group's family.
//
// Taking a value out fails when a holder requires it; placing a value
// draws a member from a random start that is not closed and may receive
// it, and fails when none may; the value's group in that member goes with
// it, and when exclusions apply a placement that meets an excluded value
// fails. A failure leaves its changes to the
// caller's rollback. apply never commits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/RandomGenerator.h"
#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/moves/Move.h"

namespace vorlan {

class CollectionVarFixedFields;
class CollectionVarMoveStructure;
class CollectionCandidatePicker;
struct FamilyValueGroup;

namespace family_group_moves {

// The model has a collection family and the record a family group.
bool applies(const KernelDag& kernel, const CollectionVarFixedFields& fields);

}  // namespace family_group_moves

class MoveSetFamilyGroupBase : public Move {
protected:
  explicit MoveSetFamilyGroupBase(int weight, CollectionVarMoveStructure& structure);

  // The host families of the group (family nodes); every family when its
  // list is empty.
  void hostsOf(const FamilyValueGroup& group, std::vector<NodeIndex>& out) const;
  // Some value of the group has no holder among the family's members.
  bool lacksPlacement(const FamilyValueGroup& group, NodeIndex family) const;
  // Takes the group's values out of the family's members into `taken`
  // (each once); false when a holder requires one.
  bool takeOut(const FamilyValueGroup& group, NodeIndex family, IndexedPermutation& taken);
  // Places the active values of `taken` into the family's members, each
  // into one member drawn from a random start; false when one finds none.
  bool placeInto(IndexedPermutation& taken, NodeIndex family);

  CollectionVarMoveStructure* structure_;
  CollectionCandidatePicker* picker_;
  std::vector<std::uint32_t> block_;
};

class MoveSetFamilyGroupRelocate final : public MoveSetFamilyGroupBase {
public:
  // `structure` must outlive the move.
  MoveSetFamilyGroupRelocate(int weight, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

private:
  std::vector<NodeIndex> hosts_;
  IndexedPermutation taken_;
};

class MoveSetFamilyGroupSwap final : public MoveSetFamilyGroupBase {
public:
  MoveSetFamilyGroupSwap(int weight, CollectionVarMoveStructure& structure);
  bool apply(HeuristicPulsar* pulsar) override;

  // The two groups of the last apply that drew them (-1 before).
  std::int64_t firstGroup() const noexcept { return firstGroup_; }
  std::int64_t secondGroup() const noexcept { return secondGroup_; }

private:
  NodeIndex familyOf(const FamilyValueGroup& group);

  std::int64_t firstGroup_ = -1;
  std::int64_t secondGroup_ = -1;
  std::vector<NodeIndex> hosts_;
  IndexedPermutation first_;
  IndexedPermutation second_;
};

}  // namespace vorlan
