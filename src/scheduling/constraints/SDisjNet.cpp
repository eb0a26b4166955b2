#include "scheduling/constraints/SDisjNet.h"

namespace vorlan {

std::string SDisjNet::print(bool /*verbose*/) const { return "disjnet"; }

}  // namespace vorlan
