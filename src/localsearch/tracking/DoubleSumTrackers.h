// The trackers of the double sums: sum and scalar_sum nodes of value type
// double. They keep value = constant + sum over positions i of c(i) * v(i)
// as a double (c(i) = 1 for a sum, the kernel coefficient for a scalar
// sum), updated by plain double arithmetic at every change of a child and
// never recomputed after construction, so rounding error and non-finite
// values stay in it; check accepts a recomputation within approxEqual(...,
// 1e-6). intValue is 0: these trackers have no integer value.
//
// The two differ in how a change reaches them and leaves them:
// - the double sum converts an integer child's values to double with the
//   value-space codes mapped (plus and minus infinity, NaN) and updates as
//   (new + value) - old;
// - the double scalar sum converts integer values plainly (the codes stay
//   large finite numbers) and updates as (new - old) * c + value.
// Either way the parents hear of the change as a double change carrying the
// tracker's own old and new values. (Handing them values truncated into
// the integer value space would lose every change within (-1, 1): a sum
// going from -0.5 to 0.5 would leave a double comparison above it stale.)
// A double change reaches no violated set: these nodes are no constraints.
// A notification with equal old and new values brings only the child's new
// abilities: it updates the memberships and leaves the value as it is (the
// update formulas are not exact for it: rounding, infinities).
//
// A coefficient of the double scalar sum counts as positive when it is
// above 0 and not approxEqual(c, 0, 1e-6), negative likewise below 0, and
// zero otherwise: every |c| <= 2e-6 is zero and a NaN coefficient is
// neither sign. A zero-sign position is in neither subset, though its term
// still counts in the value.
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/tracking/ConstraintTracking.h"
#include "localsearch/tracking/SumTrackerFrame.h"

namespace vorlan {

// The static node of a double sum.
class StaticConstraintNodeDoubleSum final : public StaticConstraintNode {
public:
  using StaticConstraintNode::StaticConstraintNode;

  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
  // True exactly when every child is a leaf.
  bool listsChildren(const ConstraintNodeTable& table) const override;
};

// The static node of a double scalar sum.
class StaticConstraintNodeDoubleScalarSum final : public StaticConstraintNode {
public:
  using StaticConstraintNode::StaticConstraintNode;

  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
  bool listsChildren(const ConstraintNodeTable& table) const override;
};

// The sign of a double coefficient under the 1e-6 test of the header.
int doubleCoefficientSign(double c) noexcept;

// Invariant outside a propagation: value_ is within approxEqual(..., 1e-6)
// of the node's constant plus the sum of childDoubleValue(i).
template <typename S>
class DynamicConstraintNodeDoubleSum final : public SumTrackerFrame<S, DynamicConstraintNodeDoubleSum<S>> {
  using Frame = SumTrackerFrame<S, DynamicConstraintNodeDoubleSum<S>>;

public:
  DynamicConstraintNodeDoubleSum(AutonomousStructure& owner, const StaticConstraintNodeDoubleSum& staticNode);

  std::int64_t intValue() const override { return 0; }
  double doubleValue() const override { return value_; }
  // Throws KernelError "check() : 1 " followed by the tracker index, a
  // blank and the position for a child that can rise but is not in
  // childrenPosToIncrease, "check() : 2 " followed by the index for one
  // that can fall but is not in childrenPosToDecrease, and
  // "DynamicConstraintNodeSum::check() : 2" when the recomputed sum is not
  // approximately the kept one (always for a NaN value).
  void check() const override;
  // (new + value) - old with the value-space codes mapped to infinities and
  // NaN; the parents hear a double change.
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;
  void childChangedDouble(std::uint32_t pos, double oldValue, double newValue, bool childCanIncrease,
                          bool childCanDecrease) override;

  int coefficientSign(std::uint32_t) const noexcept { return 1; }

private:
  double value_;
};

// Invariant outside a propagation: value_ is within approxEqual(..., 1e-6)
// of the node's constant plus the sum of c(i) * childDoubleValue(i).
template <typename S>
class DynamicConstraintNodeDoubleScalarSum final
    : public SumTrackerFrame<S, DynamicConstraintNodeDoubleScalarSum<S>> {
  using Frame = SumTrackerFrame<S, DynamicConstraintNodeDoubleScalarSum<S>>;

public:
  DynamicConstraintNodeDoubleScalarSum(AutonomousStructure& owner,
                                       const StaticConstraintNodeDoubleScalarSum& staticNode);

  std::int64_t intValue() const override { return 0; }
  double doubleValue() const override { return value_; }
  // Throws KernelError "DynamicConstraintNodeDoubleScalarSum::check() : 1 "
  // or "... : 2 " followed by the tracker index for a missing member of the
  // increase or decrease subset, and
  // "DynamicConstraintNodeDoubleScalarSum::check() : 2" when the
  // recomputed sum is not approximately the kept one.
  void check() const override;
  // The integer values converted plainly, then as childChangedDouble.
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;
  void childChangedDouble(std::uint32_t pos, double oldValue, double newValue, bool childCanIncrease,
                          bool childCanDecrease) override;

  int coefficientSign(std::uint32_t pos) const noexcept { return doubleCoefficientSign(coefficient(pos)); }

private:
  double coefficient(std::uint32_t pos) const noexcept {
    return this->kernel().coefficientsOf(this->trackedNode())[pos];
  }

  double value_;
};

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_DOUBLE_SUM_TRACKERS(DECLARE, S)              \
  DECLARE template class DynamicConstraintNodeDoubleSum<S>; \
  DECLARE template class DynamicConstraintNodeDoubleScalarSum<S>;
#define VORLAN_DOUBLE_SUM_TRACKERS_EXTERN(S) VORLAN_DOUBLE_SUM_TRACKERS(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_DOUBLE_SUM_TRACKERS_EXTERN)
#undef VORLAN_DOUBLE_SUM_TRACKERS_EXTERN

}  // namespace vorlan
