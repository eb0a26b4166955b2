// Runs one solve method inside the engine, for the method tests: the
// engine supplies the parameters, the log switch, the main loop and the
// termination tests; the method is built by the test.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "nonlinear/NlpParameters.h"
#include "nonlinear/hooks/StopCallback.h"
#include "nonlinear/hooks/Traceable.h"
#include "nonlinear/ipm/Ipm.h"
#include "nonlinear/ipm/IpmHessian.h"
#include "nonlinear/ipm/IpmIterateOperations.h"
#include "nonlinear/ipm/IpmPresolvedModel.h"
#include "nonlinear/ipm/IpmSolveMethod.h"
#include "nonlinear/oracles/RandomQp.h"
#include "nonlinear/ipm/TraceLines.h"

namespace vorlan {
namespace solve_method_driver {

using trace_lines::Lines;

// An engine to own a method: parameters of the given method code.
struct Owner {
  Owner(std::int32_t method, const NlpParameters& parameters, std::int32_t traceLevel = 0)
      : params(method, parameters, 0), lines(&engine) {
    engine.setParams(&params);
    engine.setTraceLevel(traceLevel);
  }
  IpmParams params;
  Ipm engine;
  Lines lines;
};

// A cold-start run of the method by its owner's main loop.
inline IpmResult runColdStart(Owner& owner, IpmSolveMethod& method, const IpmPresolvedModel& model) {
  StopCallback<Ipm> engineStop(&method, &owner.engine);
  IpmStatistics statistics;
  return owner.engine.runExactHessian(model, method, statistics, method.initialGuess(model), true);
}

inline IpmPresolvedQPModel modelOf(const random_qp::RandomQp& qp) {
  return IpmPresolvedQPModel(qp.q, qp.c, qp.constant, qp.a, qp.b, qp.equalities, qp.inequalities, qp.lower, qp.upper);
}

inline const char* statusName(IpmStatus status) {
  switch (status) {
    case IpmStatus::IpmOptimal: return "optimal";
    case IpmStatus::IpmFeasible: return "feasible";
    case IpmStatus::IpmInconsistent: return "inconsistent";
    case IpmStatus::IpmNoSolution: return "no solution";
  }
  return "?";
}

// Empty when the run is optimal with the oracle's objective within 1e-6
// relative to max(1, |f*|) and the rows and bounds held to 1e-6; else what
// differs.
inline std::string disagreement(const random_qp::RandomQp& qp, const IpmResult& result,
                                const random_qp::QpOracleResult& oracle) {
  std::ostringstream out;
  if (oracle.status != random_qp::QpOracleStatus::Optimal) {
    out << "the oracle did not solve " << qp.label << ": " << oracle.detail;
    return out.str();
  }
  if (result.status != IpmStatus::IpmOptimal || !result.solution) {
    out << qp.label << ": status " << statusName(result.status) << " after " << result.iterations << " iterations";
    return out.str();
  }
  const double f = qp.objective(result.solution->x.values());
  const double gap = std::fabs(f - oracle.objective) / std::max(1.0, std::fabs(oracle.objective));
  const double violation = qp.maxViolation(result.solution->x.values());
  if (gap > 1e-6 || violation > 1e-6) {
    out.precision(17);
    out << qp.label << ": objective " << f << " vs the oracle's " << oracle.objective << " (relative " << gap
        << "), violation " << violation << ", " << result.iterations << " iterations";
  }
  return out.str();
}

// One iterate of the method from its default initial point, with the
// model's exact Hessian in H; the evaluation status at the start point is
// kept, and no step is made when that evaluation fails.
struct FirstStep {
  IpmIterate start;
  std::int32_t evaluateStatus = 0;
  IpmStepResult result;
};

inline FirstStep stepFromDefaultPoint(IpmSolveMethod& method, const IpmPresolvedModel& model, IpmHessianMatrix& H) {
  FirstStep step;
  SparseTripletMatrix J;
  IpmStatistics statistics;
  model.lagrangianHessian(model.makeDecisions(), model.makeMultipliers(), H.entries(), statistics);
  model.constraintJacobian(model.makeDecisions(), J, statistics);
  step.start = method.defaultInitialPoint(model, statistics, method.initialGuess(model), H, J);
  const IpmIterate& start = step.start;
  method.attach(start, H);
  IpmMultipliersVector c = model.makeMultipliers();
  IpmDecisionsVector g = model.makeDecisions();
  double f = 0.0;
  step.evaluateStatus = model.evaluate(start.x, start.s, start.y, &f, c, g, nullptr, nullptr, statistics);
  if (step.evaluateStatus != 0) return step;
  const IpmDecisionsVector r = lagrangianGradient(g, J, start.y, model.lowerIndices(), model.upperIndices());
  IpmRegularization regularization;
  step.result = method.iterate(model, H, J, f, g, start.x, start.s, start.y, r, c, 0.0, regularization, statistics);
  return step;
}

}  // namespace solve_method_driver
}  // namespace vorlan
