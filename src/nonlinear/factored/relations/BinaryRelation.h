// The shared base of the two-variable relations y = f(x) of the factored
// model (exponential, logarithm, powers, absolute value, trigonometric
// functions, products and comparisons with a constant, piecewise
// functions).
//
// BinaryConstraint owns the two variable indices and the first and second
// derivatives of the relation's residual r(x, y) (f(x) - y unless the
// relation says otherwise) at the point last passed to computeDerivatives;
// from that cache it answers every gradient, Hessian, sparsity and counting
// operation of the constraint interface. A concrete relation says how to
// evaluate itself, how to fill the cache and how to reason on the domain.
//
// PresolvableBinaryConstraint, the class every concrete relation derives
// from, adds the variable renumberings the presolve applies when it
// removes, permutes or merges variables.
//
// The gradient and Hessian operations read only the cached fields: callers
// keep the order evaluate, computeDerivatives, then the derivative
// operations at the same point. They are branch-free and allocate nothing
// (getGradient and getHessian only append to the caller's vectors). NaN
// derivatives pass into the caller's arrays unfiltered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/model/FactoredConstraint.h"

namespace vorlan {

class BinaryConstraint : public virtual FactoredConstraint {
public:
  std::uint64_t size() const override { return 2; }
  std::uint64_t nbVariables() const override { return 2; }
  bool isLinear() const override { return false; }
  bool isConvex() const override { return false; }

  void addScaledGradient(std::vector<CompensatedPair>& accumulator, double weight) const override;
  void addScaledGradientUncompensated(std::vector<double>& gradient, double weight) const override;
  void getGradient(std::vector<std::uint64_t>* indices, std::vector<double>* values) const override;
  // Entries (x, x), (min(x, y), max(x, y)), (y, y).
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* values) const override;
  void addScaledHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                               double weight) const override;
  void addScaledPenaltyHessianProduct(const std::vector<double>& v, std::vector<double>& output,
                                      double weight) const override;
  // Both patterns: (x, x), (x, y), (y, y) in this order.
  void addHessianPattern(SparsityPattern& pattern) const override;
  void addPenaltyHessianPattern(SparsityPattern& pattern) const override;
  void addScaledHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledHessianValues(HessianValueCursor& cursor, double weight) const override;
  void addScaledPenaltyHessianDense(DenseMatrix& matrix, double weight) const override;
  void addScaledPenaltyHessianValues(HessianValueCursor& cursor, double weight) const override;
  void skipHessianValues(HessianValueCursor& cursor) const override;
  void skipPenaltyHessianValues(HessianValueCursor& cursor) const override;
  std::uint64_t nbHessianEntries() const override { return 3; }
  std::uint64_t nbPenaltyHessianEntries() const override { return 3; }
  std::uint64_t hessianProductCost() const override { return 3; }
  std::uint64_t penaltyHessianProductCost() const override { return 3; }

  // max(1, |point[result]|).
  double violationScale(const std::vector<double>& point) const override;

  std::uint64_t argument = 0;  // x
  std::uint64_t result = 0;    // y
  double cachedValue = 0.0;    // set by evaluate, normally f(x)
  double gradX = 0.0;          // dr/dx
  double gradY = 0.0;          // dr/dy
  double hessXX = 0.0;
  double hessXY = 0.0;
  double hessYY = 0.0;

protected:
  BinaryConstraint() = default;
  BinaryConstraint(std::uint64_t argument, std::uint64_t result) noexcept : argument(argument), result(result) {}
};

class PresolvableBinaryConstraint : public BinaryConstraint {
public:
  // x = map[x], y = map[y]; the caches are left as they are.
  void renumberVariables(const std::vector<std::uint64_t>& map) override;
  void permuteVariables(const std::vector<std::uint64_t>& map) override;
  // As renumberVariables; epsilon plays no part.
  void mergeVariables(const std::vector<std::uint64_t>& map, double epsilon) override;
  // Nothing: a relation never takes part in substitutions.
  void substituteVariables(const std::vector<VariableSubstitution>& substitution, double epsilon) override;

protected:
  PresolvableBinaryConstraint() = default;
  PresolvableBinaryConstraint(std::uint64_t argument, std::uint64_t result) noexcept
      : BinaryConstraint(argument, result) {}
};

}  // namespace vorlan
