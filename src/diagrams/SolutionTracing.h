#pragma once
// Expresses a known solution (an incumbent of another engine) as diagram
// paths, so that it can stand in for a flow solution: every route is turned
// into its label sequence by the diagram, the sequence is followed from the
// root, and every route the diagram contains becomes a path with flow 1.

#include "diagrams/DecisionDiagram.h"

#include <cstdint>
#include <vector>

namespace vorlan {

// Fills out with one path per non-empty route of solution (indices in
// increasing order, each index's routes in order) whose labels the diagram
// follows from the root; a route that leaves the diagram yields no path. At a
// node with several outgoing arcs of one label the most recently added is
// followed. The walk need not end at the terminal.
template <class State, class Label>
void pathsOfSolution(const AbstractDecisionDiagram<State, Label>& diagram, const DiagramSolution& solution,
                     FlowSolution<State, Label>& out) {
  const lemon::ListDigraph& graph = diagram.graph();
  out.clear();
  std::vector<Label> labels;
  for (size_t index = 0; index < solution.size(); ++index) {
    for (const std::vector<int32_t>& route : solution[index]) {
      if (route.empty()) continue;
      labels.clear();
      diagram.solutionLabels(route, static_cast<unsigned>(index), labels);
      DiagramPath<State, Label> path;
      int32_t node = diagram.root();
      bool contained = node >= 0;
      for (const Label& label : labels) {
        if (!contained) break;
        // The first out-arc in LEMON's order (the most recent) with the label.
        int32_t arc = -1;
        for (lemon::ListDigraph::OutArcIt a(graph, graph.nodeFromId(node)); a != lemon::INVALID; ++a) {
          if (diagram.label(graph.id(a)) == label) {
            arc = graph.id(a);
            break;
          }
        }
        if (arc < 0) {
          contained = false;
          break;
        }
        const int32_t next = graph.id(graph.target(graph.arcFromId(arc)));
        path.push_back(PathArc<State, Label>{&diagram.state(node), &diagram.state(next), label, node, next, arc});
        node = next;
      }
      if (contained && !path.empty()) out.addPath(std::move(path), 1.0);
    }
  }
}

}  // namespace vorlan
