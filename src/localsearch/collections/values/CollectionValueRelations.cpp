/*
 * Turns the value pairs matched by the relation rules into normalized records, smaller value
 * first, with the direction held in a type code. Both add methods order the pair through lowHigh,
 * then re-express the operator relative to the low side. Value relations also register their
 * values and nodes in the insertion indices, and the two set lookups at the end turn those indices
 * into one numbering, collections before families.
 */
#include "localsearch/collections/values/CollectionValueRelations.h"

#include <algorithm>
#include <cstdint>

#include "model/NodeKinds.h"
#include "presolve/PNode.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

namespace collection_value_relations_detail {

// The ordered pair of a relation: both undefined when either is.
std::pair<std::int64_t, std::int64_t> lowHigh(std::int64_t c1, std::int64_t c2) {
  if (c1 == kUndefinedRelationValue || c2 == kUndefinedRelationValue) {
    return {kUndefinedRelationValue, kUndefinedRelationValue};
  }
  return {std::min(c1, c2), std::max(c1, c2)};
}

bool isLessKind(std::uint8_t op) {
  return op == kind::kLeq || op == kind::kLt || op == kind::kDoubleLeq || op == kind::kDoubleLt;
}

bool isGreaterKind(std::uint8_t op) {
  return op == kind::kGeq || op == kind::kGt || op == kind::kDoubleGeq || op == kind::kDoubleGt;
}

}  // namespace collection_value_relations_detail

void CollectionValueRelations::addMembershipLink(std::int64_t c1, std::int64_t c2, std::uint32_t firstNode,
                                                 std::uint32_t secondNode, std::uint8_t op) {
  const auto [low, high] = collection_value_relations_detail::lowHigh(c1, c2);
  MembershipLink link;
  link.lowValue = low;
  link.highValue = high;
  // For example, c1 = 7, c2 = 3 with >= makes the second operand the low side; "7 in first >= 3 in
  // second" means 3 implies 7, so the type is 0.
  const bool lowIsFirst = low == c1;
  link.lowNode = lowIsFirst ? firstNode : secondNode;
  link.highNode = lowIsFirst ? secondNode : firstNode;
  if (op == kind::kEq) {
    link.type = 2;
  } else if ((lowIsFirst && (collection_value_relations_detail::isLessKind(op) || op == kind::kIf)) ||
             (!lowIsFirst && collection_value_relations_detail::isGreaterKind(op))) {
    // The direction follows the operand that took the low side: with two
    // equal values the low one is the first operand's, and "second > first"
    // reads as the second membership implying the first, not the converse.
    link.type = 0;
  } else {
    link.type = 1;
  }
  links.push_back(link);
  ++recordCount;
}

void CollectionValueRelations::addValueRelation(std::int64_t c1, std::int64_t c2, std::uint32_t node,
                                                std::uint32_t scope, std::uint8_t op, bool expand) {
  // Counts one per call, even when expansion below writes several relations.
  ++recordCount;
  const auto [low, high] = collection_value_relations_detail::lowHigh(c1, c2);
  valueIndex.add(static_cast<std::uint32_t>(low));
  valueIndex.add(static_cast<std::uint32_t>(high));
  std::uint32_t type = 1;
  if (op == kind::kEq) {
    type = 2;
  } else if ((low == c1 && (op == kind::kLeq || op == kind::kLt)) ||
             (low != c1 && (op == kind::kGeq || op == kind::kGt))) {
    type = 0;
  }
  if (!expand) {
    relations.emplace_back();
    appendValueRelation(relations.size() - 1, low, high, scope, node, type);
    return;
  }
  // Expansion reads the family's operands, so dag must be set. The scope argument is ignored here
  // and the family itself isn't registered, only its collections.
  const PNode family(dag, node);
  const std::uint32_t n = family.operandCount();
  const std::size_t first = relations.size();
  relations.resize(first + n);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t collection = family.operand(i).index;
    relations[first + i] = ValueRelation{low, high, type, 1, collection};
    collectionIndex.add(collection);
  }
}

void CollectionValueRelations::appendValueRelation(std::size_t position, std::int64_t low, std::int64_t high,
                                                   std::uint32_t scope, std::uint32_t node, std::uint32_t type) {
  relations[position] = ValueRelation{low, high, type, scope, node};
  if (scope != 0) {
    collectionIndex.add(node);
  } else {
    familyIndex.add(node);
  }
}

std::uint32_t CollectionValueRelations::classSetOf(const ValueRelation& r) const {
  // An absent node yields kUnsetRelationNode, the largest 32-bit value, so the bound check rejects
  // it along with nodes registered after the classes were built.
  if (r.scope != 0) {
    const std::uint32_t c = collectionIndex.find(r.node);
    return c < classCollectionCount ? c : kUnsetRelationNode;
  }
  const std::uint32_t f = familyIndex.find(r.node);
  // With 3 collections at build time, the family of index 1 has entry 4.
  return f < classFamilyCount ? classCollectionCount + f : kUnsetRelationNode;
}

std::uint32_t CollectionValueRelations::currentSetOf(const ValueRelation& r) const {
  if (r.scope != 0) return collectionIndex.find(r.node);
  const std::uint32_t f = familyIndex.find(r.node);
  // Without this test, adding the size to the unset marker would wrap around to size - 1, a valid
  // collection's number. Family numbers here shift as collections are registered, so they match
  // classSetOf only while the collection count is unchanged.
  return f == kUnsetRelationNode ? f : collectionIndex.size() + f;
}

}  // namespace vorlan
