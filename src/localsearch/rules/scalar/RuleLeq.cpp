/*
 * Restores c0 v(x) + c1 v(y) <= rhs by moving the decisions in the direction that lowers their
 * terms. The repair measures the excess, compares it with the slack of both terms, and moves
 * nothing until their sum is known to cover it. When both decisions move, the first takes its part
 * and the second is then solved from the first one's new value, so these two steps cannot trade
 * places. Changed values are reported to the network together with the parent rule. The fixed-pair
 * rule adds a right-hand side that is evaluated afresh on every check and propagation.
 */
#include "localsearch/rules/scalar/RuleLeq.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/scalar/RuleTermMoves.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

template <class T>
void RuleLeqBase<T>::reportChange(RulesNetwork& network, NodeIndex node) const {
  network.notifyChanged(node, parentRule_);
}

template <class T>
void RuleLeqBase<T>::pushAndReport(RulesNetwork& network, NodeIndex n, double coef) const {
  if (pushToBound(network, n, coef)) reportChange(network, n);
}

template <class T>
void RuleLeqBase<T>::shiftAndReport(RulesNetwork& network, NodeIndex n, double coef, double share) const {
  if (shiftTerm(network, n, coef, share)) reportChange(network, n);
}

// For v(x) + 3 <= v(y), that is coefficients 1 and -1 with rhs -3, the values 5 and 4 give 5 - 4 +
// 3 = 4, the excess to remove.
template <class T>
double RuleLeqBase<T>::violation(const Dag& dag, NodeIndex x, NodeIndex y, double rhs) const noexcept {
  return coefficient_[0] * dag.tValue(x) + coefficient_[1] * dag.tValue(y) - rhs;
}

template <class T>
bool RuleLeqBase<T>::holds(const Dag& dag, NodeIndex x, NodeIndex y, double rhs) const noexcept {
  return RuleArithmetic<T>::leq(violation(dag, x, y, rhs), 0);
}

// Runs the same tests as repair without moving anything, so on unchanged values it predicts the
// answer of repair. An excess of 4 with slacks 1 and 3 is still repairable.
template <class T>
bool RuleLeqBase<T>::isRepairable(const RulesNetwork& network, NodeIndex x, NodeIndex y,
                                  double rhs) const noexcept {
  using A = RuleArithmetic<T>;
  const double e = violation(network.dag(), x, y, rhs);
  if (A::leq(e, 0)) return true;
  if (x == y || std::isnan(e)) return false;
  return A::leq(e, termSlack(network, x, coefficient_[0]) + termSlack(network, y, coefficient_[1]));
}

template <class T>
bool RuleLeqBase<T>::setToSatisfy(RulesNetwork& network, NodeIndex n, NodeIndex other, double cn, double cother,
                                  double rhs) const {
  // Solves the relation as an equality for n, so cn must not be zero and `other` must already have
  // its final value. For 2 v(n) + v(other) <= 10 with v(other) = 3 the target is 3.5, before
  // rounding and clamping.
  const double target = (rhs - cother * network.dag().tValue(other)) / cn;
  const double value = roundAndClamp(network.dag().kernel(), n, cn, target);
  if (std::isnan(value)) return false;
  // The tight value may raise the term when an earlier share overshot
  // (rounding to an integer): it is taken only when n may move that way,
  // so that a rule never undoes what the move did.
  const double current = network.dag().tValue(n);
  if (value > current && !RulesNetwork::canIncrease(network, n)) return false;
  if (value < current && !RulesNetwork::canDecrease(network, n)) return false;
  if (!network.dag().assignValue(n, value)) return false;
  reportChange(network, n);
  return true;
}

template <class T>
bool RuleLeqBase<T>::moveOne(RulesNetwork& network, NodeIndex n, NodeIndex other, double cn, double cother,
                             double rhs, double room, double e) const {
  using A = RuleArithmetic<T>;
  // For an excess of 4, a room of 3 is refused, a room of 4 sends n to its bound, and a room of 6
  // has n solved for the tight value.
  if (A::less(room, e)) return false;
  if (A::greater(room, e)) {
    (void)setToSatisfy(network, n, other, cn, cother, rhs);
  } else {
    pushAndReport(network, n, cn);
  }
  return true;
}

template <class T>
bool RuleLeqBase<T>::repair(RulesNetwork& network, NodeIndex x, NodeIndex y, double rhs) const {
  using A = RuleArithmetic<T>;
  const double c0 = coefficient_[0];
  const double c1 = coefficient_[1];
  const double e = violation(network.dag(), x, y, rhs);
  if (A::leq(e, 0)) return true;
  // An undefined value gives no excess to share, and a decision standing
  // on both sides moves both terms at once: neither can be repaired here.
  if (std::isnan(e) || x == y) return false;
  const double rx = termSlack(network, x, c0);
  const double ry = termSlack(network, y, c1);
  if (A::less(rx + ry, e)) return false;
  // A term without slack leaves the whole excess to the other decision.
  if (A::leq(ry, 0)) return moveOne(network, x, y, c0, c1, rhs, rx, e);
  if (A::leq(rx, 0)) return moveOne(network, y, x, c1, c0, rhs, ry, e);
  const auto [p, q] = splitInTwo<T>(network.random(), e);
  // At most one share can exceed its slack, because the slacks together cover the excess. With
  // excess 6, slacks 2 and 5 and a share of 4 for x, x gives its 2 and y is solved to give the
  // remaining 4.
  if (A::less(rx, p)) {
    pushAndReport(network, x, c0);
    (void)setToSatisfy(network, y, x, c1, c0, rhs);
  } else if (A::less(ry, q)) {
    pushAndReport(network, y, c1);
    (void)setToSatisfy(network, x, y, c0, c1, rhs);
  } else {
    // Both shares fit. y is solved rather than shifted by q, so it makes up for whatever rounding
    // did to the share of x.
    shiftAndReport(network, x, c0, p);
    (void)setToSatisfy(network, y, x, c1, c0, rhs);
  }
  return true;
}

template <class T>
RuleLeq<T>::RuleLeq(double c0, double c1, double rightHandSide, NodeIndex d0, NodeIndex d1,
                    std::unique_ptr<RuleParameterBlock> parameterBlock)
    : RuleLeqBase<T>(std::is_same_v<T, long long> ? RuleType::LeqInt : RuleType::LeqDouble, c0, c1, rightHandSide),
      decision_{d0, d1},
      parameterBlock_(std::move(parameterBlock)) {
  this->hasSubDagFunction_ = parameterBlock_ && parameterBlock_->general;
}

template <class T>
double RuleLeq<T>::currentRightHandSide(const RulesNetwork& network) const noexcept {
  return parameterBlock_ ? this->rightHandSide_ + parameterBlock_->value(network) : this->rightHandSide_;
}

template <class T>
RuleStatus RuleLeq<T>::propagate(RulesNetwork& network) const {
  // Read once before any move, so the whole repair works against a single right-hand side.
  const double rhs = currentRightHandSide(network);
  if (std::isnan(rhs)) return RuleStatus::Failed;
  return this->repair(network, decision_[0], decision_[1], rhs) ? RuleStatus::Holds : RuleStatus::Failed;
}

template <class T>
void RuleLeq<T>::setSubDagFunction(const KernelDag&, std::size_t id) {
  this->subDagFunctionId_ = id;
  // The block needs its own copy of the id, since its value is computed from the network alone.
  if (parameterBlock_) parameterBlock_->subDagFunctionId = static_cast<std::uint32_t>(id);
}

template <class T>
bool RuleLeq<T>::isSatisfied(const RulesNetwork& network) const {
  const double rhs = currentRightHandSide(network);
  return !std::isnan(rhs) && this->holds(network.dag(), decision_[0], decision_[1], rhs);
}

// The member definitions are visible only here and the header declares these instances extern, so
// using another T elsewhere would fail at link time.
template class RuleLeqBase<long long>;
template class RuleLeqBase<double>;
template class RuleLeq<long long>;
template class RuleLeq<double>;

}  // namespace vorlan
