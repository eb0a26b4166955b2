// The per-component passes of the precedence network's full propagation: a
// FIFO longest-path relaxation inside one strongly connected component,
// forward on the lower bounds and backward on the upper bounds, with a path
// counter per node as the positive-cycle test.
#include "scheduling/constraints/networks/SPrecNet.h"

namespace vorlan {

// Every non-absent node of the component is queued; a popped node offers
// its bound plus (minus) each active arc's length to the far end. A far end
// in the component counts one more improvement than the node that improved
// it; a count reaching the component's size means an improving path longer
// than the component, which only a positive cycle through the far end
// gives, so the far end's own-cycle operation runs (absence, or a
// conflict). Far ends of later components receive the value but are left
// to their own pass.
template <bool kForward>
bool SPrecNet::componentPass(std::uint32_t component) {
  const std::span<Graph::Node* const> members = network.component(component);
  const auto size = static_cast<std::int32_t>(members.size());
  counters_.resize(network.nodes().size(), 0);
  for (Graph::Node* node : members) {
    if (!node->isIgnored()) enqueue(node);
  }
  while (!queue_.empty()) {
    Graph::Node* u = dequeue();
    if (u->isIgnored()) continue;
    const std::int64_t from = bound<kForward>(u);
    const std::vector<Graph::Arc*>& list = kForward ? u->outArcs() : u->inArcs();
    arcRelaxations += list.size();
    for (Graph::Arc* arc : list) {
      if (!(kForward ? arc->isForwardActive() : arc->isBackwardActive())) continue;
      Graph::Node* v = kForward ? arc->target() : arc->source();
      if (v->isIgnored()) continue;
      const std::int64_t g = offer<kForward>(from, arc->length());
      if (!improves<kForward>(g, bound<kForward>(v))) continue;
      Graph::Node* sibling = v->component() == component ? intervalSibling(v) : nullptr;
      const std::int64_t siblingBefore = sibling != nullptr ? bound<kForward>(sibling) : 0;
      if (!(kForward ? v->setLowerBound(g) : v->setUpperBound(g))) {
        clearQueue();
        return false;
      }
      if (v->component() != component) continue;
      // The node itself, then the other end of its interval when the
      // interval's own length arc moved it.
      Graph::Node* moved[2] = {v, nullptr};
      if (sibling != nullptr && !sibling->isIgnored() && improves<kForward>(bound<kForward>(sibling), siblingBefore)) {
        moved[1] = sibling;
      }
      for (int k = 0; k < 2 && moved[k] != nullptr; ++k) {
        Graph::Node* w = moved[k];
        const std::int32_t count = counters_[(k == 0 ? u : v)->index()] + 1;
        if (counters_[w->index()] == 0) counted_.push_back(w->index());
        counters_[w->index()] = count;
        if (count >= size && !w->onInconsistent()) {
          clearQueue();
          return false;
        }
        if (!w->isIgnored()) enqueue(w);
      }
    }
  }
  return true;
}

bool SPrecNet::propagateComponentForward(std::uint32_t component) {
  const bool ok = componentPass<true>(component);
  resetCounters();
  return ok;
}

bool SPrecNet::propagateComponentBackward(std::uint32_t component) {
  const bool ok = componentPass<false>(component);
  resetCounters();
  return ok;
}

}  // namespace vorlan
