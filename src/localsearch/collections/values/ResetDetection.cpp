/*
 * Finds accumulations along a list whose step is an if that carries the accumulated value through
 * one branch only. A pattern matcher goes over the graph and hands each match to a callback, which
 * works out the list from the captured nodes and then walks the condition and both branches. These
 * walks differ only in the operands they accept as uses, and each serves as both filter and
 * collector. A match that fails a check leaves the output untouched.
 */
#include "localsearch/collections/values/ResetDetection.h"

#include <algorithm>
#include <unordered_set>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace reset_detection {

// Decisions and function arguments: a condition or branch reading one
// depends on more than the element.
bool isForbidden(NodeKind k) noexcept {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kFunArg || k == kind::kArrayFunArg || k == kind::kInterval;
}

// L[a] or a[L]... the at node reading the list at the first argument.
bool isElementRead(PNode node, PNode list, PNode firstArgument) {
  if (node.type() != kind::kAt || node.subValueType() != subvalue::kInt || node.operandCount() != 2) return false;
  const PNode a = node.operand(0);
  const PNode b = node.operand(1);
  return (a == list && b == firstArgument) || (a == firstArgument && b == list);
}

// The depth-first walk shared by the four scans: `collects` tells which
// operands are uses (appended, not entered).
template <class Collects>
bool scan(PNode start, std::vector<std::uint32_t>& uses, const Collects& collects) {
  std::vector<PNode> stack{start};
  std::unordered_set<std::uint32_t> visited;
  while (!stack.empty()) {
    const PNode node = stack.back();
    stack.pop_back();
    // Nodes are marked when popped, so a shared sub-expression already processed is not entered
    // again. Collected operands are not marked, so a second parent reading the same one appends it
    // again.
    visited.insert(node.index);
    const std::uint32_t n = node.operandCount();
    for (std::uint32_t i = 0; i < n; ++i) {
      const PNode operand = node.operand(i);
      if (visited.contains(operand.index)) continue;
      // This test must come before the one on forbidden kinds, since a collected argument is
      // itself a function argument and would end the scan. In the range form, the condition L[i] >
      // 3 has its at node taken here and i is not reached; in i > 3 the bare i falls through and
      // the scan fails.
      if (collects(operand)) {
        uses.push_back(operand.index);
        continue;
      }
      if (isForbidden(operand.type())) return false;
      stack.push_back(operand);
    }
  }
  return true;
}

}  // namespace reset_detection

bool collectElementUses(PNode condition, PNode firstArgument, std::vector<std::uint32_t>& uses) {
  return reset_detection::scan(condition, uses, [&](PNode n) { return n == firstArgument; });
}

bool collectIndexedElementUses(PNode condition, PNode list, PNode firstArgument, std::vector<std::uint32_t>& uses) {
  return reset_detection::scan(condition, uses,
                               [&](PNode n) { return reset_detection::isElementRead(n, list, firstArgument); });
}

bool collectBranchUses(PNode branch, PNode firstArgument, PNode secondArgument, std::vector<std::uint32_t>& uses) {
  return reset_detection::scan(branch, uses, [&](PNode n) { return n == firstArgument || n == secondArgument; });
}

bool collectIndexedBranchUses(PNode branch, PNode list, PNode firstArgument, PNode secondArgument,
                              std::vector<std::uint32_t>& uses) {
  // The accumulated value is accepted as it stands, but the index only inside L[i]: a branch using
  // the bare index would depend on the position and not just on the element.
  return reset_detection::scan(branch, uses, [&](PNode n) {
    return n == secondArgument || reset_detection::isElementRead(n, list, firstArgument);
  });
}

void recordResetCandidate(const PMatcherContext& context, ResetCandidates& out) {
  const PNode x = context.capture(1);
  const PNode first = context.capture(2);
  const PNode second = context.capture(3);
  const PNode condition = context.capture(4);
  const PNode thenBranch = context.capture(5);
  const PNode elseBranch = context.capture(6);

  PNode list = x;
  const bool listForm = nodeValueTypeOf(x.type()) == NodeValueType::List;
  if (!listForm) {
    if (x.operandCount() == 0) return;
    // The count is the second operand in range(0, count(L)) and the first in range(count(L)).
    PNode size = x.operandCount() >= 2 && x.operand(1).type() == kind::kCount ? x.operand(1) : x.operand(0);
    if (size.type() != kind::kCount || size.operandCount() == 0) return;
    list = size.operand(0);
    if (nodeValueTypeOf(list.type()) != NodeValueType::List) return;
  }

  std::vector<std::uint32_t> uses;
  const bool conditionOk = listForm ? collectElementUses(condition, first, uses)
                                    : collectIndexedElementUses(condition, list, first, uses);
  if (!conditionOk) return;
  std::vector<std::uint32_t> thenUses;
  std::vector<std::uint32_t> elseUses;
  const bool branchesOk = listForm ? collectBranchUses(thenBranch, first, second, thenUses) &&
                                         collectBranchUses(elseBranch, first, second, elseUses)
                                   : collectIndexedBranchUses(thenBranch, list, first, second, thenUses) &&
                                         collectIndexedBranchUses(elseBranch, list, first, second, elseUses);
  if (!branchesOk) return;
  const bool inThen = std::find(thenUses.begin(), thenUses.end(), second.index) != thenUses.end();
  const bool inElse = std::find(elseUses.begin(), elseUses.end(), second.index) != elseUses.end();
  // With p in both branches the value never restarts, and with p in neither nothing is
  // accumulated. For if(c, 2 * e, p + e) the uses are {e} and {p, e}: inThen is false and inElse
  // true, so the value restarts where c holds.
  if (inThen == inElse) return;

  // All the checks lie above, so the four lists grow together and one index describes the same
  // candidate in each.
  out.conditions.push_back(condition.index);
  out.lists.push_back(list.index);
  out.resetWhenTrue.push_back(inElse);
  out.conditionElements.push_back(std::move(uses));
}

ResetCandidates detectResets(PDag& graph) {
  ResetCandidates out;
  // The slot numbers given to these filters are the ones recordResetCandidate reads back through
  // capture, so both sides must change together.
  const PAndPattern iterated(PTypePattern({kind::kList, kind::kRange}), PSubMatchFilter(1));
  const PAndPattern body(PTypePattern({kind::kIf}),
                         PChildrenPattern(PSubMatchFilter(4), PSubMatchFilter(5), PSubMatchFilter(6)));
  const PAndPattern step(PTypePattern({kind::kFunction, kind::kArrayFunction, kind::kIntervalFunction}),
                         PChildrenPattern(PSubMatchFilter(2), PSubMatchFilter(3), body));
  // The value before the first element, when given, is a third operand.
  const PAndPattern rule(PTypePattern({kind::kFunArray, kind::kPureFunArray, kind::kArrayFunArray}),
                         POrPattern(PChildrenPattern(iterated, step), PChildrenPattern(iterated, step, PTrueFilter())));
  PMatcher matcher(graph);
  matcher.addRule(rule, [&out](const PMatcherContext& c) { recordResetCandidate(c, out); });
  matcher.matchAll();
  return out;
}

}  // namespace vorlan
