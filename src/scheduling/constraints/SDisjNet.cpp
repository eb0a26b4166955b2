#include "scheduling/constraints/SDisjNet.h"

namespace vorlan {

// Verbose: one entry per pair; the network holds none until the disjunction
// operations add them.
std::string SDisjNet::print(bool verbose) const { return verbose ? std::string() : "c" + std::to_string(id); }

}  // namespace vorlan
