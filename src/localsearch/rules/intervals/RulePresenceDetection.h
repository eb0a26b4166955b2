// The pattern passes of rule detection that tie the presence of interval
// decisions to other expressions, in the order detectRules runs them:
//
// - contains: presence(x) = contains(S, c) or family_contains(F, c), c a
//   constant, gives a RulePresenceContains;
// - alternative: a comparison between counts of present intervals (and
//   constants), such as presence(a) + presence(b) <= 1, gives a
//   RulePresenceAlternative stating (present plus) - (present minus) <= or
//   = bound;
// - boolean: presence(x) == b ties the interval to a boolean decision, and
//   presence(x) != b or presence(x) == !b to its negation, one
//   RulePresenceBool each;
// - interval hull: presence(x) = presence(hull(i_1, ..., i_k)) gives one
//   RulePresenceIntervalHull per hull, gathering every interval equated
//   with it.
//
// A relation that is a constraint (or whose bounds force it true) gives a
// rule of the network; any other contains or alternative relation is filed
// in the context's pool under its root, where the or and condition passes
// may find it. Hull relations are kept only as constraints.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "localsearch/kernel/dag/KernelDag.h"
#include "localsearch/rules/Rule.h"
#include "presolve/PNode.h"
#include "presolve/patterns/PatternCombinators.h"

namespace vorlan {

class PDag;
struct PMatcherContext;
struct RuleDetectionContext;

// The three passes, in order, over the context's graph (detectRules runs
// them when "rulePresenceEnabled" is set).
void detectPresenceRules(RuleDetectionContext& context);

// The root of a match is enforced: flagged as a constraint, or bounded to
// true (lb <= ub and lb >= 1).
bool isEnforcedRoot(const PNode& root) noexcept;

// The patterns (captures: 0 the interval, 1 the constant, 2 the
// collection, 3 the family; 0 the comparison and 1, 2 its sides; 0 the
// interval and 1 the hull).
PAndPattern presenceContainsPattern();
PAndPattern presenceAlternativePattern();
// presence(x) == b, b a boolean decision (either side): presence in slot 0,
// the boolean in slot 1.
PAndPattern presenceBoolPattern();
// presence(x) != b or presence(x) == !b, b a boolean decision (either
// side): presence in slot 0, the boolean in slot 1.
PAndPattern presenceNegatedBoolPattern();
PAndPattern presenceIntervalHullPattern();

class RulePresenceContainsDetector {
public:
  virtual ~RulePresenceContainsDetector() = default;
  void onMatch(const PMatcherContext& match, RuleDetectionContext& context) const;
};

class RulePresenceAlternativeDetector {
public:
  virtual ~RulePresenceAlternativeDetector() = default;
  void onMatch(const PMatcherContext& match, RuleDetectionContext& context);

  // Reads one side of the comparison into plusIntervals (side true) or
  // minusIntervals, moving its constant terms into `bound`.
  void readPresenceSide(const PNode& node, bool side, double& bound);
  // Cancels the intervals standing on both sides, one occurrence against
  // one; false when nothing is left to state (both lists empty).
  bool cancelCommonIntervals();

  // The interval whose presence `node` stands for: the operand of a
  // presence, the interval a boolean is tied to; kNone for anything else.
  NodeIndex presenceIntervalOf(const PNode& node) const;

  static constexpr NodeIndex kNone = ~NodeIndex{0};
  std::vector<NodeIndex> plusIntervals;
  std::vector<NodeIndex> minusIntervals;
  // Boolean decisions tied to an interval's presence by an enforced
  // presence(x) == b, by boolean: a sum of them counts presences.
  std::map<NodeIndex, NodeIndex> tiedIntervals;
  // A side held a term that is no presence.
  bool unread = false;
};

class RulePresenceIntervalHullDetector {
public:
  virtual ~RulePresenceIntervalHullDetector() = default;
  void onMatch(const PMatcherContext& match);
  // One rule per recorded hull, in hull order, appended to `rules`.
  void buildIntervalHullRules(std::vector<std::unique_ptr<Rule>>& rules);

  // Per hull node, the intervals equated with it, and the hull's handle.
  std::map<NodeIndex, std::set<NodeIndex>> equatedIntervals;
  std::map<NodeIndex, PNode> hullMatches;
};

// The whole interval-hull pass over `graph`.
void detectPresenceIntervalHull(const PDag& graph, std::vector<std::unique_ptr<Rule>>& rules);

}  // namespace vorlan
