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
#include <vector>

#include "presolve/AtGraph.h"
#include "presolve/PNode.h"

namespace vorlan {

class FailabilityContext;

// The budget of one failability refinement, built on the stack for the run
// and handed to the engines. Used credit only grows; an engine with no
// credit left answers "may fail". The if-engine charges each node it
// visits its operand and coefficient count plus 1.
struct FailabilityInferenceContext {
  FailabilityContext* inference = nullptr;  // not owned; its listeners hear an incomplete answer
  std::int64_t ifCreditUsed = 0;
  std::int64_t ifCredit = 0;
  std::int64_t atCreditUsed = 0;
  std::int64_t atCredit = 0;
  std::uint32_t maxSubIfs = 0;  // nested `if` nodes the if-engine may explore
  // The relations that hold for the arguments of the function bodies being
  // evaluated, innermost last; the at-engine replays them before a check.
  // Only the inequality list of a frame is filled.
  std::vector<AtGraph::ConstraintList> atFrames;

  bool hasIfCredit() const noexcept { return ifCreditUsed < ifCredit; }
  bool hasAtCredit() const noexcept { return atCreditUsed < atCredit; }
};

// Tells every failability listener of `inference` that an engine gave up
// before deciding.
void notifyInferenceIncomplete(FailabilityContext& inference);

// Decides for `if` nodes: assumes the condition true (false), propagates
// that down the condition and re-infers up the then (else) branch, all
// undone afterwards (presolve/bounds/IfFailableEngine.h). A null context
// means no credit: every question then answers "may fail".
class IfFailableEngine {
public:
  // Whether the `if` node `node` can fail; canFailIf(&context, node).
  static bool isFailable(FailabilityInferenceContext& context, PNode node);
  // Whether `node` may fail: true for anything but a three-operand `if`,
  // with no if credit left or a condition that may fail. A condition
  // fixed to [1, 1] ([0, 0]) gives the then (else) branch's flag at no
  // cost; otherwise both branches are checked, the else branch only once
  // the then branch is proven safe. Leaves no trace on the graph.
  static bool canFailIf(FailabilityInferenceContext* context, PNode node);
  // Whether the branch that condition value v (1: then, 0: else) selects
  // may fail once the condition is assumed to be v.
  static bool branchMayFail(FailabilityInferenceContext* context, PNode node, double v);
  // Charges `node` to the if credit: its operand and coefficient count
  // plus 1 (a collection_family: operands times its domain size, plus 1).
  // False when there is no credit left, before or after; exhausting it
  // here tells the listeners.
  static bool consumeCredit(FailabilityInferenceContext* context, PNode node);
  // Whether the failable `if` nodes nested below `node` stay within the
  // context's maxSubIfs, counting every list member met.
  static bool withinNestingLimit(FailabilityInferenceContext* context, PNode node);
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
