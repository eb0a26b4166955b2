// The links of the collection decisions, by collection position (the
// index of a collection decision in the aggregated category of all
// collection decisions, CollectionVarFixedFields::positionOf), as the
// routing moves that follow a list into its family read them:
// - the variable links of a collection: its (partition, disjoint or cover
//   node, operand position) entries when its size is not fixed, the
//   partition entries first, then the disjoint ones, then the cover ones;
//   a fixed-size collection has none;
// - the link nodes of a collection: the distinct partition, disjoint and
//   cover nodes among its entries, in the same order, whatever its size.
// The first child of a link node is the collection family it constrains.
//
// Built from a finished CollectionVarFixedFields and read-only afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "localsearch/collections/structure/CollectionVarFixedFields.h"
#include "localsearch/kernel/dag/KernelDag.h"

namespace vorlan {

class CollectionLinkTables {
public:
  explicit CollectionLinkTables(const CollectionVarFixedFields& fields);

  // Empty for a position beyond the collections.
  std::span<const CollectionMembership> variableLinks(std::uint32_t position) const noexcept;
  std::span<const NodeIndex> linkNodes(std::uint32_t position) const noexcept;
  // The variable links of every collection.
  std::uint32_t variableLinkCount() const noexcept { return variableLinkCount_; }

  // The same count without building the tables.
  static std::uint32_t countVariableLinks(const CollectionVarFixedFields& fields);

private:
  std::vector<std::vector<CollectionMembership>> variableLinks_;
  std::vector<std::vector<NodeIndex>> linkNodes_;
  std::uint32_t variableLinkCount_ = 0;
};

}  // namespace vorlan
