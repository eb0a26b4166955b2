// The quadratic rows of the factored model: a sparse quadratic function
// joined to the constraint interface. SparseQuadraticEq is f(x) = 0 and
// SparseQuadraticIneq f(x) <= 0; the base holds what both share.
//
// The derivative operations read the function's prepared caches (the
// owner calls prepare() after the terms change) and, for the gradient
// forms, the gradient buffer that computeDerivatives fills at the point.
// The Hessian is constant: one stored entry per quadratic term, in term
// order; the penalty Hessian g g^T has one triangle of n(n+1)/2 entries over
// the function's distinct variables, (v_a, v_b) for positions a <= b, a the
// outer loop. A value that is not finite is reported as +infinity, so such
// a row reads as violated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/sparse/SparseQuadraticFunction.h"

namespace vorlan {

class SparseQuadraticConstraint : public FactoredConstraint, public SparseQuadraticFunction {
public:
  // Rows with the largest magnitude above this are rescaled by normalize.
  static constexpr double kMaxMagnitude = 4.5e15;

  SparseQuadraticConstraint() = default;
  explicit SparseQuadraticConstraint(const QuadraticExpression& expression) : SparseQuadraticFunction(expression) {}
  explicit SparseQuadraticConstraint(const SparseLinearFunction& function) : SparseQuadraticFunction(function) {}
  explicit SparseQuadraticConstraint(const SparseQuadraticFunction& function) : SparseQuadraticFunction(function) {}

  void renumberVariables(const std::vector<std::uint64_t>& map) override { renumber(map); }
  void permuteVariables(const std::vector<std::uint64_t>& map) override { renumberAndSort(map); }
  void mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) override {
    renumberAndMerge(map, epsilon);
  }
  void substituteVariables(const std::vector<VariableSubstitution>& substitution, double epsilon) override {
    substituteAffine(substitution, epsilon);
  }

  std::uint64_t size() const override { return nbLinear + nbQuadratic + 1; }
  // Distinct variables; requires the prepared caches.
  std::uint64_t nbVariables() const override { return SparseQuadraticFunction::nbVariables; }
  bool isLinear() const override { return nbQuadratic == 0; }
  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  bool isConvex() const override = 0;
  bool isMonotone(const FactoredDomain&) const override { return false; }

  // When max(|c|, largest coefficient magnitude) exceeds kMaxMagnitude, the
  // function is scaled so that it becomes kMaxMagnitude; a NaN leaves it.
  void normalize(const FactoredDomain& domain) override;
  void computeValue(std::vector<double>&, std::uint64_t, const FactoredDomain&) override {}
  void inferIntegrality(FactoredDomain& domain) override = 0;
  void propagateSigns(FactoredDomain&) override {}
  void tightenBounds(FactoredDomain& domain) override = 0;
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override = 0;

  void reserveRelaxation(RelaxationRowLists&, const FactoredDomain&) override {}
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  void addBoundRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}

  // c + the terms' value, compensated; +infinity when not finite.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>& point) override { computeGradient(point); }
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& out, double weight) const override;
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  void getHessian(std::vector<std::uint64_t>* rowsOut, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override {
    getQuadraticTerms(rowsOut, columns, values);
  }
  void addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                               double weight) const override {
    addHessianTimesVector(v, output, weight);
  }
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  void addHessianPattern(SparsityPattern& pattern) const override {
    SparseQuadraticFunction::addHessianPattern(pattern);
  }
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override {
    SparseQuadraticFunction::addPenaltyHessianPattern(pattern);
  }
  void addScaledHessianDense(DenseMatrix& matrix, double weight) const override {
    addToDenseHessian(matrix.values.data(), matrix.dimension, weight);
  }
  void addScaledHessianValues(HessianValueCursor& cursor, double weight) const override {
    addHessianValues(cursor, weight);
  }
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor& cursor) const override { cursor.skip(nbHessianEntries()); }
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override {
    cursor.skip(nbPenaltyHessianEntries());
  }
  std::uint64_t nbHessianEntries() const override { return nbQuadratic; }
  std::uint64_t nbPenaltyHessianEntries() const override {
    const std::uint64_t n = SparseQuadraticFunction::nbVariables;
    return n * (n + 1) / 2;
  }
  std::uint64_t hessianProductCost() const override { return nbQuadratic; }
  std::uint64_t penaltyHessianProductCost() const override { return 2 * SparseQuadraticFunction::nbVariables; }

  bool isValid() const override { return true; }
  double violationScale(const std::vector<double>& point) const override {
    return SparseQuadraticFunction::violationScale(point);
  }
  // By alQuadraticScaling (see SparseQuadraticFunction::scalingFactor).
  double scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                       const std::vector<double>& upperBounds, std::vector<double>& work) const override;
  void recordViolation(BranchingStatistics&, const std::vector<double>&) const override {}

  std::string toString() const override = 0;

protected:
  // The printed row: -c, the relation, the linear part, the quadratic part.
  std::string rowToString(const char* relation) const;
};

// f(x) = 0.
class SparseQuadraticEq : public SparseQuadraticConstraint {
public:
  using SparseQuadraticConstraint::SparseQuadraticConstraint;

  bool isConvex() const override { return nbQuadratic == 0; }
  // Marks the one variable that is not yet integer as integer when the row
  // forces it: an integral constant, integral coefficients, every other
  // variable integer, and the variable's coefficient k (truncated) dividing
  // the constant and every other coefficient (truncated) unless |k| = 1.
  void inferIntegrality(FactoredDomain& domain) override;
  // Marks the domain inconsistent unless the activity reaches 0 within
  // max(1, |c|) times the domain's tolerance, then tightens the variables
  // towards f = 0. Relies on the caller's rounding toward +infinity.
  void tightenBounds(FactoredDomain& domain) override;
  void propagateLocks(DirectionTracker&, std::uint8_t) override {}
  // "-c == linear part quadratic part".
  std::string toString() const override { return rowToString(" == "); }
};

// f(x) <= 0; isObjectiveBound marks the rows that bound an objective's
// value (set by the model's add operation; copies carry it).
class SparseQuadraticIneq : public SparseQuadraticConstraint {
public:
  using SparseQuadraticConstraint::SparseQuadraticConstraint;

  // No quadratic term, or a smallest curvature of at least -1.5e-8.
  bool isConvex() const override { return nbQuadratic == 0 || minEigenvalue >= -1.5e-8; }
  void inferIntegrality(FactoredDomain&) override {}
  // Marks the domain inconsistent when the activity's lower end exceeds
  // max(1, |c|) times the domain's tolerance (or is NaN, or its upper end
  // is), then tightens the variables towards f <= 0 (f <= that tolerance
  // for an objective bound). Relies on the caller's rounding toward
  // +infinity.
  void tightenBounds(FactoredDomain& domain) override;
  // A variable whose partial derivative is >= 0 over the box is locked
  // upward, one whose derivative is <= 0 downward, any other both ways;
  // variables whose code changed are queued.
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;
  // "-c >= linear part quadratic part".
  std::string toString() const override { return rowToString(" >= "); }

  bool isObjectiveBound = false;
};

}  // namespace vorlan
