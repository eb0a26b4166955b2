// The relation z = x * y between two factors x and y and a result z of the
// factored model.
//
// Residual r = z - x y, gradient (-y, -x, 1) on (x, y, z), one Hessian
// entry (x, y) = -1, penalty Hessian g g^T. The gradient and penalty
// operations use the factor values cached by evaluate, so callers evaluate
// first at the same point.
//
// Bound propagation (tightenBounds) is interval arithmetic that relies on
// the caller's rounding mode being toward +infinity, as the search sets it
// around its propagation loop: every lower end is computed as the negation
// of an expression in negated operands, so that both ends round outward.
// A NaN end never tightens a bound.
//
// The relaxation is the McCormick envelope: four three-variable rows,
// bound-independent when both factors are binary, bound-dependent
// otherwise.
//
// Invariant: factor1 <= factor2 after construction, normalize and every
// renumbering.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"
#include "presolve/Interval.h"

namespace vorlan {

// X becomes X intersected with an enclosure of {n / d : n in N, d in D,
// d != 0}; nothing is known (X unchanged beyond the sign rules) when both N
// and D contain 0 within a relative 1e-12. When only D contains 0, D is
// split at 0 and X becomes the hull of its intersections with the two
// one-sided quotients; two empty sides leave X empty. Relies on rounding
// toward +infinity for outward ends. D is scratch.
void intersectWithQuotient(DoubleInterval& X, DoubleInterval N, DoubleInterval& D) noexcept;

class BilinearRelation final : public FactoredConstraint {
public:
  // z = x * y; the factors are stored in increasing index order.
  BilinearRelation(std::uint64_t result, std::uint64_t x, std::uint64_t y) noexcept;

  void renumberVariables(const std::vector<std::uint64_t>& map) override;
  void permuteVariables(const std::vector<std::uint64_t>& map) override;
  void mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) override;
  void substituteVariables(const std::vector<VariableSubstitution>& substitution, double epsilon) override;

  std::uint64_t size() const override { return 3; }
  std::uint64_t nbVariables() const override { return 3; }
  bool isLinear() const override { return false; }
  // One factor is binary.
  bool isMilpRepresentable(const FactoredDomain& domain) const override;
  bool isConvex() const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  void normalize(const FactoredDomain& domain) override;
  // variable == result: the product; otherwise the result divided by the
  // other factor, without a guard (a zero divisor gives an infinity or NaN).
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  void inferIntegrality(FactoredDomain& domain) override;
  // Sign deductions written straight into the bound arrays.
  void propagateSigns(FactoredDomain& domain) override;
  void tightenBounds(FactoredDomain& domain) override;
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // The four rows, only when both factors were binary at reserveRelaxation.
  void addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // The four rows, only when they were not.
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>&) override {}
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const override;
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override;
  void addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                               double weight) const override;
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  // (x, y).
  void addHessianPattern(SparsityPattern& pattern) const override;
  // (x, x), (y, y), (z, z), (x, y), (x, z), (y, z).
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override;
  void addScaledHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledHessianValues(HessianValueCursor& cursor, double weight) const override;
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor& cursor) const override { cursor.skip(1); }
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override { cursor.skip(6); }
  std::uint64_t nbHessianEntries() const override { return 1; }
  std::uint64_t nbPenaltyHessianEntries() const override { return 6; }
  std::uint64_t hessianProductCost() const override { return 2; }
  std::uint64_t penaltyHessianProductCost() const override { return 6; }

  bool isValid() const override { return true; }
  // max(1, |point[z]|).
  double violationScale(const std::vector<double>& point) const override;
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // |z - x y| booked on x, then on y.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<z> = x<x> * x<y>".
  std::string toString() const override;

  std::uint64_t factor1;  // x, the smaller factor index
  std::uint64_t factor2;  // y
  std::uint64_t result;   // z
  mutable double factor1Value = 0.0;
  mutable double factor2Value = 0.0;
  mutable double resultValue = 0.0;
  bool binaryFactors = false;  // both factors binary, set by reserveRelaxation

private:
  void orderFactors() noexcept;
  void writeRows(RelaxationRowLists& rows, const FactoredDomain& domain, bool boundIndependent) const;
};

}  // namespace vorlan
