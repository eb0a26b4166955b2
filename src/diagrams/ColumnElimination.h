#pragma once
// Column elimination: a lower bound of a routing or packing model from a
// relaxed decision diagram.
//
// The diagram is compiled with merged states, so some of its root-to-terminal
// paths stand for routes or bins that break a constraint. A minimum-cost flow
// of F units through the diagram bounds the model's cost from below for that
// number of collections. The paths of the flow are handed to the diagram's
// refine, which removes the conflicting ones (their columns are eliminated)
// so they cannot carry flow again, and the flow is solved anew. The loop ends
// Infeasible when no flow remains, Stopped on a stop request, and Optimal
// when an optimal flow has no conflicting path (and is integral unless
// fractional flows are accepted): its paths are then an optimal solution.
//
// ColumnEliminationLoop is driven one iteration at a time by its owner
// (step), which also relays a stop from another thread (stop). Everything
// else runs on the owner's thread. Bounds go to the listeners as pairs
// {collectionBound, cost}; {0, +inf} when the flow problem is infeasible.

#include "core/TraceContext.h"
#include "diagrams/DecisionDiagram.h"
#include "diagrams/DiagramRecords.h"
#include "diagrams/FlowMip.h"
#include "diagrams/FlowSolver.h"
#include "diagrams/FlowSubgradient.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vorlan {

enum class LoopState : int32_t {
  Initial = 0,
  Refined = 1,    // the last refinement changed the diagram
  Unsettled = 2,  // the diagram did not change, but the flow was not final
  Optimal = 3,    // an optimal flow without conflicting path, accepted as a solution
  Infeasible = 4,
  Stopped = 5,
};

// "initial", "refined", "unsettled", "optimal", "infeasible", "stopped";
// "?" for any other value.
const char* loopStateName(LoopState state) noexcept;

inline bool isFinal(LoopState state) noexcept {
  return state == LoopState::Optimal || state == LoopState::Infeasible || state == LoopState::Stopped;
}

// Which flow solver a flow-solver kind selects on a diagram of a given size.
//   0: the Lagrangian subgradient method;
//   1: the MIP flow (integer columns);  2: its linear relaxation;
//   3: the linear relaxation with a min-max (makespan) objective;
//   4: routing: the subgradient method above 10,000 arcs, else the MIP flow;
//   5: packing: the same above 25,000 arcs.
// Above those sizes a MIP per iteration costs more than the bound is worth.
// Any other kind selects nothing.
struct FlowSolverChoice {
  enum class Method : int32_t { None = 0, Subgradient = 1, Mip = 2 };
  Method method = Method::None;
  bool integer = false;  // MIP flow only
  bool minMax = false;   // MIP flow only
  bool operator==(const FlowSolverChoice&) const = default;
};

inline constexpr unsigned kRoutingMipFlowArcLimit = 10'000;
inline constexpr unsigned kPackingMipFlowArcLimit = 25'000;

FlowSolverChoice chooseFlowSolver(int32_t flowSolverKind, unsigned nbArcs) noexcept;

namespace column_elimination {

// The trace stream for a line of the given "vrp" level, on the channel that
// traceChannel selects (0 "vrp"; 1 "scheduling", three levels higher); null
// when that channel is quiet at that level or traceChannel is neither.
std::ostream* traceLine(int32_t traceChannel, int32_t vrpLevel);

// V in fixed notation with six decimals (as "%f").
std::string fixedSix(double value);

inline constexpr const char* kPrefix = "Column elimination: ";

}  // namespace column_elimination

// Creates the flow solver a choice names on the diagram, or null when the
// choice names none.
template <class State, class Label>
std::unique_ptr<AbstractFlowSolver<State, Label>> makeFlowSolver(const FlowSolverChoice& choice,
                                                                 AbstractDecisionDiagram<State, Label>& diagram,
                                                                 uint32_t flowAmount,
                                                                 uint32_t collectionBound,
                                                                 int32_t traceChannel) {
  switch (choice.method) {
    case FlowSolverChoice::Method::Subgradient:
      return std::make_unique<SubgradientMethod<State, Label>>(diagram, static_cast<int32_t>(flowAmount));
    case FlowSolverChoice::Method::Mip:
      return std::make_unique<MipFlow<State, Label>>(diagram, static_cast<int32_t>(flowAmount), collectionBound,
                                                     MipFlowOptions{choice.integer, choice.minMax, traceChannel});
    case FlowSolverChoice::Method::None:
      break;
  }
  return nullptr;
}

template <class State, class Label>
class ColumnEliminationLoop {
 public:
  using Diagram = AbstractDecisionDiagram<State, Label>;
  using FlowSolver = AbstractFlowSolver<State, Label>;
  using Listener = VrpColElimCallback<State, Label>;
  using Solution = FlowSolution<State, Label>;
  // Writes the diagram as a DOT file, highlighting a flow solution's arcs
  // when one is given.
  using DotWriter = std::function<void(const std::string& fileName, const Solution* solution)>;
  // Creates the flow solver in place of the flow-solver kind (the scheduling
  // engine and tests bring their own); may return null.
  using FlowSolverFactory = std::function<std::unique_ptr<FlowSolver>(ColumnEliminationLoop& loop)>;

  // The diagram is not owned and must outlive the loop. Without a DOT
  // writer, dumpDiagrams writes nothing.
  explicit ColumnEliminationLoop(Diagram* diagram, DotWriter dotWriter = {})
      : diagram(diagram), dotWriter(std::move(dotWriter)) {}
  ColumnEliminationLoop(const ColumnEliminationLoop&) = delete;
  ColumnEliminationLoop& operator=(const ColumnEliminationLoop&) = delete;

  void addListener(Listener* listener) {
    listeners.push_back(listener);
    diagram->addListener(listener);
    if (flowSolver) flowSolver->addListener(listener);
  }

  // May be called from another thread while step runs: a compilation or a
  // flow solve in progress ends through its own stop flag, the loop at its
  // next stop test.
  void stop() {
    stopRequested.store(true, std::memory_order_relaxed);
    diagram->stop();
    if (FlowSolver* solver = flowSolverForStop.load(std::memory_order_acquire)) solver->stop();
  }

  // One iteration; stores and returns the new state.
  LoopState step() {
    state = iterate();
    return state;
  }

  // Steps until a final state.
  LoopState run() {
    while (!isFinal(state)) step();
    return state;
  }

  // After Optimal: the flow's paths as a solution; true when it is feasible.
  bool extractSolution(DiagramSolution& solution) {
    if (state != LoopState::Optimal || !flowSolver) return false;
    return diagram->extractSolution(flowSolver->solution(), solution);
  }

  LoopState state = LoopState::Initial;
  Diagram* diagram;  // not owned
  uint32_t flowAmount = 0;
  uint32_t collectionBound = 0;
  int32_t flowSolverKind = 0;
  int32_t acceptFractional = 0;  // 1: a conflict-free optimal flow ends the loop even when fractional
  int32_t traceChannel = 0;      // 0 "vrp", 1 "scheduling", other: silent
  bool dumpDiagrams = false;
  uint32_t iteration = 0;  // flow solves started
  std::unique_ptr<FlowSolver> flowSolver;
  std::optional<double> upperBound;
  double bestBound = -std::numeric_limits<double>::infinity();
  std::atomic<bool> stopRequested{false};
  std::vector<Listener*> listeners;  // in registration order, not owned
  DotWriter dotWriter;
  FlowSolverFactory flowSolverFactory;
  // The created solver, readable by stop() from another thread.
  std::atomic<FlowSolver*> flowSolverForStop{nullptr};

 private:
  bool stopping() const { return stopRequested.load(std::memory_order_relaxed); }

  void dump(const std::string& fileName, const Solution* solution) {
    if (dumpDiagrams && dotWriter) dotWriter(fileName, solution);
  }

  LoopState iterate() {
    namespace ce = column_elimination;
    if (isFinal(state)) return state;
    if (diagram->status == 0) compileInitial();
    if (diagram->status == 4) return LoopState::Infeasible;
    if (diagram->status != 1 || stopping()) return LoopState::Stopped;
    for (Listener* listener : listeners) listener->synchronize();
    if (!flowSolver && !createFlowSolver()) return LoopState::Stopped;
    if (stopping()) return LoopState::Stopped;

    ++iteration;
    const std::string n = std::to_string(iteration);
    dump("dd_" + n + ".dot", nullptr);
    const FlowStatus status = flowSolver->solve();
    if (status == FlowStatus::Interrupted) return LoopState::Stopped;
    if (status == FlowStatus::Infeasible) {
      for (Listener* listener : listeners) listener->newBound({0.0, std::numeric_limits<double>::infinity()});
      if (auto* os = ce::traceLine(traceChannel, 2)) *os << ce::kPrefix << "Flow problem was found infeasible" << std::endl;
      return LoopState::Infeasible;
    }
    const Solution& solution = flowSolver->solution();
    dump("dd_" + n + "_sol.dot", &solution);

    const double value = flowSolver->objectiveValue();
    if (value > bestBound) {
      bestBound = value;
      for (Listener* listener : listeners) listener->newBound({static_cast<double>(collectionBound), value});
      if (auto* os = ce::traceLine(traceChannel, 2)) {
        *os << ce::kPrefix << "Improved best bound: " << ce::fixedSix(value) << std::endl;
      }
      if (auto* os = ce::traceLine(traceChannel, 3)) {
        *os << ce::kPrefix << "Current DD size: " << diagram->nbNodes() << " nodes and " << diagram->nbArcs()
            << " arcs" << std::endl;
      }
    }
    if (stopping()) return LoopState::Stopped;

    for (Listener* listener : listeners) listener->tick();
    // refine may rewrite the paths it is given; the solver's record stays
    // intact for extractSolution.
    std::vector<typename Diagram::Path> paths = solution.paths;
    if (diagram->refine(paths)) return LoopState::Refined;
    if (status == FlowStatus::InProgress) return LoopState::Unsettled;
    if (acceptFractional == 1) return LoopState::Optimal;
    return solution.fractional ? LoopState::Unsettled : LoopState::Optimal;
  }

  void compileInitial() {
    namespace ce = column_elimination;
    int c = diagram->status;
    if (c == 0) {
      c = diagram->compile();
      diagram->status = c;
    }
    if (c == 2) {
      if (auto* os = ce::traceLine(traceChannel, 2)) *os << ce::kPrefix << "Initial DD compilation interrupted" << std::endl;
      return;
    }
    if (c == 3) {
      if (auto* os = ce::traceLine(traceChannel, 2)) {
        *os << ce::kPrefix << "Initial DD compilation interrupted (max DD size exceeded)" << std::endl;
      }
      return;
    }
    if (c != 1 || iteration != 0) return;
    if (auto* os = ce::traceLine(traceChannel, 2)) {
      *os << ce::kPrefix << "Initial DD compilation completed (" << diagram->nbNodes() << " nodes, "
          << diagram->nbArcs() << " arcs)" << std::endl;
    }
    dump("initial_dd.dot", nullptr);
  }

  // False when no solver could be created: the loop cannot go on and ends
  // Stopped rather than solve with nothing.
  bool createFlowSolver() {
    namespace ce = column_elimination;
    if (flowSolverFactory) {
      flowSolver = flowSolverFactory(*this);
    } else {
      const FlowSolverChoice choice = chooseFlowSolver(flowSolverKind, diagram->nbArcs());
      if (choice.method == FlowSolverChoice::Method::None) {
        if (auto* os = ce::traceLine(traceChannel, 1)) {
          *os << ce::kPrefix << "unsupported flow solver kind " << flowSolverKind << " (expected 0 to 5)" << std::endl;
        }
      } else {
        flowSolver = makeFlowSolver<State, Label>(choice, *diagram, flowAmount, collectionBound, traceChannel);
      }
    }
    if (!flowSolver) return false;
    for (Listener* listener : listeners) flowSolver->addListener(listener);
    if (upperBound) flowSolver->setUpperBound(upperBound);
    flowSolverForStop.store(flowSolver.get(), std::memory_order_release);
    // A stop that came before the solver existed reaches it here.
    if (stopping()) flowSolver->stop();
    return true;
  }
};

// The DOT writer of a diagram built on DecisionDiagramBase.
template <class State, class Hash, class Equal, class Label>
typename ColumnEliminationLoop<State, Label>::DotWriter diagramDotWriter(
    const DecisionDiagramBase<State, Hash, Equal, Label>& diagram) {
  return [&diagram](const std::string& fileName, const FlowSolution<State, Label>* solution) {
    diagram.writeDot(fileName, solution);
  };
}

}  // namespace vorlan
