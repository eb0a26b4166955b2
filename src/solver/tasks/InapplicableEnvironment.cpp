/*
 * Gives empty answers about an engine: preprocessing and task creation leave their arguments
 * untouched, isApplicable is false, and refusal supplies the reason as text.
 */
#include "solver/tasks/InapplicableEnvironment.h"

#include "model/BObjectiveBounds.h"

namespace vorlan {

void InapplicableEnvironment::preprocess(ModelPreprocessor&, ActionProgress&) {}

void InapplicableEnvironment::createTasks(std::vector<std::unique_ptr<SolverTask>>&, ActionProgress&, std::uint32_t,
                                          std::uint32_t) {}

void InapplicableEnvironment::report() {}

std::uint32_t InapplicableEnvironment::reservedTasks() const { return 0; }

bool InapplicableEnvironment::isApplicable() const { return false; }

std::string InapplicableEnvironment::refusal() const { return "the engine is not part of this build"; }

void InapplicableEnvironment::dualBounds(BDualBounds& bounds) const {
  bounds.resetToInfinity();
  // Set explicitly, so that a non-zero infeasibility already in the caller's object does not
  // survive.
  bounds.setInfeasibility(0);
}

}  // namespace vorlan
