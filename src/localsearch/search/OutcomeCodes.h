// Names of the outcomes of a modifier attempt, as the search traces write
// them.
#pragma once

#include "localsearch/moves/Modifier.h"

namespace vorlan {

// "rejected", "infeasible", "accepted" or "improvement"; throws KernelError
// "Unknown exit code <code>" for a value outside the four outcomes.
const char* outcomeName(MoveOutcome outcome);

}  // namespace vorlan
