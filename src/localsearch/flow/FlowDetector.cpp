// Flow variables, flow nodes and their orientation (see FlowDetector.h),
// and the entry detectFlow. The booleans, the costs and the extraction into
// the DetectedFlow are in FlowDetectorBooleans.cpp.
//
// Nodes are scanned by rank, so a node's children are handled before it: a
// child already holds its view (node = sign * (variable + offset)) or its
// constant when its parent is expanded.
#include "localsearch/flow/FlowDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <ostream>

#include "algorithms/Sat2.h"
#include "core/NumericHelpers.h"
#include "core/TraceContext.h"
#include "core/UnionFind.h"
#include "localsearch/flow/DetectedFlow.h"
#include "localsearch/kernel/dag/NodeClassification.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Absorbs rounding when bounds are compared, when a coefficient is tested against 0, 1 or -1, and
// when a cost is tested against zero.
constexpr double kFlowDetectTolerance = 1e-6;

bool flowApproxEqual(double a, double b) { return approxEqual(a, b, kFlowDetectTolerance); }

bool isFlowComparison(NodeKind k) {
  return k == kind::kEq || k == kind::kGeq || k == kind::kLeq || k == kind::kDoubleEq || k == kind::kDoubleGeq ||
         k == kind::kDoubleLeq;
}

// The orientation of one component of flow nodes, as a 2-SAT node: true
// means every node of the component is flipped.
class FlowOrientationNode final : public Sat2::Node {
public:
  bool isTrue() const override { return state_ == 1; }
  bool isFalse() const override { return state_ == 0; }
  // The first call decides the value; later calls change nothing and only report whether they
  // agree, so a contradiction shows up as false.
  bool setValue(bool value) override {
    const std::int8_t v = value ? 1 : 0;
    if (state_ < 0) state_ = v;
    return state_ == v;
  }
  bool isSet() const { return state_ >= 0; }

private:
  // -1 means undecided, in which case isTrue and isFalse are both false.
  std::int8_t state_ = -1;
};

}  // namespace

// The hash depends on the order inside each list. expand fills both lists in ascending decision
// order, so equal sums give equal keys. Plus and minus are mixed in separately because a sum and
// its negation are different keys, which expand looks up one after the other.
std::size_t FlowDetector::ExpansionHash::operator()(const Expansion& e) const noexcept {
  std::size_t h = e.plus.size() * 0x9e3779b97f4a7c15ULL;
  for (std::uint32_t p : e.plus) h = (h ^ p) * 0x100000001b3ULL;
  h ^= 0xff51afd7ed558ccdULL;
  for (std::uint32_t m : e.minus) h = (h ^ m) * 0x100000001b3ULL;
  return h;
}

// ---------------------------------------------------------------------------
// Bounds and memberships

std::uint32_t FlowDetector::newVariable(std::uint8_t kind, std::uint32_t index, double lb, double ub) {
  // The four vectors are indexed by the same variable number and must grow together. Growing them
  // may invalidate references into them, so none may be held across this call.
  variables_.push_back(FlowVariable{kind, index, lb, ub, 0});
  memberships_.emplace_back();
  folded_.emplace_back();
  thresholds_.emplace_back();
  return static_cast<std::uint32_t>(variables_.size() - 1);
}

// Keeps at most one entry per node in a variable's list. A second entry of the same sign would
// mean a coefficient of 2, which no arc can carry, so it is refused with false; an opposite one
// removes the entry and succeeds.
bool FlowDetector::addMembership(std::uint32_t variable, std::uint32_t node, std::uint8_t sign) {
  std::vector<Membership>& list = memberships_[variable];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->node != node) continue;
    if (it->sign == sign) return false;
    // +v and -v in one equation cancel.
    list.erase(it);
    return true;
  }
  list.push_back(Membership{node, sign});
  return true;
}

void FlowDetector::removeMembership(std::uint32_t variable, std::uint32_t node) {
  std::vector<Membership>& list = memberships_[variable];
  list.erase(std::remove_if(list.begin(), list.end(), [node](const Membership& m) { return m.node == node; }),
             list.end());
}

bool FlowDetector::hasMembership(std::uint32_t variable, std::uint32_t node, std::uint8_t sign) const {
  for (const Membership& m : memberships_[variable]) {
    if (m.node == node) return m.sign == sign;
  }
  return false;
}

bool FlowDetector::isFixed(std::uint32_t variable) const {
  const FlowVariable& v = variables_[variable];
  return flowApproxEqual(v.ub - v.lb, 0);
}

// A term counts as present whether it is still in the equation or was folded into the constant, so
// embedExpansion can recognise a contained sum even when some of its variables are fixed.
bool FlowDetector::holdsTerm(std::uint32_t variable, std::uint32_t node, std::uint8_t sign) const {
  if (hasMembership(variable, node, sign)) return true;
  for (const Membership& m : folded_[variable]) {
    if (m.node == node) return m.sign == sign;
  }
  return false;
}

// Undoes a folded term by taking its value out of the node's constant, or else drops the live
// membership. A variable fixed at 3 and folded with a positive sign lowers the constant by 3. The
// amount is read from the current lower bound, so bounds must not move between folding and
// removal.
void FlowDetector::removeTerm(std::uint32_t variable, std::uint32_t node) {
  std::vector<Membership>& list = folded_[variable];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->node != node) continue;
    const double lb = variables_[variable].lb;
    nodes_[node].ownConstant -= it->sign == kPositive ? lb : -lb;
    list.erase(it);
    return;
  }
  removeMembership(variable, node);
}

bool FlowDetector::addTerm(std::uint32_t variable, std::uint32_t node, std::uint8_t sign) {
  // Once eliminateFixed ran, a fixed variable stays out of the equations:
  // its value goes into the node's constant.
  if (!isFixed(variable)) return addMembership(variable, node, sign);
  // Same rules as addMembership, applied to the folded list: an equal sign is refused, and an
  // opposite sign cancels the term and takes its value back out of the constant.
  std::vector<Membership>& list = folded_[variable];
  const double lb = variables_[variable].lb;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->node != node) continue;
    if (it->sign == sign) return false;
    nodes_[node].ownConstant -= it->sign == kPositive ? lb : -lb;
    list.erase(it);
    return true;
  }
  list.push_back(Membership{node, sign});
  nodes_[node].ownConstant += sign == kPositive ? lb : -lb;
  return true;
}

// A node whose bounds coincide counts as constant even if it also has a view, so its parents
// absorb its value and get no membership for it. The map adds constant nodes and sums whose
// decisions cancel out.
bool FlowDetector::constantValue(NodeIndex node, double& value) const {
  if (flowApproxEqual(kernel_.minBound[node], kernel_.maxBound[node])) {
    value = kernel_.minBound[node];
    return true;
  }
  const auto it = constants_.find(node);
  if (it == constants_.end()) return false;
  value = it->second;
  return true;
}

// Never loosens a bound: a lower x is accepted without effect. An x above the upper bound by no
// more than the tolerance is cut to it, so the lower bound never passes the upper one; beyond that
// the result is false.
bool FlowDetector::raiseLowerBound(std::uint32_t variable, double x) {
  FlowVariable& v = variables_[variable];
  if (x <= v.lb) return true;
  if (x > v.ub + kFlowDetectTolerance) return false;
  v.lb = std::min(x, v.ub);
  // The flow always exceeds the thresholds below the new lower bound.
  auto& thresholds = thresholds_[variable];
  // Relies on the thresholds being in ascending order. With the bound raised to 4 and thresholds 2
  // and 4, the booleans at 2 are forced to 1 while those at 4 stay undecided, since a flow of
  // exactly 4 does not exceed 4.
  for (auto it = thresholds.begin(); it != thresholds.end() && it->first < v.lb;) {
    if (flowApproxEqual(it->first, v.lb)) break;
    forcedTrue_.insert(it->second.begin(), it->second.end());
    it = thresholds.erase(it);
  }
  return true;
}

bool FlowDetector::lowerUpperBound(std::uint32_t variable, double x) {
  FlowVariable& v = variables_[variable];
  if (x >= v.ub) return true;
  if (x < v.lb - kFlowDetectTolerance) return false;
  v.ub = std::max(x, v.lb);
  // The flow never exceeds the thresholds at or above the new upper bound.
  auto& thresholds = thresholds_[variable];
  // Lowering the bound to 4 with thresholds 2, 4 and 6 keeps only 2. The booleans of the dropped
  // thresholds are not forced to 0; this variable just no longer requires them.
  for (auto it = thresholds.begin(); it != thresholds.end();) {
    if (it->first >= v.ub || flowApproxEqual(it->first, v.ub)) {
      it = thresholds.erase(it);
    } else {
      ++it;
    }
  }
  return true;
}

// Translates bounds on a node into bounds on the variable behind its view. A negative sign swaps
// the two ends: for node = -(v + 2) within [-7, -3], v gets the upper bound 7 - 2 = 5 and the
// lower bound 3 - 2 = 1. An infinite end changes nothing.
bool FlowDetector::imposeBounds(const AffineView& view, double lo, double hi) {
  if (view.sign > 0) return raiseLowerBound(view.variable, lo - view.offset) && lowerUpperBound(view.variable, hi - view.offset);
  return lowerUpperBound(view.variable, -lo - view.offset) && raiseLowerBound(view.variable, -hi - view.offset);
}

// ---------------------------------------------------------------------------
// Node scan

bool FlowDetector::scanNodes() {
  const KernelDag& k = kernel_;
  for (const std::vector<NodeIndex>& nodes : k.nodesByRank) {
    for (NodeIndex node : nodes) {
      if (k.priority[node] != 0) continue;
      const NodeKind kd = k.kind[node];
      if (kd == kind::kConstant) {
        constants_[node] = k.minBound[node];
      } else if (kd == kind::kFloat) {
        const auto position = static_cast<std::uint32_t>(decisionNodes_.size());
        const std::uint32_t v = newVariable(kDecisionVariable, position, k.minBound[node], k.maxBound[node]);
        decisionNodes_.push_back(node);
        decisionVars_.push_back(v);
        views_[node] = AffineView{v, 1, 0};
      } else if (kd == kind::kSum || kd == kind::kScalarSum) {
        if (!addSum(node)) return false;
      } else if (isFlowComparison(kd) && k.nbChildren(node) == 2 &&
                 (k.constraintIndex[node] >= 0 || k.minBound[node] >= 1)) {
        // Only a comparison that is a constraint, or whose lower bound is at least 1, gets here.
        // One that may be false says nothing about its two sides.
        const NodeIndex first = k.child(node, 0);
        const NodeIndex second = k.child(node, 1);
        if (first == second) continue;
        bool ok = true;
        // Both inequality directions are reduced to "big is at least small", which is why the
        // children are swapped for the less-or-equal kinds.
        if (kd == kind::kGeq || kd == kind::kDoubleGeq) {
          ok = addComparison(first, second);
        } else if (kd == kind::kLeq || kd == kind::kDoubleLeq) {
          ok = addComparison(second, first);
        } else {
          double value = 0;
          if (constantValue(first, value)) {
            ok = fixNode(second, value);
          } else if (constantValue(second, value)) {
            ok = fixNode(first, value);
          } else {
            // With no constant side, the equality becomes a flow node for first - second whose
            // value is bounded to [0, 0].
            ok = addDifference(first, second, 0, 0);
          }
        }
        if (!ok) return false;
      }
    }
  }
  return true;
}

bool FlowDetector::addSum(NodeIndex node) {
  const KernelDag& k = kernel_;
  const std::span<const NodeIndex> children = k.childrenOf(node);
  const std::span<const double> coefficients = k.coefficientsOf(node);
  const bool scalar = k.kind[node] == kind::kScalarSum;
  Terms terms;
  // Repeated children are merged first, so 2x - x reaches expand as a single x with coefficient 1.
  for (std::size_t i = 0; i < children.size(); ++i) {
    const double d = scalar ? coefficients[i] : 1.0;
    auto it = std::find_if(terms.begin(), terms.end(), [&](const auto& t) { return t.first == children[i]; });
    if (it == terms.end()) {
      terms.emplace_back(children[i], d);
    } else {
      it->second += d;
    }
  }
  const ExpandResult r = expand(node, 0, false, terms, k.extraAsDouble(node), k.minBound[node], k.maxBound[node]);
  switch (r.outcome) {
    case Outcome::NewNode:
    case Outcome::View:
      views_[node] = r.view;
      // addFlowNode has already intersected the bounds of a new node with the sum's own. A view
      // refers to a variable that existed before, so the sum's bounds still have to be imposed on
      // it.
      return r.outcome == Outcome::NewNode || imposeBounds(r.view, k.minBound[node], k.maxBound[node]);
    case Outcome::Constant:
      constants_[node] = r.constant;
      return true;
    case Outcome::NotFlow:
      // The sum gets neither a view nor a constant, so a later sum that contains it is not a flow
      // either, unless its bounds coincide.
      return true;
    case Outcome::Infeasible:
      break;
  }
  return false;
}

// Imposes big >= small. With a constant on one side this is a single bound on the other side's
// variable: for big = -(v + 1) and small = -6, v is at most 6 - 1 = 5. A side without a view
// carries no flow, so the comparison is accepted and ignored.
bool FlowDetector::addComparison(NodeIndex big, NodeIndex small) {
  double value = 0;
  if (constantValue(small, value)) {
    const auto it = views_.find(big);
    if (it == views_.end()) return true;
    const AffineView& v = it->second;
    return v.sign > 0 ? raiseLowerBound(v.variable, value - v.offset) : lowerUpperBound(v.variable, -value - v.offset);
  }
  if (constantValue(big, value)) {
    const auto it = views_.find(small);
    if (it == views_.end()) return true;
    const AffineView& v = it->second;
    return v.sign > 0 ? lowerUpperBound(v.variable, value - v.offset) : raiseLowerBound(v.variable, -value - v.offset);
  }
  return addDifference(big, small, 0, std::numeric_limits<double>::infinity());
}

// Bounds x - y to [lo, hi] by treating it as a sum with coefficients 1 and -1. When the decisions
// cancel out, only the remaining constant is tested against the interval; a difference that is not
// a flow is ignored.
bool FlowDetector::addDifference(NodeIndex x, NodeIndex y, double lo, double hi) {
  const ExpandResult r = expand(x, y, true, Terms{{x, 1.0}, {y, -1.0}}, 0, lo, hi);
  switch (r.outcome) {
    case Outcome::View:
      return imposeBounds(r.view, lo, hi);
    case Outcome::Constant:
      return !(lo > r.constant + kFlowDetectTolerance || hi < r.constant - kFlowDetectTolerance);
    case Outcome::NewNode:
    case Outcome::NotFlow:
      return true;
    case Outcome::Infeasible:
      break;
  }
  return false;
}

bool FlowDetector::fixNode(NodeIndex node, double value) {
  const auto it = views_.find(node);
  if (it == views_.end()) return true;
  const AffineView& v = it->second;
  const double x = v.sign > 0 ? value - v.offset : -value - v.offset;
  const FlowVariable& fv = variables_[v.variable];
  // Both ends are tested before either bound moves, so a refused value leaves the variable
  // untouched. On success the bounds meet, and eliminateFixed later folds the variable into the
  // constants.
  if (x < fv.lb - kFlowDetectTolerance || x > fv.ub + kFlowDetectTolerance) return false;
  return raiseLowerBound(v.variable, x) && lowerUpperBound(v.variable, x);
}

// Rewrites a linear sum in two forms at once. With s1 = a + b + 1 held by variable F1, the sum s2
// = s1 + c + 2 has the direct form F1 + c with own constant 2, and the expanded form a + b + c
// with constant 3. The direct form becomes the equation, while the expanded one decides whether
// the sum is a flow at all and whether an existing variable already stands for it.
FlowDetector::ExpandResult FlowDetector::expand(NodeIndex node, NodeIndex second, bool hasSecond,
                                                const Terms& terms, double constant, double lb, double ub) {
  ExpandResult result;
  double own = constant;
  double expanded = constant;
  std::map<std::uint32_t, double> variableTerms;
  std::map<std::uint32_t, double> decisionTerms;
  for (const auto& [child, d] : terms) {
    double value = 0;
    if (constantValue(child, value)) {
      own += d * value;
      expanded += d * value;
      continue;
    }
    const auto it = views_.find(child);
    // One child that is neither constant nor a view makes the whole sum unusable.
    if (it == views_.end()) return result;
    const AffineView& view = it->second;
    const double c = d * view.sign;
    variableTerms[view.variable] += c;
    own += c * view.offset;
    expanded += c * view.offset;
    const FlowVariable& v = variables_[view.variable];
    if (v.kind == kDecisionVariable) {
      decisionTerms[v.index] += c;
    } else {
      // The nested node's value: its expanded constant plus its decisions.
      const FlowNode& j = nodes_[v.index];
      for (std::uint32_t p : j.expansion->plus) decisionTerms[p] += c;
      for (std::uint32_t m : j.expansion->minus) decisionTerms[m] -= c;
      expanded += c * j.expandedConstant;
    }
  }
  auto expansion = std::make_shared<Expansion>();
  // The map yields decisions in ascending order, which makes the two lists a unique key for
  // expansionIndex_. Coefficients that cancelled are dropped, and anything other than 1 or -1
  // rejects the sum.
  for (const auto& [decision, c] : decisionTerms) {
    if (std::fabs(c) < kFlowDetectTolerance) continue;
    if (flowApproxEqual(c, 1)) {
      expansion->plus.push_back(decision);
    } else if (flowApproxEqual(c, -1)) {
      expansion->minus.push_back(decision);
    } else {
      return result;
    }
  }
  if (expansion->plus.empty() && expansion->minus.empty()) {
    result.outcome = Outcome::Constant;
    result.constant = expanded;
    return result;
  }
  result.outcome = Outcome::View;
  if (expansion->plus.size() == 1 && expansion->minus.empty()) {
    result.view = AffineView{decisionVars_[expansion->plus[0]], 1, expanded};
    return result;
  }
  if (expansion->plus.empty() && expansion->minus.size() == 1) {
    // node = expanded - x is written as -(x - expanded), hence the negated offset.
    result.view = AffineView{decisionVars_[expansion->minus[0]], -1, -expanded};
    return result;
  }
  // The same decisions were seen before, so no new equation is needed: with an earlier j = a + b +
  // 1, the node a + b + 4 is that variable plus 3.
  if (const auto it = expansionIndex_.find(*expansion); it != expansionIndex_.end()) {
    const FlowNode& j = nodes_[it->second];
    result.view = AffineView{j.variable, 1, expanded - j.expandedConstant};
    return result;
  }
  if (const auto it = expansionIndex_.find(Expansion{expansion->minus, expansion->plus}); it != expansionIndex_.end()) {
    // node = expanded - (F_j - expanded constant of j).
    const FlowNode& j = nodes_[it->second];
    result.view = AffineView{j.variable, -1, -(expanded + j.expandedConstant)};
    return result;
  }

  return addFlowNode(FlowNode{node, second, hasSecond, 0, own, std::move(expansion), expanded}, variableTerms, lb,
                     ub);
}

FlowDetector::ExpandResult FlowDetector::addFlowNode(FlowNode node, std::map<std::uint32_t, double>& variableTerms,
                                                     double lb, double ub) {
  // A new conservation equation: F = own constant + the signed variables.
  ExpandResult result;
  // The direct variables need unit coefficients too, even when the decisions pass: with F1 = a +
  // b, the sum 2 F1 - a - b + c expands to a + b + c but holds F1 twice, so it is refused.
  for (auto it = variableTerms.begin(); it != variableTerms.end();) {
    if (std::fabs(it->second) < kFlowDetectTolerance) {
      it = variableTerms.erase(it);
    } else if (!flowApproxEqual(std::fabs(it->second), 1)) {
      return result;
    } else {
      ++it;
    }
  }
  // The range the decisions can reach with their present bounds; minus terms contribute their
  // bounds crosswise. The node's own bounds are then cut to it.
  double lo = node.expandedConstant;
  double hi = node.expandedConstant;
  for (std::uint32_t p : node.expansion->plus) {
    lo += variables_[decisionVars_[p]].lb;
    hi += variables_[decisionVars_[p]].ub;
  }
  for (std::uint32_t m : node.expansion->minus) {
    lo -= variables_[decisionVars_[m]].ub;
    hi -= variables_[decisionVars_[m]].lb;
  }
  lb = std::max(lb, lo);
  ub = std::min(ub, hi);
  // Set ahead of the checks so that each early return below reports failure; the outcome becomes
  // NewNode only at the end.
  result.outcome = Outcome::Infeasible;
  if (lb > ub + kFlowDetectTolerance) return result;
  const auto position = static_cast<std::uint32_t>(nodes_.size());
  // When the bounds cross within the tolerance, the lower one is pulled down so the variable
  // starts with ordered bounds.
  node.variable = newVariable(kNodeVariable, position, std::min(lb, ub), ub);
  // The equation reads 0 = own constant + signed terms - F, so the node's own variable enters with
  // a negative sign.
  if (!addMembership(node.variable, position, kNegative)) return result;
  // The index entry and the view are taken before the node is moved from. Its position must be the
  // size of nodes_ before the push, because memberships refer to nodes by that number.
  expansionIndex_.emplace(*node.expansion, position);
  result.view = AffineView{node.variable, 1, 0};
  nodes_.push_back(std::move(node));
  flipped_.push_back(0);
  for (const auto& [v, c] : variableTerms) {
    if (!addMembership(v, position, c > 0 ? kPositive : kNegative)) return result;
  }
  result.outcome = Outcome::NewNode;
  return result;
}

// ---------------------------------------------------------------------------
// Reductions to two memberships per variable

void FlowDetector::eliminateFixed() {
  for (std::uint32_t v = 0; v < variables_.size(); ++v) {
    const FlowVariable& fv = variables_[v];
    if (!isFixed(v) || memberships_[v].empty()) continue;
    for (const Membership& m : memberships_[v]) {
      nodes_[m.node].ownConstant += m.sign == kPositive ? fv.lb : -fv.lb;
    }
    folded_[v] = std::move(memberships_[v]);
    // A moved-from vector has an unspecified content, and later steps read an empty list as "in no
    // equation".
    memberships_[v].clear();
  }
}

// An arc joins two nodes, so a variable may stand in at most two equations. A node variable is in
// its own equation and in one for each sum using it. With two users, one has the variable replaced
// by its decisions: if F = a + b + 1 stands in nodes 2 and 3, node 2 may get a, b and 1 while F
// stays in node 3. More than two users are refused.
bool FlowDetector::substituteNodeVariables() {
  for (std::uint32_t i = 0; i < nodes_.size(); ++i) {
    const std::uint32_t f = nodes_[i].variable;
    const std::size_t count = memberships_[f].size();
    if (count <= 2) continue;
    if (count > 3) return false;
    Membership target{};
    for (const Membership& m : memberships_[f]) {
      if (m.node != i) {
        target = m;
        break;
      }
    }
    const std::uint32_t k = target.node;
    const std::uint8_t d = target.sign;
    const std::uint8_t opposite = d == kPositive ? kNegative : kPositive;
    const FlowNode& node = nodes_[i];
    // F = expanded constant + plus - minus goes into k term by term.
    for (std::uint32_t p : node.expansion->plus) {
      // This may raise a decision's membership count above two, which is why detect reduces the
      // decisions after this step.
      if (!addTerm(decisionVars_[p], k, d)) return false;
    }
    for (std::uint32_t m : node.expansion->minus) {
      if (!addTerm(decisionVars_[m], k, opposite)) return false;
    }
    removeMembership(f, k);
    nodes_[k].ownConstant += d == kPositive ? node.expandedConstant : -node.expandedConstant;
  }
  return true;
}

// Removes one membership of a decision by finding two of its equations u and j where j contains
// the whole sum of u, then replacing that part of j by u's variable. With u = a + b + 1 and j
// holding a + b + c, j becomes F + c and its constant drops by 1. False when no such pair exists.
bool FlowDetector::embedExpansion(std::uint32_t variable) {
  std::vector<std::uint32_t> order;
  for (const Membership& m : memberships_[variable]) order.push_back(m.node);
  // Smaller sums come first, so the inner loop only has to look for a containing equation further
  // along.
  std::stable_sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
    const Expansion& ea = *nodes_[a].expansion;
    const Expansion& eb = *nodes_[b].expansion;
    if (ea.plus.size() != eb.plus.size()) return ea.plus.size() < eb.plus.size();
    return ea.minus.size() < eb.minus.size();
  });
  for (std::size_t a = 0; a < order.size(); ++a) {
    const std::uint32_t u = order[a];
    const FlowNode& nu = nodes_[u];
    const std::uint32_t fu = nu.variable;
    // The variable of u gains a membership in j, so it must have at most one before.
    if (memberships_[fu].size() >= 2) continue;
    const Expansion& eu = *nu.expansion;
    for (std::size_t b = a + 1; b < order.size(); ++b) {
      const std::uint32_t j = order[b];
      const Expansion& ej = *nodes_[j].expansion;
      if (hasMembership(fu, j, kPositive) || hasMembership(fu, j, kNegative)) continue;
      if (eu.plus.size() == ej.plus.size() && eu.minus.size() == ej.minus.size()) continue;
      const bool contained =
          std::all_of(eu.plus.begin(), eu.plus.end(),
                      [&](std::uint32_t p) { return holdsTerm(decisionVars_[p], j, kPositive); }) &&
          std::all_of(eu.minus.begin(), eu.minus.end(),
                      [&](std::uint32_t m) { return holdsTerm(decisionVars_[m], j, kNegative); });
      if (!contained) continue;
      // J holds u's sum term by term: it becomes u's variable.
      for (std::uint32_t p : eu.plus) removeTerm(decisionVars_[p], j);
      for (std::uint32_t m : eu.minus) removeTerm(decisionVars_[m], j);
      nodes_[j].ownConstant -= nu.expandedConstant;
      return addTerm(fu, j, kPositive);
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Orientation

bool FlowDetector::flipConstraints() {
  const auto n = static_cast<std::uint32_t>(nodes_.size());
  UnionFind components(n);
  for (const std::vector<Membership>& list : memberships_) {
    if (list.size() > 2) return false;
    if (list.size() == 2 && list[0].sign != list[1].sign) components.unite(list[0].node, list[1].node);
  }
  std::vector<std::uint32_t> component(n, 0);
  std::vector<std::unique_ptr<FlowOrientationNode>> orientation;
  Sat2 sat;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (components.find(i) != i) continue;
    component[i] = static_cast<std::uint32_t>(orientation.size());
    orientation.push_back(std::make_unique<FlowOrientationNode>());
    sat.addNode(orientation.back().get());
  }
  // Only the roots have a number so far; the other nodes copy theirs from the root of their
  // component.
  for (std::uint32_t i = 0; i < n; ++i) component[i] = component[components.find(i)];
  for (const std::vector<Membership>& list : memberships_) {
    if (list.size() != 2 || list[0].sign != list[1].sign) continue;
    // The two nodes need opposite orientations.
    FlowOrientationNode& a = *orientation[component[list[0].node]];
    FlowOrientationNode& b = *orientation[component[list[1].node]];
    // Together the two implications demand that exactly one of the components is flipped. When
    // both nodes are in the same component this cannot be met, and the model has no valid
    // orientation.
    sat.addImplication(a.positive, b.negative);
    sat.addImplication(a.negative, b.positive);
  }
  if (!sat.solve()) return false;
  for (const std::unique_ptr<FlowOrientationNode>& node : orientation) {
    if (node->isSet()) continue;
    // No condition decided this component, so it stays unflipped. The choice has to be propagated
    // because components tied to it must then take the opposite value.
    if (!node->setValue(false) || !Sat2::propagate(node->negative)) return false;
  }
  // Only the flags are stored; the signs in memberships_ and the constants in nodes_ stay
  // unflipped.
  for (std::uint32_t i = 0; i < n; ++i) flipped_[i] = orientation[component[i]]->isTrue() ? 1 : 0;
  return true;
}

// ---------------------------------------------------------------------------
// Order of the steps and the entry

bool FlowDetector::detect() {
  if (!scanNodes() || views_.empty()) return false;
  computeForms();
  if (!linkBooleans()) return false;
  eliminateFixed();
  if (!substituteNodeVariables()) return false;
  for (std::uint32_t v : decisionVars_) {
    while (memberships_[v].size() > 2) {
      const std::size_t before = memberships_[v].size();
      // A step that leaves the count unchanged would repeat forever.
      if (!embedExpansion(v) || memberships_[v].size() >= before) return false;
    }
  }
  if (!flipConstraints()) return false;
  // An arc needs a finite offset and capacity: an unbounded flow variable
  // would give infinite or undefined demands.
  for (std::uint32_t v = 0; v < variables_.size(); ++v) {
    // A variable in no equation becomes no arc, so its bounds may be infinite.
    if (memberships_[v].empty()) continue;
    if (!std::isfinite(variables_[v].lb) || !std::isfinite(variables_[v].ub)) return false;
  }
  if (!kernel_.objectives.empty()) {
    // Costs are meant to be minimised, so a maximised objective enters with the factor -1. Only
    // the first objective is used.
    const bool maximised = !kernel_.objectiveDirections.empty() && kernel_.objectiveDirections[0] == 1;
    computeCosts(kernel_.objectives[0], maximised ? -1.0 : 1.0);
  }
  return true;
}

// Returns null when detection is disabled, when there is no kernel or no boolean or float
// decision, when the structure is not a flow, or when no arc results. Otherwise the caller owns
// the network.
std::unique_ptr<DetectedFlow> detectFlow(bool enabled, const KernelDag* kernel) {
  if (!enabled || kernel == nullptr || kernel->category(KernelCategory::BooleanDecisions).count() == 0) {
    return nullptr;
  }
  // Flows are carried by float decisions: a model without one is refused
  // without building the detector's state over every node.
  const bool hasFloats = kernel->category(KernelCategory::FloatDecisions).count() > 0;
  std::optional<FlowDetector> detector;
  if (hasFloats) detector.emplace(*kernel);
  // The test on hasFloats comes first because the optional is empty without floats and must not be
  // dereferenced.
  if (!hasFloats || !detector->detect()) {
    if (std::ostream* os = trace(TraceChannel::Ls, 9)) *os << "flow not found" << std::endl;
    return nullptr;
  }
  auto flow = std::make_unique<DetectedFlow>();
  detector->extract(*flow);
  if (flow->nbArcs() == 0) return nullptr;
  // Both flags are derived from the extracted costs, so they can only be set after extract has
  // filled them.
  flow->hasArcCosts = std::any_of(flow->arcCost.begin(), flow->arcCost.end(),
                                  [](double c) { return std::fabs(c) > kFlowDetectTolerance; });
  flow->hasBoolCosts = std::any_of(flow->boolCost.begin(), flow->boolCost.end(),
                                   [](double c) { return std::fabs(c) > kFlowDetectTolerance; });
  if (std::ostream* os = trace(TraceChannel::Ls, 2)) {
    *os << "flow found on " << flow->floats.size() << " floats, " << flow->sums.size() << " sums, "
        << flow->nbNodes() << " nodes, " << flow->nbArcs() << " arcs, " << flow->nbBools() << " bools, "
        << flow->sumBoolCapacity.size() << " sumBools" << std::endl;
  }
  if (std::ostream* os = trace(TraceChannel::Ls, 10)) *os << flow->toString() << std::endl;
  return flow;
}

}  // namespace vorlan
