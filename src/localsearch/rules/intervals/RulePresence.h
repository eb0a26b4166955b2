// The rules that keep the presence of optional interval decisions in line
// with the rest of the solution. They run in the first pass of a
// propagation (level 0), before the rules that move starts and ends, so that
// those see intervals whose presence is already settled.
//
// - RulePresenceIntervalHull: presence(x) = presence(hull(...)) for a group
//   of equated intervals. Every interval of intervalIdsOnly and
//   intervalIntersection (the equated ones, the latter also operands of the
//   hull) shares one presence, which must equal whether any interval of
//   intervalIntersection or hullIntervalIdsOnly (the other hull operands)
//   is present.
// - RulePresenceContains: presence(I) = contains(S, v), or, with a family,
//   = "some member of the family contains v".
// - RulePresenceAlternative: (present left intervals) <= or = constant +
//   (present right intervals).
//
// An interval's presence is changed with its tentative start and end kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class Dag;

class RulePresenceIntervalHull final : public Rule {
public:
  RulePresenceIntervalHull(std::vector<NodeIndex> intervalIdsOnly, std::vector<NodeIndex> intervalIntersection,
                           std::vector<NodeIndex> hullIntervalIdsOnly);

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(decisions_.size()); }
  NodeIndex node(std::int32_t i) const override { return decisions_[static_cast<std::size_t>(i)]; }
  // Settles a target presence (the way most of the move's presence changes
  // went, a coin flip on a tie) and brings every group to it. Always
  // Holds: the target can always be reached.
  RuleStatus propagate(RulesNetwork& network) const override;
  std::int32_t level() const override { return 0; }
  bool isSatisfied(const RulesNetwork& network) const override;
  std::string toString() const override;

  const std::vector<NodeIndex>& intervalIdsOnly() const noexcept { return intervalIdsOnly_; }
  const std::vector<NodeIndex>& intervalIntersection() const noexcept { return intervalIntersection_; }
  const std::vector<NodeIndex>& hullIntervalIdsOnly() const noexcept { return hullIntervalIdsOnly_; }

private:
  struct Summary {
    bool ref = false;
    bool allEqual = true;
    bool anyPresent = false;
    bool anyHullPresent = false;
    std::uint32_t appeared = 0;
    std::uint32_t disappeared = 0;
  };
  Summary summarize(const Dag& dag) const;

  std::vector<NodeIndex> intervalIdsOnly_;
  std::vector<NodeIndex> intervalIntersection_;
  std::vector<NodeIndex> hullIntervalIdsOnly_;
  std::vector<NodeIndex> decisions_;  // the three groups, in that order
};

// The per-network state of a presence-contains rule over a family: the
// outcome of the last evaluation of the relation and the members whose
// content a repair would toggle.
class RulePresenceContainsStructure final : public RuleStructure {
public:
  // A kind none of the three named kinds: its text is ": ".
  static constexpr std::uint8_t kKind = 3;

  RulePresenceContainsStructure(std::int32_t level, NodeIndex family, std::uint32_t value)
      : RuleStructure(kKind, level), family_(family), value_(value) {}

  void resetForPass() override { candidates_.clear(); }

  // Evaluates "some member holds value" against `present` on tentative
  // values, choosing the candidates of a repair of the collection side.
  // The members are visited cyclically from `start` (below the member
  // count, or 0); a member the network's moves leave unchanged is never a
  // candidate to receive the value.
  void evaluate(const RulesNetwork& network, bool present, std::uint32_t start);

  NodeIndex family() const noexcept { return family_; }
  std::uint32_t value() const noexcept { return value_; }
  bool satisfied() const noexcept { return satisfied_; }
  // Member positions within the family.
  const std::vector<std::uint32_t>& candidates() const noexcept { return candidates_; }

private:
  NodeIndex family_;
  std::uint32_t value_;
  bool satisfied_ = false;
  std::vector<std::uint32_t> candidates_;
};

// presence(x) == b, b a boolean decision: the interval is present exactly
// when b is 1 (when b is 0 for a negated tie, presence(x) != b).
class RulePresenceBool final : public Rule {
public:
  RulePresenceBool(NodeIndex interval, NodeIndex boolean, bool negated = false)
      : Rule(RuleType::PresenceBool), interval_(interval), boolean_(boolean), negated_(negated) {}

  std::int32_t nbNodes() const override { return 2; }
  NodeIndex node(std::int32_t i) const override { return i == 0 ? interval_ : boolean_; }
  // Flips the interval's presence or the boolean, whichever the move left
  // free; a coin decides when both are. Failed when neither is free.
  RuleStatus propagate(RulesNetwork& network) const override;
  std::int32_t level() const override { return 0; }
  bool isSatisfied(const RulesNetwork& network) const override;

  NodeIndex interval() const noexcept { return interval_; }
  NodeIndex boolean() const noexcept { return boolean_; }
  bool negated() const noexcept { return negated_; }

private:
  NodeIndex interval_;
  NodeIndex boolean_;
  bool negated_;
};

class RulePresenceContains final : public Rule {
public:
  static constexpr NodeIndex kNone = ~NodeIndex{0};

  // `collection` is kNone when the value is sought in the members of
  // `family`; `family` is kNone without a family. `nodes` are the watched
  // nodes (the interval, then the collection or every member).
  RulePresenceContains(NodeIndex interval, NodeIndex collection, NodeIndex family, std::uint32_t value,
                       std::vector<NodeIndex> nodes);

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(nodes_.size()); }
  NodeIndex node(std::int32_t i) const override { return nodes_[static_cast<std::size_t>(i)]; }
  // Flips the interval's presence or toggles the value in the collection
  // (in the chosen members of the family), whichever side the move left
  // free; a coin decides when both are. Failed when neither side is free,
  // or when the collection refuses the value.
  RuleStatus propagate(RulesNetwork& network) const override;
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork& network, std::int32_t i) const override;
  std::int32_t level() const override { return 0; }
  bool isSatisfied(const RulesNetwork& network) const override;

  NodeIndex interval() const noexcept { return interval_; }
  NodeIndex collection() const noexcept { return collection_; }
  NodeIndex family() const noexcept { return family_; }
  std::uint32_t value() const noexcept { return value_; }

private:
  // Evaluates the family relation into this rule's structure (a network
  // with a family rule always holds it).
  RulePresenceContainsStructure& evaluateFamily(const RulesNetwork& network) const;
  bool collectionSideFree(const RulesNetwork& network) const;
  // Toggles the value in a list or set decision and reports the change;
  // false when the decision refused it.
  bool toggle(RulesNetwork& network, NodeIndex collection) const;

  NodeIndex interval_;
  NodeIndex collection_;
  NodeIndex family_;
  std::uint32_t value_;
  std::vector<NodeIndex> nodes_;
};

class RulePresenceAlternative final : public Rule {
public:
  static constexpr std::int32_t kAtMost = 1;
  static constexpr std::int32_t kEqual = 2;

  RulePresenceAlternative(std::vector<NodeIndex> left, std::vector<NodeIndex> right, double constant,
                          std::int32_t mode);

  std::int32_t nbNodes() const override { return static_cast<std::int32_t>(left_.size() + right_.size()); }
  NodeIndex node(std::int32_t i) const override {
    const auto k = static_cast<std::size_t>(i);
    return k < left_.size() ? left_[k] : right_[k - left_.size()];
  }
  // Flips the presence of as many intervals as the count is off by, drawn
  // among the optional intervals the move left alone whose flip closes the
  // gap. Failed, with nothing moved, when there are too few of them.
  RuleStatus propagate(RulesNetwork& network) const override;
  std::int32_t level() const override { return 0; }
  bool isSatisfied(const RulesNetwork& network) const override;

  const std::vector<NodeIndex>& left() const noexcept { return left_; }
  const std::vector<NodeIndex>& right() const noexcept { return right_; }
  double constant() const noexcept { return constant_; }
  std::int32_t mode() const noexcept { return mode_; }

private:
  // constant + (present right) - (present left).
  double gap(const Dag& dag) const;

  std::vector<NodeIndex> left_;
  std::vector<NodeIndex> right_;
  double constant_;
  std::int32_t mode_;
};

}  // namespace vorlan
