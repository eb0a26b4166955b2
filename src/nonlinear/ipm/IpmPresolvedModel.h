// The form of a continuous program that the interior-point engine runs on:
// minimise f(x) over n variables subject to m_E equality rows g(x) = 0,
// m_I inequality rows h(x) <= 0 and the bounds lower <= x <= upper.
//
// The engine works with slacks s = (s_I, s_L, s_U) and multipliers
// y = (y_E, y_I, z_L, z_U). L lists the n_L variables with a finite lower
// bound and U the n_U variables with a finite upper bound, both increasing;
// the k-th entry of s_L (z_L) belongs to variable L[k], likewise for U.
//
// A presolved model stands for a source problem (an IpmModel, or explicit
// data) from which it removed the fixed variables, made the huge bounds
// (|b| >= 1e15) infinite and, optionally, scaled rows and variables. The
// source's full layouts are
//   variables and slacks: n variables, m_I inequality slacks, n lower-bound
//                         slacks, n upper-bound slacks;
//   multipliers:          m_E, m_I, n lower-bound, n upper-bound entries;
// primalMap() and multiplierMap() give for each full position the index in
// the presolved layout (variables then slacks, resp. the multipliers), -1
// when the presolve dropped it. The presolve and postsolve operations map
// points, slacks and multipliers between the two.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nonlinear/ipm/IpmVector.h"
#include "nonlinear/linalg/SparseTripletMatrix.h"

namespace vorlan {

class IpmModel;
class Stoppable;
struct IpmStatistics;

// Codes of IpmPresolvedModel::evaluate.
inline constexpr std::int32_t kIpmEvaluationOk = 0;
inline constexpr std::int32_t kIpmObjectiveEvaluationFailed = 1;
inline constexpr std::int32_t kIpmConstraintsEvaluationFailed = 2;
inline constexpr std::int32_t kIpmGradientEvaluationFailed = 3;
inline constexpr std::int32_t kIpmJacobianEvaluationFailed = 4;
inline constexpr std::int32_t kIpmHessianEvaluationFailed = 5;
// The stopper asked to stop between two pieces of an evaluation.
inline constexpr std::int32_t kIpmEvaluationStopped = 6;

// A stop question asked between pieces of work only once kSpacing has
// passed since the poll began or last asked: the pieces of an evaluation
// take microseconds on a small model, where no question is added (the
// engine's own polls stay the only ones, at the points its callers count
// on), and tens of milliseconds on a large one, where the stop must not
// wait for the whole evaluation. A null stopper never stops.
class IpmSpacedPoll {
public:
  static constexpr std::chrono::milliseconds kSpacing{2};

  explicit IpmSpacedPoll(Stoppable* stopper) noexcept
      : stopper_(stopper), last_(std::chrono::steady_clock::now()) {}
  // True when the stopper was asked and said stop.
  bool stopNow();

private:
  Stoppable* stopper_;
  std::chrono::steady_clock::time_point last_;
};

// Bounds at or beyond these magnitudes are taken as infinite.
inline constexpr double kIpmHugeBound = 1e15;
// The tolerance the presolved models of the solver wrapper are built with
// (100 machine epsilons).
inline constexpr double kIpmPresolveTolerance = 2.220446049250313e-14;

// The message of an evaluate code; the empty text for 0 and unknown codes.
std::string evaluationErrorText(std::int32_t code);

class IpmPresolvedModel {
public:
  virtual ~IpmPresolvedModel() = default;
  IpmPresolvedModel(const IpmPresolvedModel&) = delete;
  IpmPresolvedModel& operator=(const IpmPresolvedModel&) = delete;

  // Sizes of the presolved model (n counts the kept variables).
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
  // For each source variable its index here, -1 when removed (the first
  // part of primalMap()).
  const std::vector<std::int64_t>& sourceVariableIndex() const noexcept { return sourceVariableIndex_; }
  std::int64_t sourceVariableCount() const noexcept { return static_cast<std::int64_t>(sourceVariableIndex_.size()); }
  // The full-layout maps described above.
  const std::vector<std::int64_t>& primalMap() const noexcept { return primalMap_; }
  const std::vector<std::int64_t>& multiplierMap() const noexcept { return multiplierMap_; }
  // The values of the removed variables, in variable order.
  const std::vector<double>& fixedValues() const noexcept { return fixedValues_; }
  // The bounds of the kept variables, huge ones infinite, before scaling.
  const std::vector<double>& presolvedLowerBounds() const noexcept { return lower_; }
  const std::vector<double>& presolvedUpperBounds() const noexcept { return upper_; }

  // The n bounds the method sees (scaled when the model is), infinite where
  // absent.
  virtual const std::vector<double>& lowerBounds() const { return lower_; }
  virtual const std::vector<double>& upperBounds() const { return upper_; }

  // Empty vectors with this model's block sizes.
  IpmDecisionsVector makeDecisions() const;
  IpmSlacksVector makeSlacks() const;
  IpmMultipliersVector makeMultipliers() const;
  IpmSearchDirection makeDirection() const;

  // In this order, stopping at the first failure: f into *objective (only
  // when given; code 1 when not finite), c = constraintValues (code 2),
  // g = objectiveGradient (code 3), J = constraintJacobian after emptying
  // J (only when given; code 4), H = lagrangianHessian at (x, y) after
  // emptying H (only when given; code 5). 0 when all succeed. c must have
  // the multipliers layout and g length n. On a large model each piece may
  // take tens of milliseconds: with a `stopper`, its checkStop() is asked
  // between pieces once IpmSpacedPoll::kSpacing has passed, and code 6
  // returned when it says stop.
  std::int32_t evaluate(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                        double* objective, IpmMultipliersVector& c, IpmDecisionsVector& g, SparseTripletMatrix* jacobian,
                        SparseTripletMatrix* hessian, IpmStatistics& statistics, Stoppable* stopper = nullptr) const;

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
  // Convex with a quadratic objective, linear equalities and at most
  // quadratic inequalities.
  virtual bool isConvexQuadraticallyConstrained() const { return false; }
  // A lower bound on the optimal objective derived from (x, y); -inf when
  // none can be proven.
  virtual double optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const = 0;
  // The primal-dual gap measure at (x, y); +inf when the model has none.
  virtual double dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const = 0;
  // Scaled to unscaled variables, in place.
  virtual void unscaleDecisions(IpmDecisionsVector& x) const = 0;
  // Unscaled to scaled variables, in place: the inverse of
  // unscaleDecisions (nothing unless the model scales its variables).
  virtual void scaleDecisions(IpmDecisionsVector& x) const;
  // Scaled to unscaled slacks and multipliers, in place (nothing unless
  // the model is scaled).
  virtual void unscaleSlacks(IpmSlacksVector& s) const;
  virtual void unscaleMultipliers(IpmMultipliersVector& y) const;
  // The source model's variables for (unscaled) x: each kept variable its
  // value here, each removed one its fixed value.
  virtual IpmDecisionsVector postsolveDecisions(const IpmDecisionsVector& x) const;
  // The source model's multipliers (blocks m_E, m_I, n, n of the source)
  // for y: y is unscaled, then each mapped position takes its entry, the
  // others 0.
  virtual IpmMultipliersVector postsolveMultipliers(const IpmMultipliersVector& y) const;
  // A point of the source model (its n variables) in this model's
  // variables: the kept entries in order, then scaleDecisions, so that
  // postsolveDecisions after unscaleDecisions gives the kept entries back.
  IpmDecisionsVector presolveDecisions(const IpmDecisionsVector& sourceX) const;
  // The source slacks (blocks m_I, n, n) here: all inequality slacks, then
  // the bound slacks whose map entry is not -1.
  IpmSlacksVector presolveSlacks(const IpmSlacksVector& sourceSlacks) const;
  // The source multipliers (blocks m_E, m_I, n, n) here: the entries whose
  // map entry is not -1, in order.
  IpmMultipliersVector presolveMultipliers(const IpmMultipliersVector& sourceMultipliers) const;

  // Jacobian triplets of the source (rows m_E + m_I, source columns) to
  // this model's columns: entries of removed variables are dropped.
  SparseTripletMatrix presolveJacobian(const SparseTripletMatrix& sourceJacobian) const;
  // Hessian triplets of the source to this model's variables: entries with
  // a removed row or column are dropped.
  SparseTripletMatrix presolveHessian(const SparseTripletMatrix& sourceHessian) const;

protected:
  // A model that is its own source: the sizes and the bounds, no variable
  // removed, the maps identities on the kept bounds. L and U are derived
  // from the bounds. Throws std::invalid_argument for negative row counts,
  // bound vectors of different lengths, NaN bounds, a lower bound +inf, an
  // upper bound -inf or lower > upper.
  IpmPresolvedModel(std::int64_t nbEqualities, std::int64_t nbInequalities, std::vector<double> lower,
                    std::vector<double> upper);
  // The reduction of explicit bounds at tolerance t: bounds at or beyond
  // 1e15 become infinite; a variable is removed at l when l = u, at the
  // midpoint when their relative difference is at most t. The same
  // refusals as above (a NaN bound never fixes a variable).
  // modelName starts the refusal messages.
  IpmPresolvedModel(std::int64_t nbEqualities, std::int64_t nbInequalities, std::vector<double> lower,
                    std::vector<double> upper, double tolerance, const char* modelName);
  // The reduction of a source model at tolerance t: the same, the fixing
  // decided by source.fixedValue(j, t). The model keeps the pointer.
  IpmPresolvedModel(IpmModel& source, double tolerance, const char* modelName);

  // The removed variables' values at their positions, the kept ones 0: the
  // source point of the presolved zero point.
  IpmDecisionsVector expandedZeroPoint() const;

private:
  void reduce(const std::vector<double>& sourceLower, const std::vector<double>& sourceUpper, const IpmModel* source,
              double tolerance, bool removeFixed, const char* modelName);

  std::int64_t n_ = 0;
  std::int64_t mE_ = 0;
  std::int64_t mI_ = 0;
  std::vector<double> lower_;
  std::vector<double> upper_;
  std::vector<std::int64_t> lowerIndices_;
  std::vector<std::int64_t> upperIndices_;
  IpmModel* sourceModel_ = nullptr;
  std::vector<std::int64_t> sourceVariableIndex_;
  std::vector<std::int64_t> primalMap_;
  std::vector<std::int64_t> multiplierMap_;
  std::vector<double> fixedValues_;
};

// The quadratic program
//   minimise constant + c·x + 0.5·x·Q·x
//   subject to A_E x = b_E (the first m_E rows of A),
//              A_I x <= b_I (the next m_I rows, as h(x) = A_I x - b_I <= 0),
//              lower <= x <= upper,
// with Q held as one triangle (an off-diagonal entry stands for itself and
// its mirror; repeated positions are summed).
//
// Optionally scaled: x = D x~ and the rows multiplied by R, with D and R
// from the symmetric equilibration of [[Q, A^T], [A, 0]]; the model then
// holds D Q D, D c, R A D, R b and the bounds divided by D, and the unscale
// operations map its results back.
class IpmPresolvedQPModel : public IpmPresolvedModel {
public:
  // A QP from explicit data. Variables fixed by their bounds (equal, or
  // within a relative 1e-14) are removed, their terms moved into c, the
  // constant and b; bounds at or beyond 1e15 become infinite. `convex` is
  // the caller's statement that Q is positive semidefinite: it is what
  // the structure questions answer, and the dual bound and the gap measure
  // are given only for a convex model. `scale` asks for the scaling.
  // Throws std::invalid_argument for mismatched sizes (c, lower, upper of
  // length n = c.size(); b of length m_E + m_I; Q's and A's three vectors
  // of equal lengths; indices outside Q's n x n, A's (m_E + m_I) x n),
  // negative row counts, non-finite values in Q, c, the constant, A or b,
  // NaN bounds, a lower bound +inf, an upper bound -inf, or lower > upper.
  IpmPresolvedQPModel(const SparseTripletMatrix& q, std::vector<double> c, double constant,
                      const SparseTripletMatrix& a, std::vector<double> b, std::int64_t nbEqualities,
                      std::int64_t nbInequalities, std::vector<double> lower, std::vector<double> upper,
                      bool convex = true, bool scale = false);
  // The QP of a source model with a quadratic objective and linear rows:
  // the model's value, gradient, Jacobian and Hessian at the source point
  // of the presolved zero point give c0, c, A, Q and b. Scaled unless
  // noScaling. Not convex by this class's answer (see the convex
  // variant). Throws std::invalid_argument for NaN bounds (and the other
  // refusals of the reduction) and for non-finite extracted data.
  IpmPresolvedQPModel(IpmModel& source, double tolerance, bool noScaling);

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override;
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override;
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics& statistics) const override;
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian,
                          IpmStatistics& statistics) const override;
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics& statistics) const override;

  const std::vector<double>& lowerBounds() const override { return lowerCopy_; }
  const std::vector<double>& upperBounds() const override { return upperCopy_; }

  double sourceObjective(double f) const override { return f; }
  bool isConvex() const override { return convex_; }
  bool isConvexQuadratic() const override { return convex_; }
  bool isConvexQuadraticallyConstrained() const override { return convex_; }
  double optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override;
  double dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override;
  // x_j *= D_j.
  void unscaleDecisions(IpmDecisionsVector& x) const override;
  // x_j /= D_j.
  void scaleDecisions(IpmDecisionsVector& x) const override;
  // s_I,i /= R_(m_E + i); bound slacks *= D of their variable.
  void unscaleSlacks(IpmSlacksVector& s) const override;
  // Row multipliers *= R; bound multipliers /= D of their variable.
  void unscaleMultipliers(IpmMultipliersVector& y) const override;

  // The Lagrangian f(x) + y_E·(A_E x - b_E) + y_I·(A_I x - b_I)
  // + z_L·(l_L - x_L) + z_U·(x_U - u_U), summed compensated.
  double lagrangianValue(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const;

  // The data as the method sees them (scaled when the model is).
  const SparseTripletMatrix& quadraticTerm() const noexcept { return q_; }
  const std::vector<double>& linearTerm() const noexcept { return c_; }
  double constantTerm() const noexcept { return constant_; }
  const SparseTripletMatrix& constraintMatrix() const noexcept { return a_; }
  const std::vector<double>& rightHandSide() const noexcept { return b_; }
  // D (one per variable) and R (one per row); all 1 when not scaled.
  const std::vector<double>& columnScale() const noexcept { return columnScale_; }
  const std::vector<double>& rowScale() const noexcept { return rowScale_; }

protected:
  // The convex variant's construction.
  IpmPresolvedQPModel(IpmModel& source, double tolerance, bool noScaling, bool convex);

private:
  void extractFromSource(bool noScaling);
  void applyScaling();
  // The row values A x - b (m_E + m_I entries).
  std::vector<double> rowValues(const IpmDecisionsVector& x) const;

  SparseTripletMatrix q_;
  std::vector<double> c_;
  double constant_ = 0.0;
  SparseTripletMatrix a_;
  std::vector<double> b_;
  std::vector<double> lowerCopy_;
  std::vector<double> upperCopy_;
  std::vector<double> columnScale_;
  std::vector<double> rowScale_;
  bool convex_ = true;
};

// The QP of a source model that is a convex quadratic program: the data and
// operations of IpmPresolvedQPModel, answering true to the structure
// questions.
class IpmPresolvedConvexQPModel final : public IpmPresolvedQPModel {
public:
  IpmPresolvedConvexQPModel(IpmModel& source, double tolerance, bool noScaling);
};

// A general nonlinear source model, evaluated through the source at the
// source point of every presolved point. Optionally scaled: the objective
// by a factor sigma and each constraint row k by a factor r_k, chosen from
// the gradient and the Jacobian at the source point of the presolved zero
// point (no scaling when one of them is not finite there). With derivative
// checks, every gradient, Jacobian and Hessian is compared with central
// finite differences and the largest and summed absolute differences are
// raised in the caller's statistics.
class IpmPresolvedNlpModel final : public IpmPresolvedModel {
public:
  // Throws std::invalid_argument for NaN bounds and the other refusals of
  // the reduction.
  IpmPresolvedNlpModel(IpmModel& source, double tolerance, bool noScaling, bool noChecks);
  ~IpmPresolvedNlpModel() override;

  void constraintValues(const IpmDecisionsVector& x, const IpmSlacksVector& s, IpmMultipliersVector* c) const override;
  void objectiveValue(const IpmDecisionsVector& x, double* out) const override;
  void objectiveGradient(const IpmDecisionsVector& x, IpmDecisionsVector& g, IpmStatistics& statistics) const override;
  void constraintJacobian(const IpmDecisionsVector& x, SparseTripletMatrix& jacobian,
                          IpmStatistics& statistics) const override;
  void lagrangianHessian(const IpmDecisionsVector& x, const IpmMultipliersVector& y, SparseTripletMatrix& hessian,
                         IpmStatistics& statistics) const override;

  // f / sigma.
  double sourceObjective(double f) const override;
  // The source's answers.
  bool isConvex() const override;
  bool isConvexQuadratic() const override;
  bool isConvexQuadraticallyConstrained() const override;
  // -inf and +inf: the model proves nothing itself.
  double optimalBound(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override;
  double dualityMeasure(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const override;
  // The variables are not scaled: nothing.
  void unscaleDecisions(IpmDecisionsVector& x) const override;
  // Row multipliers *= r_k / sigma; bound multipliers /= sigma.
  void unscaleMultipliers(IpmMultipliersVector& y) const override;

  bool isScaled() const noexcept { return scaling_ != nullptr; }
  // sigma (1 when not scaled).
  double objectiveFactor() const noexcept;
  // r_k of row k (1 when not scaled).
  double rowFactor(std::int64_t row) const noexcept;
  bool checksDerivatives() const noexcept { return checkDerivatives_; }

private:
  struct Scaling;

  // The unscaled source values at the presolved point x: the objective,
  // the m_E + m_I row values (without slacks).
  double sourceObjectiveAt(const IpmDecisionsVector& x) const;
  std::vector<double> scaledRowsAt(const IpmDecisionsVector& x) const;
  double scaledLagrangianAt(const IpmDecisionsVector& x, const IpmMultipliersVector& y) const;
  void computeScaling();

  std::unique_ptr<Scaling> scaling_;
  bool checkDerivatives_ = false;
  mutable std::size_t jacobianSizeHint_ = 0;
  mutable std::size_t hessianSizeHint_ = 0;
};

}  // namespace vorlan
