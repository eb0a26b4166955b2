// A solver-facing model for the interior-point method. Besides the mE + mI
// rows it presents one lower-bound row lower_j - x_j <= 0 and one
// upper-bound row x_j - upper_j <= 0 per variable, after the inequalities,
// in the constraint values (not in the Jacobian); multipliers and residuals
// follow the same four blocks.
#pragma once

#include <optional>

#include "nonlinear/models/AbstractModel.h"

namespace vorlan {

class IpmDecisionsVector;
struct NlpParameters;
class IpmMultipliersVector;
struct SparseTripletMatrix;

// The value a variable with these bounds is fixed at: the bound when both
// are equal, their midpoint when their relative difference is at most the
// tolerance (an infinite bound differs by 1.0), none otherwise. A free
// variable [-inf, +inf] is never fixed (its midpoint would be NaN).
std::optional<double> fixedBoundValue(double lower, double upper, double tolerance);

class IpmModel : public AbstractModel {
public:
  // Copies the current bounds of the underlying problem into the vectors
  // lowerBounds() and upperBounds() return.
  virtual void refreshBounds() = 0;
  // The parameter record the model was built with (not owned); null for a
  // model built without one.
  virtual const NlpParameters* parameters() const { return nullptr; }
  // fixedBoundValue of variable j's bounds.
  virtual std::optional<double> fixedValue(std::int32_t j, double tolerance) const;
  // objectiveValue into objectiveOut, then constraintValues into
  // constraintsOut.
  virtual void evaluate(const IpmDecisionsVector& x, IpmMultipliersVector* constraintsOut, double* objectiveOut);
  // Fills the mE + mI + 2n entries: g(x); h(x); lower - x; x - upper.
  virtual void constraintValues(const IpmDecisionsVector& x, IpmMultipliersVector* out) = 0;
  virtual void objectiveValue(const IpmDecisionsVector& x, double* out) = 0;
  // Clears the matrix and appends the Jacobian of the mE + mI rows
  // (equalities, then inequalities; no bound rows).
  virtual void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) = 0;
  virtual void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) = 0;
  // Clears the matrix and appends one triangle of the Hessian of the
  // Lagrangian at (x, multipliers).
  virtual void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                 SparseTripletMatrix* out) = 0;
  // A lower bound on the optimum, valid when the model is convex; -inf
  // when none can be given.
  virtual double dualBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) = 0;
  // As dualBound without the objective.
  virtual double infeasibilityBound(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers) = 0;
  // Convex, quadratic objective, linear equalities, at most quadratic
  // inequalities / linear constraints.
  virtual bool isConvexQcqp() const = 0;
  virtual bool isConvexQp() const = 0;
  // True when a lower bound is at or above 1e15 or an upper bound at or
  // below -1e15; with strict 1 also when a variable's finite bounds differ
  // by a relative amount (relativeAbsDifference) of at most tolerance.
  bool hasUnusableBounds(std::int32_t strict, double tolerance) const;

protected:
  // Writes the two bound blocks lower_j - x_j and x_j - upper_j after the
  // mE + mI rows of out.
  void writeBoundRows(const IpmDecisionsVector& x, IpmMultipliersVector& out) const;
};

}  // namespace vorlan
