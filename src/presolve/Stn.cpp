// Simple temporal network: components, the three propagation modes, save
// and restore.
//
// Components come from Tarjan's algorithm (R. Tarjan, "Depth-first search
// and linear graph algorithms", SIAM J. Comput. 1972), run iteratively over
// the reversed graph so that deep graphs (a chain of a million nodes) need
// no call stack: a component is completed only after every component that
// reaches it, so the completion order is a topological order.
//
// Every propagation is a FIFO label-correcting walk (Bellman-Ford-Moore).
// Each node counts the improvements in a row that reached it inside its own
// component; a strict improvement along a walk that revisits a node means
// the revisited cycle has positive length, and a walk of as many steps as
// the component has nodes revisits one. That count bounds every mode, the
// incremental one included, where a positive cycle closed by a new arc need
// not pass through the node the walk started from.
#include "presolve/Stn.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>

#include "presolve/Interval.h"

namespace vorlan {

namespace {

template <typename T>
struct StnValue;

template <>
struct StnValue<std::int64_t> {
  static constexpr std::int64_t kMinusInfinity = kIntMinusInfinity;
  static constexpr std::int64_t kPlusInfinity = kIntPlusInfinity;
  static std::int64_t add(std::int64_t a, std::int64_t b) noexcept { return saturatingAdd(a, b); }
  static std::int64_t negate(std::int64_t v) noexcept { return v == kIntUndefined ? v : -v; }
  static bool isUndefined(std::int64_t v) noexcept { return v == kIntUndefined; }
  static std::string text(std::int64_t v) { return std::to_string(v); }
};

template <>
struct StnValue<double> {
  static constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();
  static constexpr double kPlusInfinity = std::numeric_limits<double>::infinity();
  static double add(double a, double b) noexcept { return a + b; }
  static double negate(double v) noexcept { return -v; }
  static bool isUndefined(double v) noexcept { return std::isnan(v); }
  static std::string text(double v) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
  }
};

// Whether g improves the bound `current`: a larger lower bound forward, a
// smaller upper bound backward; an undefined value improves nothing.
template <typename T, bool kForward>
bool improves(T g, T current) noexcept {
  if (StnValue<T>::isUndefined(g)) return false;
  return kForward ? current < g : g < current;
}

}  // namespace

// ---- node and arc texts ----

template <typename T>
std::string Stn<T>::Node::toString() const {
  return std::to_string(index_) + " " + std::to_string(component_) + " " + StnValue<T>::text(lowerBound()) + " " +
         StnValue<T>::text(upperBound());
}

template <typename T>
std::string Stn<T>::Arc::toString() const {
  return std::to_string(index_) + " " + std::to_string(source_->index()) + " " + std::to_string(target_->index()) +
         " " + StnValue<T>::text(length());
}

// ---- value stores of the passes ----

// Distances held in an array, written to the nodes by the caller.
template <typename T>
template <bool kForward>
struct Stn<T>::DistanceValues {
  std::vector<T>& distances;
  T read(const Node* node) const { return distances[node->index()]; }
  bool improvedBy(const Node* node, T g) const { return improves<T, kForward>(g, distances[node->index()]); }
  bool write(Node* node, T g) {
    distances[node->index()] = g;
    return true;
  }
};

// The nodes' own bounds, written at once.
template <typename T>
template <bool kForward>
struct Stn<T>::BoundValues {
  T read(const Node* node) const { return kForward ? node->lowerBound() : node->upperBound(); }
  bool improvedBy(const Node* node, T g) const { return improves<T, kForward>(g, read(node)); }
  bool write(Node* node, T g) { return kForward ? node->setLowerBound(g) : node->setUpperBound(g); }
};

// ---- building ----

template <typename T>
std::uint32_t Stn<T>::addNode(Node* node) {
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  node->index_ = index;
  node->savedInArcCount_ = kNone;
  node->savedOutArcCount_ = kNone;
  nodes_.push_back(node);
  counts_.push_back(0);
  if (node->lowerBound() > node->upperBound()) consistent_ = node->onInconsistent() && consistent_;
  componentsValid_ = false;
  return index;
}

template <typename T>
std::uint32_t Stn<T>::addArc(std::uint32_t i, std::uint32_t j, Arc* arc) {
  assert(i < nodes_.size() && j < nodes_.size());
  const auto index = static_cast<std::uint32_t>(arcs_.size());
  arc->index_ = index;
  arc->source_ = nodes_[i];
  arc->target_ = nodes_[j];
  arcs_.push_back(arc);
  if (i != j) {
    nodes_[i]->outArcs_.push_back(arc);
    nodes_[j]->inArcs_.push_back(arc);
  }
  noteArcChanged(index);  // a positive self-loop is judged there
  componentsValid_ = false;
  return index;
}

template <typename T>
void Stn<T>::noteArcChanged(std::uint32_t arcIndex) {
  Arc* arc = arcs_[arcIndex];
  if (arc->source_ == arc->target_) {
    if (arc->length() > T{0}) consistent_ = arc->source_->onInconsistent() && consistent_;
    return;
  }
  if ((arc->source_->marks_ & kNewSource) == 0) {
    arc->source_->marks_ |= kNewSource;
    newArcSources_.push_back(arc->source_);
  }
  if ((arc->target_->marks_ & kNewTarget) == 0) {
    arc->target_->marks_ |= kNewTarget;
    newArcTargets_.push_back(arc->target_);
  }
}

template <typename T>
void Stn<T>::noteLowerBoundRaised(std::uint32_t index) {
  Node* node = nodes_[index];
  if ((node->marks_ & kNewSource) != 0) return;
  node->marks_ |= kNewSource;
  newArcSources_.push_back(node);
}

template <typename T>
void Stn<T>::noteUpperBoundLowered(std::uint32_t index) {
  Node* node = nodes_[index];
  if ((node->marks_ & kNewTarget) != 0) return;
  node->marks_ |= kNewTarget;
  newArcTargets_.push_back(node);
}

// ---- components ----

template <typename T>
void Stn<T>::orderComponents() {
  if (componentsValid_) return;
  constexpr std::int32_t kUnvisited = -2;
  constexpr std::int32_t kOnStack = -1;
  const auto n = static_cast<std::int32_t>(nodes_.size());
  std::vector<std::int32_t> number(n, kUnvisited), discovery(n), low(n), nextArc(n);
  std::vector<std::int32_t> tarjanStack, searchStack;
  tarjanStack.reserve(n);
  searchStack.reserve(n);
  std::int32_t visits = 0;
  std::int32_t completed = 0;
  auto visit = [&](std::int32_t v) {
    discovery[v] = low[v] = visits++;
    number[v] = kOnStack;
    nextArc[v] = 0;
    tarjanStack.push_back(v);
    searchStack.push_back(v);
  };
  for (std::int32_t root = 0; root < n; ++root) {
    if (number[root] != kUnvisited) continue;
    visit(root);
    while (!searchStack.empty()) {
      const std::int32_t v = searchStack.back();
      const std::vector<Arc*>& in = nodes_[v]->inArcs_;
      if (nextArc[v] < static_cast<std::int32_t>(in.size())) {
        const auto w = static_cast<std::int32_t>(in[nextArc[v]++]->source_->index_);
        if (number[w] == kUnvisited) {
          visit(w);
        } else if (number[w] == kOnStack) {
          low[v] = std::min(low[v], discovery[w]);
        }
        continue;
      }
      searchStack.pop_back();
      if (low[v] == discovery[v]) {
        std::int32_t w;
        do {
          w = tarjanStack.back();
          tarjanStack.pop_back();
          number[w] = completed;
        } while (w != v);
        ++completed;
      }
      if (!searchStack.empty()) low[searchStack.back()] = std::min(low[searchStack.back()], low[v]);
    }
  }
  // Counting sort by component, index order within each.
  componentStart_.assign(static_cast<std::size_t>(completed) + 1, 0);
  for (Node* node : nodes_) {
    node->component_ = static_cast<std::uint32_t>(number[node->index_]);
    ++componentStart_[node->component_ + 1];
  }
  for (std::int32_t c = 0; c < completed; ++c) componentStart_[c + 1] += componentStart_[c];
  componentNodes_.resize(nodes_.size());
  std::vector<std::int32_t>& fill = low;  // no longer needed by the search
  for (std::int32_t c = 0; c < completed; ++c) fill[c] = static_cast<std::int32_t>(componentStart_[c]);
  for (Node* node : nodes_) componentNodes_[fill[node->component_]++] = node;
  nbComponents_ = completed;
  componentsValid_ = true;
}

// ---- queue and counts ----

template <typename T>
void Stn<T>::enqueue(Node* node) {
  if (node->marks_ & kQueued) return;
  node->marks_ |= kQueued;
  queue_.push_back(node);
}

template <typename T>
typename Stn<T>::Node* Stn<T>::dequeue() {
  Node* node = queue_.front();
  queue_.pop_front();
  node->marks_ &= static_cast<std::uint8_t>(~kQueued);
  return node;
}

template <typename T>
void Stn<T>::clearQueue() {
  while (!queue_.empty()) dequeue();
}

template <typename T>
void Stn<T>::shrinkToFit() {
  for (Node* node : nodes_) {
    node->inArcs_.shrink_to_fit();
    node->outArcs_.shrink_to_fit();
  }
  nodes_.shrink_to_fit();
  arcs_.shrink_to_fit();
  counts_.shrink_to_fit();
}

template <typename T>
void Stn<T>::resetCounts() {
  for (const std::uint32_t index : countedNodes_) counts_[index] = 0;
  countedNodes_.clear();
}

template <typename T>
void Stn<T>::clearNewArcs(std::vector<Node*>& list, std::uint8_t mark) {
  for (Node* node : list) node->marks_ &= static_cast<std::uint8_t>(~mark);
  list.clear();
}

template <typename T>
void Stn<T>::finishFullPropagation() {
  clearNewArcs(newArcSources_, kNewSource);
  clearNewArcs(newArcTargets_, kNewTarget);
  fullPropagationPending_ = false;
}

// ---- the label-correcting walk shared by every mode ----

// Works off the queue: every active arc out of (forward) or into (backward)
// a dequeued node offers its far end a new value, written when it improves.
// With onlyComponent set, far ends outside that component receive the value
// but are neither counted nor queued. A far end improved as often in a row
// inside its component as the component has nodes, or the origin of the
// walk improved again, lies on a positive cycle.
template <typename T>
template <bool kForward, typename Values>
bool Stn<T>::relax(Values& values, std::uint32_t onlyComponent, const Node* origin) {
  using V = StnValue<T>;
  while (!queue_.empty()) {
    Node* u = dequeue();
    if (u->isIgnored()) continue;
    const T from = values.read(u);
    for (Arc* arc : kForward ? u->outArcs_ : u->inArcs_) {
      if (!(kForward ? arc->isForwardActive() : arc->isBackwardActive())) continue;
      Node* v = kForward ? arc->target_ : arc->source_;
      if (v->isIgnored()) continue;
      const T g = V::add(from, kForward ? arc->length() : V::negate(arc->length()));
      if (!values.improvedBy(v, g)) continue;
      if (!values.write(v, g)) {
        clearQueue();
        return false;
      }
      if (onlyComponent != kNone && v->component_ != onlyComponent) continue;
      const std::int32_t count = v->component_ == u->component_ ? counts_[u->index_] + 1 : 0;
      if (count != 0 && counts_[v->index_] == 0) countedNodes_.push_back(v->index_);
      counts_[v->index_] = count;
      const bool onPositiveCycle = v == origin || count >= componentSize(v->component_);
      if (onPositiveCycle && !v->onInconsistent()) {
        clearQueue();
        return false;
      }
      if (!v->isIgnored()) enqueue(v);
    }
  }
  return true;
}

// One direction of a full propagation: the components in topological order
// (reverse order backward), each seeded with all its nodes.
template <typename T>
template <bool kForward, typename Values>
bool Stn<T>::runComponents(Values& values) {
  bool ok = true;
  for (std::int32_t k = 0; ok && k < nbComponents_; ++k) {
    const auto c = static_cast<std::uint32_t>(kForward ? k : nbComponents_ - 1 - k);
    for (Node* node : component(c)) {
      if (!node->isIgnored()) enqueue(node);
    }
    ok = relax<kForward>(values, c, nullptr);
  }
  resetCounts();
  return ok;
}

template <typename T>
bool Stn<T>::propagate() {
  using V = StnValue<T>;
  bool ok = consistent_;
  if (ok) {
    orderComponents();
    std::vector<T> distances(nodes_.size());
    for (Node* node : nodes_) distances[node->index_] = node->isIgnored() ? V::kMinusInfinity : node->lowerBound();
    DistanceValues<true> forward{distances};
    ok = runComponents<true>(forward);
    for (std::size_t i = 0; ok && i < nodes_.size(); ++i) {
      if (!nodes_[i]->isIgnored()) ok = nodes_[i]->setLowerBound(distances[i]);
    }
    if (ok) {
      for (Node* node : nodes_) distances[node->index_] = node->isIgnored() ? V::kPlusInfinity : node->upperBound();
      DistanceValues<false> backward{distances};
      ok = runComponents<false>(backward);
    }
    for (std::size_t i = 0; ok && i < nodes_.size(); ++i) {
      if (!nodes_[i]->isIgnored()) ok = nodes_[i]->setUpperBound(distances[i]);
    }
  }
  finishFullPropagation();
  return ok;
}

template <typename T>
bool Stn<T>::propagateInPlace() {
  bool ok = consistent_;
  if (ok) {
    orderComponents();
    BoundValues<true> forward;
    BoundValues<false> backward;
    ok = runComponents<true>(forward) && runComponents<false>(backward);
  }
  finishFullPropagation();
  return ok;
}

// Walks from every listed end of a new arc in turn: sources by component,
// lower bound and index ascending forward; targets by component, upper
// bound and index descending backward.
template <typename T>
template <bool kForward>
bool Stn<T>::propagateFromNewArcs() {
  std::vector<Node*>& list = kForward ? newArcSources_ : newArcTargets_;
  std::stable_sort(list.begin(), list.end(), [](const Node* a, const Node* b) {
    if (a->component_ != b->component_) return kForward ? a->component_ < b->component_ : a->component_ > b->component_;
    const T boundA = kForward ? a->lowerBound() : a->upperBound();
    const T boundB = kForward ? b->lowerBound() : b->upperBound();
    if (boundA != boundB) return kForward ? boundA < boundB : boundA > boundB;
    return kForward ? a->index_ < b->index_ : a->index_ > b->index_;
  });
  BoundValues<kForward> values;
  bool ok = true;
  for (Node* origin : list) {
    enqueue(origin);
    ok = relax<kForward>(values, kNone, origin);
    resetCounts();
    if (!ok) break;
  }
  clearNewArcs(list, kForward ? kNewSource : kNewTarget);
  return ok;
}

template <typename T>
bool Stn<T>::propagateIncremental() {
  if (!consistent_) return false;
  orderComponents();
  if (!propagateFromNewArcs<true>()) {
    clearNewArcs(newArcTargets_, kNewTarget);
    return false;
  }
  return propagateFromNewArcs<false>();
}

// ---- single components and single nodes ----

template <typename T>
template <bool kForward>
void Stn<T>::propagateComponentIn(std::uint32_t c, std::vector<T>& distances) {
  using V = StnValue<T>;
  const std::span<Node* const> members = component(c);
  workDone_ += static_cast<std::int64_t>(members.size());
  for (Node* node : members) {
    const T d = distances[node->index_];
    if (!node->isIgnored() && (kForward ? d > V::kMinusInfinity : d < V::kPlusInfinity)) enqueue(node);
  }
  while (!queue_.empty()) {
    Node* u = dequeue();
    const std::vector<Arc*>& arcList = kForward ? u->outArcs_ : u->inArcs_;
    workDone_ += static_cast<std::int64_t>(arcList.size());
    for (Arc* arc : arcList) {
      if (!(kForward ? arc->isForwardActive() : arc->isBackwardActive())) continue;
      Node* v = kForward ? arc->target_ : arc->source_;
      if (v->isIgnored()) continue;
      const T g = V::add(distances[u->index_], kForward ? arc->length() : V::negate(arc->length()));
      if (!improves<T, kForward>(g, distances[v->index_])) continue;
      distances[v->index_] = g;
      if (v->component_ == c) enqueue(v);
    }
  }
}

template <typename T>
void Stn<T>::propagateComponent(std::uint32_t c, std::vector<T>& distances) {
  propagateComponentIn<true>(c, distances);
}

template <typename T>
void Stn<T>::propagateComponentBackward(std::uint32_t c, std::vector<T>& distances) {
  propagateComponentIn<false>(c, distances);
}

template <typename T>
template <bool kForward>
void Stn<T>::keepDominatedNodes(std::vector<Node*>& list, std::vector<T>& offsets) {
  using V = StnValue<T>;
  std::vector<T> labels(nodes_.size(), kForward ? V::kMinusInfinity : V::kPlusInfinity);
  for (std::size_t i = 0; i < list.size(); ++i) labels[list[i]->index_] = V::negate(offsets[i]);
  orderComponents();
  // The filters may run before the network was found consistent (while
  // optional nodes may still close a positive cycle), so the walk counts
  // the rounds of each node: in a FIFO walk without a positive cycle a node
  // is taken at most once per round and there are at most as many rounds
  // as the component has nodes. On a positive cycle nothing is proven
  // dominated and the list empties.
  std::vector<std::int32_t> rounds(nodes_.size(), 0);
  for (std::int32_t k = 0; k < nbComponents_; ++k) {
    const auto c = static_cast<std::uint32_t>(kForward ? k : nbComponents_ - 1 - k);
    const std::int32_t size = componentSize(c);
    for (Node* node : component(c)) {
      const T d = labels[node->index_];
      if (!node->isIgnored() && (kForward ? d > V::kMinusInfinity : d < V::kPlusInfinity)) enqueue(node);
    }
    while (!queue_.empty()) {
      Node* u = dequeue();
      if (++rounds[u->index_] > size) {
        clearQueue();
        list.clear();
        offsets.clear();
        return;
      }
      workDone_ += static_cast<std::int64_t>((kForward ? u->outArcs_ : u->inArcs_).size());
      for (Arc* arc : kForward ? u->outArcs_ : u->inArcs_) {
        if (!(kForward ? arc->isForwardActive() : arc->isBackwardActive())) continue;
        Node* v = kForward ? arc->target_ : arc->source_;
        if (v->isIgnored()) continue;
        const T g = V::add(labels[u->index_], kForward ? arc->length() : V::negate(arc->length()));
        if (!improves<T, kForward>(g, labels[v->index_])) continue;
        labels[v->index_] = g;
        if (v->component_ == c) enqueue(v);
      }
    }
  }
  for (std::size_t i = 0; i < list.size();) {
    if (labels[list[i]->index_] != V::negate(offsets[i])) {
      ++i;
      continue;
    }
    list[i] = list.back();
    offsets[i] = offsets.back();
    list.pop_back();
    offsets.pop_back();
  }
}

template <typename T>
void Stn<T>::keepPrecededNodes(std::vector<Node*>& list, std::vector<T>& offsets) {
  keepDominatedNodes<true>(list, offsets);
}

template <typename T>
void Stn<T>::keepFollowedNodes(std::vector<Node*>& list, std::vector<T>& offsets) {
  keepDominatedNodes<false>(list, offsets);
}

template <typename T>
void Stn<T>::pullBounds(std::uint32_t index) {
  using V = StnValue<T>;
  Node* node = nodes_[index];
  if (node->isIgnored()) return;
  const T lower = node->lowerBound();
  for (Arc* arc : node->inArcs_) {
    if (!arc->isForwardActive()) continue;
    const T g = V::add(arc->source_->lowerBound(), arc->length());
    if (improves<T, true>(g, lower)) node->setLowerBound(g);
  }
  const T upper = node->upperBound();
  for (Arc* arc : node->outArcs_) {
    if (!arc->isBackwardActive()) continue;
    const T g = V::add(arc->target_->upperBound(), V::negate(arc->length()));
    if (improves<T, false>(g, upper)) node->setUpperBound(g);
  }
}

// Undefined values are not offered, and ignored neighbours keep their
// bounds.
template <typename T>
void Stn<T>::pushBounds(std::uint32_t index) {
  using V = StnValue<T>;
  Node* node = nodes_[index];
  if (node->isIgnored()) return;
  const T lower = node->lowerBound();
  const T upper = node->upperBound();
  for (Arc* arc : node->inArcs_) {
    if (!arc->isBackwardActive() || arc->source_->isIgnored()) continue;
    const T g = V::add(upper, V::negate(arc->length()));
    if (!V::isUndefined(g)) arc->source_->setUpperBound(g);
  }
  for (Arc* arc : node->outArcs_) {
    if (!arc->isForwardActive() || arc->target_->isIgnored()) continue;
    const T g = V::add(lower, arc->length());
    if (!V::isUndefined(g)) arc->target_->setLowerBound(g);
  }
}

// ---- save and restore ----

template <typename T>
void Stn<T>::save() {
  savedNodeCount_ = static_cast<std::uint32_t>(nodes_.size());
  savedArcCount_ = static_cast<std::uint32_t>(arcs_.size());
  savedConsistent_ = consistent_;
  for (Node* node : nodes_) {
    node->savedInArcCount_ = static_cast<std::uint32_t>(node->inArcs_.size());
    node->savedOutArcCount_ = static_cast<std::uint32_t>(node->outArcs_.size());
  }
}

template <typename T>
void Stn<T>::trimToSave(Node* node) {
  if (node->savedInArcCount_ != kNone && node->inArcs_.size() > node->savedInArcCount_) {
    node->inArcs_.resize(node->savedInArcCount_);
  }
  if (node->savedOutArcCount_ != kNone && node->outArcs_.size() > node->savedOutArcCount_) {
    node->outArcs_.resize(node->savedOutArcCount_);
  }
}

template <typename T>
void Stn<T>::restore() {
  clearQueue();
  clearNewArcs(newArcSources_, kNewSource);
  clearNewArcs(newArcTargets_, kNewTarget);
  if (savedNodeCount_ != kNone) consistent_ = savedConsistent_;
  bool removed = false;
  if (savedArcCount_ != kNone && arcs_.size() > savedArcCount_) {
    if (arcs_.size() - savedArcCount_ >= nodes_.size()) {
      for (Node* node : nodes_) trimToSave(node);
    } else {
      for (std::size_t a = savedArcCount_; a < arcs_.size(); ++a) {
        trimToSave(arcs_[a]->source_);
        trimToSave(arcs_[a]->target_);
      }
    }
    arcs_.resize(savedArcCount_);
    removed = true;
  }
  if (savedNodeCount_ != kNone && nodes_.size() > savedNodeCount_) {
    for (std::size_t i = savedNodeCount_; i < nodes_.size(); ++i) {
      for (Arc* arc : nodes_[i]->inArcs_) trimToSave(arc->source_);
      for (Arc* arc : nodes_[i]->outArcs_) trimToSave(arc->target_);
    }
    nodes_.resize(savedNodeCount_);
    counts_.resize(savedNodeCount_);
    removed = true;
  }
  if (removed) componentsValid_ = false;
}

template class Stn<std::int64_t>;
template class Stn<double>;

}  // namespace vorlan
