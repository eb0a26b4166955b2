// Interval bounds that hold under a condition: the interval's own presence
// (or a condition equivalent to it), or a list or set containing a value.
// The bounds are folded into the ranges of a condenser interval variable;
// the comparison that stated them is condensed, and a bound node carries
// the ranges to the engine unless the variable stands for a decision,
// whose engine interval is created from those ranges directly.
#include "scheduling/condenser/bounds/SIntervalBounds.h"

#include <algorithm>
#include <memory>
#include <optional>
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
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/translation/SchedulingTranslator.h"

namespace vorlan {

namespace interval_bounds {

// Capture slots of the conditional rule.
constexpr std::uint32_t kIntervalSlot = 1;
constexpr std::uint32_t kBoundSlot = 2;
constexpr std::uint32_t kConditionSlot = 9;
// Capture slots of the membership rule.
constexpr std::uint32_t kLiteralSlot = 1;
constexpr std::uint32_t kMemberBoundSlot = 2;

// One comparison matching `bound`, or an `and` of at least one operand, each
// such a comparison.
POrPattern boundOrConjunction(const POrPattern& bound) {
  return POrPattern(bound, PAndPattern(typeAnd, PAllChildrenPattern(copyPattern(bound), 1)));
}

// The integer constant 1.
PAndPattern constantOne() { return PAndPattern(typeIntConstant, PNodeIntConstantPattern(1)); }

// The range of `var` an attribute of kind k addresses.
Int64Interval& rangeOf(SCondenser::IntervalVar& var, NodeKind k) {
  if (k == kind::kStart) return var.start;
  if (k == kind::kEnd) return var.end;
  return var.length;
}

// cur narrowed by r; empty when either is.
Int64Interval narrowedRange(Int64Interval cur, Int64Interval r) {
  if (cur.isEmpty() || r.isEmpty()) return Int64Interval::empty();
  const Int64Interval n{std::max(cur.lo, r.lo), std::min(cur.hi, r.hi)};
  return n.isEmpty() ? Int64Interval::empty() : n;
}

// Narrows the range of `var` the attribute kind addresses, then propagates
// the variable's ranges; a variable left both present and absent is marked
// inconsistent.
void foldRange(SCondenser::IntervalVar& var, NodeKind attributeKind, Int64Interval r) {
  Int64Interval& range = rangeOf(var, attributeKind);
  range = narrowedRange(range, r);
  var.normalize();
  if (var.present != 0 && var.absent != 0) var.consistent = 0;
}

// The operands of a bound: the bound itself, or the operands of an `and`.
std::vector<PNode> boundOperands(PNode bound) {
  std::vector<PNode> operands;
  if (bound.type() == kind::kAnd) {
    for (std::uint32_t i = 0; i < bound.operandCount(); ++i) operands.push_back(bound.operand(i));
  } else {
    operands.push_back(bound);
  }
  return operands;
}

bool isDecisionKind(NodeKind k) {
  return k == kind::kBoolean || k == kind::kInteger || k == kind::kFloat || k == kind::kList || k == kind::kSet ||
         k == kind::kInterval;
}

}  // namespace interval_bounds

void SCondenser::detectConditionalIntervalBounds() {
  using namespace interval_bounds;
  if (dag_ == nullptr) return;
  const PAndPattern interval(valueTypeInterval, PSubMatchFilter(kIntervalSlot));
  const PAndPattern attribute(kindPattern({kind::kStart, kind::kEnd, kind::kLength}), PChildrenPattern(interval));
  const PAndPattern bound = boundOrConjunction(boundComparisonPattern(attribute)).withSubMatch(kBoundSlot);
  const PAndPattern condition = presenceConditionPattern().withSubMatch(kConditionSlot);
  const PAndPattern notCondition(typeNot, PChildrenPattern(condition));
  const PAndPattern one = constantOne();
  const POrPattern root(PAndPattern(typeIntIf, PChildrenPattern(condition, bound, one)),
                        PAndPattern(typeIf, PChildrenPattern(notCondition, one, bound)),
                        PAndPattern(typeOr, PUnorderedChildrenPattern(notCondition, bound)));

  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(root), [this](const PMatcherContext& context) {
    if (isCondensed(context.root)) return;
    if (!context.isBound(kIntervalSlot) || !context.isBound(kBoundSlot) || !context.isBound(kConditionSlot)) return;
    const PNode intervalNode = context.capture(kIntervalSlot);
    const auto [first, second] = presenceLiteralsOf(context.capture(kConditionSlot));
    if (first.node.isEmpty()) return;
    // The condition must hold exactly when the interval is present: then
    // the bound is a bound of the interval itself.
    const Literal presence(intervalNode, -1);
    const bool conditionImpliesPresence = literalIsTrue(presence) || logNet.entails(first, false, presence) ||
                                          (!second.node.isEmpty() && logNet.entails(second, false, presence));
    const bool presenceImpliesCondition =
        logNet.entails(presence, false, first) && (second.node.isEmpty() || logNet.entails(presence, false, second));
    if (!conditionImpliesPresence || !presenceImpliesCondition) return;

    const std::uint32_t v = intervalVarOf(VarKey(intervalNode));
    for (const PNode comparison : boundOperands(context.capture(kBoundSlot))) {
      const ComparisonBound b = comparisonBoundRange(comparison);
      if (b.attribute.isEmpty()) continue;
      foldRange(intervalVars[v], b.attribute.type(), b.range);
    }
    addIntervalBoundNode(intervalNode, v);
    markCondensed(context.root);
  });
  matcher.matchAll();
}

void SCondenser::detectMembershipIntervalBounds() {
  using namespace interval_bounds;
  if (dag_ == nullptr) return;
  const PAndPattern literal =
      PAndPattern(typeContains, PChildrenPattern(typeListOrSet, typeIntConstant)).withSubMatch(kLiteralSlot);
  const PAndPattern notLiteral(typeNot, PChildrenPattern(literal));
  const PAndPattern attribute(kindPattern({kind::kStart, kind::kEnd, kind::kLength}),
                              PChildrenPattern(nonVoidIntervalValued));
  const POrPattern side = maybeInSum1(attribute);
  const PTypePattern relation = kindPattern({kind::kEq, kind::kGeq, kind::kLeq, kind::kGt, kind::kLt});
  const POrPattern comparison(PAndPattern(relation, PChildrenPattern(side, typeIntConstant)),
                              PAndPattern(relation, PChildrenPattern(typeIntConstant, side)),
                              PAndPattern(typeContains, PChildrenPattern(PAndPattern(typeRange, PChildrenPattern(
                                                                                                    typeIntConstant, typeIntConstant)),
                                                                         side)));
  const PAndPattern bound = boundOrConjunction(comparison).withSubMatch(kMemberBoundSlot);
  const PAndPattern one = constantOne();
  const POrPattern root(PAndPattern(kindPattern({kind::kLeq, kind::kDoubleLeq}), PChildrenPattern(literal, bound)),
                        PAndPattern(kindPattern({kind::kGeq, kind::kDoubleGeq}), PChildrenPattern(bound, literal)),
                        PAndPattern(typeIf, PChildrenPattern(literal, bound, one)),
                        PAndPattern(typeIf, PChildrenPattern(notLiteral, one, bound)),
                        PAndPattern(typeOr, PUnorderedChildrenPattern(notLiteral, bound)));

  PMatcher matcher(*dag_, typeCounts_);
  matcher.addRule(makeTriOrPattern(root), [this](const PMatcherContext& context) {
    if (isCondensed(context.root)) return;
    if (!context.isBound(kLiteralSlot) || !context.isBound(kMemberBoundSlot)) return;
    const PNode member = context.capture(kLiteralSlot);
    for (const PNode comparison : boundOperands(context.capture(kMemberBoundSlot))) {
      const std::optional<std::uint32_t> w = boundOptionalInterval(comparison, member);
      if (w) addIntervalBoundNode(intervalVars[*w].key.node, *w);
    }
    markCondensed(context.root);
  });
  matcher.matchAll();
}

std::optional<std::uint32_t> SCondenser::boundOptionalInterval(PNode comparison, PNode literal) {
  using namespace interval_bounds;
  if (literal.isEmpty() || literal.operandCount() != 2) return std::nullopt;
  const PNode collection = literal.operand(0);
  const NodeKind ck = collection.type();
  if (ck != kind::kList && ck != kind::kSet) return std::nullopt;
  const std::int64_t k = toInt64Saturated(literal.operand(1).value());
  CollectionVar& members = collectionVarOf(collection);
  // A value outside the candidates is never a member: the bound never
  // applies (and the value could not name a membership copy).
  if (k < 0 || k >= members.universeSize || members.isExcluded(k)) return std::nullopt;

  const ComparisonBound b = comparisonBoundRange(comparison, false);
  if (b.attribute.isEmpty() || b.attribute.operandCount() != 1) return std::nullopt;
  const NodeKind attributeKind = b.attribute.type();
  const PNode intervalNode = b.attribute.operand(0);
  const std::uint32_t plain = intervalVarOf(VarKey(intervalNode));
  const Int64Interval narrowed = narrowedRange(rangeOf(intervalVars[plain], attributeKind), b.range);
  if (narrowed.isEmpty()) {
    // The interval cannot meet the bound, so the value cannot be a member.
    collectionVarOf(collection).excludeAndPropagate(k);
    return std::nullopt;
  }
  const std::uint32_t w = intervalVarOf(VarKey(intervalNode, collection, static_cast<std::int32_t>(k)));
  // Index 0 is the shared absent variable: it is never narrowed.
  if (w == 0) return std::nullopt;
  foldRange(intervalVars[w], attributeKind, narrowed);
  return w;
}

void SCondenser::addIntervalBoundNode(PNode intervalNode, std::uint32_t var) {
  if (!intervalNode.isEmpty() && interval_bounds::isDecisionKind(intervalNode.type())) return;
  auto node = std::make_unique<CPNodeIntervalBoundCt>(*this, var);
  const PNode modelNode = intervalVars[var].key.node;
  if (!modelNode.isEmpty()) node->read.push_back(modelNode);
  cpNodes.push_back(std::move(node));
}

bool CPNodeIntervalBoundCt::build(SchedulingTranslator& translator) {
  SIntervalVar* e = translator.intervalVarOf(intervalVar);
  if (e == nullptr) return false;
  const SCondenser::IntervalVar& v = condenser_->intervalVars[intervalVar];
  if (v.absent != 0) {
    e->setAbsent();
    return true;
  }
  if (v.present != 0) e->setPresent();
  e->setStartRange(v.start.lo, v.start.hi);
  e->setEndRange(v.end.lo, v.end.hi);
  e->setLengthRange(v.length.lo, v.length.hi);
  return true;
}

}  // namespace vorlan
