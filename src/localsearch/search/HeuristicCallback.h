// The hooks through which the task that owns a search loop follows and
// steers it: limits, solution exchange and progress. Held, not owned, by
// the loop; every hook runs on the loop's thread.
#pragma once

namespace vorlan {

class HeuristicCallback {
public:
  virtual ~HeuristicCallback() = default;
  virtual void onRunStart() {}
  // After every counted iteration (main loop, repair phase, initializer pass).
  virtual void onIteration() {}
  // While a long modifier works (each pulse).
  virtual void onTick() {}
  virtual void onRunEnd() {}
  virtual void onInitializationStart() {}
  virtual void onInitializationEnd() {}
  // A better best solution was recorded.
  virtual void onNewBest() {}
  // Puts the task's initial solution into the context before an initializer
  // pass that starts from it.
  virtual void loadInitialSolution() {}
};

}  // namespace vorlan
