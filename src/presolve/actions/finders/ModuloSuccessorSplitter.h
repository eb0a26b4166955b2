// A sum over the positions of a closed walk written with a modulo successor
// is split into the walk along consecutive positions and its closing term:
//
//   fun_sum(range(0, N), i -> g(i, X[(i + 1) % N]))
//     becomes sum(fun_sum(range(0, N - 1), i -> g(i, X[i + 1])),
//                 g(N - 1, X[0]))
//
// N is the upper end of the range: a constant at least 1, or a count whose
// lower bound is at least 1. The divisor must be that same value (the same
// node, or equal constants), the dividend the argument plus one, and the
// remainder read as a position of a list or an array. Every other sum is
// left alone.
#pragma once

#include <vector>

#include "presolve/PNode.h"

namespace vorlan {

class PDag;

// Splits every such sum of `dag`; the modulo nodes left unused go to
// `removalSeeds`.
void splitModuloSuccessorSums(PDag& dag, std::vector<PNode>& removalSeeds);

}  // namespace vorlan
