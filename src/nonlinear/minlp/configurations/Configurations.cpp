/*
 * Decides which configurations an objective's parameters and structure admit, and builds the
 * admitted ones. Each factory asks its admission test first, then hands over to one assembly
 * routine that gives the configuration its own copies of the model, plan and postsolve stack, so
 * that configurations can change them independently. The random generator, working solution,
 * objective and context stay shared by address and must outlive the configuration. A null result
 * means that the configuration was refused or that cloning was stopped. A linear configuration can
 * also be turned into a MIP one later, by moving its model.
 */
#include "nonlinear/minlp/configurations/Configurations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "nonlinear/MinlpStatistics.h"
#include "nonlinear/dff/DffStructure.h"
#include "nonlinear/dff/LightDff.h"
#include "nonlinear/factored/model/FactoredModel.h"
#include "nonlinear/minlp/configurations/ClaimGate.h"
#include "nonlinear/minlp/configurations/ConfigurationKinds.h"
#include "nonlinear/minlp/relaxations/ConvexRelaxation.h"
#include "nonlinear/minlp/DffObjectiveContext.h"
#include "nonlinear/minlp/heuristics/SolutionHandler.h"
#include "nonlinear/minlp/presolve/PostsolveStack.h"
#include "nonlinear/minlp/presolve/Presolver.h"

namespace vorlan {

namespace configuration_factories {

constexpr std::uint64_t kQuadraticNodeLinkLimit = 1000000;
// ConfigurationStages applies the same figure to the factored model's variables; here it is held
// against the DFF's.
constexpr std::uint64_t kQuadraticVariableLimit = 80000;

// An absent DFF counts as not linear, so strategies 0 and 3 then admit no MIP.
bool mixedIntegerLinearDff(const ConfigurationSources& sources) {
  const LightDff* dff = sources.objective.dff;
  return dff != nullptr && dff->isLinear != 0;
}

// The admitted configuration's parts: the model clone (none when the
// clone is stopped), the plan and stack clones and the handler; assembled
// into `configuration` only when everything was made.
template <class Kind>
std::unique_ptr<Kind> assemble(const ConfigurationSources& sources, bool keepQuadratic) {
  std::unique_ptr<FactoredModel> clone = sources.model.clone(sources.stop);
  if (clone == nullptr) return nullptr;
  // The argument can only clear the flag: passing true keeps whatever the source model had.
  clone->keepQuadratic = keepQuadratic && clone->keepQuadratic;
  auto plan = sources.plan.clone();
  auto postsolve = std::make_unique<PostsolveStack>(sources.postsolve);
  // The handler is built on the clone and the stack before they are handed over below; moving a
  // unique_ptr leaves its object at the same address.
  auto handler = std::make_unique<SolutionHandler>(*clone, sources.objective, sources.working, *postsolve,
                                                   sources.context.statistics);
  handler->repair = &sources.context.repairPoint;
  auto configuration = std::make_unique<Kind>(std::move(clone));
  configuration->setPresolvePlan(std::move(plan));
  configuration->setPostsolveStack(std::move(postsolve));
  configuration->setSolutionHandler(std::move(handler));
  configuration->setShared(ConfigurationShared{&sources.random, &sources.working, &sources.objective, &sources.context});
  return configuration;
}

}  // namespace configuration_factories

std::optional<UndecidedComparison> comparisonOnlyTheOwnSearchDecides(const FactoredModel& model) {
  // The rows are judged as the presolve's exact scaling may still bring
  // them: the choice is of the search, whose presolve comes after.
  ClaimGateTolerances library = librarySearchTolerances();
  library.rowsScaledExactly = true;
  std::optional<UndecidedComparison> undecided = findUndecidedComparison(model, library);
  // A comparison that the second tolerances leave undecided too gives no reason to prefer the own
  // search, so nothing is returned.
  if (!undecided || findUndecidedComparison(model, unpresolvedTolerances(model))) return std::nullopt;
  return undecided;
}

bool admitsMipConfiguration(const ConfigurationSources& sources) {
  const NlpParameters& p = sources.context.parameters;
  const DffObjectiveContext& objective = sources.objective;
  if (p.dualStrategy == 2) return false;
  if (objective.nbLiftedNodes != 0 || objective.nbRelaxedNodes != 0) return false;
  // With strategy 1 any DFF passes here, and the factored model is judged later by the factory;
  // strategies 0 and 3 need a linear DFF.
  return (p.dualStrategy != 0 && p.dualStrategy != 3) || configuration_factories::mixedIntegerLinearDff(sources);
}

bool admitsLinearConfiguration(const ConfigurationSources& sources) {
  const NlpParameters& p = sources.context.parameters;
  if (p.dualStrategy == 2) return false;
  if (p.dualStrategy == 3) {
    if (!p.bbUseSolvers) return false;
    const LightDff* dff = sources.objective.dff;
    if (dff != nullptr && isConvexQuadraticObjective(*dff)) return false;
  }
  return true;
}

bool admitsQuadraticConfiguration(const ConfigurationSources& sources) {
  const NlpParameters& p = sources.context.parameters;
  if (p.dualStrategy == 0 || p.dualStrategy == 1) return false;
  if (p.dualStrategy == 3) {
    if (configuration_factories::mixedIntegerLinearDff(sources)) return false;
    const LightDff* dff = sources.objective.dff;
    // The limits are strict and bind only under strategy 3: 600000 nodes with 400000 operands
    // pass, one more operand refuses. Setting minlp to 2 or more lifts both.
    if (p.minlp < 2 && dff != nullptr &&
        (dff->nbNodes + dff->operands.size() > configuration_factories::kQuadraticNodeLinkLimit || dff->nbVariables > configuration_factories::kQuadraticVariableLimit)) {
      return false;
    }
  }
  return true;
}

// Fast mode never builds a MIP; `skip` tells the caller that a single objective is settled without
// one. The stages call this before and after presolve, so a first refusal is not final.
std::unique_ptr<Configuration> makeMipConfiguration(const ConfigurationSources& sources, bool& skip) {
  skip = false;
  if (!admitsMipConfiguration(sources)) return nullptr;
  if (sources.context.parameters.fastBoundsMode) {
    const LightDff* dff = sources.objective.dff;
    skip = dff != nullptr && dff->nbObjectives == 1;
    return nullptr;
  }
  if (!sources.model.isMipRepresentable() || comparisonOnlyTheOwnSearchDecides(sources.model)) return nullptr;
  return configuration_factories::assemble<MipConfiguration>(sources, false);
}

std::unique_ptr<MinlpConfiguration> makeLinearConfiguration(const ConfigurationSources& sources) {
  if (!admitsLinearConfiguration(sources)) return nullptr;
  return configuration_factories::assemble<MinlpLinearConfiguration>(sources, false);
}

std::unique_ptr<MinlpConfiguration> makeQuadraticConfiguration(const ConfigurationSources& sources) {
  if (!admitsQuadraticConfiguration(sources)) return nullptr;
  return configuration_factories::assemble<MinlpQuadraticConfiguration>(sources, true);
}

std::unique_ptr<Configuration> convertToMipConfiguration(std::unique_ptr<MinlpConfiguration> linear) {
  if (linear == nullptr || linear->factoredModel() == nullptr) return nullptr;
  // Read now because the linear configuration is gone when the answer is needed.
  const bool hadRelaxation = linear->convexRelaxation() != nullptr;
  auto mip = std::make_unique<MipConfiguration>(nullptr);
  // The model object moves as a whole: the linear configuration's
  // relaxation, solver and root node, which point to it, are released
  // with the linear configuration while it still lives.
  mip->takeOver(*linear);
  linear.reset();
  mip->linearize();
  if (hadRelaxation) mip->build();
  return mip;
}

}  // namespace vorlan
