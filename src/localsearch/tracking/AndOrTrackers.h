// Trackers of the disjunctions (or) and conjunctions (and) of the boolean
// sub-model.
//
// Each counts its deciding children under the virtual flips: the or counts
// the children whose value is not 0 and is true while that count is
// positive; the and counts the children whose value is 0 and is true while
// that count is 0. Every child position counts, tracked or not (an untracked
// child is a constant and counts by its committed value).
//
// Each also keeps one subset of the tracked child positions through which
// the node can be moved off its deciding side: the or keeps the children
// that can decrease (the way to make it false), the and those that can
// increase (the way to make it true). The other direction needs no subset:
// any child made true raises an or, any child made false lowers an and, so
// every position is a candidate there.
//
//                        or                         and
//   count                true children              false children
//   value                count > 0                  count == 0
//   subset               childrenPosToDecrease      childrenPosToIncrease
//   nbIncreasing         n when false, else 0       count of the subset
//   nbDecreasing         count of the subset        n when true, else 0
//
// A position is a member when its child tracker could move that way at
// construction (nbDecreasing / nbIncreasing non-zero) and afterwards when
// the flag of its last notification says so. A child notifies whenever its
// value or its abilities change, also when an ability is not a function of
// its value (the fall of an or, the rise of an and, a comparison): a
// notification with equal old and new values leaves the count alone and
// updates the membership only. So outside a propagation the subset holds
// exactly the children whose current count allows the move. check reports
// a missing member, read from the child's current count; extra members are
// not reported.
//
// Random draws: a member is randomMember of the subset (no draw below two
// members), a random position is uniform in [0, n) (no draw when n < 2).
// A node without children has nothing to draw from: every operation that
// would draw a position refuses (returns false) without drawing.
//
// A notification is one counter update and one subset update, plus the
// parents' calls when the truth or the abilities changed; nothing is
// allocated after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "localsearch/kernel/collections/Subset.h"
#include "localsearch/tracking/ConstraintTracking.h"

namespace vorlan {

class StaticConstraintNodeOr final : public StaticConstraintNode {
public:
  using StaticConstraintNode::StaticConstraintNode;
  // The tracker over the subset representation of the node's child count.
  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
  // True exactly when every child is a leaf.
  bool listsChildren(const ConstraintNodeTable& table) const override;
};

class StaticConstraintNodeAnd final : public StaticConstraintNode {
public:
  using StaticConstraintNode::StaticConstraintNode;
  std::unique_ptr<DynamicConstraintNode> createDynamic(AutonomousStructure& owner) const override;
  bool listsChildren(const ConstraintNodeTable& table) const override;
};

// Both trackers are one class over the polarity Or (true: the or, false:
// the and), the and being the or's mirror image: "deciding" children are
// the true ones for an or, the false ones for an and; the subset keeps the
// tracked children that can move off the deciding side (decrease for an
// or, increase for an and), and the other direction (toward the deciding
// side) has every position as a candidate.
//
// Invariants outside a propagation: the count is the number of deciding
// children (truesCount, falsesCount); every tracked child that can move
// off the deciding side is in the subset (childrenPosToDecrease,
// childrenPosToIncrease), and no untracked child is.
template <typename S, bool Or>
class DynamicConstraintNodeLogic final : public DynamicConstraintNode {
public:
  // Counts the deciding children and collects the ones that can move off
  // that side; nothing is propagated.
  DynamicConstraintNodeLogic(AutonomousStructure& owner, const StaticConstraintNode& staticNode);
  ~DynamicConstraintNodeLogic() override;

  std::uint32_t truesCount() const noexcept
    requires Or
  {
    return count_;
  }
  std::uint32_t falsesCount() const noexcept
    requires(!Or)
  {
    return count_;
  }
  const S& childrenPosToDecrease() const noexcept
    requires Or
  {
    return subset_;
  }
  const S& childrenPosToIncrease() const noexcept
    requires(!Or)
  {
    return subset_;
  }

  std::int64_t intValue() const override { return value(count_); }
  // Toward the other truth: a member moved off the deciding side when the
  // count is positive, else a random child moved toward it.
  bool flipRandom(std::uint32_t& randomState, bool onlyRepairing) override;
  // Toward the deciding side (or: increase; and: decrease): up to three
  // random positions, refused at once when the count is positive and only
  // repairing. Off it (or: decrease; and: increase): when the count is
  // positive up to three members; else refused when only repairing, else
  // one random child.
  bool increase(std::uint32_t& randomState, bool onlyRepairing) override;
  bool decrease(std::uint32_t& randomState, bool onlyRepairing) override;
  // Toward the deciding side: n when the count is 0, else 0; off it: the
  // count of the subset.
  std::uint32_t nbIncreasing() const override { return Or ? nbToward() : subset_.count(); }
  std::uint32_t nbDecreasing() const override { return Or ? subset_.count() : nbToward(); }
  // Toward the deciding side: a random tracked child while the count is 0.
  // Off it: a member while the count is positive.
  bool pickRepairChild(std::uint32_t& randomState, bool increase, std::uint32_t& trackerIndex,
                       bool& childIncrease) override;
  void sampleSharedDecisions(std::uint32_t& randomState, std::span<const std::uint32_t> sortedList,
                             std::vector<std::uint32_t>& out, std::uint32_t max) const override;
  // "check() : 1 <index>" for a tracked child that can move off the
  // deciding side but is missing from the subset, "check() : 2" for a
  // wrong count.
  void check() const override;
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;

private:
  // The node's value for a count of deciding children.
  static std::int64_t value(std::uint32_t count) noexcept { return (count > 0) == Or ? 1 : 0; }
  static bool isDeciding(std::int64_t childValue) noexcept { return (childValue != 0) == Or; }
  std::uint32_t nbToward() const { return count_ == 0 ? nbChildren() : 0; }
  bool moveOff(std::uint32_t p, std::uint32_t& randomState, bool onlyRepairing) {
    return Or ? decreaseChild(p, randomState, onlyRepairing) : increaseChild(p, randomState, onlyRepairing);
  }
  bool moveToward(std::uint32_t p, std::uint32_t& randomState, bool onlyRepairing) {
    return Or ? increaseChild(p, randomState, onlyRepairing) : decreaseChild(p, randomState, onlyRepairing);
  }
  bool towardDeciding(std::uint32_t& randomState, bool onlyRepairing);
  bool offDeciding(std::uint32_t& randomState, bool onlyRepairing);

  std::uint32_t count_ = 0;
  S subset_;
};

// An or keeps its true children and the decreasable ones; an and its false
// children and the increasable ones.
template <typename S>
using DynamicConstraintNodeOr = DynamicConstraintNodeLogic<S, true>;
template <typename S>
using DynamicConstraintNodeAnd = DynamicConstraintNodeLogic<S, false>;

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_ANDOR_TRACKERS(DECLARE, S)            \
  DECLARE template class DynamicConstraintNodeLogic<S, true>; \
  DECLARE template class DynamicConstraintNodeLogic<S, false>;
#define VORLAN_ANDOR_TRACKER_EXTERN(S) VORLAN_ANDOR_TRACKERS(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_ANDOR_TRACKER_EXTERN)
#undef VORLAN_ANDOR_TRACKER_EXTERN

}  // namespace vorlan
