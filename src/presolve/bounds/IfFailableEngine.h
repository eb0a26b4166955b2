// One branch check of the if-failability engine.
//
// An `if` evaluates only the branch its condition selects, so it can fail
// only when that branch can. The local rule cannot see this unless the
// condition is fixed; the check makes it so tentatively: it assumes the
// condition's value, pushes the assumption down through the condition's
// sub-DAG, then re-infers bounds and failability up through the branch's
// sub-DAG and reads the branch's flag. Every node either walk may touch
// is saved first and restored last, so only the credit record keeps a
// trace.
#pragma once

#include "presolve/Interval.h"
#include "presolve/PNode.h"
#include "presolve/graph/PNodeTrail.h"
#include "presolve/graph/PSubDagRanker.h"

namespace vorlan {

class PDag;
struct FailabilityInferenceContext;

class IfBranchCheck {
public:
  // Ranks the condition's sub-DAG, then the branch's (v 1: then, v 0:
  // else), constants left out. `credit` may be null (no credit).
  IfBranchCheck(PNode ifNode, double v, FailabilityInferenceContext* credit);
  IfBranchCheck(const IfBranchCheck&) = delete;
  IfBranchCheck& operator=(const IfBranchCheck&) = delete;

  // Whether the branch may still fail under the assumption; the graph is
  // restored before returning. Rounds toward -inf while it works.
  bool evaluate();
  // The bottom-up pass over the branch; false when the credit ran out
  // before it finished.
  bool reevaluateBranch();

private:
  PNode condition_;
  PNode branch_;
  DoubleInterval assumed_;
  PDag& dag_;
  FailabilityInferenceContext* credit_;
  PNodeTrail trail_;
  PTopDownSubDagRanker conditionRanker_;
  PTopDownSubDagRanker branchRanker_;
};

}  // namespace vorlan
