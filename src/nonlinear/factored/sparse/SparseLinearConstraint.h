// The linear rows of the factored model: a sparse affine function joined to
// the constraint interface. SparseLinearEq is c + sum a_i x_i = 0 and
// SparseLinearIneq c + sum a_i x_i <= 0; the base holds what both share.
//
// A linear row has a zero Hessian: the Hessian operations add nothing and
// count no entries, while the penalty Hessian g g^T (g = the coefficients)
// has one triangle of n(n+1)/2 entries in the order (t_i, t_i), then
// (t_i, t_j) for j > i, t the indices in term order. The value is
// reported as +infinity when it is not finite, so such a row reads as
// violated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "nonlinear/factored/sparse/LinearExpression.h"
#include "nonlinear/factored/sparse/SparseLinearFunction.h"

namespace vorlan {

struct QuadraticExpression;

class SparseLinearConstraint : public FactoredConstraint, public SparseLinearFunction {
public:
  // Rows with the largest magnitude above this are rescaled by normalize.
  static constexpr double kMaxMagnitude = 4.5e15;

  SparseLinearConstraint() = default;
  // Terms copied pair by pair in the expression's order.
  explicit SparseLinearConstraint(const LinearExpression& expression);
  explicit SparseLinearConstraint(const SparseLinearFunction& function);

  void renumberVariables(const std::vector<std::uint64_t>& map) override;
  void permuteVariables(const std::vector<std::uint64_t>& map) override;
  void mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) override;
  // x_old = scale * x_new + offset with the offsets folded into the
  // constant (compensated), then canonicalize(epsilon). A NaN constant, or
  // a row without terms whose constant is within 1e-6 of 0, is left alone.
  void substituteVariables(const std::vector<VariableSubstitution>& substitution, double epsilon) override;
  // The same two rewrites, leaving out only what `rule` allows
  // (canonicalize(rule)); the rule's bounds are those of the new variables.
  // Each returns the left-out terms' range (0 for a row left alone).
  double mergeVariables(const std::vector<std::uint64_t>& map, const NegligibleTermRule& rule);
  double substituteVariables(const std::vector<VariableSubstitution>& substitution, const NegligibleTermRule& rule);

  std::uint64_t size() const override { return nbTerms + 1; }
  std::uint64_t nbVariables() const override { return nbTerms; }
  bool isLinear() const override { return true; }
  bool isMilpRepresentable(const FactoredDomain&) const override { return true; }
  bool isConvex() const override { return true; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  // When the largest magnitude of the constant and the coefficients
  // exceeds kMaxMagnitude, scales them all so that it becomes
  // kMaxMagnitude; a NaN leaves the row unchanged.
  void normalize(const FactoredDomain& domain) override;
  void computeValue(std::vector<double>&, std::uint64_t, const FactoredDomain&) override {}
  void propagateSigns(FactoredDomain&) override {}

  void reserveRelaxation(RelaxationRowLists&, const FactoredDomain&) override {}
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  void addBoundRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}

  double evaluate(const std::vector<double>& point) override { return SparseLinearFunction::evaluate(point); }
  void computeDerivatives(const std::vector<double>&) override {}
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const override;
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override;
  void addScaledHessianProduct(const std::vector<double>&, std::vector<double>&, double) const override {}
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  void addHessianPattern(SparsityPattern&) const override {}
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override;
  void addScaledHessianDense(DenseMatrix&, double) const override {}
  void addScaledHessianValues(HessianValueCursor&, double) const override {}
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor&) const override {}
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override {
    cursor.skip(nbPenaltyHessianEntries());
  }
  std::uint64_t nbHessianEntries() const override { return 0; }
  std::uint64_t nbPenaltyHessianEntries() const override { return nbTerms * (nbTerms + 1) / 2; }
  std::uint64_t hessianProductCost() const override { return 0; }
  std::uint64_t penaltyHessianProductCost() const override { return 2 * nbTerms; }

  bool isValid() const override { return true; }
  // max(1, |c|), 1 for a constant that is not finite; the point is not
  // used.
  double violationScale(const std::vector<double>& point) const override;
  // By alLinearScaling: 1 the inverse of the largest coefficient magnitude,
  // 2 of the coefficient norm, 3 of sqrt(largest * smallest magnitude),
  // anything else 1. A row without terms has factor 1 in every mode.
  double scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                       const std::vector<double>& upperBounds, std::vector<double>& work) const override;
  void recordViolation(BranchingStatistics&, const std::vector<double>&) const override {}

private:
  // The substitution itself, before the terms are merged: false (and the
  // row untouched) for the rows substituteVariables leaves alone.
  bool substituteTerms(const std::vector<VariableSubstitution>& substitution);
};

// c + sum a_i x_i = 0.
class SparseLinearEq : public SparseLinearConstraint {
public:
  using SparseLinearConstraint::SparseLinearConstraint;

  // Marks the one variable of the row that is not yet integer as integer
  // when the row forces it: c and every coefficient integral, every other
  // variable integer, and the variable's coefficient dividing c and every
  // other coefficient.
  void inferIntegrality(FactoredDomain& domain) override;
  void tightenBounds(FactoredDomain& domain) override;
  void propagateLocks(DirectionTracker&, std::uint8_t) override {}
  // "-c == terms".
  std::string toString() const override;
};

// c + sum a_i x_i <= 0; isObjectiveBound marks the rows that bound an
// objective's value (set once, by the model's add operation).
class SparseLinearIneq : public SparseLinearConstraint {
public:
  SparseLinearIneq() = default;
  explicit SparseLinearIneq(const LinearExpression& expression) : SparseLinearConstraint(expression) {}
  explicit SparseLinearIneq(const SparseLinearFunction& function) : SparseLinearConstraint(function) {}
  // The linear terms and the constant of the expression; its quadratic
  // terms are not looked at.
  explicit SparseLinearIneq(const QuadraticExpression& expression);

  void inferIntegrality(FactoredDomain&) override {}
  void tightenBounds(FactoredDomain& domain) override;
  // Positive coefficients lock upward, the others downward; variables
  // whose code changed are queued.
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;
  // "-c >= terms".
  std::string toString() const override;

  bool isObjectiveBound = false;
};

}  // namespace vorlan
