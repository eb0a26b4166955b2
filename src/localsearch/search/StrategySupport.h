// What the deciding strategies share: how they ask the context for
// tentative values and what they compare those values with.
//
// A move is judged against the committed state. A sequence, an initializer
// and the repair phase have already committed their changes into a
// transaction pushed on the context, so they are judged against the state
// saved in the layer below the current one (the state before the modifier
// started); the tentative side is then the committed state itself.
#pragma once

#include <cstdint>

#include "localsearch/search/HeuristicStrategy.h"

namespace vorlan {

class Dag;
class KernelDag;
struct ViolationSummary;

// True when the committed state violates no constraint.
bool isCommittedFeasible(const Dag& dag) noexcept;

// Evaluates up to `level`, stopping at the first violation exactly when the
// committed state is feasible; false when the evaluation failed (a violated
// constraint appeared in a feasible state). A level already evaluated
// costs nothing.
bool requestEvaluation(Dag& dag, std::uint32_t level);

// The priority level of objective i: i + 1, capped at the model's highest
// level.
std::uint32_t objectiveLevel(const KernelDag& kernel, std::uint32_t objective) noexcept;

// The violation summary an attempt of `kind` is compared with.
const ViolationSummary& referenceSummary(const Dag& dag, AttemptKind kind);
// The value of objective i an attempt of `kind` is compared with.
double referenceObjective(const Dag& dag, AttemptKind kind, std::uint32_t objective);

// The tentative summary against a reference: positive when better,
// negative when worse, 0 when equal, ranked by the context's comparator.
int compareToReference(const Dag& dag, const ViolationSummary& reference) noexcept;

}  // namespace vorlan
