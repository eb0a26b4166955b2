// Whether a point lies on a model's comparisons as written, decided in
// exact arithmetic. A pure LP is answered at its simplex vertex, which meets
// the rows within the library's primal tolerance only: the exact rows of a
// model may have no point at all while the vertex of the rows the presolve
// derived from them (their constants folded in doubles) is accepted. A proof
// that speaks of the exact rows holds only for a point that is on them.
#pragma once

#include <cstddef>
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

// True when every constraint of `model` is such a comparison, affine in
// the float decisions (each coefficient a double once the constants are
// multiplied out exactly, the integer decisions held at their values), and
// the comparisons hold a point within the float decisions' bounds next to
// `decisions` (nearPointOf, at most `largestBasis` active comparisons):
// exactly at `decisions` or at the exact point of its basis, which a vertex
// of values such as 1/3 misses by its rounding only. False where no such
// point is proven, as for a comparison of another form.
bool comparisonsHoldPointNear(const BModel& model, const BDecisions& decisions, std::size_t largestBasis,
                              const std::function<bool()>& stop = nullptr);

}  // namespace vorlan
