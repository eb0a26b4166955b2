#pragma once
// Splits the arc flows of a root-to-terminal flow on a decision diagram into
// weighted paths, the form in which the refiner inspects a flow.
//
// Paths are extracted greedily: from the root, always follow the out-arc with
// the largest remaining flow (the first one in out-arc order among amounts
// within 1e-6 of each other) until the terminal, and take the bottleneck off
// every arc of the walk. No search and no backtracking: a walk costs its
// length times the out-degree, and only arcs that carry flow are kept in the
// scratch maps. When no root-to-terminal walk is left, the remaining flow
// lies on cycles (diagrams of this system are acyclic, so this happens only
// through numerical leftovers or hand-made graphs); each cycle is spliced
// into the first recorded path it touches, or recorded as a path of its own
// whose last arc repeats its first one.
//
// Amounts within 1e-6 (approxEqual) of 0 count as no flow throughout.

#include "core/NumericHelpers.h"
#include "diagrams/DiagramRecords.h"

#include <lemon/list_graph.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorlan {

template <class State, class Label>
class PathDecomposition {
 public:
  using Path = DiagramPath<State, Label>;
  using Solution = FlowSolution<State, Label>;

  // Records the paths of the flow `arcFlow(arc id) -> double` on `diagram`
  // into `solution`, which the caller has emptied. Does nothing when
  // `solution` already holds a used arc (a decomposition was recorded since
  // the last solve). A raised `stop` ends the work, keeping the paths
  // recorded so far. Flow that no path or cycle can carry stays unrecorded.
  template <class Diagram, class ArcFlow>
  void decompose(Diagram& diagram, const ArcFlow& arcFlow, const std::atomic<bool>& stop, Solution& solution) {
    if (!solution.usedArcs.empty()) return;
    remainingFlow_.clear();
    pathsThroughNode_.clear();
    const lemon::ListDigraph& graph = diagram.graph();
    for (lemon::ListDigraph::ArcIt arc(graph); arc != lemon::INVALID; ++arc) {
      const int32_t id = graph.id(arc);
      const double flow = arcFlow(id);
      if (carries(flow)) remainingFlow_[id] = flow;
    }
    const int32_t terminal = diagram.terminal();
    while (!stop.load(std::memory_order_relaxed)) {
      double bottleneck = 0;
      Path path = extract(diagram, arcFlow, diagram.root(), terminal, std::nullopt, bottleneck);
      if (path.empty()) {
        spliceLeftoverCycles(diagram, arcFlow, stop, solution);
        return;
      }
      noteNodes(path, static_cast<int32_t>(solution.paths.size()), terminal);
      solution.addPath(std::move(path), bottleneck);
    }
  }

 private:
  static bool carries(double flow) { return flow > 0 && !approxEqual(flow, 0, 1e-6); }

  template <class ArcFlow>
  double remainingOf(int32_t arc, const ArcFlow& arcFlow) const {
    if (!carries(arcFlow(arc))) return 0;
    const auto it = remainingFlow_.find(arc);
    return it == remainingFlow_.end() ? 0 : it->second;
  }

  // Walk from s to t (at least one step), first arc `first` when given.
  // Empty with bottleneck 0 when the walk gets stuck; every amount taken is
  // then given back.
  template <class Diagram, class ArcFlow>
  Path extract(Diagram& diagram, const ArcFlow& arcFlow, int32_t s, int32_t t, std::optional<int32_t> first,
               double& bottleneck) {
    const lemon::ListDigraph& graph = diagram.graph();
    bottleneck = std::numeric_limits<double>::infinity();
    Path path;
    std::vector<double> taken;
    int32_t u = s;
    bool ok = true;
    while (!(u == t && !path.empty())) {
      int32_t chosen = -1;
      double best = 0;
      for (lemon::ListDigraph::OutArcIt arc(graph, graph.nodeFromId(u)); arc != lemon::INVALID; ++arc) {
        const int32_t id = graph.id(arc);
        if (first && path.empty() && id != *first) continue;
        const double r = remainingOf(id, arcFlow);
        if (r > best && !approxEqual(r, best, 1e-6)) {
          best = r;
          chosen = id;
        }
      }
      if (chosen < 0) {
        ok = false;
        break;
      }
      const int32_t head = graph.id(graph.target(graph.arcFromId(chosen)));
      path.push_back(PathArc<State, Label>{&diagram.state(u), &diagram.state(head), diagram.label(chosen), u, head,
                                           chosen});
      taken.push_back(best);
      if (std::isnan(best) || best < bottleneck) bottleneck = best;
      remainingFlow_[chosen] = 0;
      u = head;
    }
    for (std::size_t k = 0; k < path.size(); ++k) {
      const double r = taken[k];
      double& rest = remainingFlow_[path[k].arc];
      rest = !ok ? r : (approxEqual(bottleneck, r, 1e-6) ? 0 : r - bottleneck);
    }
    if (!ok) {
      path.clear();
      bottleneck = 0;
    }
    return path;
  }

  void noteNodes(const Path& path, int32_t index, int32_t terminal) {
    for (const PathArc<State, Label>& arc : path) {
      if (arc.toNode != terminal) pathsThroughNode_[arc.toNode].push_back(index);
    }
  }

  template <class Diagram, class ArcFlow>
  void spliceLeftoverCycles(Diagram& diagram, const ArcFlow& arcFlow, const std::atomic<bool>& stop,
                            Solution& solution) {
    const lemon::ListDigraph& graph = diagram.graph();
    // Only values change while iterating: every arc a walk can take is
    // already a key of the map.
    for (auto& [arc, rest] : remainingFlow_) {
      const int32_t tail = graph.id(graph.source(graph.arcFromId(arc)));
      while (!stop.load(std::memory_order_relaxed) && rest > 0 && !approxEqual(rest, 0, 1e-6)) {
        double bottleneck = 0;
        Path cycle = extract(diagram, arcFlow, tail, tail, arc, bottleneck);
        if (cycle.empty()) break;
        splice(std::move(cycle), bottleneck, diagram.terminal(), solution);
      }
    }
  }

  // Inserts the cycle into the first recorded path (by index) that it
  // touches, at the first position of the path whose from-node lies on the
  // cycle; the path keeps its flow. Otherwise the cycle becomes a path.
  void splice(Path cycle, double flow, int32_t terminal, Solution& solution) {
    std::vector<int32_t> touched;
    for (const PathArc<State, Label>& arc : cycle) {
      const auto it = pathsThroughNode_.find(arc.toNode);
      if (it != pathsThroughNode_.end()) touched.insert(touched.end(), it->second.begin(), it->second.end());
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (const int32_t index : touched) {
      Path& path = solution.paths[static_cast<std::size_t>(index)];
      for (std::size_t i = 0; i < path.size(); ++i) {
        const auto j = std::find_if(cycle.begin(), cycle.end(),
                                    [&](const PathArc<State, Label>& c) { return c.fromNode == path[i].fromNode; });
        if (j == cycle.end()) continue;
        Path rotated(j, cycle.end());
        rotated.insert(rotated.end(), cycle.begin(), j);
        for (const PathArc<State, Label>& c : rotated) {
          pathsThroughNode_[c.toNode].push_back(index);
          solution.usedArcs.insert(c.arc);
        }
        path.insert(path.begin() + static_cast<std::ptrdiff_t>(i), rotated.begin(), rotated.end());
        return;
      }
    }
    cycle.push_back(cycle.front());
    noteNodes(cycle, static_cast<int32_t>(solution.paths.size()), terminal);
    solution.addPath(std::move(cycle), flow);
  }

  // Arc id -> flow not yet assigned to a path; node id -> indices of the
  // recorded paths that enter the node. Scratch of one decomposition.
  std::unordered_map<int32_t, double> remainingFlow_;
  std::unordered_map<int32_t, std::vector<int32_t>> pathsThroughNode_;
};

}  // namespace vorlan
