// The form of a continuous program that the interior-point engine runs on:
// minimise f(x) over n variables subject to m_E equality rows g(x) = 0,
// m_I inequality rows h(x) <= 0 and the bounds lower <= x <= upper.
//
// The engine works with slacks s = (s_I, s_L, s_U) and multipliers
// y = (y_E, y_I, z_L, z_U). L lists the n_L variables with a finite lower
// bound and U the n_U variables with a finite upper bound, both increasing;
// the k-th entry of s_L (z_L) belongs to variable L[k], likewise for U.
//
// A presolved model may stand for a larger source model (an IpmModel) from
// which it removed and scaled variables; the postsolve operations map its
// points back. The models built here have no source model: they are their
// own source, and the postsolve maps are identities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

class IpmModel;
struct IpmStatistics;

// Codes of IpmPresolvedModel::evaluate.
inline constexpr std::int32_t kIpmEvaluationOk = 0;
inline constexpr std::int32_t kIpmObjectiveEvaluationFailed = 1;
inline constexpr std::int32_t kIpmConstraintsEvaluationFailed = 2;
inline constexpr std::int32_t kIpmGradientEvaluationFailed = 3;
inline constexpr std::int32_t kIpmJacobianEvaluationFailed = 4;
inline constexpr std::int32_t kIpmHessianEvaluationFailed = 5;

// The message of an evaluate code; the empty text for 0 and unknown codes.
std::string evaluationErrorText(std::int32_t code);

class IpmPresolvedModel {
public:
  virtual ~IpmPresolvedModel() = default;
  IpmPresolvedModel(const IpmPresolvedModel&) = delete;
  IpmPresolvedModel& operator=(const IpmPresolvedModel&) = delete;

  std::int64_t nbVariables() const noexcept { return n_; }
  std::int64_t nbLowerBounded() const noexcept { return static_cast<std::int64_t>(lowerIndices_.size()); }
  std::int64_t nbUpperBounded() const noexcept { return static_cast<std::int64_t>(upperIndices_.size()); }
  std::int64_t nbEqualities() const noexcept { return mE_; }
  std::int64_t nbInequalities() const noexcept { return mI_; }
  // m_I + n_L + n_U: the length of s.
  std::int64_t nbSlacks() const noexcept { return mI_ + nbLowerBounded() + nbUpperBounded(); }
  // L and U.
  const std::vector<std::int64_t>& lowerIndices() const noexcept { return lowerIndices_; }
  const std::vector<std::int64_t>& upperIndices() const noexcept { return upperIndices_; }

  // The model this one was built from, or null.
  IpmModel* sourceModel() const noexcept { return sourceModel_; }
  // For each source variable its index here, -1 when removed.
  const std::vector<std::int64_t>& sourceVariableIndex() const noexcept { return sourceVariableIndex_; }
  std::int64_t sourceVariableCount() const noexcept { return static_cast<std::int64_t>(sourceVariableIndex_.size()); }

  // Full vectors of the n bounds, infinite where absent.
  const std::vector<double>& lowerBounds() const noexcept { return lower_; }
  const std::vector<double>& upperBounds() const noexcept { return upper_; }

  // Empty vectors with this model's block sizes.
  IpmDecisionsVector makeDecisions() const;
  IpmSlacksVector makeSlacks() const;
  IpmMultipliersVector makeMultipliers() const;

  // In this order, stopping at the first failure: f into *objective (only
  // when given; code 1 when not finite), c = constraintValues (code 2),
  // g = objectiveGradient (code 3), J = constraintJacobian after emptying
  // J (only when given; code 4), H = lagrangianHessian at (x, y) after
  // emptying H (only when given; code 5). 0 when all succeed. c must have
  // the multipliers layout and g length n.
  std::int32_t evaluate(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                        double* objective, IpmMultipliersVector& c, IpmDecisionsVector& g, SparseTripletMatrix* jacobian,
                        SparseTripletMatrix* hessian, IpmStatistics& statistics) const;

  // The residuals c = (c_E, c_I, c_L, c_U), c sized by the caller with the
  // multipliers layout: c_E = g(x), c_I = h(x) + s_I,
  // c_L,k = l_L[k] - x_L[k] + s_L,k, c_U,k = x_U[k] - u_U[k] + s_U,k.
  // Nothing with a null output.
  virtual void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s,
                                IpmMultipliersVector* c) const = 0;
  // f(x) into *out; nothing with a null output.
  virtual void objectiveValue(const IpmDecisionsVector& x, double* out) const = 0;
  // The gradient of f at x into g (length n).
  virtual void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics& statistics) const = 0;
  // Appends the Jacobian entries of the m_E + m_I rows at x.
  virtual void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian,
                                  IpmStatistics& statistics) const = 0;
  // Appends one triangle of the Hessian of f + y_E g + y_I h at (x, y).
  virtual void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y,
                                 SparseTripletMatrix& hessian, IpmStatistics& statistics) const = 0;

  // The objective value in the source model's terms.
  virtual double sourceObjective(double f) const = 0;
  virtual bool isConvex() const = 0;
  // Convex with constant first and second derivatives of the rows and a
  // constant Hessian of the objective.
  virtual bool isConvexQuadratic() const = 0;
  // A lower bound on the optimal objective derived from (x, y); -inf when
  // none can be proven.
  virtual double optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const = 0;
  // The primal-dual gap measure at (x, y); +inf when the model has none.
  virtual double dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const = 0;
  // Scaled to unscaled variables, in place.
  virtual void unscaleDecisions(IpmDecisionsVector& x) const = 0;
  // The source model's variables for x (unscaled).
  virtual IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const = 0;
  // The source model's multipliers for y.
  virtual IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const = 0;

protected:
  // Takes the sizes and the bounds; L and U are derived from the bounds.
  IpmPresolvedModel(std::int64_t nbEqualities, std::int64_t nbInequalities, std::vector<double> lower,
                    std::vector<double> upper);

  // Sets the source model and its variable map.
  void setSource(IpmModel* source, std::vector<std::int64_t> variableIndex);

private:
  std::int64_t n_;
  std::int64_t mE_;
  std::int64_t mI_;
  std::vector<double> lower_;
  std::vector<double> upper_;
  std::vector<std::int64_t> lowerIndices_;
  std::vector<std::int64_t> upperIndices_;
  IpmModel* sourceModel_ = nullptr;
  std::vector<std::int64_t> sourceVariableIndex_;
};

// The quadratic program
//   minimise constant + c·x + 0.5·x·Q·x
//   subject to A_E x = b_E (the first m_E rows of A),
//              A_I x <= b_I (the next m_I rows, as h(x) = A_I x - b_I <= 0),
//              lower <= x <= upper,
// with Q given as one triangle (an off-diagonal entry stands for itself and
// its mirror; repeated positions are summed). No variable is removed and
// nothing is scaled. `convex` is the caller's statement that Q is positive
// semidefinite: it is what isConvex() and isConvexQuadratic() answer, and
// the dual bound and the gap measure are given only for a convex model.
class IpmPresolvedQPModel final : public IpmPresolvedModel {
public:
  // Throws std::invalid_argument for mismatched sizes (c, lower, upper of
  // length n = c.size(); b of length m_E + m_I; Q's and A's three vectors
  // of equal lengths; indices outside Q's n x n, A's (m_E + m_I) x n),
  // negative row counts, non-finite values in Q, c, the constant, A or b,
  // NaN bounds, a lower bound +inf, an upper bound -inf, or lower > upper.
  IpmPresolvedQPModel(const SparseTripletMatrix& q, std::vector<double> c, double constant,
                      const SparseTripletMatrix& a, std::vector<double> b, std::int64_t nbEqualities,
                      std::int64_t nbInequalities, std::vector<double> lower, std::vector<double> upper,
                      bool convex = true);

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override;
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override;
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics& statistics) const override;
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian,
                          IpmStatistics& statistics) const override;
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics& statistics) const override;

  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return convex_; }
  bool isConvexQuadratic() const override { return convex_; }
  double optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override;
  double dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override;
  void unscaleDecisions(IpmDecisionsVector& x) const override;
  IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const override;
  IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const override;

  // The Lagrangian f(x) + y_E·(A_E x - b_E) + y_I·(A_I x - b_I)
  // + z_L·(l_L - x_L) + z_U·(x_U - u_U), summed compensated.
  double lagrangianValue(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const;

private:
  // The row values A x - b (m_E + m_I entries).
  std::vector<double> rowValues(const IpmDecisionsVector& x) const;

  SparseTripletMatrix q_;
  std::vector<double> c_;
  double constant_;
  SparseTripletMatrix a_;
  std::vector<double> b_;
  bool convex_;
};

}  // namespace vorlan
