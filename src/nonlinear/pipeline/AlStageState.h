// What the stages of one augmented-Lagrangian tree share.
#pragma once

#include <cstdint>
#include <memory>

#include "nonlinear/al/NLPALDFFModel.h"

namespace vorlan {

struct AlStageState {
  std::unique_ptr<NLPALDFFModel> model;
  // The starting-point draws of the solver, kept across its runs.
  std::uint32_t randomState = 0;
};

}  // namespace vorlan
