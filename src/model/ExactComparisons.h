// Whether a point lies on a model's comparisons as written, decided in
// exact arithmetic. A pure LP is answered at its simplex vertex, which meets
// the rows within the library's primal tolerance only: the exact rows of a
// model may have no point at all while the vertex of the rows the presolve
// derived from them (their constants folded in doubles) is accepted. A proof
// that speaks of the exact rows holds only for a point that is on them.
#pragma once

#include <cstdint>
#include <functional>

namespace vorlan {

class BModel;
class BDecisions;

// True when every constraint of `model` is a comparison (==, <=, >=, <, >)
// of sums, differences, products and scalar products of constants and
// number decisions, and holds exactly at `decisions`: each side an exact
// expansion of doubles (two-sum and fused multiply-add steps, see
// ExactFold), the comparison read on the sign of their difference. False
// for a constraint of another form, a value that leaves the doubles' exact
// range (an overflow, a product in the subnormal range, an integer past
// 2^53), an expression nested deeper than the walk goes, or when `stop`
// answers true (asked between expressions now and then).
bool meetsComparisonsExactly(const BModel& model, const BDecisions& decisions,
                             const std::function<bool()>& stop = nullptr);

}  // namespace vorlan
