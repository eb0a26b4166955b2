#include "localsearch/rules/scalar/RuleBool.h"

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

namespace {

double tentative(const RulesNetwork& network, NodeIndex node) { return network.dag().tValue(node); }

bool canMoveEitherWay(const RulesNetwork& network, NodeIndex node) {
  return RulesNetwork::canIncrease(network, node) || RulesNetwork::canDecrease(network, node);
}

// The common answer once the relation is found violated: Failed when
// neither operand may move, LeftAlone when both may, else the one movable
// operand (a when aMoves) is handed to `move`.
template <class Move>
RuleStatus repairOne(bool aMoves, bool bMoves, NodeIndex a, NodeIndex b, Move move) {
  if (aMoves && bMoves) return RuleStatus::LeftAlone;
  if (!aMoves && !bMoves) return RuleStatus::Failed;
  move(aMoves ? a : b);
  return RuleStatus::Holds;
}

// Stores x as the tentative value of `node` (nothing when equal) and
// reports the change on behalf of `source`.
void setAndNotify(RulesNetwork& network, NodeIndex node, double x, const Rule* source) {
  network.dag().setScalarValue(node, x);
  network.notifyChanged(node, source);
}

}  // namespace

bool RuleXor::isSatisfied(const RulesNetwork& network) const {
  // A NaN compares unequal to everything, itself included.
  return !(tentative(network, a_) == tentative(network, b_));
}

RuleStatus RuleXor::propagate(RulesNetwork& network) const {
  if (isSatisfied(network)) return RuleStatus::Holds;
  return repairOne(canMoveEitherWay(network, a_), canMoveEitherWay(network, b_), a_, b_,
                   [&](NodeIndex n) { network.flipBool(n, parentRule_); });
}

bool RuleOr::isSatisfied(const RulesNetwork& network) const {
  return tentative(network, a_) + tentative(network, b_) >= 1;
}

RuleStatus RuleOr::propagate(RulesNetwork& network) const {
  if (isSatisfied(network)) return RuleStatus::Holds;
  return repairOne(RulesNetwork::canIncrease(network, a_), RulesNetwork::canIncrease(network, b_), a_, b_,
                   [&](NodeIndex n) { setAndNotify(network, n, 1, parentRule_); });
}

bool RuleNand::isSatisfied(const RulesNetwork& network) const {
  return tentative(network, a_) + tentative(network, b_) <= 1;
}

RuleStatus RuleNand::propagate(RulesNetwork& network) const {
  if (isSatisfied(network)) return RuleStatus::Holds;
  return repairOne(RulesNetwork::canDecrease(network, a_), RulesNetwork::canDecrease(network, b_), a_, b_,
                   [&](NodeIndex n) { setAndNotify(network, n, 0, parentRule_); });
}

bool RuleBoolLeq::isSatisfied(const RulesNetwork& network) const {
  return tentative(network, b_) >= tentative(network, a_);
}

RuleStatus RuleBoolLeq::propagate(RulesNetwork& network) const {
  if (isSatisfied(network)) return RuleStatus::Holds;
  return repairOne(RulesNetwork::canDecrease(network, a_), RulesNetwork::canIncrease(network, b_), a_, b_,
                   [&](NodeIndex n) {
                     const NodeIndex other = n == a_ ? b_ : a_;
                     setAndNotify(network, n, tentative(network, other), parentRule_);
                   });
}

}  // namespace vorlan
