#include "presolve/actions/simplifiers/AggregateFunArraySimplifier.h"

#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

NodeKind functionAggregateOf(NodeKind aggregate) noexcept {
  using namespace kind;
  switch (aggregate) {
    case kAggregateSum: return kFunSum;
    case kAggregateProduct: return kFunProduct;
    case kAggregateMin: return kFunMin;
    case kAggregateMax: return kFunMax;
    case kAggregateAnd: return kFunAnd;
    case kAggregateOr: return kFunOr;
    default: return kFunXor;
  }
}

// A function of exactly one argument: the function aggregates apply their
// function to each element alone, so a function array whose function also
// takes a running state is not one of them.
bool aggregateFunArraySingleArgument(const PNode& f) { return f.operandCount() == 2; }

}  // namespace

void AggregateFunArraySimplifier::run() {
  std::vector<PNode> aggregates;
  {
    PPostponedMatcher matcher(*dag_);
    using namespace kind;
    const PAndPattern collection(
        PValueTypePattern({NodeValueType::Array, NodeValueType::List, NodeValueType::Set, NodeValueType::Interval}),
        PSubMatchFilter(1));
    const PAndPattern function(PTypePattern({kFunction, kArrayFunction, kIntervalFunction}),
                               PLambdaPatternWithoutMatcher(aggregateFunArraySingleArgument), PSubMatchFilter(2));
    const PAndPattern array(PTypePattern({kFunArray, kPureFunArray, kArrayFunArray}),
                            PChildrenPattern(collection, function));
    const PAndPattern rule(PTypePattern({kAggregateSum, kAggregateProduct, kAggregateMin, kAggregateMax,
                                         kAggregateAnd, kAggregateOr, kAggregateXor}),
                           PChildrenPattern(array));
    matcher.addRule(rule, [&aggregates](const PMatcherContext& m) { aggregates.push_back(m.root); });
    matcher.run();
  }
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  for (const PNode aggregate : aggregates) {
    const PNode array = aggregate.operand(0);
    const PNode collection = array.operand(0);
    const PNode function = array.operand(1);
    resetNodeWith(aggregate, functionAggregateOf(aggregate.type()), aggregate.subValueType(), [&] {
      aggregate.addOperand(collection);
      aggregate.addOperand(function);
    });
  }
}

}  // namespace vorlan
