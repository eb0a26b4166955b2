#include "presolve/actions/simplifiers/CompactArrayAggregateSimplifier.h"

#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/actions/bounds/IntrinsicBounds.h"
#include "presolve/domains/IntervalDomain.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternCombinators.h"
#include "presolve/patterns/PatternFilters.h"
#include "presolve/patterns/PatternTypes.h"

namespace vorlan {

namespace {

// An interval node that surely holds at least one value. The answer must
// not rest on a domain that a requirement above narrowed: a minimum or a
// maximum asked to have a value narrows its range to non-empty ranges, and
// the conjunction or disjunction that replaces it no longer asks for one.
// So a range answers from the bounds its ends have by their own operands,
// an interval decision from its domain (which holds in every solution:
// never void, and a length whose lower end is positive); any other node
// is not known to be non-empty.
bool compactAggSurelyNonEmpty(const PNode& node) {
  if (node.type() == kind::kRange) {
    if (node.operandCount() != 2) return false;
    IntrinsicBounds intrinsic;
    intrinsic.reset(*node.dag);
    const DoubleInterval start = intrinsic.of(node.operand(0));
    const DoubleInterval end = intrinsic.of(node.operand(1));
    return !start.isEmpty() && !end.isEmpty() && end.lo > start.hi;
  }
  if (node.type() != kind::kInterval) return false;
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
