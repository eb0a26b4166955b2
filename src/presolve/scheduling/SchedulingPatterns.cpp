/*
 * Builds the small patterns from which scheduling rules are composed, and reads a few facts from
 * nodes and their domains. The comparison builders accept the constant on either side: equality
 * and inequality keep the same node kinds for both orders, while the ordered comparisons must
 * switch to the mirrored kinds when the operands are swapped. The functions share no state, so
 * they can be called in any order.
 */
#include "presolve/scheduling/SchedulingPatterns.h"

#include "presolve/domains/CollectionDomain.h"
#include "presolve/domains/PDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/PDagTypeCounts.h"

namespace vorlan {
namespace scheduling_patterns {

PTypePattern kinds(std::vector<NodeKind> k) { return PTypePattern(std::move(k)); }

PTypeAndSubValueTypePattern integerKinds(const std::vector<NodeKind>& k) {
  // Each kind contributes two keys, one for bool and one for int, so a float node of the same kind
  // does not match.
  std::vector<std::uint16_t> keys;
  for (const NodeKind t : k) {
    keys.push_back(typeKeyOf(t, subvalue::kBool));
    keys.push_back(typeKeyOf(t, subvalue::kInt));
  }
  return PTypeAndSubValueTypePattern(std::move(keys));
}

PTypeAndSubValueTypePattern intConstant() { return integerKinds({kind::kConstant}); }

PTypePattern intDecision() { return PTypePattern({kind::kBoolean, kind::kInteger}); }

POrPattern equalsConstant(const PAndPattern& x, std::int64_t v) {
  return eitherOrder({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}, x, PNodeIntConstantPattern(v));
}

POrPattern differsFromConstant(const PAndPattern& x, std::int64_t v) {
  return eitherOrder({kind::kNeq, kind::kDoubleNeq}, x, PNodeIntConstantPattern(v));
}

// x >= 3 is also written 3 <= x, so the second alternative swaps both the operands and the kind.
// Swapping the operands alone would accept 3 >= x, the opposite bound.
POrPattern atLeastConstant(const PAndPattern& x, std::int64_t v) {
  const PNodeIntConstantPattern c(v);
  return POrPattern(nodeOf({kind::kGeq, kind::kDoubleGeq}, x, c), nodeOf({kind::kLeq, kind::kDoubleLeq}, c, x));
}

POrPattern aboveConstant(const PAndPattern& x, std::int64_t v) {
  const PNodeIntConstantPattern c(v);
  return POrPattern(nodeOf({kind::kGt, kind::kDoubleGt}, x, c), nodeOf({kind::kLt, kind::kDoubleLt}, c, x));
}

POrPattern atMostConstant(const PAndPattern& x, std::int64_t v) {
  const PNodeIntConstantPattern c(v);
  return POrPattern(nodeOf({kind::kLeq, kind::kDoubleLeq}, x, c), nodeOf({kind::kGeq, kind::kDoubleGeq}, c, x));
}

// For v = 1 this takes x < 1 and 1 > x, but not x <= 0, which is atMostConstant with v = 0.
POrPattern belowConstant(const PAndPattern& x, std::int64_t v) {
  const PNodeIntConstantPattern c(v);
  return POrPattern(nodeOf({kind::kLt, kind::kDoubleLt}, x, c), nodeOf({kind::kGt, kind::kDoubleGt}, c, x));
}

std::optional<DoubleInterval> collectionSizeRange(PNode collection) {
  const PDomain* d = collection.domain();
  // The kind test must come before the cast below, which is unchecked and valid only for a
  // collection domain.
  if (d == nullptr || !isCollectionDomainKind(d->kind())) return std::nullopt;
  return static_cast<const CollectionDomain*>(d)->count();
}

Int64Interval intBounds(PNode node) { return toIntInterval(node.getBounds()); }

bool isIntConstant(PNode node) {
  return node.type() == kind::kConstant && node.subValueType() != subvalue::kFloat;
}

}  // namespace scheduling_patterns
}  // namespace vorlan
