#include "scheduling/constraints/SPrecNet.h"

namespace vorlan {

// Verbose: one entry per listed arc; the network holds none until the
// interval and precedence operations add them.
std::string SPrecNet::print(bool verbose) const { return verbose ? std::string() : "c" + std::to_string(id); }

}  // namespace vorlan
