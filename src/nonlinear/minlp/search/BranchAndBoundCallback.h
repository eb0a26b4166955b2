// Connects a branch and bound to the configuration it searches for: best
// values and bounds go through the configuration, the cutoff and the
// primal question to the configuration's own callbacks.
#pragma once

#include "nonlinear/minlp/search/BranchAndBound.h"

namespace vorlan {

class Configuration;

class BranchAndBoundCallback final : public BranchAndBound::Callback {
public:
  // Registers with `search` (nothing when null).
  BranchAndBoundCallback(BranchAndBound* search, Configuration& configuration);
  ~BranchAndBoundCallback() override;

  // Configuration::bestValue.
  double bestValue() override;
  // The smallest cutoff of the factored-model dual parts of the
  // configuration's callbacks, from +inf; a NaN answer replaces the
  // running value.
  double cutoff() override;
  // Configuration::raiseBound.
  void newBound(double x) override;
  // Whether a solution-handler part of a configuration callback has one.
  bool hasPrimal() override;

private:
  BranchAndBound* search_;
  Configuration* configuration_;
};

}  // namespace vorlan
