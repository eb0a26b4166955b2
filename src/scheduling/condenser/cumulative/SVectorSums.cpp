// Weighted sums of literals over groups of known count: in a scalar sum of
// presences and memberships, the literals of every alternative or
// synchronisation group it covers entirely become one weighted choice
// whose number of true elements is the group's count.
#include "scheduling/condenser/cumulative/SVectorSums.h"

#include <cstdint>
#include <memory>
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
#include "scheduling/condenser/precedences/SAlternatives.h"
#include "presolve/patterns/SchedulingPatternBuilders.h"
#include "scheduling/condenser/precedences/SSynchronisations.h"
#include "scheduling/engine/variables/SIntegerVar.h"
#include "scheduling/engine/variables/SIntegerVars.h"
#include "scheduling/engine/model/SModel.h"
#include "scheduling/expressions/integer/SIntegerSumBoolConstExpr.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace vector_sums_detail {

// Reads the node without a null test, so call it on an existing operand, as isLiteral does.
bool isIntValued(PNode n) { return n.subValueType() == subvalue::kBool || n.subValueType() == subvalue::kInt; }

// A literal is a 0/1 term that stands for the presence of one interval: presence(I) itself, or
// contains(S, k) with an integer constant k over a list or set. The detector relies on these two
// shapes when it maps a term to an interval variable, and treats whatever is not a presence as a
// membership.
bool isLiteral(PNode n) {
  if (n.type() == kind::kPresence) {
    return n.operandCount() == 1 && nodeValueTypeOf(n.operand(0).type()) == NodeValueType::Interval;
  }
  if (n.type() != kind::kContains || n.operandCount() != 2) return false;
  const NodeKind c = n.operand(0).type();
  return (c == kind::kList || c == kind::kSet) && n.operand(1).type() == kind::kConstant && isIntValued(n.operand(1));
}

// One coefficient per operand is required because the detector reads weight i for operand i. A
// single operand that is not a literal rejects the whole sum.
bool isLiteralSum(PNode n) {
  if (n.type() != kind::kScalarSum || n.subValueType() != subvalue::kInt || n.operandCount() == 0) return false;
  if (n.coefficientCount() != n.operandCount()) return false;
  for (std::uint32_t i = 0; i < n.operandCount(); ++i) {
    if (!isLiteral(n.operand(i))) return false;
  }
  return true;
}

// Null when the node has no translation or its translation is not an integer variable; build()
// then returns false.
SIntegerVar* integerOf(SchedulingTranslator& t, PNode n) {
  SObject* o = t.integerVarOf(n);
  return o != nullptr && o->category() == SCategory::Variable ? dynamic_cast<SIntegerVar*>(o) : nullptr;
}

}  // namespace vector_sums_detail

// Reads the alternative and synchronisation nodes gathered so far, so their detection has to run
// before this call. A group is left out when its count cannot be stated as variable plus constant.
std::vector<SSumGroup> collectSumGroups(SCondenser& condenser) {
  std::vector<SSumGroup> groups;
  const auto surelyPresent = [&condenser](std::uint32_t var) {
    const SCondenser::IntervalVar& v = condenser.intervalVars[var];
    return v.present != 0 || SCondenser::literalIsTrue(SCondenser::Literal(v.key.node, -1));
  };
  for (const CPNodeAlternativeCt* a : condenser.alternativeNodes) {
    SSumGroup g;
    g.members = a->alternatives;
    // Here the number present is the count variable plus the cardinality, the same value
    // CPNodeAlternativeCt::build posts.
    if (a->countVar >= 0) {
      g.countVar = a->countVar;
      g.countConstant = a->cardinality;
    } else if (!a->defined.empty()) {
      // The defined sum is the number present plus the cardinality.
      g.countVar = condenser.integerVarOf(SCondenser::VarKey(a->defined.front()));
      // Inverts sum = present + cardinality: with cardinality 3 and a sum of 5, the count is 5 - 3
      // = 2. INT64_MIN has no positive counterpart in 64 bits, so it is replaced before the
      // negation could overflow.
      g.countConstant = a->cardinality == INT64_MIN ? kIntPlusInfinity : -a->cardinality;
    } else {
      if (!surelyPresent(a->master)) continue;
      g.countConstant = a->cardinality;
    }
    groups.push_back(std::move(g));
  }
  for (const CPNodeOptItvSynchroCt* n : condenser.synchroNodes) {
    if (!n->hasCardinality() && n->countNode.isEmpty()) continue;
    SSumGroup g;
    if (!n->countNode.isEmpty()) {
      // A count node gives the number directly, so the state of the master does not matter on this
      // path.
      g.countVar = condenser.integerVarOf(SCondenser::VarKey(n->countNode));
    } else {
      const bool present = (n->flags & CPNodeOptItvSynchroCt::kMasterPresent) != 0 ||
                           SCondenser::literalIsTrue(SCondenser::Literal(n->master, -1));
      if (!present) continue;
      const Int64Interval c = n->cardinality;
      // Without a count node the range must yield one number: [2, 2] gives 2, while [1, 3] drops
      // the group. A hull whose range is empty or lies within 0..1 takes the count 1 instead.
      if (!n->isHull() || (!c.isEmpty() && !(c.lo >= 0 && c.hi <= 1))) {
        if (c.isEmpty() || c.lo != c.hi) continue;
        g.countConstant = c.lo;
      } else {
        g.countConstant = 1;
      }
    }
    // Members are turned into condenser variable indices, so both kinds of group can be looked up
    // by the same index.
    for (const PNode x : n->members) g.members.push_back(condenser.intervalVarOf(SCondenser::VarKey(x)));
    groups.push_back(std::move(g));
  }
  return groups;
}

// Works greedily over each matched sum: terms are read from left to right, and as soon as the
// terms still free cover a whole group they are moved into a group term. What is left over stays
// linear.
void SCondenser::detectConstantVectorSums() {
  using namespace vector_sums_detail;
  if (dag_ == nullptr) return;
  std::vector<PNode> roots;
  {
    PMatcher matcher(*dag_, typeCounts_);
    const PAndPattern rule(typeIntScalarSum, PLambdaPatternWithoutMatcher([](const PNode& n) { return isLiteralSum(n); }));
    matcher.addRule(rule, [&roots](const PMatcherContext& context) { roots.push_back(context.root); });
    matcher.matchAll();
  }
  if (roots.empty()) return;
  const std::vector<SSumGroup> groups = collectSumGroups(*this);
  if (groups.empty()) return;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> groupsOf;
  for (std::uint32_t g = 0; g < groups.size(); ++g) {
    for (const std::uint32_t v : groups[g].members) {
      std::vector<std::uint32_t>& list = groupsOf[v];
      // Groups are visited in increasing order, so comparing with the last entry is enough to list
      // a group once per variable, even if the group repeats a member.
      if (list.empty() || list.back() != g) list.push_back(g);
    }
  }
  const auto groupCount = [&groupsOf](std::uint32_t v) -> std::size_t {
    const auto it = groupsOf.find(v);
    return it == groupsOf.end() ? 0 : it->second.size();
  };

  for (const PNode r : roots) {
    if (isCondensed(r)) continue;
    const std::uint32_t n = r.operandCount();
    std::vector<std::int64_t> weights(n);
    std::vector<bool> pending(n, true);
    for (std::uint32_t i = 0; i < n; ++i) weights[i] = toInt64Saturated(r.coefficient(i));
    // For each interval variable, termsOf stacks the positions of its free terms and seen holds
    // the height of that stack. cover[g] counts the distinct members of g with at least one free
    // term. The three must change together, or list.back() below could meet an empty stack.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> termsOf;
    std::unordered_map<std::uint32_t, std::uint32_t> seen;
    std::vector<std::uint32_t> cover(groups.size(), 0);
    auto node = std::make_unique<CPNodeVectorSumConstExpr>();

    for (std::uint32_t t = 0; t < n; ++t) {
      const PNode literal = r.operand(t);
      std::int64_t interval = -1;
      if (literal.type() == kind::kPresence) {
        interval = intervalVarOf(VarKey(literal.operand(0)));
      } else {
        const PNode collection = literal.operand(0);
        const std::int64_t k = toInt64Saturated(literal.operand(1).value());
        // The value becomes a 32-bit key, so a constant outside that range is skipped, as is one
        // the collection excludes. A skipped term stays pending and ends among the linear terms.
        if (k < 0 || k > INT32_MAX || excludesValue(collection, k)) continue;
        const auto it = elementIntervals_.find(VarKey(PNode(), collection, static_cast<std::int32_t>(k)));
        if (it == elementIntervals_.end()) continue;
        // Several intervals may have a copy for this value in the collection. The copy belonging
        // to the most groups is taken, the first one on a tie; if none is in a group, the term
        // stays linear.
        std::size_t best = 0;
        for (const std::uint32_t v : it->second) {
          if (groupCount(v) > best) {
            best = groupCount(v);
            interval = v;
          }
        }
      }
      if (interval < 0) continue;
      const auto v = static_cast<std::uint32_t>(interval);
      termsOf[v].push_back(t);
      if (++seen[v] == 1) {
        for (const std::uint32_t g : groupsOf[v]) ++cover[g];
      }
      for (const std::uint32_t g : groupsOf[v]) {
        // For a group {4, 7} and terms on 4, 7, 4, the second term brings cover to 2 and the group
        // is taken; the third term then waits for another 7. A group that repeats a member is not
        // taken, since cover counts distinct members and stays below the size.
        if (cover[g] != groups[g].members.size()) continue;
        CPNodeVectorSumConstExpr::GroupTerm term;
        term.countConstant = groups[g].countConstant;
        if (groups[g].countVar >= 0) {
          term.countNode = integerVars[static_cast<std::size_t>(groups[g].countVar)].key.node;
        }
        for (const std::uint32_t w : groups[g].members) {
          // When the last free term of a member is used, every group containing it loses that
          // cover, including groups still to be tested in the enclosing loop. This keeps one term
          // from being counted in two groups.
          if (--seen[w] == 0) {
            for (const std::uint32_t h : groupsOf[w]) --cover[h];
          }
          std::vector<std::uint32_t>& list = termsOf[w];
          // The latest free occurrence is used. Its weight is taken from the same position, as
          // repeated literals may carry different weights.
          const std::uint32_t s = list.back();
          list.pop_back();
          pending[s] = false;
          term.literals.push_back(r.operand(s));
          term.weights.push_back(weights[s]);
        }
        node->groups.push_back(std::move(term));
      }
    }
    // A sum in which no group was covered still gets a node, with all its terms linear.
    for (std::uint32_t t = 0; t < n; ++t) {
      if (!pending[t]) continue;
      node->linearLiterals.push_back(r.operand(t));
      node->linearWeights.push_back(weights[t]);
    }
    node->constant = r.getIntValue();
    node->defined.push_back(r);
    // The read list names the nodes build() will ask the translator for: the literals and the
    // count variables.
    for (const PNode l : node->linearLiterals) node->read.push_back(l);
    for (const CPNodeVectorSumConstExpr::GroupTerm& term : node->groups) {
      for (const PNode l : term.literals) node->read.push_back(l);
      if (!term.countNode.isEmpty()) node->read.push_back(term.countNode);
    }
    cpNodes.push_back(std::move(node));
  }
}

// Returns false as soon as one literal or count has no integer variable, before any translation is
// recorded for the sum.
bool CPNodeVectorSumConstExpr::build(SchedulingTranslator& translator) {
  using namespace vector_sums_detail;
  if (defined.empty()) return false;
  SModel& m = translator.model();
  std::vector<SIntegerVar*> parts;
  for (const GroupTerm& term : groups) {
    std::vector<SIntegerVar*> bs;
    for (const PNode l : term.literals) {
      SIntegerVar* b = integerOf(translator, l);
      if (b == nullptr) return false;
      bs.push_back(b);
    }
    SIntegerVar* k = nullptr;
    if (!term.countNode.isEmpty()) {
      k = integerOf(translator, term.countNode);
      if (k == nullptr) return false;
      k = m.createPlusConstant(k, term.countConstant);
    } else {
      k = m.getIntegerConstant(term.countConstant);
    }
    auto* weights = m.createConstantArray(term.weights);
    // The count k ties the choice down: with weights 3 and 5 and k = 1, the part is worth 3 or 5,
    // not 0 or 8.
    SVar* result = m.addExpression(m.create<SIntegerSumBoolVectorExpr>(bs, weights, k));
    parts.push_back(static_cast<SIntegerVar*>(result));
  }
  for (std::size_t i = 0; i < linearLiterals.size(); ++i) {
    SIntegerVar* x = integerOf(translator, linearLiterals[i]);
    if (x == nullptr) return false;
    parts.push_back(m.createTimesConstant(x, linearWeights[i]));
  }
  // The parts add up to the weighted terms alone, so the sum's own constant is added last.
  SIntegerVar* v = m.createPlusConstant(m.createSum(parts), constant);
  translator.recordTranslation(defined.front(), v, true, false);
  return true;
}

}  // namespace vorlan
