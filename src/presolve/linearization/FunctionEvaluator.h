// Evaluation of a pure lambda at one argument value at a time, as doubles.
//
// The plan of the purity analysis lists the body's nodes with every node
// before its operands, so evaluating it from the last entry (the argument)
// to the first (the result) finds each operand's value already computed.
// Arithmetic, logical and comparison kinds and `at` over constant arrays
// are evaluated; any other node, and a node reading an undefined operand,
// gives NaN, and so does a lambda that is not pure (its decisions have no
// value here).
#pragma once

#include <memory>

#include "presolve/linearization/FunctionPurity.h"

namespace vorlan {

struct FunctionBodyValues;

class FunctionEvaluator {
public:
  // Copies the plan of `analysis`; the graph must keep the plan's nodes
  // unchanged while the evaluator is used.
  explicit FunctionEvaluator(const FunctionPurity& analysis);
  ~FunctionEvaluator();
  FunctionEvaluator(FunctionEvaluator&&) noexcept;
  FunctionEvaluator& operator=(FunctionEvaluator&&) noexcept;

  // The body's value for the argument value x; NaN when it is undefined or
  // cannot be computed.
  double evaluate(double x);

private:
  // Owned on the heap: the value slots refer to the plan, which must not
  // move when the evaluator does.
  std::unique_ptr<FunctionBody> plan_;
  std::unique_ptr<FunctionBodyValues> values_;
};

}  // namespace vorlan
