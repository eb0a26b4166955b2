// The relation y = x^k of the factored model for an odd integer exponent
// k = 2m + 1: increasing over the whole line, concave for x < 0 and convex
// for x > 0.
//
// Its relaxation and envelopes rest on the tangent ratio r(m): the line
// through (L, L^k) that touches the curve at another point touches it at
// x = r L. The ratios are stored for m = 1 to 62; for any other m the
// relation writes empty rows and unusable (NaN) envelopes.
//
// The value is evaluated by m repeated products (no pow call). A relation
// may be marked inverted: its creator stated the odd root y = x^(1/k),
// kept as x = y^k with the variables swapped; only printing reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"

namespace vorlan {

// Entry m (1 <= m <= 62): the root r in (-1, 0) of
// (k - 1) r^k - k r^(k - 1) + 1 = 0, k = 2m + 1; entry 0 and 63 are NaN.
extern const double oddPowerTangentRatio[64];

// One side of the convex hull of the curve over an argument range: the
// underestimator is the line slope x + intercept for x <= breakpoint and
// the curve beyond; the overestimator the curve for x <= breakpoint and
// the line beyond. A breakpoint of -inf or +inf makes the line cover the
// whole range; NaN marks an envelope that must not be used.
struct OddPowerEnvelope {
  double breakpoint = 0.0;
  double slope = 0.0;
  double intercept = 0.0;
};

class OddPowerRelation final : public PresolvableBinaryConstraint {
public:
  // y = x^(2m + 1).
  OddPowerRelation(std::uint64_t result, std::uint64_t argument, std::uint64_t halfExponent) noexcept;

  // (2m + 1) x^(2m) by guardedPow.
  static double derivative(std::uint64_t m, double x) noexcept;
  // The exponent 2m + 1 as a double.
  double oddExponent() const noexcept { return 2.0 * static_cast<double>(halfExponent) + 1.0; }

  // The two envelopes for x in [lowerBounds[x], upperBounds[x]].
  void computeEnvelopes(OddPowerEnvelope& under, OddPowerEnvelope& over, const std::vector<double>& lowerBounds,
                        const std::vector<double>& upperBounds) const;

  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return true; }
  void normalize(const FactoredDomain&) override {}
  // The result by the power, the argument by the signed k-th root.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  void inferIntegrality(FactoredDomain& domain) override;
  // Sign rules written straight into the bound arrays.
  void propagateSigns(FactoredDomain& domain) override;
  void tightenBounds(FactoredDomain& domain) override;
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // 2 convexityCuts + 2 bound-dependent rows with tangents, else none.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // x^k - y, x^k cached.
  double evaluate(const std::vector<double>& point) override;
  // Reads cachedValue from the preceding evaluate at the same point.
  void computeDerivatives(const std::vector<double>& point) override;

  bool isValid() const override { return true; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // The first-order distance to the curve booked on x, then on y; refreshes
  // cachedValue.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<y> = pow(x<x>, k)", or "x<x> = pow(x<y>, 1/k)" when inverted.
  std::string toString() const override;

  std::uint64_t halfExponent = 1;  // m, the exponent being 2m + 1
  bool inverted = false;

private:
  // x^k by m products of x^2.
  double power(double x) const noexcept;
};

}  // namespace vorlan
