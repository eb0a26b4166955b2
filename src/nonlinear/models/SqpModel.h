// A solver-facing model for SLEQP. Its evaluation operations have the
// interior-point model's contracts, except that the constraint values are
// the mE + mI rows only (no bound rows) and the Jacobian records where each
// row's entries start.
#pragma once

#include <optional>
#include <vector>

#include "nonlinear/models/AbstractModel.h"

namespace vorlan {

class IpmVector;
class IpmDecisionsVector;
class IpmMultipliersVector;
struct SparseTripletMatrix;

class SqpModel : public AbstractModel {
public:
  virtual void refreshBounds() = 0;
  // fixedBoundValue of variable j's bounds.
  virtual std::optional<double> fixedValue(std::int32_t j, double tolerance) const;
  // objectiveValue into objectiveOut, then constraintValues into
  // constraintsOut.
  virtual void evaluate(const IpmDecisionsVector& x, IpmVector* constraintsOut, double* objectiveOut);
  // Fills the mE + mI entries g(x); h(x).
  virtual void constraintValues(const IpmDecisionsVector& x, IpmVector* out) = 0;
  virtual void objectiveValue(const IpmDecisionsVector& x, double* out) = 0;
  // Clears the matrix, appends the Jacobian of the mE + mI rows, row after
  // row, and records the rows' starts.
  virtual void jacobian(const IpmDecisionsVector& x, SparseTripletMatrix* out) = 0;
  virtual void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector* out) = 0;
  virtual void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& multipliers,
                                 SparseTripletMatrix* out) = 0;
  // The objective is at most quadratic and every constraint is linear.
  virtual bool isQp() const = 0;
  virtual bool isLinearEquality(std::int32_t i) const = 0;
  // Position of the first Jacobian entry of row i in the last jacobian()
  // output, and the position just past its last one.
  virtual std::int64_t jacobianRowStart(std::int32_t i) const;
  virtual std::int64_t jacobianRowEnd(std::int32_t i) const;
  // The mE + mI + 1 row starts.
  virtual const std::vector<std::int64_t>& jacobianRowStarts() const = 0;
};

}  // namespace vorlan
