/*
 * Applies a set of small, unrelated rewrites in four phases: comparisons of a boolean with a
 * constant, doubled booleans, other forms of neq together with choices between array elements, and
 * finally negated comparisons and needless sorts. Each phase builds its own matcher, registers
 * pattern and rewrite pairs and runs it, so a later phase sees what the earlier ones produced.
 * Matches are found before they are rewritten, so the callbacks check the node again before
 * changing it. Most rewrites reset the node in place; some that detach a node put it in a shared
 * orphan list, which is cleaned up after the last phase.
 */
#include "presolve/actions/simplifiers/MishMashSimplifier.h"

#include <ostream>

#include "core/RoundingModeGuard.h"
#include "core/TraceContext.h"
#include "presolve/domains/ArrayDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/NodeRemoval.h"
#include "presolve/graph/NodeReplacement.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PDagTypeCounts.h"
#include "presolve/patterns/PatternBuilders.h"
#include "presolve/ranges/NodeRanges.h"

namespace vorlan {

bool PNbParentsPattern::match(const PNode& node, PMatcherContext&) const { return node.parentCount() == n_; }

// The test depends on parent counts, which the type counts say nothing about, so the pattern can
// never be ruled out early.
bool PNbParentsPattern::canOccur(const PDagTypeCounts&) const { return true; }

// Answers in three steps: by node kind, then by value type, and last from the array domain. A node
// with no array domain gets false, so a rewrite relying on this pattern is skipped when nothing is
// known.
bool PNonFailableSubChildrenPattern::match(const PNode& node, PMatcherContext&) const {
  using namespace kind;
  switch (node.type()) {
    case kConstArray: case kCollectionFamily: case kCompactArray: case kIntCumul: case kIntervalCumul: case kStepCumul:
      return true;
    default:
      break;
  }
  const NodeValueType valueType = nodeValueTypeOf(node.type());
  if (valueType == NodeValueType::List || valueType == NodeValueType::Set || valueType == NodeValueType::Interval)
    return true;
  // The cast gives null both for a missing domain and for a domain of another class, and both
  // count as possibly failable.
  const auto* domain = dynamic_cast<const ArrayDomain*>(node.domain());
  return domain != nullptr && !domain->failableSubChild();
}

// The answer may rest on a node's domain, so type counts cannot exclude a match.
bool PNonFailableSubChildrenPattern::canOccur(const PDagTypeCounts&) const { return true; }

namespace {

constexpr int kMishMashResetTraceLevel = 7;

// Rewrites `node` in place as `type` of sub value type `s` over `operands`
// (none kept from before, operator data dropped).
void mishMashReset(PNode node, NodeKind type, SubValueType s, std::initializer_list<PNode> operands) {
  if (auto* os = trace(TraceChannel::Preprocessing, kMishMashResetTraceLevel))
    *os << "Resetting " << node.toString() << std::endl;
  // The marks are read before the reset and handed to finalize once the new operands are in place;
  // its result is what gets stored. Callers must have read the old operands by now, since the
  // reset drops them.
  const std::uint8_t marks = node.restrictionMarks();
  resetNodeContent(node, type, s, kResetDropOperands | kResetDropValue);
  for (const PNode operand : operands) node.addOperand(operand);
  node.dag->setRestrictionMarks(node.index, node.finalize(marks));
  if (auto* os = trace(TraceChannel::Preprocessing, kMishMashResetTraceLevel))
    *os << "       to " << node.toString() << std::endl;
}

PTypePattern mishMashType(NodeKind k) { return PTypePattern({k}); }

// A boolean decision (the decision kind, not any boolean expression).
PTypePattern mishMashBoolDecision() { return mishMashType(kind::kBoolean); }

// A boolean or integer constant.
PTypeAndSubValueTypePattern mishMashIntConstant() {
  return PTypeAndSubValueTypePattern(
      {typeKeyOf(kind::kConstant, subvalue::kBool), typeKeyOf(kind::kConstant, subvalue::kInt)});
}

template <PatternClass P>
PAndPattern mishMashCaptured(const P& p, std::uint32_t slot) {
  // The filter comes after p, so the slot is meant for a node that p accepted; callbacks read it
  // back with capture(slot).
  return PAndPattern(p, PSubMatchFilter(slot));
}

// The node's constant part, read as an integer, is `value`.
auto mishMashConstantPart(std::int64_t value) {
  return PLambdaPatternWithoutMatcher([value](const PNode& n) { return n.getIntValue() == value; });
}

// The constant of an integer constant node as an integer, or nothing when
// it is NaN or beyond ±2^63.
bool mishMashIntValue(PNode k, std::int64_t& out) {
  const double x = k.value();
  // The range is checked before the cast because converting a NaN or an out-of-range double to an
  // integer is undefined behaviour. The lower test also refuses -2^63 itself.
  if (std::isnan(x) || x >= 9223372036854775808.0 || x <= -9223372036854775808.0) return false;
  out = static_cast<std::int64_t>(x);
  // Converting back rejects fractions: 2.5 is cut to 2, and 2.0 differs from 2.5. By then `out`
  // has been written, so callers must test the result before using it.
  return static_cast<double>(out) == x;
}

// The same twelve kinds as in the comparison pattern of runNegationsAndSorts, whose callback uses
// this to check that the node is still a comparison.
bool mishMashIsComparison(NodeKind k) {
  using namespace kind;
  switch (k) {
    case kEq: case kGeq: case kGt: case kLeq: case kLt: case kNeq:
    case kDoubleEq: case kDoubleGeq: case kDoubleGt: case kDoubleLeq: case kDoubleLt: case kDoubleNeq:
      return true;
    default:
      return false;
  }
}

// Operators whose value does not depend on the order of the elements they
// read. list_adj_sum adds adjacent elements and is left out; so is a sort
// with a key, whose ties keep the order they are read in.
bool mishMashIgnoresOrder(PNode p) {
  if (p.type() == kind::kListAdjSum) return false;
  if (p.type() == kind::kSort && p.operandCount() != 1) return false;
  return isCollectionScanKind(p.type());
}

bool mishMashIsCollectionClass(PNode x) {
  const NodeValueType t = nodeValueTypeOf(x.type());
  return t == NodeValueType::Array || t == NodeValueType::List || t == NodeValueType::Set ||
         t == NodeValueType::Interval;
}

// A sort that may be read as its first operand by an order-insensitive
// parent: sort(x) whose elements cannot fail, or sort(x, f) that cannot
// fail.
bool mishMashIsSkippableSort(PNode s) {
  // Checking for zero operands comes before operand(0) is read. The first operand must itself be a
  // collection, because the parent will read it in place of the sort.
  if (s.type() != kind::kSort || s.operandCount() == 0 || !mishMashIsCollectionClass(s.operand(0))) return false;
  PMatcherContext unused;
  // The one-operand form is judged by its elements and the keyed form by the failability of the
  // whole sort. The context is passed only because match requires one.
  if (s.operandCount() == 1) return PNonFailableSubChildrenPattern().match(s, unused);
  return s.operandCount() == 2 && !s.isFailable();
}

// The neq still has the operands it was matched with.
bool mishMashStillNeq(PNode neq, PNode a, PNode b) {
  // An earlier rewrite may have changed the node since the match. Either operand order is
  // accepted, as the pattern that captured the operands is unordered.
  if (neq.type() != kind::kNeq || neq.operandCount() != 2) return false;
  return (neq.operand(0) == a && neq.operand(1) == b) || (neq.operand(0) == b && neq.operand(1) == a);
}

}  // namespace

void MishMashSimplifier::run() {
  runComparisonsWithConstants();
  runDoubledBooleans();
  runNeqForms();
  runNegationsAndSorts();
  // Removal waits until all phases are done, so that no phase works on a graph with nodes already
  // taken out. Clearing the list lets the action run again.
  PDagCleaner cleaner;
  cleaner.collectRemovable(*dag_, orphans_);
  removeNodes(*dag_, cleaner.output());
  orphans_.clear();
}

// neq(b, k): b when k = 0, not(b) when k = 1, true otherwise.
void MishMashSimplifier::runComparisonsWithConstants() {
  PPostponedMatcher matcher(*dag_);
  // Slots 1, 2 and 3 hold the boolean decision, the constant and the neq. The children pattern is
  // unordered, so neq(0, b) matches as well as neq(b, 0).
  const PAndPattern neqBoolConstant(
      mishMashType(kind::kNeq), PSubMatchFilter(3),
      PUnorderedChildrenPattern(mishMashCaptured(mishMashBoolDecision(), 1),
                                mishMashCaptured(mishMashIntConstant(), 2)));
  matcher.addRule(neqBoolConstant, [this](const PMatcherContext& m) {
    const PNode b = m.capture(1);
    const PNode k = m.capture(2);
    const PNode neq = m.capture(3);
    if (!mishMashStillNeq(neq, b, k)) return;
    std::int64_t v = 0;
    const bool integral = mishMashIntValue(k, v);
    // b != 0 has the value of b itself, so parents are sent to b. This is the one branch that
    // detaches the neq instead of resetting it, hence the orphan entry.
    if (integral && v == 0) {
      replaceNode(neq, b, kReplaceMerge);
      orphans_.push_back(neq);
    } else if (integral && v == 1) {
      mishMashReset(neq, kind::kNot, neq.subValueType(), {b});
    } else {
      // A boolean never equals a constant such as 2, -1 or 0.5, so the neq is always true.
      neq.resetToFloatConstant(subvalue::kBool, 1);
    }
  });
  matcher.run();
}

// neq(2·b, 1) required true always holds.
void MishMashSimplifier::runDoubledBooleans() {
  PPostponedMatcher matcher(*dag_);
  // The sum is 0 + 2·b, which is 0 or 2 and never 1. The constant part must be 0: with 1 + 2·b, b
  // = 0 would give 1 and the neq could be false.
  const PAndPattern doubled(PTypeAndSubValueTypePattern({typeKeyOf(kind::kScalarSum, subvalue::kInt)}),
                            mishMashConstantPart(0), PCoeffPattern<std::int64_t>({2}),
                            PChildrenPattern(mishMashBoolDecision()), PSubMatchFilter(1));
  const PAndPattern rule(mishMashType(kind::kNeq), PBoundsPattern<std::int64_t>(1, 1), PSubMatchFilter(2),
                         PUnorderedChildrenPattern(doubled, PNodeIntConstantPattern(1)));
  matcher.addRule(rule, [this](const PMatcherContext& m) {
    const PNode neq = m.capture(2);
    if (neq.type() != kind::kNeq) return;
    // The node leaves the constraint list while it is still a neq, since a constant 1 has nothing
    // left to enforce.
    if (neq.isConstraint()) dag_->removeConstraint(neq);
    neq.resetToFloatConstant(subvalue::kBool, 1);
  });
  matcher.run();
}

void MishMashSimplifier::runNeqForms() {
  PPostponedMatcher matcher(*dag_);
  // A required neq of two boolean decisions is their xor.
  const PAndPattern neqBooleans(mishMashType(kind::kNeq), PBoundsPattern<std::int64_t>(1, 1),
                                PChildrenPattern(mishMashBoolDecision(), mishMashBoolDecision()));
  // The operands are copied into locals because mishMashReset drops them before adding the new
  // ones.
  matcher.addRule(neqBooleans, [](const PMatcherContext& m) {
    const PNode neq = m.root;
    if (neq.type() != kind::kNeq || neq.operandCount() != 2) return;
    const PNode b1 = neq.operand(0);
    const PNode b2 = neq.operand(1);
    // The xor stays a constraint: bounds alone are not enforced on nodes
    // outside the constraint list.
    mishMashReset(neq, kind::kXor, neq.subValueType(), {b1, b2});
  });
  // A top-level neq required false is an eq required true.
  const PAndPattern neqFalse(mishMashType(kind::kNeq), PBoundsPattern<std::int64_t>(0, 0), PNbParentsPattern(0));
  matcher.addRule(neqFalse, [](const PMatcherContext& m) {
    const PNode neq = m.root;
    // An objective is left alone, because its value matters even without parents and the rewrite
    // turns 0 into 1.
    if (neq.type() != kind::kNeq || neq.operandCount() != 2 || neq.isObjective()) return;
    const PNode a = neq.operand(0);
    const PNode b = neq.operand(1);
    // The required value flips along with the operator: neq(a, b) = 0 and eq(a, b) = 1 both say
    // that a equals b.
    neq.setBounds({1, 1});
    mishMashReset(neq, kind::kEq, neq.subValueType(), {a, b});
  });
  // neq(b1 + b2, 1): the sum is 0 or 2, so b1 = b2.
  const PAndPattern pairSum(PTypeAndSubValueTypePattern({typeKeyOf(kind::kSum, subvalue::kInt)}),
                            mishMashConstantPart(0), PNbParentsPattern(1),
                            PChildrenPattern(mishMashBoolDecision(), mishMashBoolDecision()), PSubMatchFilter(2));
  const PAndPattern neqPairSum(mishMashType(kind::kNeq), PSubMatchFilter(1),
                               PUnorderedChildrenPattern(pairSum, PNodeIntConstantPattern(1)));
  // Of the sums 0, 1 and 2, only 1 comes from unequal booleans, so excluding 1 leaves 0 + 0 and 1
  // + 1. This holds whatever the neq's bounds are, so none are required.
  matcher.addRule(neqPairSum, [](const PMatcherContext& m) {
    const PNode neq = m.capture(1);
    const PNode s = m.capture(2);
    // Besides the neq's shape, the sum must still be one of its operands, since the new operands
    // are read from it.
    if (neq.type() != kind::kNeq || neq.operandCount() != 2 || (neq.operand(0) != s && neq.operand(1) != s)) return;
    mishMashReset(neq, kind::kEq, neq.subValueType(), {s.operand(0), s.operand(1)});
  });
  // A choice between two elements of one array reads the array once.
  const PAndPattern choice(
      mishMashType(kind::kIf), PSubMatchFilter(1),
      PChildrenPattern(mishMashCaptured(PTrueFilter(), 5),
                       PAndPattern(mishMashType(kind::kAt), PSubMatchFilter(3),
                                   PChildrenPattern(PAndPattern(PTypePattern({kind::kArray, kind::kConstArray}),
                                                                PSubMatchFilter(2)),
                                                    mishMashCaptured(PTrueFilter(), 6))),
                       PAndPattern(mishMashType(kind::kAt), PSubMatchFilter(4),
                                   PChildrenPattern(PAndPattern(PTypePattern({kind::kArray, kind::kConstArray}),
                                                                PSubMatchFilter(2)),
                                                    mishMashCaptured(PTrueFilter(), 7)))));
  // if(c, a[i], a[j]) becomes a[if(c, i, j)]. With i = 4 and j = 7, a true c selects index 4 and
  // so a[4], as before. Slot 2 stands under both accesses, which ties them to one array node.
  matcher.addRule(choice, [this](const PMatcherContext& m) {
    const PNode oldIf = m.capture(1);
    const PNode array = m.capture(2);
    const PNode first = m.capture(3);
    const PNode second = m.capture(4);
    const PNode c = m.capture(5);
    const PNode i = m.capture(6);
    const PNode j = m.capture(7);
    if (oldIf.type() != kind::kIf || oldIf.operandCount() != 3 || oldIf.operand(1) != first ||
        oldIf.operand(2) != second || first.type() != kind::kAt || second.type() != kind::kAt)
      return;
    const PNode index = dag_->addNode(kind::kIf, subvalue::kInt);
    index.addOperand(c);
    index.addOperand(i);
    index.addOperand(j);
    // If the old choice could not fail, the index it selects cannot fail either, so the new node
    // takes over that fact.
    if (!oldIf.isFailable()) index.setFailable(false);
    {
      // The guard lives in its own block, so downward rounding covers the bound computation and
      // ends before the reset.
      RoundingModeGuard downward(RoundingModeGuard::kDownward);
      index.refreshFloatBounds();
    }
    // The if node itself becomes the array access, so its parents need no update.
    mishMashReset(oldIf, kind::kAt, first.subValueType(), {array, index});
  });
  matcher.run();
}

void MishMashSimplifier::runNegationsAndSorts() {
  PPostponedMatcher matcher(*dag_);
  // Requiring a single parent means the not is the comparison's only reader, so the comparison is
  // no longer needed once the not has absorbed it.
  const PAndPattern comparison(
      PTypePattern({kind::kEq, kind::kGeq, kind::kGt, kind::kLeq, kind::kLt, kind::kNeq, kind::kDoubleEq,
                    kind::kDoubleGeq, kind::kDoubleGt, kind::kDoubleLeq, kind::kDoubleLt, kind::kDoubleNeq}),
      PNbParentsPattern(1), PSubMatchFilter(2));
  const PAndPattern negation(mishMashType(kind::kNot), PSubMatchFilter(1), PChildrenPattern(comparison));
  matcher.addRule(negation, [this](const PMatcherContext& m) {
    const PNode notNode = m.capture(1);
    const PNode p = m.capture(2);
    if (notNode.type() != kind::kNot || notNode.operandCount() != 1 || notNode.operand(0) != p) return;
    // A comparison that is also a constraint must remain in the graph for its own sake, so it is
    // not folded into the not.
    if (!mishMashIsComparison(p.type()) || p.operandCount() != 2 || p.isConstraint()) return;
    if (widensBySumConstant(p)) return;
    // The not takes the opposite operator over the same operands: over integers, not(a < b)
    // becomes a >= b.
    mishMashReset(notNode, negateComparisonKind(p.type()), notNode.subValueType(), {p.operand(0), p.operand(1)});
    orphans_.push_back(p);
  });
  const PAndPattern readsSort(
      PLambdaPatternWithoutMatcher([](const PNode& n) { return mishMashIgnoresOrder(n); }),
      PAnyChildrenPattern(PLambdaPatternWithoutMatcher([](const PNode& n) { return mishMashIsSkippableSort(n); })));
  matcher.addRule(readsSort, [this](const PMatcherContext& m) {
    const PNode p = m.root;
    if (!mishMashIgnoresOrder(p)) return;
    // Each slot is handled on its own, so a sort read through two slots is bypassed twice and
    // loses two parents. One level of sorting is skipped per slot in a pass.
    for (std::uint32_t slot = p.operandCount(); slot-- > 0;) {
      const PNode s = p.operand(slot);
      if (!mishMashIsSkippableSort(s)) continue;
      const PNode x = s.operand(0);
      // The operand is overwritten directly to keep its position among the others, so the parent
      // counts have to be adjusted by hand below.
      dag_->mutableOperands(p.index)[slot] = x.index;
      dag_->setParentCount(s.index, s.parentCount() - 1);
      dag_->setParentCount(x.index, x.parentCount() + 1);
      // Both nodes' parents have changed, the sort losing one and x gaining one, so both are
      // flagged as having stale parent data.
      dag_->setFlag(s.index, PNodeFlag::ParentsStale);
      dag_->setFlag(x.index, PNodeFlag::ParentsStale);
    }
  });
  matcher.run();
}

}  // namespace vorlan
