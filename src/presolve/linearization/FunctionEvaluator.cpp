/*
 * Computes a lambda's value by filling one slot per plan entry, from the argument back to the
 * result.
 */
#include "presolve/linearization/FunctionEvaluator.h"

#include "presolve/functions/FunctionBodyValues.h"

namespace vorlan {

FunctionEvaluator::FunctionEvaluator(const FunctionPurity& analysis)
    : plan_(std::make_unique<FunctionBody>(analysis.body)), values_(std::make_unique<FunctionBodyValues>(*plan_)) {
  // The slot of every plan entry is fixed: set once, reused for every x.
  for (std::uint64_t i = 0; i < plan_->order.size(); ++i) values_->slots[plan_->order[i].index] = i;
}

// Defaulted here and not in the header, where FunctionBodyValues is only declared and a unique_ptr
// to it could not be destroyed.
FunctionEvaluator::~FunctionEvaluator() = default;
FunctionEvaluator::FunctionEvaluator(FunctionEvaluator&&) noexcept = default;
FunctionEvaluator& FunctionEvaluator::operator=(FunctionEvaluator&&) noexcept = default;

double FunctionEvaluator::evaluate(double x) {
  const std::vector<PNode>& order = plan_->order;
  // Each call overwrites the slots from the last entry down, so operands are refreshed for the new
  // x before they are read.
  for (std::size_t i = order.size(); i-- > 0;) values_->values[i] = values_->evaluateNode(order[i], x);
  return values_->values[0];
}

}  // namespace vorlan
