/*
 * Restores a three-term inequality on the tentative values by lowering terms until the excess is
 * gone. repair measures the excess and each term's room once, then picks a one-, two- or
 * three-term move by how many terms have room. A successful move ends by pushing a term to its
 * bound or by solving for the last term, which reads the values left by the earlier steps, so the
 * order of steps inside a move matters. Nodes are reported through the virtual reportChange as
 * they move. RuleTer supplies one fixed triple and its right-hand side, while rules with many
 * triples call the same base functions.
 */
#include "localsearch/rules/scalar/RuleTer.h"

#include <array>
#include <cmath>
#include <type_traits>
#include <utility>

#include "core/NumericHelpers.h"
#include "localsearch/kernel/dag/Dag.h"
#include "localsearch/rules/scalar/RuleTermMoves.h"
#include "localsearch/rules/RulesNetwork.h"

namespace vorlan {

template <class T>
void RuleTerBase<T>::reportChange(RulesNetwork& network, NodeIndex node) const {
  network.notifyChanged(node, parentRule_);
}

template <class T>
double RuleTerBase<T>::excess(const Dag& dag, NodeIndex x, NodeIndex y, NodeIndex z, double rhs) const noexcept {
  return a_ * dag.tValue(x) + b_ * dag.tValue(y) + c_ * dag.tValue(z) - rhs;
}

template <class T>
bool RuleTerBase<T>::holds(const Dag& dag, NodeIndex x, NodeIndex y, NodeIndex z, double rhs) const noexcept {
  return RuleArithmetic<T>::leq(excess(dag, x, y, z, rhs), 0);
}

template <class T>
bool RuleTerBase<T>::canRepair(const RulesNetwork& network, NodeIndex x, NodeIndex y, NodeIndex z,
                               double rhs) const noexcept {
  using A = RuleArithmetic<T>;
  const double e = excess(network.dag(), x, y, z, rhs);
  // A relation that already holds is accepted before the distinctness test, so a repeated node is
  // refused only when there is something to repair.
  if (A::leq(e, 0)) return true;
  if (x == y || y == z || x == z || std::isnan(e)) return false;
  return A::leq(e, termSlack(network, x, a_) + termSlack(network, y, b_) + termSlack(network, z, c_));
}

template <class T>
void RuleTerBase<T>::pushAndReport(RulesNetwork& network, const Term& n) const {
  if (pushToBound(network, n.node, n.coef)) reportChange(network, n.node);
}

template <class T>
void RuleTerBase<T>::shiftAndReport(RulesNetwork& network, const Term& n, double share) const {
  if (shiftTerm(network, n.node, n.coef, share)) reportChange(network, n.node);
}

template <class T>
void RuleTerBase<T>::solveTerm(RulesNetwork& network, const Term& n, const Term& o1, const Term& o2,
                               double rhs) const {
  const Dag& dag = network.dag();
  // The value of n that makes the relation tight: with rhs 20, the other two terms worth 12
  // together and a coefficient of 2, h is (20 - 12) / 2 = 4. The division needs a nonzero
  // coefficient, which the callers ensure: a term with coefficient 0 has slack 0 and is not picked
  // for solving.
  const double h = (rhs - o1.coef * dag.tValue(o1.node) - o2.coef * dag.tValue(o2.node)) / n.coef;
  const double m = dag.tValue(n.node);
  // Set when h would raise n's term. Rounding can cause this: a term with coefficient 5 asked for
  // a share of 2 drops by a whole unit on an integer node and lowers the sum by 5, so the last
  // term may have less than nothing left to pay and stays at m.
  bool keep = false;
  if constexpr (std::is_same_v<T, long long>) {
    keep = (greaterInt64(n.coef, 0) && greaterInt64(h, m)) || (lessInt64(n.coef, 0) && lessInt64(h, m));
  } else {
    if (!approxEqual(n.coef, 0, 1e-6) && !approxEqual(h, m, 1e-6)) {
      keep = (n.coef > 0 && h > m) || (n.coef < 0 && h < m);
    }
  }
  if (assignRounded(network, n.node, n.coef, keep ? m : h)) reportChange(network, n.node);
}

template <class T>
bool RuleTerBase<T>::oneTermMove(RulesNetwork& network, const Term& n, const Term& o1, const Term& o2, double e,
                                 double rhs) const {
  if (RuleArithmetic<T>::less(n.slack, e)) return false;
  // A slack equal to e, or short of it only within the tolerance of T, sends the node to its
  // bound. With e = 6 a slack of 6 does so, while a slack of 10 leaves room and the node stops
  // where the relation is tight.
  if (n.slack <= e) {
    pushAndReport(network, n);
  } else {
    solveTerm(network, n, o1, o2, rhs);
  }
  return true;
}

template <class T>
bool RuleTerBase<T>::twoTermMove(RulesNetwork& network, const Term& p, const Term& q, const Term& r, double e,
                                 double shareP, double shareQ, double rhs) const {
  using A = RuleArithmetic<T>;
  if (A::less(p.slack + q.slack, e)) return false;
  // The term that cannot pay its share moves first, because solveTerm reads its new value to find
  // what the other must pay. With e = 6, shares 3 and 3 and slacks 2 and 10, p goes to its bound
  // and pays 2, then q pays 4.
  if (A::less(p.slack, shareP)) {
    pushAndReport(network, p);
    solveTerm(network, q, p, r, rhs);
  } else if (A::less(q.slack, shareQ)) {
    pushAndReport(network, q);
    solveTerm(network, p, q, r, rhs);
  } else {
    // Only p is moved by its share. q is solved for, so it also absorbs what rounding added to or
    // took from p's move.
    shiftAndReport(network, p, shareP);
    solveTerm(network, q, p, r, rhs);
  }
  return true;
}

template <class T>
bool RuleTerBase<T>::threeTermMove(RulesNetwork& network, const Term& x, const Term& y, const Term& z, double e,
                                   double rhs) const {
  using A = RuleArithmetic<T>;
  const std::array<double, 3> share = splitInThree<T>(network.random(), e);
  const double l = share[0], m = share[1], o = share[2];
  if (A::less(x.slack, l)) {
    pushAndReport(network, x);
    // The part x cannot pay is halved between the other two, the second half taken as a remainder
    // so that nothing is lost. With shares 5, 2, 2 and a slack of 3 for x, d is 2 and y and z are
    // asked for 3 each. The two branches below do the same with the terms rotated.
    const double d = l - x.slack;
    return twoTermMove(network, y, z, x, e, m + d / 2, o + d - d / 2, rhs);
  }
  if (A::less(y.slack, m)) {
    pushAndReport(network, y);
    const double d = m - y.slack;
    return twoTermMove(network, z, x, y, e, o + d / 2, l + d - d / 2, rhs);
  }
  if (A::less(z.slack, o)) {
    pushAndReport(network, z);
    const double d = o - z.slack;
    return twoTermMove(network, x, y, z, e, l + d / 2, m + d - d / 2, rhs);
  }
  shiftAndReport(network, x, l);
  shiftAndReport(network, y, m);
  solveTerm(network, z, x, y, rhs);
  return true;
}

template <class T>
bool RuleTerBase<T>::repair(RulesNetwork& network, NodeIndex x, NodeIndex y, NodeIndex z, double rhs) const {
  using A = RuleArithmetic<T>;
  const double e = excess(network.dag(), x, y, z, rhs);
  if (A::leq(e, 0)) return true;
  // An undefined value gives no excess to share, and a node standing in
  // two terms moves both at once: neither can be repaired here.
  if (std::isnan(e) || x == y || y == z || x == z) return false;
  // The slacks are taken before any move, and the move functions work from these copies rather
  // than measuring again.
  const Term tx{x, a_, termSlack(network, x, a_)};
  const Term ty{y, b_, termSlack(network, y, b_)};
  const Term tz{z, c_, termSlack(network, z, c_)};
  if (A::less(tx.slack + ty.slack + tz.slack, e)) return false;
  const bool noX = A::leq(tx.slack, 0), noY = A::leq(ty.slack, 0), noZ = A::leq(tz.slack, 0);
  if (noX && noY) return oneTermMove(network, tz, tx, ty, e, rhs);
  if (noY && noZ) return oneTermMove(network, tx, ty, tz, e, rhs);
  if (noZ && noX) return oneTermMove(network, ty, tz, tx, e, rhs);
  if (noX || noY || noZ) {
    // p is the share of the first term passed and q that of the second. The term without room goes
    // last, where it only counts as a fixed part of the sum.
    const auto [p, q] = splitInTwo<T>(network.random(), e);
    if (noX) return twoTermMove(network, ty, tz, tx, e, p, q, rhs);
    if (noY) return twoTermMove(network, tz, tx, ty, e, p, q, rhs);
    return twoTermMove(network, tx, ty, tz, e, p, q, rhs);
  }
  return threeTermMove(network, tx, ty, tz, e, rhs);
}

template <class T>
RuleTer<T>::RuleTer(double a, double b, double c, double k, NodeIndex x, NodeIndex y, NodeIndex z,
                    std::unique_ptr<RuleParameterBlock> parameterBlock)
    : RuleTerBase<T>(std::is_same_v<T, long long> ? RuleType::TerInt : RuleType::TerDouble, a, b, c, k),
      x_(x),
      y_(y),
      z_(z),
      parameterBlock_(std::move(parameterBlock)) {
  // Reads the member, since the constructor's argument was moved from and is null by now.
  this->hasSubDagFunction_ = parameterBlock_ && parameterBlock_->general;
}

template <class T>
double RuleTer<T>::currentRightHandSide(const RulesNetwork& network) const noexcept {
  return parameterBlock_ ? this->k_ + parameterBlock_->value(network) : this->k_;
}

template <class T>
RuleStatus RuleTer<T>::propagate(RulesNetwork& network) const {
  // Read once, so that every step of the repair aims at the same bound. An undefined one fails
  // here before any node moves.
  const double rhs = currentRightHandSide(network);
  if (std::isnan(rhs)) return RuleStatus::Failed;
  return this->repair(network, x_, y_, z_, rhs) ? RuleStatus::Holds : RuleStatus::Failed;
}

template <class T>
void RuleTer<T>::setSubDagFunction(const KernelDag&, std::size_t id) {
  this->subDagFunctionId_ = id;
  // The block takes the id as 32 bits, so the id has to fit in them.
  if (parameterBlock_) parameterBlock_->subDagFunctionId = static_cast<std::uint32_t>(id);
}

template <class T>
bool RuleTer<T>::isSatisfied(const RulesNetwork& network) const {
  const double rhs = currentRightHandSide(network);
  return !std::isnan(rhs) && this->holds(network.dag(), x_, y_, z_, rhs);
}

// The member functions are defined in this source file and the header declares these
// instantiations extern, so a further T needs its own line here and there.
template class RuleTerBase<long long>;
template class RuleTerBase<double>;
template class RuleTer<long long>;
template class RuleTer<double>;

}  // namespace vorlan
