/*
 * Solves the factored model as a continuous nonlinear program and, when the resulting point is
 * refused, solves the DFF itself from that point. run picks the tick limit, solves, and reports
 * through notifyFactoredSolution; a nonzero violation count leads to polishOnDff, which reads the
 * point left in solution. The flag polished links the two stages, because it decides which kind of
 * point reportsFactoredSolution announces.
 */
#include "nonlinear/minlp/heuristics/FactoredNlp.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/relations/AbsRelation.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/factored/relations/MinMaxRelation.h"
#include "nonlinear/factored/relations/PiecewiseRelation.h"
#include "nonlinear/factored/model/ViolationStatistics.h"
#include "nonlinear/ipm/IpmParams.h"
#include "nonlinear/minlp/DffSolution.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/models/IpmDffModel.h"
#include "nonlinear/models/IpmPrimalModel.h"
#include "nonlinear/solvers/NLPIpmSolver.h"
#include "nonlinear/solvers/SolverCallbacks.h"

namespace vorlan {

FactoredNlp::FactoredNlp(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                         MinlpStatistics& statistics, SolutionHandler* solutionHandler)
    : PrimalHeuristic(dffSolution, model, random, statistics), handler(solutionHandler) {
  name = "FactoredNlp";
}

bool FactoredNlp::isEnabled() {
  if (!parameters->minlpFactoredNlp || dff->nbConstraints <= 1) return false;
  const FactoredDomain& domain = model->domain;
  // One integer variable is enough to disable the heuristic, since the solve below has no step
  // that restores integrality.
  for (std::uint64_t v = 0; v < domain.nbVariables(); ++v) {
    if (domain.integer[v]) return false;
  }
  return model->minRelations.empty() && model->maxRelations.empty() && model->absRelations.empty() &&
         model->piecewiseRelations.empty();
}

double* FactoredNlp::bestValueStatistic() { return &statistics->primal.factoredNlp; }

// The bounds are exclusive: 49,999 nonzeros give 10,000 ticks and 50,000 give 5,000. An explicit
// parameter is returned before the size is looked at, so it also permits a solve at 500,000
// nonzeros or more.
std::optional<std::int64_t> FactoredNlp::tickLimit(std::uint64_t nonzeros, std::int64_t parameter) noexcept {
  if (parameter != -1) return parameter;
  if (nonzeros < 10000) return std::numeric_limits<std::int64_t>::max();
  if (nonzeros < 50000) return 10000;
  if (nonzeros < 100000) return 5000;
  if (nonzeros < kMaxNonzeros) return 1000;
  return std::nullopt;
}

bool FactoredNlp::run() {
  ScopedTimer timer(statistics->time.factorednlp);
  // Cleared before the first early return, so that a failed run does not keep the answer of an
  // earlier polish.
  polished = false;
  const std::optional<std::int64_t> limit = tickLimit(model->size, parameters->minlpFactoredNlpNbMaxTicks);
  if (!limit) return false;
  IpmPrimalModel ipmModel(*parameters, *model);
  IpmParams settings(ipmModel, *parameters, 0);
  settings.method = ipmModel.isConvex() ? kIpmBarrierSubproblemsConvex : kIpmBarrierSubproblemsNonConvex;
  NLPIpmSolver ipm(&ipmModel, settings);
  ipm.setVerbosity(parameters->solverVerbosity);
  std::uint64_t equalities = 0;
  model->countEqualityRows(equalities);
  solution = SolverSolution(static_cast<std::int32_t>(model->nbVariables), static_cast<std::int32_t>(equalities),
                            ipmModel.nbInequalities(), SolverSolutionFlags{true, false});
  SolverRunStatistics runStatistics;
  {
    SolverTickLimitCallback ticksLimit(&ipm, model, *limit);
    SolverLoggingCallback logging(&ipm, model);
    ipm.solve(solution, &runStatistics);
  }
  // The count is clamped at zero before the cast, as a negative value would wrap to a huge
  // unsigned number.
  iters += static_cast<std::uint64_t>(std::max<std::int64_t>(0, runStatistics.iterations));
  // With a nonzero feasAcceptLevel a point that is not proven optimal still goes on to the checks
  // below.
  if (solution.status != kSolverStatusOptimal && parameters->feasAcceptLevel == 0) return false;
  // A stopped search takes no point from the interrupted solve.
  if (model->checkStop() || solution.values.size() != model->nbVariables) return false;
  double objective = 0.0;
  ViolationStatistics violationStatistics;
  // Starts at the maximum, so the point counts as accepted only when a callback writes zero. A run
  // without callbacks therefore counts as refused.
  std::uint64_t violations = std::numeric_limits<std::uint64_t>::max();
  notifyFactoredSolution(solution.values, &objective, &violationStatistics, nullptr, &violations);
  if (violations == 0) return true;
  return polishOnDff();
}

// Needs the point of run in solution. The size test after the mapping guards the start values,
// which must match the variables of the DFF's interior-point model one for one. This solve gets
// the stopping callback instead of the tick limit of the first one.
bool FactoredNlp::polishOnDff() {
  if (handler == nullptr || dff->nbObjectives != 1 || model->checkStop()) return false;
  const std::vector<double> start = handler->mapToDffVariables(solution.values);
  DffSolution point(*dff);
  const DffModelContext context{[this] { return model->checkStop(); }};
  std::unique_ptr<IpmDffModel> ipmModel = makeIpmDffModel(point, *parameters, 1, context);
  if (!ipmModel || model->checkStop() || start.size() != static_cast<std::size_t>(ipmModel->nbVariables())) {
    return false;
  }
  NLPIpmSolver ipm(ipmModel.get(), IpmParams(*ipmModel, *parameters, 0));
  ipm.setVerbosity(parameters->solverVerbosity);
  SolverSolution result(ipmModel->nbVariables(), ipmModel->nbEqualities(), ipmModel->nbInequalities(),
                        SolverSolutionFlags{true, false});
  result.values = start;
  SolverRunStatistics runStatistics;
  {
    SolverStoppingCallback stopping(&ipm, model);
    SolverLoggingCallback logging(&ipm, model);
    ipm.solveFrom(result, &runStatistics, 0);
  }
  iters += static_cast<std::uint64_t>(std::max<std::int64_t>(0, runStatistics.iterations));
  if (result.status != kSolverStatusOptimal && parameters->feasAcceptLevel == 0) return false;
  if (model->checkStop() || result.values.size() != dff->nbVariables) return false;
  std::uint64_t violations = std::numeric_limits<std::uint64_t>::max();
  notifyDffSolution(result.values, &value, &violations);
  if (violations != 0) {
    // The notification was given value to write to, so a refused point must not leave a finite
    // number there: the runner's outcome line reads a finite value as success.
    value = std::numeric_limits<double>::infinity();
    return false;
  }
  // Set only after acceptance; from here on reportsFactoredSolution returns false.
  polished = true;
  return true;
}

}  // namespace vorlan
