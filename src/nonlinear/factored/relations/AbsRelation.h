// The relation y = |x| of the factored model.
//
// Residual r = |x| - y with gradient (sign x, -1) and a zero Hessian; the
// derivative in x is 0 at x = 0 and -1 at NaN. The relation has an exact
// mixed-integer linear form, so it counts as representable; its linear
// relaxation is the two permanent rows y >= x and y >= -x plus the secant
// over the current bounds of x.
//
// Bound propagation only negates and compares bounds, so it is exact under
// any rounding mode. A NaN bound never tightens anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nonlinear/factored/relations/BinaryRelation.h"

namespace vorlan {

class AbsRelation final : public PresolvableBinaryConstraint {
public:
  // result = |argument|.
  AbsRelation(std::uint64_t result, std::uint64_t argument) noexcept
      : PresolvableBinaryConstraint(argument, result) {}

  bool isMilpRepresentable(const FactoredDomain&) const override { return true; }
  bool isMonotone(const FactoredDomain&) const override { return false; }

  void normalize(const FactoredDomain&) override {}
  // variable == result: |x|. Otherwise the value a of y when it lies in the
  // variable's bounds, else -a.
  void computeValue(std::vector<double>& point, std::uint64_t variable, const FactoredDomain& domain) override;
  // An integer x makes y integer, then an integer y makes x integer.
  void inferIntegrality(FactoredDomain& domain) override;
  // lo(y) >= 0, written straight into the bound array.
  void propagateSigns(FactoredDomain& domain) override;
  // x from y's bounds, then y from x's bounds, both read on entry.
  void tightenBounds(FactoredDomain& domain) override;
  // x >= 0: same direction; x <= 0: opposite; else both locked both ways.
  void propagateLocks(DirectionTracker& tracker, std::uint8_t permissions) override;

  // One bound-dependent and two bound-independent two-variable rows.
  void reserveRelaxation(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // x - y <= 0 and -x - y <= 0 (first variable y, second x).
  void addRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;
  // y below the secant of |x| over [lo(x), hi(x)] (first variable x,
  // second y); an empty row when x is fixed within epsilonFeas.
  void addBoundRelaxationRows(RelaxationRowLists& rows, const FactoredDomain& domain) override;

  // cachedValue = |x|; returns cachedValue - y.
  double evaluate(const std::vector<double>& point) override;
  void computeDerivatives(const std::vector<double>& point) override;

  bool isValid() const override { return true; }
  double scalingFactor(const NlpParameters&, const std::vector<double>&, const std::vector<double>&,
                       std::vector<double>&) const override {
    return 1.0;
  }
  // | |x| - y | booked on x; the result gets nothing.
  void recordViolation(BranchingStatistics& statistics, const std::vector<double>& point) const override;

  // "x<y> = |x<x>|".
  std::string toString() const override;
};

}  // namespace vorlan
