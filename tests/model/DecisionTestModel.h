// Small closed models for the tests of objective bounds, decision buffers
// and the objective comparator: the model builder, with intervals and
// objectives of a given type and direction.
#pragma once

#include <cstdint>

#include "model/BModel.h"
#include "model/ModelTestSupport.h"

namespace vorlan {

class DecisionTestModel : public ModelBuilder {
public:
  std::uint32_t interval(std::int64_t lo, std::int64_t hi) { return intervalDecision(lo, hi); }

  // A new decision of `type` (Bool, Int or Double) made an objective.
  std::uint32_t objective(ExprType type, ObjectiveDirection direction) {
    std::uint32_t e;
    if (type == ExprType::Bool) {
      e = boolDecision();
    } else if (type == ExprType::Int) {
      e = intDecision(-1000, 1000);
    } else {
      e = floatDecision(-1000.0, 1000.0);
    }
    model.addObjective(e, direction);
    return e;
  }
};

}  // namespace vorlan
