// The relations z = min(c, x1, ..., xn) and z = max(c, x1, ..., xn) of the
// factored model: one result z, n operand variables (possibly none) and a
// constant c.
//
// MinRelation has the residual r = min(c, x1..xn) - z, MaxRelation
// r = z - max(c, x1..xn). The two classes mirror each other: MaxRelation
// applies every rule of MinRelation with smaller and larger, lower and
// upper, min and max exchanged and with its derivative signs negated.
//
// The constant: +infinity (min) or -infinity (max) when there is none.
// It always takes part in the minimum (maximum) as a value, so an absent
// one never wins; only printing, integrality and the sign rules treat a
// constant at or beyond 1e32 (min) or -1e32 (max) as absent.
//
// The support is the operand that attained the extremum at the last
// evaluate, or the result itself when the constant attained it; ties go to
// the constant first, then to the operand of smallest index, and a NaN
// operand never becomes the support. The residual is piecewise linear: its
// gradient has at most two entries (z and the support), its own Hessian is
// zero and only the penalty Hessian g g^T has entries. Every derivative
// operation reads the support, so callers evaluate first.
//
// Bound propagation takes only minima and maxima of bounds and compares
// values: it is exact in any rounding mode.
//
// Invariant: `operands` is strictly increasing after construction and
// after every renumbering.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"

namespace vorlan {

class MinRelation final : public FactoredConstraint {
public:
  // A constant at or above this value is absent.
  static constexpr double kAbsentThreshold = 1e32;

  // z = min(constant, operands); the operands are sorted and made unique.
  MinRelation(std::uint64_t result, std::vector<std::uint64_t> operands,
              double constant = std::numeric_limits<double>::infinity());

  // Sorts the operands ascending and drops duplicates.
  void sortOperands();
  bool hasConstant() const noexcept { return constant < kAbsentThreshold; }

  // result and operands through map; the operands sorted and made unique
  // again; support is left as it is.
  void renumberVariables(const std::vector<std::uint64_t>& map) override;
  void permuteVariables(const std::vector<std::uint64_t>& map) override;
  void mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) override;
  void substituteVariables(const std::vector<VariableSubstitution>&, double) override {}

  std::uint64_t size() const override { return operands.size() + 2; }
  std::uint64_t nbVariables() const override { return operands.size() + 1; }
  bool isLinear() const override { return false; }
  bool isMilpRepresentable(const FactoredDomain&) const override { return true; }
  bool isConvex() const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  void normalize(const FactoredDomain&) override {}
  // variable an operand: it takes z's value. variable z: the minimum, NaN
  // as soon as an operand is NaN.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  // z integer when every operand is and the constant is integral or absent.
  void inferIntegrality(FactoredDomain& domain) override;
  // Sign deductions written straight into the bound arrays.
  void propagateSigns(FactoredDomain& domain) override;
  // Every operand >= lower[z]; z within [min of lowers, min of uppers].
  void tightenBounds(FactoredDomain& domain) override;
  // permissions: bit 1 when lower[z] equals the smallest operand lower
  // bound, bit 2 when upper[z] equals the smallest operand upper bound.
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // n rows in each two-variable list.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // z <= xi for every operand.
  void addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // n rows, all empty unless one operand dominates the others: then its
  // row is x_best <= z or the secant of min(x_best, c) below z.
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // min(c, x) - z; sets support.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>&) override {}
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const override;
  // Indices [z, x1..xn], values [-1, d1..dn] with di = 1 on the support.
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  // No Hessian entries: the three vectors are emptied.
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override;
  void addScaledHessianProduct(const std::vector<double>&, std::vector<double>&, double) const override {}
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  void addHessianPattern(SparsityPattern&) const override {}
  // (z, z), then (xi, xi) and (z, xi) for each operand.
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override;
  void addScaledHessianDense(DenseMatrix&, double) const override {}
  void addScaledHessianValues(HessianValueCursor&, double) const override {}
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor&) const override {}
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override { cursor.skip(nbPenaltyHessianEntries()); }
  std::uint64_t nbHessianEntries() const override { return 0; }
  std::uint64_t nbPenaltyHessianEntries() const override { return 2 * operands.size() + 1; }
  std::uint64_t hessianProductCost() const override { return 0; }
  std::uint64_t penaltyHessianProductCost() const override { return 2; }

  bool isValid() const override { return true; }
  // max(1, |point[z]|).
  double violationScale(const std::vector<double>& point) const override;
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // |min(c, x) - z| booked on the operand attaining the minimum, or on
  // variable 0 when the constant attains it.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x3 = min(x1,x2)", "x3 = min(x1,x2, 5)".
  std::string toString() const override;

  std::uint64_t result;                 // z
  std::vector<std::uint64_t> operands;  // x1..xn, strictly increasing
  double constant;                      // c; +infinity when absent
  std::uint64_t support;                // attaining variable of the last evaluate
};

class MaxRelation final : public FactoredConstraint {
public:
  // A constant at or below this value is absent.
  static constexpr double kAbsentThreshold = -1e32;

  // z = max(constant, operands); the operands are sorted and made unique.
  MaxRelation(std::uint64_t result, std::vector<std::uint64_t> operands,
              double constant = -std::numeric_limits<double>::infinity());

  void sortOperands();
  bool hasConstant() const noexcept { return constant > kAbsentThreshold; }

  void renumberVariables(const std::vector<std::uint64_t>& map) override;
  void permuteVariables(const std::vector<std::uint64_t>& map) override;
  void mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) override;
  void substituteVariables(const std::vector<VariableSubstitution>&, double) override {}

  std::uint64_t size() const override { return operands.size() + 2; }
  std::uint64_t nbVariables() const override { return operands.size() + 1; }
  bool isLinear() const override { return false; }
  bool isMilpRepresentable(const FactoredDomain&) const override { return true; }
  bool isConvex() const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  void normalize(const FactoredDomain&) override {}
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  void inferIntegrality(FactoredDomain& domain) override;
  void propagateSigns(FactoredDomain& domain) override;
  // Every operand <= upper[z]; z within [max of lowers, max of uppers].
  void tightenBounds(FactoredDomain& domain) override;
  // permissions: bit 1 when lower[z] equals the largest operand lower
  // bound, bit 2 when upper[z] equals the largest operand upper bound.
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // xi <= z for every operand.
  void addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // n rows, all empty unless one operand dominates the others: then its
  // row is z <= x_best or the secant of max(x_best, c) above z.
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // z - max(c, x); sets support.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>&) override {}
  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const override;
  // Indices [z, x1..xn], values [1, -d1..-dn] with di = 1 on the support.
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
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override { cursor.skip(nbPenaltyHessianEntries()); }
  std::uint64_t nbHessianEntries() const override { return 0; }
  std::uint64_t nbPenaltyHessianEntries() const override { return 2 * operands.size() + 1; }
  std::uint64_t hessianProductCost() const override { return 0; }
  std::uint64_t penaltyHessianProductCost() const override { return 2; }

  bool isValid() const override { return true; }
  double violationScale(const std::vector<double>& point) const override;
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x7 = max(x0,x4, 2.5)".
  std::string toString() const override;

  std::uint64_t result;                 // z
  std::vector<std::uint64_t> operands;  // x1..xn, strictly increasing
  double constant;                      // c; -infinity when absent
  std::uint64_t support;                // attaining variable of the last evaluate
};

}  // namespace vorlan
