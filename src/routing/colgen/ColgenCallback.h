// What the column-generation solver tells the branch-cut-price tree while
// it runs, and what it asks of it. The solver calls every registered
// callback, in registration order, for each event.
#pragma once

#include <utility>

#include "routing/vrp/VrpSolution.h"

namespace vorlan {

class VrpCallback {
public:
  virtual ~VrpCallback() = default;
  // At every solver tick: the top of every loop pass, before the pricing of
  // every truck type, and during LP solves and labelings.
  virtual void tick() = 0;
  // A new proven bound: (trucks bound, cost bound); the trucks bound is 0.
  virtual void onDualBounds(std::pair<double, double> bounds) = 0;
  // At the top of every loop pass, after the ticks.
  virtual void processMessages() = 0;
  // An integral master solution that the model accepts.
  virtual void onSolution(const VrpSolution& solution) = 0;
  // On a resynchronisation: true when solution was filled with a solution
  // to load into the master.
  virtual bool getExternalSolution(VrpSolution& solution) = 0;
};

class VrpColgenCallback : public VrpCallback {
public:
  // The master of the node was proved infeasible.
  virtual void onNodeInfeasible() = 0;
  // The run failed: its bound proves nothing.
  virtual void onError() = 0;
};

}  // namespace vorlan
