// The capacity a load keeps under the comparison that bounds it, read the
// way the model's own check reads that comparison. Shared by the routing
// and the packing detectors.
#pragma once

#include "model/NodeKinds.h"
#include "presolve/graph/PDag.h"

namespace vorlan {

// The largest load L (every weight integral when `integralLoads`) that
// the comparison `factor * (L + offset) op bound` accepts, op an upper
// bound of kind k (<=, <, or their float kinds, written either way round)
// and factor a positive constant (1 when the side is the load itself). An
// integer comparison is exact: L + offset < B is L <= ceil(B - offset) - 1
// over integral loads. The float comparisons of the model are tolerant: a
// < b holds only when b - a passes 2e-6 max(1, |a|, |b|), so that a load of
// doubles under `load < 100.0` stops at 100 - 2e-4 and a load of 99.9999
// (49.9999 + 50) fails it; `load - 100 < 1` reads its window at the
// difference, 2e-6 below 1; and `4 * load < 400` reads it at four times
// the load, the side the model compares, before the factor is divided out
// (the presolve's bound of the load, load <= 100, keeps no strictness).
// A float <= holds past its bound, within 2e-6 max(1, s, |a|, |b|), s the
// sums' constants: its capacity is that edge (the engines' branch-and-price
// reads a capacity exactly, and a capacity of 100 under load <= 100.0
// refused a route loaded 100.00018 the model accepts). The result is
// rounded up: the capacity may be looser than the model by rounding, never
// tighter.
double acceptedCapacity(NodeKind k, double bound, double offset, bool integralLoads, double factor = 1.0);

// A side written as a positive constant times one operand, 4 * (load - 99)
// or 4 * load: the operand, its factor in `factor`; any other side is its
// own operand, of factor 1. The presolve keeps the product where dividing
// the float weights by the factor rounds, and bounds the operand itself
// only by the quotient, load <= 100 under 4 * load < 400, whose
// strictness is lost: the capacity is read on the product as written.
PNode unscaledSide(PNode side, double& factor);

}  // namespace vorlan
