// The rule that repairs a cumulative resource limit over interval
// decisions while the local search evaluates a move.
//
// For every time t of a window, a constant plus the heights of the member
// intervals that cover t must stay at or below (or strictly below) a
// capacity step function; the load profile lives in the rule's structure
// (RuleIntervalCumulStructure, RuleCumulStructure.h). When a move changes
// intervals or brings intervals into a cumul, the rule looks for the most
// loaded time of the area the move changed and, while the limit is broken
// there, picks a member interval covering that time and shifts it, keeping
// its length, to the nearest earlier or later place where its height fits:
// within its bounds and never back against the direction in which the move
// already changed it. The direction is drawn when both are open. Only the
// place where the interval will end (earlier) or start (later) is tested
// for room; the rest of its new span may still be overloaded, which a
// later step of the loop finds.
//
// A change that only removes members queues nothing: a lower load cannot
// break the limit. While some member interval is absent in a cumul that
// does not skip absent intervals the constraint is undefined and the rule
// gives up. The work of one propagation is bounded by 100 steps per scope
// node. The rule is immutable once built; everything that changes lives in
// its structure and in the network's Dag.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"

namespace vorlan {

class RuleIntervalCumulStructure;

class RuleIntervalCumul final : public Rule {
public:
  // staticIntervals: the intervals of the cumuls whose membership is a
  // constant array, each once; intervals: every interval of every cumul,
  // each once; memberCollections: the membership child of every other
  // cumul, in cumul order. windowEnd is exclusive (INT64_MAX for a window
  // that runs to the latest end of the intervals).
  RuleIntervalCumul(std::vector<NodeIndex> staticIntervals, std::vector<NodeIndex> intervals,
                    std::vector<NodeIndex> memberCollections, NodeIndex cumulativeNode,
                    std::vector<NodeIndex> cumulNodes, std::int64_t windowStart, std::int64_t windowEnd);

  // Watched: the membership collections, then the static intervals. The
  // intervals of the other cumuls are attached through their collections.
  std::int32_t nbNodes() const override;
  NodeIndex node(std::int32_t i) const override;
  // Every interval, then the membership collections.
  std::int32_t nbScopeNodes() const override;
  NodeIndex scopeNode(std::int32_t i) const override;
  std::int32_t nbAttachingCollections() const override;
  NodeIndex attachingCollection(std::int32_t i) const override;
  bool keepsAttachmentOnRemoval(const RulesNetwork& network, NodeIndex node) const override;
  bool keepsAttachmentOnRollback(const RulesNetwork& network, NodeIndex node) const override;
  // The interval at position `element` of every cumul whose membership is
  // `collection`; none for an element outside the positions.
  void attachedNodes(const RulesNetwork& network, NodeIndex collection, std::int64_t element,
                     std::vector<NodeIndex>& out) const override;

  // Holds when nothing in the changed area breaks the limit any more;
  // Failed when the constraint is undefined, the step budget runs out, or
  // an overloaded time cannot be relieved (no interval to shift, no
  // direction allowed, no room, out of bounds, no change).
  RuleStatus propagate(RulesNetwork& network) const override;
  // Queues the changed intervals (and those a collection change brought
  // in) and the pending changes; queues the rule once per pass when some
  // interval changed.
  void schedule(RulesNetwork& network, NodeIndex node) const override;
  std::unique_ptr<RuleStructure> createStructure(RulesNetwork& network, std::int32_t i) const override;
  // Defined and within the limit over the whole window, on the profile as
  // it stands (pending changes are not applied). An empty window holds.
  bool isSatisfied(const RulesNetwork& network) const override;

  const std::vector<NodeIndex>& staticIntervals() const noexcept { return staticIntervals_; }
  const std::vector<NodeIndex>& intervals() const noexcept { return intervals_; }
  const std::vector<NodeIndex>& memberCollections() const noexcept { return memberCollections_; }
  NodeIndex cumulativeNode() const noexcept { return cumulativeNode_; }
  const std::vector<NodeIndex>& cumulNodes() const noexcept { return cumulNodes_; }
  std::int64_t windowStart() const noexcept { return windowStart_; }
  std::int64_t windowEnd() const noexcept { return windowEnd_; }

  // The rule's structure in `network`.
  RuleIntervalCumulStructure& structure(const RulesNetwork& network) const;

private:
  bool isViolatedAt(const RuleIntervalCumulStructure& s, std::int64_t t) const;
  bool shiftLeft(RulesNetwork& network, RuleIntervalCumulStructure& s, std::int64_t t, NodeIndex x) const;
  bool shiftRight(RulesNetwork& network, RuleIntervalCumulStructure& s, std::int64_t t, NodeIndex x) const;
  void notifyShifted(RulesNetwork& network, RuleIntervalCumulStructure& s, NodeIndex x) const;

  std::vector<NodeIndex> staticIntervals_;
  std::vector<NodeIndex> intervals_;
  std::vector<NodeIndex> memberCollections_;
  NodeIndex cumulativeNode_;
  std::vector<NodeIndex> cumulNodes_;
  std::int64_t windowStart_;
  std::int64_t windowEnd_;
};

}  // namespace vorlan
