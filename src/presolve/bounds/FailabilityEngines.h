// The failability engines of the bound calculation: the budget one run of
// them spends, the engine that decides whether an `if` can fail and the one
// that decides whether an array access can read outside its array.
//
// Contract the callers rely on: an answer of "cannot fail" is a proof;
// whenever an engine cannot decide within its credit it answers "may fail",
// so an undecided question never clears a flag. The node-level questions
// (PNode::inferFailability, computeFailable, refreshFailability,
// updateFailableByKind) are declared with the node.
#pragma once

#include <cstdint>

#include "presolve/PNode.h"

namespace vorlan {

class AtGraph;
class FailabilityContext;

// The budget of one failability refinement, built on the stack for the run
// and handed to the engines. Used credit only grows; an engine with no
// credit left answers "may fail".
struct FailabilityInferenceContext {
  FailabilityContext* inference = nullptr;  // not owned; its listeners hear an incomplete answer
  std::int64_t ifCreditUsed = 0;
  std::int64_t ifCredit = 0;
  std::int64_t atCreditUsed = 0;
  std::int64_t atCredit = 0;
  std::uint32_t maxSubIfs = 0;  // nested `if` nodes the if-engine may explore

  bool hasIfCredit() const noexcept { return ifCreditUsed < ifCredit; }
  bool hasAtCredit() const noexcept { return atCreditUsed < atCredit; }
};

// Tells every failability listener of `inference` that an engine gave up
// before deciding.
void notifyInferenceIncomplete(FailabilityContext& inference);

// Decides for `if` nodes.
class IfFailableEngine {
public:
  // Whether the `if` node `node` can fail; true unless proven otherwise.
  // With if credit left, a condition that cannot fail and is fixed to
  // [1, 1] (to [0, 0]) gives the failable flag of the then (else) branch,
  // at the cost of one credit unit.
  static bool isFailable(FailabilityInferenceContext& context, PNode node);
};

// Decides for array accesses through the difference graph: a handle over
// the graph of one run and its budget (both not owned, both must outlive
// the handle).
class AtFailableEngine {
public:
  AtFailableEngine(AtGraph& atGraph, FailabilityInferenceContext& context) noexcept
      : atGraph_(&atGraph), context_(&context) {}

  // For a failable array access: clears its failable flag when the index
  // provably stays inside the array, notifying on change; leaves every
  // other node alone.
  void refineAt(PNode node);

private:
  AtGraph* atGraph_;
  FailabilityInferenceContext* context_;
};

}  // namespace vorlan
