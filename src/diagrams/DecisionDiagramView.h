#pragma once
// A decision diagram seen through another: a view wraps a diagram and
// answers every query by forwarding it, so that a class deriving from the
// view can replace a few answers (typically the arc costs and capacities
// under a branching decision) while flow solvers keep reading the wrapped
// graph, states and labels as they are.
//
// Listeners registered on a view are kept by the view and registered on the
// wrapped diagram too. A stop request raises the view's own flag and is
// forwarded. compile compiles the wrapped diagram at most once: its status
// is stored in the wrapped diagram, and later calls answer the stored value.
// writeDiagramDot writes any diagram, views included, as a DOT file.

#include "diagrams/DecisionDiagram.h"
#include "diagrams/DiagramDot.h"

#include <tsl/hopscotch_set.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

namespace vorlan {

template <class State, class Label>
class AbstractDecisionDiagramView : public AbstractDecisionDiagram<State, Label> {
  using Base = AbstractDecisionDiagram<State, Label>;

 public:
  using Path = typename Base::Path;
  using Listener = typename Base::Listener;

  // wrapped is not owned and must outlive the view.
  explicit AbstractDecisionDiagramView(Base* wrapped) : wrapped_(wrapped) {
    if (wrapped_ == nullptr) throw std::invalid_argument("decision diagram view: no wrapped diagram");
  }

  bool refine(std::vector<Path>& paths) override { return wrapped_->refine(paths); }
  bool extractSolution(const FlowSolution<State, Label>& flow, DiagramSolution& solution) override {
    return wrapped_->extractSolution(flow, solution);
  }
  void solutionLabels(const std::vector<int32_t>& route, unsigned index, std::vector<Label>& labels) const override {
    wrapped_->solutionLabels(route, index, labels);
  }
  FlowConstraintTable<State, Label>& flowConstraints() override { return wrapped_->flowConstraints(); }
  const FlowConstraintTable<State, Label>& flowConstraints() const override { return wrapped_->flowConstraints(); }
  const lemon::ListDigraph& graph() const override { return wrapped_->graph(); }
  int32_t root() const override { return wrapped_->root(); }
  int32_t terminal() const override { return wrapped_->terminal(); }
  unsigned nbNodes() const override { return wrapped_->nbNodes(); }
  unsigned nbArcs() const override { return wrapped_->nbArcs(); }
  const State& state(int32_t node) const override { return wrapped_->state(node); }
  Label label(int32_t arc) const override { return wrapped_->label(arc); }
  double cost(int32_t arc) const override { return wrapped_->cost(arc); }
  int capacity(int32_t arc) const override { return wrapped_->capacity(arc); }
  const lemon::ListDigraph::ArcMap<int>& capacityMap() const override { return wrapped_->capacityMap(); }

  void addListener(Listener* listener) override {
    this->listeners.push_back(listener);
    wrapped_->addListener(listener);
  }

  void stop() override {
    stopRequested_.store(true, std::memory_order_relaxed);
    wrapped_->stop();
  }
  bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }

  // The wrapped diagram's stored status, or its compilation (stored there).
  int compile() override {
    if (wrapped_->status != 0) return wrapped_->status;
    const int status = wrapped_->compile();
    wrapped_->status = status;
    return status;
  }

  // Calls f(arc id) on every arc of the graph in the graph's arc order until
  // f answers true.
  template <class F>
  void forEachArc(F&& f) const {
    const lemon::ListDigraph& g = graph();
    for (lemon::ListDigraph::ArcIt arc(g); arc != lemon::INVALID; ++arc) {
      if (f(g.id(arc))) return;
    }
  }

  // Ticks the view's listeners in registration order.
  void notifyListeners() {
    for (Listener* listener : this->listeners) listener->tick();
  }

  Base* wrapped() const { return wrapped_; }

 protected:
  Base* wrapped_;  // not owned
  std::atomic<bool> stopRequested_{false};
};

// Writes any diagram, a view included, as a Graphviz DOT file in the layout
// of DecisionDiagramBase::writeDot, reading the arcs' costs and capacities
// through the diagram's own queries (a view shows its own). Arcs of redArcs
// are drawn thick and red, the other arcs of solution thick and green, arcs
// of capacity 0 dashed. A file that cannot be opened is skipped silently.
template <class State, class Label>
void writeDiagramDot(const AbstractDecisionDiagram<State, Label>& diagram, const std::string& fileName,
                     const FlowSolution<State, Label>* solution = nullptr,
                     const tsl::hopscotch_set<int32_t>* redArcs = nullptr) {
  std::ofstream out(fileName, std::ios::out | std::ios::trunc);
  if (!out) return;
  out.imbue(std::locale::classic());
  const lemon::ListDigraph& g = diagram.graph();
  out << "digraph {\n\tranksep=" << 2 << ";nodesep=" << 1.5 << ";\n\tnode [shape=Mrecord,penwidth=" << 2
      << "];\n\tedge [penwidth=" << 2 << "];";
  for (int32_t id = 0; id <= g.maxNodeId(); ++id) {
    if (!g.valid(g.nodeFromId(id))) continue;
    out << "\n\t" << id << " [label=\"";
    writeDotLabelOf(out, diagram.state(id));
    out << "\"];";
  }
  for (int32_t id = 0; id <= g.maxArcId(); ++id) {
    const lemon::ListDigraph::Arc arc = g.arcFromId(id);
    if (!g.valid(arc)) continue;
    const int capacity = diagram.capacity(id);
    out << "\n\t" << g.id(g.source(arc)) << " -> " << g.id(g.target(arc)) << " [label=\"";
    writeDotLabelOf(out, diagram.label(id));
    out << "\\nc:" << diagram.cost(id) << " up:" << capacity << '"';
    if (redArcs != nullptr && redArcs->count(id) != 0) {
      out << " penwidth=" << 4 << " color=red";
    } else if (solution != nullptr && solution->usedArcs.count(id) != 0) {
      out << " penwidth=" << 4 << " color=darkgreen";
    }
    if (capacity == 0) out << " style=dashed";
    out << "];";
  }
  out << "\n}";
}

}  // namespace vorlan
