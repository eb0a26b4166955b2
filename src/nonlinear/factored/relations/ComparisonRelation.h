// The relation b = (x op c) between a boolean result b, an argument x of
// the factored model and a constant c, op one of >=, <=, == (codes 0, 1,
// 2). The comparisons hold within the tolerance 1e-6 of approxEqual: b =
// (x >= c) is true for an x a little below c as well.
//
// Residual truth(x, c) - b. The relation is a step: it contributes neither
// gradient nor Hessian terms (every derivative field stays 0, the one of b
// included).
//
// Bound propagation decides b from x's bounds, then restricts x from b's.
// With a continuous x, b true keeps x within c -+ toleranceGap (the outer
// end of the tolerance band: every x approximately equal to c lies inside)
// and b false keeps x beyond c -+ toleranceSlack (the inner end: every x
// inside is approximately equal to c), on either side of c and for either
// sign of c. It runs under the caller's rounding toward +infinity; lower
// candidates are computed as negations so that they round down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"

namespace vorlan {

// 1.0 when a >= c (kind 0), a <= c (kind 1) or a == c (kind 2) holds within
// approxEqual(a, c, 1e-6), else 0.0; NaN for any other kind.
double evaluateComparison(std::uint16_t kind, double a, double c) noexcept;

// The largest offset e >= 0 for which c + e is still approximately equal to
// c at tolerance tol, rounded down with nextDown at every step.
double toleranceSlack(double c, double tol) noexcept;
// The smallest offset e > 0 for which c + e is no longer approximately
// equal to c, rounded up with nextUp at every step; NaN for a NaN c.
double toleranceGap(double c, double tol) noexcept;
// The two offsets on one side of c only (side +1 above, -1 below). The
// window's scale is max(1, |x|, |c|): toward 0 it is c's own, and
// toleranceSlack and toleranceGap's ends lie one rounding apart there;
// away from 0 it grows with the offset, by 2 tol times the offset, and
// toleranceGap is exact there while toleranceSlack falls short by that
// much (4.8e-6 at 1.2e6). A bound that must keep every point of the
// window, or every point beyond it, on one side takes these.
double toleranceSlackOn(double c, double side, double tol) noexcept;
double toleranceGapOn(double c, double side, double tol) noexcept;
// The last double on one side of c (side +1 above, -1 below) that is
// still approximately equal to c at tolerance tol, and the first one past
// it, as the model's check reads them (rounding to nearest, whatever the
// caller's mode): a bound at one of them keeps every point on its side
// and no other, so that the vertex it makes is a point the model puts
// there. NaN for a NaN c.
double lastPointWithin(double c, double side, double tol) noexcept;
double firstPointBeyond(double c, double side, double tol) noexcept;
// The same ends moved `inset` doubles into their own side: back toward c
// for the band's last point, farther from it for the first point past.
// At the end itself the model's test and the comparison's exact reading
// may part by a rounding, so that a vertex there could be a point only
// the doubles accept (or reject); a few doubles in, both agree, and what
// is left out lies within what the doubles decide at c's magnitude.
double pointWithinBy(double c, double side, double tol, int inset) noexcept;
double pointBeyondBy(double c, double side, double tol, int inset) noexcept;
// The inset rows and bounds built from a band's ends take.
inline constexpr int kBandEndInset = 8;

class ComparisonRelation final : public PresolvableBinaryConstraint {
public:
  static constexpr std::uint16_t kGreaterEqual = 0;
  static constexpr std::uint16_t kLessEqual = 1;
  static constexpr std::uint16_t kEqual = 2;

  // b = (x op c), op given by its code.
  ComparisonRelation(std::uint64_t b, std::uint64_t x, std::uint16_t kind, double c) noexcept;

  bool isMilpRepresentable(const FactoredDomain&) const override { return true; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  // With an integer x, c moves to the integer the comparison means within
  // its band (>= 2.5 becomes >= 3, <= 1.999998 becomes <= 2, which the band
  // of 4e-6 at magnitude 2 reaches); an equality to a non-integral c stays
  // as it is.
  void normalize(const FactoredDomain& domain) override;
  // variable b: the truth of the comparison. variable x: a witness of the
  // current (integral) value of b: c when b is 1; for b = 0 an end of x's
  // range on the false side (NaN when no such rule applies); nothing when
  // b is not integral.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  // b becomes an integer variable.
  void inferIntegrality(FactoredDomain& domain) override;
  // b within [0, 1], written straight into the bound arrays; NaN bounds
  // stay NaN.
  void propagateSigns(FactoredDomain& domain) override;
  void tightenBounds(FactoredDomain& domain) override;
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // Two rows in the bound-dependent two-variable list.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // cachedValue = the truth of the comparison at the point; returns
  // cachedValue - b.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>& point) override;

  bool isValid() const override { return true; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // |truth - b| (exactly 0 when equal) booked on b, for an equality also on x.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<b> = (x<x> >= <c>)" with " >= ", " <= " or " == "; an unknown kind
  // prints "x<b> = ()".
  std::string toString() const override;

  std::uint16_t kind;
  double threshold;         // c
  bool integralThreshold;   // c == floor(c + 0.5)

private:
  // The value of x that makes b = t hold, from x's bounds [lo, hi].
  double witness(double t, double lo, double hi) const noexcept;
  void tightenGreaterEqual(FactoredDomain& domain);
  void tightenLessEqual(FactoredDomain& domain);
  void tightenEqual(FactoredDomain& domain);
};

}  // namespace vorlan
