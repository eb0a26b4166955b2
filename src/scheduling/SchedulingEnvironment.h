// The environment of the scheduling engine, through which the local solver
// preprocesses with the engine and builds its tasks.
//
// The engine is not part of this build yet: its environment answers that
// it does not apply (InapplicableEnvironment).
#pragma once

#include "solver/InapplicableEnvironment.h"

namespace vorlan {

class SchedulingEnvironment final : public InapplicableEnvironment {};

// Installs the factory of this environment in the solver's engine registry.
void registerSchedulingEnvironment();

}  // namespace vorlan
