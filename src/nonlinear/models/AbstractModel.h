// The solver-facing model: one optimisation problem
//   minimise f(x) subject to g(x) = 0, h(x) <= 0, lower <= x <= upper
// presented to one solver family through a fixed table of operations.
//
// Conventions every model keeps:
// - variables are numbered 0..n-1;
// - the model always minimises: a maximised objective is presented
//   multiplied by -1 in every value, gradient and second derivative;
// - rows are numbered equalities 0..mE-1, then inequalities 0..mI-1, each
//   inequality in the orientation h(x) <= 0 (a >= b is presented as
//   b - a <= 0);
// - multipliers come as one vector in the same order, equalities first;
//   the Lagrangian is L = f + sum lambda_i g_i + sum mu_i h_i;
// - -inf and +inf bounds mean that the side is unbounded;
// - second derivatives are one-triangle triplets whose repeated positions
//   are summed by the consumer: c x_i x_j (i != j) gives (i, j, c w), c x_i^2
//   gives (i, i, 2 c w) for a function of weight w in the Lagrangian;
// - every output argument may be null; an operation with a null output
//   does nothing.
// A model is used by one thread at a time. It does not own the graph, the
// solution or the parameter record it reads.
#pragma once

#include <cstdint>
#include <vector>

namespace vorlan {

class AbstractModel {
public:
  AbstractModel() = default;
  AbstractModel(const AbstractModel&) = delete;
  AbstractModel& operator=(const AbstractModel&) = delete;
  virtual ~AbstractModel() = default;

  // Over a light operator graph / over a factored model.
  virtual bool isDff() const = 0;
  virtual bool isFactored() const = 0;
  // Size of the underlying problem.
  virtual std::int64_t size() const = 0;
  virtual std::int32_t nbVariables() const = 0;
  virtual std::int32_t nbEqualities() const = 0;
  // Bound rows not counted.
  virtual std::int32_t nbInequalities() const = 0;
  // Size measure of the constraint part.
  virtual std::int64_t constraintSize() const = 0;
  // A solution of the model solves the problem it was built from.
  virtual bool isExact() const = 0;
  // The model's optimum is a valid dual bound.
  virtual bool isRelaxation() const = 0;
  // The model was proven convex.
  virtual bool isConvex() const = 0;
  // Integer variables must be honoured.
  virtual bool hasIntegers() const = 0;
  // The n lower and upper bounds.
  virtual const std::vector<double>& lowerBounds() const = 0;
  virtual const std::vector<double>& upperBounds() const = 0;
  // Known bounds of the objective in the minimisation sense; 0.0 where the
  // model tracks none.
  virtual double objectiveLowerBound() const = 0;
  virtual double objectiveUpperBound() const = 0;
};

// Factor applied to an objective's value and every one of its derivatives
// so that the model minimises.
inline constexpr double minimizationSign(bool minimize) noexcept { return minimize ? 1.0 : -1.0; }

// The comparisons an inequality row is built from, a OP b.
enum class InequalitySense : std::uint8_t { Leq, Lt, Geq, Gt };

// h = sign * (a - b) is the row in the <= 0 orientation: +1 for a <= b and
// a < b, -1 for a >= b and a > b. Strict and non-strict are not told apart.
inline constexpr double inequalitySign(InequalitySense sense) noexcept {
  return sense == InequalitySense::Geq || sense == InequalitySense::Gt ? -1.0 : 1.0;
}

}  // namespace vorlan
