// Plugs the presolve and the engines into the local solver.
#pragma once

namespace vorlan {

// Registers the model preprocessor, the environment of every engine and the
// two searches of inconsistency cores (the presolve's inconsistency search
// and the minimal-subset extraction of the deep analysis) in the solver's
// engine registry, and the file formats of the solver's environment files. Runs its registrations once per process,
// however often and from however many threads it is called; call it before
// the first optimizer is created.
void registerEngines();

}  // namespace vorlan
