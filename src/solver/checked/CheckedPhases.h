// The checked operations on an optimizer's phases.
//
// Same conventions as solver/checked/CheckedOperations.h: the checks of the
// export in its order, then one call into the solver; failures leave as
// exceptions. New phases need state Modeling with an open model, or
// Stopped, so they never appear while a solve reads them; reading phases
// needs a solver that is not Running.
#pragma once

#include <cstdint>

namespace vorlan {

class BAttributes;
class BPhase;
class BSolver;

// optimizer-null, Modeling-or-Stopped, then fewer than BSolver::kMaxPhases
// phases (BuilderError "Number of phases cannot exceed 20000."); the new
// phase.
BPhase* apiCheckedAddPhase(BSolver* optimizer);
// optimizer-null, not-Running, index check with the word "Phase".
BPhase* apiCheckedPhase(BSolver* optimizer, std::int32_t index);
// optimizer-null, not-Running.
std::int32_t apiCheckedPhaseCount(const BSolver* optimizer);
// "phase" not null, not-Running on the phase's optimizer; its attributes.
BAttributes* apiCheckedPhaseParameters(BPhase* phase);
// "phase" not null, (the buffer size must not be negative), not-Running on
// the phase's optimizer; its one-line text by the caller-buffer rule; the
// full length.
std::int32_t apiCheckedPhaseToString(const BPhase* phase, char* buffer, std::int32_t bufferSize);

}  // namespace vorlan
