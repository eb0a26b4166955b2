// The primal-dual interior-point engine.
//
// One run solves one IpmPresolvedModel: minimise f(x) subject to the
// equality rows, the inequality rows h(x) <= 0 and the variable bounds,
// from a cold start (solve: the solve method computes the starting point)
// or a warm start (solveFrom). Each iteration evaluates the model, measures
// progress (stationarity, infeasibility, complementarity, gap to the best
// dual bound), tests infeasibility and optimality, polls for a stop and
// hands the step to the solve method, which owns the KKT system of the
// run's Hessian: the exact sparse one, or the compact L-BFGS approximation
// when the record forces quasi-Newton. Every run ends in exactly one
// finishing operation; numerical failures and stops are reported in the
// result, never thrown. The dual bound and the infeasibility certificate
// come from the model the presolved model was built from (its source
// model), at the postsolved point; without one there is neither.
//
// The owner constructs the engine, sets the parameter record and the trace
// level, registers its trace and stop callbacks and calls solve or
// solveFrom. While the trace level is 0 the engine writes and formats
// nothing: the header, one line per iteration in two pieces, the
// statistics block and a status line are built only while the log is on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "nonlinear/hooks/Stoppable.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/ipm/IpmStepResult.h"
#include "nonlinear/ipm/IpmVector.h"

namespace vorlan {

class IpmAbstractHessian;
class IpmCompactLBFGS;
class IpmPresolvedModel;
class IpmSolveMethod;
struct SparseTripletMatrix;

class Ipm : public Stoppable, public Traceable {
public:
  Ipm() = default;
  ~Ipm() override;

  // The run's parameters; not owned, kept alive by the owner for the run.
  const IpmParams* params() const noexcept { return params_; }
  void setParams(const IpmParams* params) noexcept { params_ = params; }
  bool logOn() const noexcept { return traceLevel() != 0; }

  // Cold start. std::logic_error without a parameter record.
  IpmResult solve(const IpmPresolvedModel& model);
  // Warm start from an iterate in the model's space; variables on or
  // outside their bounds are moved to the point nearest 0 in the box shrunk
  // by min(0.2 (u - l), 1). std::logic_error without a parameter record.
  IpmResult solveFrom(const IpmPresolvedModel& model, const IpmIterate& start);

  // The solve method of the record's method code: 0 the predictor-
  // corrector, 1 and 2 barrier subproblems with accurate solves or without,
  // 3 infeasible path following, 4 the trust-region method, 5 the hybrid
  // line-search/trust-region method; none for any other code, and a run
  // without a method ends as failed with no solution.
  std::unique_ptr<IpmSolveMethod> createSolveMethod();

  // The main loop with the exact Hessian.
  IpmResult runExactHessian(const IpmPresolvedModel& model, IpmSolveMethod& method, IpmStatistics& statistics,
                            const IpmIterate& start, bool coldStart);
  // The main loop with the compact L-BFGS approximation: no Hessian is
  // evaluated; the pair of each taken step updates the approximation.
  IpmResult runQuasiNewton(const IpmPresolvedModel& model, IpmSolveMethod& method, IpmStatistics& statistics,
                           const IpmIterate& start, bool coldStart);

  // Stationarity, infeasibility (the best point follows its least value),
  // complementarity, the best dual bound (computed only once the
  // infeasibility is below ten times the feasibility tolerance) and the gap
  // of the objective to it.
  void updateProgress(IpmProgress& progress, IpmIterate& best, const IpmPresolvedModel& model,
                      const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y,
                      const IpmDecisionsVector& r, const IpmMultipliersVector& c, double objective) const;
  // The source model's dual bound at the postsolved (x, y); -inf without a
  // source model.
  double dualBound(const IpmPresolvedModel& model, const IpmDecisionsVector& x, const IpmMultipliersVector& y) const;

  // The log; each does nothing while the trace level is 0.
  // The run header: sizes, nonzeros, Jacobian densities, convexity and the
  // column titles, six texts.
  void logHeader(const IpmPresolvedModel& model, const IpmAbstractHessian& H, const SparseTripletMatrix& J,
                 const IpmSolveMethod& method);
  // The two pieces of an iteration line, without line break.
  void logIterationStart(const IpmProgress& progress, double objective);
  void logIterationEnd(double residual, const IpmSolveMethod& method);
  // The statistics block.
  void logStatistics(const IpmStatistics& statistics);

  // Adopts the step's point and keeps the complementarity pairs away from
  // zero; mu is the mean complementarity before the step.
  void applyStep(IpmDecisionsVector& x, IpmSlacksVector& s, IpmMultipliersVector& y, const IpmStepResult& step,
                 bool& pushDone, double mu) const;

  // The infeasibility certificate test: the source model's infeasibility
  // bound m at the postsolved (x, y) passes when m >= (max(infeasibility,
  // 1) + stationarity) * infeasibilityFactor; without a source model it
  // never passes.
  bool detectInfeasibility(const IpmPresolvedModel& model, const IpmDecisionsVector& x, const IpmMultipliersVector& y,
                           double stationarity, double infeasibility) const;

private:
  // The finishing operations read the state of the current run.
  IpmResult finishOptimal(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y);
  IpmResult finishStopped();
  IpmResult finishFailed(const std::string& message);
  IpmResult finishInconsistent(const IpmDecisionsVector& x, const IpmSlacksVector& s, const IpmMultipliersVector& y);
  // Status 1 with the best point when its infeasibility is below the
  // feasibility tolerance, else 3 without solution; bound the best one.
  IpmResult bestPointResult() const;
  void traceStatusLine(const std::string& line);
  IpmResult run(const IpmPresolvedModel& model, const IpmIterate* warmStart);
  // Both main loops; quasiNewton is the approximation of the quasi-Newton
  // loop (and H), null for the exact loop.
  IpmResult mainLoop(const IpmPresolvedModel& model, IpmSolveMethod& method, IpmStatistics& statistics,
                     const IpmIterate& start, bool coldStart, IpmAbstractHessian& H, IpmCompactLBFGS* quasiNewton);
  // Ends the current iteration line.
  void endLogLine();

  const IpmParams* params_ = nullptr;

  // State of the current run.
  const IpmPresolvedModel* model_ = nullptr;
  IpmStatistics* statistics_ = nullptr;
  IpmProgress progress_;
  IpmIterate best_;
};

}  // namespace vorlan
