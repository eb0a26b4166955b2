#pragma once
// Minimum-cost flow on a LEMON digraph by the primal network simplex method.
//
// The problem: supplies s(u) on the nodes, arcs with lower bound 0, an upper
// bound and a cost; find flows that meet outflow(u) - inflow(u) >= s(u) at
// every node (equality when the supplies sum to 0) at least total cost. The
// method keeps a strongly feasible spanning tree rooted at an artificial node
// (Cunningham 1976; Ahuja, Magnanti and Orlin, "Network Flows", ch. 11), and
// stores the tree as parent, arc to the parent, preorder thread with its
// reverse, subtree sizes and last successors, so that a pivot costs time in
// the size of the cycle and of the re-hung subtree only (Kiraly and Kovacs,
// "Efficient implementations of minimum-cost flow algorithms", 2012).
//
// All optimality, supply-sum and feasibility tests use an absolute tolerance
// of 1e-6, so instances with floating-point data end at a clean optimum; the
// initial pivots alone test reduced costs exactly. A caller's callback is
// consulted before every pivot of the main loop and may end the run.
//
// The class works on any LEMON digraph; the graph's own header must be
// included where the template is instantiated. Only scalar node and arc maps
// of the graph are used; everything else lives in index-addressed vectors.

#include <lemon/core.h>

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <vector>

namespace vorlan {

enum class LemonNetworkSimplexStatus : int {
  Infeasible = 0,   // the supplies cannot be met
  Optimal = 1,      // flows and potentials are optimal
  Unbounded = 2,    // a negative cycle or path of unbounded capacity
  Interrupted = 3,  // the callback asked to stop
};

enum class LemonPivotRule {
  FirstEligible,  // the first eligible arc after the last entering one
  BlockSearch,    // the most negative reduced cost within blocks of ~sqrt(m) arcs
};

// A run's callback: shouldStop() is called on the running thread before every
// pivot of the main loop (never during the initial pivots); true ends the run
// with status Interrupted, leaving the tree of the last completed pivot.
template <class Callback>
concept LemonNetworkSimplexCallback = requires(Callback& callback) {
  { callback.shouldStop() } -> std::convertible_to<bool>;
};

// GR: a LEMON digraph (lemon::SmartDigraph, lemon::ListDigraph, ...).
// V: flow values (double or a signed integer type); C: costs.
//
// Use: construct (or reset() after the graph changed), set upper bounds, costs
// and supplies, prepare(), and run() only when prepare() returned true (false
// counts as Infeasible). prepare() may be called again after changing the
// parameters. Flows and potentials mean something only after Optimal.
template <class GR, class V, class C>
class LemonNetworkSimplex {
 public:
  using Graph = GR;
  using Value = V;
  using Cost = C;
  using Node = typename GR::Node;
  using Arc = typename GR::Arc;
  using Status = LemonNetworkSimplexStatus;
  using PivotRule = LemonPivotRule;

  // The graph is not owned and must outlive the solver.
  explicit LemonNetworkSimplex(const GR& graph);
  LemonNetworkSimplex(const LemonNetworkSimplex&) = delete;
  LemonNetworkSimplex& operator=(const LemonNetworkSimplex&) = delete;

  // Re-reads the graph's nodes and arcs and discards every parameter: supplies
  // 0, upper bounds +infinity (the largest value for integer flows), costs 1.
  void reset();

  // Upper bounds and costs from arc maps over the graph (map[arc] converts to
  // V, respectively C).
  template <class ArcMap>
  void setUpper(const ArcMap& map);
  template <class ArcMap>
  void setCost(const ArcMap& map);

  // Supply of the node of index `node` (0 .. nodeCount() - 1, see nodeIndex):
  // a lower limit on its outflow minus its inflow. Negative is a demand.
  void setSupply(int32_t node, Value supply) { supply_[node] = supply; }
  Value supply(int32_t node) const { return supply_[node]; }

  // Indices given by the last reset(): nodes in the graph's node iteration
  // order, arcs in a mixed order that spreads the pivot search.
  int32_t nodeIndex(const Node& node) const { return nodeId_[node]; }
  int32_t arcIndex(const Arc& arc) const { return arcId_[arc]; }
  int32_t nodeCount() const { return nodeCount_; }
  int32_t arcCount() const { return arcCount_; }

  // Builds the initial spanning tree. False when the graph has no node or the
  // supplies sum to more than 1e-6.
  bool prepare();

  // Runs the tree built by prepare() to optimality with the given pivot rule.
  template <LemonNetworkSimplexCallback Callback>
  Status run(PivotRule rule, Callback& callback);

  // Results after Optimal: the flow on an arc, the dual potential of a node
  // (reduced cost of arc (u, v) = cost + potential(u) - potential(v)).
  Value flow(const Arc& arc) const { return flow_[arcId_[arc]]; }
  Cost potential(const Node& node) const { return potential_[nodeId_[node]]; }

 private:
  using IntVector = std::vector<int32_t>;
  using NodeIdMap = typename GR::template NodeMap<int32_t>;
  using ArcIdMap = typename GR::template ArcMap<int32_t>;

  static constexpr double kTolerance = 1e-6;

  void numberArcs();
  void hangInitialTree();
  bool initialPivots();  // false: a pivot found no bound
  bool pivot();          // false: the entering cycle is unbounded
  void findJoinNode();
  bool findLeavingArc();
  void changeFlow(bool treeArcLeaves);
  void updateTreeStructure();
  void updatePotential();
  Cost reducedCost(int32_t arc) const;
  bool findEnteringFirstEligible();
  bool findEnteringBlockSearch();
  Status finish();

  const GR& graph_;
  int32_t nodeCount_ = 0;
  int32_t arcCount_ = 0;
  int32_t allArcCount_ = 0;
  int32_t searchArcCount_ = 0;
  Value sumSupply_ = 0;
  NodeIdMap nodeId_;
  ArcIdMap arcId_;
  IntVector source_;  // m + 2n: real arcs, then artificial ones
  IntVector target_;
  bool arcMixing_ = true;
  std::vector<Value> upper_;     // m
  std::vector<Value> capacity_;  // m + 2n
  std::vector<Cost> cost_;       // m + 2n
  std::vector<Value> supply_;    // n + 1, the root last
  std::vector<Value> flow_;      // m + 2n
  std::vector<Cost> potential_;  // n + 1
  IntVector parent_;             // n + 1, -1 at the root
  IntVector predArc_;            // n + 1, arc to the parent, -1 at the root
  IntVector thread_;             // n + 1, preorder successor
  IntVector revThread_;          // n + 1, preorder predecessor
  IntVector succCount_;          // n + 1, subtree size
  IntVector lastSucc_;           // n + 1, last node of the subtree in preorder
  std::vector<int8_t> predDir_;  // n + 1, +1: arc node -> parent, -1: parent -> node
  std::vector<int8_t> state_;    // m + 2n, +1 at lower bound, 0 in the tree, -1 at upper bound
  IntVector dirtyRevs_;
  int32_t root_ = 0;
  int32_t inArc_ = -1;
  int32_t join_ = -1;
  int32_t uIn_ = -1;
  int32_t vIn_ = -1;
  int32_t uOut_ = -1;
  int32_t vOut_ = -1;
  Value delta_ = 0;
  Value maxValue_;
  Value infinity_;
  int32_t nextArc_ = 0;    // where the next entering-arc search starts
  int32_t blockSize_ = 0;  // block of the block-search rule, set per run
};

// ---------------------------------------------------------------------------
// Set-up

template <class GR, class V, class C>
LemonNetworkSimplex<GR, V, C>::LemonNetworkSimplex(const GR& graph)
    : graph_(graph),
      nodeId_(graph),
      arcId_(graph),
      maxValue_(std::numeric_limits<V>::max()),
      infinity_(std::numeric_limits<V>::has_infinity ? std::numeric_limits<V>::infinity()
                                                     : std::numeric_limits<V>::max()) {
  reset();
}

template <class GR, class V, class C>
void LemonNetworkSimplex<GR, V, C>::reset() {
  nodeCount_ = lemon::countNodes(graph_);
  arcCount_ = lemon::countArcs(graph_);
  const auto nodes = static_cast<std::size_t>(nodeCount_) + 1;
  const auto arcs = static_cast<std::size_t>(arcCount_) + 2 * static_cast<std::size_t>(nodeCount_);
  source_.assign(arcs, 0);
  target_.assign(arcs, 0);
  upper_.assign(static_cast<std::size_t>(arcCount_), infinity_);
  capacity_.assign(arcs, 0);
  cost_.assign(arcs, 1);
  supply_.assign(nodes, 0);
  flow_.assign(arcs, 0);
  potential_.assign(nodes, 0);
  parent_.assign(nodes, -1);
  predArc_.assign(nodes, -1);
  thread_.assign(nodes, 0);
  revThread_.assign(nodes, 0);
  succCount_.assign(nodes, 0);
  lastSucc_.assign(nodes, 0);
  predDir_.assign(nodes, 0);
  state_.assign(arcs, 0);
  int32_t i = 0;
  for (typename GR::NodeIt node(graph_); node != lemon::INVALID; ++node) nodeId_[node] = i++;
  numberArcs();
}

// With mixing, consecutive indices take arcs `skip` apart in the graph's
// order, so a scan of the index range visits all parts of the graph early.
template <class GR, class V, class C>
void LemonNetworkSimplex<GR, V, C>::numberArcs() {
  const bool mix = arcMixing_ && nodeCount_ > 1;
  const int32_t skip = mix ? std::max(arcCount_ / nodeCount_, int32_t{3}) : 1;
  int32_t i = 0;
  int32_t j = 0;
  for (typename GR::ArcIt arc(graph_); arc != lemon::INVALID; ++arc) {
    arcId_[arc] = i;
    source_[i] = nodeId_[graph_.source(arc)];
    target_[i] = nodeId_[graph_.target(arc)];
    if (!mix) {
      ++i;
    } else if ((i += skip) >= arcCount_) {
      i = ++j;
    }
  }
}

template <class GR, class V, class C>
template <class ArcMap>
void LemonNetworkSimplex<GR, V, C>::setUpper(const ArcMap& map) {
  for (typename GR::ArcIt arc(graph_); arc != lemon::INVALID; ++arc) upper_[arcId_[arc]] = static_cast<V>(map[arc]);
}

template <class GR, class V, class C>
template <class ArcMap>
void LemonNetworkSimplex<GR, V, C>::setCost(const ArcMap& map) {
  for (typename GR::ArcIt arc(graph_); arc != lemon::INVALID; ++arc) cost_[arcId_[arc]] = static_cast<C>(map[arc]);
}

// ---------------------------------------------------------------------------
// Initial tree: every node hangs from the artificial root by an artificial
// arc carrying its supply; the arcs towards demand nodes cost more than any
// path of real arcs, so they leave the tree whenever the supplies can be met.

template <class GR, class V, class C>
bool LemonNetworkSimplex<GR, V, C>::prepare() {
  if (nodeCount_ == 0) return false;
  sumSupply_ = 0;
  for (int32_t u = 0; u < nodeCount_; ++u) sumSupply_ += supply_[u];
  if (static_cast<double>(sumSupply_) > kTolerance) return false;
  for (int32_t e = 0; e < arcCount_; ++e) {
    capacity_[e] = upper_[e];
    flow_[e] = 0;
    state_[e] = 1;
  }
  root_ = nodeCount_;
  parent_[root_] = -1;
  predArc_[root_] = -1;
  thread_[root_] = 0;
  revThread_[0] = root_;
  succCount_[root_] = nodeCount_ + 1;
  lastSucc_[root_] = root_ - 1;
  supply_[root_] = -sumSupply_;
  potential_[root_] = 0;
  hangInitialTree();
  nextArc_ = 0;
  return true;
}

template <class GR, class V, class C>
void LemonNetworkSimplex<GR, V, C>::hangInitialTree() {
  C artificialCost = 0;
  for (int32_t e = 0; e < arcCount_; ++e) artificialCost = std::max(artificialCost, cost_[e]);
  artificialCost = (artificialCost + 1) * static_cast<C>(nodeCount_);
  // Artificial arc `e` between `u` and the root, in the tree; up: u -> root.
  auto hang = [this](int32_t u, int32_t e, bool up, V flow, C cost) {
    predArc_[u] = e;
    predDir_[u] = up ? 1 : -1;
    source_[e] = up ? u : root_;
    target_[e] = up ? root_ : u;
    capacity_[e] = infinity_;
    flow_[e] = flow;
    cost_[e] = cost;
    state_[e] = 0;
  };
  // Non-tree artificial arc `e` at zero cost that the pivot rule may choose.
  auto extra = [this](int32_t u, int32_t e, bool up) {
    source_[e] = up ? u : root_;
    target_[e] = up ? root_ : u;
    capacity_[e] = infinity_;
    flow_[e] = 0;
    cost_[e] = 0;
    state_[e] = 1;
  };
  searchArcCount_ = sumSupply_ == 0 ? arcCount_ : arcCount_ + nodeCount_;
  int32_t f = arcCount_ + nodeCount_;
  for (int32_t u = 0, e = arcCount_; u < nodeCount_; ++u, ++e) {
    parent_[u] = root_;
    thread_[u] = u + 1;
    revThread_[u + 1] = u;
    succCount_[u] = 1;
    lastSucc_[u] = u;
    const V s = supply_[u];
    if (sumSupply_ == 0) {
      hang(u, e, s >= 0, s >= 0 ? s : -s, s >= 0 ? C{0} : artificialCost);
      potential_[u] = s >= 0 ? C{0} : artificialCost;
    } else if (sumSupply_ > 0) {
      if (s >= 0) {
        hang(u, e, true, s, 0);
        potential_[u] = 0;
      } else {
        hang(u, f++, false, -s, artificialCost);
        potential_[u] = artificialCost;
        extra(u, e, true);
      }
    } else if (s <= 0) {
      hang(u, e, false, -s, 0);
      potential_[u] = 0;
    } else {
      hang(u, f++, true, s, artificialCost);
      potential_[u] = -artificialCost;
      extra(u, e, false);
    }
  }
  allArcCount_ = sumSupply_ == 0 ? arcCount_ + nodeCount_ : f;
}

// ---------------------------------------------------------------------------
// Run

template <class GR, class V, class C>
template <LemonNetworkSimplexCallback Callback>
typename LemonNetworkSimplex<GR, V, C>::Status LemonNetworkSimplex<GR, V, C>::run(PivotRule rule,
                                                                                 Callback& callback) {
  if (!initialPivots()) return Status::Unbounded;
  blockSize_ = std::max(static_cast<int32_t>(std::sqrt(static_cast<double>(searchArcCount_))), int32_t{10});
  for (;;) {
    const bool found =
        rule == PivotRule::FirstEligible ? findEnteringFirstEligible() : findEnteringBlockSearch();
    if (!found) break;
    if (callback.shouldStop()) return Status::Interrupted;
    if (!pivot()) return Status::Unbounded;
  }
  return finish();
}

template <class GR, class V, class C>
typename LemonNetworkSimplex<GR, V, C>::Status LemonNetworkSimplex<GR, V, C>::finish() {
  for (int32_t e = searchArcCount_; e < allArcCount_; ++e) {
    if (std::abs(static_cast<double>(flow_[e])) > kTolerance) return Status::Infeasible;
  }
  if (sumSupply_ == 0) {
    const C highest = *std::max_element(potential_.begin(), potential_.begin() + nodeCount_);
    if (highest > 0) {
      for (int32_t u = 0; u < nodeCount_; ++u) potential_[u] -= highest;
    }
  }
  return Status::Optimal;
}

template <class GR, class V, class C>
C LemonNetworkSimplex<GR, V, C>::reducedCost(int32_t arc) const {
  return static_cast<C>(state_[arc]) * (cost_[arc] + potential_[source_[arc]] - potential_[target_[arc]]);
}

// Pivots on a few arcs that likely belong to an optimal tree: the arcs of
// one path from the single source to the single sink, or the cheapest arc
// into every demand node (out of every supply node when supplies exceed
// demands). Reduced costs are tested exactly here.
template <class GR, class V, class C>
bool LemonNetworkSimplex<GR, V, C>::initialPivots() {
  V total = 0;
  std::vector<Node> supplyNodes;
  std::vector<Node> demandNodes;
  for (typename GR::NodeIt node(graph_); node != lemon::INVALID; ++node) {
    const V s = supply_[nodeId_[node]];
    if (s > 0) {
      total += s;
      supplyNodes.push_back(node);
    } else if (s < 0) {
      demandNodes.push_back(node);
    }
  }
  if (sumSupply_ > 0) total -= sumSupply_;
  if (total <= 0) return true;

  IntVector arcs;
  auto cheapest = [this, &arcs](const auto& firstArc) {
    C least = std::numeric_limits<C>::max();
    int32_t chosen = -1;
    for (auto arc = firstArc; arc != lemon::INVALID; ++arc) {
      const int32_t e = arcId_[arc];
      if (cost_[e] < least) {
        least = cost_[e];
        chosen = e;
      }
    }
    if (chosen >= 0) arcs.push_back(chosen);
  };
  if (sumSupply_ >= 0 && supplyNodes.size() == 1 && demandNodes.size() == 1) {
    // Backward search from the sink over arcs wide enough for the whole amount.
    typename GR::template NodeMap<bool> reached(graph_, false);
    const Node source = supplyNodes[0];
    std::vector<Node> stack{demandNodes[0]};
    reached[demandNodes[0]] = true;
    while (!stack.empty()) {
      const Node v = stack.back();
      stack.pop_back();
      if (v == source) break;
      for (typename GR::InArcIt arc(graph_, v); arc != lemon::INVALID; ++arc) {
        const Node u = graph_.source(arc);
        if (reached[u]) continue;
        const int32_t e = arcId_[arc];
        if (capacity_[e] >= total) {
          arcs.push_back(e);
          reached[u] = true;
          stack.push_back(u);
        }
      }
    }
  } else if (sumSupply_ >= 0) {
    for (const Node& v : demandNodes) cheapest(typename GR::InArcIt(graph_, v));
  } else {
    for (const Node& u : supplyNodes) cheapest(typename GR::OutArcIt(graph_, u));
  }

  for (const int32_t e : arcs) {
    inArc_ = e;
    if (reducedCost(e) >= 0) continue;
    if (!pivot()) return false;
  }
  return true;
}

template <class GR, class V, class C>
bool LemonNetworkSimplex<GR, V, C>::findEnteringFirstEligible() {
  for (int32_t e = nextArc_; e < searchArcCount_; ++e) {
    if (reducedCost(e) < -kTolerance) {
      inArc_ = e;
      nextArc_ = e + 1;
      return true;
    }
  }
  for (int32_t e = 0; e < nextArc_; ++e) {
    if (reducedCost(e) < -kTolerance) {
      inArc_ = e;
      nextArc_ = e + 1;
      return true;
    }
  }
  return false;
}

// Scans blocks of arcs in circular order from where the last search ended and
// takes the most negative reduced cost as soon as a block closes with one
// below the tolerance.
template <class GR, class V, class C>
bool LemonNetworkSimplex<GR, V, C>::findEnteringBlockSearch() {
  C least = 0;
  int32_t left = blockSize_;
  const int32_t start = nextArc_;
  for (int32_t scanned = 0; scanned < searchArcCount_; ++scanned) {
    int32_t e = start + scanned;
    if (e >= searchArcCount_) e -= searchArcCount_;
    const C c = reducedCost(e);
    if (c < least) {
      least = c;
      inArc_ = e;
    }
    if (--left == 0) {
      if (least < -kTolerance) {
        nextArc_ = e;
        return true;
      }
      left = blockSize_;
    }
  }
  return least < -kTolerance;
}

// ---------------------------------------------------------------------------
// Pivot on inArc_: find the cycle it closes in the tree, push flow around it
// and exchange it with the blocking arc.

template <class GR, class V, class C>
bool LemonNetworkSimplex<GR, V, C>::pivot() {
  findJoinNode();
  const bool treeArcLeaves = findLeavingArc();
  if (delta_ >= maxValue_) return false;
  changeFlow(treeArcLeaves);
  if (treeArcLeaves) {
    updateTreeStructure();
    updatePotential();
  }
  return true;
}

template <class GR, class V, class C>
void LemonNetworkSimplex<GR, V, C>::findJoinNode() {
  int32_t u = source_[inArc_];
  int32_t v = target_[inArc_];
  while (u != v) {
    if (succCount_[u] < succCount_[v]) {
      u = parent_[u];
    } else {
      v = parent_[v];
    }
  }
  join_ = u;
}

// Ties go to the last blocking arc met on the second path, which keeps the
// tree strongly feasible.
template <class GR, class V, class C>
bool LemonNetworkSimplex<GR, V, C>::findLeavingArc() {
  const bool atLower = state_[inArc_] == 1;
  const int32_t first = atLower ? source_[inArc_] : target_[inArc_];
  const int32_t second = atLower ? target_[inArc_] : source_[inArc_];
  auto room = [this](int32_t u, int8_t forward) {
    const int32_t e = predArc_[u];
    if (predDir_[u] != forward) return flow_[e];
    return capacity_[e] >= maxValue_ ? infinity_ : capacity_[e] - flow_[e];
  };
  delta_ = capacity_[inArc_];
  int side = 0;
  for (int32_t u = first; u != join_; u = parent_[u]) {
    const V d = room(u, -1);
    if (d < delta_) {
      delta_ = d;
      uOut_ = u;
      side = 1;
    }
  }
  for (int32_t u = second; u != join_; u = parent_[u]) {
    const V d = room(u, 1);
    if (d <= delta_) {
      delta_ = d;
      uOut_ = u;
      side = 2;
    }
  }
  uIn_ = side == 1 ? first : second;
  vIn_ = side == 1 ? second : first;
  return side != 0;
}

template <class GR, class V, class C>
void LemonNetworkSimplex<GR, V, C>::changeFlow(bool treeArcLeaves) {
  if (delta_ > 0) {
    const V amount = static_cast<V>(state_[inArc_] * delta_);
    flow_[inArc_] += amount;
    for (int32_t u = source_[inArc_]; u != join_; u = parent_[u]) flow_[predArc_[u]] -= predDir_[u] * amount;
    for (int32_t u = target_[inArc_]; u != join_; u = parent_[u]) flow_[predArc_[u]] += predDir_[u] * amount;
  }
  if (treeArcLeaves) {
    state_[inArc_] = 0;
    const int32_t out = predArc_[uOut_];
    state_[out] = flow_[out] == 0 ? int8_t{1} : int8_t{-1};
  } else {
    state_[inArc_] = static_cast<int8_t>(-state_[inArc_]);
  }
}

// Re-hangs the subtree under uIn_ from vIn_ by inArc_: the stem from uIn_ up
// to uOut_ is reversed, each stem node taking its old parent as child, and
// the preorder thread is spliced so the moved subtree follows vIn_.
template <class GR, class V, class C>
void LemonNetworkSimplex<GR, V, C>::updateTreeStructure() {
  const int32_t oldRevThread = revThread_[uOut_];
  const int32_t oldSuccCount = succCount_[uOut_];
  const int32_t oldLastSucc = lastSucc_[uOut_];
  vOut_ = parent_[uOut_];

  if (uIn_ == uOut_) {
    parent_[uIn_] = vIn_;
    predArc_[uIn_] = inArc_;
    predDir_[uIn_] = uIn_ == source_[inArc_] ? int8_t{1} : int8_t{-1};
    if (thread_[vIn_] != uOut_) {
      int32_t after = thread_[oldLastSucc];
      thread_[oldRevThread] = after;
      revThread_[after] = oldRevThread;
      after = thread_[vIn_];
      thread_[vIn_] = uOut_;
      revThread_[uOut_] = vIn_;
      thread_[oldLastSucc] = after;
      revThread_[after] = oldLastSucc;
    }
  } else {
    // When vIn_ precedes uOut_ in the thread, join_ is vOut_.
    const int32_t threadContinue = oldRevThread == vIn_ ? thread_[oldLastSucc] : thread_[vIn_];
    int32_t stem = uIn_;
    int32_t parentStem = vIn_;
    int32_t last = lastSucc_[uIn_];
    int32_t after = thread_[last];
    thread_[vIn_] = uIn_;
    dirtyRevs_.clear();
    dirtyRevs_.push_back(vIn_);
    while (stem != uOut_) {
      const int32_t nextStem = parent_[stem];
      thread_[last] = nextStem;
      dirtyRevs_.push_back(last);
      // Cut the subtree of stem out of the thread.
      const int32_t before = revThread_[stem];
      thread_[before] = after;
      revThread_[after] = before;
      parent_[stem] = parentStem;
      parentStem = stem;
      stem = nextStem;
      last = lastSucc_[stem] == lastSucc_[parentStem] ? revThread_[parentStem] : lastSucc_[stem];
      after = thread_[last];
    }
    parent_[uOut_] = parentStem;
    thread_[last] = threadContinue;
    revThread_[threadContinue] = last;
    lastSucc_[uOut_] = last;
    if (oldRevThread != vIn_) {
      thread_[oldRevThread] = after;
      revThread_[after] = oldRevThread;
    }
    for (const int32_t u : dirtyRevs_) revThread_[thread_[u]] = u;

    // Stem nodes from uOut_ down to uIn_ take over their parents' arcs.
    int32_t count = 0;
    const int32_t lastOfOut = lastSucc_[uOut_];
    for (int32_t u = uOut_, p = parent_[u]; u != uIn_; u = p, p = parent_[u]) {
      predArc_[u] = predArc_[p];
      predDir_[u] = static_cast<int8_t>(-predDir_[p]);
      count += succCount_[u] - succCount_[p];
      succCount_[u] = count;
      lastSucc_[p] = lastOfOut;
    }
    predArc_[uIn_] = inArc_;
    predDir_[uIn_] = uIn_ == source_[inArc_] ? int8_t{1} : int8_t{-1};
    succCount_[uIn_] = oldSuccCount;
  }

  // Last successors on the paths from vIn_ and vOut_ towards the root.
  const int32_t upLimitOut = lastSucc_[join_] == vIn_ ? join_ : -1;
  const int32_t lastSuccOut = lastSucc_[uOut_];
  for (int32_t u = vIn_; u != -1 && lastSucc_[u] == vIn_; u = parent_[u]) lastSucc_[u] = lastSuccOut;
  if (join_ != oldRevThread && vIn_ != oldRevThread) {
    for (int32_t u = vOut_; u != upLimitOut && lastSucc_[u] == oldLastSucc; u = parent_[u]) {
      lastSucc_[u] = oldRevThread;
    }
  } else if (lastSuccOut != oldLastSucc) {
    for (int32_t u = vOut_; u != upLimitOut && lastSucc_[u] == oldLastSucc; u = parent_[u]) {
      lastSucc_[u] = lastSuccOut;
    }
  }

  for (int32_t u = vIn_; u != join_; u = parent_[u]) succCount_[u] += oldSuccCount;
  for (int32_t u = vOut_; u != join_; u = parent_[u]) succCount_[u] -= oldSuccCount;
}

template <class GR, class V, class C>
void LemonNetworkSimplex<GR, V, C>::updatePotential() {
  const C shift = potential_[vIn_] - potential_[uIn_] - static_cast<C>(predDir_[uIn_]) * cost_[inArc_];
  const int32_t end = thread_[lastSucc_[uIn_]];
  for (int32_t u = uIn_; u != end; u = thread_[u]) potential_[u] += shift;
}

}  // namespace vorlan
