// The relations y = f(x) of the factored model for the elementary
// functions exp, log, sqrt, square and the real power x^p, chosen by a kind
// code, and the guarded elementary functions they evaluate with.
//
// The exponential is evaluated through the Wright omega function: the
// residual of y = exp(x) is omega(x + y) - y, which vanishes exactly on the
// curve (y > 0) and whose derivatives stay bounded where exp(x) itself
// would overflow.
//
// A relation may be stored inverted: the creator's y = g(x) is kept as
// x = f(y) with f the inverse of g (argument and result swapped), so that
// after normalize every relation is exp, square or a power, each convex
// where its argument is allowed to live. The relaxation rows rely on that
// convexity. Printing always shows the creator's form.
//
// Bound propagation goes through the outward-rounded interval images of
// presolve/Interval.h, which set their own rounding modes; a NaN end never
// tightens a bound. Nothing throws: out-of-domain arguments give the IEEE
// results of the functions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"

namespace vorlan {

// exp(x) under round-to-nearest (53-bit precision), the caller's
// floating-point control state restored afterwards.
double guardedExp(double x) noexcept;

// The w > 0 with w + log w = t: at most 8 Newton steps from a start value
// by the range of t; 0 when the start value underflows (t far below 0).
double wrightOmega(double t) noexcept;

// The function codes of UnaryRelation::kind.
enum class UnaryKind : std::int16_t { Exp = 0, Log = 1, Sqrt = 2, Square = 3, Power = 4 };

class UnaryRelation final : public PresolvableBinaryConstraint {
public:
  // y = f(x) for the function of `kind` (exponent 0).
  UnaryRelation(std::uint64_t result, std::uint64_t argument, UnaryKind kind) noexcept;
  // y = x^p: the square kind when p == 2, else the power kind with exponent p.
  UnaryRelation(std::uint64_t result, std::uint64_t argument, double p) noexcept;

  // f(x) for a kind code: exp and log guarded, sqrt, x * x, and for the
  // power 0 when p is not an integer and x <= 0, else guardedPow(x, p);
  // NaN for an unknown code.
  static double forwardValue(std::int16_t kind, double x, double p) noexcept;
  // The argument value that gives y, inside [lower, upper] where there is a
  // choice (the sign of the square root).
  static double inverseValue(double y, std::int16_t kind, double p, double lower, double upper) noexcept;
  // p == floor(p + 0.5) evaluated under round-to-nearest, whatever the
  // caller's rounding mode: the integers, except the odd ones from 2^52 to
  // 2^53 in magnitude (there p + 0.5 rounds to the even neighbour).
  static bool isIntegerExponent(double p) noexcept;

  // f'(x) by the rules of forwardValue.
  double derivative(double x) const noexcept;
  // One-to-one over [lower, upper]: exp, log, sqrt always; square and power
  // when the bounds do not straddle 0, the power also for a positive odd
  // integer exponent. An exponent beyond the 64-bit range or NaN is never
  // odd.
  bool isMonotoneOn(double lower, double upper) const noexcept;
  // Square, or a power with an integer exponent.
  bool isIntegerPower() const noexcept;

  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  bool isMonotone(const FactoredDomain& domain) const override;

  // log becomes exp and sqrt becomes square, inverted with the variables
  // swapped; every other kind stays.
  void normalize(const FactoredDomain& domain) override;
  // The result from the argument by forwardValue, the argument from the
  // result by inverseValue within the variable's bounds.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  void inferIntegrality(FactoredDomain& domain) override;
  // Lower bounds raised to 0 straight in the bound array (NaN stays NaN).
  void propagateSigns(FactoredDomain& domain) override;
  void tightenBounds(FactoredDomain& domain) override;
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // convexityCuts + 3 bound-dependent rows with tangents, else 1.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  // The secant over the curve and, with tangents, convexityCuts + 2
  // tangents under it at evenly spaced points including both bounds.
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // cachedValue - y, cachedValue = omega(x + y) for exp, f(x) otherwise.
  double evaluate(const std::vector<double>& point) override;
  // Reads cachedValue from the preceding evaluate at the same point.
  void computeDerivatives(const std::vector<double>& point) override;

  bool isValid() const override { return true; }
  // 1 / g with g from the derivative's size at the bounds of x by the
  // parameter alNonlinearScaling (1 for an unknown mode).
  double scalingFactor(const NlpParameters& parameters, const std::vector<double>& lowerBounds,
                       const std::vector<double>& upperBounds, std::vector<double>& work) const override;
  // The first-order distance of the point to the curve, booked on x, and on
  // y when the relation is one-to-one over x's range [lower[x], upper[x]].
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point,
                       const std::vector<double>& lowerBounds, const std::vector<double>& upperBounds) const;
  // As above with x's range unknown (the whole line).
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<y> = exp(x<x>)", "x<y> = x<x>^2", "x<y> = pow(x<x>, p)", ... or the
  // creator's form when inverted ("x<x> = log(x<y>)"); "ERROR" for an
  // unknown kind.
  std::string toString() const override;

  double exponent = 0.0;  // p of the power kind, 0 otherwise
  std::int16_t kind = 0;  // a UnaryKind code
  bool inverted = false;  // stored as the inverse of the creator's relation

private:
  // The first-order distance to the curve on x, and on y when onResult.
  void bookViolation(BranchingStatistics& statistics, const std::vector<double>& point, bool onResult) const;
};

}  // namespace vorlan
