// The trackers of the integer sums: sum (every child weighs 1) and
// scalar_sum (child i weighs its kernel coefficient c(i), brought into the
// value space), for any value type but double.
//
// value = constant + sum over positions i of c(i) * v(i), where v(i) is the
// child tracker's value or, for a constant child, its committed value. The
// value is kept in 64-bit two's-complement arithmetic with wrap-around, so
// the infinity and undefined codes of the value space are added like any
// other number; the arithmetic runs on unsigned words (no signed overflow)
// and check recomputes with the same arithmetic, so both always agree on a
// wrapped value. A change of one child costs one multiply-add and two subset
// updates before the propagation to the parents; a notification with equal
// old and new values (new abilities alone) adds nothing and updates the
// subsets only.
//
// The repair operations are those of SumTrackerFrame. The sign of a
// coefficient decides the subset a child's abilities land in; a
// coefficient of 0 and a constant child are never members.
#pragma once

#include <cstdint>
#include <memory>

#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/tracking/ConstraintTracking.h"
#include "localsearch/tracking/SumTrackerFrame.h"

namespace vorlan {

// The static node of an integer sum.
class StaticConstraintNodeSum final : public StaticConstraintNode {
public:
  using StaticConstraintNode::StaticConstraintNode;

  // A DynamicConstraintNodeSum over the subset the child count selects.
  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
  // True exactly when every child is a leaf.
  bool listsChildren(const ConstraintNodeTable& table) const override;
};

// The static node of an integer scalar sum.
class StaticConstraintNodeScalarSum final : public StaticConstraintNode {
public:
  using StaticConstraintNode::StaticConstraintNode;

  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
  bool listsChildren(const ConstraintNodeTable& table) const override;
};

// Invariant outside a propagation: value_ == constantTerm() + the wrapped
// sum of childIntValue(i) over every position.
template <typename S>
class DynamicConstraintNodeSum final : public SumTrackerFrame<S, DynamicConstraintNodeSum<S>> {
  using Frame = SumTrackerFrame<S, DynamicConstraintNodeSum<S>>;

public:
  // Reads the children's trackers and committed values; propagates nothing.
  DynamicConstraintNodeSum(AutonomousStructure& owner, const StaticConstraintNodeSum& staticNode);

  std::int64_t intValue() const override { return value_; }
  // Throws KernelError "DynamicConstraintNodeSum::check() : 1 " followed by
  // the tracker index, a blank and the position for a child that can rise
  // but is not in childrenPosToIncrease, "DynamicConstraintNodeSum::check()
  // : 2 " followed by the index for one that can fall but is not in
  // childrenPosToDecrease, and "DynamicConstraintNodeSum::check() : 2" when
  // the recomputed sum differs.
  void check() const override;
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;

  // Every child weighs +1.
  int coefficientSign(std::uint32_t) const noexcept { return 1; }

private:
  std::int64_t recompute() const;

  std::int64_t value_;
};

// Invariant outside a propagation: value_ == constantTerm() + the wrapped
// sum of childCoefficient(i) * childIntValue(i) over every position.
template <typename S>
class DynamicConstraintNodeScalarSum final : public SumTrackerFrame<S, DynamicConstraintNodeScalarSum<S>> {
  using Frame = SumTrackerFrame<S, DynamicConstraintNodeScalarSum<S>>;

public:
  DynamicConstraintNodeScalarSum(AutonomousStructure& owner, const StaticConstraintNodeScalarSum& staticNode);

  std::int64_t intValue() const override { return value_; }
  // Throws KernelError "check() : 1 " (increase subset) or "check() : 2 "
  // (decrease subset) followed by the tracker index for a missing member,
  // and "check() : 2" when the recomputed sum differs.
  void check() const override;
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;

  // The exact sign of the coefficient in the value space.
  int coefficientSign(std::uint32_t pos) const noexcept;

private:
  std::int64_t value_;
};

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_SUM_TRACKERS(DECLARE, S)               \
  DECLARE template class DynamicConstraintNodeSum<S>; \
  DECLARE template class DynamicConstraintNodeScalarSum<S>;
#define VORLAN_SUM_TRACKERS_EXTERN(S) VORLAN_SUM_TRACKERS(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_SUM_TRACKERS_EXTERN)
#undef VORLAN_SUM_TRACKERS_EXTERN

}  // namespace vorlan
