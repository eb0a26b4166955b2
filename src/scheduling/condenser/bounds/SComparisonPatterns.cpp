/*
 * Tests and readers that turn matched comparisons into integer bounds. A rule's captures go
 * through matchedComparisonKind to name the comparison, and boundsFromMatchedComparison takes such
 * a kind and moves the constants of both sides into one offset added to the term's value at each
 * index. The small tests in comparison_patterns back the leaf patterns built at the end, and two
 * of them read a constant captured earlier in slot 1, so that capture must come first. Collection
 * families are judged separately, from their occurrence range or that of a family covering them.
 */
#include "scheduling/condenser/bounds/SComparisonPatterns.h"

#include <algorithm>
#include <span>

#include "core/NumericHelpers.h"
#include "presolve/Interval.h"
#include "presolve/domains/CollectionFamilyDomain.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/TableMatchers.h"

namespace vorlan {

namespace comparison_patterns {

bool isIntSumNode(PNode n) noexcept {
  // Tested before type() is read, because foldedConstantOf promises 0 for an empty reference.
  if (n.isEmpty()) return false;
  const NodeKind k = n.type();
  if (k != kind::kSum && k != kind::kScalarSum) return false;
  return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt;
}

// The folded constant of an integer sum or scalar sum; 0 for any other node
// and for the empty reference.
std::int64_t foldedConstantOf(PNode n) noexcept { return isIntSumNode(n) ? toInt64Saturated(n.value()) : 0; }

// Strict and double kinds count as well. An equality is in neither family, which is how
// boundsFromMatchedComparison comes to fix both ends for it.
bool isGeqFamily(std::uint8_t k) noexcept {
  return k == kind::kGeq || k == kind::kGt || k == kind::kDoubleGeq || k == kind::kDoubleGt;
}
bool isLeqFamily(std::uint8_t k) noexcept {
  return k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
}
bool isStrictComparison(std::uint8_t k) noexcept {
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

// The constant of slot 1 plus the folded constant of the tested node, exact;
// false when either is undefined or the sum leaves int64.
bool offsetSum(const PNode& node, const PMatcherContext& context, std::int64_t& sum) noexcept {
  // The size is checked first, so slot 1 is not queried in a capture table too short to have it.
  if (context.captures.size() < 2 || !context.isBound(1)) return false;
  const std::int64_t c1 = toInt64Saturated(context.capture(1).value());
  const std::int64_t c0 = foldedConstantOf(node);
  if (c1 == kIntUndefined || c0 == kIntUndefined) return false;
  return !__builtin_add_overflow(c1, c0, &sum);
}

// With 3 captured in slot 1, a tested sum x - 2 gives 3 + (-2) = 1 and matches; x - 3 gives 0 and
// matches offsetIsZero instead.
bool offsetIsOne(const PNode& node, const PMatcherContext& context) {
  std::int64_t sum = 0;
  return offsetSum(node, context, sum) && sum == 1;
}

bool offsetIsZero(const PNode& node, const PMatcherContext& context) {
  std::int64_t sum = 0;
  return offsetSum(node, context, sum) && sum == 0;
}

bool neverMatches(const PNode&, const PMatcherContext&) { return false; }

bool hasNonNegativeBounds(const PNode& node) {
  const DoubleInterval b = node.getBounds();
  // Written as a negation so that a NaN end, for which the comparison is false, counts as an empty
  // range too.
  if (!(b.hi >= b.lo)) return true;
  return b.lo >= 0;
}

// The global occurrence range of a family node; empty when it has no family
// domain.
DoubleInterval globalOccurrenceOf(PNode n) {
  const auto* domain = dynamic_cast<const CollectionFamilyDomain*>(n.domain());
  return domain == nullptr ? DoubleInterval::empty() : domain->globalOccurrence();
}

// The first test rejects an empty range, so a node without a family domain is not taken for
// single-occurrence. [0, 1] passes, [0, 2] does not.
bool atMostOnce(DoubleInterval g) noexcept { return g.hi >= g.lo && g.hi <= 1; }

}  // namespace comparison_patterns

std::uint8_t matchedComparisonKind(const PMatcherContext& match) noexcept {
  if (match.isBound(kComparisonLtSlot)) return kind::kLt;
  if (match.isBound(kComparisonLeqSlot)) return kind::kLeq;
  if (match.isBound(kComparisonGeqSlot)) return kind::kGeq;
  if (match.isBound(kComparisonGtSlot)) return kind::kGt;
  return kind::kEq;
}

bool boundsFromMatchedComparison(PNode first, PNode second, std::uint8_t comparisonKind, PNode node, PNode term,
                                 PNode index, std::int64_t count, std::vector<std::int64_t>& lower,
                                 std::vector<std::int64_t>& upper) {
  using namespace comparison_patterns;
  if (term.isEmpty()) {
    if (node.isEmpty()) return false;
    DoubleInterval b = node.getBounds();
    if (b.hi < b.lo) b = DoubleInterval::empty();
    const Int64Interval r = toIntInterval(b);
    // Fills the whole vectors; count is not consulted without a term.
    std::fill(lower.begin(), lower.end(), r.lo);
    std::fill(upper.begin(), upper.end(), r.hi);
    return true;
  }
  if (count < 0 || lower.size() < static_cast<std::size_t>(count) || upper.size() < static_cast<std::size_t>(count))
    return false;
  const bool geqFamily = isGeqFamily(comparisonKind);
  const bool leqFamily = isLeqFamily(comparisonKind);
  const std::int64_t cFirst = foldedConstantOf(first);
  const std::int64_t cSecond = foldedConstantOf(second);
  if (cFirst == kIntUndefined || cSecond == kIntUndefined) return false;
  // For x + 2 < a[i] + 5, e is 5 - 2 = 3, then 2 because the comparison is strict. Where a[i] is
  // 10 the upper bound is 12, and indeed 12 + 2 < 15 while 13 + 2 is not.
  std::int64_t e = saturatingSub(cSecond, cFirst);
  // On integers x > y is x >= y + 1 and x < y is x <= y - 1.
  if (isStrictComparison(comparisonKind)) e = saturatingAdd(e, geqFamily ? 1 : -1);
  if (e == kIntUndefined) return false;

  SumTermsMatch<std::int64_t> match(term, {index}, &intConstantValue);
  const TermRange range{index, 0, count};
  std::vector<std::int64_t> values;
  if (!match.match(std::span<const TermRange>(&range, 1), false, values) ||
      values.size() != static_cast<std::size_t>(count))
    return false;
  // Built aside so that an undefined bound met halfway leaves the caller's vectors untouched.
  std::vector<std::int64_t> lo(values.size());
  std::vector<std::int64_t> hi(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::int64_t bound = saturatingAdd(values[i], e);
    if (bound == kIntUndefined) return false;
    lo[i] = leqFamily ? -kIntPlusInfinity : bound;
    hi[i] = geqFamily ? kIntPlusInfinity : bound;
  }
  // Only the first count entries are written; longer outputs keep their tail.
  std::copy(lo.begin(), lo.end(), lower.begin());
  std::copy(hi.begin(), hi.end(), upper.begin());
  return true;
}

void collectFamilyMembers(PNode node, std::set<std::uint32_t>& members) {
  if (node.type() == kind::kList || node.type() == kind::kSet) {
    members.insert(node.index);
    return;
  }
  for (std::uint32_t i = 0; i < node.operandCount(); ++i) members.insert(node.operand(i).index);
}

// A family covering this one must contain its first collection, so looking at that collection's
// parents is enough. A covering family may hold more: if values occur at most once over A, B and
// C, they do so over A and B.
bool isSingleOccurrenceFamily(PNode node) {
  using namespace comparison_patterns;
  if (node.isEmpty()) return false;
  if (atMostOnce(globalOccurrenceOf(node))) return true;
  // Without operands there is no first collection to start from.
  if (node.operandCount() == 0) return false;
  const PNode first = node.operand(0);
  for (const PNode parent : first.parents()) {
    if (parent == node || parent.type() != kind::kCollectionFamily) continue;
    if (!atMostOnce(globalOccurrenceOf(parent))) continue;
    std::set<std::uint32_t> members;
    collectFamilyMembers(parent, members);
    bool covered = true;
    for (std::uint32_t i = 0; i < node.operandCount() && covered; ++i)
      covered = members.count(node.operand(i).index) > 0;
    if (covered) return true;
  }
  return false;
}

OffsetTestPattern offsetIsOnePattern() { return OffsetTestPattern(&comparison_patterns::offsetIsOne); }

OffsetTestPattern offsetIsZeroPattern() { return OffsetTestPattern(&comparison_patterns::offsetIsZero); }

NeverMatchingPattern neverMatchingPattern() { return NeverMatchingPattern(&comparison_patterns::neverMatches); }

NonNegativePattern nonNegativePattern() { return NonNegativePattern(&comparison_patterns::hasNonNegativeBounds); }

// An array whose range is empty matches too, as nonNegativePattern accepts empty ranges.
PAndPattern nonNegativeCompactArrayPattern() { return PAndPattern(typeIntCompactArray, nonNegativePattern()); }

}  // namespace vorlan
