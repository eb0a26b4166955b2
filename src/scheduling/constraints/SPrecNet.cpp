#include "scheduling/constraints/SPrecNet.h"

namespace vorlan {

std::string SPrecNet::print(bool /*verbose*/) const { return "precnet"; }

}  // namespace vorlan
