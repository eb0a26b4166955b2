/*
 * Recognises sums that add up the usage of running tasks, and turns the captured accesses into
 * task spans and capacity steps. The pattern puts its parts in fixed capture slots; index operands
 * are then checked with usageIndexOperandsResolvable before readTaskSpans unrolls the accesses
 * into nodes and durations. On the capacity side, evaluateCapacityArray reads one value per time
 * and capacityStepsOf merges equal neighbours into steps. Nothing is shared between calls, and
 * failure is reported as false or nullopt.
 */
#include "presolve/scheduling/SchedulingResourceChecks.h"

#include <limits>

#include "core/NumericHelpers.h"

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/linearization/IndexExpressions.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"
#include "presolve/scheduling/SchedulingPatterns.h"

namespace vorlan {
namespace resource_checks_detail {

// The sign is tested before the cast, which would turn -1 into a huge unsigned number. An index
// equal to size is refused, so an empty array has no valid index.
bool indexBelow(std::int64_t k, std::uint64_t size) { return k >= 0 && static_cast<std::uint64_t>(k) < size; }

// The capacity access at time v: the walk from the array through the index
// operands, `position` being the operand that takes the time.
std::optional<std::int64_t> capacityAt(PNode capacity, std::uint32_t position, PNode time, std::int64_t v,
                                       PNode collection) {
  // Needs at least one index operand and a position between 1 and last; evaluateCapacityArray
  // checks both before calling.
  const std::uint32_t last = capacity.operandCount() - 1;
  PNode node = capacity.operand(0);
  // Moves node one level down. On failure node stays where it was and the caller gives up.
  const auto descend = [&](std::int64_t k) {
    if (!indexBelow(k, node.operandCount())) return false;
    node = node.operand(static_cast<std::uint32_t>(k));
    return true;
  };
  for (std::uint32_t j = 1; j < position; ++j) {
    const std::optional<std::int64_t> k = indexValueAt(capacity.operand(j), collection, time, v);
    if (!k || !descend(*k)) return std::nullopt;
  }
  // The last index is kept back rather than descended, because the innermost array may hold plain
  // integers instead of operand nodes. For at(A, i, t) the walk enters row i and final is v; for
  // at(A, t, i) it enters row v and final is the value of i.
  std::int64_t final = v;
  if (position != last) {
    if (!descend(v)) return std::nullopt;
    for (std::uint32_t j = position + 1; j < last; ++j) {
      const std::optional<std::int64_t> k = indexValueAt(capacity.operand(j), collection, time, v);
      if (!k || !descend(*k)) return std::nullopt;
    }
    const std::optional<std::int64_t> k = indexValueAt(capacity.operand(last), collection, time, v);
    if (!k) return std::nullopt;
    final = *k;
  }
  // A constant array gives its integer directly; otherwise the element is a node whose value
  // indexValue has to determine.
  if (isConstantIntArray(node)) {
    if (!indexBelow(final, node.nbValues())) return std::nullopt;
    return node.intValueAt(static_cast<std::uint64_t>(final));
  }
  if (!indexBelow(final, node.operandCount())) return std::nullopt;
  return indexValue(node.operand(static_cast<std::uint32_t>(final)), collection);
}

}  // namespace resource_checks_detail

// The operands are ordered, so the second alternative lists b first: x <= t is also found as t >=
// x.
POrPattern notAbovePattern(const PPatternPtr& a, const PPatternPtr& b) {
  return POrPattern(PAndPattern(PTypePattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(std::vector<PPatternPtr>{a, b})),
                    PAndPattern(PTypePattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(std::vector<PPatternPtr>{b, a})));
}

POrPattern belowPattern(const PPatternPtr& a, const PPatternPtr& b) {
  return POrPattern(PAndPattern(PTypePattern({kind::kLt, kind::kDoubleLt}), PChildrenPattern(std::vector<PPatternPtr>{a, b})),
                    PAndPattern(PTypePattern({kind::kGt, kind::kDoubleGt}), PChildrenPattern(std::vector<PPatternPtr>{b, a})));
}

// Built from the inside out: accesses, comparisons, the running test, the optional product, then
// the function and the sum. Slots that the matching alternative does not use stay empty, and
// callers rely on that: an empty weight means no demand array, an empty product means a factor of
// 1.
PAndPattern taskUsageSumPattern(const PAndPattern& timeTerm, std::uint32_t maxCollectionSize) {
  namespace sp = scheduling_patterns;
  namespace us = usage_slots;
  const PAndPattern collection(
      sp::kinds({kind::kList, kind::kSet}),
      PLambdaPatternWithoutMatcher([maxCollectionSize](PNode n) { return isSmallCollection(n, maxCollectionSize); }),
      PSubMatchFilter(us::kCollection));
  const PPatternPtr t = copyPattern(sp::captured(timeTerm, us::kTime));
  const PAndPattern arg = sp::captured(sp::integerKinds({kind::kFunArg}), us::kArgument);
  const PPatternPtr family = copyPattern(sp::captured(sp::kinds({kind::kCollectionFamily}), us::kFamily));
  const PPatternPtr free = copyPattern(freeIndexTermPattern(family));
  const PPatternPtr argument = copyPattern(arg);
  const PPatternPtr x = copyPattern(
      sp::captured(IndexedAccessPattern(copyPattern(indexDecisionPattern()), free, {argument}), us::kStart));
  const PPatternPtr y = copyPattern(
      sp::captured(IndexedAccessPattern(copyPattern(indexTermPattern(family)), free, {argument}), us::kEnd));
  const PAndPattern d = sp::captured(
      IndexedAccessPattern(nullptr, free, {argument}, copyPattern(sp::integerKinds({kind::kConstArray, kind::kCompactArray}))),
      us::kWeight);
  const POrPattern le = notAbovePattern(x, t);
  // The whole comparison node is captured, not just its operands, because readTaskSpans needs its
  // kind to tell t < end from t <= end.
  const PAndPattern cy = sp::captured(POrPattern(belowPattern(t, y), notAbovePattern(t, y)), us::kEndComparison);
  const PAndPattern runAnd(sp::kinds({kind::kAnd}), PUnorderedChildrenPattern(le, cy));
  const PAndPattern runProduct(sp::kinds({kind::kProduct}), PUnorderedChildrenPattern(le, cy));
  const POrPattern run(runAnd, runProduct);
  // Four product shapes are accepted: the two comparisons alone, a single running test, a weight
  // with a running test, and a weight with both comparisons flattened into one product. Slot 7
  // gets the product node, from which a constant factor can be read.
  const PAndPattern usage = sp::captured(
      POrPattern(runProduct, sp::node(kind::kProduct, run),
                 PAndPattern(sp::kinds({kind::kProduct}), PUnorderedChildrenPattern(d, run)),
                 PAndPattern(sp::kinds({kind::kProduct}), PUnorderedChildrenPattern(d, le, cy))),
      us::kProduct);
  // The plain conjunction stands outside the usage capture, so slot 7 stays empty for it.
  const PAndPattern fn(sp::integerKinds({kind::kFunction}), PChildrenPattern(arg, POrPattern(usage, runAnd)));
  return sp::captured(
      PAndPattern(PTypeAndSubValueTypePattern({typeKeyOf(kind::kFunSum, subvalue::kInt)}), PChildrenPattern(collection, fn)),
      us::kSum);
}

std::optional<std::vector<std::int64_t>> evaluateCapacityArray(PNode capacity, PNode time, std::int64_t a,
                                                               std::int64_t b, std::int64_t offset,
                                                               PNode collection) {
  // Operand 0 is the array, so fewer than two operands means there is no index to take the time.
  if (capacity.isEmpty() || capacity.operandCount() < 2) return std::nullopt;
  std::uint32_t position = 0;
  // Position 0 can serve as "not found" because it belongs to the array. The loop stops at the
  // first operand equal to time.
  for (std::uint32_t j = 1; j < capacity.operandCount() && position == 0; ++j)
    if (capacity.operand(j) == time) position = j;
  if (position == 0) return std::nullopt;
  std::vector<std::int64_t> values;
  // Every time is an index of the array, so the walk ends at the first time
  // past the array's end: the loop is bounded by the array's length.
  for (std::int64_t v = a; v < b; ++v) {
    const std::optional<std::int64_t> value = resource_checks_detail::capacityAt(capacity, position, time, v, collection);
    // A value below offset would become a negative capacity once lowered: value 2 with offset 3
    // gives -1. An empty range, a >= b, never gets here and yields an empty vector, not nullopt.
    if (!value || *value < offset) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// With a = 10, b = 13, values 5, 5, 3 and offset 1 the steps are (10, 4), (12, 2) and (13,
// INT64_MAX).
std::vector<std::pair<std::int64_t, std::int64_t>> capacityStepsOf(std::int64_t a, std::int64_t b,
                                                                   const std::vector<std::int64_t>& values,
                                                                   std::int64_t offset) {
  std::vector<std::pair<std::int64_t, std::int64_t>> steps;
  for (std::size_t k = 0; k < values.size(); ++k) {
    const std::int64_t c = subIntValues(values[k], offset);
    if (steps.empty() || steps.back().second != c) steps.emplace_back(a + std::int64_t(k), c);
  }
  // Added without comparing to the last step, so the list is never empty, even without values.
  steps.emplace_back(b, std::numeric_limits<std::int64_t>::max());
  return steps;
}

bool isStrictOrderKind(NodeKind k) {
  return k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
}

bool isIntegerAccess(PNode n) {
  return !n.isEmpty() && n.type() == kind::kAt && n.subValueType() != subvalue::kFloat;
}

bool usageIndexOperandsResolvable(PNode startAccess, PNode endAccess, PNode collection, PNode argument,
                                  std::uint32_t domainSize) {
  const auto resolvable = [&](PNode access) {
    // Operand 0 is the array itself, so the index operands start at 1.
    for (std::uint32_t j = 1; j < access.operandCount(); ++j) {
      const PNode x = access.operand(j);
      if (!(x == argument) && !isResolvableIndex(x, collection, argument, domainSize)) return false;
    }
    return true;
  };
  if (!resolvable(startAccess)) return false;
  // An end that is no integer access passes here unchecked; readTaskSpans is what refuses it.
  return !isIntegerAccess(endAccess) || resolvable(endAccess);
}

// starts and ends are replaced, but durations is appended to, so the caller must pass it empty to
// keep the three aligned by element.
bool readTaskSpans(PNode startAccess, PNode endAccess, PNode endComparison, PNode collection, PNode argument,
                   std::int64_t n, std::vector<PNode>& starts, std::vector<PNode>& ends,
                   std::vector<std::int64_t>& durations) {
  if (!isIntegerAccess(endAccess)) return false;
  std::optional<std::vector<PNode>> endNodes = unrollElementNodes(endAccess, collection, argument, n, false);
  if (!endNodes) return false;
  std::optional<std::vector<PNode>> startNodes = unrollElementNodes(startAccess, collection, argument, n, true);
  if (!startNodes) return false;
  ends = std::move(*endNodes);
  starts = std::move(*startNodes);
  // All ends are checked against their starts before the first duration is computed.
  for (std::int64_t k = 0; k < n; ++k)
    if (!endNotBeforeStart(ends[std::size_t(k)], starts[std::size_t(k)])) return false;
  // With start 4 and end 9, t < 9 covers times 4 to 8, a duration of 5, while t <= 9 also covers 9
  // and gives 6.
  const std::int64_t offset = isStrictOrderKind(endComparison.type()) ? 0 : 1;
  for (std::int64_t k = 0; k < n; ++k) {
    const std::optional<std::int64_t> d = endMinusStart(ends[std::size_t(k)], starts[std::size_t(k)], collection);
    // Infinite and undefined differences are refused before the addition, so that neither is taken
    // for a real length.
    if (!d || *d == kIntPlusInfinity || *d == kIntUndefined) return false;
    const std::int64_t duration = addInt64Saturated(*d, offset);
    if (duration < 0) return false;
    durations.push_back(duration);
  }
  return true;
}

}  // namespace vorlan
