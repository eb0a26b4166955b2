// Presolve action "OBJI": the objective's bounds propagated into the
// variables. The objective lower bound the domain holds and the smallest
// cutoff the model's dual callbacks know bound the objective function;
// one bound-propagation run from those bounds (and whatever they tighten)
// gives the reductions, counted as the bound changes of the run. A run
// counts only when it raised the objective lower bound by more than about
// 5% of |lower bound| + 1 or at least halved the volume of the variable
// box; otherwise it reports no reduction, whatever it tightened.
//
// An objective without terms is left alone. The action keeps no state of
// its own.
#pragma once

#include <memory>

#include "nonlinear/minlp/presolve/PresolveAction.h"

namespace vorlan {

class ObjectiveInference final : public PresolveAction {
public:
  ObjectiveInference() : PresolveAction("OBJI") {}
  std::unique_ptr<PresolveAction> clone() const override { return std::make_unique<ObjectiveInference>(*this); }
  void apply(Presolver& presolver, int unused) override;
};

}  // namespace vorlan
