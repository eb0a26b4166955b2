// The rules that keep a linear inequality over three scalar nodes:
// a v(x) + b v(y) + c v(z) <= k + p on tentative values, p the value of an
// optional parameter block.
//
// When a move breaks the relation, the rule lowers the terms by the excess
// e. Terms without room (their node may not move the way that lowers the
// term: bounds, the way the move took it, floats while they may not move)
// stay; e goes to the one term left, or is shared at random between the
// two or three terms with room. A term asked for more than its room goes
// to its bound and the rest falls to the others; the last term moved takes
// the value at which the relation is tight, unless that would raise it.
// When the rooms together fall short of e nothing moves and the
// propagation fails.
//
// RuleTerBase holds the coefficients, the constant and the test and repair
// on any triple of nodes, so that the rules applying the relation to many
// triples share them. T fixes the arithmetic (see RuleTermMoves.h).
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {

class Dag;

template <class T>
class RuleTerBase : public Rule {
public:
  // Tells the network that the rule changed `node`; the rules watching it,
  // other than parentRule(), are queued.
  virtual void reportChange(RulesNetwork& network, NodeIndex node) const;

  // a v(x) + b v(y) + c v(z) - rhs.
  double excess(const Dag& dag, NodeIndex x, NodeIndex y, NodeIndex z, double rhs) const noexcept;
  // The excess is at most 0 in the sense of T.
  bool holds(const Dag& dag, NodeIndex x, NodeIndex y, NodeIndex z, double rhs) const noexcept;
  // The relation holds, or the three nodes are distinct and their rooms
  // together reach the excess.
  bool canRepair(const RulesNetwork& network, NodeIndex x, NodeIndex y, NodeIndex z, double rhs) const noexcept;
  // Restores the relation on (x, y, z); true when it holds or was
  // restored. False with nothing moved when the rooms fall short; false,
  // keeping the moves made, when a two-term step of a three-term share
  // fails its own test.
  bool repair(RulesNetwork& network, NodeIndex x, NodeIndex y, NodeIndex z, double rhs) const;

  double a() const noexcept { return a_; }
  double b() const noexcept { return b_; }
  double c() const noexcept { return c_; }
  double k() const noexcept { return k_; }

protected:
  RuleTerBase(RuleType type, double a, double b, double c, double k) noexcept
      : Rule(type), a_(a), b_(b), c_(c), k_(k) {}

  // One term of a repair: its node, coefficient and room.
  struct Term {
    NodeIndex node;
    double coef;
    double slack;
  };
  bool oneTermMove(RulesNetwork& network, const Term& n, const Term& o1, const Term& o2, double e,
                   double rhs) const;
  bool twoTermMove(RulesNetwork& network, const Term& p, const Term& q, const Term& r, double e, double shareP,
                   double shareQ, double rhs) const;
  bool threeTermMove(RulesNetwork& network, const Term& x, const Term& y, const Term& z, double e,
                     double rhs) const;
  void pushAndReport(RulesNetwork& network, const Term& n) const;
  void shiftAndReport(RulesNetwork& network, const Term& n, double share) const;
  // n takes the value at which the relation is tight with o1 and o2 at
  // their tentative values, unless that would raise n's term.
  void solveTerm(RulesNetwork& network, const Term& n, const Term& o1, const Term& o2, double rhs) const;

  double a_;
  double b_;
  double c_;
  double k_;
};

// One relation a v(x) + b v(y) + c v(z) <= k + p. A NaN right-hand side
// fails the propagation and makes the relation unsatisfied.
template <class T>
class RuleTer final : public RuleTerBase<T> {
public:
  RuleTer(double a, double b, double c, double k, NodeIndex x, NodeIndex y, NodeIndex z,
          std::unique_ptr<RuleParameterBlock> parameterBlock = nullptr);

  std::int32_t nbNodes() const override { return 3; }
  NodeIndex node(std::int32_t i) const override { return i == 0 ? x_ : i == 1 ? y_ : z_; }
  RuleStatus propagate(RulesNetwork& network) const override;
  void setSubDagFunction(const KernelDag& kernel, std::size_t id) override;
  bool isSatisfied(const RulesNetwork& network) const override;

  NodeIndex x() const noexcept { return x_; }
  NodeIndex y() const noexcept { return y_; }
  NodeIndex z() const noexcept { return z_; }
  const RuleParameterBlock* parameterBlock() const noexcept { return parameterBlock_.get(); }
  // k plus the parameter block's value on tentative values.
  double currentRightHandSide(const RulesNetwork& network) const noexcept;

private:
  NodeIndex x_;
  NodeIndex y_;
  NodeIndex z_;
  std::unique_ptr<RuleParameterBlock> parameterBlock_;
};

extern template class RuleTerBase<long long>;
extern template class RuleTerBase<double>;
extern template class RuleTer<long long>;
extern template class RuleTer<double>;

}  // namespace vorlan
