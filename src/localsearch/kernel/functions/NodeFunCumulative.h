// fun_state and fun_cumulative: conjunctions over a range whose function
// the preprocessing recognised as a state constraint on intervals or as a
// cumulative level compared with a bound at every time. The node computes
// the conjunction from the recognised structure instead of calling the
// function (child #1) at every element of the range (child #0).
//
// Both keep an AndCumulator pair (NodeFunNary<long long, AndCumulator>):
// falseCount counts the conflicting elements (fun_state) or the failed
// checks (fun_cumulative), undefinedCount the undefined inputs met. The
// value is NaN when undefinedCount > 0, else 1 when falseCount is 0, else
// 0. A node that must hold (minBound 1) is violated by falseCount +
// undefinedCount (conflictCountViolation).
#pragma once

#include <cstdint>
#include <vector>

#include "localsearch/kernel/functions/NodeFunNary.h"
#include "localsearch/kernel/functions/SubDagFunction.h"

namespace vorlan {

// The integer violation of a fun_state or fun_cumulative node of value x
// and counts c: NaN counts 1 unless the node may be undefined; bounds
// [1, hi] with hi not 0 give falseCount + undefinedCount, other bounds
// with hi not 0 give 0; hi 0 gives 1 when x is 1.
double conflictCountViolation(const KernelDag& kernel, NodeIndex node, double x, const AndCumulator& c) noexcept;

// What fun_state and fun_cumulative share: the violation of their counts,
// whether their last evaluation was incremental, and a compiled step that reads the range, the function, then every other
// child, and writes the node's value.
class NodeFunConflictCount : public NodeFunNary<long long, AndCumulator> {
public:
  // conflictCountViolation on the committed (tentative) value and counts.
  double intViolation(const Dag& dag, NodeIndex node) const override;
  double intTentativeViolation(const Dag& dag, NodeIndex node) const override;

  // How the last evaluate went.
  bool lastWasIncremental() const noexcept { return lastIncremental_; }

protected:
  static void registerConflictStep(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler,
                                   SubDagStepCallback step);

  bool lastIncremental_ = false;
};

// fun_cumulative. Children: #0 the range of times (an interval), #1 the
// function, #2 the bound when the descriptor says so (boundFromChild),
// #3 on the cumul nodes. With the descriptor's initial level, relation
// (one of the kinds eq, geq, gt, leq, lt, neq) and bound profile:
// the level at time t is initialLevel plus the changes of every cumul
// event at or before t; at every time from the range's start where the
// level or the bound can change (the cumuls' event times, the range's
// last time and the starts of the profile's runs) the check "level
// relation bound" must hold. A relation outside the six fails every check.
// Times at or after the profile's end, an undefined range or cumul, and a
// NaN change or bound make the value NaN; an empty range gives 1.
//
// A move is evaluated from the committed state when the committed value
// is 1 and both range values are defined and not empty (and the bound
// child did not change): only the events up to the latest time that the
// move can have changed (the cumuls' closing times, the range's moved
// ends) are checked.
class NodeFunCumulative final : public NodeFunConflictCount {
public:
  struct LevelEvent {
    double time;
    double change;
  };

  // KernelError: "Node <d> must have at least 3 children.", "Child #0 of
  // <d> must have an interval domain.", "Child #1 of <d> must be an
  // integer function.", "Child #2 of <d> must have integer type.",
  // "Child #<j> of <d> must be a cumul.".
  void checkChildren(const Dag& dag, NodeIndex node) const override;
  void evaluate(Dag& dag, NodeIndex node) override;
  void init(Dag& dag, NodeIndex node) override;
  double computeTValue(Dag& dag, NodeIndex node) override;
  void accept(NodeVisitor& visitor, NodeIndex node) override;
  // One step: the range, the function, the bound and the cumuls, then the
  // node's value (registerConflictStep).
  void registerInSubDag(const KernelDag& kernel, NodeIndex node, SubDagFunctionCompiler& compiler) override;

private:
  std::vector<LevelEvent> events_;
};

}  // namespace vorlan
