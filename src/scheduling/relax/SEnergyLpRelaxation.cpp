/*
 * Each call refreshes a context from the manager, runs the LP on it and turns the outcome into a
 * status, merging the bound back only after a solved run.
 */
#include "scheduling/relax/SEnergyLpRelaxation.h"

#include <algorithm>

#include "scheduling/engine/model/SModel.h"

namespace vorlan::scheduling {

// The context is declared before lp, so it already exists here.
SRelaxEnergyLp::SRelaxEnergyLp(SRelaxManager& manager_) : manager(&manager_), lp(context) {}

std::uint8_t SRelaxEnergyLp::boundGlobally() {
  SModel& model = *manager->model;
  // The program is built from a consistent state only.
  if (model.conflict != nullptr) return srelaxstatus::kNothing;
  context.model = &model;
  context.search = manager->search;
  context.tolerance = manager->tolerance;
  context.maxAbsentValue = manager->nrjLPMaxAbsentValue;
  context.maxCliqueNodes = std::max(manager->nrjLPMaxCliqueNodes, 0);
  context.tails = manager->tails;
  context.bound = manager->makespanBound;
  lastResult = lp.run();
  if (lastResult == SRelaxNRJLP::kInfeasible) return srelaxstatus::kInfeasible;
  // Returning here leaves the manager's bound untouched, whatever context.bound holds.
  if (lastResult != SRelaxNRJLP::kSolved) return srelaxstatus::kNothing;
  // The bound never drops: 120 known and 110 found keeps 120.
  manager->makespanBound = std::max(manager->makespanBound, context.bound);
  return srelaxstatus::kDone;
}

}  // namespace vorlan::scheduling
