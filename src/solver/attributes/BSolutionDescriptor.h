// A solution of a model in transportable form: one value per decision and
// the primal bounds of those values.
//
// Engines that find solutions outside the solution synchronizer's path (the
// scheduling and nonlinear engines) send them over the message bus as a
// SelfDestruct<BSolutionDescriptor>: every receiver's copy of the message
// leads to the same descriptor, which only the first taker gets.
#pragma once

#include "model/BDecisions.h"
#include "model/BObjectiveBounds.h"

namespace vorlan {

// Contract: the model is closed and outlives the descriptor (BDecisions and
// BObjectiveBounds). The two parts are plain data that the sender fills and
// the taker reads; they carry no invariant between them.
class BSolutionDescriptor {
public:
  // Every decision at its default with no value given; every objective at
  // its worst value and no solution behind the bounds.
  explicit BSolutionDescriptor(const BModel& model) : decisions(model), bounds(model) {}

  BDecisions decisions;
  BPrimalBounds bounds;
};

}  // namespace vorlan
