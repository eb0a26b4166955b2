/*
 * Flattens the partition, disjoint and cover memberships of each collection into two tables
 * indexed by position, filled in a single pass by the constructor. One shared visitor fixes the
 * order of the entries for both the tables and the static count. The accessors return views into
 * the tables, valid only while the object lives.
 */
#include "localsearch/collections/structure/CollectionLinkTables.h"

#include <algorithm>

namespace vorlan {

namespace collection_link_tables_detail {

// The entries of the three rows of a position: partitions, disjoints,
// covers.
template <class Visit>
void forEachLink(const CollectionVarFixedFields& fields, std::uint32_t position, Visit visit) {
  for (const auto row : {fields.partitionMemberships(position), fields.disjointMemberships(position),
                         fields.coverMemberships(position)}) {
    for (const CollectionMembership& entry : row) visit(entry);
  }
}

}  // namespace collection_link_tables_detail

CollectionLinkTables::CollectionLinkTables(const CollectionVarFixedFields& fields) {
  const std::uint32_t n = fields.nbCollections();
  variableLinks_.resize(n);
  linkNodes_.resize(n);
  for (std::uint32_t p = 0; p < n; ++p) {
    const bool variable = !fields.isFixedSize(fields.collectionAt(p));
    std::vector<NodeIndex>& nodes = linkNodes_[p];
    collection_link_tables_detail::forEachLink(fields, p, [&](const CollectionMembership& entry) {
      if (variable) variableLinks_[p].push_back(entry);
      // Only the nodes are deduplicated: a collection that is two operands of one node gets two
      // variable links but one link node. The linear search keeps first-seen order.
      if (std::find(nodes.begin(), nodes.end(), entry.node) == nodes.end()) nodes.push_back(entry.node);
    });
    variableLinkCount_ += static_cast<std::uint32_t>(variableLinks_[p].size());
  }
}

std::span<const CollectionMembership> CollectionLinkTables::variableLinks(std::uint32_t position) const noexcept {
  if (position >= variableLinks_.size()) return {};
  return variableLinks_[position];
}

std::span<const NodeIndex> CollectionLinkTables::linkNodes(std::uint32_t position) const noexcept {
  if (position >= linkNodes_.size()) return {};
  return linkNodes_[position];
}

// Must apply the same size test and visitor as the constructor, or the result would differ from
// variableLinkCount().
std::uint32_t CollectionLinkTables::countVariableLinks(const CollectionVarFixedFields& fields) {
  std::uint32_t count = 0;
  for (std::uint32_t p = 0; p < fields.nbCollections(); ++p) {
    if (fields.isFixedSize(fields.collectionAt(p))) continue;
    collection_link_tables_detail::forEachLink(fields, p, [&](const CollectionMembership&) { ++count; });
  }
  return count;
}

}  // namespace vorlan
