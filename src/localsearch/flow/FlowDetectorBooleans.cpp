// The booleans of a flow (activation thresholds, forced values, cardinality
// groups), the costs from the first objective and the extraction of the
// arcs and nodes into a DetectedFlow.
//
// An activation is a comparison between an affine form of a flow variable
// v and one of a boolean y, read as v <= m * y - l (upper) or v >= m * y - l
// (lower). An upper activation with m > 0 says y must be 1 once v exceeds
// -l: the part of v's range above that threshold becomes arcs that only y
// opens. The other cases only tighten v's bounds or fix y.
#include <algorithm>
#include <cmath>

#include "core/NumericHelpers.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/flow/FlowDetector.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// One tolerance serves three purposes: the margin before a bound counts as exceeded, the distance
// within which two thresholds merge, and the smallest divisor magnitude accepted in a division.
constexpr double kFlowBoolTolerance = 1e-6;

bool flowBoolApprox(double a, double b) { return approxEqual(a, b, kFlowBoolTolerance); }

}  // namespace

// ---------------------------------------------------------------------------
// Affine forms

void FlowDetector::computeForms() {
  const KernelDag& k = kernel_;
  forms_.clear();
  // Ranks are walked upwards so that a child's form is stored before its parent asks for it. A
  // chain such as 4 * (2 * v + 3) thus collapses in one pass, to coefficient 8 and offset 12.
  for (const std::vector<NodeIndex>& nodes : k.nodesByRank) {
    for (NodeIndex node : nodes) {
      // Nodes with a view need no entry here, because formOf derives their form from the view.
      if (views_.count(node) != 0) continue;
      const NodeKind kd = k.kind[node];
      AffineForm f;
      if (kd == kind::kBoolean) {
        forms_[node] = AffineForm{true, node, 1, 0};
      } else if (kd == kind::kProduct && k.nbChildren(node) == 1 && formOf(k.child(node, 0), f)) {
        const double factor = k.extraAsDouble(node);
        forms_[node] = AffineForm{f.isBoolean, f.index, factor * f.coefficient, factor * f.offset};
      } else if (kd == kind::kDoubleDivide && k.nbChildren(node) == 2 && k.kind[k.child(node, 1)] == kind::kConstant &&
                 std::fabs(k.minBound[k.child(node, 1)]) >= kFlowBoolTolerance && formOf(k.child(node, 0), f)) {
        const double t = k.minBound[k.child(node, 1)];
        forms_[node] = AffineForm{f.isBoolean, f.index, f.coefficient / t, f.offset / t};
      } else if (kd == kind::kSum || kd == kind::kScalarSum) {
        // One child with a form, every other child constant.
        const std::span<const NodeIndex> children = k.childrenOf(node);
        const bool scalar = kd == kind::kScalarSum;
        double offset = k.extraAsDouble(node);
        std::uint32_t withForm = 0;
        // Two children with a form rule the sum out even when both refer to the same variable,
        // since an AffineForm has room for one coefficient only. The child's own offset travels in
        // `sum` and is joined with the constants after the loop.
        bool linear = true;
        AffineForm sum;
        for (std::size_t i = 0; i < children.size() && linear; ++i) {
          const double w = scalar ? k.coefficientsOf(node)[i] : 1.0;
          double value = 0;
          if (formOf(children[i], f)) {
            ++withForm;
            sum = AffineForm{f.isBoolean, f.index, w * f.coefficient, w * f.offset};
          } else if (constantValue(children[i], value)) {
            offset += w * value;
          } else {
            linear = false;
          }
        }
        if (linear && withForm == 1) {
          sum.offset += offset;
          forms_[node] = sum;
        }
      }
    }
  }
}

bool FlowDetector::formOf(NodeIndex node, AffineForm& form) const {
  if (const auto it = forms_.find(node); it != forms_.end()) {
    form = it->second;
    return true;
  }
  if (const auto it = views_.find(node); it != views_.end()) {
    const AffineView& v = it->second;
    // The view sign * (variable + offset) is multiplied out: sign -1 with offset 3 reads as -v -
    // 3.
    form = AffineForm{false, v.variable, v.sign, v.sign * v.offset};
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Booleans

bool FlowDetector::linkBooleans() {
  forcedTrue_.clear();
  forcedFalse_.clear();
  // Every comparison is read before thresholds are capped, because a later one may still force a
  // boolean that an earlier one used. Numbering comes last, and the cost vector is sized from it,
  // so computeCosts must run after this step.
  for (NodeIndex c : kernel_.constraints) {
    if (!addActivation(c)) return false;
  }
  if (!capForcedFalseThresholds()) return false;
  if (!numberBooleans()) return false;
  booleanCosts_.assign(booleanNodes_.size(), 0.0);
  return true;
}

// Returns true for a constraint that is no activation, which is simply passed over; false means
// that the activation cannot hold or has unusable numbers, and ends the detection.
bool FlowDetector::addActivation(NodeIndex constraint) {
  const KernelDag& k = kernel_;
  const NodeKind kd = k.kind[constraint];
  const bool leq = kd == kind::kLeq || kd == kind::kDoubleLeq;
  const bool geq = kd == kind::kGeq || kd == kind::kDoubleGeq;
  if ((!leq && !geq) || k.nbChildren(constraint) != 2) return true;
  AffineForm first;
  AffineForm second;
  if (!formOf(k.child(constraint, 0), first) || !formOf(k.child(constraint, 1), second)) return true;
  // Exactly one side must be the boolean; a comparison of two flow variables or of two booleans is
  // not an activation.
  if (first.isBoolean == second.isBoolean) return true;
  const AffineForm& variable = first.isBoolean ? second : first;
  const AffineForm& boolean = first.isBoolean ? first : second;
  // The smaller side of first <= second (leq) or first >= second (geq).
  const bool variableSmaller = leq == !first.isBoolean;
  // Solves the comparison for the variable. From 2 * v + 4 <= 10 * y come g = 2, m = 5 and l = 2,
  // that is v <= 5 * y - 2. Dividing by a negative g reverses the comparison, which `upper`
  // accounts for: -v >= -5 * y is again the upper case v <= 5 * y. A zero g makes m or l
  // non-finite, and both add functions reject that.
  const double g = variable.coefficient;
  const double m = boolean.coefficient / g;
  const double l = (variable.offset - boolean.offset) / g;
  const bool upper = (variableSmaller && g > 0) || (!variableSmaller && g <= 0);
  const NodeIndex y = boolean.index;
  return upper ? addUpperActivation(variable.index, l, y, m) : addLowerActivation(variable.index, l, y, m);
}

bool FlowDetector::addUpperActivation(std::uint32_t variable, double l, NodeIndex boolean, double m) {
  if (!std::isfinite(l) || !std::isfinite(m)) return false;
  // Whatever y is, v stays below the looser of the limits for y = 0 (-l) and y = 1 (m - l). With v
  // <= 5 * y + 3 these are 3 and 8, so the upper bound becomes at most 8 and the threshold
  // recorded below is 3.
  if (!lowerUpperBound(variable, std::max(-l, m - l))) return false;
  const double lb = variables_[variable].lb;
  if (m > 0 && !flowBoolApprox(m, 0)) {
    // With v already above its limit for y = 0, y has to be 1 and no threshold is needed.
    // Otherwise max(lb, -l) keeps the threshold from falling below v's range.
    if (lb > -l + kFlowBoolTolerance) {
      forcedTrue_.insert(boolean);
    } else {
      addThreshold(variable, boolean, std::max(lb, -l));
    }
  } else if (lb > m - l + kFlowBoolTolerance) {
    forcedFalse_.insert(boolean);
  }
  return true;
}

bool FlowDetector::addLowerActivation(std::uint32_t variable, double l, NodeIndex boolean, double m) {
  if (!std::isfinite(l) || !std::isfinite(m)) return false;
  // Mirror of the upper case: only the weaker of the two lower limits holds for both values of y.
  // The upper bound then decides whether one value is impossible: v >= 5 * y with an upper bound
  // of 3 leaves only y = 0.
  if (!raiseLowerBound(variable, std::min(-l, m - l))) return false;
  const double ub = variables_[variable].ub;
  if (m <= 0 || flowBoolApprox(m, 0)) {
    if (ub + kFlowBoolTolerance < -l) forcedTrue_.insert(boolean);
  } else if (ub + kFlowBoolTolerance < m - l) {
    forcedFalse_.insert(boolean);
  }
  return true;
}

void FlowDetector::addThreshold(std::uint32_t variable, NodeIndex boolean, double t) {
  const double ub = variables_[variable].ub;
  // The flow never exceeds a threshold at its upper bound: nothing to open.
  if (t >= ub || flowBoolApprox(t, ub)) return;
  auto& thresholds = thresholds_[variable];
  // Searching from slightly below t also finds a key just under it. Nearly equal thresholds share
  // one entry, so that buildArcs does not make an arc of almost no capacity between them.
  const auto it = thresholds.lower_bound(t - kFlowBoolTolerance);
  if (it != thresholds.end() && flowBoolApprox(it->first, t)) {
    it->second.insert(boolean);
  } else {
    thresholds[t].insert(boolean);
  }
}

bool FlowDetector::capForcedFalseThresholds() {
  for (std::uint32_t v = 0; v < variables_.size(); ++v) {
    if (thresholds_[v].empty()) continue;
    const auto copy = thresholds_[v];
    // Above a threshold all its booleans must be 1, so a single one forced to 0 closes the rest of
    // the range. Thresholds ascend, hence the first closed one gives the tightest cap and the
    // search can stop. With 2 -> {a}, 5 -> {b} and b forced to 0, the bound drops to 5. A boolean
    // forced both ways is left to numberBooleans, which rejects the model.
    for (const auto& [t, booleans] : copy) {
      const bool closed = std::any_of(booleans.begin(), booleans.end(), [this](NodeIndex y) {
        return forcedFalse_.count(y) != 0 && forcedTrue_.count(y) == 0;
      });
      if (!closed) continue;
      if (!lowerUpperBound(v, t)) return false;
      break;
    }
  }
  return true;
}

bool FlowDetector::numberBooleans() {
  booleanIndex_.clear();
  booleanNodes_.clear();
  const auto number = [this](NodeIndex y) {
    // The size is taken before the push, so the number is the position in booleanNodes_ and the
    // two containers stay inverse to each other. A boolean met again keeps its first number.
    if (booleanIndex_.emplace(y, static_cast<std::uint32_t>(booleanNodes_.size())).second) booleanNodes_.push_back(y);
  };
  for (const auto& thresholds : thresholds_) {
    for (const auto& entry : thresholds) {
      for (NodeIndex y : entry.second) number(y);
    }
  }
  for (NodeIndex y : forcedTrue_) {
    if (forcedFalse_.count(y) != 0) return false;
    number(y);
  }
  for (NodeIndex y : forcedFalse_) number(y);
  return true;
}

// ---------------------------------------------------------------------------
// Costs

void FlowDetector::computeCosts(NodeIndex objective, double weight) {
  const KernelDag& k = kernel_;
  std::unordered_map<NodeIndex, double> weights;
  // One bucket per rank, emptied from the objective downwards. Children rank below their parents,
  // so a node shared by several parents has its full weight summed before it is read, and add does
  // not grow the bucket being iterated.
  std::vector<std::vector<NodeIndex>> buckets(k.rank[objective] + std::size_t{1});
  const auto add = [&](NodeIndex node, double w) {
    const auto [it, inserted] = weights.emplace(node, w);
    if (inserted) {
      buckets[k.rank[node]].push_back(node);
    } else {
      it->second += w;
    }
  };
  add(objective, weight);
  for (std::size_t r = buckets.size(); r-- > 0;) {
    for (NodeIndex node : buckets[r]) {
      const double w = weights[node];
      if (!std::isfinite(w) || w == 0) continue;
      AffineForm f;
      const NodeKind kd = k.kind[node];
      // Descent stops at a node with a form, whose coefficient carries the whole weight: 6 * v + 3
      // with weight 2 adds 12 to v's cost. The offset is dropped, as a constant does not change
      // which flow is cheapest. Booleans without a number have no part in the flow and are
      // skipped.
      if (formOf(node, f)) {
        if (!f.isBoolean) {
          variables_[f.index].cost += f.coefficient * w;
        } else if (const auto it = booleanIndex_.find(f.index); it != booleanIndex_.end()) {
          booleanCosts_[it->second] += f.coefficient * w;
        }
      } else if (kd == kind::kSum || kd == kind::kScalarSum) {
        const std::span<const NodeIndex> children = k.childrenOf(node);
        for (std::size_t i = 0; i < children.size(); ++i) {
          add(children[i], (kd == kind::kScalarSum ? k.coefficientsOf(node)[i] : 1.0) * w);
        }
      } else if (kd == kind::kProduct && k.nbChildren(node) == 1) {
        add(k.child(node, 0), k.extraAsDouble(node) * w);
      } else if (kd == kind::kDoubleDivide && k.nbChildren(node) == 2 &&
                 k.kind[k.child(node, 1)] == kind::kConstant &&
                 std::fabs(k.minBound[k.child(node, 1)]) >= kFlowBoolTolerance) {
        add(k.child(node, 0), w / k.minBound[k.child(node, 1)]);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Extraction

void FlowDetector::extract(DetectedFlow& flow) {
  const auto outside = static_cast<std::uint32_t>(nodes_.size());
  double total = 0;
  for (std::uint32_t i = 0; i < outside; ++i) {
    // A demand is inflow minus outflow. A node v = 4 + a has a entering and v leaving, so a - v =
    // -4; flipping the node swaps both directions and the sign.
    const double demand = flipped_[i] != 0 ? nodes_[i].ownConstant : -nodes_[i].ownConstant;
    flow.demands.push_back(demand);
    total += demand;
  }
  // The outside node balances the others, so the demands sum to zero. All demands must exist
  // before extractArcs, which shifts them by the lower bounds.
  flow.demands.push_back(-total);
  flow.boolCost = booleanCosts_;
  for (NodeIndex y : booleanNodes_) flow.boolNodes.push_back(static_cast<std::int32_t>(y));
  flow.boolArcs.assign(booleanNodes_.size(), {});
  flow.boolSumBools.assign(booleanNodes_.size(), {});
  for (NodeIndex y : forcedTrue_) flow.forcedTrue.push_back(static_cast<std::int32_t>(booleanIndex_.at(y)));
  for (NodeIndex y : forcedFalse_) flow.forcedFalse.push_back(static_cast<std::int32_t>(booleanIndex_.at(y)));
  for (std::uint32_t v = 0; v < variables_.size(); ++v) extractArcs(flow, v, outside);
  for (NodeIndex c : kernel_.constraints) addSumBool(flow, c);
}

void FlowDetector::extractArcs(DetectedFlow& flow, std::uint32_t variable, std::uint32_t outside) {
  const FlowVariable& v = variables_[variable];
  // A fixed variable needs no arc, since its value sits in the constants of its nodes.
  if (flowBoolApprox(v.ub - v.lb, 0) || memberships_[variable].empty()) return;
  std::uint32_t head = outside;
  std::uint32_t tail = outside;
  for (const Membership& m : memberships_[variable]) {
    // A positive term enters its node and a negative one leaves it, the reverse if the node is
    // flipped. The end that no membership sets stays at the outside node.
    const bool positive = (m.sign == kPositive) != (flipped_[m.node] != 0);
    (positive ? head : tail) = m.node;
  }
  std::vector<std::int32_t> arcs;
  buildArcs(flow, variable, tail, head, arcs);
  if (arcs.empty()) return;
  if (v.kind == kDecisionVariable) {
    flow.floats.push_back(FlowFloatRecord{static_cast<std::int32_t>(decisionNodes_[v.index]), v.lb, std::move(arcs)});
  } else {
    const FlowNode& n = nodes_[v.index];
    flow.sums.push_back(FlowSumRecord{static_cast<std::int32_t>(n.node), static_cast<std::int32_t>(n.second),
                                      n.hasSecond, v.lb, std::move(arcs)});
  }
}

void FlowDetector::buildArcs(DetectedFlow& flow, std::uint32_t variable, std::uint32_t tail, std::uint32_t head,
                             std::vector<std::int32_t>& arcs) {
  const FlowVariable& v = variables_[variable];
  // The arcs carry only the part of v above its lower bound. The bound itself is moved as flow
  // already sent from tail to head, and the float or sum record keeps it so that the value can be
  // restored.
  flow.demands[head] -= v.lb;
  flow.demands[tail] += v.lb;
  const auto addArc = [&](double capacity, const std::set<NodeIndex>& controls) {
    const auto arc = static_cast<std::int32_t>(flow.arcSource.size());
    flow.arcSource.push_back(static_cast<std::int32_t>(tail));
    flow.arcTarget.push_back(static_cast<std::int32_t>(head));
    flow.arcCapacity.push_back(capacity);
    flow.arcCost.push_back(v.cost);
    for (NodeIndex y : controls) flow.boolArcs[booleanIndex_.at(y)].insert(arc);
    arcs.push_back(arc);
  };
  const auto& thresholds = thresholds_[variable];
  if (thresholds.empty()) {
    addArc(v.ub - v.lb, {});
    return;
  }
  // Cuts the range into parallel arcs at the thresholds. For [0, 10] with 3 -> {a} and 7 -> {b},
  // the capacities are 3 without control, 4 needing a, and 3 needing both a and b. Booleans
  // accumulate because passing a higher threshold means having passed the lower ones. The costs
  // are equal, so filling the arcs from the bottom is never worse.
  auto it = thresholds.begin();
  if (it->first > v.lb && !flowBoolApprox(it->first, v.lb)) addArc(it->first - v.lb, {});
  std::set<NodeIndex> active = it->second;
  double previous = it->first;
  for (++it; it != thresholds.end(); ++it) {
    addArc(it->first - previous, active);
    active.insert(it->second.begin(), it->second.end());
    previous = it->first;
  }
  if (previous < v.ub && !flowBoolApprox(previous, v.ub)) addArc(v.ub - previous, active);
}

void FlowDetector::addSumBool(DetectedFlow& flow, NodeIndex constraint) {
  const KernelDag& k = kernel_;
  const NodeKind kd = k.kind[constraint];
  const bool geq = kd == kind::kGeq || kd == kind::kDoubleGeq;
  const bool leq = kd == kind::kLeq || kd == kind::kDoubleLeq;
  if ((!geq && !leq) || k.nbChildren(constraint) != 2) return;
  // Both orders are read as sum <= constant; a constant on the smaller side is a lower limit and
  // forms no group.
  const NodeIndex constant = k.child(constraint, geq ? 0 : 1);
  const NodeIndex sum = k.child(constraint, geq ? 1 : 0);
  if (k.kind[constant] != kind::kConstant || k.kind[sum] != kind::kSum) return;
  std::set<std::int32_t> members;
  for (NodeIndex c : k.childrenOf(sum)) {
    const auto it = booleanIndex_.find(c);
    // One member that is not a numbered boolean drops the whole constraint, because the group
    // could not represent its contribution to the sum.
    if (k.kind[c] != kind::kBoolean || it == booleanIndex_.end()) return;
    members.insert(static_cast<std::int32_t>(it->second));
  }
  const auto index = static_cast<std::int32_t>(flow.sumBoolMembers.size());
  for (std::int32_t b : members) flow.boolSumBools[b].insert(index);
  flow.sumBoolMembers.push_back(std::move(members));
  // A constant term of the sum counts against the limit.
  flow.sumBoolCapacity.push_back(k.minBound[constant] - k.extraAsDouble(sum));
}

}  // namespace vorlan
