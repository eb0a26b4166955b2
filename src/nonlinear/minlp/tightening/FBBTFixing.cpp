// The propagation of one trial fixing, as the primal heuristics make them:
// the local budget and tolerance of the entries after a bound change, the
// bounds intersected rather than overwritten, and the loop alone (no
// closing pass over all relations).
#include <cstdint>

#include "nonlinear/minlp/tightening/FBBTStructure.h"

namespace vorlan {

void FBBTStructure::fixAndPropagate(std::uint64_t v, double lo, double hi) {
  runLocal(v, lo, hi, LocalSeed::Tighten, "fixAndPropagate");
}

}  // namespace vorlan
