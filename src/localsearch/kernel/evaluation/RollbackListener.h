// Observer of the rollbacks of an evaluation context's engine: the first
// hook runs before any node is rolled back, the second once the engine is
// clean again. Held, not owned, by the engine.
#pragma once

namespace vorlan {

class Dag;

class RollbackListener {
public:
  virtual ~RollbackListener() = default;
  virtual void beforeRollback(Dag& dag) = 0;
  virtual void afterRollback(Dag& dag) = 0;
};

}  // namespace vorlan
