// The branch-cut-price bounder engine: the tree solver behind the engine
// interface of the routing task.
#include "routing/VrpBcpBounderEngine.h"

#include <ostream>

#include "core/TraceContext.h"
#include "routing/vrp/VrpModel.h"

namespace vorlan {

VrpBcpBounderEngine::VrpBcpBounderEngine(const VrpModel& model, const VrpSolverSettings& settings)
    : settings_(settings), solver_(std::make_unique<VrpBranchCutPriceSolver>(model, settings_)) {}

VrpBcpBounderEngine::~VrpBcpBounderEngine() = default;

void VrpBcpBounderEngine::run() { solver_->run(); }

void VrpBcpBounderEngine::stop() {
  // quiet first: the solver then logs no internal stop of its own.
  solver_->quiet.store(true, std::memory_order_relaxed);
  if (auto* os = trace(TraceChannel::Vrp, 1)) *os << "BCP solver has received an external stop" << std::endl;
  solver_->requestStop(BcpStopReason::TIME);
}

bool VrpBcpBounderEngine::onExternalSolution(double lateness, std::int64_t nbTrucks, double distance) {
  return solver_->applyExternalSolution(lateness, nbTrucks, distance);
}

}  // namespace vorlan
