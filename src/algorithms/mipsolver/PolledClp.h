// CBC's LP solver for one run. CBC clones it for its threads, heuristics
// and sub-searches, and the clones are of this class too. A solve or a
// re-solve asked once the run winds down returns at once, its LP marked
// abandoned (CLP's status 4), and CBC treats it as a node it could not
// solve. Such a call would otherwise run CLP's set-up (its presolve, the
// scaling, the first factorization and the crash), which polls nothing and
// on a large model takes most of a second under load, before the event
// handler's first poll. Nothing CBC concludes after the stop is trusted
// (see recordMipResult).
//
// An abandoned solve still leaves a basis of the model's shape. CGL's
// postsolve, which a heuristic's mini branch-and-bound runs on a model it
// has just loaded, reads the statuses of the basis its solve made without
// asking whether the solve succeeded; a model never solved has no basis
// at all, and the read ran off a null array.
#pragma once

#include <OsiClpSolverInterface.hpp>

namespace vorlan::mipsolver {

struct RunContext;

class PolledClp final : public OsiClpSolverInterface {
public:
  PolledClp(const OsiClpSolverInterface& lp, RunContext& context) : OsiClpSolverInterface(lp), context_(&context) {}
  explicit PolledClp(RunContext& context) : context_(&context) {}
  PolledClp(const PolledClp& other) = default;
  PolledClp& operator=(const PolledClp&) = delete;

  OsiSolverInterface* clone(bool copyData = true) const override;
  void initialSolve() override;
  void resolve() override;

private:
  bool abandonedByStop();
  // Gives the solver the slack basis unless its basis has the model's
  // shape.
  void keepShapedBasis();

  RunContext* context_;
};

}  // namespace vorlan::mipsolver
