// A solver-facing model for the augmented-Lagrangian method. The solver
// sees a box-constrained problem: the equalities and inequalities enter the
// minimised function as augmented-Lagrangian terms, one AlConstraintRecord
// per row, held here in row order (equalities, then inequalities, then, when
// bounds are rows, two per variable). The base carries the method's state;
// the point type, AlPoint, is owned by the solver's iteration data.
#pragma once

#include <cstdint>
#include <vector>

#include "nonlinear/models/AbstractModel.h"

namespace vorlan {

struct AlPoint;
struct NlpParameters;
class SparsityPattern;

// The augmented-Lagrangian term of one row.
struct AlConstraintRecord {
  bool isInequality = false;
  // An inequality whose first-order factor is exactly 0 gets second-order
  // factor 0.
  bool dropCurvatureAtZero = false;
  // The term uses the row's value.
  bool active = false;
  double scaledValue = 0.0;  // s v of the last evaluation, 0 when not active
  double scale = 1.0;        // s
  double tolerance = 0.0;    // violation tolerance before scaling
  double penalty = 0.0;      // rho
  double multiplier = 0.0;   // lambda
  double firstOrder = 0.0;   // s (rho scaledValue + lambda), the weight of the row's gradient
  double secondOrder = 0.0;  // rho s^2, the weight of the rank-one term
  double solverWord = 0.0;   // kept by the solver
};

class NLPALModel : public AbstractModel {
public:
  // The parameter record must outlive the model.
  explicit NLPALModel(const NlpParameters* params) : params_(params) {}

  // Appends one active record per equality, then one per inequality (scale
  // 1, the feasibility tolerance, penalty and multiplier 0) and, when bounds
  // are rows, the lower and the upper bound record of every variable (as
  // inequalities without curvature at a zero factor, with the bound
  // tolerance).
  void initRecords();

  // Second-order information is available.
  virtual bool isQuadratizable() const = 0;
  // Constant added to the objective part of a relaxation.
  virtual double objectiveConstant() const = 0;
  // Relaxation hooks: rebuild the records; refresh the term of record k.
  virtual void resetConstraintRecords() = 0;
  virtual void updateConstraintTerm(std::int32_t k, AlPoint& point) = 0;
  // Objective part plus every constraint term; finishes the point's value.
  virtual bool evaluate(AlPoint& point) = 0;
  // Objective part only; finishes the point's value.
  virtual bool evaluateObjective(AlPoint& point) = 0;
  // Constraint terms only; returns the solver's merit figure.
  virtual double evaluateConstraints(AlPoint& point) = 0;
  virtual void constraintTermGradient(std::int32_t k, AlPoint& point) = 0;
  // Gradient of objective plus constraint terms / of the objective part.
  virtual double gradient(AlPoint& point) = 0;
  virtual double objectiveGradient(AlPoint& point) = 0;
  // Computes / drops the second-order terms at the current values.
  virtual void prepareHessian() = 0;
  virtual void releaseHessian() = 0;
  // q += H p + shift p.
  virtual void hessianTimesVector(const double* p, double* q, double shift) = 0;
  virtual void hessianPattern(SparsityPattern* out) = 0;
  // Adds H into a dense n x n matrix (row-major).
  virtual void denseHessian(double* out) = 0;
  // Adds H's values at the positions of a finalised pattern.
  virtual void sparseHessian(double* out) = 0;
  // Triplets of the extended system (one extra row per constraint term).
  virtual void extendedHessian(std::vector<std::int32_t>* rows, std::vector<std::int32_t>* cols,
                               std::vector<double>* values) = 0;
  virtual void extendedHessianPattern(SparsityPattern* out) = 0;
  // Entry count bounds; 2^32 - 1 when the model is not quadratizable.
  virtual std::uint32_t hessianSize() const = 0;
  virtual std::uint32_t hessianSizeWithLinear() const = 0;
  virtual std::uint32_t extendedHessianSize() const = 0;
  // The last reverse sweep stayed finite.
  virtual bool isGradientFinite() const = 0;
  // No multiplier or gradient entry was clipped since the last preparation.
  virtual bool isHessianValid() const = 0;
  // Writes x into the model and evaluates it, without adding terms.
  virtual void setPoint(AlPoint& point) = 0;

  const NlpParameters* params() const noexcept { return params_; }
  std::vector<AlConstraintRecord>& records() noexcept { return records_; }
  const std::vector<AlConstraintRecord>& records() const noexcept { return records_; }
  bool boundsAsRows() const noexcept { return boundsAsRows_; }
  void setBoundsAsRows(bool on) noexcept { boundsAsRows_ = on; }

protected:
  const NlpParameters* params_;
  AlPoint* currentPoint_ = nullptr;  // null outside a pass
  std::vector<AlConstraintRecord> records_;
  std::int64_t recordIndex_ = 0;  // the record the running pass is at
  bool boundsAsRows_ = false;
  std::int32_t marker_ = 0;
  std::int64_t evaluationCount_ = 0;
  std::int64_t gradientCount_ = 0;
  std::int64_t hessianCount_ = 0;
  std::int64_t hessianProductCount_ = 0;
  double statistic_ = 0.0;
};

// Sentinel of the entry count bounds of a model without second-order
// information: the 32-bit all-ones pattern.
inline constexpr std::uint32_t kAlNoHessianSize = 0xFFFFFFFFu;

}  // namespace vorlan
