// The reducers the local solver registers on its message bus: one per
// message type of a solve, each folding every new message into the one
// pending for a receiver, so that a client queue holds at most one message
// of each of these types.
#pragma once

#include "solver/messaging/MessageBus.h"

namespace vorlan {

class BPrimalBounds;
class BDualBounds;
class BSolutionDescriptor;

// Appends, in this order, the reducers of BPrimalBounds (the better bounds
// stay pending), BDualBounds (the pending bounds improve objective by
// objective), SelfDestruct<BSolutionDescriptor> (the newest descriptor
// replaces the pending one), Request<BPrimalBounds> (the better request
// stays pending) and PublishedPrimalBounds (the better bounds stay
// pending, or the newest when either is a correction, which the fold stays).
void addSolverReducers(MessageBus& bus);

}  // namespace vorlan
