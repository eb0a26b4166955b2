// What-if evaluation of a lambda body on the graph itself.
//
// The evaluator narrows the argument nodes of one `function` node to given
// ranges, recomputes bounds, domains and failability of every node that
// depends on them, level by level up to the body's result, reads the
// result and puts every touched node back. The nodes are saved once, when
// the evaluator is built; each evaluate() restores them before returning.
#pragma once

#include <vector>

#include "presolve/PNode.h"
#include "presolve/graph/PNodeTrail.h"
#include "presolve/graph/PSubDagRanker.h"

namespace vorlan {

class PDag;
struct FailabilityInferenceContext;

// The values one argument may take; lo <= hi fails for an empty range.
struct ArgumentRange {
  double lo;
  double hi;
  bool failable;
};

// The body's result under given argument ranges: [1, -1] when empty.
struct BodyRange {
  double lo;
  double hi;
  bool failable;
};

class FunctionBodyEvaluator {
public:
  // Ranks everything between the arguments of `function` and its body's
  // result (the function node itself excluded) and saves it.
  explicit FunctionBodyEvaluator(PNode function);
  FunctionBodyEvaluator(const FunctionBodyEvaluator&) = delete;
  FunctionBodyEvaluator& operator=(const FunctionBodyEvaluator&) = delete;

  // Narrows argument j to ranges[j]: rounded inward to integers unless the
  // argument is double, intersected with its bounds; a range that is not
  // failable clears the argument's failable flag (one that is never sets
  // it). Leaves the graph modified.
  void setArguments(const std::vector<ArgumentRange>& ranges);
  // One recomputation of every ranked node in level order: bounds, domain,
  // local failability, then the engines of `credit` (null: the engine
  // steps answer "may fail"). Failable flags are only ever cleared. Leaves
  // the graph modified.
  void propagate(FailabilityInferenceContext* credit);
  // setArguments, propagate, read the body's result, restore every saved
  // node.
  BodyRange evaluate(const std::vector<ArgumentRange>& ranges, FailabilityInferenceContext* credit);

  PNode function() const noexcept { return function_; }
  const PBottomUpSubDagRanker& ranker() const noexcept { return ranker_; }

private:
  PNode function_;
  PDag* dag_;
  PBottomUpSubDagRanker ranker_;
  PNodeTrail trail_;  // declared after the ranker: released first
};

}  // namespace vorlan
