/*
 * Folds a run-length encoded array over an interval's positions without visiting single elements.
 * Ordinary evaluation goes through computeTValue and compiled evaluation through
 * compactAggregateStep; both reject NaN bounds and then call the same evaluator, so the two paths
 * agree. The evaluator settles absent or empty windows, resolves the selector to an array, and
 * hands integer bounds to the window queries. The violation methods reuse those queries to count
 * offending elements, and fall back to the scalar violation when counting does not apply. Nothing
 * is cached here: each result is recomputed from the run table and the children's current values.
 */
#include "localsearch/kernel/arrays/NodeCompactArrayAggregate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/Errors.h"
#include "core/NumericConstants.h"
#include "core/NumericHelpers.h"
#include "localsearch/kernel/scalar/ChildChecks.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/evaluation/EvaluationFrame.h"
#include "localsearch/kernel/intervals/NodeInterval.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/kernel/dag/NodeVisitor.h"
#include "localsearch/kernel/functions/SubDagFunction.h"
#include "localsearch/kernel/functions/SubDagFunctionCompiler.h"
#include "model/NodeKinds.h"

namespace vorlan {

// Named apart: unity builds batch this file with others.
namespace compact_window_detail {

using numeric_constants::kNaN;
constexpr double kInf = std::numeric_limits<double>::infinity();

using Run = NodeCompactArrayStructure::Run;

// The last entry of the run table is a closing pair: its start is the array length and it holds no
// elements. An empty table means length 0.
std::int64_t lengthOf(const NodeCompactArrayStructure& a) noexcept { return a.runs.empty() ? 0 : a.runs.back().start; }

// The index of the last run starting at or before p (p within the array).
std::size_t runAt(const NodeCompactArrayStructure& a, std::int64_t p) noexcept {
  // upper_bound finds the first run starting after p, so the run before it contains p. With starts
  // 0, 3, 7 and p = 5 it stops at 7, and the result is index 1.
  const auto it = std::upper_bound(a.runs.begin(), a.runs.end(), p,
                                   [](std::int64_t x, const Run& r) { return x < r.start; });
  return it == a.runs.begin() ? 0 : static_cast<std::size_t>(it - a.runs.begin()) - 1;
}

// The sum of the elements before p, 0 <= p <= length.
double prefixAt(const NodeCompactArrayStructure& a, std::int64_t p) noexcept {
  // Needs a non-empty run table. With runs 2 from 0 and 5 from 3, closing at 7, the prefix sums
  // are 0, 6, 26, and p = 5 gives 6 + 2 * 5 = 16.
  const std::size_t k = runAt(a, p);
  // At a run's start the stored sum is exact. This also covers p = length, where the closing pair
  // is found and its value must not be used.
  if (a.runs[k].start == p) return a.prefixSums[k];
  return a.prefixSums[k] + static_cast<double>(p - a.runs[k].start) * a.runs[k].value;
}

// Both bounds may equal the length, since the end is exclusive. Reversed bounds pass this test;
// callers treat them as an empty window.
bool insideArray(const NodeCompactArrayStructure& a, std::int64_t start, std::int64_t end) noexcept {
  if (start == kIntUndefined || end == kIntUndefined) return false;
  const std::int64_t length = lengthOf(a);
  return start >= 0 && start <= length && end >= 0 && end <= length;
}

// Starts from the fold's neutral infinity, which is returned unchanged when no element takes part.
template <bool IsMin>
double windowExtreme(const NodeCompactArrayStructure& a, std::int64_t start, std::int64_t end) noexcept {
  if (!insideArray(a, start, end)) return kNaN;
  double m = IsMin ? kInf : -kInf;
  if (a.runs.size() < 2 || end <= start) return m;
  const double overall = IsMin ? a.range.lo : a.range.hi;
  const std::size_t last = a.runs.size() - 1;  // the closing pair
  // The first run may begin before the window and the last may reach past it; only their values
  // matter, not how many elements overlap. The closing pair is excluded.
  for (std::size_t k = runAt(a, start); k < last && a.runs[k].start < end; ++k) {
    const double v = a.runs[k].value;
    if (IsMin ? v < m : v > m) m = v;
    // No later run can improve on the extreme of the whole array.
    if (m == overall) break;
  }
  return m;
}

// The designated array, or null for an invalid selector.
const NodeCompactArrayStructure* selectedArray(const KernelDag& kernel, NodeIndex node, double selector) noexcept {
  // The range is tested in floating point before the cast to unsigned, which would be undefined
  // for a negative or huge selector. A fractional selector is truncated: with 4 children, 1.7
  // passes as 3.7 < 4 and reads child 3.
  if (std::isnan(selector) || !(selector >= 0) || !(selector + 2 < static_cast<double>(kernel.nbChildren(node)))) {
    return nullptr;
  }
  const NodeIndex child = kernel.child(node, static_cast<std::uint32_t>(std::trunc(selector)) + 2);
  return dynamic_cast<const NodeCompactArrayStructure*>(kernel.structure(child));
}

// The value of min (IsMin) or max over a present window; NaN otherwise.
template <bool IsMin>
double extremeValue(const KernelDag& kernel, NodeIndex node, double start, double end, bool present,
                    double selector) noexcept {
  const NodeCompactArrayStructure* a = selectedArray(kernel, node, selector);
  if (a == nullptr || !present) return kNaN;
  const double m = windowExtreme<IsMin>(*a, toInt64Saturated(start), toInt64Saturated(end));
  // An infinity means no element entered the fold, so the value is undefined.
  return std::isinf(m) ? kNaN : m;
}

// Slots: child #0's interval, the selector, the node's cell.
template <class E>
void compactAggregateStep(EvaluationFrame& frame, NodeIndex node, ValueSlot* slots) {
  const IntervalCell c = tentativeIntervalOf(slots[0].collection());
  double& out = slots[2].scalarCell();
  if (std::isnan(c.start) || std::isnan(c.end)) {
    out = kNaN;
    return;
  }
  out = E::evaluate(*frame.model, node, c.start, c.end, c.present, slots[1].scalar());
}

}  // namespace compact_window_detail

double compactWindowSum(const NodeCompactArrayStructure& array, std::int64_t start, std::int64_t end) noexcept {
  if (!compact_window_detail::insideArray(array, start, end)) return numeric_constants::kNaN;
  // This return must precede the prefix lookups: an empty array accepts the window [0, 0), but has
  // no run for prefixAt to read.
  if (end <= start) return 0;
  // With the runs 2, 2, 2, 5, 5, 5, 5, the window [2, 5) gives 16 - 4 = 12.
  return compact_window_detail::prefixAt(array, end) - compact_window_detail::prefixAt(array, start);
}

double compactWindowMin(const NodeCompactArrayStructure& array, std::int64_t start, std::int64_t end) noexcept {
  return compact_window_detail::windowExtreme<true>(array, start, end);
}

double compactWindowMax(const NodeCompactArrayStructure& array, std::int64_t start, std::int64_t end) noexcept {
  return compact_window_detail::windowExtreme<false>(array, start, end);
}

double CompactArraySumEvaluator::evaluate(const KernelDag& kernel, NodeIndex node, double start, double end,
                                          bool present, double selector) noexcept {
  // Tested before the selector, so an absent or empty window gives 0 even when the selector is
  // invalid.
  if (!present || start >= end) return 0;
  const NodeCompactArrayStructure* a = compact_window_detail::selectedArray(kernel, node, selector);
  if (a == nullptr) return numeric_constants::kNaN;
  return compactWindowSum(*a, toInt64Saturated(start), toInt64Saturated(end));
}

double CompactArrayMinEvaluator::evaluate(const KernelDag& kernel, NodeIndex node, double start, double end,
                                          bool present, double selector) noexcept {
  return compact_window_detail::extremeValue<true>(kernel, node, start, end, present, selector);
}

double CompactArrayMaxEvaluator::evaluate(const KernelDag& kernel, NodeIndex node, double start, double end,
                                          bool present, double selector) noexcept {
  return compact_window_detail::extremeValue<false>(kernel, node, start, end, present, selector);
}

double CompactArrayAndEvaluator::evaluate(const KernelDag& kernel, NodeIndex node, double start, double end,
                                          bool present, double selector) noexcept {
  // An empty conjunction holds; without this return the minimum would make it NaN.
  if (!present || start >= end) return 1;
  return compact_window_detail::extremeValue<true>(kernel, node, start, end, present, selector);
}

double CompactArrayOrEvaluator::evaluate(const KernelDag& kernel, NodeIndex node, double start, double end,
                                         bool present, double selector) noexcept {
  // An empty disjunction fails; without this return the maximum would make it NaN.
  if (!present || start >= end) return 0;
  return compact_window_detail::extremeValue<false>(kernel, node, start, end, present, selector);
}

template <class E>
void NodeCompactArrayAggregate<E>::checkChildren(const Dag& dag, NodeIndex node) const {
  const KernelDag& k = dag.kernel();
  const std::uint32_t n = k.nbChildren(node);
  if (n < 3) throw KernelError("Node " + k.describeNode(node) + " must have at least 3 children.");
  if (k.valueClass[k.child(node, 0)] != static_cast<std::uint8_t>(NodeValueType::Interval)) {
    throwChildError(k, node, "Child #1 of ", " must be an interval.");
  }
  if (!isIntegerScalar(k, k.child(node, 1))) throwChildError(k, node, "Child #2 of ", " must have an integer domain.");
  const auto childError = [&](std::uint32_t p, const char* ending) {
    throw KernelError("Child #" + std::to_string(p + 1) + " of " + k.describeNode(node) + ending);
  };
  for (std::uint32_t p = 2; p < n; ++p) {
    const NodeIndex c = k.child(node, p);
    if (k.kind[c] != kind::kCompactArray) childError(p, " must be a compact array.");
    if (k.valueType[c] > KernelDag::kIntegerType) childError(p, " must be a compact array with int values");
  }
  // A second pass, so that a wrong kind or a non-integer array at any position is reported before
  // a non-boolean one.
  if constexpr (E::kLogical) {
    for (std::uint32_t p = 2; p < n; ++p) {
      if (k.valueType[k.child(node, p)] != KernelDag::kBooleanType) {
        childError(p, " must be a compact array with boolean values");
      }
    }
  }
}

template <class E>
double NodeCompactArrayAggregate<E>::computeTValue(Dag& dag, NodeIndex node) {
  const KernelDag& k = dag.kernel();
  const IntervalCell c = tentativeIntervalOf(collectionViewOf(dag, k.child(node, 0)));
  // The evaluators compare the bounds directly, and a NaN would slip through tests such as start
  // >= end.
  if (std::isnan(c.start) || std::isnan(c.end)) return numeric_constants::kNaN;
  return E::evaluate(k, node, c.start, c.end, c.present, dag.tValue(k.child(node, 1)));
}

namespace compact_window_detail {

// The violation of a logical aggregate under the counting rule, or -1
// when the rule does not apply.
template <class E>
double countedViolation(const Dag& dag, NodeIndex node, bool tentative) {
  const KernelDag& k = dag.kernel();
  const NodeIndex selector = k.child(node, 1);
  // The selector must be constant because its committed value is read below for both the tentative
  // and the committed violation.
  if (k.kind[selector] != kind::kConstant || k.isFailable(node)) return -1;
  if (E::kIsAnd ? k.minBound[node] != 1 : k.maxBound[node] != 0) return -1;
  const CollectionDataBase* view = collectionViewOf(dag, k.child(node, 0));
  const IntervalCell c = tentative ? tentativeIntervalOf(view) : committedIntervalOf(view);
  const double v = tentative ? dag.tValue(node) : dag.value(node);
  // An undefined bound or value leaves nothing to count, so it weighs as one violation.
  if (std::isnan(c.start) || std::isnan(c.end) || std::isnan(v)) return 1;
  // Absent and empty windows end here, as their value already satisfies the constraint. What
  // remains is a present, non-empty window.
  if (v == (E::kIsAnd ? 1 : 0)) return 0;
  const NodeCompactArrayStructure* a = selectedArray(k, node, dag.value(selector));
  if (a == nullptr) return 1;
  const double sum = compactWindowSum(*a, toInt64Saturated(c.start), toInt64Saturated(c.end));
  if (std::isnan(sum)) return 1;
  // Elements are boolean, as checkChildren requires, so the sum counts the ones. For a conjunction
  // over [2, 6) with sum 3, the violation is 4 - 3 = 1; a disjunction over the same window gives
  // 3.
  return E::kIsAnd ? (c.end - c.start) - sum : sum;
}

}  // namespace compact_window_detail

template <class E>
double NodeCompactArrayAggregate<E>::intViolation(const Dag& dag, NodeIndex node) const {
  // The constexpr test is required: the non-logical evaluators have no kIsAnd, so countedViolation
  // would not compile for them.
  if constexpr (E::kLogical) {
    const double v = compact_window_detail::countedViolation<E>(dag, node, false);
    if (v >= 0) return v;
  }
  return NodeValue<long long>::intViolation(dag, node);
}

template <class E>
double NodeCompactArrayAggregate<E>::intTentativeViolation(const Dag& dag, NodeIndex node) const {
  if constexpr (E::kLogical) {
    const double v = compact_window_detail::countedViolation<E>(dag, node, true);
    // Counts are never negative, so -1 is free to signal that the scalar rule applies.
    if (v >= 0) return v;
  }
  return NodeValue<long long>::intTentativeViolation(dag, node);
}

template <class E>
void NodeCompactArrayAggregate<E>::accept(NodeVisitor& visitor, NodeIndex node) {
  visitor.visit(*this, node);
}

template <class E>
void NodeCompactArrayAggregate<E>::registerInSubDag(const KernelDag& kernel, NodeIndex node,
                                                    SubDagFunctionCompiler& compiler) {
  compiler.beginStep(node, compact_window_detail::compactAggregateStep<E>);
  compiler.registerNode(kernel.child(node, 0));
  compiler.registerNode(kernel.child(node, 1));
  compiler.registerScalarOutput(node);
}

// The member templates are defined only in this source, and the header declares these
// instantiations extern. A new evaluator needs an entry in both places to link.
template class NodeCompactArrayAggregate<CompactArraySumEvaluator>;
template class NodeCompactArrayAggregate<CompactArrayMinEvaluator>;
template class NodeCompactArrayAggregate<CompactArrayMaxEvaluator>;
template class NodeCompactArrayAggregate<CompactArrayAndEvaluator>;
template class NodeCompactArrayAggregate<CompactArrayOrEvaluator>;

}  // namespace vorlan
