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

#include "localsearch/kernel/Subset.h"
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

// Invariants outside a propagation: truesCount is the number of children of
// value other than 0; every tracked child that can decrease is in
// childrenPosToDecrease, and no untracked child is.
template <typename S>
class DynamicConstraintNodeOr final : public DynamicConstraintNode {
public:
  // Counts the true children and collects the decreasable ones; nothing is
  // propagated.
  DynamicConstraintNodeOr(AutonomousStructure& owner, const StaticConstraintNode& staticNode);
  ~DynamicConstraintNodeOr() override;

  std::uint32_t truesCount() const noexcept { return truesCount_; }
  const S& childrenPosToDecrease() const noexcept { return childrenPosToDecrease_; }

  std::int64_t intValue() const override { return truesCount_ > 0 ? 1 : 0; }
  // Toward the other truth: a member made false when true, a random child
  // made true when false.
  bool flipRandom(std::uint32_t& randomState, bool onlyRepairing) override;
  // Up to three random positions asked to increase; refused at once when
  // already true and only repairing.
  bool increase(std::uint32_t& randomState, bool onlyRepairing) override;
  // When true, up to three members asked to decrease; when false, refused
  // when only repairing, else one random child asked to decrease.
  bool decrease(std::uint32_t& randomState, bool onlyRepairing) override;
  std::uint32_t nbIncreasing() const override;
  std::uint32_t nbDecreasing() const override { return childrenPosToDecrease_.count(); }
  // Raise: a random tracked child of a false or, to raise. Lower: a member
  // of a true or, to lower.
  bool pickRepairChild(std::uint32_t& randomState, bool increase, std::uint32_t& trackerIndex,
                       bool& childIncrease) override;
  void sampleSharedDecisions(std::uint32_t& randomState, std::span<const std::uint32_t> sortedList,
                             std::vector<std::uint32_t>& out, std::uint32_t max) const override;
  // "check() : 1 <index>" for a decreasable tracked child missing from the
  // subset, "check() : 2" for a wrong count.
  void check() const override;
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;

private:
  std::uint32_t truesCount_ = 0;
  S childrenPosToDecrease_;
};

// The mirror image: falsesCount is the number of children of value 0; every
// tracked child that can increase is in childrenPosToIncrease.
template <typename S>
class DynamicConstraintNodeAnd final : public DynamicConstraintNode {
public:
  DynamicConstraintNodeAnd(AutonomousStructure& owner, const StaticConstraintNode& staticNode);
  ~DynamicConstraintNodeAnd() override;

  std::uint32_t falsesCount() const noexcept { return falsesCount_; }
  const S& childrenPosToIncrease() const noexcept { return childrenPosToIncrease_; }

  std::int64_t intValue() const override { return falsesCount_ == 0 ? 1 : 0; }
  // Toward the other truth: a member made true when false, a random child
  // made false when true.
  bool flipRandom(std::uint32_t& randomState, bool onlyRepairing) override;
  // When false, up to three members asked to increase; when true, refused
  // when only repairing, else one random child asked to increase.
  bool increase(std::uint32_t& randomState, bool onlyRepairing) override;
  // Up to three random positions asked to decrease; refused at once when
  // already false and only repairing.
  bool decrease(std::uint32_t& randomState, bool onlyRepairing) override;
  std::uint32_t nbIncreasing() const override { return childrenPosToIncrease_.count(); }
  std::uint32_t nbDecreasing() const override;
  // Raise: a member of a false and, to raise. Lower: a random tracked child
  // of a true and, to lower.
  bool pickRepairChild(std::uint32_t& randomState, bool increase, std::uint32_t& trackerIndex,
                       bool& childIncrease) override;
  void sampleSharedDecisions(std::uint32_t& randomState, std::span<const std::uint32_t> sortedList,
                             std::vector<std::uint32_t>& out, std::uint32_t max) const override;
  // The messages of the or.
  void check() const override;
  void childChanged(std::uint32_t pos, std::int64_t oldValue, std::int64_t newValue, bool childCanIncrease,
                    bool childCanDecrease) override;

private:
  std::uint32_t falsesCount_ = 0;
  S childrenPosToIncrease_;
};

// The explicit instances over one representation S: DECLARE is extern
// here and empty where they are made.
#define VORLAN_ANDOR_TRACKERS(DECLARE, S)            \
  DECLARE template class DynamicConstraintNodeOr<S>; \
  DECLARE template class DynamicConstraintNodeAnd<S>;
#define VORLAN_ANDOR_TRACKER_EXTERN(S) VORLAN_ANDOR_TRACKERS(extern, S)
VORLAN_FOR_EACH_SUBSET(VORLAN_ANDOR_TRACKER_EXTERN)
#undef VORLAN_ANDOR_TRACKER_EXTERN

}  // namespace vorlan
