#include "presolve/actions/CompactArrayAggregateSimplifier.h"

#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// An interval node that surely holds at least one value: never void, and a
// length whose lower end is positive.
bool compactAggSurelyNonEmpty(const PNode& node) {
  const auto* domain = dynamic_cast<const IntervalDomain*>(node.domain());
  if (domain == nullptr) return false;
  const DoubleInterval count = domain->bounds().count();
  return !count.isEmpty() && count.lo > 0;
}

// compact_array_min or compact_array_max (bool or int values) over a surely
// non-empty range, any selector and boolean compact arrays.
PAndPattern compactMinMaxPattern() {
  const PAndPattern range(PValueTypePattern({NodeValueType::Interval}),
                          PLambdaPatternWithoutMatcher<decltype(&compactAggSurelyNonEmpty)>(&compactAggSurelyNonEmpty));
  const PAndPattern booleanArray(PTypePattern({kind::kCompactArray}), PSubValueTypePattern({subvalue::kBool}));
  return PAndPattern(PTypePattern({kind::kCompactArrayMin, kind::kCompactArrayMax}),
                     PSubValueTypePattern({subvalue::kBool, subvalue::kInt}),
                     PartialChildrenPattern(range, PTrueFilter(), booleanArray));
}

}  // namespace

void CompactArrayAggregateSimplifier::run() {
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  PPostponedMatcher matcher(dag_);
  matcher.addRule(compactMinMaxPattern(), [](const PMatcherContext& context) {
    const PNode node = context.root;
    const NodeKind target = node.type() == kind::kCompactArrayMin ? kind::kCompactArrayAnd : kind::kCompactArrayOr;
    std::vector<PNode> operands;
    for (const PNode operand : node.operands()) operands.push_back(operand);
    resetNodeWith(node, target, subvalue::kBool, [&]() {
      for (const PNode operand : operands) node.addOperand(operand);
    });
    node.refreshFloatBounds();
    (void)node.propagateOperandBounds();
  });
  matcher.run();
}

}  // namespace vorlan
