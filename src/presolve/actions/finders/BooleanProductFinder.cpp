/*
 * The callback only collects the matching products; rewriting starts after the matcher's block has
 * closed, so no node changes its kind during matching. Each product is then reset in place, so its
 * parents need no change.
 */
#include "presolve/actions/finders/BooleanProductFinder.h"

#include <vector>

#include "core/RoundingModeGuard.h"
#include "presolve/graph/NodeEditing.h"
#include "presolve/graph/PDag.h"
#include "presolve/patterns/Matcher.h"
#include "presolve/patterns/PatternBuilders.h"

namespace vorlan {

namespace {

// Every value the function gives lies in [0, 1], or it gives none. A float
// function may give fractions, whose product is no conjunction.
bool booleanProductUnitFunction(const PNode& f) {
  if (f.subValueType() == subvalue::kFloat) return false;
  const DoubleInterval b = f.getBounds();
  // [0, 1] passes. [0, 2] does not, since a product holding a 2 need not be 0 or 1. Empty bounds
  // pass because there is no value to break the rule.
  return b.isEmpty() || (b.lo >= 0 && b.hi <= 1);
}

}  // namespace

void BooleanProductFinder::run() {
  std::vector<PNode> products;
  {
    PPostponedMatcher matcher(*dag_);
    const PAndPattern function(PTypePattern({kind::kFunction, kind::kArrayFunction, kind::kIntervalFunction}),
                               PLambdaPatternWithoutMatcher(booleanProductUnitFunction));
    const PAndPattern rule(PTypePattern({kind::kFunProduct}), PValueTypePattern({NodeValueType::Scalar}),
                           PSubValueTypePattern({subvalue::kBool, subvalue::kInt}),
                           PChildrenPattern(PTrueFilter(), function), PSubMatchFilter(1));
    matcher.addRule(rule, [&products](const PMatcherContext& m) { products.push_back(m.capture(1)); });
    matcher.run();
  }
  RoundingModeGuard downward(RoundingModeGuard::kDownward);
  for (const PNode product : products) {
    // Both operands are read before the reset, because the callback has to add them to the node
    // again, collection first.
    const PNode collection = product.operand(0);
    const PNode function = product.operand(1);
    resetNodeWith(product, kind::kFunAnd, subvalue::kBool, [&] {
      product.addOperand(collection);
      product.addOperand(function);
    });
  }
}

}  // namespace vorlan
