// The branch-cut-price tree as a bounder engine of the routing task.
//
// The engine owns the tree solver and a copy of the settings it was built
// with; the task appends its column-generation callback to the solver's
// callback list before the first run. run and stop are forwarded to the
// solver; an external solution becomes refinements of the solver's lateness
// limit, truck limit and cost upper bound.
#pragma once

#include <cstdint>
#include <memory>

#include "routing/VrpBounderEngine.h"
#include "routing/bcp/BranchCutPriceSolver.h"

namespace vorlan {

class VrpModel;

class VrpBcpBounderEngine final : public VrpBounderEngine {
public:
  // model is not owned and must outlive the engine.
  VrpBcpBounderEngine(const VrpModel& model, const VrpSolverSettings& settings);
  ~VrpBcpBounderEngine() override;

  void run() override;
  // Raises the solver's quiet flag, logs the external stop and stops the
  // solver with TIME.
  void stop() override;
  bool onExternalSolution(double lateness, std::int64_t nbTrucks, double distance) override;

  VrpBranchCutPriceSolver& solver() noexcept { return *solver_; }
  const VrpBranchCutPriceSolver& solver() const noexcept { return *solver_; }

private:
  VrpSolverSettings settings_;
  std::unique_ptr<VrpBranchCutPriceSolver> solver_;
};

}  // namespace vorlan
