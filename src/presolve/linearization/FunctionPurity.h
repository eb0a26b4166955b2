// Whether a one-argument lambda is pure: its body depends on nothing but
// its own argument and constant data, so that it can be evaluated once per
// element instead of being copied.
//
// The analysis walks the body breadth-first from its result through the
// operands (presolve/functions/FunctionBody.h). The lambda is impure when
// the walk meets a decision (boolean, integer, float, list, set or
// interval), the argument of another lambda, or an `at` node whose array is
// itself impure: its sub-graph holds a decision or a lambda argument. The
// verdict on each array is kept in the context, so that every array is
// walked once however many lambdas read it.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "presolve/PNode.h"
#include "presolve/functions/FunctionBody.h"

namespace vorlan {

class PDag;

// What the analyses of one pass share. It stores node indices: it is valid
// only while the graph keeps its nodes where they are (no compaction).
class FunctionPurityContext {
public:
  // The graph is not owned and outlives the context.
  explicit FunctionPurityContext(PDag& dag) : dag_(&dag), arrays_(dag) {}

  PDag& dag() const noexcept { return *dag_; }
  // Whether the sub-graph of `array` (an array node read by an `at`) holds
  // no decision and no lambda argument; walked on first use, then cached.
  bool isPureArray(PNode array);
  // The sub-graphs of the arrays, shared by the body walks of the pass.
  ArraySubDagCache& arrays() noexcept { return arrays_; }

private:
  PDag* dag_;
  ArraySubDagCache arrays_;
  std::unordered_map<std::uint32_t, bool> pureArrays_;
};

// The result of the analysis of one lambda.
struct FunctionPurity {
  bool pure = false;
  // The evaluation plan: the body's nodes, result first and the argument
  // last, each before its operands; the arrays read by `at` nodes.
  FunctionBody body;
};

// Analyses `function`, a function node whose operand 0 is its argument
// (fun_arg or array_fun_arg) and operand 1 its body's result. Reads the
// graph only.
FunctionPurity analyzeFunctionPurity(FunctionPurityContext& context, PNode function);

}  // namespace vorlan
