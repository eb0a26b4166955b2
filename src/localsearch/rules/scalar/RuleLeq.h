// The rules that keep a linear inequality between two scalar decisions:
// c0 v(d0) + c1 v(d1) <= rhs on tentative values.
//
// When a move breaks the relation, the rule lowers the terms by the excess,
// moving only decisions that may still go the way that lowers their term
// (within bounds, never back against the way the move took them, floats
// only when the network allows it). With one movable decision it takes the
// whole excess; with two the excess is shared at random between them. When
// the rooms of the two terms together fall short of the excess nothing
// moves and the propagation fails.
//
// RuleLeqBase holds the relation's coefficients, its constant and the
// repair on any pair of decisions, so that the rules applying the relation
// to many pairs share it. T fixes the arithmetic (see RuleTermMoves.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {

class Dag;

template <class T>
class RuleLeqBase : public Rule {
public:
  // Tells the network that the rule changed `node`; the rules watching it,
  // other than parentRule(), are queued.
  virtual void reportChange(RulesNetwork& network, NodeIndex node) const;

  // c0 v(x) + c1 v(y) - rhs.
  double violation(const Dag& dag, NodeIndex x, NodeIndex y, double rhs) const noexcept;
  // The violation is at most 0 in the sense of T.
  bool holds(const Dag& dag, NodeIndex x, NodeIndex y, double rhs) const noexcept;
  // The relation holds, or x and y are distinct and their rooms together
  // reach the violation.
  bool isRepairable(const RulesNetwork& network, NodeIndex x, NodeIndex y, double rhs) const noexcept;
  // Restores the relation on (x, y); true when it holds on return. False
  // with nothing moved when it cannot be restored.
  bool repair(RulesNetwork& network, NodeIndex x, NodeIndex y, double rhs) const;
  // The whole violation e on n alone, whose room is `room`: false when the
  // room is below e, n at its bound when the room equals e, else n at the
  // value making the relation tight.
  bool moveOne(RulesNetwork& network, NodeIndex n, NodeIndex other, double cn, double cother, double rhs,
               double room, double e) const;
  // n takes the value at which the relation is tight, rounded and clamped,
  // even when that raises its term, unless n may not move that way (then
  // it stays); true when it changed.
  bool setToSatisfy(RulesNetwork& network, NodeIndex n, NodeIndex other, double cn, double cother,
                    double rhs) const;

  const std::array<double, 2>& coefficient() const noexcept { return coefficient_; }
  double rightHandSide() const noexcept { return rightHandSide_; }

protected:
  RuleLeqBase(RuleType type, double c0, double c1, double rightHandSide) noexcept
      : Rule(type), coefficient_{c0, c1}, rightHandSide_(rightHandSide) {}

  void pushAndReport(RulesNetwork& network, NodeIndex n, double coef) const;
  void shiftAndReport(RulesNetwork& network, NodeIndex n, double coef, double share) const;

  std::array<double, 2> coefficient_;
  double rightHandSide_;
};

// One relation c0 v(d0) + c1 v(d1) <= rightHandSide + p, p the value of the
// optional parameter block (0 without one). A NaN right-hand side fails the
// propagation and makes the relation unsatisfied.
template <class T>
class RuleLeq final : public RuleLeqBase<T> {
public:
  RuleLeq(double c0, double c1, double rightHandSide, NodeIndex d0, NodeIndex d1,
          std::unique_ptr<RuleParameterBlock> parameterBlock = nullptr);

  std::int32_t nbNodes() const override { return 2; }
  NodeIndex node(std::int32_t i) const override { return i == 0 ? decision_[0] : decision_[1]; }
  RuleStatus propagate(RulesNetwork& network) const override;
  void setSubDagFunction(const KernelDag& kernel, std::size_t id) override;
  bool isSatisfied(const RulesNetwork& network) const override;

  const std::array<NodeIndex, 2>& decision() const noexcept { return decision_; }
  const RuleParameterBlock* parameterBlock() const noexcept { return parameterBlock_.get(); }
  // rightHandSide plus the parameter block's value on tentative values.
  double currentRightHandSide(const RulesNetwork& network) const noexcept;

private:
  std::array<NodeIndex, 2> decision_;
  std::unique_ptr<RuleParameterBlock> parameterBlock_;
};

extern template class RuleLeqBase<long long>;
extern template class RuleLeqBase<double>;
extern template class RuleLeq<long long>;
extern template class RuleLeq<double>;

}  // namespace vorlan
