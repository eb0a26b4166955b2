// The precedence network: lifecycle, the relaxations from one node, the
// lazy one-hop operations, and the full and incremental propagations.
#include "scheduling/constraints/networks/SPrecNet.h"

#include <algorithm>

#include "presolve/Interval.h"
#include "scheduling/engine/variables/SIntervalVar.h"
#include "scheduling/engine/model/SModel.h"

namespace vorlan {

SPrecNet::~SPrecNet() {
  arcs.clear();
  nodes.clear();
}

std::string SPrecNet::print(bool verbose) const {
  const std::string name = "c" + std::to_string(id);
  if (!verbose) return name;
  const std::string head = name + sPrintPadding(*model, id);
  std::string text;
  bool first = true;
  for (const Graph::Node* node : network.nodes()) {
    for (const Graph::Arc* arc : node->outArcs()) {
      if (!static_cast<const SPrecNetArc*>(arc)->isListed()) continue;
      if (!first) text += "\n P ";
      first = false;
      text += head + arc->toString();
    }
  }
  return text;
}

void SPrecNet::save() {
  network.save();
  savedNodeCount = static_cast<std::uint32_t>(nodes.size());
  savedArcCount = static_cast<std::uint32_t>(arcs.size());
}

// The graph's restore also runs when nothing was added: it then keeps its
// components and only empties the queue and the seed lists and gives back
// the consistency of the save, which a conflict met in the abandoned branch
// (a positive self-loop on a present node) had lowered.
void SPrecNet::restore() {
  if (savedNodeCount == kUnset && savedArcCount == kUnset) return;
  network.restore();
  clearQueue();
  resetCounters();
  if (savedArcCount != kUnset && arcs.size() > savedArcCount) arcs.resize(savedArcCount);
  if (savedNodeCount != kUnset && nodes.size() > savedNodeCount) nodes.resize(savedNodeCount);
}

void SPrecNet::attach() {
  for (Graph::Node* node : network.nodes()) {
    for (Graph::Arc* arc : node->outArcs()) static_cast<SPrecNetArc*>(arc)->attach();
  }
  active = 1;
}

void SPrecNet::initialPropagation() {
  if (!network.nodes().empty()) propagateFull();
}

void SPrecNet::compact() {
  network.shrinkToFit();
  nodes.shrink_to_fit();
  arcs.shrink_to_fit();
}

// ---- queue and counters ----

void SPrecNet::enqueue(Graph::Node* node) {
  const std::uint32_t i = node->index();
  if (queued_.size() <= i) queued_.resize(network.nodes().size(), 0);
  if (queued_[i] != 0) return;
  queued_[i] = 1;
  queue_.push_back(node);
}

SPrecNet::Graph::Node* SPrecNet::dequeue() {
  Graph::Node* node = queue_.front();
  queue_.pop_front();
  queued_[node->index()] = 0;
  return node;
}

void SPrecNet::clearQueue() {
  while (!queue_.empty()) dequeue();
}

void SPrecNet::resetCounters() {
  for (const std::uint32_t i : counted_) {
    if (i < counters_.size()) counters_[i] = 0;
  }
  counted_.clear();
}

// ---- relaxation from one node ----

// A label-correcting walk from the origin over the whole network. Every
// improvement counts the improvements in a row that led to it inside the
// improved node's component: as many as the component has nodes means the
// walk went round a cycle that gains, so the walk stops and the full
// propagation (which makes such a node absent, or reports the conflict)
// takes over. Without that count, a positive cycle through nodes whose
// opposite bound is infinite would be walked until the bound saturates.
template <bool kForward>
bool SPrecNet::relaxFrom(SPrecNetNode* origin) {
  network.orderComponents();
  counters_.resize(network.nodes().size(), 0);
  enqueue(origin);
  bool cycle = false;
  bool ok = true;
  // Counts the improvement of `to` reached from `from`; true when the count
  // reaches the size of the component.
  auto countStep = [&](const Graph::Node* from, const Graph::Node* to) {
    if (to->component() != from->component()) {
      counters_[to->index()] = 0;
      return false;
    }
    const std::int32_t count = counters_[from->index()] + 1;
    if (counters_[to->index()] == 0) counted_.push_back(to->index());
    counters_[to->index()] = count;
    return static_cast<std::size_t>(count) >= network.component(to->component()).size();
  };
  labels_.resize(network.nodes().size(), 0);
  labelled_.resize(network.nodes().size(), 0);
  // What the walk knows of a node: its bound, or the value the walk gave it
  // when that is better (the setter of a variable whose notification is
  // running defers the change, which its bound shows only later).
  auto known = [&](const Graph::Node* node) {
    const std::int64_t b = bound<kForward>(node);
    if (labelled_[node->index()] == 0) return b;
    const std::int64_t l = labels_[node->index()];
    return improves<kForward>(l, b) ? l : b;
  };
  auto label = [&](const Graph::Node* node, std::int64_t g) {
    if (labelled_[node->index()] == 0) {
      labelled_[node->index()] = 1;
      labelledList_.push_back(node->index());
    }
    labels_[node->index()] = g;
  };
  while (ok && !cycle && !queue_.empty()) {
    Graph::Node* u = dequeue();
    if (u->isIgnored()) continue;
    const std::int64_t from = known(u);
    const std::vector<Graph::Arc*>& list = kForward ? u->outArcs() : u->inArcs();
    arcRelaxations += list.size();
    for (Graph::Arc* arc : list) {
      if (!(kForward ? arc->isForwardActive() : arc->isBackwardActive())) continue;
      Graph::Node* v = kForward ? arc->target() : arc->source();
      if (v->isIgnored()) continue;
      const std::int64_t g = offer<kForward>(from, arc->length());
      if (!improves<kForward>(g, known(v))) continue;
      Graph::Node* sibling = intervalSibling(v);
      const std::int64_t siblingBefore = sibling != nullptr ? bound<kForward>(sibling) : 0;
      if (!(kForward ? v->setLowerBound(g) : v->setUpperBound(g))) {
        ok = false;
        break;
      }
      label(v, g);
      // The node itself, then the other end of its interval when the
      // interval's own length arc moved it.
      Graph::Node* moved[2] = {v, nullptr};
      if (sibling != nullptr && !sibling->isIgnored() && improves<kForward>(bound<kForward>(sibling), siblingBefore)) {
        moved[1] = sibling;
      }
      for (int k = 0; k < 2 && moved[k] != nullptr; ++k) {
        Graph::Node* w = moved[k];
        if (w == origin) {
          // Back at the origin with a better bound: a positive cycle on it.
          if (!w->onInconsistent()) ok = false;
          continue;
        }
        if (countStep(k == 0 ? u : v, w)) {
          cycle = true;
          break;
        }
        if (!w->isIgnored()) enqueue(w);
      }
      if (!ok || cycle) break;
    }
  }
  clearQueue();
  resetCounters();
  for (const std::uint32_t i : labelledList_) {
    if (i < labelled_.size()) labelled_[i] = 0;
  }
  labelledList_.clear();
  if (!ok) return false;
  if (cycle) return propagateFull();
  return true;
}

SPrecNet::Graph::Node* SPrecNet::intervalSibling(Graph::Node* node) {
  auto* point = static_cast<SPrecNetNode*>(node);
  if (!point->isInterval()) return nullptr;
  const SIntervalVar* var = static_cast<SPrecNetIntervalNode*>(point)->var;
  if (point == var->startNode) return var->endNode;
  return var->startNode;
}

bool SPrecNet::propagateMin(SPrecNetNode* node) { return relaxFrom<true>(node); }

bool SPrecNet::propagateMax(SPrecNetNode* node) { return relaxFrom<false>(node); }

void SPrecNet::pullBounds(std::uint32_t index) { network.pullBounds(index); }

void SPrecNet::pushBounds(std::uint32_t index) { network.pushBounds(index); }

void SPrecNet::arcChanged(SPrecNetArc* arc) {
  if (active == 0) return;
  propagateMin(static_cast<SPrecNetNode*>(arc->source()));
  propagateMax(static_cast<SPrecNetNode*>(arc->target()));
}

// ---- full and incremental propagation ----

bool SPrecNet::prefersIncremental() const noexcept {
  const std::size_t seeds = network.forwardSeeds().size() + network.backwardSeeds().size();
  return !network.fullPropagationPending() && network.nodes().size() > 4 * seeds;
}

void SPrecNet::onArcLengthChanged(SPrecNetArc* arc) {
  network.noteArcChanged(arc->index());
  if (active == 0 || network.nodes().empty()) return;
  if (prefersIncremental()) {
    propagateIncremental();
  } else {
    propagateFull();
  }
}

bool SPrecNet::propagateFull() {
  ++fullPropagations;
  bool ok = network.isConsistent();
  if (ok) {
    network.orderComponents();
    const auto count = static_cast<std::uint32_t>(network.nbComponents());
    for (std::uint32_t c = 0; ok && c < count; ++c) ok = propagateComponentForward(c);
    for (std::uint32_t k = 0; ok && k < count; ++k) ok = propagateComponentBackward(count - 1 - k);
  }
  clearQueue();
  resetCounters();
  network.endFullPropagation();
  return ok;
}

bool SPrecNet::propagateIncremental() {
  if (!network.isConsistent()) {
    network.clearForwardSeeds();
    network.clearBackwardSeeds();
    return false;
  }
  network.orderComponents();
  const std::uint64_t fullBefore = fullPropagations;
  std::vector<Graph::Node*> seeds(network.forwardSeeds().begin(), network.forwardSeeds().end());
  network.clearForwardSeeds();
  std::stable_sort(seeds.begin(), seeds.end(), [](const Graph::Node* a, const Graph::Node* b) {
    if (a->component() != b->component()) return a->component() < b->component();
    if (a->lowerBound() != b->lowerBound()) return a->lowerBound() < b->lowerBound();
    return a->index() < b->index();
  });
  for (Graph::Node* seed : seeds) {
    const bool ok = propagateMin(static_cast<SPrecNetNode*>(seed));
    // A full propagation that took over has done the rest, seeds included.
    if (fullPropagations != fullBefore) return ok;
    if (!ok) {
      network.clearBackwardSeeds();
      return false;
    }
  }
  seeds.assign(network.backwardSeeds().begin(), network.backwardSeeds().end());
  network.clearBackwardSeeds();
  std::stable_sort(seeds.begin(), seeds.end(), [](const Graph::Node* a, const Graph::Node* b) {
    if (a->component() != b->component()) return a->component() > b->component();
    if (a->upperBound() != b->upperBound()) return a->upperBound() > b->upperBound();
    return a->index() > b->index();
  });
  for (Graph::Node* seed : seeds) {
    const bool ok = propagateMax(static_cast<SPrecNetNode*>(seed));
    if (fullPropagations != fullBefore || !ok) return ok;
  }
  return true;
}

}  // namespace vorlan
