// The relation y = f(x) of the factored model for a piecewise-linear f given
// by breakpoints and the values there.
//
// PiecewiseLinearFunction holds the function data and the operations the
// presolve and search use directly: evaluation, the slopes of the segments
// and the range over an interval. Breakpoints are nondecreasing; two equal
// consecutive breakpoints form a vertical segment, a jump of f, where f
// takes the second value. f is NaN outside [first, last breakpoint].
//
// PiecewiseRelation has the residual f(x) - y, the slope of x's segment as
// derivative in x, -1 in y and no second derivatives. Its bound
// propagation relies on the caller's rounding toward +infinity (as the
// search sets it around its propagation loop) for outward interval ends;
// a NaN never tightens a bound. Its relaxation is the convex hull of the
// graph over x's current bounds, at most `convexityCuts` rows.
//
// The shape flags are written by the presolve and search analyses; the
// relation reads only the two monotonicity flags, for its locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"
#include "presolve/Interval.h"

namespace vorlan {

class PiecewiseLinearFunction {
public:
  PiecewiseLinearFunction() = default;
  // Takes both vectors; the slopes are computed at once.
  PiecewiseLinearFunction(std::vector<double> breakpoints, std::vector<double> values);

  // f(x): x itself for NaN or infinite x; NaN outside the breakpoint range
  // or without breakpoints; the value at a breakpoint (the second one at a
  // jump); else the linear interpolation on x's segment.
  double evaluate(double x) const noexcept;
  // One slope per segment: the difference quotient, or for a vertical
  // segment +infinity when the value falls, -infinity when it rises and 0
  // when it repeats. Sets slopesReady.
  void computeSlopes();
  // The smallest and largest of f(lo), f(hi) and the values of the
  // breakpoints in [lo, hi], leaving out the first of two equal
  // breakpoints at lo; NaN values are skipped; [+inf, -inf] when nothing
  // is left.
  DoubleInterval computeRange(double lo, double hi) const noexcept;
  // As computeRange, but f(lo) and f(hi) enter as enclosures of their
  // exact values: under rounding toward +infinity the result contains
  // every value of f on [lo, hi].
  DoubleInterval computeEnclosingRange(double lo, double hi) const noexcept;

  std::vector<double> breakpoints;
  std::vector<double> values;
  bool slopesReady = false;
  bool shapeAnalyzed = false;
  std::vector<double> slopes;
  bool linearOnDomain = false;
  bool nondecreasingOnDomain = false;
  bool nonincreasingOnDomain = false;
  bool convexOnDomain = false;
  bool concaveOnDomain = false;

private:
  // An enclosure of the exact f(x) (needs rounding toward +infinity).
  DoubleInterval enclose(double x) const noexcept;
  // The segment evaluate uses for a finite x: f(x) lies between positions
  // *left and *right; false when x is outside the breakpoint range.
  bool locate(double x, std::size_t& left, std::size_t& right) const noexcept;
};

class PiecewiseRelation final : public PresolvableBinaryConstraint, public PiecewiseLinearFunction {
public:
  // y = f(x) with f given by the two vectors, which the relation takes.
  PiecewiseRelation(std::uint64_t result, std::uint64_t argument, std::vector<double> breakpoints,
                    std::vector<double> values);

  using PiecewiseLinearFunction::evaluate;

  bool isMilpRepresentable(const FactoredDomain&) const override { return false; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  void normalize(const FactoredDomain&) override {}
  // variable == y: point[y] = f(point[x]); for x nothing is done.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  // y becomes integer when x is, and every breakpoint, value and
  // non-vertical slope is integral.
  void inferIntegrality(FactoredDomain& domain) override;
  void propagateSigns(FactoredDomain&) override {}
  // x into the breakpoint range, y into f's range over x, x into the hull
  // of the preimage of y's bounds.
  void tightenBounds(FactoredDomain& domain) override;
  // Locks through the monotonicity flags; without them both variables are
  // locked both ways. Bits 1 and 2 of `permissions` say that y's lower,
  // resp. upper bound equals the end of f's range over x.
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // convexityCuts bound-dependent two-variable rows.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  void addRelaxationRows(RelaxationRowLists&, const FactoredDomain&) override {}
  // The edges of the convex hull of the graph over x's bounds: upper edges
  // y <= line first, then lower edges y >= line; the remaining rows empty.
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // f(point[x]) - point[y]; cachedValue is left alone.
  double evaluate(const std::vector<double>& point) override;
  // gradX = the slope of the segment [breakpoints[i], breakpoints[i+1])
  // holding point[x] (kept when there is none), gradY = -1, no curvature.
  void computeDerivatives(const std::vector<double>& point) override;
  // No entries: all three vectors are cleared.
  void getHessian(std::vector<std::uint64_t>* rows, std::vector<std::uint64_t>* columns,
                  std::vector<double>* entries) const override;

  bool isValid() const override { return true; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // |f(x) - y| (exactly 0 when equal) booked on x.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<y> = piecewise([b0,b1,...,], [v0,v1,...,], <x>)".
  std::string toString() const override;

  // The number of relaxation rows the relation owns.
  static std::uint64_t relaxationRowCount(const RelaxationRowLists& rows) noexcept;
};

}  // namespace vorlan
