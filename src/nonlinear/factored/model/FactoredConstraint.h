// The one interface through which presolve, search and the continuous
// models over a factored model reach its constraints and relations of
// every kind: renumbering and substitution of variables, structural
// queries, presolve reasoning on the domain, linear relaxation rows,
// evaluation with first and second derivatives in several storage forms,
// scaling, violation bookkeeping and printing.
//
// Contract shared by every kind:
// - Constraints refer to variables only by their 64-bit index in the model;
//   they hold no pointer to the model or to other constraints, and they are
//   copyable and movable (the model keeps them by value, one vector per
//   kind).
// - The four renumbering operations are applied by the caller to every
//   constraint with the same map.
// - Calling order at a point x: evaluate(x), then computeDerivatives(x),
//   then any derivative operation at the same x; the caches these fill
//   carry no meaning between points.
// - Sparse Hessians hold one triangle, entries in the constraint's own
//   pattern order, diagonal values at half weight; a skip operation moves
//   the value cursor exactly as far as the matching add operation would.
//   Dense Hessians hold the full matrix.
// - No operation throws. A constraint that tightenBounds proves infeasible
//   clears the domain's `consistent` flag and returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/sparse/SparseLinearFunction.h"

namespace vorlan {

class BranchingStatistics;
class DirectionTracker;
class FactoredDomain;
class RelaxationRowLists;
class SparsityPattern;
struct NlpParameters;

// x_old = scale * x_new + offset, x_new the variable `index`.
struct VariableSubstitution {
  std::uint32_t index = 0;
  double scale = 1.0;
  double offset = 0.0;
};

// An n x n matrix stored row after row, n = the number of variables.
struct DenseMatrix {
  std::uint64_t dimension = 0;
  std::vector<double> values;

  double& at(std::uint64_t row, std::uint64_t column) noexcept { return values[row * dimension + column]; }
  double at(std::uint64_t row, std::uint64_t column) const noexcept { return values[row * dimension + column]; }
};

// Walks the stored entries of a sparse Hessian in pattern order: entry k
// adds into values[positions[k]].
struct HessianValueCursor {
  std::uint64_t entry = 0;
  const std::vector<std::uint64_t>* positions = nullptr;
  std::vector<double>* values = nullptr;

  // Adds x at the current entry and moves to the next one.
  void add(double x) noexcept {
    (*values)[(*positions)[entry]] += x;
    ++entry;
  }
  void skip(std::uint64_t count) noexcept { entry += count; }
};

class FactoredConstraint {
public:
  FactoredConstraint() = default;
  FactoredConstraint(const FactoredConstraint&) = default;
  FactoredConstraint(FactoredConstraint&&) = default;
  FactoredConstraint& operator=(const FactoredConstraint&) = default;
  FactoredConstraint& operator=(FactoredConstraint&&) = default;
  virtual ~FactoredConstraint() = default;

  // Variables: every index i becomes map[i]; each kind keeps its own order
  // invariants.
  virtual void renumberVariables(const std::vector<std::uint64_t>& map) = 0;
  // map is a permutation; the sorted term order is restored.
  virtual void permuteVariables(const std::vector<std::uint64_t>& map) = 0;
  // Several old variables may map to one: terms sharing a variable are
  // merged and coefficients below epsilon in magnitude dropped.
  virtual void mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) = 0;
  virtual void substituteVariables(const std::vector<VariableSubstitution>& substitution, double epsilon) = 0;

  // Structure.
  // Terms plus one for the constant.
  virtual std::uint64_t size() const = 0;
  // Distinct variables (the nonzeros of the gradient).
  virtual std::uint64_t nbVariables() const = 0;
  virtual bool isLinear() const = 0;
  virtual bool isMilpRepresentable(const FactoredDomain& domain) const = 0;
  virtual bool isConvex() const = 0;
  // One-to-one on the current domain of its argument.
  virtual bool isMonotone(const FactoredDomain& domain) const = 0;

  // Presolve reasoning.
  virtual void normalize(const FactoredDomain& domain) = 0;
  // Overwrites point[variable] with the value that makes the relation hold.
  virtual void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) = 0;
  virtual void inferIntegrality(FactoredDomain& domain) = 0;
  virtual void propagateSigns(FactoredDomain& domain) = 0;
  // One propagation step through the domain's tightening operations.
  virtual void tightenBounds(FactoredDomain& domain) = 0;
  // `permissions` is the search's two-bit answer for min, max and
  // piecewise relations; the other kinds ignore it.
  virtual void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) = 0;

  // Linear relaxation.
  virtual void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) = 0;
  virtual void addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) = 0;
  virtual void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) = 0;

  // Values and derivatives.
  // The residual: 0 when a relation holds, <= 0 when an inequality holds.
  virtual double evaluate(const std::vector<double>& point) = 0;
  virtual void computeDerivatives(const std::vector<double>& point) = 0;
  virtual void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const = 0;
  virtual void addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const = 0;
  // Either vector may be null.
  virtual void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const = 0;
  // Upper-triangle triples (row <= column); any vector may be null.
  virtual void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                          std::vector<double>* values) const = 0;
  // output += weight * H v.
  virtual void addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                       double weight) const = 0;
  // output += weight * g (g . v).
  virtual void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                              double weight) const = 0;
  virtual void addHessianPattern(SparsityPattern& pattern) const = 0;
  virtual void addPenaltyHessianPattern(SparsityPattern& pattern) const = 0;
  virtual void addScaledHessianDense(DenseMatrix& matrix, double weight) const = 0;
  virtual void addScaledHessianValues(HessianValueCursor& cursor, double weight) const = 0;
  virtual void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const = 0;
  virtual void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const = 0;
  virtual void skipHessianValues(HessianValueCursor& cursor) const = 0;
  virtual void skipPenaltyHessianValues(HessianValueCursor& cursor) const = 0;
  virtual std::uint64_t nbHessianEntries() const = 0;
  virtual std::uint64_t nbPenaltyHessianEntries() const = 0;
  // Multiply-adds of one product.
  virtual std::uint64_t hessianProductCost() const = 0;
  virtual std::uint64_t penaltyHessianProductCost() const = 0;

  // Continuous models and branching.
  virtual bool isValid() const = 0;
  virtual double violationScale(const std::vector<double>& point) const = 0;
  virtual double scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                               const std::vector<double>& upperBounds, std::vector<double>& work) const = 0;
  virtual void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const = 0;

  virtual std::string toString() const = 0;
};

}  // namespace vorlan
