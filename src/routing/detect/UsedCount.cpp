/*
 * Finds a plain sum that counts the non-empty lists of a set and moves that count into its own
 * node. The search maps indicators to lists, gathers the sums directly above them, and tests each
 * sum until one accounts for every list. Only then does splitSum edit the graph in place, so a
 * failed search changes nothing.
 */
#include "routing/detect/UsedCount.h"

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "routing/detect/ObjectiveContribution.h"

namespace vorlan {

namespace {

// A list that holds at least one element in every solution.
bool alwaysUsed(PNode list) {
  const DoubleInterval size = list.sizeRange();
  // An interval with lo above hi proves nothing, so it does not count as used.
  return size.lo > 0 && size.lo <= size.hi;
}

}  // namespace

PNode splitSum(PNode sum, const std::unordered_set<std::uint32_t>& selected, double k, double w) {
  PDag& dag = *sum.dag;
  const bool weighted = sum.type() == kind::kScalarSum;
  const auto weightAt = [&](std::uint32_t i) { return weighted && i < sum.coefficientCount() ? sum.coefficient(i) : 1.0; };
  std::vector<std::uint32_t> chosen;
  std::vector<std::pair<PNode, double>> staying;
  for (std::uint32_t i = 0; i < sum.operandCount(); ++i) {
    if (selected.contains(sum.operand(i).index)) {
      chosen.push_back(i);
    } else {
      staying.emplace_back(sum.operand(i), weightAt(i));
    }
  }
  const bool unitWeight = w == 1;  // false for NaN
  // The sum already is the count, so no node is added.
  if (staying.empty() && unitWeight && sum.value() == k) return sum;

  // A plain sum has no place for a weight other than 1, so both nodes then become scalar sums.
  const bool carriesCoefficients = weighted || !unitWeight;
  const PNode count = dag.addNode(carriesCoefficients ? kind::kScalarSum : sum.type(), sum.subValueType());
  dag.setValue(count.index, k);
  for (const std::uint32_t i : chosen) {
    count.addOperand(sum.operand(i));
    if (carriesCoefficients) count.addCoefficient(weightAt(i) / w);
  }
  count.refreshFloatBounds();
  count.refreshFailableAndArrayDomain();

  if (carriesCoefficients && !weighted) resetAsScalarSum(sum, sum.subValueType());
  const double constant = sum.value();
  sum.clearOperands();
  // With k = 2 and w = 3, 10 + 3a + 3b + 5c becomes 4 + 5c + 3N, where N = 2 + a + b.
  dag.setValue(sum.index, constant - k * w);
  for (const auto& [x, c] : staying) {
    sum.addOperand(x);
    if (carriesCoefficients) sum.addCoefficient(c);
  }
  sum.addOperand(count);
  if (carriesCoefficients) sum.addCoefficient(w);
  return count;
}

std::optional<PNode> extractUsedCount(const NodeOrderedSet& lists, const std::vector<UsedIndicatorMatch>& indicators) {
  std::unordered_map<std::uint32_t, PNode> byIndicator;  // indicator -> its list
  NodeOrderedSet sums;
  for (const UsedIndicatorMatch& match : indicators) {
    if (!lists.contains(match.list)) continue;
    byIndicator.try_emplace(match.indicator.index, match.list);
    std::vector<PNode> parents;
    for (const PNode p : match.indicator.parents()) parents.push_back(p);
    for (const PNode p : parents) {
      if (p.type() == kind::kSum) sums.insert(p);
    }
  }
  for (const PNode sum : sums) {
    NodeOrderedSet remaining;
    for (const PNode l : lists) remaining.insert(l);
    std::unordered_set<std::uint32_t> selected;
    for (const PNode x : sum.operands()) {
      const auto it = byIndicator.find(x.index);
      // Each list is counted once: a second indicator node for the same list stays in the sum.
      if (it == byIndicator.end() || !remaining.contains(it->second)) continue;
      remaining.erase(it->second);
      selected.insert(x.index);
    }
    std::size_t k = 0;
    while (k < remaining.size() && alwaysUsed(remaining[k])) ++k;
    // One list that may be empty and has no indicator here rules the sum out.
    if (k < remaining.size()) continue;
    return splitSum(sum, selected, static_cast<double>(k), 1.0);
  }
  return std::nullopt;
}

}  // namespace vorlan
