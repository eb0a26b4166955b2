#include "routing/packing/PackingSubDiagram.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "core/TraceContext.h"

namespace vorlan {

PackingSubDecisionDiagram::PackingSubDecisionDiagram(const PackingModel& model, const PackingItemOrder& order)
    : AbstractDecisionDiagram<PackingCompressedState, unsigned>(),
      model_(&model),
      order_(&order),
      step3_(model, order),
      forward_([this] { notifyListeners(); }) {
  step3_.addListener(&forward_);
}

PackingSubDecisionDiagram::~PackingSubDecisionDiagram() = default;

void PackingSubDecisionDiagram::notifyListeners() {
  for (auto* listener : this->listeners) listener->tick();
}

void PackingSubDecisionDiagram::stop() {
  Base::stop();
  step3_.stop();
}

int PackingSubDecisionDiagram::compile() {
  const int result = step3_.compile();
  if (result != 1) return result;

  const lemon::ListDigraph& g3 = step3_.graph();
  const std::size_t ids = static_cast<std::size_t>(g3.maxNodeId() + 1);
  const std::uint32_t nbItems = static_cast<std::uint32_t>(order_->itemOrder.size());
  const std::size_t nbLoads = model_->capacityConstraints.size();
  const int32_t root3 = step3_.root();
  maxLoads_.assign(ids, step3_.state(root3));
  std::vector<int32_t> nodeMap(ids, -1);

  // Every node starts from the root's loads and only grows, so in
  // topological order a node's loads are final before it is created.
  for (const int32_t f : step3_.topologicalOrder()) {
    notifyListeners();
    if (stopRequested()) return 2;
    PackingCompressedState& from = maxLoads_[static_cast<std::size_t>(f)];
    from.colors = step3_.state(f).colors;
    // A take arc from a node that ends up with the same loads and colours
    // (a zero-weight item bringing no new colour) would vanish in a merge,
    // and with it the only way to pack the item: such nodes get a higher
    // copy number. Copy numbers never decrease along an arc between equal
    // contents and rise on every take arc, so the merged graph stays acyclic.
    from.copy = 0;
    for (lemon::ListDigraph::InArcIt a(g3, g3.nodeFromId(f)); a != lemon::INVALID; ++a) {
      const PackingCompressedState& before = maxLoads_[static_cast<std::size_t>(g3.id(g3.source(a)))];
      if (!samePackingContent(before, from)) continue;
      const std::uint32_t copy = before.copy + (step3_.label(g3.id(a)) != nbItems ? 1u : 0u);
      from.copy = std::max(from.copy, copy);
    }
    bool created = false;
    nodeMap[static_cast<std::size_t>(f)] = findOrCreateNode(from, created);
    for (lemon::ListDigraph::OutArcIt a(g3, g3.nodeFromId(f)); a != lemon::INVALID; ++a) {
      const int32_t arc = g3.id(a);
      const unsigned label = step3_.label(arc);
      std::vector<double>& to = maxLoads_[static_cast<std::size_t>(g3.id(g3.target(a)))].loads;
      for (std::size_t j = 0; j < nbLoads; ++j) {
        double x = from.loads[j];
        if (label != nbItems) x += model_->capacityConstraints[j].weights[order_->itemOrder[label]];
        if (x > to[j] || std::isnan(x)) to[j] = x;
      }
    }
  }

  for (lemon::ListDigraph::NodeIt u(g3); u != lemon::INVALID; ++u) {
    notifyListeners();
    if (stopRequested()) break;
    const int32_t uid = g3.id(u);
    const int32_t from = nodeMap[static_cast<std::size_t>(uid)];
    if (uid == root3) rootNode_ = from;
    for (lemon::ListDigraph::OutArcIt a(g3, u); a != lemon::INVALID; ++a) {
      const int32_t to = nodeMap[static_cast<std::size_t>(g3.id(g3.target(a)))];
      if (to != from) addArc(from, to, step3_.label(g3.id(a)), 0.0);
    }
  }
  if (stopRequested()) return 2;

  if (auto* os = trace(TraceChannel::Vrp, 3)) {
    *os << "Column elimination (packing model): Step 4 DD compilation (" << nbNodes() << " nodes, " << nbArcs()
        << " arcs)" << std::endl;
  }
  return 1;
}

}  // namespace vorlan
