/*
 * Finds sums made of matrix reads at list elements and folds the reads that walk the whole list
 * into one kListAdjSum node. run first gathers the matches and then rewrites them one by one. For
 * each, chainOf selects and orders the usable terms, and rewrite goes on only if they cover every
 * adjacent pair of the list, building the range and the function from the inside out before it
 * touches the sum.
 */
#include "presolve/actions/finders/ListAdjSumExtractor.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "core/NumericHelpers.h"
#include "core/RoundingModeGuard.h"
#include "presolve/datasets/DomainSizeDataSet.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/ranges/DomainTightening.h"

namespace vorlan {

namespace {

constexpr std::uint32_t kAdjListSlot = 1;
constexpr std::uint32_t kAdjMatrixSlot = 2;

// matrix[list[k1]][list[k2]], the matrix in slot 2, the list in slot 1, k1
// and k2 boolean or integer constants.
PAndPattern adjacentReadPattern() {
  using namespace kind;
  const PAndPattern position(
      PTypePattern({kAt}),
      PChildrenPattern(PAndPattern(PTypePattern({kList}), PSubMatchFilter(kAdjListSlot)),
                       PTypeAndSubValueTypePattern(
                           {typeKeyOf(kConstant, subvalue::kBool), typeKeyOf(kConstant, subvalue::kInt)})));
  return PAndPattern(PTypePattern({kAt}),
                     PChildrenPattern(PAndPattern(PTypePattern({kArrayOfArrays}), PSubMatchFilter(kAdjMatrixSlot)),
                                      position, position));
}

// Gives the node its bounds and failability from its operands.
void settleAdjSumNode(PNode n) { settleFromOperands(n); }

// The smallest interval holding a and b, either of which may be empty.
DoubleInterval adjSumHull(DoubleInterval a, DoubleInterval b) {
  // An empty interval is neutral, so a fold over the links can start from empty.
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return makeDoubleInterval(std::min(a.lo, b.lo), std::max(a.hi, b.hi));
}

}  // namespace

std::vector<ListAdjSumExtractor::Link> ListAdjSumExtractor::chainOf(PNode sum) {
  std::vector<Link> links;
  for (std::uint32_t i = 0; i < sum.operandCount(); ++i) {
    const PNode term = sum.operand(i);
    Link link{term, term.operand(1).operand(1), term.operand(2).operand(1), 0, 0};
    link.k1 = toInt64Saturated(link.first.value());
    link.k2 = toInt64Saturated(link.second.value());
    // The two exclusions come first so that k1 + 1 cannot overflow. A term such as M[L[3]][L[1]]
    // is skipped here, not treated as a failure.
    if (link.k1 != std::numeric_limits<std::int64_t>::max() && link.k1 != kIntUndefined && link.k2 == link.k1 + 1) {
      links.push_back(link);
    }
  }
  std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.k1 < b.k1; });
  if (links.empty() || links.front().k1 != 0) return {};
  // After sorting, a gap or a repeated first position ends the chain: first positions 0, 1, 3 keep
  // two links, and so do 0, 1, 1.
  std::size_t length = 1;
  while (length < links.size() && links[length].k1 == links[length - 1].k2) ++length;
  links.resize(length);
  return links;
}

void ListAdjSumExtractor::run() {
  // Matches are stored and the matcher's scope closed before any rewrite, so the graph does not
  // change while it is being matched.
  std::vector<Match> matches;
  {
    PMatcher matcher(*dag_);
    const PAndPattern rule = typedWithAllChildren(PTypePattern({kind::kSum}), adjacentReadPattern(), 1);
    matcher.addRule(rule, [&matches](const PMatcherContext& m) {
      if (m.root.operandCount() == 0) return;
      matches.push_back({m.root, m.capture(kAdjMatrixSlot), m.capture(kAdjListSlot)});
    });
    matcher.matchAll();
  }
  // Stays in force for all rewrites, which compute floating-point bounds.
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  for (const Match& match : matches) rewrite(match);
}

void ListAdjSumExtractor::rewrite(const Match& match) {
  const PNode s = match.sum;
  const auto* size = dynamic_cast<const DomainSizeDataSet*>(match.list.dataSet());
  if (size == nullptr || size->domainSize < 2) return;
  const std::int64_t n = size->domainSize;
  const std::vector<Link> chain = chainOf(s);
  // A list of n elements has n - 1 adjacent pairs: n = 4 needs first positions 0, 1 and 2. No node
  // has been added yet, so refusing here leaves the graph as it was.
  if (static_cast<std::int64_t>(chain.size()) != n - 1) return;

  const SubValueType v = s.subValueType() == subvalue::kFloat ? subvalue::kFloat : subvalue::kInt;
  const PNode range = dag_->addNode(kind::kRange, subvalue::kInt);
  range.addOperand(dag_->addIntConstant(0));
  range.addOperand(dag_->addIntConstant(n - 1));
  settleAdjSumNode(range);
  // Each argument takes the values of the elements it stands for.
  DoubleInterval firstValues = DoubleInterval::empty();
  DoubleInterval secondValues = DoubleInterval::empty();
  // x stands for elements 0 to n - 2 and y for elements 1 to n - 1, hence two hulls. Element
  // bounds [0, 4] and [2, 7] give [0, 7].
  for (const Link& link : chain) {
    firstValues = adjSumHull(firstValues, link.term.operand(1).computeFloatBounds());
    secondValues = adjSumHull(secondValues, link.term.operand(2).computeFloatBounds());
  }
  const PNode x = dag_->addNode(kind::kFunArg, subvalue::kInt);
  const PNode y = dag_->addNode(kind::kFunArg, subvalue::kInt);
  // The arguments need their bounds before `read` is settled, because its own bounds come from its
  // operands.
  x.setBoundsRounded(firstValues);
  y.setBoundsRounded(secondValues);
  const PNode read = dag_->addNode(kind::kAt, v);
  read.addOperand(match.matrix);
  read.addOperand(x);
  read.addOperand(y);
  settleAdjSumNode(read);
  const PNode function = dag_->addNode(kind::kFunction, v);
  function.addOperand(x);
  function.addOperand(y);
  function.addOperand(read);
  settleAdjSumNode(function);

  // The other terms, in their order; a term repeated in the sum keeps the
  // occurrences that the chain does not take.
  std::unordered_map<std::uint32_t, std::size_t> taken;
  for (const Link& link : chain) ++taken[link.term.index];
  std::vector<PNode> remaining;
  for (std::uint32_t i = 0; i < s.operandCount(); ++i) {
    const PNode term = s.operand(i);
    const auto it = taken.find(term.index);
    // Each skip uses up one count: a term taken once but present twice loses its first occurrence
    // and keeps the second.
    if (it != taken.end() && it->second > 0) {
      --it->second;
      continue;
    }
    remaining.push_back(term);
  }

  // A constant part stays with the sum, so only a bare chain turns the sum
  // itself into the adjacency sum.
  if (remaining.empty() && s.value() == 0) {
    // Resetting s in place turns the existing node into the adjacency sum, so no second node is
    // needed to replace it.
    resetNodeWith(s, kind::kListAdjSum, v, [&] {
      s.addOperand(range);
      s.addOperand(match.list);
      s.addOperand(function);
    });
    s.refreshFloatBounds();
    return;
  }
  // The kept terms were copied to `remaining` beforehand, so clearing loses none of them; they go
  // back after the new node.
  s.clearOperands();
  const PNode adjacent = dag_->addNode(kind::kListAdjSum, v);
  adjacent.addOperand(range);
  adjacent.addOperand(match.list);
  adjacent.addOperand(function);
  settleAdjSumNode(adjacent);
  s.addOperand(adjacent);
  s.addOperands(remaining);
}

}  // namespace vorlan
