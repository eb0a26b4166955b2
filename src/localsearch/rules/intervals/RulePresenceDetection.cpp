/*
 * Walks the presolve graph with one matcher run per pattern and turns the matches into presence
 * rules. The pattern functions fix which capture slot holds what, the detectors read those slots,
 * and place sends each contains, boolean or alternative rule either to the network's rules or to
 * the pool. The boolean pass must come before the alternative pass, because it fills the table
 * that lets a sum of booleans be read as a count of presences. Hull equalities are first gathered
 * over a whole run and only then become rules. The roots matched along the way feed a closing
 * trace of ties left unread.
 */
#include "localsearch/rules/intervals/RulePresenceDetection.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <unordered_set>
#include <utility>

#include "core/TraceContext.h"
#include "localsearch/rules/RuleDetection.h"
#include "localsearch/rules/intervals/RulePresence.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace rule_presence_detection {

// Floats are turned away here because the detectors read matched constants through getIntValue.
bool isIntOrBoolConstant(const PNode& n) {
  return n.type() == kind::kConstant && n.subValueType() != subvalue::kFloat;
}

PAndPattern intOrBoolConstant(std::int32_t slot) {
  return PAndPattern(PLambdaPatternWithoutMatcher(&isIntOrBoolConstant)).withSubMatch(slot);
}

PAndPattern anInterval(std::int32_t slot) { return PAndPattern(PTypePattern({kind::kInterval})).withSubMatch(slot); }

// presence(x), x an interval decision, captured in `slot` (-1: none).
PAndPattern presenceOf(std::int32_t slot) {
  return PAndPattern(PTypePattern({kind::kPresence}), PChildrenPattern(anInterval(slot)));
}

// The three spellings of equality the contains and hull patterns accept; the boolean patterns name
// their kinds themselves and take kEq but not the other two.
PTypePattern equality() { return PTypePattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}); }

// Adds the pattern to a matcher over the graph, runs it, and hands every
// match to `onMatch`.
template <class OnMatch>
void runPass(const PDag& graph, const PAndPattern& pattern, OnMatch onMatch) {
  // The matcher only reads the graph: no pattern here rebuilds parents.
  PMatcher matcher(const_cast<PDag&>(graph));
  // The lambda refers to onMatch by reference, which holds because matchAll runs before runPass
  // returns.
  matcher.addRule(pattern, [&](const PMatcherContext& match) { onMatch(match); });
  matcher.matchAll();
}

// Files a rule of a match by its root: a rule of the network for an
// enforced relation, else the pool entry of the root (replacing one).
void place(RuleDetectionContext& context, const PNode& root, std::unique_ptr<Rule> rule) {
  // An enforced root appends, so two passes matching the same root would both leave a rule in the
  // network. In the pool the later pass wins, since the root's index is the key.
  if (isEnforcedRoot(root)) {
    context.detected.rules.push_back(std::move(rule));
  } else {
    context.rulePool[root.index] = std::move(rule);
  }
}

// At "lsVerbosity" 2, each constraint equating a presence with something
// no presence pass reads (a boolean spelled through an expression, a
// negated presence the normal form left), so that a user sees why the tie
// gives no rule: the operand beside the presence is named.
void traceUnreadPresenceTies(const PDag& graph, const std::unordered_set<NodeIndex>& read) {
  std::ostream* os = trace(TraceChannel::Ls, 2);
  if (os == nullptr) return;
  // The node is taken by value so that stepping through a negation changes only this local handle.
  // The presence of a hull does not count here, as the operand must itself be an interval
  // decision.
  const auto readsPresence = [](PNode n) {
    if (n.type() == kind::kNot && n.operandCount() == 1) n = n.operand(0);
    return n.type() == kind::kPresence && n.operandCount() == 1 && n.operand(0).type() == kind::kInterval;
  };
  // Read only: the handle type wants a graph it could edit.
  PDag& g = const_cast<PDag&>(graph);
  for (std::uint32_t i = 0; i < g.nodeCount(); ++i) {
    const PNode n = g.node(i);
    if (n.isMarkedForRemoval() || (n.type() != kind::kEq && n.type() != kind::kNeq) || n.operandCount() != 2) continue;
    // Only constraints are reported: a relation that is merely bounded to true passes
    // isEnforcedRoot but is not traced.
    if (!n.isConstraint() || read.contains(n.index)) continue;
    const bool first = readsPresence(n.operand(0));
    if (!first && !readsPresence(n.operand(1))) continue;
    const PNode other = first ? n.operand(1) : n.operand(0);
    *os << "No presence rule from node " << n.index << ": its operand node " << other.index << " ("
        << kernelKindName(other.type())
        << ") is no boolean decision, membership in a collection, count of presences or presence of a hull\n";
  }
}

}  // namespace rule_presence_detection

bool isEnforcedRoot(const PNode& root) noexcept {
  if (root.isConstraint()) return true;
  // A relation is taken as 0 or 1, so bounds [1, 1] enforce it while [0, 1] leave it open.
  // Requiring lb <= ub keeps out an empty range such as [1, 0].
  const double lb = root.lower();
  const double ub = root.upper();
  // A relation whose bounds force it false is no relation to enforce.
  return lb <= ub && lb >= 1;
}

PAndPattern presenceContainsPattern() {
  using namespace rule_presence_detection;
  const PAndPattern contains(
      PTypePattern({kind::kContains}),
      PChildrenPattern(PAndPattern(PTypePattern({kind::kList, kind::kSet})).withSubMatch(2), intOrBoolConstant(1)));
  const PAndPattern familyContains(
      PTypePattern({kind::kFamilyContains}),
      PChildrenPattern(PAndPattern(PTypePattern({kind::kCollectionFamily})).withSubMatch(3), intOrBoolConstant(1)));
  // Either operand order matches. Of the two alternatives only one binds its collection slot, 2 or
  // 3, and that is how the detector tells a single collection from a family.
  return PAndPattern(equality(), PUnorderedChildrenPattern(presenceOf(0), POrPattern(contains, familyContains)));
}

PAndPattern presenceAlternativePattern() {
  using namespace rule_presence_detection;
  // A boolean decision stands for a presence when it is tied to one; the
  // detector checks that.
  const POrPattern presenceOrBoolean(presenceOf(-1), PAndPattern(PTypePattern({kind::kBoolean})));
  // The operands of a sum must all be presences or booleans, so a sum with any other term fails to
  // match and readPresenceSide never meets one.
  const PAndPattern sumOfPresences(PTypePattern({kind::kSum, kind::kScalarSum}),
                                   PAllChildrenPattern(copyPattern(presenceOrBoolean), 1));
  const POrPattern side(presenceOrBoolean, sumOfPresences, PAndPattern(PLambdaPatternWithoutMatcher(&isIntOrBoolConstant)));
  return PAndPattern(PTypePattern({kind::kEq, kind::kGeq, kind::kGt, kind::kLeq, kind::kLt, kind::kDoubleGeq,
                                   kind::kDoubleGt, kind::kDoubleLeq, kind::kDoubleLt}),
                     PSubMatchFilter(0), PChildrenPattern(side.withSubMatch(1), side.withSubMatch(2)));
}

PAndPattern presenceBoolPattern() {
  using namespace rule_presence_detection;
  const PAndPattern boolean = PAndPattern(PTypePattern({kind::kBoolean})).withSubMatch(1);
  return PAndPattern(PTypePattern({kind::kEq}), PUnorderedChildrenPattern(presenceOf(0), boolean));
}

PAndPattern presenceNegatedBoolPattern() {
  using namespace rule_presence_detection;
  const PAndPattern boolean = PAndPattern(PTypePattern({kind::kBoolean})).withSubMatch(1);
  const PAndPattern notBoolean(PTypePattern({kind::kNot}), PChildrenPattern(boolean));
  // Both spellings bind the same slots, so the caller builds the negated rule without asking which
  // one matched.
  return PAndPattern(POrPattern(PAndPattern(PTypePattern({kind::kNeq}), PUnorderedChildrenPattern(presenceOf(0), boolean)),
                                PAndPattern(PTypePattern({kind::kEq}), PUnorderedChildrenPattern(presenceOf(0), notBoolean))));
}

PAndPattern presenceIntervalHullPattern() {
  using namespace rule_presence_detection;
  const PAndPattern hullOfIntervals(PTypePattern({kind::kHull}),
                                    PAllChildrenPattern(copyPattern(anInterval(-1)), 0));
  const PAndPattern presenceOfHull(PTypePattern({kind::kPresence}), PChildrenPattern(hullOfIntervals.withSubMatch(1)));
  return PAndPattern(equality(), PUnorderedChildrenPattern(presenceOf(0), presenceOfHull));
}

void RulePresenceContainsDetector::onMatch(const PMatcherContext& match, RuleDetectionContext& context) const {
  const NodeIndex x = match.capture(0).index;
  const std::int64_t c = match.capture(1).getIntValue();
  const bool hasFamily = !match.isBound(2) && match.isBound(3);
  const NodeIndex s = match.isBound(2) ? match.capture(2).index : RulePresenceContains::kNone;
  const NodeIndex f = hasFamily ? match.capture(3).index : RulePresenceContains::kNone;
  // A value outside the collections' domain can never be contained; the
  // element index keeps it out of range (the collection refuses it).
  const std::uint32_t value = c < 0 || c > static_cast<std::int64_t>(~std::uint32_t{0} - 1)
                                  ? ~std::uint32_t{0}
                                  : static_cast<std::uint32_t>(c);
  // The interval goes first, then the collection or the family's members, the node order
  // RulePresenceContains expects.
  std::vector<NodeIndex> watched{x};
  if (!hasFamily) {
    watched.push_back(s);
  } else {
    for (const PNode member : match.capture(3).operands()) watched.push_back(member.index);
  }
  rule_presence_detection::place(context, match.root,
                                 std::make_unique<RulePresenceContains>(x, s, f, value, std::move(watched)));
}

// The relation is brought to the form (present plus) - (present minus) <= or = bound. A constant
// moves across to the bound, so it is subtracted when it stands on the plus side and added when it
// stands on the minus side.
void RulePresenceAlternativeDetector::readPresenceSide(const PNode& node, bool side, double& bound) {
  std::vector<NodeIndex>& own = side ? plusIntervals : minusIntervals;
  std::vector<NodeIndex>& other = side ? minusIntervals : plusIntervals;
  const double sign = side ? 1 : -1;
  const NodeKind k = node.type();
  const auto read = [this](const PNode& term, std::vector<NodeIndex>& into) {
    const NodeIndex x = presenceIntervalOf(term);
    if (x == kNone) {
      unread = true;
    } else {
      into.push_back(x);
    }
  };
  if (k == kind::kPresence || k == kind::kBoolean) {
    read(node, own);
  } else if (k == kind::kScalarSum) {
    for (std::uint32_t i = 0; i < node.operandCount(); ++i) {
      // An operand beyond the stored coefficients counts once.
      const double a = i < node.coefficientCount() ? node.coefficient(i) : 1;
      // A weighted presence counts more than once: what was read so far
      // stays, the rest of the side and its constant are left out.
      if (std::fabs(a) != 1) return;
      // A coefficient of -1 is the same as standing on the other side: in presence(a) -
      // presence(b) <= 0, a goes to plus and b to minus.
      read(node.operand(i), a > 0 ? own : other);
    }
    bound -= sign * node.value();
  } else if (k == kind::kSum) {
    for (const PNode operand : node.operands()) read(operand, own);
    bound -= sign * node.value();
  } else if (k == kind::kConstant) {
    bound -= sign * static_cast<double>(node.getIntValue());
  }
}

NodeIndex RulePresenceAlternativeDetector::presenceIntervalOf(const PNode& node) const {
  if (node.type() == kind::kPresence) return node.operand(0).index;
  if (node.type() != kind::kBoolean) return kNone;
  // A boolean without an enforced tie gives kNone, which sets unread and makes onMatch drop the
  // whole relation.
  const auto it = tiedIntervals.find(node.index);
  return it == tiedIntervals.end() ? kNone : it->second;
}

bool RulePresenceAlternativeDetector::cancelCommonIntervals() {
  if (plusIntervals.empty() && minusIntervals.empty()) return false;
  // With one side empty nothing can cancel, so the lists are left unsorted.
  if (plusIntervals.empty() || minusIntervals.empty()) return true;
  std::ranges::sort(plusIntervals);
  std::ranges::sort(minusIntervals);
  std::vector<NodeIndex> plus;
  std::vector<NodeIndex> minus;
  std::size_t i = 0;
  std::size_t j = 0;
  // Merges the two sorted lists, dropping one occurrence from each on a tie: plus {3, 3, 5} and
  // minus {3, 7} leave {3, 5} and {7}. The end-of-list tests come before the comparisons so that
  // neither index is read past its end.
  while (i < plusIntervals.size() || j < minusIntervals.size()) {
    if (j == minusIntervals.size() || (i < plusIntervals.size() && plusIntervals[i] < minusIntervals[j])) {
      plus.push_back(plusIntervals[i++]);
    } else if (i == plusIntervals.size() || minusIntervals[j] < plusIntervals[i]) {
      minus.push_back(minusIntervals[j++]);
    } else {
      ++i;
      ++j;
    }
  }
  plusIntervals = std::move(plus);
  minusIntervals = std::move(minus);
  return !plusIntervals.empty() || !minusIntervals.empty();
}

void RulePresenceAlternativeDetector::onMatch(const PMatcherContext& match, RuleDetectionContext& context) {
  // One detector serves the whole pass, so the results of the previous match must go first;
  // tiedIntervals stays, as it belongs to the pass.
  plusIntervals.clear();
  minusIntervals.clear();
  unread = false;
  const NodeKind k = match.root.type();
  // For "less" relations and equality the left side is plus; for "greater" relations the sides
  // swap, so a >= b is stated as b - a <= 0.
  const bool orient =
      k == kind::kEq || k == kind::kLeq || k == kind::kLt || k == kind::kDoubleLeq || k == kind::kDoubleLt;
  const bool strict = k == kind::kGt || k == kind::kLt || k == kind::kDoubleGt || k == kind::kDoubleLt;
  // Counts are whole numbers, so a strict comparison tightens the bound by one. For presence(a) +
  // presence(b) < 2 the bound starts at -1, the constant 2 on the minus side raises it to 1, and
  // the rule says at most one is present.
  double bound = strict ? -1 : 0;
  readPresenceSide(match.capture(1), orient, bound);
  readPresenceSide(match.capture(2), !orient, bound);
  // A boolean tied to no presence: the relation counts something else.
  if (unread) return;
  // This also drops an enforced presence(x) == b that the alternative pattern matches again: when
  // b is tied to x, x lands on both sides and cancels, leaving just the RulePresenceBool.
  if (!cancelCommonIntervals()) return;
  const std::int32_t mode = k == kind::kEq ? RulePresenceAlternative::kEqual : RulePresenceAlternative::kAtMost;
  rule_presence_detection::place(context, match.root,
                                 std::make_unique<RulePresenceAlternative>(plusIntervals, minusIntervals, bound, mode));
}

void RulePresenceIntervalHullDetector::onMatch(const PMatcherContext& match) {
  if (!isEnforcedRoot(match.root)) return;
  const PNode hull = match.capture(1);
  // Several equalities may name the same hull, so they are collected under its index; the set
  // absorbs an interval equated twice.
  equatedIntervals[hull.index].insert(match.capture(0).index);
  hullMatches[hull.index] = hull;
}

void RulePresenceIntervalHullDetector::buildIntervalHullRules(std::vector<std::unique_ptr<Rule>>& rules) {
  for (auto& [h, equated] : equatedIntervals) {
    std::vector<NodeIndex> intersection;
    std::vector<NodeIndex> hullOnly;
    for (const PNode operand : hullMatches[h].operands()) {
      // Erasing while testing sorts the intervals in one sweep. With {1, 4} equated to hull(4, 6),
      // 4 goes to the intersection, 6 to the hull-only group, and 1 is what remains for idsOnly.
      // The recorded sets are used up by this, so the rules can be built only once per detector.
      if (equated.erase(operand.index) != 0) {
        intersection.push_back(operand.index);
      } else {
        hullOnly.push_back(operand.index);
      }
    }
    std::vector<NodeIndex> idsOnly(equated.begin(), equated.end());
    rules.push_back(
        std::make_unique<RulePresenceIntervalHull>(std::move(idsOnly), std::move(intersection), std::move(hullOnly)));
  }
}

void detectPresenceIntervalHull(const PDag& graph, std::vector<std::unique_ptr<Rule>>& rules) {
  RulePresenceIntervalHullDetector detector;
  rule_presence_detection::runPass(graph, presenceIntervalHullPattern(),
                                   [&](const PMatcherContext& match) { detector.onMatch(match); });
  detector.buildIntervalHullRules(rules);
}

void detectPresenceRules(RuleDetectionContext& context) {
  if (context.graph == nullptr) return;
  // The equalities some pass read, for the report of those none read.
  std::unordered_set<NodeIndex> read;
  const RulePresenceContainsDetector contains;
  rule_presence_detection::runPass(*context.graph, presenceContainsPattern(), [&](const PMatcherContext& match) {
    read.insert(match.root.index);
    contains.onMatch(match, context);
  });
  RulePresenceAlternativeDetector alternative;
  // This run has to finish before the alternative pass starts, since presenceIntervalOf looks
  // booleans up in tiedIntervals.
  rule_presence_detection::runPass(*context.graph, presenceBoolPattern(), [&](const PMatcherContext& match) {
    read.insert(match.root.index);
    // A tie that may turn out false does not let b stand for the presence of x, so only enforced
    // ones are recorded. If b is tied to several intervals, the last match is kept.
    if (isEnforcedRoot(match.root)) alternative.tiedIntervals[match.capture(1).index] = match.capture(0).index;
    rule_presence_detection::place(context, match.root,
                                   std::make_unique<RulePresenceBool>(match.capture(0).index, match.capture(1).index));
  });
  // Negated ties are not entered in tiedIntervals: there b is 1 when x is absent, so counting b as
  // a presence of x would invert the sum.
  rule_presence_detection::runPass(*context.graph, presenceNegatedBoolPattern(), [&](const PMatcherContext& match) {
    read.insert(match.root.index);
    rule_presence_detection::place(
        context, match.root, std::make_unique<RulePresenceBool>(match.capture(0).index, match.capture(1).index, true));
  });
  rule_presence_detection::runPass(*context.graph, presenceAlternativePattern(), [&](const PMatcherContext& match) {
    read.insert(match.root.index);
    alternative.onMatch(match, context);
  });
  // This run only marks the hull equalities as read; the call below matches the pattern again to
  // build the rules.
  rule_presence_detection::runPass(*context.graph, presenceIntervalHullPattern(),
                                   [&](const PMatcherContext& match) { read.insert(match.root.index); });
  detectPresenceIntervalHull(*context.graph, context.detected.rules);
  // Comes last because read must hold the roots of all the passes, or ties that did match would be
  // reported.
  rule_presence_detection::traceUnreadPresenceTies(*context.graph, read);
}

}  // namespace vorlan
