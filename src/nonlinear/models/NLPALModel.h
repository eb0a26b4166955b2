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
class IterData;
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

// Counters and extremes the augmented-Lagrangian method and its subsolvers
// keep on their model. The run counters are zeroed by every run; the
// totals keep growing across runs.
struct AlStatistics {
  std::uint64_t outerIterations = 0;
  std::uint64_t innerIterations = 0;
  std::uint64_t maxOuterCount = 0;
  std::uint64_t maxInnerCount = 0;
  std::uint64_t kktTerminations = 0;
  std::uint64_t gapTerminations = 0;
  std::uint64_t productiveInnerEnds = 0;
  std::uint64_t unproductiveInnerEnds = 0;
  std::uint64_t finishedRuns = 0;
  std::uint64_t prunedRuns = 0;
  std::uint64_t nonFiniteSlopes = 0;
  std::uint64_t lineSearches = 0;
  std::uint64_t lineSearchSuccesses = 0;
  std::uint64_t lineSearchFailures = 0;
  std::uint64_t lineSearchEvaluations = 0;
  std::uint64_t maxLineSearchEvaluations = 0;
  std::uint64_t stepTooSmall = 0;
  std::uint64_t tooManyEvaluations = 0;
  std::uint64_t longLineSearches = 0;
  std::uint64_t droppedComponents = 0;
  std::uint64_t valueSlopeMismatches = 0;
  std::uint64_t inconsistentSteps = 0;
  std::uint64_t interpolationsOutside = 0;
  std::uint64_t truncatedNewtonDirections = 0;
  std::uint64_t cgIterations = 0;
  std::uint64_t cgMinIterations = UINT64_MAX;
  std::uint64_t cgMaxIterations = 0;
  std::uint64_t cgLimitReached = 0;
  std::uint64_t nonDescentCg = 0;
  std::uint64_t nonFiniteCurvatures = 0;
  std::uint64_t zeroCurvatures = 0;
  std::uint64_t negativeCurvatures = 0;
  std::uint64_t rejectedConjugateDirections = 0;
  std::uint64_t nonFiniteDirections = 0;
  std::uint64_t exactNewtonAttempts = 0;
  std::uint64_t maxExactNewtonAttempts = 0;
  std::uint64_t maxEngineIterations = 0;
  std::uint64_t qpIterations = 0;
  // Diagnostics of the exit report.
  double tnOrthError = 0.0;
  double tnNormError = 0.0;
  double tnScalError = 0.0;
  double gradientError = 0.0;
  double hessianError = 0.0;
  double convexityError = 0.0;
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

  // Decides how second derivatives are handled: the triangle size, the
  // density limit, the explicit and augmented pattern sizes and densities.
  void analyzeStructure();
  // The Newton variants the subsolvers may choose ("alHessianType" forces
  // one; 0 applies the size and density rules).
  bool prefersDenseNormalSystem() const;
  bool prefersSparseNormalSystem() const;
  bool prefersAugmentedSystem() const;

  // The factor of row k's violation tolerance (a model that rescales its
  // rows keeps the tolerance in the row's own units); 1 by default.
  virtual double toleranceFactor(std::size_t) const { return 1.0; }

  // Zeroes the four evaluation counters of a run.
  void resetRunCounters() noexcept {
    evaluationCount_ = gradientCount_ = hessianCount_ = hessianProductCount_ = 0;
  }
  std::int64_t evaluationCount() const noexcept { return evaluationCount_; }
  std::int64_t gradientCount() const noexcept { return gradientCount_; }
  std::int64_t hessianCount() const noexcept { return hessianCount_; }
  std::int64_t hessianProductCount() const noexcept { return hessianProductCount_; }

  std::int64_t explicitHessianTermCount() const noexcept { return explicitTerms_; }
  std::int64_t implicitHessianTermCount() const noexcept { return implicitTerms_; }
  std::int64_t hessianNonzeros() const noexcept { return hessianNonzeros_; }
  std::int64_t augmentedSizeEstimate() const noexcept { return augmentedSizeEstimate_; }
  std::int64_t kktNonzeros() const noexcept { return kktNonzeros_; }
  double hessianDensity() const noexcept { return hessianDensity_; }
  double hessianTriangleSize() const noexcept { return hessianTriangle_; }
  double densityLimit() const noexcept { return densityLimit_; }
  double kktDensity() const noexcept { return kktDensity_; }

  AlStatistics& statistics() noexcept { return statistics_; }
  const AlStatistics& statistics() const noexcept { return statistics_; }
  // The iteration data of the running method (null outside a run).
  IterData* iterData() const noexcept { return iterData_; }
  void setIterData(IterData* data) noexcept { iterData_ = data; }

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
  IterData* iterData_ = nullptr;
  AlStatistics statistics_;
  // Structure analysis; the 32-bit all-ones count marks a pattern that was
  // not built.
  std::int64_t explicitTerms_ = 0;
  std::int64_t implicitTerms_ = 0;
  std::int64_t hessianNonzeros_ = 0;
  std::int64_t augmentedSizeEstimate_ = 0;
  std::int64_t kktNonzeros_ = 0;
  double hessianDensity_ = -1.0;
  double hessianTriangle_ = 0.0;
  double densityLimit_ = -1.0;
  double kktDensity_ = -1.0;
};

// Sentinel of the entry count bounds of a model without second-order
// information: the 32-bit all-ones pattern.
inline constexpr std::uint32_t kAlNoHessianSize = 0xFFFFFFFFu;

}  // namespace vorlan
