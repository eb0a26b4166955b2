// Overlap lengths: count(interval_intersection(A, B)) over two intervals,
// or over an interval and a constant range, becomes the engine's overlap
// expression, 0 when an interval is absent.
#include "scheduling/condenser/precedences/SOverlaps.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace overlaps_detail {

// Replaces the count of an intersection of two interval-valued operands with an engine overlap.
// detectOverlaps picks roots with isOverlapRoot, uses windowOf to tell a constant range from an
// interval variable, and stores a CPNodeOverlapExpr in cpNodes before marking the root condensed.
// Later, build fetches the engine intervals by the stored numbers and records the result as the
// translation of the count node.
bool isFixed(PNode n) { return n.lower() == n.upper(); }

// The constant window of range(a, b) with fixed ends, (1, -1) when b < a.
std::optional<std::pair<std::int64_t, std::int64_t>> windowOf(PNode x) {
  if (x.type() != kind::kRange || x.operandCount() != 2) return std::nullopt;
  // A range with an end that is not fixed is no window; detectOverlaps then handles it as an
  // interval variable.
  if (!isFixed(x.operand(0)) || !isFixed(x.operand(1))) return std::nullopt;
  const std::int64_t a = toInt64Saturated(x.operand(0).lower());
  const std::int64_t b = toInt64Saturated(x.operand(1).lower());
  // Reversed ends share one pair: range(5, 2) gives (1, -1), while range(3, 3) stays (3, 3).
  if (b < a) return std::make_pair(std::int64_t{1}, std::int64_t{-1});
  return std::make_pair(a, b);
}

bool isOverlapRoot(PNode n) {
  if (n.type() != kind::kCount || n.operandCount() != 1) return false;
  const PNode i = n.operand(0);
  if (i.type() != kind::kIntervalIntersection || i.operandCount() != 2) return false;
  return nodeValueTypeOf(i.operand(0).type()) == NodeValueType::Interval &&
         nodeValueTypeOf(i.operand(1).type()) == NodeValueType::Interval;
}

}  // namespace overlaps_detail

void SCondenser::detectOverlaps() {
  using namespace overlaps_detail;
  if (dag_ == nullptr) return;
  PMatcher matcher(*dag_, typeCounts_);
  const PAndPattern rule(kindPattern({kind::kCount}), PLambdaPatternWithoutMatcher([this](const PNode& n) {
                           return isOverlapRoot(n) && !isCondensed(n);
                         }));
  matcher.addRule(rule, [this](const PMatcherContext& context) {
    const PNode root = context.root;
    const PNode a = root.operand(0).operand(0);
    const PNode b = root.operand(0).operand(1);
    const auto wa = windowOf(a);
    const auto wb = windowOf(b);
    // Two constant windows leave no interval variable for the node's first operand, so the root
    // stays uncondensed.
    if (wa && wb) return;
    std::unique_ptr<CPNodeOverlapExpr> node;
    if (wa || wb) {
      const PNode x = wa ? b : a;
      const auto w = wa ? *wa : *wb;
      node = std::make_unique<CPNodeOverlapExpr>(intervalVarOf(VarKey(x)), CPNodeOverlapExpr::kWindow, w.first,
                                                 w.second);
    } else {
      // Fetched in its own statement because C++ leaves the evaluation order of arguments open;
      // this way a is looked up before b. The pair 1, -1 is a filler that build ignores unless
      // second is kWindow.
      const std::uint32_t va = intervalVarOf(VarKey(a));
      node = std::make_unique<CPNodeOverlapExpr>(va, intervalVarOf(VarKey(b)), 1, -1);
    }
    node->defined.push_back(root);
    for (const std::uint32_t v : {node->first, node->second}) {
      // kWindow is a marker and not an index, so it must be skipped before intervalVars is read.
      if (v == CPNodeOverlapExpr::kWindow) continue;
      const PNode n = intervalVars[v].key.node;
      if (!n.isEmpty()) node->read.push_back(n);
    }
    cpNodes.push_back(std::move(node));
    markCondensed(root);
  });
  matcher.matchAll();
}

bool CPNodeOverlapExpr::build(SchedulingTranslator& translator) {
  SModel& m = translator.model();
  SIntervalVar* j = translator.intervalVarOf(first);
  // The count node is taken from defined.front() at the end, so an empty list has to be refused
  // here.
  if (j == nullptr || defined.empty()) return false;
  SIntegerVar* e = nullptr;
  if (second == kWindow) {
    e = m.createOverlapConstant(j, windowStart, windowEnd);
  } else {
    SIntervalVar* k = translator.intervalVarOf(second);
    if (k == nullptr) return false;
    e = m.createOverlap(j, k);
  }
  // The engine's overlap is absent with either interval, while the count of
  // an intersection with an absent interval is 0.
  e = m.createEnumValueExpr(e, 0);
  // Recorded after the wrapping above, so that users of the count node read 0 and not an absent
  // value.
  translator.recordTranslation(defined.front(), e, true, false);
  return true;
}

}  // namespace vorlan
