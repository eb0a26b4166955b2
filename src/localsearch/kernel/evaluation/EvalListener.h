// Observer of the evaluation passes of an evaluation context's engine. Both
// hooks receive the requested priority level; afterEvaluation runs also
// when a feasibility pass stopped at a violated constraint. Passes that
// have nothing to do (the level is already evaluated) call neither.
#pragma once

#include <cstdint>

namespace vorlan {

class Dag;

class EvalListener {
public:
  virtual ~EvalListener() = default;
  virtual void beforeEvaluation(Dag& dag, std::uint32_t level) = 0;
  virtual void afterEvaluation(Dag& dag, std::uint32_t level) = 0;
};

}  // namespace vorlan
