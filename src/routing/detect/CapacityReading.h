// The capacity a load keeps under the comparison that bounds it, read the
// way the model's own check reads that comparison. Shared by the routing
// and the packing detectors.
#pragma once

#include "model/NodeKinds.h"

namespace vorlan {

// The largest load L (every weight integral when `integralLoads`) that
// the comparison `L + offset op bound` accepts, op an upper bound of kind
// k (<=, <, or their float kinds, written either way round). An integer
// comparison is exact: L + offset < B is L <= ceil(B - offset) - 1 over
// integral loads. The float comparisons of the model are tolerant: a < b
// holds only when b - a passes 2e-6 max(1, |a|, |b|), so that a load of
// doubles under `load < 100.0` stops at 100 - 2e-4 and a load of 99.9999
// (49.9999 + 50) fails it; and `load - 100 < 1` reads its window at the
// difference, 2e-6 below 1. The result is rounded up (the capacity may be
// looser than the model by rounding, never tighter); a <= keeps its bound
// (the engines read a capacity within the same tolerance).
double acceptedCapacity(NodeKind k, double bound, double offset, bool integralLoads);

}  // namespace vorlan
