// The first steps every set move shares: the picker reset on a slot with
// its targeting draw, and the pick of the first set.
#pragma once

#include <cstdint>

#include "localsearch/collections/editing/CollectionCandidatePicker.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/Dag.h"

namespace vorlan::set_move_picks {

// Link and size classes of the set slots.
inline constexpr std::uint32_t kSetAnyLink = 0;
inline constexpr std::uint32_t kSetLinked = 1;
inline constexpr std::uint32_t kSetAnySize = 0;
inline constexpr std::uint32_t kSetVariableSize = 1;

// The start of every set move: an empty picker on the slot (linkage,
// sizeKind); the targeting flag is drawn only for a positive rate.
inline void startSetPicks(CollectionVarMoveStructure& structure, std::uint32_t linkage, std::uint32_t sizeKind,
                          std::uint32_t targetingRate) {
  CollectionCandidatePicker& picker = structure.picker();
  picker.reset();
  picker.linkage = linkage;
  picker.sizeKind = sizeKind;
  if (targetingRate > 0) picker.targeted = structure.random().below(100) < targetingRate;
}

// A non-empty set of the current slot on a feasible solution, any set of
// it (empty ones included) on an infeasible one.
inline bool pickFirstSetOfSlot(CollectionVarMoveStructure& structure) {
  CollectionCandidatePicker& picker = structure.picker();
  if (structure.dag().isFeasible()) return picker.hasCandidate();
  return picker.pickForSlot(picker.currentSetSlot());
}

}  // namespace vorlan::set_move_picks
