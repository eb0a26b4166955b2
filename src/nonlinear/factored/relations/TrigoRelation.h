// The relations y = cos(x), y = sin(x) and y = tan(x) of the factored model,
// chosen by a kind code.
//
// Residual r = f(x) - y. evaluate caches f(x), which computeDerivatives
// reads for the second derivative, so callers evaluate first at the same
// point. A kind code other than cos, sin and tan evaluates to NaN through
// forwardValue; evaluate then keeps its previous cached value.
//
// Bound propagation (tightenBounds) relies on the caller's rounding toward
// +infinity for the shifts by pi/2 (cos x = sin(x + pi/2)): every lower end
// is the negation of an expression in negated operands, and the shifts use
// the halves of pi's lower and upper double neighbours so that each end
// moves outward. The images and preimages of the interval functions set
// their own rounding mode. A NaN bound never tightens anything.
//
// The relaxation is built from envelopes of f anchored at each end of the
// argument's interval: two rows anchored at lo(x) for f on [lo(x), hi(x)],
// and two more for the mirrored function, anchored at -hi(x), mapped back.
// tan writes four empty rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"

namespace vorlan {

struct Relax2;

// cos, sin and tan computed in round-to-nearest mode, whatever the mode of
// the caller, which is restored afterwards.
double guardedCos(double x) noexcept;
double guardedSin(double x) noexcept;
double roundedTan(double x) noexcept;

class TrigoRelation final : public PresolvableBinaryConstraint {
public:
  static constexpr std::int16_t kCos = 0;
  static constexpr std::int16_t kSin = 1;
  static constexpr std::int16_t kTan = 2;

  // result = f(argument) for the kind code.
  TrigoRelation(std::uint64_t result, std::uint64_t argument, std::int16_t kind) noexcept
      : PresolvableBinaryConstraint(argument, result), kind(kind) {}

  // f(x) for a kind code, guarded; NaN for an unknown kind.
  static double forwardValue(std::int16_t kind, double x) noexcept;
  // An x with f(x) = y: among the solutions in [lower, upper] the one of
  // the family index nearest to 0 (the principal value's); when none lies
  // there, the solution nearest to the interval, measured in periods. 0
  // when every distance is NaN.
  static double inverseValue(double y, std::int16_t kind, double lower, double upper) noexcept;

  // The first point at or after t where f changes curvature: k pi for sin,
  // k pi + pi/2 for cos; 0 for tan and unknown kinds.
  double nextInflection(double t) const noexcept;
  // A point of [lo, hi] where the tangent of f passes through (a, f(a)),
  // found by bisection; hi when lo >= hi or when the ends do not bracket
  // it.
  double findTangentPoint(double a, double lo, double hi) const noexcept;
  // Writes rows[count] and rows[count + 1], an under- and an overestimator
  // of f on [a, b] anchored at a (both empty for a degenerate or too
  // distant interval), and advances count by two.
  void envelopeRows(Relax2* rows, std::uint64_t& count, double a, double b) const noexcept;

  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  void normalize(const FactoredDomain&) override {}
  // variable == result: forwardValue; otherwise inverseValue within the
  // variable's bounds.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  void inferIntegrality(FactoredDomain&) override {}
  // cos, sin: y's bounds clipped to [-1, 1], written straight into the
  // bound arrays; tan: nothing.
  void propagateSigns(FactoredDomain& domain) override;
  // x through the preimage of the sine, then y through its image.
  void tightenBounds(FactoredDomain& domain) override;
  // By the sign of the derivative over x's bounds.
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // Four bound-dependent two-variable rows.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  // The envelope rows (first variable x, second y).
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // cachedValue = f(x) (kept for an unknown kind); returns cachedValue - y.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>& point) override;

  bool isValid() const override { return true; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // |f(x) - y| booked on x; the result gets nothing.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<y> = cos(x<x>)" (sin, tan; no name for an unknown kind).
  std::string toString() const override;

  std::int16_t kind;

private:
  // f'(t), guarded.
  double derivative(double t) const noexcept;
};

}  // namespace vorlan
