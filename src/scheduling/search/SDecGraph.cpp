#include "scheduling/search/SDecGraph.h"

namespace vorlan {

std::string SDecGraph::print(bool /*verbose*/) const { return "decgraph"; }

}  // namespace vorlan
