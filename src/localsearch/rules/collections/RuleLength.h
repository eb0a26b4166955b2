// The rules that keep the length (end - start) of an interval decision at
// or above, at or below, or equal to a target the rest of the solution
// determines.
//
// When a move breaks the relation the rule stretches or shrinks the
// interval by exactly the missing amount: the start moves outward (inward)
// by its room, the end by its room, or both share the amount at random,
// and the interval ends up with the target length. A target outside the
// interval's length bounds, an absent interval, an undefined target or
// length, or an amount beyond the two rooms together fail the propagation
// with nothing moved.
//
// RuleLength reads its target as a constant plus a parameter block; its
// end points may move anywhere within their bounds, even back against the
// move, since the length is what the relation pins down. RuleLengthAt reads
// its target from a table of lengths indexed by the elements of a
// collection decision (the factory's table) and moves end points only the
// way the move left them free to go. Targets are made integral first, as
// for the end-point rules.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "localsearch/rules/intervals/RuleEndPoint.h"
#include "localsearch/rules/intervals/RuleIntervalSupport.h"
#include "localsearch/rules/RuleParameterBlock.h"

namespace vorlan {

class Dag;

class RuleLengthBase : public Rule {
public:
  // The relation on tentative values: false for an absent interval.
  bool check(const Dag& dag, double target) const;
  // Lengthens (shortens) the interval to length t > (<) its current one;
  // Failed, with nothing moved, when the rooms fall short.
  RuleStatus grow(RulesNetwork& network, double t) const;
  RuleStatus shrink(RulesNetwork& network, double t) const;
  // Restores the relation for the given target (the body of propagate).
  RuleStatus repair(RulesNetwork& network, double target) const;

  bool isSatisfied(const RulesNetwork& network) const override;
  std::string toString() const override;
  virtual double target(const RulesNetwork& network) const = 0;
  // Which end-point moves the rule may make.
  virtual IntervalMobility mobility() const noexcept = 0;

  NodeIndex intervalId() const noexcept { return intervalId_; }
  std::int32_t comparisonType() const noexcept { return comparisonType_; }

protected:
  RuleLengthBase(RuleType type, NodeIndex interval, std::int32_t comparisonType) noexcept
      : Rule(type), intervalId_(interval), comparisonType_(comparisonType) {}

  // The amount a > 0 taken by the end (outward when `outward`) and the
  // start, whose rooms are re and rs (a <= re + rs), the interval ending
  // with length t.
  RuleStatus resize(RulesNetwork& network, const IntervalState& s, double t, double a, double re, double rs,
                    bool outward) const;
  // Both end points can move: the amount split at random between them,
  // each share capped by its room, the other end point placed at length t.
  void splitResize(RulesNetwork& network, const IntervalState& s, double t, double a, double re, double rs,
                   bool outward) const;

  NodeIndex intervalId_;
  std::int32_t comparisonType_;
};

// length (comparison) constant + parameter block, the parameters watched.
class RuleLength final : public RuleLengthBase, public RuleConstantTarget {
public:
  RuleLength(NodeIndex interval, std::int32_t comparisonType, double constant,
             std::unique_ptr<RuleParameterBlock> parameterBlock, std::vector<NodeIndex> parameterNodes);

  std::int32_t nbNodes() const override { return nbWatchedNodes(); }
  NodeIndex node(std::int32_t i) const override { return watchedNode(intervalId_, i); }
  RuleStatus propagate(RulesNetwork& network) const override;
  void setSubDagFunction(const KernelDag& kernel, std::size_t id) override;
  double target(const RulesNetwork& network) const override;
  IntervalMobility mobility() const noexcept override { return IntervalMobility::WithinBounds; }
};

// length (comparison) the length the table gives the elements of setId.
class RuleLengthAt final : public RuleLengthBase, public RuleTableTarget {
public:
  // `lengths` must outlive the rule.
  RuleLengthAt(NodeIndex interval, std::int32_t comparisonType, NodeIndex setId,
               const std::map<std::int32_t, double>& lengths);

  std::int32_t nbNodes() const override { return 2; }
  NodeIndex node(std::int32_t i) const override { return watchedNode(intervalId_, i); }
  // Holds at once while the collection is empty.
  RuleStatus propagate(RulesNetwork& network) const override;
  std::string toString() const override;
  double target(const RulesNetwork& network) const override;
  IntervalMobility mobility() const noexcept override { return IntervalMobility::AlongTheMove; }

  const std::map<std::int32_t, double>& lengths() const noexcept { return table(); }
};

}  // namespace vorlan
