#include "localsearch/rules/scalar/RuleSum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/RulesNetwork.h"
#include "model/ExactSum.h"

namespace vorlan {

double RuleSum::coefficient(std::uint32_t i) const noexcept {
  // An empty row stands for coefficients of 1.
  const auto row = kernel_->coefficientsOf(sumNode_);
  return row.empty() ? 1.0 : row[i];
}

double RuleSum::tentativeSum(const RulesNetwork& network) const {
  const Dag& dag = network.dag();
  ExactSum sum;
  sum.add(kernel_->extraAsDouble(sumNode_));
  const std::uint32_t n = kernel_->nbChildren(sumNode_);
  for (std::uint32_t i = 0; i < n; ++i) sum.add(coefficient(i) * dag.tValue(kernel_->child(sumNode_, i)));
  return sum.value();
}

bool RuleSum::isSatisfied(const RulesNetwork& network) const {
  const double s = tentativeSum(network);
  return kernel_->minBound[sumNode_] <= s && s <= kernel_->maxBound[sumNode_];
}

RuleStatus RuleSum::propagate(RulesNetwork& network) const {
  const double s = tentativeSum(network);
  const double lb = kernel_->minBound[sumNode_];
  const double ub = kernel_->maxBound[sumNode_];
  if (lb <= s && s <= ub) return RuleStatus::Holds;
  // A NaN sum is neither below nor above a bound: nothing tells which way
  // to repair it.
  if (std::isnan(s)) return RuleStatus::Failed;
  const bool increase = s < lb;
  const double needed = increase ? lb - s : s - ub;
  const std::uint32_t n = kernel_->nbChildren(sumNode_);
  const auto helps = [&](std::uint32_t i) {
    const NodeIndex term = kernel_->child(sumNode_, i);
    const bool rise = (coefficient(i) > 0) == increase;
    return rise ? RulesNetwork::canIncrease(network, term) : RulesNetwork::canDecrease(network, term);
  };
  ExactSum available;
  double smallest = std::numeric_limits<double>::infinity();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!helps(i)) continue;
    const double h = std::fabs(coefficient(i));
    available.add(h);
    if (h < smallest) smallest = h;
  }
  const double total = available.value();
  if (needed > total) return RuleStatus::Failed;
  if (needed <= total - smallest) return RuleStatus::LeftAlone;
  // Flipping every helpful term must not carry the sum past its other
  // bound (unequal coefficients can): the relation would stay violated
  // while the rule reported it repaired. A smaller subset may still fit, so
  // the choice goes back to the search.
  if (increase ? s + total > ub : s - total < lb) return RuleStatus::LeftAlone;
  // Every helpful term is needed: decide them all before flipping any, as
  // a flip changes what an operand standing twice in the sum may still do.
  std::vector<NodeIndex> flips;
  for (std::uint32_t i = 0; i < n; ++i) {
    const NodeIndex term = kernel_->child(sumNode_, i);
    if (helps(i) && std::find(flips.begin(), flips.end(), term) == flips.end()) flips.push_back(term);
  }
  for (const NodeIndex term : flips) network.flipBool(term, parentRule_);
  return RuleStatus::Holds;
}

}  // namespace vorlan
