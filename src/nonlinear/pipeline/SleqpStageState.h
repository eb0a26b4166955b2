// What the stages of one SLEQP tree share.
#pragma once

#include <memory>

#include "nonlinear/models/SlEqpDffModel.h"

namespace vorlan {

struct SleqpStageState {
  std::unique_ptr<SlEqpDffModel> model;
};

}  // namespace vorlan
