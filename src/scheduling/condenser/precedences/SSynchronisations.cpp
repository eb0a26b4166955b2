// Optional intervals tied to a master: equal to it whenever they are
// present (an interval equality under a condition equivalent to both
// presences, the member's presence implying the master's), or the operands
// of a hull. Sums of the members' presences then bound the number present
// (by their own bounds, by a comparison, or equated to the master's
// presence), or count it for the rest of the model. One node per master.
#include "scheduling/condenser/precedences/SSynchronisations.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/NumericHelpers.h"
#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/GlobalTypePatterns.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "scheduling/condenser/bounds/SBoundPatterns.h"
#include "scheduling/condenser/sequences/SHoldPatterns.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/constraints/intervals/SAlternativeCt.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/variables/SIntervalViews.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace synchronisations_detail {

// Slots must stay distinct within one pattern, since the rules read captures back by slot number;
// in rule 3 the bound slots also tell which alternative matched.
constexpr std::uint32_t kFirstSlot = 1;
constexpr std::uint32_t kSecondSlot = 2;
constexpr std::uint32_t kConditionSlot = 3;
constexpr std::uint32_t kSumSlot = 5;
constexpr std::uint32_t kMasterPresenceSlot = 6;
constexpr std::uint32_t kLoneSumSlot = 7;
constexpr std::uint32_t kComparisonSlot = 8;
constexpr std::uint32_t kPresenceSideSlot = 9;

bool isIntervalValued(PNode n) { return !n.isEmpty() && nodeValueTypeOf(n.type()) == NodeValueType::Interval; }

bool isPresenceOfInterval(PNode p) {
  return p.type() == kind::kPresence && p.operandCount() == 1 && isIntervalValued(p.operand(0));
}

// An integer sum of presences without a constant part: its value is the
// number of present intervals.
bool isPresenceSum(PNode s) {
  if (s.type() != kind::kSum || s.subValueType() != subvalue::kInt || s.operandCount() == 0) return false;
  // The constant part is refused because the sum would no longer equal the count: presence(A) +
  // presence(B) + 1 is 3 when two intervals are present.
  if (s.value() != 0.0) return false;
  for (std::uint32_t i = 0; i < s.operandCount(); ++i) {
    if (!isPresenceOfInterval(s.operand(i))) return false;
  }
  return true;
}

// Expects a sum that passed isPresenceSum, as it steps through each presence to its interval
// without checking. The ordered set compares directly with the sets kept in SynchroState.
std::set<std::uint32_t> memberSetOf(PNode sum) {
  std::set<std::uint32_t> s;
  for (std::uint32_t i = 0; i < sum.operandCount(); ++i) s.insert(sum.operand(i).operand(0).index);
  return s;
}

Int64Interval intRange(PNode n) {
  // Every form of empty range comes back as the one canonical empty interval.
  const Int64Interval r = toIntInterval(n.getBounds());
  return r.isEmpty() ? Int64Interval::empty() : r;
}

// The state of one run of the pass. Masters are kept by node index, so
// that the first master that fits is the same from run to run.
struct SynchroState {
  // Both maps are written together by tie(): mastersOf leads from a member to candidate masters,
  // membersOf gives a master's full member set. Rules 1 and 2 fill them, rules 3 and 4 search
  // them.
  std::unordered_map<PNode, std::set<std::uint32_t>, SCondenser::PNodeHash> mastersOf;
  std::unordered_map<PNode, std::set<std::uint32_t>, SCondenser::PNodeHash> membersOf;
  // Pointers do not own; the nodes belong to the condenser's cpNodes.
  std::unordered_map<PNode, CPNodeOptItvSynchroCt*, SCondenser::PNodeHash> nodeOf;

  void tie(PNode master, PNode member) {
    membersOf[master].insert(member.index);
    mastersOf[member].insert(master.index);
  }
  // The node of the first master of the sum's first member, in index
  // order, whose members are exactly the sum's and which `fits`.
  template <class Fits>
  CPNodeOptItvSynchroCt* findNode(PDag& dag, PNode sum, PNode filter, Fits fits) const {
    // A master that fits must own the first member too, so looking up that one operand already
    // yields all candidates.
    const auto it = mastersOf.find(sum.operand(0).operand(0));
    if (it == mastersOf.end()) return nullptr;
    const std::set<std::uint32_t> s = memberSetOf(sum);
    for (const std::uint32_t index : it->second) {
      const PNode master = dag.node(index);
      if (!filter.isEmpty() && !(master == filter)) continue;
      const auto members = membersOf.find(master);
      // The sets must be equal, not merely overlap: with members {A, B, C}, presence(A) +
      // presence(B) counts something else and must not bound this master's count.
      if (members == membersOf.end() || members->second != s) continue;
      const auto node = nodeOf.find(master);
      if (node == nodeOf.end()) continue;
      // The first master with this very member set and a node decides; when `fits` refuses it, the
      // search ends with null.
      return fits(*node->second) ? node->second : nullptr;
    }
    return nullptr;
  }
};

// A settled presence becomes a constant, so a presence variable is requested only while the
// interval is still optional.
SIntegerVar* presenceOf(SModel& m, SIntervalVar* v) {
  if (v->isAbsent()) return m.getIntegerConstant(0);
  if (v->isPresent()) return m.getIntegerConstant(1);
  return v->makePresenceVar();
}

// Every member absent, and the master with them.
void postNonePresent(SModel& m, SIntervalVar* v, const std::vector<SIntervalVar*>& members) {
  m.postAlternativeCount(v, members, 0);
  v->setAbsent();
}

}  // namespace synchronisations_detail

// With `defined` true the node itself produces the master (a hull), so the master is listed among
// its outputs; otherwise it is an input. An empty master is listed in neither.
CPNodeOptItvSynchroCt::CPNodeOptItvSynchroCt(PNode master, bool defined) : master(master) {
  if (defined) flags |= kMasterDefined;
  if (master.isEmpty()) return;
  (defined ? this->defined : read).push_back(master);
}

// Intersects, so several bounds on one master accumulate: 0..3 narrowed by 1..5 gives 1..3, and
// then by 4..4 gives empty. Once empty it stays empty, which build() handles apart.
void CPNodeOptItvSynchroCt::narrowCardinality(Int64Interval r) {
  if (cardinality.isEmpty()) return;
  cardinality.lo = std::max(cardinality.lo, r.lo);
  cardinality.hi = std::min(cardinality.hi, r.hi);
  if (cardinality.isEmpty()) cardinality = Int64Interval::empty();
}

CPNodeOptItvSynchroCt* SCondenser::addSynchroNode(PNode master) {
  auto node = std::make_unique<CPNodeOptItvSynchroCt>(master, false);
  if (!master.isEmpty()) node->masterVar = intervalVarOf(VarKey(master));
  // The raw pointer is taken before the move and stays valid, because moving the unique_ptr does
  // not move the node.
  CPNodeOptItvSynchroCt* raw = node.get();
  cpNodes.push_back(std::move(node));
  synchroNodes.push_back(raw);
  return raw;
}

// The rules run in this order for a reason: 1 and 2 create nodes and ties, 3 and 4 only attach
// sums to existing nodes, and 3 marks the sums it takes so that 4 passes over them.
void SCondenser::detectSynchronisations() {
  using namespace synchronisations_detail;
  if (dag_ == nullptr) return;
  SynchroState state;
  // `members` and `memberVars` grow in step, so the same position in both means the same interval.
  const auto addMember = [this](CPNodeOptItvSynchroCt& node, PNode x) {
    node.read.push_back(x);
    node.members.push_back(x);
    node.memberVars.push_back(intervalVarOf(VarKey(x)));
  };

  // Rule 1: a member equal to its master whenever both are present.
  {
    const PAndPattern i1(valueTypeInterval, PSubMatchFilter(kFirstSlot));
    const PAndPattern i2(valueTypeInterval, PSubMatchFilter(kSecondSlot));
    const PAndPattern eq(kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}), PChildrenPattern(i1, i2));
    const PAndPattern condition = presenceConditionPattern().withSubMatch(kConditionSlot);
    const PAndPattern notCondition(typeNot, PChildrenPattern(condition));
    const PAndPattern one(typeIntConstant, PNodeIntConstantPattern(1));
    // Three spellings of one statement, "if the condition holds, the intervals are equal": iif(c,
    // a == b, 1), iif(!c, 1, a == b) and !c || a == b. The constant must be 1, the value of a
    // satisfied constraint.
    const POrPattern root(PAndPattern(typeIntIf, PChildrenPattern(condition, eq, one)),
                          PAndPattern(typeIntIf, PChildrenPattern(notCondition, one, eq)),
                          PAndPattern(typeOr, PUnorderedChildrenPattern(notCondition, eq)));
    PMatcher matcher(*dag_, typeCounts_);
    matcher.addRule(makeTriOrPattern(root), [&](const PMatcherContext& context) {
      const PNode a = context.capture(kFirstSlot);
      const PNode b = context.capture(kSecondSlot);
      const PNode c = context.capture(kConditionSlot);
      if (a.isEmpty() || b.isEmpty() || c.isEmpty()) return;
      const auto l = presenceLiteralsOf(c);
      const Literal pa(a, -1);
      const Literal pb(b, -1);
      // Both directions are tested, since the condition must be equivalent to the two presences.
      // If it were stronger than them, both intervals could be present without being equal, and a
      // synchronisation would ask too much.
      if (!logNet.pairHolds(l.first, l.second, pa, pb) || !logNet.pairHolds(pa, pb, l.first, l.second)) return;
      PNode master;
      PNode member;
      // The interval whose presence is implied becomes the master. When each presence implies the
      // other, the first test wins and `a` is the master; when neither does, no node is made.
      if (logNet.entails(pb, false, pa)) {
        master = a;
        member = b;
      } else if (logNet.entails(pa, false, pb)) {
        master = b;
        member = a;
      } else {
        return;
      }
      // The reference goes into the map, so a first equality creates the node and stores it, and a
      // later one with the same master adds its member to that node.
      CPNodeOptItvSynchroCt*& node = state.nodeOf[master];
      if (node == nullptr) node = addSynchroNode(master);
      node->defined.push_back(context.root);
      addMember(*node, member);
      state.tie(master, member);
    });
    matcher.matchAll();
  }

  // Rule 2: the hull of its operands. A hull already tied to members of
  // its own by rule 1 stays an expression of the model.
  {
    PMatcher matcher(*dag_, typeCounts_);
    const PAndPattern rule(typeHull, PLambdaPatternWithoutMatcher([](const PNode& n) {
                             if (n.operandCount() == 0) return false;
                             for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
                               if (!isIntervalValued(n.operand(i))) return false;
                             }
                             return true;
                           }));
    matcher.addRule(rule, [&](const PMatcherContext& context) {
      const PNode h = context.root;
      // Replacing the entry would detach the members that rule 1 gathered for this interval.
      if (state.nodeOf.count(h) != 0) return;
      // Built here and not through addSynchroNode because the node defines its hull: build()
      // creates the interval, so no master variable is looked up.
      auto owned = std::make_unique<CPNodeOptItvSynchroCt>(h, true);
      CPNodeOptItvSynchroCt* node = owned.get();
      cpNodes.push_back(std::move(owned));
      synchroNodes.push_back(node);
      state.nodeOf[h] = node;
      for (std::uint32_t i = 0; i < h.operandCount(); ++i) {
        addMember(*node, h.operand(i));
        state.tie(h, h.operand(i));
      }
    });
    matcher.matchAll();
  }

  const PAndPattern sum(typeIntSum, PLambdaPatternWithoutMatcher([](const PNode& n) { return isPresenceSum(n); }),
                        PSubMatchFilter(kSumSlot));

  // Rule 3: a bound on the number of present members.
  {
    // A sum without a parent is a constraint by itself, so its own bounds are the range allowed
    // for the count.
    const PAndPattern lone(sum, PLambdaPatternWithoutMatcher([](const PNode& n) { return n.parentCount() == 0; }),
                           PSubMatchFilter(kLoneSumSlot));
    const PAndPattern comparison = boundComparisonPattern(sum).withSubMatch(kComparisonSlot);
    const PAndPattern presence =
        PAndPattern(typePresence, PChildrenPattern(valueTypeInterval)).withSubMatch(kMasterPresenceSlot);
    // Accepts presence(M) as well as d * presence(M), the coefficient being the product's value.
    const PAndPattern side =
        POrPattern(presence, PAndPattern(typeIntProduct, PChildrenPattern(presence))).withSubMatch(kPresenceSideSlot);
    const PAndPattern equality(kindPattern({kind::kEq, kind::kDoubleEq, kind::kIntervalEq}),
                               PUnorderedChildrenPattern(sum, side));
    const POrPattern root(lone, makeTriOrPattern(comparison), makeTriOrPattern(equality));
    PMatcher matcher(*dag_, typeCounts_);
    matcher.addRule(root, [&](const PMatcherContext& context) {
      const PNode r = context.root;
      const PNode sp = context.capture(kSumSlot);
      // Only a root has to hold. A comparison used inside a larger expression may be false and so
      // bounds nothing.
      if (r.parentCount() != 0 || sp.isEmpty()) return;
      Int64Interval range;
      PNode filter;
      bool unconditional = true;
      if (context.isBound(kLoneSumSlot)) {
        range = intRange(sp);
      } else if (context.isBound(kComparisonSlot)) {
        range = comparisonBoundRange(context.capture(kComparisonSlot)).range;
      } else if (context.isBound(kPresenceSideSlot) && context.isBound(kMasterPresenceSlot)) {
        // For presence(A) + presence(B) == 2 * presence(M), d is 2, the range 2..2 and the filter
        // M. The count applies only while M is present, as both sides are 0 otherwise, so the
        // match must not force M to be present.
        filter = context.capture(kMasterPresenceSlot).operand(0);
        const PNode s = context.capture(kPresenceSideSlot);
        const std::int64_t d = s.type() == kind::kProduct ? toInt64Saturated(s.value()) : 1;
        range = Int64Interval{d, d};
        unconditional = false;
      } else {
        return;
      }
      const auto fits = [range](const CPNodeOptItvSynchroCt& n) {
        // A hull of two present members spans them instead of equalling each, so a hull is taken
        // only with at most one present. A master tied by equalities may be present with no
        // member, so its range must exclude 0.
        return (!n.isHull() || range.hi <= 1) && (n.isHull() || range.lo > 0);
      };
      CPNodeOptItvSynchroCt* node = state.findNode(*dag_, sp, filter, fits);
      if (node == nullptr) return;
      node->defined.push_back(r);
      node->narrowCardinality(range);
      // At least one member is then present, and a member's presence implies its master's.
      if (unconditional && range.lo > 0) node->flags |= CPNodeOptItvSynchroCt::kMasterPresent;
      markCondensed(sp);
    });
    matcher.matchAll();
  }

  // Rule 4: a sum of the members' presences read as a value.
  {
    PMatcher matcher(*dag_, typeCounts_);
    matcher.addRule(sum, [&](const PMatcherContext& context) {
      const PNode sp = context.root;
      if (isCondensed(sp)) return;
      const Int64Interval range = intRange(sp);
      // Unlike in rule 3, a range that includes 0 is accepted for a master tied by equalities,
      // because here the count becomes a variable that may be 0 beside a present master.
      const auto fits = [range](const CPNodeOptItvSynchroCt& n) { return !n.isHull() || range.hi < 2; };
      CPNodeOptItvSynchroCt* node = state.findNode(*dag_, sp, PNode(), fits);
      // A node carries one count; a further sum over the same members stays an ordinary
      // expression.
      if (node == nullptr || !node->countNode.isEmpty()) return;
      node->defined.push_back(sp);
      node->narrowCardinality(range);
      node->countNode = sp;
      if (range.lo > 0) node->flags |= CPNodeOptItvSynchroCt::kMasterPresent;
      markCondensed(sp);
    });
    matcher.matchAll();
  }
}

bool CPNodeOptItvSynchroCt::build(SchedulingTranslator& translator) {
  using namespace synchronisations_detail;
  SModel& m = translator.model();
  std::vector<SIntervalVar*> ms;
  // All members are resolved before anything is posted, so a missing one leaves the model
  // untouched.
  for (const std::uint32_t v : memberVars) {
    SIntervalVar* w = translator.intervalVarOf(v);
    if (w == nullptr) return false;
    ms.push_back(w);
  }
  const bool counted = !countNode.isEmpty();
  SIntervalVar* v = nullptr;
  if (isHull()) {
    if (!hasCardinality() && !counted) {
      v = m.createHull(ms);
      translator.restrictToModelBounds(master, v);
      translator.recordNodeObject(master, v);
      return true;
    }
    // With a count to respect, the hull starts as a fresh interval with open bounds, and the
    // alternative posted below ties it to its members.
    v = m.createIntervalVar(true, 0, kIntPlusInfinity - 1, 0, kIntPlusInfinity - 1, 0, kIntPlusInfinity - 1);
    translator.restrictToModelBounds(master, v);
    translator.recordNodeObject(master, v);
  } else {
    v = translator.intervalVarOf(masterVar);
    if (v == nullptr) return false;
  }
  // Set ahead of the posts, since the counted branch tests isPresent() to leave out a constraint.
  if ((flags & kMasterPresent) != 0) v->setPresent();

  const auto n = static_cast<std::int64_t>(ms.size());
  if (!hasCardinality() && !counted) {
    SSynchronizeCt* c = m.getSynchronize(v);
    for (SIntervalVar* w : ms) {
      // Absent members have nothing to follow, and the master is not made a member of itself.
      if (!w->isAbsent() && w != v) c->addMember(w, true);
    }
  } else if (!counted) {
    // Clamps to what n members can give: with three members, ..5 becomes 0..3, while 4..6 becomes
    // 4..3, which is empty.
    const Int64Interval r{std::max<std::int64_t>(cardinality.lo, 0), std::min(cardinality.hi, n)};
    if (cardinality.isEmpty() || r.isEmpty() || r.hi == 0) {
      // No number of members fits a present master (or the number is 0):
      // the master is absent, and every member with it.
      postNonePresent(m, v, ms);
    } else if (isHull() && cardinality.hi <= 1) {
      m.postAlternative(v, ms);
    } else if (r.lo == r.hi) {
      m.postAlternativeCount(v, ms, r.lo);
    } else if (r.lo != 0 || r.hi != n) {
      // For four members and 1..3, the count is a variable over 1..3; nothing else in the model
      // reads it.
      SIntegerVar* k = m.createIntegerVar(false, r.lo, r.hi);
      m.postAlternativeCountVar(v, ms, k);
    } else {
      // Any number of members: they only follow the master.
      SSynchronizeCt* c = m.getSynchronize(v);
      for (SIntervalVar* w : ms) {
        if (!w->isAbsent() && w != v) c->addMember(w, true);
      }
    }
  } else {
    const Int64Interval r{std::max<std::int64_t>(cardinality.lo, 0), std::min(cardinality.hi, n)};
    if (cardinality.isEmpty() || r.isEmpty()) return false;
    SIntegerVar* k = m.createIntegerVar(false, r.lo, r.hi);
    m.postAlternativeCountVar(v, ms, k);
    if (!v->isPresent()) {
      // The count is 0 when the master is absent; a present hull has a
      // present member.
      SIntegerVar* none = m.createEqualConstant(k, 0);
      // Reads as "the master is present or k is 0"; it is needless once the master is known to be
      // present.
      m.postLessOrEqual(m.getIntegerConstant(1), m.createOr(presenceOf(m, v), none));
    }
    // Presence at most k makes k at least 1 under a present hull. With r.lo of 1 or more the
    // domain of k already ensures it.
    if (isHull() && r.lo < 1) m.postLessOrEqual(presenceOf(m, v), k);
    // The count follows from the members' presences, so the search need not decide it.
    k->clearFlag(sflag::kDecision);
    translator.restrictToModelBounds(countNode, k);
    // Expressions that read the sum now get k as its engine value.
    translator.recordNodeObject(countNode, k);
  }
  // The statements the node absorbed hold.
  for (const PNode d : defined) {
    // The master and the count have engine objects of their own; the constant 1 would be wrong for
    // them. The others are constraint roots, now true.
    if (d == master || d == countNode) continue;
    if (!translator.hasNodeObject(d)) translator.recordNodeObject(d, m.getIntegerConstant(1));
  }
  return true;
}

std::string CPNodeOptItvSynchroCt::toString(const SCondenser&) const {
  // Gives for example "alternative( #4, [ #7 #9 ], 1..2 )"; a counted node prints the sum's index,
  // as in "#12", in place of the range, and a range of one value prints that value alone.
  const bool alternative = hasCardinality() || !countNode.isEmpty();
  std::string s = alternative ? "alternative" : isHull() ? "hull" : "synchro";
  s += "( #" + (master.isEmpty() ? std::string() : std::to_string(master.index)) + ", [ ";
  for (const PNode x : members) s += "#" + std::to_string(x.index) + " ";
  s += "]";
  if (alternative) {
    s += ", ";
    if (!countNode.isEmpty()) {
      s += "#" + std::to_string(countNode.index);
    } else {
      s += std::to_string(cardinality.lo);
      if (cardinality.hi != cardinality.lo) s += ".." + std::to_string(cardinality.hi);
    }
  }
  return s + " )";
}

}  // namespace vorlan
