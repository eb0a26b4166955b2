/*
 * Searches for a first feasible point by solving the DFF's constraints under a constant objective
 * in a nested MinlpSolver. run() builds that DFF, gives up if there is nothing to gain from it,
 * runs the solver and maps its incumbent back to the outer variables for notifyDffSolution.
 * SubMinlpCallback links the two searches: on the nested solver's ticks it looks at the outer
 * model's stop state and primal value, and it turns either into a stop request.
 */
#include "nonlinear/minlp/heuristics/ZeroObjectiveDff.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/NlpParameters.h"
#include "nonlinear/dff/DffStructure.h"
#include "nonlinear/dff/LightDFFCreator.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/search/BbSearch.h"
#include "nonlinear/minlp/configurations/ConfigurationStages.h"
#include "nonlinear/minlp/MinlpSolver.h"

namespace vorlan {

namespace zero_objective_dff {

// Creation without requirements: the feasibility DFF inherits whatever the
// DFF it comes from was allowed to hold.
constexpr int kCreateMode = 3;

// The smallest value the outer model's primal listeners know; +inf without
// any.
double outerPrimalValue(FactoredModel& model) {
  // A NaN from a callback fails the comparison below, so it cannot hide a finite value known to
  // another one.
  double best = std::numeric_limits<double>::infinity();
  for (FactoredModel::PrimalCallback* callback : model.primalCallbacks) {
    const double v = callback->bestPrimalValue();
    if (v < best) best = v;
  }
  return best;
}

}  // namespace zero_objective_dff

ZeroObjectiveDff::SubMinlpCallback::SubMinlpCallback(ZeroObjectiveDff& heuristic, MinlpSolver& solver)
    : heuristic_(&heuristic), solver_(&solver) {
  solver.addCallback(this);
}

// Calls through solver_, so the solver must outlive this object.
ZeroObjectiveDff::SubMinlpCallback::~SubMinlpCallback() { solver_->removeCallback(this); }

void ZeroObjectiveDff::SubMinlpCallback::onTick() {
  FactoredModel& outer = *heuristic_->model;
  // Asking the sources reaches the outer solver's stop state.
  if (outer.stopped() || outer.checkStop()) {
    // The request is made once; later ticks find it set and leave it alone.
    if (!solver_->externalStopRequested()) solver_->externalStop();
    return;
  }
  if (std::isfinite(zero_objective_dff::outerPrimalValue(outer)) && !solver_->externalStopRequested()) {
    solver_->externalStop();
  }
}

// Under a constant objective a later solution cannot be better than the first.
void ZeroObjectiveDff::SubMinlpCallback::onNewSolution() {
  if (!solver_->externalStopRequested()) solver_->externalStop();
}

void ZeroObjectiveDff::SubMinlpCallback::onTrace(const char* text) {
  FactoredModel& outer = *heuristic_->model;
  if (outer.traceLevel() >= kNestedTraceLevel) outer.trace(std::string("    ") + text);
}

ZeroObjectiveDff::ZeroObjectiveDff(DffSolution& dffSolution, FactoredModel& model, RandomGenerator& random,
                                   MinlpStatistics& statistics)
    : PrimalHeuristic(dffSolution, model, random, statistics) {
  name = "ZeroObjectiveDff";
}

bool ZeroObjectiveDff::isEnabled() { return parameters->minlpZeroObjDffLevel != 0; }

double* ZeroObjectiveDff::bestValueStatistic() { return &statistics->primal.zeroObjDff; }

bool feasibilityDffIsSimpler(const LightDff& dff, const LightDff& feasibility) {
  // Doubles keep the share exact enough for small counts. With 1000 nodes and 3000 links, a
  // feasibility DFF of 250 nodes and 500 links fails the node test (250 > 200) but passes the
  // joint one (750 <= 800).
  const double nodes = static_cast<double>(dff.nbNodes);
  const double links = static_cast<double>(dff.operands.size());
  const double feasibilityNodes = static_cast<double>(feasibility.nbNodes);
  const double feasibilityLinks = static_cast<double>(feasibility.operands.size());
  if (feasibilityNodes <= ZeroObjectiveDff::kSimplerShare * nodes) return true;
  if (feasibilityNodes + feasibilityLinks <= ZeroObjectiveDff::kSimplerShare * (nodes + links)) return true;
  if (!isPiecewiseLinearModel(dff) && isPiecewiseLinearModel(feasibility)) return true;
  return isLinearModel(feasibility) && !isLinearModel(dff);
}

std::unique_ptr<LightDff> makeFeasibilityDff(const LightDff& dff) {
  LightDFFCreator creator(dff, dff.constraints);
  const NodeHandle zero = creator.addNode(DffNodeType::Cte, 0.0, 0.0, false, 0, false, false);
  creator.addCoef(0.0);
  // Both lists are emptied together, as they run in parallel, so that the constant added next is
  // the sole objective.
  creator.objectives.clear();
  creator.minimizeObjective.clear();
  creator.addObjective(zero.index, true);
  return creator.create(zero_objective_dff::kCreateMode, 0);
}

bool ZeroObjectiveDff::run() {
  if (dff->nbObjectives == 0) return false;
  // With a constant objective the nested solve would face the same problem as the outer one. The
  // count is tested first because objectives[0] needs an entry.
  if (static_cast<DffNodeType>(dff->types[dff->objectives[0]]) == DffNodeType::Cte) return false;
  const std::unique_ptr<LightDff> feasibility = makeFeasibilityDff(*dff);
  if (!feasibility) return false;
  if (parameters->minlpZeroObjDffLevel == 1 && !feasibilityDffIsSimpler(*dff, *feasibility)) return false;

  // The nested solve writes into copies: the outer statistics change only
  // through the solutions handed on.
  auto context = std::make_unique<MinlpContext>(MinlpContext{*parameters, *statistics, {}});
  ConfigurationStages stages;
  stages.setSearchFactory(
      [](MinlpConfiguration& configuration, bool exact) { return makeBbSearch(configuration, exact); });
  bool result = false;
  {
    // The declaration order matters: the callback is destroyed before the solver it unregisters
    // from, and the stages and the context outlive both.
    MinlpSolver nested(*feasibility, *context, *random);
    nested.setQueueStages(&stages);
    SubMinlpCallback callback(*this, nested);
    nested.setVerbosity(kNestedVerbosity);
    nested.runObjectiveQueue(0);
    const std::vector<double>& incumbent = nested.incumbentValues();
    // The incumbent is used only if it holds one value per node of the feasibility DFF.
    if (incumbent.size() == feasibility->nbNodes && feasibility->nbVariables == dff->nbVariables) {
      std::vector<double> values(dff->nbVariables);
      // The incumbent is indexed by node and the outer point by variable: if variables[2] is 7,
      // values[2] takes incumbent[7].
      for (std::uint64_t i = 0; i < dff->nbVariables; ++i) values[i] = incumbent[feasibility->variables[i]];
      std::uint64_t violations = 0;
      notifyDffSolution(values, &value, &violations);
      // Success rests on the check against the outer DFF, not on the nested solver's own verdict.
      result = violations == 0;
    }
  }
  return result;
}

}  // namespace vorlan
