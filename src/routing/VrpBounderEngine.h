// The interface of the engines that prove lower bounds on a routing model
// for the routing task.
//
// The task builds one engine per model, runs it on its own thread, feeds it
// the solutions the other tasks find and asks it to stop. The engine
// reports through the callbacks the task registered with it.
#pragma once

#include <cstdint>

namespace vorlan {

class VrpBounderEngine {
public:
  virtual ~VrpBounderEngine() = default;
  // Computes and reports bounds until done or stopped.
  virtual void run() = 0;
  // An external stop request; safe to call from any thread while run works.
  virtual void stop() = 0;
  // A solution found elsewhere, given by its lateness, number of trucks
  // used and total distance. True when the engine's lateness and truck
  // limits were left unchanged.
  virtual bool onExternalSolution(double lateness, std::int64_t nbTrucks, double distance) = 0;
};

}  // namespace vorlan
