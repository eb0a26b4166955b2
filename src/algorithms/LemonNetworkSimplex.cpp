// The two instances in use: double flows on a SmartDigraph (closure steps of
// the critical-multiplier search) and integer flows on a ListDigraph (flows
// over decision diagrams).

#include "algorithms/LemonNetworkSimplex.h"

#include <lemon/list_graph.h>
#include <lemon/smart_graph.h>

namespace vorlan {

template class LemonNetworkSimplex<lemon::SmartDigraph, double, double>;
template class LemonNetworkSimplex<lemon::ListDigraph, int32_t, double>;

}  // namespace vorlan
