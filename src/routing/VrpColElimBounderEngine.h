// The column-elimination bounding engine of the routing and packing task:
// it owns a relaxed decision diagram of one model and the column-elimination
// loop over it, and connects the loop to the task's callbacks.
//
// The loop's listener (the intermediate callback) turns the loop's ticks,
// bounds and synchronisations into the engine's own VrpCallback events,
// which the engine passes on to the task's callbacks; requests for an
// incumbent go the other way, the task's solution being traced through the
// diagram into diagram paths. Bounds are held back while the model's
// lateness is not yet known to be zero (routing models with time windows),
// and rounded to a number of collections when the cost counts them.
//
// run, the callbacks and the loop work on the task's engine thread; stop may
// come from another thread.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "core/TraceContext.h"
#include "diagrams/ColumnElimination.h"
#include "diagrams/SolutionTracing.h"
#include "routing/VrpBounderEngine.h"
#include "routing/colgen/ColgenCallback.h"
#include "routing/vrp/VrpModel.h"
#include "routing/vrp/VrpSolution.h"

namespace vorlan {

class PackingModel;
class VrpModel;

class VrpColElimBounderEngine : public VrpBounderEngine, public VrpCallback {
public:
  // The task's callbacks, called in registration order; not owned.
  virtual void addCallback(VrpCallback* callback) = 0;
};

namespace vrp_col_elim {

// The bound pair a model's callbacks receive: unchanged, or, when the cost
// counts collections, the cost bound turned into a bound on the number of
// collections (never below minCollections) with no cost bound.
std::pair<double, double> forwardedBound(const AbstractVrpModel& model, std::uint32_t minCollections,
                                         std::pair<double, double> bound);

// A diagram solution (per collection type, the collections' element lists)
// as a model solution.
VrpSolution toVrpSolution(const DiagramSolution& solution);
DiagramSolution toDiagramSolution(const VrpSolution& solution);

// The summed collection costs of a solution (group t costed with type t).
double solutionCost(const AbstractVrpModel& model, const VrpSolution& solution);

// Whether a lateness counts as zero.
bool zeroLateness(double lateness);

inline constexpr const char* kPrefix = "Column elimination: ";

}  // namespace vrp_col_elim

template <class State, class Hash, class Equal, class Label, class ConflictType>
class VrpColElimBounderEngineInstance;

// The loop's listener inside the engine.
template <class State, class Label>
class VrpColElimIntermediateCallback final : public VrpColElimCallback<State, Label> {
public:
  VrpColElimIntermediateCallback(VrpCallback* engine, AbstractDecisionDiagram<State, Label>* diagram)
      : engine(engine), diagram(diagram) {}

  void tick() override { engine->tick(); }
  void newBound(std::pair<double, double> bound) override { engine->onDualBounds(bound); }
  void synchronize() override { engine->processMessages(); }
  void incumbentFlow(std::optional<FlowSolution<State, Label>>& out) override {
    VrpSolution solution;
    if (!engine->getExternalSolution(solution)) return;
    FlowSolution<State, Label> flow;
    pathsOfSolution(*diagram, vrp_col_elim::toDiagramSolution(solution), flow);
    out = std::move(flow);
  }

  VrpCallback* engine;                              // the engine embedding this listener
  AbstractDecisionDiagram<State, Label>* diagram;   // the engine's diagram
};

template <class State, class Hash, class Equal, class Label, class ConflictType>
class VrpColElimBounderEngineInstance final : public VrpColElimBounderEngine {
public:
  using Diagram = AbstractDecisionDiagram<State, Label>;

  // The model is not owned and must outlive the engine; the diagram, over
  // that model, is owned. dumpDiagrams writes the loop's DOT files into the
  // working directory.
  VrpColElimBounderEngineInstance(const AbstractVrpModel& model, std::unique_ptr<Diagram> diagram,
                                  std::int32_t flowSolverKind, bool dumpDiagrams,
                                  typename ColumnEliminationLoop<State, Label>::DotWriter dotWriter = {})
      : model(&model),
        diagram(std::move(diagram)),
        loop(this->diagram.get(), std::move(dotWriter)),
        minCollections(static_cast<std::uint32_t>(std::max<std::int32_t>(0, model.minNbTrucks()))),
        boundsEnabled(!model.hasTimeWindows()),
        intermediateCallback(this, this->diagram.get()) {
    loop.flowAmount = model.nbTrucks();
    loop.collectionBound = minCollections;
    loop.flowSolverKind = flowSolverKind;
    loop.acceptFractional = 0;
    loop.traceChannel = 0;
    loop.dumpDiagrams = dumpDiagrams;
    loop.addListener(&intermediateCallback);
  }

  ~VrpColElimBounderEngineInstance() override {
    // The flow solver points into the diagram: the loop goes first.
    callbacks.clear();
    loop.listeners.clear();
    loop.flowSolver.reset();
  }

  // Steps the loop to a final state; on Optimal publishes the flow's
  // packing or routes, when the model accepts them, with their cost as the
  // bound.
  void run() override {
    namespace ce = vrp_col_elim;
    if (auto* os = trace(TraceChannel::Vrp, 2)) *os << ce::kPrefix << "Nb collections bound " << minCollections << std::endl;
    onDualBounds({static_cast<double>(minCollections), -std::numeric_limits<double>::infinity()});
    LoopState state = loop.state;
    while (!isFinal(state)) state = loop.step();
    if (state != LoopState::Optimal) return;
    DiagramSolution paths(model->nbTruckTypes());
    if (!diagram->extractSolution(loop.flowSolver->solution(), paths)) return;
    const VrpSolution solution = vrp_col_elim::toVrpSolution(paths);
    // A flow over a relaxed diagram is only a solution when the model
    // accepts it.
    if (!model->isFeasible(solution)) return;
    if (auto* os = trace(TraceChannel::Vrp, 2)) *os << ce::kPrefix << "Found feasible solution" << std::endl;
    onSolution(solution);
    onDualBounds({static_cast<double>(minCollections), vrp_col_elim::solutionCost(*model, solution)});
  }

  void stop() override { loop.stop(); }

  // Lowers the upper bound the flow solver works against and, when the
  // model puts fewer collections first, the flow amount; false when the
  // flow amount was lowered.
  bool onExternalSolution(double lateness, std::int64_t count, double cost) override {
    namespace ce = vrp_col_elim;
    const double candidate = model->secondPriority() ? static_cast<double>(count) : cost;
    if (!loop.upperBound || *loop.upperBound > candidate) {
      loop.upperBound = candidate;
      if (loop.flowSolver) loop.flowSolver->setUpperBound(loop.upperBound);
    }
    const bool zero = ce::zeroLateness(lateness);
    if (!boundsEnabled && zero) {
      if (auto* os = trace(TraceChannel::Vrp, 2)) {
        *os << ce::kPrefix << "Received solution with 0 lateness, can start sending bounds" << std::endl;
      }
      boundsEnabled = true;
      onDualBounds({static_cast<double>(minCollections), loop.bestBound});
    }
    if (count >= 0 && count < static_cast<std::int64_t>(loop.flowAmount) && model->nbTrucksPriority() &&
        (!model->hasTimeWindows() || zero)) {
      if (auto* os = column_elimination::traceLine(loop.traceChannel, 2)) {
        *os << ce::kPrefix << "Max flow lowered from " << loop.flowAmount << " to " << count << std::endl;
      }
      loop.flowAmount = static_cast<std::uint32_t>(count);
      if (loop.flowSolver) loop.flowSolver->setFlowAmount(static_cast<std::int32_t>(count));
      return false;
    }
    return true;
  }

  void addCallback(VrpCallback* callback) override { callbacks.push_back(callback); }

  // VrpCallback: the loop's events, passed on to the task's callbacks.
  void tick() override {
    for (VrpCallback* callback : callbacks) callback->tick();
  }
  void onDualBounds(std::pair<double, double> bound) override {
    if (!boundsEnabled) return;
    const std::pair<double, double> forwarded = vrp_col_elim::forwardedBound(*model, minCollections, bound);
    for (VrpCallback* callback : callbacks) callback->onDualBounds(forwarded);
  }
  void processMessages() override {
    for (VrpCallback* callback : callbacks) callback->processMessages();
  }
  void onSolution(const VrpSolution& solution) override {
    for (VrpCallback* callback : callbacks) callback->onSolution(solution);
  }
  // The first callback's solution that the model accepts: any solution of
  // a model without time windows (packing models have none); with time
  // windows only one that the model's feasibility check accepts.
  bool getExternalSolution(VrpSolution& solution) override {
    for (VrpCallback* callback : callbacks) {
      VrpSolution candidate;
      if (!callback->getExternalSolution(candidate)) continue;
      if (model->hasTimeWindows() && !model->isFeasible(candidate)) continue;
      solution = std::move(candidate);
      return true;
    }
    return false;
  }

  const AbstractVrpModel* model;  // not owned
  std::unique_ptr<Diagram> diagram;
  ColumnEliminationLoop<State, Label> loop;
  std::uint32_t minCollections;
  bool boundsEnabled;
  VrpColElimIntermediateCallback<State, Label> intermediateCallback;
  std::vector<VrpCallback*> callbacks;  // not owned
};

// The packing engine: a packing diagram over a new packing program of the
// model, flows by the MIP up to 25,000 arcs and the subgradient method
// beyond. The model must outlive the engine.
std::unique_ptr<VrpColElimBounderEngine> createPackingColumnElimination(const PackingModel& model, bool dumpDiagrams);

// The largest estimated routing diagram column elimination is run on.
inline constexpr std::int64_t kRoutingDiagramMaxArcs = 80'000'000;

// The routing engine: a routing diagram over a new routing dynamic program
// of the model, flows by the MIP up to 10,000 arcs and the subgradient
// method beyond. None (with a "vrp" line at verbosity 2) when the diagram
// is estimated above 80,000,000 arcs, or when a demand is negative or not a
// number (loads then do not grow along a route, and neither the rounding
// nor the capacity tests on partial routes would keep the diagram a
// relaxation). The model must outlive the engine.
std::unique_ptr<VrpColElimBounderEngine> createRoutingColumnElimination(const VrpModel& model, bool dumpDiagrams);

}  // namespace vorlan
