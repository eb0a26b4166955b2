// Exclusion checks of the set moves after their edits: whether a value a
// move brought into a set shares it with a value it excludes.
#pragma once

#include <cstdint>
#include <span>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/collections/structure/CollectionVarMoveStructure.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan::set_exclusion_checks {

// The collection holds `value` and a value `value` excludes there (over the
// global and the per-collection lists).
inline bool holdsExcludedPartner(const CollectionVarMoveStructure& structure, NodeIndex collection,
                                 std::uint32_t value) {
  if (!structure.holds(collection, value)) return false;
  const CollectionVarFixedFields& fields = structure.fixedFields();
  const auto anyHeld = [&](std::span<const std::uint32_t> partners) {
    for (const std::uint32_t x : partners) {
      if (x != value && structure.holds(collection, x)) return true;
    }
    return false;
  };
  return anyHeld(fields.globalExclusions(value)) ||
         anyHeld(fields.collectionExclusions(value, fields.positionOf(collection)));
}

// Some value of `values` that `collection` holds shares it with a value it
// excludes.
inline bool anyExcludedPartner(const CollectionVarMoveStructure& structure, NodeIndex collection,
                               std::span<const std::uint32_t> values) {
  for (const std::uint32_t v : values) {
    if (holdsExcludedPartner(structure, collection, v)) return true;
  }
  return false;
}

}  // namespace vorlan::set_exclusion_checks
