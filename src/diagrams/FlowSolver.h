#pragma once
// The interface shared by the flow solvers over decision diagrams.
//
// A flow solver sends F units of flow from the root to the terminal of a
// diagram at least total arc cost, optionally under the diagram's side
// constraints, and splits the arc flows into weighted root-to-terminal paths
// (PathDecomposition). On a relaxed diagram the optimum bounds the problem
// from below; the paths are what the refiner inspects for conflicts.
//
// The concrete solvers: LemonFlow (pure min-cost flow by network simplex,
// FlowNetworkSimplex.h) and SubgradientMethod (Lagrangian relaxation of the
// side constraints, FlowSubgradient.h). A solver over an LP/MIP model derives
// from this class the same way: it implements run() and arcFlow(), calls
// decomposePaths() after a successful solve, and uses the listeners'
// newBound and incumbentFlow operations.
//
// Failures are statuses, never exceptions. stop() may be called from another
// thread while run() is in progress; the flag is never lowered again, so
// every later run stops at its first stop test and records nothing.

#include "diagrams/DecisionDiagram.h"
#include "diagrams/DiagramRecords.h"
#include "diagrams/PathDecomposition.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorlan {

enum class FlowStatus : int32_t {
  Solved = 0,       // an optimal flow was found and decomposed
  InProgress = 1,   // one iteration done; the bound may improve if run again
  Infeasible = 2,   // no flow of F units within the capacities (and constraints)
  Interrupted = 3,  // stopped, or the run ended without a result
};

template <class State, class Label>
class AbstractFlowSolver {
 public:
  using Diagram = AbstractDecisionDiagram<State, Label>;
  using Listener = VrpColElimCallback<State, Label>;
  using Solution = FlowSolution<State, Label>;

  // The diagram is not owned and must outlive the solver.
  AbstractFlowSolver(Diagram& diagram, int32_t flowAmount)
      : diagram_(&diagram), constraints_(&diagram.flowConstraints()), flowAmount_(static_cast<uint32_t>(flowAmount)) {}
  virtual ~AbstractFlowSolver() = default;
  AbstractFlowSolver(const AbstractFlowSolver&) = delete;
  AbstractFlowSolver& operator=(const AbstractFlowSolver&) = delete;

  // Objective value and arc flows of the last run; meaningless after a run
  // that ended neither Solved nor InProgress.
  virtual double objectiveValue() = 0;
  virtual void setFlowAmount(int32_t flowAmount) { flowAmount_ = static_cast<uint32_t>(flowAmount); }
  // Listeners are not owned; they are called in registration order.
  virtual void addListener(Listener* listener) { listeners_.push_back(listener); }
  virtual void stop() { stopRequested_.store(true, std::memory_order_relaxed); }
  virtual FlowStatus run() = 0;
  virtual double arcFlow(int32_t arc) = 0;

  // Empties the solution of the last run and runs.
  FlowStatus solve() {
    solution_.clear();
    return run();
  }

  const Solution& solution() const { return solution_; }
  uint32_t flowAmount() const { return flowAmount_; }
  const std::optional<double>& upperBound() const { return upperBound_; }
  void setUpperBound(std::optional<double> upperBound) { upperBound_ = upperBound; }
  bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }

 protected:
  // Fills the solution from arcFlow(); once per solve.
  void decomposePaths() {
    decomposition_.decompose(*diagram_, [this](int32_t arc) { return arcFlow(arc); }, stopRequested_, solution_);
  }

  void tickListeners() {
    for (Listener* listener : listeners_) listener->tick();
  }

  Diagram* diagram_;
  FlowConstraintTable<State, Label>* constraints_;
  uint32_t flowAmount_;
  Solution solution_;
  std::optional<double> upperBound_;  // only the Lagrangian solver reads it
  std::vector<Listener*> listeners_;
  std::atomic<bool> stopRequested_{false};
  PathDecomposition<State, Label> decomposition_;
};

}  // namespace vorlan
