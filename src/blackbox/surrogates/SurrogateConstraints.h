// The black-box constraints written on the surrogates, and the inner
// optimizations that do without the objective's surrogate.
//
// A black-box constraint compares two operands of which at least one is a
// return value of the expensive function. In an inner model every such
// operand is replaced by the prediction of its current surrogate, moved by a
// safety margin towards the safe side (x >= y becomes s(x) - m >= s(y) + m),
// so that a point the inner solver finds feasible has some room left when
// the real function is evaluated. The margin starts at a thousandth of the
// narrowest argument range when "bbUseConstraintsMargin" is set (0
// otherwise); the iteration loop adapts it with the two streaks and the
// period after each evaluation.
//
// Hard constraints go into the inner model as comparisons. Soft ones become
// minimized violation objectives added before every other objective, so the
// inner search first minimizes the violations (lexicographically, in node
// order) and only then the operation's own objectives; the loop falls back
// on them when the hard inner model has no feasible solution.
#pragma once

#include <cstdint>
#include <vector>

#include "blackbox/BbPoints.h"

namespace vorlan {

struct BbConstraintNode;
class BbProblem;
class BbSearchBox;
class BCorvane;
class BModel;
class BParameters;
class SurrogateManager;

class SurrogateConstraints {
public:
  // Reads "bbUseConstraintsMargin". The problem, the box, the manager and the
  // parameters must outlive the object; the manager's sets are only read
  // when constraints are written or operands predicted.
  SurrogateConstraints(BbProblem& problem, BbSearchBox& searchBox, SurrogateManager& manager,
                       const BParameters& parameters);

  // The constant added to a return-value operand of `node`: for geq and gt
  // -margin on operand 0 and +margin on the others, for leq and lt the
  // opposite, 0 for any other operator.
  double shift(const BbConstraintNode& node, std::uint32_t operand) const;

  // The expression of operand `operand` of `node` in the inner model: an
  // analytic operand's own expression, or sum(prediction of the current
  // surrogate, shift) for a return value.
  std::uint32_t operandExpression(BCorvane& inner, const BbConstraintNode& node, std::uint32_t operand) const;

  // Adds every constraint node of the problem, in order, to the inner
  // model: hard as a comparison constraint over the operand expressions;
  // with `soft` as one minimized violation objective each (eq: |x - y|,
  // neq: x == y, geq and gt: max(y - x, 0), leq and lt: max(x - y, 0),
  // other: 0).
  void addBbConstraints(BCorvane& inner, bool soft) const;

  // The violation of a node at operand values (the shared rule of the
  // problem's assessment).
  static double violation(const BbConstraintNode& node, const std::vector<double>& values);

  // The current surrogate's prediction of return-value operand `operand` of
  // `node` at `point`, plus its shift.
  double predictedOperand(const FunctionPoint& point, const BbConstraintNode& node, std::uint32_t operand) const;

  // Used when no objective is a return value: maximizes the smallest
  // squared distance to the evaluated points, then the problem's
  // objectives in order, under the black-box constraints (hard, or soft
  // violation objectives first), inside the search box.
  SolutionPoint constrainedOptimize(bool soft) const;

  BbProblem* problem;            // not owned
  BbSearchBox* searchBox;        // not owned
  SurrogateManager* manager;     // the owner
  const BParameters* parameters;  // not owned
  // Added on the safe side of surrogate operands; within [0, initialMargin].
  double margin = 0.0;
  double initialMargin = 0.0;
  // Consecutive evaluations that satisfied (violated) the black-box
  // constraints.
  std::uint32_t satisfiedStreak = 0;
  std::uint32_t violatedStreak = 0;
  // ceil(2 sqrt(d)), d the number of function arguments.
  std::int64_t period = 0;
};

// The inner solve of a random diversification of a model with constraints
// of its own: maximizes the smallest squared distance to the evaluated
// points, then the objectives that are no return values, inside the search
// box, with no black-box constraint.
SolutionPoint randomDiversifyInner(BbProblem& problem, const BbSearchBox& searchBox, const BParameters& parameters);

}  // namespace vorlan
