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
  // After a first solve (the root's, a heuristic's copy's) that ended
  // optimal: re-solves at a smaller dual
  // tolerance while the reduced costs CLP took for zero, times the ranges
  // their columns could still move over, could move the objective by more
  // than a hair of it. Unscaled (a lowered integrality tolerance), the
  // tolerance holds each cost in its column's own units: in max(iif(b0 &&
  // b1, -759250124 b2, b3), 0), the choice row of the max passed its
  // selector's price to the iif's value, a column of range 7.6e8, through
  // the big-M as 1.3e-9, and the root LP ended at -1.3e-9 with the value at
  // its bound, the optimum -1 a unit away; the solve ended OPTIMAL at 0,
  // the optimum 1. At a tolerance under that cost the simplex goes on to
  // the optimum. A slop the floor of the tolerance leaves marks the run's
  // bounds unsettled (RunContext::boundsUnsettled).
  void settleDualSlop();
  // After any solve that ended optimal: a column or row left nonbasic with
  // a cost past the dual tolerance that still has room to improve the
  // objective means CLP stopped short (a pivot it refused as too small).
  // Such a solve, and an unscaled one that ended infeasible, is repeated
  // scaled; its answer stands where it meets the unscaled solve's
  // tolerances in the model's units, else the LP is solved unscaled again
  // from its basis, and one still short, or infeasible where the scaled
  // solve was not, marks the run's bounds unsettled.
  void settleStalledOptimum();
  // After a solve that ended infeasible at a point that misses its rows
  // only by their rounding: the infeasibility stands where a ray read off
  // the basis proves it in any rounding; else the solve is answered
  // optimal where its duals prove the point's value a bound of the LP, the
  // node is left infeasible where they prove it past CBC's cutoff, and
  // otherwise the run's bounds are unsettled.
  void settleInfeasibilityByRounding();
  // Gives the solver the slack basis unless its basis has the model's
  // shape.
  void keepShapedBasis();

  // CBC checks a point it took for integral by fixing each integer column
  // at its rounding and solving the rest; the node the point came from is
  // then closed at the checked point's value, or dropped where the
  // rounding fails the rows. Where the rounding loses more than a hair of
  // the point's value, the point's own value (the node's relaxation) is
  // kept as a bound the run may not pass (RunContext::
  // roundingShortfallBound): in max min(-1.125e9 (x0 - x1), 1), through a
  // continuous column of 1.0477 (x0 - x1) and a row of 2^30 times it, the
  // root's relaxation took x1 2.00000000089 below x0 for integral with
  // the objective at 1, the rounding left 0, and the search ended
  // "optimal" at 0 with no node open.
  struct RoundingCheck {
    bool active = false;
    double objective = 0.0;  // c'x of the point checked
  };
  RoundingCheck roundingCheckOf() const;
  void settleRoundingCheck(const RoundingCheck& check);

  RunContext* context_;
  // The dual tolerance of the run's first solve.
  double openingDualTolerance_ = 0.0;
};

}  // namespace vorlan::mipsolver
