/*
 * Guards access to an optimizer's phases by testing the handle, then the solver's state, then a
 * limit or index before the phase is touched. Calls that take a phase get no optimizer, so they
 * find the solver to check through the phase's owner. Phases come back as addresses of references,
 * so never null.
 */
#include "solver/checked/CheckedPhases.h"

#include "model/BModel.h"
#include "solver/local/BPhase.h"
#include "solver/BSolver.h"
#include "solver/checked/ApiChecks.h"

namespace vorlan {

namespace {

constexpr const char* kPhase = "phase";

void checkPhaseNotRunning(const BPhase* phase) {
  checkArgument(phase, kPhase);
  checkNotRunning(phase->owner());
}

}  // namespace

BPhase* apiCheckedAddPhase(BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkModelingOrStopped(*optimizer);
  // Tested before the phase is added: with kMaxPhases phases present the call throws and the count
  // stays as it was.
  checkLimit(static_cast<std::uint32_t>(optimizer->nbPhases()),
             static_cast<std::uint32_t>(BSolver::kMaxPhases), "phases");
  return &optimizer->addPhase();
}

BPhase* apiCheckedPhase(BSolver* optimizer, std::int32_t index) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  checkIndex("Phase", index, static_cast<std::uint32_t>(optimizer->nbPhases()));
  return &optimizer->phase(index);
}

std::int32_t apiCheckedPhaseCount(const BSolver* optimizer) {
  checkOptimizer(optimizer);
  checkNotRunning(*optimizer);
  return optimizer->nbPhases();
}

BAttributes* apiCheckedPhaseParameters(BPhase* phase) {
  checkPhaseNotRunning(phase);
  return &phase->params();
}

std::int32_t apiCheckedPhaseToString(const BPhase* phase, char* buffer, std::int32_t bufferSize) {
  checkArgument(phase, kPhase);
  checkTextBuffer(bufferSize, "bufferSize");
  checkNotRunning(phase->owner());
  return copyTextOut(buffer, phase->toString(), bufferSize);
}

}  // namespace vorlan
