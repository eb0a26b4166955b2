// The environment of the mixed-integer nonlinear engine, through which the local solver
// preprocesses with the engine and builds its tasks.
//
// The engine is not part of this build yet: its environment answers that
// it does not apply (InapplicableEnvironment).
#pragma once

#include "solver/InapplicableEnvironment.h"

namespace vorlan {

class MinlpEnvironment final : public InapplicableEnvironment {};

// Installs the factory of this environment in the solver's engine registry.
void registerMinlpEnvironment();

}  // namespace vorlan
