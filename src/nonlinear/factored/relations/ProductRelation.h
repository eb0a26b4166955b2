// The relation x * y = c between two variables x, y of the factored model
// and a constant c.
//
// Residual x y - c, gradient (y, x), one Hessian entry (x, y) = 1; the
// shared binary base answers every derivative operation from the fields
// computeDerivatives fills.
//
// Bound propagation (tightenBounds) divides c by the interval of one
// factor to bound the other. It relies on the caller's rounding toward
// +infinity: an upper end is a plain expression, a lower end the negation
// of the same expression in negated operands. A divisor interval that
// contains 0 or has a NaN end bounds nothing, and a NaN end never tightens
// a bound.
//
// The relaxation writes two-variable rows on (x, y) into the bound-dependent
// list: tangents and a secant of the hyperbola y = c / x when y keeps one
// sign, the hull of the box's crossings with the hyperbola when y's range
// contains 0, the diamond of the cross x = 0 or y = 0 when c = 0.
//
// Invariant after normalize: argument <= result.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"

namespace vorlan {

class ProductRelation final : public PresolvableBinaryConstraint {
public:
  // x * y = c.
  ProductRelation(std::uint64_t x, std::uint64_t y, double c) noexcept
      : PresolvableBinaryConstraint(x, y), constant(c) {}

  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  // c != 0 and x keeps one sign: y = c / x is then strictly monotone.
  bool isMonotone(const FactoredDomain& domain) const override;

  // Orders the two factors by index.
  void normalize(const FactoredDomain& domain) override;
  // The factor `variable` becomes c divided by the other factor's value; a
  // zero divisor leaves it undefined (NaN), so that the point reads as
  // violated.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  void inferIntegrality(FactoredDomain&) override {}
  // Sign rules written straight into the bound arrays (no tolerance, no
  // observers): the factors share the sign of c > 0 and have opposite signs
  // for c < 0.
  void propagateSigns(FactoredDomain& domain) override;
  void tightenBounds(FactoredDomain& domain) override;
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // (convexityCuts when tangent rows are asked for, else 0) + 4 rows in the
  // bound-dependent two-variable list.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // cachedValue = x y; returns x y - c.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>& point) override;

  bool isValid() const override { return true; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // |x y - c| (exactly 0 when equal) booked on x, then on y.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<x> * x<y> = <c>", c in the stream's default format.
  std::string toString() const override;

  // The rows the relaxation owns for these lists: tangents included or not.
  static std::uint64_t relaxationRowCount(const RelaxationRowLists& rows) noexcept;

  double constant;  // c

private:
  void fixSigns(FactoredDomain& domain) const;
};

}  // namespace vorlan
