#include "localsearch/rules/collections/RuleCollectionSum.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/NumericHelpers.h"
#include "core/RandomGenerator.h"
#include "localsearch/kernel/collections/CollectionData.h"
#include "localsearch/kernel/evaluation/CommitEngine.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/kernel/collections/NodeSet.h"
#include "localsearch/kernel/dag/NodeStructures.h"
#include "localsearch/rules/RulesNetwork.h"
#include "localsearch/rules/RulesNetworkFixedFields.h"
#include "model/ExactSum.h"
#include "model/NodeKinds.h"

namespace vorlan {

namespace {

// Coefficients and steps below it count as nothing.
constexpr double kNegligible = 1e-6;

// The number of values a list or set decision ranges over (0 .. n - 1); 0
// for a node without a collection descriptor.
std::uint32_t domainSizeOf(const KernelDag& kernel, NodeIndex node) noexcept {
  const auto* s = dynamic_cast<const NodeCollectionStructure*>(kernel.structure(node));
  return s != nullptr ? s->domainSize : 0;
}

bool isScalarDecision(const KernelDag& kernel, NodeIndex node) noexcept { return kernel.kind[node] <= kind::kFloat; }

const CollectionData<double>* viewOf(const Dag& dag, NodeIndex collection) noexcept {
  return collectionDataOf<double>(dag, collection);
}

// Whether the integer element e is in the tentative value of the
// collection. A collection the move left alone answers from its committed
// value.
bool tentativelyHolds(const Dag& dag, NodeIndex collection, std::int64_t e) noexcept {
  const CollectionData<double>* view = viewOf(dag, collection);
  if (view == nullptr) return false;
  if (!dag.isDirty(collection)) return view->hasMemberValue(e);
  return view->containsValue(e);
}

// One repair of a collection-sum rule: the planning passes over the
// working lists, then the writes.
class CollectionSumRepair {
public:
  CollectionSumRepair(const RuleCollectionSum& rule, RulesNetwork& network, double sum)
      : rule_(rule), network_(network), dag_(network.dag()), kernel_(rule.kernel()), sum_(sum) {
    const double lb = kernel_.minBound[rule.sumNode()];
    const double ub = kernel_.maxBound[rule.sumNode()];
    up_ = sum < lb;
    remaining_ = up_ ? lb - sum : sum - ub;
  }

  RuleStatus run() {
    respectingOthers();
    if (remaining_ > 0) fromCandidates();
    if (remaining_ > 0) toppingUp();
    if (remaining_ > 0 || !reachesBounds()) return RuleStatus::Failed;
    // In planning order: a node planned twice ends at its later value.
    for (const PlannedMove& m : planned_) {
      if (dag_.assignValue(m.node, m.value)) network_.notifyChanged(m.node, rule_.parentRule());
    }
    return RuleStatus::Holds;
  }

private:
  struct PlannedMove {
    NodeIndex node;
    double coefficient;
    double value;
  };
  struct Candidate {
    NodeIndex node;
    double coefficient;
  };

  // The term's decision moves up when the sum must grow through a positive
  // coefficient or shrink through a negative one.
  int direction(double c) const noexcept { return (up_ && c > 0) || (!up_ && c < 0) ? 1 : -1; }

  bool isFloat(NodeIndex node) const noexcept { return kernel_.kind[node] == kind::kFloat; }

  // The node's value once the moves planned so far are written.
  double plannedValue(NodeIndex node) const noexcept {
    for (auto it = planned_.rbegin(); it != planned_.rend(); ++it) {
      if (it->node == node) return it->value;
    }
    return dag_.tValue(node);
  }

  // The network's movability test, on the value w the node would have:
  // within its bounds, not back against the way the move moved it, and a
  // float only when floats are allowed.
  bool mayMove(NodeIndex node, double w, bool rise) const noexcept {
    if (isFloat(node) && !network_.floatsAllowed()) return false;
    const double committed = dag_.value(node);
    return rise ? w < kernel_.maxBound[node] && w >= committed : w > kernel_.minBound[node] && w <= committed;
  }

  // Moves node (coefficient c) from w toward covering the remaining
  // amount: v is the new value and the result the amount it achieves, 0
  // when the step fails.
  double step(NodeIndex node, double c, double w, double& v) const {
    double length = std::fabs(remaining_ / c);
    if (!isFloat(node)) length = std::ceil(length - kNegligible);
    v = w + direction(c) * length;
    v = std::min(v, kernel_.maxBound[node]);
    v = std::max(v, kernel_.minBound[node]);
    if (!(v != w) || !mayMove(node, w, v > w)) return 0;
    return std::fabs((w - v) * c);
  }

  // How far (in units of the node) node may move before a collection-sum
  // rule on the same node leaves its bounds on the side it watches.
  double maxStepAllowed(NodeIndex node, double c) const {
    double allowed = remaining_ / std::fabs(c);
    for (const Rule* watcher : network_.fixedFields().watchersOf(node)) {
      if (watcher == &rule_) continue;
      if (watcher->type() != RuleType::VariadicCollectionSum && watcher->type() != RuleType::MixedContainsSum) {
        continue;
      }
      const auto& other = static_cast<const RuleCollectionSum&>(*watcher);
      for (std::int32_t i = 0; i < other.nbNodes(); ++i) {
        const auto t = static_cast<std::uint32_t>(i);
        if (other.node(i) != node || other.isTermOff(dag_, t)) continue;
        const double h = other.coefficient(t);
        if (std::fabs(h) < kNegligible) break;
        const double product = h * c;
        const bool otherUp = (up_ && product > 0) || (!up_ && product < 0);
        if (otherUp ? !other.hasUpperBound() : !other.hasLowerBound()) continue;
        const double s = other.currentSum(dag_);
        const double limit = otherUp ? (kernel_.maxBound[other.sumNode()] - s) / std::fabs(h)
                                     : (s - kernel_.minBound[other.sumNode()]) / std::fabs(h);
        allowed = std::min(allowed, limit);
        break;
      }
    }
    return allowed;
  }

  void plan(NodeIndex node, double c, double v, double achieved) {
    remaining_ -= achieved;
    planned_.push_back({node, c, v});
  }

  // Pass 1: the terms that are on, from a random one in cyclic order, each
  // moved no further than the other collection-sum rules allow.
  void respectingOthers() {
    const auto n = static_cast<std::uint32_t>(rule_.nbNodes());
    const std::uint32_t start = network_.random().below(n);
    for (std::uint32_t j = 0; j < n && remaining_ > 0; ++j) {
      const std::uint32_t t = (start + j) % n;
      const NodeIndex node = rule_.node(static_cast<std::int32_t>(t));
      if (!isScalarDecision(kernel_, node) || rule_.isTermOff(dag_, t)) continue;
      const double c = rule_.coefficient(t);
      if (!(std::fabs(c) >= kNegligible)) continue;
      double f = maxStepAllowed(node, c);
      // An integer node moves by whole units only.
      if (!isFloat(node)) f = std::floor(f + kNegligible);
      if (!(f > 0)) {
        candidates_.push_back({node, c});
        continue;
      }
      double v = 0;
      double achieved = step(node, c, plannedValue(node), v);
      if (achieved == 0) continue;
      if (achieved > std::fabs(c) * f) {
        const double back = (f - achieved / std::fabs(c)) * (c > 0 ? 1 : -1);
        v = up_ ? v + back : v - back;
        achieved = std::fabs(c) * f;
      }
      plan(node, c, v, achieved);
    }
  }

  // Pass 2: the terms held back by another rule, now ignoring it.
  void fromCandidates() {
    for (const Candidate& candidate : candidates_) {
      if (remaining_ <= 0) break;
      double v = 0;
      const double achieved = step(candidate.node, candidate.coefficient, plannedValue(candidate.node), v);
      if (achieved > 0) plan(candidate.node, candidate.coefficient, v, achieved);
    }
  }

  // Pass 3: pushes the planned moves further in their direction, from a
  // random one in cyclic order. Only the last planned move of a node is
  // pushed, as it is the one written last.
  void toppingUp() {
    const auto m = static_cast<std::uint32_t>(planned_.size());
    const std::uint32_t start = network_.random().below(m);
    for (std::uint32_t j = 0; j < m && remaining_ > 0; ++j) {
      const std::uint32_t k = (start + j) % m;
      PlannedMove& move = planned_[k];
      const bool superseded = std::any_of(planned_.begin() + k + 1, planned_.end(),
                                          [&](const PlannedMove& later) { return later.node == move.node; });
      if (superseded) continue;
      double v = 0;
      const double achieved = step(move.node, move.coefficient, move.value, v);
      if (achieved == 0) continue;
      remaining_ -= achieved;
      move.value = v;
    }
  }

  // The sum once the planned moves are written lies within the bounds.
  // Each moved node changes the sum by its change times the coefficients
  // of every term of the rule that it carries and that is on, so a node
  // standing in several terms and rounded or clamped steps are accounted
  // exactly.
  bool reachesBounds() const {
    ExactSum after;
    after.add(sum_);
    std::vector<NodeIndex> moved;
    for (const PlannedMove& m : planned_) {
      if (std::find(moved.begin(), moved.end(), m.node) != moved.end()) continue;
      moved.push_back(m.node);
      const double change = plannedValue(m.node) - dag_.tValue(m.node);
      for (std::int32_t i = 0; i < rule_.nbNodes(); ++i) {
        const auto t = static_cast<std::uint32_t>(i);
        if (rule_.node(i) == m.node && !rule_.isTermOff(dag_, t)) after.add(change * rule_.coefficient(t));
      }
    }
    const double s = after.value();
    return kernel_.minBound[rule_.sumNode()] <= s && s <= kernel_.maxBound[rule_.sumNode()];
  }

  const RuleCollectionSum& rule_;
  RulesNetwork& network_;
  Dag& dag_;
  const KernelDag& kernel_;
  double sum_;
  bool up_ = false;
  double remaining_ = 0;
  std::vector<PlannedMove> planned_;
  std::vector<Candidate> candidates_;
};

}  // namespace

// --- RuleCollectionSum ---

bool RuleCollectionSum::isSatisfied(const RulesNetwork& network) const {
  const double s = currentSum(network.dag());
  return kernel_->minBound[sumNode_] <= s && s <= kernel_->maxBound[sumNode_];
}

RuleStatus RuleCollectionSum::propagate(RulesNetwork& network) const {
  if (allFloat_ && !network.floatsAllowed()) return RuleStatus::LeftAlone;
  const double s = currentSum(network.dag());
  if (kernel_->minBound[sumNode_] <= s && s <= kernel_->maxBound[sumNode_]) return RuleStatus::Holds;
  // An undefined sum is neither below nor above its bounds: nothing tells
  // which way to repair it.
  if (std::isnan(s)) return RuleStatus::Failed;
  return CollectionSumRepair(*this, network, s).run();
}

// --- RuleVariadicCollectionSum ---

RuleVariadicCollectionSum::RuleVariadicCollectionSum(NodeIndex sumNode, NodeIndex collectionNode, NodeIndex arrayNode,
                                                     const KernelDag& kernel, bool hasLowerBound, bool hasUpperBound)
    : RuleCollectionSum(RuleType::VariadicCollectionSum, sumNode, kernel, hasLowerBound, hasUpperBound),
      arrayNode_(arrayNode),
      collectionNode_(collectionNode) {
  const std::uint32_t n = std::min(domainSizeOf(kernel, collectionNode), kernel.nbChildren(arrayNode));
  for (std::uint32_t v = 0; v < n; ++v) {
    const NodeIndex operand = kernel.child(arrayNode, v);
    if (kernel.kind[operand] == kind::kConstant) continue;
    terms_.push_back(operand);
    positions_.push_back(v);
    if (kernel.kind[operand] != kind::kFloat) allFloat_ = false;
  }
}

bool RuleVariadicCollectionSum::isTermOff(const Dag& dag, std::uint32_t t) const {
  return !tentativelyHolds(dag, collectionNode_, positions_[t]);
}

double RuleVariadicCollectionSum::currentSum(const Dag& dag) const {
  ExactSum sum;
  const CollectionData<double>* view = viewOf(dag, collectionNode_);
  if (view == nullptr) return 0;
  const auto nbOperands = static_cast<std::int64_t>(kernel_->nbChildren(arrayNode_));
  view->forEachTentative([&](double x) {
    const std::int64_t v = toInt64Saturated(x);
    if (v >= 0 && v < nbOperands) sum.add(dag.tValue(kernel_->child(arrayNode_, static_cast<std::uint32_t>(v))));
  });
  return sum.value();
}

bool RuleVariadicCollectionSum::otherTermOn(const Dag& dag, std::uint32_t t) const {
  const CollectionData<double>* view = viewOf(dag, collectionNode_);
  if (view == nullptr) return false;
  const std::int64_t size = view->size();
  return size >= 2 || (size >= 1 && isTermOff(dag, t));
}

// --- RuleMixedContainsSum ---

RuleMixedContainsSum::RuleMixedContainsSum(NodeIndex sumNode, const KernelDag& kernel, bool hasLowerBound,
                                           bool hasUpperBound)
    : RuleCollectionSum(RuleType::MixedContainsSum, sumNode, kernel, hasLowerBound, hasUpperBound),
      nbTerms_(kernel.nbChildren(sumNode)) {
  const std::span<const double> weights = kernel.coefficientsOf(sumNode);
  const bool weighted = kernel.kind[sumNode] == kind::kScalarSum && !weights.empty();
  for (std::uint32_t t = 0; t < nbTerms_; ++t) {
    const NodeIndex product = kernel.child(sumNode, t);
    const NodeIndex a = kernel.child(product, 0);
    const NodeIndex b = kernel.child(product, 1);
    const NodeIndex contains = kernel.kind[a] == kind::kContains ? a : b;
    const NodeIndex decision = kernel.kind[a] <= kind::kFloat ? a : b;
    const NodeIndex collection = kernel.child(contains, 0);
    const NodeIndex constant = kernel.child(contains, 1);
    const std::int64_t element = toInt64Saturated(kernel.extraAsDouble(constant));
    // No collection decision holds a value outside [0, domain size).
    const bool inDomain = kernel.kind[constant] == kind::kConstant && element >= 0 &&
                          element < static_cast<std::int64_t>(domainSizeOf(kernel, collection));
    const double weight = weighted ? weights[t] : 1.0;
    containsNodes_.push_back(contains);
    decisions_.push_back(decision);
    collections_.push_back(collection);
    elements_.push_back(element);
    inDomain_.push_back(inDomain);
    weights_.push_back(weight);
    coefficients_.push_back(kernel.extraAsDouble(product) * weight);
    if (inDomain) watchedTerms_.push_back(t);
    if (kernel.kind[decision] != kind::kFloat) allFloat_ = false;
    termsByNode_[decision].push_back(t);
    termsByNode_[collection].push_back(t);
  }
}

const std::vector<std::uint32_t>& RuleMixedContainsSum::termsOf(NodeIndex node) const {
  static const std::vector<std::uint32_t> kNone;
  const auto it = termsByNode_.find(node);
  return it == termsByNode_.end() ? kNone : it->second;
}

bool RuleMixedContainsSum::isTermOff(const Dag& dag, std::uint32_t t) const {
  return !inDomain_[t] || !tentativelyHolds(dag, collections_[t], elements_[t]);
}

double RuleMixedContainsSum::termValue(const Dag& dag, std::uint32_t t) const {
  return isTermOff(dag, t) ? 0.0 : coefficients_[t] * dag.tValue(decisions_[t]);
}

double RuleMixedContainsSum::fullSum(const Dag& dag) const {
  ExactSum sum;
  sum.add(kernel_->extraAsDouble(sumNode_));
  for (std::uint32_t t = 0; t < nbTerms_; ++t) sum.add(termValue(dag, t));
  return sum.value();
}

double RuleMixedContainsSum::currentSum(const Dag& dag) const {
  const std::vector<NodeIndex>& modified = dag.commitEngine().modifiedDecisions();
  if (8 * modified.size() >= nbTerms_) return fullSum(dag);
  // From the committed sum, each touched term replaces its committed
  // contribution (the sum's weight times the product's committed value)
  // by its tentative one.
  ExactSum sum;
  sum.add(dag.value(sumNode_));
  std::vector<std::uint32_t> touched;
  for (const NodeIndex node : modified) {
    for (const std::uint32_t t : termsOf(node)) {
      if (std::find(touched.begin(), touched.end(), t) != touched.end()) continue;
      touched.push_back(t);
      sum.add(termValue(dag, t));
      sum.add(-weights_[t] * dag.value(kernel_->child(sumNode_, t)));
    }
  }
  return sum.value();
}

bool RuleMixedContainsSum::otherTermOn(const Dag& dag, std::uint32_t t) const {
  for (std::uint32_t u = 0; u < nbTerms_; ++u) {
    if (u != t && !isTermOff(dag, u)) return true;
  }
  return false;
}

}  // namespace vorlan
