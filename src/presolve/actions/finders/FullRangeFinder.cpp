/*
 * Replaces an aggregate over range(0, count(c)) by one over c itself, provided the body reads c at
 * offset 0 and nothing else.
 */
#include "presolve/actions/finders/FullRangeFinder.h"

#include "presolve/graph/PDag.h"

namespace vorlan {

bool FullRangeFinder::accept() {
  if (range_.operandCount() != 2) return false;
  const PNode lower = range_.operand(0);
  const PNode upper = range_.operand(1);
  if (lower.type() != kind::kConstant || lower.value() != 0) return false;
  if (upper.type() != kind::kCount || upper.operandCount() != 1) return false;
  const bool arrayForm = kind_ == kind::kFunArray || kind_ == kind::kPureFunArray || kind_ == kind::kArrayFunArray;
  return !arrayForm || nodeValueTypeOf(upper.operand(0).type()) == NodeValueType::List;
}

bool FullRangeFinder::acceptWindow() {
  // The range is read here without checking its shape, so this test counts on accept having passed
  // first.
  return !array_.isEmpty() && array_ == range_.operand(1).operand(0) && minOffset_ == 0 && maxOffset_ == 0;
}

void FullRangeFinder::apply(PNode aggregate) {
  rewriteAsWindow();
  aggregate.setOperand(0, array_);
  removalSeeds_.push_back(range_);
}

}  // namespace vorlan
