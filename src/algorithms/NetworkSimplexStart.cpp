// How a network simplex run starts: from a cached result, from the previous
// tree, or from scratch.
//
// Callers solve the same network again and again with a few bounds or costs
// changed. A run with nothing changed returns the previous status. After
// changes the previous basis is kept: one backward pass over the thread gives
// each tree arc the flow that conservation forces, and where that flow breaks
// a bound the arc is put at the bound and its subtree is hung under the root
// by an artificial arc, whose big cost the pivot loop then drives out. A cold
// start seeds the pivot loop with a shortest-path forest grown from the
// sending nodes (Dijkstra over a Fibonacci heap), a crash basis that routes
// supply along cheap paths before block pricing takes over.

#include "algorithms/NetworkSimplex.h"

#include <boost/heap/fibonacci_heap.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace vorlan {

NetworkSimplex::Status NetworkSimplex::run(Callback* callback) {
  if (!problem_.dirty_ && hasResult_ && status_ != Status::Interrupted) return status_;
  const bool warm = hasResult_ && status_ != Status::Infeasible;
  if (!problem_.invalidArcs_.empty() || std::fabs(problem_.totalDemand_) > kTolerance) {
    status_ = Status::Infeasible;
    hasResult_ = true;
    return status_;
  }
  if (warm) {
    warmStart();
  } else {
    reset();
    allocate();
    initTree();
    shortestPathArcs(firstArcs_);
  }
  problem_.dirty_ = false;
  return pivotLoop(callback);
}

void NetworkSimplex::warmStart() {
  const auto previousNodes = static_cast<uint32_t>(parent_.size() - 1);
  const uint32_t nodes = problem_.nodeCount();
  allocate();
  for (uint32_t i = previousNodes; i < nodes; ++i) addNodeToInitialTree(i);
  if (nodes > previousNodes) {
    // New nodes: start cold, offering the previous basis as the crash list.
    firstArcs_.clear();
    for (uint32_t x = next_[0]; x != 0; x = next_[x]) {
      const ArcId a = treeArc_[x];
      if (a.kind == ArcKind::Regular && !problem_.fixed_[a.index]) firstArcs_.push_back(a.index);
    }
    reset();
    allocate();
    initTree();
    return;
  }
  repairTree();
  recomputePotentials();
}

void NetworkSimplex::shortestPathArcs(std::vector<uint32_t>& arcs) const {
  struct Entry {
    uint32_t node;
    uint32_t arc;
    double distance;
  };
  struct Farther {  // makes the heap's top the nearest entry
    bool operator()(const Entry& a, const Entry& b) const { return a.distance > b.distance; }
  };
  using Heap = boost::heap::fibonacci_heap<Entry, boost::heap::compare<Farther>>;

  const uint32_t n = problem_.nodeCount();
  Heap heap;
  std::vector<Heap::handle_type> entry(n);
  std::vector<bool> queued(n, false);
  std::vector<bool> visited(n, false);
  arcs.clear();

  const auto relax = [&](uint32_t u, double distance) {
    for (uint32_t a : problem_.outArcs_[u]) {
      const uint32_t head = problem_.head_[a];
      if (problem_.fixed_[a] || visited[head]) continue;
      const double key = problem_.cost_[a] + distance;
      if (!queued[head]) {
        entry[head] = heap.push({head, a, key});
        queued[head] = true;
      } else if (key < (*entry[head]).distance) {
        heap.increase(entry[head], Entry{head, a, key});  // nearer is higher priority
      }
    }
  };

  for (uint32_t i = 0; i < n; ++i) {
    if (problem_.demand_[i] < -kTolerance) {
      visited[i] = true;
      relax(i, 0.0);
    }
  }
  while (!heap.empty()) {
    const Entry top = heap.top();
    heap.pop();
    queued[top.node] = false;
    if (visited[top.node]) continue;
    visited[top.node] = true;
    arcs.push_back(top.arc);
    relax(top.node, top.distance);
  }
}

void NetworkSimplex::repairTree() {
  assert(parent_.size() == problem_.nodeCount() + std::size_t{1});
  allocate();  // arcs added since the last run start at their lower bound
  firstArcs_.clear();
  for (uint32_t a = 0; a < problem_.arcCount(); ++a) {
    if (problem_.fixed_[a]) stateReg_[a] = kAtLower;
    flowReg_[a] = stateReg_[a] == kAtUpper ? problem_.upper_[a] - problem_.lower_[a] : 0.0;
  }
  for (int k = 0; k < 2; ++k) {
    std::fill(flowArt_[k].begin(), flowArt_[k].end(), 0.0);
    std::fill(stateArt_[k].begin(), stateArt_[k].end(), kAtLower);
  }
  // Backwards along the thread every subtree is done before its root; a node
  // re-hung under the root moves to the thread's end, behind the walk.
  for (uint32_t w = last_[0]; w != 0;) {
    const uint32_t before = prev_[w];
    repairNode(w);
    w = before;
  }
}

// Gives w's tree arc the flow that w's balance and the flows of its other
// arcs force, or re-hangs w under the root when that flow is out of bounds.
void NetworkSimplex::repairNode(uint32_t w) {
  const uint32_t i = w - 1;
  double x = -problem_.balance_[i];
  for (uint32_t a : problem_.outArcs_[i]) x -= flowReg_[a];
  for (uint32_t a : problem_.inArcs_[i]) x += flowReg_[a];

  const ArcId a = treeArc_[w];
  switch (a.kind) {
    case ArcKind::Regular: {
      if (stateReg_[a.index] != kInTree) {  // became fixed: leaves the tree at its lower bound
        stateReg_[a.index] = kAtLower;
        rehangUnderRoot(w, x > 0 ? ArcKind::ToRoot : ArcKind::FromRoot, std::fabs(x));
        return;
      }
      const double f = up_[w] ? x : -x;
      const double cap = capacity(a);
      flowReg_[a.index] = f;
      if (f > cap + kTolerance) {
        flowReg_[a.index] = cap;
        stateReg_[a.index] = kAtUpper;
        rehangUnderRoot(w, up_[w] ? ArcKind::ToRoot : ArcKind::FromRoot, f - cap);
      } else if (f < -kTolerance) {
        flowReg_[a.index] = 0.0;
        stateReg_[a.index] = kAtLower;
        rehangUnderRoot(w, up_[w] ? ArcKind::FromRoot : ArcKind::ToRoot, -f);
      }
      return;
    }
    case ArcKind::ToRoot:
      if (x > 0) {
        flowArt_[0][i] = x;
        stateArt_[0][i] = kInTree;
      } else {
        rehangUnderRoot(w, ArcKind::FromRoot, -x);
      }
      return;
    default:
      if (x > 0) {
        rehangUnderRoot(w, ArcKind::ToRoot, x);
      } else {
        flowArt_[1][i] = -x;
        stateArt_[1][i] = kInTree;
      }
      return;
  }
}

// Hangs w (with its subtree) under the root by one of its artificial arcs,
// carrying `flow`.
void NetworkSimplex::rehangUnderRoot(uint32_t w, ArcKind kind, double flow) {
  const ArcId arc{kind, w - 1};
  detachSubtree(w, 0);
  attachSubtree(w, 0, arc, kind == ArcKind::ToRoot, 0);
  flowRef(arc) = flow;
  stateRef(arc) = kInTree;
}

void NetworkSimplex::recomputePotentials() {
  potential_[0] = CostPair{};
  for (uint32_t x = next_[0]; x != 0; x = next_[x]) {
    const CostPair c = costOf(treeArc_[x]);
    potential_[x] = up_[x] ? potential_[parent_[x]] - c : potential_[parent_[x]] + c;
  }
}

}  // namespace vorlan
