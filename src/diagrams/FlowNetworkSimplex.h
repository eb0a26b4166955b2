#pragma once
// LemonFlow: the flow solver that ignores the side constraints and solves the
// pure min-cost flow of F units from the root to the terminal, arc flows
// between 0 and the diagram's capacities, by the primal network simplex
// working directly on the diagram's graph (no model is built). The costs come
// from an arc map that the owner supplies (the Lagrangian solver hands it its
// penalised costs); without one, the diagram's own arc costs are used.
//
// The simplex consults this solver before every pivot of its main loop: the
// listeners tick, and a raised stop flag ends the run Interrupted. A stop
// raised while the initial pivots already reach the optimum is not seen by
// the simplex; the run then ends Solved with no path recorded, because the
// decomposition tests the flag first.

#include "algorithms/LemonNetworkSimplex.h"
#include "diagrams/FlowSolver.h"

#include <lemon/list_graph.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vorlan {

template <class State, class Label>
class LemonFlow : public AbstractFlowSolver<State, Label> {
  using Base = AbstractFlowSolver<State, Label>;

 public:
  using Graph = lemon::ListDigraph;
  using CostMap = Graph::ArcMap<double>;

  LemonFlow(typename Base::Diagram& diagram, int32_t flowAmount)
      : Base(diagram, flowAmount), supplies_(diagram.graph(), 0), simplex_(diagram.graph()) {}

  // Costs of the following runs; not owned. Null: the diagram's arc costs.
  void setCostMap(const CostMap* costMap) { costMap_ = costMap; }

  double objectiveValue() override { return objective_; }
  double arcFlow(int32_t arc) override {
    return static_cast<double>(simplex_.flow(this->diagram_->graph().arcFromId(arc)));
  }

  FlowStatus run() override {
    const Graph& graph = this->diagram_->graph();
    const int32_t root = this->diagram_->root();
    const int32_t terminal = this->diagram_->terminal();
    objective_ = 0;
    // Before compilation there is nothing to carry flow; a negative amount
    // (set through the signed setter) is no amount of flow either.
    if (root < 0 || terminal < 0 || !graph.valid(graph.nodeFromId(root)) || !graph.valid(graph.nodeFromId(terminal)) ||
        this->flowAmount_ > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
      return FlowStatus::Infeasible;
    }
    simplex_.reset();  // the diagram may have been refined since the last run
    // Every other node is balanced: after a refinement an old root or
    // terminal id may name an inner node.
    const auto amount = static_cast<int32_t>(this->flowAmount_);
    for (Graph::NodeIt node(graph); node != lemon::INVALID; ++node) supplies_[node] = 0;
    supplies_[graph.nodeFromId(root)] = amount;
    supplies_[graph.nodeFromId(terminal)] = -amount;
    simplex_.setUpper(this->diagram_->capacityMap());
    for (Graph::NodeIt node(graph); node != lemon::INVALID; ++node) {
      simplex_.setSupply(simplex_.nodeIndex(node), supplies_[node]);
    }
    const CostMap& costs = costMap_ != nullptr ? *costMap_ : diagramCosts();
    simplex_.setCost(costs);
    if (!simplex_.prepare()) return FlowStatus::Infeasible;
    switch (simplex_.run(LemonPivotRule::BlockSearch, *this)) {
      case LemonNetworkSimplexStatus::Optimal:
        break;
      case LemonNetworkSimplexStatus::Interrupted:
        return FlowStatus::Interrupted;
      case LemonNetworkSimplexStatus::Infeasible:
      case LemonNetworkSimplexStatus::Unbounded:
        return FlowStatus::Infeasible;
    }
    for (Graph::ArcIt arc(graph); arc != lemon::INVALID; ++arc) {
      objective_ += static_cast<double>(simplex_.flow(arc)) * costs[arc];
    }
    this->decomposePaths();
    return FlowStatus::Solved;
  }

  // The simplex's callback, before every pivot of its main loop.
  bool shouldStop() {
    this->tickListeners();
    return this->stopRequested();
  }

 private:
  const CostMap& diagramCosts() {
    const Graph& graph = this->diagram_->graph();
    if (!ownCosts_) ownCosts_ = std::make_unique<CostMap>(graph);
    for (Graph::ArcIt arc(graph); arc != lemon::INVALID; ++arc) (*ownCosts_)[arc] = this->diagram_->cost(graph.id(arc));
    return *ownCosts_;
  }

  const CostMap* costMap_ = nullptr;
  Graph::NodeMap<int32_t> supplies_;
  LemonNetworkSimplex<Graph, int32_t, double> simplex_;
  std::unique_ptr<CostMap> ownCosts_;  // the diagram's costs when no map is given
  double objective_ = 0;
};

}  // namespace vorlan
