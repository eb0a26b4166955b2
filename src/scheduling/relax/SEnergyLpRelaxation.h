// The energy LP relaxation as one of the manager's relaxations: a global
// verdict only. An optimal LP raises the manager's makespan bound (and
// leaves its presence values in the master's guide table 0 when the
// manager belongs to a search); an LP proved infeasible proves the model
// infeasible; any other outcome of the solve changes nothing.
#pragma once

#include <cstdint>

#include "scheduling/energylp/SEnergyLp.h"
#include "scheduling/relax/SRelaxationFramework.h"

namespace vorlan::scheduling {

class SRelaxEnergyLp final : public SRelaxation {
 public:
  explicit SRelaxEnergyLp(SRelaxManager& manager_);

  std::uint8_t boundObjective(SRelaxObjective& /*objective*/) override { return srelaxstatus::kNothing; }
  // Builds and solves the program of the current state with the manager's
  // tails and parameters.
  std::uint8_t boundGlobally() override;

  SRelaxManager* manager;
  SRelaxNRJLPContext context;
  SRelaxNRJLP lp;
  // The outcome of the last solve (SRelaxNRJLP::kSolved, kInfeasible or
  // kNoResult).
  int lastResult = SRelaxNRJLP::kNoResult;
};

}  // namespace vorlan::scheduling
